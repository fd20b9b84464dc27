// Generated against interpreted and native: the busy loop of tests/guest/programs/busy_loop.c,
// translated by vessik-bios, runs through the dispatcher into its generated code, then in the
// interpreter from the same state, then as the same C source compiled for the host at -O2, in each
// iteration. Reported: guest instructions per second of all three (the instruction count is the
// interpreter's own count of the same run; for the host build it is a guest-instruction
// equivalent) and the two ratios of generated code, to the interpreter (target: at least 10) and
// to native code (target: at least 0.25). Every side is timed in the thread's CPU time, so that
// other work on a shared core does not count; the host build runs several times per iteration,
// since one run of it is a tenth of a millisecond.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "VesBIOS_generated.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/dirty_ram_interp_neighbours.h"
#include "runtime/platform/clock.h"
#include "tests/guest/guest_machine.h"
#include "tools/recompiler/program.h"

extern "C" unsigned int busy_loop_host(unsigned int rounds);

namespace {

constexpr uint32_t kRounds = 2000;
constexpr int kNativeRuns = 16;

double cpu_s() { return double(platform_thread_cpu_ns()) * 1e-9; }

// The generated table stands in for the built-in BIOS's: the dispatcher searches it.
[[maybe_unused]] const bool s_table_registered = (psx_dispatch_table_register(dispatch_table, dispatch_table_rows), true);

uint32_t entry_of(const char* name) {
    std::vector<RcFunctionEntry> fns;
    std::string err;
    if (!rc_read_elf_functions(BENCH_ELF, fns, err)) return 0;
    for (const auto& f : fns)
        if (f.name == name) return f.pc;
    return 0;
}

void load(guest_test::GuestMachine& m) {
    static const std::vector<uint8_t> image = [] {
        std::ifstream in(BENCH_IMAGE, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    std::memcpy(g_psx_ram + 0x30000, image.data() + 0xA500, 0x13D44);
    m.cpu.gpr[29] = 0x801FFF00;
}

void BM_GeneratedVsInterpreted(benchmark::State& state) {
    const uint32_t entry = entry_of("busy_loop_main");
    if (!entry) {
        state.SkipWithError("busy_loop_main not found");
        return;
    }
    double gen_s = 0, interp_s = 0, native_s = 0;
    uint64_t insns = 0;
    for (auto _ : state) {
        uint32_t generated_result = 0;
        {
            guest_test::GuestMachine m;
            load(m);
            m.cpu.gpr[4] = kRounds;
            const double t0 = cpu_s();
            psx_dispatch_impl(&m.cpu, entry, 0);
            gen_s += cpu_s() - t0;
            generated_result = m.cpu.gpr[2];
        }
        {
            guest_test::GuestMachine m;
            load(m);
            dirty_ram_mark_executable_range(0x30000, 0x13D44);
            const uint64_t before = g_dirty_ram_insns_run;
            m.cpu.gpr[4] = kRounds;
            m.cpu.gpr[31] = 0;
            m.cpu.next_pc = entry;
            // The interpreter alone: entered directly for every PC it hands back.
            const double t0 = cpu_s();
            while (m.cpu.next_pc != 0) {
                const uint32_t pc = m.cpu.next_pc;
                m.cpu.next_pc = 0;
                if (!dirty_ram_dispatch(&m.cpu, pc, 0)) {
                    state.SkipWithError("the interpreter stopped early");
                    break;
                }
            }
            interp_s += cpu_s() - t0;
            insns += g_dirty_ram_insns_run - before;
            // Both sides' rates use the interpreter's count: only a generated run that did the same
            // work may be measured against it.
            if (m.cpu.gpr[2] != generated_result) {
                state.SkipWithError("generated code's checksum differs from the interpreter's");
                break;
            }
        }
        {
            const double t0 = cpu_s();
            for (int k = 0; k < kNativeRuns; ++k) benchmark::DoNotOptimize(busy_loop_host(kRounds));
            native_s += (cpu_s() - t0) / kNativeRuns;
        }
    }
    const double gen_ips = insns / gen_s, interp_ips = insns / interp_s, native_ips = insns / native_s;
    state.counters["generated_guest_insns_per_s"] = gen_ips;
    state.counters["interpreted_guest_insns_per_s"] = interp_ips;
    state.counters["native_guest_insns_per_s"] = native_ips;
    state.counters["generated_over_interpreted"] = gen_ips / interp_ips;
    state.counters["generated_over_native"] = gen_ips / native_ips;
}
BENCHMARK(BM_GeneratedVsInterpreted)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
