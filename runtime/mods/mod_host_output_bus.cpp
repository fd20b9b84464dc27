// mod_host_output_bus.cpp — the side-effect-free bus of host-output hooks (see mod_host_output_bus.h).
#include "runtime/mods/mod_host_output_bus.h"

#include "runtime/core/memory.h"

extern "C" {

// Builds every read on aligned word peeks: an unaligned word is put together from four byte reads,
// each of which peeks an aligned word, so the recursion stops there.
uint32_t ho_peek_word(uint32_t address) {
    if ((address & 3) == 0) {
        uint32_t word = 0;
        return psx_peek_word(address, &word) ? word : 0;
    }
    uint32_t value = 0;
    for (uint32_t i = 0; i < 4; ++i) value |= uint32_t(ho_peek_byte(address + i)) << (8 * i);
    return value;
}

uint16_t ho_peek_half(uint32_t address) {
    // The shift picks the half within its word: address 0x102 reads the word at 0x100 and shifts
    // it right by 16.
    if ((address & 1) == 0) return uint16_t(ho_peek_word(address & ~3u) >> (8 * (address & 2)));
    return uint16_t(ho_peek_byte(address) | uint32_t(ho_peek_byte(address + 1)) << 8);
}

uint8_t ho_peek_byte(uint32_t address) { return uint8_t(ho_peek_word(address & ~3u) >> (8 * (address & 3))); }

void ho_drop_word(uint32_t, uint32_t) {}
void ho_drop_half(uint32_t, uint16_t) {}
void ho_drop_byte(uint32_t, uint8_t) {}

}  // extern "C"
