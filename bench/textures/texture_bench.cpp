// Matching textured draws against a Hashed-layout pack of 10,000 replacement entries, as the front
// asks for every textured draw. 64 uploads are tracked, 16 of them with a replacement; each lookup
// is one draw over one upload. MatchFresh forgets the remembered answers before each draw, so every
// lookup walks the uploads and the index; MatchRepeated cycles through the 64 draws, which the pack
// answers from its cache as in a game redrawing the same textures. Counter: lookups_per_s.
// Run with --benchmark_format=json for the figures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "runtime/gpu/textures/hashed_pack_internal.h"

namespace fs = std::filesystem;

namespace {

constexpr int kEntries = 10000;
constexpr int kUploads = 64;

struct Scene {
    fs::path dir;
    std::vector<uint16_t> vram = std::vector<uint16_t>(1024 * 512);
    HashedTexturePack* pack = nullptr;
    std::vector<HdTextureDrawQuery> draws;

    Scene() {
        dir = fs::temp_directory_path() / ("vessik-texture-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir / "replacements");
        std::mt19937 rng(5);
        for (auto& w : vram) w = uint16_t(rng());
        // 64 uploads of 16 x 16 words along the first 256 lines.
        std::vector<uint64_t> hashes;
        for (int i = 0; i < kUploads; ++i)
            hashes.push_back(hashed_texture_hash_rect(vram.data(), vram.size(), (i % 64) * 16, (i / 64) * 16, 16, 16));
        for (int i = 0; i < kEntries; ++i) {
            HashedTextureKey k{};
            k.mode = 2;
            k.source_width = k.source_height = k.width = k.height = 16;
            k.texture_hash = i < 16 ? hashes[size_t(i) * 4] : uint64_t(rng()) << 32 | rng();
            // The index reads names only; the images are never decoded here.
            std::FILE* f = std::fopen((dir / "replacements" / (hashed_pack::stem(k) + ".png")).c_str(), "wb");
            if (f) std::fclose(f);
        }
        char err[256];
        if (!hashed_texture_pack_create(dir.string().c_str(), &pack, err, sizeof err)) std::fprintf(stderr, "%s\n", err);
        for (int i = 0; i < kUploads; ++i) {
            hashed_texture_pack_track_upload(pack, (i % 64) * 16, (i / 64) * 16, 16, 16, vram.data(), vram.size());
            HdTextureDrawQuery q{};
            // A 15-bit page is 256 words wide and starts at most at word 768.
            const int x = (i % 64) * 16;
            q.texture_page_x = uint16_t(std::min(x / 64 * 64, 768));
            q.depth = 2;
            q.u_min = uint8_t(x - q.texture_page_x);
            q.u_max = uint8_t(q.u_min + 15);
            q.v_min = 0;
            q.v_max = 15;
            q.vram = vram.data();
            q.vram_words = vram.size();
            draws.push_back(q);
        }
    }
    ~Scene() {
        hashed_texture_pack_destroy(pack);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

void run(benchmark::State& state, bool fresh) {
    Scene& s = scene();
    HashedTextureMatch parts[64];
    size_t count = 0, matched = 0, i = 0;
    for (auto _ : state) {
        if (fresh) s.pack->match_cache.clear();
        if (hashed_texture_pack_match_parts(s.pack, &s.draws[i % kUploads], 0, parts, 64, &count) == 1) ++matched;
        ++i;
    }
    benchmark::DoNotOptimize(matched);
    state.counters["lookups_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["entries"] = double(s.pack->entries.size());
    state.counters["matched_share"] = double(matched) / double(state.iterations() ? state.iterations() : 1);
}

void MatchFresh(benchmark::State& state) { run(state, true); }
void MatchRepeated(benchmark::State& state) { run(state, false); }

BENCHMARK(MatchFresh);
BENCHMARK(MatchRepeated);

}  // namespace
