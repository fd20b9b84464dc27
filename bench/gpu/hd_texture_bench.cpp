// Numbered-layout texture pack, the two per-frame paths on one core. NumberedMatch matches 4-bit
// draws, each sampling one of 256 tracked 16 x 16-word uploads that the pack names, with the
// palette hashed per draw (draws_per_s). NumberedTrackUpload uploads over one of the 256 tracked
// uploads, which cuts the old one away and rebuilds the index (uploads_per_s). The pack's files are
// empty: matching and tracking never read them. NumberedTrackingStateCheck checks the largest
// tracking state a save may hold (fragments_per_s). Run with --benchmark_format=json for the figures.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "runtime/gpu/textures/hd_texture_pack.h"
#include "vessik_byte_order.h"

namespace {

constexpr uint32_t kUploads = 256, kSide = 16;

struct Scene {
    std::vector<uint16_t> vram = std::vector<uint16_t>(1024 * 512);
    std::vector<std::vector<uint16_t>> texels;
    std::filesystem::path root;
    HdTexturePack* pack = nullptr;

    static uint32_t slot_x(uint32_t i) { return (i % 64) * kSide; }
    static uint32_t slot_y(uint32_t i) { return (i / 64) * kSide; }

    Scene() {
        std::mt19937 rng(7);
        for (uint32_t i = 0; i < 16; ++i) vram[480 * 1024 + i] = uint16_t(rng());
        const uint32_t clut = hd_texture_hash_clut(vram.data(), vram.size(), 0, 480, 0);
        root = std::filesystem::temp_directory_path() / ("vessik-hd-bench-" + std::to_string(rng()));
        std::filesystem::create_directories(root);
        for (uint32_t i = 0; i < kUploads; ++i) {
            std::vector<uint16_t> t(kSide * kSide);
            for (auto& w : t) w = uint16_t(rng());
            char name[40];
            std::snprintf(name, sizeof name, "%08x-%08x.png", hd_texture_crc32_words_le(t.data(), t.size()), clut);
            std::ofstream(root / name) << "x";
            for (uint32_t r = 0; r < kSide; ++r)
                for (uint32_t c = 0; c < kSide; ++c) vram[(slot_y(i) + r) * 1024 + slot_x(i) + c] = t[r * kSide + c];
            texels.push_back(std::move(t));
        }
        char err[256];
        if (!hd_texture_pack_create(root.string().c_str(), &pack, err, sizeof err)) std::fprintf(stderr, "%s\n", err);
        for (uint32_t i = 0; i < kUploads; ++i)
            hd_texture_pack_track_upload(pack, slot_x(i), slot_y(i), kSide, kSide, texels[i].data(), texels[i].size(),
                                         nullptr);
    }
    ~Scene() {
        hd_texture_pack_destroy(pack);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

void NumberedMatch(benchmark::State& state) {
    Scene s;
    uint64_t draws = 0, hits = 0;
    uint32_t i = 0;
    for (auto _ : state) {
        const uint32_t x = Scene::slot_x(i), y = Scene::slot_y(i);
        // Page at the upload's 64-word column; the draw samples 8 x 8 texels inside the upload.
        const uint32_t page = x / 64 * 64, u0 = (x - page) * 4 + 4;
        const HdTextureDrawQuery q{uint16_t(page), 0, 0, uint8_t(u0), uint8_t(u0 + 7), uint8_t(y + 2), uint8_t(y + 9),
                                   0, 480, s.vram.data(), s.vram.size()};
        HdTextureMatch m;
        hits += hd_texture_pack_match(s.pack, &q, &m) == 1;
        ++draws;
        i = (i + 1) % kUploads;
    }
    if (hits != draws) state.SkipWithError("a draw did not match");
    state.counters["draws_per_s"] = benchmark::Counter(double(draws), benchmark::Counter::kIsRate);
}
BENCHMARK(NumberedMatch);

void NumberedTrackUpload(benchmark::State& state) {
    Scene s;
    uint64_t uploads = 0;
    uint32_t i = 0;
    for (auto _ : state) {
        hd_texture_pack_track_upload(s.pack, Scene::slot_x(i), Scene::slot_y(i), kSide, kSide, s.texels[i].data(),
                                     s.texels[i].size(), nullptr);
        ++uploads;
        i = (i + 1) % kUploads;
    }
    if (hd_texture_pack_tracking_upload_count(s.pack) != kUploads) state.SkipWithError("tracked uploads changed");
    state.counters["uploads_per_s"] = benchmark::Counter(double(uploads), benchmark::Counter::kIsRate);
}
BENCHMARK(NumberedTrackUpload);

// The largest tracking state a save may hold: one upload of 262,144 two-word fragments covering
// VRAM, checked whole as a state load does (fragments_per_s).
void NumberedTrackingStateCheck(benchmark::State& state) {
    constexpr uint32_t kFragments = 0x40000;
    std::vector<uint8_t> b(24 + 20 + 12 * size_t(kFragments));
    vessik_put_le32(&b[0], 0x31544448u);  // "HDT1"
    vessik_put_le32(&b[4], 1);
    vessik_put_le32(&b[8], 2);
    vessik_put_le32(&b[16], 1);
    vessik_put_le32(&b[24], 1);
    vessik_put_le16(&b[36], 1024);
    vessik_put_le16(&b[38], 512);
    vessik_put_le32(&b[40], kFragments);
    for (uint32_t k = 0; k < kFragments; ++k) {
        const size_t at = 44 + 12 * size_t(k);
        const uint32_t x = (k % 512) * 2, y = k / 512;
        for (const auto& [off, v] : {std::pair{0u, x}, {2u, y}, {4u, 2u}, {6u, 1u}, {8u, x}, {10u, y}})
            vessik_put_le16(&b[at + off], uint16_t(v));
    }
    uint64_t fragments = 0;
    for (auto _ : state) {
        if (!hd_texture_pack_tracking_state_check(b.data(), b.size())) state.SkipWithError("block refused");
        fragments += kFragments;
    }
    state.counters["fragments_per_s"] = benchmark::Counter(double(fragments), benchmark::Counter::kIsRate);
}
BENCHMARK(NumberedTrackingStateCheck)->Unit(benchmark::kMillisecond);

}  // namespace
