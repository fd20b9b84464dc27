// Validation of loaded overlay candidates against live guest RAM: the common case, where the page
// generations of a candidate's ranges have not moved (no byte is read), and the rehash of a
// candidate covering one 4 KiB page after a store into it (CRC-32 of the page; the delay-slot rule
// on bytes of the expected CRC was worked out once, at registration, and is not repeated). And
// dispatch by guest address: a repeated miss answered by the miss cache, and an exact entry of an
// empty native function with everything a native run does (validation on the fast path, the call
// ring, the active stack, the cycle flushes). And the emulation thread's share of bringing in a
// module compiled while the game runs: the automatic compiler's poll committing one prepared module
// (the copy and the mapping happen off the emulation thread and are not timed).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/memory.h"
#include "runtime/native/autocompile.h"
#include "runtime/native/overlay_cache.h"
#include "runtime/native/overlay_dispatch.h"
#include "runtime/native/overlay_loader.h"
#include "runtime/native/overlay_publish.h"
#include "runtime/platform/file.h"
#include "runtime/state/crc32.h"

namespace {

constexpr uint32_t kSmall = 0x100000, kPage = 0x101000;
constexpr uint32_t kNoCode = 0x80180000;  // in the overlay region, covered by no module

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
        // An empty cache tree: the loader is active, with the one module loaded below.
        if (overlay_loader_init(dir.c_str(), "BENCH", 0) != 0) return false;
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

namespace {

CPUState& bench_cpu() {
    static CPUState ctx = [] {
        CPUState c{};
        psx_cpu_attach_bus(&c);
        return c;
    }();
    return ctx;
}

}  // namespace

static void OverlayDispatchMissCached(benchmark::State& state) {
    if (loaded().small < 0) return state.SkipWithError("no candidate");
    CPUState& ctx = bench_cpu();
    overlay_loader_dispatch(&ctx, kNoCode);  // the miss that is remembered
    const uint64_t cached = g_overlay_dispatch_stats.miss[0][OVERLAY_MISS_CACHED];
    for (auto _ : state) {
        const int ran = overlay_loader_dispatch(&ctx, kNoCode);
        benchmark::DoNotOptimize(ran);
    }
    if (g_overlay_dispatch_stats.miss[0][OVERLAY_MISS_CACHED] - cached != uint64_t(state.iterations()))
        state.SkipWithError("not answered by the miss cache");
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(OverlayDispatchMissCached);

static void OverlayDispatchExact(benchmark::State& state) {
    if (loaded().small < 0) return state.SkipWithError("no candidate");
    CPUState& ctx = bench_cpu();
    const uint64_t native = g_overlay_dispatch_stats.native, fast = g_overlay_loader_stats.gen_fastpath;
    for (auto _ : state) {
        const int ran = overlay_loader_dispatch(&ctx, 0x80000000u | kSmall);
        benchmark::DoNotOptimize(ran);
    }
    if (g_overlay_dispatch_stats.native - native != uint64_t(state.iterations()) ||
        g_overlay_loader_stats.gen_fastpath - fast != uint64_t(state.iterations()))
        state.SkipWithError("not run natively on the validation fast path");
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(OverlayDispatchExact);

static void OverlayPollCommit(benchmark::State& state) {
    Loaded& l = loaded();
    if (l.small < 0) return state.SkipWithError("no candidate");
    autocompile_configure("", nullptr);  // the compiler's lock and ready slot, no command
    const std::string folder = l.dir + "/gcc/";
    std::string manifest;
    if (!platform_file_read_all(folder + "00100000_00000001.ranges", manifest)) return state.SkipWithError("no manifest");
    static uint32_t serial = 0x100;  // a fresh module name for every commit, across repetitions
    const int before = overlay_loader_loaded_path_count();
    for (auto _ : state) {
        state.PauseTiming();
        char name[32];
        std::snprintf(name, sizeof name, "00100000_%08X", ++serial);
        const std::string module = folder + name + ".so";
        std::filesystem::copy_file(OVERLAY_BENCH_MODULE, module);
        std::FILE* f = std::fopen((folder + name + ".ranges").c_str(), "wb");
        if (f) {
            std::fputs(manifest.c_str(), f);
            std::fclose(f);
        }
        OverlayPreparedModule* record = overlay_loader_prepare_published(module.c_str());
        if (!record || !autocompile_test_offer_prepared(record)) {
            overlay_loader_discard_prepared(record);
            state.ResumeTiming();
            return state.SkipWithError("the module was not prepared");
        }
        state.ResumeTiming();
        autocompile_poll_main();
    }
    if (overlay_loader_loaded_path_count() - before != int(state.iterations()))
        state.SkipWithError("not every module was committed");
    state.counters["commits_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
// Each iteration leaves a module mapped: a fixed count keeps the process small.
BENCHMARK(OverlayPollCommit)->Iterations(400);
