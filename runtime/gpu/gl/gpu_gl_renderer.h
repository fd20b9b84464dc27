// gpu_gl_renderer.h — the OpenGL renderer: VRAM at an internal resolution on the GPU, beside the
// software rasteriser's exact CPU copy.
//
// It makes a GL 3.3 core context on the game window (gl_renderer_init_context) with its entry
// points, its VRAM surfaces (RGBA8 colour whose alpha is the mask bit, with depth and stencil whose
// bit 0 repeats the mask bit; a raw 16-bit image; an upload staging texture; a copy scratch) and its
// programs, and draws every primitive into the surface through two batches (untextured, textured)
// with the console's blend modes, mask check and set, dithering and texture sampling done in the
// programs. It keeps the two copies of VRAM coherent: CPU-side writes land in the CPU copy and are
// queued for upload; fills, copies and primitives are drawn on the GPU (and by the software
// rasteriser while the CPU copy is authoritative: netplay dual raster, HD texture replacement,
// 24-bit display); reads and display readouts answer from the CPU copy after reading back what only
// the GPU holds. Every GPU-side change is noted in a coherence journal that also marks 16 x 16
// presentation blocks dirty.
//
// Callers: the renderer's backend tables (GL_BACKEND and GL_RT_BACKEND, gl_backend.h), which carry
// these entries as their slots, and the renderer's own tests. Everything else (start-up, the frame
// loop, the machine-state code, the in-game menu, the debug server, texture replacement) reaches
// them through the drawing front's table (gpu_front.h) and takes only the records declared here.
// Everything runs on the thread that holds the GL context; the gl_renderer_* entry points take it
// from the render thread first when that thread runs. Nothing here throws: results are 1/0 or
// counts, and every GPU-side step is skipped while the pipeline is not ready (the backend then
// behaves as the software rasteriser).
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/devices/gte.h"
#include "runtime/gpu/gl/dynamic_resolution.h"
#include "runtime/gpu/gpu_backend.h"

struct SDL_Window;

extern "C" {

// One coherence-journal event: the frame counter's low 32 bits, the kind (1 flush, 2 fill, 3 copy
// source, 4 copy, 5 draw, 6 pack, 7 ensure, 8 present, 9 upload, 10 peek, 11 diff) and the
// inclusive rectangle exactly as recorded (not clamped).
struct CohEvent {
    uint32_t frame;
    uint8_t kind;
    int16_t x0, y0, x1, y1;
};

// --- Context -------------------------------------------------------------------------------------
// 1 when the backend is ready on the window (the context stays current on this thread); 0 when not,
// and then no context exists (the caller selects the software renderer). May be called again after
// gl_renderer_shutdown.
int gl_renderer_init_context(SDL_Window* window);
// Makes the CPU copy current, destroys the context and resets the module state; safe to call with
// no context (then it makes no GL call).
void gl_renderer_shutdown(void);

// --- Presentation ---------------------------------------------------------------------------------
// One present a VBlank, from the frame callback; each ends in the swap. Window rectangles are
// drawable pixels. `linear`: bilinear sampling; `pin`: the 4:3 pin instead of the aspect fit.
// The displayed VRAM rectangle from the internal-resolution surface (skipped when unchanged: same
// rectangle, no dirty 16 x 16 block, no forced present left, the pacer owning the cadence).
void gl_renderer_present_vram(int x, int y, int w, int h, int linear, int pin);
// The native-wide surface that serves VRAM column base_x (lines y .. y + h - 1), fitted to the
// display aspect, with the widescreen shutter (1/65536 open, 0x10000 fully open; clamped): 1 when
// presented or skipped as unchanged, 0 when no wide surface serves base_x (the caller then
// presents VRAM).
int gl_renderer_present_wide_fbo_shutter(int base_x, int y, int h, int linear, uint32_t shutter);
int gl_renderer_present_wide_fbo(int base_x, int y, int h, int linear);
// A picture composed on the CPU (32-bit, blue in the low byte, rows top-down); valid_width > 0
// shows only that many left columns. For 24-bit frames the movie-frame key (where the guest is in
// the movie stream) selects a high-definition replacement frame when one is loaded.
void gl_renderer_present(const uint32_t* pixels, int width, int height, int linear, int pin, int valid_width,
                         uint64_t guest_cycle, uint64_t guest_frame, uint64_t timeline_epoch,
                         uint64_t stream_generation, int stream_start_sector, int delivered_sector,
                         int decode_count);
// The high-definition movie lookup's state as JSON members (no braces), cut to size.
void gl_renderer_fmv_hd_debug_json(char* buf, int size);
void gl_renderer_present_blank(void);
// The last swapped picture again (fitted to the window as it is now); 0 when none is held.
int gl_renderer_present_hold_last(void);
// After a state load: the next 8 presents are drawn, nothing held.
void gl_renderer_invalidate_present(void);
// The window lost its picture (exposed, resized): the next present is drawn even when unchanged.
void gl_renderer_present_window_damaged(void);
void gl_renderer_present_probe_reset(void);
// Skipped presents, swapped presents and dirty marks since the last take (each pointer may be null).
void gl_renderer_present_probe_take(uint64_t* skips, uint64_t* swaps, uint64_t* dirty_marks, int* force_remaining);
// The host's answer to "does the display's vsync pace the game?" (then unchanged frames are still
// presented); null: it does not.
void gl_renderer_set_vsync_cadence_query(int (*owns_cadence)(void));
void gl_renderer_set_swap_interval(int interval);  // 0 off, 1 vsync, -1 adaptive (1 where refused)
int gl_renderer_get_swap_interval(void);           // -2 without a context
uint64_t gl_renderer_swaps_total(void);
// "\"measured\":M,\"gap_ms\":[...]": the 64 swap-gap buckets (PSX_PRESENT_TIMING=1 measures).
void gl_renderer_swap_timing_json(char* buf, int size);
// Settings: taking effect at the next present.
void gl_renderer_set_display_aspect(int num, int den);  // 4:3 when either is below 1
void gl_renderer_set_scanlines(int on, float strength); // strength clamped to 0..1
int gl_renderer_get_scanlines(float* strength);
void gl_renderer_set_fixed_frame(int reveal, int total);  // a change forces 2 presents
void gl_renderer_set_fmv_filter(uint32_t mode);           // 0..3; others keep the mode
void gl_renderer_set_fmv_chroma_smoothing(int on);
int gl_renderer_fmv_chroma_smoothing(void);
uint64_t gl_renderer_fmv_chroma_frames(void);
void gl_renderer_note_present_depth24(int on);
void gl_renderer_set_cpu_wide_shutter(uint32_t shutter, int reveal, int total);  // the next CPU image only
// Bezel artwork behind the picture (RGBA, rows top-down); null or an empty size removes it.
int gl_renderer_set_bezel(const uint8_t* rgba, int w, int h);
int gl_renderer_has_bezel(void);
// Narrows a wide aspect whose surface would exceed the texture limit; 1 when num:den changed.
int gl_renderer_fit_wide_aspect(int width, int* num, int* den);

// The internal resolution as the video report shows it, field by field under these names.
struct GlScaleInfo {
    int32_t requested_scale;     // the scale asked for
    int32_t effective_scale;     // the output scale (0 when the backend is unusable)
    int32_t gl_max_scale;        // the highest scale the limits allow
    int32_t gl_max_dim;          // the GPU's maximum texture size (0 unknown)
    int32_t gl_clamp_reason;     // of the last clamp: 1 texture limit, 2 memory budget, 4 ceiling
    int32_t gl_alloc_retries;    // allocations retried one scale lower
    int32_t gl_budget_mib;       // the VRAM budget (0 none)
    int32_t fbo_w, fbo_h;        // the VRAM surface as allocated (0 when unusable)
    int32_t drawable_w, drawable_h;
    int32_t hr_scale;            // the surface scale in use (0 when unusable)
    int32_t windowed;            // the high-resolution window mode is on
    int32_t hires_window_x, hires_window_w;  // the reported window's first column and width
    int32_t hires_fbo_w, hires_fbo_h;        // its size in texels
    int32_t hires_window_grows, hires_window_tiles, hires_window_mib;
    int32_t alloc_scale;         // the dynamic-resolution ceiling (0 when unusable or none)
};
// Fills out; the backend is usable (0 also when out is null).
int gl_renderer_scale_info(GlScaleInfo* out);

// One present as the present record ring keeps it (the last 4,096). The probe fields are filled
// only with PSX_GL_PRESENT_PROBE=1: the finished picture's centre pixel before the OSD, the pending
// GL error, and the surface pixel under the displayed rectangle's centre.
struct PresRecord {
    uint32_t frame;  // the frame loop's counter, low 32 bits
    uint32_t ticks;  // milliseconds since start
    uint8_t kind;    // 0 VRAM, 1 wide, 2 CPU image, 3 blank, 5 stereo, 6 provider
    uint8_t probe_rg[2];
    uint8_t probe_b;
    uint16_t gl_error;
    uint16_t vx, vy, vw, vh;  // displayed VRAM rectangle (low 16 bits)
    uint16_t x, y, w, h;      // window rectangle (low 16 bits)
    uint8_t hr_rgb[3];
    uint8_t hr_valid;
};
uint64_t gl_renderer_pres_total(void);
// 1 and the record when seq is among the last 4,096 written; 0 (out unchanged) otherwise.
int gl_renderer_pres_get(uint64_t seq, PresRecord* out);

// Smooth motion (frame interpolation and generation): the renderer offers the interface only, and
// answers that nothing is interpolated or generated and that it does not own the present cadence.
void gl_renderer_set_interpolation(int enabled, double host_hz, double interp_fps, double target_hz, int blend);
void gl_renderer_set_interpolation_blend(void);
void gl_renderer_set_interpolation_suspended(int suspended);
void gl_renderer_set_interpolation_source(int source);
int gl_renderer_interpolation_owns_cadence(void);
void gl_renderer_interpolation_diag(uint32_t* enabled, uint32_t* suspended, int32_t* history, double* host_hz,
                                    double* target_hz, uint64_t* swaps);
void gl_renderer_interpolation_source_diag(int32_t* source, uint32_t* flip_period, uint64_t* captures,
                                           uint64_t* duplicates);
void gl_renderer_set_frame_generation(int on);
int gl_renderer_frame_generation(void);
void gl_renderer_set_frame_generation_method(int method);
int gl_renderer_frame_generation_method(void);
void gl_renderer_frame_gen_configure(double host_hz, double guest_hz);
double gl_renderer_frame_gen_real_share(void);
void gl_renderer_frame_gen_hold(int hold, double value);
void gl_renderer_frame_gen_counts(uint64_t* generated, uint64_t* swaps);
void gl_renderer_frame_gen_costs(uint64_t* a, uint64_t* b, uint64_t* c);
// The members "enabled":0,"active":0,"generated":0,"retired":true cut to size; their full length.
int gl_renderer_frame_gen_json(char* buf, int size, int unused_a, int unused_b);

// --- Projected triangles (the widescreen engine draws them through the backend table) ------------
// One vertex in homogeneous coordinates, the table's own record (gpu_backend.h).
typedef GpuProjVertex GlProjVertex;
// 1 when projected triangles can be drawn now (a wide target is selected and the GPU copy is
// authoritative), asked before a polygon is re-projected.
int gl_renderer_projective_supported(void);
// Clips the triangle against W >= 1 and the wide surface's guard region and draws the rest as a fan
// of textured triangles (semi -1 opaque, 0..3 the mode; persp 1 perspective-correct texels).
void gl_renderer_draw_projected_triangle(const GlProjVertex v[3], uint16_t tpage, uint16_t clut_x, uint16_t clut_y,
                                         int raw, int semi, int persp);

// --- Render thread ---------------------------------------------------------------------------------
// The GL work leaves the emulation thread: GL_RT_BACKEND records every drawing call into the render
// thread's ring, which replays it through GL_BACKEND with the context it owns. All of these run on
// the emulation thread except sync, which any thread but the render thread may call.
// 1 when the thread runs (also when it ran already); frames in flight limited to 1..8. It starts the
// present thread too when gl_renderer_set_present_thread asked for it.
int gl_renderer_render_thread_start(int frames);
void gl_renderer_render_thread_stop(void);
int gl_renderer_render_thread_active(void);
// Closes the emulator's frame: the context taken during it goes back to the render thread (unless
// the display may not be recorded), then the frame mark; may wait for the render thread.
void gl_renderer_render_thread_frame_boundary(void);
// Takes the context for the caller until the next frame boundary (debug server, dumps).
void gl_renderer_render_thread_sync(const char* name);
// Per-frame render-thread costs: frames measured, the sum of max(CPU, GPU), CPU, GPU, frames with a
// GPU time, frames dropped because the context changed hands (each pointer may be null).
void gl_renderer_render_thread_costs(uint64_t* frames, uint64_t* cost_ns, uint64_t* cpu_ns, uint64_t* gpu_ns,
                                     uint64_t* gpu_frames, uint64_t* dropped);
// Asks for (non-zero) or stops the per-frame measurement; the previous request.
int gl_renderer_render_thread_measure(int on);
// The statistics as JSON members without the braces; the length written or wanted, as snprintf.
int gl_renderer_render_thread_json(char* buf, size_t size);
int gl_renderer_vendor_is_nvidia(void);
// The present thread for the next render-thread start: wanted, with 2..4 frame slots.
void gl_renderer_set_present_thread(int want, int slots);
int gl_renderer_present_thread_active(void);
// "present_thread":{...}: its state and counters; the length written or wanted, as snprintf.
int gl_renderer_present_thread_json(char* buf, size_t size);

// --- Coherence -----------------------------------------------------------------------------------
void gl_renderer_sync_cpu(void);
// Netplay dual raster: the CPU copy authoritative, the GPU copy drawn for presentation only.
int gl_renderer_set_cpu_auth_dual(int on);
int gl_renderer_cpu_auth_dual(void);
// Rebuilds the GPU copy from the CPU copy after the latter was replaced wholesale.
void gl_renderer_restage_vram_after_savestate(void);
// Texture replacement on (non-zero) or off: the CPU copy is authoritative while it is on.
void gl_renderer_set_hd_texture_mode(int mode);
void gl_renderer_flush_cpu_uploads(void);
uint64_t gl_renderer_coh_total(void);
// 1 and the event when index is among the last 65,536 recorded, else 0.
int gl_renderer_coh_get(uint64_t index, CohEvent* out);
// 1 when any 16 x 16 presentation block the rectangle touches is marked dirty.
int gl_renderer_present_rect_dirty(int x, int y, int w, int h);

// --- Renderer-wide settings ------------------------------------------------------------------------
// Kept across contexts; the uniform-backed ones (level of detail, accurate blending, dithering) are
// pushed into the programs of every new context. Setters that change what queued primitives draw
// flush the batches first.
int gl_renderer_set_wide_fast(int on);
int gl_renderer_get_wide_fast(void);
int gl_renderer_set_pgxp_depth(int on);  // these three return whether PGXP data is wanted
int gl_renderer_get_pgxp_depth(void);
int gl_renderer_set_pgxp_color_perspective(int on);
int gl_renderer_get_pgxp_color_perspective(void);
int gl_renderer_set_pgxp_seam(int mode);  // 0..2
int gl_renderer_get_pgxp_seam(void);
void gl_renderer_set_pgxp_depth_threshold(float value);
int gl_renderer_set_texture_window_batching(int on);
int gl_renderer_get_texture_window_batching(void);
void gl_renderer_set_texture_lod(int mode, int anisotropy);  // anisotropy 1..16
int gl_renderer_texture_lod(void);
int gl_renderer_anisotropy(void);
// Surface basis c*8/255 with blend constants 128/255 and 64/255 (on, the default) or c/31.
void gl_renderer_set_accurate_blending(int on);
int gl_renderer_accurate_blending(void);
void gl_renderer_set_dithering(int mode);  // 0 off, 1 by VRAM position, 2 by output pixel
int gl_renderer_dithering(void);
int gl_renderer_set_ws_ablate(unsigned level);  // 0..3, always returns 0
unsigned gl_renderer_get_ws_ablate(void);
// Frame timing for the next recorded present (nanoseconds), and the epoch that makes old samples
// stale.
void gl_renderer_set_display_rate_timing(uint64_t frame_start, uint64_t deadline, uint64_t refresh_period);
void gl_renderer_invalidate_display_rate(void);

// --- Diagnostics ---------------------------------------------------------------------------------
struct GlVramDiffBox {
    int32_t x0, y0, x1, y1;  // (1024, 512, -1, -1) when nothing differs
};
// Textured flushes, then the eight batch-break reasons: 0 texture source or drawn alone, 1 class,
// 2 mask set, 3 filter, 4 gate, 5 texture window, 6 full, 7 depth or bloom flag.
struct GlBatchDiag {
    uint64_t total, reason[8];
};
struct GlPerfAggregate {
    double n, total_ms_avg, total_ms_max, emu_cpu_ms_avg, present_wall_ms_avg, scene_gpu_ms_avg, scene_gpu_ms_max,
        present_gpu_ms_avg, present_gpu_ms_max, prims_avg, mirror_gpu_ms_avg, mirror_gpu_ms_max, mirror_passes_avg,
        cpu_flush_ms_avg, cpu_wide_ms_avg, batches_avg, wide_sets_avg, fbo_creates_avg;
};
// The GPU-dirty flag, the queued uploads (count and box) and the pack box (valid and box); each
// pointer may be null.
void gl_renderer_diag(int32_t* gpu_dirty, int32_t pending[5], int32_t pack[5]);
// Compares the freshly packed GPU copy with the CPU copy: 0 when it cannot, else 1 + the number of
// samples (the 1st, 978th, 1955th... difference, at most 8; values CPU << 16 | GPU).
int gl_renderer_vram_diff(uint32_t* count, GlVramDiffBox* box, int32_t sample_xy[16], uint32_t sample_value[8]);
uint64_t gl_renderer_batch_diag(GlBatchDiag* out);
// The used entries of one half of the flush-site table (flat: non-zero), in slot order.
int gl_renderer_batch_sites(int flat, int32_t* sites, uint64_t* counts, int capacity);
// Averages over the last 256 frame records (select -1 all, 1 native-wide, 0 4:3); frames counted.
int gl_renderer_perf_aggregate(int select, GlPerfAggregate* out);
int gl_renderer_perf_latest_gpu(double* scene_ms, double* present_ms, int32_t* age);
uint64_t gl_renderer_perf_prim_split(double* textured_fraction);
void gl_renderer_scene_prim_counts(uint64_t* total, uint64_t* textured);
uint64_t gl_renderer_perf_ticks(void);
uint64_t gl_renderer_perf_frequency(void);
void gl_renderer_runtime_diag(uint64_t out[6]);
uint64_t gl_renderer_wide_triangle_recovery_count(void);
// The native-wide backdrop stretch as it stands: batches stretched so far, primitives of the frame,
// whether a wide surface is selected, its display base, width and offset. The widescreen engine
// keeps no backdrop address range, so backdrop_lo and backdrop_hi read 0.
struct GlBackdropStretchFigures {
    int applied, prims, cur, base, width, offset;
    uint32_t backdrop_lo, backdrop_hi;
};
GlBackdropStretchFigures gl_renderer_backdrop_stretch_figures(void);
uint64_t gl_renderer_pgxp_depth_clear_reasons(uint64_t out[5]);  // config, area, fill, threshold, present
void gl_renderer_pgxp_render_stats(uint64_t* depth_tris, uint64_t* depth_clears, uint64_t* seam_tris);

// --- Internal resolution and dynamic resolution ------------------------------------------------------
// The scale can change while the game runs: every native pixel is kept (the surface is reduced to
// 1x and reseeded), and the displayed and drawing areas and the shown rows of the wide surfaces keep
// their high-resolution detail. A change never goes above the ceiling set when dynamic resolution
// was switched on (or by a live change); 0 means changes are not set up.
struct DynresStats {
    int32_t level;     // the scale in use (as last sent, while the render thread carries requests)
    int32_t ceiling;   // while dynamic resolution is on, else 0
    int32_t pending;   // a change waiting for the next present (0 while the render thread carries requests)
    int32_t reserved;  // always 0
    uint64_t steps, deferred, refused;
    int32_t last_from, last_to;
    double last_ms, last_prep_ms, last_seed_ms, last_rects_ms, last_wide_ms;
    uint32_t rects;  // rectangles carried at high resolution by the last change
    uint64_t hr_reallocs, wide_reallocs;
};
// Six running totals the frame loop works with by differences: word 3 the ticks spent in the swap of
// presented frames while dynamic resolution is on, word 5 those swaps; the others stay 0.
struct HostLedger {
    uint64_t words[6];
};
// Switches dynamic resolution; on (with a scale above 1, no high-resolution window or dual raster)
// sets the ceiling to the scale in use; off returns to the ceiling at the next present.
void gl_renderer_set_dynamic_resolution(int on);
int gl_renderer_dynamic_resolution_ceiling(void);
int gl_renderer_internal_scale_live_capable(void);
// The user's internal resolution changed live (fitted to the texture limit and budget): the scale
// reached, 0 when refused.
int gl_renderer_set_internal_scale_live(int scale);
// A change made after the next present (1 accepted, 0 refused), and one made now (1 when handed to
// the render thread or applied).
int gl_renderer_request_internal_scale(int scale);
int gl_renderer_step_internal_scale_now(int scale);
void gl_renderer_dynres_stats(DynresStats* out);
void gl_renderer_host_ledger(HostLedger* out);

// --- Readout -------------------------------------------------------------------------------------
// The display rectangle from the internal-resolution surface at the output scale s (s*w x s*h
// pixels, blue in the low byte, alpha 0xFF, rows top-down): 0 for a rectangle outside VRAM, a
// capacity (pixels) too small or no usable surface.
int gl_renderer_read_display_hires(int x, int y, int w, int h, uint32_t* dst, int capacity, int* out_w, int* out_h);
// The same into rows of `stride` bytes; answered from the software renderer's copy where the
// surface cannot (outside VRAM, 24-bit display, no context). 0 for a stride below s*w*4.
int gl_renderer_capture_display_hires(uint32_t* dst, int stride, int x, int y, int w, int h);
// The packed 16-bit words of the GPU copy (w per row); 0 outside VRAM, for sizes <= 0, a null
// destination or without a ready pipeline.
int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* dst);
// The same read for callers that must not stall: 1 when it was done or queued, 0 when refused as the
// peek refuses. While the render thread records, the read is queued and done when the thread
// reaches it, so dst must stay alive until the ring has been drained past it; otherwise it is done
// at once.
int gl_renderer_fbo_peek_deferred(int x, int y, int w, int h, uint16_t* dst);

// --- Post effects -------------------------------------------------------------------------------
// The controls of the presentation's post effects (FXAA, bloom, the user ".pfx" chain, live uniform
// overrides, gamma) and their diagnostics. The setters take the GL context first when the render
// thread owns it.
// FXAA mode: 0 off, 1 fxaa, 2 fxaa_hq (anything else stores 0); always 1.
int gl_renderer_set_post_aa(uint32_t mode);
int gl_renderer_post_aa(void);
uint64_t gl_renderer_post_aa_passes(void);
double gl_renderer_post_aa_gpu_us(void);  // not measured: 0
// Bloom strength 0..2 (PSX_BLOOM, when set, replaces the caller's value).
void gl_renderer_set_bloom(float strength);
float gl_renderer_get_bloom(void);
struct BloomStats {
    float strength, threshold;
    uint64_t passes, timed;
    double us_mean, gen_us_mean;
    uint64_t gen_timed, reused;
};
// Sets the strength when in 0..2 and the threshold when above 0, then reports (out may be null).
void gl_renderer_bloom_debug(float strength, float threshold, int time, BloomStats* out);
// Selects the user chain file (null or "": none); PSX_POST_SHADER pins it for the whole run.
void gl_renderer_set_post_shader(const char* path);
int gl_renderer_post_shader_loaded(void);
// "path":"…","status":"…","uniforms":{…} without braces; the length, or 0 when it does not fit.
int gl_renderer_post_shader_debug(char* buf, int size);
void gl_renderer_set_post_gamma(float gamma);
float gl_renderer_get_post_gamma(void);
// A live override of every effect uniform of that name (up to 16 names, never removed).
void psx_host_set_post_uniform(const char* name, float a, float b, float c, float d);

// --- Slow presents -----------------------------------------------------------------------------
// The presenters' shared rule: three presents of more than 250 ms turn the presenter's vsync off for
// the rest of the process. The OpenGL swap counts its own slow swaps; the software presentation and
// the frame loop note theirs here.
int psx_present_vsync_disabled(void);
uint32_t psx_present_slow_count(void);
// Notes one slow present; the count after it.
int psx_present_note_slow(void);
void psx_present_disable_vsync(void);

// --- Drawing-front queries and mod texture banks --------------------------------------------------
// What the GPU command processor asks while it prepares primitives (whether PGXP data is wanted,
// the native-wide triangle note), the mod texture banks, and the texture-replacement front's cache
// of uploaded replacement textures.
// 1 when the renderer draws with PGXP depth, colour perspective, seams or the bloom source.
int gl_renderer_pgxp_render_wanted(void);
// A triangle the command processor recovered for the native-wide view (flag non-zero): counted
// while a native-wide surface is bound.
void gl_renderer_note_wide_triangle_recovery(int flag);
// Selects mod texture bank id & 0xFFFF for the textured draws that follow (id 0 deselects and always
// succeeds); 0 when refused (no pipeline, HD texture mode, dual raster without a mod netplay profile
// that needs banks, no pixels, or pixels GL refuses). The live-CLUT form takes the bank's palette
// from VRAM.
int gl_renderer_select_texture_bank(uint32_t id);
int gl_renderer_select_texture_bank_live_clut(uint32_t id);
int gl_renderer_texture_banks_supported(void);
// Deletes the textures of banks start & 0xFFFF .. + count - 1 (nothing for start 0, a count of 0 or
// a range beyond the last id).
void gl_renderer_forget_texture_bank_range(uint32_t start, int count);
// Drops every cached replacement texture (after parking the render thread).
void gl_renderer_clear_hd_texture_cache(void);
// 1 with its size when a replacement texture for exactly (identity, generation) is uploaded.
int gl_renderer_hd_texture_cached(uint64_t identity, uint64_t generation, int* width, int* height);

// --- Render passes: status and diagnostics ---------------------------------------------------------
// The transaction that re-runs guest code for an extra view (render_pass.h inside the renderer) as
// the session and the debug server see it. Emulation thread only.
// What the OpenGL side said about the last pass begin.
struct RenderPassGlDiag {
    const char* reason;
    const char* resource;
    int32_t status, fbo_status, gl_error_before, gl_error, active, open_gen, generation, valid, promoted;
    int32_t hr_scale, out_scale, source_path, wide, requested_w, requested_h, capture_w, capture_h;
    int32_t generation_rect_x, generation_rect_y, generation_rect_w, generation_rect_h;
};

struct RenderPassAttempt {
    const char* reason;
    uint64_t attempt, plan, guest_cycle;
    uint32_t status, alpha_q16, struct_size;
    uint16_t x, y, w, h;
    RenderPassGlDiag gl;
};

struct RenderPassStats {
    uint64_t plans, planned, wanted, refused;
    uint64_t pass_attempts;
    uint64_t argument_refused, status_refused, begin_refused, checkpoint_refused;
    RenderPassAttempt last_failure;
    uint64_t passes, local_views, local_attempts, aborted, discarded, watchdog, vram_leaks, device_reads;
    uint32_t last_device_read, last_device_read_width;
    uint64_t nesting_repairs;
    char last_abort_detail[192];
    uint64_t verify_checks, verify_mismatch, spans, span_failures;
    uint64_t dropped_spu, dropped_cd, dropped_timer, dropped_dma, dropped_gpu, dropped_other;
    double last_pass_ms, avg_pass_ms, avg_begin_ms, avg_guest_ms, avg_end_ms, avg_restore_ms;
    uint64_t guest_cycles_last;
    int32_t disabled;
    int32_t watchdog_fired;
};

struct StereoStats {
    uint64_t attempts, pairs, refused, failed, shed, last_pair_id, last_guest_cycle;
    uint64_t eye_cycles[2], eye_hashes[2];
    int32_t eye_view[2][3];
    double last_pair_ms, avg_pair_ms;
    int32_t last_eye;
    const char* last_failure;
    uint64_t last_failed_attempt, retained_pair_id;
    int32_t last_failed_eye;
    const char* last_failed_reason;
    uint64_t shed_streak, shed_streak_max;
    uint32_t shed_streak_ms;
    uint64_t stale_frames, budget_resets;
    double budget_ms;
    uint32_t budget_source;  // 0 from the period, 1 the XR budget, 2 the environment
    uint64_t last_pair_age_ms;
    int32_t shedding;
    uint64_t checkpoint_saves, checkpoint_reuses, checkpoint_ram_bytes;
};

void render_pass_get_stats(RenderPassStats* out);
void render_stereo_get_stats(StereoStats* out);

// Called at every session start: statistics, faults and the pair state start over.
void render_pass_reset_session(void);
// The host's answer to "does presentation run in fast-forward?" (no passes then); null: it never does.
void render_pass_set_fast_forward_query(int (*fast_forward)(void));
int psx_mod_render_stereo_status(void);
int psx_mod_render_local_view_status(void);
int psx_mod_render_pass_status(void);
int gl_renderer_pass_force_refuse(int on);
uint64_t gl_renderer_pass_leaks(void);
uint64_t gl_renderer_pass_journaled(void);
uint64_t gl_renderer_pass_backups_reused(void);

// One dumped pair: its id, guest cycle, the left eye's texture size and the eyes' view offsets.
struct StereoCaptureRecord {
    uint64_t pair_id, guest_cycle;
    uint32_t width, height;
    int32_t view_offset[2][3];
};

// The published pair in brief: its id and cycle, pairs presented since the reset, whether one is
// published, the staging slot's captured eyes (bit 0 left, 1 right), the presentation mode and the
// published eye texture's size.
struct StereoDiag {
    uint64_t pair_id, guest_cycle, presents;
    int32_t valid, staged_mask, mode, width, height;
};
void gl_renderer_stereo_diag(StereoDiag* out);

// Writes each of the next `count` published pairs (at most 100) as PNG files into `dir`:
// pNNNNNN_left.png, pNNNNNN_right.png and pNNNNNN_sbs.png (both side by side), and keeps a record
// of each; an empty folder, a count of 0 or a folder name of 400 characters or more disarms.
// Arming again forgets the records.
void gl_renderer_stereo_dump_arm(const char* dir, int count);

// Copies up to `capacity` records of dumped pairs, oldest first; returns how many.
int gl_renderer_stereo_capture_records(StereoCaptureRecord* dst, uint32_t capacity);

// --- VR status ----------------------------------------------------------------------------------
// The VR layer's status block, controller input and hand poses (no OpenXR runtime is linked, so
// enabling fails), and the module calls that switch VR and recenter it.
struct PsxOpenXrStats {
    uint32_t compiled, enabled, initialized, running, state, tracking, frame_open;
    int32_t result, last_failure_result;
    const char* last_failure;
    uint64_t view_flags;
    const char* stage;
    uint64_t waits, submitted, empty, failures, predicted_time, session_generation, submitted_session_generation;
    float ipd_m, origin_up_dot;
    uint32_t origin_inversion_streak, origin_ambiguous;
    double units_per_meter;
    uint64_t gl_version, min_gl_version, max_gl_version;
    int64_t swapchain_format;
    char runtime[128];
    float position_m[2][3], orientation_xyzw[2][4];
    float fov_lrud[2][4];
    GteRenderPose eye_pose[2];
    uint64_t submitted_pair_id, submitted_guest_cycle, submitted_predicted_time;
    uint32_t submitted_layer;
    uint64_t quad_submitted;
    double quad_distance_m, quad_width_m, quad_height_m;
    uint32_t submitted_source;
    uint64_t native_submitted, submitted_native_frame, losses;
    uint32_t submitted_surfaces;
    uint64_t surface_uploads, surface_failures;
};

struct PsxOpenXrInput {
    uint32_t size;  // 96
    uint32_t focused;
    uint32_t active[2];
    uint32_t synthetic;
    float stick[2][2];
    uint64_t sequence;
    float trigger[2], squeeze[2];
    uint32_t trigger_active[2], squeeze_active[2];
    uint32_t buttons[2], buttons_active[2];
};
static_assert(sizeof(PsxOpenXrInput) == 96);

struct PsxOpenXrHandPose {
    uint32_t active, flags;  // flags: 1 orientation valid, 2 position valid, 4/8 tracked
    float position_m[3];
    float orientation_xyzw[4];
};

struct PsxOpenXrHands {
    uint32_t size;  // 240
    uint32_t focused, synthetic, origin_valid;
    uint64_t sequence, predicted_time;
    uint32_t age_ms;
    double origin_position_m[3];
    double origin_orientation_xyzw[4];
    PsxOpenXrHandPose pose[2][2];
};
static_assert(sizeof(PsxOpenXrHands) == 240);

void psx_openxr_stats(PsxOpenXrStats* out);
void psx_openxr_input_snapshot(PsxOpenXrInput* out);
int psx_openxr_hands(PsxOpenXrHands* out);
int psx_mod_openxr_enable(int enable);
uint64_t psx_mod_openxr_recenter(void);

// --- Native-wide backdrop stretch switches -----------------------------------------------------------
// Whether backdrop primitives are stretched to the wide width, the factor in percent (0: the
// wide-to-4:3 ratio), the native columns a primitive may reach past the 4:3 area without the
// widescreen engine's naming, and whether the engine names backdrop primitives.
struct GlBackdropStretchSwitches {
    int on, pct, phase_thresh, phase_mode;
};
GlBackdropStretchSwitches gl_renderer_backdrop_stretch_switches(void);
// Sets each switch given as 0 or more; a negative value keeps that switch.
void gl_renderer_set_backdrop_stretch_switches(int on, int pct, int phase_thresh, int phase_mode);

}  // extern "C"
