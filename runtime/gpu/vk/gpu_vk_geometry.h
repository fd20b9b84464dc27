// gpu_vk_geometry.h — geometry snapshots of the Vulkan renderer: copies of the native 16-bit VRAM
// (texture pages and CLUTs) kept by reference count, against which lists of triangles are drawn
// again later, at the internal scale, into an off-screen output image; and a provider that may hand
// that output to the presenter in place of the VRAM display area.
//
// Called by the presentation provider of the program (through the presentation-GPU interface while
// the Vulkan renderer is active) and by tests. Emulator thread only. Every refusal returns 0 and
// changes nothing; a render is validated whole before anything is drawn.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// The id of a live snapshot; 0 means none.
typedef uint64_t VkGeometrySnapshot;

struct VkGeometryVertex {
    double x, y;           // VRAM pixels, sub-pixel precision
    double w;              // perspective weight (ignored with triangle flag bit 2)
    float u, v;            // texels
    float r, g, b, a;      // 0..1; 0.5 is the neutral modulation
};
struct VkGeometryTriangle {
    uint64_t tag;          // the caller's, not read here
    uint32_t state;        // index into the state array
    uint32_t flags;        // bit 2: no perspective correction
    VkGeometryVertex v[3];
};
struct VkGeometryState {
    VkGeometrySnapshot snapshot;  // textured states only
    uint32_t flags;               // bit 0 textured, 1 raw texture, 2 set mask bit, 3 check mask bit
    uint32_t texture_window;      // mask x 0-4, mask y 5-9, offset x 10-14, offset y 15-19
    uint16_t texpage;             // page x 0-3, page y 4, colour depth 7-8
    uint16_t clut_x, clut_y;
    int16_t semi;                 // -1 opaque, 0..3 the console's modes
    int16_t x0, y0, x1, y1;       // drawing area, inclusive
    uint16_t u_min, v_min, u_max, v_max;  // texture clamp window
    uint8_t bilinear;             // 0 or 1
};

// Asked by vk_renderer_present_vram from the second present of the same rectangle on: a non-zero
// result with out = {x, y, w, h} of the output image shows that region instead of VRAM (x, y, w, h).
typedef int (*VkGeometryProvider)(void* user, int x, int y, int w, int h, int one, int out[4]);

// Stores the provider; disarms it and drops the output.
void vk_geometry_set_provider(VkGeometryProvider provider, void* user);
// Disarms the provider and drops the output (also done by a change of display aspect, a blank and
// a CPU present).
void vk_geometry_invalidate(void);
// A copy of VRAM as it is now (4 live at most); 0 on failure.
VkGeometrySnapshot vk_geometry_snapshot(void);
int vk_geometry_retain(VkGeometrySnapshot snapshot);  // 1 done, 0 not found or count saturated
void vk_geometry_release(VkGeometrySnapshot snapshot);
// Draws 1..64,000 triangles into the output image (cleared first); 1 submitted, 0 refused.
int vk_geometry_render(const VkGeometryTriangle* triangles, uint32_t count, const VkGeometryState* states,
                       uint32_t state_count);
// The output's version (0: none) and whether that version has finished rendering.
uint64_t vk_geometry_output_version(void);
int vk_geometry_output_ready(uint64_t version);
// The output region (x, y, w, h in native pixels) as bytes R, G, B, A per pixel, the top-left sample
// of each scale x scale block; 0 for a rectangle outside VRAM, a short buffer or no output.
int vk_geometry_read_rgba(uint32_t* out, size_t bytes, int x, int y, int w, int h);
// Releases every resource (the renderer's shutdown calls it); the provider is kept.
void vk_geometry_shutdown(void);

}  // extern "C"
