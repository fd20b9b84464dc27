// Validation of loaded overlay candidates against live guest RAM: the common case, where the page
// generations of a candidate's ranges have not moved (no byte is read), and the rehash of a
// candidate covering one 4 KiB page after a store into it (CRC-32 of the page; the delay-slot rule
// on bytes of the expected CRC was worked out once, at registration, and is not repeated).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/memory.h"
#include "runtime/native/overlay_cache.h"
#include "runtime/native/overlay_loader.h"
#include "runtime/state/crc32.h"

namespace {

constexpr uint32_t kSmall = 0x100000, kPage = 0x101000;

void put_code(uint32_t phys, uint32_t words) {
    for (uint32_t i = 0; i < words; ++i) {
        // A mix of ALU words, loads and a forward branch every 16 words, with plain delay slots.
        uint32_t w = (i % 16 == 5) ? 0x10400002u : (i % 3 == 0) ? 0x8C820010u : 0x24420001u;
        if (i == words - 2) w = 0x03E00008u;  // jr ra
        if (i == words - 1) w = 0;
        std::memcpy(g_psx_ram + phys + 4 * i, &w, 4);
    }
}

// A cache tree with the module and its manifest in a temporary folder, loaded; false on failure.
struct Loaded {
    std::string dir;
    int small = -1, page = -1;

    bool load() {
        char tmpl[] = "/tmp/vessik-overlay-bench-XXXXXX";
        if (!mkdtemp(tmpl)) return false;
        dir = tmpl;
        put_code(kSmall, 16);
        put_code(kPage, 1024);
        const std::string folder = dir + "/gcc";
        overlay_cache_create_folder(folder.c_str());
        const std::string module = folder + "/00100000_00000001.so";
        std::filesystem::copy_file(OVERLAY_BENCH_MODULE, module);
        char manifest[256];
        std::snprintf(manifest, sizeof manifest, "P 1122334455667788\nF 80100000 %08X\nR 80100000 40\nF 80101000 %08X\nR 80101000 1000\n",
                      crc32_compute(g_psx_ram + kSmall, 0x40), crc32_compute(g_psx_ram + kPage, 0x1000));
        std::FILE* f = std::fopen((folder + "/00100000_00000001.ranges").c_str(), "wb");
        if (!f) return false;
        std::fputs(manifest, f);
        std::fclose(f);
        if (load_one_dll_impl(module.c_str(), nullptr) != 2) return false;
        small = overlay_exact_first(kSmall);
        page = overlay_exact_first(kPage);
        return small >= 0 && page >= 0;
    }
    ~Loaded() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

Loaded& loaded() {
    static Loaded l;
    static const bool ok = l.load();
    if (!ok) std::fprintf(stderr, "overlay_loader_bench: cannot load the bench module: %s\n", overlay_loader_last_msg());
    return l;
}

}  // namespace

static void BM_OverlayValidateFast(benchmark::State& state) {
    const int index = loaded().small;
    if (index < 0) return state.SkipWithError("no candidate");
    for (auto _ : state) {
        const OverlayValidation v = overlay_candidate_validate(index);
        benchmark::DoNotOptimize(v);
    }
    if (overlay_candidate_validate(index) != OVERLAY_VALID_FAST) state.SkipWithError("not on the fast path");
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_OverlayValidateFast);

static void BM_OverlayRehash4K(benchmark::State& state) {
    const int index = loaded().page;
    if (index < 0) return state.SkipWithError("no candidate");
    for (auto _ : state) {
        ++overlay_page_gen[kPage >> 12];  // what a store into the page does
        const OverlayValidation v = overlay_candidate_validate(index);
        benchmark::DoNotOptimize(v);
    }
    if (overlay_candidate(index)->state != OVERLAY_CAND_VALID) state.SkipWithError("the page did not validate");
    state.SetBytesProcessed(int64_t(state.iterations()) * 4096);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_OverlayRehash4K);
