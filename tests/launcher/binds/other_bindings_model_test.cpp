// The binding model over the other consoles' stores, under test descriptions naming the family's
// consoles: what each system's file gives the display texts, where each edit and reset is written,
// and that this program's console touches none of those files.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/other_kb_profiles.h"
#include "launcher/model/launcher_capture.h"
#include "launcher/model/launcher_controllers.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/ui/launcher_bind_capture.h"
#include "tests/launcher/launcher_model_fixture.h"
#include "tests/support/switches.h"
#include "tests/support/test_files.h"

namespace {

constexpr const char* kGuid = "030000005e0400008e02000010010000";

// One console under test with its own folder, host and model. The members are destroyed from the
// last to the first, so the model goes before the host and the folder it was built over.
struct OtherSystem {
    TempDir dir{"other-model"};
    PsxHost host;
    std::unique_ptr<LauncherModel> m;
    std::string keyboard;
    // A model of `system` whose keyboard file is `file` in the test folder, written with `text`.
    OtherSystem(const char* system, const char* file, const char* text = nullptr) {
        // The host has to be described before built_model reads it.
        host.info.system_name = system;
        // Eight players are more than several stores hold, so tests can ask for a player the
        // console offers but its file does not.
        host.info.players = 8;
        host.info.keyboard_binds = 0;  // the family's hosts leave the bindings to the stores
        m = built_model(&host.settings, &host.info);
        keyboard = (dir / file).string();
        // The file must exist before the load below. Without text the folder stays empty, and the
        // model then shows the store's defaults.
        if (text) dir.write(file, text);
        launcher_binds_load(m.get(), (dir / "config.ini").string().c_str(), keyboard.c_str());
    }
    std::string read(const char* file) const { return read_file(dir / file); }
    // Takes a player index from 0, unlike the edit calls, which count from 1. The pointer leads
    // into the model's label, so call it again after an edit rather than keep an old result.
    const char* key(int p, int row) const { return m->key_labels[p][row]; }
};

TEST(OtherBindings, ModelShowsEachSystemsFile) {
    {
        // The file names a single input. Code 4 is the A key, shown for row 0, while row 1 is not
        // mentioned and keeps Z.
        OtherSystem n64("NINTENDO 64", "input.cfg", "kb.A.0=key:4\n");
        EXPECT_STREQ(n64.key(0, 0), "A");
        EXPECT_STREQ(n64.key(3, 0), "A") << "one keyboard set for every player";
        EXPECT_STREQ(n64.key(0, 1), "Z") << "the other inputs keep their defaults";
    }
    {
        // Only the mouse switch is given, so the crosshair must keep its default of 1. A partial
        // file changes nothing but the entries it contains.
        OtherSystem nes("NINTENDO ENTERTAINMENT SYSTEM", "keybinds.ini",
                        "[player1]\na = Q\n[zapper]\nmouse = false\n");
        EXPECT_STREQ(nes.key(0, 4), "Q");
        EXPECT_STREQ(nes.key(1, 0), "W") << "player 2's defaults";
        // Index 4 is the fifth player, who gets the unbound text rather than an empty label.
        EXPECT_STREQ(nes.key(4, 0), "(unbound)") << "the store has four players";
        EXPECT_EQ(nes.m->zapper_mouse, 0);
        EXPECT_EQ(nes.m->zapper_crosshair, 1);
    }
    {
        // Keys are bare scancodes here, 20 being Q. A pad axis is written as number and sign, so
        // axis:2:- becomes rightx-.
        OtherSystem gen("SEGA GENESIS", "settings.ini", "[input.p1]\nkey.A = 20\npad.A = axis:2:-\n");
        EXPECT_STREQ(gen.key(0, 4), "Q");
        EXPECT_STREQ(gen.m->pad_labels[0][4], "rightx-");
        EXPECT_STREQ(gen.m->pad_labels[0][0], "dpup") << "the default pad binding";
    }
    {
        // The last part of the name is the key slot. Only slot 1 is given, so slot 0 keeps its
        // default Z and Q appears as the alternative key.
        OtherSystem gb("GAME BOY", "runtime_prefs.ini", "keyboard.a.1=key:20\n");
        EXPECT_STREQ(gb.key(0, 4), "Z");
        EXPECT_STREQ(gb.m->key_alt_labels[0][4], "Q");
    }
    {
        // The SNES rows map onto the per-player store's buttons: row 4 is "a".
        OtherSystem snes("SUPER NINTENDO", "keybinds.ini", "[player2]\na = Q\n");
        EXPECT_STREQ(snes.key(1, 4), "Q");
    }
}

TEST(OtherBindings, ModelEditsWriteTheSystemsFile) {
    {
        OtherSystem n64("NINTENDO 64", "input.cfg");
        // The edit is made as player 2 but read back as player 1 below, which shows that there is
        // one shared set.
        launcher_binds_set_button(n64.m.get(), 2, 0, 20);
        // The newlines around the pattern tie it to a whole line, so an entry such as key:200
        // could not pass for key:20.
        EXPECT_NE(n64.read("input.cfg").find("\nkb.A.0=key:20\n"), std::string::npos);
        EXPECT_STREQ(n64.key(0, 0), "Q") << "every player's texts follow the shared set";
        const std::string before = n64.read("input.cfg");
        // The rows run from 0 to 17, so 18 is the first one that does not exist. Neither this call
        // nor the next may rewrite the file.
        launcher_binds_set_button(n64.m.get(), 1, 18, 20);  // no such input
        launcher_binds_set_button(n64.m.get(), 9, 0, 20);   // no such player
        EXPECT_EQ(n64.read("input.cfg"), before);
        launcher_binds_reset_player(n64.m.get(), 1);
        EXPECT_STREQ(n64.key(0, 0), "X");
        // The reset writes the default into the file as an explicit entry, 27 for X, instead of
        // removing the line.
        EXPECT_NE(n64.read("input.cfg").find("\nkb.A.0=key:27\n"), std::string::npos);

        // A gamepad player: the pad profile for its GUID, mirrored into the shared pad device.
        n64.m->settings.source[0] = LAUNCHER_SRC_GAMEPAD;
        std::snprintf(n64.m->settings.guid[0], sizeof n64.m->settings.guid[0], "%s", kGuid);
        // One edit reaches two files: the shared pad device in input.cfg and the profile of this
        // GUID in input.ini.
        launcher_binds_set_pad_button(n64.m.get(), 1, 0, 1, 3, 0);
        EXPECT_NE(n64.read("input.cfg").find("\npad.A.0=button:3\n"), std::string::npos);
        EXPECT_NE(n64.read("input.ini").find(kGuid), std::string::npos);
        // This store puts the sign ahead of the axis number, axis-:1, whereas the Genesis file
        // puts it last, as in axis:5:+.
        launcher_binds_set_pad_button(n64.m.get(), 1, 1, 2, 1, -1);
        EXPECT_NE(n64.read("input.cfg").find("\npad.B.0=axis-:1\n"), std::string::npos);
    }
    {
        // The file starts with a section that has nothing to do with bindings. Edits must leave it
        // intact and in first place.
        OtherSystem gen("SEGA GENESIS", "settings.ini", "[video]\nscale = 3\n");
        launcher_binds_set_button(gen.m.get(), 3, 0, 20);
        launcher_binds_set_button(gen.m.get(), 7, 0, 20);  // the store has six players
        const std::string file = gen.read("settings.ini");
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // file begins with the old section, followed by the new one for player 3.
        EXPECT_EQ(file.rfind("[video]\nscale = 3\n\n[input.p3]\nkey.Up = 20\n", 0), 0u) << file;
        EXPECT_EQ(file.find("[input.p7]"), std::string::npos);
        EXPECT_STREQ(gen.key(2, 0), "Q");
        // Row 7 is Start, and axis 5 is the right trigger in the SDL numbering.
        launcher_binds_set_pad_button(gen.m.get(), 1, 7, 2, 5, 1);
        EXPECT_STREQ(gen.m->pad_labels[0][7], "righttrigger+");
        EXPECT_NE(gen.read("settings.ini").find("pad.Start = axis:5:+"), std::string::npos);
    }
    {
        // Game Boy: Z is slot 0 of "a" by default; binding it to slot 1 moves it.
        OtherSystem gb("GAME BOY", "runtime_prefs.ini", "volume=3\n");
        // Key 29 is Z. Since a key may sit in one slot only, giving it to slot 1 empties slot 0.
        launcher_binds_set_button_slot(gb.m.get(), 1, 4, 1, 29);
        EXPECT_STREQ(gb.key(0, 4), "(unbound)");
        EXPECT_STREQ(gb.m->key_alt_labels[0][4], "Z");
        const std::string file = gb.read("runtime_prefs.ini");
        EXPECT_EQ(file.rfind("volume=3\n", 0), 0u);
        // The emptied slot is written as none and not left out, because a missing entry keeps its
        // default, and Z would be back in both slots on the next load.
        EXPECT_NE(file.find("keyboard.a.0=none\n"), std::string::npos);
        // Player 2 has no keys in this store, so the file must stay exactly as it was.
        launcher_binds_set_button_slot(gb.m.get(), 2, 4, 0, 20);  // player 1 only
        EXPECT_EQ(gb.read("runtime_prefs.ini"), file);
        launcher_binds_reset_player(gb.m.get(), 1);
        EXPECT_STREQ(gb.key(0, 4), "Z");
    }
    {
        OtherSystem nes("NINTENDO ENTERTAINMENT SYSTEM", "keybinds.ini");
        launcher_binds_set_button(nes.m.get(), 1, 4, 20);
        EXPECT_NE(nes.read("keybinds.ini").find("a = Q"), std::string::npos);
        EXPECT_STREQ(nes.key(0, 4), "Q");
        launcher_binds_reset_player(nes.m.get(), 1);
        EXPECT_STREQ(nes.key(0, 4), "Z");
    }
    {
        OtherSystem snes("SUPER NINTENDO", "keybinds.ini");
        launcher_binds_set_button(snes.m.get(), 2, 4, 20);
        // The per-player store pads the names to a common width, so the spaces before the equals
        // sign are part of the expected text.
        EXPECT_NE(snes.read("keybinds.ini").find("[player2]\na       = Q\n"), std::string::npos)
            << snes.read("keybinds.ini");
        EXPECT_STREQ(snes.key(1, 4), "Q");
    }
}

TEST(OtherBindings, NesCameraKeysAndLightGun) {
    {
        // There are twelve camera keys, indexed from 0 to 11: look_up is the first and toggle the
        // last. The file gives only the first, so the last shows its default.
        OtherSystem nes("NINTENDO ENTERTAINMENT SYSTEM", "keybinds.ini", "[camera]\nlook_up = Q\n");
        EXPECT_STREQ(nes.m->camera_labels[0], "Q");
        EXPECT_STREQ(nes.m->camera_labels[11], "Keypad 0") << "the default camera keys";
        launcher_binds_set_camera(nes.m.get(), 11, 4);
        EXPECT_STREQ(nes.m->camera_labels[11], "A");
        EXPECT_NE(nes.read("keybinds.ini").find("toggle = A"), std::string::npos) << nes.read("keybinds.ini");
        const std::string before = nes.read("keybinds.ini");
        // Index 12 is one past the end, and the next call passes a negative key. Both must leave
        // the file alone.
        launcher_binds_set_camera(nes.m.get(), 12, 4);  // no such camera key
        launcher_binds_set_camera(nes.m.get(), 0, -1);
        EXPECT_EQ(nes.read("keybinds.ini"), before);

        // A finished camera capture binds the key; Backspace unbinds it.
        launcher_model_begin_camera_capture(nes.m.get(), 2);
        // Zero-initialised, so modifiers, repeat and the other fields are clear and the event
        // reads as one plain key press.
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = SDL_SCANCODE_W;
        e.key.keysym.sym = SDLK_w;
        EXPECT_TRUE(try_capture(nes.m.get(), e));
        EXPECT_STREQ(nes.m->camera_labels[2], "W");
        // A capture ends with the key it receives, so it has to be started again before the same
        // event object can deliver Backspace.
        EXPECT_EQ(nes.m->camera_capture, 0);
        launcher_model_begin_camera_capture(nes.m.get(), 2);
        e.key.keysym.scancode = SDL_SCANCODE_BACKSPACE;
        e.key.keysym.sym = SDLK_BACKSPACE;
        EXPECT_TRUE(try_capture(nes.m.get(), e));
        EXPECT_STREQ(nes.m->camera_labels[2], "(unbound)");

        // The first key came from the file as Q and the last one was edited, yet both return to
        // the built-in defaults, so a reset does not go back to what was loaded.
        launcher_binds_reset_camera(nes.m.get());
        EXPECT_STREQ(nes.m->camera_labels[0], "Keypad 8");
        EXPECT_STREQ(nes.m->camera_labels[11], "Keypad 0");
    }
    {
        // The light-gun switches go to keybinds.ini when the host leaves the bindings to the store.
        TempDir dir("nes-zapper");
        PsxHost host;
        host.info.system_name = "NINTENDO ENTERTAINMENT SYSTEM";
        // OtherSystem does not set this flag, so the block builds its own host and sets it before
        // the model is built.
        host.info.zapper_offered = 1;
        host.info.keyboard_binds = 0;
        const std::string keybinds = (dir / "keybinds.ini").string();
        auto m = built_model(&host.settings, &host.info);
        launcher_binds_load(m.get(), (dir / "config.ini").string().c_str(), keybinds.c_str());
        EXPECT_EQ(m->zapper_mouse, 1);
        // Toggling one switch writes both, so the crosshair line appears in the file although
        // nobody changed it.
        launcher_model_toggle_zapper_mouse(m.get());
        EXPECT_NE(read_file(dir / "keybinds.ini").find("mouse = false"), std::string::npos);
        EXPECT_NE(read_file(dir / "keybinds.ini").find("crosshair = true"), std::string::npos);
        // A second model loaded from the same files shows that the switch was really stored and
        // did not just change in the first model.
        auto again = built_model(&host.settings, &host.info);
        launcher_binds_load(again.get(), (dir / "config.ini").string().c_str(), keybinds.c_str());
        EXPECT_EQ(again->zapper_mouse, 0);
        EXPECT_EQ(again->zapper_crosshair, 1);
    }
}

TEST(OtherBindings, RawN64FieldsAndTheGbaSecondPadRow) {
    {
        OtherSystem n64("NINTENDO 64", "input.cfg");
        // The arguments after the player are input, slot, kind and code. Here kind 1 is a key and
        // kind 2 a button, unlike launcher_binds_set_pad_button, where 1 is a button and 2 an
        // axis.
        launcher_binds_set_field(n64.m.get(), 1, 0, 1, 1, 20);  // a key: the keyboard set, slot 1
        EXPECT_NE(n64.read("input.cfg").find("\nkb.A.1=key:20\n"), std::string::npos) << n64.read("input.cfg");
        // The keyboard set accepts a button as well: the player's source decides which set is
        // written, not the kind of input. The row then shows the name of button 3, Y.
        launcher_binds_set_field(n64.m.get(), 1, 1, 0, 2, 3);  // a button while on the keyboard
        EXPECT_NE(n64.read("input.cfg").find("\nkb.B.0=button:3\n"), std::string::npos);
        EXPECT_STREQ(n64.key(0, 1), "Y") << "the texts follow the raw field";
        // Switching the source is enough to send the next edit to the pad set; no GUID is given.
        n64.m->settings.source[1] = LAUNCHER_SRC_GAMEPAD;
        launcher_binds_set_field(n64.m.get(), 2, 1, 0, 2, 5);  // a gamepad player: the pad set
        EXPECT_NE(n64.read("input.cfg").find("\npad.B.0=button:5\n"), std::string::npos);
        const std::string before = n64.read("input.cfg");
        // This call and the next two each break one limit: slots are 0 and 1, inputs end at 17 and
        // players start at 1.
        launcher_binds_set_field(n64.m.get(), 1, 0, 2, 1, 20);   // no slot 2
        launcher_binds_set_field(n64.m.get(), 1, 18, 0, 1, 20);  // no such input
        launcher_binds_set_field(n64.m.get(), 0, 0, 0, 1, 20);   // no player 0
        EXPECT_EQ(n64.read("input.cfg"), before);
    }
    {
        OtherSystem nes("NINTENDO ENTERTAINMENT SYSTEM", "keybinds.ini");
        // The same call on another console must do nothing, not even create the file.
        launcher_binds_set_field(nes.m.get(), 1, 0, 0, 1, 20);
        EXPECT_FALSE(std::filesystem::exists(nes.dir / "input.cfg")) << "N64 only";
    }
    {
        // The GBA's player 1: inputs row and row + 10 of the GBA pad store, shown side by side.
        OtherSystem gba("GAME BOY ADVANCE", "keybinds.ini");
        std::snprintf(gba.m->settings.guid[0], sizeof gba.m->settings.guid[0], "%s", kGuid);
        // A copy, since the label itself may be rewritten by the edits below.
        const std::string first = gba.m->pad_labels[0][0];
        // Slot 1 of row 0 is input 10 of the store. Kind 1 with code 3 is a button, shown as y.
        launcher_binds_set_pad_button_slot(gba.m.get(), 1, 0, 1, 1, 3, 0);
        EXPECT_STREQ(gba.m->pad_alt_labels[0][0], "y");
        EXPECT_EQ(gba.m->pad_labels[0][0], first) << "the first input of the row stays";
        // Kind 0 unbinds. It clears input 0 only, so the second binding of the row stays.
        launcher_binds_set_pad_button_slot(gba.m.get(), 1, 0, 0, 0, 0, 0);
        EXPECT_STREQ(gba.m->pad_labels[0][0], "(unbound)");
        EXPECT_STREQ(gba.m->pad_alt_labels[0][0], "y");

        // Player 2's keys reset like any player's; only player 1 has pad inputs.
        launcher_binds_set_button(gba.m.get(), 2, 4, 20);
        EXPECT_STREQ(gba.key(1, 4), "Q");
        launcher_binds_reset_player(gba.m.get(), 2);
        EXPECT_STRNE(gba.key(1, 4), "Q");
    }
}

TEST(OtherBindings, KeyboardProfilesReachEachStore) {
    TempDir profiles("other-profiles");
    // Sends saved profiles to a temporary folder. It has to be set before the first save below,
    // and it is cleared again after the last block so that later tests do not inherit the folder.
    set_switch("HOLVAN_UI_KEYBOARD_PROFILES_DIR", profiles.path().string().c_str());
    {
        OtherSystem gen("SEGA GENESIS", "settings.ini");
        EXPECT_EQ(launcher_binds_kb_profiles_supported(gen.m.get(), 2), 1);
        // The Genesis file holds bindings for six players, but profiles stop at the second.
        EXPECT_EQ(launcher_binds_kb_profiles_supported(gen.m.get(), 3), 0) << "two players have profiles";
        launcher_binds_set_button(gen.m.get(), 1, 4, 20);
        EXPECT_EQ(launcher_binds_kb_profile_save_as(gen.m.get(), 1, "Mine", 0), HVUI_KBP_OK);
        EXPECT_TRUE(std::filesystem::exists(profiles / "genesis"));
        // The reset between save and load brings Z back, so a Q seen later can only have come from
        // the profile.
        launcher_binds_reset_player(gen.m.get(), 1);
        EXPECT_STREQ(gen.key(0, 4), "Z");
        // A profile belongs to the system and not to a player: player 1 saved it, player 2 loads
        // it, and the keys go to player 2's own section.
        EXPECT_EQ(launcher_binds_kb_profile_load(gen.m.get(), 2, "Mine"), HVUI_KBP_OK);
        EXPECT_STREQ(gen.key(1, 4), "Q") << "player 2 takes the profile";
        EXPECT_NE(gen.read("settings.ini").find("[input.p2]"), std::string::npos);
    }
    {
        // Game Boy: both keys of each row; a profile that moves a key never loses it.
        OtherSystem gb("GAME BOY", "runtime_prefs.ini");
        launcher_binds_set_button_slot(gb.m.get(), 1, 4, 1, 29);
        EXPECT_EQ(launcher_binds_kb_profile_save_as(gb.m.get(), 1, "Moved", 0), HVUI_KBP_OK);
        // After the reset Z is in slot 0 again, while the profile wants it in slot 1. Loading has
        // to move it across the two slots without ending up with neither.
        launcher_binds_reset_player(gb.m.get(), 1);
        EXPECT_EQ(launcher_binds_kb_profile_load(gb.m.get(), 1, "Moved"), HVUI_KBP_OK);
        EXPECT_STREQ(gb.m->key_alt_labels[0][4], "Z");
        EXPECT_STREQ(gb.key(0, 4), "(unbound)");
    }
    {
        OtherSystem n64("NINTENDO 64", "input.cfg");
        EXPECT_EQ(launcher_binds_kb_profiles_supported(n64.m.get(), 4), 1);
        launcher_binds_set_button(n64.m.get(), 1, 0, 20);
        EXPECT_EQ(launcher_binds_kb_profile_save_as(n64.m.get(), 1, "Left hand", 0), HVUI_KBP_OK);
        // The profile's Q must come back both in the texts and in the shared keyboard set on disk,
        // so the reset first restores the default.
        launcher_binds_reset_player(n64.m.get(), 1);
        EXPECT_EQ(launcher_binds_kb_profile_load(n64.m.get(), 1, "Left hand"), HVUI_KBP_OK);
        EXPECT_STREQ(n64.key(0, 0), "Q");
        EXPECT_NE(n64.read("input.cfg").find("\nkb.A.0=key:20\n"), std::string::npos);
    }
    set_switch("HOLVAN_UI_KEYBOARD_PROFILES_DIR", nullptr);

    // Row ids from the profile's button names.
    static const LauncherButtonDesc kButtons[] = {{"L-Trigger 2"}, {""}, {"Start"}};
    LauncherSystemProfile profile{};
    profile.id = "snes";
    profile.buttons = kButtons;
    profile.button_count = 3;
    const char* const* ids = hvui_kb_label_ids(&profile);
    // Letters become lower case, and the hyphen and the space both turn into underscores.
    EXPECT_STREQ(ids[0], "l_trigger_2");
    // A row without a name takes button and its index. Rows past the profile's button count do the
    // same, so index 31 can be read although only three buttons exist.
    EXPECT_STREQ(ids[1], "button1");
    EXPECT_STREQ(ids[2], "start");
    EXPECT_STREQ(ids[31], "button31");
    // Compares the pointers, not the texts: asking again must return the same table.
    EXPECT_EQ(hvui_kb_label_ids(&profile), ids) << "the same profile reuses its table";
    EXPECT_EQ(hvui_other_kb_adapter(&profile)->rows, 3);
    // Without buttons there are no rows to save, so no adapter is offered.
    profile.button_count = 0;
    EXPECT_EQ(hvui_other_kb_adapter(&profile), nullptr);
    profile.id = "psx";
    EXPECT_EQ(hvui_other_kb_adapter(&profile), nullptr);
}

TEST(OtherBindings, ThisConsoleTouchesNoOtherStore) {
    TempDir dir("psx-model");
    PsxHost host;
    auto m = built_model(&host.settings, &host.info);
    const std::string keybinds = (dir / "keybinds.ini").string();
    launcher_binds_load(m.get(), (dir / "config.ini").string().c_str(), keybinds.c_str());
    // Both an edit and a reset are made, because on the other consoles either one writes the
    // system's own file.
    launcher_binds_set_button(m.get(), 1, 0, 20);
    launcher_binds_reset_player(m.get(), 2);
    for (const char* other : {"input.cfg", "settings.ini", "runtime_prefs.ini"})
        EXPECT_FALSE(std::filesystem::exists(dir / other)) << other;
    EXPECT_NE(read_file(dir / "keybinds.ini").find("Q"), std::string::npos);
}

}  // namespace
