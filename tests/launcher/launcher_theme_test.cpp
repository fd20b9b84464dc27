// The launcher theme: the choice of palette by system name, the theme_game.ini parser (sections,
// comments, colour forms, the skip message), the 64 KiB file limit and the overrides laid over
// every palette.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/launcher_theme.h"
#include "tests/support/test_files.h"

namespace {

// The result includes the overrides loaded at that moment, so a test of the plain palettes needs
// them cleared first. A null name gives the default palette.
LauncherTheme theme_of(const char* name) {
    LauncherTheme t;
    launcher_theme_for_game(&t, name);
    return t;
}

// One step of an 8-bit channel is about 0.0039, so this tolerance absorbs rounding but still
// catches a value that is one step off.
void expect_color(const LngColor& c, float r, float g, float b, float a) {
    EXPECT_NEAR(c.r, r, 1e-3);
    EXPECT_NEAR(c.g, g, 1e-3);
    EXPECT_NEAR(c.b, b, 1e-3);
    EXPECT_NEAR(c.a, a, 1e-3);
}

// Resets the process-wide overrides around each test.
class LauncherTheme_ : public ::testing::Test {
protected:
    // Cleared on both sides: before, because an earlier test may have left overrides behind, and
    // after, so that none reach the tests that follow.
    void SetUp() override { launcher_theme_load_game_overrides(nullptr); }
    void TearDown() override { launcher_theme_load_game_overrides(nullptr); }
};

}  // namespace

namespace theme_tests {
using LauncherTheme = LauncherTheme_;

TEST_F(LauncherTheme, SystemNamesChooseTheirPalettes) {
    // Each palette is told apart by its accent's red channel, backdrop style and scanlines.
    struct Case {
        const char* name;
        float accent_r;
        int backdrop;
        int scanlines;
        float radius_lg;
    };
    // Names are matched by their exact spelling in places: "psp" works in mixed case, "dreamcast"
    // only in all lower or all upper case, and "PS2" gets the values of "psx" and not those of
    // "ps2". A name that matches nothing, such as "gx" or "n", gets the same values as null, while
    // "gbx" and "nesx" get those of "gb" and "nes".
    const Case cases[] = {
        {nullptr, 0.604f, 0, 1, 14},      {"gamecube", 0.71f, 2, 0, 14},  {"GameCube", 0.604f, 0, 1, 14},
        {"saturn", 0.396f, 0, 0, 14},     {"VB", 0.918f, 0, 0, 14},       {"psp", 0.72f, 2, 0, 16},
        {"PsP", 0.72f, 2, 0, 16},         {"ps2", 0.26f, 1, 0, 14},       {"PS2", 0.18f, 0, 0, 14},
        {"psx", 0.18f, 0, 0, 14},         {"ps1", 0.18f, 0, 0, 14},       {"CDi", 0.29f, 0, 0, 14},
        {"dreamcast", 1.0f, 3, 0, 16},    {"DREAMCAST", 1.0f, 3, 0, 16},  {"Dreamcast", 0.604f, 0, 1, 14},
        {"dc", 1.0f, 3, 0, 16},           {"gba", 0.463f, 0, 0, 14},      {"gbc", 0.859f, 0, 0, 14},
        {"gbx", 0.545f, 0, 0, 14},        {"gb", 0.545f, 0, 0, 14},       {"genesis", 0.09f, 0, 1, 14},
        {"gx", 0.604f, 0, 1, 14},         {"NDS", 0.078f, 0, 0, 14},      {"n64", 0.878f, 0, 0, 14},
        {"nes", 0.898f, 0, 1, 14},        {"nesx", 0.898f, 0, 1, 14},     {"n", 0.604f, 0, 1, 14},
        {"snes", 0.604f, 0, 1, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        // Inside this namespace the plain name means the fixture, so the theme struct needs the
        // leading colons.
        const ::LauncherTheme t = theme_of(c.name);
        EXPECT_NEAR(t.accent.r, c.accent_r, 1e-3);
        EXPECT_EQ(t.backdrop_style, c.backdrop);
        EXPECT_EQ(t.scanlines, c.scanlines);
        EXPECT_EQ(t.radius_lg, c.radius_lg);
        EXPECT_EQ(t.control_height, 44);
        EXPECT_EQ(t.font_size, 18);
        // The scanline colour is the same in all these palettes, also in those that have scanlines
        // switched off.
        expect_color(t.scanline, 0, 0, 0, 0.18f);
    }
    EXPECT_EQ(launcher_theme_for_game(nullptr, "psx"), nullptr);
}

TEST_F(LauncherTheme, ParserAcceptsOnlyWellFormedColourLines) {
    struct Case {
        const char* text;
        int accepted;
        uint32_t mask;
    };
    // The mask has one bit for each colour: 2 for panel, 7 for accent, 15 for focus_ring. The
    // count is of accepted lines, so two accent lines give 2 with a single bit. Section and key
    // names are case-sensitive, a colour needs 6 or 8 digits, and a comment after it needs a space
    // in front: "#00FF00 # green" is taken, "#00FF00#1" is not.
    const Case cases[] = {
        {"[colors]\naccent=#ff000080\n", 1, 1u << 7},
        {"[Colors]\naccent=#ff0000\n", 0, 0},
        {"[colors] ; mine\naccent=#ff0000\n", 0, 0},
        {"[colors]\naccent=#f00\naccent=ff0000\n", 0, 0},
        {"[colors]\naccent = #00FF00 # green\n", 1, 1u << 7},
        {"[colors]\naccent = #00FF00#1\n", 0, 0},
        {"accent=#00ff00\n[colors]\n", 0, 0},
        {"[colors]\nAccent=#00ff00\nno equals here\n; accent=#ffffff\n", 0, 0},
        {"[colors]\r\n  panel=#1A2B3C80 ; half\r\nfocus_ring=#000000\r\n[other]\ntext=#ffffff\n", 2,
         (1u << 2) | (1u << 15)},
        {"[colors]\naccent=#010203\naccent=#040506\n", 2, 1u << 7},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LauncherThemeOverrides o;
        // Filled with junk, so an expected mask of 0 shows that the parser clears it and does not
        // rely on the caller.
        std::memset(&o, 0xAB, sizeof o);
        testing::internal::CaptureStderr();
        EXPECT_EQ(launcher_theme_overrides_parse(c.text, &o), c.accepted);
        // The text is not needed, but the call is: it ends the capture, and a second capture
        // cannot start while one is open.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(o.mask, c.mask);
    }
    LauncherThemeOverrides o;
    EXPECT_EQ(launcher_theme_overrides_parse(nullptr, &o), 0);
    EXPECT_EQ(o.mask, 0u);

    // Eight digits carry alpha last, so 80 gives 128 / 255.
    launcher_theme_overrides_parse("[colors]\naccent=#ff000080\n", &o);
    expect_color(o.colors[7], 1, 0, 0, 128 / 255.0f);
    // Six digits mean full alpha, and of two lines for one colour the later wins.
    launcher_theme_overrides_parse("[colors]\naccent=#010203\naccent=#040506\n", &o);
    expect_color(o.colors[7], 4 / 255.0f, 5 / 255.0f, 6 / 255.0f, 1);
}

// The first glow line stands before the section and "nothing" has no equals sign, so both pass in
// silence. The reported lines are quoted without their outer spaces.
TEST_F(LauncherTheme, BadLinesInTheSectionAreReportedOthersAreNot) {
    LauncherThemeOverrides o;
    testing::internal::CaptureStderr();
    launcher_theme_overrides_parse("glow=#123456\n[colors]\n  glow = #123456  \naccent=#f00\nnothing\n", &o);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "holvan-ui: theme_game.ini: skipped \"glow = #123456\"\n"
              "holvan-ui: theme_game.ini: skipped \"accent=#f00\"\n");
}

TEST_F(LauncherTheme, FileIsReadUpTo64KiBAndMarksTheLoad) {
    TempDir dir("launcher-theme");
    // The accent line crosses the 65,536-byte mark, so only its first part is read: skipped.
    std::string text = "[colors]\npanel=#102030\n";
    // Fills with one line of spaces up to 65,526 bytes, so the accent line starts 10 bytes before
    // the limit and exactly "accent=#00" of it is read.
    text += std::string(65526 - text.size() - 1, ' ') + "\n";
    text += "accent=#00ff00\n";
    text.resize(70000, ' ');
    const auto path = dir.write("theme_game.ini", text);
    testing::internal::CaptureStderr();
    EXPECT_EQ(launcher_theme_load_game_overrides(path.string().c_str()), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("skipped \"accent=#00\""), std::string::npos) << err;
    EXPECT_EQ(launcher_theme_game_overrides_loaded(), 1);
    // Only the panel line was accepted.
    EXPECT_EQ(launcher_theme_game_overrides()->mask, 1u << 2);

    // A file that cannot be found empties the overrides, yet the loaded flag still reads 1 below.
    // The flag alone does not tell that a colour is overridden.
    EXPECT_EQ(launcher_theme_load_game_overrides((dir / "missing.ini").string().c_str()), 0);
    EXPECT_EQ(launcher_theme_game_overrides()->mask, 0u);
    EXPECT_EQ(launcher_theme_game_overrides_loaded(), 1);
}

TEST_F(LauncherTheme, OverridesApplyOverEveryPalette) {
    TempDir dir("launcher-theme");
    const auto path = dir.write("theme_game.ini", "[colors]\nbackground=#ff0000\nfocus_ring=#00ff0080\n");
    ASSERT_EQ(launcher_theme_load_game_overrides(path.string().c_str()), 2);
    // The cast gives the null the same type as the strings; with a bare nullptr the list's element
    // type could not be deduced.
    for (const char* name : {"psx", "ps2", "dreamcast", "nes", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(name ? name : "(null)");
        const ::LauncherTheme t = theme_of(name);
        expect_color(t.background, 1, 0, 0, 1);
        expect_color(t.focus_ring, 0, 1, 0, 128 / 255.0f);
        expect_color(t.good, 0.275f, 0.89f, 0.608f, 1);  // not overridden
    }
    ::LauncherTheme t = theme_of("psx");
    // The return value is the mask of the colours laid over, background at bit 0 and focus_ring at
    // bit 15. The theme already has them from theme_of, and applying them again reports the same
    // bits.
    EXPECT_EQ(launcher_theme_apply_game_overrides(&t), (1u << 0) | (1u << 15));
}

}  // namespace theme_tests
