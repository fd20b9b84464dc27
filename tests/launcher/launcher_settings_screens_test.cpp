// Golden screenshots of the Settings view: the General, Display, PGXP and Hotkeys tabs at the
// default window width (two card columns) and at 1500 px (still two: the body is narrower than
// the window), over a fake provider serving the three player-settings pages. The Hotkeys tab is
// the controller screens' hotkey panel.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdio>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_portal.h"
#include "launcher/ui/launcher_views.h"
#include "launcher_gl_harness.h"
#include "launcher_model_fixture.h"
#include "settings_fake_provider.h"
#include "tests/support/switches.h"

namespace {

struct SettingsScreen {
    GlScreen screen;
    PsxHost host;
    FakeProvider fake;
    std::unique_ptr<LauncherModel> m;
    LauncherTheme th{};
    explicit SettingsScreen(int w) : screen(w, 880) {
        set_switch("DBUS_SESSION_BUS_ADDRESS", nullptr);
        launcher_portal_recheck();
        FakeFeature& g = fake.add("psx.runtime.settings", "general", "Startup and input preferences", "General");
        g.options = {fake_bool("video.fast_boot", "true"), fake_int("audio.buffer_ms", "70", 20, 180, 5),
                     fake_bool("controller.mouse_capture", "false"), fake_bool("video.rewind", "false", "Rewind")};
        FakeFeature& d = fake.add("psx.runtime.settings", "display", "Advanced graphics", "Display");
        d.options = {fake_choice("video.dithering", "on", {"on", "fine"}), fake_int("video.bloom", "0", 0, 10),
                     fake_bool("video.pgxp_seam", "false"), fake_bool("video.crt_filter", "false", "CRT filter")};
        FakeFeature& p = fake.add("psx.runtime.settings", "pgxp", "PGXP preferences", "PGXP");
        p.options = {fake_bool("video.geometry_correction", "true"), fake_bool("video.pgxp_culling", "false")};
        host.info.mod_provider = &fake.table;
        host.info.shader_offered = 1;
        host.info.audio_controls_offered = 1;
        m = built_model(&host.settings, &host.info);
        // A verified disc, so the mod-served rows can be changed.
        m->media_selected = 1;
        std::snprintf(m->media_path, sizeof m->media_path, "%s", "/discs/Whirlkart.cue");
        m->disc_verdict = 1;
        launcher_model_set_view(m.get(), LAUNCHER_VIEW_SETTINGS);
        launcher_theme_for_game(&th, "psx");
        g_th = &th;
        launcher_debug_init_script("wait:1000000");
    }
    ~SettingsScreen() {
        launcher_debug_init_script("");
        g_th = nullptr;
    }
    std::vector<uint8_t> frame() {
        return screen.frame([&] {
            launcher_debug_begin_frame();
            draw_ui(m.get(), &th, float(screen.width()));
        });
    }
    void check(const char* tab, const std::string& name) {
        if (!screen.ok()) GTEST_SKIP() << screen.error();
        screen.use_launcher_fonts("psx");
        // The tabs are laid out on the second frame; the third one records where.
        frame();
        frame();
        frame();
        float x = 0, y = 0;
        ASSERT_TRUE(launcher_debug_item_center(tab, &x, &y)) << tab;
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(x, y);
        frame();
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
        io.MousePos = ImVec2(-1000, -1000);
        frame();
        frame();
        const std::vector<uint8_t> px = frame();
        const std::string why = golden_mismatch(name, px, screen.width(), screen.height());
        EXPECT_TRUE(why.empty()) << name << ": " << why;
    }
};

}  // namespace

TEST(LauncherSettingsScreens, EachTabAt1100) {
    for (const char* tab : {"General", "Display", "PGXP", "Hotkeys"}) {
        SettingsScreen s(1100);
        s.check(tab, std::string("settings_") + tab + "_1100");
    }
}

TEST(LauncherSettingsScreens, EachTabAt1500) {
    for (const char* tab : {"General", "Display", "PGXP", "Hotkeys"}) {
        SettingsScreen s(1500);
        s.check(tab, std::string("settings_") + tab + "_1500");
    }
}
