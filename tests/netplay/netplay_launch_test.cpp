// NetplayStart (the host side): the start configuration a lobby launch gives, and its seat count.
// NetplayExitText: the soft exit's key and the text the player reads.
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/core/scheduler.h"
#include "runtime/host/netplay_admission.h"
#include "runtime/host/netplay_launch.h"
#include "runtime/host/netplay_match_end.h"
#include "runtime/mods/mod_netplay_profile.h"
#include "runtime/native/code_provider.h"
#include "runtime/netplay/host_fp_environment.h"
#include "psx_bios_backend.h"

namespace {

HolvanLauncherCNetplayLaunch launch(int local, int requested, int seats, int host_spectates) {
    HolvanLauncherCNetplayLaunch l{};
    l.enabled = 1;
    l.local_slot = local;
    l.seat_count = requested;
    l.plan_seat_count = seats;
    l.host_spectates = host_spectates;
    return l;
}

}  // namespace

TEST(NetplayStart, LobbyLaunchSeatCount) {
    const struct {
        int local, requested, seats, host_spectates, game_players, slots;
    } cases[] = {
        {2, 0, 3, 1, 2, 3},  // three seats, the host watching, local seat 2
        {1, 0, 3, 0, 2, 2},  // more seats than two players: capped
        {3, 0, 2, 1, 2, 3},  // a seat beyond the room's count: one past it, capped
        {0, 0, 0, 0, 1, 2},  // no seat count: the game's players, at least two
        {0, 0, 1, 1, 4, 3},
        {0, 3, 0, 1, 1, 3},  // the requested count
        {2, 2, 0, 1, 1, 3},  // a local seat at the requested count extends it
    };
    for (const auto& c : cases)
        EXPECT_EQ(netplay_launch_slots(launch(c.local, c.requested, c.seats, c.host_spectates), c.game_players), c.slots)
            << "local " << c.local << " requested " << c.requested << " seats " << c.seats;
}

TEST(NetplayStart, LobbyLaunchFillsTheConfiguration) {
    PsxNetplayConfig cfg;
    psx_netplay_config_defaults(&cfg);
    cfg.transport = 2;  // not carried by the launch: kept
    HolvanLauncherCNetplayLaunch l = launch(2, 0, 3, 7);
    l.input_player = 1;
    std::snprintf(l.bind, sizeof l.bind, "127.0.0.1:7001");
    std::snprintf(l.peer, sizeof l.peer, "127.0.0.1:7000");
    l.session_id = 42;
    l.input_delay = 4;
    l.rollback = 5;
    l.plan_mask = 0x5;
    l.seat_plan_valid = 1;
    l.seat_plan[0] = -1;
    l.seat_plan[1] = 0;
    l.seat_plan[2] = 1;
    l.force_input_relay = 1;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(netplay_config_from_launch(cfg, l, 2));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(g_netplay_from_lobby);
    EXPECT_EQ(out, "vessik: launcher netplay slot=2 slots=3 mask=0x5 bind=127.0.0.1:7001 peer=127.0.0.1:7000 session=42\n");
    EXPECT_EQ(cfg.enabled, 1);
    EXPECT_EQ(cfg.slot, 2);
    EXPECT_EQ(cfg.slots, 3);
    EXPECT_EQ(cfg.player_count, 3);
    EXPECT_EQ(cfg.input_player, 1);
    EXPECT_EQ(cfg.delay, 4);
    EXPECT_EQ(cfg.rollback, 1) << "flags reduced to 0 or 1";
    EXPECT_EQ(cfg.host_spectates, 1);
    EXPECT_EQ(cfg.server_relay, 1);
    EXPECT_EQ(cfg.port_map_valid, 1);
    EXPECT_EQ(cfg.port_of_slot[1], 0);
    EXPECT_EQ(cfg.port_of_slot[2], 1);
    EXPECT_EQ(cfg.transport, 2);

    l.seat_plan_valid = 0;
    EXPECT_TRUE(netplay_config_from_launch(cfg, l, 2));
    EXPECT_EQ(cfg.port_of_slot[1], -1) << "no seat map: every entry -1";

    // The ICE hub: the adapter's answer for the launch's host-relay flag, none without an adapter.
    l.relay = 1;
    EXPECT_TRUE(netplay_config_from_launch(cfg, l, 2));
    EXPECT_EQ(cfg.ice_host_relay, 0) << "no adapter";
    g_netplay_launch_ice_hub = [](int host_relay) { return host_relay ? 7 : 0; };
    EXPECT_TRUE(netplay_config_from_launch(cfg, l, 2));
    EXPECT_EQ(cfg.ice_host_relay, 1) << "reduced to 0 or 1";
    l.relay = 0;
    EXPECT_TRUE(netplay_config_from_launch(cfg, l, 2));
    EXPECT_EQ(cfg.ice_host_relay, 0);
    g_netplay_launch_ice_hub = nullptr;

    PsxNetplayConfig offline;
    psx_netplay_config_defaults(&offline);
    EXPECT_FALSE(netplay_config_from_launch(offline, HolvanLauncherCNetplayLaunch{}, 2));
    EXPECT_FALSE(g_netplay_from_lobby);
    EXPECT_EQ(offline.enabled, 0);
}

TEST(NetplayStart, HostProfileGateOnceRequiredStaysRequired) {
    PsxNetplayConfig cfg;
    psx_netplay_config_defaults(&cfg);
    char reason[256] = "stale";
    EXPECT_EQ(psx_install_required_host_profile(&cfg, ~0u, nullptr, 0, 0, reason, sizeof reason), 1) << "offline";
    EXPECT_STREQ(reason, "");
    EXPECT_EQ(cfg.host_profile_required, 0);

    // A match asked for a profile once: with matches off again, the gate still runs and refuses a
    // context whose compiled backend is not ready.
    ASSERT_TRUE(psx_host_fp_environment_set_default());
    psx_mod_register_vanilla_host_profiles([](const VUDEdeHostProfileQuery*, VUDEdeHostRuleList*) { return 0; });
    cfg.enabled = 1;
    EXPECT_EQ(psx_install_required_host_profile(&cfg, 0, nullptr, 0, 0, reason, sizeof reason), 0);
    EXPECT_EQ(cfg.host_profile_required, 1);
    cfg.enabled = 0;
    EXPECT_EQ(psx_install_required_host_profile(&cfg, 0, nullptr, 0, 0, reason, sizeof reason), 0);
    EXPECT_STREQ(reason, "The simulation backend has not initialized.");
    psx_mod_register_vanilla_host_profiles(nullptr);
}

namespace {

VUDEdeHostProfileQuery s_seen_query;
int s_catalogue_calls;

int recording_catalogue(const VUDEdeHostProfileQuery* query, VUDEdeHostRuleList*) {
    if (query) s_seen_query = *query;
    ++s_catalogue_calls;
    return 0;  // nothing qualified: the gate refuses after the question
}

}  // namespace

// The title's catalogue is asked about the host and the match: the renderer and its texture banks,
// the BIOS image, the seats, the mode and the route; a refusal after the question leaves no seal.
TEST(NetplayStart, HostProfileCatalogueIsToldTheSession) {
    ASSERT_TRUE(psx_host_fp_environment_set_default());
    mod_netplay_profile_clear_for_test();
    ASSERT_EQ(psx_mod_register_vanilla_host_profiles(recording_catalogue), 1);
    PsxBiosImage image{};
    image.crc32 = 0x1234ABCDu;
    image.sha256 = "0123456789abcdeffedcba98765432100123456789abcdeffedcba9876543210";
    PsxBiosBackend bios{};
    bios.image = &image;
    PsxNetplayConfig cfg;
    psx_netplay_config_defaults(&cfg);
    cfg.enabled = 1;
    cfg.rollback = 1;
    cfg.input_player = 1;
    cfg.occupied_mask = 0x3;
    std::snprintf(cfg.bind, sizeof cfg.bind, "127.0.0.1:7777");
    char reason[256];
    s_catalogue_calls = 0;
    EXPECT_EQ(psx_install_required_host_profile(&cfg, ~0u, &bios, 1, 1, reason, sizeof reason), 0);
    ASSERT_EQ(s_catalogue_calls, 1) << reason;
    EXPECT_STREQ(reason, "No qualified simulation profile is available for this host.");
    const VUDEdeHostProfileQuery& q = s_seen_query;
    EXPECT_EQ(q.struct_size, sizeof(VUDEdeHostProfileQuery));
    EXPECT_EQ(q.cpu.arch, 2u);
    EXPECT_EQ(q.compiled_backend, 2u);
    EXPECT_EQ(q.available_backend, 2u);
    EXPECT_EQ(q.fp_contract, 2u);
    EXPECT_EQ(q.interpreted_overlays, 1u);
    EXPECT_EQ(q.overlay_session_sealed, 1u);
    EXPECT_EQ(q.direct_loopback, 1u) << "a numeric loopback bind without a peer or relay";
    EXPECT_NE(q.executable_sha256[0] | q.executable_sha256[31], 0);
    EXPECT_EQ(q.bios_image_crc32, 0x1234ABCDu);
    EXPECT_EQ(q.bios_image_hash, 0x0123456789ABCDEFull);
    EXPECT_EQ(q.seats, 2);
    EXPECT_EQ(q.occupied_mask, 0x3u);
    EXPECT_EQ(q.input_player, 1);
    EXPECT_EQ(q.rollback, 1);
    EXPECT_EQ(q.renderer, 1);
    EXPECT_EQ(q.texture_banks, 1);
    EXPECT_EQ(q.spectator, 0);
    EXPECT_EQ(code_provider_session_interpreted_sealed(), 0) << "the refusal undid the gate's seal";

    cfg.spectator = 1;
    std::snprintf(cfg.bind, sizeof cfg.bind, "0.0.0.0:7777");
    EXPECT_EQ(psx_install_required_host_profile(&cfg, ~0u, &bios, 2, 0, reason, sizeof reason), 0);
    EXPECT_EQ(s_seen_query.renderer, 2);
    EXPECT_EQ(s_seen_query.texture_banks, 0);
    EXPECT_EQ(s_seen_query.spectator, 1);
    EXPECT_EQ(s_seen_query.direct_loopback, 0u);
    mod_netplay_profile_clear_for_test();
}

TEST(NetplayExitText, SoftExitRecordsTheKeyAndThePlayersText) {
    const struct {
        const char* key;
        const char* text;
        const char* shown;
    } cases[] = {
        {"netplay_admit_stall", nullptr, "The match ended: the players' games stopped running in step."},
        {"netplay_host_profile_start_failed", "Native BIOS modules are not qualified for this host profile.",
         "Native BIOS modules are not qualified for this host profile."},
        {"netplay_host_profile_unsettled", "", "netplay_host_profile_unsettled"},  // no text of its own
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        netplay_soft_exit_with_text(c.key, c.text);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_STREQ(netplay_match_end_reason(), c.key);
        EXPECT_STREQ(netplay_match_end_text(), c.shown);
        EXPECT_EQ(err, std::string("vessik: netplay match ended (") + c.key + "): " + c.shown + "\n");
        EXPECT_EQ(psx_return_to_lobby_requested(), 1);
        psx_clear_return_to_lobby();
    }
    // Once the lobby was given it (a rematch), the next return to the room shows no old reason.
    netplay_match_end_clear();
    EXPECT_STREQ(netplay_match_end_reason(), "");
    EXPECT_STREQ(netplay_match_end_text(), "");
}
