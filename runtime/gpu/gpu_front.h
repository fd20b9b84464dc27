// gpu_front.h — the drawing front: the only way from the GPU command processor to a renderer.
//
// Every `gr_` function forwards to the selected backend table (`GpuBackendOps`, gpu_backend.h) with
// the table's own state record and, around the calls that change VRAM, tells the texture-replacement
// front what was drawn, uploaded or copied. The front selects one of the static tables (software,
// OpenGL, Vulkan), lets the GPU call recorder put a wrapping table in front of the selected one, and
// says which kind is in force. It starts on the software table. What a caller needs of a renderer
// beyond drawing is a capability bit or a slot the table fills: callers ask those, never which kind
// is selected. Options are offered to every renderer, selected or not. Emulation thread only; no
// locks.
#pragma once

#include <cstdint>

#include "runtime/gpu/gpu_backend.h"

extern "C" {

enum : int { GR_BACKEND_SOFTWARE = 0, GR_BACKEND_OPENGL = 1, GR_BACKEND_VULKAN = 2 };

// --- Selection -----------------------------------------------------------------------------------
// 1 OpenGL, 2 Vulkan (each falls back to software with a line on standard output when the build has
// no such backend), anything else software. Does not initialise the backend: the GPU reset does.
// OpenGL is announced at once ("vessik: renderer = opengl (...)"); Vulkan by gr_say_backend once the
// window has its Vulkan context.
void gr_set_backend(int kind);
// "vessik: renderer = opengl|vulkan (<table name>)" for the backend in force (nothing for software).
void gr_say_backend(void);
int gr_backend(void);
int gr_backend_is_software(void);
// With the OpenGL kind: take the OpenGL provider's current table again (render thread start/stop).
void gr_refresh_backend(void);
// The call recorder's three: the table in front, replacing it without changing the kind, and the hook
// gr_set_backend calls (with the requested kind) before it switches.
const GpuBackendOps* gr_backend_table(void);
void gr_backend_table_replace(const GpuBackendOps* table);
void gr_record_set_stop_hook(void (*hook)(int kind));
int gr_wide_supported(void);

// --- State ---------------------------------------------------------------------------------------
int gr_init(uint16_t* vram);
void gr_set_scale(int scale);
int gr_scale(void);
void gr_set_texture_filter(int filter);
int gr_texture_filter(void);
void gr_set_semi_transparency(int enabled, int mode);
void gr_set_mask_bits(int set_mask_bit, int check_mask_bit);
void gr_set_texture_window(uint32_t word);
void gr_set_color_modulation(int r, int g, int b, int raw);
void gr_set_precise_triangle(int enabled, int x0, int y0, int x1, int y1, int x2, int y2);
void gr_set_perspective_triangle(int enabled, float w0, float w1, float w2);
void gr_set_depth_triangle(int enabled, float z0, float z1, float z2);
void gr_set_dither(int enabled);
void gr_set_draw_area(int left, int top, int right, int bottom);
void gr_get_draw_area(uint32_t* left, uint32_t* top, uint32_t* right, uint32_t* bottom);
void gr_set_draw_offset(int x, int y);
void gr_display_mode_changed(void);

// --- VRAM and primitives -------------------------------------------------------------------------
void gr_fill_rect(int x, int y, int w, int h, uint16_t colour);
void gr_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
void gr_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
void gr_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                              uint16_t c2);
void gr_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                               int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t texpage);
void gr_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, int rgb0, int x1, int y1, int u1, int v1,
                                      int rgb1, int x2, int y2, int u2, int v2, int rgb2, uint16_t clut_x,
                                      uint16_t clut_y, uint16_t texpage, int raw);
void gr_draw_flat_rect(int x, int y, int w, int h, uint16_t colour);
void gr_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t texpage);
void gr_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                  uint16_t clut_y, uint16_t texpage);
void gr_draw_line(int x0, int y0, int x1, int y1, uint16_t colour);
void gr_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);
void gr_vram_write(int x, int y, uint16_t pixel);
uint16_t gr_vram_read(int x, int y);
void gr_vram_transfer_in(int x, int y, int w, int h, const uint16_t* pixels);
void gr_vram_transfer_out(int x, int y, int w, int h, uint16_t* dst);
// A CPU-to-VRAM upload: opened on the backend, then committed with its pixels (which closes it).
void gr_vram_upload_begin(int x, int y, int w, int h);
void gr_vram_upload_commit(int x, int y, int w, int h, const uint16_t* pixels);
void gr_vram_upload_set_open(int open);

// --- Readout and native-wide surfaces ------------------------------------------------------------
int gr_render_display(uint32_t* dst, int pitch, int x, int y, int w, int h);
int gr_render_display_hires(uint32_t* dst, int pitch, int x, int y, int w, int h);
void gr_wide_configure(int width, int height);
void gr_wide_set_view(int enabled, int a, int b, int c);
void gr_wide_set_target(int target);
void gr_wide_disable_target(void);
void gr_wide_clear(int base, int y, int h, uint16_t colour);
void gr_wide_clear_margins(int base, int y, int h, uint16_t colour, int flags);
int gr_render_wide_display(uint32_t* dst, int pitch, int target, int first_line, int line_count);
int gr_wide_dump_full(uint32_t* dst, int capacity, int* width, int* height, int option);
void gr_wide_feedback_rect(int src_base, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r, int g,
                           int b, int raw, int mode);

// --- Renderer capabilities, options and queries --------------------------------------------------
// What a caller may rely on, from the selected table (GPU_CAP_* bits), and its name.
uintptr_t gr_caps(void);
const char* gr_backend_name(void);
int gr_max_scale(void);  // the highest internal scale the selected renderer draws at
// 1 when the selected table fills slot number `slot` (GPU_SLOT(name)): the renderer offers that
// operation.
int gr_offers(int slot);
// The selected renderer's mod texture banks, native-wide note and projected triangles (each answers
// 0, or does nothing, when the renderer has no such slot).
int gr_select_texture_bank(uint32_t id, int live_clut);
void gr_forget_texture_banks(uint32_t start, int count);
int gr_texture_banks_supported(void);
void gr_note_wide_triangle_recovery(int flag);
int gr_projective_ready(void);
void gr_draw_projected_triangle(const GpuProjVertex v[3], uint16_t tpage, uint16_t clut_x, uint16_t clut_y, int raw,
                                int semi, int persp);
// Options (GPU_OPTION_*), offered to every renderer, selected or not. The setter's answer is that of
// the last renderer that has the option (0 when none has it); a read is answered by the first that
// has it, else `none`.
int gr_set_option(int option, int value);
int gr_option(int option, int none);

// --- Geometry snapshots of the presentation-GPU interface ------------------------------------------
// 1 when the selected renderer serves the interface itself (its geometry slots); the interface then
// hands the calls below to it. The provider is offered to every renderer that serves it.
int gr_geometry_served(void);
void gr_geometry_set_provider(GpuGeometryProvider provider, void* user);
void gr_geometry_invalidate(void);
uint64_t gr_geometry_snapshot(void);
int gr_geometry_retain(uint64_t id);
void gr_geometry_release(uint64_t id);
int gr_geometry_render(const PresentationTriangle* triangles, uint32_t count, const PresentationDrawState* states,
                       uint32_t state_count);
uint64_t gr_geometry_output_version(void);
int gr_geometry_output_ready(uint64_t version);
int gr_geometry_read_rgba(uint8_t* out, uint64_t bytes, int x, int y, int w, int h);

// --- Copies --------------------------------------------------------------------------------------
// The selected renderer's copies: its CPU copy brought up to date or its GPU copy rebuilt from the
// CPU copy (a state load), the netplay dual raster, and reads of its copies for captures and the
// debug server (0 when it has no such read).
void gr_sync_cpu_vram(void);
void gr_restage_vram(void);
int gr_set_dual_raster(int on);
int gr_dual_raster(void);
int gr_read_display_hires(int x, int y, int w, int h, uint32_t* dst, int capacity, int* out_w, int* out_h);
int gr_vram_peek(int x, int y, int w, int h, uint16_t* dst);
int gr_vram_peek_deferred(int x, int y, int w, int h, uint16_t* dst);
int gr_vram_diff(uint32_t* count, GlVramDiffBox* box, int32_t sample_xy[16], uint32_t sample_value[8]);

// --- Coherence journal ---------------------------------------------------------------------------
// The coherence state and journal of the renderer that keeps one.
void gr_coherence_diag(int32_t* gpu_dirty, int32_t pending[5], int32_t pack[5]);
int gr_coherence_event(uint64_t index, CohEvent* out);

// --- Presentation --------------------------------------------------------------------------------
// Presentation by the selected renderer into the game window (nothing, or 0, when it has no
// presenter): its context on a window made as gr_caps() says (0 when it cannot be made, leaving
// nothing behind), its pictures and the swap interval. The display aspect is offered to every
// presenter, selected or not, as the picture settings below are.
int gr_open_context(SDL_Window* window);
void gr_close_context(void);
void gr_present_vram(int x, int y, int w, int h, int linear, int pin);
int gr_present_wide(int base, int y, int h, int linear, uint32_t shutter);
void gr_present_image(const GpuPresentImage* image);
void gr_present_blank(void);
int gr_present_hold_last(void);
void gr_present_invalidate(void);
void gr_present_window_damaged(void);
void gr_set_display_aspect(int num, int den);
void gr_set_swap_interval(int interval);

// --- Presenter settings and records --------------------------------------------------------------
// The presenter's own picture settings (offered to every renderer, selected or not), probes and
// records (from the renderer that keeps them).
void gr_set_fixed_frame(int reveal, int total);
void gr_set_scanlines(int on, float strength);
int gr_set_bezel(const uint8_t* rgba, int w, int h);
int gr_fit_wide_aspect(int width, int* num, int* den);
void gr_set_vsync_cadence_query(int (*owns_cadence)(void));
void gr_set_present_thread(int want, int slots);
void gr_present_probe_reset(void);
void gr_present_probe_take(uint64_t* skips, uint64_t* swaps, uint64_t* dirty_marks, int* force_remaining);
int gr_present_rect_dirty(int x, int y, int w, int h);
int gr_present_record(uint64_t seq, PresRecord* out);

// --- Render thread, resolution, settings, diagnostics --------------------------------------------
// The render thread, the internal resolution while the game runs, settings of more than one value
// and diagnostics: each reaches the renderer that has it, selected or not (setters every such
// renderer); a call no renderer has does nothing and answers 0.
int gr_render_thread_start(int frames);
void gr_render_thread_stop(void);
void gr_render_thread_frame_boundary(void);
void gr_render_thread_sync(const char* name);
void gr_render_thread_costs(uint64_t* frames, uint64_t* cost_ns, uint64_t* cpu_ns, uint64_t* gpu_ns, uint64_t* gpu_frames, uint64_t* dropped);
int gr_set_internal_scale_live(int scale);
int gr_step_internal_scale_now(int scale);
void gr_dynres_stats(DynresStats* out);
void gr_host_ledger(HostLedger* out);
int gr_scale_info(GlScaleInfo* out);
void gr_set_texture_lod(int mode, int anisotropy);
void gr_set_bloom(float strength);
void gr_set_pgxp_depth_threshold(float value);
void gr_set_post_shader(const char* path);
void gr_set_backdrop_stretch(int on, int pct, int phase_thresh, int phase_mode);
void gr_backdrop_stretch(GlBackdropStretchSwitches* out);
void gr_backdrop_stretch_figures(GlBackdropStretchFigures* out);
uint64_t gr_batch_diag(GlBatchDiag* out);
int gr_batch_sites(int flat, int32_t* sites, uint64_t* counts, int capacity);
int gr_perf_aggregate(int select, GlPerfAggregate* out);
uint64_t gr_perf_prim_split(double* textured_fraction);
void gr_pgxp_render_stats(uint64_t* depth_tris, uint64_t* depth_clears, uint64_t* seam_tris);
uint64_t gr_pgxp_depth_clear_reasons(uint64_t out[5]);
void gr_frame_gen_counts(uint64_t* generated, uint64_t* swaps);
void gr_interpolation_diag(uint32_t* enabled, uint32_t* suspended, int32_t* history, double* host_hz, double* target_hz, uint64_t* swaps);
void gr_interpolation_source_diag(int32_t* source, uint32_t* flip_period, uint64_t* captures, uint64_t* duplicates);
int gr_pass_force_refuse(int on);
void gr_stereo_diag(StereoDiag* out);
int gr_stereo_records(StereoCaptureRecord* dst, uint32_t capacity);
void gr_stereo_dump_arm(const char* dir, int count);
void gr_bloom_debug(float strength, float threshold, int time, BloomStats* out);
double gr_post_aa_gpu_us(void);
// The replacement-texture cache of the renderers that keep one: dropped (every such renderer), and
// whether one holds the texture of exactly (identity, generation).
void gr_forget_replacement_textures(void);
int gr_replacement_texture_cached(uint64_t identity, uint64_t generation, int* width, int* height);
// A counter (GPU_COUNTER_*) or a diagnostic text (GPU_JSON_*) of the first renderer that keeps it:
// 0, or an empty text, when none does. The text's answer is that of the renderer's own writer.
uint64_t gr_counter(int which);
int gr_debug_json(int which, char* buf, int size, int arg);

}  // extern "C"
