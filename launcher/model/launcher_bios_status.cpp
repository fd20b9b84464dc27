// launcher_bios_status.cpp — the BIOS state shown on the game page, from the host's verifier.
#include "launcher/model/launcher_bios_status.h"

#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/model/model_files.h"
#include "launcher/model/model_text.h"

// Turns the host's answer about a BIOS image into the flags and message kept in the model. A
// refresh resets those fields first, then takes one of three routes: no BIOS applies, no verifier
// exists and only opening the file counts, or the verifier is asked. Either of the two callbacks
// is enough to count as a verifier.
bool lm_bios_has_verifier(const LauncherModel* m) { return m->bios_verify_for_media || m->bios_verify; }

bool lm_bios_verify(const LauncherModel* m, const char* path, HolvanLauncherCBiosVerify* r) {
    std::memset(r, 0, sizeof *r);
    int ok = 0;
    // The media-aware callback wins when both are set; with no media selected it gets an empty
    // media path.
    if (m->bios_verify_for_media)
        ok = m->bios_verify_for_media(m->bios_verify_user, path, m->media_selected ? m->media_path : "", r);
    else if (m->bios_verify)
        ok = m->bios_verify(path, r);
    r->message[sizeof r->message - 1] = '\0';
    return ok != 0;
}

void launcher_model_refresh_bios_status(LauncherModel* m) {
    if (!m) return;
    m->bios_message[0] = '\0';
    m->bios_not_needed = m->bios_rejected = 0;
    m->bios_ok = m->bios_known = m->bios_needs_prepare = 0;
    // Stays 1 unless a completed check of the built-in image says otherwise.
    m->builtin_bios_ok = 1;
    if (!m->bios_applies) {
        m->bios_ok = 1;
        return;
    }
    const char* path = m->settings.bios_path;
    if (!lm_bios_has_verifier(m)) {
        if (!path[0]) {
            m->bios_ok = 1;
            launcher_text_copy(m->bios_message, "Using VesBIOS.");
        } else if (model_file_opens(path)) {
            m->bios_ok = 1;
        } else {
            launcher_text_copy(m->bios_message, "BIOS file not found.");
        }
        return;
    }
    HolvanLauncherCBiosVerify r;
    // The empty path asks about the built-in image. This report also serves the no-path case
    // below, so it must be read before the second check overwrites it.
    const bool builtin = lm_bios_verify(m, "", &r);
    if (builtin) m->builtin_bios_ok = r.ok || r.not_required ? 1 : 0;
    if (!path[0]) {
        if (!builtin) {
            launcher_text_copy(m->bios_message, "BIOS verification failed.");
            return;
        }
        m->bios_ok = r.ok || r.not_required ? 1 : 0;
        m->bios_not_needed = r.not_required ? 1 : 0;
        m->bios_known = r.crc_mismatch ? 0 : 1;
        launcher_text_copy(m->bios_message, r.message);
        if (!m->bios_message[0] && m->bios_ok && !m->bios_fallback) launcher_text_copy(m->bios_message, "Using VesBIOS.");
        return;
    }
    if (!lm_bios_verify(m, path, &r)) {
        launcher_text_copy(m->bios_message, "BIOS verification failed.");
        return;
    }
    m->bios_not_needed = r.not_required ? 1 : 0;
    m->bios_ok = r.ok || r.not_required ? 1 : 0;
    // A CRC mismatch clears only this flag; bios_ok can still be 1.
    m->bios_known = r.crc_mismatch ? 0 : 1;
    m->bios_needs_prepare = r.needs_prepare ? 1 : 0;
    launcher_text_copy(m->bios_message, r.message);
}
