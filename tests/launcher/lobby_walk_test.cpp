// Walks through the netplay screens against the loopback lobby server with its room side: the
// launcher, on a headless ImGui context whose items are clicked by label, talks to the lobby
// through this process's own netplay adapter; the other player is a driver process
// (netplay_match_driver) acting as the launcher through the same callback table.
//
// MatchStart: sign in with Discord (the server's sign-in routes), host a room from the Host Lobby
// modal, the driver joins and readies, PLAY: the launch the room sends ends in the launcher's
// netplay launch record with both seats, the one the driver records too.
// LobbyRoom: the driver hosts a room whose mod plan runs a mod the launcher has at another
// version; the launcher joins from the lobby list and the room's mods check names the mismatch,
// the match never starts, and leaving lets the host go.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "imgui_readback.h"
#include "launcher/host_bridge/game_info_bridge.h"
#include "launcher/launcher_theme.h"
#include "launcher/model/launcher_model.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_views.h"
#include "launcher/ui/lobby_room.h"
#include "launcher/ui/netplay_host_modal.h"
#include "launcher_model_fixture.h"
#include "libs/netplay/hvnt_stun.h"
#include "runtime/host/launcher_media.h"
#include "runtime/host/mod_provider_table.h"
#include "runtime/mods/mod_netplay_plan.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_record.h"
#include "runtime/netplay/adapter/netplay_adapter.h"
#include "runtime/netplay/lobby/account.h"
#include "runtime/netplay/lobby/lobby_client.h"
#include "tests/lobby/lobby_room_server.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

constexpr int kStepSeconds = 120;  // each step's bound: generous, the machine may be heavily loaded

int open_nothing(const char*) { return 1; }  // the browser of the sign-in

using Record = std::map<std::string, std::string>;

Record read_record(const fs::path& file) {
    Record r;
    std::istringstream in(read_file(file));
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) r[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return r;
}

// The other player: the driver in a folder of its own, on a thread of the test; its exit code.
class Driver {
public:
    Driver(const fs::path& dir, const std::string& role, const std::string& url, const std::string& env = {})
        : dir_(dir) {
        fs::create_directories(dir);
        const std::string cmd = "exec env XDG_CONFIG_HOME=" + shell_quoted(dir.string()) + " " + env + " timeout 300 " +
                                shell_quoted(MATCH_DRIVER_EXE) + " " + role + " " + shell_quoted(dir.string()) + " " +
                                shell_quoted(url) + " > " + shell_quoted((dir / "driver.txt").string()) + " 2>&1";
        thread_ = std::thread([this, cmd] {
            const int status = std::system(cmd.c_str());
            code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        });
    }
    ~Driver() { finish(); }
    int finish() {
        if (thread_.joinable()) thread_.join();
        return code_;
    }
    std::string output() const { return read_file(dir_ / "driver.txt"); }
    Record record() const { return read_record(dir_ / "launch.txt"); }

private:
    fs::path dir_;
    std::thread thread_;
    int code_ = -1;
};

std::string seat_plan(const HolvanLauncherCNetplayLaunch& l) {
    std::string plan;
    for (int32_t s : l.seat_plan) plan += (plan.empty() ? "" : " ") + std::to_string(s);
    return plan;
}

// A mods root for game "G" with one package at `version` (one feature), and the disc it serves.
void write_mods(const TempDir& dir, const std::string& folder, const std::string& version) {
    dir.write(fs::path(folder) / "disc.bin", std::string(4096, 'd'));
    dir.write(fs::path(folder) / "mods/installed/arranged" / version / "manifest.toml",
              "format_version = 14\nid = \"arranged\"\nversion = \"" + version +
                  "\"\nname = \"Arranged Music\"\n[[target]]\ngame_id = \"G\"\n"
                  "[[feature]]\nid = \"music\"\nname = \"Music\"\n");
}

// The launcher over this process's adapter and the room server, in a folder of its own.
class LobbyWalk : public ::testing::Test {
protected:
    LobbyWalk() {
        launcher_debug_init_script("wait-item:never");  // items are noted for clicks by label
        fs::current_path(dir_.path());  // the network settings file and the secret stay in here
        hvnt_stun_set_default_server("127.0.0.1", 3478);  // never a public STUN server
        hvnt_account_set_url_opener(open_nothing);
        started_ = rooms_.start();
        g_lnch_lobby_url = rooms_.server().ws_url();
        // The adapter's first pump points the account at the program's folder; the sign-in's
        // secret goes to this test's folder instead.
        g_lnch_netplay_callbacks.pump(nullptr);
        hvnt_account_shutdown();
        hvnt_account_set_secret_path((dir_ / "netplay_secret").string().c_str());
        hvnt_account_init(g_lnch_lobby_url.c_str());
        g_lnch_netplay_game_name = "Whirl Kart";
        psx_lobby_set_game_identity("Whirl Kart", "1.2.0");
    }
    ~LobbyWalk() override {
        psx_lobby_disconnect();
        hvnt_account_shutdown();
        hvnt_account_set_url_opener(nullptr);
        rooms_.stop();
        g_th = nullptr;
        if (mods_) {
            std::string e;
            VessikV4::mod_runtime_initialize(dir_ / "no-mods", "", 0, {}, &e);
            VessikV4::mod_runtime_set_netplay_content_negotiation(false);
            g_launcher_mod_base_provider = nullptr;
            g_launcher_disc_path.clear();
        }
        fs::current_path(cwd_);
        launcher_debug_init_script(nullptr);
    }

    // This player's own mods (content negotiation on), before the launcher is built.
    void use_mods(const std::string& folder) {
        const fs::path disc = dir_ / folder / "disc.bin";
        std::string e;
        ASSERT_TRUE(VessikV4::mod_runtime_initialize(dir_ / folder / "mods", "G", 0, disc, &e)) << e;
        VessikV4::mod_runtime_state().stock_disc_path = disc;
        g_launcher_disc_path = disc;
        g_launcher_mod_base_provider = mod_runtime_launcher_provider();
        VessikV4::mod_runtime_set_netplay_content_negotiation(true);
        mods_ = true;
    }

    // The launcher of player `name` on the netplay mode page, with a verified disc that can go
    // online; the lobby server signs the player in under that name.
    void build_launcher(const char* name) {
        ASSERT_TRUE(started_);
        rooms_.offer_sign_in(name);
        psx_lobby_set_display_name(name);
        table_ = g_lnch_netplay_callbacks;
        ae_np_fill_runtime_slots(&table_);
        host_.info.netplay = &table_;
        host_.info.netplay_available = 1;
        if (mods_) host_.info.mod_provider = ae_launcher_mod_provider();
        m_ = built_model(&host_.settings, &host_.info);
        m_->media_selected = 1;
        std::snprintf(m_->media_path, sizeof m_->media_path, "%s", "/discs/Whirlkart.cue");
        std::snprintf(m_->media_size_text, sizeof m_->media_size_text, "%s", "512.00 MB (4096 Mbit)");
        m_->disc_verdict = 1;
        m_->disc_netplay_ok = 1;
        std::snprintf(m_->disc_fingerprint, sizeof m_->disc_fingerprint, "%s", "f00d");
        m_->bios_applies = 0;
        std::snprintf(m_->lobby_player_name, sizeof m_->lobby_player_name, "%s", name);
        std::snprintf(m_->lobby_url, sizeof m_->lobby_url, "%s", g_lnch_lobby_url.c_str());
        launcher_theme_for_game(&th_, "psx");
        g_th = &th_;
        m_->view = LAUNCHER_VIEW_NETPLAY_MODE;
        frame();
    }

    // The launcher draws its own full-screen window: frames of the whole UI, no page around it.
    void frame() {
        imgui_.frame([&] { draw_ui(m_.get(), &th_, 1100); });
        launcher_debug_begin_frame();  // this frame's items become the ones clicked
        text_ = drawn_text();
    }
    // Clicks the item drawn last frame under `label` (a frame later, once auto-sized modals have
    // settled); false when none was drawn.
    bool click(const char* label) {
        float x, y;
        frame();
        if (!launcher_debug_item_center(label, &x, &y)) return false;
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(x, y);
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
        return true;
    }
    // Draws frames until `done` holds; false (and a failure naming `what`) after the step's bound.
    bool walk_until(const char* what, const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kStepSeconds);
        for (;;) {
            frame();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) {
                std::string ops;
                for (const std::string& msg : rooms_.server().received()) ops += msg.substr(0, 40) + "\n";
                const char* why = np_room_start_blocker(m_.get());
                ADD_FAILURE() << what << "; status: " << m_->np_status << "; blocker: " << (why ? why : "none")
                              << "\nreceived:\n" << ops;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // From the mode page: Online, Sign in with Discord, and on to the lobby list once the browser
    // sign-in has come back and the lobby has welcomed this player.
    void sign_in_and_list() {
        ASSERT_TRUE(click("Online Netplay"));
        ASSERT_EQ(m_->view, LAUNCHER_VIEW_SIGN_IN) << "not signed in yet";
        ASSERT_TRUE(click("Sign in with Discord"));
        ASSERT_TRUE(walk_until("the sign-in did not finish", [&] { return m_->view == LAUNCHER_VIEW_NETPLAY; }));
        EXPECT_EQ(hvnt_account_state(), HVNT_ACCOUNT_SIGNED_IN);
        ASSERT_TRUE(walk_until("the lobby did not welcome", [] { return psx_lobby_player_id()[0] != '\0'; }));
        // The hello carries the session the sign-in issued.
        ASSERT_TRUE(walk_until("no signed-in hello", [&] {
            for (const std::string& m : rooms_.server().received())
                if (m.find("\"op\":\"hello\"") != std::string::npos && m.find("\"sess-1\"") != std::string::npos)
                    return true;
            return false;
        }));
    }

    LobbySnapshot snapshot() {
        LobbySnapshot s;
        np_lobby_snapshot(m_.get(), &table_, &s);
        return s;
    }

    TempDir dir_{"lobby-walk"};
    fs::path cwd_ = fs::current_path();
    lobby_test::LobbyRoomServer rooms_;
    bool started_ = false;
    bool mods_ = false;
    HolvanLauncherCNetplayCallbacks table_{};
    PsxHost host_;
    std::unique_ptr<LauncherModel> m_;
    LauncherTheme th_{};
    ImGuiHeadless imgui_{1100, 720};
    std::string text_;
};

using MatchStart = LobbyWalk;
using LobbyRoom = LobbyWalk;

}  // namespace

TEST_F(MatchStart, SignInHostJoinReadyAndStartReachTheNetplayLaunch) {
    ASSERT_NO_FATAL_FAILURE(build_launcher("Hosta"));
    ASSERT_NO_FATAL_FAILURE(sign_in_and_list());

    ASSERT_TRUE(click("##np_host"));
    ASSERT_EQ(m_->host_modal_open, 1);
    std::snprintf(m_->lobby_room_name, sizeof m_->lobby_room_name, "%s", "Friday Kart Night");
    ASSERT_TRUE(click("Create Lobby")) << text_;
    ASSERT_TRUE(walk_until("the room was not entered", [&] { return m_->view == LAUNCHER_VIEW_LOBBY; }));
    EXPECT_TRUE(rooms_.room_open());
    EXPECT_TRUE(drawn_contains(text_, "1 / 2 seated")) << text_;

    Driver guest(dir_ / "guest", "lobby-guest", g_lnch_lobby_url);
    ASSERT_TRUE(walk_until("the guest did not join and ready", [&] {
        const LobbySnapshot s = snapshot();
        const char* why = np_room_start_blocker(m_.get());
        return s.seated == 2 && s.not_ready_count == 0 && why == nullptr;
    }));
    EXPECT_TRUE(drawn_contains(text_, "2 / 2 seated")) << text_;
    EXPECT_TRUE(drawn_contains(text_, "Guesto")) << text_;

    ASSERT_TRUE(click("##lobby_play"));
    ASSERT_TRUE(walk_until("the launch did not reach the launcher", [&] { return m_->exit_code != 0; }));
    EXPECT_EQ(m_->exit_code, 1) << "play";
    const HolvanLauncherCNetplayLaunch& l = m_->settings.netplay_launch;
    EXPECT_EQ(l.enabled, 1);
    EXPECT_EQ(l.local_slot, 0);
    EXPECT_EQ(l.session_id, lobby_test::LobbyRoomServer::kSessionId);
    EXPECT_EQ(l.seat_count, 2);
    EXPECT_EQ(l.plan_mask, 3);
    EXPECT_EQ(seat_plan(l), "0 1 -1 -1 -1 -1 -1 -1 -1");

    ASSERT_EQ(guest.finish(), 0) << guest.output();
    const Record g = guest.record();
    EXPECT_EQ(g.at("local_slot"), "1");
    EXPECT_EQ(g.at("session_id"), std::to_string(l.session_id));
    EXPECT_EQ(g.at("seat_count"), "2");
    EXPECT_EQ(g.at("plan_mask"), "3");
    EXPECT_EQ(g.at("seat_plan"), seat_plan(l));
    EXPECT_EQ(g.at("input_delay"), std::to_string(l.input_delay)) << "one match, one delay";
    EXPECT_EQ(rooms_.launches(), 2);
}

TEST_F(LobbyRoom, FilesAndModsCheckNamesTheHostsModAtAnotherVersion) {
    write_mods(dir_, "host", "2.0.0");
    write_mods(dir_, "mine", "1.0.0");
    ASSERT_NO_FATAL_FAILURE(use_mods("mine"));
    Driver host(dir_ / "host-driver", "lobby-host", g_lnch_lobby_url,
                "MATCH_DRIVER_MODS=" + shell_quoted((dir_ / "host").string()));
    ASSERT_TRUE(rooms_.server().wait_for([&] { return rooms_.room_open(); }, kStepSeconds * 1000)) << host.output();

    ASSERT_NO_FATAL_FAILURE(build_launcher("Rowan"));
    ASSERT_NO_FATAL_FAILURE(sign_in_and_list());
    ASSERT_TRUE(walk_until("the room is not listed", [&] { return table_.list_count(nullptr) >= 1; }));
    ASSERT_TRUE(click("Join")) << text_;
    ASSERT_TRUE(walk_until("the room was not entered", [&] { return m_->view == LAUNCHER_VIEW_LOBBY; }));
    ASSERT_TRUE(walk_until("the room's plan did not arrive", [&] { return table_.lobby_mods_count(nullptr) == 1; }));

    ASSERT_TRUE(click("View Mods"));
    ASSERT_EQ(m_->lobby_mods_open, 1);
    ASSERT_TRUE(walk_until("the mods check did not open", [&] { return drawn_contains(text_, "Lobby Mods"); }));
    EXPECT_TRUE(drawn_contains(text_, "1 mod(s) unavailable. The match cannot start until they are.")) << text_;
    EXPECT_TRUE(drawn_contains(text_, "Arranged Music")) << text_;
    EXPECT_TRUE(drawn_contains(text_, "version mismatch")) << text_;
    EXPECT_FALSE(drawn_contains(text_, "You have every mod this lobby needs.")) << text_;
    ASSERT_TRUE(click("Close"));
    // The server holds this player back: seated, never ready.
    const auto seats = rooms_.seats();
    ASSERT_EQ(seats.size(), 2u);
    EXPECT_EQ(seats[1].name, "Rowan");
    EXPECT_FALSE(seats[1].ready);

    // The host welcomes this player once it has seen them; it waits for a ready guest that never
    // comes, and leaving lets it go without a match.
    ASSERT_TRUE(walk_until("the host did not see the guest", [&] {
        for (const std::string& msg : rooms_.server().received())
            if (msg.find("\"op\":\"chat\"") != std::string::npos && msg.find("welcome") != std::string::npos)
                return true;
        return false;
    }));
    ASSERT_TRUE(click("Leave Lobby"));
    EXPECT_EQ(host.finish(), 3) << host.output();
    EXPECT_EQ(rooms_.launches(), 0);
    EXPECT_EQ(m_->exit_code, 0);
}
