// The boot digest gate and the core-mismatch abort.
#include "runtime/netplay/psx_netplay_rb_state.h"
#include "runtime/netplay/psx_netplay_sched.h"
#include "tests/netplay/rb_fixture.h"

namespace {

using namespace rb_test;

// The gate returns 1 to hold and 0 to admit. These tests feed it either through the shared
// hash-confirm table at tick 0 or through its own note_local and note_peer calls, then follow its
// answer into the scheduler's hold. The last two tests cover a core mismatch during a replay,
// which either aborts the episode or is ignored. Each test calls bind_and_start itself, so it can
// also look at the unbound state or change fixture cells first.
class RbBootGate : public RbFixture {
protected:
    void publish(uint32_t local, uint32_t peer) {
        hvnt_hc_note_local(&confirm, 0, local);
        hvnt_hc_note_peer_from(&confirm, 1, 0, peer);
    }
};

TEST_F(RbBootGate, NothingToCompareAdmits) {
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 0);  // unbound
    bind_and_start();
    // A session without a hash-confirm table leaves the gate no digests to compare, so it must
    // admit instead of holding for ever.
    binding.hash_confirm = nullptr;
    psx_netplay_rb_bind(&binding);
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 0);
}

TEST_F(RbBootGate, HoldsUntilBothDigestsAgreeAndLogsSyncOnce) {
    bind_and_start();
    // Bit 1 of the mask is seat 1, the same seat that note_peer_from names below, so the gate has
    // exactly one peer digest to wait for.
    hvnt_hc_set_peer_mask(&confirm, 0x2);
    StderrCapture err;
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 1);  // nothing published
    hvnt_hc_note_local(&confirm, 0, 0xABCDu);
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 1);  // the peer's is missing
    hvnt_hc_note_peer_from(&confirm, 1, 0, 0xABCDu);
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 0);
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 0);
    const std::string log = err.take();
    // The gate held twice, but only the first hold has this reason: by the second call the local
    // digest is there and the peer's is the missing one.
    EXPECT_EQ(count_of(log, "vessik: rb boot dig0 wait — local dig0 not published"), 1);
    // Two admitting calls must leave one line. The digest is printed as eight hex digits, so
    // 0xABCD shows as 0000abcd.
    EXPECT_EQ(count_of(log, "vessik: rb boot dig0 synced core=0000abcd"), 1);
}

// The scheduler's pre-admission hold answers from the gate, only for the first tick after boot and
// never during an episode.
TEST_F(RbBootGate, SchedulerHoldsOnlyTickOneWhileTheGateHolds) {
    bind_and_start();
    hvnt_hc_set_peer_mask(&confirm, 0x2);
    const char* text = nullptr;
    // No digest was noted for tick 0, so the gate itself is holding throughout this test. What
    // varies below is only whether the scheduler asks it.
    EXPECT_TRUE(np_gate_pre_admit_hold(nullptr, 1, 1, &text));
    EXPECT_STREQ(text, "boot_dig0_wait");
    // Cleared so that the null check below proves that a refused hold leaves the caller's text
    // alone.
    text = nullptr;
    EXPECT_FALSE(np_gate_pre_admit_hold(nullptr, 2, 2, &text));
    EXPECT_FALSE(np_gate_pre_admit_hold(nullptr, 0, 0, &text));
    EXPECT_EQ(text, nullptr);
    // The digests are still missing, so it is the running episode, not the gate, that lets tick 1
    // through here.
    begin_episode(0, 4, HVNT_RB_REPLAY);
    EXPECT_FALSE(np_gate_pre_admit_hold(nullptr, 1, 1, &text));
    EXPECT_TRUE(np_gate_episode_active(nullptr));
    EXPECT_STREQ(np_gate_lockstep_stall_tag(nullptr), "fmv_lockstep");  // no movie window yet
}

// Bound, the scheduler sees the driver's cells: it takes the session's committed delay into D,
// and its stall tag is the one the driver's queries read.
TEST_F(RbBootGate, SchedulerBindingUsesTheDriversCells) {
    uint32_t delay = 9;
    int32_t prediction = 8, seat = 0;
    HvntSchedBinding in{};
    in.session = &session;  // committed delay 5
    in.delay = &delay;
    in.prediction = &prediction;
    in.local_seat = &seat;
    np_sched_bind(&in);
    np_sched_sync_delay_from_session();
    EXPECT_EQ(delay, 5u);
    np_sched_set_admit_stall("prepare_tip");
    EXPECT_STREQ(np_sched_admit_stall_tag(), "prepare_tip");
    np_sched_bind(nullptr);
    // Put back to a value that differs from the session's 5, so that a write by the unbound
    // scheduler would show.
    delay = 9;
    np_sched_sync_delay_from_session();
    EXPECT_EQ(delay, 9u) << "unbound, the scheduler touches no cell";
    EXPECT_STREQ(np_sched_admit_stall_tag(), "") << "unbinding resets the scheduler";
}

TEST_F(RbBootGate, MismatchTimeRestartsForANewPairAndClearsOnSync) {
    bind_and_start();
    psx_netplay_rb_boot_dig0_note_local(0x1u);
    psx_netplay_rb_boot_dig0_note_peer(0x2u);
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 1);
    const uint32_t first = psx_netplay_rb_boot_dig0_mismatch_since_ms();
    EXPECT_EQ(first, uint32_t(m().now_ms));
    // Only the fake clock moves. The pair stays (1, 2), so a start time that followed the clock
    // would fail here.
    m().now_ms += 500;
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 1);
    EXPECT_EQ(psx_netplay_rb_boot_dig0_mismatch_since_ms(), first);  // same pair: the time stays
    // The pair becomes (1, 3) at first + 500, and the mismatch is timed from that moment, not from
    // the first disagreement.
    psx_netplay_rb_boot_dig0_note_peer(0x3u);
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 1);
    EXPECT_EQ(psx_netplay_rb_boot_dig0_mismatch_since_ms(), first + 500);
    psx_netplay_rb_boot_dig0_note_peer(0x1u);
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 0);
    EXPECT_EQ(psx_netplay_rb_boot_dig0_mismatch_since_ms(), 0u);
}

TEST_F(RbBootGate, CoreMismatchAbortsAReplayButNotBeforeItsLoadTick) {
    bind_and_start();
    // The abort dumps the bound CPU: this pc is the raw_pc expected in the log, and r00 reads zero
    // because set_state fills registers from 1 upwards.
    m().set_state(3, 0x80010000u);
    begin_episode(16, 20, HVNT_RB_REPLAY);
    // The episode loads at 16, so a mismatch at 15 lies before the replayed span. It must answer 0
    // and leave the episode running.
    EXPECT_EQ(psx_netplay_rb_abort_resim_core_mismatch(15, 1, 2), 0);
    EXPECT_EQ(psx_netplay_rb_active(), 1);
    StderrCapture err;
    EXPECT_EQ(psx_netplay_rb_abort_resim_core_mismatch(17, 1, 2), 1);
    const std::string log = err.take();
    EXPECT_NE(log.find("vessik: rb ABORT — resim core diverge sim=17 local=00000001 peer=00000002 (no false POST "
                       "commit)"),
              std::string::npos);
    EXPECT_NE(log.find("vessik: rb cpu-split abort raw_pc=80010000"), std::string::npos) << log;
    EXPECT_NE(log.find("vessik: rb gpr-dump abort r00=00000000"), std::string::npos);
    EXPECT_EQ(psx_netplay_rb_active(), 0);
    EXPECT_EQ(psx_netplay_rb_abort_resim_core_mismatch(17, 1, 2), 0);  // nothing active now
}

TEST_F(RbBootGate, TipExtensionReplayIgnoresDisagreeingCommitsPastThePrime) {
    bind_and_start();
    begin_episode(16, 20, HVNT_RB_REPLAY);
    // With the prime at 18, tick 19 is the first one past it. A disagreeing commit is ignored
    // there but not at 18 itself.
    psx_rb::g_tip_extend_prime_tick = 18;
    hvnt_hc_note_local(&confirm, 19, 0x5u);
    EXPECT_EQ(psx_netplay_rb_ignore_peer_frame_commit(19, 0x6u), 1);
    // The peer's digest equals the local 0x5 noted above, so there is no disagreement to ignore,
    // even past the prime.
    EXPECT_EQ(psx_netplay_rb_ignore_peer_frame_commit(19, 0x5u), 0);
    EXPECT_EQ(psx_netplay_rb_ignore_peer_frame_commit(18, 0x6u), 0);
    // The same kind of mismatch that aborts at tick 17 in the test before must leave this episode
    // active, because it lies past the prime tick.
    EXPECT_EQ(psx_netplay_rb_abort_resim_core_mismatch(19, 0x5u, 0x6u), 0);
    EXPECT_EQ(psx_netplay_rb_active(), 1);
}

}  // namespace
