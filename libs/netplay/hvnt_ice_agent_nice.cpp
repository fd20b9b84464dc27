// hvnt_ice_agent_nice.cpp — the built-in ICE agent: one libnice agent (RFC 5245, one stream of
// one UDP component) per HvntIceAgent.
//
// Each agent runs its libnice agent on a GLib main context of its own, iterated by a thread of
// its own. libnice's signals and its receive callback arrive there (or, for some signals, inside
// the libnice call that caused them); they only copy into the agent's preallocated queues under
// the agent's lock, and the owner's thread takes the queues apart in poll and recv. Signals to
// the owner are emitted only on the owner's thread. No libnice call is ever made with the lock
// held, since libnice may call back into us from inside it.
//
// Descriptions and candidate lines are libnice's own SDP texts. In relay-only mode every
// non-relay candidate is kept from the peer (libnice's force-relay also keeps the connectivity
// checks on relayed candidates). STUN and TURN servers are named by host; they are resolved to an
// IPv4 address when the libnice agent is made, since libnice takes addresses only.
#include <agent.h>
#include <glib-object.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "libs/netplay/hvnt_ice_agent.h"
#include "libs/netplay/hvnt_ice_text.h"
#include "libs/netplay/hvnt_platform.h"

namespace {

// Implements the agent operations on libnice. nice_create copies the configuration and nice_up
// builds the libnice agent with its context and thread; from then on gather and the pushed signals
// drive libnice, while its callbacks fill queues that poll and recv empty. nice_restart takes the
// libnice part down and builds it again inside the same record, either because the peer restarted
// or for the relay fallback. A mode change such as force_relay therefore has to be set before the
// restart, since nice_up reads it.
constexpr guint kComponent = 1;
// Whole descriptions are filtered at this size, before emit cuts the result to the smaller signal
// text.
constexpr size_t kSdpText = 4096;

// The host names, credentials and ports are copies because a restart runs nice_up again after the
// caller's configuration may be gone. A null `nice` marks a record whose libnice part is down, as
// after a failed restart.
struct NiceIce : HvntIceAgent {
    NiceAgent* nice = nullptr;
    guint stream = 0;
    GMainContext* context = nullptr;
    std::thread loop;
    std::atomic<bool> stop{false};

    std::mutex lock;  // the queues, the pending flag and the selected pair
    // Written under the lock, so that log_selected_once sees the state and the pair together, but
    // atomic so that send and state can read it without locking.
    std::atomic<int> state{HVNT_ICE_IDLE};
    HvntIceEmitFn emit = nullptr;
    void* user = nullptr;
    int gathering_done_pending = 0;
    int frozen = 0;
    // Set once a description was accepted; another description after that is taken as the peer's
    // ICE restart.
    int have_remote = 0;
    HvntIceRxQueue rx;
    HvntIceCandQueue candidates;

    char stun_host[128] = {};
    char turn_host[128] = {};
    char turn_username[192] = {};
    char turn_password[128] = {};  // kept in memory only, never printed
    char bind_address[64] = {};
    int turn_configured = 0;
    uint16_t stun_port = 0, turn_port = 0, local_port = 0;
    // gathering_deferred remembers a start request made while the agent was not controlling and
    // had no peer description; the description or a change of role carries it out.
    int controlling = 0, gathering_started = 0, gathering_deferred = 0, selected_logged = 0;
    int force_relay = 0, relay_fallback_done = 0;
    uint32_t remote_candidates = 0, public_remote_candidates = 0;

    // The selected pair as libnice last reported it (under the lock).
    int have_selected = 0;
    // The full candidate lines are kept because the path type is worked out from them; the address
    // buffers hold the "ip:port" form.
    char selected_local[512] = {};
    char selected_remote[512] = {};
    char selected_local_addr[64] = {};
    char selected_remote_addr[64] = {};
};

// The cast is right only for records made by nice_create, which holds because the calls arrive
// through the table stored in the record.
NiceIce* as_nice(HvntIceAgent* a) { return static_cast<NiceIce*>(a); }
const NiceIce* as_nice(const HvntIceAgent* a) { return static_cast<const NiceIce*>(a); }

void say(const char* text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
}

// Copies `in` (null: empty) cut to `capacity - 1` characters.
void copy_text(char* out, size_t capacity, const char* in) {
    if (!capacity) return;
    // strnlen stops at the space available, so an overlong input is not scanned to its end.
    // "relay" into 4 bytes becomes "rel" and its terminator.
    const size_t n = in ? strnlen(in, capacity - 1) : 0;
    if (n) std::memcpy(out, in, n);
    out[n] = '\0';
}

// The dotted IPv4 address of a server name, or false.
bool resolve_ipv4(const char* host, char* out, size_t capacity) {
    HvntSockAddr addr{};
    if (hvnt_os_resolve_sockaddr(host, 0, &addr) != 0 || addr.addr == 0) return false;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&addr.addr);  // network order
    std::snprintf(out, capacity, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return true;
}

void format_candidate(NiceAgent* nice, NiceCandidate* c, char* line, size_t line_capacity,
                      char* address, size_t address_capacity) {
    // Both texts start empty, so a null candidate leaves valid empty strings.
    line[0] = address[0] = '\0';
    if (!c) return;
    if (gchar* sdp = nice_agent_generate_local_candidate_sdp(nice, c)) {
        copy_text(line, line_capacity, sdp);
        g_free(sdp);
    }
    char ip[NICE_ADDRESS_STRING_LEN] = {};
    nice_address_to_string(&c->addr, ip);
    std::snprintf(address, address_capacity, "%s:%u", ip, nice_address_get_port(&c->addr));
}

// ---- libnice's callbacks (its thread, or inside a libnice call) ----

// Prints the selected pair once, when the agent is connected and libnice has named the pair.
void log_selected_once(NiceIce* a) {
    char local[512], remote[512], local_addr[64], remote_addr[64];
    {
        // Copied under the lock and printed after it, so a slow standard error does not hold up
        // the receive callback, which needs the same lock.
        std::lock_guard<std::mutex> hold(a->lock);
        const int st = a->state.load(std::memory_order_relaxed);
        if (a->selected_logged || !a->have_selected ||
            (st != HVNT_ICE_CONNECTED && st != HVNT_ICE_COMPLETED))
            return;
        // Both the state callback and the pair callback come here, since either event may be the
        // later one. If connected arrives first there is no pair yet and nothing is printed; the
        // pair callback then prints. Setting the flag under the lock keeps it to one report.
        a->selected_logged = 1;
        std::memcpy(local, a->selected_local, sizeof local);
        std::memcpy(remote, a->selected_remote, sizeof remote);
        std::memcpy(local_addr, a->selected_local_addr, sizeof local_addr);
        std::memcpy(remote_addr, a->selected_remote_addr, sizeof remote_addr);
    }
    std::fprintf(stderr, "hvnt_ice: selected candidates\n  local:  %s\n  remote: %s\n",
                 local[0] ? local : "(none)", remote[0] ? remote : "(none)");
    // This only reports the mismatch; the pair stays in use.
    if (a->force_relay) {
        const char* lt = hvnt_ice_candidate_type(local);
        const char* rt = hvnt_ice_candidate_type(remote);
        if (!lt || !rt || std::strcmp(lt, "relay") || std::strcmp(rt, "relay"))
            std::fprintf(stderr,
                         "hvnt_ice: force_relay but pair is local=%s remote=%s (libnice still "
                         "gathers local host; non-relay was stripped from signaled SDP/trickle)\n",
                         lt ? lt : "unknown", rt ? rt : "unknown");
    }
    std::fprintf(stderr, "hvnt_ice: selected addresses local=%s remote=%s\n", local_addr,
                 remote_addr);
    std::fflush(stderr);
}

void on_state(NiceAgent*, guint, guint, guint state, gpointer user) {
    NiceIce* a = static_cast<NiceIce*>(user);
    {
        std::lock_guard<std::mutex> hold(a->lock);
        // libnice numbers its component states as HvntIceState does, with its ready state, 4,
        // stored as completed. A value above 5 is stored as idle.
        a->state.store(state <= HVNT_ICE_FAILED ? int(state) : HVNT_ICE_IDLE,
                       std::memory_order_relaxed);
    }
    // Called after the lock's scope has closed, because log_selected_once takes the same
    // non-recursive mutex.
    if (state == HVNT_ICE_CONNECTED || state == HVNT_ICE_COMPLETED) log_selected_once(a);
    if (state == HVNT_ICE_FAILED) say("hvnt_ice: state=FAILED (check STUN/TURN / NAT path)\n");
}

void on_candidate(NiceAgent* nice, NiceCandidate* candidate, gpointer user) {
    NiceIce* a = static_cast<NiceIce*>(user);
    gchar* line = candidate ? nice_agent_generate_local_candidate_sdp(nice, candidate) : nullptr;
    if (!line) return;
    // In relay-only mode host and reflexive lines are dropped here, before the queue, so poll has
    // nothing left to filter.
    if (line[0] && (!a->force_relay || std::strstr(line, " typ relay"))) {
        std::lock_guard<std::mutex> hold(a->lock);
        hvnt_ice_candq_push(&a->candidates, line);
    }
    g_free(line);
}

void on_gathering_done(NiceAgent*, guint, gpointer user) {
    NiceIce* a = static_cast<NiceIce*>(user);
    std::lock_guard<std::mutex> hold(a->lock);
    a->gathering_done_pending = 1;
}

void on_selected_pair(NiceAgent* nice, guint, guint, NiceCandidate* local, NiceCandidate* remote,
                      gpointer user) {
    NiceIce* a = static_cast<NiceIce*>(user);
    char ll[512], rl[512], la[64], ra[64];
    // Formatting calls into libnice, so it is done into local buffers before the lock is taken.
    format_candidate(nice, local, ll, sizeof ll, la, sizeof la);
    format_candidate(nice, remote, rl, sizeof rl, ra, sizeof ra);
    {
        std::lock_guard<std::mutex> hold(a->lock);
        a->have_selected = 1;
        std::memcpy(a->selected_local, ll, sizeof ll);
        std::memcpy(a->selected_remote, rl, sizeof rl);
        std::memcpy(a->selected_local_addr, la, sizeof la);
        std::memcpy(a->selected_remote_addr, ra, sizeof ra);
    }
    log_selected_once(a);
}

void on_receive(NiceAgent*, guint, guint, guint length, gchar* data, gpointer user) {
    NiceIce* a = static_cast<NiceIce*>(user);
    // The time is taken before waiting for the lock, so contention with the owner does not make
    // the datagram look later than it was.
    const uint64_t now = hvnt_os_monotonic_ms();
    std::lock_guard<std::mutex> hold(a->lock);
    hvnt_ice_rxq_push(&a->rx, data, length, now);
}

// ---- the libnice agent and its thread ----

struct Closing {
    NiceAgent* nice;
    // Set on the agent's thread and watched by the owner's. The record lives on nice_down's stack,
    // and after a timeout the completion may still arrive, so nice_down must join the thread
    // before it returns.
    std::atomic<bool> done{false};
};

void on_closed(GObject*, GAsyncResult*, gpointer closing) {
    static_cast<Closing*>(closing)->done.store(true);
}

// Runs on the agent's thread, so that the completion comes back there.
gboolean begin_close(gpointer closing) {
    nice_agent_close_async(static_cast<Closing*>(closing)->nice, on_closed, closing);
    return G_SOURCE_REMOVE;
}

void nice_down(NiceIce* a) {
    // After a failed restart there is no agent, context or thread left, so destroying such a
    // record passes straight through.
    if (!a->nice) return;
    // Let libnice release its TURN allocations while the context still runs; a server that does
    // not answer costs at most half a second.
    Closing closing{a->nice};
    // Without TURN there is nothing to release, so `done` starts true and the loop below does not
    // wait. With TURN the owner's thread blocks here until the close completes or the time is up.
    closing.done.store(!a->turn_configured);
    if (a->turn_configured) g_main_context_invoke(a->context, begin_close, &closing);
    for (int i = 0; i < 500 && !closing.done.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The flag must be set before the wakeup. In the other order the thread could use up the
    // wakeup, still read false and block in its next iteration, and the join would hang.
    a->stop.store(true);
    g_main_context_wakeup(a->context);
    // The thread may be inside a callback that is waiting for the agent's lock, so nice_down must
    // not be called with that lock held.
    if (a->loop.joinable()) a->loop.join();
    // Only once the agent's thread has ended: a signal it was emitting until then still read the
    // handlers' closures, which the disconnection frees. Until here a late callback only queues
    // into the agent, which a restart empties next.
    g_signal_handlers_disconnect_by_data(a->nice, a);
    // A null function detaches on_receive, so libnice keeps no pointer to a record that may be
    // deleted next.
    nice_agent_attach_recv(a->nice, a->stream, kComponent, a->context, nullptr, nullptr);
    g_object_unref(a->nice);
    a->nice = nullptr;
    a->stream = 0;
    g_main_context_unref(a->context);
    a->context = nullptr;
}

bool nice_up(NiceIce* a) {
    // On failure everything made so far is released and `nice` is null again, so callers have
    // nothing to undo. A server name that cannot be resolved is not a failure: the agent goes on
    // without that server.
    a->context = g_main_context_new();
    a->nice = nice_agent_new_full(a->context, NICE_COMPATIBILITY_RFC5245,
                                  NICE_AGENT_OPTION_ICE_TRICKLE);
    if (!a->nice) {
        g_main_context_unref(a->context);
        a->context = nullptr;
        return false;
    }
    g_object_set(a->nice, "controlling-mode", gboolean(a->controlling != 0), "upnp", FALSE,
                 "ice-tcp", FALSE, "force-relay", gboolean(a->force_relay != 0), nullptr);
    bool ok = true;
    char ip[64];
    // Relay-only mode skips STUN, since the reflexive candidates it yields would be withheld from
    // the peer anyway.
    if (a->stun_host[0] && !a->force_relay) {
        if (resolve_ipv4(a->stun_host, ip, sizeof ip))
            g_object_set(a->nice, "stun-server", ip, "stun-server-port",
                         guint(a->stun_port ? a->stun_port : 3478), nullptr);
        else
            std::fprintf(stderr, "hvnt_ice: STUN server %s cannot be resolved — no STUN\n",
                         a->stun_host);
    }
    a->stream = nice_agent_add_stream(a->nice, 1);
    // libnice writes the stream name into the media line of its SDP, so it has to be set before a
    // description is generated or parsed.
    ok = a->stream != 0 && nice_agent_set_stream_name(a->nice, a->stream, "application");
    if (ok && a->bind_address[0]) {
        NiceAddress addr;
        nice_address_init(&addr);
        // Naming a local address limits gathering to it. A text that is not an address fails the
        // whole setup rather than falling back to any interface.
        ok = nice_address_set_from_string(&addr, a->bind_address) &&
             nice_agent_add_local_address(a->nice, &addr);
    }
    // The same lowest and highest port pins the component to that one port; 0 leaves the choice
    // open.
    if (ok && a->local_port)
        nice_agent_set_port_range(a->nice, a->stream, kComponent, a->local_port, a->local_port);
    if (ok && a->turn_configured) {
        if (resolve_ipv4(a->turn_host, ip, sizeof ip))
            ok = nice_agent_set_relay_info(a->nice, a->stream, kComponent, ip,
                                           a->turn_port ? a->turn_port : 3478, a->turn_username,
                                           a->turn_password, NICE_RELAY_TYPE_TURN_UDP);
        else
            std::fprintf(stderr, "hvnt_ice: TURN server %s cannot be resolved — no relay\n",
                         a->turn_host);
    }
    // Attached before gathering can start, because libnice needs it to read the sockets that its
    // connectivity checks use.
    if (ok)
        ok = nice_agent_attach_recv(a->nice, a->stream, kComponent, a->context, on_receive, a);
    // No handler is connected and no thread runs yet, so dropping the two references is the whole
    // cleanup.
    if (!ok) {
        g_object_unref(a->nice);
        a->nice = nullptr;
        g_main_context_unref(a->context);
        a->context = nullptr;
        return false;
    }
    std::fflush(stderr);
    // The handlers are connected before the thread starts and before gathering, so no early
    // candidate or state change is missed.
    g_signal_connect(a->nice, "component-state-changed", G_CALLBACK(on_state), a);
    g_signal_connect(a->nice, "new-candidate-full", G_CALLBACK(on_candidate), a);
    g_signal_connect(a->nice, "candidate-gathering-done", G_CALLBACK(on_gathering_done), a);
    g_signal_connect(a->nice, "new-selected-pair-full", G_CALLBACK(on_selected_pair), a);
    // nice_down left the flag set; without this reset the thread of a restarted agent would end at
    // once.
    a->stop.store(false);
    GMainContext* context = a->context;
    a->loop = std::thread([a, context] {
        // As the thread's default context, this one receives the completion of asynchronous calls
        // begun on the thread, which nice_down relies on when it closes the agent.
        g_main_context_push_thread_default(context);
        while (!a->stop.load()) g_main_context_iteration(context, TRUE);
        g_main_context_pop_thread_default(context);
    });
    return true;
}

// Back to a fresh libnice agent: empty queues, nothing gathered, no peer.
bool nice_restart(NiceIce* a) {
    // The old thread must be gone before the queues are cleared, or a late callback could put a
    // candidate of the old session into the new one.
    nice_down(a);
    {
        std::lock_guard<std::mutex> hold(a->lock);
        hvnt_ice_rxq_clear(&a->rx);
        hvnt_ice_candq_clear(&a->candidates);
        a->gathering_done_pending = 0;
        a->have_selected = 0;
        a->state.store(HVNT_ICE_IDLE, std::memory_order_relaxed);
    }
    // The role, the freeze and the relay settings are not touched; they carry over into the new
    // libnice agent or are changed by the caller beforehand.
    a->have_remote = a->gathering_started = a->gathering_deferred = a->selected_logged = 0;
    a->remote_candidates = a->public_remote_candidates = 0;
    return nice_up(a);
}

// The signal lives on this stack frame, so a callback that wants to keep it must copy it. Called
// without the lock held, so the callback may call into the agent again.
void emit(NiceIce* a, uint32_t kind, const char* text) {
    if (!a->emit) return;
    HvntIceSignal s{};
    s.kind = kind;
    s.slot = HVNT_ICE_SLOT_NONE;
    copy_text(s.text, sizeof s.text, text);
    a->emit(&s, a->user);
}

int gather(NiceIce* a) {
    // Waiting for the peer's description counts as success: the request is noted and 0 returned,
    // with nothing emitted yet.
    if (!a->controlling && !a->have_remote) {
        a->gathering_deferred = 1;
        return 0;
    }
    if (a->gathering_started) return 0;
    // The started flag is set only after libnice accepts, so a failed attempt can be repeated
    // while a successful one makes later calls do nothing.
    if (!a->nice || !nice_agent_gather_candidates(a->nice, a->stream)) return -1;
    a->gathering_started = 1;
    a->gathering_deferred = 0;
    char sdp[kSdpText];
    sdp[0] = '\0';
    // The description is generated once gathering runs and may already hold candidates; those
    // found later follow one by one through poll.
    if (gchar* local = nice_agent_generate_local_sdp(a->nice)) {
        copy_text(sdp, sizeof sdp, local);
        g_free(local);
    }
    if (a->force_relay) {
        char stripped[kSdpText];
        if (hvnt_ice_strip_non_relay(sdp, stripped, sizeof stripped) == 0)
            std::memcpy(sdp, stripped, sizeof sdp);
    }
    emit(a, HVNT_ICE_SIG_LOCAL_DESCRIPTION, sdp);
    return 0;
}

// ---- the operations ----

HvntIceAgent* nice_create(const HvntIceConfig* config, HvntIceEmitFn emit_fn, void* user);

void nice_destroy(HvntIceAgent* agent) {
    NiceIce* a = as_nice(agent);
    // Ends the thread before the record is freed. Not to be called from the emit callback, since
    // poll goes on using the record after the callback returns.
    nice_down(a);
    delete a;
}

int nice_start_gathering(HvntIceAgent* agent) {
    NiceIce* a = as_nice(agent);
    return a->nice ? gather(a) : -1;
}

void nice_poll(HvntIceAgent* agent) {
    NiceIce* a = as_nice(agent);
    char lines[HVNT_ICE_CAND_SLOTS][HVNT_ICE_CAND_TEXT];
    int count;
    int done;
    {
        // The lines and the flag are taken in one locked step and emitted after it, the end last.
        // Two queued candidates and the flag give kinds 3, 3 and 5, so the peer does not hear the
        // end before a candidate found earlier.
        std::lock_guard<std::mutex> hold(a->lock);
        count = hvnt_ice_candq_take_all(&a->candidates, lines);
        done = a->gathering_done_pending;
        a->gathering_done_pending = 0;
    }
    for (int i = 0; i < count; ++i) emit(a, HVNT_ICE_SIG_LOCAL_CANDIDATE, lines[i]);
    if (done) emit(a, HVNT_ICE_SIG_GATHERING_DONE, "");
}

void push_description(NiceIce* a, const char* text) {
    // With TURN configured, the peer's restart is read as its move to the relay, so this side
    // follows and uses up its own one-shot fallback. Without TURN it restarts in the mode it had.
    if (a->have_remote) {
        if (a->turn_configured && !a->force_relay) {
            a->force_relay = 1;
            a->relay_fallback_done = 1;
            say("hvnt_ice: peer ICE restart — adopting force_relay\n");
        }
        if (!nice_restart(a)) return;
    }
    if (!a->nice) return;
    const char* sdp = text;
    char stripped[kSdpText];
    if (a->force_relay && hvnt_ice_strip_non_relay(text, stripped, sizeof stripped) == 0)
        sdp = stripped;
    // On a parse error have_remote stays 0, so the next description is treated as a first one and
    // causes no restart. A result of zero is fine, since candidates can follow separately.
    if (nice_agent_parse_remote_sdp(a->nice, sdp) < 0) return;
    a->have_remote = 1;
    // A non-controlling agent starts gathering now, whether or not it was asked to before. A
    // controlling one waits for its start call unless a deferred request is still open.
    if (!(a->controlling && !a->gathering_deferred) && !a->gathering_started) gather(a);
}

void push_candidate(NiceIce* a, const char* text) {
    // Relay-only mode applies to the peer's candidates too, and the ones dropped here are not
    // counted below.
    if (!a->nice || (a->force_relay && !std::strstr(text, " typ relay"))) return;
    ++a->remote_candidates;
    if (hvnt_ice_candidate_address_class(text) == HVNT_ICE_ADDR_PUBLIC)
        ++a->public_remote_candidates;
    // The two extra bytes hold the "a=" prefix that libnice's parser expects: a text of 2047
    // characters, the prefix and the terminator fill the 2050 bytes exactly.
    char line[HVNT_ICE_SIGNAL_TEXT + 2];
    std::snprintf(line, sizeof line, "%s%s", std::strncmp(text, "a=", 2) ? "a=" : "", text);
    NiceCandidate* c = nice_agent_parse_remote_candidate_sdp(a->nice, a->stream, line);
    if (!c) return;
    GSList* list = g_slist_append(nullptr, c);
    // Adds to the candidates already known. libnice keeps its own copy, so both the list and the
    // candidate are freed here.
    nice_agent_set_remote_candidates(a->nice, a->stream, kComponent, list);
    g_slist_free(list);
    nice_candidate_free(c);
}

void nice_push_signal(HvntIceAgent* agent, const HvntIceSignal* signal) {
    NiceIce* a = as_nice(agent);
    char text[HVNT_ICE_SIGNAL_TEXT];
    std::memcpy(text, signal->text, sizeof text);
    // The terminator is forced on the copy, so the string functions below stop inside the buffer
    // whatever the sender put in it.
    text[sizeof text - 1] = '\0';
    switch (signal->kind) {
    case HVNT_ICE_SIG_REMOTE_DESCRIPTION:
        if (!a->frozen && text[0]) push_description(a, text);
        break;
    case HVNT_ICE_SIG_REMOTE_CANDIDATE:
        if (!a->frozen && text[0]) push_candidate(a, text);
        break;
    case HVNT_ICE_SIG_GATHERING_DONE:
        // Lets libnice conclude that the checks have failed instead of waiting for more
        // candidates. This signal and the role take effect on a frozen agent too.
        if (a->nice) nice_agent_peer_candidate_gathering_done(a->nice, a->stream);
        break;
    case HVNT_ICE_SIG_ROLE: {
        const int was = a->controlling;
        a->controlling = signal->flag != 0;
        if (a->nice) g_object_set(a->nice, "controlling-mode", gboolean(a->controlling), nullptr);
        // A start call on a non-controlling agent returned 0 and left the request deferred; when
        // the role flag then arrives as 1, gathering begins here without a second start call.
        if (!was && a->controlling && a->gathering_deferred && !a->gathering_started) gather(a);
        break;
    }
    default: break;
    }
}

int nice_send(HvntIceAgent* agent, const void* data, size_t length) {
    NiceIce* a = as_nice(agent);
    // Read without the lock, so the state may just have changed; libnice still has the last word,
    // and its negative result becomes -1.
    const int st = a->state.load(std::memory_order_relaxed);
    if (!a->nice || (st != HVNT_ICE_CONNECTED && st != HVNT_ICE_COMPLETED) ||
        length > HVNT_ICE_RX_BYTES)
        return -1;
    const gint sent = nice_agent_send(a->nice, a->stream, kComponent, guint(length),
                                      static_cast<const gchar*>(data));
    return sent < 0 ? -1 : int(sent);
}

int nice_recv_at(HvntIceAgent* agent, void* buffer, size_t capacity, size_t* length,
                 uint64_t* arrival) {
    NiceIce* a = as_nice(agent);
    std::lock_guard<std::mutex> hold(a->lock);
    return hvnt_ice_rxq_pop(&a->rx, buffer, capacity, length, arrival);
}

int nice_state(const HvntIceAgent* agent) {
    return as_nice(agent)->state.load(std::memory_order_relaxed);
}

void nice_selected_info(HvntIceAgent* agent, char* type, size_t type_capacity, char* local_addr,
                        size_t local_capacity, char* remote_addr, size_t remote_capacity) {
    NiceIce* a = as_nice(agent);
    char ll[512], rl[512], la[64], ra[64];
    int have;
    {
        // Copied in one locked step, so the local and remote halves come from the same report.
        std::lock_guard<std::mutex> hold(a->lock);
        have = a->have_selected;
        std::memcpy(ll, a->selected_local, sizeof ll);
        std::memcpy(rl, a->selected_remote, sizeof rl);
        std::memcpy(la, a->selected_local_addr, sizeof la);
        std::memcpy(ra, a->selected_remote_addr, sizeof ra);
    }
    if (type) copy_text(type, type_capacity, have ? hvnt_ice_path_type(ll, rl) : "unknown");
    // Without a pair the address buffers are left alone; the dispatching function has already
    // emptied them.
    if (have && local_addr) copy_text(local_addr, local_capacity, la);
    if (have && remote_addr) copy_text(remote_addr, remote_capacity, ra);
}

void nice_set_emit(HvntIceAgent* agent, HvntIceEmitFn emit_fn, void* user) {
    NiceIce* a = as_nice(agent);
    // No lock is needed: the callback and its user pointer are read by emit alone, which runs on
    // the owner's thread.
    a->emit = emit_fn;
    a->user = user;
}

// The relay restart is the one place that lifts the freeze again.
void nice_freeze(HvntIceAgent* agent) { as_nice(agent)->frozen = 1; }
int nice_is_frozen(const HvntIceAgent* agent) { return as_nice(agent)->frozen; }

uint32_t nice_recv_drops(const HvntIceAgent* agent) {
    // The cast removes const because taking the lock changes the mutex.
    NiceIce* a = const_cast<NiceIce*>(as_nice(agent));
    std::lock_guard<std::mutex> hold(a->lock);
    return a->rx.drops;
}

// Tells whether TURN was configured, not whether its server name could be resolved.
int nice_has_turn(const HvntIceAgent* agent) { return as_nice(agent)->turn_configured; }
int nice_is_force_relay(const HvntIceAgent* agent) { return as_nice(agent)->force_relay; }
int nice_relay_fallback_done(const HvntIceAgent* agent) {
    return as_nice(agent)->relay_fallback_done;
}
void nice_mark_relay_fallback_done(HvntIceAgent* agent) { as_nice(agent)->relay_fallback_done = 1; }

int nice_remote_only_private(const HvntIceAgent* agent) {
    const NiceIce* a = as_nice(agent);
    // Three private candidates give 1; if one of the three is public the result is 0, and so it is
    // before any candidate has arrived.
    return a->remote_candidates > 0 && a->public_remote_candidates == 0;
}

int nice_restart_force_relay(HvntIceAgent* agent) {
    NiceIce* a = as_nice(agent);
    // The one attempt may already have been used up by an earlier call, by the owner marking it
    // done, or by following the peer's restart.
    if (!a->turn_configured || a->relay_fallback_done) return -1;
    a->force_relay = 1;
    a->relay_fallback_done = 1;
    say("hvnt_ice: auto TURN fallback — restarting ICE with force_relay (STUN/host path failed or "
        "stalled)\n");
    // The new session needs the peer's new description and candidates, which a frozen agent would
    // ignore.
    a->frozen = 0;
    if (!nice_restart(a)) return -1;
    // A controlling agent emits a new description at once, which a peer that already has one takes
    // as a restart. A non-controlling agent defers and returns 0 until the peer's description
    // comes.
    return gather(a);
}

// The entries are matched by position, so their order must follow the fields of HvntIceAgentOps.
const HvntIceAgentOps kNiceOps = {
    nice_create,          nice_destroy,        nice_start_gathering,
    nice_poll,            nice_push_signal,    nice_send,
    nice_recv_at,         nice_state,          nice_selected_info,
    nice_set_emit,        nice_freeze,         nice_is_frozen,
    nice_recv_drops,      nice_has_turn,       nice_is_force_relay,
    nice_relay_fallback_done, nice_mark_relay_fallback_done, nice_remote_only_private,
    nice_restart_force_relay,
};

HvntIceAgent* nice_create(const HvntIceConfig* config, HvntIceEmitFn emit_fn, void* user) {
    NiceIce* a = new (std::nothrow) NiceIce();
    if (!a) return nullptr;
    a->ops = &kNiceOps;
    a->emit = emit_fn;
    a->user = user;
    copy_text(a->stun_host, sizeof a->stun_host, config->stun_host);
    copy_text(a->turn_host, sizeof a->turn_host, config->turn_host);
    copy_text(a->turn_username, sizeof a->turn_username, config->turn_username);
    copy_text(a->turn_password, sizeof a->turn_password, config->turn_password);
    copy_text(a->bind_address, sizeof a->bind_address, config->bind_address);
    // Only the credential pointers are tested, so empty strings count as credentials.
    a->turn_configured = a->turn_host[0] && config->turn_username && config->turn_password;
    a->stun_port = config->stun_port;
    a->turn_port = config->turn_port;
    a->local_port = config->local_port;
    a->controlling = config->controlling != 0;
    a->force_relay = config->force_relay != 0;
    if (a->force_relay)
        say(a->turn_configured
                ? "hvnt_ice: force_relay — strip non-relay from SDP/trickle (no STUN/srflx; "
                  "libnice may still gather local host)\n"
                : "hvnt_ice: force_relay set but no TURN server in HvntIceConfig — agent created "
                  "without relay\n");
    // nice_up has already released its parts and started no thread, so deleting the record is
    // enough.
    if (!nice_up(a)) {
        delete a;
        return nullptr;
    }
    return a;
}

}  // namespace

extern "C" const HvntIceAgentOps* hvnt_ice_agent_builtin_ops(void) { return &kNiceOps; }
