// The built-in BIOS from reset to the test disc's program through the runtime's dispatcher: host
// time per boot, the guest cycles it charges, and how many times faster than the console that runs
// (x_realtime = guest seconds per host second, at the console's 33.8688 MHz).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "generated/bios/vesbios.h"
#include "runtime/core/bios_hle.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/traps.h"
#include "runtime/devices/device_boot.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/spu.h"
#include "runtime/devices/timers.h"
#include "runtime/gpu/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/native/bios_registry.h"
#include "tests/bios/boot_machine.h"
#include "tests/support/switches.h"

// From reset to the first instruction of the test disc's program, with the fast boot: host time
// per boot, the guest cycles it charges, and how many times faster than the console that runs.
static void BM_ResetToProgramEntry(benchmark::State& state) {
    static CPUState cpu;
    g_psx_func_override_hook = bios_test::boot_stop_at_program;
    uint64_t cycles = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bios_test::bring_up_boot_machine(VESBIOS_IMAGE_FILE, HELLO_DISC_ISO);
        bios_test::reset_boot_cpu(cpu);
        bios_test::boot_reached_program = false;
        state.ResumeTiming();
        const uint64_t before = psx_cycle_count;
        psx_dispatch_impl(&cpu, 0xBFC00000, 0);
        cycles += psx_cycle_count - before;
        if (!bios_test::boot_reached_program) {
            state.SkipWithError("the boot did not reach the program");
            break;
        }
    }
    g_psx_func_override_hook = nullptr;
    state.counters["guest_cycles"] = double(cycles) / double(state.iterations());
    state.counters["x_realtime"] = benchmark::Counter(double(cycles) / 33868800.0, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ResetToProgramEntry)->Unit(benchmark::kMillisecond);

// ROM library routines through the dispatcher, each call returning to an address without code:
// the block copy of 4 KiB and the string-to-integer conversion of a ten-digit text. items = calls;
// bytes_per_second for the copy; x_realtime as above.
static void run_library_call(benchmark::State& state, uint32_t entry, uint32_t a0, uint32_t a1, uint32_t a2) {
    set_switch("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0");
    psx_traps_env_reset();
    memory_init(VESBIOS_IMAGE_FILE);
    psx_bios_activate(&VesBIOS_psx_bios_backend);
    std::memcpy(memory_get_ram_ptr() + 0x100000, "1234567890", 11);
    static CPUState cpu;
    cpu = CPUState{};
    psx_cpu_attach_bus(&cpu);
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    cpu.pending_load_reg = 32;
    cpu.last_load_reg = 32;
    uint64_t cycles = 0;
    for (auto _ : state) {
        cpu.gpr[4] = a0, cpu.gpr[5] = a1, cpu.gpr[6] = a2;
        cpu.gpr[29] = 0x801FFF00;
        cpu.gpr[31] = 0x80007FF0;
        const uint64_t before = psx_cycle_count;
        psx_dispatch_impl(&cpu, entry, 0);
        cycles += psx_cycle_count - before;
    }
    state.counters["guest_cycles"] = double(cycles) / double(state.iterations());
    state.counters["x_realtime"] = benchmark::Counter(double(cycles) / 33868800.0, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

static void BM_LibraryCopy4K(benchmark::State& state) {
    run_library_call(state, 0xBFC085D8, 0x80110000, 0x80100000, 4096);
    state.SetBytesProcessed(int64_t(state.iterations()) * 4096);
}
BENCHMARK(BM_LibraryCopy4K)->Unit(benchmark::kMicrosecond);

static void BM_LibraryStringToInteger(benchmark::State& state) {
    run_library_call(state, 0xBFC086E8, 0x80100000, 0, 10);
}
BENCHMARK(BM_LibraryStringToInteger)->Unit(benchmark::kMicrosecond);

// One VBlank interrupt through the kernel's exception path: the entry saves the thread, the walk
// runs the VBlank counter's verifier (which delivers its event) and handler (auto-acknowledge
// off, so it returns), the exit buffer leads to the return from exception. Native kernel code
// against the interpreter on the same RAM copy (the kernel bless off); ns per exception. With
// `pads`, the pad and card service runs too (its record in priority 2, the card fast path's hook
// in the entry): both pad ports read (a digital pad on port 0, nothing on port 1, which fails
// after its acknowledge polls), the result word filled, the card side with both ports idle.
static void run_vblank_exception(benchmark::State& state, bool native, bool pads = false) {
    set_switch("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0");
    set_switch("PSX_KERNEL_BLESS", native ? "1" : "0");
    psx_kernel_bless_reset_for_boot();
    psx_traps_env_reset();
    memory_init(VESBIOS_IMAGE_FILE);
    psx_bios_activate(&VesBIOS_psx_bios_backend);
    uint8_t* ram = memory_get_ram_ptr();
    std::memcpy(ram + 0x500, memory_get_bios_ptr() + 0x1E4D4, 0x46A0);
    auto word = [ram](uint32_t a, uint32_t v) { std::memcpy(ram + a, &v, 4); };
    word(0x100, 0x7000);  // chains: the VBlank counter record alone in priority 0
    word(0x7000, 0x461C);
    word(0x108, 0x7100);  // current thread
    word(0x7100, 0x7200);
    word(0x120, 0x7400);  // no event blocks
    word(0x124, 0);
    word(0x4BF8, 0x4B4C);
    word(0x650C, 0);
    if (pads) {
        const uint32_t service[4] = {0, 0x3E6C, 0x371C, 0}, card[4] = {0, 0x3834, 0x36D8, 0};
        for (uint32_t i = 0; i < 4; ++i) {
            word(0xAED0 + 4 * i, service[i]);
            word(0xAEB4 + 4 * i, card[i]);
        }
        word(0x7010, 0xAED0);  // priority 2
        std::memcpy(ram + 0x281C, memory_get_bios_ptr() + 0x76F4, 16);  // the card fast path hook
        word(0xAEE0, 0xAF20);  // receive buffers
        word(0xAEE4, 0xAEFC);
        word(0xAEEC, 1);       // pad polling
        word(0xAEE8, 1);       // card polling
        word(0xAECC, 1);       // the service acknowledges VBlank
        word(0x4C64, 0x7800);  // result word
        word(0x4C4C, 0x0101);  // both card ports idle
        sio_init();
        sio_connect_pad(0);
        sio_set_pad_connected(1, 0);
    }
    constexpr uint32_t kResume = 0x80008000;
    // The hook's words differ from the entry's own, so the runtime interprets them (and the rest
    // of the entry after them) from the RAM copy.
    if (!native || pads) dirty_ram_mark_executable_range(0x500, 0x46A0);
    static CPUState cpu;
    cpu = CPUState{};
    psx_cpu_attach_bus(&cpu);
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    cpu.pending_load_reg = 32;
    cpu.last_load_reg = 32;
    uint64_t exceptions = 0;
    for (auto _ : state) {
        i_stat = 1;
        i_mask = 1;
        cpu.cop0[PSX_COP0_SR] = 0;
        cpu.cop0[PSX_COP0_CAUSE] = 0x400;
        cpu.cop0[PSX_COP0_EPC] = kResume;
        cpu.gpr[29] = 0x801FFF00;
        uint32_t pc = 0x27AC;
        for (int hops = 0; pc != kResume && hops < 100000; ++hops) {
            cpu.next_pc = 0;
            const PsxGuestFn fn = native ? psx_dispatch_table_find(psx_dispatch_table_key(pc)) : nullptr;
            if (fn) fn(&cpu);
            else dirty_ram_dispatch(&cpu, pc, kResume);
            pc = cpu.next_pc;
        }
        if (pc != kResume) {
            state.SkipWithError("the exception did not return");
            break;
        }
        ++exceptions;
    }
    state.counters["exceptions_per_second"] = benchmark::Counter(double(exceptions), benchmark::Counter::kIsRate);
    state.counters["ns_per_exception"] =
        benchmark::Counter(double(exceptions) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(int64_t(exceptions));
    set_switch("PSX_KERNEL_BLESS", nullptr);
    psx_kernel_bless_reset_for_boot();
}

static void BM_VblankExceptionNative(benchmark::State& state) { run_vblank_exception(state, true); }
BENCHMARK(BM_VblankExceptionNative)->Unit(benchmark::kNanosecond);

static void BM_VblankExceptionInterpreted(benchmark::State& state) { run_vblank_exception(state, false); }
BENCHMARK(BM_VblankExceptionInterpreted)->Unit(benchmark::kNanosecond);

static void BM_VblankPadCardServiceNative(benchmark::State& state) { run_vblank_exception(state, true, true); }
BENCHMARK(BM_VblankPadCardServiceNative)->Unit(benchmark::kNanosecond);

static void BM_VblankPadCardServiceInterpreted(benchmark::State& state) { run_vblank_exception(state, false, true); }
BENCHMARK(BM_VblankPadCardServiceInterpreted)->Unit(benchmark::kNanosecond);

// The same with the device service's horizon cache off: every controller-port and I_STAT poll
// catches the devices up, as before the cache.
static void BM_VblankPadCardServiceNativeHorizonCacheOff(benchmark::State& state) {
    psx_devices_horizon_cache_set(0);
    run_vblank_exception(state, true, true);
    psx_devices_horizon_cache_set(1);
}
BENCHMARK(BM_VblankPadCardServiceNativeHorizonCacheOff)->Unit(benchmark::kNanosecond);

// The dispatcher's table lookup, which remembers recent answers, against the plain bisection it
// stands in front of, over the same 64 keys of the kernel and the ROM (hits and misses).
static void run_table_lookup(benchmark::State& state, bool remembered) {
    uint32_t keys[64];
    for (uint32_t i = 0; i < 64; ++i) {
        const uint32_t row = (i * 61u) % dispatch_table_rows;
        keys[i] = dispatch_table[row].key + (i % 4 == 3 ? 4 : 0);
    }
    uint64_t found = 0, lookups = 0;
    for (auto _ : state) {
        for (const uint32_t k : keys) {
            const bool hit = remembered ? psx_dispatch_table_find(k) != nullptr
                                        : psx_dispatch_rows_find(dispatch_table, dispatch_table_rows, k) != nullptr;
            found += hit;
        }
        lookups += 64;
    }
    benchmark::DoNotOptimize(found);
    state.counters["items_per_second"] = benchmark::Counter(double(lookups), benchmark::Counter::kIsRate);
}

static void BM_TableLookupRemembered(benchmark::State& state) { run_table_lookup(state, true); }
BENCHMARK(BM_TableLookupRemembered);

static void BM_TableLookupBisection(benchmark::State& state) { run_table_lookup(state, false); }
BENCHMARK(BM_TableLookupBisection);

// Hops through the dispatcher (RAM code without a row interpreted) until pc reaches `stop`.
bool intro_run_to(CPUState* cpu, uint32_t pc, uint32_t stop) {
    for (int hops = 0; hops < 50000000; ++hops) {
        if (pc == stop && hops > 0) return true;
        cpu->next_pc = 0;
        if (const PsxGuestFn fn = psx_dispatch_table_find(psx_dispatch_table_key(pc))) {
            fn(cpu);
        } else if (!dirty_ram_dispatch(cpu, pc, stop)) {
            return false;
        }
        if (cpu->next_pc == 0) return false;
        pc = cpu->next_pc;
    }
    return false;
}

// One intro frame, from its frame wait to the next: a function of its own, so that a profile can
// collect exactly the measured frames (valgrind --toggle-collect=intro_frame).
[[gnu::noinline]] bool intro_frame(CPUState* cpu, uint32_t frame_wait) { return intro_run_to(cpu, frame_wait, frame_wait); }

// The shell's intro program frame by frame on the real devices, without a disc: each iteration
// runs from one frame wait to the next, the wait polling the GPU status with the idle routine
// (the CD-ROM driver and the music clock) until the next field. Host ms per frame; x_realtime =
// guest seconds per host second.
static void BM_IntroFrame(benchmark::State& state) {
    set_switch("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0");
    psx_traps_env_reset();
    memory_init(VESBIOS_IMAGE_FILE);
    psx_bios_activate(&VesBIOS_psx_bios_backend);
    // Fresh clock and devices, no disc: each run (the cache on and off) measures the same frames.
    psx_cycles_reset_for_boot();
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gpu_init();
    dma_init();
    timers_init();
    interrupts_init();
    spu_init();
    cdrom_init("");
    uint8_t* ram = memory_get_ram_ptr();
    const uint8_t* rom = memory_get_bios_ptr();
    std::memcpy(ram + 0x500, rom + 0x1E4D4, 0x46A0);
    std::memcpy(ram + 0x30000, rom + 0xA500, 0x13D44);
    std::memcpy(ram + 0x200, ram + 0x464C, 0x300);  // the A0 table, for the intro's texts
    std::memcpy(ram + 0xA0, rom + 0x6960, 0x30);    // the call vectors, interpreted
    dirty_ram_mark_executable_range(0xA0, 0x30);
    static CPUState cpu;
    cpu = CPUState{};
    psx_cpu_attach_bus(&cpu);
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    cpu.pending_load_reg = 32;
    cpu.last_load_reg = 32;
    cpu.gpr[29] = 0x801FFF00;
    cpu.gpr[31] = 0x80007FF0;
    constexpr uint32_t kIntro = 0x80030064, kFrameWait = 0x800315A8;
    if (!intro_run_to(&cpu, kIntro, kFrameWait)) {
        state.SkipWithError("the intro did not reach its first frame wait");
        return;
    }
    uint64_t cycles = 0;
    for (auto _ : state) {
        const uint64_t before = psx_cycle_count;
        if (!intro_frame(&cpu, kFrameWait)) {
            state.SkipWithError("the intro left its frame loop");
            break;
        }
        cycles += psx_cycle_count - before;
    }
    state.counters["guest_cycles_per_frame"] = double(cycles) / double(std::max<int64_t>(1, state.iterations()));
    state.counters["x_realtime"] = benchmark::Counter(double(cycles) / 33868800.0, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
// The same with the device service's horizon cache off: every status poll catches the devices up.
static void BM_IntroFrameHorizonCacheOff(benchmark::State& state) {
    psx_devices_horizon_cache_set(0);
    BM_IntroFrame(state);
    psx_devices_horizon_cache_set(1);
}

// BIOS_BENCH_FRAMES=N fixes the number of frames, so that a profiler's counts per frame can be
// taken from two runs of different lengths.
static const bool s_intro_frames_registered = [] {
    const char* n = std::getenv("BIOS_BENCH_FRAMES");
    using Fn = void (*)(benchmark::State&);
    const std::pair<const char*, Fn> runs[] = {{"BM_IntroFrame", BM_IntroFrame},
                                               {"BM_IntroFrameHorizonCacheOff", BM_IntroFrameHorizonCacheOff}};
    for (const auto& [name, fn] : runs) {
        benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(name, fn);
        b->Unit(benchmark::kMillisecond);
        if (n && std::atoi(n) > 0) b->Iterations(std::atoi(n));
    }
    return true;
}();
