// gpu_present.h — what the GPU tells presentation about the last frame beyond the display
// description: whether it drew a vertically split screen (netplay local viewports).
//
// LEAST FORM (gpu_present_least.cpp): no split screen is ever detected.
#pragma once

extern "C" {

int gpu_last_frame_vertical_split_screen(void);

}  // extern "C"
