// osd_least.cpp — LEAST FORM of the on-screen display (see osd.h): no overlay is drawn.
#include "runtime/ui/osd.h"

#include <cstdio>

namespace {
char s_status[96];
}

extern "C" {
void host_osd_draw_sdl(SDL_Renderer*) {}
void host_osd_set_status(const char* text) { std::snprintf(s_status, sizeof s_status, "%s", text ? text : ""); }
const char* host_osd_status(void) { return s_status; }
}
