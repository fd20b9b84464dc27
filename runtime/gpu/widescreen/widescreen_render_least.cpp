// widescreen_render_least.cpp — LEAST FORM of the widescreen engine's primitive queries, until
// backdrop tagging is written: no primitive is ever part of the backdrop, so native-wide drawing
// never stretches one.
#include "runtime/gpu/widescreen/widescreen_render.h"

extern "C" {

int psx_ws_prim_in_backdrop(void) { return 0; }

}  // extern "C"
