// timers.cpp — the root counters (see timers.h).
//
// Sections:
//   1. State and mode bits
//   2. Counting: prescalers, units, target and overflow events, interrupts
//   3. Registers, catch-up and the next-interrupt answer
//   4. Machine-state arrays and debug view
//
// Counting never steps unit by unit: each step runs to the nearer of the target and the overflow,
// so a catch-up costs a few steps however long it is, and the device service can run the CPU up
// to the next counter interrupt that `timers_cycles_to_irq` announces.
#include "runtime/devices/timers.h"

#include "runtime/core/interrupts.h"
#include "runtime/debug/diagnostics.h"
#include "runtime/state/section_cursor.h"

// ================================================================================================
// 1. State and mode bits
// ================================================================================================

namespace {

constexpr uint32_t kBase = 0x1F801100;
constexpr uint32_t kCounters = 3;
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kWrap = 0x10000;  // units from 0 back to 0

constexpr uint32_t kSyncEnable = 1u << 0;
constexpr uint32_t kResetAtTarget = 1u << 3;
constexpr uint32_t kIrqAtTarget = 1u << 4;
constexpr uint32_t kIrqAtOverflow = 1u << 5;
constexpr uint32_t kRepeat = 1u << 6;
constexpr uint32_t kToggle = 1u << 7;
constexpr uint32_t kSourceSlow = 1u << 8;  // counter 0: dot clock; counter 1: horizontal blank
constexpr uint32_t kSourceDiv8 = 1u << 9;  // counter 2: CPU clock / 8
constexpr uint32_t kLineIdle = 1u << 10;
constexpr uint32_t kTargetReached = 1u << 11;
constexpr uint32_t kOverflowReached = 1u << 12;
constexpr uint32_t kModeBits = 0x1FFF;
constexpr uint32_t kWritableModeBits = 0x3FF;

constexpr uint32_t kDotClockDivisor = 5;
constexpr uint32_t kCounter2Divisor = 8;
// Counter 2 at the CPU clock, reset at a non-zero target, shows the target for one more unit and
// then reads 0 for this many units before counting on.
constexpr uint8_t kCounter2HoldUnits = 2;

constexpr uint32_t kFirstIrqLine = 4;
constexpr uint32_t kEventDeviceRan = 10;  // event-ring kind: a device's event ran
constexpr uint32_t kEventSourceCounter0 = 0x18;

struct Counter {
    uint16_t count;
    uint32_t mode;
    uint16_t target;
    uint32_t toggle;      // toggle-mode output state
    uint32_t fired_once;  // one-shot counters fire once until the mode is written again
    uint8_t hold;         // units during which the count stays 0
};

Counter s_timers[kCounters];
uint32_t s_timer_frac[kCounters];  // CPU cycles not yet making a unit
uint64_t s_fired_count[kCounters];

// ================================================================================================
// 2. Counting
// ================================================================================================

// Counter 2 stands still while synchronisation is enabled in mode 0 or 3.
bool stopped(uint32_t n) {
    if (n != 2) return false;
    const uint32_t mode = s_timers[2].mode;
    const uint32_t sync = (mode >> 1) & 3;
    return (mode & kSyncEnable) && (sync == 0 || sync == 3);
}

// Whether the counter counts a divided clock, and the CPU cycles one unit takes then.
bool prescaled(uint32_t n) { return s_timers[n].mode & (n == 2 ? kSourceDiv8 : kSourceSlow); }

uint32_t divisor(uint32_t n) {
    if (!prescaled(n)) return 1;
    if (n == 0) return kDotClockDivisor;
    if (n == 1) return g_psx_hblank_cycles ? g_psx_hblank_cycles : 1;
    return kCounter2Divisor;
}

bool can_fire(const Counter& c) {
    return (c.mode & (kIrqAtTarget | kIrqAtOverflow)) && ((c.mode & kRepeat) || !c.fired_once);
}

// Units from `count` to the target; a counter standing on its target needs a full wrap.
uint32_t units_to_target(uint16_t count, uint16_t target) {
    return count == target ? kWrap : uint32_t(uint16_t(target - count));
}

void fire_irq(uint32_t n) {
    Counter& c = s_timers[n];
    if (!(c.mode & kRepeat) && c.fired_once) return;
    ++s_fired_count[n];
    c.fired_once = 1;
    if (c.mode & kToggle) {
        c.toggle = c.toggle ? 0 : 1;
        if (c.toggle) {
            c.mode &= ~kLineIdle;
            psx_irq_raise(kFirstIrqLine + n, c.target);
        } else {
            c.mode |= kLineIdle;
        }
    } else {
        c.mode &= ~kLineIdle;
        psx_irq_raise(kFirstIrqLine + n, c.target);
        c.mode |= kLineIdle;
    }
    event_ring_record_aux(kEventDeviceRan, kEventSourceCounter0 + n, s_fired_count[n]);
}

// Units of one whole period of a counter that resets at its target, or 0 when it has none short
// enough to matter (a target of 0 wraps through the overflow).
uint32_t reset_period(uint32_t n, const Counter& c) {
    if (!(c.mode & kResetAtTarget) || c.target == 0) return 0;
    const bool holds = n == 2 && !(c.mode & kSourceDiv8);
    return c.target + (holds ? kCounter2HoldUnits : 0);
}

// Counts `units` on `c`, counter n's state or a copy of it; a copy (`live` false) never fires.
void count_units_on(Counter& c, uint32_t n, uint64_t units, bool live) {
    while (units) {
        // 1. A pending hold keeps the count at 0.
        if (c.hold) {
            c.count = 0;
            const uint64_t take = units < c.hold ? units : c.hold;
            c.hold = uint8_t(c.hold - take);
            units -= take;
            continue;
        }
        // 2. Step to the nearer of the target and the overflow.
        const uint32_t to_target = units_to_target(c.count, c.target);
        const uint32_t to_overflow = kWrap - c.count;
        uint64_t step = units;
        if (to_target < step) step = to_target;
        if (to_overflow < step) step = to_overflow;
        units -= step;
        c.count = uint16_t(c.count + step);
        // 3. The target: a target of 0 reached by wrapping comes before the overflow event.
        if (step == to_target) {
            c.mode |= kTargetReached;
            if (live && (c.mode & kIrqAtTarget)) fire_irq(n);
            if (c.mode & kResetAtTarget) {
                if (n < 2 || (c.mode & kSourceDiv8) || c.target == 0) {
                    c.count = 0;
                } else {
                    c.hold = kCounter2HoldUnits;
                }
                // A counter that cannot interrupt any more only cycles through whole periods.
                const uint32_t period = reset_period(n, c);
                if (period && !can_fire(c)) units %= period;
            }
        }
        // 4. The overflow.
        if (step == to_overflow) {
            c.mode |= kOverflowReached;
            if (live && (c.mode & kIrqAtOverflow)) fire_irq(n);
        }
    }
}

void count_units(uint32_t n, uint64_t units) { count_units_on(s_timers[n], n, units, true); }

// Units counter n gains over `cycles` CPU cycles from its current remainder; with `keep` the
// remainder moves on.
uint64_t units_in(uint32_t n, uint32_t cycles, bool keep) {
    if (!prescaled(n)) return cycles;
    const uint32_t div = divisor(n);
    const uint64_t acc = uint64_t(s_timer_frac[n]) + cycles;
    if (keep) s_timer_frac[n] = uint32_t(acc % div);
    return acc / div;
}

// Units until the counter's next event that can interrupt, or kNone.
uint32_t units_to_irq(uint32_t n) {
    const Counter& c = s_timers[n];
    if (!can_fire(c) || stopped(n)) return kNone;
    // After a hold the count starts from 0.
    const uint16_t from = c.hold ? 0 : c.count;
    const uint32_t to_target = c.hold + units_to_target(from, c.target);
    const uint32_t to_overflow = c.hold + (kWrap - from);
    if (c.mode & kIrqAtTarget) {
        return (c.mode & kIrqAtOverflow) && to_overflow < to_target ? to_overflow : to_target;
    }
    // Only the overflow interrupts: a counter that resets at a nearer target never gets there.
    if ((c.mode & kResetAtTarget) && (c.hold || to_target < to_overflow)) return kNone;
    return to_overflow;
}

}  // namespace

// ================================================================================================
// 3. Registers, catch-up and the next-interrupt answer
// ================================================================================================

extern "C" {

void timers_init(void) {
    for (uint32_t n = 0; n < kCounters; ++n) {
        s_timers[n] = Counter{};
        s_timer_frac[n] = 0;
        s_fired_count[n] = 0;
    }
}

uint32_t timers_read(uint32_t address) { return timers_read_ahead(address, 0); }

uint32_t timers_read_ahead(uint32_t address, uint32_t cycles) {
    const uint32_t offset = address - kBase;
    if (offset >= 0x10 * kCounters) return 0;
    const uint32_t n = offset >> 4;
    Counter& c = s_timers[n];
    switch (offset & 0xF) {
    case 0x0: {
        if (cycles == 0 || stopped(n)) return c.count;
        const uint64_t units = units_in(n, cycles, false);
        // Short of the target, the overflow and any hold, the count just moves on.
        if (!c.hold && units < units_to_target(c.count, c.target) && units < kWrap - c.count)
            return uint16_t(c.count + units);
        Counter later = c;
        count_units_on(later, n, units, false);
        return later.count;
    }
    case 0x4: {
        const uint32_t mode = c.mode;
        c.mode &= ~(kTargetReached | kOverflowReached);
        return mode;
    }
    case 0x8: return c.target;
    default: return 0;
    }
}

void timers_write(uint32_t address, uint32_t value) {
    const uint32_t offset = address - kBase;
    if (offset >= 0x10 * kCounters) return;
    const uint32_t n = offset >> 4;
    Counter& c = s_timers[n];
    switch (offset & 0xF) {
    case 0x0:
        c.count = uint16_t(value);
        c.hold = 0;
        break;
    case 0x4:
        c.mode = (value & kWritableModeBits) | kLineIdle;
        c.toggle = 0;
        c.fired_once = 0;
        c.count = 0;
        c.hold = 0;
        s_timer_frac[n] = 0;
        break;
    case 0x8: c.target = uint16_t(value); break;
    default: break;
    }
}

void timers_advance(uint32_t cycles) {
    for (uint32_t n = 0; n < kCounters; ++n) {
        if (stopped(n)) continue;
        const uint64_t units = units_in(n, cycles, true);
        if (units) count_units(n, units);
    }
}

uint32_t timers_cycles_to_irq(uint32_t interrupt_mask) {
    uint32_t best = kNone;
    for (uint32_t n = 0; n < kCounters; ++n) {
        if (!(interrupt_mask & (1u << (kFirstIrqLine + n)))) continue;
        const uint32_t units = units_to_irq(n);
        if (units == kNone) continue;
        const int64_t owed = prescaled(n) ? s_timer_frac[n] : 0;
        const int64_t cycles = int64_t(units) * divisor(n) - owed;
        const uint32_t distance = cycles <= 0 ? 0 : cycles >= kNone ? kNone - 1 : uint32_t(cycles);
        if (distance < best) best = distance;
    }
    return best;
}

// ================================================================================================
// 4. Machine-state arrays and debug view
// ================================================================================================

void timers_get_snapshot(uint16_t counts[3], uint32_t modes[3], uint16_t targets[3], uint32_t toggles[3],
                         uint32_t remainders[3]) {
    for (uint32_t n = 0; n < kCounters; ++n) {
        const Counter& c = s_timers[n];
        counts[n] = c.count;
        modes[n] = (c.mode & kModeBits) | (c.fired_once ? 1u << 16 : 0) | (uint32_t(c.hold & 3) << 17);
        targets[n] = c.target;
        toggles[n] = c.toggle;
        remainders[n] = s_timer_frac[n];
    }
}

void timers_set_snapshot(const uint16_t counts[3], const uint32_t modes[3], const uint16_t targets[3],
                         const uint32_t toggles[3], const uint32_t remainders[3]) {
    for (uint32_t n = 0; n < kCounters; ++n) {
        Counter& c = s_timers[n];
        c.count = counts[n];
        c.mode = modes[n] & kModeBits;
        c.fired_once = (modes[n] >> 16) & 1;
        c.hold = uint8_t((modes[n] >> 17) & 3);
        c.target = targets[n];
        c.toggle = toggles[n];
        s_timer_frac[n] = remainders[n];
    }
    // A saved remainder is always below its fixed prescaler; one that is not (a damaged image) would
    // turn into a burst of units at the next catch-up.
    s_timer_frac[0] %= kDotClockDivisor;
    s_timer_frac[2] %= kCounter2Divisor;
}

uint32_t timers_snapshot_bytes(void) { return kTimersSnapshotBytes; }

uint32_t timers_snapshot_write(uint8_t* out, uint32_t capacity) {
    if (!out || capacity < kTimersSnapshotBytes) return 0;
    uint16_t counts[kCounters], targets[kCounters];
    uint32_t modes[kCounters], toggles[kCounters], remainders[kCounters];
    timers_get_snapshot(counts, modes, targets, toggles, remainders);
    SectionCursor c = SectionCursor::writer(out, kTimersSnapshotBytes);
    for (uint16_t v : counts) c.put_u16(v);
    c.put_u32s(modes, kCounters);
    for (uint16_t v : targets) c.put_u16(v);
    c.put_u32s(toggles, kCounters);
    c.put_u32s(remainders, kCounters);
    return c.written(kTimersSnapshotBytes);
}

int timers_snapshot_read(const uint8_t* in, uint32_t length) {
    if (!in || length != kTimersSnapshotBytes) return 0;
    uint16_t counts[kCounters], targets[kCounters];
    uint32_t modes[kCounters], toggles[kCounters], remainders[kCounters];
    SectionCursor c = SectionCursor::reader(in, length);
    for (uint16_t& v : counts) v = c.get_u16();
    c.get_u32s(modes, kCounters);
    for (uint16_t& v : targets) v = c.get_u16();
    c.get_u32s(toggles, kCounters);
    c.get_u32s(remainders, kCounters);
    timers_set_snapshot(counts, modes, targets, toggles, remainders);
    return 1;
}

void timers_get_debug(int counter, uint32_t* count, uint32_t* target, uint32_t* mode, uint64_t* fired) {
    if (counter < 0 || counter >= int(kCounters)) return;
    const Counter& c = s_timers[counter];
    if (count) *count = c.count;
    if (target) *target = c.target;
    if (mode) *mode = c.mode;
    if (fired) *fired = s_fired_count[counter];
}

}  // extern "C"
