// game_run.h — the whole program run as a player starts it, in a folder of its own: the player's
// files written beside a link to the program, the save-state test disc and its game.toml (or the
// run's own), the built-in BIOS and the debug server on a free loopback port. The program runs on a
// thread; however the test ends it is told to quit and waited for. Tests that use it define
// WHIRLKART_EXE, VESBIOS_IMAGE_FILE and STATE_CHURN_DISC_DIR, and include window_shots.h first.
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

class GameRun {
public:
    struct Options {
        std::string mode = "--headless";  // the frontend option ("--headless", "--hidden-window", ...)
        std::string env;                  // "NAME=value ..." for the program's environment
        std::string game_toml;            // the run's game.toml text; empty: the test disc's own
        // Called with the folder before the program starts (a mods folder, say).
        std::function<void(const TempDir&)> prepare;
    };

    // `files` are written into the folder first (name, text).
    GameRun(const std::vector<std::pair<std::string, std::string>>& files, const Options& options) {
        link_or_copy(WHIRLKART_EXE, dir_ / "whirlkart");
        for (const auto& [name, text] : files) dir_.write(name, text);
        if (options.prepare) options.prepare(dir_);
        const std::string disc = std::string(STATE_CHURN_DISC_DIR) + "/state_churn.iso";
        std::string game = std::string(STATE_CHURN_DISC_DIR) + "/game.toml";
        if (!options.game_toml.empty()) game = dir_.write("game/game.toml", options.game_toml).string();
        const std::string unset = options.mode == "--headless" ? "-u DISPLAY " : "";
        const std::string cmd = "cd " + shell_quoted(dir_.path().string()) + " && exec env " + unset +
                                "PSX_DEBUG_SERVER=1 " + options.env + " timeout 120 ./whirlkart " + options.mode +
                                " --no-launcher --bios " + shell_quoted(VESBIOS_IMAGE_FILE) + " --game " +
                                shell_quoted(game) + " --disc " + shell_quoted(disc) + " --debug-port " +
                                std::to_string(port_) + " > run.out 2> run.err";
        thread_ = std::thread([cmd, this] {
            std::system(cmd.c_str());
            ended_ = true;
        });
    }
    GameRun(const std::vector<std::pair<std::string, std::string>>& files, const std::string& mode)
        : GameRun(files, Options{mode, "", "", nullptr}) {}
    ~GameRun() {
        debug_ask(port_, R"({"cmd":"quit","id":99})");
        thread_.join();
    }
    // Whether the game ran its first frames (up to 60 s for the start).
    bool started() {
        for (int i = 0; i < 600 && !ended_; ++i) {
            if (reply_number(debug_ask(port_, R"({"cmd":"frame","id":1})"), "frame") > 10) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    std::string ask(const std::string& line) { return debug_ask(port_, line); }
    WindowPicture picture(const std::string& name) { return window_picture(port_, dir_ / name); }
    const TempDir& dir() const { return dir_; }
    int port() const { return port_; }
    std::string log() const { return read_file(dir_ / "run.out") + read_file(dir_ / "run.err"); }

private:
    TempDir dir_{"vessik-game-run"};
    const int port_ = loopback_free_port();
    std::atomic<bool> ended_{false};
    std::thread thread_;
};
