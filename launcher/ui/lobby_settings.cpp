// lobby_settings.cpp — the lobby settings modal, the match settings block and the host's start.
#include "launcher/ui/lobby_settings.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_i18n.h"
#include "launcher/model/launcher_cards.h"
#include "launcher/model/launcher_model.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/netplay_shared.h"


namespace {

// The array size is deduced, so the text is cut to what `dst` holds and still ends in a zero. A
// null `text` is stored as an empty string.
template <size_t N>
void put(char (&dst)[N], const char* text) {
    std::snprintf(dst, N, "%s", text ? text : "");
}

// The text goes through "%s" rather than being the format itself, so a percent sign in it is
// printed as it stands.
void muted(const LauncherTheme& th, const char* text) {
    ImGui::TextColored(hvui_vec4(th.text_muted), "%s", text);
}

// Belongs directly after the control it explains, because ImGui's hover test looks at the last
// item submitted. The flag also lets greyed controls answer, so guests can read the help of
// settings they may not change.
void help_tooltip(const char* text) {
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(360);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// One frames field of the match settings: every change is clamped, kept in `*value` and sent, and
// sent once more when the edit ends.
void frames_field(const char* id, int* value, int lo, int hi, void (*send)(void*, int), void* ud) {
    // The widget edits the copy `v`, so an out-of-range entry reaches neither the model nor the
    // room. With bounds 2..20, typing 35 stores and sends 20, and typing 1 stores and sends 2.
    ImGui::SetNextItemWidth(140);
    int v = *value;
    if (ImGui::InputInt(id, &v, 1, 1)) {
        *value = std::clamp(v, lo, hi);
        if (send) send(ud, *value);
    }
    // The closing send repeats the value already kept in `*value`, so the last thing the room
    // hears from an edit is the number the model holds. A null `send` leaves the change in the
    // model alone.
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        *value = std::clamp(*value, lo, hi);
        if (send) send(ud, *value);
    }
}

// The steps and the formula quoted here restate lobby_auto_input_delay in words; a change to one
// needs the other. The literal is split after each dash because a hex escape swallows all hex
// digits that follow it: "\x93" joined to "50" would be read as one oversized escape.
const char* const kDelayHelp =
    "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from max peer "
    "RTT (WAN-aware):\n  0\xE2\x80\x93" "50 ms \xE2\x86\x92 4, 50\xE2\x80\x93" "80 \xE2\x86\x92 5, "
    "80\xE2\x80\x93" "120 \xE2\x86\x92 7,\n  120\xE2\x80\x93" "160 \xE2\x86\x92 8, 160\xE2\x80\x93" "200 \xE2\x86\x92 9, "
    "200+ \xE2\x86\x92 10.\nForced TURN floors at 6 (lobby RTT underestimates the relay path).\n\nWith delay-sync "
    "(Disable Rollback on), auto D covers the input/confirmation round trip plus a 3-frame jitter pad:\n  D = "
    "ceil(RTT_ms * 60 / 1000) + 3  (min 4, max 20)\n\nToo low stalls when packets arrive late. Too high adds input "
    "lag for everyone.";

// The 6..16 window is what lobby_auto_input_prediction gives: a delay of 2 makes 6, and delays of
// 12 and more reach 16.
const char* const kPredictionHelp =
    "How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock).\n\nTip: "
    "prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).\nManual: keep the same "
    "relationship unless you are deliberately tuning.\n\nOutside this window the fast peer freezes until the buffer "
    "refills; sustained freezes raise delay.";

const char* const kPublicIpHelp =
    "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, forward the Port "
    "shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. Remote friends Join Direct with "
    "your Public IP and that Port.\n3. Players on your local network can keep using the LAN IP Address.\n\nRouter "
    "menus differ (Port Forwarding, Virtual Server, or NAT). Leave the lobby open while they connect.";

// An address field the player can select and copy from, `width` wide (below 0: the row).
void readonly_field(const char* id, char* text, size_t size, float width, const LauncherTheme& th) {
    ImGui::SetNextItemWidth(width);
    np_copyable_readonly_input(id, text, size, th);
}

// One row of the match settings: its label, the "manual" switch, the frames field (enabled only
// when manual) and its help button.
struct FramesRow {
    // The strings are borrowed, not copied; the rows built in draw_lobby_match_settings point at
    // literals. An id starting with "##" shows no text, while "?##name" shows just the question
    // mark and still gives each help button its own identity.
    const char* label;
    const char* manual_id;
    const char* manual_tip;
    const char* field_id;
    // Both bounds are inclusive and are applied by frames_field on every edit.
    int lo, hi;
    const char* help_id;
    const char* help;
};

void frames_row(const LauncherTheme& th, const FramesRow& row, uint8_t* manual, int* value,
                void (*send)(void*, int), void* ud) {
    ImGui::TextUnformatted(row.label);
    ImGui::SameLine();
    muted(th, "(frames)");
    bool on = *manual != 0;
    // The switch changes the model only and sends nothing to the room. It takes effect in
    // np_lobby_start, which leaves a manual value alone and replaces any other with an automatic
    // one.
    if (ImGui::Checkbox(row.manual_id, &on)) *manual = on;
    help_tooltip(row.manual_tip);
    ImGui::SameLine();
    // Reads `*manual` after the checkbox has written it, so the field opens or locks in the same
    // frame as the click. The help button stays outside this pair and keeps working for a locked
    // field.
    ImGui::BeginDisabled(!*manual);
    frames_field(row.field_id, value, row.lo, row.hi, send, ud);
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::SmallButton(row.help_id);
    help_tooltip(row.help);
}

// Overwrites the model with the room's values; a getter that is not supplied leaves its setting as
// it was. The clamps are the same 2..20 and 2..16 as the edit fields, so a room value outside them
// cannot enter the model.
void sync_from_room(LauncherModel* m, const HolvanLauncherCNetplayCallbacks* cb) {
    void* ud = cb->user_data;
    if (cb->input_delay_get) m->input_delay = std::clamp(cb->input_delay_get(ud), 2, 20);
    if (cb->input_prediction_get) m->input_prediction = std::clamp(cb->input_prediction_get(ud), 2, 16);
    if (cb->rollback_get) m->rollback = cb->rollback_get(ud) != 0;
    // A LAN room has both relay switches cleared instead of read, whatever the getters would
    // answer.
    if (m->lan_room) {
        m->force_input_relay = 0;
        m->force_turn = 0;
    } else {
        if (cb->force_input_relay_get) m->force_input_relay = cb->force_input_relay_get(ud) != 0;
        if (cb->force_turn_get) m->force_turn = cb->force_turn_get(ud) != 0;
    }
    // From here on the host's own edits count: draw_lobby_match_settings skips this read for the
    // host once the flag is set.
    g_lobby_settings_synced = true;
}

void connection_type_combo(const HolvanLauncherCNetplayCallbacks* cb) {
    // Count, getter and current value are all needed to draw the list, so without any one of them
    // the combo is left out. The label and the setter are optional; without a setter a click
    // changes nothing.
    if (!cb->connection_type_count || !cb->connection_type_get || !cb->connection_type_current) return;
    void* ud = cb->user_data;
    const int count = cb->connection_type_count(ud);
    const int current = cb->connection_type_current(ud);
    const char* label = cb->connection_type_label ? cb->connection_type_label(ud) : nullptr;
    if (count < 1) return;
    // Stays as the preview when no listed id matches the current one, so the player sees that the
    // room uses a type this list does not offer.
    const char* preview = "Unsupported connection type";
    for (int i = 0; i < count; ++i) {
        int id = -1;
        const char* name = cb->connection_type_get(ud, i, &id);
        if (name && id == current) preview = name;
    }
    if (ImGui::BeginCombo(label && *label ? label : "Connection type", preview)) {
        for (int i = 0; i < count; ++i) {
            int id = -1;
            const char* name = cb->connection_type_get(ud, i, &id);
            if (!name) continue;
            ImGui::PushID(i);
            // What is compared and sent is the type's `id`, not its place in the list; the two may
            // differ. The index serves only as the ImGui id of the entry.
            if (ImGui::Selectable(name, id == current) && cb->connection_type_set) cb->connection_type_set(ud, id);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
}

// "ip:port" cut at its last ':'; without one the whole text is the address and the port stays 7777.
void split_endpoint(const char* endpoint, char* ip, size_t ip_size, char* port, size_t port_size) {
    // Both outputs are filled before any return, so the caller has valid text even for a null or
    // empty endpoint: an empty address and port 7777.
    std::snprintf(ip, ip_size, "%s", "");
    std::snprintf(port, port_size, "%s", "7777");
    if (!endpoint || !*endpoint) return;
    // The last colon is the cut, so "host:9000" gives "host" and "9000". Both parts are truncated
    // to the sizes passed in.
    const char* colon = std::strrchr(endpoint, ':');
    if (!colon) {
        std::snprintf(ip, ip_size, "%s", endpoint);
        return;
    }
    std::snprintf(ip, ip_size, "%.*s", int(colon - endpoint), endpoint);
    std::snprintf(port, port_size, "%s", colon + 1);
}

void draw_room_block(LauncherModel* m, const LauncherTheme& th, const HolvanLauncherCNetplayCallbacks* cb) {
    void* ud = cb->user_data;
    if (m->lan_room) {
        char ip[96], port[32];
        split_endpoint(m->lan_endpoint_text, ip, sizeof ip, port, sizeof port);
        // Width and left edge are measured before anything is drawn, as the cursor moves with each
        // item. The port column takes the last 96 units and a gap of 8 stands before it, so the
        // "Port" heading lines up with its field.
        const float w = ImGui::GetContentRegionAvail().x;
        const float x0 = ImGui::GetCursorPosX();
        muted(th, "LAN IP Address");
        ImGui::SameLine(x0 + w - 96);
        muted(th, "Port");
        readonly_field("##lobby_ip", ip, sizeof ip, w - 96 - 8, th);
        ImGui::SameLine(0, 8);
        readonly_field("##lobby_port", port, sizeof port, 96, th);
        ImGui::Spacing();
        if (!m->public_ip_queried) {
            // Set before the query, so it is made once and not on every frame, and a failed query
            // is not repeated while the flag stays set. The answer, or "Unavailable", is kept in
            // the model for later frames.
            m->public_ip_queried = 1;
            char answer[64] = "";
            if (m->netplay_offered && cb->external_ip && cb->external_ip(ud, answer, sizeof answer) && answer[0])
                put(m->public_ip, answer);
            else
                put(m->public_ip, "Unavailable");
        }
        muted(th, "Public IP Address");
        const float fh = ImGui::GetFrameHeight();
        readonly_field("##lobby_public_ip", m->public_ip, sizeof m->public_ip, w - fh - 8, th);
        ImGui::SameLine(0, 8);
        ImGui::Button("?", ImVec2(fh, fh));
        help_tooltip(kPublicIpHelp);
        return;
    }
    char server[256];
    const char* url = cb->default_url ? cb->default_url(ud) : nullptr;
    // The callback's address comes first, then the model's own `lobby_url`, then a plain
    // placeholder, so the field is not left blank.
    put(server, url && *url ? url : m->lobby_url[0] ? m->lobby_url : "lobby server");
    muted(th, "Lobby Server");
    readonly_field("##lobby_server", server, sizeof server, -1, th);
    if (cb->relay_status && cb->relay_status(ud, m->relay_status, sizeof m->relay_status) && m->relay_status[0]) {
        ImGui::Spacing();
        muted(th, "Match Relay");
        ImGui::TextWrapped("%s", m->relay_status);
    }
}

}  // namespace

void draw_lobby_match_settings(LauncherModel* m, const LauncherTheme& th, const HolvanLauncherCNetplayCallbacks* cb,
                               bool is_host) {
    if (!m || !cb) return;
    void* ud = cb->user_data;
    ImGui::TextColored(hvui_vec4(th.accent2), "MATCH SETTINGS");
    if (!is_host) {
        ImGui::SameLine();
        muted(th, " (set by the host)");
    }
    ImGui::Spacing();
    // Guests read the room each frame and so follow the host's changes. The host reads only until
    // the flag is set; reading on would overwrite a value just edited here with what the room
    // still reports.
    if (!is_host || !g_lobby_settings_synced) sync_from_room(m, cb);
    ImGui::BeginDisabled(!is_host);
    connection_type_combo(cb);

    FramesRow delay{"Manual Input Delay", "##manual_input_delay",
                    "Off (default): at match start the host sets input delay from the highest peer latency in the "
                    "lobby.\n\nOn: use the frame value to the right for every player.",
                    "##lobby_input_delay", 2, 20, "?##input_delay_help", kDelayHelp};
    frames_row(th, delay, &m->manual_input_delay, &m->input_delay, cb->input_delay_set, ud);

    ImGui::Spacing();
    // Nested inside the guest lock. ImGui adds disabled scopes together, so this one can lock the
    // prediction row for a host without rollback but cannot unlock it for a guest.
    ImGui::BeginDisabled(!m->rollback);
    FramesRow prediction{"Manual Input Prediction", "##manual_input_prediction",
                         "Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use "
                         "the frame value to the right.\n\nLocked when Disable Rollback is on (delay-sync).",
                         "##lobby_input_prediction", 2, 16, "?##input_prediction_help", kPredictionHelp};
    frames_row(th, prediction, &m->manual_input_prediction, &m->input_prediction, cb->input_prediction_set, ud);
    ImGui::EndDisabled();

    ImGui::Spacing();
    if (launcher_model_multitap_analog_available(m)) {
        // The room's value wins where a getter exists; otherwise the saved setting is shown. A
        // click writes both, so the setting handed to request_start agrees with what was sent.
        bool on = cb->multitap_analog_get ? cb->multitap_analog_get(ud) != 0 : m->settings.multitap_analog != 0;
        if (ImGui::Checkbox("Multitap analog (hack)", &on)) {
            m->settings.multitap_analog = on ? 1 : 0;
            if (cb->multitap_analog_set) cb->multitap_analog_set(ud, on ? 1 : 0);
        }
        help_tooltip("Host-enforced DualShock sticks on multitap tap seats for this match (match_caps.multitap_analog). "
                     "Off = faithful digital taps. Peers apply the host setting at launch.");
        ImGui::Spacing();
    }
    ImGui::EndDisabled();
}

void draw_lobby_settings_modal(LauncherModel* m, const LauncherTheme& th, const HolvanLauncherCNetplayCallbacks* cb,
                               bool is_host) {
    if (!m || !cb || !m->lobby_settings_open) return;
    // The model's flag decides whether the modal is up: while it is set, a popup that is not open
    // gets opened again. Every way of closing therefore has to clear the flag too.
    if (!ImGui::IsPopupOpen("Lobby Settings")) ImGui::OpenPopup("Lobby Settings");
    ImGui::SetNextWindowSize(ImVec2(520, 0));
    bool open = true;
    if (!ImGui::BeginPopupModal("Lobby Settings", &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        // The title bar's close button makes BeginPopupModal return false with `open` cleared, so
        // that case is caught here. EndPopup must not be called on this path.
        if (!open) m->lobby_settings_open = 0;
        return;
    }
    ImGui::TextColored(hvui_vec4(th.accent2), "ROOM");
    ImGui::Spacing();
    draw_room_block(m, th, cb);
    ImGui::Dummy(ImVec2(0, 14));
    draw_lobby_match_settings(m, th, cb, is_host);
    ImGui::Spacing();
    if (lobby_button(launcher_i18n_text("Close"), 120)) {
        m->lobby_settings_open = 0;
        ImGui::CloseCurrentPopup();
    }
    if (!open) m->lobby_settings_open = 0;
    ImGui::EndPopup();
}

int np_lobby_max_peer_rtt_ms(const HolvanLauncherCNetplayCallbacks* cb) {
    if (!cb || !cb->member_count || !cb->member_get) return 0;
    int rtt = 0;
    const int n = cb->member_count(cb->user_data);
    for (int i = 0; i < n; ++i) {
        HolvanLauncherCNetplayMember mem{};
        // The player's own entry and members that cannot be read are skipped. As `rtt` starts at
        // 0, a lobby without measured peers gives 0, which the automatic delay turns into 4
        // frames.
        if (!cb->member_get(cb->user_data, i, &mem) || mem.is_self) continue;
        rtt = std::max(rtt, int(mem.latency_ms));
    }
    return rtt;
}

int lobby_auto_input_delay(int rtt_ms, bool rollback) {
    if (rollback) {
        // Each limit belongs to the step above it: 49 ms gives 4 frames, 50 ms gives 5 and 80 ms
        // gives 7.
        if (rtt_ms < 50) return 4;
        if (rtt_ms < 80) return 5;
        if (rtt_ms < 120) return 7;
        if (rtt_ms < 160) return 8;
        if (rtt_ms < 200) return 9;
        return 10;
    }
    if (rtt_ms < 1) return 4;
    // The round trip in 60 Hz frames, rounded up, plus a three-frame pad for jitter.
    const int frames = (std::min(rtt_ms, 60000) * 60 + 999) / 1000 + 3;
    // Worked through: 100 ms is 6000 + 999 over 1000, so 6 frames, plus 3 makes 9. From 283 ms on
    // the result is 20. The 60000 cap on the round trip keeps the product far inside an int.
    return std::min(frames, 20);
}

// A delay of 4 gives 8, 10 gives 14, and 20 is held at 16. Delays below 2 count as 2, so the
// result is at least 6.
int lobby_auto_input_prediction(int input_delay) { return std::min(std::max(input_delay, 2) + 4, 16); }

bool np_lobby_start(LauncherModel* m, const HolvanLauncherCNetplayCallbacks* cb) {
    if (!m || !cb) return false;
    void* ud = cb->user_data;
    // Rollback is written and then read back, because the room may keep another value than the one
    // asked for. The delay and prediction below must follow the mode the room really has.
    if (cb->rollback_set) cb->rollback_set(ud, m->rollback ? 1 : 0);
    if (cb->rollback_get) m->rollback = cb->rollback_get(ud) != 0;
    const int rtt = np_lobby_max_peer_rtt_ms(cb);
    if (!m->manual_input_delay && cb->input_delay_set) {
        m->input_delay = lobby_auto_input_delay(rtt, m->rollback);
        cb->input_delay_set(ud, m->input_delay);
    }
    // Comes after the delay because it is computed from it, whether that delay was picked above or
    // set by hand. Without rollback the prediction is left untouched.
    if (m->rollback && !m->manual_input_prediction && cb->input_prediction_set) {
        m->input_prediction = lobby_auto_input_prediction(m->input_delay);
        cb->input_prediction_set(ud, m->input_prediction);
    }
    // The host counts as ready only when the room reports no missing mods; without that callback,
    // ready is assumed. It is sent ahead of the start request, so the room has it when it decides.
    if (cb->set_ready) cb->set_ready(ud, cb->lobby_mods_missing ? cb->lobby_mods_missing(ud) == 0 : 1);
    // Zero means accepted. A missing callback is handled like a refusal: the status line says so,
    // and the settings already sent stay as they are.
    if (!cb->request_start || cb->request_start(ud, &m->settings) != 0) {
        put(m->np_status, "Could not start lobby (need at least two players, or server rejected start).");
        return false;
    }
    m->np_status[0] = 0;
    // If the launch is already waiting, it is tried at once; otherwise the status shows that the
    // start is under way. The function returns true in both cases, since the request itself was
    // accepted.
    if (cb->launch_pending && cb->launch_pending(ud)) np_try_launch(m);
    else put(m->np_status, "Starting match\xE2\x80\xA6");
    return true;
}
