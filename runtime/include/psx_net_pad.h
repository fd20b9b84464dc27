// psx_net_pad.h — one player's pad for one frame, as the frame loop samples it and netplay sends it.
#pragma once

#include <cstdint>

extern "C" {

struct PsxNetPad {
    uint16_t buttons;  // active-low; 0xFFFF = nothing pressed
    uint8_t axes[4];   // lx, ly, rx, ry; 0x80 = centre
    uint8_t pad_type;
    uint8_t valid;
};

}  // extern "C"

static_assert(sizeof(PsxNetPad) == 8);
