// lobby_automatch.cpp — the server-side matchmaking queue: rulesets, the latency probe to the
// server's probe endpoint (one 14-byte UDP datagram), queueing, the offer each player accepts or
// declines, and every message the player is shown.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libs/netplay/hvnt_platform.h"
#include "runtime/netplay/lobby/lobby_automatch.h"
#include "runtime/netplay/lobby/lobby_state.h"
#include "vessik_byte_order.h"

namespace {

// Runs the client's side of the automatch queue as a state machine in one global record, which the
// pump, the server message handler and the public calls share without a lock, so they must run on
// one thread. The ruleset answer brings the queue choices and the probe endpoint; the probe
// measures a round trip, which travels in the queue request or follows in a message of its own.
// Server messages then move the state from queued to offer to accepted, and joining a room resets
// it. A reply or timeout of the probe is noticed only while lobby_automatch_pump_probe keeps being
// called.
struct Automatch {
    int32_t rulesets_ready;
    // Set while a ruleset request awaits its answer, so that repeated requests send nothing more.
    int32_t rulesets_requested;
    int32_t ruleset_count;
    PsxLobbyAutomatchRuleset rulesets[8];
    int32_t state;  // 0 idle, 1 queued, 2 offer found, 3 accepted, 4 failed
    char ticket_id[40];
    char match_id[40];
    int32_t queued_secs;
    int32_t pool;
    // Outlives reset_idle, so the text stays readable after the queue state is gone; a new queue
    // request, a queued answer or a connection reset clears it.
    char error[160];
    PsxLobbyAutomatchFound found;
    // Local clock time at which the offer runs out; 0 when there is no offer.
    int64_t answer_deadline_ms;
    char probe_host[128];
    int32_t probe_port;
    int32_t probe_magic;
    int32_t probe_type;
    uint32_t probe_nonce;
    // -1 until a probe has been answered, since 0 is a possible measurement.
    int32_t rtt_ms;
    int64_t probe_sent_ms;
    HvntSocket probe_socket;
    // Whether the server already has the round trip for this stay in the queue, either in the
    // queue request or in a separate report.
    int32_t rtt_reported;
    // Covers the gap between sending the queue request and the server's answer, during which
    // `state` does not yet say queued.
    int32_t queue_in_flight;
    int32_t automatch_room;
};

// An all-zero record would claim a measured round trip of 0 ms and might name a real socket, so
// these fields get explicit starting values.
Automatch g_am = [] {
    Automatch a{};
    a.probe_type = 200;
    a.rtt_ms = -1;
    a.probe_socket = HVNT_INVALID_SOCKET;
    return a;
}();

struct CodeText {
    const char* code;
    const char* text;
};
// A code not found here is left for other handlers by lobby_automatch_take_error. "cooldown" is
// handled there too, because its text needs the number of seconds.
const CodeText k_error_texts[] = {
    {"need_account", "Sign in to use automatch"},
    {"automatch_off", "This server has no automatch queues"},
    {"already_queued", "This account is already in a queue"},
    {"already_in_lobby", "Leave the room first"},
    {"unknown_ruleset", "That queue type is gone -- refresh"},
    {"need_disc_fp", "The server needs a disc fingerprint this build did not send"},
    {"version_not_pooled", "This release is not the one this queue pools"},
    {"mods_not_pooled", "Turn off sim-affecting mods to queue"},
    {"mod_not_approved", "A mod exemption is not on this queue's approved list"},
    {"slots_not_pooled", "Automatch is two-player only"},
    {"queue_full", "The queue is full -- try again shortly"},
};

void fail(const char* text) {
    g_am.state = 4;
    lobby_copy(g_am.error, sizeof(g_am.error), text);
    std::fprintf(stderr, "psx_lobby: automatch failed: %s\n", g_am.error);
}

// Drops the ticket and the offer but keeps the rulesets, the measured round trip and any probe
// under way, which stay useful for the next attempt on this connection.
void reset_idle() {
    g_am.state = 0;
    g_am.ticket_id[0] = g_am.match_id[0] = '\0';
    g_am.queued_secs = 0;
    g_am.pool = 0;
    g_am.rtt_reported = 0;
    g_am.queue_in_flight = 0;
    g_am.answer_deadline_ms = 0;
    std::memset(&g_am.found, 0, sizeof(g_am.found));
}

void close_probe() {
    hvnt_os_socket_destroy(&g_am.probe_socket);
    g_am.probe_socket = HVNT_INVALID_SOCKET;
    g_am.probe_sent_ms = 0;
}

// Checks everything before storing anything, so an absent or malformed endpoint leaves the earlier
// one in force. The split is at the last colon: "host:7000" gives "host" and 7000, while ":7000"
// and "host:" are refused.
void read_probe_endpoint(const LobbyJson& doc) {
    const LobbyJson* probe = json_find(doc, "probe");
    if (!probe || !probe->is_object()) return;
    char endpoint[160];
    json_get_str(*probe, "endpoint", endpoint, sizeof(endpoint));
    char* colon = std::strrchr(endpoint, ':');
    if (!colon || colon == endpoint || !colon[1]) return;
    const long port = std::strtol(colon + 1, nullptr, 10);
    if (port <= 0 || port > 65535) return;
    *colon = '\0';
    lobby_copy(g_am.probe_host, sizeof(g_am.probe_host), endpoint);
    g_am.probe_port = static_cast<int>(port);
    g_am.probe_magic = json_get_int(*probe, "magic", 0);
    g_am.probe_type = json_get_int(*probe, "type", 200);
}

void read_pool(const LobbyJson& doc) {
    const LobbyJson* titles = json_find(doc, "titles");
    if (!titles || !titles->is_array()) return;
    // An empty list means a pool of 0, whereas a message without the list has already returned and
    // keeps the old figure.
    g_am.pool = !titles->empty() && (*titles)[0].is_object() ? json_get_int((*titles)[0], "pool", 0) : 0;
}

void queue_rtt_report() {
    char msg[64];
    std::snprintf(msg, sizeof(msg), "{\"op\":\"automatch_rtt\",\"rtt_ms\":%d}", g_am.rtt_ms);
    lobby_send(msg);
    g_am.rtt_reported = 1;
}

void send_probe() {
    // A valid socket means a probe is still waiting, so callers may ask freely without starting a
    // second one.
    if (!g_am.probe_host[0] || g_am.probe_port <= 0 || hvnt_os_socket_valid(g_am.probe_socket)) return;
    HvntSockAddr to{};
    if (hvnt_os_resolve_sockaddr(g_am.probe_host, static_cast<uint16_t>(g_am.probe_port), &to) != 0) return;
    HvntSocket s = hvnt_os_socket_create_dgram();
    if (!hvnt_os_socket_valid(s)) return;
    // The pump drains this socket until a receive fails; in blocking mode it would stall there
    // once no datagram was left.
    if (hvnt_os_set_nonblocking(s) != 0) {
        hvnt_os_socket_destroy(&s);
        return;
    }
    const uint64_t now = static_cast<uint64_t>(lobby_now_ms());
    const uint32_t nonce = static_cast<uint32_t>(now * 2654435761u) ^ static_cast<uint32_t>(now >> 32) ^ 0x5A17u;
    const uint32_t magic = static_cast<uint32_t>(g_am.probe_magic);
    const uint16_t type = static_cast<uint16_t>(g_am.probe_type > 0 ? g_am.probe_type : 200);
    uint8_t d[14] = {0};
    // The datagram is little-endian: magic in bytes 0-3, type in 4-5, nonce in 6-9, and four zero
    // bytes to make up 14. Type 200 is written as 200, 0.
    for (int i = 0; i < 4; ++i) d[i] = static_cast<uint8_t>(magic >> (8 * i));
    d[4] = static_cast<uint8_t>(type);
    d[5] = static_cast<uint8_t>(type >> 8);
    for (int i = 0; i < 4; ++i) d[6 + i] = static_cast<uint8_t>(nonce >> (8 * i));
    if (hvnt_os_sendto(s, d, sizeof(d), &to) != static_cast<int>(sizeof(d))) {
        hvnt_os_socket_destroy(&s);
        return;
    }
    // The socket is stored only after the whole datagram went out; each earlier exit destroys the
    // local one, so a failed attempt leaves the way open for another.
    g_am.probe_socket = s;
    g_am.probe_nonce = nonce;
    g_am.probe_sent_ms = lobby_now_ms();
}

bool active() { return g_am.queue_in_flight || (g_am.state >= 1 && g_am.state <= 3); }

}  // namespace

// The rulesets and the round trip belong to the server just left, so they go as well, and the next
// ruleset answer will start a new probe.
void lobby_automatch_reset_connection(void) {
    reset_idle();
    g_am.rulesets_ready = 0;
    g_am.rulesets_requested = 0;
    g_am.ruleset_count = 0;
    g_am.rtt_ms = -1;
    g_am.automatch_room = 0;
    g_am.error[0] = '\0';
    close_probe();
}

void lobby_automatch_joined_room(void) {
    // Must be read before reset_idle clears the state: a room entered during or after an offer
    // counts as an automatch room, any other does not.
    g_am.automatch_room = g_am.state == 2 || g_am.state == 3;
    reset_idle();
}

void lobby_automatch_room_end(void) {
    reset_idle();
    g_am.automatch_room = 0;
}

void lobby_automatch_pump_probe(void) {
    if (!hvnt_os_socket_valid(g_am.probe_socket) || !g_am.probe_sent_ms) return;
    uint8_t buf[512];
    for (;;) {
        const int n = hvnt_os_recvfrom(g_am.probe_socket, buf, sizeof(buf), nullptr, nullptr);
        if (n < 0) break;
        // The nonce ends at byte 10, so shorter datagrams cannot be matched. These and replies
        // with another nonce are skipped without ending the wait.
        if (n < 10) continue;
        const uint32_t nonce = vessik_le32(buf + 6);
        if (nonce != g_am.probe_nonce) continue;
        // The time includes the wait for this pump call. Replies are read before the timeout is
        // checked, so one found after 2,500 ms still counts, as 2,000.
        g_am.rtt_ms = static_cast<int32_t>(std::clamp<int64_t>(lobby_now_ms() - g_am.probe_sent_ms, 0, 2000));
        std::fprintf(stderr, "psx_lobby: automatch probe %s:%d rtt=%d ms\n", g_am.probe_host, g_am.probe_port, g_am.rtt_ms);
        close_probe();
        // Covers a request that went out before the measurement was ready. If the server has not
        // confirmed the queue yet, the "automatch_queued" branch sends the report instead.
        if (g_am.state == 1 && !g_am.rtt_reported) queue_rtt_report();
        return;
    }
    // The round trip stays at -1 after a timeout, so the next ruleset answer, queue request or
    // queued message tries again.
    if (lobby_now_ms() - g_am.probe_sent_ms > 2000) {
        std::fprintf(stderr, "psx_lobby: automatch probe timed out (%s:%d) -- queueing without a latency estimate\n",
                     g_am.probe_host, g_am.probe_port);
        close_probe();
    }
}

int lobby_automatch_take_error(const LobbyJson& doc, const char* code) {
    // The same codes can answer other lobby requests, so an error is taken only while automatch
    // has something pending; 0 hands it back to the caller.
    if (!active()) return 0;
    const char* text = nullptr;
    char cooldown[64];
    for (const auto& e : k_error_texts)
        if (std::strcmp(code, e.code) == 0) text = e.text;
    if (std::strcmp(code, "cooldown") == 0) {
        const int secs = json_get_int(doc, "retry_secs", 0);
        if (secs >= 1) std::snprintf(cooldown, sizeof(cooldown), "%d Second Cooldown For Declining", secs);
        else lobby_copy(cooldown, sizeof(cooldown), "Cooldown For Declining");
        text = cooldown;
    }
    if (!text) return 0;
    g_am.queue_in_flight = 0;
    fail(text);
    return 1;
}

int lobby_automatch_handle(const char* op, const LobbyJson& doc) {
    const auto is = [op](const char* name) { return std::strcmp(op, name) == 0; };
    if (is("automatch_rulesets_ok")) {
        g_am.rulesets_ready = 1;
        g_am.rulesets_requested = 0;
        read_probe_endpoint(doc);
        // The new list replaces the old one even when the message carries none; the rulesets then
        // count as ready but automatch as unavailable.
        g_am.ruleset_count = 0;
        if (const LobbyJson* list = json_find(doc, "rulesets"); list && list->is_array()) {
            for (const auto& r : *list) {
                if (g_am.ruleset_count >= 8) break;
                if (!r.is_object()) continue;
                PsxLobbyAutomatchRuleset rs{};
                json_get_str(r, "id", rs.id, sizeof(rs.id));
                // An entry without an id could not be queued for; skipping it before the counter
                // moves keeps the stored list without gaps.
                if (!rs.id[0]) continue;
                json_get_str(r, "label", rs.label, sizeof(rs.label));
                json_get_str(r, "caps_summary", rs.caps_summary, sizeof(rs.caps_summary));
                json_get_str(r, "game_version", rs.game_version, sizeof(rs.game_version));
                rs.max_slots = json_get_int(r, "max_slots", 2);
                g_am.rulesets[g_am.ruleset_count++] = rs;
            }
        }
        std::fprintf(stderr, "psx_lobby: automatch %d ruleset(s) for \"%s\"\n", g_am.ruleset_count, g_lc.game_name);
        if (g_am.ruleset_count > 0 && g_am.rtt_ms < 0) send_probe();
    } else if (is("automatch_queued")) {
        g_am.state = 1;
        g_am.error[0] = '\0';
        g_am.queue_in_flight = 0;
        json_get_str(doc, "ticket_id", g_am.ticket_id, sizeof(g_am.ticket_id));
        g_am.queued_secs = 0;
        read_pool(doc);
        read_probe_endpoint(doc);
        if (g_am.rtt_ms < 0) send_probe();
        else if (!g_am.rtt_reported) queue_rtt_report();
        std::fprintf(stderr, "psx_lobby: automatch queued (pool=%d)\n", g_am.pool);
    } else if (is("automatch_status")) {
        // A status that arrives after the queue has been left must not bring back its figures.
        if (g_am.state == 1) {
            g_am.queued_secs = json_get_int(doc, "queued_secs", g_am.queued_secs);
            read_pool(doc);
        }
    } else if (is("automatch_found")) {
        std::memset(&g_am.found, 0, sizeof(g_am.found));
        PsxLobbyAutomatchFound& f = g_am.found;
        json_get_str(doc, "match_id", g_am.match_id, sizeof(g_am.match_id));
        if (const LobbyJson* opp = json_find(doc, "opponent"); opp && opp->is_object()) {
            json_get_str(*opp, "handle", f.handle, sizeof(f.handle));
            json_get_str(*opp, "discord_username", f.discord_username, sizeof(f.discord_username));
            json_get_str(*opp, "country", f.country, sizeof(f.country));
        }
        json_get_str(doc, "ruleset_id", f.ruleset_id, sizeof(f.ruleset_id));
        json_get_str(doc, "ruleset_label", f.ruleset_label, sizeof(f.ruleset_label));
        f.est_rtt_ms = json_get_int(doc, "est_rtt_ms", -1);
        f.accept_secs = json_get_int(doc, "accept_secs", 15);
        g_am.state = 2;
        // The offer's length becomes a local deadline, so the countdown needs no further messages.
        // A negative length counts as 0, and the 64-bit product cannot overflow.
        g_am.answer_deadline_ms = lobby_now_ms() + int64_t{std::max(f.accept_secs, 0)} * 1000;
        std::fprintf(stderr, "psx_lobby: automatch found opponent=\"%s\" est_rtt=%d ms, %d s to answer\n", f.handle,
                     f.est_rtt_ms, f.accept_secs);
    } else if (is("automatch_accept_ok")) {
        if (json_get_bool(doc, "accept", 1) == 0) reset_idle();
        else if (g_am.state == 2 || g_am.state == 3) g_am.state = 3;
    } else if (is("automatch_requeue")) {
        // The lapsed offer is dropped but the waiting time is kept, so the count goes on from
        // before the offer.
        if (json_get_bool(doc, "queued", 1)) {
            g_am.state = 1;
            std::memset(&g_am.found, 0, sizeof(g_am.found));
            g_am.answer_deadline_ms = 0;
            read_pool(doc);
            std::fprintf(stderr, "psx_lobby: automatch re-queued (the offer lapsed)\n");
        } else {
            g_am.queue_in_flight = 0;
            fail("The server is out of rooms -- try again shortly");
        }
    } else if (is("automatch_cancelled")) {
        // Resetting first lets fail() below have the last word on the state. A cancellation with
        // no timeout and no cooldown simply ends idle, without an error text.
        reset_idle();
        char reason[32];
        json_get_str(doc, "reason", reason, sizeof(reason));
        const int cooldown = json_get_int(doc, "cooldown_secs", 0);
        const bool timeout = std::strcmp(reason, "timeout") == 0;
        if ((timeout || std::strcmp(reason, "declined") == 0) && cooldown >= 1) {
            char text[64];
            std::snprintf(text, sizeof(text), "%d Second Cooldown For Declining", cooldown);
            fail(text);
        } else if (timeout) {
            fail("The offer lapsed before you answered");
        }
    } else if (is("automatch_rtt_ok")) {
    } else {
        return 0;
    }
    return 1;
}

int psx_lobby_automatch_request_rulesets(void) {
    if (!psx_lobby_connected() || !g_lc.game_name[0]) return -1;
    if (g_am.rulesets_requested) return 0;
    char name[136], msg[200];
    json_escape(g_lc.game_name, name, sizeof(name));
    std::snprintf(msg, sizeof(msg), "{\"op\":\"automatch_rulesets\",\"game_name\":\"%s\"}", name);
    // The flag is set only if the message was accepted for sending; otherwise a later call may ask
    // again, although this one returns 0 too.
    if (queue_send(msg)) g_am.rulesets_requested = 1;
    flush_pending();
    return 0;
}

int psx_lobby_automatch_available(void) { return g_am.rulesets_ready && g_am.ruleset_count > 0; }
int psx_lobby_automatch_ruleset_count(void) { return g_am.ruleset_count; }
int psx_lobby_automatch_ruleset_get(int index, PsxLobbyAutomatchRuleset* out) {
    // An index outside the list leaves `out` unchanged.
    if (!out || index < 0 || index >= g_am.ruleset_count) return 0;
    *out = g_am.rulesets[index];
    return 1;
}

int psx_lobby_automatch_queue(const char* ruleset_id, int mods_enabled, const char* mod_exemptions) {
    if (!psx_lobby_connected()) return -1;
    if (!ruleset_id || !*ruleset_id) {
        if (g_am.ruleset_count == 0) return -1;
        ruleset_id = g_am.rulesets[0].id;
    }
    // Refused before any later check can call fail(), which would overwrite the state of a live
    // ticket or offer.
    if ((g_am.state >= 1 && g_am.state <= 3) || g_am.queue_in_flight) return -1;
    if (std::strlen(g_lc.disc_fp) != 64) {
        fail("this build cannot fingerprint its disc, so it cannot queue");
        return -1;
    }
    char name[136], version[136], rid[104];
    json_escape(g_lc.game_name, name, sizeof(name));
    json_escape(lobby_announced_version(), version, sizeof(version));
    json_escape(ruleset_id, rid, sizeof(rid));
    // Builds a JSON array from names separated by ';' or line ends: "a;b" grows from `[` to `["a"`
    // (used 4) to `["a","b"` (used 8) before the bracket closes it.
    char exempt[800] = "[";
    size_t used = 1;
    for (const char* p = mod_exemptions; p && *p;) {
        const size_t n = std::strcspn(p, ";\r\n");
        // Empty pieces, such as the one between CR and LF, are passed over, as are those longer
        // than the 159 characters `piece` can hold.
        if (n >= 1 && n <= 159) {
            char piece[160], escaped[340];
            std::memcpy(piece, p, n);
            piece[n] = '\0';
            json_escape(piece, escaped, sizeof(escaped));
            // A piece adds its text, two quotes and perhaps a comma, so `used` stays at 766 or
            // below and the closing bracket always fits in the 800 bytes. Too long a list fails
            // the request rather than declaring only part of it.
            if (used + std::strlen(escaped) + 4 > 767) {
                fail("too many mod exemptions to declare");
                return -1;
            }
            used += static_cast<size_t>(std::snprintf(exempt + used, sizeof(exempt) - used, "%s\"%s\"", used > 1 ? "," : "", escaped));
        }
        p += n;
        if (*p) ++p;
    }
    std::snprintf(exempt + used, sizeof(exempt) - used, "]");
    char rtt[32] = "";
    // Without a measurement the request goes out at once and leaves the field away; the probe
    // started here is reported when it returns.
    if (g_am.rtt_ms < 0) send_probe();
    else std::snprintf(rtt, sizeof(rtt), ",\"rtt_ms\":%d", g_am.rtt_ms);
    char msg[1600];
    std::snprintf(msg, sizeof(msg),
                  "{\"op\":\"automatch_queue\",\"titles\":[{\"game_name\":\"%s\",\"game_version\":\"%s\",\"disc_fp\":\"%s\","
                  "\"ruleset_id\":\"%s\",\"max_slots\":2}],\"mods_enabled\":%s,\"mod_exempt\":%s%s}",
                  name, version, g_lc.disc_fp, rid, mods_enabled ? "true" : "false", exempt, rtt);
    lobby_send(msg);
    g_am.error[0] = '\0';
    // Set without waiting for the server, so a second call before the answer is refused.
    g_am.queue_in_flight = 1;
    g_am.rtt_reported = rtt[0] != '\0';
    return 0;
}

int psx_lobby_automatch_cancel(void) {
    if (!psx_lobby_connected()) return -1;
    // The local state stays as it is until the server's "automatch_cancelled" resets it.
    lobby_send("{\"op\":\"automatch_cancel\"}");
    return 0;
}

int psx_lobby_automatch_accept(int accept) {
    if (!psx_lobby_connected() || g_am.state != 2) return -1;
    char id[88], msg[160];
    json_escape(g_am.match_id, id, sizeof(id));
    std::snprintf(msg, sizeof(msg), "{\"op\":\"automatch_accept\",\"match_id\":\"%s\",\"accept\":%s}", id,
                  accept ? "true" : "false");
    lobby_send(msg);
    // The state changes at once, so a second answer to the same offer is refused by the check
    // above.
    if (accept) g_am.state = 3;
    else reset_idle();
    return 0;
}

void psx_lobby_automatch_refuse_local(const char* text) { fail(text ? text : "automatch failed"); }
int psx_lobby_automatch_state(void) { return g_am.state; }
int psx_lobby_automatch_queued_secs(void) { return g_am.queued_secs; }
int psx_lobby_automatch_pool(void) { return g_am.pool; }
const char* psx_lobby_automatch_error(void) { return g_am.error; }
int psx_lobby_automatch_room(void) { return g_am.automatch_room; }
int psx_lobby_automatch_rtt_ms(void) { return g_am.rtt_ms; }

int psx_lobby_automatch_found_get(PsxLobbyAutomatchFound* out) {
    // Once the offer is accepted the state is 3, so this returns 0 even though the opponent's
    // details are still stored.
    if (!out || g_am.state != 2) return 0;
    *out = g_am.found;
    if (g_am.answer_deadline_ms) {
        const int64_t left = g_am.answer_deadline_ms - lobby_now_ms();
        // Rounds up, so the countdown shows 0 only when the time is over: 14,001 ms left gives 15,
        // and 1 ms gives 1. Only the caller's copy changes; the stored offer keeps its full
        // length.
        out->accept_secs = left <= 0 ? 0 : static_cast<int32_t>((left + 999) / 1000);
    }
    return 1;
}
