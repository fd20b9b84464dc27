// Start-up's hand-over to the idle-skip detector and the BIOS HLE: the switches the detector and
// the HLE end up with, from game.toml and the environment, and the log lines that report them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "runtime/core/bios_hle.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/memory.h"
#include "runtime/host/boot_switches.h"
#include "runtime/native/bios_registry.h"
#include "runtime/ui/osd.h"
#include "tests/support/scoped_env.h"

namespace {

constexpr uint32_t kStoreSite = 0x80011000, kPollSite = 0x80012000;

TEST(BootSwitches, IdleSkipSwitchesReachTheDetector) {
    struct Case {
        const char* label;
        std::optional<std::string> env, env_ext;
        bool idle_skip, store_counters;
        int store_sites;  // how many of kStoreSite, kStoreSite + 4 are listed
        bool poll_site;
        int enabled, ext;
        std::string log;
    };
    const Case cases[] = {
        {"nothing asked", std::nullopt, std::nullopt, false, false, 0, true, 0, 0, "vessik: idle_skip disabled\n"},
        {"environment on", "1", std::nullopt, false, false, 0, true, 1, 0,
         "vessik: idle_skip enabled (environment override)\nvessik: idle_skip poll waits on, 1 audited site(s)\n"},
        {"environment off", "0", std::nullopt, true, false, 0, true, 0, 0,
         "vessik: idle_skip disabled (environment override)\n"},
        {"empty environment is off", "", std::nullopt, true, false, 0, false, 0, 0,
         "vessik: idle_skip disabled (environment override)\n"},
        {"only a leading 1 is on", "yes", std::nullopt, true, false, 0, false, 0, 0,
         "vessik: idle_skip disabled (environment override)\n"},
        {"game.toml store counters", std::nullopt, std::nullopt, true, true, 2, false, 1, 1,
         "vessik: idle_skip enabled\nvessik: idle_skip store-counter loops on, 2 audited site(s)\n"},
        {"environment store counters, none listed", std::nullopt, "1", true, false, 0, false, 1, 1,
         "vessik: idle_skip enabled\nvessik: idle_skip store-counter loops on (environment override), 0 audited "
         "site(s) -- none listed, so nothing is skipped\n"},
        {"store counters need idle skip", std::nullopt, std::nullopt, false, true, 1, false, 0, 1,
         "vessik: idle_skip disabled\n"},
    };
    for (const Case& c : cases) {
        ScopedEnv env("PSX_IDLE_SKIP", c.env), env_ext("PSX_IDLE_SKIP_EXT", c.env_ext);
        VessikV4::RuntimeConfig rt;
        rt.idle_skip = c.idle_skip;
        rt.idle_skip_store_counters = c.store_counters;
        for (int i = 0; i < c.store_sites; ++i) rt.idle_skip_store_counter_sites.push_back(kStoreSite + 4 * i);
        if (c.poll_site) rt.idle_skip_poll_sites.push_back(kPollSite);

        testing::internal::CaptureStdout();
        configure_idle_skip(rt);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.log) << c.label;
        EXPECT_EQ(g_idle_skip_enabled, c.enabled) << c.label;
        EXPECT_EQ(psx_idle_skip_is_enabled(), c.enabled) << c.label;
        EXPECT_EQ(g_idle_skip_ext, c.ext) << c.label;
        EXPECT_EQ(psx_idle_skip_watches(kPollSite), c.enabled && c.poll_site) << c.label;
        EXPECT_EQ(psx_idle_skip_watches(kStoreSite), c.enabled && c.store_sites > 0) << c.label;
    }
    g_idle_skip_enabled = g_idle_skip_ext = -1;
}

TEST(BootSwitches, IdleSkipStoreCounterLoopsWatchTheBusLastStore) {
    ScopedEnv env("PSX_IDLE_SKIP", std::nullopt), env_ext("PSX_IDLE_SKIP_EXT", std::nullopt);
    VessikV4::RuntimeConfig rt;
    rt.idle_skip = rt.idle_skip_store_counters = true;
    rt.idle_skip_store_counter_sites = {kStoreSite};
    testing::internal::CaptureStdout();
    configure_idle_skip(rt);
    testing::internal::GetCapturedStdout();

    // A store-counter loop needs the bus's last store: the detector turns the bus's own tracking
    // flag on at the loop's first block end, which it can only do with the tracker and the host
    // writer that start-up handed it.
    g_psx_track_last_store = 0;
    CPUState ctx{};
    psx_idle_note_check(&ctx, kStoreSite);
    EXPECT_EQ(g_psx_track_last_store, 1);

    psx_idle_note_check(&ctx, 0);  // forgets the candidate
    g_psx_track_last_store = 0;
    g_idle_skip_enabled = g_idle_skip_ext = -1;
}

TEST(BootSwitches, BiosHlePlanIsConfiguredAndLogged) {
    struct Case {
        const char* label;
        uint32_t shell_entry, trampoline;
        const char* image_id;
        BiosBootSwitches sw;
        bool has_entry;
        std::optional<std::string> env_hle, env_keep;
        int call_hle, boot_skip;
        std::string log;
    };
    const std::string unavailable_hle =
        "vessik: bios_hle kernel-call tier unavailable on VESBIOS (no DeliverEvent anchor); kernel calls stay LLE\n";
    const std::string unavailable_skip =
        "vessik: BIOS boot-skip unavailable on VESBIOS (no shell entry anchor); playing the real intro\n";
    const Case cases[] = {
        {"image without anchors", 0, 0, "VESBIOS", {true, false, true}, true, std::nullopt, std::nullopt, 0, 0,
         unavailable_hle + unavailable_skip +
             "vessik: bios_backend=LLE (recompiled BIOS)  bios_boot=LLE (real intro)  image=VESBIOS\n"},
        {"HLE without the intro skips the shell", 0x30000, 0xBFC0D000, "SCPH", {true, false, false}, true,
         std::nullopt, std::nullopt, 1, 1,
         "vessik: bios_backend=HLE (LLE fallback)  bios_boot=HLE (shell skipped)  image=SCPH\n"},
        {"fast boot skips even with the intro kept", 0x30000, 0, "SCPH", {false, true, true}, true, std::nullopt,
         std::nullopt, 0, 1, "vessik: bios_backend=LLE (recompiled BIOS)  bios_boot=HLE (shell skipped)  image=SCPH\n"},
        {"no skip without a game entry", 0, 0, "VESBIOS", {false, false, true}, false, std::nullopt, std::nullopt, 0,
         0, "vessik: bios_backend=LLE (recompiled BIOS)  bios_boot=LLE (real intro)  image=VESBIOS\n"},
        {"environment switches HLE off", 0x30000, 0xBFC0D000, "SCPH", {true, false, false}, true, "0", std::nullopt,
         0, 0, "vessik: bios_backend=LLE (recompiled BIOS)  bios_boot=LLE (real intro)  image=SCPH\n"},
        {"an empty environment value overrides nothing", 0x30000, 0xBFC0D000, "SCPH", {true, false, false}, true, "",
         "", 1, 1, "vessik: bios_backend=HLE (LLE fallback)  bios_boot=HLE (shell skipped)  image=SCPH\n"},
        {"environment keeps the intro", 0x30000, 0xBFC0D000, "", {true, false, false}, true, std::nullopt, "1", 1, 0,
         "vessik: bios_backend=HLE (LLE fallback)  bios_boot=LLE (real intro)  image=?\n"},
    };
    const PsxBiosImage saved = psx_bios_image;
    for (const Case& c : cases) {
        ScopedEnv env_hle("PSX_BIOS_HLE", c.env_hle), env_keep("PSX_BIOS_HLE_KEEP_INTRO", c.env_keep);
        psx_bios_image = PsxBiosImage{};
        psx_bios_image.shell_entry_phys = c.shell_entry;
        psx_bios_image.deliver_event_ret = c.trampoline;
        psx_bios_image.image_id = c.image_id;
        psx_bios_hle_configure(1, 1);  // whatever was armed before is replaced

        testing::internal::CaptureStdout();
        configure_bios_hle_for_boot(c.sw, c.has_entry);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.log) << c.label;
        EXPECT_EQ(psx_bios_hle_enabled(), c.call_hle) << c.label;
        EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), c.boot_skip) << c.label;
    }
    psx_bios_image = saved;
    psx_bios_hle_configure(0, 0);
}

TEST(BootSwitches, ActivatingABiosDisarmsTheHle) {
    const PsxBiosImage saved = psx_bios_image;
    const PsxBiosBackend* saved_active = psx_bios_active;
    psx_bios_image = PsxBiosImage{};
    psx_bios_image.shell_entry_phys = 0x30000;
    psx_bios_image.deliver_event_ret = 0xBFC0D000;
    psx_bios_hle_configure(1, 1);
    ASSERT_EQ(psx_bios_hle_enabled(), 1);

    PsxBiosImage other = psx_bios_image;  // the same anchors: only the activation may disarm
    const PsxBiosBackend backend = {&other, nullptr, nullptr, nullptr, 0, 0, nullptr, 0, 0};
    ASSERT_EQ(psx_bios_activate(&backend), 1);
    EXPECT_EQ(psx_bios_hle_enabled(), 0);
    EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 0);

    psx_bios_image = saved;
    if (saved_active) psx_bios_activate(saved_active);
    psx_bios_active = saved_active;
}

// Every peer of a match must boot alike, so the player's own boot switches give way to the game's.
TEST(NetplayExitText, AMatchBootsWithTheGamesOwnBiosSwitches) {
    const BiosBootSwitches game{false, false, true};
    BiosBootSwitches player{true, true, false};
    testing::internal::CaptureStdout();
    EXPECT_TRUE(settle_netplay_boot_switches(player, game));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "vessik: Netplay: this match uses the game's own BIOS setting.\n");
    EXPECT_FALSE(player.hle);
    EXPECT_FALSE(player.keep_intro);
    EXPECT_TRUE(player.fast_boot);
    int ms = 0;
    EXPECT_STREQ(host_osd_last_notice(&ms), "Netplay: this match uses the game's own BIOS setting.");
    EXPECT_EQ(ms, 8000);

    host_osd_push("something else", 1000);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(settle_netplay_boot_switches(player, game)) << "already the game's";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_STREQ(host_osd_last_notice(&ms), "something else");
}

}  // namespace
