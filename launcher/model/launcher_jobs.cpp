// launcher_jobs.cpp — the job record, the worker thread and the poll that applies results.
#include "launcher/model/launcher_jobs.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "launcher/model/launcher_bios_status.h"
#include "launcher/model/launcher_media.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_text.h"

// Runs long host work, such as rebuilds, disc preparation and imports, on one worker thread and
// brings the outcome back to the model. A start function checks the model, fills the single shared
// record and launches the worker; a mod import is launched by a second call. The worker runs the
// host callback and sets `done` under the lock. The regular poll copies progress, then takes the
// result, joins the thread and applies it. `job_running` refuses a second start meanwhile, and a
// BIOS on trial is committed or reverted according to the result of the jobs that depend on it.
void launcher_model_bios_trial_commit(LauncherModel* m) {
    if (!m || !m->bios_trial) return;
    m->bios_trial = 0;
    m->bios_pending_path[0] = '\0';
    lm_persist_setup_sidecars(m);
}

// Does nothing unless a trial is active, so failure paths can call it without checking. The flag
// is cleared first, then the previous path goes back through the same store and save as any other
// BIOS choice.
void launcher_model_bios_trial_revert(LauncherModel* m) {
    if (!m || !m->bios_trial) return;
    m->bios_trial = 0;
    lm_bios_store_and_save(m, m->bios_previous_path);
}

// The path must be stored before the status is refreshed and the sidecars are written, since both
// calls are given only the model. The pending path is dropped because this choice replaces it.
void lm_bios_store_and_save(LauncherModel* m, const char* path) {
    launcher_text_copy(m->settings.bios_path, path);
    m->bios_pending_path[0] = '\0';
    launcher_model_refresh_bios_status(m);
    lm_persist_setup_sidecars(m);
}

namespace {

// The single job record, reused for every kind of job. Its text sizes are limits that the start
// functions check against and that prep_thread_main passes to the host callbacks as plain numbers,
// so a changed size must be changed in those places too.
struct LauncherPrepJob {
    LauncherModel* model;  // null when no result is waiting
    char input[512];
    char output[512];
    char error[640];
    char progress_text[256];
    char input2[512];
    char package_id[96], feature_id[96], resource_id[96];
    char resource_path[1024];
    float progress;
    int kind;
    int arg;
    int ok;
    // Set while a mod import is filled in but its thread has not been launched yet.
    int start_pending;
    int done;
    int progress_updated;
};

// Guards progress, progress_text, progress_updated, done and the hand-back of `model`. Inputs are
// written before the thread starts; the worker writes output, error and ok before `done`.
std::mutex g_prep_lock;
// One record and one thread serve the whole process, so two models cannot run jobs side by side;
// `model` tells the poll whose result is waiting.
LauncherPrepJob g_prep_job;
std::thread g_prep_thread;

// Runs on whatever thread the host callback reports from, so it writes only to the record under
// the lock and leaves the model to the poll. A null or empty text keeps the last one shown. The
// host must not call it once its callback has returned, as the record may then belong to another
// job.
void prep_progress_cb(void* user, float fraction, const char* text) {
    auto* job = static_cast<LauncherPrepJob*>(user);
    if (!job) return;
    std::lock_guard<std::mutex> lock(g_prep_lock);
    job->progress = fraction;
    if (text && *text) launcher_text_copy(job->progress_text, text);
    job->progress_updated = 1;
}

// Body of the worker. It picks the host callback by kind, turns its result into `ok`, and leaves
// texts in `output` and `error`. The callbacks run without the lock, since prep_progress_cb takes
// it and the mutex is not recursive.
void prep_thread_main(LauncherPrepJob* job) {
    job->output[0] = job->error[0] = '\0';
    job->ok = 0;
    LauncherModel* m = job->model;  // read-only here: the callbacks and their user data
    auto missing = [job](const char* text) { launcher_text_copy(job->error, text); };
    switch (job->kind) {
        case LAUNCHER_JOB_REBUILD:
            if (m->rebuild) job->ok = m->rebuild(job->input, job->output, 512, job->error, 640, prep_progress_cb, job) != 0;
            else missing("No rebuild callback.");
            break;
        case LAUNCHER_JOB_TOOLCHAIN:
            if (m->ensure_toolchain)
                job->ok = m->ensure_toolchain(job->arg, job->input2[0] ? job->input2 : nullptr, job->error, 640,
                                              prep_progress_cb, job) != 0;
            else missing("No toolchain ensure callback.");
            break;
        case LAUNCHER_JOB_PGO:
            if (m->pgo_optimize)
                job->ok = m->pgo_optimize(job->input, job->output, 512, job->error, 640, prep_progress_cb, job) != 0;
            else missing("No PGO optimize callback.");
            break;
        case LAUNCHER_JOB_FMV_TIMING:
            if (m->fmv_timing_optimize)
                job->ok = m->fmv_timing_optimize(job->input, job->output, 512, job->error, 640, prep_progress_cb, job) != 0;
            else missing("No FMV timing optimize callback.");
            break;
        case LAUNCHER_JOB_BIOS_PREPARE:
            if (m->bios_prepare) job->ok = m->bios_prepare(job->input, job->error, 640, prep_progress_cb, job) != 0;
            else missing("No BIOS prepare callback.");
            break;
        case LAUNCHER_JOB_MOD_IMPORT:
            // Without a provider slot, `ok` stays 0 and `error` stays empty; apply_result then
            // shows its own fallback text.
            if (m->mod_provider && m->mod_provider->feature_resource_import)
                job->ok = m->mod_provider->feature_resource_import(m->mod_provider->user_data, job->package_id,
                                                                   job->feature_id, job->resource_id,
                                                                   job->resource_path, job->input, prep_progress_cb,
                                                                   job, job->error, 640) != 0;
            break;
        case LAUNCHER_JOB_DLC_IMPORT:
            if (m->dlc_import) {
                job->ok = m->dlc_import(m->dlc_user, job->input, job->error, 640) != 0;
                // This callback has no output buffer, so the imported path itself is handed back
                // as the result and ends up in `dlc_installed_path`.
                if (job->ok) launcher_text_copy(job->output, job->input);
            } else {
                missing("No DLC import callback.");
            }
            break;
        default:
            // `prepare_generate` is preferred when the host gives both callbacks. `prepare_disc`
            // takes no progress callback, so the status text set at the start stays until that job
            // ends.
            if (m->prepare_generate)
                job->ok = m->prepare_generate(job->input, job->output, 512, job->error, 640, prep_progress_cb, job) != 0;
            else if (m->prepare_disc)
                job->ok = m->prepare_disc(job->input, job->output, 512, job->error, 640) != 0;
            else
                missing("No prepare callback.");
            break;
    }
    // The host may fill a buffer to its last byte, so both texts are terminated before anyone else
    // reads them.
    job->output[sizeof job->output - 1] = job->error[sizeof job->error - 1] = '\0';
    std::lock_guard<std::mutex> lock(g_prep_lock);
    // Must stay the last write to the record: once the poll sees `done` it copies the result and
    // lets the record be reused.
    job->done = 1;
}

// Zeroes the record and fills it; the model shows the job as running. No thread yet. A worker
// whose model went away unpolled still owns the record, so it is waited for first.
void fill_job(LauncherModel* m, int kind, const char* input, const char* title, const char* status) {
    // Joined before the lock is taken, because a worker that is still running needs the same lock
    // to finish; the other order would deadlock.
    if (g_prep_thread.joinable()) g_prep_thread.join();
    std::lock_guard<std::mutex> lock(g_prep_lock);
    std::memset(&g_prep_job, 0, sizeof g_prep_job);
    g_prep_job.kind = kind;
    // Negative means no progress known yet. The zero left by the memset would read as a real 0
    // percent.
    g_prep_job.progress = -1.0f;
    g_prep_job.model = m;
    launcher_text_copy(g_prep_job.input, input);
    m->job_running = 1;
    m->spinner_phase = 0.0f;
    m->job_progress = -1.0f;
    m->job_error[0] = '\0';
    launcher_text_copy(m->job_title, title);
    launcher_text_copy(m->job_status, status);
    m->revealed_error[0] = '\0';
    m->reveal_frames = 0;
}

// Takes the record back from the model so that no poll waits for a worker that never started, and
// clears `job_running` so another job can be tried. The lock must not be held by the caller.
void start_failed(LauncherModel* m) {
    {
        std::lock_guard<std::mutex> lock(g_prep_lock);
        g_prep_job.model = nullptr;
    }
    m->job_running = 0;
    launcher_text_copy(m->job_error, "Failed to start prepare thread.");
    m->job_status[0] = '\0';
}

// Starts the worker on the filled record; false (with the failure shown) when no thread starts.
bool launch_thread(LauncherModel* m) {
    if (g_prep_thread.joinable()) g_prep_thread.join();  // never assign over a live thread object
    try {
        // std::thread reports a failed start by throwing std::system_error; uncaught, it would
        // leave the model showing a job that never ends.
        g_prep_thread = std::thread(prep_thread_main, &g_prep_job);
    } catch (const std::system_error&) {
        start_failed(m);
        return false;
    }
    return true;
}

void start_job(LauncherModel* m, int kind, const char* input, const char* title, const char* status) {
    fill_job(m, kind, input, title, status);
    // The result can be ignored here, since a failed start has already put its message into
    // `job_error`.
    launch_thread(m);
}

const char* text_or(const char* host, const char* fallback) { return launcher_text_empty(host) ? fallback : host; }

// Returns the player to step 1 of the setup wizard when the job was started from setup or setup
// still needs generated sources. The resume flag is used up either way. apply_result also calls
// this after a successful BIOS preparation.
void reopen_wizard_after_failure(LauncherModel* m) {
    if (m->setup_resume_after_job || m->setup_requires_generate) {
        m->setup_wizard_open = 1;
        m->setup_step = 1;
    }
    m->setup_resume_after_job = 0;
}

// Must be called without g_prep_lock held, whatever the name suggests: fill_job takes that lock
// itself. The caller makes sure that a medium is selected and no job is running.
void begin_rebuild_locked(LauncherModel* m) {
    start_job(m, LAUNCHER_JOB_REBUILD, m->media_path, "", text_or(m->rebuild_progress_text, "Building game…"));
}

void start_media_job(LauncherModel* m, int kind, uint8_t* confirm, const char* empty_message) {
    *confirm = 0;
    // The confirmation has already been cleared at this point, so the question closes even when
    // the job is refused. Any kind other than LAUNCHER_JOB_PGO is handled as the FMV timing job.
    if (m->job_running) return;
    if (!m->media_path[0]) {
        launcher_text_copy(m->job_error, empty_message);
        return;
    }
    if (kind == LAUNCHER_JOB_PGO)
        start_job(m, kind, m->media_path, "Optimize FMV Playback",
                  text_or(m->pgo_progress_text, "Optimizing FMV (instrument → train → rebuild)…"));
    else
        start_job(m, kind, m->media_path, "Apply FMV Timing Opt",
                  text_or(m->fmv_timing_progress_text, "Regenerating sources and rebuilding…"));
}

// Turns a finished job into model state. It runs after the poll has joined the worker and cleared
// `job_running`, which allows the default case to start a follow-up job from here.
void apply_result(LauncherModel* m, int kind, bool ok, const char* output, const char* error) {
    // The worker's own error text wins; the fallback appears only when the callback failed without
    // saying why.
    auto fail_text = [&](const char* fallback) { launcher_text_copy(m->job_error, error[0] ? error : fallback); };
    switch (kind) {
        case LAUNCHER_JOB_REBUILD:
        case LAUNCHER_JOB_PGO:
        case LAUNCHER_JOB_FMV_TIMING: {
            const char* fallback = kind == LAUNCHER_JOB_PGO ? "FMV optimize failed."
                                   : kind == LAUNCHER_JOB_FMV_TIMING ? "FMV timing apply failed."
                                                                     : "Rebuild failed.";
            // Success needs a program path as well: a callback that reports success with an empty
            // output is handled as a failure.
            if (ok && output[0]) {
                launcher_text_copy(m->rebuilt_program_path, output);
                launcher_model_bios_trial_commit(m);
                m->setup_resume_after_job = 0;
                // The commit above writes the sidecars only when a BIOS trial was active, so they
                // are written here for the other case too, with the resume flag already cleared.
                lm_persist_setup_sidecars(m);
                m->sources_ready = 1;
                launcher_text_copy(m->job_status, kind == LAUNCHER_JOB_PGO ? text_or(m->pgo_exit_text, "FMV optimize complete.")
                                                  : kind == LAUNCHER_JOB_FMV_TIMING
                                                      ? text_or(m->fmv_timing_exit_text, "FMV timing applied.")
                                                      : text_or(m->rebuild_exit_text, "Build complete."));
                m->job_error[0] = '\0';
                if (m->restart_after_rebuild) {
                    launcher_text_copy(m->job_status, kind == LAUNCHER_JOB_PGO ? "FMV optimize complete — restarting…"
                                                      : kind == LAUNCHER_JOB_FMV_TIMING
                                                          ? "FMV timing applied — restarting…"
                                                          : "Build complete — restarting…");
                    m->exit_request = 3;
                }
            } else {
                // The BIOS under trial did not lead to a working build, so the previous path is
                // restored before the wizard opens again.
                launcher_model_bios_trial_revert(m);
                m->job_status[0] = '\0';
                fail_text(fallback);
                reopen_wizard_after_failure(m);
            }
            break;
        }
        case LAUNCHER_JOB_TOOLCHAIN:
            m->job_title[0] = '\0';
            if (ok) {
                m->toolchain_update_skipped = 0;
                m->toolchain_ready = 1;
                m->setup_step = 1;
                launcher_text_copy(m->job_status, "Build tools ready — continue with BIOS and disc.");
                m->job_error[0] = '\0';
            } else {
                m->job_status[0] = '\0';
                fail_text("Toolchain install failed.");
            }
            break;
        case LAUNCHER_JOB_BIOS_PREPARE:
            m->job_title[0] = '\0';
            if (ok) {
                // The commit must come before the status refresh, so the status is read with the
                // trial already closed.
                launcher_model_bios_trial_commit(m);
                launcher_model_refresh_bios_status(m);
                m->job_error[0] = '\0';
                launcher_text_copy(m->job_status, text_or(m->bios_prepare_done_text, "BIOS ready."));
            } else {
                launcher_model_bios_trial_revert(m);
                m->job_status[0] = '\0';
                fail_text("BIOS prepare failed.");
            }
            reopen_wizard_after_failure(m);
            break;
        case LAUNCHER_JOB_MOD_IMPORT:
            m->job_title[0] = m->job_status[0] = '\0';
            launcher_text_copy(m->mods_message, ok ? "Content imported. Changes apply on PLAY."
                                                   : (error[0] ? error : "Content import failed; previous selection retained."));
            break;
        case LAUNCHER_JOB_DLC_IMPORT:
            // Cleared for success and failure alike; launcher_model_import_dlc set it before the
            // thread started.
            m->dlc_busy = 0;
            m->job_title[0] = m->job_error[0] = m->job_status[0] = '\0';
            m->dlc_failed = ok ? 0 : 1;
            if (ok) {
                launcher_text_copy(m->dlc_installed_path, output);
                launcher_text_copy(m->dlc_message,
                                   m->game_running ? "DLC installed. Restart the game to use it." : "DLC installed.");
            } else {
                launcher_text_copy(m->dlc_message, error[0] ? error : "DLC import failed.");
            }
            break;
        default:
            if (ok && output[0]) {
                const std::string prepared = output;
                if (m->disc_prepared) m->disc_prepared(prepared.c_str());
                launcher_model_set_rom(m, prepared.c_str());
                m->job_error[0] = '\0';
                // With a build to follow, the BIOS trial and the resume flag are left as they are.
                // The rebuild's own result then commits or reverts the trial, and a failed build
                // can still reopen the wizard.
                if (m->rebuild_after_generate && m->rebuild) {
                    launcher_text_copy(m->job_status, text_or(m->generate_done_text, "Sources ready — starting build…"));
                    begin_rebuild_locked(m);
                } else {
                    launcher_model_bios_trial_commit(m);
                    m->setup_resume_after_job = 0;
                    m->sources_ready = 1;
                    launcher_text_copy(m->job_status, text_or(m->generate_done_text, "Disc ready."));
                }
            } else {
                launcher_model_bios_trial_revert(m);
                m->job_status[0] = '\0';
                fail_text("Disc prepare failed.");
                reopen_wizard_after_failure(m);
                // After a failed preparation, profiles that ask for it get the disc verified, and
                // only a verdict of 3 marks the disc as refused.
                if (m->profile && m->profile->verify_disc == 1) {
                    launcher_model_run_verify(m);
                    m->disc_refused = m->disc_verdict == 3 ? 1 : 0;
                }
            }
            break;
    }
}

}  // namespace

void launcher_model_start_prepare_disc(LauncherModel* m, const char* source) {
    if (!m || m->job_running || (!m->prepare_generate && !m->prepare_disc) || launcher_text_empty(source)) return;
    // Refused instead of cut, because the record holds 511 bytes and a terminator, and a shortened
    // path would name another file.
    if (std::strlen(source) >= 512) {
        launcher_text_copy(m->job_error, "The system source path is too long.");
        return;
    }
    // The caller may pass a pointer into the model's own texts, which launcher_model_set_rom can
    // overwrite, so the path is copied first.
    const std::string src = source;
    // Without a setup host the source becomes the selected medium at once, unless it already is.
    // With one, the selection changes only when the prepared output comes back.
    if (!m->setup_host) {
        if (std::strcmp(m->media_path, src.c_str()) != 0 || !m->media_selected) launcher_model_set_rom(m, src.c_str());
        lm_persist_setup_sidecars(m);
    }
    start_job(m, LAUNCHER_JOB_PREPARE_DISC, src.c_str(), "", text_or(m->generate_progress_text, "Preparing disc image…"));
}

void launcher_model_start_rebuild(LauncherModel* m) {
    if (!m || m->job_running || !m->rebuild) return;
    if (!m->media_path[0]) {
        launcher_text_copy(m->job_error, "Select a ROM before rebuilding.");
        return;
    }
    begin_rebuild_locked(m);
}

void launcher_model_request_pgo_optimize(LauncherModel* m) {
    if (m && m->pgo_optimize && !m->job_running) m->pgo_confirm_pending = 1;
}
void launcher_model_pgo_confirm_cancel(LauncherModel* m) {
    if (m) m->pgo_confirm_pending = 0;
}
void launcher_model_pgo_confirm_accept(LauncherModel* m) {
    // The pending flag is passed by address so that start_media_job clears it before its own
    // checks.
    if (m) start_media_job(m, LAUNCHER_JOB_PGO, &m->pgo_confirm_pending, "Select a disc image before optimizing FMV.");
}
void launcher_model_request_fmv_timing_optimize(LauncherModel* m) {
    if (m && m->fmv_timing_optimize && !m->job_running) m->fmv_timing_confirm_pending = 1;
}
void launcher_model_fmv_timing_confirm_cancel(LauncherModel* m) {
    if (m) m->fmv_timing_confirm_pending = 0;
}
void launcher_model_fmv_timing_confirm_accept(LauncherModel* m) {
    if (m)
        start_media_job(m, LAUNCHER_JOB_FMV_TIMING, &m->fmv_timing_confirm_pending,
                        "Select a disc image before applying FMV timing.");
}

// Fills the job but does not launch it. The model already shows it as running, which blocks other
// jobs, and the thread starts in launcher_model_start_pending_mod_import. Until then the poll only
// moves the spinner, because `done` is still 0.
void launcher_model_import_mod_resource(LauncherModel* m, const char* package_id, const char* feature_id,
                                        const char* resource_id, const char* resource_path) {
    if (!m || m->job_running || !m->mod_provider || !m->mod_provider->feature_resource_import) return;
    // A patched image, when there is one, is what the import works on; the selected medium is the
    // fallback.
    const char* media = m->patched_media_path[0] ? m->patched_media_path : m->media_path;
    if (!media[0]) {
        launcher_text_copy(m->mods_message, "Select your game image before importing content.");
        return;
    }
    auto fits = [](const char* s, size_t limit) { return !launcher_text_empty(s) && std::strlen(s) < limit; };
    // The limits equal the record's field sizes, so an id of 95 bytes passes and one of 96 is
    // refused. Nothing is cut, since a shortened id could name a different resource.
    if (!fits(package_id, 96) || !fits(feature_id, 96) || !fits(resource_id, 96) || !fits(resource_path, 1024) ||
        std::strlen(media) >= 512) {
        launcher_text_copy(m->mods_message, "The selected resource path is too long or invalid.");
        return;
    }
    fill_job(m, LAUNCHER_JOB_MOD_IMPORT, media, "Importing game content", "Checking your files and preparing content...");
    // These fields must be written after fill_job, which zeroes the record, and before the thread
    // is launched.
    launcher_text_copy(g_prep_job.package_id, package_id);
    launcher_text_copy(g_prep_job.feature_id, feature_id);
    launcher_text_copy(g_prep_job.resource_id, resource_id);
    launcher_text_copy(g_prep_job.resource_path, resource_path);
    g_prep_job.start_pending = 1;
}

void launcher_model_start_pending_mod_import(LauncherModel* m) {
    if (!m || !m->job_running) return;
    {
        std::lock_guard<std::mutex> lock(g_prep_lock);
        // The flag is tested and cleared under the lock, so repeated calls launch the import once.
        // A job that belongs to another model, or one already started, is left alone.
        if (g_prep_job.model != m || !g_prep_job.start_pending) return;
        g_prep_job.start_pending = 0;
    }
    m->revealed_error[0] = '\0';
    m->reveal_frames = 0;
    // The lock is released by now, as start_failed takes it again. The failure text is copied
    // because mod results are shown through `mods_message`.
    if (!launch_thread(m)) launcher_text_copy(m->mods_message, m->job_error);
}

void launcher_model_import_dlc(LauncherModel* m, const char* path) {
    if (!m || m->job_running || !m->dlc_import || launcher_text_empty(path)) return;
    if (std::strlen(path) >= 512) {
        m->dlc_failed = 1;
        launcher_text_copy(m->dlc_message, "DLC path is too long.");
        return;
    }
    m->dlc_busy = 1;
    fill_job(m, LAUNCHER_JOB_DLC_IMPORT, path, "Importing DLC", "Checking and installing the DLC pack...");
    // No result will reach apply_result when the thread does not start, so the busy and failed
    // flags have to be settled here.
    if (!launch_thread(m)) {
        m->dlc_busy = 0;
        m->dlc_failed = 1;
        launcher_text_copy(m->dlc_message, m->job_error);
    }
}

void launcher_model_begin_bios_prepare(LauncherModel* m) {
    if (!m || m->job_running || !m->bios_prepare || !m->settings.bios_path[0]) return;
    start_job(m, LAUNCHER_JOB_BIOS_PREPARE, m->settings.bios_path, text_or(m->bios_prepare_title, "Prepare this BIOS"),
              text_or(m->bios_prepare_progress_text, "Compiling your BIOS for this build…"));
}

void launcher_model_begin_toolchain_job(LauncherModel* m, int arg, const char* archive, const char* title,
                                        const char* status) {
    if (!m || m->job_running) return;
    fill_job(m, LAUNCHER_JOB_TOOLCHAIN, "", title, status);
    g_prep_job.arg = arg;
    // Written after fill_job has zeroed the record. An empty archive reaches the host as a null
    // pointer.
    launcher_text_copy(g_prep_job.input2, archive);
    launch_thread(m);
}

// Meant to be called again and again while a job runs; it never waits for unfinished work. Each
// call moves the spinner, passes on new progress, and applies the result once the worker has set
// `done`.
void launcher_model_poll_prepare_disc(LauncherModel* m) {
    if (!m || !m->job_running) return;
    m->spinner_phase += 0.02f;
    // At 0.02 a call, the phase goes back to 0 after about 50 calls.
    if (m->spinner_phase > 1.0f) m->spinner_phase = 0.0f;
    int kind = 0;
    bool ok = false;
    char output[512], error[640];
    {
        std::lock_guard<std::mutex> lock(g_prep_lock);
        if (g_prep_job.model != m) return;
        if (g_prep_job.progress_updated) {
            // A negative fraction means the host has no figure to give, so the last known progress
            // stays on screen while the text may still change.
            if (g_prep_job.progress >= 0.0f) m->job_progress = g_prep_job.progress;
            if (g_prep_job.progress_text[0]) launcher_text_copy(m->job_status, g_prep_job.progress_text);
            g_prep_job.progress_updated = 0;
        }
        if (!g_prep_job.done) return;
        kind = g_prep_job.kind;
        ok = g_prep_job.ok != 0;
        // The result is copied to locals because apply_result may start the follow-up build, and
        // fill_job then zeroes the record while these texts are still in use.
        launcher_text_copy(output, g_prep_job.output);
        launcher_text_copy(error, g_prep_job.error);
        g_prep_job.model = nullptr;
    }
    if (g_prep_thread.joinable()) g_prep_thread.join();
    // Cleared before the result is applied: a follow-up job started there sets it to 1 again, and
    // clearing it afterwards would hide that job.
    m->job_running = 0;
    m->job_progress = -1.0f;
    apply_result(m, kind, ok, output, error);
}

// Blocks until the worker has finished, however long the host callback takes, and applies no
// result. The worker reads the model for its callbacks, so the model must outlive this call when a
// job is running.
void launcher_model_jobs_drain() {
    if (g_prep_thread.joinable()) g_prep_thread.join();
}
