// mdec_least.cpp — least form of the MDEC until the decoder is written.
//
// Decodes nothing: commands are dropped, the data port reads 0, and the status word always reports
// the idle reset state (output FIFO empty, nothing busy, 0x80040000). A control store with bit 31
// resets it, which changes nothing here.
#include "runtime/devices/mdec.h"

extern "C" {

uint32_t mdec_read(uint32_t address) { return (address & 4) ? 0x80040000u : 0u; }
void mdec_write(uint32_t, uint32_t) {}

}  // extern "C"
