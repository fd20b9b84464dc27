// fake_ice.h — in-process ICE agents for the session tests: agents made while a FakeIceNet is
// installed find each other through the descriptions they exchange, connect on the fake network's
// rules and pass datagrams straight into each other's queues.
//
// The network decides what can connect: a direct pair (host or server-reflexive candidates) unless
// `direct_blocked`, a relay pair only between relay-only agents that both have a TURN server.
// Agents advance one state per poll (gathering, connecting, connected, completed) once both hold
// each other's description and a usable candidate; `hold_connected` stops them at connected, and
// a test can force any agent's state. Datagrams can be lost (`loss_pct`) or, on a direct pair,
// vanish altogether (`direct_black_hole`). Candidate addresses are private (192.168.x.y) unless
// the agent has a STUN server, which adds a public server-reflexive one; a relayed candidate is
// gathered only in relay-only mode, so before a fall-back to TURN a peer without STUN shows
// private addresses alone.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "libs/netplay/hvnt_ice_agent.h"

namespace hvnt_test {

struct FakeIceAgent;

struct FakeIceNet {
    bool direct_blocked = false;
    bool direct_black_hole = false;
    bool hold_connected = false;
    uint32_t loss_pct = 0;
    uint32_t rng = 0x2545F491u;
    int next_id = 1;
    std::vector<FakeIceAgent*> agents;  // alive, in creation order

    FakeIceNet();  // installs the fake implementation (one net at a time)
    ~FakeIceNet();  // restores the previous one; agents still alive must be gone by then
    FakeIceNet(const FakeIceNet&) = delete;
    FakeIceNet& operator=(const FakeIceNet&) = delete;

    FakeIceAgent* find(int id) const;
    bool lose();  // draws one loss decision

private:
    const HvntIceAgentOps* previous_ = nullptr;
};

struct FakeIceDatagram {
    std::vector<uint8_t> bytes;
    uint64_t arrival = 0;
};

struct FakeIceAgent : HvntIceAgent {
    FakeIceNet* net = nullptr;
    int id = 0;
    int gen = 0;  // bumped by every restart
    HvntIceEmitFn emit = nullptr;
    void* user = nullptr;
    bool has_stun = false, has_turn = false, controlling = false, force_relay = false;
    bool fallback_done = false, frozen = false;
    int state = HVNT_ICE_IDLE;
    int forced_state = -1;  // >= 0: the state a test imposes
    bool gathering_started = false, deferred = false, gathering_done_pending = false;
    bool have_remote = false, remote_gathering_done = false;
    int peer_id = 0, peer_gen = -1;
    bool remote_direct = false, remote_relay = false, remote_public = false;
    uint32_t remote_count = 0, public_count = 0;
    std::deque<std::string> candidates;  // to emit, at most 32
    std::deque<FakeIceDatagram> rx;      // at most 256
    uint32_t drops = 0;
    uint32_t sent = 0;
    std::string selected;  // the pair's type once connected
};

// The agents of `net` in creation order (a session's agents are created in seat order).
FakeIceAgent* fake_agent(const FakeIceNet& net, size_t index);

// A signal as the lobby carries it: emitted kinds 1 and 3 become 2 and 4.
HvntIceSignal as_received(const HvntIceSignal& emitted);

}  // namespace hvnt_test
