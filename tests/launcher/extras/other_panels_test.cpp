// The other consoles' controller and settings panels under test descriptions of the family: when
// each panel is offered, the Transfer Pak card grid and captions, the pak choice, the solar sensor
// rows, the fixed controller card's clamps and test, and that this program's console offers none.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "launcher/model/launcher_cards.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_paks.h"
#include "launcher/ui/launcher_backend.h"
#include "launcher/ui/launcher_controller_panel.h"
#include "launcher/ui/launcher_other_panels.h"
#include "tests/launcher/launcher_model_fixture.h"
#include "tests/launcher/launcher_ui_drive.h"

namespace {

// Members are destroyed in reverse order, so the model goes before the host whose settings and
// info it was built from.
struct OtherPanels : ::testing::Test {
    PsxHost host;
    std::unique_ptr<LauncherModel> m;
    // The pak options are global to the launcher, not part of a model.
    // PakChoiceOffersTheHostsKinds registers a local array there, so clearing them on both sides
    // keeps one test from reading or writing another's dead stack.
    void SetUp() override { holvan_launcher_set_n64_pak_options(0, nullptr); }
    void TearDown() override { holvan_launcher_set_n64_pak_options(0, nullptr); }
    void build(const char* system) {
        // Fields of host.info that a test needs must be set before this call. Calling it again
        // destroys the earlier model, and closures that read m when drawn then see the new one.
        host.info.system_name = system;
        host.info.players = 4;
        m = built_model(&host.settings, &host.info);
    }
    // An N64 model whose ports 0 and 2 hold Transfer Paks.
    void n64_with_paks() {
        build("NINTENDO 64");
        m->pak_count = 4;
        launcher_model_set_n64_pak_kind(m.get(), 0, LAUNCHER_PAK_TRANSFER);
        launcher_model_set_n64_pak_kind(m.get(), 2, LAUNCHER_PAK_TRANSFER);
    }
};

void in_window(float w, float h, const std::function<void()>& body) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(w, h));
    ImGui::Begin("panels", nullptr, ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoDecoration);
    body();
    ImGui::End();
}

TEST_F(OtherPanels, ThisConsoleOffersNone) {
    // Built without build(), so the system name is the one PsxHost starts with.
    m = built_model(&host.settings, &host.info);
    EXPECT_FALSE(avail_solar(m.get()));
    EXPECT_FALSE(avail_identity(m.get()));
    EXPECT_FALSE(avail_tpak(m.get()));
    EXPECT_EQ(launcher_model_fixed_controller(m.get(), 0), nullptr);
    static const char* const kAll[] = {"tpak", "identity", "solar", nullptr};
    // find_composed is to return null for a panel that is listed but not available, so naming the
    // three in a list is not enough to get them.
    for (const char* const* id = kAll; *id; ++id) EXPECT_EQ(find_composed(kAll, *id, m.get()), nullptr) << *id;
    for (const char* const* list : {m->profile->dashboard_panels, m->profile->settings_panels})
        for (const char* const* id = list; *id; ++id)
            for (const char* other : {"tpak", "identity", "solar"}) EXPECT_STRNE(*id, other);
    // Drawn anyway, the pak card and picker of a console without pak ports change nothing.
    const HolvanLauncherCSettings before = m->settings;
    UiDrive ui([&](const LauncherTheme* th) {
        in_window(400, 300, [&] {
            panel_tpak_draw(m.get(), th);
            pak_kind_picker(m.get(), 0, 200);
        });
    });
    ui.show();
    EXPECT_FALSE(ui.has("PLAYER"));
    // Comparing the raw bytes covers the whole settings struct without naming its fields.
    EXPECT_EQ(std::memcmp(&before, &m->settings, sizeof before), 0);
}

TEST_F(OtherPanels, OfferedWhereTheDescriptionSaysSo) {
    host.info.solar_offered = 1;
    host.info.identity_panel = 1;
    host.info.identity_extra = "Shown to the other players.";
    build("GAME BOY");
    EXPECT_TRUE(avail_solar(m.get()));
    EXPECT_TRUE(avail_identity(m.get()));
    static const char* const kList[] = {"identity", "solar", nullptr};
    EXPECT_NE(find_composed(kList, "solar", m.get()), nullptr);
    UiDrive ui([&](const LauncherTheme* th) { in_window(400, 300, [&] { panel_identity_draw(m.get(), th); }); });
    ui.show();
    EXPECT_TRUE(ui.has("Player name"));
    EXPECT_TRUE(ui.has("Shown to the other players."));

    // Builds a second model over the same host; the identity and solar flags stay set in its info.
    n64_with_paks();
    EXPECT_FALSE(avail_tpak(m.get())) << "the controller panel shows the paks itself";
    // The panel needs two things at once: this flag and at least one port with a Transfer Pak.
    // Taking the paks out of ports 0 and 2 below makes it unavailable again though the flag stays
    // on.
    m->peripherals_only = 1;
    EXPECT_TRUE(avail_tpak(m.get()));
    launcher_model_set_n64_pak_kind(m.get(), 0, LAUNCHER_PAK_NONE);
    launcher_model_set_n64_pak_kind(m.get(), 2, LAUNCHER_PAK_NONE);
    EXPECT_FALSE(avail_tpak(m.get()));
}

TEST_F(OtherPanels, PakCardGridAndCaptions) {
    // The last argument of pak_card_grid is the gap. Three cards in 700 would be about 223 wide in
    // one row, so two columns are expected: (700 - 16) / 2 = 342, with the third card wrapping.
    // Four in 1300 fit side by side: (1300 - 3 * 16) / 4 = 313. A width of 0.5 still gives one
    // column, and no cards give zeros instead of a division by zero.
    const struct {
        int cards;
        float width;
        int columns;
        float card;
    } cases[] = {
        {3, 700, 2, 342}, {1, 200, 1, 200}, {4, 1300, 4, 313}, {2, 0.5f, 1, 0.5f}, {0, 700, 0, 0},
    };
    for (const auto& c : cases) {
        const PakCardGrid g = pak_card_grid(c.cards, c.width, 16);
        EXPECT_EQ(g.columns, c.columns) << c.cards << " cards in " << c.width;
        EXPECT_FLOAT_EQ(g.card_width, c.card) << c.cards << " cards in " << c.width;
    }
    n64_with_paks();
    UiDrive ui([&](const LauncherTheme* th) {
        in_window(700, 600, [&] {
            panel_tpak_draw(m.get(), th);
            // Port 1 has no Transfer Pak, so the panel above does not draw it; this call is what
            // makes the window "pk1". Port 3 is in the same state but not drawn by hand, and its
            // missing window shows that the panel skips such ports.
            draw_pak_card(m.get(), *th, 1, 300);
        });
    });
    // Two Transfer Pak cards with their bodies; the card of a port without one is its caption.
    const std::string& shown = ui.show();
    size_t bodies = 0;
    // An empty Transfer Pak body shows "No cartridge" once, so counting the phrase counts the
    // bodies: ports 0 and 2 make two.
    for (size_t at = shown.find("No cartridge"); at != std::string::npos; at = shown.find("No cartridge", at + 1))
        ++bodies;
    EXPECT_EQ(bodies, 2u) << shown;
    EXPECT_NE(ImGuiHeadless::window("pk1"), nullptr);
    EXPECT_EQ(ImGuiHeadless::window("pk3"), nullptr);
}

TEST_F(OtherPanels, PakChoiceOffersTheHostsKinds) {
    n64_with_paks();
    // The array belongs to the test and the picker writes the player's choice into it, so it must
    // outlive the drawing. Port 1 starts at 0.
    int32_t choices[4] = {1, 0, 0, 0};
    for (int32_t options : {1, 3}) {
        holvan_launcher_set_n64_pak_options(options, choices);
        UiDrive ui([&](const LauncherTheme*) { in_window(400, 300, [&] { pak_kind_picker(m.get(), 1, 200); }); });
        ui.show();
        ASSERT_TRUE(ui.click("##pakkind"));
        // The click opens the list, and one more frame is needed before its rows are drawn and can
        // be found.
        ui.frame();
        EXPECT_TRUE(ui.has("Transfer Pak"));
        EXPECT_EQ(ui.has("Rumble Pak"), options == 3) << options;
        if (options != 3) continue;
        // The third row of the list is the Rumble Pak.
        ImGuiWindow* list = ImGuiHeadless::window("##Combo");
        ASSERT_NE(list, nullptr);
        const float row = ImGui::GetTextLineHeightWithSpacing();
        // Two and a half rows below the padding is the middle of the third row. With a row of 20
        // and a padding of 8 that is 58, between the row's edges at 48 and 68.
        ui.click_at(list->Pos.x + 20, list->Pos.y + list->WindowPadding.y + row * 2.5f);
        EXPECT_EQ(choices[1], LAUNCHER_PAK_RUMBLE);
    }
}

TEST_F(OtherPanels, PlayersBoxHoldsThePakChoice) {
    // Untabbed (the N64's panel): the choice sits in the player's box, the pak card beside it.
    n64_with_paks();
    UiDrive ui([&](const LauncherTheme* th) { in_window(900, 700, [&] { panel_controller_draw(m.get(), th); }); });
    ui.show();
    float x = 0, y = 0;
    ASSERT_TRUE(ui.item("##pakkind", &x, &y));
    const ImGuiWindow* box = ImGuiHeadless::window("player0");
    ASSERT_NE(box, nullptr);
    // The text alone would not tell where the choice sits, so its position is tested against the
    // box's rectangle.
    EXPECT_TRUE(box->Rect().Contains(ImVec2(x, y)));
    EXPECT_NE(ImGuiHeadless::window("pk0"), nullptr);
    EXPECT_TRUE(ui.has("Transfer Pak"));

    // Tabbed: the compact card has it too; a port past the pak ports has none.
    UiDrive card([&](const LauncherTheme* th) {
        in_window(900, 700, [&] {
            draw_player_card(m.get(), *th, 1, 600);
            // Ports count from 0 and there are four pak ports, so 5 is past the end while 1 is
            // inside.
            draw_player_card(m.get(), *th, 5, 600);
        });
    });
    card.show();
    ASSERT_TRUE(card.item("##pakkind", &x, &y));
    box = ImGuiHeadless::window("player1");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->Rect().Contains(ImVec2(x, y)));
    const ImGuiWindow* past = ImGuiHeadless::window("player5");
    ASSERT_NE(past, nullptr);
    // Both cards are drawn in the same frame, so this rules out that the choice found above
    // belongs to the card of port 5.
    EXPECT_FALSE(past->Rect().Contains(ImVec2(x, y)));

    build("PLAYSTATION");
    UiDrive psx([&](const LauncherTheme* th) { in_window(900, 700, [&] { panel_controller_draw(m.get(), th); }); });
    psx.show();
    EXPECT_FALSE(psx.item("##pakkind"));
}

TEST_F(OtherPanels, SolarRowsStoreWhatThePlayerEnters) {
    host.info.solar_offered = 1;
    build("GAME BOY");
    UiDrive ui([&](const LauncherTheme* th) { in_window(500, 300, [&] { panel_solar_draw(m.get(), th); }); });
    ui.show();
    EXPECT_TRUE(ui.has("(not set \u2014 sensor stays dark)"));
    // A default for display: the stored country is still empty, as the check after Cancel shows.
    EXPECT_TRUE(ui.has("us"));
    EXPECT_TRUE(ui.has("900 W/m\u00b2")) << "0 shows the default full sun";
    ASSERT_TRUE(ui.click("Edit"));
    // The field takes the button's place in the next frame, so it cannot be clicked before one has
    // been drawn.
    ui.frame();
    ASSERT_TRUE(ui.click("##solarzip"));
    // The blanks at both ends are typed on purpose; the stored code is expected without them.
    ui.type(" 90210 ");
    ui.key(ImGuiKey_Enter);  // Enter stores it without Save
    ui.show();
    EXPECT_STREQ(m->settings.solar_zip, "90210");
    EXPECT_TRUE(ui.has("90210"));
    // The part after ## is not shown but makes the id differ, which tells this Edit button from
    // the postal code's.
    ASSERT_TRUE(ui.click("Edit##cc"));
    ui.frame();
    ui.type("ca");
    ASSERT_TRUE(ui.click("Cancel##cc"));
    // Typing works on a draft, so Cancel leaves the setting as it was.
    EXPECT_STREQ(m->settings.solar_country, "");
    ASSERT_TRUE(ui.click("Fixed"));
    EXPECT_EQ(m->settings.solar_fixed, 1);
    // Set directly in the settings, so the panel has to pick it up on the next draw. In fixed mode
    // the step takes over and the postal code row goes away.
    m->settings.solar_step = 3;
    ui.show();
    EXPECT_TRUE(ui.has("3 / 8"));
    EXPECT_FALSE(ui.has("Postal code"));
}

// Keeps the test's state between callback calls. The device starts at -1, which is no valid index,
// so a later 2 can only have come from a call.
struct Mic {
    int testing = 0;
    int last_device = -1;
};
void mic_test(void* user, int op, int device, HolvanLauncherCFixedControllerStatus* st) {
    Mic* mic = static_cast<Mic*>(user);
    // Op 1 starts the test and op 2 stops it; any other op changes nothing but the last device and
    // reports the status, as when the card shows "Idle" before a click.
    if (op == 1) mic->testing = 1;
    if (op == 2) mic->testing = 0;
    mic->last_device = device;
    st->testing = mic->testing;
    st->level = 2.0f;
    std::snprintf(st->status, sizeof st->status, "%s", mic->testing ? "Listening" : "Idle");
}

TEST_F(OtherPanels, FixedControllerClampsTheHostsValues) {
    build("NINTENDO 64");
    static const char* const kDevices[] = {"Built-in", "Headset", "USB microphone"};
    Mic mic;
    // Both are out of range on purpose. With three devices 7 becomes 2, the last index, and a gain
    // of 45 becomes 30. The card writes the corrected values back through the pointers, so the
    // test reads them from its own variables.
    int32_t selected = 7, gain = 45;
    HolvanLauncherCFixedController c{};
    c.kind = 0;
    c.name = "VOICE RECOGNITION UNIT";
    c.caption = "Plugged into port 4";
    c.choices = kDevices;
    c.choice_count = 3;
    c.selected = &selected;
    c.user = &mic;
    c.test = &mic_test;
    c.input_gain = &gain;
    UiDrive ui([&](const LauncherTheme* th) { in_window(400, 400, [&] { draw_fixed_controller(c, *th, 380); }); });
    ui.show();
    EXPECT_EQ(selected, 2);
    EXPECT_EQ(gain, 30);
    EXPECT_TRUE(ui.has("USB microphone"));
    EXPECT_TRUE(ui.has("+30 dB"));
    EXPECT_TRUE(ui.has("Idle"));
    ASSERT_TRUE(ui.click("Test microphone"));
    EXPECT_EQ(mic.testing, 1);
    // The callback gets the clamped index 2, not the 7 the host started with.
    EXPECT_EQ(mic.last_device, 2);
    ui.show();
    EXPECT_TRUE(ui.has("Listening"));
    // The button's label changes while the test runs, so finding it under this name also shows
    // that the card followed the reported status.
    ASSERT_TRUE(ui.click("Stop microphone test"));
    EXPECT_EQ(mic.testing, 0);
    // The lower end: a negative index is raised to 0, the first device.
    selected = -4;
    ui.show();
    EXPECT_EQ(selected, 0);
}

}  // namespace
