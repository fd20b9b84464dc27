// A guest program run by the interpreter programs counters 1 and 2, polls and acknowledges their
// interrupt lines in I_STAT, and counts counter 2's interrupts over counter 1's periods
// (tests/guest/programs/timer_irq_count.c).
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/memory_io.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_video_timing.h"
#include "runtime/devices/timers.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/dma.h"
#include "tests/guest/guest_machine.h"
#include "tests/guest/horizon_cache.h"
#include "tests/memory/bios_image.h"

namespace {

class TimersGuest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        memory_init_with_test_bios("vessik_timers_");
    }
    void SetUp() override {
        psx_cycles_set_devices(nullptr);
        psx_video_timing_set_pal(0);
        psx_cycles_reset_for_boot();
        interrupts_init();
        timers_init();
        dma_init();
        gpu_init();
    }
};

TEST_F(TimersGuest, PolledCounterInterruptsMatchTheirPeriods) {
    struct Case {
        uint32_t periods;
        uint32_t interrupts;
    };
    for (const Case c : {Case{1, 10}, Case{5, 50}, Case{12, 120}}) {
        SCOPED_TRACE(std::to_string(c.periods) + " periods");
        SetUp();
        guest_test::GuestMachine m;
        ASSERT_TRUE(m.load_file(GUEST_TIMER_IRQ_COUNT_BIN));
        const uint64_t start = psx_get_cycle_count();
        EXPECT_EQ(m.run(guest_test::kGuestLoadAddress, c.periods), c.interrupts);
        // The program ended soon after counter 1's last interrupt.
        const uint64_t ran = psx_get_cycle_count() - start;
        EXPECT_GE(ran, 8000ull * c.periods);
        EXPECT_LT(ran, 8000ull * c.periods + 800);
    }
}

// What a guest program left behind: its result, clock, registers, the words it logged, RAM,
// I_STAT, the counters, GPU status, the frame position and DMA channel 2.
struct GuestEnd {
    uint32_t result = 0;
    uint64_t cycles = 0;
    std::vector<uint32_t> cpu, log;
    std::vector<uint8_t> ram;
    uint32_t i_stat = 0, gpu_status = 0, since_vblank = 0, dma2[3] = {};
    uint16_t counts[3] = {}, targets[3] = {};
    uint32_t modes[3] = {}, toggles[3] = {}, remainders[3] = {};

    void expect_same_as(const GuestEnd& o) const {
        EXPECT_EQ(result, o.result);
        EXPECT_EQ(cycles, o.cycles);
        EXPECT_EQ(log, o.log) << "each line seen at the same poll and counter time";
        EXPECT_EQ(cpu, o.cpu);
        EXPECT_TRUE(ram == o.ram);
        EXPECT_EQ(i_stat, o.i_stat);
        EXPECT_EQ(gpu_status, o.gpu_status);
        EXPECT_EQ(since_vblank, o.since_vblank);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(dma2[i], o.dma2[i]) << i;
            EXPECT_EQ(counts[i], o.counts[i]) << i;
            EXPECT_EQ(modes[i], o.modes[i]) << i;
            EXPECT_EQ(remainders[i], o.remainders[i]) << i;
        }
    }
};

// Runs a program from a fresh machine; a nonzero `log` is its log's address: an entry count, the
// lines seen, then from the fifth word `stride` words an entry.
GuestEnd run_program(const char* path, uint32_t arg, uint32_t log, uint32_t stride = 3) {
    GuestEnd r;
    guest_test::GuestMachine m;
    EXPECT_TRUE(m.load_file(path));
    r.result = m.run(guest_test::kGuestLoadAddress, arg);
    r.cycles = psx_get_cycle_count();
    r.cpu.assign(m.cpu.gpr, m.cpu.gpr + 32);
    r.cpu.insert(r.cpu.end(), {m.cpu.hi, m.cpu.lo});
    r.cpu.insert(r.cpu.end(), m.cpu.cop0, m.cpu.cop0 + 32);
    if (log) {
        const uint32_t entries = m.read_word(log);
        r.log.push_back(m.read_word(log + 4));
        for (uint32_t i = 0; i < stride * entries; ++i) r.log.push_back(m.read_word(log + 16 + 4 * i));
    }
    r.ram.assign(g_psx_ram, g_psx_ram + g_psx_ram_size);
    // A run that ended on polls read ahead leaves the devices behind the clock: the state compared
    // is the one a next access would see.
    psx_devices_mmio_sync();
    r.i_stat = i_stat;
    r.gpu_status = gpu_read_gpustat();
    r.since_vblank = interrupts_get_cycles_since_vblank();
    for (uint32_t i = 0; i < 3; ++i) r.dma2[i] = dma_read(0x1F8010A0 + 4 * i);
    timers_get_snapshot(r.counts, r.modes, r.targets, r.toggles, r.remainders);
    return r;
}

// The horizon cache and the I_STAT polls it lets skip their catch-up leave the guest's view of its
// devices unchanged: counter interrupts alone, and counter, DMA and VBlank interrupts together
// (tests/guest/programs/device_mix.c), each line seen at the same poll and counter time, with the
// same registers, RAM, clock, counters and I_STAT with the cache on and off.
TEST_F(TimersGuest, PolledInterruptsAreTheSameWithTheHorizonCacheOnAndOff) {
    constexpr uint32_t kLog = 0x80100000;
    struct Case {
        const char* name;
        const char* program;
        uint32_t arg, log;
    };
    for (const Case& c : {Case{"counters", GUEST_TIMER_IRQ_COUNT_BIN, 5, 0},
                          Case{"counters, DMA and VBlank", GUEST_DEVICE_MIX_BIN, kLog, kLog}}) {
        SCOPED_TRACE(c.name);
        GuestEnd ends[2];
        guest_test::run_with_horizon_cache_on_and_off(
            [&](int cached) {
                SetUp();
                ends[cached] = run_program(c.program, c.arg, c.log);
            },
            true, true);
        if (c.log) {
            EXPECT_EQ(ends[1].log.at(0), 0x69u) << "VBlank, DMA and both counters each interrupted";
        }
        ends[1].expect_same_as(ends[0]);
    }
}

// GPU status, the counts and a DMA channel's CHCR read between device events without a catch-up are
// worked out as far ahead as the clock stands (tests/guest/programs/status_poll.c): every value read
// in every poll, and the machine after three frames, are the same with the horizon cache on and off,
// in each of the program's counter and video set-ups.
TEST_F(TimersGuest, StatusPollsReadAheadOfTheDevicesAsAfterACatchUp) {
    constexpr uint32_t kLog = 0x80040000, kStride = 4;
    struct Case {
        const char* name;
        uint32_t setup;
        uint32_t counter0_resets;  // at least
        uint32_t lines;
    };
    for (const Case& c : {Case{"NTSC, CPU clock, lines, clock / 8", 0, 100, 0x49},
                          Case{"PAL, dot clock wrapping, lines reset, counter 2 hold", 1, 2, 0x09}}) {
        SCOPED_TRACE(c.name);
        GuestEnd ends[2];
        guest_test::run_with_horizon_cache_on_and_off(
            [&](int cached) {
                SetUp();
                ends[cached] = run_program(GUEST_STATUS_POLL_BIN, kLog | c.setup, kLog, kStride);
            },
            true, true);
        ends[1].expect_same_as(ends[0]);
        // The log shows what the reads ahead work out: the line bit turning within a frame, counter
        // 0 going back to 0, counter 1 stepping, counter 2 resetting, the block completing.
        const std::vector<uint32_t>& log = ends[1].log;
        ASSERT_GT(log.size(), 1000u);
        uint32_t line_turns = 0, resets = 0, hblank_steps = 0, counter2_resets = 0, busy_ends = 0, lines = 0;
        for (size_t i = 1 + kStride; i + kStride <= log.size(); i += kStride) {
            const uint32_t* was = &log[i - kStride];
            const uint32_t* now = &log[i];
            line_turns += (was[0] ^ now[0]) >> 31;
            resets += (now[1] & 0xFFFF) < (was[1] & 0xFFFF);
            hblank_steps += (now[1] >> 16) != (was[1] >> 16);
            counter2_resets += (now[2] & 0xFFFF) < (was[2] & 0xFFFF);
            busy_ends += (was[2] & 0x10000) && !(now[2] & 0x10000);
            lines |= now[3];
        }
        EXPECT_GE(line_turns, 2u);
        EXPECT_GE(resets, c.counter0_resets);
        EXPECT_GT(hblank_steps, 100u);
        EXPECT_GT(counter2_resets, 100u);
        EXPECT_GT(busy_ends, 2u);
        EXPECT_EQ(lines & 0x49u, c.lines);
    }
}

void no_sample(uint64_t, uint32_t) {}
PsxCycleFreezeState g_uncharged_save;

// A count read 500 cycles after a catch-up answers what the caught-up counter reads. Only the plain
// clock answers it without a catch-up; conservative stepping, the cycle sample hook and an uncharged
// span (where devices stand still) each take the read's own sync.
TEST_F(TimersGuest, StatusReadsTakeTheirSyncWhereTheShortcutIsOff) {
    struct Case {
        const char* name;
        void (*on)();
        void (*off)();
        bool deferred;
    };
    const Case cases[] = {
        {"plain clock", [] {}, [] {}, true},
        {"conservative stepping", [] { g_event_step_conservative = 1; }, [] { g_event_step_conservative = 0; }, false},
        {"cycle sample hook",
         [] {
             psx_cycle_sample_hook = no_sample;
             psx_cycle_sample_period = 1000;
         },
         [] {
             psx_cycle_sample_period = 0;
             psx_cycle_sample_hook = nullptr;
         },
         false},
        {"uncharged span", [] { ASSERT_EQ(psx_cycle_uncharged_begin(&g_uncharged_save, 0), 1); },
         [] { psx_cycle_uncharged_end(&g_uncharged_save); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        psx_advance_cycles(1);  // the first service sets the watchdog's cadence
        psx_io_write_word(0x1F801114, 0);  // counter 1 on the CPU clock, no interrupt
        psx_io_write_word(0x1F801110, 100);
        psx_devices_mmio_sync();
        c.on();
        psx_advance_cycles(500);
        const uint64_t deferred = psx_status_reads_deferred;
        const uint32_t count = psx_io_read_half(0x1F801110);
        EXPECT_EQ(psx_status_reads_deferred != deferred, c.deferred);
        psx_devices_mmio_sync();
        EXPECT_EQ(count, timers_read(0x1F801110));
        c.off();
    }
}

// A reset and a machine-state restore each forget the kept device horizon: a counter changed behind
// the bus right after either (as a boot or a state load does) gets its interrupt serviced at its own
// cycle, not at the distance kept from before.
TEST_F(TimersGuest, ResetAndRestoreForgetTheKeptHorizon) {
    for (const bool restore : {false, true}) {
        SCOPED_TRACE(restore ? "restore" : "reset");
        SetUp();
        psx_io_write_word(0x1F801118, 8000);  // counter 1: interrupt at its target, 8000 cycles on
        psx_io_write_word(0x1F801114, 0x0058);
        psx_devices_mmio_sync();
        ASSERT_EQ(psx_next_service_cycle - psx_cycle_count, timers_cycles_to_irq(0xFFFFFFFFu));
        ASSERT_GT(timers_cycles_to_irq(0xFFFFFFFFu), 7000u);
        if (restore) {
            uint16_t counts[3], targets[3];
            uint32_t modes[3], toggles[3], remainders[3];
            timers_get_snapshot(counts, modes, targets, toggles, remainders);
            counts[1] = 7990;
            timers_set_snapshot(counts, modes, targets, toggles, remainders);
            psx_cycles_resync_after_restore(nullptr);
        } else {
            psx_cycles_reset_for_boot();
            timers_init();
            timers_write(0x1F801118, 100);
            timers_write(0x1F801114, 0x0058);
        }
        const uint32_t due = timers_cycles_to_irq(0xFFFFFFFFu);
        ASSERT_LT(due, 200u);
        EXPECT_EQ(psx_devices_recompute_deadline() - psx_cycle_count, due);
    }
}

void no_pump() {}

// Installing the mid-frame audio pump, with the SPU's interrupt on, brings in the SPU sample event:
// the next service comes at the next sample boundary, not at the horizon kept from before.
TEST_F(TimersGuest, InstallingTheAudioPumpForgetsTheKeptHorizon) {
    SetUp();
    psx_set_midframe_audio_pump(nullptr);
    psx_io_write_half(0x1F801DAA, 0x8040);  // SPU on, its interrupt enabled
    psx_io_write_word(0x1F801118, 8000);    // counter 1: interrupt at its target
    psx_io_write_word(0x1F801114, 0x0058);
    psx_devices_mmio_sync();
    ASSERT_GT(psx_next_service_cycle - psx_cycle_count, 7000u) << "no sample event without a pump";
    psx_set_midframe_audio_pump(no_pump);
    const uint32_t sample = psx_spu_sample_event_cycles_to_next();
    ASSERT_LT(sample, 7000u);
    EXPECT_EQ(psx_devices_recompute_deadline() - psx_cycle_count, sample);
    psx_set_midframe_audio_pump(nullptr);
}

// A change of video standard from the host (the power-on mode, a restored GPU) moves the VBlank:
// the kept horizon, 100 cycles to an NTSC VBlank, gives way to the PAL frame's longer distance.
TEST_F(TimersGuest, AVideoStandardChangeForgetsTheKeptHorizon) {
    SetUp();
    interrupts_set_cycles_since_vblank(g_psx_vblank_cycles - 100);
    psx_devices_horizon_touch();
    psx_devices_mmio_sync();
    ASSERT_EQ(psx_next_service_cycle - psx_cycle_count, 100u);
    ASSERT_EQ(psx_video_timing_set_pal(1), 1);
    EXPECT_EQ(psx_devices_recompute_deadline() - psx_cycle_count, 0x4000u);
    psx_video_timing_set_pal(0);
}

// A deferred present runs the host's frame at a safe point outside the device service; a counter the
// frame changed behind the bus gets its interrupt serviced at its own cycle, not at the kept horizon.
TEST_F(TimersGuest, ADeferredPresentForgetsTheKeptHorizon) {
    SetUp();
    psx_io_write_word(0x1F801118, 8000);
    psx_io_write_word(0x1F801114, 0x0058);
    psx_devices_mmio_sync();
    ASSERT_GT(psx_next_service_cycle - psx_cycle_count, 7000u);
    gpu_set_vblank_callback([] {
        timers_write(0x1F801118, 100);
        timers_write(0x1F801114, 0x0058);
    });
    gpu_vblank_arm_deferred_present();
    gpu_vblank_flush_present();
    gpu_set_vblank_callback(nullptr);
    const uint32_t due = timers_cycles_to_irq(0xFFFFFFFFu);
    ASSERT_LT(due, 200u) << "the frame ran";
    EXPECT_EQ(psx_devices_recompute_deadline() - psx_cycle_count, due);
}

}  // namespace
