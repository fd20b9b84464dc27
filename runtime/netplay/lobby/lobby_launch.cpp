// lobby_launch.cpp — accepting or refusing the server's "launch" message: the endpoints the match
// will use (a relay endpoint rewritten to an address this player can reach), the ICE hand-over
// when the host is the ICE hub, and the launch pending flag or a refusal code.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/netplay/lobby/lobby_state.h"

namespace {

// The second octet decides for 172: 172.31 is private, 172.32 is not. A host name does not parse
// as four octets and counts as not private, and so does loopback.
bool is_private_ipv4(const char* host) {
    int o[4];
    if (!lobby_ipv4_octets(host, std::strlen(host), o)) return false;
    return o[0] == 10 || (o[0] == 172 && o[1] >= 16 && o[1] <= 31) || (o[0] == 192 && o[1] == 168);
}

bool is_loopback(const char* host) {
    return std::strncmp(host, "127.", 4) == 0 || std::strcmp(host, "::1") == 0 || std::strcmp(host, "localhost") == 0;
}

// Rewrites the relay endpoint's host to an address this player can reach the server at, and makes
// it both match endpoints.
void use_relay_endpoint(char* relay, size_t size) {
    // The last colon is the one before the port, so an IPv6 host keeps its own colons. An endpoint
    // without a host or a port skips the rewriting and is used as it stands.
    const char* colon = std::strrchr(relay, ':');
    if (colon && colon != relay && colon[1]) {
        char host[128];
        const size_t n = static_cast<size_t>(colon - relay) < sizeof(host) - 1 ? static_cast<size_t>(colon - relay) : sizeof(host) - 1;
        std::memcpy(host, relay, n);
        host[n] = '\0';
        const char* port = colon + 1;
        const char* replacement = nullptr;
        // A private relay host is kept. Otherwise a private or loopback peer address wins; failing
        // that, a loopback relay host gives way to the host of the lobby URL, unless that is
        // loopback too.
        if (!is_private_ipv4(host)) {
            if (g_lc.peer_address[0] && (is_private_ipv4(g_lc.peer_address) || is_loopback(g_lc.peer_address)))
                replacement = g_lc.peer_address;
            else if (is_loopback(host) && g_lc.url_host[0] && !is_loopback(g_lc.url_host))
                replacement = g_lc.url_host;
        }
        if (replacement && std::strcmp(replacement, host) != 0) {
            char rewritten[96];
            const int w = std::snprintf(rewritten, sizeof(rewritten), "%s:%s", replacement, port);
            // The caller's buffer holds 64 bytes, so a longer result is dropped and the relay
            // stays as sent. snprintf returns the full length, so text cut at 96 bytes is caught
            // as well.
            if (w > 0 && w < 64) {
                std::fprintf(stderr, "psx_lobby: relay_endpoint %s \u2192 %s (WS peer/host)\n", relay, rewritten);
                lobby_copy(relay, size, rewritten);
            }
        }
    }
    PsxLobbyJoinInfo& j = g_lc.join;
    lobby_copy(j.host_endpoint, sizeof(j.host_endpoint), relay);
    lobby_copy(j.guest_endpoint, sizeof(j.guest_endpoint), relay);
    // With both caps fields set, using_server_input_relay answers 1 without comparing endpoints,
    // unless the transport is "ice" or "host".
    g_lc.caps.valid = 1;
    g_lc.caps.force_input_relay = 1;
}

void refuse(const char* code) {
    psx_lobby_set_last_error(code);
    // Clears a launch accepted earlier too, so a refused one never leaves the flag raised.
    g_lc.launch_pending = 0;
}

void accept_launch() {
    g_lc.join.last_error[0] = '\0';
    g_lc.launch_pending = 1;
    lobby_probes_suspend();
    // Signals are cleared before signal_accept goes up, so that clearing cannot drop any taken in
    // for this match.
    psx_lobby_clear_signals();
    g_lc.signal_accept = 1;
}

// The rule of launches that are neither ICE nor the ICE hub; the refusal code or null.
const char* check_direct_launch(const char* transport) {
    const PsxLobbyJoinInfo& j = g_lc.join;
    const bool server_relay = !j.transport_host_relay && using_server_input_relay();
    const bool peer_port = endpoint_has_port(j.match_peer);
    if (std::strcmp(transport, "ice_p2p") == 0) {
        // "ice_p2p" does not set transport_ice, so the server relay can still apply, and only then
        // is this transport accepted.
        if (server_relay) return peer_port ? nullptr : "missing_endpoints";
        std::fprintf(stderr, "psx_lobby: launch transport=ice_p2p refused \u2014 online lobbies require SFU "
                             "(upgrade lobby server)\n");
        return "sfu_required";
    }
    if (std::strcmp(transport, "ice") == 0) {
        std::fprintf(stderr, "psx_lobby: launch transport=ice (peer-to-peer, signalled over the lobby)\n");
        // No endpoint is checked, as the peers find each other by signalling.
        return nullptr;
    }
    if (server_relay) return peer_port ? nullptr : "missing_endpoints";
    if (!j.host_endpoint[0]) return "missing_endpoints";
    if (!g_lc.is_host) return peer_port ? nullptr : "missing_endpoints";
    // A player count below 2 is taken as unknown and the room size stands in: count 0 with 4 slots
    // gives 4. Only a host expecting at most two players needs the guest's endpoint.
    const int players = j.player_count < 2 ? j.max_slots : j.player_count;
    return players > 2 || j.guest_endpoint[0] ? nullptr : "missing_endpoints";
}

}  // namespace

int using_server_input_relay(void) {
    const PsxLobbyJoinInfo& j = g_lc.join;
    if (j.transport_ice || j.transport_host_relay) return 0;
    if (g_lc.caps.valid && g_lc.caps.force_input_relay) return 1;
    if (!endpoint_has_port(j.host_endpoint) || !endpoint_has_port(j.guest_endpoint)) return 0;
    if (std::strcmp(j.host_endpoint, j.guest_endpoint) != 0) return 0;
    // Equal endpoints point to a relay, unless they are this player's own bind address.
    return !g_lc.local_bind[0] || std::strcmp(g_lc.local_bind, j.host_endpoint) != 0;
}

void lobby_handle_launch(const LobbyJson& doc) {
    PsxLobbyJoinInfo& j = g_lc.join;
    char relay[64], transport[16];
    // A missing member empties its field, so an endpoint from an earlier launch does not carry
    // over.
    json_get_str(doc, "host_endpoint", j.host_endpoint, sizeof(j.host_endpoint));
    json_get_str(doc, "guest_endpoint", j.guest_endpoint, sizeof(j.guest_endpoint));
    json_get_str(doc, "relay_endpoint", relay, sizeof(relay));
    json_get_str(doc, "transport", transport, sizeof(transport));
    j.transport_host_relay = std::strcmp(transport, "host") == 0;
    j.transport_ice = std::strcmp(transport, "ice") == 0;
    lobby_host_relay_release_port();
    // Must come before lobby_ice_fill_handover below, or the agents just taken for this launch
    // would be discarded.
    psx_lobby_ice_discard();
    lobby_ice_clear_error();
    // Numbers absent from the message keep their present values.
    j.player_count = json_get_int(doc, "player_count", j.player_count);
    j.max_slots = json_get_int(doc, "max_slots", j.max_slots);
    j.session_id = json_get_int(doc, "session_id", j.session_id);
    // Static to keep the large buffer off the stack. The capacity passed is one less because the
    // terminator is written beyond it: 9614 characters fill all 9615 bytes. A longer object is not
    // extracted, and the previous caps stay.
    static char caps_text[9615];
    if (json_extract_object(doc, "match_caps", caps_text, sizeof(caps_text) - 1))
        parse_match_caps_object(caps_text, &g_lc.caps);
    char relay_via[12];
    json_get_str(doc, "relay_via", relay_via, sizeof(relay_via));
    // Set after the caps are parsed, so the launch's own "relay_via" has the last word.
    g_lc.caps.relay_via_ice = std::strcmp(relay_via, "ice") == 0;
    j.ice_host_relay = 0;
    if (g_lc.caps.relay_via_ice) {
        g_lc.caps.valid = 1;
        // The hub hand-over needs both "relay_via" set to "ice" and the transport "host".
        j.ice_host_relay = j.transport_host_relay;
    }
    const char* relay_colon = std::strrchr(relay, ':');
    const long relay_port = relay_colon ? std::strtol(relay_colon + 1, nullptr, 10) : 0;
    // Runs before the match endpoints are computed, since it overwrites the host and guest
    // endpoints. A port such as 70000 is out of range, so that relay is ignored and the forced
    // input relay is switched off.
    if (!j.transport_ice && relay[0] && relay_port >= 1 && relay_port <= 65535) use_relay_endpoint(relay, sizeof(relay));
    else if (g_lc.caps.valid) g_lc.caps.force_input_relay = 0;
    // The room's seats come with the launch, and the endpoints follow the transport.
    lobby_compute_match_endpoints();
    lobby_read_seats(doc);

    if (j.ice_host_relay) {
        // A hub launch depends on connected agents rather than endpoints, so it skips
        // check_direct_launch and is refused when the hand-over cannot be filled.
        if (lobby_ice_fill_handover() != 0) {
            psx_lobby_set_last_error("ice_not_connected");
            g_lc.launch_pending = 0;
            std::fprintf(stderr, "psx_lobby: launch refused - %s\n", psx_lobby_ice_launch_error());
            return;
        }
        accept_launch();
        return;
    }
    if (const char* code = check_direct_launch(transport)) {
        refuse(code);
        return;
    }
    accept_launch();
}
