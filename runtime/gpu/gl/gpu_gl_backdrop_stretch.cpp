// gpu_gl_backdrop_stretch.cpp — the OpenGL backend's backdrop stretch switches (see
// gpu_gl_backdrop_stretch.h) and their public setter, in a file of their own so that the software
// rasteriser, which reads them, links without the OpenGL renderer.
#include "runtime/gpu/gl/gpu_gl_backdrop_stretch.h"

#include "runtime/gpu/gl/gpu_gl_renderer.h"

extern "C" {

int g_ws_bd_stretch_on = 1;
int g_ws_bd_phase_mode = 1;
int g_ws_bd_phase_thresh = 24;
int g_ws_bd_stretch_pct = 0;

GlBackdropStretchSwitches gl_renderer_backdrop_stretch_switches(void) {
    return {g_ws_bd_stretch_on, g_ws_bd_stretch_pct, g_ws_bd_phase_thresh, g_ws_bd_phase_mode};
}

void gl_renderer_set_backdrop_stretch_switches(int on, int pct, int phase_thresh, int phase_mode) {
    if (on >= 0) g_ws_bd_stretch_on = on;
    if (pct >= 0) g_ws_bd_stretch_pct = pct;
    if (phase_thresh >= 0) g_ws_bd_phase_thresh = phase_thresh;
    if (phase_mode >= 0) g_ws_bd_phase_mode = phase_mode;
}

}  // extern "C"
