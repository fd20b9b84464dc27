// launcher_input_sources.cpp — the source choices of launcher_input_sources.h.
#include "launcher/ui/launcher_input_sources.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/binds/binds_io.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/launcher_i18n.h"
#include "launcher/model/launcher_cards.h"
#include "launcher/model/launcher_controllers.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/ui/hvui_kit.h"

// Holds this frame's snapshot of the connected pads and draws the source rows for one seat from
// it. launcher_pads_frame has to run first in a frame, since the drawing code reads g_pads and
// g_pad_count without polling again. draw_source_selectables then picks one of two routes by
// console id: a plain list of the connected pads, or the pointer devices followed by PadChoice
// rows built for that call. A click reaches the model through its source setters, mostly by way of
// assign, and the console's binding refresh or pad profile follows the new source.
LauncherPadInfo g_pads[LAUNCHER_INPUT_SLOTS];
int g_pad_count;
LauncherPadEdges g_pad_edges;

namespace {
// Shoulder state of the previous frame, kept between calls so that a held button counts as one
// press.
bool s_r1_held, s_l1_held;
}  // namespace

void launcher_pads_frame(const LauncherPadInfo* pads, int count) {
    // A null list counts as no pads, and the clamp keeps the copy inside g_pads. Entries past the
    // count keep older data, so a loop over g_pads has to stop at g_pad_count.
    g_pad_count = pads ? std::clamp(count, 0, int(LAUNCHER_INPUT_SLOTS)) : 0;
    for (int i = 0; i < g_pad_count; ++i) g_pads[i] = pads[i];
    // The pads' ids are the launcher's (SDL's instance id + 1), so their state comes from the
    // launcher's own pad table, not from SDL by id.
    int held = 0;
    // The masks of all pads are merged before the edge test. A second pad pressing R1 while the
    // first still holds it therefore makes no new press.
    for (int i = 0; i < g_pad_count; ++i) held |= launcher_input_gamepad_button_mask(g_pads[i].instance_id);
    const bool r1 = held & (1 << SDL_CONTROLLER_BUTTON_RIGHTSHOULDER), l1 = held & (1 << SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    const bool face_left = held & (1 << SDL_CONTROLLER_BUTTON_X);
    // The shoulders are edges and face_left is a level: R1 held for three frames gives true,
    // false, false, while the X button reads true for as long as it is down.
    g_pad_edges = {r1 && !s_r1_held, l1 && !s_l1_held, face_left};
    // Stored only after the edges are worked out; done earlier, no press would ever show.
    s_r1_held = r1;
    s_l1_held = l1;
}

namespace {

// Sizes the array in draw_source_selectables; both builders stop at this count, so they cannot
// write past it.
constexpr int kMaxChoices = 32;

// One gamepad row, copied out of the pad table and the settings, so a click that changes the model
// leaves the strings passed to it intact. `instance` is the pad's own id; the seats' pad_slot
// holds that id plus 1, with 0 for none recorded.
struct PadChoice {
    char guid[40];
    char label[64];
    int instance;
    bool connected;
};

const char* tr(const char* t) { return launcher_i18n_text(t); }

// Notes the selectable just drawn under its label for the launcher's scripts.
bool noted(bool clicked, const char* label) {
    launcher_debug_note_item(label);
    return clicked;
}

// The list's one entry when there is no gamepad to offer.
void no_gamepad_entry() {
    ImGui::BeginDisabled();
    ImGui::Selectable(tr("(no gamepad connected)"), false);
    ImGui::EndDisabled();
}

// True for a name that tells the player nothing: null, empty or exactly "Gamepad". Such names are
// shown as "Controller" or give way to a stored one.
bool placeholder(const char* name) { return !name || !name[0] || std::strcmp(name, "Gamepad") == 0; }

void set_label(PadChoice& c, const char* name) { binds_copy(c.label, sizeof c.label, placeholder(name) ? "Controller" : name); }

// Player 1 goes through the primary-source setter while the mouse pair is available; every other
// case uses the plain per-seat setter.
void assign(LauncherModel* m, int seat, int kind, int instance, const char* name, const char* guid) {
    if (seat == 0 && launcher_model_mouse_pair_available(m)) launcher_model_set_primary_source(m, kind, instance, name, guid);
    else launcher_model_set_source(m, seat, kind, instance, name, guid);
}

bool listed(const PadChoice* list, int n, const char* guid) {
    for (int i = 0; i < n; ++i)
        if (std::strcmp(list[i].guid, guid) == 0) return true;
    return false;
}

// Finds a pad by GUID, and the first match wins when two pads share one. An empty GUID matches
// nothing.
const LauncherPadInfo* connected_pad(const char* guid) {
    for (int i = 0; i < g_pad_count; ++i)
        if (guid[0] && std::strcmp(g_pads[i].guid, guid) == 0) return &g_pads[i];
    return nullptr;
}

// Builds the rows in three passes, each skipping GUIDs already in `out`. Two connected pads with
// the same GUID therefore share one row here, unlike in build_other_choices.
int build_psx_choices(const LauncherModel* m, int seat, PadChoice* out) {
    int n = 0;
    const int known = launcher_binds_psx_known_count();
    for (int k = 0; k < known && n < kMaxChoices; ++k) {
        char guid[40], name[64];
        if (!launcher_binds_psx_known_at(k, guid, sizeof guid, name, sizeof name) || !guid[0] || listed(out, n, guid))
            continue;
        PadChoice& c = out[n++];
        binds_copy(c.guid, sizeof c.guid, guid);
        const LauncherPadInfo* pad = connected_pad(guid);
        c.connected = pad != nullptr;
        c.instance = pad ? int(pad->instance_id) : 0;
        // The live pad name wins only if the stored name is not custom and the pad reports a real
        // one. A pad stored as "Blue pad" that now reports "Gamepad" keeps "Blue pad".
        set_label(c, pad && !launcher_binds_psx_name_is_custom(guid) && !placeholder(pad->name) ? pad->name : name);
    }
    const HolvanLauncherCSettings& s = m->settings;
    // Keeps the seat's own pad in the list even when it is neither remembered nor plugged in, so
    // the current choice still has a row.
    if (n < kMaxChoices && s.source[seat] == LAUNCHER_SRC_GAMEPAD && s.guid[seat][0] && !listed(out, n, s.guid[seat])) {
        PadChoice& c = out[n++];
        binds_copy(c.guid, sizeof c.guid, s.guid[seat]);
        const LauncherPadInfo* pad = connected_pad(s.guid[seat]);
        c.connected = pad != nullptr;
        c.instance = pad ? int(pad->instance_id) : m->pad_current[seat];
        set_label(c, s.pad_name[seat]);
    }
    for (int i = 0; i < g_pad_count && n < kMaxChoices; ++i) {
        if (!g_pads[i].guid[0] || listed(out, n, g_pads[i].guid)) continue;
        PadChoice& c = out[n++];
        binds_copy(c.guid, sizeof c.guid, g_pads[i].guid);
        c.connected = true;
        c.instance = int(g_pads[i].instance_id);
        set_label(c, g_pads[i].name);
    }
    return n;
}

// One row per connected pad with a GUID; pads that share a GUID stay separate and are told apart
// by a number.
int build_other_choices(PadChoice* out) {
    int n = 0;
    for (int i = 0; i < g_pad_count && n < kMaxChoices; ++i) {
        if (!g_pads[i].guid[0]) continue;
        // The row is filled in place but not yet counted, so the comparison with the rows before n
        // cannot match the row itself.
        PadChoice& c = out[n];
        binds_copy(c.guid, sizeof c.guid, g_pads[i].guid);
        c.connected = true;
        c.instance = int(g_pads[i].instance_id);
        set_label(c, g_pads[i].name);
        int same = 0;
        for (int j = 0; j < n; ++j) same += std::strcmp(out[j].guid, c.guid) == 0;
        if (same > 0) {
            // The first pad of a GUID keeps its plain name and the second gets " (2)". Cutting the
            // name to 52 characters leaves room for the longest suffix, " (32)": 57 characters in
            // a 64-byte label.
            const std::string numbered = std::string(c.label).substr(0, 52) + " (" + std::to_string(same + 1) + ")";
            binds_copy(c.label, sizeof c.label, numbered);
        }
        ++n;
    }
    return n;
}

// Whether `seat` (kind 2) holds the choice, by instance for a connected choice where the seat
// recorded one, else by GUID; "snes" keeps the two rules apart.
bool seat_has(const LauncherModel* m, int seat, const PadChoice& c, bool psx, bool snes) {
    const HolvanLauncherCSettings& s = m->settings;
    if (s.source[seat] != LAUNCHER_SRC_GAMEPAD) return false;
    // A connected pad with instance 3 belongs to the seat whose pad_slot is 4. Here a connected
    // choice never falls back to the GUID, so twin pads are not confused.
    if (snes) return c.connected ? s.pad_slot[seat] == c.instance + 1 : std::strcmp(s.guid[seat], c.guid) == 0;
    if (!psx && c.connected && s.pad_slot[seat] != 0) return s.pad_slot[seat] == c.instance + 1;
    return std::strcmp(s.guid[seat], c.guid) == 0;
}

void draw_pointer_devices(LauncherModel* m, int seat) {
    const bool mouse = launcher_model_mouse_source_available(m) != 0;
    const bool guncon = launcher_model_guncon_source_available(m) != 0;
    if (!mouse && !guncon) return;
    // Either pointer device on another visible seat blocks both entries, not just the same one.
    bool taken = false;
    const int visible = launcher_model_visible_player_count(m);
    for (int i = 0; i < visible && i < 8; ++i)
        if (i != seat && launcher_model_source_is_pointer(m->settings.source[i])) taken = true;
    const int kind = m->settings.source[seat];
    auto entry = [&](const char* label, int source, bool last) {
        if (taken) ImGui::BeginDisabled();
        if (noted(ImGui::Selectable(tr(label), kind == source), tr(label)) && !taken) {
            assign(m, seat, source, 0, nullptr, nullptr);
            launcher_binds_refresh(m);
        }
        if (taken) ImGui::EndDisabled();
        // IsItemHovered refers to the item drawn last, so this has to follow the Selectable. The
        // flag lets the tooltip appear on a disabled entry too.
        if (last && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("Native pointer device. GunCon buttons use keybinds.ini [guncon]; W defaults to an off-screen shot.");
    };
    if (mouse) entry("PS1 Mouse", LAUNCHER_SRC_MOUSE, !guncon);
    if (guncon) entry("GunCon", LAUNCHER_SRC_LIGHTGUN, true);
}

// Lists only pads that are plugged in, one row each. NES, PS2 and the remaining consoles sent here
// differ in how a row is matched, blocked and assigned.
void draw_physical_list(LauncherModel* m, int seat, const char* id) {
    const bool nes = std::strcmp(id, "nes") == 0, ps2 = std::strcmp(id, "ps2") == 0;
    const HolvanLauncherCSettings& s = m->settings;
    if (g_pad_count == 0) {
        no_gamepad_entry();
        return;
    }
    const int visible = launcher_model_visible_player_count(m);
    for (int l = 0; l < g_pad_count; ++l) {
        const LauncherPadInfo& pad = g_pads[l];
        char label[96];
        binds_copy(label, sizeof label, pad.name);
        if (!nes && !ps2) {
            // Pads with the same name are all numbered, the first included: two alike become "(1)"
            // and "(2)".
            int same = 0, position = 0;
            for (int k = 0; k < g_pad_count; ++k)
                if (std::strcmp(g_pads[k].name, pad.name) == 0) {
                    ++same;
                    if (k <= l) ++position;
                }
            if (same > 1) std::snprintf(label, sizeof label, "%.63s (%d)", pad.name, position);
        }
        const int ref = int(pad.instance_id) + 1;
        bool selected = s.source[seat] == LAUNCHER_SRC_GAMEPAD;
        if (nes) selected = selected && ((s.pad_slot[seat] == 0 && std::strcmp(s.guid[seat], pad.guid) == 0) || s.pad_slot[seat] == ref);
        else selected = selected && m->pad_current[seat] == int(pad.instance_id);
        bool disabled = false;
        // Only the first two seats block each other on PS2; for a later seat no row is disabled.
        if (ps2 && seat <= 1) {
            const int other = 1 - seat;
            disabled = s.source[other] == LAUNCHER_SRC_GAMEPAD && m->pad_current[other] == int(pad.instance_id);
        } else if (!nes && !ps2) {
            for (int i = 0; i < visible && i < 8; ++i)
                if (i != seat && s.source[i] == LAUNCHER_SRC_GAMEPAD && s.pad_slot[i] == ref) disabled = true;
        }
        // The row index keeps the ImGui ids apart where two pads show the same label.
        ImGui::PushID(l);
        if (disabled) ImGui::BeginDisabled();
        if (noted(ImGui::Selectable(label, selected), label) && !disabled) {
            if (nes) {
                assign(m, seat, LAUNCHER_SRC_GAMEPAD, int(pad.instance_id), pad.name, pad.guid);
            } else if (ps2) {
                launcher_model_set_source(m, seat, LAUNCHER_SRC_GAMEPAD, int(pad.instance_id), pad.name, pad.guid);
                launcher_binds_refresh(m);
            } else {
                launcher_model_set_physical_source(m, seat, &pad);
            }
        }
        if (disabled) ImGui::EndDisabled();
        ImGui::PopID();
    }
}

}  // namespace

void draw_source_selectables(LauncherModel* m, int seat) {
    if (!m) return;
    // Out-of-range seats are clamped to 0..7 before they index the settings arrays.
    seat = seat < 0 ? 0 : seat > 7 ? 7 : seat;
    const char* id = m->profile && m->profile->id ? m->profile->id : "";
    const bool psx = std::strcmp(id, "psx") == 0, snes = std::strcmp(id, "snes") == 0, n64 = std::strcmp(id, "n64") == 0;
    HolvanLauncherCSettings& s = m->settings;
    const int kind = s.source[seat] < 0 ? 0 : s.source[seat];

    if (noted(ImGui::Selectable(tr("None"), kind == LAUNCHER_SRC_NONE), tr("None"))) {
        assign(m, seat, LAUNCHER_SRC_NONE, 0, nullptr, nullptr);
        if (psx) launcher_binds_refresh(m);
    }
    // Player 1 may get two keyboard rows that share one source kind; mouse_source decides which is
    // highlighted. Both go through the mouse-source setter instead of assign.
    if (seat == 0 && m->keyboard_mouse_offered) {
        if (noted(ImGui::Selectable(tr("Keyboard + Mouse"), kind == LAUNCHER_SRC_KEYBOARD && s.mouse_source), tr("Keyboard + Mouse")))
            launcher_model_set_mouse_source(m, 1);
        if (noted(ImGui::Selectable(tr("Keyboard"), kind == LAUNCHER_SRC_KEYBOARD && !s.mouse_source), tr("Keyboard")))
            launcher_model_set_mouse_source(m, 0);
    } else if (noted(ImGui::Selectable(tr("Keyboard"), kind == LAUNCHER_SRC_KEYBOARD), tr("Keyboard"))) {
        assign(m, seat, LAUNCHER_SRC_KEYBOARD, 0, nullptr, nullptr);
        if (psx) launcher_binds_refresh(m);
    }

    // These consoles finish with the physical list and never reach the pointer devices or the
    // disconnected pads below.
    if (launcher_console_is_wii(id) || launcher_console_is_gamecube(id) || std::strcmp(id, "nes") == 0 ||
        std::strcmp(id, "ps2") == 0) {
        draw_physical_list(m, seat, id);
        return;
    }
    draw_pointer_devices(m, seat);
    PadChoice choices[kMaxChoices];
    const int n = psx ? build_psx_choices(m, seat, choices) : build_other_choices(choices);
    if (n == 0) {
        no_gamepad_entry();
        return;
    }
    const int visible = launcher_model_visible_player_count(m);
    for (int j = 0; j < n; ++j) {
        const PadChoice& c = choices[j];
        bool held = false;
        for (int i = 0; i < visible && i < 8; ++i)
            if (i != seat && seat_has(m, i, c, psx, snes)) held = true;
        const bool selected = seat_has(m, seat, c, psx, snes);
        // On "snes" a connected pad held by another player stays clickable, which moves it to this
        // seat. Elsewhere a held row is disabled.
        const bool disabled = held && !(snes && c.connected);
        char text[128];
        if (c.connected) std::snprintf(text, sizeof text, "%s", c.label);
        else std::snprintf(text, sizeof text, "%s %s", c.label, tr("(disconnected)"));
        ImGui::PushID(j);
        if (disabled) ImGui::BeginDisabled();
        const bool clicked = noted(ImGui::Selectable(text, selected), text);
        if (disabled) ImGui::EndDisabled();
        if (held && !disabled && ImGui::IsItemHovered())
            ImGui::SetTooltip("Move this controller to this player. Its current player will be unassigned.");
        ImGui::PopID();
        if (!clicked || disabled) continue;
        // The assignment comes first because the profile calls below are given only the seat, not
        // the pad. They count differently: psx takes the seat from 0, snes from 1.
        assign(m, seat, LAUNCHER_SRC_GAMEPAD, c.instance, c.label, c.guid);
        if (psx) {
            launcher_binds_apply_psx_pad_profile(m, seat);
            launcher_binds_refresh(m);
        } else if (n64) {
            launcher_binds_refresh(m);
        } else if (snes) {
            launcher_binds_apply_snes_pad_profile(m, seat + 1);
            launcher_binds_refresh(m);
        }
    }
}
