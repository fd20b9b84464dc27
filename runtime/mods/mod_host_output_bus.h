// mod_host_output_bus.h — the bus of the CPU-context copy that a host-output hook runs on under the
// netplay own-view plan, also read by the guest interface inside such a hook: reads without side
// effects and writes that do nothing.
//
// Reads take RAM, scratchpad and ROM words through the side-effect-free peek (memory.h); anything
// else, I/O registers included, reads 0. Unaligned values are assembled little-endian from the
// aligned words that hold their bytes, an unreadable byte counting 0. Emulation thread only.
#pragma once

#include <cstdint>

extern "C" {

uint32_t ho_peek_word(uint32_t address);
uint16_t ho_peek_half(uint32_t address);
uint8_t ho_peek_byte(uint32_t address);
void ho_drop_word(uint32_t address, uint32_t value);
void ho_drop_half(uint32_t address, uint16_t value);
void ho_drop_byte(uint32_t address, uint8_t value);

}  // extern "C"
