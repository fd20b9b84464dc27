// netplay_config.cpp — the netplay start configuration, its environment layer, the transport
// decision and the ICE hub's seat mapping (see netplay_config.h).
#include "runtime/netplay/netplay_config.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/config/env/env_record.h"
#include "runtime/mods/mod_netplay_profile.h"
#include "runtime/netplay/lobby/lobby_client.h"

namespace {

// Builds the start record and decides which link the match opens. Defaults wipe the whole record,
// so they must run before psx_netplay_apply_env, which changes only the fields whose switches hold
// a usable value. resolve_transport then adds the lobby's state, leaves the choice to
// psx_transport_decide, which has no side effects, and prints the outcome. The hub seat mapping
// stands apart and works only on its arguments.
void copy_text(char (&dst)[64], const char* text) {
    // strncpy writes no terminator when the text has 63 characters or more, so the last byte is
    // set by hand. Longer texts are cut to 63 characters.
    std::strncpy(dst, text, sizeof dst - 1);
    dst[sizeof dst - 1] = '\0';
}

// A whole signed decimal that fits the field; anything else leaves the field alone.
void env_int(const EnvInt& v, int& field) {
    // The parsed value is wider than the field. Without the range test 4294967298 would typically
    // wrap to 2 and look like a valid setting.
    if (v.ok && v.value >= INT_MIN && v.value <= INT_MAX) field = int(v.value);
}

// A text that is set and not empty copied into the field.
void env_text(const EnvText& v, char (&field)[64]) {
    if (const char* t = v.value_or(nullptr)) copy_text(field, t);
}

}  // namespace

extern "C" {

void psx_netplay_config_defaults(PsxNetplayConfig* cfg) {
    if (!cfg) return;
    std::memset(cfg, 0, sizeof *cfg);
    cfg->slots = 2;
    cfg->input_player = -1;
    cfg->delay = 2;
    cfg->prediction = 4;
    cfg->session_id = 1;
    copy_text(cfg->bind, "0.0.0.0:7777");
}

void psx_netplay_apply_env(PsxNetplayConfig* cfg) {
    if (!cfg) return;
    const EnvNetplaySwitches& env = vessik_env_record().netplay;
    // The environment can only turn netplay on; a switch that is off leaves an earlier 1 standing.
    if (env.netplay.on) cfg->enabled = 1;
    env_int(env.net_slot, cfg->slot);
    env_int(env.net_slots, cfg->slots);
    env_int(env.net_input_player, cfg->input_player);
    env_int(env.net_delay, cfg->delay);
    env_int(env.net_prediction, cfg->prediction);
    // Digits alone, within 32 bits.
    if (env.net_session_id.ok && uint64_t(env.net_session_id.value) <= UINT32_MAX)
        cfg->session_id = uint32_t(env.net_session_id.value);
    env_text(env.net_bind, cfg->bind);
    env_text(env.net_peer, cfg->peer);
    // Only the listed spellings count. Other text, "Ice" included, leaves the transport as it was.
    if (const char* v = env.net_transport.value_or(nullptr)) {
        if (!std::strcmp(v, "ice") || !std::strcmp(v, "ICE")) cfg->transport = 1;
        else if (!std::strcmp(v, "lan") || !std::strcmp(v, "LAN")) cfg->transport = 2;
    }
    if (env.net_force_turn.given() && !env.net_force_turn.off) cfg->force_turn = 1;
    if (const char* v = env.net_mode.value_or(nullptr)) {
        if (!std::strcmp(v, "rollback") || !std::strcmp(v, "rb")) cfg->rollback = 1;
        else if (!std::strcmp(v, "delay") || !std::strcmp(v, "delay-sync")) cfg->rollback = 0;
    }
    // Unlike the enable switch, these two work both ways once given: an off value clears the
    // field.
    if (env.net_guest_memcard.given()) cfg->guest_memcard = env.net_guest_memcard.on;
    if (env.net_host_spectates.given()) cfg->host_spectates = env.net_host_spectates.on;
    if (!psx_mod_netplay_rollback_supported()) cfg->rollback = 0;
}


int psx_transport_decide(int transport, int ice_host_relay, int host_relay, int server_relay, int in_lobby_room,
                         int have_peer, int ice_available) {
    // A hub match is refused rather than moved to UDP: with transport 2 the result is -1, not 0.
    if (ice_host_relay) return ice_available && transport != 2 ? 2 : -1;
    // Comes before the room test, so a host relay or forced LAN needs no peer; an empty peer then
    // means this side binds and waits.
    if (host_relay || transport == 2) return 0;
    // A relayed or room match has to dial an endpoint, so without a peer it is refused.
    if (server_relay || in_lobby_room) return have_peer ? 0 : -1;
    // ICE must be asked for: transport 1 gives 1, while automatic (0) gives 0.
    return transport == 1 && ice_available ? 1 : 0;
}

int resolve_transport(const PsxNetplayConfig* cfg) {
    if (!cfg) return -1;
    const int in_room = psx_lobby_connected() && psx_lobby_in_lobby() ? 1 : 0;
    // A lobby room's ICE match goes peer-to-peer over ICE whatever transport was preferred.
    if (in_room && !cfg->server_relay && !cfg->host_relay && !cfg->ice_host_relay && psx_lobby_join_info()->transport_ice) {
        std::fprintf(stderr, "psx_netplay: lobby launch transport=ice \u2014 ICE peer-to-peer\n");
        std::fflush(stderr);
        return 1;
    }
    // ICE is passed as available, so from here a hub match is refused only when transport is 2.
    const int r = psx_transport_decide(cfg->transport, cfg->ice_host_relay, cfg->host_relay, cfg->server_relay, in_room,
                                       cfg->peer[0] != '\0', 1);
    if (r == 2) {
        std::fprintf(stderr,
                     "psx_netplay: host relay over ICE - adopting the waiting room's connected agents (no UDP bind, "
                     "no dial)\n");
    } else if (r == -1 && cfg->ice_host_relay) {
        std::fprintf(stderr, "psx_netplay: host relay over ICE refused (%s)\n",
                     cfg->transport == 2 ? "PSX_NET_TRANSPORT=lan forces UDP" : "this build has no ICE");
    } else if (r == -1) {
        std::fprintf(stderr, "psx_netplay: input relay needs a peer or relay endpoint (peer is empty)\n");
    } else if (r == 0 && cfg->host_relay) {
        std::fprintf(stderr, "psx_netplay: host relay - LAN transport (%s)\n", cfg->peer[0] ? "dial host" : "host binds");
    } else if (r == 0 && (in_room || cfg->server_relay) && cfg->transport != 2) {
        std::fprintf(stderr, "psx_netplay: server input relay - LAN transport to %s\n", cfg->peer);
    } else {
        std::fprintf(stderr, "psx_netplay: transport=%s\n", r == 1 ? "ice" : "lan");
    }
    // ICE trades the players' candidates through a lobby room's signals; without a room the two
    // sides never learn of each other, and the peer's address is not what ICE dials.
    if (r == 1 && !in_room) {
        std::fprintf(stderr,
                     "psx_netplay: ICE outside a lobby room cannot reach the other player (its candidates travel "
                     "through the room); start the match from an online room, or play over UDP "
                     "(PSX_NET_TRANSPORT=lan with --net-peer)\n");
        if (cfg->peer[0]) std::fprintf(stderr, "psx_netplay: --net-peer %s is not used by ICE\n", cfg->peer);
    }
    std::fflush(stderr);
    // The warning about ICE outside a room does not alter the result; 1 is still returned.
    return r;
}

int psx_ice_hub_map_seats(const int* port_of_slot, int port_map_valid, int seats, int host_spectates,
                          const int* lobby_seats, int guest_count, int* slots_out, int* err_out) {
    // Leaves slots_out untouched, so entries mapped before the failure remain.
    auto fail = [&](int code) {
        if (err_out) *err_out = code;
        return -1;
    };
    if (err_out) *err_out = 0;
    if (!lobby_seats || !slots_out || guest_count < 1 || guest_count > 8 || seats < 2 || seats > 32 ||
        (port_map_valid && !port_of_slot))
        return fail(1);
    // One bit for each session slot already served. The limit of 32 seats keeps every shift inside
    // the 64 bits.
    uint64_t covered = 0;
    for (int g = 0; g < guest_count; ++g) {
        const int seat = lobby_seats[g];
        if (seat < 0) return fail(2);
        for (int e = 0; e < g; ++e)
            if (lobby_seats[e] == seat) return fail(3);
        int slot = -1;
        // With a map, the lobby seat is matched against port numbers: for ports {1, 0} and two
        // seats, lobby seat 0 gets slot 1.
        if (port_map_valid) {
            // The map names ports of slots 0..2 only.
            for (int k = 1; k < seats && k < 3; ++k)
                if (port_of_slot[k] == seat) {
                    slot = k;
                    break;
                }
            if (slot < 0) return fail(2);
        } else {
            // A spectating host holds slot 0 without taking a lobby seat, so seats 0 and 1 become
            // slots 1 and 2. Otherwise the numbers are equal, and seat 0 is refused because slot 0
            // is the host's.
            slot = host_spectates ? seat + 1 : seat;
            if (slot == 0 || slot >= seats) return fail(2);
        }
        if (covered & (uint64_t(1) << slot)) return fail(3);
        covered |= uint64_t(1) << slot;
        slots_out[g] = slot;
    }
    // Starts at 1 because the host needs no connection to itself. Three seats with one guest on
    // slot 1 leave slot 2 uncovered and give error 4.
    for (int k = 1; k < seats; ++k)
        if (!(covered & (uint64_t(1) << k))) return fail(4);
    return 0;
}

const char* psx_ice_hub_map_error_text(int code) {
    switch (code) {
    case 0: return "ok";
    case 1: return "bad arguments";
    case 2: return "a connected seat holds no session slot";
    case 3: return "two connections for one seat";
    case 4: return "a session slot has no connection";
    default: return "unknown";
    }
}

}  // extern "C"
