// rewind_strip.h — the rewind history as a 640 x 176 ARGB8888 strip: a title row with the selected
// entry's place and frame number, the thumbnails around the selection (the selected one larger and
// framed), and a row of button hints. The presenters draw it across the bottom of the output,
// raised by psx_rewind_slide (runtime/state/rewind.h) times its height.
//
// Redrawn only when the history or the selection changed (or the rewind hotkey's label did).
// Callers: the Vulkan and OpenGL presenters and the SDL path of the on-screen display. Emulation
// thread.
#pragma once

#include <cstdint>

extern "C" {

// Non-zero with the three outputs filled while the strip is to be shown (slide above 0.01); else 0,
// a null pointer and zero sizes.
int psx_rewind_overlay_image(const uint32_t** pixels, int* width, int* height);

}  // extern "C"
