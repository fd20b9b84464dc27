// qv_intro_ot.h — ordering-table hints of the intro sequence, for game modules: code that builds
// the intro's ordering tables notes which slot a batch of primitives went into (optionally tagged
// with a four-character kind), and other code asks for it later. Hints are guest addresses in
// 0x800F0000..0x800F7FFF, multiples of 4; anything else is ignored.
#pragma once

#include <cstdint>

extern "C" {

// Tags: the little-endian bytes spell "CODE", "GLOW" or "BOX_".
enum : uint32_t {
    kQvTagCode = 0x45444F43u,
    kQvTagGlow = 0x574F4C47u,
    kQvTagBox = 0x5F584F42u,
};

void psx_qv_note_wood_batch_ot(uint32_t address);
void psx_qv_note_wood_batch_ot_tagged(uint32_t address, uint32_t tag);
// The CODE slot, else GLOW, else BOX_, else the last batch slot (0 when none).
uint32_t psx_qv_wood_batch_ot(void);
void psx_qv_note_sibling_ot_hint(uint32_t address);
uint32_t psx_qv_sibling_ot_hint(void);

}  // extern "C"
