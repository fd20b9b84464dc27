// launcher_cartridges.cpp — the ROM patch card and cartridge library of launcher_cartridges.h.
#include "launcher/ui/launcher_cartridges.h"

#include <imgui.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "launcher/launcher_i18n.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_patch.h"
#include "launcher/model/model_text.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_pick.h"

// Hosts of the family find the readiness call in the ninth pointer-sized member.
static_assert(offsetof(HolvanLauncherCCartridgeLibrary, ready) == 8 * sizeof(void*));

namespace {

using Library = HolvanLauncherCCartridgeLibrary;

const char* tr(const char* text) { return launcher_i18n_text(text); }

// The host's library record, read afresh: a pick completes frames after it was asked for.
const Library* library_of(const LauncherModel* m) {
    // Gives null for a null model, a missing record or a record without a fetch slot. Callers can
    // thus call fetch unchecked, but must test the other slots before using them.
    const auto* lib = m ? static_cast<const Library*>(m->cartridge_library) : nullptr;
    return lib && lib->fetch ? lib : nullptr;
}

// A button noted for scripts under `note` (the label when null).
bool button(const char* label, const ImVec2& size, bool enabled = true, const char* note = nullptr) {
    // The note has to come straight after the button, while it is still the last item. The enabled
    // flag is a copy, so the disabled pair stays matched whatever the click leads to.
    if (!enabled) ImGui::BeginDisabled();
    const bool clicked = ImGui::Button(label, size);
    launcher_debug_note_item(note ? note : label);
    if (!enabled) ImGui::EndDisabled();
    return clicked;
}

void wrapped(const char* text) {
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(text ? text : "");
    ImGui::PopTextWrapPos();
}

// One cartridge of the library: its name (96 bytes), path (4,096) and verified flag.
struct Cartridge {
    // The host's fetch slot gets bare pointers to these arrays and no sizes, so the sizes are part
    // of the agreement with the host and cannot be changed on this side alone.
    char name[96];
    char path[4096];
    int32_t verified;
};
bool fetch(const Library* lib, int index, Cartridge* out) {
    *out = Cartridge{};
    // The record is zeroed before the call, so nothing from an earlier cartridge remains. The last
    // byte of both texts is then forced to zero, which caps a name at 95 characters even if the
    // host filled the whole array.
    if (!lib->fetch(lib->user, index, out->name, out->path, &out->verified)) return false;
    out->name[sizeof out->name - 1] = '\0';
    out->path[sizeof out->path - 1] = '\0';
    return true;
}

// A missing slot and a slot that returns null both become an empty string, so callers can test the
// first character without a null check.
const char* text_of(const char* (*slot)(void*), void* user) {
    const char* text = slot ? slot(user) : nullptr;
    return text ? text : "";
}

void draw_cartridge_rows(LauncherModel* m, const Library* lib) {
    for (int i = 0; i < lib->count; ++i) {
        Cartridge c;
        // A cartridge that cannot be fetched loses its row, but the others keep their own index,
        // which is the number the host knows them by.
        if (!fetch(lib, i, &c)) continue;
        // Every row has a button labelled "Browse"; the pushed index gives each one its own ImGui
        // id.
        ImGui::PushID(i);
        ImGui::Text("%s: %s", c.name, c.verified ? "Verified" : "Select cartridge");
        ImGui::SameLine();
        const bool browse = ImGui::SmallButton("Browse");
        launcher_debug_note_item("Browse");
        if (browse)
            ui_pick_file(m, c.name, {"*.gb", "*.gbc"}, "Game Boy cartridge", [m, i](const char* path) {
                // The callback keeps the index and not the library pointer or the row's local
                // record, which is gone by the time a pick completes. The library and its slot are
                // looked up and tested again here.
                const Library* now = library_of(m);
                if (path && now && now->set_path) now->set_path(now->user, i, path);
            });
        ImGui::PopID();
    }
}

void draw_game_and_save(LauncherModel* m, const Library* lib) {
    // The selection counts from one, with 0 for no cartridge: a value of 3 means library index 2.
    // A host without this slot is treated as having nothing selected.
    const int selected = lib->selected_game ? lib->selected_game(lib->user) : 0;
    Cartridge chosen;
    // The record is left unset unless fetch runs, so its name may be read only when has_choice is
    // true. If the fetch fails, the box shows "No cartridge" although the selection is not 0.
    const bool has_choice = selected > 0 && fetch(lib, selected - 1, &chosen);
    if (ImGui::BeginCombo("My game", has_choice ? chosen.name : "No cartridge")) {
        if (ImGui::Selectable("No cartridge", selected == 0) && lib->select_game) lib->select_game(lib->user, 0);
        for (int i = 0; i < lib->count; ++i) {
            Cartridge c;
            if (!fetch(lib, i, &c)) continue;
            ImGui::PushID(i);
            // Index i is sent as i + 1 to match the host's numbering. Without a select_game slot
            // the list can be opened but a click changes nothing.
            if (ImGui::Selectable(c.name, selected == i + 1) && lib->select_game) lib->select_game(lib->user, i + 1);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    // Tests the value read at the top, so after a click in the list the save rows follow the new
    // choice from the next frame on.
    if (selected == 0) return;
    const char* save = text_of(lib->save_path, lib->user);
    // This flag changes only the wording. Either way the same file types are offered and the path
    // goes to set_save_path.
    const bool tpak = lib->transfer_pak != 0;
    if (tpak) {
        ImGui::TextUnformatted("My Transfer Pak cartridge save");
        wrapped(*save ? save : "Select your Game Boy cartridge's battery save");
    } else {
        ImGui::PushTextWrapPos(0);
        ImGui::Text("My save: %s", *save ? save : "Select a battery save");
        ImGui::PopTextWrapPos();
    }
    if (button(tpak ? "Select Transfer Pak save" : "Select my save", ImVec2(0, 0)))
        ui_pick_file(m, tpak ? "Select your Transfer Pak cartridge save" : "Select your battery save",
                     {"*.sav", "*.srm"}, "Game Boy battery save", [m](const char* path) {
                         const Library* now = library_of(m);
                         if (path && now && now->set_save_path) now->set_save_path(now->user, path);
                     });
}

}  // namespace

void draw_rom_patch(LauncherModel* m, const LauncherTheme& th) {
    // Nothing is drawn, not even an empty frame, when there is no model or the patch is not
    // offered.
    if (!m || !m->rom_patch_offered) return;
    HolvanLauncherCSettings& s = m->settings;
    // ImGui wants EndChild after every BeginChild, even one that returns false because the card is
    // clipped, hence the call before this return.
    if (!ImGui::BeginChild("##rom_patch", ImVec2(-1, 170), true)) {
        ImGui::EndChild();
        return;
    }
    eyebrow_tracked(tr("ROM PATCH"));
    // The checkbox works on a copy. The model does the toggling, and the next frame reads the
    // setting again.
    bool enabled = s.rom_patch_enabled != 0;
    if (ImGui::Checkbox(tr("Enable ROM patch"), &enabled)) launcher_model_toggle_rom_patch(m);
    // Noted under the English text although the label is translated, so a script finds it in any
    // language.
    launcher_debug_note_item("Enable ROM patch");
    const float gap = 8, browse_w = 95, clear_w = 70;
    // The two buttons end at the right edge, but never cover the checkbox's label on a narrow card.
    ImGui::SameLine();
    // With a right edge of 400 the buttons start at 400 - 95 - 8 - 70 = 227. If the checkbox label
    // already reaches 250, the larger value wins and they start there.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - browse_w - gap - clear_w));
    if (button(tr("Browse..."), ImVec2(browse_w, 28)))
        ui_pick_file(m, "Select ROM patch", {"*.ips", "*.ips32", "*.bps"}, "ROM patches", [m](const char* path) {
            if (!path) return;
            // A cut path would name another file, so a path the settings cannot hold is refused.
            if (std::strlen(path) >= sizeof m->settings.rom_patch_path) {
                // The earlier patch setting stays in place, and the message appears in the status
                // line at the bottom of this card.
                launcher_text_copy(m->patch_status, "The selected patch path is too long.");
                return;
            }
            launcher_model_set_rom_patch(m, path);
        });
    ImGui::SameLine(0, gap);
    const bool has_path = s.rom_patch_path[0] != '\0';
    if (button(tr("Clear"), ImVec2(clear_w, 28), has_path)) launcher_model_clear_rom_patch(m);
    // Sized from the setting plus four bytes, so it keeps pace if the path field grows.
    char shown[sizeof s.rom_patch_path + 4];
    elide_left(has_path ? s.rom_patch_path : tr("No patch selected"), ImGui::GetContentRegionAvail().x, shown,
               sizeof shown);
    ImGui::TextColored(hvui_vec4(th.text_muted), "%s", shown);
    // The tooltip carries the full path that the elided line may have cut; the placeholder text
    // needs none.
    if (has_path && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", s.rom_patch_path);
    if (!launcher_text_empty(m->rom_patch_note)) wrapped(m->rom_patch_note);
    if (m->patch_status[0]) ImGui::TextColored(hvui_vec4(th.accent), "%s", m->patch_status);
    ImGui::EndChild();
}

void draw_cartridge_library(LauncherModel* m, bool expanded) {
    const Library* lib = library_of(m);
    if (!lib) return;
    ImGui::PushID("room_cartridges");
    // With expanded set, the header call is skipped altogether and the contents are always drawn.
    if (expanded || ImGui::CollapsingHeader("Cartridges", ImGuiTreeNodeFlags_DefaultOpen)) {
        // Asked once per frame, so BeginDisabled and EndDisabled see the same answer. While busy,
        // everything up to the footer is greyed out, and a host without this slot never counts as
        // busy.
        const bool busy = lib->busy && lib->busy(lib->user) != 0;
        if (busy) ImGui::BeginDisabled();
        draw_cartridge_rows(m, lib);
        // A host that supplies a summary replaces the game and save pickers with its own read-only
        // text.
        if (lib->summary) {
            ImGui::Spacing();
            ImGui::TextUnformatted("My game and save");
            wrapped(text_of(lib->summary, lib->user));
        } else {
            draw_game_and_save(m, lib);
        }
        wrapped("Cartridge saves are updated only when you disconnect.");
        if (lib->note) wrapped(lib->note);
        if (busy) ImGui::EndDisabled();
        // Drawn after EndDisabled, so the footer keeps its normal look while the library is busy.
        // Unlike the note, which is a plain string, it is a slot asked for its text in each frame.
        if (lib->footer) wrapped(text_of(lib->footer, lib->user));
    }
    ImGui::PopID();
}
