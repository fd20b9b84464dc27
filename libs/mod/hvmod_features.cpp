// hvmod_features.cpp — the player's feature switches and option values in a package runtime. Each
// change is recorded in the selections and followed by a full validation.
#include "libs/mod/hvmod_entry.h"
#include "libs/mod/hvmod_package.h"
#include "libs/mod/hvmod_packages.h"

extern "C" {

// Null arguments answer 0 and leave the error text as it was; an unknown feature sets it. The
// answer 1 means the switch was recorded, not that the set is free of conflicts: those are found
// by the validation and hold back the commit.
int internal_mod_enable(const char* package_id, const char* feature_id, int enabled) {
    HolvanMod::Runtime& rt = HolvanMod::state();
    if (!package_id || !feature_id) return 0;
    const HolvanMod::Package* pkg = HolvanMod::selected_package(rt, package_id);
    if (!pkg || !HolvanMod::find_feature(*pkg, feature_id)) {
        rt.error = "Unknown package feature.";
        return 0;
    }
    HolvanMod::FeatureSelection& fs = HolvanMod::feature_selection(rt, *pkg, feature_id);
    // Marks the switch as chosen, so that switching off is also stored as a decision.
    fs.enabled_set = true;
    fs.enabled = enabled != 0;
    HolvanMod::revalidate(rt);
    rt.error.clear();
    return 1;
}

// The option is looked up in the selected package by feature and id together, so two features may
// each have an option of the same name.
int internal_mod_set_option(const char* package_id, const char* feature_id, const char* option_id, const char* value) {
    HolvanMod::Runtime& rt = HolvanMod::state();
    if (!package_id || !feature_id || !option_id || !value) return 0;
    const HolvanMod::Package* pkg = HolvanMod::selected_package(rt, package_id);
    const HolvanMod::Option* option = nullptr;
    if (pkg)
        for (const HolvanMod::Option& o : pkg->options)
            if (o.feature == feature_id && o.id == option_id) {
                option = &o;
                break;
            }
    if (!option) {
        rt.error = "Unknown feature option.";
        return 0;
    }
    std::string message;
    // Checked before anything is stored, so a refused value leaves the previous one in place.
    if (!HolvanMod::validate_option_value(*option, value, &message)) {
        rt.error = message;
        return 0;
    }
    HolvanMod::feature_selection(rt, *pkg, feature_id).options[option_id] = value;
    HolvanMod::revalidate(rt);
    rt.error.clear();
    return 1;
}

int hvmod_enable(hvmod_context* ctx, const char* package_id, const char* feature_id, int enabled) {
    return HolvanMod::entry(ctx, [&](HolvanMod::Runtime&) { return internal_mod_enable(package_id, feature_id, enabled); });
}

int hvmod_option_set(hvmod_context* ctx, const char* package_id, const char* feature_id, const char* option_id,
                     const char* value) {
    // An exception in the call, such as failed allocation, ends as 0 with the context's error
    // text.
    return HolvanMod::entry(
        ctx, [&](HolvanMod::Runtime&) { return internal_mod_set_option(package_id, feature_id, option_id, value); });
}

}  // extern "C"
