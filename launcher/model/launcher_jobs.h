// launcher_jobs.h — the launcher's one background job: preparing the disc or generating sources,
// rebuilding, installing the toolchain, the two FMV optimisation rebuilds, preparing a BIOS module,
// importing mod resources and importing DLC.
//
// One job at a time, each on a `std::thread` of its own that runs one host callback. The job record
// is process-wide under one mutex; the launcher thread starts jobs and calls
// `launcher_model_poll_prepare_disc` every frame, which copies progress and the result under the
// lock and applies them after unlocking (host code never runs under the lock) and joins the worker
// once it has consumed its result. There is no cancel: a job ends by itself, and
// `launcher_model_jobs_drain` waits for it without a limit.
#pragma once

struct LauncherModel;

enum {
    LAUNCHER_JOB_PREPARE_DISC = 0,
    LAUNCHER_JOB_REBUILD = 1,
    LAUNCHER_JOB_TOOLCHAIN = 2,
    LAUNCHER_JOB_PGO = 3,
    LAUNCHER_JOB_FMV_TIMING = 4,
    LAUNCHER_JOB_BIOS_PREPARE = 5,
    LAUNCHER_JOB_MOD_IMPORT = 6,
    LAUNCHER_JOB_DLC_IMPORT = 7,
};

// The end of a BIOS trial (launcher_bios.h: an image tried while its follow-up job runs): kept
// after a successful job, the previous BIOS restored after a failed one. Here, since the job's end
// decides it.
void launcher_model_bios_trial_commit(LauncherModel* m);
void launcher_model_bios_trial_revert(LauncherModel* m);
// Makes `path` the BIOS: clears the pending choice, refreshes the BIOS status and saves the
// sidecars. The one way both a choice and a revert store it.
void lm_bios_store_and_save(LauncherModel* m, const char* path);

// Job starts: each does nothing while a job runs.
void launcher_model_start_prepare_disc(LauncherModel* m, const char* source);
void launcher_model_start_rebuild(LauncherModel* m);
void launcher_model_request_pgo_optimize(LauncherModel* m);
void launcher_model_pgo_confirm_cancel(LauncherModel* m);
void launcher_model_pgo_confirm_accept(LauncherModel* m);
void launcher_model_request_fmv_timing_optimize(LauncherModel* m);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel* m);
void launcher_model_fmv_timing_confirm_accept(LauncherModel* m);
// Fills the job without starting it; `launcher_model_start_pending_mod_import` starts it on a
// later frame.
void launcher_model_import_mod_resource(LauncherModel* m, const char* package_id, const char* feature_id,
                                        const char* resource_id, const char* resource_path);
void launcher_model_start_pending_mod_import(LauncherModel* m);
void launcher_model_import_dlc(LauncherModel* m, const char* path);
// Kind 5 when no job runs, the host can prepare a BIOS and a BIOS path is chosen.
void launcher_model_begin_bios_prepare(LauncherModel* m);
// Kind 2 with its title, status, argument (1 install, 2 update, 0 otherwise) and optional archive.
void launcher_model_begin_toolchain_job(LauncherModel* m, int arg, const char* archive, const char* title,
                                        const char* status);

// Applies progress and a finished job's result; once per frame.
void launcher_model_poll_prepare_disc(LauncherModel* m);
// Waits for a running worker to end (the result stays for the next poll).
void launcher_model_jobs_drain();
