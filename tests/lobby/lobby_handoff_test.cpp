// The launch hand-off: a record's identity, seat, room and launch replayed through the message
// handler, its refusals in the words the player sees, and the session BIOS a replayed room settles.
#include <gtest/gtest.h>

#include <string>

#include "runtime/netplay/lobby/lobby_handoff.h"
#include "tests/lobby/lobby_fixture.h"

using namespace lobby_test;

namespace {

// No test here calls connect_welcomed, so the client has no socket and whatever it knows of the
// room comes from the records alone.
class LobbyHandoff : public LobbyClientTest {};

// The seat message a guest p1 received in a two-seat room hosted by p0, with the host's BIOS offer.
std::string seat_message(const std::string& host_bios) {
    // The offer is spliced in as raw JSON, so host_bios must be a complete object. The guest's id
    // has to stay "p1", the player the records below name as themselves.
    return R"({"op":"joined","lobby_id":"L1","host_player_id":"p0","slots":[{"slot":0,"player_id":"p0","bios_offer":)" +
           host_bios + R"(},{"slot":1,"player_id":"p1"}]})";
}
const std::string kVesbiosOffer = R"({"v":1,"prefer":"vesbios","can_vesbios":true,"can_scph1001":false})";

// Adds the outer braces only; callers write the members and the commas between them.
std::string record(const std::string& members) { return "{" + members + "}"; }

// Gives an empty string for an accepted record and the refusal otherwise. A refusal that wrote no
// reason would show up as "untouched" instead of passing for success.
std::string ingest(const std::string& text) {
    char reason[256] = "untouched";
    return psx_lobby_ingest_record(text.c_str(), reason, sizeof reason) == 0 ? "" : reason;
}

TEST_F(LobbyHandoff, RefusalsSayWhatTheRecordLacks) {
    // This record lacks both player and seat, and the player is the one reported: the checks go
    // player, seat, launch. Text that is not JSON fails at the first of them.
    EXPECT_EQ(ingest(record(R"("handoff_launch":{"op":"launch","transport":"ice"})")),
              "the launch record names no player");
    EXPECT_EQ(ingest("not json"), "the launch record names no player");
    EXPECT_EQ(ingest(record(R"("handoff_player_id":"p1","handoff_launch":{"op":"launch","transport":"ice"})")),
              "the launch record has no seat");
    EXPECT_EQ(psx_lobby_in_lobby(), 0);  // nothing was replayed
    EXPECT_EQ(ingest(record(R"("handoff_player_id":"p1","handoff_seat":)" + seat_message(kVesbiosOffer))),
              "the launch record has no launch");
    // The seat alone must not leave a launch waiting.
    EXPECT_EQ(psx_lobby_launch_pending(), 0);
}

TEST_F(LobbyHandoff, AnIceHubLaunchWithoutConnectivityIsNotJoined) {
    // The launch has a host endpoint but is relayed via ICE, and without an ICE connection it is
    // refused. The URL and the seat are taken before that, so they remain in the client's state
    // afterwards.
    const std::string text = record(R"("handoff_player_id":"p1","handoff_lobby_url":"wss://lobby.example:9000/",)"
                                    R"("handoff_seat":)" + seat_message(kVesbiosOffer) +
                                    R"(,"handoff_launch":{"op":"launch","transport":"host","relay_via":"ice","host_endpoint":"1.2.3.4:7777"})");
    EXPECT_EQ(ingest(text), "the match could not be joined: ice_not_connected");
    EXPECT_STREQ(g_lc.url_host, "lobby.example");  // a TLS lobby is taken like a plain one
    EXPECT_EQ(g_lc.url_port, 9000);
    EXPECT_EQ(g_lc.url_tls, 1);
    EXPECT_EQ(psx_lobby_in_lobby(), 1);  // the replayed room stays
}

TEST_F(LobbyHandoff, AnAcceptedLaunchTakesTheLivePath) {
    const std::string good = record(
        R"("handoff_player_id":"p1","handoff_lobby_url":"ws://10.0.0.9/lobby","handoff_server_ip":"10.0.0.9",)"
        R"("handoff_seat":)" + seat_message(kVesbiosOffer) +
        R"(,"handoff_room":{"op":"lobby_update","match_caps":{"input_delay":3}},)"
        R"("handoff_launch":{"op":"launch","transport":"ice"})");
    EXPECT_EQ(ingest(good), "");
    EXPECT_EQ(psx_lobby_handoff_active(), 1);
    EXPECT_EQ(psx_lobby_launch_pending(), 1);
    EXPECT_STREQ(psx_lobby_player_id(), "p1");
    EXPECT_STREQ(g_lc.url_host, "10.0.0.9");
    // The URL names no port, so the default applies, and its path does not end up in the host
    // name.
    EXPECT_EQ(g_lc.url_port, 8765);
    EXPECT_STREQ(psx_lobby_peer_address(), "10.0.0.9");
    // The delay stands only in the handoff_room message, so the value 3 shows that this update was
    // replayed as well.
    EXPECT_EQ(psx_lobby_match_caps()->input_delay, 3);
    psx_lobby_clear_launch_pending();
    EXPECT_EQ(psx_lobby_launch_pending(), 0);

    // A later record that fails leaves the hand-off recorded.
    EXPECT_NE(ingest(record(R"("handoff_player_id":"p1")")), "");
    EXPECT_EQ(psx_lobby_handoff_active(), 1);
}

TEST_F(LobbyHandoff, TheReplayedRoomSettlesItsBios) {
    char token[8] = "x";
    uint32_t crc = 7;
    // Outside a room there is nothing to settle: the result is -1 and neither the token nor the
    // CRC is written. The refusal buffer may be null.
    EXPECT_EQ(psx_lobby_settle_session_bios(token, sizeof token, &crc, nullptr, 0), -1);
    EXPECT_STREQ(token, "x");
    EXPECT_EQ(crc, 7u);

    char reason[128];
    const std::string retail_host = R"({"v":1,"prefer":"scph1001","can_vesbios":false,"can_scph1001":true,"retail_crc":"37157331"})";
    // Replaying a room needs the player and the seat but no launch.
    ASSERT_EQ(psx_lobby_replay_room(record(R"("handoff_player_id":"p1","handoff_seat":)" + seat_message(retail_host)).c_str(),
                                    reason, sizeof reason),
              0)
        << reason;
    // The CRC differs from the host's 37157331 and the host cannot run VesBIOS, so no common BIOS
    // is left. The result is 1, with the refusal filled in and the token emptied.
    const PsxLobbyBiosOffer mine{1, 0, 1, 0, 0x12345678u};
    psx_lobby_set_bios_offer(&mine);
    char bios[16], refusal[256];
    EXPECT_EQ(psx_lobby_settle_session_bios(bios, sizeof bios, &crc, refusal, sizeof refusal), 1);
    EXPECT_STREQ(refusal,
                 "Players use different BIOS images (SCPH-1001 and BIOS 12345678), and not everyone has VesBIOS. "
                 "Use the same BIOS dump.");
    EXPECT_STREQ(bios, "");

    // With equal CRCs both sides hold the same dump, so the result is 0 and the refusal left from
    // the previous call is cleared.
    const PsxLobbyBiosOffer same{1, 0, 1, 0, 0x37157331u};
    psx_lobby_set_bios_offer(&same);
    EXPECT_EQ(psx_lobby_settle_session_bios(bios, sizeof bios, &crc, refusal, sizeof refusal), 0);
    EXPECT_STREQ(bios, "scph1001");
    EXPECT_EQ(crc, 0x37157331u);
    EXPECT_STREQ(refusal, "");
    // The fixture's TearDown does not reset the offer, so the test takes it back itself.
    psx_lobby_set_bios_offer(nullptr);
}

}  // namespace
