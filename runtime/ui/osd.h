// osd.h — the on-screen display as the presenters draw it: drawn over the SDL renderer's picture
// after the frame, and a one-line status text.
//
// LEAST FORM (osd_least.cpp): nothing is drawn; the status text and the newest notice are kept.
#pragma once

struct SDL_Renderer;

extern "C" {

void host_osd_draw_sdl(SDL_Renderer* renderer);
void host_osd_set_status(const char* text);
const char* host_osd_status(void);
// A notice shown for `ms` milliseconds.
void host_osd_push(const char* text, int ms);
// The newest notice and its duration ("" and 0 before any).
const char* host_osd_last_notice(int* ms);

}  // extern "C"
