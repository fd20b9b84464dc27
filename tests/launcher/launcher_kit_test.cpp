// The visual kit and the fonts on a headless ImGui context: left elision, settings widths in the
// normal and compact layouts, tab rows (limit, clamping, stepping, column fall-back, clicks),
// the disabled call-to-action, the console checks; the font build's fall-back and rebuild.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "imgui_headless.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_fonts.h"
#include "tests/launcher/launcher_model_fixture.h"

namespace {

// Returned by value: a test that hands out its address, as the click test does through g_th, has
// to keep its own copy alive.
LauncherTheme psx() {
    LauncherTheme t;
    launcher_theme_for_game(&t, "psx");
    return t;
}

// Draws `body` inside a borderless window whose content region is exactly `w` wide.
void in_box(float w, const std::function<void()>& body) {
    // Begin reads the padding, so it is pushed before and popped straight after; `body` then draws
    // with the normal style. Zero padding is what makes the content as wide as the window.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(w, 400));
    // NoDecoration also rules out a scrollbar, which would take its width from the content.
    ImGui::Begin("box", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar();
    body();
    ImGui::End();
}

}  // namespace

TEST(LauncherKit, ElideLeftKeepsTheLongestTail) {
    ImGuiHeadless gui(800, 600);
    gui.frame([] {
        const char* path = "/home/player/games/a-very-long-folder/disc.cue";
        char out[320];
        elide_left(path, 1000, out, sizeof out);
        EXPECT_STREQ(out, path);
        // The room is measured from the expected text itself, so the test holds for whatever font
        // is loaded. The literal is split because the "f" of "folder" would otherwise be read as
        // part of the hex escape.
        const float room = ImGui::CalcTextSize("\xE2\x80\xA6" "folder/disc.cue").x;
        elide_left(path, room, out, sizeof out);
        EXPECT_STREQ(out, "\xE2\x80\xA6" "folder/disc.cue");
        // Even the ellipsis is wider than one pixel; it is still written, so the result is never
        // empty here.
        elide_left(path, 1, out, sizeof out);
        EXPECT_STREQ(out, "\xE2\x80\xA6");
    });
}

TEST(LauncherKit, SettingsWidthsNeverUnder150OutsideCompact) {
    ImGuiHeadless gui(800, 600);
    const LauncherTheme th = psx();
    gui.frame([&] {
        in_box(300, [&] {
            // A global switch between the two layouts, set explicitly so the test does not depend
            // on what ran before.
            g_psx_compact_settings = false;
            EXPECT_EQ(settings_fit_w("A rather long label for a row", th, 10, false), 150.0f);
            EXPECT_EQ(settings_fit_w("Volume", th, 10, false), 150.0f);
            // A wanted width of 200 lifts the result above the 150 minimum, but it may not exceed
            // the 300 of the box.
            const float wide = settings_fit_w("V", th, 200, true);
            EXPECT_GT(wide, 150.0f);
            EXPECT_LE(wide, 300.0f);
            g_psx_compact_settings = true;
            // The same arguments gave 150 in the normal layout.
            EXPECT_FLOAT_EQ(settings_fit_w("Volume", th, 10, false), 156.0f);
            // Put back because the global outlives this test.
            g_psx_compact_settings = false;
        });
    });
}

TEST(LauncherKit, CycleWidthFitsTheWidestLabel) {
    ImGuiHeadless gui(800, 600);
    const LauncherTheme th = psx();
    PsxHost host;
    const auto m = built_model(&host.settings, &host.info);
    gui.frame([&] {
        in_box(700, [&] {
            float widest = 0;
            // The lambda captures nothing, so `widest` travels through the user pointer, and the
            // expected width comes from the labels the model itself walks through.
            launcher_model_each_cycle_label(
                m.get(), launcher_model_cycle_scaling_filter, launcher_model_scaling_filter_label,
                [](const char* text, void* user, int) { settings_measure_label(text, static_cast<float*>(user)); },
                &widest);
            // Without a measured label the comparison below would only test the 150 minimum.
            ASSERT_GT(widest, 0.0f);
            // The frame padding applies on the left and on the right, hence twice.
            const float pad = 2 * ImGui::GetStyle().FramePadding.x;
            EXPECT_FLOAT_EQ(settings_cycle_w(m.get(), "Filter", th, launcher_model_cycle_scaling_filter,
                                             launcher_model_scaling_filter_label),
                            std::max(150.0f, widest + pad));
        });
    });
}

TEST(LauncherKit, TabRowsClampStepAndFallBack) {
    ImGuiHeadless gui(800, 600);
    const LauncherTheme th = psx();
    const HvuiPlayerTabsLook look = dash_tabs_look(th);
    const char* labels[9] = {"P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8", "P9"};
    gui.frame([&] {
        in_box(600, [&] {
            EXPECT_EQ(hvui_tab_rows("a", 9, 8, labels, nullptr, 600, look, 4, 0, nullptr), 7);  // 8 shown
            // Selection 8 lies beyond three tabs and is clamped to the last one, index 2.
            EXPECT_EQ(hvui_tab_rows("b", 3, 8, labels, nullptr, 600, look, 4, 0, nullptr), 2);
            // A step of -1 from the first tab wraps to the last; the next line wraps from 3
            // forward to 0.
            EXPECT_EQ(hvui_tab_rows("c", 4, 0, labels, nullptr, 600, look, 4, -1, nullptr), 3);
            EXPECT_EQ(hvui_tab_rows("d", 4, 3, labels, nullptr, 600, look, 4, 1, nullptr), 0);
            // With no tabs the result is 0, although 3 was passed as the selection.
            EXPECT_EQ(hvui_tab_rows("e", 0, 3, labels, nullptr, 600, look, 4, 0, nullptr), 0);
        });
    });
    // Three tabs of 100 with gaps of 4 need 308 of the 400, so all fit. At 150 three need 458 but
    // two need 304; at 250 two already need 504, which leaves one column.
    EXPECT_EQ(hvui_tab_columns(3, 100, 400, 4, 3), 3);
    EXPECT_EQ(hvui_tab_columns(3, 150, 400, 4, 3), 2);
    EXPECT_EQ(hvui_tab_columns(3, 250, 400, 4, 3), 1);
    EXPECT_EQ(dash_tabs_look(th).height, 34.0f);
}

TEST(LauncherKit, TabClickAndDisabledCallToAction) {
    ImGuiHeadless gui(800, 600);
    const LauncherTheme th = psx();
    // Points at this test's local theme, so it is set before the first frame and cleared at the
    // end.
    g_th = &th;
    const HvuiPlayerTabsLook look = dash_tabs_look(th);
    const char* labels[4] = {"P1", "P2", "P3", "P4"};
    int tab = 0;
    int pressed_off = 0, pressed_on = 0;
    // The click helper is given this same function, so the widgets keep their ids and places
    // between the frames of a click.
    auto draw = [&] {
        in_box(400, [&] {
            tab = hvui_tab_rows("tabs", 4, tab, labels, nullptr, 400, look, 4, 0, nullptr);
            ImGui::SetCursorPos(ImVec2(0, 100));
            // Added up rather than assigned, so a press in any of the frames drawn is counted.
            pressed_off += neon_cta("##off", "PLAY", ImVec2(200, 50), false, true);
            ImGui::SetCursorPos(ImVec2(0, 200));
            pressed_on += neon_cta("##on", "PLAY", ImVec2(200, 50), true, true);
        });
    };
    gui.frame(draw);
    // x is 353, inside the fourth column, which runs from 303 to 400; y 17 is the middle of the
    // 34-pixel row.
    gui.click(3 * 101 + 50, 17, draw);  // the fourth of four columns of 97 + 4
    EXPECT_EQ(tab, 3);
    // The centre of the disabled button, which covers y 100 to 150; the enabled one is hit at the
    // same spot 100 pixels lower.
    gui.click(100, 125, draw);
    EXPECT_EQ(pressed_off, 0);
    gui.click(100, 225, draw);
    EXPECT_EQ(pressed_on, 1);
    g_th = nullptr;
}

TEST(LauncherKit, ConsoleChecks) {
    EXPECT_TRUE(launcher_console_is_gamecube("GameCube"));
    EXPECT_TRUE(launcher_console_is_gamecube("GCN"));
    EXPECT_FALSE(launcher_console_is_gamecube(nullptr));
    EXPECT_FALSE(launcher_console_is_gamecube("psx"));
    EXPECT_TRUE(launcher_console_is_wii("NintendoWii"));
    EXPECT_FALSE(launcher_console_is_wii(""));
    // "NintendoWii" matches but "wiiu" does not, so a plain search for "wii" would not be enough.
    EXPECT_FALSE(launcher_console_is_wii("wiiu"));
    EXPECT_FALSE(is_ps2_host(nullptr));
}

TEST(LauncherFonts, FailingMainFaceFallsBackAndScaleRebuilds) {
    ImGuiHeadless gui(800, 600);
    const LauncherTheme th = psx();
    const std::string dir = LAUNCHER_FONT_DIR;
    const std::string lato = dir + "/LatoLatin-Regular.ttf", jp = dir + "/NotoSansJP-Subset.ttf",
                      sym = dir + "/NotoSansSymbols2-Regular.ttf";
    // The counter runs on across the process, so the checks below compare with this starting
    // value.
    const int before = launcher_fonts_build_count();
    // False reports the missing main face, yet the call still leaves a built atlas with one
    // 18-pixel font, and it counts as a build.
    EXPECT_FALSE(apply_scale(th, 1.0f, "/nonexistent/font.ttf", "/nonexistent/jp.ttf", "", nullptr));
    ImGuiIO& io = ImGui::GetIO();
    ASSERT_EQ(io.Fonts->Fonts.Size, 1);
    EXPECT_TRUE(io.Fonts->IsBuilt());
    EXPECT_FLOAT_EQ(io.Fonts->Fonts[0]->FontSize, 18.0f);
    EXPECT_EQ(launcher_fonts_build_count(), before + 1);

    // At scale 2 the face is built at 36 pixels and drawn with a global factor of 0.5, so text
    // keeps its size of 18 in ImGui units while gaining detail.
    ASSERT_TRUE(apply_scale(th, 2.0f, lato.c_str(), jp.c_str(), sym.c_str(), nullptr));
    EXPECT_EQ(launcher_fonts_build_count(), before + 2);
    EXPECT_FLOAT_EQ(io.Fonts->Fonts[0]->FontSize, 36.0f);
    EXPECT_FLOAT_EQ(io.FontGlobalScale, 0.5f);
    // Fetched after the rebuild, since the atlas now holds new fonts. The lookup without fall-back
    // returns null for a missing glyph, where the ordinary one would return a substitute and hide
    // the gap.
    const ImFont* f = io.Fonts->Fonts[0];
    EXPECT_NE(f->FindGlyphNoFallback(0x3042), nullptr);  // hiragana a, from the Japanese face
    EXPECT_NE(f->FindGlyphNoFallback(0x2605), nullptr);  // black star, from the symbols face
    EXPECT_NE(f->FindGlyphNoFallback('A'), nullptr);
    // The style follows the theme.
    EXPECT_FLOAT_EQ(ImGui::GetStyle().FrameRounding, th.radius_sm);
    // ImGui keeps colours as x, y, z, w for red, green, blue and alpha, so z is the blue part.
    EXPECT_FLOAT_EQ(ImGui::GetStyle().Colors[ImGuiCol_CheckMark].z, th.accent.b);
    gui.frame([] { ImGui::Text("drawn with the new atlas"); });

    char out[16];
    // Plain ASCII has to come through both directions unchanged.
    emoji_display("abc", out, sizeof out);
    EXPECT_STREQ(out, "abc");
    emoji_restore("abc", out);
    EXPECT_STREQ(out, "abc");
}
