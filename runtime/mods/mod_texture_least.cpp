// mod_texture_least.cpp — LEAST FORM of mod texture banks (see mod_texture.h), until the mod runtime
// is written: no packet has a bank or mod-supplied positions.
#include "runtime/mods/mod_texture.h"

extern "C" {

uint16_t mod_texture_packet_bank(uint32_t, const uint32_t*, int) { return 0; }
int mod_texture_packet_precision(uint32_t, float*, float*) { return 0; }

}  // extern "C"
