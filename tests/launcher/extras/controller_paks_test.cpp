// Controller paks under a test description naming the family's Nintendo 64 port: the pak port
// count, the pak kinds with and without the host's choice array, the Transfer Pak files with the
// host's refusals, and the launch blocker; and that this program's console has no pak ports.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_paks.h"
#include "tests/launcher/launcher_model_fixture.h"
#include "tests/support/test_files.h"

namespace {

// The host's inspection: refuses cartridges named "bad*", and saves named "wrong*".
int inspect(const char* rom, const char* save, HolvanLauncherCTransferPakInfo* out) {
    const std::string r = rom, name = r.substr(r.find_last_of('/') + 1);
    std::snprintf(out->title, sizeof out->title, "%s", name.c_str());
    out->rom_refused = name.rfind("bad", 0) == 0;
    if (save) {
        const std::string s = save;
        out->save_refused = s.substr(s.find_last_of('/') + 1).rfind("wrong", 0) == 0;
    }
    if (name == "bad-quiet.gb") return 1;  // refused without a message
    if (out->rom_refused || out->save_refused) std::snprintf(out->message, sizeof out->message, "Not a Game Boy cartridge.");
    return 1;
}

struct ControllerPaks : ::testing::Test {
    TempDir dir{"paks"};
    PsxHost host;
    std::unique_ptr<LauncherModel> m;
    void SetUp() override {
        holvan_launcher_set_n64_pak_options(0, nullptr);
        host.info.system_name = "NINTENDO 64";
        host.info.players = 4;
        m = built_model(&host.settings, &host.info);
        m->pak_count = 2;
        m->tpak_inspect = &inspect;
        m->tpak_supported = 1;
    }
    void TearDown() override { holvan_launcher_set_n64_pak_options(0, nullptr); }
    std::string file(const char* name, const char* text = "x") { return dir.write(name, text).string(); }
};

TEST_F(ControllerPaks, PortCountFollowsTheHost) {
    EXPECT_EQ(launcher_model_pak_ports(m.get()), 4);  // the row has paks: the players count
    m->pak_count = 0;
    EXPECT_EQ(launcher_model_pak_ports(m.get()), 0);
    int32_t choices[4] = {0, 2, 0, 0};
    holvan_launcher_set_n64_pak_options(0, choices);
    EXPECT_EQ(launcher_model_pak_ports(m.get()), 0);
    holvan_launcher_set_n64_pak_options(3, choices);
    EXPECT_EQ(launcher_model_pak_ports(m.get()), 4);  // not limited by pak_count
    EXPECT_EQ(launcher_model_n64_pak_kind(m.get(), 1), 2);
    launcher_model_set_n64_pak_kind(m.get(), 0, 1);
    EXPECT_EQ(choices[0], 1);
    EXPECT_EQ(launcher_model_tpak_enabled(m.get(), 0), 1);
    holvan_launcher_set_n64_pak_options(7, nullptr);
    EXPECT_EQ(launcher_model_n64_pak_options(m.get()), 1);
}

TEST_F(ControllerPaks, KindSwitchWithoutAChoiceArray) {
    // pak_override: 0 automatic (on while a cartridge is chosen), 1 on, -1 off.
    const struct { int32_t override_before; bool rom; int kind; int32_t override_after; } cases[] = {
        {0, false, 0, 0}, {0, false, 1, 1}, {0, true, 1, 0}, {0, true, 0, -1},
        {1, false, 2, 1}, {1, false, 0, -1}, {-1, true, 0, -1}, {-1, false, 2, 1},
    };
    const std::string rom = file("game.gb");
    for (const auto& c : cases) {
        std::snprintf(m->settings.tpak_rom[0], 512, "%s", c.rom ? rom.c_str() : "");
        m->settings.pak_override[0] = c.override_before;
        launcher_model_set_n64_pak_kind(m.get(), 0, c.kind);
        EXPECT_EQ(m->settings.pak_override[0], c.override_after) << c.override_before << " " << c.rom << " " << c.kind;
    }
    std::snprintf(m->settings.tpak_rom[0], 512, "%s", rom.c_str());
    m->settings.pak_override[0] = 0;
    launcher_model_toggle_tpak(m.get(), 0);
    EXPECT_EQ(m->settings.pak_override[0], -1);  // a cartridge is chosen, so it was on
}

TEST_F(ControllerPaks, TransferPakFilesAndRefusals) {
    const std::string rom = file("pocket.gb"), other = file("other.gb"), save = file("pocket.sav");
    launcher_model_set_tpak_rom(m.get(), 1, rom.c_str());
    EXPECT_EQ(m->settings.pak_override[1], 1);
    EXPECT_TRUE(m->tpak_info_valid[1]);
    EXPECT_STREQ(m->tpak_info[1].title, "pocket.gb");
    launcher_model_set_tpak_save(m.get(), 1, save.c_str());
    launcher_model_set_tpak_rom(m.get(), 1, rom.c_str());  // the same cartridge keeps its save
    EXPECT_EQ(m->settings.tpak_save[1], save);

    // Refused files leave the choice in place and say why.
    launcher_model_set_tpak_rom(m.get(), 1, file("bad.gb").c_str());
    EXPECT_STREQ(m->tpak_refusal[1], "Not a Game Boy cartridge.");
    launcher_model_set_tpak_rom(m.get(), 1, file("bad-quiet.gb").c_str());
    EXPECT_STREQ(m->tpak_refusal[1], "This file cannot be used here.");
    launcher_model_set_tpak_save(m.get(), 1, file("wrong.sav").c_str());
    EXPECT_STREQ(m->tpak_refusal[1], "Not a Game Boy cartridge.");
    EXPECT_EQ(m->settings.tpak_rom[1], rom);
    EXPECT_EQ(m->settings.tpak_save[1], save);

    launcher_model_set_tpak_rom(m.get(), 1, other.c_str());  // another cartridge drops the save
    EXPECT_STREQ(m->settings.tpak_save[1], "");
    EXPECT_STREQ(m->tpak_refusal[1], "");

    const std::string long_path(600, 'p');
    m->tpak_inspect = nullptr;
    launcher_model_set_tpak_rom(m.get(), 0, long_path.c_str());
    EXPECT_EQ(std::string(m->settings.tpak_rom[0]), long_path.substr(0, 511));

    launcher_model_clear_tpak(m.get(), 1);
    EXPECT_STREQ(m->settings.tpak_rom[1], "");
    EXPECT_EQ(m->settings.pak_override[1], 0);
    EXPECT_FALSE(m->tpak_info_valid[1]);
}

TEST_F(ControllerPaks, BlockerNeedsBothReadableFiles) {
    EXPECT_EQ(launcher_model_tpak_blocking_port(m.get()), -1);
    launcher_model_set_n64_pak_kind(m.get(), 0, 1);  // on, without a cartridge
    EXPECT_EQ(launcher_model_tpak_blocking_port(m.get()), 0);
    HolvanLauncherCCartridgeLibrary library{};
    m->cartridge_library = &library;  // the room's cartridges stand in for an empty port
    EXPECT_EQ(launcher_model_tpak_blocking_port(m.get()), -1);
    m->cartridge_library = nullptr;

    launcher_model_set_tpak_rom(m.get(), 0, file("pocket.gb").c_str());
    EXPECT_EQ(launcher_model_tpak_blocking_port(m.get()), 0);  // no save yet
    const std::string save = file("pocket.sav", "");
    launcher_model_set_tpak_save(m.get(), 0, save.c_str());
    EXPECT_EQ(launcher_model_tpak_blocking_port(m.get()), 0);  // an empty save is unreadable
    dir.write("pocket.sav", "saved");
    EXPECT_EQ(launcher_model_tpak_blocking_port(m.get()), 0);
    launcher_model_refresh_tpak_files(m.get());
    EXPECT_EQ(launcher_model_tpak_blocking_port(m.get()), -1);
    m->game_running = 1;
    m->tpak_rom_readable[0] = 0;
    EXPECT_EQ(launcher_model_tpak_blocking_port(m.get()), -1);
    EXPECT_EQ(launcher_model_tpak_file_readable(dir.path().string().c_str()), 0);
}

TEST_F(ControllerPaks, ThisConsoleHasNone) {
    static PsxHost psx;
    m = built_model(&psx.settings, &psx.info);
    EXPECT_EQ(launcher_model_pak_ports(m.get()), 0);
    const HolvanLauncherCSettings before = m->settings;
    launcher_model_set_n64_pak_kind(m.get(), 0, 1);
    launcher_model_set_tpak_rom(m.get(), 0, "/x.gb");
    launcher_model_toggle_tpak(m.get(), 1);
    EXPECT_EQ(std::memcmp(&before, &m->settings, sizeof before), 0);
    m->tpak_supported = 1;
    EXPECT_EQ(launcher_model_tpak_blocking_port(m.get()), -1);
}

}  // namespace

#include "launcher/ui/launcher_peripherals.h"
#include "launcher/ui/launcher_pick.h"
#include "tests/launcher/launcher_ui_drive.h"

namespace {

// Port 0's Transfer Pak body in a window of its own.
UiDrive body_ui(LauncherModel* m) {
    return UiDrive([m](const LauncherTheme* th) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 400));
        ImGui::Begin("pak", nullptr, ImGuiWindowFlags_NoSavedSettings);
        pak_body_transfer(m, *th, 0);
        ImGui::End();
    });
}

TEST_F(ControllerPaks, BodyShowsTheCartridgeAndItsSave) {
    const std::string rom = file("pocket.gb");
    launcher_model_set_tpak_rom(m.get(), 0, rom.c_str());
    UiDrive ui = body_ui(m.get());
    ui.show();
    EXPECT_TRUE(ui.has("pocket.gb"));
    EXPECT_TRUE(ui.has("No save selected"));

    // The cartridge file goes away: its name stays, muted, with the note; Clear still empties it.
    std::filesystem::remove(rom);
    launcher_model_refresh_tpak_files(m.get());
    ui.show();
    EXPECT_TRUE(ui.has("Cartridge file unavailable"));
    ASSERT_TRUE(ui.click("Clear cartridge"));
    EXPECT_STREQ(m->settings.tpak_rom[0], "");
    EXPECT_EQ(launcher_model_tpak_enabled(m.get(), 0), 1);  // plugged in, empty
    ui.show();
    EXPECT_TRUE(ui.has("No cartridge"));
}

}  // namespace

namespace {

// The host's cartridge catalog: "blue.gb (USA)" is at hand, "red.gb (USA)" must be located, and
// only a file named red.gb is that cartridge.
struct Catalog {
    std::string blue, red;
    HolvanLauncherCCartridgeCatalog record{};
    static int entry(void* user, int index, char* name, int name_size, char* path, int path_size, int* present) {
        const Catalog& c = *static_cast<Catalog*>(user);
        if (index < 0 || index > 1) return 0;
        std::snprintf(name, size_t(name_size), "%s", index == 0 ? "blue.gb (USA)" : "red.gb (USA)");
        std::snprintf(path, size_t(path_size), "%s", index == 0 ? c.blue.c_str() : "/nowhere/red.gb");
        *present = index == 0;
        return 1;
    }
    static int match(void*, int index, const char* path) {
        const std::string p = path;
        return index == 1 && p.size() >= 6 && p.compare(p.size() - 6, 6, "red.gb") == 0;
    }
    explicit Catalog(std::string blue_path) : blue(std::move(blue_path)) {
        record.user = this;
        record.count = 2;
        record.entry = &entry;
        record.match = &match;
    }
};

TEST_F(ControllerPaks, CatalogListsTheCartridgesItKnows) {
    Catalog catalog(file("blue.gb"));
    m->cartridge_catalog = &catalog.record;
    launcher_model_set_tpak_rom(m.get(), 0, catalog.blue.c_str());
    UiDrive ui = body_ui(m.get());
    ui.show();
    EXPECT_TRUE(ui.has("blue.gb"));
    EXPECT_TRUE(ui.has("Battery save"));
    EXPECT_FALSE(ui.item("Browse cartridge")) << "the list replaces the cartridge buttons";

    // A cartridge the catalog does not list is taken out; the pak stays plugged in, empty.
    launcher_model_set_tpak_rom(m.get(), 0, file("green.gb").c_str());
    ui.show();
    EXPECT_STREQ(m->settings.tpak_rom[0], "");
    EXPECT_EQ(launcher_model_tpak_enabled(m.get(), 0), 1);
    EXPECT_TRUE(ui.has("No Cartridge"));
    EXPECT_FALSE(ui.has("Battery save"));

    // A listed cartridge whose file is elsewhere is located, and the catalog checks the file.
    g_native_picker_failed = true;
    auto choose_red = [&] {
        ASSERT_TRUE(ui.click("##cartridge"));
        ui.frame();
        ImGuiWindow* list = ImGuiHeadless::window("##Combo");
        ASSERT_NE(list, nullptr);
        const float row = ImGui::GetTextLineHeightWithSpacing();
        ui.click_at(list->Pos.x + 20, list->Pos.y + list->WindowPadding.y + row * 2.5f);
        ASSERT_TRUE(g_picker.is_open);
        EXPECT_STREQ(g_picker.title, "Locate red.gb (USA)");
    };
    choose_red();
    builtin_picker_finish(file("orange.gb").c_str());
    EXPECT_STREQ(m->settings.tpak_rom[0], "");
    EXPECT_STREQ(m->tpak_refusal[0], "That file is not this cartridge.");
    ui.show();
    EXPECT_TRUE(ui.has("That file is not this cartridge."));
    choose_red();
    const std::string red = file("red.gb");
    builtin_picker_finish(red.c_str());
    EXPECT_EQ(red, m->settings.tpak_rom[0]);
}

}  // namespace
