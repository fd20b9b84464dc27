// launcher_bios_panel.cpp — the BIOS rows and picker of launcher_bios_panel.h.
#include "launcher/ui/launcher_bios_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cstring>

#include "launcher/launcher_i18n.h"
#include "launcher/model/launcher_bios.h"
#include "launcher/model/launcher_jobs.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_pick.h"

namespace {

const char* tr(const char* t) { return launcher_i18n_text(t); }
ImVec4 col(const LngColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// False when no profile is loaded, so each test below then takes its general branch, and a negated
// test such as the one for the Clear button is true.
bool is_profile(const LauncherModel* m, const char* id) { return m->profile && std::strcmp(m->profile->id, id) == 0; }

}  // namespace

// The pick finishes in a later frame through on_done, which holds the bare model pointer; the
// model must therefore outlive an open picker.
void request_bios_picker(LauncherModel* m, const char* title, bool in_wizard) {
    PickRequest r;
    r.kind = 0;
    r.title = title && *title ? title : "Select BIOS file";
    // This host's game description names no BIOS patterns, so the usual image names apply.
    r.filters = {"*.bin", "*.rom"};
    r.filter_name = "BIOS image (.bin .rom)";
    // An empty setting leaves start_path unset instead of passing on an empty path.
    if (m->settings.bios_path[0]) r.start_path = m->settings.bios_path;
    r.embedded = in_wizard;
    // A null path means nothing was picked, and the current choice then stays. Nothing is written
    // to the settings here: the path goes to the model as a request.
    r.on_done = [m](const char* path) {
        if (path) launcher_model_request_bios_path(m, path);
    };
    ui_pick(m, std::move(r));
}

void draw_system_controls(LauncherModel* m, const LauncherTheme* th) {
    // This padding makes every framed row below taller. It is popped at the very end, so an early
    // return added in between would leave ImGui's style stack unbalanced.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
    row_label("BIOS", *th);
    const float label_x = ImGui::GetCursorPosX();
    // Room for the path: what is left of the row after the 96 wide Browse button and one item gap,
    // but at least 50. With 400 available and a gap of 8 that is 400 - 96 - 8 = 296.
    const float width = std::max(50.0f, ImGui::GetContentRegionAvail().x - 96 - ImGui::GetStyle().ItemSpacing.x);
    // Points into the live settings instead of copying them, so a request made further down can
    // change what it reads within the same frame.
    const char* path = m->settings.bios_path;
    char shown[512];
    ImGui::AlignTextToFramePadding();
    if (path[0]) {
        elide_left(path, width, shown, sizeof shown);
        ImGui::TextColored(col(th->text), "%s", shown);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
    } else {
        // The GBA test comes first, so that profile reads as needing a retail image even where a
        // bundled BIOS is on offer.
        const char* v = is_profile(m, "gba")                      ? tr("Retail GBA BIOS required")
                        : launcher_model_bundled_bios_offered(m) ? "VesBIOS"
                                                                   : "(none selected)";
        elide_left(v, width, shown, sizeof shown);
        ImGui::TextColored(col(th->text_muted), "%s", shown);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", v);
    }
    // An absolute x: the button is 96 wide and starts 96 before the right edge, so it ends on that
    // edge however long the path text is.
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 96);
    // The click is kept in a variable so that the button is noted first, while it is still the
    // last item drawn; the picker is opened after that.
    const bool browse = ImGui::Button(tr("Browse"), ImVec2(96, 34));
    launcher_debug_note_item("Browse##bios");
    if (browse)
        request_bios_picker(m, is_profile(m, "gba") ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file",
                            false);
    // On this profile the button stays visible and is greyed out once no path is set, since an
    // empty path is what selects the bundled BIOS.
    if (is_profile(m, "psx") && launcher_model_bundled_bios_offered(m)) {
        ImGui::SetCursorPosX(label_x);
        // Read once before the button. The click may empty the path, and testing it again
        // afterwards could skip the EndDisabled that matches BeginDisabled.
        const bool can = path[0] != 0;
        if (!can) ImGui::BeginDisabled();
        if (ImGui::Button(tr("Use VesBIOS"))) launcher_model_request_bios_path(m, "");
        if (!can) ImGui::EndDisabled();
        // ImGui reports a disabled item as not hovered unless this flag is given, and the tooltip
        // has to explain the greyed button too.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", can ? "Switch to bundled VesBIOS (no rebuild)." : "VesBIOS is already selected.");
    }
    // The other profiles, or no profile at all, get a Clear button that exists only while a path
    // is set. It sends the same empty path request as the button above.
    if (!is_profile(m, "psx") && path[0]) {
        ImGui::SetCursorPosX(label_x);
        if (ImGui::Button(tr("Clear"))) launcher_model_request_bios_path(m, "");
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", is_profile(m, "gba")
                                        ? "Remove this selection. A retail GBA BIOS is required before the game can launch."
                                        : "Stop using this BIOS and go back to the one included with this build.");
    }
    // The model's verdict on the choice: without it a refused or missing file looks accepted.
    if (m->bios_message[0]) {
        ImGui::PushTextWrapPos(0);
        // The good colour needs both bios_ok set and bios_rejected clear. A rejected pick is shown
        // as a warning even when bios_ok is still set.
        ImGui::TextColored(col(!m->bios_ok || m->bios_rejected ? th->warn : th->good), "%s", m->bios_message);
        ImGui::PopTextWrapPos();
    }
    if (is_profile(m, "psx") && m->pgo_optimize) {
        ImGui::Dummy(ImVec2(0, 14));
        ImGui::PushTextWrapPos(0);
        ImGui::TextColored(col(th->text_muted), "%s",
                           "Train this PC on the intro FMV, then rebuild with profile-guided optimization. Safe for "
                           "rollback netplay — each peer may optimize independently.");
        ImGui::PopTextWrapPos();
        ImGui::Dummy(ImVec2(0, 8));
        const bool busy = m->job_running != 0;
        // Needs no running job, a selected disc with a path, and a size text other than "--",
        // which counts here as no usable disc.
        const bool can = !busy && m->media_selected && m->media_path[0] && std::strcmp(m->media_size_text, "--") != 0;
        if (!can) ImGui::BeginDisabled();
        const char* label = tr("Optimize FMV Playback");
        if (ImGui::Button(label)) launcher_model_request_pgo_optimize(m);
        if (!can) ImGui::EndDisabled();
        launcher_debug_note_item(label);
        // The reasons are tested in order: with a job running and no disc selected, the tooltip
        // names the job.
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", can    ? "Instrument → play intro (~3 min) → rebuild with PGO. Uses existing "
                                             "generated C (no setup wizard)."
                                    : busy ? "A build job is already running."
                                           : "Select a disc image first.");
    }
    ImGui::PopStyleVar();
}

bool avail_system(const LauncherModel* m) { return launcher_model_bios_applies(m) != 0; }

void panel_system_draw(LauncherModel* m, const LauncherTheme* th) {
    // end_container is called whatever begin_container returns, as with ImGui's child windows;
    // only the contents depend on the result.
    if (begin_container("system", ImVec2(0, 0), true, 0)) {
        eyebrow_tracked(tr("SYSTEM"));
        draw_system_controls(m, th);
    }
    end_container();
}
