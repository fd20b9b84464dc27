// Golden screenshots of the launcher's normal screen: the dashboard at the default and at a small
// window size, the BIOS prompt after PLAY, and the skip-launcher confirmation.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "launcher/model/launcher_model.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/launcher_portal.h"
#include "launcher/ui/launcher_setup_wizard.h"
#include "launcher/ui/launcher_views.h"
#include "launcher_gl_harness.h"
#include "launcher_model_fixture.h"
#include "tests/support/switches.h"

namespace {

struct ShellScreen {
    GlScreen screen;
    PsxHost host;
    // A folder of this process's own: the tests run in parallel processes and each removes its disc
    // at the end; the file name is the one the pictures show.
    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("lwindow-screens-" + std::to_string(getpid()));
    std::string disc = (folder / "lwindow_screens_disc.bin").string();
    std::unique_ptr<LauncherModel> m;
    LauncherTheme th{};
    explicit ShellScreen(int w, int h, bool with_disc = true) : screen(w, h) {
        std::filesystem::create_directories(folder);
        std::ofstream(disc, std::ios::binary) << std::string(4096, 'd');
        // The pictures show a machine without a desktop portal.
        set_switch("DBUS_SESSION_BUS_ADDRESS", nullptr);
        launcher_portal_recheck();
        m = built_model(&host.settings, &host.info, with_disc ? disc.c_str() : nullptr);
        launcher_theme_for_game(&th, "psx");
        g_th = &th;
    }
    ~ShellScreen() {
        g_th = nullptr;
        g_picker = BuiltinPicker{};
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    void check(const char* name) {
        if (!screen.ok()) GTEST_SKIP() << screen.error();
        screen.use_launcher_fonts("psx");
        const auto draw = [&] {
            draw_ui(m.get(), &th, float(screen.width()));
            draw_setup_wizard_modal(m.get(), &th);
        };
        // Windows, pop-ups and fitted cards (one frame per nesting level) size themselves on the
        // first frames.
        for (int i = 0; i < 5; ++i) screen.frame(draw);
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

// The first-run setup: its two pages, the progress modal, the game page's verdicts and the browser.
TEST(LauncherSetupScreens, WizardToolchainPage) {
    ShellScreen s(1100, 880, false);
    s.m->setup_mode = s.m->setup_wizard_open = 1;
    s.m->toolchain_required = 1;
    s.m->setup_step = 0;
    s.m->toolchain_auto_download = 0;
    s.check("setup_wizard_toolchain");
}

TEST(LauncherSetupScreens, WizardMediaPage) {
    ShellScreen s(1100, 880, false);
    s.m->setup_mode = s.m->setup_wizard_open = 1;
    s.check("setup_wizard_media");
}

TEST(LauncherSetupScreens, ProgressAtFortyPercent) {
    ShellScreen s(1100, 880);
    s.m->setup_mode = s.m->setup_wizard_open = 1;
    s.m->job_running = 1;  // drawn only: no worker runs
    s.m->job_progress = 0.4f;
    std::snprintf(s.m->job_title, sizeof s.m->job_title, "%s", "Preparing disc");
    std::snprintf(s.m->job_status, sizeof s.m->job_status, "%s", "Downloading portable cmake/clang…");
    s.check("setup_progress_40");
    s.m->job_running = 0;
}

TEST(LauncherSetupScreens, ProgressPulsing) {
    ShellScreen s(1100, 880);
    s.m->setup_mode = s.m->setup_wizard_open = 1;
    s.m->job_running = 1;
    s.m->job_progress = -1;
    s.m->spinner_phase = 0.5f;
    std::snprintf(s.m->job_status, sizeof s.m->job_status, "%s",
                  "WARNING: DO NOT close the launcher while the rebuild runs. This line is long enough to be cut "
                  "inside two lines of the status area, so the bar below it never moves as the messages change.");
    s.check("setup_progress_pulse");
    s.m->job_running = 0;
}

TEST(LauncherSetupScreens, GamePageRefusedDisc) {
    ShellScreen s(1100, 880);
    s.m->disc_verdict = 3;
    s.m->disc_refused = 1;
    std::snprintf(s.m->disc_serial, sizeof s.m->disc_serial, "%s", "SLUS-00001");
    s.check("setup_game_refused");
}

TEST(LauncherSetupScreens, BuiltinBrowser) {
    // A fixed folder, so the folder field reads the same in every checkout.
    const std::filesystem::path tree = "/tmp/vessik-golden-browser";
    std::filesystem::remove_all(tree);
    std::filesystem::create_directories(tree / "Discs");
    for (const char* f : {"GAME.CUE", "game.bin", "notes.txt", "Track 02.bin"}) std::ofstream(tree / f) << "x";
    ShellScreen s(1100, 880);
    PickRequest r;
    r.filters = {"*.cue", "*.bin"};
    r.filter_name = "Disc images";
    r.start_path = tree.string();
    open_builtin_picker(nullptr, std::move(r));
    s.check("setup_browser");
    std::filesystem::remove_all(tree);
}
