// gpu_gl_backdrop_stretch.cpp — the OpenGL backend's backdrop stretch switches (see
// gpu_gl_backdrop_stretch.h), in a file of their own so that the software rasteriser, which reads
// them, links without the OpenGL renderer.
#include "runtime/gpu/gl/gpu_gl_backdrop_stretch.h"

extern "C" {

int g_ws_bd_stretch_on = 1;
int g_ws_bd_phase_mode = 1;
int g_ws_bd_phase_thresh = 24;
int g_ws_bd_stretch_pct = 0;

}  // extern "C"
