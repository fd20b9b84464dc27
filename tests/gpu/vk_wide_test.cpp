// The Vulkan renderer's native-wide surfaces: configuration and the surfaces it keeps or releases,
// the four slots, targeting, clears and margin clears (colour, alpha and the stencil's mask bit),
// the wide readout's rows, and a wide stream through the software rasteriser's surfaces and
// VK_BACKEND agreeing once both are reduced to 5-bit channels, in the readout and in the full dump
// that the debug server's wide screenshots take through the drawing front.
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/sw/gpu_sw_renderer.h"
#include "runtime/gpu/vk/vk_backend.h"
#include "tests/gpu/vk_fixture.h"

using namespace vk_test;
using namespace gpu_vk;

namespace {

constexpr int kWidth = 400, kMargin = 40;

std::vector<uint32_t> wide_rows(int base, int y, int h, int* got) {
    std::vector<uint32_t> out(size_t(kWidth) * g_vk.scale * 512 * g_vk.scale, 0xDEADBEEFu);
    *got = vkb_render_wide_display(out.data(), kWidth * g_vk.scale * 4, base, y, h);
    return out;
}
uint32_t wpx(const std::vector<uint32_t>& v, int x, int y) { return v[size_t(y) * kWidth * g_vk.scale + x]; }

TEST_F(VkWide, ConfigurationKeepsOrReleasesTheSurfaces) {
    VK_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    vkb_wide_configure(kWidth, kMargin);
    vkb_wide_clear(0, 0, 16, 0x001F);
    ASSERT_NE(s_wide_img[0], VK_NULL_HANDLE);
    int got = 0;
    // The same configuration again, then only a new margin: the surface and its content stay.
    vkb_wide_configure(kWidth, kMargin);
    vkb_wide_configure(kWidth, 20);
    EXPECT_EQ(s_wide_offset, 20);
    std::vector<uint32_t> rows = wide_rows(0, 0, 16, &got);
    EXPECT_EQ(got, 16 * kWidth);
    EXPECT_EQ(wpx(rows, 5, 5), 0xFFF80000u);
    // Another width releases it; width 0 stores margin 0 whatever was passed.
    vkb_wide_configure(kWidth + 8, 20);
    EXPECT_EQ(s_wide_img[0], VK_NULL_HANDLE);
    vkb_wide_clear(0, 0, 16, 0x001F);
    vkb_wide_configure(0, 33);
    EXPECT_EQ(s_wide_w, 0);
    EXPECT_EQ(s_wide_offset, 0);
    for (int i = 0; i < kWideSlots; ++i) EXPECT_EQ(s_wide_img[i], VK_NULL_HANDLE);
    EXPECT_EQ(s_wide_cur, -1);
}

TEST_F(VkWide, FourSurfacesAndTheTarget) {
    VK_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    vkb_wide_configure(kWidth, kMargin);
    for (int i = 0; i < 4; ++i) {
        vkb_wide_set_target(i * 100);
        EXPECT_EQ(s_wide_cur, i);
    }
    vkb_wide_set_target(400);  // a fifth base: no surface, drawing reaches VRAM only
    EXPECT_EQ(s_wide_cur, -1);
    EXPECT_EQ(s_wide_cur_base, 400);
    // Targeting the current base again does not flush the open batch; another base does.
    vkb_wide_set_target(100);
    vkb_draw_flat_triangle(0, 0, 8, 0, 0, 8, 0x7FFF);
    EXPECT_EQ(s_vcount, 3u);
    vkb_wide_set_target(100);
    EXPECT_EQ(s_vcount, 3u);
    vkb_wide_set_target(200);
    EXPECT_EQ(s_vcount, 0u);
    vkb_wide_disable_target();
    EXPECT_EQ(s_wide_cur, -1);
    // A readout of a base without a surface returns 0 and makes none.
    int got = 0;
    wide_rows(400, 0, 16, &got);
    EXPECT_EQ(got, 0);
    for (int i = 0; i < kWideSlots; ++i) EXPECT_NE(s_wide_base[i], 400);
}

TEST_F(VkWide, ClearsMarginsAndReadoutRows) {
    VK_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    vkb_wide_configure(kWidth, kMargin);
    const uint32_t wclr0 = s_perf_cur.wclr;
    // A new surface is transparent black; 0x801F clears to red with alpha 1 and the stencil's mask
    // bit, 0x001F to red without.
    vkb_wide_clear(0, 0, 8, 0x801F);
    vkb_wide_clear(0, 8, 8, 0x001F);
    EXPECT_EQ(s_perf_cur.wclr, wclr0 + 2);
    // Green drawn with the mask test over rows 0-15: only the rows without the mask bit take it.
    vkb_wide_set_target(0);
    vkb_set_mask_bits(0, 1);
    vkb_draw_flat_rect(100, 0, 20, 16, 0x03E0);
    vkb_set_mask_bits(0, 0);
    int got = 0;
    std::vector<uint32_t> rows = wide_rows(0, 0, 32, &got);
    ASSERT_EQ(got, 32 * kWidth);
    EXPECT_EQ(wpx(rows, 150, 3), 0xFFF80000u) << "masked red kept";
    EXPECT_EQ(wpx(rows, 150, 12), 0xFF00F800u) << "green drawn where the mask bit was clear";
    EXPECT_EQ(wpx(rows, 5, 20), 0xFF000000u) << "a new surface starts black";

    // Margins: the left one only, blue; the right margin and the picture keep theirs.
    vkb_wide_clear_margins(0, 0, 16, 0x7C00, 1);
    rows = wide_rows(0, 0, 16, &got);
    EXPECT_EQ(wpx(rows, kMargin - 1, 2), 0xFF0000F8u);
    EXPECT_EQ(wpx(rows, kMargin, 2), 0xFFF80000u);
    EXPECT_EQ(wpx(rows, kWidth - 1, 2), 0xFFF80000u);
    // Margin 0, or twice the margin at least the width: nothing is cleared.
    vkb_wide_configure(kWidth, 0);
    vkb_wide_clear_margins(0, 0, 16, 0x03E0, 3);
    vkb_wide_configure(kWidth, kWidth / 2);
    vkb_wide_clear_margins(0, 0, 16, 0x03E0, 3);
    rows = wide_rows(0, 0, 16, &got);
    EXPECT_EQ(wpx(rows, 0, 2), 0xFF0000F8u);
    EXPECT_EQ(wpx(rows, kWidth - 1, 2), 0xFFF80000u);

    // Rows: y 480 h 64 copies the 32 rows left; y -8 h 16 starts at row 0.
    wide_rows(0, 480, 64, &got);
    EXPECT_EQ(got, 32 * kWidth);
    rows = wide_rows(0, -8, 16, &got);
    EXPECT_EQ(got, 16 * kWidth);
    EXPECT_EQ(wpx(rows, 150, 0), 0xFFF80000u);
    EXPECT_EQ(wpx(rows, 150, 15), 0xFF00F800u);
}

// A row cleared to a colour and a rectangle drawn in it hold the same words, for every channel.
using VkWideClear = VkWide;

TEST_F(VkWideClear, AClearedColourIsTheDrawnColour) {
    VK_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    vkb_wide_configure(kWidth, kMargin);
    vkb_wide_set_target(0);
    const uint16_t colours[] = {0x001F, 0x03E0, 0x7C00, 0x7FFF, 0x2D6B, 0x0421};
    for (int i = 0; i < 6; ++i) {
        vkb_wide_clear(0, 4 * i, 2, colours[i]);
        vkb_draw_flat_rect(100, 4 * i + 2, 20, 2, colours[i]);
    }
    int got = 0;
    const std::vector<uint32_t> rows = wide_rows(0, 0, 24, &got);
    ASSERT_EQ(got, 24 * kWidth);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(wpx(rows, 150, 4 * i) & 0xFFFFFFu, wpx(rows, 150, 4 * i + 2) & 0xFFFFFFu) << std::hex << colours[i];
}

// One wide stream: clears, margins, a full-width rectangle, rectangles across the margins, lines
// and a second base, through a backend table.
void wide_stream(const GpuBackendOps& b) {
    b.wide_configure(b.state, kWidth, kMargin);
    b.wide_set_view(b.state, 1, 0, 0, 0);
    b.wide_set_target(b.state, 0);
    b.wide_clear(b.state, 0, 0, 240, 0x1234);
    b.wide_clear_margins(b.state, 0, 0, 120, 0x7C00, 3);
    b.draw_flat_rect(b.state, 0, 20, 320, 10, 0x03FF);  // the whole 4:3 width: the whole surface width
    b.draw_flat_rect(b.state, -30, 50, 80, 20, 0x001F);  // reaches into the left margin
    b.draw_flat_rect(b.state, 300, 80, 60, 20, 0x7FE0);  // and the right one
    b.set_semi_transparency(b.state, 1, 1);
    b.draw_flat_rect(b.state, 10, 90, 100, 30, 0x0210);
    b.set_semi_transparency(b.state, 0, 0);
    // Lines step as the console's do, on the surface as in VRAM, into the margins too.
    b.draw_line(b.state, 5, 130, 300, 171, 0x7FFF);
    b.draw_line(b.state, -25, 140, 40, 230, 0x03E0);
    b.draw_shaded_line(b.state, 290, 200, 0x001F, 345, 175, 0x7C00);
    b.draw_line(b.state, 160, 236, 160, 236, 0x7FFF);
    b.wide_set_target(b.state, 320);
    b.wide_clear(b.state, 320, 0, 240, 0x4321);
    b.draw_flat_rect(b.state, 330, 10, 40, 40, 0x7FFF);
}

TEST_F(VkWide, SameStreamAsTheSoftwareSurfacesInFiveBits) {
    VK_TEST_WINDOW();
    // The software rasteriser's surfaces at scale 1.
    vkb_init(vram.data());
    sw_renderer_set_scale(1);
    wide_stream(SW_BACKEND);
    std::vector<std::vector<uint32_t>> sw(2, std::vector<uint32_t>(size_t(kWidth) * 240));
    ASSERT_EQ(sw_render_wide_display(sw[0].data(), kWidth * 4, 0, 0, 240), kWidth * 240);
    ASSERT_EQ(sw_render_wide_display(sw[1].data(), kWidth * 4, 320, 0, 240), kWidth * 240);
    sw_wide_configure(0, 0);

    ASSERT_EQ(start(1), 1);
    wide_stream(VK_BACKEND);
    for (int i = 0; i < 2; ++i) {
        std::vector<uint32_t> vk(size_t(kWidth) * 240);
        ASSERT_EQ(vkb_render_wide_display(vk.data(), kWidth * 4, i * 320, 0, 240), kWidth * 240);
        long bad = 0;
        std::string first;
        for (size_t p = 0; p < vk.size(); ++p) {
            // 5-bit channels: the software readout expands c to (c << 3) | (c >> 2), the Vulkan
            // surfaces store c << 3.
            if (((vk[p] >> 3) & 0x1F1F1F) != ((sw[i][p] >> 3) & 0x1F1F1F) && bad++ == 0)
                first = "(" + std::to_string(p % kWidth) + ", " + std::to_string(p / kWidth) + ")";
        }
        EXPECT_EQ(bad, 0) << "base " << i * 320 << ", first at " << first;
    }
}

// The full dump through the drawing front: the whole surface as the software rasteriser's, its mask
// bits in the alpha byte, and a buffer short of it filled with whole rows from the top.
TEST_F(VkWide, FullDumpThroughTheFrontIsTheSoftwareSurface) {
    VK_TEST_WINDOW();
    vkb_init(vram.data());
    sw_renderer_set_scale(1);
    wide_stream(SW_BACKEND);
    const size_t whole = size_t(kWidth) * 512;
    std::vector<uint32_t> sw(whole);
    int w = 0, h = 0;
    ASSERT_EQ(sw_wide_dump_full(sw.data(), int(whole), &w, &h, 320), int(whole));
    sw_wide_configure(0, 0);

    ASSERT_EQ(start(1), 1);
    wide_stream(VK_BACKEND);
    gr_set_backend(GR_BACKEND_VULKAN);
    struct Case {
        int capacity, rows;
    };
    for (const Case c : {Case{int(whole), 512}, Case{kWidth * 100 + 7, 100}, Case{kWidth - 1, 0}}) {
        SCOPED_TRACE(c.capacity);
        std::vector<uint32_t> vk(size_t(c.capacity) + 1, 0xDEADBEEFu);
        w = h = 0;
        EXPECT_EQ(gr_wide_dump_full(vk.data(), c.capacity, &w, &h, 320), c.rows * kWidth);
        if (c.rows == 0) {
            EXPECT_EQ(vk[0], 0xDEADBEEFu) << "nothing written";
            continue;
        }
        EXPECT_EQ(w, kWidth);
        EXPECT_EQ(h, c.rows);
        EXPECT_EQ(vk[size_t(c.rows) * kWidth], 0xDEADBEEFu) << "nothing past the rows";
        long bad = 0;
        for (size_t p = 0; p < size_t(c.rows) * kWidth; ++p)
            if (((vk[p] >> 3) & 0x1F1F1F) != ((sw[p] >> 3) & 0x1F1F1F) && bad++ == 0)
                ADD_FAILURE() << "first difference at (" << p % kWidth << ", " << p / kWidth << ")";
        EXPECT_EQ(bad, 0);
        // Alpha is the stored mask bit, not forced opaque as in the readout: clear in the 0x4321 clear.
        EXPECT_EQ(vk[size_t(5) * kWidth + 100] >> 24, 0u);
    }
    EXPECT_EQ(gr_wide_dump_full(nullptr, int(whole), &w, &h, 320), 0);
    gr_set_backend(GR_BACKEND_SOFTWARE);
}

}  // namespace
