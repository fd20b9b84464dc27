// launcher_mods_least.cpp — least form of the mods screens' shared routines (see the header).
#include "launcher/ui/launcher_mods_least.h"

#include <cstdio>
#include <cstring>

#include "launcher/capi/launcher_mod_visibility.h"
#include "launcher/model/launcher_bios.h"
#include "launcher/model/launcher_media.h"
#include "launcher/model/launcher_model.h"

// Passes a feature switch to the model's mod provider and turns a refusal into text on the notice
// line. change_mod_feature runs its checks, makes the call and uses mod_note_error when either
// says no. launcher_settings_group is a separate lookup that touches neither the model nor the
// provider.
void mod_note_error(LauncherModel* m) {
    if (!m) return;
    const HolvanLauncherCModProvider* p = m->mod_provider;
    const char* why = p && p->error ? p->error(p->user_data) : nullptr;
    std::snprintf(m->launch_message, sizeof m->launch_message, "%s", why && *why ? why : "The mod operation failed.");
}

bool change_mod_feature(LauncherModel* m, const HolvanLauncherCModFeature& f, bool enabled) {
    if (!m) return false;
    const HolvanLauncherCModProvider* p = m->mod_provider;
    // The chain stops at the first failed check, so feature_enable is reached only with a
    // provider, mods that can be opened and a listed feature.
    const bool done = p && p->feature_enable && launcher_model_can_open_mods(m) && launcher_mod_feature_listed(p, &f) &&
                      p->feature_enable(p->user_data, f.package_id, f.id, enabled ? 1 : 0);
    if (!done) mod_note_error(m);
    // Runs after a refusal too, since it does not look at done.
    if (m->bios_verify && launcher_model_bios_applies(m)) launcher_model_refresh_bios_status(m);
    return done;
}

const char* launcher_settings_group(const char* package_id) {
    if (!package_id) return nullptr;
    // Ids must match exactly, case included.
    for (const char* id : {"psx.enhancement.crt-filter", "psx.enhancement.image-filtering",
                           "psx.enhancement.internal-resolution", "psx.enhancement.pgxp"})
        if (!std::strcmp(package_id, id)) return "Display";
    if (!std::strcmp(package_id, "psx.enhancement.enhanced-audio") || !std::strcmp(package_id, "psx.feature.rewind"))
        return "General";
    if (!std::strcmp(package_id, "psx.runtime.settings")) return "Runtime";
    return nullptr;
}
