// The dashboard's save panel on the PlayStation profile, on the headless ImGui context: the two
// card tabs and their used counts, the slot names, the wide and compact slots, and the manager
// button, which only a host's version-1 card service brings (this program's host brings its own).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "launcher/host_bridge/game_info_bridge.h"
#include "launcher/model/launcher_cards.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_profiles.h"
#include "launcher/ui/card_manager.h"
#include "launcher/ui/launcher_save_panel.h"
#include "tests/launcher/cards/card_image_writer.h"
#include "tests/launcher/cards/fake_card_service.h"
#include "tests/launcher/cards/save_panel_click.h"
#include "tests/launcher/launcher_model_fixture.h"
#include "tests/launcher/launcher_ui_drive.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

// Draws the save panel over a test model and checks two things: the texts and items that appear,
// and what a click changes in the model or asks of the card service. Most of the tests build a
// host description first, hand it to the model, then draw a frame before looking up or clicking
// items. The card manager's state lives in a namespace rather than in the model, so a test that
// opens the manager shuts it down before its panel or service goes away.
struct Panel {
    PsxHost host;
    std::unique_ptr<LauncherModel> model;
    // The lambda holds `this`, so a Panel must stay where it was built. It fetches the model each
    // time it is called, which lets the driver be set up before the constructor body has built the
    // model.
    UiDrive ui{[this](const LauncherTheme* th) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(640, 600));
        ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoSavedSettings);
        panel_save_draw(model.get(), th);
        ImGui::End();
    }};
    explicit Panel(const HolvanCardService* service = nullptr) {
        // A null service leaves the description without one. This and the settings are filled in
        // before the model is built from them.
        host.info.card_service = service;
        std::snprintf(host.settings.memcard_path[0], 512, "/saves/card1.mcd");
        host.settings.memcard_enabled[0] = 1;
        model = built_model(&host.settings, &host.info);
        masks(0x0007, 0x0003);
    }
    // Puts the used blocks into the model by hand and marks both cards as inspected, so the counts
    // the tests expect do not depend on a real file under /saves. The constructor's masks 0x0007
    // and 0x0003 are shown as 3 / 15 and 2 / 15.
    void masks(uint16_t a, uint16_t b) {
        model->card_used_mask[0] = a;
        model->card_used_mask[1] = b;
        model->card_inspected[0] = model->card_inspected[1] = 1;
    }
};

TEST(SavePanel, CardSlotShowsItsNameUsedCountAndButtons) {
    Panel p;
    ASSERT_EQ(launcher_model_card_tabs(p.model.get()), 2);
    EXPECT_TRUE(avail_save(p.model.get()));
    const std::string& shown = p.ui.show();
    EXPECT_NE(shown.find("card1.mcd"), std::string::npos) << shown;
    EXPECT_NE(shown.find("3 / 15"), std::string::npos) << shown;
    EXPECT_TRUE(p.ui.item("Browse#1"));
    EXPECT_TRUE(p.ui.item("New#1"));
    // The second tab: its own count and the numbered name of a card without a file.
    launcher_model_set_card_tab(p.model.get(), 1);
    EXPECT_NE(p.ui.show().find("Memory Card 2"), std::string::npos) << p.ui.shown();
    EXPECT_TRUE(p.ui.has("2 / 15"));
    // Bits 0..14 are the blocks; bit 15 is none.
    p.masks(0x7FFF, 0xFFFF);
    // The second tab is still the chosen one, so the mask drawn here is 0xFFFF: sixteen bits are
    // set and fifteen are counted.
    EXPECT_TRUE(p.ui.show().find("15 / 15") != std::string::npos) << p.ui.shown();
    EXPECT_EQ(memcard_used_count(0x7FFF), 15);
    // Bits 15 and 0 are set, and only bit 0 counts.
    EXPECT_EQ(memcard_used_count(0x8001), 1);
}

TEST(SavePanel, TheEnabledSwitchTogglesTheSlot) {
    Panel p;
    p.ui.show();
    // Item names number the slots from one, while the settings index them from zero: "Enabled#1"
    // changes memcard_enabled[0].
    ASSERT_TRUE(p.ui.click("Enabled#1"));
    EXPECT_EQ(p.model->settings.memcard_enabled[0], 0);
    // A disabled card keeps its buttons working (only faded).
    p.ui.show();
    EXPECT_TRUE(p.ui.item("Browse#1"));
}

TEST(SavePanel, SlotNames) {
    struct Case {
        const char* path;
        int slot;
        const char* shown;
    };
    // Both slash styles separate folders, and a path with no file part falls back to the slot's
    // number plus one. The long name has 47 characters and is cut to 39, extension included; the
    // 160-byte buffer has room for all of it, so the limit belongs to the name. The last case
    // keeps its multi-byte characters whole.
    const Case cases[] = {
        {"/saves/card1.mcd", 0, "card1.mcd"},
        {"C:\\Saves\\card2.mcd", 1, "card2.mcd"},
        {"/saves/", 0, "Memory Card 1"},
        {"", 1, "Memory Card 2"},
        {"/x/abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG.mcd", 0, "abcdefghijklmnopqrstuvwxyz0123456789ABC"},
        {"/x/\xE3\x81\x82\xE3\x81\x84.mcd", 0, "\xE3\x81\x82\xE3\x81\x84.mcd"},
    };
    for (const Case& c : cases) {
        char out[160];
        EXPECT_STREQ(memcard_slot_name(c.path, c.slot, out, sizeof out), c.shown) << c.path;
    }
}

TEST(SavePanel, TheWideSlotStartsAt480Pixels) {
    EXPECT_FALSE(memcard_wide_slot(479));
    EXPECT_TRUE(memcard_wide_slot(480));
}

// The cases share one fake and change it between scopes, so each Panel is built from the service
// as it stands at that point and is gone before the next change.
TEST(SavePanel, TheManagerButtonNeedsAVersionOneService) {
    {
        Panel p;
        p.ui.show();
        EXPECT_FALSE(p.ui.item("Open Memory Card Manager"));
    }
    FakeCardService fake;
    fake.table.version = 2;
    {
        Panel p(&fake.table);
        p.ui.show();
        EXPECT_FALSE(p.ui.item("Open Memory Card Manager"));
    }
    fake.table.version = 1;
    {
        Panel p(&fake.table);
        p.model->game_running = 1;
        p.ui.show();
        // A running game does not hide the button; it only makes the click do nothing, so no
        // request reaches the service.
        ASSERT_TRUE(p.ui.item("Open Memory Card Manager"));
        p.ui.click("Open Memory Card Manager");
        EXPECT_FALSE(card_manager_ui::open) << "not while the game runs";
        EXPECT_TRUE(fake.requests.empty());
        p.model->game_running = 0;
        p.ui.show();
        // Only slot 0 is scripted. Slot 1 keeps its zeroed snapshot, and the manager still opens
        // with it.
        fake.slots[0].card("/saves/card1.mcd", 1);
        ASSERT_TRUE(p.ui.click("Open Memory Card Manager"));
        EXPECT_TRUE(card_manager_ui::open);
        // Opening sends one request per slot, in slot order, even for a slot with no file chosen.
        // Panel sets a path for slot 0 only, so the second request is recorded with "".
        ASSERT_EQ(fake.ops(), (std::vector<int>{HOLVAN_CARD_OPEN, HOLVAN_CARD_OPEN}));
        EXPECT_EQ(fake.requests[0].path, "/saves/card1.mcd");
        EXPECT_EQ(fake.requests[1].path, "");
        card_manager_ui::shutdown();
    }
    // The version is right this time, so the button is drawn and the failure comes only on the
    // click, when `create` returns null.
    fake.create_fails = true;
    {
        Panel p(&fake.table);
        p.ui.show();
        ASSERT_TRUE(p.ui.click("Open Memory Card Manager"));
        EXPECT_FALSE(card_manager_ui::open);
        EXPECT_EQ(card_manager_ui::notice, "Cannot create card service");
        card_manager_ui::shutdown();
    }
}

// This program's own host: its game description carries its card service, and the save panel's
// button opens the manager over the player's cards, the save folder's card1.mcd with its save and a
// second card that does not exist yet.
TEST(CardManagerService, TheProgramsHostOpensThePlayersCards) {
    TempDir dir("card-service");
    std::vector<uint8_t> card = cardtest::blank_card();
    ASSERT_EQ(cardtest::add_save(card, {"BASCUS-94228KART", "Kart", 1, 1}), 0);
    const fs::path card1 = dir.write_bytes("saves/card1.mcd", card);
    HolvanLauncherCGameInfo info{};
    ae_fill_psx_launcher_game_info(&info, "Whirlkart", "NTSC-U", 2, 1, 0, 0, 0, nullptr, 0, 0);
    ASSERT_NE(info.card_service, nullptr);
    EXPECT_EQ(info.card_service->version, 1);
    // Zeroed settings leave both slots switched off. That is why the missing card2.mcd is not made
    // on opening, while the first card, which exists, is still read.
    HolvanLauncherCSettings settings{};
    std::snprintf(settings.memcard_path[0], 512, "%s", card1.c_str());
    std::snprintf(settings.memcard_path[1], 512, "%s", (dir / "saves/card2.mcd").c_str());
    auto model = built_model(&settings, &info);
    ASSERT_TRUE(open_manager_from_save_panel(model.get())) << card_manager_ui::notice;
    const cardview::View& first = card_manager_ui::cards[0];
    EXPECT_EQ(first.path, card1);
    EXPECT_TRUE(first.loaded && first.supported) << first.unavailable;
    // Stops the test here on a wrong count, since the next lines index the first save.
    ASSERT_EQ(first.card.saves.size(), 1u);
    EXPECT_EQ(first.card.saves[0].file, "BASCUS-94228KART");
    EXPECT_EQ(first.card.saves[0].title, "Kart");
    EXPECT_FALSE(card_manager_ui::cards[1].loaded) << "no second card yet";
    card_manager_ui::shutdown();
    // Compared after the shutdown, so a write made while closing would show up as well.
    EXPECT_EQ(read_bytes(card1), card) << "opening changes no card";
}

}  // namespace

namespace {

// A host that keeps its cards itself (the family's other consoles): selections are recorded.
std::vector<std::string> g_selected;
// Records the zero-based slot and the path, as in "0:/cards/a.raw". `path` must not be null, as it
// is appended to a string; an eject arrives as an empty path and is recorded as "0:".
int host_select(void*, int slot, const char* path, char*, int) {
    g_selected.push_back(std::to_string(slot) + ":" + path);
    return 0;
}
// Its presence is what counts: once it is set in `cards.create`, the panel draws New. No test here
// clicks that button.
int host_create(void*, int, const char*, char*, int) { return 0; }

TEST(SavePanel, HostCardSlotsOfAnotherConsole) {
    PsxHost host;
    auto model = built_model(&host.settings, &host.info);
    LauncherModel* m = model.get();
    m->profile = launcher_profile_by_id("gamecube");
    // The rest of the test needs the profile whose cards are kept by the host, so it stops if the
    // lookup gives another kind.
    ASSERT_EQ(m->profile->save_kind, 3);
    static const int present = 1;
    LauncherHostCards cards{};
    cards.present = &present;
    cards.select = host_select;
    cards.slot_count = 3;  // only 1 or 2 are slots
    // The model keeps a pointer to `cards`, so the later changes to its slot count and callbacks
    // take effect without setting it again.
    m->host_cards = &cards;
    EXPECT_FALSE(avail_save(m));
    cards.slot_count = 2;
    EXPECT_TRUE(avail_save(m));
    std::snprintf(m->settings.memcard_path[0], 512, "/cards/MemoryCardA.raw");
    m->card_info_valid[0] = 1;
    // The 59 and the 5 come out as "5 / 59", the host's own total in place of the fixed 15 blocks
    // of the PlayStation card.
    m->card_info[0] = {1, 59, 5, "Usable"};
    std::snprintf(m->card_error[1], 256, "The host rejected this memory card.");
    UiDrive ui([&](const LauncherTheme* th) {
        ImGui::Begin("panel");
        panel_save_draw(m, th);
        ImGui::End();
    });
    const std::string& shown = ui.show();
    EXPECT_NE(shown.find("MemoryCardA.raw"), std::string::npos) << shown;
    EXPECT_NE(shown.find("5 / 59"), std::string::npos) << shown;
    EXPECT_NE(shown.find("No card"), std::string::npos) << "slot 2 has no file";
    EXPECT_NE(shown.find("The host rejected this memory card."), std::string::npos);
    EXPECT_FALSE(ui.item("New#1")) << "no create callback, no New";
    g_selected.clear();
    ASSERT_TRUE(ui.click("Eject#1"));
    // Eject asks the host to select an empty path for the slot, and the model's own path is
    // cleared with it.
    EXPECT_EQ(g_selected, std::vector<std::string>{"0:"});
    EXPECT_EQ(m->settings.memcard_path[0][0], '\0');
    // While the game runs nothing changes and the slot says why.
    cards.create = host_create;
    // The eject above emptied this path, so it is set again to give the second eject a card to act
    // on.
    std::snprintf(m->settings.memcard_path[0], 512, "/cards/MemoryCardA.raw");
    m->game_running = 1;
    ui.show();
    EXPECT_TRUE(ui.item("New#1"));
    EXPECT_TRUE(ui.has("Close the game before changing memory cards."));
    g_selected.clear();
    // The click's result is left unchecked; what matters is that the host was not called.
    ui.click("Eject#1");
    EXPECT_TRUE(g_selected.empty());
}

}  // namespace
