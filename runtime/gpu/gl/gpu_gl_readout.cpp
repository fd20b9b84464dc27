// gpu_gl_readout.cpp — the display readouts of the OpenGL backend table and the debugging peek at
// the GPU copy.
//
// The readouts never read the surface: they make the CPU copy current and convert it with the
// software rasteriser's readout, so they show exactly what the software renderer would for the CPU
// copy in every authority mode. The peek returns the raw texture's words freshly packed from the
// surface (from the CPU copy in HD texture mode).
#include <climits>

#include "runtime/gpu/gl/gpu_gl_internal.h"

using namespace gpu_gl;

namespace {

void readout_prepare() {
    if (!s_raster_ok) return;
    depth24_upload_policy();
    ensure_cpu();
}

// A peek rectangle inside VRAM; compared as room left, so that no width or height wraps the sum.
bool peek_rect_ok(int x, int y, int w, int h) {
    return x >= 0 && y >= 0 && w > 0 && h > 0 && x < kVramW && y < kVramH && w <= kVramW - x && h <= kVramH - y;
}

}  // namespace

extern "C" {

int glb_render_display(uint32_t* dst, int pitch, int x, int y, int w, int h) {
    readout_prepare();
    return sw_render_display(dst, pitch, x, y, w, h);
}

int glb_render_display_hires(uint32_t* dst, int pitch, int x, int y, int w, int h) {
    readout_prepare();
    return sw_render_display_hires(dst, pitch, x, y, w, h);
}

int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* dst) {
    gl_rth_acquire("fbo_peek");
    if (!s_raster_ok || !s_ctx || !dst || !peek_rect_ok(x, y, w, h)) return 0;
    // Pending draws and uploads reach the surface first, so the words are what was last drawn.
    flush_batches(kSiteReadback);
    flush_uploads_if_any();
    rect_add(&s_pack_dirty, x, y, x + w - 1, y + h - 1);
    pack_flush();
    coh_record(kCohPeek, x, y, x + w - 1, y + h - 1);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, dst);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return 1;
}

int gl_renderer_fbo_peek_deferred(int x, int y, int w, int h, uint16_t* dst) {
    if (!rth_recording()) return gl_renderer_fbo_peek(x, y, w, h, dst);
    if (!s_raster_ok || !dst || !peek_rect_ok(x, y, w, h)) return 0;
    // The address stays inside this process: the requester keeps the buffer until the ring has
    // been drained past the record.
    const uint64_t to = uint64_t(reinterpret_cast<uintptr_t>(dst));
    const uint32_t words[6] = {uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h), uint32_t(to), uint32_t(to >> 32)};
    rth_record_words(kRthPeek, words, 6);
    return 1;
}

}  // extern "C"

namespace {

// The VRAM surface's rectangle at the output scale into dst (row length `row_pixels`), alpha
// forced opaque; the pack state the caller had is put back. The caller has checked the rectangle.
int read_surface_rect(uint32_t* dst, int row_pixels, int x, int y, int sw, int sh) {
    if (!s_hr_fbo) return 0;
    const int s = s_out_scale;
    // In window mode the tile over the columns holds them at the output scale; without one the 1x
    // surface is read and each pixel repeated s x s times.
    GLuint fbo = s_hr_fbo;
    int rx = s * x, ry = s * y, rw = sw, rh = sh, repeat = 1;
    if (s_hiw) {
        if (const HiwTile* t = hiw_ensure(x, x + sw / s)) {
            fbo = t->framebuffer;
            rx = (x - t->x0) * s;
        } else {
            rx = x;
            ry = y;
            rw = sw / s;
            rh = sh / s;
            repeat = s;
        }
    }
    GLint read_fb = 0, pack_buf = 0, row_len = 0, align = 4;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_fb);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_buf);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &row_len);
    glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, fbo);
    glPixelStorei(GL_PACK_ROW_LENGTH, row_pixels);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(rx, ry, rw, rh, GL_BGRA, GL_UNSIGNED_BYTE, dst);
    glPixelStorei(GL_PACK_ROW_LENGTH, row_len);
    glPixelStorei(GL_PACK_ALIGNMENT, align);
    p_glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(pack_buf));
    p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, GLuint(read_fb));
    if (repeat > 1) {
        // Spread from the far corner back, so that no 1x pixel is overwritten before it is spread.
        for (int r = sh - 1; r >= 0; --r)
            for (int c = sw - 1; c >= 0; --c)
                dst[size_t(r) * row_pixels + c] = dst[size_t(r / repeat) * row_pixels + c / repeat];
    }
    for (int r = 0; r < sh; ++r)
        for (int c = 0; c < sw; ++c) dst[size_t(r) * row_pixels + c] |= 0xFF000000u;
    return sw * sh;
}

bool rect_in_vram(int x, int y, int w, int h) {
    return w >= 1 && h >= 1 && x >= 0 && y >= 0 && x + w <= kVramW && y + h <= kVramH;
}

}  // namespace

extern "C" {

int gl_renderer_read_display_hires(int x, int y, int w, int h, uint32_t* dst, int capacity, int* out_w, int* out_h) {
    gl_rth_acquire("read_display_hires");
    if (!s_raster_ok || !s_ctx || !dst || !rect_in_vram(x, y, w, h)) return 0;
    const int s = s_out_scale, sw = s * w, sh = s * h;
    if (int64_t(sw) * sh > capacity) return 0;
    flush_batches(kSiteReadback);
    flush_uploads_if_any();
    const int n = read_surface_rect(dst, sw, x, y, sw, sh);
    if (n) {
        if (out_w) *out_w = sw;
        if (out_h) *out_h = sh;
    }
    return n;
}

int gl_renderer_capture_display_hires(uint32_t* dst, int stride, int x, int y, int w, int h) {
    gl_rth_acquire("capture_display_hires");
    const int s = s_out_scale > 0 ? s_out_scale : 1;
    if (!dst || w < 1 || h < 1 || int64_t(stride) < int64_t(s) * w * 4) return 0;
    if (s_raster_ok) depth24_upload_policy();
    const int64_t sw = int64_t(s) * w, sh = int64_t(s) * h;
    if (s_raster_ok && stride > 0 && stride % 4 == 0 && !s_depth24_skip_up && s_ctx && rect_in_vram(x, y, w, h) &&
        sw * sh <= INT32_MAX && stride >= sw * 4) {
        flush_batches(kSiteReadback);
        flush_uploads_if_any();
        if (const int n = read_surface_rect(dst, stride / 4, x, y, int(sw), int(sh))) return n;
    }
    // The software renderer's copy answers what the GPU surface cannot.
    return sw_render_display_hires(dst, stride, x, y, w, h);
}

}  // extern "C"
