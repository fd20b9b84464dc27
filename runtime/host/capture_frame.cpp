// capture_frame.cpp — hands the displayed picture to the capture at every VBlank (see capture_frame.h).
#include "runtime/host/capture_frame.h"

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/host/host_events.h"
#include "runtime/host/pad_capture.h"
#include "runtime/host/present_cadence.h"
#include "runtime/host/replay_host.h"
#include "runtime/ui/capture.h"
#include "runtime/ui/osd.h"

namespace {

std::vector<uint8_t> s_rgb;  // reused while the display size stays the same
bool s_scripted;
double s_clock_ms;
// The window picture's software renderer, kept so that the overlays' cached textures stay valid.
SDL_Surface* s_surface;
SDL_Renderer* s_renderer;
SDL_Texture* s_picture;
int s_picture_w, s_picture_h;

uint64_t capture_clock() { return uint64_t(s_clock_ms); }
uint32_t capture_clock32() { return uint32_t(uint64_t(s_clock_ms)); }

void sync_cpu_copy() {
    // The display is read from the CPU copy of VRAM, which a hardware renderer brings up to date with
    // what only its GPU copy holds.
    gr_sync_cpu_vram();
}

void store_display() {
    sync_cpu_copy();
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    if (d.width <= 0 || d.height <= 0) return;
    s_rgb.resize(std::size_t(d.width) * std::size_t(d.height) * 3);
    uint8_t* p = s_rgb.data();
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x, p += 3) gpu_display_pixel_rgb(&d, x, y, p, p + 1, p + 2);
    psx_capture_store_frame(s_rgb.data(), d.width, d.height);
}

void store_picture() {
    int w = 0, h = 0;
    if (!psx_capture_size(&w, &h)) return store_display();
    s_rgb.resize(std::size_t(w) * std::size_t(h) * 3);
    if (!host_capture_window_picture(w, h, s_rgb.data())) {
        psx_capture_store_failed(SDL_GetError());
        return;
    }
    psx_capture_store_frame(s_rgb.data(), w, h);
}

// After a step: the script's word for this frame becomes the host pad, and the clock moves one frame.
void script_advance() {
    int p1 = 0xFFFF, p2 = -1;
    if (!psx_capture_input(&p1, &p2)) return;
    if (!s_scripted) {
        s_scripted = true;
        s_clock_ms = 1000.0;
        host_events_set_clock(capture_clock);
        host_osd_set_clock(capture_clock32);
    } else {
        s_clock_ms += g_guest_frame_period_ms > 0 ? g_guest_frame_period_ms : 1000.0 / 59.94;
    }
    host_headless_pad_set_script(p1);
}

void drop_renderer() {
    if (s_picture) SDL_DestroyTexture(s_picture);
    if (s_renderer) SDL_DestroyRenderer(s_renderer);
    if (s_surface) SDL_FreeSurface(s_surface);
    s_picture = nullptr;
    s_renderer = nullptr;
    s_surface = nullptr;
    s_picture_w = s_picture_h = 0;
}

bool ensure_renderer(int w, int h) {
    if (s_surface && (s_surface->w != w || s_surface->h != h)) drop_renderer();
    if (s_renderer) return true;
    s_surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (s_surface) s_renderer = SDL_CreateSoftwareRenderer(s_surface);
    return s_renderer != nullptr;
}

}  // namespace

extern "C" {

int host_capture_vblank_step(void) {
    if (!psx_capture_active() && !psx_capture_failed()) return 0;
    if (psx_capture_wants_readback()) store_picture();
    const int done = psx_capture_vblank();
    if (!done) script_advance();
    return done;
}

int host_capture_finish(void) {
    psx_capture_finish();
    return psx_capture_failed() ? 2 : 0;
}

int host_capture_loop_tick(void) {
    if (!s_scripted || !psx_capture_active()) return 0;
    if (host_capture_vblank_step()) host_capture_end_run(nullptr);
    return 1;
}

int host_capture_scripted(void) { return s_scripted ? 1 : 0; }

int host_capture_window_picture(int width, int height, uint8_t* rgb) {
    if (width <= 0 || height <= 0 || !rgb || !ensure_renderer(width, height)) return 0;
    sync_cpu_copy();
    GpuDisplayInfo d{};
    gpu_get_display_info(&d);
    SDL_SetRenderDrawColor(s_renderer, 0, 0, 0, 255);
    SDL_RenderClear(s_renderer);
    if (d.width > 0 && d.height > 0 && !d.disabled) {
        if (!s_picture || s_picture_w != d.width || s_picture_h != d.height) {
            if (s_picture) SDL_DestroyTexture(s_picture);
            s_picture = SDL_CreateTexture(s_renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, d.width,
                                          d.height);
            s_picture_w = d.width;
            s_picture_h = d.height;
        }
        void* px = nullptr;
        int pitch = 0;
        if (s_picture && SDL_LockTexture(s_picture, nullptr, &px, &pitch) == 0) {
            for (int y = 0; y < d.height; ++y) {
                uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(px) + std::size_t(y) * pitch);
                for (int x = 0; x < d.width; ++x) row[x] = gpu_display_pixel_argb(&d, x, y) | 0xFF000000u;
            }
            SDL_UnlockTexture(s_picture);
            // Letterboxed: the largest 4:3 area, centred.
            int w = width, h = width * 3 / 4;
            if (h > height) {
                h = height;
                w = height * 4 / 3;
            }
            const SDL_Rect dst{(width - w) / 2, (height - h) / 2, w, h};
            SDL_RenderCopy(s_renderer, s_picture, nullptr, &dst);
        }
    }
    host_osd_draw_sdl(s_renderer);
    SDL_RenderPresent(s_renderer);
    std::vector<uint32_t> argb(std::size_t(width) * std::size_t(height));
    if (SDL_RenderReadPixels(s_renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, argb.data(), width * 4) != 0) return 0;
    for (std::size_t i = 0; i < argb.size(); ++i) {
        rgb[i * 3] = uint8_t(argb[i] >> 16);
        rgb[i * 3 + 1] = uint8_t(argb[i] >> 8);
        rgb[i * 3 + 2] = uint8_t(argb[i]);
    }
    return 1;
}

void host_capture_end_run(const char* failure) { replay_exit(failure ? 2 : 0, failure ? failure : "capture-complete"); }

void host_capture_frame_reset(void) {
    drop_renderer();
    if (s_scripted) {
        host_events_set_clock(nullptr);
        host_osd_set_clock(nullptr);
        host_headless_pad_set_script(-1);
    }
    s_scripted = false;
}

}  // extern "C"
