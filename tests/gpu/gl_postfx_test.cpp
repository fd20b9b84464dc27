// Post effects in the OpenGL present, on a hidden window (Mesa's llvmpipe under xvfb-run here): a
// known picture through FXAA and through bloom against reviewed PNGs (one 8-bit step of
// tolerance), effects off giving the picture bit for bit, user chains that load, that do not parse
// and that do not compile, the glow mask and the linear depth as chain inputs; and the controls'
// clamping, pinning, live uniforms and diagnostics, which need no context.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/gpu/gl/gl_postfx.h"
#include "runtime/gpu/gl/presentation_gpu.h"
#include "runtime/gpu/gpu_front.h"
#include "tests/gpu/gl_present_fixture.h"
#include "tests/gpu/golden_png.h"
#include "tests/gpu/vr_session.h"
#include "tests/support/switches.h"

namespace {

using namespace gl_test;
using namespace gpu_gl;
namespace fs = std::filesystem;

// Every control back to its start value.
void reset_post_effects() {
    // The order matters. Both environment switches are cleared before the empty chain path is set,
    // because a set PSX_POST_SHADER overrides the path passed in. s_bloom is written directly
    // instead of through its setter, so the demand for the glow mask is recomputed last, once
    // bloom and the chain are both off. The output gamma is not covered here; a test that changes
    // it restores it itself.
    gl_renderer_set_post_aa(0);
    s_bloom = 0;
    s_bloom_thr = 0.55f;
    s_pfx_user_env = 0;
    set_switch("PSX_POST_SHADER", nullptr);
    set_switch("PSX_BLOOM", nullptr);
    gl_renderer_set_post_shader("");
    s_pfx_user_status[0] = 0;
    s_pfx_nlive = 0;
    pfx_mask_wanted_update();
}

// Packs 8-bit channels into a VRAM word by dropping the low three bits of each: red in bits 0-4,
// green in 5-9, blue in 10-14, with bit 15 left clear. The yellow (248, 232, 40) becomes levels
// 31, 29 and 5, that is 0x17BF.
uint16_t bgr555(int r, int g, int b) { return uint16_t((b >> 3) << 10 | (g >> 3) << 5 | (r >> 3)); }

// Base fixture of the tests that draw. SetUp fills the CPU-side vram array, so the picture is
// ready before a test opens its window with GL_PRESENT_WINDOW and calls start(scale). After that a
// test switches effects on and compares what present() returns with a present made without them.
class PfxExecutor : public GlPresentTest {
  protected:
    // The process id is in the name, so test processes running side by side do not overwrite or
    // delete each other's shader files. Tests of one process reuse the name, which works because
    // TearDown removes the directory.
    fs::path dir = fs::temp_directory_path() / ("gl_postfx_test_" + std::to_string(::getpid()));
    void SetUp() override {
        GlPresentTest::SetUp();
        reset_post_effects();
        fs::create_directories(dir);
        // A dark picture with a steep white edge (aliased staircase), and a bright yellow square.
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                // The three writes override one another in order. The edge starts right of column
                // 40 on row 0 and moves two columns every three rows, reaching column 200 on row
                // 239. On the square's rows, 140 to 199, the white begins at column 134 or later,
                // so the square (columns 40 to 99) has dark pixels on every side for the glow to
                // show on.
                uint16_t c = bgr555(16, 24, 64);
                if (3 * x > 2 * y + 120) c = bgr555(248, 248, 248);
                if (x >= 40 && x < 100 && y >= 140 && y < 200) c = bgr555(248, 232, 40);
                vram[size_t(y) * kW + x] = c;
            }
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp: the user chain is dropped first, then the
        // directory its files live in, then the base fixture's own state.
        reset_post_effects();
        fs::remove_all(dir);
        GlPresentTest::TearDown();
    }
    std::string write(const std::string& name, const std::string& text) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is returned. Chains name their shaders without a directory, so
        // a chain and its shaders both have to be written through here.
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    }
    std::vector<uint32_t> present() {
        // A present of an unchanged picture can be skipped, which would leave the previous capture
        // in g_shown. Invalidating first makes a switched effect show although VRAM has not
        // changed.
        gl_renderer_invalidate_present();
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        return g_shown.px;
    }
    // Sets a stencil bit (or the depth) over a rectangle of a scale-1 surface (the VRAM one unless named).
    static void surface_clear(int x, int y, int w, int h, GLbitfield what, int stencil_bit, double depth,
                              GLuint fbo = 0) {
        // Passing 0 for fbo selects the VRAM surface, so the window's own framebuffer cannot be
        // cleared through this helper.
        p_glBindFramebuffer(GL_FRAMEBUFFER, fbo ? fbo : s_hr_fbo);
        // glClear ignores the viewport but obeys the scissor, and this is what limits the clear to
        // the rectangle.
        glEnable(GL_SCISSOR_TEST);
        glScissor(x, y, w, h);
        // The bit serves as both write mask and clear value, so the clear sets that one bit and
        // keeps the other stencil bits. With bit 2, for example, a pixel holding 1 ends as 3.
        // Depth clears pass 0 here and leave the stencil out of `what`.
        glStencilMask(GLuint(stencil_bit));
        glClearStencil(stencil_bit);
        // A depth clear has no effect while depth writes are masked off, and earlier drawing may
        // have left them so.
        glDepthMask(GL_TRUE);
        glClearDepth(depth);
        glClear(what);
        glStencilMask(0xFF);
        glClearStencil(0);
        glDisable(GL_SCISSOR_TEST);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    // Captured pixels are 0xRRGGBB, so shift 16 reads red, 8 green and 0 blue.
    static int channel(uint32_t px, int shift) { return int((px >> shift) & 255); }
};

TEST_F(PfxExecutor, EffectsOffShowThePictureBitForBit) {
    GL_PRESENT_WINDOW(320, 240);
    ASSERT_EQ(start(1), 1);
    const std::vector<uint32_t> sw = readout(0, 0, 320, 240);
    const std::vector<uint32_t> plain = present();
    ASSERT_EQ(g_shown.w, 320);
    ASSERT_EQ(g_shown.h, 240);
    EXPECT_EQ(mismatches(g_shown, sw, 320, 240, 0, 0, 320, 240), 0);
    // Effects on, then off again: the very same picture, and nothing built while they are off.
    gl_renderer_set_post_aa(1);
    gl_renderer_set_bloom(1.0f);
    // Proves that the effects really change this picture; without it, the equality after switching
    // them off would also hold for effects that had not run at all.
    EXPECT_NE(present(), plain);
    gl_renderer_set_post_aa(0);
    gl_renderer_set_bloom(0.0f);
    // Taken after the effects are switched off and before the next present, so a target or program
    // built by that present would show as a difference.
    const uint64_t builds = s_pfx_builds;
    EXPECT_EQ(present(), plain);
    EXPECT_EQ(s_pfx_builds, builds);
}

TEST_F(PfxExecutor, FxaaSmoothsTheEdgeAsReviewed) {
    GL_PRESENT_WINDOW(320, 240);
    ASSERT_EQ(start(1), 1);
    const std::vector<uint32_t> plain = present();
    // Both modes are compared with the same unfiltered capture, so the second one is not judged
    // against the output of the first.
    for (int mode : {1, 2}) {
        ASSERT_EQ(gl_renderer_set_post_aa(uint32_t(mode)), 1);
        const uint64_t runs = gl_renderer_post_aa_passes();
        std::vector<uint32_t> shown = present();
        EXPECT_EQ(gl_renderer_post_aa_passes(), runs + 1);
        long changed = 0;
        for (size_t i = 0; i < shown.size(); ++i) changed += shown[i] != plain[i];
        EXPECT_GT(changed, 100) << "the staircase is smoothed";
        // Column 10 of row 10 lies in the dark area, well left of the edge, which on that row
        // starts at column 47. With no contrast nearby the filter must return the pixel exactly.
        EXPECT_EQ(shown[size_t(10) * 320 + 10], plain[size_t(10) * 320 + 10]) << "flat areas stay";
        // Captured pixels have a zero top byte, so alpha is set to opaque before the comparison
        // with the reference PNG.
        for (uint32_t& p : shown) p |= 0xFF000000u;
        EXPECT_TRUE(gpu_test::matches_golden(mode == 1 ? "postfx_fxaa" : "postfx_fxaa_hq", shown.data(), 320, 240, 1));
    }
}

TEST_F(PfxExecutor, BloomGlowsInsideTheMaskAsReviewed) {
    GL_PRESENT_WINDOW(320, 240);
    ASSERT_EQ(start(1), 1);
    const std::vector<uint32_t> plain = present();
    // No mask marked yet: the bloom stage has no mask the first time and is skipped.
    gl_renderer_set_bloom(1.0f);
    EXPECT_EQ(s_bcls_on, 1) << "bloom asks the renderer for the glow marks";
    // The yellow square and the area around it are glow-eligible (stencil bit 1).
    surface_clear(30, 130, 90, 80, GL_STENCIL_BUFFER_BIT, 2, 1.0);
    // The counter is read just before the present, so the check below demands exactly one bloom
    // pass for one present.
    const uint64_t runs = s_bloom_passes;
    std::vector<uint32_t> shown = present();
    EXPECT_EQ(s_bloom_passes, runs + 1);
    // Just outside the square but inside the mask, the glow brightens the dark background; outside
    // the mask nothing changes.
    const size_t near = size_t(205) * 320 + 70, far = size_t(20) * 320 + 20;
    // Shift 16 is red, which is strong in the yellow square and weak in the background. The margin
    // of 8 is one step of a 5-bit level, so rounding alone does not satisfy the check.
    EXPECT_GT(channel(shown[near], 16), channel(plain[near], 16) + 8);
    EXPECT_EQ(shown[far], plain[far]);
    for (uint32_t& p : shown) p |= 0xFF000000u;
    EXPECT_TRUE(gpu_test::matches_golden("postfx_bloom", shown.data(), 320, 240, 1));
    gl_renderer_set_bloom(0.0f);
    EXPECT_EQ(s_bcls_on, 0);
}

TEST_F(PfxExecutor, UserChainRunsAndBadChainsLeaveThePictureAlone) {
    GL_PRESENT_WINDOW(320, 240);
    ASSERT_EQ(start(1), 1);
    const std::vector<uint32_t> plain = present();
    // A two-pass chain: an inverting pass at half size, then a copy to the window.
    write("invert.glsl", "void main() { o = vec4(1.0 - textureLod(u_tex, v_uv, 0.0).rgb, 1.0); }\n");
    const std::string good = write("good.pfx",
                                   "pfx 1\npass inv\n  shader invert.glsl\n  input u_tex source\n  filter nearest\n"
                                   "pass out\n  shader copy.glsl\n  input u_tex previous\n");
    // gl_FragCoord counts from the window's corner while the input texture starts at its own, so
    // the picture's origin u_org is subtracted first. texelFetch reads one texel without
    // filtering, so this pass keeps the colours of the one before exactly. The file may be written
    // after the chain that names it, as long as it exists before the chain is loaded.
    write("copy.glsl", "void main() { o = vec4(texelFetch(u_tex, ivec2(gl_FragCoord.xy) - u_org, 0).rgb, 1.0); }\n");
    gl_renderer_set_post_shader(good.c_str());
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 1);
    std::vector<uint32_t> shown = present();
    // For an 8-bit channel 1.0 - c is 255 - c, the same as flipping its bits, so the inverse can
    // be compared exactly. The point lies in a flat area, where neighbouring pixels cannot change
    // the result.
    EXPECT_EQ(shown[size_t(10) * 320 + 10], (~plain[size_t(10) * 320 + 10]) & 0xFFFFFF);

    // A chain that does not parse: refused with its line, the picture as it was.
    const std::string bad = write("bad.pfx", "pfx 1\nbogus\n");
    // A parse error is reported while the chain is being set, so the capture has to start before
    // the call. For the chain below that fails to compile, the capture starts later, around the
    // present.
    testing::internal::CaptureStdout();
    gl_renderer_set_post_shader(bad.c_str());
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 0);
    EXPECT_STREQ(s_pfx_user_status, "not loaded: line 2: 'bogus' outside a pass");
    EXPECT_NE(said.find("vessik: post effect '" + bad + "' not loaded: line 2: 'bogus' outside a pass"),
              std::string::npos)
        << said;
    EXPECT_EQ(present(), plain);

    // A chain whose shader does not compile: one message, the stage off, the frame intact.
    write("broken.glsl", "void main() { this is not glsl; }\n");
    const std::string broken = write("broken.pfx", "pfx 1\npass b\n  shader broken.glsl\n  input u_tex source\n");
    gl_renderer_set_post_shader(broken.c_str());
    // Setting a chain parses it but does not yet reveal shader errors: it counts as loaded until
    // the first present tries to compile its passes. The check after that present expects 0.
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(present(), plain);
    const std::string once = testing::internal::GetCapturedStdout();
    EXPECT_NE(once.find("did not compile; effect off"), std::string::npos) << once;
    EXPECT_STREQ(s_pfx_user_status, "pass 'b' did not compile");
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 0);
    // A second present with the failed chain still set: the picture must stay untouched and the
    // message must not be repeated, or a broken shader would fill the log once a frame.
    testing::internal::CaptureStdout();
    EXPECT_EQ(present(), plain);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("did not compile"), std::string::npos) << "said once";
}

TEST_F(PfxExecutor, SmallRectanglesRunNoEffect) {
    GL_PRESENT_WINDOW(320, 240);
    ASSERT_EQ(start(1), 1);
    gl_renderer_set_post_aa(1);
    const uint64_t runs = s_paa_passes;
    // Calls the effect stage directly, without a present. The limit applies to the part of the
    // rectangle inside the window: columns -10 to 6 leave 7 visible, which is one too few, while 8
    // by 8 below is just enough. The pass counter shows which calls did work.
    pfx_run(0, 0, 0, 7, 100, 320, 240);
    pfx_run(0, -10, 0, 17, 100, 320, 240);  // clipped to 7 wide
    pfx_run(2, 0, 0, 100, 100, 320, 240);   // a CPU image takes no effects
    EXPECT_EQ(s_paa_passes, runs);
    pfx_run(0, 0, 0, 8, 8, 320, 240);
    EXPECT_EQ(s_paa_passes, runs + 1);
}

// Adds nothing to PfxExecutor; it gives the tests of glow marks and linear depth a suite name of
// their own.
class GlowDepth : public PfxExecutor {};

TEST_F(GlowDepth, MaskAndLinearDepthReachTheChain) {
    GL_PRESENT_WINDOW(320, 240);
    ASSERT_EQ(start(1), 1);
    write("mask.glsl", "void main() { o = vec4(textureLod(u_m, v_uv, 0.0).rrr, 1.0); }\n");
    const std::string mask = write("mask.pfx", "pfx 1\npass m\n  shader mask.glsl\n  input u_m mask\n");
    gl_renderer_set_post_shader(mask.c_str());
    // A chain that reads the mask input asks the renderer for glow marks just as bloom does,
    // although bloom is off here.
    EXPECT_EQ(s_bcls_on, 1);
    // Marks columns 100 to 139 of rows 50 to 79. The three points checked are inside, to the right
    // and below. Shown upside down, the mark would land on rows 160 to 189 and the first check
    // would fail.
    surface_clear(100, 50, 40, 30, GL_STENCIL_BUFFER_BIT, 2, 1.0);
    std::vector<uint32_t> shown = present();
    // VRAM row 60 is 60 rows from the window's top.
    EXPECT_EQ(shown[size_t(60) * 320 + 110], 0xFFFFFFu);
    EXPECT_EQ(shown[size_t(60) * 320 + 150], 0u);
    EXPECT_EQ(shown[size_t(100) * 320 + 110], 0u);

    // Depth 0.75 and 0.9 are 768 and 2304 after linearisation; cleared depth (1.0) and 2D depth
    // (0.5) are 0. The chain shows them divided by 4096.
    write("depth.glsl", "void main() { o = vec4(vec3(textureLod(u_d, v_uv, 0.0).r / 4096.0), 1.0); }\n");
    const std::string depth = write("depth.pfx", "pfx 1\npass d\n  shader depth.glsl\n  input u_d depth\n");
    gl_renderer_set_post_shader(depth.c_str());
    // Replacing the mask chain by a depth chain moves the demand along: depth is now wanted, and
    // the glow marks are given up because neither bloom nor the chain needs them.
    EXPECT_EQ(s_pfx_depth_on, 1);
    EXPECT_EQ(s_bcls_on, 0);
    // Four vertical bands of 80 columns, one depth each, so a single present covers the four
    // cases. The sample columns 40, 120, 200 and 280 are the middles of the bands, away from
    // blending at the borders.
    surface_clear(0, 0, 80, 240, GL_DEPTH_BUFFER_BIT, 0, 0.75);
    surface_clear(80, 0, 80, 240, GL_DEPTH_BUFFER_BIT, 0, 0.9);
    surface_clear(160, 0, 80, 240, GL_DEPTH_BUFFER_BIT, 0, 0.5);
    surface_clear(240, 0, 80, 240, GL_DEPTH_BUFFER_BIT, 0, 1.0);
    shown = present();
    // Expected 8-bit values: 768 / 4096 * 255 = 47.8, so 48, and 2304 / 4096 * 255 = 143.4, so
    // 143. The shader writes the same number to the three channels, so reading blue is enough.
    const struct {
        int x, want;
    } cases[] = {{40, 48}, {120, 143}, {200, 0}, {280, 0}};
    for (const auto& c : cases) EXPECT_NEAR(channel(shown[size_t(120) * 320 + c.x], 0), c.want, 1) << c.x;
}

TEST_F(GlowDepth, RendererMarksAdditivePrimitivesOnlyWhileAMaskIsWanted) {
    GL_PRESENT_WINDOW(320, 240);
    ASSERT_EQ(start(1), 1);
    // An even grey ground, level 8 in each channel, puts the same colour under both rounds of
    // drawing, so their results can be compared directly.
    glb_fill_rect(0, 0, 320, 240, 0x2108);
    // Draws one column of shapes at x: an additive rectangle on rows 10 to 29, an additive line on
    // row 35, an opaque rectangle on rows 50 to 69 and an opaque line on row 75. The flushes at
    // the end send queued work to the surface; without them the stencil could be read before the
    // shapes are drawn.
    const auto draw = [](int x) {
        glb_set_semi_transparency(1, 1);  // additive
        glb_draw_flat_rect(x, 10, 20, 20, 0x1F);
        glb_draw_line(x, 35, x + 19, 35, 0x1F);
        glb_set_semi_transparency(0, 0);
        glb_draw_flat_rect(x, 50, 20, 20, 0x1F);
        glb_draw_line(x, 75, x + 19, 75, 0x1F);
        gl_renderer_flush_cpu_uploads();
        flush_batches(kSitePresent);
    };
    // The first round, at column 10, runs while nobody wants a mask. The second, at column 100,
    // runs after bloom is switched on, so it shows that marking starts with the next drawing.
    draw(10);
    EXPECT_EQ(surface_stencil(15, 15) & 2, 0) << "no mask wanted: no marks";
    gl_renderer_set_bloom(1.0f);
    draw(100);
    EXPECT_EQ(surface_stencil(105, 15) & 2, 2) << "additive: glow-eligible";
    EXPECT_EQ(surface_stencil(105, 55) & 2, 0) << "opaque 2D: not";
    EXPECT_EQ(surface_stencil(105, 35) & 2, 2) << "an additive line drawn at once";
    EXPECT_EQ(surface_stencil(105, 36) & 2, 0) << "only the line's own pixels";
    EXPECT_EQ(surface_stencil(105, 75) & 2, 0) << "an opaque line";
    // The same additive red over the same grey, once without and once with marking. A marking pass
    // that also wrote colour would add the red twice or otherwise change the second one.
    EXPECT_EQ(surface_rgba(105, 15), surface_rgba(15, 15)) << "the marking pass writes no colour";
    gl_renderer_set_bloom(0.0f);
}

// A native-wide present names its own surface for the side bands and, with the fast composite, the
// VRAM surface under its 4:3 centre: a 426-wide picture with a 53-column band on a 1280 x 720 window
// maps the centre into window columns round(1280 * 53/426) = 159 .. round(1280 * 373/426) = 1121,
// where the VRAM surface's marks replace the wide surface's own.
TEST_F(GlowDepth, NativeWidePresentMapsTheCentreSurfaceIntoItsColumns) {
    GL_PRESENT_WINDOW(1280, 720);
    ASSERT_EQ(start(1), 1);
    write("mask.glsl", "void main() { o = vec4(textureLod(u_m, v_uv, 0.0).rrr, 1.0); }\n");
    gl_renderer_set_post_shader(write("mask.pfx", "pfx 1\npass m\n  shader mask.glsl\n  input u_m mask\n").c_str());
    ASSERT_EQ(s_bcls_on, 1);
    gl_renderer_set_wide_fast(1);
    // 426 columns are the 320 of the 4:3 picture plus 53 on either side.
    glb_wide_configure(426, 53);
    // Setting the target makes the wide surface for display base 64 exist. It is disabled again at
    // once, as this test writes its marks into the surface directly and replays no drawing.
    ASSERT_NE(glb_wide_set_target(64), 0u);
    glb_wide_disable_target();
    // Finds the surface's slot by its base. The loop has no bound of its own and relies on the
    // target having been set successfully just above, so that the base is in the table.
    int slot = 0;
    while (s_wide_base[slot] != 64) ++slot;
    // With a 16:9 display the picture fills the 1280 x 720 window, so one picture row is three
    // window rows and one wide column about 3.005 window columns.
    gl_renderer_set_display_aspect(16, 9);
    // Columns 10 to 29 and rows 100 to 119 of the wide surface appear around window columns 30 to
    // 90 and rows 300 to 359; the first case samples column 60, row 330.
    surface_clear(10, 100, 20, 20, GL_STENCIL_BUFFER_BIT, 2, 1.0, s_wide_fbo[slot]);   // side band
    // Appears around window columns 601 to 661 and rows 450 to 509. That lies in the centre, where
    // the VRAM surface is used, so the sample at column 630, row 480 must stay black.
    surface_clear(200, 150, 20, 20, GL_STENCIL_BUFFER_BIT, 2, 1.0, s_wide_fbo[slot]);  // under the centre
    // VRAM column 164 is picture column 100, which is wide column 153. The 40 columns from there
    // reach window columns 460 to 579, and rows 50 to 79 become 150 to 239; the sample at column
    // 520, row 195 lies inside.
    surface_clear(64 + 100, 50, 40, 30, GL_STENCIL_BUFFER_BIT, 2, 1.0);                 // VRAM, in the centre
    gl_renderer_invalidate_present();
    ASSERT_EQ(gl_renderer_present_wide_fbo(64, 0, 240, 0), 1);
    ASSERT_EQ(g_shown.w, 1280);
    const auto at = [](int x, int row) { return g_shown.px[size_t(row) * 1280 + x] & 0xFFFFFFu; };
    const struct {
        const char* what;
        int x, row;
        uint32_t want;
    } cases[] = {
        {"side band marked on the wide surface", 60, 330, 0xFFFFFF},
        {"side band unmarked", 60, 200, 0},
        {"centre marked on VRAM", 520, 195, 0xFFFFFF},
        {"centre unmarked on VRAM", 520, 400, 0},
        {"wide surface's own mark under the centre", 630, 480, 0},
        {"last band column before the centre", 158, 195, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(at(c.x, c.row), c.want) << c.what;
    // The left edge of the centre is its first column, 1600 * 0.125 = 200. The right edge, 1600 *
    // 0.875 = 1400, is the first column after it.
    EXPECT_EQ(pfx_centre_column(1600, 0.125f), 200);
    EXPECT_EQ(pfx_centre_column(1600, 0.875f), 1400) << "columns 200 to 1399";
    // The aspect is a global setting that the fixture's reset does not touch, so it goes back to
    // 4:3 here.
    gl_renderer_set_display_aspect(4, 3);
}

// Primitives replayed into a native-wide surface carry their glow marks there too, drawn at once and
// drawn from the queue of batches bound for the surface.
TEST_F(GlowDepth, NativeWideReplayMarksTheWideSurface) {
    GL_PRESENT_WINDOW(320, 240);
    ASSERT_EQ(start(1), 1);
    gl_renderer_set_bloom(1.0f);
    // The fast composite takes the centre of the picture from the VRAM surface. It is off here
    // because the test reads marks in the centre columns of the wide surface itself.
    gl_renderer_set_wide_fast(0);
    glb_wide_configure(426, 53);
    const int queue_was = s_hq_wide_on;
    // Runs the same drawing along both paths into the wide surface: 1 collects batches in a queue
    // for it, 0 draws them at once. The old setting is put back after the loop.
    for (const int queued : {1, 0}) {
        s_hq_wide_on = queued;
        glb_fill_rect(0, 0, 320, 240, 0x2108);  // fills clear the marks
        ASSERT_NE(glb_wide_set_target(0), 0u);
        int slot = 0;
        while (s_wide_base[slot] != 0) ++slot;
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_wide_fbo[slot]);  // no marks left from the case before
        // The wide surface outlives one round of the loop, so marks from the queued round would
        // make the direct round pass without drawing anything. The scissor is not set here, as the
        // whole stencil has to go.
        glClearStencil(0);
        glClear(GL_STENCIL_BUFFER_BIT);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glb_set_semi_transparency(1, 1);  // additive
        glb_draw_flat_rect(100, 10, 20, 20, 0x1F);
        // Flushed before the mask setting changes, so the two additive rectangles go out as
        // separate batches, one without and one with the mask bit.
        flush_batches(kSitePresent);
        glb_set_mask_bits(1, 0);  // also sets the mask bit (stencil bit 0)
        glb_draw_flat_rect(140, 10, 20, 20, 0x1F);
        flush_batches(kSitePresent);
        glb_set_mask_bits(0, 0);
        glb_set_semi_transparency(0, 0);
        glb_draw_flat_rect(100, 50, 20, 20, 0x1F);
        gl_renderer_flush_cpu_uploads();
        flush_batches(kSitePresent);
        // Flushing the batches can leave replays waiting in the wide surface's own queue. They
        // have to be drawn before the stencil is read and before the target is switched off.
        hiw_flush_if_any();
        glb_wide_disable_target();
        // The target's base is 0, so VRAM column x sits at wide column 53 + x, after the left side
        // band: 105 is read at 158 and 145 at 198.
        const auto wide_stencil = [&](int x, int y) {
            return read_one<uint8_t>(s_wide_fbo[slot], x, y, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE);
        };
        EXPECT_EQ(surface_stencil(105, 15) & 2, 2) << "VRAM surface, queued " << queued;
        EXPECT_EQ(wide_stencil(53 + 105, 15) & 2, 2) << "additive, replayed, queued " << queued;
        EXPECT_EQ(wide_stencil(53 + 105, 55) & 2, 0) << "opaque 2D, replayed, queued " << queued;
        // The whole stencil value is compared, not just the glow bit: mask bit 1 plus glow mark 2
        // gives 3. A mark written without masking the other bit would leave 2.
        EXPECT_EQ(wide_stencil(53 + 145, 15), 3) << "the mark keeps the mask bit, queued " << queued;
        EXPECT_EQ(surface_stencil(145, 15), 3) << "on both surfaces, queued " << queued;
    }
    s_hq_wide_on = queue_was;
    gl_renderer_set_bloom(0.0f);
}

// --- The presentation provider --------------------------------------------------------------------

class PresProvider : public PfxExecutor {
  protected:
    // The base picture is prepared first, then OpenGL is made the current backend, which the tests
    // of the provider calls run with. TearDown returns to the software backend.
    void SetUp() override {
        PfxExecutor::SetUp();
        gr_set_backend(GR_BACKEND_OPENGL);
    }
    void TearDown() override {
        // Providers are registered globally, and those here refer to static variables of a single
        // test. Removing the provider first keeps a later present from calling one whose test is
        // over.
        psx_presentation_gpu_set_provider(nullptr, nullptr);
        gr_set_backend(GR_BACKEND_SOFTWARE);
        PfxExecutor::TearDown();
    }
    // A rectangle as two triangles with texture coordinates from (u0, v0) across it.
    static void quad(PresentationTriangle* out, uint32_t state, double x0, double y0, double x1, double y1,
                     float u0 = 0, float v0 = 0, float r = 0.5f, float g = 0.5f, float b = 0.5f) {
        // One texel per pixel: a rectangle 16 wide runs from u0 to u0 + 16. The default colour of
        // 0.5 is the neutral 128/128, which leaves a modulated texel as it is; with 0.25 it is
        // halved. The two triangles share the diagonal from top right to bottom left and use the
        // same state index.
        const float u1 = u0 + float(x1 - x0), v1 = v0 + float(y1 - y0);
        const PresentationTriVertex a{x0, y0, 1.0, u0, v0, r, g, b, 1}, bb{x1, y0, 1.0, u1, v0, r, g, b, 1},
            c{x0, y1, 1.0, u0, v1, r, g, b, 1}, d{x1, y1, 1.0, u1, v1, r, g, b, 1};
        out[0] = PresentationTriangle{0, state, 0, {a, bb, c}};
        out[1] = PresentationTriangle{0, state, 0, {bb, d, c}};
    }
    static PresentationDrawState whole(int16_t blend, uint32_t flags) {
        // A state that draws over the whole VRAM area; the area's and the texture's limits are
        // inclusive. blend is -1 for opaque or 0 to 3 for a blend mode. In flags, 1 is textured, 2
        // raw texels without colour modulation, 4 sets the mask bit, 8 checks it and 16 dithers.
        PresentationDrawState s{};
        s.blend = blend;
        s.flags = flags;
        s.area_x1 = 1023;
        s.area_y1 = 511;
        s.tex_limits[2] = s.tex_limits[3] = 255;
        return s;
    }
    // The output's RGBA8 rectangle as 0xRRGGBBAA, rows in VRAM order.
    static std::vector<uint32_t> output(int x, int y, int w, int h) {
        std::vector<uint8_t> rgba(size_t(w) * h * 4);
        // A failed read gives an empty vector, so callers check the size before indexing, or use
        // at(0), which throws instead of reading out of bounds.
        if (!psx_presentation_gpu_read_rgba(rgba.data(), rgba.size(), x, y, w, h)) return {};
        std::vector<uint32_t> px(size_t(w) * h);
        for (size_t i = 0; i < px.size(); ++i)
            px[i] = uint32_t(rgba[i * 4]) << 24 | uint32_t(rgba[i * 4 + 1]) << 16 | uint32_t(rgba[i * 4 + 2]) << 8 |
                    rgba[i * 4 + 3];
        return px;
    }
    static PresentationTriangle flat(double x0, double y0, double x1, double y1, double x2, double y2, float r,
                                     float g, float b) {
        // An untextured triangle with one colour. Zero initialisation leaves its state index at 0,
        // so it draws with the first state of the list.
        PresentationTriangle t{};
        const double xy[3][2] = {{x0, y0}, {x1, y1}, {x2, y2}};
        for (int i = 0; i < 3; ++i) t.v[i] = PresentationTriVertex{xy[i][0], xy[i][1], 1.0, 0, 0, r, g, b, 1};
        return t;
    }
};

TEST_F(PresProvider, ProviderOutputReplacesThePresentedPicture) {
    GL_PRESENT_WINDOW(320, 240);
    ASSERT_EQ(start(1), 1);
    static int asked = 0;
    // The static keeps its value if the test is repeated in the same process, hence the explicit
    // reset. It is static because a lambda passed as a plain function pointer cannot capture.
    asked = 0;
    psx_presentation_gpu_set_provider(
        [](void*, int, int, int, int, int, int32_t out[4]) {
            ++asked;
            out[0] = 0;
            out[1] = 0;
            out[2] = 320;
            out[3] = 240;
            return 1;
        },
        nullptr);
    const std::vector<uint32_t> plain = present();  // nothing rendered yet: the renderer's picture
    EXPECT_EQ(asked, 1) << "asked all the same: it may render when asked";
    PresentationDrawState state{};
    state.blend = -1;
    state.area_x1 = 1023;
    state.area_y1 = 511;
    const PresentationTriangle tris[2] = {flat(0, 0, 320, 0, 0, 240, 1, 0, 0), flat(320, 0, 320, 240, 0, 240, 1, 0, 0)};
    // The list refers to state 0 while passing no states at all. It must be refused before the
    // output exists, so the version is read after it.
    EXPECT_EQ(psx_presentation_gpu_render(tris, 2, &state, 0), 0) << "a state index equal to the state count";
    const uint64_t before = psx_presentation_gpu_output_version();
    ASSERT_EQ(psx_presentation_gpu_render(tris, 2, &state, 1), 1);
    const uint64_t version = psx_presentation_gpu_output_version();
    EXPECT_GT(version, before);
    // Waits for the GPU, so that whether the output is ready does not depend on timing. Readiness
    // is tied to the exact version: an older number is refused even though newer output is
    // complete.
    glFinish();
    EXPECT_EQ(psx_presentation_gpu_output_ready(version), 1);
    EXPECT_EQ(psx_presentation_gpu_output_ready(version - 1), 0);
    const std::vector<uint32_t> shown = present();
    EXPECT_EQ(asked, 2);
    EXPECT_NE(shown, plain);
    // Full red through the renderer's untextured program: the console's 5-bit level 31.
    const uint32_t top = s_accurate_blend ? 248 : 255;
    EXPECT_EQ(shown[size_t(120) * 320 + 160], top << 16);
    // s_pres_seq is the number of the next present, so the last record is one below it. A null
    // destination is refused and returns 0.
    EXPECT_EQ(gl_renderer_pres_get(s_pres_seq - 1, nullptr), 0);
    PresRecord rec{};
    ASSERT_EQ(gl_renderer_pres_get(s_pres_seq - 1, &rec), 1);
    EXPECT_EQ(rec.kind, 6);
    uint8_t rgba[10 * 10 * 4];
    ASSERT_EQ(psx_presentation_gpu_read_rgba(rgba, sizeof rgba, 5, 5, 10, 10), 1);
    EXPECT_EQ(rgba[0], top);
    EXPECT_EQ(rgba[1], 0);
    EXPECT_EQ(psx_presentation_gpu_read_rgba(rgba, sizeof rgba - 1, 5, 5, 10, 10), 0) << "short buffer";
    // A provider that declines shows the renderer's picture again.
    psx_presentation_gpu_set_provider([](void*, int, int, int, int, int, int32_t*) { return 0; }, nullptr);
    EXPECT_EQ(present(), plain);
}

TEST_F(PresProvider, AProviderThatRendersWhenAskedIsShownThatFrame) {
    GL_PRESENT_WINDOW(320, 240);
    ASSERT_EQ(start(1), 1);
    const std::vector<uint32_t> plain = present();
    static PresentationDrawState state;
    static PresentationTriangle tris[2];
    static int rendered;
    state = whole(-1, 0);
    // The two triangles cover all of 1024 x 512, so whichever rectangle the provider is asked for
    // is red.
    tris[0] = flat(0, 0, 1024, 0, 0, 512, 1, 0, 0);
    tris[1] = flat(1024, 0, 1024, 512, 0, 512, 1, 0, 0);
    rendered = 0;
    psx_presentation_gpu_set_provider(
        [](void*, int x, int y, int w, int h, int, int32_t out[4]) {
            // Renders from inside the present that is asking, then returns the requested rectangle
            // unchanged. The result has to appear in this same present, not in the next one.
            rendered += psx_presentation_gpu_render(tris, 2, &state, 1);
            out[0] = x, out[1] = y, out[2] = w, out[3] = h;
            return 1;
        },
        nullptr);
    const std::vector<uint32_t> shown = present();
    EXPECT_EQ(rendered, 1);
    EXPECT_NE(shown, plain) << "the output it rendered in the call";
}

TEST_F(PresProvider, AnUnchangedFrameStillAsksTheProvider) {
    GL_PRESENT_WINDOW(320, 240);
    ASSERT_EQ(start(1), 1);
    static int accept, asked;
    accept = asked = 0;
    psx_presentation_gpu_set_provider(
        [](void*, int x, int y, int w, int h, int, int32_t out[4]) {
            ++asked;
            out[0] = x, out[1] = y, out[2] = w, out[3] = h;
            return accept;
        },
        nullptr);
    const PresentationDrawState state = whole(-1, 0);
    const PresentationTriangle tris[2] = {flat(0, 0, 1024, 0, 0, 512, 1, 0, 0),
                                          flat(1024, 0, 1024, 512, 0, 512, 1, 0, 0)};
    ASSERT_EQ(psx_presentation_gpu_render(tris, 2, &state, 1), 1);
    const std::vector<uint32_t> plain = present();  // declined: the renderer's picture
    // After a change some presents are forced and not skipped. This loop uses them up, giving up
    // after 16, so that the present measured below can be skipped. present() would not do, because
    // it invalidates and thereby forces the frame again.
    int forced = 1;
    for (int i = 0; i < 16 && forced > 0; ++i) {
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        gl_renderer_present_probe_take(nullptr, nullptr, nullptr, &forced);
    }
    ASSERT_EQ(forced, 0);
    // Clears the skips counted during the loop. Taking the probe below also empties it, which is
    // why the second reading is 0 and not still 1.
    gl_renderer_present_probe_reset();
    asked = 0;
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    uint64_t skips = 0;
    gl_renderer_present_probe_take(&skips, nullptr, nullptr, nullptr);
    EXPECT_EQ(skips, 1u) << "declined again: skipped as unchanged";
    EXPECT_EQ(asked, 1);
    accept = 1;
    // Nothing in VRAM has changed, so the skip must be decided after the provider was asked;
    // deciding first would hide its picture until the game draws again.
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_present_probe_take(&skips, nullptr, nullptr, nullptr);
    EXPECT_EQ(skips, 0u);
    EXPECT_EQ(asked, 2);
    EXPECT_NE(g_shown.px, plain) << "the provider's picture, though VRAM is unchanged";
}

TEST_F(PresProvider, ItsPictureNeedsTheDisplaysRectangleInsideVramAndNoVrSession) {
    GL_PRESENT_WINDOW(320, 240);
    ASSERT_EQ(start(1), 1);
    static int32_t given[4];
    static int asked = 0;
    psx_presentation_gpu_set_provider(
        [](void*, int, int, int, int, int, int32_t out[4]) {
            ++asked;
            std::copy(given, given + 4, out);
            return 1;
        },
        nullptr);
    // Taken before anything is rendered, so the provider has no output yet and this is the
    // renderer's own picture, against which the cases below are compared.
    const std::vector<uint32_t> plain = present();
    const PresentationDrawState state = whole(-1, 0);
    const PresentationTriangle tris[2] = {flat(0, 0, 1024, 0, 0, 512, 1, 0, 0),
                                          flat(1024, 0, 1024, 512, 0, 512, 1, 0, 0)};
    ASSERT_EQ(psx_presentation_gpu_render(tris, 2, &state, 1), 1);
    struct Case {
        const char* what;
        int32_t rect[4];
        bool vr_session, shown;
        int asked;
    };
    // The limits are tried at the last value that fits and one beyond it: 704 + 320 = 1024 and 272
    // + 240 = 512 fit, while 705 and 273 end one column or row outside. The size must equal the
    // display's 320 x 240 exactly. In a VR session the provider is not even asked, hence the count
    // of 0.
    const Case cases[] = {
        {"the display's own rectangle", {0, 0, 320, 240}, false, true, 1},
        {"elsewhere inside VRAM", {704, 272, 320, 240}, false, true, 1},
        {"another width", {0, 0, 321, 240}, false, false, 1},
        {"another height", {0, 0, 320, 239}, false, false, 1},
        {"left of VRAM", {-1, 0, 320, 240}, false, false, 1},
        {"above VRAM", {0, -1, 320, 240}, false, false, 1},
        {"past the right edge", {705, 0, 320, 240}, false, false, 1},
        {"past the bottom", {0, 273, 320, 240}, false, false, 1},
        {"during a VR session", {0, 0, 320, 240}, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::copy(c.rect, c.rect + 4, given);
        asked = 0;
        std::vector<uint32_t> shown;
        if (c.vr_session) {
            // The session lasts until the end of this block, so it covers one present. The check
            // after the loop confirms that it is over.
            vr_test::ScopedVrSession vr;
            ASSERT_EQ(psx_openxr_session_active(), 1);
            shown = present();
        } else {
            shown = present();
        }
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(shown != plain, c.shown);
    }
    EXPECT_EQ(psx_openxr_session_active(), 0);
}

TEST_F(PresProvider, SnapshotsAreSharedByEpochAndCounted) {
    GL_PRESENT_WINDOW(320, 240);
    ASSERT_EQ(start(1), 1);
    const PresentationGpuSnapshot a = psx_presentation_gpu_snapshot();
    const PresentationGpuSnapshot b = psx_presentation_gpu_snapshot();
    ASSERT_NE(a, 0u);
    EXPECT_EQ(a, b) << "no upload between them";
    // A snapshot holds the whole of VRAM, so the buffer must have room for kW * kH words whatever
    // part is examined.
    std::vector<uint16_t> words(size_t(kW) * kH);
    ASSERT_EQ(psx_presentation_gpu_snapshot_read_vram(a, words.data()), 1);
    EXPECT_EQ(words[size_t(150) * kW + 50], vram[size_t(150) * kW + 50]);
    EXPECT_EQ(words[size_t(10) * kW + 10], vram[size_t(10) * kW + 10]);
    // Both snapshot calls returned the same id, and each counted as a reference, which makes two.
    // This release leaves one, the retain makes it two again, and the two releases that follow
    // free the capture.
    psx_presentation_gpu_release(a);
    EXPECT_EQ(psx_presentation_gpu_retain(a), 1) << "one reference left";
    psx_presentation_gpu_release(a);
    psx_presentation_gpu_release(a);
    EXPECT_EQ(psx_presentation_gpu_retain(a), 0) << "released twice: gone";
    EXPECT_EQ(psx_presentation_gpu_snapshot_read_vram(a, words.data()), 0);
    EXPECT_EQ(psx_presentation_gpu_retain(0), 0);
}

// A 16 x 16 texture of 15-bit texels at VRAM (512, 0): red on the left half, blue with the
// semi-transparency bit on the right half.
class PresProviderTextured : public PresProvider {
  protected:
    // The low bits give the page's column in steps of 64, so 8 is x = 512; bits 7 and 8 give the
    // colour depth, where 2 means direct 15-bit texels.
    static constexpr uint16_t kPage15 = 8 | (2 << 7);
    uint32_t top = 0;  // the console's 5-bit level 31 as the output holds it
    void SetUp() override {
        PresProvider::SetUp();
        // Written before begin() starts the renderer, so the texture is part of the VRAM that the
        // tests capture. 0x001F is red with bit 15 clear; 0xFC00 is blue level 31 with bit 15 set.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) vram[size_t(y) * kW + 512 + x] = x < 8 ? 0x001F : 0xFC00;
    }
    bool begin(int scale) {
        // top is set only after a successful start, because it depends on the blend mode the
        // renderer runs with. Tests assert on the result before using it.
        if (start(scale) != 1) return false;
        top = s_accurate_blend ? 248 : 255;
        return true;
    }
    PresentationDrawState textured(PresentationGpuSnapshot snap, int16_t blend, uint32_t flags) const {
        PresentationDrawState s = whole(blend, 1 | flags);
        s.snapshot = snap;
        s.texture_page = kPage15;
        return s;
    }
    uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) const { return r << 24 | g << 16 | b << 8 | a; }
};

TEST_F(PresProviderTextured, TexelsComeFromTheSnapshotWithTheStateBlend) {
    GL_PRESENT_WINDOW(320, 240);
    ASSERT_TRUE(begin(1));
    const PresentationGpuSnapshot snap = psx_presentation_gpu_snapshot();
    ASSERT_NE(snap, 0u);
    // A green ground, then the texture over its corner: additive (mode 1), then opaque.
    for (int16_t blend : {int16_t(1), int16_t(-1)}) {
        const PresentationDrawState states[2] = {whole(-1, 0), textured(snap, blend, 2)};
        PresentationTriangle tris[4];
        quad(tris, 0, 0, 0, 32, 32, 0, 0, 0, 1, 0);
        // Drawn after the ground in the same list with state 1, so the blend works on what the
        // first two triangles left. The pixels at 3 and 12 fall in the red and the blue half of
        // the texture.
        quad(tris + 2, 1, 0, 0, 16, 16);
        ASSERT_EQ(psx_presentation_gpu_render(tris, 4, states, 2), 1) << blend;
        const std::vector<uint32_t> px = output(0, 0, 48, 48);
        ASSERT_EQ(px.size(), size_t(48) * 48);
        const auto at = [&](int x, int y) { return px[size_t(y) * 48 + x]; };
        EXPECT_EQ(at(3, 8), rgba(top, 0, 0, 0)) << "texel without the bit replaces the ground; " << blend;
        // Additive blending keeps the green ground and adds blue, while the opaque state replaces
        // it. Alpha is 255 because it holds the texel's bit 15, which is clear in the red half.
        EXPECT_EQ(at(12, 8), blend < 0 ? rgba(0, 0, top, 255) : rgba(0, top, top, 255))
            << "texel with the bit, blended by the state; " << blend;
        EXPECT_EQ(at(20, 20), rgba(0, top, 0, 0));
        EXPECT_EQ(at(40, 40), 0u) << "outside every triangle: transparent black";
    }
    // The colour modulates unless the state is raw: 64/128 halves the red.
    const PresentationDrawState half = textured(snap, -1, 0);
    PresentationTriangle tris[2];
    quad(tris, 0, 0, 0, 16, 16, 0, 0, 0.25f, 0.25f, 0.25f);
    ASSERT_EQ(psx_presentation_gpu_render(tris, 2, &half, 1), 1);
    // Neutral is 128, so a colour of 64 halves level 31 to about 15. The allowed difference of 8
    // is one 5-bit step, which covers rounding either way.
    const uint32_t red = output(3, 8, 1, 1).at(0) >> 24;
    EXPECT_NEAR(double(red), top / 2.0, 8.0);
    psx_presentation_gpu_release(snap);
}

TEST_F(PresProviderTextured, MaskBitsAreSetAndChecked) {
    GL_PRESENT_WINDOW(320, 240);
    ASSERT_TRUE(begin(1));
    const PresentationGpuSnapshot snap = psx_presentation_gpu_snapshot();
    ASSERT_NE(snap, 0u);
    // Red marks the left half, blue draws only where no mark is; then the texture over both halves,
    // also checking: it lands on the blue half only (its blue texels carry the bit into alpha).
    const PresentationDrawState states[3] = {whole(-1, 4), whole(-1, 8), textured(snap, -1, 2 | 8)};
    PresentationTriangle tris[6];
    quad(tris, 0, 0, 0, 8, 16, 0, 0, 1, 0, 0);
    quad(tris + 2, 1, 0, 0, 16, 16, 0, 0, 0, 0, 1);
    quad(tris + 4, 2, 0, 0, 16, 16);
    // Passes three states though the four triangles use two of them; an unused state is accepted.
    // This shows the marks alone, before the texture is added.
    ASSERT_EQ(psx_presentation_gpu_render(tris, 4, states, 3), 1);
    std::vector<uint32_t> px = output(0, 0, 16, 16);
    EXPECT_EQ(px[size_t(8) * 16 + 3], rgba(top, 0, 0, 255)) << "marked: the mask bit is in alpha";
    EXPECT_EQ(px[size_t(8) * 16 + 12], rgba(0, 0, top, 0)) << "checked draw over no mark";
    // A render replaces the whole output, so the longer list repeats the first four triangles and
    // then adds the texture. Red still has alpha 255 from state 0; blue gains its alpha from the
    // texel's bit.
    ASSERT_EQ(psx_presentation_gpu_render(tris, 6, states, 3), 1);
    px = output(0, 0, 16, 16);
    EXPECT_EQ(px[size_t(8) * 16 + 3], rgba(top, 0, 0, 255)) << "the red texel did not land on the mark";
    EXPECT_EQ(px[size_t(8) * 16 + 12], rgba(0, 0, top, 255)) << "the blue texel landed";
    psx_presentation_gpu_release(snap);
}

TEST_F(PresProviderTextured, DitherFollowsTheStateFlag) {
    GL_PRESENT_WINDOW(320, 240);
    ASSERT_TRUE(begin(1));
    const int dither = s_dither_mode;
    // Dithering needs both this renderer setting and flag 16 of the state. The setting is on for
    // both rounds, so the flag alone makes the difference.
    s_dither_mode = 1;
    for (uint32_t flags : {0u, 16u}) {
        const PresentationDrawState st = whole(-1, flags);
        PresentationTriangle tris[2];
        // 80 is exactly level 10 (10 * 8). A small negative dither offset already drops a pixel to
        // level 9, whereas without dithering they all stay at 10.
        quad(tris, 0, 0, 0, 16, 16, 0, 0, 80 / 255.0f, 80 / 255.0f, 80 / 255.0f);  // on a level boundary
        ASSERT_EQ(psx_presentation_gpu_render(tris, 2, &st, 1), 1);
        std::vector<uint32_t> px = output(2, 2, 8, 8);
        // Sorting brings equal colours together, so std::unique can count the distinct ones. The 8
        // x 8 sample is larger than the dither pattern's 4 x 4 repeat.
        std::sort(px.begin(), px.end());
        const size_t levels = size_t(std::unique(px.begin(), px.end()) - px.begin());
        if (flags)
            EXPECT_GT(levels, 1u) << "dithered";
        else
            EXPECT_EQ(levels, 1u) << "plain";
    }
    s_dither_mode = dither;
}

TEST_F(PresProviderTextured, BadListsAreRefusedWholeAndEmptyOnesClear) {
    GL_PRESENT_WINDOW(320, 240);
    ASSERT_TRUE(begin(1));
    const PresentationGpuSnapshot snap = psx_presentation_gpu_snapshot();
    ASSERT_NE(snap, 0u);
    PresentationTriangle tris[2];
    quad(tris, 0, 0, 0, 16, 16);
    const PresentationDrawState good = textured(snap, 0, 0);
    ASSERT_EQ(psx_presentation_gpu_render(tris, 2, &good, 1), 1);
    const uint64_t version = psx_presentation_gpu_output_version();
    // Each entry breaks one thing in a copy of a list that renders. The damage goes into the
    // second triangle or the shared state, so the loop also shows that a list is checked
    // completely before drawing: a good first triangle must not reach the output or move its
    // version.
    const struct {
        const char* what;
        void (*spoil)(PresentationDrawState&, PresentationTriangle&);
    } cases[] = {
        {"no snapshot", [](PresentationDrawState& s, PresentationTriangle&) { s.snapshot = 0; }},
        {"dead snapshot", [](PresentationDrawState& s, PresentationTriangle&) { s.snapshot += 1000; }},
        {"colour depth 3", [](PresentationDrawState& s, PresentationTriangle&) { s.texture_page |= 3 << 7; }},
        {"CLUT below VRAM", [](PresentationDrawState& s, PresentationTriangle&) { s.clut_y = 512; }},
        {"CLUT right of VRAM", [](PresentationDrawState& s, PresentationTriangle&) { s.clut_x = 1024; }},
        {"texture limit 256", [](PresentationDrawState& s, PresentationTriangle&) { s.tex_limits[2] = 256; }},
        {"blend 4", [](PresentationDrawState& s, PresentationTriangle&) { s.blend = 4; }},
        {"blend -2", [](PresentationDrawState& s, PresentationTriangle&) { s.blend = -2; }},
        {"flags 32", [](PresentationDrawState& s, PresentationTriangle&) { s.flags = 33; }},
        {"filter 4", [](PresentationDrawState& s, PresentationTriangle&) { s.filter = 4; }},
        {"window of 21 bits", [](PresentationDrawState& s, PresentationTriangle&) { s.texture_window = 0x100000; }},
        {"area past x 1023", [](PresentationDrawState& s, PresentationTriangle&) { s.area_x1 = 1024; }},
        {"area above y 0", [](PresentationDrawState& s, PresentationTriangle&) { s.area_y0 = -1; }},
        {"negative q", [](PresentationDrawState&, PresentationTriangle& t) { t.v[1].q = -0.5; }},
        {"x too far", [](PresentationDrawState&, PresentationTriangle& t) { t.v[2].x = 2e7; }},
        {"NaN colour", [](PresentationDrawState&, PresentationTriangle& t) { t.v[0].g = NAN; }},
        {"infinite u", [](PresentationDrawState&, PresentationTriangle& t) { t.v[0].u = INFINITY; }},
    };
    for (const auto& c : cases) {
        PresentationDrawState s = good;
        PresentationTriangle bad[2] = {tris[0], tris[1]};
        c.spoil(s, bad[1]);
        EXPECT_EQ(psx_presentation_gpu_render(bad, 2, &s, 1), 0) << c.what;
        EXPECT_EQ(psx_presentation_gpu_output_version(), version) << c.what << ": the output is untouched";
    }
    // One above a limit of 0x40000 triangles, and below one above 0x10000 states. The arrays
    // passed are far shorter than these counts, so the refusal has to come before the list is
    // read.
    EXPECT_EQ(psx_presentation_gpu_render(tris, 0x40001, &good, 1), 0) << "too many triangles";
    EXPECT_EQ(psx_presentation_gpu_render(nullptr, 0, nullptr, 0x10001), 0) << "too many states";
    EXPECT_EQ(psx_presentation_gpu_render(nullptr, 2, &good, 1), 0) << "no triangles";
    // An empty area draws nothing and fails nothing.
    PresentationDrawState empty = good;
    // The limits are inclusive, so left 5 and right 4 describe no column at all. Unlike an area
    // outside VRAM this is valid: the call succeeds and the output comes out clear.
    empty.area_x1 = 4;
    empty.area_x0 = 5;
    ASSERT_EQ(psx_presentation_gpu_render(tris, 2, &empty, 1), 1);
    EXPECT_EQ(output(3, 8, 1, 1).at(0), 0u);
    // An empty list clears to transparent black and moves the version on.
    ASSERT_EQ(psx_presentation_gpu_render(tris, 2, &good, 1), 1);
    // Makes sure there is something to clear, as the check for an empty output would otherwise
    // prove nothing.
    EXPECT_NE(output(3, 8, 1, 1).at(0), 0u);
    const uint64_t drawn = psx_presentation_gpu_output_version();
    // Null pointers are accepted here because there are no triangles to read, even though the
    // state count is 1.
    ASSERT_EQ(psx_presentation_gpu_render(nullptr, 0, nullptr, 1), 1);
    EXPECT_GT(psx_presentation_gpu_output_version(), drawn);
    const std::vector<uint32_t> cleared = output(0, 0, 16, 16);
    EXPECT_EQ(std::count(cleared.begin(), cleared.end(), 0u), 256);
    psx_presentation_gpu_release(snap);
}

TEST_F(PresProviderTextured, ReadsReduceAndPicturesKeepTheScale) {
    GL_PRESENT_WINDOW(320, 240);
    ASSERT_TRUE(begin(4));
    const PresentationDrawState st = whole(-1, 0);
    PresentationTriangle tris[2];
    // Covers columns 5 to 9, the left half of the region read back, so index 2 is inside and index
    // 7 outside.
    quad(tris, 0, 5, 5, 10, 15, 0, 0, 1, 0, 0);
    ASSERT_EQ(psx_presentation_gpu_render(tris, 2, &st, 1), 1);
    // At scale 4 the region is 40 x 40 pixels in the output, but a read returns one pixel per VRAM
    // position.
    const std::vector<uint32_t> px = output(5, 5, 10, 10);
    ASSERT_EQ(px.size(), 100u) << "400 bytes for 10 x 10 at scale 4";
    EXPECT_EQ(px[size_t(4) * 10 + 2], rgba(top, 0, 0, 0));
    EXPECT_EQ(px[size_t(4) * 10 + 7], 0u);
    const std::string path = (dir / "out.png").string();
    ASSERT_EQ(psx_presentation_gpu_write_png(path.c_str(), 5, 5, 10, 10), 1);
    std::ifstream f(path, std::ios::binary);
    // The first 24 bytes of a PNG are the 8-byte signature, the header chunk's length and type,
    // then width at offset 16 and height at 20, both big-endian.
    std::vector<unsigned char> head(24);
    f.read(reinterpret_cast<char*>(head.data()), 24);
    const auto be32 = [&](int o) { return uint32_t(head[o]) << 24 | head[o + 1] << 16 | head[o + 2] << 8 | head[o + 3]; };
    EXPECT_EQ(be32(16), 40u) << "the full-resolution width";
    EXPECT_EQ(be32(20), 40u);
    // The parent directory does not exist, so the file cannot be created and the call reports
    // failure.
    EXPECT_EQ(psx_presentation_gpu_write_png((dir / "no" / "such.png").string().c_str(), 5, 5, 10, 10), 0);
    EXPECT_EQ(psx_presentation_gpu_write_png(path.c_str(), 1020, 5, 10, 10), 0) << "past the right edge";
}

TEST_F(PresProviderTextured, TheRendererGlStateIsPutBack) {
    GL_PRESENT_WINDOW(320, 240);
    ASSERT_TRUE(begin(1));
    // The capture flushes the renderer's queued drawing first, which sets state of its own.
    const PresentationGpuSnapshot snap = psx_presentation_gpu_snapshot();
    ASSERT_NE(snap, 0u);
    // A state unlike the one the provider draws with.
    glEnable(GL_SCISSOR_TEST);
    glScissor(1, 2, 3, 4);
    p_glBlendColor(0.25f, 0.5f, 0.75f, 1.0f);
    p_glBlendEquationSeparate(GL_FUNC_SUBTRACT, GL_MAX);
    const auto func_sep = reinterpret_cast<PFNGLSTENCILFUNCSEPARATEPROC>(SDL_GL_GetProcAddress("glStencilFuncSeparate"));
    const auto op_sep = reinterpret_cast<PFNGLSTENCILOPSEPARATEPROC>(SDL_GL_GetProcAddress("glStencilOpSeparate"));
    const auto mask_sep = reinterpret_cast<PFNGLSTENCILMASKSEPARATEPROC>(SDL_GL_GetProcAddress("glStencilMaskSeparate"));
    ASSERT_TRUE(func_sep && op_sep && mask_sep);
    // Front and back get different stencil settings on purpose. Restoring both faces with one
    // common value would then show as a difference.
    func_sep(GL_BACK, GL_LESS, 3, 7);
    op_sep(GL_FRONT, GL_INCR, GL_DECR, GL_INVERT);
    mask_sep(GL_BACK, 0x5A);
    glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
    glClearStencil(9);
    glPixelStorei(GL_PACK_ALIGNMENT, 8);
    // Reads up to four values into a zeroed array, so names with one value and names with four can
    // be compared in the same way.
    const auto integer = [](GLenum name) {
        GLint v[4] = {};
        glGetIntegerv(name, v);
        return std::vector<GLint>(v, v + 4);
    };
    const GLenum names[] = {GL_SCISSOR_BOX,        GL_BLEND_EQUATION_RGB, GL_BLEND_EQUATION_ALPHA,
                            GL_STENCIL_BACK_FUNC,  GL_STENCIL_BACK_REF,   GL_STENCIL_BACK_VALUE_MASK,
                            GL_STENCIL_FAIL,       GL_STENCIL_PASS_DEPTH_FAIL, GL_STENCIL_PASS_DEPTH_PASS,
                            GL_STENCIL_BACK_WRITEMASK, GL_COLOR_WRITEMASK, GL_STENCIL_CLEAR_VALUE,
                            GL_PACK_ALIGNMENT,     GL_DRAW_FRAMEBUFFER_BINDING, GL_CURRENT_PROGRAM};
    std::vector<std::vector<GLint>> before;
    for (GLenum n : names) before.push_back(integer(n));
    GLfloat colour[4] = {};
    // Between them the two states use texturing, two blend modes, mask checking, mask setting and
    // dithering, so the draw touches much of the state recorded above. Reading, writing a PNG and
    // reading a snapshot follow, as these must restore what they change too.
    const PresentationDrawState states[2] = {textured(snap, 1, 8), whole(2, 4 | 16)};
    PresentationTriangle tris[4];
    quad(tris, 0, 0, 0, 16, 16);
    quad(tris + 2, 1, 0, 0, 32, 32);
    ASSERT_EQ(psx_presentation_gpu_render(tris, 4, states, 2), 1);
    ASSERT_EQ(output(0, 0, 4, 4).size(), 16u);
    ASSERT_EQ(psx_presentation_gpu_write_png((dir / "state.png").string().c_str(), 0, 0, 4, 4), 1);
    std::vector<uint16_t> words(size_t(kW) * kH);
    ASSERT_EQ(psx_presentation_gpu_snapshot_read_vram(snap, words.data()), 1);
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(integer(names[i]), before[i]) << "GL name 0x" << std::hex << names[i];
    // The blend colour is made of fractions and is read as floats, separately from the integer
    // names.
    glGetFloatv(GL_BLEND_COLOR, colour);
    EXPECT_FLOAT_EQ(colour[1], 0.5f);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    // The provider has put the unusual settings back as it found them, so the test has to undo
    // them itself. A leftover stencil mask of 0x5A or a closed colour channel would spoil later
    // clears and drawing.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilMask(0xFF);
    glClearStencil(0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glDisable(GL_SCISSOR_TEST);
    psx_presentation_gpu_release(snap);
}

TEST_F(PresProviderTextured, FullCapturePoolRefusesANewEpoch) {
    GL_PRESENT_WINDOW(320, 240);
    ASSERT_TRUE(begin(1));
    std::vector<PresentationGpuSnapshot> held;
    for (int i = 0; i < 16; ++i) {
        held.push_back(psx_presentation_gpu_snapshot());
        ASSERT_NE(held.back(), 0u) << i;
        // Pretends that VRAM was uploaded, so the next snapshot needs a capture of its own instead
        // of sharing the last one. The final round does this too, which makes the seventeenth
        // request below a new epoch with all 16 places taken.
        ++s_pgpu_raw_epoch;
    }
    EXPECT_EQ(psx_presentation_gpu_snapshot(), 0u);
    // Releasing the only reference frees one place, and the request that failed a moment ago now
    // succeeds.
    psx_presentation_gpu_release(held[3]);
    const PresentationGpuSnapshot again = psx_presentation_gpu_snapshot();
    EXPECT_NE(again, 0u);
    EXPECT_GT(again, held.back()) << "ids are never reused";
    // Takes the place of the id already released, so the loop below releases each live capture
    // once.
    held[3] = again;
    for (PresentationGpuSnapshot id : held) psx_presentation_gpu_release(id);
}

// --- Controls, without a context -----------------------------------------------------------------

class PostControls : public ::testing::Test {
  protected:
    // These tests open no window and start no renderer; they call the setters and read the stored
    // values.
    void SetUp() override { reset_post_effects(); }
    void TearDown() override { reset_post_effects(); }
};

TEST_F(PostControls, SettingsAreClamped) {
    // A mode above 2 is accepted but switches the effect off; it is not reduced to the highest
    // mode. The same holds for -1, which arrives as a very large unsigned number.
    EXPECT_EQ(gl_renderer_set_post_aa(3), 1);
    EXPECT_EQ(gl_renderer_post_aa(), 0);
    EXPECT_EQ(gl_renderer_set_post_aa(uint32_t(-1)), 1);
    EXPECT_EQ(gl_renderer_post_aa(), 0);
    gl_renderer_set_post_aa(2);
    EXPECT_EQ(gl_renderer_post_aa(), 2);
    // Strength is limited to 0 to 2, and NaN becomes 0.
    const struct {
        float in, want;
    } bloom[] = {{5, 2}, {-1, 0}, {NAN, 0}, {0.5f, 0.5f}};
    for (const auto& c : bloom) {
        gl_renderer_set_bloom(c.in);
        EXPECT_FLOAT_EQ(gl_renderer_get_bloom(), c.want) << c.in;
    }
    // A set switch wins over the argument, so 1.5 is ignored and 0.3 is stored. The stored value
    // remains after the switch is cleared.
    set_switch("PSX_BLOOM", "0.3");
    gl_renderer_set_bloom(1.5f);
    EXPECT_FLOAT_EQ(gl_renderer_get_bloom(), 0.3f);
    set_switch("PSX_BLOOM", nullptr);
    BloomStats st{};
    // A negative strength and a threshold of 0 leave both values alone, which makes this call a
    // pure query. The later call passes real values and no destination for the statistics.
    gl_renderer_bloom_debug(-1, 0, 0, &st);
    EXPECT_FLOAT_EQ(st.strength, 0.3f);
    EXPECT_FLOAT_EQ(st.threshold, 0.55f);
    gl_renderer_bloom_debug(1.5f, 0.7f, 0, nullptr);
    EXPECT_FLOAT_EQ(gl_renderer_get_bloom(), 1.5f);
    EXPECT_FLOAT_EQ(s_bloom_thr, 0.7f);
    // Saved and put back at the end, because reset_post_effects does not cover gamma.
    const float gamma = gl_renderer_get_post_gamma();
    const struct {
        // Gamma is limited to 0.5 to 3. A value as close to 1 as 1.004 becomes exactly 1, and so
        // does infinity. The last entry has to be 2.2, since the check below sets that value again
        // to show that nothing changes.
        float in, want;
    } gammas[] = {{1.004f, 1}, {0.2f, 0.5f}, {9, 3}, {INFINITY, 1}, {2.2f, 2.2f}};
    for (const auto& c : gammas) {
        gl_renderer_set_post_gamma(c.in);
        EXPECT_FLOAT_EQ(gl_renderer_get_post_gamma(), c.want) << c.in;
    }
    s_force_present_remaining = 0;
    gl_renderer_set_post_gamma(2.2f);
    EXPECT_EQ(s_force_present_remaining, 0) << "an unchanged gamma forces nothing";
    gl_renderer_set_post_gamma(gamma);
}

TEST_F(PostControls, EnvironmentPinsTheChain) {
    set_switch("PSX_POST_SHADER", "/nonexistent/pinned.pfx");
    testing::internal::CaptureStdout();
    // With the switch set, neither another path nor the empty one that would normally remove the
    // chain has an effect. The output is captured and dropped, because the failed load prints a
    // message.
    gl_renderer_set_post_shader("/other.pfx");
    gl_renderer_set_post_shader("");
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(s_pfx_user_path, "/nonexistent/pinned.pfx");
    EXPECT_STREQ(s_pfx_user_status, "not loaded: cannot open '/nonexistent/pinned.pfx'");
    EXPECT_EQ(gl_renderer_post_shader_loaded(), 0);
}

TEST_F(PostControls, LiveUniformsAndDiagnostics) {
    psx_host_set_post_uniform("u_a", 1, 0, -0.0f, 0.25f);
    psx_host_set_post_uniform("u_a", 2, 0, 0, 0);  // updated in place
    // A name of 32 characters is too long and is refused, as is a NaN value. Neither may take up a
    // place in the table.
    psx_host_set_post_uniform(std::string(32, 'x').c_str(), 1, 1, 1, 1);
    psx_host_set_post_uniform("u_nan", NAN, 0, 0, 0);
    // The table has 16 places and u_a holds the first, so u_0 to u_14 fit and the last five are
    // dropped.
    for (int i = 0; i < 20; ++i) psx_host_set_post_uniform(("u_" + std::to_string(i)).c_str(), 1, 0, 0, 0);
    EXPECT_EQ(s_pfx_nlive, 16);
    EXPECT_STREQ(s_pfx_live[0].name, "u_a");
    EXPECT_FLOAT_EQ(s_pfx_live[0].values[0], 2.0f);
    // Cuts the table down to u_a, which keeps the expected text short.
    s_pfx_nlive = 1;
    // A quote, a backslash and a tab, the characters that need escaping in JSON. The expected text
    // is a list of members without outer braces, to be placed inside a larger object.
    std::snprintf(s_pfx_user_path, sizeof s_pfx_user_path, "a\"b\\c\td");
    std::snprintf(s_pfx_user_status, sizeof s_pfx_user_status, "ok");
    char buf[256];
    const int n = gl_renderer_post_shader_debug(buf, sizeof buf);
    const std::string want = R"("path":"a\"b\\c\u0009d","status":"ok","uniforms":{"u_a":[2,0,0,0]})";
    EXPECT_EQ(std::string(buf), want);
    EXPECT_EQ(n, int(want.size()));
    // The size given equals the text's length, one byte short of what the terminator needs. The
    // result is 0 with an empty string, not a truncated text.
    EXPECT_EQ(gl_renderer_post_shader_debug(buf, int(want.size())), 0) << "no room for the NUL";
    EXPECT_STREQ(buf, "");
    // The path was written straight into the buffer, without loading a chain, so it is emptied the
    // same way.
    s_pfx_user_path[0] = 0;
}

}  // namespace
