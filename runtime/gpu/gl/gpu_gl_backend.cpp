// gpu_gl_backend.cpp — GL_BACKEND, the OpenGL renderer as a backend table, and the lookup the drawing
// front selects it through (see gl_backend.h).
#include "runtime/gpu/gl/gl_backend.h"
#include "runtime/gpu/gl/gpu_gl_internal.h"

using namespace gpu_gl;

namespace {

// Recovers the renderer record from the table's opaque `self`. The cast is unchecked and the
// pointer is dereferenced at once, so a slot that goes through here must be given a non-null
// pointer to a live GlRenderer. Slots whose `void*` is unnamed never look at it and reach the
// renderer through the gl_renderer_* functions instead.
GlRenderer& rec(void* self) { return *static_cast<GlRenderer*>(self); }

int slot_init(void* self, uint16_t* vram) { return init(rec(self), vram); }
void slot_set_texture_filter(void* self, int mode) { set_texture_filter(rec(self), mode); }
// Reads the record's field directly, so it reports what the renderer holds now, not necessarily
// the number last passed to the setter.
int slot_texture_filter(void* self) { return rec(self).tex_filter; }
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
void slot_set_dither(void* self, int bit) { set_dither(rec(self), bit); }
void slot_set_draw_area(void* self, int x1, int y1, int x2, int y2) { set_draw_area(rec(self), x1, y1, x2, y2); }
void slot_set_depth_triangle(void* self, int enable, float z0, float z1, float z2) {
    set_depth_triangle(rec(self), enable, z0, z1, z2);
}

}  // namespace

namespace gpu_gl {

// Any non-zero `live_clut` picks the form that takes the bank's palette from VRAM. The result is
// the renderer's own: 0 means the bank was refused. Id 0 is the deselecting call, so it goes
// through here like any other id.
int slot_select_texture_bank(void*, uint32_t id, int live_clut) {
    return live_clut ? gl_renderer_select_texture_bank_live_clut(id) : gl_renderer_select_texture_bank(id);
}

// The return value says only whether this backend knows the option. What the setter answered
// travels separately through `result`, so a caller that cares about a refusal must read both: a
// return of 1 with `*result` at 0 can still be a setter that declined.
int slot_set_option(void*, int option, int value, int* result) {
    int r = 0;
    switch (option) {
    // Setters called without assigning `r` leave it at 0, so for those options a 0 in `*result`
    // carries no information.
    case GPU_OPTION_DITHERING: gl_renderer_set_dithering(value); break;
    case GPU_OPTION_ACCURATE_BLENDING: gl_renderer_set_accurate_blending(value); break;
    case GPU_OPTION_TEXTURE_WINDOW_BATCHING: r = gl_renderer_set_texture_window_batching(value); break;
    case GPU_OPTION_WIDE_FAST: r = gl_renderer_set_wide_fast(value); break;
    // The value is passed on as a bit pattern: -1 arrives as 0xFFFFFFFF, with every bit set. The
    // getter below converts back to int in the same way.
    case GPU_OPTION_WS_ABLATE: r = gl_renderer_set_ws_ablate(unsigned(value)); break;
    case GPU_OPTION_PGXP_DEPTH: r = gl_renderer_set_pgxp_depth(value); break;
    case GPU_OPTION_PGXP_COLOR_PERSPECTIVE: r = gl_renderer_set_pgxp_color_perspective(value); break;
    case GPU_OPTION_PGXP_SEAM: r = gl_renderer_set_pgxp_seam(value); break;
    case GPU_OPTION_POST_AA: r = gl_renderer_set_post_aa(uint32_t(value)); break;
    case GPU_OPTION_FMV_CHROMA_SMOOTHING: gl_renderer_set_fmv_chroma_smoothing(value); break;
    case GPU_OPTION_FMV_FILTER: gl_renderer_set_fmv_filter(uint32_t(value)); break;
    case GPU_OPTION_PRESENT_DEPTH24: gl_renderer_note_present_depth24(value); break;
    case GPU_OPTION_FRAME_GENERATION: gl_renderer_set_frame_generation(value); break;
    case GPU_OPTION_FRAME_GENERATION_METHOD: gl_renderer_set_frame_generation_method(value); break;
    case GPU_OPTION_DYNAMIC_RESOLUTION: gl_renderer_set_dynamic_resolution(value); break;
    case GPU_OPTION_RENDER_THREAD_MEASURE: r = gl_renderer_render_thread_measure(value); break;
    case GPU_OPTION_HD_TEXTURE_MODE: gl_renderer_set_hd_texture_mode(value); break;
    // Leaves before the write below, so an unknown option does not touch `*result`; a caller
    // should not read it after a return of 0.
    default: return 0;
    }
    // `result` is optional: null is accepted when the caller does not want the setter's answer.
    if (result) *result = r;
    return 1;
}

// Unlike the setter's `result`, `value` is written without a null check and must point to an int.
// On a return of 0 it is left as it was. The options here are not the same set as in
// slot_set_option: the swap interval and anisotropy, for instance, can only be read through this
// pair, while the FMV filter and the HD texture mode can only be set.
int slot_get_option(void*, int option, int* value) {
    switch (option) {
    case GPU_OPTION_PGXP_RENDER_WANTED: *value = gl_renderer_pgxp_render_wanted(); return 1;
    case GPU_OPTION_DITHERING: *value = gl_renderer_dithering(); return 1;
    case GPU_OPTION_ACCURATE_BLENDING: *value = gl_renderer_accurate_blending(); return 1;
    case GPU_OPTION_TEXTURE_LOD: *value = gl_renderer_texture_lod(); return 1;
    case GPU_OPTION_ANISOTROPY: *value = gl_renderer_anisotropy(); return 1;
    case GPU_OPTION_TEXTURE_WINDOW_BATCHING: *value = gl_renderer_get_texture_window_batching(); return 1;
    case GPU_OPTION_WIDE_FAST: *value = gl_renderer_get_wide_fast(); return 1;
    case GPU_OPTION_WS_ABLATE: *value = int(gl_renderer_get_ws_ablate()); return 1;
    case GPU_OPTION_PGXP_DEPTH: *value = gl_renderer_get_pgxp_depth(); return 1;
    case GPU_OPTION_PGXP_COLOR_PERSPECTIVE: *value = gl_renderer_get_pgxp_color_perspective(); return 1;
    case GPU_OPTION_PGXP_SEAM: *value = gl_renderer_get_pgxp_seam(); return 1;
    case GPU_OPTION_POST_AA: *value = gl_renderer_post_aa(); return 1;
    case GPU_OPTION_POST_SHADER_LOADED: *value = gl_renderer_post_shader_loaded(); return 1;
    case GPU_OPTION_FMV_CHROMA_SMOOTHING: *value = gl_renderer_fmv_chroma_smoothing(); return 1;
    case GPU_OPTION_FRAME_GENERATION: *value = gl_renderer_frame_generation(); return 1;
    case GPU_OPTION_FRAME_GENERATION_METHOD: *value = gl_renderer_frame_generation_method(); return 1;
    case GPU_OPTION_SWAP_INTERVAL: *value = gl_renderer_get_swap_interval(); return 1;
    case GPU_OPTION_DYNAMIC_RESOLUTION_CEILING: *value = gl_renderer_dynamic_resolution_ceiling(); return 1;
    case GPU_OPTION_INTERNAL_SCALE_LIVE: *value = gl_renderer_internal_scale_live_capable(); return 1;
    case GPU_OPTION_RENDER_THREAD_ACTIVE: *value = gl_renderer_render_thread_active(); return 1;
    default: return 0;
    }
}

// Unpacks the image record into a long positional call. Several neighbouring arguments are plain
// numbers, so a swapped pair could compile without complaint; keep the order in step with
// gl_renderer_present when either side changes. `m` must not be null.
void slot_present_image(void*, const GpuPresentImage* m) {
    gl_renderer_present(m->pixels, m->width, m->height, m->linear, m->pin, m->valid_width, m->guest_cycle,
                        m->guest_frame, m->timeline_epoch, m->stream_generation, m->stream_start_sector,
                        m->delivered_sector, m->decode_count);
}

// Hands out a copy of the four switches, so later changes do not show in `*out`; the caller has to
// ask again.
void slot_backdrop_stretch(void*, GlBackdropStretchSwitches* out) { *out = gl_renderer_backdrop_stretch_switches(); }

void slot_backdrop_stretch_figures(void*, GlBackdropStretchFigures* out) {
    *out = gl_renderer_backdrop_stretch_figures();
}

// Follows the same contract as slot_get_option, but with 64-bit values: 1 and a written `*value`
// for a known counter, 0 and an untouched one otherwise.
int slot_counter(void*, int which, uint64_t* value) {
    switch (which) {
    case GPU_COUNTER_PASS_LEAKS: *value = gl_renderer_pass_leaks(); return 1;
    case GPU_COUNTER_PASS_JOURNALED: *value = gl_renderer_pass_journaled(); return 1;
    case GPU_COUNTER_PASS_BACKUPS_REUSED: *value = gl_renderer_pass_backups_reused(); return 1;
    case GPU_COUNTER_POST_AA_PASSES: *value = gl_renderer_post_aa_passes(); return 1;
    case GPU_COUNTER_FMV_CHROMA_FRAMES: *value = gl_renderer_fmv_chroma_frames(); return 1;
    case GPU_COUNTER_WIDE_TRIANGLE_RECOVERIES: *value = gl_renderer_wide_triangle_recovery_count(); return 1;
    case GPU_COUNTER_COHERENCE_EVENTS: *value = gl_renderer_coh_total(); return 1;
    case GPU_COUNTER_PRESENT_RECORDS: *value = gl_renderer_pres_total(); return 1;
    default: return 0;
    }
}

// Returns 1 when the report exists, and puts its length in the optional `length`. The unnamed int
// argument is ignored by this backend.
int slot_debug_json(void*, int which, char* buf, int size, int, int* length) {
    int n = 0;
    switch (which) {
    // This writer's call yields no length here, and neither does the swap-timing one, so `*length`
    // becomes 0 even when text was written. Callers must not take that 0 as an empty report.
    case GPU_JSON_FMV_HD: gl_renderer_fmv_hd_debug_json(buf, size); break;
    case GPU_JSON_FRAME_GENERATION: n = gl_renderer_frame_gen_json(buf, size, 0, 0); break;
    // The size is converted to an unsigned type, so it must not be negative: -1 would turn into
    // the largest size_t and no longer bound the buffer.
    case GPU_JSON_RENDER_THREAD: n = gl_renderer_render_thread_json(buf, size_t(size)); break;
    case GPU_JSON_SWAP_TIMING: gl_renderer_swap_timing_json(buf, size); break;
    case GPU_JSON_POST_SHADER: n = gl_renderer_post_shader_debug(buf, size); break;
    default: return 0;
    }
    if (length) *length = n;
    return 1;
}

}  // namespace gpu_gl

extern "C" {

// constinit makes the compiler reject the table unless it can be built at compile time, so it is
// usable even from constructors of other globals, whatever their order. gpu_entry takes each glb_*
// function, which has no `self` parameter, as a template argument; slots that need the renderer
// record use the slot_* wrappers above. Designated initialisers must follow the declaration order
// of GpuBackendOps, so a new slot goes at its declared place, not at the end.
constinit const GpuBackendOps GL_BACKEND = with_renderer_slots({
    .name = "opengl",
    .init = slot_init,
    .set_scale = gpu_entry<glb_set_scale>,
    .scale = gpu_entry<glb_scale>,
    .set_texture_filter = slot_set_texture_filter,
    .texture_filter = slot_texture_filter,
    .set_semi_transparency = slot_set_semi_transparency,
    .set_mask_bits = slot_set_mask_bits,
    .set_texture_window = slot_set_texture_window,
    .set_color_modulation = slot_set_color_modulation,
    .set_precise_triangle = slot_set_precise_triangle,
    .set_perspective_triangle = slot_set_perspective_triangle,
    .set_dither = slot_set_dither,
    .fill_rect = gpu_entry<glb_fill_rect>,
    .copy_rect = gpu_entry<glb_copy_rect>,
    .draw_flat_triangle = gpu_entry<glb_draw_flat_triangle>,
    .draw_gouraud_triangle = gpu_entry<glb_draw_gouraud_triangle>,
    .draw_textured_triangle = gpu_entry<glb_draw_textured_triangle>,
    .draw_shaded_textured_triangle = gpu_entry<glb_draw_shaded_textured_triangle>,
    .draw_flat_rect = gpu_entry<glb_draw_flat_rect>,
    .draw_textured_rect = gpu_entry<glb_draw_textured_rect>,
    .draw_textured_rect_scaled = gpu_entry<glb_draw_textured_rect_scaled>,
    .draw_line = gpu_entry<glb_draw_line>,
    .draw_shaded_line = gpu_entry<glb_draw_shaded_line>,
    .render_display = gpu_entry<glb_render_display>,
    .render_display_hires = gpu_entry<glb_render_display_hires>,
    .vram_write = gpu_entry<glb_vram_write>,
    .vram_read = gpu_entry<glb_vram_read>,
    .vram_transfer_in = gpu_entry<glb_vram_transfer_in>,
    .vram_transfer_out = gpu_entry<glb_vram_transfer_out>,
    .set_draw_area = slot_set_draw_area,
    .get_draw_area = gpu_entry<glb_get_draw_area>,
    .set_draw_offset = gpu_entry<glb_set_draw_offset>,
    .wide_configure = gpu_entry<glb_wide_configure>,
    .wide_set_view = gpu_entry<glb_wide_set_view>,
    .wide_set_target = gpu_entry<glb_wide_set_target>,
    .wide_disable_target = gpu_entry<glb_wide_disable_target>,
    .wide_clear = gpu_entry<glb_wide_clear>,
    .wide_clear_margins = gpu_entry<glb_wide_clear_margins>,
    .render_wide_display = gpu_entry<glb_render_wide_display>,
    .wide_dump_full = gpu_entry<glb_wide_dump_full>,
    .set_depth_triangle = slot_set_depth_triangle,
    .hd_texture_note = nullptr,  // 42: texture-replacement notes go to the replacement front
    .vram_upload_open = nullptr,  // 43: uploads need no bracket on the direct path
    .wide_feedback_rect = gpu_entry<glb_wide_feedback_rect>,
    .display_mode_changed = gpu_entry<glb_display_mode_changed>,
});

// The choice is made on each call from the current `s_rth_on`. A pointer kept across a start or
// stop of the render thread still names the earlier table, so look it up again after such a
// change.
const GpuBackendOps* gl_backend_get(void) { return s_rth_on ? &GL_RT_BACKEND : &GL_BACKEND; }

}  // extern "C"
