// picture_presets.cpp — the picture presets of picture_presets.h.
#include "launcher/ui/picture_presets.h"

#include <imgui.h>

#include <cstring>

#include "launcher/launcher_i18n.h"
#include "launcher/model/launcher_bios.h"
#include "launcher/model/launcher_bios_status.h"
#include "launcher/model/launcher_media.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/ui/launcher_mods.h"
#include "launcher/ui/settings_rows.h"

namespace {

constexpr const char* kFilter = "psx.enhancement.image-filtering";
constexpr const char* kRes = "psx.enhancement.internal-resolution";

// Columns are package, feature, option, Faithful value, Best value, and the row order is the order
// in which options are set. A row with the same value in both columns, such as
// video.accurate_blending, pins that option: both presets write it, and any other current value
// makes the preset read "Custom".
const PsxPresetValue kPsxPreset[] = {
    {kFilter, "image-filtering", "smoothing", "sharp", "smooth"},
    {kFilter, "image-filtering", "texture_filtering", "nearest", "bilinear"},
    {kFilter, "image-filtering", "fmv_filtering", "nearest", "bicubic"},
    {kPsxSettingsPackage, nullptr, "video.geometry_correction", "false", "true"},
    {kPsxSettingsPackage, nullptr, "video.perspective_texturing", "false", "true"},
    {kPsxSettingsPackage, nullptr, "video.antialiasing_mode", "off", "fxaa_hq"},
    {kPsxSettingsPackage, nullptr, "video.dithering", "on", "fine"},
    {kPsxSettingsPackage, nullptr, "video.texture_lod", "off", "mipmap"},
    {kPsxSettingsPackage, nullptr, "video.anisotropic_filtering", "1", "16"},
    {kPsxSettingsPackage, nullptr, "video.fmv_chroma_smoothing", "false", "true"},
    {kPsxSettingsPackage, nullptr, "video.accurate_blending", "true", "true"},
    {kPsxSettingsPackage, nullptr, "video.bloom", "0", "0"},
    {kPsxSettingsPackage, nullptr, "video.post_shader", "", ""},
    {kPsxSettingsPackage, nullptr, "video.supersample", "1", "1"},
};
// Stands in for the launcher's own resolution setting, and is used only when the model's
// internal-resolution list is empty. It is kept out of the main table because of that condition.
const PsxPresetValue kPsxPresetModResolution = {kRes, "internal-resolution", "resolution", "1x", "4x"};
// Each switch has a single value shared by both presets, so a mismatch rules out both at once.
// Image filtering must be on because three rows of the option table set its options.
const PsxPresetSwitch kPsxPresetSwitches[] = {
    {kFilter, "image-filtering", 1},
    {"psx.enhancement.pgxp", "pgxp", 0},
    {"psx.enhancement.crt-filter", "crt-filter", 0},
};
const PsxPresetSwitch kPsxPresetModResolutionSwitch = {kRes, "internal-resolution", 1};

// Decides who owns the resolution: with a non-empty list the mod's option and switch are left
// alone, even if the list lacks the values the presets need.
bool has_list(const LauncherModel* m) { return launcher_model_internal_resolution_count(m) > 0; }

// The index of `value` in the model's internal-resolution list, or -1.
int list_index(const LauncherModel* m, int value) {
    const int n = launcher_model_internal_resolution_count(m);
    for (int i = 0; i < n; ++i)
        if (m->internal_resolution_values[i] == value) return i;
    return -1;
}

// The presets look for the values 1 and 1080. With a list of 1, 2 and 1080 they pick indices 0 and
// 2; with only 1 and 2 this is false and presets leave the resolution as it is.
bool list_has_both(const LauncherModel* m) { return list_index(m, 1) >= 0 && list_index(m, 1080) >= 0; }

// True only if both values are among the option's choices. For texture_filtering, a list with
// "nearest" but no "bilinear" gives false, so the row is dropped for both presets and not just for
// Best.
bool choice_offers(const HolvanLauncherCModProvider* p, const HolvanLauncherCModFeature& f,
                   const HolvanLauncherCModOption& o, const char* a, const char* b) {
    if (!p->feature_choice_get || o.choice_count < 1) return false;
    bool has_a = false, has_b = false;
    for (int i = 0; i < o.choice_count; ++i) {
        HolvanLauncherCModChoice c;
        std::memset(&c, 0, sizeof c);
        // A choice the provider fails to return is skipped and does not end the search.
        if (!p->feature_choice_get(p->user_data, f.package_id, f.id, o.id, i, &c)) continue;
        has_a = has_a || !std::strcmp(c.value, a);
        has_b = has_b || !std::strcmp(c.value, b);
    }
    return has_a && has_b;
}

}  // namespace

// Walks the provider's features and returns at the first option whose id matches. `f` and `o`
// double as scratch space, so after a false result their contents mean nothing.
bool psx_preset_entry(LauncherModel* m, const PsxPresetValue& row, HolvanLauncherCModFeature& f,
                      HolvanLauncherCModOption& o) {
    const HolvanLauncherCModProvider* p = m ? m->mod_provider : nullptr;
    if (!p || !p->feature_count || !p->feature_get || !p->feature_option_get) return false;
    const int n = p->feature_count(p->user_data);
    for (int i = 0; i < n; ++i) {
        std::memset(&f, 0, sizeof f);
        if (!p->feature_get(p->user_data, i, &f)) continue;
        // A null row.feature searches all features of the package, so the option may sit in
        // whichever of them lists it first.
        if (std::strcmp(f.package_id, row.package) != 0 || (row.feature && std::strcmp(f.id, row.feature) != 0))
            continue;
        for (int k = 0; k < f.option_count; ++k) {
            std::memset(&o, 0, sizeof o);
            if (!p->feature_option_get(p->user_data, f.package_id, f.id, k, &o)) continue;
            if (std::strcmp(o.id, row.option) != 0) continue;
            // A disabled match ends the search with false; later features are not tried for the
            // same option id.
            if (o.disabled) return false;
            // Only options of type 1 have a choice list to check. Other types are accepted without
            // testing the preset values.
            if (o.type != 1) return true;
            return choice_offers(p, f, o, row.faithful, row.best);
        }
    }
    return false;
}

void psx_preset_each(LauncherModel* m, const PsxPresetVisitor& visit) {
    HolvanLauncherCModFeature f;
    // One pair of buffers serves all rows, so a visitor must not keep references to them after it
    // returns.
    HolvanLauncherCModOption o;
    for (const PsxPresetValue& row : kPsxPreset)
        if (psx_preset_entry(m, row, f, o) && !visit(row, f, o)) return;
    // Not reached when the visitor has stopped in the main table, so a refused option also keeps
    // the mod's resolution from being set.
    if (!has_list(m) && psx_preset_entry(m, kPsxPresetModResolution, f, o)) visit(kPsxPresetModResolution, f, o);
}

// Needs the calls that write as well as those that read, so the buttons are not offered where
// applying could not work. After the model's own conditions, either a resolution list with both
// values or one usable option row is enough.
bool psx_preset_available(LauncherModel* m) {
    const HolvanLauncherCModProvider* p = m ? m->mod_provider : nullptr;
    if (!p || !p->feature_option_get || !p->feature_set_option || !p->feature_enable) return false;
    if (!launcher_model_can_open_mods(m)) return false;
    if (!launcher_model_renderer_offered(m) || !m->frame_interp_offered) return false;
    if (list_has_both(m)) return true;
    bool any = false;
    psx_preset_each(m, [&](const PsxPresetValue&, const HolvanLauncherCModFeature&, const HolvanLauncherCModOption&) {
        any = true;
        // One usable row answers the question, so the visit stops there.
        return false;
    });
    return any;
}

// Starts with both presets possible and strikes out each one that a usable setting contradicts.
// Rows that cannot be used strike out neither.
const char* psx_current_preset(LauncherModel* m) {
    if (!psx_preset_available(m)) return "Custom";
    bool faithful = true, best = true;
    psx_preset_each(m, [&](const PsxPresetValue& row, const HolvanLauncherCModFeature&,
                           const HolvanLauncherCModOption& o) {
        faithful = faithful && !std::strcmp(o.value, row.faithful);
        best = best && !std::strcmp(o.value, row.best);
        return true;
    });
    if (list_has_both(m)) {
        const int at = launcher_model_internal_resolution_index(m);
        // Compares indices, not values: the model reports its current choice as a position in the
        // list.
        faithful = faithful && at == list_index(m, 1);
        best = best && at == list_index(m, 1080);
    }
    auto switch_matches = [&](const PsxPresetSwitch& s) {
        HolvanLauncherCModFeature f;
        // Both flags fall together because the switch value is common to the presets. A feature
        // that psx_feature does not find is no mismatch.
        if (psx_feature(m, s.package, s.feature, f) && (f.enabled != 0) != (s.value != 0)) faithful = best = false;
    };
    for (const PsxPresetSwitch& s : kPsxPresetSwitches) switch_matches(s);
    if (!has_list(m)) switch_matches(kPsxPresetModResolutionSwitch);
    const HolvanLauncherCSettings& s = m->settings;
    // These are the values psx_apply_preset writes at its end. The two places must change
    // together, or a preset just applied would show as "Custom".
    if (s.renderer != 1 || s.view_mode != 0 || s.widescreen || s.frame_interpolation || s.render_pipeline[2])
        return "Custom";
    // Faithful is tested first, so if all that can be compared has equal values in both columns,
    // the answer is "Faithful".
    return faithful ? "Faithful" : best ? "Best" : "Custom";
}

// Works in the order options, feature switches, resolution, launcher settings. The first refusal
// returns, so later stages stay untouched while earlier writes remain.
void psx_apply_preset(LauncherModel* m, bool best) {
    if (!psx_preset_available(m)) return;
    const HolvanLauncherCModProvider* p = m->mod_provider;
    bool ok = true;
    psx_preset_each(m, [&](const PsxPresetValue& row, const HolvanLauncherCModFeature& f,
                           const HolvanLauncherCModOption& o) {
        ok = p->feature_set_option(p->user_data, f.package_id, f.id, o.id, best ? row.best : row.faithful) != 0;
        // Returning the result makes psx_preset_each stop at the refused row.
        return ok;
    });
    if (!ok) {
        mod_note_error(m);
        return;
    }
    auto enable = [&](const PsxPresetSwitch& s) {
        HolvanLauncherCModFeature f;
        // A feature that is not found counts as success, so its absence does not block the
        // remaining switches.
        if (!psx_feature(m, s.package, s.feature, f)) return true;
        if (p->feature_enable(p->user_data, s.package, s.feature, s.value)) return true;
        mod_note_error(m);
        return false;
    };
    for (const PsxPresetSwitch& s : kPsxPresetSwitches)
        if (!enable(s)) return;
    if (!has_list(m) && !enable(kPsxPresetModResolutionSwitch)) return;
    if (list_has_both(m)) launcher_model_set_internal_resolution(m, list_index(m, best ? 1080 : 1));
    launcher_model_set_renderer(m, 1);
    m->settings.view_mode = 0;
    m->settings.widescreen = 0;
    m->settings.frame_interpolation = 0;
    m->settings.render_pipeline[2] = 0;
    // Comes after all the writes, so the refresh works on the finished settings.
    if (m->bios_verify && launcher_model_bios_applies(m)) launcher_model_refresh_bios_status(m);
}

void draw_picture_preset_row(LauncherModel* m) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(launcher_i18n_text("Picture preset"));
    ImGui::SameLine();
    ImGui::TextDisabled("%s", launcher_i18n_text(psx_current_preset(m)));
    // Read once before the buttons: a click may change the settings, and BeginDisabled and
    // EndDisabled must still see the same answer to stay paired.
    const bool can = psx_preset_available(m);
    if (!can) ImGui::BeginDisabled();
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Faithful"))) psx_apply_preset(m, false);
    launcher_debug_note_item("Faithful");
    ImGui::SameLine();
    if (ImGui::Button(launcher_i18n_text("Best"))) psx_apply_preset(m, true);
    launcher_debug_note_item("Best");
    if (!can) ImGui::EndDisabled();
    // The flag lets the explanation appear when the buttons are greyed out too.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 360);
        ImGui::TextUnformatted("Faithful: native resolution, 4:3, original geometry, nearest filtering and PS1 "
                               "dithering.");
        ImGui::TextUnformatted("Best: high resolution, corrected geometry/textures and higher-quality filtering. More "
                               "GPU work; hardware may limit resolution.");
        ImGui::TextUnformatted("Both use 4:3 and keep original game timing and motion. A preset sets only the "
                               "settings this game offers. Audio, bindings, cards and game-specific tuning are "
                               "retained. Applies next launch; explicit command-line and environment overrides "
                               "still win.");
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    ImGui::Spacing();
}
