// Rooms: entering as host and guest, seats and spectator slots, the lobby list and its version
// rule, the chat ring, seat operations and their refusals, blocks; and launch acceptance: the relay
// endpoint rewrite, transports that need endpoints, and an ICE hub launch without agents.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/netplay/netplay_config.h"
#include "runtime/netplay/netplay_content.h"
#include "runtime/netplay/netplay_ice.h"
#include "runtime/netplay/netplay_session.h"
#include "tests/lobby/lobby_fixture.h"

using namespace lobby_test;

namespace {

// Adds nothing to the fixture; it gives the room tests a suite name of their own. The tests feed
// server messages to the client with feed() and then read the result through the psx_lobby_ calls.
class LobbyRooms : public LobbyClientTest {};

// Builds two JSON members without the enclosing braces, so that callers can splice them into a
// larger message. seats_json(2, 0) gives slots 0 and 1 held by "p0" and "p1" and an empty
// "spectators" array; spectator i sits in slot 64 + i as "s" + i.
std::string seats_json(int players, int spectators) {
    std::string s = R"("slots":[)";
    for (int i = 0; i < players; ++i)
        s += (i ? "," : "") + std::string(R"({"slot":)") + std::to_string(i) + R"(,"player_id":"p)" + std::to_string(i) + R"("})";
    s += R"(],"spectators":[)";
    for (int i = 0; i < spectators; ++i)
        s += (i ? "," : "") + std::string(R"({"slot":)") + std::to_string(64 + i) + R"(,"player_id":"s)" + std::to_string(i) + R"("})";
    return s + "]";
}

TEST_F(LobbyRooms, CreatedWithoutSeatsMakesTheHostTheOnlyMember) {
    connect_welcomed();
    // The message names neither a host nor any seat, so the id and the display name expected below
    // can only come from what the client already knows about itself.
    feed(R"({"op":"created","lobby_id":"L1","session_id":7})");
    EXPECT_EQ(psx_lobby_in_lobby(), 1);
    EXPECT_EQ(psx_lobby_is_host(), 1);
    ASSERT_EQ(psx_lobby_member_count(), 1);
    PsxLobbyMember m;
    ASSERT_EQ(psx_lobby_member_get(0, &m), 1);
    EXPECT_EQ(m.slot, 0);
    EXPECT_STREQ(m.player_id, "p-self");
    EXPECT_STREQ(m.display_name, "Ayla");
    EXPECT_STREQ(psx_lobby_host_player_id(), "p-self");
    EXPECT_EQ(psx_lobby_join_info()->session_id, 7);
}

TEST_F(LobbyRooms, SeatsAndSpectatorSlots) {
    connect_welcomed();
    // Fourteen entries are sent and twelve are kept. The base of 0 in the message is not taken
    // over: the base still reads 64 below.
    feed(R"({"op":"joined","lobby_id":"L1","spectator_slot_base":0,"host_player_id":"p0",)" + seats_json(10, 4) + "}");
    ASSERT_EQ(psx_lobby_member_count(), 12);  // 10 player entries leave room for 2 spectators
    PsxLobbyMember m;
    // Players fill indexes 0 to 9 and "s0" is at 10, so index 11 is the last entry kept, "s1".
    psx_lobby_member_get(11, &m);
    EXPECT_EQ(m.spectator, 1);
    EXPECT_STREQ(m.player_id, "s1");
    EXPECT_EQ(psx_lobby_spectator_slot_base(), 64);
    EXPECT_EQ(psx_lobby_spectator_slot(3), 67);
    // With the base at 64, four spectator slots are valid, 64 to 67, and 68 is the first one past
    // them. Seat 8 is refused although the message listed a player there.
    EXPECT_EQ(psx_lobby_seat_valid(67), 1);
    EXPECT_EQ(psx_lobby_seat_valid(68), 0);
    EXPECT_EQ(psx_lobby_seat_valid(8), 0);
    EXPECT_EQ(psx_lobby_is_host(), 0);
}

TEST_F(LobbyRooms, LatencyOnlyGrowsAndTheLocalSeatReadsNone) {
    // Being welcomed as "p1" makes seat 1 the local one and seat 0 the remote one.
    connect_welcomed("p1");
    feed(R"({"op":"joined","lobby_id":"L1","host_player_id":"p0",)" + seats_json(2, 0) + "}");
    // The larger of the two values stays: after 45, the 30 that follows changes nothing.
    lobby_latency_store(0, 45);
    lobby_latency_store(0, 30);
    lobby_latency_store(1, 12);
    EXPECT_EQ(psx_lobby_member_latency_ms(0), 45);
    EXPECT_EQ(psx_lobby_member_latency_ms(1), -1);  // the local member's own seat
    EXPECT_EQ(psx_lobby_member_latency_ms(-1), -1);
    // The seats in the message carry no ready flag, which reads as not ready.
    EXPECT_EQ(psx_lobby_local_ready(), 0);
}

// A round trip is the player's, not the seat's: a seat taken by someone else, or left, reads
// unmeasured again; an update that keeps the seat's player keeps the value.
TEST_F(LobbyRooms, ASeatsLatencyGoesWithItsPlayer) {
    // The local player is "p0" in seat 0, so seats 1 and 2 both belong to others and can show a
    // latency.
    connect_welcomed("p0");
    feed(R"({"op":"created","lobby_id":"L1","host_player_id":"p0",)" + seats_json(3, 0) + "}");
    lobby_latency_store(1, 250);
    lobby_latency_store(2, 90);
    // The same players in the same seats; only the ready flag of "p1" is new, so the 250 must
    // survive the rebuilt member list.
    feed(R"({"op":"lobby_update","slots":[{"slot":0,"player_id":"p0"},{"slot":1,"player_id":"p1","ready":true},
            {"slot":2,"player_id":"p2"}]})");
    EXPECT_EQ(psx_lobby_member_latency_ms(1), 250);
    // Seat 1 passes from "p1" to "p9", and seat 2 is missing from the array, which means that its
    // player left.
    feed(R"({"op":"lobby_update","slots":[{"slot":0,"player_id":"p0"},{"slot":1,"player_id":"p9"}]})");
    EXPECT_EQ(psx_lobby_member_latency_ms(1), -1);  // taken by another player
    // Read from the client state itself, so the check sees the stored value being reset and not
    // just an accessor answering -1 for an empty seat.
    EXPECT_EQ(g_lc.latency[2], -1);                 // left
}

TEST_F(LobbyRooms, ListKeepsRoomsOfTheAnnouncedVersion) {
    connect_welcomed();
    // Room "a" gives no version and is kept, "b" has another version than the client's 1.2.0 and
    // is dropped, "c" matches, and "d" is another game. Two rooms remain, in the order they were
    // sent.
    feed(R"({"op":"lobby_list","lobbies":[
        {"lobby_id":"a","game_name":"Whirlkart"},
        {"lobby_id":"b","game_name":"Whirlkart","game_version":"1.1.0"},
        {"lobby_id":"c","game_name":"Whirlkart","game_version":"1.2.0","lan_endpoints":["192.168.1.4:7777",""]},
        {"lobby_id":"d","game_name":"Other"}],
      "players":[{"display_name":"Bo","game_name":"Whirlkart"},{"display_name":""},{"display_name":"Cy","game_name":"Other"}]})");
    ASSERT_EQ(psx_lobby_list_count(), 2);
    PsxLobbyListEntry e;
    psx_lobby_list_get(0, &e);
    EXPECT_STREQ(e.lobby_id, "a");
    EXPECT_STREQ(e.game_version, "dev");
    // Room "a" gives neither a seat count nor a round trip, so both read their defaults: 2 seats
    // and -1 for unmeasured.
    EXPECT_EQ(e.max_slots, 2);
    EXPECT_EQ(e.rtt_ms, -1);
    psx_lobby_list_get(1, &e);
    EXPECT_STREQ(e.lobby_id, "c");
    // The empty second endpoint is skipped and not counted.
    EXPECT_EQ(e.lan_endpoint_count, 1);
    // Of the three players only "Bo" counts: the second has an empty name, and "Cy" is in another
    // game.
    EXPECT_EQ(psx_lobby_online_count(), 1);
    // Index 2 is one past the end and is answered with 0.
    EXPECT_EQ(psx_lobby_list_get(2, &e), 0);
}

TEST_F(LobbyRooms, ChatRingOverwritesTheOldestAndFiltersSystemLines) {
    connect_welcomed();
    feed(R"({"op":"created","lobby_id":"L1"})");
    for (int i = 0; i < 65; ++i)
        feed(R"({"op":"chat","text":"line )" + std::to_string(i) + R"(","from_player_id":"p-self","mid":"m"})");
    feed(R"({"op":"chat","text":""})");  // ignored
    ASSERT_EQ(psx_lobby_chat_count(), 64);
    PsxLobbyChatLine line;
    ASSERT_EQ(psx_lobby_chat_get(0, &line), 1);
    EXPECT_STREQ(line.text, "line 1");
    // A line is the client's own when its sender id equals the local player id.
    EXPECT_EQ(line.own, 1);
    EXPECT_EQ(line.sequence, 2);
    feed(R"({"op":"chat","text":"server notice","system":true})");
    psx_lobby_chat_get(63, &line);
    EXPECT_EQ(line.system, 1);
    EXPECT_EQ(line.own, 0);
    // Server chat is kept apart from the room's chat and has a count of its own.
    feed(R"({"op":"server_chat","text":"hi all","from":"Bo"})");
    EXPECT_EQ(psx_lobby_server_chat_count(), 1);
}

TEST_F(LobbyRooms, SeatOperationsAndTheirRefusals) {
    connect_welcomed();
    EXPECT_EQ(psx_lobby_kick(1), -1);  // not in a room
    feed(R"({"op":"created","lobby_id":"L1"})");
    // Moving a member onto its own seat is refused, and so is a target outside the seats.
    EXPECT_EQ(psx_lobby_move_member(2, 2), -1);
    EXPECT_EQ(psx_lobby_move_member(2, 99), -1);
    // The expected text is the complete message, so field names and their order are part of the
    // check.
    EXPECT_EQ(sent_by([] { psx_lobby_move_member(2, 3); }), R"({"op":"move","from_slot":2,"to_slot":3})");
    EXPECT_EQ(sent_by([] { psx_lobby_seat_swap_request(1); }), R"({"op":"seat_swap_request","target_slot":1})");
    EXPECT_EQ(psx_lobby_seat_swap_request(1), -1);  // the first still waits
    feed(R"({"op":"seat_swap_result","accept":false})");
    // A refused request reads -1 until it is cleared; 0 means that no request is out.
    EXPECT_EQ(psx_lobby_seat_swap_outgoing(), -1);
    psx_lobby_seat_swap_clear();
    EXPECT_EQ(psx_lobby_seat_swap_outgoing(), 0);
    EXPECT_EQ(psx_lobby_seat_swap_respond(1), -1);  // nothing asked
    feed(R"({"op":"seat_swap_ask","asker_player_id":"p2","asker_name":"Bo","from_slot":2})");
    char name[64];
    int from = -1;
    ASSERT_EQ(psx_lobby_seat_swap_incoming(name, sizeof(name), &from), 1);
    EXPECT_STREQ(name, "Bo");
    EXPECT_EQ(from, 2);
    // The answer names the asker by the player id from the ask, not by the name shown to the user.
    // Answering also removes the ask, so the next query finds none.
    EXPECT_EQ(sent_by([] { psx_lobby_seat_swap_respond(1); }),
              R"({"op":"seat_swap_answer","accept":true,"asker_player_id":"p2"})");
    EXPECT_EQ(psx_lobby_seat_swap_incoming(name, sizeof(name), &from), 0);
}

TEST_F(LobbyRooms, BlocksSkipEmptyAndOverlongIds) {
    connect_welcomed();
    // The list is split at semicolons; the empty parts from the double and the trailing semicolon
    // are dropped.
    EXPECT_EQ(sent_by([] { psx_lobby_set_blocks("acc1;;acc2;"); }), R"({"op":"set_blocks","accounts":["acc1","acc2"]})");
    // The middle id has 40 characters and is left out whole instead of being cut to a different
    // id. The last one holds a quote, which must be escaped to keep the message valid JSON.
    const std::string list = "x;" + std::string(40, 'y') + ";z\"q";
    EXPECT_EQ(sent_by([&] { psx_lobby_set_blocks(list.c_str()); }), R"({"op":"set_blocks","accounts":["x","z\"q"]})");
    // A null list still sends a message, with an empty array.
    EXPECT_EQ(sent_by([] { psx_lobby_set_blocks(nullptr); }), R"({"op":"set_blocks","accounts":[]})");
}

TEST_F(LobbyRooms, ChatReportsSayWhereTheLinesWereSeen) {
    // The empty id in the middle is left out of the report, so three ids give two mids.
    const char* ids[] = {"m1", "", "m2"};
    EXPECT_EQ(psx_lobby_report_chat(ids, 3, "spam", "note"), -1);  // not connected
    connect_welcomed();
    // Connected but in no room: the lobby field is empty and the scope is "server".
    EXPECT_EQ(sent_by([&] { EXPECT_EQ(psx_lobby_report_chat(ids, 3, "spam", "rude"), 0); }),
              R"({"op":"chat_report","v":1,"reason":"spam","note":"rude","game":"Whirlkart","game_version":"1.2.0",)"
              R"("platform":"psx","server":"127.0.0.1","lobby":"","scope":"server","mids":["m1","m2"]})");
    feed(R"({"op":"created","lobby_id":"L9","session_id":7})");
    // In a room the same call reports the lobby id and the scope "lobby". The null reason goes out
    // as "other".
    const std::string in_room = sent_by([&] { psx_lobby_report_chat(ids, 1, nullptr, nullptr); });
    char v[40];
    EXPECT_STREQ(json_get_str(in_room.c_str(), "lobby", v, sizeof v), "L9");
    EXPECT_STREQ(json_get_str(in_room.c_str(), "scope", v, sizeof v), "lobby");
    EXPECT_STREQ(json_get_str(in_room.c_str(), "reason", v, sizeof v), "other");
    // With no usable id left there is nothing to report, so the call fails even while connected.
    const char* empty[] = {"", nullptr};
    EXPECT_EQ(psx_lobby_report_chat(empty, 2, "spam", ""), -1);
}

TEST_F(LobbyRooms, CreateJoinReadyAndLeaveSendTheirMessages) {
    // Set before the connection exists, yet expected in the create message sent later.
    psx_lobby_set_disc_fp(std::string(64, 'c').c_str());
    connect_welcomed();
    // The quotes in the room name must survive escaping on the way out and unescaping when read
    // back. The null arguments leave the remaining fields to their defaults.
    const std::string create = sent_by([] { psx_lobby_create("Room \"1\"", nullptr, nullptr, nullptr, nullptr, nullptr); });
    // The JSON reader returns null when it is given no buffer to write to.
    EXPECT_EQ(json_get_str(create.c_str(), "name", nullptr, 0), nullptr);
    char v[80];
    EXPECT_STREQ(json_get_str(create.c_str(), "name", v, sizeof(v)), "Room \"1\"");
    EXPECT_STREQ(json_get_str(create.c_str(), "host_bind", v, sizeof(v)), "0.0.0.0:7777");
    EXPECT_STREQ(json_get_str(create.c_str(), "disc_fp", v, sizeof(v)), std::string(64, 'c').c_str());
    EXPECT_EQ(json_get_int(create.c_str(), "max_slots", 0), 2);
    const std::string join = sent_by([] { psx_lobby_join("L9", nullptr, nullptr); });
    // The default guest port is one above the default host port.
    EXPECT_STREQ(json_get_str(join.c_str(), "guest_bind", v, sizeof(v)), "0.0.0.0:7778");
    EXPECT_EQ(psx_lobby_join("", nullptr, nullptr), -1);
    EXPECT_EQ(psx_lobby_set_ready(1), -1);  // not in a room
    feed(R"({"op":"joined","lobby_id":"L9","host_player_id":"p0"})");
    // The last field goes out as hex digits in a string, so 0x37157331 is expected as "37157331"
    // and not as a decimal number.
    PsxLobbyBiosOffer bios{1, 0, 1, 0, 0x37157331u};
    psx_lobby_set_bios_offer(&bios);
    EXPECT_EQ(sent_by([] { psx_lobby_set_ready(1); }),
              R"({"op":"set_ready","ready":true,"bios_offer":{"v":1,"prefer":"scph1001","can_vesbios":false,"can_scph1001":true,"retail_crc":"37157331"}})");
    psx_lobby_set_bios_offer(nullptr);
    EXPECT_EQ(psx_lobby_request_start(nullptr), -1);  // guests cannot start
    // No answer from the server is fed here: the client counts itself out of the room as soon as
    // it has sent the message.
    EXPECT_EQ(sent_by([] { psx_lobby_leave(); }), R"({"op":"leave"})");
    EXPECT_EQ(psx_lobby_in_lobby(), 0);
}

// --- launch ------------------------------------------------------------------------------------------

class LobbyLaunch : public LobbyClientTest {
protected:
    // Puts the client in seat 1 as "p1" in the room of "p0", the starting point for the launch
    // tests seen from a guest.
    void guest_room() {
        connect_welcomed("p1");
        feed(R"({"op":"joined","lobby_id":"L1","host_player_id":"p0",)" + seats_json(2, 0) + "}");
    }
};

TEST_F(LobbyLaunch, RelayEndpointIsRewrittenToTheServersPrivateAddress) {
    guest_room();
    // The recorded server address is overwritten by hand so that the rewrite has a private address
    // to use. The relay's loopback host is replaced by it and the port is kept.
    lobby_copy(g_lc.peer_address, sizeof(g_lc.peer_address), "10.0.0.2");
    feed(R"({"op":"launch","relay_endpoint":"127.0.0.1:40000"})");
    // One relay serves both ends, so host and guest endpoints are the same. The input relay is
    // forced on although the message does not ask for it.
    EXPECT_STREQ(psx_lobby_join_info()->host_endpoint, "10.0.0.2:40000");
    EXPECT_STREQ(psx_lobby_join_info()->guest_endpoint, "10.0.0.2:40000");
    EXPECT_EQ(psx_lobby_match_caps()->force_input_relay, 1);
    EXPECT_EQ(psx_lobby_launch_pending(), 1);
    EXPECT_STREQ(psx_lobby_join_info()->match_peer, "10.0.0.2:40000");

    // This relay address is not loopback, so it is taken as sent.
    feed(R"({"op":"launch","relay_endpoint":"192.168.1.5:40000"})");
    EXPECT_STREQ(psx_lobby_join_info()->host_endpoint, "192.168.1.5:40000");
}

TEST_F(LobbyLaunch, TransportsThatLackEndpointsAreRefused) {
    guest_room();
    // Port 0 makes the relay endpoint unusable. The launch is refused and nothing is left pending,
    // nor is the input relay forced on.
    feed(R"({"op":"launch","relay_endpoint":"127.0.0.1:0","transport":"ice_p2p","match_caps":{}})");
    EXPECT_STREQ(psx_lobby_join_info()->last_error, "sfu_required");
    EXPECT_EQ(psx_lobby_launch_pending(), 0);
    EXPECT_EQ(psx_lobby_match_caps()->force_input_relay, 0);

    // Empty endpoint strings count as missing ones.
    feed(R"({"op":"launch","host_endpoint":"","guest_endpoint":""})");
    EXPECT_STREQ(psx_lobby_join_info()->last_error, "missing_endpoints");

    // Plain "ice" needs no endpoints in the message. The accepted launch also clears the error
    // left by the refused one before it.
    feed(R"({"op":"launch","transport":"ice"})");
    EXPECT_STREQ(psx_lobby_join_info()->last_error, "");
    EXPECT_EQ(psx_lobby_launch_pending(), 1);

    // The transport refused above passes once the relay endpoint has a real port.
    feed(R"({"op":"launch","transport":"ice_p2p","relay_endpoint":"10.1.1.1:5000"})");  // relayed
    EXPECT_EQ(psx_lobby_launch_pending(), 1);
    EXPECT_STREQ(psx_lobby_join_info()->match_peer, "10.1.1.1:5000");
}

TEST_F(LobbyLaunch, IceHubLaunchWithoutConnectedAgentsIsRefused) {
    guest_room();
    psx_lobby_pump();  // the pump creates the hub
    // A host endpoint is given, but relaying over ICE also needs a connected agent, and none has
    // been set up here.
    feed(R"({"op":"launch","transport":"host","relay_via":"ice","host_endpoint":"1.2.3.4:7777"})");
    EXPECT_STREQ(psx_lobby_join_info()->last_error, "ice_not_connected");
    EXPECT_EQ(psx_lobby_launch_pending(), 0);
    // The kind of launch is recorded even though the launch was refused.
    EXPECT_EQ(psx_lobby_join_info()->ice_host_relay, 1);
    EXPECT_STREQ(psx_lobby_ice_launch_error(), "this client is not connected to the host over ICE");
    EXPECT_EQ(psx_lobby_ice_take_guest_agent(), nullptr);
}

TEST_F(LobbyLaunch, IceHubLaunchWithASpectatorNamesIt) {
    connect_welcomed("p0");
    psx_lobby_pump();
    // One text for both messages, so the launch describes exactly the members the room already
    // has: the local host and one spectator.
    const std::string seats = R"("slots":[{"slot":0,"player_id":"p0"}],
            "spectators":[{"slot":64,"player_id":"s0","display_name":"Watcher"}])";
    feed(R"({"op":"created","lobby_id":"L1",)" + seats + "}");
    feed(R"({"op":"launch","transport":"host","relay_via":"ice",)" + seats + "}");
    EXPECT_STREQ(psx_lobby_join_info()->last_error, "ice_not_connected");
    // The short code is the same as for an unconnected guest; this longer text tells the cases
    // apart and uses the display name.
    EXPECT_STREQ(psx_lobby_ice_launch_error(), "\"Watcher\" is a spectator; spectators are not on the ICE host-relay path");
    PsxLobbyIceHubSeat taken[8];
    EXPECT_EQ(psx_lobby_ice_take_hub(taken, 8), -1);  // nothing stays held
}

// The netplay start reads the lobby's room: an ICE launch in a room goes peer-to-peer over ICE
// even when LAN was preferred, a room is never a direct loopback run, and the handed-over agents
// are only taken for a host relay over ICE with a launch pending; a refused start is the room's
// last error.
TEST_F(LobbyLaunch, TheNetplayStartReadsTheLobbysRoom) {
    // One config runs through all the cases below, so each step changes only the fields it is
    // about and the order of the steps matters.
    PsxNetplayConfig cfg;
    psx_netplay_config_defaults(&cfg);
    cfg.transport = 2;
    lobby_copy(cfg.bind, sizeof(cfg.bind), "127.0.0.1:7000");
    EXPECT_EQ(resolve_transport(&cfg), 0);  // not connected: no room
    EXPECT_EQ(psx_netplay_direct_loopback_scope(&cfg), 1);

    guest_room();
    feed(R"({"op":"launch","transport":"ice"})");
    // The checks that follow depend on a pending launch, so the test stops here without one.
    ASSERT_EQ(psx_lobby_launch_pending(), 1);
    EXPECT_EQ(resolve_transport(&cfg), 1);
    // The bind address is still loopback; being in a room is what changes the answer from 1 to 0.
    EXPECT_EQ(psx_netplay_direct_loopback_scope(&cfg), 0);
    EXPECT_EQ(psx_netplay_ice_stash_from_lobby(), 0);  // not a host relay over ICE
    cfg.server_relay = 1;
    EXPECT_EQ(resolve_transport(&cfg), 0);  // a relay flag keeps the LAN transport asked for
    // Taken back so that the flag does not affect the next cases.
    cfg.server_relay = 0;

    cfg.transport = 0;
    feed(R"({"op":"launch","host_endpoint":"10.0.0.2:7000","guest_endpoint":"10.0.0.3:7000"})");
    // The new launch must have replaced the ICE choice of the one before, or the next result would
    // prove nothing about LAN.
    ASSERT_EQ(psx_lobby_join_info()->transport_ice, 0);
    // The endpoints in the launch do not fill the config's peer by themselves; the result stays -1
    // until the caller sets it.
    EXPECT_EQ(resolve_transport(&cfg), -1);  // a room's LAN match needs its peer
    lobby_copy(cfg.peer, sizeof(cfg.peer), "10.0.0.2:7000");
    EXPECT_EQ(resolve_transport(&cfg), 0);

    // A refused start is the room's last error, which the launcher shows.
    cfg.enabled = 1;
    // Leaves one start condition unmet, so the start ends with an error code and a message.
    cfg.host_profile_started = 0;
    EXPECT_EQ(psx_netplay_start(&cfg), -6);
    EXPECT_STREQ(psx_lobby_join_info()->last_error, "Host simulation profile startup is required.");
}

}  // namespace
