// wkrt_guest.cpp — the viewport record shared by the widescreen and zoom modules.
#include "games/whirlkart/wkrt_guest.h"

#include "runtime/mods/mod_guest_api.h"

namespace wkrt {

namespace {
// The sign extension matters once the view reaches left of the screen: 0xFFD0 must read as -48,
// not 65488.
int32_t read_signed_half(uint32_t address) { return static_cast<int16_t>(psx_mod_read_half(address)); }
}  // namespace

Viewport read_viewport(uint32_t record) {
    return {read_signed_half(record + kViewportX0),    read_signed_half(record + kViewportY0),
            read_signed_half(record + kViewportX1),    read_signed_half(record + kViewportY1),
            read_signed_half(record + kViewportWidth), read_signed_half(record + kViewportHeight)};
}

// gpr[28] is the guest's gp. Zero doubles as "no record", so a caller has to test for it before it
// reads or writes the viewport.
uint32_t window_record(const CPUState* cpu, uint32_t gp_offset) {
    const uint32_t record = psx_mod_read_word(cpu->gpr[28] + gp_offset);
    return in_kseg0_ram(record) ? record : 0;
}

// The casts keep the low 16 bits, so -48 is stored as 0xFFD0 and read_viewport gives -48 back; a
// value outside -32768 to 32767 would come back changed.
void write_viewport(uint32_t record, const Viewport& v) {
    psx_mod_write_half(record + kViewportX0, static_cast<uint16_t>(v.x0));
    psx_mod_write_half(record + kViewportY0, static_cast<uint16_t>(v.y0));
    psx_mod_write_half(record + kViewportX1, static_cast<uint16_t>(v.x1));
    psx_mod_write_half(record + kViewportY1, static_cast<uint16_t>(v.y1));
    psx_mod_write_half(record + kViewportWidth, static_cast<uint16_t>(v.width));
    psx_mod_write_half(record + kViewportHeight, static_cast<uint16_t>(v.height));
}

}  // namespace wkrt
