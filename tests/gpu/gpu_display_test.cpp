// The display description, the pixel readout, the CRT colour table and the VBlank with its deferred
// present.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "runtime/core/interrupt_check.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/devices/mdec.h"
#include "runtime/gpu/crt_color_lut.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/netplay/netplay_hooks.h"
#include "tests/gpu/gpu_core_fixture.h"
#include "tests/support/switches.h"

namespace gpu_test {
namespace {

using GpuDisplay = GpuCore;
using GpuVblank = GpuCore;

// Builds a display command: the number in the top byte, the parameter in the low 24 bits. The
// shift binds tighter than the OR, so no brackets are needed.
constexpr uint32_t gp1(uint32_t cmd, uint32_t param) { return cmd << 24 | param; }
// Start in bits 0 to 11, end in bits 12 to 23: 0x260 and 0xC60 give 0x06C60260.
constexpr uint32_t hrange(uint32_t x1, uint32_t x2) { return gp1(6, x1 | x2 << 12); }
// Here the fields are ten bits wide, so the end line starts at bit 10, not at bit 12 as in the
// horizontal range.
constexpr uint32_t vrange(uint32_t y1, uint32_t y2) { return gp1(7, y1 | y2 << 10); }

TEST_F(GpuDisplay, DescriptionFromTheDisplayRegisters) {
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        int width, height, frame_height, pad_top, skip_top, offset;
    };
    const Case cases[] = {
        {"320 from 0x260..0xC60", {gp1(8, 1), hrange(0x260, 0xC60)}, 320, 240, 240, 0, 0, 0},
        {"368 without a range", {gp1(8, 0x40), hrange(0x300, 0x300)}, 368, 240, 240, 0, 0, 0},
        {"4, not 0", {gp1(8, 0), hrange(0x200, 0x205)}, 4, 240, 240, 0, 0, 0},
        {"at most 640", {gp1(8, 3), hrange(0, 0xFFF)}, 640, 240, 240, 0, 0, 0},
        {"NTSC 16..256", {gp1(8, 0), vrange(16, 256)}, 256, 240, 240, 0, 0, 0},
        {"NTSC 480 lines", {gp1(8, 0x24), vrange(16, 256)}, 256, 480, 480, 0, 0, 0},
        {"PAL 35..323 clamped", {gp1(8, 0x08), vrange(35, 323)}, 256, 273, 273, 0, 0, 8},
        {"24-bit movie 40..200", {gp1(8, 0x10), vrange(40, 200)}, 256, 160, 240, 24, 0, -16},
        {"24-bit above the window", {gp1(8, 0x10), vrange(10, 100)}, 256, 84, 240, 0, 6, -78},
        {"empty raw range", {gp1(8, 0x08), vrange(200, 100)}, 256, 240, 240, 0, 0, 0},
        {"empty clamped range, 24-bit", {gp1(8, 0x10), vrange(2, 10)}, 256, 0, 240, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from a fresh GPU, so a mode or range set by one case cannot leak into
        // the next.
        use(kLogging);
        gpu_write_gp1(hrange(0x300, 0x300));  // the nominal width unless a case sets a range
        for (uint32_t w : c.words) gpu_write_gp1(w);
        GpuDisplayInfo d;
        gpu_get_display_info(&d);
        EXPECT_EQ(d.width, c.width);
        EXPECT_EQ(d.height, c.height);
        EXPECT_EQ(d.frame_height, c.frame_height);
        EXPECT_EQ(d.pad_top, c.pad_top);
        EXPECT_EQ(d.skip_top, c.skip_top);
        EXPECT_EQ(d.screen_offset_y, c.offset);
    }
}

TEST_F(GpuDisplay, PixelReadout) {
    // The display start has x in bits 0 to 9 and y from bit 10, so screen pixel (0, 0) is VRAM
    // (100, 10).
    gpu_write_gp1(gp1(5, 100 | (10 << 10)));
    px(100, 10) = 0x7FFF;
    px(101, 10) = 0x8000;
    px(102, 10) = 0x001F;
    // One step in each channel: 5-bit 1 expands to 8, while 31 expands to 255 in the white pixel
    // above.
    px(103, 10) = 0x0421;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    EXPECT_EQ(gpu_display_pixel_argb(&d, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(gpu_display_pixel_argb(&d, 1, 0), 0xFF000000u) << "bit 15 is ignored";
    EXPECT_EQ(gpu_display_pixel_argb(&d, 2, 0), 0xFFFF0000u);
    EXPECT_EQ(gpu_display_pixel_argb(&d, 3, 0), 0xFF080808u);

    // 24-bit: three bytes a pixel along the 2048-byte row; nothing fits from x 1023.
    gpu_write_gp1(gp1(8, 0x10));
    gpu_write_gp1(gp1(5, 100 | (10 << 10)));
    // The description is a copy of the state at the time of the call, so it has to be fetched
    // again after each register change.
    gpu_get_display_info(&d);
    EXPECT_EQ(gpu_display_pixel_argb(&d, 0, 0), 0xFFFF7F00u);  // bytes FF 7F 00 80 1F 00 ...
    // Pixel 1 starts at byte 3, in the middle of a halfword: 80 comes from VRAM x 101, and 1F 00
    // from x 102.
    EXPECT_EQ(gpu_display_pixel_argb(&d, 1, 0), 0xFF801F00u);
    // Preset to 1, a value no opaque pixel has, so an entry left unwritten would show.
    std::vector<uint32_t> row(4, 1);
    gpu_depth24_present_row(&d, 0, row.data(), 4);
    EXPECT_EQ(row[0], 0xFFFF7F00u);
    // x 1023 is byte 2046 of the row, which leaves two bytes where a pixel needs three. The
    // readout gives opaque black and does not run on into the next row.
    gpu_write_gp1(gp1(5, 1023 | (10 << 10)));
    gpu_get_display_info(&d);
    EXPECT_EQ(gpu_display_pixel_argb(&d, 0, 0), 0xFF000000u);
    gpu_depth24_present_row(&d, 0, row.data(), 4);
    EXPECT_EQ(row, std::vector<uint32_t>(4, 0xFF000000u));
}

// While a movie plays the staged frame is padded, its rows no upload reached are black and the
// columns right of its upload span (stale VRAM) are blanked; a still picture shows every column.
TEST_F(GpuDisplay, StagedMovieFrameIsPaddedAndClippedToTheUpload) {
    // The decode time is a global shared with the decoder; it is saved here and put back below, so
    // the pretended movie does not outlast this part.
    const uint64_t last_decode = mdec_last_color_decode_cycle;
    mdec_last_color_decode_cycle = psx_cycle_count;  // the movie decoder has just produced colour
    gpu_write_gp1(gp1(8, 0x10));
    gpu_write_gp1(vrange(40, 200));  // pad 24, 160 rows
    // Stale content on rows 0 and 1: 30 halfwords make 60 bytes, or 20 pixels, reading 11 22 11 22
    // and so on. The upload that follows covers only the first 6 halfwords of row 0.
    for (int x = 0; x < 30; ++x) px(x, 0) = px(x, 1) = 0x2211;
    // An upload 6 halfwords wide (4 pixels of 24 bits): bytes DD CC BB AA DD CC BB AA ...
    gp0({0xA0000000, 0, 0x00010006, 0xAABBCCDD, 0xAABBCCDD, 0xAABBCCDD});
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    // Sixteen pixels a row for the full frame height, padding included, preset to 7 so that
    // untouched pixels stand out.
    std::vector<uint32_t> image(size_t(d.frame_height) * 16, 7);
    // The result counts the picture rows, 160, without the padding; picture row 0 is therefore
    // image row 24.
    EXPECT_EQ(gpu_depth24_stage_scanout(&d, image.data(), 16, 4), 160u);
    EXPECT_EQ(image[0], 0xFF000000u) << "padding above the picture";
    EXPECT_EQ(image[24 * 16 + 0], 0xFFDDCCBBu);
    // Pixel 3 is bytes 9 to 11 of the upload, CC BB AA, the last three of its 12 bytes.
    EXPECT_EQ(image[24 * 16 + 3], 0xFFCCBBAAu);
    EXPECT_EQ(image[24 * 16 + 4], 0xFF000000u) << "columns right of the movie's upload are blanked";
    EXPECT_EQ(image[25 * 16 + 0], 0xFF000000u) << "row 1 has no upload of the movie yet";

    mdec_last_color_decode_cycle = kMdecNoColourDecode;  // the movie is over: a still picture
    EXPECT_EQ(gpu_depth24_stage_scanout(&d, image.data(), 16, 4), 160u);
    EXPECT_EQ(image[24 * 16 + 3], 0xFFCCBBAAu);
    EXPECT_EQ(image[24 * 16 + 4], 0xFF112211u) << "a still picture shows the columns right of the upload";
    // Pixel 11 starts at the odd byte 33, so the stale pair is seen the other way round. It is the
    // last column shown, as 16 columns less the margin of 4 leave 0 to 11.
    EXPECT_EQ(image[24 * 16 + 11], 0xFF221122u);
    EXPECT_EQ(image[24 * 16 + 12], 0xFF000000u) << "the trailing margin";
    EXPECT_EQ(image[25 * 16 + 0], 0xFF112211u) << "row 1 is shown as it is";
    mdec_last_color_decode_cycle = last_decode;

    // The limit counts whole pixels from the given start to the end of the upload span: 6
    // halfwords are 12 bytes, or 4 pixels. From halfword 6 nothing is left, and after a reset no
    // span is known.
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 16), 4u);
    EXPECT_EQ(gpu_depth24_rgb_limit(6, 16), 0u);
    gpu_depth24_upload_span_reset();
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 16), 0u);
    EXPECT_EQ(gpu_depth24_stage_scanout(&d, nullptr, 16, 4), 0u);
}

TEST_F(GpuDisplay, ScreenKindAndItsEnvironmentOverride) {
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    struct Case {
        int kind;
        const char* env;
        uint32_t black;
    };
    // VRAM is clear, so the pixel shows the black level of the screen model in force. A known name
    // in PSX_SCREEN wins over the kind: "trinitron" turns kind 1 into 7, the level of kind 3.
    // "CRT" is not a known name, so kind 2 keeps its 29. Kind 7 does not exist and shows plain
    // black.
    const Case cases[] = {
        {1, nullptr, 13}, {2, nullptr, 29}, {3, nullptr, 7}, {0, nullptr, 0}, {7, nullptr, 0},
        {1, "trinitron", 7}, {2, "CRT", 29}, {1, "raw", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + (c.env ? c.env : ""));
        if (c.env) set_switch("PSX_SCREEN", c.env);
        else set_switch("PSX_SCREEN", nullptr);
        // The first value always differs from the one under test: 1 for kind 0, and 0 for the
        // others.
        gpu_set_screen_kind(c.kind == 0 ? 1 : 0);  // a change makes the table stale
        gpu_set_screen_kind(c.kind);
        EXPECT_EQ(gpu_display_pixel_argb(&d, 0, 0), 0xFF000000u | c.black * 0x010101u);
    }
    // The switch and the screen kind are process-wide, so both go back to plain output for later
    // tests.
    set_switch("PSX_SCREEN", nullptr);
    gpu_set_screen_kind(0);
}

// The last field picks the output colour space: 0 is sRGB, 1 is P3. A strength of -1 leaves the
// model its own default gamma.
ColorLutSettings settings(int kind, double strength) { return ColorLutSettings{kind, strength, 0}; }

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};
Rgb map(const ColorLut* lut, uint32_t c) {
    // Zeroed first, so the result is defined whatever the mapping writes.
    Rgb v{};
    color_lut_map555(lut, c, &v.r, &v.g, &v.b);
    return v;
}

TEST(CrtTable, RawIsThePlainExpansion) {
    // Null settings are accepted and give the raw table; asking about a null table, as at the end,
    // answers false.
    ColorLut* lut = color_lut_create(nullptr);
    ASSERT_NE(lut, nullptr);
    EXPECT_TRUE(color_lut_is_passthrough(lut));
    EXPECT_EQ(map(lut, 0x7FFF), (Rgb{255, 255, 255}));
    EXPECT_EQ(map(lut, 0x001F), (Rgb{255, 0, 0}));
    EXPECT_EQ(map(lut, 0x0421), (Rgb{8, 8, 8}));
    EXPECT_EQ(map(lut, 0xFC00), (Rgb{0, 0, 255})) << "bit 15 ignored";
    color_lut_destroy(lut);
    EXPECT_FALSE(color_lut_is_passthrough(nullptr));
}

// Greys keep their hue (both white points are D65), so a grey shows the model's gamma, gain and black
// lift alone.
TEST(CrtTable, ModelsGammaGainAndBlackLift) {
    struct Case {
        int kind;
        double strength, gamma, gain, black;
        uint8_t black_byte;
    };
    // Strength moves only the gamma. Kind 1 goes from its default 2.4 to 2.6 at 0.5, and 7.0 is
    // capped at 2.8; kind 3 keeps 2.35 even at 1.0. The black byte is the encoded lift: 0.002 lies
    // on the linear part of the curve, and 12.92 * 0.002 * 255 = 6.6 rounds to 7.
    const Case cases[] = {
        {1, -1.0, 2.4, 0.92, 0.004, 13},  {1, 0.5, 2.6, 0.92, 0.004, 13}, {1, 7.0, 2.8, 0.92, 0.004, 13},
        {2, -1.0, 2.5, 0.9, 0.012, 29},   {2, 1.0, 2.8, 0.9, 0.012, 29},  {3, -1.0, 2.35, 0.95, 0.002, 7},
        {3, 1.0, 2.35, 0.95, 0.002, 7},
    };
    // The sRGB transfer curve from linear light to the encoded value, computed here independently
    // of the table.
    auto encode = [](double o) { return o <= 0.0031308 ? 12.92 * o : 1.055 * std::pow(o, 1 / 2.4) - 0.055; };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " strength " + std::to_string(c.strength));
        const ColorLutSettings s = settings(c.kind, c.strength);
        ColorLut* lut = color_lut_create(&s);
        ASSERT_NE(lut, nullptr);
        EXPECT_FALSE(color_lut_is_passthrough(lut));
        EXPECT_EQ(map(lut, 0), (Rgb{c.black_byte, c.black_byte, c.black_byte}));
        for (uint32_t v : {8u, 16u, 24u, 31u}) {
            // Gamma and gain come first, capped at full light; the lift then squeezes the range so
            // that 0 becomes the black level and 1 stays 1. For kind 1 at v = 31 and the default
            // strength, 0.92 becomes 0.92032, which encodes to 246.
            const double lin = std::min(1.0, c.gain * std::pow(v / 31.0, c.gamma));
            const int want = int(encode(lin * (1 - c.black) + c.black) * 255 + 0.5);
            const Rgb got = map(lut, v | v << 5 | v << 10);
            // One step of tolerance absorbs rounding in the table's own arithmetic.
            EXPECT_NEAR(got.r, want, 1) << v;
            EXPECT_NEAR(got.g, want, 1) << v;
            EXPECT_NEAR(got.b, want, 1) << v;
        }
        color_lut_destroy(lut);
    }
}

TEST(CrtTable, PhosphorsShiftPureColoursAndP3Differs) {
    const ColorLutSettings srgb = settings(1, -1.0), p3 = {1, -1.0, 1};
    ColorLut* a = color_lut_create(&srgb);
    ColorLut* b = color_lut_create(&p3);
    const Rgb red_srgb = map(a, 0x1F), red_p3 = map(b, 0x1F);
    EXPECT_GT(red_srgb.r, 200);
    // 13 is the black level of kind 1, so more than that in green means the colour conversion
    // added some.
    EXPECT_GT(red_srgb.g, 13) << "the phosphor's red is less saturated than sRGB's";
    EXPECT_NE(red_srgb, red_p3);
    color_lut_destroy(a);
    color_lut_destroy(b);
}

TEST(CrtTable, ScreenNames) {
    struct Case {
        const char* name;
        bool ok;
        int32_t kind;
    };
    const Case cases[] = {{"raw", true, 0},      {"crt", true, 1},  {"composite", true, 2}, {"trinitron", true, 3},
                          {"CRT", false, -5},    {"crt ", false, -5}, {"", false, -5},       {nullptr, false, -5}};
    for (const Case& c : cases) {
        // The preset -5 shows that a refused name leaves the output alone. Names must match
        // exactly: capitals or a trailing space are refused.
        int32_t kind = -5;
        EXPECT_EQ(screen_kind_from_name(c.name, &kind), c.ok) << (c.name ? c.name : "null");
        EXPECT_EQ(kind, c.kind);
    }
    EXPECT_FALSE(screen_kind_from_name("crt", nullptr));
}

TEST(CrtTable, MatrixRoutines) {
    double m[9], inv[9];
    // Chromaticity pairs x, y in the order red, green, blue, white; the last pair is D65.
    const double srgb[8] = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.329};
    rgb_to_xyz(m, srgb);
    EXPECT_NEAR(m[0], 0.4124, 1e-3);  // the well-known sRGB matrix
    EXPECT_NEAR(m[4], 0.7152, 1e-3);
    EXPECT_NEAR(m[8], 0.9505, 1e-3);
    EXPECT_NEAR(m[3] + m[4] + m[5], 1.0, 1e-9) << "white has Y = 1";
    mat_inverse(inv, m);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            // Row r of the matrix times column c of the inverse, both stored row by row; the
            // product must be the identity.
            const double v = m[r * 3] * inv[c] + m[r * 3 + 1] * inv[3 + c] + m[r * 3 + 2] * inv[6 + c];
            EXPECT_NEAR(v, r == c ? 1.0 : 0.0, 1e-9);
        }
}

// The callback takes no argument, so presents are counted in a global that each test using it sets
// to 0 first.
int s_presents = 0;
void count_present() { ++s_presents; }

TEST_F(GpuVblank, TogglesFieldsAndRaisesIrq0) {
    s_presents = 0;
    gpu_set_vblank_callback(count_present);
    gpu_vblank_tick();
    EXPECT_EQ(i_stat & 1, 1u);
    // Bit 31 of the status flips on every VBlank, with or without interlace: 1 after the first
    // tick, 0 after the second.
    EXPECT_EQ(gpu_read_gpustat() >> 31, 1u);
    EXPECT_EQ(g_gpu.interlace_field, 0) << "no interlace: the field stays";
    gpu_vblank_tick();
    EXPECT_EQ(gpu_read_gpustat() >> 31, 0u);
    EXPECT_EQ(s_presents, 2);

    // Two ticks have left bit 31 at 0. With interlace on, the field becomes the opposite of that
    // bit at each tick, and status bit 13 shows it.
    gpu_write_gp1(gp1(8, 0x20));
    gpu_vblank_tick();  // lcf 1
    EXPECT_EQ(g_gpu.interlace_field, 0);
    gpu_vblank_tick();  // lcf 0
    EXPECT_EQ(g_gpu.interlace_field, 1);
    EXPECT_NE(gpu_read_gpustat() & (1u << 13), 0u);
    gpu_write_gp1(gp1(8, 0x00));
    // Leaving interlace clears bit 13 at once, without waiting for another VBlank.
    EXPECT_EQ(gpu_read_gpustat() & (1u << 13), 0u);
}

TEST_F(GpuVblank, NetplayDefersOnePresentAndHoldsItAtTheGameSites) {
    s_presents = 0;
    g_psx_netplay_session_active = 1;  // a session runs
    gpu_set_vblank_callback(count_present);
    gpu_vblank_tick();
    gpu_vblank_tick();
    EXPECT_EQ(s_presents, 0);
    EXPECT_TRUE(gpu_vblank_present_pending());

    // While either address is armed as the resume point, a flush does nothing and the present
    // stays pending. It is postponed, not lost: the flush after the latches are cleared delivers
    // it.
    for (uint32_t held : {0x800768C8u, 0x8006CD54u}) {
        psx_irq_arm_compiled_resume_pc(held);
        gpu_vblank_flush_present();
        EXPECT_EQ(s_presents, 0) << std::hex << held;
        EXPECT_TRUE(gpu_vblank_present_pending());
    }
    psx_irq_clear_resume_latches();
    gpu_vblank_flush_present();
    EXPECT_EQ(s_presents, 1) << "two VBlanks, one present";
    gpu_vblank_flush_present();
    EXPECT_EQ(s_presents, 1);

    gpu_vblank_tick();
    gpu_set_vblank_callback(nullptr);
    gpu_vblank_flush_present();
    // Dropping also clears the pending mark, so a callback installed later does not receive a
    // stale present.
    EXPECT_FALSE(gpu_vblank_present_pending()) << "no callback: the present is dropped";

    gpu_set_vblank_callback(count_present);
    gpu_vblank_tick();
    // Discards the waiting present without calling the callback, so the count stays at 1 after the
    // flush.
    gpu_vblank_clear_deferred_present();
    gpu_vblank_flush_present();
    EXPECT_EQ(s_presents, 1);
}

TEST_F(GpuVblank, MovieHeightChangeHoldsThreePresents) {
    gpu_write_gp1(gp1(8, 0x10));
    gpu_write_gp1(vrange(16, 256));
    // Shrinking the range from 240 to 184 lines in 24-bit mode starts the hold. Each hold tick
    // then uses up one of the three skips, and the fourth frame is presented again.
    gpu_write_gp1(vrange(16, 200));
    std::vector<int> skips;
    for (int i = 0; i < 5; ++i) {
        gpu_vblank_tick();
        skips.push_back(gpu_depth24_present_hold_tick());
    }
    EXPECT_EQ(skips, (std::vector<int>{1, 1, 1, 0, 0}));
}

TEST_F(GpuVblank, PollCountRestartsEveryFrame) {
    for (int i = 0; i < 500; ++i) gpu_read_gpustat();
    gpu_vblank_tick();
    EXPECT_EQ(g_gpu.gpustat_poll_count, 0);
}

}  // namespace
}  // namespace gpu_test
