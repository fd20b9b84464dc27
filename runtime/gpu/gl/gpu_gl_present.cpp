// gpu_gl_present.cpp — the presents of the OpenGL renderer: the displayed VRAM rectangle from the
// internal-resolution surface, a CPU-composed image (or the high-definition replacement of a movie
// frame), a native-wide surface, a black frame, and the last swapped picture again; the
// unchanged-frame skip over the 16 x 16 presentation blocks, the hold copy of every swapped picture,
// invalidation and the probe counters. Each present ends in gl_swap_with_osd.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/config/env/env_record.h"
#include "runtime/core/frame_count.h"
#include "runtime/gpu/gl/gpu_gl_openxr.h"
#include "runtime/gpu/gpu_timeline.h"
#include "runtime/gpu/latency_ring.h"
#include "runtime/gpu/video_telemetry.h"
#include "runtime/gpu/gl/gl_postfx.h"
#include "runtime/gpu/gl/gpu_gl_internal.h"
#include "runtime/gpu/gl/presentation_gpu.h"
#include "runtime/gpu/textures/fmv_hd.h"

namespace gpu_gl {

int s_present_w = 0, s_present_h = 0;
int s_last_present_path = -1;
int s_force_present_remaining = 0;
uint64_t s_pgpu_raw_epoch = 0;
int s_last_dx = 0, s_last_dy = 0, s_last_dw = 0, s_last_dh = 0;
uint64_t s_probe_skip = 0, s_probe_swap = 0;
int s_hold_kind = 0;
int s_hold_split = 0;
GLuint s_hold_tex = 0, s_hold_fbo = 0;
int s_hold_tw = 0, s_hold_th = 0;
int s_fmv_filter_cfg = 0, s_present_d24 = 0, s_fmv_chroma = 0;
uint64_t s_fmv_chroma_frames = 0;
uint32_t s_cpu_wide_shutter = 0x10000;
int s_cpu_wide_shutter_reveal = 0, s_cpu_wide_shutter_total = 0;
int (*s_vsync_cadence_hook)(void) = nullptr;

void present_invalidate() {
    s_last_present_path = -1;
    s_force_present_remaining = 8;
    s_hold_kind = 0;
    std::memset(s_present_dirty, 0xFF, sizeof s_present_dirty);
    stereo_invalidate();
}

// The dirty-map words of the blocks a VRAM rectangle touches (clamped to VRAM), as row range and
// column mask.
struct BlockSpan {
    int r0, r1;
    uint64_t mask;
    bool empty;
};
static BlockSpan block_span(int x, int y, int w, int h) {
    const int x0 = std::clamp(x, 0, kVramW - 1), x1 = std::clamp(x + w - 1, 0, kVramW - 1);
    const int y0 = std::clamp(y, 0, kVramH - 1), y1 = std::clamp(y + h - 1, 0, kVramH - 1);
    if (w < 1 || h < 1) return {0, -1, 0, true};
    const int c0 = x0 >> 4, c1 = x1 >> 4;
    const uint64_t mask = (c1 - c0 == 63 ? ~0ull : ((1ull << (c1 - c0 + 1)) - 1)) << c0;
    return {y0 >> 4, y1 >> 4, mask, false};
}

bool present_blocks_dirty(int x, int y, int w, int h) {
    const BlockSpan s = block_span(x, y, w, h);
    for (int r = s.r0; r <= s.r1; ++r)
        if (s_present_dirty[r] & s.mask) return true;
    return false;
}

void present_blocks_clear(int x, int y, int w, int h) {
    const BlockSpan s = block_span(x, y, w, h);
    for (int r = s.r0; r <= s.r1; ++r) s_present_dirty[r] &= ~s.mask;
}

PresRecord s_pres_ring[kPresRing];
uint64_t s_pres_seq = 0;
int s_pres_probe = -1;  // PSX_GL_PRESENT_PROBE, read at the first present

// Keeps the present in the ring (with the probed pixels when asked for). Runs after the picture is
// drawn and before the OSD, so a probe sees the finished picture without the overlay.
void pres_record(int kind, int vx, int vy, int vw, int vh, int x, int y, int w, int h) {
    int W = 0, H = 0;
    present_drawable_size(&W, &H);
    psx_video_telemetry_compose(2, s_out_scale, vw, vh, W, H, w, h);
    pfx_run(kind, x, y, w, h, W, H);
    if (kind != 5) local_pair_present_shared(&x, &y, &w, &h);
    openxr_note_present(kind, x, y, w, h);
    if (s_pres_probe < 0) s_pres_probe = vessik_env_record().gpu.gl_present_probe.on ? 1 : 0;
    PresRecord& r = s_pres_ring[s_pres_seq % kPresRing];
    r = PresRecord{};
    r.frame = uint32_t(frame_count_now());
    r.ticks = SDL_GetTicks();
    r.kind = uint8_t(kind);
    r.vx = uint16_t(vx);
    r.vy = uint16_t(vy);
    r.vw = uint16_t(vw);
    r.vh = uint16_t(vh);
    r.x = uint16_t(x);
    r.y = uint16_t(y);
    r.w = uint16_t(w);
    r.h = uint16_t(h);
    if (s_pres_probe == 1) {
        r.gl_error = uint16_t(glGetError());
        uint8_t px[3] = {0, 0, 0};
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        if (w > 0 && h > 0) {
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            glReadPixels(x + w / 2, y + h / 2, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, px);
            r.probe_rg[0] = px[0];
            r.probe_rg[1] = px[1];
            r.probe_b = px[2];
        }
        if (kind == 0 && vw >= 1 && vh >= 1 && s_hr_fbo) {
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
            glReadPixels(s_hr_scale * (vx + vw / 2), s_hr_scale * (vy + vh / 2), 1, 1, GL_RGB, GL_UNSIGNED_BYTE, r.hr_rgb);
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            r.hr_valid = 1;
        }
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
    }
    ++s_pres_seq;
}

void hold_capture_drawable() {
    int W = 0, H = 0;
    present_drawable_size(&W, &H);
    if (!s_ctx || W < 1 || H < 1) return;
    if (!s_hold_tex) {
        glGenTextures(1, &s_hold_tex);
        p_glGenFramebuffers(1, &s_hold_fbo);
    }
    glBindTexture(GL_TEXTURE_2D, s_hold_tex);
    if (W != s_hold_tw || H != s_hold_th) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_hold_fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_hold_tex, 0);
        s_hold_tw = W;
        s_hold_th = H;
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, W, H);
    glBindTexture(GL_TEXTURE_2D, 0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    s_hold_kind = 1;
    s_hold_split = local_pair_split_take();
}

// The end every drawn present shares: the hold copy (picture without OSD), the swap with the OSD
// between the latency marks, the counters.
void present_finish_swap() {
    hold_capture_drawable();
    latency_ring_mark(2);
    gl_swap_with_osd();
    latency_ring_mark(3);
    ++s_probe_swap;
    if (s_force_present_remaining > 0) --s_force_present_remaining;
}

static bool vsync_owns_cadence() { return s_vsync_cadence_hook && s_vsync_cadence_hook(); }

// A scale change asked for while a frame was under way is made once that frame has been shown.
void present_apply_pending_scale() {
    if (!s_dyn_pending) return;
    const int scale = s_dyn_pending;
    s_dyn_pending = 0;
    dyn_apply(scale);
}

GlMovieSeam g_gl_movie_seam{gpu_fmv_hd_lookup};
GLuint s_fmvhd_tex = 0;
int s_fmvhd_w = 0, s_fmvhd_h = 0;
uint64_t s_fmvhd_serial = 0;
uint64_t s_fmvhd_uploads = 0;

// A high-definition replacement of the movie frame, shown with its own aspect (pinned exactly when
// it is 4:3), without shutter bars or chroma smoothing. Its texture is uploaded only when the size
// or the serial changes.
static void present_movie_frame(const GpuFmvHdFrame& m) {
    int W = 0, H = 0;
    present_drawable_size(&W, &H);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    present_prepare_window(W, H, nullptr);
    const GlRect r = int64_t(m.width) * 3 == int64_t(m.height) * 4 ? present_window_rect(W, H, 1)
                                                                    : present_fit_aspect(W, H, m.width, m.height);
    p_glActiveTexture(GL_TEXTURE0);
    if (!s_fmvhd_tex) glGenTextures(1, &s_fmvhd_tex);
    glBindTexture(GL_TEXTURE_2D, s_fmvhd_tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (m.width != s_fmvhd_w || m.height != s_fmvhd_h) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, m.width, m.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, m.rgba);
        s_fmvhd_w = m.width;
        s_fmvhd_h = m.height;
        s_fmvhd_serial = m.serial;
        ++s_fmvhd_uploads;
    } else if (m.serial != s_fmvhd_serial) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, m.width, m.height, GL_RGBA, GL_UNSIGNED_BYTE, m.rgba);
        s_fmvhd_serial = m.serial;
        ++s_fmvhd_uploads;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    const float ex = 0.5f / float(m.width), ey = 0.5f / float(m.height);
    present_image_quad(s_fmvhd_tex, 0, m.width, m.height, ex, ey, 1.0f - ex, 1.0f - ey, r, float(m.height), m.height,
                       s_present_gamma, false);
    pres_record(2, 0, 0, m.width, m.height, r.x, r.y, r.w, r.h);
    present_finish_swap();
    s_last_present_path = 2;
}

void present_vram_impl(int x, int y, int w, int h, int linear, int pin) {
    if (!s_ctx || !s_raster_ok) return;
    depth_note_present();
    gl_perf_present_enter();
    flush_batches(kSitePresent);
    flush_uploads_if_any();
    if (stereo_present(w, h)) {  // a fresh published stereo pair is shown instead
        gl_perf_present_exit(0);
        return;
    }
    const bool same_rect =
        (s_last_present_path == 0 || s_last_present_path == 6) && s_last_dx == x && s_last_dy == y && s_last_dw == w &&
        s_last_dh == h;
    // Asked on unchanged frames too: its picture may change while VRAM does not.
    int32_t pout[4] = {0, 0, 0, 0};
    const int provided = pgpu_present_output(x, y, w, h, same_rect ? 1 : 0, pout);
    // The VR layer's native picture takes every present, changed or not.
    if (!provided && !openxr_native_surface_on() && s_force_present_remaining <= 0 && same_rect &&
        s_last_present_path == 0 && !present_blocks_dirty(x, y, w, h) && !ov_needs_present() &&
        !vsync_owns_cadence()) {
        ++s_probe_skip;
        gpu_timeline_note(7, 2, uint32_t(y) << 16 | uint32_t(x & 0xFFFF));
        gl_perf_present_exit(0);
        return;
    }
    int W = 0, H = 0;
    present_drawable_size(&W, &H);
    const GlRect r = present_window_rect(W, H, pin);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    present_prepare_window(W, H, &r);
    present_bezel(W, H, r.x, r.y, r.w, r.h);
    float tw = kVramW, th = kVramH;
    if (s_hr_scale > 0 && s_hr_scale < s_hr_alloc) {
        tw = tw * float(s_hr_alloc) / float(s_hr_scale);
        th = th * float(s_hr_alloc) / float(s_hr_scale);
    }
    // In window mode the display comes from the tile over its columns, or from the 1x surface when
    // none can be made.
    const HiwTile* tile = s_hiw ? hiw_ensure(x, x + w) : nullptr;
    // The source: the provider's output, the window tile, or the internal-resolution surface.
    struct {
        GLuint fbo, tex;
        float tw, th;
        int sx, sy, scale;
    } src{s_hr_fbo, s_hr_tex, tw, th, x, y, s_hiw ? s_hr_scale : s_out_scale};
    if (provided)
        src = {s_pgpu_fbo, s_pgpu_color, float(kVramW), float(kVramH), pout[0], pout[1], s_pgpu_scale};
    else if (tile)
        src = {tile->framebuffer, tile->texture, float(tile->x1 - tile->x0), th, x - tile->x0, y, s_out_scale};
    present_target_quad(src.tex, src.tw, src.th, src.sx, src.sy, w, h, linear, r.x, r.y, r.w, r.h, 1, 1, src.scale);
    postfx_note_source(src.fbo, src.tex, src.tw, src.th, src.sx, src.sy, w, h);
    pres_record(provided ? 6 : 0, x, y, w, h, r.x, r.y, r.w, r.h);
    gpu_timeline_note(6, 2, uint32_t(y) << 16 | uint32_t(x & 0xFFFF));
    present_finish_swap();
    gl_perf_present_exit(0);
    present_blocks_clear(x, y, w, h);
    s_last_present_path = provided ? 6 : 0;
    s_last_dx = x;
    s_last_dy = y;
    s_last_dw = w;
    s_last_dh = h;
    coh_record(kCohPresent, x, y, x + w - 1, y + h - 1);
    if (provided) pgpu_display_arm(pout, linear, pin);
}

uint32_t s_last_wide_shutter = 0x10000;

// The dirty-map rows a wide present's lines touch (whole rows: the wide picture spans more columns
// than VRAM's own).
static void wide_rows(int y, int h, int* r0, int* r1) {
    *r0 = std::clamp(y, 0, kVramH - 1) >> 4;
    *r1 = std::clamp(y + h - 1, 0, kVramH - 1) >> 4;
}

int present_wide_fbo_impl(int base_x, int y, int h, int linear, uint32_t shutter) {
    if (!s_ctx || !s_raster_ok || g_wide_w < 1) return 0;
    int slot = -1;
    for (int i = 0; i < kWideSlots && slot < 0; ++i)
        if (s_wide_fbo[i] && s_wide_base[i] == base_x) slot = i;
    if (slot < 0) return 0;
    depth_note_present();
    flush_batches(kSitePresent);
    flush_uploads_if_any();
    wide_blit_center(s_wide_fbo[slot], base_x);
    int r0 = 0, r1 = -1;
    if (h >= 1) wide_rows(y, h, &r0, &r1);
    bool rows_clean = true;
    for (int r = r0; r <= r1; ++r) rows_clean = rows_clean && s_present_dirty[r] == 0;
    if (!openxr_native_surface_on() && s_force_present_remaining <= 0 && s_last_present_path == 1 &&
        s_last_dx == base_x && s_last_dy == y && s_last_dw == g_wide_w && s_last_dh == h &&
        s_last_wide_shutter == shutter && rows_clean && !ov_needs_present() && !vsync_owns_cadence()) {
        ++s_probe_skip;
        gpu_timeline_note(7, 1, uint32_t(y) << 16 | uint32_t(base_x & 0xFFFF));
        // A skipped present still closes the frame's timing, marked as a wide one.
        gl_perf_present_enter();
        gl_perf_present_exit(1);
        return 1;
    }
    gl_perf_present_enter();
    int W = 0, H = 0;
    present_drawable_size(&W, &H);
    // The wide picture is never pinned: it is what fills the wider aspect.
    const GlRect r = present_fit_aspect(W, H, s_aspect_num, s_aspect_den);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    present_prepare_window(W, H, &r);
    const int a = s_wide_as[slot];
    const float f = s_out_scale > 0 && s_out_scale < a ? float(a) / float(s_out_scale) : 1.0f;
    present_target_quad(s_wide_tex[slot], float(g_wide_w) * f, float(kVramH) * f, 0, y, g_wide_w, h, linear, r.x,
                        r.y, r.w, r.h, 1, 1, s_out_scale);
    postfx_note_source(s_wide_fbo[slot], s_wide_tex[slot], float(g_wide_w) * f, float(kVramH) * f, 0, y, g_wide_w, h);
    postfx_note_centre(base_x, y, h);
    pres_record(1, base_x, y, g_wide_w, h, r.x, r.y, r.w, r.h);
    if (shutter < 0x10000) present_shutter_bars(shutter, r.x, r.y, r.w, r.h, g_wide_off, g_wide_w);
    gpu_timeline_note(6, 1, uint32_t(y) << 16 | uint32_t(base_x & 0xFFFF));
    present_finish_swap();
    gl_perf_present_exit(1);
    for (int row = r0; row <= r1; ++row) s_present_dirty[row] = 0;
    // The rows shown from this surface, which a scale change carries at high resolution.
    if (h >= 1) {
        const int y0 = std::clamp(y, 0, kVramH), y1 = std::clamp(y + h, 0, kVramH);
        if (s_dyn_wide_y0[slot] >= s_dyn_wide_y1[slot]) {
            s_dyn_wide_y0[slot] = y0;
            s_dyn_wide_y1[slot] = y1;
        } else {
            s_dyn_wide_y0[slot] = std::min(s_dyn_wide_y0[slot], y0);
            s_dyn_wide_y1[slot] = std::max(s_dyn_wide_y1[slot], y1);
        }
    }
    s_last_present_path = 1;
    s_last_wide_shutter = shutter;
    s_last_dx = base_x;
    s_last_dy = y;
    s_last_dw = g_wide_w;
    s_last_dh = h;
    coh_record(kCohPresent, 0, y, g_wide_w - 1, y + h - 1);
    return 1;
}

}  // namespace gpu_gl

using namespace gpu_gl;

extern "C" {

void gl_renderer_present_vram(int x, int y, int w, int h, int linear, int pin) {
    // While the render thread records, the present is a ring record it replays; one the ring cannot
    // take (overlays larger than its room) is drawn here under the taken context.
    if (rth_recording()) {
        const uint32_t words[6] = {uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h), uint32_t(linear), uint32_t(pin)};
        if (rth_record_present(kRthPresentVram, 6, words)) return;
    }
    gl_rth_acquire("present_oversize");
    gpu_fmv_hd_reset_tracking();
    present_vram_impl(x, y, w, h, linear, pin);
    present_apply_pending_scale();
}

int gl_renderer_present_wide_fbo_shutter(int base_x, int y, int h, int linear, uint32_t shutter) {
    shutter = std::min<uint32_t>(shutter, 0x10000);
    // As the VRAM present: a record while the render thread records. Whether a surface serves the
    // column is answered from the wide mirrors, so the frame loop knows at once to present VRAM.
    if (rth_recording()) {
        if (!rth_wide_surface_predicted(base_x)) return 0;
        const uint32_t words[5] = {uint32_t(base_x), uint32_t(y), uint32_t(h), uint32_t(linear), shutter};
        if (rth_record_present(kRthPresentWide, 5, words)) return 1;
    }
    gl_rth_acquire("present_oversize");
    gpu_fmv_hd_reset_tracking();
    const int shown = present_wide_fbo_impl(base_x, y, h, linear, shutter);
    present_apply_pending_scale();
    return shown;
}

int gl_renderer_present_wide_fbo(int base_x, int y, int h, int linear) {
    return gl_renderer_present_wide_fbo_shutter(base_x, y, h, linear, 0x10000);
}

void gl_renderer_present_blank(void) {
    gl_rth_acquire("present_blank");
    if (!s_ctx) return;
    int W = 0, H = 0;
    present_drawable_size(&W, &H);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    present_prepare_window(W, H, nullptr);
    pres_record(3, 0, 0, 0, 0, 0, 0, W, H);
    present_finish_swap();
    s_last_present_path = 3;
}

int gl_renderer_present_hold_last(void) {
    gl_rth_acquire("present_hold_last");
    int W = 0, H = 0;
    present_drawable_size(&W, &H);
    if (!s_ctx || !s_win || s_hold_kind == 0 || !s_hold_tex || W < 1 || H < 1) return 0;
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    present_prepare_window(W, H, nullptr);
    const int64_t iw = s_hold_tw, ih = s_hold_th;
    GlRect r{0, 0, W, H};
    if (iw >= 1 && ih >= 1 && int64_t(H) * iw != int64_t(W) * ih) {
        if (int64_t(H) * iw < int64_t(W) * ih) {
            r.w = int(std::max<int64_t>(1, int64_t(H) * iw / ih));
            r.x = (W - r.w) / 2;
        } else {
            r.h = int(std::max<int64_t>(1, int64_t(W) * ih / iw));
            r.y = (H - r.h) / 2;
        }
    }
    present_target_quad(s_hold_tex, float(iw), float(ih), 0, 0, int(iw), int(ih), 0, r.x, r.y, r.w, r.h, 0, 0, 1);
    // A picture held before local-pair presentation began is shown in both halves, as a new one is.
    // What this draws is not held, so its note must not describe the next picture that is.
    if (!s_hold_split) {
        local_pair_present_shared(&r.x, &r.y, &r.w, &r.h);
        local_pair_split_take();
    }
    gpu_timeline_note(6, 4, 0);
    latency_ring_mark(2);
    gl_swap_with_osd();
    latency_ring_mark(3);
    ++s_probe_swap;
    return 1;
}

void gl_renderer_present(const uint32_t* pixels, int width, int height, int linear, int pin, int valid_width,
                         uint64_t guest_cycle, uint64_t guest_frame, uint64_t timeline_epoch,
                         uint64_t stream_generation, int stream_start_sector, int delivered_sector,
                         int decode_count) {
    gl_rth_acquire("present");
    const uint32_t shutter = s_cpu_wide_shutter;
    const int reveal = s_cpu_wide_shutter_reveal, total = s_cpu_wide_shutter_total;
    s_cpu_wide_shutter = 0x10000;
    if (!s_ctx || !s_raster_ok || !pixels || width < 1 || height < 1) return;
    depth_note_present();
    if (s_present_d24) {
        const GpuFmvHdKey key{guest_cycle,         guest_frame,      timeline_epoch, stream_generation,
                              stream_start_sector, delivered_sector, decode_count};
        GpuFmvHdFrame movie{};
        if (g_gl_movie_seam.lookup(pixels, width, height, valid_width, &key, &movie) && movie.rgba &&
            movie.width >= 1 && movie.height >= 1) {
            present_movie_frame(movie);
            return;
        }
    } else {
        gpu_fmv_hd_reset_tracking();
    }
    int W = 0, H = 0;
    present_drawable_size(&W, &H);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    present_prepare_window(W, H, nullptr);
    GlRect r = present_window_rect(W, H, pin);
    if (height <= 191) {
        const int n = std::max(1, height * r.h / 240);
        r.y += (r.h - n) / 2;
        r.h = n;
    }
    const bool partial = valid_width > 0 && width > valid_width;
    if (partial) r.w = std::max(1, valid_width * r.w / width);
    const int sharp = linear ? s_fmv_filter_cfg - 1 : -1;
    glBindTexture(GL_TEXTURE_2D, s_present_tex);
    const GLint filter = linear && sharp >= 0 ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (width != s_present_w || height != s_present_h) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
        s_present_w = width;
        s_present_h = height;
    } else {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
    }
    const float ex = 0.5f / float(width), ey = 0.5f / float(height);
    const float right = partial ? float(valid_width) / float(width) - ex : 1.0f - ex;
    const bool chroma = s_present_d24 && s_fmv_chroma;
    present_image_quad(s_present_tex, sharp, width, height, ex, ey, right, 1.0f - ey, r, float(height), height,
                       s_present_gamma, chroma);
    if (chroma) ++s_fmv_chroma_frames;
    pres_record(2, 0, 0, width, height, r.x, r.y, r.w, r.h);
    if (shutter < 0x10000 && !pin && !partial) present_shutter_bars(shutter, r.x, r.y, r.w, r.h, reveal, total);
    present_finish_swap();
    s_last_present_path = 2;
}

void gl_renderer_fmv_hd_debug_json(char* buf, int size) {
    gl_rth_acquire("fmv_hd_debug_json");
    gpu_fmv_hd_debug_json(buf, size);
}

void gl_renderer_invalidate_present(void) {
    gl_rth_acquire("invalidate_present");
    present_invalidate();
}

void gl_renderer_present_window_damaged(void) {
    gl_rth_acquire("present_window_damaged");
    if (s_last_present_path == 0) s_last_present_path = -1;
}

void gl_renderer_present_probe_reset(void) {
    gl_rth_acquire("present_probe_reset");
    s_probe_skip = s_probe_swap = s_probe_dirty_marks = 0;
}

void gl_renderer_present_probe_take(uint64_t* skips, uint64_t* swaps, uint64_t* dirty_marks, int* force_remaining) {
    gl_rth_acquire("present_probe_take");
    if (skips) *skips = s_probe_skip, s_probe_skip = 0;
    if (swaps) *swaps = s_probe_swap, s_probe_swap = 0;
    if (dirty_marks) *dirty_marks = s_probe_dirty_marks, s_probe_dirty_marks = 0;
    if (force_remaining) *force_remaining = s_force_present_remaining;
}

uint64_t gl_renderer_pres_total(void) {
    gl_rth_acquire("pres_total");
    return s_pres_seq;
}

int gl_renderer_pres_get(uint64_t seq, PresRecord* out) {
    gl_rth_acquire("pres_get");
    if (!out || seq >= s_pres_seq || s_pres_seq - seq > uint64_t(kPresRing)) return 0;
    *out = s_pres_ring[seq % kPresRing];
    return 1;
}

void gl_renderer_set_vsync_cadence_query(int (*owns_cadence)(void)) { s_vsync_cadence_hook = owns_cadence; }

// --- Settings ------------------------------------------------------------------------------------

void gl_renderer_set_fmv_chroma_smoothing(int on) {
    gl_rth_acquire("fmv_chroma");
    s_fmv_chroma = on != 0;
}
int gl_renderer_fmv_chroma_smoothing(void) { return s_fmv_chroma; }
uint64_t gl_renderer_fmv_chroma_frames(void) {
    gl_rth_acquire("fmv_chroma_stats");
    return s_fmv_chroma_frames;
}
// The frame loop hands these two over before every present. Like the fixed frame, they take the
// context only to change the value: an unchanged one leaves the render thread its context, and the
// present its ring record, instead of moving every frame's present to this thread.
void gl_renderer_note_present_depth24(int on) {
    if (s_present_d24 == (on != 0)) return;
    gl_rth_acquire("present_d24");
    s_present_d24 = on != 0;
}
void gl_renderer_set_fmv_filter(uint32_t mode) {
    if (mode >= 4 || s_fmv_filter_cfg == int(mode)) return;
    gl_rth_acquire("set_fmv_filter");
    s_fmv_filter_cfg = int(mode);
}
void gl_renderer_set_display_aspect(int num, int den) {
    gl_rth_acquire("set_display_aspect");
    if (num < 1 || den < 1) num = 4, den = 3;
    s_aspect_num = num;
    s_aspect_den = den;
}
void gl_renderer_set_scanlines(int on, float strength) {
    gl_rth_acquire("set_scanlines");
    s_scanline_on = on != 0;
    s_scanline_strength = strength >= 0 ? std::min(strength, 1.0f) : 0.0f;
}
int gl_renderer_get_scanlines(float* strength) {
    if (strength) *strength = s_scanline_strength;
    return s_scanline_on;
}
void gl_renderer_set_fixed_frame(int reveal, int total) {
    if (reveal == s_fixed_frame_reveal && total == s_fixed_frame_total) return;
    gl_rth_acquire("set_fixed_frame");
    s_last_present_path = -1;
    s_force_present_remaining = 2;
    s_hold_kind = 0;
    s_fixed_frame_reveal = reveal;
    s_fixed_frame_total = total;
}
void gl_renderer_set_cpu_wide_shutter(uint32_t shutter, int reveal, int total) {
    gl_rth_acquire("set_cpu_wide_shutter");
    s_cpu_wide_shutter_reveal = reveal;
    s_cpu_wide_shutter_total = total;
    s_cpu_wide_shutter = std::min<uint32_t>(shutter, 0x10000);
}

}  // extern "C"
