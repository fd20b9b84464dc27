// golden_rule.h — how far a GPU renderer's drawing of the scripted scene (golden_scene.h) may stray
// from the software VRAM, and the comparison that applies it. A failure writes actual, expected and
// diff pictures (golden_png.h) and names the first offending pixel.
//
// Fills, transfers, non-overlapping copies, flat and textured rectangles, sprites (modulated ones
// too), mask bits and axis-aligned triangles are bit-exact. GPU rasterisation (pixel centres a
// fraction past the console's grid), GPU lines and interpolated colours are not the console's
// arithmetic, so elsewhere a pixel may differ within the tolerance of its primitive (kRegions).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/gpu/golden_png.h"
#include "tests/gpu/golden_scene.h"
#include "tests/gpu/vram_images.h"

namespace golden_rule {

using golden_scene::kScene;
using vram_test::kW;
using vram_test::Vram;

// Where the scene's primitives lie (inclusive boxes), and how far a GPU may stray there:
//   kExact   bit-exact (fills, transfers, copies, rectangles and sprites, modulated or not, mask bits,
//            triangles whose edges and texture mappings run along the axes);
//   kEdges   a pixel differs only by 1 in the 5-bit channels, or shows what the software copy has one
//            pixel over on at most 1 % of the box (an edge);
//   kSampled the GPU texel or line pixel lies one pixel over, anywhere (texture mappings across both
//            axes, lines: the software rasteriser steps its attributes from the edges);
//   kShaded  as kSampled, with Gouraud colours up to 2 apart (the software rasteriser truncates its
//            5-bit edge and span colours toward zero, the GPU interpolates at pixel centres).
enum Kind { kExact, kEdges, kSampled, kShaded };
struct Region {
    const char* name;
    int x0, y0, x1, y1;
    Kind kind;
};
inline constexpr Region kRegions[] = {
    {"flat triangle", 4, 4, 40, 36, kEdges},
    {"Gouraud triangle", 44, 4, 84, 40, kShaded},
    {"4-bit triangle", 88, 4, 124, 40, kExact},
    {"8-bit triangle", 4, 44, 40, 80, kSampled},
    {"15-bit triangle", 44, 44, 80, 80, kExact},
    {"shaded textured triangle", 84, 44, 124, 82, kShaded},
    {"4-bit sprite", 4, 86, 35, 117, kExact},
    {"modulated 8-bit sprite", 38, 86, 53, 101, kExact},
    {"15-bit sprite", 38, 104, 53, 119, kExact},
    {"mirrored scaled rectangle", 56, 86, 75, 97, kExact},
    {"semi-transparent rectangles", 78, 86, 123, 95, kExact},
    {"mode 1 sprite", 56, 100, 71, 115, kExact},
    {"masked rectangles and copy", 78, 100, 93, 111, kExact},
    {"line", 96, 100, 126, 126, kSampled},
    {"shaded line", 96, 110, 126, 126, kShaded},
    {"long line", 0, 120, 127, 127, kSampled},
};

// The scene's corner of VRAM as readout pixels.
inline std::vector<uint32_t> picture(const Vram& v) {
    std::vector<uint32_t> out(size_t(kScene) * kScene);
    for (int y = 0; y < kScene; ++y)
        for (int x = 0; x < kScene; ++x) {
            const uint16_t p = v[size_t(y) * kW + x];
            auto c8 = [&](int shift) {
                const uint32_t c = (p >> shift) & 31;
                return (c << 3) | (c >> 2);
            };
            out[size_t(y) * kScene + x] = 0xFF000000u | c8(0) << 16 | c8(5) << 8 | c8(10);
        }
    return out;
}

// The most tolerant region over the pixel (lines cross other primitives), or null.
inline const Region* region_at(int x, int y) {
    const Region* best = nullptr;
    for (const Region& r : kRegions)
        if (x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1 && (!best || r.kind > best->kind)) best = &r;
    return best;
}

// The rule over the scene; `name` names the pictures written on failure.
inline ::testing::AssertionResult scene_agrees(const std::string& name, const Vram& got, const Vram& want) {
    using vram_test::channel_gap;
    using vram_test::near_miss;
    std::string failure;
    for (int y = 0; y < kScene && failure.empty(); ++y)
        for (int x = 0; x < kScene && failure.empty(); ++x) {
            const size_t i = size_t(y) * kW + x;
            if (got[i] == want[i]) continue;
            const Region* r = region_at(x, y);
            char text[128];
            std::snprintf(text, sizeof text, "first differing pixel (%d, %d): expected %04X, got %04X", x, y,
                          want[i], got[i]);
            if (!r || r->kind == kExact)
                failure = std::string(text) + (r ? std::string(" in the ") + r->name : "") + ", which is exact";
            else if (!near_miss(got.data(), want.data(), kW, kScene, kScene, x, y, r->kind == kShaded ? 2 : 1))
                failure = std::string(text) + " in the " + r->name + ", not within its tolerance";
        }
    for (const Region& r : kRegions) {
        if (r.kind != kEdges || !failure.empty()) continue;
        int edges = 0;
        for (int y = r.y0; y <= r.y1; ++y)
            for (int x = r.x0; x <= r.x1; ++x) {
                const size_t i = size_t(y) * kW + x;
                edges += (got[i] & 0x8000) != (want[i] & 0x8000) || channel_gap(got[i], want[i]) > 1;
            }
        const int pixels = (r.x1 - r.x0 + 1) * (r.y1 - r.y0 + 1);
        if (edges * 100 > pixels)
            failure = std::string(r.name) + ": " + std::to_string(edges) + " of " + std::to_string(pixels) +
                      " pixels moved to a neighbour's value";
    }
    if (failure.empty()) return ::testing::AssertionSuccess();
    const std::vector<uint32_t> a = picture(got), e = picture(want);
    return ::testing::AssertionFailure() << name << ": " << failure << "; pictures:"
                                         << gpu_test::write_comparison(name, a.data(), e.data(), kScene, kScene);
}

}  // namespace golden_rule
