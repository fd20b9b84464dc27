// vk_backend.h — the Vulkan renderer's backend table as the drawing front selects it.
//
// The table routes the drawing front's slots to the vkb_* functions below; it exists
// whether or not a Vulkan context was made (without one every slot still feeds the software
// rasteriser's CPU VRAM where it writes, and draws nothing on the GPU). The start-up code selects the
// software backend when vk_renderer_init_context fails. Not supported, so empty: dithering (12), the
// full wide dump (40), depth, texture-replacement notes, upload brackets and wide feedback (41-44).
#pragma once

#include <cstdint>

#include "runtime/gpu/gpu_backend.h"

extern "C" {

extern const GpuBackendOps VK_BACKEND;
const GpuBackendOps* vk_backend_get(void);  // &VK_BACKEND

// --- Binding and drawing state (backend slots 1-11, 30-32) ---------------------------------------
int vkb_init(uint16_t* vram);  // binds the CPU VRAM, also for the software rasteriser
void vkb_set_scale(int scale);  // 1..4, read when the context is created; others are ignored
int vkb_scale(void);
void vkb_set_texture_filter(int on);
int vkb_texture_filter(void);
void vkb_set_semi_transparency(int enabled, int mode);
void vkb_set_mask_bits(int set, int check);
void vkb_set_texture_window(uint32_t word);
void vkb_set_color_modulation(int r, int g, int b, int raw);
void vkb_set_precise_triangle(int enable, int x0, int y0, int x1, int y1, int x2, int y2);
void vkb_set_perspective_triangle(int enable, float q0, float q1, float q2);
void vkb_set_draw_area(int x1, int y1, int x2, int y2);
void vkb_get_draw_area(uint32_t* x1, uint32_t* y1, uint32_t* x2, uint32_t* y2);
void vkb_set_draw_offset(int x, int y);

// --- Primitives (backend slots 15-23) -------------------------------------------------------------
// Coordinates in VRAM pixels with the drawing offset applied; 15-bit colours, 24-bit 0xBBGGRR for
// the shaded textured triangle. Collected into batches drawn at the next flush.
void vkb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
void vkb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                               uint16_t c2);
void vkb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                                int v2, uint16_t clut_x, uint16_t clut_y, uint16_t tpage);
void vkb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, int rgb0, int x1, int y1, int u1, int v1,
                                       int rgb1, int x2, int y2, int u2, int v2, int rgb2, uint16_t clut_x,
                                       uint16_t clut_y, uint16_t tpage, int raw);
void vkb_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
void vkb_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                            uint16_t tpage);
void vkb_draw_textured_rect_scaled(int x, int y, int w, int h, int u_s, int v_s, int u_e, int v_e, uint16_t clut_x,
                                   uint16_t clut_y, uint16_t tpage);
void vkb_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
void vkb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);

// --- Display readout (backend slots 24-25) -------------------------------------------------------
// The CPU VRAM read back first (unless the 24-bit policy or netplay keeps it), then the software
// readout of it: 0xFFRRGGBB pixels, `pitch` bytes a row.
int vkb_render_display(uint32_t* out, int pitch, int x, int y, int w, int h);
int vkb_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h);

// --- Native-wide surfaces (backend slots 33-39) ---------------------------------------------------
// Up to four surfaces `width` VRAM pixels wide, one per display base; `margin` columns each side
// of the 4:3 picture. Width 0 switches wide drawing off and releases the surfaces.
void vkb_wide_configure(int width, int margin);
void vkb_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
uintptr_t vkb_wide_set_target(int base);  // the surface drawn into as well (made on first use)
void vkb_wide_disable_target(void);
void vkb_wide_clear(int base, int y, int h, uint16_t colour);
void vkb_wide_clear_margins(int base, int y, int h, uint16_t colour, int flags);  // bit 0 left, 1 right
// Lines y .. y + h - 1 of base's surface as 0xFFRRGGBB with the stored 8-bit channels; the pixel
// count, 0 when no surface serves the base (none is made).
int vkb_render_wide_display(uint32_t* out, int pitch, int base, int y, int h);
// The whole surface of base (all 512 * scale rows, or as many whole rows from the top as
// `capacity` pixels hold) as 0xAARRGGBB with the stored channels, alpha carrying the mask bit;
// width and height through the pointers that are not null. The pixel count, 0 when no surface
// serves the base.
int vkb_wide_dump_full(uint32_t* out, int capacity, int* width, int* height, int base);

// --- VRAM transfers, fill and copy (backend slots 13-14, 26-29, 45) ------------------------------
void vkb_fill_rect(int x, int y, int w, int h, uint16_t colour);
void vkb_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void vkb_vram_write(int x, int y, uint16_t value);
uint16_t vkb_vram_read(int x, int y);
void vkb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src);
void vkb_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst);
// Follows the display's colour depth: 1 while the 24-bit policy (CPU VRAM authoritative) holds.
int vkb_depth24_upload_policy(void);

}  // extern "C"
