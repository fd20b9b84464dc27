// netplay_pad.h — normalising a pad frame so two peers turn the same input into the same bytes,
// handing it to a console controller port, and converting it to and from the netplay library's
// input-history frame.
#pragma once

#include <cstdint>

#include "libs/netplay/hvnt_input_frame.h"
#include "psx_net_pad.h"

extern "C" {

// In place: valid = 1; a type above 3 becomes 0; a digital pad's axes are centred; analog axes
// within 105..151 snap to 128 (a twist controller snaps only its twist). Null is ignored.
void psx_netplay_normalize_pad(PsxNetPad* pad);
// The port's pad word and sticks: for a NeGcon (type 3) the twist and the I, II and L values
// (other sticks centred), else the four sticks (NeGcon values 0). Ports other than 0 and 1 and a
// null pad are ignored; the type is taken as given.
void psx_pad_update_input(int port, const PsxNetPad* pad);
// As psx_pad_update_input, then requests the frame's type as the pad type (above 3: 0); a port on
// a multitap that allows no analog pads loses its configurable flag first.
void psx_pad_apply_to_sio(int port, const PsxNetPad* pad);

// A history frame of `tick` from a pad (normalised copy; null = nothing pressed, sticks centred).
void netplay_ih_pad_to_frame(const PsxNetPad* pad, uint32_t tick, int predicted, HvntInputFrame* out);
// The pad a history frame stands for; a missing or absent frame gives {0xFFFF, 0x80 x4, 0, 1}.
void netplay_ih_frame_to_pad(const HvntInputFrame* frame, PsxNetPad* out);

}  // extern "C"
