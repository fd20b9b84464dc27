// launcher_setup.cpp — setup gating, the toolchain step and the launch sequence.
#include "launcher/model/launcher_setup.h"

#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_cards.h"
#include "launcher/model/launcher_extras.h"
#include "launcher/model/launcher_jobs.h"
#include "launcher/model/launcher_media.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_paks.h"
#include "launcher/model/model_text.h"

namespace {

// Decides when the setup wizard may move on and turns a press of Play into one launch, with its
// state kept in the LauncherModel passed in. The toolchain step either sets setup_step to 1 at
// once or hands its work to launcher_model_begin_toolchain_job. Closing the wizard repeats the
// check that gates it. Launching moves launch_state from 0 through 1 and 2 to 3, and
// launcher_model_launch_request does not consult launcher_model_can_launch itself, so the caller
// has to. An update counts as pending until it is skipped, and several toolchain decisions rest on
// that.
bool update_pending(const LauncherModel* m) { return m->toolchain_update_available && !m->toolchain_update_skipped; }

}  // namespace

int launcher_model_disc_needs_generate(LauncherModel* m) {
    if (!m || !m->disc_code_native || !m->prepare_generate || !m->prepare_uses_media || !m->rebuild ||
        m->setup_wizard_open || !m->media_selected || !m->media_path[0])
        return 0;
    // media_native is the answer for media_native_path, so the two change together. A file
    // replaced under the same path keeps its earlier answer.
    if (std::strcmp(m->media_native_path, m->media_path) != 0) {
        std::snprintf(m->media_native_path, sizeof m->media_native_path, "%s", m->media_path);
        m->media_native = int8_t(m->disc_code_native(m->media_path));
    }
    // Only an answer of 1 means native code; 0 or another value leads to the offer.
    return m->media_native != 1 ? 1 : 0;
}

int launcher_model_setup_media_confirm_only(const LauncherModel* m) {
    return m && m->setup_mode && !m->setup_requires_generate && (m->prepare_generate || m->prepare_disc) ? 1 : 0;
}

// A running job blocks the step even when the tools are ready. With tools missing or an update
// pending, there must be a source to install from: automatic download or a chosen zip.
int launcher_model_can_advance_toolchain(const LauncherModel* m) {
    if (!m) return 0;
    if (!m->toolchain_required) return 1;
    if (m->job_running) return 0;
    if (m->toolchain_ready && !update_pending(m)) return 1;
    return m->toolchain_auto_download || m->toolchain_zip[0] ? 1 : 0;
}

void launcher_model_skip_toolchain_update(LauncherModel* m) {
    if (!m || !m->toolchain_required || !m->toolchain_ready || !m->toolchain_update_available) return;
    // This flag makes update_pending false, so the installed tools are enough to advance again.
    m->toolchain_update_skipped = 1;
    m->setup_step = 1;
    launcher_text_copy(m->job_status, "Keeping current toolchain — continue with BIOS and disc.");
    m->job_error[0] = '\0';
}

void launcher_model_start_ensure_toolchain(LauncherModel* m) {
    if (!m || m->job_running) return;
    if (!m->toolchain_required) {
        m->toolchain_ready = 1;
        m->setup_step = 1;
        return;
    }
    const bool update = update_pending(m);
    // A pending update bypasses this shortcut, since ready tools would otherwise end the step
    // before the update ran. The toolchain_is_ready callback is asked only while the flag is still
    // unset.
    if (!update && (m->toolchain_ready || (m->toolchain_is_ready && m->toolchain_is_ready()))) {
        m->toolchain_ready = 1;
        m->setup_step = 1;
        m->job_error[0] = '\0';
        launcher_text_copy(m->job_status,
                           m->toolchain_use_system ? "Using existing build tools." : "Using existing portable toolchain.");
        return;
    }
    if (!m->ensure_toolchain) {
        launcher_text_copy(m->job_error, "Toolchain install is not available in this build.");
        return;
    }
    const char* archive = "";
    if (!m->toolchain_auto_download) {
        if (!m->toolchain_zip[0]) {
            launcher_text_copy(m->job_error, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
            return;
        }
        archive = m->toolchain_zip;
    }
    const bool portable_download = m->toolchain_auto_download && !m->toolchain_use_system;
    // Only a portable download gets a nonzero argument: 1 for a first install, 2 for an update.
    // System tools or a zip give 0, even with an update pending.
    const int arg = portable_download ? (update ? 2 : 1) : 0;
    const char* title = m->toolchain_use_system ? "Checking build tools…"
                        : update                ? "Updating build tools…"
                                                : "Installing build tools…";
    const char* status = m->toolchain_use_system      ? "Checking for CMake, Ninja, Python 3 and Clang or GCC…"
                         : !m->toolchain_auto_download ? "Installing toolchain from zip…"
                         : update                      ? "Downloading toolchain update…"
                                                       : "Downloading portable cmake/clang…";
    launcher_model_begin_toolchain_job(m, arg, archive, title, status);
}

int launcher_model_can_finish_setup(const LauncherModel* m) {
    if (!m || m->job_running || !m->media_selected || !m->media_path[0]) return 0;
    if (m->bios_applies && !m->bios_ok) return 0;
    // With several discs every one must be ready; with two discs and one ready, setup stays open.
    if (m->disc_count >= 2 && launcher_model_discs_ready_count(m) < m->disc_count) return 0;
    if (m->setup_requires_generate && !m->sources_ready) return 0;
    if (m->profile && m->profile->verify_disc == 1) {
        // Verdicts 1 and 2 both pass here and in launcher_model_can_launch. Netplay adds its own
        // condition below, but only for setup.
        if (m->disc_verdict != 1 && m->disc_verdict != 2) return 0;
        if (m->netplay_offered && !m->disc_netplay_ok) return 0;
    }
    return 1;
}

void launcher_model_finish_setup(LauncherModel* m) {
    if (!launcher_model_can_finish_setup(m)) return;
    lm_persist_setup_sidecars(m);
    m->setup_wizard_open = 0;
    m->job_status[0] = m->job_error[0] = '\0';
}

// Call once per frame, as each call uses up one showing. A new error returns 1 and sets
// reveal_frames to 1, the next call returns 1 and lowers it to 0, and later calls return 0. The
// same text shows again only after a call has seen job_error empty.
int launcher_model_setup_error_reveal(LauncherModel* m) {
    if (!m) return 0;
    if (!m->job_error[0]) {
        m->revealed_error[0] = '\0';
        m->reveal_frames = 0;
        return 0;
    }
    if (std::strcmp(m->job_error, m->revealed_error) != 0) {
        launcher_text_copy(m->revealed_error, m->job_error);
        m->reveal_frames = 1;
        return 1;
    }
    if (m->reveal_frames > 0) {
        --m->reveal_frames;
        return 1;
    }
    return 0;
}

void launcher_model_launch_request(LauncherModel* m) {
    if (m && m->launch_state == 0) m->launch_state = 1;
}
int launcher_model_launch_announced(const LauncherModel* m) { return m && m->launch_state != 0 ? 1 : 0; }
// The first call after a request moves 1 to 2 and returns 0, which leaves a frame to show the
// announcement. A later call moves 2 to 3 and returns 1. While exit_request is set the state waits
// at 2, and state 3 keeps the launch from coming due twice.
int launcher_model_launch_due(LauncherModel* m) {
    if (!m) return 0;
    if (m->launch_state == 1) {
        m->launch_state = 2;
        return 0;
    }
    if (m->launch_state == 2 && m->exit_request == 0) {
        m->launch_state = 3;
        return 1;
    }
    return 0;
}
void launcher_model_launch_finish(LauncherModel* m, int launched) {
    // A failed launch returns to 0, so Play can be requested again; in state 3 further requests
    // are ignored.
    if (m) m->launch_state = launched ? 3 : 0;
}

// ---- The launch gate ----

int launcher_model_can_launch(const LauncherModel* m) {
    if (!m) return 0;
    if (launcher_model_peripherals_block_launch(m)) return 0;
    if (!m->media_selected || std::strcmp(m->media_size_text, "--") == 0) return 0;
    if (m->rom_patch_offered && m->settings.rom_patch_enabled && !m->settings.rom_patch_path[0]) return 0;
    // A profile that demands disc verification is judged by the verdict alone; media_state is
    // consulted only without such a profile.
    if (m->profile && m->profile->verify_disc == 1) {
        if (m->disc_verdict != 1 && m->disc_verdict != 2) return 0;
    } else if (lm_media_must_verify(m) && m->media_state != 1) {
        return 0;
    }
    if (m->bios_applies && !m->bios_ok) return 0;
    if (m->job_running) return 0;
    if (launcher_model_host_card_blocking_slot(m) != -1) return 0;
    // In a netplay lobby the room's cartridge set decides instead of this player's Transfer Paks.
    const auto* library = static_cast<const HolvanLauncherCCartridgeLibrary*>(m->cartridge_library);
    const HolvanLauncherCNetplayCallbacks* np = m->netplay;
    // Without a cartridge library the Transfer Pak check below still applies, even inside a lobby.
    if (library && np && np->in_lobby && np->in_lobby(np->user_data)) {
        if (!library->ready || !library->ready(library->user)) return 0;
    } else if (launcher_model_tpak_blocking_port(m) != -1) {
        return 0;
    }
    return 1;
}
