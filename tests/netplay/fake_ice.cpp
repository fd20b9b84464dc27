// fake_ice.cpp — see fake_ice.h.
#include "tests/netplay/fake_ice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace hvnt_test {

namespace {

// Implements an ICE agent's table of operations in memory, without sockets. Constructing a
// FakeIceNet swaps the table in and sets g_net, and agents created from then on register in that
// net. Descriptions and candidates leave through the emit callback, reach the peer's
// fake_push_signal once relabelled as remote, and set the flags that advance() reads on each poll.
// When two agents hold each other's current id and generation, fake_send copies bytes straight
// into the peer's rx queue. Agents keep a raw pointer to their net, so the net has to outlive
// them.
FakeIceNet* g_net = nullptr;
uint64_t g_arrivals = 0;  // a stand-in arrival clock: one step per datagram

extern const HvntIceAgentOps kFakeOps;

FakeIceAgent* self(HvntIceAgent* a) { return static_cast<FakeIceAgent*>(a); }
const FakeIceAgent* self(const HvntIceAgent* a) { return static_cast<const FakeIceAgent*>(a); }

// Drops the signal when no callback is set, and snprintf cuts text that does not fit the fixed
// field, keeping the terminator.
void emit(FakeIceAgent* a, uint32_t kind, const std::string& text) {
    if (!a->emit) return;
    HvntIceSignal sig{};
    sig.kind = kind;
    sig.slot = HVNT_ICE_SLOT_NONE;
    std::snprintf(sig.text, sizeof(sig.text), "%s", text.c_str());
    a->emit(&sig, a->user);
}

std::string host_addr(const FakeIceAgent* a) { return "192.168.7." + std::to_string(a->id); }

void queue_candidate(FakeIceAgent* a, const std::string& line) {
    if (a->force_relay && line.find(" typ relay") == std::string::npos) return;
    if (a->candidates.size() == 32) a->candidates.pop_front();
    a->candidates.push_back(line);
}

void gather(FakeIceAgent* a) {
    // A controlled agent waits for the peer's description first. The deferred flag lets
    // fake_push_signal start the gathering later, on that description or on a change of role to
    // controlling.
    if (!a->controlling && !a->have_remote) {
        a->deferred = true;
        return;
    }
    if (a->gathering_started) return;
    a->gathering_started = true;
    a->deferred = false;
    if (a->state == HVNT_ICE_IDLE) a->state = HVNT_ICE_GATHERING;
    const std::string n = std::to_string(a->id);
    queue_candidate(a, "candidate:1 1 UDP 2122252543 " + host_addr(a) + " 5000 typ host");
    if (a->has_stun && !a->force_relay)
        queue_candidate(a, "candidate:2 1 UDP 1686052607 203.0.113." + n + " 6000 typ srflx");
    if (a->has_turn && a->force_relay)
        queue_candidate(a, "candidate:3 1 UDP 41885439 198.51.100." + n + " 7000 typ relay");
    // The end of gathering is only flagged here; fake_poll announces it after it has drained the
    // candidates. The description below goes out at once, so it precedes them.
    a->gathering_done_pending = true;
    emit(a, HVNT_ICE_SIG_LOCAL_DESCRIPTION,
         "v=0 fake-ice id=" + n + " gen=" + std::to_string(a->gen));
}

// Back to a fresh agent of the next generation, as a restart leaves it.
void restart(FakeIceAgent* a) {
    // A new generation breaks the link at once: linked_peer() refuses the pair until the peer has
    // received a description with the new number. Mode flags such as force_relay, fallback_done
    // and frozen survive, as do the id and the callback.
    ++a->gen;
    a->state = HVNT_ICE_IDLE;
    a->forced_state = -1;
    a->gathering_started = a->deferred = a->gathering_done_pending = false;
    a->have_remote = a->remote_gathering_done = false;
    a->peer_id = 0;
    a->peer_gen = -1;
    a->remote_direct = a->remote_relay = a->remote_public = false;
    a->remote_count = a->public_count = 0;
    a->candidates.clear();
    a->rx.clear();
    a->selected.clear();
}

// The connection address of a candidate line: the fifth token after "a=" and "candidate:".
std::string candidate_address(std::string line) {
    if (line.rfind("a=", 0) == 0) line = line.substr(2);
    if (line.rfind("candidate:", 0) == 0) line = line.substr(10);
    std::istringstream in(line);
    std::string token;
    for (int i = 0; i < 5 && (in >> token); ++i) {
    }
    return token;
}

bool is_private(const std::string& addr) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(addr.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4) return false;
    return a == 10 || a == 127 || (a == 169 && b == 254) || (a == 172 && b >= 16 && b <= 31) ||
           (a == 192 && b == 168);
}

bool is_dotted_quad(const std::string& addr) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return std::sscanf(addr.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) == 4 && a < 256 && b < 256 &&
           c < 256 && d < 256;
}

// The link must hold in both directions and for the current generations. If agent 1 knows agent 2
// as generation 0 and agent 2 restarts to 1, the result is null until the two have exchanged
// descriptions again.
FakeIceAgent* linked_peer(const FakeIceAgent* a) {
    FakeIceAgent* p = a->net->find(a->peer_id);
    if (!p || !a->have_remote || a->peer_gen != p->gen || !p->have_remote || p->peer_id != a->id ||
        p->peer_gen != a->gen)
        return nullptr;
    return p;
}

// One step towards a connection when the network lets this pair through.
void advance(FakeIceAgent* a) {
    // A forced state wins over the network's rules on each poll and stays until it is set negative
    // again, as restart() does.
    if (a->forced_state >= 0) {
        a->state = a->forced_state;
        return;
    }
    if (!a->gathering_started || a->state == HVNT_ICE_COMPLETED) return;
    const FakeIceAgent* p = linked_peer(a);
    if (!p) return;
    const bool direct =
        !a->net->direct_blocked && !a->force_relay && !p->force_relay && a->remote_direct;
    const bool relay = a->force_relay && a->has_turn && a->remote_relay;
    if (!direct && !relay) {
        if (a->state < HVNT_ICE_CONNECTING) a->state = HVNT_ICE_CONNECTING;
        return;
    }
    a->selected = relay ? "relay" : (a->remote_public ? "srflx" : "host");
    // The else chain allows one step per call: a gathering agent with a usable pair needs three
    // polls to pass through connecting and connected to completed. The comparison relies on the
    // earlier states having lower values.
    if (a->state < HVNT_ICE_CONNECTING) a->state = HVNT_ICE_CONNECTING;
    else if (a->state == HVNT_ICE_CONNECTING) a->state = HVNT_ICE_CONNECTED;
    else if (a->state == HVNT_ICE_CONNECTED && !a->net->hold_connected) a->state = HVNT_ICE_COMPLETED;
}

HvntIceAgent* fake_create(const HvntIceConfig* c, HvntIceEmitFn emit_fn, void* user) {
    if (!g_net) return nullptr;
    auto* a = new FakeIceAgent();
    a->ops = &kFakeOps;
    a->net = g_net;
    a->id = g_net->next_id++;
    a->emit = emit_fn;
    a->user = user;
    a->has_stun = c->stun_host && *c->stun_host;
    a->has_turn = c->turn_host && *c->turn_host && c->turn_username && c->turn_password;
    a->controlling = c->controlling != 0;
    a->force_relay = c->force_relay != 0;
    g_net->agents.push_back(a);
    return a;
}

void fake_destroy(HvntIceAgent* agent) {
    FakeIceAgent* a = self(agent);
    auto& v = a->net->agents;
    // Taken off the list before the delete so that find() cannot hand out a dead pointer; peers
    // store just the id, and their linked_peer() turns null.
    v.erase(std::remove(v.begin(), v.end(), a), v.end());
    delete a;
}

int fake_start_gathering(HvntIceAgent* agent) {
    gather(self(agent));
    return 0;
}

void fake_poll(HvntIceAgent* agent) {
    FakeIceAgent* a = self(agent);
    while (!a->candidates.empty()) {
        const std::string line = a->candidates.front();
        a->candidates.pop_front();
        emit(a, HVNT_ICE_SIG_LOCAL_CANDIDATE, line);
    }
    if (a->gathering_done_pending) {
        a->gathering_done_pending = false;
        emit(a, HVNT_ICE_SIG_GATHERING_DONE, "");
    }
    advance(a);
}

void fake_push_signal(HvntIceAgent* agent, const HvntIceSignal* sig) {
    FakeIceAgent* a = self(agent);
    switch (sig->kind) {
    case HVNT_ICE_SIG_REMOTE_DESCRIPTION: {
        int id = 0, gen = 0;
        if (a->frozen || !sig->text[0]) return;
        if (std::sscanf(sig->text, "v=0 fake-ice id=%d gen=%d", &id, &gen) != 2) return;
        if (a->have_remote) {  // the peer restarted its ICE
            // With TURN available, a repeated description uses up the agent's one fall-back to
            // relay-only, after which fake_restart_force_relay refuses.
            if (a->has_turn && !a->force_relay) {
                a->force_relay = true;
                a->fallback_done = true;
            }
            // Has to come before the peer fields are stored below, because it clears them.
            restart(a);
        }
        a->peer_id = id;
        a->peer_gen = gen;
        a->have_remote = true;
        if (!(a->controlling && !a->deferred) && !a->gathering_started) gather(a);
        return;
    }
    case HVNT_ICE_SIG_REMOTE_CANDIDATE: {
        if (a->frozen || !sig->text[0]) return;
        const std::string line = sig->text;
        const bool relay = line.find(" typ relay") != std::string::npos;
        // Skipped before the counters, so fake_remote_only_private judges a relay-only agent on
        // relay candidates alone.
        if (a->force_relay && !relay) return;
        ++a->remote_count;
        const std::string addr = candidate_address(line);
        if (is_dotted_quad(addr) && !is_private(addr)) ++a->public_count;
        if (relay) {
            a->remote_relay = true;
        } else {
            a->remote_direct = true;
            if (line.find(" typ srflx") != std::string::npos) a->remote_public = true;
        }
        return;
    }
    case HVNT_ICE_SIG_GATHERING_DONE: a->remote_gathering_done = true; return;
    case HVNT_ICE_SIG_ROLE:
        a->controlling = sig->flag != 0;
        if (a->controlling && a->deferred && !a->gathering_started) gather(a);
        return;
    default: return;
    }
}

int fake_send(HvntIceAgent* agent, const void* data, size_t length) {
    FakeIceAgent* a = self(agent);
    if (a->state != HVNT_ICE_CONNECTED && a->state != HVNT_ICE_COMPLETED) return -1;
    if (length > HVNT_ICE_SIGNAL_TEXT) return -1;
    ++a->sent;
    FakeIceAgent* p = linked_peer(a);
    // From here on a lost datagram still reports its full length, as with UDP, so the sender
    // cannot tell it from a delivered one.
    if (!p || (p->state != HVNT_ICE_CONNECTED && p->state != HVNT_ICE_COMPLETED)) return int(length);
    if (a->net->direct_black_hole && a->selected != "relay") return int(length);
    if (a->net->lose()) return int(length);
    if (p->rx.size() == 256) {
        p->rx.pop_front();
        ++p->drops;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    p->rx.push_back(FakeIceDatagram{std::vector<uint8_t>(bytes, bytes + length), ++g_arrivals});
    return int(length);
}

int fake_recv_at(HvntIceAgent* agent, void* buffer, size_t capacity, size_t* length,
                 uint64_t* arrival) {
    FakeIceAgent* a = self(agent);
    if (a->rx.empty()) return -1;
    const FakeIceDatagram& d = a->rx.front();
    // Bytes beyond the capacity are lost, because the whole datagram is popped below: 100 bytes
    // read into 60 leave 40 gone.
    const size_t n = std::min(capacity, d.bytes.size());
    std::memcpy(buffer, d.bytes.data(), n);
    *length = n;
    if (arrival) *arrival = d.arrival;
    a->rx.pop_front();
    return 0;
}

int fake_state(const HvntIceAgent* agent) { return self(agent)->state; }

void fake_selected_info(HvntIceAgent* agent, char* type, size_t type_capacity, char* local,
                        size_t local_capacity, char* remote, size_t remote_capacity) {
    const FakeIceAgent* a = self(agent);
    const bool up = a->state == HVNT_ICE_CONNECTED || a->state == HVNT_ICE_COMPLETED;
    const FakeIceAgent* p = a->net->find(a->peer_id);
    if (type) std::snprintf(type, type_capacity, "%s", up ? a->selected.c_str() : "unknown");
    if (!up) return;
    if (local) std::snprintf(local, local_capacity, "%s:5000", host_addr(a).c_str());
    if (remote && p) std::snprintf(remote, remote_capacity, "%s:5000", host_addr(p).c_str());
}

void fake_set_emit(HvntIceAgent* agent, HvntIceEmitFn fn, void* user) {
    self(agent)->emit = fn;
    self(agent)->user = user;
}
// Freezing makes fake_push_signal ignore remote descriptions and candidates, while sending,
// polling and role changes go on. fake_restart_force_relay clears it.
void fake_freeze(HvntIceAgent* agent) { self(agent)->frozen = true; }
int fake_is_frozen(const HvntIceAgent* agent) { return self(agent)->frozen; }
uint32_t fake_recv_drops(const HvntIceAgent* agent) { return self(agent)->drops; }
int fake_has_turn(const HvntIceAgent* agent) { return self(agent)->has_turn; }
int fake_is_force_relay(const HvntIceAgent* agent) { return self(agent)->force_relay; }
int fake_fallback_done(const HvntIceAgent* agent) { return self(agent)->fallback_done; }
void fake_mark_fallback_done(HvntIceAgent* agent) { self(agent)->fallback_done = true; }
int fake_remote_only_private(const HvntIceAgent* agent) {
    return self(agent)->remote_count > 0 && self(agent)->public_count == 0;
}

// Succeeds at most once per agent, and not without TURN. The relay flag is set before gather()
// reads it. As restart() drops the remote description, a controlled agent only defers here and
// gathers when the peer's next one arrives.
int fake_restart_force_relay(HvntIceAgent* agent) {
    FakeIceAgent* a = self(agent);
    if (!a->has_turn || a->fallback_done) return -1;
    a->force_relay = a->fallback_done = true;
    a->frozen = false;
    restart(a);
    gather(a);
    return 0;
}

const HvntIceAgentOps kFakeOps = {
    fake_create,         fake_destroy,         fake_start_gathering,    fake_poll,
    fake_push_signal,    fake_send,            fake_recv_at,            fake_state,
    fake_selected_info,  fake_set_emit,        fake_freeze,             fake_is_frozen,
    fake_recv_drops,     fake_has_turn,        fake_is_force_relay,     fake_fallback_done,
    fake_mark_fallback_done, fake_remote_only_private, fake_restart_force_relay,
};

}  // namespace

FakeIceNet::FakeIceNet() {
    g_net = this;
    previous_ = hvnt_ice_agent_use_ops(&kFakeOps);
}

FakeIceNet::~FakeIceNet() {
    hvnt_ice_agent_use_ops(previous_ == hvnt_ice_agent_builtin_ops() ? nullptr : previous_);
    g_net = nullptr;
}

FakeIceAgent* FakeIceNet::find(int agent_id) const {
    for (FakeIceAgent* a : agents)
        if (a->id == agent_id) return a;
    return nullptr;
}

bool FakeIceNet::lose() {
    // No draw is made at zero loss, so lossless traffic leaves the sequence alone and a test's
    // losses stay repeatable. With loss_pct at 25, remainders 0 to 24 are lost. The shifts keep a
    // zero rng at zero, so the seed must not be 0.
    if (loss_pct == 0) return false;
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return rng % 100u < loss_pct;
}

FakeIceAgent* fake_agent(const FakeIceNet& net, size_t index) {
    return index < net.agents.size() ? net.agents[index] : nullptr;
}

HvntIceSignal as_received(const HvntIceSignal& emitted) {
    HvntIceSignal s = emitted;
    if (s.kind == HVNT_ICE_SIG_LOCAL_DESCRIPTION) s.kind = HVNT_ICE_SIG_REMOTE_DESCRIPTION;
    else if (s.kind == HVNT_ICE_SIG_LOCAL_CANDIDATE) s.kind = HVNT_ICE_SIG_REMOTE_CANDIDATE;
    return s;
}

}  // namespace hvnt_test
