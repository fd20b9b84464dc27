// settings.toml: the reader's acceptance rules, the writer's layout, round trips and the ways the
// player's file is kept safe.
#include "runtime/config/user_settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>

#include <toml.hpp>

#include "runtime/config/player_setting_check.h"
#include "runtime/config/player_settings_catalogue.h"
#include "runtime/config/project_paths.h"
#include "tests/support/test_files.h"

using namespace VessikV4;

namespace {

// Drives the settings writer and reader against real files in a temporary folder, comparing text
// for the one and records for the other. A record built by hand must produce the golden file, and
// that file must survive loading, saving and loading again. Further tests feed the writer odd
// numbers, paths and bytes, and make reads and writes fail to see that the file on disk stays as
// it was. The reader's rules form a table of TOML snippets, each with a check on the loaded
// record. Tests about paths set the process-wide install root first, because it affects how paths
// are written.
UserSettings read_snippet(const TempDir& dir, std::string_view text) {
    return load_user_settings(dir.write("settings.toml", text));
}

// The record that the golden file holds, built by hand. Paths lie below `root`.
UserSettings golden_record(const std::filesystem::path& root) {
    UserSettings s;
    s.legacy_builtin_settings_migrated = true;
    s.has_renderer = true, s.renderer = 2;
    s.has_window_width = true, s.window_width = 1920;
    s.has_fov_scale = true, s.fov_scale = 1.25;
    s.has_auto_skip_fmv = true, s.auto_skip_fmv = true;
    s.has_fast_boot = true, s.fast_boot = true;
    s.has_bios_hle = true, s.bios_hle = false;
    s.has_fullscreen = true, s.fullscreen = 1;
    s.has_low_latency_input = true, s.low_latency_input = false;
    s.has_render_thread = true, s.render_thread = true;
    s.has_present_thread = true, s.present_thread = false;
    s.has_frame_generation = true, s.frame_generation = true;
    s.has_vsync = true, s.vsync = -1;
    s.has_frame_interpolation = true, s.frame_interpolation = true;
    s.has_frame_interpolation_fps = true, s.frame_interpolation_fps = 120;
    s.has_aspect_ratio = true, s.aspect_width = 16, s.aspect_height = 9;
    s.has_adaptive_view = true, s.adaptive_view = true;
    s.has_turbo_loads = true, s.turbo_loads = true; // retired: never written
    // Keys are "table.key" and values are text, so a value can be given in a form the writer has
    // to check first.
    s.extra_player_settings = {
        {"video.internal_resolution", "4x"}, {"video.bloom", "0.1"},
        {"video.anisotropic_filtering", "8.0"}, {"video.rewind_depth", "100"},
        {"video.dithering", "sparkly"}, // refused by the value check: not written
        {"runtime.bios_hle_keep_intro", "true"}, {"audio.buffer_ms", "120"},
        {"audio.spu_hq", "false"}, {"controller.anti_deadzone", "1000"}};
    s.has_volume = true, s.volume = 80;
    // The quotes must be escaped in the TOML string; the round-trip test reads this same name back
    // from the golden file.
    s.has_audio_device = true, s.audio_device = "Headset \"USB\" (2)";
    s.has_rewind_pad = true, s.rewind_pad = 1272;
    s.has_fast_forward_speed = true, s.fast_forward_speed = 7.0;
    s.has_fast_forward_mode = true, s.fast_forward_toggle = true;
    s.has_skip_launcher = true, s.skip_launcher = true;
    s.has_player_name = true, s.player_name = "Kart \"Ace\" \\o/";
    s.has_lobby_url = true; // empty: not written
    s.has_bios_path = true, s.bios_path = root / "user" / "bios" / "scph1001.bin";
    s.has_disc_selected = true, s.disc_selected = 2;
    // This lies beside the settings folder but inside the install root, so the file holds it as
    // "../cards".
    s.has_memcard_dir = true, s.memcard_dir = root / "cards";
    s.has_enable2 = true, s.enable2 = false;
    // The player arrays count from 0 while the keys count from 1: index 0 belongs to p1, index 1
    // to p2.
    s.has_device[0] = true, s.device[0] = "gamepad";
    s.has_mode[0] = true, s.mode[0] = 2;
    s.has_mode[1] = true, s.mode[1] = 3;
    s.has_player_deadzone[2] = true, s.player_deadzone[2] = 100;
    // The common value fills in for players without one of their own when the file is read. Player
    // 1 has none here, yet player_deadzone[0] loads as 5000 from the golden file.
    s.has_deadzone = true, s.deadzone = 5000;
    s.has_multitap = true, s.multitap = false;
    s.has_mouse_sensitivity = true, s.mouse_sensitivity = 0.5;
    s.has_language = true, s.language = "de";
    s.has_timing_mode = true, s.timing_mode = "easy";
    s.has_extra_late = true, s.extra_late = 12;
    return s;
}

// Holds the install root for one scope. The destructor clears it even when an ASSERT leaves the
// test early; a root left behind would change how later tests write their paths. Declare it after
// the TempDir, so that the root is cleared before its folder is removed.
class InstallRoot {
public:
    explicit InstallRoot(const std::filesystem::path& root) { set_user_settings_install_root(root); }
    ~InstallRoot() { set_user_settings_install_root({}); }
};

// A sample value that the value check accepts, for every kind of row.
std::string sample_value(const PlayerSettingSpec& spec) {
    const std::string key = spec.key;
    switch (spec.kind) {
    case PlayerSettingKind::Boolean: return "false";
    // The quotes, the backslash and the tab make the writer's escaping part of the round trip.
    case PlayerSettingKind::Text: return "shaders/crt \"tv\"\\\t.pfx";
    case PlayerSettingKind::Resolution: return "1080p";
    case PlayerSettingKind::Choice: {
        const std::string choices = spec.choices;
        // Takes the last of the comma-separated choices: "a,b,c" gives "c". Without a comma rfind
        // returns npos, and npos + 1 wraps to 0, which yields the whole text.
        return choices.substr(choices.rfind(',') + 1);
    }
    case PlayerSettingKind::Integer:
        // These keys need samples of their own, as the maximum serves just the remaining integers.
        // The reader test shows how narrow the rules can be: it drops rewind_depth = 120, whereas
        // 150 has to pass here.
        if (key == "rewind_depth") return "150";
        if (key == "rewind_interval") return "12";
        if (key.find("lines") != std::string::npos) return "240";
        // The cast to an integer keeps decimals out of the text; std::to_string on a double of 100
        // would give "100.000000".
        return std::to_string(static_cast<long long>(spec.max));
    // Both samples are exact in binary, so they come back from the file as the same text. A value
    // such as 0.1 would return as "0.10000000000000001" and break the comparison of the maps.
    case PlayerSettingKind::Decimal: return spec.min <= 0.75 && spec.max >= 0.75 ? "0.75" : "1.5";
    }
    return "";
}

} // namespace

TEST(UserSettingsWriter, EmptyRecordAndGoldenFile) {
    TempDir dir;
    ASSERT_TRUE(save_user_settings(dir / "settings.toml", UserSettings{}));
    // Without any has_ flag the other tables are left out, but the format number and an empty
    // [video] table remain.
    EXPECT_EQ(read_file(dir / "settings.toml"),
              "# vessik user settings - written by the launcher. Safe to hand-edit.\n"
              "# Overrides the bundled game.toml; the command line overrides this file.\n"
              "settings_format = 2\n\n[video]\n");

    InstallRoot root(dir.path());
    const std::filesystem::path file = dir / "user" / "settings.toml";
    // Nothing has created the user folder at this point, so the save has to do it.
    ASSERT_TRUE(save_user_settings(file, golden_record(dir.path())));
    // The fixture can be compared byte for byte although the temporary root has a different name
    // on other runs, because the paths below it are written relative.
    EXPECT_EQ(read_file(file), read_file(std::filesystem::path(SETTINGS_FIXTURES) / "golden_settings.toml"));
}

TEST(UserSettingsWriter, ReadWriteReadLosesNothing) {
    TempDir dir;
    InstallRoot root(dir.path());
    const std::filesystem::path file = dir / "user" / "settings.toml";
    // copy_file does not create missing folders, so the target folder must exist first.
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::copy_file(std::filesystem::path(SETTINGS_FIXTURES) / "golden_settings.toml", file);
    const UserSettings first = load_user_settings(file);
    EXPECT_FALSE(first.parse_failed);
    EXPECT_EQ(first.player_name, "Kart \"Ace\" \\o/");
    // The reader hands a relative path back as it stands in the file, without resolving it against
    // the settings folder.
    EXPECT_EQ(first.memcard_dir, "../cards");
    EXPECT_EQ(first.player_deadzone[0], 5000);
    EXPECT_EQ(first.audio_device, "Headset \"USB\" (2)");
    ASSERT_TRUE(save_user_settings(file, first));
    // The comparison is with the first load and not with golden_record, which also holds entries
    // that the file never gets, such as turbo_loads and the refused dithering value.
    EXPECT_EQ(load_user_settings(file), first);

    // Every catalogue key, with control characters in the text row.
    UserSettings extras;
    for (const PlayerSettingSpec& spec : kExtraPlayerSettings) {
        const std::string value = sample_value(spec);
        // Guards the samples themselves: the writer leaves out a refused value, so a bad sample
        // would otherwise show up later as a lost setting.
        ASSERT_TRUE(player_setting_valid(spec, value)) << player_setting_id(spec);
        extras.extra_player_settings[player_setting_id(spec)] = value;
    }
    extras.has_player_name = true;
    // The length 16 covers the whole literal without its terminator. TOML does not allow 0x01 and
    // 0x7F unescaped in a string, so the writer must escape them to get the name back.
    extras.player_name = std::string("tab\there \x01 \x7f end", 16);
    ASSERT_TRUE(save_user_settings(file, extras));
    const UserSettings back = load_user_settings(file);
    EXPECT_EQ(back.extra_player_settings, extras.extra_player_settings);
    EXPECT_EQ(back.player_name, extras.player_name);
    // Pins the number of catalogue rows, so adding or removing one means changing this number. Two
    // rows with the same id would share one map entry and also lower the count.
    EXPECT_EQ(back.extra_player_settings.size(), 42u);

    // Bytes that are no UTF-8 cannot stand in a TOML file: they become U+FFFD and the file reads.
    extras.player_name = "caf\xC3\xA9 \xFF \xED\xA0\x80";
    ASSERT_TRUE(save_user_settings(file, extras));
    const UserSettings sanitised = load_user_settings(file);
    EXPECT_FALSE(sanitised.parse_failed);
    // One replacement stands for each bad byte: 0xFF gives one, and the encoded surrogate ED A0 80
    // gives three. The valid é before them is untouched.
    EXPECT_EQ(sanitised.player_name, "caf\xC3\xA9 \xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(UserSettingsWriter, NumbersAsTheWriterNormalisesThem) {
    TempDir dir;
    const std::filesystem::path file = dir / "settings.toml";
    UserSettings s;
    // The text "1e-1" is written as a number with 17 significant digits, hence
    // 0.10000000000000001, while 0.5 is exact and stays short.
    s.extra_player_settings = {{"video.bloom", "0.5"}, {"video.scanline_strength", "1e-1"}};
    // From here on the values lie outside what the file may hold. The save still succeeds and
    // brings them into range: speed 0.2 rises to 1, vsync 7 becomes "on", renderer 9 becomes
    // "software" and volume 150 falls to 100.
    s.has_fast_forward_speed = true, s.fast_forward_speed = 0.2;
    s.has_vsync = true, s.vsync = 7;
    s.has_renderer = true, s.renderer = 9;
    s.has_volume = true, s.volume = 150;
    ASSERT_TRUE(save_user_settings(file, s));
    const std::string text = read_file(file);
    // The spaces before the equals signs are part of the layout under test, so a change to the
    // writer's column width fails here.
    for (const char* line : {"bloom = 0.5\n", "scanline_strength = 0.10000000000000001\n",
                             "fast_forward_speed = 1\n", "vsync             = \"on\"\n",
                             "renderer          = \"software\"\n", "volume = 100\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    const UserSettings back = load_user_settings(file);
    EXPECT_EQ(back.extra_player_settings.at("video.bloom"), "0.5");
    EXPECT_EQ(back.fast_forward_speed, 1.0);
}

TEST(UserSettingsWriter, PathsRelativeToTheSettingsFolder) {
    TempDir dir;
    InstallRoot root(dir.path());
    const std::filesystem::path file = dir / "user" / "settings.toml";
    UserSettings s;
    // The BIOS file and the card lie in the same folder, yet their rules differ: the card path
    // turns relative anywhere inside the install root, while a BIOS path outside the settings
    // folder does not.
    s.has_bios_path = true, s.bios_path = dir / "cards" / "scph.bin"; // outside: stays absolute
    s.has_card1 = true, s.card1 = dir / "cards" / "card1.mcd";       // inside the install root
    // A path that is already relative is written unchanged.
    s.has_disc_path = true, s.disc_path = "relative/game.cue";
    ASSERT_TRUE(save_user_settings(file, s));
    const std::string text = read_file(file);
    EXPECT_NE(text.find("card1   = \"../cards/card1.mcd\"\n"), std::string::npos) << text;
    // generic_string gives forward slashes, the form in which the writer stores paths.
    EXPECT_NE(text.find("path = \"" + (dir / "cards" / "scph.bin").generic_string() + "\"\n"),
              std::string::npos) << text;
    EXPECT_NE(text.find("path = \"relative/game.cue\"\n"), std::string::npos) << text;
}

TEST(UserSettingsWriter, BrokenFilesAndFailedWritesKeepThePlayersFile) {
    TempDir dir;
    // The closing quote after opengl is left out on purpose, which makes the text invalid TOML.
    const std::string broken = "[video]\nrenderer = \"opengl\n";
    const std::filesystem::path file = dir.write("settings.toml", broken);
    UserSettings s = load_user_settings(file);
    EXPECT_TRUE(s.parse_failed);
    EXPECT_FALSE(s.read_failed); // read whole: its text is what is wrong
    // rfind with start position 0 tests for a prefix. The rest of the message comes from the
    // parser, so its wording is not pinned.
    EXPECT_EQ(s.parse_error.rfind("TOML syntax error in " + file.string() + ": ", 0), 0u) << s.parse_error;
    // The expected record is a default one with just the two failure fields set, so no value from
    // a partly parsed file may leak into it.
    EXPECT_EQ(s, [&] { UserSettings d; d.parse_failed = true; d.parse_error = s.parse_error; return d; }());
    // A changed setting does not lift the block: the record still carries parse_failed, and the
    // save refuses because of it.
    s.has_volume = true;
    EXPECT_FALSE(save_user_settings(file, s)); // would replace the broken file by defaults
    EXPECT_EQ(read_file(file), broken);

    // The folder cannot be created (a file stands in its place): reported, nothing written.
    dir.write("blocker", "x");
    EXPECT_FALSE(save_user_settings(dir / "blocker" / "settings.toml", UserSettings{}));
    EXPECT_FALSE(save_user_settings("", UserSettings{}));

    // A read-only folder: the old file stays whole.
    if (geteuid() != 0) {
        const std::filesystem::path ro = dir / "ro";
        std::filesystem::create_directories(ro);
        const std::filesystem::path kept = dir.write("ro/settings.toml", "settings_format = 2\n");
        // Write permission is taken from the folder, not from the file. A save that overwrote the
        // file in place would still succeed, so this also holds the writer to replacing it through
        // the folder.
        chmod(ro.c_str(), 0555);
        EXPECT_FALSE(save_user_settings(kept, UserSettings{}));
        // Permission must come back before the test ends, or the temporary folder could not remove
        // the file inside. The check above is an EXPECT, so this line is reached even when it
        // fails.
        chmod(ro.c_str(), 0755);
        EXPECT_EQ(read_file(kept), "settings_format = 2\n");
    }
}

TEST(UserSettingsReader, MissingEmptyAndNonTableSections) {
    TempDir dir;
    EXPECT_EQ(load_user_settings(""), UserSettings{});
    // An absent file is no failure: the record equals the defaults, with parse_failed unset.
    EXPECT_EQ(load_user_settings(dir / "absent.toml"), UserSettings{});
    EXPECT_EQ(read_snippet(dir, ""), UserSettings{});
    const UserSettings folder = load_user_settings(dir.path()); // a folder is no settings file
    // Both flags are set here, whereas a syntax error sets parse_failed alone; read_failed tells a
    // caller that the text was never obtained.
    EXPECT_TRUE(folder.parse_failed && folder.read_failed);
    EXPECT_EQ(folder.parse_error, "cannot read " + dir.path().string() + ": not a regular file");
    // Nesting deep enough to overflow a recursive parser is a broken file, not a crash.
    EXPECT_TRUE(read_snippet(dir, "x = " + std::string(100000, '[') + "\n").parse_failed);
    // A known section that holds a plain value does not set parse_failed: the exception reaches
    // the caller, who has to expect it.
    EXPECT_THROW(read_snippet(dir, "video = 1\n"), toml::type_error);
    EXPECT_THROW(read_snippet(dir, "runtime = \"x\"\n"), toml::type_error);
    // Unknown keys and tables are skipped without a trace in the record.
    EXPECT_EQ(read_snippet(dir, "unknown = 1\n[other]\nx = 2\n"), UserSettings{});
}

TEST(UserSettingsReader, AcceptanceRules) {
    struct Case {
        const char* toml;
        std::function<void(const UserSettings&)> check;
    };
    const Case cases[] = {
        {"[video]\nfast_boot = true\n",
         [](const UserSettings& s) {
             // A file without settings_format counts as an old one. Its launch keys are dropped,
             // and the flag records that this happened.
             EXPECT_FALSE(s.has_fast_boot);
             EXPECT_TRUE(s.legacy_launch_keys_dropped);
         }},
        {"settings_format = 1\n[video]\nbios_hle = false\n",
         [](const UserSettings& s) {
             EXPECT_FALSE(s.has_bios_hle);
             EXPECT_TRUE(s.legacy_launch_keys_dropped);
         }},
        {"settings_format = 2\n[video]\nfast_boot = true\n",
         [](const UserSettings& s) {
             EXPECT_TRUE(s.has_fast_boot && s.fast_boot);
             EXPECT_FALSE(s.legacy_launch_keys_dropped);
             EXPECT_EQ(s.settings_format, 2);
         }},
        {"settings_format = 1000\nlegacy_builtin_settings_migrated = true\n",
         [](const UserSettings& s) {
             // An unknown format number reads as 0, but the other top-level key is still taken.
             EXPECT_EQ(s.settings_format, 0);
             EXPECT_TRUE(s.legacy_builtin_settings_migrated);
         }},
        {"[video]\nwindow_width = 319\n", [](const UserSettings& s) { EXPECT_FALSE(s.has_window_width); }},
        {"[video]\nwindow_width = 7681\n", [](const UserSettings& s) { EXPECT_FALSE(s.has_window_width); }},
        {"[video]\nwindow_width = 1280.0\n", [](const UserSettings& s) { EXPECT_FALSE(s.has_window_width); }},
        {"[video]\nwindow_width = 7680\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_window_width && s.window_width == 7680); }},
        {"[video]\nfullscreen = true\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_fullscreen && s.fullscreen == 1); }},
        {"[video]\nfullscreen = 5\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_fullscreen && s.fullscreen == 0); }},
        {"[video]\nfullscreen = -1\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_fullscreen && s.fullscreen == 0); }},
        {"[video]\nfullscreen = \"yes\"\n", [](const UserSettings& s) { EXPECT_FALSE(s.has_fullscreen); }},
        {"[video]\nframe_interpolation_fps = 60\n",
         [](const UserSettings& s) { EXPECT_FALSE(s.has_frame_interpolation_fps); }},
        {"[video]\nframe_interpolation_fps = 90\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_frame_interpolation_fps); }},
        {"[video]\nframe_interpolation_fps = 0\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_frame_interpolation_fps); }},
        {"[video]\nvsync = \"ON\"\nrenderer = \"OpenGL\"\n",
         [](const UserSettings& s) { EXPECT_FALSE(s.has_vsync || s.has_renderer); }},
        {"[video]\nvsync = \"vrr\"\nrenderer = \"software\"\nfov_scale = 3\n",
         [](const UserSettings& s) {
             EXPECT_TRUE(s.has_vsync && s.vsync == 2);
             EXPECT_TRUE(s.has_renderer && s.renderer == 0);
             // A whole number is accepted for this decimal setting, while the reverse,
             // window_width = 1280.0, is refused above.
             EXPECT_TRUE(s.has_fov_scale && s.fov_scale == 3.0);
         }},
        {"[video]\naspect_ratio = \"21:9\"\n",
         [](const UserSettings& s) {
             EXPECT_TRUE(s.has_aspect_ratio && s.aspect_width == 21 && s.aspect_height == 9);
         }},
        {"[video]\naspect_ratio = \"5:4\"\n", [](const UserSettings& s) { EXPECT_FALSE(s.has_aspect_ratio); }},
        {"[audio]\nvolume = 150\n", [](const UserSettings& s) { EXPECT_EQ(s.volume, 100); }},
        {"[audio]\nvolume = -3\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_volume && s.volume == 0); }},
        {"[hotkeys]\nfast_forward_speed = 2.26\n",
         [](const UserSettings& s) { EXPECT_DOUBLE_EQ(s.fast_forward_speed, 2.3); }},
        {"[hotkeys]\nfast_forward_speed = 2.46\n",
         [](const UserSettings& s) { EXPECT_DOUBLE_EQ(s.fast_forward_speed, 2.5); }},
        {"[hotkeys]\nfast_forward_speed = 5\n",
         [](const UserSettings& s) { EXPECT_TRUE(s.has_fast_forward_speed && s.fast_forward_speed == 5.0); }},
        {"[hotkeys]\nfast_forward_speed = 0.5\n",
         [](const UserSettings& s) { EXPECT_FALSE(s.has_fast_forward_speed); }},
        {"[hotkeys]\nfast_forward_speed = 5.01\n",
         [](const UserSettings& s) { EXPECT_FALSE(s.has_fast_forward_speed); }},
        {"[hotkeys]\nfast_forward_speed = nan\nfast_forward_mode = \"Toggle\"\n",
         [](const UserSettings& s) { EXPECT_FALSE(s.has_fast_forward_speed || s.has_fast_forward_mode); }},
        {"[hotkeys]\nrewind_pad = 2098152\nsave_state_menu_pad = -1\nfast_forward_pad = 2098151\n",
         [](const UserSettings& s) {
             // 2098151 is the highest pad value accepted; one more or a negative one counts as not
             // set.
             EXPECT_FALSE(s.has_rewind_pad || s.has_save_state_menu_pad);
             EXPECT_TRUE(s.has_fast_forward_pad && s.fast_forward_pad == 2098151);
         }},
        {"[disc]\nselected = 0\npath = \"\"\n",
         [](const UserSettings& s) {
             // A disc number below 1 is raised to 1 and stays set, while an empty path counts as
             // absent.
             EXPECT_TRUE(s.has_disc_selected && s.disc_selected == 1);
             EXPECT_FALSE(s.has_disc_path);
         }},
        {"[netplay]\nplayer_name = \"\"\nlobby_url = \"wss://lobby\"\n",
         [](const UserSettings& s) {
             EXPECT_FALSE(s.has_player_name);
             EXPECT_TRUE(s.has_lobby_url && s.lobby_url == "wss://lobby");
         }},
        {"[brellow_timing]\nmode = \"EASY\"\nextra_early = 61\nextra_late = 60\n",
         [](const UserSettings& s) {
             // The mode is matched without regard to case and stored in lower case, unlike vsync
             // and renderer, where "ON" and "OpenGL" are refused. The extra values end at 60, so
             // 61 is dropped, not clamped.
             EXPECT_TRUE(s.has_timing_mode && s.timing_mode == "easy");
             EXPECT_FALSE(s.has_extra_early);
             EXPECT_TRUE(s.has_extra_late && s.extra_late == 60);
         }},
        {"[brellow_timing]\nmode = \"hard\"\n", [](const UserSettings& s) { EXPECT_FALSE(s.has_timing_mode); }},
        {"[controller]\np2_analog = false\np2_mode = \"NegCon\"\np3_mode = \"wheel\"\np4_analog = false\n",
         [](const UserSettings& s) {
             // When p2_analog and p2_mode disagree, the mode wins and gives 3. The unknown name
             // "wheel" falls back to 1, p4_analog = false alone gives 2, and player 1, with no
             // key, stays unset.
             EXPECT_EQ(s.mode[1], 3);
             EXPECT_TRUE(s.has_mode[2] && s.mode[2] == 1);
             EXPECT_TRUE(s.has_mode[3] && s.mode[3] == 2);
             EXPECT_FALSE(s.has_mode[0]);
         }},
        {"[controller]\ndeadzone = 5000\np3_deadzone = 100\n",
         [](const UserSettings& s) {
             // The common deadzone reaches all five players except the third, whose own value of
             // 100 takes precedence.
             for (int i = 0; i < 5; ++i) {
                 EXPECT_TRUE(s.has_player_deadzone[i]);
                 EXPECT_EQ(s.player_deadzone[i], i == 2 ? 100 : 5000);
             }
         }},
        {"[controller]\ndeadzone = 40000\np1_device = \"\"\nmouse_sensitivity = 0.04\n",
         [](const UserSettings& s) {
             // A common value out of range is dropped before it can spread to the players, so
             // player 1 has no deadzone either.
             EXPECT_FALSE(s.has_deadzone || s.has_player_deadzone[0] || s.has_device[0]);
             EXPECT_FALSE(s.has_mouse_sensitivity);
         }},
        {"[controller]\nmouse_sensitivity = 10\nmultitap = false\n",
         [](const UserSettings& s) {
             EXPECT_TRUE(s.has_mouse_sensitivity && s.mouse_sensitivity == 10.0);
             EXPECT_TRUE(s.has_multitap && !s.multitap);
         }},
        {"[video]\nbloom = 1\nrewind_depth = 120\nmatch_display_max_lines = 100\n"
         "supersample_disable_at_lines = 240\nanisotropic_filtering = 4.0\n",
         [](const UserSettings& s) {
             // rewind_depth = 120 and match_display_max_lines = 100 fail the value check and
             // vanish. Kept numbers are stored in their shortest whole form, so 4.0 becomes "4".
             const std::map<std::string, std::string> expected = {
                 {"video.bloom", "1"}, {"video.supersample_disable_at_lines", "240"},
                 {"video.anisotropic_filtering", "4"}};
             EXPECT_EQ(s.extra_player_settings, expected);
         }},
        {"[video]\nbloom = \"0.5\"\nscanlines = 1\ncrt_filter = \"CRT\"\ndynamic_resolution_min = 720\n"
         "[audio]\nspu_hq = true\n[runtime]\nbios_hle_keep_intro = false\n",
         [](const UserSettings& s) {
             // The TOML type has to fit: the quoted "0.5" for bloom and the integer 1 for
             // scanlines are dropped, as is "CRT" for crt_filter. The valid keys beside them are
             // kept.
             const std::map<std::string, std::string> expected = {
                 {"video.dynamic_resolution_min", "720"}, {"audio.spu_hq", "true"},
                 {"runtime.bios_hle_keep_intro", "false"}};
             EXPECT_EQ(s.extra_player_settings, expected);
         }},
        {"[video]\nbloom = 0.1\n", [](const UserSettings& s) {
             // Seventeen significant digits are enough to restore the same double, so 0.1 shows
             // its binary rounding in the stored text.
             EXPECT_EQ(s.extra_player_settings.at("video.bloom"), "0.10000000000000001");
         }},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toml);
        // The snippets share one file name, so each replaces the one before. The checks use
        // EXPECT, which lets the remaining rows run after a mismatch.
        c.check(read_snippet(dir, c.toml));
    }
}
