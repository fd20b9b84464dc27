// The rollback controller's lifecycle and queries over the fake machine.
#include "runtime/netplay/netplay_driver_state.h"
#include "runtime/netplay/psx_netplay_rb_state.h"
#include "tests/netplay/rb_fixture.h"

namespace {

using namespace rb_test;

// These tests take the controller through bind, start, restart, shutdown and unbind, and check
// what its queries answer at each stage. Several set psx_rb globals directly to reach a state
// without playing it through, so a query is tested apart from the code that would normally set its
// flag.
class RbController : public RbFixture {};

TEST_F(RbController, BindingWithoutSessionCreatesNothing) {
    StderrCapture err;
    bind_and_start(/*with_session=*/false);
    // Pump, snapshot request and poll are run in turn without a session. The empty log and the
    // zero save count show that none of them made or stored anything.
    psx_netplay_rb_pump();
    psx_netplay_rb_request_snap(0);
    psx_netplay_rb_poll(&m().cpu, 0xBFC00100u);
    EXPECT_EQ(err.take(), "");
    EXPECT_EQ(psx_netplay_rb_active(), 0);
    EXPECT_EQ(psx_netplay_rb_is_resimulating(), 0);
    EXPECT_EQ(psx_netplay_rb_phase(), 0u);
    EXPECT_EQ(psx_netplay_rb_snap_count(), 0u);
    EXPECT_EQ(psx_netplay_rb_episode_target(), 0u);
    EXPECT_EQ(psx_netplay_rb_load_pending(), 0);
    EXPECT_EQ(psx_netplay_rb_try_admit(), 0);
    EXPECT_EQ(m().saves, 0);
}

TEST_F(RbController, StartMakesRingAndEngineAndStaysIdle) {
    StderrCapture err;
    bind_and_start();
    const std::string log = err.take();
    EXPECT_NE(log.find("vessik: rb snap ring ready depth=40 snap_interval=16 tip_dense=8"), std::string::npos) << log;
    EXPECT_NE(psx_rb::g_rb, nullptr);
    EXPECT_NE(psx_rb::g_snaps, nullptr);
    EXPECT_EQ(psx_netplay_rb_active(), 0);
    EXPECT_EQ(psx_netplay_rb_phase(), 0u);
    EXPECT_EQ(psx_netplay_rb_rtt_estimate_ms(), 0u);
}

TEST_F(RbController, RestartAfterLoadStartsAfreshAndSaysSo) {
    bind_and_start();
    // One stored snapshot makes the restart visible: the count must fall from 1 to 0 while the
    // engine exists again afterwards.
    snap(16);
    ASSERT_EQ(psx_netplay_rb_snap_count(), 1u);
    StderrCapture err;
    psx_netplay_rb_restart_after_load();
    EXPECT_NE(err.take().find("vessik: rb host timeline restarted after netplay load"), std::string::npos);
    EXPECT_EQ(psx_netplay_rb_snap_count(), 0u);
    EXPECT_NE(psx_rb::g_rb, nullptr);
}

TEST_F(RbController, ShutdownAndUnbindAnswerZero) {
    bind_and_start();
    // The pc handed to the poll is the one the sticky query must return, until shutdown clears it.
    snap(16, 0x80010040u);
    EXPECT_EQ(psx_netplay_rb_sticky_bb_pc(), 0x80010040u);
    psx_netplay_rb_shutdown();
    EXPECT_EQ(psx_netplay_rb_sticky_bb_pc(), 0u);
    EXPECT_EQ(psx_netplay_rb_snap_count(), 0u);
    psx_netplay_rb_bind(nullptr);
    // Set by hand after unbinding, so the zero answer has to come from the missing binding and not
    // from a clear flag.
    psx_rb::g_pending_load_valid = 1;
    EXPECT_EQ(psx_netplay_rb_load_pending(), 0);
    // The flag is a global that outlives the fixture object, so it is put back by hand.
    psx_rb::g_pending_load_valid = 0;
}

TEST_F(RbController, RewindSuppressedFollowsCooldown) {
    bind_and_start(/*with_session=*/false);
    EXPECT_EQ(psx_netplay_rb_rewind_suppressed(), 0);
    psx_rb::g_rewind_cooldown_until = 5;
    EXPECT_EQ(psx_netplay_rb_rewind_suppressed(), 1);  // no session: any cooldown counts

    // The driver was bound to the address of this cell, so restoring the pointer gives it a
    // session without a new bind.
    session = peer.s;
    set_tick(4);
    EXPECT_EQ(psx_netplay_rb_rewind_suppressed(), 1);
    // The cooldown end is exclusive: with 5 set, tick 4 is still suppressed and tick 5 is not.
    set_tick(5);
    EXPECT_EQ(psx_netplay_rb_rewind_suppressed(), 0);
}

TEST_F(RbController, LoadPendingAndPromoteSweep) {
    bind_and_start();
    EXPECT_EQ(psx_netplay_rb_load_pending(), 0);
    // A waiting resume counts as a pending load too, although no load flag is set.
    psx_rb::g_pending_resume_valid = 1;
    EXPECT_EQ(psx_netplay_rb_load_pending(), 1);
    psx_rb::g_pending_resume_valid = 0;
    psx_rb::g_promote_sweep = 1;
    EXPECT_EQ(psx_netplay_rb_take_promote_sweep(), 1);
    // Taking the sweep also clears it, so a second caller gets 0.
    EXPECT_EQ(psx_netplay_rb_take_promote_sweep(), 0);
}

TEST_F(RbController, PresentDigestCopyHasNoPc) {
    CPUState src{};
    src.gpr[4] = 7;
    src.next_pc = 0x80012345u;
    CPUState dst{};
    psx_netplay_rb_cpu_for_present_digest(&dst, &src);
    EXPECT_EQ(dst.gpr[4], 7u);
    EXPECT_EQ(dst.next_pc, 0u);
    psx_netplay_rb_cpu_for_present_digest(nullptr, &src);  // ignored
}

TEST_F(RbController, EngineSealsEveryBoundSeat) {
    // The seat count has to change before bind_and_start, which derives the peer mask from it. The
    // history is reset as well, because SetUp prepared it for the earlier count.
    seats = 3;
    hvnt_ih_reset(&history, seats);
    bind_and_start();
    // Inputs must be in the history before begin_episode seals the span. 0xFFF0 differs from the
    // idle 0xFFFF that the fixture fills in for absent peer rows, so reading it back proves that
    // the confirmed input was sealed.
    for (uint32_t t = 10; t <= 12; ++t) confirm_inputs(t, 0xFFF0);
    begin_episode(10, 12, HVNT_RB_SEALING);
    HvntInputFrame f{};
    EXPECT_EQ(hvnt_rb_get_sealed_frame(psx_rb::g_rb, 2, 11, &f), 1);  // the third seat's confirmed input
    EXPECT_EQ(f.buttons, 0xFFF0);
}

}  // namespace
