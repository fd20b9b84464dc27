// launcher_entry.h — the shell's C functions for the host (the SDL switches, the command-line
// filter) and the netplay hand-off. The host includes it through ui/launcher_run.h, which adds the
// window run; the run calls the hand-off here when HOLVAN_NETPLAY_LAUNCH names a launch record.
// Main thread only (the thread that owns SDL video).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/capi/launcher_capi.h"
#include "launcher/shell/launcher_process.h"

extern "C" {
void holvan_launcher_set_preserve_sdl(int preserve);
void holvan_launcher_set_window_hidden(int hidden);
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
