// Safe resume PCs, the sticky PC and the resume after a load.
#include "runtime/netplay/psx_netplay_rb_state.h"
#include "tests/netplay/rb_fixture.h"

namespace {

using namespace rb_test;

class RbResume : public RbFixture {};

TEST_F(RbResume, ResumePcTest) {
    struct Case {
        uint32_t pc;
        bool ok;
    };
    // Accepted are word-aligned addresses in main RAM from 0x80001000 up to its last word,
    // 0x801FFFFC, and in BIOS ROM. The refused ones probe each edge: the exception vectors
    // 0x80000080 and 0xBFC00180, low RAM at 0x80000800, the first address past 2 MB, a PC that is
    // only halfword-aligned, null and the scratchpad.
    const Case cases[] = {
        {0x80010000u, true},  {0xBFC00100u, true},  {0x80001000u, true},   {0x801FFFFCu, true},
        {0x80000000u, false}, {0x80000080u, false}, {0xBFC00180u, false},  {0x80000800u, false},
        {0x80200000u, false}, {0x80010002u, false}, {0x00000000u, false},  {0x1F800000u, false},
    };
    for (const Case& c : cases) EXPECT_EQ(psx_rb::rb_resume_pc_valid(c.pc), c.ok) << std::hex << c.pc;
}

TEST_F(RbResume, StickyPcTakesThePairsResumeAddress) {
    bind_and_start();
    // The sticky PC is not the noted address but the one paired with it. The first pair lies 0x4C
    // higher and the second 0x48 lower, so neither rounding nor a fixed offset would pass both.
    psx_rb::note_good_bb_pc(0x8006CD54u);
    EXPECT_EQ(psx_netplay_rb_sticky_bb_pc(), 0x8006CDA0u);
    psx_rb::note_good_bb_pc(0x800768C8u);
    EXPECT_EQ(psx_netplay_rb_sticky_bb_pc(), 0x80076880u);
    psx_rb::note_good_bb_pc(0x80000080u);  // refused: the sticky PC stays
    EXPECT_EQ(psx_netplay_rb_sticky_bb_pc(), 0x80076880u);
}

TEST_F(RbResume, TickZeroPicksOnlyBiosRom) {
    bind_and_start();
    set_tick(0);
    CPUState cpu{};
    cpu.next_pc = 0x80010000u;
    cpu.gpr[31] = 0xBFC00300u;
    // Both RAM addresses would be valid at another tick; here the return address in gpr[31] wins
    // because it alone lies in ROM.
    EXPECT_EQ(psx_rb::pick_snap_resume_pc(&cpu, 0x80020000u), 0xBFC00300u);
    set_tick(5);
    EXPECT_EQ(psx_rb::pick_snap_resume_pc(&cpu, 0x80020000u), 0x80020000u);
    // A pending save of tick 0 keeps the restriction at any tick.
    psx_rb::g_pending_save_tick = 0;
    psx_rb::g_pending_save_valid = 1;
    EXPECT_EQ(psx_rb::pick_snap_resume_pc(&cpu, 0x80020000u), 0xBFC00300u);
    psx_rb::g_pending_save_valid = 0;
}

TEST_F(RbResume, UnsafePendingPcFallsBackToACandidate) {
    bind_and_start();
    // Load tick 16, target 18: tick 17 is the first one replayed.
    begin_episode(16, 18, HVNT_RB_REPLAY);
    set_tick(17);
    // The one valid candidate left once the pending PC is refused.
    m().cpu.next_pc = 0x80030000u;
    psx_rb::g_pending_resume_pc = 0x80000048u;  // the dispatcher's idle address
    psx_rb::g_pending_resume_valid = 1;
    StderrCapture err;
    RB_EXPECT_RESUME(psx_netplay_rb_flush_resume());
    const std::string log = err.take();
    EXPECT_NE(log.find("vessik: rb flush_resume unsafe pc=0x80000048 alt=0x80030000"), std::string::npos) << log;
    ASSERT_EQ(m().resumed.size(), 1u);
    EXPECT_EQ(m().resumed[0], 0x80030000u);
    EXPECT_EQ(psx_rb::g_pending_resume_valid, 0u);
    // The sticky PC follows the address actually resumed at, not the refused one.
    EXPECT_EQ(psx_netplay_rb_sticky_bb_pc(), 0x80030000u);
}

TEST_F(RbResume, NoSafePcAbortsTheEpisode) {
    bind_and_start();
    begin_episode(16, 18, HVNT_RB_REPLAY);
    set_tick(17);
    // With no address reported safe, the fallback to another candidate fails too.
    m().safe_at = false;
    psx_rb::g_pending_resume_pc = 0x80000000u;
    psx_rb::g_pending_resume_valid = 1;
    StderrCapture err;
    psx_netplay_rb_flush_resume();
    EXPECT_NE(err.take().find("vessik: rb episode ABORT — flush_resume: no safe resume pc"), std::string::npos);
    EXPECT_EQ(psx_netplay_rb_active(), 0);
    EXPECT_TRUE(m().resumed.empty());
}

TEST_F(RbResume, AResumeThatReturnsAbortsTheEpisode) {
    bind_and_start();
    begin_episode(16, 18, HVNT_RB_REPLAY);
    // A valid PC, so that only the returning resume can end the episode.
    psx_rb::g_pending_resume_pc = 0x80010000u;
    psx_rb::g_pending_resume_valid = 1;
    StderrCapture err;
    // A working resume leaves through longjmp, so reaching the code after it counts as failure.
    psx_netplay_rb_flush_resume();  // the fake resume returns
    const std::string log = err.take();
    EXPECT_NE(log.find("vessik: rb flush_resume RETURNED (resume failed)"), std::string::npos);
    EXPECT_NE(log.find("vessik: rb episode ABORT — flush_resume returned (longjmp failed)"), std::string::npos);
    EXPECT_EQ(psx_netplay_rb_active(), 0);
}

TEST_F(RbResume, ResumeWaitsOutsideReplay) {
    bind_and_start();
    begin_episode(16, 18, HVNT_RB_AWAITING_BASELINE);
    psx_rb::g_pending_resume_pc = 0x80010000u;
    psx_rb::g_pending_resume_valid = 1;
    psx_netplay_rb_flush_resume();
    EXPECT_TRUE(m().resumed.empty());
    // The request stays armed for a flush once the replay has begun.
    EXPECT_EQ(psx_rb::g_pending_resume_valid, 1u);
}

}  // namespace
