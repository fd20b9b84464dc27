// gpu_gl_upload.cpp — moving pixels between the CPU copy of VRAM and the GPU copy.
//
// CPU-side writes (transfers in, single-pixel writes, restaging) land in the CPU copy first and are
// queued here as up to 16 merged rectangles. A flush converts each rectangle to RGBA8 into the
// staging texture, writes the CPU copy's words unconverted into the raw 16-bit texture, and copies
// the staged pixels onto the internal-resolution surface with stencil bit 0 set to each pixel's
// mask bit. In the other direction the pack draws the surface back
// into the raw texture (the top-left sample of each s x s block), so that textured draws and
// readbacks see the words that were drawn. Also here: the pack a textured draw needs before it
// samples, the public upload flush, and the growth rule of the scratch textures.
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/config/env/env_record.h"
#include "runtime/gpu/gl/gpu_gl_internal.h"
#include "runtime/gpu/gpu_vram_pieces.h"

namespace gpu_gl {

DirtyRect s_up_rects[kUploadRects];
int s_up_nrects = 0;
DirtyRect s_pack_dirty{};
uint64_t s_rt_up_diag[6];
int s_perf_diag = -1;
int s_pbo_upload = -1;

namespace {

enum { kDiagFlushes, kDiagRects, kDiagPixels, kDiagConvert, kDiagTexture, kDiagBlit };


bool inside(const DirtyRect& e, int x0, int y0, int x1, int y1) {
    return x0 >= e.x0 && x1 <= e.x1 && y0 >= e.y0 && y1 <= e.y1;
}

// Streams the quad (x0, y0)-(x1, y1) in VRAM units as two triangles into the bound buffer.
void stream_quad(float x0, float y0, float x1, float y1) {
    const float v[12] = {x0, y0, x1, y0, x0, y1, x1, y0, x1, y1, x0, y1};
    p_glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
}

}  // namespace

uint32_t convert_row_rgba8(const uint16_t* in, uint8_t* out, int count) {
    // Bytes R, G, B, A in memory; written as little-endian words so the loop vectorises.
    uint32_t* px = reinterpret_cast<uint32_t*>(out);
    uint32_t any = 0, all = 0x8000;
    for (int i = 0; i < count; ++i) {
        const uint32_t p = in[i];
        px[i] = ((p & 0x1Fu) << 3) | ((p & 0x3E0u) << 6) | ((p & 0x7C00u) << 9) | (0u - (p >> 15)) << 24;
        any |= p;
        all &= p;
    }
    return ((any & 0x8000) ? uint32_t{kRowHasMask} : 0u) | ((all & 0x8000) ? 0u : uint32_t{kRowHasClear});
}

void up_add(int x0, int y0, int x1, int y1) {
    // Callers pass the origin inside VRAM (transfers come split at the edges); only the far corner
    // is held to the edge.
    assert(x0 >= 0 && x0 < kVramW && y0 >= 0 && y0 < kVramH);
    x1 = std::min(x1, kVramW - 1);
    y1 = std::min(y1, kVramH - 1);
    if (x1 < x0 || y1 < y0) return;
    for (int i = 0; i < s_up_nrects; ++i) {
        DirtyRect& e = s_up_rects[i];
        if (inside(e, x0, y0, x1, y1)) return;
        if (x0 <= e.x0 && x1 >= e.x1 && y0 <= e.y0 && y1 >= e.y1) {
            e = DirtyRect{x0, y0, x1, y1, 1};
            return;
        }
        if (y0 == e.y0 && y1 == e.y1 && x0 <= e.x1 + 1 && x1 >= e.x0 - 1) {
            e.x0 = std::min(e.x0, x0);
            e.x1 = std::max(e.x1, x1);
            return;
        }
        if (x0 == e.x0 && x1 == e.x1 && y0 <= e.y1 + 1 && y1 >= e.y0 - 1) {
            e.y0 = std::min(e.y0, y0);
            e.y1 = std::max(e.y1, y1);
            return;
        }
    }
    if (s_up_nrects == kUploadRects) {
        if (s_raster_ok) {
            flush_cpu_upload();
        } else {
            // Without GL nothing can be flushed: one box over everything keeps every write queued.
            DirtyRect box{x0, y0, x1, y1, 1};
            for (const DirtyRect& e : s_up_rects) {
                box.x0 = std::min(box.x0, e.x0);
                box.y0 = std::min(box.y0, e.y0);
                box.x1 = std::max(box.x1, e.x1);
                box.y1 = std::max(box.y1, e.y1);
            }
            s_up_rects[0] = box;
            s_up_nrects = 1;
            return;
        }
    }
    s_up_rects[s_up_nrects++] = DirtyRect{x0, y0, x1, y1, 1};
}

void up_add_transfer(int x, int y, int w, int h) { gpu_vram_pieces(x, y, w, h, up_add); }

void flush_cpu_upload() {
    if (s_perf_diag < 0) s_perf_diag = vessik_env_record().debug.runtime_perf_diag.on ? 1 : 0;
    if (s_perf_diag) {
        ++s_rt_up_diag[kDiagFlushes];
        s_rt_up_diag[kDiagRects] += uint64_t(s_up_nrects);
    }
    // Without a CPU copy bound there is nothing to upload.
    if (!g_gl.vram) {
        s_up_nrects = 0;
        return;
    }
    // Earlier draws land before the pixels they may overlap are replaced.
    flush_batches(kSiteUpload);
    DirtyRect rects[kUploadRects];
    const int n = s_up_nrects;
    std::memcpy(rects, s_up_rects, sizeof(DirtyRect) * size_t(n));
    s_up_nrects = 0;

    uint32_t kinds[kUploadRects];  // which of the mask-bit states each rectangle holds
    for (int i = 0; i < n; ++i) {
        const DirtyRect& r = rects[i];
        const int w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
        coh_record(kCohFlush, r.x0, r.y0, r.x1, r.y1);
        const uint64_t t0 = s_perf_diag ? SDL_GetPerformanceCounter() : 0;
        if (s_perf_diag) s_rt_up_diag[kDiagPixels] += uint64_t(w) * uint64_t(h);
        kinds[i] = 0;
        for (int row = 0; row < h; ++row)
            kinds[i] |= convert_row_rgba8(g_gl.vram + size_t(r.y0 + row) * kVramW + r.x0, s_conv + size_t(row) * w * 4, w);
        const uint64_t t1 = s_perf_diag ? SDL_GetPerformanceCounter() : 0;
        glBindTexture(GL_TEXTURE_2D, s_up_tex);
        glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, s_conv);
        glBindTexture(GL_TEXTURE_2D, s_raw_tex);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, kVramW);
        glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT,
                        g_gl.vram + size_t(r.y0) * kVramW + r.x0);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        ++s_pgpu_raw_epoch;
        if (s_perf_diag) {
            const uint64_t t2 = SDL_GetPerformanceCounter();
            s_rt_up_diag[kDiagConvert] += t1 - t0;
            s_rt_up_diag[kDiagTexture] += t2 - t1;
        }
    }

    // Onto the surface. The colour (alpha 1.0 for the mask bit) is a copy of the staged pixels,
    // nearest-scaled to the surface; stencil bit 0 is cleared to the rectangle's mask bit, and only
    // a rectangle that mixes both states takes a pass of the blit program to mark its masked
    // pixels. Every pixel is written once and stencil bit 0 ends up equal to its mask bit, without
    // the full-rectangle draws that cost a software rasteriser most. The CPU copy already holds the
    // final words, so the mask settings of the drawing state do not apply.
    const uint64_t t3 = s_perf_diag ? SDL_GetPerformanceCounter() : 0;
    const int s = s_hr_scale;
    hr_begin(0);
    glcap_disable(GL_BLEND);
    p_glUseProgram(s_blit_prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_up_tex);
    p_glUniform1i(s_uBlitSrc, 0);
    p_glUniform1i(s_uBlitMaskset, 0);
    p_glUniform1i(s_uBlitSrcDiv, s);
    p_glUniform2i(s_uBlitSrcOff, 0, 0);
    p_glUniform1i(s_uBlitPass, 2);
    p_glBindVertexArray(s_blit_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
    glcap_enable(GL_STENCIL_TEST);
    glStencilMask(1);
    glStencilFunc(GL_ALWAYS, 1, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    for (int i = 0; i < n; ++i) {
        const DirtyRect& r = rects[i];
        glDisable(GL_SCISSOR_TEST);  // a framebuffer blit honours the scissor
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_up_fbo);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_hr_fbo);
        p_glBlitFramebuffer(r.x0, r.y0, r.x1 + 1, r.y1 + 1, r.x0 * s, r.y0 * s, (r.x1 + 1) * s, (r.y1 + 1) * s,
                            GL_COLOR_BUFFER_BIT, GL_NEAREST);
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
        glEnable(GL_SCISSOR_TEST);
        glScissor(r.x0 * s, r.y0 * s, (r.x1 - r.x0 + 1) * s, (r.y1 - r.y0 + 1) * s);
        glClearStencil(kinds[i] == kRowHasMask ? 1 : 0);
        glClear(GL_STENCIL_BUFFER_BIT);
        if (kinds[i] != (kRowHasMask | kRowHasClear)) continue;
        stream_quad(float(r.x0), float(r.y0), float(r.x1 + 1), float(r.y1 + 1));
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    hr_end();
    // The same pixels into the high-resolution window tiles the rectangles meet.
    hiw_upload_rects(rects, kinds, n);
    if (s_perf_diag) s_rt_up_diag[kDiagBlit] += SDL_GetPerformanceCounter() - t3;
}

void pack_flush() {
    // Queued tile draws sample the packed image as it was when they were drawn into VRAM.
    hiw_flush_if_any();
    const DirtyRect r = s_pack_dirty;
    const int w = r.x1 - r.x0 + 1, h = r.y1 - r.y0 + 1;
    s_pack_dirty.valid = 0;
    coh_record(kCohPack, r.x0, r.y0, r.x1, r.y1);
    if (s_hd_native_authority) {
        // The CPU copy is authoritative: the raw texture is refreshed from it, not from the surface.
        if (!g_gl.vram) return;
        if (s_pbo_upload < 0) s_pbo_upload = vessik_env_record().gpu.gl_pbo_upload.on ? 1 : 0;
        p_glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, s_raw_tex);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, kVramW);
        const uint16_t* first = g_gl.vram + size_t(r.y0) * kVramW + r.x0;
        if (s_pbo_upload) {
            if (!s_raw_pbo) p_glGenBuffers(1, &s_raw_pbo);
            p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, s_raw_pbo);
            p_glBufferData(GL_PIXEL_UNPACK_BUFFER, GLsizeiptr((size_t(h - 1) * kVramW + size_t(w)) * 2), first,
                           GL_STREAM_DRAW);
            glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, nullptr);
            p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        } else {
            glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, first);
        }
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        ++s_pgpu_raw_epoch;
        return;
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_raw_fbo);
    glViewport(0, 0, kVramW, kVramH);
    glEnable(GL_SCISSOR_TEST);
    glScissor(r.x0, r.y0, w, h);
    glcap_disable(GL_BLEND);
    glcap_disable(GL_STENCIL_TEST);
    p_glUseProgram(s_pack_prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_hr_tex);
    p_glUniform1i(s_uPackHr, 0);
    p_glUniform1i(s_uPackScale, s_hr_scale);
    p_glBindVertexArray(s_empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    ++s_pgpu_raw_epoch;
}

void flush_pack_if_sampling(int tpage_x, int tpage_y, int depth, int clut_x, int clut_y) {
    const DirtyRect& d = s_pack_dirty;
    if (tpage_x >= 0) {
        const int width = depth == 0 ? 64 : depth == 1 ? 128 : 256;
        const int last_row = tpage_y == 0 ? 255 : 511;
        if (tpage_x + width > d.x0 && tpage_x <= d.x1 && d.y0 <= last_row && tpage_y <= d.y1) {
            flush_batches(kSiteSampling1);
            pack_flush();
            return;
        }
    }
    if (depth == 0 || depth == 1) {
        const int width = depth == 0 ? 16 : 256;
        if (clut_x + width > d.x0 && clut_x <= d.x1 && d.y0 <= clut_y && clut_y <= d.y1) {
            flush_batches(kSiteSampling2);
            pack_flush();
        }
    }
}

int stage_tex_grow(GLuint tex, int* cur_w, int* cur_h, int need_w, int need_h, const char* label,
                   int* refused_logged) {
    if (*cur_w >= need_w && *cur_h >= need_h) return 1;
    const int nw = std::max(*cur_w, need_w), nh = std::max(*cur_h, need_h);
    bool refused = (s_gl_max_dim > 0 && std::max(nw, nh) > s_gl_max_dim) || nw <= 0 || nh <= 0;
    if (!refused) {
        drain_gl_errors();
        p_glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, nw, nh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        if (glGetError() == GL_NO_ERROR) {
            *cur_w = nw;
            *cur_h = nh;
            return 1;
        }
        if (*cur_w > 0 && *cur_h > 0)
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, *cur_w, *cur_h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        drain_gl_errors();
        refused = true;
    }
    if (!*refused_logged) {
        std::printf("vessik: GL %s %dx%d refused (GPU limit %d); kept at %dx%d\n", label, nw, nh, s_gl_max_dim,
                    *cur_w, *cur_h);
        *refused_logged = 1;
    }
    return 0;
}

}  // namespace gpu_gl

using namespace gpu_gl;

extern "C" void gl_renderer_flush_cpu_uploads(void) {
    gl_rth_acquire("flush_cpu_uploads");
    if (!s_raster_ok) return;
    flush_batches(kSiteExplicitUpload);
    flush_uploads_if_any();
}
