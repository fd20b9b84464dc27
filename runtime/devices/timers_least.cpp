// timers_least.cpp — least form of the root counters until the counters are written.
//
// The three counters count system-clock cycles from the catch-up (every source and sync mode taken
// as plain system clock) and wrap at 0x10000; mode and target registers read back what was stored
// (16 bits), and a mode store zeroes its counter as on the hardware. No target or overflow
// interrupt is raised.
#include "runtime/devices/timers.h"

namespace {
struct Counter {
    uint32_t value, mode, target;
};
Counter s_counters[3];
}  // namespace

extern "C" {

uint32_t g_psx_vblank_cycles = 564480;

uint32_t timers_read(uint32_t address) {
    const uint32_t n = (address >> 4) & 3;
    if (n > 2) return 0;
    const Counter& c = s_counters[n];
    switch (address & 0xC) {
    case 0x0: return c.value & 0xFFFF;
    case 0x4: return c.mode & 0xFFFF;
    case 0x8: return c.target & 0xFFFF;
    default: return 0;
    }
}

void timers_write(uint32_t address, uint32_t value) {
    const uint32_t n = (address >> 4) & 3;
    if (n > 2) return;
    Counter& c = s_counters[n];
    switch (address & 0xC) {
    case 0x0: c.value = value & 0xFFFF; break;
    case 0x4: c.mode = value & 0xFFFF; c.value = 0; break;
    case 0x8: c.target = value & 0xFFFF; break;
    default: break;
    }
}

void timers_advance(uint32_t cycles) {
    for (Counter& c : s_counters) c.value = (c.value + cycles) & 0xFFFF;
}

uint32_t timers_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }

}  // extern "C"
