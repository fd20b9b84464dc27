// osd.h — the on-screen display as the presenters draw it: drawn over the SDL renderer's picture
// after the frame, and a one-line status text.
//
// LEAST FORM (osd_least.cpp): nothing is drawn and no overlay image is offered; the status text and
// the newest notice are kept.
#pragma once

#include <cstdint>

struct SDL_Renderer;

extern "C" {

void host_osd_draw_sdl(SDL_Renderer* renderer);
void host_osd_set_status(const char* text);
const char* host_osd_status(void);
// A notice shown for `ms` milliseconds.
void host_osd_push(const char* text, int ms);
// The newest notice and its duration ("" and 0 before any).
const char* host_osd_last_notice(int* ms);
// The overlays as images for the presenters that compose them themselves (ARGB8888, rows packed):
// on-screen messages and the volume bar; non-zero with the three outputs filled while shown.
int host_osd_image(const uint32_t** pixels, int* width, int* height);
int host_osd_volume_image(const uint32_t** pixels, int* width, int* height);
// An overlay wants a present; a presenter showed a frame (once per presented frame).
int host_osd_needs_present(void);
int host_osd_present_done(void);

}  // extern "C"
