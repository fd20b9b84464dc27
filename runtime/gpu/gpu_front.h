// gpu_front.h — the drawing front: the only way from the GPU command processor to a renderer.
//
// Every `gr_` function forwards to the selected backend table (`GpuBackendOps`, gpu_backend.h) with
// the table's own state record and, around the calls that change VRAM, tells the texture-replacement
// front what was drawn, uploaded or copied. The front selects one of the static tables (software,
// OpenGL, Vulkan), lets the GPU call recorder put a wrapping table in front of the selected one, and
// says which kind is in force. It starts on the software table. What a caller needs of a renderer
// beyond drawing is a capability bit or a slot the table fills: callers ask those, never which kind
// is selected. Options are offered to every renderer, selected or not. Emulation thread only; no
// locks.
#pragma once

#include <cstdint>

#include "runtime/gpu/gpu_backend.h"

extern "C" {

enum : int { GR_BACKEND_SOFTWARE = 0, GR_BACKEND_OPENGL = 1, GR_BACKEND_VULKAN = 2 };

// --- Selection -----------------------------------------------------------------------------------
// 1 OpenGL, 2 Vulkan (each falls back to software with a line on standard output when the build has
// no such backend), anything else software. Does not initialise the backend: the GPU reset does.
void gr_set_backend(int kind);
int gr_backend(void);
int gr_backend_is_software(void);
// With the OpenGL kind: take the OpenGL provider's current table again (render thread start/stop).
void gr_refresh_backend(void);
// The call recorder's three: the table in front, replacing it without changing the kind, and the hook
// gr_set_backend calls (with the requested kind) before it switches.
const GpuBackendOps* gr_backend_table(void);
void gr_backend_table_replace(const GpuBackendOps* table);
void gr_record_set_stop_hook(void (*hook)(int kind));
int gr_wide_supported(void);

// --- State ---------------------------------------------------------------------------------------
int gr_init(uint16_t* vram);
void gr_set_scale(int scale);
int gr_scale(void);
void gr_set_texture_filter(int filter);
int gr_texture_filter(void);
void gr_set_semi_transparency(int enabled, int mode);
void gr_set_mask_bits(int set_mask_bit, int check_mask_bit);
void gr_set_texture_window(uint32_t word);
void gr_set_color_modulation(int r, int g, int b, int raw);
void gr_set_precise_triangle(int enabled, int x0, int y0, int x1, int y1, int x2, int y2);
void gr_set_perspective_triangle(int enabled, float w0, float w1, float w2);
void gr_set_depth_triangle(int enabled, float z0, float z1, float z2);
void gr_set_dither(int enabled);
void gr_set_draw_area(int left, int top, int right, int bottom);
void gr_get_draw_area(uint32_t* left, uint32_t* top, uint32_t* right, uint32_t* bottom);
void gr_set_draw_offset(int x, int y);
void gr_display_mode_changed(void);

// --- VRAM and primitives -------------------------------------------------------------------------
void gr_fill_rect(int x, int y, int w, int h, uint16_t colour);
void gr_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
void gr_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                              uint16_t c2);
void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                               int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, int rgb0, int x1, int y1, int u1, int v1,
                                      int rgb1, int x2, int y2, int u2, int v2, int rgb2, uint16_t clut_x,
                                      uint16_t clut_y, uint16_t texpage, int raw);
void gr_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t texpage);
void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                  uint16_t clut_y, uint16_t texpage);
void gr_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
void gr_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
void gr_vram_write(int x, int y, uint16_t pixel);
uint16_t gr_vram_read(int x, int y);
void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t* pixels);
void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst);
// A CPU-to-VRAM upload: opened on the backend, then committed with its pixels (which closes it).
void gr_vram_upload_begin(int x, int y, int w, int h);
void gr_vram_upload_commit(int x, int y, int w, int h, const uint16_t* pixels);
void gr_vram_upload_set_open(int open);

// --- Readout and native-wide surfaces ------------------------------------------------------------
int gr_render_display(uint32_t* dst, int pitch, int x, int y, int w, int h);
int gr_render_display_hires(uint32_t* dst, int pitch, int x, int y, int w, int h);
void gr_wide_configure(int width, int height);
void gr_wide_set_view(int enabled, int a, int b, int c);
void gr_wide_set_target(int target);
void gr_wide_disable_target(void);
void gr_wide_clear(int base, int y, int h, uint16_t colour);
void gr_wide_clear_margins(int base, int y, int h, uint16_t colour, int flags);
int gr_render_wide_display(uint32_t* dst, int pitch, int target, int first_line, int line_count);
int gr_wide_dump_full(uint32_t* dst, int capacity, int* width, int* height, int option);
void gr_wide_feedback_rect(int src_base, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r, int g,
                           int b, int raw, int mode);

// --- Renderer capabilities, options and queries --------------------------------------------------
// What a caller may rely on, from the selected table (GPU_CAP_* bits), and its name.
uintptr_t gr_caps(void);
const char* gr_backend_name(void);
// The selected renderer's mod texture banks, native-wide note and projected triangles (each answers
// 0, or does nothing, when the renderer has no such slot).
int gr_select_texture_bank(uint32_t id, int live_clut);
void gr_forget_texture_banks(uint32_t start, int count);
int gr_texture_banks_supported(void);
void gr_note_wide_triangle_recovery(int flag);
int gr_projective_ready(void);
void gr_draw_projected_triangle(const GpuProjVertex v[3], uint16_t tpage, uint16_t clut_x, uint16_t clut_y, int raw,
                                int semi, int persp);
// Options (GPU_OPTION_*), offered to every renderer, selected or not. The setter's answer is that of
// the last renderer that has the option (0 when none has it); a read is answered by the first that
// has it, else `none`.
int gr_set_option(int option, int value);
int gr_option(int option, int none);

// --- Geometry snapshots of the presentation-GPU interface ------------------------------------------
// 1 when the selected renderer serves the interface itself (its geometry slots); the interface then
// hands the calls below to it. The provider is offered to every renderer that serves it.
int gr_geometry_served(void);
void gr_geometry_set_provider(GpuGeometryProvider provider, void* user);
void gr_geometry_invalidate(void);
uint64_t gr_geometry_snapshot(void);
int gr_geometry_retain(uint64_t id);
void gr_geometry_release(uint64_t id);
int gr_geometry_render(const PresentationTriangle* triangles, uint32_t count, const PresentationDrawState* states,
                       uint32_t state_count);
uint64_t gr_geometry_output_version(void);
int gr_geometry_output_ready(uint64_t version);
int gr_geometry_read_rgba(uint8_t* out, uint64_t bytes, int x, int y, int w, int h);

}  // extern "C"
