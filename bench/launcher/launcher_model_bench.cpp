// launcher_model_bench — throughput of the launcher's checksums over 64 MiB (bytes_per_second),
// each beside the routine it is measured against in the same run (zlib's CRC-32, the tree's
// incremental SHA-256), and launcher_model_init for a full PlayStation description (inits_per_second).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include <zlib.h>

#include "launcher/model/holvanui_checksum.h"
#include "launcher/model/launcher_model.h"
#include "libs/mod/hvmod_sha256.h"
#include "tests/launcher/launcher_model_fixture.h"

namespace {

constexpr size_t kBytes = size_t(64) << 20;

const std::vector<uint8_t>& buffer() {
    static const std::vector<uint8_t> data = [] {
        std::vector<uint8_t> d(kBytes);
        std::mt19937 rng(7);
        for (uint8_t& b : d) b = uint8_t(rng());
        return d;
    }();
    return data;
}

template <typename F>
void over_buffer(benchmark::State& state, F&& f) {
    const std::vector<uint8_t>& data = buffer();
    for (auto _ : state) f(data);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void Crc32(benchmark::State& state) {
    over_buffer(state, [](const std::vector<uint8_t>& d) {
        benchmark::DoNotOptimize(holvanui_crc32_compute(d.data(), d.size()));
    });
}
void ZlibCrc32(benchmark::State& state) {
    over_buffer(state, [](const std::vector<uint8_t>& d) {
        benchmark::DoNotOptimize(crc32_z(0L, d.data(), d.size()));
    });
}
void Sha1(benchmark::State& state) {
    over_buffer(state, [](const std::vector<uint8_t>& d) {
        uint8_t out[20];
        holvanui_sha1_compute(d.data(), d.size(), out);
        benchmark::DoNotOptimize(out);
    });
}
void Sha256(benchmark::State& state) {
    over_buffer(state, [](const std::vector<uint8_t>& d) {
        uint8_t out[32];
        holvanui_sha256_compute(d.data(), d.size(), out);
        benchmark::DoNotOptimize(out);
    });
}
void TreeSha256(benchmark::State& state) {
    over_buffer(state, [](const std::vector<uint8_t>& d) {
        hvmod_sha256_ctx ctx;
        hvmod_sha256_init(&ctx);
        hvmod_sha256_update(&ctx, d.data(), d.size());
        uint8_t out[32];
        hvmod_sha256_final(&ctx, out);
        benchmark::DoNotOptimize(out);
    });
}

void ModelInit(benchmark::State& state) {
    static const char* const shortcuts[] = {"Fast-forward", "Rewind", "Save state", "Load state"};
    static const int32_t keys[16] = {1, 2, 3, 4};
    static const int32_t pads[16] = {5, 6, 7, 8};
    PsxHost host;  // the game description as this program fills it
    host.info.multitap_analog_flag = 1;
    host.info.host_shortcut_labels = shortcuts;
    host.info.host_shortcut_count = 4;
    host.info.key_defaults = keys;
    host.info.pad_defaults = pads;
    host.settings.window_size = 1000;
    host.settings.deadzone[0] = 23;
    const HolvanLauncherCGameInfo& info = host.info;
    const HolvanLauncherCSettings& settings = host.settings;
    auto model = std::make_unique<LauncherModel>();
    for (auto _ : state) {
        launcher_model_init(model.get(), &settings, &info, nullptr);
        benchmark::DoNotOptimize(model->players);
    }
    state.counters["inits_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(Crc32)->Name("Checksum/Crc32")->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibCrc32)->Name("Checksum/ZlibCrc32")->Unit(benchmark::kMillisecond);
BENCHMARK(Sha1)->Name("Checksum/Sha1")->Unit(benchmark::kMillisecond);
BENCHMARK(Sha256)->Name("Checksum/Sha256")->Unit(benchmark::kMillisecond);
BENCHMARK(TreeSha256)->Name("Checksum/TreeSha256")->Unit(benchmark::kMillisecond);
BENCHMARK(ModelInit);
