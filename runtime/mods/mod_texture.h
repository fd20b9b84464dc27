// mod_texture.h — mod texture banks as the GPU's polygon commands and the renderers ask for them: the
// bank a mod assigned to a packet, the float positions and perspective weights a mod supplies for
// it, the 16-bit pixels of a bank and whether banked primitives may share a batch.
//
// The implementation behind this header is, for now, the least form (mod_texture_least.cpp): no mod
// assigns banks or positions; bank pixels are kept as a registered provider stores them, so that a
// renderer can already be driven through the interface.
#pragma once

#include <cstdint>

extern "C" {

// The bank assigned to the packet at `source` with these command words, 0 for none.
uint16_t mod_texture_packet_bank(uint32_t source, const uint32_t* words, int count);
// 1 with three perspective weights and three (x, y) positions (without the drawing offset).
int mod_texture_packet_precision(uint32_t source, float w[3], float xy[6]);

// The width x height 16-bit words of bank id & 0xFFFF, or null (id 0, null out-pointers, or no
// pixels). A bank without pixels asks the registered provider once (a provider asking again from
// inside is answered from what is stored); width and height are written whenever the pointers are
// given (0 without pixels).
const uint16_t* mod_texture_bank_pixels(uint32_t id, int32_t* width, int32_t* height);
// A provider fills the banks it knows with mod_texture_bank_store; it returns non-zero when it did.
typedef int (*ModTextureBankProvider)(uint32_t id, void* user);
void mod_texture_set_bank_provider(ModTextureBankProvider provider, void* user);
// Copies width x height words as the pixels of bank id & 0xFFFF (null or an empty size forgets
// them); 0 for id 0 or when memory runs out.
int mod_texture_bank_store(uint32_t id, const uint16_t* pixels, int32_t width, int32_t height);
// Forgets every bank's pixels (the provider stays registered).
void mod_texture_bank_reset(void);
// Whether semi-transparent primitives of a selected bank may share a batch: 0 unless bank batching
// is on; then non-zero when a bank is selected, mask checking is off and the mode is 0, 1 or 3.
int mod_texture_bank_batchable(int bank_selected, int mask_check, int semi_mode);
void psx_mod_set_texture_bank_batching(int on);

}  // extern "C"
