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

#include <array>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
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
//   kGolden  a pixel differs only within one pixel of the primitive's edge (the software copy has
//            both drawn and background pixels around it) or by 1 in one 5-bit channel, on at most
//            1 % of the primitive's pixels (those of the box the software copy drew);
//   kEdges   a pixel differs only by 1 in the 5-bit channels, or shows what the software copy has one
//            pixel over on at most 1 % of the box (an edge);
//   kSampled the GPU texel or line pixel lies one pixel over, anywhere (texture mappings across both
//            axes, lines: the software rasteriser steps its attributes from the edges);
//   kShaded  as kSampled, with Gouraud colours up to 2 apart (the software rasteriser truncates its
//            5-bit edge and span colours toward zero, the GPU interpolates at pixel centres).
enum Kind { kExact, kGolden, kEdges, kSampled, kShaded };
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

// The same boxes for a renderer that steps Gouraud colours, lines and the texel coordinates and
// colours of textured triangles as the software rasteriser does: those primitives under the golden
// rule.
inline constexpr auto kSteppedRegions = [] {
    std::array<Region, std::size(kRegions)> out{};
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = kRegions[i];
        const std::string_view name = out[i].name;
        if (out[i].kind != kExact && (name.ends_with("triangle") || name.ends_with("line"))) out[i].kind = kGolden;
    }
    return out;
}();

// The scene's background fill: pixels of a box still holding it were not drawn by its primitive.
inline constexpr uint16_t kBackground = golden_scene::rgb(2, 3, 8);

// Whether the software copy has both background and drawn pixels within one pixel of (x, y).
inline bool near_edge(const Vram& want, int x, int y) {
    bool drawn = false, background = false;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= kScene || ny >= kScene) continue;
            (want[size_t(ny) * kW + nx] == kBackground ? background : drawn) = true;
        }
    return drawn && background;
}

// By 1 in exactly one 5-bit channel, the mask bit equal.
inline bool one_step(uint16_t a, uint16_t b) {
    if ((a & 0x8000) != (b & 0x8000)) return false;
    int steps = 0;
    for (int shift : {0, 5, 10}) {
        const int d = std::abs(((a >> shift) & 31) - ((b >> shift) & 31));
        if (d > 1) return false;
        steps += d;
    }
    return steps == 1;
}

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
inline const Region* region_at(std::span<const Region> regions, int x, int y) {
    const Region* best = nullptr;
    for (const Region& r : regions)
        if (x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1 && (!best || r.kind > best->kind)) best = &r;
    return best;
}

// The rule of the regions over the scene; `name` names the pictures written on failure.
inline ::testing::AssertionResult scene_agrees(const std::string& name, const Vram& got, const Vram& want,
                                               std::span<const Region> regions = kRegions) {
    using vram_test::channel_gap;
    using vram_test::near_miss;
    std::string failure;
    for (int y = 0; y < kScene && failure.empty(); ++y)
        for (int x = 0; x < kScene && failure.empty(); ++x) {
            const size_t i = size_t(y) * kW + x;
            if (got[i] == want[i]) continue;
            const Region* r = region_at(regions, x, y);
            char text[128];
            std::snprintf(text, sizeof text, "first differing pixel (%d, %d): expected %04X, got %04X", x, y,
                          want[i], got[i]);
            const bool allowed =
                r && (r->kind == kGolden ? one_step(got[i], want[i]) || near_edge(want, x, y)
                                         : near_miss(got.data(), want.data(), kW, kScene, kScene, x, y,
                                                     r->kind == kShaded ? 2 : 1));
            if (!r || r->kind == kExact)
                failure = std::string(text) + (r ? std::string(" in the ") + r->name : "") + ", which is exact";
            else if (!allowed)
                failure = std::string(text) + " in the " + r->name + ", not within its tolerance";
        }
    for (const Region& r : regions) {
        if (r.kind != kGolden || !failure.empty()) continue;
        int differing = 0, pixels = 0;
        for (int y = r.y0; y <= r.y1; ++y)
            for (int x = r.x0; x <= r.x1; ++x) {
                const size_t i = size_t(y) * kW + x;
                differing += got[i] != want[i];
                pixels += want[i] != kBackground;
            }
        if (differing * 100 > pixels)
            failure = std::string(r.name) + ": " + std::to_string(differing) + " of " + std::to_string(pixels) +
                      " pixels differ, more than 1 %";
    }
    for (const Region& r : regions) {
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
