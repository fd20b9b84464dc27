// gpu_backend.h — the renderer backend table: the one shape through which a renderer is reached.
//
// Every renderer (software, OpenGL, OpenGL through the render thread, Vulkan) fills one static
// `GpuBackendOps`; the drawing front holds the selected one and calls its slots for every state
// change, primitive, VRAM transfer and display readout. Slots 0..45 are the drawing slots in a fixed
// order (slot 0 the backend's name, slots 1..45 operations); recorders and tools index them by slot
// number, so their order never changes. The slots after them describe the backend itself (its state
// record and capability bits). A null slot means "not supported": the front tests the optional
// slots (10, 11, 12 and 33..45) before calling them and calls the others blindly.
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
    // The renderer finds the replacement textures it samples itself: the front does not report
    // textured draws to the texture-replacement front.
    GPU_CAP_OWN_TEXTURE_LOOKUP = 1u << 0,
    // A VRAM read (slot 27) first brings the renderer's CPU copy up to date with what only its GPU
    // copy holds; the front reads once before the texture-replacement front looks at that copy.
    GPU_CAP_READ_SYNCS_CPU_VRAM = 1u << 1,
    // Everything the renderer keeps is in the software rasteriser's state image, so the GPU call
    // recorder can bracket a recording of it with that image.
    GPU_CAP_RECORDABLE = 1u << 2,
    // The renderer draws projected triangles (slots 52-53): the native-wide view may keep a polygon
    // wider than VRAM for it to draw from the precise positions.
    GPU_CAP_PROJECTED_TRIANGLES = 1u << 3,
};

// Options (slots 54-55): renderer settings, and what follows from them, by number. A renderer
// answers those it has; an option is offered to every renderer, selected or not, so that one
// selected later (the netplay switch) finds it set.
enum : int {
    // Read only: 1 when the renderer draws with PGXP depth, colour perspective, seams or the bloom
    // source, so the command processor prepares each triangle's PGXP data.
    GPU_OPTION_PGXP_RENDER_WANTED = 1,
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
};

}  // extern "C"

// The drawing slots (0..45) and the whole table.
inline constexpr int kGpuBackendDrawingSlots = 46;
inline constexpr int kGpuBackendSlots = 65;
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
