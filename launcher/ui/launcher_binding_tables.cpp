// launcher_binding_tables.cpp — the binding card of launcher_binding_tables.h.
#include "launcher/ui/launcher_binding_tables.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/binds/launcher_binds.h"
#include "launcher/launcher_i18n.h"
#include "launcher/model/launcher_capture.h"
#include "launcher/model/launcher_controllers.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_controller_panel.h"
#include "launcher/ui/launcher_kb_profile_row.h"

// Draws the binding card in immediate mode: draw_binding_tables picks one of three tables from the
// profile id and the player's input source, and the chosen table redraws its labels, buttons and
// prompts each frame. A click only starts a capture in the model; try_capture finishes it from the
// SDL events, and a later frame shows the result through the model's label or binding arrays. What
// has to outlast a frame here is the saved message's end time and the auto map's position, kept in
// file-level variables. Player indices are 0-based in this code, while the launcher_binds calls
// that take a player get p + 1.
double s_profile_saved_until;

namespace {

// The bytes are a UTF-8 em dash, and the space after the last escape also ends it, so the letters
// that follow cannot be read as hex digits.
constexpr const char* kMapAllSuffix = " \xE2\x80\x94 Map All";

// The auto map's owner (0-based player) and the position it will capture next, both -1 when none
// runs. The position counts cells in display order, not button numbers, so button_at has to
// translate it.
int s_automap_player = -1;
int s_automap_i = -1;

const char* tr(const char* t) { return launcher_i18n_text(t); }

void text_in(const LngColor& c, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, hvui_vec4(c));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

// Guards the 24-entry button range, so an index outside it, such as a capture_index of -1, prints
// "?" instead of reaching the model.
const char* label_of(const LauncherModel* m, int button) {
    return button >= 0 && button < 24 ? launcher_model_button_label(m, button) : "?";
}

// Matches the untranslated marker, so it has to see the stored text before tr() is applied to it.
bool unbound(const char* text) { return !text[0] || std::strcmp(text, "(unbound)") == 0; }

// Records the button under a label a script can click ("bind:<player>:<button>:<slot>").
void note_bind(int player, int button, int slot, bool pad) {
    // The player is written 1-based: player 0, button 3, slot 1 gives "bind:1:3:1". Three ints of
    // up to 11 characters, "padbind" and three colons come to 43 characters, so 48 bytes hold any
    // values.
    char note[48];
    std::snprintf(note, sizeof note, "%s:%d:%d:%d", pad ? "padbind" : "bind", player + 1, button, slot);
    launcher_debug_note_item(note);
}

// Callers pass text that tr() has already handled, so the name noted for scripts follows the
// launcher's language.
bool button(const char* label, const ImVec2& size = ImVec2(0, 0)) {
    const bool pressed = ImGui::Button(label, size);
    launcher_debug_note_item(label);
    return pressed;
}

// Holding the pad when a capture starts makes it wait for a release first.
void wait_if_held(LauncherModel* m, int player) {
    const int instance = m->pad_current[player];
    // Call this after the capture has begun, since it tests capture_active. The flag makes
    // player_pad ignore input until release_check sees the pad at rest; without it a stick or
    // trigger still held past the threshold could bind the new row at its next motion event.
    if (m->capture_active && instance != 0 && !launcher_input_gamepad_at_rest(uint32_t(instance))) m->map_all_pad = 1;
}

// Returns the widest of the first count labels plus 20 pixels, but no less than floor: with a
// floor of 90, a widest label of 60 gives 90 and one of 100 gives 120.
float label_column(const LauncherModel* m, int count, float floor) {
    float widest = 0;
    for (int b = 0; b < count; ++b) widest = std::max(widest, ImGui::CalcTextSize(label_of(m, b)).x);
    return std::max(floor, widest + 20);
}

void cell_label(const LauncherModel* m, const LauncherTheme& th, int b, float column) {
    const char* label = label_of(m, b);
    ImGui::AlignTextToFramePadding();
    text_in(th.text_muted, label);
    // The gap fills up the rest of the column so that the buttons line up: a 50 pixel label in a
    // column of 90 leaves 40. A label that nearly fills or overruns the column still gets 6
    // pixels.
    ImGui::SameLine(0, std::max(6.0f, column - ImGui::CalcTextSize(label).x));
}

// Shortcut captures are excluded because they use capture_index for their own rows, and the same
// number would light up an unrelated button here.
bool key_capturing(const LauncherModel* m, int b, int slot) {
    return m->capture_active && !m->capture_pad && !m->shortcut_capture && m->capture_index == b && m->capture_slot == slot;
}

const char* slot_text(const LauncherModel* m, int player, int b, int slot) {
    return slot == 0 ? m->key_labels[player][b] : m->key_alt_labels[player][b];
}

void psx_pad_table(LauncherModel* m, const LauncherTheme& th, int p) {
    char heading[64];
    std::snprintf(heading, sizeof heading, tr("GAMEPAD BINDINGS - PLAYER %d"), p + 1);
    text_in(th.accent2, heading);
    ImGui::Spacing();
    const float col = label_column(m, 24, 90);
    if (ImGui::BeginTable("psx_pad_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
        for (int c = 0; c < 3; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, col + 140 + 16);
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 3; ++c) {
                ImGui::TableNextColumn();
                // ImGui fills the table row by row while the order list runs down the columns,
                // eight entries each: column 1, row 2 reads entry 10.
                const int b = kPsxGamepadBindOrder[c * 8 + r];
                // Many cells show the same text, such as "(unbound)", and ImGui derives a button's
                // identity from its label, so the button number has to be part of the ID.
                ImGui::PushID(b);
                cell_label(m, th, b, col);
                const bool capturing = m->capture_active && m->capture_pad && !m->shortcut_capture && m->capture_index == b;
                const char* text = m->pad_labels[p][b];
                if (capturing) text = m->map_all_pad ? tr("[ release button... ]") : tr("[ press a button... ]");
                else if (unbound(text)) text = tr("(unbound)");
                // The push and the later pop both test the local flag taken before the button is
                // drawn. Testing the model again would unbalance the style stack on the frame
                // where a click starts the capture.
                if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, hvui_vec4(th.accent));
                const bool pressed = ImGui::Button(text, ImVec2(140, 0));
                note_bind(p, b, 0, true);
                if (capturing) ImGui::PopStyleColor();
                if (pressed) {
                    // Picking a single row ends a running Map All. map_all_pad also serves as the
                    // release wait of single captures, so the old value is cleared first and
                    // wait_if_held sets it again if the pad is held now.
                    m->map_all_active = 0;
                    m->map_all_pad = 0;
                    launcher_model_begin_pad_capture(m, b);
                    wait_if_held(m, p);
                }
                ImGui::PopID();
            }
        ImGui::EndTable();
    }
    ImGui::Spacing();
    if (button(tr("Map All Bindings"))) {
        launcher_model_begin_map_all(m);
        wait_if_held(m, p);
    }
    ImGui::SameLine();
    if (button(tr("Reset to Defaults"))) launcher_binds_reset_player(m, p + 1);
    ImGui::SameLine();
    // Right-aligns the 120 pixel button, but never moves the cursor left, so in a narrow window it
    // does not cover Reset.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 120));
    if (button(tr("Save Profile"), ImVec2(120, 0))) {
        launcher_binds_save_psx_gamepad(m, p + 1);
        // ImGui time is in seconds, so the message stays for two and a half seconds.
        s_profile_saved_until = ImGui::GetTime() + 2.5;
    }
    if (m->capture_active && m->capture_pad && !m->shortcut_capture) {
        char line[160];
        const char* suffix = m->map_all_active ? kMapAllSuffix : "";
        if (m->map_all_pad) std::snprintf(line, sizeof line, tr("Release Button (Esc cancels, Backspace unbinds)%s"), suffix);
        else
            std::snprintf(line, sizeof line, tr("Map an input to %s (Esc cancels, Backspace unbinds)%s"),
                          label_of(m, m->capture_index), suffix);
        text_in(th.warn, line);
    }
    if (ImGui::GetTime() < s_profile_saved_until) text_in(th.accent2, tr("Input Profile Saved!"));
}

// A D-pad direction and the left stick's same direction (rows 0..3 and 16..19) are one binding:
// they share their keys by design, so that a digital and an analog pad answer the same arrows.
int binding_group(int b) { return b >= 16 && b <= 19 ? b - 16 : b; }

}  // namespace

// Marks binding groups rather than counting matches, so a key in both slots of one button counts
// once. A key on rows 0 and 16 marks group 0 twice and gives 1; adding it to row 5 gives 2. The
// text is compared as it stands, so passing the unbound marker would count unbound buttons;
// callers check for that first.
int psx_key_binding_count(const LauncherModel* m, int p, const char* text) {
    bool holds[24] = {};
    for (int b = 0; b < 24; ++b)
        for (int s = 0; s < 2; ++s)
            if (std::strcmp(slot_text(m, p, b, s), text) == 0) holds[binding_group(b)] = true;
    int n = 0;
    for (bool h : holds) n += h ? 1 : 0;
    return n;
}

namespace {

void key_tooltip(const LauncherModel* m, int p, int b, int slot, const char* text, bool duplicate) {
    const char* which = slot == 0 ? "Primary" : "Alternate";
    if (!duplicate) {
        ImGui::SetTooltip(tr("%s bind: %s\nClick to rebind (key or mouse button), right-click to clear"), which, text);
        return;
    }
    std::string others;
    // Skips the whole group of the hovered button, so for a key on rows 0, 16 and 5 the tooltip of
    // row 0 names only row 5. The list ends before the first label that would take it past 159
    // bytes.
    for (int o = 0; o < 24; ++o) {
        bool holds = false;
        for (int s = 0; s < 2; ++s)
            if (binding_group(o) != binding_group(b) && std::strcmp(slot_text(m, p, o, s), text) == 0) holds = true;
        if (!holds) continue;
        std::string next = others.empty() ? label_of(m, o) : others + ", " + label_of(m, o);
        if (next.size() > 159) break;
        others = next;
    }
    ImGui::SetTooltip(tr("%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse button), right-click to clear"), which,
                      text, others.c_str());
}

void psx_key_table(LauncherModel* m, const LauncherTheme& th, int p) {
    char heading[64];
    std::snprintf(heading, sizeof heading, tr("KEYBOARD BINDINGS - PLAYER %d"), p + 1);
    text_in(th.accent2, heading);
    ImGui::SameLine();
    text_in(th.text_muted, tr("  (click to rebind, right-click to clear; yellow = bound more than once)"));
    ImGui::Spacing();
    float col = label_column(m, 24, 90), slack = 16;
    // In a window too narrow for the three columns the label column shrinks to its labels and the
    // cells lose their slack, so the alternate slots of the last column stay in view.
    const float cell_padding = 2 * ImGui::GetStyle().CellPadding.x;
    // 224 is two slot buttons of 112 and 6 the gap between them. With a label column of 90, slack
    // 16 and 4 pixels of padding on each side, a cell takes 344, so the roomy layout needs 1032
    // pixels.
    if (3 * (col + 224 + 6 + slack + cell_padding) > ImGui::GetContentRegionAvail().x) {
        // label_column adds 20, so taking off 14 leaves the widest label plus 6, the smallest gap
        // cell_label allows.
        col = label_column(m, 24, 0) - 14;
        slack = 0;
    }
    if (ImGui::BeginTable("psx_key_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
        for (int c = 0; c < 3; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, col + 224 + 6 + slack);
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 3; ++c) {
                ImGui::TableNextColumn();
                const int b = kPsxGamepadBindOrder[c * 8 + r];
                ImGui::PushID(b);
                cell_label(m, th, b, col);
                for (int slot = 0; slot < 2; ++slot) {
                    if (slot) ImGui::SameLine(0, 6);
                    ImGui::PushID(slot);
                    const char* stored = slot_text(m, p, b, slot);
                    const bool bound = !unbound(stored);
                    const bool capturing = key_capturing(m, b, slot);
                    // The bound test comes first, as otherwise two empty slots would count as a
                    // duplicate of each other.
                    const bool duplicate = bound && psx_key_binding_count(m, p, stored) >= 2;
                    const char* text = capturing ? tr("[ press... ]") : bound ? stored : slot == 0 ? tr("(unbound)") : "-";
                    const bool muted = !capturing && !bound && slot == 1;
                    if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, hvui_vec4(th.accent));
                    // One push serves both cases and one pop undoes it: a duplicate is bound and a
                    // muted slot is not, so they never coincide.
                    if (duplicate || muted) ImGui::PushStyleColor(ImGuiCol_Text, hvui_vec4(duplicate ? th.warn : th.text_muted));
                    if (ImGui::Button(text, ImVec2(hvui_button_width(text, 112), 0))) {
                        m->map_all_active = 0;
                        launcher_model_begin_capture_slot(m, b, slot);
                    }
                    note_bind(p, b, slot, false);
                    // A script waits for the listening slot before it presses a key.
                    if (capturing) launcher_debug_note_item(text);
                    if (duplicate || muted) ImGui::PopStyleColor();
                    if (capturing) ImGui::PopStyleColor();
                    // ImGui::Button reacts to the left button only, so the right click is tested
                    // by hand against the item just drawn. It is ignored while a capture runs.
                    if (!m->capture_active && bound && ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right))
                        launcher_binds_set_button_slot(m, p + 1, b, slot, 0);
                    if (!capturing && ImGui::IsItemHovered()) key_tooltip(m, p, b, slot, stored, duplicate);
                    ImGui::PopID();
                }
                ImGui::PopID();
            }
        ImGui::EndTable();
    }
    ImGui::Spacing();
    // Key captures need no release wait: key_down drops key repeats during Map All, so one held
    // key cannot run through several rows.
    if (button(tr("Map All Bindings"))) launcher_model_begin_map_all(m);
    ImGui::SameLine();
    if (button(tr("Reset to Defaults"))) launcher_binds_reset_player(m, p + 1);
    if (launcher_binds_kb_profiles_supported(m, p + 1)) {
        draw_kb_profile_row(m, th, p);
        draw_kb_load_file_button(m, p);
    }
    if (m->capture_active && !m->capture_pad && !m->shortcut_capture) {
        char line[200];
        std::snprintf(line, sizeof line, tr("Map %s to %s (Esc cancels, Backspace unbinds)%s"),
                      m->capture_slot == 1 ? tr("an alternate key / mouse button") : tr("a key"),
                      label_of(m, m->capture_index), m->map_all_active ? kMapAllSuffix : "");
        text_in(th.warn, line);
    }
    draw_kb_profile_notes(th);
}

// Shows one input per button, from the gamepad or the keyboard according to the player's source.
// When the host keeps the bindings, the texts come from the settings arrays and a reset goes to
// the model; otherwise the label arrays and the binding stores are used.
void generic_table(LauncherModel* m, const LauncherTheme& th, int p) {
    const bool host_array = launcher_binds_host_array(m) != 0;
    const bool gamepad = m->settings.source[p] == LAUNCHER_SRC_GAMEPAD;
    launcher_binds_refresh(m);
    char heading[64];
    std::snprintf(heading, sizeof heading, gamepad ? tr("INPUT BINDINGS - PLAYER %d") : tr("KEYBOARD BINDINGS - PLAYER %d"), p + 1);
    text_in(th.accent2, heading);
    // The cap matches the 24 buttons label_of accepts.
    const int n = std::min(launcher_model_active_button_count(m, p), 24);
    const float col = label_column(m, n, 70);
    // Every other profile keeps one key per button in this program's stores.
    const float cell = col + 160 + 16;
    const LauncherSystemProfile* prof = m->profile;
    // The profile's own order is used only if rows times columns equals the button count exactly;
    // otherwise a cell could index past the list or a button could be left out.
    const bool grid = prof && prof->bind_order && prof->bind_order_rows >= 1 && prof->bind_order_cols >= 1 &&
                      prof->bind_order_rows * prof->bind_order_cols == n;
    // Without a grid, as many cells as fit: a cell of 246 in 800 pixels gives 3 columns. The lower
    // bound of 1 matters because ImGui tables need at least one column.
    const int columns = grid ? prof->bind_order_cols : std::clamp(int(ImGui::GetContentRegionAvail().x / cell), 1, 4);
    auto button_at = [&](int i) {
        // The list is stored column by column and i counts row by row: with 4 rows and 3 columns,
        // i = 5 is row 1, column 2, so entry 1 + 2 * 4 = 9.
        return grid ? prof->bind_order[i / columns + (i % columns) * prof->bind_order_rows] : i;
    };
    if (n > 0 && ImGui::BeginTable("binds", columns, ImGuiTableFlags_SizingFixedFit)) {
        for (int c = 0; c < columns; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, cell);
        for (int i = 0; i < n; ++i) {
            ImGui::TableNextColumn();
            const int b = button_at(i);
            ImGui::PushID(b);
            cell_label(m, th, b, col);
            // The capture's kind has to match the table's, so a key capture does not light up a
            // row of the gamepad view.
            const bool capturing = m->capture_active && !m->shortcut_capture && m->capture_index == b && (m->capture_pad != 0) == gamepad;
            char text[32];
            if (gamepad) {
                if (host_array) settings_pad_label(m->settings.pad_binds[p][b], text, sizeof text);
                else std::snprintf(text, sizeof text, "%s", unbound(m->pad_labels[p][b]) ? "(unbound)" : m->pad_labels[p][b]);
            } else if (host_array) {
                launcher_binds_key_text(m->settings.key_binds[p][b], text);
            } else {
                std::snprintf(text, sizeof text, "%s", unbound(m->key_labels[p][b]) ? "(unbound)" : m->key_labels[p][b]);
            }
            const char* shown = capturing ? (gamepad ? tr("[ press a button... ]") : tr("[ press a key... ]")) : text;
            if (capturing) ImGui::PushStyleColor(ImGuiCol_Text, hvui_vec4(th.accent));
            if (ImGui::Button(shown, ImVec2(160, 0))) {
                if (gamepad) launcher_model_begin_pad_capture(m, b);
                else launcher_model_begin_capture(m, b);
            }
            note_bind(p, b, 0, gamepad);
            if (capturing) ImGui::PopStyleColor();
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    // Set once the auto map has written its own line, so that the general listening prompt is not
    // shown as well.
    bool status_line = false;
    // An auto map advances only while its own player's table is drawn; another player's table
    // offers the start button, and using it takes the auto map over.
    const bool running = s_automap_i >= 0 && s_automap_player == p;
    if (!running) {
        // running was read before this click, so the first capture begins on the next frame.
        if (button(tr("Auto Map All"))) s_automap_i = 0, s_automap_player = p;
    } else {
        if (ImGui::IsKeyPressed(ImGuiKey_Escape) || button(tr("Cancel Auto Map"))) {
            s_automap_i = s_automap_player = -1;
        } else if (!m->capture_active) {
            const int instance = m->pad_current[p];
            // A button still down from the previous row has to be let go before the next capture
            // starts, or one press could carry over into the next row.
            const bool held = gamepad && instance != 0 && !launcher_input_gamepad_at_rest(uint32_t(instance));
            if (held) {
                text_in(th.warn, tr("Auto Map - release the controller to continue"));
                status_line = true;
            } else if (s_automap_i >= n) {
                s_automap_i = s_automap_player = -1;
            } else {
                // The increment makes s_automap_i the number of rows begun, which is why the
                // progress line reads 1/n for the first one. The next row starts only on a frame
                // with no capture active.
                const int b = button_at(s_automap_i++);
                if (gamepad) launcher_model_begin_pad_capture(m, b);
                else launcher_model_begin_capture(m, b);
            }
        }
        if (s_automap_i > 0 && m->capture_active && !status_line) {
            char line[128];
            std::snprintf(line, sizeof line, "Auto Map %d/%d - press %s%s", s_automap_i, n, label_of(m, m->capture_index),
                          gamepad ? " on the controller" : "");
            text_in(th.accent, line);
            status_line = true;
        }
    }
    ImGui::SameLine();
    if (button(tr("Reset to Defaults"))) {
        // The model's reset takes the 0-based player, the store's the 1-based one.
        if (host_array) launcher_model_reset_player_bindings(m, p);
        else launcher_binds_reset_player(m, p + 1);
    }
    const bool profiles = !gamepad && launcher_binds_kb_profiles_supported(m, p + 1);
    if (profiles) {
        draw_kb_profile_row(m, th, p);
        draw_kb_load_file_button(m, p);
    }
    if (!status_line && m->capture_active) text_in(th.warn, tr("Listening... (Esc cancels, Backspace unbinds)"));
    if (profiles) draw_kb_profile_notes(th);
}

}  // namespace

// Draws nothing without a profile id and clamps the player, so 9 shows player index 7. "ps2" gets
// the fixed grid only with a nonzero default_pad_mode. The gamepad grid also needs a recorded
// GUID; a player set to gamepad without one sees the keyboard grid.
void draw_binding_tables(LauncherModel* m, const LauncherTheme& th, int player) {
    if (!m || !m->profile || !m->profile->id) return;
    const int p = std::clamp(player, 0, 7);
    const char* id = m->profile->id;
    const bool psx_layout = std::strcmp(id, "psx") == 0 || (std::strcmp(id, "ps2") == 0 && m->profile->default_pad_mode != 0);
    if (!psx_layout) return generic_table(m, th, p);
    if (m->settings.source[p] == LAUNCHER_SRC_GAMEPAD && m->settings.guid[p][0]) psx_pad_table(m, th, p);
    else psx_key_table(m, th, p);
}
