// launcher_bios.h — the BIOS choice: the built-in VesBIOS or a retail image checked by the host's
// verifier, the confirmation for a retail image this build does not have yet (tried while the
// follow-up job runs, reverted when it fails), the prompt after Play with an unusable BIOS, and
// the predicates the game page and the setup wizard ask. The BIOS state shown on the game page is
// launcher_bios_status.h. Launcher thread only.
#pragma once

#include "launcher/model/launcher_jobs.h"

struct LauncherModel;

// Stores a path (made absolute) without confirmation, refreshes and writes the sidecars.
void launcher_model_set_bios_path(LauncherModel* m, const char* path);
// The player picked an image (empty: back to VesBIOS): applies it, refuses it or asks first.
void launcher_model_request_bios_path(LauncherModel* m, const char* path);
void launcher_model_bios_confirm_accept(LauncherModel* m);
void launcher_model_bios_confirm_cancel(LauncherModel* m);
void launcher_model_bios_play_prompt(LauncherModel* m);
void launcher_model_bios_play_cancel(LauncherModel* m);
void launcher_model_bios_play_use_vesbios(LauncherModel* m);
void launcher_model_bios_play_generate(LauncherModel* m);
void launcher_model_setup_start_bios_regen(LauncherModel* m);
// The end of a trial (launcher_model_bios_trial_commit, _revert): launcher_jobs.h.

int launcher_model_bios_applies(const LauncherModel* m);
int launcher_model_bundled_bios_offered(const LauncherModel* m);
int launcher_model_bios_missing(const LauncherModel* m);
int launcher_model_bios_blocks_play(const LauncherModel* m);
int launcher_model_setup_bios_blocks_generate(const LauncherModel* m);
int launcher_model_setup_needs_bios_regen(const LauncherModel* m);
int launcher_model_bios_prepare_available(const LauncherModel* m);
// Why the wizard's BIOS button cannot run now; null when it can (or does not apply).
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* m);
int launcher_model_can_start_bios_regen(const LauncherModel* m);
const char* launcher_model_bios_prepare_title(const LauncherModel* m);
const char* launcher_model_bios_prepare_note(const LauncherModel* m);
const char* launcher_model_bios_prepare_button(const LauncherModel* m);
