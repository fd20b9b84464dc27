// The OpenGL renderer's primitives as they reach the GPU copy: which copy draws first, how lines
// become quads, the dither and depth codes of the vertices, the sampling limits and filter of
// textured primitives and the pack before sampling, the four blend modes with their constants, the
// mask check and set through every kind of primitive, and the mask-stencil rebuild.
#include <cstring>
#include <functional>

#include "runtime/gpu/gl/gl_backend.h"
#include "tests/gpu/gl_fixture.h"

using namespace gl_test;
using namespace gpu_gl;

namespace {

constexpr uint16_t kPage15 = 0x100 | 10;  // 15-bit page at VRAM x 640
constexpr uint16_t kStp = 0x8000;

class GlUntextured : public GlTest {};
class GlTextured : public GlTest {
  protected:
    // `draw` through the software backend into `sw` (at 1x), then through OpenGL at `scale`: the GL
    // surface's words, read back before the renderer is shut down. Empty when OpenGL did not start.
    Vram draw_on_both(const std::function<void(const GpuBackendOps&)>& draw, int scale, Vram& sw) {
        sw.assign(size_t{kW} * kH, 0);
        SW_BACKEND.init(SW_BACKEND.state, sw.data());
        SW_BACKEND.set_scale(SW_BACKEND.state, 1);
        draw(SW_BACKEND);
        std::fill(vram.begin(), vram.end(), 0);
        if (start(scale) != 1) {
            ADD_FAILURE() << "OpenGL did not start at scale " << scale;
            return {};
        }
        draw(GL_BACKEND);
        Vram gpu = peek_all();
        gl_renderer_shutdown();
        return gpu;
    }
};
class GlBlend : public GlTest {};
class GlStencil : public GlTest {};

uint16_t gpu_word(int x, int y) {
    uint16_t w = 0;
    EXPECT_EQ(gl_renderer_fbo_peek(x, y, 1, 1, &w), 1);
    return w;
}

// Stencil bits `mask` of the VRAM surface set to `value`, inside the surface rectangle when w > 0.
void clear_stencil(GLuint mask, int value, int x = 0, int y = 0, int w = 0, int h = 0) {
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    if (w > 0) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(x, y, w, h);
    }
    glStencilMask(mask);
    glClearStencil(value);
    glClear(GL_STENCIL_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// A w x h block of one texel word at (x, y), in both copies.
void put_block(int x, int y, int w, int h, uint16_t word) {
    std::vector<uint16_t> words(size_t(w) * size_t(h), word);
    glb_vram_transfer_in(x, y, w, h, words.data());
}

// --- Untextured ---------------------------------------------------------------------------------------

TEST_F(GlUntextured, WithoutAPipelineOnlyTheSoftwareCopyDraws) {
    glb_init(vram.data());
    glb_draw_flat_triangle(0, 0, 16, 0, 0, 16, 0x1F);
    glb_draw_line(0, 20, 10, 20, 0x3E0);
    EXPECT_EQ(vram[size_t(2) * kW + 2], 0x1F);
    EXPECT_EQ(vram[size_t(20) * kW + 5], 0x3E0);
    EXPECT_EQ(s_fb_n, 0);
}

TEST_F(GlUntextured, DualRasterDrawsSoftwareFirstExceptInARenderPass) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    gl_renderer_set_cpu_auth_dual(1);
    glb_draw_flat_rect(0, 0, 8, 8, 0x1F);
    EXPECT_EQ(vram[3 * kW + 3], 0x1F) << "the software copy drew at once";
    EXPECT_EQ(gpu_word(3, 3), 0x1F);
    s_pass_active = 1;
    s_pass_x = s_pass_y = 0;
    s_pass_w = kW;
    s_pass_h = kH;
    glb_draw_flat_rect(20, 0, 8, 8, 0x3E0);
    EXPECT_EQ(vram[3 * kW + 23], 0) << "inside a render pass only OpenGL draws";
    EXPECT_EQ(gpu_word(23, 3), 0x3E0);
    s_pass_active = 0;
    gl_renderer_set_cpu_auth_dual(0);
}

TEST_F(GlUntextured, LinesAboveScale1AreOnePixelQuads) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(4), 1);
    glb_draw_line(10, 10, 10, 10, 0x7FFF);  // a point: a 1 x 1 native-pixel square on pixel (10, 10)
    flush_batches({1, 1});
    for (int y = 38; y <= 45; ++y)
        for (int x = 38; x <= 45; ++x)
            EXPECT_EQ((surface_rgba(x, y) & 0xFFFFFF) != 0, x >= 40 && x < 44 && y >= 40 && y < 44) << x << "," << y;
    gl_renderer_shutdown();
    ASSERT_EQ(start(2), 1);
    glb_draw_line(0, 0, 3, 0, 0x7FFF);  // covers x 0 .. 4 and y 0 .. 1 in native pixels
    flush_batches({1, 1});
    for (int y = 0; y <= 2; ++y)
        for (int x = 0; x <= 9; ++x)
            EXPECT_EQ((surface_rgba(x, y) & 0xFFFFFF) != 0, x < 8 && y < 2) << x << "," << y;
}

TEST_F(GlUntextured, DitherCodeOnlyForGouraudWithTheModeAndTheBit) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    struct Case {
        bool gouraud;
        int mode, bit;
        bool dithered;
    };
    const Case cases[] = {{false, 1, 1, false}, {true, 1, 1, true}, {true, 0, 1, false},
                          {true, 1, 0, false},  {true, 2, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "gouraud " << c.gouraud << " mode " << c.mode << " bit " << c.bit);
        gl_renderer_set_dithering(c.mode);
        glb_set_dither(c.bit);
        if (c.gouraud) glb_draw_gouraud_triangle(0, 0, 0x1F, 9, 0, 0x3E0, 0, 9, 0x7C00);
        else glb_draw_flat_triangle(0, 0, 9, 0, 0, 9, 0x1F);
        ASSERT_GE(s_fb_n, 3);
        EXPECT_EQ(s_fb[s_fb_n - 1].a >= 262144.0f, c.dithered);
        flush_batches({1, 1});
    }
    gl_renderer_set_dithering(1);
    glb_set_dither(0);
}

TEST_F(GlUntextured, VertexCodesCarryMaskAndPgxpDepth) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    glb_set_mask_bits(1, 0);
    glb_set_precise_triangle(1, 10 << 16, 20 << 16, (30 << 16) + 32768, 20 << 16, 10 << 16, 40 << 16);
    glb_set_depth_triangle(1, 100.0f, 70000.0f, 0.5f);
    glb_draw_flat_triangle(10, 20, 30, 20, 10, 40, 0x1F);
    ASSERT_EQ(s_fb_n, 3);
    EXPECT_FLOAT_EQ(s_fb[1].x, 30.5f) << "precise positions";
    EXPECT_FLOAT_EQ(s_fb[0].a, 1.0f + 2.0f * 100.0f) << "mask bit plus twice the depth";
    uint32_t bits;
    const float far = -s_fb[1].a;
    std::memcpy(&bits, &far, 4);
    EXPECT_EQ(bits & 7u, 1u) << "the far code keeps the mask bit in bit 0";
    EXPECT_NEAR(float_of_bits(bits & ~7u) - 2.0f, 70000.0f, 0.1f);
    EXPECT_EQ(g_gl.pc_valid | g_gl.pz_valid, 0) << "the attachments described one triangle";
    glb_set_mask_bits(0, 0);
    glb_draw_flat_triangle(10, 20, 30, 20, 10, 40, 0x1F);
    ASSERT_EQ(s_fb_n, 3) << "another mask bit is another batch";
    EXPECT_FLOAT_EQ(s_fb[0].a, 0.0f) << "a 2D vertex without the mask bit";
}

TEST_F(GlUntextured, DegenerateTrianglesJoinAndEmptyRectanglesDrawNothing) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    gl_renderer_flush_cpu_uploads();
    const uint64_t first = gl_renderer_coh_total();
    glb_draw_flat_triangle(5, 5, 5, 5, 5, 5, 0x1F);
    EXPECT_EQ(s_fb_n, 3);
    glb_draw_flat_rect(0, 0, 0, 10, 0x1F);
    glb_draw_flat_rect(0, 0, 10, -1, 0x1F);
    glb_draw_textured_rect(0, 0, 0, 8, 0, 0, 0, 0, kPage15);
    EXPECT_EQ(s_fb_n, 3);
    EXPECT_EQ(s_tb_n, 0);
    EXPECT_EQ(journal_since(first), (std::vector<Event>{{kCohDraw, 5, 5, 5, 5}}));
}

// --- Textured -------------------------------------------------------------------------------------

TEST_F(GlTextured, RectangleLimitsAndCoordinates) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    struct Case {
        int u0, u1;        // texel span drawn over 10 pixels
        int lo, hi;        // u limits
        float at0, at1;    // u of the first and last corner
    };
    const Case cases[] = {
        {10, 0, 1, 10, 11.0f, 1.0f},       // mirrored: +1
        {0, 10, 0, 9, 0.0f, 10.0f},        // forward: the exclusive texel left out
        {240, 256, 240, 255, 240.0f, 256.0f},
        {250, 266, 0, 255, 250.0f, 266.0f},  // across a 256-texel block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.u0 << " -> " << c.u1);
        flush_batches({1, 1});
        glb_draw_textured_rect_scaled(0, 0, 10, 4, c.u0, 0, c.u1, 4, 0, 0, kPage15);
        ASSERT_EQ(s_tb_n, 6);
        EXPECT_EQ(s_tb[0].limits[0], float(c.lo));
        EXPECT_EQ(s_tb[0].limits[2], float(c.hi));
        EXPECT_EQ(s_tb[0].u, c.at0);
        EXPECT_EQ(s_tb[1].u, c.at1);
        EXPECT_EQ(s_tb[0].limits[1], 0.0f);
        EXPECT_EQ(s_tb[0].limits[3], 3.0f);
    }
}

TEST_F(GlTextured, TriangleLimitsRaiseAReversedAxis) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    // Distinct texels, and both copies drawn (dual raster): the software copy is the oracle.
    std::vector<uint16_t> texels(size_t(32) * 32);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint16_t(1 + i * 37 % 0x7FFF);
    glb_vram_transfer_in(640, 0, 32, 32, texels.data());
    gl_renderer_set_cpu_auth_dual(1);
    struct Case {
        int x[3], y[3], u[3];  // v = y - 100
        int lo, hi, shift;     // u limits, added to every u
        bool exact;            // edges and mapping along the axes
    };
    const Case cases[] = {
        // u grows with x: the far texel left out.
        {{100, 116, 100}, {100, 100, 116}, {0, 16, 0}, 0, 15, 0, true},
        // u falls with x: raised by one.
        {{100, 116, 100}, {100, 100, 116}, {16, 0, 16}, 1, 16, 1, true},
        // The other winding, u falling with x.
        {{100, 100, 116}, {100, 116, 100}, {16, 16, 0}, 1, 16, 1, true},
        // u along both axes: as it stands.
        {{100, 116, 100}, {100, 100, 116}, {0, 16, 16}, 0, 16, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "u " << c.u[0] << "," << c.u[1] << "," << c.u[2]);
        flush_batches({1, 1});
        glb_fill_rect(64, 96, 64, 32, 0);
        glb_draw_textured_triangle(c.x[0], c.y[0], c.u[0], c.y[0] - 100, c.x[1], c.y[1], c.u[1], c.y[1] - 100, c.x[2],
                                   c.y[2], c.u[2], c.y[2] - 100, 0, 0, kPage15);
        ASSERT_EQ(s_tb_n, 3);
        EXPECT_EQ(s_tb[0].limits[0], float(c.lo));
        EXPECT_EQ(s_tb[0].limits[2], float(c.hi));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(s_tb[i].u, float(c.u[i] + c.shift)) << "vertex " << i;
        EXPECT_EQ(s_tb[0].limits[3], 15.0f) << "v grows with y";
        if (!c.exact) continue;
        std::vector<uint16_t> gpu(size_t(64) * 32);
        ASSERT_EQ(gl_renderer_fbo_peek(64, 96, 64, 32, gpu.data()), 1);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x)
                ASSERT_EQ(gpu[size_t(y) * 64 + x], vram[size_t(96 + y) * kW + 64 + x]) << "at " << 64 + x << "," << 96 + y;
    }
    gl_renderer_set_cpu_auth_dual(0);
}

TEST_F(GlTextured, FilterCodeNeedsPgxpDataForTheStableFilter) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    auto filter_of_next = [] {
        glb_draw_textured_triangle(0, 0, 0, 0, 8, 0, 8, 0, 0, 8, 0, 8, 0, 0, kPage15);
        const float f = s_tb[s_tb_n - 1].filter;
        flush_batches({1, 1});
        return int(f);
    };
    glb_set_texture_filter(2);
    EXPECT_EQ(filter_of_next(), 0) << "stable without PGXP data samples nearest";
    glb_set_precise_triangle(1, 0, 0, 8 << 16, 0, 0, 8 << 16);
    EXPECT_EQ(filter_of_next(), 2);
    gl_renderer_set_texture_lod(1, 4);
    glb_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(filter_of_next(), 2 | 16);
    EXPECT_EQ(filter_of_next(), 0) << "the PGXP data described the one triangle";
    glb_set_texture_filter(1);
    EXPECT_EQ(filter_of_next(), 1) << "bilinear needs none";
    // A batch that filters is drawn by the full build of the textured program, one that samples the
    // nearest texel only by the nearest build; over uniform texels both show the texel.
    put_block(640, 0, 32, 32, 0x1234);
    for (int filter : {1, 0}) {
        glb_set_texture_filter(filter);
        glb_draw_textured_rect(200, 0, 16, 16, 4, 4, 0, 0, kPage15);
        flush_batches({1, 1});
        // An unmodulated rectangle takes the nearest build that writes the texel as it is.
        EXPECT_EQ(s_tex_draw, filter ? &s_tex_full : &s_tex_plain[0]);
        EXPECT_EQ(gpu_word(208, 8), 0x1234) << "filter " << filter;
    }
    glb_set_texture_filter(0);
    gl_renderer_set_texture_lod(0, 1);
}

TEST_F(GlTextured, PackBeforeSamplingByPageFootprint) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    struct Case {
        int x, y;  // a GPU-drawn pixel pending a pack
        bool packs;
    };
    const Case cases[] = {{700, 300, true}, {704, 300, false}, {640, 256, true}, {700, 255, false}};
    const uint16_t page4 = 10 | 0x10;  // 4-bit page at (640, 256): 64 x 256 words
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        flush_batches({1, 1});
        s_pack_dirty.valid = 0;
        rect_add(&s_pack_dirty, c.x, c.y, c.x, c.y);
        const uint64_t first = gl_renderer_coh_total();
        glb_draw_textured_triangle(0, 0, 0, 0, 8, 0, 8, 0, 0, 8, 0, 8, 0, 500, page4);
        bool packed = false;
        for (const Event& e : journal_since(first)) packed |= e.kind == kCohPack;
        EXPECT_EQ(packed, c.packs);
    }
}

// The console keeps (texel x modulation) >> 7 of each channel; the surface's own rounding would
// give one level more wherever the product's fraction rounds up.
TEST_F(GlTextured, ModulationTruncatesAsTheConsoleDoes) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    struct Case {
        int texel, mod, want;
    };
    const Case cases[] = {{1, 255, 1}, {31, 255, 31}, {15, 200, 23}, {3, 64, 1}, {16, 130, 16}, {30, 127, 29}};
    for (int accurate : {1, 0}) {
        gl_renderer_set_accurate_blending(accurate);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "texel " << c.texel << " x " << c.mod << " accurate " << accurate);
            put_block(640, 0, 4, 4, uint16_t(c.texel | c.texel << 5 | c.texel << 10));
            glb_set_color_modulation(c.mod, c.mod, 128, 0);
            glb_draw_textured_rect(32, 0, 4, 4, 0, 0, 0, 0, kPage15);
            EXPECT_EQ(gpu_word(33, 1), uint16_t(c.want | c.want << 5 | c.texel << 10));
        }
    }
    glb_set_color_modulation(128, 128, 128, 0);
    gl_renderer_set_accurate_blending(1);
}

// Slanted textured triangles over random texels, drawn by the software rasteriser into its own
// VRAM and by GL (read back packed, at each scale): a pixel may differ only next to the edge, on at
// most 1 % of the triangle's pixels. Without the rows' stepping about a fifth of an 8-bit triangle's
// pixels show a neighbouring texel, and shaded ones colours two levels apart.
TEST_F(GlTextured, SlantedTrianglesTakeTheSoftwareCopysTexels) {
    GL_TEST_WINDOW();
    constexpr uint16_t kBackground = 0x0421, kPage8 = 0x80 | 0x10 | 9;  // VRAM x 576, y 256
    Vram texels = pattern(7);
    for (uint16_t& t : texels) t = t == kBackground || (t & 0x7FFF) == 0 ? 0x1234 : t;
    struct Case {
        const char* name;
        bool shaded;
        uint32_t window;  // E2h word
        int scale;
    };
    const Case cases[] = {{"8-bit", false, 0, 1},         {"8-bit", false, 0, 2},
                          {"8-bit", false, 0, 4},         {"shaded", true, 0, 1},
                          {"shaded", true, 0, 4},         {"8-bit in a window", false, 0x3 | 0x3 << 5 | 0x1 << 10, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " at scale " << c.scale);
        // Two triangles sharing a slanted edge, with a mapping skewed against the screen axes.
        const auto draw = [&](const GpuBackendOps& b) {
            b.vram_transfer_in(b.state, 0, 256, kW, 256, texels.data() + size_t(256) * kW);
            std::vector<uint16_t> background(size_t(96) * 96, kBackground);
            b.vram_transfer_in(b.state, 0, 0, 96, 96, background.data());
            b.set_texture_window(b.state, c.window);
            if (c.shaded) {
                b.draw_shaded_textured_triangle(b.state, 5, 3, 10, 2, 0xF080FF, 83, 17, 70, 31, 0x40C080, 21, 77, 4, 60,
                                                0x2040F0, 0, 500, kPage8, 0);
                b.draw_shaded_textured_triangle(b.state, 83, 17, 70, 31, 0x40C080, 90, 88, 77, 90, 0xFFFFFF, 21, 77, 4,
                                                60, 0x2040F0, 0, 500, kPage8, 0);
            } else {
                b.draw_textured_triangle(b.state, 5, 3, 10, 2, 83, 17, 70, 31, 21, 77, 4, 60, 0, 500, kPage8);
                b.draw_textured_triangle(b.state, 83, 17, 70, 31, 90, 88, 77, 90, 21, 77, 4, 60, 0, 500, kPage8);
            }
            b.set_texture_window(b.state, 0);
        };
        Vram sw;
        const Vram gpu = draw_on_both(draw, c.scale, sw);
        ASSERT_FALSE(gpu.empty());
        int drawn = 0, differing = 0, inner = 0;
        for (int y = 1; y < 95; ++y)
            for (int x = 1; x < 95; ++x) {
                const size_t i = size_t(y) * kW + x;
                drawn += sw[i] != kBackground;
                if (gpu[i] == sw[i]) continue;
                ++differing;
                bool edge = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) edge = edge || sw[i + dy * kW + dx] == kBackground;
                if (!edge && inner++ == 0)
                    ADD_FAILURE() << "(" << x << ", " << y << ") inside: " << gpu[i] << " for " << sw[i];
            }
        EXPECT_GT(drawn, 4000);
        EXPECT_EQ(inner, 0);
        EXPECT_LE(differing * 100, drawn) << differing << " of " << drawn << " pixels differ";
    }
}

// Above scale 1 only the sample the packed VRAM keeps takes the rasteriser's texel: the others
// sample at their own positions, so a magnified texture's texel edges fall inside native pixels.
TEST_F(GlTextured, ScaledSurfacesKeepTheirFinerTexelEdges) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(2), 1);
    std::vector<uint16_t> stripes(size_t(16) * 16);
    for (int i = 0; i < 16 * 16; ++i) stripes[size_t(i)] = (i % 16) & 1 ? 0x7FFF : 0x001F;
    glb_vram_transfer_in(640, 0, 16, 16, stripes.data());
    // 16 texels across 56 pixels, slanted: texel edges fall between native pixel edges.
    glb_draw_textured_triangle(0, 0, 0, 0, 56, 9, 15, 0, 3, 60, 0, 15, 0, 0, kPage15);
    glb_draw_flat_triangle(200, 0, 210, 0, 200, 10, 0x1F);  // draws the textured batch
    int split = 0;
    for (int y = 4; y < 20; ++y)
        for (int x = 8; x < 30; ++x) {
            const uint32_t a = surface_rgba(2 * x, 2 * y);
            split += surface_rgba(2 * x + 1, 2 * y) != a || surface_rgba(2 * x, 2 * y + 1) != a;
        }
    EXPECT_GT(split, 20) << "native pixels holding a texel edge";
}

// Hundreds of random textured triangles, each in its own 32 x 32 cell, over a 15-bit page whose
// texels name their own coordinates: a texel or shaded colour GL steps otherwise than the software
// copy shows inside a triangle, where GL's coverage cannot explain it. Minified and magnified
// mappings, reversed axes, thin triangles; a window, a drawing area that cuts cells, and additive
// semi-transparency with the mask bits set and checked (each pixel's STP from its own texel).
TEST_F(GlTextured, RandomTrianglesStepAsTheSoftwareCopyInside) {
    GL_TEST_WINDOW();
    constexpr uint16_t kBackground = 0x0421, kPage = 0x100 | 0x10;  // 15-bit, VRAM x 0, y 256
    Vram texels(size_t{kW} * kH, 0);
    for (int v = 0; v < 256; ++v)
        for (int u = 0; u < 256; ++u) {
            const uint16_t t = uint16_t(u | (v & 127) << 8 | (v & 128) << 8);
            texels[size_t(256 + v) * kW + u] = t == kBackground || t == 0 ? 0x7FFF : t;
        }
    struct Case {
        const char* name;
        bool shaded;
        uint32_t window;  // E2h word
        int area[4];      // drawing area, inclusive
        int scale;
        int semi = -1;  // semi-transparency mode, -1 off
        bool mask = false;  // mask bits set and checked over a background with some set
    };
    const Case cases[] = {{"plain", false, 0, {0, 0, kW - 1, kH - 1}, 1},
                          {"shaded", true, 0, {0, 0, kW - 1, kH - 1}, 1},
                          {"window and area", false, 0x7 | 0x2 << 5 | 0x3 << 10 | 0x1 << 15, {37, 21, 1000, 230}, 2},
                          {"shaded with area", true, 0, {37, 21, 1000, 230}, 4},
                          {"semi, masked", false, 0, {0, 0, kW - 1, kH - 1}, 2, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " at scale " << c.scale);
        std::mt19937 rng(uint32_t(c.scale * 2 + c.shaded));
        struct Tri {
            int x[3], y[3], u[3], v[3], c[3];
        };
        std::vector<Tri> tris;
        for (int cell = 0; cell < 256; ++cell) {
            Tri t{};
            for (int i = 0; i < 3; ++i) {
                t.x[i] = (cell % 32) * 32 + 1 + int(rng() % 30);
                t.y[i] = (cell / 32) * 32 + 1 + int(rng() % 30);
                t.u[i] = int(rng() % 256);
                t.v[i] = int(rng() % 256);
                t.c[i] = int(rng() & 0xFFFFFF);
            }
            tris.push_back(t);
        }
        const auto draw = [&](const GpuBackendOps& b) {
            b.vram_transfer_in(b.state, 0, 256, kW, 256, texels.data() + size_t(256) * kW);
            std::vector<uint16_t> background(size_t(kW) * 256, kBackground);
            for (size_t i = 0; i < background.size(); i += c.mask ? 7 : background.size()) background[i] |= 0x8000;
            b.vram_transfer_in(b.state, 0, 0, kW, 256, background.data());
            b.set_texture_window(b.state, c.window);
            b.set_semi_transparency(b.state, c.semi >= 0, std::max(c.semi, 0));
            b.set_mask_bits(b.state, c.mask, c.mask);
            b.set_draw_area(b.state, c.area[0], c.area[1], c.area[2], c.area[3]);
            for (const Tri& t : tris) {
                if (c.shaded)
                    b.draw_shaded_textured_triangle(b.state, t.x[0], t.y[0], t.u[0], t.v[0], t.c[0], t.x[1], t.y[1],
                                                    t.u[1], t.v[1], t.c[1], t.x[2], t.y[2], t.u[2], t.v[2], t.c[2], 0,
                                                    500, kPage, 0);
                else
                    b.draw_textured_triangle(b.state, t.x[0], t.y[0], t.u[0], t.v[0], t.x[1], t.y[1], t.u[1], t.v[1],
                                             t.x[2], t.y[2], t.u[2], t.v[2], 0, 500, kPage);
            }
            b.set_draw_area(b.state, 0, 0, kW - 1, kH - 1);
            b.set_texture_window(b.state, 0);
            b.set_semi_transparency(b.state, 0, 0);
            b.set_mask_bits(b.state, 0, 0);
        };
        Vram sw;
        const Vram gpu = draw_on_both(draw, c.scale, sw);
        ASSERT_FALSE(gpu.empty());
        int drawn = 0, inner = 0;
        for (int y = 1; y < 255; ++y)
            for (int x = 1; x < kW - 1; ++x) {
                const size_t i = size_t(y) * kW + x;
                drawn += (sw[i] & 0x7FFF) != kBackground;
                if (gpu[i] == sw[i]) continue;
                bool edge = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) edge = edge || (sw[i + dy * kW + dx] & 0x7FFF) == kBackground;
                if (!edge && inner++ < 5)
                    ADD_FAILURE() << "(" << x << ", " << y << ") inside: " << std::hex << gpu[i] << " for " << sw[i];
            }
        EXPECT_GT(drawn, 10000);
        EXPECT_EQ(inner, 0);
    }
}

// The builds that write the texel as it is serve raw and neutrally modulated batches without
// dithering or blend factors; over random texels of every depth (transparent ones, STP ones), with
// triangles that take rows and rectangles that do not, neutral shaded colours, the mask bit set,
// subtractive passes and both blending scales, the whole internal-resolution surface (colour and
// mask alpha) must come out as the general builds draw it. Modulated, dithered and class 4 blended
// batches keep the general builds.
TEST_F(GlTextured, PlainBuildsWriteWhatTheGeneralBuildsWrite) {
    GL_TEST_WINDOW();
    constexpr uint16_t kPage4 = 8, kPage8 = 0x80 | 9;  // VRAM x 512 and 576, y 0
    std::mt19937 rng(11);
    Vram texels(size_t{kW} * kH, 0);
    for (uint16_t& t : texels) {
        const uint32_t r = rng();
        t = (r & 7) == 0 ? 0 : uint16_t(((r >> 3) & 0x7FFF) | ((r & 0x18) == 0 ? kStp : 0));
    }
    struct Draw {
        const char* what;
        bool plain;  // drawn by a plain build
        std::function<void()> draw;
    };
    const auto tri = [](int x, int y, uint16_t page) {
        glb_draw_textured_triangle(x, y, 3, 1, x + 61, y + 7, 60, 9, x + 5, y + 58, 7, 55, 0, 500, page);
    };
    const auto rect = [](int x, int y, uint16_t page) { glb_draw_textured_rect(x, y, 40, 30, 11, 13, 0, 501, page); };
    const Draw draws[] = {
        {"raw triangles", true, [&] {
             glb_set_color_modulation(90, 200, 30, 1);
             for (uint16_t page : {kPage4, kPage8, kPage15}) tri(0, 0, page);
         }},
        {"neutral triangles with the mask bit set", true, [&] {
             glb_set_color_modulation(128, 128, 128, 0);
             glb_set_mask_bits(1, 0);
             tri(64, 0, kPage4);
             tri(128, 0, kPage15);
         }},
        {"neutral shaded triangles", true, [&] {
             glb_draw_shaded_textured_triangle(192, 0, 0, 0, 0x808080, 250, 9, 50, 3, 0x808080, 197, 61, 4, 60,
                                               0x808080, 0, 500, kPage8, 0);
         }},
        {"rectangles", true, [&] {
             for (uint16_t page : {kPage4, kPage8, kPage15}) rect(0, 64 + 32 * (page & 3), page);
         }},
        {"subtractive passes", true, [&] {
             glb_set_semi_transparency(1, 2);
             tri(64, 64, kPage15);
             rect(128, 64, kPage4);
         }},
        {"modulated triangles", false, [&] {
             glb_set_semi_transparency(0, 0);
             glb_set_color_modulation(128, 127, 128, 0);
             tri(192, 64, kPage4);
         }},
        {"blended class 4", false, [&] {
             glb_set_color_modulation(128, 128, 128, 0);
             glb_set_semi_transparency(1, 0);
             tri(0, 128, kPage15);
         }},
        {"dithered", false, [&] {
             glb_set_semi_transparency(0, 0);
             glb_set_dither(1);
             glb_draw_shaded_textured_triangle(64, 128, 0, 0, 0x808080, 124, 137, 50, 3, 0x808080, 69, 189, 4, 60,
                                               0x808080, 0, 500, kPage8, 0);
             glb_set_dither(0);
         }},
    };
    for (int scale : {1, 4})
        for (int accurate : {1, 0}) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << ", accurate blending " << accurate);
            std::vector<uint32_t> surface[2];
            for (int plain : {1, 0}) {
                s_tex_plain_builds = plain != 0;
                vram = texels;
                ASSERT_EQ(start(scale), 1);
                gl_renderer_set_accurate_blending(accurate);
                for (const Draw& d : draws) {
                    d.draw();
                    flush_batches({1, 1});
                    const bool plain_drawn = s_tex_draw == &s_tex_plain[0] || s_tex_draw == &s_tex_plain[1];
                    EXPECT_EQ(plain_drawn, plain && d.plain) << d.what;
                }
                glb_set_mask_bits(0, 0);
                glb_set_semi_transparency(0, 0);
                glb_set_color_modulation(128, 128, 128, 0);
                const int w = 256 * scale, h = 192 * scale;
                surface[plain].resize(size_t(w) * h);
                p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
                glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, surface[plain].data());
                p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
                gl_renderer_shutdown();
            }
            s_tex_plain_builds = true;
            int differ = 0;
            for (size_t i = 0; i < surface[0].size(); ++i)
                if (surface[0][i] != surface[1][i] && differ++ < 5)
                    ADD_FAILURE() << "surface pixel " << i % (256 * scale) << ", " << i / (256 * scale) << ": "
                                  << std::hex << surface[1][i] << " for " << surface[0][i];
            EXPECT_EQ(differ, 0);
        }
    gl_renderer_set_accurate_blending(1);
}

// The textured builds read VRAM words by nearest sampling at texel centres; with texelFetch the same
// scene writes the same surface. Pages, palettes and texel coordinates reach VRAM's last column and
// row and wrap past them, through sprites, rectangles, the rows of triangles, shaded and raw
// texels and a texture window, sampled nearest and (by the full build) through the filters, whose
// neighbour taps step past the limits.
TEST_F(GlTextured, SampledWordsAreTheFetchedWords) {
    GL_TEST_WINDOW();
    std::mt19937 rng(29);
    Vram texels(size_t{kW} * kH, 0);
    for (uint16_t& t : texels) {
        const uint32_t r = rng();
        t = (r & 15) == 0 ? 0 : uint16_t(r >> 16);
    }
    // 4-, 8- and 15-bit pages at VRAM x 960, y 256 (the last page), and a 15-bit page at 0, 0.
    const uint16_t pages[] = {0x0F | 0x10, 0x80 | 0x1F, 0x100 | 0x1F, 0x100};
    // Nearest, bilinear, stable (its triangles given their exact vertices) and edge-directed, in the
    // four 320 x 256 quarters of VRAM's left 640 columns (clear of the last page and the palettes).
    const auto scene = [&] {
        for (int f : {0, 1, 2, 3}) {
            glb_set_texture_filter(f);
            const int x = 320 * (f & 1);
            const auto exact = [&](int x0, int y0, int x1, int y1, int x2, int y2) {
                if (f == 2) glb_set_precise_triangle(1, x0 << 16, y0 << 16, x1 << 16, y1 << 16, x2 << 16, y2 << 16);
            };
            int k = 0;
            for (uint16_t page : pages) {
                const int y = 256 * (f >> 1) + 64 * k++;
                // 64 texels from u 200 and v 230: past the page's edge, and past VRAM's for the last page.
                glb_draw_textured_rect(x, y, 64, 64, 200, 230, 1008, 511, page);
                glb_draw_textured_rect_scaled(x + 70, y, 50, 60, 255, 0, 190, 63, 992, 480, page);
                exact(x + 130, y, x + 197, y + 9, x + 140, y + 61);
                glb_draw_textured_triangle(x + 130, y, 250, 3, x + 197, y + 9, 9, 60, x + 140, y + 61, 120, 255, 1008,
                                           511, page);
                exact(x + 200, y, x + 261, y + 9, x + 205, y + 61);
                glb_draw_shaded_textured_triangle(x + 200, y, 0, 250, 0x4080C0, x + 261, y + 9, 255, 200, 0x808080,
                                                  x + 205, y + 61, 30, 0, 0xFF2010, 1008, 510, page, 0);
                glb_set_texture_window(0x000C4 | 0x3 << 10 | 0x11 << 15);
                glb_draw_textured_rect(x + 270, y, 40, 40, 250, 250, 1008, 511, page);
                glb_set_texture_window(0);
            }
            // Bilinear and edge-directed need no exact vertices: every primitive filters.
            flush_batches({1, 1});
            if (f & 1) {
                EXPECT_EQ(s_tex_draw, &s_tex_full) << "filter " << f;
            }
        }
        glb_set_texture_filter(0);
    };
    for (int scale : {1, 2, 4}) {
        SCOPED_TRACE(testing::Message() << "scale " << scale);
        std::vector<uint32_t> surface[2];
        for (int sampled : {1, 0}) {
            s_tex_sampled_fetch = sampled != 0;
            vram = texels;
            ASSERT_EQ(start(scale), 1);
            scene();
            flush_batches({1, 1});
            const int w = 640 * scale, h = 512 * scale;
            surface[sampled].resize(size_t(w) * h);
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
            glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, surface[sampled].data());
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            gl_renderer_shutdown();
        }
        s_tex_sampled_fetch = true;
        int differ = 0, drawn = 0;
        for (size_t i = 0; i < surface[0].size(); ++i) {
            drawn += surface[1][i] != 0;
            if (surface[0][i] != surface[1][i] && differ++ < 5)
                ADD_FAILURE() << "surface pixel " << i % (640 * scale) << ", " << i / (640 * scale) << ": "
                              << std::hex << surface[1][i] << " for " << surface[0][i];
        }
        EXPECT_EQ(differ, 0);
        EXPECT_GT(drawn, int(surface[1].size() / 4));
    }
}

TEST_F(GlTextured, SpritesSampleFromGpuDrawnPixelsAfterThePack) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(2), 1);
    // A texture drawn on the GPU (a flat rectangle in the page), then sampled by a sprite.
    glb_draw_flat_rect(640, 0, 16, 16, 0x7C1F);
    glb_draw_textured_rect(100, 100, 16, 16, 0, 0, 0, 0, kPage15);
    EXPECT_EQ(gpu_word(108, 108), 0x7C1F);
    gl_renderer_sync_cpu();
    EXPECT_EQ(vram[size_t(108) * kW + 108], 0x7C1F);
}

// --- Blending -------------------------------------------------------------------------------------

TEST_F(GlBlend, BlendConstantsFollowTheSurfaceBasis) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    struct Case {
        int mode, accurate;
        float constant;  // 0: no constant
        GLint equation;
    };
    const Case cases[] = {
        {0, 1, 128.0f / 255.0f, GL_FUNC_ADD}, {0, 0, 0.5f, GL_FUNC_ADD},  {3, 1, 64.0f / 255.0f, GL_FUNC_ADD},
        {3, 0, 0.25f, GL_FUNC_ADD},           {1, 1, 0.0f, GL_FUNC_ADD}, {2, 1, 0.0f, GL_FUNC_REVERSE_SUBTRACT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " accurate " << c.accurate);
        s_accurate_blend = c.accurate;
        p_glBlendColor(0, 0, 0, 0);
        apply_psx_blend(c.mode);
        float colour[4];
        glGetFloatv(GL_BLEND_COLOR, colour);
        if (c.constant > 0.0f) {
            for (float v : colour) EXPECT_NEAR(v, c.constant, 1e-6);
        }
        GLint eq = 0, eq_alpha = 0, dst_alpha = -1;
        glGetIntegerv(GL_BLEND_EQUATION_RGB, &eq);
        glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &eq_alpha);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &dst_alpha);
        EXPECT_EQ(eq, c.equation);
        EXPECT_EQ(eq_alpha, GL_FUNC_ADD);
        EXPECT_EQ(dst_alpha, GL_ZERO) << "alpha is the incoming mask bit";
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
    }
    hr_end();
    s_accurate_blend = 1;
}

TEST_F(GlBlend, ModesOverTheSurfaceAndRawTexels) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    // Subtractive: a bright rectangle over a dark one gives 0.
    glb_fill_rect(0, 0, 16, 16, 0x0842);  // 2, 2, 2
    glb_set_semi_transparency(1, 2);
    glb_draw_flat_rect(0, 0, 16, 16, 0x7FFF);
    glb_set_semi_transparency(0, 0);
    EXPECT_EQ(gpu_word(5, 5), 0);
    // A raw texel of 31 stores 248/255 with accurate blending, 1.0 without.
    put_block(640, 0, 4, 4, 0x7FFF);
    for (int accurate : {1, 0}) {
        gl_renderer_set_accurate_blending(accurate);
        glb_set_color_modulation(128, 128, 128, 1);
        glb_draw_textured_rect(32, 0, 4, 4, 0, 0, 0, 0, kPage15);
        flush_batches({1, 1});
        const uint32_t px = surface_rgba(33, 1);
        const uint32_t want = accurate ? 248 : 255;
        EXPECT_EQ(px & 0xFF, want) << "accurate " << accurate;
        EXPECT_EQ((px >> 8) & 0xFF, want);
        EXPECT_EQ(gpu_word(33, 1), 0x7FFF) << "both pack to 31";
    }
    gl_renderer_set_accurate_blending(1);
}

// A level-16 colour dithered by the 4 x 4 matrix: 15 where the offset is negative, else 16.
TEST_F(GlBlend, DitheringFollowsTheMatrixForEligiblePrimitivesOnly) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    static constexpr int kOffset[4][4] = {{-4, 0, -3, 1}, {2, -2, 3, -1}, {-3, 1, -4, 0}, {3, -1, 2, -2}};
    constexpr uint16_t kGrey = 16 | 16 << 5 | 16 << 10;
    put_block(640, 0, 32, 32, kGrey);
    struct Case {
        const char* name;
        int mode;
        void (*draw)();  // over (0, 0) .. (15, 15) at least
        bool dithered;
    };
    const Case cases[] = {
        {"Gouraud, by VRAM position", 1, [] { glb_draw_gouraud_triangle(0, 0, kGrey, 40, 0, kGrey, 0, 40, kGrey); }, true},
        {"Gouraud, by output pixel", 2, [] { glb_draw_gouraud_triangle(0, 0, kGrey, 40, 0, kGrey, 0, 40, kGrey); }, true},
        {"Gouraud, dithering off", 0, [] { glb_draw_gouraud_triangle(0, 0, kGrey, 40, 0, kGrey, 0, 40, kGrey); }, false},
        {"flat triangle", 1, [] { glb_draw_flat_triangle(0, 0, 40, 0, 0, 40, kGrey); }, false},
        {"textured triangle", 1,
         [] { glb_draw_textured_triangle(0, 0, 0, 0, 40, 0, 31, 0, 0, 40, 0, 31, 0, 0, kPage15); }, true},
        {"sprite", 1, [] { glb_draw_textured_rect(0, 0, 16, 16, 0, 0, 0, 0, kPage15); }, false},
    };
    glb_set_dither(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gl_renderer_set_dithering(c.mode);
        glb_fill_rect(0, 0, 64, 64, 0);
        c.draw();
        std::vector<uint16_t> px(16 * 16);
        ASSERT_EQ(gl_renderer_fbo_peek(0, 0, 16, 16, px.data()), 1);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const int level = c.dithered && kOffset[y & 3][x & 3] < 0 ? 15 : 16;
                ASSERT_EQ(px[size_t(y) * 16 + x], level | level << 5 | level << 10) << x << "," << y;
            }
    }
    glb_set_dither(0);
    gl_renderer_set_dithering(1);
}

// Every kind of primitive over a pixel whose mask bit is set, with the check on.
TEST_F(GlBlend, AMaskedPixelSurvivesEveryPrimitiveWithTheCheckOn) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    put_block(640, 0, 16, 16, 0x4210);
    put_block(656, 0, 16, 16, 0x4210 | kStp);
    struct Case {
        const char* name;
        void (*draw)();
        int semi;  // -1 opaque
    };
    const Case cases[] = {
        {"flat triangle", [] { glb_draw_flat_triangle(0, 0, 40, 0, 0, 40, 0x1F); }, -1},
        {"Gouraud triangle", [] { glb_draw_gouraud_triangle(0, 0, 0x1F, 40, 0, 0x3E0, 0, 40, 0x7C00); }, -1},
        {"flat rectangle", [] { glb_draw_flat_rect(0, 0, 20, 20, 0x3E0); }, -1},
        {"subtractive rectangle", [] { glb_draw_flat_rect(0, 0, 20, 20, 0x0421); }, 2},
        {"line", [] { glb_draw_line(0, 0, 20, 20, 0x7C00); }, -1},
        {"textured triangle", [] { glb_draw_textured_triangle(0, 0, 0, 0, 40, 0, 16, 0, 0, 40, 0, 16, 0, 0, kPage15); }, -1},
        {"semi-transparent STP sprite", [] { glb_draw_textured_rect(0, 0, 16, 16, 16, 0, 0, 0, kPage15); }, 1},
        {"sprite", [] { glb_draw_textured_rect(0, 0, 16, 16, 0, 0, 0, 0, kPage15); }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        glb_set_mask_bits(0, 0);
        glb_fill_rect(0, 0, 64, 64, 0);
        glb_vram_write(10, 10, 0x8000 | 0x1234);
        glb_vram_write(3, 3, 0x0777);
        glb_set_mask_bits(0, 1);
        glb_set_semi_transparency(c.semi >= 0, std::max(c.semi, 0));
        c.draw();
        glb_set_semi_transparency(0, 0);
        EXPECT_EQ(gpu_word(10, 10), 0x8000 | 0x1234) << "kept";
        EXPECT_NE(gpu_word(3, 3), 0x0777) << "an unmasked pixel is drawn over";
    }
    glb_set_mask_bits(0, 0);
}

TEST_F(GlBlend, SetMarksEveryDrawnPixelAndStpTexelsAlwaysMark) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    put_block(640, 0, 8, 8, 0x0421 | kStp);
    glb_set_mask_bits(1, 0);
    glb_draw_flat_rect(0, 0, 8, 8, 0x1F);
    glb_draw_textured_rect(10, 0, 8, 8, 0, 0, 0, 0, kPage15);
    flush_batches({1, 1});
    for (int x : {3, 13}) {
        EXPECT_EQ(gpu_word(x, 3) & kStp, kStp) << x;
        EXPECT_EQ(surface_stencil(x, 3) & 1, 1) << x;
    }
    glb_set_mask_bits(0, 0);
    glb_set_semi_transparency(1, 0);
    glb_draw_textured_rect(20, 0, 8, 8, 0, 0, 0, 0, kPage15);
    glb_set_semi_transparency(0, 0);
    EXPECT_EQ(gpu_word(23, 3) & kStp, kStp) << "a semi-transparent STP texel writes the mask bit with set off";
}

// --- Mask stencils --------------------------------------------------------------------------------

TEST_F(GlStencil, AnOpaqueStpBatchLetsTheStencilDriftAndTheCheckRebuildsIt) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    put_block(640, 0, 8, 8, 0x0421 | kStp);
    glb_draw_textured_rect(0, 0, 8, 8, 0, 0, 0, 0, kPage15);
    flush_batches({1, 1});
    EXPECT_EQ(s_stencil_valid, 0) << "alpha 1 without stencil bit 0 under the STP texels";
    EXPECT_EQ(surface_stencil(3, 3) & 1, 0);
    glb_set_mask_bits(0, 1);
    EXPECT_EQ(s_stencil_valid, 1);
    EXPECT_EQ(surface_stencil(3, 3) & 1, 1) << "rebuilt from alpha";
    glb_draw_flat_rect(0, 0, 16, 16, 0x1F);
    EXPECT_EQ(gpu_word(3, 3), 0x0421 | kStp) << "the next masked draw keeps the STP texels";
    EXPECT_EQ(gpu_word(12, 12), 0x1F);
    // The same batch with the check on keeps the stencil exact.
    glb_draw_textured_rect(20, 0, 8, 8, 0, 0, 0, 0, kPage15);
    flush_batches({1, 1});
    EXPECT_EQ(s_stencil_valid, 1);
    EXPECT_EQ(surface_stencil(23, 3) & 1, 1);
    glb_set_mask_bits(0, 0);
}

TEST_F(GlStencil, TurningTheCheckOnRebuildsOnlyADriftedStencilKeepingBit1) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    glb_vram_write(5, 5, 0x8001);
    glb_vram_write(6, 5, 0x0001);
    gl_renderer_flush_cpu_uploads();
    // Stencil bit 0 of (5, 5) cleared behind alpha's back, bit 1 (the bloom mark) set on both.
    clear_stencil(3, 2, 5, 5, 2, 1);
    glb_set_mask_bits(0, 1);
    EXPECT_EQ(surface_stencil(5, 5), 2) << "in line by the record: nothing rebuilt";
    glb_set_mask_bits(0, 0);
    s_stencil_valid = 0;
    glb_set_mask_bits(0, 1);
    EXPECT_EQ(surface_stencil(5, 5), 3) << "rebuilt: bit 0 from alpha, bit 1 kept";
    EXPECT_EQ(surface_stencil(6, 5), 2);
    glb_set_mask_bits(0, 0);
}

TEST_F(GlStencil, AboveScale1OnlyTheStaleRegionIsRebuiltInClippedTiles) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(2), 1);
    glb_vram_write(5, 5, 0x8001);
    glb_vram_write(300, 5, 0x8001);
    gl_renderer_flush_cpu_uploads();
    clear_stencil(1, 0);
    glb_draw_flat_rect(0, 0, 8, 4, 0x1F);  // the stale region: (0, 0) .. (8, 4)... drawn, not over (5, 5)
    flush_batches({1, 1});
    ASSERT_EQ(s_stencil_stale.valid, 1);
    s_stencil_stale.y1 = 5;  // widened over (5, 5)
    s_stencil_valid = 0;
    glb_set_mask_bits(0, 1);
    EXPECT_EQ(s_stencil_stale.valid, 0);
    EXPECT_EQ(surface_stencil(10, 10) & 1, 1) << "inside the stale region";
    EXPECT_EQ(surface_stencil(600, 10) & 1, 0) << "outside it: left alone";
    glb_set_mask_bits(0, 0);
    // A rectangle reaching left of the surface is clipped there.
    clear_stencil(1, 0);
    rebuild_target_stencil_tiled(s_hr_fbo, 2 * kW, 2 * kH, -10, 10, 30, 2);
    EXPECT_EQ(surface_stencil(10, 10) & 1, 1);
    EXPECT_EQ(surface_stencil(10, 12) & 1, 0);
}

// A scratch that cannot grow used to leave the rectangle's stencil as it was while the stencil was
// marked in line; it is rebuilt in tiles of the scratch's own size instead.
TEST_F(GlStencil, AScratchThatCannotGrowRebuildsInItsOwnTiles) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(2), 1);
    std::vector<uint16_t> words(size_t(200) * 100);
    for (size_t i = 0; i < words.size(); ++i) words[i] = (i * 7919) % 3 == 0 ? 0x8001 : 0x0001;
    glb_vram_transfer_in(0, 0, 200, 100, words.data());
    gl_renderer_flush_cpu_uploads();
    // The scratch shrunk to 64 x 64 and held there by the limit.
    s_scratch_w = s_scratch_h = 64;
    glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    const int limit = s_gl_max_dim;
    s_gl_max_dim = 64;
    clear_stencil(1, 0);
    s_stencil_valid = 0;
    s_stencil_stale = DirtyRect{0, 0, 199, 99, 1};
    glb_set_mask_bits(0, 1);
    s_gl_max_dim = limit;
    EXPECT_EQ(s_stencil_valid, 1);
    std::vector<uint8_t> stencil(size_t(400) * 200);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 400, 200, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil.data());
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    int wrong = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x)
            wrong += (stencil[size_t(y) * 400 + x] & 1) != ((words[size_t(y / 2) * 200 + x / 2] & 0x8000) ? 1 : 0);
    EXPECT_EQ(wrong, 0) << "stencil bit 0 equals the mask bit all over the rectangle";
    glb_set_mask_bits(0, 0);
}

}  // namespace
