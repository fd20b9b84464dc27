// launcher_hotkeys.cpp — the hotkey panel and the assist shortcuts (launcher_hotkeys.h).
#include "launcher/ui/launcher_hotkeys.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/launcher_ini.h"
#include "launcher/launcher_i18n.h"
#include "launcher/model/launcher_capture.h"
#include "launcher/model/launcher_controllers.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_controller_panel.h"
#include "launcher/ui/launcher_input_sources.h"

namespace {

// Draws the hotkey grid and the host shortcut tables, and starts a key or pad capture when a
// binding is clicked. Captures end outside these functions: each frame the rows compare the
// model's capture fields with their own index to show which one is listening. draw_assist_card is
// the entry for shortcuts and hands over to draw_assist_binding_editor when the host fixes keys;
// both fill their table through assist_rows, so their columns must agree with it. Speeds are
// stored as whole numbers in units of 1 / fast_forward_scale and shown as factors.
const char* tr(const char* t) { return launcher_i18n_text(t); }

// Accepts a null model, profile or id and answers false, so callers need no checks of their own.
bool is_psx(const LauncherModel* m) { return m && m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0; }

// The text is drawn as it is, without format handling, so a percent sign in a translation or label
// does no harm.
void text_in(const LngColor& c, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, hvui_vec4(c));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

// TextWrapped takes a format, so the text goes in as an argument to "%s" and percent signs stay
// literal.
void wrapped_in(const LngColor& c, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, hvui_vec4(c));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

// This host's editor modes: it fixes shortcut keys with its flags, and has no Assist Tools mode or
// description of its own.
bool controller_only(const LauncherModel* m) { return m->shortcut_keys_fixed != 0; }
unsigned see_hotkeys_mask(const LauncherModel* m) { return m->shortcut_fixed_mask; }

// 0 and negative codes mean no key. The buffer must hold 32 bytes.
void key_name(int code, char out[32]) {
    if (code <= 0) {
        std::snprintf(out, 32, "(unbound)");
        return;
    }
    launcher_binds_key_text(code, out);
}

void pad_text(const LauncherModel* m, int code, char out[96]) {
    char label[96];
    settings_pad_label(code, label, sizeof label);
    // Codes 1 to 999 are single buttons, which fire only with Select held on this profile, so a
    // label of "R1" reads "select + R1". Other codes keep the plain label.
    const std::string text = is_psx(m) && code >= 1 && code <= 999 ? std::string("select + ") + label : std::string(label);
    // The prefix can push a long label past the buffer, so the text is cut to 95 bytes and a
    // terminator.
    std::snprintf(out, 96, "%s", text.substr(0, 95).c_str());
}

// All four conditions are needed: without the shortcut flag another kind of capture with the same
// index would light up this row, and without the pad test both buttons of the row would.
bool capturing_row(const LauncherModel* m, int r, bool pad) {
    return m->capture_active && m->shortcut_capture && (m->capture_pad != 0) == pad && m->capture_index == r;
}

bool assist_button(const char* id, const char* text, bool capturing, float width, const LauncherTheme& th) {
    if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, hvui_vec4(th.accent));
    // Many rows can show the same text, such as "(unbound)". This id inside the row's own id keeps
    // their buttons apart for ImGui.
    ImGui::PushID(id);
    const bool pressed = ImGui::Button(text, ImVec2(width, 0));
    launcher_debug_note_item(text);
    ImGui::PopID();
    if (capturing) ImGui::PopStyleColor();
    return pressed;
}

// The rows of an assist table: the action, its key (not on a controller-only editor; "See
// Hotkeys" rows name no key there) and, with the controller column, its pad input. The card's
// buttons fill their cells and say less while listening.
void assist_rows(LauncherModel* m, const LauncherTheme& th, bool pad_column, bool editor) {
    // The key column disappears only in the editor of a host that fixes the keys. The editor
    // counts its columns by the same rule; the card never gets here with such a host.
    const bool key_column = !editor || !controller_only(m);
    // A negative width makes ImGui stretch the button to the right edge of its cell.
    const float width = editor ? 170 : -1;
    // At most 16 rows, whatever count the host gives. The hint and the reset loop below keep to
    // the same limit.
    for (int r = 0; r < std::min(m->host_shortcut_count, 16); ++r) {
        ImGui::TableNextRow();
        ImGui::PushID(r);
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(m->host_shortcut_labels[r] ? m->host_shortcut_labels[r] : "?");
        if (key_column) {
            ImGui::TableNextColumn();
            // Bit r stands for row r: a mask of 4 has only bit 2 set, so the third row shows text
            // instead of a button.
            if (editor && ((see_hotkeys_mask(m) >> r) & 1u)) {
                ImGui::TextUnformatted(tr("See Hotkeys"));
            } else {
                char key[32];
                key_name(m->settings.shortcut_keys[r], key);
                const bool cap = capturing_row(m, r, false);
                if (assist_button("key", cap ? tr(editor ? "[ press a key... ]" : "[ key... ]") : key, cap, width, th))
                    launcher_model_begin_assist_capture(m, r, false);
            }
        }
        if (pad_column) {
            ImGui::TableNextColumn();
            char pad[96];
            pad_text(m, m->settings.shortcut_pads[r], pad);
            const bool cap = capturing_row(m, r, true);
            if (assist_button("pad", cap ? tr(editor ? "[ press a button... ]" : "[ button... ]") : pad, cap, width, th))
                launcher_model_begin_assist_capture(m, r, true);
        }
        ImGui::PopID();
    }
}

// Called when assist_pad_column_available is false. The source tells the two reasons apart: a
// gamepad is chosen but not found, or player 1 uses something else.
void hidden_column_note(const LauncherModel* m, const LauncherTheme& th) {
    wrapped_in(th.text_muted, m->settings.source[0] == LAUNCHER_SRC_GAMEPAD
                                  ? tr("Controller shortcuts hidden: Player 1's gamepad is not connected.")
                                  : tr("Controller shortcuts hidden: set Player 1's input source to a gamepad."));
}

void listening(const LauncherModel* m, const LauncherTheme& th) {
    if (m->capture_active && m->shortcut_capture) text_in(th.warn, tr("Listening... (Esc cancels, Backspace unbinds)"));
}

void fast_forward(LauncherModel* m, const LauncherTheme& th) {
    const int scale = m->fast_forward_scale;
    // With a scale below 2 there are no steps between whole factors, and the whole section stays
    // away, the shortcut mode included.
    if (scale < 2) return;
    hvui_separator_text(tr("FAST FORWARD"), th);
    // Stored units become factors: with scale 10, limits of 10 and 50 give 1.0 to 5.0, and a
    // stored 25 shows as 2.5x.
    const float lo = float(m->fast_forward_min) / float(scale), hi = float(m->fast_forward_max) / float(scale);
    float value = float(m->settings.fast_forward_speed) / float(scale);
    ImGui::SetNextItemWidth(220);
    bool changed = ImGui::SliderFloat("##ff_slider", &value, lo, hi, "%.1fx");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Set fast-forward speed in 0.1 steps. Music and sound also speed up. Normal play "
                                   "remains at the original speed."));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120);
    // Slider and number field edit the same value. The |= always evaluates the call, so the field
    // is drawn even in a frame where the slider moved.
    changed |= ImGui::InputFloat("Speed", &value, 0.1f, 1.0f, "%.1f");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Enter a target speed from 1.0x to 5.0x. Actual speed depends on your PC."));
    // Stored only after an edit, so merely showing the panel never rewrites the setting with a
    // rounded value.
    if (changed) launcher_assist_set_speed(m, value);
    for (int n = 2; n <= 5; ++n) {
        char label[8];
        std::snprintf(label, sizeof label, "%dx", n);
        if (n > 2) ImGui::SameLine();
        if (ImGui::Button(label)) m->settings.fast_forward_speed = n * scale;
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Select this fast-forward speed preset."));
    }
    const char* const modes[] = {tr("Hold"), tr("Toggle")};
    // Any non-zero setting shows as Toggle; the stored number changes only when the user picks an
    // entry.
    int mode = m->settings.shortcut_mode ? 1 : 0;
    ImGui::SetNextItemWidth(160);
    if (ImGui::Combo(tr("Shortcut mode"), &mode, modes, 2)) m->settings.shortcut_mode = mode;
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Hold: fast-forward while pressed. Toggle: press once to start and again to stop."));
    wrapped_in(th.text, tr("Target speed: 1.0x to 5.0x in 0.1 steps. Actual speed depends on hardware. Fast-forward "
                           "Toggle always switches on/off independently."));
}

}  // namespace

// Bit i shows hotkey i. The mask keeps bits 0 to 20, the range the panel's loops and label lookups
// cover; without a profile bits 0 to 10 are shown.
unsigned launcher_visible_hotkeys(const LauncherModel* m) {
    return m && m->profile ? m->profile->hotkey_mask & 0x1FFFFFu : 0x7FFu;
}

void launcher_assist_set_speed(LauncherModel* m, float value) {
    // std::clamp lets a NaN through, and rounding it to an integer has no useful result, so it is
    // turned away here. The scale test keeps the divisions below from dividing by 0.
    if (!m || !std::isfinite(value) || m->fast_forward_scale < 1) return;
    const float scale = float(m->fast_forward_scale);
    // Limits first, then rounding: with scale 10 and limits 10 and 50, 2.34 is stored as 23 and
    // 9.0 as 50. The minimum must not exceed the maximum, as std::clamp requires.
    value = std::clamp(value, float(m->fast_forward_min) / scale, float(m->fast_forward_max) / scale);
    // Rounds to the nearest unit; plain truncation could turn a product just below 23 into 22.
    m->settings.fast_forward_speed = int(std::lround(scale * value));
}

void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme* th_ptr) {
    if (!m || !th_ptr) return;
    const LauncherTheme& th = *th_ptr;
    if (begin_container("hotkeys", ImVec2(ImGui::GetContentRegionAvail().x, 0), true, ImGuiWindowFlags_AlwaysUseWindowPadding)) {
        eyebrow_tracked(tr("HOTKEYS"));
        const unsigned mask = launcher_visible_hotkeys(m);
        // One column for each 280 px, from 1 to 3: 700 px gives 2, and a very narrow window still
        // gets the 1 that BeginTable needs.
        const int columns = std::clamp(int(ImGui::GetContentRegionAvail().x / 280), 1, 3);
        float widest = 0;
        // The key buttons are 130 px wide, or as wide as the longest key text needs (a hotkey with
        // two keys, "Alt+Return, Ctrl+F"), so that no key is cut off.
        float button = 130;
        const float padding = 2 * ImGui::GetStyle().FramePadding.x;
        // A first pass measures the visible names and keys, because the common widths must be
        // known before the first row is drawn.
        for (int i = 0; i < 21; ++i) {
            if (!((mask >> i) & 1u)) continue;
            widest = std::max(widest, ImGui::CalcTextSize(tr(launcher_hotkey_name(i))).x);
            button = std::max(button, ImGui::CalcTextSize(m->keymap.hotkey_labels[i]).x + padding);
        }
        if (ImGui::BeginTable("hk", columns)) {
            for (int i = 0; i < 21; ++i) {
                if (!((mask >> i) & 1u)) continue;
                ImGui::TableNextColumn();
                ImGui::PushID(i);
                const char* name = tr(launcher_hotkey_name(i));
                ImGui::AlignTextToFramePadding();
                text_in(th.text_muted, name);
                // The gap makes up for the name's length so that the buttons line up: with a
                // widest name of 120, one of 80 gets a gap of 56 and its button starts at 136, as
                // in the other rows.
                ImGui::SameLine(0, widest + 16 - ImGui::CalcTextSize(name).x);
                const char* key = m->keymap.hotkey_labels[i];
                // Kept in a local because the button below can start a capture. Testing the model
                // again at the pops would then remove a colour that was never pushed.
                const bool capturing = m->hotkey_capture && m->hotkey_index == i;
                int twin = -1;
                // Looks for the first other visible hotkey with the same key text. Empty and
                // "(unbound)" labels are left out, or all unbound hotkeys would count as sharing a
                // key.
                if (!capturing && key[0] && std::strcmp(key, "(unbound)") != 0)
                    for (int j = 0; j < 21 && twin < 0; ++j)
                        if (j != i && ((mask >> j) & 1u) && std::strcmp(m->keymap.hotkey_labels[j], key) == 0) twin = j;
                const char* text = capturing ? tr("[ press... ]") : !key[0] ? tr("(unbound)") : key;
                if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, hvui_vec4(th.accent));
                if (twin >= 0) ImGui::PushStyleColor(ImGuiCol_Text, hvui_vec4(th.warn));
                if (ImGui::Button(text, ImVec2(button, 0))) launcher_model_begin_hk_capture(m, i);
                char note[48];
                // Named by index, such as "hotkey:7", since the button's own text changes with the
                // binding and can repeat.
                std::snprintf(note, sizeof note, "hotkey:%d", i);
                launcher_debug_note_item(note);
                if (twin >= 0) ImGui::PopStyleColor();
                if (capturing) ImGui::PopStyleColor();
                if (twin >= 0 && ImGui::IsItemHovered()) ImGui::SetTooltip("Also assigned to %s", tr(launcher_hotkey_name(twin)));
                ImGui::PopID();
            }
            ImGui::EndTable();
        }
    }
    end_container_bordered(th);
}

// Decides whether pad shortcuts can be shown. Other profiles always get the column; this one needs
// player 1's source to be a gamepad that is in the current pad list.
bool assist_pad_column_available(const LauncherModel* m) {
    if (!m || !is_psx(m)) return true;
    if (m->settings.source[0] != LAUNCHER_SRC_GAMEPAD) return false;
    for (int i = 0; i < g_pad_count; ++i) {
        // A pad matches by its live instance id or, failing that, by its saved identity. An id of
        // 0 and empty identities are skipped, so two unset values never count as a match.
        if (g_pads[i].instance_id != 0 && int(g_pads[i].instance_id) == m->pad_current[0]) return true;
        if (m->settings.identity[0][0] && g_pads[i].identity[0] && std::strcmp(g_pads[i].identity, m->settings.identity[0]) == 0)
            return true;
    }
    return false;
}

// Shows the hint once, at the first row bound to a single button, by the same 1 to 999 range as
// pad_text. With only chords or unbound rows nothing is drawn.
void draw_assist_pad_chord_hint(const LauncherModel* m, const LauncherTheme& th) {
    if (!m || m->host_shortcut_count < 1 || !is_psx(m)) return;
    for (int r = 0; r < std::min(m->host_shortcut_count, 16); ++r) {
        const int code = m->settings.shortcut_pads[r];
        if (code >= 1 && code <= 999) {
            wrapped_in(th.text_muted,
                       tr("Single-button shortcuts fire with Select held; capture two buttons together for a chord without Select."));
            return;
        }
    }
}

void draw_assist_binding_editor(LauncherModel* m, const LauncherTheme& th, const char* table_id) {
    if (!m || !m->host_shortcut_labels || m->host_shortcut_count < 1) return;
    const bool only_pad = controller_only(m);
    const bool pad_column = assist_pad_column_available(m);
    text_in(th.accent2, tr(only_pad ? "CONTROLLER SHORTCUTS" : "HOST SHORTCUTS"));
    text_in(th.text_muted, tr("Press a controller button or chord."));
    // Must equal the number of TableSetupColumn calls below and of cells assist_rows fills: fixed
    // keys with a pad column give 1 + 0 + 1 = 2, editable keys with one give 3.
    const int columns = 1 + (only_pad ? 0 : 1) + (pad_column ? 1 : 0);
    if (ImGui::BeginTable(table_id, columns, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthFixed, 150);
        if (!only_pad) ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthFixed, 180);
        if (pad_column) ImGui::TableSetupColumn(tr("Controller"), ImGuiTableColumnFlags_WidthFixed, 180);
        ImGui::TableHeadersRow();
        assist_rows(m, th, pad_column, true);
        ImGui::EndTable();
    }
    if (pad_column) draw_assist_pad_chord_hint(m, th);
    else hidden_column_note(m, th);
    if (ImGui::Button(tr("Reset Host Shortcuts"))) {
        // Comes before the loop, which reads the key settings again and copies them into the
        // keymap so that both hold the same keys. Where the host fixes the keys the keymap is left
        // alone.
        launcher_model_reset_assist_bindings(m);
        if (!only_pad)
            for (int r = 0; r < std::min(m->host_shortcut_count, 16); ++r)
                launcher_binds_set_assist_key(&m->keymap, r, m->settings.shortcut_keys[r]);
    }
    listening(m, th);
}

void draw_assist_card(LauncherModel* m, const LauncherTheme& th) {
    if (!m || !m->host_shortcut_labels || m->host_shortcut_count < 1) return;
    // One fixed row is enough to switch to the editor, the only form that can show "See Hotkeys".
    // The fast-forward section is not drawn in that case.
    if (controller_only(m) || see_hotkeys_mask(m)) {
        draw_assist_binding_editor(m, th, "controller_shortcuts");
        return;
    }
    text_in(th.accent2, tr("HOST SHORTCUTS"));
    ImGui::SameLine();
    text_in(th.text_muted, tr("(keyboard and controller)"));
    fast_forward(m, th);
    const bool pad_column = assist_pad_column_available(m);
    // 3 or 2 columns, matching the set-up calls below. The pad state is read once, so columns,
    // cells and the note underneath agree within a frame.
    if (ImGui::BeginTable("controller_assist_binds", pad_column ? 3 : 2,
                          ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) {
        // The weights share out the width: 310 px with three columns gives about 110 to the action
        // and 100 to each binding.
        ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthStretch, 1.1f);
        ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        if (pad_column) ImGui::TableSetupColumn(tr("Controller"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        assist_rows(m, th, pad_column, false);
        ImGui::EndTable();
    }
    if (pad_column) draw_assist_pad_chord_hint(m, th);
    else hidden_column_note(m, th);
    listening(m, th);
}
