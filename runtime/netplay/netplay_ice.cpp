// netplay_ice.cpp — the netplay driver's ICE links (see netplay_ice.h).
//
// An online start needs a TURN relay to be dependable (two strict NATs never meet directly), so a
// start without one is refused unless PSX_NET_ALLOW_STUN_ONLY says STUN alone will do. The TURN
// password lives only in this module's memory and in the agent; no log line carries it.
#include "runtime/netplay/netplay_ice.h"

#include <cstdio>
#include <cstring>

#include "libs/netplay/hvnt_address.h"
#include "libs/netplay/hvnt_platform.h"
#include "libs/netplay/hvnt_stun.h"
#include "runtime/config/env/env_record.h"
#include "runtime/netplay/lobby/lobby_client.h"
#include "runtime/netplay/netplay_log.h"

namespace {

// Opens the two kinds of ICE session the driver uses. np_ice_start fills s_link from the default
// STUN server, then the lobby's credentials, then the environment, each later source overwriting
// the earlier, and starts one agent from it; host_on_signal and drain_lobby_signals carry that
// agent's signals. np_ice_open_host_relay takes already connected agents out of s_stash, which
// psx_netplay_ice_stash_from_lobby fills, and gives them to a new session. Agents pass from the
// stash to the opening function and then to the session.
constexpr uint16_t kServerPort = 3478;
// With the 10 ms sleep per round this bounds the wait for credentials at about two seconds, during
// which the caller is blocked.
constexpr int kCredentialPolls = 200;
constexpr uint64_t kLobbyPumpMs = 5;  // the session is pumped many times a frame

// The servers of the last ICE start, as the agent was configured.
struct IceLink {
    char stun_host[128];
    uint16_t stun_port;
    char turn_host[128];
    uint16_t turn_port;
    char turn_user[192];
    char turn_pass[128];
    char bind[64];
    // Gates the TURN fields: while it is 0, np_ice_servers reports no relay.
    int have_turn;
};

// Agents taken from the lobby and not yet adopted by a session. A host uses guests and
// guest_count, a guest uses single; all zeroes means empty.
struct IceStash {
    int guest_count;
    PsxLobbyIceHubSeat guests[8];
    HvntIceAgent* single;
    int is_host;
};

IceLink s_link;
IceStash s_stash;
// Static because np_ice_open_host_relay hands out a pointer to it through error_text; the text
// lasts until the next refusal that formats one.
char s_error[192];

// A port 1..65535 from the switch (a whole decimal), else `fallback`.
uint16_t env_port(const EnvInt& v, uint16_t fallback) {
    return v.ok && v.value >= 1 && v.value <= 65535 ? uint16_t(v.value) : fallback;
}

// The range check comes before the cast: 65536 would otherwise be truncated to port 0 instead of
// becoming 3478.
uint16_t port_or_default(int port) { return port > 0 && port <= 65535 ? uint16_t(port) : kServerPort; }

void copy(char* out, size_t capacity, const char* text) { std::snprintf(out, capacity, "%s", text ? text : ""); }

// Whether TURN is forced: the variable decides when set and not empty (on unless it starts with
// 0), else the configuration.
bool force_turn(const PsxNetplayConfig* cfg) {
    if (const EnvFlag& v = vessik_env_record().netplay.net_force_turn; v.given()) return !v.off;
    return cfg->force_turn != 0;
}

// The lobby's credentials, asked for once when a connected lobby holds none.
const PsxLobbyTurnCredentials* lobby_credentials() {
    if (!psx_lobby_connected()) return nullptr;
    const PsxLobbyTurnCredentials* c = psx_lobby_turn_credentials();
    if (!c || !c->valid) {
        psx_lobby_request_turn_credentials();
        for (int i = 0; i < kCredentialPolls; ++i) {
            // Pumped here because the loop holds the thread. The credentials are fetched anew
            // after each pump, not read through the earlier pointer.
            psx_lobby_pump();
            c = psx_lobby_turn_credentials();
            if (c && c->valid) break;
            hvnt_os_sleep_micros(10000);
        }
    }
    // A reply without a TURN host counts as no credentials at all, so its STUN host goes unused
    // too.
    return c && c->valid && c->turn_host[0] ? c : nullptr;
}

void destroy_stash_agents() {
    for (int i = 0; i < s_stash.guest_count; ++i) psx_lobby_ice_destroy_agent(s_stash.guests[i].agent);
    psx_lobby_ice_destroy_agent(s_stash.single);
    // Dropping the pointers makes a second call harmless to these agents: it no longer finds them.
    std::memset(&s_stash, 0, sizeof s_stash);
}

}  // namespace

extern "C" {

int psx_netplay_ice_stash_from_lobby(void) {
    const PsxLobbyJoinInfo* join = psx_lobby_join_info();
    // Tested before the old stash is destroyed, so a call that is not for a pending host-relay
    // launch leaves held agents alone.
    if (!join || !join->ice_host_relay || !psx_lobby_launch_pending()) return 0;
    destroy_stash_agents();
    s_stash.is_host = psx_lobby_is_host() ? 1 : 0;
    if (s_stash.is_host) {
        const int n = psx_lobby_ice_take_hub(s_stash.guests, 8);
        // Clamps the result to the array: -1 becomes 0 and 9 becomes 8, so later loops stay inside
        // guests.
        s_stash.guest_count = n > 0 ? (n < 8 ? n : 8) : 0;
        if (s_stash.guest_count == 0) {
            np_log_line("psx_netplay: ICE hub handover failed: %s", psx_lobby_ice_launch_error());
            return 0;
        }
        return 1;
    }
    s_stash.single = psx_lobby_ice_take_guest_agent();
    if (!s_stash.single) {
        np_log_line("psx_netplay: ICE guest handover failed: %s", psx_lobby_ice_launch_error());
        return 0;
    }
    return 1;
}

// is_host does not count as holding anything; it stays set after a failed hub handover that left
// no agents.
int psx_netplay_ice_stash_held(void) { return s_stash.guest_count > 0 || s_stash.single ? 1 : 0; }

void psx_netplay_ice_stash_discard(void) { destroy_stash_agents(); }

}  // extern "C"

void host_on_signal(const HvntIceSignal* signal, void*) {
    // The slot is not passed on; drain_lobby_signals sets it to 0 on arrival.
    if (signal) psx_lobby_send_signal(int(signal->kind), signal->flag, signal->text);
}

void drain_lobby_signals(HvntSession* session, int via_ice_hub, int pump_lobby) {
    if (!session) return;
    static uint64_t s_pumped_ms = 0;
    // Only the connection read is rate limited: a call 3 ms after the last read skips it but still
    // drains the signals already queued.
    if (pump_lobby && hvnt_os_monotonic_ms() - s_pumped_ms >= kLobbyPumpMs) {
        s_pumped_ms = hvnt_os_monotonic_ms();
        psx_lobby_pump_connection();
    }
    static HvntIceSignal signal;  // 2 KiB of text: kept off the stack of the frame loop
    int kind = 0;
    int flag = 0;
    char text[HVNT_ICE_SIGNAL_TEXT];
    while (psx_lobby_poll_signal(&kind, &flag, text, sizeof text)) {
        // The signal has already been taken off the queue here, so skipping it discards it.
        if (via_ice_hub || (flag & kPsxLobbyProbeSignalFlag)) continue;
        // The buffer is static and still holds the previous signal.
        std::memset(&signal, 0, sizeof signal);
        signal.kind = uint32_t(kind);
        // What the sender calls local is remote on this side, so descriptions and candidates swap
        // their kind; other kinds pass unchanged.
        if (signal.kind == HVNT_ICE_SIG_LOCAL_DESCRIPTION) signal.kind = HVNT_ICE_SIG_REMOTE_DESCRIPTION;
        if (signal.kind == HVNT_ICE_SIG_LOCAL_CANDIDATE) signal.kind = HVNT_ICE_SIG_REMOTE_CANDIDATE;
        signal.flag = uint8_t(flag);
        signal.slot = 0;
        text[sizeof text - 1] = '\0';
        copy(signal.text, sizeof signal.text, text);
        hvnt_session_push_signal(session, &signal);
    }
}

// The host pointers lead into s_link, so their contents change with the next np_ice_start or
// np_ice_reset.
void np_ice_servers(const char** stun_host, uint32_t* stun_port, const char** turn_host, uint32_t* turn_port) {
    *stun_host = s_link.stun_host;
    *stun_port = s_link.stun_port;
    *turn_host = s_link.have_turn ? s_link.turn_host : "";
    *turn_port = s_link.have_turn ? s_link.turn_port : 0;
}

// A return of -4 leaves s_link filled, so np_ice_servers can still tell which servers were tried.
int np_ice_start(HvntSession* session, const PsxNetplayConfig* cfg, int local_seat, int* have_turn) {
    // Without this, a relay and password from the previous start would survive when the present
    // one finds none.
    np_ice_reset();
    IceLink& l = s_link;
    hvnt_stun_default_server(l.stun_host, sizeof l.stun_host, &l.stun_port);

    HvntIpv4Entry addresses[8];
    // The first enumerated address is used; with none, bind stays empty and is logged as (any).
    if (hvnt_ipv4_enumerate(addresses, 8) > 0) copy(l.bind, sizeof l.bind, addresses[0].address);

    if (const PsxLobbyTurnCredentials* c = lobby_credentials()) {
        if (c->stun_host[0]) {
            copy(l.stun_host, sizeof l.stun_host, c->stun_host);
            l.stun_port = port_or_default(c->stun_port);
        }
        copy(l.turn_host, sizeof l.turn_host, c->turn_host);
        l.turn_port = port_or_default(c->turn_port);
        copy(l.turn_user, sizeof l.turn_user, c->username);
        copy(l.turn_pass, sizeof l.turn_pass, c->password);
        l.have_turn = 1;
    }
    const EnvNetplaySwitches& env = vessik_env_record().netplay;
    // An override host without a valid port of its own keeps the port chosen so far: after a lobby
    // port of 3500 it stays 3500.
    if (const char* host = env.net_stun_host.value_or(nullptr)) {
        copy(l.stun_host, sizeof l.stun_host, host);
        l.stun_port = env_port(env.net_stun_port, l.stun_port ? l.stun_port : kServerPort);
    }
    const char* turn_host = env.net_turn_host.value_or(nullptr);
    const char* turn_user = env.net_turn_user.value_or(nullptr);
    const char* turn_pass = env.net_turn_pass.value_or(nullptr);
    // The three values count only as a set. If one is unset, the lobby's relay stays whole and is
    // not mixed with parts from the environment.
    if (turn_host && turn_user && turn_pass) {
        copy(l.turn_host, sizeof l.turn_host, turn_host);
        l.turn_port = env_port(env.net_turn_port, kServerPort);
        copy(l.turn_user, sizeof l.turn_user, turn_user);
        copy(l.turn_pass, sizeof l.turn_pass, turn_pass);
        l.have_turn = 1;
    }
    *have_turn = l.have_turn;

    // The text fields are pointers into s_link, which must therefore stay filled until the start
    // call below.
    HvntIceConfig ice{};
    ice.stun_host = l.stun_host;
    ice.stun_port = l.stun_port;
    ice.bind_address = l.bind;
    // ICE needs one controlling side: the player in seat 0 takes that role, and a spectator does
    // not, whatever its seat number.
    ice.controlling = !cfg->spectator && local_seat == 0 ? 1 : 0;
    if (!l.have_turn) {
        np_log_line("psx_netplay: ICE runs STUN-only (stun=%s:%u); online play needs a TURN relay "
                 "(lobby get_turn_credentials or PSX_NET_TURN_*)",
                 l.stun_host[0] ? l.stun_host : "(default)", unsigned(l.stun_port));
        if (!env.net_allow_stun_only.on) return -4;
    } else {
        ice.turn_host = l.turn_host;
        ice.turn_port = l.turn_port;
        ice.turn_username = l.turn_user;
        ice.turn_password = l.turn_pass;
        np_log_line("psx_netplay: ICE stun=%s:%u turn=%s:%u user=%s bind=%s",
                 l.stun_host[0] ? l.stun_host : "(default)", unsigned(l.stun_port), l.turn_host,
                 unsigned(l.turn_port), l.turn_user, l.bind[0] ? l.bind : "(any)");
    }
    // Relay-only candidates need a relay, so this refuses even when STUN alone was allowed above.
    if (force_turn(cfg)) {
        if (!l.have_turn) {
            np_log_line("psx_netplay: FORCE_TURN requires Coturn credentials (lobby get_turn_credentials or "
                     "PSX_NET_TURN_*)");
            return -4;
        }
        ice.force_relay = 1;
        np_log_line("psx_netplay: FORCE_TURN — ICE will use relay-only candidates (host match_caps / all peers)");
    }
    if (hvnt_session_start_ice(session, &ice) != 0) {
        np_log_line("psx_netplay: start_ice failed; refusing unsafe LAN fallback for an online lobby");
        return -4;
    }
    return 0;
}

int np_ice_open_host_relay(const PsxNetplayConfig* cfg, int local_seat, int seats,
                           const HvntSessionConfig* sc, const HvntSessionCallbacks* cb,
                           HvntSession** out, const char** error_text) {
    *out = nullptr;
    *error_text = "";
    // The first failing check gives the reason. The lobby is asked for a handover only when
    // nothing is stashed yet, and the seat checks come last because they read the is_host which
    // that handover sets.
    const char* why = nullptr;
    if (cfg->spectator) {
        why = "spectators are not on the ICE host-relay path";
    } else if (!psx_netplay_ice_stash_held() && !psx_netplay_ice_stash_from_lobby()) {
        why = "no ICE connection was handed over for this launch";
    } else if (s_stash.is_host && local_seat != 0) {
        std::snprintf(s_error, sizeof s_error, "host launch with a non-host seat (%d)", local_seat);
        why = s_error;
    } else if (!s_stash.is_host && local_seat == 0) {
        why = "guest launch holding the host seat";
    }

    HvntIceHubEntry entries[8] = {};
    // Kept apart from the stash, which is cleared below while the count is still needed.
    const int count = s_stash.guest_count;
    if (!why && s_stash.is_host) {
        int lobby_seats[8], slots[8], err = 0;
        for (int i = 0; i < count; ++i) lobby_seats[i] = s_stash.guests[i].seat;
        // The lobby numbers guests by seat and the session by slot, so the entries can be filled
        // only once every guest has been mapped; one failure refuses the whole launch.
        if (psx_ice_hub_map_seats(cfg->port_of_slot, cfg->port_map_valid, seats, cfg->host_spectates,
                                  lobby_seats, count, slots, &err) != 0) {
            std::snprintf(s_error, sizeof s_error, "cannot seat the connected players: %s",
                          psx_ice_hub_map_error_text(err));
            why = s_error;
        } else {
            for (int i = 0; i < count; ++i) {
                np_log_line("psx_netplay: ICE hub lobby seat %d -> session slot %d", lobby_seats[i], slots[i]);
                entries[i].seat = uint8_t(slots[i]);
                entries[i].agent = s_stash.guests[i].agent;
            }
        }
    }
    if (why) {
        // A refusal uses up the handover: another attempt has to get new agents from the lobby.
        destroy_stash_agents();
        np_log_line("psx_netplay: host relay over ICE refused: %s", why);
        *error_text = why;
        return -5;
    }

    const bool host = s_stash.is_host != 0;
    HvntIceAgent* single = s_stash.single;
    // Done before the session exists, so that a later stash discard cannot destroy agents the
    // session has adopted.
    std::memset(&s_stash, 0, sizeof s_stash);  // the agents are this function's now
    auto destroy_agents = [&] {
        if (host)
            for (int i = 0; i < count; ++i) psx_lobby_ice_destroy_agent(entries[i].agent);
        else
            psx_lobby_ice_destroy_agent(single);
    };
    HvntSession* session = hvnt_session_create(sc, cb);
    if (!session) {
        destroy_agents();
        // error_text stays empty for this result; only -5 and -6 carry a text for the player.
        return -2;
    }
    const int adopted = host ? hvnt_session_start_ice_hub_adopt(session, entries, count)
                             : hvnt_session_adopt_ice_agent(session, single);
    if (adopted != 0) {
        destroy_agents();
        np_log_line("psx_netplay: ICE adopt failed; the match is not started");
        *error_text = "The connection to the host was lost before the match started.";
        hvnt_session_destroy(session);
        return -6;
    }
    *out = session;
    return 0;
}

// The strings lie inside the struct, so this overwrites the password itself and not just a pointer
// to it.
void np_ice_reset(void) { std::memset(&s_link, 0, sizeof s_link); }
