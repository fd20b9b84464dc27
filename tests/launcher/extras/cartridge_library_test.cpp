// The ROM patch card and the netplay room's cartridge library under test descriptions of cartridge
// consoles of the family: the patch picks, refusals and the elided path; the library's rows, the
// game and save choosers, the busy state and the summary; and that this program's host draws neither.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/ui/launcher_cartridges.h"
#include "launcher/ui/launcher_pick.h"
#include "tests/launcher/launcher_model_fixture.h"
#include "tests/launcher/launcher_ui_drive.h"

namespace {

// Draws the ROM patch card and the cartridge library in one headless window and checks text,
// buttons and picks against an in-memory host. FakeLibrary fills the host's callback record with
// captureless lambdas that find their object again through the user pointer, and the model keeps a
// pointer to that record, so a test changes plain fields, draws again and reads the result. Rows
// reach the view after sync() has copied their number into the record. A pick runs through the
// global g_picker: a click opens it, and the test plays the user by calling on_done itself.
struct FakeLibrary {
    struct Cart {
        std::string name, path;
        int verified;
    };
    std::vector<Cart> carts;
    // One-based, with 0 for no cartridge: the third row, index 2 for fetch and set_path, is 3
    // here.
    int selected = 0;
    int busy = 0;
    std::string save, footer = "2 of 4 players ready";
    // set_path and set_save_path log here and store nothing, so a picked path does not show up in
    // carts or save until the test puts it there.
    std::vector<std::string> calls;
    HolvanLauncherCCartridgeLibrary record{};

    static FakeLibrary& of(void* u) { return *static_cast<FakeLibrary*>(u); }
    FakeLibrary() {
        // The record points back at this very object. A copied FakeLibrary would carry callbacks
        // that still act on the old one, so it has to stay where it was built.
        record.user = this;
        record.fetch = [](void* u, int i, char* name, char* path, int32_t* verified) {
            if (i < 0 || i >= int(of(u).carts.size())) return 0;
            const Cart& c = of(u).carts[size_t(i)];
            // Copies at most 96 bytes: "Pocket Monsters Blue" takes 21 with its terminator, but a
            // name of 120 letters fills the 96 and leaves no room for one, so the reader has to
            // end the text itself.
            std::memcpy(name, c.name.c_str(), std::min<size_t>(c.name.size() + 1, 96));  // may lack its end
            std::snprintf(path, 4096, "%s", c.path.c_str());
            *verified = c.verified;
            return 1;
        };
        record.set_path = [](void* u, int i, const char* path) {
            of(u).calls.push_back("path " + std::to_string(i) + " " + path);
        };
        record.selected_game = [](void* u) { return of(u).selected; };
        record.select_game = [](void* u, int i) { of(u).selected = i; };
        // Null stands for no save chosen, which the view words as a prompt; otherwise the pointer
        // stays good until the string changes.
        record.save_path = [](void* u) { return of(u).save.empty() ? nullptr : of(u).save.c_str(); };
        record.set_save_path = [](void* u, const char* path) { of(u).calls.push_back(std::string("save ") + path); };
        record.footer = [](void* u) { return of(u).footer.c_str(); };
        record.busy = [](void* u) { return of(u).busy; };
    }
    // Call after changing carts. fetch checks the vector itself, but the count is a copy and would
    // keep its old value.
    void sync() { record.count = int32_t(carts.size()); }
};

// m and ui are declared after host and library so that they are destroyed before them: the model
// holds a pointer into library, and ui draws through this fixture.
struct CartridgeLibrary : ::testing::Test {
    PsxHost host;
    FakeLibrary library;
    std::unique_ptr<LauncherModel> m;
    bool expanded = false;
    std::unique_ptr<UiDrive> ui;
    void SetUp() override {
        host.info.system_name = "NINTENDO 64";
        host.info.cartridge_library = &library.record;
        host.info.rom_patch_offered = 1;
        host.info.rom_patch_note = "Patches apply to a copy; the original stays as it is.";
        m = built_model(&host.settings, &host.info, nullptr);
        g_native_picker_failed = true;  // the built-in browser takes every pick
        g_picker = BuiltinPicker{};
        ui = std::make_unique<UiDrive>([this](const LauncherTheme* th) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(520, 700));
            ImGui::Begin("room", nullptr, ImGuiWindowFlags_NoSavedSettings);
            draw_rom_patch(m.get(), *th);
            draw_cartridge_library(m.get(), expanded);
            ImGui::End();
        });
    }
    // The picker is global and its on_done may still refer to this test's model, so it is emptied
    // before the model goes.
    void TearDown() override { g_picker = BuiltinPicker{}; }
    // Clicks `label` and says whether it opened the browser (then forgotten).
    bool opens_picker(const char* label) {
        // Starts closed, or an is_open left from an earlier pick would count as this click's.
        g_picker = BuiltinPicker{};
        ui->show();
        // click() reports that the label was found, even on a disabled button, so is_open has to
        // confirm that the press did something.
        return ui->click(label) && g_picker.is_open;
    }
};

TEST_F(CartridgeLibrary, EmptyLibraryShowsTheComboAndFooter) {
    ui->show();
    EXPECT_TRUE(ui->has("Cartridges"));
    EXPECT_TRUE(ui->has("No cartridge"));
    EXPECT_TRUE(ui->has("Cartridge saves are updated only when you disconnect."));
    EXPECT_TRUE(ui->has("2 of 4 players ready"));
    // Matches the whole label: the patch card in the same window has a "Browse...", which must not
    // count as a row's button.
    EXPECT_FALSE(ui->item("Browse"));
    EXPECT_FALSE(ui->has("My save"));

    m->cartridge_library = nullptr;
    ui->show();
    EXPECT_FALSE(ui->has("Cartridges"));
    EXPECT_FALSE(ui->has("disconnect"));
}

TEST_F(CartridgeLibrary, RowsPickCartridgesAndTheSave) {
    library.carts = {{std::string(120, 'L'), "", 0}, {"Pocket Monsters Blue", "/gb/blue.gb", 1},
                     {"Pocket Monsters Red", "", 0}};
    library.sync();
    expanded = true;
    ui->show();
    // The 96-byte name buffer holds 95 letters and a terminator, so the last 25 of the 120 are
    // lost.
    EXPECT_TRUE(ui->has(std::string(95, 'L') + ": Select cartridge"));
    EXPECT_FALSE(ui->has("Cartridges"));  // no header in the seat panel
    EXPECT_TRUE(ui->has("Pocket Monsters Blue: Verified"));
    EXPECT_TRUE(ui->has("Pocket Monsters Red: Select cartridge"));
    ASSERT_TRUE(opens_picker("Browse"));  // the last row's
    EXPECT_STREQ(g_picker.title, "Pocket Monsters Red");
    EXPECT_EQ(g_picker.filters, (std::vector<std::string>{"*.gb", "*.gbc"}));
    // A null path is a cancelled pick; the log below holds just the real choice that follows.
    g_picker.on_done(nullptr);
    g_picker.on_done("/gb/red.gbc");
    EXPECT_EQ(library.calls, (std::vector<std::string>{"path 2 /gb/red.gbc"}));

    // Selecting a cartridge shows the save chooser; "No cartridge" hides it.
    library.selected = 3;
    ui->show();
    EXPECT_TRUE(ui->has("My save: Select a battery save"));
    ASSERT_TRUE(opens_picker("Select my save"));
    EXPECT_STREQ(g_picker.title, "Select your battery save");
    EXPECT_EQ(g_picker.filters, (std::vector<std::string>{"*.sav", "*.srm"}));
    g_picker.on_done("/gb/red.sav");
    EXPECT_EQ(library.calls.back(), "save /gb/red.sav");
    library.save = "/gb/red.sav";
    library.record.transfer_pak = 1;
    ui->show();
    EXPECT_TRUE(ui->has("My Transfer Pak cartridge save"));
    EXPECT_TRUE(ui->has("/gb/red.sav"));
    ASSERT_TRUE(opens_picker("Select Transfer Pak save"));
    EXPECT_STREQ(g_picker.title, "Select your Transfer Pak cartridge save");
    // The save path is still set here, so it is the missing cartridge alone that hides the
    // chooser.
    library.selected = 0;
    ui->show();
    EXPECT_FALSE(ui->has("Transfer Pak cartridge save"));
    EXPECT_FALSE(ui->item("Select Transfer Pak save"));
}

TEST_F(CartridgeLibrary, BusyDisablesAllButTheFooterAndSummaryReplacesTheChoosers) {
    library.carts = {{"Pocket Monsters Blue", "/gb/blue.gb", 1}};
    library.sync();
    library.selected = 1;
    library.busy = 1;
    ui->show();
    EXPECT_FALSE(opens_picker("Browse"));
    EXPECT_FALSE(opens_picker("Select my save"));
    EXPECT_TRUE(ui->has("2 of 4 players ready"));
    library.busy = 0;
    // The same click works once busy is 0, so the refusal above came from the busy state and not
    // from a wrong label.
    EXPECT_TRUE(opens_picker("Browse"));

    // The record starts without a summary callback. Once one is set, its text replaces the
    // choosers, though cartridge 1 is still selected.
    library.record.summary = [](void*) -> const char* { return "Blue, with the host's save"; };
    library.record.note = "The host lends these cartridges.";
    ui->show();
    EXPECT_TRUE(ui->has("My game and save"));
    EXPECT_TRUE(ui->has("Blue, with the host's save"));
    EXPECT_TRUE(ui->has("The host lends these cartridges."));
    EXPECT_FALSE(ui->item("Select my save"));
    EXPECT_FALSE(ui->has("My save:"));
}

TEST_F(CartridgeLibrary, RomPatchCard) {
    m->cartridge_library = nullptr;
    ui->show();
    EXPECT_TRUE(ui->has("No patch selected"));
    EXPECT_TRUE(ui->has("Patches apply to a copy"));
    EXPECT_TRUE(ui->click("Clear"));  // disabled without a path: nothing to clear
    // Enabling without a path is turned down: the flag stays 0 and the next frame shows the
    // reason.
    ASSERT_TRUE(ui->click("Enable ROM patch"));
    EXPECT_EQ(m->settings.rom_patch_enabled, 0);
    ui->show();
    EXPECT_TRUE(ui->has("Select a patch file first."));

    ASSERT_TRUE(opens_picker("Browse..."));
    EXPECT_STREQ(g_picker.title, "Select ROM patch");
    EXPECT_EQ(g_picker.filters, (std::vector<std::string>{"*.ips", "*.ips32", "*.bps"}));
    g_picker.on_done(nullptr);
    // A slash and as many letters as the buffer has bytes come to two bytes too many, counting the
    // terminator. The path is refused whole, since a shortened one would name another file.
    g_picker.on_done(("/" + std::string(sizeof m->settings.rom_patch_path, 'p')).c_str());
    EXPECT_STREQ(m->settings.rom_patch_path, "");
    EXPECT_STREQ(m->patch_status, "The selected patch path is too long.");
    // 21 + 120 + 21 = 162 characters, which fit the setting but not the width of the card.
    const std::string path = "/home/player/patches/" + std::string(120, 'd') + "/Translation v1.2.bps";
    g_picker.on_done(path.c_str());
    EXPECT_EQ(m->settings.rom_patch_path, path);
    // Accepting a patch also switches it on, and Clear below undoes both together.
    EXPECT_EQ(m->settings.rom_patch_enabled, 1);
    ui->show();
    EXPECT_TRUE(ui->has("\xE2\x80\xA6"));  // a path too long for the card keeps its end
    EXPECT_TRUE(ui->has("Translation v1.2.bps"));
    EXPECT_FALSE(ui->has("/home/player"));
    ASSERT_TRUE(ui->click("Clear"));
    EXPECT_STREQ(m->settings.rom_patch_path, "");
    EXPECT_EQ(m->settings.rom_patch_enabled, 0);
}

}  // namespace
