// Every setting a player touches reaches the running game. The whole program runs on the save-state
// test disc with the built-in BIOS and the debug server; each row sets its value the way a player
// does and reads the effect back from the running session:
//   - settings.toml (as the launcher's pages save it): a headless run, the effect read through the
//     debug server from the renderer's, the GPU's or the host's own state;
//   - the window (a hidden window, under a display only): the presenter's scanlines in the picture
//     it swaps, from settings.toml and from the Scanlines hotkey, at its default key and at the key
//     the hotkeys page stores in config.ini; and its smooth scaling, from settings.toml.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_files.h"
#define STB_IMAGE_IMPLEMENTATION
#include "tests/support/window_shots.h"
#include "tests/settings/running_program.h"

namespace fs = std::filesystem;

namespace {

// The program on the save-state test disc.
class Program : public RunningProgram {
public:
    Program(const std::vector<std::pair<std::string, std::string>>& files, const std::string& mode)
        : RunningProgram(files, mode, std::string(STATE_CHURN_DISC_DIR) + "/game.toml",
                         std::string(STATE_CHURN_DISC_DIR) + "/state_churn.iso") {}
};

// One row: the line the player's settings.toml holds and where the running game shows it.
struct FileRow {
    const char* setting;  // "[table] key = value"
    const char* command;  // the debug command whose reply shows the effect
    const char* key;      // the reply's key
    const char* expected;
};

// The table and key of a row's setting, and its line.
std::string row_table(const FileRow& r) {
    const std::string s = r.setting;
    return s.substr(1, s.find(']') - 1);
}
std::string row_line(const FileRow& r) {
    const std::string s = r.setting;
    return s.substr(s.find(']') + 2);
}

const FileRow kFileRows[] = {
    // The OpenGL renderer's enhancement switches.
    {"[video] pgxp_depth_buffer = true", "pgxp", "depth_buffer", "1"},
    {"[video] fmv_chroma_smoothing = true", "fmv_chroma", "on", "1"},
    {"[video] texture_lod = \"mipmap\"", "texture_lod", "mode", "1"},
    {"[video] anisotropic_filtering = 8", "texture_lod", "aniso", "8"},
    {"[video] accurate_blending = false", "accurate_blending", "on", "0"},
    {"[video] dithering = \"fine\"", "dithering", "mode", "2"},
    {"[video] texture_window_batching = true", "gl_texwin_batch", "on", "1"},
    // The session look.
    {"[video] scanlines = true", "scanline", "scanlines", "1"},
    {"[video] scanline_strength = 0.8", "scanline", "strength_pct", "80"},
    {"[video] texture_filtering = \"bilinear\"", "texture_filter", "mode", "1"},
    // Precision and resolution.
    {"[video] geometry_correction = true", "pgxp", "enabled", "1"},
    {"[video] pgxp_tolerance = 0.25", "pgxp", "tolerance", "0.250"},
    {"[video] pgxp_cpu_mode = true", "pgxp", "cpu_mode", "1"},
    {"[video] pgxp_culling = true", "pgxp", "culling", "1"},
    {"[video] internal_resolution = \"3x\"", "video_info", "requested_scale", "3"},
    {"[video] rewind = true", "rewind_status", "enabled", "true"},
    // Sound and controls.
    {"[audio] volume = 35", "menu_host", "volume", "35"},
    {"[audio] spu_hq = true", "display_timing", "spu_hq_enabled", "1"},
    {"[controller] p1_deadzone = 16384", "menu_host", "p1_deadzone", "16384"},
};

std::string settings_file(const FileRow* rows, size_t count) {
    std::string text;
    for (const char* table : {"video", "audio", "controller"}) {
        text += std::string("[") + table + "]\n";
        for (size_t i = 0; i < count; ++i)
            if (row_table(rows[i]) == table) text += row_line(rows[i]) + "\n";
    }
    return text;
}

TEST(SettingReachesGame, TheSettingsFileReachesTheRunningSession) {
    Program program({{"settings.toml", settings_file(kFileRows, std::size(kFileRows))}}, "--headless");
    ASSERT_TRUE(program.started()) << program.log();
    for (const FileRow& r : kFileRows) {
        SCOPED_TRACE(r.setting);
        const std::string reply = program.ask(std::string(R"({"cmd":")") + r.command + R"(","id":2})");
        EXPECT_EQ(reply_field(reply, r.key), r.expected) << reply.substr(0, 400);
    }
}

// Presses a host key and waits until the frame loop has drained it.
void press(Program& program, const std::string& key) {
    program.ask(R"({"cmd":"host_key","id":6,"name":")" + key + "\"}");
    const long frame = reply_number(program.ask(R"({"cmd":"frame","id":7})"), "frame");
    for (int i = 0; i < 200; ++i) {
        if (reply_number(program.ask(R"({"cmd":"frame","id":7})"), "frame") > frame + 3) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST(SettingReachesGame, ScanlinesFromTheSettingsAndTheHotkeysReachTheWindow) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display for the game window";
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        const char* key;    // the key the player presses
        bool before;        // scanlines on the window at the start
    } cases[] = {
        {"settings.toml and the default key", {{"settings.toml", "[video]\nscanlines = true\n"}}, "F6", true},
        {"the key bound on the hotkeys page", {{"config.ini", "[KeyMap]\nScanlines = F12\n"}}, "F12", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program program(c.files, "--hidden-window");
        ASSERT_TRUE(program.started()) << program.log();
        const WindowPicture first = program.picture("first.png");
        ASSERT_FALSE(first.empty()) << "the window showed no picture\n" << program.log();
        EXPECT_EQ(first.scanlines_at(first.h / 2 - 4), c.before);
        press(program, c.key);
        const WindowPicture second = program.picture("second.png");
        ASSERT_FALSE(second.empty());
        EXPECT_EQ(second.scanlines_at(second.h / 2 - 4), !c.before)
            << "the hotkey turns the presenter's scanlines over";
    }
}

// The pixels of a picture unlike both their left and their right neighbour.
long lone_pixels(const WindowPicture& p) {
    long n = 0;
    for (int y = 0; y < p.h; ++y)
        for (int x = 1; x + 1 < p.w; ++x)
            if (std::memcmp(p.at(x, y), p.at(x - 1, y), 3) != 0 && std::memcmp(p.at(x, y), p.at(x + 1, y), 3) != 0) ++n;
    return n;
}

// The window is three times the console's picture across: sharp scaling repeats each of its pixels
// three times, so no pixel of the window stands alone in its row; smooth scaling blends neighbouring
// pixels, which puts lone ones wherever the picture changes (the test disc draws a gradient).
TEST(SettingReachesGame, SmoothScalingFromTheSettingsReachesTheWindow) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display for the game window";
    for (const bool smooth : {false, true}) {
        SCOPED_TRACE(smooth ? "smooth" : "sharp");
        Program program({{"settings.toml", std::string("[video]\nantialiasing = ") + (smooth ? "true" : "false") +
                                               "\nwindow_width = 960\ninternal_resolution = \"1x\"\n"}},
                        "--hidden-window");
        ASSERT_TRUE(program.started()) << program.log();
        const WindowPicture picture = program.picture("picture.png");
        ASSERT_FALSE(picture.empty()) << "the window showed no picture\n" << program.log();
        ASSERT_EQ(picture.w, 960);
        const long lone = lone_pixels(picture), area = long(picture.w) * picture.h;
        if (smooth)
            EXPECT_GT(lone, area / 100);
        else
            EXPECT_LT(lone, area / 1000);
    }
}

}  // namespace
