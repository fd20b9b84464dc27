// Choices a player makes that must act in the running game, not only be stored. The whole program
// runs on the save-state test disc with the built-in BIOS and the debug server; each row sets its
// value the way a player does and reads the effect back from the running session:
//   - the shipped CD speed and Fast Loading packages, switched on (with their options) through the
//     Mods screen's provider: the drive's speed and instant budget, turbo loads and their pacing;
//   - the renderer switches of the environment read at boot (supersampling, post antialiasing and
//     the dynamic-resolution floor);
//   - game.toml's [controller] direct shortcut, the pad binding it gives its hotkey;
//   - settings.toml's console mouse and audio output device, on a start without the launcher.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "launcher/capi/launcher_mod_capi.h"
#include "runtime/host/mod_provider_table.h"
#include "runtime/mods/mod_runtime.h"
#include "tests/mods/bundled_mods_screen.h"
#include "tests/support/test_files.h"
#define STB_IMAGE_IMPLEMENTATION
#include "tests/support/window_shots.h"
#include "tests/settings/running_program.h"

namespace fs = std::filesystem;

namespace {

// The test disc's game.toml with lines appended to its closing [runtime] table (or new tables).
std::string game_toml_with(const std::string& lines) {
    return read_file(fs::path(STATE_CHURN_DISC_DIR) / "game.toml") + lines + "\n";
}

// How a row starts the program on the save-state test disc: the frontend option, NAME=value words for
// its environment, the run's own game.toml text (empty: the disc's) and what fills the folder first.
struct RunOptions {
    std::string mode = "--headless";
    std::string env;
    std::string game_toml;
    std::function<void(const TempDir&)> prepare;
};

// The player's files, with the run's own game.toml among them when it has one.
std::vector<std::pair<std::string, std::string>> with_game(std::vector<std::pair<std::string, std::string>> files,
                                                           const std::string& game_toml) {
    if (!game_toml.empty()) files.emplace_back("game/game.toml", game_toml);
    return files;
}

class GameRun : public RunningProgram {
public:
    GameRun(const std::vector<std::pair<std::string, std::string>>& files, const RunOptions& o)
        : RunningProgram(with_game(files, o.game_toml), o.mode,
                         o.game_toml.empty() ? std::string(STATE_CHURN_DISC_DIR) + "/game.toml" : "game/game.toml",
                         std::string(STATE_CHURN_DISC_DIR) + "/state_churn.iso", "", o.env, o.prepare) {}
};

bool has_display() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

// What a row reads back: a debug command's reply field, and lines the run must (or must not) print.
struct Effect {
    const char* command;   // null: none
    const char* key;
    const char* expected;
};

// A reply's field; "name[i]" is entry i of the array `name`.
std::string field(const std::string& reply, const std::string& key) {
    const size_t open = key.find('[');
    if (open == std::string::npos) return reply_field(reply, key);
    std::smatch m;
    const std::regex re("\"" + key.substr(0, open) + "\":\\[([-0-9,]*)\\]");
    if (!std::regex_search(reply, m, re)) return "";
    std::string list = m[1].str() + ",";
    for (int i = std::stoi(key.substr(open + 1)); i > 0 && !list.empty(); --i) list.erase(0, list.find(',') + 1);
    return list.substr(0, list.find(','));
}

void expect_effect(GameRun& run, const Effect& e) {
    if (!e.command) return;
    const std::string reply = run.ask(std::string(R"({"cmd":")") + e.command + R"(","id":2})");
    EXPECT_EQ(field(reply, e.key), e.expected) << e.command << " " << e.key << ": " << reply.substr(0, 700);
}

// ---- The shipped speed packages --------------------------------------------------------------------

struct PackageRow {
    const char* name;
    const char* package;
    const char* feature;
    std::vector<std::pair<std::string, std::string>> options;  // set on the Mods screen
    const char* runtime_lines;  // appended to game.toml's [runtime]
    const char* line;           // printed by the run
    Effect effect;
};

TEST(BundledModsAct, CdSpeedAndFastLoadingPackagesActInTheRunningGame) {
    const PackageRow rows[] = {
        {"fast loading, its default", "psx.enhancement.fast-loading", "fast-loading", {}, "",
         "vessik: mod selected 4x load acceleration (0 release frames)", {"turbo_loads", "enabled", "1"}},
        {"fast loading as fast as possible", "psx.enhancement.fast-loading", "fast-loading", {{"uncapped", "true"}}, "",
         "vessik: mod selected uncapped load acceleration (0 release frames)", {"turbo_loads", "enabled", "1"}},
        {"fast loading at 8x", "psx.enhancement.fast-loading", "fast-loading", {{"multiplier", "8"}}, "",
         "vessik: mod selected 8x load acceleration (0 release frames)", {"turbo_audio_sink", "enabled", "1"}},
        {"fast loading in a title that opts out", "psx.enhancement.fast-loading", "fast-loading", {},
         "fast_loading_optout = true", "vessik: Fast Loading is off for this title (game.toml [runtime] "
         "fast_loading_optout)", {"turbo_loads", "enabled", "0"}},
        {"CD speed, its default", "psx.enhancement.cd-speed", "cd-speed", {}, "",
         "vessik: disc speed divisor=4 (applied post-BIOS", {nullptr, nullptr, nullptr}},
        {"CD speed, instant reads of 64 sectors", "psx.enhancement.cd-speed", "cd-speed",
         {{"instant", "true"}, {"instant_budget", "64"}}, "",
         "vessik: disc speed divisor=0 (applied post-BIOS, instant budget 64/frame)",
         {"cdrom_instant_rate", "instant_max_per_frame", "64"}},
    };
    for (const PackageRow& r : rows) {
        SCOPED_TRACE(r.name);
        RunOptions options;
        options.game_toml = game_toml_with(r.runtime_lines);
        options.prepare = [&](const TempDir& dir) {
            // The Mods screen of this folder's program: the feature switched on, its options set.
            const HolvanLauncherCModProvider* mods = bundled_mods::screen(dir.path());
            ASSERT_NE(mods, nullptr);
            ASSERT_EQ(mods->feature_enable(mods->user_data, r.package, r.feature, 1), 1) << mods->error(mods->user_data);
            for (const auto& [id, value] : r.options)
                ASSERT_EQ(mods->feature_set_option(mods->user_data, r.package, r.feature, id.c_str(), value.c_str()), 1)
                    << id << ": " << mods->error(mods->user_data);
        };
        GameRun run({}, options);
        ASSERT_TRUE(run.started()) << run.log();
        EXPECT_NE(run.log().find(r.line), std::string::npos) << run.log();
        expect_effect(run, r.effect);
    }
}

// ---- Settings rows ---------------------------------------------------------------------------------

struct ChoiceRow {
    const char* name;
    std::string mode;  // "--headless", or a window ("--hidden-window": skipped without a display)
    std::string env;
    std::vector<std::pair<std::string, std::string>> files;  // the player's files
    std::string controller_lines;                            // game.toml [controller]
    const char* line;                                        // printed by the run, or null
    std::vector<Effect> effects;
};

void run_rows(const std::vector<ChoiceRow>& rows) {
    for (const ChoiceRow& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.mode != "--headless" && !has_display()) {
            std::printf("skipped without a display: %s\n", r.name);
            continue;
        }
        RunOptions options;
        options.mode = r.mode;
        options.env = r.env;
        if (!r.controller_lines.empty()) options.game_toml = game_toml_with("[controller]\n" + r.controller_lines);
        GameRun run(r.files, options);
        ASSERT_TRUE(run.started()) << run.log();
        if (r.line) {
            EXPECT_NE(run.log().find(r.line), std::string::npos) << run.log();
        }
        for (const Effect& e : r.effects) expect_effect(run, e);
    }
}

TEST(ChoicesKept, Item2_BootReadsTheSupersampleAntialiasingAndDynamicFloorSwitches) {
    run_rows({
        // 480 lines over the 240 of the picture is 2x; supersampled twice, 4x (the software maximum).
        {"supersample", "--headless", "PSX_INTERNAL_RESOLUTION=480 PSX_SUPERSAMPLE=2x", {}, "",
         "vessik: supersample 2x on the internal-resolution target", {{"video_info", "requested_scale", "4"}}},
        {"supersample not understood", "--headless", "PSX_INTERNAL_RESOLUTION=480 PSX_SUPERSAMPLE=4.01", {}, "",
         "vessik: PSX_SUPERSAMPLE=4.01 not understood (1.0..4.0)", {{"video_info", "requested_scale", "2"}}},
        {"antialiasing over the player's", "--hidden-window", "PSX_AA_MODE=fxaa_hq",
         {{"settings.toml", "[video]\nrenderer = \"opengl\"\nantialiasing_mode = \"off\"\n"}}, "", nullptr,
         {{"post_aa", "mode", "2"}}},
        // 720 lines is 3x: the floor of dynamic resolution at 8x.
        {"dynamic resolution floor", "--hidden-window", "PSX_DYNRES=1 PSX_DYNRES_MIN=720p",
         {{"settings.toml", "[video]\nrenderer = \"opengl\"\ninternal_resolution = \"8x\"\n"}}, "", nullptr,
         {{"dynres", "floor", "3"}}},
    });
}

TEST(ChoicesKept, Item3_GameTomlDirectShortcutBindsItsHotkey) {
    // SDL's button numbers: back 4, leftstick 7; a shortcut is 1000 plus the button's bit.
    run_rows({
        {"fast forward on the left stick", "--headless", "", {},
         "direct_shortcut = \"fast_forward\"\ndirect_shortcut_button = \"leftstick\"", nullptr,
         {{"menu_host", "pad_shortcuts[2]", "1128"}}},
        {"rewind on Back without the Select shortcuts", "--headless", "", {},
         "select_shortcuts = false\ndirect_shortcut = \"rewind\"\ndirect_shortcut_button = \"back\"", nullptr,
         {{"menu_host", "pad_shortcuts[0]", "1016"}, {"menu_host", "pad_shortcuts[1]", "0"}}},
        {"an unknown button", "--headless", "", {},
         "direct_shortcut = \"rewind\"\ndirect_shortcut_button = \"paddle9\"",
         "vessik: [controller] direct_shortcut 'rewind' / button 'paddle9' not recognised; ignored",
         {{"menu_host", "pad_shortcuts[0]", "1272"}}},
    });
}

TEST(ChoicesKept, Item4_MouseSettingsApplyOnAStartWithoutTheLauncher) {
    run_rows({
        {"sensitivity and capture", "--headless", "",
         {{"settings.toml", "[controller]\nmouse_sensitivity = 2.5\nmouse_capture = false\n"}}, "", nullptr,
         {{"menu_host", "mouse_sensitivity", "2.500"}, {"menu_host", "mouse_capture", "0"}}},
    });
}

// The name of the first playback device of SDL's dummy driver, which every machine has.
std::string dummy_device_name() {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string name;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        if (SDL_GetNumAudioDevices(0) > 0 && SDL_GetAudioDeviceName(0, 0)) name = SDL_GetAudioDeviceName(0, 0);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    unsetenv("SDL_AUDIODRIVER");
    return name;
}

TEST(ChoicesKept, Item5_TheChosenAudioDeviceOpensOrTheDefaultWithAMessage) {
    if (!has_display()) GTEST_SKIP() << "the game's audio opens with its window";
    const std::string device = dummy_device_name();
    if (device.empty()) GTEST_SKIP() << "SDL's dummy audio driver lists no device";
    run_rows({
        {"the chosen device", "--hidden-window", "SDL_AUDIODRIVER=dummy",
         {{"settings.toml", "[audio]\ndevice = \"" + device + "\"\n"}}, "", nullptr,
         {{"menu_host", "audio_device", device.c_str()}}},
        {"a device that is gone", "--hidden-window", "SDL_AUDIODRIVER=dummy",
         {{"settings.toml", "[audio]\ndevice = \"Headphones that were unplugged\"\n"}}, "",
         "vessik: audio output device \"Headphones that were unplugged\" could not be opened",
         {{"menu_host", "audio_device", ""}, {"audio_stats", "host_rate", "44100"}}},
    });
}

}  // namespace
