// gpu_vk_renderer.h — the Vulkan renderer: VRAM drawn into a GPU image at an internal scale of 1..4,
// with the software rasteriser as its exact CPU copy.
//
// The start-up code creates the game window with Vulkan support, tells the renderer its present-mode
// wish and calls vk_renderer_init_context; 0 means "no Vulkan here" (its reason was printed as
// "vessik: vulkan: ...") and the caller goes on with the software renderer. Vulkan is reached only
// through the loader that SDL loads; no validation layer is ever enabled.
//
// The vkb_* functions are the backend slots the drawing front calls (emulator thread only, no
// locks). They keep three copies of VRAM coherent: the CPU VRAM bound by vkb_init (written at once
// by the software rasteriser), the RGBA8 VRAM image at internal resolution (alpha = mask bit), and
// a native R16_UINT image of the raw words that textured drawing samples. CPU writes reach the GPU
// through merged upload rectangles; the CPU VRAM is refreshed from the GPU by a whole read-back
// when the GPU has drawn since the last one (never while the display is in 24-bit colour, when the
// CPU copy is authoritative, and never during netplay).
//
// Every entry point returns at once while no complete context exists (except the setters, which
// still feed the software rasteriser). vk_renderer_shutdown releases everything and may be called
// any number of times; a later vk_renderer_init_context starts from nothing.
#pragma once

#include <cstdint>

struct SDL_Window;

extern "C" {

// --- Context -------------------------------------------------------------------------------------
// Builds instance, surface, device, swapchain, VRAM images, pipelines and buffers; 1 when ready.
int vk_renderer_init_context(SDL_Window* window);
void vk_renderer_shutdown(void);
// The host's swap interval (0 = no vertical synchronisation); applies at the next swapchain creation.
void vk_renderer_set_present_mode(int mode);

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

// --- VRAM transfers, fill and copy (backend slots 13-14, 26-29, 45) ------------------------------
void vkb_fill_rect(int x, int y, int w, int h, uint16_t colour);
void vkb_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void vkb_vram_write(int x, int y, uint16_t value);
uint16_t vkb_vram_read(int x, int y);
void vkb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src);
void vkb_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst);
// Follows the display's colour depth: 1 while the 24-bit policy (CPU VRAM authoritative) holds.
int vkb_depth24_upload_policy(void);

// --- Coherence -----------------------------------------------------------------------------------
// Makes the CPU VRAM current (screenshots, debug dumps, before netplay takes the software renderer).
void vk_renderer_sync_cpu(void);
// Rebuilds both GPU images from the CPU VRAM after a machine state was loaded into it.
void vk_renderer_restage_vram_after_savestate(void);

}  // extern "C"
