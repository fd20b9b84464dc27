// psx_video_timing.h — the video standard in force (NTSC or PAL) and the frame timing it publishes.
//
// Offers the three published figures (lines a frame, CPU cycles a line, CPU cycles a frame), the
// standard switch and its change generation. The GPU's display-mode code calls
// `psx_video_timing_set_pal` when the guest changes the video standard; the interrupt controller
// schedules VBlank by `g_psx_vblank_cycles`; the root counters count horizontal blanks by
// `g_psx_hblank_cycles`; the frame loop paces by `psx_video_timing_is_pal` and notices changes by
// the generation. Power-on state is NTSC. Main thread only.
#pragma once

#include <cstdint>

extern "C" {

extern uint32_t g_psx_lines_per_frame;  // 263 NTSC, 314 PAL
extern uint32_t g_psx_hblank_cycles;    // CPU cycles a line: 2146 NTSC, 2157 PAL
extern uint32_t g_psx_vblank_cycles;    // CPU cycles a frame: 564480 NTSC, 677376 PAL

// Selects PAL (non-zero) or NTSC. 1 when the standard changed (figures updated, generation
// raised), 0 when it was already in force.
int psx_video_timing_set_pal(int pal);
bool psx_video_timing_is_pal(void);
// Raised by one on every change of standard.
uint32_t psx_video_timing_generation(void);

}  // extern "C"
