// PGXP depth and seams, mod texture banks and the HD replacement-texture cache of the OpenGL
// renderer: which triangles are depth-tested and when depth is cleared, the nearer of two triangles
// kept in either order, native-wide surfaces made or rescaled mid-frame starting at the far plane,
// the seam width and expansion with its re-derived attributes and depths, the triangle log's marker
// file, bank selection and sampling (with the live palette), and the cache's hint table, budget and
// eviction, with the replacement kinds drawn through a fake front.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/gpu/gl/gl_backend.h"
#include "runtime/gpu/gl/gpu_gl_renderer.h"
#include "runtime/mods/mod_texture.h"
#include "tests/gpu/gl_fixture.h"
#include "tests/support/switches.h"

using namespace gl_test;
using namespace gpu_gl;

namespace {

constexpr uint16_t kPage15 = 0x100;  // 15-bit page at VRAM (0, 0)
constexpr uint16_t kPage4 = 0x000;   // 4-bit page at VRAM (0, 0)
constexpr FlushSite kTestSite{1, 1};

uint16_t gpu_word(int x, int y) {
    uint16_t w = 0;
    EXPECT_EQ(gl_renderer_fbo_peek(x, y, 1, 1, &w), 1);
    return w;
}

// Scoped environment switch (unset for null).
struct EnvVar {
    std::string name;
    EnvVar(const char* n, const char* value) : name(n) {
        if (value) set_switch(n, value);
        else set_switch(n, nullptr);
    }
    ~EnvVar() { set_switch(name.c_str(), nullptr); }
};

// The depth and seam state back to its start, the environment values unread, no log.
void reset_depth_state() {
    s_pgxp_depth_near = s_pgxp_depth_tol = s_pgxp_seam_px = -1.0f;
    s_pgxp_depth_threshold = 4096.0f;
    s_depth_used = 0;
    s_depth_need_clear = 1;
    s_depth_need_reason = 0;
    s_depth_last_avg = 0.0f;
    s_depth_tris = s_depth_clears = s_seam_tris = 0;
    for (uint64_t& r : s_depth_clear_reason) r = 0;
    pgxp_tri_log_reset();
}

class DepthTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        reset_depth_state();
        set_switch("PSX_PGXP_DEPTH_NEAR", nullptr);
        set_switch("PSX_PGXP_DEPTH_TOL", nullptr);
        set_switch("PSX_PGXP_SEAM_PX", nullptr);
        set_switch("PSX_PGXP_TRI_LOG", nullptr);
    }
    void TearDown() override {
        GlTest::TearDown();
        reset_depth_state();
    }
    // One flat triangle with precise positions (native pixels) and depths.
    static void tri(const float x[3], const float y[3], const float z[3], uint16_t colour) {
        const auto fx = [](float v) { return int(std::lround(v * 65536.0f)); };
        glb_set_precise_triangle(1, fx(x[0]), fx(y[0]), fx(x[1]), fx(y[1]), fx(x[2]), fx(y[2]));
        glb_set_depth_triangle(1, z[0], z[1], z[2]);
        glb_draw_flat_triangle(int(x[0]), int(y[0]), int(x[1]), int(y[1]), int(x[2]), int(y[2]), colour);
    }
    static void tri_at(float sz, uint16_t colour = 0x1F) {
        const float x[3] = {10, 60, 10}, y[3] = {10, 10, 60}, z[3] = {sz, sz, sz};
        tri(x, y, z, colour);
    }
    static uint64_t reason(int r) {
        uint64_t out[5];
        gl_renderer_pgxp_depth_clear_reasons(out);
        return out[r];
    }
};
class GlPgxpDepth : public DepthTest {};
class GlSeam : public DepthTest {};

// --- Depth --------------------------------------------------------------------------------------------

TEST_F(GlPgxpDepth, OnlyOpaque3DTrianglesFromTheNearLimitOn) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    struct Case {
        const char* what;
        int depth_on, semi, precise;
        float min_sz;
        uint64_t tested;
    };
    const Case cases[] = {
        {"opaque at the near limit", 1, 0, 1, 1024.0f, 1},
        {"one vertex below the near limit", 1, 0, 1, 1023.0f, 0},
        {"semi-transparent", 1, 1, 1, 4000.0f, 0},
        {"depth off", 0, 0, 1, 4000.0f, 0},
        {"no precise positions", 1, 0, 0, 4000.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gl_renderer_set_pgxp_depth(c.depth_on);
        glb_set_semi_transparency(c.semi, 0);
        const uint64_t before = s_depth_tris;
        if (c.precise) {
            const float x[3] = {10, 60, 10}, y[3] = {10, 10, 60}, z[3] = {5000.0f, c.min_sz, 5000.0f};
            tri(x, y, z, 0x1F);
        } else {
            glb_set_depth_triangle(1, 5000.0f, 5000.0f, 5000.0f);
            glb_draw_flat_triangle(10, 10, 60, 10, 10, 60, 0x1F);
        }
        EXPECT_EQ(s_depth_tris - before, c.tested);
        glb_set_semi_transparency(0, 0);
    }
    // The near limit is a switch.
    EnvVar near("PSX_PGXP_DEPTH_NEAR", "100");
    s_pgxp_depth_near = -1.0f;
    gl_renderer_set_pgxp_depth(1);
    const uint64_t before = s_depth_tris;
    tri_at(200.0f);
    EXPECT_EQ(s_depth_tris - before, 1u);
}

TEST_F(GlPgxpDepth, ClearsArePerformedLazilyAndCountedByReason) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    gl_renderer_set_pgxp_depth(1);
    glb_fill_rect(0, 0, 16, 16, 0);  // before depth was used: no clear asked
    tri_at(2000.0f);
    EXPECT_EQ(reason(0), 1u) << "the first depth-tested triangle clears with reason 0";
    tri_at(2000.0f);
    EXPECT_EQ(s_depth_clears, 1u) << "no further clear without a request";
    for (int frame = 0; frame < 3; ++frame) {
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);  // two presents, one pending clear
        tri_at(2000.0f);
        tri_at(2000.0f);
    }
    EXPECT_EQ(reason(4), 3u) << "one reason-4 clear per presented frame";
    glb_fill_rect(0, 0, 16, 16, 0);
    tri_at(2000.0f);
    EXPECT_EQ(reason(2), 1u);
    glb_set_draw_area(0, 0, 511, 255);
    tri_at(2000.0f);
    EXPECT_EQ(reason(1), 1u);
    EXPECT_EQ(s_depth_clears, 6u);
    // Switching depth on again asks for reason 0.
    gl_renderer_set_pgxp_depth(1);
    tri_at(2000.0f);
    EXPECT_EQ(reason(0), 2u);
}

TEST_F(GlPgxpDepth, TheThresholdClearsOnlyOnAJumpToFartherGeometry) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    gl_renderer_set_pgxp_depth(1);
    struct Case {
        float threshold, from, to;
        uint64_t clears;
    };
    const Case cases[] = {
        {4096.0f, 2000.0f, 6096.0f, 1}, {4096.0f, 2000.0f, 6095.0f, 0}, {4096.0f, 9000.0f, 2000.0f, 0},
        {0.0f, 2000.0f, 60000.0f, 0},   {-1.0f, 2000.0f, 60000.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.threshold << ": " << c.from << " -> " << c.to);
        gl_renderer_set_pgxp_depth_threshold(c.threshold);
        tri_at(c.from);
        const uint64_t before = reason(3);
        tri_at(c.to);
        EXPECT_EQ(reason(3) - before, c.clears);
    }
}

TEST_F(GlPgxpDepth, ToleranceIsReadOnceAndHeldToItsRange) {
    const struct {
        const char* text;
        float tol;
    } cases[] = {{"1", 0.5f}, {"-1", 0.0f}, {nullptr, 0.02f}, {"", 0.02f}, {"0.1", 0.1f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "unset");
        EnvVar tol("PSX_PGXP_DEPTH_TOL", c.text);
        s_pgxp_depth_tol = -1.0f;
        EXPECT_FLOAT_EQ(pgxp_depth_tol(), c.tol);
    }
}

TEST_F(GlPgxpDepth, TheNearerOfTwoOverlappingTrianglesShowsInEitherOrder) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(2), 1);
    constexpr uint16_t kNear = 0x001F, kFar = 0x7C00;
    const float ax[3] = {10, 60, 10}, ay[3] = {10, 10, 60}, bx[3] = {20, 70, 20}, by[3] = {20, 20, 70};
    const float near_z[3] = {2000, 2000, 2000}, far_z[3] = {3000, 3000, 3000};
    // The textured forms sample 15-bit pages of one word each: kNear at x 512, kFar at x 576.
    std::vector<uint16_t> near_page(64 * 64, kNear), far_page(64 * 64, kFar);
    glb_vram_transfer_in(512, 0, 64, 64, near_page.data());
    glb_vram_transfer_in(576, 0, 64, 64, far_page.data());
    glb_set_color_modulation(128, 128, 128, 1);
    const auto draw = [&](bool textured, bool near) {
        if (!textured) {
            if (near) tri(ax, ay, near_z, kNear);
            else tri(bx, by, far_z, kFar);
            return;
        }
        const float* x = near ? ax : bx;
        const float* y = near ? ay : by;
        const float* z = near ? near_z : far_z;
        const auto fx = [](float v) { return int(std::lround(v * 65536.0f)); };
        glb_set_precise_triangle(1, fx(x[0]), fx(y[0]), fx(x[1]), fx(y[1]), fx(x[2]), fx(y[2]));
        glb_set_depth_triangle(1, z[0], z[1], z[2]);
        glb_draw_textured_triangle(int(x[0]), int(y[0]), 0, 0, int(x[1]), int(y[1]), 50, 0, int(x[2]), int(y[2]), 0, 50,
                                   0, 0, uint16_t(0x100 | (near ? 8 : 9)));
    };
    struct Case {
        int depth, near_first, textured;
        uint16_t expect;
    };
    for (const Case& c : {Case{1, 1, 0, kNear}, Case{1, 0, 0, kNear}, Case{0, 1, 0, kFar}, Case{0, 0, 0, kNear},
                          Case{1, 1, 1, kNear}, Case{1, 0, 1, kNear}, Case{0, 1, 1, kFar}}) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << ", near first " << c.near_first << ", textured "
                                        << c.textured);
        gl_renderer_set_pgxp_depth(c.depth);
        glb_fill_rect(0, 0, 128, 128, 0);
        draw(c.textured, c.near_first);
        flush_batches(kTestSite);  // the game draws them in separate batches
        draw(c.textured, !c.near_first);
        EXPECT_EQ(gpu_word(30, 30) & 0x7FFF, c.expect);
        EXPECT_EQ(gpu_word(15, 15) & 0x7FFF, kNear) << "only the near triangle covers this pixel";
        EXPECT_EQ(gpu_word(30, 55) & 0x7FFF, kFar) << "only the far triangle covers this pixel";
    }
}

// Depth-tested triangles in the margins of native-wide surfaces (426 wide, 53 a side). margin_tri's
// triangle spans surface columns 13 .. 43 on its top row y and narrows to column 13 at y + 30.
class GlPgxpWideDepth : public DepthTest {
protected:
    void TearDown() override {
        gl_renderer_set_dynamic_resolution(0);
        s_dyn_on = 0;
        s_alloc_scale = 0;
        g_gl_device_seam.fail_wide_scale = 0;
        DepthTest::TearDown();
    }
    static void margin_tri(int base, float y, float sz) {
        const float x[3] = {float(base - 40), float(base - 10), float(base - 40)}, ty[3] = {y, y, y + 30};
        const float z[3] = {sz, sz, sz};
        tri(x, ty, z, 0x1F);
    }
    // The surface word at native (x, y) of base's surface: the top-left sub-pixel at the scale its
    // picture is drawn at (the output scale, also after an in-place rescale has kept a larger surface).
    static uint32_t surface_word(int base, int x, int y) {
        std::vector<uint32_t> out(size_t(g_wide_w) * kVramH * 16);
        int w = 0, h = 0;
        EXPECT_GT(glb_wide_dump_full(out.data(), int(out.size()), &w, &h, base), 0);
        const int s = w / g_wide_w;
        EXPECT_EQ(h, kVramH * s);
        return out[size_t(y * s) * size_t(w) + size_t(x * s)];
    }
};

// The per-frame clear reaches only the surface selected at that moment: a surface made later in the
// frame must start with its depth at the far plane, or the triangles it is meant to show vanish.
TEST_F(GlPgxpWideDepth, ASurfaceMadeAfterTheClearShowsDepthTestedTriangles) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    gl_renderer_set_pgxp_depth(1);
    glb_wide_configure(426, 53);
    ASSERT_NE(glb_wide_set_target(0), 0u);
    margin_tri(0, 10.0f, 2000.0f);
    ASSERT_EQ(s_depth_clears, 1u);
    ASSERT_NE(glb_wide_set_target(320), 0u) << "a second surface, made now";
    margin_tri(320, 10.0f, 2000.0f);
    EXPECT_EQ(s_depth_clears, 1u) << "no clear between the two";
    EXPECT_EQ(surface_word(0, 30, 15) & 0xFFFFFFu, 0x00F80000u) << "drawn after the clear";
    EXPECT_EQ(surface_word(320, 30, 15) & 0xFFFFFFu, 0x00F80000u) << "drawn into the fresh surface";
}

// A live scale change makes the VRAM target and the wide surfaces anew, each with its depth at the
// far plane, without asking for a clear.
TEST_F(GlPgxpWideDepth, ASurfaceMadeByAScaleChangeShowsDepthTestedTriangles) {
    GL_TEST_WINDOW();
    gl_renderer_set_dynamic_resolution(1);
    ASSERT_EQ(start(2), 1);
    gl_renderer_set_pgxp_depth(1);
    glb_wide_configure(426, 53);
    ASSERT_NE(glb_wide_set_target(0), 0u);
    margin_tri(0, 30.0f, 2000.0f);
    flush_batches(kTestSite);
    const uint64_t clears = s_depth_clears;
    const GLuint before = g_wide_cur;
    ASSERT_EQ(gl_renderer_step_internal_scale_now(1), 1);
    ASSERT_EQ(s_out_scale, 1);
    ASSERT_NE(g_wide_cur, before) << "a new surface at 1x";
    margin_tri(0, 70.0f, 3000.0f);
    EXPECT_EQ(s_depth_clears, clears) << "no clear asked by the change";
    EXPECT_EQ(surface_word(0, 30, 75) & 0xFFFFFFu, 0x00F80000u);
}

// A surface that cannot be made anew at a lower scale is rescaled in place, its picture redrawn at
// the new scale in its corner; its depth, laid out at the old scale, must not outlive the change.
TEST_F(GlPgxpWideDepth, ASurfaceRescaledInPlaceForgetsItsOldDepth) {
    GL_TEST_WINDOW();
    gl_renderer_set_dynamic_resolution(1);
    ASSERT_EQ(start(2), 1);
    gl_renderer_set_pgxp_depth(1);
    glb_wide_configure(426, 53);
    const GLuint fbo = glb_wide_set_target(0);
    ASSERT_NE(fbo, 0u);
    // Near depth at rows 30 .. 60 at 2x, which at 1x would read as rows 60 .. 120.
    margin_tri(0, 30.0f, 2000.0f);
    flush_batches(kTestSite);
    const uint64_t clears = s_depth_clears;
    g_gl_device_seam.fail_wide_scale = 1;
    ASSERT_EQ(gl_renderer_step_internal_scale_now(1), 1);
    ASSERT_EQ(s_out_scale, 1);
    ASSERT_EQ(g_wide_cur, fbo) << "kept, in place";
    margin_tri(0, 70.0f, 3000.0f);
    flush_batches(kTestSite);
    EXPECT_EQ(s_depth_clears, clears);
    uint32_t px = 0;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(30, 75, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &px);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    EXPECT_EQ(px & 0xFFFFFFu, 0x00F80000u) << "the farther triangle, drawn over no old depth";
    EXPECT_EQ(surface_word(0, 30, 75) & 0xFFFFFFu, 0x00F80000u) << "the same, through the readout";
}

// --- Seams ----------------------------------------------------------------------------------------------

TEST_F(GlSeam, WidthFollowsTheModeAndTheOutputScale) {
    const int kept = s_out_scale;
    const struct {
        int mode, scale;
        const char* px;
        float width;
    } cases[] = {
        {1, 1, nullptr, 0.0f}, {2, 1, nullptr, 0.0f}, {1, 4, nullptr, 0.25f}, {2, 4, nullptr, 0.5f},
        {1, 4, "-2", 0.0f},    {1, 2, "3", 1.5f},     {0, 4, nullptr, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at " << c.scale << "x, px " << (c.px ? c.px : "-"));
        EnvVar px("PSX_PGXP_SEAM_PX", c.px);
        s_pgxp_seam_px = -1.0f;
        s_pgxp_seam = c.mode;
        s_out_scale = c.scale;
        EXPECT_FLOAT_EQ(pgxp_seam_width(), c.width);
    }
    s_out_scale = kept;
    s_pgxp_seam = 0;
}

TEST_F(GlSeam, CornersMoveAlongTheirBisectorAndAttributesKeepThePlane) {
    const float w = 0.5f;
    // A right angle at vertex 0 moves it by sqrt(2) w; the thin corner at vertex 1 (d < 0.25) by 2 w.
    float x[3] = {0, 100, 0}, y[3] = {0, 0, 5}, m[9];
    ASSERT_EQ(seam_expand(x, y, w, m), 1);
    EXPECT_NEAR(std::hypot(x[0], y[0]), std::sqrt(2.0f) * w, 1e-4);
    EXPECT_NEAR(x[0], -w, 1e-4);
    EXPECT_NEAR(std::hypot(x[1] - 100.0f, y[1]), 2.0f * w, 1e-4);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(m[3 * i] + m[3 * i + 1] + m[3 * i + 2], 1.0f, 1e-5) << "row " << i;
    // Attributes: a constant stays, a plane a = x + 2 y is met at the moved vertices.
    float attr[9] = {7, 0, 0, 7, 100, 0, 7, 10, 0};  // (constant, x + 2 y, 0) per input vertex
    seam_attr(m, attr, 3, nullptr);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(attr[3 * i], 7.0f, 1e-4);
        EXPECT_NEAR(attr[3 * i + 1], x[i] + 2.0f * y[i], 1e-3);
    }
    // With weights the re-derivation is perspective-correct: equal weights give the affine result.
    float affine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, weighted[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const float equal[3] = {0.25f, 0.25f, 0.25f};
    seam_attr(m, affine, 3, nullptr);
    seam_attr(m, weighted, 3, equal);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(affine[i], weighted[i], 1e-4);
    // What is left alone.
    float dx[3] = {0, 10, 20}, dy[3] = {0, 10, 20};
    EXPECT_EQ(seam_expand(dx, dy, w, m), 0) << "degenerate";
    float zx[3] = {0, 10, 0}, zy[3] = {0, 0, 10};
    EXPECT_EQ(seam_expand(zx, zy, 0.0f, m), 0) << "zero width";
    EXPECT_EQ(zx[1], 10.0f);
}

TEST_F(GlSeam, DepthsAreReDerivedUnderTheirCap) {
    // Rows that extrapolate to 1/SZ near 1e-5 (SZ 100000): kept under the large cap, held to 65535
    // under the small one; a row past the eye clamps to 1.
    const float far_big[9] = {0.00001f, 0, 0.99999f, 1, 0, 0, 0, 1, 0};
    float big[3] = {100, 100, 70000};
    seam_sz(far_big, big);
    EXPECT_GT(big[0], 65535.0f) << "(100, 100, 70000) re-derives under the cap 2147483648";
    EXPECT_FLOAT_EQ(big[1], 100.0f);
    const float beta = 600.0f * 1e-5f - 2.0f;
    const float far_small[9] = {0, beta, 1 - beta, 1, 0, 0, 2, -1, 0};
    float small[3] = {100, 200, 300};
    seam_sz(far_small, small);
    EXPECT_FLOAT_EQ(small[0], 65535.0f) << "(100, 200, 300) re-derives under the cap 65535";
    EXPECT_FLOAT_EQ(small[1], 100.0f);
    EXPECT_NEAR(small[2], 1.0f / (2.0f / 100.0f - 1.0f / 200.0f), 0.01f);
}

TEST_F(GlSeam, EdgesMoveOutByTheWidthAt4xOnly) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(4), 1);
    gl_renderer_set_pgxp_depth(1);
    const struct {
        int mode, scale;
        float moved;
    } cases[] = {{1, 4, 0.25f}, {2, 4, 0.5f}, {1, 1, 0.0f}, {2, 1, 0.0f}, {0, 4, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " at " << c.scale << "x");
        const int kept = s_out_scale;
        s_out_scale = c.scale;
        gl_renderer_set_pgxp_seam(c.mode);
        const float x[3] = {10, 30, 10}, y[3] = {20, 20, 40}, z[3] = {2000, 2000, 2000};
        tri(x, y, z, 0x1F);
        ASSERT_GE(s_fb_n, 3);
        const GeoVertex* v = s_fb + s_fb_n - 3;
        EXPECT_NEAR(v[0].y, 20.0f - c.moved, 1e-4) << "the top edge moved up";
        EXPECT_NEAR(v[1].y, 20.0f - c.moved, 1e-4);
        EXPECT_NEAR(v[0].x, 10.0f - c.moved, 1e-4) << "the left edge moved left";
        EXPECT_NEAR(v[2].x, 10.0f - c.moved, 1e-4);
        flush_batches(kTestSite);
        s_out_scale = kept;
    }
}

TEST_F(GlSeam, TexturedCornersTakeThePerspectiveCorrectTexelAndTheirDepth) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(4), 1);
    gl_renderer_set_pgxp_depth(1);
    gl_renderer_set_pgxp_seam(2);
    const float x[3] = {10, 60, 10}, y[3] = {10, 10, 60}, q[3] = {1.0f, 0.5f, 0.25f}, z[3] = {2000, 4000, 8000};
    const float u[3] = {0, 50, 0}, v[3] = {0, 0, 50};
    glb_set_precise_triangle(1, 10 << 16, 10 << 16, 60 << 16, 10 << 16, 10 << 16, 60 << 16);
    glb_set_perspective_triangle(1, q[0], q[1], q[2]);
    glb_set_depth_triangle(1, z[0], z[1], z[2]);
    glb_draw_textured_triangle(10, 10, 0, 0, 60, 10, 50, 0, 10, 60, 0, 50, 0, 0, 0x100);
    ASSERT_EQ(s_tb_n, 3);
    float mx[3] = {x[0], x[1], x[2]}, my[3] = {y[0], y[1], y[2]}, m[9];
    ASSERT_EQ(seam_expand(mx, my, 0.5f, m), 1);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const float* r = m + 3 * i;
        const float den = r[0] * q[0] + r[1] * q[1] + r[2] * q[2];
        EXPECT_NEAR(s_tb[i].x, mx[i], 1e-4);
        EXPECT_NEAR(s_tb[i].u, (r[0] * q[0] * u[0] + r[1] * q[1] * u[1] + r[2] * q[2] * u[2]) / den, 1e-3);
        EXPECT_NEAR(s_tb[i].v, (r[0] * q[0] * v[0] + r[1] * q[1] * v[1] + r[2] * q[2] * v[2]) / den, 1e-3);
        EXPECT_NEAR(s_tb[i].q, den, 1e-5) << "the weight is affine on screen";
        const float sz = 1.0f / (r[0] / z[0] + r[1] / z[1] + r[2] / z[2]);
        EXPECT_NEAR(-s_tb[i].a, sz, 1.0f) << "the depth code carries the re-derived depth";
    }
}

TEST_F(GlSeam, TheTriangleLogAppendsOnlyWhileItsMarkerExists) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    char dir[] = "/tmp/gldepth_logXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/tri.log", marker = path + ".on";
    EnvVar log("PSX_PGXP_TRI_LOG", path.c_str());
    gl_renderer_set_pgxp_depth(1);
    const auto lines = [&] {
        std::ifstream in(path);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text;
    };
    tri_at(2000.0f);
    EXPECT_EQ(pgxp_tri_log(), nullptr);
    EXPECT_EQ(access(path.c_str(), F_OK), -1) << "nothing written, no file opened without the marker";
    std::ofstream(marker).put('\n');
    tri_at(3000.0f);
    ASSERT_NE(pgxp_tri_log(), nullptr);
    std::fflush(pgxp_tri_log());
    std::string first = lines();
    EXPECT_NE(first.find("G 1 -1 1 10.000 10.000 3000.0"), std::string::npos) << first;
    EXPECT_NE(first.find(" area 0 0 1023 511\n"), std::string::npos) << first;
    std::remove(marker.c_str());
    tri_at(3000.0f);
    EXPECT_EQ(pgxp_tri_log(), nullptr);
    EXPECT_EQ(lines(), first) << "closed while the marker is away";
    gl_renderer_set_pgxp_depth(1);  // a clear is pending: its "C" line comes with the next triangle
    std::ofstream(marker).put('\n');
    tri_at(3000.0f);
    std::fflush(pgxp_tri_log());
    const std::string second = lines();
    EXPECT_EQ(second.rfind(first, 0), 0u) << "appended to the same file";
    EXPECT_NE(second.find("C\nG 1"), std::string::npos) << second;
    pgxp_tri_log_reset();
    std::remove(marker.c_str());
    std::remove(path.c_str());
    rmdir(dir);
}

// --- Texture banks ----------------------------------------------------------------------------------------

class GlTextureBank : public GlTest {
protected:
    static inline int s_asked = 0;
    // The fake bank resolver: bank 5 is a 64 x 64 15-bit image whose word is 0x0400 | (x + y);
    // bank 6 a 64 x 64 4-bit image of index 3 everywhere, with a palette row at y 60 in which
    // entry 3 is 0x001F; bank 9 a size no bank may have (its definition is refused); bank 65535,
    // the last id, as bank 5.
    static void resolve(uint32_t id) {
        ++s_asked;
        std::vector<uint16_t> words(64 * 64);
        if (id == 5 || id == 65535) {
            for (int y = 0; y < 64; ++y)
                for (int x = 0; x < 64; ++x) words[size_t(y) * 64 + size_t(x)] = uint16_t(0x0400 | (x + y));
        } else if (id == 6) {
            std::fill(words.begin(), words.end(), uint16_t(0x3333));
            for (int i = 0; i < 16; ++i) words[size_t(60) * 64 + size_t(i)] = i == 3 ? 0x001F : 0;
        } else if (id == 9) {
            std::vector<uint16_t> wide(size_t(1) << 20, 1);
            EXPECT_EQ(psx_mod_define_texture_bank(id, 1 << 20, 1, wide.data()), 0);
            return;
        } else {
            return;
        }
        EXPECT_EQ(psx_mod_define_texture_bank(id, 64, 64, words.data()), 1);
    }
    void SetUp() override {
        GlTest::SetUp();
        mod_texture_banks_reset_session();
        psx_mod_set_texture_bank_resolver(resolve);
        s_asked = 0;
    }
    void TearDown() override {
        mod_texture_banks_reset_session();
        GlTest::TearDown();
    }
};

TEST_F(GlTextureBank, SelectionForgettingAndRefusals) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 1);
    ASSERT_EQ(gl_renderer_select_texture_bank(0x10005), 1) << "the id is taken modulo 65536";
    ASSERT_NE(s_bank_tex[5], 0u);
    EXPECT_EQ(s_selected_bank_tex, s_bank_tex[5]);
    EXPECT_EQ(gl_renderer_select_texture_bank_live_clut(5), 1);
    EXPECT_EQ(s_selected_bank_live_clut, 1);
    EXPECT_EQ(gl_renderer_select_texture_bank(0), 1);
    EXPECT_EQ(s_selected_bank_tex, 0u);
    EXPECT_EQ(s_selected_bank_live_clut, 0);
    EXPECT_EQ(s_asked, 1) << "pixels are fetched and uploaded once";
    EXPECT_EQ(gl_renderer_select_texture_bank(7), 0) << "no pixels";
    EXPECT_EQ(gl_renderer_select_texture_bank(9), 0) << "a size no bank may have";
    EXPECT_EQ(s_bank_tex[9], 0u);
    // Forgetting: out-of-range requests do nothing, a range deletes and deselects.
    ASSERT_EQ(gl_renderer_select_texture_bank(65535), 1);
    gl_renderer_select_texture_bank(0);
    gl_renderer_forget_texture_bank_range(65535, 2);
    EXPECT_NE(s_bank_tex[65535], 0u) << "only one id is left from 65535 on";
    gl_renderer_forget_texture_bank_range(0, 10);
    EXPECT_NE(s_bank_tex[5], 0u) << "start 0";
    gl_renderer_forget_texture_bank_range(65535, 1);
    EXPECT_EQ(s_bank_tex[65535], 0u);
    ASSERT_EQ(gl_renderer_select_texture_bank(5), 1);
    gl_renderer_forget_texture_bank_range(4, 2);
    EXPECT_EQ(s_bank_tex[5], 0u);
    EXPECT_EQ(s_selected_bank_tex, 0u);
    // HD texture mode refuses every bank, and dual raster without a mod netplay profile too.
    gl_renderer_set_hd_texture_mode(1);
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 0);
    EXPECT_EQ(gl_renderer_select_texture_bank(5), 0);
    EXPECT_EQ(gl_renderer_select_texture_bank(0), 1) << "deselecting always succeeds";
    gl_renderer_set_hd_texture_mode(0);
    s_cpu_auth_dual = 1;
    EXPECT_EQ(gl_renderer_texture_banks_supported(), 0);
    EXPECT_EQ(gl_renderer_select_texture_bank(5), 0);
    s_cpu_auth_dual = 0;
    EXPECT_EQ(gl_renderer_select_texture_bank(5), 1);
    gl_renderer_select_texture_bank(0);
}

TEST_F(GlTextureBank, ASpriteSamplesTheBanksWordsAndItsOwnOrTheLivePalette) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(2), 1);
    glb_set_color_modulation(128, 128, 128, 1);
    // VRAM's own page holds other words, and VRAM's palette at (0, 480) maps index 3 to 0x7C00.
    std::vector<uint16_t> page(64 * 64, 0x0300), clut(16, 0);
    glb_vram_transfer_in(0, 0, 64, 64, page.data());
    clut[3] = 0x7C00;
    glb_vram_transfer_in(0, 480, 16, 1, clut.data());
    ASSERT_EQ(gl_renderer_select_texture_bank(5), 1);
    glb_draw_textured_rect(200, 100, 16, 16, 0, 0, 0, 0, kPage15);
    glb_draw_textured_rect(300, 100, 16, 16, 60, 0, 0, 0, kPage15);  // u 60..75: past the bank's 64 columns
    gl_renderer_select_texture_bank(0);
    glb_draw_textured_rect(400, 100, 16, 16, 0, 0, 0, 0, kPage15);
    EXPECT_EQ(gpu_word(200 + 3, 100 + 5), 0x0400 | 8) << "the bank's word";
    EXPECT_EQ(gpu_word(300 + 2, 100), 0x0400 | 62);
    EXPECT_EQ(gpu_word(300 + 6, 100), 0) << "outside the bank: transparent";
    EXPECT_EQ(gpu_word(400 + 3, 100 + 5), 0x0300) << "deselected: VRAM again";
    // A 4-bit bank: its own palette row, or VRAM's with the live palette.
    ASSERT_EQ(gl_renderer_select_texture_bank(6), 1);
    glb_draw_textured_rect(200, 200, 16, 16, 0, 0, 0, 60, kPage4);
    ASSERT_EQ(gl_renderer_select_texture_bank_live_clut(6), 1);
    glb_draw_textured_rect(300, 200, 16, 16, 0, 0, 0, 480, kPage4);
    gl_renderer_select_texture_bank(0);
    EXPECT_EQ(gpu_word(205, 205), 0x001F) << "the bank's own palette";
    EXPECT_EQ(gpu_word(305, 205), 0x7C00) << "the live palette from VRAM";
}

// --- HD replacement-texture cache ----------------------------------------------------------------------------

// The fake front: hands out the caller-built image under its key and counts what the cache tells it.
struct FakeFront {
    static inline std::vector<uint8_t> pixels;
    static inline GpuHdTextureImage image{};
    static inline int acquired = 0, released = 0, applied = 0, inserted = 0, evicted = 0;
    static int acquire(unsigned, unsigned, unsigned, const int*, unsigned, int, GpuHdTextureImage* out) {
        ++acquired;
        *out = image;
        return 1;
    }
    static void release(GpuHdTextureImage* img) {
        if (img) ++released;
    }
    static void note_applied() { ++applied; }
    static void note_gl_cache(int e) { ++(e ? evicted : inserted); }
    // An image of w x h texels of one RGBA colour under the key.
    static GpuHdTextureImage make(uint32_t w, uint32_t h, uint64_t lo, uint64_t hi, uint32_t rgba = 0xFF0000FFu) {
        pixels.assign(size_t(w) * h * 4, 0);
        for (size_t i = 0; i < pixels.size(); i += 4) std::memcpy(&pixels[i], &rgba, 4);
        GpuHdTextureImage img{};
        img.pixels = pixels.data();
        img.width = w;
        img.height = h;
        img.stride = 4 * w;
        img.identity = lo;
        img.generation = hi;
        img.w = 16;
        img.h = 16;
        img.kind = 1;
        return img;
    }
};

class GlHdCache : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        kept_front_ = g_gl_hd_front;
        g_gl_hd_front = GlHdFront{FakeFront::acquire, FakeFront::release, FakeFront::note_applied,
                                  FakeFront::note_gl_cache};
        FakeFront::acquired = FakeFront::released = FakeFront::applied = FakeFront::inserted = FakeFront::evicted = 0;
        s_hd_gl_budget = 0;
    }
    void TearDown() override {
        GlTest::TearDown();
        g_gl_hd_front = kept_front_;
        s_hd_gl_budget = 0;
        set_switch("PSX_HD_GL_CACHE_MIB", nullptr);
    }
    GlHdFront kept_front_{};
    static int cached() {
        int n = 0;
        for (const HdGlCacheEntry& e : s_hd_gl_cache) n += e.tex != 0;
        return n;
    }
};

TEST_F(GlHdCache, BudgetIsReadOnceAndClamped) {
    const struct {
        const char* text;
        uint64_t mib;
    } cases[] = {{nullptr, 2048}, {"10", 64}, {"100000", 16384}, {"512", 512}, {"junk", 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "unset");
        EnvVar mib("PSX_HD_GL_CACHE_MIB", c.text);
        s_hd_gl_budget = 0;
        EXPECT_EQ(hd_gl_budget(), c.mib << 20);
    }
}

TEST_F(GlHdCache, KeysSharingAHintAreBothFound) {
    // Two keys with the same first hint index: the second is found by the scan, and then its own
    // second hint names it while the first keeps naming the first key.
    const uint64_t a_lo = 1, a_hi = 7;
    uint64_t b_lo = 2;
    while (hd_gl_hints(b_lo, a_hi).first != hd_gl_hints(a_lo, a_hi).first) ++b_lo;
    const int h = hd_gl_hints(a_lo, a_hi).first, h2 = hd_gl_hints(b_lo, a_hi).second;
    s_hd_gl_cache[10] = HdGlCacheEntry{a_hi, a_lo, 1, 101, 64, 4, 4};
    s_hd_gl_cache[20] = HdGlCacheEntry{a_hi, b_lo, 2, 102, 64, 4, 4};
    hd_gl_hint_store(a_lo, a_hi, 10);
    EXPECT_EQ(s_hd_gl_hint[h], 11);
    EXPECT_EQ(hd_gl_find(a_lo, a_hi), 10);
    EXPECT_EQ(hd_gl_find(b_lo, a_hi), 20);
    EXPECT_EQ(s_hd_gl_hint[h], 11);
    EXPECT_EQ(s_hd_gl_hint[h2], 21);
    EXPECT_EQ(hd_gl_find(a_lo, a_hi), 10);
    // Once the first key is gone its hint goes to whoever is found next.
    s_hd_gl_cache[10] = HdGlCacheEntry{};
    s_hd_gl_hint[h2] = 0;
    EXPECT_EQ(hd_gl_find(b_lo, a_hi), 20);
    EXPECT_EQ(s_hd_gl_hint[h], 21);
    EXPECT_EQ(hd_gl_find(a_lo, a_hi + 1), -1);
    int w = 0, hh = 0;
    EXPECT_EQ(gl_renderer_hd_texture_cached(b_lo, a_hi, &w, &hh), 1);
    EXPECT_EQ(w, 4);
    s_hd_gl_cache[20] = HdGlCacheEntry{};
    s_hd_gl_hint[h] = s_hd_gl_hint[h2] = 0;
}

TEST_F(GlHdCache, TheBudgetEvictsTheLeastRecentlyUsedFirst) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    EnvVar mib("PSX_HD_GL_CACHE_MIB", "64");
    ASSERT_EQ(hd_gl_budget(), 64ull << 20);
    // Four 16 MiB images fill the budget; A used again, so the fifth evicts B.
    GLuint tex[5];
    for (uint64_t k = 0; k < 4; ++k) {
        tex[k] = hd_gl_texture_for(FakeFront::make(2048, 2048, k, 99));
        ASSERT_NE(tex[k], 0u) << k;
    }
    EXPECT_EQ(hd_gl_texture_for(FakeFront::make(2048, 2048, 0, 99)), tex[0]) << "a hit";
    tex[4] = hd_gl_texture_for(FakeFront::make(2048, 2048, 4, 99));
    ASSERT_NE(tex[4], 0u);
    EXPECT_EQ(hd_gl_find(1, 99), -1) << "B was the least recently used";
    EXPECT_GE(hd_gl_find(0, 99), 0);
    EXPECT_EQ(FakeFront::evicted, 1);
    EXPECT_EQ(FakeFront::inserted, 5);
    // A 64 MiB image evicts every other entry; one row more is never cached.
    ASSERT_NE(hd_gl_texture_for(FakeFront::make(4096, 4096, 50, 99)), 0u);
    EXPECT_EQ(cached(), 1);
    EXPECT_EQ(s_hd_gl_cache_bytes, 64ull << 20);
    EXPECT_EQ(hd_gl_texture_for(FakeFront::make(4096, 4097, 51, 99)), 0u);
    EXPECT_GE(hd_gl_find(50, 99), 0) << "the refused image evicted nothing";
    // Images that are not cached: zero sizes, a padded stride, no pixels.
    GpuHdTextureImage bad = FakeFront::make(8, 8, 60, 99);
    bad.stride = 36;
    EXPECT_EQ(hd_gl_texture_for(bad), 0u);
    bad = FakeFront::make(8, 8, 61, 99);
    bad.w = 0;
    EXPECT_EQ(hd_gl_texture_for(bad), 0u);
    bad = FakeFront::make(8, 8, 62, 99);
    bad.pixels = nullptr;
    EXPECT_EQ(hd_gl_texture_for(bad), 0u);
    // The larger side against the GL limit; a limit of 0 is none.
    const int max_dim = s_gl_max_dim;
    s_gl_max_dim = 4;
    EXPECT_EQ(hd_gl_texture_for(FakeFront::make(8, 2, 63, 99)), 0u) << "wider than the limit";
    s_gl_max_dim = 0;
    EXPECT_NE(hd_gl_texture_for(FakeFront::make(8, 2, 64, 99)), 0u) << "no limit known";
    s_gl_max_dim = max_dim;
    gl_renderer_clear_hd_texture_cache();
    EXPECT_EQ(cached(), 0);
    EXPECT_EQ(s_hd_gl_cache_bytes, 0u);
}

TEST_F(GlHdCache, ReplacementKindsDrawThroughTheFrontAndEveryImageIsReleased) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    glb_set_color_modulation(128, 128, 128, 1);
    // The game's texels: a 15-bit page of 0x8000 | 0x03E0 (green with STP); a 4-bit page of index 2
    // at x 64 with its palette at (0, 490): entry 2 is 0x7C00.
    std::vector<uint16_t> page(64 * 64, 0x83E0), page4(16 * 64, 0x2222), clut(16, 0);
    glb_vram_transfer_in(0, 0, 64, 64, page.data());
    glb_vram_transfer_in(64, 0, 16, 64, page4.data());
    clut[2] = 0x7C00;
    clut[3] = 0x03E0;
    glb_vram_transfer_in(0, 490, 16, 1, clut.data());
    gl_renderer_set_hd_texture_mode(1);
    // In HD texture mode the CPU copy is authoritative (a peek packs from it): the surface is read.
    const auto surface_word = [](int x, int y) {
        flush_batches(kTestSite);
        const uint32_t c = surface_rgba(x, y);
        const auto ch = [&](int k) { return uint16_t(((c >> (8 * k)) & 0xFF) >> 3); };
        return uint16_t(ch(0) | ch(1) << 5 | ch(2) << 10 | ((c >> 24) >= 0x80 ? 0x8000 : 0));
    };
    struct Case {
        int kind;
        uint32_t rgba;  // the replacement texel, R in the low byte
        bool drawn;
        uint16_t word;
    };
    const Case cases[] = {
        {1, 0x00FF0000u, false, 0},       // alpha 0: transparent
        {1, 0xFF0000FFu, true, 0x801F},   // red, STP from the game's texel
        {2, 0x7F0000FFu, false, 0},       // alpha 127 discards
        {2, 0x800000FFu, true, 0x001F},   // alpha 128 draws opaque, STP 0
        {4, 0x800000FFu, true, 0x801F},   // partial alpha: STP
        {4, 0xFFFF0000u, true, 0x7C00},   // full alpha: no STP
        {5, 0xFF000003u, true, 0x03E0},   // red is the palette index
    };
    uint64_t key = 1000;
    int x = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " texel " << std::hex << c.rgba);
        FakeFront::image = FakeFront::make(16, 16, ++key, 5, c.rgba);
        FakeFront::image.kind = c.kind;
        const uint16_t tpage = c.kind == 5 ? uint16_t(kPage4 | 1) : kPage15;
        glb_draw_textured_rect(x, 100, 16, 16, 0, 0, 0, c.kind == 5 ? 490 : 0, tpage);
        const uint16_t got = surface_word(x + 8, 108);
        if (c.drawn) EXPECT_EQ(got, c.word);
        else EXPECT_EQ(got, 0) << "discarded";
        x += 20;
    }
    EXPECT_EQ(FakeFront::released, FakeFront::acquired) << "every image released";
    EXPECT_EQ(FakeFront::applied, FakeFront::acquired);
    // An image the cache cannot take leaves the game's texel.
    FakeFront::image = FakeFront::make(16, 16, ++key, 5);
    FakeFront::image.stride = 68;
    glb_draw_textured_rect(x, 100, 16, 16, 0, 0, 0, 0, kPage15);
    EXPECT_EQ(surface_word(x + 8, 108), 0x83E0);
    EXPECT_EQ(FakeFront::released, FakeFront::acquired);
    // A selected bank is not replaced (and in HD mode none can be selected).
    EXPECT_EQ(gl_renderer_select_texture_bank(5), 0);
    gl_renderer_set_hd_texture_mode(0);
}

}  // namespace
