// The OpenGL renderer's context, programs and shutdown: the lines it prints, the scale it settles
// on for given device limits and budgets, its failure paths, what its programs compute where this
// renderer already uses them, and a shutdown that can be repeated.
#include <cstdlib>
#include <iterator>
#include <string>

#include "runtime/config/env/env_record.h"
#include "runtime/platform/sdl_video.h"
#include "tests/gpu/gl_fixture.h"
#include "tests/support/switches.h"

using namespace gl_test;
using namespace gpu_gl;

namespace {

// The GPU switches as the reader fills them from these texts (null: unset).
EnvGpuSwitches gpu_switches(const char* budget, const char* window) {
    // The braces zero the whole record, so the switches not filled here stay zero. The two texts
    // go through the production filler by switch name, which lets a table row exercise the same
    // parsing path as a real setting.
    EnvSwitchRecord record{};
    vessik_env_fill_switch(&record, "PSX_GL_VRAM_BUDGET_MB", budget);
    vessik_env_fill_switch(&record, "PSX_GL_HIRES_WINDOW", window);
    return record.gpu;
}

// --- GlContext ------------------------------------------------------------------------------------

class GlContext : public GlTest {};

// Each row is taken through text, parsed switches, planned scale and printed line. The VRAM is
// 1024 x 512, so the texture limit allows max_dim / 1024: 4096 gives 4x, 16384 gives 16x and 2048
// gives 2x.
TEST_F(GlContext, ScalePlanTable) {
    struct Case {
        int request, max_dim;
        const char* budget;  // PSX_GL_VRAM_BUDGET_MB
        const char* window;  // PSX_GL_HIRES_WINDOW
        // `reasons` is a bit set, as the expected lines show: 1 is the texture limit, 2 the memory
        // budget, 4 the ceiling of 32x. A request of 32x at limit 16384 with the 2048 MiB budget
        // yields 3, both at once.
        int scale, reasons, window_scale, window_chosen;
        const char* line;
    };
    // A zero limit or budget means no limit: the 40x row has both at 0 and is cut by the ceiling
    // alone. Window text "0" forbids the window and zeroes its scale. "1" picks it even where the
    // full surface fits, as in the 4x row at 16384, but not at a request of 1x. Unset picks it
    // when the surface falls short of what the window can reach, so the 40x row, with 32x for
    // both, keeps the full surface.
    const Case cases[] = {
        {8, 4096, nullptr, nullptr, 4, 1, 8, 1,
         "vessik: GL internal scale 8x: the full-VRAM surface stops at 4x here (GPU max texture 4096, budget 2048 MiB); "
         "keeping VRAM at 1x and the displayed area at 8x (high-resolution window)\n"},
        {8, 4096, nullptr, "0", 4, 1, 0, 0,
         "vessik: GL internal scale 8x clamped to 4x (texture limit ; GPU max texture 4096, budget 2048 MiB)\n"},
        {32, 16384, nullptr, nullptr, 16, 3, 32, 1,
         "vessik: GL internal scale 32x: the full-VRAM surface stops at 16x here (GPU max texture 16384, budget 2048 MiB); "
         "keeping VRAM at 1x and the displayed area at 32x (high-resolution window)\n"},
        {32, 16384, "0", nullptr, 16, 1, 32, 1,
         "vessik: GL internal scale 32x: the full-VRAM surface stops at 16x here (GPU max texture 16384, budget 0 MiB); "
         "keeping VRAM at 1x and the displayed area at 32x (high-resolution window)\n"},
        {32, 16384, "0", "0", 16, 1, 0, 0,
         "vessik: GL internal scale 32x clamped to 16x (texture limit ; GPU max texture 16384, budget 0 MiB)\n"},
        {32, 16384, "512MB", "0", 16, 3, 0, 0,
         "vessik: GL internal scale 32x clamped to 16x (texture limit memory budget ; GPU max texture 16384, "
         "budget 2048 MiB)\n"},
        {8, 16384, "64", nullptr, 4, 2, 7, 1,
         "vessik: GL internal scale 8x: the full-VRAM surface stops at 4x here (GPU max texture 16384, budget 64 MiB); "
         "keeping VRAM at 1x and the displayed area at 7x (high-resolution window)\n"},
        {8, 16384, "64", "0", 4, 2, 0, 0,
         "vessik: GL internal scale 8x clamped to 4x (memory budget ; GPU max texture 16384, budget 64 MiB)\n"},
        {40, 0, "0", nullptr, 32, 4, 32, 0,
         "vessik: GL internal scale 40x clamped to 32x (ceiling ; GPU max texture 0, budget 0 MiB)\n"},
        {4, 2048, nullptr, "1", 2, 1, 4, 1,
         "vessik: GL internal scale 4x: the full-VRAM surface stops at 2x here (GPU max texture 2048, budget 2048 MiB); "
         "keeping VRAM at 1x and the displayed area at 4x (high-resolution window)\n"},
        {4, 16384, nullptr, "1", 4, 0, 4, 1,
         "vessik: GL internal scale 4x: the full-VRAM surface stops at 4x here (GPU max texture 16384, budget 2048 MiB); "
         "keeping VRAM at 1x and the displayed area at 4x (high-resolution window)\n"},
        {4, 16384, nullptr, nullptr, 4, 0, 4, 0, ""},
        {1, 16384, nullptr, "1", 1, 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.request) + "x, limit " + std::to_string(c.max_dim) + ", budget " +
                     (c.budget ? c.budget : "unset"));
        const EnvGpuSwitches env = gpu_switches(c.budget, c.window);
        // The budget must be parsed before planning, and the same byte count goes to the printer
        // below, which shows it in MiB. Unparsable text such as "512MB" therefore prints as 2048
        // MiB.
        const uint64_t budget = gl_parse_budget(env.gl_vram_budget_mb);
        const GlScalePlan plan = gl_plan_scale(c.request, c.max_dim, budget, gl_parse_hires_window(env.gl_hires_window));
        EXPECT_EQ(plan.scale, c.scale);
        EXPECT_EQ(plan.reasons, c.reasons);
        EXPECT_EQ(plan.window_scale, c.window_scale);
        EXPECT_EQ(plan.window, c.window_chosen);
        testing::internal::CaptureStdout();
        gl_print_scale_plan(plan, c.request, c.max_dim, budget);
        // An empty expected line means the plan has nothing to report: the request is met in full
        // and no window is chosen.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
    }
}

// The text counts MiB and the result is in bytes. Zero is a valid value and stays 0, while unset
// text, a trailing unit, a negative number or one that is too large all give the 2048 MiB default.
TEST_F(GlContext, BudgetTextTable) {
    struct Case {
        const char* text;
        uint64_t bytes;
    };
    // The largest accepted value is 16777216 MiB, that is 2^24 * 2^20 = 2^44 bytes. One more is
    // not clamped to that maximum but replaced by the default, so 16777217 yields 2147483648
    // bytes.
    const Case cases[] = {
        {nullptr, 2147483648ull}, {"", 2147483648ull},      {"0", 0},
        {"64", 64ull << 20},      {"512MB", 2147483648ull}, {"-5", 2147483648ull},
        {"16777216", 16777216ull << 20}, {"16777217", 2147483648ull}, {"99999999999", 2147483648ull},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gl_parse_budget(gpu_switches(c.text, nullptr).gl_vram_budget_mb), c.bytes) << (c.text ? c.text : "null");
}

TEST_F(GlContext, ReadyOnThisDriverAtScale1) {
    GL_TEST_WINDOW();
    testing::internal::CaptureStdout();
    // Output is captured around the start because the context and pipeline lines are printed while
    // it runs.
    ASSERT_EQ(start(1), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("vessik: OpenGL context created ("), std::string::npos) << out;
    EXPECT_NE(out.find("vessik: GL GPU pipeline ready (internal scale 1x, mask-bit stencil, texture window, GPU "
                       "copy/upload)\nvessik: GL textured batching = HLE\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("clamped"), std::string::npos) << out;
    EXPECT_EQ(s_hr_alloc, 1);
    EXPECT_EQ(glb_scale(), 1);
    EXPECT_GT(s_gl_max_dim, 0);
    // At 1x the scratch texture has exactly the size of VRAM. The 4x test below expects 2048 x
    // 2048, so its size does not simply follow the scale.
    EXPECT_EQ(s_scratch_w, 1024);
    EXPECT_EQ(s_scratch_h, 512);
    // The whole CPU copy waits to be uploaded, every presentation block is dirty.
    EXPECT_EQ(s_up_nrects, 1);
    // This is the last 16 x 16 block, ending at 1024 and 512, so a dirty map that stopped short of
    // the far corner would show here.
    EXPECT_EQ(gl_renderer_present_rect_dirty(1008, 496, 16, 16), 1);
}

TEST_F(GlContext, InjectedLimitClampsTheSurface) {
    GL_TEST_WINDOW();
    // The seam stands in for the limit the driver reports, which makes the outcome independent of
    // the machine. It has to be set before the start, where the limit is read.
    g_gl_device_seam.max_dim = 4096;
    set_switch("PSX_GL_MAX_DIM", "1000000");  // above the device's limit: no effect
    set_switch("PSX_GL_HIRES_WINDOW", "0");   // the full surface, clamped
    testing::internal::CaptureStdout();
    const int ok = start(8);
    const std::string out = testing::internal::GetCapturedStdout();
    // Both switches are cleared before the first ASSERT, since a failing ASSERT leaves the test at
    // once and would carry the settings into later tests. That is why the result of the start is
    // kept in `ok`.
    set_switch("PSX_GL_MAX_DIM", nullptr);
    set_switch("PSX_GL_HIRES_WINDOW", nullptr);
    ASSERT_EQ(ok, 1);
    EXPECT_NE(out.find("vessik: GL internal scale 8x clamped to 4x (texture limit ; GPU max texture 4096, budget "
                       "2048 MiB)\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("pipeline ready (internal scale 4x,"), std::string::npos) << out;
    // The lower of the two limits wins: min(4096, 1000000) is 4096, and 4096 / 1024 gives the 4x
    // expected next.
    EXPECT_EQ(s_gl_max_dim, 4096);
    EXPECT_EQ(s_hr_alloc, 4);
    EXPECT_EQ(s_scale_clamp_reason, 1);
    // The scratch texture is narrower than the 4x surface, which is 4096 x 2048.
    EXPECT_EQ(s_scratch_w, 2048);
    EXPECT_EQ(s_scratch_h, 2048);
}

// The counterpart of the test above: here the switch is below the driver's own limit, so it takes
// effect. 2048 / 1024 allows 2x, and the request of 4x comes down to that.
TEST_F(GlContext, EnvironmentLimitLowersTheDevicesLimit) {
    GL_TEST_WINDOW();
    set_switch("PSX_GL_MAX_DIM", "2048");
    set_switch("PSX_GL_HIRES_WINDOW", "0");
    testing::internal::CaptureStdout();
    const int ok = start(4);
    (void)testing::internal::GetCapturedStdout();
    set_switch("PSX_GL_MAX_DIM", nullptr);
    set_switch("PSX_GL_HIRES_WINDOW", nullptr);
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(s_gl_max_dim, 2048);
    EXPECT_EQ(s_hr_scale, 2);
}

TEST_F(GlContext, FailedAllocationRetriesOneScaleLower) {
    // Only the allocation at 4x is made to fail, so the first retry at 3x succeeds and the start
    // as a whole still returns 1.
    g_gl_device_seam.fail_alloc_scale = 4;
    GL_TEST_WINDOW();
    testing::internal::CaptureStdout();
    ASSERT_EQ(start(4), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string retry = "vessik: GL hr surface 4096x2048 (4x) failed to allocate; retrying at 3x\n";
    const size_t at = out.find(retry);
    ASSERT_NE(at, std::string::npos) << out;
    // Searching again from the end of the first message proves there was a single retry, which a
    // plain find from the start could not.
    EXPECT_EQ(out.find("failed to allocate", at + retry.size()), std::string::npos) << out;
    EXPECT_EQ(s_scale_alloc_retries, 1);
    // The scale in use, the output scale and the allocated scale must all follow the retry. One
    // left at 4 would address pixels beyond the 3x surface.
    EXPECT_EQ(s_hr_scale, 3);
    EXPECT_EQ(s_out_scale, 3);
    EXPECT_EQ(s_hr_alloc, 3);
}

TEST_F(GlContext, MissingEntryPointFallsBack) {
    // One unresolved function is enough to fail the whole pipeline. The start then returns 0 and
    // leaves neither a context nor the ready flag behind.
    g_gl_device_seam.missing_entry = "glBlendColor";
    GL_TEST_WINDOW();
    testing::internal::CaptureStdout();
    EXPECT_EQ(start(1), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    // The three escaped bytes are the UTF-8 form of the dash in the message. The space after them
    // ends the last hex escape, which would otherwise take in any hex digit that followed.
    EXPECT_NE(out.find("vessik: GL pipeline init failed \xE2\x80\x94 falling back to software renderer\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(s_ctx, nullptr);
    EXPECT_EQ(s_raster_ok, 0);
    // Without the pipeline the backend is the software rasteriser: writes and reads use the CPU copy.
    glb_fill_rect(0, 0, 16, 1, 0x1234);
    // The fill covers x 0 to 15 of row 0, so x = 3 lies inside it. The write that follows replaces
    // the same pixel.
    EXPECT_EQ(glb_vram_read(3, 0), 0x1234);
    glb_vram_write(3, 0, 0x4321);
    EXPECT_EQ(glb_vram_read(3, 0), 0x4321);
    // With no GPU surface to read from, the peek reports 0 rather than copying anything.
    EXPECT_EQ(gl_renderer_fbo_peek(0, 0, 1, 1, vram.data()), 0);
}

// --- GlPrograms ----------------------------------------------------------------------------------

class GlPrograms : public GlTest {};

TEST_F(GlPrograms, AllLinkWithTheirUniforms) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    for (GLuint p : {s_present_prog, s_geo_prog, s_tex_prog, s_tex_nearest_prog, s_blit_prog, s_blit_hi_prog,
                     s_pack_prog, s_stencil_prog})
        EXPECT_NE(p, 0u);
    // A location of -1 means the linked program has no active uniform of that name, either because
    // it is misspelt or because the shader compiler dropped it. Zero is a valid location, hence
    // the comparison with >= 0.
    for (GLint l : {s_tex_nearest.vram, s_tex_nearest.palette, s_tex_nearest.semipass, s_tex_nearest.semimode,
                    s_tex_nearest.maskset})
        EXPECT_GE(l, 0) << "the textured program's nearest build";
    const GLint locations[] = {
        // The plain build of the present program (the others: GlPresentTest.EveryPresentBuildLinks).
        s_present_uTex,  s_present_uUvRect, s_geo_uShift, s_geo_uXoff, s_geo_uXhalf, s_geo_uXscale, s_geo_uXcenter,
        s_geo_uZbias, s_geo_uBcls, s_geo_uBadd, s_geo_uDither, s_geo_uAccurate, s_uVram, s_uPalette,
        s_uHdTexture, s_uSemipass, s_uSemimode, s_uMaskset, s_uAniso, s_uAccurate, s_tex_uDither, s_tex_uBcls,
        s_tex_uShift, s_tex_uXoff, s_tex_uXhalf, s_tex_uXscale, s_tex_uXcenter, s_tex_uZbias, s_uBlitSrc,
        s_uBlitPass, s_uBlitMaskset, s_uBlitSrcDiv, s_uBlitSrcOff, s_uBhSrc, s_uBhPass, s_uBhMaskset,
        s_uBhSrcDiv, s_uBhSrcOff, s_uBhShift, s_uBhXoff, s_uBhXhalf, s_uPackHr, s_uPackScale, s_uStencilSrc,
        s_uStencilOff};
    // The index is printed because the array holds bare locations; count from 0 in the list above
    // to find the one that failed.
    for (size_t i = 0; i < std::size(locations); ++i) EXPECT_GE(locations[i], 0) << "uniform " << i;
    // The canonical mapping and the settings init pushed into the programs.
    auto get_f = reinterpret_cast<PFNGLGETUNIFORMFVPROC>(SDL_GL_GetProcAddress("glGetUniformfv"));
    // The test resolves these two getters itself through SDL, which needs the context that the
    // start left current.
    auto get_i = reinterpret_cast<PFNGLGETUNIFORMIVPROC>(SDL_GL_GetProcAddress("glGetUniformiv"));
    ASSERT_TRUE(get_f && get_i);
    float f = 0;
    get_f(s_geo_prog, s_geo_uXhalf, &f);
    // Half of the VRAM width of 1024, the value that maps x from 0..1024 to the clip range.
    EXPECT_EQ(f, 512.0f);
    get_f(s_tex_prog, s_tex_uShift, &f);
    // 0.015625 is 1/64, so the shift is 0.484375. Both are exact in binary, which is why these
    // checks can compare floats for equality.
    EXPECT_EQ(f, 0.5f - 0.015625f);
    get_f(s_tex_prog, s_tex_uXscale, &f);
    EXPECT_EQ(f, 1.0f);
    // The start value of -1 matches none of the expected values, so a query that wrote nothing
    // would fail the check.
    GLint v = -1;
    get_i(s_tex_prog, s_uPalette, &v);
    // A sampler uniform holds a texture unit, not a texture name: the palette is read from unit 1
    // and the HD texture from unit 2.
    EXPECT_EQ(v, 1);
    get_i(s_tex_prog, s_uHdTexture, &v);
    EXPECT_EQ(v, 2);
    get_i(s_geo_prog, s_geo_uDither, &v);
    EXPECT_EQ(v, 1);
    get_i(s_tex_prog, s_uAccurate, &v);
    EXPECT_EQ(v, 1);
    get_i(s_tex_nearest_prog, s_tex_nearest.palette, &v);
    EXPECT_EQ(v, 1);
    // The nearest build is a separate program with its own uniform storage, so the values pushed
    // into the main textured program do not reach it and have to be checked again here.
    get_f(s_tex_nearest_prog, p_glGetUniformLocation(s_tex_nearest_prog, "u_xhalf"), &f);
    EXPECT_EQ(f, 512.0f);
    get_i(s_tex_nearest_prog, p_glGetUniformLocation(s_tex_nearest_prog, "u_dither"), &v);
    EXPECT_EQ(v, 1);
}

// A 2 x 2 RGBA8 texture drawn by `program` (full-screen stage) into a 2 x 2 colour target with an
// 8-bit stencil; returns the four stencil bytes after the draw with the stencil operation
// "replace with 1" on every fragment that survives.
struct SmallTarget {
    GLuint tex = 0, target = 0, rb = 0, fbo = 0;
    // Call this after a successful start, since it uses the loaded entry points and the renderer's
    // empty vertex array. It leaves the target bound for drawing and the source on unit 0, ready
    // for a draw. It returns void because ASSERT_EQ requires that.
    void make(const uint8_t rgba[16]) {
        tex = make_tex(2, 2);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        target = make_tex(2, 2);
        p_glGenRenderbuffers(1, &rb);
        p_glBindRenderbuffer(GL_RENDERBUFFER, rb);
        p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, 2, 2);
        ASSERT_EQ(make_fbo(&fbo, target, rb), 1);
        p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, 2, 2);
        glClearColor(0, 0, 0, 0);
        glClearStencil(0);
        // The stencil mask also applies to glClear. With any bits masked off, the clear below
        // would leave old values in them.
        glStencilMask(0xFF);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        p_glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, tex);
        // A core profile context refuses to draw without a vertex array bound, even though the
        // full-screen stage takes no attributes.
        p_glBindVertexArray(s_empty_vao);
    }
    void read(GLenum format, GLenum type, void* out) {
        // Rows must be packed tightly. Two stencil bytes per row under the default alignment of 4
        // would put the second row at byte 4, past the end of a four-byte buffer. The default is
        // restored afterwards for the renderer.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, 2, 2, format, type, out);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
    }
};

TEST_F(GlPrograms, StencilStageKeepsAlphaFromOneHalf) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    // Alphas 128/255 and 255 count as masked, 127/255 and 0 do not.
    const uint8_t rgba[16] = {9, 9, 9, 128, 9, 9, 9, 127, 9, 9, 9, 0, 9, 9, 9, 255};
    SmallTarget t;
    t.make(rgba);
    glcap_enable(GL_STENCIL_TEST);
    // Each fragment passes the test and writes the reference 1, so a pixel stays 0 only where the
    // shader discarded its fragment.
    glStencilFunc(GL_ALWAYS, 1, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    p_glUseProgram(s_stencil_prog);
    p_glUniform1i(s_uStencilSrc, 0);
    p_glUniform2i(s_uStencilOff, 0, 0);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    uint8_t st[4] = {};
    t.read(GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, st);
    // The bytes come in the order of the source pixels. 128/255 is about 0.502 and reaches one
    // half, while 127/255 is about 0.498 and does not.
    EXPECT_EQ(st[0], 1);
    EXPECT_EQ(st[1], 0);
    EXPECT_EQ(st[2], 0);
    EXPECT_EQ(st[3], 1);
    hr_end();
}

TEST_F(GlPrograms, PresentStageFlipsRowsAndAppliesGamma) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    // Row 0 of the source is red 64, row 1 red 255.
    const uint8_t rgba[16] = {64, 0, 0, 255, 64, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    SmallTarget t;
    t.make(rgba);
    present_use_program(0, true);  // the plain sampling build with gamma
    p_glUseProgram(s_present_prog);
    p_glUniform1i(s_present_uTex, 0);
    // The rectangle covers the whole source, so each target pixel corresponds to one texel and no
    // blending between rows disturbs the expected values.
    p_glUniform4f(s_present_uUvRect, 0.0f, 0.0f, 1.0f, 1.0f);
    p_glUniform2f(s_present_uTexSize, 2.0f, 2.0f);
    p_glUniform1i(s_present_uSharp, 0);
    p_glUniform1f(s_present_uGamma, 2.0f);
    p_glUniform1i(s_present_uChroma, 0);
    p_glUniform1i(s_present_uScanline, 0);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    uint8_t out[16] = {};
    t.read(GL_RGBA, GL_UNSIGNED_BYTE, out);
    // The picture's top row (the target's last) shows the source's first row, through gamma 2.
    EXPECT_NEAR(out[8], 128, 1);  // sqrt(64/255) * 255
    // glReadPixels returns the bottom row first, so byte 0 belongs to the source's second row and
    // byte 8 to its first. Full red stays 255 because 1.0 is unchanged by any gamma.
    EXPECT_EQ(out[0], 255);
    hr_end();
}

// --- GlShutdown ----------------------------------------------------------------------------------

class GlShutdown : public GlTest {};

TEST_F(GlShutdown, ReadsBackThenASecondCallMakesNoGlCall) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    // The rectangle spans x 16 to 47 and y 16 to 23, so the pixel at (20, 20) checked around the
    // shutdown lies inside it.
    glb_fill_rect(16, 16, 32, 8, 0x7C00);
    EXPECT_EQ(vram[20 * kW + 20], 0);  // drawn on the GPU only, not read back yet
    gl_renderer_shutdown();
    EXPECT_EQ(vram[20 * kW + 20], 0x7C00);
    EXPECT_EQ(s_ctx, nullptr);
    EXPECT_EQ(s_raster_ok, 0);
    EXPECT_EQ(s_conv, nullptr);
    // A context of the test's own, with state the renderer would disturb by any call.
    SDL_GLContext probe = SDL_GL_CreateContext(win.window);
    ASSERT_NE(probe, nullptr);
    ASSERT_EQ(SDL_GL_MakeCurrent(win.window, probe), 0);
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    // The alignment and the clear colour differ from GL's defaults of 4 and 0, so a reset to the
    // defaults would be noticed as well as any other change.
    glPixelStorei(GL_PACK_ALIGNMENT, 8);
    // Each call returns and clears one recorded error. The loop empties them all, so an error seen
    // after the shutdown can only come from it.
    while (glGetError() != GL_NO_ERROR) {
    }
    // The counter is compared afterwards to show that the repeated call records no further
    // coherence event, such as a second readback.
    const uint64_t events = s_coh_seq;
    gl_renderer_shutdown();
    EXPECT_EQ(SDL_GL_GetCurrentContext(), probe);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    GLint align = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &align);
    EXPECT_EQ(align, 8);
    float clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[1], 0.5f);
    EXPECT_EQ(s_coh_seq, events);
    // The probe is released from the thread before it is destroyed, so the next start does not
    // begin with it current.
    SDL_GL_MakeCurrent(win.window, nullptr);
    psx_sdl_gl_destroy_context(probe);
    // The renderer starts again after it.
    ASSERT_EQ(start(1), 1);
    // The colour was saved to the CPU copy by the first shutdown, and a new start queues that
    // whole copy for upload, so the picture outlives the context.
    EXPECT_EQ(peek_all()[20 * kW + 20], 0x7C00);
}

TEST_F(GlShutdown, AfterAFailedInitFreesTheBufferAndClearsState) {
    // The 1x surface fails after the conversion buffer was made.
    g_gl_device_seam.fail_alloc_scale = 1;
    GL_TEST_WINDOW();
    testing::internal::CaptureStdout();
    EXPECT_EQ(start(1), 0);
    (void)testing::internal::GetCapturedStdout();
    // The failed start drops its context but keeps the conversion buffer, so the shutdown has to
    // free the buffer even when there is no context. Returning early on a null context would leak
    // it.
    EXPECT_NE(s_conv, nullptr);
    EXPECT_EQ(s_ctx, nullptr);
    gl_renderer_shutdown();
    EXPECT_EQ(s_conv, nullptr);
    EXPECT_EQ(s_raster_ok, 0);
    EXPECT_EQ(s_ctx, nullptr);
}

}  // namespace
