// The launcher hand-off run in-process: the run-window call is the stand-in below, which records
// what the host handed the launcher and answers as each case asks; the executable's folder is the
// case's temp folder, so bios.cfg, disc.cfg and settings.toml land there.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "launcher/capi/launcher_capi.h"
#include "runtime/config/user_settings.h"
#include "runtime/host/codegen_host_launcher.h"
#include "runtime/host/codegen_setup.h"
#include "runtime/host/command_line.h"
#include "runtime/config/start_refusal.h"
#include "runtime/devices/sio.h"
#include "runtime/host/launcher_handoff.h"
#include "runtime/host/netplay_launch.h"
#include "runtime/host/player_choices.h"
#include "runtime/host/present_cadence.h"
#include "runtime/host/startup.h"
#include "runtime/host/video_live.h"
#include "runtime/native/bios_registry.h"
#include "runtime/netplay/lobby/lobby_caps.h"
#include "tests/disc_identity/bios_test_images.h"
#include "runtime/host/session.h"
#include "launcher/host_bridge/game_info_bridge.h"
#include "launcher/host_bridge/player_settings_apply.h"
#include "runtime/host/pad_capture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

struct FakeLauncher {
    // What the host handed over.
    int calls = 0;
    std::string title, assets, media;
    HolvanLauncherCSettings settings{};
    std::vector<std::pair<int, std::string>> discs;
    bool prepare_disc_offered = false;
    int force_setup = 0, setup_offered = 0;
    bool mod_provider = false;
    const HolvanLauncherCModProvider* provider = nullptr;
    std::string keybinds_path, config_path;
    // The answer.
    int result = 1;
    std::string out;
    std::function<void(HolvanLauncherCSettings&)> edit;
};
FakeLauncher* g_fake = nullptr;
fs::path g_exe_dir;

}  // namespace

extern "C" int32_t __wrap_holvan_launcher_run_window(const char* title, HolvanLauncherCSettings* settings,
                                                     const HolvanLauncherCGameInfo* info, const char* assets_dir,
                                                     const char* media_path, char* out, size_t out_size) {
    FakeLauncher& f = *g_fake;
    ++f.calls;
    f.title = title;
    f.assets = assets_dir;
    f.media = media_path;
    f.settings = *settings;
    for (int i = 0; i < info->disc_count; ++i) f.discs.emplace_back(info->discs[i].number, info->discs[i].path);
    f.prepare_disc_offered = info->prepare_disc != nullptr;
    f.force_setup = info->force_setup;
    f.setup_offered = info->setup_offered;
    f.mod_provider = info->mod_provider != nullptr;
    f.provider = info->mod_provider;
    f.keybinds_path = info->keybinds_path ? info->keybinds_path : "";
    f.config_path = info->config_path ? info->config_path : "";
    if (f.edit) f.edit(*settings);
    std::snprintf(out, out_size, "%s", f.out.c_str());
    return f.result;
}

// platform_executable_dir() under its C++ symbol name, which the link routes here.
extern "C" std::filesystem::path __wrap__Z23platform_executable_dirB5cxx11v() { return g_exe_dir; }

namespace {

class LauncherHandoff : public ::testing::Test {
protected:
    TempDir root{"launcher-handoff"};
    fs::path exe_dir = root.path() / "install";
    std::string argv0 = (exe_dir / "whirlkart").string();
    FakeLauncher fake;
    StartOptions opts;
    SessionSetup setup;

    void SetUp() override {
        fs::create_directories(exe_dir);
        g_exe_dir = exe_dir;
        g_fake = &fake;
        setup.game_name = "Hello";
        setup.memcard_folder = exe_dir;
        setup.window_width = 960;
        // The player's choices as a start without settings.toml leaves them (the game's OpenGL).
        player_renderer_from_settings(-1, 1, false);
        player_settings_set_file("");
    }
    void TearDown() override { g_fake = nullptr; }

    int run() { return launcher_handoff(opts, setup, argv0.c_str()); }
    bool exists(const char* name) const { return fs::exists(exe_dir / name); }
};

// --- What the launcher is shown ------------------------------------------------------------------

// The launcher's binding screens write the files the game reads: beside the program, whatever the
// working folder.
class BindingsBesideProgram : public LauncherHandoff {};

TEST_F(BindingsBesideProgram, TheLauncherIsGivenTheFilesTheGameReads) {
    const fs::path elsewhere = root.path() / "elsewhere";
    fs::create_directories(elsewhere);
    const fs::path was = fs::current_path();
    fs::current_path(elsewhere);
    const int code = run();
    fs::current_path(was);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(fake.keybinds_path, (exe_dir / "keybinds.ini").string());
    EXPECT_EQ(fake.config_path, (exe_dir / "config.ini").string());
}

TEST_F(LauncherHandoff, WindowScaleFollowsTheWidth) {
    const struct { int width, scale; } cases[] = {{639, 1}, {640, 2}, {1000, 3}, {1280, 4}, {2560, 4}, {600, 1}};
    for (const auto& c : cases) {
        setup.window_width = c.width;
        ASSERT_EQ(run(), 0);
        EXPECT_EQ(fake.settings.window_scale, c.scale) << c.width;
        EXPECT_EQ(fake.settings.window_size, c.width);
    }
}

TEST_F(LauncherHandoff, SettingsRecordTable) {
    setup.pad_deadzone = {-1, 0};  // player 1 takes the global dead zone, which is unset too
    setup.deadzone = -1;
    setup.aspect_num = 16, setup.aspect_den = 9;
    setup.vsync = -1;
    ASSERT_EQ(run(), 0);
    const HolvanLauncherCSettings& r = fake.settings;
    EXPECT_EQ(r.output_method, 2);
    EXPECT_EQ(r.enable_audio, 1);
    EXPECT_EQ(r.audio_freq, 44100);
    EXPECT_EQ(r.deadzone[0], 10);
    EXPECT_EQ(r.deadzone[1], 0);
    EXPECT_EQ(r.view_mode, 1);
    EXPECT_EQ(r.widescreen, 1);
    EXPECT_EQ(r.ignore_aspect_ratio, 1);
    EXPECT_EQ(r.vsync, 3);
    EXPECT_EQ(r.renderer, 1);
    EXPECT_EQ(r.fast_forward_speed, 40);
    EXPECT_EQ(r.memcard_enabled[0], 1);
    EXPECT_EQ(std::string(r.memcard_path[0]), (exe_dir / "card1.mcd").string());
    EXPECT_EQ(std::string(r.bios_path), "");
    EXPECT_EQ(fake.title, "Hello - Launcher");
    EXPECT_EQ(fake.assets, exe_dir.string());
    EXPECT_TRUE(fake.mod_provider);
}

TEST_F(LauncherHandoff, WideAspectAndVsyncCodes) {
    const struct { int num, den, view, wide; } aspects[] = {{21, 9, 2, 0}, {4, 3, 0, 0}, {16, 9, 1, 1}};
    for (const auto& a : aspects) {
        setup.aspect_num = a.num, setup.aspect_den = a.den;
        ASSERT_EQ(run(), 0);
        EXPECT_EQ(fake.settings.view_mode, a.view) << a.num << ":" << a.den;
        EXPECT_EQ(fake.settings.widescreen, a.wide);
    }
    const struct { int vsync, code; } vsyncs[] = {{1, 1}, {0, 2}, {-1, 3}, {2, 4}, {5, 1}};
    for (const auto& v : vsyncs) {
        setup.vsync = v.vsync;
        ASSERT_EQ(run(), 0);
        EXPECT_EQ(fake.settings.vsync, v.code) << v.vsync;
    }
}

TEST_F(LauncherHandoff, RendererFallback) {
    const struct { int renderer; bool named, vulkan; int shown; } cases[] = {
        {0, false, false, 1}, {0, true, false, 0}, {2, false, false, 1}, {2, false, true, 2},
        {-1, true, true, 1},  {3, true, true, 1},  {1, false, false, 1}};
    for (const auto& c : cases) {
        player_renderer_from_settings(c.named ? c.renderer : -1, c.renderer, c.vulkan);
        setup.launcher_vulkan_available = c.vulkan;
        ASSERT_EQ(run(), 0);
        EXPECT_EQ(fake.settings.renderer, c.shown) << c.renderer << (c.named ? " named" : "") << (c.vulkan ? " vk" : "");
    }
}

TEST_F(LauncherHandoff, DevicesBecomeSourcesAndNames) {
    const struct { const char* device; int source; const char* name; } cases[] = {
        {"keyboard", 1, ""}, {"none", 0, ""}, {"mouse", 3, ""}, {"guncon", 4, ""},
        {"gamepad", 2, ""}, {"Auto", 2, ""}, {"8BitDo Pro 2", 2, "8BitDo Pro 2"}};
    for (const auto& c : cases) {
        setup.pad_device[1] = c.device;
        ASSERT_EQ(run(), 0);
        EXPECT_EQ(fake.settings.source[1], c.source) << c.device;
        EXPECT_STREQ(fake.settings.guid[1], c.name) << c.device;
    }
}

TEST_F(LauncherHandoff, HotkeyPadCodesFallBackToTheGamesDefaults) {
    // {select shortcuts, direct shortcut, stored rewind code, shown rewind code}
    const struct { int select, direct; int code, shown; } cases[] = {
        {1, -1, 27, 1272}, {0, -1, 27, 0}, {0, -1, 1001, 1001}, {1, 0, 1000, 1000 + (1 << 6)}, {0, 1, 112, 0}};
    g_title_direct_button = 6;
    for (const auto& c : cases) {
        g_title_select_shortcuts = c.select;
        g_title_direct_shortcut = c.direct;
        setup.hotkey_pad_rewind = c.code;
        setup.hotkey_pad_fast_forward_toggle = 5000;
        ASSERT_EQ(run(), 0);
        EXPECT_EQ(fake.settings.shortcut_pads[0], c.shown) << c.select << " " << c.direct << " " << c.code;
        EXPECT_EQ(fake.settings.shortcut_pads[3], 5000);
    }
    g_title_select_shortcuts = 1;
    g_title_direct_shortcut = -1;
    g_title_direct_button = 0;
}

TEST_F(LauncherHandoff, GameWithoutNameIsTitledPsx) {
    setup.game_name.clear();
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(fake.title, "PSX - Launcher");
}

TEST_F(LauncherHandoff, TwoDiscListAndPrepareOfferOnlyWithTheTool) {
    setup.disc_roster = {root.write("a.iso", "x"), root.write("b.iso", "y")};
    ASSERT_EQ(run(), 0);
    ASSERT_EQ(fake.discs.size(), 2u);
    EXPECT_EQ(fake.discs[0].first, 1);
    EXPECT_EQ(fake.discs[1].first, 2);
    EXPECT_NE(fake.discs[1].second.find("b.iso"), std::string::npos);
    EXPECT_FALSE(fake.prepare_disc_offered);

    setup.disc_roster = {root.write("a.iso", "x")};
    root.write("tools/prepare_disc.py", "# converter\n");  // in a parent of the executable's folder
    fake = FakeLauncher{};
    ASSERT_EQ(run(), 0);
    EXPECT_TRUE(fake.discs.empty());
    EXPECT_TRUE(fake.prepare_disc_offered);
}

TEST_F(LauncherHandoff, SetupIsNeededWithoutAUsableDisc) {
    setup.disc_file = root.path() / "missing.iso";
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(fake.media, "");
    EXPECT_EQ(fake.force_setup, 1);

    setup.disc_file = root.write("junk.iso", std::string(4096, 'j'));
    fake = FakeLauncher{};
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(fake.media, "");  // not this game's disc: not offered
    EXPECT_EQ(fake.force_setup, 1);
}

// Without a disc the launcher opens on its first-run setup, unless the program is the rebuilt game
// of a project whose generated sources are there: that one opens on the launcher's home.
TEST_F(LauncherHandoff, WithoutADiscTheRebuiltGameOpensOnItsHome) {
    const fs::path project = root.path() / "project";
    root.write("project/games/whirlkart/game.toml", "[game]\nname = \"Hello\"\n");
    root.write("project/vessik/vessik_cli.py", "# the generator\n");
    root.write("project/vessik/generated/VesBIOS_full.c", "\n");
    root.write("project/vessik/generated/VesBIOS_dispatch.c", "const void* VesBIOS_psx_bios_backend;\n");
    struct ProjectEnv {
        explicit ProjectEnv(const fs::path& p) {
            set_switch("WHIRLKART_PROJECT_ROOT", p.c_str());
            set_switch("WHIRLKART_FORCE_SETUP", nullptr);
        }
        ~ProjectEnv() { set_switch("WHIRLKART_PROJECT_ROOT", nullptr); }
    } env(project);
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(fake.setup_offered, 1) << "the sources are missing: setup generates them";
    root.write("project/generated/SKTW_402.17_dispatch.c", "\n");
    fake = FakeLauncher{};
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(fake.setup_offered, 0);
    EXPECT_EQ(fake.media, "");
    EXPECT_EQ(fake.force_setup, 1);  // still no usable disc of the host's own
}

TEST_F(LauncherHandoff, EmptyBiosCfgMeansVesbiosAndNoDiscovery) {
    root.write("install/bios.cfg", "\n");
    ASSERT_EQ(run(), 0);
    EXPECT_STREQ(fake.settings.bios_path, "");
    EXPECT_EQ(read_file(exe_dir / "bios.cfg"), "\n");
}

// --- What its answers do -----------------------------------------------------------------------------

class LauncherResults : public LauncherHandoff {};

TEST_F(LauncherResults, VesbiosPlayWritesEmptyBiosCfgAndBootsBuiltIn) {
    fake.result = 0;
    opts.bios_path = "elsewhere.bin";
    const int r = run();
    EXPECT_EQ(r, kLauncherHandoffGoOn);
    ASSERT_TRUE(exists("bios.cfg"));
    const std::string cfg = read_file(exe_dir / "bios.cfg");
    EXPECT_TRUE(cfg == "\n" || cfg == "\r\n") << cfg;
    EXPECT_EQ(opts.bios_path, "bios/vesbios.bin");
    EXPECT_FALSE(opts.bios_selected);
    EXPECT_TRUE(exists("settings.toml"));
}

TEST_F(LauncherResults, PlayRemembersTheDisc) {
    const fs::path disc = root.write("play.iso", "disc");
    fake.result = 0;
    fake.out = disc.string();
    EXPECT_EQ(run(), kLauncherHandoffGoOn);
    EXPECT_EQ(setup.disc_file, disc);
    EXPECT_NE(read_file(exe_dir / "disc.cfg").find("play.iso"), std::string::npos);
}

TEST_F(LauncherResults, ClosedSavesAndLeavesSidecarsAlone) {
    fake.result = 1;
    fake.edit = [](HolvanLauncherCSettings& r) { r.fullscreen = 1; };
    testing::internal::CaptureStdout();
    EXPECT_EQ(run(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("vessik: launcher closed; exiting."), std::string::npos);
    EXPECT_FALSE(exists("bios.cfg"));
    EXPECT_FALSE(exists("disc.cfg"));
    const VessikV4::UserSettings saved = VessikV4::load_user_settings(exe_dir / "settings.toml");
    EXPECT_TRUE(saved.has_fullscreen);
    EXPECT_EQ(saved.fullscreen, 1);
}

// The player's settings.toml as an earlier Play left it, with keys the launcher does not show and
// a BIOS the player now trades for VesBIOS.
std::string players_file(const fs::path& disc) {
    return "settings_format = 2\nlegacy_builtin_settings_migrated = true\n"
           "[video]\nadaptive_view = true\nfullscreen = 1\n"
           "[bios]\npath = \"old-bios.bin\"\n"
           "[disc]\npath = \"" + disc.generic_string() + "\"\nselected = 2\n"
           "[controller]\np3_device = \"gamepad\"\njogcon_force_feedback = true\n"
           "[brellow_timing]\nmode = \"easy\"\nextra_early = 7\n";
}

void expect_keys_not_shown_kept(const VessikV4::UserSettings& saved) {
    EXPECT_TRUE(saved.legacy_builtin_settings_migrated);
    EXPECT_TRUE(saved.has_adaptive_view && saved.adaptive_view);
    EXPECT_TRUE(saved.has_disc_selected);
    EXPECT_EQ(saved.disc_selected, 2);
    EXPECT_TRUE(saved.has_device[2]);
    EXPECT_EQ(saved.device[2], "gamepad");
    EXPECT_TRUE(saved.has_jogcon_force_feedback && saved.jogcon_force_feedback);
    EXPECT_EQ(saved.timing_mode, "easy");
    EXPECT_EQ(saved.extra_early, 7);
    EXPECT_FALSE(saved.has_bios_path) << saved.bios_path;  // VesBIOS was chosen
}

// A close keeps the disc the file remembers, whether this start was given another one with --disc
// (the session then never held the remembered one) or ran the game's own disc; and every key the
// launcher does not show.
TEST_F(LauncherResults, CloseKeepsTheRememberedDiscAndTheKeysNotShown) {
    const fs::path remembered = root.write("remembered.iso", "disc");
    const std::string given = root.write("given.iso", "disc").string();
    const fs::path own = root.write("own.iso", "disc");
    for (const bool with_disc_option : {true, false}) {
        SCOPED_TRACE(with_disc_option ? "--disc" : "the game's own disc");
        root.write("install/settings.toml", players_file(remembered));
        fake = FakeLauncher{};
        fake.result = 1;
        fake.edit = [](HolvanLauncherCSettings& r) {
            r.bios_path[0] = '\0';
            r.fullscreen = 2;
        };
        opts.disc_path = with_disc_option ? given.c_str() : nullptr;
        setup.disc_file = with_disc_option ? fs::path() : own;
        testing::internal::CaptureStdout();
        EXPECT_EQ(run(), 0);
        testing::internal::GetCapturedStdout();
        const VessikV4::UserSettings saved = VessikV4::load_user_settings(exe_dir / "settings.toml");
        EXPECT_TRUE(saved.has_disc_path);
        EXPECT_EQ(saved.disc_path, remembered);
        EXPECT_EQ(saved.fullscreen, 2);  // the launcher's own change wins over the file's 1
        expect_keys_not_shown_kept(saved);
    }
}

// Play takes the launcher's disc and keeps every key the launcher does not show.
TEST_F(LauncherResults, PlayKeepsTheKeysNotShown) {
    const fs::path remembered = root.write("remembered.iso", "disc");
    const fs::path chosen = root.write("chosen.iso", "disc");
    root.write("install/settings.toml", players_file(remembered));
    fake.result = 0;
    fake.out = chosen.string();
    fake.edit = [](HolvanLauncherCSettings& r) { r.bios_path[0] = '\0'; };
    EXPECT_EQ(run(), kLauncherHandoffGoOn);
    const VessikV4::UserSettings saved = VessikV4::load_user_settings(exe_dir / "settings.toml");
    EXPECT_EQ(saved.disc_path, chosen);
    expect_keys_not_shown_kept(saved);
}

TEST_F(LauncherResults, DeadzonePercentAndVsyncReadBack) {
    setup.vsync = -1;
    fake.result = 0;
    fake.edit = [](HolvanLauncherCSettings& r) {
        r.deadzone[0] = 10;
        r.vsync = 0;  // no choice: the previous mode stays
    };
    EXPECT_EQ(run(), kLauncherHandoffGoOn);
    EXPECT_EQ(setup.pad_deadzone[0], 3276);
    EXPECT_EQ(setup.deadzone, 3276);
    EXPECT_EQ(setup.vsync, -1);
    const VessikV4::UserSettings saved = VessikV4::load_user_settings(exe_dir / "settings.toml");
    EXPECT_EQ(saved.deadzone, 3276);

    fake = FakeLauncher{};
    fake.result = 0;
    fake.edit = [](HolvanLauncherCSettings& r) { r.vsync = 4; };
    EXPECT_EQ(run(), kLauncherHandoffGoOn);
    EXPECT_EQ(setup.vsync, 2);
}

TEST_F(LauncherResults, PlayHandsThePlayersControllersToTheSession) {
    setup.pad_device = {"keyboard", "none"};
    setup.pad_deadzone = {-1, -1};
    fake.result = 0;
    fake.edit = [](HolvanLauncherCSettings& r) {
        r.source[0] = 1, r.pad_slot[0] = 5;  // a keyboard player has no gamepad number
        r.source[1] = 2, r.pad_slot[1] = 3;
        std::snprintf(r.guid[1], sizeof r.guid[1], "%s", "8BitDo Pro 2");
        r.player_sources[1] = 2;
        r.deadzone[0] = 1000000;  // out of range: the most there is
        r.deadzone[1] = 25;
        r.shortcut_pads[2] = 1000;  // refused: the game's default
    };
    EXPECT_EQ(run(), kLauncherHandoffGoOn);
    EXPECT_EQ(setup.pad_device[0], "keyboard");
    EXPECT_EQ(setup.pad_device[1], "8BitDo Pro 2");
    EXPECT_EQ(setup.pad_mode[1], 2);
    EXPECT_EQ(setup.player_gamepad[0], 0);
    EXPECT_EQ(setup.player_gamepad[1], 3);
    EXPECT_EQ(session_deadzone(setup, 0), 32767);
    EXPECT_EQ(session_deadzone(setup, 1), 8191);
    EXPECT_EQ(setup.hotkey_pad_fast_forward, 1528);

    setup.lock_mode = true;  // a locked game keeps its own modes
    setup.game_pad_mode[0] = setup.game_pad_mode[1] = 3;
    fake = FakeLauncher{};
    fake.result = 0;
    fake.edit = [](HolvanLauncherCSettings& r) { r.player_sources[0] = r.player_sources[1] = 1; };
    EXPECT_EQ(run(), kLauncherHandoffGoOn);
    EXPECT_EQ(setup.pad_mode[0], 3);
    EXPECT_EQ(setup.pad_mode[1], 3);
}

TEST_F(LauncherResults, SettingsPageChangesReachTheSessionAfterPlay) {
    fake.result = 0;
    fake.edit = [this](HolvanLauncherCSettings&) {
        ASSERT_NE(fake.provider, nullptr);
        EXPECT_EQ(fake.provider->feature_set_option(fake.provider->user_data, "psx.runtime.settings", "pgxp",
                                                    "video.geometry_correction", "true"),
                  1);
    };
    EXPECT_FALSE(setup.pgxp.geometry_correction);
    EXPECT_EQ(run(), kLauncherHandoffGoOn);
    EXPECT_TRUE(setup.pgxp.geometry_correction);
    EXPECT_TRUE(setup.pgxp.player_set_geometry);
}

// The Audio page's output device: the page shows the player's, a device picked there is saved and
// is the one the session opens, and the system default picked there drops the key.
TEST_F(LauncherResults, TheOutputDevicePickedOnTheAudioPageIsSavedAndGoesToTheSession) {
    setup.audio_device = "Speakers";  // as start-up read it from settings.toml
    fake.result = 0;
    fake.edit = [](HolvanLauncherCSettings& r) { std::snprintf(r.audio_device, sizeof r.audio_device, "USB Headset"); };
    EXPECT_EQ(run(), kLauncherHandoffGoOn);
    EXPECT_STREQ(fake.settings.audio_device, "Speakers");
    EXPECT_EQ(setup.audio_device, "USB Headset");
    VessikV4::UserSettings saved = VessikV4::load_user_settings(exe_dir / "settings.toml");
    EXPECT_TRUE(saved.has_audio_device);
    EXPECT_EQ(saved.audio_device, "USB Headset");

    fake = FakeLauncher{};
    fake.result = 0;
    fake.edit = [](HolvanLauncherCSettings& r) { r.audio_device[0] = '\0'; };
    EXPECT_EQ(run(), kLauncherHandoffGoOn);
    EXPECT_STREQ(fake.settings.audio_device, "USB Headset");
    EXPECT_EQ(setup.audio_device, "");
    saved = VessikV4::load_user_settings(exe_dir / "settings.toml");
    EXPECT_FALSE(saved.has_audio_device);
}

TEST_F(LauncherResults, EveryEndOfTheProcessRunsTheCallersExitFirst) {
    // {launcher result, exit code, the caller's exit run}
    const struct { int result, code, exits; } cases[] = {
        {0, kLauncherHandoffGoOn, 0}, {1, 0, 1}, {2, kLauncherHandoffGoOn, 0}, {4, 1, 1}};
    for (const auto& c : cases) {
        fake = FakeLauncher{};
        fake.result = c.result;
        int exits = 0;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int code = launcher_handoff(opts, setup, argv0.c_str(), [&] { ++exits; });
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, c.code) << c.result;  // 4: no other program was chosen, so the hand-off fails
        EXPECT_EQ(exits, c.exits) << c.result;
    }
}

TEST_F(LauncherResults, ForcedDigitalPadsKeepMultitapAnalogOffAndGameTomlUnchanged) {
    const std::string toml = "[game]\nname = 'x'\n[controller]\nmultitap_analog = false\n";
    setup.game_config_path = root.write("game.toml", toml).string();
    setup.force_digital_pads = true;
    fake.result = 0;
    fake.edit = [](HolvanLauncherCSettings& r) { r.multitap_analog = 1; };
    EXPECT_EQ(run(), kLauncherHandoffGoOn);
    EXPECT_FALSE(setup.multitap_analog);
    EXPECT_EQ(read_file(setup.game_config_path), toml);

    setup.force_digital_pads = false;  // without the rule the player's choice reaches game.toml
    fake = FakeLauncher{};
    fake.result = 0;
    fake.edit = [](HolvanLauncherCSettings& r) { r.multitap_analog = 1; };
    EXPECT_EQ(run(), kLauncherHandoffGoOn);
    EXPECT_TRUE(setup.multitap_analog);
    EXPECT_NE(read_file(setup.game_config_path).find("multitap_analog = true"), std::string::npos);
}

TEST_F(LauncherResults, FailedSaveIsReportedAndTheStartGoesOn) {
    const fs::path settings = root.write("install/settings.toml", "[video]\nfullscreen = 0\n");
    fs::permissions(settings, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fake.result = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(), kLauncherHandoffGoOn);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("vessik: could not save " + settings.string() + " (the file is read-only)"), std::string::npos)
        << err;
    fs::permissions(settings, fs::perms::owner_all);
}

TEST_F(LauncherResults, WindowThatDidNotOpenGoesOnWithoutSaving) {
    fake.result = 2;
    EXPECT_EQ(run(), kLauncherHandoffGoOn);
    EXPECT_FALSE(exists("settings.toml"));
    EXPECT_FALSE(exists("bios.cfg"));
}

TEST_F(LauncherResults, RebuildRelaunchEndsTheProcessAfterTheCallersExit) {
    // Result 3 hands over to the code-generation host through the game's binding, which ends the
    // process; without a relaunch path from the launcher it ends with 1, after the caller's exit
    // steps. A program without a binding ends the same way and says so. Before, what the player
    // chose in this launcher is saved, as a close saves it: the rebuilt game reads the same file.
    static const GameCodegenBinding binding = {[](HolvanLauncherCGameInfo*) {}, [](int, char**) {},
                                               vessik_codegen_host_relaunch_or_exit};
    const struct {
        const GameCodegenBinding* binding;
        const char* says;
    } cases[] = {{&binding, "vessik-codegen: relaunch requested but no path"},
                 {nullptr, "no game binding of the code-generation host"}};
    fake.result = 3;
    fake.edit = [](HolvanLauncherCSettings& r) { r.fullscreen = 1; };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        fs::remove(exe_dir / "settings.toml");
        // Registered in the dying child only, so the game's own binding stays for the other tests.
        EXPECT_EXIT(
            {
                psx_game_codegen_register(c.binding);
                launcher_handoff(opts, setup, argv0.c_str(), [] { std::fprintf(stderr, "caller exit\n"); });
            },
            testing::ExitedWithCode(1), std::string("caller exit.*") + c.says);
        const VessikV4::UserSettings saved = VessikV4::load_user_settings(exe_dir / "settings.toml");
        EXPECT_TRUE(saved.has_fullscreen);
        EXPECT_EQ(saved.fullscreen, 1);
    }
}

TEST_F(LauncherResults, BoundedRecordTextsAreReadSafely) {
    fake.result = 1;
    fake.edit = [](HolvanLauncherCSettings& r) { std::memset(r.netplay_name, 'n', sizeof r.netplay_name); };
    EXPECT_EQ(run(), 0);
    const VessikV4::UserSettings saved = VessikV4::load_user_settings(exe_dir / "settings.toml");
    EXPECT_EQ(saved.player_name, std::string(64, 'n'));
}

// The netplay adapter's session BIOS, as its hooks keep it.
struct SessionBiosStandIn {
    static inline std::string token;
    static inline uint32_t crc = 0;
    static inline int withdrawn = 0;
    static void install() {
        token.clear(), crc = 0, withdrawn = 0;
        g_netplay_session_bios = {[](const char* t, uint32_t c) { token = t, crc = c; },
                                  [] { return token.c_str(); }, [] { return crc; }, [] { ++withdrawn; }};
    }
};

TEST_F(LauncherResults, LobbyMatchCapsAndSessionBios) {
    static const auto retail = fake_bios(71);
    static TestBackend backend(retail, "SCPH-1001");
    ASSERT_TRUE(psx_bios_register(&backend.backend));
    const fs::path mine = root.write_bytes("mine.bin", retail);
    const int headless = g_headless;
    g_headless = 1;  // the refusal shows no message box
    // {room's token, room's CRC, exit code, the match's BIOS, what the run prints}
    const struct { const char* token; uint32_t crc; int code; std::string bios, printed; } cases[] = {
        {"vesbios", 0, kLauncherHandoffGoOn, "bios/vesbios.bin", "session BIOS = VesBIOS (match only"},
        {"scph1001", backend.image.crc32, kLauncherHandoffGoOn, mine.string(),
         "session BIOS = SCPH-1001 (" + mine.string() + "; match only; preference unchanged)"},
        {"scph1001", 0xDEADBEEFu, 1, "", "session BIOS scph1001 (crc deadbeef) required but no validated dump"},
    };
    for (const auto& c : cases) {
        SessionBiosStandIn::install();
        PsxLobbyMatchCaps caps{};
        caps.valid = 1, caps.aspect_num = 16, caps.aspect_den = 0, caps.multitap_analog = 1;
        std::snprintf(caps.language, sizeof caps.language, "fr");
        std::snprintf(caps.session_bios, sizeof caps.session_bios, "%s", c.token);
        caps.session_bios_crc = c.crc;
        psx_lobby_set_local_match_caps(&caps);
        psx_start_refusal_reset();
        fake = FakeLauncher{};
        fake.result = 0;
        fake.edit = [&](HolvanLauncherCSettings& r) {
            r.netplay_launch.enabled = 1;
            std::snprintf(r.bios_path, sizeof r.bios_path, "%s", mine.string().c_str());
        };
        opts = StartOptions{};
        int exits = 0;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int code = launcher_handoff(opts, setup, argv0.c_str(), [&] { ++exits; });
        const std::string printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, c.code) << c.token;
        EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
        if (c.code == 1) {
            EXPECT_EQ(exits, 1);
            EXPECT_STREQ(psx_start_refusal_kind(), "netplay_session_bios");
            EXPECT_EQ(SessionBiosStandIn::withdrawn, 1);
            EXPECT_EQ(SessionBiosStandIn::token, "");
            continue;
        }
        EXPECT_EQ(SessionBiosStandIn::token, c.token);
        EXPECT_EQ(opts.bios_path, c.bios);
        EXPECT_TRUE(opts.bios_selected);
        // The room's choices for the match; the player's BIOS stays remembered.
        EXPECT_TRUE(setup.multitap_analog);
        EXPECT_EQ(setup.aspect_num, 16);
        EXPECT_EQ(setup.aspect_den, 3);  // a zero in the room keeps the player's 4:3 height
        EXPECT_EQ(setup.language, "fr");
        EXPECT_NE(read_file(exe_dir / "bios.cfg").find("mine.bin"), std::string::npos);
    }
    psx_lobby_set_local_match_caps(nullptr);
    g_netplay_session_bios = {};
    g_headless = headless;
}

// --- Choices made elsewhere ------------------------------------------------------------------------

// What the player chose anywhere but on the launcher's pages survives the launcher's answer: what
// the game's menus kept while a lobby match ran is what the room's launcher shows, and so what its
// Play keeps and the next match runs with; a cards' folder named on the command line for one run,
// and a renderer that a rule or the command line picked, are not saved over the player's own.
class SettingOwner : public LauncherHandoff {
protected:
    fs::path settings() const { return exe_dir / "settings.toml"; }
    // Start-up with `file` as the player's settings.toml, as the program reads it.
    void start(const std::string& file, bool vulkan_offered) {
        root.write("install/settings.toml", file);
        opts = StartOptions{};
        setup = SessionSetup{};
        SetUp();
        setup.launcher_vulkan_available = vulkan_offered;
        g_video_renderer = 1;  // the game's own choice
        g_video_vsync = 1;
        testing::internal::CaptureStdout();
        apply_user_settings(VessikV4::load_user_settings(settings()), opts, setup, argv0.c_str());
        testing::internal::GetCapturedStdout();
        psx_video_set_persisted(settings().c_str(), 0, 0, 0);
    }
    // The launcher answers Play with nothing changed on its pages but what `pick` changes.
    void play(const std::function<void(HolvanLauncherCSettings&)>& pick = {}) {
        fake = FakeLauncher{};
        fake.result = 0;
        fake.edit = pick;
        testing::internal::CaptureStdout();
        EXPECT_EQ(run(), kLauncherHandoffGoOn);
        testing::internal::GetCapturedStdout();
    }
};

TEST_F(SettingOwner, TheLaunchersPlayKeepsWhatThePlayerChoseElsewhere) {
    struct Case {
        const char* name;
        const char* file;  // settings.toml at the start
        bool vulkan_offered;
        std::function<void()> before;  // before the start's launcher
        std::function<void()> during;  // while the session the start's Play began runs
        std::function<void(const VessikV4::UserSettings& saved)> check;  // after the room's launcher
        std::pair<const char*, const char*> env = {};  // a switch the whole run is started with
        std::function<void(HolvanLauncherCSettings&)> pick = {};  // the player's change in the room's launcher
    };
    // A video row changed live, as the game menu's rows change it.
    const auto live = [](void (*change)(PsxHostVideoSettings&)) {
        PsxHostVideoSettings now{};
        psx_video_current(&now);
        PsxHostVideoSettings wanted = now;
        change(wanted);
        testing::internal::CaptureStdout();
        psx_video_apply_live(&wanted);
        testing::internal::GetCapturedStdout();
    };
    const auto run_cards = [this] {
        // As start-up takes --memcard-dir: the run's folder, no card files of the player's.
        opts.memcard_dir = "run-cards";
        setup.memcard_folder = exe_dir / "run-cards";
        setup.card1_path.clear();
        setup.card2_path.clear();
    };
    const Case cases[] = {
        {"the game menu's window size 3x -> 2x", "[video]\nwindow_width = 960\n", false, nullptr,
         [] {
             // What the menu's Window size row keeps.
             player_settings_keep([](VessikV4::UserSettings& u) { u.has_window_width = true, u.window_width = 640; });
         },
         [this](const VessikV4::UserSettings& saved) {
             EXPECT_EQ(fake.settings.window_size, 640) << "the room's launcher shows it";
             EXPECT_EQ(setup.window_width, 640) << "the next match opens with it";
             EXPECT_EQ(saved.window_width, 640);
         }},
        {"vsync turned off live in the game menu", "[video]\nvsync = \"on\"\n", false, nullptr,
         [&] { live([](PsxHostVideoSettings& v) { v.vsync = 0; }); },
         [this](const VessikV4::UserSettings& saved) {
             EXPECT_EQ(fake.settings.vsync, 2) << "the room's launcher shows Off";
             EXPECT_EQ(setup.vsync, 0);
             EXPECT_EQ(saved.vsync, 0);
         }},
        {"--memcard-dir over the player's cards",
         "[memcard]\ndir = \".\"\ncard1 = \"mine1.mcd\"\ncard2 = \"mine2.mcd\"\n", false, run_cards, nullptr,
         [this](const VessikV4::UserSettings& saved) {
             EXPECT_EQ(saved.memcard_dir, fs::path("."));
             EXPECT_EQ(saved.card1, fs::path("mine1.mcd"));
             EXPECT_EQ(saved.card2, fs::path("mine2.mcd"));
             EXPECT_EQ(setup.memcard_folder, exe_dir / "run-cards") << "the run still uses its folder";
         }},
        {"--memcard-dir on a fresh install", "", false, run_cards, nullptr,
         [](const VessikV4::UserSettings& saved) {
             EXPECT_FALSE(saved.has_memcard_dir) << saved.memcard_dir;
             EXPECT_EQ(saved.card1.string().find("run-cards"), std::string::npos) << saved.card1;
             EXPECT_EQ(saved.card2.string().find("run-cards"), std::string::npos) << saved.card2;
         }},
        {"Software picked live where settings.toml named no renderer", "", false, nullptr,
         [&] { live([](PsxHostVideoSettings& v) { v.renderer = 0; }); },
         [this](const VessikV4::UserSettings& saved) {
             EXPECT_EQ(fake.settings.renderer, 0) << "the room's launcher shows Software";
             EXPECT_EQ(saved.renderer, 0);
         }},
        {"a stored Vulkan in a game that offers none", "[video]\nrenderer = \"vulkan\"\n", false, nullptr, nullptr,
         [this](const VessikV4::UserSettings& saved) {
             EXPECT_EQ(fake.settings.renderer, 1) << "the launcher shows the OpenGL it runs on";
             EXPECT_EQ(saved.renderer, 2);
         }},
        {"--renderer software for the run", "[video]\nrenderer = \"opengl\"\n", false, nullptr,
         [] { player_renderer_for_run(0); },  // as the session's start takes --renderer
         [](const VessikV4::UserSettings& saved) { EXPECT_EQ(saved.renderer, 1); }},
        {"PSX_VSYNC=0 for the run", "[video]\nvsync = \"on\"\n", false,
         [this] { setup.vsync = 0; },  // as start-up takes PSX_VSYNC over the settings
         nullptr,
         [this](const VessikV4::UserSettings& saved) {
             EXPECT_EQ(fake.settings.vsync, 2) << "the room's launcher shows the run's Off";
             EXPECT_EQ(setup.vsync, 0) << "the run keeps its switch";
             EXPECT_EQ(saved.vsync, 1);
         },
         {"PSX_VSYNC", "0"}},
        {"PSX_VSYNC=0 and Adaptive picked in the room's launcher", "[video]\nvsync = \"on\"\n", false,
         [this] { setup.vsync = 0; }, nullptr,
         [this](const VessikV4::UserSettings& saved) {
             EXPECT_EQ(setup.vsync, -1);
             EXPECT_EQ(saved.vsync, -1);
         },
         {"PSX_VSYNC", "0"}, [](HolvanLauncherCSettings& r) { r.vsync = 3; }},
        {"PSX_RENDER_THREAD=1 for the run", "[video]\nrender_thread = false\n", false,
         [this] { apply_render_thread_overrides(setup); }, nullptr,
         [this](const VessikV4::UserSettings& saved) {
             EXPECT_TRUE(setup.render_thread) << "the run keeps its switch";
             EXPECT_TRUE(saved.has_render_thread);
             EXPECT_FALSE(saved.render_thread);
         },
         {"PSX_RENDER_THREAD", "1"}},
        {"PSX_PRESENT_THREAD=1 for the run", "[video]\npresent_thread = false\n", false,
         [this] { apply_render_thread_overrides(setup); }, nullptr,
         [this](const VessikV4::UserSettings& saved) {
             EXPECT_TRUE(setup.present_thread) << "the run keeps its switch";
             EXPECT_TRUE(saved.has_present_thread);
             EXPECT_FALSE(saved.present_thread);
         },
         {"PSX_PRESENT_THREAD", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The run's switches are the row's alone, whatever the test was started with.
        const ScopedEnv vsync("PSX_VSYNC", std::nullopt), render("PSX_RENDER_THREAD", std::nullopt),
            present("PSX_PRESENT_THREAD", std::nullopt);
        std::optional<ScopedEnv> env;
        if (c.env.first) env.emplace(c.env.first, c.env.second);
        start(c.file, c.vulkan_offered);
        if (c.before) c.before();
        play();  // the start's launcher
        if (c.during) c.during();
        // The match ends; the room's launcher opens in the same process and the player plays again.
        opts.disc_path = nullptr;
        play(c.pick);
        c.check(VessikV4::load_user_settings(settings()));
    }
}

// A lobby room's aspect, language and multitap-analog choice run its matches and never reach the
// player's files: the launcher a match returns to shows the player's own values, and its Play (into
// the room's next match or a game alone) or Close keeps them in settings.toml and game.toml; what
// the player picks there, or keeps in the game's menus during a match, is saved.
TEST_F(SettingOwner, ARoomsChoicesRunItsMatchesAndStayOutOfThePlayersFiles) {
    // The player's own: 4:3, English, digital pads on the multitap; the room's: 16:9, French, analog.
    const std::string file =
        "[video]\naspect_ratio = \"4:3\"\n[controller]\nmultitap_analog = false\n[localization]\nlanguage = \"en\"\n";
    const std::string game_toml = "[game]\nname = 'x'\n[controller]\nmultitap_analog = false\n";
    struct Values {
        int aspect_num, aspect_den;
        const char* language;
        bool multitap_analog;
    };
    const Values players = {4, 3, "en", false}, rooms = {16, 9, "fr", true};
    struct Case {
        const char* name;
        int answer;       // the room's launcher: 0 Play, 1 Close
        bool next_match;  // its Play starts the room's next match; else a game alone, the room left
        std::function<void(HolvanLauncherCSettings&)> pick;  // the player's changes there
        std::function<void()> during;                        // while the first match runs
        Values saved;    // settings.toml and game.toml afterwards
        Values session;  // what the session after the room's Play runs with
        std::function<void(const VessikV4::UserSettings& saved)> check = {};
    };
    const auto wide_german_analog = [](HolvanLauncherCSettings& r) {
        r.view_mode = 2;
        r.language = 2;
        r.multitap_analog = 1;
    };
    const Case cases[] = {
        {"Play into the room's next match", 0, true, nullptr, nullptr, players, rooms},
        {"Close", 1, false, nullptr, nullptr, players, {}},
        {"Play a game alone after leaving the room", 0, false, nullptr, nullptr, players, players},
        {"21:9, German and analog picked, then the next match", 0, true, wide_german_analog, nullptr,
         {21, 9, "de", true}, rooms},
        {"21:9, German and analog picked, then Close", 1, false, wide_german_analog, nullptr, {21, 9, "de", true}, {}},
        {"the game menu's window size kept during the match", 0, true, nullptr,
         [] { player_settings_keep([](VessikV4::UserSettings& u) { u.has_window_width = true, u.window_width = 640; }); },
         players, rooms,
         [this](const VessikV4::UserSettings& saved) {
             EXPECT_EQ(fake.settings.window_size, 640) << "the room's launcher shows it";
             EXPECT_EQ(saved.window_width, 640);
         }},
    };
    const auto expect_values = [](const char* what, const Values& v, int num, int den, const std::string& language,
                                  bool analog) {
        SCOPED_TRACE(what);
        EXPECT_EQ(num, v.aspect_num);
        EXPECT_EQ(den, v.aspect_den);
        EXPECT_EQ(language, v.language);
        EXPECT_EQ(analog, v.multitap_analog);
    };
    const auto expect_files = [&](const Values& v) {
        const VessikV4::UserSettings saved = VessikV4::load_user_settings(settings());
        expect_values("settings.toml", v, saved.aspect_width, saved.aspect_height, saved.language,
                      saved.multitap_analog);
        EXPECT_NE(read_file(setup.game_config_path).find(v.multitap_analog ? "multitap_analog = true"
                                                                           : "multitap_analog = false"),
                  std::string::npos)
            << read_file(setup.game_config_path);
    };
    const auto expect_session = [&](const Values& v) {
        expect_values("the session", v, setup.aspect_num, setup.aspect_den, setup.language, setup.multitap_analog);
        EXPECT_EQ(sio_get_multitap_analog() != 0, v.multitap_analog);
    };
    PsxLobbyMatchCaps caps{};
    caps.valid = 1, caps.aspect_num = 16, caps.aspect_den = 9, caps.multitap_analog = 1;
    std::snprintf(caps.language, sizeof caps.language, "fr");
    psx_lobby_set_local_match_caps(&caps);
    g_netplay_session_bios = {};  // the room names no BIOS
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(file, false);
        setup.languages = {{"en", "English"}, {"fr", "French"}, {"de", "German"}};
        setup.game_config_path = root.write("game.toml", game_toml).string();
        play([](HolvanLauncherCSettings& r) { r.netplay_launch.enabled = 1; });  // the room's first match
        expect_session(rooms);
        expect_files(players);
        if (c.during) c.during();
        // The match ends back in the room, whose launcher opens in the same process.
        opts.disc_path = nullptr;
        fake = FakeLauncher{};
        fake.result = c.answer;
        fake.edit = [&c](HolvanLauncherCSettings& r) {
            if (c.pick) c.pick(r);
            r.netplay_launch.enabled = c.next_match ? 1 : 0;
        };
        testing::internal::CaptureStdout();
        EXPECT_EQ(run(), c.answer == 0 ? kLauncherHandoffGoOn : 0);
        testing::internal::GetCapturedStdout();
        const int view = fake.settings.view_mode;
        expect_values("the room's launcher", players, view == 1 ? 16 : view == 2 ? 21 : 4, view == 0 ? 3 : 9,
                      setup.languages.at(size_t(fake.settings.language)).first, fake.settings.multitap_analog != 0);
        expect_files(c.saved);
        if (c.answer == 0) expect_session(c.session);
        if (c.check) c.check(VessikV4::load_user_settings(settings()));
    }
    psx_lobby_set_local_match_caps(nullptr);
}

}  // namespace
