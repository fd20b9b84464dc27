// Pictures out of the OpenGL presentation and over it: the PNG writer (its stored-block layout, and
// the picture decoded again with stb_image), window shots and bursts served at the swap from the
// debug server's request queue, the OSD layout and its images drawn over the picture.
#include <gtest/gtest.h>

#include <stb_image.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/gpu/png_writer.h"
#include "runtime/gpu/present_shot.h"
#include "tests/gpu/gl_present_fixture.h"
#include "tests/support/switches.h"
#include "vessik_byte_order.h"

namespace {

using namespace gl_test;
using namespace gpu_gl;
namespace fs = std::filesystem;

std::vector<uint8_t> file_bytes(const fs::path& p) {
    std::vector<uint8_t> out;
    if (FILE* f = std::fopen(p.string().c_str(), "rb")) {
        uint8_t buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
        std::fclose(f);
    }
    return out;
}

// The picture of a PNG as 0xRRGGBB, top row first; empty when it does not decode as RGB.
std::vector<uint32_t> decode_rgb(const std::vector<uint8_t>& png, int* w, int* h) {
    int c = 0;
    stbi_uc* px = stbi_load_from_memory(png.data(), int(png.size()), w, h, &c, 3);
    std::vector<uint32_t> out;
    if (!px) return out;
    for (int i = 0; i < *w * *h; ++i) out.push_back(uint32_t(px[3 * i]) << 16 | uint32_t(px[3 * i + 1]) << 8 | px[3 * i + 2]);
    stbi_image_free(px);
    return out;
}

fs::path temp_dir(const char* name) {
    const fs::path d = fs::temp_directory_path() / (std::string("vessik_gl_shot_") + name + "_" + std::to_string(getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

std::vector<uint8_t> write_png(const std::vector<uint8_t>& rgb, uint32_t w, uint32_t h) {
    const fs::path p = temp_dir("png") / "x.png";
    FILE* f = std::fopen(p.string().c_str(), "wb");
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(png_write_channels(f, rgb.data(), w, h), 1);
    std::fclose(f);
    std::vector<uint8_t> bytes = file_bytes(p);
    fs::remove_all(p.parent_path());
    return bytes;
}

// Reference sums computed the slow way, bit by bit and byte by byte, to check the writer's tables
// and deferred reductions (stb_image checks neither the chunk CRCs nor the Adler-32).
uint32_t crc32_bitwise(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}
uint32_t adler32_bytewise(const std::vector<uint8_t>& d) {
    uint32_t a = 1, b = 0;
    for (uint8_t v : d) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

// Walks the chunks after the signature, checking each CRC; the chunk types in order.
std::vector<std::string> chunks_with_valid_crcs(const std::vector<uint8_t>& png) {
    std::vector<std::string> types;
    size_t at = 8;
    while (at + 12 <= png.size()) {
        const uint32_t n = vessik_be32(png.data() + at);
        if (at + 12 + n > png.size()) break;
        const uint32_t want = crc32_bitwise(png.data() + at + 4, size_t(n) + 4);
        EXPECT_EQ(vessik_be32(png.data() + at + 8 + n), want) << "chunk at " << at;
        types.emplace_back(reinterpret_cast<const char*>(png.data() + at + 4), 4);
        at += 12 + n;
    }
    EXPECT_EQ(at, png.size()) << "bytes after the last chunk";
    return types;
}

TEST(GlShot, PngHasStoredBlocksAndDecodesToTheImage) {
    // 1 x 1: one final stored block of the filter byte and the pixel, then their Adler-32.
    const std::vector<uint8_t> one = write_png({10, 200, 30}, 1, 1);
    ASSERT_GE(one.size(), size_t(33 + 8 + 2 + 5 + 4 + 4 + 12));
    const uint8_t* idat = one.data() + 33;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(idat + 4), 4), "IDAT");
    EXPECT_EQ(vessik_be32(idat), 2u + 5 + 4 + 4);
    const uint8_t* z = idat + 8;
    EXPECT_EQ((std::vector<int>{z[0], z[1], z[2], z[3], z[4], z[5], z[6]}), (std::vector<int>{0x78, 0x01, 1, 4, 0, 0xFB, 0xFF}));
    const uint32_t a = 1 + 0 + 10 + 200 + 30, b = 1 + 11 + 211 + 241;
    EXPECT_EQ(vessik_be32(z + 11), b << 16 | a);
    int w = 0, h = 0;
    EXPECT_EQ(decode_rgb(one, &w, &h), (std::vector<uint32_t>{0x0AC81E}));

    // 200 x 200: 200 x 601 = 120,200 bytes of rows in two blocks, 65,535 and 54,665.
    std::vector<uint8_t> rgb(200 * 200 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7 + i / 601);
    const std::vector<uint8_t> big = write_png(rgb, 200, 200);
    const uint8_t* z2 = big.data() + 33 + 8 + 2;
    EXPECT_EQ(z2[0], 0);  // not the last
    EXPECT_EQ(z2[1] | z2[2] << 8, 65535);
    const uint8_t* second = z2 + 5 + 65535;
    EXPECT_EQ(second[0], 1);
    EXPECT_EQ(second[1] | second[2] << 8, 54665);
    const std::vector<uint32_t> back = decode_rgb(big, &w, &h);
    ASSERT_EQ(back.size(), size_t(200 * 200));
    for (size_t i = 0; i < back.size(); ++i)
        ASSERT_EQ(back[i], uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2]) << i;
    // Every chunk's CRC, and the Adler-32 of the filtered rows (the sums carried over 5,552-byte runs
    // and across the block boundary).
    const std::vector<std::string> want_types{"IHDR", "IDAT", "IEND"};
    EXPECT_EQ(chunks_with_valid_crcs(one), want_types);
    EXPECT_EQ(chunks_with_valid_crcs(big), want_types);
    std::vector<uint8_t> rows;
    for (int y = 0; y < 200; ++y) {
        rows.push_back(0);
        rows.insert(rows.end(), rgb.begin() + y * 600, rgb.begin() + (y + 1) * 600);
    }
    EXPECT_EQ(vessik_be32(second + 5 + 54665), adler32_bytewise(rows));
    EXPECT_EQ(png_write_channels(nullptr, rgb.data(), 1, 1), 0);
}

TEST(GlShot, ShotRequestsAreTakenOnceAndLongPathsFail) {
    char buf[16];
    EXPECT_EQ(present_shot_take(buf, sizeof buf), 0);
    present_shot_request("a/b.png");
    ASSERT_EQ(present_shot_take(buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "a/b.png");
    EXPECT_EQ(present_shot_take(buf, sizeof buf), 0);
    const unsigned before = present_shot_seq();
    present_shot_request("a/very/long/path.png");  // 20 bytes: would be cut to another name
    EXPECT_EQ(present_shot_take(buf, sizeof buf), 0);
    EXPECT_EQ(present_shot_seq(), before + 1);
    EXPECT_EQ(present_shot_ok(), 0u);
}

TEST(GlCompose, OsdImagesArePlacedByTheDrawableHeight) {
    const uint32_t px = 0;
    OsdFrame f{};
    f.text = {&px, 100, 20};
    f.volume = {&px, 300, 10};
    f.rewind = {&px, 640, 48};
    f.menu = {&px, 64, 48};
    f.slide = 0.5f;
    OsdPlacement p = osd_place(f, 1920, 1080);  // scale 2, margin 16
    EXPECT_EQ((std::vector<int>{p.text.x, p.text.y, p.text.w, p.text.h}), (std::vector<int>{16, 16, 200, 40}));
    EXPECT_EQ((std::vector<int>{p.volume.x, p.volume.y, p.volume.w, p.volume.h}),
              (std::vector<int>{1920 - 600 - 16, (1080 - 20) / 2, 600, 20}));
    // 1080 x 48 >= 3840: the strip is 108 high, half slid in from the bottom.
    EXPECT_EQ((std::vector<int>{p.rewind.x, p.rewind.y, p.rewind.w, p.rewind.h}), (std::vector<int>{0, 1026, 1920, 108}));
    EXPECT_EQ((std::vector<int>{p.menu.x, p.menu.y, p.menu.w, p.menu.h}), (std::vector<int>{0, 0, 1920, 1080}));
    // A volume bar wider than the drawable less the margin sits at the left margin.
    p = osd_place(f, 300, 400);
    EXPECT_EQ(p.volume.x, 8);
    f.text = OsdImage{};
    EXPECT_EQ(osd_place(f, 640, 480).text.w, 0);  // nothing handed over, nothing placed
}

// --- On a window ----------------------------------------------------------------------------------

class GlShotTest : public GlPresentTest {
protected:
    void SetUp() override {
        GlPresentTest::SetUp();
        present_shots_reset_for_tests();
    }
    void TearDown() override {
        set_switch("PSX_PRESENT_SHOT_BURST", nullptr);
        present_shots_reset_for_tests();
        GlPresentTest::TearDown();
    }
    // A present whose picture differs from the last one.
    void present_frame(uint16_t colour) {
        glb_fill_rect(0, 0, 64, 48, colour);
        gl_renderer_present_vram(0, 0, 64, 48, 0, 0);
    }
};

TEST_F(GlShotTest, SingleShotWritesTheShownWindow) {
    GL_PRESENT_WINDOW(160, 120);
    vram = pattern(5);
    ASSERT_EQ(start(1), 1);
    const fs::path dir = temp_dir("single");
    present_shot_request((dir / "s.png").string().c_str());
    gl_renderer_present_vram(0, 0, 64, 48, 0, 0);
    int w = 0, h = 0;
    EXPECT_EQ(present_shot_ok(), 1u);
    EXPECT_EQ(decode_rgb(file_bytes(dir / "s.png"), &w, &h), g_shown.px);
    EXPECT_EQ(w, 160);
    present_shot_request((dir / "missing" / "s.png").string().c_str());  // the folder does not exist
    present_frame(0x1F);
    EXPECT_EQ(present_shot_ok(), 0u);
    fs::remove_all(dir);
}

TEST_F(GlShotTest, BurstWritesConsecutiveSwapsAndEndsAtAResize) {
    GL_PRESENT_WINDOW(96, 72);
    ASSERT_EQ(start(1), 1);
    set_switch("PSX_PRESENT_SHOT_BURST", "3");
    const fs::path dir = temp_dir("burst");
    const std::string base = (dir / "a").string();
    present_shot_request(base.c_str());
    std::vector<std::vector<uint32_t>> shown;
    const unsigned seq = present_shot_seq();
    for (uint16_t c : {0x001F, 0x03E0, 0x7C00}) {
        present_frame(c);
        shown.push_back(g_shown.px);
    }
    EXPECT_EQ(present_shot_seq(), seq + 1);
    EXPECT_EQ(present_shot_ok(), 1u);
    for (int i = 0; i < 3; ++i) {
        int w = 0, h = 0;
        char name[32];
        std::snprintf(name, sizeof name, "a_%02d_r_f0.png", i);
        EXPECT_EQ(decode_rgb(file_bytes(dir / name), &w, &h), shown[size_t(i)]) << name;
    }
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A resize after the first frame ends the burst at the next swap with what it has: one file, failed.
    present_shot_request(base.c_str());
    present_frame(0x001F);
    SDL_SetWindowSize(win.window, 128, 72);
    SDL_PumpEvents();
    saved.swap(win.window);
    int W = 0, H = 0;
    SDL_GL_GetDrawableSize(win.window, &W, &H);
    if (W != 128) GTEST_SKIP() << "the window manager kept the size";
    present_frame(0x03E0);
    EXPECT_EQ(present_shot_ok(), 0u);
    EXPECT_TRUE(fs::exists(dir / "a_00_r_f0.png"));
    EXPECT_FALSE(fs::exists(dir / "a_01_r_f0.png"));
    fs::remove_all(dir);
}

TEST_F(GlShotTest, BurstLengthIsClampedTo240) {
    GL_PRESENT_WINDOW(64, 48);
    ASSERT_EQ(start(1), 1);
    const struct {
        const char* value;
        int want;
    } cases[] = {{"1000", 240}, {"-5", 0}, {"7", 7}};
    for (const auto& c : cases) {
        present_shots_reset_for_tests();
        set_switch("PSX_PRESENT_SHOT_BURST", c.value);
        gl_renderer_present_blank();
        EXPECT_EQ(present_shots_burst_length(), c.want) << c.value;
    }
}

TEST_F(GlShotTest, OsdImagesAreDrawnOverThePicture) {
    GL_PRESENT_WINDOW(640, 480);
    ASSERT_EQ(start(1), 1);
    glb_fill_rect(0, 0, 320, 240, 0);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);  // black picture, held for the test
    std::vector<uint32_t> text(16 * 8);
    for (size_t i = 0; i < text.size(); ++i) text[i] = 0xFF000000u | uint32_t(i * 0x010203u) | 0x404040;
    const uint32_t volume[4] = {0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u};
    OsdFrame f{};
    f.text = {text.data(), 16, 8};
    f.volume = {volume, 2, 2};
    osd_pass(f, 640, 480);
    read_back_buffer(win.window);
    // Scale 1, margin 8: the text at (8, 8) as it is; the volume bar at the right, centred.
    EXPECT_EQ(mismatches(g_shown, text, 16, 8, 8, 8, 16, 8), 4);  // outside the text: only the volume bar
    EXPECT_EQ(g_shown.at(8 + 5, 8 + 3), text[3 * 16 + 5] & 0xFFFFFF);
    EXPECT_EQ(g_shown.at(640 - 8 - 2, 239), 0xFF0000u);
    EXPECT_EQ(g_shown.at(640 - 8 - 3, 239), 0u);
    // An image wholly below the drawable is not drawn; one across its edge is clipped.
    gl_renderer_invalidate_present();
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_draw_osd_image(volume, 2, 2, 8, 8, 100, 480, 640, 480);
    gl_draw_osd_image(volume, 2, 2, 8, 8, 636, 100, 640, 480);
    // Clipped, the rectangle still receives the whole image: its green lower half is seen.
    const uint32_t two[4] = {0xFFFF0000u, 0xFFFF0000u, 0xFF00FF00u, 0xFF00FF00u};
    gl_draw_osd_image(two, 2, 2, 8, 8, 100, 476, 640, 480);
    read_back_buffer(win.window);
    long red = 0, green = 0;
    for (uint32_t p : g_shown.px) red += p == 0xFF0000u, green += p == 0x00FF00u;
    EXPECT_EQ(red, 4 * 8 + 8 * 2);
    EXPECT_EQ(green, 8 * 2);
}

// The swap asks the overlay providers for their images, and an OSD that needs presents keeps an
// unchanged picture from being skipped.
TEST_F(GlShotTest, SwapDrawsTheProvidersImagesAndTheirNeedForPresents) {
    GL_PRESENT_WINDOW(640, 480);
    ASSERT_EQ(start(1), 1);
    const GlOverlaySources saved_sources = g_gl_overlay_sources;
    static const uint32_t kText[4] = {0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u, 0xFF00FF00u};
    g_gl_overlay_sources.image[0] = [](GlOverlayImage* out) {
        *out = GlOverlayImage{kText, 2, 2};
        return 1;
    };
    static int needs = 0;
    g_gl_overlay_sources.needs_present = [] { return needs; };
    glb_fill_rect(0, 0, 320, 240, 0);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(g_shown.at(8, 8), 0x00FF00u);  // at the margin, scale 1
    EXPECT_EQ(g_shown.at(10, 8), 0u);
    uint64_t skips = 0, swaps = 0;
    s_force_present_remaining = 0;  // past the presents forced after the context was made
    gl_renderer_present_probe_take(&skips, &swaps, nullptr, nullptr);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    needs = 1;
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_present_probe_take(&skips, &swaps, nullptr, nullptr);
    EXPECT_EQ(skips, 1u);
    EXPECT_EQ(swaps, 1u);
    needs = 0;
    g_gl_overlay_sources = saved_sources;
}

}  // namespace
