// fake_devices.h — a recording stand-in for the devices the clock services, with programmable
// "cycles to next event" answers, installed through the clock's device seam.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/psx_cycles.h"

namespace clock_test {

constexpr uint32_t kNone = 0xFFFFFFFFu;

struct FakeDevices {
    std::vector<std::string> log;  // "sio 5", "irq 5", "spu", "sched", ...
    bool record = true;

    uint32_t vblank_period = 0;  // 0: no VBlank
    uint64_t since_vblank = 0;
    int vblanks = 0;

    uint64_t timer_at = 0;  // absolute cycle of the next root-counter event; 0: none
    std::vector<uint64_t> timer_fired;

    uint32_t cdrom = kNone, dma = kNone, sio = kNone, spu = kNone;  // constant distances
    uint32_t next_event = kNone;                                  // interrupt controller answer
    uint32_t irq_mask = 0;
    int cdrom_loading = 0;

    int netplay = 0;
    int pumps = 0;

    int advances_of(const std::string& device) const;
};

FakeDevices& fake();
// Resets the fake and the clock for boot, installs the fake; the destructor of the fixture below
// puts the standard devices back.
void install_fake();

}  // namespace clock_test
