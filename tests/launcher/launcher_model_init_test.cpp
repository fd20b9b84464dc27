// The launcher model's init: profile selection by system name, player counts, the validation of
// stored settings, pad modes, the password save, and random settings records through init.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

#include "launcher/capi/launcher_capi_layout.h"
#include "launcher/model/launcher_media.h"
#include "launcher/model/launcher_profiles.h"
#include "launcher/model/launcher_settings.h"
#include "launcher_model_fixture.h"
#include "runtime/platform/environment.h"
#include "tests/support/test_files.h"

namespace {

// One row of the init table. The two functions are std::function because some rows capture the
// disc list, and the last member has a default so that ordinary rows can leave it out.
struct InitCase {
    const char* name;
    std::function<void(PsxHost&)> setup;  // changes the host's records before init
    std::function<void(const LauncherModel&)> check;
    bool without_info = false;
};

// Every row starts from a fresh host, so no change carries over. The host stays alive during the
// check because the model may still point into its records.
void run(const InitCase& c) {
    PsxHost host;
    c.setup(host);
    auto m = built_model(&host.settings, c.without_info ? nullptr : &host.info);
    SCOPED_TRACE(c.name);
    c.check(*m);
}

TEST(LauncherModelInit, TableOfCases) {
    // The second label is null and the third empty, so init meets both kinds of missing label. The
    // rows capture this array by reference, and it lives until the loop at the end has run.
    const HolvanLauncherCDisc three_discs[] = {{1, "One", "/d1.cue"}, {2, nullptr, "/d2.cue"}, {3, "", "/d3.cue"}};
    const InitCase cases[] = {
        {"lower-case system name selects psx", [](PsxHost& h) { h.info.system_name = "playstation"; },
         [](const LauncherModel& m) { EXPECT_STREQ(m.profile->id, "psx"); }},
        {"trailing blank matches no row; psx offers pick psx", [](PsxHost& h) { h.info.system_name = "PLAYSTATION "; },
         [](const LauncherModel& m) { EXPECT_STREQ(m.profile->id, "psx"); }},
        {"trailing blank without psx offers falls back to snes",
         [](PsxHost& h) {
             h.info.system_name = "PLAYSTATION ";
             // The fixture makes all three offers, and the row before shows them selecting psx
             // when the name matches nothing. With them cleared, the same name ends at the default
             // profile.
             h.info.pad_type_rows = h.info.window_size_offered = h.info.renderer_choice = 0;
         },
         [](const LauncherModel& m) { EXPECT_STREQ(m.profile->id, "snes"); }},
        {"no game info: snes with two players", [](PsxHost&) {},
         [](const LauncherModel& m) {
             // Init got no game record here, so these values are the model's own defaults. The
             // host that was prepared is ignored.
             EXPECT_STREQ(m.profile->id, "snes");
             EXPECT_EQ(m.players, 2);
             EXPECT_STREQ(m.title, "Unknown Game");
             EXPECT_STREQ(m.media_noun, "ROM");
             EXPECT_EQ(m.direct_shortcut, -1);
         },
         true},
        {"host players 0 gives 2", [](PsxHost& h) { h.info.players = 0; },
         [](const LauncherModel& m) { EXPECT_EQ(m.players, 2); }},
        {"host players 9 gives 8", [](PsxHost& h) { h.info.players = 9; },
         [](const LauncherModel& m) { EXPECT_EQ(m.players, 8); }},
        {"psx row keeps 8 players", [](PsxHost& h) { h.info.players = 8; },
         [](const LauncherModel& m) { EXPECT_EQ(m.players, 8); }},
        {"60 Hz offers only the display refresh",
         [](PsxHost& h) {
             // The stored 90 is more than a 60 Hz display can show. One choice remains, and the
             // setting goes back to 0, the display refresh.
             h.info.display_refresh_hz = 60;
             h.settings.interpolation_fps = 90;
         },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.interp_fps_choices, 1);
             EXPECT_EQ(m.settings.interpolation_fps, 0);
         }},
        {"144 Hz keeps 144", [](PsxHost& h) { h.settings.interpolation_fps = 144; },
         [](const LauncherModel& m) {
             // The fixture's display runs at 144 Hz, so a stored 144 is the highest rate still
             // accepted; the 165 of the next row is dropped to 0.
             EXPECT_EQ(m.interp_fps_choices, 4);
             EXPECT_EQ(m.settings.interpolation_fps, 144);
         }},
        {"165 stored on a 144 Hz display becomes 0", [](PsxHost& h) { h.settings.interpolation_fps = 165; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.interpolation_fps, 0); }},
        {"rewind interval 30 survives", [](PsxHost& h) { h.settings.rewind_interval = 30; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.rewind_interval, 30); }},
        {"rewind interval 7 becomes 15, depth 75 becomes 50",
         [](PsxHost& h) {
             // Neither value is one the settings page offers, so each is moved to an offered one
             // instead of being kept: 7 goes to 15 and 75 to 50.
             h.settings.rewind_interval = 7;
             h.settings.rewind_depth = 75;
         },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.settings.rewind_interval, 15);
             EXPECT_EQ(m.settings.rewind_depth, 50);
         }},
        {"window 1000 becomes 960", [](PsxHost& h) { h.settings.window_size = 1000; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.window_size, 960); }},
        {"window 640 (the game menu's 2x) stays", [](PsxHost& h) { h.settings.window_size = 640; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.window_size, 640); }},
        {"window 320 (the game menu's 1x) stays", [](PsxHost& h) { h.settings.window_size = 320; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.window_size, 320); }},
        {"supersample 0 becomes 1 with internal resolution offered",
         [](PsxHost& h) {
             // Static, because the record keeps only pointers and this function has returned by
             // the time init reads them.
             static const char* const labels[] = {"1x", "2x"};
             static const int32_t values[] = {1, 2};
             h.info.internal_resolution_offered = 1;
             h.info.internal_resolution_labels = labels;
             h.info.internal_resolution_values = values;
             h.info.internal_resolution_count = 2;
             h.settings.supersampling = 0;
             // 7 is not among the offered values 1 and 2, so the first of them is used.
             h.settings.internal_resolution = 7;
         },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.settings.supersampling, 1);
             EXPECT_EQ(m.settings.internal_resolution, 1);
         }},
        {"deadzone 23 becomes 20 for players 1 and 2",
         [](PsxHost& h) {
             // The stored 40 would be acceptable by itself, but player 2 ends up with player 1's
             // value: 23 is brought to 20, and both get it.
             h.settings.deadzone[0] = 23;
             h.settings.deadzone[1] = 40;
         },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.settings.deadzone[0], 20);
             EXPECT_EQ(m.settings.deadzone[1], 20);
         }},
        {"deadzone 77 becomes 50", [](PsxHost& h) { h.settings.deadzone[0] = 77; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.deadzone[0], 50); }},
        {"disc 0 of three selects the first",
         [&](PsxHost& h) {
             h.info.discs = three_discs;
             h.info.disc_count = 3;
             // Disc numbers count from 1, so 0 is below the first one and gives index 0.
             h.settings.disc_number = 0;
         },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.disc_count, 3);
             EXPECT_EQ(m.disc_selected, 0);
         }},
        {"disc 9 of three selects the third",
         [&](PsxHost& h) {
             h.info.discs = three_discs;
             h.info.disc_count = 3;
             // 9 is past the last disc, so the selection stops at index 2, the third.
             h.settings.disc_number = 9;
         },
         [](const LauncherModel& m) { EXPECT_EQ(m.disc_selected, 2); }},
        {"no discs: -1", [](PsxHost& h) { h.settings.disc_number = 2; },
         [](const LauncherModel& m) { EXPECT_EQ(m.disc_selected, -1); }},
        {"psx NeGcon stays with the mode offered",
         [](PsxHost& h) {
             // With analog pads allowed, the stored 3 is kept because the fixture offers the
             // NeGcon mode. The 2 is not a mode of the psx row and becomes 1.
             h.info.multitap_analog_flag = 1;
             h.settings.player_sources[0] = 3;
             h.settings.player_sources[1] = 2;
             h.settings.source[1] = 1;
         },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.settings.player_sources[0], 3);
             EXPECT_EQ(m.settings.player_sources[1], 1);  // the row's only mode, also for a keyboard player
         }},
        {"psx NeGcon becomes 1 without the mode",
         [](PsxHost& h) {
             h.info.multitap_analog_flag = 1;
             // The constructor had switched this offer on. Without it a stored 3 has no meaning
             // and falls back to the row's mode.
             h.info.negcon_mode_offered = 0;
             h.settings.player_sources[0] = 3;
         },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.player_sources[0], 1); }},
        {"without analog pads every port takes the default type",
         [](PsxHost& h) {
             // multitap_analog_flag stays 0 here, and that decides the result: the 3 stored for
             // the fifth port is replaced, and all eight ports get type 2.
             h.info.multitap_analog_mode = 7;
             h.settings.player_sources[4] = 3;
         },
         [](const LauncherModel& m) {
             for (int p = 0; p < 8; ++p) EXPECT_EQ(m.settings.player_sources[p], 2) << p;
         }},
        {"fast-forward 0 takes the minimum; shortcut mode normalised",
         [](PsxHost& h) {
             // 0 lies below the fixture's range of 10 to 50 and is raised to the minimum.
             h.settings.fast_forward_speed = 0;
             // Any stored number has to come out as a plain on or off value, so 5 is read as 1.
             h.settings.shortcut_mode = 5;
         },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.settings.fast_forward_speed, 10);
             EXPECT_EQ(m.settings.shortcut_mode, 1);
         }},
        {"vsync 4 without VRR becomes 1", [](PsxHost& h) { h.settings.vsync = 4; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.vsync, 1); }},
        {"netplay launch record is zeroed", [](PsxHost& h) { h.settings.netplay_launch.enabled = 1; },
         [](const LauncherModel& m) { EXPECT_EQ(m.settings.netplay_launch.enabled, 0); }},
        {"lobby defaults", [](PsxHost& h) { std::strcpy(h.settings.netplay_name, "Ana"); },
         [](const LauncherModel& m) {
             // Built from the stored player name, so the name must be settled before the lobby
             // fields are filled.
             EXPECT_STREQ(m.lobby_room_name, "Ana's Lobby");
             EXPECT_STREQ(m.lobby_port_text, "7777");
             EXPECT_STREQ(m.lan_host_text, "127.0.0.1");
             EXPECT_EQ(m.input_delay, 6);
             // -1 means that no room is selected; 0 would be the first one.
             EXPECT_EQ(m.selected_room, -1);
             EXPECT_EQ(m.room_seats, 2);
         }},
        {"button labels", [](PsxHost&) {},
         [](const LauncherModel& m) {
             // The fixture leaves all bindings empty, so the names shown are the default keys. The
             // button at index 12 has no default key, and the pad has none for the first button.
             EXPECT_STREQ(m.key_labels[0][0], "Up");
             EXPECT_STREQ(m.key_labels[0][11], "RShift");
             EXPECT_STREQ(m.key_labels[0][12], "(unbound)");
             EXPECT_STREQ(m.pad_labels[0][0], "(unbound)");
         }},
        {"a texture-filter count without values is no list; a language count without names is 0",
         [](PsxHost& h) {
             // The host's second name is "xBR". That the label for setting 1 still reads
             // "Bilinear" shows that the host's names are ignored when their values are missing.
             static const char* const names[] = {"Nearest", "xBR", "Bilinear"};
             h.info.texture_filter_offered = 1;
             h.info.texture_filter_names = names;
             h.info.texture_filter_count = 3;
             h.info.language_count = 4;
             h.settings.texture_filter = 9;
             h.settings.language = 3;
         },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.texture_filter_count, 0);
             EXPECT_EQ(m.settings.texture_filter, 1);
             EXPECT_STREQ(launcher_model_texture_filter_label(&m), "Bilinear");
             // Four languages without a list of names would leave nothing to index, so the count
             // is dropped to 0. The label is then an empty string, not null.
             EXPECT_EQ(m.language_count, 0);
             EXPECT_STREQ(launcher_model_language_label(&m), "");
         }},
        {"a NaN mouse or gyro sensitivity reads as unset",
         [](PsxHost& h) {
             h.info.keyboard_mouse_offered = 1;
             h.info.gyro_offered = 1;
             // Every comparison with NaN is false, so a plain range clamp would let it through. It
             // has to be recognised as unset, which gives the defaults 0.06 and 1.
             h.settings.mouse_sensitivity = std::nanf("");
             h.settings.gyro_sensitivity = std::nanf("");
         },
         [](const LauncherModel& m) {
             EXPECT_FLOAT_EQ(m.settings.mouse_sensitivity, 0.06f);
             // An unset sensitivity also brings in the other keyboard and mouse defaults: player 1
             // gets source 1, and the third mouse binding is left empty as -1.
             EXPECT_EQ(m.settings.source[0], 1);
             EXPECT_EQ(m.settings.mouse_binds[2], -1);
             EXPECT_FLOAT_EQ(m.settings.gyro_sensitivity, 1.0f);
         }},
        {"mouse sensitivity clamps", [](PsxHost& h) {
             h.info.keyboard_mouse_offered = 1;
             // 3 is a real value and not an unset one, so it is limited to the upper bound of 0.5
             // and the default is not used.
             h.settings.mouse_sensitivity = 3.0f;
         },
         [](const LauncherModel& m) { EXPECT_FLOAT_EQ(m.settings.mouse_sensitivity, 0.5f); }},
        {"user folder from the config path", [](PsxHost& h) { h.info.config_path = "/home/p/game/config.ini"; },
         [](const LauncherModel& m) { EXPECT_STREQ(m.user_dir, "/home/p/game/"); }},
        {"a backslash is part of a name: the current folder",
         [](PsxHost& h) { h.info.config_path = "C:\\game\\config.ini"; },
         [](const LauncherModel& m) {
             // Without a forward slash the path has no folder part, so the current folder is used,
             // with a slash at the end to which file names can be added.
             const std::string cwd = std::filesystem::current_path().string() + "/";
             EXPECT_EQ(std::string(m.user_dir), cwd);
         }},
        {"setup with no media opens the wizard; no toolchain yet: step 0",
         [](PsxHost& h) {
             // There is no media and the callback says the toolchain is not ready, so the wizard
             // opens at its first step. The host's repair note becomes the status text.
             h.info.setup_offered = 1;
             h.info.generate_available = h.info.generate_required = 1;
             h.info.toolchain_required = 1;
             h.info.toolchain_is_ready = [] { return 0; };
             h.info.toolchain_repair_note = []() -> const char* { return "Toolchain missing."; };
         },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.setup_wizard_open, 1);
             EXPECT_EQ(m.toolchain_ready, 0);
             EXPECT_EQ(m.setup_step, 0);
             EXPECT_STREQ(m.job_status, "Toolchain missing.");
         }},
        {"no toolchain needed: step 1 and ready", [](PsxHost& h) { h.info.setup_offered = 1; },
         [](const LauncherModel& m) {
             EXPECT_EQ(m.setup_step, 1);
             EXPECT_EQ(m.toolchain_ready, 1);
             // No callback was given, yet the toolchain counts as ready. Code that wants to ask
             // again must check this pointer first.
             EXPECT_EQ(m.toolchain_is_ready, nullptr);
         }},
        {"host shortcut defaults fill unbound shortcuts",
         [](PsxHost& h) {
             // Static for the same reason as the other lists: the record holds pointers that init
             // reads after this function has returned.
             static const char* const labels[] = {"A", "B"};
             static const int32_t keys[] = {40, 41};
             static const int32_t pads[] = {7, 8};
             h.info.host_shortcut_labels = labels;
             h.info.host_shortcut_count = 2;
             h.info.key_defaults = keys;
             h.info.pad_defaults = pads;
             h.info.direct_shortcut = 2;
             h.settings.shortcut_keys[1] = 99;
         },
         [](const LauncherModel& m) {
             // Only the first key was unbound, so it takes the host's 40, while the stored 99
             // stays in place of 41. No pad button was stored, so the second one takes the default
             // 8.
             EXPECT_EQ(m.settings.shortcut_keys[0], 40);
             EXPECT_EQ(m.settings.shortcut_keys[1], 99);
             EXPECT_EQ(m.settings.shortcut_pads[1], 8);
             EXPECT_EQ(m.direct_shortcut, 1);
         }},
    };
    for (const InitCase& c : cases) run(c);
}

// Every system name of the selection order picks its row, whatever its letter case; the rows
// carry the button, player and save columns of the family's table.
TEST(LauncherModelInit, ProfileRowsForEveryName) {
    // The expected columns of one profile row. Several names may share a row, and they then repeat
    // the same numbers.
    struct Case {
        const char* name;
        const char* id;
        int buttons;
        int players;
        int save;
    };
    const Case cases[] = {
        {"saturn", "saturn", 13, 2, 0},          {"sega saturn", "saturn", 13, 2, 0},
        {"PHILIPS CD-I", "cdi", 6, 1, 0},        {"PLAYSTATION VITA", "psvita", 20, 1, 0},
        {"psp", "psp", 12, 1, 0},                {"PLAYSTATION 2", "ps2", 24, 2, 0},
        {"DREAMCAST BIOS", "dreamcast-bios", 15, 4, 3}, {"PLAYSTATION", "psx", 24, 8, 2},
        {"SUPER NINTENDO", "snes", 12, 8, 1},    {"NINTENDO 64", "n64", 18, 4, 1},
        {"SEGA GENESIS", "genesis", 12, 6, 1},   {"GENESIS", "genesis", 12, 6, 1},
        {"SEGA 32X", "genesis", 12, 6, 1},       {"GAME BOY ADVANCE", "gba", 10, 1, 1},
        {"NINTENDO ENTERTAINMENT SYSTEM", "nes", 8, 4, 1}, {"NINTENDO", "nes", 8, 4, 1},
        {"FAMICOM", "nes", 8, 4, 1},             {"FAMICOM DISK SYSTEM", "nes", 8, 4, 1},
        {"GAME BOY COLOR", "gbc", 8, 1, 1},      {"GAME BOY", "gb", 8, 1, 1},
        {"NINTENDO DS", "nds", 12, 1, 0},        {"NINTENDO GAMECUBE", "gamecube", 22, 4, 3},
        {"NINTENDO WII", "wii", 15, 4, 0},       {"NINTENDO 3DS", "3ds", 16, 1, 0},
        {"3DO", "3do", 11, 1, 1},                {"MASTER SYSTEM", "smsgg", 7, 1, 0},
        {"GAME GEAR", "smsgg", 7, 1, 0},         {"SEGA DREAMCAST", "dreamcast", 15, 4, 3},
        {"VIRTUAL BOY", "vb", 14, 4, 1},
    };
    for (const Case& c : cases) {
        std::string lower = c.name;
        // The cast matters because tolower is undefined for negative values, which a plain char
        // may have.
        for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        // Each name is looked up twice, as written and in lower case, and must lead to the same
        // row.
        for (const std::string& name : {std::string(c.name), lower}) {
            const LauncherSystemProfile* p = launcher_profile_for_name(name.c_str());
            // An assertion and not an expectation, because the lines below read through the
            // pointer.
            ASSERT_NE(p, nullptr) << name;
            EXPECT_STREQ(p->id, c.id) << name;
            EXPECT_EQ(p->button_count, c.buttons) << name;
            EXPECT_EQ(p->max_players, c.players) << name;
            EXPECT_EQ(p->save_kind, c.save) << name;
        }
    }
    // The 29 names above lead to 22 different ids, so each row of the family's table is reached by
    // at least one name. A new row needs a name here as well.
    EXPECT_EQ(kLauncherProfileCount, 22);
    // Whole names are compared, so one character too many or too few is no match, and neither is a
    // null name. The result is null; choosing a fallback is left to init.
    const char* const unknown[] = {"", "PLAYSTATION ", "PLAYSTATION3", "NINTEND", nullptr};
    for (const char* none : unknown)
        EXPECT_EQ(launcher_profile_for_name(none), nullptr) << (none ? none : "(null)");
    const LauncherSystemProfile* psx = launcher_profile_by_id("psx");
    ASSERT_NE(psx, nullptr);
    // The single mode with id 1 is what the NeGcon rows of the init table fall back to.
    EXPECT_EQ(psx->pad_mode_count, 1);
    EXPECT_EQ(psx->pad_modes[0].id, 1);
    EXPECT_EQ(psx->verify_disc, 1);
    EXPECT_EQ(psx->card_slots, 2);
    EXPECT_EQ(psx->hotkey_mask, 0xFC391u);
    EXPECT_EQ(launcher_profile_by_id("snes")->hotkey_mask, 0xc7ffu);
    EXPECT_EQ(launcher_profile_by_id("genesis")->default_pad_mode, 1);
    EXPECT_EQ(launcher_profile_by_id("gba")->screen_kind_count, 5);
}

// The code-page check of init reads the encoding the environment names, not the process's "C"
// locale.
TEST(LauncherModelInit, TextEncodingFollowsTheEnvironment) {
    const char* saved = std::getenv("LC_ALL");
    // Copied before the first setenv, which may invalidate the text that getenv returned.
    const std::string keep = saved ? saved : "";
    std::string name;
    setenv("LC_ALL", "C", 1);
    EXPECT_FALSE(platform_text_encoding_utf8(&name));
    // The encoding's name is filled in even if the answer is no, so a message can mention it.
    EXPECT_FALSE(name.empty());
    setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_TRUE(platform_text_encoding_utf8(&name)) << name;
    // Puts the variable back for later tests in this process. A variable that was not set is
    // removed again, because being empty is not the same as being absent.
    if (saved)
        setenv("LC_ALL", keep.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

// Netplay slots: the player name, the lobby URL, the seat count and the rollback answer.
struct FakeNetplay {
    static const char* name(void*) { return "Host Name"; }
    static const char* url(void*) { return "ws://lobby.example:8765"; }
    // Asks for more seats than the model allows, so that the limit of 8 can be seen.
    static int seats(void*, int, int) { return 12; }
    // Answers 0 for exactly 8 seats. A rollback of 0 in the test therefore shows that the model
    // asked with the limited count and not with the host's 12.
    static int rollback(void*, int seats) { return seats == 8 ? 0 : 1; }
};

// The host's callbacks supply the lobby fields while netplay is offered; without the offer the
// same table is ignored.
TEST(LauncherModelInit, NetplaySlotsFillTheLobbyFields) {
    PsxHost host;
    HolvanLauncherCNetplayCallbacks np{};
    np.player_name = FakeNetplay::name;
    np.default_url = FakeNetplay::url;
    np.room_max_players = FakeNetplay::seats;
    np.max_players_set = FakeNetplay::rollback;
    host.info.netplay = &np;
    host.info.netplay_available = 1;
    auto m = built_model(&host.settings, &host.info);
    EXPECT_STREQ(m->settings.netplay_name, "Host Name");
    EXPECT_STREQ(m->lobby_url, "ws://lobby.example:8765");
    EXPECT_EQ(m->room_seats, 8);
    EXPECT_EQ(m->rollback, 0);
    host.info.netplay_available = 0;  // a table without the offer is not used
    m = built_model(&host.settings, &host.info);
    EXPECT_EQ(m->netplay_offered, 0);
    EXPECT_STREQ(m->lobby_url, "");
}

// Init passes each card path to the host's callback and packs the answer into the model's card
// fields.
TEST(LauncherModelInit, CardsAreInspectedThroughTheHost) {
    PsxHost host;
    // Only the first slot has a path; the second shows what an unused slot looks like.
    std::strcpy(host.settings.memcard_path[0], "/cards/card1.mcd");
    host.info.inspect_memcard = [](const char* path, HolvanLauncherCMemcard* out) {
        // 0 tells the model that the card could not be inspected, and the record is left as it
        // was.
        if (std::strcmp(path, "/cards/card1.mcd") != 0) return 0;
        out->formatted = 1;
        // The first and the fifteenth block are used. They become bits 0 and 14 of the mask: 1
        // plus 0x4000 gives 0x4001.
        out->block_used[0] = out->block_used[14] = 1;
        return 1;
    };
    auto m = built_model(&host.settings, &host.info);
    EXPECT_EQ(m->card_inspected[0], 1);
    EXPECT_EQ(m->card_formatted[0], 1);
    EXPECT_EQ(m->card_used_mask[0], 0x4001);
    EXPECT_EQ(m->card_inspected[1], 0);
}

// Goes through the sources in order of preference: the path passed to init if that file exists,
// then the program folder's rom.cfg, then the first line of its disc.cfg, and at last the passed
// path although it is missing.
TEST(LauncherModelInit, MediaComesFromTheInitialPathOrTheSidecar) {
    // The sidecars are read where the setup writes them: beside the program (a folder of this
    // test's own here), not in the working folder or the host's configuration folder.
    TempDir dir("launcher-media"), work("launcher-media-work"), program("launcher-media-program");
    // Declared after the folders, so it is destroyed before they are.
    WorkingFolder here(work.path());
    lm_set_program_folder(program.path().string().c_str());
    const std::string disc = dir.write("game.cue", "FILE").string();
    const std::string remembered = dir.write("remembered.cue", "FILE").string();
    const std::string second = dir.write("second.cue", "FILE").string();
    // A decoy in the configuration folder. It names a file that exists, so reading it by mistake
    // would show in the result.
    dir.write("rom.cfg", remembered + "\n");
    const std::string config = (dir / "config.ini").string();
    PsxHost host;
    host.info.config_path = config.c_str();
    auto m = built_model(&host.settings, &host.info, disc.c_str());
    EXPECT_STREQ(m->media_path, disc.c_str());
    EXPECT_EQ(m->media_selected, 1);
    m = built_model(&host.settings, &host.info, "/missing.cue");
    // With no usable sidecar the missing path is kept, so the launcher can still name the file
    // that was asked for.
    EXPECT_STREQ(m->media_path, "/missing.cue");  // the configuration folder's file is not read
    // Both characters of the line end must be cut off, or the name would not match an existing
    // file.
    program.write("rom.cfg", remembered + "\r\n");
    m = built_model(&host.settings, &host.info, "/missing.cue");
    EXPECT_STREQ(m->media_path, remembered.c_str());
    work.write("rom.cfg", second + "\n");  // the working folder's is not the program's
    m = built_model(&host.settings, &host.info, "/missing.cue");
    EXPECT_STREQ(m->media_path, remembered.c_str());
    // A remembered file that is gone is passed over: the disc list's first line is next.
    program.write("rom.cfg", (dir / "gone.cue").string() + "\n");
    // Two lines, both naming existing files, so the result shows that the first one is taken.
    program.write("disc.cfg", second + "\n" + remembered + "\n");
    m = built_model(&host.settings, &host.info, "/missing.cue");
    EXPECT_STREQ(m->media_path, second.c_str());
    // With the disc locked the sidecars are passed over, although disc.cfg still names a file that
    // exists.
    host.info.disc_selection_locked = 1;
    m = built_model(&host.settings, &host.info, "/missing.cue");
    EXPECT_STREQ(m->media_path, "/missing.cue");
    EXPECT_EQ(m->media_locked, 1);
    // This test has no fixture to do the clearing, and the setting would otherwise carry over into
    // later tests.
    lm_set_program_folder("");
}

// ---- The password save ----

std::vector<uint8_t> record(const uint8_t digits[12], int check_delta = 0, uint8_t version = 1) {
    std::vector<uint8_t> r(LAUNCHER_PASSWORD_RECORD_SIZE, 0);
    // Seven letters and the literal's closing NUL make the eight bytes of the signature. The
    // version follows at 8, the twelve digits at 9 to 20 and the check value at 21.
    std::memcpy(r.data(), "QRTPASS", 8);
    r[8] = version;
    for (int i = 0; i < 12; ++i) r[size_t(9 + i)] = digits[i];
    // The check is computed for the digits given, so a record is wrong only where a test asks for
    // it. A delta of 1 spoils the check alone.
    r[21] = uint8_t(launcher_password_check(digits) + check_delta);
    return r;
}

// Sets up both places a password can come from, a binary record and a text file, so that the tests
// can show which one is used.
class LauncherModelPassword : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the path is set; the record file does not exist until a test or a commit writes it.
        record_path = (dir / "save.bin").string();
        text_path = dir.write("password.txt", "TEXTPASS\r\n").string();
        host.info.password_record_path = record_path.c_str();
        host.info.password_text_path = text_path.c_str();
    }
    // Builds a new model each time, so the password comes from the file as it is now and not from
    // an earlier model's memory.
    std::unique_ptr<LauncherModel> model() { return built_model(&host.settings, &host.info); }

    TempDir dir{"launcher-password"};
    std::string record_path, text_path;
    PsxHost host;
    const uint8_t digits[12] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4};
};

// A record that fails any one check reads as no password. Each row breaks a single thing and
// leaves the rest valid.
TEST_F(LauncherModelPassword, RecordEdgeCases) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* password;
    };
    // One digit is 9, but the check value is computed for these very digits, so the refusal has to
    // come from the range check.
    const uint8_t nine[12] = {1, 2, 3, 4, 5, 6, 7, 9, 1, 2, 3, 4};
    std::vector<uint8_t> wrong_magic = record(digits);
    wrong_magic[0] = 'X';
    std::vector<uint8_t> short_record = record(digits);
    // Drops the last byte, which is the check value, so the record cannot be read in full.
    short_record.pop_back();
    const Case cases[] = {
        {"valid", record(digits), "1234-5678-1234"},
        {"bad check, text file ignored", record(digits, 1), ""},
        {"wrong magic", wrong_magic, ""},
        {"wrong version", record(digits, 0, 2), ""},
        {"digit outside 1..8", record(nine), ""},
        {"short record", short_record, ""},
    };
    for (const Case& c : cases) {
        dir.write_bytes("save.bin", c.bytes);
        EXPECT_STREQ(model()->password, c.password) << c.name;
    }
    std::filesystem::remove(record_path);
    // As long as a record path is set the text file is not consulted, even when the record file is
    // missing. Only a null record path, as below, lets the text through, without its line end.
    EXPECT_STREQ(model()->password, "") << "missing record file";
    host.info.password_record_path = nullptr;
    EXPECT_STREQ(model()->password, "TEXTPASS") << "text file without a record file";
}

TEST_F(LauncherModelPassword, RecordAtAnOffset) {
    std::vector<uint8_t> bytes(100, 0xEE);
    const std::vector<uint8_t> r = record(digits);
    // The record takes up bytes 40 to 61. The filler around it would fail the signature check, so
    // the password appears only if reading starts at the configured offset.
    std::copy(r.begin(), r.end(), bytes.begin() + 40);
    dir.write_bytes("save.bin", bytes);
    host.info.password_record_offset = 40;
    EXPECT_STREQ(model()->password, "1234-5678-1234");
}

// Entries are checked before anything is stored, so a refused one leaves the last good password in
// the model.
TEST_F(LauncherModelPassword, CommitWritesOnlyValidEntries) {
    host.info.password_record_offset = 100;
    auto m = model();
    launcher_model_password_commit(m.get(), "8765-4321-8765");
    EXPECT_STREQ(m->password, "8765-4321-8765");
    // The record would end at byte 122, yet a newly created file is made 2048 bytes long.
    EXPECT_EQ(read_bytes(record_path).size(), 2048u);
    // In turn: a digit outside 1 to 8, eleven digits, thirteen digits, and a letter in the last
    // place.
    const char* refused[] = {"8765-4321-8769", "8765-4321-876", "8765-4321-87651", "8765-4321-876a"};
    for (const char* entry : refused) {
        launcher_model_password_commit(m.get(), entry);
        EXPECT_STREQ(m->password, "8765-4321-8765") << entry;
    }
    // Blanks, tabs and line breaks are skipped like the dashes, and the twelve digits are grouped
    // again for display.
    launcher_model_password_commit(m.get(), " 1111 2222\t3333\n");
    EXPECT_STREQ(m->password, "1111-2222-3333");
    // A second model reads the password back, which shows that it went to the file and not just to
    // the first model.
    EXPECT_STREQ(model()->password, "1111-2222-3333");
}

// The record's bytes as the sibling title's saves hold them, written out by hand: a change of the
// check value's constants would make every existing save read as no password.
TEST_F(LauncherModelPassword, RecordBytesAreTheSavedFormat) {
    // The bytes are spelled out and not made with record(), because that helper calls the same
    // check function and would simply follow a changed formula.
    const std::vector<uint8_t> saved = {'Q', 'R', 'T', 'P', 'A', 'S', 'S', 0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 0x56};
    dir.write_bytes("save.bin", saved);
    auto m = model();
    EXPECT_STREQ(m->password, "1234-5678-1234");
    // Writing over the existing record must change only the twelve digits and the check byte;
    // signature and version stay as they were.
    launcher_model_password_commit(m.get(), "8765-4321-8765");
    const std::vector<uint8_t> bytes = read_bytes(record_path);
    // The file may be longer than the record, but it has to hold at least its 22 bytes before they
    // are copied out below.
    ASSERT_GE(bytes.size(), saved.size());
    const std::vector<uint8_t> written(bytes.begin(), bytes.begin() + 22);
    const std::vector<uint8_t> expected = {'Q', 'R', 'T', 'P', 'A', 'S', 'S', 0, 1, 8, 7, 6, 5,
                                           4,   3,   2,   1,   8,   7,   6,   5, 0xDE};
    EXPECT_EQ(written, expected);
}

// The text form has no rules about digits or length: letters and a blank are accepted as typed,
// and the file gets a line break at the end.
TEST_F(LauncherModelPassword, CommitToTheTextFile) {
    host.info.password_record_path = nullptr;
    auto m = model();
    launcher_model_password_commit(m.get(), "ANYTHING 9");
    EXPECT_STREQ(m->password, "ANYTHING 9");
    EXPECT_EQ(read_file(text_path), "ANYTHING 9\n");
}

// ---- Hostile records ----

TEST(LauncherModelInit, RandomSettingsRecordsStayBounded) {
    PsxHost host;
    // A fixed seed makes each run use the same records, so a failing round can be repeated.
    std::mt19937 rng(67);
    HolvanLauncherCSettings s;
    // The same model is used for all rounds, so init must also cope with what the round before
    // left in it.
    auto m = std::make_unique<LauncherModel>();
    for (int round = 0; round < 10000; ++round) {
        auto* bytes = reinterpret_cast<uint8_t*>(&s);
        // Three bytes out of four are capital letters, so a NUL turns up about once in 1024 bytes.
        // Most text fields of 64 bytes thus have no terminator, and integers made of such bytes
        // are far out of range.
        for (size_t i = 0; i < sizeof s; ++i) bytes[i] = uint8_t(rng() % 4 == 0 ? rng() : 'A' + rng() % 26);
        host.info.display_refresh_hz = int(rng() % 400);
        host.info.multitap_analog_flag = int(rng() & 1);
        // Every pointer comes from the valid host record; only the settings, the refresh rate and
        // the analog flag are random.
        launcher_model_init(m.get(), &s, &host.info, nullptr);
        const HolvanLauncherCSettings& v = m->settings;
        // The last byte of the last pad name must have been forced to NUL. The lengths below check
        // the same for other text fields.
        ASSERT_EQ(v.pad_name[7][63], '\0');
        ASSERT_LT(std::strlen(v.bios_path), sizeof v.bios_path);
        ASSERT_LT(std::strlen(v.renderer_id), sizeof v.renderer_id);
        ASSERT_LT(std::strlen(v.netplay_name), sizeof v.netplay_name);
        ASSERT_LT(std::strlen(v.shader), sizeof v.shader);
        ASSERT_LT(std::strlen(v.guid[3]), sizeof v.guid[3]);
        ASSERT_LT(std::strlen(m->lobby_room_name), sizeof m->lobby_room_name);
        // These six are the sizes offered, and a stored size is moved to one of them: 1000 becomes
        // 960, which is 40 away, and not 1280, which is 280 away.
        ASSERT_TRUE(v.window_size == 320 || v.window_size == 640 || v.window_size == 960 || v.window_size == 1280 ||
                    v.window_size == 1600 || v.window_size == 1920);
        ASSERT_GE(v.deadzone[0], 0);
        ASSERT_LE(v.deadzone[0], 50);
        ASSERT_GE(v.vsync, 1);
        // Mode 4 needs VRR, which the fixture does not offer, so 3 is the highest value allowed
        // here.
        ASSERT_LE(v.vsync, 3);
        ASSERT_GE(v.renderer, 0);
        // The fixture lists three renderers, and the value is used as an index into their labels,
        // so 3 would already be past the end.
        ASSERT_LT(v.renderer, 3);
        // Every label the settings pages read stays printable within its buffer.
        ASSERT_LT(std::strlen(launcher_model_window_size_label(m.get())), 48u);
        ASSERT_NE(launcher_model_renderer_label(m.get()), nullptr);
    }
}

}  // namespace
