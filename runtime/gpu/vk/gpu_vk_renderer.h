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

// --- Presentation (the host frame callback, at every VBlank) --------------------------------------
// Each present waits for its frame slot (two in flight), shows the picture letterboxed to the
// display aspect (or 4:3 with force_43) in the window with the overlays copied on top, and closes
// one performance record. A frame that cannot be acquired is skipped and the window keeps the last
// picture.
// The VRAM display area (native pixels); 0 only without a context.
int vk_renderer_present_vram(int x, int y, int w, int h, int linear, int force_43);
// The native-wide surface of display base x, its lines y .. y + h - 1; 0 when no surface serves it
// (the caller presents VRAM instead).
int vk_renderer_present_wide(int base_x, int y, int h, int linear);
// A picture made on the CPU (24-bit movie frames): B8G8R8A8 pixels (0xAARRGGBB words), rows packed.
void vk_renderer_present_cpu(const uint32_t* pixels, int w, int h, int linear, int force_43);
// A black frame (display off, the rewind pause) with the overlays on it.
void vk_renderer_present_blank(void);
// The display aspect; num <= 0 or den <= 0 means 4:3.
void vk_renderer_set_display_aspect(int num, int den);
// The last closed performance records (at most `max`, 256 kept; a negative max asks for all),
// oldest first, as a JSON array written into `buf` (never beyond `size` bytes); its length.
int vk_perf_json(char* buf, int size, int max);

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
