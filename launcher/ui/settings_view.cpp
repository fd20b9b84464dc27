// settings_view.cpp — the Settings view of settings_view.h.
#include "launcher/ui/settings_view.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "launcher/launcher_i18n.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/ui/audio_controls.h"
#include "launcher/ui/display_controls.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/input_settings_card.h"
#include "launcher/ui/launcher_panels.h"
#include "launcher/ui/launcher_bios_panel.h"
#include "launcher/ui/launcher_hotkeys.h"
#include "launcher/ui/picture_presets.h"
#include "launcher/ui/settings_rows.h"

// Draws the Settings view anew each frame. draw_settings runs the panel list of an ordinary
// profile, or for "psx" a tab bar whose General, Display and PGXP tabs call
// draw_psx_settings_page. That lays out a table with the fixed cards of kCards first, then one
// card for each heading from psx_page_headings. psx_settings_card mixes the launcher's own
// controls with rows asked for by card name, while heading cards ask by heading, so the two sets
// do not overlap. Between frames the code keeps the two-column flag and the number of the last
// frame drawn.
bool g_settings_two_col = false;

namespace {

const char* tr(const char* t) { return launcher_i18n_text(t); }

// The index is the page number draw_settings passes and also the row of kCards, so the three must
// keep the same order. The texts are the provider's feature ids.
constexpr const char* kPages[] = {"general", "display", "pgxp"};
// A null third entry marks a page with two fixed cards. The names are compared as text in
// psx_settings_card.
constexpr const char* kCards[3][3] = {
    {"System", "Audio", "Input"},
    {"Display", "Image", "Effects"},
    {"PGXP", "PGXP CPU", nullptr},
};

// Frame number of the last PlayStation settings draw, by which draw_settings tells a reopened view
// from one that stayed open.
int last_settings_frame = 0;

bool is_psx(const LauncherModel* m) {
    return m && m->profile && m->profile->id && !std::strcmp(m->profile->id, "psx");
}

// A card: a bordered child whose height follows its content.
template <typename Body>
void card(const char* name, Body body) {
    // The body is skipped when begin_container returns false, but end_container still runs, as
    // ImGui child windows require.
    if (begin_container(name, ImVec2(0, 0), true, 0)) body();
    end_container();
}

// ImGui 1.86 leaves no item rectangle behind a tab, so the tab bar's own record of the tab just
// submitted gives scripts its place.
void note_tab(const char* label) {
    ImGuiTabBar* bar = GImGui->CurrentTabBar;
    if (!bar || bar->LastTabItemIdx < 0 || bar->LastTabItemIdx >= bar->Tabs.Size) return;
    const ImGuiTabItem& t = bar->Tabs[bar->LastTabItemIdx];
    // A tab's offset counts from the start of the unscrolled bar: with the bar at x 20, an offset
    // of 90 and a scroll of 30, the tab stands at 80.
    const float x = bar->BarRect.Min.x + t.Offset - bar->ScrollingAnim;
    const ImRect saved = GImGui->LastItemData.Rect;
    // The rectangle is swapped in just for the note and then put back, so later item queries see
    // what ImGui itself recorded.
    GImGui->LastItemData.Rect = ImRect(x, bar->BarRect.Min.y, x + t.Width, bar->BarRect.Max.y);
    launcher_debug_note_item(label);
    GImGui->LastItemData.Rect = saved;
}

}  // namespace

int psx_settings_columns(float width) { return width >= 1500 ? 3 : width >= 840 ? 2 : 1; }

bool psx_has_pgxp_page(LauncherModel* m) {
    HolvanLauncherCModFeature f;
    return psx_feature(m, kPsxSettingsPackage, "pgxp", f);
}

std::vector<std::string> psx_page_headings(LauncherModel* m, const char* page) {
    std::vector<std::string> list;
    const HolvanLauncherCModProvider* p = m ? m->mod_provider : nullptr;
    HolvanLauncherCModFeature f;
    if (!p || !p->feature_option_get || !psx_feature(m, kPsxSettingsPackage, page, f)) return list;
    for (int i = 0; i < f.option_count; ++i) {
        HolvanLauncherCModOption o;
        std::memset(&o, 0, sizeof o);
        if (!p->feature_option_get(p->user_data, f.package_id, f.id, i, &o)) continue;
        // With a feature in group "Video" named "Display", options grouped "", "Video" or
        // "Display" are passed over as routed by key, while "Overlay" becomes a heading.
        if (!o.group[0] || !std::strcmp(o.group, f.group) || !std::strcmp(o.group, f.name)) continue;
        if (std::find(list.begin(), list.end(), o.group) == list.end()) list.emplace_back(o.group);
    }
    return list;
}

// `name` picks the content and also names the child window. A name that matches no branch gives an
// empty card.
void psx_settings_card(LauncherModel* m, const LauncherTheme& th, const char* name) {
    // The PGXP CPU card holds only the PGXP package: without the package its heading would stand
    // over nothing, so the card is left out.
    if (!std::strcmp(name, "PGXP CPU") && !psx_package_present(m, "psx.enhancement.pgxp")) return;
    card(name, [&] {
        if (!std::strcmp(name, "System")) {
            eyebrow_tracked(tr("SYSTEM"));
            draw_system_controls(m, &th);
            psx_runtime_rows(m, "general", "System", nullptr, true);
            psx_package_group(m, "psx.feature.rewind");
        } else if (!std::strcmp(name, "Audio")) {
            draw_audio_controls(m, th);
            psx_runtime_rows(m, "general", "Audio", nullptr, true);
            psx_package_group(m, "psx.enhancement.enhanced-audio");
        } else if (!std::strcmp(name, "Input")) {
            draw_input_controls(m, th);
            psx_runtime_rows(m, "general", "Input", nullptr, true);
        } else if (!std::strcmp(name, "Display")) {
            draw_display_controls(m, th);
            // Counts without drawing first, so the header appears only when it has rows. Rows turn
            // up here just when there is no PGXP page; otherwise psx_route_card sends them to the
            // PGXP card.
            if (psx_runtime_rows(m, "display", "Display", nullptr, false) &&
                ImGui::CollapsingHeader("PGXP tuning", ImGuiTreeNodeFlags_DefaultOpen))
                psx_runtime_rows(m, "display", "Display", nullptr, true);
        } else if (!std::strcmp(name, "Image")) {
            eyebrow_tracked(tr("IMAGE QUALITY"));
            psx_package_group(m, "psx.enhancement.image-filtering");
            psx_runtime_rows(m, "display", "Image", nullptr, true);
        } else if (!std::strcmp(name, "Effects")) {
            eyebrow_tracked(tr("EFFECTS AND PRESENTATION"));
            psx_runtime_rows(m, "display", "Effects", nullptr, true);
            psx_package_group(m, "psx.enhancement.crt-filter");
        } else if (!std::strcmp(name, "PGXP")) {
            eyebrow_tracked(tr("PGXP"));
            psx_runtime_rows(m, "pgxp", "PGXP", nullptr, true);
            // These rows belong to the "display" feature although the card sits on the PGXP page.
            if (psx_runtime_rows(m, "display", "PGXP tuning", nullptr, false) &&
                ImGui::CollapsingHeader("PGXP tuning", ImGuiTreeNodeFlags_DefaultOpen))
                psx_runtime_rows(m, "display", "PGXP tuning", nullptr, true);
        } else if (!std::strcmp(name, "PGXP CPU")) {
            eyebrow_tracked(tr("PGXP CPU AND CULLING"));
            psx_package_group(m, "psx.enhancement.pgxp");
        }
    });
}

void draw_psx_settings_page(LauncherModel* m, const LauncherTheme& th, int page) {
    if (page < 0 || page > 2) return;
    if (page == 1) {
        draw_picture_preset_row(m);
        ImGui::Spacing();
    }
    const int cols = psx_settings_columns(ImGui::GetContentRegionAvail().x);
    const std::vector<std::string> headings = psx_page_headings(m, kPages[page]);
    // Raised for the span of the table and lowered after it. An early return in between would
    // leave it set for whatever is drawn next.
    g_psx_compact_settings = true;
    if (ImGui::BeginTable("psx_settings_groups", cols, ImGuiTableFlags_SizingStretchSame)) {
        const char* const* cards = kCards[page];
        ImGui::TableNextColumn();
        psx_settings_card(m, th, cards[0]);
        // One column: the first two cards share a cell and the third starts the next row. Two
        // columns: the third stacks under the second. Three columns: each card has its own.
        if (cols != 1) ImGui::TableNextColumn();
        psx_settings_card(m, th, cards[1]);
        if (cards[2]) {
            if (cols % 2 == 1) ImGui::TableNextColumn();
            psx_settings_card(m, th, cards[2]);
        }
        for (const std::string& h : headings) {
            ImGui::TableNextColumn();
            // Keeps a section called, say, "Audio" from sharing an ImGui ID with the fixed card of
            // that name.
            ImGui::PushID(kPages[page]);
            card(h.c_str(), [&] {
                std::string eyebrow = tr(h.c_str());
                // Upper-cased after translation, byte by byte; the cast is needed because toupper
                // does not accept negative values. The rows below are looked up by the
                // untranslated heading.
                for (char& c : eyebrow) c = char(std::toupper(static_cast<unsigned char>(c)));
                eyebrow_tracked(eyebrow.c_str());
                psx_runtime_rows(m, kPages[page], nullptr, h.c_str(), true);
            });
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    g_psx_compact_settings = false;
}

void draw_settings(LauncherModel* m, const LauncherTheme& th) {
    if (!m) return;
    if (!is_psx(m)) {
        // The family's two-column layout of the other profiles' settings panels.
        const char* const* list = m->profile ? m->profile->settings_panels : nullptr;
        const float half = ImGui::GetContentRegionAvail().x * 0.5f - th.space_lg;
        // Wide enough for the longest label, a control and the gaps. With a 200 px label and
        // space_lg 16 a column needs 200 + 150 + 48 = 398, so the content must be at least 828
        // wide. Set before the panels draw, so they see this frame's value.
        g_settings_two_col = half >= ImGui::CalcTextSize("Affine background smoothing").x + 150 + 3 * th.space_lg;
        if (!list) return;
        // The list ends with a null pointer; ids that find no panel, and panels without a draw
        // function, are skipped.
        for (const char* const* id = list; *id; ++id)
            if (const LauncherPanel* row = find_composed(list, *id, m))
                if (row->draw) row->draw(m, &th);
        return;
    }
    const int frame = ImGui::GetFrameCount();
    const int previous = last_settings_frame;
    last_settings_frame = frame;
    if (!ImGui::BeginTabBar("Settings tabs")) return;
    // Selects General whenever the view was not drawn in the frame before. Last drawn at 100 and
    // now at 101, the player's tab is kept; back at 250, 100 is not 249 and General opens.
    const ImGuiTabItemFlags first = previous != frame - 1 ? ImGuiTabItemFlags_SetSelected : 0;
    // Each tab is noted before its page draws, so scripts find the tab and not the page's last row.
    auto tab = [&](const char* label, ImGuiTabItemFlags flags, auto body) {
        // EndTabItem may be called only after a true return. Closed tabs are noted as well, under
        // their untranslated label.
        const bool open = ImGui::BeginTabItem(tr(label), nullptr, flags);
        note_tab(label);
        if (!open) return;
        body();
        ImGui::EndTabItem();
    };
    tab("General", first, [&] { draw_psx_settings_page(m, th, 0); });
    tab("Display", 0, [&] { draw_psx_settings_page(m, th, 1); });
    if (psx_has_pgxp_page(m)) tab("PGXP", 0, [&] { draw_psx_settings_page(m, th, 2); });
    tab("Hotkeys", 0, [&] { panel_hotkeys_draw(m, &th); });
    ImGui::EndTabBar();
}
