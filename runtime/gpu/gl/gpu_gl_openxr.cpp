// gpu_gl_openxr.cpp — VR module calls, eye-surface composition and swapchain copies.
#include "runtime/gpu/gl/gpu_gl_openxr.h"

#include <cmath>

#include "runtime/core/psx_cycles.h"
#include "runtime/gpu/latency_ring.h"
#include "runtime/gpu/gl/gpu_gl_internal.h"
#include "runtime/gpu/gl/gpu_gl_present_state.h"
#include "runtime/gpu/gl/render_pass.h"

namespace gpu_gl {
namespace {

// Joins game frames to the OpenXR layer and renders what the headset shows. Frames reach it by two
// routes: a module brackets its own with psx_mod_openxr_begin and psx_mod_openxr_end, or the
// native surface route turns a noted present into a frame holding one quad. Either way the copy
// function is passed to psx_openxr_end as a callback that fills a swapchain texture. The eye route
// first blends up to two module surfaces into the published eye image. The drawing code borrows
// the renderer's GL context, so it saves the state it changes and puts it back.
constexpr GLenum kSrgb8Alpha8 = 0x8C43;

// Pair id that was published when the module frame began, or 0 if none was. psx_mod_openxr_end
// compares against it to tell whether a new stereo pair arrived during the frame.
uint64_t s_xr_begin_pair = 0;
// Pending is set by a noted present and consumed by the handoff, so one present yields at most one
// frame, and several presents before a handoff collapse into the last one.
int s_native_surface_enabled = 0, s_native_surface_pending = 0;
double s_native_surface_distance = 0, s_native_surface_width = 0, s_native_surface_units = 0;
// Window rectangle of the latest present as x, y, width, height. It is shared by the handoff,
// which checks it, and openxr_copy_native, which reads pixels from it.
int s_native_surface_rect[4] = {0, 0, 0, 0};

GLuint s_xr_surface_program = 0, s_xr_surface_vao = 0, s_xr_surface_vbo = 0, s_xr_surface_tex[2] = {0, 0};
GLuint s_xr_color_prog = 0, s_xr_native_tex = 0;
// Latches for a failed program build. They stop a broken shader from being rebuilt for each eye of
// each frame, and only openxr_gl_release clears them.
int s_xr_surface_failed = 0, s_xr_color_failed = 0;

// Y is negated because eye images keep their top row first, so a point high in the view must land
// at a low framebuffer y.
const char* kSurfaceVs = R"(#version 330
layout(location = 0) in vec4 a_pos;
layout(location = 1) in vec2 a_uv;
out vec2 v_uv;
void main() { v_uv = a_uv; gl_Position = vec4(a_pos.x, -a_pos.y, a_pos.z, a_pos.w); }
)";
const char* kSurfaceFs = R"(#version 330
uniform sampler2D u_tex;
in vec2 v_uv;
out vec4 o_col;
void main() { o_col = texture(u_tex, v_uv); }
)";
// Builds one oversized triangle from gl_VertexID with no vertex buffer: ids 0, 1, 2 give p =
// (0,0), (2,0), (0,2), hence corners (-1,-1), (3,-1), (-1,3), which cover the whole viewport.
// u_uv_rect chooses which way up the texture is read.
const char* kColorVs = R"(#version 330
uniform vec4 u_uv_rect;
out vec2 v_uv;
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.y, u_uv_rect.w, 1.0 - p.y));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";
// Gamma is applied first, then the optional sRGB to linear decode. The decode is piecewise: values
// up to 0.04045 are divided by 12.92, the rest take the power curve, so 0.5 becomes about 0.214.
// Clamping at zero keeps pow away from negative bases, whose result is undefined.
const char* kColorFs = R"(#version 330
uniform sampler2D u_tex;
uniform float u_gamma;
uniform int u_linear;
in vec2 v_uv;
out vec4 o_col;
void main() {
    vec4 c = texture(u_tex, v_uv);
    if (u_gamma != 1.0) c.rgb = pow(max(c.rgb, vec3(0.0)), vec3(1.0 / u_gamma));
    if (u_linear != 0) {
        vec3 lo = c.rgb / 12.92, hi = pow((c.rgb + 0.055) / 1.055, vec3(2.4));
        c.rgb = mix(hi, lo, vec3(lessThanEqual(c.rgb, vec3(0.04045))));
    }
    o_col = c;
}
)";

// Builds the colour program on first use and reports whether it is usable. color_draw relies on a
// caller having checked this, since it uses s_xr_color_prog directly.
bool color_program() {
    if (!s_xr_color_prog && !s_xr_color_failed) {
        s_xr_color_prog = build_program_ex(kColorVs, kColorFs, 0);
        s_xr_color_failed = s_xr_color_prog == 0;
    }
    return s_xr_color_prog != 0;
}

// Each psx_mod_ entry point runs this before its own checks, so with s_rth_on set the acquire
// comes ahead of any other work in the call.
void guard(const char* name) {
    if (s_rth_on) gl_rth_acquire(name);
}

// A capability switched off for a draw and put back after it.
struct SavedCap {
    GLenum cap;
    bool on;
};
SavedCap cap_off(GLenum cap) {
    // With the capability cache on, blend and stencil must go through the glcap functions. A
    // direct glDisable would leave the cache believing the old value, and later cached calls could
    // then act on stale state.
    const bool cached = s_glcap_on == 1 && (cap == GL_BLEND || cap == GL_STENCIL_TEST);
    const SavedCap s{cap, cached ? glcap_is_enabled(cap) != 0 : glIsEnabled(cap) == GL_TRUE};
    if (cached) glcap_disable(cap);
    else glDisable(cap);
    return s;
}
void cap_restore(const SavedCap& s) {
    // Repeats the routing test of cap_off so that a capability goes back by the same path it was
    // switched off through.
    const bool cached = s_glcap_on == 1 && (s.cap == GL_BLEND || s.cap == GL_STENCIL_TEST);
    if (cached) s.on ? glcap_enable(s.cap) : glcap_disable(s.cap);
    else s.on ? glEnable(s.cap) : glDisable(s.cap);
}

// Draws tex over the whole of the bound draw framebuffer through the colour program. Scissor and
// framebuffer sRGB are not handled here because both callers have already run copy_open, which
// turns them off. Needs color_program() to have succeeded and s_present_vao to exist.
int color_draw(GLuint tex, int width, int height, int flip, float gamma, int linear) {
    GLint prog = 0, vao = 0, vp[4], active = 0, bound = 0, min_f = 0, mag_f = 0;
    GLboolean mask[4];
    glGetIntegerv(GL_CURRENT_PROGRAM, &prog);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    glGetIntegerv(GL_VIEWPORT, vp);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    // Unit 0 is selected only after the caller's active unit has been read, and before the 2D
    // binding is read, so the saved binding is the one about to be replaced.
    p_glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, tex);
    // Filters belong to the texture object, not to the context. The texture may be a live eye
    // image, so its own filters are saved here and put back below while it is still bound.
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_f);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_f);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    const SavedCap caps[] = {cap_off(GL_BLEND), cap_off(GL_DEPTH_TEST), cap_off(GL_STENCIL_TEST), cap_off(GL_CULL_FACE)};
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glViewport(0, 0, width, height);
    p_glUseProgram(s_xr_color_prog);
    p_glUniform1i(p_glGetUniformLocation(s_xr_color_prog, "u_tex"), 0);
    p_glUniform1i(p_glGetUniformLocation(s_xr_color_prog, "u_linear"), linear);
    p_glUniform1f(p_glGetUniformLocation(s_xr_color_prog, "u_gamma"), gamma);
    // Flipped: the texture's first row lands at the top of the target.
    if (flip) p_glUniform4f(p_glGetUniformLocation(s_xr_color_prog, "u_uv_rect"), 0, 0, 1, 1);
    else p_glUniform4f(p_glGetUniformLocation(s_xr_color_prog, "u_uv_rect"), 0, 1, 1, 0);
    // The triangle needs no attributes, but a core profile still refuses to draw without a vertex
    // array bound.
    p_glBindVertexArray(s_present_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    for (const SavedCap& c : caps) cap_restore(c);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_f);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag_f);
    glBindTexture(GL_TEXTURE_2D, GLuint(bound));
    p_glActiveTexture(GLenum(active));
    glColorMask(mask[0], mask[1], mask[2], mask[3]);
    glViewport(vp[0], vp[1], vp[2], vp[3]);
    p_glBindVertexArray(GLuint(vao));
    p_glUseProgram(GLuint(prog));
    return 1;
}

// The draw target of a copy: a framebuffer over the swapchain texture, with what it replaces.
struct CopyTarget {
    GLint read = 0, draw = 0;
    bool scissor = false, srgb = false;
    GLuint fbo = 0;
    bool complete = false;
};
// Saves the caller's bindings before attaching the swapchain texture to a temporary framebuffer.
// An incomplete framebuffer is reported through complete rather than by failing, so copy_close has
// to follow in either case.
CopyTarget copy_open(GLuint texture) {
    CopyTarget t;
    t.scissor = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
    t.srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB) == GL_TRUE;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &t.read);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &t.draw);
    p_glGenFramebuffers(1, &t.fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, t.fbo);
    p_glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    t.complete = p_glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // A leftover scissor box would crop the copy. With framebuffer sRGB off, values are written as
    // they are, which leaves any colour conversion to the shader.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_FRAMEBUFFER_SRGB);
    return t;
}
// The old framebuffers are bound again before the temporary one is deleted, since deleting a bound
// framebuffer would reset that binding to 0.
void copy_close(const CopyTarget& t) {
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(t.read));
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(t.draw));
    if (t.scissor) glEnable(GL_SCISSOR_TEST);
    if (t.srgb) glEnable(GL_FRAMEBUFFER_SRGB);
    p_glDeleteFramebuffers(1, &t.fbo);
}

// v rotated by the unit quaternion q (x, y, z, w).
void quat_rotate(const float q[4], const float v[3], float out[3]) {
    const float t[3] = {2 * (q[1] * v[2] - q[2] * v[1]), 2 * (q[2] * v[0] - q[0] * v[2]), 2 * (q[0] * v[1] - q[1] * v[0])};
    out[0] = v[0] + q[3] * t[0] + (q[1] * t[2] - q[2] * t[1]);
    out[1] = v[1] + q[3] * t[1] + (q[2] * t[0] - q[0] * t[2]);
    out[2] = v[2] + q[3] * t[2] + (q[0] * t[1] - q[1] * t[0]);
}

// The six clip-space vertices (x, y, z, w, u, v) of a surface seen by an eye; false when the surface
// is not drawn for it (degenerate field of view, too close to a facing head, behind the eye).
bool surface_vertices(const PsxOpenXrSurface& s, const PsxOpenXrStats& st, uint32_t eye, float out[6][6]) {
    // The angles come as left, right, up, down, and their tangents are the frustum edges at
    // distance 1. Writing the test as !(R > L) also turns away NaN.
    const float L = std::tan(st.fov_lrud[eye][0]), R = std::tan(st.fov_lrud[eye][1]);
    const float U = std::tan(st.fov_lrud[eye][2]), D = std::tan(st.fov_lrud[eye][3]);
    if (!(R > L) || !(U > D)) return false;
    float right[3] = {1, 0, 0}, up[3] = {0, 1, 0};
    // Bit 0 of flag selects a surface that turns towards the head. Its own orientation is then
    // ignored and right and up are computed below.
    const bool facing = (s.flag & 1) != 0;
    if (facing) {
        float n[3];
        // The normal points from the surface to the midpoint between the eyes, not to the current
        // eye, so both eyes see the same quad and the stereo stays consistent.
        for (int i = 0; i < 3; ++i) n[i] = 0.5f * (st.position_m[0][i] + st.position_m[1][i]) - s.position_m[i];
        const float n2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
        // 0.0004 is 2 cm squared. Nearer than that the direction to the head is too unstable to
        // normalize.
        if (!std::isfinite(n2) || n2 < 0.0004f) return false;
        const float len = std::sqrt(n2), nx = n[0] / len, ny = n[1] / len, nz = n[2] / len;
        const float h = std::sqrt(nx * nx + nz * nz);
        if (h > 0.0001f) {
            // right is world up crossed with the normal and up is the normal crossed with right,
            // which keeps the surface free of roll. A normal of (0,0,1) gives right (1,0,0) and up
            // (0,1,0).
            right[0] = nz / h, right[1] = 0, right[2] = -nx / h;
            up[0] = -nx * ny / h, up[1] = h, up[2] = -ny * nz / h;
        } else {
            // Head almost straight above or below: the horizontal part h is near zero and cannot
            // be divided by, so world x serves as right. A normal of (0,1,0) gives up (0,0,-1).
            right[0] = 1, right[1] = 0, right[2] = 0;
            up[0] = 0, up[1] = nz, up[2] = -ny;
        }
    }
    // Two triangles over the unit square. v grows along the up axis, so the first pixel row of a
    // surface is its bottom edge.
    static const float kCorner[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    const float* eq = st.orientation_xyzw[eye];
    // The conjugate of a unit quaternion is its inverse, so it takes world offsets into the eye's
    // own axes.
    const float conj[4] = {-eq[0], -eq[1], -eq[2], eq[3]};
    for (int k = 0; k < 6; ++k) {
        const float u = kCorner[k][0], v = kCorner[k][1];
        const float ox = (u - 0.5f) * s.width_m, oy = (v - 0.5f) * s.height_m;
        float world[3];
        if (facing) {
            for (int i = 0; i < 3; ++i) world[i] = s.position_m[i] + ox * right[i] + oy * up[i];
        } else {
            const float off[3] = {ox, oy, 0};
            float r[3];
            quat_rotate(s.orientation_xyzw, off, r);
            for (int i = 0; i < 3; ++i) world[i] = s.position_m[i] + r[i];
        }
        const float rel[3] = {world[0] - st.position_m[eye][0], world[1] - st.position_m[eye][1],
                              world[2] - st.position_m[eye][2]};
        float e[3];
        quat_rotate(conj, rel, e);
        // The eye looks along negative z. One corner less than 2 cm in front rejects the whole
        // surface instead of clipping it, which also keeps w positive.
        if (!std::isfinite(e[2]) || !(e[2] < -0.02f)) return false;
        // Off-centre projection, left undivided so the GPU does the perspective step. With L = -1,
        // R = 1 and a point at x = 2, z = -2, this gives 4 / 2 = 2 with w = 2, so the point sits
        // exactly on the right edge.
        out[k][0] = (2 * e[0] + (R + L) * e[2]) / (R - L);
        out[k][1] = (2 * e[1] + (U + D) * e[2]) / (U - D);
        out[k][2] = 0;
        out[k][3] = -e[2];
        out[k][4] = u;
        out[k][5] = v;
    }
    return true;
}

}  // namespace

// The rectangle is recorded even while the native surface is off, but only kinds up to 3 mark a
// frame as pending.
void openxr_note_present(int kind, int x, int y, int w, int h) {
    int* r = s_native_surface_rect;
    r[0] = x, r[1] = y, r[2] = w, r[3] = h;
    if (s_native_surface_enabled && kind <= 3) s_native_surface_pending = 1;
}

int openxr_native_surface_on() { return s_native_surface_enabled; }

void openxr_native_handoff(int W, int H) {
    // Leaving because a pass is active keeps the pending mark, so a later call can still hand this
    // present over.
    if (!s_native_surface_enabled || !s_native_surface_pending || s_pass_active) return;
    s_native_surface_pending = 0;
    const int* r = s_native_surface_rect;
    const int x = r[0], y = r[1], w = r[2], h = r[3];
    // The mark is already cleared here, so a rectangle that is empty or reaches outside the W by H
    // window drops this present instead of retrying it.
    if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > W || y + h > H) return;
    if (!psx_openxr_begin(512, 240, s_native_surface_units)) return;
    // A refused quad still closes the frame, empty: an open frame would refuse every later one.
    if (!psx_openxr_quad(s_native_surface_distance, s_native_surface_width, s_native_surface_width * h / w)) {
        psx_openxr_end(0, openxr_copy_native);
        return;
    }
    psx_openxr_native_metadata(latency_ring_current_frame());
    psx_openxr_end(1, openxr_copy_native);
}

void openxr_gl_release() {
    // Without a context the GL names cannot be deleted, so they are only forgotten. Zeroing names
    // and latches lets the next use build everything again in a new context.
    if (s_ctx) {
        if (s_xr_surface_program) p_glDeleteProgram(s_xr_surface_program);
        if (s_xr_color_prog) p_glDeleteProgram(s_xr_color_prog);
        if (s_xr_surface_vao) p_glDeleteVertexArrays(1, &s_xr_surface_vao);
        if (s_xr_surface_vbo) p_glDeleteBuffers(1, &s_xr_surface_vbo);
        glDeleteTextures(2, s_xr_surface_tex);
        if (s_xr_native_tex) glDeleteTextures(1, &s_xr_native_tex);
    }
    s_xr_surface_program = s_xr_color_prog = s_xr_surface_vao = s_xr_surface_vbo = s_xr_native_tex = 0;
    s_xr_surface_tex[0] = s_xr_surface_tex[1] = 0;
    s_xr_surface_failed = s_xr_color_failed = 0;
}

}  // namespace gpu_gl

using namespace gpu_gl;

extern "C" {

int psx_mod_openxr_enable(int enable) {
    guard("openxr_enable");
    PsxOpenXrStats st{};
    psx_openxr_stats(&st);
    // Switching is refused in the middle of a frame or a render pass.
    if (st.frame_open || s_pass_active) return 0;
    return psx_openxr_enable(enable);
}

uint64_t psx_mod_openxr_recenter(void) {
    guard("openxr_recenter");
    return psx_openxr_recenter();
}

int psx_mod_openxr_begin(uint32_t width, uint32_t height, double units_per_meter) {
    guard("openxr_begin");
    // Module frames and the native surface exclude each other, since both would open frames on the
    // same OpenXR session.
    if (s_native_surface_enabled || s_pass_active || gl_renderer_stereo_unavailable()) return 0;
    if (width < 1 || width > 1024 || height < 1 || height > 512) return 0;
    StereoEyeView e{};
    // Remembers the pair already on show, so that end does not submit an old image as if it were
    // new.
    s_xr_begin_pair = stereo_published_eye(0, &e) ? e.pair_id : 0;
    return psx_openxr_begin(width, height, units_per_meter);
}

int psx_mod_openxr_view(uint32_t eye, void* view) {
    guard("openxr_view");
    return psx_openxr_view(eye, view);
}

int psx_mod_openxr_input(PsxOpenXrInput* out) {
    guard("openxr_input");
    return s_pass_active ? 0 : psx_openxr_input(out);
}

int psx_mod_openxr_hands(PsxOpenXrHands* out) {
    guard("openxr_hands");
    return psx_openxr_hands(out);
}

int psx_mod_openxr_quad(double distance_m, double width_m, double height_m) {
    guard("openxr_quad");
    return s_pass_active ? 0 : psx_openxr_quad(distance_m, width_m, height_m);
}

int psx_mod_openxr_surface(const PsxOpenXrSurface* in) {
    guard("openxr_surface");
    return s_pass_active ? 0 : psx_openxr_surface(in);
}

// Sets up or turns off the native surface. A distance of 0 turns it off, in which case the other
// two values need only be finite; otherwise the distance must be 0.25 to 20 m, the width above 0
// and at most 10 m, and the units 1 to 65536. A refused call leaves the earlier settings alone.
int psx_mod_openxr_native_surface(double distance_m, double width_m, double units_per_meter) {
    guard("openxr_native_surface");
    PsxOpenXrStats st{};
    psx_openxr_stats(&st);
    if (st.frame_open || s_pass_active || !st.compiled) return 0;
    if (!std::isfinite(distance_m) || !std::isfinite(width_m) || !std::isfinite(units_per_meter)) return 0;
    if (distance_m != 0 && (distance_m < 0.25 || distance_m > 20 || !(width_m > 0) || width_m > 10 ||
                            units_per_meter < 1 || units_per_meter > 65536))
        return 0;
    s_native_surface_distance = distance_m;
    s_native_surface_width = width_m;
    s_native_surface_units = units_per_meter;
    // Forgets a present noted under the previous settings, so the next handoff waits for a fresh
    // one.
    s_native_surface_pending = 0;
    s_native_surface_enabled = distance_m != 0;
    return 1;
}

int psx_mod_openxr_end(int submit) {
    guard("openxr_end");
    uint32_t layer = 0;
    StereoEyeView e{};
    // The layer is submitted only if a different pair was published since begin: with 7 at begin,
    // still 7 gives layer 0 and 8 gives layer 1. The frame is closed in either case.
    if (submit && !s_pass_active && stereo_published_eye(0, &e) && e.pair_id != s_xr_begin_pair) {
        psx_openxr_pair_metadata(e.pair_id, e.guest_cycle);
        layer = 1;
    }
    return psx_openxr_end(layer, openxr_copy_eye);
}

// Blends the module surfaces into the published image of one eye. Returns 1 when there is nothing
// to draw or a surface is skipped as out of view, and 0 when the eye has no image or the program
// cannot be built.
int openxr_surface_draw(uint32_t eye) {
    PsxOpenXrSurface surf[2]{};
    const bool have[2] = {psx_openxr_surface_get(0, &surf[0]) != 0, psx_openxr_surface_get(1, &surf[1]) != 0};
    if (!have[0] && !have[1]) return 1;
    StereoEyeView ev{};
    if (!stereo_published_eye(eye, &ev)) return 0;
    PsxOpenXrStats st{};
    psx_openxr_stats(&st);
    GLint prog = 0, vao = 0, abuf = 0, active = 0, bound = 0, draw = 0, vp[4], blend[4], eq[2], unpack[5];
    GLboolean mask[4];
    glGetIntegerv(GL_CURRENT_PROGRAM, &prog);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &abuf);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    p_glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glGetIntegerv(GL_VIEWPORT, vp);
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    glGetIntegerv(GL_BLEND_SRC_RGB, &blend[0]);
    glGetIntegerv(GL_BLEND_DST_RGB, &blend[1]);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &blend[2]);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &blend[3]);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &eq[0]);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &eq[1]);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack[0]);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack[1]);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &unpack[2]);
    glGetIntegerv(GL_UNPACK_SKIP_ROWS, &unpack[3]);
    glGetIntegerv(GL_UNPACK_SKIP_PIXELS, &unpack[4]);
    const SavedCap caps[] = {cap_off(GL_BLEND),     cap_off(GL_DEPTH_TEST),   cap_off(GL_STENCIL_TEST),
                             cap_off(GL_CULL_FACE), cap_off(GL_SCISSOR_TEST), cap_off(GL_FRAMEBUFFER_SRGB)};
    // Shared by the failure exit and the normal one. The texture binding is put back while unit 0
    // is still active, and only then the caller's unit.
    const auto restore = [&]() {
        for (const SavedCap& c : caps) cap_restore(c);
        glPixelStorei(GL_UNPACK_ALIGNMENT, unpack[0]);
        p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(unpack[1]));
        glPixelStorei(GL_UNPACK_ROW_LENGTH, unpack[2]);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, unpack[3]);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, unpack[4]);
        p_glBlendFuncSeparate(GLenum(blend[0]), GLenum(blend[1]), GLenum(blend[2]), GLenum(blend[3]));
        p_glBlendEquationSeparate(GLenum(eq[0]), GLenum(eq[1]));
        glColorMask(mask[0], mask[1], mask[2], mask[3]);
        glViewport(vp[0], vp[1], vp[2], vp[3]);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw));
        glBindTexture(GL_TEXTURE_2D, GLuint(bound));
        p_glActiveTexture(GLenum(active));
        p_glBindBuffer(GL_ARRAY_BUFFER, GLuint(abuf));
        p_glBindVertexArray(GLuint(vao));
        p_glUseProgram(GLuint(prog));
    };
    if (!s_xr_surface_program && !s_xr_surface_failed) {
        s_xr_surface_program = build_program_ex(kSurfaceVs, kSurfaceFs, 0);
        s_xr_surface_failed = s_xr_surface_program == 0;
    }
    if (!s_xr_surface_program) {
        restore();
        return 0;
    }
    if (!s_xr_surface_vao) p_glGenVertexArrays(1, &s_xr_surface_vao);
    if (!s_xr_surface_vbo) p_glGenBuffers(1, &s_xr_surface_vbo);
    // Both names are generated together, so testing the first covers the pair.
    if (!s_xr_surface_tex[0]) glGenTextures(2, s_xr_surface_tex);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, ev.fbo);
    glViewport(0, 0, ev.w, ev.h);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (s_glcap_on == 1) glcap_enable(GL_BLEND);
    else glEnable(GL_BLEND);
    // Colour uses ordinary alpha blending. Alpha uses GL_ONE for the source, so coverage builds
    // up: 0.5 over an opaque 1.0 stays 1.0 instead of falling to 0.75.
    p_glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    p_glUseProgram(s_xr_surface_program);
    p_glUniform1i(p_glGetUniformLocation(s_xr_surface_program, "u_tex"), 0);
    p_glBindVertexArray(s_xr_surface_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_xr_surface_vbo);
    // A vertex is six floats, 24 bytes: clip position at offset 0 and texture coordinates at 16.
    p_glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 24, nullptr);
    p_glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*>(16));
    p_glEnableVertexAttribArray(0);
    p_glEnableVertexAttribArray(1);
    // pixels is a client pointer to tightly packed RGBA. With an unpack buffer bound GL would take
    // it as an offset into that buffer, and leftover row or skip settings would shift the image.
    p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    // Slot 1 is drawn after slot 0 with depth testing off, so it covers slot 0 where they overlap,
    // whatever their distances.
    for (int slot = 0; slot < 2; ++slot) {
        float v[6][6];
        if (!have[slot] || !surface_vertices(surf[slot], st, eye, v)) continue;
        glBindTexture(GL_TEXTURE_2D, s_xr_surface_tex[slot]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(surf[slot].width), GLsizei(surf[slot].height), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, surf[slot].pixels);
        p_glBufferData(GL_ARRAY_BUFFER, sizeof(v), v, GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, 6);
    }
    restore();
    return 1;
}

// Callback for module frames. Surfaces are drawn before the copy so that they are part of the
// image the headset receives.
int openxr_copy_eye(uint32_t eye, uint32_t texture, int width, int height) {
    if (!openxr_surface_draw(eye)) return 0;
    StereoEyeView ev{};
    if (!stereo_published_eye(eye, &ev)) return 0;
    PsxOpenXrStats st{};
    psx_openxr_stats(&st);
    const CopyTarget t = copy_open(texture);
    int result = 0;
    if (t.complete) {
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, ev.fbo);
        // A plain blit is enough when the swapchain holds sRGB values and no gamma is set. Any
        // other case needs the shader, which decodes to linear only for a swapchain of another
        // format.
        if (st.swapchain_format == kSrgb8Alpha8 && s_present_gamma == 1.0f) {
            // Eye images are stored top row first; the swapchain wants the first row at the bottom.
            p_glBlitFramebuffer(0, ev.h, ev.w, 0, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
            result = 1;
        } else if (color_program() && s_present_vao) {
            result = color_draw(ev.tex, width, height, 1, s_present_gamma, st.swapchain_format != kSrgb8Alpha8);
        }
        glFlush();
    }
    copy_close(t);
    return result;
}

// Callback for native frames. The eye index is ignored, so every call copies the same window
// rectangle and depth comes only from where the quad is placed.
int openxr_copy_native(uint32_t, uint32_t texture, int width, int height) {
    PsxOpenXrStats st{};
    psx_openxr_stats(&st);
    GLint read_buffer = 0;
    glGetIntegerv(GL_READ_BUFFER, &read_buffer);
    const CopyTarget t = copy_open(texture);
    int result = 0;
    const int* r = s_native_surface_rect;
    const int x = r[0], y = r[1], w = r[2], h = r[3];
    if (t.complete) {
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(s_pt_on ? GL_COLOR_ATTACHMENT0 : GL_BACK);
        // Clears errors left by earlier GL calls, so the glGetError below speaks for this copy
        // alone.
        drain_gl_errors();
        bool drawn = true;
        if (st.swapchain_format == kSrgb8Alpha8) {
            p_glBlitFramebuffer(x, y, x + w, y + h, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_LINEAR);
        } else {
            GLint active = 0, bound = 0;
            glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
            p_glActiveTexture(GL_TEXTURE0);
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
            if (!s_xr_native_tex) glGenTextures(1, &s_xr_native_tex);
            glBindTexture(GL_TEXTURE_2D, s_xr_native_tex);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            // The shader cannot sample the window's framebuffer, so the rectangle is first copied
            // into a texture. No flip is asked for, which matches the upright blit above.
            glCopyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, x, y, w, h, 0);
            glBindTexture(GL_TEXTURE_2D, GLuint(bound));
            p_glActiveTexture(GLenum(active));
            drawn = color_program() && s_present_vao && color_draw(s_xr_native_tex, width, height, 0, 1.0f, 1);
        }
        glFlush();
        const GLenum err = glGetError();
        drain_gl_errors();
        result = drawn && err == GL_NO_ERROR ? 1 : 0;
    }
    copy_close(t);
    // The read buffer is state of the bound read framebuffer, so it is set only after copy_close
    // has bound the caller's framebuffer again.
    glReadBuffer(GLenum(read_buffer));
    return result;
}

}  // extern "C"
