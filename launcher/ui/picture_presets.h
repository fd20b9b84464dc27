// picture_presets.h — the picture presets of the PlayStation Display page: "Faithful" (the
// console's own look) and "Best" (enhanced). A preset is a fixed list of option values of the
// built-in mod features, a few feature switches and a few launcher settings. The same tables tell
// whether presets can be used, which preset the current settings match (worked out every frame,
// nothing kept) and what applying one sets. Rows whose option this game does not offer, that are
// disabled, or (for a choice) that lack either preset value are neither applied nor compared.
// UI thread only.
#pragma once

#include <functional>

#include "launcher/capi/launcher_mod_capi.h"

struct LauncherModel;

struct PsxPresetValue {
    const char* package;
    const char* feature;  // null: any feature of the package
    const char* option;
    const char* faithful;
    const char* best;
};
struct PsxPresetSwitch {
    const char* package;
    const char* feature;
    int value;
};

// Whether `row` can be used; then `f` and `o` hold the feature and the option (with its value).
bool psx_preset_entry(LauncherModel* m, const PsxPresetValue& row, HolvanLauncherCModFeature& f,
                      HolvanLauncherCModOption& o);
// Calls `visit` for every usable row, in apply order; stops when it returns false.
using PsxPresetVisitor = std::function<bool(const PsxPresetValue&, const HolvanLauncherCModFeature&,
                                            const HolvanLauncherCModOption&)>;
void psx_preset_each(LauncherModel* m, const PsxPresetVisitor& visit);
bool psx_preset_available(LauncherModel* m);
// "Faithful", "Best" or "Custom" (untranslated).
const char* psx_current_preset(LauncherModel* m);
// Applies Best (`best`) or Faithful; a refusal stops it with the notice and keeps what was set.
void psx_apply_preset(LauncherModel* m, bool best);
// The row at the top of the Display page.
void draw_picture_preset_row(LauncherModel* m);
