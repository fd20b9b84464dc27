// What the netplay screens tell the player, drawn on the headless ImGui context over a fake
// callback table: the status line of each last error (a lobby code, a runtime sentence, the end
// of a match the player ended), the Join Direct modal's help and its failure lines whole, the
// LAN list keeping a room while its host answers, and the name the player set carried into a room
// joined without the server.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "launcher/model/launcher_model.h"
#include "launcher/ui/netplay_join_modals.h"
#include "launcher/ui/netplay_mode_page.h"
#include "launcher/ui/netplay_shared.h"
#include "launcher_model_fixture.h"
#include "launcher_ui_drive.h"
#include "tests/support/test_files.h"

namespace {

struct Fake {
    std::string error, pushed_name;
    int join_result = 0;
};
Fake& F(void* ud) { return *static_cast<Fake*>(ud); }

struct Screens {
    Fake fake;
    HolvanLauncherCNetplayCallbacks table{};
    PsxHost host;
    std::unique_ptr<LauncherModel> m;
    Screens() {
        np_reset_for_test();
        table.user_data = &fake;
        table.last_error = [](void* ud) { return F(ud).error.c_str(); };
        table.clear_last_error = [](void* ud) { F(ud).error.clear(); };
        table.set_player_name = [](void* ud, const char* name) { F(ud).pushed_name = name; };
        table.join = [](void* ud, const char*, const char*, char*) { return F(ud).join_result; };
        host.info.netplay = &table;
        host.info.netplay_available = 1;
        m = built_model(&host.settings, &host.info);
        std::snprintf(m->lobby_player_name, sizeof m->lobby_player_name, "%s", "Mika");
    }
};

TEST(LauncherTexts, NetplayStatusLineOfEachLastError) {
    const std::string disc_refusal =
        "That room plays another disc (SLUS-01234) than yours (mine.cue). Both players need the same disc image: "
        "select it on the game page.";
    const std::string match_end =
        "The match ended: the players' consoles started differently (different BIOS image or boot settings). This "
        "computer's disc: SLUS-01234.";
    struct Row {
        std::string error, status;
    };
    const Row rows[] = {
        {"need_players", "Need two players before starting."},
        {"something_new", "Lobby error: something_new"},  // a code with no text of its own
        {"netplay_escape", ""},                           // the player ended the match: nothing went wrong
        {"netplay_barrier_escape", ""},
        {"sdl_window_close", ""},
        {disc_refusal, disc_refusal},  // a sentence stands as it is, whole
        {match_end, match_end},
    };
    Screens s;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.error);
        std::snprintf(s.m->np_status, sizeof s.m->np_status, "%s", "an older line");
        s.fake.error = r.error;
        np_ingest_last_error(s.m.get(), &s.table);
        EXPECT_EQ(std::string(s.m->np_status), r.status);
        EXPECT_TRUE(s.fake.error.empty()) << "the error is consumed";
    }
}

TEST(LauncherTexts, JoinDirectSaysItsHelpAndWhyAJoinFailedWhole) {
    struct Row {
        int result;
        const char* line;
    };
    const Row rows[] = {
        {-3, "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, and the "
             "firewall allows the game port."},
        {-2, "Incorrect password."},
        {-1, "Could not join (lobby full, already started, or game/version mismatch)."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.line);
        Screens s;
        s.fake.join_result = r.result;
        s.m->direct_join_open = 1;
        std::snprintf(s.m->lan_host_text, sizeof s.m->lan_host_text, "%s", "192.168.1.5");
        std::snprintf(s.m->lan_port_text, sizeof s.m->lan_port_text, "%s", "7777");
        UiDrive ui([&](const LauncherTheme* th) { draw_netplay_join_modals(s.m.get(), *th); });
        ui.show();
        EXPECT_TRUE(ui.has("Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh "
                           "\xE2\x80\x94 hosts announce via UDP broadcast). The host must create with LAN/Direct IP "
                           "Only checked and keep the waiting room open. Use their LAN IP on the same network, or "
                           "their Public IP with UDP port-forwarded to the host PC. Online (Zentar) lobbies: join "
                           "from the server list instead."))
            << ui.shown();
        ASSERT_TRUE(ui.click("Join Direct")) << ui.shown();
        ui.show();
        EXPECT_EQ(std::string(s.m->join_error), r.line);
        EXPECT_TRUE(ui.has(r.line)) << ui.shown();
    }
}

double s_clock_now = 0;
double fake_clock() { return s_clock_now; }

TEST(LauncherTexts, TheLanListKeepsARoomWhileItsHostAnswers) {
    // The LAN as the adapter sees it: a room is listed for 8 s after the last rescan heard it.
    struct Lan {
        double heard = -100;
        int rescans = 0;
    } lan;
    HolvanLauncherCNetplayCallbacks table{};
    table.user_data = &lan;
    table.request_list = [](void* ud) {
        static_cast<Lan*>(ud)->heard = s_clock_now;
        ++static_cast<Lan*>(ud)->rescans;
    };
    table.list_count = [](void* ud) { return s_clock_now - static_cast<Lan*>(ud)->heard <= 8 ? 1 : 0; };
    table.list_get = [](void* ud, int i, HolvanLauncherCNetplayLobby* out) {
        if (i != 0 || s_clock_now - static_cast<Lan*>(ud)->heard > 8) return 0;
        std::snprintf(out->lobby_id, sizeof out->lobby_id, "%s", "lan:192.168.1.5:7777");
        std::snprintf(out->lobby_name, sizeof out->lobby_name, "%s", "LAN - Mika's Lobby");
        out->player_count = 1;
        out->max_slots = 2;
        return 1;
    };
    PsxHost host;
    host.info.netplay = &table;
    host.info.netplay_available = 1;
    const std::unique_ptr<LauncherModel> m = built_model(&host.settings, &host.info);
    std::snprintf(m->lobby_player_name, sizeof m->lobby_player_name, "%s", "Juno");
    m->netplay_mode = 1;
    // The network settings file the list reads once lives under the working folder.
    TempDir dir("netplay-lan-list");
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    np_reset_for_test();
    np_set_clock_for_test(fake_clock);
    s_clock_now = 0;
    {
        UiDrive ui([&](const LauncherTheme* th) { draw_netplay(m.get(), *th); });
        // A player who reads the list for half a minute before choosing.
        for (; s_clock_now <= 30; s_clock_now += 0.25)
            if (ui.show(); !ui.has("LAN - Mika's Lobby")) break;
        EXPECT_TRUE(ui.has("LAN - Mika's Lobby")) << "after " << s_clock_now << " s: " << ui.shown();
    }
    // Asked again every few seconds, not every frame.
    EXPECT_GE(lan.rescans, 4);
    EXPECT_LE(lan.rescans, 16);
    np_set_clock_for_test(nullptr);
    std::filesystem::current_path(cwd);
}

TEST(LauncherTexts, ARoomJoinedWithoutTheServerCarriesTheNameThePlayerSet) {
    Screens s;
    ASSERT_EQ(np_join_room(s.m.get(), "lan:192.168.1.5:7777", "", 2), 0);
    EXPECT_EQ(s.fake.pushed_name, "Mika");
}

}  // namespace
