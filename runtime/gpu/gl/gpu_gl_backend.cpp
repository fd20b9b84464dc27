// gpu_gl_backend.cpp — GL_BACKEND, the OpenGL renderer as a backend table, and the lookup the drawing
// front selects it through (see gl_backend.h).
#include "runtime/gpu/gl/gl_backend.h"
#include "runtime/gpu/gl/gpu_gl_internal.h"

extern "C" {

const GpuBackendOps GL_BACKEND = {
    "opengl",
    glb_init,
    glb_set_scale,
    glb_scale,
    glb_set_texture_filter,
    glb_texture_filter,
    glb_set_semi_transparency,
    glb_set_mask_bits,
    glb_set_texture_window,
    glb_set_color_modulation,
    glb_set_precise_triangle,
    glb_set_perspective_triangle,
    glb_set_dither,
    glb_fill_rect,
    glb_copy_rect,
    glb_draw_flat_triangle,
    glb_draw_gouraud_triangle,
    glb_draw_textured_triangle,
    glb_draw_shaded_textured_triangle,
    glb_draw_flat_rect,
    glb_draw_textured_rect,
    glb_draw_textured_rect_scaled,
    glb_draw_line,
    glb_draw_shaded_line,
    glb_render_display,
    glb_render_display_hires,
    glb_vram_write,
    glb_vram_read,
    glb_vram_transfer_in,
    glb_vram_transfer_out,
    glb_set_draw_area,
    glb_get_draw_area,
    glb_set_draw_offset,
    glb_wide_configure,
    glb_wide_set_view,
    glb_wide_set_target,
    glb_wide_disable_target,
    glb_wide_clear,
    glb_wide_clear_margins,
    glb_render_wide_display,
    glb_wide_dump_full,
    glb_set_depth_triangle,
    nullptr,  // 42: texture-replacement notes go to the replacement front
    nullptr,  // 43: uploads need no bracket on the direct path
    glb_wide_feedback_rect,
    glb_display_mode_changed,
};

const GpuBackendOps* gl_backend_get(void) { return gpu_gl::s_rth_on ? &GL_RT_BACKEND : &GL_BACKEND; }

}  // extern "C"
