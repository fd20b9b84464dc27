// settings_rows.cpp — the runtime settings rows and package groups of settings_rows.h.
#include "launcher/ui/settings_rows.h"

#include <imgui.h>

#include <cstring>

#include "launcher/launcher_i18n.h"
#include "launcher/model/launcher_media.h"
#include "launcher/model/launcher_model.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_mods.h"
#include "launcher/ui/mod_option_editors.h"

namespace {

// Finds features at the mod provider and draws their options as settings rows. An option with a
// section heading of its own is shown just for that heading; the rest go by key through
// psx_route_card to a card name. psx_runtime_rows runs the same filter for counting and for
// drawing, so a caller can first ask whether a card would have content. psx_package_group skips
// the routing and draws a package's features whole, with their switches. Both grey out their
// controls while launcher_model_can_open_mods says no.
bool starts(const char* s, const char* prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

bool one_of(const char* s, std::initializer_list<const char*> set) {
    for (const char* k : set)
        if (!std::strcmp(s, k)) return true;
    return false;
}

// An option without a heading of its own: no section, or the feature's group or name.
bool routed_by_key(const HolvanLauncherCModFeature& f, const HolvanLauncherCModOption& o) {
    // psx_page_headings repeats this test to choose its headings. The two must agree, or an option
    // would land on no card, or a heading card would stand empty.
    return !o.group[0] || !std::strcmp(o.group, f.group) || !std::strcmp(o.group, f.name);
}

}  // namespace

// `out` doubles as the search buffer: after a false return it may hold some other feature, so read
// it only on true. It is cleared before each query, so fields the provider leaves alone read as
// zero or empty text.
bool psx_feature(LauncherModel* m, const char* package, const char* feature, HolvanLauncherCModFeature& out) {
    const HolvanLauncherCModProvider* p = m ? m->mod_provider : nullptr;
    if (!p || !p->feature_count || !p->feature_get || !package || !feature) return false;
    const int n = p->feature_count(p->user_data);
    for (int i = 0; i < n; ++i) {
        std::memset(&out, 0, sizeof out);
        if (!p->feature_get(p->user_data, i, &out)) continue;
        if (!std::strcmp(out.package_id, package) && !std::strcmp(out.id, feature)) return true;
    }
    return false;
}

// The first match wins. For feature "display", a key starting "video.pgxp_" gives "PGXP tuning"
// when the PGXP page exists and "Display" when it does not; for feature "pgxp" the key is not
// looked at. A null or unknown key ends at "Effects". Callers compare the result as text, so a
// renamed card must be renamed in psx_settings_card too.
const char* psx_route_card(const char* feature_id, const char* key, bool has_pgxp_page) {
    if (feature_id && !std::strcmp(feature_id, "pgxp")) return "PGXP";
    if (!key) key = "";
    const bool pgxp_key = starts(key, "video.pgxp_");
    if (pgxp_key && has_pgxp_page) return "PGXP tuning";
    if (starts(key, "audio.")) return "Audio";
    if (starts(key, "controller.")) return "Input";
    if (one_of(key, {"video.geometry_correction", "video.perspective_texturing"})) return "Picture";
    if (pgxp_key) return "Display";
    if (one_of(key, {"video.fast_boot", "video.bios_hle", "video.low_latency_input"}) || starts(key, "runtime.") ||
        starts(key, "memcard."))
        return "System";
    if (one_of(key, {"video.fov_scale", "video.texture_lod", "video.anisotropic_filtering",
                     "video.fmv_chroma_smoothing", "video.accurate_blending", "video.dithering"}))
        return "Image";
    return "Effects";
}

int psx_runtime_rows(LauncherModel* m, const char* page, const char* card, const char* heading, bool draw) {
    const HolvanLauncherCModProvider* p = m ? m->mod_provider : nullptr;
    HolvanLauncherCModFeature f;
    if (!p || !p->feature_option_get || !psx_feature(m, kPsxSettingsPackage, page, f)) return 0;
    // Only card mode routes by key, and only then does the PGXP page matter.
    HolvanLauncherCModFeature pgxp;
    const bool has_pgxp = !heading && psx_feature(m, kPsxSettingsPackage, "pgxp", pgxp);
    // Read once, so BeginDisabled and EndDisabled stay paired even if a row drawn in between
    // changes the model.
    const bool locked = !launcher_model_can_open_mods(m);
    if (draw) {
        ImGui::PushID(f.package_id);
        ImGui::PushID(f.id);
        if (locked) ImGui::BeginDisabled();
    }
    int count = 0;
    for (int i = 0; i < f.option_count; ++i) {
        HolvanLauncherCModOption o;
        std::memset(&o, 0, sizeof o);
        if (!p->feature_option_get(p->user_data, f.package_id, f.id, i, &o)) continue;
        bool belongs;
        // The two branches exclude each other: with a heading given, `card` is ignored, and an
        // option that has its own heading never counts for a card.
        if (heading) belongs = !routed_by_key(f, o) && !std::strcmp(o.group, heading);
        else belongs = routed_by_key(f, o) && card && !std::strcmp(psx_route_card(f.id, o.id, has_pgxp), card);
        if (!belongs) continue;
        ++count;
        if (draw) draw_mod_feature_option(m, f, o);
    }
    if (draw) {
        if (locked) ImGui::EndDisabled();
        ImGui::PopID();
        ImGui::PopID();
    }
    return count;
}

bool psx_package_present(LauncherModel* m, const char* package) {
    const HolvanLauncherCModProvider* p = m ? m->mod_provider : nullptr;
    if (!p || !p->feature_count || !p->feature_get || !package) return false;
    const int n = p->feature_count(p->user_data);
    for (int i = 0; i < n; ++i) {
        HolvanLauncherCModFeature f;
        std::memset(&f, 0, sizeof f);
        if (p->feature_get(p->user_data, i, &f) && std::strcmp(f.package_id, package) == 0) return true;
    }
    return false;
}

void psx_package_group(LauncherModel* m, const char* package) {
    const HolvanLauncherCModProvider* p = m ? m->mod_provider : nullptr;
    if (!p || !p->feature_count || !p->feature_get || !p->feature_option_get || !package) return;
    const bool locked = !launcher_model_can_open_mods(m);
    const bool pgxp = !std::strcmp(package, "psx.enhancement.pgxp");
    const int n = p->feature_count(p->user_data);
    for (int i = 0; i < n; ++i) {
        HolvanLauncherCModFeature f;
        std::memset(&f, 0, sizeof f);
        if (!p->feature_get(p->user_data, i, &f) || std::strcmp(f.package_id, package) != 0) continue;
        ImGui::PushID(f.package_id);
        ImGui::PushID(f.id);
        // The header is drawn before the disabled block begins, so a locked group can still be
        // folded and unfolded.
        if (ImGui::CollapsingHeader(launcher_i18n_text(f.name), ImGuiTreeNodeFlags_DefaultOpen)) {
            if (locked) ImGui::BeginDisabled();
            // Stands in while no theme is set; static, because `th` may refer to it.
            static const LauncherTheme kNoTheme{};
            const LauncherTheme& th = g_th ? *g_th : kNoTheme;
            row_label_right(pgxp ? "CPU/culling add-on" : "Enabled", th, ImGui::GetFrameHeight());
            bool on = f.enabled != 0;
            // The box edits a local copy; the switch itself goes through change_mod_feature. Its
            // label is hidden by "##", the visible text being the row label above.
            if (ImGui::Checkbox("##enabled", &on)) change_mod_feature(m, f, on);
            if (pgxp && ImGui::IsItemHovered())
                ImGui::SetTooltip("The visual vertex and texture corrections work independently. This add-on also "
                                  "enables its saved CPU propagation and precise-culling options. Precise culling "
                                  "can change game math.");
            // Options of a switched-off feature stay visible but greyed. This block nests inside
            // the locked one, so each needs its own EndDisabled.
            if (!f.enabled) ImGui::BeginDisabled();
            for (int k = 0; k < f.option_count; ++k) {
                HolvanLauncherCModOption o;
                std::memset(&o, 0, sizeof o);
                if (p->feature_option_get(p->user_data, f.package_id, f.id, k, &o)) draw_mod_feature_option(m, f, o);
            }
            if (!f.enabled) ImGui::EndDisabled();
            if (locked) ImGui::EndDisabled();
            if (f.status[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip("%s", f.status);
        }
        ImGui::PopID();
        ImGui::PopID();
    }
}
