// Tests of the LAN room record: its file (written whole, read with repairs, the password stored
// protected), the mirror a network guest keeps, the list row, and the identity rules of seating.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/host/launcher_media.h"
#include "runtime/host/runtime_paths.h"
#include "runtime/netplay/adapter/lan_lobby.h"
#include "runtime/netplay/adapter/lan_lobby_net.h"
#include "runtime/netplay/adapter/netplay_adapter.h"
#include "tests/lobby/protect_home.h"
#include "tests/support/test_files.h"

namespace {

class LanLobbyFile : public ::testing::Test {
protected:
    LanLobbyFile() : dir_("vessik-lan") { ae_np_lan_set_folder(dir_.path().string()); }
    ~LanLobbyFile() override {
        ae_np_lan_set_folder("");
        g_lnch_remote_lan = false;
        g_lnch_hosting_lan = false;
        g_lnch_remote_lan_state = AeLanLobbyState{};
        g_lnch_netplay_game_name.clear();
    }

    std::string file_text() const {
        std::string text;
        read_file(dir_ / "netplay_lan_lobby.txt", text);
        return text;
    }

    static bool read_file(const std::filesystem::path& path, std::string& out) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        out.assign(std::istreambuf_iterator<char>(in), {});
        return true;
    }

    ProtectHome home_;
    TempDir dir_;
};

AeLanLobbyState sample_room() {
    AeLanLobbyState s;
    s.room_name = "Friday";
    s.game = "Whirl Kart";
    s.endpoint = "192.168.1.4:7777";
    s.slots = 4;
    s.host_slot = 1;
    s.session_id = 42;
    s.names[1] = "Ann";
    s.player_ids[1] = "id-ann";
    s.names[3] = "Bo";
    s.player_ids[3] = "id-bo";
    s.match_caps_json = "{\"session_bios\":\"vesbios\"}";
    return s;
}

// Without a folder of its own the room file sits beside the program, wherever the program was
// started from.
TEST_F(LanLobbyFile, WithoutAFolderTheFileSitsBesideTheProgram) {
    ae_np_lan_set_folder("");
    const WorkingFolder elsewhere(dir_.path());
    const std::filesystem::path beside = exe_dir_from_argv(g_lnch_argv0.c_str()) / "netplay_lan_lobby.txt";
    ASSERT_NE(beside.parent_path(), dir_.path());
    EXPECT_EQ(ae_np_lan_file(), beside.string());
}

TEST_F(LanLobbyFile, RoundTripsAndStoresThePasswordProtected) {
    AeLanLobbyState room = sample_room();
    room.password = "hunter2";
    room.started = true;
    ASSERT_TRUE(ae_np_write_lan_state(room));
    const std::string text = file_text();
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_EQ(text.rfind("Friday\nWhirl Kart\n192.168.1.4:7777\nAnn\nBo\n1\n1\nvskp1:", 0), 0u) << text;
    // Only the file is left in the folder: the write went through a temporary that was renamed.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) entries += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(entries, 1);

    AeLanLobbyState back;
    ASSERT_TRUE(ae_np_read_lan_state(&back));
    EXPECT_EQ(back.password, "hunter2");
    EXPECT_TRUE(back.started);
    EXPECT_EQ(back.slots, 4);
    EXPECT_EQ(back.host_slot, 1);
    EXPECT_EQ(back.session_id, 42u);
    EXPECT_EQ(back.names, room.names);
    EXPECT_EQ(back.player_ids, room.player_ids);
    EXPECT_EQ(back.host_name, "Ann");
    EXPECT_EQ(back.guest_name, "Bo");
    EXPECT_EQ(back.match_caps_json, room.match_caps_json);
}

TEST_F(LanLobbyFile, ReadsOlderAndDamagedFilesWithRepairs) {
    struct Case { const char* text; int slots; int host_slot; uint32_t session; const char* slot0; const char* slot1; };
    const Case cases[] = {
        // The older two-player form ends after the session line: names placed by the host slot.
        {"R\nG\n1.2.3.4:7777\nHost\nGuest\n0\n1\n\n7\n", 2, 1, 7, "Guest", "Host"},
        {"R\nG\n1.2.3.4:7777\nHost\nGuest\n0\n0\n\n\n", 2, 0, 1, "Host", "Guest"},
        // A slot count of 9 or 1 reads as 2 slots, and only two name and id lines follow.
        {"R\nG\n1.2.3.4:7777\nH\n\n0\n0\n\n0\n9\nA\nB\nidA\nidB\n", 2, 0, 1, "A", "B"},
        {"R\nG\n1.2.3.4:7777\nH\n\n0\n-3\n\nx\n1\nA\nB\nidA\nidB\n", 2, 0, 1, "A", "B"},
        // An out-of-range host slot moves to 0; a cut-short file reads as a shorter state.
        {"R\nG\n1.2.3.4:7777\nH\n\n0\n6\n\n3\n4\nA\nB", 4, 0, 3, "A", "B"},
    };
    for (const Case& c : cases) {
        dir_.write("netplay_lan_lobby.txt", c.text);
        AeLanLobbyState s;
        ASSERT_TRUE(ae_np_read_lan_state(&s)) << c.text;
        EXPECT_EQ(s.slots, c.slots) << c.text;
        EXPECT_EQ(s.host_slot, c.host_slot) << c.text;
        EXPECT_EQ(s.session_id, c.session) << c.text;
        EXPECT_EQ(s.names[0], c.slot0) << c.text;
        EXPECT_EQ(s.names[1], c.slot1) << c.text;
    }
    // The slot-count case above read the ids that followed its two names.
    dir_.write("netplay_lan_lobby.txt", cases[2].text);
    AeLanLobbyState s;
    ASSERT_TRUE(ae_np_read_lan_state(&s));
    EXPECT_EQ(s.player_ids[1], "idB");
    EXPECT_EQ(s.match_caps_json, "");
}

TEST_F(LanLobbyFile, FailedReadsLeaveTheRecordAlone) {
    AeLanLobbyState s = sample_room();
    EXPECT_FALSE(ae_np_read_lan_state(&s));  // no file
    EXPECT_EQ(s.room_name, "Friday");
    dir_.write("netplay_lan_lobby.txt", "R\nG\n\nH\n");
    EXPECT_FALSE(ae_np_read_lan_state(&s));  // no endpoint: no room
    // A password line that is not in the protected form, or was altered, fails the read.
    dir_.write("netplay_lan_lobby.txt", "R\nG\n1.2.3.4:7777\nH\n\n0\n0\nplain\n1\n");
    EXPECT_FALSE(ae_np_read_lan_state(&s));
}

TEST_F(LanLobbyFile, NormalisesWhatItWrites) {
    AeLanLobbyState room = sample_room();
    room.slots = 5;
    room.host_slot = 7;
    room.names[0] = "Cy";
    room.session_id = 0;
    ASSERT_TRUE(ae_np_write_lan_state(room));
    AeLanLobbyState back;
    ASSERT_TRUE(ae_np_read_lan_state(&back));
    EXPECT_EQ(back.host_slot, 0);
    EXPECT_EQ(back.host_name, "Cy");
    EXPECT_EQ(back.guest_name, "Ann");
    EXPECT_EQ(back.session_id, 1u);
}

TEST_F(LanLobbyFile, AGuestMirrorIsReadAndWrittenInsteadOfTheFile) {
    ASSERT_TRUE(ae_np_write_lan_state(sample_room()));
    g_lnch_remote_lan = true;
    AeLanLobbyState mirror = sample_room();
    mirror.room_name = "Mirror";
    ASSERT_TRUE(ae_np_write_lan_state(mirror));
    AeLanLobbyState s;
    ASSERT_TRUE(ae_np_read_lan_state(&s));
    EXPECT_EQ(s.room_name, "Mirror");
    // The file stays the host's; reading it directly needs the running game.
    g_lnch_netplay_game_name = "Whirl Kart";
    ASSERT_TRUE(ae_np_read_lan_file_state(&s));
    EXPECT_EQ(s.room_name, "Friday");
    EXPECT_TRUE(g_lnch_remote_lan);
    g_lnch_netplay_game_name = "Other";
    EXPECT_FALSE(ae_np_read_lan_file_state(&s));
}

TEST_F(LanLobbyFile, TheHostsFileGoesAtExit) {
    ASSERT_TRUE(ae_np_write_lan_state(sample_room()));
    ae_np_lan_atexit_cleanup();  // not hosting: kept
    EXPECT_TRUE(std::filesystem::exists(dir_ / "netplay_lan_lobby.txt"));
    g_lnch_hosting_lan = true;
    ae_np_lan_atexit_cleanup();
    EXPECT_FALSE(std::filesystem::exists(dir_ / "netplay_lan_lobby.txt"));
    EXPECT_FALSE(g_lnch_hosting_lan);
}

TEST(LanSeats, SeatsRejoinsAndMakesNamesUnique) {
    AeLanLobbyState s;
    s.slots = 3;
    s.names[0] = "Ann";
    s.player_ids[0] = "host";
    EXPECT_EQ(ae_np_lan_seat_guest(&s, "g1", "Ann"), 1);
    EXPECT_EQ(s.names[1], "Ann (2)");
    EXPECT_EQ(ae_np_lan_seat_guest(&s, "g1", "Ann"), 1);  // a rejoin keeps its slot and its name
    EXPECT_EQ(s.names[1], "Ann (2)");
    EXPECT_EQ(ae_np_lan_seat_guest(&s, "g2", ""), 2);
    EXPECT_EQ(s.names[2], "Player");
    const AeLanLobbyState full = s;
    EXPECT_EQ(ae_np_lan_seat_guest(&s, "g3", "Cy"), -1);
    EXPECT_EQ(s.names, full.names);
    EXPECT_EQ(s.player_ids, full.player_ids);
    EXPECT_EQ(ae_np_lan_seat_guest(&s, "host", "Ann"), -1);
    EXPECT_EQ(ae_np_lan_seat_guest(&s, "", "Ann"), -1);
    EXPECT_EQ(ae_np_lan_find_slot_by_id(s, "g2"), 2);
    EXPECT_EQ(ae_np_lan_find_guest_slot_by_name(s, "Ann"), -1);  // the host's name is not a guest's
    EXPECT_EQ(ae_np_lan_find_guest_slot_by_name(s, "Ann (2)"), 1);
}

TEST(LanSeats, IdentityAndGameName) {
    const std::string id = ae_np_lan_local_player_id();
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id, ae_np_lan_local_player_id());
    g_lnch_netplay_game_name = std::string("Kart\tRace") + std::string(80, 'x');
    const std::string game = ae_np_lan_game_name();
    EXPECT_EQ(game.size(), 63u);
    EXPECT_EQ(game.substr(0, 9), "Kart Race");
    g_lnch_netplay_game_name.clear();
    EXPECT_EQ(ae_np_lan_game_name(), "PSX");
}

TEST(LanSeats, TheChatLogKeepsTheLast64LinesAndKeepsCounting) {
    g_lnch_lan_chat_head = g_lnch_lan_chat_count = 0;
    g_lnch_lan_chat_seq = g_lnch_lan_chat_seq_base = 0;
    for (int i = 0; i < 65; ++i)
        ae_np_lan_chat_push("id", "Ann", ("line " + std::to_string(i)).c_str(), 0);
    EXPECT_EQ(g_lnch_lan_chat_count, 64);
    EXPECT_EQ(g_lnch_lan_chat_seq, 65u);
    EXPECT_EQ(g_lnch_lan_chat_seq_base, 1u);  // the oldest line shown is now number 1
    EXPECT_STREQ(g_lnch_lan_chat[g_lnch_lan_chat_head].text, "line 1");
    EXPECT_STREQ(g_lnch_lan_chat[(g_lnch_lan_chat_head + 63) % kAeLanChatLines].text, "line 64");
    // Fields are cut to their arrays; announcements carry no sender.
    ae_np_lan_chat_push(nullptr, std::string(100, 'n').c_str(), std::string(400, 't').c_str(), 1);
    const AeLanChatEntry& last = g_lnch_lan_chat[(g_lnch_lan_chat_head + 63) % kAeLanChatLines];
    EXPECT_STREQ(last.player_id, "");
    EXPECT_EQ(std::string(last.name).size(), 63u);
    EXPECT_EQ(std::string(last.text).size(), 255u);
    EXPECT_EQ(last.system, 1);
    g_lnch_lan_chat_head = g_lnch_lan_chat_count = 0;
}

TEST(LanSeats, ChatTextIsCleanedForTheWire) {
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"a\rb\nc", "a b c"},
        {"tab\there\x01", "tabhere"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},  // bytes above 0x7f pass
        {"\t\x02", ""},
        {std::string(300, 'x'), std::string(255, 'x')},
    };
    for (const Case& c : cases) EXPECT_EQ(ae_np_lan_clean_chat(c.in), c.out) << c.in;
}

TEST(LanSeats, APlayerWithoutTheRetailBiosCanAlwaysRunVesbios) {
    struct Case { int prefer, can_ves, can_retail; uint32_t crc; AeLanSlotBios want; };
    const Case cases[] = {
        {0, 0, 0, 0x1234, {1, 0, 1, 0, 0}},
        {1, 0, 1, 0x1234, {1, 1, 0, 1, 0x1234}},
        {0, 1, 1, 0xabcd, {1, 0, 1, 1, 0xabcd}},
    };
    for (const Case& c : cases) {
        ae_np_lan_store_slot_bios(3, c.prefer, c.can_ves, c.can_retail, c.crc);
        const AeLanSlotBios& got = g_lnch_lan_slot_bios[3];
        EXPECT_EQ(got.known, 1);
        EXPECT_EQ(got.prefer_vesbios, c.want.prefer_vesbios);
        EXPECT_EQ(got.can_vesbios, c.want.can_vesbios);
        EXPECT_EQ(got.can_scph1001, c.want.can_scph1001);
        EXPECT_EQ(got.retail_crc, c.want.retail_crc);
    }
    ae_np_lan_store_slot_bios(8, 1, 1, 1, 1);  // outside the table: ignored
    ae_np_lan_clear_slot_bios(3);
    EXPECT_EQ(g_lnch_lan_slot_bios[3].known, 0);
    EXPECT_EQ(g_lnch_lan_slot_bios[3].can_vesbios, 1);
}

}  // namespace
