// The player's road to native game code, as the README tells it, on a fresh copy of the tree:
//
//   - the copy is the game's project (its game.toml, made as the tree's build makes it, and the
//     generator script), so the program in its build folder finds it with no variable pointing at
//     it; the build folder is as scripts/run.sh leaves it, except that its build of the rebuilt game
//     links the libraries this build made (tests/game_native/product), so that the rebuild compiles
//     only the program's entry and what generate writes;
//   - in a window on a 1280 x 800 screen (an X server of the test's own, kept for the whole road),
//     the first-run setup takes the disc through the built-in browser, and its Generate & rebuild
//     (in view without scrolling) uses that disc; the launcher quits, the console window shows the
//     rebuild, which uses the system's CMake and compiler (no download) with every core, and starts
//     the rebuilt game with its launcher;
//   - later starts of the setup program are forwarded to the rebuilt game: its launcher's Play runs
//     the disc with the game's code 100 % native, and over 600 frames the pictures are those of the
//     interpreter's run of the same disc; the player's files (settings, memory cards, a save state,
//     the mods folder) are the same files after the rebuild;
//   - another disc of the game, whose boot executable is not the one the code was made from, runs
//     interpreted (but for the few functions the same in both) and says so once.
//
// The disc is a small racing game of tests/guest that no other test compiles ahead of time. Skipped
// without an X server program, CMake, Ninja, a C++ compiler or a Ninja build of the tree.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "runtime/state/crc32.h"
#include "tests/game_native/product_build.h"
#include "tests/support/test_files.h"
#include "tests/support/x_server.h"
#include "tests/support/x_window_reader.h"

namespace fs = std::filesystem;

namespace {


// A folder for the test's checkout, under this test's build folder: a player's checkout is no
// temporary folder (the setup refuses to generate in one). Removed when the object goes, unless the
// test failed: then it stays for a look until the next run.
class Workplace {
public:
    // One folder of workplaces for each `name` (each test its own): the next run clears it.
    explicit Workplace(const char* name) {
        std::error_code ec;
        const fs::path base = fs::path(PLAYER_NATIVE_WORK) / name;
        fs::remove_all(base, ec);
        path_ = base / ("road-" + std::to_string(getpid()));
        fs::create_directories(path_);
    }
    ~Workplace() {
        std::error_code ec;
        if (::testing::Test::HasFailure()) std::fprintf(stderr, "the road's folder stays: %s\n", path_.c_str());
        else fs::remove_all(path_, ec);
    }
    fs::path operator/(const fs::path& rel) const { return path_ / rel; }

private:
    fs::path path_;
};

// The tree's own files, as a fresh checkout holds them: no build folders, nothing generate or a
// player left (the project file, generated code, setup sidecars, reports).
void copy_tree(const fs::path& from, const fs::path& to) {
    const auto skipped = [](const fs::path& rel, bool folder) {
        const std::string top = rel.begin()->string(), s = rel.generic_string();
        if (top == ".git" || top == "build" || top.rfind("build-", 0) == 0 || top == "out" || top == ".cache")
            return true;
        if (rel == "game.toml" || s.rfind("vessik/generated", 0) == 0) return true;
        if (top == "generated" && rel != "generated" && s.rfind("generated/bios", 0) != 0) return true;
        return std::distance(rel.begin(), rel.end()) == 1 && !folder &&
               (rel.extension() == ".cfg" || rel.extension() == ".json" || rel.extension() == ".png" ||
                top.rfind(".vessik", 0) == 0 || top == "settings.toml");
    };
    for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path rel = fs::relative(it->path(), from);
        if (skipped(rel, it->is_directory())) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory()) fs::create_directories(to / rel);
        else if (it->is_regular_file()) fs::copy_file(it->path(), to / rel);
    }
}

// The player's files beside the program, with their bytes: the settings and sidecars, the memory
// cards, the save states and the mods folder's own files (not the bundled packages).
std::map<std::string, std::vector<uint8_t>> player_files(const fs::path& host) {
    std::map<std::string, std::vector<uint8_t>> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(host, ec); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path rel = fs::relative(it->path(), host);
        const std::string top = rel.begin()->string();
        if (top == "bios" || top == "assets" || top == "overlay_toolchain" || rel.generic_string().rfind("mods/bundled", 0) == 0 ||
            it->is_symlink()) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || (it->status().permissions() & fs::perms::owner_exec) != fs::perms::none) continue;
        files[rel.generic_string()] = read_bytes(it->path());
    }
    return files;
}

std::string tail(const std::string& s) { return s.substr(s.size() - std::min<size_t>(s.size(), 6000)); }

TEST(PlayerNativePath, TheWizardMakesTheDiscNativeAndTheGameRunsAsTheInterpreterDoes) {
    for (const char* tool : {"Xvfb", "cmake", "ninja", "c++"})
        if (run(std::string("command -v ") + tool + " > /dev/null 2>&1") != 0) GTEST_SKIP() << "no " << tool;
    if (product_link_line(VESSIK_BUILD_DIR).empty()) GTEST_SKIP() << "the build is not a Ninja build";
    // An X server of the test's own, for the whole road: the programs it starts outlive the one that
    // started them, as on a desktop.
    const XServer x("1280x800x24");
    if (x.display().empty()) GTEST_SKIP() << "no X server started";

    Workplace w("wizard");
    const fs::path tree = w / "whirlkart", build = tree / "build", host = build / "runtime/host";
    const fs::path setup = host / "whirlkart", product = host / "whirlkart-native";
    copy_tree(VESSIK_SOURCE_DIR, tree);
    // The build folder as scripts/run.sh leaves it: the program and what lies beside it.
    const fs::path built = fs::path(WHIRLKART_EXE).parent_path();
    fs::create_directories(host);
    for (const char* program : {"whirlkart", "vessik-rebuild-console"}) link_or_copy(built / program, host / program);
    fs::copy(built / "bios", host / "bios", fs::copy_options::recursive);
    fs::copy(built / "mods", host / "mods", fs::copy_options::recursive);
    fs::create_directory_symlink(fs::canonical(built / "assets"), host / "assets");
    fs::create_directory_symlink(built / "overlay_toolchain", host / "overlay_toolchain");
    fs::create_directories(build / "tools/recompiler");  // the recompiler generate runs
    link_or_copy(VESSIK_GAME, build / "tools/recompiler/vessik-game");
    ASSERT_TRUE(write_product_project(tree, tree, w / "product", VESSIK_BUILD_DIR));
    std::string why;
    ASSERT_TRUE(configure_product_build(w / "product", build, &why)) << why;
    // The player's disc and a second disc of the game, in a folder of their own outside any project
    // (under the machine's temporary folder: the project's own place is what must not be there).
    const TempDir discs("player-discs");
    fs::copy_file(PLAYER_GAME_ISO, discs / "player_game.iso");
    fs::copy_file(PLAYER_RIVALS_ISO, discs / "rivals.iso");
    const std::string disc = (discs / "player_game.iso").string();
    // No network: a download attempt would leave its mark and fail.
    fs::create_directories(w / "bin");
    std::ofstream(w / "bin/curl") << "#!/bin/sh\ntouch " << shell_quoted((w / "curl-ran").string()) << "\nexit 6\n";
    fs::permissions(w / "bin/curl", fs::perms::owner_all);
    fs::create_directories(w / "home");  // a user with no toolchain pack in the shared caches

    // Nothing points at the project, a build folder or a toolchain; the machine's temporary folder
    // is as it is. The scripts of the launcher's debug driver stand in for the player's clicks.
    std::string env = "env";
    for (const char* v : {"WHIRLKART_PROJECT_ROOT", "WHIRLKART_BUILD_DIR", "WHIRLKART_FORCE_SETUP", "VESSIK_NO_FORWARD",
                          "VESSIK_JOBS", "PSX_HEADLESS", "PSX_NO_LAUNCHER", "LNG_TEST_HIDDEN", "XDG_DATA_HOME",
                          "LOCALAPPDATA", "MORVAST_TOOLCHAIN_CACHE", "MORVAST_DATA_HOME", "MORVAST_TOOLCHAIN_DIR",
                          "VESSIK_TOOLCHAIN_DIR", "TOOLCHAIN_DIR", "QXE_TOOLCHAIN_DIR", "MORVAST_PYTHON", "CMAKE",
                          "WAYLAND_DISPLAY"})
        env += std::string(" -u ") + v;
    env += " HOME=" + shell_quoted((w / "home").string()) + " DISPLAY=" + x.display() +
           " PATH=" + shell_quoted((w / "bin").string() + ":" + std::getenv("PATH"));
    const auto in_folder = [&](const fs::path& folder, const std::string& script, const std::string& what) {
        return "cd " + shell_quoted(folder.string()) + " && " + env + " LNG_SCRIPT=" + shell_quoted(script) + " " + what;
    };
    const auto in_tree = [&](const std::string& script, const std::string& what) { return in_folder(tree, script, what); };

    // ---- First run: the setup's wizard, Generate & rebuild ----
    // Before the wizard the player has played: memory cards and a save state of the interpreted game.
    ASSERT_EQ(run(in_tree("", "timeout 120 " + shell_quoted(setup.string()) +
                                  " --headless --no-launcher --disc " + shell_quoted(disc) + " --exit-at-frame 120" +
                                  " --capture-save-state 100:" + shell_quoted((host / "states/before.pst").string()) +
                                  " > " + shell_quoted((w / "before.out").string()) + " 2>&1")),
              0)
        << tail(read_file(w / "before.out"));
    // And set the volume by hand in the settings file, which the launchers and the rebuild must keep.
    const fs::path settings = host / "settings.toml";
    std::string chosen = read_file(settings);
    const std::regex volume("(^|\n)volume *= *[0-9]+\n");
    chosen = std::regex_search(chosen, volume) ? std::regex_replace(chosen, volume, "$1volume = 37\n")
                                               : chosen + "\n[audio]\nvolume = 37\n";
    std::ofstream(settings) << chosen;
    const std::string wizard = "wait-item:##setup_browse_disc;click-item:##setup_browse_disc;wait-item:##builtin_picker_confirm;"
                               "wait:5;text:" + disc + ";wait:3;click-item:##builtin_picker_confirm;wait-item:##setup_prepare;"
                               "wait:5;shot:" + (w / "wizard.png").string() + ";click-item:##setup_prepare;wait:100000";
    ASSERT_EQ(run(in_tree(wizard, "timeout 300 " + shell_quoted(setup.string()) + " > " +
                                      shell_quoted((w / "setup.out").string()) + " 2> " +
                                      shell_quoted((w / "setup.err").string()))),
              0)
        << tail(read_file(w / "setup.err"));
    const std::string err = read_file(w / "setup.err");
    EXPECT_NE(err.find("vessik-codegen: generate disc=" + disc), std::string::npos) << tail(err);
    ASSERT_NE(err.find("vessik-codegen: starting deferred rebuild helper"), std::string::npos) << tail(err);
    EXPECT_GT(fs::file_size(w / "wizard.png"), 10000u);
    EXPECT_NE(read_file(tree / "generated/game.toml").find("exe = \"generated/SLUS_900.05\""), std::string::npos)
        << read_file(tree / "generated/game.toml");
    EXPECT_FALSE(fs::exists(tree / "game.toml")) << "none above the setup program";
    const auto before = player_files(host);
    for (const char* f : {"card1.mcd", "states/before.pst", "settings.toml", "disc.cfg"})
        EXPECT_EQ(before.count(f), 1u) << f;

    // The console window shows the rebuild while it runs; the rebuild ends by starting the game.
    const fs::path log = build / "holvan_deferred_rebuild.log";
    ::setenv("DISPLAY", x.display().c_str(), 1);
    xwin::XWindowReader screen;
    bool console_shown = false;
    std::string rebuilt;
    ASSERT_TRUE(wait_for([&] {
        rebuilt = read_file(log);
        if (!console_shown && screen.ok()) {
            const Window win = screen.find("Whirlkart - rebuilding");
            const xwin::Image img = win ? screen.read(win) : xwin::Image{};
            console_shown = img.w > 0 && std::any_of(img.rgb.begin(), img.rgb.end(), [](uint8_t c) { return c > 128; });
        }
        return rebuilt.find("Rebuilt in ") != std::string::npos || rebuilt.find("The rebuild failed") != std::string::npos;
    }, 600)) << tail(rebuilt);
    ASSERT_EQ(rebuilt.find("The rebuild failed"), std::string::npos) << tail(rebuilt);
    EXPECT_TRUE(console_shown);
    EXPECT_NE(rebuilt.find("Toolchain ready: "), std::string::npos) << tail(rebuilt);
    EXPECT_FALSE(fs::exists(w / "curl-ran"));
    std::smatch jobs;
    ASSERT_TRUE(std::regex_search(rebuilt, jobs, std::regex(R"(Building whirlkart_native with (\d+) parallel jobs)")))
        << tail(rebuilt);
    EXPECT_EQ(std::stoi(jobs[1]), int(cores_of_this_process())) << "every core";
    EXPECT_TRUE(std::regex_search(rebuilt, std::regex(R"(rebuild finished in [0-9.]+ s \(exit 0\))"))) << tail(rebuilt);
    // Started with its launcher, the rebuilt game opens on its home, not on the setup: it keeps waiting
    // there for the wizard it does not show.
    pid_t relaunched = 0;
    ASSERT_TRUE(wait_for([&] { return (relaunched = process_of(product)) != 0; }, 60)) << tail(read_file(log));
    EXPECT_TRUE(screen.ok() && screen.read_until(
                                   "Whirlkart - Launcher", [](const xwin::Image& img) { return img.w >= 800; },
                                   std::chrono::steady_clock::now() + std::chrono::seconds(60)));
    kill(relaunched, SIGTERM);
    ASSERT_TRUE(wait_for([&] { return process_of(product) == 0; }, 30));

    // ---- Later starts go to the rebuilt game ----
    // Play from its launcher: the disc the setup chose, with the game's code native.
    const std::string play = "wait:30;shot:" + (w / "home.png").string() + ";play";
    ASSERT_EQ(run(in_tree(play, "timeout 120 " + shell_quoted(setup.string()) + " --exit-at-frame 300 > " +
                                    shell_quoted((w / "play.out").string()) + " 2> " +
                                    shell_quoted((w / "play.err").string()))),
              0);
    EXPECT_NE(read_file(w / "play.err").find("vessik-codegen: setup host forwarding to product build:\n  " + product.string()),
              std::string::npos)
        << tail(read_file(w / "play.err"));
    const std::string played = read_file(w / "play.out") + read_file(w / "play.err");
    EXPECT_NE(played.find("[dbg] Play requested through the normal button action"), std::string::npos) << tail(played);
    EXPECT_NE(played.find("tty: player game: frame 200"), std::string::npos) << tail(played);
    EXPECT_EQ(played.find("Setup host"), std::string::npos) << tail(played);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(played, m, std::regex(R"(vessik: game code: SLUS_900\.05, \d+ functions: .*\(([0-9.]+)% native\))")))
        << tail(played);
    EXPECT_EQ(m[1].str(), "100.00") << tail(played);
    EXPECT_TRUE(std::regex_search(played, std::regex(R"(vessik: game code: SLUS_900\.05, \d+ functions compiled in: )"
                                                     R"(the disc's code runs natively)")))
        << tail(played);
    EXPECT_GT(fs::file_size(w / "home.png"), 10000u);
    EXPECT_NE(played.find("vessik: loaded game config " + (host / "whirlkart-native.game.toml").string()),
              std::string::npos)
        << tail(played);

    // 600 frames of the native game, headless, against the interpreter's (the setup program kept to
    // itself, with the game's configuration the rebuilt game takes), and the save state of before
    // the rebuild in the native game.
    const std::string frames = " --headless --no-launcher --disc " + shell_quoted(disc) +
                               " --exit-at-frame 600 --capture-format ppm --capture-size 160x120 --capture-every 10 --capture-out ";
    ASSERT_EQ(run(in_tree("", "timeout 120 " + shell_quoted(setup.string()) + frames + shell_quoted((w / "native").string()) +
                                  " > " + shell_quoted((w / "native.out").string()) + " 2>&1")),
              0);
    ASSERT_EQ(run(in_tree("", "VESSIK_NO_FORWARD=1 timeout 120 " + shell_quoted(setup.string()) + " --game " +
                                  shell_quoted((host / "whirlkart-native.game.toml").string()) + frames +
                                  shell_quoted((w / "interpreted").string()) + " > " +
                                  shell_quoted((w / "interpreted.out").string()) + " 2>&1")),
              0);
    const std::string native_run = read_file(w / "native.out");
    ASSERT_TRUE(std::regex_search(native_run, m, std::regex(R"(game code: SLUS_900\.05, .*\(([0-9.]+)% native\))")))
        << tail(native_run);
    EXPECT_EQ(m[1].str(), "100.00");
    const std::vector<uint32_t> native = frame_hashes(w / "native"), interpreted = frame_hashes(w / "interpreted");
    EXPECT_GE(native.size(), 55u);
    EXPECT_EQ(native, interpreted);
    ASSERT_EQ(run(in_tree("", "timeout 120 " + shell_quoted(setup.string()) + " --headless --no-launcher --load-state " +
                                  shell_quoted((host / "states/before.pst").string()) + " --exit-at-frame 60 > " +
                                  shell_quoted((w / "state.out").string()) + " 2>&1")),
              0);
    EXPECT_EQ(read_file(w / "state.out").find("did not load"), std::string::npos) << tail(read_file(w / "state.out"));

    // The player's files are the same files: none lost, none replaced; the launchers rewrite the
    // settings, with the player's choice in them.
    EXPECT_TRUE(std::regex_search(read_file(settings), std::regex("(^|\n)volume = 37\n"))) << read_file(settings);
    const auto after = player_files(host);
    for (const auto& [name, bytes] : before) {
        ASSERT_EQ(after.count(name), 1u) << name << " is gone";
        if (name != "settings.toml" && name.find(".ini") == std::string::npos) {
            EXPECT_EQ(after.at(name), bytes) << name;
        }
    }

    // ---- Another disc: interpreted, said once ----
    // Started from the discs' folder: the forwarded start takes the paths as the player gave them,
    // and a start the game refuses ends as refused.
    ASSERT_EQ(run(in_folder(discs.path(), "", "timeout 120 " + shell_quoted(setup.string()) +
                                                 " --headless --no-launcher --disc rivals.iso --exit-at-frame 300 > " +
                                                 shell_quoted((w / "rivals.out").string()) + " 2>&1")),
              0)
        << tail(read_file(w / "rivals.out"));
    EXPECT_EQ(run(in_folder(discs.path(), "", "timeout 120 " + shell_quoted(setup.string()) +
                                                 " --headless --no-launcher --disc missing.iso --exit-at-frame 30 > " +
                                                 shell_quoted((w / "missing.out").string()) + " 2>&1")),
              1)
        << tail(read_file(w / "missing.out"));
    EXPECT_NE(read_file(w / "missing.out").find((discs / "missing.iso").string()), std::string::npos)
        << tail(read_file(w / "missing.out"));
    const std::string other = read_file(w / "rivals.out");
    EXPECT_NE(other.find("tty: player game: frame 200"), std::string::npos) << tail(other);
    const std::regex said(R"(vessik: game code: this disc boots SLUS_900\.06, not SLUS_900\.05 that the game's code was )"
                          R"(made from: its code runs interpreted)");
    EXPECT_EQ(std::distance(std::sregex_iterator(other.begin(), other.end(), said), std::sregex_iterator()), 1)
        << tail(other);
    ASSERT_TRUE(std::regex_search(other, m, std::regex(R"(game code: SLUS_900\.05, .*native=(\d+) interpreted=(\d+) )")))
        << tail(other);
    // What both executables hold alike (the start-up code, the runtime routines) may run natively.
    EXPECT_LT(100 * std::stod(m[1]), std::stod(m[2])) << tail(other);
    EXPECT_EQ(other.find("the disc's code runs natively"), std::string::npos);
}

// The checkout's own build (not the tests' build of the rebuilt game alone) has the rebuilt game as
// a target once generate has written the game's code: placed where the setup program looks for it,
// linked with the tree's libraries, with the disc's description beside it. Before, it has none.
TEST(PlayerNativePath, TheCheckoutsOwnBuildMakesTheRebuiltGameOnceTheCodeIsThere) {
    for (const char* tool : {"cmake", "ninja"})
        if (run(std::string("command -v ") + tool + " > /dev/null 2>&1") != 0) GTEST_SKIP() << "no " << tool;
    Workplace w("own-build");
    const fs::path tree = w / "whirlkart", build = tree / "build";
    copy_tree(VESSIK_SOURCE_DIR, tree);
    const std::string configure = "cmake -S " + shell_quoted(tree.string()) + " -B " + shell_quoted(build.string()) +
                                  " -G Ninja -DVESSIK_BUILD_TESTS=OFF -DVESSIK_BUILD_BENCH=OFF > " +
                                  shell_quoted((w / "configure.log").string()) + " 2>&1";
    ASSERT_EQ(run(configure), 0) << tail(read_file(w / "configure.log"));
    const std::string statement = "build runtime/host/whirlkart-native: ";
    EXPECT_EQ(read_file(build / "build.ninja").find(statement), std::string::npos) << "no game code yet";
    // The one command of the README for scripts, without its rebuild (the test builds nothing).
    ASSERT_EQ(run("env VESSIK_GAME_TOOL=" + shell_quoted(VESSIK_GAME) + " python3 " +
                  shell_quoted((tree / "vessik/vessik_cli.py").string()) + " generate --disc " +
                  shell_quoted(PLAYER_GAME_ISO) + " > " + shell_quoted((w / "generate.log").string()) + " 2>&1"),
              0)
        << read_file(w / "generate.log");
    EXPECT_TRUE(fs::is_regular_file(tree / "generated/SKTW_402.17_dispatch.c")) << "the setup program's marker";
    ASSERT_EQ(run(configure), 0) << tail(read_file(w / "configure.log"));
    const std::string ninja = read_file(build / "build.ninja");
    const size_t at = ninja.find(statement);
    ASSERT_NE(at, std::string::npos);
    const size_t libs = ninja.find("LINK_LIBRARIES = ", at);
    ASSERT_NE(libs, std::string::npos);
    const std::string line = ninja.substr(libs, ninja.find('\n', libs) - libs);
    for (const char* lib : {"libvessik_host.a", "libvessik_whirlkart.a", "--whole-archive"})
        EXPECT_NE(line.find(lib), std::string::npos) << lib << "\n" << line;
    EXPECT_NE(read_file(build / "runtime/host/whirlkart-native.game.toml").find("exe = \"generated/SLUS_900.05\""),
              std::string::npos);
}

}  // namespace
