// gpu_vk_renderer.h — the Vulkan renderer: VRAM drawn into a GPU image at an internal scale of 1..4,
// with the software rasteriser as its exact CPU copy.
//
// The start-up code creates the game window with Vulkan support, tells the renderer its present-mode
// wish and makes its context, all through the backend table (VK_BACKEND, whose slots carry these
// entries); a context that cannot be made means "no Vulkan here" (its reason was printed as
// "vessik: vulkan: ...") and the caller goes on with the software renderer. Vulkan is reached only
// through the loader that SDL loads; no validation layer is ever enabled.
//
// The vkb_* functions of vk_backend.h are the backend slots the drawing front calls (emulator
// thread only, no locks). They keep three copies of VRAM coherent: the CPU VRAM bound by vkb_init
// (written at once by the software rasteriser), the RGBA8 VRAM image at internal resolution (alpha = mask bit), and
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

// --- Coherence -----------------------------------------------------------------------------------
// Makes the CPU VRAM current (screenshots, debug dumps, before netplay takes the software renderer).
void vk_renderer_sync_cpu(void);
// Rebuilds both GPU images from the CPU VRAM after a machine state was loaded into it.
void vk_renderer_restage_vram_after_savestate(void);

}  // extern "C"
