// cdrom.h — the CD-ROM controller as the rest of the runtime reaches it.
//
// Register access for the I/O dispatch (0x1F801800..0x1F801803, index-dependent), catch-up and
// next-interrupt answers (line 2) for the device service.
#pragma once

#include <cstdint>

extern "C" {

uint8_t cdrom_read(uint32_t address);
void cdrom_write(uint32_t address, uint8_t value);
void cdrom_advance(uint32_t cycles);
uint32_t cdrom_cycles_to_irq(uint32_t interrupt_mask);
int cdrom_load_in_progress(void);

}  // extern "C"
