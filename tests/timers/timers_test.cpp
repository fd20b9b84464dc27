// The root counters and the video timing: counting and events through the real clock's device
// service, registers, the machine-state arrays, and the NTSC/PAL switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/core/interrupts.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_video_timing.h"
#include "runtime/devices/timers.h"

namespace {

// timers_cycles_to_irq answers this when no counter on the asked lines has an interrupt coming.
// Being the largest 32-bit value, it also serves as an open bound in a test such as `lag < due`.
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kAllLines = 0x70;  // interrupt lines 4, 5 and 6

// Counters sit 0x10 apart, with the count at offset 0, the mode at 4 and the target at 8: reg(2,
// 8) is 0x1F801128.
uint32_t reg(int counter, uint32_t offset) { return 0x1F801100 + 0x10 * uint32_t(counter) + offset; }
// I_STAT bits 4 to 6 belong to counters 0 to 2, so counter 2 gives 0x40.
uint32_t line_bit(int counter) { return 1u << (4 + counter); }

// Mode bits named for the cases below.
constexpr uint32_t kSyncEnable = 1u << 0, kReset = 1u << 3, kIrqTarget = 1u << 4, kIrqOverflow = 1u << 5,
                   kRepeat = 1u << 6, kToggle = 1u << 7, kSlowClock = 1u << 8, kDiv8 = 1u << 9, kLineIdle = 1u << 10,
                   kTargetHit = 1u << 11, kOverflowHit = 1u << 12;

// What the device service's catch-up does with the counters, watched from its device seam: every
// counter interrupt raised and the cycle it was raised at, every counter event (a target or
// overflow that fired), and every answer of timers_cycles_to_irq after a step, as the cycle it
// names.
struct Watch {
    struct Raise {
        int counter;
        uint64_t cycle;
    };
    // Both cycles are absolute, so an answer can be compared with events recorded later, whatever
    // the clock read when it was given.
    struct Announcement {
        uint64_t made, due;  // due 0: none
    };
    std::vector<Raise> raises;
    // Appended in clock order and therefore ascending, which the binary search in mistimed()
    // relies on.
    std::vector<uint64_t> events[3];
    std::vector<Announcement> announced[3];
    // Fired totals as of the last note(); a total that differs after the next advance means an
    // event happened in that advance.
    uint64_t fired[3] = {};
};
// Global because the device table takes a plain function, which has no fixture to keep its records
// in.
Watch g_watch;

uint64_t fired_count(int counter) {
    uint64_t fired = 0;
    timers_get_debug(counter, nullptr, nullptr, nullptr, &fired);
    return fired;
}

// Turns the relative answer into an absolute cycle: 800 given at cycle 1001 is stored as due 1801.
// It also takes the new fired total, so a caller must compare the old total before calling this.
void note(int counter) {
    const uint32_t d = timers_cycles_to_irq(line_bit(counter));
    g_watch.announced[counter].push_back({psx_cycle_count, d == kNone ? 0 : psx_cycle_count + d});
    g_watch.fired[counter] = fired_count(counter);
}

// Stands in for timers_advance in the device table. An event is stamped with the clock at the end
// of the step, so the stamps are exact only if the service ends a step on each event's cycle; the
// period test depends on this.
void watched_timers_advance(uint32_t cycles) {
    timers_advance(cycles);
    for (int n = 0; n < 3; ++n) {
        if (fired_count(n) != g_watch.fired[n]) g_watch.events[n].push_back(psx_cycle_count);
        // The line is acknowledged at once, otherwise the next interrupt of the same counter would
        // find its bit already set and one raise could be recorded again and again.
        if (i_stat & line_bit(n)) {
            g_watch.raises.push_back({n, psx_cycle_count});
            i_stat &= ~line_bit(n);
        }
        note(n);
    }
}

// Announcements of a counter that names a cycle other than that of its next event, up to `end`.
int mistimed(int counter, uint64_t end) {
    int wrong = 0;
    const std::vector<uint64_t>& ev = g_watch.events[counter];
    for (const Watch::Announcement& a : g_watch.announced[counter]) {
        // Strictly later than the answer: one given on an event's own cycle must name the
        // following event. With events at 800 and 1600, the answer made at 800 has to say 1600.
        auto next = std::upper_bound(ev.begin(), ev.end(), a.made);
        if (next == ev.end()) {
            // No later event was seen, so a right answer names a cycle beyond `end`. Having none
            // counts as wrong too, which makes this a check for counters that go on interrupting.
            wrong += a.due == 0 || a.due <= end;
        } else {
            wrong += a.due != *next;
        }
    }
    return wrong;
}

// Runs the counters through the real clock and its device service, with the watcher in between.
// Tests call SetUp() again for each case, so it has to rebuild the whole state and not rely on a
// TearDown() before it.
class TimersClock : public ::testing::Test {
protected:
    void SetUp() override {
        psx_video_timing_set_pal(0);
        psx_cycles_set_devices(nullptr);
        psx_cycles_reset_for_boot();
        interrupts_init();
        timers_init();
        // A copy of the standard table with one entry replaced: the other devices keep their usual
        // behaviour while the counters' catch-up passes through the watcher.
        devices_ = psx_cycles_standard_devices();
        devices_.timers_advance = watched_timers_advance;
        psx_cycles_set_devices(&devices_);
        // Emptied before the charge below, because from here on a device service can write to it.
        g_watch = Watch{};
        psx_advance_cycles(1);  // the first service sets the deadline
        psx_devices_mmio_sync();
    }
    void TearDown() override {
        // The table was handed over by address and is a member of the fixture, so it is detached
        // before the fixture goes away.
        psx_cycles_set_devices(nullptr);
        psx_video_timing_set_pal(0);
    }

    // Programs a counter as a guest store does: the devices are caught up first.
    void program(int counter, uint32_t mode, uint32_t target) {
        // Without this catch-up, cycles already charged would later be counted under the new mode,
        // and the first interrupt would come early.
        psx_devices_mmio_sync();
        timers_write(reg(counter, 8), target);
        // The mode goes last because storing it restarts the count; the distance to the first
        // interrupt is then measured from this cycle.
        timers_write(reg(counter, 4), mode);
        g_watch.announced[counter].clear();  // the store makes earlier answers void
        note(counter);
    }

    // Charges `cycles` in charges of `chunk`, then catches the devices up.
    void run(uint64_t cycles, uint32_t chunk) {
        // The last charge is cut to fit: 10 cycles in charges of 7 are 7 and then 3. The total is
        // exact for any non-zero chunk; a chunk of 0 would not end.
        for (uint64_t left = cycles; left;) {
            const uint32_t n = left < chunk ? uint32_t(left) : chunk;
            psx_advance_cycles(n);
            left -= n;
        }
        psx_devices_mmio_sync();
    }

    PsxCycleDevices devices_{};
};

// Each case runs to the exact cycle of its fourth interrupt, so one that is late, missing or extra
// changes the number of raises. The charge sizes vary because the timing must not depend on them:
// a charge of 5000 spans twenty periods of 250, and each interrupt must still land on its own
// cycle.
TEST_F(TimersClock, InterruptsComeEveryPeriodAtTheAnnouncedCycle) {
    struct Case {
        const char* what;
        int counter;
        uint32_t mode;
        uint32_t target;
        bool pal;
        uint64_t first;   // cycles from the mode store to the first interrupt
        uint64_t period;  // cycles between interrupts
    };
    // How the figures arise: the dot clock steps every 5 cycles, so target 50 takes 250. Mode
    // 0x0258 is kDiv8, kRepeat, kIrqTarget and kReset, so target 100 takes 800. On the CPU clock,
    // counter 2 holds 0 for two units after target 10, giving 10 to the first match and 12 between
    // matches. Without a reset, the target is met again only after a full wrap of 0x10000.
    const Case cases[] = {
        {"counter 2, mode 0x0258, target 100", 2, 0x0258, 100, false, 800, 800},
        {"counter 0, dot clock, target 50", 0, kSlowClock | kReset | kIrqTarget | kRepeat, 50, false, 250, 250},
        {"counter 1, lines (NTSC), target 3", 1, kSlowClock | kReset | kIrqTarget | kRepeat, 3, false, 3 * 2146,
         3 * 2146},
        {"counter 1, lines (PAL), target 3", 1, kSlowClock | kReset | kIrqTarget | kRepeat, 3, true, 3 * 2157,
         3 * 2157},
        {"counter 0, CPU clock, overflow only", 0, kIrqOverflow | kRepeat, 0x1234, false, 0x10000, 0x10000},
        {"counter 1, target without reset: once a wrap", 1, kIrqTarget | kRepeat, 1000, false, 1000, 0x10000},
        {"counter 2, CPU clock, reset holds 0 for two units", 2, kReset | kIrqTarget | kRepeat, 10, false, 10, 12},
        {"counter 0, target 0 with reset: the wrap", 0, kReset | kIrqTarget | kRepeat, 0, false, 0x10000, 0x10000},
        {"counter 2, toggle: every second match", 2, 0x0258 | kToggle, 100, false, 800, 1600},
        {"counter 1, target 0x8000 and the overflow", 1, kIrqTarget | kIrqOverflow | kRepeat, 0x8000, false, 0x8000,
         0x8000},
        {"counter 1, target 0, both interrupts: together on the wrap", 1, kIrqTarget | kIrqOverflow | kRepeat, 0, false,
         0x10000, 0x10000},
    };
    for (const Case& c : cases) {
        for (uint32_t chunk : {1u, 7u, 333u, 5000u}) {
            if (chunk == 1 && c.period > 1000) continue;  // keep the cycle-by-cycle runs short
            SCOPED_TRACE(std::string(c.what) + ", charges of " + std::to_string(chunk));
            SetUp();
            psx_video_timing_set_pal(c.pal ? 1 : 0);
            program(c.counter, c.mode, c.target);
            const uint64_t start = psx_cycle_count;
            // The query covers the three lines at once, which works because the other two counters
            // have no interrupt enabled after timers_init().
            EXPECT_EQ(timers_cycles_to_irq(kAllLines), c.first);
            run(c.first + 3 * c.period, chunk);
            ASSERT_EQ(g_watch.raises.size(), 4u);
            for (size_t k = 0; k < 4; ++k) {
                EXPECT_EQ(g_watch.raises[k].counter, c.counter);
                EXPECT_EQ(g_watch.raises[k].cycle - start, c.first + k * c.period) << "interrupt " << k;
            }
            // Each answer given along the way must have named the next event, not just the first
            // answer checked above.
            EXPECT_EQ(mistimed(c.counter, psx_cycle_count), 0);
            // Guards the check before it, which would pass on an empty list of answers.
            EXPECT_GT(g_watch.announced[c.counter].size(), 4u);
        }
    }
}

// A counter that cannot interrupt must answer kNone instead of its next target, and must still
// count correctly when caught up over long spans. A target match without its interrupt enabled is
// no event either: the first case matches 80,640 times and the event list stays empty.
TEST_F(TimersClock, CountersThatCannotInterruptNeverHoldTheServiceBack) {
    struct Case {
        const char* what;
        int counter;
        uint32_t mode, target;
        uint32_t count;  // after a frame and 3 cycles
    };
    // One NTSC frame of 564,480 cycles and 3 more, so that a counter ends partway through a period
    // and a wrong reset shows in its count.
    const uint32_t run_cycles = 564480 + 3;
    const Case cases[] = {
        // 564,483 cycles are 80,640 whole periods of 7 units and 3 more.
        {"reset at target 7, no interrupt", 0, kReset, 7, 3},
        {"overflow interrupt, but reset at a nearer target", 0, kReset | kIrqOverflow | kRepeat, 7, 3},
        // Periods of 9 counted and 2 held units: 51,316 of them and 7 more.
        {"counter 2 holding, no interrupt", 2, kReset, 9, 7},
        {"counter 2 stopped by synchronisation mode 3", 2, kSyncEnable | 6 | kIrqTarget | kRepeat, 9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        program(c.counter, c.mode, c.target);
        EXPECT_EQ(timers_cycles_to_irq(kAllLines), kNone);
        run(run_cycles, 5000);
        EXPECT_EQ(timers_read(reg(c.counter, 0)), c.count);
        EXPECT_TRUE(g_watch.raises.empty());
        EXPECT_TRUE(g_watch.events[c.counter].empty());
    }
}

// ---- Counting, one counter at a time ----------------------------------------------------------------

class Timers : public ::testing::Test {
protected:
    // No clock or device service here: these tests call timers_advance themselves, so I_STAT
    // changes only through the counters and is cleared by hand.
    void SetUp() override {
        psx_video_timing_set_pal(0);
        timers_init();
        i_stat = 0;
    }
    // The video standard is global, and a PAL case would otherwise change the line length for
    // whichever test runs next.
    void TearDown() override { psx_video_timing_set_pal(0); }

    // The prescaler's remainder shows in no register, so it is taken from the machine-state
    // arrays.
    static uint32_t remainder(int counter) {
        uint16_t counts[3], targets[3];
        uint32_t modes[3], toggles[3], rems[3];
        timers_get_snapshot(counts, modes, targets, toggles, rems);
        return rems[counter];
    }
};

TEST_F(Timers, ClockSourcesPrescalersAndStops) {
    struct Case {
        const char* what;
        int counter;
        uint32_t mode;
        bool pal;
        std::vector<uint32_t> advances;
        uint32_t count;
        uint32_t rest;  // prescaler remainder
    };
    // The remainder carries over between advances: 7 + 7 dot-clock cycles are 14, or 2 units of 5
    // and 4 left. Under NTSC, three PAL lines and 5 cycles are 6476 cycles, or 3 lines of 2146 and
    // 38 left. A stopped counter gathers no remainder either, so 1000 cycles leave both figures at
    // 0.
    const Case cases[] = {
        {"dot clock 7 + 7 cycles", 0, kSlowClock, false, {7, 7}, 2, 4},
        {"counter 0, CPU clock", 0, 0, false, {7, 7}, 14, 0},
        {"counter 0 ignores its synchronisation bits", 0, kSyncEnable | 6, false, {100}, 100, 0},
        {"lines under PAL: one cycle short", 1, kSlowClock, true, {2156}, 0, 2156},
        {"lines under PAL: exactly one line", 1, kSlowClock, true, {2156, 1}, 1, 0},
        {"lines under PAL: three lines and a bit", 1, kSlowClock, true, {2157 * 3 + 5}, 3, 5},
        {"lines under NTSC", 1, kSlowClock, false, {2157 * 3 + 5}, 3, 3 * 11 + 5},
        {"counter 1 ignores its synchronisation bits", 1, kSyncEnable, false, {50}, 50, 0},
        {"counter 2, CPU clock / 8", 2, kDiv8, false, {15, 1, 8}, 3, 0},
        {"counter 2, CPU clock / 8, remainder kept", 2, kDiv8, false, {15}, 1, 7},
        {"counter 2 stopped: synchronisation mode 0", 2, kSyncEnable | kDiv8, false, {1000}, 0, 0},
        {"counter 2 stopped: synchronisation mode 3", 2, kSyncEnable | 6, false, {1000}, 0, 0},
        {"counter 2 runs in synchronisation mode 1", 2, kSyncEnable | 2, false, {1000}, 1000, 0},
        {"counter 2 runs in synchronisation mode 2", 2, kSyncEnable | 4 | kDiv8, false, {1000}, 125, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        psx_video_timing_set_pal(c.pal ? 1 : 0);
        timers_write(reg(c.counter, 4), c.mode);
        for (uint32_t a : c.advances) timers_advance(a);
        EXPECT_EQ(timers_read(reg(c.counter, 0)), c.count);
        EXPECT_EQ(remainder(c.counter), c.rest);
    }
}

TEST_F(Timers, StoppedCounterNeverAnnouncesAnInterrupt) {
    timers_write(reg(2, 8), 5);
    timers_write(reg(2, 4), kSyncEnable | 6 | kIrqTarget | kIrqOverflow | kRepeat);
    EXPECT_EQ(timers_cycles_to_irq(kAllLines), kNone);
    // Long enough for three full wraps, so neither the target nor the overflow could be missed if
    // the counter ran.
    timers_advance(0x30000);
    EXPECT_EQ(i_stat, 0u);
    // Synchronisation mode 1 lets it run: the target is 5 units away.
    timers_write(reg(2, 4), kSyncEnable | 2 | kIrqTarget | kRepeat);
    EXPECT_EQ(timers_cycles_to_irq(kAllLines), 5u);
    // The argument picks the lines that matter to the caller; an interrupt coming on any other
    // line is left out of the answer.
    EXPECT_EQ(timers_cycles_to_irq(line_bit(0) | line_bit(1)), kNone) << "its line is masked";
}

TEST_F(Timers, InterruptLineOverSuccessiveTargetMatches) {
    struct Case {
        const char* what;
        uint32_t mode;
        std::vector<bool> raised;   // per match
        std::vector<bool> idle;     // bit 10 after each match
    };
    // Counter 0 on the CPU clock goes back to 0 on its target without a hold, so with target 10
    // each advance of 10 ends exactly on one match.
    const uint32_t base = kReset | kIrqTarget;
    // In toggle mode each match flips bit 10, and only the flip to 0 raises the interrupt: matches
    // 1, 3 and 5. A toggling one-shot flips once and then leaves the bit at 0. In pulse mode the
    // bit reads set after every match.
    const Case cases[] = {
        {"pulse, repeat", base | kRepeat, {true, true, true, true, true}, {true, true, true, true, true}},
        {"pulse, one-shot", base, {true, false, false, false, false}, {true, true, true, true, true}},
        {"toggle, repeat", base | kRepeat | kToggle, {true, false, true, false, true},
         {false, true, false, true, false}},
        {"toggle, one-shot", base | kToggle, {true, false, false, false, false},
         {false, false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        timers_write(reg(0, 8), 10);
        timers_write(reg(0, 4), c.mode);
        for (size_t m = 0; m < c.raised.size(); ++m) {
            // Cleared before each match, so the bit tested below can come only from this one.
            i_stat = 0;
            timers_advance(10);
            // Read once and kept, because the read itself clears bits 11 and 12; a second read
            // would find no target hit.
            const uint32_t mode = timers_read(reg(0, 4));
            EXPECT_EQ((i_stat & line_bit(0)) != 0, c.raised[m]) << "match " << m + 1;
            EXPECT_EQ((mode & kLineIdle) != 0, c.idle[m]) << "match " << m + 1;
            EXPECT_TRUE(mode & kTargetHit) << "match " << m + 1 << " sets bit 11 even when it raises nothing";
        }
    }
    // Writing the mode again arms a one-shot counter once more.
    SetUp();
    timers_write(reg(0, 8), 10);
    timers_write(reg(0, 4), base);
    // Two matches: the first uses up the one-shot and the second raises nothing, so an interrupt
    // after the next mode store must come from the new arming.
    timers_advance(20);
    i_stat = 0;
    timers_write(reg(0, 4), base);
    timers_advance(10);
    EXPECT_TRUE(i_stat & line_bit(0));
}

TEST_F(Timers, ReachedBitsClearWhenTheModeIsRead) {
    struct Case {
        const char* what;
        uint32_t start, target, cycles, bit;
    };
    // In the second case the count starts one above its target and reaches the wrap after 0x6FFF
    // cycles without meeting it, so only the overflow bit may be set. With target 0 the wrap is
    // also the match.
    const Case cases[] = {
        {"target", 0, 100, 100, kTargetHit},
        {"overflow short of the target", 0x9001, 0x9000, 0x10000 - 0x9001, kOverflowHit},
        {"target of 0 reached by the wrap sets both", 0, 0, 0x10000, kTargetHit | kOverflowHit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        timers_write(reg(1, 8), c.target);
        timers_write(reg(1, 4), 0);
        // Has to follow the mode store, which would set the count back to 0.
        timers_write(reg(1, 0), c.start);
        timers_advance(c.cycles);
        // The two reads look alike, but the first clears what it reports, so the second must find
        // both bits gone.
        EXPECT_EQ(timers_read(reg(1, 4)) & (kTargetHit | kOverflowHit), c.bit);
        EXPECT_EQ(timers_read(reg(1, 4)) & (kTargetHit | kOverflowHit), 0u);
    }
}

TEST_F(Timers, RegistersAndOutsideAddresses) {
    timers_write(reg(2, 8), 0x12345);  // 16 bits kept
    EXPECT_EQ(timers_read(reg(2, 8)), 0x2345u);
    timers_write(reg(2, 4), 0xFFFF);  // bits 10-15 are not writable; 10 reads set
    // Bits 0 to 9 are kept, 0x3FF, and bit 10 adds 0x400 because the interrupt line is idle:
    // 0x7FF.
    EXPECT_EQ(timers_read(reg(2, 4)), 0x07FFu);
    timers_write(reg(2, 0), 0x1FFFE);
    EXPECT_EQ(timers_read(reg(2, 0)), 0xFFFEu);
    timers_write(reg(2, 4), 0);  // a mode store restarts the count
    EXPECT_EQ(timers_read(reg(2, 0)), 0u);
    // Just past counter 2, just before counter 0, the unused word after a target, and the upper
    // half of a count register. Stores there are dropped and reads give 0; the loop that follows
    // checks that no count took the value instead.
    for (uint32_t a : {0x1F801130u, 0x1F8010FCu, reg(0, 0xC), reg(1, 2)}) {
        timers_write(a, 0xFFFF);
        EXPECT_EQ(timers_read(a), 0u) << std::hex << a;
    }
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(timers_read(reg(n, 0)), 0u) << "counter " << n;
    }
}

TEST_F(Timers, CounterTwoHoldsZeroAfterItsTarget) {
    // CPU clock, reset at target 3: shows the target, then 0 for two units, then counts on.
    timers_write(reg(2, 8), 3);
    timers_write(reg(2, 4), kReset);
    // Counter 2 stays on its target for one unit before the two units of 0, so target 3 repeats
    // every 5 cycles. Counter 0 reads 0 on the target itself.
    std::vector<uint32_t> seen;
    for (int i = 0; i < 9; ++i) {
        timers_advance(1);
        seen.push_back(timers_read(reg(2, 0)));
    }
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3, 0, 0, 1, 2, 3, 0}));
    // A count store ends the hold.
    timers_write(reg(2, 0), 2);
    timers_advance(1);
    EXPECT_EQ(timers_read(reg(2, 0)), 3u);
}

// The five arrays a machine state keeps for the counters. Taking them changes nothing, not even
// the reached bits that a mode read clears, so tests can use get() between steps.
struct TimerArrays {
    uint16_t counts[3];
    // Register bits below bit 16; above them, bit 16 tells that the counter has fired, and bits 17
    // and 18 hold the units left of counter 2's hold at 0.
    uint32_t modes[3];
    uint16_t targets[3];
    uint32_t toggles[3];
    uint32_t rems[3];

    static TimerArrays get() {
        TimerArrays a{};
        // The call takes the modes before the targets, in the order of the members here.
        timers_get_snapshot(a.counts, a.modes, a.targets, a.toggles, a.rems);
        return a;
    }
    void set() const { timers_set_snapshot(counts, modes, targets, toggles, rems); }
    bool operator==(const TimerArrays&) const = default;
};

TEST_F(Timers, MachineStateArraysRoundTrip) {
    // Counter 0: dot clock part-way with a remainder; counter 1: a one-shot that has fired;
    // counter 2: inside its hold, toggled once. Every advance moves all three counters.
    timers_write(reg(0, 8), 1000);
    timers_write(reg(0, 4), kSlowClock | kIrqTarget | kRepeat);
    timers_advance(17);
    timers_write(reg(1, 8), 5);
    timers_write(reg(1, 4), kReset | kIrqTarget);
    timers_advance(6);
    timers_write(reg(2, 8), 4);
    timers_write(reg(2, 4), kReset | kIrqTarget | kRepeat | kToggle);
    timers_advance(5);

    const TimerArrays saved = TimerArrays::get();
    // Counter 0 advanced 17 + 6 + 5 = 28 cycles: 5 dots and 3 left over. Counter 1 advanced 11
    // with a reset at 5: two matches and a count of 1. Counter 2 advanced 5 past target 4, which
    // is the first of its two held units, so one is left. Its first toggle took the line low,
    // hence no kLineIdle there.
    const TimerArrays want = {
        {5, 1, 0},
        {kSlowClock | kIrqTarget | kRepeat | kLineIdle,
         kReset | kIrqTarget | kLineIdle | kTargetHit | 1u << 16,
         kReset | kIrqTarget | kRepeat | kToggle | kTargetHit | 1u << 16 | 1u << 17},
        {1000, 5, 4},
        {0, 0, 1},
        {3, 0, 0},
    };
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE("counter " + std::to_string(n));
        EXPECT_EQ(saved.counts[n], want.counts[n]);
        EXPECT_EQ(saved.modes[n], want.modes[n]);
        EXPECT_EQ(saved.targets[n], want.targets[n]);
        EXPECT_EQ(saved.toggles[n], want.toggles[n]);
        EXPECT_EQ(saved.rems[n], want.rems[n]);
    }

    // Restored into fresh counters, the state reads back the same and runs on the same way.
    i_stat = 0;
    // Counter 2 uses its last held unit and then matches at cycles 5 and 11. The first flips its
    // line back to idle and the second raises it, so the run includes an interrupt that depends on
    // the restored hold and toggle.
    timers_advance(100);
    const TimerArrays later = TimerArrays::get();
    const uint32_t raised = i_stat;
    // Wipes the counters first, so whatever matches afterwards was brought back by the arrays
    // alone.
    timers_init();
    i_stat = 0;
    saved.set();
    EXPECT_TRUE(TimerArrays::get() == saved);
    timers_advance(100);
    EXPECT_TRUE(TimerArrays::get() == later);
    EXPECT_EQ(i_stat, raised);
}

// Loads hand-made mode words, including values that the counters would not produce themselves, and
// checks both what they do next and what is kept of them.
TEST_F(Timers, RestoredModeWordsCarryTheOneShotFlagAndTheHold) {
    struct Case {
        const char* what;
        int counter;
        uint32_t packed_mode;
        uint16_t count, target;
        uint32_t rem;
        uint32_t advance;
        uint32_t want_count;
        bool want_raise;
    };
    // The first two cases differ only in bit 16: both step from 9 to target 10 and go back to 0,
    // and the flag alone decides whether that raises. A hold of 2 gives 0 for two cycles and 1 on
    // the third. If the oversized remainder were kept, a single cycle would divide 0xFFFFFFF1 by 5
    // and make the count jump.
    const Case cases[] = {
        {"a fired one-shot stays quiet", 0, kReset | kIrqTarget | 1u << 16, 9, 10, 0, 1, 0, false},
        {"an armed one-shot fires", 0, kReset | kIrqTarget, 9, 10, 0, 1, 0, true},
        {"a hold of 2 keeps the count at 0", 2, kReset | 2u << 17, 3, 3, 0, 2, 0, false},
        {"the hold ends, counting resumes", 2, kReset | 2u << 17, 3, 3, 0, 3, 1, false},
        {"bits above the packed fields are dropped", 1, 0xFFF80000u | kRepeat, 0, 100, 0, 10, 10, false},
        {"a dot-clock remainder beyond its prescaler is cut", 0, kSlowClock, 0, 100, 0xFFFFFFF0u, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        // Starts from the arrays of fresh counters and changes one counter, so the other two are
        // restored to valid idle values.
        TimerArrays a = TimerArrays::get();
        a.modes[c.counter] = c.packed_mode;
        a.counts[c.counter] = c.count;
        a.targets[c.counter] = c.target;
        a.rems[c.counter] = c.rem;
        a.set();
        timers_advance(c.advance);
        EXPECT_EQ(timers_read(reg(c.counter, 0)), c.want_count);
        EXPECT_EQ((i_stat & line_bit(c.counter)) != 0, c.want_raise);
        // Of the upper half, only the fired flag and the two hold bits may survive a restore; bits
        // 19 to 31 must read back as 0.
        EXPECT_EQ(TimerArrays::get().modes[c.counter] & 0xFFFF0000u & ~(1u << 16 | 3u << 17), 0u);
    }
}

// A count read ahead of the counters (as a status poll between device events reads it) answers what
// the counters would read after advancing that far, and leaves them, their interrupts and their
// fired counts untouched. Each case sets a counter up, moves it to a phase, then reads every lag up
// to the counter's next interrupt (where a catch-up would take over).
TEST_F(Timers, CountsReadAheadMatchTheAdvancedCounter) {
    struct Case {
        const char* what;
        int counter;
        uint32_t mode;
        uint16_t target, start;
        bool pal;
        uint32_t phase;  // cycles advanced before the reads
        uint32_t lags;   // lags 1..lags read (stopped earlier by an interrupt)
    };
    const Case cases[] = {
        {"CPU clock, free running through the wrap", 0, 0, 0x1234, 0xFFF0, false, 3, 40},
        {"CPU clock, reset at target 700", 0, kReset, 700, 690, false, 0, 1500},
        {"dot clock with its remainder, reset at 3", 0, kSlowClock | kReset, 3, 0, false, 7, 80},
        {"dot clock through 0xFFFF to 0", 0, kSlowClock, 0xFFFF, 0xFFF0, false, 2, 200},
        {"dot clock, target 0xFFFF with reset", 0, kSlowClock | kReset, 0xFFFF, 0xFFF0, false, 4, 200},
        {"target 0 with reset: only the wrap resets", 0, kReset, 0, 0xFFF8, false, 0, 40},
        {"counter standing on its target", 0, 0, 20, 20, false, 0, 40},
        {"overflow interrupt only, reset nearer", 0, kReset | kIrqOverflow | kRepeat, 50, 10, false, 0, 400},
        {"one-shot that has fired, passing its target", 0, kReset | kIrqTarget, 30, 0, false, 31, 200},
        {"toggle, repeat, up to its interrupt at 50", 0, kReset | kIrqTarget | kRepeat | kToggle, 50, 0, false, 120, 200},
        {"counter 0 ignores synchronisation mode 3", 0, kSyncEnable | 6 | kReset, 5, 0, false, 1, 20},
        {"counter 1 ignores synchronisation mode 1", 1, kSyncEnable | 2 | kReset, 5, 0, false, 1, 20},
        {"lines under NTSC, reset at 2", 1, kSlowClock | kReset, 2, 0, false, 2145, 9000},
        {"lines under PAL, interrupt at 3", 1, kSlowClock | kIrqTarget | kRepeat, 3, 0, true, 2000, 9000},
        {"counter 2 CPU clock: target, hold, count on", 2, kReset, 5, 0, false, 2, 40},
        {"counter 2 CPU clock: read from inside the hold", 2, kReset, 5, 0, false, 6, 40},
        {"counter 2 CPU clock, target 0 with reset", 2, kReset, 0, 0xFFFE, false, 0, 20},
        {"counter 2 / 8 with its remainder, reset at 4", 2, kDiv8 | kReset, 4, 0, false, 13, 200},
        {"counter 2 / 8, interrupt at 300", 2, kDiv8 | kReset | kIrqTarget | kRepeat, 300, 0, false, 5, 3000},
        {"counter 2 stopped: synchronisation mode 3", 2, kSyncEnable | 6 | kReset, 5, 3, false, 0, 20},
        {"counter 2 runs in synchronisation mode 1", 2, kSyncEnable | 2 | kReset, 5, 3, false, 0, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        psx_video_timing_set_pal(c.pal ? 1 : 0);
        timers_write(reg(c.counter, 8), c.target);
        timers_write(reg(c.counter, 4), c.mode);
        // Comes after the mode store, which zeroes the count. The phase then moves the counter on
        // from here, for example into a hold or partway through a prescaler unit.
        timers_write(reg(c.counter, 0), c.start);
        timers_advance(c.phase);
        // The phase may itself have raised an interrupt: the one-shot with target 30 fires during
        // its 31 cycles.
        i_stat = 0;
        const TimerArrays at = TimerArrays::get();
        const uint64_t fired = fired_count(c.counter);
        const uint32_t due = timers_cycles_to_irq(kAllLines);
        uint32_t read = 0, moved = 0;
        // Stops before the next interrupt. PAL lines with target 3, after 2000 cycles, have 6471 -
        // 2000 = 4471 to go, so the last lag is 4470. No advance in the loop fires an event, which
        // keeps the fired total steady; at.set() could not put it back, as the arrays do not carry
        // it.
        for (uint32_t lag = 1; lag <= c.lags && lag < due; ++lag) {
            // Must run before the real advance: it is asked from the saved state and may not
            // change it, which the three checks after it confirm.
            const uint32_t ahead = timers_read_ahead(reg(c.counter, 0), lag);
            ASSERT_TRUE(TimerArrays::get() == at) << "lag " << lag;
            ASSERT_EQ(fired_count(c.counter), fired);
            ASSERT_EQ(i_stat, 0u);
            timers_advance(lag);
            EXPECT_EQ(ahead, timers_read(reg(c.counter, 0))) << "lag " << lag;
            // Puts the counter back at its phase, so each lag is measured from the same state and
            // not added to the one before.
            at.set();
            ++read;
            // Counts answers that differ from the starting count, since a read that ignored its
            // lag could otherwise agree with a slow counter for many lags.
            moved += ahead != at.counts[c.counter];
        }
        EXPECT_GT(read, 0u);
        // The lag matters to the count alone: a target is answered as it stands, and a lag of 0
        // gives the present count.
        EXPECT_EQ(timers_read_ahead(reg(c.counter, 8), 5), c.target);
        EXPECT_EQ(timers_read_ahead(reg(c.counter, 0), 0), at.counts[c.counter]);
        if (c.mode != (kSyncEnable | 6 | kReset)) {
            EXPECT_GT(moved, 0u) << "the reads never moved";
        }
    }
}

// ---- Video timing ---------------------------------------------------------------------------------

TEST(VideoTiming, StandardSwitchPublishesFiguresAndCountsChanges) {
    struct Step {
        int pal;
        int changed;
        uint32_t lines, line_cycles, frame_cycles;
    };
    // The frame length is a figure of its own, not lines times line length: 314 * 2157 is 677,298,
    // 78 cycles short of the PAL frame, and 263 * 2146 is 564,398, 82 short of the NTSC one.
    const Step steps[] = {
        {1, 1, 314, 2157, 677376},
        {1, 0, 314, 2157, 677376},
        {7, 0, 314, 2157, 677376},  // any non-zero value is PAL
        {0, 1, 263, 2146, 564480},
        {0, 0, 263, 2146, 564480},
    };
    // Sets a known standard before the generation is read. The generation is a running count that
    // earlier switches have moved, so the test compares differences and not fixed values.
    psx_video_timing_set_pal(0);
    uint32_t generation = psx_video_timing_generation();
    for (const Step& s : steps) {
        SCOPED_TRACE("set_pal(" + std::to_string(s.pal) + ")");
        EXPECT_EQ(psx_video_timing_set_pal(s.pal), s.changed);
        generation += uint32_t(s.changed);
        EXPECT_EQ(psx_video_timing_generation(), generation);
        EXPECT_EQ(psx_video_timing_is_pal(), s.pal != 0);
        EXPECT_EQ(g_psx_lines_per_frame, s.lines);
        EXPECT_EQ(g_psx_hblank_cycles, s.line_cycles);
        EXPECT_EQ(g_psx_vblank_cycles, s.frame_cycles);
    }
}

}  // namespace
