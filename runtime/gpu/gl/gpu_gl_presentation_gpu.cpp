// gpu_gl_presentation_gpu.cpp — the presentation GPU provider on the OpenGL renderer (see
// presentation_gpu.h): two snapshot pools (16 synchronous captures, 64 history captures) shared by
// raw-VRAM epoch, the output surface at the internal scale with its version and fence, the render
// of provider triangle lists, and the read-back of the output. With the Vulkan renderer active the
// calls that have a Vulkan twin are forwarded to it.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/debug/png_writer.h"
#include "runtime/gpu/gl/gpu_gl_internal.h"
#include "runtime/gpu/gl/presentation_gpu.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/vk/gpu_vk_geometry.h"

namespace gpu_gl {

GLuint s_pgpu_color = 0;
int s_pgpu_scale = 0;

namespace {

struct SnapshotEntry {
    uint64_t id, epoch;
    GLuint tex, fbo;
    int32_t count;  // 0 free, -1 (all bits) saturated
};
SnapshotEntry s_pgpu_versions[16], s_pgpu_history[64];
uint64_t s_pgpu_next_id = 1;

PresentationGpuProvider s_pgpu_provider = nullptr;
void* s_pgpu_provider_user = nullptr;
PresentationGpuPrepare s_display_prepare = nullptr;
uint64_t s_display_prepare_ns = 0;
PresentationGpuShutdown s_pgpu_history_preserve = nullptr;

GLuint s_pgpu_stencil = 0, s_pgpu_fbo = 0;
int s_pgpu_output = 0;
uint64_t s_pgpu_output_version = 1;
GLsync s_pgpu_output_fence = nullptr;
PFNGLCLIENTWAITSYNCPROC s_client_wait = nullptr;

GLuint s_pgpu_prog = 0, s_pgpu_vao = 0, s_pgpu_vbo = 0;
int s_pgpu_init_failed = 0;

bool vulkan() { return gr_backend() == GR_BACKEND_VULKAN; }

void borrow(const char* name) { gl_rth_acquire(name); }

bool pgpu_available() {
    return s_ctx && s_raster_ok && gr_backend() == GR_BACKEND_OPENGL && !s_depth24_skip_up && !s_pass_active;
}

// The GL state these calls touch, put back before they return so the renderer never sees a change.
struct SavedState {
    GLint draw_fbo, read_fbo, program, vao, array_buffer, active, tex0, viewport[4], unpack;
    GLfloat clear[4];
    int blend, scissor, depth, cull, stencil;
};
SavedState pgpu_state_save() {
    SavedState s{};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.draw_fbo);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &s.read_fbo);
    glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s.vao);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &s.array_buffer);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &s.active);
    p_glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.tex0);
    glGetIntegerv(GL_VIEWPORT, s.viewport);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &s.unpack);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clear);
    s.blend = glcap_is_enabled(GL_BLEND);
    s.stencil = glcap_is_enabled(GL_STENCIL_TEST);
    s.scissor = glIsEnabled(GL_SCISSOR_TEST);
    s.depth = glIsEnabled(GL_DEPTH_TEST);
    s.cull = glIsEnabled(GL_CULL_FACE);
    p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    return s;
}
void pgpu_state_restore(const SavedState& s) {
    p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, GLuint(s.draw_fbo));
    p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, GLuint(s.read_fbo));
    p_glUseProgram(GLuint(s.program));
    p_glBindVertexArray(GLuint(s.vao));
    p_glBindBuffer(GL_ARRAY_BUFFER, GLuint(s.array_buffer));
    p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(s.unpack));
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, GLuint(s.tex0));
    p_glActiveTexture(GLenum(s.active));
    glViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
    glClearColor(s.clear[0], s.clear[1], s.clear[2], s.clear[3]);
    if (s.blend) glcap_enable(GL_BLEND); else glcap_disable(GL_BLEND);
    if (s.stencil) glcap_enable(GL_STENCIL_TEST); else glcap_disable(GL_STENCIL_TEST);
    if (s.scissor) glEnable(GL_SCISSOR_TEST); else glDisable(GL_SCISSOR_TEST);
    if (s.depth) glEnable(GL_DEPTH_TEST); else glDisable(GL_DEPTH_TEST);
    if (s.cull) glEnable(GL_CULL_FACE); else glDisable(GL_CULL_FACE);
}

SnapshotEntry* find_live(uint64_t id) {
    if (!id) return nullptr;
    for (SnapshotEntry& e : s_pgpu_versions)
        if (e.count && e.id == id) return &e;
    for (SnapshotEntry& e : s_pgpu_history)
        if (e.count && e.id == id) return &e;
    return nullptr;
}

// A capture into one pool: the entry of the current raw-VRAM epoch again, or a blit into a free one.
uint64_t capture(SnapshotEntry* pool, int n) {
    if (!pgpu_available()) return 0;
    flush_batches(kSitePresent);
    flush_uploads_if_any();
    for (int i = 0; i < n; ++i)
        if (pool[i].count && pool[i].epoch == s_pgpu_raw_epoch) {
            if (pool[i].count == -1) return 0;
            ++pool[i].count;
            return pool[i].id;
        }
    SnapshotEntry* e = nullptr;
    for (int i = 0; i < n && !e; ++i)
        if (!pool[i].count) e = &pool[i];
    if (!e) return 0;
    const SavedState saved = pgpu_state_save();
    if (!e->tex) {
        glGenTextures(1, &e->tex);
        glBindTexture(GL_TEXTURE_2D, e->tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R16UI, kVramW, kVramH, 0, GL_RED_INTEGER, GL_UNSIGNED_SHORT, nullptr);
        nearest_clamp_params();
    }
    if (!e->fbo) {
        p_glGenFramebuffers(1, &e->fbo);
        p_glBindFramebuffer_raw(GL_FRAMEBUFFER, e->fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, e->tex, 0);
        if (p_glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            p_glDeleteFramebuffers(1, &e->fbo);
            e->fbo = 0;
            pgpu_state_restore(saved);
            return 0;
        }
    }
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, s_raw_fbo);
    p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, e->fbo);
    p_glBlitFramebuffer(0, 0, kVramW, kVramH, 0, 0, kVramW, kVramH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    e->count = 1;
    e->epoch = s_pgpu_raw_epoch;
    e->id = s_pgpu_next_id++;
    pgpu_state_restore(saved);
    return e->id;
}

const char* const kPgpuVs = R"(#version 330 core
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec4 a_col;
out vec4 v_col;
void main() {
    v_col = a_col;
    gl_Position = vec4(a_pos.x / 512.0 - 1.0, a_pos.y / 256.0 - 1.0, 0.0, 1.0);
}
)";
const char* const kPgpuFs = R"(#version 330 core
in vec4 v_col;
out vec4 o;
void main() { o = vec4(v_col.rgb, v_col.a); }
)";

// The output surface at the renderer's output scale; false when it cannot be made.
bool output_surface() {
    if (s_pgpu_fbo && s_pgpu_scale == s_out_scale) return true;
    const int sc = s_out_scale;
    if (sc < 1 || (s_gl_max_dim > 0 && (kVramW * sc > s_gl_max_dim || kVramH * sc > s_gl_max_dim))) return false;
    GLuint tex = 0, rb = 0, fbo = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kVramW * sc, kVramH * sc, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    nearest_clamp_params();
    p_glGenRenderbuffers(1, &rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kVramW * sc, kVramH * sc);
    p_glGenFramebuffers(1, &fbo);
    p_glBindFramebuffer_raw(GL_FRAMEBUFFER, fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb);
    if (p_glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glDeleteTextures(1, &tex);
        p_glDeleteRenderbuffers(1, &rb);
        p_glDeleteFramebuffers(1, &fbo);
        return false;
    }
    if (s_pgpu_output_fence && p_glDeleteSync) p_glDeleteSync(s_pgpu_output_fence);
    s_pgpu_output_fence = nullptr;
    if (s_pgpu_color) glDeleteTextures(1, &s_pgpu_color);
    if (s_pgpu_stencil) p_glDeleteRenderbuffers(1, &s_pgpu_stencil);
    if (s_pgpu_fbo) p_glDeleteFramebuffers(1, &s_pgpu_fbo);
    s_pgpu_color = tex;
    s_pgpu_stencil = rb;
    s_pgpu_fbo = fbo;
    s_pgpu_scale = sc;
    ++s_pgpu_output_version;
    s_pgpu_output = 0;
    return true;
}

bool finite_in(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

// The list is refused as a whole on its first fault. Textured states are not drawn by this renderer
// yet, so they are refused too.
bool valid_list(const PresentationTriangle* t, uint32_t count, const PresentationDrawState* st, uint32_t ns) {
    if (ns > 0x10000) return false;
    if (!count) return true;
    if (!t || !st || count > 0x40000) return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (t[i].state >= ns) return false;
        const PresentationDrawState& s = st[t[i].state];
        if (s.blend < -1 || s.blend > 3 || s.filter > 3 || s.flags > 31 || s.texture_window > 0xFFFFF ||
            s.area_x0 < 0 || s.area_y0 < 0 || s.area_x1 > 1023 || s.area_y1 > 511)
            return false;
        if (s.flags & 1) return false;
        for (const PresentationTriVertex& v : t[i].v) {
            if (!finite_in(v.x, -1e7, 1e7) || !finite_in(v.y, -1e7, 1e7) || !finite_in(v.q, 0, 1e7)) return false;
            for (float f : {v.u, v.v, v.r, v.g, v.b, v.a})
                if (!std::isfinite(f)) return false;
        }
    }
    return true;
}

int pgpu_render(const PresentationTriangle* t, uint32_t count, const PresentationDrawState* st, uint32_t ns) {
    if (s_rth_on && !on_render_thread()) gl_rth_acquire("presentation_render");
    if (!pgpu_available() || s_pgpu_init_failed || !valid_list(t, count, st, ns)) return 0;
    const SavedState saved = pgpu_state_save();
    if (!s_pgpu_prog) {
        s_pgpu_prog = build_program_ex(kPgpuVs, kPgpuFs, 0);
        if (!s_pgpu_prog) {
            s_pgpu_init_failed = 1;
            pgpu_state_restore(saved);
            return 0;
        }
        p_glGenVertexArrays(1, &s_pgpu_vao);
        p_glGenBuffers(1, &s_pgpu_vbo);
        p_glBindVertexArray(s_pgpu_vao);
        p_glBindBuffer(GL_ARRAY_BUFFER, s_pgpu_vbo);
        p_glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
        p_glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 6 * sizeof(float),
                                reinterpret_cast<const void*>(2 * sizeof(float)));
        p_glEnableVertexAttribArray(0);
        p_glEnableVertexAttribArray(1);
    }
    if (!output_surface()) {
        pgpu_state_restore(saved);
        return 0;
    }
    const int sc = s_pgpu_scale;
    p_glBindFramebuffer_raw(GL_FRAMEBUFFER, s_pgpu_fbo);
    glViewport(0, 0, kVramW * sc, kVramH * sc);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glcap_disable(GL_BLEND);
    glcap_disable(GL_STENCIL_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    p_glUseProgram(s_pgpu_prog);
    p_glBindVertexArray(s_pgpu_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_pgpu_vbo);
    glEnable(GL_SCISSOR_TEST);
    for (uint32_t i = 0; i < count; ++i) {
        const PresentationDrawState& s = st[t[i].state];
        if (s.area_x1 < s.area_x0 || s.area_y1 < s.area_y0) continue;
        glScissor(s.area_x0 * sc, s.area_y0 * sc, (s.area_x1 - s.area_x0 + 1) * sc, (s.area_y1 - s.area_y0 + 1) * sc);
        float v[18];
        for (int k = 0; k < 3; ++k) {
            const PresentationTriVertex& p = t[i].v[k];
            const float f[6] = {float(p.x), float(p.y), p.r, p.g, p.b, (s.flags & 4) ? 1.0f : 0.0f};
            std::memcpy(v + 6 * k, f, sizeof f);
        }
        p_glBufferData(GL_ARRAY_BUFFER, sizeof v, v, GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    if (s_pgpu_output_fence && p_glDeleteSync) p_glDeleteSync(s_pgpu_output_fence);
    s_pgpu_output_fence = p_glFenceSync ? p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0) : nullptr;
    ++s_pgpu_output_version;
    s_pgpu_output = 1;
    pgpu_state_restore(saved);
    return 1;
}

bool rect_ok(int x, int y, int w, int h) { return x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= kVramW && y + h <= kVramH; }

// The output rectangle at full resolution, rows in VRAM order.
bool read_output(int x, int y, int w, int h, int sc, uint8_t* out) {
    p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, s_pgpu_fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x * sc, y * sc, w * sc, h * sc, GL_RGBA, GL_UNSIGNED_BYTE, out);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    return true;
}

}  // namespace

int pgpu_present_output(int x, int y, int w, int h, int same_rect, int32_t out[4]) {
    if (!s_pgpu_provider || !pgpu_available() || !s_pgpu_output || s_pgpu_scale != s_out_scale) return 0;
    return s_pgpu_provider(s_pgpu_provider_user, x, y, w, h, same_rect, out) ? 1 : 0;
}

void pgpu_history_shutdown() {
    if (s_pgpu_history_preserve) s_pgpu_history_preserve();
}

void pgpu_forget_gl() {
    for (SnapshotEntry& e : s_pgpu_versions) e = SnapshotEntry{};
    for (SnapshotEntry& e : s_pgpu_history) e = SnapshotEntry{};
    s_pgpu_color = s_pgpu_stencil = s_pgpu_fbo = 0;
    s_pgpu_scale = 0;
    s_pgpu_output = 0;
    s_pgpu_output_fence = nullptr;
    s_pgpu_prog = s_pgpu_vao = s_pgpu_vbo = 0;
    s_pgpu_init_failed = 0;
}

}  // namespace gpu_gl

using namespace gpu_gl;

extern "C" {

void psx_presentation_gpu_set_provider(PresentationGpuProvider provider, void* user) {
    borrow("presentation_provider");
    s_pgpu_provider = provider;
    s_pgpu_provider_user = user;
    vk_geometry_set_provider(reinterpret_cast<VkGeometryProvider>(provider), user);
}

void psx_presentation_gpu_set_display_rate(PresentationGpuPrepare prepare) {
    if (vulkan()) {
        vk_geometry_invalidate();
        return;
    }
    borrow("presentation_display_rate");
    s_display_prepare = prepare;
    s_display_prepare_ns = 0;
}

uint64_t psx_presentation_gpu_output_version(void) {
    if (vulkan()) return vk_geometry_output_version();
    borrow("presentation_output_version");
    return s_pgpu_output ? s_pgpu_output_version : 0;
}

int psx_presentation_gpu_output_ready(uint64_t version) {
    if (vulkan()) return vk_geometry_output_ready(version);
    borrow("presentation_output_ready");
    if (!s_pgpu_output || version != s_pgpu_output_version || !s_pgpu_output_fence) return 0;
    if (!s_client_wait)
        s_client_wait = reinterpret_cast<PFNGLCLIENTWAITSYNCPROC>(SDL_GL_GetProcAddress("glClientWaitSync"));
    if (!s_client_wait) return 0;
    const GLenum r = s_client_wait(s_pgpu_output_fence, 0, 0);
    return r == GL_ALREADY_SIGNALED || r == GL_CONDITION_SATISFIED ? 1 : 0;
}

PresentationGpuSnapshot psx_presentation_gpu_snapshot(void) {
    if (vulkan()) return vk_geometry_snapshot();
    borrow("presentation_snapshot");
    return capture(s_pgpu_versions, 16);
}

// The render thread's queued capture is not offered yet: the capture is taken at once, after the
// context was borrowed, so it still sees VRAM as the preceding commands left it.
int psx_presentation_gpu_snapshot_async(PresentationGpuSnapshotCallback callback, void* user) {
    if (!callback) return 0;
    if (vulkan()) {
        const uint64_t id = vk_geometry_snapshot();
        if (!id) return 0;
        callback(user, id);
        return 1;
    }
    borrow("presentation_snapshot");
    if (!pgpu_available()) return 0;
    callback(user, capture(s_pgpu_versions, 16));
    return 1;
}

int psx_presentation_gpu_history_replace_async(PresentationGpuSnapshot old_id, PresentationGpuSnapshotCallback callback,
                                               void* user) {
    if (!callback || vulkan()) return 0;
    borrow("presentation_snapshot");
    if (!pgpu_available()) return 0;
    psx_presentation_gpu_release(old_id);
    callback(user, capture(s_pgpu_history, 64));
    return 1;
}

void psx_presentation_gpu_history_set_shutdown(PresentationGpuShutdown callback) { s_pgpu_history_preserve = callback; }

int psx_presentation_gpu_retain(PresentationGpuSnapshot id) {
    if (vulkan()) return vk_geometry_retain(id);
    borrow("presentation_retain");
    SnapshotEntry* e = find_live(id);
    if (!e || e->count == -1) return 0;
    ++e->count;
    return 1;
}

void psx_presentation_gpu_release(PresentationGpuSnapshot id) {
    if (vulkan()) {
        vk_geometry_release(id);
        return;
    }
    borrow("presentation_release");
    if (SnapshotEntry* e = find_live(id); e && e->count != -1) --e->count;
}

int psx_presentation_gpu_snapshot_read_vram(PresentationGpuSnapshot id, uint16_t* out) {
    borrow("history_export");
    SnapshotEntry* e = find_live(id);
    if (!e || !s_ctx || !out) return 0;
    const SavedState saved = pgpu_state_save();
    p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, e->fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glReadPixels(0, 0, kVramW, kVramH, GL_RED_INTEGER, GL_UNSIGNED_SHORT, out);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    pgpu_state_restore(saved);
    return 1;
}

int psx_presentation_gpu_render(const PresentationTriangle* triangles, uint32_t count,
                                const PresentationDrawState* states, uint32_t state_count) {
    return pgpu_render(triangles, count, states, state_count);
}

int psx_presentation_gpu_read_rgba(uint8_t* out, uint64_t out_bytes, int x, int y, int w, int h) {
    if (vulkan()) return vk_geometry_read_rgba(reinterpret_cast<uint32_t*>(out), size_t(out_bytes), x, y, w, h);
    borrow("presentation_read");
    if (!pgpu_available() || !s_pgpu_output || !out || !rect_ok(x, y, w, h) || out_bytes / 4 < uint64_t(w) * h) return 0;
    const int sc = s_pgpu_scale;
    const SavedState saved = pgpu_state_save();
    std::vector<uint8_t> full(size_t(w) * sc * h * sc * 4);
    read_output(x, y, w, h, sc, full.data());
    // Reduced by nearest sampling: the top-left texel of each scale x scale block.
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            std::memcpy(out + (size_t(r) * w + c) * 4, &full[(size_t(r) * sc * w * sc + size_t(c) * sc) * 4], 4);
    pgpu_state_restore(saved);
    return 1;
}

int psx_presentation_gpu_write_png(const char* path, int x, int y, int w, int h) {
    borrow("presentation_write_png");
    if (!path || !pgpu_available() || !s_pgpu_output || !rect_ok(x, y, w, h)) return 0;
    const int sc = s_pgpu_scale, W = w * sc, H = h * sc;
    const SavedState saved = pgpu_state_save();
    std::vector<uint8_t> rgba(size_t(W) * H * 4), rgb(size_t(W) * H * 3);
    read_output(x, y, w, h, sc, rgba.data());
    pgpu_state_restore(saved);
    for (size_t i = 0; i < size_t(W) * H; ++i) std::memcpy(&rgb[i * 3], &rgba[i * 4], 3);
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return 0;
    const int ok = png_write_channels(f, rgb.data(), unsigned(W), unsigned(H));
    return std::fclose(f) == 0 ? ok : 0;
}

void psx_presentation_gpu_acquire(void) { borrow("presentation_owner"); }

int psx_presentation_gpu_test_versions(void) { return 0; }

}  // extern "C"
