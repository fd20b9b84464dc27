// startup.h — the whole start-up and session of the process, from `main`'s first argument to its
// exit code, and the two routines through which the start tells the player what went wrong.
//
// `whirlkart_main` is the process entry (runtime/host/entry/main.cpp only forwards to it): early
// start-up, command line, game.toml, settings.toml, the launcher decision, the session boot (disc,
// BIOS, guest memory, renderer, devices, window, input, audio), the guest run through
// `psx_scheduler_run`, and the end of the run. Main thread only.
#pragma once

#include <string>

#include "runtime/config/user_settings.h"

struct StartOptions;
struct SessionSetup;

int whirlkart_main(int argc, char** argv);

// `body`'s exit code; an exception that escapes it becomes the start refusal "internal_error"
// (exit code 1, its text on standard error) rather than the end of the process by a signal.
// whirlkart_main runs the start this way.
int whirlkart_run_guarded(int (*body)(int, char**), int argc, char** argv);

// Loads game.toml at `path` and applies it to `setup` and the runtime's title defaults; false, after
// recording the start refusal "config_unreadable", when it cannot be read.
bool load_and_apply_game_config(const std::string& path, SessionSetup& setup);

// The player's settings over the game's in `setup` (and the BIOS and disc choices in `opts`), row by
// row in the order of their application; each acts only when its key is present. Paths are anchored
// beside the executable named by `argv0`.
void apply_user_settings(const VessikV4::UserSettings& user, StartOptions& opts, SessionSetup& setup,
                         const char* argv0);

// Records a start refusal and shows it (once) to the player; prints "vessik: start refused (code)".
// `seq` is s_player_message_seq read before the failing step. Always returns 1.
int refuse_start(const char* code, const char* title, const std::string& text, int seq);

// A titled warning: standard error, and a message box in interactive runs; counts in
// s_player_message_seq so that a later refusal does not show a second box.
void launcher_warning(const char* title, const std::string& text);

extern int s_player_message_seq;
extern std::string s_player_message_title;
extern std::string s_player_message_text;
extern int s_emu_session;

extern "C" {
extern int g_main_argc;
extern char** g_main_argv;
extern const char* g_active_config_path;
}
