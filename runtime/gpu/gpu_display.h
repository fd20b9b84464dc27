// gpu_display.h — what the GPU displays: one description of the display registers, displayed pixels
// as 8-bit RGB (through the CRT colour table for 15-bit pixels), and the 24-bit (movie) path that
// stages pictures and hides rows of a movie frame not uploaded yet. Emulation thread only.
#pragma once

#include <cstdint>

extern "C" {

struct GpuDisplayInfo {
    int32_t display_x;        // VRAM x of the displayed area
    int32_t display_y;        // VRAM y of the displayed area
    int32_t width;            // visible width in pixels
    int32_t height;           // visible picture height in output rows
    int32_t frame_height;     // output frame height in rows
    int32_t pad_top;          // output rows above the picture (24-bit mode only)
    int32_t skip_top;         // VRAM rows of the range above the visible window (24-bit mode only)
    int32_t screen_offset_y;  // signed vertical centring offset
    int32_t depth24;          // 24-bit colour mode
    int32_t disabled;         // display blanked
};

void gpu_get_display_info(GpuDisplayInfo* out);
// Its width alone, for callers that ask it per guest instruction.
int32_t gpu_display_width(void);
int gpu_display_is_depth24(void);
// Displayed pixel (x, y) of a VRAM image (1024 x 512 16-bit), of the GPU's own VRAM, and packed as
// 0xFF000000 | r << 16 | g << 8 | b.
void gpu_display_pixel_rgb_in(const uint16_t* vram_image, const GpuDisplayInfo* info, int x, int y, uint8_t* r,
                              uint8_t* g, uint8_t* b);
void gpu_display_pixel_rgb(const GpuDisplayInfo* info, int x, int y, uint8_t* r, uint8_t* g, uint8_t* b);
uint32_t gpu_display_pixel_argb(const GpuDisplayInfo* info, int x, int y);
// 0 raw, 1 crt, 2 composite, 3 trinitron (4 and above: raw). PSX_SCREEN may name another.
void gpu_set_screen_kind(int kind);

// --- 24-bit display ------------------------------------------------------------------------------
void gpu_depth24_present_row(const GpuDisplayInfo* info, int row, uint32_t* out, uint32_t count);
// The whole picture into frame_height rows of image_width ARGB pixels; the picture rows staged.
uint32_t gpu_depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* out, uint32_t image_width,
                                   uint32_t right_margin);
uint32_t gpu_depth24_rgb_limit(uint32_t x, uint32_t count);
void gpu_depth24_upload_span_reset(void);
// Non-zero when this frame's present is to be skipped (a 24-bit height change is being held).
int32_t gpu_depth24_present_hold_tick(void);
void gpu_depth24_on_savestate_loaded(void);

}  // extern "C"
