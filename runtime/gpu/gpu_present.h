// gpu_present.h — what the GPU tells presentation about the last frame beyond the display
// description: whether it drew a vertically split screen (netplay local viewports).
// Kept by the widescreen engine's split-screen trace (widescreen/ws_split.cpp).
#pragma once

extern "C" {

int gpu_last_frame_vertical_split_screen(void);

}  // extern "C"
