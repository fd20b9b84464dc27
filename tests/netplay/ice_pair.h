// ice_pair.h — two real ICE agents in one process for the agent and match tests: configurations
// with host candidates on 127.0.0.1, a pump that carries the agents' signals across as the lobby
// would, and a coturn TURN server on 127.0.0.1 started by the test when coturn is installed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "libs/netplay/hvnt_ice_agent.h"

namespace hvnt_test {

// Host candidates on 127.0.0.1 only, no servers.
HvntIceConfig loopback_config(bool controlling);

// An emit callback that appends to the std::vector<HvntIceSignal> given as user data.
void collect_signal(const HvntIceSignal* signal, void* user);

struct IcePair {
    HvntIceAgent* a = nullptr;
    HvntIceAgent* b = nullptr;
    std::vector<HvntIceSignal> a_out, b_out;
    std::vector<HvntIceSignal> carried;  // every signal carried, as emitted

    IcePair() = default;
    ~IcePair();
    IcePair(const IcePair&) = delete;
    IcePair& operator=(const IcePair&) = delete;

    bool create(const HvntIceConfig& ca, const HvntIceConfig& cb);
    void carry();  // polls both and hands their signals over
    // Pumps until both are completed (bounded: about 30 s), false otherwise.
    bool run_until_completed();
    // Starts gathering on both and runs until completed.
    bool connect();
};

// coturn on a free UDP port of 127.0.0.1 with one long-term user.
struct TurnServer {
    static constexpr const char* kUser = "vessik";
    static constexpr const char* kPassword = "loopback-only";
    uint16_t port = 0;
    pid_t pid = -1;
    std::string why;  // why it could not start

    TurnServer() = default;
    ~TurnServer();
    TurnServer(const TurnServer&) = delete;
    TurnServer& operator=(const TurnServer&) = delete;
    bool start();
};

}  // namespace hvnt_test
