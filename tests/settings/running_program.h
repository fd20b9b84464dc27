// running_program.h — the whole program in a folder of its own with the player's files, started
// on a thread with the built-in BIOS, the debug server on a free loopback port and a test disc;
// however the test ends, it is told to quit and waited for. `RunningProgram` skips the launcher;
// `LauncherProgram` starts with it, driven by a launcher script under an X server of its own.
// Header only; a test that includes it defines STB_IMAGE_IMPLEMENTATION in one of its files
// (window_shots.h).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/test_files.h"
#include "tests/support/window_shots.h"

class RunningProgram {
public:
    // `files` are written into the folder first (name, text); `mode` is the run's frontend option
    // ("--headless", "--hidden-window"); `game` and `disc` name the game.toml and the disc image
    // (relative names are the folder's own files); `args` follow them; `env` are NAME=value words
    // put before the program; `prepare` is called with the folder before the program starts (to
    // fill a mods folder, say).
    RunningProgram(const std::vector<std::pair<std::string, std::string>>& files, const std::string& mode,
                   const std::string& game, const std::string& disc, const std::string& args = "",
                   const std::string& env = "", const std::function<void(const TempDir&)>& prepare = nullptr) {
        link_or_copy(WHIRLKART_EXE, dir_ / "whirlkart");
        for (const auto& [name, text] : files) dir_.write(name, text);
        if (prepare) prepare(dir_);
        const std::string unset = mode == "--headless" ? "-u DISPLAY " : "";
        const std::string cmd = "cd " + shell_quoted(dir_.path().string()) + " && exec env " + unset +
                                "PSX_DEBUG_SERVER=1 " + env + " timeout 120 ./whirlkart " + mode + " --no-launcher --bios " +
                                shell_quoted(VESBIOS_IMAGE_FILE) + " --game " + shell_quoted(game) + " --disc " +
                                shell_quoted(disc) + " --debug-port " + std::to_string(port_) + " " + args +
                                " > run.out 2> run.err";
        thread_ = std::thread([cmd, this] {
            std::system(cmd.c_str());
            ended_ = true;
        });
    }
    ~RunningProgram() { quit(); }
    // Whether the game ran its first frames (up to 60 s for the start).
    bool started() {
        for (int i = 0; i < 600 && !ended_; ++i) {
            if (reply_number(debug_ask(port_, R"({"cmd":"frame","id":1})"), "frame") > 10) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // Ends the run and waits for the process (once).
    void quit() {
        if (!thread_.joinable()) return;
        debug_ask(port_, R"({"cmd":"quit","id":99})");
        thread_.join();
    }
    std::string ask(const std::string& line) { return debug_ask(port_, line); }
    WindowPicture picture(const std::string& name) { return window_picture(port_, dir_ / name); }
    const TempDir& dir() const { return dir_; }
    std::string log() const { return read_file(dir_ / "run.out") + read_file(dir_ / "run.err"); }

private:
    TempDir dir_{"vessik-setting-run"};
    const int port_ = loopback_free_port();
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

// The program with its launcher (the build's assets and BIOS folder linked beside it), the
// launcher driven by `script` (its script commands, LNG_SCRIPT) under an X server of its own at
// `screen` ("1600x2000"); the run lasts until the launcher closes, or until the game it started has
// run its first frames, when it is told to quit.
class LauncherProgram {
public:
    LauncherProgram(const std::vector<std::pair<std::string, std::string>>& files, const std::string& script,
                    const std::string& game, const std::string& disc, const std::string& screen = "1600x2000") {
        link_or_copy(WHIRLKART_EXE, dir_ / "whirlkart");
        std::filesystem::create_directory_symlink(ASSETS_DIR, dir_ / "assets");
        std::filesystem::create_directory_symlink(std::filesystem::path(WHIRLKART_EXE).parent_path() / "bios",
                                                  dir_ / "bios");
        for (const auto& [name, text] : files) dir_.write(name, text);
        const std::string run = "cd " + shell_quoted(dir_.path().string()) +
                                " && exec env -u PSX_HEADLESS -u PSX_NO_LAUNCHER -u DBUS_SESSION_BUS_ADDRESS HOME=" +
                                shell_quoted(dir_.path().string()) + " PSX_DEBUG_SERVER=1 LNG_SCRIPT=" +
                                shell_quoted(script) + " timeout 100 ./whirlkart --launcher --game " +
                                shell_quoted(game) + " --disc " + shell_quoted(disc) + " --debug-port " +
                                std::to_string(port_) + " > run.out 2> run.err";
        std::atomic<bool> ended{false};
        std::thread program([&] {
            std::system(("xvfb-run -a -s '-screen 0 " + screen + "x24 -nolisten tcp' sh -c " + shell_quoted(run))
                            .c_str());
            ended = true;
        });
        for (int i = 0; i < 900 && !ended; ++i) {  // the launcher, then the game: up to 90 s
            if (read_file(dir_ / "run.out").find("vessik runtime: executing from") != std::string::npos &&
                reply_number(debug_ask(port_, R"({"cmd":"frame","id":1})"), "frame") > 10) {
                game_ran_ = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        debug_ask(port_, R"({"cmd":"quit","id":99})");
        program.join();
    }
    bool game_ran() const { return game_ran_; }
    const TempDir& dir() const { return dir_; }
    std::string log() const { return read_file(dir_ / "run.out") + read_file(dir_ / "run.err"); }

private:
    TempDir dir_{"vessik-launcher-run"};
    const int port_ = loopback_free_port();
    bool game_ran_ = false;
};
