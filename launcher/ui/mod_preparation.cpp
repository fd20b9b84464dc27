// mod_preparation.cpp — the mod commit before launch (see the header).
#include "launcher/ui/mod_preparation.h"

#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "launcher/launcher_i18n.h"
#include "launcher/model/launcher_bios.h"
#include "launcher/model/launcher_bios_status.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/model/launcher_setup.h"
#include "launcher/shell/launcher_debug.h"

namespace {

// Runs the mod provider's commit ahead of play, either directly on the UI thread or through one
// queued worker job. A Play press or the idle check enters through request or queue, which fills
// the job but starts no thread. The next mod_preparation_frame starts the worker, and a later one
// joins it and turns the outcome into play, a close or a notice. A job that only prepares is
// followed by a second state check and the commit on the UI thread. Failures travel as text in
// error_text or job_error, and failure_text picks the one to show.
constexpr const char* kFailed = "The mod operation failed.";
constexpr const char* kPrepareThrew = "The mod preparation callback raised an exception.";
constexpr const char* kCommitThrew = "The mod commit callback raised an exception.";
constexpr const char* kWorkerThrew = "The mod operation raised an exception.";

// Borrowed pointer: nothing here deletes the object, so whoever publishes it has to publish null
// before it is destroyed.
LauncherModPreparation* s_launch_commit = nullptr;

const char* tr(const char* text) { return launcher_i18n_text(text); }

// Copies `src` (null as empty) into `dst`, cut to cap - 1 bytes without splitting a UTF-8 sequence.
void copy_cut(char* dst, size_t cap, const char* src) {
    if (!src) src = "";
    size_t n = 0;
    while (n + 1 < cap && src[n]) ++n;
    // With cap 4 and the bytes 61 62 C3 A9, n stops at 3 on the continuation byte A9 and steps
    // back to 2, so only "ab" is copied and the two-byte character is dropped whole. If src[n]
    // already starts a character, nothing is stepped back.
    if (src[n])  // cut: step back over the continuation bytes of a split character
        while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;
    std::memcpy(dst, src, n);
    dst[n] = 0;
}
// Deduces the capacity from the array, so the limit always matches the buffer it is used with.
template <size_t N>
void copy_cut(char (&dst)[N], const char* src) {
    copy_cut(dst, N, src);
}

// The provider's error text, or the fallback when it gives none (or throws while asked).
const char* error_or_fallback(ModErrorFn error, void* user) {
    // The result may point into the provider's own memory, so callers copy it at once instead of
    // keeping it.
    if (!error) return kFailed;
    try {
        const char* why = error(user);
        return why && *why ? why : kFailed;
    } catch (...) {
        return kFailed;
    }
}

const char* what_or_fallback(const std::exception& e) { return e.what() && *e.what() ? e.what() : kFailed; }

void set_notice(LauncherModel* m, const char* text) { copy_cut(m->launch_message, text); }

// The failure text of the preparation, else the job's.
const char* failure_text(const LauncherModPreparation* prep) {
    // error_text wins when both are set. That works because request and mod_preparation_play clear
    // it before a new attempt, so a worker's failure is not hidden behind an older text.
    return prep->error_text[0] ? prep->error_text : prep->job.job_error;
}

// Ends a launch that failed after it was queued; the notice is written first, then the launch is
// finished with 0 and the Mods view is opened.
void fail(LauncherModel* m, LauncherModPreparation* prep) {
    set_notice(m, failure_text(prep));
    launcher_model_launch_finish(m, 0);
    launcher_model_set_view(m, LAUNCHER_VIEW_MODS);
}

void play(LauncherModel* m) {
    m->launch_message[0] = 0;
    m->exit_code = 1;
}

// A direct commit without the BIOS check (a host-managed launcher, or a provider that commits
// synchronously); the failure text goes to the preparation.
bool commit_now(LauncherModPreparation* prep, const HolvanLauncherCModProvider* p, const char* path) {
    try {
        if (p->commit(p->user_data, path ? path : "")) return true;
        copy_cut(prep->error_text, error_or_fallback(p->error, p->user_data));
    } catch (const std::exception& e) {
        copy_cut(prep->error_text, what_or_fallback(e));
    } catch (...) {
        copy_cut(prep->error_text, kCommitThrew);
    }
    return false;
}

// Reads the revision, observes it and asks for a preparation; a failed read or observe is 3.
int observe_and_request(LauncherModPreparation* prep, const HolvanLauncherCModProvider* p, const char* path,
                        bool launch) {
    uint64_t revision = 0;
    // The revision is read before the work is requested. A selection changed while the job runs
    // then differs from the recorded revision, and the idle check prepares it again; reading it
    // afterwards would hide that change.
    if (!prep->read_revision(p, &revision) || !prep->observe(p, path, revision)) return MOD_PREP_FAILED;
    return prep->request(p, path, launch);
}

}  // namespace

// ---- Shared notice and the direct commit ----

void mod_note_error(LauncherModel* m) {
    if (!m) return;
    const HolvanLauncherCModProvider* p = m->mod_provider;
    set_notice(m, p ? error_or_fallback(p->error, p->user_data) : kFailed);
}

bool mod_commit_launch(LauncherModel* m) {
    if (!m) return true;
    const HolvanLauncherCModProvider* p = m->mod_provider;
    if (p && p->commit) {
        LauncherModPreparation scratch;  // holds the failure text only
        if (!commit_now(&scratch, p, launcher_model_effective_rom_path(m))) {
            set_notice(m, scratch.error_text);
            return false;
        }
    }
    // The commit has already happened here, so an unusable BIOS refuses the launch but does not
    // undo the committed selection.
    if (m->bios_verify && launcher_model_bios_applies(m)) {
        launcher_model_refresh_bios_status(m);
        if (!m->bios_ok) {
            set_notice(m, m->bios_message);
            return false;
        }
    }
    return true;
}

// ---- The job ----

LauncherModCommitJob::~LauncherModCommitJob() {
    // Destroying a joinable std::thread terminates the process, so the join is mandatory. Cancel
    // is set only for a job with a progress callback, since a plain commit has no way to hear it
    // and simply runs to its end.
    if (thread.joinable()) {
        if (job_fn) cancel.store(true, std::memory_order_release);
        thread.join();
    }
}

void LauncherModCommitJob::start() {
    start_pending = false;
    // Assigning over a thread that is still joinable would terminate the process. The fields
    // written by queue are visible to the worker because starting a thread synchronizes with its
    // body.
    thread = std::thread([this] { body(); });
}

void LauncherModCommitJob::join() {
    if (thread.joinable()) thread.join();
}

// Runs on the worker. Nothing may escape it, since an exception leaving a thread function
// terminates the process, so each throw becomes job_error with success false.
void LauncherModCommitJob::body() {
    bool ok = false;
    try {
        // The progress operation is preferred; the plain commit runs only when job_fn is null, and
        // a job with neither counts as failed.
        ok = job_fn ? job_fn(user, path.c_str(), &LauncherModCommitJob::report, this) != 0
                    : (commit && commit(user, path.c_str()) != 0);
        if (!ok) copy_cut(job_error, error_or_fallback(error, user));
    } catch (const std::exception& e) {
        ok = false;
        copy_cut(job_error, what_or_fallback(e));
    } catch (...) {
        ok = false;
        copy_cut(job_error, kWorkerThrew);
    }
    success = ok;
    // Must stay the last write: the release store publishes success and job_error to the UI
    // thread, which reads them only after its acquire load sees done.
    done.store(true, std::memory_order_release);
}

int LauncherModCommitJob::report(void* ctx, float fraction, const char* text) {
    auto* job = static_cast<LauncherModCommitJob*>(ctx);
    if (!job || job->cancel.load(std::memory_order_acquire)) return 0;
    {
        std::lock_guard<std::mutex> hold(job->lock);
        // 0.25 is stored as it is, while 1.5 or -0.2 becomes -1, which the window shows as unknown
        // progress.
        job->progress = (fraction >= 0.0f && fraction <= 1.0f) ? fraction : -1.0f;  // NaN fails both
        copy_cut(job->stage, text);
    }
    // Cancel is looked at again so that a press arriving while the text was being copied is
    // answered by this call and not only by the next report.
    return job->cancel.load(std::memory_order_acquire) ? 0 : 1;
}

void LauncherModCommitJob::snapshot(float* fraction, std::string* stage_text) {
    // One lock covers both copies, so the fraction and the step text come from the same report.
    // Either output may be null.
    std::lock_guard<std::mutex> hold(lock);
    if (fraction) *fraction = progress;
    if (stage_text) *stage_text = stage;
}

// ---- The preparation ----

int LauncherModPreparation::queue(const HolvanLauncherCModProvider* p, const char* media_path, bool launch) {
    // A running job keeps the copies its end is evaluated with.
    if (!p || !p->commit || job.running) return MOD_PREP_FAILED;
    // Decides what the finished job means: true when it only prepared and the commit is still to
    // be made by mod_preparation_frame, false when the job itself was the commit.
    prepare_job = p->prepare_with_progress != nullptr;
    for_launch = launch;
    commit = p->commit;
    prepare = p->preparation_state;
    error = p->error;
    user = p->user_data;
    try {
        // The path is copied because the job outlives this call; the job gets its own copy below,
        // so the worker never reads the preparation's fields.
        path = media_path ? media_path : "";
    } catch (const std::exception& e) {
        copy_cut(error_text, what_or_fallback(e));
        return MOD_PREP_FAILED;
    }
    try {
        job.path = path;
    } catch (const std::exception& e) {
        copy_cut(job.job_error, what_or_fallback(e));
        return MOD_PREP_FAILED;
    }
    job.commit = commit;
    job.error = error;
    job.user = user;
    // May end up null when the provider has neither progress operation; the worker then uses the
    // plain commit, and the job cannot be cancelled.
    job.job_fn = prepare_job ? p->prepare_with_progress : p->commit_with_progress;
    // Flags left from the previous job are reset before the new one starts. A stale cancel would
    // make the first report return 0, and a stale done would have the job evaluated before it ran.
    job.cancel.store(false, std::memory_order_release);
    {
        std::lock_guard<std::mutex> hold(job.lock);
        job.progress = -1.0f;
        job.stage[0] = 0;
    }
    job.job_error[0] = 0;
    job.success = false;
    job.done.store(false, std::memory_order_release);
    job.running = true;
    // No thread exists yet, but running already blocks a second queue and shows the window.
    job.start_pending = true;
    return MOD_PREP_QUEUED;
}

bool LauncherModPreparation::observe(const HolvanLauncherCModProvider* p, const char* media_path, uint64_t revision) {
    try {
        // The path comes first because it is the only assignment that can throw; on failure the
        // provider and revision of the previous observation stay untouched.
        observed_path = media_path ? media_path : "";
    } catch (const std::exception& e) {
        copy_cut(error_text, what_or_fallback(e));
        return false;
    }
    observed_provider = p;
    observed_revision = revision;
    observing = true;
    failed = false;
    return true;
}

// Each failure sets failed as well as the text, which keeps the idle check from calling a broken
// provider every frame.
bool LauncherModPreparation::read_revision(const HolvanLauncherCModProvider* p, uint64_t* out) {
    if (!p || !p->revision) {
        copy_cut(error_text, kFailed);
        failed = true;
        return false;
    }
    try {
        const uint64_t value = p->revision(p->user_data);
        if (out) *out = value;
        return true;
    } catch (const std::exception& e) {
        copy_cut(error_text, what_or_fallback(e));
    } catch (...) {
        copy_cut(error_text, kPrepareThrew);
    }
    failed = true;
    return false;
}

// Asks the provider how far the selection is: 1 means prepared, 0 means work is needed and gets
// queued, and another value is a refusal with the provider's reason. Without a state callback the
// work is queued unconditionally.
int LauncherModPreparation::request(const HolvanLauncherCModProvider* p, const char* media_path, bool launch) {
    error_text[0] = 0;
    if (!p || !p->preparation_state) return queue(p, media_path, launch);
    int state = 0;
    try {
        state = p->preparation_state(p->user_data, media_path);
    } catch (const std::exception& e) {
        copy_cut(error_text, what_or_fallback(e));
        failed = true;
        return MOD_PREP_FAILED;
    } catch (...) {
        copy_cut(error_text, kPrepareThrew);
        failed = true;
        return MOD_PREP_FAILED;
    }
    if (state == 1) {
        // A provider with prepare_with_progress commits separately from preparing, so a launch
        // still has to commit here. For a background check, or a provider whose job is the commit
        // itself, state 1 needs nothing more.
        if (!(launch && p->prepare_with_progress) || !p->commit) return MOD_PREP_READY;
        return commit_now(this, p, media_path) ? MOD_PREP_READY : MOD_PREP_FAILED;
    }
    if (state == 0) return queue(p, media_path, launch);
    copy_cut(error_text, error_or_fallback(p->error, p->user_data));
    return MOD_PREP_FAILED;
}

// ---- The loop's side ----

LauncherModPreparation* launcher_mod_preparation() { return s_launch_commit; }
void launcher_mod_preparation_publish(LauncherModPreparation* prep) { s_launch_commit = prep; }

bool mod_preparation_play(LauncherModel* m, LauncherModPreparation* prep) {
    if (!m) return false;
    // Without a preparation object there is no worker to use, so this road commits synchronously
    // and also checks the BIOS.
    if (!prep) {
        if (mod_commit_launch(m)) {
            play(m);
            return true;
        }
        launcher_model_set_view(m, LAUNCHER_VIEW_MODS);
        return false;
    }
    if (prep->job.running) return false;  // nothing new while a job runs
    prep->error_text[0] = 0;
    // A Play press is a fresh attempt, so a failure remembered by the idle check does not block
    // it.
    prep->failed = false;
    const HolvanLauncherCModProvider* p = m->mod_provider;
    const char* path = launcher_model_effective_rom_path(m);
    // With no provider or no commit there is nothing to apply, and the game starts right away.
    if (!p || !p->commit) {
        play(m);
        return true;
    }
    int result;
    // Host-managed launchers always commit on this thread, whatever asynchronous slots the
    // provider fills. Otherwise the branches follow those slots: a provider with only commit ends
    // in commit_now, one with prepare_before_launch but no state or revision callback is queued
    // blindly, and one with both is observed first so that the idle check does not repeat the
    // work.
    if (m->host_managed) {
        result = commit_now(prep, p, path) ? MOD_PREP_READY : MOD_PREP_FAILED;
    } else if (p->prepare_with_progress) {
        if (!p->preparation_state) result = prep->queue(p, path, true);
        else if (p->revision) result = observe_and_request(prep, p, path, true);
        else result = prep->request(p, path, true);
    } else if (!p->prepare_before_launch) {
        result = commit_now(prep, p, path) ? MOD_PREP_READY : MOD_PREP_FAILED;
    } else if (!p->preparation_state || !p->revision) {
        result = prep->queue(p, path, true);
    } else {
        result = observe_and_request(prep, p, path, true);
    }
    if (result == MOD_PREP_READY) {
        play(m);
        return true;
    }
    if (result == MOD_PREP_FAILED) {
        set_notice(m, failure_text(prep));
        launcher_model_set_view(m, LAUNCHER_VIEW_MODS);
    }
    // A queued job also ends here, without a notice or a view change; mod_preparation_frame
    // decides the launch later.
    return false;
}

bool mod_preparation_idle_ready(const LauncherModel* m) {
    if (!m || m->media_state != 1 || m->setup_wizard_open || m->job_running) return false;
    switch (m->view) {
        case LAUNCHER_VIEW_NETPLAY:
        case LAUNCHER_VIEW_LOBBY:
        case LAUNCHER_VIEW_NETPLAY_MODE:
        case LAUNCHER_VIEW_SIGN_IN:
            return false;
        default:
            break;
    }
    // The two flags make ImGui ignore the popup's identity and search the whole popup stack. An
    // active item, such as a slider being dragged, postpones the check until it is released.
    return !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) &&
           !ImGui::IsAnyItemActive();
}

void mod_preparation_idle_check(LauncherModel* m, LauncherModPreparation* prep) {
    if (!m || !prep || prep->job.running || m->host_managed || m->launch_state != 0) return;
    const HolvanLauncherCModProvider* p = m->mod_provider;
    if (!p || !p->commit || !p->preparation_state || !p->revision) return;
    if (!p->prepare_with_progress && !p->prepare_before_launch) return;
    const char* path = launcher_model_effective_rom_path(m);
    if (!path || !*path) return;
    // Provider, path and an existing observation must all match; the revision is compared
    // separately because reading it calls the provider.
    const bool same_media = prep->observing && prep->observed_provider == p && prep->observed_path == path;
    if (prep->failed && same_media) return;  // not retried until the provider or media changes
    auto show_failure = [&] {
        set_notice(m, failure_text(prep));
        launcher_model_set_view(m, LAUNCHER_VIEW_MODS);
    };
    uint64_t revision = 0;
    if (!prep->read_revision(p, &revision)) {
        prep->observe(p, path, 0);
        // Set after observe, which clears it. In the opposite order the failure would be forgotten
        // and the failing callback asked again on the next frame.
        prep->failed = true;
        show_failure();
        return;
    }
    // This also stops a refused selection from being requested every frame: it was observed before
    // the request, so it is tried again only when the revision, provider or media changes.
    if (same_media && prep->observed_revision == revision) return;
    if (!prep->observe(p, path, revision)) {
        show_failure();
        return;
    }
    // Requested with launch false, so a finished job clears the notice but does not start the
    // game.
    const int result = prep->request(p, path, false);
    if (result == MOD_PREP_READY) m->launch_message[0] = 0;
    else if (result == MOD_PREP_FAILED) show_failure();
}

void mod_preparation_close(LauncherModPreparation* prep) {
    if (!prep || !prep->job.running) return;
    prep->close_when_done = true;
    // A plain commit is not interrupted; the window then stays until it has run through.
    if (prep->job.job_fn) prep->job.cancel.store(true, std::memory_order_release);
}

bool mod_preparation_frame(LauncherModel* m, LauncherModPreparation* prep, bool close_requested) {
    if (!m || !prep) return false;
    LauncherModCommitJob& job = prep->job;
    // Starting here, and not in queue, means the worker begins on the frame call after the job was
    // queued.
    if (job.start_pending) job.start();
    if (!job.running || !job.done.load(std::memory_order_acquire)) return false;
    // Joined before running is cleared, because queue takes a false running as proof that the
    // thread object can be reused.
    job.join();
    job.running = false;
    // Closing is tested before the result, so a job that succeeded does not start the game and a
    // cancelled one leaves no notice.
    if (prep->close_when_done || close_requested) {
        prep->close_when_done = false;
        return true;
    }
    // Cancel outranks success: a job that finished well just after the button was pressed still
    // counts as cancelled.
    if (job.cancel.load(std::memory_order_acquire)) {
        copy_cut(prep->error_text, "Preparation canceled.");
        fail(m, prep);
        return false;
    }
    if (!job.success) {
        fail(m, prep);
        return false;
    }
    if (!prep->for_launch) {
        m->launch_message[0] = 0;
        return false;
    }
    // The job was the commit itself, so the selection is already applied.
    if (!prep->prepare_job) {
        play(m);
        return false;
    }
    const char* path = prep->path.c_str();
    if (prep->prepare) {
        int state = 1;
        try {
            // The state is asked again with the path and callbacks copied at queue time, because
            // the selection or media may have changed while the worker ran. Only 1 lets the commit
            // go ahead; 0 asks the player to press Play again instead of queuing another job by
            // itself.
            state = prep->prepare(prep->user, path);
        } catch (const std::exception& e) {
            copy_cut(prep->error_text, what_or_fallback(e));
            fail(m, prep);
            return false;
        } catch (...) {
            copy_cut(prep->error_text, kPrepareThrew);
            fail(m, prep);
            return false;
        }
        if (state == 0) {
            copy_cut(prep->error_text, "Selected media changed. Choose Play to prepare it again.");
            fail(m, prep);
            return false;
        }
        if (state != 1) {
            copy_cut(prep->error_text, error_or_fallback(prep->error, prep->user));
            fail(m, prep);
            return false;
        }
    }
    bool ok = false;
    try {
        // Runs on the UI thread, after the worker has been joined, so the provider is not entered
        // by this job from two threads at once.
        ok = prep->commit && prep->commit(prep->user, path) != 0;
        if (!ok) copy_cut(prep->error_text, error_or_fallback(prep->error, prep->user));
    } catch (const std::exception& e) {
        copy_cut(prep->error_text, what_or_fallback(e));
    } catch (...) {
        copy_cut(prep->error_text, kCommitThrew);
    }
    if (!ok) {
        fail(m, prep);
        return false;
    }
    play(m);
    // Play is signalled through the model's exit code; true is returned only on the close path.
    return false;
}

void mod_preparation_end(LauncherModPreparation* prep) {
    if (!prep) return;
    // A job queued but never started has no joinable thread, so there is nothing to cancel or wait
    // for. Otherwise the join blocks until the worker returns.
    if (prep->job.job_fn && prep->job.thread.joinable()) prep->job.cancel.store(true, std::memory_order_release);
    prep->job.join();
}

void draw_mod_preparation_modal(LauncherModPreparation* prep, const LauncherTheme& th) {
    if (!prep || !prep->job.running) return;
    LauncherModCommitJob& job = prep->job;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The 0.5 pivot puts the window's middle on the viewport's middle, for example at 640, 360 in
    // a 1280 by 720 viewport at the origin. It is applied every frame, so the window stays centred
    // when the viewport is resized.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    // A height of 0 lets ImGui fit the window to its content, which changes with the step text and
    // the button.
    ImGui::SetNextWindowSize(ImVec2(420, 0));
    ImGui::Begin("Preparing game##launch_commit", nullptr,
                 ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings);
    ImGui::TextUnformatted(tr("Preparing your game..."));
    float fraction = -1.0f;
    std::string stage;
    job.snapshot(&fraction, &stage);
    // ImGui draws a negative fraction as an indeterminate bar moving with the value.
    const float shown = fraction < 0.0f ? -float(ImGui::GetTime()) : fraction;
    ImGui::ProgressBar(shown, ImVec2(-1, 12), "");
    ImGui::PushTextWrapPos(0);
    // Drawn unformatted because the text comes from the provider and may contain percent signs.
    if (!stage.empty()) ImGui::TextUnformatted(stage.c_str());
    ImGui::TextUnformatted(prep->close_when_done ? tr("Closing when preparation finishes.")
                                                 : tr("Checking and preparing your selected content. Please wait."));
    ImGui::PopTextWrapPos();
    // Read once, so the button and the cancelling text never appear in the same frame; after a
    // press the text follows on the next one.
    const bool cancelled = job.cancel.load(std::memory_order_acquire);
    if (job.job_fn && !cancelled) {
        if (ImGui::Button(tr("Cancel"))) job.cancel.store(true, std::memory_order_release);
        launcher_debug_note_item("Cancel");
    }
    if (cancelled) ImGui::TextColored(ImVec4(th.text_muted.r, th.text_muted.g, th.text_muted.b, th.text_muted.a), "%s",
                                      tr("Canceling preparation..."));
    ImGui::End();
}
