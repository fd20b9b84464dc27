// netplay_content.cpp — PMD1 negotiation, the gate pump and the host profile registration.
#include "runtime/netplay/netplay_content.h"

#include <cstdio>
#include <cstring>

#include "libs/netplay/hvnt_session.h"
#include "runtime/core/host_time.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/mods/mod_netplay_profile.h"
#include "runtime/netplay/host_session_nonce.h"
#include "runtime/netplay/lobby/lobby_client.h"
#include "runtime/state/psx_sha256.h"
#include "vessik_build_identity.h"
#include "vessik_byte_order.h"

namespace {

// Runs two exchanges over the session's rollback-sync messages: the content identity and the host
// start gate. Registration stores the capability record and rules while no session is bound;
// `np_content_start` then binds a session, sets the seat masks and arms the gate, and each
// `np_content_pump` drains messages, tends the gate and sends bursts. Sub-kind 4 messages meet in
// `note_subkind4`, whether drained here or handed in through `psx_netplay_content_note`. All of
// this state is file-level and unlocked, so the calls must stay on one thread.
constexpr uint32_t kObserverSeat = 9;
constexpr uint32_t kBurstMs = 100;
constexpr uint32_t kSlowBurstMs = 500;
constexpr uint32_t kQuietTick = 90;  // without a gate, bursts stop once everyone is past it
constexpr int kGatePacketsPerBurst = 3;

// In the three masks bit n stands for seat n. `complete_mask` gathers the seats whose four parts
// all matched, and `acked_mask` those whose own complete mask covers everyone expected. With seats
// 0 and 1 expected is 0x3, and seat 0 starts with complete 0x1.
struct NpContent {
    uint32_t identity_words[8];
    uint32_t expected_mask;
    uint32_t complete_mask;
    uint32_t acked_mask;
    // Bit p is set once part p of that seat matched, so 0xF means the whole identity was seen. The
    // nine entries serve seats 0 to 8; the observer's seat 9 has none.
    uint8_t part_bits[9];
    uint8_t enabled;
    uint8_t mismatch;
    uint8_t local_seat;
};

NpContent s_content;
uint32_t s_content_send_ms;

HvntSession* s_session;
int s_rollback_mode;

// The registration from here to `s_host_local_only` outlives a session: `clear_gate_bookkeeping`
// leaves it alone, so the next start can arm the gate from it again.
PsxHostCaps s_host_startup;
PsxHostProfileRule s_host_rules[PSX_HOST_MAX_RULES];
uint32_t s_host_rule_count;
int s_host_registered;
int s_host_local_only;
int s_host_reported_error;
uint32_t s_host_send_ms;
uint64_t s_host_initial_cycles;
uint32_t s_host_initial_tick;
int32_t s_host_initial_settled;
NpHostGate s_host_profile;

// The clock is cut to 32 bits and wraps, so callers compare times only by unsigned subtraction,
// which stays right across the wrap.
uint32_t now_ms() {
    const uint32_t now = uint32_t(psx_host_mono_ms());
    return now ? now : 1;  // 0 means "never sent"
}

bool settled() {
    const NpContent& c = s_content;
    if (!c.enabled || c.mismatch || c.complete_mask != c.expected_mask) return false;
    // The own bit is left out because `received_pmd1` ignores messages under the local seat, so it
    // could never be acknowledged. With expected 0x3 and local seat 0, only 0x2 is required. For
    // the observer nothing is removed, and every expected seat must acknowledge.
    const uint32_t others = c.expected_mask & ~(c.local_seat <= 8 ? 1u << c.local_seat : 0u);
    return (c.acked_mask & others) == others;
}

bool gate_armed() { return s_host_profile.active != 0; }

// The latch keeps a lasting error from being printed on each pump; `clear_gate_bookkeeping`
// releases it at the next start.
void report_gate_refusal() {
    if (!s_host_profile.error || s_host_reported_error) return;
    s_host_reported_error = 1;
    const char* text = np_host_gate_error(&s_host_profile);
    std::fprintf(stderr, "vessik: netplay refused: %s; restart with a common qualified profile.\n", text);
    psx_lobby_set_last_error(text);
    std::fflush(stderr);
}

void received_pmd1(uint32_t a1, uint32_t a2, uint32_t a3, uint8_t seat, uint8_t flags) {
    NpContent& c = s_content;
    // The range test has to come first, since `seat` is used below as a shift count and as an
    // index into `part_bits`.
    if (seat > 8 || seat == c.local_seat || !(c.expected_mask & (1u << seat))) return;
    const unsigned part = flags & 3u;
    // A peer that found a difference sets the flag in its own bursts, so the finding reaches this
    // side even when the part in hand matches. Part 3 compares words 6 and 7.
    if ((flags & NP_CONTENT_MISMATCH_FLAG) || a1 != c.identity_words[2 * part] ||
        a2 != c.identity_words[2 * part + 1]) {
        if (!c.mismatch) {
            std::fprintf(stderr, "vessik: LAN content differs between peers; choose matching mods, "
                                 "options and media before restarting.\n");
            std::fflush(stderr);
        }
        c.mismatch = 1;
        return;
    }
    // Bits are only added, so parts may arrive repeatedly and in any order.
    c.part_bits[seat] = uint8_t(c.part_bits[seat] | (1u << part));
    if (c.part_bits[seat] == 0xF) c.complete_mask |= 1u << seat;
    // `a3` is the sender's complete mask. With expected 0x3, a sender showing 0x1 has not yet seen
    // everyone, while 0x3 counts as its acknowledgement.
    if ((a3 & c.expected_mask) == c.expected_mask) c.acked_mask |= 1u << seat;
}

// A sub-kind 4 message: the gate first, then PMD1. True when one of them took it.
bool note_subkind4(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint8_t a4, uint8_t flags,
                   uint32_t from) {
    const NpHostGatePacket packet{a0, a1, a2, a3, a4, flags};
    // The gate has first claim on every sub-kind 4 message. Its refusal is reported at once,
    // because taking a packet may be what set the error.
    if (np_host_gate_note(&s_host_profile, &packet, from)) {
        report_gate_refusal();
        return true;
    }
    if (s_content.enabled && a0 == NP_CONTENT_PMD1) {
        received_pmd1(a1, a2, a3, a4, flags);
        return true;
    }
    return false;
}

void drain() {
    uint32_t w0, w1, w2, w3;
    uint8_t seat, kind, flags;
    while (hvnt_session_take_rb_sync(s_session, &w0, &w1, &w2, &w3, &seat, &kind, &flags)) {
        // Has to be asked before the next take, since it refers to the last message taken.
        const int from = hvnt_session_rb_last_take_from(s_session);
        if (kind == NP_CONTENT_SUBKIND &&
            note_subkind4(w0, w1, w2, w3, seat, flags, uint32_t(from)))
            continue;
        if (!s_rollback_mode) continue;  // delay-sync has no other use for them
        // The message has already left the session's queue, so the rollback controller can no
        // longer take it from there. It is handed to the gate to hold, including a sub-kind 4
        // message that neither exchange claimed.
        const NpHostDeferred held{{w0, w1, w2, w3}, seat, kind, flags, 0, uint32_t(from)};
        np_host_gate_defer(&s_host_profile, &held);
        report_gate_refusal();
    }
}

// Every burst repeats all four parts together with the current complete mask, so a lost message is
// made good by the next burst and the mask doubles as the acknowledgement. Part 2 carries words 4
// and 5, with flags 0x02, or 0x82 after a mismatch.
void send_burst(uint32_t now) {
    s_content_send_ms = now;
    const NpContent& c = s_content;
    const uint8_t flag = c.mismatch ? NP_CONTENT_MISMATCH_FLAG : 0;
    for (uint32_t p = 0; p < 4; ++p)
        hvnt_session_send_rb_sync(s_session, NP_CONTENT_PMD1, c.identity_words[2 * p],
                                  c.identity_words[2 * p + 1], c.complete_mask, c.local_seat,
                                  NP_CONTENT_SUBKIND, uint8_t(p | flag));
}

void gate_upkeep(uint32_t now) {
    // Sampled when the gate is first seen ready. If the guest has already run, the flag stays 0
    // and later pumps sample again, so a set flag means that both values were 0.
    if (!s_host_initial_settled && np_host_gate_ready(&s_host_profile)) {
        s_host_initial_cycles = psx_get_cycle_count();
        s_host_initial_tick = hvnt_session_sim_tick(s_session);
        // It counts only when the gate opened before the first frame ran.
        s_host_initial_settled = (s_host_initial_tick == 0 && s_host_initial_cycles == 0) ? 1 : 0;
    }
    // The deadline is for peers that came to agree and did not: it runs once every peer was heard
    // at its gate. A peer still starting up (on a loaded machine that takes long after its session
    // linked: its snapshot ring, its first snapshot) has not begun the exchange yet, and a peer
    // that never comes is the barrier's to give up on.
    if (np_host_gate_heard_all(&s_host_profile)) np_host_gate_deadline(&s_host_profile, now);
    report_gate_refusal();
    // An observer follows the gate but sends no packets of its own.
    if (s_host_profile.observer) return;
    // An open gate goes on sending at the slower rate, so a peer whose gate is still closed can
    // collect what it lacks.
    const uint32_t period = np_host_gate_ready(&s_host_profile) ? kSlowBurstMs : kBurstMs;
    if (s_host_send_ms && now - s_host_send_ms < period) return;
    s_host_send_ms = now;
    NpHostGatePacket p;
    for (int i = 0; i < kGatePacketsPerBurst && np_host_gate_packet(&s_host_profile, &p); ++i)
        hvnt_session_send_rb_sync(s_session, p.kind, p.w0, p.w1, p.w2, p.seat, NP_CONTENT_SUBKIND,
                                  p.index);
}

// Without a gate, bursts stop once this side and every expected peer are past the quiet tick.
bool everyone_past_quiet_tick() {
    if (hvnt_session_sim_tick(s_session) <= kQuietTick) return false;
    for (uint32_t seat = 0; seat < 9; ++seat) {
        if (!(s_content.expected_mask & (1u << seat)) || seat == s_content.local_seat) continue;
        uint32_t tip = 0;
        // A peer without a known tip counts as not yet past. With tips of 91 and 90 the bursts go
        // on, because 90 itself is not beyond the limit.
        if (!hvnt_session_remote_tip(s_session, int(seat), &tip) || tip <= kQuietTick) return false;
    }
    return true;
}

// With a gate the bursts never stop: every 100 ms until settled, then every 500 ms. Without one
// they stay at 100 ms, even after this side has settled, until everyone is past the quiet tick,
// since a peer may still be waiting for this side's full mask.
void identity_bursts(uint32_t now) {
    if (!s_content.enabled || s_content.local_seat == kObserverSeat) return;
    const bool is_settled = settled();
    const uint32_t since = now - s_content_send_ms;
    bool send;
    if (gate_armed())
        send = !s_content_send_ms || since >= (is_settled ? kSlowBurstMs : kBurstMs);
    else if (!is_settled)
        send = !s_content_send_ms || since >= kBurstMs;
    else
        send = !everyone_past_quiet_tick() && (!s_content_send_ms || since >= kBurstMs);
    if (send) send_burst(now);
}

// Zeroing the gate also clears `active`, so `gate_armed` is false until `arm_gate` sets the gate
// up again.
void clear_gate_bookkeeping() {
    std::memset(&s_host_profile, 0, sizeof s_host_profile);
    s_host_reported_error = 0;
    s_host_send_ms = 0;
    s_host_initial_cycles = 0;
    s_host_initial_tick = 0;
    s_host_initial_settled = 0;
}

// The identity is already the required one (bound to the executable); its bytes are the match
// value. A malformed one stays zero, which the gate refuses. False when the gate could not be
// armed (the refusal is reported once).
bool arm_gate(const char* identity_hex, uint32_t seat_mask, uint32_t local_seat) {
    const PsxHostRuleList rules{s_host_rules, s_host_rule_count};
    uint8_t match_value[32] = {};
    if (!psx_host_hex32_parse(identity_hex, match_value)) std::memset(match_value, 0, 32);
    int armed;
    if (local_seat == kObserverSeat) {
        armed = np_host_gate_observer_init(&s_host_profile, &s_host_startup, &rules, seat_mask,
                                           match_value);
    } else {
        uint8_t nonce[16] = {};
        psx_host_session_nonce(nonce);  // a failed draw stays zero, which the gate refuses
        armed = np_host_gate_init(&s_host_profile, &s_host_startup, &rules, seat_mask, local_seat,
                                  match_value, nonce);
    }
    if (!armed) report_gate_refusal();
    return armed != 0;
}

// "127.0.0.1:" and a decimal port 1..65535 of 1 to 5 digits, nothing else.
bool numeric_loopback(const char* text) {
    static const char kHost[] = "127.0.0.1:";
    if (std::strncmp(text, kHost, sizeof kHost - 1) != 0) return false;
    const char* digits = text + sizeof kHost - 1;
    uint32_t port = 0;
    size_t n = 0;
    for (; digits[n]; ++n) {
        if (n >= 5 || digits[n] < '0' || digits[n] > '9') return false;
        port = port * 10 + uint32_t(digits[n] - '0');
    }
    return n >= 1 && port >= 1 && port <= 65535;
}

}  // namespace

extern "C" {

int np_content_init(const char* identity_hex, uint32_t seat_mask, uint32_t local_seat) {
    std::memset(&s_content, 0, sizeof s_content);
    if (!identity_hex || !*identity_hex) return 1;
    uint8_t bytes[32];
    // These checks run before anything is stored, so a rejected call leaves the negotiation zeroed
    // and off. Masks below 512 name seats 0 to 8 only.
    if (!psx_host_hex32_parse(identity_hex, bytes) || seat_mask >= 512 || local_seat > 8) return 0;
    // Word k holds digits 8k..8k+7 as a big-endian number.
    for (int k = 0; k < 8; ++k)
        s_content.identity_words[k] = vessik_be32(bytes + 4 * k);
    s_content.enabled = 1;
    s_content.local_seat = uint8_t(local_seat);
    s_content.complete_mask = 1u << local_seat;
    // The local seat is expected even when the caller's mask omits it: mask 0x2 with local seat 0
    // gives expected 0x3 and complete 0x1.
    s_content.expected_mask = seat_mask | (1u << local_seat);
    return 1;
}

void np_content_pump(void) {
    if (!s_session || (!s_content.enabled && !gate_armed()) || !hvnt_session_is_running(s_session))
        return;
    const uint32_t now = now_ms();
    // In rollback mode messages are taken here only while an armed gate is closed or the identity
    // is unsettled. After that they stay queued for the rollback controller, which passes sub-kind
    // 4 back through `psx_netplay_content_note`.
    const bool drains = !s_rollback_mode ||
                        (gate_armed() && (!np_host_gate_ready(&s_host_profile) ||
                                          (s_content.enabled && !settled())));
    // Draining comes before the upkeep so that packets waiting in the queue count before the
    // deadline is looked at.
    if (drains) drain();
    if (gate_armed()) gate_upkeep(now);
    identity_bursts(now);
}

int psx_netplay_content_note(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint8_t a4,
                             uint8_t kind, uint8_t flags) {
    if (kind != NP_CONTENT_SUBKIND) return 0;
    // Without a bound session the sender is -1, which reaches the gate as 0xFFFFFFFF.
    const int from = s_session ? hvnt_session_rb_last_take_from(s_session) : -1;
    return note_subkind4(a0, a1, a2, a3, a4, flags, uint32_t(from)) ? 1 : 0;
}

int np_content_start(HvntSession* session, int rollback_mode, const char* identity_hex,
                     uint32_t seat_mask, uint32_t local_seat) {
    s_session = session;
    s_rollback_mode = rollback_mode;
    clear_gate_bookkeeping();
    s_content_send_ms = 0;
    if (!session) {
        std::memset(&s_content, 0, sizeof s_content);
        return 1;
    }
    const bool observer = local_seat == kObserverSeat;
    // `np_content_init` rejects seats above 8, so the observer goes in as seat 0 and is corrected
    // below. Without the correction, mask 0x3 would start with complete 0x1, as if seat 0 had
    // already been heard.
    const int ok = np_content_init(identity_hex, seat_mask, observer ? 0 : local_seat);
    if (ok && observer && s_content.enabled) {
        s_content.local_seat = kObserverSeat;
        s_content.expected_mask = seat_mask;
        s_content.complete_mask = 0;
    }
    if (ok && (!s_host_registered || arm_gate(identity_hex, seat_mask, local_seat))) return 1;
    // A failed start binds no session (the caller destroys it); the gate keeps its refusal.
    s_session = nullptr;
    std::memset(&s_content, 0, sizeof s_content);
    return 0;
}

int np_content_session_identity(const char* content_hex, char out[65]) {
    if (!out) return 0;
    // Emptied first and filled only at the very end, so every failure return leaves an empty
    // string.
    out[0] = '\0';
    char lowered[65] = {};
    if (content_hex && *content_hex) {
        uint8_t bytes[32];
        if (!psx_host_hex32_parse(content_hex, bytes)) return 0;
        // Parsing and formatting again gives upper- and lower-case input the same spelling, and so
        // the same hash. Empty input adds nothing, and the digest then covers just the domain text
        // and the build.
        psx_host_hex32_format(bytes, lowered);
    }
    const size_t len = std::strlen(lowered);
    static const char kDomain[] = "psx-session-execution-v1:";
    const char* build = vessik_build_identity();
    uint8_t digest[32];
    hvmod_sha256_ctx ctx;
    psx_sha256_init(&ctx);
    psx_sha256_update(&ctx, kDomain, sizeof kDomain - 1);
    // Hashing the build identity makes two different builds disagree even when their content is
    // equal.
    psx_sha256_update(&ctx, build, std::strlen(build));
    psx_sha256_update(&ctx, lowered, len);
    psx_sha256_final(&ctx, digest);
    char execution[65];
    psx_host_hex32_format(digest, execution);
    char identity[65];
    if (!psx_mod_netplay_content_identity(execution, identity)) return 0;
    if (s_host_registered &&
        !psx_host_required_content_identity(identity, s_host_startup.executable_sha256, identity))
        return -1;
    std::memcpy(out, identity, 65);
    return 1;
}

int np_content_settled(void) { return settled() ? 1 : 0; }
int np_content_mismatch(void) { return s_content.mismatch; }
NpHostGate* np_content_host_gate(void) { return &s_host_profile; }

int psx_netplay_host_profile_register(const PsxHostCaps* caps, const PsxHostRuleList* rules) {
    // A refusal here keeps the earlier registration. Past this point the old one is wiped before
    // the new record is checked, so an invalid record leaves nothing registered.
    if (s_session) return 0;
    std::memset(&s_host_startup, 0, sizeof s_host_startup);
    std::memset(s_host_rules, 0, sizeof s_host_rules);
    s_host_rule_count = 0;
    s_host_registered = 0;
    s_host_local_only = 0;
    if (!caps || !rules || !psx_host_caps_validate(caps, rules) || caps->offer_count == 0) return 0;
    s_host_startup = *caps;
    std::memcpy(s_host_rules, rules->rules, rules->count * sizeof(PsxHostProfileRule));
    // One offered profile with a loopback rule is enough to mark the whole registration as
    // loopback only.
    for (uint32_t i = 0; i < caps->offer_count; ++i)
        for (uint32_t r = 0; r < rules->count; ++r)
            if (std::memcmp(caps->offers[i].profile_id, rules->rules[r].profile_id, 32) == 0 &&
                (rules->rules[r].flags & PSX_HOST_RULE_LOOPBACK))
                s_host_local_only = 1;
    s_host_rule_count = rules->count;
    s_host_registered = 1;
    return 1;
}

const char* psx_netplay_host_profile_status(void) {
    if (!gate_armed()) return "host_profile_not_required";
    if (np_host_gate_ready(&s_host_profile)) return "host_profile_ready";
    return np_host_gate_error(&s_host_profile);
}

int psx_netplay_host_profile_ready(void) {
    return gate_armed() && np_host_gate_ready(&s_host_profile) ? 1 : 0;
}

int psx_netplay_host_profile_failed(void) {
    return gate_armed() && s_host_profile.error ? 1 : 0;
}

int psx_netplay_host_profile_selection(PsxHostMatch* out) {
    // A gate that was never armed is all zero, so `selected` alone covers that case. `out` is
    // written only on success, and its own `selected` field is left as the caller had it.
    if (!out || !s_host_profile.match.selected || s_host_profile.error) return 0;
    const PsxHostMatch& m = s_host_profile.match;
    std::memcpy(out->profile_id, m.profile_id, sizeof m.profile_id);
    out->revision = m.revision;
    out->flags = m.flags;
    std::memcpy(out->qualification_sha256, m.qualification_sha256, 32);
    std::memcpy(out->digest, m.digest, 32);
    return 1;
}

int psx_netplay_host_profile_initial_settlement(uint64_t* cycles, uint32_t* tick) {
    if (!s_host_initial_settled || !psx_netplay_host_profile_ready()) return 0;
    if (cycles) *cycles = s_host_initial_cycles;
    if (tick) *tick = s_host_initial_tick;
    return 1;
}

int psx_netplay_host_profile_registered(void) { return s_host_registered; }
int psx_netplay_host_profile_loopback_only(void) { return s_host_registered && s_host_local_only ? 1 : 0; }

int psx_netplay_direct_loopback_scope(const PsxNetplayConfig* cfg) {
    if (!cfg || cfg->server_relay || cfg->host_relay || cfg->ice_host_relay || cfg->force_turn) return 0;
    if (psx_lobby_connected() && psx_lobby_in_lobby()) return 0;
    // Outside a lobby room this is what resolve_transport decides, without its log line.
    if (psx_transport_decide(cfg->transport, 0, 0, 0, 0, cfg->peer[0] != '\0', 1) != 0) return 0;
    return numeric_loopback(cfg->bind) && (!cfg->peer[0] || numeric_loopback(cfg->peer)) ? 1 : 0;
}

}  // extern "C"
