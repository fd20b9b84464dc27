// Golden screenshots of the controller screens: the dashboard's controller panel, the
// configuration view of a keyboard and of a gamepad player, a capture prompt and the hotkey panel.
#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>

#include <cstdlib>
#include <string>

#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/launcher_ini.h"
#include "launcher/model/launcher_capture.h"
#include "launcher/model/launcher_controllers.h"
#include "launcher/model/launcher_model.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_controller_panel.h"
#include "launcher/ui/launcher_controller_view.h"
#include "launcher/ui/launcher_hotkeys.h"
#include "launcher/ui/launcher_input_sources.h"
#include "launcher_gl_harness.h"
#include "launcher_model_fixture.h"
#include "tests/support/switches.h"
#include "tests/support/test_files.h"

namespace {

// Gives the gamepad player a device identity although no pad is connected.
constexpr const char* kGuid = "030000005e0400008e02000010010000";

// Members are destroyed in reverse order, so the model goes before the host whose settings and
// info it was given, and the temporary folder goes after both.
struct ControllerScreen {
    GlScreen screen{1100, 880};
    TempDir dir;
    PsxHost host;
    std::unique_ptr<LauncherModel> m;
    LauncherTheme th{};
    ControllerScreen() {
        // Static, because host.info still points at the array after the constructor has returned.
        static const char* const kShortcuts[] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};
        host.info.host_shortcut_labels = kShortcuts;
        host.info.host_shortcut_count = 4;
        // Set before the bindings load, so that keyboard profiles come from the temporary folder
        // and not from the user's own.
        set_switch("HOLVAN_UI_KEYBOARD_PROFILES_DIR", (dir.path() / "profiles").string().c_str());
        m = built_model(&host.settings, &host.info);
        launcher_binds_load(m.get(), (dir.path() / "config.ini").string().c_str(),
                            (dir.path() / "keybinds.ini").string().c_str());
        // Reporting no pads keeps the pictures independent of what is plugged into the machine.
        launcher_pads_frame(nullptr, 0);
        launcher_theme_for_game(&th, "psx");
        g_th = &th;
    }
    // The global theme pointer aims into this object and must not outlive it. The switch is
    // process-wide and would otherwise stay set for later tests.
    ~ControllerScreen() {
        g_th = nullptr;
        set_switch("HOLVAN_UI_KEYBOARD_PROFILES_DIR", nullptr);
    }
    void check(const char* name, const std::function<void()>& body) {
        // The skip returns from this helper only, so check() has to stay the last statement of a
        // test.
        if (!screen.ok()) GTEST_SKIP() << screen.error();
        screen.use_launcher_fonts("psx");
        const auto draw = [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(float(screen.width()), float(screen.height())));
            ImGui::Begin("screen", nullptr, ImGuiWindowFlags_NoDecoration);
            body();
            ImGui::End();
        };
        // ImGui lays out windows from sizes measured in the frame before, so five frames are drawn
        // to let the layout settle and only the sixth is compared.
        for (int i = 0; i < 5; ++i) screen.frame(draw);
        const std::vector<uint8_t> px = screen.frame(draw);
        const std::string why = golden_mismatch(name, px, screen.width(), screen.height());
        // An empty string means the picture matched; otherwise the text is the reason.
        EXPECT_TRUE(why.empty()) << name << ": " << why;
    }
    void gamepad_player() {
        launcher_model_set_source(m.get(), 0, LAUNCHER_SRC_GAMEPAD, 0, "Arcade Pad", kGuid);
        launcher_binds_refresh(m.get());
    }
};

TEST(LauncherControllerScreens, ControllerPanel) {
    ControllerScreen s;
    launcher_model_set_source(s.m.get(), 0, LAUNCHER_SRC_KEYBOARD, 0, nullptr, nullptr);
    s.check("controller_panel", [&] { panel_controller_draw(s.m.get(), &s.th); });
}

TEST(LauncherControllerScreens, KeyboardPlayerView) {
    ControllerScreen s;
    launcher_model_set_source(s.m.get(), 0, LAUNCHER_SRC_KEYBOARD, 0, nullptr, nullptr);
    // Players count from 1 in this call but from 0 in launcher_model_set_source, so both lines
    // mean player 1. The 5 is the row, the 1 after it the slot.
    launcher_binds_set_button_slot(s.m.get(), 1, 5, 1, SDL_SCANCODE_X);  // Circle's alternate = Cross's key
    s.check("controller_view_keyboard", [&] { draw_controller_config_view(s.m.get(), s.th); });
}

TEST(LauncherControllerScreens, GamepadPlayerView) {
    ControllerScreen s;
    s.gamepad_player();
    s.check("controller_view_gamepad", [&] { draw_controller_config_view(s.m.get(), s.th); });
}

TEST(LauncherControllerScreens, CapturePrompt) {
    ControllerScreen s;
    launcher_model_set_source(s.m.get(), 0, LAUNCHER_SRC_KEYBOARD, 0, nullptr, nullptr);
    // Row 6 is Cross and slot 0 its primary key. The capture is only begun, never fed an event, so
    // it is still waiting when the picture is taken.
    launcher_model_begin_capture_slot(s.m.get(), 6, 0);
    s.check("controller_capture_prompt", [&] { draw_controller_config_view(s.m.get(), s.th); });
}

TEST(LauncherControllerScreens, HotkeyPanel) {
    ControllerScreen s;
    // Two hotkeys on F5 put a clash into the picture.
    launcher_binds_set_hotkey(&s.m->keymap, 7, SDLK_F5, 0);
    launcher_binds_set_hotkey(&s.m->keymap, 9, SDLK_F5, 0);
    s.check("controller_hotkeys", [&] { panel_hotkeys_draw(s.m.get(), &s.th); });
}

}  // namespace
