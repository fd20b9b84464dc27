// fake_router.h — a home router on 127.0.0.1 for the port-opening and host-relay tests: an SSDP
// responder, the IGD's HTTP/SOAP server, a NAT-PMP gateway and a STUN server, each on its own
// free port, served by one thread until the object goes.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hvnt_test {

struct FakeRouter {
    // Behaviour, set before start().
    bool ssdp_answers = true;
    std::string location_host = "127.0.0.1";  // the host the LOCATION header names
    std::string control_url = "ctl/IPConn";   // relative to the description
    int add_mapping_status = 200;
    std::string external_ip = "203.0.113.9";
    bool natpmp_answers = true;
    uint16_t natpmp_mapped_port = 40001;
    bool stun_answers = true;

    uint16_t ssdp_port = 0, http_port = 0, natpmp_port = 0, stun_port = 0;

    FakeRouter() = default;
    ~FakeRouter();
    FakeRouter(const FakeRouter&) = delete;
    FakeRouter& operator=(const FakeRouter&) = delete;
    bool start();

    // What arrived, in order: "ssdp", "GET /rootDesc.xml", "SOAP AddPortMapping", "natpmp 0",
    // "natpmp 1 lifetime=7200", "stun" ...
    std::vector<std::string> seen();
    bool saw(const std::string& what);
    std::string soap_body(const std::string& action);  // the last body of that action

private:
    void run();
    void serve_http(int fd);
    void note(const std::string& what);
    int ssdp_ = -1, http_ = -1, natpmp_ = -1, stun_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> seen_;
    std::vector<std::pair<std::string, std::string>> bodies_;
};

}  // namespace hvnt_test
