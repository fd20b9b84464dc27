// Router port opening: the parsers and builders alone, then the opener against a fake router on
// 127.0.0.1 (SSDP, the IGD's HTTP/SOAP, NAT-PMP and STUN); the real SSDP group, gateway and STUN
// server are never used.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "libs/netplay/hvnt_host_port.h"
#include "libs/netplay/hvnt_platform.h"
#include "tests/netplay/fake_router.h"
#include "tests/netplay/loopback.h"

namespace {

using hvnt_test::FakeRouter;
using hvnt_test::ScopedEnv;

TEST(HvntHostPort, ParsersAndBuilders) {
    char out[256];
    // The header name matches in any letter case, and the blanks and tab around the value are
    // trimmed.
    EXPECT_EQ(hvnt_hr_ssdp_location("HTTP/1.1 200 OK\r\nlOcAtIoN:\t http://10.0.0.1:80/d.xml  \r\n\r\n", out, sizeof out), 1);
    EXPECT_STREQ(out, "http://10.0.0.1:80/d.xml");
    EXPECT_EQ(hvnt_hr_ssdp_location("HTTP/1.1 200 OK\r\nST: x\r\n\r\n", out, sizeof out), 0);
    char small[8];
    EXPECT_EQ(hvnt_hr_ssdp_location("LOCATION: http://10.0.0.1/", small, sizeof small), 1);
    EXPECT_STREQ(small, "http://");

    // The element is found by its local name, so the "m:" prefix does not matter.
    EXPECT_EQ(hvnt_hr_xml_text("<a><m:NewExternalIPAddress>1.2.3.4</m:NewExternalIPAddress></a>",
                               "NewExternalIPAddress", out, sizeof out), 1);
    EXPECT_STREQ(out, "1.2.3.4");
    // The whole name has to match: URLBaseX is not URLBase. The self-closing form after it counts
    // as present with empty text, which differs from being absent.
    EXPECT_EQ(hvnt_hr_xml_text("<a><URLBaseX>x</URLBaseX></a>", "URLBase", out, sizeof out), 0);
    EXPECT_EQ(hvnt_hr_xml_text("<a><URLBase/></a>", "URLBase", out, sizeof out), 1);
    EXPECT_STREQ(out, "");

    struct Url {
        const char *url, *base, *want;
    };
    // A leading slash replaces the base's whole path, and a plain name replaces only its last
    // segment, so "c" against /a/b/d.xml gives /a/b/c. A base without a path gains a slash, and a
    // URL that is already absolute ignores the base.
    const Url urls[] = {
        {"/ctl/IPConn", "http://192.168.1.1:5000/rootDesc.xml", "http://192.168.1.1:5000/ctl/IPConn"},
        {"ctl/IPConn", "http://192.168.1.1:5000/rootDesc.xml", "http://192.168.1.1:5000/ctl/IPConn"},
        {"c", "http://192.168.1.1:5000/a/b/d.xml", "http://192.168.1.1:5000/a/b/c"},
        {"c", "http://192.168.1.1", "http://192.168.1.1/c"},
        {"http://10.0.0.1/x", "http://192.168.1.1/", "http://10.0.0.1/x"},
    };
    for (const Url& u : urls) {
        ASSERT_EQ(hvnt_hr_absolute_url(u.url, u.base, out, sizeof out), 1);
        EXPECT_STREQ(out, u.want) << u.url << " against " << u.base;
    }
    // The joined URL needs more than 8 bytes, and a cut URL would name another resource, so the
    // call fails.
    EXPECT_EQ(hvnt_hr_absolute_url("/a/long/path", "http://h/", small, sizeof small), 0);

    // Three services test the choice: version 1 comes first, version 2 follows with a relative
    // URL, and a last version 2 has an empty one. The second must win, so the version outranks the
    // position and an empty controlURL does not replace a usable one.
    const char* desc =
        "<root><device><service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
        "<controlURL>/one</controlURL></service><service><serviceType>urn:schemas-upnp-org:service:"
        "WANIPConnection:2</serviceType><controlURL>two</controlURL></service>"
        "<service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:2</serviceType>"
        "<controlURL></controlURL></service></device></root>";
    char control[256], type[96];
    ASSERT_EQ(hvnt_hr_igd_control_url(desc, "http://192.168.1.1:5000/rootDesc.xml", control,
                                      sizeof control, type, sizeof type), 1);
    EXPECT_STREQ(control, "http://192.168.1.1:5000/two");
    EXPECT_STREQ(type, "urn:schemas-upnp-org:service:WANIPConnection:2");
    EXPECT_EQ(hvnt_hr_igd_control_url("<root/>", "http://h/", control, sizeof control, type, sizeof type), 0);

    // The arguments are written in array order, and an empty value still gets its opening and
    // closing tags.
    const HvntHrArg args[] = {{"NewRemoteHost", ""}, {"NewProtocol", "UDP"}};
    char soap[512];
    ASSERT_EQ(hvnt_hr_soap_body("urn:t", "DeletePortMapping", args, 2, soap, sizeof soap), 1);
    EXPECT_NE(std::string(soap).find("<u:DeletePortMapping xmlns:u=\"urn:t\"><NewRemoteHost></NewRemoteHost>"
                                    "<NewProtocol>UDP</NewProtocol></u:DeletePortMapping></s:Body></s:Envelope>\r\n"),
              std::string::npos);
    // rfind with position 0 can match only at the start, so this checks that the text begins with
    // the XML declaration.
    EXPECT_EQ(std::string(soap).rfind("<?xml version=\"1.0\"?>\r\n<s:Envelope", 0), 0u);
    EXPECT_EQ(hvnt_hr_soap_body("urn:t", "DeletePortMapping", args, 2, small, sizeof small), 0);

    int status = 0;
    const char* body = nullptr;
    size_t body_len = 0;
    const std::string ok = "HTTP/1.1 200 OK\r\nA: b\r\n\r\n<x/>";
    ASSERT_EQ(hvnt_hr_http_split(ok.data(), ok.size(), &status, &body, &body_len), 1);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(std::string(body, body_len), "<x/>");
    // Bare line feeds are accepted as line ends, and so is the empty line they form before the
    // body.
    const std::string lf = "HTTP/1.0 500 E\n\nbody";
    ASSERT_EQ(hvnt_hr_http_split(lf.data(), lf.size(), &status, &body, &body_len), 1);
    EXPECT_EQ(status, 500);
    EXPECT_EQ(std::string(body, body_len), "body");
    // A reply that ends within its status line still yields the status, with an empty body. The
    // length is passed explicitly, 12 here, because the input is a byte range and not a terminated
    // string.
    EXPECT_EQ(hvnt_hr_http_split("HTTP/1.1 204", 12, &status, &body, &body_len), 1);
    EXPECT_EQ(body_len, 0u);
    EXPECT_EQ(hvnt_hr_http_split("SIP/2.0 200", 11, &status, &body, &body_len), 0);

    uint8_t req[12];
    // NAT-PMP numbers are big-endian: 7777 is 0x1E61, 7778 is 0x1E62 and the lifetime 7200 is
    // 0x00001C20. Opcode 1 asks for a UDP mapping, with the internal port ahead of the external
    // one.
    hvnt_hr_natpmp_mapping_request(req, 7777, 7778, 7200);
    const uint8_t want[12] = {0, 1, 0, 0, 0x1E, 0x61, 0x1E, 0x62, 0, 0, 0x1C, 0x20};
    EXPECT_EQ(std::memcmp(req, want, 12), 0);
    // A reply's opcode is the request's plus 128. Bytes 2 and 3 hold the result code, bytes 4 to 7
    // the gateway's epoch and the last four the address.
    const uint8_t addr[12] = {0, 128, 0, 0, 0, 0, 0, 1, 198, 51, 100, 4};
    EXPECT_EQ(hvnt_hr_natpmp_parse_address(addr, 12, out, sizeof out), 1);
    EXPECT_STREQ(out, "198.51.100.4");
    EXPECT_EQ(hvnt_hr_natpmp_parse_address(addr, 11, out, sizeof out), 0);
    // The length is right but the result code is 3, so no address may be taken from the zeros that
    // follow.
    const uint8_t refused[12] = {0, 128, 0, 3};
    EXPECT_EQ(hvnt_hr_natpmp_parse_address(refused, 12, out, sizeof out), 0);
    // The mapped port is in bytes 10 and 11: 0x9C41 is 40001. It differs from the internal port
    // 0x1E61 in bytes 8 and 9, so reading the wrong field would show.
    uint8_t map[16] = {0, 129, 0, 0, 0, 0, 0, 1, 0x1E, 0x61, 0x9C, 0x41, 0, 0, 0x1C, 0x20};
    // The result starts at 9 so that the 0 expected below must have been written by the parser.
    uint16_t port = 0, result = 9;
    EXPECT_EQ(hvnt_hr_natpmp_parse_mapping(map, 16, &port, &result), 1);
    EXPECT_EQ(port, 40001);
    EXPECT_EQ(result, 0);
    // A refused mapping makes the parser return 0 but still hands out the router's result code.
    map[3] = 2;
    EXPECT_EQ(hvnt_hr_natpmp_parse_mapping(map, 16, &port, &result), 0);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(hvnt_hr_natpmp_parse_mapping(map, 15, &port, &result), 0);

    // The kernel's route table prints addresses as little-endian hex, so 0101A8C0 is 192.168.1.1.
    // The first row is no default route and the second has no gateway, so both must be passed over
    // before the third is taken.
    const char* table =
        "Iface\tDestination\tGateway \tFlags\n"
        "eth0\t0000A8C0\t00000000\t0001\n"
        "eth0\t00000000\t00000000\t0003\n"
        "eth0\t00000000\t0101A8C0\t0003\n";
    EXPECT_EQ(hvnt_hr_gateway_from_route(table, out, sizeof out), 1);
    EXPECT_STREQ(out, "192.168.1.1");
    EXPECT_EQ(hvnt_hr_gateway_from_route("Iface\tDestination\tGateway\n", out, sizeof out), 0);

    uint32_t a = 0;
    EXPECT_EQ(hvnt_hr_dotted_ipv4("203.0.113.9", &a), 1);
    EXPECT_EQ(a, 0xCB007109u);
    // The whole string has to be an address: trailing blanks or quotes, empty parts, values above
    // 255 and four-digit parts are refused.
    for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.4 ", "1.2.3.4\"", "a.b.c.d", "1..2.3", "1.2.3.0004"})
        EXPECT_EQ(hvnt_hr_dotted_ipv4(bad, &a), 0) << bad;
}

// Pumps until the opener is done (bounded: about 10 s).
HvntHostPortStatus run(HvntHostPort* h) {
    HvntHostPortStatus st{};
    for (int i = 0; i < 2000; ++i) {
        hvnt_host_port_pump(h);
        hvnt_host_port_status(h, &st);
        if (st.done) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // After a timeout this is the last snapshot, with done still 0, so the callers' checks fail
    // instead of the test hanging.
    return st;
}

// Points the opener's router settings at the fake, and back.
struct RouterAt {
    // The ports are read once, here, so the fake has to be started before this object is built.
    explicit RouterAt(const FakeRouter& r) {
        hvnt_host_port_set_ssdp_destination(("127.0.0.1:" + std::to_string(r.ssdp_port)).c_str());
        hvnt_host_port_set_gateway(("127.0.0.1:" + std::to_string(r.natpmp_port)).c_str());
    }
    ~RouterAt() {
        // These settings belong to no handle, so without the reset they would carry over into the
        // next test.
        hvnt_host_port_set_ssdp_destination(nullptr);
        hvnt_host_port_set_gateway(nullptr);
    }
    // Either variable would change the path under test: the first set to 1 skips the router, and
    // the second ends the search at once with its own endpoint.
    ScopedEnv no_router{"HVNT_HOST_RELAY_NO_ROUTER", nullptr};
    ScopedEnv endpoint{"HVNT_HOST_RELAY_ENDPOINT", nullptr};
};

std::string stun_of(const FakeRouter& r) { return "127.0.0.1:" + std::to_string(r.stun_port); }

TEST(HvntHostPort, UpnpMapsThePortAndUnmapsIt) {
    FakeRouter router;
    ASSERT_TRUE(router.start());
    RouterAt at(router);
    const int port = hvnt_test::free_port();
    HvntHostPort* h = nullptr;
    ASSERT_EQ(hvnt_host_port_open(&h, uint16_t(port), stun_of(router).c_str(), 1), 0);
    HvntHostPortStatus st;
    // The status is read before the first pump, so the opening message and the first phase must be
    // in place as soon as the open returns.
    hvnt_host_port_status(h, &st);
    EXPECT_EQ(std::string(st.message), "Opening UDP port " + std::to_string(port) + "...");
    EXPECT_STREQ(st.phase, "upnp");
    st = run(h);
    ASSERT_EQ(st.done, 1);
    EXPECT_STREQ(st.method, "upnp");
    EXPECT_EQ(std::string(st.endpoint), "203.0.113.9:" + std::to_string(port));
    EXPECT_EQ(std::string(st.message), "Your router forwards UDP port " + std::to_string(port) + " (UPnP).");
    EXPECT_STREQ(st.phase, "done");
    EXPECT_EQ(st.local_port, port);
    const std::string add = router.soap_body("AddPortMapping");
    EXPECT_NE(add.find("<NewExternalPort>" + std::to_string(port) + "</NewExternalPort>"), std::string::npos);
    EXPECT_NE(add.find("<NewInternalClient>127.0.0.1</NewInternalClient>"), std::string::npos);
    EXPECT_NE(add.find("<NewLeaseDuration>7200</NewLeaseDuration>"), std::string::npos);
    // Once UPnP has succeeded, the gateway must not be asked for its address over NAT-PMP as well.
    EXPECT_FALSE(router.saw("natpmp 0"));
    // The deletion is looked for without waiting, so the request has to have reached the router by
    // the time this call returns.
    hvnt_host_port_unmap_release(&h);
    EXPECT_EQ(h, nullptr);
    EXPECT_TRUE(router.saw("SOAP DeletePortMapping"));
}

TEST(HvntHostPort, RefusedMappingFallsThroughToNatPmp) {
    FakeRouter router;
    router.add_mapping_status = 500;
    ASSERT_TRUE(router.start());
    RouterAt at(router);
    HvntHostPort* h = nullptr;
    ASSERT_EQ(hvnt_host_port_open(&h, uint16_t(hvnt_test::free_port()), stun_of(router).c_str(), 1), 0);
    const HvntHostPortStatus st = run(h);
    EXPECT_STREQ(st.method, "nat-pmp");
    // The gateway grants 40001 rather than the port asked for, and the endpoint and message must
    // carry the granted one.
    EXPECT_STREQ(st.endpoint, "198.51.100.4:40001");
    EXPECT_STREQ(st.message, "Your router forwards UDP port 40001 (NAT-PMP).");
    EXPECT_TRUE(router.saw("SOAP AddPortMapping"));
    // The external address is asked for only after a mapping was accepted, so a refusal ends the
    // UPnP attempt here.
    EXPECT_FALSE(router.saw("SOAP GetExternalIPAddress"));
    EXPECT_TRUE(router.saw("natpmp 1 lifetime=7200"));
    hvnt_host_port_unmap_release(&h);
    // A lifetime of 0 deletes a NAT-PMP mapping. The request is a datagram that the fake may
    // handle after the release has returned, so it gets up to about 2 s to show up.
    for (int i = 0; i < 200 && !router.saw("natpmp 1 lifetime=0"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(router.saw("natpmp 1 lifetime=0"));
    EXPECT_FALSE(router.saw("SOAP DeletePortMapping"));
}

TEST(HvntHostPort, ForeignLocationAndSilentGatewayLeadToStun) {
    FakeRouter router;
    router.location_host = "127.0.0.2";  // names a host other than the responder
    router.natpmp_answers = false;
    ASSERT_TRUE(router.start());
    RouterAt at(router);
    const int port = hvnt_test::free_port();
    HvntHostPort* h = nullptr;
    ASSERT_EQ(hvnt_host_port_open(&h, uint16_t(port), stun_of(router).c_str(), 1), 0);
    const HvntHostPortStatus st = run(h);
    EXPECT_STREQ(st.method, "stun");
    // No address translation lies between the opener and the fake, so STUN sees the socket's own
    // port. It equals the game port only if the query was sent from that port.
    EXPECT_EQ(std::string(st.endpoint), "127.0.0.1:" + std::to_string(port));
    EXPECT_NE(std::string(st.message).find("Players reach you only if UDP port " + std::to_string(port)),
              std::string::npos);
    EXPECT_TRUE(router.saw("ssdp"));
    EXPECT_FALSE(router.saw("GET /rootDesc.xml"));  // the LOCATION was not followed
    EXPECT_TRUE(router.saw("natpmp 0"));
    hvnt_host_port_release(&h);
}

TEST(HvntHostPort, NatPmpRepliesCountOnlyFromTheGateway) {
    FakeRouter router;
    // With UPnP and STUN silent, the stranger's reply is the one possible source of an address, so
    // accepting it would show in the result.
    router.ssdp_answers = false;
    router.stun_answers = false;
    ASSERT_TRUE(router.start());
    RouterAt at(router);
    // These calls replace what RouterAt has just set, so they have to come after it; its
    // destructor still resets both.
    hvnt_host_port_set_ssdp_destination("127.0.0.1:9");  // nobody answers discovery
    hvnt_test::Udp stranger;  // answers as a gateway would, from the wrong place
    hvnt_host_port_set_gateway(("127.0.0.1:" + std::to_string(stranger.port())).c_str());
    HvntHostPort* h = nullptr;
    ASSERT_EQ(hvnt_host_port_open(&h, uint16_t(hvnt_test::free_port()), stun_of(router).c_str(), 1), 0);
    HvntHostPortStatus st{};
    bool answered = false;
    // The loop is written out here because the test has to play the gateway's part between pumps.
    for (int i = 0; i < 2000 && !st.done; ++i) {
        hvnt_host_port_pump(h);
        uint8_t buf[64];
        HvntSockAddr from{};
        // The NAT-PMP address request is two bytes long, version and opcode, so a length of 2
        // picks it out. It is answered once.
        if (!answered && hvnt_os_recvfrom(stranger.socket(), buf, sizeof buf, &from, nullptr) == 2) {
            // Sent from another socket than the one the request went to.
            hvnt_test::Udp other;
            const uint8_t reply[12] = {0, 128, 0, 0, 0, 0, 0, 1, 198, 51, 100, 4};
            // The reply is well formed and goes to the very socket that asked, so its source port
            // is the one thing wrong with it.
            hvnt_os_sendto(other.socket(), reply, sizeof reply, &from);
            answered = true;
        }
        hvnt_host_port_status(h, &st);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Without this check the test would also pass if the request had never arrived.
    EXPECT_TRUE(answered);
    EXPECT_EQ(st.done, 1);
    EXPECT_STREQ(st.method, "");  // neither NAT-PMP nor the silent STUN server gave an address
    EXPECT_STREQ(st.endpoint, "");
    EXPECT_STREQ(st.message, "Could not find a public address for this machine: the lobby server will relay the match.");
    EXPECT_TRUE(router.saw("stun"));
    hvnt_host_port_release(&h);
}

TEST(HvntHostPort, WithoutRouterStunComesFirstAndProbesAreAnswered) {
    FakeRouter router;
    ASSERT_TRUE(router.start());
    RouterAt at(router);
    // This replaces the null value held by RouterAt and, being declared later, is undone first.
    ScopedEnv no_router("HVNT_HOST_RELAY_NO_ROUTER", "1");
    const int port = hvnt_test::free_port();
    HvntHostPort* h = nullptr;
    ASSERT_EQ(hvnt_host_port_open(&h, uint16_t(port), stun_of(router).c_str(), 1), 0);
    const HvntHostPortStatus st = run(h);
    EXPECT_STREQ(st.method, "stun");
    // Calling front() on an empty vector is undefined, so the test has to stop here if nothing was
    // seen.
    ASSERT_FALSE(router.seen().empty());
    EXPECT_EQ(router.seen().front(), "stun");
    EXPECT_FALSE(router.saw("ssdp"));

    hvnt_test::Udp guest;
    // The probe without a token goes first: if it were answered, that reply would be the one read
    // below and the counter would not stay at 1.
    ASSERT_TRUE(guest.send_to(port, std::string("TALVO_HOSTPROBE1 ")));  // no token
    ASSERT_TRUE(guest.send_to(port, std::string("TALVO_HOSTPROBE1 12345")));
    std::vector<uint8_t> reply;
    for (int i = 0; i < 400 && reply.empty(); ++i) {
        // The opener is already done, yet it keeps being pumped so that guests' probes on the port
        // get their answers.
        hvnt_host_port_pump(h);
        reply = guest.recv(10);
    }
    EXPECT_EQ(std::string(reply.begin(), reply.end()), "TALVO_HOSTPROBE1_ACK 12345");
    HvntHostPortStatus after;
    hvnt_host_port_status(h, &after);
    EXPECT_EQ(after.probe_answers, 1u);

    HvntHostPort* busy = nullptr;
    // The first opener still holds the port, so a second one gets -2 and its handle stays null. A
    // null handle pointer gives -1.
    EXPECT_EQ(hvnt_host_port_open(&busy, uint16_t(port), stun_of(router).c_str(), 1), -2);
    EXPECT_EQ(busy, nullptr);
    EXPECT_EQ(hvnt_host_port_open(nullptr, 0, nullptr, 0), -1);
    // The port has to be given up before the same number is opened again below.
    hvnt_host_port_release(&h);

    ScopedEnv endpoint("HVNT_HOST_RELAY_ENDPOINT", "192.0.2.1:7777");
    ASSERT_EQ(hvnt_host_port_open(&h, uint16_t(port), stun_of(router).c_str(), 1), 0);
    // No pump comes before this: with the override set, the opener is finished when the open
    // returns.
    hvnt_host_port_status(h, &after);
    EXPECT_EQ(after.done, 1);
    EXPECT_STREQ(after.method, "env");
    EXPECT_STREQ(after.endpoint, "192.0.2.1:7777");
    EXPECT_STREQ(after.message, "Advertising HVNT_HOST_RELAY_ENDPOINT (test override).");
    hvnt_host_port_release(&h);
    HvntHostPortStatus none;
    // The struct is uninitialised on purpose to the check: a null handle must still fill it in.
    hvnt_host_port_status(nullptr, &none);
    EXPECT_EQ(none.done, 0);
}

}  // namespace
