// gpu_backend.h — the renderer backend table: the one shape through which the drawing front reaches
// a renderer.
//
// Every renderer (software, OpenGL, OpenGL through the render thread, Vulkan) fills one static
// `GpuBackendOps`; the drawing front holds the selected one and calls its slots for every state
// change, primitive, VRAM transfer and display readout. The table is 46 pointer-size slots in a
// fixed order (slot 0 the backend's name, slots 1..45 operations); recorders and tools index it by
// slot number, so the order and the size never change. A null slot means "not supported": the front
// tests the optional slots (10, 11, 12 and 33..45) before calling them and calls the others blindly.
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

struct GpuBackendOps {
    const char* name;  // 0: "software", "opengl" or "vulkan"

    // 1-12: binding and drawing state.
    int (*init)(uint16_t* vram);  // bind the 1024 x 512 CPU VRAM and reset the drawing state
    void (*set_scale)(int scale);
    int (*scale)(void);
    void (*set_texture_filter)(int on);
    int (*texture_filter)(void);
    void (*set_semi_transparency)(int enabled, int mode);
    void (*set_mask_bits)(int set_mask_bit, int check_mask_bit);
    void (*set_texture_window)(uint32_t word);  // the raw 20-bit E2h parameter
    void (*set_color_modulation)(int r, int g, int b, int raw);  // 8-bit channels, 128 neutral
    // 16.16 fixed-point positions of the next triangle's vertices.
    void (*set_precise_triangle)(int enable, int x0, int y0, int x1, int y1, int x2, int y2);
    // Perspective weights of the next textured triangle (used only when all three are above 0).
    void (*set_perspective_triangle)(int enable, float q0, float q1, float q2);
    void (*set_dither)(int on);

    // 13-14: raw VRAM fill and copy.
    void (*fill_rect)(int x, int y, int w, int h, uint16_t colour);
    void (*copy_rect)(int src_x, int src_y, int dst_x, int dst_y, int w, int h);

    // 15-23: primitives.
    void (*draw_flat_triangle)(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour);
    void (*draw_gouraud_triangle)(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                                  uint16_t c2);
    void (*draw_textured_triangle)(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                   int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t tpage);
    void (*draw_shaded_textured_triangle)(int x0, int y0, int u0, int v0, int rgb0, int x1, int y1, int u1, int v1,
                                          int rgb1, int x2, int y2, int u2, int v2, int rgb2, uint16_t clut_x,
                                          uint16_t clut_y, uint16_t tpage, int raw);
    void (*draw_flat_rect)(int x, int y, int w, int h, uint16_t colour);
    void (*draw_textured_rect)(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                               uint16_t tpage);
    // The texture span (u0, v0) .. exclusive (u1, v1) stretched over w x h; u1 < u0 mirrors.
    void (*draw_textured_rect_scaled)(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                      uint16_t clut_y, uint16_t tpage);
    void (*draw_line)(int x0, int y0, int x1, int y1, uint16_t colour);
    void (*draw_shaded_line)(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1);

    // 24-25: display readout (the second at the backend's internal resolution).
    int (*render_display)(uint32_t* dst, int pitch, int x, int y, int w, int h);
    int (*render_display_hires)(uint32_t* dst, int pitch, int x, int y, int w, int h);

    // 26-29: CPU access to VRAM.
    void (*vram_write)(int x, int y, uint16_t value);
    uint16_t (*vram_read)(int x, int y);
    void (*vram_transfer_in)(int x, int y, int w, int h, const uint16_t* src);
    void (*vram_transfer_out)(int x, int y, int w, int h, uint16_t* dst);

    // 30-32: drawing area (inclusive corners) and offset.
    void (*set_draw_area)(int x1, int y1, int x2, int y2);
    void (*get_draw_area)(uint32_t* x1, uint32_t* y1, uint32_t* x2, uint32_t* y2);
    void (*set_draw_offset)(int x, int y);

    // 33-40: native-wide surfaces.
    void (*wide_configure)(int width, int margin);
    void (*wide_set_view)(int enabled, int shift, int pad_left, int pad_right);
    // The framebuffer's VRAM x selects its surface; the result identifies it (0 when none).
    uintptr_t (*wide_set_target)(int base);
    void (*wide_disable_target)(void);
    void (*wide_clear)(int base, int y, int h, uint16_t colour);
    void (*wide_clear_margins)(int base, int y, int h, uint16_t colour, int sides);  // bit 0 left, 1 right
    int (*render_wide_display)(uint32_t* dst, int pitch, int base, int y, int h);
    int (*wide_dump_full)(uint32_t* dst, int capacity, int* width_out, int* height_out, int base);

    // 41-45: depth, texture-replacement notes, uploads, wide feedback, display mode.
    void (*set_depth_triangle)(int enable, float z0, float z1, float z2);
    // kind 0 invalidate (x, y, w, h), 1 upload done, 2 upload begins, 3 copy begins (x, y the
    // destination, src_x, src_y the source), 4 copy ends.
    void (*hd_texture_note)(int kind, int x, int y, int w, int h, int src_x, int src_y);
    void (*vram_upload_open)(int open);
    // A textured rectangle drawn from another framebuffer's wide surface; r, g, b 8-bit, mode the
    // blend mode or -1 for an opaque copy.
    void (*wide_feedback_rect)(int src_base, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r, int g,
                               int b, int raw, int mode);
    void (*display_mode_changed)(void);
};

}  // extern "C"

inline constexpr int kGpuBackendSlots = 46;
static_assert(sizeof(GpuBackendOps) == kGpuBackendSlots * sizeof(void*),
              "GpuBackendOps must stay 46 pointer-size slots");
static_assert(offsetof(GpuBackendOps, fill_rect) == 13 * sizeof(void*), "slot order changed");
static_assert(offsetof(GpuBackendOps, render_display) == 24 * sizeof(void*), "slot order changed");
static_assert(offsetof(GpuBackendOps, set_draw_area) == 30 * sizeof(void*), "slot order changed");
static_assert(offsetof(GpuBackendOps, wide_configure) == 33 * sizeof(void*), "slot order changed");
static_assert(offsetof(GpuBackendOps, display_mode_changed) == 45 * sizeof(void*), "slot order changed");
