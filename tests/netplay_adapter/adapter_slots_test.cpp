// The callback table, its routing rule and the room options, as the launcher sees them.
#include <cstring>

#include "launcher/host_bridge/game_info_bridge.h"
#include "runtime/config/user_settings.h"
#include "runtime/host/netplay_launch.h"
#include "runtime/mods/mod_netplay_profile.h"
#include "runtime/netplay/adapter/match_start.h"
#include "runtime/native/bios_registry.h"
#include "runtime/netplay/lobby/lobby_caps.h"
#include "runtime/netplay/lobby/lobby_client.h"
#include "tests/lobby/lobby_server.h"
#include "tests/netplay_adapter/adapter_fixture.h"
#include "tests/support/fresh_process.h"

namespace {

using NetplayAdapter = AdapterTest;
using RoomOptions = AdapterTest;

// A title whose netplay profile refuses rollback and offers only the aspects in `aspects`.
class TitleProfile {
public:
    // The registry is given the address of a member, so `profile_` must live as long as its
    // registration: the destructor empties the registry before the member goes.
    explicit TitleProfile(uint32_t aspects, int rollback) {
        profile_.simulation_plugin = "whirl.sim";
        profile_.version = "1";
        profile_.rollback = rollback;
        profile_.aspects = aspects;
        mod_netplay_profile_clear_for_test();
        EXPECT_EQ(psx_mod_register_netplay_profile(&profile_), 1);
    }
    ~TitleProfile() { mod_netplay_profile_clear_for_test(); }

private:
    VUDEdeNetplayProfile profile_{};
};

TEST_F(NetplayAdapter, TableFillsStaticSlotsAndLeavesUnofferedOnesEmpty) {
    const HolvanLauncherCNetplayCallbacks& t = g_lnch_netplay_callbacks;
    // Viewing the struct as an array of pointers works only while every member read from
    // default_url on is one pointer wide with no gap. A callback inserted in the middle shifts the
    // number of each slot after it, so the list of empty slots has to follow.
    const void* const* slots = reinterpret_cast<const void* const*>(&t.default_url);
    for (int i = 0; i < 45; ++i) EXPECT_NE(slots[i], nullptr) << "slot " << i + 1;
    const void* const* all = reinterpret_cast<const void* const*>(&cb().default_url);
    // Slot numbers count from 1 and the array from 0: slot 53 is read at all[52].
    for (int empty : {53, 54, 55, 62, 63, 89, 112, 113, 114, 115, 116, 117, 122, 125})
        EXPECT_EQ(all[empty - 1], nullptr) << "slot " << empty;
    EXPECT_NE(cb().relay_via_ice_set, nullptr);
    EXPECT_NE(cb().account_state, nullptr);
}

TEST_F(NetplayAdapter, OfferedTableReachesTheLaunchersGameInfo) {
    const auto before = g_launcher_netplay_table;
    HolvanLauncherCGameInfo none{};
    g_launcher_netplay_table = nullptr;
    ae_fill_psx_launcher_game_info(&none, "Whirlkart", "NTSC-U", 2, 0, 0, 0, 0, nullptr, 0, 0);
    EXPECT_EQ(none.netplay, nullptr);
    EXPECT_EQ(none.netplay_available, 0);

    ae_np_offer_to_launcher();
    // Cleared after ae_np_offer_to_launcher has returned, so the chat_send check below passes only
    // if filling the game info fills this slot again.
    g_lnch_netplay_callbacks.chat_send = nullptr;  // a runtime slot, filled again by the offer
    HolvanLauncherCGameInfo info{};
    ae_fill_psx_launcher_game_info(&info, "Whirlkart", "NTSC-U", 2, 0, 0, 0, 0, nullptr, 0, 0);
    EXPECT_EQ(info.netplay, &g_lnch_netplay_callbacks);
    EXPECT_EQ(info.netplay_available, 1);
    EXPECT_NE(info.netplay->chat_send, nullptr);
    EXPECT_NE(info.netplay->connect, nullptr);
    // The start-up reaches the match's session BIOS through the hooks the offer installs.
    ASSERT_NE(g_netplay_session_bios.set, nullptr);
    g_netplay_session_bios.set("scph1001", 0x1234u);
    EXPECT_STREQ(ae_np_session_bios_token(), "scph1001");
    EXPECT_STREQ(g_netplay_session_bios.token(), "scph1001");
    EXPECT_EQ(g_netplay_session_bios.crc(), 0x1234u);
    g_netplay_session_bios.set("", 0);
    EXPECT_STREQ(g_netplay_session_bios.token(), "");
    HolvanLauncherCGameInfo solo{};
    ae_fill_psx_launcher_game_info(&solo, "Whirlkart", "NTSC-U", 1, 0, 0, 0, 0, nullptr, 0, 0);
    EXPECT_EQ(solo.netplay, &g_lnch_netplay_callbacks) << "a one-player game is played on two computers too";
    EXPECT_EQ(solo.netplay_available, 1);
    g_launcher_netplay_table = before;
}

TEST_F(NetplayAdapter, DefaultUrlIsTheClientsUntilOneIsChosen) {
    EXPECT_STREQ(cb().default_url(nullptr), psx_lobby_default_url());
    cb().set_lobby_url(nullptr, "ws://127.0.0.1:9/lobby");
    EXPECT_STREQ(cb().default_url(nullptr), "ws://127.0.0.1:9/lobby");
}

TEST_F(NetplayAdapter, TheEnvironmentsLobbyOverridesTheSavedOne) {
    // The settings path is turned to an empty file in the fixture's folder, so set_lobby_url saves
    // there; `saved` loads the file anew on each call and so reports what reached the disk.
    g_lnch_settings_path = dir_.write("settings.toml", "").string();
    const auto saved = [&] { return VessikV4::load_user_settings(g_lnch_settings_path).lobby_url; };
    {
        // The override lasts for this block only: the checks after it need the variable gone, or
        // default_url would still give its address.
        hvnt_test::ScopedEnv env("PSX_NET_LOBBY_URL", "ws://127.0.0.1:10/from-env");
        cb().set_lobby_url(nullptr, "ws://127.0.0.1:9/saved");
        EXPECT_STREQ(cb().default_url(nullptr), "ws://127.0.0.1:10/from-env");
        EXPECT_EQ(saved(), "ws://127.0.0.1:9/saved") << "the player's choice is saved, not the environment's";
    }
    // A choice emptied is the built-in lobby's address, saved as such.
    cb().set_lobby_url(nullptr, "");
    EXPECT_EQ(saved(), psx_lobby_default_url());
    EXPECT_STREQ(cb().default_url(nullptr), psx_lobby_default_url());
}

TEST_F(NetplayAdapter, ANewLobbyAddressEndsTheConnectionToTheOldOne) {
    lobby_test::RawLobbyPeer old_server;
    ASSERT_TRUE(old_server.listen());
    cb().set_lobby_url(nullptr, old_server.ws_url().c_str());
    ASSERT_EQ(cb().connect(nullptr), 0);
    // Client and server share this thread, so the lambda keeps the client pumped while the accept
    // waits for it.
    ASSERT_TRUE(old_server.accept(20000, [] { psx_lobby_pump(); }));
    ASSERT_TRUE(psx_lobby_connected() || psx_lobby_connecting());
    cb().set_lobby_url(nullptr, old_server.ws_url().c_str());
    EXPECT_TRUE(psx_lobby_connected() || psx_lobby_connecting()) << "the same address keeps the connection";
    cb().set_lobby_url(nullptr, "ws://127.0.0.1:9/another");
    EXPECT_FALSE(psx_lobby_connected() || psx_lobby_connecting());
    EXPECT_STREQ(cb().default_url(nullptr), "ws://127.0.0.1:9/another");
}

// Each value lies outside its range and comes back at the nearest bound: delay 25 as 20,
// prediction 1 as 2, force_turn 7 as 1. Passing null withdraws the caps, and the getters then give
// 6 and 10 instead.
TEST_F(NetplayAdapter, OptionGettersFollowValidRoomCapsClamped) {
    PsxLobbyMatchCaps caps{};
    caps.valid = 1;
    caps.input_delay = 25;
    caps.input_prediction = 1;
    caps.force_turn = 7;
    psx_lobby_set_local_match_caps(&caps);
    EXPECT_EQ(cb().input_delay_get(nullptr), 20);
    EXPECT_EQ(cb().input_prediction_get(nullptr), 2);
    EXPECT_EQ(cb().force_turn_get(nullptr), 1);
    psx_lobby_set_local_match_caps(nullptr);
    EXPECT_EQ(cb().input_delay_get(nullptr), 6);
    EXPECT_EQ(cb().input_prediction_get(nullptr), 10);
}

// The room's caps ask for rollback and the profile refuses it. The getter must side with the
// profile, so valid caps alone do not switch rollback on.
TEST_F(NetplayAdapter, RollbackIsOffForATitleWithoutIt) {
    TitleProfile title(1, 0);
    PsxLobbyMatchCaps caps{};
    caps.valid = 1;
    caps.rollback = 1;
    psx_lobby_set_local_match_caps(&caps);
    EXPECT_EQ(cb().rollback_get(nullptr), 0);
}

TEST_F(NetplayAdapter, HostingLanRoutesAwayFromTheLobbyClient) {
    host_lan_room(cb());
    EXPECT_EQ(cb().is_host(nullptr), 1);
    EXPECT_EQ(cb().lobby_allow_spectators(nullptr), 0);
    EXPECT_EQ(cb().lobby_max_spectators(nullptr), 0);
    EXPECT_EQ(cb().lobby_spectator_count(nullptr), 0);
    EXPECT_EQ(cb().local_is_spectator(nullptr), 0);
    EXPECT_EQ(cb().spectator_slot(nullptr, 0), -1);
    // Asking for the opposite of the current preference makes a leak into the lobby client visible
    // whichever value it starts with; the call must return -1 and leave the preference alone.
    const int pref = psx_lobby_allow_spectators_pref();
    EXPECT_EQ(cb().allow_spectators_set(nullptr, !pref), -1);
    EXPECT_EQ(psx_lobby_allow_spectators_pref(), pref);
    EXPECT_EQ(cb().relay_host_get(nullptr), 0);
    EXPECT_EQ(cb().automatch_queue(nullptr, "ranked"), -1);
    EXPECT_EQ(cb().lobby_max_slots(nullptr), 2);
}

TEST_F(NetplayAdapter, AccountStateIsLoggedOnlyWhenItChanges) {
    RUN_IN_FRESH_PROCESS();  // the state last logged is kept for the process
    testing::internal::CaptureStderr();
    cb().account_state(nullptr);
    cb().account_state(nullptr);
    cb().account_state(nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    // find returns npos, the largest size_t, when the text is absent, so this bound holds only if
    // the line was logged at least once.
    EXPECT_LE(log.find("netplay.account: state="), log.size());
    // Starting one past the first "state=" steps over the line already found; a second match would
    // mean that a repeated call logged an unchanged state.
    EXPECT_EQ(log.find("netplay.account: state=", log.find("state=") + 1), std::string::npos) << log;
}

TEST_F(RoomOptions, SettersClampAndRollbackNeedsTheTitle) {
    // Delay is held to 2..20 and prediction to 2..16. The rows try below, above and inside: 1
    // becomes 2, 40 becomes 20, 99 becomes 16, and 9 and 12 pass unchanged.
    const struct {
        int delay_in, delay_out, prediction_in, prediction_out;
    } cases[] = {{1, 2, 0, 2}, {40, 20, 99, 16}, {9, 9, 12, 12}};
    for (const auto& c : cases) {
        cb().input_delay_set(nullptr, c.delay_in);
        cb().input_prediction_set(nullptr, c.prediction_in);
        EXPECT_EQ(g_lnch_lobby_input_delay, c.delay_out);
        EXPECT_EQ(g_lnch_lobby_input_prediction, c.prediction_out);
    }
    TitleProfile title(1, 0);
    cb().rollback_set(nullptr, 1);
    EXPECT_EQ(g_lnch_rollback, 0);
    PsxLobbyMatchCaps caps;
    // The caps start uninitialised and the settings are null, so the function itself must write
    // rollback, and it has to be 0 because the title refuses it.
    ae_netplay_caps_from_settings(&caps, nullptr);
    EXPECT_EQ(caps.rollback, 0);
}

TEST_F(RoomOptions, CapsTakeTheAspectTheTitleAccepts) {
    HolvanLauncherCSettings settings{};
    settings.view_mode = 2;
    settings.turbo_loads = 1;
    PsxLobbyMatchCaps caps;
    ae_netplay_caps_from_settings(&caps, &settings);
    EXPECT_EQ(caps.aspect_num, 21);
    EXPECT_EQ(caps.aspect_den, 9);
    EXPECT_EQ(caps.turbo_loads, 1);
    EXPECT_EQ(caps.valid, 1);
    // The settings that gave 21:9 above are used again, so only the profile differs: its aspect
    // mask has just the 4:3 bit, and the request falls back to 4:3.
    TitleProfile title(1u /* 4:3 only */, 1);
    ae_netplay_caps_from_settings(&caps, &settings);
    EXPECT_EQ(caps.aspect_num, 4);
    EXPECT_EQ(caps.aspect_den, 3);
}

TEST_F(RoomOptions, MemcardOfferKeepsShareWhenNotGiven) {
    // -1 keeps the share chosen before, whichever it was (a -1 read as a flag would turn 0 into 1).
    for (int share : {0, 1}) {
        EXPECT_EQ(cb().memcard_offer_set(nullptr, 1, share), 0);
        // The second call withdraws the card and leaves the share open. `offered` stays 1 beside a
        // has_card of 0: it says that an answer was given, not that a card exists.
        EXPECT_EQ(cb().memcard_offer_set(nullptr, 0, -1), 0);
        const PsxLobbyMemcardOffer* offer = psx_lobby_memcard_offer();
        ASSERT_NE(offer, nullptr);
        EXPECT_EQ(offer->offered, 1);
        EXPECT_EQ(offer->has_card, 0);
        EXPECT_EQ(offer->share, share);
    }
}

TEST_F(RoomOptions, OnlyTheHostDecidesGuestCards) {
    g_lnch_joined_lan = true;
    EXPECT_EQ(cb().guest_memcard_set(nullptr, 0), -1);
    EXPECT_EQ(g_lnch_guest_memcard, 1);
    g_lnch_joined_lan = false;
    EXPECT_EQ(cb().guest_memcard_set(nullptr, 0), 0);  // outside a room it seeds the next one
    EXPECT_EQ(cb().guest_memcard_get(nullptr), 0);
}

TEST_F(RoomOptions, BiosOfferWithoutARetailImage) {
    ae_np_refresh_bios_offer(nullptr);
    const PsxLobbyBiosOffer* offer = psx_lobby_bios_offer();
    ASSERT_NE(offer, nullptr);
    EXPECT_EQ(offer->offered, 1);
    EXPECT_EQ(offer->can_scph1001, 0);
    EXPECT_EQ(offer->retail_crc, 0u);
    // The expected value depends on whether this build carries a bundled BIOS, while
    // prefer_vesbios is 1 in both cases.
    EXPECT_EQ(offer->can_vesbios, psx_bios_bundled() != nullptr ? 1 : 0);
    EXPECT_EQ(offer->prefer_vesbios, 1);
}

}  // namespace
