// launcher_run.h — the host's one include of the launcher: the window run and its kept relaunch
// path here, the small C functions and the netplay hand-off of the shell beside it
// (launcher_entry.h).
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
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/capi/launcher_capi.h"
#include "launcher/shell/launcher_entry.h"

extern "C" {
int32_t holvan_launcher_run_window(const char* title, HolvanLauncherCSettings* settings,
                                   const HolvanLauncherCGameInfo* info, const char* assets_dir,
                                   const char* media_path, char* out, size_t out_size);
int holvan_launcher_relaunch_exe(char* buffer, size_t size);
}
