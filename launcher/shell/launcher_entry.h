// launcher_entry.h — the one call through which the host hands control to the launcher and gets
// back a decision, and the small C functions beside it.
//
// `holvan_launcher_run_window` opens the launcher window, builds the model from the host's
// records, runs the frame loop and commits the player's choices back. Results: 0 play (the media
// path to boot is in `out`), 1 quit (also: a netplay hand-off refused), 2 the window did not open,
// 3 play after a rebuild (the rebuilt program is kept for `holvan_launcher_relaunch_exe`), 4 the
// disc belongs to another regional executable (nothing committed).
//
// With HOLVAN_NETPLAY_LAUNCH naming a launch record, no window opens: the game's netplay table
// settles the match and "<record>.status" tells the outside front end how it went.
// Main thread only (the thread that owns SDL video).
//
// This header is the host's one include of the launcher. `holvan_launcher_run_window` and
// `holvan_launcher_relaunch_exe` are defined with the frame loop they run and keep
// (ui/launcher_backend.cpp), since the shell lies below the screens; the rest here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/capi/launcher_capi.h"
#include "launcher/shell/launcher_process.h"

extern "C" {
int32_t holvan_launcher_run_window(const char* title, HolvanLauncherCSettings* settings,
                                   const HolvanLauncherCGameInfo* info, const char* assets_dir,
                                   const char* media_path, char* out, size_t out_size);
void holvan_launcher_set_preserve_sdl(int preserve);
void holvan_launcher_set_window_hidden(int hidden);
int holvan_launcher_relaunch_exe(char* buffer, size_t size);
int holvan_launcher_parse_cli_args(int* argc, char** argv);
int holvan_launcher_cli_should_skip(int parsed, int host_skip);
}

// The status file's text: `{"ok":true}` or `{"ok":false,"why":"..."}` with a line feed. Control
// bytes become spaces, quotes and backslashes are escaped and invalid UTF-8 becomes U+FFFD, so
// the file is always valid JSON.
std::string launcher_netplay_status_text(bool ok, const char* why);

// The window-less run of a launch record at `record_path` (HOLVAN_NETPLAY_LAUNCH, which it
// empties): the game's netplay table ingests and settles it, the mods are cleared for the match,
// the settled launch goes into `settings` and `media_path` into `out`, and the status file is
// written. 0 play; 1 refused, with the reason on standard error and in the status file.
int launcher_netplay_handoff(const char* record_path, HolvanLauncherCSettings* settings,
                             const HolvanLauncherCGameInfo* info, const char* media_path, char* out, size_t out_size);
