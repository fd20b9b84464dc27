// mdec.h — the MDEC movie decoder as the rest of the runtime reaches it.
//
// Word access for the I/O dispatch: 0x1F801820 (command/parameter in, data out) and 0x1F801824
// (control in, status out).
#pragma once

#include <cstdint>

extern "C" {

uint32_t mdec_read(uint32_t address);
void mdec_write(uint32_t address, uint32_t value);

}  // extern "C"
