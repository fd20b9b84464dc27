// gpu_front.cpp — the drawing front (see gpu_front.h): backend selection, forwards, and the
// texture-replacement notes around the calls that change VRAM.
#include "runtime/gpu/gpu_front.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "runtime/gpu/gl/gl_backend.h"
#include "runtime/gpu/sw/gpu_sw_renderer.h"
#include "runtime/gpu/textures/hd_textures.h"
#include "runtime/gpu/vk/vk_backend.h"
#include "runtime/ui/text_xlate.h"

namespace {

// Sends the gr_ calls to renderers through tables of function pointers, handing each function its
// own table's state. g_b is the selected table and is never null: it starts as software and is
// replaced only by a table that exists. Calls that change VRAM also tell the texture-replacement
// front which area changed, and textured draws first report the texels they will sample while
// dumping is on. The later functions reach their slot through small templates that pick the
// selected renderer, every renderer, or the first one that fills the slot.
const GpuBackendOps* g_b = &SW_BACKEND;
// The renderer in effect after any fallback, not the one requested. gr_backend_table_replace
// changes g_b but not this, so the two can differ while another table stands in front of the
// renderer.
int g_effective = GR_BACKEND_SOFTWARE;
// Called with the requested kind at the start of gr_set_backend, while g_b still points at the old
// table.
void (*g_record_stop)(int) = nullptr;

// Remembered for the texture-replacement observations.
int g_hd_semi = 0;
// Kept as the raw word last given to gr_set_texture_window, since an observation reports the state
// in force at the draw.
int g_hd_texture_window = 0;
// Holds for one triangle: set just before it and cleared by whichever triangle call comes next.
int g_hd_perspective = 0;

// These numbers are passed as they are to a backend's hd_texture_note slot, so they are part of
// that interface and must not be renumbered on one side alone.
enum NoteKind : int { kNoteInvalidate = 0, kNoteUploadDone = 1, kNoteUploadBegin = 2, kNoteCopyBegin = 3,
                      kNoteCopyEnd = 4 };

bool hd_active() { return gpu_hd_textures_active() != 0; }

// A backend that takes the notes itself (the render-thread recorder) gets all of them; otherwise the
// replacement front is told directly.
void hd_note(int kind, int x, int y, int w, int h, int sx = 0, int sy = 0, const uint16_t* pixels = nullptr) {
    // The slot has no pixel argument, so a backend that takes notes gets only the rectangle of a
    // finished upload. The direct path below also hands over the pixels.
    if (g_b->hd_texture_note) {
        g_b->hd_texture_note(g_b->state, kind, x, y, w, h, sx, sy);
        return;
    }
    // Copy notes fall to the default: without a note slot, gr_copy_rect calls the replacement
    // front's begin and end functions itself.
    switch (kind) {
    case kNoteInvalidate: gpu_hd_textures_invalidate(x, y, w, h); break;
    case kNoteUploadDone: gpu_hd_textures_track_upload(x, y, w, h, pixels); break;
    case kNoteUploadBegin: gpu_hd_textures_begin_upload(x, y, w, h); break;
    default: break;
    }
}

// Forget replaced textures under a draw's bounding box, clipped to the drawing area.
void hd_invalidate_draw(int min_x, int min_y, int max_x, int max_y) {
    // Checked first so that with replacement off a draw does not even ask the renderer for its
    // drawing area.
    if (!hd_active()) return;
    uint32_t l = 0, t = 0, r = 0, b = 0;
    g_b->get_draw_area(g_b->state, &l, &t, &r, &b);
    // Both the box and the drawing area include their last pixel, hence the + 1 when sizes are
    // formed. A draw over x 10 to 20 with the area ending at 15 notes x 10, width 6. A draw wholly
    // outside leaves x0 > x1 or y0 > y1 and notes nothing.
    const int x0 = std::max(min_x, int(l)), x1 = std::min(max_x, int(r));
    const int y0 = std::max(min_y, int(t)), y1 = std::min(max_y, int(b));
    if (x0 > x1 || y0 > y1) return;
    hd_note(kNoteInvalidate, x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

// Uses the bounding box, so it may forget textures beside a slanted edge that the triangle did not
// touch, but none that it did touch are missed.
void hd_invalidate_triangle(int x0, int y0, int x1, int y1, int x2, int y2) {
    hd_invalidate_draw(std::min({x0, x1, x2}), std::min({y0, y1, y2}), std::max({x0, x1, x2}),
                       std::max({y0, y1, y2}));
}

// Turns a size into an inclusive last pixel: x 10 with w 4 covers 10 to 13. Empty or negative
// sizes are dropped, as they would give an inverted box.
void hd_invalidate_rect(int x, int y, int w, int h) {
    if (w > 0 && h > 0) hd_invalidate_draw(x, y, x + w - 1, y + h - 1);
}

// Observations serve the texture dump alone. They are skipped for a renderer whose capability bit
// says it replaces textures itself.
bool hd_observing() { return !(g_b->caps & GPU_CAP_REPLACES_TEXTURES) && gpu_hd_textures_dump_enabled() != 0; }

// A backend whose CPU copy lags its GPU copy brings it up to date on a read; the replacement front
// reads that copy.
void sync_cpu_vram_for_lookup() {
    // The read is made only for its side effect and the pixel is thrown away. Renderers without
    // the capability bit skip it, so they pay nothing.
    if (g_b->caps & GPU_CAP_READ_SYNCS_CPU_VRAM) (void)g_b->vram_read(g_b->state, 0, 0);
}

// One axis of the sampled-texel span, first/last within one 256-texel span, else the whole span.
void span_to_rect(int lo, int hi, int32_t* first, int32_t* last) {
    // Coordinates past 255 wrap to the start of the page, so a span is kept only if both ends
    // share the same upper bits. 256 to 300 becomes 0 to 44, while 250 to 260 crosses a boundary
    // and is reported as 0 to 255.
    if ((lo >> 8) == (hi >> 8)) {
        *first = lo & 255;
        *last = hi & 255;
    } else {
        *first = 0;
        *last = 255;
    }
}

void report_observation(int umin, int umax, int vmin, int vmax, uint16_t clut_x, uint16_t clut_y,
                        uint16_t texpage) {
    // Order is first u, first v, last u, last v, which is why the two axes fill alternate
    // elements.
    int32_t rect[4];
    span_to_rect(umin, umax, &rect[0], &rect[2]);
    span_to_rect(vmin, vmax, &rect[1], &rect[3]);
    gpu_hd_textures_observe_draw(texpage, clut_x, clut_y, rect, uint32_t(g_hd_texture_window), g_hd_semi);
}

// A positive gradient never samples the far texel, a negative one never the near one.
void tighten(int sign, int* lo, int* hi) {
    // A one-texel span is left alone, so tightening cannot turn the range inside out.
    if (*lo >= *hi) return;
    if (sign > 0) --*hi;
    else if (sign < 0) ++*lo;
}

// Sign source of one texture axis: the gradient that is not zero when exactly one of them is zero.
int gradient_sign(int s, int32_t ddx, int32_t ddy) {
    // s is the sign of the triangle's determinant, which the undivided gradients still have to be
    // divided by. If both gradients are zero the texture does not move along this axis, and if
    // neither is zero the mapping is slanted; both cases return 0 and leave the span at its full
    // width.
    if (ddx == 0) return s * (ddy > 0 ? 1 : ddy < 0 ? -1 : 0);
    if (ddy == 0) return s * (ddx > 0 ? 1 : -1);
    return 0;
}

void hd_observe_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                         int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    if (!hd_observing()) return;
    // Must come before the report, because the replacement front looks the texels up in the CPU
    // copy of VRAM.
    sync_cpu_vram_for_lookup();
    int umin = std::min({u0, u1, u2}), umax = std::max({u0, u1, u2});
    int vmin = std::min({v0, v1, v2}), vmax = std::max({v0, v1, v2});
    // Wrapping 32-bit arithmetic, as the console's setup would compute it.
    auto mul = [](int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); };
    // Twice the signed area. Its sign depends on the winding, and zero means a degenerate
    // triangle, for which no gradient exists.
    const int32_t d = mul(x1 - x0, y2 - y0) - mul(x2 - x0, y1 - y0);
    // The gradients below assume a texture that changes linearly across the screen. Under
    // perspective that does not hold, so the untightened span is reported.
    if (!g_hd_perspective && d != 0) {
        const int s = d > 0 ? 1 : -1;
        // Numerators only, as just the sign is needed. For corners (0,0), (16,0), (0,16) with u 0,
        // 16, 0: d = 256, dudx = 16 * 16 = 256 and dudy = 0. The sign is positive, so the u span 0
        // to 16 becomes 0 to 15.
        const int32_t dudx = mul(u0, y1 - y2) + mul(u1, y2 - y0) + mul(u2, y0 - y1);
        const int32_t dudy = mul(u0, x2 - x1) + mul(u1, x0 - x2) + mul(u2, x1 - x0);
        const int32_t dvdx = mul(v0, y1 - y2) + mul(v1, y2 - y0) + mul(v2, y0 - y1);
        const int32_t dvdy = mul(v0, x2 - x1) + mul(v1, x0 - x2) + mul(v2, x1 - x0);
        tighten(gradient_sign(s, dudx, dudy), &umin, &umax);
        tighten(gradient_sign(s, dvdx, dvdy), &vmin, &vmax);
    }
    report_observation(umin, umax, vmin, vmax, clut_x, clut_y, texpage);
}

void hd_observe_rect(int ua, int va, int ub, int vb, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    if (!hd_observing()) return;
    sync_cpu_vram_for_lookup();
    int umin = std::min(ua, ub), umax = std::max(ua, ub);
    int vmin = std::min(va, vb), vmax = std::max(va, vb);
    // ub and vb are the coordinates one step past the far edge. An 8-texel rectangle from 0
    // arrives as 0 to 8 and is reported as 0 to 7; mirrored, from 8 to 0, it is reported as 1 to
    // 8.
    tighten(ub - ua > 0 ? 1 : ub - ua < 0 ? -1 : 0, &umin, &umax);
    tighten(vb - va > 0 ? 1 : vb - va < 0 ? -1 : 0, &vmin, &vmax);
    report_observation(umin, umax, vmin, vmax, clut_x, clut_y, texpage);
}

// Every renderer the front can select, selected or not (a provider that has none is left out):
// what is offered to all of them reaches a renderer that is not drawing yet too.
template <typename F>
void each_renderer(F&& f) {
    // The order matters to any and any_or, where the first renderer with the slot wins: software,
    // then OpenGL, then Vulkan. The tables come from the providers and not from g_b, so selection
    // plays no part here.
    const GpuBackendOps* tables[3] = {&SW_BACKEND, gl_backend_get(), vk_backend_get()};
    for (const GpuBackendOps* t : tables)
        if (t) f(*t);
}

// A slot of the selected table, or `none` when it is empty.
template <auto Slot, typename R, typename... A>
R selected_or(R none, A... a) {
    // The type of `none` fixes the return type R. Callers with 64-bit results therefore pass
    // uint64_t{0}, since a plain 0 would make R an int and cut the value.
    return g_b->*Slot ? (g_b->*Slot)(g_b->state, a...) : none;
}
template <auto Slot, typename... A>
void selected(A... a) {
    // An empty slot makes the call do nothing, silently. Callers that must know whether it is
    // served ask gr_offers.
    if (g_b->*Slot) (g_b->*Slot)(g_b->state, a...);
}
// A slot of every renderer that fills it.
template <auto Slot, typename... A>
void every(A... a) {
    // Each function receives the state of its own table. Passing g_b->state here would hand one
    // renderer another's data.
    each_renderer([&](const GpuBackendOps& t) {
        if (t.*Slot) (t.*Slot)(t.state, a...);
    });
}

// A slot of the first renderer that fills it, selected or not, or `none` when no renderer does: a
// renderer's own features, which one renderer has.
template <auto Slot, typename R, typename... A>
R any_or(R none, A... a) {
    R r = none;
    bool found = false;
    each_renderer([&](const GpuBackendOps& t) {
        // Having the slot is what counts, not the answer: once a renderer has been called, the
        // rest are not asked, even if it returned the same value as `none`.
        if (!found && t.*Slot) {
            r = (t.*Slot)(t.state, a...);
            found = true;
        }
    });
    return r;
}
template <auto Slot, typename... A>
void any(A... a) {
    // The form without a result. When no renderer fills the slot, output arguments are left as the
    // caller set them, so callers should initialise what they read afterwards.
    bool found = false;
    each_renderer([&](const GpuBackendOps& t) {
        if (!found && t.*Slot) {
            (t.*Slot)(t.state, a...);
            found = true;
        }
    });
}

}  // namespace

extern "C" {

// --- Selection -----------------------------------------------------------------------------------

void gr_set_backend(int kind) {
    // Runs before anything is switched, so that the hook can finish its work against the table
    // still selected.
    if (g_record_stop) g_record_stop(kind);
    if (kind == GR_BACKEND_OPENGL || kind == GR_BACKEND_VULKAN) {
        const bool gl = kind == GR_BACKEND_OPENGL;
        const char* label = gl ? "opengl" : "vulkan";
        // A null table means the renderer is not available. Control then drops out of the block,
        // past the message, to the software assignment at the end, which also catches any other
        // kind without a message.
        if (const GpuBackendOps* t = gl ? gl_backend_get() : vk_backend_get()) {
            g_b = t;
            g_effective = kind;
            // Vulkan is said once its context is up (gr_say_backend): a Vulkan that cannot start
            // falls back without having claimed to run.
            if (gl) gr_say_backend();
            return;
        }
        std::printf("vessik: renderer = %s requested but unavailable \xE2\x80\x94 falling back to software\n", label);
    }
    g_effective = GR_BACKEND_SOFTWARE;
    g_b = &SW_BACKEND;
}

void gr_say_backend(void) {
    // Silent for software, so calling it after a fallback prints nothing misleading.
    if (g_effective == GR_BACKEND_OPENGL || g_effective == GR_BACKEND_VULKAN)
        std::printf("vessik: renderer = %s (%s)\n", g_effective == GR_BACKEND_OPENGL ? "opengl" : "vulkan", g_b->name);
}

int gr_backend(void) { return g_effective; }
int gr_backend_is_software(void) { return g_effective == GR_BACKEND_SOFTWARE; }

// Fetches the OpenGL table again and does nothing for the other kinds. A null answer keeps the
// current table, while a good one also overwrites whatever gr_backend_table_replace put in g_b.
void gr_refresh_backend(void) {
    if (g_effective != GR_BACKEND_OPENGL) return;
    if (const GpuBackendOps* t = gl_backend_get()) g_b = t;
}

const GpuBackendOps* gr_backend_table(void) { return g_b; }
void gr_backend_table_replace(const GpuBackendOps* table) {
    // Ignoring null keeps g_b valid, which the functions here rely on as they dereference it
    // unchecked.
    if (table) g_b = table;
}
void gr_record_set_stop_hook(void (*hook)(int)) { g_record_stop = hook; }
int gr_wide_supported(void) { return g_b->render_wide_display != nullptr; }

// --- State ---------------------------------------------------------------------------------------

int gr_init(uint16_t* vram) {
    // The replacement front learns the VRAM address before the renderer is initialised with the
    // same memory.
    gpu_hd_textures_set_vram(vram);
    // The texture filter is the player's choice, not GPU state: the guest's GPU reset keeps it.
    const int filter = g_b->texture_filter(g_b->state);
    const int r = g_b->init(g_b->state, vram);
    // The filter was read before init, which may reset it, and is put back afterwards. Zero is not
    // written back, so the order read, init, restore must stay as it is.
    if (filter) g_b->set_texture_filter(g_b->state, filter);
    // The remembered values are cleared along with the renderer, otherwise the first observations
    // after a reset would report the old texture window and blending.
    g_hd_semi = g_hd_texture_window = g_hd_perspective = 0;
    return r;
}

// Slots called without a test, like this one, must be filled in any table that becomes g_b. Slots
// a renderer may leave empty are tested first, as in gr_set_precise_triangle.
void gr_set_scale(int scale) { g_b->set_scale(g_b->state, scale); }
int gr_scale(void) { return g_b->scale(g_b->state); }
void gr_set_texture_filter(int filter) { g_b->set_texture_filter(g_b->state, filter); }
int gr_texture_filter(void) { return g_b->texture_filter(g_b->state); }

void gr_set_semi_transparency(int enabled, int mode) {
    g_b->set_semi_transparency(g_b->state, enabled, mode);
    // Only the on/off flag is remembered; observations do not report the blend mode.
    g_hd_semi = enabled;
}

void gr_set_mask_bits(int set_mask_bit, int check_mask_bit) {
    g_b->set_mask_bits(g_b->state, set_mask_bit, check_mask_bit);
}

void gr_set_texture_window(uint32_t word) {
    g_b->set_texture_window(g_b->state, word);
    g_hd_texture_window = int(word);
}

void gr_set_color_modulation(int r, int g, int b, int raw) { g_b->set_color_modulation(g_b->state, r, g, b, raw); }

void gr_set_precise_triangle(int enabled, int x0, int y0, int x1, int y1, int x2, int y2) {
    if (g_b->set_precise_triangle) g_b->set_precise_triangle(g_b->state, enabled, x0, y0, x1, y1, x2, y2);
}

void gr_set_perspective_triangle(int enabled, float w0, float w1, float w2) {
    // Counts as perspective only if all three w are above zero; a NaN fails the comparison as
    // well. The renderer still gets the caller's own enabled value and weights.
    g_hd_perspective = enabled && w0 > 0.0f && w1 > 0.0f && w2 > 0.0f;
    if (g_b->set_perspective_triangle) g_b->set_perspective_triangle(g_b->state, enabled, w0, w1, w2);
}

void gr_set_depth_triangle(int enabled, float z0, float z1, float z2) {
    if (g_b->set_depth_triangle) g_b->set_depth_triangle(g_b->state, enabled, z0, z1, z2);
}

void gr_set_dither(int enabled) {
    if (g_b->set_dither) g_b->set_dither(g_b->state, enabled);
}

void gr_set_draw_area(int left, int top, int right, int bottom) {
    g_b->set_draw_area(g_b->state, left, top, right, bottom);
}
void gr_get_draw_area(uint32_t* left, uint32_t* top, uint32_t* right, uint32_t* bottom) {
    g_b->get_draw_area(g_b->state, left, top, right, bottom);
}
void gr_set_draw_offset(int x, int y) { g_b->set_draw_offset(g_b->state, x, y); }

void gr_display_mode_changed(void) {
    if (g_b->display_mode_changed) g_b->display_mode_changed(g_b->state);
}

// --- VRAM and primitives -------------------------------------------------------------------------

void gr_fill_rect(int x, int y, int w, int h, uint16_t colour) {
    g_b->fill_rect(g_b->state, x, y, w, h, colour);
    // Noted whole, without the clip to the drawing area that the primitives get from
    // hd_invalidate_draw.
    if (hd_active()) hd_note(kNoteInvalidate, x, y, w, h);
}

void gr_copy_rect(int sx, int sy, int dx, int dy, int w, int h) {
    // With replacement off this is a plain forward. The other two branches bracket the copy so
    // that what is known about the source can be related to the destination.
    if (!hd_active()) {
        g_b->copy_rect(g_b->state, sx, sy, dx, dy, w, h);
    } else if (g_b->hd_texture_note) {
        // The begin note carries the destination first and the source last, the reverse of this
        // function's own argument order. The end note carries no rectangle, so the two must stay
        // paired around the copy.
        hd_note(kNoteCopyBegin, dx, dy, w, h, sx, sy);
        g_b->copy_rect(g_b->state, sx, sy, dx, dy, w, h);
        hd_note(kNoteCopyEnd, 0, 0, 0, 0);
    } else {
        // Two syncs are needed: the first lets begin_copy see VRAM as it was before the copy, the
        // second lets end_copy see the result. Without the second, a renderer that copies on the
        // GPU would leave old pixels in the CPU copy.
        sync_cpu_vram_for_lookup();
        gpu_hd_textures_begin_copy(sx, sy, dx, dy, w, h);
        g_b->copy_rect(g_b->state, sx, sy, dx, dy, w, h);
        sync_cpu_vram_for_lookup();
        gpu_hd_textures_end_copy();
    }
}

void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
    g_b->draw_flat_triangle(g_b->state, x0, y0, x1, y1, x2, y2, colour);
    hd_invalidate_triangle(x0, y0, x1, y1, x2, y2);
    // Untextured triangles clear the flag too; otherwise a perspective setting meant for this
    // triangle would carry over to the next textured one.
    g_hd_perspective = 0;
}

void gr_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                              uint16_t c2) {
    g_b->draw_gouraud_triangle(g_b->state, x0, y0, c0, x1, y1, c1, x2, y2, c2);
    hd_invalidate_triangle(x0, y0, x1, y1, x2, y2);
    g_hd_perspective = 0;
}

void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                               int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage) {
    // Observed before the draw, because the triangle may overwrite its own texture or palette. The
    // invalidation follows the draw, and the perspective flag is cleared last, as the observation
    // still reads it.
    hd_observe_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
    g_b->draw_textured_triangle(g_b->state, x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
    hd_invalidate_triangle(x0, y0, x1, y1, x2, y2);
    g_hd_perspective = 0;
}

void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, int rgb0, int x1, int y1, int u1, int v1,
                                      int rgb1, int x2, int y2, int u2, int v2, int rgb2, uint16_t clut_x,
                                      uint16_t clut_y, uint16_t texpage, int raw) {
    // The vertex colours and raw do not affect which texels are sampled, so the observation leaves
    // them out.
    hd_observe_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, texpage);
    g_b->draw_shaded_textured_triangle(g_b->state, x0, y0, u0, v0, rgb0, x1, y1, u1, v1, rgb1, x2, y2, u2, v2, rgb2,
                                       clut_x, clut_y, texpage, raw);
    hd_invalidate_triangle(x0, y0, x1, y1, x2, y2);
    g_hd_perspective = 0;
}

void gr_draw_flat_rect(int x, int y, int w, int h, uint16_t colour) {
    g_b->draw_flat_rect(g_b->state, x, y, w, h, colour);
    // Rectangles neither read nor clear g_hd_perspective; only triangle calls do.
    hd_invalidate_rect(x, y, w, h);
}

void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t texpage) {
    // u + w and v + h are one past the last texel, the form hd_observe_rect expects before it
    // tightens the span.
    hd_observe_rect(u, v, u + w, v + h, clut_x, clut_y, texpage);
    g_b->draw_textured_rect(g_b->state, x, y, w, h, u, v, clut_x, clut_y, texpage);
    hd_invalidate_rect(x, y, w, h);
}

void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                  uint16_t clut_y, uint16_t texpage) {
    // The end coordinates may be below the start for a mirrored picture. Equal ones give a single
    // texel, which is not tightened.
    hd_observe_rect(u0, v0, u1, v1, clut_x, clut_y, texpage);
    g_b->draw_textured_rect_scaled(g_b->state, x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, texpage);
    hd_invalidate_rect(x, y, w, h);
}

void gr_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
    g_b->draw_line(g_b->state, x0, y0, x1, y1, colour);
    // A diagonal line forgets the textures in its whole box: (0,0) to (100,100) notes 101 by 101
    // pixels, not just the ones drawn.
    hd_invalidate_draw(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}

void gr_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    g_b->draw_shaded_line(g_b->state, x0, y0, c0, x1, y1, c1);
    hd_invalidate_draw(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}

void gr_vram_write(int x, int y, uint16_t pixel) {
    g_b->vram_write(g_b->state, x, y, pixel);
    // Sends one note for each pixel, so large areas are better sent through gr_vram_transfer_in,
    // which notes its rectangle once.
    if (hd_active()) hd_note(kNoteInvalidate, x, y, 1, 1);
}

uint16_t gr_vram_read(int x, int y) { return g_b->vram_read(g_b->state, x, y); }

// The text translation patches uploads through this pixel access (text_xlate.h).
[[maybe_unused]] static const bool s_xlate_vram = (g_text_xlate_vram = {gr_vram_read, gr_vram_write}, true);

void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t* pixels) {
    g_b->vram_transfer_in(g_b->state, x, y, w, h, pixels);
    // Reported after the transfer, so that the renderer already holds the new pixels when the
    // replacement front hears of them.
    if (hd_active()) hd_note(kNoteUploadDone, x, y, w, h, 0, 0, pixels);
}

void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst) {
    g_b->vram_transfer_out(g_b->state, x, y, w, h, dst);
}

// Opens an upload that gr_vram_upload_commit closes. Between the two the renderer is told that an
// upload is under way, and the begin note goes out before any pixel arrives.
void gr_vram_upload_begin(int x, int y, int w, int h) {
    if (g_b->vram_upload_open) g_b->vram_upload_open(g_b->state, 1);
    if (hd_active()) hd_note(kNoteUploadBegin, x, y, w, h);
}

void gr_vram_upload_commit(int x, int y, int w, int h, const uint16_t* pixels) {
    g_b->vram_transfer_in(g_b->state, x, y, w, h, pixels);
    if (hd_active()) hd_note(kNoteUploadDone, x, y, w, h, 0, 0, pixels);
    // Closed last, after the pixels are stored and the note is sent, so the upload counts as open
    // for the whole of both steps.
    if (g_b->vram_upload_open) g_b->vram_upload_open(g_b->state, 0);
}

void gr_vram_upload_set_open(int open) {
    // Reduces any non-zero value to 1, the same two values that begin and commit pass.
    if (g_b->vram_upload_open) g_b->vram_upload_open(g_b->state, open ? 1 : 0);
}

// --- Readout and native-wide surfaces ------------------------------------------------------------

int gr_render_display(uint32_t* dst, int pitch, int x, int y, int w, int h) {
    return g_b->render_display(g_b->state, dst, pitch, x, y, w, h);
}
int gr_render_display_hires(uint32_t* dst, int pitch, int x, int y, int w, int h) {
    return g_b->render_display_hires(g_b->state, dst, pitch, x, y, w, h);
}
void gr_wide_configure(int width, int height) {
    // The wide functions from here on test their slot, since a renderer without wide surfaces
    // leaves them empty. Setters then do nothing, and the ones that return a value give 0.
    if (g_b->wide_configure) g_b->wide_configure(g_b->state, width, height);
}
void gr_wide_set_view(int enabled, int a, int b, int c) {
    if (g_b->wide_set_view) g_b->wide_set_view(g_b->state, enabled, a, b, c);
}
void gr_wide_set_target(int target) {
    // The renderer's answer is dropped, so a caller does not learn here whether the target was
    // accepted.
    if (g_b->wide_set_target) (void)g_b->wide_set_target(g_b->state, target);
}
void gr_wide_disable_target(void) {
    if (g_b->wide_disable_target) g_b->wide_disable_target(g_b->state);
}
void gr_wide_clear(int base, int y, int h, uint16_t colour) {
    if (g_b->wide_clear) g_b->wide_clear(g_b->state, base, y, h, colour);
}
void gr_wide_clear_margins(int base, int y, int h, uint16_t colour, int flags) {
    if (g_b->wide_clear_margins) g_b->wide_clear_margins(g_b->state, base, y, h, colour, flags);
}
int gr_render_wide_display(uint32_t* dst, int pitch, int target, int first_line, int line_count) {
    return g_b->render_wide_display ? g_b->render_wide_display(g_b->state, dst, pitch, target, first_line, line_count)
                                    : 0;
}
int gr_wide_dump_full(uint32_t* dst, int capacity, int* width, int* height, int option) {
    return g_b->wide_dump_full ? g_b->wide_dump_full(g_b->state, dst, capacity, width, height, option) : 0;
}
void gr_wide_feedback_rect(int src_base, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r, int g,
                           int b, int raw, int mode) {
    if (g_b->wide_feedback_rect)
        g_b->wide_feedback_rect(g_b->state, src_base, src_x, src_y, dst_x, dst_y, w, h, r, g, b, raw, mode);
}

// --- Renderer capabilities, options and queries ----------------------------------------------------

uintptr_t gr_caps(void) { return g_b->caps; }
// A renderer that states no limit, or a negative one, is taken to support only scale 1.
int gr_max_scale(void) { return g_b->max_scale > 0 ? int(g_b->max_scale) : 1; }

// Tells whether the selected table fills a given slot, by reading the table as a row of
// pointer-sized words. This holds only while every member up to kGpuBackendSlots has that size, so
// a member of another size would shift the later slots.
int gr_offers(int slot) {
    if (slot < 1 || slot >= kGpuBackendSlots) return 0;
    uintptr_t word = 0;
    // Copied as bytes because the members have different function pointer types and cannot be read
    // through one common pointer type.
    std::memcpy(&word, reinterpret_cast<const unsigned char*>(g_b) + size_t(slot) * sizeof(void*), sizeof word);
    return word != 0;
}
const char* gr_backend_name(void) { return g_b->name; }

int gr_select_texture_bank(uint32_t id, int live_clut) {
    // Only the renderer that is drawing is asked; with no such slot the answer is 0, the same as a
    // refusal.
    return selected_or<&GpuBackendOps::select_texture_bank>(0, id, live_clut);
}
void gr_forget_texture_banks(uint32_t start, int count) {
    selected<&GpuBackendOps::forget_texture_banks>(start, count);
}
int gr_texture_banks_supported(void) { return selected_or<&GpuBackendOps::texture_banks_supported>(0); }
void gr_note_wide_triangle_recovery(int flag) { selected<&GpuBackendOps::note_wide_triangle_recovery>(flag); }
int gr_projective_ready(void) { return selected_or<&GpuBackendOps::projective_ready>(0); }
void gr_draw_projected_triangle(const GpuProjVertex v[3], uint16_t tpage, uint16_t clut_x, uint16_t clut_y, int raw,
                                int semi, int persp) {
    selected<&GpuBackendOps::draw_projected_triangle>(v, tpage, clut_x, clut_y, raw, semi, persp);
}

int gr_set_option(int option, int value) {
    int answer = 0;
    each_renderer([&](const GpuBackendOps& t) {
        int r = 0;
        // All renderers are offered the option, drawing or not. If several accept it, the last one
        // in the order of each_renderer gives the answer; with none the answer is 0.
        if (t.set_option && t.set_option(t.state, option, value, &r)) answer = r;
    });
    return answer;
}

int gr_option(int option, int none) {
    int value = none;
    bool found = false;
    each_renderer([&](const GpuBackendOps& t) {
        // Unlike any_or, a renderer that has the slot but does not know the option is passed over
        // and the next is asked.
        if (!found && t.get_option) found = t.get_option(t.state, option, &value) != 0;
    });
    // value may have been written by a renderer that then declined, so it is used only when one
    // accepted.
    return found ? value : none;
}

// --- Geometry snapshots of the presentation-GPU interface ------------------------------------------

int gr_geometry_served(void) { return g_b->geometry_snapshot != nullptr; }
void gr_geometry_set_provider(GpuGeometryProvider provider, void* user) {
    // The provider goes to every renderer so that one selected later already has it. The snapshot
    // calls below go to the selected renderer alone, so ids and versions should not be carried
    // across a switch.
    every<&GpuBackendOps::geometry_set_provider>(provider, user);
}
void gr_geometry_invalidate(void) { selected<&GpuBackendOps::geometry_invalidate>(); }
// 0 stands for no snapshot here, since that is what a renderer without the slot returns.
uint64_t gr_geometry_snapshot(void) { return selected_or<&GpuBackendOps::geometry_snapshot>(uint64_t{0}); }
int gr_geometry_retain(uint64_t id) { return selected_or<&GpuBackendOps::geometry_retain>(0, id); }
void gr_geometry_release(uint64_t id) { selected<&GpuBackendOps::geometry_release>(id); }
int gr_geometry_render(const PresentationTriangle* triangles, uint32_t count, const PresentationDrawState* states,
                       uint32_t state_count) {
    return selected_or<&GpuBackendOps::geometry_render>(0, triangles, count, states, state_count);
}
uint64_t gr_geometry_output_version(void) { return selected_or<&GpuBackendOps::geometry_output_version>(uint64_t{0}); }
int gr_geometry_output_ready(uint64_t version) {
    return selected_or<&GpuBackendOps::geometry_output_ready>(0, version);
}
int gr_geometry_read_rgba(uint8_t* out, uint64_t bytes, int x, int y, int w, int h) {
    return selected_or<&GpuBackendOps::geometry_read_rgba>(0, out, bytes, x, y, w, h);
}


// --- Copies, presentation, render thread, resolution, settings, diagnostics ------------------------

void gr_sync_cpu_vram(void) { selected<&GpuBackendOps::sync_cpu_vram>(); }
void gr_restage_vram(void) { selected<&GpuBackendOps::restage_vram>(); }
int gr_set_dual_raster(int on) { return selected_or<&GpuBackendOps::set_dual_raster>(0, on); }
int gr_dual_raster(void) { return selected_or<&GpuBackendOps::dual_raster>(0); }
int gr_read_display_hires(int x, int y, int w, int h, uint32_t* dst, int capacity, int* out_w, int* out_h) { return selected_or<&GpuBackendOps::read_display_hires>(0, x, y, w, h, dst, capacity, out_w, out_h); }
int gr_vram_peek(int x, int y, int w, int h, uint16_t* dst) { return selected_or<&GpuBackendOps::vram_peek>(0, x, y, w, h, dst); }
int gr_vram_peek_deferred(int x, int y, int w, int h, uint16_t* dst) { return selected_or<&GpuBackendOps::vram_peek_deferred>(0, x, y, w, h, dst); }
int gr_vram_diff(uint32_t* count, GlVramDiffBox* box, int32_t sample_xy[16], uint32_t sample_value[8]) { return selected_or<&GpuBackendOps::vram_diff>(0, count, box, sample_xy, sample_value); }
// The counts are written only if some renderer fills the slot; otherwise all three arguments keep
// their earlier contents.
void gr_coherence_diag(int32_t* gpu_dirty, int32_t pending[5], int32_t pack[5]) { any<&GpuBackendOps::coherence_diag>(gpu_dirty, pending, pack); }
int gr_coherence_event(uint64_t index, CohEvent* out) { return any_or<&GpuBackendOps::coherence_event>(0, index, out); }
int gr_open_context(SDL_Window* window) { return selected_or<&GpuBackendOps::open_context>(0, window); }
void gr_close_context(void) { selected<&GpuBackendOps::close_context>(); }
void gr_present_vram(int x, int y, int w, int h, int linear, int pin) { selected<&GpuBackendOps::present_vram>(x, y, w, h, linear, pin); }
int gr_present_wide(int base, int y, int h, int linear, uint32_t shutter) { return selected_or<&GpuBackendOps::present_wide>(0, base, y, h, linear, shutter); }
void gr_present_image(const GpuPresentImage* image) { selected<&GpuBackendOps::present_image>(image); }
void gr_present_blank(void) { selected<&GpuBackendOps::present_blank>(); }
int gr_present_hold_last(void) { return selected_or<&GpuBackendOps::present_hold_last>(0); }
void gr_present_invalidate(void) { selected<&GpuBackendOps::present_invalidate>(); }
void gr_present_window_damaged(void) { selected<&GpuBackendOps::present_window_damaged>(); }
void gr_set_display_aspect(int num, int den) { every<&GpuBackendOps::set_display_aspect>(num, den); }
// Goes to the drawing renderer only, unlike the aspect ratio before it, so a renderer selected
// later does not get the interval from this call.
void gr_set_swap_interval(int interval) { selected<&GpuBackendOps::set_swap_interval>(interval); }
void gr_set_fixed_frame(int reveal, int total) { every<&GpuBackendOps::set_fixed_frame>(reveal, total); }
void gr_set_scanlines(int on, float strength) { every<&GpuBackendOps::set_scanlines>(on, strength); }
// Offered to one renderer only, the first with the slot, and 0 comes back when none has it.
int gr_set_bezel(const uint8_t* rgba, int w, int h) { return any_or<&GpuBackendOps::set_bezel>(0, rgba, w, h); }
int gr_fit_wide_aspect(int width, int* num, int* den) { return any_or<&GpuBackendOps::fit_wide_aspect>(0, width, num, den); }
void gr_set_vsync_cadence_query(int (*owns_cadence)(void)) { every<&GpuBackendOps::set_vsync_cadence_query>(owns_cadence); }
void gr_set_present_thread(int want, int slots) { every<&GpuBackendOps::set_present_thread>(want, slots); }
void gr_present_probe_reset(void) { every<&GpuBackendOps::present_probe_reset>(); }
void gr_present_probe_take(uint64_t* skips, uint64_t* swaps, uint64_t* dirty_marks, int* force_remaining) { any<&GpuBackendOps::present_probe_take>(skips, swaps, dirty_marks, force_remaining); }
int gr_present_rect_dirty(int x, int y, int w, int h) { return any_or<&GpuBackendOps::present_rect_dirty>(0, x, y, w, h); }
int gr_present_record(uint64_t seq, PresRecord* out) { return any_or<&GpuBackendOps::present_record>(0, seq, out); }
// Reaches the renderer that has a render thread whether or not it is selected. Stop, frame
// boundary and sync use the same rule, so they reach the same renderer as long as it fills all
// four slots.
int gr_render_thread_start(int frames) { return any_or<&GpuBackendOps::render_thread_start>(0, frames); }
void gr_render_thread_stop(void) { any<&GpuBackendOps::render_thread_stop>(); }
void gr_render_thread_frame_boundary(void) { any<&GpuBackendOps::render_thread_frame_boundary>(); }
void gr_render_thread_sync(const char* name) { any<&GpuBackendOps::render_thread_sync>(name); }
void gr_render_thread_costs(uint64_t* frames, uint64_t* cost_ns, uint64_t* cpu_ns, uint64_t* gpu_ns, uint64_t* gpu_frames, uint64_t* dropped) { any<&GpuBackendOps::render_thread_costs>(frames, cost_ns, cpu_ns, gpu_ns, gpu_frames, dropped); }
// Answers for the first renderer with the slot, which need not be the one gr_set_scale talks to
// through g_b.
int gr_set_internal_scale_live(int scale) { return any_or<&GpuBackendOps::set_internal_scale_live>(0, scale); }
int gr_step_internal_scale_now(int scale) { return any_or<&GpuBackendOps::step_internal_scale_now>(0, scale); }
void gr_dynres_stats(DynresStats* out) { any<&GpuBackendOps::dynres_stats>(out); }
void gr_host_ledger(HostLedger* out) { any<&GpuBackendOps::host_ledger>(out); }
int gr_scale_info(GlScaleInfo* out) { return any_or<&GpuBackendOps::scale_info>(0, out); }
void gr_set_texture_lod(int mode, int anisotropy) { every<&GpuBackendOps::set_texture_lod>(mode, anisotropy); }
void gr_set_bloom(float strength) { every<&GpuBackendOps::set_bloom>(strength); }
void gr_set_pgxp_depth_threshold(float value) { every<&GpuBackendOps::set_pgxp_depth_threshold>(value); }
// The same path pointer is handed to each renderer in turn.
void gr_set_post_shader(const char* path) { every<&GpuBackendOps::set_post_shader>(path); }
void gr_set_backdrop_stretch(int on, int pct, int phase_thresh, int phase_mode) { every<&GpuBackendOps::set_backdrop_stretch>(on, pct, phase_thresh, phase_mode); }
void gr_backdrop_stretch(GlBackdropStretchSwitches* out) { any<&GpuBackendOps::backdrop_stretch>(out); }
void gr_backdrop_stretch_figures(GlBackdropStretchFigures* out) { any<&GpuBackendOps::backdrop_stretch_figures>(out); }
// uint64_t{0} keeps the full 64-bit result; the neighbours that return int pass a plain 0.
uint64_t gr_batch_diag(GlBatchDiag* out) { return any_or<&GpuBackendOps::batch_diag>(uint64_t{0}, out); }
int gr_batch_sites(int flat, int32_t* sites, uint64_t* counts, int capacity) { return any_or<&GpuBackendOps::batch_sites>(0, flat, sites, counts, capacity); }
int gr_perf_aggregate(int select, GlPerfAggregate* out) { return any_or<&GpuBackendOps::perf_aggregate>(0, select, out); }
uint64_t gr_perf_prim_split(double* textured_fraction) { return any_or<&GpuBackendOps::perf_prim_split>(uint64_t{0}, textured_fraction); }
void gr_pgxp_render_stats(uint64_t* depth_tris, uint64_t* depth_clears, uint64_t* seam_tris) { any<&GpuBackendOps::pgxp_render_stats>(depth_tris, depth_clears, seam_tris); }
uint64_t gr_pgxp_depth_clear_reasons(uint64_t out[5]) { return any_or<&GpuBackendOps::pgxp_depth_clear_reasons>(uint64_t{0}, out); }
void gr_frame_gen_counts(uint64_t* generated, uint64_t* swaps) { any<&GpuBackendOps::frame_gen_counts>(generated, swaps); }
void gr_interpolation_diag(uint32_t* enabled, uint32_t* suspended, int32_t* history, double* host_hz, double* target_hz, uint64_t* swaps) { any<&GpuBackendOps::interpolation_diag>(enabled, suspended, history, host_hz, target_hz, swaps); }
void gr_interpolation_source_diag(int32_t* source, uint32_t* flip_period, uint64_t* captures, uint64_t* duplicates) { any<&GpuBackendOps::interpolation_source_diag>(source, flip_period, captures, duplicates); }
int gr_pass_force_refuse(int on) { return any_or<&GpuBackendOps::pass_force_refuse>(0, on); }
void gr_stereo_diag(StereoDiag* out) { any<&GpuBackendOps::stereo_diag>(out); }
int gr_stereo_records(StereoCaptureRecord* dst, uint32_t capacity) { return any_or<&GpuBackendOps::stereo_records>(0, dst, capacity); }
void gr_stereo_dump_arm(const char* dir, int count) { any<&GpuBackendOps::stereo_dump_arm>(dir, count); }
void gr_bloom_debug(float strength, float threshold, int time, BloomStats* out) { any<&GpuBackendOps::bloom_debug>(strength, threshold, time, out); }
// The 0.0 makes the result type double; an integer 0 would drop the fraction.
double gr_post_aa_gpu_us(void) { return any_or<&GpuBackendOps::post_aa_gpu_us>(0.0); }

// Sent to every renderer, so one that is not drawing does not keep outdated textures for when it
// is selected again.
void gr_forget_replacement_textures(void) { every<&GpuBackendOps::forget_replacement_textures>(); }
int gr_replacement_texture_cached(uint64_t identity, uint64_t generation, int* width, int* height) {
    return any_or<&GpuBackendOps::replacement_texture_cached>(0, identity, generation, width, height);
}

uint64_t gr_counter(int which) {
    uint64_t value = 0;
    bool found = false;
    each_renderer([&](const GpuBackendOps& t) {
        // Renderers are asked in turn until one knows the counter. A result of 0 can mean a count
        // of zero or a counter that nobody knows.
        if (!found && t.counter) found = t.counter(t.state, which, &value) != 0;
    });
    return found ? value : 0;
}

int gr_debug_json(int which, char* buf, int size, int arg) {
    int length = 0;
    bool found = false;
    each_renderer([&](const GpuBackendOps& t) {
        if (!found && t.debug_json) found = t.debug_json(t.state, which, buf, size, arg, &length) != 0;
    });
    // With no answer the buffer becomes an empty string, so a caller that prints it without
    // checking the length does not read leftovers. A null buffer or a size of 0 is left alone.
    if (!found && buf && size > 0) buf[0] = '\0';
    return found ? length : 0;
}

}  // extern "C"
