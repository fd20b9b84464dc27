// osd_least.cpp — LEAST FORM of the on-screen display (see osd.h): no overlay is drawn or offered.
#include "runtime/ui/osd.h"

#include <cstdio>

namespace {
// The buffers hold 95 and 159 bytes of text plus the terminator; snprintf cuts whatever is longer.
char s_status[96];
char s_notice[160];
int s_notice_ms;
}

extern "C" {
void host_osd_draw_sdl(SDL_Renderer*) {}
void host_osd_set_status(const char* text) { std::snprintf(s_status, sizeof s_status, "%s", text ? text : ""); }
const char* host_osd_status(void) { return s_status; }
// A null text empties the stored notice, and the duration is kept exactly as given. Nothing here
// expires.
void host_osd_push(const char* text, int ms) {
    std::snprintf(s_notice, sizeof s_notice, "%s", text ? text : "");
    s_notice_ms = ms;
}
const char* host_osd_last_notice(int* ms) {
    if (ms) *ms = s_notice_ms;
    return s_notice;
}
// Clears whichever outputs were passed, so a caller that ignores the result still sees no image.
int host_osd_image(const uint32_t** pixels, int* width, int* height) {
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return 0;
}
int host_osd_volume_image(const uint32_t** pixels, int* width, int* height) { return host_osd_image(pixels, width, height); }
// With no overlay to show or erase, no extra frame is ever requested.
int host_osd_needs_present(void) { return 0; }
int host_osd_present_done(void) { return 0; }
}
