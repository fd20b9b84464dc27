// Each player setting has one owner: what the player stores stays stored unless the player changes
// it. The renderer the player keeps in settings.toml (software, OpenGL or Vulkan, in a game that
// offers Vulkan or not, with or without `--renderer`) is read back from the file after every other
// video row has been changed live, as the in-game menus and the debug server change them; the
// running game's own live change is read back the same way; the game menu's window size is kept for
// the next start; and the launcher's Display page offers Vulkan where the game does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/config/user_settings.h"
#include "runtime/host/command_line.h"
#include "runtime/host/player_choices.h"
#include "runtime/host/present_cadence.h"
#include "runtime/host/resolution.h"
#include "runtime/host/session.h"
#include "runtime/host/startup.h"
#include "runtime/host/video_live.h"
#include "tests/support/test_files.h"
#define STB_IMAGE_IMPLEMENTATION
#include "tests/settings/running_program.h"

namespace fs = std::filesystem;

namespace {

const char* const kRendererNames[] = {"software", "opengl", "vulkan"};

// The renderer key of a settings file ("" when it has none).
std::string stored_renderer(const fs::path& settings) {
    const VessikV4::UserSettings u = VessikV4::load_user_settings(settings);
    return u.has_renderer ? kRendererNames[u.renderer] : "";
}

// A video row as a menu changes it: one field of the running record, and the settings key that
// keeps it (checked so that a row whose save is lost fails too).
struct LiveRow {
    const char* name;
    std::function<void(PsxHostVideoSettings&)> change;
    std::function<bool(const VessikV4::UserSettings&)> kept;
};

const LiveRow kLiveRows[] = {
    {"fullscreen", [](PsxHostVideoSettings& v) { v.fullscreen = 1; },
     [](const VessikV4::UserSettings& u) { return u.has_fullscreen && u.fullscreen == 1; }},
    {"vsync", [](PsxHostVideoSettings& v) { v.vsync = 0; },
     [](const VessikV4::UserSettings& u) { return u.has_vsync && u.vsync == 0; }},
    {"internal resolution", [](PsxHostVideoSettings& v) { v.internal_resolution = 1080; },
     [](const VessikV4::UserSettings& u) {
         const auto it = u.extra_player_settings.find("video.internal_resolution");
         return it != u.extra_player_settings.end() && it->second == "1080p";
     }},
    {"automatic resolution", [](PsxHostVideoSettings& v) { v.internal_resolution = -2; },
     [](const VessikV4::UserSettings& u) {
         const auto it = u.extra_player_settings.find("video.dynamic_resolution");
         return it != u.extra_player_settings.end() && it->second == "true";
     }},
    {"supersampling", [](PsxHostVideoSettings& v) { v.supersampling = 2000; },
     [](const VessikV4::UserSettings&) { return true; }},
    {"frame generation", [](PsxHostVideoSettings& v) { v.frame_generation = 1; },
     [](const VessikV4::UserSettings& u) { return u.has_frame_generation && u.frame_generation; }},
    {"render thread", [](PsxHostVideoSettings& v) { v.render_thread = 1; },
     [](const VessikV4::UserSettings& u) { return u.has_render_thread && u.render_thread; }},
    {"present thread", [](PsxHostVideoSettings& v) { v.present_thread = 1; },
     [](const VessikV4::UserSettings& u) { return u.has_present_thread && u.present_thread; }},
};

// Start-up's reading of a settings file the test wrote, as the program's own start does it.
void start_with(const TempDir& dir, const std::string& settings, bool vulkan_offered) {
    dir.write("settings.toml", settings);
    StartOptions opts;
    SessionSetup setup;
    setup.launcher_vulkan_available = vulkan_offered;
    g_video_renderer = 1;  // the game's own choice
    // The video state of a fresh start, which the live rows change.
    g_video_vsync = 1;
    g_video_internal_res = 1;
    g_video_dynres = 0;
    g_video_ss_milli = 1000;
    const std::string argv0 = (dir / "whirlkart").string();
    testing::internal::CaptureStdout();
    apply_user_settings(VessikV4::load_user_settings(dir / "settings.toml"), opts, setup, argv0.c_str());
    testing::internal::GetCapturedStdout();
    psx_video_set_persisted((dir / "settings.toml").c_str(), 0, 0, 0);
}

int apply_quietly(const PsxHostVideoSettings& wanted) {
    testing::internal::CaptureStdout();
    const int bits = psx_video_apply_live(&wanted);
    testing::internal::GetCapturedStdout();
    return bits;
}

TEST(SettingOwner, EveryVideoRowChangedLiveLeavesTheStoredRendererAsItWas) {
    struct Case {
        const char* stored;
        bool vulkan_offered;
    } cases[] = {{"software", false}, {"opengl", false}, {"vulkan", true}, {"vulkan", false}};
    for (const Case& c : cases) {
        for (const LiveRow& row : kLiveRows) {
            SCOPED_TRACE(std::string(c.stored) + (c.vulkan_offered ? " (Vulkan offered), " : ", ") + row.name);
            TempDir dir("setting-owner");
            start_with(dir, std::string("[video]\nrenderer = \"") + c.stored + "\"\n", c.vulkan_offered);
            PsxHostVideoSettings now{};
            psx_video_current(&now);
            PsxHostVideoSettings wanted = now;
            row.change(wanted);
            apply_quietly(wanted);
            EXPECT_EQ(stored_renderer(dir / "settings.toml"), c.stored);
            EXPECT_TRUE(row.kept(VessikV4::load_user_settings(dir / "settings.toml"))) << "the row's change is saved";
        }
    }
}

TEST(SettingOwner, ARendererChosenLiveIsSavedAndStaysWhileOtherRowsChange) {
    TempDir dir("setting-owner");
    start_with(dir, "[video]\nrenderer = \"vulkan\"\n", false);
    ASSERT_EQ(g_video_renderer, 1) << "a game that offers no Vulkan runs a stored Vulkan on OpenGL";
    PsxHostVideoSettings now{};
    psx_video_current(&now);
    PsxHostVideoSettings wanted = now;
    wanted.renderer = 0;  // the player picks Software in the menu
    apply_quietly(wanted);
    EXPECT_EQ(stored_renderer(dir / "settings.toml"), "software");
    EXPECT_EQ(g_video_renderer, 1) << "the running session keeps its renderer until the next start";
    // The menu reads the record again (it shows the choice) and the player changes vsync.
    psx_video_current(&now);
    EXPECT_EQ(now.renderer, 0);
    wanted = now;
    wanted.vsync = 0;
    apply_quietly(wanted);
    EXPECT_EQ(stored_renderer(dir / "settings.toml"), "software");
    // And back to OpenGL: the player's own choice now, so it is stored.
    psx_video_current(&now);
    wanted = now;
    wanted.renderer = 1;
    apply_quietly(wanted);
    EXPECT_EQ(stored_renderer(dir / "settings.toml"), "opengl");
}

// The running game: a stored renderer, the game's Vulkan offer and the command line, then one live
// resolution change through the debug server; the file keeps the renderer and gains the resolution.
TEST(SettingOwner, TheRunningGameSavesALiveChangeAndKeepsTheStoredRenderer) {
    struct Case {
        const char* stored;
        bool vulkan_offered;
        const char* args;
        const char* runs;  // the renderer the session asks for
        const char* said;  // a line the start prints, or ""
    } cases[] = {
        {"software", false, "", "software", ""},
        {"opengl", false, "", "opengl", ""},
        {"vulkan", true, "", "vulkan", ""},
        {"vulkan", false, "", "opengl",
         "vessik: settings requested Vulkan, but this game does not offer Vulkan in the launcher; using OpenGL."},
        {"software", false, "--renderer opengl", "opengl", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + (c.vulkan_offered ? " (Vulkan offered) " : " ") + c.args);
        const std::string game = read_file(fs::path(STATE_CHURN_DISC_DIR) / "game.toml") +
                                 (c.vulkan_offered ? "[video]\noffer_vulkan = true\n" : "");
        RunningProgram program({{"game.toml", game},
                                {"HELLO.EXE", read_file(fs::path(STATE_CHURN_DISC_DIR) / "HELLO.EXE")},
                                {"settings.toml", std::string("[video]\nrenderer = \"") + c.stored + "\"\n"}},
                               "--headless", "game.toml", std::string(STATE_CHURN_DISC_DIR) + "/state_churn.iso",
                               c.args);
        ASSERT_TRUE(program.started()) << program.log();
        EXPECT_EQ(reply_field(program.ask(R"({"cmd":"video_info","id":4})"), "renderer"), c.runs);
        const std::string reply = program.ask(R"({"cmd":"video_set","id":5,"internal_resolution":1080})");
        EXPECT_EQ(reply_field(reply, "ok"), "true") << reply;
        program.quit();
        const fs::path settings = program.dir() / "settings.toml";
        EXPECT_EQ(stored_renderer(settings), c.stored) << read_file(settings);
        const VessikV4::UserSettings u = VessikV4::load_user_settings(settings);
        const auto ir = u.extra_player_settings.find("video.internal_resolution");
        EXPECT_TRUE(ir != u.extra_player_settings.end() && ir->second == "1080p") << read_file(settings);
        if (*c.said) {
            EXPECT_NE(program.log().find(c.said), std::string::npos) << program.log();
        }
    }
}

// Display > Window size in the game menu, 3x -> 2x: the window shrinks and the next start opens at
// the new size, straight into the game or through the launcher's Play.
TEST(SettingOwner, TheGameMenusWindowSizeIsKeptForTheNextStart) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display for the game window";
    const std::string disc = std::string(STATE_CHURN_DISC_DIR) + "/state_churn.iso";
    const std::string game = std::string(STATE_CHURN_DISC_DIR) + "/game.toml";
    fs::path settings;
    TempDir keep("setting-owner-keep");
    {
        RunningProgram program({{"settings.toml", "[video]\nwindow_width = 960\n"}}, "--hidden-window", game, disc);
        ASSERT_TRUE(program.started()) << program.log();
        EXPECT_EQ(reply_number(program.ask(R"({"cmd":"video_info","id":2})"), "window_w"), 960);
        // The menu's pages: Display opens on Fullscreen; Window size is the next row; Left steps down.
        const auto menu = [&](const std::string& op) {
            return program.ask(R"({"cmd":"runtime_menu","id":3,)" + op + "}");
        };
        ASSERT_EQ(reply_field(menu(R"("op":"open")"), "open"), "true") << program.log();
        for (const int button : {6, 3, 4}) {
            menu(R"("op":"input","button":)" + std::to_string(button));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        menu(R"("op":"close")");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(reply_number(program.ask(R"({"cmd":"video_info","id":4})"), "window_w"), 640) << program.log();
        program.quit();
        fs::copy_file(program.dir() / "settings.toml", keep / "settings.toml");
    }
    const std::string kept = read_file(keep / "settings.toml");
    const VessikV4::UserSettings u = VessikV4::load_user_settings(keep / "settings.toml");
    ASSERT_TRUE(u.has_window_width) << kept;
    EXPECT_EQ(u.window_width, 640) << kept;
    {
        RunningProgram again({{"settings.toml", kept}}, "--hidden-window", game, disc);
        ASSERT_TRUE(again.started()) << again.log();
        EXPECT_EQ(reply_number(again.ask(R"({"cmd":"video_info","id":5})"), "window_w"), 640);
    }
    if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "needs xvfb-run";
    LauncherProgram launcher({{"game.toml", read_file(game)},
                              {"HELLO.EXE", read_file(fs::path(STATE_CHURN_DISC_DIR) / "HELLO.EXE")},
                              {"settings.toml", kept}},
                             "wait-item:##play;click-item:##play", "game.toml", disc);
    ASSERT_TRUE(launcher.game_ran()) << launcher.log();
    const VessikV4::UserSettings played = VessikV4::load_user_settings(launcher.dir() / "settings.toml");
    EXPECT_EQ(played.window_width, 640) << read_file(launcher.dir() / "settings.toml");
}

// The launcher's Display page lists Vulkan where the game's game.toml offers it ([video]
// offer_vulkan); picked there, it is kept and the game asks for it. Where the game does not offer
// it, a stored Vulkan runs on OpenGL, saying so, and Play keeps the player's stored value.
TEST(SettingOwner, TheDisplayPageOffersVulkanWhereTheGameDoes) {
    if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "needs xvfb-run";
    const std::string pick = "wait-item:##play;size:1100x1900;wait:5;click-item:Settings;wait-item:Display;"
                             "click-item:Display;wait-item:Renderer;click-item:Renderer;wait-item:Vulkan;"
                             "click-item:Vulkan;wait:5;size:1100x880;wait:10;click-item:##play";
    struct Case {
        const char* name;
        bool vulkan_offered;
        const char* settings;
        std::string script;
        const char* requested;  // the start's "renderer backend requested" line
        const char* said;       // a line the start prints, or ""
    } cases[] = {
        {"Vulkan picked on the Display page", true, "", pick, "vessik: renderer backend requested: vulkan", ""},
        {"a stored Vulkan where the game offers none", false, "[video]\nrenderer = \"vulkan\"\n",
         "wait-item:##play;click-item:##play", "vessik: renderer backend requested: opengl",
         "vessik: settings requested Vulkan, but this game does not offer Vulkan in the launcher; using OpenGL."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string game = read_file(fs::path(STATE_CHURN_DISC_DIR) / "game.toml") +
                                 (c.vulkan_offered ? "[video]\noffer_vulkan = true\n" : "");
        LauncherProgram program({{"game.toml", game},
                                 {"HELLO.EXE", read_file(fs::path(STATE_CHURN_DISC_DIR) / "HELLO.EXE")},
                                 {"settings.toml", c.settings}},
                                c.script, "game.toml", std::string(STATE_CHURN_DISC_DIR) + "/state_churn.iso");
        ASSERT_TRUE(program.game_ran()) << program.log();
        EXPECT_EQ(stored_renderer(program.dir() / "settings.toml"), "vulkan")
            << read_file(program.dir() / "settings.toml");
        EXPECT_NE(program.log().find(c.requested), std::string::npos) << program.log();
        if (*c.said) {
            EXPECT_NE(program.log().find(c.said), std::string::npos) << program.log();
        }
    }
}

// A Vulkan run on a machine whose Vulkan cannot start (here: no Vulkan driver) says it falls back to
// software and never that it runs on Vulkan; where Vulkan starts, it says so once its context is up.
TEST(LauncherTexts, AVulkanRunThatFallsBackNeverSaysItRunsOnVulkan) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display for the game window";
    const std::string disc = std::string(STATE_CHURN_DISC_DIR) + "/state_churn.iso";
    const std::string game = std::string(STATE_CHURN_DISC_DIR) + "/game.toml";
    RunningProgram program({}, "--hidden-window", game, disc, "--renderer vulkan",
                           "VK_ICD_FILENAMES=" + shell_quoted((fs::temp_directory_path() / "no-vulkan-driver.json").string()));
    ASSERT_TRUE(program.started()) << program.log();
    program.quit();
    const std::string log = program.log();
    EXPECT_NE(log.find("vessik: Vulkan context unavailable; falling back to the software renderer"), std::string::npos)
        << log;
    EXPECT_EQ(log.find("vessik: renderer = vulkan"), std::string::npos) << log;
}

}  // namespace
