// The OpenGL renderer's native-wide surfaces: the surface table and its limit, clears and margins,
// the view, the replay of batches with its shift, ablation and backdrop stretch, the feedback
// rectangle, the readouts, and the scripted scene against the software renderer's wide surfaces;
// projected triangles, clipped and fanned into the textured batch.
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/gpu/gl/gl_backend.h"
#include "runtime/gpu/gl/gpu_gl_backdrop_stretch.h"
#include "runtime/gpu/widescreen/widescreen_gpu.h"
#include "tests/gpu/gl_fixture.h"
#include "tests/gpu/golden_rule.h"
#include "tests/support/switches.h"

using namespace gl_test;
using namespace gpu_gl;

namespace {

constexpr uint16_t kRed = 0x001F, kGreen = 0x03E0, kBlue = 0x7C00;

int s_fake_backdrop = 0;
int fake_backdrop() { return s_fake_backdrop; }
int fake_zero() { return 0; }

// The scene of the queue tests, drawn into base 32's surface with the replay queue on or off; the
// surface's words, and how many batches went through the queue and how many flushes replayed them.
struct QueuedScene {
    std::vector<uint32_t> surface;
    uint64_t cmds = 0, flushes = 0;
};

class GlWide : public GlTest {
protected:
    GlWideQueries saved_queries{};
    void SetUp() override {
        GlTest::SetUp();
        saved_queries = g_gl_ws_queries;
        s_fake_backdrop = 0;
        g_gl_ws_queries = GlWideQueries{fake_backdrop, fake_zero, fake_zero, fake_zero, fake_zero};
        g_ws_bd_stretch_on = 1;
        g_ws_bd_phase_mode = 1;
        g_ws_bd_stretch_pct = 0;
        g_ws_tex_edge_pct = 0;
    }
    void TearDown() override {
        g_gl_ws_queries = saved_queries;
        s_alloc_scale = 0;
        GlTest::TearDown();
    }

    // The 16:9 picture of a 320-wide display: 426 columns, 53 on each side.
    void wide_426(int base = 0) {
        glb_wide_configure(426, 53);
        ASSERT_NE(glb_wide_set_target(base), 0u);
    }
    // The raw surface words (BGRA, alpha the mask bit) of base's surface.
    static std::vector<uint32_t> dump(int base, int* width = nullptr) {
        std::vector<uint32_t> out(size_t(g_wide_w) * kVramH * size_t(s_out_scale) * size_t(s_out_scale));
        int w = 0, h = 0;
        EXPECT_EQ(glb_wide_dump_full(out.data(), int(out.size()), &w, &h, base), int(out.size()));
        if (width) *width = w;
        return out;
    }
    // The queue tests' scene with the queue on or off.
    QueuedScene queued_scene(int queued) {
        constexpr int kBase = 32;
        const int queue_was = s_hq_wide_on;
        QueuedScene out;
        {
            s_hq_wide_on = queued;
            gl_renderer_set_dithering(0);
            EXPECT_EQ(start(2), 1);
            gl_renderer_set_wide_fast(0);
            golden_scene::upload_textures(GL_BACKEND);
            GL_BACKEND.wide_configure(GL_BACKEND.state, 426, 53);
            EXPECT_NE(GL_BACKEND.wide_set_target(GL_BACKEND.state, kBase), 0u);
            const uint64_t cmds0 = s_hq_cmds, flushes0 = s_hq_flushes;
            golden_scene::draw_scene(GL_BACKEND);
            // Over one another left of the base, in the surface's margin: a textured rectangle (queued),
            // a line across it (drawn at once), a textured rectangle over the line, a full-width
            // rectangle (at once) and a textured rectangle over that.
            using namespace golden_scene;
            GL_BACKEND.set_draw_area(GL_BACKEND.state, 0, 0, 1023, 511);
            GL_BACKEND.draw_textured_rect(GL_BACKEND.state, 0, 150, 32, 32, 0, 0, kClutX, kClut4Y, kPage4);
            GL_BACKEND.draw_line(GL_BACKEND.state, 0, 160, 31, 165, kGreen);
            GL_BACKEND.draw_textured_rect(GL_BACKEND.state, 8, 158, 8, 16, 0, 0, kClutX, kClut4Y, kPage4);
            GL_BACKEND.draw_flat_rect(GL_BACKEND.state, kBase, 170, 320, 4, kGreen);
            GL_BACKEND.draw_textured_rect(GL_BACKEND.state, 2, 168, 16, 16, 0, 0, kClutX, kClut4Y, kPage4);
            out.surface = dump(kBase);
            out.cmds = s_hq_cmds - cmds0;
            out.flushes = s_hq_flushes - flushes0;
            gl_renderer_shutdown();
            gl_renderer_set_dithering(1);
        }
        s_hq_wide_on = queue_was;
        return out;
    }
    static void expect_same_surface(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
        ASSERT_EQ(a.size(), b.size());
        int differing = 0, first = -1;
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i] && differing++ == 0) first = int(i);
        EXPECT_EQ(differing, 0) << "first at surface column " << first % (2 * 426) << ", row " << first / (2 * 426);
    }
    static uint32_t word_at(int base, int x, int y) {
        int w = 0;
        const std::vector<uint32_t> d = dump(base, &w);
        return d[size_t(y) * size_t(w) + size_t(x)];
    }
    static int slot_of(int base) {
        for (int i = 0; i < kWideSlots; ++i)
            if (s_wide_fbo[i] && s_wide_base[i] == base) return i;
        return -1;
    }
    // The first and last surface columns of row y whose colour is not transparent black.
    static std::pair<int, int> drawn_columns(int base, int y) {
        int w = 0;
        const std::vector<uint32_t> d = dump(base, &w);
        int first = -1, last = -1;
        for (int x = 0; x < w; ++x)
            if (d[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFFu) {
                if (first < 0) first = x;
                last = x;
            }
        return {first, last};
    }
};

constexpr uint32_t kRed8 = 0x00F80000u;  // BGRA word of a full 5-bit red in the accurate basis

TEST_F(GlWide, TheTextureLimitRefusesASurfaceOnceAndTheLargerScaleDecides) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    s_gl_max_dim = 3840;
    glb_wide_configure(576, 128);
    s_alloc_scale = 7;  // 576 x 7 = 4032 columns
    testing::internal::CaptureStdout();
    EXPECT_EQ(glb_wide_set_target(0), 0u);
    EXPECT_EQ(glb_wide_set_target(0), 0u);
    std::string out = testing::internal::GetCapturedStdout();
    const std::string line =
        "vessik: GL native-wide surface 4032x3584 at 7x exceeds the GPU limit 3840; presenting 4:3\n";
    EXPECT_EQ(out, line) << "said once";
    s_alloc_scale = 6;  // 3456 columns
    EXPECT_NE(glb_wide_set_target(0), 0u);
    // A new width may say it again.
    s_alloc_scale = 7;
    testing::internal::CaptureStdout();
    glb_wide_configure(577, 128);
    EXPECT_EQ(glb_wide_set_target(0), 0u);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("native-wide surface 4039x3584"), std::string::npos) << out;
}

TEST_F(GlWide, ANewOffsetKeepsSurfacesANewWidthFreesThemAndAFifthBaseGetsNone) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    gl_renderer_set_wide_fast(0);  // the centre stays the surface's own
    wide_426();
    glb_wide_clear(0, 0, 512, kRed);
    const GLuint first = g_wide_cur;
    glb_wide_configure(426, 40);
    EXPECT_EQ(glb_wide_set_target(0), first);
    EXPECT_EQ(word_at(0, 200, 100) & 0xFFFFFFu, kRed8) << "contents kept";
    glb_wide_configure(500, 53);
    EXPECT_EQ(g_wide_cur, 0u);
    EXPECT_EQ(slot_of(0), -1) << "all freed";
    ASSERT_NE(glb_wide_set_target(0), 0u);
    EXPECT_EQ(word_at(0, 200, 100), 0u) << "a new surface is transparent black";
    for (int base : {320, 640, 960}) EXPECT_NE(glb_wide_set_target(base), 0u);
    EXPECT_EQ(glb_wide_set_target(100), 0u) << "no fifth surface";
    glb_wide_configure(0, 53);
    EXPECT_EQ(glb_wide_set_target(0), 0u) << "width 0 is native-wide off";
    EXPECT_EQ(g_wide_w, 0);
    EXPECT_EQ(glb_render_wide_display(nullptr, 0, 0, 0, 1), 0);
}

// A surface the driver cannot make (wider than any texture, with no limit known to refuse it)
// leaves its slot free and selects nothing; the next request tries again.
TEST_F(GlWide, ASurfaceThatCannotBeMadeLeavesItsSlotFree) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    s_gl_max_dim = 0;
    glb_wide_configure(70000, 53);
    const uint64_t creates = s_cw_fbo_creates;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        EXPECT_EQ(glb_wide_set_target(0), 0u);
        EXPECT_EQ(s_cw_fbo_creates, creates + uint64_t(attempt));
        for (int i = 0; i < kWideSlots; ++i)
            EXPECT_EQ(s_wide_fbo[i] | s_wide_tex[i] | s_wide_rb[i], 0u) << "slot " << i;
    }
    while (glGetError() != GL_NO_ERROR) {
    }
    glb_wide_configure(426, 53);
    EXPECT_NE(glb_wide_set_target(0), 0u) << "a size the driver takes";
}

TEST_F(GlWide, ClearsAreCutToTheSurfaceAndCarryTheMaskBit) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(2), 1);
    wide_426();
    glb_wide_clear(0, -4, 10, kRed | 0x8000);
    int w = 0;
    std::vector<uint32_t> d = dump(0, &w);
    EXPECT_EQ(w, 852);
    EXPECT_EQ(d[size_t(11) * size_t(w) + 851], 0xFF000000u | kRed8) << "rows 0 .. 6 x 2, full width, mask set";
    EXPECT_EQ(d[size_t(12) * size_t(w)], 0u);
    const int slot = slot_of(0);
    EXPECT_EQ(read_one<uint8_t>(s_wide_fbo[slot], 5, 5, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE), 1);
    glb_wide_clear(0, 508, 10, kGreen);
    d = dump(0, &w);
    EXPECT_EQ(d[size_t(1023) * size_t(w)], 0x0000F800u) << "stops at the last row; no mask bit, alpha 0";
    EXPECT_EQ(read_one<uint8_t>(s_wide_fbo[slot], 5, 1020, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE), 0);
}

TEST_F(GlWide, AClearComesAfterThePrimitivesBatchedBeforeIt) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    wide_426();
    glb_draw_flat_rect(-40, 10, 10, 4, kRed);  // in the left margin, still batched
    glb_wide_clear(0, 0, 512, 0);
    EXPECT_EQ(drawn_columns(0, 12).first, -1);
}

TEST_F(GlWide, MarginClearsTakeTheSidesAskedForAndNeedACentre) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    wide_426();
    glb_wide_clear_margins(0, 0, 10, kBlue, 0);
    EXPECT_EQ(drawn_columns(0, 5).first, -1) << "sides 0 clears nothing";
    glb_wide_clear_margins(0, 0, 10, kBlue, 3);
    int w = 0;
    const std::vector<uint32_t> d = dump(0, &w);
    for (int x : {0, 52, 373, 425}) EXPECT_NE(d[size_t(5) * size_t(w) + size_t(x)], 0u) << x;
    for (int x : {53, 372}) EXPECT_EQ(d[size_t(5) * size_t(w) + size_t(x)], 0u) << x;
    EXPECT_EQ(d[size_t(10) * size_t(w)], 0u) << "rows 0 .. 9 only";
    // No margin, or margins that meet: nothing.
    for (auto [width, off] : {std::pair{426, 0}, std::pair{100, 50}}) {
        glb_wide_configure(width, off);
        ASSERT_NE(glb_wide_set_target(0), 0u);
        glb_wide_clear_margins(0, 0, 10, kBlue, 3);
        EXPECT_EQ(drawn_columns(0, 5).first, -1) << width << " " << off;
    }
}

TEST_F(GlWide, AViewSwitchedOffIsStoredAsZeroAndRepeatingItDoesNotFlush) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    wide_426();
    glb_wide_set_view(1, 2, 3, 4);
    glb_draw_flat_triangle(0, 0, 10, 0, 0, 10, kRed);
    const uint64_t before = site_count(1, 7380);
    glb_wide_set_view(0, 5, 6, 7);
    EXPECT_EQ(site_count(1, 7380), before + 1);
    EXPECT_EQ(view_enabled + view_shift + view_pad_left + view_pad_right, 0);
    glb_draw_flat_triangle(0, 0, 10, 0, 0, 10, kRed);
    glb_wide_set_view(0, 5, 6, 7);
    EXPECT_EQ(site_count(1, 7380), before + 1);
    EXPECT_GT(s_fb_n, 0) << "the batch is still pending";
}

TEST_F(GlWide, BatchesAreReplayedShiftedByTheMarginUnlessAblated) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    gl_renderer_set_wide_fast(0);
    wide_426();
    glb_draw_flat_rect(10, 10, 10, 10, kRed);
    EXPECT_EQ(drawn_columns(0, 15), (std::pair{63, 72}));
    // The fast path copies a batch inside the 4:3 centre instead of replaying it; one in the margin
    // is replayed.
    gl_renderer_set_wide_fast(1);
    glb_wide_clear(0, 0, 512, 0);
    glb_draw_flat_rect(10, 40, 10, 10, kGreen);
    glb_draw_flat_rect(-40, 60, 10, 10, kGreen);
    EXPECT_EQ(drawn_columns(0, 45), (std::pair{63, 72})) << "the centre copied from VRAM";
    EXPECT_EQ(drawn_columns(0, 65), (std::pair{13, 22}));
    gl_renderer_set_wide_fast(0);
    // Ablation 1: no replay and no clears; 3: the replay lands in the VRAM target.
    glb_wide_clear(0, 0, 512, 0);
    gl_renderer_set_ws_ablate(1);
    glb_draw_flat_rect(10, 80, 10, 10, kRed);
    glb_wide_clear(0, 0, 512, kBlue);
    EXPECT_EQ(drawn_columns(0, 85).first, -1);
    gl_renderer_set_ws_ablate(3);
    glb_draw_flat_rect(10, 100, 10, 10, kRed);
    EXPECT_EQ(drawn_columns(0, 105).first, -1);
    gl_renderer_set_ws_ablate(0);
    const Vram gpu = peek_all();
    EXPECT_EQ(gpu[size_t(105) * kW + 63], kRed) << "shifted, in VRAM";
    EXPECT_EQ(gpu[size_t(105) * kW + 10], kRed) << "and the VRAM draw itself";
}

// Above 1x the VRAM target keeps a line's stepped pixels while a surface is selected (its quad and
// record), and only the surface's replay draws it as a GL line, shifted by the margin.
TEST_F(GlWide, AboveScale1LinesKeepTheirSteppedPixelsInVramAndAreGlLinesInTheSurface) {
    GL_TEST_WINDOW();
    const auto draw = [](const GpuBackendOps& b) {
        b.draw_line(b.state, 10, 10, 60, 31, kRed);
        b.draw_shaded_line(b.state, 5, 50, kRed, 70, 41, kBlue);
        b.draw_flat_triangle(b.state, 100, 35, 120, 35, 100, 45, kGreen);  // a triangle between the lines
        b.draw_line(b.state, 20, 60, 21, 90, kGreen);
    };
    Vram sw(size_t{kW} * kH, 0);
    SW_BACKEND.init(SW_BACKEND.state, sw.data());
    SW_BACKEND.set_scale(SW_BACKEND.state, 1);
    draw(SW_BACKEND);
    ASSERT_EQ(start(2), 1);
    gl_renderer_set_wide_fast(0);
    wide_426();
    draw(GL_BACKEND);
    const Vram gpu = peek_all();
    int differing = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 128; ++x) differing += gpu[size_t(y) * kW + x] != sw[size_t(y) * kW + x];
    EXPECT_EQ(differing, 0) << "the lines' stepped pixels in VRAM";
    const auto [first, last] = drawn_columns(0, 2 * 20);
    EXPECT_GE(first, 2 * (33 + 53) - 4) << "row 20 of the first line, shifted by the margin";
    EXPECT_LE(last, 2 * (35 + 53) + 4);
    EXPECT_NE(drawn_columns(0, 2 * 75).first, -1) << "the steep line";
    EXPECT_EQ(drawn_columns(0, 2 * 40).first, 2 * (100 + 53)) << "the triangle between the lines";
}

TEST_F(GlWide, BackdropGatesStretchAboutTheCentreAndGate2KeepsThe43Band) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    gl_renderer_set_wide_fast(0);
    wide_426();
    struct Case {
        int gate, x0, x1;  // the rectangle's VRAM columns [x0, x1)
        int first, last;   // the surface columns it covers
    };
    // Surface x = X + 53; gate 1 stretches x about VRAM 160 by 426/320; gate 2 leaves [0, 320) alone
    // and stretches what lies beyond it. (None spans the whole 4:3 width: that is a full-width fill.)
    const Case cases[] = {
        {0, -10, 300, 43, 352},
        {2, -10, 300, 40, 352},
        {2, 100, 200, 153, 252},
        {1, 100, 200, 134, 266},
    };
    int y = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "gate " << c.gate << " [" << c.x0 << ", " << c.x1 << ")");
        s_fake_backdrop = c.gate;
        glb_draw_flat_rect(c.x0, y, c.x1 - c.x0, 4, kRed);
        EXPECT_EQ(drawn_columns(0, y + 2), (std::pair{c.first, c.last}));
        y += 8;
    }
    // The flat stretch (off) switch and phase mode 0's position test.
    g_ws_bd_stretch_on = 0;
    s_fake_backdrop = 1;
    glb_draw_flat_rect(100, y, 100, 4, kRed);
    EXPECT_EQ(drawn_columns(0, y + 2), (std::pair{153, 252}));
    g_ws_bd_stretch_on = 1;
    g_ws_bd_phase_mode = 0;
    y += 8;
    glb_draw_flat_rect(100, y, 100, 4, kRed);
    EXPECT_EQ(drawn_columns(0, y + 2), (std::pair{134, 266})) << "inside the 4:3 area: a backdrop";
    y += 8;
    glb_draw_flat_rect(-40, y, 100, 4, kRed);
    EXPECT_EQ(drawn_columns(0, y + 2), (std::pair{13, 112})) << "reaching 40 columns out: not one";
}

// Switching the mask check on rebuilds the stencil of what the replays touched; in fast mode only
// its margin part, because the centre is copied from VRAM before it is read.
TEST_F(GlWide, TheMaskCheckRebuildsTheTouchedMarginsAndKeepsTheCentreForLater) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(2), 1);
    for (int fast : {1, 0}) {
        SCOPED_TRACE(fast);
        gl_renderer_set_wide_fast(fast);
        wide_426();
        glb_set_mask_bits(0, 0);
        glb_draw_flat_rect(-40, 10, 100, 4, kRed);  // VRAM columns -40 .. 59: surface 13 .. 112
        flush_batches(FlushSite{0, 0});
        const WideBox& box = s_wst[slot_of(0)];
        ASSERT_EQ((std::pair{box.x0, box.x1}), (std::pair{11, 116}));
        s_stencil_valid = 0;
        glb_set_mask_bits(0, 1);
        if (fast) EXPECT_EQ((std::pair{box.x0, box.x1}), (std::pair{53, 116})) << "the centre part waits";
        else EXPECT_LE(box.x1, box.x0) << "rebuilt whole";
        glb_wide_configure(0, 0);
    }
    gl_renderer_set_wide_fast(1);
}

// A rectangle over the whole 4:3 width (a full-screen clear) fills the whole surface rows; one
// column narrower is drawn as it is.
TEST_F(GlWide, ARectangleAcrossThe43ViewFillsTheWholeWideRow) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(2), 1);
    gl_renderer_set_wide_fast(0);
    wide_426();
    const uint64_t before = site_count(1, 5177);
    glb_draw_flat_rect(0, 10, 320, 4, kRed);
    EXPECT_EQ(site_count(1, 5177), before + 1);
    EXPECT_EQ(drawn_columns(0, 24), (std::pair{0, 851}));
    glb_draw_flat_rect(0, 30, 319, 4, kRed);
    EXPECT_EQ(drawn_columns(0, 64), (std::pair{106, 106 + 638 - 1}));
    EXPECT_EQ(peek_all()[size_t(12) * kW + 319], kRed) << "VRAM gets the rectangle itself";
}

TEST_F(GlWide, AFeedbackRectangleSkipsTransparentTexelsAndSetsTheMaskBit) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(2), 1);
    gl_renderer_set_wide_fast(0);
    glb_wide_configure(426, 53);
    glb_wide_clear(0, 0, 512, 0);
    glb_wide_clear(0, 10, 10, kRed);
    glb_wide_clear(512, 0, 512, kGreen);
    ASSERT_NE(glb_wide_set_target(512), 0u);
    glb_wide_feedback_rect(0, 0, 0, 512, 0, 20, 20, 128, 128, 128, 1, -1);
    int w = 0;
    const std::vector<uint32_t> d = dump(512, &w);
    const auto at = [&](int x, int y) { return d[size_t(y * 2) * size_t(w) + size_t(x * 2)]; };
    EXPECT_EQ(at(60, 5), 0x0000F800u) << "a transparent texel leaves the target";
    EXPECT_EQ(at(60, 15), 0xFF000000u | kRed8) << "drawn with the mask bit";
    EXPECT_EQ(at(80, 15), 0x0000F800u) << "outside the rectangle";
    // The target as its own source draws nothing.
    ASSERT_NE(glb_wide_set_target(0), 0u);
    glb_wide_feedback_rect(0, 0, 10, 0, 30, 20, 5, 128, 128, 128, 1, -1);
    EXPECT_EQ(word_at(0, 120, 62), 0u);
}

TEST_F(GlWide, TheReadoutForcesAlphaAndTheDumpKeepsItWithinItsCapacity) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    wide_426();
    glb_wide_clear(0, 0, 2, kRed);
    std::vector<uint32_t> out(426 * 3, 0x12345678u);
    EXPECT_EQ(glb_render_wide_display(out.data(), 426 * 4, 0, 0, 2), 426 * 2);
    EXPECT_EQ(out[0], 0xFF000000u | kRed8);
    EXPECT_EQ(out[426 * 2], 0x12345678u) << "two rows only";
    EXPECT_EQ(glb_render_wide_display(out.data(), 426 * 4, 0, 511, 4), 426) << "cut at the last row";
    int w = 0, h = 0;
    // Below one row, none or a negative count: nothing is read into the buffer.
    for (int capacity : {425, 0, -1}) {
        EXPECT_EQ(glb_wide_dump_full(out.data(), capacity, &w, &h, 0), 0) << capacity;
        EXPECT_EQ(out[426 * 2], 0x12345678u) << capacity;
    }
    EXPECT_EQ(glb_wide_dump_full(out.data(), 426, &w, &h, 0), 426);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(out[0], kRed8) << "alpha kept: no mask bit";
}

// The scripted scene with a 16:9 wide target (display base 32, so its left part lies in the left
// margin) through the software renderer's wide surfaces and GL_BACKEND at 1x, both readouts cut to
// 5-bit channels and moved back to VRAM columns, under the golden rule of interpolating renderers.
TEST_F(GlWide, TheSceneAgreesWithTheSoftwareWideSurface) {
    GL_TEST_WINDOW();
    constexpr int kBase = 32, kShift = 53 - kBase, kWidth = 426;
    const auto to_vram = [](const std::vector<uint32_t>& px) {
        Vram v(size_t{kW} * kH, 0);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x + kShift < kWidth; ++x) {
                const uint32_t p = px[size_t(y) * kWidth + size_t(x + kShift)];
                const uint32_t r = (p >> 19) & 31, g = (p >> 11) & 31, b = (p >> 3) & 31;
                v[size_t(y) * kW + size_t(x)] = uint16_t(r | g << 5 | b << 10);
            }
        return v;
    };
    Vram sw(size_t{kW} * kH, 0);
    SW_BACKEND.init(SW_BACKEND.state, sw.data());
    SW_BACKEND.set_scale(SW_BACKEND.state, 1);
    golden_scene::upload_textures(SW_BACKEND);
    SW_BACKEND.wide_configure(SW_BACKEND.state, kWidth, 53);
    SW_BACKEND.wide_set_target(SW_BACKEND.state, kBase);
    // Fills reach VRAM only; the wide picture gets the scene's background as a wide clear.
    SW_BACKEND.wide_clear(SW_BACKEND.state, kBase, 0, kH, golden_rule::kBackground);
    golden_scene::draw_scene(SW_BACKEND);
    std::vector<uint32_t> sw_px(size_t(kWidth) * kH);
    ASSERT_EQ(SW_BACKEND.render_wide_display(SW_BACKEND.state, sw_px.data(), kWidth * 4, kBase, 0, kH), kWidth * kH);
    SW_BACKEND.wide_configure(SW_BACKEND.state, 0, 0);

    gl_renderer_set_dithering(0);
    ASSERT_EQ(start(1), 1);
    gl_renderer_set_wide_fast(0);
    golden_scene::upload_textures(GL_BACKEND);
    GL_BACKEND.wide_configure(GL_BACKEND.state, kWidth, 53);
    ASSERT_NE(GL_BACKEND.wide_set_target(GL_BACKEND.state, kBase), 0u);
    GL_BACKEND.wide_clear(GL_BACKEND.state, kBase, 0, kH, golden_rule::kBackground);
    golden_scene::draw_scene(GL_BACKEND);
    std::vector<uint32_t> gl_px(size_t(kWidth) * kH);
    ASSERT_EQ(GL_BACKEND.render_wide_display(GL_BACKEND.state, gl_px.data(), kWidth * 4, kBase, 0, kH), kWidth * kH);
    gl_renderer_set_dithering(1);

    // What the scene's uploads put in VRAM has no counterpart in the wide surface; its regions do.
    const Vram want = to_vram(sw_px), got = to_vram(gl_px);
    // The surface takes GL's interpolation (the stepped records name VRAM pixels): the interpolating
    // renderers' rule.
    EXPECT_TRUE(golden_rule::scene_agrees("gl_wide_scene_1x", got, want, golden_rule::kRegions));
}

// At 2x the wide surface shows the same picture whether VRAM is a full 2x surface or held at 1x
// with the display in a high-resolution window: the replays rasterise at the surface's scale either
// way, and with the fast path the centre is copied from the 2x pixels of VRAM or of the tile.
TEST_F(GlWide, TheWindowModesWidePictureIsTheFullSurfaces) {
    GL_TEST_WINDOW();
    constexpr int kBase = 32, kWidth = 426;
    const auto picture = [&](bool window, int fast) {
        set_switch("PSX_GL_HIRES_WINDOW", window ? "1" : "0");
        gl_renderer_set_dithering(0);
        const int ok = start(2);
        set_switch("PSX_GL_HIRES_WINDOW", nullptr);
        EXPECT_EQ(ok, 1);
        EXPECT_EQ(s_hiw, window ? 1 : 0);
        gl_renderer_set_wide_fast(fast);
        GL_BACKEND.wide_configure(GL_BACKEND.state, kWidth, 53);
        EXPECT_NE(GL_BACKEND.wide_set_target(GL_BACKEND.state, kBase), 0u);
        std::vector<uint32_t> px(size_t(kWidth) * 2 * kH * 2);
        // The first read makes the window's tile for the centre, so that the scene reaches it too.
        EXPECT_EQ(GL_BACKEND.render_wide_display(GL_BACKEND.state, px.data(), kWidth * 2 * 4, kBase, 0, kH),
                  int(px.size()));
        golden_scene::upload_textures(GL_BACKEND);
        GL_BACKEND.wide_clear(GL_BACKEND.state, kBase, 0, kH, golden_rule::kBackground);
        golden_scene::draw_scene(GL_BACKEND);
        // A full-width rectangle across the view's rows, drawn into the surface's whole row.
        GL_BACKEND.set_draw_area(GL_BACKEND.state, 0, 0, 1023, 511);
        GL_BACKEND.draw_flat_rect(GL_BACKEND.state, kBase, 140, 320, 6, kGreen);
        EXPECT_EQ(GL_BACKEND.render_wide_display(GL_BACKEND.state, px.data(), kWidth * 2 * 4, kBase, 0, kH),
                  int(px.size()));
        EXPECT_EQ(s_hiw_n, window && fast ? 1 : 0);
        gl_renderer_shutdown();
        gl_renderer_set_dithering(1);
        return px;
    };
    for (const int fast : {0, 1}) {
        const std::vector<uint32_t> full = picture(false, fast), windowed = picture(true, fast);
        ASSERT_EQ(full.size(), windowed.size());
        int differing = 0, first = -1;
        for (size_t i = 0; i < full.size(); ++i)
            if (full[i] != windowed[i] && differing++ == 0) first = int(i);
        EXPECT_EQ(differing, 0) << "fast " << fast << ", first at surface column " << first % (2 * kWidth) << ", row "
                                << first / (2 * kWidth);
        EXPECT_EQ(full[size_t(2 * 142) * 2 * kWidth], 0xFF00F800u) << "the rectangle reaches column 0";
    }
}

// Batches bound for the surface are queued and replayed together at the next queue flush; the
// surface (colour and mask bit) is the one the batch-by-batch replay gives, lines and full-width
// rectangles, which are drawn at once, keeping their places among the queued batches.
TEST_F(GlWide, QueuedReplaysGiveTheBatchByBatchSurface) {
    GL_TEST_WINDOW();
    const QueuedScene direct = queued_scene(0);
    EXPECT_EQ(direct.cmds, 0u);
    const QueuedScene queued = queued_scene(1);
    EXPECT_GE(queued.cmds, 8u) << "the scene's batches went through the queue";
    EXPECT_LT(queued.flushes, queued.cmds / 2) << "and were replayed several at a time";
    expect_same_surface(direct.surface, queued.surface);
}

// A queue that cannot grow is flushed and then takes the batch: no batch's wide copy is lost.
using WideCopyQueue = GlWide;

TEST_F(WideCopyQueue, AFullQueueIsFlushedAndTakesTheBatch) {
    GL_TEST_WINDOW();
    const QueuedScene direct = queued_scene(0);
    const size_t max_was = s_hq_max_words;
    s_hq_max_words = 1200;  // the scene queues up to 1,350 words at once, its largest batch 972
    const QueuedScene tight = queued_scene(1);
    s_hq_max_words = max_was;
    EXPECT_GE(tight.cmds, 8u) << "the scene's batches went through the queue";
    EXPECT_GT(tight.flushes, 2u) << "the queue was full and flushed more than once";
    expect_same_surface(direct.surface, tight.surface);
}


// --- Projected triangles ----------------------------------------------------------------------

class GlProjected : public GlWide {
protected:
    static GlProjVertex pv(double x, double y, double w, double u = 0, double v = 0) {
        return GlProjVertex{x * w, y * w, w, u, v, 0.5, 0.5, 0.5};
    }
    static void draw(const GlProjVertex (&t)[3], int persp = 1) {
        // A 15-bit page at (960, 256), away from what the triangles draw (no pack between them).
        gl_renderer_draw_projected_triangle(t, 0x11F, 0, 0, 0, -1, persp);
    }
    static bool attachments_clear() { return !g_gl.pc_valid && !g_gl.pq_valid && !g_gl.projected_uv_valid && !g_gl.pz_valid; }
};

TEST_F(GlProjected, OnlyASelectedWideTargetOnTheGpuCopySupportsThem) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    EXPECT_EQ(gl_renderer_projective_supported(), 0) << "no wide target";
    wide_426();
    EXPECT_EQ(gl_renderer_projective_supported(), 1);
    s_cpu_auth_dual = 1;
    EXPECT_EQ(gl_renderer_projective_supported(), 0) << "the CPU copy is authoritative";
    s_cpu_auth_dual = 0;
    glb_wide_disable_target();
    EXPECT_EQ(gl_renderer_projective_supported(), 0);
}

TEST_F(GlProjected, ATriangleInFrontIsOneTriangleAndOneBehindTheNearPlaneIsCutIntoTwo) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    wide_426();
    g_gl.pz_valid = 1;  // left by an earlier command: not this triangle's
    draw({pv(-0.5, 10, 2, 10.7, 0), pv(100, 10, 4, 200.2, 0), pv(50, 90, 1, 37.0, 50)});
    ASSERT_EQ(s_tb_n, 3);
    EXPECT_TRUE(attachments_clear());
    EXPECT_FLOAT_EQ(s_tb[0].x, -0.5f);
    EXPECT_FLOAT_EQ(s_tb[1].x, 100.0f);
    EXPECT_FLOAT_EQ(s_tb[0].u, 10.7f) << "unrounded texels";
    EXPECT_FLOAT_EQ(s_tb[1].q, 0.25f) << "perspective weight 1/W";
    EXPECT_FLOAT_EQ(s_tb[0].a, 1.0f) << "no depth code";
    EXPECT_EQ(s_tb[0].limits[0], 10.0f);
    EXPECT_EQ(s_tb[0].limits[2], 200.0f) << "limits from the triangle as it came";
    EXPECT_EQ(s_tb[0].limits[3], 50.0f);
    flush_tex_if_any(0);
    // One vertex at W 0.5: a quadrilateral, two fan triangles; persp 0 keeps texels affine.
    const uint64_t before = s_scene_prims_tex;
    draw({pv(10, 10, 2), pv(100, 10, 0.5), pv(50, 90, 2)}, 0);
    EXPECT_EQ(s_scene_prims_tex - before, 2u);
    EXPECT_EQ(s_tb_n, 6);
    EXPECT_EQ(s_tb[0].q, 0.0f);
    EXPECT_TRUE(attachments_clear());
    flush_tex_if_any(0);
    // Wholly behind the eye: nothing, and the attachments are clear all the same.
    g_gl.pc_valid = 1;
    draw({pv(10, 10, 0.5), pv(100, 10, 0.2), pv(50, 90, 0.9)});
    EXPECT_EQ(s_tb_n, 0);
    EXPECT_TRUE(attachments_clear());
}

TEST_F(GlProjected, ATriangleFarOutsideTheWideSurfaceIsCutAtTheGuardRegion) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    wide_426();
    g_gl.area_y2 = 239;
    // Surface column 0 is VRAM x -53: the guard region starts one pixel further left, and ends at
    // the row below the drawing area.
    draw({pv(-500, 20, 1), pv(100, 20, 1), pv(100, 400, 1)});
    ASSERT_GE(s_tb_n, 3);
    float min_x = 1e9f, max_y = -1e9f;
    for (int i = 0; i < s_tb_n; ++i) {
        min_x = std::min(min_x, s_tb[i].x);
        max_y = std::max(max_y, s_tb[i].y);
    }
    EXPECT_FLOAT_EQ(min_x, -54.0f);
    EXPECT_FLOAT_EQ(max_y, 240.0f);
    EXPECT_TRUE(attachments_clear());
}

}  // namespace
