// launcher_kb_profile_row.cpp — the keyboard-profile row of launcher_kb_profile_row.h.
#include "launcher/ui/launcher_kb_profile_row.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/binds/binds_io.h"
#include "launcher/binds/kb_profiles.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/launcher_i18n.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_pick.h"

namespace {

// Draws the row that picks, loads, saves, renames and deletes keyboard profiles for one player,
// along with its dialogs, the load-from-file button and the timed messages. The row, dialogs and
// messages share g_kb_profiles, a single state that follows whichever player is drawn.
// draw_kb_profile_row rereads it through kb_profile_read when it is stale, the player changes or
// the player's key stamp differs. Profile operations report through kb_profile_note, which sets
// the message and marks the state stale, so the next draw of the row picks up the result.
constexpr int kListMax = 64;
// One byte more than the longest name, for the terminator.
constexpr int kNameSize = HVUI_KBP_NAME_MAX + 1;

// State of the row for the player drawn last. It starts stale, so the first draw reads the
// profiles before showing anything.
struct KbProfileRow {
    int last_player = -1;
    // Key stamp taken at the last read; a different stamp on a later frame means `in_use` may no
    // longer be right.
    uint32_t keys_stamp = 0;
    bool stale = true;
    char list[kListMax][kNameSize] = {};
    int count = 0;
    // The profile the buttons act on. It is separate from `in_use`, which names the profile the
    // player's keys belong to and is empty when there is none.
    char selection[kNameSize] = "Default";
    char in_use[kNameSize] = {};
    // Text box buffer shared by the save and rename dialogs; the button that opens a dialog fills
    // it first.
    char edit[kNameSize] = {};
    bool save_open = false, rename_open = false, delete_open = false;
    char note[200] = {};
    bool note_error = false;
    // ImGui time in seconds at which the note disappears.
    double note_until = 0;
};

KbProfileRow g_kb_profiles;
// Result and end time of the last load from a file. They are kept apart from `note`, so both
// messages can be on screen together.
int s_kb_profile_load_ok;
double s_kb_profile_loaded_until;

const char* tr(const char* t) { return launcher_i18n_text(t); }
double now() { return ImGui::GetTime(); }

// Ignores case, so "default" counts as the built-in profile too.
bool is_default(const char* name) { return binds_iequal(name, "Default"); }

// The listed spelling of a name, or null.
const char* listed(const char* name) {
    // The result points into the list and is good only until the next kb_profile_read fills it
    // again.
    for (int i = 0; i < g_kb_profiles.count; ++i)
        if (binds_iequal(g_kb_profiles.list[i], name)) return g_kb_profiles.list[i];
    return nullptr;
}

void text_in(const LngColor& c, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, hvui_vec4(c));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

bool button(const char* label, float width = 0) {
    const bool pressed = ImGui::Button(label, ImVec2(width, 0));
    launcher_debug_note_item(label);
    return pressed;
}

void begin_modal(const char* title, bool* open) {
    // Opens the popup while its flag is set. Code that closes a dialog must clear the flag as
    // well, or the next frame opens it again.
    if (*open && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // Centred only when it appears, so the user can drag the dialog afterwards.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
}

// The edit buffer without its outer spaces, at most 32 characters.
std::string candidate() {
    // Has to trim and cut just as kb_profile_name_box does, so that the name checked is the name
    // used.
    std::string name = binds_trim(g_kb_profiles.edit);
    if (name.size() > HVUI_KBP_NAME_MAX) name.resize(HVUI_KBP_NAME_MAX);
    return name;
}

// On the line of the previous item after `gap` when `width` still fits there, else on a new line.
void same_line_if_fits(float width, float gap) {
    // Works in screen coordinates. With the last item ending at 400, a gap of 18, a width of 300
    // and a right edge at 800, the end is 718 and the item stays on the line.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    if (ImGui::GetItemRectMax().x + gap + width <= right) ImGui::SameLine(0, gap);
}

// Saves the player's keys under the typed name. A name already listed turns the button into
// Replace and passes the overwrite flag.
void save_dialog(LauncherModel* m, const LauncherTheme& th, int player) {
    const char* title = "Save keyboard profile";
    begin_modal(title, &g_kb_profiles.save_open);
    if (!ImGui::BeginPopupModal(title, &g_kb_profiles.save_open, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::Text(tr("Save Player %d's keys as a profile. Every game lists it."), player + 1);
    const bool ok = kb_profile_name_box(th, "##kb_profile_save", g_kb_profiles.edit, sizeof g_kb_profiles.edit,
                                        tr("A profile of that name exists. Saving replaces its keys."), true);
    ImGui::Spacing();
    if (button(tr("Cancel"), 120)) {
        g_kb_profiles.save_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const std::string name = candidate();
    const char* existing = listed(name.c_str());
    if (!ok) ImGui::BeginDisabled();
    const bool pressed = button(existing ? tr("Replace") : tr("Save"), 120);
    if (!ok) ImGui::EndDisabled();
    if (pressed && ok) {
        // Keeps the listed spelling for the selection: typing "arcade" over an existing "Arcade"
        // leaves "Arcade" selected. It is copied before the save, since `existing` points into the
        // shared list.
        const std::string keep = existing ? existing : name;
        const int result = launcher_binds_kb_profile_save_as(m, player + 1, name.c_str(), existing ? 1 : 0);
        if (result == HVUI_KBP_OK) binds_copy(g_kb_profiles.selection, sizeof g_kb_profiles.selection, keep);
        kb_profile_note(result, "Profile saved", g_kb_profiles.selection);
        g_kb_profiles.save_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Renames the current selection, which stays the old name until the call succeeds.
void rename_dialog(LauncherModel* m, const LauncherTheme& th) {
    const char* title = "Rename keyboard profile";
    begin_modal(title, &g_kb_profiles.rename_open);
    if (!ImGui::BeginPopupModal(title, &g_kb_profiles.rename_open, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::Text(tr("New name for the profile \"%s\":"), g_kb_profiles.selection);
    const bool ok = kb_profile_name_box(th, "##kb_profile_rename", g_kb_profiles.edit, sizeof g_kb_profiles.edit,
                                        tr("A profile of that name exists."), false);
    ImGui::Spacing();
    if (button(tr("Cancel"), 120)) {
        g_kb_profiles.rename_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (!ok) ImGui::BeginDisabled();
    const bool pressed = button(tr("Rename"), 120);
    if (!ok) ImGui::EndDisabled();
    if (pressed && ok) {
        const std::string name = candidate();
        const int result = launcher_binds_kb_profile_rename(m, g_kb_profiles.selection, name.c_str());
        // Updated before the note, so the message shows the new name and the next read finds the
        // selection in the list.
        if (result == HVUI_KBP_OK) binds_copy(g_kb_profiles.selection, sizeof g_kb_profiles.selection, name);
        kb_profile_note(result, "Profile renamed", g_kb_profiles.selection);
        g_kb_profiles.rename_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void delete_dialog(LauncherModel* m, const LauncherTheme& th) {
    const char* title = "Delete keyboard profile?";
    begin_modal(title, &g_kb_profiles.delete_open);
    if (!ImGui::BeginPopupModal(title, &g_kb_profiles.delete_open, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::Text(tr("Delete the profile \"%s\"? Every game loses it."), g_kb_profiles.selection);
    text_in(th.text_muted, tr("The keys in use do not change."));
    ImGui::Spacing();
    if (button(tr("Cancel"), 120)) {
        g_kb_profiles.delete_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (button(tr("Delete"), 120)) {
        // The selection itself is not changed here. The next kb_profile_read no longer finds a
        // deleted name and falls back to the profile in use or Default.
        char name[kNameSize];
        binds_copy(name, sizeof name, g_kb_profiles.selection);
        kb_profile_note(launcher_binds_kb_profile_delete(m, name), "Profile deleted", name);
        g_kb_profiles.delete_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

}  // namespace

const char* kb_profile_selection() { return g_kb_profiles.selection; }
const char* kb_profile_in_use_name() { return g_kb_profiles.in_use; }

// Reloads the list, the profile in use and the key stamp for a player counted from 0; the binding
// calls count from 1, hence player + 1. Returns the new stamp.
uint32_t kb_profile_read(LauncherModel* m, int player) {
    KbProfileRow& r = g_kb_profiles;
    // A negative count becomes 0 and a larger one is held to the array size.
    r.count = std::clamp(launcher_binds_kb_profile_list(m, r.list, kListMax), 0, kListMax);
    launcher_binds_kb_profile_in_use(m, player + 1, r.in_use, sizeof r.in_use);
    // The selection survives only for the same player and while it is still listed, and it takes
    // on the listed spelling. Going from player 0 to player 1 selects what player 1 uses, or
    // Default. last_player is therefore updated only after this test.
    const char* same = player == r.last_player ? listed(r.selection) : nullptr;
    if (same) binds_copy(r.selection, sizeof r.selection, std::string(same));
    else binds_copy(r.selection, sizeof r.selection, r.in_use[0] ? r.in_use : "Default");
    r.last_player = player;
    r.keys_stamp = launcher_binds_kb_keys_stamp(m, player + 1);
    r.stale = false;
    return r.keys_stamp;
}

// Turns a result code into the message shown for three seconds. `message` and `name` are used only
// on success, and a null name prints as empty.
void kb_profile_note(int result, const char* message, const char* name) {
    KbProfileRow& r = g_kb_profiles;
    const char* text;
    switch (result) {
        case HVUI_KBP_OK: text = nullptr; break;
        case HVUI_KBP_INVALID_NAME: text = "Not a profile name."; break;
        case HVUI_KBP_RESERVED_NAME: text = "Default is built in. It cannot be replaced, renamed or deleted."; break;
        case HVUI_KBP_EXISTS: text = "A profile of that name exists."; break;
        case HVUI_KBP_NOT_FOUND: text = "That profile is no longer in the folder."; break;
        case HVUI_KBP_READ_FAILED: text = "That file holds no keys; keys unchanged."; break;
        default: text = "The profile could not be read or written."; break;
    }
    if (text) std::snprintf(r.note, sizeof r.note, "%s", tr(text));
    else std::snprintf(r.note, sizeof r.note, "%s: %s", tr(message), name ? name : "");
    r.note_error = result != HVUI_KBP_OK;
    r.note_until = now() + 3.0;
    // Set after failures too, since a profile that was not found means the list shown is out of
    // date.
    r.stale = true;
}

// Draws the name box with one line of text below it and returns whether the name may be used.
// Every branch draws that line, a blank one if need be, so the dialog keeps its height while the
// user types.
bool kb_profile_name_box(const LauncherTheme& th, const char* id, char* out, size_t size, const char* exists_message,
                         bool for_save) {
    // Only on the dialog's first frame; on every frame it would keep pulling the focus back from
    // the buttons.
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(320);
    ImGui::InputText(id, out, size);
    std::string name = binds_trim(out);
    if (name.size() > HVUI_KBP_NAME_MAX) name.resize(HVUI_KBP_NAME_MAX);
    const int verdict = hvui_kbp_check_name(name.c_str());
    bool clash = false;
    for (int i = 0; i < g_kb_profiles.count && !clash; ++i) {
        if (!binds_iequal(g_kb_profiles.list[i], name)) continue;
        // Renaming a profile to its own name in another case is no clash.
        if (!for_save && binds_iequal(g_kb_profiles.list[i], g_kb_profiles.selection)) continue;
        clash = true;
    }
    // The comma expression draws the line first and then returns the value after it.
    if (name.empty()) return text_in(th.warn, " "), false;
    if (verdict == 2) return text_in(th.warn, tr("Default is built in and cannot be replaced.")), false;
    if (verdict != 0) return text_in(th.warn, tr("Use letters, digits, spaces and - _ . ( ) +  (32 at most).")), false;
    // A clash is only a notice when saving, because the button then replaces the profile; when
    // renaming it blocks the button.
    if (clash && for_save) return text_in(th.text_muted, exists_message), true;
    if (clash) return text_in(th.warn, exists_message), false;
    text_in(th.text_muted, " ");
    return true;
}

void draw_kb_profile_notes(const LauncherTheme& th) {
    const KbProfileRow& r = g_kb_profiles;
    if (now() < r.note_until) text_in(r.note_error ? th.warn : th.accent2, r.note);
    if (now() < s_kb_profile_loaded_until)
        text_in(s_kb_profile_load_ok ? th.accent2 : th.warn,
                s_kb_profile_load_ok ? tr("Input Profile Loaded!") : tr("Not a keybinds profile; keys unchanged."));
}

void draw_kb_load_file_button(LauncherModel* m, int player) {
    const float width = hvui_button_width(tr("Load from file"), 140);
    const float x = ImGui::GetWindowContentRegionMax().x - width;
    // SameLine comes first so that the cursor test sees where the previous item ends. If that is
    // already past the right-aligned position, the button moves to a new line.
    ImGui::SameLine();
    if (ImGui::GetCursorPosX() > x) ImGui::NewLine();
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), x));
    if (!button(tr("Load from file"), width)) return;
    // The callback captures the player by value, so the keys go to the player whose button was
    // pressed even if another is shown by then. A null path changes nothing and shows no message.
    ui_pick_file(m, "Load keyboard profile", {"*.ini"}, "Keybinds profile (*.ini)", [m, player](const char* path) {
        if (!path) return;
        s_kb_profile_load_ok = launcher_binds_load_keyboard_file(m, player + 1, path);
        s_kb_profile_loaded_until = now() + 3.0;
        g_kb_profiles.stale = true;
    });
}

void draw_kb_profile_row(LauncherModel* m, const LauncherTheme& th, int player) {
    KbProfileRow& r = g_kb_profiles;
    // The stamp is compared on every draw, so key changes made outside this row also refresh the
    // "Keys in use" text.
    if (r.stale || player != r.last_player || launcher_binds_kb_keys_stamp(m, player + 1) != r.keys_stamp)
        kb_profile_read(m, player);
    const ImGuiStyle& st = ImGui::GetStyle();
    // Estimates the whole row before drawing it: the label, the 220 wide combo, five gaps between
    // six items, and each button's text with padding on both sides.
    float width = ImGui::CalcTextSize(tr("Profile")).x + 220 + 5 * st.ItemSpacing.x;
    for (const char* b : {"Load", "Save as...", "Rename", "Delete"}) width += ImGui::CalcTextSize(tr(b)).x + 2 * st.FramePadding.x;
    same_line_if_fits(width, 18);
    ImGui::AlignTextToFramePadding();
    text_in(th.text_muted, tr("Profile"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(220);
    if (ImGui::BeginCombo("##kb_profile", r.selection)) {
        // True only on the frame the list opens. The invalidation has to come before the read, so
        // that the list is not served from what was held earlier.
        if (ImGui::IsWindowAppearing()) {
            hvui_kbp_invalidate();
            kb_profile_read(m, player);
        }
        for (int i = 0; i < r.count; ++i) {
            const bool selected = std::strcmp(r.list[i], r.selection) == 0;
            // Picking a name only moves the selection; the player's keys change when Load is
            // pressed.
            if (ImGui::Selectable(r.list[i], selected)) binds_copy(r.selection, sizeof r.selection, std::string(r.list[i]));
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    if (button(tr("Load"))) kb_profile_note(launcher_binds_kb_profile_load(m, player + 1, r.selection), "Profile loaded", r.selection);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip(tr("Put the keys of \"%s\" on Player %d."), r.selection, player + 1);
    ImGui::SameLine();
    if (button(tr("Save as..."))) {
        // Default cannot be saved over, so the box starts empty for it; any other selection is
        // offered as the name to replace.
        binds_copy(r.edit, sizeof r.edit, is_default(r.selection) ? "" : r.selection);
        r.save_open = true;
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip(tr("Save Player %d's keys under a name. Every game lists it.\n%s"), player + 1,
                          launcher_binds_kb_profiles_dir(m));
    // Worked out after the combo, so a selection made on this frame already decides whether Rename
    // and Delete are enabled.
    const bool builtin = is_default(r.selection);
    ImGui::SameLine();
    if (builtin) ImGui::BeginDisabled();
    if (button(tr("Rename"))) {
        binds_copy(r.edit, sizeof r.edit, r.selection);
        r.rename_open = true;
    }
    // Hover refers to the item just drawn, so each button's state is stored before the next one is
    // drawn. The shared tooltip then explains why both are disabled.
    const bool hover_rename = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    ImGui::SameLine();
    if (button(tr("Delete"))) r.delete_open = true;
    const bool hover_delete = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    if (builtin) ImGui::EndDisabled();
    if (builtin && (hover_rename || hover_delete))
        ImGui::SetTooltip("%s", tr("Default is built in. It cannot be renamed or deleted."));
    char status[96];
    if (r.in_use[0]) std::snprintf(status, sizeof status, tr("Keys in use: %s"), r.in_use);
    else std::snprintf(status, sizeof status, "%s", tr("Keys in use: not saved as a profile"));
    same_line_if_fits(ImGui::CalcTextSize(status).x, 18);
    ImGui::AlignTextToFramePadding();
    text_in(th.text_muted, status);
    // The dialogs are drawn on every frame, outside the disabled block. A flag set by a button
    // above opens its dialog on the same frame.
    save_dialog(m, th, player);
    rename_dialog(m, th);
    delete_dialog(m, th);
}
