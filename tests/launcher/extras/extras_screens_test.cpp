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

#include "launcher/model/launcher_paks.h"
#include "launcher/ui/launcher_peripherals.h"

namespace {

int inspect_pocket(const char*, const char*, HolvanLauncherCTransferPakInfo* out) {
    std::snprintf(out->title, sizeof out->title, "%s", "Pocket Monsters Blue");
    std::snprintf(out->detail, sizeof out->detail, "%s", "POKEMON BLUE");
    std::snprintf(out->id, sizeof out->id, "%s", "01");
    out->picture = 2;
    return 1;
}

int attach_ok(void*, int, const HolvanLauncherCPeripheralConfig*, char*, int) { return 1; }

TEST(ControllerPaks, ScreenPeripheralsAndTransferPak) {
    GlScreen screen(760, 330);
    if (!screen.ok()) GTEST_SKIP() << screen.error();
    TempDir dir("paks-screen");
    const std::string rom = dir.write("blue.gb", "cart").string();
    PsxHost host;
    host.info.system_name = "NINTENDO 64";
    host.info.players = 4;
    std::unique_ptr<LauncherModel> m = built_model(&host.settings, &host.info);
    m->pak_count = 1;
    m->tpak_supported = 1;
    m->tpak_inspect = &inspect_pocket;
    launcher_model_set_tpak_rom(m.get(), 0, rom.c_str());
    static const HolvanLauncherCPeripheralOption options[] = {{"Nothing attached", 0}, {"64DD disk drive", 1}};
    HolvanLauncherCPeripheral row{};
    row.label = "Expansion port";
    row.options = options;
    row.option_count = 2;
    row.attached = 1;
    row.config.option = 1;
    row.config.read_only = 1;
    std::snprintf(row.config.image, sizeof row.config.image, "%s", "/games/disks/Expansion Disk.ndd");
    std::snprintf(row.note, sizeof row.note, "%s", "The drive connects when the game starts.");
    m->peripheral_rows = &row;
    m->peripheral_count = 1;
    m->peripheral_attach = &attach_ok;
    LauncherTheme th{};
    launcher_theme_for_game(&th, "NINTENDO 64");
    g_th = &th;
    const auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(380, 330));
        ImGui::Begin("##pak", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        pak_body_transfer(m.get(), th, 0);
        ImGui::End();
        ImGui::SetNextWindowPos(ImVec2(380, 0));
        ImGui::SetNextWindowSize(ImVec2(380, 330));
        ImGui::Begin("##devices", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        draw_peripherals(m.get(), th);
        ImGui::End();
    };
    screen.use_launcher_fonts("NINTENDO 64");
    screen.frame(draw, 1.0);
    screen.frame(draw, 1.0);
    const std::vector<uint8_t> px = screen.frame(draw, 1.0);
    g_th = nullptr;
    const std::string why = golden_mismatch("controller_paks_panels", px, screen.width(), screen.height());
    EXPECT_TRUE(why.empty()) << why;
}

}  // namespace
