// Tests of a network guest on loopback: a test socket plays the host the guest dialled. The guest's
// keep-alive JOIN, updates accepted only whole and only from the dialled host, leaving when its id
// holds no slot, refusals, the match start, seat-swap prompts and requests, chat and the card offer.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>

#include "runtime/mods/mod_netplay_plan.h"
#include "runtime/netplay/adapter/adapter_internal.h"
#include "runtime/netplay/adapter/lan_lobby_net.h"
#include "runtime/netplay/adapter/match_start.h"
#include "runtime/netplay/lobby/lobby_caps.h"
#include "runtime/netplay/lobby/lobby_client.h"
#include "runtime/netplay/lobby/lobby_state.h"
#include "tests/netplay/loopback.h"

namespace {

// A socket on 127.0.0.1 at a port searched from a random start, so that test processes ctest runs at
// once rarely meet.
HvntSocket bound_socket(uint16_t* port) {
    HvntSocket s = hvnt_os_socket_create_dgram();
    hvnt_os_set_nonblocking(s);
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int p = hvnt_test::free_port();
        HvntSockAddr a = hvnt_test::loopback_addr(p);
        if (p != 0 && hvnt_os_bind(s, &a) == 0) {
            *port = uint16_t(p);
            return s;
        }
    }
    hvnt_os_socket_destroy(&s);
    return s;
}

class LanGuest : public ::testing::Test {
protected:
    LanGuest() {
        host_ = bound_socket(&port_);
        psx_lobby_set_game_identity("Whirl Kart", "1.2.0");
        g_lnch_netplay_game_name = "Whirl Kart";
        g_lnch_lan_player_id = "me-id";
        g_lnch_joined_lan = true;
        g_lnch_remote_lan = true;
        g_lnch_lan_endpoint = "127.0.0.1:" + std::to_string(port_);
        g_lnch_remote_lan_state.endpoint = g_lnch_lan_endpoint;
        g_lnch_remote_lan_state.room_name = "Kept";
        g_lnch_remote_lan_state.password = "pw";
        g_lnch_lan_my_slot = 1;
        g_lnch_lan_join_pulse_ms = 0;
        // The first pump sends the keep-alive, which gives the guest's socket its address.
        ae_np_lan_udp_pump();
        join_ = receive(&guest_);
    }
    ~LanGuest() override {
        ae_np_lan_udp_close();
        hvnt_os_socket_destroy(&host_);
        g_lnch_joined_lan = false;
        g_lnch_remote_lan = false;
        g_lnch_remote_lan_state = AeLanLobbyState{};
        g_lnch_lan_endpoint.clear();
        g_lnch_lan_player_id.clear();
        g_lnch_netplay_game_name.clear();
    }

    std::string receive(HvntSockAddr* from) const {
        for (int round = 0; round < 200; ++round) {
            if (hvnt_os_poll_recv(host_, 10) <= 0) continue;
            char buf[2048];
            int would_block = 0;
            const int n = hvnt_os_recvfrom(host_, buf, sizeof buf, from, &would_block);
            if (n < 0) continue;
            std::string text(buf, static_cast<size_t>(n));
            // The guest's round-trip pings are kept aside; the tests read what follows them.
            if (text.rfind("ZENTAR7 PING\n", 0) == 0) {
                last_ping_ = text;
                continue;
            }
            return text;
        }
        return {};
    }

    // The first datagram the guest sends whose text starts with `prefix` (its keep-alives skipped).
    std::string receive_starting(const std::string& prefix) {
        for (int i = 0; i < 20; ++i) {
            HvntSockAddr from{};
            const std::string got = receive(&from);
            if (got.empty()) return {};
            if (got.rfind(prefix, 0) == 0) return got;
        }
        return {};
    }

    // Sends from `sock` to the guest and pumps until the guest has had the chance to read it.
    void deliver(const std::string& text, HvntSocket sock) {
        hvnt_os_sendto(sock, text.data(), text.size(), &guest_);
        for (int i = 0; i < 20; ++i) {
            hvnt_os_poll_recv(host_, 2);
            ae_np_lan_udp_pump();
        }
    }
    void deliver(const std::string& text) { deliver(text, host_); }

    HvntSocket host_ = HVNT_INVALID_SOCKET;
    uint16_t port_ = 0;
    HvntSockAddr guest_{};
    std::string join_;
    mutable std::string last_ping_;
};

const char* kUpdate5 =
    "ZENTAR5 UPDATE\n3\n0\n0\n4\n1\n"
    "host-id\nHost\n1\n0\n1\n1\n1\n1\n0\n"
    "other\nBo\n0\n0\n0\n0\n0\n0\n0\n"
    "me-id\nMe\n1\n1\n1\n0\n1\n0\n0\n";

TEST_F(LanGuest, SendsItsKeepAliveWithPasswordAndTrailer) {
    ASSERT_NE(port_, 0);
    EXPECT_EQ(join_.rfind("ZENTAR3 JOIN\nme-id\n", 0), 0u) << join_;
    EXPECT_NE(join_.find("\npw\n"), std::string::npos);
    EXPECT_NE(join_.find("\n1.2.0\nWhirl Kart\n"), std::string::npos);
}

TEST_F(LanGuest, AcceptsOnlyWholeUpdatesFromTheDialledHost) {
    ASSERT_NE(port_, 0);
    deliver(kUpdate5);
    EXPECT_EQ(g_lnch_remote_lan_state.slots, 3);
    EXPECT_EQ(g_lnch_remote_lan_state.session_id, 4u);
    EXPECT_EQ(g_lnch_remote_lan_state.room_name, "Kept");
    EXPECT_EQ(g_lnch_remote_lan_state.endpoint, g_lnch_lan_endpoint);
    EXPECT_EQ(g_lnch_lan_my_slot, 2);
    EXPECT_EQ(g_lnch_lan_slot_bios[0].can_scph1001, 1);
    EXPECT_EQ(g_lnch_lan_slot_memcard[0].has_card, 1);

    // Cut short inside the last slot's block: neither the mirror nor the slot records change.
    const std::string whole = kUpdate5;
    std::string cut = whole.substr(0, whole.size() - 6);
    cut.replace(cut.find("Bo"), 2, "Cy");
    deliver(cut);
    EXPECT_EQ(g_lnch_remote_lan_state.names[1], "Bo");
    EXPECT_EQ(g_lnch_lan_slot_memcard[0].has_card, 1);
    EXPECT_EQ(g_lnch_lan_slot_bios[0].known, 1);

    // A kick from another address is not the host's.
    uint16_t other_port = 0;
    HvntSocket other = bound_socket(&other_port);
    deliver("ZENTAR1 KICK\n", other);
    hvnt_os_socket_destroy(&other);
    EXPECT_TRUE(g_lnch_joined_lan);
    deliver("ZENTAR1 KICK\n");
    EXPECT_FALSE(g_lnch_joined_lan);
    EXPECT_EQ(g_lnch_remote_lan_state.room_name, "");
}

TEST_F(LanGuest, LeavesWhenItsIdHoldsNoSlot) {
    ASSERT_NE(port_, 0);
    deliver("ZENTAR3 UPDATE\n2\n0\n0\n1\nhost-id\nHost\nme-id\nMe");  // a last name without its line feed
    EXPECT_EQ(g_lnch_lan_my_slot, 1);
    EXPECT_EQ(g_lnch_remote_lan_state.names[1], "Me");
    deliver("ZENTAR3 UPDATE\n2\n0\n");  // header cut short: ignored
    EXPECT_TRUE(g_lnch_joined_lan);
    deliver("ZENTAR3 UPDATE\n2\n0\n0\n1\nhost-id\nHost\nsomeone\nElse\n");
    EXPECT_FALSE(g_lnch_joined_lan);
    EXPECT_EQ(g_lnch_lan_my_slot, -1);
    EXPECT_TRUE(g_lnch_lan_endpoint.empty());
}

TEST_F(LanGuest, RefusalsSetTheReasonAndLeave) {
    ASSERT_NE(port_, 0);
    deliver("ZENTAR1 ERR\nversion_mismatch\n");
    EXPECT_FALSE(g_lnch_joined_lan);
    EXPECT_STREQ(g_lc.join.last_error, "That room runs another build of the game. Both players need the same release.");
}

TEST_F(LanGuest, AnotherDiscsRefusalNamesBothDiscs) {
    ASSERT_NE(port_, 0);
    psx_lobby_set_disc_label("mine.cue");
    deliver("ZENTAR1 ERR\ndisc_mismatch\nSLUS-01234\n");
    EXPECT_FALSE(g_lnch_joined_lan);
    EXPECT_STREQ(g_lc.join.last_error, "That room plays another disc (SLUS-01234) than yours (mine.cue). Both players "
                                       "need the same disc image: select it on the game page.");
    // Labels as long as a disc's file name is shown: the sentence stays whole.
    const std::string mine(63, 'm'), theirs(63, 't');
    psx_lobby_set_disc_label(mine.c_str());
    EXPECT_EQ(ae_np_lan_note_refusal(("disc_mismatch\n" + theirs + "\n").c_str()), "disc_mismatch");
    EXPECT_EQ(std::string(g_lc.join.last_error), "That room plays another disc (" + theirs + ") than yours (" + mine +
                                                     "). Both players need the same disc image: select it on the game page.");
    psx_lobby_set_disc_label("");
}

TEST_F(LanGuest, AStartSetsTheMatchSettings) {
    ASSERT_NE(port_, 0);
    deliver("ZENTAR1 START\n77\n");
    EXPECT_TRUE(g_lnch_remote_lan_state.started);
    EXPECT_EQ(g_lnch_lan_session_id, 77u);
    EXPECT_STREQ(ae_np_session_bios_token(), "vesbios");  // a START of the session line only
    deliver("ZENTAR1 START\n78\n40\n1\n0\nscph1001\n1\n1234abcd\n");
    EXPECT_STREQ(ae_np_session_bios_token(), "scph1001");
    EXPECT_EQ(ae_np_session_bios_crc(), 0x1234abcdu);
    EXPECT_EQ(g_lnch_lan_session_id, 78u);
    EXPECT_EQ(g_lnch_lobby_input_delay, 20);
    EXPECT_EQ(g_lnch_lobby_input_prediction, 2);
    EXPECT_EQ(g_lnch_rollback, 0);
    EXPECT_EQ(g_lnch_lan_guest_memcard_active, 1);
    g_lnch_lobby_input_delay = 6;
    g_lnch_lobby_input_prediction = 10;
    g_lnch_rollback = 1;
}

TEST_F(LanGuest, SwapPromptsResultsAndChatFromTheHost) {
    ASSERT_NE(port_, 0);
    g_lnch_lan_swap = AeLanSwapState{};
    g_lnch_lan_chat_head = g_lnch_lan_chat_count = 0;
    deliver("ZENTAR5 SWAPASK\nhost-id\nHost\n0\n");
    EXPECT_TRUE(g_lnch_lan_swap.pending);
    EXPECT_STREQ(g_lnch_lan_swap.from_id, "host-id");
    EXPECT_STREQ(g_lnch_lan_swap.from_name, "Host");
    EXPECT_EQ(g_lnch_lan_swap.from_slot, 0);
    deliver("ZENTAR5 SWAPRES\n0\n");
    EXPECT_EQ(g_lnch_lan_swap.request_state, -1);
    deliver("ZENTAR5 SWAPRES\n1\n");
    EXPECT_EQ(g_lnch_lan_swap.request_state, 2);
    deliver("ZENTAR5 CHAT\nhost-id\nHost\nhello");  // the text's line feed is optional
    deliver("ZENTAR5 CHAT\n\n\nBo has left.\n");
    deliver("ZENTAR5 CHAT\nx\nY\n\n");                // empty: dropped
    ASSERT_EQ(g_lnch_lan_chat_count, 2);
    EXPECT_STREQ(g_lnch_lan_chat[0].text, "hello");
    EXPECT_EQ(g_lnch_lan_chat[0].system, 0);
    EXPECT_STREQ(g_lnch_lan_chat[1].text, "Bo has left.");
    EXPECT_EQ(g_lnch_lan_chat[1].system, 1);
    g_lnch_lan_swap = AeLanSwapState{};
    g_lnch_lan_chat_head = g_lnch_lan_chat_count = 0;
}

uint32_t s_clock_ms = 0;
uint32_t test_clock() { return s_clock_ms; }

// A lossy link may lose the request or its answer: the guest asks again each second until it
// hears the answer or sees itself in the seat.
TEST_F(LanGuest, ASeatRequestIsAskedAgainUntilSettled) {
    ASSERT_NE(port_, 0);
    g_lnch_lan_swap = AeLanSwapState{};
    s_clock_ms = 5000;
    ae_np_set_clock_for_test(test_clock);
    EXPECT_EQ(ae_np_seat_swap_request(nullptr, 1), -1);  // its own seat
    ASSERT_EQ(ae_np_seat_swap_request(nullptr, 2), 0);
    EXPECT_EQ(receive_starting("ZENTAR5 SEATMOVE"), "ZENTAR5 SEATMOVE\nme-id\n2\n");
    s_clock_ms += 1000;
    ae_np_lan_udp_pump();
    EXPECT_EQ(receive_starting("ZENTAR5 SEATMOVE"), "ZENTAR5 SEATMOVE\nme-id\n2\n");
    EXPECT_EQ(g_lnch_lan_swap.request_state, 1);
    deliver(kUpdate5);  // the swap's answer lost: the room shows the seat taken
    EXPECT_EQ(g_lnch_lan_swap.request_state, 2);

    g_lnch_lan_swap = AeLanSwapState{};
    ASSERT_EQ(ae_np_seat_swap_request(nullptr, 0), 0);
    deliver("ZENTAR5 SWAPRES\n0\n");
    EXPECT_EQ(g_lnch_lan_swap.request_state, -1);
    ae_np_set_clock_for_test(nullptr);
    g_lnch_lan_swap = AeLanSwapState{};
}

TEST_F(LanGuest, TellsTheHostItsCardOfferOnlyWhenTheHostsRecordDiffers) {
    ASSERT_NE(port_, 0);
    const PsxLobbyMemcardOffer offer{1, 1, 0};
    psx_lobby_set_memcard_offer(&offer);
    deliver(kUpdate5);  // the host's record of this seat: known, no card
    EXPECT_EQ(receive_starting("ZENTAR5 MEMCARD"), "ZENTAR5 MEMCARD\nme-id\n1\n0\n");
    EXPECT_EQ(g_lnch_lan_slot_memcard[2].has_card, 1);  // the local record follows the local offer
    std::string matching = kUpdate5;
    matching.replace(matching.rfind("1\n0\n0\n"), 6, "1\n1\n0\n");
    deliver(matching);
    EXPECT_EQ(receive_starting("ZENTAR5 MEMCARD"), "");
    const PsxLobbyMemcardOffer none{0, 0, 0};
    psx_lobby_set_memcard_offer(&none);
}

TEST_F(LanGuest, AStartWithCapabilitiesTakesItsBiosFromThem) {
    ASSERT_NE(port_, 0);
    PsxLobbyMatchCaps caps{};
    caps.valid = 1;
    std::snprintf(caps.session_bios, sizeof caps.session_bios, "scph1001");
    caps.session_bios_crc = 0x89abcdefu;
    char json[4096];
    ASSERT_EQ(psx_lobby_encode_match_caps(json, sizeof json, &caps), 1);
    const std::string start = std::string("ZENTAR6 START\n90\n6\n10\n1\nvesbios\n0\n") + json;
    deliver(start);  // content negotiation off: ignored
    EXPECT_FALSE(g_lnch_remote_lan_state.started);
    VessikV4::mod_runtime_set_netplay_content_negotiation(true);
    deliver("ZENTAR6 START\n91\n6\n10\n1\nvesbios\n0\n{not json");
    EXPECT_FALSE(g_lnch_remote_lan_state.started);
    deliver(start);
    EXPECT_TRUE(g_lnch_remote_lan_state.started);
    EXPECT_EQ(g_lnch_lan_session_id, 90u);
    EXPECT_EQ(g_lnch_lan_start_plan_session, 90u);
    EXPECT_EQ(g_lnch_remote_lan_state.match_caps_json, json);
    EXPECT_STREQ(ae_np_session_bios_token(), "scph1001");
    EXPECT_EQ(ae_np_session_bios_crc(), 0x89abcdefu);
    VessikV4::mod_runtime_set_netplay_content_negotiation(false);
    psx_lobby_set_local_match_caps(nullptr);
    g_lnch_lan_start_plan_session = 0;
}

TEST_F(LanGuest, MeasuresTheRoundTripToTheHost) {
    ASSERT_NE(port_, 0);
    ASSERT_EQ(last_ping_.rfind("ZENTAR7 PING\n", 0), 0u) << last_ping_;  // sent with the first keep-alive
    const int host = g_lnch_remote_lan_state.host_slot;
    const std::string number = last_ping_.substr(13);
    deliver("ZENTAR7 PONG\n" + number + "x");  // not a whole number line
    EXPECT_EQ(g_lnch_lan_rtt[host].rtt_ms, -1);
    deliver("ZENTAR7 PONG\n" + number);
    EXPECT_GE(g_lnch_lan_rtt[host].rtt_ms, 0);
    EXPECT_EQ(g_lnch_lan_rtt[host].awaiting, 0);
    // The host's pings are answered with the same number.
    deliver("ZENTAR7 PING\n123\n");
    EXPECT_EQ(receive_starting("ZENTAR7 PONG"), "ZENTAR7 PONG\n123\n");
}

}  // namespace
