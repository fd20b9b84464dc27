// rewind_overlay_least.cpp — LEAST FORM of the rewind strip's image (see rewind_overlay.h): none.
#include "runtime/state/rewind_overlay.h"

extern "C" int psx_rewind_overlay_image(const uint32_t** pixels, int* width, int* height) {
    if (pixels) *pixels = nullptr;
    if (width) *width = 0;
    if (height) *height = 0;
    return 0;
}
