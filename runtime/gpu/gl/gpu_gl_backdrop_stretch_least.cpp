// gpu_gl_backdrop_stretch_least.cpp — LEAST FORM of the OpenGL backend's backdrop stretch
// switches, until that backend is written: both defined at 0, so nothing is stretched.
#include "runtime/gpu/gl/gpu_gl_backdrop_stretch.h"

extern "C" {

int g_ws_bd_stretch_on = 0;
int g_ws_bd_stretch_pct = 0;

}  // extern "C"
