// launcher_bios.cpp — the BIOS choice, its verification and the trial of an image being prepared.
#include "launcher/model/launcher_bios.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "launcher/model/launcher_bios_status.h"
#include "launcher/model/launcher_jobs.h"
#include "launcher/model/launcher_media.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_files.h"
#include "launcher/model/model_text.h"
#include "runtime/platform/path.h"

namespace {

// The absolute form of a path (the path itself when that cannot be had), at most 511 bytes.
std::string absolute_path(const char* path) {
    // An empty choice stays empty instead of being resolved against the working directory;
    // launcher_model_request_bios_path reads it as the return to VesBIOS.
    if (launcher_text_empty(path)) return {};
    std::error_code ec;
    const std::filesystem::path abs = std::filesystem::absolute(platform_path_from_utf8(path), ec);
    std::string out = ec ? std::string(path) : platform_path_to_utf8(abs);
    if (out.size() > 511) out.resize(511);
    return out;
}

// Either route to a build is enough. regeneration_step and the wizard's blocker text both ask
// here, so the button and the action agree.
bool generation_available(const LauncherModel* m) { return m->prepare_generate || m->prepare_disc; }

// The disc verdict counts only for a profile whose verify_disc is exactly 1; for others the
// callers skip the verdict test.
bool disc_row(const LauncherModel* m) { return m->profile && m->profile->verify_disc == 1; }

// A chosen path is not enough: while the size text is still "--", the disc counts as not measured.
bool media_measured(const LauncherModel* m) {
    return m->media_selected && m->media_path[0] && std::strcmp(m->media_size_text, "--") != 0;
}

// Prepare the chosen image, or regenerate the build with it; only in setup mode.
void regeneration_step(LauncherModel* m) {
    // Without setup mode no job can follow, so a trial image is given up and no wizard return
    // stays pending.
    if (!m->setup_mode) {
        launcher_model_bios_trial_revert(m);
        m->setup_resume_after_job = 0;
        return;
    }
    // The wizard and both prompts close before a job starts; the branches below that need the
    // player again reopen the wizard themselves.
    m->setup_wizard_open = 0;
    m->bios_confirm_pending = 0;
    m->bios_play_prompt = 0;
    // The host's own preparation comes first because it needs neither the toolchain nor a disc,
    // which the later branches require.
    if (m->bios_prepare && m->settings.bios_path[0]) {
        launcher_model_begin_bios_prepare(m);
        return;
    }
    if (m->toolchain_required) {
        // Readiness is asked again here, so a toolchain that became ready since the last check is
        // noticed without a restart.
        if (m->toolchain_is_ready && m->toolchain_is_ready()) m->toolchain_ready = 1;
        if (!m->toolchain_ready) {
            // When the wizard was waiting on this job, or setup demands a generation, the player
            // returns to step 0 with the trial still in place; otherwise the trial is undone.
            if (m->setup_resume_after_job || m->setup_requires_generate) {
                m->setup_wizard_open = 1;
                m->setup_step = 0;
                m->setup_resume_after_job = 0;
            } else {
                launcher_model_bios_trial_revert(m);
            }
            return;
        }
    }
    if (m->media_selected && m->media_path[0] && generation_available(m)) {
        lm_persist_setup_sidecars(m);
        // Copied because the call below also receives the model and may rewrite media_path while
        // the argument is still in use.
        const std::string media = m->media_path;
        launcher_model_start_prepare_disc(m, media.c_str());
        return;
    }
    launcher_model_bios_trial_revert(m);
    m->setup_wizard_open = 1;
    m->setup_step = 1;
    m->setup_resume_after_job = 0;
}

// The button predicate, the start function and the blocker text share this test. All four must
// hold, so an empty path (VesBIOS) never qualifies.
bool regen_preconditions(const LauncherModel* m) {
    return m->setup_mode && m->bios_applies && m->settings.bios_path[0] && m->bios_needs_prepare;
}

}  // namespace

void launcher_model_set_bios_path(LauncherModel* m, const char* path) {
    if (!m) return;
    lm_bios_store_and_save(m, absolute_path(path).c_str());
}

void launcher_model_request_bios_path(LauncherModel* m, const char* path) {
    if (!m) return;
    const std::string candidate = absolute_path(path);
    // Clearing a choice that is already empty changes nothing, so neither the verifier nor the
    // sidecars are touched.
    if (candidate.empty() && !m->settings.bios_path[0]) return;
    // Exact comparison: on a case-sensitive file system another case names another file.
    if (!candidate.empty() && m->settings.bios_path[0] && candidate == m->settings.bios_path) return;
    if (!lm_bios_has_verifier(m)) {
        lm_bios_store_and_save(m, candidate.c_str());
        return;
    }
    HolvanLauncherCBiosVerify r;
    // When the verifier itself fails, its record is discarded. A real path is then treated as
    // needing preparation, so the player is asked rather than refused.
    if (!lm_bios_verify(m, candidate.c_str(), &r)) {
        std::memset(&r, 0, sizeof r);
        r.needs_prepare = candidate.empty() ? 0 : 1;
        launcher_text_copy(r.message, "BIOS verification failed.");
    }
    // This must come before the refusal test: an empty path whose verification failed has ok 0 and
    // needs_prepare 0, and would be refused there, blocking the way back to VesBIOS.
    if (candidate.empty()) {
        lm_bios_store_and_save(m, candidate.c_str());
        return;
    }
    // A refusal leaves settings.bios_path as it was; only the message and the rejected flag
    // change.
    if (!r.ok && !r.needs_prepare) {
        launcher_text_copy(m->bios_message, r.message[0] ? r.message : "That file is not a usable BIOS.");
        m->bios_rejected = 1;
        return;
    }
    if (!r.needs_prepare) {
        lm_bios_store_and_save(m, candidate.c_str());
        return;
    }
    launcher_text_copy(m->bios_pending_path, candidate.c_str());
    const char* message = r.message[0] ? r.message
                                       : "This retail BIOS is not compiled into the current build. Generate & rebuild "
                                         "to add it (or Use VesBIOS).";
    launcher_text_copy(m->bios_message, message);
    // Outside the wizard the image waits in bios_pending_path and the settings stay unchanged
    // until the player accepts. Inside the wizard the trial starts at once.
    if (!m->setup_wizard_open) {
        m->bios_confirm_pending = 1;
        return;
    }
    // The refresh below may replace bios_message, so this text is kept and put back if the refresh
    // leaves the message blank.
    const std::string shown = m->bios_message;
    // Only the first pick of a trial records the path to return to. With A stored, picking B and
    // then C keeps A as the previous path, not B.
    if (!m->bios_trial) {
        launcher_text_copy(m->bios_previous_path, m->settings.bios_path);
        m->bios_trial = 1;
    }
    launcher_text_copy(m->settings.bios_path, candidate.c_str());
    launcher_model_refresh_bios_status(m);
    if (!m->bios_message[0]) launcher_text_copy(m->bios_message, shown.c_str());
}

void launcher_model_bios_confirm_accept(LauncherModel* m) {
    // While a job runs, accepting does nothing and the question stays open.
    if (!m || m->job_running) return;
    m->bios_confirm_pending = 0;
    // Saved before the next line overwrites it, because the trial needs the old path if it is
    // reverted.
    launcher_text_copy(m->bios_previous_path, m->settings.bios_path);
    launcher_text_copy(m->settings.bios_path, m->bios_pending_path);
    m->bios_trial = 1;
    launcher_model_refresh_bios_status(m);
    if (!m->setup_mode) {
        launcher_model_bios_trial_revert(m);
        return;
    }
    regeneration_step(m);
}

void launcher_model_bios_confirm_cancel(LauncherModel* m) {
    if (!m) return;
    m->bios_confirm_pending = 0;
    m->bios_pending_path[0] = '\0';
    // A wizard that was closed to wait for this answer is shown again.
    if (m->setup_resume_after_job) {
        m->setup_resume_after_job = 0;
        m->setup_wizard_open = 1;
    }
    launcher_model_refresh_bios_status(m);
}

void launcher_model_bios_play_prompt(LauncherModel* m) {
    if (m) m->bios_play_prompt = 1;
}
void launcher_model_bios_play_cancel(LauncherModel* m) {
    if (m) m->bios_play_prompt = 0;
}
void launcher_model_bios_play_use_vesbios(LauncherModel* m) {
    if (!m) return;
    m->bios_play_prompt = 0;
    // The empty path takes the same route as a choice by the player, so it is stored without a
    // confirmation.
    launcher_model_request_bios_path(m, "");
}
void launcher_model_bios_play_generate(LauncherModel* m) {
    if (!m || m->job_running) return;
    m->bios_play_prompt = 0;
    // The image is already in the settings here, so the step runs directly without starting a
    // trial.
    regeneration_step(m);
}

void launcher_model_setup_start_bios_regen(LauncherModel* m) {
    if (!m || !regen_preconditions(m) || launcher_model_setup_bios_regen_blocker(m)) return;
    // Set before regeneration_step, which closes the wizard and reads this flag to decide whether
    // a missing toolchain leads back to it.
    if (m->setup_wizard_open) m->setup_resume_after_job = 1;
    if (m->job_running) return;
    regeneration_step(m);
}

int launcher_model_bios_applies(const LauncherModel* m) { return m && m->bios_applies && !m->bios_not_needed ? 1 : 0; }
int launcher_model_bundled_bios_offered(const LauncherModel* m) { return m && m->builtin_bios_ok ? 1 : 0; }
int launcher_model_bios_missing(const LauncherModel* m) {
    return m && m->bios_applies && !m->bios_not_needed && !m->bios_ok ? 1 : 0;
}
int launcher_model_setup_bios_blocks_generate(const LauncherModel* m) {
    // An image that needs preparing does not block generation, since generating is what adds it to
    // the build.
    return m && m->bios_applies && !m->builtin_bios_ok && !m->bios_ok && !m->bios_needs_prepare ? 1 : 0;
}
int launcher_model_bios_blocks_play(const LauncherModel* m) {
    if (!m || !m->bios_applies || m->job_running || !m->media_selected) return 0;
    if (std::strcmp(m->media_size_text, "--") == 0) return 0;
    // A disc with verdict 0 or 3 is not accepted anyway, so the BIOS is not named as the obstacle.
    if (disc_row(m) && (m->disc_verdict == 0 || m->disc_verdict == 3)) return 0;
    if (!m->settings.bios_path[0]) return 0;
    // An image that needs preparing blocks Play even when a fallback exists; one that is merely
    // not ok blocks only without a fallback.
    return m->bios_needs_prepare || (!m->bios_fallback && !m->bios_ok) ? 1 : 0;
}
int launcher_model_setup_needs_bios_regen(const LauncherModel* m) { return m && regen_preconditions(m) ? 1 : 0; }
int launcher_model_bios_prepare_available(const LauncherModel* m) { return m && m->setup_mode && m->bios_prepare ? 1 : 0; }

const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* m) {
    // Null also means that the question does not apply, which is why
    // launcher_model_can_start_bios_regen tests the preconditions again.
    if (!m || !regen_preconditions(m)) return nullptr;
    if (m->job_running) return "Wait for the current job to finish";
    // With the host's preparation available, the generation and disc conditions below do not
    // matter, matching the first branch of regeneration_step.
    if (m->bios_prepare) return nullptr;
    if (!generation_available(m)) return "Generate is unavailable (project/SDK not found)";
    if (!media_measured(m)) return "Select a disc image first";
    // Only sets of two or more are counted: 2 ready of 3 blocks, while a single disc skips this
    // test.
    if (m->disc_count >= 2 && launcher_model_discs_ready_count(m) < m->disc_count) return "Locate every disc of the set first";
    if (disc_row(m) && (m->disc_verdict == 0 || m->disc_verdict == 3)) return "Disc image not accepted";
    return nullptr;
}

int launcher_model_can_start_bios_regen(const LauncherModel* m) {
    return m && regen_preconditions(m) && !launcher_model_setup_bios_regen_blocker(m) ? 1 : 0;
}

const char* launcher_model_bios_prepare_title(const LauncherModel* m) {
    return m && !launcher_text_empty(m->bios_prepare_title) ? m->bios_prepare_title : "Prepare this BIOS";
}
const char* launcher_model_bios_prepare_note(const LauncherModel* m) {
    return m && !launcher_text_empty(m->bios_prepare_note)
               ? m->bios_prepare_note
               : "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image on "
                 "this machine, once; no disc or rebuild is needed. Or switch back to VesBIOS to play now.";
}
const char* launcher_model_bios_prepare_button(const LauncherModel* m) {
    return m && !launcher_text_empty(m->bios_prepare_button) ? m->bios_prepare_button : "Prepare BIOS";
}
