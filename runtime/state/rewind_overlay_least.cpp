// rewind_overlay_least.cpp — LEAST FORM of the rewind overlay image (see rewind.h), until the strip
// of thumbnails is composed into an image: none is handed over, so the OpenGL presentation draws no
// rewind bar.
#include "runtime/state/rewind.h"

extern "C" {

int psx_rewind_overlay_image(const uint32_t**, int*, int*) { return 0; }

}  // extern "C"
