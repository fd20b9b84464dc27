// gpu_gl_stencil.cpp — bringing the mask stencil back in line with the mask bits.
//
// Stencil bit 0 of the VRAM surface repeats the mask bit that alpha holds, and the mask check tests
// it. Some textured passes write alpha without the stencil bit; since the stencil is only read while
// the check is on, it is left to drift while the check is off (s_stencil_valid 0) and rebuilt from
// alpha when the check is switched on: the whole surface at scale 1 (one blit and one full-screen
// triangle), above it only the region drawn since the last rebuild (s_stencil_stale), in tiles of at
// most 2048 x 2048 through the copy scratch. Only bit 0 is touched; bit 1 (the bloom-source mark)
// survives. The native-wide surfaces are rebuilt with it (whole at scale 1, their touched boxes above
// it); the high-resolution window tiles join the rebuild when they
// exist.
#include <algorithm>

#include "runtime/gpu/gl/gpu_gl_internal.h"

namespace gpu_gl {

namespace {

constexpr int kStencilTile = 2048;

// Stencil bit 0 cleared and set to 1 under every fragment whose scratch texel has alpha >= 0.5.
void stencil_pass_state() {
    glcap_disable(GL_BLEND);
    glcap_enable(GL_STENCIL_TEST);
    glStencilMask(1);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    glStencilFunc(GL_ALWAYS, 1, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
}

void stencil_draw(int off_x, int off_y) {
    p_glUseProgram(s_stencil_prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
    p_glUniform1i(s_uStencilSrc, 0);
    p_glUniform2i(s_uStencilOff, off_x, off_y);
    p_glBindVertexArray(s_empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void stencil_end() {
    glcap_disable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

}  // namespace

void stencil_stale_add(int x0, int y0, int x1, int y1) {
    if (s_out_scale <= 1) return;
    rect_add(&s_stencil_stale, x0, y0, x1, y1);
}

void rebuild_target_stencil(GLuint fbo, int width, int height) {
    if (s_scratch_w < width || s_scratch_h < height) {
        // The surfaces rebuilt whole exist already, so the scratch can take their size.
        s_scratch_w = std::max(s_scratch_w, width);
        s_scratch_h = std::max(s_scratch_h, height);
        p_glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, s_scratch_w, s_scratch_h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
    p_glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, width, height);
    stencil_pass_state();
    stencil_draw(0, 0);
    stencil_end();
}

void rebuild_target_stencil_tiled(GLuint fbo, int target_w, int target_h, int x, int y, int w, int h) {
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
        y = 0;
    }
    w = std::min(w, target_w - x);
    h = std::min(h, target_h - y);
    if (w <= 0 || h <= 0) return;
    int tile_w = std::min(w, kStencilTile), tile_h = std::min(h, kStencilTile);
    if (!stage_tex_grow(s_scratch_tex, &s_scratch_w, &s_scratch_h, tile_w, tile_h, "copy/stencil scratch",
                        &s_scratch_refused_logged)) {
        // The scratch keeps its size (it always exists): the rectangle is rebuilt in tiles of that
        // size, so the stencil is in line whenever it is marked so.
        tile_w = std::min(tile_w, s_scratch_w);
        tile_h = std::min(tile_h, s_scratch_h);
        if (tile_w <= 0 || tile_h <= 0) return;
    }
    for (int ty = y; ty < y + h; ty += tile_h) {
        const int th = std::min(y + h - ty, tile_h);
        for (int tx = x; tx < x + w; tx += tile_w) {
            const int tw = std::min(x + w - tx, tile_w);
            glDisable(GL_SCISSOR_TEST);  // a blit honours the scissor
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
            p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
            p_glBlitFramebuffer(tx, ty, tx + tw, ty + th, 0, 0, tw, th, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
            glViewport(0, 0, target_w, target_h);
            glEnable(GL_SCISSOR_TEST);
            glScissor(tx, ty, tw, th);
            stencil_pass_state();
            stencil_draw(tx, ty);
        }
    }
    p_glUniform2i(s_uStencilOff, 0, 0);
    stencil_end();
}

void rebuild_mask_stencils() {
    // Queued geometry reaches the window tiles before their stencil is rebuilt from them.
    hiw_flush_if_any();
    const int h = s_hr_scale;
    if (s_out_scale <= 1) {
        rebuild_target_stencil(s_hr_fbo, kVramW * h, kVramH * h);
        wide_rebuild_all_stencils(true);
    } else {
        if (s_stencil_stale.valid) {
            const DirtyRect& r = s_stencil_stale;
            rebuild_target_stencil_tiled(s_hr_fbo, kVramW * h, kVramH * h, r.x0 * h, r.y0 * h,
                                         (r.x1 - r.x0 + 1) * h, (r.y1 - r.y0 + 1) * h);
            hiw_rebuild_stencils(r.x0, r.y0, r.x1, r.y1);
        }
        wide_rebuild_all_stencils(false);
    }
    s_stencil_stale.valid = 0;
    s_stencil_valid = 1;
}

}  // namespace gpu_gl
