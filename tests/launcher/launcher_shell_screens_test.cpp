// Golden screenshots of the launcher's normal screen: the dashboard at the default and at a small
// window size, the BIOS prompt after PLAY, and the skip-launcher confirmation.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_views.h"
#include "launcher_gl_harness.h"
#include "launcher_model_fixture.h"

namespace {

struct ShellScreen {
    GlScreen screen;
    PsxHost host;
    std::string disc = (std::filesystem::temp_directory_path() / "lwindow_screens_disc.bin").string();
    std::unique_ptr<LauncherModel> m;
    LauncherTheme th{};
    ShellScreen(int w, int h) : screen(w, h) {
        std::ofstream(disc, std::ios::binary) << std::string(4096, 'd');
        m = built_model(&host.settings, &host.info, disc.c_str());
        launcher_theme_for_game(&th, "psx");
        g_th = &th;
    }
    ~ShellScreen() {
        g_th = nullptr;
        std::filesystem::remove(disc);
    }
    void check(const char* name) {
        if (!screen.ok()) GTEST_SKIP() << screen.error();
        screen.use_launcher_fonts("psx");
        const auto draw = [&] { draw_ui(m.get(), &th, float(screen.width())); };
        // Three frames: windows and pop-ups size themselves on the first ones.
        screen.frame(draw);
        screen.frame(draw);
        const std::vector<uint8_t> px = screen.frame(draw);
        const std::string why = golden_mismatch(name, px, screen.width(), screen.height());
        EXPECT_TRUE(why.empty()) << name << ": " << why;
    }
};

}  // namespace

TEST(LauncherShellScreens, DashboardDefaultSize) {
    ShellScreen s(1100, 880);
    s.check("shell_dashboard_1100x880");
}

TEST(LauncherShellScreens, DashboardSmallWindow) {
    ShellScreen s(800, 600);
    s.check("shell_dashboard_800x600");
}

TEST(LauncherShellScreens, BiosPrompt) {
    ShellScreen s(1100, 880);
    s.m->bios_applies = 1;
    s.m->bios_ok = 0;
    std::snprintf(s.m->settings.bios_path, sizeof s.m->settings.bios_path, "%s", "/bios/SCPH-1001.BIN");
    ASSERT_EQ(press_play(s.m.get()), 0);
    s.check("shell_bios_prompt");
}

TEST(LauncherShellScreens, SkipLauncherConfirmation) {
    ShellScreen s(1100, 880);
    s.m->skip_confirm = 1;
    s.check("shell_skip_confirm");
}
