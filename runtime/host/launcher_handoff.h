// launcher_handoff.h — the launcher run inside the process at start-up, and what its answers do.
//
// When start-up has decided that the launcher runs and SDL is initialised, `launcher_handoff`
// builds the launcher snapshot (a `UserSettings` made from the current state), settles the BIOS
// shown (the chosen one, bios.cfg, or a retail image found near the executable), fills the
// launcher's settings record and game description, runs the setup checks, calls
// `holvan_launcher_run_window` and acts on its result:
//   0 Play: the player's choices are read back into the session setup and the start options,
//     bios.cfg and disc.cfg remember the BIOS and the disc, settings.toml is saved; the start goes on;
//   1 Closed: the choices are read back and settings.toml saved; the process ends with 0;
//   2 the window did not open: the start goes on as if the launcher had been skipped;
//   3 play after a rebuild: the code-generation host starts the rebuild script or the relaunch
//     program and ends the process;
//   4 regional hand-off: the process ends with the hand-off's value.
// With a lobby match launched, the room's capabilities (multitap analog, aspect, language) override
// the player's choices for the match only: the player's own stay in settings.toml and game.toml, and
// the launcher the match returns to shows them. A session BIOS named by the room boots the match
// only: the built-in image or a retail image of the room's CRC-32 found here; a retail image not
// found refuses the start ("netplay_session_bios", exit code 1). The player's own BIOS stays in
// bios.cfg and settings.toml. What only this run was told (--memcard-dir's cards, PSX_VSYNC and the
// render-thread switches) is not saved either, unless the player changed it in the launcher.
// Either save keeps every key of the player's settings.toml that the launcher did not change (the
// snapshot does not carry them all); on a close the file's disc stays as it was.
// A settings.toml that cannot be saved is reported on standard error ("vessik: "), naming the
// file and the reason, and the start goes on. Main thread only.
#pragma once

#include <functional>

#include "runtime/config/env/env_record.h"
#include "runtime/config/user_settings.h"
#include "runtime/host/command_line.h"
#include "runtime/host/session.h"

// `launcher_handoff`'s answer when the start goes on to the session.
inline constexpr int kLauncherHandoffGoOn = -1;

// The launcher's (and the in-game menu's) binding files: keybinds.ini and config.ini in the
// executable's folder (`argv0` is the process's first argument), the files the game reads.
void ae_hvui_set_sidecar_paths(const char* argv0);

// Runs the launcher; kLauncherHandoffGoOn, or the exit code the process ends with. Every way out
// that ends the process first calls `before_exit` (the caller's join of the overlay worker and
// SDL_Quit), so the regional hand-off starts the other program only after it.
// `netplay_page` opens the launcher on its netplay screens (a rematch: the room the match came from).
int launcher_handoff(StartOptions& opts, SessionSetup& setup, const char* argv0,
                     const std::function<void()>& before_exit = {}, bool netplay_page = false);

// The launcher snapshot of the current state: every field the launcher shows, with its presence
// flag (fast boot and BIOS HLE only when the player's settings held them; the legacy skip-FMV
// and turbo values without presence). The BIOS is left to the hand-off's BIOS steps.
VessikV4::UserSettings launcher_snapshot(const SessionSetup& setup);

// A hotkey pad code stays when it is 0 (none), 1..26, 100..111 or above 1000; anything else gets
// the hotkey's default `fallback`.
int validated_pad_code(int code, int fallback);

// The default pad code of hotkey `hotkey` (0 rewind, 1 save-state menu, 2 fast-forward, 3 fast-forward
// toggle): the game's direct shortcut takes its dedicated button; rewind, save-state menu and
// fast-forward otherwise take their Select combination (1272, 2040, 1528) when the game enables
// Select shortcuts, else 0; the toggle has none.
int hotkey_pad_default(int hotkey);

// PSX_GTE_FOV_SCALE's rule: the whole text a number (trailing white space allowed), finite, above 0
// and at most 8; `out` is written only then.
bool parse_fov_scale(const EnvReal& scale, double& out);
