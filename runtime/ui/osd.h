// osd.h — the on-screen display: a transient notice, a persistent status line, up to two
// diagnostic lines and the volume bar, rendered on demand into ARGB8888 images for the presenters.
//
// The notice box is at most 1032 x 64 pixels: texts are drawn byte by byte in the 8 x 8 font at
// twice its size, wrapped to three lines of 38 characters (a "Label: rest" keeps its label on a
// line of its own; a text too long for three lines ends in "..."). The volume bar is 32 x 240.
// A notice and the volume bar expire lazily, on 32-bit millisecond ticks compared by their signed
// difference, so the counter's wrap does no harm. When an overlay vanishes one more frame is asked
// for (host_osd_needs_present) so that the presenter erases it; host_osd_present_done ends that.
//
// Callers: the frame loop, the menus, rewind and replays set the texts; the OpenGL and Vulkan
// presenters take the images and call host_osd_present_done; the software renderer's SDL path
// calls host_osd_draw_sdl, which also draws the rewind strip and the in-game menu image (the game
// window calls host_osd_release_sdl before it destroys that renderer). There is no lock: setters
// and image getters all run on the emulation thread (the OpenGL render thread draws the copies
// recorded with each present). Each image stays valid until the next call.
#pragma once

#include <cstdint>

struct SDL_Renderer;

extern "C" {

// Shows `text` for `ms` milliseconds (2000 when ms <= 0), replacing the current notice at once;
// a null or empty text changes nothing. Texts are cut at 255 characters.
void host_osd_push(const char* text, int ms);
// A non-empty text becomes the status line (its length returned); null or empty removes it (the
// previous "shown" flag returned).
int host_osd_set_status(const char* text);
// Two diagnostic lines of up to 63 characters drawn below the text; nonzero when a line is set.
int host_osd_set_diagnostics(const char* line1, const char* line2);
// Shows the volume bar at `percent` (0..100) for `ms` milliseconds (2000 when ms <= 0).
void host_osd_show_volume(int percent, int ms);

// The contract every overlay image provider keeps (the two below, psx_rewind_overlay_image,
// psx_savestate_menu_overlay_image, psx_host_menu_overlay_image): nonzero with the image (0xAARRGGBB,
// rows packed, valid until the provider's next call) while it has something to show, else 0 with a
// null pointer and zero sizes; any output may be null.
typedef int (*HostOverlayImage)(const uint32_t** pixels, int* width, int* height);

// An overlay wants this frame presented (it shows, or one has just vanished).
int host_osd_needs_present(void);
// The notice box and the volume bar as images (0xAARRGGBB, rows packed): nonzero with the outputs
// filled while shown, else 0 with a null pointer and zero sizes. Any output may be null.
int host_osd_image(const uint32_t** pixels, int* width, int* height);
int host_osd_volume_image(const uint32_t** pixels, int* width, int* height);
// A presenter showed a frame with the overlays; the OR of the overlays still shown.
int host_osd_present_done(void);

// Draws the shown overlays (notice box, volume bar, rewind strip, in-game menu image) over the
// renderer's picture, scaled to its output; a null renderer does nothing.
void host_osd_draw_sdl(SDL_Renderer* renderer);
// Drops the textures host_osd_draw_sdl made on `renderer`; call it before destroying the renderer.
// A renderer made later may take the old one's address, and the textures remembered with that
// address are freed with the old renderer.
void host_osd_release_sdl(SDL_Renderer* renderer);

// The newest notice pushed and its duration ("" and 0 before any), for tests and diagnostics.
const char* host_osd_last_notice(int* ms);
// Tests: the millisecond clock (null: SDL's), and every overlay, text and the volume back to start.
void host_osd_set_clock(uint32_t (*now_ms)(void));
void host_osd_reset(void);

}  // extern "C"
