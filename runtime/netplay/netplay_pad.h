// netplay_pad.h — handing one pad frame to a console controller port, as the offline input step
// and netplay deliver it.
#pragma once

#include "psx_net_pad.h"

extern "C" {

// The port's pad word and sticks: for a NeGcon (type 3) the twist and the I, II and L values
// (other sticks centred), else the four sticks (NeGcon values 0).
void psx_pad_update_input(int port, const PsxNetPad* pad);
// As psx_pad_update_input, then requests the frame's type as the pad type (above 3: 0).
void psx_pad_apply_to_sio(int port, const PsxNetPad* pad);

}  // extern "C"
