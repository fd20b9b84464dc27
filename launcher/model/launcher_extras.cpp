// launcher_extras.cpp — the audio device and mod preset operations of launcher_extras.h.
#include "launcher/model/launcher_extras.h"

#include <cstring>

#include "launcher/model/launcher_model.h"
#include "launcher/model/model_text.h"

namespace {

bool has_preset_slots(const HolvanLauncherCModProvider* p) {
    return p && p->preset_count && p->preset_get && p->preset_current && p->preset_apply;
}

}  // namespace

void launcher_model_set_audio_device(LauncherModel* m, const char* name) {
    if (!m) return;
    launcher_text_copy(m->settings.audio_device, name ? name : "");
}

const char* launcher_model_audio_device_label(const LauncherModel* m) {
    return m && m->settings.audio_device[0] ? m->settings.audio_device : "(system default)";
}

int launcher_model_preset_count(const LauncherModel* m) {
    const HolvanLauncherCModProvider* p = m ? m->mod_provider : nullptr;
    if (!has_preset_slots(p)) return 0;
    const int n = p->preset_count(p->user_data);
    return n >= 1 && n <= 64 ? n : 0;
}

int launcher_model_preset_get(const LauncherModel* m, int index, HolvanLauncherCModPreset* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    const HolvanLauncherCModProvider* p = m ? m->mod_provider : nullptr;
    if (!p || !p->preset_get || !p->preset_get(p->user_data, index, out)) {
        std::memset(out, 0, sizeof *out);
        return 0;
    }
    // The provider's texts are cut to their fields whatever it wrote.
    out->id[sizeof out->id - 1] = '\0';
    out->label[sizeof out->label - 1] = '\0';
    out->description[sizeof out->description - 1] = '\0';
    return 1;
}

int launcher_model_apply_preset(LauncherModel* m, const char* id) {
    if (!m || !id) return 0;
    const int n = launcher_model_preset_count(m);
    const HolvanLauncherCModProvider* p = m->mod_provider;
    for (int i = 0; i < n; ++i) {
        HolvanLauncherCModPreset preset;
        if (!launcher_model_preset_get(m, i, &preset) || std::strcmp(preset.id, id) != 0) continue;
        if (p->preset_apply(p->user_data, id, &m->settings)) {
            m->mods_message[0] = '\0';
            return 1;
        }
        const char* why = p->error ? p->error(p->user_data) : nullptr;
        launcher_text_copy(m->mods_message, why && *why ? why : "Unable to apply preset");
        return 0;
    }
    return 0;
}
