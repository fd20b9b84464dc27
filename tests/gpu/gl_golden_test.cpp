// The scripted scene of golden_scene.h through SW_BACKEND and GL_BACKEND from the same VRAM, dithering
// off and nearest sampling, at internal scale 1, 2 and 4; the CPU copy after the readback and the
// GPU copy (fbo_peek) are compared with the software VRAM.
//
// The rule is golden_rule.h's over its stepped regions: exact for fills, transfers, copies,
// rectangles, sprites and mask bits; triangles of every kind and lines (their colours, texel
// coordinates and line pixels stepped as the software rasteriser steps them) differ only on edge
// pixels or by 1 in one channel, on at most 1 % of their pixels.
#include <cstdlib>
#include <string>

#include "runtime/gpu/gl/gl_backend.h"
#include "tests/gpu/gl_fixture.h"
#include "tests/gpu/golden_rule.h"

using namespace gl_test;
using namespace gpu_gl;

namespace {

using golden_rule::scene_agrees;

class GlGolden : public GlTest {
protected:
    // The scene through SW_BACKEND into its own buffer, then through GL_BACKEND at the scale.
    void run(int scale) {
        Vram sw(size_t{kW} * kH, 0);
        SW_BACKEND.init(SW_BACKEND.state, sw.data());
        SW_BACKEND.set_scale(SW_BACKEND.state, 1);
        golden_scene::upload_textures(SW_BACKEND);
        golden_scene::draw_scene(SW_BACKEND);

        std::fill(vram.begin(), vram.end(), 0);
        gl_renderer_set_dithering(0);
        ASSERT_EQ(start(scale), 1);
        ASSERT_EQ(GL_BACKEND.scale(GL_BACKEND.state), scale);
        golden_scene::upload_textures(GL_BACKEND);
        golden_scene::draw_scene(GL_BACKEND);
        const Vram gpu = peek_all();
        gl_renderer_sync_cpu();
        const std::string at = "gl_scene_" + std::to_string(scale) + "x";
        EXPECT_TRUE(scene_agrees(at + "_cpu", vram, sw, golden_rule::kSteppedRegions));
        EXPECT_TRUE(scene_agrees(at + "_gpu", gpu, sw, golden_rule::kSteppedRegions));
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
