// gpu_vk_backend.cpp — the Vulkan backend's table (see vk_backend.h) and its display readouts.
#include "runtime/gpu/sw/gpu_sw_renderer.h"
#include "runtime/gpu/vk/gpu_vk_internal.h"
#include "runtime/gpu/vk/vk_backend.h"

using namespace gpu_vk;

namespace {

// The display readouts return VRAM contents to the console side: what the GPU drew is read back
// first.
void readout_sync() {
    if (s_ctx_ok) vkb_depth24_upload_policy();
    ensure_cpu();
}

// A change of the display mode is the 24-bit policy's step.
void display_mode_changed() { (void)vkb_depth24_upload_policy(); }

}  // namespace

extern "C" {

int vkb_render_display(uint32_t* out, int pitch, int x, int y, int w, int h) {
    readout_sync();
    return sw_render_display(out, pitch, x, y, w, h);
}

int vkb_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h) {
    readout_sync();
    return sw_render_display_hires(out, pitch, x, y, w, h);
}

extern const GpuBackendOps VK_BACKEND = {
    .name = "vulkan",
    .init = vkb_init,
    .set_scale = vkb_set_scale,
    .scale = vkb_scale,
    .set_texture_filter = vkb_set_texture_filter,
    .texture_filter = vkb_texture_filter,
    .set_semi_transparency = vkb_set_semi_transparency,
    .set_mask_bits = vkb_set_mask_bits,
    .set_texture_window = vkb_set_texture_window,
    .set_color_modulation = vkb_set_color_modulation,
    .set_precise_triangle = vkb_set_precise_triangle,
    .set_perspective_triangle = vkb_set_perspective_triangle,
    .set_dither = nullptr,
    .fill_rect = vkb_fill_rect,
    .copy_rect = vkb_copy_rect,
    .draw_flat_triangle = vkb_draw_flat_triangle,
    .draw_gouraud_triangle = vkb_draw_gouraud_triangle,
    .draw_textured_triangle = vkb_draw_textured_triangle,
    .draw_shaded_textured_triangle = vkb_draw_shaded_textured_triangle,
    .draw_flat_rect = vkb_draw_flat_rect,
    .draw_textured_rect = vkb_draw_textured_rect,
    .draw_textured_rect_scaled = vkb_draw_textured_rect_scaled,
    .draw_line = vkb_draw_line,
    .draw_shaded_line = vkb_draw_shaded_line,
    .render_display = vkb_render_display,
    .render_display_hires = vkb_render_display_hires,
    .vram_write = vkb_vram_write,
    .vram_read = vkb_vram_read,
    .vram_transfer_in = vkb_vram_transfer_in,
    .vram_transfer_out = vkb_vram_transfer_out,
    .set_draw_area = vkb_set_draw_area,
    .get_draw_area = vkb_get_draw_area,
    .set_draw_offset = vkb_set_draw_offset,
    .wide_configure = vkb_wide_configure,
    .wide_set_view = vkb_wide_set_view,
    .wide_set_target = vkb_wide_set_target,
    .wide_disable_target = vkb_wide_disable_target,
    .wide_clear = vkb_wide_clear,
    .wide_clear_margins = vkb_wide_clear_margins,
    .render_wide_display = vkb_render_wide_display,
    .wide_dump_full = vkb_wide_dump_full,
    .set_depth_triangle = nullptr,
    .hd_texture_note = nullptr,
    .vram_upload_open = nullptr,
    .wide_feedback_rect = nullptr,
    .display_mode_changed = display_mode_changed,
};

const GpuBackendOps* vk_backend_get(void) { return &VK_BACKEND; }

}  // extern "C"
