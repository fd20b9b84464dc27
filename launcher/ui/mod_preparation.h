// mod_preparation.h — committing the player's mod selection before the game starts.
//
// Play commits the selection through the mod provider for the media the game starts with. A
// provider with empty asynchronous slots is committed at once on the UI thread (`mod_commit_launch`,
// also the road when no preparation object is published). A provider that prepares in the
// background (`prepare_with_progress`, or `prepare_before_launch` set) gets its work queued on one
// worker thread (`LauncherModCommitJob`) while the loop keeps drawing the "Preparing game" window;
// the loop then turns the finished job into play or into a notice on the Mods view.
//
// Threads: everything here runs on the UI thread except the job body and the provider's progress
// operation, which calls `report` from the worker. `done` and `cancel` are atomics (release store,
// acquire load); `progress` and `stage` live under the job's mutex; the other job fields are
// written before the thread starts, or by the worker before `done` and read after it. One job at a
// time: it is joined before another is queued and before the object is destroyed. Provider calls
// may throw; every throw is caught on the thread it happens on and becomes a failure text.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "launcher/capi/launcher_mod_capi.h"
#include "launcher/launcher_theme.h"

struct LauncherModel;

// Puts the provider's reason for the last refusal into the model's notice line, or "The mod
// operation failed." when it gives none.
void mod_note_error(LauncherModel* m);
// Commits for the effective media path and checks the BIOS again where that applies. False (with
// the notice written) on a refused commit or an unusable BIOS; true without a model or provider.
bool mod_commit_launch(LauncherModel* m);

using ModCommitFn = int (*)(void* user, const char* media_path);
using ModProgressFn = int (*)(void* user, const char* media_path, HolvanModCommitReportFn report, void* ctx);
using ModErrorFn = const char* (*)(void* user);
using ModStateFn = int (*)(void* user, const char* media_path);

struct LauncherModCommitJob {
    LauncherModCommitJob() = default;
    LauncherModCommitJob(const LauncherModCommitJob&) = delete;
    LauncherModCommitJob& operator=(const LauncherModCommitJob&) = delete;
    // Joins a thread still running (after asking it to cancel when it reports progress).
    ~LauncherModCommitJob();

    std::thread thread;
    std::atomic<bool> done{false};
    std::atomic<bool> cancel{false};
    std::mutex lock;
    float progress = -1.0f;  // 0..1, or -1 while unknown (under `lock`)
    char stage[1024] = {};   // the provider's current step (under `lock`)
    bool running = false;        // queued, its end not evaluated yet
    bool start_pending = false;  // the worker still has to be started
    bool success = false;
    ModCommitFn commit = nullptr;
    ModProgressFn job_fn = nullptr;
    ModErrorFn error = nullptr;
    void* user = nullptr;
    std::string path;
    char job_error[1024] = {};

    // Starts the worker. The previous thread must have been joined.
    void start();
    // Joins a joinable thread.
    void join();
    // The progress callback: 0 once cancelled, else stores the fraction (outside 0..1 or NaN:
    // -1) and the text cut to 1,023 bytes at a UTF-8 boundary.
    static int report(void* ctx, float fraction, const char* text);
    // Copies progress and stage under the lock.
    void snapshot(float* fraction, std::string* stage_text);

private:
    void body();
};

// Result codes of queue and request.
enum { MOD_PREP_READY = 1, MOD_PREP_QUEUED = 2, MOD_PREP_FAILED = 3 };

struct LauncherModPreparation {
    LauncherModCommitJob job;
    const HolvanLauncherCModProvider* observed_provider = nullptr;
    std::string observed_path;
    uint64_t observed_revision = 0;
    bool observing = false;
    bool for_launch = false;
    bool failed = false;
    bool prepare_job = false;
    ModCommitFn commit = nullptr;
    ModStateFn prepare = nullptr;
    ModErrorFn error = nullptr;
    void* user = nullptr;
    std::string path;
    char error_text[1024] = {};
    bool close_when_done = false;

    int queue(const HolvanLauncherCModProvider* provider, const char* media_path, bool launch);
    bool observe(const HolvanLauncherCModProvider* provider, const char* media_path, uint64_t revision);
    bool read_revision(const HolvanLauncherCModProvider* provider, uint64_t* out);
    int request(const HolvanLauncherCModProvider* provider, const char* media_path, bool launch);
};

// ---- The launcher loop's side ----
// The loop's preparation object while the loop runs (null before and after).
LauncherModPreparation* launcher_mod_preparation();
void launcher_mod_preparation_publish(LauncherModPreparation* prep);

// Play after its own checks: commits directly, or queues the job. True when the game may start
// now (the model's exit code is then 1); false when it failed (notice, Mods view, launch idle) or
// a job now runs (the launch stays announced).
bool mod_preparation_play(LauncherModel* m, LauncherModPreparation* prep);
// Whether the screen is idle enough for the background check: the media verified, no setup
// wizard, no netplay or sign-in view, no popup open, no item active and no model job running.
bool mod_preparation_idle_ready(const LauncherModel* m);
// The background check of one frame: prepares a changed selection ahead of Play. The loop calls
// it only when the media is verified and the screen is idle (no wizard, popup, active item, job).
void mod_preparation_idle_check(LauncherModel* m, LauncherModPreparation* prep);
// Once per frame: starts a pending worker, and evaluates a finished job (play, close, notice).
// `close_requested` tells that the window was asked to close; true when the loop should end now.
bool mod_preparation_frame(LauncherModel* m, LauncherModPreparation* prep, bool close_requested);
// The window was asked to close while a job runs: closes once the job ends, cancelling it first.
void mod_preparation_close(LauncherModPreparation* prep);
// Before the object goes: cancels a job that reports progress and joins its thread.
void mod_preparation_end(LauncherModPreparation* prep);
// The "Preparing game" window, drawn while a job runs.
void draw_mod_preparation_modal(LauncherModPreparation* prep, const LauncherTheme& th);
