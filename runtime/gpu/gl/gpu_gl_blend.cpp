// gpu_gl_blend.cpp — the console's semi-transparency and mask bit on the OpenGL VRAM surface.
//
// The four blend modes are fixed-function blends (B the surface, F the incoming colour): mode 0
// B/2 + F/2, 1 B + F, 2 B - F, 3 B + F/4. The surface holds 5-bit channels k as k*8/255 with accurate
// blending (the default), so its halves and quarters are taken with the constants 128/255 and
// 64/255, which land on the console's truncated results; otherwise as k/31 with 0.5 and 0.25.
// Alpha always takes the incoming fragment's alpha: the mask bit written is the primitive's.
//
// The mask bit lives twice on the surface: as alpha (what read-back and packing see) and as stencil
// bit 0 (what the mask check tests). A textured batch is drawn in the passes its class needs; where
// a pass writes alpha without the matching stencil bit the stencil is marked out of line, and it is
// rebuilt from alpha when the mask check is next switched on (gpu_gl_stencil.cpp).
#include "runtime/gpu/gl/gl_postfx.h"
#include "runtime/gpu/gl/gpu_gl_internal.h"

namespace gpu_gl {

void apply_psx_blend(int mode) {
    glcap_enable(GL_BLEND);
    mode &= 3;
    if (mode == 2) {
        p_glBlendEquationSeparate(GL_FUNC_REVERSE_SUBTRACT, GL_FUNC_ADD);
        p_glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
        return;
    }
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    if (mode == 1) {
        p_glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ZERO);
    } else if (mode == 3) {
        const float q = s_accurate_blend ? 64.0f / 255.0f : 0.25f;
        p_glBlendColor(q, q, q, q);
        p_glBlendFuncSeparate(GL_CONSTANT_COLOR, GL_ONE, GL_ONE, GL_ZERO);
    } else {
        const float h = s_accurate_blend ? 128.0f / 255.0f : 0.5f;
        p_glBlendColor(h, h, h, h);
        p_glBlendFuncSeparate(GL_CONSTANT_COLOR, GL_CONSTANT_COLOR, GL_ONE, GL_ZERO);
    }
}

void mask_stencil_ex(int set, int check) {
    glcap_enable(GL_STENCIL_TEST);
    glStencilMask(1);
    if (check) {
        // Only where the mask bit is clear; a set draw marks what it drew.
        glStencilFunc(GL_EQUAL, 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, set ? GL_INVERT : GL_KEEP);
    } else {
        glStencilFunc(GL_ALWAYS, set ? 1 : 0, 1);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    }
}

namespace {

void draw(int count) { glDrawArrays(GL_TRIANGLES, 0, count); }

}  // namespace

void tex_draw_passes_ex(int count, int cls, int set, int check, int may_invalidate, int b3d) {
    p_glUniform1i(s_tex_draw->semimode, cls < 0 ? 0 : cls);
    if (cls < 0) {
        glcap_disable(GL_BLEND);
        mask_stencil_ex(set, check);
        p_glUniform1i(s_tex_draw->semipass, 0);
        draw(count);
        // Texels with STP wrote alpha 1 but the stencil received only the set bit.
        if (check) {
            glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
            mask_stencil_ex(1, check);
            p_glUniform1i(s_tex_draw->semipass, 2);
            draw(count);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        } else if (!set && may_invalidate) {
            s_stencil_valid = 0;
        }
    } else if (cls == 4 && !check) {
        // One pass: the fragment stage outputs F' and the destination factor f per texel, so
        // opaque texels and modes 0, 1 and 3 blend as colour = F' + B * f. Without a blended
        // primitive f is 0 throughout, and blending (a read and products per pixel) is left off.
        if (s_tb_opaque) {
            glcap_disable(GL_BLEND);
        } else {
            glcap_enable(GL_BLEND);
            p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
            p_glBlendFuncSeparate(GL_ONE, GL_SRC1_ALPHA, GL_ONE, GL_ZERO);
        }
        p_glUniform1i(s_tex_draw->semipass, 0);
        if (set) {
            glcap_enable(GL_STENCIL_TEST);
            glStencilMask(1);
            glStencilFunc(GL_ALWAYS, 1, 1);
            glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
            draw(count);
        } else {
            glcap_disable(GL_STENCIL_TEST);
            draw(count);
            if (may_invalidate) s_stencil_valid = 0;
        }
    } else {
        // Opaque texels first, then the STP texels blended; those always write the mask bit.
        glcap_disable(GL_BLEND);
        mask_stencil_ex(set, check);
        p_glUniform1i(s_tex_draw->semipass, 1);
        draw(count);
        apply_psx_blend(cls);
        mask_stencil_ex(1, check);
        p_glUniform1i(s_tex_draw->semipass, 2);
        draw(count);
    }
    glow_mark_pass(b3d, cls, set, check, [&] {
        p_glUniform1i(s_tex_draw->semipass, 0);
        draw(count);
    });
}

}  // namespace gpu_gl
