// gpu_sw_backend.cpp — `SW_BACKEND`, the software rasteriser as a renderer backend table. Most
// slots are the sw_* functions themselves; the two whose table form differs from the direct call
// (the wide view has no result in the table, the wide target is an opaque pointer-size handle) go
// through small adapters. Dither, depth, texture-replacement notes, upload bracketing and display
// mode changes are not supported (null slots).
#include "runtime/gpu/sw/gpu_sw_renderer.h"

namespace {

void slot_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    sw_wide_set_view(enabled, shift, pad_left, pad_right);
}

uintptr_t slot_wide_set_target(int base) { return reinterpret_cast<uintptr_t>(sw_wide_set_target(base)); }

}  // namespace

// Designated in slot order, so the compiler checks it against the table.
extern "C" const GpuBackendOps SW_BACKEND = {
    .name = "software",
    .init = sw_renderer_init,
    .set_scale = sw_renderer_set_scale,
    .scale = sw_renderer_scale,
    .set_texture_filter = sw_set_texture_filter,
    .texture_filter = sw_texture_filter,
    .set_semi_transparency = sw_set_semi_transparency,
    .set_mask_bits = sw_set_mask_bits,
    .set_texture_window = sw_set_texture_window,
    .set_color_modulation = sw_set_color_modulation,
    .set_precise_triangle = sw_set_precise_triangle,
    .set_perspective_triangle = sw_set_perspective_triangle,
    .set_dither = nullptr,
    .fill_rect = sw_fill_rect,
    .copy_rect = sw_copy_rect,
    .draw_flat_triangle = sw_draw_flat_triangle,
    .draw_gouraud_triangle = sw_draw_gouraud_triangle,
    .draw_textured_triangle = sw_draw_textured_triangle,
    .draw_shaded_textured_triangle = sw_draw_shaded_textured_triangle,
    .draw_flat_rect = sw_draw_flat_rect,
    .draw_textured_rect = sw_draw_textured_rect,
    .draw_textured_rect_scaled = sw_draw_textured_rect_scaled,
    .draw_line = sw_draw_line,
    .draw_shaded_line = sw_draw_shaded_line,
    .render_display = sw_render_display,
    .render_display_hires = sw_render_display_hires,
    .vram_write = sw_vram_write,
    .vram_read = sw_vram_read,
    .vram_transfer_in = sw_vram_transfer_in,
    .vram_transfer_out = sw_vram_transfer_out,
    .set_draw_area = sw_set_draw_area,
    .get_draw_area = sw_get_draw_area,
    .set_draw_offset = sw_set_draw_offset,
    .wide_configure = sw_wide_configure,
    .wide_set_view = slot_wide_set_view,
    .wide_set_target = slot_wide_set_target,
    .wide_disable_target = sw_wide_disable_target,
    .wide_clear = sw_wide_clear,
    .wide_clear_margins = sw_wide_clear_margins,
    .render_wide_display = sw_render_wide_display,
    .wide_dump_full = sw_wide_dump_full,
    .set_depth_triangle = nullptr,
    .hd_texture_note = nullptr,
    .vram_upload_open = nullptr,
    .wide_feedback_rect = sw_wide_feedback_rect,
    .display_mode_changed = nullptr,
};
