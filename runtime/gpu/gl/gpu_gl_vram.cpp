// gpu_gl_vram.cpp — the VRAM operations of the OpenGL backend table: fill, copy, single-pixel write
// and read, transfers in and out (direct form).
//
// CPU-side writes go to the CPU copy and are queued for upload; fills and copies are drawn on the
// GPU (and by the software rasteriser first while the CPU copy is authoritative); reads answer from
// the CPU copy after the readback. Every write is first offered to the open render pass, which may
// journal or refuse it.
#include <cmath>

#include "runtime/gpu/gl/gpu_gl_internal.h"
#include "runtime/gpu/gpu_display.h"

namespace gpu_gl {

// Stencil state of one copy pass: pass 1 draws the source texels without the mask bit, pass 2
// those with it. With the mask check only destinations whose bit is clear are written.
void copy_pass_stencil(int pass) {
    if (g_gl.mask_check) {
        glStencilFunc(GL_EQUAL, 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, (pass == 2 || g_gl.mask_set) ? GL_INVERT : GL_KEEP);
    } else {
        glStencilFunc(GL_ALWAYS, pass == 2 ? 1 : g_gl.mask_set, 1);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
}

namespace {

// A software rasteriser (llvmpipe) draws a scissored clear as a quad at its per-pixel cost, while
// a texture clear is a plain memory fill that first waits out the drawing queued on the surface
// (about a millisecond, measured on llvmpipe). Fills of at least this many surface pixels (a 320 x 240 display
// at 3x and above) are worth the wait; smaller ones keep the scissored clear.
constexpr int64_t kTexClearMinPixels = 512 * 1024;

bool fill_by_texture_clear(int64_t pixels) {
    return s_fill_tex_clear && s_clear_tex_ok && pixels >= kTexClearMinPixels;
}

// The GPU half of a fill: scissored clears of up to four segments (the fill wraps at the right and
// bottom edges); the mask bit and its stencil become 0 whatever the mask settings.
void gpu_fill(int x, int y, int w, int h, uint16_t c) {
    if (w <= 0 || h <= 0) return;
    flush_batches(kSiteFill);
    flush_uploads_if_any();
    const int xm = x & 0x3FF, ym = y & 0x1FF, wm = std::min(w, kVramW), hm = std::min(h, kVramH);
    const int main_w = std::min(wm, kVramW - xm), main_h = std::min(hm, kVramH - ym);
    const int wrap_w = xm + wm - kVramW, wrap_h = ym + hm - kVramH;
    struct Segment {
        int x, y, w, h;
    };
    const Segment segments[4] = {{xm, ym, main_w, main_h},
                                 {0, ym, wrap_w, main_h},
                                 {xm, 0, main_w, wrap_h},
                                 {0, 0, wrap_w, wrap_h}};
    const int s = s_hr_scale;
    hr_begin(0);
    const float rgb[3] = {channel_basis(c & 0x1F), channel_basis((c >> 5) & 0x1F), channel_basis((c >> 10) & 0x1F)};
    glClearColor(rgb[0], rgb[1], rgb[2], 0.0f);
    // The bytes the surface's 8-bit channels take from the clear colour, as a texture clear writes.
    const uint8_t texel[4] = {uint8_t(std::lround(rgb[0] * 255.0f)), uint8_t(std::lround(rgb[1] * 255.0f)),
                              uint8_t(std::lround(rgb[2] * 255.0f)), 0};
    glClearStencil(0);
    glStencilMask(0xFF);
    for (const Segment& g : segments) {
        if (g.w <= 0 || g.h <= 0) continue;
        glScissor(g.x * s, g.y * s, g.w * s, g.h * s);
        if (fill_by_texture_clear(int64_t(g.w) * s * g.h * s)) {
            // The depth half, which no draw tests, is cleared with the stencil (they are one texel).
            const uint32_t depth_stencil = 0;
            p_glClearTexSubImage(s_hr_tex, 0, g.x * s, g.y * s, 0, g.w * s, g.h * s, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                                 texel);
            p_glClearTexSubImage(s_hr_ds, 0, g.x * s, g.y * s, 0, g.w * s, g.h * s, 1, GL_DEPTH_STENCIL,
                                 GL_UNSIGNED_INT_24_8, &depth_stencil);
        } else {
            glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        }
        note_gpu_write(g.x, g.y, g.x + g.w - 1, g.y + g.h - 1);
    }
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (const Segment& g : segments)
        if (g.w > 0 && g.h > 0) hiw_clear_rect(g.x, g.y, g.w, g.h, rgb[0], rgb[1], rgb[2]);
    coh_record(kCohFill, xm, ym, xm + wm - 1, ym + hm - 1);
}

// A copy the GPU cannot make as it stands (it wraps at a VRAM edge, or the scratch cannot hold it)
// is made on the CPU copy, as the console makes it, and its destination is uploaded from there;
// the destination then loses the internal-resolution detail of its source.
void copy_through_cpu(int sx, int sy, int dx, int dy, int w, int h, bool sw_ran) {
    if (!sw_ran) {
        ensure_cpu_here();
        sw_copy_rect(sx, sy, dx, dy, w, h);
    }
    up_add_transfer(dx, dy, w, h);
    coh_record(kCohCopySrc, sx, sy, sx + w - 1, sy + h - 1);
    coh_record(kCohCopy, dx, dy, dx + w - 1, dy + h - 1);
}

void gpu_copy_rect(int sx, int sy, int dx, int dy, int w, int h, bool sw_ran) {
    if (w <= 0 || h <= 0) return;
    flush_batches(kSiteCopy);
    flush_uploads_if_any();
    sx &= 0x3FF;
    sy &= 0x1FF;
    dx &= 0x3FF;
    dy &= 0x1FF;
    w = std::min(w, kVramW);
    h = std::min(h, kVramH);
    const int s = s_hr_scale;
    const bool wraps = sx + w > kVramW || dx + w > kVramW || sy + h > kVramH || dy + h > kVramH;
    if (wraps || !stage_tex_grow(s_scratch_tex, &s_scratch_w, &s_scratch_h, w * s, h * s, "copy/stencil scratch",
                                 &s_scratch_refused_logged)) {
        copy_through_cpu(sx, sy, dx, dy, w, h, sw_ran);
        return;
    }
    // The source is captured whole before anything is drawn, so overlapping copies read it as it
    // was.
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
    p_glBlitFramebuffer(sx * s, sy * s, (sx + w) * s, (sy + h) * s, 0, 0, w * s, h * s, GL_COLOR_BUFFER_BIT,
                        GL_NEAREST);
    hr_begin(0);
    glScissor(dx * s, dy * s, w * s, h * s);
    glcap_disable(GL_BLEND);
    p_glUseProgram(s_blit_prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
    p_glUniform1i(s_uBlitSrc, 0);
    p_glUniform1i(s_uBlitMaskset, g_gl.mask_set);
    p_glUniform1i(s_uBlitSrcDiv, 1);
    p_glUniform2i(s_uBlitSrcOff, -dx * s, -dy * s);
    p_glBindVertexArray(s_blit_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
    const float x0 = float(dx), y0 = float(dy), x1 = float(dx + w), y1 = float(dy + h);
    const float quad[12] = {x0, y0, x1, y0, x0, y1, x1, y0, x1, y1, x0, y1};
    p_glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STREAM_DRAW);
    glcap_enable(GL_STENCIL_TEST);
    glStencilMask(1);
    for (int pass = 1; pass <= 2; ++pass) {
        copy_pass_stencil(pass);
        p_glUniform1i(s_uBlitPass, pass);
        glDrawArrays(GL_TRIANGLES, 0, 6);
    }
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    hr_end();
    // The tiles take the copy too, from their own pixels where they hold the source.
    hiw_copy_rect(sx, sy, dx, dy, w, h);
    note_gpu_write(dx, dy, dx + w - 1, dy + h - 1);
    coh_record(kCohCopySrc, sx, sy, sx + w - 1, sy + h - 1);
    coh_record(kCohCopy, dx, dy, dx + w - 1, dy + h - 1);
}

// A CPU-to-VRAM transfer that carries a 24-bit frame into the displayed band: the GPU copy does not
// receive it (the display reads the CPU copy while 24-bit mode lasts).
bool depth24_frame(int x, int y, int w, int h) {
    if (!s_depth24_skip_up || on_render_thread() || !gpu_display_is_depth24()) return false;
    if (w <= 0 || h <= 0 || (w <= 256 && h <= 256)) return false;
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const int bx = info.display_x & 0x3FF, by = info.display_y & 0x1FF;
    const int bw = std::max(8, (3 * info.width + 1) / 2), bh = std::max(1, int(info.height));
    const int xm = x & 0x3FF, ym = y & 0x1FF;
    if (!(bx < xm + w && xm < bx + bw && by < ym + h && ym < by + bh)) return false;
    return (bh - 8 <= h && h <= bh + 16 && w >= 3 * bw / 4) || int64_t{w} * h >= int64_t{bw} * bh / 2;
}

}  // namespace
}  // namespace gpu_gl

using namespace gpu_gl;

extern "C" {

void glb_fill_rect(int x, int y, int w, int h, uint16_t colour) {
    if (pass_refuse_write("fill", x, y, w, h)) return;
    if (s_depth_used) {
        s_depth_need_clear = 1;
        s_depth_need_reason = 2;
    }
    const VramRoute route = route_vram_write([&] { sw_fill_rect(x, y, w, h, colour); });
    if (route.gpu) gpu_fill(x, y, w, h, colour);
}

void glb_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
    if (pass_refuse_write("copy", dst_x, dst_y, w, h)) return;
    const VramRoute route = route_vram_write([&] { sw_copy_rect(src_x, src_y, dst_x, dst_y, w, h); });
    if (route.gpu) gpu_copy_rect(src_x, src_y, dst_x, dst_y, w, h, route.sw_ran);
}

void glb_vram_write(int x, int y, uint16_t value) {
    x &= 0x3FF;
    y &= 0x1FF;
    if (pass_refuse_write("poke", x, y, 1, 1)) return;
    if (s_raster_ok) depth24_upload_policy();
    sw_vram_write(x, y, value);
    up_add(x, y, x, y);
}

uint16_t glb_vram_read(int x, int y) {
    if (s_raster_ok) {
        depth24_upload_policy();
        ensure_cpu();
    }
    return sw_vram_read(x, y);
}

void glb_vram_transfer_in(int x, int y, int w, int h, const uint16_t* src) {
    if (!src || w <= 0 || h <= 0) return;
    if (pass_refuse_write("upload", x, y, w, h)) return;
    if (s_raster_ok) depth24_upload_policy();
    sw_vram_transfer_in(x, y, w, h, src);
    if (depth24_frame(x, y, w, h)) {
        if (w >= kVramW && h >= kVramH) {
            up_add_transfer(x, y, w, h);
            s_d24_skip_fb.valid = 0;
        } else {
            // Withheld words are uploaded from the CPU copy when 24-bit mode ends, the frame's as
            // well as the band's: where a frame reaches past the band the GPU copy would otherwise
            // keep stale words, which a later readback would carry into the CPU copy.
            const int xm = x & 0x3FF, ym = y & 0x1FF;
            const bool wraps_x = xm + w > kVramW, wraps_y = ym + h > kVramH;
            rect_add(&s_d24_skip_fb, wraps_x ? 0 : xm, wraps_y ? 0 : ym, wraps_x ? kVramW - 1 : xm + w - 1,
                     wraps_y ? kVramH - 1 : ym + h - 1);
        }
        if (gpu_display_is_depth24()) depth24_mark_scanout_band();
    } else {
        up_add_transfer(x, y, w, h);
    }
    coh_record(kCohUpload, x, y, x + w - 1, y + h - 1);
}

void glb_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    if (!dst || w <= 0 || h <= 0) return;
    if (s_raster_ok) {
        depth24_upload_policy();
        ensure_cpu();
    }
    sw_vram_transfer_out(x, y, w, h, dst);
}

}  // extern "C"
