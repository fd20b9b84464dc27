// netns_lab.h — a private network of test hosts in network namespaces, for the tests that play
// netplay between two computers. Each host is a namespace of its own with one interface, "eth0",
// holding 198.18.0.N/24 (the benchmarking range, which no real network uses) and a default route
// through it, so that a limited broadcast reaches the other hosts. Every host's link ends on one
// bridge in a switch namespace. A host's link can be given a delay with jitter (both directions, by
// vde_switch and wirefilter between two taps, as this kernel has no netem) and its incoming UDP a
// loss rate (nftables). Nothing leaves the lab: its namespaces have no link to any other network.
//
// The lab removes its namespaces and ends the processes in them when it is destroyed; a lab that a
// killed test left behind (its process gone) is removed when the next one is made. Needs root and
// the ip tool; `make` says why when it cannot build the lab, and the test skips.
#pragma once

#include <memory>
#include <string>

namespace hvnt_test {

class NetnsLab {
public:
    // A lab of `hosts` hosts (1 to 8), or null with the reason in `why`.
    static std::unique_ptr<NetnsLab> make(int hosts, std::string* why);
    // What is missing for `delay` and `loss` (vde2, nftables), or "".
    static std::string missing_link_tools();
    ~NetnsLab();
    NetnsLab(const NetnsLab&) = delete;
    NetnsLab& operator=(const NetnsLab&) = delete;

    int hosts() const { return hosts_; }
    // Host `i`'s namespace, its address ("198.18.0.<i+1>") and the command prefix that runs a
    // program there ("ip netns exec NAME").
    std::string ns(int i) const;
    std::string address(int i) const;
    std::string exec(int i) const;

    // Delays host `i`'s link by `ms` ± `jitter_ms` in each direction; false with the reason in `why`
    // (wirefilter or vde_switch missing, or a step that failed).
    bool delay(int i, int ms, int jitter_ms, std::string* why);
    // Drops `percent` % of the UDP datagrams host `i` receives; false with the reason in `why`.
    bool loss(int i, int percent, std::string* why);
    // Leaves host `i` a route to host `j` only (no default route, none to the rest of the lab, no
    // IPv6) and a filter that drops what it sends to or gets from the rest of the lab, as two
    // computers behind networks that never meet reach nothing but a server both can reach; false
    // with the reason in `why`.
    bool route_only_to(int i, int j, std::string* why);

private:
    NetnsLab(std::string prefix, int hosts, std::string dir);
    bool build(std::string* why);
    std::string prefix_;
    int hosts_;
    std::string dir_;  // the lab's folder: command output and the vde sockets
};

}  // namespace hvnt_test
