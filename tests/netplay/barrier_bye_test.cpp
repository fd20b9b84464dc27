// NetplayAdmit (the host's barrier): a peer that says goodbye ends the match even while the running
// liveness time-out is suspended (the first 48 ticks, the prediction-cap freeze, the boot waits).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "runtime/core/scheduler.h"
#include "runtime/devices/sio.h"
#include "runtime/host/frame_diag.h"
#include "runtime/host/netplay_admission.h"
#include "runtime/host/present_cadence.h"
#include "runtime/host/netplay_match_end.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/netplay/netplay_session.h"
#include "tests/netplay/host_fixture.h"
#include "tests/netplay/loopback.h"
#include "tests/support/fresh_process.h"
#include "tests/support/switches.h"

namespace {

PsxNetplayConfig config(int port, const std::string& peer = "") {
    PsxNetplayConfig c;
    psx_netplay_config_defaults(&c);
    c.enabled = 1;
    c.host_profile_started = 1;
    std::snprintf(c.bind, sizeof c.bind, "127.0.0.1:%d", port);
    std::snprintf(c.peer, sizeof c.peer, "%s", peer.c_str());
    return c;
}

// Admits `frames` frames; false when the bounded loop ran out.
bool admit_frames(int frames) {
    const PsxNetPad pad{0, {0x80, 0x80, 0x80, 0x80}, 0, 1};
    int admitted = 0;
    for (int step = 0; step < 200000 && admitted < frames; ++step) {
        if (psx_netplay_needs_local_sample()) psx_netplay_stage_local(&pad);
        if (!psx_netplay_poll_admit()) {
            psx_netplay_wait_recv(1);
            continue;
        }
        ++admitted;
        psx_netplay_finish_frame();
    }
    return admitted == frames;
}

}  // namespace

TEST(NetplayAdmit, APeerThatSaidGoodbyeEndsTheMatchWhileLivenessIsSuspended) {
    sio_init();
    // An earlier match's end would read as this one's: its reason, and the return to the lobby its
    // soft exit asked for (with which the barrier returns at once, admitting nothing).
    netplay_match_end_clear();
    psx_clear_return_to_lobby();
    host_test::Registered reg;
    // Without the goodbye the barrier would only end by this stall limit.
    set_switch("PSX_NET_ADMIT_STALL_MS", "3000");
    const int host_port = hvnt_test::free_port(), guest_port = hvnt_test::free_port();
    ASSERT_GT(host_port, 0);
    int done[2];
    ASSERT_EQ(pipe(done), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(done[0]);
        PsxNetplayConfig g = config(guest_port, hvnt_test::loopback(host_port));
        g.slot = 1;
        const bool ok = psx_netplay_start(&g) == 0 && admit_frames(10);
        // Let the last inputs reach the host; the shutdown says goodbye.
        for (int i = 0; i < 50; ++i) {
            psx_netplay_pump();
            psx_netplay_wait_recv(1);
        }
        psx_netplay_shutdown();
        const char r = ok ? 1 : 0;
        (void)!write(done[1], &r, 1);
        _exit(0);
    }
    close(done[1]);
    PsxNetplayConfig c = config(host_port);
    ASSERT_EQ(psx_netplay_start(&c), 0);
    ASSERT_TRUE(admit_frames(10));
    char guest_ok = 0;
    EXPECT_EQ(read(done[0], &guest_ok, 1), 1);
    close(done[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(guest_ok, 1);
    // Let the goodbye arrive; the tick stays below 48, where the silence check is off.
    for (int i = 0; i < 100; ++i) {
        psx_netplay_pump();
        psx_netplay_wait_recv(1);
    }
    ASSERT_LT(psx_netplay_sim_tick(), 48u);
    ASSERT_EQ(psx_netplay_running_liveness_timeout_ms(), 0u);
    // With netplay timing on, the barrier's wait is accounted as one frame of admission time.
    set_switch("PSX_NETPLAY_TIMING", "1");
    s_np_timing_enabled = -1;
    s_np_guest_ticks = s_np_admit_ticks = s_np_timing_frames = 0;
    netplay_barrier_admit(-1);
    EXPECT_STREQ(netplay_match_end_reason(), "netplay_peer_disconnect");
    EXPECT_EQ(s_np_timing_frames, 1u);
    EXPECT_EQ(s_np_guest_ticks, 0u) << "no earlier return to measure guest time from";
    set_switch("PSX_NETPLAY_TIMING", nullptr);
    s_np_timing_enabled = -1;
    set_switch("PSX_NET_ADMIT_STALL_MS", nullptr);
}

// Guest time runs from one barrier's return to the next one's entry, admission time inside it.
TEST(NetplayAdmit, TimingAccountsGuestAndAdmissionTime) {
    // The first barrier has no earlier return (a match's admission clears it); this one's stays.
    RUN_IN_FRESH_PROCESS();
    s_np_guest_ticks = s_np_admit_ticks = s_np_timing_frames = 0;
    netplay_timing_note_barrier(1000, 1030);
    netplay_timing_note_barrier(1200, 1210);
    netplay_timing_note_barrier(1300, 1300);
    EXPECT_EQ(s_np_timing_frames, 3u);
    EXPECT_EQ(s_np_guest_ticks, 170u + 90u);
    EXPECT_EQ(s_np_admit_ticks, 40u);
    s_np_guest_ticks = s_np_admit_ticks = s_np_timing_frames = 0;
}

// NetplayBarrier (the host's barrier): a host starved of the CPU or of memory stops both programs at
// once, and what the peer sent meanwhile is only taken in when this side runs again. The time this
// side did not run is no stall of the peer's: the frames the peer's inputs admit go on.
TEST(NetplayBarrier, TimeThisSideDidNotRunIsNoStallOfThePeer) {
    sio_init();
    // An earlier match's end would read as this one's: its reason, and the return to the lobby its
    // soft exit asked for (with which the barrier returns at once, admitting nothing).
    netplay_match_end_clear();
    psx_clear_return_to_lobby();
    host_test::Registered reg;
    // The stop (8 s) is longer than the stall limit (6 s); what the waits around it count (the
    // first 0.3 s, at most 1 s of the stop, the guest's answer) stays far below it on a loaded host.
    set_switch("PSX_NET_ADMIT_STALL_MS", "6000");
    const int host_port = hvnt_test::free_port(), guest_port = hvnt_test::free_port();
    ASSERT_GT(host_port, 0);
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t guest = fork();
    ASSERT_GE(guest, 0);
    if (guest == 0) {
        close(go[1]);
        PsxNetplayConfig g = config(guest_port, hvnt_test::loopback(host_port));
        g.slot = 1;
        bool ok = psx_netplay_start(&g) == 0 && admit_frames(10);
        char c = 0;
        ok = ok && read(go[0], &c, 1) == 1 && admit_frames(20);  // silent until released
        for (int i = 0; i < 50; ++i) {
            psx_netplay_pump();
            psx_netplay_wait_recv(1);
        }
        psx_netplay_shutdown();
        _exit(ok ? 0 : 1);
    }
    close(go[0]);
    PsxNetplayConfig c = config(host_port);
    ASSERT_EQ(psx_netplay_start(&c), 0);
    ASSERT_TRUE(admit_frames(10));
    // While this side waits for the silent guest, it is stopped for longer than the stall limit;
    // the guest is let go shortly before this side runs again, as after a stall of the whole host.
    const pid_t self = getpid();
    const pid_t freezer = fork();
    ASSERT_GE(freezer, 0);
    if (freezer == 0) {
        usleep(300 * 1000);
        kill(self, SIGSTOP);
        usleep(8000 * 1000);
        const char r = 1;
        (void)!write(go[1], &r, 1);
        usleep(300 * 1000);
        kill(self, SIGCONT);
        _exit(0);
    }
    close(go[1]);
    int admitted = 0;
    for (; admitted < 20; ++admitted) {
        netplay_barrier_admit(-1);
        if ((netplay_match_end_reason() && *netplay_match_end_reason()) || psx_return_to_lobby_requested()) break;
        psx_netplay_finish_frame();
    }
    EXPECT_EQ(admitted, 20) << "the match ended: " << netplay_match_end_reason();
    int status = 0;
    waitpid(freezer, &status, 0);
    waitpid(guest, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the guest admitted its frames";
    psx_netplay_shutdown();
    set_switch("PSX_NET_ADMIT_STALL_MS", nullptr);
}
