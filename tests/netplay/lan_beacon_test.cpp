// The LAN room beacon: which endpoints an announce may carry, the counters line, the table of 32
// rooms and its staleness, formatting, and a publisher ticking to a listener on 127.0.0.1 (the
// publisher's target is set to the listener: nothing is broadcast).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "libs/netplay/hvnt_lan_beacon.h"
#include "tests/netplay/loopback.h"

namespace {

// Checks the beacon's parser, room table, formatter and publisher. Most tests hand text built by
// announce() straight to a Listener through inject, then read the table back by room name, by
// index or by count. The publisher and pump tests send real datagrams over loopback, where a wait
// for the socket must come before the pump. Ageing and send times are set directly in the beacon's
// fields, so no test has to sleep for seconds.
std::string announce(const std::string& room, const std::string& endpoint, const std::string& tail = "g\n\n\n") {
    return "HVNTBC1\nANNOUNCE\n" + room + "\n" + endpoint + "\n" + tail;
}

// Owns the beacon and closes it at the end of the test. The constructor cannot return an error, so
// tests check b for null before using it.
struct Listener {
    HvntLanBeacon* b = nullptr;
    explicit Listener(int port = 0) {
        // Port 0 would bind the real beacon port; the tests that only inject use a free one.
        if (!port) port = hvnt_test::free_port();
        hvnt_lan_beacon_listen_open(&b, port);
    }
    ~Listener() { hvnt_lan_beacon_close(&b); }
    int inject(const std::string& text) const { return hvnt_lan_beacon_listen_inject(b, text.data(), text.size()); }
};

TEST(HvntLanBeacon, TakesOnlyPrivateEndpointsOfTheExactForm) {
    Listener l;
    ASSERT_NE(l.b, nullptr);
    struct Case {
        const char* endpoint;
        int taken;
    };
    const Case cases[] = {
        {"8.8.8.8:7777", 0},      {"192.168.1.5:0", 0},      {"192.168.1.5:7777x", 0}, {"172.31.0.1:7777", 1},
        {"172.32.0.1:7777", 0},   {"172.15.255.255:1", 0},   {"10.0.0.2:65535", 1},    {"10.0.0.2:65536", 0},
        {"192.168.1.256:7777", 0}, {"192.168.1:7777", 0},    {":7777", 0},             {"192.168.1.5:", 0},
        {"192.168.1.5", 0},       {" 192.168.1.5:7777", 0},  {"192.168.0.1:1", 1},     {"127.0.0.1:7777", 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endpoint);
        // A fresh name for each row keeps a refused endpoint from being answered by a room that an
        // earlier row added.
        const std::string room = "room" + std::to_string(n++);
        EXPECT_EQ(l.inject(announce(room, c.endpoint)), c.taken);
        char buf[64];
        EXPECT_EQ(hvnt_lan_beacon_lookup(l.b, room.c_str(), buf, sizeof buf), c.taken);
        if (c.taken) {
            EXPECT_STREQ(buf, c.endpoint);
        }
    }
    // Not an announce at all.
    EXPECT_EQ(l.inject("HVNTBC2\nANNOUNCE\nr\n10.0.0.1:1\n"), 0);
    // These inputs break the form in turn: a different verb, an empty room name, a missing
    // endpoint line and an empty datagram.
    EXPECT_EQ(l.inject("HVNTBC1\nLEAVE\nr\n10.0.0.1:1\n"), 0);
    EXPECT_EQ(l.inject("HVNTBC1\nANNOUNCE\n\n10.0.0.1:1\n"), 0);
    EXPECT_EQ(l.inject("HVNTBC1\nANNOUNCE\nr\n"), 0);
    EXPECT_EQ(l.inject(""), 0);
    // A null pointer with a nonzero length must be refused before anything is read.
    EXPECT_EQ(hvnt_lan_beacon_listen_inject(l.b, nullptr, 4), 0);
}

TEST(HvntLanBeacon, ReadsTheCountersLineOrNone) {
    Listener l;
    ASSERT_NE(l.b, nullptr);
    struct Case {
        const char* tail;
        int pw, players, max, started;
        const char* game;
    };
    // In the second row pw=5 and started=7 both read as 1, and the carriage returns are dropped. A
    // counters line with a missing or unreadable value counts as none, so even its valid pw=1 is
    // given up.
    const Case cases[] = {
        {"kart\nS\nL\npw=1 players=3 max=8 started=0\n", 1, 3, 8, 0, "kart"},
        {"kart\r\nS\r\nL\r\npw=5 players=2 max=4 started=7\r\n", 1, 2, 4, 1, "kart"},
        {"kart\n", 0, 0, 0, 0, "kart"},                                  // no line 8
        {"kart\nS\nL\npw=1 players=3 max=8\n", 0, 0, 0, 0, "kart"},       // three values
        {"kart\nS\nL\npw=1 players=x max=8 started=1\n", 0, 0, 0, 0, "kart"},
        {"", 0, 0, 0, 0, ""},
    };
    // All rows announce the same room, so the zeros after the second row also show that old
    // counters do not survive a refresh.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        ASSERT_EQ(l.inject(announce("r", "10.1.2.3:7777", c.tail)), 1);
        HvntLanRoom room{};
        ASSERT_EQ(hvnt_lan_beacon_get(l.b, 0, &room), 1);
        EXPECT_EQ(room.password, c.pw);
        EXPECT_EQ(room.players, c.players);
        EXPECT_EQ(room.max_players, c.max);
        EXPECT_EQ(room.started, c.started);
        EXPECT_STREQ(room.game, c.game);
        EXPECT_EQ(hvnt_lan_beacon_count(l.b), 1);  // the same room, refreshed in place
    }
}

TEST(HvntLanBeacon, KeepsThirtyTwoRoomsAndLetsThemGoStale) {
    Listener l;
    ASSERT_NE(l.b, nullptr);
    // Ports run from 1 to 32, since an endpoint with port 0 would be refused.
    for (int i = 0; i < 32; ++i) ASSERT_EQ(l.inject(announce("r" + std::to_string(i), "10.0.0.1:" + std::to_string(i + 1))), 1);
    EXPECT_EQ(hvnt_lan_beacon_count(l.b), 32);
    // Age every slot so that "r5" was heard longest ago, then a 33rd room takes its slot.
    for (int i = 0; i < 32; ++i) l.b->rooms[i].last_seen_ms -= uint64_t(i == 5 ? 3000 : 1000);
    // At 3000 ms r5 is the oldest but not yet stale, so its slot is taken for its age alone. The
    // count stays at 32 because one live room replaces another.
    ASSERT_EQ(l.inject(announce("new", "10.0.0.2:1")), 1);
    EXPECT_STREQ(l.b->rooms[5].room.room, "new");
    char buf[64];
    EXPECT_EQ(hvnt_lan_beacon_lookup(l.b, "r5", buf, sizeof buf), 0);
    // A failed lookup leaves an empty string in the buffer, not the endpoint of some earlier call.
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(hvnt_lan_beacon_count(l.b), 32);

    // A room heard 5001 ms ago is neither found nor counted, though it keeps its slot; heard again,
    // it is live in the same slot.
    l.b->rooms[7].last_seen_ms = hvnt_os_monotonic_ms() - 5001;
    EXPECT_EQ(hvnt_lan_beacon_lookup(l.b, "r7", buf, sizeof buf), 0);
    EXPECT_EQ(hvnt_lan_beacon_count(l.b), 31);
    EXPECT_STREQ(l.b->rooms[7].room.room, "r7");
    // The new announce also carries another endpoint, so the lookup below shows that the slot was
    // updated as well as revived.
    ASSERT_EQ(l.inject(announce("r7", "10.0.0.9:9")), 1);
    EXPECT_EQ(hvnt_lan_beacon_lookup(l.b, "r7", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "10.0.0.9:9");
    EXPECT_EQ(hvnt_lan_beacon_count(l.b), 32);

    // The endpoint is cut to the caller's buffer.
    char small[5];
    // Five bytes hold four characters and the terminator. The lookup still returns 1, so its
    // result does not reveal that the endpoint was cut.
    EXPECT_EQ(hvnt_lan_beacon_lookup(l.b, "r7", small, sizeof small), 1);
    EXPECT_STREQ(small, "10.0");
    HvntLanRoom room{};
    EXPECT_EQ(hvnt_lan_beacon_get(l.b, 32, &room), 0);
    EXPECT_EQ(hvnt_lan_beacon_get(l.b, -1, &room), 0);
}

TEST(HvntLanBeacon, ReadsOnlyTheFirst511Bytes) {
    Listener l;
    ASSERT_NE(l.b, nullptr);
    // Line 8 starts beyond byte 511 of this 700-byte datagram, so it is not read.
    std::string text = announce("long", "10.0.0.3:3", "game\n" + std::string(480, 'a') + "\n\n");
    text += "pw=1 players=2 max=3 started=1\n";
    text.resize(700, ' ');
    ASSERT_EQ(l.inject(text), 1);
    HvntLanRoom room{};
    ASSERT_EQ(hvnt_lan_beacon_get(l.b, 0, &room), 1);
    EXPECT_EQ(room.players, 0);
    // The 480 letters are cut to the 31 characters the field can hold.
    EXPECT_EQ(std::string(room.aux_short), std::string(31, 'a'));
}

TEST(HvntLanBeacon, FormatsTheAnnounce) {
    HvntLanRoom room{};
    // A line break inside a field would shift the lines after it, so the formatter must turn it
    // into a space, as it does for the game name below.
    std::strcpy(room.room, "a\nb\rc");
    std::strcpy(room.endpoint, "192.168.1.5:7777");
    std::strcpy(room.game, "kart\n");
    // Any nonzero password value is written as pw=1.
    room.password = 3;
    room.players = 2;
    room.max_players = 8;
    room.started = 1;
    char buf[512];
    const int n = hvnt_lan_beacon_format_announce(&room, buf, sizeof buf);
    const std::string expected = "HVNTBC1\nANNOUNCE\na b c\n192.168.1.5:7777\nkart \n\n\npw=1 players=2 max=8 started=1\n";
    // The returned length leaves out the terminator.
    ASSERT_EQ(n, int(expected.size()));
    EXPECT_EQ(std::string(buf), expected);
    // The full announce is 79 characters long. A shorter buffer yields -1, not a cut datagram.
    EXPECT_EQ(hvnt_lan_beacon_format_announce(&room, buf, 31), -1);
    EXPECT_EQ(hvnt_lan_beacon_format_announce(&room, buf, 40), -1);  // does not fit
    std::strcpy(room.endpoint, "8.8.8.8:1");
    EXPECT_EQ(hvnt_lan_beacon_format_announce(&room, buf, sizeof buf), -1);
    // Restores an accepted endpoint so that the empty room name is the sole reason for the refusal
    // below.
    std::strcpy(room.endpoint, "10.0.0.1:1");
    room.room[0] = '\0';
    EXPECT_EQ(hvnt_lan_beacon_format_announce(&room, buf, sizeof buf), -1);
}

TEST(HvntLanBeacon, PublisherAnnouncesToAListenerOncePerSecond) {
    const int port = hvnt_test::free_port();
    // Zero means that no port was found. Passed on, it would make the Listener pick a port the
    // publisher does not know.
    ASSERT_TRUE(port);
    Listener l(port);
    ASSERT_NE(l.b, nullptr);
    HvntLanBeacon* pub = nullptr;
    ASSERT_EQ(hvnt_lan_beacon_publish_open(&pub, port), 0);
    ASSERT_EQ(hvnt_lan_beacon_publish_set_target(pub, hvnt_test::loopback(port).c_str()), 0);
    EXPECT_EQ(hvnt_lan_beacon_publish_tick(pub), 0);  // nothing announced yet

    // A refused room announces nothing.
    EXPECT_EQ(hvnt_lan_beacon_publish_set(pub, "lobby-1", "8.8.8.8:7777", "kart"), -1);
    // The tick returns 0 whether or not it sent something, so silence has to be checked on the
    // listener's socket.
    EXPECT_EQ(hvnt_lan_beacon_publish_tick(pub), 0);
    EXPECT_FALSE(hvnt_test::wait_readable(l.b->socket, 50));

    ASSERT_EQ(hvnt_lan_beacon_publish_set(pub, "lobby-1", "10.0.0.2:7777", "kart"), 0);
    // Read before the tick, so the send cannot be earlier than this and the next one is due at
    // least 1000 ms after it.
    const uint64_t before = hvnt_os_monotonic_ms();
    ASSERT_EQ(hvnt_lan_beacon_publish_tick(pub), 0);
    ASSERT_TRUE(hvnt_test::wait_readable(l.b->socket, 5000));
    EXPECT_EQ(hvnt_lan_beacon_listen_pump(l.b), 1);
    char buf[64];
    EXPECT_EQ(hvnt_lan_beacon_lookup(l.b, "lobby-1", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "10.0.0.2:7777");
    EXPECT_GE(pub->next_send_ms, before + 1000);

    // Within the second nothing more is sent (checked only while the second lasts).
    ASSERT_EQ(hvnt_lan_beacon_publish_tick(pub), 0);
    if (hvnt_os_monotonic_ms() < pub->next_send_ms) {
        EXPECT_FALSE(hvnt_test::wait_readable(l.b->socket, 20));
        EXPECT_EQ(hvnt_lan_beacon_listen_pump(l.b), 0);
    }
    // Once due, it goes again.
    pub->next_send_ms = 0;
    // With next_send_ms at 0 the announce is due at once, without waiting out the second.
    ASSERT_EQ(hvnt_lan_beacon_publish_tick(pub), 0);
    ASSERT_TRUE(hvnt_test::wait_readable(l.b->socket, 5000));
    EXPECT_EQ(hvnt_lan_beacon_listen_pump(l.b), 1);

    // Roles are kept apart.
    EXPECT_EQ(hvnt_lan_beacon_publish_tick(l.b), -1);
    // Inject and pump answer a publisher with 0, meaning nothing was taken, while a tick on a
    // listener returns -1.
    EXPECT_EQ(hvnt_lan_beacon_listen_inject(pub, "x", 1), 0);
    EXPECT_EQ(hvnt_lan_beacon_listen_pump(pub), 0);
    EXPECT_EQ(hvnt_lan_beacon_publish_set_target(pub, "127.0.0.1:0"), -1);
    // Closing clears the caller's pointer, so closing again does nothing. The Listener destructor
    // relies on this when its open failed.
    hvnt_lan_beacon_close(&pub);
    EXPECT_EQ(pub, nullptr);
    hvnt_lan_beacon_close(&pub);
    hvnt_lan_beacon_close(nullptr);
}

TEST(HvntLanBeacon, PumpGoesOnPastDatagramsThatDoNotParse) {
    const int port = hvnt_test::free_port();
    ASSERT_TRUE(port);
    Listener l(port);
    ASSERT_NE(l.b, nullptr);
    hvnt_test::Udp sender;
    ASSERT_TRUE(sender.ok());
    ASSERT_TRUE(sender.send_to(port, std::string("HVNTDJ1\nPING\n1\n")));
    ASSERT_TRUE(sender.send_to(port, announce("a", "8.8.8.8:1")));
    ASSERT_TRUE(sender.send_to(port, announce("b", "10.0.0.1:1")));
    // The datagrams may not all have arrived at the first pump, so it waits and pumps again, for
    // about 5 seconds at most. Room b is sent last, behind a foreign message and a refused
    // endpoint.
    for (int i = 0; i < 100 && hvnt_lan_beacon_count(l.b) == 0; ++i) {
        hvnt_test::wait_readable(l.b->socket, 50);
        hvnt_lan_beacon_listen_pump(l.b);
    }
    EXPECT_EQ(hvnt_lan_beacon_count(l.b), 1);
    HvntLanRoom room{};
    ASSERT_EQ(hvnt_lan_beacon_get(l.b, 0, &room), 1);
    EXPECT_STREQ(room.room, "b");
}

}  // namespace
