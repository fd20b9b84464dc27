// Compiled game code against the interpreter: the busy_loop guest program (captured and compiled
// into an overlay module at build time, as the compile driver does for a game) run natively through
// the overlay loader and interpreted, alternately in the same run. `native_over_interpreted` is the
// interpreted time over the native time for the same guest work.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/core/dispatcher.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/native/overlay_cache.h"
#include "runtime/native/overlay_dispatch.h"
#include "runtime/native/overlay_loader.h"
#include "tests/guest/guest_machine.h"

namespace {

constexpr uint32_t kRounds = 400;

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Loaded {
    std::string dir;
    guest_test::GuestMachine* machine = nullptr;

    bool load() {
        machine = new guest_test::GuestMachine;
        if (!machine->load_file(BENCH_GUEST_BIN)) return false;
        char tmpl[] = "/tmp/vessik-native-bench-XXXXXX";
        if (!mkdtemp(tmpl)) return false;
        dir = tmpl;
        g_psx_cps_mode = 1;
        psx_next_service_cycle = ~0ull;
        g_idle_skip_enabled = 0;  // resolved, as start-up leaves it
        if (overlay_loader_init(dir.c_str(), "BENCH", 0) != 0) return false;
        const std::string folder = dir + "/gcc";
        overlay_cache_create_folder(folder.c_str());
        const std::string name = read_all(std::string(BENCH_UNIT_DIR) + "/unit.name");
        const std::string module = folder + "/" + name;
        std::filesystem::copy_file(std::string(BENCH_UNIT_DIR) + "/module.so", module);
        std::filesystem::copy_file(std::string(BENCH_UNIT_DIR) + "/unit.ranges", module.substr(0, module.size() - 3) + ".ranges");
        return load_one_dll_impl(module.c_str(), nullptr) > 0;
    }
    ~Loaded() {
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }
};

Loaded& loaded() {
    static Loaded l;
    static const bool ok = l.load();
    if (!ok) std::fprintf(stderr, "overlay_native_bench: cannot load the module: %s\n", overlay_loader_last_msg());
    return l;
}

// One run of the program from the same state; its time in seconds.
double timed_run(guest_test::GuestMachine& m, uint32_t* result) {
    std::memset(m.cpu.gpr, 0, sizeof m.cpu.gpr);
    psx_icache_reset();
    const auto start = std::chrono::steady_clock::now();
    *result = m.run(guest_test::kGuestLoadAddress, kRounds);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_BusyLoopNativeAndInterpreted(benchmark::State& state) {
    Loaded& l = loaded();
    if (!l.machine) {
        state.SkipWithError("no module");
        return;
    }
    double native = 0, interp = 0;
    uint32_t a = 0, b = 0;
    const uint64_t native_before = g_overlay_dispatch_stats.native;
    for (auto _ : state) {
        overlay_loader_set_native_exec(0);
        interp += timed_run(*l.machine, &a);
        overlay_loader_set_native_exec(1);
        native += timed_run(*l.machine, &b);
        benchmark::DoNotOptimize(a + b);
    }
    if (a != b) state.SkipWithError("the native run gave another result");
    if (g_overlay_dispatch_stats.native == native_before) state.SkipWithError("the compiled code never ran");
    const double runs = double(state.iterations());
    state.counters["native_over_interpreted"] = native > 0 ? interp / native : 0;
    state.counters["native_runs_per_s"] = native > 0 ? runs / native : 0;
    state.counters["interpreted_runs_per_s"] = interp > 0 ? runs / interp : 0;
}
BENCHMARK(BM_BusyLoopNativeAndInterpreted)->Unit(benchmark::kMillisecond);

}  // namespace
