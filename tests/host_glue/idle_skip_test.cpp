// The idle-skip detector: turn by turn with a scripted clock and event horizon, and on guest loops run
// by the interpreter (tests/guest/programs/idle_*.S).
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/guest_cycle_profile.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/memory_io.h"
#include "runtime/core/psx_cycles.h"
#include "tests/guest/guest_machine.h"
#include "tests/guest/horizon_cache.h"
#include "tests/memory/bios_image.h"
#include "tests/support/switches.h"

namespace {

constexpr uint32_t kLoop = 0x80010040;

// The event horizon the detector sees, fixed by the test.
uint32_t g_horizon = 1200;
uint32_t fixed_vblank() { return g_horizon; }

class IdleSkip : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        memory_init_with_test_bios("vessik_idle_");
    }
    void SetUp() override {
        psx_cycles_reset_for_boot();
        interrupts_init();
        g_idle_skip_enabled = 1;
        g_idle_skip_ext = 0;
        psx_idle_skip_set_host_writer(nullptr);
        psx_idle_skip_set_store_tracker(nullptr, nullptr, nullptr);
        psx_idle_skip_set_store_counter_sites(nullptr, 0);
        psx_idle_skip_set_poll_sites(nullptr, 0);
        psx_idle_skip_set_pure_mmio_read_counter(&g_mmio_pure_read_count);
        psx_idle_skip_reset_after_restore();
        ctx = CPUState{};
    }
    void TearDown() override {
        psx_cycles_set_devices(nullptr);
        g_idle_skip_enabled = 0;
        psx_idle_skip_reset_after_restore();
    }
    // The scripted horizon replaces the VBlank distance; nothing else is due.
    void script_horizon(uint32_t horizon) {
        g_horizon = horizon;
        devices = psx_cycles_standard_devices();
        devices.cycles_to_vblank = fixed_vblank;
        psx_cycles_set_devices(&devices);
    }
    // One turn of a one-block loop: `cost` cycles, register r changes by `step`, then the block end.
    void turn(uint32_t cost, int r, uint32_t step) {
        psx_advance_cycles(cost);
        if (r) ctx.gpr[r] += step;
        psx_idle_note_check(&ctx, kLoop);
    }

    CPUState ctx{};
    PsxCycleDevices devices{};
};

TEST_F(IdleSkip, RegisterCountdownSkipsToTheHorizonAfterFourMatchingTurns) {
    script_horizon(1200);
    ctx.gpr[8] = 1000;
    const uint64_t skips = g_idle_skip_count;
    // Turn 1 makes the candidate, turn 2 the first snapshot, turns 3 to 6 the streak of four.
    for (int t = 0; t < 5; ++t) {
        turn(12, 8, 0xFFFFFFFF);
        EXPECT_EQ(g_idle_skip_count, skips) << "turn " << t;
    }
    const uint64_t clock = psx_get_cycle_count();
    turn(12, 8, 0xFFFFFFFF);
    ASSERT_EQ(g_idle_skip_count, skips + 1);
    EXPECT_EQ(g_idle_skip_last_quantum, 12u);
    EXPECT_EQ(g_idle_skip_last_pc, kLoop);
    EXPECT_EQ(psx_get_cycle_count() - clock, 12u + 100 * 12);  // ceil(1200 / 12) turns
    EXPECT_EQ(ctx.gpr[8], 1000u - 6 - 100);
    uint32_t pc, streak, quantum, edges, kind;
    psx_idle_skip_detector_state(&pc, &streak, &quantum, &edges, &kind);
    EXPECT_EQ(pc, kLoop);
    EXPECT_EQ(streak, 0u);
    EXPECT_EQ(kind, 0u);
    // The streak starts again: the next skip comes four matching turns later.
    for (int t = 0; t < 3; ++t) turn(12, 8, 0xFFFFFFFF);
    EXPECT_EQ(g_idle_skip_count, skips + 1);
    turn(12, 8, 0xFFFFFFFF);
    EXPECT_EQ(g_idle_skip_count, skips + 2);
}

TEST_F(IdleSkip, LoopsThatMustNotBeSkipped) {
    struct Case {
        const char* what;
        uint32_t cost;
        uint32_t start;
        uint32_t step;
        uint32_t horizon;
        int turns;
    };
    const Case cases[] = {
        // Counting down from 7, the counter holds 1 on the turn that would skip: no turn is left.
        {"counter at 1: no turn left to skip", 12, 7, 0xFFFFFFFF, 1200, 6},
        {"a turn longer than 0x8000 cycles", 0x8001, 1000, 0xFFFFFFFF, 0x100000, 12},
        {"a register counting by -2", 12, 1000, 0xFFFFFFFE, 1200, 12},
        {"a register counting up", 12, 1000, 1, 1200, 12},
        {"horizon within one turn", 12, 1000, 0xFFFFFFFF, 12, 12},
        {"more than 1,200,000 cycles to skip", 12, 1000000, 0xFFFFFFFF, 1300000, 12},
    };
    for (const Case& c : cases) {
        psx_idle_skip_reset_after_restore();
        script_horizon(c.horizon);
        ctx.gpr[9] = c.start;
        const uint64_t skips = g_idle_skip_count;
        for (int t = 0; t < c.turns; ++t) turn(c.cost, 9, c.step);
        EXPECT_EQ(g_idle_skip_count, skips) << c.what;
    }
}

TEST_F(IdleSkip, AnyStoreOrDeviceAccessBreaksAPlainLoop) {
    script_horizon(1200);
    ctx.gpr[8] = 1000;
    const uint64_t skips = g_idle_skip_count;
    for (int t = 0; t < 12; ++t) {
        psx_advance_cycles(12);
        ctx.gpr[8] -= 1;
        if (t % 2) psx_write_word(0x80001000, t);  // a store every other turn
        else (void)psx_read_word(0x1F801814);       // a device read (GPUSTAT) the others
        psx_idle_note_check(&ctx, kLoop);
    }
    EXPECT_EQ(g_idle_skip_count, skips);
}

TEST_F(IdleSkip, StoreCounterLoopsWriteTheSkippedCount) {
    // Ten turns of "counter = counter - 1" in RAM with the counter also in a register.
    g_idle_skip_ext = 1;
    psx_idle_skip_set_host_writer(psx_host_write_word);
    psx_idle_skip_set_store_tracker(&g_psx_track_last_store, &g_guest_last_store_addr, &g_guest_last_store_val);
    const uint32_t site = kLoop;
    psx_idle_skip_set_store_counter_sites(&site, 1);
    script_horizon(1200);
    struct Case {
        uint32_t step;
        bool skips;
    };
    for (const Case c : {Case{1, true}, Case{2, false}}) {
        psx_idle_skip_reset_after_restore();
        uint32_t counter = 5000;
        psx_host_write_word(0x80002000, counter);
        const uint64_t skips = g_idle_skip_count;
        uint64_t skipped_turns = 0;
        for (int t = 0; t < 6; ++t) {
            psx_advance_cycles(20);
            counter = psx_read_word(0x80002000) - c.step;
            psx_write_word(0x80002000, counter);
            ctx.gpr[10] = counter;
            const uint32_t before = ctx.gpr[10];
            psx_idle_note_check(&ctx, kLoop);
            skipped_turns += before - ctx.gpr[10];
        }
        EXPECT_EQ(g_idle_skip_count - skips, c.skips ? 1u : 0u) << "step " << c.step;
        if (c.skips) {
            // The horizon is 1200 cycles: ceil(1200 / 20) turns, taken off the register and the RAM word.
            EXPECT_EQ(skipped_turns, 60u);
            EXPECT_EQ(psx_read_word(0x80002000), ctx.gpr[10]);
            uint32_t kind = 9;
            psx_idle_skip_detector_state(nullptr, nullptr, nullptr, nullptr, &kind);
            EXPECT_EQ(kind, 1u);
        }
    }
}

TEST_F(IdleSkip, PollTurnsMayOnlyReadWithoutSideEffects) {
    psx_idle_skip_set_store_tracker(&g_psx_track_last_store, &g_guest_last_store_addr, &g_guest_last_store_val);
    psx_idle_skip_set_poll_sites(&kLoop, 1);
    script_horizon(1200);
    struct Case {
        uint32_t reg;
        bool skips;
    };
    // I_STAT reads are pure; a controller-port status read is not.
    for (const Case c : {Case{0x1F801070, true}, Case{0x1F801044, false}}) {
        psx_idle_skip_reset_after_restore();
        const uint64_t skips = g_idle_skip_count;
        for (int t = 0; t < 8; ++t) {
            psx_advance_cycles(16);
            (void)psx_read_word(c.reg);
            psx_idle_note_check(&ctx, kLoop);
        }
        EXPECT_EQ(g_idle_skip_count - skips, c.skips ? 1u : 0u) << std::hex << c.reg;
    }
}

TEST_F(IdleSkip, SwitchesAndSites) {
    struct Case {
        const char* env;
        int expected;
    };
    for (const Case& c : {Case{nullptr, 0}, Case{"1", 1}, Case{"0", 0}, Case{"yes", 0}}) {
        if (c.env) set_switch("PSX_IDLE_SKIP", c.env);
        else set_switch("PSX_IDLE_SKIP", nullptr);
        g_idle_skip_enabled = -1;
        EXPECT_EQ(psx_idle_skip_is_enabled(), c.expected) << (c.env ? c.env : "unset");
    }
    set_switch("PSX_IDLE_SKIP", nullptr);
    g_idle_skip_enabled = 1;

    const uint32_t sites[18] = {0x80010000, 0x80010004, 0x80010008, 0x8001000C, 0x80010010, 0x80010014,
                                0x80010018, 0x8001001C, 0x80010020, 0x80010024, 0x80010028, 0x8001002C,
                                0x80010030, 0x80010034, 0x80010038, 0x8001003C, 0x80010040, 0x80010044};
    psx_idle_skip_set_poll_sites(sites, 18);  // only the first 16 are taken
    EXPECT_TRUE(psx_idle_skip_watches(0x80010000));
    EXPECT_TRUE(psx_idle_skip_watches(0x8001003C));
    EXPECT_FALSE(psx_idle_skip_watches(0x80010040));
    EXPECT_FALSE(psx_idle_skip_watches(0x80011000));  // same filter bit as a site, not listed
    g_idle_skip_enabled = 0;
    EXPECT_FALSE(psx_idle_skip_watches(0x80010000));
}

// ---- guest loops ----

class IdleSkipGuest : public IdleSkip {
  protected:
    // The address of the first occurrence of a word in the loaded image.
    static uint32_t find_word(const guest_test::GuestMachine& m, uint32_t word) {
        for (uint32_t a = guest_test::kGuestLoadAddress; a < guest_test::kGuestLoadAddress + 0x400; a += 4)
            if (m.read_word(a) == word) return a;
        return 0;
    }
};

TEST_F(IdleSkipGuest, RegisterCountdownRunsFewTurnsAndKeepsGuestTime) {
    constexpr uint32_t kTurns = 100000;
    // The same program without the detector measures the cost of the whole run.
    g_idle_skip_enabled = 0;
    uint64_t plain_cycles = 0;
    {
        guest_test::GuestMachine m;
        ASSERT_TRUE(m.load_file(GUEST_IDLE_COUNTDOWN_BIN));
        const uint64_t clock = psx_get_cycle_count();
        ASSERT_EQ(m.run(guest_test::kGuestLoadAddress, kTurns), 0u);
        plain_cycles = psx_get_cycle_count() - clock;
    }
    psx_cycles_reset_for_boot();
    interrupts_init();
    psx_idle_skip_reset_after_restore();
    g_idle_skip_enabled = 1;
    guest_test::GuestMachine m;
    ASSERT_TRUE(m.load_file(GUEST_IDLE_COUNTDOWN_BIN));
    const uint64_t skips = g_idle_skip_count, insns = g_dirty_ram_insns_run, clock = psx_get_cycle_count();
    ASSERT_EQ(m.run(guest_test::kGuestLoadAddress, kTurns), 0u);
    EXPECT_GE(g_idle_skip_count - skips, 1u);
    EXPECT_LT(g_dirty_ram_insns_run - insns, 2000u) << "most turns were skipped, not interpreted";
    const uint32_t loop = find_word(m, 0x2508FFFF);  // addiu t0, t0, -1
    ASSERT_NE(loop, 0u);
    EXPECT_EQ(g_idle_skip_last_pc, loop);
    // The skipped turns are charged as if they had run.
    EXPECT_EQ(psx_get_cycle_count() - clock, plain_cycles);
}

TEST_F(IdleSkipGuest, PollLoopSkipsToTheVBlankUnlessARegisterChanges) {
    psx_idle_skip_set_store_tracker(&g_psx_track_last_store, &g_guest_last_store_addr, &g_guest_last_store_val);
    guest_test::GuestMachine m;
    ASSERT_TRUE(m.load_file(GUEST_IDLE_POLL_BIN));
    const uint32_t loop = find_word(m, 0x8D2B1070);  // lw t3, 0x1070(t1)
    ASSERT_NE(loop, 0u);
    psx_idle_skip_set_poll_sites(&loop, 1);

    struct Case {
        uint32_t step;
        bool skips;
    };
    // A step of -1 makes t2 count down by one a turn: a progress register anywhere else, but a poll
    // turn must change no register at all.
    for (const Case c : {Case{0, true}, Case{0xFFFFFFFF, false}}) {
        psx_write_word(0x1F801070, 0);  // acknowledge the previous VBlank
        psx_idle_skip_reset_after_restore();
        const uint64_t skips = g_idle_skip_count, insns = g_dirty_ram_insns_run;
        const uint32_t turns = m.run(guest_test::kGuestLoadAddress, c.step);
        EXPECT_NE(i_stat & 1, 0u) << "the loop ends on the VBlank";
        if (c.skips) {
            EXPECT_GE(g_idle_skip_count - skips, 1u);
            EXPECT_EQ(g_idle_skip_last_pc, loop);
            EXPECT_LT(g_dirty_ram_insns_run - insns, 5000u);
        } else {
            // Every turn changes t2: the streak never builds, every turn is interpreted.
            EXPECT_EQ(g_idle_skip_count, skips);
            EXPECT_GT(turns, 10000u);
        }
    }
}

// The device service's horizon cache, which lets the poll's I_STAT reads skip their catch-up, leaves
// the idle skip's view of the loop unchanged: skipping or not, the loop ends on the VBlank at the
// same cycle after the same turns and skips with the cache on and off.
TEST_F(IdleSkipGuest, PollLoopEndsAtTheSameCycleWithTheHorizonCacheOnAndOff) {
    for (const uint32_t step : {0u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(step ? "every turn counts down" : "a quiet poll");
        struct Run {
            uint32_t turns = 0;
            uint64_t cycles = 0, skips = 0, skipped = 0;
        } runs[2];
        guest_test::run_with_horizon_cache_on_and_off(
            [&](int cached) {
                SetUp();
                psx_idle_skip_set_store_tracker(&g_psx_track_last_store, &g_guest_last_store_addr, &g_guest_last_store_val);
                guest_test::GuestMachine m;
                ASSERT_TRUE(m.load_file(GUEST_IDLE_POLL_BIN));
                const uint32_t loop = find_word(m, 0x8D2B1070);  // lw t3, 0x1070(t1)
                ASSERT_NE(loop, 0u);
                psx_idle_skip_set_poll_sites(&loop, 1);
                Run& r = runs[cached];
                const uint64_t skips = g_idle_skip_count, skipped = g_idle_skip_cycles;
                r.turns = m.run(guest_test::kGuestLoadAddress, step);
                r.cycles = psx_get_cycle_count();
                r.skips = g_idle_skip_count - skips;
                r.skipped = g_idle_skip_cycles - skipped;
                EXPECT_NE(i_stat & 1, 0u);
            },
            step != 0, true);  // skipped quiet polls leave no kept horizon to answer from
        EXPECT_EQ(runs[1].turns, runs[0].turns);
        EXPECT_EQ(runs[1].cycles, runs[0].cycles);
        EXPECT_EQ(runs[1].skips, runs[0].skips);
        EXPECT_EQ(runs[1].skipped, runs[0].skipped);
    }
}

// A status poll in a session: the guest cycle profile's sampler is installed at every game start,
// and neither it nor the device service may turn each poll of I_STAT into a catch-up of every
// device while nothing is due. With the detector off the polls answer from the kept horizon; with
// it on, the turns are skipped, at a listed poll site and, since the loop reads nothing but I_STAT,
// without one. Every way, the loop ends on the VBlank at the same cycle, as when every poll catches
// the devices up, also with a root counter interrupt raised in I_STAT on the way (masked).
class PollIdleSkip : public IdleSkipGuest {
  protected:
    void TearDown() override {
        psx_cycle_sample_period = 0;
        psx_cycle_sample_hook = nullptr;
        IdleSkipGuest::TearDown();
    }
};

TEST_F(PollIdleSkip, ASampledPollServesTheDevicesOnlyAtTheirDeadlinesAndEndsOnTheVBlank) {
    struct Case {
        const char* name;
        int detector;
        bool listed;
    } cases[] = {{"idle skip off", 0, false}, {"idle skip on, a listed poll site", 1, true},
                 {"idle skip on, no site listed", 1, false}};
    uint64_t end_cycle = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct Run {
            uint64_t cycles = 0, services = 0, insns = 0;
        } runs[2];
        guest_test::run_with_horizon_cache_on_and_off(
            [&](int cached) {
                SetUp();
                g_idle_skip_enabled = c.detector;
                ASSERT_NE(guest_cycle_profile_install(), 0u);
                psx_idle_skip_set_store_tracker(&g_psx_track_last_store, &g_guest_last_store_addr, &g_guest_last_store_val);
                psx_write_word(0x1F801128, 3000);    // counter 2's target
                psx_write_word(0x1F801124, 0x0058);  // system clock, an interrupt at the target, repeated
                guest_test::GuestMachine m;
                ASSERT_TRUE(m.load_file(GUEST_IDLE_POLL_BIN));
                const uint32_t loop = find_word(m, 0x8D2B1070);  // lw t3, 0x1070(t1)
                ASSERT_NE(loop, 0u);
                if (c.listed) psx_idle_skip_set_poll_sites(&loop, 1);
                Run& r = runs[cached];
                const uint64_t services = psx_device_service_calls, insns = g_dirty_ram_insns_run;
                m.run(guest_test::kGuestLoadAddress, 0);
                r.cycles = psx_get_cycle_count();
                r.services = psx_device_service_calls - services;
                r.insns = g_dirty_ram_insns_run - insns;
                EXPECT_NE(i_stat & 1, 0u) << "the loop ends on the VBlank";
                EXPECT_NE(i_stat & (1u << 6), 0u) << "the counter interrupted on the way";
                psx_write_word(0x1F801124, 0);
            },
            !c.detector, !c.detector);  // skipped polls leave no kept horizon to answer from
        EXPECT_EQ(runs[1].cycles, runs[0].cycles);
        EXPECT_EQ(runs[1].insns, runs[0].insns);
        if (!end_cycle) end_cycle = runs[1].cycles;
        EXPECT_EQ(runs[1].cycles, end_cycle) << "skipped turns end where the polls end";
        if (c.detector) {
            EXPECT_LT(runs[1].insns, 20000u) << "the turns were skipped";
        } else {
            // A turn is a few cycles; the sampler asks for a service every 4096 cycles.
            EXPECT_LT(runs[1].services * 100, runs[1].insns) << "the devices were served at every poll";
        }
    }
}

}  // namespace
