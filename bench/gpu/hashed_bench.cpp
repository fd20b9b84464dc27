// The per-draw and per-frame costs of texture and movie replacement, on one core.
// HashedHashRect hashes a 256 x 256-halfword VRAM rectangle as the Hashed-layout pack does for a
// tracked upload or a texture page (bytes_per_second: halfword bytes hashed). FmvHdTrackingLookup
// recognises a 320 x 240 movie picture while the movie is followed, as the presenter asks every
// frame of a movie (lookups_per_s), over a 120-entry index whose picture's frame is decoded.
// Run with --benchmark_format=json for the figures.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "runtime/gpu/textures/fmv_hd.h"
#include "runtime/gpu/textures/hashed_pack.h"
#include "tests/support/switches.h"
#include "vessik_byte_order.h"

namespace {

void HashedHashRect(benchmark::State& state) {
    std::vector<uint16_t> vram(1024 * 512);
    std::mt19937 rng(3);
    for (auto& w : vram) w = uint16_t(rng());
    uint64_t sink = 0;
    uint32_t i = 0;
    for (auto _ : state) {
        // Four places, so that the rectangle is not always the same cache lines.
        sink += hashed_texture_hash_rect(vram.data(), vram.size(), (i & 3) * 256, (i >> 2 & 1) * 256, 256, 256);
        ++i;
    }
    benchmark::DoNotOptimize(sink);
    state.SetBytesProcessed(int64_t(state.iterations()) * 256 * 256 * 2);
}
BENCHMARK(HashedHashRect);

constexpr int kEntries = 120, kSigW = 16, kSigH = 12, kPicW = 320, kPicH = 240;

uint8_t cell(int entry, int c) { return uint8_t((c * 37 + entry * 11) & 0xFF); }

struct MovieFolder {
    std::filesystem::path root;
    MovieFolder() {
        root = std::filesystem::temp_directory_path() / ("vessik-fmv-bench-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(root / "m" / "frames");
        std::ofstream(root / "liste.txt") << "m\n";
        std::vector<uint8_t> b{'F', 'M', 'V', 'H', 'D', '0', '0', '3'};
        for (uint32_t v : {uint32_t(kEntries), uint32_t(kSigW), uint32_t(kSigH), 1u, 15u, 1u, 0u, 0u, 0u, 0u, 0u, 0u, 0u,
                           100000u})
            vessik_append_le32(b, v);
        for (int e = 0; e < kEntries; ++e)
            for (int c = 0; c < kSigW * kSigH; ++c) b.push_back(cell(e, c));
        for (int e = 0; e < kEntries; ++e) vessik_append_le32(b, uint32_t(e * 10));
        std::ofstream(root / "m" / "index.bin", std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
        std::vector<uint8_t> rgb(64 * 48 * 3, 128);
        for (int f = 0; f < kEntries; ++f) {
            char name[32];
            std::snprintf(name, sizeof name, "%06d.jpg", f);
            stbi_write_jpg((root / "m" / "frames" / name).string().c_str(), 64, 48, 3, rgb.data(), 80);
        }
        set_switch("PSX_FMV_HD_DIR", root.string().c_str());
        gpu_fmv_hd_shutdown();
    }
    ~MovieFolder() {
        gpu_fmv_hd_shutdown();
        set_switch("PSX_FMV_HD_DIR", nullptr);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

void FmvHdTrackingLookup(benchmark::State& state) {
    MovieFolder folder;
    const int entry = 60;
    std::vector<uint32_t> px(size_t(kPicW) * kPicH);
    for (int y = 0; y < kPicH; ++y)
        for (int x = 0; x < kPicW; ++x) {
            const uint32_t g = cell(entry, (y / (kPicH / kSigH)) * kSigW + x / (kPicW / kSigW));
            px[size_t(y) * kPicW + x] = g << 16 | g << 8 | g;
        }
    GpuFmvHdKey key{};
    key.stream_start_sector = 100;
    key.delivered_sector = entry * 10 + 5;
    GpuFmvHdFrame out{};
    // The first lookup searches the whole index and queues the frame; wait until it is shown.
    bool ready = false;
    for (int i = 0; i < 5000 && !ready; ++i) {
        ready = gpu_fmv_hd_lookup(px.data(), kPicW, kPicH, kPicW, &key, &out) == 1;
        if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!ready) {
        state.SkipWithError("the movie frame was never shown");
        return;
    }
    uint64_t lookups = 0, shown = 0;
    for (auto _ : state) {
        key.guest_cycle += 100;
        shown += gpu_fmv_hd_lookup(px.data(), kPicW, kPicH, kPicW, &key, &out) == 1;
        ++lookups;
    }
    if (shown != lookups) state.SkipWithError("a lookup lost the movie");
    state.counters["lookups_per_s"] = benchmark::Counter(double(lookups), benchmark::Counter::kIsRate);
}
BENCHMARK(FmvHdTrackingLookup);

}  // namespace
