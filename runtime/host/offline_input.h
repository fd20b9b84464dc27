// offline_input.h — the offline input step, once per emulated frame: whether the ports are
// swapped, a replay or an override word driving the ports, the external-pad resolver for each port
// with the host's callbacks, then console-mouse motion and GunCon aim from the desktop mouse. Also
// the override words of the debug server, input scripts, capture runs and the self-check, the
// PSX_HOLD_PADS switch, and the live analog/digital toggle. Main thread only.
#pragma once

#include <cstdint>

#include "psx_net_pad.h"
#include "runtime/host/session.h"  // g_offline_pad_count: ports sampled offline, 1 or 2

extern "C" {

extern double g_mouse_frac[2];
extern double g_mouse_sensitivity;

void sample_pad_into_sio(int override_word);
void apply_pad_slot_to_sio(int port, const PsxNetPad* frame);
void apply_input_override_to_sio(uint16_t word);
// The pad an override word stands for on the first port: an analog pad (pad mode 1, or a mod
// controller policy answering 1) has its left stick follow the d-pad, a digital one keeps the sticks
// centred. `mode`, when given, receives the pad mode it was built for (1 or 2).
PsxNetPad override_word_pad(uint16_t word, uint8_t* mode);
void apply_input_override_port2(int word);
void env_pad_hold_apply(void);
void toggle_live_pad_mode(int port);
// Whole counts of one axis of mouse motion after sensitivity, carrying the fraction.
int mouse_motion_carry(double* frac, double motion, double sensitivity);
// GunCon aim for a mouse at (mx, my) in a window of ww x wh showing the display aspect num:den;
// off the picture (or an empty area) gives x 1, y 10.
void guncon_aim(int mx, int my, int ww, int wh, int num, int den, bool pal, int hstart, int hend, int vstart, int vend,
                uint16_t* x, uint16_t* y);
// Forgets the parsed PSX_HOLD_PADS (tests).
void offline_input_reset_for_tests(void);

}  // extern "C"
