// gpu_backend.h — the renderer backend table: the one shape through which a renderer is reached.
//
// Every renderer (software, OpenGL, OpenGL through the render thread, Vulkan) fills one static
// `GpuBackendOps`; the drawing front holds the selected one and calls its slots for every state
// change, primitive, VRAM transfer and display readout. Slots 0..45 are the drawing slots in a fixed
// order (slot 0 the backend's name, slots 1..45 operations); recorders and tools index them by slot
// number, so their order never changes. The slots after them describe the backend itself (its state
// record and capability bits) and carry what callers other than the GPU command processor need of a
// renderer: its presentation, captures, snapshots of its copies, settings and debug reads. A null
// slot means "not supported": the front tests the optional slots (10, 11, 12 and 33..45) and every
// slot after the drawing slots before calling them, and calls the others blindly.
//
// Every operation takes the backend's own state record first (`self`, the table's `state`): the
// caller hands on what the table holds and never needs to know which renderer it has. A renderer
// exists once (it keeps the console's one VRAM), so its record is one static object that its own
// files reach directly too.
//
// Conventions of the arguments, as the front passes them:
//   - coordinates are VRAM pixels, signed; primitive vertices already include the drawing offset;
//   - a VRAM colour is a 16-bit pixel (red bits 0-4, green 5-9, blue 10-14, bit 15 the mask bit);
//   - shaded textured vertices carry 24-bit colours 0xBBGGRR;
//   - clut_x is the CLUT's VRAM x in pixels, clut_y its VRAM row, tpage the texture-page attribute
//     (bits 0-3 page x in 64-pixel units, bit 4 page y 0/256, bits 5-6 blend mode, bits 7-8 depth);
//   - rectangles given as x, y, w, h are half-open, drawing areas (corners) inclusive;
//   - readouts write 32-bit pixels 0xFFRRGGBB, `pitch` bytes apart per row, and return the count.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// Capability bits (slot 47): what a caller may rely on without asking which renderer it has.
enum : uintptr_t {
    // The renderer draws replacement textures and finds those it samples itself: the front does not
    // report textured draws to the texture-replacement front.
    GPU_CAP_REPLACES_TEXTURES = 1u << 0,
    // A VRAM read (slot 27) first brings the renderer's CPU copy up to date with what only its GPU
    // copy holds; the front reads once before the texture-replacement front looks at that copy.
    GPU_CAP_READ_SYNCS_CPU_VRAM = 1u << 1,
    // Everything the renderer keeps is in the software rasteriser's state image, so the GPU call
    // recorder can bracket a recording of it with that image.
    GPU_CAP_RECORDABLE = 1u << 2,
    // The renderer draws projected triangles (slots 52-53): the native-wide view may keep a polygon
    // wider than VRAM for it to draw from the precise positions.
    GPU_CAP_PROJECTED_TRIANGLES = 1u << 3,
    // The window the renderer presents into must be made for OpenGL (its context is OpenGL, which
    // the in-game menu draws into too) or for Vulkan.
    GPU_CAP_WINDOW_OPENGL = 1u << 4,
    GPU_CAP_WINDOW_VULKAN = 1u << 5,
    // The renderer presents the netplay local view and the split-screen halves from its own surface,
    // and every other frame as a picture with the movie keys: the host stages nothing else for it.
    GPU_CAP_PRESENTS_VIEWS = 1u << 6,
    // The renderer's internal scale is fixed when its context is made: the session takes it from the
    // renderer then.
    GPU_CAP_SCALE_FIXED_AT_OPEN = 1u << 7,
    // The renderer's presenter cannot read back the picture it shows, so no present shot is taken.
    GPU_CAP_PRESENTS_WITHOUT_READBACK = 1u << 8,
};

// Options (slots 54-55): renderer settings, and what follows from them, by number. A renderer
// answers those it has; an option is offered to every renderer, selected or not, so that one
// selected later (the netplay switch) finds it set.
enum : int {
    // Read only: 1 when the renderer draws with PGXP depth, colour perspective, seams or the bloom
    // source, so the command processor prepares each triangle's PGXP data.
    GPU_OPTION_PGXP_RENDER_WANTED = 1,
    // Drawing: dithering 0 off, 1 by VRAM position, 2 by output pixel; accurate blending 0/1; the
    // texture level of detail 0/1 and its anisotropy 1..16 (read; both set through slot 106);
    // texture-window batching 0/1; the fast native-wide path 0/1; the widescreen ablation level 0..3.
    GPU_OPTION_DITHERING,
    GPU_OPTION_ACCURATE_BLENDING,
    GPU_OPTION_TEXTURE_LOD,
    GPU_OPTION_ANISOTROPY,
    GPU_OPTION_TEXTURE_WINDOW_BATCHING,
    GPU_OPTION_WIDE_FAST,
    GPU_OPTION_WS_ABLATE,
    // PGXP: depth 0/1, colour perspective 0/1, seams 0..2 (setters answer whether PGXP data is wanted).
    GPU_OPTION_PGXP_DEPTH,
    GPU_OPTION_PGXP_COLOR_PERSPECTIVE,
    GPU_OPTION_PGXP_SEAM,
    // Presentation: FXAA 0 off, 1 fxaa, 2 fxaa_hq; a user post-effect chain is loaded (read); movie
    // chroma smoothing 0/1; the movie filter 0..3 (set); the next present shows a 24-bit picture (set);
    // frame generation 0/1 and its method; the swap interval (read; -2 without a context).
    GPU_OPTION_POST_AA,
    GPU_OPTION_POST_SHADER_LOADED,
    GPU_OPTION_FMV_CHROMA_SMOOTHING,
    GPU_OPTION_FMV_FILTER,
    GPU_OPTION_PRESENT_DEPTH24,
    GPU_OPTION_FRAME_GENERATION,
    GPU_OPTION_FRAME_GENERATION_METHOD,
    GPU_OPTION_SWAP_INTERVAL,
    // Internal resolution: dynamic resolution 0/1 (set), its ceiling (read), whether the scale can
    // change while the game runs (read).
    GPU_OPTION_DYNAMIC_RESOLUTION,
    GPU_OPTION_DYNAMIC_RESOLUTION_CEILING,
    GPU_OPTION_INTERNAL_SCALE_LIVE,
    // The render thread runs (read); its per-frame measurement asked for (set answers the previous).
    GPU_OPTION_RENDER_THREAD_ACTIVE,
    GPU_OPTION_RENDER_THREAD_MEASURE,
    // Texture replacement on (non-zero) or off (set): the CPU copy is authoritative while it is on.
    GPU_OPTION_HD_TEXTURE_MODE,
};

// Counters (slot 113), by number: running totals a renderer keeps for the diagnostics.
enum : int {
    GPU_COUNTER_PASS_LEAKS = 1,       // VRAM surfaces a render pass left behind
    GPU_COUNTER_PASS_JOURNALED,       // render-pass writes journaled for their undo
    GPU_COUNTER_PASS_BACKUPS_REUSED,  // render-pass backups taken again without a copy
    GPU_COUNTER_POST_AA_PASSES,
    GPU_COUNTER_FMV_CHROMA_FRAMES,
    GPU_COUNTER_WIDE_TRIANGLE_RECOVERIES,
    GPU_COUNTER_COHERENCE_EVENTS,     // coherence-journal events recorded (the last 65,536 kept)
    GPU_COUNTER_PRESENT_RECORDS,      // presents recorded (the last 4,096 kept)
};

// Diagnostic texts (slot 114), by number: JSON members without the braces, cut to size.
enum : int {
    GPU_JSON_FMV_HD = 1,       // the high-definition movie lookup
    GPU_JSON_FRAME_GENERATION, // its length in full
    GPU_JSON_RENDER_THREAD,    // the length written or wanted, as snprintf
    GPU_JSON_SWAP_TIMING,      // the swap-gap buckets
    GPU_JSON_POST_SHADER,      // the user chain: the length, 0 when it does not fit
    GPU_JSON_PERF,             // a JSON array of the last `arg` frame records (all for a negative arg)
};

// One vertex of a projected triangle in homogeneous coordinates: X and Y the screen position in
// VRAM pixels (draw offset applied) times W, in front of the eye when W >= 1; u, v texels; r, g, b
// 0..1.
struct GpuProjVertex {
    double X, Y, W, u, v, r, g, b;
};

// The presentation-GPU interface's records (presentation_gpu.h) and its provider, for the geometry
// slots of a renderer that serves that interface beside the OpenGL presentation.
struct PresentationTriangle;
struct PresentationDrawState;
typedef int (*GpuGeometryProvider)(void* user, int x, int y, int w, int h, int same_rect, int32_t out[4]);

// A picture composed on the CPU for the window (slot 79): 32-bit pixels, blue in the low byte, rows
// top-down; valid_width > 0 shows only that many left columns. The movie keys say where the guest is
// in a movie stream, for a renderer that replaces movie frames with high-definition ones.
struct GpuPresentImage {
    const uint32_t* pixels;
    int width, height, linear, pin, valid_width;
    uint64_t guest_cycle, guest_frame, timeline_epoch, stream_generation;
    int stream_start_sector, delivered_sector, decode_count;
};

// The window, and the records of the OpenGL renderer's diagnostics (gpu_gl_renderer.h) that its
// slots fill.
struct SDL_Window;
struct CohEvent;
struct PresRecord;
struct GlScaleInfo;
struct DynresStats;
struct HostLedger;
struct BloomStats;
struct GlBatchDiag;
struct GlPerfAggregate;
struct GlVramDiffBox;
struct StereoDiag;
struct StereoCaptureRecord;
struct GlBackdropStretchSwitches;
struct GlBackdropStretchFigures;

struct GpuBackendOps {
    const char* name;  // 0: "software", "opengl" or "vulkan"

    // 1-12: binding and drawing state.
    int (*init)(void* self, uint16_t* vram);  // bind the 1024 x 512 CPU VRAM and reset the drawing state
    void (*set_scale)(void* self, int scale);
    int (*scale)(void* self);
    void (*set_texture_filter)(void* self, int on);
    int (*texture_filter)(void* self);
    void (*set_semi_transparency)(void* self, int enabled, int mode);
    void (*set_mask_bits)(void* self, int set_mask_bit, int check_mask_bit);
    void (*set_texture_window)(void* self, uint32_t word);  // the raw 20-bit E2h parameter
    void (*set_color_modulation)(void* self, int r, int g, int b, int raw);  // 8-bit channels, 128 neutral
    // 16.16 fixed-point positions of the next triangle's vertices.
    void (*set_precise_triangle)(void* self, int enable, int x0, int y0, int x1, int y1, int x2, int y2);
    // Perspective weights of the next textured triangle (used only when all three are above 0).
    void (*set_perspective_triangle)(void* self, int enable, float q0, float q1, float q2);
    void (*set_dither)(void* self, int on);

    // 13-14: raw VRAM fill and copy.
    void (*fill_rect)(void* self, int x, int y, int w, int h, uint16_t colour);
    void (*copy_rect)(void* self, int src_x, int src_y, int dst_x, int dst_y, int w, int h);

    // 15-23: primitives.
    void (*draw_flat_triangle)(void* self, int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
    void (*draw_gouraud_triangle)(void* self, int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                                  uint16_t c2);
    void (*draw_textured_triangle)(void* self, int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2,
                                   int y2, int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t tpage);
    void (*draw_shaded_textured_triangle)(void* self, int x0, int y0, int u0, int v0, int rgb0, int x1, int y1, int u1,
                                          int v1, int rgb1, int x2, int y2, int u2, int v2, int rgb2, uint16_t clut_x,
                                          uint16_t clut_y, uint16_t tpage, int raw);
    void (*draw_flat_rect)(void* self, int x, int y, int w, int h, uint16_t colour);
    void (*draw_textured_rect)(void* self, int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                               uint16_t tpage);
    // The texture span (u0, v0) .. exclusive (u1, v1) stretched over w x h; u1 < u0 mirrors.
    void (*draw_textured_rect_scaled)(void* self, int x, int y, int w, int h, int u0, int v0, int u1, int v1,
                                      uint16_t clut_x, uint16_t clut_y, uint16_t tpage);
    void (*draw_line)(void* self, int x0, int y0, int x1, int y1, uint16_t colour);
    void (*draw_shaded_line)(void* self, int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);

    // 24-25: display readout (the second at the backend's internal resolution).
    int (*render_display)(void* self, uint32_t* dst, int pitch, int x, int y, int w, int h);
    int (*render_display_hires)(void* self, uint32_t* dst, int pitch, int x, int y, int w, int h);

    // 26-29: CPU access to VRAM.
    void (*vram_write)(void* self, int x, int y, uint16_t value);
    uint16_t (*vram_read)(void* self, int x, int y);
    void (*vram_transfer_in)(void* self, int x, int y, int w, int h, const uint16_t* src);
    void (*vram_transfer_out)(void* self, int x, int y, int w, int h, uint16_t* dst);

    // 30-32: drawing area (inclusive corners) and offset.
    void (*set_draw_area)(void* self, int x1, int y1, int x2, int y2);
    void (*get_draw_area)(void* self, uint32_t* x1, uint32_t* y1, uint32_t* x2, uint32_t* y2);
    void (*set_draw_offset)(void* self, int x, int y);

    // 33-40: native-wide surfaces.
    void (*wide_configure)(void* self, int width, int margin);
    void (*wide_set_view)(void* self, int enabled, int shift, int pad_left, int pad_right);
    // The framebuffer's VRAM x selects its surface; the result identifies it (0 when none).
    uintptr_t (*wide_set_target)(void* self, int base);
    void (*wide_disable_target)(void* self);
    void (*wide_clear)(void* self, int base, int y, int h, uint16_t colour);
    void (*wide_clear_margins)(void* self, int base, int y, int h, uint16_t colour, int sides);  // bit 0 left, 1 right
    int (*render_wide_display)(void* self, uint32_t* dst, int pitch, int base, int y, int h);
    int (*wide_dump_full)(void* self, uint32_t* dst, int capacity, int* width_out, int* height_out, int base);

    // 41-45: depth, texture-replacement notes, uploads, wide feedback, display mode.
    void (*set_depth_triangle)(void* self, int enable, float z0, float z1, float z2);
    // kind 0 invalidate (x, y, w, h), 1 upload done, 2 upload begins, 3 copy begins (x, y the
    // destination, src_x, src_y the source), 4 copy ends.
    void (*hd_texture_note)(void* self, int kind, int x, int y, int w, int h, int src_x, int src_y);
    void (*vram_upload_open)(void* self, int open);
    // A textured rectangle drawn from another framebuffer's wide surface; r, g, b 8-bit, mode the
    // blend mode or -1 for an opaque copy.
    void (*wide_feedback_rect)(void* self, int src_base, int src_x, int src_y, int dst_x, int dst_y, int w, int h,
                               int r, int g, int b, int raw, int mode);
    void (*display_mode_changed)(void* self);

    // 46-47: the backend itself.
    void* state;  // its state record, handed to every operation as `self`
    uintptr_t caps;  // GPU_CAP_* bits

    // 48-53: what the command processor asks of the renderer beyond drawing.
    // Selects mod texture bank id & 0xFFFF for the textured draws that follow (id 0 deselects);
    // live_clut takes the bank's palette from VRAM. 0 when refused.
    int (*select_texture_bank)(void* self, uint32_t id, int live_clut);
    void (*forget_texture_banks)(void* self, uint32_t start, int count);  // ids start & 0xFFFF .. + count - 1
    int (*texture_banks_supported)(void* self);
    // A triangle recovered for the native-wide view (flag non-zero), counted by the renderer.
    void (*note_wide_triangle_recovery)(void* self, int flag);
    // 1 when projected triangles can be drawn now; then each is clipped against W >= 1 and drawn as a
    // fan (semi -1 opaque, 0..3 the mode; persp 1 perspective-correct texels).
    int (*projective_ready)(void* self);
    void (*draw_projected_triangle)(void* self, const GpuProjVertex v[3], uint16_t tpage, uint16_t clut_x,
                                    uint16_t clut_y, int raw, int semi, int persp);

    // 54-55: options (GPU_OPTION_*): 1 when the renderer has the option; a setter's own answer goes
    // to result (may be null).
    int (*set_option)(void* self, int option, int value, int* result);
    int (*get_option)(void* self, int option, int* value);

    // 56-64: geometry snapshots for the presentation-GPU interface, from a renderer that serves it
    // itself (Vulkan; the OpenGL presentation is that interface's own implementation). The records
    // are checked by the interface before they arrive. Snapshot ids are 0 for none.
    void (*geometry_set_provider)(void* self, GpuGeometryProvider provider, void* user);
    void (*geometry_invalidate)(void* self);  // disarms the provider and drops the output
    uint64_t (*geometry_snapshot)(void* self);
    int (*geometry_retain)(void* self, uint64_t id);
    void (*geometry_release)(void* self, uint64_t id);
    int (*geometry_render)(void* self, const PresentationTriangle* triangles, uint32_t count,
                           const PresentationDrawState* states, uint32_t state_count);
    uint64_t (*geometry_output_version)(void* self);
    int (*geometry_output_ready)(void* self, uint64_t version);
    int (*geometry_read_rgba)(void* self, uint8_t* out, uint64_t bytes, int x, int y, int w, int h);

    // 65-68: the CPU copy: brought up to date with what only the GPU copy holds (captures, dumps,
    // state saves); the GPU copy rebuilt from it after it was replaced wholesale (a state load); the
    // netplay dual raster (the CPU copy authoritative, the GPU copy drawn for presentation only).
    void (*sync_cpu_vram)(void* self);
    void (*restage_vram)(void* self);
    int (*set_dual_raster)(void* self, int on);
    int (*dual_raster)(void* self);

    // 69-74: reads of the renderer's own copy for captures and the debug server. The display area at
    // the output scale (0 when it cannot); the packed 16-bit words of the GPU copy, now or queued
    // while a render thread records (dst must then outlive the ring's drain); the GPU copy compared
    // with the CPU copy (0 when it cannot, else 1 + the samples); the coherence state and journal.
    int (*read_display_hires)(void* self, int x, int y, int w, int h, uint32_t* dst, int capacity, int* out_w,
                              int* out_h);
    int (*vram_peek)(void* self, int x, int y, int w, int h, uint16_t* dst);
    int (*vram_peek_deferred)(void* self, int x, int y, int w, int h, uint16_t* dst);
    int (*vram_diff)(void* self, uint32_t* count, GlVramDiffBox* box, int32_t sample_xy[16], uint32_t sample_value[8]);
    void (*coherence_diag)(void* self, int32_t* gpu_dirty, int32_t pending[5], int32_t pack[5]);
    int (*coherence_event)(void* self, uint64_t index, CohEvent* out);  // 1 while among the last kept

    // 75-85: presentation into the game window, once a VBlank. open_context makes the renderer's
    // context on a window made as its capability bits say: 1 when ready, 0 leaving nothing behind.
    // Window rectangles are drawable pixels; `linear` bilinear sampling, `pin` the 4:3 pin.
    int (*open_context)(void* self, SDL_Window* window);
    void (*close_context)(void* self);
    void (*present_vram)(void* self, int x, int y, int w, int h, int linear, int pin);
    // The native-wide surface serving VRAM column base (lines y .. y + h - 1) with the widescreen
    // shutter (0x10000 fully open): 0 when none serves it (the caller presents VRAM).
    int (*present_wide)(void* self, int base, int y, int h, int linear, uint32_t shutter);
    void (*present_image)(void* self, const GpuPresentImage* image);
    void (*present_blank)(void* self);
    int (*present_hold_last)(void* self);     // the last picture again: 0 when none is held
    void (*present_invalidate)(void* self);   // after a state load: the next presents are drawn
    void (*present_window_damaged)(void* self);  // exposed or resized: the next present is drawn
    void (*set_display_aspect)(void* self, int num, int den);  // 4:3 when either is below 1
    void (*set_swap_interval)(void* self, int interval);       // 0 off, 1 vsync, -1 adaptive

    // 86-95: the presenter's own picture settings, probes and records.
    void (*set_fixed_frame)(void* self, int reveal, int total);
    void (*set_scanlines)(void* self, int on, float strength);
    int (*set_bezel)(void* self, const uint8_t* rgba, int w, int h);  // null or empty removes it
    int (*fit_wide_aspect)(void* self, int width, int* num, int* den);  // 1 when num:den was narrowed
    // The host's answer to "does the display's vsync pace the game?"; null: it does not.
    void (*set_vsync_cadence_query)(void* self, int (*owns_cadence)(void));
    void (*set_present_thread)(void* self, int want, int slots);
    void (*present_probe_reset)(void* self);
    void (*present_probe_take)(void* self, uint64_t* skips, uint64_t* swaps, uint64_t* dirty_marks,
                               int* force_remaining);
    int (*present_rect_dirty)(void* self, int x, int y, int w, int h);
    int (*present_record)(void* self, uint64_t seq, PresRecord* out);  // 1 while among the last kept

    // 96-100: the render thread that takes the renderer's work off the emulation thread.
    int (*render_thread_start)(void* self, int frames);
    void (*render_thread_stop)(void* self);
    void (*render_thread_frame_boundary)(void* self);
    void (*render_thread_sync)(void* self, const char* name);  // the context for the caller until the next boundary
    void (*render_thread_costs)(void* self, uint64_t* frames, uint64_t* cost_ns, uint64_t* cpu_ns, uint64_t* gpu_ns,
                                uint64_t* gpu_frames, uint64_t* dropped);

    // 101-105: the internal resolution while the game runs.
    int (*set_internal_scale_live)(void* self, int scale);  // the scale reached, 0 when refused
    int (*step_internal_scale_now)(void* self, int scale);
    void (*dynres_stats)(void* self, DynresStats* out);
    void (*host_ledger)(void* self, HostLedger* out);
    int (*scale_info)(void* self, GlScaleInfo* out);  // 1 when usable

    // 106-112: settings of more than one value.
    void (*set_texture_lod)(void* self, int mode, int anisotropy);
    void (*set_bloom)(void* self, float strength);
    void (*set_pgxp_depth_threshold)(void* self, float value);
    void (*set_post_shader)(void* self, const char* path);
    void (*set_backdrop_stretch)(void* self, int on, int pct, int phase_thresh, int phase_mode);  // < 0 keeps
    void (*backdrop_stretch)(void* self, GlBackdropStretchSwitches* out);
    void (*backdrop_stretch_figures)(void* self, GlBackdropStretchFigures* out);

    // 113-129: diagnostics: counters (GPU_COUNTER_*) and texts (GPU_JSON_*), 1 when the renderer
    // keeps them; the rest as their records say.
    int (*counter)(void* self, int which, uint64_t* value);
    int (*debug_json)(void* self, int which, char* buf, int size, int arg, int* length);
    uint64_t (*batch_diag)(void* self, GlBatchDiag* out);
    int (*batch_sites)(void* self, int flat, int32_t* sites, uint64_t* counts, int capacity);
    int (*perf_aggregate)(void* self, int select, GlPerfAggregate* out);
    uint64_t (*perf_prim_split)(void* self, double* textured_fraction);
    void (*pgxp_render_stats)(void* self, uint64_t* depth_tris, uint64_t* depth_clears, uint64_t* seam_tris);
    uint64_t (*pgxp_depth_clear_reasons)(void* self, uint64_t out[5]);
    void (*frame_gen_counts)(void* self, uint64_t* generated, uint64_t* swaps);
    void (*interpolation_diag)(void* self, uint32_t* enabled, uint32_t* suspended, int32_t* history, double* host_hz,
                               double* target_hz, uint64_t* swaps);
    void (*interpolation_source_diag)(void* self, int32_t* source, uint32_t* flip_period, uint64_t* captures,
                                      uint64_t* duplicates);
    int (*pass_force_refuse)(void* self, int on);
    void (*stereo_diag)(void* self, StereoDiag* out);
    int (*stereo_records)(void* self, StereoCaptureRecord* dst, uint32_t capacity);
    void (*stereo_dump_arm)(void* self, const char* dir, int count);
    void (*bloom_debug)(void* self, float strength, float threshold, int time, BloomStats* out);
    double (*post_aa_gpu_us)(void* self);

    // 130-131: the renderer's cache of uploaded replacement textures: dropped whole, and whether the
    // texture of exactly (identity, generation) is in it (1, with its size).
    void (*forget_replacement_textures)(void* self);
    int (*replacement_texture_cached)(void* self, uint64_t identity, uint64_t generation, int* width, int* height);

    // 132: the highest internal scale the renderer draws at (callers pass 1 to this).
    uintptr_t max_scale;
};

}  // extern "C"

// The number of a slot, as tools and gr_offers name it.
#define GPU_SLOT(name) int(offsetof(GpuBackendOps, name) / sizeof(void*))

// The drawing slots (0..45) and the whole table.
inline constexpr int kGpuBackendDrawingSlots = 46;
inline constexpr int kGpuBackendSlots = 133;
static_assert(sizeof(GpuBackendOps) == kGpuBackendSlots * sizeof(void*),
              "GpuBackendOps is pointer-size slots, the drawing slots first");
static_assert(offsetof(GpuBackendOps, fill_rect) == 13 * sizeof(void*), "slot order changed");
static_assert(offsetof(GpuBackendOps, render_display) == 24 * sizeof(void*), "slot order changed");
static_assert(offsetof(GpuBackendOps, set_draw_area) == 30 * sizeof(void*), "slot order changed");
static_assert(offsetof(GpuBackendOps, wide_configure) == 33 * sizeof(void*), "slot order changed");
static_assert(offsetof(GpuBackendOps, display_mode_changed) == 45 * sizeof(void*), "slot order changed");
static_assert(offsetof(GpuBackendOps, state) == kGpuBackendDrawingSlots * sizeof(void*), "slot order changed");
static_assert(offsetof(GpuBackendOps, select_texture_bank) == 48 * sizeof(void*), "slot order changed");
static_assert(offsetof(GpuBackendOps, set_option) == 54 * sizeof(void*), "slot order changed");
static_assert(offsetof(GpuBackendOps, geometry_set_provider) == 56 * sizeof(void*), "slot order changed");
static_assert(offsetof(GpuBackendOps, sync_cpu_vram) == 65 * sizeof(void*), "slot order changed");
static_assert(offsetof(GpuBackendOps, open_context) == 75 * sizeof(void*), "slot order changed");
static_assert(offsetof(GpuBackendOps, set_fixed_frame) == 86 * sizeof(void*), "slot order changed");
static_assert(offsetof(GpuBackendOps, render_thread_start) == 96 * sizeof(void*), "slot order changed");
static_assert(offsetof(GpuBackendOps, set_internal_scale_live) == 101 * sizeof(void*), "slot order changed");
static_assert(offsetof(GpuBackendOps, set_texture_lod) == 106 * sizeof(void*), "slot order changed");
static_assert(offsetof(GpuBackendOps, counter) == 113 * sizeof(void*), "slot order changed");
static_assert(sizeof(GpuProjVertex) == 64, "the render ring carries three of them as they are");

// The table form of a backend function that takes no record: the entry's `self` is the backend's
// one record, which such a function reaches through its own module. `gpu_entry<&fn>` is the entry.
template <auto Fn>
struct GpuBackendEntry;
template <typename R, typename... A, R (*Fn)(A...)>
struct GpuBackendEntry<Fn> {
    static R call(void*, A... a) { return Fn(a...); }
};
template <auto Fn>
inline constexpr auto gpu_entry = &GpuBackendEntry<Fn>::call;
