// hvnt_ice_agent.cpp — the ICE agent calls, dispatched to the implementation that made each agent
// (see hvnt_ice_agent.h).
#include "libs/netplay/hvnt_ice_agent.h"

#include "libs/netplay/hvnt_ice_text.h"

namespace {

// Forwards agent calls through the operation table stored in the agent itself, so g_ops decides
// who makes the next agent and has no effect on existing ones. Null agents and unusable buffers
// are answered here, which lets an implementation dereference its arguments at once. The ping
// helpers at the end are built on send and recv_at and hold no state of their own. g_ops has no
// lock, so switching implementations and creating agents belong on the same thread.
const HvntIceAgentOps* g_ops = nullptr;  // null: the built-in implementation

const HvntIceAgentOps* current_ops() { return g_ops ? g_ops : hvnt_ice_agent_builtin_ops(); }

}  // namespace

extern "C" {

// Returns the table in effect rather than the raw g_ops: the first call gives back the built-in
// table, not null, and passing that result in again restores it. The pointer is stored without
// copying the table, so the table must outlive its use.
const HvntIceAgentOps* hvnt_ice_agent_use_ops(const HvntIceAgentOps* ops) {
    const HvntIceAgentOps* old = current_ops();
    g_ops = ops;
    return old;
}

HvntIceAgent* hvnt_ice_agent_create(const HvntIceConfig* config, HvntIceEmitFn emit, void* user) {
    const HvntIceAgentOps* ops = current_ops();
    // Only `create` is checked. A table that makes no agents may leave its other entries null,
    // since no agent will carry it.
    if (!config || !ops || !ops->create) return nullptr;
    return ops->create(config, emit, user);
}

void hvnt_ice_agent_destroy(HvntIceAgent* agent) {
    if (agent) agent->ops->destroy(agent);
}

int hvnt_ice_agent_start_gathering(HvntIceAgent* agent) {
    return agent ? agent->ops->start_gathering(agent) : -1;
}

void hvnt_ice_agent_poll(HvntIceAgent* agent) {
    if (agent) agent->ops->poll(agent);
}

void hvnt_ice_agent_push_signal(HvntIceAgent* agent, const HvntIceSignal* signal) {
    if (agent && signal) agent->ops->push_signal(agent, signal);
}

int hvnt_ice_agent_send(HvntIceAgent* agent, const void* data, size_t length) {
    // A length of zero is an error here, so an empty datagram cannot be sent.
    if (!agent || !data || !length) return -1;
    return agent->ops->send(agent, data, length);
}

int hvnt_ice_agent_recv(HvntIceAgent* agent, void* buffer, size_t capacity, size_t* length) {
    return hvnt_ice_agent_recv_at(agent, buffer, capacity, length, nullptr);
}

int hvnt_ice_agent_recv_at(HvntIceAgent* agent, void* buffer, size_t capacity, size_t* length,
                           uint64_t* arrival) {
    if (!agent || !buffer || !capacity || !length) return -1;
    return agent->ops->recv_at(agent, buffer, capacity, length, arrival);
}

int hvnt_ice_agent_state(const HvntIceAgent* agent) {
    // A null agent reads as idle, not failed, so a caller waiting for the failed state must check
    // its pointer itself.
    return agent ? agent->ops->state(agent) : HVNT_ICE_IDLE;
}

const char* hvnt_ice_state_name(int state) {
    switch (state) {
    case HVNT_ICE_IDLE: return "idle";
    case HVNT_ICE_GATHERING: return "gathering";
    case HVNT_ICE_CONNECTING: return "connecting";
    case HVNT_ICE_CONNECTED: return "connected";
    case HVNT_ICE_COMPLETED: return "completed";
    case HVNT_ICE_FAILED: return "failed";
    default: return "unknown";
    }
}

void hvnt_ice_agent_selected_info(HvntIceAgent* agent, char* type, size_t type_capacity,
                                  char* local_addr, size_t local_capacity, char* remote_addr,
                                  size_t remote_capacity) {
    // Emptied before the agent is checked, so the caller can print the buffers even when there is
    // no agent.
    if (type && type_capacity) type[0] = '\0';
    if (local_addr && local_capacity) local_addr[0] = '\0';
    if (remote_addr && remote_capacity) remote_addr[0] = '\0';
    if (!agent) return;
    // A buffer of zero capacity is passed on as null, so the implementation can test the pointer
    // alone before writing.
    agent->ops->selected_info(agent, type_capacity ? type : nullptr, type_capacity,
                              local_capacity ? local_addr : nullptr, local_capacity,
                              remote_capacity ? remote_addr : nullptr, remote_capacity);
}

void hvnt_ice_agent_set_emit(HvntIceAgent* agent, HvntIceEmitFn emit, void* user) {
    if (agent) agent->ops->set_emit(agent, emit, user);
}

void hvnt_ice_agent_freeze(HvntIceAgent* agent) {
    if (agent) agent->ops->freeze(agent);
}

int hvnt_ice_agent_is_frozen(const HvntIceAgent* agent) {
    return agent ? agent->ops->is_frozen(agent) : 0;
}

uint32_t hvnt_ice_agent_recv_drops(const HvntIceAgent* agent) {
    return agent ? agent->ops->recv_drops(agent) : 0;
}

int hvnt_ice_agent_has_turn(const HvntIceAgent* agent) {
    return agent ? agent->ops->has_turn(agent) : 0;
}

int hvnt_ice_agent_is_force_relay(const HvntIceAgent* agent) {
    return agent ? agent->ops->is_force_relay(agent) : 0;
}

int hvnt_ice_agent_relay_fallback_done(const HvntIceAgent* agent) {
    return agent ? agent->ops->relay_fallback_done(agent) : 0;
}

void hvnt_ice_agent_mark_relay_fallback_done(HvntIceAgent* agent) {
    if (agent) agent->ops->mark_relay_fallback_done(agent);
}

int hvnt_ice_agent_remote_only_private(const HvntIceAgent* agent) {
    return agent ? agent->ops->remote_only_private(agent) : 0;
}

int hvnt_ice_agent_restart_force_relay(HvntIceAgent* agent) {
    return agent ? agent->ops->restart_force_relay(agent) : -1;
}

void hvnt_ice_ping_send(HvntIceAgent* agent, const char* tag, char kind, uint64_t sent,
                        unsigned hold) {
    char text[48];
    const int n = hvnt_ice_ping_format(text, sizeof text, tag, kind, sent, hold);
    // The result of the send is dropped: a ping on an agent that is not connected is simply lost.
    if (n > 0) hvnt_ice_agent_send(agent, text, size_t(n));
}

void hvnt_ice_ping_take(HvntIceAgent* agent, const char* tag, uint64_t now,
                        void (*on_sample)(int sample_ms, void* user), void* user) {
    char buf[64];
    size_t n = 0;
    uint64_t arrival = 0;
    // Drains the queue until recv_at reports it empty, and datagrams of other kinds are consumed
    // too, so the owner must not expect to read them afterwards. A text longer than 63 bytes
    // arrives cut.
    while (hvnt_ice_agent_recv_at(agent, buf, sizeof buf - 1, &n, &arrival) == 0) {
        char kind = 0;
        uint64_t sent = 0, hold = 0;
        if (!hvnt_ice_ping_parse(buf, n, tag, &kind, &sent, &hold)) continue;
        if (kind == 'P') {
            // `sent` goes back unchanged, so the pinging side compares it with its own clock. With
            // arrival 1000 and now 1012 the hold is 12. A datagram can arrive after the caller
            // took `now`; the unsigned difference would then wrap to a huge value, so the hold is
            // 0.
            hvnt_ice_ping_send(agent, tag, 'Q', sent, unsigned(now > arrival ? now - arrival : 0));
        } else if (kind == 'Q') {
            const int sample = hvnt_ice_ping_sample(arrival, sent, hold);
            // A negative sample is discarded instead of being reported as a round trip.
            if (sample >= 0 && on_sample) on_sample(sample, user);
        }
    }
}

}  // extern "C"
