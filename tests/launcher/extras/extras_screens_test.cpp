// Golden screenshots of the battery save and password rows under a test description of a
// cartridge console of the family: a save file with the last import's result, and the password
// row above it.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdio>
#include <memory>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_save_panel.h"
#include "tests/launcher/launcher_gl_harness.h"
#include "tests/launcher/launcher_model_fixture.h"
#include "tests/support/test_files.h"

namespace {

TEST(BatterySave, ScreenSaveAndPasswordRows) {
    GlScreen screen(560, 170);
    if (!screen.ok()) GTEST_SKIP() << screen.error();
    TempDir dir("battery-screen");
    const std::string save = dir.write("Super Adventure (USA).srm", std::string(8192, '\0')).string();
    const std::string password = (dir / "password.txt").string();
    PsxHost host;
    host.info.system_name = "SUPER NINTENDO";
    std::unique_ptr<LauncherModel> m = built_model(&host.settings, &host.info);
    m->native_save_path = save.c_str();
    m->native_save_size = 8192;
    std::snprintf(m->native_save_message, sizeof m->native_save_message, "%s", "Imported 8192 native save bytes.");
    m->password_text_path = password.c_str();
    m->password_text_label = "Continue code";
    LauncherTheme th{};
    launcher_theme_for_game(&th, "SUPER NINTENDO");
    g_th = &th;
    const auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(560, 170));
        ImGui::Begin("##save", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        panel_save_draw(m.get(), &th);
        ImGui::End();
    };
    screen.use_launcher_fonts("SUPER NINTENDO");
    screen.frame(draw, 1.0);
    screen.frame(draw, 1.0);
    const std::vector<uint8_t> px = screen.frame(draw, 1.0);
    g_th = nullptr;
    const std::string why = golden_mismatch("battery_save_rows", px, screen.width(), screen.height());
    EXPECT_TRUE(why.empty()) << why;
}

}  // namespace
