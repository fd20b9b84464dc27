// frame_present.h — the present step of the host frame callback: reads the GPU's display
// description, shows one blank frame for a switched-off display, tracks the cut-over into 24-bit
// movie frames (two black frames when a movie starts after a pause in decoding), decides pinning,
// netplay views and native wide, stages the picture on the CPU and hands it to the presenter.
// The OpenGL and Vulkan presenters show VRAM from the GPU where they can; otherwise every frame takes
// the SDL path of the software presentation. Main thread only.
#pragma once

#include <cstdint>

extern "C" {

extern bool s_disabled_frame_presented;
extern bool s_force_present_after_load;
extern int s_d24_prev_mdec, s_d24_saw_gap, s_d24_cutover_blank;
extern int g_gl_fbo_present;
extern int g_video_fmv_filter;
extern uint64_t s_fmv_timeline_epoch;

// One present step. Returns 1 when a picture (or a blank frame) was shown.
int frame_present_step(void);
// The 24-bit cut-over rule for one frame: r3 and r30 say whether the MDEC decoded recently at
// level 3 (about 35 ms) and level 30 (about 305 ms).
void depth24_cutover_note(bool depth24, bool r3, bool r30);
// Keeps the local half of a picture in place: columns 0..w/2-1 for slot 0, w-w/2.. for slot 1.
void present_crop_to_half(uint32_t* pixels, int* width, int height, int slot);
// Stages the current display at scale 1 into `out` (w × h ARGB pixels); the pixel count.
uint32_t frame_present_stage_plain(uint32_t* out, int w, int h);
void frame_present_reset(void);

}  // extern "C"
