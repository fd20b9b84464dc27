// ice_pair.cpp — real ICE agent pairs and a coturn server on 127.0.0.1 (see ice_pair.h).
#include "tests/netplay/ice_pair.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "tests/netplay/fake_ice.h"

namespace hvnt_test {

// Connects two ICE agents inside one process and runs a TURN server as a child process, so the
// tests need no outside network. Signals flow from each agent's callback into its own outbox, and
// the pump moves them from there to the opposite agent until both report completion. The agents
// must be created before gathering starts, and pumped afterwards. The server counts as started
// only after it has answered a STUN request, and its destructor stops and reaps the child.
HvntIceConfig loopback_config(bool controlling) {
    HvntIceConfig c{};
    c.bind_address = "127.0.0.1";
    c.controlling = controlling;
    return c;
}

void collect_signal(const HvntIceSignal* signal, void* user) {
    static_cast<std::vector<HvntIceSignal>*>(user)->push_back(*signal);
}

// The body runs before the member vectors are destroyed, so a signal emitted while an agent shuts
// down still has a live outbox to land in.
IcePair::~IcePair() {
    hvnt_ice_agent_destroy(a);
    hvnt_ice_agent_destroy(b);
}

bool IcePair::create(const HvntIceConfig& ca, const HvntIceConfig& cb) {
    // Each agent keeps the address of its outbox as user data, so this object must stay in place
    // while they live. If only one creation succeeds, the destructor still releases that agent.
    a = hvnt_ice_agent_create(&ca, collect_signal, &a_out);
    b = hvnt_ice_agent_create(&cb, collect_signal, &b_out);
    return a && b;
}

void IcePair::carry() {
    hvnt_ice_agent_poll(a);
    hvnt_ice_agent_poll(b);
    for (int side = 0; side < 2; ++side) {
        std::vector<HvntIceSignal> out;
        // Swapping empties the outbox before anything is delivered, so a signal emitted during a
        // push cannot invalidate the loop. Side 0 takes a's signals to b; side 1 takes b's to a.
        out.swap(side ? b_out : a_out);
        for (const HvntIceSignal& s : out) {
            carried.push_back(s);
            const HvntIceSignal r = as_received(s);
            hvnt_ice_agent_push_signal(side ? a : b, &r);
        }
    }
}

bool IcePair::run_until_completed() {
    // 30000 passes with a sleep of at least 1 ms each give the bound of about 30 s.
    for (int i = 0; i < 30000; ++i) {
        carry();
        if (hvnt_ice_agent_state(a) == HVNT_ICE_COMPLETED &&
            hvnt_ice_agent_state(b) == HVNT_ICE_COMPLETED)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

bool IcePair::connect() {
    return hvnt_ice_agent_start_gathering(a) == 0 && hvnt_ice_agent_start_gathering(b) == 0 &&
           run_until_completed();
}

namespace {

sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// A free UDP port of 127.0.0.1, as the kernel hands one out.
uint16_t free_udp_port() {
    // Binding to port 0 lets the kernel choose, and getsockname reads the choice back. A return of
    // 0 means failure, which start() checks for.
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return 0;
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

// True once the server answers a STUN Binding request within 200 ms.
bool answers_binding(uint16_t port) {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return false;
    // A bare 20-byte STUN header: type 0x0001 (Binding request), length 0, the magic cookie
    // 0x2112A442 and a 12-byte transaction id.
    const uint8_t request[20] = {0, 1, 0, 0, 0x21, 0x12, 0xA4, 0x42, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const sockaddr_in to = loopback(port);
    sendto(s, request, sizeof request, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    pollfd p{s, POLLIN, 0};
    bool ok = false;
    if (poll(&p, 1, 200) > 0) {
        uint8_t reply[512];
        // Type 0x0101 is a Binding success response; anything shorter than a header is rejected
        // before its bytes are examined.
        ok = recv(s, reply, sizeof reply, 0) >= 20 && reply[0] == 1 && reply[1] == 1;
    }
    close(s);
    return ok;
}

}  // namespace

TurnServer::~TurnServer() {
    if (pid > 0) {
        kill(pid, SIGTERM);
        int status = 0;
        // Allows about 3 s (300 × 10 ms) for a normal exit. If this loop reaps the child, the next
        // waitpid returns -1 instead of 0, so SIGKILL is not sent to a pid that is already gone.
        for (int i = 0; i < 300 && waitpid(pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
    }
}

bool TurnServer::start() {
    const char* binary = "/usr/bin/turnserver";
    if (access(binary, X_OK) != 0) {
        why = "coturn's turnserver is not installed (scripts/setup.sh installs it): relay case skipped";
        return false;
    }
    port = free_udp_port();
    if (!port) {
        why = "no free UDP port on 127.0.0.1";
        return false;
    }
    // Relay ports near the listening port keep parallel runs apart.
    const unsigned min_port = 20000u + (unsigned(getpid()) % 400u) * 100u;
    // The block follows from the process id: pid 1234 gives 20000 + 34 × 100 = 23400, so relay
    // ports 23400 to 23499. The highest block ends at 59999. The strings are built before the
    // fork, leaving the child little to do but redirect and exec.
    const std::string listen = std::to_string(port), lo = std::to_string(min_port),
                      hi = std::to_string(min_port + 99), user = std::string(kUser) + ":" + kPassword,
                      pidfile = "/tmp/vessik-turn-" + std::to_string(getpid()) + ".pid";
    pid = fork();
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        execl(binary, binary, "-n", "--no-cli", "--no-tls", "--no-dtls", "--no-tcp-relay",
              "--listening-ip", "127.0.0.1", "--relay-ip", "127.0.0.1", "--listening-port",
              listen.c_str(), "--min-port", lo.c_str(), "--max-port", hi.c_str(),
              "--lt-cred-mech", "--user", user.c_str(), "--realm", "vessik.test",
              "--allow-loopback-peers", "--pidfile", pidfile.c_str(), "--log-file", "stdout",
              static_cast<char*>(nullptr));
        // Reached only if exec failed. _exit ends the child without returning into the test
        // program or flushing stdio buffers copied from the parent.
        _exit(127);
    }
    if (pid < 0) {
        why = "fork failed";
        return false;
    }
    // Up to 100 probes of 200 ms, about 20 s. On a timeout pid stays set, so the destructor still
    // stops the child.
    for (int i = 0; i < 100; ++i) {
        if (answers_binding(port)) return true;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            // The child is already reaped; clearing pid keeps the destructor from signalling a
            // number the system may reuse.
            pid = -1;
            why = "turnserver exited at start";
            return false;
        }
    }
    why = "turnserver did not answer on 127.0.0.1";
    return false;
}

}  // namespace hvnt_test
