// The Vulkan renderer's batches and primitives where a comparison of whole scenes cannot show the
// rule: when a batch is drawn and with how many vertices, what the mask bit does in the stencil, the
// vertex space running out, a lost work command buffer, the texture-source hazard, the clamp
// window and its coordinate correction, the line pixels, and the 24-bit policy's software-first rule.
#include <cstring>
#include <utility>
#include <vector>

#include "runtime/gpu/vk/gpu_vk_mask_cells.h"
#include "runtime/gpu/vk/vk_backend.h"
#include "tests/gpu/capture_check.h"
#include "tests/gpu/vk_fixture.h"

using namespace vk_test;
using namespace gpu_vk;

namespace {

constexpr uint16_t kRed = 0x001F, kGreen = 0x03E0, kBlue = 0x7C00;

// The whole CPU VRAM after a read-back through the transfer slot.
Vram read_back() {
    Vram out(size_t{kW} * kH);
    vkb_vram_transfer_out(0, 0, kW, kH, out.data());
    return out;
}
uint16_t at(const Vram& v, int x, int y) { return v[size_t(y) * kW + x]; }

const VkGeoVertex& geo_vertex(uint32_t i) { return static_cast<const VkGeoVertex*>(s_vmap)[i]; }
const VkTexVertex& tex_vertex(uint32_t i) { return static_cast<const VkTexVertex*>(s_tmap)[i]; }

void flat(int x, int y, int size, uint16_t colour) { vkb_draw_flat_triangle(x, y, x + size, y, x, y + size, colour); }

// An 8 x 8 textured triangle at (x, y) from the corner of the page.
void textured4(int x, int y, uint16_t tpage, uint16_t clut_x, uint16_t clut_y) {
    vkb_draw_textured_triangle(x, y, 0, 0, x + 8, y, 8, 0, x, y + 8, 0, 8, clut_x, clut_y, tpage);
}

// --- Batches -------------------------------------------------------------------------------------

TEST_F(VkBatch, KeysDecideWhatJoinsABatch) {
    VK_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    // Two flat triangles with one key: one draw of 6 vertices.
    const uint32_t geo0 = s_perf_cur.geo;
    flat(0, 0, 8, kRed);
    flat(10, 0, 8, kGreen);
    EXPECT_EQ(s_vcount, 6u);
    EXPECT_EQ(s_perf_cur.geo, geo0);
    flush_geometry();
    EXPECT_EQ(s_perf_cur.geo, geo0 + 1);
    EXPECT_EQ(s_vcount, 0u);

    // Semi-transparency switched on between a flat and a Gouraud triangle: two flushes.
    flat(0, 20, 8, kRed);
    vkb_set_semi_transparency(1, 0);
    vkb_draw_gouraud_triangle(10, 20, kRed, 18, 20, kGreen, 10, 28, kBlue);
    EXPECT_EQ(s_perf_cur.geo, geo0 + 2) << "the key change drew the first";
    EXPECT_EQ(s_geo_semi, 0);
    vkb_set_semi_transparency(0, 0);
    flush_geometry();
    EXPECT_EQ(s_perf_cur.geo, geo0 + 3);

    // A textured triangle between two flat ones ends the first geometry batch first.
    flat(0, 40, 8, kRed);
    textured4(20, 40, 8, 512, 256);
    EXPECT_EQ(s_perf_cur.geo, geo0 + 4);
    EXPECT_EQ(s_tcount, 3u);
    const uint32_t tex0 = s_perf_cur.tex;
    flat(40, 40, 8, kRed);
    EXPECT_EQ(s_perf_cur.tex, tex0 + 1) << "and the flat one after it ends the textured batch";
    EXPECT_EQ(s_tcount, 0u);

    // Opaque textured triangles with one key join; a semi-transparent one is a batch of its own.
    flush_geometry();
    const uint32_t tex1 = s_perf_cur.tex;
    textured4(0, 60, 8, 512, 256);
    textured4(10, 60, 8, 512, 256);
    EXPECT_EQ(s_tcount, 6u);
    vkb_set_semi_transparency(1, 1);
    textured4(20, 60, 8, 512, 256);
    textured4(30, 60, 8, 512, 256);
    EXPECT_EQ(s_perf_cur.tex, tex1 + 2);
    EXPECT_EQ(s_tcount, 3u);
    vkb_set_semi_transparency(0, 0);
    flush_tex_batch();
    EXPECT_EQ(s_perf_cur.tex, tex1 + 3);

    // A batch of one colour depth draws with the shader build for that depth; a mixed one with the
    // build that decodes each vertex's depth. (No pixel here can hold the mask bit, so the draws
    // leave the stencil alone.)
    vk_gpu_sync_internal();
    for (VkPipeline& p : s_pipe_cache)
        if (p) {
            p_vkDestroyPipeline(s_dev, p, nullptr);
            p = VK_NULL_HANDLE;
        }
    textured4(0, 80, 8, 512, 256);
    EXPECT_EQ(s_tb_depths, 1);
    flush_tex_batch();
    EXPECT_NE(s_pipe_cache[pipeline_index(1, 0, kStencilUntouched, 0, tex_build(0, 0, 0, 0, 1))], VK_NULL_HANDLE);
    EXPECT_EQ(s_pipe_cache[pipeline_index(1, 0, kStencilUntouched, 0, tex_build(3, 0, 0, 0, 1))], VK_NULL_HANDLE);
    textured4(0, 80, 8, 512, 256);
    textured4(10, 80, 0x100 | 10, 0, 0);
    EXPECT_EQ(s_tb_depths, 5);
    flush_tex_batch();
    EXPECT_NE(s_pipe_cache[pipeline_index(1, 0, kStencilUntouched, 0, tex_build(3, 0, 0, 0, 1))], VK_NULL_HANDLE);
}

TEST_F(VkBatch, DrawingAreaFlushesOnlyWhenItChanges) {
    VK_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    vkb_set_draw_area(0, 0, 255, 255);
    // Only one batch is ever open (each kind's admission flushes the other): each in turn.
    flat(0, 0, 8, kRed);
    vkb_set_draw_area(0, 0, 255, 255);
    EXPECT_EQ(s_vcount, 3u) << "the same area flushes nothing";
    vkb_set_draw_area(0, 0, 255, 254);
    EXPECT_EQ(s_vcount, 0u) << "one changed coordinate flushes";
    textured4(20, 0, 8, 512, 256);
    vkb_set_draw_area(0, 0, 255, 254);
    EXPECT_EQ(s_tcount, 3u);
    vkb_set_draw_area(1, 0, 255, 254);
    EXPECT_EQ(s_tcount, 0u);
    uint32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    vkb_get_draw_area(&x1, &y1, &x2, &y2);
    EXPECT_EQ(y2, 254u);
    vkb_get_draw_area(nullptr, nullptr, nullptr, nullptr);  // null pointers are skipped
}

TEST_F(VkBatch, MaskBitLivesInStencilAndAlpha) {
    VK_TEST_WINDOW();
    ASSERT_EQ(start(2), 1);
    // Set-mask on: every drawn pixel gets bit 15 (alpha 1.0) and stencil 1.
    vkb_set_mask_bits(1, 0);
    vkb_draw_flat_rect(0, 0, 16, 16, kRed);
    vkb_set_mask_bits(0, 0);
    Vram v = read_back();
    EXPECT_EQ(at(v, 5, 5), kRed | 0x8000);
    // Check-mask on: the stencil of those pixels refuses the next drawing; unmarked ones take it.
    const std::vector<uint16_t> blue(16 * 16, kBlue), marked_green(8 * 8, 0x8000 | kGreen);
    vkb_vram_transfer_in(640, 0, 16, 16, blue.data());
    vkb_vram_transfer_in(672, 0, 8, 8, marked_green.data());
    vkb_set_mask_bits(0, 1);
    vkb_draw_flat_rect(8, 8, 16, 16, kGreen);
    vkb_draw_textured_rect(12, 12, 16, 16, 0, 0, 0, 0, 0x100 | 10);
    vkb_set_mask_bits(0, 0);
    v = read_back();
    EXPECT_EQ(at(v, 10, 10), kRed | 0x8000) << "masked pixel left alone";
    EXPECT_EQ(at(v, 14, 14), kRed | 0x8000) << "by textured drawing too";
    EXPECT_EQ(at(v, 20, 10), kGreen) << "unmasked pixel drawn";
    EXPECT_EQ(at(v, 26, 26), kBlue);
    // An opaque textured batch gives the pixels of bit-15 texels the mask bit, in alpha and stencil.
    vkb_draw_textured_rect(40, 0, 8, 8, 32, 0, 0, 0, 0x100 | 10);
    vkb_set_mask_bits(0, 1);
    vkb_draw_flat_rect(40, 0, 8, 8, kRed);
    vkb_set_mask_bits(0, 0);
    v = read_back();
    EXPECT_EQ(at(v, 42, 2), 0x8000 | kGreen);
    // Masked words written by the CPU are in the stencil too.
    const uint16_t marked[4] = {0x8000 | kBlue, 0x8000 | kBlue, 0x8000 | kBlue, 0x8000 | kBlue};
    vkb_vram_transfer_in(100, 100, 2, 2, marked);
    vkb_set_mask_bits(0, 1);
    vkb_draw_flat_rect(98, 98, 8, 8, kRed);
    vkb_set_mask_bits(0, 0);
    v = read_back();
    EXPECT_EQ(at(v, 100, 100), 0x8000 | kBlue);
    EXPECT_EQ(at(v, 99, 99), kRed);
}

// The second draw of a textured batch (for bit-15 texels) runs exactly when a texel its source
// holds may have the bit, wherever the bit came from: drawing with set-mask on, textured drawing
// from such texels, a copy, an upload. The proof that it ran: check-mask drawing leaves the pixels
// of bit-15 texels alone, which only their stencil can do.
TEST_F(VkBatch, BitFifteenPassRunsWhereTheSourceMayHoldTheBit) {
    VK_TEST_WINDOW();
    ASSERT_EQ(start(2), 1);
    constexpr uint16_t kPage15 = 0x100 | 10, kPage4 = 8;  // VRAM x 640 and 512, row 0
    const std::vector<uint16_t> green(16 * 16, kGreen), indices(4 * 16, 0x1111);
    vkb_vram_transfer_in(640, 0, 16, 16, green.data());
    vkb_vram_transfer_in(512, 0, 4, 16, indices.data());  // 4-bit texels, every one index 1
    const std::vector<uint16_t> clut(16, kBlue);
    vkb_vram_transfer_in(0, 480, 16, 1, clut.data());
    // Draws an 8 x 8 textured rectangle at (x, y), then red over it with check-mask on, and tells
    // what stands at its middle.
    auto draw_then_cover = [](int x, int y, uint16_t tpage, int clut_y) {
        vkb_draw_textured_rect(x, y, 8, 8, 0, 0, 0, uint16_t(clut_y), tpage);
        vkb_set_mask_bits(0, 1);
        vkb_draw_flat_rect(x, y, 8, 8, kRed);
        vkb_set_mask_bits(0, 0);
        return at(read_back(), x + 4, y + 4);
    };
    uint32_t passes = s_tex_bit15_draws;
    EXPECT_EQ(draw_then_cover(100, 100, kPage15, 0), kRed) << "no bit 15 anywhere";
    EXPECT_EQ(draw_then_cover(120, 100, kPage4, 480), kRed);
    EXPECT_EQ(s_tex_bit15_draws, passes) << "left out";

    // Set-mask drawing over the page: the GPU alone knows of the bit there.
    vkb_set_mask_bits(1, 0);
    vkb_draw_flat_rect(640, 0, 8, 8, kGreen);
    vkb_set_mask_bits(0, 0);
    EXPECT_EQ(draw_then_cover(140, 100, kPage15, 0), 0x8000 | kGreen);
    EXPECT_EQ(s_tex_bit15_draws, passes + 1);
    // Textured drawing from those texels passes the bit on: its pixels are a page of their own.
    vkb_draw_textured_rect(640, 256, 8, 8, 0, 0, 0, 0, kPage15);
    EXPECT_EQ(draw_then_cover(160, 100, 0x100 | 0x10 | 10, 0), 0x8000 | kGreen);
    // A copy of marked pixels onto the CLUT row.
    vkb_copy_rect(640, 0, 0, 481, 16, 1);
    EXPECT_EQ(draw_then_cover(180, 100, kPage4, 481), 0x8000 | kGreen);
    // An upload with the bit.
    const std::vector<uint16_t> marked_clut(16, 0x8000 | kBlue);
    vkb_vram_transfer_in(0, 500, 16, 1, marked_clut.data());
    EXPECT_EQ(draw_then_cover(200, 100, kPage4, 500), 0x8000 | kBlue);
    // Semi-transparent drawing blends bit-15 texels in that draw.
    vkb_set_semi_transparency(1, 2);  // B - F: blue - blue is black
    vkb_draw_textured_rect(220, 100, 8, 8, 0, 0, 0, 500, kPage4);
    vkb_set_semi_transparency(0, 0);
    EXPECT_EQ(at(read_back(), 224, 104), 0x8000);

    // An upload without the bit over the whole page takes the mark away again.
    vkb_vram_transfer_in(640, 0, 16, 16, green.data());
    passes = s_tex_bit15_draws;
    EXPECT_EQ(draw_then_cover(240, 100, kPage15, 0), kRed);
    EXPECT_EQ(s_tex_bit15_draws, passes);
}

// Within one opaque textured batch the mask bit of a pixel is that of the last texel drawn there,
// in the stencil as in alpha: a later texel without bit 15 takes it away (check-mask drawing
// afterwards covers the pixel), and with check-mask on a later triangle leaves the pixels an
// earlier one marked alone. Both renderers draw the same scene of overlapping rectangles.
TEST_F(VkBatch, LastTexelDecidesTheMaskInsideABatch) {
    VK_TEST_WINDOW();
    constexpr uint16_t kPage15 = 0x100 | 10;  // VRAM x 640, row 0
    // Two textured rectangles of 8 x 8 at (x, y) and (x + dx, y) from texels with bit 15 (u 0) and
    // without (u 8), in `order`; then red over both with check-mask on.
    struct Case {
        int x, dx, check;
        bool marked_first;
    };
    const Case cases[] = {{100, 0, 0, true}, {120, 4, 0, true}, {140, 0, 0, false}, {160, 0, 1, true},
                          {180, 4, 1, true}, {200, 4, 1, false}};
    auto scene = [&](const GpuBackendOps& b) {
        std::vector<uint16_t> texels(16 * 8, kBlue);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) texels[size_t(y) * 16 + x] = 0x8000 | kGreen;
        b.vram_transfer_in(b.state, 640, 0, 16, 8, texels.data());
        for (const Case& c : cases) {
            b.set_mask_bits(b.state, 0, c.check);
            const int u[2] = {c.marked_first ? 0 : 8, c.marked_first ? 8 : 0};
            b.draw_textured_rect(b.state, c.x, 100, 8, 8, u[0], 0, 0, 0, kPage15);
            b.draw_textured_rect(b.state, c.x + c.dx, 100, 8, 8, u[1], 0, 0, 0, kPage15);
        }
        b.set_mask_bits(b.state, 0, 1);
        b.draw_flat_rect(b.state, 90, 90, 140, 30, kRed);
        b.set_mask_bits(b.state, 0, 0);
    };
    Vram sw(size_t{kW} * kH, 0);
    SW_BACKEND.init(SW_BACKEND.state, sw.data());
    SW_BACKEND.set_scale(SW_BACKEND.state, 1);
    scene(SW_BACKEND);
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        vram.assign(vram.size(), 0);
        ASSERT_EQ(start(scale), 1);
        const uint32_t tex0 = s_perf_cur.tex;
        scene(VK_BACKEND);
        EXPECT_EQ(first_difference(read_back(), sw), "");
        // Without check-mask the pairs share batches; with it, a rectangle over one that may have
        // marked pixels waits for their stencil, while a rectangle's own halves never do.
        EXPECT_EQ(s_perf_cur.tex - tex0, 1u + 4u);
        vk_renderer_shutdown();
    }
}

// With check-mask on and set-mask off, drawing that cannot cover what the open batch drew joins it:
// abutting tiles (a tile's box ends before the next one's first column), a tile map's second row
// and a quad's two triangles. Only the triangle that meets earlier drawing opens a batch, also when
// it is the second half of a quad whose first half met nothing, or the same triangle again.
TEST_F(VkBatch, CheckMaskDrawingJoinsWhereNothingOverlaps) {
    VK_TEST_WINDOW();
    constexpr uint16_t kPage15 = 0x100 | 10;  // VRAM x 640, row 0
    auto quad = [](const GpuBackendOps& b, int x, int y, int u) {
        b.draw_textured_triangle(b.state, x, y, u, 0, x + 8, y, u + 8, 0, x, y + 8, u, 8, 0, 0, kPage15);
        b.draw_textured_triangle(b.state, x + 8, y, u + 8, 0, x, y + 8, u, 8, x + 8, y + 8, u + 8, 8, 0, 0, kPage15);
    };
    auto scene = [&](const GpuBackendOps& b, int overlap) {
        std::vector<uint16_t> texels(16 * 8, kBlue);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) texels[size_t(y) * 16 + x] = 0x8000 | (x == y ? kRed : kGreen);
        b.vram_transfer_in(b.state, 640, 0, 16, 8, texels.data());
        b.set_mask_bits(b.state, 0, 1);
        for (int ty = 0; ty < 2; ++ty)
            for (int tx = 0; tx < 3; ++tx)
                b.draw_textured_rect(b.state, 100 + 8 * tx, 100 + 8 * ty, 8, 8, 0, 0, 0, 0, kPage15);
        quad(b, 140, 100, 0);
        quad(b, 148, 100, 0);
        // A pair beside the quads sharing an edge, the second reaching back over the last quad.
        if (overlap == 1) {
            b.draw_textured_triangle(b.state, 156, 100, 8, 0, 164, 100, 16, 0, 156, 108, 8, 8, 0, 0, kPage15);
            b.draw_textured_triangle(b.state, 156, 100, 8, 0, 156, 108, 8, 8, 148, 100, 0, 0, 0, 0, kPage15);
        }
        for (int i = 0; i < (overlap == 2 ? 2 : 0); ++i)
            b.draw_textured_triangle(b.state, 156, 100, 8 * i, 0, 164, 100, 8 * i + 8, 0, 156, 108, 8 * i, 8, 0, 0,
                                     kPage15);
        b.set_mask_bits(b.state, 0, 1);
        b.draw_flat_rect(b.state, 90, 90, 80, 40, kRed);
        b.set_mask_bits(b.state, 0, 0);
    };
    for (int overlap : {0, 1, 2}) {
        SCOPED_TRACE(overlap);
        Vram sw(size_t{kW} * kH, 0);
        SW_BACKEND.init(SW_BACKEND.state, sw.data());
        SW_BACKEND.set_scale(SW_BACKEND.state, 1);
        scene(SW_BACKEND, overlap);
        for (int scale : {1, 2}) {
            SCOPED_TRACE(scale);
            vram.assign(vram.size(), 0);
            ASSERT_EQ(start(scale), 1);
            const uint32_t tex0 = s_perf_cur.tex;
            scene(VK_BACKEND, overlap);
            EXPECT_EQ(first_difference(read_back(), sw), "");
            EXPECT_EQ(s_perf_cur.tex - tex0, overlap ? 2u : 1u);
            vk_renderer_shutdown();
        }
    }
    // Precise positions count where they are, not where the integer ones would put the triangle.
    ASSERT_EQ(start(1), 1);
    scene(VK_BACKEND, 0);
    vkb_set_mask_bits(0, 1);
    vkb_draw_textured_rect(100, 100, 8, 8, 0, 0, 0, 0, kPage15);
    const uint32_t tex0 = s_perf_cur.tex;
    const int fx = 100 << 16, fy = 100 << 16, f8 = 8 << 16;
    vkb_set_precise_triangle(1, fx, fy, fx + f8, fy, fx, fy + f8);
    vkb_draw_textured_triangle(400, 300, 0, 0, 408, 300, 8, 0, 400, 308, 0, 8, 0, 0, kPage15);
    EXPECT_EQ(s_perf_cur.tex - tex0, 1u) << "the rectangle's batch was drawn first";
    vkb_set_mask_bits(0, 0);
    vk_renderer_shutdown();
}

// Drawing without set-mask clears the mask bit of the pixels it covers; where none of them can
// hold it the stencil is left alone (it is 0 already), elsewhere it must be written.
TEST_F(VkBatch, DrawingClearsTheMaskBitItDrawsOver) {
    VK_TEST_WINDOW();
    ASSERT_EQ(start(2), 1);
    const std::vector<uint16_t> green(16 * 16, kGreen);
    vkb_vram_transfer_in(640, 0, 16, 16, green.data());
    // Marked pixels, then plain drawing over them, then red with check-mask on: red everywhere.
    auto cover_after = [](int x, auto&& plain) {
        vkb_set_mask_bits(1, 0);
        vkb_draw_flat_rect(x, 100, 8, 8, kBlue);
        vkb_set_mask_bits(0, 0);
        plain(x);
        vkb_set_mask_bits(0, 1);
        vkb_draw_flat_rect(x, 100, 8, 8, kRed);
        vkb_set_mask_bits(0, 0);
        return at(read_back(), x + 4, 104);
    };
    EXPECT_EQ(cover_after(100, [](int x) { vkb_draw_flat_rect(x, 100, 8, 8, kGreen); }), kRed) << "geometry";
    EXPECT_EQ(cover_after(200, [](int x) { vkb_draw_textured_rect(x, 100, 8, 8, 0, 0, 0, 0, 0x100 | 10); }), kRed)
        << "textured";
    EXPECT_NE(s_pipe_cache[pipeline_index(1, 0, 0, 0, tex_build(2, 0))], VK_NULL_HANDLE) << "stencil written";
    // Far from any marked pixel the same drawing leaves the stencil alone.
    vkb_draw_textured_rect(400, 300, 8, 8, 0, 0, 0, 0, 0x100 | 10);
    vkb_draw_flat_rect(400, 320, 8, 8, kGreen);
    flush_tex_batch();
    flush_geometry();
    EXPECT_NE(s_pipe_cache[pipeline_index(1, 0, kStencilUntouched, 0, tex_build(2, 0))], VK_NULL_HANDLE);
    EXPECT_NE(s_pipe_cache[pipeline_index(0, 0, kStencilUntouched, 0, 0)], VK_NULL_HANDLE);
    const Vram v = read_back();
    EXPECT_EQ(at(v, 404, 304), kGreen);
    EXPECT_EQ(at(v, 404, 324), kGreen);
}

// The cells only leave out work that changes nothing. A random scene of uploads, fills, copies and
// rectangles (which this renderer draws exactly) with every mask, blend and texture source, textures
// read from what the scene drew, must leave the software rasteriser's pixels; a final cover with
// check-mask on shows the stencil too.
TEST_F(VkBatch, MaskCellsChangeNoPixel) {
    VK_TEST_WINDOW();
    auto scene = [](const GpuBackendOps& b) {
        uint32_t x = 2463534242u;
        auto rnd = [&x](int n) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            return int(x % uint32_t(n));
        };
        for (int step = 0; step < 600; ++step) {
            const int px = rnd(480), py = rnd(480), w = 1 + rnd(24), h = 1 + rnd(24);
            const uint16_t colour = uint16_t(rnd(0x8000));
            const int set = rnd(16) == 0, check = rnd(4) == 0;
            b.set_mask_bits(b.state, set, check);
            const int semi = rnd(4) == 0, mode = rnd(4);
            b.set_semi_transparency(b.state, semi, mode);
            // 15-bit pages 0 to 7 and 4- and 8-bit CLUTs in the upper half, where textured rectangles
            // never draw (a rectangle over its own CLUT row reads it changed by its first half).
            const uint16_t tpage = uint16_t(rnd(8) | (rnd(3) << 7)), clut_x = uint16_t(16 * rnd(16));
            const uint16_t clut_y = uint16_t(rnd(256));
            switch (rnd(5)) {
            case 0: {
                Vram words = pattern(uint32_t(step), size_t(w) * size_t(h));
                if (rnd(4) != 0)
                    for (uint16_t& word : words) word &= 0x7FFF;
                b.vram_transfer_in(b.state, px, py, w, h, words.data());
                break;
            }
            case 1: b.fill_rect(b.state, px, py, w, h, colour); break;
            case 2: b.draw_flat_rect(b.state, px, py, w, h, colour); break;
            case 3:
                b.draw_textured_rect(b.state, px, 256 + py / 2, w, h, rnd(256), rnd(256), clut_x, clut_y, tpage);
                break;
            default: b.copy_rect(b.state, px < 240 ? px + 240 : px - 240, rnd(480), px, py, w, h); break;  // apart
            }
        }
        b.set_semi_transparency(b.state, 0, 0);
        b.set_mask_bits(b.state, 0, 1);
        b.draw_flat_rect(b.state, 0, 0, 512, 512, kRed);
        b.set_mask_bits(b.state, 0, 0);
    };
    Vram sw = pattern(9);
    SW_BACKEND.init(SW_BACKEND.state, sw.data());
    SW_BACKEND.set_scale(SW_BACKEND.state, 1);
    scene(SW_BACKEND);
    vram = pattern(9);
    ASSERT_EQ(start(2), 1);
    scene(VK_BACKEND);
    EXPECT_EQ(first_difference(read_back(), sw), "");
}

// Every pipeline get_pipeline can make has a slot of its own in the table: geo in its two builds,
// blit, tex in every build, each with every blend, stencil mode and variant.
TEST(VkPipelineTable, EveryPipelineHasItsOwnSlot) {
    std::vector<int> owner(kPipelineSlots, -1);
    int pipelines = 0;
    for (int program = 0; program < 3; ++program) {
        const int builds = program == 1 ? kTexBuilds : program == 0 ? kGeoRecordsBuild + 1 : 1;
        for (int build = 0; build < builds; ++build)
            for (int blend = 0; blend < 10; ++blend)
                for (int stencil = 0; stencil < 4; ++stencil)
                    for (int variant = 0; variant < 4; ++variant) {
                        const int i = pipeline_index(program, blend, stencil, variant, build);
                        ASSERT_GE(i, 0);
                        ASSERT_LT(i, kPipelineSlots);
                        EXPECT_EQ(owner[size_t(i)], -1) << "program " << program << " build " << build;
                        owner[size_t(i)] = pipelines++;
                    }
    }
    EXPECT_EQ(pipelines, kPipelineSlots) << "no slot left unused";
    EXPECT_EQ(tex_build(3, 1, 1, 1, 2), kTexBuilds - 1) << "the last tex build is the table's last";
}

TEST(VkMaskCells, MarksCoverAndClearsOnlyWholeCells) {
    VkMaskCells m{};
    EXPECT_FALSE(mask_cells_any(m, 0, 1024, 0, 511));
    mask_cells_mark(&m, 20, 40, 20, 40);  // cell (1, 2): pixels 16..31 x 32..47
    struct Probe {
        int x, w, y0, y1;
        bool hit;
    };
    const Probe probes[] = {{16, 16, 32, 47, true}, {0, 16, 32, 47, false}, {32, 100, 0, 511, false},
                            {0, 17, 47, 47, true},  {16, 1, 48, 60, false}, {1020, 21, 32, 32, true},
                            {1020, 20, 32, 32, false}, {0, 1024, 0, 31, false}};
    for (const Probe& p : probes)
        EXPECT_EQ(mask_cells_any(m, p.x, p.w, p.y0, p.y1), p.hit) << p.x << "+" << p.w << " rows " << p.y0;
    // Only cells wholly inside a rectangle are cleared.
    mask_cells_clear_covered(&m, 17, 32, 40, 47);
    EXPECT_TRUE(mask_cells_any(m, 16, 16, 32, 47));
    mask_cells_clear_covered(&m, 16, 32, 31, 47);
    EXPECT_FALSE(mask_cells_any(m, 0, 1024, 0, 511));
    // Out-of-range rectangles are clipped; the last cell of a row and of the image work.
    mask_cells_mark(&m, 1000, 500, 5000, 5000);
    EXPECT_TRUE(mask_cells_any(m, 1023, 1, 511, 511));
    mask_cells_mark_all(&m);
    mask_cells_clear_covered(&m, 0, 0, 1023, 511);
    EXPECT_FALSE(mask_cells_any(m, 0, 1024, 0, 511));
    VkMaskCells other{};
    mask_cells_mark(&other, 0, 0, 0, 0);
    mask_cells_merge(&m, other);
    EXPECT_TRUE(mask_cells_any(m, 15, 1, 15, 15));
}

TEST_F(VkBatch, VertexSpaceRunsOutAndRewinds) {
    VK_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    vk_gpu_sync_internal();
    // Fewer than 3 vertices left after one triangle: the next flushes, synchronises and goes to 0.
    s_vbase = kGeoVertices - 4;
    flat(0, 0, 8, kRed);
    const uint32_t syncs = s_perf_cur.sync, geo = s_perf_cur.geo;
    flat(20, 0, 8, kGreen);
    EXPECT_EQ(s_perf_cur.geo, geo + 1);
    EXPECT_EQ(s_perf_cur.sync, syncs + 1);
    EXPECT_EQ(s_vbase, 0u);
    EXPECT_EQ(s_vcount, 3u);
    EXPECT_EQ(geo_vertex(0).x, 20.0f);
    Vram v = read_back();
    EXPECT_EQ(at(v, 2, 2), kRed);
    EXPECT_EQ(at(v, 22, 2), kGreen);

    // An open batch of 9 vertices at 600 survives a synchronisation, moved to 0.
    vk_gpu_sync_internal();
    s_vbase = 600;
    for (int i = 0; i < 3; ++i) flat(40 + 10 * i, 0, 8, kBlue);
    VkGeoVertex before[9];
    std::memcpy(before, &geo_vertex(600), sizeof before);
    vk_gpu_sync_internal();
    EXPECT_EQ(s_vbase, 0u);
    EXPECT_EQ(s_vcount, 9u);
    EXPECT_EQ(std::memcmp(before, &geo_vertex(0), sizeof before), 0);
    v = read_back();
    EXPECT_EQ(at(v, 62, 2), kBlue);

    // The textured buffer too.
    s_tbase = kTexVertices - 3;
    textured4(0, 40, 0x100 | 10, 0, 0);
    textured4(20, 40, 0x100 | 10, 0, 0);
    EXPECT_EQ(s_tbase, 0u);
    EXPECT_EQ(s_tcount, 3u);
    EXPECT_EQ(tex_vertex(0).x, 20.0f);
}

// The rasteriser's set-up lives beside the vertices: a synchronisation moves the open batches'
// records, heads and rows to the start of their parts with them, and rows that would not fit wait
// for one. Slanted Gouraud and shaded textured triangles drawn across both give the pixels they give
// without them.
TEST_F(VkBatch, SetUpSurvivesSynchronisation) {
    VK_TEST_WINDOW();
    auto run = [&](bool disturbed) {
        vram = pattern(5);
        reset_module_state();
        EXPECT_EQ(start(1), 1);
        auto textured = [](int x) {
            vkb_draw_shaded_textured_triangle(x, 3, 0, 0, 0x80FF40, x + 37, 11, 60, 9, 0x2040C0, x + 9, 45, 7, 50,
                                              0xC08020, 0, 300, 8, 0);
        };
        auto gouraud = [](int x) { vkb_draw_gouraud_triangle(x, 60, kRed, x + 41, 70, kGreen, x + 5, 99, kBlue); };
        gouraud(0);
        textured(0);
        gouraud(50);
        textured(50);  // an open textured batch whose rows start behind others
        if (disturbed) {
            vk_gpu_sync_internal();
            EXPECT_EQ(s_tb_row_base, 0u);
        }
        textured(75);  // joins, its rows where the batch's were before
        gouraud(100);  // an open geometry batch at base 6
        if (disturbed) {
            vk_gpu_sync_internal();
            EXPECT_EQ(s_vbase, 0u);
            s_rows_n = s_tex_rows_cap - 10;  // the next triangle's rows do not fit
        }
        textured(100);
        if (disturbed) {
            EXPECT_LT(s_rows_n, 100u) << "synchronised before the rows went in";
        }
        gouraud(150);
        const Vram out = read_back();
        vk_renderer_shutdown();
        return out;
    };
    const Vram plain = run(false), disturbed = run(true);
    EXPECT_EQ(first_difference(disturbed, plain), "");
}

// A device with the smallest texel buffers allowed (65,536 elements): what it may be given is a
// view within that size of a buffer made for texel use, nothing more.
PFN_vkGetPhysicalDeviceProperties g_real_properties;
PFN_vkCreateBuffer g_real_create_buffer;
PFN_vkCreateBufferView g_real_create_view;
std::vector<std::pair<VkBuffer, VkBufferUsageFlags>> g_buffer_usage;
constexpr uint32_t kLeastTexelElements = 65536;

VKAPI_ATTR void VKAPI_CALL least_properties(VkPhysicalDevice d, VkPhysicalDeviceProperties* p) {
    g_real_properties(d, p);
    p->limits.maxTexelBufferElements = kLeastTexelElements;
}
VKAPI_ATTR VkResult VKAPI_CALL noting_create_buffer(VkDevice d, const VkBufferCreateInfo* ci,
                                                    const VkAllocationCallbacks* a, VkBuffer* b) {
    const VkResult r = g_real_create_buffer(d, ci, a, b);
    if (r == VK_SUCCESS) g_buffer_usage.emplace_back(*b, ci->usage);
    return r;
}
VKAPI_ATTR VkResult VKAPI_CALL strict_create_view(VkDevice d, const VkBufferViewCreateInfo* ci,
                                                  const VkAllocationCallbacks* a, VkBufferView* v) {
    bool texel_use = false;
    for (const auto& [buffer, usage] : g_buffer_usage)
        if (buffer == ci->buffer) texel_use = (usage & VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT) != 0;
    EXPECT_TRUE(texel_use) << "a view of a buffer not made for texel use";
    EXPECT_LE(ci->range / 16, kLeastTexelElements) << "a view beyond the device's texel-buffer size";
    if (!texel_use || ci->range / 16 > kLeastTexelElements) return VK_ERROR_FORMAT_NOT_SUPPORTED;
    return g_real_create_view(d, ci, a, v);
}

// There the rows of one batch outgrow the view and wait for a synchronisation: tall shaded
// textured triangles give the pixels they give with lavapipe's own, much larger, limit.
TEST_F(VkBatch, SetUpFitsTheSmallestTexelBuffer) {
    VK_TEST_WINDOW();
    // The synchronisations the scene needed.
    auto scene = [] {
        const uint32_t syncs = s_perf_cur.sync;
        for (int i = 0; i < 60; ++i) {
            const int x = 20 + (i * 37) % 300, y = i % 7;
            vkb_draw_shaded_textured_triangle(x, y, 0, 0, 0x80FF40, x + 97, 60 + y, 200, 30, 0x2040C0, x + 13, 440 + y,
                                              40, 250, 0xC08020, 0, 300, 8, 0);
        }
        return s_perf_cur.sync - syncs;
    };
    vram = pattern(7);
    ASSERT_EQ(start(1), 1);
    const uint32_t plain_syncs = scene();
    const Vram plain = read_back();
    vk_renderer_shutdown();

    vram = pattern(7);
    ASSERT_EQ(start(1), 1);
    vk_gpu_sync_internal();
    destroy_setup_buffer();
    g_real_properties = p_vkGetPhysicalDeviceProperties;
    g_real_create_buffer = p_vkCreateBuffer;
    g_real_create_view = p_vkCreateBufferView;
    p_vkGetPhysicalDeviceProperties = least_properties;
    p_vkCreateBuffer = noting_create_buffer;
    p_vkCreateBufferView = strict_create_view;
    const int made = create_setup_buffer();
    p_vkGetPhysicalDeviceProperties = g_real_properties;
    p_vkCreateBuffer = g_real_create_buffer;
    p_vkCreateBufferView = g_real_create_view;
    g_buffer_usage.clear();
    ASSERT_EQ(made, 1);
    EXPECT_EQ(s_tex_rows_cap, kLeastTexelElements / 3);
    EXPECT_GT(scene(), plain_syncs) << "60 triangles of about 430 rows outgrow 21,845";
    EXPECT_EQ(first_difference(read_back(), plain), "");
}

// Command buffer allocations to refuse, counted down.
int g_refuse_alloc;
PFN_vkAllocateCommandBuffers g_real_alloc;
VKAPI_ATTR VkResult VKAPI_CALL refusing_alloc(VkDevice d, const VkCommandBufferAllocateInfo* ai, VkCommandBuffer* cb) {
    if (g_refuse_alloc > 0) {
        --g_refuse_alloc;
        return VK_ERROR_OUT_OF_DEVICE_MEMORY;
    }
    return g_real_alloc(d, ai, cb);
}

TEST_F(VkBatch, NoWorkBufferRetriesOnceThenCountsTheLoss) {
    VK_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    g_real_alloc = p_vkAllocateCommandBuffers;
    p_vkAllocateCommandBuffers = refusing_alloc;
    struct Case {
        int refusals;
        uint32_t lost;
        bool drawn;
    };
    // One refusal: a synchronisation frees the pool and the second try draws. Two: the batch is lost.
    const Case cases[] = {{1, 0, true}, {2, 1, false}};
    int y = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusals);
        vk_gpu_sync_internal();  // no work buffer open: the flush must allocate one
        s_vbase = 600;           // the synchronisation on the way moves the batch to 0
        flat(0, y, 8, kRed);
        const uint32_t lost = s_lost_batches;
        g_refuse_alloc = c.refusals;
        flush_geometry();
        g_refuse_alloc = 0;
        EXPECT_EQ(s_lost_batches - lost, c.lost);
        EXPECT_EQ(s_vcount, 0u);
        EXPECT_EQ(s_vbase, 3u) << "the batch was drawn (or lost) from where the synchronisation put it";
        const Vram v = read_back();
        EXPECT_EQ(at(v, 2, y + 2) == kRed, c.drawn);
        y += 20;
    }
    p_vkAllocateCommandBuffers = g_real_alloc;
}

// Work buffers allocated and not freed again, counted through the entry points.
int g_live_buffers;
PFN_vkFreeCommandBuffers g_real_free;

// Every synchronisation takes a fresh work buffer for the next drawing; the ones it waited for go
// back to the device, so a long session holds no more of them than a short one.
TEST_F(VkBatch, WorkBuffersDoNotAccumulate) {
    VK_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    vk_gpu_sync_internal();
    g_real_alloc = p_vkAllocateCommandBuffers;
    g_real_free = p_vkFreeCommandBuffers;
    g_live_buffers = 0;
    p_vkAllocateCommandBuffers = [](VkDevice d, const VkCommandBufferAllocateInfo* ai, VkCommandBuffer* cb) {
        const VkResult r = g_real_alloc(d, ai, cb);
        if (r == VK_SUCCESS) g_live_buffers += int(ai->commandBufferCount);
        return r;
    };
    p_vkFreeCommandBuffers = [](VkDevice d, VkCommandPool pool, uint32_t n, const VkCommandBuffer* cbs) {
        g_live_buffers -= int(n);
        g_real_free(d, pool, n, cbs);
    };
    for (int i = 0; i < 200; ++i) {
        flat(0, 0, 8, kRed);
        flush_geometry();
        vk_gpu_sync_internal();
    }
    EXPECT_EQ(g_live_buffers, 0);
    flat(0, 0, 8, kRed);
    flush_geometry();
    EXPECT_EQ(g_live_buffers, 1) << "the open one";
    vk_gpu_sync_internal();
    EXPECT_EQ(g_live_buffers, 0);
    p_vkAllocateCommandBuffers = g_real_alloc;
    p_vkFreeCommandBuffers = g_real_free;
    EXPECT_EQ(at(read_back(), 2, 2), kRed);
}

TEST_F(VkBatch, SettersKeepTheirRanges) {
    vkb_set_scale(3);
    for (int bad : {0, 5, -1}) vkb_set_scale(bad);
    EXPECT_EQ(vkb_scale(), 3);
    vkb_set_scale(1);
    vkb_set_perspective_triangle(1, 1.0f, 0.0f, 2.0f);
    EXPECT_EQ(g_vk.pq_valid, 0) << "a weight of 0 turns perspective off";
    EXPECT_EQ(g_vk.pq[1], 0.0f);
    EXPECT_EQ(g_vk.pq[2], 2.0f);
    vkb_set_texture_window(0xFFFFF);
    EXPECT_EQ(g_vk.tw_off_y, 0x1F);
    vkb_set_texture_window(0);
    EXPECT_EQ(VK_BACKEND.set_dither, nullptr);
    EXPECT_EQ(VK_BACKEND.wide_configure, gpu_entry<vkb_wide_configure>);
    EXPECT_EQ(VK_BACKEND.render_wide_display, gpu_entry<vkb_render_wide_display>);
    EXPECT_EQ(VK_BACKEND.wide_dump_full, gpu_entry<vkb_wide_dump_full>);
    EXPECT_EQ(vk_backend_get(), &VK_BACKEND);
}

// --- Primitives ----------------------------------------------------------------------------------

TEST_F(VkPrimitive, TextureSourceHazardPacksOnlyOnOverlap) {
    VK_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    struct Case {
        const char* name;
        uint16_t tpage, clut_x, clut_y;
        bool packs;
        int drawn_x = 700;
    };
    // Pending drawing: a rectangle at (700, 300). Page 10 lower half is x 640..703, y 256..511.
    // Fetches wrap at VRAM's right edge: a 15-bit page at x 960 reads columns 0..191 too.
    const Case cases[] = {
        {"4-bit page over the drawing", 0x10 | 10, 0, 0, true},
        {"4-bit page at (0, 0)", 0, 0, 0, false},
        {"4-bit CLUT on the drawn row", 0, 696, 305, true},
        {"4-bit CLUT left of the drawing", 0, 600, 305, false},
        {"8-bit CLUT across the drawing", 0x80, 500, 301, true},
        {"15-bit page ignores its CLUT", 0x100, 696, 305, false},
        {"15-bit page wrapping onto the drawing", 0x100 | 0x10 | 15, 0, 0, true, 100},
        {"8-bit CLUT wrapping onto the drawing", 0x80, 900, 301, true, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vkb_draw_flat_rect(c.drawn_x, 300, 8, 8, kRed);
        const uint32_t packs = s_perf_cur.pack;
        textured4(0, 0, c.tpage, c.clut_x, c.clut_y);
        EXPECT_EQ(s_perf_cur.pack - packs, c.packs ? 1u : 0u);
        EXPECT_EQ(s_vcount, 0u) << "the geometry batch went first";
        // The triangle's own box joined the pack rectangle at once.
        EXPECT_TRUE(s_pack_dirty.valid);
        EXPECT_EQ(s_pack_dirty.x0, 0);
        EXPECT_EQ(s_pack_dirty.x1, c.packs ? 8 : 708) << "the drawn box reaches the far vertex";
        read_back();
    }
}

TEST_F(VkPrimitive, ClampWindowAndReversedMappings) {
    VK_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    struct Window {
        float u0, u1, umin, umax;
    };
    auto last = [](int n) {
        const uint32_t i = s_tbase + s_tcount - uint32_t(n);
        return Window{tex_vertex(i).u, tex_vertex(i + 1).u, tex_vertex(i).u_min, tex_vertex(i).u_max};
    };
    // u 10 at x 0 to 0 at x 10 along x only: window 1..10, coordinates one higher.
    vkb_draw_textured_triangle(0, 0, 10, 0, 10, 0, 0, 0, 0, 10, 10, 10, 0, 0, 0x100);
    Window w = last(3);
    EXPECT_EQ(w.umin, 1.0f);
    EXPECT_EQ(w.umax, 10.0f);
    EXPECT_EQ(w.u0, 11.0f);
    EXPECT_EQ(w.u1, 1.0f);
    // Forwards: window 0..9, coordinates unchanged.
    vkb_draw_textured_triangle(0, 0, 0, 0, 10, 0, 10, 0, 0, 10, 0, 10, 0, 0, 0x100);
    w = last(3);
    EXPECT_EQ(w.umin, 0.0f);
    EXPECT_EQ(w.umax, 9.0f);
    EXPECT_EQ(w.u1, 10.0f);
    // Perspective: the plain limits, uncorrected coordinates, weights in w.
    vkb_set_perspective_triangle(1, 1.0f, 2.0f, 4.0f);
    vkb_draw_textured_triangle(0, 0, 10, 0, 10, 0, 0, 0, 0, 10, 10, 10, 0, 0, 0x100);
    w = last(3);
    EXPECT_EQ(w.umin, 0.0f);
    EXPECT_EQ(w.umax, 10.0f);
    EXPECT_EQ(w.u0, 10.0f);
    EXPECT_EQ(tex_vertex(s_tbase + s_tcount - 1).w, 4.0f);
    EXPECT_EQ(g_vk.pq_valid, 0) << "perspective lasts one triangle";
    // Rectangles: 16 wide at u 240 stays in one span, at 250 it crosses into the next.
    // A scaled one mapping u from 20 down to 10: window 11..20, coordinates 21 and 11.
    struct Rect {
        int u_s, u_e;
        float umin, umax, first_u;
    };
    const Rect rects[] = {{240, 256, 240, 255, 240}, {250, 266, 0, 255, 250}, {20, 10, 11, 20, 21}};
    for (const Rect& r : rects) {
        SCOPED_TRACE(r.u_s);
        if (r.u_e == r.u_s + 16) vkb_draw_textured_rect(0, 0, 16, 16, r.u_s, 0, 0, 0, 0x100);
        else vkb_draw_textured_rect_scaled(0, 0, 16, 16, r.u_s, 0, r.u_e, 16, 0, 0, 0x100);
        w = last(6);
        EXPECT_EQ(w.umin, r.umin);
        EXPECT_EQ(w.umax, r.umax);
        EXPECT_EQ(w.u0, r.first_u);
    }
    EXPECT_EQ(tex_vertex(s_tbase + s_tcount - 1).u, 11.0f) << "the mirrored end is one higher too";
    // Sizes of 0 or less never reach the batch.
    const uint32_t n = s_tcount;
    vkb_draw_textured_rect(0, 0, 0, 16, 0, 0, 0, 0, 0x100);
    vkb_draw_textured_rect_scaled(0, 0, 16, -1, 0, 0, 16, 16, 0, 0, 0x100);
    EXPECT_EQ(s_tcount, n);
}

// Each textured batch draws with the shader build for its texture window and for whether its
// vertices carry perspective weights: the window sprite takes the window's texels, the weighted
// triangle samples differently from the same triangle without weights.
TEST_F(VkPrimitive, WindowAndPerspectiveBuildsDrawTheirTexels) {
    VK_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    // A 15-bit page at x 640 of distinct opaque texels (u in bits 0-4, v in bits 5-9).
    std::vector<uint16_t> tex(32 * 32);
    for (int v = 0; v < 32; ++v)
        for (int u = 0; u < 32; ++u) tex[size_t(v) * 32 + u] = uint16_t(u | v << 5 | 0x4000);
    vkb_vram_transfer_in(640, 0, 32, 32, tex.data());
    const uint16_t page15 = 0x100 | 10;
    // Window mask x 3 (24 texels), offset x 1: u keeps bits 0-2 and gets bit 3 set, bit 4 clear.
    vkb_set_texture_window(3 | 1 << 10);
    vkb_draw_textured_rect(0, 0, 32, 32, 0, 0, 0, 0, page15);
    flush_tex_batch();
    EXPECT_NE(s_pipe_cache[pipeline_index(1, 0, kStencilUntouched, 0, tex_build(2, 0, 1, 0))], VK_NULL_HANDLE);
    vkb_set_texture_window(0);
    // The same triangle without and with perspective weights, side by side.
    auto triangle = [&](int x) {
        vkb_draw_textured_triangle(x, 100, 0, 0, x + 32, 100, 31, 0, x, 132, 0, 31, 0, 0, page15);
    };
    triangle(100);
    vkb_set_perspective_triangle(1, 1.0f, 4.0f, 1.0f);
    triangle(200);
    flush_tex_batch();
    EXPECT_NE(s_pipe_cache[pipeline_index(1, 0, kStencilUntouched, 0, tex_build(2, 0, 0, 1, 1))], VK_NULL_HANDLE)
        << "the triangle without weights takes the rows";
    const Vram v = read_back();
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const uint16_t want = tex[size_t(y) * 32 + ((x & ~24) | 8)];
            ASSERT_EQ(at(v, x, y), want) << x << ", " << y;
        }
    int differing = 0;
    for (int y = 100; y < 132; ++y)
        for (int x = 0; x < 32; ++x) differing += at(v, 100 + x, y) != at(v, 200 + x, y);
    EXPECT_GT(differing, 50) << "the weighted triangle samples perspective-correct";
}

// Lines take the pixels and colours of the console's stepping, as the software copy has them (both
// ends drawn, a line of one point its pixel), at every scale.
TEST_F(VkPrimitive, LinesStepAsTheSoftwareCopy) {
    VK_TEST_WINDOW();
    struct Line {
        int x0, y0, x1, y1;
        uint16_t c0, c1;
    };
    const Line lines[] = {
        {0, 5, 10, 5, kRed, kRed},         {20, 2, 20, 30, kGreen, kGreen},  {30, 2, 60, 17, kBlue, kRed},
        {70, 30, 64, 2, kRed, kGreen},     {100, 20, 80, 27, 0x7FFF, 0},    {110, 3, 137, 30, kGreen, kBlue},
        {150, 10, 150, 10, kGreen, kRed},  {160, 4, 161, 31, kRed, 0x7FFF}, {200, 30, 170, 29, 0x1234, 0x4321},
    };
    auto scene = [&](const GpuBackendOps& b) {
        for (const Line& l : lines) {
            if (l.c0 == l.c1) b.draw_line(b.state, l.x0, l.y0, l.x1, l.y1, l.c0);
            else b.draw_shaded_line(b.state, l.x0, l.y0, l.c0, l.x1, l.y1, l.c1);
        }
    };
    Vram sw(size_t{kW} * kH, 0);
    SW_BACKEND.init(SW_BACKEND.state, sw.data());
    SW_BACKEND.set_scale(SW_BACKEND.state, 1);
    scene(SW_BACKEND);
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        std::fill(vram.begin(), vram.end(), 0);
        ASSERT_EQ(start(scale), 1);
        scene(VK_BACKEND);
        EXPECT_EQ(first_difference(read_back(), sw), "");
        vk_renderer_shutdown();
    }
}

// Degenerate triangles and zero-size rectangles are appended like any other and draw nothing.
TEST_F(VkPrimitive, DegenerateShapesAreAppendedAndDrawNothing) {
    VK_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    vkb_draw_flat_triangle(10, 10, 20, 10, 30, 10, kRed);  // collinear
    vkb_draw_gouraud_triangle(10, 20, kRed, 10, 20, kGreen, 10, 20, kBlue);  // one point
    vkb_draw_flat_rect(10, 30, 0, 8, kRed);
    EXPECT_EQ(s_vcount, 12u);
    const std::vector<uint16_t> opaque(16 * 16, kGreen);
    vkb_vram_transfer_in(640, 0, 16, 16, opaque.data());
    vkb_draw_textured_triangle(40, 10, 0, 0, 50, 10, 8, 0, 60, 10, 16, 0, 0, 0, 0x100 | 10);
    EXPECT_EQ(s_tcount, 3u);
    const Vram v = read_back();
    for (int y = 8; y < 40; ++y)
        for (int x = 8; x < 64; ++x) ASSERT_EQ(at(v, x, y), 0) << x << ", " << y;
}

TEST_F(VkPrimitive, PrecisePositionsWidenThePendingBox) {
    VK_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    const int k = 65536;
    vkb_set_precise_triangle(1, 10 * k + k / 2, 10 * k + k / 4, 20 * k + k / 2, 10 * k, 10 * k, 20 * k + k / 2);
    flat(10, 10, 10, kRed);
    EXPECT_EQ(g_vk.pc_valid, 0) << "precise positions last one triangle";
    EXPECT_EQ(geo_vertex(s_vbase).x, 10.5f);
    EXPECT_EQ(geo_vertex(s_vbase).y, 10.25f);
    ASSERT_TRUE(s_geo_bbox.valid);
    EXPECT_EQ(s_geo_bbox.x0, 10);
    EXPECT_EQ(s_geo_bbox.y0, 10);
    EXPECT_EQ(s_geo_bbox.x1, 21);
    EXPECT_EQ(s_geo_bbox.y1, 21);
}

TEST_F(VkPrimitive, Depth24DrawsIntoTheCpuVramFirst) {
    VK_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    set_display(0, 0, true);
    sw_set_faithful_authority(0);
    flat(100, 100, 16, kRed);
    EXPECT_EQ(vram[size_t(102) * kW + 102], kRed) << "in the CPU VRAM before any read-back";
    EXPECT_EQ(sw_faithful_authority(), 0) << "the authority is put back";
    EXPECT_EQ(s_vcount, 3u) << "and on its way to the GPU as well";
    // The read-back does not overwrite the authoritative CPU copy.
    vram[size_t(200) * kW + 200] = kBlue;
    EXPECT_EQ(vkb_vram_read(200, 200), kBlue);
    set_display(0, 0, false);
}

// Under the 24-bit policy a frame transfer stays off the GPU; a textured primitive reading it draws
// stale texels on the GPU, so its area goes up from the CPU VRAM with the withheld frame.
TEST_F(VkPrimitive, Depth24TexturedReadsOfWithheldWordsGoUpLater) {
    VK_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    set_display(0, 0, true);
    ASSERT_EQ(vkb_depth24_upload_policy(), 1);
    Vram frame = pattern(7, size_t{480} * 240);
    for (uint16_t& p : frame) p = uint16_t((p & 0x7FFF) | 1);  // opaque texels
    vkb_vram_transfer_in(0, 0, 480, 240, frame.data());
    ASSERT_TRUE(s_depth24_withheld.valid);
    vkb_draw_textured_rect(600, 300, 16, 16, 0, 0, 0, 0, 0x100);  // 15-bit page at (0, 0)
    EXPECT_EQ(vram[size_t(305) * kW + 605], frame[size_t(5) * 480 + 5]) << "drawn into the CPU VRAM first";
    EXPECT_GE(s_depth24_withheld.x1, 615);
    EXPECT_GE(s_depth24_withheld.y1, 315);
    set_display(0, 0, false);
    EXPECT_EQ(vkb_depth24_upload_policy(), 0);
    EXPECT_EQ(first_difference(gpu_image(), vram), "") << "the GPU ends equal to the CPU VRAM";
}

TEST_F(VkPrimitive, DisplayReadoutReadsBackFirst) {
    VK_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    set_display(0, 0, false);
    vkb_draw_flat_rect(0, 0, 4, 4, kRed);
    EXPECT_EQ(vram[0], 0) << "not in the CPU VRAM yet";
    uint32_t out[4 * 4] = {};
    const int n = VK_BACKEND.render_display(VK_BACKEND.state, out, 4 * 4, 0, 0, 4, 4);
    EXPECT_GT(n, 0);
    EXPECT_EQ(out[5], 0xFFFF0000u);
    EXPECT_EQ(vram[0], kRed);
    uint32_t hires[4 * 4] = {};
    vkb_draw_flat_rect(0, 0, 4, 4, kGreen);
    EXPECT_GT(VK_BACKEND.render_display_hires(VK_BACKEND.state, hires, 4 * 4, 0, 0, 4, 4), 0);
    EXPECT_EQ(hires[5], 0xFF00FF00u);
}

// Machine-state captures copy dirty VRAM rows straight from the host's CPU copy: with Vulkan
// drawing, that copy must be brought up to date first.
TEST_F(VkPrimitive, MachineImageSeesWhatTheGpuDrew) {
    VK_TEST_WINDOW();
    // The renderer drawing over the GPU module's own VRAM, as the runtime binds it.
    uint16_t* gpu_vram = gpu_get_vram();
    std::fill(gpu_vram, gpu_vram + size_t{kW} * kH, uint16_t{0});
    vkb_init(gpu_vram);
    ASSERT_EQ(vk_renderer_init_context(win.window), 1);
    capture_check::expect_capture_sees_drawing(GR_BACKEND_VULKAN, VK_BACKEND);
}

}  // namespace
