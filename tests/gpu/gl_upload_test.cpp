// The OpenGL renderer's upload queue and packing: how rectangles merge and split, when the queue
// flushes, what one uploaded word becomes on the surface, its stencil and the raw texture, which
// sample the pack reads, when a textured draw needs a pack, and how the scratch grows.
#include <iterator>
#include <string>

#include "tests/gpu/gl_fixture.h"
#include "tests/support/switches.h"

using namespace gl_test;
using namespace gpu_gl;

namespace {

struct R {
    int x0, y0, x1, y1;
    bool operator==(const R&) const = default;
};

std::vector<R> queued() {
    std::vector<R> out;
    for (int i = 0; i < s_up_nrects; ++i) {
        const DirtyRect& r = s_up_rects[i];
        out.push_back({r.x0, r.y0, r.x1, r.y1});
    }
    return out;
}

std::string show(const std::vector<R>& rs) {
    std::string s;
    for (const R& r : rs)
        s += "(" + std::to_string(r.x0) + "," + std::to_string(r.y0) + ")-(" + std::to_string(r.x1) + "," +
             std::to_string(r.y1) + ") ";
    return s;
}

// Without a pipeline: the queue alone (nothing is drawn).
class GlUpload : public GlTest {};

TEST_F(GlUpload, MergeAndSplitTable) {
    struct Case {
        const char* name;
        std::vector<R> adds;        // through up_add
        std::vector<R> transfers;   // through up_add_transfer, as x, y, w, h
        std::vector<R> expected;
    };
    std::vector<R> sixteen_rows, bound;
    for (int i = 0; i < 16; ++i) sixteen_rows.push_back({0, i * 4, 9, i * 4});
    std::vector<R> seventeen = sixteen_rows;
    seventeen.push_back({100, 200, 110, 210});
    const Case cases[] = {
        {"touching columns merge", {{10, 10, 19, 19}, {20, 10, 29, 19}}, {}, {{10, 10, 29, 19}}},
        {"touching rows merge", {{10, 10, 19, 19}, {10, 20, 19, 25}}, {}, {{10, 10, 19, 25}}},
        {"apart stays two", {{20, 20, 21, 21}, {10, 10, 19, 19}}, {}, {{20, 20, 21, 21}, {10, 10, 19, 19}}},
        {"inside is dropped", {{10, 10, 29, 29}, {12, 12, 13, 13}}, {}, {{10, 10, 29, 29}}},
        {"containing replaces", {{12, 12, 13, 13}, {10, 10, 29, 29}}, {}, {{10, 10, 29, 29}}},
        {"first taker only", {{0, 0, 9, 0}, {0, 2, 9, 2}, {0, 1, 9, 1}}, {}, {{0, 0, 9, 1}, {0, 2, 9, 2}}},
        {"far corner held to the edge", {{1000, 500, 1100, 600}}, {}, {{1000, 500, 1023, 511}}},
        {"empty is nothing", {{10, 10, 9, 10}}, {}, {}},
        {"transfer wraps in order", {}, {{1000, 505, 100, 10}},
         {{1000, 505, 1023, 511}, {0, 505, 75, 511}, {1000, 0, 1023, 2}, {0, 0, 75, 2}}},
        {"transfer at the corner", {}, {{1020, 510, 8, 4}},
         {{1020, 510, 1023, 511}, {0, 510, 3, 511}, {1020, 0, 1023, 1}, {0, 0, 3, 1}}},
        {"transfer origin wraps", {}, {{1024 + 8, 512 + 4, 2, 2}}, {{8, 4, 9, 5}}},
        {"transfer of nothing", {}, {{5, 5, 0, 3}}, {}},
        {"seventeenth without GL boxes all", seventeen, {}, {{0, 0, 110, 210}}},
    };
    s_raster_ok = 0;
    for (const Case& c : cases) {
        s_up_nrects = 0;
        for (const R& r : c.adds) up_add(r.x0, r.y0, r.x1, r.y1);
        for (const R& t : c.transfers) up_add_transfer(t.x0, t.y0, t.x1, t.y1);
        EXPECT_EQ(queued(), c.expected) << c.name << ": " << show(queued());
    }
    s_up_nrects = 0;
}

TEST_F(GlUpload, SeventeenthRectangleFlushesTheSixteen) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    flush_cpu_upload();
    const uint64_t first = s_coh_seq;
    for (int i = 0; i < 16; ++i) up_add(0, i * 4, 9, i * 4);
    EXPECT_EQ(s_up_nrects, 16);
    up_add(100, 200, 110, 210);
    EXPECT_EQ(queued(), (std::vector<R>{{100, 200, 110, 210}}));
    const std::vector<Event> events = journal_since(first);
    ASSERT_EQ(events.size(), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(events[i], (Event{kCohFlush, 0, i * 4, 9, i * 4}));
}

// Rectangles all masked, all clear and mixed, at scale 1 and 4: every surface sample of each pixel
// takes its colour, alpha and stencil bit 0 from the word (0x801F: red 0xF8, alpha 1, stencil 1),
// the raw texture takes the word itself, and a pack gives the word back.
TEST_F(GlUpload, StencilFollowsTheMaskBitTable) {
    GL_TEST_WINDOW();
    struct Case {
        int x, y;
        uint16_t words[4];  // a 2 x 2 rectangle
    };
    const Case cases[] = {
        {10, 10, {0x8001, 0x8000, 0xFFFF, 0x801F}},
        {20, 10, {0x0001, 0x0000, 0x7FFF, 0x001F}},
        {30, 10, {0x8001, 0x0002, 0x7C00, 0x83E0}},
    };
    for (int scale : {1, 4}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        ASSERT_EQ(start(scale), 1);
        // Stencil 1 and alpha 1 everywhere first, so a clear state has to be written.
        glb_fill_rect(0, 0, 64, 32, 0);
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
        glClearStencil(1);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        for (const Case& c : cases) glb_vram_transfer_in(c.x, c.y, 2, 2, c.words);
        flush_cpu_upload();
        for (const Case& c : cases)
            for (int i = 0; i < 4; ++i) {
                const uint16_t w = c.words[i];
                const uint32_t rgba = ((w & 0x1Fu) << 3) | (((w >> 5) & 0x1Fu) << 11) | (((w >> 10) & 0x1Fu) << 19) |
                                      ((w & 0x8000) ? 0xFF000000u : 0u);
                const int px = (c.x + i % 2) * scale, py = (c.y + i / 2) * scale;
                for (int k = 0; k < scale * scale; k += scale + 1) {  // the block's diagonal
                    const int sx = px + k % scale, sy = py + k / scale;
                    EXPECT_EQ(surface_rgba(sx, sy), rgba) << c.x << " word " << i;
                    EXPECT_EQ(surface_stencil(sx, sy) & 1, (w >> 15) & 1) << c.x << " word " << i;
                }
                EXPECT_EQ(raw_word(c.x + i % 2, c.y + i / 2), w);
            }
        rect_add(&s_pack_dirty, 0, 0, 63, 31);
        pack_flush();
        for (const Case& c : cases)
            for (int i = 0; i < 4; ++i) EXPECT_EQ(raw_word(c.x + i % 2, c.y + i / 2), c.words[i]) << "packed";
        gl_renderer_shutdown();
    }
}

TEST_F(GlUpload, PackReadsTheTopLeftSampleAtScale4) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(4), 1);
    const uint16_t word = 0x801F;
    glb_vram_transfer_in(5, 7, 1, 1, &word);
    flush_cpu_upload();
    for (int dy = 0; dy < 4; ++dy)
        for (int dx = 0; dx < 4; ++dx) EXPECT_EQ(surface_rgba(20 + dx, 28 + dy), 0xFF0000F8u);
    // Another colour in the block's other samples changes nothing; in the top-left one it does.
    const uint8_t green[4] = {0, 0xF8, 0, 0};
    glBindTexture(GL_TEXTURE_2D, s_hr_tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 21, 29, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, green);
    rect_add(&s_pack_dirty, 5, 7, 5, 7);
    pack_flush();
    EXPECT_EQ(raw_word(5, 7), 0x801F);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 20, 28, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, green);
    rect_add(&s_pack_dirty, 5, 7, 5, 7);
    pack_flush();
    EXPECT_EQ(raw_word(5, 7), 0x03E0);
}

TEST_F(GlUpload, PackBeforeSamplingTable) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    flush_cpu_upload();
    struct Case {
        R dirty;
        int tpage_x, tpage_y, depth, clut_x, clut_y;
        bool packs;
    };
    const Case cases[] = {
        {{700, 300, 710, 310}, 640, 256, 0, 0, 480, true},    // 4-bit page: columns 640..703
        {{704, 300, 710, 310}, 640, 256, 0, 0, 480, false},
        {{704, 300, 710, 310}, 640, 256, 1, 0, 480, true},    // 8-bit page: columns 640..767
        {{704, 300, 710, 310}, 640, 256, 0, 700, 305, true},  // the CLUT row overlaps
        {{704, 300, 710, 310}, 640, 256, 0, 688, 305, false}, // 16 entries stop at 703
        {{704, 300, 710, 310}, 0, 256, 2, 700, 305, false},   // 15-bit pages have no CLUT
        {{10, 300, 20, 310}, 0, 0, 2, 0, 0, false},           // page 0 ends at row 255
        {{704, 300, 710, 310}, -1, 0, 0, 700, 305, true},     // a bank: the CLUT alone
        {{704, 300, 710, 310}, -1, 0, 0, 0, 305, false},
    };
    for (const Case& c : cases) {
        s_pack_dirty = DirtyRect{c.dirty.x0, c.dirty.y0, c.dirty.x1, c.dirty.y1, 1};
        const uint64_t first = s_coh_seq;
        flush_pack_if_sampling(c.tpage_x, c.tpage_y, c.depth, c.clut_x, c.clut_y);
        const bool packed = !journal_since(first).empty();
        EXPECT_EQ(packed, c.packs) << c.tpage_x << "," << c.tpage_y << " depth " << c.depth << " clut " << c.clut_x
                                   << "," << c.clut_y << " dirty x0 " << c.dirty.x0;
        EXPECT_EQ(s_pack_dirty.valid, packed ? 0 : 1);
    }
}

TEST_F(GlUpload, PerformanceDiagnosticCountsFlushes) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    set_switch("PSX_RUNTIME_PERF_DIAG", "1");
    s_perf_diag = -1;
    std::fill(std::begin(s_rt_up_diag), std::end(s_rt_up_diag), 0);
    up_add(0, 0, 9, 9);
    up_add(100, 0, 100, 0);
    flush_cpu_upload();  // the whole VRAM was queued by init
    set_switch("PSX_RUNTIME_PERF_DIAG", nullptr);
    EXPECT_EQ(s_rt_up_diag[0], 1u);
    EXPECT_EQ(s_rt_up_diag[1], 1u);  // the first two lie inside the whole-VRAM rectangle
    EXPECT_EQ(s_rt_up_diag[2], uint64_t{kW} * kH);
    s_perf_diag = -1;
}

TEST_F(GlUpload, ScratchGrowsWithinTheLimitAndSaysOnceWhenRefused) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    const int limit = s_gl_max_dim;
    s_gl_max_dim = 8192;
    int w = 1024, h = 512, logged = 0;
    const GLuint tex = make_tex(w, h);
    testing::internal::CaptureStdout();
    EXPECT_EQ(stage_tex_grow(tex, &w, &h, 9000, 100, "copy/stencil scratch", &logged), 0);
    EXPECT_EQ(stage_tex_grow(tex, &w, &h, 9000, 100, "copy/stencil scratch", &logged), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "vessik: GL copy/stencil scratch 9000x512 refused (GPU limit 8192); kept at 1024x512\n");
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 512);
    EXPECT_EQ(stage_tex_grow(tex, &w, &h, 100, 100, "copy/stencil scratch", &logged), 1);
    EXPECT_EQ(stage_tex_grow(tex, &w, &h, 2048, 600, "copy/stencil scratch", &logged), 1);
    EXPECT_EQ(w, 2048);
    EXPECT_EQ(h, 600);
    s_gl_max_dim = limit;
    glDeleteTextures(1, &tex);
}

// The copy scratch's refusal is said once per context: a context made after a shutdown says it again.
TEST_F(GlUpload, ScratchRefusalIsSaidAgainByANewContext) {
    GL_TEST_WINDOW();
    for (int context = 0; context < 2; ++context) {
        ASSERT_EQ(start(1), 1);
        s_gl_max_dim = 2048;
        testing::internal::CaptureStdout();
        EXPECT_EQ(stage_tex_grow(s_scratch_tex, &s_scratch_w, &s_scratch_h, 4096, 100, "copy/stencil scratch",
                                 &s_scratch_refused_logged),
                  0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "vessik: GL copy/stencil scratch 4096x512 refused (GPU limit 2048); kept at 1024x512\n")
            << "context " << context;
        gl_renderer_shutdown();
    }
}

}  // namespace
