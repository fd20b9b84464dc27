// The first run as a player makes it, end to end, in a window: the setup host (the build's whirlkart)
// on a project of the native game's disc opens its launcher's first-run setup; the script of the
// launcher's debug driver presses the wizard's Generate & rebuild, which takes the disc given on the
// command line; the real generator writes generated/game (its JSON lines drive the wizard's
// progress); the rebuild job writes the deferred rebuild script and the launcher ends to relaunch;
// the script builds the product with the system's CMake and compiler (the project's CMakeLists.txt
// builds the tree's product target from the program's entry and the generated code against the
// libraries this build made, tests/game_native/product) and starts it with --launcher. The product,
// started so again with a display, opens its launcher on the home (not the setup) and its Play runs
// the disc with the game's code native. The launcher gets a virtual display of its own (xvfb-run).
// No toolchain pack is installed and nothing points at one: the host takes the system's CMake and
// C++ compiler, with no download. Without a display program, CMake or a compiler, the test is
// skipped.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/game_native/product_build.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {


TEST(GameRebuild, WizardGeneratesRebuildsAndRelaunchesWithTheGameNative) {
    for (const char* tool : {"/usr/bin/xvfb-run", "/usr/bin/cmake", "/usr/bin/c++"})
        if (!fs::exists(tool)) GTEST_SKIP() << "no system toolchain (" << tool << ")";
    if (product_link_line(VESSIK_BUILD_DIR).empty()) GTEST_SKIP() << "the build is not a Ninja build";

    TempDir t("vessik-game-wizard");
    const fs::path root = t / "my proj";  // a blank in the path must survive every stage
    fs::create_directories(root / "vessik");
    fs::create_directories(t / "tmp");  // the user's temporary folder: the project lies outside it
    fs::create_directories(t / "home");  // a user with no toolchain pack in the shared caches
    // No network: a download attempt would leave its mark and fail.
    fs::create_directories(t / "bin");
    std::ofstream(t / "bin/curl") << "#!/bin/sh\ntouch " << shell_quoted((t / "curl-ran").string()) << "\nexit 6\n";
    fs::permissions(t / "bin/curl", fs::perms::owner_all);
    fs::create_directories(root / "games/whirlkart");  // the game's description marks the project
    fs::copy_file(fs::path(NATIVE_GAME_PROJECT) / "game.toml", root / "games/whirlkart/game.toml");
    fs::copy_file(fs::path(VESSIK_SOURCE_DIR) / "vessik/vessik_cli.py", root / "vessik/vessik_cli.py");
    fs::copy_file(NATIVE_GAME_ISO, root / "native_game.iso");
    std::ofstream(root / "native_game.cue") << "FILE \"native_game.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n";
    ASSERT_TRUE(write_product_project(VESSIK_SOURCE_DIR, root, root, VESSIK_BUILD_DIR));
    // The setup host is the build's program in a folder of its own, as a player has it: what its
    // launcher keeps beside itself (the disc and BIOS choices, its window) stays out of the build.
    const fs::path app = t / "app", host = app / "whirlkart";
    fs::create_directories(app);
    std::error_code linked;
    fs::create_hard_link(WHIRLKART_EXE, host, linked);
    if (linked) fs::copy_file(WHIRLKART_EXE, host);
    fs::copy(fs::path(WHIRLKART_EXE).parent_path() / "bios", app / "bios", fs::copy_options::recursive);
    fs::create_directory_symlink(fs::path(VESSIK_BUILD_DIR) / "assets", app / "assets");

    // The wizard (a shot of it): its Generate & rebuild button, once the disc of the command line is
    // verified; the launcher ends itself once the rebuild is scheduled (the long wait only keeps the
    // script from ending it first).
    const std::string script = "wait:30;wait-item:##setup_prepare;wait:10;shot:" + (t / "wizard.png").string() +
                               ";click-item:##setup_prepare;wait:100000";
    std::string env = "env -u WHIRLKART_BUILD_DIR -u WHIRLKART_FORCE_SETUP -u VESSIK_NO_FORWARD -u PSX_HEADLESS "
                      "-u PSX_NO_LAUNCHER -u XDG_DATA_HOME -u LOCALAPPDATA -u MORVAST_TOOLCHAIN_CACHE "
                      "-u MORVAST_DATA_HOME -u CMAKE";
    for (const char* v : {"MORVAST_TOOLCHAIN_DIR", "VESSIK_TOOLCHAIN_DIR", "TOOLCHAIN_DIR", "QXE_TOOLCHAIN_DIR",
                          "MORVAST_TOOLCHAIN_MIN_VERSION"})
        env += std::string(" -u ") + v;
    env += " HOME=" + shell_quoted((t / "home").string()) + " TMPDIR=" + shell_quoted((t / "tmp").string()) +
           " WHIRLKART_PROJECT_ROOT=" + shell_quoted(root.string()) + " VESSIK_GAME_TOOL=" + shell_quoted(VESSIK_GAME) +
           " LNG_SCRIPT=" + shell_quoted(script) + " PATH=" + shell_quoted((t / "bin").string() + ":" + std::getenv("PATH"));
    // A display of its own, large enough for that window; it goes when the setup host ends, so the
    // relaunched product finds none and ends at once.
    const std::string setup = "cd " + shell_quoted(root.string()) + " && " + env +
                              " timeout 300 xvfb-run -a -s '-screen 0 1280x1600x24' " + shell_quoted(host.string()) +
                              " --launcher --disc " + shell_quoted((root / "native_game.cue").string()) + " > " +
                              shell_quoted((t / "setup.out").string()) + " 2> " + shell_quoted((t / "setup.err").string());
    ASSERT_EQ(run(setup), 0) << read_file(t / "setup.err");
    EXPECT_GT(fs::file_size(t / "wizard.png"), 10000u);
    const fs::file_time_type setup_end = fs::last_write_time(t / "setup.err");
    const std::string err = read_file(t / "setup.err");
    EXPECT_NE(err.find("vessik-codegen: generate disc="), std::string::npos) << err;
    ASSERT_NE(err.find("vessik-codegen: starting deferred rebuild helper"), std::string::npos) << err;
    EXPECT_TRUE(fs::is_regular_file(root / "generated/game/VesGame_tables.cpp"));
    EXPECT_TRUE(fs::is_regular_file(root / "generated/SKTW_402.17_dispatch.c"));

    // The deferred script: waits for the setup host, builds, starts the product with --launcher.
    const fs::path log = root / "build/holvan_deferred_rebuild.log";
    const fs::path product = root / "build/runtime/host/whirlkart-native";
    // A failed build ends the script too: its log says so at its end.
    std::string rebuilt;
    ASSERT_TRUE(wait_for([&] {
        rebuilt = read_file(log);
        return rebuilt.find("Starting Whirlkart...") != std::string::npos || rebuilt.find("Build failed.") != std::string::npos;
    }, 600)) << rebuilt.substr(rebuilt.size() - std::min<size_t>(rebuilt.size(), 20000));
    ASSERT_EQ(rebuilt.find("Build failed."), std::string::npos) << rebuilt.substr(rebuilt.size() - std::min<size_t>(rebuilt.size(), 20000));
    EXPECT_NE(read_file(log).find("Linking CXX executable runtime/host/whirlkart-native"), std::string::npos)
        << read_file(log);
    EXPECT_NE(rebuilt.find("Toolchain ready: "), std::string::npos) << rebuilt;
    EXPECT_FALSE(fs::exists(t / "curl-ran"));
    // The relaunched product, without its display, ends by itself: it leaves its last-run report in
    // the project (the setup host, which relaunched, left none).
    ASSERT_TRUE(wait_for([&] { return fs::exists(root / "psx_last_run_report.json") && process_of(product) == 0; }, 60));
    EXPECT_GE(fs::last_write_time(root / "psx_last_run_report.json"), setup_end);

    // Started again as the script starts it (in the project, with --launcher), now with a display:
    // the launcher opens on its home, not on the first-run setup, since the sources are there. The
    // script's Play runs only when no setup wizard is showing, and goes through the home's launch
    // gate; the game then runs the disc that setup left beside the product, with its code native.
    const std::string play = "cd " + shell_quoted(root.string()) + " && " + env + " LNG_SCRIPT=" +
                             shell_quoted("wait:30;shot:" + (t / "home.png").string() + ";play") + " timeout 120 xvfb-run -a -s '-screen 0 1280x1024x24' " +
                             shell_quoted(product.string()) + " --launcher --exit-at-frame 300 > play.out 2> play.err";
    ASSERT_EQ(run(play), 0) << read_file(root / "play.err");
    EXPECT_GT(fs::file_size(t / "home.png"), 10000u);
    EXPECT_NE(read_file(root / "play.err").find("[dbg] Play requested through the normal button action"),
              std::string::npos) << read_file(root / "play.err");
    const std::string out = read_file(root / "play.out");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(out, m, std::regex(R"(vessik: game code: SLUS_900\.01, \d+ functions: .*\(([0-9.]+)% native\))")))
        << out;
    EXPECT_GT(std::stod(m[1]), 95.0) << out;
    EXPECT_NE(read_file(root / "play.err").find("tty: native game: signature 00001234"), std::string::npos);
}

}  // namespace
