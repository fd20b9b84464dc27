// adapter_start.cpp — the match start: the start request, the launch record and the rematch.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/netplay/adapter/adapter_internal.h"
#include "runtime/netplay/adapter/lan_lobby_net.h"
#include "runtime/netplay/adapter/match_start.h"
#include "runtime/netplay/adapter/netplay_adapter.h"
#include "runtime/netplay/lobby/lobby_automatch.h"
#include "runtime/netplay/lobby/lobby_caps.h"
#include "runtime/netplay/lobby/lobby_client.h"
#include "runtime/netplay/lobby/lobby_handoff.h"
#include "runtime/netplay/netplay_bios.h"
#include "runtime/netplay/netplay_ice.h"

namespace {

// Turns a start request into a launch record, for a server lobby and for a LAN room. Both routes
// settle a session BIOS that suits the seated players and refuse the start if none does; the lobby
// route then asks the server, while the LAN route marks the stored room as started and sends the
// start text to its peers. The launcher polls ae_np_launch_pending, takes the record with
// ae_np_fill_launch and clears it. Before a rematch, ae_np_prepare_lobby_rematch resets the token,
// the ready mark and the pending launch, and reopens the LAN socket.
constexpr int kLanStartCopies = 3;

const char* on_off(bool on) { return on ? "on" : "off"; }


int occupied_slots(const AeLanLobbyState& room) {
    int n = 0;
    // A seat counts as taken when it has a name. The second bound keeps a room state with an
    // oversized slot count from reading past the fixed array.
    for (int i = 0; i < room.slots && i < kAeLanMaxSlots; ++i) n += room.names[i].empty() ? 0 : 1;
    return n;
}

// Returns -1 if this player isn't the host, the BIOS can't be settled or the mod plan has an
// error; otherwise it returns the lobby client's own result. The offers are refreshed first, so
// the settlement works from the current BIOS path and mods.
int lobby_start(const HolvanLauncherCSettings* settings) {
    if (!psx_lobby_is_host()) return -1;
    // An empty path is passed as null, which is also what ae_np_set_ready passes when it has no
    // settings at hand.
    ae_np_refresh_bios_offer(settings != nullptr && settings->bios_path[0] != '\0' ? settings->bios_path : nullptr);
    ae_np_refresh_mod_offer();
    psx_lobby_set_ready(1);
    PsxLobbyMatchCaps caps;
    ae_netplay_caps_from_settings(&caps, settings);
    // Set after the capabilities were built from the settings: whether the card is really in play
    // depends on who sits in slot 1, which the settings can't tell.
    caps.guest_memcard_active = ae_np_lobby_guest_card_active() ? 1 : 0;
    std::printf("vessik: lobby guest memcard (P2 card as slot 2) = %s\n", on_off(caps.guest_memcard_active != 0));
    char why[192] = "";
    // Result 1 is the refusal, with its reason in why. The reason is kept as the last error for
    // the launcher to show, and the token is emptied so that one from an earlier match can't be
    // taken for this one's.
    if (psx_lobby_settle_session_bios(caps.session_bios, sizeof caps.session_bios, &caps.session_bios_crc, why,
                                      sizeof why) == 1) {
        std::printf("vessik: lobby start refused: %s\n", why);
        psx_lobby_set_last_error(why);
        ae_np_set_session_bios_token("", 0);
        return -1;
    }
    if (!g_lnch_mod_plan_error.empty()) return -1;
    // With no token in the capabilities the session runs on "vesbios". The token is stored before
    // the request, since the log line below reads it back.
    ae_np_set_session_bios_token(caps.session_bios[0] != '\0' ? caps.session_bios : "vesbios", caps.session_bios_crc);
    ae_np_log_settled_bios("lobby");
    return psx_lobby_request_start(&caps);
}

int lan_start(const HolvanLauncherCSettings* settings) {
    ae_np_push_match_caps(settings);
    if (!g_lnch_mod_plan_error.empty()) return -1;
    AeLanLobbyState room;
    // A LAN start needs two named seats; a host sitting alone gets -1 before any offer is
    // refreshed or state written.
    if (!ae_np_read_lan_state(&room) || occupied_slots(room) < 2) return -1;
    ae_np_refresh_bios_offer(settings != nullptr && settings->bios_path[0] != '\0' ? settings->bios_path : nullptr);

    std::string token = "vesbios";
    uint32_t crc = 0;
    // The room is read again after the BIOS offer was refreshed, so seats are judged by the newest
    // stored state. The rest of the function builds on this reading.
    if (ae_np_read_lan_state(&room)) {
        const int host = room.host_slot >= 0 && room.host_slot < kAeLanMaxSlots ? room.host_slot : 0;
        // Brings the host's own entry in the per-slot offers up to date before the loop below
        // reads it alongside the guests' entries.
        ae_np_own_slot_offers_sync(host);
        NetplayBiosOffer offers[kAeLanMaxSlots];
        int count = 0;
        for (int i = 0; i < room.slots && i < kAeLanMaxSlots; ++i) {
            if (room.names[i].empty()) continue;
            const AeLanSlotBios& b = g_lnch_lan_slot_bios[i];
            // Offers are packed without gaps, so an index here is not a seat number: with seats 0
            // and 2 taken, seat 2 becomes offers[1] and count is 2. The last field marks the
            // host's offer.
            offers[count++] = {b.known, b.can_vesbios, b.can_scph1001, b.prefer_vesbios, b.retail_crc, i == host ? 1 : 0};
        }
        NetplayBiosSettlement settled{};
        netplay_bios_settle(&settled, offers, count);
        if (settled.kind == NETPLAY_BIOS_REFUSED) {
            char why[192];
            netplay_bios_describe_refusal(&settled, offers, count, why, sizeof why);
            std::printf("vessik: LAN start refused: %s\n", why);
            psx_lobby_set_last_error(why);
            ae_np_set_session_bios_token("", 0);
            return -1;
        }
        // The token is cut to 15 characters, which also bounds its line in the start message.
        token = std::string(netplay_bios_token(settled.kind)).substr(0, 15);
        crc = settled.crc;
    }
    ae_np_set_session_bios_token(token.c_str(), crc);
    ae_np_log_settled_bios("LAN");
    ae_np_own_slot_offers_sync(room.host_slot);
    const AeLanSlotMemcard& guest_card = g_lnch_lan_slot_memcard[1];
    // The guest's card is used only if the host allows it, slot 1 exists and is taken, and its
    // player has reported a card and agreed to share it. One missing condition gives 0, and that 0
    // is sent to the guests too.
    g_lnch_lan_guest_memcard_active = g_lnch_guest_memcard && room.slots > 1 &&
                                              (!room.names[1].empty() || !room.player_ids[1].empty()) &&
                                              guest_card.known && guest_card.has_card && guest_card.share
                                          ? 1
                                          : 0;
    if (ae_np_content_negotiation()) {
        PsxLobbyMatchCaps caps;
        ae_netplay_caps_from_settings(&caps, settings);
        ae_np_copy(caps.session_bios, ae_np_session_bios_token());
        caps.session_bios_crc = ae_np_session_bios_crc();
        caps.guest_memcard_active = g_lnch_lan_guest_memcard_active;
        // The large buffer is static to stay off the stack, which makes this function unfit for
        // concurrent calls. The text is copied into the room state right away, so the next start
        // may overwrite it.
        static char text[8192];
        if (!g_lnch_mod_plan_error.empty() || psx_lobby_encode_match_caps(text, sizeof text, &caps) == 0) return -1;
        room.match_caps_json = text;
        psx_lobby_set_local_match_caps(&caps);
    }
    room.started = true;
    // Each start gets a new nonzero id: 7 becomes 8, and 0xFFFFFFFF goes to 1 in place of wrapping
    // to 0. Zero has to stay free because build_direct_launch treats it as "no id".
    room.session_id = room.session_id == 0xFFFFFFFFu ? 1 : room.session_id + 1;
    if (room.session_id == 0) room.session_id = 1;
    g_lnch_lan_session_id = room.session_id;
    // The started state is stored before anything is sent. If the write fails, no guest hears of a
    // match that the host itself could not build from its stored room.
    if (!ae_np_write_lan_state(room)) return -1;
    ae_np_lan_send_update_to_peers(room);
    std::printf("vessik: LAN guest memcard (P2 card as slot 2) = %s\n", on_off(g_lnch_lan_guest_memcard_active != 0));
    // With content negotiation the capabilities text stands last, in place of the CRC line.
    const bool with_caps = ae_np_content_negotiation();
    char settings_lines[160];
    // The lines are positional: session id, delay, prediction, rollback, BIOS token, guest card.
    // Session 8 with the default settings and no card reads 8, 6, 10, 1, vesbios, 0. A reader has
    // to take them in this order, as no line carries a name.
    std::snprintf(settings_lines, sizeof settings_lines, "%u\n%d\n%d\n%d\n%s\n%d\n", room.session_id,
                  ae_np_clamp(g_lnch_lobby_input_delay, 2, 20), ae_np_clamp(g_lnch_lobby_input_prediction, 2, 16),
                  g_lnch_rollback ? 1 : 0, ae_np_session_bios_token(), g_lnch_lan_guest_memcard_active ? 1 : 0);
    // The header tells the reader which tail follows: capabilities text after ZENTAR6, a BIOS CRC
    // line after ZENTAR1.
    std::string start = with_caps ? "ZENTAR6 START\n" : "ZENTAR1 START\n";
    start += settings_lines;
    if (with_caps) {
        start += room.match_caps_json;
    } else {
        char crc_text[16] = "";
        netplay_bios_format_crc(ae_np_session_bios_crc(), crc_text, sizeof crc_text);
        start += std::string(crc_text) + "\n";
    }
    // The host's room socket closes once its own match starts, so a guest that lost the start
    // would never hear it again: it goes out three times (a guest takes the first).
    for (int copy = 0; copy < kLanStartCopies; ++copy) ae_np_lan_send_to_peers(start);
    return 0;
}

// The launch of a started LAN room, built once into `g_lnch_pending_direct_launch`.
void build_direct_launch() {
    AeLanLobbyState room;
    // Without a started room nothing is built, enabled stays 0 and the next poll of
    // ae_np_launch_pending tries again. The other early returns below work the same way.
    if (!ae_np_read_lan_state(&room) || !room.started) return;
    // A guest holds off until it knows the session BIOS token, since the started flag alone
    // doesn't tell it which BIOS to run.
    if (!g_lnch_hosting_lan && ae_np_session_bios_token()[0] == '\0') return;
    if (ae_np_content_negotiation() && !room.match_caps_json.empty()) {
        PsxLobbyMatchCaps caps{};
        // Undecodable capabilities end the attempt before the socket is closed, so the guest can
        // still hear the room.
        if (psx_lobby_decode_match_caps(room.match_caps_json.c_str(), &caps) == 0) return;
        psx_lobby_set_local_match_caps(&caps);
    }
    // The host's match binds the port of the room endpoint, the same one the room socket is opened
    // on, so that socket has to go first.
    ae_np_lan_udp_close();
    g_lnch_lan_session_id = room.session_id != 0 ? room.session_id : 1;

    HolvanLauncherCNetplayLaunch& l = g_lnch_pending_direct_launch;
    l = HolvanLauncherCNetplayLaunch{};
    l.enabled = 1;
    int32_t wire[kAeLanMaxSlots];
    int count = 0;
    for (int i = 0; i < room.slots && i < kAeLanMaxSlots; ++i)
        if (!room.names[i].empty() || !room.player_ids[i].empty()) wire[count++] = i;
    // A guest whose seat isn't known yet is taken to sit in slot 1, the first one after the usual
    // host slot 0.
    const int local_wire = g_lnch_hosting_lan ? room.host_slot : (g_lnch_lan_my_slot < 0 ? 1 : g_lnch_lan_my_slot);
    AeSlotPlan plan;
    ae_np_plan_session_slots(wire, count, room.host_slot, local_wire, g_lnch_hosting_lan, &plan);
    l.seat_plan_valid = 1;
    l.input_player = -1;
    l.seat_count = 2;  // start-up sizes the session from the plan's seat count
    // Entry 0 is the host's wire slot and entries 1 to 8 are the guests', in the plan's order.
    // lobby_fill uses the same layout.
    l.seat_plan[0] = plan.host_wire_slot;
    for (int i = 0; i < 8; ++i) l.seat_plan[i + 1] = plan.guest_wire_slots[i];
    l.session_id = static_cast<int32_t>(g_lnch_lan_session_id);
    l.input_delay = g_lnch_lobby_input_delay;
    l.input_prediction = g_lnch_lobby_input_prediction;
    l.local_slot = plan.local_slot >= 0 ? plan.local_slot : (g_lnch_hosting_lan ? 0 : 1);
    l.plan_seat_count = plan.seat_count;
    l.plan_mask = static_cast<int32_t>(plan.seat_mask);
    l.rollback = g_lnch_rollback ? 1 : 0;
    l.guest_memcard = g_lnch_lan_guest_memcard_active ? 1 : 0;
    if (g_lnch_hosting_lan) {
        // The last colon separates the port, so an endpoint ending in ":7801" makes the host
        // listen on 7801 on all interfaces. Without a colon it uses 7777.
        const size_t colon = room.endpoint.rfind(':');
        const std::string port = colon == std::string::npos ? "7777" : room.endpoint.substr(colon + 1);
        std::snprintf(l.bind, sizeof l.bind, "0.0.0.0:%s", port.c_str());
    } else {
        // Port 0 lets the system choose a free port; the guest reaches the host through the room
        // endpoint.
        ae_np_copy(l.bind, "0.0.0.0:0");
        ae_np_copy(l.peer, room.endpoint.c_str());
    }
}

// Builds the launch of a server room from the join info, the capabilities and the member list. It
// works on a local record and copies it out at the end, so a refusal returns 0 without touching
// the caller's struct.
int lobby_fill(HolvanLauncherCNetplayLaunch* out) {
    const PsxLobbyJoinInfo* info = psx_lobby_join_info();
    const PsxLobbyMatchCaps* caps = psx_lobby_match_caps();
    if (info == nullptr || !info->joined || caps == nullptr || !caps->valid) return 0;
    HolvanLauncherCNetplayLaunch l{};
    l.enabled = 1;
    l.local_slot = info->local_slot;
    l.spectator = info->local_is_spectator ? 1 : 0;
    const bool is_host = psx_lobby_is_host() != 0;
    if (info->host_spectates) {
        l.host_spectates = 1;
        l.seat_count = 3;
        // A host that watches still runs the session, so it launches as local slot 0 and not as a
        // spectator. Clearing the flag also spares it the relay slot check below.
        if (is_host) {
            l.local_slot = 0;
            l.spectator = 0;
        }
    } else {
        l.seat_count = 2;
    }
    if (l.spectator) {
        const int relay = psx_lobby_local_wire_slot();
        // A spectator needs a positive relay slot; 0 or less means there is none to use, and the
        // launch is refused.
        if (relay <= 0) {
            std::fprintf(stderr,
                         "netplay: refusing to launch as a spectator - the host published no spectator relay slot "
                         "(lobby seat %d)\n",
                         info->local_slot);
            return 0;
        }
        l.spectator_relay_slot = relay;
    }
    l.input_player = -1;
    ae_np_copy(l.bind, info->match_bind);
    ae_np_copy(l.peer, info->match_peer);
    l.session_id = info->session_id;
    l.input_delay = caps->input_delay;
    l.input_prediction = ae_np_clamp(caps->input_prediction, 2, 16);

    int32_t wire[PSX_LOBBY_MAX_SEATS];
    int count = 0;
    int host_wire = -1;
    int local_wire = l.spectator ? -1 : info->local_slot;
    const char* host_id = psx_lobby_host_player_id();
    const char* my_id = psx_lobby_player_id();
    for (int i = 0, n = psx_lobby_member_count(); i < n; ++i) {
        PsxLobbyMember m{};
        // Spectators and members outside slots 0 to 7 get no seat in the plan. If the host is one
        // of them, host_wire stays -1.
        if (!psx_lobby_member_get(i, &m) || m.spectator || m.slot < 0 || m.slot > 7) continue;
        if (count < PSX_LOBBY_MAX_SEATS) wire[count++] = m.slot;
        // Seats are matched by player id, and an empty id is never compared, or it would match a
        // member whose id is empty too. A match for the local player replaces the slot taken from
        // the join info, so the member list wins.
        if (host_id != nullptr && host_id[0] != '\0' && std::strcmp(m.player_id, host_id) == 0) host_wire = m.slot;
        if (my_id != nullptr && my_id[0] != '\0' && std::strcmp(m.player_id, my_id) == 0) local_wire = m.slot;
    }
    AeSlotPlan plan;
    ae_np_plan_session_slots(wire, count, host_wire, local_wire, is_host, &plan);
    // A player missing from the seat table would have no input slot in the session, so the launch
    // is refused. Spectators are expected to be missing.
    if (!l.spectator && plan.local_slot < 0) {
        std::fprintf(stderr, "netplay: this peer (seat %d) is not in the start's seat table - refusing to launch\n",
                     info->local_slot);
        return 0;
    }
    if (!l.spectator) l.local_slot = plan.local_slot;
    l.plan_seat_count = plan.seat_count;
    l.plan_mask = static_cast<int32_t>(plan.seat_mask);
    // The base of 2, or 3 with a watching host, is a minimum: four planned seats give 4, while two
    // seats under a watching host still give 3.
    l.seat_count = std::max(l.seat_count, plan.seat_count);
    l.seat_plan_valid = 1;
    l.seat_plan[0] = plan.host_wire_slot;
    for (int i = 0; i < 8; ++i) l.seat_plan[i + 1] = plan.guest_wire_slots[i];

    const bool other_transport = g_lnch_joined_lan || info->transport_host_relay || info->transport_ice;
    // The order decides: a LAN game, a host relay or ICE already settles the transport and turns
    // the input relay off, even when the capabilities force it. Only then do the capabilities
    // count, and last the comparison of endpoints.
    if (g_lnch_hosting_lan || other_transport) {
        l.force_input_relay = 0;
    } else if (caps->force_input_relay) {
        l.force_input_relay = 1;
    } else if (info->host_endpoint[0] != '\0' && std::strcmp(info->host_endpoint, info->guest_endpoint) == 0) {
        // Both peers behind one public address cannot reach each other through it.
        l.force_input_relay = 1;
        std::fprintf(stderr, "vessik: launch force_input_relay inferred (host_endpoint==guest_endpoint=%s)\n",
                     info->host_endpoint);
    }
    l.relay = info->transport_host_relay ? 1 : 0;
    l.force_turn = caps->force_turn ? 1 : 0;
    l.rollback = caps->rollback ? 1 : 0;
    l.guest_memcard = caps->guest_memcard_active ? 1 : 0;
    // An empty token leaves the one already set in place.
    if (caps->session_bios[0] != '\0') ae_np_set_session_bios_token(caps->session_bios, caps->session_bios_crc);
    *out = l;
    return 1;
}

}  // namespace

bool ae_np_lobby_guest_card_active() {
    if (!g_lnch_guest_memcard) return false;
    for (int i = 0, n = psx_lobby_member_count(); i < n; ++i) {
        PsxLobbyMember m{};
        // The first member found in slot 1 settles the answer: the card must be present, real and
        // shared. An empty slot 1 gives false.
        if (psx_lobby_member_get(i, &m) && m.slot == 1) return m.memcard_present && m.has_card && m.share;
    }
    return false;
}

int ae_np_set_ready(void*, int ready) {
    // Going ready refreshes the BIOS and mod offers first, so the others don't see a ready player
    // with outdated offers. Taking ready back needs neither.
    if (ready) {
        ae_np_refresh_bios_offer(nullptr);
        ae_np_refresh_mod_offer();
    }
    return psx_lobby_set_ready(ready);
}

int ae_np_request_start(void*, const HolvanLauncherCSettings* settings) {
    // Only a LAN host takes the LAN route. A LAN guest falls through to lobby_start, which turns
    // away anyone the lobby doesn't regard as host.
    if (g_lnch_hosting_lan) return lan_start(settings);
    return lobby_start(settings);
}

int ae_np_launch_pending(void*) {
    // The poll itself builds the LAN launch, and only until enabled is set, so later polls neither
    // rebuild the record nor close the socket again.
    if (ae_np_lan_mode() && !g_lnch_pending_direct_launch.enabled) build_direct_launch();
    return g_lnch_pending_direct_launch.enabled || psx_lobby_launch_pending() ? 1 : 0;
}

void ae_np_clear_launch_pending(void*) {
    // The ICE data is stashed before the lobby's pending launch is cleared below. A LAN launch has
    // no such data to keep.
    if (!g_lnch_pending_direct_launch.enabled && psx_lobby_launch_pending()) psx_netplay_ice_stash_from_lobby();
    g_lnch_pending_direct_launch = HolvanLauncherCNetplayLaunch{};
    psx_lobby_clear_launch_pending();
}

int ae_np_fill_launch(void*, HolvanLauncherCNetplayLaunch* out) {
    if (out == nullptr) return 0;
    if (g_lnch_pending_direct_launch.enabled) {
        *out = g_lnch_pending_direct_launch;
        return 1;
    }
    return lobby_fill(out);
}

int ae_np_launch_is_ice_hub(int host_relay) {
    const PsxLobbyJoinInfo* info = psx_lobby_join_info();
    // True only if the caller relays as host and the joined server room does so over ICE. LAN mode
    // rules it out even when older join info is still around.
    return host_relay && !ae_np_lan_mode() && info != nullptr && info->joined && info->ice_host_relay ? 1 : 0;
}

void ae_np_log_settled_bios(const char* where) {
    const char* token = ae_np_session_bios_token();
    const uint32_t crc = ae_np_session_bios_crc();
    // Only a retail BIOS with a known CRC gets the longer line with its name; a CRC of 0 counts as
    // unknown. An empty token is logged as "vesbios".
    if (std::strcmp(token, "scph1001") == 0 && crc != 0) {
        char name[64];
        netplay_bios_describe_crc(crc, name, sizeof name);
        std::printf("vessik: %s settled session BIOS = %s (retail %s, crc %08x)\n", where, token, name, crc);
    } else {
        std::printf("vessik: %s settled session BIOS = %s\n", where, token[0] != '\0' ? token : "vesbios");
    }
}

void ae_np_prepare_lobby_rematch() {
    // Every trace of the last match goes first, above all the pending launch and the BIOS token;
    // otherwise a poll of ae_np_launch_pending could report the old match again.
    g_lnch_pending_direct_launch = HolvanLauncherCNetplayLaunch{};
    ae_np_set_session_bios_token("", 0);
    psx_lobby_set_ready(0);
    psx_lobby_clear_launch_pending();
    psx_lobby_clear_signals();
    psx_lobby_set_ice_signal_accept(0);
    psx_lobby_resume_waiting_room_rtt();
    if (!ae_np_lan_mode()) return;
    AeLanLobbyState room;
    if (ae_np_read_lan_state(&room)) {
        // The started flag is cleared in the stored room too, because build_direct_launch reads it
        // from there and would launch at once.
        room.started = false;
        ae_np_write_lan_state(room);
    }
    // If the read failed, the endpoint is still empty and the host's socket is left alone.
    // Otherwise the socket is reopened on the endpoint's port, and the guests are told of the
    // reopened room only if that worked.
    if (g_lnch_hosting_lan && !room.endpoint.empty()) {
        ae_np_lan_udp_close();
        if (ae_np_lan_udp_ensure(true, ae_np_lan_endpoint_port(room.endpoint))) ae_np_lan_send_update_to_peers(room);
    } else if (g_lnch_joined_lan && g_lnch_remote_lan) {
        ae_np_lan_udp_ensure(false, 0);
        g_lnch_lan_join_pulse_ms = 0;
    }
}

// Returns 1 if the room was left, and 0 if there was no automatch room, which includes LAN mode.
int ae_np_leave_automatch_room_after_match() {
    if (ae_np_lan_mode() || !psx_lobby_automatch_room()) return 0;
    std::fprintf(stderr, "vessik: leaving the automatch room (no host to rematch with)\n");
    ae_np_leave(nullptr);
    return 1;
}
