// osd.h — the on-screen display as the presenters draw it: drawn over the SDL renderer's picture
// after the frame, and a one-line status text.
//
// LEAST FORM (osd_least.cpp): nothing is drawn; the status text is kept.
#pragma once

struct SDL_Renderer;

extern "C" {

void host_osd_draw_sdl(SDL_Renderer* renderer);
void host_osd_set_status(const char* text);
const char* host_osd_status(void);

}  // extern "C"
