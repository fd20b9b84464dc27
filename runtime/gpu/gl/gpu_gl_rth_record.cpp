// gpu_gl_rth_record.cpp — GL_RT_BACKEND, the render thread's recorder: while the render thread runs,
// the drawing front calls this table on the emulation thread, and each state change, primitive and
// VRAM write becomes one ring record that the executor (gpu_gl_rth_exec.cpp) replays through the
// GL_BACKEND slot of the same name. Operations whose answer the emulator needs now (readouts, VRAM
// reads, scale changes) take the context over for the rest of the frame and run directly.
//
// Payloads are little-endian 32-bit words: ints as they are, 16-bit values zero-extended, floats by
// their bits. Every operation has the direct path of GL_BACKEND: with the thread off, on the render
// thread itself, while the caller holds the context, and for a 24-bit display.
#include <algorithm>
#include <cstring>

#include "runtime/gpu/gl/gl_backend.h"
#include "runtime/gpu/gl/gpu_gl_backdrop_stretch.h"
#include "runtime/gpu/gpu_timeline.h"
#include "runtime/gpu/gl/gpu_gl_internal.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/latency_ring.h"
#include "runtime/gpu/render_thread.h"
#include "runtime/gpu/textures/hd_textures.h"
#include "runtime/gpu/widescreen/ws_backdrop.h"
#include "runtime/state/rewind.h"
#include "runtime/ui/osd.h"

namespace gpu_gl {

int s_rthm_scale = 1, s_rthm_area[4] = {0, 0, kVramW - 1, kVramH - 1};
int s_rthm_wide_w = 0, s_rthm_wide_off = 0, s_rthm_base[kWideSlots] = {-1, -1, -1, -1};
uintptr_t s_rthm_cur = 0;
int s_rthe_flat_bd = -1, s_rthe_vp_w = -1, s_rthe_bg_full = -1;
int s_rth_a0_open = 0;
uint64_t s_rth_presents = 0;
GlOverlaySources g_gl_overlay_sources{{osd_source_text, osd_source_volume, osd_source_rewind, osd_source_menu},
                                       osd_source_needs_present};

void rth_mirrors_refresh() {
    s_rthm_scale = s_out_scale;
    s_rthm_area[0] = g_gl.area_x1;
    s_rthm_area[1] = g_gl.area_y1;
    s_rthm_area[2] = g_gl.area_x2;
    s_rthm_area[3] = g_gl.area_y2;
    s_rthm_wide_w = g_wide_w;
    s_rthm_wide_off = g_wide_off;
    for (int i = 0; i < kWideSlots; ++i) s_rthm_base[i] = s_wide_fbo[i] ? s_wide_base[i] : -1;
    s_rthm_cur = g_wide_cur ? 1 : 0;
}

void rth_display_params_reset() { s_rthe_flat_bd = s_rthe_vp_w = s_rthe_bg_full = -1; }

bool rth_recording() {
    if (!s_rth_on || rt_on_render_thread() || rt_held()) return false;
    if (gpu_display_is_depth24()) {
        // 24-bit pictures are drawn on the emulation thread, whose CPU copy is authoritative then;
        // the context stays here until a frame boundary finds the display 16-bit again.
        gl_rth_acquire("depth24");
        return false;
    }
    // The render thread's widescreen code cannot ask the widescreen engine, whose state is this
    // thread's: what it needs of the display goes ahead of the record whenever it changed.
    if (s_rthm_wide_w > 0) {
        const int flat_bd = g_gl_ws_queries.flat_backdrop() != 0, vp_w = g_gl_ws_queries.local_viewport_width(),
                  bg_full = g_gl_ws_queries.bg_full_composite() != 0;
        if (flat_bd != s_rthe_flat_bd || vp_w != s_rthe_vp_w || bg_full != s_rthe_bg_full) {
            s_rthe_flat_bd = flat_bd;
            s_rthe_vp_w = vp_w;
            s_rthe_bg_full = bg_full;
            const uint32_t words[3] = {uint32_t(flat_bd), uint32_t(vp_w), uint32_t(bg_full)};
            rth_record_words(kRthDisplayParams, words, 3);
        }
    }
    return true;
}

void rth_record_words(int16_t op, const uint32_t* words, int n, uint16_t sub) {
    if (void* p = rt_cmd_begin(op, sub, uint32_t(n) * 4)) {
        std::memcpy(p, words, size_t(n) * 4);
        rt_cmd_commit();
    }
}

void rth_hd_texture_note(int kind, int a1, int a2, int a3, int a4, int a5, int a6) {
    switch (kind) {
    case 1: gpu_hd_textures_track_upload(a1, a2, a3, a4, nullptr); break;
    case 2: gpu_hd_textures_begin_upload(a1, a2, a3, a4); break;
    case 3: gpu_hd_textures_begin_copy(a5, a6, a1, a2, a3, a4); break;
    case 4: gpu_hd_textures_end_copy(); break;
    default: gpu_hd_textures_invalidate(a1, a2, a3, a4); break;
    }
}

namespace {

inline uint32_t word(int v) { return uint32_t(v); }
inline uint32_t word(uint32_t v) { return v; }
inline uint32_t word(uint16_t v) { return v; }
inline uint32_t word(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// One record of the argument words; false when the caller must take the direct path. A record the
// ring refuses is dropped (the ring refuses only records above half its size, which these are not).
template <class... A>
bool record(int16_t op, A... args) {
    if (!rth_recording()) return false;
    const uint32_t words[] = {word(args)...};
    rth_record_words(op, words, int(sizeof words / 4));
    return true;
}
// A primitive's record, with the widescreen engine's flags for it in the header.
template <class... A>
bool record_prim(int16_t op, A... args) {
    if (!rth_recording()) return false;
    const uint32_t words[] = {word(args)...};
    rth_record_words(op, words, int(sizeof words / 4), rth_prim_flags());
    return true;
}

// The caller neither is the render thread nor holds the context (the mirrors answer for it).
bool answers_from_mirrors() { return s_rth_on && !rt_on_render_thread() && !rt_held(); }

// The render thread makes the surfaces; the mirror predicts which bases it will have made, with the
// size limit and the four slots of the surface table, so that a refused or fifth base is known
// here to draw no wide picture.
bool rthm_known(int base) {
    for (int b : s_rthm_base)
        if (b == base) return true;
    return false;
}
bool rthm_reserve(int base) {
    if (s_gl_max_dim > 0) {
        const int sc = std::max(s_alloc_scale, s_rthm_scale);
        if (s_rthm_wide_w * sc > s_gl_max_dim || kVramH * sc > s_gl_max_dim) return false;
    }
    for (int& b : s_rthm_base)
        if (b == -1) {
            b = base;
            return true;
        }
    return false;
}
void rthm_forget_bases() {
    for (int& b : s_rthm_base) b = -1;
}

int rtb_init(uint16_t* vram) {
    gl_rth_acquire("init");
    if (s_rth_on) s_rth_vram_pub = vram;
    g_gl.vram = vram;
    s_rth_a0_open = 0;
    const int ok = sw_renderer_init(vram);
    if (s_hd_authority_pending) gl_renderer_set_hd_texture_mode(1);
    if (answers_from_mirrors()) {
        sw_renderer_rebind_vram(s_rth_vram_priv);
        gpu_hd_textures_bind_vram(s_rth_vram_priv);
    }
    return ok;
}

void rtb_set_scale(int scale) {
    gl_rth_acquire("set_scale");
    glb_set_scale(scale);
}
int rtb_scale() { return answers_from_mirrors() ? s_rthm_scale : s_out_scale; }
void rtb_set_texture_filter(int mode) {
    gl_rth_acquire("texture_filter");
    glb_set_texture_filter(mode);
}
int rtb_texture_filter() { return g_gl.tex_filter; }

void rtb_set_semi_transparency(int enabled, int mode) {
    if (!record(kRthSemi, enabled, mode)) glb_set_semi_transparency(enabled, mode);
}
void rtb_set_mask_bits(int set, int check) {
    if (!record(kRthMask, set, check)) glb_set_mask_bits(set, check);
}
void rtb_set_texture_window(uint32_t w) {
    if (!record(kRthTexWindow, w)) glb_set_texture_window(w);
}
void rtb_set_color_modulation(int r, int g, int b, int raw) {
    if (!record(kRthModulation, r, g, b, raw)) glb_set_color_modulation(r, g, b, raw);
}
void rtb_set_precise_triangle(int e, int x0, int y0, int x1, int y1, int x2, int y2) {
    if (!record(kRthPrecise, e, x0, y0, x1, y1, x2, y2)) glb_set_precise_triangle(e, x0, y0, x1, y1, x2, y2);
}
void rtb_set_perspective_triangle(int e, float q0, float q1, float q2) {
    if (!record(kRthPerspective, e, q0, q1, q2)) glb_set_perspective_triangle(e, q0, q1, q2);
}
void rtb_set_dither(int on) {
    if (!record(kRthDither, on)) glb_set_dither(on);
}
void rtb_fill_rect(int x, int y, int w, int h, uint16_t c) {
    if (!record(kRthFill, x, y, w, h, c)) glb_fill_rect(x, y, w, h, c);
}
void rtb_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    if (!record(kRthCopy, sx, sy, dx, dy, w, h)) glb_copy_rect(sx, sy, dx, dy, w, h);
}
void rtb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t c) {
    if (!record_prim(kRthFlatTri, x0, y0, x1, y1, x2, y2, c)) glb_draw_flat_triangle(x0, y0, x1, y1, x2, y2, c);
}
void rtb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2, uint16_t c2) {
    if (!record_prim(kRthGouraudTri, x0, y0, c0, x1, y1, c1, x2, y2, c2))
        glb_draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2);
}
void rtb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                                int v2, uint16_t cx, uint16_t cy, uint16_t tp) {
    if (!record_prim(kRthTexTri, x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, tp))
        glb_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, cx, cy, tp);
}
void rtb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, int c0, int x1, int y1, int u1, int v1, int c1,
                                       int x2, int y2, int u2, int v2, int c2, uint16_t cx, uint16_t cy, uint16_t tp,
                                       int raw) {
    if (!record_prim(kRthShadedTexTri, x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy, tp, raw))
        glb_draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, cx, cy, tp, raw);
}
void rtb_draw_flat_rect(int x, int y, int w, int h, uint16_t c) {
    if (!record_prim(kRthFlatRect, x, y, w, h, c)) glb_draw_flat_rect(x, y, w, h, c);
}
void rtb_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t cx, uint16_t cy, uint16_t tp) {
    if (!record_prim(kRthTexRect, x, y, w, h, u, v, cx, cy, tp)) glb_draw_textured_rect(x, y, w, h, u, v, cx, cy, tp);
}
void rtb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t cx,
                                   uint16_t cy, uint16_t tp) {
    if (!record_prim(kRthTexRectScaled, x, y, w, h, u0, v0, u1, v1, cx, cy, tp))
        glb_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, cx, cy, tp);
}
void rtb_draw_line(int x0, int y0, int x1, int y1, uint16_t c) {
    if (!record_prim(kRthLine, x0, y0, x1, y1, c)) glb_draw_line(x0, y0, x1, y1, c);
}
void rtb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    if (!record_prim(kRthShadedLine, x0, y0, c0, x1, y1, c1)) glb_draw_shaded_line(x0, y0, c0, x1, y1, c1);
}
int rtb_render_display(uint32_t* dst, int pitch, int x, int y, int w, int h) {
    gl_rth_acquire("render_display");
    return glb_render_display(dst, pitch, x, y, w, h);
}
int rtb_render_display_hires(uint32_t* dst, int pitch, int x, int y, int w, int h) {
    gl_rth_acquire("render_display_hires");
    return glb_render_display_hires(dst, pitch, x, y, w, h);
}
void rtb_vram_write(int x, int y, uint16_t v) {
    if (!record(kRthVramWrite, x, y, v)) glb_vram_write(x, y, v);
}
uint16_t rtb_vram_read(int x, int y) {
    gl_rth_acquire("vram_read");
    return glb_vram_read(x, y);
}

void rtb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
    if (rth_recording()) {
        // The pixels travel inside the record; the size is computed wide so that no width and
        // height can wrap it into a small record.
        const bool pixels = w >= 1 && h >= 1 && src;
        const uint64_t count = pixels ? uint64_t(w) * uint64_t(h) : 0;
        const uint64_t bytes = 16 + 2 * count;
        void* p = bytes <= 0xFFFFFFFFull ? rt_cmd_begin(kRthUpload, 0, uint32_t(bytes)) : nullptr;
        if (p) {
            const int32_t head[4] = {x, y, w, h};
            std::memcpy(p, head, sizeof head);
            if (pixels) std::memcpy(static_cast<uint8_t*>(p) + 16, src, size_t(2 * count));
            rt_cmd_commit();
            return;
        }
        gl_rth_acquire("oversize_upload");
    }
    glb_vram_transfer_in(x, y, w, h, src);
}

void rtb_vram_transfer_out(int x, int y, int w, int h, uint16_t* out) {
    if (w < 1 || h < 1 || !out) return;
    if (s_hd_native_authority && rth_recording()) {
        // The software rasteriser is authoritative in HD texture mode: the render thread publishes
        // its copy and the read is answered from the public one without taking the context.
        const uint32_t zero = 0;
        rth_record_words(kRthPublishVram, &zero, 1);
        rt_drain();
        const uint16_t* pub = s_rth_vram_pub;
        if (x == 0 && y == 0 && w == kVramW && h == kVramH) {
            std::memcpy(out, pub, size_t{kVramW} * kVramH * 2);
            return;
        }
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j)
                out[size_t(i) * w + j] = pub[size_t((y + i) & (kVramH - 1)) * kVramW + ((x + j) & (kVramW - 1))];
        return;
    }
    gl_rth_acquire("vram_transfer_out");
    glb_vram_transfer_out(x, y, w, h, out);
}

void rtb_set_draw_area(int x1, int y1, int x2, int y2) {
    if (answers_from_mirrors()) {
        s_rthm_area[0] = x1;
        s_rthm_area[1] = y1;
        s_rthm_area[2] = x2;
        s_rthm_area[3] = y2;
    }
    if (!record(kRthDrawArea, x1, y1, x2, y2)) glb_set_draw_area(x1, y1, x2, y2);
}
void rtb_get_draw_area(uint32_t* x1, uint32_t* y1, uint32_t* x2, uint32_t* y2) {
    if (!answers_from_mirrors()) {
        glb_get_draw_area(x1, y1, x2, y2);
        return;
    }
    *x1 = uint32_t(s_rthm_area[0]);
    *y1 = uint32_t(s_rthm_area[1]);
    *x2 = uint32_t(s_rthm_area[2]);
    *y2 = uint32_t(s_rthm_area[3]);
}
void rtb_set_draw_offset(int x, int y) {
    if (!record(kRthDrawOffset, x, y)) glb_set_draw_offset(x, y);
}
void rtb_set_depth_triangle(int e, float z0, float z1, float z2) {
    if (!record(kRthDepth, e, z0, z1, z2)) glb_set_depth_triangle(e, z0, z1, z2);
}
void rtb_hd_texture_note(int kind, int a1, int a2, int a3, int a4, int a5, int a6) {
    if (!record(kRthHdNote, kind, a1, a2, a3, a4, a5, a6)) rth_hd_texture_note(kind, a1, a2, a3, a4, a5, a6);
}
void rtb_vram_upload_open(int open) {
    s_rth_a0_open = open;
    if (open && s_hd_native_authority) gl_rth_acquire("hd_upload");
    if (!open && s_hd_authority_pending) gl_renderer_set_hd_texture_mode(1);
}
void rtb_display_mode_changed() {
    gl_rth_acquire("display_mode_changed");
    glb_display_mode_changed();
}

// The native-wide slots record, keeping the mirrors the projected-triangle test and the primitive
// flags read; the two readouts answer now and so take the context.
void rtb_wide_configure(int width, int offset) {
    // A new width, or none, frees every surface (and so the target); a new margin keeps them.
    if (answers_from_mirrors() && s_raster_ok) {
        if (width <= 0 || width != s_rthm_wide_w) {
            s_rthm_cur = 0;
            rthm_forget_bases();
        }
        s_rthm_wide_w = width > 0 ? width : 0;
        s_rthm_wide_off = width > 0 ? offset : 0;
    }
    if (!record(kRthWideConfigure, width, offset)) glb_wide_configure(width, offset);
}
void rtb_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    if (!record(kRthWideView, enabled, shift, pad_left, pad_right)) glb_wide_set_view(enabled, shift, pad_left, pad_right);
}
uintptr_t rtb_wide_set_target(int base) {
    if (answers_from_mirrors())
        s_rthm_cur = s_raster_ok && s_rthm_wide_w > 0 && (rthm_known(base) || rthm_reserve(base)) ? 1 : 0;
    if (record(kRthWideTarget, base)) return s_rthm_cur;
    return glb_wide_set_target(base);
}
void rtb_wide_disable_target() {
    if (answers_from_mirrors()) s_rthm_cur = 0;
    if (!record(kRthWideDisable, 0)) glb_wide_disable_target();
}
// A clear makes the surface of its base too (the target stays as it was).
void rthm_note_clear(int base, bool margins) {
    if (answers_from_mirrors() && s_raster_ok && s_ws_ablate != 1 && s_rthm_wide_w > 0 &&
        (!margins || s_rthm_wide_off > 0) && !rthm_known(base))
        rthm_reserve(base);
}
void rtb_wide_clear(int base, int y, int h, uint16_t colour) {
    rthm_note_clear(base, false);
    if (!record(kRthWideClear, base, y, h, colour)) glb_wide_clear(base, y, h, colour);
}
void rtb_wide_clear_margins(int base, int y, int h, uint16_t colour, int sides) {
    rthm_note_clear(base, true);
    if (!record(kRthWideMargins, base, y, h, colour, sides)) glb_wide_clear_margins(base, y, h, colour, sides);
}
int rtb_render_wide_display(uint32_t* out, int stride, int base, int y, int h) {
    gl_rth_acquire("render_wide_display");
    return glb_render_wide_display(out, stride, base, y, h);
}
int rtb_wide_dump_full(uint32_t* out, int capacity, int* width, int* height, int base) {
    gl_rth_acquire("wide_dump_full");
    return glb_wide_dump_full(out, capacity, width, height, base);
}
void rtb_wide_feedback_rect(int src_base, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r, int g,
                            int b, int raw, int semi) {
    if (!record(kRthFeedback, src_base, src_x, src_y, dst_x, dst_y, w, h, r, g, b, raw, semi))
        glb_wide_feedback_rect(src_base, src_x, src_y, dst_x, dst_y, w, h, r, g, b, raw, semi);
}

}  // namespace

uint16_t rth_prim_flags() {
    if (s_rthm_wide_w <= 0 || !g_ws_bd_stretch_on) return 0;
    if (g_ws_bd_phase_mode) return uint16_t(1 + 4 * (g_gl_ws_queries.in_backdrop() & 3));
    return g_gl_ws_queries.is_tagged() ? 3 : 1;
}

int rth_record_present(int16_t op, int word_count, const uint32_t* words) {
    if (word_count < 0) word_count = 0;
    if (word_count > 8) word_count = 8;
    uint8_t head[128] = {};
    // The guest time the present is asked for, which the replay's timeline notes carry.
    uint64_t cycles = 0;
    uint32_t frame = 0;
    gpu_timeline_stamp(&cycles, &frame);
    std::memcpy(head + 0, &frame, 4);
    // The host frame the picture belongs to, so that the replay's swap marks land on it.
    const uint32_t latency_frame = uint32_t(latency_ring_current_frame());
    std::memcpy(head + 4, &latency_frame, 4);
    std::memcpy(head + 8, &cycles, 8);
    std::memcpy(head + 16, s_geometry_record_timing, 32);
    const uint32_t needs = g_gl_overlay_sources.needs_present ? uint32_t(g_gl_overlay_sources.needs_present() != 0) : 0;
    std::memcpy(head + 48, &needs, 4);
    GlOverlayImage img[4] = {};
    uint32_t mask = 0;
    uint64_t bytes = 128;
    for (int i = 0; i < 4; ++i) {
        GlOverlayImage im{};
        if (g_gl_overlay_sources.image[i] && g_gl_overlay_sources.image[i](&im) && im.pixels && im.w >= 1 && im.h >= 1) {
            img[i] = im;
            mask |= 1u << i;
            bytes += uint64_t(im.w) * uint64_t(im.h) * 4;
        }
        const int32_t w = img[i].w, h = img[i].h;
        std::memcpy(head + 56 + 4 * i, &w, 4);
        std::memcpy(head + 72 + 4 * i, &h, 4);
    }
    std::memcpy(head + 52, &mask, 4);
    const float slide = psx_rewind_slide();
    std::memcpy(head + 88, &slide, 4);
    std::memcpy(head + 92, words, size_t(word_count) * 4);
    const uint32_t n = uint32_t(word_count);
    std::memcpy(head + 124, &n, 4);
    if (bytes > 0xFFFFFFFFull) return 0;
    uint8_t* p = static_cast<uint8_t*>(rt_cmd_begin(op, 0, uint32_t(bytes)));
    if (!p) return 0;
    std::memset(s_geometry_record_timing, 0, sizeof s_geometry_record_timing);
    std::memcpy(p, head, 128);
    size_t at = 128;
    for (int i = 0; i < 4; ++i)
        if (mask & (1u << i)) {
            const size_t n_bytes = size_t(img[i].w) * size_t(img[i].h) * 4;
            std::memcpy(p + at, img[i].pixels, n_bytes);
            at += n_bytes;
        }
    rt_cmd_commit();
    // The record holds the images now; the replay on the render thread does not tell the display.
    host_osd_present_done();
    psx_ws_dbg_gate_frame_snapshot();
    ++s_rth_presents;
    return 1;
}

bool rth_wide_surface_predicted(int base) { return s_raster_ok && s_rthm_wide_w > 0 && rthm_known(base); }

int ov_needs_present() {
    // The snapshot is the render thread's: other threads do not read it while a replay fills it.
    if (rt_on_render_thread() && s_rth_ov.active) return s_rth_ov.needs_present;
    return g_gl_overlay_sources.needs_present ? g_gl_overlay_sources.needs_present() : 0;
}

}  // namespace gpu_gl

using namespace gpu_gl;

extern "C" {

// Slots 33 to 40 and 44 record the native-wide operations (the two readouts take the context). The
// recorder is the same renderer: its record is the OpenGL renderer's, its entries keep the mirrors
// they answer from, and the slots after the drawing slots are the direct table's.
constinit const GpuBackendOps GL_RT_BACKEND = with_renderer_slots({
    .name = "opengl",
    .init = gpu_entry<rtb_init>,
    .set_scale = gpu_entry<rtb_set_scale>,
    .scale = gpu_entry<rtb_scale>,
    .set_texture_filter = gpu_entry<rtb_set_texture_filter>,
    .texture_filter = gpu_entry<rtb_texture_filter>,
    .set_semi_transparency = gpu_entry<rtb_set_semi_transparency>,
    .set_mask_bits = gpu_entry<rtb_set_mask_bits>,
    .set_texture_window = gpu_entry<rtb_set_texture_window>,
    .set_color_modulation = gpu_entry<rtb_set_color_modulation>,
    .set_precise_triangle = gpu_entry<rtb_set_precise_triangle>,
    .set_perspective_triangle = gpu_entry<rtb_set_perspective_triangle>,
    .set_dither = gpu_entry<rtb_set_dither>,
    .fill_rect = gpu_entry<rtb_fill_rect>,
    .copy_rect = gpu_entry<rtb_copy_rect>,
    .draw_flat_triangle = gpu_entry<rtb_draw_flat_triangle>,
    .draw_gouraud_triangle = gpu_entry<rtb_draw_gouraud_triangle>,
    .draw_textured_triangle = gpu_entry<rtb_draw_textured_triangle>,
    .draw_shaded_textured_triangle = gpu_entry<rtb_draw_shaded_textured_triangle>,
    .draw_flat_rect = gpu_entry<rtb_draw_flat_rect>,
    .draw_textured_rect = gpu_entry<rtb_draw_textured_rect>,
    .draw_textured_rect_scaled = gpu_entry<rtb_draw_textured_rect_scaled>,
    .draw_line = gpu_entry<rtb_draw_line>,
    .draw_shaded_line = gpu_entry<rtb_draw_shaded_line>,
    .render_display = gpu_entry<rtb_render_display>,
    .render_display_hires = gpu_entry<rtb_render_display_hires>,
    .vram_write = gpu_entry<rtb_vram_write>,
    .vram_read = gpu_entry<rtb_vram_read>,
    .vram_transfer_in = gpu_entry<rtb_vram_transfer_in>,
    .vram_transfer_out = gpu_entry<rtb_vram_transfer_out>,
    .set_draw_area = gpu_entry<rtb_set_draw_area>,
    .get_draw_area = gpu_entry<rtb_get_draw_area>,
    .set_draw_offset = gpu_entry<rtb_set_draw_offset>,
    .wide_configure = gpu_entry<rtb_wide_configure>,
    .wide_set_view = gpu_entry<rtb_wide_set_view>,
    .wide_set_target = gpu_entry<rtb_wide_set_target>,
    .wide_disable_target = gpu_entry<rtb_wide_disable_target>,
    .wide_clear = gpu_entry<rtb_wide_clear>,
    .wide_clear_margins = gpu_entry<rtb_wide_clear_margins>,
    .render_wide_display = gpu_entry<rtb_render_wide_display>,
    .wide_dump_full = gpu_entry<rtb_wide_dump_full>,
    .set_depth_triangle = gpu_entry<rtb_set_depth_triangle>,
    .hd_texture_note = gpu_entry<rtb_hd_texture_note>,
    .vram_upload_open = gpu_entry<rtb_vram_upload_open>,
    .wide_feedback_rect = gpu_entry<rtb_wide_feedback_rect>,
    .display_mode_changed = gpu_entry<rtb_display_mode_changed>,
});

}  // extern "C"
