// timers.h — the root counters and the video timing as the rest of the runtime reaches them.
//
// Register access for the I/O dispatch (0x1F801100..0x1F80112F, 16-bit values), catch-up and
// next-interrupt answers (lines 4, 5, 6) for the device service, and the VBlank period that the
// interrupt controller schedules by.
#pragma once

#include <cstdint>

extern "C" {

// VBlank period in CPU cycles: 564480 NTSC (initial), 677376 PAL.
extern uint32_t g_psx_vblank_cycles;

uint32_t timers_read(uint32_t address);
void timers_write(uint32_t address, uint32_t value);
void timers_advance(uint32_t cycles);
uint32_t timers_cycles_to_irq(uint32_t interrupt_mask);

}  // extern "C"
