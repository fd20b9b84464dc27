// gpu_sw_backend.cpp — `SW_BACKEND`, the software rasteriser as a renderer backend table. Its state
// record is the rasteriser's one record (g_sw): the binding and drawing-state entries set the record
// they are handed, the primitives, transfers and readouts draw through the sw_* calls. The wide view
// has no result in the table and the wide target is an opaque pointer-size handle. Dither, depth,
// texture-replacement notes, upload bracketing and display mode changes are not supported (null
// slots).
#include "runtime/gpu/sw/gpu_sw_internal.h"
#include "runtime/gpu/sw/gpu_sw_renderer.h"

using namespace gpu_sw;

namespace {

SwRenderer& rec(void* self) { return *static_cast<SwRenderer*>(self); }

int slot_init(void* self, uint16_t* vram) { return init(rec(self), vram); }
int slot_scale(void* self) { return rec(self).scale; }
void slot_set_texture_filter(void* self, int on) { set_texture_filter(rec(self), on); }
int slot_texture_filter(void* self) { return rec(self).texture_filter; }
void slot_set_semi_transparency(void* self, int enabled, int mode) { set_semi_transparency(rec(self), enabled, mode); }
void slot_set_mask_bits(void* self, int set, int check) { set_mask_bits(rec(self), set, check); }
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
void slot_set_draw_area(void* self, int x1, int y1, int x2, int y2) { set_draw_area(rec(self), x1, y1, x2, y2); }
void slot_get_draw_area(void* self, uint32_t* x1, uint32_t* y1, uint32_t* x2, uint32_t* y2) {
    get_draw_area(rec(self), x1, y1, x2, y2);
}
void slot_set_draw_offset(void* self, int x, int y) { set_draw_offset(rec(self), x, y); }

void slot_wide_set_view(void*, int enabled, int shift, int pad_left, int pad_right) {
    sw_wide_set_view(enabled, shift, pad_left, pad_right);
}

uintptr_t slot_wide_set_target(void*, int base) { return reinterpret_cast<uintptr_t>(sw_wide_set_target(base)); }

}  // namespace

// Designated in slot order, so the compiler checks it against the table.
extern "C" const GpuBackendOps SW_BACKEND = {
    .name = "software",
    .init = slot_init,
    .set_scale = gpu_entry<sw_renderer_set_scale>,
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
    .fill_rect = gpu_entry<sw_fill_rect>,
    .copy_rect = gpu_entry<sw_copy_rect>,
    .draw_flat_triangle = gpu_entry<sw_draw_flat_triangle>,
    .draw_gouraud_triangle = gpu_entry<sw_draw_gouraud_triangle>,
    .draw_textured_triangle = gpu_entry<sw_draw_textured_triangle>,
    .draw_shaded_textured_triangle = gpu_entry<sw_draw_shaded_textured_triangle>,
    .draw_flat_rect = gpu_entry<sw_draw_flat_rect>,
    .draw_textured_rect = gpu_entry<sw_draw_textured_rect>,
    .draw_textured_rect_scaled = gpu_entry<sw_draw_textured_rect_scaled>,
    .draw_line = gpu_entry<sw_draw_line>,
    .draw_shaded_line = gpu_entry<sw_draw_shaded_line>,
    .render_display = gpu_entry<sw_render_display>,
    .render_display_hires = gpu_entry<sw_render_display_hires>,
    .vram_write = gpu_entry<sw_vram_write>,
    .vram_read = gpu_entry<sw_vram_read>,
    .vram_transfer_in = gpu_entry<sw_vram_transfer_in>,
    .vram_transfer_out = gpu_entry<sw_vram_transfer_out>,
    .set_draw_area = slot_set_draw_area,
    .get_draw_area = slot_get_draw_area,
    .set_draw_offset = slot_set_draw_offset,
    .wide_configure = gpu_entry<sw_wide_configure>,
    .wide_set_view = slot_wide_set_view,
    .wide_set_target = slot_wide_set_target,
    .wide_disable_target = gpu_entry<sw_wide_disable_target>,
    .wide_clear = gpu_entry<sw_wide_clear>,
    .wide_clear_margins = gpu_entry<sw_wide_clear_margins>,
    .render_wide_display = gpu_entry<sw_render_wide_display>,
    .wide_dump_full = gpu_entry<sw_wide_dump_full>,
    .set_depth_triangle = nullptr,
    .hd_texture_note = nullptr,
    .vram_upload_open = nullptr,
    .wide_feedback_rect = gpu_entry<sw_wide_feedback_rect>,
    .display_mode_changed = nullptr,
    .state = &g_sw,
    .caps = GPU_CAP_RECORDABLE,
    .max_scale = 4,
};
