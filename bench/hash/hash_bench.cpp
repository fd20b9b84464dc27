// Bytes per second of the CRC-32 (slicing by eight), the program's own SHA-256 and the replay RAM
// checkpoint, over buffers the size of what the runtime hashes (a texture upload, a BIOS image,
// guest RAM).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "libs/mod/sha256_blocks.h"
#include "runtime/state/crc32.h"
#include "runtime/state/psx_sha256.h"
#include "runtime/state/replay_checkpoint.h"

namespace {

std::vector<uint8_t> buffer(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
    return v;
}

void BM_Crc32(benchmark::State& state) {
    const auto data = buffer(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(crc32_compute(data.data(), data.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32)->Arg(4096)->Arg(512 * 1024)->Arg(2 * 1024 * 1024);

void BM_Sha256(benchmark::State& state) {
    const auto data = buffer(static_cast<size_t>(state.range(0)));
    uint8_t out[32];
    for (auto _ : state) {
        psx_sha256_compute(data.data(), data.size(), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Sha256)->Arg(4096)->Arg(512 * 1024)->Arg(2 * 1024 * 1024);

// The portable block function alone, as used where the processor lacks the SHA extensions.
void BM_Sha256PortableBlocks(benchmark::State& state) {
    const auto data = buffer(static_cast<size_t>(state.range(0)));
    uint32_t hash[8] = {};
    for (auto _ : state) {
        HolvanMod::sha256_blocks_portable(hash, data.data(), data.size() / 64);
        benchmark::DoNotOptimize(hash);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Sha256PortableBlocks)->Arg(2 * 1024 * 1024);

void BM_ReplayCheckpoint(benchmark::State& state) {
    const auto ram = buffer(kReplayCheckpointRamBytes);
    auto cp = std::make_unique<ReplayCheckpoint>();
    for (auto _ : state) {
        replay_file_checkpoint(1, ram.data(), 0, cp.get());
        benchmark::DoNotOptimize(cp->page_hash[0]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(ram.size()));
}
BENCHMARK(BM_ReplayCheckpoint);

}  // namespace
