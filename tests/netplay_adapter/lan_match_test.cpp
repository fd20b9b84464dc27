// Rooms that end in matches, each side a driver process acting as the launcher through the callback
// table (netplay_match_driver).
//
// LanMatch: the host hosts a LAN room on a room port of 127.0.0.1; the guest browses for it, is
// refused with a wrong password, joins, swaps seats with the host and chats through the filter;
// the host starts. Both launch records name the same session, delay and seat table. Two whole
// programs then play the match those records describe on the netplay test disc, in step, bound as
// the records say ("0.0.0.0:port"): the title's host profile for two computers takes that route.
//
// LobbyMatch: the same room through the loopback lobby server: create, join, ready, start and the
// server's launch over ICE end in two matching launch records.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "tests/lobby/lobby_server.h"
#include "tests/netplay/loopback.h"
#include "tests/netplay/net_pads_match.h"
#include "tests/netplay_adapter/room_driver.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using namespace hvnt_test;

namespace {

using Record = LaunchRecord;

// The fields both sides of one match must agree on.
void expect_same_match(const Record& host, const Record& guest) {
    for (const char* key : {"session_id", "input_delay", "input_prediction", "seat_count", "plan_seat_count",
                            "plan_mask", "seat_plan_valid", "seat_plan", "rollback"})
        EXPECT_EQ(host.at(key), guest.at(key)) << key;
    EXPECT_EQ(host.at("enabled"), "1");
    EXPECT_EQ(host.at("local_slot"), "0");
    EXPECT_EQ(guest.at("local_slot"), "1");
    EXPECT_NE(host.at("session_id"), "0");
    EXPECT_EQ(host.at("plan_mask"), "3");
}

// "0.0.0.0:port" as the numeric loopback endpoint "127.0.0.1:port".
std::string loopback_form(const std::string& bind) { return loopback(std::stoi(bind.substr(bind.rfind(':') + 1))); }

class RoomMatch : public ::testing::Test {
protected:
    RoomMatch() : root_(fs::temp_directory_path() / ("vessik_room_match_" + std::to_string(getpid()))) {
        fs::remove_all(root_);
    }
    ~RoomMatch() override {
        if (!HasFailure()) fs::remove_all(root_);
    }

    // Runs the two drivers at once (the guest once `before_guest` returns) and reads their records.
    void run_room(const std::string& host_role, const std::string& guest_role, const std::string& arg,
                  const std::function<void()>& before_guest = {}) {
        int host_code = -1, guest_code = -1;
        std::thread host([&] { host_code = run_room_driver(root_ / "host", host_role, arg); });
        if (before_guest) before_guest();
        std::thread guest([&] { guest_code = run_room_driver(root_ / "guest", guest_role, arg); });
        host.join();
        guest.join();
        EXPECT_EQ(host_code, 0) << read_file(root_ / "host/driver.txt");
        EXPECT_EQ(guest_code, 0) << read_file(root_ / "guest/driver.txt");
        host_ = read_launch_record(root_ / "host");
        guest_ = read_launch_record(root_ / "guest");
    }

    fs::path root_;
    Record host_, guest_;
};

using LanMatch = RoomMatch;
using LobbyMatch = RoomMatch;

TEST_F(LanMatch, ARoomsLaunchRecordsStartAMatchInStep) {
    run_room("lan-host", "lan-guest", "LanMatch " + std::to_string(getpid()));
    ASSERT_FALSE(HasFailure());
    expect_same_match(host_, guest_);
    EXPECT_EQ(guest_.at("wrong_password"), "-2");
    // The guest took the host's seat: the host plays from wire seat 1, the guest from seat 0.
    EXPECT_EQ(host_.at("seat_plan"), "1 0 -1 -1 -1 -1 -1 -1 -1");
    // The line break cleaned, the listed word masked, on both sides alike.
    EXPECT_EQ(host_.at("chat"), "nice race, *****");
    EXPECT_EQ(guest_.at("chat"), "nice race, *****");
    const std::string& host_bind = host_.at("bind");
    ASSERT_EQ(host_bind.rfind("0.0.0.0:", 0), 0u) << host_bind;
    EXPECT_EQ(host_.at("peer"), "");
    EXPECT_EQ(guest_.at("bind"), "0.0.0.0:0");
    EXPECT_EQ(guest_.at("peer"), loopback_form(host_bind)) << "the guest dials the room's port";

    const std::string a_script = "0 -\n100 CROSS\n200 -\n500 LEFT\n";
    const std::string b_script = "0 -\n50 UP\n150 -\n300 CIRCLE\n400 -\n";
    const NetPadsMatch m = run_net_pads_match(root_ / "match", kNetPadsBadLink, a_script,
                                              launch_record_args(host_), b_script,
                                              launch_record_args(guest_));
    EXPECT_EQ(m.host.code, 0) << m.host.err;
    EXPECT_EQ(m.guest.code, 0) << m.guest.err;
    ASSERT_FALSE(m.host.frame.empty()) << m.host.err;
    ASSERT_FALSE(m.guest.frame.empty()) << m.guest.err;
    EXPECT_TRUE(m.host.frame == m.guest.frame) << "both seats show the same frame 599";
    EXPECT_EQ(m.host.lines.size(), 9u) << m.host.err;
    EXPECT_EQ(m.host.lines, m.guest.lines);
    for (const std::string* err : {&m.host.err, &m.guest.err}) {
        EXPECT_NE(err->find("vessik: netplay lockstep armed (sim_tick=0"), std::string::npos) << *err;
        EXPECT_NE(err->find("vessik: host profile settled profile=wkrt.x86_64.enhanced.net "), std::string::npos)
            << *err;
    }
}

// The server's side of one room: the host's create, the guest's join, both ready, the host's
// start answered with a launch over ICE to both, carrying the start's capabilities.
std::string seats(bool guest, bool ready) {
    const std::string r = ready ? "true" : "false";
    std::string s = R"("host_player_id":"p0","max_slots":2,"player_count":)" + std::string(guest ? "2" : "1") +
                    R"(,"slots":[{"slot":0,"player_id":"p0","display_name":"Hosta","ready":)" + r + "}";
    if (guest) s += R"(,{"slot":1,"player_id":"p1","display_name":"Guesto","ready":)" + r + "}";
    return s + "]";
}

TEST_F(LobbyMatch, CreateJoinReadyAndStartEndInMatchingRecords) {
    lobby_test::LobbyServer server;
    std::atomic<int> readies_after_join{0};
    std::atomic<bool> joined{false};
    server.set_script([&](const std::string& message) -> std::vector<std::string> {
        const auto is = [&](const char* op) { return message.find("\"op\":\"" + std::string(op) + "\"") != std::string::npos; };
        if (is("create")) return {R"({"op":"created","lobby_id":"L1","session_id":41,)" + seats(false, false) + "}"};
        if (is("join")) {
            joined = true;
            server.send(R"({"op":"lobby_update","lobby_id":"L1","session_id":41,"all_ready":false,)" + seats(true, false) + "}");
            return {R"({"op":"joined","lobby_id":"L1","session_id":41,)" + seats(true, false) + "}"};
        }
        if (is("set_ready") && joined && ++readies_after_join == 2)
            server.send(R"({"op":"lobby_update","lobby_id":"L1","session_id":41,"all_ready":true,)" + seats(true, true) + "}");
        if (is("start")) {
            const size_t caps = message.find("\"match_caps\":");
            const std::string tail = caps != std::string::npos ? message.substr(caps) : R"("match_caps":{"input_delay":6}})";
            server.send(R"({"op":"launch","transport":"ice","lobby_id":"L1","session_id":41,)" + seats(true, true) + "," + tail);
        }
        return {};
    });
    // Each side is welcomed under its own id: the guest connects once the host has made its room.
    server.set_greeting({R"({"op":"welcome","player_id":"p0"})"});
    ASSERT_TRUE(server.start());
    const auto created = [&] {
        for (const std::string& m : server.received())
            if (m.find("\"op\":\"create\"") != std::string::npos) return true;
        return false;
    };
    run_room("lobby-host", "lobby-guest", server.ws_url(), [&] {
        EXPECT_TRUE(server.wait_for(created, 120000));
        server.set_greeting({R"({"op":"welcome","player_id":"p1"})"});
    });
    server.stop();
    ASSERT_FALSE(HasFailure());
    expect_same_match(host_, guest_);
    EXPECT_EQ(host_.at("session_id"), "41");
    EXPECT_EQ(host_.at("seat_plan"), "0 1 -1 -1 -1 -1 -1 -1 -1");
    EXPECT_EQ(host_.at("relay"), "0");
    EXPECT_EQ(guest_.at("force_input_relay"), "0");
}

}  // namespace
