// mod_texture.h — mod texture banks as the GPU's polygon commands ask for them: the bank a mod assigned
// to a packet, and the float positions and perspective weights a mod supplies for it.
//
// The implementation behind this header is, for now, the least form (mod_texture_least.cpp): no mod
// assigns banks or positions.
#pragma once

#include <cstdint>

extern "C" {

// The bank assigned to the packet at `source` with these command words, 0 for none.
uint16_t mod_texture_packet_bank(uint32_t source, const uint32_t* words, int count);
// 1 with three perspective weights and three (x, y) positions (without the drawing offset).
int mod_texture_packet_precision(uint32_t source, float w[3], float xy[6]);

}  // extern "C"
