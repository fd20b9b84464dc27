// command_line.h — the start options of the process and the start flags every module tests before
// it opens a window or a dialog.
//
// Offered here: `StartOptions` and its one-pass parser `parse_command_line` (options are exact,
// case-sensitive strings; an unknown one is ignored with a message), the usage text and the
// answer to --help, -h and --version (`answer_usage_or_version`), the start flags `g_headless`,
// `g_headless_opengl`, `g_hidden_window` and `s_start_interactive`, the replay options, and the small
// readers of the environment that start-up uses (`start_is_interactive`,
// `decimal_value`). Callers: `main` (runtime/host/startup.cpp) once per process; other modules only
// read the flags. Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/netplay/netplay_config.h"

extern "C" {
extern int g_headless;          // no window, no dialogs
extern int g_headless_opengl;   // headless with a hidden OpenGL validation window
extern int g_hidden_window;     // the window exists but stays hidden; no dialogs
extern const char* g_replay_cli_path;
extern const char* g_replay_cli_verdict;
extern bool g_replay_cli_fast;
}

// Start refusals and warnings may open message boxes.
extern bool s_start_interactive;

// The built-in BIOS image, relative to the executable's folder.
inline constexpr const char* kBuiltinBiosRelative = "bios/vesbios.bin";

struct StartOptions {
    std::string bios_path = kBuiltinBiosRelative;
    bool bios_selected = false;
    const char* game_config_path = nullptr;
    const char* disc_path = nullptr;
    const char* memcard_dir = nullptr;
    int renderer = -1;  // 0 software, 1 OpenGL, 2 Vulkan
    bool renderer_named = false;  // --renderer named one (a capture run's OpenGL is not named)
    const char* window_title = nullptr;
    int debug_port = -1;
    const char* netplay_query_path = nullptr;
    bool launcher_disc_check = false;
    bool force_launcher = false;
    bool skip_launcher = false;
    int game_mode = -1;  // 1 --game-mode, 0 --no-game-mode
    PsxNetplayConfig netplay{};
};

// Owns the texts that the argument reader hands out. Its capacity is reserved before parsing for
// one entry per argument, so no later entry moves an earlier one and every pointer stays valid.
using ArgumentStore = std::vector<std::string>;

// --help or -h anywhere among the arguments prints the usage text, --version the build's revision,
// execution mode and identity, to standard output; true when it answered one (the process then
// ends with 0). The first of them decides.
bool answer_usage_or_version(int argc, char** argv, const char* execution_mode);
// The usage text: every option of the pass and the capture options, one line each.
void print_usage(std::FILE* out);

// The command-line pass and the steps after it (PSX_HEADLESS, capture runs, interactivity,
// PSX_HIDDEN_WINDOW). `opts.netplay` must already hold its defaults and environment values.
void parse_command_line(int argc, char** argv, StartOptions& opts, ArgumentStore& store);

// True when the launcher is forced; else false when skipped; else true unless `extra_skip` or the
// environment holds PSX_NO_LAUNCHER (any value).
bool start_is_interactive(bool force_launcher, bool skip_launcher, bool extra_skip);

// The leading decimal integer of `text` after blanks and an optional sign; 0 when there is none.
// Out-of-range values saturate.
int decimal_value(const char* text);

// `v` within int's range: the nearest end when it is beyond.
int saturated_int(long long v);


// Forgets the start flags (tests only; a process sets them once).
void command_line_reset_for_tests();
