// netns_lab.cpp — see netns_lab.h.
#include "tests/netplay/netns_lab.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace hvnt_test {

namespace {

// The standard output of `cmd`, or "" when it could not run.
std::string output_of(const std::string& cmd) {
    std::string out;
    if (std::FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Ends every process in namespace `ns` (the lab's own: the programs a test started there, the
// switches and filters) and deletes the namespace.
void remove_namespace(const std::string& ns) {
    for (int round = 0; round < 50; ++round) {
        const std::vector<std::string> pids = words(output_of("ip netns pids " + shell_quoted(ns) + " 2>/dev/null"));
        if (pids.empty()) break;
        for (const std::string& p : pids) ::kill(pid_t(std::atoi(p.c_str())), SIGKILL);
        ::usleep(20000);
    }
    std::system(("ip netns del " + shell_quoted(ns) + " 2>/dev/null").c_str());
}

// Namespaces of labs whose test process is gone: "vsk<pid>-...".
void remove_stale_labs() {
    for (const std::string& name : words(output_of("ip netns list 2>/dev/null"))) {
        if (name.rfind("vsk", 0) != 0) continue;
        const size_t dash = name.find('-');
        if (dash == std::string::npos || dash == 3) continue;
        const std::string digits = name.substr(3, dash - 3);
        if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = pid_t(std::atol(digits.c_str()));
        if (pid == ::getpid() || (::kill(pid, 0) != 0 && errno == ESRCH)) remove_namespace(name);
    }
}

bool have_tool(const char* name) {
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace

NetnsLab::NetnsLab(std::string prefix, int hosts, std::string dir)
    : prefix_(std::move(prefix)), hosts_(hosts), dir_(std::move(dir)) {}

std::unique_ptr<NetnsLab> NetnsLab::make(int hosts, std::string* why) {
    std::string reason;
    std::unique_ptr<NetnsLab> lab;
    if (hosts < 1 || hosts > 8) {
        reason = "a lab holds 1 to 8 hosts";
    } else if (::geteuid() != 0) {
        reason = "network namespaces need root";
    } else if (!have_tool("ip")) {
        reason = "the ip tool (iproute2) is missing";
    } else {
        remove_stale_labs();
        const std::string prefix = "vsk" + std::to_string(::getpid());
        const fs::path dir = fs::temp_directory_path() / (prefix + "-lab");
        fs::remove_all(dir);
        fs::create_directories(dir);
        lab.reset(new NetnsLab(prefix, hosts, dir.string()));
        if (!lab->build(&reason)) lab.reset();
    }
    if (why) *why = reason;
    return lab;
}

NetnsLab::~NetnsLab() {
    for (int i = 0; i < hosts_; ++i) remove_namespace(ns(i));
    remove_namespace(prefix_ + "-sw");
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

std::string NetnsLab::missing_link_tools() {
    if (!have_tool("vde_switch") || !have_tool("wirefilter")) return "vde_switch and wirefilter (Debian's vde2) are missing";
    if (!have_tool("nft")) return "nft (Debian's nftables) is missing";
    return "";
}

std::string NetnsLab::ns(int i) const { return prefix_ + "-h" + std::to_string(i); }
std::string NetnsLab::address(int i) const { return "198.18.0." + std::to_string(i + 1); }
std::string NetnsLab::exec(int i) const { return "ip netns exec " + ns(i); }

namespace {

// Runs each command in turn; false with the failing command and its words in `why`.
bool run_all(const std::vector<std::string>& cmds, const std::string& log, std::string* why) {
    for (const std::string& c : cmds) {
        if (std::system((c + " >" + shell_quoted(log) + " 2>&1").c_str()) != 0) {
            *why = "`" + c + "` failed: " + read_file(log);
            return false;
        }
    }
    return true;
}

}  // namespace

bool NetnsLab::build(std::string* why) {
    const std::string sw = prefix_ + "-sw";
    const std::string log = dir_ + "/cmd.log";
    std::vector<std::string> cmds = {"ip netns add " + sw, "ip -n " + sw + " link set lo up",
                                     "ip -n " + sw + " link add br0 type bridge", "ip -n " + sw + " link set br0 up"};
    for (int i = 0; i < hosts_; ++i) {
        const std::string h = ns(i), port = "p" + std::to_string(i);
        cmds.push_back("ip netns add " + h);
        cmds.push_back("ip -n " + h + " link set lo up");
        cmds.push_back("ip link add eth0 netns " + h + " type veth peer name " + port + " netns " + sw);
        cmds.push_back("ip -n " + h + " addr add " + address(i) + "/24 dev eth0");
        cmds.push_back("ip -n " + h + " link set eth0 up");
        cmds.push_back("ip -n " + h + " route add default dev eth0");
        cmds.push_back("ip -n " + sw + " link set " + port + " master br0");
        cmds.push_back("ip -n " + sw + " link set " + port + " up");
    }
    if (run_all(cmds, log, why)) return true;
    *why = "network namespaces cannot be made here: " + *why;
    return false;
}

bool NetnsLab::delay(int i, int ms, int jitter_ms, std::string* why) {
    if (*why = missing_link_tools(); !why->empty()) return false;
    // Host i's port moves from the lab's bridge to a bridge of its own with tap A; vde_switch hubs
    // tap A, and wirefilter carries everything between that hub and tap B, which sits on the lab's
    // bridge, delayed both ways.
    const std::string sw = prefix_ + "-sw", n = std::to_string(i), in_sw = "ip -n " + sw + " ";
    const std::string sock = dir_ + "/vde" + n, log = dir_ + "/vde" + n + ".log";
    const std::string filter = "wirefilter -v " + sock + ":tap://tb" + n + " -d " + std::to_string(ms) + "+" +
                               std::to_string(jitter_ms);
    const std::vector<std::string> cmds = {
        in_sw + "link set p" + n + " nomaster",
        in_sw + "link add bd" + n + " type bridge",
        in_sw + "link set bd" + n + " up",
        in_sw + "link set p" + n + " master bd" + n,
        in_sw + "tuntap add dev ta" + n + " mode tap",
        in_sw + "tuntap add dev tb" + n + " mode tap",
        in_sw + "link set ta" + n + " master bd" + n,
        in_sw + "link set tb" + n + " master br0",
        in_sw + "link set ta" + n + " up",
        in_sw + "link set tb" + n + " up",
        "ip netns exec " + sw + " vde_switch --daemon --hub --tap ta" + n + " --sock " + sock + " </dev/null",
    };
    if (!run_all(cmds, log, why)) return false;
    // The switch's parent returns before the daemon has made its control socket, and wirefilter
    // refuses a socket that is not there yet.
    std::error_code ec;
    for (int t = 0; t < 200 && !std::filesystem::exists(sock + "/ctl", ec); ++t) ::usleep(10000);
    const std::string start =
        "ip netns exec " + sw + " setsid -f sh -c " + shell_quoted("sleep infinity | " + filter) + " </dev/null";
    if (!run_all({start}, log, why)) return false;
    // The filter has its hub's socket open once it says that it starts.
    for (int t = 0; t < 200; ++t) {
        if (read_file(log).find("starting") != std::string::npos) return true;
        ::usleep(10000);
    }
    *why = "wirefilter did not start: " + read_file(log);
    return false;
}

bool NetnsLab::loss(int i, int percent, std::string* why) {
    if (*why = missing_link_tools(); !why->empty()) return false;
    // Dropped on the receiving side: a sender never sees an error, as on a lossy wire.
    const std::string rules = "table inet vessik_loss {\n chain lossy {\n  type filter hook input priority 0;\n"
                              "  meta l4proto udp numgen random mod 100 < " + std::to_string(percent) + " drop\n }\n}\n";
    return run_all({"printf '%s' " + shell_quoted(rules) + " | " + exec(i) + " nft -f -"}, dir_ + "/nft.log", why);
}

bool NetnsLab::route_only_to(int i, int j, std::string* why) {
    if (*why = missing_link_tools(); !why->empty()) return false;
    const std::string in_h = "ip -n " + ns(i) + " route ";
    // IPv6 goes too: its link-local addresses would reach every host on the lab's bridge.
    const std::string no_v6 = exec(i) + " sh -c " + shell_quoted("echo 1 > /proc/sys/net/ipv6/conf/all/disable_ipv6");
    // Routes alone do not part hosts on one link: a sender that names its interface (as the ICE
    // library's sockets did in this lab) reaches every neighbour without a route. The filter does.
    const std::string j_only = address(j) + " drop\n }\n";
    // Only the lab's link is filtered: what a host sends to its own address stays its own.
    const std::string rules = "table ip vessik_apart {\n chain out {\n  type filter hook output priority 0;\n"
                              "  oifname \"eth0\" ip daddr 198.18.0.0/24 ip daddr != " + j_only +
                              " chain in {\n  type filter hook input priority 0;\n"
                              "  iifname \"eth0\" ip saddr 198.18.0.0/24 ip saddr != " + j_only + "}\n";
    return run_all({no_v6, in_h + "del default", in_h + "del 198.18.0.0/24", in_h + "add " + address(j) + "/32 dev eth0",
                    "printf '%s' " + shell_quoted(rules) + " | " + exec(i) + " nft -f -"},
                   dir_ + "/route.log", why);
}

}  // namespace hvnt_test
