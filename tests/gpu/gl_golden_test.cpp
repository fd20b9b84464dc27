// The scripted scene of golden_scene.h through SW_BACKEND and GL_BACKEND from the same VRAM, dithering
// off and nearest sampling, at internal scale 1, 2 and 4; the CPU copy after the readback and the
// GPU copy (fbo_peek) are compared with the software VRAM.
//
// Fills, transfers, non-overlapping copies, flat and textured rectangles, sprites (modulated ones
// too), mask bits and axis-aligned triangles are bit-exact. GL rasterisation (pixel centres a
// fraction past the console's grid) and GL lines are not the console's arithmetic, so elsewhere a
// pixel may differ within the tolerance of its primitive (kRegions). A failure writes actual, expected and diff
// pictures and names the first offending pixel.
#include <cstdlib>
#include <string>

#include "runtime/gpu/gl/gl_backend.h"
#include "tests/gpu/gl_fixture.h"
#include "tests/gpu/golden_png.h"
#include "tests/gpu/golden_scene.h"

using namespace gl_test;
using namespace gpu_gl;

namespace {

using golden_scene::kScene;

// Where the scene's primitives lie (inclusive boxes), and how far OpenGL may stray from the software
// copy there:
//   kExact  bit-exact (fills, transfers, copies, rectangles and sprites, modulated or not, mask bits,
//           triangles whose edges and texture mappings run along the axes);
//   kEdges  the golden rule: a pixel may differ only within one pixel of the primitive's edge (GL
//           covers pixel centres a fraction past the console's grid) or by 1 in one 5-bit channel,
//           on at most 1 % of the primitive's pixels (those the software copy drew in the box);
//   kSampled slanted texture mappings: GL samples texels at pixel centres while the software
//           rasteriser steps its coordinates from the edges, so the GL texel may lie one pixel over
//           anywhere;
//   kShaded as kSampled, with modulation colours up to 2 apart (the software rasteriser steps 5-bit
//           vertex colours with truncation).
enum Kind { kExact, kEdges, kSampled, kShaded };
struct Region {
    const char* name;
    int x0, y0, x1, y1;
    Kind kind;
};
const Region kRegions[] = {
    {"flat triangle", 4, 4, 40, 36, kEdges},
    {"Gouraud triangle", 44, 4, 84, 40, kEdges},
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
    {"line", 96, 100, 126, 126, kEdges},
    {"shaded line", 96, 110, 126, 126, kEdges},
    {"long line", 0, 120, 127, 127, kEdges},
};

std::vector<uint32_t> picture(const Vram& v) {
    std::vector<uint32_t> out(size_t(kScene) * kScene);
    for (int y = 0; y < kScene; ++y)
        for (int x = 0; x < kScene; ++x) {
            const uint16_t p = v[size_t(y) * kW + x];
            auto c8 = [&](int shift) { const uint32_t c = (p >> shift) & 31; return (c << 3) | (c >> 2); };
            out[size_t(y) * kScene + x] = 0xFF000000u | c8(0) << 16 | c8(5) << 8 | c8(10);
        }
    return out;
}

// The most tolerant region over the pixel (lines cross other primitives), or null.
const Region* region_at(int x, int y) {
    const Region* best = nullptr;
    for (const Region& r : kRegions)
        if (x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1 && (!best || r.kind > best->kind)) best = &r;
    return best;
}

// The scene's background fill: pixels of a box still holding it were not drawn by its primitive.
const uint16_t kBackground = golden_scene::rgb(2, 3, 8);

// Whether the software copy has both background and drawn pixels within one pixel of (x, y).
bool near_edge(const Vram& want, int x, int y) {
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
bool one_step(uint16_t a, uint16_t b) {
    if ((a & 0x8000) != (b & 0x8000)) return false;
    int steps = 0;
    for (int shift : {0, 5, 10}) {
        const int d = std::abs(((a >> shift) & 31) - ((b >> shift) & 31));
        if (d > 1) return false;
        steps += d;
    }
    return steps == 1;
}

// The golden rule over the scene; the message names the first offending pixel and the pictures.
::testing::AssertionResult scene_agrees(const std::string& name, const Vram& got, const Vram& want) {
    std::string failure;
    for (int y = 0; y < kScene && failure.empty(); ++y)
        for (int x = 0; x < kScene && failure.empty(); ++x) {
            const size_t i = size_t(y) * kW + x;
            if (got[i] == want[i]) continue;
            const Region* r = region_at(x, y);
            char text[128];
            std::snprintf(text, sizeof text, "first differing pixel (%d, %d): expected %04X, got %04X", x, y,
                          want[i], got[i]);
            bool allowed = false;
            if (r && r->kind == kEdges) allowed = one_step(got[i], want[i]) || near_edge(want, x, y);
            if (r && r->kind >= kSampled)
                allowed = near_miss(got.data(), want.data(), kW, kScene, kScene, x, y, r->kind == kShaded ? 2 : 1);
            if (!r || r->kind == kExact)
                failure = std::string(text) + (r ? std::string(" in the ") + r->name : "") + ", which is exact";
            else if (!allowed)
                failure = std::string(text) + " in the " + r->name + ", not within its tolerance";
        }
    for (const Region& r : kRegions) {
        if (r.kind != kEdges || !failure.empty()) continue;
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
    if (failure.empty()) return ::testing::AssertionSuccess();
    const std::vector<uint32_t> a = picture(got), e = picture(want);
    return ::testing::AssertionFailure() << name << ": " << failure << "; pictures:"
                                         << gpu_test::write_comparison(name, a.data(), e.data(), kScene, kScene);
}

class GlGolden : public GlTest {
protected:
    // The scene through SW_BACKEND into its own buffer, then through GL_BACKEND at the scale.
    void run(int scale) {
        Vram sw(size_t{kW} * kH, 0);
        SW_BACKEND.init(sw.data());
        SW_BACKEND.set_scale(1);
        golden_scene::upload_textures(SW_BACKEND);
        golden_scene::draw_scene(SW_BACKEND);

        std::fill(vram.begin(), vram.end(), 0);
        gl_renderer_set_dithering(0);
        ASSERT_EQ(start(scale), 1);
        ASSERT_EQ(GL_BACKEND.scale(), scale);
        golden_scene::upload_textures(GL_BACKEND);
        golden_scene::draw_scene(GL_BACKEND);
        const Vram gpu = peek_all();
        gl_renderer_sync_cpu();
        const std::string at = "gl_scene_" + std::to_string(scale) + "x";
        EXPECT_TRUE(scene_agrees(at + "_cpu", vram, sw));
        EXPECT_TRUE(scene_agrees(at + "_gpu", gpu, sw));
        EXPECT_EQ(first_difference(vram, gpu), "") << "the readback brings the GPU copy into the CPU copy";
        gl_renderer_set_dithering(1);
    }
};

TEST_F(GlGolden, SceneAgreesWithSoftwareAtScale1) {
    GL_TEST_WINDOW();
    run(1);
}
TEST_F(GlGolden, SceneAgreesWithSoftwareAtScale2) {
    GL_TEST_WINDOW();
    run(2);
}
TEST_F(GlGolden, SceneAgreesWithSoftwareAtScale4) {
    GL_TEST_WINDOW();
    run(4);
}

}  // namespace
