// The OpenGL renderer's settings, draw batches and diagnostics: what each setter stores and flushes,
// when a primitive joins its batch and under which flush site a batch is drawn, the textured batch
// policy, and the diagnostic queries over the counters, the frame ring and the two copies of VRAM.
#include <cmath>
#include <cstring>

#include "runtime/core/frame_count.h"
#include "runtime/gpu/gl/gl_backend.h"
#include "runtime/gpu/gl/gl_batch_policy.h"
#include "runtime/gpu/gl/gpu_gl_renderer.h"
#include "tests/gpu/gl_fixture.h"
#include "tests/support/switches.h"

using namespace gl_test;
using namespace gpu_gl;

namespace {

// Drives the renderer through its setters and draw calls and then reads its internal state
// directly. A draw queues vertices in the flat batch (s_fb_n) or the textured batch (s_tb_n), and
// a state change or a draw of the other kind flushes what is queued. Each flush is counted under a
// numbered site, in half 1 for flat and half 0 for textured batches. Those counters accumulate, so
// most tests take a reading first and compare the difference. Tests that draw open a window and
// call start before touching GL, while the others work on stored values alone.
constexpr uint16_t kPage15 = 0x100 | 10;  // 15-bit page at VRAM x 640

// One call queues three vertices, which is why a batch holding a single triangle reads as 3 below.
void flat_tri(int x = 10, int y = 10) { glb_draw_flat_triangle(x, y, x + 8, y, x, y + 8, 0x1F); }
// The texture coordinates grow by 8 over 8 pixels, one texel per pixel. The low bits of the page
// give x 10 * 64 = 640.
void tex_tri(int x = 10, int y = 10) { glb_draw_textured_triangle(x, y, 0, 0, x + 8, y, 8, 0, x, y + 8, 0, 8, 0, 0, kPage15); }

// The three fixtures add nothing to GlTest; they only give each section its own suite name.
class GlSettings : public GlTest {};
class GlBatch : public GlTest {};
class GlDiag : public GlTest {};

// --- Settings -------------------------------------------------------------------------------------

TEST_F(GlSettings, SettersStoreClampedValuesWithoutAContext) {
    // An unknown filter falls back to 0 and not to the nearest valid one, whereas 3 is kept.
    // Dithering below treats its unknown mode 3 the same way.
    glb_set_texture_filter(4);
    EXPECT_EQ(glb_texture_filter(), 0);
    EXPECT_EQ(sw_texture_filter(), 1) << "the software copy still filters (4 is not 0)";
    glb_set_texture_filter(3);
    EXPECT_EQ(glb_texture_filter(), 3);
    glb_set_texture_filter(0);

    gl_renderer_set_dithering(3);
    EXPECT_EQ(gl_renderer_dithering(), 0);
    gl_renderer_set_dithering(2);
    EXPECT_EQ(gl_renderer_dithering(), 2);

    // Anisotropy is clamped at both ends: 64 becomes 16 and 0 becomes 1.
    gl_renderer_set_texture_lod(1, 64);
    EXPECT_EQ(gl_renderer_anisotropy(), 16);
    EXPECT_EQ(gl_renderer_texture_lod(), 1);
    gl_renderer_set_texture_lod(0, 0);
    EXPECT_EQ(gl_renderer_anisotropy(), 1);
    EXPECT_EQ(gl_renderer_texture_lod(), 0);

    // The stored seam mode is clamped to 0..2, but the return value tells whether any PGXP option
    // still needs the data. That is why -1 can return 1 further down, while colour perspective is
    // on.
    EXPECT_EQ(gl_renderer_set_pgxp_seam(5), 1);
    EXPECT_EQ(gl_renderer_get_pgxp_seam(), 2);
    EXPECT_EQ(gl_renderer_set_pgxp_seam(-1), 0) << "nothing else wants PGXP data";
    EXPECT_EQ(gl_renderer_get_pgxp_seam(), 0);
    EXPECT_EQ(gl_renderer_set_pgxp_color_perspective(1), 1);
    EXPECT_EQ(gl_renderer_set_pgxp_seam(-1), 1) << "colour perspective wants it";
    EXPECT_EQ(gl_renderer_set_pgxp_color_perspective(0), 0);
    EXPECT_EQ(gl_renderer_pgxp_render_wanted(), 0);
    glb_set_depth_triangle(1, 1.0f, 2.0f, 3.0f);
    EXPECT_EQ(g_gl.pz_valid, 1);
    // Cleared by hand so that the check below proves the depth switch itself asked for the clear.
    s_depth_need_clear = 0;
    EXPECT_EQ(gl_renderer_set_pgxp_depth(1), 1);
    EXPECT_EQ(g_gl.pz_valid, 0) << "pending depths dropped";
    EXPECT_EQ(s_depth_need_clear, 1);
    EXPECT_EQ(s_depth_need_reason, 0);
    EXPECT_EQ(gl_renderer_set_pgxp_depth(0), 0);

    EXPECT_EQ(gl_renderer_set_ws_ablate(7), 0);
    EXPECT_EQ(gl_renderer_get_ws_ablate(), 0u);
    gl_renderer_set_ws_ablate(3);
    EXPECT_EQ(gl_renderer_get_ws_ablate(), 3u);

    glb_set_scale(0);
    EXPECT_EQ(s_req_scale, 1);
    glb_set_scale(40);
    EXPECT_EQ(s_req_scale, 32);

    // Positions are 16.16 fixed point in x, y order per vertex, so the third number is the x of
    // vertex 1: 3 << 15 = 98304, and 98304 / 65536 = 1.5.
    glb_set_precise_triangle(1, 10 << 16, 20 << 16, 3 << 15, 0, 0, 0);
    EXPECT_EQ(g_gl.pc_valid, 1);
    EXPECT_FLOAT_EQ(g_gl.pc_x[1], 1.5f);
    glb_set_precise_triangle(0, 99, 99, 99, 99, 99, 99);
    EXPECT_EQ(g_gl.pc_valid, 0);
    EXPECT_FLOAT_EQ(g_gl.pc_x[0], 10.0f) << "the old positions stay";
    // Weights are stored even when they are refused, unlike the precise positions above, so a
    // reader must look at the valid flag first.
    glb_set_perspective_triangle(1, 1.0f, 0.0f, 2.0f);
    EXPECT_EQ(g_gl.pq_valid, 0) << "a weight of 0 is no perspective";
    EXPECT_FLOAT_EQ(g_gl.pq[2], 2.0f) << "the weights are kept";

    // Only the low two bits of the mode count: 6 & 3 = 2.
    glb_set_semi_transparency(1, 6);
    EXPECT_EQ(g_gl.semi_mode, 2);
    // Four 5-bit fields, lowest first: mask x 31, mask y 3, offset x 7 and offset y 0x11 = 17. The
    // shifts bind tighter than the ORs, so no parentheses are needed.
    glb_set_texture_window(0x1F | 3 << 5 | 7 << 10 | 0x11 << 15);
    EXPECT_EQ((std::vector<int>{g_gl.tw_mask_x, g_gl.tw_mask_y, g_gl.tw_off_x, g_gl.tw_off_y}), (std::vector<int>{31, 3, 7, 17}));
}

// The programs do not exist until start, so the setters can only store their values and start has
// to upload them. The uniforms are read back from GL to prove that it did.
TEST_F(GlSettings, UniformSwitchesMadeBeforeInitReachThePrograms) {
    GL_TEST_WINDOW();
    gl_renderer_set_accurate_blending(0);
    gl_renderer_set_dithering(2);
    gl_renderer_set_texture_lod(1, 8);
    ASSERT_EQ(start(1), 1);
    const auto get = reinterpret_cast<PFNGLGETUNIFORMIVPROC>(SDL_GL_GetProcAddress("glGetUniformiv"));
    ASSERT_NE(get, nullptr);
    auto uniform = [get](GLuint prog, const char* name) {
        // A failed query leaves v untouched, and -1 matches none of the expected values.
        GLint v = -1;
        get(prog, p_glGetUniformLocation(prog, name), &v);
        return v;
    };
    EXPECT_EQ(uniform(s_tex_prog, "u_accurate"), 0);
    EXPECT_EQ(uniform(s_geo_prog, "u_accurate"), 0);
    EXPECT_EQ(uniform(s_tex_prog, "u_dither"), 2);
    EXPECT_EQ(uniform(s_geo_prog, "u_dither"), 2);
    EXPECT_EQ(uniform(s_tex_prog, "u_aniso"), 8);
    gl_renderer_set_accurate_blending(1);
    EXPECT_EQ(uniform(s_tex_prog, "u_accurate"), 1) << "and a setter with a context applies at once";
}

TEST_F(GlSettings, SettersFlushUnderTheirSites) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    flat_tri();
    const uint64_t accurate = site_count(1, 5381);
    // Unlike dithering below, this setter does not compare with the current value before it
    // flushes.
    gl_renderer_set_accurate_blending(1);  // unchanged, still a flush
    EXPECT_EQ(site_count(1, 5381), accurate + 1);
    EXPECT_EQ(s_fb_n, 0);
    flat_tri();
    const uint64_t dither = site_count(1, 5404);
    gl_renderer_set_dithering(1);  // the current mode: nothing at all
    EXPECT_EQ(s_fb_n, 3);
    gl_renderer_set_dithering(0);
    EXPECT_EQ(site_count(1, 5404), dither + 1);
    gl_renderer_set_dithering(1);
    // The state slots that change what queued primitives draw.
    struct Case {
        const char* name;
        // The lambdas capture nothing, so they convert to plain function pointers.
        void (*change)();
        int site;
    };
    const Case cases[] = {
        {"draw area", [] { glb_set_draw_area(0, 0, 511, 511); }, 5467},
        {"draw offset", [] { glb_set_draw_offset(4, 4); }, 5469},
        {"mask check on", [] { glb_set_mask_bits(0, 1); }, 5419},
        {"texture level of detail", [] { gl_renderer_set_texture_lod(1, 4); }, 5361},
    };
    for (const Case& c : cases) {
        // A triangle must be queued before each change, or there would be no batch to draw. The
        // changes are not undone, so the mask check stays on after its case.
        flat_tri();
        const uint64_t before = site_count(1, c.site);
        c.change();
        EXPECT_EQ(site_count(1, c.site), before + 1) << c.name;
    }
    tex_tri();
    const uint64_t tex_before = site_count(0, 5420);
    // The check is still on from the table above, so turning it off is a real change and flushes
    // the textured batch.
    glb_set_mask_bits(0, 0);
    EXPECT_EQ(site_count(0, 5420), tex_before + 1) << "the textured half of the mask-bits site";
    flat_tri();
    glb_set_mask_bits(1, 0);  // the check unchanged: the set bit is part of the batch key
    EXPECT_EQ(s_fb_n, 3);
}

TEST_F(GlSettings, TheBackendTableLeavesOnlyTheNoteSlotsEmpty) {
    EXPECT_EQ(gl_backend_get(), &GL_BACKEND) << "no render thread runs";
    EXPECT_STREQ(GL_BACKEND.name, "opengl");
    // Views the table as an array of pointers, which works only while the members covered by the
    // loop are pointer-sized and lie without gaps. A new slot in the middle shifts the two indices
    // below.
    const void* const* slots = reinterpret_cast<const void* const*>(&GL_BACKEND);
    // Both directions are checked: a drawing slot left null fails, and so does a note slot that
    // gets filled. Slot 0 is not looked at.
    for (int slot = 1; slot < kGpuBackendDrawingSlots; ++slot) {
        const bool empty = slot == 42 || slot == 43;
        EXPECT_EQ(slots[slot] == nullptr, empty) << "slot " << slot;
    }
    // Its record is the renderer's: a state entry sets the record it is handed.
    EXPECT_EQ(GL_BACKEND.state, &g_gl);
    GL_BACKEND.set_mask_bits(GL_BACKEND.state, 1, 0);
    EXPECT_EQ(g_gl.mask_set, 1);
    GL_BACKEND.set_mask_bits(GL_BACKEND.state, 0, 0);
    EXPECT_EQ(g_gl.mask_set, 0);
}

// --- Batches -------------------------------------------------------------------------------------

TEST_F(GlBatch, PolicyTable) {
    struct Case {
        int semi, check, bank;
        int lle_class, lle_after, hle_class, hle_after;
    };
    // In the LLE columns the class is the blend mode itself (-1 is opaque), with a flush after
    // each blended primitive in bank 0. In the HLE columns, modes without the mask check share
    // class 4 and can be batched together, except subtractive mode 2, which keeps its own class
    // and flushes. With the check on, mode 0 has class 0 and flushes only in bank 0.
    const Case cases[] = {
        {-1, 0, 0, -1, 0, 4, 0}, {0, 0, 0, 0, 1, 4, 0}, {1, 0, 0, 1, 1, 4, 0}, {3, 0, 0, 3, 1, 4, 0},
        {2, 0, 0, 2, 1, 2, 1},   {-1, 1, 0, -1, 0, -1, 0}, {0, 1, 0, 0, 1, 0, 1}, {1, 0, 1, 1, 0, 4, 0},
        {0, 1, 1, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "semi " << c.semi << " check " << c.check << " bank " << c.bank);
        // A policy packs the class and the flush-after flag into one 64-bit value; the two helpers
        // take them apart.
        const int64_t lle = gl_batch_policy_lle(c.semi, c.check, c.bank);
        const int64_t hle = gl_batch_classify(c.semi, c.check, c.bank);
        EXPECT_EQ(batch_class_of(lle), c.lle_class);
        EXPECT_EQ(batch_flush_after(lle), c.lle_after != 0);
        EXPECT_EQ(batch_class_of(hle), c.hle_class);
        EXPECT_EQ(batch_flush_after(hle), c.hle_after != 0);
    }
    EXPECT_STREQ(gl_batch_policy_name(), "HLE");
}

TEST_F(GlBatch, TheTwoThousandSevenHundredThirtyFirstTriangleOpensABatch) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    const uint64_t flat_full = site_count(1, 4874);
    // 2,730 triangles of three vertices make 8,190. Only x varies, which is not part of the batch
    // key, so nothing but the size can end the batch.
    for (int i = 0; i < 2730; ++i) flat_tri(i % 500, 20);
    EXPECT_EQ(s_fb_n, 8190) << "the first batch holds 8,190 vertices";
    EXPECT_EQ(site_count(1, 4874), flat_full);
    // Three more would make 8,193, so the full batch is drawn first and this triangle starts the
    // next one.
    flat_tri();
    EXPECT_EQ(site_count(1, 4874), flat_full + 1);
    EXPECT_EQ(s_fb_n, 3);

    GlBatchDiag before{};
    gl_renderer_batch_diag(&before);
    const uint64_t tex_full = site_count(0, 5041);
    // One triangle more than fits, so exactly one full batch is drawn and the last triangle stays
    // queued.
    for (int i = 0; i < 2731; ++i) tex_tri(i % 500, 40);
    GlBatchDiag after{};
    // EXPECT_EQ takes its arguments by reference, so after.total is read once the call has filled
    // it in.
    EXPECT_EQ(gl_renderer_batch_diag(&after), after.total);
    EXPECT_EQ(site_count(0, 5041), tex_full + 1);
    EXPECT_EQ(after.reason[6], before.reason[6] + 1) << "a full batch";
    EXPECT_EQ(s_tb_n, 3);
}

// The rows of a batch are bounded: a triangle that would overflow them joins the batch without rows
// (GL interpolates it) and is drawn all the same.
TEST_F(GlBatch, ATriangleBeyondTheBatchsRowsIsInterpolatedAndDrawn) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    const std::vector<uint16_t> white(64 * 64, 0x7FFF);
    glb_vram_transfer_in(640, 0, 64, 64, white.data());
    // Each triangle needs 500 rows, so fit of them use up the budget and the loop adds one more.
    const int tall = 500, fit = kTexRowCap / tall;
    for (int i = 0; i <= fit; ++i) {
        const int x = i < fit ? i % 8 : 100;  // the last one on its own
        glb_draw_textured_triangle(x, 0, 0, 0, 40 + x, 5, 63, 0, x + 3, tall, 0, 63, 0, 500, kPage15);
    }
    ASSERT_EQ(s_tb_n, 3 * (fit + 1)) << "one batch";
    // The third entry of a triangle's head is its row count; 0 marks a triangle left to GL's
    // interpolation.
    EXPECT_EQ(s_tb_head[fit - 1][2], tall) << "the last triangle that fits has its rows";
    EXPECT_EQ(s_tb_head[fit][2], 0) << "the next has none";
    EXPECT_LE(s_tb_row_n, kTexRowCap);
    glb_draw_flat_triangle(200, 0, 210, 0, 200, 10, 0x1F);  // draws the textured batch
    uint16_t w = 0;
    // At row 400 the last triangle covers roughly x 103 to 110. The others stay below x 48, so a
    // white pixel at 108 can only come from the triangle without rows.
    ASSERT_EQ(gl_renderer_fbo_peek(108, 400, 1, 1, &w), 1);
    EXPECT_EQ(w, 0x7FFF);
}

TEST_F(GlBatch, EachBatchFlushesTheOtherAndLinesAtScale1DrawAtOnce) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    flat_tri();
    const uint64_t before_tex = site_count(1, 5006);
    tex_tri();
    EXPECT_EQ(site_count(1, 5006), before_tex + 1) << "a textured primitive draws the flat batch";
    EXPECT_EQ(s_fb_n, 0);
    const uint64_t before_flat = site_count(0, 4702);
    flat_tri();
    EXPECT_EQ(site_count(0, 4702), before_flat + 1) << "an untextured primitive draws the textured batch";
    EXPECT_EQ(s_tb_n, 0);
    const uint64_t now = site_count(1, 4795);
    // Each round begins with a triangle in the queue, left by the draw before the loop or by the
    // previous round. An empty batch after the line shows that neither the triangle nor the line
    // is still waiting.
    for (int i = 0; i < 3; ++i) {
        glb_draw_line(0, 0, 20, 5, 0x3E0);
        EXPECT_EQ(s_fb_n, 0) << "the line was drawn at once, after the triangle batch";
        flat_tri();
    }
    EXPECT_EQ(site_count(1, 4795), now + 3);
    const uint64_t key = site_count(1, 4872);
    // The last round left an opaque triangle queued, so the next one, in blend mode 1, cannot join
    // it.
    glb_set_semi_transparency(1, 1);
    flat_tri();
    EXPECT_EQ(site_count(1, 4872), key + 1) << "another blend mode is another key";
}

TEST_F(GlBatch, TexturedKeyTable) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    struct Case {
        const char* name;
        int check, twin_batching;
        void (*between)();  // runs between the two triangles
        int reason;         // the break counted, -1 for one batch
        int semi_first, semi_second;
    };
    // The last two rows follow from the policy table: without the check, opaque and mode 0 both
    // have class 4 and join; with it their classes are -1 and 0, and the batch breaks for reason
    // 0.
    const Case cases[] = {
        {"window differs, check off, window batching on", 0, 1, [] { glb_set_texture_window(0x21); }, -1, -1, -1},
        {"window differs, check off", 0, 0, [] { glb_set_texture_window(0x21); }, 5, -1, -1},
        {"window differs, check on, window batching on", 1, 1, [] { glb_set_texture_window(0x21); }, 5, -1, -1},
        {"mask set differs", 0, 0, [] { glb_set_mask_bits(1, 0); }, 2, -1, -1},
        {"mode 0 beside opaque, check off", 0, 0, [] {}, -1, -1, 0},
        {"mode 0 beside opaque, check on", 1, 0, [] {}, 0, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        glb_set_mask_bits(0, c.check);
        gl_renderer_set_texture_window_batching(c.twin_batching);
        glb_set_texture_window(0);
        // Draws whatever the setup or the previous case left queued, so that its flush is not
        // counted between the two snapshots.
        flush_batches({1, 1});
        GlBatchDiag before{};
        gl_renderer_batch_diag(&before);
        // A mode of -1 means opaque: blending is turned off and the mode passed as 0, never as a
        // negative number.
        glb_set_semi_transparency(c.semi_first >= 0, std::max(c.semi_first, 0));
        tex_tri();
        c.between();
        glb_set_semi_transparency(c.semi_second >= 0, std::max(c.semi_second, 0));
        tex_tri(40, 40);
        GlBatchDiag after{};
        gl_renderer_batch_diag(&after);
        // All eight reasons are compared, so a break counted under the wrong reason fails as well.
        // With reason -1 no index matches and nothing may change.
        for (int r = 0; r < 8; ++r)
            EXPECT_EQ(after.reason[r] - before.reason[r], r == c.reason ? 1u : 0u) << "reason " << r;
        glb_set_mask_bits(0, 0);
        glb_set_semi_transparency(0, 0);
    }
    // Subtractive blending is drawn alone, whatever the check.
    flush_batches({1, 1});
    const uint64_t alone = site_count(0, 5101);
    glb_set_semi_transparency(1, 2);
    tex_tri();
    tex_tri();
    EXPECT_EQ(site_count(0, 5101), alone + 2);
    EXPECT_EQ(s_tb_n, 0);
}

TEST_F(GlBatch, AFullSiteTableHalfDropsNewSites) {
    // The site table is shared by the whole process, so it is saved and put back at the end. Only
    // EXPECT checks stand in between, so a failed one still reaches the restore.
    BatchSiteEntry saved[2 * kSiteSlots];
    std::memcpy(saved, s_batch_sites, sizeof saved);
    std::memset(s_batch_sites, 0, sizeof s_batch_sites);
    // Fills all 128 slots. 3 and 128 have no common factor, so the sites 3, 6 .. 384 each map to a
    // different slot.
    for (int site = 1; site <= kSiteSlots; ++site) batch_site_note(kHalfFlat, site * 3);
    batch_site_note(kHalfFlat, 9999);
    batch_site_note(kHalfFlat, 6);
    EXPECT_EQ(site_count(1, 9999), 0u) << "no slot left for a new site";
    EXPECT_EQ(site_count(1, 6), 2u) << "a known site keeps counting";
    EXPECT_EQ(site_count(0, 6), 0u) << "the textured half is apart";
    int32_t sites[3];
    uint64_t counts[3];
    // Slots 0, 1 and 2 hold 384 (3 * 128), 129 (128 + 1) and 258 (256 + 2), which gives the order
    // expected below.
    EXPECT_EQ(gl_renderer_batch_sites(1, sites, counts, 3), 3);
    EXPECT_EQ((std::vector<int32_t>{sites[0], sites[1], sites[2]}), (std::vector<int32_t>{384, 129, 258}))
        << "slot order (site & 127, then the next free slot), not sorted by count";
    EXPECT_EQ(gl_renderer_batch_sites(1, sites, counts, 0), 0);
    std::memcpy(s_batch_sites, saved, sizeof saved);
}

// --- Diagnostics ----------------------------------------------------------------------------------

TEST_F(GlDiag, VramDiffCountsAndSamplesTheDifferences) {
    GlVramDiffBox box{};
    // A marker value: without a context the call must return 0 and leave the outputs alone.
    uint32_t n = 77;
    EXPECT_EQ(gl_renderer_vram_diff(&n, &box, nullptr, nullptr), 0) << "no context";
    EXPECT_EQ(n, 77u);
    GL_TEST_WINDOW();
    overwrite(vram, pattern(5));
    ASSERT_EQ(start(1), 1);
    int32_t xy[16];
    uint32_t values[8];
    // The result is 1 plus the number of samples written, so 1 means compared and equal, while 0
    // means no comparison took place.
    EXPECT_EQ(gl_renderer_vram_diff(&n, &box, xy, values), 1);
    EXPECT_EQ(n, 0u);
    // With no difference the box stays inverted, its minimum beyond its maximum, so n has to be
    // checked before the box is used.
    EXPECT_EQ((std::vector<int>{box.x0, box.y0, box.x1, box.y1}), (std::vector<int>{1024, 512, -1, -1}));
    // 2,000 CPU words changed behind the renderer's back, from (24, 3) on.
    const size_t first = size_t(3) * kW + 24;
    // Starting at x 24, the 2,000 words cover 1,000 in row 3 up to x 1023 and 1,000 in row 4 up to
    // x 999. Hence the box 0..1023 by 3..4.
    for (size_t i = first; i < first + 2000; ++i) vram[i] ^= 0x0400;
    EXPECT_EQ(gl_renderer_vram_diff(&n, &box, xy, values), 4) << "samples at differences 1, 978 and 1955";
    EXPECT_EQ(n, 2000u);
    for (int k = 0; k < 3; ++k) {
        // Samples are 977 differences apart. The second lies at 24 + 977 = 1001 in row 3 and the
        // third at 1978, which is x 954 in row 4.
        const size_t at = first + size_t(977) * k;
        EXPECT_EQ(xy[2 * k], int(at % kW));
        EXPECT_EQ(xy[2 * k + 1], int(at / kW));
        // The CPU word is in the high half and the renderer's in the low half; flipping bit 0x0400
        // again restores the word the renderer still holds.
        EXPECT_EQ(values[k], uint32_t(vram[at]) << 16 | uint32_t(vram[at] ^ 0x0400));
    }
    EXPECT_EQ((std::vector<int>{box.x0, box.y0, box.x1, box.y1}), (std::vector<int>{0, 3, 1023, 4}));
}

TEST_F(GlDiag, FrameAggregatesOverTheLast256Records) {
    s_pf_on = 1;
    s_pf_ring_seq = 0;
    GlPerfAggregate agg{};
    EXPECT_EQ(gl_renderer_perf_aggregate(-1, &agg), 0) << "no record yet";
    // The records are written straight into the ring, so this test needs no context or real frame.
    for (uint64_t k = 0; k < 300; ++k) {
        GlFrameRecord& r = s_pf_ring[k % kPfRing];
        r = GlFrameRecord{};
        r.total_ms = double(k);
        r.present_wall_ms = 1.0;
        r.scene_gpu_ms = 2.0;
        r.frame = k;
    }
    s_pf_ring_seq = 300;
    EXPECT_EQ(gl_renderer_perf_aggregate(1, &agg), 0) << "only 4:3 frames";
    EXPECT_EQ(agg.n, 0.0);
    EXPECT_EQ(gl_renderer_perf_aggregate(-1, &agg), 256);
    EXPECT_DOUBLE_EQ(agg.total_ms_avg, (44.0 + 299.0) / 2.0) << "records 44 .. 299";
    EXPECT_DOUBLE_EQ(agg.total_ms_max, 299.0);
    // CPU time is the total less the 1 ms of present wall time, which shifts the range from
    // 44..299 to 43..298.
    EXPECT_DOUBLE_EQ(agg.emu_cpu_ms_avg, (43.0 + 298.0) / 2.0);
    EXPECT_EQ(gl_renderer_perf_aggregate(0, &agg), 256);
    double scene = 0, present = -1;
    int32_t age = -5;
    // Age is the current frame less the record's stamp: 310 - 299 = 11.
    s_frame_count = 310;
    EXPECT_EQ(gl_renderer_perf_latest_gpu(&scene, &present, &age), 1);
    EXPECT_EQ(scene, 2.0);
    EXPECT_EQ(age, 11);
    s_pf_ring[299 % kPfRing].frame = 400;
    // Null outputs are skipped. With the stamp at 400 the difference would be -90, and it is held
    // at 0.
    gl_renderer_perf_latest_gpu(nullptr, nullptr, &age);
    EXPECT_EQ(age, 0) << "a record stamped after the current frame";
    // These are globals of the renderer, so they are put back for the tests that follow.
    s_pf_on = 0;
    s_pf_ring_seq = 0;
    s_frame_count = 0;
    EXPECT_EQ(gl_renderer_perf_latest_gpu(&scene, &present, &age), 0) << "frame timing off";
}

TEST_F(GlDiag, MirrorPassesBeyondTheSlotBudgetAreCountedNotTimed) {
    GL_TEST_WINDOW();
    set_switch("PSX_FRAME_TRACE", "1");
    const int ok = start(1);
    // Cleared before the assertion, which would otherwise leave the switch set for later tests if
    // start failed.
    set_switch("PSX_FRAME_TRACE", nullptr);
    ASSERT_EQ(ok, 1);
    ASSERT_EQ(s_pf_on, 1);
    ASSERT_EQ(s_mq_ok, 1);
    // One pass more than the 1,024 slots. The last pass opens no query, so its end call must not
    // close one, which GL would report as an error.
    for (int i = 0; i < 1025; ++i) {
        gl_perf_mirror_begin();
        gl_perf_mirror_end();
    }
    EXPECT_EQ(s_mq_n[0], 1024);
    EXPECT_EQ(s_mq_over[0], 1);
    EXPECT_EQ(s_mq_open, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    s_pf_on = s_mq_ok = 0;
}

TEST_F(GlDiag, CountersOfPrimitivesAndPendingWork) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    uint64_t total0 = 0, tex0 = 0;
    gl_renderer_scene_prim_counts(&total0, &tex0);
    flat_tri();
    // One flat triangle and the two halves of this rectangle give a total of 3, of which 2 are
    // textured.
    glb_draw_textured_rect(0, 0, 8, 8, 0, 0, 0, 0, kPage15);  // two textured triangles
    uint64_t total = 0, tex = 0;
    gl_renderer_scene_prim_counts(&total, &tex);
    EXPECT_EQ(total - total0, 3u);
    EXPECT_EQ(tex - tex0, 2u);
    double fraction = -1;
    // The split returns the running total since the counters began, not the difference taken
    // above, so the fraction is built from the same totals.
    EXPECT_EQ(gl_renderer_perf_prim_split(&fraction), total);
    EXPECT_DOUBLE_EQ(fraction, double(tex) / double(total));
    std::vector<uint16_t> words(16, 0x1234);
    glb_vram_transfer_in(100, 50, 4, 4, words.data());
    int32_t dirty = -1, pending[5], pack[5];
    gl_renderer_diag(&dirty, pending, pack);
    EXPECT_EQ(dirty, 1);
    // A flag followed by an inclusive box: 4 x 4 words at (100, 50) end at (103, 53).
    EXPECT_EQ((std::vector<int32_t>(pending, pending + 5)), (std::vector<int32_t>{1, 100, 50, 103, 53}));
    EXPECT_EQ(pack[0], 1) << "the draws wait to be packed";
    // The native-wide triangle note counts only while a native-wide surface is bound.
    const uint64_t notes = gl_renderer_wide_triangle_recovery_count();
    // No native-wide surface is bound in this test, so the note must leave the count as it was.
    gl_renderer_note_wide_triangle_recovery(1);
    EXPECT_EQ(gl_renderer_wide_triangle_recovery_count(), notes);
}

}  // namespace
