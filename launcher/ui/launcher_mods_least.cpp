// launcher_mods_least.cpp — least form of the mods screens' shared routines (see the header).
#include "launcher/ui/launcher_mods_least.h"

#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_model.h"

void mod_note_error(LauncherModel* m, const char* fallback) {
    if (!m) return;
    const HolvanLauncherCModProvider* p = m->mod_provider;
    const char* why = p && p->error ? p->error(p->user_data) : nullptr;
    if (!why || !*why) why = fallback && *fallback ? fallback : "The mod operation failed.";
    std::snprintf(m->launch_message, sizeof m->launch_message, "%s", why);
}

bool change_mod_feature(LauncherModel* m, const char* package_id, const char* feature_id, bool enabled) {
    const HolvanLauncherCModProvider* p = m ? m->mod_provider : nullptr;
    if (!p || !p->feature_enable || !package_id || !feature_id) return false;
    if (p->feature_enable(p->user_data, package_id, feature_id, enabled ? 1 : 0)) return true;
    mod_note_error(m, nullptr);
    return false;
}

bool launcher_settings_group(const char* package_id) {
    if (!package_id) return false;
    return !std::strcmp(package_id, "psx.runtime.settings") || !std::strncmp(package_id, "psx.enhancement.", 16) ||
           !std::strcmp(package_id, "psx.feature.rewind");
}
