// widescreen_render.h — what the renderers ask the widescreen engine about the GP0 primitive being
// drawn.
//
// The software rasteriser asks while it maps a primitive onto a native-wide surface whether the
// primitive belongs to the configured backdrop (which native-wide drawing stretches to the wide
// width). Emulation thread only.
//
// The class comes from ws_backdrop.cpp.
#pragma once

extern "C" {

// 0: not part of the configured backdrop; non-zero: a backdrop primitive that native-wide drawing
// stretches; 2 selects the textured-edge variant of the stretch.
int psx_ws_prim_in_backdrop(void);

}  // extern "C"
