// gpu_gl_postfx.cpp — the post-effect stages run inside a present (see gl_postfx.h): each stage is
// a parsed chain whose passes compile on first use, draw full-screen triangles into textures of
// their own, and whose last pass draws back into the window rectangle, so the next stage sees the
// previous stage's result. A stage that cannot load or compile is switched off with one message; the
// frame itself is never lost.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/devices/gte.h"
#include "runtime/gpu/gl/gl_postfx.h"
#include "runtime/gpu/gl/gpu_gl_internal.h"

namespace gpu_gl {

// Draws up to four effect chains over the picture in framebuffer 0, in the fixed order bloom, user
// chain, fxaa, fxaa_hq. pfx_run is the way in: it saves the GL state, loads a chain when first
// needed, prepares mask or depth once for all stages, and hands each stage to run_stage. That
// builds a pass program the first time it is needed, sizes the targets, binds the inputs and
// draws. The stage number indexes s_pfx and selects the preset, the switch and the counters, so
// these must stay in step. A stage marked failed is skipped until the mark is cleared.
PfxStage s_pfx[4];
// One copy of the window rectangle serves all stages in turn; it is reallocated only when the
// rectangle changes size.
GLuint s_post_copy_tex = 0;
int s_post_copy_w = 0, s_post_copy_h = 0;
// Overrides set from outside, matched by uniform name. Entries below s_pfx_nlive are valid, and
// table and count may be touched only while s_pfx_live_lock is held.
PfxLiveUniform s_pfx_live[16];
int s_pfx_nlive = 0;
std::atomic<uint8_t> s_pfx_live_lock{0};
uint64_t s_pfx_builds = 0, s_bloom_passes = 0, s_paa_passes = 0;

namespace {

// Slots in PfxPassGl::loc. Samplers take 4 to 7 and uniforms 8 to 15, so a pass can have at most 4
// inputs and 8 uniforms before the ranges run into each other; kLocProj is 17, so the array needs
// 18 entries.
enum : int { kLocRcp = 0, kLocSize, kLocOrg, kLocUvRect, kLocSampler0, kLocUniform0 = 8, kLocTime = 16, kLocProj };

// Stage 1 has no preset because its chain comes from s_pfx_user_path; callers must treat it
// separately before using the name.
const char* stage_preset(int stage) {
    static const char* const names[4] = {"bloom", nullptr, "fxaa", "fxaa_hq"};
    return names[stage];
}

bool stage_active(int stage) {
    switch (stage) {
        case 0: return s_bloom > 0;
        case 1: return s_pfx_user_path[0] != 0;
        case 2: return s_post_aa == 1;
        default: return s_post_aa == 2;
    }
}

// The fragment source of a pass: the shared header, the samplers, the uniforms the body does not
// declare itself, then the body. Null when the buffer cannot be had.
char* pass_source(const PfxPass& p) {
    // The budget is the body, 64 bytes for each generated declaration, and 512 spare bytes that
    // also hold the 144 characters of fixed header.
    const size_t cap = std::strlen(p.shader) + 64 * size_t(p.input_count + p.uniform_count) + 512;
    char* buf = static_cast<char*>(std::malloc(cap));
    if (!buf) return nullptr;
    size_t n = size_t(std::snprintf(buf, cap,
                                    "#version 330\n"
                                    "in vec2 v_uv; out vec4 o;\n"
                                    "uniform vec2 u_rcp; uniform vec2 u_size; uniform ivec2 u_org;\n"
                                    "uniform float u_time; uniform vec4 u_proj;\n"));
    for (int i = 0; i < p.input_count; ++i)
        n += size_t(std::snprintf(buf + n, cap - n, "uniform sampler2D %s;\n", p.inputs[i].sampler));
    static const char* const kTypes[5] = {"float", "float", "vec2", "vec3", "vec4"};
    // A declaration needs at most 8 characters for "uniform ", 63 from decl, a newline and the
    // terminator, 73 in all, so more than 96 free bytes are enough for one more.
    for (int i = 0; i < p.uniform_count && cap - n > 96; ++i) {
        const PfxUniform& u = p.uniforms[i];
        char decl[64];
        // The count is forced into 1 to 4 before it indexes kTypes: 0 gives float, 3 gives vec3, 7
        // gives vec4.
        std::snprintf(decl, sizeof decl, "%s %s;", kTypes[u.count < 1 ? 1 : u.count > 4 ? 4 : u.count], u.name);
        // The comparison is plain text: a body containing "uniform float u_x;" contains "float
        // u_x;", so no second declaration is generated for it.
        if (std::strstr(p.shader, decl)) continue;  // declared by the body itself
        n += size_t(std::snprintf(buf + n, cap - n, "uniform %s\n", decl));
    }
    std::snprintf(buf + n, cap - n, "%s", p.shader);
    return buf;
}

// Compiles one pass and caches its uniform locations, so that run_stage does no name lookups per
// frame. The build counter also counts attempts that fail.
bool build_pass(PfxPassGl& g, const PfxPass& p) {
    ++s_pfx_builds;
    char* src = pass_source(p);
    // A failed allocation ends up as program 0, the same result as a failed compile, and free
    // accepts the null pointer.
    g.program = src ? build_program_ex(kPresentVs, src, 0) : 0;
    std::free(src);
    if (!g.program) return false;
    // GL answers -1 for a name the linked program does not use, for instance u_time in a body that
    // never reads it; run_stage skips such slots.
    auto loc = [&](const char* name) { return p_glGetUniformLocation(g.program, name); };
    g.loc[kLocRcp] = loc("u_rcp");
    g.loc[kLocSize] = loc("u_size");
    g.loc[kLocOrg] = loc("u_org");
    g.loc[kLocUvRect] = loc("u_uv_rect");
    g.loc[kLocTime] = loc("u_time");
    g.loc[kLocProj] = loc("u_proj");
    for (int i = 0; i < 4; ++i) g.loc[kLocSampler0 + i] = i < p.input_count ? loc(p.inputs[i].sampler) : -1;
    for (int i = 0; i < 8; ++i) g.loc[kLocUniform0 + i] = i < p.uniform_count ? loc(p.uniforms[i].name) : -1;
    // Derived once from the inputs; it makes run_stage keep a copy of this pass's output for the
    // next frame.
    g.reads_history = 0;
    for (int i = 0; i < p.input_count; ++i)
        if (p.inputs[i].source == PFX_SRC_HISTORY) g.reads_history = 1;
    return true;
}

// A texture with its framebuffer at w x h, (re)defined when the size differs; true when redefined.
bool target_at(GLuint* tex, GLuint* fbo, int* tw, int* th, int w, int h, int format, int nearest) {
    // Only the size is compared, not format or filter, so a chain with different passes must go
    // through pfx_stage_release before it reuses these slots.
    if (*tex && *fbo && *tw == w && *th == h) return false;
    pfx_tex_alloc(tex, w, h, format, nearest);
    if (!*fbo) p_glGenFramebuffers(1, fbo);
    // The new framebuffer and texture stay bound on return, so callers have to bind their own draw
    // target afterwards.
    p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *tex, 0);
    *tw = w;
    *th = h;
    return true;
}

// The caller passes room for four floats, since the default case reads all of them.
void upload_uniform(GLint loc, int count, const float* v) {
    switch (count) {
        case 1: p_glUniform1f(loc, v[0]); break;
        case 2: p_glUniform2f(loc, v[0], v[1]); break;
        case 3: p_glUniform3f(loc, v[0], v[1], v[2]); break;
        default: p_glUniform4f(loc, v[0], v[1], v[2], v[3]); break;
    }
}

// The live override of a uniform, copied out under the spin lock; false when there is none.
bool live_values(const char* name, float out[4]) {
    // Spins until the old value was 0. The acquire pairs with the release store below, so a
    // half-written entry is never seen; keep the locked section short, because waiters burn CPU.
    while (s_pfx_live_lock.exchange(1, std::memory_order_acquire)) {
    }
    bool found = false;
    for (int i = 0; i < s_pfx_nlive && !found; ++i)
        if (std::strcmp(s_pfx_live[i].name, name) == 0) {
            // All four components are copied whatever the uniform's size; upload_uniform later
            // uses as many as its count asks for.
            std::memcpy(out, s_pfx_live[i].values, sizeof s_pfx_live[i].values);
            found = true;
        }
    s_pfx_live_lock.store(0, std::memory_order_release);
    return found;
}

// Runs one stage over the clipped window rectangle (x0, y0, w, h); false when it failed.
bool run_stage(int si, int x0, int y0, int w, int h) {
    PfxStage& st = s_pfx[si];
    PfxChain& c = st.chain;
    // Reset for every stage, because the stage before has drawn into the window and an older copy
    // would miss its result. Within a stage one copy is enough, as only the last pass writes to
    // the window.
    bool have_copy = false;
    for (int pi = 0; pi < c.pass_count; ++pi) {
        const PfxPass& p = c.passes[pi];
        PfxPassGl& g = st.pass[pi];
        // Program 0 means not built yet. When a build fails here the window still holds the
        // previous picture, since earlier passes drew into their own textures, and the failed mark
        // stops a new attempt on every frame.
        if (!g.program && !build_pass(g, p)) {
            std::printf("vessik: post effect '%s' pass '%s' did not compile; effect off\n", c.name, p.name);
            if (si == 1) std::snprintf(s_pfx_user_status, sizeof s_pfx_user_status, "pass '%s' did not compile", p.name);
            st.failed = 1;
            return false;
        }
        const bool last = pi == c.pass_count - 1;
        // The last pass always has the window's size and ignores its scale. Other passes truncate:
        // 641 wide at scale 0.5 gives 320, and 8 at 0.1 gives 0, which is raised to 1 because a
        // target needs at least one pixel.
        int q = w, s = h;
        if (!last) {
            q = int(float(w) * p.scale);
            s = int(float(h) * p.scale);
            if (q < 1) q = 1;
            if (s < 1) s = 1;
            target_at(&g.out_tex, &g.out_fbo, &g.out_w, &g.out_h, q, s, p.format, p.filter);
        }
        for (int i = 0; i < p.input_count; ++i) {
            const int src = p.inputs[i].source;
            if (src == PFX_SRC_SOURCE && !have_copy) {
                if (s_post_copy_w != w || s_post_copy_h != h || !s_post_copy_tex) {
                    pfx_tex_alloc(&s_post_copy_tex, w, h, 0, 0);
                    s_post_copy_w = w;
                    s_post_copy_h = h;
                }
                // glCopyTexSubImage2D reads from the bound read framebuffer, and target_at may
                // have left one of the pass targets there.
                p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
                glBindTexture(GL_TEXTURE_2D, s_post_copy_tex);
                glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x0, y0, w, h);
                have_copy = true;
            } else if (src == PFX_SRC_SOURCE_DOWN) {
                // The window is shrunk to the size of this pass by a linear blit, so the shader
                // samples an already reduced picture.
                target_at(&g.down_tex, &g.down_fbo, &g.down_w, &g.down_h, q, s, 0, 0);
                p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
                p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g.down_fbo);
                p_glBlitFramebuffer(x0, y0, x0 + w, y0 + h, 0, 0, q, s, GL_COLOR_BUFFER_BIT, GL_LINEAR);
            }
        }
        // History has its own texture because a pass cannot safely sample the one it is drawing
        // into. Fresh storage has undefined contents, so it is cleared to zero for the first
        // frame; the clear colour is global GL state and is put back.
        if (g.reads_history && target_at(&g.hist_tex, &g.hist_fbo, &g.hist_w, &g.hist_h, q, s, p.format, p.filter)) {
            GLfloat keep[4];
            glGetFloatv(GL_COLOR_CLEAR_VALUE, keep);
            p_glBindFramebuffer(GL_FRAMEBUFFER, g.hist_fbo);
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            glClearColor(keep[0], keep[1], keep[2], keep[3]);
        }
        p_glBindFramebuffer(GL_FRAMEBUFFER, last ? 0 : g.out_fbo);
        if (last)
            glViewport(x0, y0, w, h);
        else
            glViewport(0, 0, q, s);
        p_glUseProgram(g.program);
        for (int i = 0; i < p.input_count; ++i) {
            const int src = p.inputs[i].source;
            // A value of zero or more is the index of a pass in the same stage and selects its
            // output; the special sources are tested after that, and the window copy is what
            // remains.
            GLuint tex = src >= 0                      ? st.pass[src].out_tex
                         : src == PFX_SRC_HISTORY     ? g.hist_tex
                         : src == PFX_SRC_DEPTH       ? pfx_depth_texture()
                         : src == PFX_SRC_SOURCE_DOWN ? g.down_tex
                         : src == PFX_SRC_MASK        ? pfx_mask_texture()
                                                      : s_post_copy_tex;
            p_glActiveTexture(GL_TEXTURE0 + GLenum(i));
            glBindTexture(GL_TEXTURE_2D, tex);
            if (g.loc[kLocSampler0 + i] >= 0) p_glUniform1i(g.loc[kLocSampler0 + i], i);
        }
        // Back to unit 0, so that the texture bindings made while preparing the next pass do not
        // replace an input on a higher unit.
        p_glActiveTexture(GL_TEXTURE0);
        if (g.loc[kLocRcp] >= 0) p_glUniform2f(g.loc[kLocRcp], 1.0f / float(q), 1.0f / float(s));
        if (g.loc[kLocSize] >= 0) p_glUniform2f(g.loc[kLocSize], float(q), float(s));
        // Only the last pass is drawn at an offset in its framebuffer; the others start at 0, 0.
        if (g.loc[kLocOrg] >= 0) p_glUniform2i(g.loc[kLocOrg], last ? x0 : 0, last ? y0 : 0);
        if (g.loc[kLocProj] >= 0) {
            // The initial values give a centred view: 240/256 is 0.9375, an offset of 160 gives x
            // = 0.5, and 120 gives 1 - 120/240 = 0.5. The offsets are 16.16 fixed point. At an
            // aspect of 4:3 the x divisor is 320, so an offset of 176 gives 0.5 + 16/320 = 0.55.
            GtePostfxProjection pr{256, 160 * 65536, 120 * 65536};
            gte_postfx_projection_read(&pr);
            const float aspect = float(w) / float(h);
            p_glUniform4f(g.loc[kLocProj], pr.h > 0 ? 240.0f / float(pr.h) : 0.9375f,
                          0.5f + (float(pr.ofx) / 65536.0f - 160.0f) / (240.0f * aspect),
                          pr.ofy > 0 ? 1.0f - (float(pr.ofy) / 65536.0f) / 240.0f : 0.5f, aspect);
        }
        // Seconds since the stage first ran. The counters are subtracted as integers before the
        // conversion, which keeps the small difference exact.
        if (g.loc[kLocTime] >= 0)
            p_glUniform1f(g.loc[kLocTime],
                          float(double(SDL_GetPerformanceCounter() - st.time_base) / double(SDL_GetPerformanceFrequency())));
        for (int i = 0; i < p.uniform_count; ++i) {
            const GLint l = g.loc[kLocUniform0 + i];
            if (l < 0) continue;
            float v[4];
            // A live value wins over the chain's own and applies to every pass that has a uniform
            // of that name, including the bloom strength set by pfx_run.
            if (!live_values(p.uniforms[i].name, v)) std::memcpy(v, p.uniforms[i].values, sizeof v);
            upload_uniform(l, p.uniforms[i].count, v);
        }
        if (p.blend == 1) {
            glcap_enable(GL_BLEND);
            p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
            // Screen blending: the result is src + dst * (1 - src), so 0.4 over 0.5 gives 0.4 +
            // 0.5 * 0.6 = 0.7. The alpha factors zero and one leave the target's alpha as it was.
            p_glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_COLOR, GL_ZERO, GL_ONE);
        }
        if (g.loc[kLocUvRect] >= 0) p_glUniform4f(g.loc[kLocUvRect], 0, 1, 1, 0);
        // The draw takes no vertex data from here, but a core profile context still requires a
        // bound vertex array object.
        p_glBindVertexArray(s_empty_vao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        if (p.blend == 1) glcap_disable(GL_BLEND);
        // Must follow the draw: the finished output becomes next frame's history. Both sides are q
        // by s, so the nearest filter copies pixel for pixel.
        if (g.reads_history) {
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, last ? 0 : g.out_fbo);
            p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g.hist_fbo);
            const int ox = last ? x0 : 0, oy = last ? y0 : 0;
            p_glBlitFramebuffer(ox, oy, ox + q, oy + s, 0, 0, q, s, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
    }
    // Counting down leaves unit 0 active at the end.
    for (int u = 3; u >= 0; --u) {
        p_glActiveTexture(GL_TEXTURE0 + GLenum(u));
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    // These count completed runs of a stage, not its passes: a bloom chain of five passes adds 1.
    // Both fxaa stages share one counter, and the user chain has none.
    if (si == 0) ++s_bloom_passes;
    if (si >= 2) ++s_paa_passes;
    return true;
}

}  // namespace

// Format 1 is RGBA16F, -1 is R8, -2 is R32F, and anything else is RGBA8. The contents are
// undefined afterwards and the texture stays bound on the active unit. Edge clamping keeps samples
// beyond the border from wrapping to the opposite side.
void pfx_tex_alloc(GLuint* tex, int w, int h, int format, int nearest) {
    if (!*tex) glGenTextures(1, tex);
    glBindTexture(GL_TEXTURE_2D, *tex);
    if (format == 1)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
    else if (format == -2)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R32F, w, h, 0, GL_RED, GL_FLOAT, nullptr);
    else if (format == -1)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, w, h, 0, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    else
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    const GLint f = nearest ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, f);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, f);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Only reads and parses the chain; shaders are compiled later by run_stage. Returns 1 with loaded
// set, or 0 with failed set, which keeps pfx_run from trying again and repeating the message.
int pfx_stage_load(int stage) {
    PfxStage& st = s_pfx[stage];
    pfx_chain_free(&st.chain);  // the texts of an earlier load are this stage's to free
    char err[256] = {};
    int ok;
    if (stage == 1)
        ok = pfx_chain_load_file(s_pfx_user_path, &st.chain, err, sizeof err);
    else
        ok = pfx_chain_parse(pfx_preset_text(stage_preset(stage)), stage_preset(stage), pfx_builtin_only, nullptr,
                             &st.chain, err, sizeof err);
    if (!ok) {
        const char* name = stage == 1 ? s_pfx_user_path : stage_preset(stage);
        std::printf("vessik: post effect '%s' not loaded: %s\n", name, err);
        if (stage == 1) std::snprintf(s_pfx_user_status, sizeof s_pfx_user_status, "not loaded: %s", err);
        st.failed = 1;
        st.loaded = 0;
        return 0;
    }
    if (stage == 1) s_pfx_user_status[0] = 0;
    st.loaded = 1;
    st.failed = 0;
    return 1;
}

// Clears the GL side of a stage and leaves the parsed chain and its loaded flag alone, so the
// programs can be rebuilt from it. Without delete_objects the names are merely dropped.
void pfx_stage_release(int stage, bool delete_objects) {
    PfxStage& st = s_pfx[stage];
    for (PfxPassGl& g : st.pass) {
        if (delete_objects && s_ctx) {
            if (g.program && p_glDeleteProgram) p_glDeleteProgram(g.program);
            const GLuint tex[3] = {g.out_tex, g.down_tex, g.hist_tex};
            const GLuint fbo[3] = {g.out_fbo, g.down_fbo, g.hist_fbo};
            // GL ignores the name 0 when deleting, so targets that were never created need no
            // test.
            glDeleteTextures(3, tex);
            p_glDeleteFramebuffers(3, fbo);
        }
        g = PfxPassGl{};
    }
}

// For a context that is gone: its object names mean nothing any more and must not be deleted in a
// new one. Clearing failed gives each stage another chance, and chains already parsed are kept.
void pfx_forget_gl() {
    for (int i = 0; i < 4; ++i) {
        pfx_stage_release(i, false);
        s_pfx[i].failed = 0;
    }
    s_post_copy_tex = 0;
    s_post_copy_w = s_post_copy_h = 0;
    pfx_inputs_forget_gl();
}

void pfx_run(int kind, int x, int y, int w, int h, int W, int H) {
    if (kind != 0 && kind != 1 && kind != 6) return;
    if (!(stage_active(0) || stage_active(1) || stage_active(2) || stage_active(3))) return;
    if (!s_ctx) return;
    int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    // Cutting off the left overhang shortens the width: x = -10 with w = 100 becomes x0 = 0 with w
    // = 90.
    if (x < 0) w += x;
    if (y < 0) h += y;
    if (x + w > W) w = W - x0;
    if (y + h > H) h = H - y0;
    // A rectangle under 8 pixels either way gets no effects, but the sources are still cleared as
    // on the normal path.
    if (w < 8 || h < 8) {
        pfx_sources_clear();
        return;
    }
    // Saved here and put back after the last stage. The scissor test has to be off because it
    // would cut the clears and blits in run_stage, not just the draws.
    const int blend_on = glcap_is_enabled(GL_BLEND), stencil_on = glcap_is_enabled(GL_STENCIL_TEST);
    const GLboolean depth_on = glIsEnabled(GL_DEPTH_TEST), scissor_on = glIsEnabled(GL_SCISSOR_TEST);
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    glcap_disable(GL_BLEND);
    glcap_disable(GL_STENCIL_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    int mask_state = -1, depth_state = -1;  // prepared once per present: -1 not yet, 0 none, 1 ready
    for (int si = 0; si < 4; ++si) {
        PfxStage& st = s_pfx[si];
        if (!stage_active(si) || st.failed) continue;
        if (!st.loaded && !pfx_stage_load(si)) continue;
        if (st.chain.reads_mask) {
            // A missing mask or depth skips the stage for this present only; failed stays 0, so
            // the next present asks again.
            if (mask_state < 0) mask_state = pfx_prepare_mask(w, h);
            if (!mask_state) continue;
        }
        if (st.chain.reads_depth) {
            if (depth_state < 0) depth_state = pfx_prepare_depth(w, h);
            if (!depth_state) continue;
        }
        if (si == 0) {
            // Written on every present, so a changed strength or threshold takes effect without
            // reloading the chain.
            const float strength = s_bloom, thr = s_bloom_thr;
            pfx_chain_set_uniform(&st.chain, "u_strength", 1, &strength);
            pfx_chain_set_uniform(&st.chain, "u_thr", 1, &thr);
        }
        // Zero means the clock has not started; u_time therefore counts from the stage's first
        // run.
        if (!st.time_base) st.time_base = SDL_GetPerformanceCounter();
        // The result can be ignored: on failure run_stage has already marked the stage, and the
        // next one works on the window as it stands.
        run_stage(si, x0, y0, w, h);
    }
    pfx_sources_clear();
    if (blend_on) glcap_enable(GL_BLEND); else glcap_disable(GL_BLEND);
    if (stencil_on) glcap_enable(GL_STENCIL_TEST); else glcap_disable(GL_STENCIL_TEST);
    if (depth_on) glEnable(GL_DEPTH_TEST); else glDisable(GL_DEPTH_TEST);
    if (scissor_on) glEnable(GL_SCISSOR_TEST); else glDisable(GL_SCISSOR_TEST);
    glViewport(vp[0], vp[1], vp[2], vp[3]);
    // These two are set to fixed values, not restored: the caller gets the window framebuffer and
    // texture unit 0.
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    p_glActiveTexture(GL_TEXTURE0);
}

}  // namespace gpu_gl
