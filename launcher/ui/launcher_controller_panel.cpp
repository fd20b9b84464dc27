// launcher_controller_panel.cpp — the controller panel and binding names (launcher_controller_panel.h).
#include "launcher/ui/launcher_controller_panel.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_i18n.h"
#include "launcher/model/launcher_cards.h"
#include "launcher/model/launcher_controllers.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_paks.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_peripherals.h"
#include "launcher/ui/launcher_assets.h"
#include "launcher/ui/launcher_input_sources.h"
#include "launcher/ui/launcher_other_panels.h"

namespace {

const char* tr(const char* t) { return launcher_i18n_text(t); }

// True when the port is played from the keyboard and the profile lists no pad modes of its own.
// Mode 1, the analog pad, is then barred on that port.
bool keyboard_restricted(const LauncherModel* m, int port) {
    return m->settings.source[port] == LAUNCHER_SRC_KEYBOARD && !(m->profile && m->profile->pad_mode_count > 0);
}

// The mode to display, not the stored one: on a restricted port a stored 1 is shown as 2, while a
// stored 3 stays 3. The setting is untouched, so the stored mode shows again once another source
// is chosen.
int shown_mode(const LauncherModel* m, int port) {
    const int mode = m->settings.player_sources[port];
    return keyboard_restricted(m, port) && mode == 1 ? 2 : mode;
}

const LauncherTexture& pad_picture(const LauncherModel* m, int port) {
    const LauncherShellTextures& t = launcher_shell_textures();
    // The general picture is used only if the profile names neither image. With at least one
    // named, the choice is between the digital and the analog texture.
    if (!m->profile || (!m->profile->pad_image_analog && !m->profile->pad_image_digital)) return t.pad;
    // The keyboard restriction counts as digital whatever mode is stored. Without it, only mode 2
    // does, so mode 3 gets the analog picture.
    const bool digital = m->settings.player_sources[port] == 2 || keyboard_restricted(m, port);
    return digital ? t.pad_digital : t.pad_analog;
}

void source_combo(LauncherModel* m, int port, float width) {
    ImGui::SetNextItemWidth(width);
    // The label is hidden and the same for every player; the id pushed by the calling card keeps
    // the boxes apart.
    if (ImGui::BeginCombo("##src", tr(launcher_model_player_src_label(m, port)))) {
        draw_source_selectables(m, port);
        ImGui::EndCombo();
    }
}

void status(const LauncherModel* m, const LauncherTheme& th, int port) {
    // Judged from the assigned source alone: zero or less reads as not assigned.
    const bool live = m->settings.source[port] > 0;
    const ImU32 colour = hvui_color(live ? th.good : th.text_muted);
    // Centres the line on the 32 high Configure button beside it: with a text height of 16 it
    // starts (32 - 16) / 2 = 8 lower.
    const float y = ImGui::GetCursorPosY() + (32 - ImGui::GetTextLineHeight()) * 0.5f;
    ImGui::SetCursorPosY(y);
    draw_dot(live, hvui_color(th.good), hvui_color(th.text_muted));
    ImGui::SameLine();
    // Text on the Configure button's line sits one frame padding lower than the cursor: taken
    // back, so the text is centred on the button like the dot.
    ImGui::SetCursorPosY(y - ImGui::GetStyle().FramePadding.y);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(tr(live ? "connected" : "not assigned"));
    ImGui::PopStyleColor();
}

void player_title(const LauncherModel* m, int port) {
    char title[96];
    // Only the first port carries the netplay suffix. Ports count from 0 and titles from 1, so
    // port 2 is titled 3.
    if (port == 0 && m->netplay_offered)
        std::snprintf(title, sizeof title, "%s %d / %s", tr("PLAYER"), 1, tr("NETPLAY"));
    else
        std::snprintf(title, sizeof title, "%s %d", tr("PLAYER"), port + 1);
    eyebrow_tracked(tr(title));
}

// The player's controller pak, below the status (N64 ports only).
void pak_picker_row(LauncherModel* m, int port, float width) {
    // Pak ports are the first ones: with a count of 2, ports 0 and 1 get the picker. A count of 0
    // leaves the row out for everyone.
    if (port >= launcher_model_pak_ports(m)) return;
    ImGui::Dummy(ImVec2(0, 6));
    pak_kind_picker(m, port, width);
}

}  // namespace

const char* settings_pad_button_label(int button) {
    // The range is tested before the cast because the chord decoder passes any bit number up to
    // 31, more than SDL has buttons. Those come out as "button".
    const char* name = button >= 0 && button < SDL_CONTROLLER_BUTTON_MAX
                           ? SDL_GameControllerGetStringForButton(SDL_GameControllerButton(button))
                           : nullptr;
    if (!name || !name[0]) return "button";
    // The left words are SDL's own names and must match them exactly; a name not in the list is
    // returned as SDL gives it. The result is a literal or SDL's own string, so the caller must
    // not free it.
    static const char* const kRenames[][2] = {{"back", "select"}, {"leftstick", "l3"}, {"rightstick", "r3"},
                                              {"leftshoulder", "l1"}, {"rightshoulder", "r1"}};
    for (const auto& r : kRenames)
        if (std::strcmp(name, r[0]) == 0) return r[1];
    return name;
}

int settings_pad_label(int code, char* buf, size_t size) {
    std::string text;
    // Button codes are one higher than SDL's numbers, which leaves 0 free for unbound: code 1 is
    // button 0.
    if (code >= 1 && code <= 99) {
        text = settings_pad_button_label(code - 1);
    } else if (code >= 100 && code <= 999) {
        // Halving drops the direction bit: 105 gives 52 - 50 = axis 2, and being odd it is the
        // positive side, so the text is "rightx+". Codes up to 999 reach far past SDL's last axis,
        // and those read "axis" with a sign.
        const int axis = (code >> 1) - 50;
        const char* name = axis < SDL_CONTROLLER_AXIS_MAX ? SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(axis))
                                                          : nullptr;
        text = std::string(name && name[0] ? name : "axis") + ((code & 1) ? '+' : '-');
    } else if (code >= 1000) {
        // The rest is a bit mask of buttons: 1003 leaves 3, bits 0 and 1, which gives "a + b".
        // Exactly 1000 is an empty mask and ends up as "(unbound)".
        const unsigned bits = unsigned(code - 1000);
        for (int i = 0; i < 32; ++i) {
            if (!((bits >> i) & 1u)) continue;
            if (!text.empty()) text += " + ";
            text += settings_pad_button_label(i);
        }
        if (text.empty()) text = "(unbound)";
    } else {
        text = "(unbound)";
    }
    // A long chord is cut at 95 characters, so a 96 byte buffer always holds the whole result.
    if (text.size() > 95) text.resize(95);
    if (buf && size) std::snprintf(buf, size, "%s", text.c_str());
    // This is the length before any cut made by a smaller buffer, as with snprintf. A null buffer
    // or a zero size just measures the text.
    return int(text.size());
}

// Writes up to eight entries without being told the array's size, so callers must pass room for
// eight. The labels are borrowed from the profile or are literals.
int pad_mode_options(const LauncherModel* m, PadModeOpt* out) {
    int n = 0;
    // A profile's own list replaces the two default modes, and its ids are passed through
    // unchanged. A null model or profile gets the defaults.
    if (m && m->profile && m->profile->pad_modes && m->profile->pad_mode_count > 0) {
        for (int i = 0; i < m->profile->pad_mode_count && n < 8; ++i)
            out[n++] = {m->profile->pad_modes[i].id, m->profile->pad_modes[i].label};
        // A list of eight or more has filled the array, which leaves no place for NeGcon.
        if (m->profile->pad_mode_count >= 8) return n;
    } else {
        out[n++] = {1, "Analog"};
        out[n++] = {2, "D-Pad"};
    }
    if (m && launcher_model_negcon_mode_available(m) && n < 8) out[n++] = {3, "NeGcon"};
    return n;
}

int draw_player_strip(LauncherModel* m, const LauncherTheme& th) {
    // The cap of 8 matches the fixed arrays below and has to change together with them.
    const int n = std::min(launcher_model_player_tabs(m), 8);
    if (n <= 0) return launcher_model_controller_port(m, 0);
    char labels[8][48];
    const char* label_ptrs[8];
    bool lit[8];
    int port[8];
    for (int i = 0; i < n; ++i) {
        // A tab is not always the port of the same number, so the mapping is kept. A negative port
        // becomes 0 because the value indexes the settings on the next line.
        port[i] = std::max(0, launcher_model_controller_port(m, i));
        // A tab is lit for a port with a fixed controller, which needs no source, or for one with
        // a source set.
        lit[i] = launcher_model_fixed_controller(m, port[i]) != nullptr || m->settings.source[port[i]] != 0;
        // The number comes from the port and not from the tab: a second tab mapped to port 2 reads
        // "Player 3".
        std::snprintf(labels[i], sizeof labels[i], "%s %d", tr("Player"), port[i] + 1);
        label_ptrs[i] = labels[i];
    }
    // ImGui 1.86 has no gamepad keys: the shoulder presses come from the pad table of this frame.
    int delta = 0;
    const ImGuiIO& io = ImGui::GetIO();
    // The shoulder buttons are ignored while text is typed, an item is active or a popup is open,
    // so that they cannot switch the player underneath. Holding the left face button blocks them
    // as well, and both shoulders pressed in one frame cancel out to 0.
    if (!io.WantTextInput && !ImGui::IsAnyItemActive() && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId))
        if (!g_pad_edges.face_left_held) delta = (g_pad_edges.r1_pressed ? 1 : 0) - (g_pad_edges.l1_pressed ? 1 : 0);
    const int current = launcher_model_player_tab(m);
    const int sel = hvui_tab_rows("player_tabs", n, current, label_ptrs, lit, ImGui::GetContentRegionAvail().x,
                                  dash_tabs_look(th), 4, delta, nullptr);
    // The model is told only of a real change, not in every frame.
    if (sel != current) launcher_model_set_player_tab(m, sel);
    // Taken from the new selection, so the panel below already shows the newly chosen player in
    // this frame.
    return port[std::clamp(sel, 0, n - 1)];
}

// The compact form for tabbed dashboards. From 480 inner width the picture stands on the left with
// the controls beside it; below that they are stacked.
void draw_player_card(LauncherModel* m, const LauncherTheme& th, int port, float width) {
    char id[16];
    std::snprintf(id, sizeof id, "player%d", port);
    ImGui::PushID(port);
    if (begin_container(id, ImVec2(width, 0), true, ImGuiWindowFlags_AlwaysUseWindowPadding)) {
        player_title(m, port);
        const float m_w = ImGui::GetContentRegionAvail().x;
        const float sp = ImGui::GetStyle().ItemSpacing.x;
        const bool wide = m_w >= 480;
        const ImVec2 top = ImGui::GetCursorPos();
        float w = m_w;
        if (wide) {
            image_fit_centered(pad_picture(m, port), 132, 86, 132);
            // The image moved the cursor below itself, so it is put back to the top, 132 for the
            // picture and 18 for the gap to the right. That makes the 150 taken off the column's
            // width below.
            ImGui::SetCursorPos(ImVec2(top.x + 132 + 18, top.y));
            // Inside the group new lines start at the column's left edge; without it the second
            // row would fall back under the picture.
            ImGui::BeginGroup();
            w = m_w - 150;
        } else {
            image_fit_centered(pad_picture(m, port), 120, 78, m_w);
            ImGui::Dummy(ImVec2(0, 6));
        }
        float type_w = 0, input_w = wide ? 300 : m_w;
        if (m->pad_type_select) {
            // The narrow form gives the type box 40 percent of the row after the gap: at 400 wide
            // with a gap of 8 that is 0.4 x 392 = 156.8, and the input box gets the other 235.2.
            // The wide form fixes the type box at 150 and caps the input box at 300.
            type_w = wide ? 150 : 0.4f * (m_w - sp);
            input_w = wide ? std::min(300.0f, w - sp - 150) : m_w - sp - type_w;
            const float x0 = ImGui::GetCursorPosX();
            ImGui::PushStyleColor(ImGuiCol_Text, hvui_vec4(th.text_muted));
            ImGui::TextUnformatted(tr("Type"));
            ImGui::SameLine(0, 0);
            // The same offset the input box gets from its SameLine further down, so each heading
            // stands over its own box.
            ImGui::SetCursorPosX(x0 + type_w + sp);
            ImGui::TextUnformatted(tr("Input"));
            ImGui::PopStyleColor();
            PadModeOpt opts[8];
            const int n = pad_mode_options(m, opts);
            const int mode = shown_mode(m, port);
            // An em dash, shown when the stored mode matches none of the offered options.
            const char* preview = "\xE2\x80\x94";
            for (int i = 0; i < n; ++i)
                if (opts[i].mode == mode) preview = opts[i].label;
            ImGui::SetNextItemWidth(type_w);
            // Without an analog pad the type box stays visible but greyed. The tall panel leaves
            // its mode buttons out in that case.
            if (!m->analog_pad) ImGui::BeginDisabled();
            if (ImGui::BeginCombo("##padtype", preview)) {
                for (int i = 0; i < n; ++i) {
                    // Only the barred entry is disabled; the others can still be chosen with the
                    // keyboard as source.
                    const bool barred = opts[i].mode == 1 && keyboard_restricted(m, port);
                    if (barred) ImGui::BeginDisabled();
                    if (ImGui::Selectable(opts[i].label, opts[i].mode == mode)) launcher_model_set_pad_mode(m, port, opts[i].mode);
                    if (opts[i].mode == mode) ImGui::SetItemDefaultFocus();
                    if (barred) ImGui::EndDisabled();
                }
                ImGui::EndCombo();
            }
            if (!m->analog_pad) ImGui::EndDisabled();
            ImGui::SameLine(0, sp);
        } else {
            ImGui::PushStyleColor(ImGuiCol_Text, hvui_vec4(th.text_muted));
            ImGui::TextUnformatted(tr("Input"));
            ImGui::PopStyleColor();
        }
        source_combo(m, port, input_w);
        ImGui::Dummy(ImVec2(0, 6));
        const ImVec2 button = wide ? ImVec2(150, 32) : ImVec2((w - sp) * 0.5f, 32);
        if (ImGui::Button(tr("Configure"), button)) launcher_model_open_config(m, port);
        launcher_debug_note_item("Configure");
        ImGui::SameLine(0, wide ? 16 : sp);
        if (!wide) {
            // Centres the status in the right half. The extra 20 allows for the dot before the
            // text: with a half of 190 and a text of 100 the shift is (190 - 120) / 2 = 35. Text
            // too wide for the half starts at its left edge instead of moving back over the
            // button.
            const float text_w = ImGui::CalcTextSize(tr(m->settings.source[port] > 0 ? "connected" : "not assigned")).x + 20;
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (button.x - text_w) * 0.5f));
        }
        status(m, th, port);
        pak_picker_row(m, port, w);
        if (wide) {
            ImGui::EndGroup();
            // If the controls end above the picture's 86 height, the cursor is moved down to it,
            // so that the card's fitted height includes the whole picture.
            if (ImGui::GetCursorPosY() < top.y + 86) ImGui::SetCursorPosY(top.y + 86);
        }
    }
    end_container_bordered(th);
    ImGui::PopID();
}

// The tall form for untabbed dashboards: one column, with the pad modes as a row of buttons in
// place of the drop-down. It uses the same container id as the card, and only one of the two is
// drawn in a frame.
void draw_player_panel(LauncherModel* m, const LauncherTheme& th, int port, float width) {
    char id[16];
    std::snprintf(id, sizeof id, "player%d", port);
    ImGui::PushID(port);
    if (begin_container(id, ImVec2(width, 0), true, ImGuiWindowFlags_AlwaysUseWindowPadding)) {
        player_title(m, port);
        const float e = ImGui::GetContentRegionAvail().x;
        const float sp = ImGui::GetStyle().ItemSpacing.x;
        image_fit_centered(pad_picture(m, port), 120, 78, e);
        ImGui::Dummy(ImVec2(0, 6));
        // The row is left out altogether for a pointer source, for a system without a pad type
        // choice and for one without an analog pad.
        if (m->pad_type_select && m->analog_pad && !launcher_model_source_is_pointer(m->settings.source[port])) {
            PadModeOpt opts[8];
            const int n = pad_mode_options(m, opts);
            const int mode = shown_mode(m, port);
            // An equal share after the gaps of 4: with 308 across and three modes it is (308 - 8)
            // / 3 = 100. The division holds because pad_mode_options returns at least one entry.
            const float bw = (e - float(n - 1) * 4) / float(n);
            for (int i = 0; i < n; ++i) {
                if (i) ImGui::SameLine(0, 4);
                ImGui::PushID(i);
                const bool current = opts[i].mode == mode;
                // The barred button is never the highlighted one, since shown_mode does not return
                // 1 on a restricted port.
                const bool barred = opts[i].mode == 1 && keyboard_restricted(m, port);
                ImGui::PushStyleColor(ImGuiCol_Button, hvui_vec4(current ? th.accent : th.control));
                ImGui::PushStyleColor(ImGuiCol_ButtonHovered, hvui_vec4(current ? th.accent : th.control_hovered));
                ImGui::PushStyleColor(ImGuiCol_ButtonActive, hvui_vec4(th.accent));
                ImGui::PushStyleColor(ImGuiCol_Text, hvui_vec4(current ? th.accent_text : barred ? th.text_muted : th.text));
                if (barred) ImGui::BeginDisabled();
                if (ImGui::Button(opts[i].label, ImVec2(bw, 28))) launcher_model_set_pad_mode(m, port, opts[i].mode);
                if (barred) ImGui::EndDisabled();
                // All four colours are popped before the tooltip is drawn, so its text has the
                // normal colour and not the button's.
                ImGui::PopStyleColor(4);
                if (opts[i].mode == 3 && ImGui::IsItemHovered())
                    ImGui::SetTooltip("%s", tr("Namco neGcon for racing games. Twist: left stick. I / II: right / left trigger "
                                               "(or Cross / Square). A: Circle. B: Triangle. R: R1. L: L1."));
                ImGui::PopID();
            }
            ImGui::Dummy(ImVec2(0, 6));
        }
        source_combo(m, port, e);
        if (port == 0) {
            // Only the first player's panel offers this choice, and only when the model answers 1
            // or 2; any other answer leaves the row out.
            const int pair = launcher_model_mouse_pair_port(m);
            if (pair == 1 || pair == 2) {
                ImGui::SetNextItemWidth(e);
                if (ImGui::BeginCombo("##mouse_port", pair == 1 ? "Mouse in port 1" : "Mouse in port 2")) {
                    if (ImGui::Selectable("Mouse in port 1", pair == 1)) launcher_model_set_mouse_pair_port(m, 1);
                    if (ImGui::Selectable("Mouse in port 2", pair == 2)) launcher_model_set_mouse_pair_port(m, 2);
                    ImGui::EndCombo();
                }
            }
        }
        ImGui::Dummy(ImVec2(0, 4));
        const float half = (e - sp) * 0.5f;
        if (ImGui::Button(tr("Configure"), ImVec2(half, 32))) launcher_model_open_config(m, port);
        launcher_debug_note_item("Configure");
        ImGui::SameLine(0, sp);
        status(m, th, port);
        pak_picker_row(m, port, e);
    }
    end_container_bordered(th);
    ImGui::PopID();
}

void panel_controller_draw(LauncherModel* m, const LauncherTheme* th) {
    if (!m || !th) return;
    // Such a system has no player tabs or pad panel at all, so the peripherals are the whole
    // panel.
    if (m->peripherals_only) return draw_peripherals(m, *th);
    // The strip has to be drawn first, as its result decides which port the rest shows. The clamp
    // keeps that port inside 0 to 7 before it is used as an index.
    const int port = std::clamp(draw_player_strip(m, *th), 0, 7);
    const float width = ImGui::GetContentRegionAvail().x, gap = th->space_sm;
    const bool tabbed = launcher_model_dashboard_tabbed(m) != 0;
    // Beside a pak card on a wide untabbed dashboard, the player's box takes half the width.
    const bool paks = port < launcher_model_pak_ports(m);
    // At 800 wide with a gap of 8, half is 396. Below the threshold it equals the full width, and
    // the pak layout further down reads that equality as a sign to stack.
    const float half = width >= 600 + th->space_lg ? (width - gap) * 0.5f : width;
    // A fixed controller takes the place of the whole player box, so there is no source or
    // Configure button for that port.
    if (const HolvanLauncherCFixedController* fixed = launcher_model_fixed_controller(m, port)) {
        ImGui::Dummy(ImVec2(0, ImGui::GetStyle().ItemSpacing.y));
        draw_fixed_controller(*fixed, *th, !tabbed && paks ? half : width);
    } else if (tabbed) {
        // The card is the fitted child itself: a second fitted level around it would settle a
        // frame later.
        draw_player_card(m, *th, port, width);
    } else {
        // The spacing belongs under the tab row and is skipped when the strip drew no tabs.
        if (launcher_model_player_tabs(m) > 0) ImGui::Dummy(ImVec2(0, ImGui::GetStyle().ItemSpacing.y));
        // Only a transfer pak gets a card of its own, beside the player's box or below it when
        // there is no room. Other pak kinds are handled by the picker inside the box, which still
        // keeps to half the width on a wide dashboard.
        if (paks && launcher_model_n64_pak_kind(m, port) == LAUNCHER_PAK_TRANSFER) {
            draw_player_panel(m, *th, port, half);
            if (half < width) ImGui::SameLine(0, gap);
            else ImGui::Dummy(ImVec2(0, gap));
            draw_pak_card(m, *th, port, half);
        } else {
            draw_player_panel(m, *th, port, paks ? half : width);
        }
    }
    // The peripherals follow whichever form was drawn above, for a fixed controller too.
    draw_peripherals(m, *th);
}
