// adapter_fixture.h — the launcher's view of the adapter for the tests: the callback table, a
// fresh adapter state for every test, and a loopback peer socket that plays the other process.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/netplay/adapter/lan_lobby_net.h"
#include "runtime/netplay/adapter/netplay_adapter.h"
#include "tests/netplay/loopback.h"
#include "tests/support/test_files.h"

// A UDP socket bound to 127.0.0.1 on an ephemeral port.
class LoopPeer {
public:
    LoopPeer();
    ~LoopPeer();
    uint16_t port() const { return port_; }
    void send(const std::string& text, const HvntSockAddr& to) const;
    // The next datagram within `ms` (polling), or empty; `from` receives its sender.
    std::string receive(int ms, HvntSockAddr* from = nullptr) const;

private:
    HvntSocket sock_ = HVNT_INVALID_SOCKET;
    uint16_t port_ = 0;
};

// A free UDP port in a high range (bound on all interfaces and released).
uint16_t free_udp_port();

// Hosts a LAN room "Room" on 127.0.0.1 at a free port, through the table; returns the port.
uint16_t host_lan_room(const HolvanLauncherCNetplayCallbacks& cb);

class AdapterTest : public ::testing::Test {
protected:
    AdapterTest();
    ~AdapterTest() override;
    const HolvanLauncherCNetplayCallbacks& cb() const { return table_; }
    TempDir dir_;

private:
    HolvanLauncherCNetplayCallbacks table_{};
};
