// qv_intro_ot.cpp — ordering-table hints of the intro sequence.
#include "runtime/devices/qv_intro_ot.h"

namespace {

// Remembers the latest accepted address for each kind of note and answers queries from these
// variables; 0 means nothing noted yet, which is unambiguous because accepted() refuses 0.
uint32_t s_wood_batch_ot = 0;
uint32_t s_wood_batch_ot_code = 0, s_wood_batch_ot_glow = 0, s_wood_batch_ot_box = 0;
uint32_t s_sibling_ot_hint = 0;

// The highest address that passes is 0x800F7FFC; 0x800F7FFF is within the bounds but fails the
// alignment test.
bool accepted(uint32_t address) { return address >= 0x800F0000u && address <= 0x800F7FFFu && (address & 3) == 0; }

}  // namespace

extern "C" {

void psx_qv_note_wood_batch_ot(uint32_t address) {
    if (accepted(address)) s_wood_batch_ot = address;
}

void psx_qv_note_wood_batch_ot_tagged(uint32_t address, uint32_t tag) {
    if (!accepted(address)) return;
    // Stored before the tag is looked at, so an unknown tag still counts as an untagged note.
    s_wood_batch_ot = address;
    if (tag == kQvTagCode) s_wood_batch_ot_code = address;
    if (tag == kQvTagGlow) s_wood_batch_ot_glow = address;
    if (tag == kQvTagBox) s_wood_batch_ot_box = address;
}

uint32_t psx_qv_wood_batch_ot(void) {
    // Kind outranks recency: after CODE at 0x800F0010, a later untagged 0x800F0020 still yields
    // 0x800F0010, since nothing clears a tagged slot.
    if (s_wood_batch_ot_code) return s_wood_batch_ot_code;
    if (s_wood_batch_ot_glow) return s_wood_batch_ot_glow;
    if (s_wood_batch_ot_box) return s_wood_batch_ot_box;
    return s_wood_batch_ot;
}

void psx_qv_note_sibling_ot_hint(uint32_t address) {
    if (accepted(address)) s_sibling_ot_hint = address;
}

uint32_t psx_qv_sibling_ot_hint(void) { return s_sibling_ot_hint; }

}  // extern "C"
