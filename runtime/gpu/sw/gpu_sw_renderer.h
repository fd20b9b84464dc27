// gpu_sw_renderer.h — the software rasteriser: the exact CPU copy of the console's VRAM.
//
// It keeps the 1024 x 512 16-bit VRAM in CPU memory (a buffer the caller owns and binds) and draws
// every primitive, fill, copy and transfer into it exactly as the console's GPU would: integer
// vertices, top-left fill rule, 5-bit colour channels, no dithering. Optionally it draws each
// primitive a second time into a high-resolution surface at an integer scale 2..4 and a third time
// into the selected native-wide surface; the 1x VRAM is always drawn first and stays authoritative,
// the other two are derived and never read back into it.
//
// Callers: the drawing front through `SW_BACKEND` (the software renderer), and the OpenGL and Vulkan
// backends, which call the sw_* functions directly for every state change, primitive and transfer so
// that VRAM read-backs, save states and netplay see what the console would have drawn. The GPU call
// recorder brackets its recordings with the state image (sw_state_*).
//
// Coordinates arrive in VRAM pixels with the drawing offset already added. Out-of-range coordinates
// are clipped per pixel, never written outside a surface; null buffers and non-positive sizes do
// nothing. One thread drives the rasteriser at a time (the emulation thread, or the OpenGL render
// thread while the emulation thread is parked); there are no locks.
#pragma once

#include <cstdint>

#include "runtime/gpu/gpu_backend.h"

extern "C" {

// The software backend's table (name "software"; slots 12, 41, 42, 43 and 45 are empty).
extern const GpuBackendOps SW_BACKEND;

// --- State and setters ---------------------------------------------------------------------------
// Binds vram (1024 x 512, caller-owned) and resets the drawing state; 1 when a buffer was bound.
int sw_renderer_init(uint16_t* vram);
// Replaces the bound VRAM only: nothing is copied or reset.
void sw_renderer_rebind_vram(uint16_t* vram);
// Frees the high-resolution and wide surfaces, then allocates a zero-filled high-resolution surface
// for a scale of 2..4 (values <= 0 give 1, above 4 give 4). An allocation failure leaves scale 1.
void sw_renderer_set_scale(int scale);
int sw_renderer_scale(void);
// While on, bilinear filtering, precise positions and perspective weights are held off, so the
// rasteriser draws exactly what the console's point-sampled integer rasteriser would.
void sw_set_faithful_authority(int on);
int sw_faithful_authority(void);
void sw_set_texture_filter(int on);
int sw_texture_filter(void);
// Sub-pixel positions (signed 16.16 VRAM pixels) for the next triangle's high-resolution and wide
// copies only; the 1x VRAM always uses the integer vertices.
void sw_set_precise_triangle(int enable, int x0, int y0, int x1, int y1, int x2, int y2);
// Perspective weights of the next textured triangle, taken when all three are above 0.
void sw_set_perspective_triangle(int enable, float q0, float q1, float q2);
uint32_t sw_perspective_triangle_count(void);
void sw_set_semi_transparency(int enabled, int mode);
void sw_set_mask_bits(int set, int check);
void sw_set_texture_window(uint32_t word);
void sw_set_color_modulation(int r, int g, int b, int raw);  // 8-bit channels, 128 neutral
void sw_set_draw_area(int x1, int y1, int x2, int y2);       // inclusive, clamped into VRAM
void sw_get_draw_area(uint32_t* x1, uint32_t* y1, uint32_t* x2, uint32_t* y2);
void sw_set_draw_offset(int x, int y);  // stored only: coordinates arrive already offset

// Bilinear clamp window of a textured triangle (used while filtering).
void sw_tri_uv_limits(int x0, int x1, int x2, int y0, int y1, int y2, int u0, int u1, int u2, int v0, int v1,
                      int v2);

// --- Primitives ----------------------------------------------------------------------------------
void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                              uint16_t c2);
void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                               int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t tpage);
// Vertex colours are 24-bit 0xBBGGRR; raw draws the texels unmodulated.
void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, int c0, int x1, int y1, int u1, int v1, int c1,
                                      int x2, int y2, int u2, int v2, int c2, uint16_t clut_x, uint16_t clut_y,
                                      uint16_t tpage, int raw);
void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t tpage);
// The texture span (u_s, v_s) .. (u_e, v_e) stretched over w x h; a negative span mirrors.
void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u_s, int v_s, int u_e, int v_e,
                                  uint16_t clut_x, uint16_t clut_y, uint16_t tpage);
void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);

// --- VRAM transfers, fill and copy ---------------------------------------------------------------
// Raw fill (no drawing area, no mask bits), wrapping at the VRAM edges.
void sw_fill_rect(int x, int y, int w, int h, uint16_t colour);
// Row by row, top to bottom, honouring the mask bits; w above 1024 and h above 512 are clamped.
void sw_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void sw_vram_write(int x, int y, uint16_t value);
uint16_t sw_vram_read(int x, int y);
void sw_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src);
void sw_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst);

// --- Display readout (32-bit pixels 0xFFRRGGBB, pitch in bytes) ----------------------------------
int sw_render_display(uint32_t* out, int pitch, int x, int y, int w, int h);
// (w*s) x (h*s) pixels of the high-resolution surface; without one, the same as sw_render_display.
int sw_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h);

// --- Native-wide surfaces ------------------------------------------------------------------------
// width: surface width in VRAM pixels (4:3 width plus both margins), <= 0 switches them off.
void sw_wide_configure(int width, int margin);
int sw_wide_set_view(int enabled, int shift, int pad_left, int pad_right);  // returns the stored shift
uint16_t* sw_wide_set_target(int base);  // the framebuffer's VRAM x; null when no surface is free
void sw_wide_disable_target(void);
void sw_wide_clear(int base, int y, int h, uint16_t colour);
void sw_wide_clear_margins(int base, int y, int h, uint16_t colour, int flags);  // bit 0 left, bit 1 right
int sw_render_wide_display(uint32_t* out, int pitch, int base, int y, int h);
int sw_wide_width(void);
int sw_wide_dump_full(uint32_t* out, int capacity, int* width_out, int* height_out, int base);
void sw_wide_feedback_rect(int src_base, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r, int g,
                           int b, int raw, int mode);
void sw_wide_emit_tile(int clip_top, int x, int y, int u, int v, uint16_t clut_x, uint16_t clut_y, uint16_t tpage,
                       uint32_t colour, int semi, int mode, int raw);

// --- State image "PSXSWS1" -----------------------------------------------------------------------
// The drawing state, the 1x VRAM and the high-resolution surface in one flat little-endian image.
uint64_t sw_state_size(void);
// 0 (nothing written) while wide surfaces are configured or when the buffer is too small.
int sw_state_save(uint8_t* buffer, uint64_t capacity);
// 0 and nothing changed unless the image is whole and valid for its stored scale.
int sw_state_load(const uint8_t* image, uint64_t size);

}  // extern "C"
