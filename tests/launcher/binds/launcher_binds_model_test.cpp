// The launcher's binding model over temporary folders: file locations, display texts, the row
// editors and resets, host-array codes, keyboard-profile front door, named gamepad profiles, the
// per-frame PSX pad-source sync and the profile writes at Play.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/pad_binds.h"
#include "launcher/binds/psx_binds.h"
#include "launcher/model/launcher_controllers.h"
#include "tests/launcher/launcher_model_fixture.h"
#include "tests/support/test_files.h"

namespace {

// The last eight characters, 10010000, reappear in the fallback name that NamedGamepadProfiles
// expects, so changing this text changes that expectation too.
constexpr const char* kGuidA = "030000005e0400008e02000010010000";
// Has to differ from kGuidA, because several tests tell two pads apart by GUID alone.
constexpr const char* kGuidB = "030000004c050000cc09000011810000";

// Value-initialises the record first, so fields not set here stay zero or empty. The identity in
// particular is empty until a test fills it. Overlong names and GUIDs are cut to fit by snprintf.
LauncherPadInfo pad(uint32_t id, const char* name, const char* guid) {
    LauncherPadInfo p{};
    p.instance_id = id;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    std::snprintf(p.guid, sizeof p.guid, "%s", guid);
    return p;
}

// Googletest builds a new fixture for each test, so each one starts with its own temporary folder,
// host and model, and files written by one test do not reach the next.
class LauncherBinds : public ::testing::Test {
  protected:
    void SetUp() override { load(*m); }
    // Tests that build another model call this as well. The paths it passes are also remembered
    // outside the model, since launcher_binds_pad_path later answers without being given one.
    void load(LauncherModel& model) { launcher_binds_load(&model, config().c_str(), keybinds().c_str()); }
    std::string keybinds() const { return (dir / "keybinds.ini").string(); }
    std::string config() const { return (dir / "config.ini").string(); }
    std::string input_ini() const { return read_file(dir / "input.ini"); }
    // The family's SNES port: the gamepad order and profiles live in config.ini.
    void snes() {
        // The name has to be set before built_model reads the host. SetUp has already loaded the
        // PlayStation model, so the replacement needs its own load, and settings made on the old
        // model are gone.
        host.info.system_name = "SUPER NINTENDO";
        m = built_model(&host.settings, &host.info);
        load(*m);
    }
    // Here p counts from 0 while the launcher_binds edit calls count players from 1, so gamepad(1,
    // ...) goes with calls for player 2. Only the model changes; no file is written until a binds
    // call does so.
    void gamepad(int p, const char* guid, const char* name = "") {
        m->settings.source[p] = LAUNCHER_SRC_GAMEPAD;
        std::snprintf(m->settings.guid[p], sizeof m->settings.guid[p], "%s", guid);
        std::snprintf(m->settings.pad_name[p], sizeof m->settings.pad_name[p], "%s", name);
    }
    TempDir dir;
    PsxHost host;
    // Built from the host's settings and info, so host must stay declared above it. Members are
    // destroyed in reverse order, which also makes the model go before the host.
    std::unique_ptr<LauncherModel> m = built_model(&host.settings, &host.info);
};

TEST_F(LauncherBinds, PadFileSitsBesideTheKeybindsFile) {
    struct Case {
        const char* keybinds;
        const char* pad;
    } cases[] = {
        {"a/b/keybinds.ini", "a/b/input.ini"},
        {"keybinds.ini", "input.ini"},
        {"C:\\x/y\\keys.ini", "C:\\x/y\\input.ini"},
        {"a\\b/keys.ini", "a\\b/input.ini"},
    };
    // The file name after the last separator of either kind is replaced and the folder text is
    // kept as written. For C:\x/y\keys.ini the last separator is the backslash after y, so the
    // mixed slashes before it survive.
    for (const Case& c : cases) {
        auto model = built_model(&host.settings, &host.info);
        TempDir here;
        // The cases use relative paths, so the working folder is moved into a temporary one first.
        // Being declared after that folder, this object is destroyed before it.
        WorkingFolder cwd(here.path());
        launcher_binds_load(model.get(), nullptr, c.keybinds);
        char out[1024];
        launcher_binds_pad_path(out, sizeof out);
        EXPECT_STREQ(out, c.pad) << c.keybinds;
    }
    // The loop left the shared path pointing at its last case; loading again puts the fixture's
    // own files back.
    load(*m);
}

TEST_F(LauncherBinds, KeyTextsAndLoadedLabels) {
    struct Case {
        int code;
        const char* text;
    } cases[] = {{515, "Mouse3"}, {513, "Mouse1"}, {0, "(unbound)"}, {500, "(unbound)"}, {27, "X"}, {40, "Return"}};
    // Keyboard codes are SDL scancodes, such as 27 for X and 40 for Return. Mouse buttons start
    // above 512, so 515 reads as Mouse3. Code 500 names no key and gets the same text as 0.
    for (const Case& c : cases) {
        char out[32];
        launcher_binds_key_text(c.code, out);
        EXPECT_STREQ(out, c.text) << c.code;
    }
    EXPECT_STREQ(m->key_labels[0][6], "X") << "player 1's Cross from the default keybinds.ini";
    EXPECT_STREQ(m->pad_labels[0][6], "a") << "the default pad mapping";
    // Index 5 is player 6. The keyboard store has no entry for that player, yet the labels of both
    // key slots must still hold readable text in all 24 rows.
    for (int slot = 0; slot < 24; ++slot) {
        EXPECT_STREQ(m->key_labels[5][slot], "(unbound)") << "player 6 is beyond the keyboard store";
        EXPECT_STREQ(m->key_alt_labels[5][slot], "(unbound)");
    }
    EXPECT_STREQ(m->keymap.hotkey_labels[5], "") << "hotkeys without a default before config.ini";
    EXPECT_STREQ(m->keymap.hotkey_labels[0], "Alt+Return, Ctrl+F");
    EXPECT_EQ(m->keymap.assist_count, 4);
    // Scancode 65 is F8.
    EXPECT_EQ(m->keymap.assist_keys[0], 65);
}

TEST_F(LauncherBinds, SlotEditMovesADuplicateKeyAndWritesAtOnce) {
    // Key 20 is Q. It goes into the first slot so that the next edit has a duplicate to move.
    launcher_binds_set_button_slot(m.get(), 1, 4, 0, 20);
    const std::string before = read_file(keybinds());
    launcher_binds_set_button_slot(m.get(), 1, 4, 1, 20);
    // The store counts players from 0 and the editor from 1, so player 1's edit is read back at
    // index 0. These checks go to the file, and the label checks below to the model.
    EXPECT_EQ(hvui_psx_binds_get_slot(keybinds().c_str(), 0, 4, 0), 0);
    EXPECT_EQ(hvui_psx_binds_get_slot(keybinds().c_str(), 0, 4, 1), 20);
    EXPECT_STREQ(m->key_labels[0][4], "(unbound)");
    EXPECT_STREQ(m->key_alt_labels[0][4], "Q");
    EXPECT_NE(read_file(keybinds()), before) << "keybinds.ini rewritten";
    // Each entry breaks one limit: row 24 is one past the last row, row -1 lies before the first,
    // slot 2 does not exist and 600 is no key code. Every pass also tries player 9, beyond the
    // eight slots.
    for (auto [row, slot, key] : {std::tuple{24, 0, 5}, {-1, 0, 5}, {4, 2, 5}, {4, 0, 600}}) {
        launcher_binds_set_button_slot(m.get(), 1, row, slot, key);
        launcher_binds_set_button(m.get(), 9, 4, 5);
    }
    EXPECT_EQ(hvui_psx_binds_get_slot(keybinds().c_str(), 0, 4, 1), 20) << "bad rows, slots and keys change nothing";
}

TEST_F(LauncherBinds, PadEditsNeedAGuidAndResetKeepsTheKeys) {
    // Copied into a string, because the label buffer is changed in place and a pointer to it would
    // be compared with itself.
    const std::string label = m->pad_labels[1][0];
    launcher_binds_set_pad_button(m.get(), 2, 0, 1, 3, 0);
    EXPECT_EQ(m->pad_labels[1][0], label) << "no GUID: not even the text changes";
    gamepad(1, kGuidA, "Xbox Pad");
    // Kind 2 is an axis, with the code as its number and the last argument as its direction: axis
    // 1 with -1 gives lefty-. Kind 1 is a button.
    launcher_binds_set_pad_button(m.get(), 2, 0, 2, 1, -1);
    EXPECT_STREQ(m->pad_labels[1][0], "lefty-");
    EXPECT_NE(input_ini().find("Xbox Pad"), std::string::npos) << "the pad's name is remembered";
    // Button 21 and axis 6 are each one past the end, kind 3 is unknown and button -1 is negative.
    // The binding from the accepted edit has to outlive all four.
    for (auto [kind, code] : {std::pair{1, 21}, {2, 6}, {3, 0}, {1, -1}}) launcher_binds_set_pad_button(m.get(), 2, 0, kind, code, 1);
    EXPECT_STREQ(m->pad_labels[1][0], "lefty-") << "buttons 0..20 and axes 0..5 only";
    // Player 2 is on a gamepad at this point, but the key edit is stored all the same. That gives
    // the reset a changed key which it must leave alone.
    launcher_binds_set_button(m.get(), 2, 6, 9);
    launcher_binds_reset_player(m.get(), 2);
    EXPECT_STREQ(m->pad_labels[1][0], "dpup");
    EXPECT_EQ(hvui_psx_binds_get_slot(keybinds().c_str(), 1, 6, 0), 9) << "a pad player's reset keeps the keys";
    // With the source back on the keyboard and no GUID, the same reset call now restores the keys:
    // row 6 returns from 9 to its default 27, the X key.
    m->settings.source[1] = LAUNCHER_SRC_KEYBOARD;
    m->settings.guid[1][0] = '\0';
    launcher_binds_reset_player(m.get(), 2);
    EXPECT_EQ(hvui_psx_binds_get_slot(keybinds().c_str(), 1, 6, 0), 27);
}

TEST_F(LauncherBinds, HostArrayCodes) {
    PsxHost gc;
    // On a host-array system the edits land in the settings arrays of the host instead of in a
    // bindings file, so this test reads g->settings directly.
    gc.info.system_name = "NINTENDO GAMECUBE";
    gc.info.keyboard_binds = 1;
    auto g = built_model(&gc.settings, &gc.info);
    ASSERT_EQ(launcher_binds_host_array(g.get()), 1);
    load(*g);
    // Axis 3 pushed forward is stored as the single number 107, well clear of the button codes,
    // which reach 32 below.
    launcher_binds_set_pad_button(g.get(), 1, 0, 2, 3, 1);
    EXPECT_EQ(g->settings.pad_binds[0][0], 107);
    // An axis binding needs a direction to be encoded, so the entry keeps its 0, which means
    // unbound.
    launcher_binds_set_pad_button(g.get(), 1, 1, 2, 3, 0);
    EXPECT_EQ(g->settings.pad_binds[0][1], 0) << "direction 0 is ignored";
    // A button is stored as its number plus one, which keeps 0 free for unbound: button 31 becomes
    // 32.
    launcher_binds_set_pad_button(g.get(), 1, 1, 1, 31, 0);
    EXPECT_EQ(g->settings.pad_binds[0][1], 32);
    launcher_binds_set_button(g.get(), 1, 2, 517);
    EXPECT_EQ(g->settings.key_binds[0][2], 517);
    // 517 is the highest code accepted, so 518 is refused and the earlier binding stays.
    launcher_binds_set_button(g.get(), 1, 2, 518);
    EXPECT_EQ(g->settings.key_binds[0][2], 517);
    EXPECT_FALSE(dir.path().empty());
    gc.info.system_name = "GC";
    auto plain = built_model(&gc.settings, &gc.info);
    EXPECT_EQ(launcher_binds_host_array(plain.get()), 0) << "\"gc\" alone is no host-array id";
}

TEST_F(LauncherBinds, KeyboardProfilesFrontDoor) {
    // This program's host sets the host-bindings flag, yet only a host-array system (Wii,
    // GameCube) keeps the keys itself: the PlayStation keys stay in keybinds.ini, with profiles.
    ASSERT_NE(m->host_bindings, 0);
    EXPECT_EQ(launcher_binds_kb_profiles_supported(m.get(), 1), 1);
    EXPECT_EQ(launcher_binds_kb_profiles_supported(m.get(), 5), 1);
    EXPECT_EQ(launcher_binds_kb_profiles_supported(m.get(), 6), 0) << "the PSX adapter has 5 players";
    EXPECT_EQ(launcher_binds_kb_profile_save_as(m.get(), 6, "Mine", 0), HVUI_KBP_FAILED);
    // The stamp is a number derived from the player's keys: it has to change when a key changes,
    // and it is 0 for a player the adapter does not cover.
    const uint32_t stamp = launcher_binds_kb_keys_stamp(m.get(), 1);
    EXPECT_NE(stamp, 0u);
    EXPECT_NE(stamp, 2166136261u);
    launcher_binds_set_button(m.get(), 1, 0, 4);
    EXPECT_NE(launcher_binds_kb_keys_stamp(m.get(), 1), stamp);
    EXPECT_EQ(launcher_binds_kb_keys_stamp(m.get(), 6), 0u);
}

TEST_F(LauncherBinds, NamedGamepadProfiles) {
    gamepad(0, kGuidA, "Gamepad");
    // Gamepad is a generic name that tells nothing about the device, so saving swaps it for a name
    // made from the end of the GUID, in the model as well as in the file.
    launcher_binds_save_psx_gamepad(m.get(), 1);
    // The literal is split on purpose. A hex escape takes in all hex digits that follow it, so
    // without the break the digits 10010000 would become part of the \xA6 escape.
    EXPECT_STREQ(m->settings.pad_name[0], "Controller \xE2\x80\xA6" "10010000");
    EXPECT_NE(input_ini().find("Controller \xE2\x80\xA6" "10010000"), std::string::npos);
    launcher_binds_rename_psx_gamepad(m.get(), 1, "");
    EXPECT_STREQ(m->settings.pad_name[0], "Controller \xE2\x80\xA6" "10010000") << "an empty name does nothing";
    launcher_binds_rename_psx_gamepad(m.get(), 1, "Desk pad");
    EXPECT_EQ(launcher_binds_psx_name_is_custom(kGuidA), 1);
    // A dead zone set on the model reaches the profile only through the save that follows; player
    // 8 then receives 30 from the file.
    m->settings.deadzone[0] = 30;
    launcher_binds_save_psx_gamepad(m.get(), 1);
    gamepad(7, kGuidA, "Gamepad");
    launcher_binds_apply_psx_pad_profile(m.get(), 9);
    EXPECT_STREQ(m->settings.pad_name[7], "Desk pad") << "index 9 acts on player 8";
    EXPECT_EQ(m->settings.deadzone[7], 30);
    // Profiles are keyed by GUID, so two saves and a rename of the same pad leave one entry.
    ASSERT_EQ(launcher_binds_psx_known_count(), 1);
    char guid[40], name[64];
    ASSERT_EQ(launcher_binds_psx_known_at(0, guid, sizeof guid, name, sizeof name), 1);
    EXPECT_STREQ(guid, kGuidA);
    gamepad(1, kGuidB);
    gamepad(4, kGuidB);
    launcher_binds_save_psx_gamepad(m.get(), 2);
    // Deleting through player 5 removes the profile of that GUID, so player 2, who holds the same
    // pad, falls back to the keyboard as well. Player 1 uses another GUID and is untouched.
    launcher_binds_delete_psx_gamepad(m.get(), 5);
    EXPECT_EQ(m->settings.source[1], LAUNCHER_SRC_KEYBOARD);
    EXPECT_EQ(m->settings.source[4], LAUNCHER_SRC_KEYBOARD);
    EXPECT_STREQ(m->settings.guid[4], "");
    EXPECT_EQ(m->settings.source[0], LAUNCHER_SRC_GAMEPAD);
    EXPECT_EQ(input_ini().find(kGuidB), std::string::npos);
    char fallback[64];
    // Seven characters are shown whole and without the ellipsis that marks a shortened GUID.
    launcher_binds_guid_fallback_name("abcdefg", fallback);
    EXPECT_STREQ(fallback, "Controller abcdefg");
    launcher_binds_guid_fallback_name("", fallback);
    EXPECT_STREQ(fallback, "Controller");
}

TEST_F(LauncherBinds, PadSourceSync) {
    m->settings.source[0] = m->settings.source[1] = LAUNCHER_SRC_GAMEPAD;
    const LauncherPadInfo ab[] = {pad(11, "Pad A", kGuidA), pad(12, "Pad B", kGuidB)};
    // Both slots are on gamepad without a GUID, so each takes the first connected pad that no
    // other slot holds: instance 11 for slot 0, then 12 for slot 1.
    launcher_binds_sync_psx_pad_sources(m.get(), ab, 2);
    EXPECT_STREQ(m->settings.guid[0], kGuidA);
    EXPECT_STREQ(m->settings.guid[1], kGuidB) << "slot 1 skips the pad slot 0 took";
    EXPECT_EQ(m->pad_current[1], 12);

    // This call counts slots from 0. Passing no GUID makes slot 1 forget Pad B, so the next sync
    // has to choose for it again.
    launcher_model_set_source(m.get(), 1, LAUNCHER_SRC_GAMEPAD, 0, nullptr, nullptr);
    // A count of 1 offers just Pad A, which slot 0 already holds. Sharing it is preferred to
    // leaving slot 1 without a pad.
    launcher_binds_sync_psx_pad_sources(m.get(), ab, 1);
    EXPECT_STREQ(m->settings.guid[1], kGuidA) << "every pad taken: the first record";

    launcher_binds_rename_psx_gamepad(m.get(), 1, "Mine");
    const LauncherPadInfo generic = pad(13, "Gamepad", kGuidA);
    launcher_binds_sync_psx_pad_sources(m.get(), &generic, 1);
    EXPECT_STREQ(m->settings.pad_name[0], "Mine") << "a custom name wins";
    // Unplugging clears the instance number only. GUID and name stay, so the slot still knows
    // which pad it belongs to.
    launcher_binds_sync_psx_pad_sources(m.get(), nullptr, 0);
    EXPECT_EQ(m->pad_current[0], 0) << "unplugged: no instance";
    EXPECT_STREQ(m->settings.guid[0], kGuidA);
    EXPECT_STREQ(m->settings.pad_name[0], "Mine");

    m->settings.source[2] = LAUNCHER_SRC_GAMEPAD;  // not visible: two players without a multitap
    launcher_binds_sync_psx_pad_sources(m.get(), ab, 2);
    EXPECT_STREQ(m->settings.guid[2], "");

    PsxHost ps2;
    ps2.info.system_name = "PLAYSTATION 2";
    auto two = built_model(&ps2.settings, &ps2.info);
    load(*two);
    // The source is set to gamepad so that both calls would have a slot to fill; the GUID stays
    // empty because the system is not the PlayStation.
    two->settings.source[0] = LAUNCHER_SRC_GAMEPAD;
    launcher_binds_sync_psx_pad_sources(two.get(), ab, 2);
    launcher_binds_prepare_psx_launch(two.get(), ab, 2);
    EXPECT_STREQ(two->settings.guid[0], "") << "ps2 does nothing here";
}

TEST_F(LauncherBinds, DeviceNamedGamepadNeverReplacesAStoredName) {
    gamepad(0, kGuidB, "Arcade Stick");
    launcher_binds_save_psx_gamepad(m.get(), 1);
    LauncherPadInfo generic = pad(21, "Gamepad", kGuidB);
    std::snprintf(generic.identity, sizeof generic.identity, "%s", "port-identity");
    // Two frames, because the second one starts from the state the first has left behind, and the
    // stored name has to survive that too.
    for (int frame = 0; frame < 2; ++frame) launcher_binds_pad_frame(m.get(), &generic, 1);
    EXPECT_STREQ(m->settings.pad_name[0], "Arcade Stick") << "the launcher's frames";
    EXPECT_EQ(m->pad_current[0], 21);
    launcher_binds_prepare_psx_launch(m.get(), &generic, 1);
    EXPECT_STREQ(m->settings.pad_name[0], "Arcade Stick") << "at Play";
    char name[64];
    // Reads the profile in the file, since Play writes it and a generic name could be saved there
    // even while the model shows the right one.
    hvui_psx_pad_binds_name((dir / "input.ini").c_str(), kGuidB, name, sizeof name);
    EXPECT_STREQ(name, "Arcade Stick") << "the saved profile keeps the name";

    const LauncherPadInfo named = pad(22, "Arcade Stick Pro", kGuidB);
    launcher_binds_prepare_psx_launch(m.get(), &named, 1);
    EXPECT_STREQ(m->settings.pad_name[0], "Arcade Stick Pro") << "not custom: a real device name is saved";
}

TEST_F(LauncherBinds, PadFrameMatchesByDeviceOnlyForTheWiiPort) {
    // The names are equal and only the GUIDs differ, so a label has to add a number to tell the
    // pads apart. Player 1 holds the second GUID, hence Pad (2).
    const LauncherPadInfo two[] = {pad(41, "Pad", kGuidA), pad(42, "Pad", kGuidB)};
    struct Case {
        const char* system;
        const char* label;  // player 1's label after a frame
    } cases[] = {{"PLAYSTATION", ""}, {"NINTENDO WII", "Pad (2)"}};
    for (const Case& c : cases) {
        PsxHost other;
        other.info.system_name = c.system;
        auto model = built_model(&other.settings, &other.info);
        load(*model);
        model->settings.source[0] = LAUNCHER_SRC_GAMEPAD;
        std::snprintf(model->settings.guid[0], sizeof model->settings.guid[0], "%s", kGuidB);
        launcher_binds_pad_frame(model.get(), two, 2);
        EXPECT_STREQ(model->pad_label[0], c.label) << c.system;
    }
    // No expectation follows: the call passes by returning at all without a model.
    launcher_binds_pad_frame(nullptr, two, 2);
}

TEST_F(LauncherBinds, PrepareAtPlayWritesEveryGamepadSlotWithAGuid) {
    const char* guids[] = {kGuidA, kGuidB, "0300000011111111", "0300000022222222"};
    // Slots 3 and 6 lie beyond the two visible players, and their pads are not in the connected
    // list below. Their profiles must be written regardless.
    gamepad(0, guids[0], "One");
    gamepad(3, guids[1], "Two");
    gamepad(6, guids[2], "");
    m->settings.source[7] = LAUNCHER_SRC_GAMEPAD;  // no GUID: takes a connected pad not in use
    // Out of range on purpose: the saved dead zone is limited to 100.
    m->settings.deadzone[3] = 250;
    const LauncherPadInfo list[] = {pad(31, "One", guids[0]), pad(32, "Four", guids[3])};
    // Slot 0 already holds the first connected pad, so slot 7 is given the second. This fills a
    // slot that the per-frame sync would skip as not visible.
    launcher_binds_prepare_psx_launch(m.get(), list, 2);
    EXPECT_STREQ(m->settings.guid[7], guids[3]);
    const std::string ini = input_ini();
    for (const char* g : guids) EXPECT_NE(ini.find(std::string("[mapping.") + g + "]"), std::string::npos) << g;
    EXPECT_EQ(hvui_psx_pad_binds_deadzone((dir / "input.ini").c_str(), guids[1]), 100);
    char name[64];
    hvui_psx_pad_binds_name((dir / "input.ini").c_str(), guids[2], name, sizeof name);
    EXPECT_STREQ(name, "Controller \xE2\x80\xA6" "11111111") << "a slot without a name saves the GUID fallback";
    EXPECT_EQ(m->pad_current[0], 31);
}

TEST_F(LauncherBinds, SnesGamepadOrderEditsLabelsAndProfiles) {
    snes();
    // Names are matched without regard to case, so rb gives R1, and a name that is not known comes
    // back unchanged.
    struct Label {
        const char* name;
        const char* text;
    } labels[] = {{"LB", "L1"}, {"rb", "R1"}, {"DpadLeft", "D-Pad Left"}, {"Guide", "Guide"}, {"Xyz", "Xyz"}};
    for (const Label& l : labels) {
        char out[32];
        snes_gamepad_label(l.name, out);
        EXPECT_STREQ(out, l.text) << l.name;
    }
    EXPECT_STREQ(m->pad_labels[0][4], "B") << "the default order: SNES A on the pad's east button";
    // Axis 4 is the left trigger, which SDL reports from 0 upwards, so a negative direction is no
    // usable binding.
    launcher_binds_set_pad_button(m.get(), 1, 8, 2, 4, -1);
    EXPECT_STREQ(m->pad_labels[0][8], "L1") << "axis 4 pulled back changes nothing";
    launcher_binds_set_pad_button(m.get(), 1, 8, 2, 4, 1);
    EXPECT_STREQ(m->pad_labels[0][8], "L2");
    // The order in the file is not the row order: Back and Start stand before the face buttons.
    // Row 4 is therefore the seventh name, B, and row 8 the eleventh, now L2.
    EXPECT_NE(read_file(config()).find("Controls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, L2, Rb"),
              std::string::npos)
        << read_file(config());
    gamepad(0, kGuidA, "Pad");
    // Changing the order wrote the Controls line but made no profile; that takes a GUID and a
    // save.
    EXPECT_EQ(launcher_binds_snes_profile_exists(m.get(), 1), 0);
    launcher_binds_save_snes_gamepad(m.get(), 1);
    EXPECT_EQ(launcher_binds_snes_profile_exists(m.get(), 1), 1);
    launcher_binds_rename_snes_gamepad(m.get(), 1, "");
    launcher_binds_rename_snes_gamepad(m.get(), 1, "Stick");
    EXPECT_STREQ(m->settings.pad_name[0], "Stick");
    gamepad(2, kGuidA, "");
    // Set on the model alone, so the 10 at the end shows that this value was replaced.
    m->settings.deadzone[2] = 40;
    // Player 3 holds the same GUID as player 1, so the name comes from that pad's profile, and the
    // button order is written to player 3's own Controls line.
    launcher_binds_apply_snes_pad_profile(m.get(), 3);
    EXPECT_STREQ(m->settings.pad_name[2], "Stick");
    EXPECT_NE(read_file(config()).find("ControlsP3 = DpadUp"), std::string::npos);
    launcher_binds_delete_snes_gamepad(m.get(), 1);
    EXPECT_EQ(launcher_binds_snes_profile_exists(m.get(), 1), 0);
    launcher_binds_apply_snes_pad_profile(m.get(), 3);
    EXPECT_EQ(m->settings.deadzone[2], 10) << "a profile without Deadzone applies 10";
}

TEST_F(LauncherBinds, SnesTieUpKeepsClaimsAndMovesALosingSlot) {
    snes();
    gamepad(0, kGuidA, "One");
    gamepad(1, kGuidA, "Two");
    // The remembered slot is the instance number plus one, with 0 for none, so 6 stands for
    // instance 5.
    m->settings.pad_slot[0] = 6;  // both remember instance 5
    m->settings.pad_slot[1] = 6;
    // Both pads share one GUID, so GUIDs cannot settle who owns which; the remembered instance
    // decides and the slot that loses takes the free pad along with its name.
    const LauncherPadInfo list[] = {pad(5, "Pad five", kGuidA), pad(7, "Pad seven", kGuidA)};
    launcher_binds_hydrate_snes_pad_names(m.get(), list, 2);
    EXPECT_EQ(m->pad_current[0], 5);
    EXPECT_EQ(m->pad_current[1], 7) << "slot 2 lost its tie and claimed the other pad";
    EXPECT_STREQ(m->settings.pad_name[1], "Pad seven");
    // With nothing connected, the remembered slot is cleared together with the current instance.
    launcher_binds_hydrate_snes_pad_names(m.get(), nullptr, 0);
    EXPECT_EQ(m->pad_current[0], 0);
    EXPECT_EQ(m->settings.pad_slot[0], 0);
}

}  // namespace
