// launcher_setup.h — the first-run setup wizard's model side (the toolchain step, finishing setup,
// revealing an error once) and the launch sequence that turns a press of Play into one launch on a
// later frame. Launcher thread only.
#pragma once

struct LauncherModel;

// The wizard only confirms the media: setup mode, no source generation needed, a generator present.
int launcher_model_setup_media_confirm_only(const LauncherModel* m);
int launcher_model_can_advance_toolchain(const LauncherModel* m);
void launcher_model_skip_toolchain_update(LauncherModel* m);
// Finishes the toolchain step at once when the tools are there, else starts the toolchain job.
void launcher_model_start_ensure_toolchain(LauncherModel* m);
int launcher_model_can_finish_setup(const LauncherModel* m);
void launcher_model_finish_setup(LauncherModel* m);
// Whether the wizard shows `job_error` now: a new error on two consecutive calls, then no more.
int launcher_model_setup_error_reveal(LauncherModel* m);

// Whether the game page offers Generate & rebuild for the selected disc: outside setup, the host
// generates from the selected disc and rebuilds, and the build's game code was not compiled from
// this disc's boot executable (it plays interpreted). The host is asked once per disc path.
int launcher_model_disc_needs_generate(LauncherModel* m);

// Whether Play may be pressed: media chosen and verified, BIOS usable, no job running, and no
// host card, peripheral or Transfer Pak in the way.
int launcher_model_can_launch(const LauncherModel* m);
// Play: requested -> announced (the frame that shows it) -> due, never while `exit_request` is set.
void launcher_model_launch_request(LauncherModel* m);
int launcher_model_launch_announced(const LauncherModel* m);
int launcher_model_launch_due(LauncherModel* m);
void launcher_model_launch_finish(LauncherModel* m, int launched);
