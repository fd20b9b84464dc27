// gl_backend.h — the OpenGL renderer's backend table as the drawing front selects it.
//
// GL_BACKEND is the direct table: every slot runs the glb_* function below on the calling thread,
// with the context current. Its texture-replacement notes and upload bracket (42, 43) are empty:
// the front then does without them. Only the renderer, its tables and its tests call the slots
// directly; everything else goes through the table.
#pragma once

#include <cstdint>

#include "runtime/gpu/gpu_backend.h"

extern "C" {

extern const GpuBackendOps GL_BACKEND;
// The render thread's recorder: the same slots, recorded into the ring on the emulation thread and
// replayed through GL_BACKEND on the render thread (gpu_gl_rth_record.cpp).
extern const GpuBackendOps GL_RT_BACKEND;

// The table the front uses for OpenGL: the render-thread recorder's while the render thread runs,
// else GL_BACKEND.
const GpuBackendOps* gl_backend_get(void);

// --- Backend slots (direct form) -----------------------------------------------------------------
// Every state slot also passes the call on to the software rasteriser, whose CPU copy stays exact.
int glb_init(uint16_t* vram);  // binds the CPU copy and resets the software rasteriser with it
void glb_set_scale(int scale); // the requested internal scale 1..32, sized at the next init
int glb_scale(void);           // the scale the picture is produced at
void glb_set_texture_filter(int mode);  // 0 nearest, 1 bilinear, 2 stable, 3 edge-directed; others 0
int glb_texture_filter(void);
void glb_set_semi_transparency(int enabled, int mode);
void glb_set_mask_bits(int set_mask, int check_mask);
void glb_set_texture_window(uint32_t word);
void glb_set_color_modulation(int r, int g, int b, int raw);
void glb_set_precise_triangle(int enable, int x0, int y0, int x1, int y1, int x2, int y2);
void glb_set_perspective_triangle(int enable, float q0, float q1, float q2);
void glb_set_dither(int bit);
void glb_set_depth_triangle(int enable, float z0, float z1, float z2);
void glb_set_draw_area(int x1, int y1, int x2, int y2);
void glb_get_draw_area(uint32_t* x1, uint32_t* y1, uint32_t* x2, uint32_t* y2);
void glb_set_draw_offset(int x, int y);
void glb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
void glb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                               uint16_t c2);
void glb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t tpage);
void glb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, int c0, int x1, int y1, int u1, int v1,
                                       int c1, int x2, int y2, int u2, int v2, int c2, uint16_t clut_x,
                                       uint16_t clut_y, uint16_t tpage, int raw);
void glb_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
void glb_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                            uint16_t tpage);
void glb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                   uint16_t clut_y, uint16_t tpage);
void glb_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
void glb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
void glb_fill_rect(int x, int y, int w, int h, uint16_t colour);
void glb_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void glb_vram_write(int x, int y, uint16_t value);
uint16_t glb_vram_read(int x, int y);
void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src);
void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst);
int glb_render_display(uint32_t* dst, int pitch, int x, int y, int w, int h);
int glb_render_display_hires(uint32_t* dst, int pitch, int x, int y, int w, int h);

// Slots 33-40 and 44: native-wide surfaces (see gpu_gl_wide.cpp). width 0 switches wide drawing
// off; the readout returns the stored channels with alpha 0xFF, the dump the raw BGRA words with the
// mask bit in alpha (0 when the capacity is below one surface row).
void glb_wide_configure(int width, int offset);
void glb_wide_set_view(int enabled, int shift, int pad_left, int pad_right);
uintptr_t glb_wide_set_target(int base);
void glb_wide_disable_target(void);
void glb_wide_clear(int base, int y, int h, uint16_t colour);
void glb_wide_clear_margins(int base, int y, int h, uint16_t colour, int sides);
int glb_render_wide_display(uint32_t* out, int stride, int base, int y, int h);
int glb_wide_dump_full(uint32_t* out, int capacity, int* width_out, int* height_out, int base);
void glb_wide_feedback_rect(int src_base, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r, int g,
                            int b, int raw, int semi);
// Slot 45: the display mode changed (enters or leaves the 24-bit display policy).
void glb_display_mode_changed(void);

}  // extern "C"
