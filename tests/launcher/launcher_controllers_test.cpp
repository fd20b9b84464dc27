// The launcher's controller model (sources, the gamepad matching pass, controller types, clamps)
// over pad records, and binding capture (captures, map-all, shortcuts, labels), including a key
// captured into keybinds.ini and read back by the game's own keybinds reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/binds/launcher_binds.h"
#include "launcher/model/launcher_capture.h"
#include "launcher/model/launcher_controllers.h"
#include "runtime/devices/psx_keybinds.h"
#include "tests/launcher/launcher_model_fixture.h"
#include "tests/support/test_files.h"

namespace {

// Value-initialising the record leaves every field not set here at zero. snprintf cuts a string
// that is too long for its array and still ends it with a null. All three strings go to %s, so
// none of them may be null; pass "" for a missing identity.
LauncherPadInfo pad(uint32_t id, const char* name, const char* guid, const char* identity) {
    LauncherPadInfo p{};
    p.instance_id = id;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    std::snprintf(p.guid, sizeof p.guid, "%s", guid);
    std::snprintf(p.identity, sizeof p.identity, "%s", identity);
    return p;
}

// A gamepad player with the given remembered device (slot = instance id + 1, 0 none).
void remember(LauncherModel& m, int p, const char* guid, const char* identity, int slot, const char* name = "") {
    // Writes straight into the settings, past the model's setters, so pad_current and pad_label
    // keep their old values until launcher_model_sync_physical_sources runs. A slot of 5 therefore
    // means pad 4, and an empty guid or identity means that part was not remembered.
    m.settings.source[p] = LAUNCHER_SRC_GAMEPAD;
    std::snprintf(m.settings.guid[p], sizeof m.settings.guid[p], "%s", guid);
    std::snprintf(m.settings.identity[p], sizeof m.settings.identity[p], "%s", identity);
    std::snprintf(m.settings.pad_name[p], sizeof m.settings.pad_name[p], "%s", name);
    m.settings.pad_slot[p] = slot;
}

// host must stay declared before m: members are built in that order, and m's initialiser takes the
// addresses of host.settings and host.info. Destruction runs the other way, so the model goes
// first. gtest makes a new fixture object for each test, so changes to either do not carry over.
class LauncherControllerModel : public ::testing::Test {
  protected:
    PsxHost host;
    std::unique_ptr<LauncherModel> m = built_model(&host.settings, &host.info);
};

TEST_F(LauncherControllerModel, SameNamedPadsGetOrdinalsInArrayOrder) {
    remember(*m, 0, "G", "idA", 0);
    remember(*m, 1, "G", "idB", 0);
    // Name and GUID are the same on both pads and both players have slot 0, so the identity is the
    // one thing that ties a pad to its player.
    const LauncherPadInfo two[] = {pad(5, "Pad", "G", "idA"), pad(6, "Pad", "G", "idB")};
    launcher_model_sync_physical_sources(m.get(), two, 2);
    EXPECT_STREQ(m->pad_label[0], "Pad (1)");
    EXPECT_STREQ(m->pad_label[1], "Pad (2)");
    // pad_current holds the instance id itself while pad_slot holds it plus one: player 0 reads 5
    // here, and player 1, who has pad 6, reads slot 7 below.
    EXPECT_EQ(m->pad_current[0], 5);
    EXPECT_EQ(m->settings.pad_slot[1], 7);
    // Passes pad 6 alone, as if pad 5 had been unplugged. Labels are worked out again from the
    // pads of this call, so "Pad (2)" becomes "Pad", and player 0 falls back to pad_current 0 with
    // the ordinal gone from its label too.
    launcher_model_sync_physical_sources(m.get(), &two[1], 1);
    EXPECT_STREQ(m->pad_label[1], "Pad") << "one such pad: no ordinal";
    EXPECT_EQ(m->pad_current[0], 0);
    EXPECT_STREQ(m->pad_label[0], "Pad") << "the unplugged player shows its last device name";
}

TEST_F(LauncherControllerModel, ManualPickComesBackOnlyBySameIdAndGuid) {
    // The pad reports no identity, so the pick is stored under the word "manual" with slot 3 + 1 =
    // 4. From then on the sync wants both the instance id and the GUID to agree, as the three
    // passes below show.
    const LauncherPadInfo plain = pad(3, "Generic", "GX", "");
    launcher_model_set_physical_source(m.get(), 0, &plain);
    EXPECT_STREQ(m->settings.identity[0], "manual");
    launcher_model_sync_physical_sources(m.get(), &plain, 1);
    EXPECT_EQ(m->pad_current[0], 3);
    // The instance id still fits but the GUID does not, so the id alone is not enough to claim the
    // pad.
    const LauncherPadInfo other_guid = pad(3, "Generic", "GY", "");
    launcher_model_sync_physical_sources(m.get(), &other_guid, 1);
    EXPECT_EQ(m->pad_current[0], 0);
    const LauncherPadInfo restarted = pad(9, "Generic", "GX", "");  // a new run: new instance id
    launcher_model_sync_physical_sources(m.get(), &restarted, 1);
    EXPECT_EQ(m->pad_current[0], 0);
    EXPECT_STREQ(m->pad_label[0], "Generic");
    launcher_model_set_physical_source(m.get(), 8, &restarted);  // players beyond 0..7 change nothing
    // Slot 4 still comes from the first pick. A sync that finds no match keeps what was
    // remembered, and the call for player 8 did not land on player 0.
    EXPECT_EQ(m->settings.pad_slot[0], 4);
}

// Runs one sync pass per row of the table and compares what players 0 and 1 end up with. The last
// two checks, the filled identity and the limit on pads, need more than the table holds and follow
// after it.
TEST_F(LauncherControllerModel, MatchingCases) {
    struct Case {
        const char* what;
        std::vector<LauncherPadInfo> pads;
        // A plain function pointer, so the lambdas in the table must capture nothing; whatever a
        // case needs has to be reached through the model it is given.
        void (*setup)(LauncherModel&);
        // 0 means no pad. The pads in the table have ids of 2 and up, so a match cannot be
        // mistaken for none.
        int current[2];
        const char* label[2];
    } cases[] = {
        {"two players with nothing remembered and one pad: neither is assigned",
         {pad(4, "Pad", "G", "idA")},
         [](LauncherModel& m) { remember(m, 0, "", "", 0), remember(m, 1, "", "", 0); },
         {0, 0},
         {"Gamepad (choose device)", "Gamepad (choose device)"}},
        {"the same pad remembered by two players: the first claims it",
         {pad(4, "Pad", "G", "idA")},
         [](LauncherModel& m) { remember(m, 0, "G", "idA", 5, "Old"), remember(m, 1, "G", "idA", 5, "Old"); },
         {4, 0},
         {"Pad", "Old"}},
        {"a new instance id is found again by GUID and identity",
         {pad(2, "Other", "H", "idZ"), pad(8, "Pad", "G", "idA")},
         [](LauncherModel& m) { remember(m, 0, "G", "idA", 5), m.settings.source[1] = LAUNCHER_SRC_KEYBOARD; },
         {8, 0},
         {"Pad", ""}},
        {"two pads fitting the description: none is taken",
         {pad(2, "Pad", "G", "idA"), pad(3, "Pad", "G", "idB")},
         [](LauncherModel& m) { remember(m, 0, "G", "", 0), m.settings.source[1] = LAUNCHER_SRC_NONE; },
         {0, 0},
         {"Gamepad (choose device)", ""}},
        {"a remembered slot without identity searches no further",
         {pad(2, "Pad", "G", "idA")},
         [](LauncherModel& m) { remember(m, 0, "G", "", 9, "Kept"), m.settings.source[1] = LAUNCHER_SRC_NONE; },
         {0, 0},
         {"Kept", ""}},
        {"an empty name shows Gamepad; the identity is filled from the pad",
         {pad(2, "", "G", "idQ")},
         [](LauncherModel& m) { remember(m, 0, "G", "", 0), m.settings.source[1] = LAUNCHER_SRC_NONE; },
         {2, 0},
         {"Gamepad", ""}},
    };
    // The rows differ in how far the search goes. In the third, slot 5 asks for pad 4, which is
    // absent, and pad 8 is found by GUID and identity. In the fifth, slot 9 asks for pad 8 and
    // there is no identity, so pad 2 is left alone although its GUID fits. The sixth has slot 0,
    // and there the GUID is enough because a single pad has it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own model, so neither remembered devices nor labels from one row can
        // decide the next.
        auto model = built_model(&host.settings, &host.info);
        c.setup(*model);
        launcher_model_sync_physical_sources(model.get(), c.pads.data(), static_cast<int>(c.pads.size()));
        for (int p = 0; p < 2; ++p) {
            EXPECT_EQ(model->pad_current[p], c.current[p]) << p;
            EXPECT_STREQ(model->pad_label[p], c.label[p]) << p;
        }
    }
    auto model = built_model(&host.settings, &host.info);
    remember(*model, 0, "G", "", 0);
    // Index 5 is the row whose pad has the identity "idQ". A case inserted before it shifts the
    // index, and the check below would then look at another pad.
    launcher_model_sync_physical_sources(model.get(), cases[5].pads.data(), 1);
    EXPECT_STREQ(model->settings.identity[0], "idQ");
    std::vector<LauncherPadInfo> nine(9, pad(1, "Pad", "G", ""));
    remember(*model, 1, "G", "", 0);
    // 77 is the id of none of the nine pads, so it acts as a marker that survives only if the pass
    // leaves pad_current untouched.
    model->pad_current[1] = 77;
    launcher_model_sync_physical_sources(model.get(), nine.data(), 9);
    EXPECT_EQ(model->pad_current[1], 77) << "more than 8 pads: the pass does nothing";
}

TEST_F(LauncherControllerModel, SourceCyclesWithAndWithoutPointerSources) {
    std::vector<int> seen;
    // The source is read before each step, so the list starts with the initial value and six
    // rounds also show the wrap from 4 back to 0. The comma keeps both calls in the loop body and
    // runs the left one first.
    for (int i = 0; i < 6; ++i) seen.push_back(m->settings.source[2]), launcher_model_cycle_player_src(m.get(), 2);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 0}));
    PsxHost plain;
    // With neither pointer source on offer, 3 and 4 drop out of the cycle and it wraps after 2, so
    // four rounds are enough.
    plain.info.mouse_source_offered = plain.info.guncon_source_offered = 0;
    auto n = built_model(&plain.settings, &plain.info);
    seen.clear();
    for (int i = 0; i < 4; ++i) seen.push_back(n->settings.source[2]), launcher_model_cycle_player_src(n.get(), 2);
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 0}));
    launcher_model_set_source(n.get(), 1, LAUNCHER_SRC_MOUSE, 0, nullptr, nullptr);
    EXPECT_EQ(n->settings.source[1], LAUNCHER_SRC_NONE) << "the mouse is not offered";
    launcher_model_set_source(m.get(), 1, LAUNCHER_SRC_LIGHTGUN, 0, nullptr, nullptr);
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 1), "GunCon");
    EXPECT_EQ(launcher_model_source_is_pointer(3) + launcher_model_source_is_pointer(4), 2);
    EXPECT_EQ(launcher_model_source_is_pointer(2), 0);
}

TEST_F(LauncherControllerModel, SetSourceFillsAndClearsDeviceFields) {
    // The player number counts from 0, so 9 ends in the last seat, index 7, and pad 41 is stored
    // as slot 42. launcher_model_set_physical_source treats such a number differently and changes
    // nothing.
    launcher_model_set_source(m.get(), 9, LAUNCHER_SRC_GAMEPAD, 41, nullptr, "GUID1");  // player clamps to 8
    EXPECT_EQ(m->settings.pad_slot[7], 42);
    // A null name leaves the placeholder "Gamepad" in pad_label. launcher_model_player_src_label
    // passes over the placeholder and shows the GUID, so the two texts differ for the same seat.
    EXPECT_STREQ(m->pad_label[7], "Gamepad");
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 7), "GUID1") << "the GUID beats the placeholder name";
    // The name and GUID given here are dropped because a keyboard has no device. Slot and GUID are
    // emptied, so nothing of pad 41 stays behind in them.
    launcher_model_set_source(m.get(), 7, LAUNCHER_SRC_KEYBOARD, 0, "x", "y");
    EXPECT_EQ(m->settings.pad_slot[7], 0);
    EXPECT_STREQ(m->settings.guid[7], "");
    EXPECT_STREQ(launcher_model_player_src_label(m.get(), 7), "Keyboard");

    PsxHost snes;
    // The system name decides whether a pad can be shared. Here the second call takes pad 3 away
    // from player 0, whose source becomes none; the same two calls on the psx model leave both
    // players on it.
    snes.info.system_name = "SUPER NINTENDO";
    auto s = built_model(&snes.settings, &snes.info);
    launcher_model_set_source(s.get(), 0, LAUNCHER_SRC_GAMEPAD, 3, "Pad", "G");
    launcher_model_set_source(s.get(), 1, LAUNCHER_SRC_GAMEPAD, 3, "Pad", "G");
    EXPECT_EQ(s->settings.source[0], LAUNCHER_SRC_NONE) << "under snes one pad drives one player";
    launcher_model_set_source(m.get(), 0, LAUNCHER_SRC_GAMEPAD, 3, "Pad", "G");
    launcher_model_set_source(m.get(), 1, LAUNCHER_SRC_GAMEPAD, 3, "Pad", "G");
    EXPECT_EQ(m->settings.source[0], LAUNCHER_SRC_GAMEPAD) << "psx players may share a pad";
}

TEST_F(LauncherControllerModel, MouseSeatOfAOnePlayerGame) {
    PsxHost one;
    one.info.players = 1;
    auto s = built_model(&one.settings, &one.info);
    launcher_model_set_source(s.get(), 0, LAUNCHER_SRC_GAMEPAD, 4, "Pad", "G");
    // Picking the mouse does not discard the pad: the mouse takes seat 0 and pad 4 moves to seat
    // 1. Ports count from 1 and seats from 0, so port 1 below is seat 0.
    launcher_model_set_primary_source(s.get(), LAUNCHER_SRC_MOUSE, 0, nullptr, nullptr);
    EXPECT_EQ(s->settings.source[0], LAUNCHER_SRC_MOUSE);
    EXPECT_EQ(s->settings.source[1], LAUNCHER_SRC_GAMEPAD) << "the pad moved to port 2";
    EXPECT_EQ(launcher_model_mouse_pair_port(s.get()), 1);
    // Moving the mouse to port 2 swaps the pair. The mouse is then in seat 1 and the pad in seat
    // 0, which is the number launcher_model_mouse_pair_pad_seat returns.
    launcher_model_set_mouse_pair_port(s.get(), 2);
    EXPECT_EQ(launcher_model_mouse_pair_port(s.get()), 2);
    EXPECT_EQ(launcher_model_mouse_pair_pad_seat(s.get()), 0);
    launcher_model_set_primary_source(s.get(), LAUNCHER_SRC_MOUSE, 0, nullptr, nullptr);
    EXPECT_EQ(s->settings.source[1], LAUNCHER_SRC_MOUSE) << "player 2 has the mouse: nothing";
    // Any leftover of the pair would keep the mouse on port 2, so choosing the keyboard also
    // empties seat 1.
    launcher_model_set_primary_source(s.get(), LAUNCHER_SRC_KEYBOARD, 0, nullptr, nullptr);
    EXPECT_EQ(s->settings.source[1], LAUNCHER_SRC_NONE);
    EXPECT_EQ(s->settings.source[0], LAUNCHER_SRC_KEYBOARD);
}

TEST_F(LauncherControllerModel, PadModesUnderPsx) {
    // The fixture's m was built before this flag was set. The test therefore builds s, and later
    // n, after each change to host.info and does not use m.
    host.info.multitap_analog_flag = 1;  // the launcher manages the controller type
    auto s = built_model(&host.settings, &host.info);
    // The refusal of mode 2 is read from an unchanged 1, which proves something only if the value
    // was 1 to begin with; hence an assert.
    ASSERT_EQ(s->settings.player_sources[0], 1);
    launcher_model_set_pad_mode(s.get(), 0, 2);
    EXPECT_EQ(s->settings.player_sources[0], 1) << "psx has only Auto (1) and NeGcon (3)";
    launcher_model_set_pad_mode(s.get(), 0, 3);
    EXPECT_EQ(s->settings.player_sources[0], 3);
    host.info.negcon_mode_offered = 0;
    auto n = built_model(&host.settings, &host.info);
    launcher_model_set_pad_mode(n.get(), 0, 3);
    EXPECT_EQ(n->settings.player_sources[0], 1);
}

TEST_F(LauncherControllerModel, Clamps) {
    launcher_model_set_mouse_sensitivity(m.get(), 0.0f);
    EXPECT_FLOAT_EQ(m->settings.mouse_sensitivity, 0.01f);
    launcher_model_set_mouse_sensitivity(m.get(), 2.0f);
    EXPECT_FLOAT_EQ(m->settings.mouse_sensitivity, 0.5f);
    // Set directly, past the setter, to give the refused call a known value. An accepted 10 would
    // come out as 4, as it does once gyro_offered is 1, so 1 shows that the call was ignored.
    m->settings.gyro_sensitivity = 1.0f;
    launcher_model_set_gyro_sensitivity(m.get(), 10.0f);
    EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, 1.0f) << "the gyro is not offered";
    m->gyro_offered = 1;
    launcher_model_set_gyro_sensitivity(m.get(), 10.0f);
    EXPECT_FLOAT_EQ(m->settings.gyro_sensitivity, 4.0f);
    launcher_model_set_deadzone(m.get(), 3, 140);
    EXPECT_EQ(m->settings.deadzone[3], 100);
    // The deadzone is 100 at this point, so the sum is -1999999900. That still fits in 32 bits and
    // is then held to the range 0 to 100.
    launcher_model_deadzone_delta(m.get(), 3, -2000000000);
    EXPECT_EQ(m->settings.deadzone[3], 0);
    // A negative binding is stored as -1, whatever its size.
    launcher_model_set_mouse_bind(m.get(), 1, -5);
    EXPECT_EQ(m->settings.mouse_binds[1], -1);
    launcher_model_set_mouse_bind(m.get(), 3, 7);  // only mouse buttons 0..2
    EXPECT_EQ(launcher_model_active_button_count(m.get(), 0), 24);
    m->extra_button_count = 3;
    EXPECT_EQ(launcher_model_active_button_count(m.get(), 0), 24) << "never above 24";
    EXPECT_STREQ(launcher_model_button_label(m.get(), 6), "Cross");
    EXPECT_STREQ(launcher_model_button_label(m.get(), -1), "?");
    EXPECT_STREQ(launcher_model_button_label(m.get(), 30), "?");
    launcher_model_set_source(nullptr, 0, 1, 0, nullptr, nullptr);  // null models are ignored
}

// ---- Capture ----

class LauncherCapture : public ::testing::Test {
  protected:
    // As in LauncherControllerModel, host comes first because m is built from its addresses.
    PsxHost host;
    std::unique_ptr<LauncherModel> m = built_model(&host.settings, &host.info);
};

TEST_F(LauncherCapture, StartsAndCrossKindInputs) {
    launcher_model_begin_capture(m.get(), 24);
    EXPECT_EQ(m->capture_active, 0) << "psx has 24 rows: 24 is beyond";
    launcher_model_begin_hk_capture(m.get(), 3);
    // The last argument is the capture slot, not the first index of key_binds. That index is the
    // player, so the key stored below still goes to key_binds[0][5].
    launcher_model_begin_capture_slot(m.get(), 5, 1);
    EXPECT_EQ(m->capture_active, 1);
    EXPECT_EQ(m->capture_slot, 1);
    EXPECT_EQ(m->hotkey_capture, 0) << "a button capture ends a hotkey capture";
    // Each setter checks the kind of the running capture before it stores. The pad code is dropped
    // here, and key 45 is dropped further down once the capture has become one for pads.
    launcher_model_set_captured_pad(m.get(), 9);
    EXPECT_EQ(m->settings.pad_binds[0][5], 0) << "a pad code during a key capture";
    launcher_model_set_captured_key(m.get(), 44);
    EXPECT_EQ(m->settings.key_binds[0][5], 44);
    EXPECT_EQ(m->capture_active, 1) << "storing does not end the capture";
    // Row 99 is refused as a row, yet the call still switches the running capture to pads. After
    // that both launcher_model_set_captured_key and launcher_binds_capture turn a key away, the
    // latter by returning 0.
    launcher_model_begin_pad_capture(m.get(), 99);
    EXPECT_EQ(m->capture_pad, 1) << "out of range: the running capture turns into a pad capture";
    launcher_model_set_captured_key(m.get(), 45);
    EXPECT_EQ(m->settings.key_binds[0][5], 44) << "a key during a pad capture";
    EXPECT_EQ(launcher_binds_capture(m.get(), LAUNCHER_CAPTURE_KEY, 45, 0), 0);
    // 11 is the last row a camera capture takes. 12 leaves camera_capture at 0, while 11 is
    // accepted and ends the button capture that was still running.
    launcher_model_begin_camera_capture(m.get(), 12);
    EXPECT_EQ(m->camera_capture, 0);
    launcher_model_begin_camera_capture(m.get(), 11);
    EXPECT_EQ(m->capture_active, 0);
    launcher_model_cancel_capture(m.get());
    EXPECT_EQ(launcher_binds_capture(m.get(), LAUNCHER_CAPTURE_KEY, 45, 0), 0) << "no capture running";
}

TEST_F(LauncherCapture, ShortcutsFixedKeysChordsAndReset) {
    // Four shortcuts with two special ones: bit 1 of the mask makes shortcut 1 fixed, and shortcut
    // 2 is the direct one, whose pad binding can be a chord. The loop gives them the default keys
    // 60 to 63 and pad values 1 to 4.
    m->host_shortcut_count = 4;
    m->shortcut_fixed_mask = 1u << 1;
    m->direct_shortcut = 2;
    for (int i = 0; i < 4; ++i) m->shortcut_key_defaults[i] = 60 + i, m->shortcut_pad_defaults[i] = 1 + i;
    launcher_model_begin_assist_capture(m.get(), 1, false);
    EXPECT_EQ(m->capture_active, 0) << "a fixed shortcut refuses a key capture";
    launcher_model_begin_assist_capture(m.get(), 1, true);
    ASSERT_EQ(m->capture_active, 1);
    launcher_model_set_captured_pad(m.get(), 0);
    EXPECT_EQ(m->settings.shortcut_pads[1], -1) << "clearing a fixed shortcut's pad stores -1";
    // Two encodings meet here. An ordinary shortcut stores the button plus one, so button 3 gives
    // 4 and 0 can mean nothing bound. The direct shortcut stores 1000 plus a bit mask, so button 3
    // gives 1000 + 8. That is why button 31 works for the first, as 32, but not for the second,
    // where the mask would need the sign bit.
    EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m.get(), 2, 3), 1008);
    EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m.get(), 0, 3), 4);
    EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m.get(), 0, 32), 0);
    EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m.get(), 2, 30), 1000 + (1 << 30));
    EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m.get(), 2, 31), 0) << "no room for the chord bit";
    EXPECT_EQ(launcher_model_assist_pad_button_capture_binding(m.get(), 0, 31), 32);
    launcher_model_begin_assist_capture(m.get(), 2, true);
    // The mask for buttons 4 and 6 is 16 + 64 = 80, stored as 1080.
    EXPECT_EQ(launcher_binds_capture(m.get(), LAUNCHER_CAPTURE_PAD_CHORD, (1 << 4) | (1 << 6), 0), 1);
    EXPECT_EQ(m->settings.shortcut_pads[2], 1000 + 80);
    // 0 names no button, -1 is negative, and adding 1000 to INT32_MAX would overflow an int. None
    // of them may replace the 1080 already stored.
    for (const int mask : {0, -1, INT32_MAX})
        EXPECT_EQ(launcher_binds_capture(m.get(), LAUNCHER_CAPTURE_PAD_CHORD, mask, 0), 0) << mask;
    EXPECT_EQ(m->settings.shortcut_pads[2], 1000 + 80);
    launcher_model_begin_assist_capture(m.get(), 0, false);
    // 515 lies among the mouse button codes, so a shortcut's key can also be a mouse button.
    EXPECT_EQ(launcher_binds_capture(m.get(), LAUNCHER_CAPTURE_KEY, 515, 0), 1);
    EXPECT_EQ(m->settings.shortcut_keys[0], 515);
    // shortcut_keys_fixed guards the keys alone. The first reset takes shortcut 2's pad from 1080
    // back to its default 1 + 2 = 3 and leaves key 515; the second, with the flag cleared, brings
    // back key 60.
    m->shortcut_keys_fixed = 1;
    launcher_model_reset_assist_bindings(m.get());
    EXPECT_EQ(m->settings.shortcut_keys[0], 515) << "keys fixed: only the pads are restored";
    EXPECT_EQ(m->settings.shortcut_pads[2], 3);
    m->shortcut_keys_fixed = 0;
    launcher_model_reset_assist_bindings(m.get());
    EXPECT_EQ(m->settings.shortcut_keys[0], 60);
    launcher_model_begin_assist_capture(m.get(), 4, true);
    EXPECT_EQ(m->capture_index, 0) << "shortcut 4 of 4 does not exist";
}

TEST_F(LauncherCapture, KeyCodesOutsideTheKeyboardSchemeAreIgnored) {
    // Scancodes 1..511 and the mouse buttons 513..517 bind; nothing else, for a row or a shortcut.
    m->host_shortcut_count = 1;
    TempDir dir;
    // Gives the model its file paths inside the temporary folder before any capture below can
    // store a key.
    launcher_binds_load(m.get(), (dir / "config.ini").c_str(), (dir / "keybinds.ini").c_str());
    for (const bool shortcut : {false, true}) {
        if (shortcut) launcher_model_begin_assist_capture(m.get(), 0, false);
        else launcher_model_begin_capture(m.get(), 5);
        ASSERT_EQ(m->capture_active, 1);
        // Refers to the field this round's capture writes, so one set of checks serves both a
        // button row and a shortcut. The 7 planted in it is none of the codes tried, so any store
        // would show.
        int32_t& stored = shortcut ? m->settings.shortcut_keys[0] : m->settings.key_binds[0][5];
        stored = 7;
        // 0, 512 and 518 sit right at the edges of the two accepted ranges; -3 and 100000 lie far
        // outside them.
        for (const int code : {0, -3, 512, 518, 100000})
            EXPECT_EQ(launcher_binds_capture(m.get(), LAUNCHER_CAPTURE_KEY, code, 0), 0) << shortcut << " " << code;
        EXPECT_EQ(stored, 7) << shortcut;
        // Cleared after the capture has begun, so the flag is read when the input arrives and not
        // when the capture starts. 513 is otherwise a valid code.
        m->capture_mouse_ok = 0;
        EXPECT_EQ(launcher_binds_capture(m.get(), LAUNCHER_CAPTURE_KEY, 513, 0), 0) << "mice may not bind here";
        m->capture_mouse_ok = 1;
        // The same capture accepts the highest scancode after six refusals, so a refused code does
        // not end a capture.
        EXPECT_EQ(launcher_binds_capture(m.get(), LAUNCHER_CAPTURE_KEY, 511, 0), 1);
        EXPECT_EQ(stored, 511) << shortcut;
        launcher_model_cancel_capture(m.get());
    }
}

TEST_F(LauncherCapture, MapAllWalksThePsxOrder) {
    launcher_model_set_source(m.get(), 0, LAUNCHER_SRC_GAMEPAD, 3, "Pad", "G");
    launcher_model_begin_map_all(m.get());
    std::vector<int> rows;
    // The walk should end by itself after 24 rows. The limit of 30 keeps a walk that never
    // finishes from hanging the test, and a wrong length then shows up in the comparison of rows.
    for (int step = 0; step < 30 && m->map_all_active; ++step) {
        EXPECT_EQ(m->capture_pad, 1) << step;
        rows.push_back(m->capture_index);
        launcher_model_map_all_advance(m.get());
    }
    EXPECT_EQ(rows, std::vector<int>(kPsxGamepadBindOrder, kPsxGamepadBindOrder + 24));
    // Advancing past the last row ends the capture and sets the step back to 0, so the next walk
    // starts from the beginning.
    EXPECT_EQ(m->capture_active, 0);
    EXPECT_EQ(m->map_all_step, 0);
    launcher_model_set_source(m.get(), 0, LAUNCHER_SRC_KEYBOARD, 0, nullptr, nullptr);
    launcher_model_begin_map_all(m.get());
    EXPECT_EQ(m->capture_pad, 0) << "a keyboard player maps keys";
    EXPECT_EQ(m->capture_index, 0);
    PsxHost snes;
    snes.info.system_name = "SUPER NINTENDO";
    auto s = built_model(&snes.settings, &snes.info);
    launcher_model_begin_map_all(s.get());
    EXPECT_EQ(s->map_all_active, 0) << "only the PlayStation walk exists";
}

TEST_F(LauncherCapture, CapturedKeyLandsInKeybindsIniForTheGame) {
    TempDir dir;
    const std::string keybinds = (dir / "keybinds.ini").string();
    const std::string config = (dir / "config.ini").string();
    launcher_binds_load(m.get(), config.c_str(), keybinds.c_str());
    launcher_model_begin_map_all(m.get());
    ASSERT_EQ(m->capture_index, 0);
    // Eight advances pass over the first eight rows without binding them; the ninth round does
    // nothing.
    for (int step = 0; step < 9; ++step)  // up .. ls_right, then Cross (row 6) at step 8
        if (step < 8) launcher_model_map_all_advance(m.get());
    ASSERT_EQ(m->capture_index, 6);
    // Agrees with USB HID numbering, where A is 4 and J, nine letters on, is 13. The captured
    // code, the label and the key table below all use this number.
    constexpr int kScJ = 13;
    EXPECT_EQ(launcher_binds_capture(m.get(), LAUNCHER_CAPTURE_PAD_BUTTON, 0, 0), 0) << "a pad input: key capture";
    EXPECT_EQ(launcher_binds_capture(m.get(), LAUNCHER_CAPTURE_KEY, kScJ, 0), 1);
    // launcher_binds_capture stores the key and also moves the walk on, whereas
    // launcher_model_set_captured_key leaves the capture where it is.
    EXPECT_EQ(m->capture_index, 5) << "the walk moved on to Circle";
    EXPECT_EQ(m->settings.key_binds[0][6], kScJ);
    EXPECT_STREQ(m->key_labels[0][6], "J");
    // Must come after the capture. Nothing in this test saves the file explicitly, so the reader
    // finds J only because launcher_binds_capture has already written it.
    psx_keybinds_init(keybinds.c_str());
    uint8_t keys[512] = {};
    keys[kScJ] = 1;
    const int word = psx_keybinds_pad_word(keys, 1);
    // In the pad word a pressed button is a 0 bit. Bit 14 is Cross and must be clear; bit 13 is
    // Circle and must still be set, so J did not bind the next row as well.
    EXPECT_EQ(word & 0x4000, 0) << "the game reads J as Cross (active low)";
    EXPECT_NE(word & 0x2000, 0);
}

TEST_F(LauncherCapture, SkipToggleResetAndLabels) {
    // Asking twice does not count as a confirmation. While the setting is off, a request only
    // raises skip_confirm, and launcher_model_skip_confirm is what turns the setting on.
    launcher_model_request_skip_toggle(m.get());
    launcher_model_request_skip_toggle(m.get());
    EXPECT_EQ(m->settings.skip_launcher, 0);
    EXPECT_EQ(m->skip_confirm, 1);
    launcher_model_skip_confirm(m.get());
    EXPECT_EQ(m->settings.skip_launcher, 1);
    launcher_model_request_skip_toggle(m.get());
    EXPECT_EQ(m->settings.skip_launcher, 0) << "turning it off needs no confirmation";
    m->settings.key_binds[2][4] = 99;
    // The reset takes its values from defaults, filled by hand here, so player 2's row 4 goes from
    // 99 back to 7.
    m->defaults.key_binds[2][4] = 7;
    m->has_defaults = 1;
    launcher_model_reset_player_bindings(m.get(), 2);
    EXPECT_EQ(m->settings.key_binds[2][4], 7);
    m->settings.window_scale = 0;
    EXPECT_STREQ(launcher_model_scale_label(m.get()), "1x");
    EXPECT_STREQ(launcher_model_freq_label(m.get()), "44100 Hz");
    EXPECT_STREQ(launcher_button_name(11), "Select");
    EXPECT_STREQ(launcher_button_name(12), "?");
    EXPECT_STREQ(launcher_hotkey_name(20), "Screenshot");
    EXPECT_STREQ(launcher_view_name(11), "?");
    // An empty or unknown code gives a null pointer, not an empty text, so a caller has to check
    // before printing. For a known code the flag picks between two different texts.
    EXPECT_EQ(launcher_model_relay_error_text("", true), nullptr);
    EXPECT_EQ(launcher_model_relay_error_text("other", true), nullptr);
    EXPECT_STRNE(launcher_model_relay_error_text("relay_unavailable", true),
                 launcher_model_relay_error_text("relay_unavailable", false));
}

}  // namespace
