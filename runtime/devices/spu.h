// spu.h — the SPU as the rest of the runtime reaches it.
//
// Halfword register access for the I/O dispatch (0x1F801C00..0x1F801FFF) and the control register
// for the SPU sample-event pump of the interrupt controller.
#pragma once

#include <cstdint>

extern "C" {

uint16_t spu_read(uint32_t address);
void spu_write(uint32_t address, uint16_t value);
// SPU control register (bit 6 = SPU interrupt enable).
uint16_t spu_ctrl_read(void);

}  // extern "C"
