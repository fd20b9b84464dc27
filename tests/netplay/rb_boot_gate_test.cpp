// The boot digest gate and the core-mismatch abort.
#include "runtime/netplay/psx_netplay_rb_state.h"
#include "tests/netplay/rb_fixture.h"

namespace {

using namespace rb_test;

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
    binding.hash_confirm = nullptr;
    psx_netplay_rb_bind(&binding);
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 0);
}

TEST_F(RbBootGate, HoldsUntilBothDigestsAgreeAndLogsSyncOnce) {
    bind_and_start();
    hvnt_hc_set_peer_mask(&confirm, 0x2);
    StderrCapture err;
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 1);  // nothing published
    hvnt_hc_note_local(&confirm, 0, 0xABCDu);
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 1);  // the peer's is missing
    hvnt_hc_note_peer_from(&confirm, 1, 0, 0xABCDu);
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 0);
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 0);
    const std::string log = err.take();
    EXPECT_EQ(count_of(log, "vessik: rb boot dig0 wait — local dig0 not published"), 1);
    EXPECT_EQ(count_of(log, "vessik: rb boot dig0 synced core=0000abcd"), 1);
}

TEST_F(RbBootGate, MismatchTimeRestartsForANewPairAndClearsOnSync) {
    bind_and_start();
    psx_netplay_rb_boot_dig0_note_local(0x1u);
    psx_netplay_rb_boot_dig0_note_peer(0x2u);
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 1);
    const uint32_t first = psx_netplay_rb_boot_dig0_mismatch_since_ms();
    EXPECT_EQ(first, uint32_t(m().now_ms));
    m().now_ms += 500;
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 1);
    EXPECT_EQ(psx_netplay_rb_boot_dig0_mismatch_since_ms(), first);  // same pair: the time stays
    psx_netplay_rb_boot_dig0_note_peer(0x3u);
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 1);
    EXPECT_EQ(psx_netplay_rb_boot_dig0_mismatch_since_ms(), first + 500);
    psx_netplay_rb_boot_dig0_note_peer(0x1u);
    EXPECT_EQ(psx_netplay_rb_boot_dig0_gate(), 0);
    EXPECT_EQ(psx_netplay_rb_boot_dig0_mismatch_since_ms(), 0u);
}

TEST_F(RbBootGate, CoreMismatchAbortsAReplayButNotBeforeItsLoadTick) {
    bind_and_start();
    m().set_state(3, 0x80010000u);
    begin_episode(16, 20, HVNT_RB_REPLAY);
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
    psx_rb::g_tip_extend_prime_tick = 18;
    hvnt_hc_note_local(&confirm, 19, 0x5u);
    EXPECT_EQ(psx_netplay_rb_ignore_peer_frame_commit(19, 0x6u), 1);
    EXPECT_EQ(psx_netplay_rb_ignore_peer_frame_commit(19, 0x5u), 0);
    EXPECT_EQ(psx_netplay_rb_ignore_peer_frame_commit(18, 0x6u), 0);
    EXPECT_EQ(psx_netplay_rb_abort_resim_core_mismatch(19, 0x5u, 0x6u), 0);
    EXPECT_EQ(psx_netplay_rb_active(), 1);
}

}  // namespace
