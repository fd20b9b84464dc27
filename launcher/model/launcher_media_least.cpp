// launcher_media_least.cpp — LEAST FORM of two operations of the media-selection and BIOS-choice
// modules, enough for the model's init: `launcher_model_set_rom` stores the selected media path
// (no identification, no disc verification yet) and `launcher_model_refresh_bios_status` asks the
// host's BIOS check about the built-in BIOS and the selected one. The modules that build media
// selection and the BIOS choice replace this file.
#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/model/model_text.h"

void launcher_model_set_rom(LauncherModel* m, const char* path) {
    if (!m) return;
    launcher_text_copy(m->media_path, path);
    m->media_selected = m->media_path[0] ? 1 : 0;
    m->media_state = 0;
}

void launcher_model_refresh_bios_status(LauncherModel* m) {
    if (!m || !m->bios_verify) return;
    HolvanLauncherCBiosVerify r;
    std::memset(&r, 0, sizeof r);
    if (m->bios_verify("", &r)) {
        m->builtin_bios_ok = r.ok || r.not_required ? 1 : 0;
        if (r.not_required) m->bios_selectable = 0;
    }
    const char* chosen = m->settings.bios_path;
    if (!chosen[0]) {
        m->bios_ok = m->builtin_bios_ok;
        launcher_text_copy(m->bios_message, r.message);
        m->bios_message[sizeof m->bios_message - 1] = '\0';
        return;
    }
    std::memset(&r, 0, sizeof r);
    if (!m->bios_verify(chosen, &r)) return;
    r.message[sizeof r.message - 1] = '\0';
    m->bios_ok = r.ok ? 1 : 0;
    m->bios_needs_prepare = r.needs_prepare ? 1 : 0;
    launcher_text_copy(m->bios_message, r.message);
}
