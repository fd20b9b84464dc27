// osd.h — the on-screen display as the presenters draw it: drawn over the SDL renderer's picture
// after the frame, handed to the OpenGL presentation as images (the text and the volume bar), and a
// one-line status text.
//
// LEAST FORM (osd_least.cpp): nothing is drawn and no image is handed over; the status text and the
// newest notice are kept.
#pragma once

#include <cstdint>

struct SDL_Renderer;

extern "C" {

void host_osd_draw_sdl(SDL_Renderer* renderer);
// The images the OpenGL presentation draws over the picture: 32-bit pixels (blue in the low byte,
// rows top-down) with their size, owned by the display until its next change; 1 when the image is
// to be shown.
int host_osd_image(const uint32_t** pixels, int* w, int* h);
int host_osd_volume_image(const uint32_t** pixels, int* w, int* h);
// 1 while something on screen needs presents even when the picture stands still (and once more
// right after it went, so that its removal is shown).
int host_osd_needs_present(void);
// The presentation showed the current state.
void host_osd_present_done(void);
void host_osd_set_status(const char* text);
const char* host_osd_status(void);
// A notice shown for `ms` milliseconds.
void host_osd_push(const char* text, int ms);
// The newest notice and its duration ("" and 0 before any).
const char* host_osd_last_notice(int* ms);

}  // extern "C"
