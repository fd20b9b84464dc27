// frame_present.cpp — the present step (see frame_present.h).
//
// The presenters, by what the renderer whose context is on the window can do (its capability bits).
// One that presents views from its surface (OpenGL) shows the displayed VRAM rectangle, the netplay
// view and the split-screen halves from its internal-resolution surface, and only 24-bit frames
// (and every frame while the surface present is off) are staged on the CPU and handed over as an
// image. Another presenter (Vulkan) shows whole frames from its surface and is handed the rest as
// staged pictures. Without one, frames are staged on the CPU (24-bit scan-out, the high-resolution
// readout at scales of 2 or more, a native-wide render when the engine has one, else pixel by pixel
// through the display's colour path) and shown by the software presentation.
#include "runtime/host/frame_present.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "runtime/core/frame_count.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/mdec.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/widescreen/widescreen_gpu.h"
#include "runtime/gpu/widescreen/ws_present.h"
#include "runtime/host/frame_diag.h"
#include "runtime/host/game_window.h"
#include "runtime/host/present_cadence.h"
#include "runtime/host/sw_present.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/ui/osd.h"

extern "C" {
bool s_disabled_frame_presented;
bool s_force_present_after_load;
int s_d24_prev_mdec, s_d24_saw_gap = 1, s_d24_cutover_blank;
int g_gl_fbo_present = 1;
int g_video_fmv_filter;
uint64_t s_fmv_timeline_epoch;
}

extern "C" {

void depth24_cutover_note(bool depth24, bool r3, bool r30) {
    if (!depth24) {
        s_d24_prev_mdec = 0;
        s_d24_cutover_blank = 0;
        s_d24_saw_gap = 1;
        return;
    }
    if (!r30) s_d24_saw_gap = 1;
    if (r3 && (s_d24_saw_gap || !r30) && !s_d24_prev_mdec) {
        s_d24_cutover_blank = 2;
        s_d24_saw_gap = 0;
    }
    s_d24_prev_mdec = r3 ? 1 : 0;
}

void present_crop_to_half(uint32_t* pixels, int* width, int height, int slot) {
    const int w = *width, half = w / 2, col = slot == 0 ? 0 : w - half;
    for (int i = 0; i < height; ++i)
        std::memmove(pixels + size_t(i) * half, pixels + size_t(i) * w + col, size_t(half) * 4);
    *width = half;
}

uint32_t frame_present_stage_plain(uint32_t* out, int w, int h) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) out[size_t(r) * w + c] = gpu_display_pixel_argb(&info, c, r);
    return uint32_t(w) * uint32_t(h);
}

void frame_present_reset(void) {
    s_disabled_frame_presented = false;
    s_force_present_after_load = false;
    s_d24_prev_mdec = 0;
    s_d24_saw_gap = 1;
    s_d24_cutover_blank = 0;
}

// A picture staged in the pixel buffer, shown whole by the presenter.
static void present_staged(int width, int height, int linear, bool pin) {
    GpuPresentImage image{};
    image.pixels = sdl_pixel_buf;
    image.width = width;
    image.height = height;
    image.linear = linear;
    image.pin = pin ? 1 : 0;
    gr_present_image(&image);
}

// How this frame reaches the window, whichever presenter shows it: the 4:3 pin, the netplay local
// view or split-screen slot, the native-wide extension (told to the engine) and the fixed frame.
struct FrameLayout {
    bool pin43, lv, npwide, wide, nw;
    int lx, ly, lw, lh, slot, pw, fx, fw;
};
static FrameLayout frame_layout(const GpuDisplayInfo& info) {
    const int w = info.width, h = info.height;
    const bool d24 = info.depth24 != 0;
    FrameLayout l{};
    l.pin43 = d24 || !g_ws_engaged || gpu_ws_present_native_43();
    l.lv = !d24 && psx_netplay_local_view(w, h, &l.lx, &l.ly, &l.lw, &l.lh) && l.lw > 0 && l.lh > 0;
    l.slot = l.lv ? -1 : netplay_local_viewport_slot();
    const bool nw_active = ws_native_wide_active() && gr_wide_supported();
    l.npwide = l.slot != -1 && g_ws_engaged && nw_active && gpu_ws_netplay_local_viewport_width() > 0;
    l.wide = !l.pin43 && !d24 && g_ws_engaged && nw_active && !l.lv && (l.slot == -1 || l.npwide);
    l.pw = w;
    if (l.wide) {
        if (l.npwide) {
            l.pw = gpu_ws_netplay_local_viewport_width();
        } else {
            const int e = ws_nw_extra();
            l.pw = w + e;
            gpu_ws_note_wide_present(e / 2, l.pw);
        }
    }
    l.nw = g_ws_engaged && (g_netplay_local_viewport == 1 && !g_netplay_local_viewport_projection
                                ? g_ws_projection_mode == 2
                                : g_ws_native_wide != 0);
    if (!gpu_ws_fixed_frame_geometry(&l.fx, &l.fw)) l.fx = l.fw = 0;
    return l;
}

// The present of one frame by a presenter that shows views from its surface (the display is on).
// Returns 1 when shown.
static int surface_present_step(const GpuDisplayInfo& info, int staged_h) {
    const int x = info.display_x, y = info.display_y, w = info.width, h = info.height;
    const bool d24 = info.depth24 != 0;
    const FrameLayout l = frame_layout(info);
    const bool pin43 = l.pin43, wide = l.wide, npwide = l.npwide, nw = l.nw;
    const int slot = l.slot, pw = l.pw, lx = l.lx, ly = l.ly, lw = l.lw, lh = l.lh;
    // The fixed frame keeps the 4:3 centre of a wide picture at the wide picture's scale.
    gr_set_fixed_frame(l.fx, l.fw);
    gr_set_option(GPU_OPTION_FMV_FILTER, g_video_fmv_filter);
    gr_set_option(GPU_OPTION_PRESENT_DEPTH24, d24 ? 1 : 0);
    const int sh = d24 ? staged_h : h;
    // Room for a staged picture first (a frame that cannot have it is not presented at all).
    if (!ensure_sdl_pixel_buf_capacity(uint64_t(pw) * uint64_t(std::max(sh, h)))) return 0;
    PresentRingRecord* rec = present_ring_commit(pin43 ? 1 : wide ? 2 : 3, uint16_t(w), uint16_t(sh), uint16_t(pw));
    if (g_gl_fbo_present && !d24) {
        if (l.lv) {
            gr_present_vram(x + lx, y + ly, lw, lh, g_video_aa, 1);
            return 1;
        }
        if (slot != -1 && !npwide) {
            const int half = w / 2;
            gr_present_vram(slot == 0 ? x : x + w - half, y, half, h, g_video_aa, 0);
            return 1;
        }
        if (!wide) {
            gr_present_vram(x, y, pw, h, g_video_aa, nw || pin43 ? 1 : 0);
            return 1;
        }
        const uint32_t shutter = npwide ? 0x10000 : gpu_ws_shutter_open();
        if (gr_present_wide(npwide ? gpu_ws_netplay_local_viewport_base_x() : x, y, h, g_video_aa, shutter))
            return 1;
        // No wide surface serves this frame: its plain picture is staged instead.
    }
    if (!d24) gr_sync_cpu_vram();
    // The picture is converted on the CPU and shown as an image (a wide frame as its plain picture,
    // which the ring records as the fallback it is).
    if (wide && rec) {
        rec->kind = 3;
        rec->sub_kind = 1;
        rec->present_width = uint16_t(w);
    }
    if (d24)
        depth24_stage_scanout(&info, sdl_pixel_buf, uint32_t(w));
    else
        frame_present_stage_plain(sdl_pixel_buf, w, h);
    GpuPresentImage image{};
    image.pixels = sdl_pixel_buf;
    image.width = w;
    image.height = sh;
    image.linear = g_video_aa;
    image.pin = pin43 || (wide && nw) ? 1 : 0;
    image.guest_cycle = psx_cycle_count;
    image.guest_frame = s_frame_count;
    image.timeline_epoch = s_fmv_timeline_epoch;
    image.stream_generation = cdrom_get_stream_generation();
    image.stream_start_sector = cdrom_get_stream_start_lba();
    image.delivered_sector = cdrom_get_delivered_lba();
    image.decode_count = int(mdec_get_decode_count());
    gr_present_image(&image);
    return 1;
}

int frame_present_step(void) {
    const uint64_t t0 = frame_diag_present_begin();
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const int x = info.display_x, y = info.display_y, w = info.width, h = info.height;
    const bool d24 = info.depth24 != 0;
    const int staged_h = (d24 && info.frame_height) ? info.frame_height : h;
    if (d24)
        depth24_cutover_note(true, mdec_recently_active(3) != 0, mdec_recently_active(30) != 0);
    else
        depth24_cutover_note(false, false, false);

    if (info.disabled || w == 0 || h == 0) {
        present_ring_commit(0, uint16_t(w), uint16_t(h), 0);
        int shown = 0;
        if (!s_disabled_frame_presented || s_force_present_after_load) {
            s_disabled_frame_presented = true;
            s_force_present_after_load = false;
            if (game_window_presenter()) {
                gr_present_blank();
                netplay_note_present();
                shown = 1;
            } else if (sdl_renderer || ensure_sw_sdl_present() == 0) {
                SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
                SDL_RenderClear(sdl_renderer);
                host_osd_draw_sdl(sdl_renderer);
                software_present_with_telemetry(sdl_renderer);
                netplay_note_present();
                shown = 1;
            }
        }
        frame_diag_present_end(t0);
        return shown;
    }
    s_disabled_frame_presented = false;
    if (game_window_presenter() & GPU_CAP_PRESENTS_VIEWS) {
        if (s_force_present_after_load) gr_present_invalidate();
        s_force_present_after_load = false;
        const int shown = surface_present_step(info, staged_h);
        if (shown) netplay_note_present();
        frame_diag_present_end(t0);
        return shown;
    }
    s_force_present_after_load = false;

    const FrameLayout l = frame_layout(info);
    const bool pin43 = l.pin43, lv = l.lv, wide = l.wide, nw = l.nw, ownwide = l.wide && !l.npwide;
    const int lx = l.lx, ly = l.ly, lw = l.lw, lh = l.lh, fx = l.fx, fw = l.fw, slot = l.slot;
    bool npwide = l.npwide;
    int pw = l.pw;

    int s = std::max(gr_scale(), g_video_scale);
    s = s > 4 ? 4 : s < 2 ? 1 : s;
    if (!ensure_sdl_pixel_buf_capacity(uint64_t(pw) * uint64_t(std::max(staged_h, h)) * uint64_t(s) * uint64_t(s))) {
        frame_diag_present_end(t0);
        return 0;
    }
    PresentRingRecord* rec = present_ring_commit(pin43 ? 1 : wide ? 2 : 3, uint16_t(w), uint16_t(staged_h), uint16_t(pw));

    // Another presenter shows VRAM (or a wide surface) from the GPU; only 24-bit frames are
    // converted on the CPU. A wide surface it does not have gives the plain picture of the display.
    if (game_window_presenter() && slot == -1 && !lv) {
        if (d24) {
            if (pw > 0) {
                depth24_stage_scanout(&info, sdl_pixel_buf, uint32_t(pw));
                present_staged(pw, staged_h, 0, pin43);
            }
        } else if (!wide || !gr_present_wide(x, y, h, g_video_aa, 0x10000)) {
            if (wide && rec) {
                rec->kind = 3;
                rec->sub_kind = 1;
                rec->present_width = uint16_t(w);
            }
            gr_present_vram(x, y, wide ? w : pw, h, g_video_aa, (nw || pin43) ? 1 : 0);
        }
        netplay_note_present();
        frame_diag_present_end(t0);
        return 1;
    }

    // CPU staging; the netplay restrictions keep native scale. The high-resolution readout comes at
    // the renderer's own scale, so that is the staging scale: a picture staged at any other scale
    // would fill only part of the texture area that is shown.
    bool pin = pin43;
    uint32_t shutter = ownwide ? gpu_ws_shutter_open() : 0x10000;
    const bool restricted = s_netplay_sw_gpu_locked || s_netplay_gl_present || s_netplay_sim_native_scale;
    const int rs = gr_scale();
    int ss = (rs >= 2 && rs <= 4 && (!restricted || netplay_gl_dual_quality())) ? rs : 1;
    int width = 0, height = 0;
    bool staged = false;
    if (wide) {
        const int gs = gr_scale();
        if (sdl_pixel_buf_capacity >= uint64_t(h) * gs * (uint64_t(gs) * pw) &&
            gr_render_wide_display(sdl_pixel_buf, gs * pw * 4, npwide ? gpu_ws_netplay_local_viewport_base_x() : x, y, h) > 0) {
            width = gs * pw;
            height = gs * staged_h;
            pin = pin || d24;
            staged = true;
        } else {
            if (rec) {
                rec->kind = 3;
                rec->sub_kind = 1;
                rec->present_width = uint16_t(w);
            }
            pin = pin || d24 || nw;
            shutter = 0x10000;
            pw = w;
            npwide = false;  // the plain picture is the whole display: crop it to the local half
        }
    }
    if (!staged) {
        if (d24) {
            depth24_stage_scanout(&info, sdl_pixel_buf, uint32_t(pw));
            ss = 1;
        } else if (ss >= 2) {
            gr_render_display_hires(sdl_pixel_buf, pw * ss * 4, x, y, pw, h);
        } else {
            frame_present_stage_plain(sdl_pixel_buf, pw, h);
        }
        width = ss * pw;
        height = ss * staged_h;
    }
    if (lv) {
        for (int i = 0; i < ss * lh; ++i)
            std::memmove(sdl_pixel_buf + size_t(i) * ss * lw, sdl_pixel_buf + size_t(ss * ly + i) * width + size_t(ss) * lx,
                         size_t(ss) * lw * 4);
        width = ss * lw;
        height = ss * lh;
        pin = true;
    } else if (!npwide && crop_present_to_netplay_local_viewport(sdl_pixel_buf, &width, height)) {
        pin = false;
    }
    if (game_window_presenter()) {
        // A netplay view staged on the CPU: the presenter shows it as a picture.
        present_staged(width, height, g_video_aa, pin);
        netplay_note_present();
        frame_diag_present_end(t0);
        return 1;
    }
    SwFrame f{};
    f.pixels = sdl_pixel_buf;
    f.width = width;
    f.height = height;
    f.pin = pin;
    f.local_view = lv;
    f.shutter = shutter;
    f.present_width = pw;
    f.fixed_inset = fx;
    f.fixed_total = fw;
    f.staged_height = staged_h;
    f.depth24 = d24;
    const bool shown = sw_present_frame(&f);
    frame_diag_present_end(t0);
    return shown ? 1 : 0;
}

}  // extern "C"
