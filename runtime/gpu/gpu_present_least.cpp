// gpu_present_least.cpp — LEAST FORM (see gpu_present.h): no split-screen detection yet.
#include "runtime/gpu/gpu_present.h"

extern "C" int gpu_last_frame_vertical_split_screen(void) { return 0; }
