// gpu_gl_backdrop_stretch.h — the native-wide backdrop stretch switches of the OpenGL backend.
//
// The OpenGL backend owns them (gpu_gl_backdrop_stretch.cpp; gpu_gl_wide.cpp applies them); the
// software rasteriser reads them when it maps a backdrop primitive onto a native-wide surface, so
// that both draw the backdrop alike. Code outside the renderers reads and sets them through
// gl_renderer_backdrop_stretch_switches and gl_renderer_set_backdrop_stretch_switches. Emulation
// thread only.
#pragma once

extern "C" {

extern int g_ws_bd_stretch_on;    // non-zero: backdrop primitives are stretched to the wide width (initially 1)
extern int g_ws_bd_stretch_pct;   // > 0: the stretch factor in percent, else the wide-to-4:3 ratio
extern int g_ws_bd_phase_mode;    // non-zero: the widescreen engine names backdrop primitives (initially 1)
extern int g_ws_bd_phase_thresh;  // without it: native columns a primitive may reach past the 4:3 area (24)

}  // extern "C"
