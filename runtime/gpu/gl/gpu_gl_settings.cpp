// gpu_gl_settings.cpp — the OpenGL renderer's settings: the state slots of its backend table (each
// stores what the primitives read and passes the call on to the software rasteriser, so the CPU copy
// stays exact), the drawing area, offset and mask bits with the flushes they need, and the
// renderer-wide switches set by start-up, the in-game menu and the debug server.
//
// A switch that changes what queued primitives would draw flushes both batches first, under its
// flush site. The gl_renderer_set_* functions take the context from the render thread when it runs;
// the slots run on the thread that drives the backend.
#include <atomic>

#include "runtime/gpu/gl/gpu_gl_internal.h"
#include "runtime/gpu/gl/gpu_gl_renderer.h"

namespace gpu_gl {

GlRenderer g_gl;

int s_accurate_blend = 1;
int s_dither_mode = 1, s_tex_aniso = 1, s_tex_lod = 0;
int s_twin_batching = 0;
int s_wide_fast = 1, s_ws_ablate = 0;
int s_pgxp_depth = 0, s_pgxp_cpersp = 0, s_pgxp_seam = 0, s_pgxp_render_wanted = 0;
float s_pgxp_depth_threshold = 4096.0f;
int s_depth_used = 0, s_depth_need_clear = 1, s_depth_need_reason = 0;
int s_stencil_valid = 1;
DirtyRect s_stencil_stale{};

uint64_t s_geometry_record_timing[4];
uint64_t s_geometry_replay_timing[4];
std::atomic<uint64_t> s_display_rate_epoch{0};

// A seam mode wants PGXP data by itself; otherwise depth, colour perspective or the bloom source.
int update_pgxp_render_wanted() {
    s_pgxp_render_wanted = (s_pgxp_seam > 0 || s_pgxp_depth || s_pgxp_cpersp || s_bcls_on) ? 1 : 0;
    return s_pgxp_render_wanted;
}

namespace {

// A setter's flush: whatever the batches hold is drawn under the old value.
void flush_for_setting(FlushSite site) {
    flush_batches(site);
    // The high-resolution windows' queue is flushed here too once the windows exist.
}

}  // namespace

// --- State slots, on a record (the backend table's entries and the glb_* calls) -------------------

void set_texture_filter(GlRenderer& r, int mode) {
    r.tex_filter = unsigned(mode) <= 3 ? mode : 0;
    sw_set_texture_filter(mode != 0);
}

void set_semi_transparency(GlRenderer& r, int enabled, int mode) {
    r.semi_en = enabled;
    r.semi_mode = mode & 3;
    sw_set_semi_transparency(enabled, mode);
}

void set_texture_window(GlRenderer& r, uint32_t word) {
    r.tw_mask_x = int(word & 0x1F);
    r.tw_mask_y = int((word >> 5) & 0x1F);
    r.tw_off_x = int((word >> 10) & 0x1F);
    r.tw_off_y = int((word >> 15) & 0x1F);
    sw_set_texture_window(word);
}

void set_color_modulation(GlRenderer& r, int red, int green, int blue, int raw) {
    r.mod_r = red;
    r.mod_g = green;
    r.mod_b = blue;
    r.mod_raw = raw;
    sw_set_color_modulation(red, green, blue, raw);
}

void set_precise_triangle(GlRenderer& r, int enable, int x0, int y0, int x1, int y1, int x2, int y2) {
    r.pc_valid = enable != 0;
    if (enable) {
        const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
        for (int i = 0; i < 3; ++i) {
            r.pc_x[i] = float(xs[i]) / 65536.0f;
            r.pc_y[i] = float(ys[i]) / 65536.0f;
        }
    }
    sw_set_precise_triangle(enable, x0, y0, x1, y1, x2, y2);
}

void set_perspective_triangle(GlRenderer& r, int enable, float q0, float q1, float q2) {
    r.pq_valid = enable && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f;
    r.pq[0] = q0;
    r.pq[1] = q1;
    r.pq[2] = q2;
    sw_set_perspective_triangle(enable, q0, q1, q2);
}

void set_dither(GlRenderer& r, int bit) { r.dither_bit = bit != 0; }

void set_depth_triangle(GlRenderer& r, int enable, float z0, float z1, float z2) {
    r.pz_valid = enable && z0 > 0.0f && z1 > 0.0f && z2 > 0.0f;
    r.pz[0] = z0;
    r.pz[1] = z1;
    r.pz[2] = z2;
}

void set_draw_area(GlRenderer& r, int x1, int y1, int x2, int y2) {
    if (s_depth_used && (x1 != r.area_x1 || y1 != r.area_y1 || x2 != r.area_x2 || y2 != r.area_y2)) {
        s_depth_need_clear = 1;
        s_depth_need_reason = 1;
    }
    flush_batches(kSiteDrawArea);
    r.area_x1 = x1;
    r.area_y1 = y1;
    r.area_x2 = x2;
    r.area_y2 = y2;
    sw_set_draw_area(x1, y1, x2, y2);
}

void set_mask_bits(GlRenderer& r, int set_mask, int check_mask) {
    const int check = check_mask != 0;
    if (check != r.mask_check) {
        flush_batches(kSiteMaskBits);
        // The stencil is only read while the check is on, so it may have drifted while it was off:
        // it is brought back in line from the colour, with the uploads that reached the CPU copy
        // first in it.
        if (check && s_raster_ok) {
            flush_uploads_if_any();
            if (!s_stencil_valid) rebuild_mask_stencils();
        }
    }
    r.mask_check = check;
    r.mask_set = set_mask != 0;
    sw_set_mask_bits(set_mask, check_mask);
}

}  // namespace gpu_gl

using namespace gpu_gl;

extern "C" {

// --- State slots, direct on the one record --------------------------------------------------------

void glb_set_texture_filter(int mode) { set_texture_filter(g_gl, mode); }
int glb_texture_filter(void) { return g_gl.tex_filter; }
void glb_set_semi_transparency(int enabled, int mode) { set_semi_transparency(g_gl, enabled, mode); }
void glb_set_texture_window(uint32_t word) { set_texture_window(g_gl, word); }
void glb_set_color_modulation(int r, int g, int b, int raw) { set_color_modulation(g_gl, r, g, b, raw); }
void glb_set_precise_triangle(int enable, int x0, int y0, int x1, int y1, int x2, int y2) {
    set_precise_triangle(g_gl, enable, x0, y0, x1, y1, x2, y2);
}
void glb_set_perspective_triangle(int enable, float q0, float q1, float q2) {
    set_perspective_triangle(g_gl, enable, q0, q1, q2);
}
void glb_set_dither(int bit) { set_dither(g_gl, bit); }
void glb_set_depth_triangle(int enable, float z0, float z1, float z2) { set_depth_triangle(g_gl, enable, z0, z1, z2); }
void glb_get_draw_area(uint32_t* x1, uint32_t* y1, uint32_t* x2, uint32_t* y2) { sw_get_draw_area(x1, y1, x2, y2); }
void glb_set_draw_area(int x1, int y1, int x2, int y2) { set_draw_area(g_gl, x1, y1, x2, y2); }

void glb_set_draw_offset(int x, int y) {
    flush_batches(kSiteDrawOffset);
    sw_set_draw_offset(x, y);
}

void glb_set_mask_bits(int set_mask, int check_mask) { set_mask_bits(g_gl, set_mask, check_mask); }

// --- Renderer-wide switches ---------------------------------------------------------------------------

int gl_renderer_set_wide_fast(int on) {
    gl_rth_acquire("set_wide_fast");
    s_wide_fast = on != 0;
    return s_wide_fast;
}
int gl_renderer_get_wide_fast(void) { return s_wide_fast; }

int gl_renderer_set_pgxp_depth(int on) {
    gl_rth_acquire("set_pgxp_depth");
    s_depth_need_clear = 1;
    s_depth_need_reason = 0;
    s_pgxp_depth = on != 0;
    g_gl.pz_valid = 0;
    return update_pgxp_render_wanted();
}
int gl_renderer_get_pgxp_depth(void) { return s_pgxp_depth; }

int gl_renderer_set_pgxp_color_perspective(int on) {
    gl_rth_acquire("set_pgxp_color_perspective");
    s_pgxp_cpersp = on != 0;
    return update_pgxp_render_wanted();
}
int gl_renderer_get_pgxp_color_perspective(void) { return s_pgxp_cpersp; }

int gl_renderer_set_pgxp_seam(int mode) {
    gl_rth_acquire("set_pgxp_seam");
    s_pgxp_seam = mode < 0 ? 0 : mode > 2 ? 2 : mode;
    return update_pgxp_render_wanted();
}
int gl_renderer_get_pgxp_seam(void) { return s_pgxp_seam; }

void gl_renderer_set_pgxp_depth_threshold(float value) {
    gl_rth_acquire("set_pgxp_depth_threshold");
    s_pgxp_depth_threshold = value;
}

int gl_renderer_pgxp_render_wanted(void) { return s_pgxp_render_wanted; }

int gl_renderer_set_texture_window_batching(int on) {
    gl_rth_acquire("set_texture_window_batching");
    s_twin_batching = on != 0;
    return s_twin_batching;
}
int gl_renderer_get_texture_window_batching(void) { return s_twin_batching; }

void gl_renderer_set_texture_lod(int mode, int anisotropy) {
    gl_rth_acquire("texture_lod");
    const int n = anisotropy < 1 ? 1 : anisotropy > 16 ? 16 : anisotropy;
    if (s_ctx) flush_for_setting(kSiteLod);
    s_tex_aniso = n;
    s_tex_lod = mode != 0;
    if (s_ctx && s_tex_prog) lod_apply_uniforms();
}
int gl_renderer_texture_lod(void) { return s_tex_lod; }
int gl_renderer_anisotropy(void) { return s_tex_aniso; }

void gl_renderer_set_accurate_blending(int on) {
    gl_rth_acquire("accurate_blending");
    // Flushed and applied even when unchanged: a caller may use it to push the value again.
    if (s_ctx) flush_for_setting(kSiteAccurate);
    s_accurate_blend = on != 0;
    if (s_ctx && s_tex_prog) accurate_apply_uniforms();
}
int gl_renderer_accurate_blending(void) { return s_accurate_blend; }

void gl_renderer_set_dithering(int mode) {
    gl_rth_acquire("dithering");
    if (mode != 1 && mode != 2) mode = 0;
    if (mode == s_dither_mode) return;
    if (s_ctx) flush_for_setting(kSiteDither);
    s_dither_mode = mode;
    if (s_ctx && s_geo_prog && s_tex_prog) dither_apply_uniforms();
}
int gl_renderer_dithering(void) { return s_dither_mode; }

int gl_renderer_set_ws_ablate(unsigned level) {
    gl_rth_acquire("set_ws_ablate");
    s_ws_ablate = level <= 3 ? int(level) : 0;
    return 0;
}
unsigned gl_renderer_get_ws_ablate(void) { return unsigned(s_ws_ablate); }

void gl_renderer_set_display_rate_timing(uint64_t frame_start, uint64_t deadline, uint64_t refresh_period) {
    s_geometry_record_timing[0] = frame_start;
    s_geometry_record_timing[1] = deadline;
    s_geometry_record_timing[2] = refresh_period;
    s_geometry_record_timing[3] = s_display_rate_epoch.load();
}

void gl_renderer_invalidate_display_rate(void) { s_display_rate_epoch.fetch_add(1); }

}  // extern "C"
