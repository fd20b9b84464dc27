// gpu_vk_backend.cpp — the Vulkan backend's table (see vk_backend.h), its display readouts and the
// geometry slots through which it serves the presentation-GPU interface.
#include <vector>

#include "runtime/gpu/gl/presentation_gpu.h"
#include "runtime/gpu/sw/gpu_sw_renderer.h"
#include "runtime/gpu/vk/gpu_vk_geometry.h"
#include "runtime/gpu/vk/gpu_vk_renderer.h"
#include "runtime/gpu/vk/gpu_vk_internal.h"
#include "runtime/gpu/vk/vk_backend.h"

using namespace gpu_vk;

namespace {

// The display readouts return VRAM contents to the console side: what the GPU drew is read back
// first.
void readout_sync() {
    // The upload policy step is only taken once a context exists, while ensure_cpu is called
    // either way. Both have to come before any read of the CPU copy, which otherwise may lack
    // drawing still held by the GPU.
    if (s_ctx_ok) vkb_depth24_upload_policy();
    ensure_cpu();
}

// A change of the display mode is the 24-bit policy's step.
void display_mode_changed(void*) { (void)vkb_depth24_upload_policy(); }

// An unchecked cast: self has to point to a VkRenderer. The table's state field supplies g_vk, the
// same object the batch code reads directly.
VkRenderer& rec(void* self) { return *static_cast<VkRenderer*>(self); }

int slot_init(void* self, uint16_t* vram) { return init(rec(self), vram); }
void slot_set_scale(void* self, int scale) { set_scale(rec(self), scale); }
int slot_scale(void* self) { return rec(self).scale; }
void slot_set_texture_filter(void* self, int on) { set_texture_filter(rec(self), on); }
int slot_texture_filter(void* self) { return rec(self).texfilter; }
// Blend mode and mask flags are part of a batch's key: geo_admit and tex_admit compare the values
// in g_vk with those of the open batch when the next primitive arrives, and flush it if they
// differ.
void slot_set_semi_transparency(void* self, int enabled, int mode) { set_semi_transparency(rec(self), enabled, mode); }
void slot_set_mask_bits(void* self, int set, int check) { set_mask_bits(rec(self), set, check); }
// The textured batch has the window's two masks and two offsets in its key, so a window with the
// same four values lets opaque triangles keep joining the open batch, while a different one closes
// it.
void slot_set_texture_window(void* self, uint32_t word) { set_texture_window(rec(self), word); }
void slot_set_color_modulation(void* self, int r, int g, int b, int raw) {
    set_color_modulation(rec(self), r, g, b, raw);
}
void slot_set_precise_triangle(void* self, int enable, int x0, int y0, int x1, int y1, int x2, int y2) {
    set_precise_triangle(rec(self), enable, x0, y0, x1, y1, x2, y2);
}
void slot_set_perspective_triangle(void* self, int enable, float q0, float q1, float q2) {
    set_perspective_triangle(rec(self), enable, q0, q1, q2);
}
// The drawing area is not in any batch key. A flush takes its scissor from g_vk at the time of
// recording, so vertices collected under one area have to be recorded before another takes its
// place.
void slot_set_draw_area(void* self, int x1, int y1, int x2, int y2) { set_draw_area(rec(self), x1, y1, x2, y2); }
void slot_get_draw_area(void* self, uint32_t* x1, uint32_t* y1, uint32_t* x2, uint32_t* y2) {
    get_draw_area(rec(self), x1, y1, x2, y2);
}

// --- Geometry snapshots for the presentation-GPU interface (gpu_vk_geometry.h) -----------------------

void geometry_set_provider(void*, GpuGeometryProvider provider, void* user) {
    // The cast changes the pointer's type and nothing else, so the two provider types have to stay
    // call-compatible.
    vk_geometry_set_provider(reinterpret_cast<VkGeometryProvider>(provider), user);
}

// The presentation-GPU interface's lists as this renderer's geometry records: the camera depth w in
// place of q = 1/w (affine triangles, q 0, keep w 1), a bilinear switch in place of the filter and no
// dither flag. The interface has checked the list; triangles of states with an empty area are left
// out, as they draw nothing.
int geometry_render(void*, const PresentationTriangle* t, uint32_t count, const PresentationDrawState* st,
                    uint32_t ns) {
    // The loops below copy field by field and do not rely on equal layouts. The assertions stop
    // the build when one record changes size without its counterpart, a sign that the copies need
    // extending too.
    static_assert(sizeof(VkGeometryTriangle) == sizeof(PresentationTriangle), "the same triangle records");
    static_assert(sizeof(VkGeometryState) == sizeof(PresentationDrawState), "the same state records");
    std::vector<VkGeometryTriangle> tris;
    // count is the upper bound, since skipped triangles only make the list shorter; the vector
    // therefore never reallocates while it is filled.
    tris.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        // The index is used as it comes, so each triangle's state has to be below ns.
        const PresentationDrawState& s = st[t[i].state];
        // The area's bounds are inclusive: x0 = x1 = 10 is one column wide and is kept, while x0 =
        // 10 with x1 = 9 is empty and drops the triangle.
        if (s.area_x1 < s.area_x0 || s.area_y1 < s.area_y0) continue;
        VkGeometryTriangle& o = tris.emplace_back();
        o.tag = t[i].key;
        // The index needs no renumbering, because every state is copied below in its old place,
        // even those whose triangles were all left out.
        o.state = t[i].state;
        o.flags = t[i].mode;
        for (int k = 0; k < 3; ++k) {
            const PresentationTriVertex& p = t[i].v[k];
            // For example, q = 0.25 gives w = 4.0. The test also sends a negative q to w = 1, and
            // keeps zero out of the division.
            o.v[k] = VkGeometryVertex{p.x, p.y, p.q > 0 ? 1.0 / p.q : 1.0, p.u, p.v, p.r, p.g, p.b, p.a};
        }
    }
    std::vector<VkGeometryState> states(ns);
    for (uint32_t i = 0; i < ns; ++i) {
        const PresentationDrawState& a = st[i];
        VkGeometryState& b = states[i];
        b.snapshot = a.snapshot;
        // Only the low four flag bits go through: 0x13 becomes 0x03.
        b.flags = a.flags & 15u;
        b.texture_window = a.texture_window;
        b.texpage = a.texture_page;
        b.clut_x = a.clut_x;
        b.clut_y = a.clut_y;
        b.semi = a.blend;
        b.x0 = a.area_x0;
        b.y0 = a.area_y0;
        b.x1 = a.area_x1;
        b.y1 = a.area_y1;
        // The limits are stored as both minima first, then both maxima: u, v, u, v.
        b.u_min = a.tex_limits[0];
        b.v_min = a.tex_limits[1];
        b.u_max = a.tex_limits[2];
        b.v_max = a.tex_limits[3];
        // Each non-zero filter value becomes 1, so different filters can't be told apart after
        // this point.
        b.bilinear = a.filter != 0 ? 1 : 0;
    }
    // Both vectors are freed on return, so the renderer can use these pointers only during the
    // call. The triangle count passed is that of the kept ones and can be 0 even when count is
    // not.
    return vk_geometry_render(tris.data(), uint32_t(tris.size()), states.data(), ns);
}

int geometry_read_rgba(void*, uint8_t* out, uint64_t bytes, int x, int y, int w, int h) {
    // The size is still in bytes although the pointer is now to 32-bit pixels, and out has to be
    // aligned for them.
    return vk_geometry_read_rgba(reinterpret_cast<uint32_t*>(out), size_t(bytes), x, y, w, h);
}

// --- Presentation ----------------------------------------------------------------------------------

// A failed start releases what it made (surface, instance, loader), so nothing is left behind.
int open_context(void*, SDL_Window* window) {
    if (vk_renderer_init_context(window)) return 1;
    vk_renderer_shutdown();
    return 0;
}

// This slot returns nothing, so the renderer's result is dropped here, whereas present_wide hands
// its result back to the caller.
void present_vram(void*, int x, int y, int w, int h, int linear, int pin) {
    (void)vk_renderer_present_vram(x, y, w, h, linear, pin);
}

// The shutter of a wide picture is not the Vulkan presenter's: it shows the surface whole.
int present_wide(void*, int base, int y, int h, int linear, uint32_t) {
    return vk_renderer_present_wide(base, y, h, linear);
}

// A picture made on the CPU, whole: the Vulkan presenter has no high-definition movie frames.
void present_image(void*, const GpuPresentImage* m) {
    // m is read without a test and must not be null.
    vk_renderer_present_cpu(m->pixels, m->width, m->height, m->linear, m->pin);
}

int debug_json(void*, int which, char* buf, int size, int arg, int* length) {
    // A return of 0 means that this backend does not answer the request; buf and *length are then
    // left untouched.
    if (which != GPU_JSON_PERF) return 0;
    const int n = vk_perf_json(buf, size, arg);
    // length is optional: a caller that passes null still gets the text in buf.
    if (length) *length = n;
    return 1;
}

}  // namespace

extern "C" {

// The picture is built by the software renderer from the CPU copy of VRAM, which is why the
// synchronisation has to come first: in the other order, the latest GPU drawing could be missing
// from it.
int vkb_render_display(uint32_t* out, int pitch, int x, int y, int w, int h) {
    readout_sync();
    return sw_render_display(out, pitch, x, y, w, h);
}

int vkb_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h) {
    readout_sync();
    return sw_render_display_hires(out, pitch, x, y, w, h);
}

// extern is needed because a const object at namespace scope otherwise has internal linkage in
// C++. Designated initialisers have to follow the order in which GpuBackendOps declares its
// fields, so a new slot goes in at its declared place. Slots set to nullptr have no Vulkan
// implementation, and a caller has to test them before calling.
extern const GpuBackendOps VK_BACKEND = {
    .name = "vulkan",
    .init = slot_init,
    .set_scale = slot_set_scale,
    .scale = slot_scale,
    .set_texture_filter = slot_set_texture_filter,
    .texture_filter = slot_texture_filter,
    .set_semi_transparency = slot_set_semi_transparency,
    .set_mask_bits = slot_set_mask_bits,
    .set_texture_window = slot_set_texture_window,
    .set_color_modulation = slot_set_color_modulation,
    .set_precise_triangle = slot_set_precise_triangle,
    .set_perspective_triangle = slot_set_perspective_triangle,
    .set_dither = nullptr,
    .fill_rect = gpu_entry<vkb_fill_rect>,
    .copy_rect = gpu_entry<vkb_copy_rect>,
    .draw_flat_triangle = gpu_entry<vkb_draw_flat_triangle>,
    .draw_gouraud_triangle = gpu_entry<vkb_draw_gouraud_triangle>,
    .draw_textured_triangle = gpu_entry<vkb_draw_textured_triangle>,
    .draw_shaded_textured_triangle = gpu_entry<vkb_draw_shaded_textured_triangle>,
    .draw_flat_rect = gpu_entry<vkb_draw_flat_rect>,
    .draw_textured_rect = gpu_entry<vkb_draw_textured_rect>,
    .draw_textured_rect_scaled = gpu_entry<vkb_draw_textured_rect_scaled>,
    .draw_line = gpu_entry<vkb_draw_line>,
    .draw_shaded_line = gpu_entry<vkb_draw_shaded_line>,
    .render_display = gpu_entry<vkb_render_display>,
    .render_display_hires = gpu_entry<vkb_render_display_hires>,
    .vram_write = gpu_entry<vkb_vram_write>,
    .vram_read = gpu_entry<vkb_vram_read>,
    .vram_transfer_in = gpu_entry<vkb_vram_transfer_in>,
    .vram_transfer_out = gpu_entry<vkb_vram_transfer_out>,
    .set_draw_area = slot_set_draw_area,
    .get_draw_area = slot_get_draw_area,
    .set_draw_offset = gpu_entry<vkb_set_draw_offset>,
    .wide_configure = gpu_entry<vkb_wide_configure>,
    .wide_set_view = gpu_entry<vkb_wide_set_view>,
    .wide_set_target = gpu_entry<vkb_wide_set_target>,
    .wide_disable_target = gpu_entry<vkb_wide_disable_target>,
    .wide_clear = gpu_entry<vkb_wide_clear>,
    .wide_clear_margins = gpu_entry<vkb_wide_clear_margins>,
    .render_wide_display = gpu_entry<vkb_render_wide_display>,
    .wide_dump_full = gpu_entry<vkb_wide_dump_full>,
    .set_depth_triangle = nullptr,
    .hd_texture_note = nullptr,
    .vram_upload_open = nullptr,
    .wide_feedback_rect = nullptr,
    .display_mode_changed = display_mode_changed,
    .state = &g_vk,
    .caps = GPU_CAP_READ_SYNCS_CPU_VRAM | GPU_CAP_WINDOW_VULKAN | GPU_CAP_SCALE_FIXED_AT_OPEN |
            GPU_CAP_PRESENTS_WITHOUT_READBACK,
    .geometry_set_provider = geometry_set_provider,
    .geometry_invalidate = gpu_entry<vk_geometry_invalidate>,
    .geometry_snapshot = gpu_entry<vk_geometry_snapshot>,
    .geometry_retain = gpu_entry<vk_geometry_retain>,
    .geometry_release = gpu_entry<vk_geometry_release>,
    .geometry_render = geometry_render,
    .geometry_output_version = gpu_entry<vk_geometry_output_version>,
    .geometry_output_ready = gpu_entry<vk_geometry_output_ready>,
    .geometry_read_rgba = geometry_read_rgba,
    .sync_cpu_vram = gpu_entry<vk_renderer_sync_cpu>,
    .restage_vram = gpu_entry<vk_renderer_restage_vram_after_savestate>,
    .open_context = open_context,
    .close_context = gpu_entry<vk_renderer_shutdown>,
    .present_vram = present_vram,
    .present_wide = present_wide,
    .present_image = present_image,
    .present_blank = gpu_entry<vk_renderer_present_blank>,
    .set_display_aspect = gpu_entry<vk_renderer_set_display_aspect>,
    .set_swap_interval = gpu_entry<vk_renderer_set_present_mode>,
    .debug_json = debug_json,
    .max_scale = 4,
};

// The table has static storage, so the pointer stays valid for the whole run and the caller must
// not free it.
const GpuBackendOps* vk_backend_get(void) { return &VK_BACKEND; }

}  // extern "C"
