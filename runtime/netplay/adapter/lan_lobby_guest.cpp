// lan_lobby_guest.cpp — a network guest's side of the LAN lobby: room updates from the host,
// refusals and kicks, and the match start.
//
// The guest keeps the room in a mirror it rebuilds from each update. Updates arrive in three
// generations at once and each accepted one replaces the mirror; an update cut short is dropped
// whole, so the mirror and the per-slot records never describe half a room.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "runtime/netplay/adapter/lan_lobby_lines.h"
#include "runtime/netplay/adapter/lan_lobby_net.h"
#include "runtime/mods/mod_netplay_plan.h"
#include "runtime/netplay/adapter/match_start.h"
#include "runtime/netplay/netplay_bios.h"
#include "runtime/netplay/lobby/lobby_caps.h"
#include "runtime/netplay/lobby/lobby_client.h"

int32_t g_lnch_lan_guest_memcard_allow = 1;
int32_t g_lnch_lan_guest_memcard_active = 0;
uint32_t g_lnch_lan_start_plan_session = 0;

namespace {

long long number(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

// The four header lines common to the generations: slots, host slot, started, session.
bool read_header(AeLanLines& r, AeLanLobbyState* s) {
    std::string slots, host, started, session;
    if (!r.line(&slots) || !r.line(&host) || !r.line(&started) || !r.line(&session)) return false;
    s->slots = static_cast<int32_t>(std::clamp<long long>(number(slots), 2, kAeLanMaxSlots));
    const long long h = number(host);
    s->host_slot = h >= 0 && h < s->slots ? static_cast<int32_t>(h) : 0;
    s->started = number(started) != 0;
    const long long sid = number(session);
    s->session_id = sid > 0 && sid <= 0xFFFFFFFFll ? static_cast<uint32_t>(sid) : 1;
    for (int i = 0; i < kAeLanMaxSlots; ++i) {
        s->names[i].clear();
        s->player_ids[i].clear();
    }
    return true;
}

void leave_quietly() {
    g_lnch_joined_lan = false;
    g_lnch_remote_lan = false;
    g_lnch_lan_endpoint.clear();
    g_lnch_lan_my_slot = -1;
    g_lnch_lan_swap = AeLanSwapState{};
    ae_np_lan_udp_close();
}

// The common tail of the updates: the host's advertised endpoint gives way to the dialled one.
void accept_update(AeLanLobbyState* s) {
    s->endpoint = g_lnch_lan_endpoint;
    ae_np_lan_sync_legacy_names(s);
    g_lnch_remote_lan_state = *s;
}

bool find_self_by_id() {
    const int slot = ae_np_lan_find_slot_by_id(g_lnch_remote_lan_state, ae_np_lan_local_player_id());
    if (slot < 0) {
        leave_quietly();
        return false;
    }
    g_lnch_lan_my_slot = slot;
    return true;
}

// ZENTAR4 (with_cards false) and ZENTAR5 updates: the slot records come with them. Parsed whole
// into temporaries first; only a complete update touches the mirror and the records.
void handle_bios_update(const char* body, bool with_cards) {
    AeLanLines r(body);
    AeLanLobbyState s = g_lnch_remote_lan_state;
    if (!read_header(r, &s)) return;
    std::string allow;
    if (with_cards && !r.line(&allow)) return;
    AeLanSlotBios bios[kAeLanMaxSlots];
    AeLanSlotMemcard cards[kAeLanMaxSlots];
    const int fields = with_cards ? 7 : 4;
    for (int i = 0; i < s.slots; ++i) {
        if (!r.line(&s.player_ids[i]) || !r.line(&s.names[i])) return;
        long long v[7] = {};
        for (int f = 0; f < fields; ++f) {
            std::string text;
            if (!r.line(&text)) return;
            v[f] = number(text);
        }
        if (v[0] != 0) bios[i] = ae_np_lan_make_slot_bios(v[1] != 0, v[2] != 0, v[3] != 0, 0);
        if (with_cards && v[4] != 0) cards[i] = {1, v[5] != 0 ? 1 : 0, v[6] != 0 ? 1 : 0};
    }
    std::copy(std::begin(bios), std::end(bios), g_lnch_lan_slot_bios);
    if (with_cards) {
        std::copy(std::begin(cards), std::end(cards), g_lnch_lan_slot_memcard);
        g_lnch_lan_guest_memcard_allow = number(allow) != 0 ? 1 : 0;
    }
    accept_update(&s);
    if (!find_self_by_id()) return;
    // The host's record of this seat, as received, decides whether it must hear the card offer.
    if (with_cards) ae_np_lan_check_memcard_record();
    ae_np_lan_sync_local_slot_bios();
    if (with_cards) ae_np_lan_sync_local_slot_memcard();
}

// The room's match capabilities from a ZENTAR6 text; false when they do not decode.
bool adopt_caps(std::string_view json) {
    const std::string text(json);
    PsxLobbyMatchCaps caps{};
    if (psx_lobby_decode_match_caps(text.c_str(), &caps) == 0) return false;
    g_lnch_remote_lan_state.match_caps_json = text;
    psx_lobby_set_local_match_caps(&caps);
    return true;
}

// ZENTAR1 START, and ZENTAR6 START after its capabilities (`crc_line` false: the seventh line is
// the capabilities text and reads as CRC 0).
void handle_start(const char* body, bool crc_line) {
    AeLanLines r(body);
    std::string session;
    if (!r.tail(&session)) return;
    g_lnch_remote_lan_state.started = true;
    const long long sid = number(session);
    if (sid > 0 && sid <= 0xFFFFFFFFll) {
        g_lnch_lan_session_id = static_cast<uint32_t>(sid);
        g_lnch_remote_lan_state.session_id = g_lnch_lan_session_id;
    }
    g_lnch_lan_guest_memcard_active = 0;
    std::string line;
    if (r.tail(&line) && !line.empty())
        g_lnch_lobby_input_delay = static_cast<int32_t>(std::clamp<long long>(number(line), 2, 20));
    if (r.tail(&line) && !line.empty())
        g_lnch_lobby_input_prediction = static_cast<int32_t>(std::clamp<long long>(number(line), 2, 16));
    if (r.tail(&line) && !line.empty()) g_lnch_rollback = number(line) != 0 ? 1 : 0;
    std::string token, crc;
    r.tail(&token);
    if (r.tail(&line) && !line.empty()) g_lnch_lan_guest_memcard_active = number(line) != 0 ? 1 : 0;
    if (crc_line) r.tail(&crc);
    if (token.empty()) ae_np_set_session_bios_token("vesbios", 0);
    else ae_np_set_session_bios_token(token.c_str(), crc.empty() ? 0 : netplay_bios_parse_crc(crc.c_str()));
    // A start that follows its room's capabilities uses the BIOS they settled.
    const std::string& json = g_lnch_remote_lan_state.match_caps_json;
    PsxLobbyMatchCaps caps{};
    if (g_lnch_lan_start_plan_session == g_lnch_remote_lan_state.session_id && !json.empty() &&
        psx_lobby_decode_match_caps(json.c_str(), &caps) != 0 && caps.session_bios[0] != '\0')
        ae_np_set_session_bios_token(caps.session_bios, caps.session_bios_crc);
}

// "ZENTAR6 START": the six values of ZENTAR1 START, then the capabilities as the rest.
void handle_start_with_caps(const char* body) {
    AeLanLines r(body);
    std::string line, session;
    for (int i = 0; i < 6; ++i)
        if (!(i == 0 ? r.line(&session) : r.line(&line))) return;
    if (!adopt_caps(r.rest())) return;
    const long long sid = number(session);
    g_lnch_lan_start_plan_session = sid > 0 && sid <= 0xFFFFFFFFll ? static_cast<uint32_t>(sid) : 0;
    handle_start(body, false);
}

// "ZENTAR6 MODS": the session line, then the room's capabilities.
void handle_mods(const char* body) {
    AeLanLines r(body);
    std::string session;
    if (r.line(&session)) adopt_caps(r.rest());
}

}  // namespace

int ae_np_lan_parse_zentar3_update(const char* text, AeLanLobbyState* state) {
    AeLanLines r(text);
    if (!read_header(r, state)) return -1;
    for (int i = 0; i < state->slots; ++i) {
        if (!r.line(&state->player_ids[i])) return -1;
        r.tail(&state->names[i]);
    }
    ae_np_lan_sync_legacy_names(state);
    return 0;
}

int ae_np_lan_parse_zentar2_update(const char* text, AeLanLobbyState* state) {
    AeLanLines r(text);
    if (!read_header(r, state)) return -1;
    for (int i = 0; i < state->slots; ++i) r.tail(&state->names[i]);
    ae_np_lan_sync_legacy_names(state);
    return 0;
}

int ae_np_lan_parse_zentar1_update(const char* text, AeLanLobbyState* state) {
    AeLanLines r(text);
    std::string host, guest, host_slot, started;
    if (!r.line(&host) || !r.line(&guest) || !r.line(&host_slot) || !r.line(&started)) return -1;
    state->slots = 2;
    state->host_slot = host_slot == "1" ? 1 : 0;
    state->started = number(started) != 0;
    for (int i = 0; i < kAeLanMaxSlots; ++i) {
        state->names[i].clear();
        state->player_ids[i].clear();
    }
    state->names[state->host_slot] = host;
    state->names[1 - state->host_slot] = guest;
    state->host_name = std::move(host);
    state->guest_name = std::move(guest);
    return 0;
}

std::string ae_np_lan_note_refusal(const char* body) {
    AeLanLines r(body);
    std::string reason, room_disc;
    r.tail(&reason);
    r.tail(&room_disc);
    if (!reason.empty() && reason.back() == '\r') reason.pop_back();
    // The host's words: shown as they are, without its control bytes, at most 63 bytes.
    if (room_disc.size() > 63) room_disc.resize(63);
    for (char& c : room_disc)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    if (reason == "disc_mismatch") {
        const std::string text = "That room plays another disc (" + (room_disc.empty() ? std::string("unnamed") : room_disc) +
                                 ") than yours (" + psx_lobby_disc_label() +
                                 "). Both players need the same disc image: select it on the game page.";
        psx_lobby_set_last_error(text.c_str());
    } else if (reason == "version_mismatch") {
        psx_lobby_set_last_error("That room runs another build of the game. Both players need the same release.");
    } else if (reason == "game_mismatch") {
        psx_lobby_set_last_error("That room is for a different game, or the host runs a newer build. Both players "
                                 "need the same game and release.");
    }
    return reason;
}

void ae_np_lan_guest_leave_on_refusal() {
    leave_quietly();
    g_lnch_remote_lan_state = AeLanLobbyState{};
}

void ae_np_lan_guest_dispatch(const std::string& tag, const char* body) {
    if (ae_np_lan_guest_seats_dispatch(tag, body)) return;
    const bool content = VessikV4::mod_runtime_netplay_content_negotiation();
    if (tag == "ZENTAR6 MODS" || tag == "ZENTAR6 START") {
        if (!content) return;
        if (tag == "ZENTAR6 MODS") handle_mods(body);
        else handle_start_with_caps(body);
    } else if (tag == "ZENTAR1 ERR") {
        ae_np_lan_note_refusal(body);
        ae_np_lan_guest_leave_on_refusal();
    } else if (tag == "ZENTAR1 KICK") {
        ae_np_lan_guest_leave_on_refusal();
    } else if (tag == "ZENTAR5 UPDATE") {
        handle_bios_update(body, true);
    } else if (tag == "ZENTAR4 UPDATE") {
        handle_bios_update(body, false);
    } else if (tag == "ZENTAR3 UPDATE") {
        AeLanLobbyState s = g_lnch_remote_lan_state;
        if (ae_np_lan_parse_zentar3_update(body, &s) != 0) return;
        accept_update(&s);
        find_self_by_id();
    } else if (tag == "ZENTAR2 UPDATE") {
        AeLanLobbyState s = g_lnch_remote_lan_state;
        if (ae_np_lan_parse_zentar2_update(body, &s) != 0) return;
        accept_update(&s);
        const int mine = g_lnch_lan_my_slot;
        if (mine >= 0 && mine < s.slots && !s.names[mine].empty()) return;
        const char* display = psx_lobby_display_name();
        const int slot = ae_np_lan_find_guest_slot_by_name(g_lnch_remote_lan_state,
                                                           display != nullptr && display[0] != '\0' ? display : "Player");
        if (slot < 0) leave_quietly();
        else g_lnch_lan_my_slot = slot;
    } else if (tag == "ZENTAR1 UPDATE") {
        AeLanLobbyState s = g_lnch_remote_lan_state;
        if (ae_np_lan_parse_zentar1_update(body, &s) != 0) return;
        const std::string guest = s.guest_name;
        accept_update(&s);
        const char* display = psx_lobby_display_name();
        if (guest == (display != nullptr && display[0] != '\0' ? display : "Player")) g_lnch_lan_my_slot = 1 - s.host_slot;
        else leave_quietly();
    } else if (tag == "ZENTAR1 START") {
        handle_start(body, true);
    }
}
