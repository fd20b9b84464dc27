// presentation_draw.h — presentation draw lists: sampled scene vertices (presentation_scene.h)
// projected through the view's pinhole, clipped against the near plane and a screen rectangle in
// homogeneous coordinates, fanned into screen triangles for a presentation provider's renderer.
// Plain CPU code on caller-owned memory; nothing allocates after creation. An interface for game
// modules and mods.
#pragma once

#include <cstdint>

#include "runtime/gpu/gl/presentation_scene.h"

extern "C" {

// The screen rectangle in the output's VRAM pixels: finite, x0 < x1, y0 < y1.
struct PresentationViewport {
    double x0, y0, x1, y1;
};

struct PresentationTriVertex {
    double x, y;  // screen position
    double q;     // 1 / camera depth
    float u, v, r, g, b, a;  // colour channels 0..1
};

struct PresentationTriangle {
    uint64_t key;      // the samples' object id
    uint32_t state;    // the samples' resource index: which draw state renders it
    uint32_t mode;     // the samples' mode (bit 2 affine texture mapping)
    PresentationTriVertex v[3];
};

struct PresentationDraw;

// Capacities 1..16777216 samples and triangles.
PresentationDraw* psx_presentation_draw_create(uint32_t sample_capacity, uint32_t triangle_capacity);
void psx_presentation_draw_destroy(PresentationDraw* draw);
// Samples the scenes at the phase and draws the samples; 1 or 0.
int psx_presentation_draw_build(PresentationDraw* draw, const PresentationScene* previous,
                                const PresentationScene* current, double phase, const PresentationViewport* viewport);
// Draws samples (a multiple of 3, triangle by triangle) seen through the view. Any fault refuses the
// whole list (a triangle wholly clipped away is dropped, not a fault); a list whose triangles do not
// fit the capacity is refused as a whole, and psx_presentation_draw_needed then tells how many it
// needed.
int psx_presentation_draw_samples(PresentationDraw* draw, const PresentationSample* samples, uint32_t count,
                                  const PresentationView* view, const PresentationViewport* viewport);
// The triangles of the last successful build; null with count 0 otherwise.
const PresentationTriangle* psx_presentation_draw_triangles(const PresentationDraw* draw, uint32_t* count);
// The triangles the last build produced or needed: on a capacity refusal, how many it would have
// taken (0 after any other refusal). For tests.
uint32_t psx_presentation_draw_needed(const PresentationDraw* draw);

}  // extern "C"

static_assert(sizeof(PresentationTriangle) == 160, "draw-list triangles are 160 bytes");
static_assert(sizeof(PresentationSample) == 64, "scene samples are 64 bytes");
static_assert(sizeof(PresentationView) == 200, "views are 200 bytes");
static_assert(sizeof(PresentationObject) == 128, "objects are 128 bytes");
static_assert(sizeof(PresentationVertex) == 40, "vertices are 40 bytes");
