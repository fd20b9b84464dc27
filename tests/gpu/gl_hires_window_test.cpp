// The OpenGL renderer's high-resolution windows: window mode chosen at init, tiles made, merged and
// refused with their messages, queued geometry kept to the tiles it meets, and the scripted scene at
// 2x drawn with forced window mode giving the picture the full 2x surface gives.
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/gpu/gl/gl_backend.h"
#include "runtime/gpu/gl/gl_postfx.h"
#include "runtime/gpu/gpu_front.h"
#include "tests/gpu/gl_fixture.h"
#include "tests/gpu/golden_scene.h"
#include "tests/support/switches.h"

using namespace gl_test;
using namespace gpu_gl;

namespace {

class GlHiresWindow : public GlTest {
protected:
    void TearDown() override {
        for (const char* v : {"PSX_GL_MAX_DIM", "PSX_GL_HIRES_WINDOW", "PSX_GL_VRAM_BUDGET_MB"}) set_switch(v, nullptr);
        GlTest::TearDown();
    }
    // Makes the context at the scale with the environment given, capturing what init prints.
    int start_with(int scale, const char* max_dim, const char* window, const char* budget, std::string* out) {
        const auto put = [](const char* name, const char* value) {
            if (value) set_switch(name, value);
            else set_switch(name, nullptr);
        };
        put("PSX_GL_MAX_DIM", max_dim);
        put("PSX_GL_HIRES_WINDOW", window);
        put("PSX_GL_VRAM_BUDGET_MB", budget);
        testing::internal::CaptureStdout();
        const int ok = start(scale);
        *out = testing::internal::GetCapturedStdout();
        return ok;
    }
    // What hiw_ensure prints for the columns.
    static std::string ensure(int x0, int x1, HiwTile** tile = nullptr) {
        testing::internal::CaptureStdout();
        HiwTile* t = hiw_ensure(x0, x1);
        if (tile) *tile = t;
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(GlHiresWindow, ARequestAboveTheFullSurfaceKeepsVramAt1xAndTheDisplayAtTheWindowScale) {
    GL_TEST_WINDOW();
    std::string out;
    ASSERT_EQ(start_with(8, "2048", nullptr, nullptr, &out), 1);
    EXPECT_NE(out.find("vessik: GL internal scale 8x: the full-VRAM surface stops at 2x here (GPU max texture 2048, "
                       "budget 2048 MiB); keeping VRAM at 1x and the displayed area at 4x (high-resolution window)\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("clamped"), std::string::npos) << out;
    EXPECT_NE(out.find("pipeline ready (internal scale 4x windowed,"), std::string::npos) << out;
    EXPECT_EQ(s_hiw, 1);
    EXPECT_EQ(s_hr_scale, 1);
    EXPECT_EQ(s_hr_alloc, 1);
    EXPECT_EQ(glb_scale(), 4);
    EXPECT_EQ(s_scale_clamp_reason, 1) << "8x asked, 4x given";
    EXPECT_EQ(s_hiw_scratch_w, 64);
    EXPECT_NE(s_hiw_scratch_fbo, 0u);
    EXPECT_EQ(s_hiw_n, 0) << "tiles are made when a display asks for them";
}

TEST_F(GlHiresWindow, WindowModeOffKeepsTheClampedFullSurface) {
    GL_TEST_WINDOW();
    std::string out;
    ASSERT_EQ(start_with(8, "2048", "0", nullptr, &out), 1);
    EXPECT_NE(out.find("vessik: GL internal scale 8x clamped to 2x (texture limit ; GPU max texture 2048"),
              std::string::npos)
        << out;
    EXPECT_EQ(s_hiw, 0);
    EXPECT_EQ(glb_scale(), 2);
}

TEST_F(GlHiresWindow, TilesGrowInto64ColumnGroupsAndMergeWithTheirNeighbour) {
    GL_TEST_WINDOW();
    std::string out;
    ASSERT_EQ(start_with(2, nullptr, "1", nullptr, &out), 1);
    ASSERT_EQ(s_hiw, 1);
    HiwTile* t = nullptr;
    EXPECT_EQ(ensure(0, 320, &t), "vessik: GL high-resolution window x=[0,320) at 2x: 640x1024 (5 MiB; 1 tile)\n");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->x0, 0);
    EXPECT_EQ(t->x1, 320);
    EXPECT_EQ(ensure(10, 300, &t), "") << "a covered request reuses the tile silently";
    EXPECT_EQ(t, &s_hiw_t[0]);
    // The neighbouring display: one tile over both, rounded out to whole groups of 64 columns.
    EXPECT_EQ(ensure(330, 650, &t), "vessik: GL high-resolution window x=[0,704) at 2x: 1408x1024 (11 MiB; 1 tile)\n");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(s_hiw_n, 1);
    EXPECT_EQ(t->x0, 0);
    EXPECT_EQ(t->x1, 704);
    EXPECT_EQ(s_hiw_grows, 2);
}

TEST_F(GlHiresWindow, AFifthTileIsRefusedOnceAndItsDisplayReadsFromThe1xSurface) {
    GL_TEST_WINDOW();
    std::string out;
    // At 4x under a 2048 limit a tile is at most 512 columns: far apart displays cannot merge.
    ASSERT_EQ(start_with(4, "2048", nullptr, nullptr, &out), 1);
    ASSERT_EQ(s_hiw, 1);
    ASSERT_EQ(glb_scale(), 4);
    for (const int x : {0, 576, 320, 960}) EXPECT_NE(ensure(x, x + 64), "");
    EXPECT_EQ(s_hiw_n, 4);
    HiwTile* t = &s_hiw_t[0];
    EXPECT_EQ(ensure(128, 192, &t),
              "vessik: GL high-resolution window [128,192) at 4x does not fit beside 4 tiles (GPU limit 2048, 2048 "
              "MiB budget); that display presents at 1x\n");
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(ensure(128, 192), "") << "the refusal is reported once";
    EXPECT_EQ(s_hiw_n, 4);
    // The display the refused tile would have held still reads at the output scale, from 1x.
    vram[size_t(10) * kW + 130] = 0x001F;
    up_add(130, 10, 130, 10);
    std::vector<uint32_t> px(size_t(16) * 16 * 16);
    int w = 0, h = 0;
    testing::internal::CaptureStdout();
    ASSERT_EQ(gl_renderer_read_display_hires(128, 8, 4, 4, px.data(), int(px.size()), &w, &h), 16 * 16);
    (void)testing::internal::GetCapturedStdout();
    EXPECT_EQ(w, 16);
    for (int y = 8; y < 12; ++y)
        for (int x = 8; x < 12; ++x) EXPECT_EQ(px[size_t(y) * 16 + x], 0xFFF80000u) << x << "," << y;
    EXPECT_EQ(px[0], 0xFF000000u);
}

TEST_F(GlHiresWindow, ABudgetBelowOneTileReportsOnce) {
    GL_TEST_WINDOW();
    std::string out;
    // 6 MiB: the window decision allows 2x (a 640 x 512 area at 2x is 5 MiB), a 640-column tile does not fit.
    ASSERT_EQ(start_with(2, nullptr, nullptr, "6", &out), 1);
    ASSERT_EQ(s_hiw, 1) << out;
    HiwTile* t = &s_hiw_t[0];
    EXPECT_EQ(ensure(0, 640, &t),
              "vessik: GL high-resolution window [0,640) at 2x does not fit beside 0 tiles (GPU limit " +
                  std::to_string(s_gl_max_dim) + ", 6 MiB budget); that display presents at 1x\n");
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(ensure(0, 640), "");
    EXPECT_EQ(s_hiw_n, 0);
}

TEST_F(GlHiresWindow, ATileTheGpuCannotMakeIsReportedOnceAndTheOthersStay) {
    GL_TEST_WINDOW();
    std::string out;
    ASSERT_EQ(start_with(2, nullptr, "1", nullptr, &out), 1);
    ASSERT_NE(ensure(0, 64), "");
    const HiwTile kept = s_hiw_t[0];
    // A scale whose tile is beyond every GL texture size, with the limit and budget tests off: the
    // texture cannot be made, and nothing but the allocation failure is said, once.
    const int scale = s_out_scale, max_dim = s_gl_max_dim;
    const uint64_t budget = s_vram_budget;
    s_out_scale = 32;
    s_gl_max_dim = 0;
    s_vram_budget = 0;
    HiwTile* t = &s_hiw_t[0];
    const std::string said = ensure(0, 1024, &t), again = ensure(0, 1024);
    s_out_scale = scale;
    s_gl_max_dim = max_dim;
    s_vram_budget = budget;
    EXPECT_EQ(said, "vessik: GL high-resolution window 32768x16384 failed to allocate; that display presents at 1x\n");
    EXPECT_EQ(again, "");
    EXPECT_EQ(t, nullptr);
    ASSERT_EQ(s_hiw_n, 1) << "the tile it would have replaced is kept";
    EXPECT_EQ(s_hiw_t[0].x1, kept.x1);
    EXPECT_EQ(s_hiw_t[0].framebuffer, kept.framebuffer);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    // The kept tile still serves its display.
    glb_fill_rect(0, 0, 64, 64, 0x001F);
    std::vector<uint32_t> px(size_t(128) * 128);
    int w = 0, h = 0;
    ASSERT_EQ(gl_renderer_read_display_hires(0, 0, 64, 64, px.data(), int(px.size()), &w, &h), 128 * 128);
    EXPECT_EQ(px[size_t(127) * 128 + 127], 0xFFF80000u);
    EXPECT_EQ(s_hiw_n, 1);
}

TEST_F(GlHiresWindow, GeometryIsQueuedOnlyForTheTilesItsDrawingAreaMeets) {
    GL_TEST_WINDOW();
    std::string out;
    ASSERT_EQ(start_with(2, nullptr, "1", nullptr, &out), 1);
    ASSERT_NE(ensure(0, 64), "");
    glb_fill_rect(0, 0, 128, 64, 0);
    const uint64_t cmds = s_hq_cmds;
    // Outside the tile: drawn at 1x only.
    glb_set_draw_area(200, 0, 300, 63);
    glb_draw_flat_triangle(200, 0, 260, 0, 200, 40, 0x001F);
    glb_fill_rect(500, 500, 1, 1, 0);  // flushes the batch
    EXPECT_EQ(s_hq_cmds, cmds);
    // Inside it: queued, and drawn into the tile within the tile's part of the drawing area.
    glb_set_draw_area(0, 0, 100, 63);
    glb_draw_flat_triangle(0, 0, 100, 0, 0, 40, 0x03E0);
    glb_fill_rect(500, 500, 1, 1, 0);
    EXPECT_EQ(s_hq_cmds, cmds + 1);
    EXPECT_EQ(s_hq_n, 0) << "the fill flushed the queue";
    std::vector<uint32_t> px(size_t(128) * 128);
    int w = 0, h = 0;
    ASSERT_EQ(gl_renderer_read_display_hires(0, 0, 64, 64, px.data(), int(px.size()), &w, &h), 128 * 128);
    EXPECT_EQ(px[size_t(2) * 128 + 2], 0xFF00F800u) << "green at 2x in the tile";
    EXPECT_EQ(px[size_t(100) * 128 + 100], 0xFF000000u);
}

// While a glow mask is wanted, additive primitives replayed into a tile are marked in its stencil
// bit 1 as on the 1x surface, opaque 2D ones are not, and the mark keeps the mask bit (bit 0).
TEST_F(GlHiresWindow, TileReplaysCarryTheGlowMarks) {
    GL_TEST_WINDOW();
    std::string out;
    ASSERT_EQ(start_with(2, nullptr, "1", nullptr, &out), 1);
    HiwTile* tile = nullptr;
    ASSERT_NE(ensure(0, 64, &tile), "");
    ASSERT_NE(tile, nullptr);
    gl_renderer_set_bloom(1.0f);
    glb_fill_rect(0, 0, 128, 64, 0);
    glb_set_draw_area(0, 0, 63, 63);
    glb_set_semi_transparency(1, 1);  // additive
    glb_draw_flat_rect(4, 4, 16, 16, 0x001F);
    glb_fill_rect(500, 500, 1, 1, 0);  // flushes the batch and the tile queue
    glb_set_mask_bits(1, 0);
    glb_draw_flat_rect(24, 4, 16, 16, 0x001F);
    glb_set_mask_bits(0, 0);
    glb_set_semi_transparency(0, 0);
    glb_draw_flat_rect(4, 30, 16, 16, 0x001F);
    glb_fill_rect(500, 500, 1, 1, 0);
    const auto tile_stencil = [&](int x, int y) {
        return read_one<uint8_t>(tile->framebuffer, 2 * x, 2 * y, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE);
    };
    EXPECT_EQ(tile_stencil(10, 10), 2) << "additive";
    EXPECT_EQ(tile_stencil(30, 10), 3) << "additive with the mask bit set";
    EXPECT_EQ(tile_stencil(10, 36), 0) << "opaque 2D";
    EXPECT_EQ(surface_stencil(10, 10), 2) << "the 1x surface alike";
    gl_renderer_set_bloom(0.0f);
}

// PGXP depth reaches the tiles: the nearer of two overlapping triangles shows there in either order,
// and a depth clear asked for between them is made in the tile too, so the later, farther one shows.
TEST_F(GlHiresWindow, DepthTestedTrianglesAndDepthClearsReachTheTiles) {
    GL_TEST_WINDOW();
    std::string out;
    ASSERT_EQ(start_with(2, nullptr, "1", nullptr, &out), 1);
    ASSERT_NE(ensure(0, 64), "");
    gl_renderer_set_pgxp_depth(1);
    constexpr uint16_t kNear = 0x001F, kFar = 0x7C00;
    constexpr uint32_t kNearRgb = 0xFFF80000u, kFarRgb = 0xFF0000F8u;
    const auto tri = [](int x0, float z, uint16_t colour) {
        glb_set_precise_triangle(1, x0 << 16, x0 << 16, (x0 + 50) << 16, x0 << 16, x0 << 16, (x0 + 50) << 16);
        glb_set_depth_triangle(1, z, z, z);
        glb_draw_flat_triangle(x0, x0, x0 + 50, x0, x0, x0 + 50, colour);
    };
    struct Case {
        const char* what;
        bool near_first, clear_between;
        uint32_t expect;
    };
    for (const Case& c : {Case{"near first", true, false, kNearRgb}, Case{"far first", false, false, kNearRgb},
                          Case{"cleared between", true, true, kFarRgb}}) {
        SCOPED_TRACE(c.what);
        glb_fill_rect(0, 0, 128, 128, 0);  // also asks for a depth clear once depth was used
        if (c.near_first) tri(10, 2000.0f, kNear);
        else tri(20, 3000.0f, kFar);
        flush_batches(FlushSite{1, 1});  // the game draws them in separate batches
        if (c.clear_between) gl_renderer_set_pgxp_depth(1);
        if (c.near_first) tri(20, 3000.0f, kFar);
        else tri(10, 2000.0f, kNear);
        std::vector<uint32_t> px(size_t(128) * 128);
        int w = 0, h = 0;
        ASSERT_EQ(gl_renderer_read_display_hires(0, 0, 64, 64, px.data(), int(px.size()), &w, &h), 128 * 128);
        EXPECT_EQ(px[size_t(60) * 128 + 60], c.expect) << "where both cover (30, 30) at 2x in the tile";
        EXPECT_EQ(px[size_t(30) * 128 + 30], kNearRgb) << "only the near one covers (15, 15)";
        EXPECT_EQ(px[size_t(110) * 128 + 60], kFarRgb) << "only the far one covers (30, 55)";
    }
    EXPECT_GE(s_depth_clears, 3u);
}

// The scene at 2x with and without forced window mode; the display read at the output scale is the
// same picture. A tile starting at column 64 takes the tile builds' column offset; the copy there
// reads source columns no tile holds, so its destination comes from the 1x source (left out).
class GlHiresWindowScene : public GlHiresWindow, public ::testing::WithParamInterface<int> {
protected:
    // threaded: the scene is recorded and replayed by the render thread.
    std::vector<uint32_t> picture(bool window, int x0, bool threaded = false) {
        std::fill(vram.begin(), vram.end(), 0);
        gl_renderer_set_dithering(0);
        std::string out;
        EXPECT_EQ(start_with(2, nullptr, window ? "1" : "0", nullptr, &out), 1);
        EXPECT_EQ(s_hiw, window ? 1 : 0);
        if (threaded) {
            gr_set_backend(GR_BACKEND_OPENGL);
            EXPECT_EQ(gl_renderer_render_thread_start(2), 1);
        }
        const GpuBackendOps& b = *gl_backend_get();
        EXPECT_EQ(&b, threaded ? &GL_RT_BACKEND : &GL_BACKEND);
        const int w = golden_scene::kScene - x0;
        std::vector<uint32_t> px(size_t(4) * w * golden_scene::kScene);
        int pw = 0, ph = 0;
        testing::internal::CaptureStdout();
        // The display is read once before the scene, so its tile exists while the scene is drawn.
        EXPECT_EQ(gl_renderer_read_display_hires(x0, 0, w, golden_scene::kScene, px.data(), int(px.size()), &pw, &ph),
                  int(px.size()));
        const uint64_t queued = s_hq_cmds;
        if (threaded) gl_renderer_render_thread_frame_boundary();  // the read took the context
        golden_scene::upload_textures(b);
        golden_scene::draw_scene(b);
        EXPECT_EQ(gl_renderer_read_display_hires(x0, 0, w, golden_scene::kScene, px.data(), int(px.size()), &pw, &ph),
                  int(px.size()));
        (void)testing::internal::GetCapturedStdout();
        if (window) {
            EXPECT_EQ(s_hiw_n, 1);
            EXPECT_EQ(s_hiw_t[0].x0, x0);
            EXPECT_GT(s_hq_cmds - queued, 5u) << "the scene's batches reach the tile through the queue";
        }
        if (threaded) {
            gl_renderer_render_thread_stop();
            gr_set_backend(GR_BACKEND_SOFTWARE);
        }
        gl_renderer_shutdown();
        gl_renderer_set_dithering(1);
        return px;
    }
};

TEST_P(GlHiresWindowScene, TheForcedWindowGivesTheFullSurfacesPicture) {
    GL_TEST_WINDOW();
    const int x0 = GetParam();
    const std::vector<uint32_t> full = picture(false, x0);
    const std::vector<uint32_t> tiled = picture(true, x0);
    ASSERT_EQ(full.size(), tiled.size());
    const int w = 2 * (golden_scene::kScene - x0);
    int differing = 0;
    std::string first;
    for (size_t i = 0; i < full.size(); ++i) {
        const int x = int(i % size_t(w)) / 2 + x0, y = int(i / size_t(w)) / 2;
        if (x0 && x >= 84 && x < 92 && y >= 104 && y < 112) continue;
        if (full[i] != tiled[i] && differing++ == 0)
            first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(full[i]) + " vs " +
                    std::to_string(tiled[i]);
    }
    EXPECT_EQ(differing, 0) << "first at " << first;
}

INSTANTIATE_TEST_SUITE_P(TileStart, GlHiresWindowScene, ::testing::Values(0, 64));

// The same scene recorded and replayed by the render thread gives the direct window's picture.
TEST_F(GlHiresWindowScene, TheRenderThreadReplaysIntoTheTiles) {
    GL_TEST_WINDOW();
    const std::vector<uint32_t> direct = picture(true, 0);
    const std::vector<uint32_t> threaded = picture(true, 0, true);
    ASSERT_EQ(direct.size(), threaded.size());
    size_t differing = 0;
    for (size_t i = 0; i < direct.size(); ++i) differing += direct[i] != threaded[i];
    EXPECT_EQ(differing, 0u);
}

}  // namespace
