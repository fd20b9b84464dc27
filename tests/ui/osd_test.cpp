// The on-screen display: the font's telling rows, the notice box's wrap rules drawn glyph for glyph,
// the status line returning after a notice, lazy expiry across the tick counter's wrap, the extra
// cleared frame, the diagnostics block, the volume bar and volume, and the SDL path on software
// renderers (scale and margin by output height, the bar at the right, the strip, the menu image).
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "runtime/state/rewind.h"
#include "runtime/ui/font8x8.h"
#include "runtime/ui/host_volume.h"
#include "runtime/ui/menus.h"
#include "runtime/ui/osd.h"
#include "runtime/ui/overlay_draw.h"
#include "runtime/ui/rewind_strip.h"
#include "runtime/ui/savestate_menu_image.h"
#include "tests/state/fake_machine.h"
#include "tests/state/fake_savestate.h"
#include "tests/ui/image_check.h"

namespace {

constexpr uint32_t kBg = 0xFF202020u, kWhite = 0xFFFFFFFFu, kFrame = 0xFFE0E0E0u;

uint32_t g_now = 1000;
uint32_t test_clock() { return g_now; }

class Osd : public ::testing::Test {
protected:
    void SetUp() override {
        host_osd_reset();
        host_osd_set_clock(test_clock);
        g_now = 1000;
        psx_rewind_reset();
        psx_savestate_menu_set_state(0, 0);
    }
    void TearDown() override {
        host_osd_reset();
        host_osd_set_clock(nullptr);
    }
};

struct Image {
    const uint32_t* px = nullptr;
    int w = 0, h = 0;
    int shown = 0;
};
Image osd_image() {
    Image im;
    im.shown = host_osd_image(&im.px, &im.w, &im.h);
    return im;
}

// The notice box as the layout rules say it must look: the lines at 2x from (4, 4), 20 rows apart.
std::vector<uint32_t> expected_box(const std::vector<std::string>& lines, int& w, int& h) {
    size_t longest = 0;
    for (const std::string& l : lines) longest = std::max(longest, l.size());
    w = lines.empty() ? 8 : int(16 * longest + 8);
    h = lines.empty() ? 24 : int(20 * lines.size() + 4);
    std::vector<uint32_t> px(size_t(w) * size_t(h), kBg);
    for (size_t k = 0; k < lines.size(); ++k)
        overlay_text(OverlayCanvas{px.data(), w, h}, lines[k].c_str(), -1, 4, int(4 + 20 * k), 2, kWhite, false);
    return px;
}

void expect_box(const char* name, const std::vector<std::string>& lines) {
    const Image im = osd_image();
    ASSERT_TRUE(im.shown) << name;
    int w = 0, h = 0;
    const std::vector<uint32_t> want = expected_box(lines, w, h);
    const bool same = im.w == w && im.h == h && std::equal(want.begin(), want.end(), im.px);
    EXPECT_TRUE(same) << name << ": " << im.w << "x" << im.h << " (want " << w << "x" << h << "), see "
                      << image_write_png(std::string("osd_") + name, im.px, im.w, im.h);
}

std::string words(const char* word, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += (i ? " " : "") + std::string(word);
    return s;
}

}  // namespace

// The table keeps the published font's shapes: "!" row by row, bit 0 the leftmost pixel.
TEST_F(Osd, FontRowsAndFallbacks) {
    const uint8_t bang[8] = {0x18, 0x3C, 0x3C, 0x18, 0x18, 0x00, 0x18, 0x00};
    EXPECT_EQ(0, std::memcmp(FONT8X8['!' - 0x20], bang, 8));
    EXPECT_EQ(font8x8_glyph('!'), FONT8X8['!' - 0x20]);
    static_assert(sizeof FONT8X8 == 760);
    EXPECT_EQ(font8x8_capital_glyph('Z'), FONT8[0x5A - 0x20]);  // the last of FONT8's 59
    EXPECT_EQ(font8x8_capital_glyph('z'), FONT8[0x5A - 0x20]);
    const uint8_t* q = font8x8_glyph('?');
    for (const int c : {0x00, 0x1F, 0x7F, 0x80, 0xC3, 0xFF}) EXPECT_EQ(font8x8_glyph(uint8_t(c)), q) << c;
    EXPECT_NE(font8x8_glyph('a'), font8x8_glyph('A'));
    EXPECT_EQ(font8x8_capital_glyph('a'), font8x8_glyph('A'));
    for (const int c : {'[', '`', '{', '~'}) EXPECT_EQ(font8x8_capital_glyph(uint8_t(c)), q) << char(c);
    // Bit 0 is leftmost: row 0 of "!" (0x18) lights columns 3 and 4 only.
    uint32_t px[64] = {};
    overlay_text(OverlayCanvas{px, 8, 8}, "!", 1, 0, 0, 1, 1, false);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(px[x], x == 3 || x == 4 ? 1u : 0u) << x;
}

// Every provider of an overlay image keeps one contract: with nothing to show, 0 with a null
// pointer and zero sizes (whatever the outputs held), and any output may be null.
TEST_F(Osd, EveryProviderKeepsTheImageContract) {
    const HostOverlayImage providers[] = {host_osd_image, host_osd_volume_image, psx_rewind_overlay_image,
                                          psx_savestate_menu_overlay_image, psx_host_menu_overlay_image};
    for (size_t i = 0; i < std::size(providers); ++i) {
        const uint32_t* px = reinterpret_cast<const uint32_t*>(&providers);
        int w = 7, h = 9;
        EXPECT_EQ(providers[i](&px, &w, &h), 0) << i;
        EXPECT_EQ(px, nullptr) << i;
        EXPECT_EQ(w, 0) << i;
        EXPECT_EQ(h, 0) << i;
        EXPECT_EQ(providers[i](nullptr, nullptr, nullptr), 0) << i;
    }
}

TEST_F(Osd, NoticeLayouts) {
    const std::string w38(38, 'W'), w50(50, 'M'), w38m(38, 'M');
    const std::string lazy = "The quick brown fox jumps over the lazy";  // 39 characters
    const std::string label = "Controller: port 2 was unplugged while the game ran";
    const std::string long200 = words("wxyz", 40);  // 199 characters, 7 words a line
    const std::string long_note = "Note: " + words("abcde", 20);
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    };
    const std::string seven = words("wxyz", 7);
    const Case cases[] = {
        {"short", "Fast forward: off", {"Fast forward: off"}},
        {"38_chars", w38, {w38}},
        {"39_chars_wrap", lazy, {"The quick brown fox jumps over the", "lazy"}},
        {"ten_letter_label", label, {"Controller:", "port 2 was unplugged while the game", "ran"}},
        {"label_then_blanks", "Label: " + std::string(40, ' '), {"Label:"}},
        {"200_chars_ellipsis", long200, {seven, seven, seven + "..."}},
        {"label_abandoned", long_note,
         {"Note: abcde abcde abcde abcde abcde", words("abcde", 6), words("abcde", 6) + "..."}},
        {"50_char_word_split", w50, {w50.substr(0, 38), w50.substr(38)}},
        // A third line that is full is cut to 35 characters before its "...".
        {"full_third_line_cut", std::string(120, 'M'), {w38m, w38m, std::string(35, 'M') + "..."}},
        // The label's colon may stand at index 37 at the latest.
        {"label_colon_at_37", std::string(37, 'a') + ": b", {std::string(37, 'a') + ":", "b"}},
        {"no_label_colon_at_38", std::string(38, 'a') + ": b", {std::string(38, 'a'), ": b"}},
        {"blank_runs_collapse", "   lead  " + w38 + "    tail", {"lead", w38, "tail"}},
        {"utf8_one_mark_a_character", "caf\xC3\xA9 \xE2\x80\x94 ok", {"caf? - ok"}},
    };
    for (const Case& c : cases) {
        host_osd_push(c.text.c_str(), 1000);
        expect_box(c.name, c.lines);
    }
    const Image im = osd_image();
    EXPECT_LE(im.h, 64);
    host_osd_push(w38.c_str(), 1000);
    EXPECT_EQ(osd_image().w, 616);
}

// The whole box of a wrapped label, pinned.
TEST_F(Osd, NoticeBufferHash) {
    host_osd_push("Controller: port 2 was unplugged while the game ran", 1000);
    const Image im = osd_image();
    ASSERT_TRUE(im.shown);
    EXPECT_EQ(im.w, 16 * 35 + 8);
    EXPECT_EQ(im.h, 64);
    EXPECT_EQ(image_hash(im.px, im.w, im.h), 10803486335902149013ull) << image_write_png("osd_hash", im.px, im.w, im.h);
}

TEST_F(Osd, ExpiryStatusAndTheClearedFrame) {
    host_osd_set_status("Status");
    host_osd_push("Hello", 1000);
    expect_box("message_over_status", {"Hello"});
    g_now += 999;
    EXPECT_TRUE(host_osd_needs_present());
    expect_box("still_message", {"Hello"});
    g_now += 1;
    expect_box("status_returns", {"Status"});
    EXPECT_STREQ(host_osd_last_notice(nullptr), "Hello");

    // Removing the status asks for one more frame, which a present ends.
    EXPECT_EQ(host_osd_set_status(""), 1);
    EXPECT_EQ(host_osd_set_status(nullptr), 0);
    EXPECT_FALSE(osd_image().shown);
    EXPECT_TRUE(host_osd_needs_present());
    EXPECT_EQ(host_osd_present_done(), 0);
    EXPECT_FALSE(host_osd_needs_present());

    // Empty pushes change nothing; a duration of 0 or less lasts 2000 ms.
    host_osd_push("", 100);
    host_osd_push(nullptr, 100);
    EXPECT_FALSE(host_osd_needs_present());
    for (const int ms : {0, -5}) {
        host_osd_push("Two seconds", ms);
        g_now += 1999;
        EXPECT_TRUE(osd_image().shown) << ms;
        g_now += 1;
        EXPECT_FALSE(osd_image().shown) << ms;
        EXPECT_TRUE(host_osd_needs_present()) << ms;  // the cleared frame
        host_osd_present_done();
    }

    // Across the 32-bit wrap of the tick counter.
    g_now = 0xFFFFFF00u;
    host_osd_push("Wrapping", 1000);
    g_now += 0x200;  // 0x100 after the wrap: 512 ms in
    EXPECT_TRUE(osd_image().shown);
    g_now += 488;
    EXPECT_FALSE(osd_image().shown);
}

TEST_F(Osd, DiagnosticsBlock) {
    host_osd_set_status("Hi");
    EXPECT_EQ(host_osd_set_diagnostics("FPS 60", nullptr), 1);
    EXPECT_EQ(host_osd_set_diagnostics("FPS 60", ""), 0);  // unchanged
    Image im = osd_image();
    ASSERT_TRUE(im.shown);
    EXPECT_EQ(im.w, 16 * 6 + 8);
    EXPECT_EQ(im.h, 16 * 2 + 8);
    // Lines touch: the second line's cells start at row 20, the "F" of "FPS" lights (4, 20) and
    // the "H" of "Hi" lights its first column from row 4.
    EXPECT_EQ(image_at(im.px, im.w, 4, 4), kWhite);
    EXPECT_EQ(image_at(im.px, im.w, 4, 20), kWhite);
    // Diagnostics alone (no text) still show; clearing them asks for the cleared frame.
    host_osd_set_status("");
    im = osd_image();
    ASSERT_TRUE(im.shown);
    EXPECT_EQ(im.h, 16 + 8);
    EXPECT_EQ(host_osd_set_diagnostics("", ""), 0);
    host_osd_present_done();
    EXPECT_FALSE(osd_image().shown);
}

TEST_F(Osd, VolumeBarAndVolume) {
    struct Case {
        int pct, lit;
    };
    // 3 % is 6.96 rows: rounded to 7.
    for (const Case c : {Case{0, 0}, Case{1, 2}, Case{3, 7}, Case{50, 116}, Case{100, 232}, Case{140, 232}, Case{-3, 0}}) {
        host_osd_show_volume(c.pct, 500);
        const uint32_t* px = nullptr;
        int w = 0, h = 0;
        ASSERT_EQ(host_osd_volume_image(&px, &w, &h), 1) << c.pct;
        ASSERT_EQ(w, 32);
        ASSERT_EQ(h, 240);
        int lit = 0;
        for (int y = 0; y < 240; ++y) lit += image_at(px, w, 16, y) == kWhite;
        EXPECT_EQ(lit, c.lit) << c.pct;
        if (c.lit) {
            EXPECT_EQ(image_at(px, w, 4, 236 - c.lit), kWhite) << c.pct;
        }
        if (c.lit < 232) {
            EXPECT_EQ(image_at(px, w, 4, 235 - c.lit), kBg) << c.pct;
        }
        EXPECT_EQ(image_at(px, w, 0, 0), kFrame);
        EXPECT_EQ(image_at(px, w, 31, 239), kFrame);
        EXPECT_EQ(image_at(px, w, 3, 120), kFrame);
        EXPECT_EQ(image_at(px, w, 28, 120), kFrame);
        if (c.pct == 1) {
            EXPECT_EQ(image_hash(px, w, h), 4988545130266823141ull) << image_write_png("osd_volume_1", px, w, h);
        }
    }
    g_now += 500;
    EXPECT_EQ(host_osd_volume_image(nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(host_osd_needs_present());
    host_osd_present_done();
    EXPECT_FALSE(host_osd_needs_present());

    host_volume_set(95);
    EXPECT_EQ(host_volume_adjust(10), 100);
    EXPECT_EQ(host_volume_adjust(-200), 0);
    EXPECT_EQ(host_volume_get(), 0);
    EXPECT_EQ(host_osd_volume_image(nullptr, nullptr, nullptr), 1);  // adjusting shows the bar
    host_volume_set(250);
    EXPECT_EQ(host_volume_get(), 100);
}

// ---- The SDL path ---------------------------------------------------------------------------------
namespace {

struct SoftTarget {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    SoftTarget(int w, int h) {
        surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        if (surface) renderer = SDL_CreateSoftwareRenderer(surface);
    }
    ~SoftTarget() {
        host_osd_release_sdl(renderer);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_FreeSurface(surface);
    }
    uint32_t at(int x, int y) const {
        return static_cast<const uint32_t*>(surface->pixels)[size_t(y) * size_t(surface->pitch / 4) + size_t(x)];
    }
};

}  // namespace

TEST_F(Osd, SdlScaleMarginAndVolumeBar) {
    struct Case {
        int w, h, scale, margin;
    };
    for (const Case c : {Case{640, 400, 1, 8}, Case{640, 480, 1, 8}, Case{1920, 1080, 2, 16}, Case{640, 4320, 8, 64}}) {
        SoftTarget t(c.w, c.h);
        ASSERT_TRUE(t.renderer) << SDL_GetError();
        host_osd_push("Hi", 1000);
        host_osd_show_volume(100, 1000);
        host_osd_draw_sdl(t.renderer);
        SDL_RenderFlush(t.renderer);
        const Image im = osd_image();
        const int s = c.scale, m = c.margin;
        EXPECT_EQ(t.at(m, m), kBg) << c.h;
        EXPECT_EQ(t.at(m - 1, m - 1), 0u) << c.h;
        EXPECT_EQ(t.at(m + s * im.w - 1, m + s * im.h - 1), kBg) << c.h;
        EXPECT_EQ(t.at(m + s * im.w, m), 0u) << c.h;
        // The bar at the right edge, centred vertically.
        const int bx = c.w - s * 32 - m, by = (c.h - s * 240) / 2;
        EXPECT_EQ(t.at(bx, by), kFrame) << c.h;
        EXPECT_EQ(t.at(bx - 1, by), 0u) << c.h;
        EXPECT_EQ(t.at(bx + s * 32 - 1, by + s * 240 - 1), kFrame) << c.h;
        EXPECT_EQ(t.at(bx + s * 16, by + s * 120), kWhite) << c.h;
    }
    // A logical presentation size is the output's size: 640 x 480 logical on 1280 x 960 pixels is
    // scale 1 with an 8-pixel margin in logical units, so the box starts at pixel (16, 16).
    {
        SoftTarget t(1280, 960);
        ASSERT_EQ(SDL_RenderSetLogicalSize(t.renderer, 640, 480), 0) << SDL_GetError();
        host_osd_push("Hi", 1000);
        host_osd_draw_sdl(t.renderer);
        SDL_RenderFlush(t.renderer);
        const Image im = osd_image();
        EXPECT_EQ(t.at(16, 16), kBg);
        EXPECT_EQ(t.at(15, 15), 0u);
        EXPECT_EQ(t.at(16 + 2 * im.w - 1, 16 + 2 * im.h - 1), kBg);
        EXPECT_EQ(t.at(16 + 2 * im.w, 16), 0u);
    }
    // The frame after everything expired clears the extra-frame flag.
    g_now += 1000;
    SoftTarget t(640, 480);
    host_osd_draw_sdl(t.renderer);
    EXPECT_FALSE(host_osd_needs_present());
    host_osd_draw_sdl(nullptr);
}

// Renderers made and destroyed in turn (the allocator hands a later one the address of an earlier
// one now and then): each draws its overlays, since a renderer's textures are dropped with it
// rather than remembered by its address.
TEST_F(Osd, SdlTexturesGoWithTheirRenderer) {
    std::vector<SDL_Renderer*> seen;
    int reused = 0;
    for (int i = 0; i < 24; ++i) {
        SoftTarget t(i % 3 == 0 ? 320 : 640 + 64 * i, i % 2 ? 240 : 480);
        ASSERT_TRUE(t.renderer) << SDL_GetError();
        reused += std::find(seen.begin(), seen.end(), t.renderer) != seen.end();
        seen.push_back(t.renderer);
        host_osd_push("Hi", 1000);
        host_osd_draw_sdl(t.renderer);
        SDL_RenderFlush(t.renderer);
        EXPECT_EQ(t.at(8, 8), kBg) << i;
    }
    RecordProperty("renderer_addresses_reused", reused);
    host_osd_release_sdl(nullptr);
}

TEST_F(Osd, SdlRewindStripAndMenuImage) {
    using fake_machine::kBios;
    using fake_machine::kEntry;
    fake_savestate::install();
    psx_rewind_set_enabled(1);
    psx_rewind_set_interval(1);
    testing::internal::CaptureStderr();
    psx_rewind_configure(kBios, kEntry);
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(host_osd_needs_present());
    ASSERT_EQ(psx_rewind_toggle(), 1);
    host_osd_reset();  // the toggle's own notice aside, the open strip alone asks for frames
    EXPECT_TRUE(host_osd_needs_present());
    psx_rewind_present_tick(1000);
    psx_rewind_present_tick(1053);  // e = 1 - (1 - 53/180)^2, just above one half
    const float slide = psx_rewind_slide();
    ASSERT_GT(slide, 0.5f);
    ASSERT_LT(slide, 0.51f);
    struct Case {
        int w, h, strip_h;
    };
    for (const Case c : {Case{640, 480, 176}, Case{1280, 960, 352}, Case{320, 20, 176}}) {
        SoftTarget t(c.w, c.h);
        host_osd_draw_sdl(t.renderer);
        SDL_RenderFlush(t.renderer);
        const int y = c.h - int(float(c.strip_h) * slide + 0.5f);
        EXPECT_NE(t.at(c.w - 1, std::max(y, 0)), 0u) << c.h;
        if (y > 0) {
            EXPECT_EQ(t.at(c.w - 1, y - 1), 0u) << c.h;
        }
    }
    psx_rewind_reset();
    EXPECT_FALSE(host_osd_needs_present());

    // The menu image over the whole output, stretched; frames are asked for while it is open.
    psx_savestate_menu_set_state(1, 0);
    EXPECT_TRUE(host_osd_needs_present());
    const uint32_t* menu = nullptr;
    int mw = 0, mh = 0;
    ASSERT_EQ(psx_savestate_menu_overlay_image(&menu, &mw, &mh), 1);
    SoftTarget t(1280, 960);
    host_osd_draw_sdl(t.renderer);
    SDL_RenderFlush(t.renderer);
    for (const auto& [x, y] : {std::pair{0, 0}, {639, 479}, {320, 240}, {150, 120}, {30, 60}})
        EXPECT_EQ(t.at(2 * x, 2 * y), image_at(menu, mw, x, y)) << x << "," << y;
    EXPECT_EQ(t.at(1279, 959), image_at(menu, mw, 639, 479));
    psx_savestate_menu_set_state(0, 0);
    EXPECT_FALSE(host_osd_needs_present());
}
