// cdrom_least.cpp — least form of the CD-ROM controller until the controller is written.
//
// No drive answers: commands are dropped, no response or interrupt ever comes. The status register
// (0x1F801800) keeps the index written to it and reports an empty parameter FIFO with room
// (bits 3 and 4) and nothing busy; every other register reads 0.
#include "runtime/devices/cdrom.h"

namespace {
uint8_t s_index = 0;
constexpr uint8_t kParamFifoEmpty = 0x08, kParamFifoNotFull = 0x10;
}  // namespace

extern "C" {

uint8_t cdrom_read(uint32_t address) {
    if ((address & 3) == 0) return static_cast<uint8_t>(s_index | kParamFifoEmpty | kParamFifoNotFull);
    return 0;
}

void cdrom_write(uint32_t address, uint8_t value) {
    if ((address & 3) == 0) s_index = value & 3;
}

void cdrom_advance(uint32_t) {}
uint32_t cdrom_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
int cdrom_load_in_progress(void) { return 0; }

}  // extern "C"
