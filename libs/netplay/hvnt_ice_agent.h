// hvnt_ice_agent.h — the ICE agent: one NAT-traversing datagram link to one peer.
//
// An agent gathers local, server-reflexive (STUN) and relayed (TURN) candidates, trades its
// description and candidates with the peer through an outside signalling channel (the lobby),
// runs the connectivity checks and then carries datagrams. Its owner (the session, the host ICE
// hub, the ICE round-trip probe) calls everything here on one thread; the signals an agent
// produces reach the owner's emit callback on that thread too, from poll, gathering or push,
// never from the agent's own threads.
//
// Whoever carries signals between two agents delivers an emitted local description (kind 1) as a
// remote description (kind 2) and an emitted candidate (kind 3) as a remote candidate (kind 4),
// keeps kind 5 and the flag, and copies the text unchanged.
//
// The agents are made by an implementation (`HvntIceAgentOps`): the built-in one of this build, or
// one a caller installs with `hvnt_ice_agent_use_ops` (tests use an in-process pair). Every agent
// keeps the implementation it was created with.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

#define HVNT_ICE_SIGNAL_TEXT 2048
#define HVNT_ICE_SLOT_NONE 255

enum HvntIceSignalKind {
    HVNT_ICE_SIG_LOCAL_DESCRIPTION = 1,   // emitted: our description
    HVNT_ICE_SIG_REMOTE_DESCRIPTION = 2,  // pushed: the peer's description
    HVNT_ICE_SIG_LOCAL_CANDIDATE = 3,     // emitted: one candidate line of ours
    HVNT_ICE_SIG_REMOTE_CANDIDATE = 4,    // pushed: one candidate line of the peer's
    HVNT_ICE_SIG_GATHERING_DONE = 5,      // both ways: that side's gathering finished
    HVNT_ICE_SIG_ROLE = 6,                // pushed: flag non-zero makes the agent controlling
};

enum HvntIceState {
    HVNT_ICE_IDLE = 0,
    HVNT_ICE_GATHERING = 1,
    HVNT_ICE_CONNECTING = 2,
    HVNT_ICE_CONNECTED = 3,
    HVNT_ICE_COMPLETED = 4,
    HVNT_ICE_FAILED = 5,
};

// Read only while the agent is created. Ports of 0 mean 3478 for the servers and any for the
// local port. A TURN server is configured only when `turn_host` is non-empty and both
// credentials are non-null.
typedef struct HvntIceConfig {
    const char* stun_host;  // null or empty: no STUN server
    uint16_t stun_port;
    const char* turn_host;
    uint16_t turn_port;
    const char* turn_username;
    const char* turn_password;
    const char* bind_address;  // null or empty: any
    uint16_t local_port;
    uint8_t controlling;  // 0: gather only once the peer's description has arrived
    uint8_t force_relay;  // relay-only: every non-relay candidate is hidden from the peer
} HvntIceConfig;

// One signalling message, emitted by an agent or pushed into one.
typedef struct HvntIceSignal {
    uint32_t kind;  // HvntIceSignalKind
    uint8_t flag;   // kind 6: the controlling bit; the host ICE hub: its ICE generation
    uint8_t slot;   // HVNT_ICE_SLOT_NONE from an agent; a hub bridge puts the guest seat here
    char text[HVNT_ICE_SIGNAL_TEXT];  // NUL-terminated
} HvntIceSignal;

typedef void (*HvntIceEmitFn)(const HvntIceSignal* signal, void* user);

typedef struct HvntIceAgent HvntIceAgent;

// A new agent, or null (no configuration, no memory, or the implementation refused it).
HvntIceAgent* hvnt_ice_agent_create(const HvntIceConfig* config, HvntIceEmitFn emit, void* user);
void hvnt_ice_agent_destroy(HvntIceAgent* agent);  // null is ignored
// 0 or -1. A non-controlling agent without the peer's description only defers gathering.
int hvnt_ice_agent_start_gathering(HvntIceAgent* agent);
// Emits the queued local candidates and the end of gathering through the emit callback.
void hvnt_ice_agent_poll(HvntIceAgent* agent);
void hvnt_ice_agent_push_signal(HvntIceAgent* agent, const HvntIceSignal* signal);
// The length sent, or -1 before the connected state or when the datagram was refused.
int hvnt_ice_agent_send(HvntIceAgent* agent, const void* data, size_t length);
// 0 and the oldest queued datagram (cut to `capacity`), or -1 when none is queued.
int hvnt_ice_agent_recv(HvntIceAgent* agent, void* buffer, size_t capacity, size_t* length);
// As recv, with the datagram's arrival time (monotonic ms; `arrival` may be null).
int hvnt_ice_agent_recv_at(HvntIceAgent* agent, void* buffer, size_t capacity, size_t* length,
                           uint64_t* arrival);
int hvnt_ice_agent_state(const HvntIceAgent* agent);  // HvntIceState; 0 for null
const char* hvnt_ice_state_name(int state);  // "idle" .. "failed", "unknown" for other values
// The selected path type ("relay", "srflx", "prflx", "host" or "unknown") and the selected local
// and remote addresses; each non-null buffer of non-zero capacity is emptied first.
void hvnt_ice_agent_selected_info(HvntIceAgent* agent, char* type, size_t type_capacity,
                                  char* local_addr, size_t local_capacity, char* remote_addr,
                                  size_t remote_capacity);
// Replaces the emit callback (null stops all emission), for an agent that changes owner.
void hvnt_ice_agent_set_emit(HvntIceAgent* agent, HvntIceEmitFn emit, void* user);
// A frozen agent ignores remote descriptions and candidates and keeps carrying datagrams.
void hvnt_ice_agent_freeze(HvntIceAgent* agent);
int hvnt_ice_agent_is_frozen(const HvntIceAgent* agent);
uint32_t hvnt_ice_agent_recv_drops(const HvntIceAgent* agent);  // lost to a full receive queue
int hvnt_ice_agent_has_turn(const HvntIceAgent* agent);
int hvnt_ice_agent_is_force_relay(const HvntIceAgent* agent);
int hvnt_ice_agent_relay_fallback_done(const HvntIceAgent* agent);
void hvnt_ice_agent_mark_relay_fallback_done(HvntIceAgent* agent);
// 1 when remote candidates were accepted and none had a public IPv4 address.
int hvnt_ice_agent_remote_only_private(const HvntIceAgent* agent);
// The one-shot restart into relay-only mode: 0, or -1 without a TURN server, when it was
// already done, or when the restart failed.
int hvnt_ice_agent_restart_force_relay(HvntIceAgent* agent);

// ---- round-trip pings ----
// Ping texts (hvnt_ice_text.h) over a connected agent, as the host ICE hub and the ICE round-trip
// probe use them with their own tags.

// Sends one ping (kind 'P') or reply ('Q').
void hvnt_ice_ping_send(HvntIceAgent* agent, const char* tag, char kind, uint64_t sent,
                        unsigned hold);
// Reads every queued datagram: pings with `tag` are answered with how long they waited until
// `now`, each valid reply's round trip goes to `on_sample`; anything else is dropped.
void hvnt_ice_ping_take(HvntIceAgent* agent, const char* tag, uint64_t now,
                        void (*on_sample)(int sample_ms, void* user), void* user);

// ---- implementations ----
// An implementation's agent record begins with `HvntIceAgent`, whose `ops` the functions above
// dispatch through (null arguments are handled before). `create` makes a record of its kind.
struct HvntIceAgent {
    const struct HvntIceAgentOps* ops;
};

typedef struct HvntIceAgentOps {
    HvntIceAgent* (*create)(const HvntIceConfig* config, HvntIceEmitFn emit, void* user);
    void (*destroy)(HvntIceAgent* agent);
    int (*start_gathering)(HvntIceAgent* agent);
    void (*poll)(HvntIceAgent* agent);
    void (*push_signal)(HvntIceAgent* agent, const HvntIceSignal* signal);
    int (*send)(HvntIceAgent* agent, const void* data, size_t length);
    int (*recv_at)(HvntIceAgent* agent, void* buffer, size_t capacity, size_t* length,
                   uint64_t* arrival);
    int (*state)(const HvntIceAgent* agent);
    void (*selected_info)(HvntIceAgent* agent, char* type, size_t type_capacity, char* local_addr,
                          size_t local_capacity, char* remote_addr, size_t remote_capacity);
    void (*set_emit)(HvntIceAgent* agent, HvntIceEmitFn emit, void* user);
    void (*freeze)(HvntIceAgent* agent);
    int (*is_frozen)(const HvntIceAgent* agent);
    uint32_t (*recv_drops)(const HvntIceAgent* agent);
    int (*has_turn)(const HvntIceAgent* agent);
    int (*is_force_relay)(const HvntIceAgent* agent);
    int (*relay_fallback_done)(const HvntIceAgent* agent);
    void (*mark_relay_fallback_done)(HvntIceAgent* agent);
    int (*remote_only_private)(const HvntIceAgent* agent);
    int (*restart_force_relay)(HvntIceAgent* agent);
} HvntIceAgentOps;

// The implementation this build makes its agents with.
const HvntIceAgentOps* hvnt_ice_agent_builtin_ops(void);
// Makes later agents with `ops` (null: the built-in one again); returns the one it replaces. For
// tests.
const HvntIceAgentOps* hvnt_ice_agent_use_ops(const HvntIceAgentOps* ops);

}  // extern "C"
