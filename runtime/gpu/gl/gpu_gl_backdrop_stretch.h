// gpu_gl_backdrop_stretch.h — the native-wide backdrop stretch switches of the OpenGL backend.
//
// The OpenGL backend owns them (the debug server writes them too); the software rasteriser reads
// them when it maps a backdrop primitive onto a native-wide surface, so that both draw the backdrop
// alike. Emulation thread only.
//
// Until the OpenGL backend is written they are defined, off, in gpu_gl_backdrop_stretch_least.cpp.
#pragma once

extern "C" {

extern int g_ws_bd_stretch_on;   // non-zero: backdrop primitives are stretched to the wide width
extern int g_ws_bd_stretch_pct;  // > 0: the stretch factor in percent, else the wide-to-4:3 ratio

}  // extern "C"
