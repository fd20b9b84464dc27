// The menu host table and the pause service, with a test provider: what each callback posts or
// refuses, which post the service serves (the latest of a kind), the exits (quit, relaunch, the cold
// restart's environment seen by a dummy child) and the window-scale rule.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "launcher/capi/launcher_capi.h"
#include "runtime/config/user_settings.h"
#include "runtime/core/host_overlay.h"
#include "runtime/debug/crash_trace.h"
#include "runtime/host/audio_output.h"
#include "runtime/host/frame_present.h"
#include "runtime/host/input_devices.h"
#include "runtime/host/menu_host.h"
#include "runtime/host/menu_loops.h"
#include "runtime/host/pause_service.h"
#include "runtime/host/present_cadence.h"
#include "runtime/host/video_live.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/platform/relaunch.h"
#include "runtime/state/savestate_requests.h"
#include "runtime/state/savestate_store.h"
#include "runtime/ui/disc_tray.h"
#include "runtime/ui/host_volume.h"
#include "runtime/ui/menus.h"
#include "runtime/ui/osd.h"
#include "tests/support/switches.h"
#include "tests/support/test_files.h"

namespace {

// The provider: takes the table, keeps an open flag.
struct TestProvider {
    // Borrowed: the attach callback stores it and detach clears it. The table itself belongs to
    // the runtime.
    const PsxMenuHost* host = nullptr;
    int open = 0, set_open_calls = 0, detaches = 0;
};
TestProvider g_provider;

const PsxMenuProviderRecord kProvider = {
    2,
    "test-provider",
    &g_provider,
    [](void* ctx, SDL_Window*, void*, const PsxMenuHost* host) {
        // Stored before the version test, so the pointer is set even when the answer is a refusal.
        static_cast<TestProvider*>(ctx)->host = host;
        return host && host->version == 2 ? 1 : 0;
    },
    [](void*, const void*) { return 0; },
    [](void* ctx) { return static_cast<TestProvider*>(ctx)->open; },
    [](void* ctx, int open) {
        // The service opens the menu through this callback; most tests write the flag directly
        // instead.
        static_cast<TestProvider*>(ctx)->open = open;
        ++static_cast<TestProvider*>(ctx)->set_open_calls;
    },
    nullptr,
    [](void* ctx) {
        TestProvider* p = static_cast<TestProvider*>(ctx);
        p->host = nullptr;
        ++p->detaches;
    },
};

int g_discs = 3;
const PsxDiscTrayDrive kDrive = {
    [] { return g_discs; }, [] { return 1; }, [](int) -> const char* { return "disc.cue"; },
    [](int) { return 1; },  [] {},            [] { return psx_netplay_active(); },
    [] { return uint64_t(0); },
};

// Thrown by the fake exits in place of ending the process. A real exit does not come back, so a
// fake that returned would let the service run on past it; the throw unwinds to the test and
// carries the exit code.
struct ExitCalled {
    int code;
};

class MenuHost : public ::testing::Test {
protected:
    const PsxMenuHost* host = nullptr;
    void SetUp() override {
        // The host table, the loops and the notices are global and may hold another test's posts,
        // so they are reset before the provider attaches.
        menu_host_reset();
        menu_loops_reset();
        host_osd_reset();
        g_provider = TestProvider{};
        g_discs = 3;
        g_psx_netplay_session_active = 0;
        psx_disc_tray_set_drive(&kDrive);
        testing::internal::CaptureStdout();
        ASSERT_EQ(holvan_overlay_attach(&kProvider, nullptr, nullptr), 1);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("vessik: in-game menu ready (test-provider)"),
                  std::string::npos);
        // The attach callback received the table, so it can be read only after a successful
        // attach. The assertions stop the test here, since the tests call straight through this
        // pointer.
        host = g_provider.host;
        ASSERT_EQ(host, psx_menu_host_table());
        ovl_look_catalog_snapshot();
    }
    void TearDown() override {
        // The sink and the draw callback are removed and the pause is popped down to depth 0, so a
        // test that stopped while the menu held the pause does not leave the next one paused.
        psx_host_set_input_sink(nullptr, nullptr);
        psx_host_overlay_set_draw_cb(nullptr, nullptr);
        while (psx_host_pause_depth() > 0) psx_host_pause_pop();
        g_psx_netplay_session_active = 0;
        psx_disc_tray_set_drive(nullptr);
        // The exits come from a test's local variable and throw; no later test may run through
        // them.
        host_pause_service_set_exits(nullptr);
        menu_host_reset();
    }
};

TEST_F(MenuHost, PostsAreCheckedAndTheLatestOfAKindWins) {
    // The answer is the exit that was pending before this call: 0 for none here, then the quit
    // that the relaunch replaces.
    EXPECT_EQ(host->request_exit(7), 0);
    EXPECT_EQ(g_ovl_exit.load(), PSX_OVL_EXIT_QUIT);  // an unknown kind quits
    EXPECT_EQ(host->request_exit(2), PSX_OVL_EXIT_QUIT);
    EXPECT_EQ(g_ovl_exit.load(), PSX_OVL_EXIT_RELAUNCH);
    g_ovl_exit.store(0);

    // Discs 1 to 3 exist, so 0 and 4 are refused with -1 and leave nothing pending; a posted
    // change answers 0.
    EXPECT_EQ(host->disc_insert(0), -1);
    EXPECT_EQ(host->disc_insert(4), -1);
    EXPECT_EQ(g_ovl_disc_req.load(), 0);
    EXPECT_EQ(host->disc_insert(3), 0);
    EXPECT_EQ(g_ovl_disc_req.load(), 3);
    g_psx_netplay_session_active = 1;
    // The 3 returned is the answer for netplay, not a disc number. The earlier post stays as it
    // was: disc 3, not 2.
    EXPECT_EQ(host->disc_insert(2), 3);
    EXPECT_EQ(g_ovl_disc_req.load(), 3);
    g_psx_netplay_session_active = 0;

    EXPECT_EQ(host->state_slot_count(), 12);
    // Twelve slots are numbered 0 to 11, so 12 is the first one out of range.
    EXPECT_EQ(host->state_save(12), 0);  // the quick slot is not the table's
    EXPECT_EQ(host->state_save(-1), 0);
    EXPECT_EQ(host->state_load(4), 0);   // no file
    EXPECT_EQ(host->state_save(4), 1);
    // One cell holds the request: the slot plus one, with 0x100 added for a save. Slot 4 gives 5 +
    // 0x100 = 0x105. The plus one keeps slot 0 apart from 0, which means nothing is pending.
    EXPECT_EQ(g_ovl_state_req.load(), 0x105);
    EXPECT_EQ(host->reload_bindings(), 0);
    // No service pass has run in between, so the second call finds the first request still waiting
    // and answers 1.
    EXPECT_EQ(host->reload_bindings(), 1);

    // Session items: ranges, and the rows this host has none of.
    EXPECT_EQ(host->session_set(PSX_SESSION_VOLUME, 101), 0);
    EXPECT_EQ(host->session_set(PSX_SESSION_VOLUME, 40), 1);
    int v = -1;
    // Reads back 40 although no service pass has applied it: a getter shows the posted value, so a
    // menu row does not jump back while it waits.
    EXPECT_EQ(host->session_get(PSX_SESSION_VOLUME, &v), 1);
    EXPECT_EQ(v, 40);
    EXPECT_EQ(host->session_set(PSX_SESSION_WINDOW_SCALE, 2), 0);  // no window
    // 2 is the highest dithering value taken, 3 is refused.
    EXPECT_EQ(host->session_set(PSX_SESSION_DITHERING, 3), 0);
    EXPECT_EQ(host->session_set(PSX_SESSION_DITHERING, 2), 1);
    EXPECT_EQ(host->session_get(PSX_SESSION_DITHERING, &v), 1);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(host->session_set(7, 1), 0);  // PGXP: no mod offers it
    EXPECT_EQ(host->session_get(13, &v), 0);
    EXPECT_EQ(host->session_enabled(13), 0);

    // Pausing is refused while the snapshot says netplay.
    g_psx_netplay_session_active = 1;
    // The pause, netplay and state answers come from a snapshot, so changing the flag is not
    // enough until it is refreshed. The disc insertion above saw the flag without a refresh.
    mh_refresh_snapshot();
    EXPECT_EQ(host->set_paused(1), 0);
    EXPECT_EQ(host->netplay_active(), 1);
    EXPECT_EQ(host->state_available(), 0);
    g_psx_netplay_session_active = 0;
    mh_refresh_snapshot();
    EXPECT_EQ(host->set_paused(1), 1);
}

TEST_F(MenuHost, TheWindowScaleFollowsTheWidth) {
    // The scale is the width over 320 rounded to the nearest whole number and held to at most 4.
    // The steps lie at one and a half, two and a half and three and a half times 320: 799 / 320 is
    // just under 2.5 and gives 2, 800 / 320 is 2.5 and gives 3, and 4000 stops at 4.
    struct Case {
        int width, scale;
    } cases[] = {{479, 1}, {480, 2}, {799, 2}, {800, 3}, {1119, 3}, {1120, 4}, {4000, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        g_ovl_window_width = c.width;
        int v = 0;
        EXPECT_EQ(host->session_get(PSX_SESSION_WINDOW_SCALE, &v), 1);
        EXPECT_EQ(v, c.scale);
        // The fallback menu's window-size row has id 1 and must agree with the provider's table at
        // each width.
        EXPECT_EQ(runtime_menu_setting_get(nullptr, 1, &v), 1);
        EXPECT_EQ(v, c.scale);
    }
}

TEST_F(MenuHost, TeardownDetachesTheProviderAndGivesTheFallbackMenuBack) {
    ASSERT_EQ(g_ovl_on, 1);
    // With one setting host set, the fallback menu has rows to offer, so the refusal to open below
    // comes from the switch and not from an empty menu.
    RuntimeMenuHost fallback{};
    fallback.setting_get = [](void*, int, int* out) {
        *out = 1;
        return 1;
    };
    fallback.setting_set = [](void*, int, int) { return 1; };
    psx_runtime_menu_set_host(&fallback);
    psx_runtime_menu_init();
    psx_runtime_menu_set_fallback_enabled(0);  // as the attach left it
    EXPECT_EQ(psx_runtime_menu_open(), 0) << "the provider serves while attached";

    holvan_overlay_detach();
    EXPECT_EQ(g_provider.detaches, 1);
    EXPECT_EQ(g_ovl, nullptr);
    EXPECT_EQ(g_ovl_on, 0) << "a later session's setup may attach again";
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    // An answer of 0 means no sink took the event. A sink left in place would go on calling into a
    // provider that has detached.
    EXPECT_EQ(psx_host_input_sink_dispatch(&e), 0) << "no sink left behind";
    EXPECT_EQ(psx_runtime_menu_open(), 1) << "the fallback menu serves again";
    psx_runtime_menu_close();
    holvan_overlay_detach();
    EXPECT_EQ(g_provider.detaches, 1) << "nothing attached: nothing detached";
    // The table is a local variable here, so it is withdrawn before it goes out of scope.
    psx_runtime_menu_set_host(nullptr);
}

// The same fixture under a second name, so the service's tests form a suite of their own.
class PauseService : public MenuHost {};

TEST_F(PauseService, OfASaveAndALoadPostedBeforeOnePassOnlyTheLoadIsServed) {
    TempDir dir("vessik-pause-service");
    // Points the save-state store at the temporary folder; the slot path asked for below depends
    // on it.
    savestate_configure(dir.path().c_str(), 0x1234, 0x80010000, "vesbios", 0);
    char path[1024];
    ASSERT_TRUE(savestate_slot_path(3, path, sizeof path));
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::FILE* f = std::fopen(path, "wb");
    ASSERT_NE(f, nullptr) << path;
    // One byte is enough: the slot check and the load request need the file to be there, and this
    // test never carries the load out.
    std::fputs("x", f);
    std::fclose(f);
    ASSERT_TRUE(savestate_slot_exists(3));

    EXPECT_EQ(host->state_save(5), 1);
    EXPECT_EQ(host->state_load(3), 1);
    // Both kinds share one cell, so the load of slot 3 (3 + 1 = 4, no save mark) has replaced the
    // save of slot 5, which would have been 0x106.
    EXPECT_EQ(g_ovl_state_req.load(), 4);
    host_pause_service();
    // The service takes the request out as it serves it, so a second pass would not repeat it.
    EXPECT_EQ(g_ovl_state_req.load(), 0);
    // A load (not a save) was requested: the guard that keeps the confirming button away is armed.
    EXPECT_TRUE(savestate_pending());
    EXPECT_NE(g_savestate_input_guard_max_until, 0u);
    // The requested load is still pending and its file is no real state, so it is dropped before
    // another test could run into it.
    cancel_pending_states();
}

TEST_F(PauseService, AWindowScalePostWhileFullscreenIsDropped) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // The scale row is refused without a window, so a hidden one stands behind the global pointer.
    sdl_window = SDL_CreateWindow("scale", 0, 0, 320, 240, SDL_WINDOW_HIDDEN);
    ASSERT_NE(sdl_window, nullptr) << SDL_GetError();
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
    s_window_fullscreen.kind = 1;
    EXPECT_EQ(host->session_set(PSX_SESSION_WINDOW_SCALE, 2), 0);
    // The table has just refused this value while fullscreen, so it is stored directly, as if
    // posted earlier.
    g_ovl_sess_scale.store(2);  // posted before the window went fullscreen
    host_pause_service();
    EXPECT_EQ(g_ovl_sess_scale.load(), 0);
    // Still 0: the post was thrown away, not kept for the return to windowed mode.
    EXPECT_EQ(g_ovl_window_width, 0);
    s_window_fullscreen.kind = 0;
    EXPECT_EQ(host->session_set(PSX_SESSION_WINDOW_SCALE, 2), 1);
    host_pause_service();
    // Scale 2 is 2 * 320 = 640 wide.
    EXPECT_EQ(g_ovl_window_width, 640);
    SDL_DestroyWindow(sdl_window);
    // Other tests count on there being no window, and the pointer would otherwise refer to a
    // destroyed one.
    sdl_window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(PauseService, TheMenuHoldsTheHostPauseOnlyWhileOpenAndWanted) {
    // Accepted while the menu is closed: the wish is stored, and the service acts on it once the
    // menu is open as well.
    EXPECT_EQ(host->set_paused(1), 1);
    host_pause_service();
    EXPECT_EQ(psx_host_pause_depth(), 0);  // closed
    g_provider.open = 1;
    host_pause_service();
    // The second pass must not push again. Depth 2 here would mean one level per pass, and the
    // single release below would leave the host paused.
    host_pause_service();
    EXPECT_EQ(psx_host_pause_depth(), 1);
    EXPECT_STREQ(psx_host_pause_reason(), "overlay");
    EXPECT_EQ(psx_host_ui_capture_active(), 1);
    // Taking the wish back is enough to release the pause; the menu itself stays open.
    EXPECT_EQ(host->set_paused(0), 1);
    host_pause_service();
    EXPECT_EQ(psx_host_pause_depth(), 0);
    // A disc that cannot be changed reopens the menu with a notice.
    g_provider.open = 0;
    // Only three discs exist and the table would refuse 5, so it is stored directly to reach the
    // service's own failure path.
    g_ovl_disc_req.store(5);
    testing::internal::CaptureStdout();
    host_pause_service();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("vessik: in-game menu disc 5 -> 2"), std::string::npos);
    EXPECT_EQ(g_provider.open, 1);
    EXPECT_STREQ(host_osd_last_notice(nullptr), "Disc unavailable. Check files and choose again.");
}

// Both host loops leave with the presentation started over and the audio resynchronised (the guest
// stood still meanwhile), and with the input guard armed.
TEST_F(PauseService, TheHostLoopsLeaveWithPresentationAndAudioStartedOver) {
    using Loop = void (*)();
    const Loop loops[] = {host_pause_loop, runtime_menu_host_loop};
    for (Loop loop : loops) {
        // Each value is planted to differ from what is expected afterwards (12345 to 0, 100 to 0,
        // 0 to 1, true to false). It is done anew for each loop, so the second cannot pass on what
        // the first one left.
        s_frame_pacer.deadline = 12345;
        sdl_audio_fadein_left = 100;
        g_audio_cycle_resync = 0;
        s_force_present_after_load = true;
        g_savestate_input_guard_max_until = 0;
        loop();  // nothing holds it: it ends at once
        EXPECT_EQ(s_frame_pacer.deadline, 0u) << "the pacer would race to catch the pause up";
        EXPECT_EQ(sdl_audio_fadein_left, 0);
        EXPECT_EQ(g_audio_cycle_resync, 1);
        EXPECT_FALSE(s_force_present_after_load);
        EXPECT_NE(g_savestate_input_guard_max_until, 0u);
    }
    // The loops left a resync request behind, which is not meant for later tests.
    g_audio_cycle_resync = 0;
}

// The exits, through fakes: the relaunch a dummy child that writes what it was started with.
std::string g_child_out;
int spawn_dummy_child(int, const char* const*, const char* const* extra, int count) {
    // The shell takes the first word after the script as $0, here the output file, and the rest as
    // $*. The form ${NAME-unset} prints "unset" only for a variable that does not exist, so one
    // that is set but blank prints as nothing.
    std::vector<std::string> argv = {"sh", "-c",
                                     "printf '%s|%s|%s' \"${PSX_LOAD_SLOT-unset}\" \"${PSX_REPLAY_FILE-unset}\" \"$*\" > \"$0\"",
                                     g_child_out};
    for (int i = 0; i < count; ++i) argv.emplace_back(extra[i]);
    std::string error;
    // A child that could not be started answers 0, the same as the failing relaunch below.
    if (!platform_spawn_detached("/bin/sh", argv, &error)) return 0;
    throw ExitCalled{0};  // a relaunch that worked ends this process
}
int failing_relaunch(int, const char* const*, const char* const*, int) {
    // Fails as starting a missing program would: a reason in errno and 0 returned.
    errno = ENOENT;
    return 0;
}

TEST_F(PauseService, ExitsQuitRelaunchAndSayWhenTheRelaunchFailed) {
    // Static because the shutdown callback is a plain function pointer and its lambda cannot
    // capture a local. It is set to 0 separately, since the initialisation would not run again if
    // the test were repeated in one process.
    static int shutdowns;
    shutdowns = 0;
    PauseServiceExits exits = {[] { ++shutdowns; }, failing_relaunch, [](int code) { throw ExitCalled{code}; }};
    host_pause_service_set_exits(&exits);

    host->request_exit(0);
    try {
        // The exit callback must throw out of this call; coming back normally means that no exit
        // took place.
        host_pause_service();
        FAIL() << "no exit";
    } catch (const ExitCalled& e) {
        EXPECT_EQ(e.code, 0);
    }
    EXPECT_STREQ(psx_crash_trace_exit_origin(), "menu_quit");

    host->request_exit(2);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    try {
        host_pause_service();
        FAIL() << "no exit";
    } catch (const ExitCalled& e) {
        EXPECT_EQ(e.code, 1);  // a failed restart is no success
    }
    // Ends the capture and drops the text. Each capture has to be ended before the next one starts
    // on the same stream.
    testing::internal::GetCapturedStdout();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("vessik: relaunch failed ("), std::string::npos);
    EXPECT_STREQ(psx_crash_trace_exit_origin(), "menu_relaunch_failed");
    // One shutdown for the quit and one for the relaunch that failed, so the failure comes after
    // the program has been shut down and exiting is all that is left.
    EXPECT_EQ(shutdowns, 2);

    // A cold restart: the child starts from power-on, with the mounted disc.
    TempDir dir("vessik-relaunch");
    g_child_out = (dir / "child.txt").string();
    // Set in this process so that the child would inherit both; a cold restart has to keep them
    // from taking effect.
    set_switch("PSX_LOAD_SLOT", "3");
    set_switch("PSX_REPLAY_FILE", "r.psxrpl");
    exits.relaunch = spawn_dummy_child;
    host_pause_service_set_exits(&exits);
    // Posted before the exit, since the service reads it when it serves the relaunch.
    EXPECT_EQ(host->session_set(PSX_SESSION_RESTART_COLD, 1), 1);
    host->request_exit(2);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_THROW(host_pause_service(), ExitCalled);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    std::string got;
    // The child is detached and cannot be waited for, so the file is polled for up to 200 * 10 ms
    // = 2 seconds. The shell creates it before printf fills it, so an empty file means keep
    // waiting.
    for (int i = 0; i < 200 && got.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::vector<uint8_t> bytes = read_bytes(g_child_out);
        got.assign(bytes.begin(), bytes.end());
    }
    // Two empty fields before the arguments: both variables reached the child blank, neither with
    // its old value nor as "unset". The arguments skip the launcher and name the drive's mounted
    // disc.
    EXPECT_EQ(got, "||--no-launcher --disc disc.cue");
    set_switch("PSX_LOAD_SLOT", nullptr);
    set_switch("PSX_REPLAY_FILE", nullptr);
}

// What the player changes in the in-game menus is kept: the rows of the program's own menus, a whole
// launcher settings record that a provider posts, and mod switches, each written where the next
// start reads it (settings.toml and the mods' state.toml beside the executable).
class MenuSettingsSaved : public MenuHost {
protected:
    TempDir dir{"vessik-menu-saved"};
    // Copies of the global player inputs and the volume, which these tests change and teardown
    // writes back.
    PlayerInput players[2];
    int volume = 0;
    void SetUp() override {
        // The base fixture attaches the provider first; the settings path is then aimed at the
        // temporary folder, so saves made by the test land there.
        MenuHost::SetUp();
        psx_video_set_persisted((dir / "settings.toml").c_str(), 0, 0, 0);
        players[0] = g_players[0];
        players[1] = g_players[1];
        volume = host_volume_get();
    }
    void TearDown() override {
        g_players[0] = players[0];
        g_players[1] = players[1];
        host_volume_set(volume);
        psx_video_set_persisted("", 0, 0, 0);
        // Last, after the globals are restored, because it resets the menu host.
        MenuHost::TearDown();
    }
    // Loads the file afresh on each call, so the tests see what is on disk and not what the
    // runtime holds in memory.
    VessikV4::UserSettings saved() const { return VessikV4::load_user_settings(dir / "settings.toml"); }
};

TEST_F(MenuSettingsSaved, TheMenusOwnRowsAreWrittenToSettings) {
    // A setting that no menu row here touches; it shows later that a save merges into the file and
    // does not rewrite it from nothing.
    dir.write("settings.toml", "[video]\nscanlines = true\n");
    EXPECT_EQ(host->session_set(PSX_SESSION_VOLUME, 40), 1);
    EXPECT_EQ(host->session_set(PSX_SESSION_DITHERING, 2), 1);
    EXPECT_EQ(host->session_set(PSX_SESSION_ANTIALIASING, 1), 1);
    // The three calls above only post. This pass applies them and writes the file.
    host_pause_service();
    EXPECT_EQ(host_volume_get(), 40);
    const VessikV4::UserSettings u = saved();
    ASSERT_FALSE(u.parse_failed) << u.parse_error;
    EXPECT_TRUE(u.has_volume);
    EXPECT_EQ(u.volume, 40);
    // Choices are saved by name, not by number: dithering 2 becomes "fine" and antialiasing 1
    // becomes "fxaa".
    EXPECT_EQ(u.extra_player_settings.at("video.dithering"), "fine");
    EXPECT_EQ(u.extra_player_settings.at("video.antialiasing_mode"), "fxaa");
    EXPECT_EQ(u.extra_player_settings.at("video.scanlines"), "true") << "the player's other settings stay";

    // The fallback runtime menu's volume row keeps its value the same way.
    EXPECT_EQ(runtime_menu_setting_set(nullptr, 2, 55), 1);
    EXPECT_EQ(host_volume_get(), 55);
    EXPECT_EQ(saved().volume, 55);

    // A file the player broke is not replaced by a fresh one.
    dir.write("settings.toml", "[video\n");
    // The post is still accepted. The pass then applies the volume but leaves the unreadable file
    // byte for byte as it was, so the player can repair it.
    EXPECT_EQ(host->session_set(PSX_SESSION_VOLUME, 60), 1);
    testing::internal::CaptureStderr();
    host_pause_service();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file(dir / "settings.toml"), "[video\n");
    EXPECT_EQ(host_volume_get(), 60) << "the change still applies";
}

TEST_F(MenuSettingsSaved, APostedLauncherRecordAppliesAndIsSaved) {
    ASSERT_NE(host->launcher_settings_get, nullptr);
    ASSERT_NE(host->launcher_settings_apply, nullptr);
    dir.write("settings.toml", "[controller]\np1_device = \"keyboard\"\n");
    g_players[0].device = 1;
    // The record holds the dead zone in percent of 32767: 3277 reads back as 10, and 50 is stored
    // as 32767 * 50 / 100 = 16383 with the half cut off.
    g_players[0].deadzone = 3277;
    g_players[1].device = 0;
    static HolvanLauncherCSettings r;
    r = HolvanLauncherCSettings{};
    // The record is applied whole, so it is first filled with the current values; only the two
    // fields changed below then differ.
    host->launcher_settings_get(&r);
    EXPECT_EQ(r.source[0], 1);
    EXPECT_EQ(r.deadzone[0], 10);
    EXPECT_EQ(r.volume, host_volume_get());
    r.deadzone[0] = 50;
    r.volume = 30;
    // Only the low three bits of the answer are looked at here.
    EXPECT_EQ(host->launcher_settings_apply(&r) & 7, 0) << "nothing here needs a restart";
    testing::internal::CaptureStdout();
    host_pause_service();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_players[0].deadzone, 16383);
    EXPECT_EQ(host_volume_get(), 30);
    const VessikV4::UserSettings u = saved();
    ASSERT_FALSE(u.parse_failed) << u.parse_error;
    EXPECT_EQ(u.volume, 30);
    EXPECT_TRUE(u.has_player_deadzone[0]);
    EXPECT_EQ(u.player_deadzone[0], 16383);
    // The post did not change the device, so the name from the file must survive the save.
    EXPECT_EQ(u.device[0], "keyboard");
}

TEST_F(MenuSettingsSaved, AModSwitchIsKeptInTheModsState) {
    ASSERT_NE(host->mod_set, nullptr);
    // Written before the mod runtime starts, so that the package is there to be found.
    dir.write("mods/installed/look/1.0.0/manifest.toml",
              "format_version = 14\nid = \"look\"\nversion = \"1.0.0\"\nname = \"Look\"\n[[target]]\n"
              "game_id = \"*\"\n[[feature]]\nid = \"crt\"\nname = \"CRT\"\n");
    std::string why;
    ASSERT_TRUE(VessikV4::mod_runtime_initialize(dir / "mods", "G", 0, dir / "none.bin", &why)) << why;
    EXPECT_EQ(host->mod_set("look", "crt", nullptr, "true"), 0) << "a feature switch never applies live";
    // A missing package name also answers 0, so the return value cannot tell a refused switch from
    // a posted one. The saved state below does.
    EXPECT_EQ(host->mod_set(nullptr, "crt", nullptr, "true"), 0);
    host_pause_service();
    const std::string state = read_file(dir / "mods/state.toml");
    EXPECT_NE(state.find("package_id = \"look\"\nid = \"crt\"\nenabled = true"), std::string::npos) << state;
    g_psx_netplay_session_active = 1;
    // The flag is raised without refreshing the snapshot, and the switch must be refused all the
    // same.
    EXPECT_EQ(host->mod_set("look", "crt", nullptr, "false"), 0);
    g_psx_netplay_session_active = 0;
    // The queue is shared under this mutex, so it is held while looking. The earlier service pass
    // has emptied the queue, so an entry found here could only come from the call just made.
    std::lock_guard<std::mutex> lock(g_ovl_mu);
    EXPECT_TRUE(g_ovl_mod_posts.empty()) << "a match keeps its mods: the switch is not posted";
}

}  // namespace
