// Rooms that end in matches, each side a driver process acting as the launcher through the callback
// table (netplay_match_driver).
//
// LanMatch: the host hosts a LAN room on a room port of 127.0.0.1; the guest browses for it, is
// refused with a wrong password, joins, swaps seats with the host and chats through the filter;
// the host starts. Both launch records name the same session, delay and seat table. Two whole
// programs then play the match those records describe on the netplay test disc, in step. The
// records bind "0.0.0.0:port", a route the title's host profiles (qualified for direct numeric
// loopback endpoints only) refuse; the programs get the same ports on 127.0.0.1.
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
#include <sstream>
#include <string>
#include <thread>

#include "tests/lobby/lobby_server.h"
#include "tests/netplay/loopback.h"
#include "tests/netplay/net_pads_match.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using namespace hvnt_test;

namespace {

using Record = std::map<std::string, std::string>;

// Runs the driver in `dir` (its own config folder, so no test touches the player's key file); its
// exit code, with its standard error in `dir`/driver.txt.
int run_driver(const fs::path& dir, const std::string& role, const std::string& arg) {
    fs::create_directories(dir);
    const std::string cmd = "exec env XDG_CONFIG_HOME=" + shell_quoted(dir.string()) + " timeout 300 " +
                            shell_quoted(MATCH_DRIVER_EXE) + " " + role + " " + shell_quoted(dir.string()) + " " +
                            shell_quoted(arg) + " > " + shell_quoted((dir / "driver.txt").string()) + " 2>&1";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Record read_record(const fs::path& dir) {
    Record r;
    std::istringstream in(read_file(dir / "launch.txt"));
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) r[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return r;
}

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

// "0.0.0.0:port" as the numeric loopback endpoint "127.0.0.1:port"; port 0 (any) becomes `free`.
std::string loopback_form(const std::string& bind, int free) {
    const std::string port = bind.substr(bind.rfind(':') + 1);
    return loopback(port == "0" ? free : std::stoi(port));
}

std::string whirlkart_args(const Record& r, const std::string& bind) {
    std::string args = "--net-slot " + r.at("local_slot") + " --net-delay " + r.at("input_delay") +
                       " --net-session-id " + r.at("session_id") + " --net-bind " + bind;
    if (!r.at("peer").empty()) args += " --net-peer " + r.at("peer");
    return args;
}

// One program started with the record's own bind: refused before any frame runs.
std::string refused_start(const fs::path& dir, const Record& r) {
    fs::create_directories(dir);
    const std::string disc = NET_PADS_DISC_DIR;
    const std::string cmd = "cd " + shell_quoted(dir.string()) + " && exec env -u DISPLAY timeout 120 " +
                            shell_quoted(WHIRLKART_EXE) + " --headless --no-launcher --bios " +
                            shell_quoted(VESBIOS_IMAGE_FILE) + " --game " + shell_quoted(disc + "/game.toml") +
                            " --disc " + shell_quoted(disc + "/net_pads.iso") + " --netplay " +
                            whirlkart_args(r, r.at("bind")) + " > out.txt 2> err.txt";
    const int status = std::system(cmd.c_str());
    const std::string err = read_file(dir / "err.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << err;
    return err;
}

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
        std::thread host([&] { host_code = run_driver(root_ / "host", host_role, arg); });
        if (before_guest) before_guest();
        std::thread guest([&] { guest_code = run_driver(root_ / "guest", guest_role, arg); });
        host.join();
        guest.join();
        EXPECT_EQ(host_code, 0) << read_file(root_ / "host/driver.txt");
        EXPECT_EQ(guest_code, 0) << read_file(root_ / "guest/driver.txt");
        host_ = read_record(root_ / "host");
        guest_ = read_record(root_ / "guest");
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
    EXPECT_EQ(guest_.at("peer"), loopback_form(host_bind, 0)) << "the guest dials the room's port";

    // The records' own binds are no numeric loopback endpoints: the title's host profiles are
    // qualified for the direct loopback route only, so none is offered and the start is refused.
    std::string host_refusal, guest_refusal;
    std::thread a([&] { host_refusal = refused_start(root_ / "refused_host", host_); });
    std::thread b([&] { guest_refusal = refused_start(root_ / "refused_guest", guest_); });
    a.join();
    b.join();
    for (const std::string* err : {&host_refusal, &guest_refusal}) {
        EXPECT_NE(err->find("vessik: netplay refused: No qualified simulation profile matches this CPU, backend "
                            "and session route."),
                  std::string::npos)
            << *err;
        EXPECT_EQ(err->find("psx_netplay: started"), std::string::npos) << *err;
    }

    const std::string a_script = "0 -\n100 CROSS\n200 -\n500 LEFT\n";
    const std::string b_script = "0 -\n50 UP\n150 -\n300 CIRCLE\n400 -\n";
    const NetPadsMatch m = run_net_pads_match(root_ / "match", kNetPadsBadLink, a_script,
                                              whirlkart_args(host_, loopback_form(host_bind, 0)), b_script,
                                              whirlkart_args(guest_, loopback_form("0.0.0.0:0", free_port())));
    EXPECT_EQ(m.host.code, 0) << m.host.err;
    EXPECT_EQ(m.guest.code, 0) << m.guest.err;
    ASSERT_FALSE(m.host.frame.empty()) << m.host.err;
    ASSERT_FALSE(m.guest.frame.empty()) << m.guest.err;
    EXPECT_TRUE(m.host.frame == m.guest.frame) << "both seats show the same frame 599";
    EXPECT_EQ(m.host.lines.size(), 9u) << m.host.err;
    EXPECT_EQ(m.host.lines, m.guest.lines);
    for (const std::string* err : {&m.host.err, &m.guest.err}) {
        EXPECT_NE(err->find("vessik: netplay lockstep armed (sim_tick=0"), std::string::npos) << *err;
        EXPECT_NE(err->find("vessik: host offer profile="), std::string::npos) << *err;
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
