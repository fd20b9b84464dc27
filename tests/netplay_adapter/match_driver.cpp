// match_driver.cpp — one side of a room, driven through the adapter's callback table as the
// launcher drives it, in a process of its own: the test starts two of these (host and guest) and
// reads the launch record each writes.
//
//   netplay_match_driver lan-host   DIR ROOM   hosts LAN room ROOM (password "pw") on a room port,
//                                              accepts the guest's seat swap, waits for its chat
//                                              line and starts the match
//   netplay_match_driver lan-guest  DIR ROOM   browses for ROOM, joins it (a wrong password first),
//                                              asks the host for its seat, chats and waits for the
//                                              start
//   netplay_match_driver lobby-host  DIR URL   creates a room on the lobby server at URL and starts
//                                              it once the guest is ready; it chats "welcome"
//                                              when the guest is seated, and exits 3 when the
//                                              guest leaves before the start
//   netplay_match_driver lobby-guest DIR URL   joins that room and waits for the launch
//
// MATCH_DRIVER_DELAY gives a LAN host's room that input delay in frames. MATCH_DRIVER_DISC names the
// disc the side's launcher holds (checked as the game page checks it); a refused join exits 1 with
// the launcher's last error.
// With MATCH_DRIVER_MODS naming a folder that holds "mods" (a mods root for game "G") and
// "disc.bin", the side runs every feature of those mods and takes part in the room's mod plan.
//
// Everything goes to 127.0.0.1, unless MATCH_DRIVER_ADDRESS names this side's own address on a
// test network of its own (a host in a network namespace): the LAN room then listens there and
// the beacon and the browse go to the limited broadcast address. DIR receives the LAN room file and "launch.txt": the launch
// record as "key=value" lines, then what the side saw on the way ("wrong_password", "chat"). Exit
// 0 with the record written; 1, with the reason on standard error, otherwise. Every wait is
// bounded.
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "launcher/host_bridge/game_info_bridge.h"
#include "libs/netplay/hvnt_stun.h"
#include "runtime/host/launcher_media.h"
#include "runtime/host/mod_provider_table.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_netplay_plan.h"
#include "runtime/mods/mod_runtime_record.h"
#include "runtime/netplay/adapter/lan_lobby_net.h"
#include "runtime/netplay/adapter/netplay_adapter.h"
#include "runtime/netplay/lobby/chat_filter.h"
#include "runtime/netplay/lobby/lobby_client.h"

namespace {

constexpr int kPhaseMs = 90000;  // each step's bound: generous, the machine may be heavily loaded
constexpr char kPassword[] = "pw";
constexpr char kChat[] = "nice\rrace, gronk";  // a line break for the cleaner, a listed word for the filter

HolvanLauncherCNetplayCallbacks cb{};
std::string g_dir;
std::string g_seen;     // the lines after the record
std::string g_address;  // MATCH_DRIVER_ADDRESS, or 127.0.0.1

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "netplay_match_driver: %s\n", what);
    std::exit(1);
}

// Pumps the table until `done` holds or the phase's time runs out.
void pump_until(const char* what, const std::function<bool()>& done) {
    const uint64_t start = hvnt_os_monotonic_ms();
    while (!done()) {
        if (hvnt_os_monotonic_ms() - start > uint64_t(kPhaseMs)) fail(what);
        cb.pump(nullptr);
        hvnt_os_sleep_micros(5000);
    }
}

// As pump_until, repeating `again` every 2 s while `done` does not hold: a chat line lost on a
// lossy link is sent once more.
void pump_until_repeating(const char* what, const std::function<bool()>& done, const std::function<void()>& again) {
    uint64_t last = hvnt_os_monotonic_ms();
    pump_until(what, [&] {
        if (done()) return true;
        if (hvnt_os_monotonic_ms() - last >= 2000) {
            again();
            last = hvnt_os_monotonic_ms();
        }
        return false;
    });
}

void pump_for(int ms) {
    const uint64_t start = hvnt_os_monotonic_ms();
    while (hvnt_os_monotonic_ms() - start < uint64_t(ms)) {
        cb.pump(nullptr);
        hvnt_os_sleep_micros(5000);
    }
}

// The local player's seat in the room's member view, or -1.
int own_seat() {
    for (int i = 0, n = cb.member_count(nullptr); i < n; ++i) {
        HolvanLauncherCNetplayMember m{};
        if (cb.member_get(nullptr, i, &m) == 1 && m.is_self) return m.slot;
    }
    return -1;
}

// The text of the first chat line from a player (not a system line) that `mine` selects.
std::string chat_line(bool mine) {
    for (int i = 0, n = cb.chat_count(nullptr); i < n; ++i) {
        HolvanLauncherCNetplayChatMessage line{};
        if (cb.chat_get(nullptr, i, &line) == 1 && !line.is_system && (line.is_self != 0) == mine) return line.text;
    }
    return {};
}

void write_launch() {
    pump_until("no launch came", [] { return cb.launch_pending(nullptr) == 1; });
    HolvanLauncherCNetplayLaunch l{};
    if (cb.fill_launch(nullptr, &l) != 1) fail("the pending launch fills no record");
    std::string plan;
    for (int32_t s : l.seat_plan) plan += (plan.empty() ? "" : " ") + std::to_string(s);
    std::ofstream out(g_dir + "/launch.txt");
    out << "enabled=" << l.enabled << "\nlocal_slot=" << l.local_slot << "\nbind=" << l.bind << "\npeer=" << l.peer
        << "\nsession_id=" << l.session_id << "\ninput_delay=" << l.input_delay
        << "\ninput_prediction=" << l.input_prediction << "\nseat_count=" << l.seat_count
        << "\nplan_seat_count=" << l.plan_seat_count << "\nplan_mask=" << l.plan_mask
        << "\nseat_plan_valid=" << l.seat_plan_valid << "\nseat_plan=" << plan << "\nrollback=" << l.rollback
        << "\nrelay=" << l.relay << "\nforce_input_relay=" << l.force_input_relay << "\n"
        << g_seen;
    if (!out.flush()) fail("cannot write launch.txt");
}

void lan_host(const std::string& room_name) {
    // The room's input delay, as its host would choose it for the link (MATCH_DRIVER_DELAY frames).
    if (const char* delay = std::getenv("MATCH_DRIVER_DELAY"); delay && *delay)
        cb.input_delay_set(nullptr, std::atoi(delay));
    // A room port the guest's browse reaches, the first free one.
    int created = -1;
    for (int port = 7777; port <= 7808 && created != 0; ++port) {
        char endpoint[96];
        std::snprintf(endpoint, sizeof endpoint, "%s:%d", g_address.c_str(), port);
        created = cb.create(nullptr, room_name.c_str(), endpoint, kPassword, nullptr, 1, 0);
    }
    if (created != 0) fail("no room port is free");
    pump_until("no guest joined", [] { return cb.member_count(nullptr) == 2; });
    char asker[64] = "";
    int from = -1;
    pump_until("no seat swap was asked",
               [&] { return cb.seat_swap_incoming(nullptr, asker, sizeof asker, &from) == 1; });
    if (cb.seat_swap_respond(nullptr, 1) != 0) fail("the swap answer failed");
    if (own_seat() != from) fail("the host did not move to the asker's seat");
    pump_until("no chat line came", [] { return !chat_line(false).empty(); });
    g_seen += "chat=" + chat_line(false) + "\n";
    if (cb.request_start(nullptr, nullptr) != 0) fail("the start was refused");
    // The guest's keep-alives right after the start must leave the started room alone.
    pump_for(1500);
    write_launch();
}

void lan_guest(const std::string& room_name) {
    cb.list_scope_set(nullptr, 1);
    std::string lobby_id;
    uint64_t asked = 0;
    pump_until("the room was not found", [&] {
        const uint64_t now = hvnt_os_monotonic_ms();
        if (!ae_np_lan_browsing() && now - asked > 1000) {
            cb.request_list(nullptr);
            asked = now;
        }
        for (int i = 0, n = cb.list_count(nullptr); i < n; ++i) {
            HolvanLauncherCNetplayLobby room{};
            if (cb.list_get(nullptr, i, &room) == 1 && "LAN - " + room_name == room.lobby_name) lobby_id = room.lobby_id;
        }
        return !lobby_id.empty();
    });
    // A join whose reply is lost or late on a loaded machine (-3) is tried again: each blocks for
    // under two seconds, and only the host's answer is what is checked.
    char bind[64] = "";
    const auto join = [&](const char* password) {
        int result = -3;
        for (int attempt = 0; attempt < 5 && result == -3; ++attempt) result = cb.join(nullptr, lobby_id.c_str(), password, bind);
        return result;
    };
    g_seen += "wrong_password=" + std::to_string(join("nope")) + "\n";
    if (join(kPassword) != 0) fail(("the join was refused: " + std::string(cb.last_error(nullptr))).c_str());
    const int seat = own_seat();
    if (seat <= 0) fail("the guest holds no guest seat");
    // The adapter asks again while the request waits, as a lossy link may lose it.
    if (cb.seat_swap_request(nullptr, 0) != 0) fail("the swap request failed");
    pump_until("the host's seat was not swapped", [] { return own_seat() == 0; });
    if (cb.chat_send(nullptr, kChat) != 0) fail("the chat line was not sent");
    // The host starts once the line reached it: its echo may be what a lossy link lost.
    pump_until_repeating("the chat line was not echoed",
                         [] { return !chat_line(true).empty() || cb.launch_pending(nullptr) == 1; },
                         [] { cb.chat_send(nullptr, kChat); });
    g_seen += "chat=" + chat_line(true) + "\n";
    write_launch();
}

void lobby_side(const std::string& url, bool host) {
    cb.set_lobby_url(nullptr, url.c_str());
    if (cb.connect(nullptr) != 0) fail("the lobby connection failed");
    pump_until("the lobby did not welcome", [] { return psx_lobby_player_id()[0] != '\0' && cb.connected(nullptr) == 1; });
    if (host) {
        char endpoint[96] = "";
        if (cb.create(nullptr, "Lobby match", endpoint, "", nullptr, 0, 2) != 0) fail("the room was not created");
        pump_until("the room was not entered", [] { return cb.in_lobby(nullptr) == 1; });
        pump_until("the guest did not come", [] { return cb.member_count(nullptr) == 2; });
        // Says so in the room: a test waits for this before the guest may leave.
        if (cb.chat_send(nullptr, "welcome") != 0) fail("the welcome was not sent");
        pump_until("the guest is not ready",
                   [] { return cb.all_ready(nullptr) == 1 || cb.member_count(nullptr) < 2; });
        if (cb.member_count(nullptr) < 2) {
            std::fprintf(stderr, "netplay_match_driver: the guest left before the start\n");
            std::exit(3);
        }
        if (cb.request_start(nullptr, nullptr) != 0) fail("the start was refused");
    } else {
        char bind[64] = "";
        if (cb.join(nullptr, "L1", "", bind) != 0) fail("the join was refused");
        pump_until("the room was not entered", [] { return cb.in_lobby(nullptr) == 1; });
        if (cb.set_ready(nullptr, 1) != 0) fail("ready was refused");
    }
    write_launch();
}

// Runs every feature of the mods under `folder`/mods, with content negotiation on.
void run_mods(const std::string& folder) {
    const std::filesystem::path disc = std::filesystem::path(folder) / "disc.bin";
    std::string error;
    if (!VessikV4::mod_runtime_initialize(std::filesystem::path(folder) / "mods", "G", 0, disc, &error))
        fail("the mods did not load");
    VessikV4::mod_runtime_state().stock_disc_path = disc;
    g_launcher_disc_path = disc;
    g_launcher_mod_base_provider = mod_runtime_launcher_provider();
    VessikV4::mod_runtime_set_netplay_content_negotiation(true);
    const HolvanLauncherCModProvider* p = mod_runtime_launcher_provider();
    for (int i = 0, n = p->feature_count(p->user_data); i < n; ++i) {
        HolvanLauncherCModFeature f{};
        if (p->feature_get(p->user_data, i, &f) && p->feature_enable(p->user_data, f.package_id, f.id, 1) != 1)
            fail("a mod feature could not be enabled");
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: netplay_match_driver lan-host|lan-guest|lobby-host|lobby-guest DIR ROOM|URL\n");
        return 2;
    }
    const std::string role = argv[1];
    g_dir = argv[2];
    hvnt_os_startup();
    hvnt_stun_set_default_server("127.0.0.1", 3478);  // never a public STUN server
    ae_np_lan_set_folder(g_dir);
    const char* address = std::getenv("MATCH_DRIVER_ADDRESS");
    g_address = address && address[0] ? address : "127.0.0.1";
    if (!address || !address[0]) {
        ae_np_lan_set_broadcast_address(htonl(INADDR_LOOPBACK));
        ae_np_lan_set_browse_address(htonl(INADDR_LOOPBACK));
    }
    hvnt_chat_filter_set_list("gronk\n");
    psx_lobby_set_game_identity("Whirl Kart", "1.2.0");
    const bool host = role == "lan-host" || role == "lobby-host";
    psx_lobby_set_display_name(host ? "Hosta" : "Guesto");
    g_lnch_netplay_game_name = "Whirl Kart";
    if (const char* mods = std::getenv("MATCH_DRIVER_MODS"); mods != nullptr && mods[0] != '\0') run_mods(mods);
    if (const char* disc = std::getenv("MATCH_DRIVER_DISC"); disc != nullptr && disc[0] != '\0') {
        g_lnch_netplay_available = true;
        HolvanLauncherCDiscVerify verdict{};
        ae_disc_verify(disc, &verdict);
    }
    cb = g_lnch_netplay_callbacks;
    ae_np_fill_runtime_slots(&cb);
    if (role == "lan-host") lan_host(argv[3]);
    else if (role == "lan-guest") lan_guest(argv[3]);
    else if (role == "lobby-host" || role == "lobby-guest") lobby_side(argv[3], host);
    else fail("unknown role");
    return 0;
}
