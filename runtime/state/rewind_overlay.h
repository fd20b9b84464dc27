// rewind_overlay.h — the rewind strip as an image for the presenters that compose overlays
// themselves (the Vulkan presenter): 640 x 176 ARGB8888 pixels, rows packed, while the strip is
// to be shown; it slides in from the bottom edge by psx_rewind_slide (rewind.h).
//
// LEAST FORM (rewind_overlay_least.cpp): the strip's picture is not drawn yet, so no image is
// ever offered.
#pragma once

#include <cstdint>

extern "C" {

// Non-zero with the three outputs filled while the strip is to be shown; else 0, a null pointer
// and zero sizes.
int psx_rewind_overlay_image(const uint32_t** pixels, int* width, int* height);

}  // extern "C"
