// launcher_other_panels.cpp — the other consoles' panels of launcher_other_panels.h.
#include "launcher/ui/launcher_other_panels.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_i18n.h"
#include "launcher/model/launcher_cards.h"
#include "launcher/model/launcher_extras.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_paks.h"
#include "launcher/model/model_text.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_peripherals.h"

// Draws the solar sensor, transfer pak, online identity and fixed controller panels in ImGui's
// immediate mode. The avail_ functions tell whether a panel applies, and the matching panel_
// function reads the model afresh each frame and draws it. Solar and pak changes go through
// launcher_model_set_ calls, while the identity name and the fixed controller's choice and gain
// are written in place. What stays here between frames is the controller texture and the two solar
// text drafts.
LauncherTexture g_fixed_controller;

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

// Places the next item so that `width` ends at the content region's right edge (same line).
void align_right(float width) {
    ImGui::SameLine();
    // The max keeps the item from sliding back over the label in a narrow row. With the right edge
    // at 400 and a width of 78 it starts at 322, but if the label already ends at 350 it stays at
    // 350.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - width));
}

void tooltip(const char* text) {
    // Tests the item submitted last, so call this before drawing another one. The flag lets the
    // tip show on disabled items too.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

const char* pak_label(int kind) {
    // kind doubles as an index into kPakKinds, so a value other than the two known paks falls back
    // to entry 0 instead of indexing with it.
    return kind == LAUNCHER_PAK_TRANSFER || kind == LAUNCHER_PAK_RUMBLE ? kPakKinds[kind] : kPakKinds[0];
}

// One editable text row of the solar panel: the value with an Edit button, or while editing a
// field with Save and Cancel (Enter saves too).
struct SolarEdit {
    bool editing;
    bool focus;  // the field takes the keyboard on its first frame
    // The draft, kept apart from the setting so that nothing changes until Save.
    char buf[16];
};
// buf_size must not exceed the size of edit.buf, because both the field and the copy on Edit write
// up to that many bytes. suffix keeps the button ids of two rows apart: ImGui hides "##cc" in the
// label but counts it in the id.
void solar_text_row(LauncherModel* m, const LauncherTheme& th, const char* label, const char* id, SolarEdit& edit,
                    size_t buf_size, float min_width, const char* value, const char* empty_text, const char* suffix,
                    void (*store)(LauncherModel*, const char*)) {
    const float gap = th.space_sm;
    char name[32];
    row_label(label, th);
    if (edit.editing) {
        // Leaves room for two 78-wide buttons and the gap before each. With 400 available and a
        // gap of 8, the field gets 400 - 156 - 16 = 228.
        ImGui::SetNextItemWidth(std::max(min_width, ImGui::GetContentRegionAvail().x - 156 - 2 * gap));
        if (edit.focus) ImGui::SetKeyboardFocusHere();
        // One request is enough; repeating it each frame would pull the keyboard back to the
        // field.
        edit.focus = false;
        bool save = ImGui::InputText(id, edit.buf, buf_size, ImGuiInputTextFlags_EnterReturnsTrue);
        launcher_debug_note_item(id);
        ImGui::SameLine(0, gap);
        std::snprintf(name, sizeof name, "%s%s", tr("Save"), suffix);
        // The button comes first in the expression because || would otherwise skip drawing it on
        // the frame where Enter was pressed.
        save = ImGui::Button(name, ImVec2(78, 28)) || save;
        launcher_debug_note_item(name);
        ImGui::SameLine(0, gap);
        std::snprintf(name, sizeof name, "%s%s", tr("Cancel"), suffix);
        if (ImGui::Button(name, ImVec2(78, 28))) edit.editing = false;
        launcher_debug_note_item(name);
        if (save) {
            store(m, edit.buf);
            edit.editing = false;
        }
        return;
    }
    ImGui::AlignTextToFramePadding();
    if (*value) ImGui::TextColored(hvui_vec4(th.text), "%s", value);
    else ImGui::TextColored(hvui_vec4(th.text_muted), "%s", empty_text);
    align_right(78);
    std::snprintf(name, sizeof name, "%s%s", tr("Edit"), suffix);
    if (ImGui::Button(name, ImVec2(78, 28))) {
        // Each edit starts from the stored value, so a draft left by Cancel is overwritten here.
        launcher_text_copy(edit.buf, buf_size, value);
        edit.editing = edit.focus = true;
    }
    launcher_debug_note_item(name);
}

void draw_solar_controls(LauncherModel* m, const LauncherTheme& th) {
    // Static, so an open draft survives between frames, and also a switch to the fixed source and
    // back, which merely skips these rows.
    static SolarEdit s_zip, s_cc;
    HolvanLauncherCSettings& s = m->settings;
    const float gap = th.space_sm;
    // Read once before the buttons, so a click shows in the labels and in the rows below from the
    // next frame on.
    const bool fixed = s.solar_fixed != 0;

    row_label("Light source", th);
    align_right(192 + gap);
    if (ImGui::Button(fixed ? "Live" : "Live \u2713", ImVec2(96, 28))) launcher_model_set_solar_source(m, 0);
    // Noted without the check mark, so the name is the same whether or not the button is the
    // active one.
    launcher_debug_note_item("Live");
    tooltip("Read the current sunlight where you are.");
    ImGui::SameLine(0, gap);
    if (ImGui::Button(fixed ? "Fixed \u2713" : "Fixed", ImVec2(96, 28))) launcher_model_set_solar_source(m, 1);
    launcher_debug_note_item("Fixed");
    tooltip("Hold a chosen level. Makes no network request.");
    ImGui::Dummy(ImVec2(0, 4));

    if (fixed) {
        row_label("Level", th);
        align_right(200);
        ImGui::SetNextItemWidth(200);
        // Clamps only what is shown: a stored 11 appears as 8, and the setting changes only once
        // the slider is moved.
        int step = std::clamp(s.solar_step, 0, 8);
        if (ImGui::SliderInt("##solarlevel", &step, 0, 8, "%d / 8")) launcher_model_set_solar_manual_step(m, step);
        return;
    }
    solar_text_row(m, th, "Postal code", "##solarzip", s_zip, sizeof s.solar_zip, 80, s.solar_zip,
                   "(not set \u2014 sensor stays dark)", "", launcher_model_set_solar_zip);
    ImGui::Dummy(ImVec2(0, 4));
    solar_text_row(m, th, "Country", "##solarcc", s_cc, sizeof s.solar_country, 60, s.solar_country, "us", "##cc",
                   launcher_model_set_solar_country);
    ImGui::Dummy(ImVec2(0, 4));
    row_label("Full sun", th);
    align_right(200);
    ImGui::SetNextItemWidth(200);
    // Zero means not chosen and shows as 900. Other values are clamped for display, so 1500 shows
    // as 1200, and the setter runs only when the slider moves.
    int watts = s.solar_full_sun ? std::clamp(s.solar_full_sun, 300, 1200) : 900;
    if (ImGui::SliderInt("##solarfullsun", &watts, 300, 1200, "%d W/m\u00b2")) launcher_model_set_solar_full_sun(m, watts);
    tooltip("Irradiance that reads as a full gauge. Lower it in winter or at high latitude.");
}

}  // namespace

// ---- Solar sensor ----

bool avail_solar(const LauncherModel* m) { return m && m->solar_offered; }

void panel_solar_draw(LauncherModel* m, const LauncherTheme* th) {
    if (!m || !th) return;
    if (begin_container("solar", ImVec2(0, 0), true, 0)) {
        eyebrow_tracked(tr("SOLAR SENSOR"));
        draw_solar_controls(m, *th);
    }
    // Outside the if, because the container has to be closed even when begin_container returns
    // false.
    end_container_bordered(*th);
}

// ---- Controller paks ----

bool avail_tpak(const LauncherModel* m) {
    // Outside the peripherals-only mode this is false whatever paks are plugged in.
    if (!m || !m->peripherals_only) return false;
    const int ports = launcher_model_pak_ports(m);
    for (int p = 0; p < ports; ++p)
        if (launcher_model_n64_pak_kind(m, p) == LAUNCHER_PAK_TRANSFER) return true;
    return false;
}

PakCardGrid pak_card_grid(int cards, float width, float wide_gap) {
    PakCardGrid g{};
    // Leaves before the clamp below, whose upper bound must not be less than 1. Callers must not
    // divide by columns in this case.
    if (cards <= 0) return g;
    // Finds how many cards of at least 300 fit with gaps between them; adding one gap to the width
    // makes up for the last card having none after it. For width 1000, gap 20 and five cards: 1020
    // / 320 gives 3 columns, each (1000 - 40) / 3 = 320 wide. Two cards would get 2 columns of
    // 490.
    g.columns = std::clamp(int(std::floor((width + wide_gap) / (300 + wide_gap))), 1, cards);
    g.card_width = (width - float(g.columns - 1) * wide_gap) / float(g.columns);
    if (g.card_width < 1) g.card_width = width;
    return g;
}

void panel_tpak_draw(LauncherModel* m, const LauncherTheme* th) {
    if (!m || !th) return;
    int ports[4], n = 0;
    const int count = launcher_model_pak_ports(m);
    // Collects port numbers, not positions, since the ports with a transfer pak may have others
    // between them. The n < 4 test keeps the array in bounds.
    for (int p = 0; p < count && n < 4; ++p)
        if (launcher_model_n64_pak_kind(m, p) == LAUNCHER_PAK_TRANSFER) ports[n++] = p;
    // Also guarantees at least one column for the remainder taken in the loop.
    if (n == 0) return;
    const float wide = th->space_lg;
    const PakCardGrid g = pak_card_grid(n, ImGui::GetContentRegionAvail().x, wide);
    for (int i = 0; i < n; ++i) {
        draw_pak_card(m, *th, ports[i], g.card_width);
        // Three cards in two columns: card 0 is followed by SameLine, card 1 ends the row and gets
        // the vertical gap, and card 2 leaves the loop with no spacing after it.
        const bool row_end = (i + 1) % g.columns == 0;
        if (i + 1 == n) break;
        if (row_end) ImGui::Dummy(ImVec2(0, wide));
        else ImGui::SameLine(0, wide);
    }
}

void draw_pak_card(LauncherModel* m, const LauncherTheme& th, int port, float width) {
    if (!m) return;
    char outer[16], inner[16];
    std::snprintf(outer, sizeof outer, "pk%d", port);
    std::snprintf(inner, sizeof inner, "pak%d", port);
    const int kind = launcher_model_n64_pak_kind(m, port);
    // Scopes the widgets in the card by port, so equal labels on several cards do not share an
    // ImGui id.
    ImGui::PushID(port);
    if (begin_container(outer, ImVec2(width, 0), true, 0)) {
        if (begin_container(inner, ImVec2(width, 0), true, 0)) {
            char caption[96];
            // Ports count from 0 and players from 1, so port 0 is captioned as player 1.
            std::snprintf(caption, sizeof caption, "%s %d - %s", tr("PLAYER"), port + 1, tr(pak_label(kind)));
            // Changes ASCII letters only, leaving the bytes of multi-byte UTF-8 characters in
            // translated text intact.
            for (char* c = caption; *c; ++c)
                if (*c >= 'a' && *c <= 'z') *c = char(*c - 'a' + 'A');
            eyebrow_tracked(caption);
            if (kind == LAUNCHER_PAK_TRANSFER) pak_body_transfer(m, th, port);
        }
        end_container_bordered(th);
    }
    // Closes the outer container, after the inner one was closed inside the if.
    end_container();
    ImGui::PopID();
}

void pak_kind_picker(LauncherModel* m, int port, float width) {
    if (!m) return;
    const int kind = launcher_model_n64_pak_kind(m, port);
    const int32_t offered = launcher_model_n64_pak_options(m);
    // This scope does not include the port, so a caller that draws several pickers in one window
    // has to push an id for each.
    ImGui::PushID("pak");
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo("##pakkind", tr(pak_label(kind)))) {
        for (int k = LAUNCHER_PAK_NONE; k <= LAUNCHER_PAK_RUMBLE; ++k) {
            // A kind's value serves both as a bit in offered and as an index into kPakKinds. The
            // no-pak entry skips the bit test, so a pak can be removed whatever is offered.
            if (k != LAUNCHER_PAK_NONE && !(offered & k)) continue;
            if (ImGui::Selectable(tr(kPakKinds[k]), k == kind)) launcher_model_set_n64_pak_kind(m, port, k);
        }
        ImGui::EndCombo();
    }
    launcher_debug_note_item("##pakkind");
    ImGui::PopID();
}

// ---- Online identity ----

bool avail_identity(const LauncherModel* m) { return m && m->identity_offered; }

void panel_identity_draw(LauncherModel* m, const LauncherTheme* th) {
    if (!m || !th) return;
    if (begin_container("identity", ImVec2(0, 0), true, 0)) {
        eyebrow_tracked(tr("ONLINE"));
        ImGui::TextUnformatted(tr("Player name"));
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
        char* name = m->settings.identity_name;
        // ImGui edits the settings buffer directly, with no setter or Save step, so other readers
        // of the field can see a half-typed name.
        ImGui::InputTextWithHint("##identity_name", tr("console default"), name, sizeof m->settings.identity_name);
        tooltip("The name other players see online (the console nickname). Leave empty for the default.");
        if (!launcher_text_empty(m->identity_note)) {
            ImGui::Dummy(ImVec2(0, 4));
            ImGui::PushTextWrapPos(0);
            ImGui::TextColored(hvui_vec4(th->text_muted), "%s", m->identity_note);
            ImGui::PopTextWrapPos();
        }
    }
    end_container_bordered(*th);
}

// ---- Fixed controller ----

void draw_fixed_controller(const HolvanLauncherCFixedController& c, const LauncherTheme& th, float width) {
    if (begin_container("fixed_controller", ImVec2(width, 0), true, 0)) {
        eyebrow_tracked(tr(c.name ? c.name : ""));
        if (g_fixed_controller.id) {
            image_fit_centered(g_fixed_controller, 120, 78, ImGui::GetContentRegionAvail().x);
            ImGui::Dummy(ImVec2(0, 6));
        }
        // All three parts are needed to offer a choice. Without them device stays 0, and that is
        // what the test callback receives.
        const bool choosing = c.choices && c.choice_count > 0 && c.selected;
        int device = 0;
        if (choosing) {
            if (!launcher_text_empty(c.choice_label))
                ImGui::TextColored(hvui_vec4(th.text_muted), "%s", tr(c.choice_label));
            // An out-of-range index is corrected in the caller's storage too, even if the user
            // touches nothing: 7 with three choices becomes 2.
            device = std::clamp(*c.selected, 0, c.choice_count - 1);
            *c.selected = device;
            const char* shown = c.choices[device] ? c.choices[device] : "";
            ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
            if (ImGui::BeginCombo("##fixed_device_choice", shown)) {
                for (int i = 0; i < c.choice_count; ++i) {
                    ImGui::PushID(i);
                    if (ImGui::Selectable(c.choices[i] ? c.choices[i] : "", i == device)) *c.selected = i;
                    if (i == device) ImGui::SetItemDefaultFocus();
                    ImGui::PopID();
                }
                ImGui::EndCombo();
            }
            // Read again so that a choice made this frame already reaches the test callback below.
            device = *c.selected;
        }
        if (!launcher_text_empty(c.caption)) ImGui::TextColored(hvui_vec4(th.text_muted), "%s", tr(c.caption));
        if (!launcher_text_empty(c.description)) ImGui::TextWrapped("%s", tr(c.description));
        if (c.input_gain) {
            ImGui::Spacing();
            ImGui::TextColored(hvui_vec4(th.text_muted), "%s", tr("Microphone boost"));
            ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
            // The gain is written back each frame, so a stored 45 becomes 30 at once. The second
            // clamp is needed because ImGui sliders accept typed values outside their range.
            int gain = std::clamp(*c.input_gain, 0, 30);
            ImGui::SliderInt("##fixed_input_gain", &gain, 0, 30, "+%d dB");
            *c.input_gain = std::clamp(gain, 0, 30);
        }
        if (c.test) {
            HolvanLauncherCFixedControllerStatus st{};
            // Action 0 is sent each frame to fetch the state that picks the button's label. A
            // click sends 2 while a test is running and 1 otherwise, and fills st again for the
            // lines below.
            c.test(c.user, 0, device, &st);
            st.detail[sizeof st.detail - 1] = '\0';
            st.status[sizeof st.status - 1] = '\0';
            ImGui::Spacing();
            const char* label = st.testing ? "Stop microphone test" : "Test microphone";
            if (ImGui::Button(label)) c.test(c.user, st.testing ? 2 : 1, device, &st);
            launcher_debug_note_item(label);
            if (st.testing)
                ImGui::ProgressBar(std::clamp(st.level, 0.0f, 1.0f), ImVec2(ImGui::GetContentRegionAvail().x, 10), "");
            if (st.status[0]) ImGui::TextColored(hvui_vec4(th.text_muted), "%s", st.status);
            if (st.detail[0]) ImGui::TextWrapped("%s", st.detail);
        }
    }
    end_container_bordered(th);
}
