// fake_router.cpp — see fake_router.h.
#include "tests/netplay/fake_router.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "vessik_byte_order.h"

namespace hvnt_test {

namespace {

// Plays a router for a port-mapping or STUN client, with four local sockets served by one thread.
// start() binds them all and fills in the port fields before the thread begins, since the SSDP
// reply needs the HTTP port. run() then polls the sockets, answers the datagram protocols itself
// and passes each accepted connection to serve_http(), which holds up the other services until it
// returns. The thread records requests through note() under mutex_, and tests read copies of them.
// The behaviour fields have no lock, so they are to be set before start().
int bound(int type, uint16_t* port, const char* address = "127.0.0.1") {
    const int fd = socket(AF_INET, type, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    if (inet_pton(AF_INET, address, &a.sin_addr) != 1) {
        close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    // The port was left at zero, which asks the kernel for a free one; getsockname() then reads
    // back which it chose.
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
        (type == SOCK_STREAM && listen(fd, 8) != 0)) {
        close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

}  // namespace

FakeRouter::~FakeRouter() {
    // The thread must be joined before the descriptors are closed, as it still polls them. An idle
    // thread sees the flag within one 50 ms poll timeout.
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int fd : {ssdp_, http_, natpmp_, stun_})
        if (fd >= 0) close(fd);
}

bool FakeRouter::start() {
    ssdp_ = bound(SOCK_DGRAM, &ssdp_port);
    // The description is served where the LOCATION points, so that following a LOCATION that
    // names another host than the responder would show.
    http_ = bound(SOCK_STREAM, &http_port, location_host.c_str());
    natpmp_ = bound(SOCK_DGRAM, &natpmp_port);
    stun_ = bound(SOCK_DGRAM, &stun_port);
    // On failure no thread is started, and the sockets that did open are closed by the destructor.
    if (ssdp_ < 0 || http_ < 0 || natpmp_ < 0 || stun_ < 0) return false;
    thread_ = std::thread([this] { run(); });
    return true;
}

void FakeRouter::note(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(what);
}

std::vector<std::string> FakeRouter::seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

// Compares the whole entry. It must be called without mutex_ held, because seen() locks it and a
// std::mutex cannot be locked twice by one thread.
bool FakeRouter::saw(const std::string& what) {
    for (const std::string& s : seen())
        if (s == what) return true;
    return false;
}

std::string FakeRouter::soap_body(const std::string& action) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = bodies_.rbegin(); it != bodies_.rend(); ++it)
        if (it->first == action) return it->second;
    return "";
}

void FakeRouter::run() {
    while (!stop_) {
        pollfd fds[4] = {{ssdp_, POLLIN, 0}, {http_, POLLIN, 0}, {natpmp_, POLLIN, 0}, {stun_, POLLIN, 0}};
        if (poll(fds, 4, 50) <= 0) continue;
        uint8_t buf[2048];
        sockaddr_in from{};
        socklen_t len = sizeof from;
        if (fds[0].revents & POLLIN) {
            const ssize_t n = recvfrom(ssdp_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n > 0 && std::memcmp(buf, "M-SEARCH", 8) == 0) {
                // Recorded even when ssdp_answers is off, so a test can tell an unanswered search
                // from one that was never sent.
                note("ssdp");
                if (ssdp_answers) {
                    char reply[256];
                    const int r = std::snprintf(reply, sizeof reply,
                                                "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\n"
                                                "Location:  http://%s:%u/rootDesc.xml \r\n\r\n",
                                                location_host.c_str(), unsigned(http_port));
                    sendto(ssdp_, reply, size_t(r), 0, reinterpret_cast<sockaddr*>(&from), len);
                }
            }
        }
        if (fds[1].revents & POLLIN) {
            const int fd = accept(http_, nullptr, nullptr);
            if (fd >= 0) {
                serve_http(fd);
                close(fd);
            }
        }
        // recvfrom() overwrites len with the size of the sender's address, so it is set back
        // before the next call.
        len = sizeof from;
        if (fds[2].revents & POLLIN) {
            const ssize_t n = recvfrom(natpmp_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n == 2 && buf[1] == 0) {
                note("natpmp 0");
                uint8_t r[12] = {0, 128, 0, 0};
                vessik_put_be32(r + 4, 1000);
                inet_pton(AF_INET, "198.51.100.4", r + 8);
                if (natpmp_answers) sendto(natpmp_, r, 12, 0, reinterpret_cast<sockaddr*>(&from), len);
            } else if (n == 12 && buf[1] == 1) {
                const uint32_t lifetime = vessik_be32(buf + 8);
                note("natpmp 1 lifetime=" + std::to_string(lifetime));
                uint8_t r[16] = {0, 129, 0, 0};
                vessik_put_be32(r + 4, 1000);
                std::memcpy(r + 8, buf + 4, 2);
                vessik_put_be16(r + 10, natpmp_mapped_port);
                vessik_put_be32(r + 12, lifetime);
                // A lifetime of 0 is a request to delete the mapping; it is recorded but gets no
                // reply.
                if (natpmp_answers && lifetime) sendto(natpmp_, r, 16, 0, reinterpret_cast<sockaddr*>(&from), len);
            }
        }
        len = sizeof from;
        if (fds[3].revents & POLLIN) {
            const ssize_t n = recvfrom(stun_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n == 20 && buf[0] == 0 && buf[1] == 1) {
                note("stun");
                uint8_t r[32] = {1, 1, 0, 12};
                std::memcpy(r + 4, buf + 4, 16);  // cookie and transaction id
                vessik_put_be16(r + 20, 0x0020);             // XOR-MAPPED-ADDRESS
                vessik_put_be16(r + 22, 8);
                r[24] = 0;
                r[25] = 1;
                vessik_put_be16(r + 26, uint16_t(ntohs(from.sin_port) ^ 0x2112));
                vessik_put_be32(r + 28, ntohl(from.sin_addr.s_addr) ^ 0x2112A442u);
                if (stun_answers) sendto(stun_, r, 32, 0, reinterpret_cast<sockaddr*>(&from), len);
            }
        }
    }
}

void FakeRouter::serve_http(int fd) {
    timeval tv{2, 0};
    // Bounds each recv() to two seconds, so a silent client cannot hold the thread, and the
    // destructor's join, for ever.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string in;
    char buf[4096];
    size_t body_at = std::string::npos, length = 0;
    while (true) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        in.append(buf, size_t(n));
        if (body_at == std::string::npos) {
            const size_t end = in.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            body_at = end + 4;
            // Without the header the length stays 0 and the request ends with its headers, as for
            // a GET. With headers ending at offset 120 and a length of 300, body_at is 124 and
            // reading stops at 424 bytes.
            const size_t cl = in.find("Content-Length: ");
            if (cl != std::string::npos && cl < end) length = std::stoul(in.substr(cl + 16));
        }
        if (in.size() >= body_at + length) break;
    }
    // The headers never completed: nothing is recorded or sent, and run() closes the connection.
    if (body_at == std::string::npos) return;
    std::string reply;
    auto respond = [&](int status, const std::string& body) {
        reply = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Internal Server Error") +
                "\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body;
    };
    if (in.rfind("GET /rootDesc.xml ", 0) == 0) {
        note("GET /rootDesc.xml");
        // The :1 service comes first and must still lose to :2; URLBase is empty.
        respond(200,
                "<?xml version=\"1.0\"?><root><URLBase></URLBase><device><serviceList>"
                "<service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
                "<controlURL>/wrong/one</controlURL></service>"
                "<service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:2</serviceType>"
                "<controlURL>" + control_url + "</controlURL></service>"
                "</serviceList></device></root>");
    } else if (in.rfind("POST /ctl/IPConn ", 0) == 0) {
        // The action is the text between "#" and the closing quote, so a header value ending in
        // "#AddPortMapping" gives AddPortMapping. Without the header it is empty and gets the
        // generic reply.
        const size_t a = in.find("SOAPAction: \"");
        const size_t hash = in.find('#', a);
        const size_t quote = in.find('"', hash);
        const std::string action = a == std::string::npos ? "" : in.substr(hash + 1, quote - hash - 1);
        note("SOAP " + action);
        {
            // note() above locks the same mutex, so this scope starts after it has returned.
            std::lock_guard<std::mutex> lock(mutex_);
            bodies_.push_back({action, in.substr(body_at)});
        }
        if (action == "AddPortMapping")
            respond(add_mapping_status, "<s:Envelope/>");
        else if (action == "GetExternalIPAddress")
            respond(200, "<s:Envelope><s:Body><u:GetExternalIPAddressResponse><NewExternalIPAddress>" +
                             external_ip + "</NewExternalIPAddress></u:GetExternalIPAddressResponse></s:Body></s:Envelope>");
        else
            respond(200, "<s:Envelope/>");
    } else {
        note("HTTP other");
        respond(404, "");
    }
    // MSG_NOSIGNAL turns a client that already closed into an error return; otherwise SIGPIPE
    // could end the test process.
    send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
}

}  // namespace hvnt_test
