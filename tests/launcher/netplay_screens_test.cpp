// The netplay screens over a fake callback table: golden screenshots of the mode page, the lobby
// list with the players online and the Host Lobby modal; the lobby error texts, joining a room,
// the Create Lobby gate, the network settings file and the scripted netplay commands.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "launcher/model/launcher_model.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_views.h"
#include "launcher/ui/netplay_footer.h"
#include "launcher/ui/netplay_host_modal.h"
#include "launcher/ui/netplay_join_modals.h"
#include "launcher/ui/netplay_mode_page.h"
#include "launcher_gl_harness.h"
#include "launcher_model_fixture.h"
#include "tests/support/test_files.h"

namespace {

// The other side: what a lobby would answer, and what the screens asked of it.
struct FakeLobby {
    // account_state answers this number as it stands. No test in this file changes it, so the
    // screens run with the same account state that the signed-in mode page is drawn from.
    int account = 2;
    bool connected = true;
    std::vector<HolvanLauncherCNetplayLobby> rooms;
    std::vector<HolvanLauncherCNetplayOnlinePlayer> online;
    std::vector<HolvanLauncherCNetplayMember> members;
    std::vector<HolvanLauncherCNetplayLocalAddress> addresses;
    std::vector<HolvanLauncherCNetplayChatMessage> server_chat;
    HolvanLauncherCNetplayOnlinePlayer online_extra{};
    // joined_id, joined_bind and created_endpoint stay empty until a join or create reaches the
    // table. An empty joined_id therefore proves that a screen stopped before it asked to join.
    std::string error, joined_id, joined_bind, created_endpoint;
    // A test sets the two results beforehand to choose what join and create return, while chats
    // and starts count the calls that came in.
    int join_result = 0, create_result = 0, created_seats = 0, chats = 0, starts = 0;
    bool host = false, in_lobby = false;
};
// The callbacks are plain C function pointers, which a lambda with captures cannot become, so they
// find their state through user_data. The cast holds only while user_data points at a FakeLobby.
FakeLobby& F(void* ud) { return *static_cast<FakeLobby*>(ud); }

// N is deduced from the array, so a char pointer does not compile here. snprintf cuts text that is
// too long to N - 1 characters and still terminates it, and "%s" keeps a percent sign in the text
// from being read as a format.
template <size_t N>
void put(char (&field)[N], const char* text) {
    std::snprintf(field, N, "%s", text);
}

HolvanLauncherCNetplayLobby room(const char* id, const char* name, int players, int slots, int locked, int latency) {
    HolvanLauncherCNetplayLobby r{};
    put(r.lobby_id, id);
    put(r.lobby_name, name);
    r.player_count = players;
    r.max_slots = slots;
    r.has_password = locked;
    r.latency_ms = latency;
    return r;
}

// The table stores the pointer f, not a copy, so the lobby must outlive the table and keep its
// address. Later changes to the fake show up in the next callback.
HolvanLauncherCNetplayCallbacks fake_table(FakeLobby* f) {
    // The braces leave each slot that is not assigned below null.
    HolvanLauncherCNetplayCallbacks t{};
    t.user_data = f;
    t.connect = [](void*) { return 0; };
    t.connected = [](void* ud) { return F(ud).connected ? 1 : 0; };
    t.connecting = [](void*) { return 0; };
    t.request_list = [](void*) {};
    // The cast gives the lambda an int result. With the size_t of size() it would not convert to
    // the slot's function pointer type.
    t.list_count = [](void* ud) { return int(F(ud).rooms.size()); };
    t.list_get = [](void* ud, int i, HolvanLauncherCNetplayLobby* out) {
        // The index is checked before the cast to size_t, where -1 would turn into a huge value.
        // On 0 the caller's struct is left untouched; the other getters follow the same rule.
        if (i < 0 || i >= int(F(ud).rooms.size())) return 0;
        *out = F(ud).rooms[size_t(i)];
        return 1;
    };
    t.online_count = [](void* ud) { return int(F(ud).online.size()); };
    t.online_get = [](void* ud, int i, HolvanLauncherCNetplayOnlinePlayer* out) {
        if (i < 0 || i >= int(F(ud).online.size())) return 0;
        *out = F(ud).online[size_t(i)];
        return 1;
    };
    t.server_chat_send = [](void*, const char*) { return 0; };
    t.server_chat_count = [](void* ud) { return int(F(ud).server_chat.size()); };
    t.server_chat_get = [](void* ud, int i, HolvanLauncherCNetplayChatMessage* out) {
        if (i < 0 || i >= int(F(ud).server_chat.size())) return 0;
        *out = F(ud).server_chat[size_t(i)];
        return 1;
    };
    t.account_available = [](void*) { return 1; };
    t.account_login_begin = [](void*) { return 0; };
    t.account_state = [](void* ud) { return F(ud).account; };
    t.account_handle = [](void*) { return "Mika"; };
    // The pointer leads into the fake's own string, so a reader has to copy the text before it
    // calls clear_last_error or a test assigns a new error.
    t.last_error = [](void* ud) { return F(ud).error.c_str(); };
    t.clear_last_error = [](void* ud) { F(ud).error.clear(); };
    // The return type is spelled out because a bare nullptr would deduce std::nullptr_t, and the
    // lambda would no longer fit the slot.
    t.automatch_error = [](void*) -> const char* { return nullptr; };
    // The request is recorded even when join_result is a failure. Joining does not set in_lobby,
    // so a test that needs the player seated sets that flag itself.
    t.join = [](void* ud, const char* id, const char*, char* bind) {
        F(ud).joined_id = id;
        F(ud).joined_bind = bind;
        return F(ud).join_result;
    };
    t.create = [](void* ud, const char*, char* endpoint, const char*, const HolvanLauncherCSettings*, int, int seats) {
        F(ud).created_endpoint = endpoint;
        F(ud).created_seats = seats;
        // Only a successful create seats the player, as host. members is not filled, so the room
        // counts nobody until a test adds them.
        if (F(ud).create_result == 0) F(ud).in_lobby = F(ud).host = true;
        return F(ud).create_result;
    };
    t.in_lobby = [](void* ud) { return F(ud).in_lobby ? 1 : 0; };
    t.is_host = [](void* ud) { return F(ud).host ? 1 : 0; };
    t.member_count = [](void* ud) { return int(F(ud).members.size()); };
    t.member_get = [](void* ud, int i, HolvanLauncherCNetplayMember* out) {
        if (i < 0 || i >= int(F(ud).members.size())) return 0;
        *out = F(ud).members[size_t(i)];
        return 1;
    };
    t.local_address_get = [](void* ud, int i, HolvanLauncherCNetplayLocalAddress* out) {
        if (i < 0 || i >= int(F(ud).addresses.size())) return 0;
        *out = F(ud).addresses[size_t(i)];
        return 1;
    };
    t.chat_send = [](void* ud, const char*) {
        ++F(ud).chats;
        return 0;
    };
    t.request_start = [](void* ud, const HolvanLauncherCSettings*) {
        ++F(ud).starts;
        return 0;
    };
    return t;
}

// One launcher with its fake lobby, built anew for each test. The table points at fake, the host
// at the table and g_th at th, so the object must stay where it was constructed. fake is declared
// before table because the table's initialiser takes its address.
struct NetplayScreen {
    TempDir dir{"netplay-screens"};
    // Read by the member initialiser, before the constructor body moves into the temporary folder,
    // so the destructor can return to the real starting folder.
    std::filesystem::path cwd = std::filesystem::current_path();
    FakeLobby fake;
    HolvanLauncherCNetplayCallbacks table = fake_table(&fake);
    PsxHost host;
    std::unique_ptr<LauncherModel> m;
    LauncherTheme th{};
    NetplayScreen() {
        // The network settings file lives under the working folder.
        std::filesystem::current_path(dir.path());
        // The call takes no object, so what it resets lives outside the model and would otherwise
        // carry over from the previous test. It runs before the model is built.
        np_reset_for_test();
        // The table has to be in host.info before built_model receives it on the lines below.
        host.info.netplay = &table;
        host.info.netplay_available = 1;
        m = built_model(&host.settings, &host.info);
        launcher_theme_for_game(&th, "psx");
        g_th = &th;
        put(m->lobby_player_name, "Mika");
    }
    ~NetplayScreen() {
        // g_th is a global and th dies with this object, so the pointer is dropped first.
        g_th = nullptr;
        // dir is destroyed after this body has run, so the process has already left the folder
        // when TempDir's destructor starts.
        std::filesystem::current_path(cwd);
    }
    // The disc a room needs, as a verified dump would leave it.
    void usable_disc() {
        // Hosting needs this state: clearing disc_netplay_ok alone is enough to make
        // np_host_form_ready answer false.
        m->media_selected = 1;
        m->disc_verdict = 1;
        m->disc_netplay_ok = 1;
        put(m->disc_fingerprint, "f00d");
    }
    void two_rooms_and_players() {
        // Tests select these rooms by index, so their order matters: 0 is open, 1 is locked, and 2
        // has a "lan:" id with the endpoint behind the prefix.
        fake.rooms = {room("r1", "Friday Kart Night", 1, 2, 0, 38), room("r2", "Ranked practice", 2, 4, 1, -1),
                      room("lan:192.168.1.5:7777", "Basement LAN", 1, 2, 0, 4)};
        fake.rooms[1].lobby_kind = 1;
        put(fake.rooms[0].host_country, "JP");
        fake.rooms[2].latency_estimated = 1;
        HolvanLauncherCNetplayOnlinePlayer self{}, other{};
        put(self.name, "Mika");
        self.is_self = 1;
        put(other.name, "Rowan");
        HolvanLauncherCNetplayOnlinePlayer odd{};
        // The byte C3 opens a two-byte UTF-8 sequence, but 28 is an ordinary "(" and cannot
        // continue it, and 07 is a control character. The list has to draw such a name without
        // breaking.
        put(odd.name, "Bad\xC3\x28name\x07");
        fake.online_extra = odd;
        put(other.player_id, "acc-2");
        other.in_lobby = other.hosting = 1;
        put(other.country, "FR");
        HolvanLauncherCNetplayChatMessage line{};
        put(line.name, "Rowan");
        // This is the player_id given to the other player above, so the chat line and the online
        // entry belong to the same person.
        put(line.sender_id, "acc-2");
        put(line.text, "anyone up for a race?");
        line.seq = 1;
        fake.server_chat = {line};
        put(other.lobby_name, "Friday Kart Night");
        fake.online = {self, other, fake.online_extra};
    }
};

// Draws the whole launcher (header, view, footer, modals) and compares it with the reviewed PNG.
void check_screen(NetplayScreen& s, int w, int h, const char* name) {
    GlScreen screen(w, h);
    // GTEST_SKIP returns from this helper only. The calling test goes on with the checks that
    // follow, even when no GL screen could be created.
    if (!screen.ok()) GTEST_SKIP() << screen.error();
    screen.use_launcher_fonts("psx");
    const auto draw = [&] { draw_ui(s.m.get(), &s.th, float(w)); };
    // ImGui sizes automatic windows from what it measured in the previous frame, so early frames
    // can still shift. Five are drawn and thrown away, and the sixth is compared.
    for (int i = 0; i < 5; ++i) screen.frame(draw);
    const std::vector<uint8_t> px = screen.frame(draw);
    // An empty answer means that the picture matches; otherwise the text tells what differs.
    const std::string why = golden_mismatch(name, px, w, h);
    EXPECT_TRUE(why.empty()) << name << ": " << why;
}

}  // namespace

TEST(NetplayScreens, ModePageSignedIn) {
    NetplayScreen s;
    s.m->view = LAUNCHER_VIEW_NETPLAY_MODE;
    check_screen(s, 1100, 720, "netplay_mode_page");
}

TEST(NetplayScreens, LobbyListWithPlayersOnlineAndServerChat) {
    NetplayScreen s;
    s.two_rooms_and_players();
    s.usable_disc();
    s.m->netplay_mode = 2;
    s.m->view = LAUNCHER_VIEW_NETPLAY;
    check_screen(s, 1100, 720, "netplay_lobby_list");
    EXPECT_EQ(s.m->np_status[0], '\0') << "connected: the connecting status is cleared";
}

TEST(NetplayScreens, HostModal) {
    NetplayScreen s;
    s.usable_disc();
    HolvanLauncherCNetplayLocalAddress a{}, b{};
    put(a.address, "192.168.1.20");
    put(a.label, "eth0");
    put(b.address, "10.0.0.7");
    put(b.label, "wlan0");
    s.fake.addresses = {a, b};
    s.m->netplay_mode = 1;
    s.m->view = LAUNCHER_VIEW_NETPLAY;
    // The action itself opens the modal and fills in the public address. With two addresses on
    // offer it takes the first, the eth0 one.
    np_host_action(s.m.get());
    ASSERT_EQ(s.m->host_modal_open, 1);
    EXPECT_STREQ(s.m->lobby_public_address, "192.168.1.20");
    check_screen(s, 1100, 720, "netplay_host_modal");
}

TEST(NetplayScreens, LobbyErrorCodesBecomeStatusLines) {
    NetplayScreen s;
    struct Case {
        const char* code;
        const char* status;
    };
    // In the last row the control byte 07 becomes a space and the lone C3 becomes EF BF BD, the
    // UTF-8 form of U+FFFD. The literal is split after \x07 because the "c" of "code" is a hex
    // digit and would be read as part of the escape.
    const Case cases[] = {{"need_players", "Need two players before starting."},
                          {"cooldown", "Matchmaking: Cooldown For Declining"},
                          {"something_new", "Lobby error: something_new"},
                          {"odd\x07" "code\xC3", "Lobby error: odd code\xEF\xBF\xBD"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        s.fake.error = c.code;
        np_ingest_last_error(s.m.get(), &s.table);
        EXPECT_STREQ(s.m->np_status, c.status);
        EXPECT_TRUE(s.fake.error.empty()) << "the error is consumed";
    }
    // The two name errors do more than set a status line. This one empties the player name and
    // opens the name prompt, and the lobby name error below opens the host modal with its own
    // message.
    s.fake.error = "name_rejected";
    np_ingest_last_error(s.m.get(), &s.table);
    EXPECT_EQ(s.m->lobby_player_name[0], '\0');
    EXPECT_EQ(s.m->name_prompt_open, 1);
    s.fake.error = "lobby_name_rejected";
    np_ingest_last_error(s.m.get(), &s.table);
    EXPECT_EQ(s.m->host_modal_open, 1);
    EXPECT_NE(s.m->lobby_name_error[0], '\0');
}

TEST(NetplayScreens, JoiningLockedLanAndMissingRooms) {
    NetplayScreen s;
    s.two_rooms_and_players();
    s.m->selected_room = 1;  // locked: the password prompt finishes the join
    np_join_selected(s.m.get());
    EXPECT_EQ(s.m->join_password_open, 1);
    EXPECT_TRUE(s.fake.joined_id.empty());

    // Zero stands for a room that reports no seat count. The join must then fall back to a limit
    // of at least two.
    s.fake.rooms[2].max_slots = 0;
    s.m->selected_room = 2;
    np_join_selected(s.m.get());
    EXPECT_EQ(s.fake.joined_id, "lan:192.168.1.5:7777");
    // rfind with position 0 can match only at the very start, so this is a prefix test. The port
    // after the colon is left open.
    EXPECT_EQ(s.fake.joined_bind.rfind("0.0.0.0:", 0), 0u) << s.fake.joined_bind;
    EXPECT_EQ(s.m->lan_room, 1);
    EXPECT_STREQ(s.m->lan_endpoint_text, "192.168.1.5:7777");
    EXPECT_GE(s.m->room_max_players, 2) << "a room without a seat count takes the game's";

    s.fake.join_result = -3;
    s.m->selected_room = 0;
    np_join_selected(s.m.get());
    EXPECT_STREQ(s.m->np_status,
                 "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
    // Only indexes 0 to 2 exist, so list_get answers 0 for 9, as it would for a room that vanished
    // after it was selected.
    s.m->selected_room = 9;
    np_join_selected(s.m.get());
    EXPECT_STREQ(s.m->np_status, "Selected lobby is no longer available.");
}

TEST(NetplayScreens, CreateLobbyAndJoinDirectNeedAPortAndAnAddress) {
    NetplayScreen s;
    put(s.m->lobby_public_address, "192.168.1.20");
    put(s.m->lan_host_text, "192.168.1.5");
    // Each port goes through both forms. 0 and 70000 lie outside 1 to 65535, and "+7778" has a
    // sign that strtol would accept, so a plain number conversion is not enough.
    const struct {
        const char* port;
        bool ready;
    } cases[] = {{"0", false}, {"70000", false}, {"77a8", false}, {"", false}, {"+7778", false}, {"7778", true}};
    s.usable_disc();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        put(s.m->lobby_port_text, c.port);
        put(s.m->lan_port_text, c.port);
        EXPECT_EQ(np_host_form_ready(s.m.get()), c.ready);
        EXPECT_EQ(np_direct_join_ready(s.m.get()), c.ready);
    }
    s.m->lan_host_text[0] = '\0';
    EXPECT_FALSE(np_direct_join_ready(s.m.get())) << "an empty host";
    // This text stands in the address field in place of an address, so a field that is merely
    // filled does not make the form ready.
    put(s.m->lobby_public_address, "Detecting...");
    EXPECT_FALSE(np_host_form_ready(s.m.get()));
    put(s.m->lobby_public_address, "192.168.1.20");
    s.m->disc_netplay_ok = 0;
    EXPECT_FALSE(np_host_form_ready(s.m.get()));
    np_host_action(s.m.get());
    EXPECT_EQ(s.m->host_modal_open, 0) << "hosting without a netplay-ready disc opens nothing";
    EXPECT_NE(s.m->np_status[0], '\0');
}

TEST(NetplayScreens, NetworkSettingsFileRoundTrip) {
    NetplayScreen s;
    std::filesystem::create_directories("saves/netplay");
    // An over-long line is dropped whole: its tail must not read as a setting of its own.
    const std::string long_line = "junk=" + std::string(314, 'x') + "preferred_port=1\n";
    // "junk=" and 314 x make 319 characters, exactly what fgets takes into a 320-byte buffer, so a
    // reader working in such pieces would find preferred_port=1 at the start of the next one. The
    // port must stay 7790. The first line has no "=" and the URL line ends in \r\n, which must not
    // end up in the URL. The stream is a temporary, so the file is closed before it is loaded.
    std::ofstream("saves/netplay/network settings", std::ios::binary)
        << "no equals sign here\nlobby_url=wss://lobby.example/v1\r\npreferred_ip=\npreferred_port=7790\n" << long_line;
    put(s.m->lobby_public_address, "10.1.1.1");
    np_load_network_settings(s.m.get());
    EXPECT_STREQ(s.m->lobby_url, "wss://lobby.example/v1");
    EXPECT_STREQ(s.m->lobby_public_address, "10.1.1.1") << "an empty preferred_ip keeps the detected address";
    EXPECT_STREQ(s.m->lobby_port_text, "7790");
    s.m->preferred_ip[0] = '\0';
    np_save_network_settings(s.m.get());
    std::ifstream in("saves/netplay/network settings", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "lobby_url=wss://lobby.example/v1\npreferred_ip=10.1.1.1\npreferred_port=7790\n");
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("saves/netplay")) ++files;
    EXPECT_EQ(files, 1u) << "the file is replaced whole, with no temporary left beside it";
}

// The checks show three answers: 1 when a command is done or its wait is met, 0 when it has to be
// tried again later, and -1 when it is refused. The steps build on each other, since the room
// hosted halfway through serves the later commands.
TEST(NetplayScreens, ScriptedCommands) {
    NetplayScreen s;
    LauncherModel* m = s.m.get();
    struct Case {
        const char* command;
        int answer;
    };
    // Out of range, not wholly digits, or unknown: refused.
    const Case refused[] = {{"wait-rtt=60001", -1}, {"wait-players=5", -1}, {"wait-chat=0", -1},
                            {"wait-players=2x", -1}, {"dance", -1},        {"join=nocomma", -1}};
    for (const Case& c : refused) EXPECT_EQ(np_debug_lan_command(m, c.command), c.answer) << c.command;
    EXPECT_EQ(np_debug_lan_command(m, "wait-players=2"), 0) << "not in a room yet";
    EXPECT_EQ(np_debug_lan_command(m, "panel=chat"), -1) << "no cartridge library";
    // Only the address is used, as a cartridge_library that is not null. It is taken away again
    // before the hosting checks.
    static const int library = 0;
    m->cartridge_library = &library;
    m->tpak_supported = 1;
    EXPECT_EQ(np_debug_lan_command(m, "panel=chat"), 1);
    EXPECT_EQ(m->lobby_side_tab, 1);
    EXPECT_EQ(np_debug_lan_command(m, "panel=cartridges"), 1);
    EXPECT_EQ(m->lobby_side_tab, 0);
    EXPECT_EQ(np_debug_lan_command(m, "panel=other"), -1);
    m->cartridge_library = nullptr;
    EXPECT_EQ(np_debug_lan_command(m, "host=127.0.0.1:7790"), -1) << "no usable disc";
    s.usable_disc();
    ASSERT_EQ(np_debug_lan_command(m, "host=127.0.0.1:7790"), 1);
    EXPECT_EQ(s.fake.created_endpoint, "127.0.0.1:7790");
    EXPECT_EQ(m->lan_room, 1);
    // The fake's create adds no members, so both players are put in by hand.
    HolvanLauncherCNetplayMember self{}, guest{};
    self.is_self = self.is_host = self.ready = 1;
    guest.ready = 0;
    guest.latency_ms = 42;
    s.fake.members = {self, guest};
    EXPECT_EQ(np_debug_lan_command(m, "wait-players=2"), 1);
    // The wait is met once the measured time reaches the number: the guest's 42 ms falls short of
    // 50 but passes 40.
    EXPECT_EQ(np_debug_lan_command(m, "wait-rtt=50"), 0);
    EXPECT_EQ(np_debug_lan_command(m, "wait-rtt=40"), 1);
    EXPECT_EQ(np_debug_lan_command(m, "chat=hello"), 1);
    EXPECT_EQ(s.fake.chats, 1);
    EXPECT_EQ(np_debug_lan_command(m, "play"), 0) << "the guest is not ready";
    EXPECT_EQ(s.fake.starts, 0);
    EXPECT_EQ(np_debug_lan_command(m, "wait-start"), 0);
    // Nothing in the fake clears in_lobby, so the checks below look at what the command changed in
    // the model itself.
    EXPECT_EQ(np_debug_lan_command(m, "leave"), 1);
    EXPECT_EQ(m->lan_room, 0);
    EXPECT_EQ(m->view, LAUNCHER_VIEW_NETPLAY);
}

TEST(NetplayScreens, ViewFollowsTheRoomAndLeavesItForTheList) {
    NetplayScreen s;
    s.m->view = LAUNCHER_VIEW_NETPLAY;
    np_follow_lobby(s.m.get());
    EXPECT_EQ(s.m->view, LAUNCHER_VIEW_NETPLAY);
    s.fake.in_lobby = true;
    s.m->view = LAUNCHER_VIEW_SETTINGS;
    np_follow_lobby(s.m.get());
    EXPECT_EQ(s.m->view, LAUNCHER_VIEW_LOBBY) << "seated: the room is shown";
    s.fake.in_lobby = false;
    // Set by hand to show that losing the room also clears the LAN mark, not just the view.
    s.m->lan_room = 1;
    np_follow_lobby(s.m.get());
    EXPECT_EQ(s.m->view, LAUNCHER_VIEW_NETPLAY);
    EXPECT_EQ(s.m->lan_room, 0);
}
