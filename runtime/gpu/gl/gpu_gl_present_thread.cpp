// gpu_gl_present_thread.cpp — the OpenGL side of the present thread: a swap can block for a whole
// display refresh, so with the present thread each finished picture is drawn into one of 2 to 4
// frame slots (a texture with depth and stencil) instead of the window, and the present thread
// copies the slot to the window and swaps on a second context that shares the slot textures.
//
// The window-framebuffer redirect (gpu_gl_context.cpp) sends every bind of framebuffer 0 to the
// current slot while the present thread runs, so presents and the host's overlays need no change.
// Fences order the two contexts: one after the frame's commands (the present thread waits for it
// before it copies) and one after the copy (the producer waits for it before it draws into the
// slot again). Started and stopped with the render thread (gpu_gl_rth.cpp).
#include <cstdio>

#include "runtime/gpu/gl/gpu_gl_internal.h"
#include "runtime/gpu/gl/gpu_gl_renderer.h"
#include "runtime/gpu/gl/presentation_gpu.h"
#include "runtime/gpu/present_thread.h"
#include "runtime/platform/sdl_video.h"
#include "runtime/gpu/render_thread.h"

namespace gpu_gl {

int s_pt_on = 0;
int s_pt_want = 0, s_pt_slots = 3;
std::atomic<int> s_pt_interval_gen{0};

namespace {

SDL_GLContext s_pt_ctx = nullptr;
GLenum s_pt_format = GL_RGBA8;
// Producer side (the main context): the slots' objects and sizes, and a generation that counts
// each recreation so the present side knows to reattach.
GLuint s_pts_fbo[kPresentThreadMaxSlots], s_pts_tex[kPresentThreadMaxSlots], s_pts_rb[kPresentThreadMaxSlots];
int s_pts_w[kPresentThreadMaxSlots], s_pts_h[kPresentThreadMaxSlots];
std::atomic<int> s_pts_gen[kPresentThreadMaxSlots];
// Present side (its own context): framebuffers are not shared between contexts, so it wraps the
// slot textures in framebuffers of its own.
GLuint s_ptp_fbo[kPresentThreadMaxSlots];
int s_ptp_gen[kPresentThreadMaxSlots];
int s_ptp_interval_gen = -1;

GLsync as_sync(uint64_t token) { return reinterpret_cast<GLsync>(static_cast<uintptr_t>(token)); }
uint64_t as_token(GLsync sync) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(sync)); }

int pt_cb_ctx(void*, int bind) {
    if (bind) {
        psx_sdl_free_thread_data_at_exit();  // this runs on the present thread
        if (SDL_GL_MakeCurrent(s_win, s_pt_ctx) != 0) return 0;
        s_ptp_interval_gen = -1;
        return 1;
    }
    for (int i = 0; i < kPresentThreadMaxSlots; ++i) {
        if (s_ptp_fbo[i]) p_glDeleteFramebuffers(1, &s_ptp_fbo[i]);
        s_ptp_fbo[i] = 0;
        s_ptp_gen[i] = 0;
    }
    glFinish();
    SDL_GL_MakeCurrent(s_win, nullptr);
    return 1;
}

uint64_t pt_cb_present(void*, int slot, uint64_t token) {
    const int gen = s_pt_interval_gen.load();
    if (gen != s_ptp_interval_gen) {
        s_ptp_interval_gen = gen;
        const int n = psx_present_vsync_disabled() ? 0 : s_swap_interval.load();
        if (SDL_GL_SetSwapInterval(n) != 0 && n < 0) SDL_GL_SetSwapInterval(1);
    }
    if (GLsync fence = as_sync(token)) {
        p_glWaitSync(fence, 0, GL_TIMEOUT_IGNORED);
        p_glDeleteSync(fence);
    }
    const int slot_gen = s_pts_gen[slot].load();
    if (!s_ptp_fbo[slot] || s_ptp_gen[slot] != slot_gen) {
        if (!s_ptp_fbo[slot]) p_glGenFramebuffers(1, &s_ptp_fbo[slot]);
        p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, s_ptp_fbo[slot]);
        p_glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_pts_tex[slot], 0);
        s_ptp_gen[slot] = slot_gen;
    }
    int W = 0, H = 0;
    SDL_GL_GetDrawableSize(s_win, &W, &H);
    const int sw = s_pts_w[slot], sh = s_pts_h[slot];
    p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, s_ptp_fbo[slot]);
    p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    GLenum filter = GL_NEAREST;
    if (W != sw || H != sh) {
        // The window was resized after the frame was drawn.
        glViewport(0, 0, W, H);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        filter = GL_LINEAR;
    }
    p_glBlitFramebuffer(0, 0, sw, sh, 0, 0, W, H, GL_COLOR_BUFFER_BIT, filter);
    GLsync release = p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    gl_window_swap();
    return as_token(release);
}

void pt_cb_dispose(void*, uint64_t token) {
    if (GLsync fence = as_sync(token)) p_glDeleteSync(fence);
}

void slot_objects_delete(int i) {
    if (s_pts_fbo[i]) p_glDeleteFramebuffers(1, &s_pts_fbo[i]);
    if (s_pts_rb[i]) p_glDeleteRenderbuffers(1, &s_pts_rb[i]);
    if (s_pts_tex[i]) glDeleteTextures(1, &s_pts_tex[i]);
    s_pts_fbo[i] = s_pts_rb[i] = s_pts_tex[i] = 0;
    s_pts_w[i] = s_pts_h[i] = 0;
}

}  // namespace

GLuint pt_target_fbo() {
    const int slot = pt_current();
    if (slot < 0) return 0;
    int W = 0, H = 0;
    SDL_GL_GetDrawableSize(s_win, &W, &H);
    W = W < 1 ? 1 : W;
    H = H < 1 ? 1 : H;
    if (!s_pts_fbo[slot] || s_pts_w[slot] != W || s_pts_h[slot] != H) {
        GLint tex = 0, rb = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex);
        glGetIntegerv(GL_RENDERBUFFER_BINDING, &rb);
        slot_objects_delete(slot);
        glGenTextures(1, &s_pts_tex[slot]);
        glBindTexture(GL_TEXTURE_2D, s_pts_tex[slot]);
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(s_pt_format), W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        nearest_clamp_params();
        p_glGenRenderbuffers(1, &s_pts_rb[slot]);
        p_glBindRenderbuffer(GL_RENDERBUFFER, s_pts_rb[slot]);
        p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, W, H);
        p_glGenFramebuffers(1, &s_pts_fbo[slot]);
        p_glBindFramebuffer_raw(GL_FRAMEBUFFER, s_pts_fbo[slot]);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s_pts_tex[slot], 0);
        p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, s_pts_rb[slot]);
        if (p_glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            std::printf("vessik: present thread: slot FBO incomplete\n");
        glBindTexture(GL_TEXTURE_2D, GLuint(tex));
        p_glBindRenderbuffer(GL_RENDERBUFFER, GLuint(rb));
        s_pts_w[slot] = W;
        s_pts_h[slot] = H;
        ++s_pts_gen[slot];
    }
    return s_pts_fbo[slot];
}

void gl_present_swap() {
    pt_target_fbo();
    GLsync fence = p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    uint64_t release = 0;
    pt_submit(as_token(fence), &release, nullptr);
    if (GLsync r = as_sync(release)) {
        p_glWaitSync(r, 0, GL_TIMEOUT_IGNORED);
        p_glDeleteSync(r);
    }
    // A binding still naming a slot framebuffer is moved to the new current slot.
    for (GLenum target : {GL_DRAW_FRAMEBUFFER, GL_READ_FRAMEBUFFER}) {
        GLint bound = 0;
        glGetIntegerv(target == GL_DRAW_FRAMEBUFFER ? GL_DRAW_FRAMEBUFFER_BINDING : GL_READ_FRAMEBUFFER_BINDING,
                      &bound);
        for (GLuint fbo : s_pts_fbo)
            if (bound && GLuint(bound) == fbo) {
                p_glBindFramebuffer(target, 0);
                break;
            }
    }
}

void pt_gl_start() {
    if (!s_pt_want || s_pt_on || !s_win || !s_ctx) return;
    if (!p_glFenceSync || !p_glWaitSync || !p_glDeleteSync) {
        std::printf("vessik: present thread: no sync objects; swaps stay on the render thread\n");
        return;
    }
    p_glBindFramebuffer_raw(GL_FRAMEBUFFER, 0);
    drain_gl_errors();
    GLint alpha = 8;
    bool asked = false;
    if (p_glGetFramebufferAttachmentParameteriv) {
        p_glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE,
                                                &alpha);
        asked = glGetError() == GL_NO_ERROR;
    }
    s_pt_format = asked && alpha < 1 ? GL_RGB8 : GL_RGBA8;
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    s_pt_ctx = SDL_GL_CreateContext(s_win);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    if (!s_pt_ctx) {
        std::printf("vessik: present thread: shared context failed (%s); swaps stay on the render thread\n",
                    SDL_GetError());
        SDL_GL_MakeCurrent(s_win, s_ctx);
        return;
    }
    SDL_GL_MakeCurrent(s_win, nullptr);
    SDL_GL_MakeCurrent(s_win, s_ctx);
    for (int i = 0; i < kPresentThreadMaxSlots; ++i) {
        s_pts_fbo[i] = s_pts_tex[i] = s_pts_rb[i] = 0;
        s_pts_w[i] = s_pts_h[i] = 0;
        s_ptp_fbo[i] = 0;
        s_ptp_gen[i] = 0;
    }
    PresentThreadConfig cfg;
    cfg.slots = s_pt_slots;
    cfg.ctx = pt_cb_ctx;
    cfg.present = pt_cb_present;
    cfg.dispose = pt_cb_dispose;
    cfg.user = nullptr;
    if (pt_start(&cfg)) {
        s_pt_on = 1;
        std::printf("vessik: present thread on (%d slots)\n", s_pt_slots);
        return;
    }
    std::printf("vessik: present thread: start failed; swaps stay on the render thread\n");
    psx_sdl_gl_destroy_context(s_pt_ctx);
    s_pt_ctx = nullptr;
    SDL_GL_MakeCurrent(s_win, s_ctx);
}

void pt_gl_stop() {
    if (!s_pt_on) return;
    glFlush();
    pt_stop();
    s_pt_on = 0;
    for (int i = 0; i < kPresentThreadMaxSlots; ++i) slot_objects_delete(i);
    psx_sdl_gl_destroy_context(s_pt_ctx);
    s_pt_ctx = nullptr;
    SDL_GL_MakeCurrent(s_win, s_ctx);
    p_glBindFramebuffer_raw(GL_FRAMEBUFFER, 0);
}

GLenum pt_slot_format() { return s_pt_format; }

}  // namespace gpu_gl

using namespace gpu_gl;

extern "C" {

void gl_renderer_set_present_thread(int want, int slots) {
    s_pt_want = want != 0;
    s_pt_slots = slots < 2 ? 2 : slots > kPresentThreadMaxSlots ? kPresentThreadMaxSlots : slots;
}

int gl_renderer_present_thread_active(void) { return s_pt_on; }

int gl_renderer_present_thread_json(char* buf, size_t size) {
    PresentThreadStats st{};
    pt_get_stats(&st);
    const double swap_avg = st.presents ? double(st.swap_ns_total) / double(st.presents) / 1e6 : 0.0;
    return std::snprintf(buf, buf ? size : 0,
                         "\"present_thread\":{\"active\":%d,\"slots\":%d,\"submits\":%llu,\"presents\":%llu,"
                         "\"waits\":%llu,\"wait_ms\":%.3f,\"swap_ms_avg\":%.3f,\"swap_ms_max\":%.3f,"
                         "\"queued_high\":%d,\"display_rate_armed\":%llu,\"display_rate_submitted\":%llu}",
                         s_pt_on, s_pt_on ? st.slots : s_pt_slots, (unsigned long long)st.submits,
                         (unsigned long long)st.presents, (unsigned long long)st.waits, double(st.wait_ns) / 1e6,
                         swap_avg, double(st.swap_ns_max) / 1e6, st.queued_high,
                         (unsigned long long)s_display_rate_armed.load(), (unsigned long long)s_display_rate_submitted.load());
}

}  // extern "C"
