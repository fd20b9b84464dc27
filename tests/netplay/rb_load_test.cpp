// The load tick choice and the snapshot load.
#include <cstring>

#include "libs/netplay/hvbe_snap_ring.h"
#include "runtime/netplay/psx_netplay_rb_state.h"
#include "runtime/netplay/psx_netplay_rb_wire.h"
#include "tests/netplay/rb_fixture.h"

namespace {

using namespace rb_test;

class RbLoad : public RbFixture {
protected:
    // Snapshots of exactly these ticks.
    void hold(std::initializer_list<uint32_t> ticks) {
        for (uint32_t t : ticks) {
            set_tick(t);
            m().set_state(t, t == 0 ? 0xBFC00100u : 0x80010000u);
            psx_rb::g_pending_save_tick = t;
            psx_rb::g_pending_save_valid = 1;
            psx_netplay_rb_poll(&m().cpu, m().cpu.next_pc);
            ASSERT_TRUE(hvbe_snap_ring_has(psx_rb::g_snaps, t)) << t;
        }
    }
    uint32_t choose(uint32_t mismatch, int* ok = nullptr) {
        uint32_t out = 0xDEADu;
        const int r = psx_rb::choose_load_tick_inner(mismatch, &out);
        if (ok) *ok = r;
        return r ? out : 0xFFFFFFFFu;
    }
};

TEST_F(RbLoad, WithoutConfirmationAGridTickOneIntervalBelowTheNewest) {
    bind_and_start();
    hold({0, 16, 32, 48, 64, 80, 92, 96, 97, 98, 99});
    EXPECT_EQ(choose(100), 80u);  // newest 99: min(99 - 16, 99) = 83 → 80
}

TEST_F(RbLoad, NewestBelowOneIntervalFallsBackToTheHighestHeldTick) {
    bind_and_start();
    hold({0, 5, 9});
    EXPECT_EQ(choose(100), 0u);  // n = 99, on the grid: 96, 80, ... 0
    psx_netplay_rb_shutdown();
    bind_and_start();
    hold({5, 9});
    EXPECT_EQ(choose(100), 9u);  // no grid tick at all: the highest held below the mismatch
}

TEST_F(RbLoad, ConfirmedGridTickIsPreferred) {
    bind_and_start();
    hold({0, 16, 32, 48, 64});
    hvnt_hc_set_peer_mask(&confirm, 0x2);
    for (uint32_t t = 0; t <= 40; ++t) {
        hvnt_hc_note_local(&confirm, t, 0x100u + t);
        hvnt_hc_note_peer_from(&confirm, 1, t, 0x100u + t);
    }
    ASSERT_TRUE(hvnt_hc_confirm_through(&confirm, 40));
    EXPECT_EQ(choose(70), 32u);  // the highest held grid tick the digests confirmed
}

TEST_F(RbLoad, AgreedWatermarkWithoutAQualifyingTickInReachRefuses) {
    bind_and_start();
    hold({0, 16, 32});
    psx_rb::g_wm.agreed_valid = 1;
    psx_rb::g_wm.agreed_through = 300;
    psx_rb::g_wm.agreed_span_lo = 300;
    int ok = 1;
    choose(400, &ok);
    EXPECT_EQ(ok, 0);  // the search stops 255 below 300, above every held tick
    psx_rb::g_wm.agreed_through = 200;
    psx_rb::g_wm.agreed_span_lo = 0;
    EXPECT_EQ(choose(400), 32u);
}

std::vector<uint32_t> s_restored_pads;  // the ticks whose pads the controller put back

TEST_F(RbLoad, LoadRestoresTheMachineAndArmsTheResume) {
    s_restored_pads.clear();
    binding.restore_pads = [](uint32_t tick) { s_restored_pads.push_back(tick); };
    bind_and_start();
    hold({16});
    const uint32_t want = m().digest();
    begin_episode(16, 18, HVNT_RB_AWAITING_BASELINE);
    m().set_state(99, 0x80050000u);
    set_tick(30);
    psx_rb::g_pending_load_tick = 16;
    psx_rb::g_pending_load_valid = 1;
    StderrCapture err;
    EXPECT_EQ(psx_netplay_rb_try_admit(), 0);
    EXPECT_NE(err.take().find("vessik: rb snap applied tick=16 pc=0x80010000 (resume deferred)"), std::string::npos);
    EXPECT_EQ(m().digest(), want);
    EXPECT_EQ(m().resyncs, 1);
    EXPECT_EQ(psx_rb::g_pending_load_valid, 0u);
    EXPECT_EQ(psx_rb::g_pending_resume_valid, 1u);
    EXPECT_EQ(psx_rb::g_pending_resume_pc, 0x80010000u);
    EXPECT_EQ(psx_rb::g_episode_snap_applied, 1u);
    EXPECT_EQ(psx_rb::g_pin_valid, 1u);
    EXPECT_EQ(psx_rb::g_pin_tick, 16u);
    // The image holds no pad inputs: the loaded tick's own go back on the ports.
    EXPECT_EQ(s_restored_pads, std::vector<uint32_t>{16});
}

// A live realignment outside any episode. The frame running when it was queued belongs to the
// abandoned timeline: its safe points take only the snapshot they owe, and the load waits for the
// next frame's admission. The load drops what was learned after the realign tick once more (a
// snapshot taken since it was queued belongs to the abandoned timeline), and the resume goes on
// once the driver admits it (always, without a session).
TEST_F(RbLoad, ALiveRealignmentLoadsAtTheNextAdmissionAndResumes) {
    bind_and_start();
    hold({16});
    const uint32_t want = m().digest();
    set_tick(30);
    psx_rb::schedule_live_realign(16, "test");
    EXPECT_EQ(tick(), 17u);
    set_tick(20);
    m().set_state(77, 0x80050000u);
    psx_rb::g_pending_save_tick = 20;
    psx_rb::g_pending_save_valid = 1;
    const int saves = m().saves, loads = m().loads;
    psx_netplay_rb_poll(&m().cpu, m().cpu.next_pc);
    EXPECT_EQ(m().saves, saves + 1) << "the snapshot of tick 20 was taken";
    EXPECT_EQ(m().loads, loads) << "no load inside a running frame";
    EXPECT_EQ(psx_rb::g_pending_resume_valid, 0u);
    psx_netplay_rb_flush_resume();
    EXPECT_TRUE(m().resumed.empty()) << "nothing to resume yet";

    StderrCapture err;
    EXPECT_EQ(psx_netplay_rb_try_admit(), 0) << "the frame it resumes into is the driver's to admit";
    const std::string log = err.take();
    EXPECT_EQ(m().loads, loads + 1);
    EXPECT_NE(log.find("vessik: rb realign applied tick=16 pc=0x80010000"), std::string::npos) << log;
    EXPECT_EQ(m().digest(), want);
    EXPECT_FALSE(hvbe_snap_ring_has(psx_rb::g_snaps, 20)) << "evidence after the realign tick";
    EXPECT_EQ(psx_rb::g_live_realign_pending, 0u);
    ASSERT_EQ(psx_rb::g_pending_resume_valid, 1u);
    RB_EXPECT_RESUME(psx_netplay_rb_flush_resume());
    ASSERT_EQ(m().resumed.size(), 1u);
    EXPECT_EQ(m().resumed[0], 0x80010000u);
    EXPECT_EQ(psx_rb::g_pending_resume_valid, 0u);
}

TEST_F(RbLoad, TickZeroInGameRamResumesInTheBios) {
    bind_and_start();
    hold({0});
    // Rewrite the stored image's PC into game RAM, as a capture at a bad moment would leave it.
    begin_episode(0, 2, HVNT_RB_AWAITING_BASELINE);
    size_t size = 0;
    auto* blob = const_cast<uint8_t*>(hvbe_snap_ring_peek(psx_rb::g_snaps, 0, &size));
    CPUState c{};
    std::memcpy(&c, blob + 12, sizeof c);
    c.next_pc = 0x80010000u;
    c.gpr[31] = 0;
    std::memcpy(blob + 12, &c, sizeof c);
    m().safe_at = false;  // nothing else qualifies
    psx_rb::g_pending_load_tick = 0;
    psx_rb::g_pending_load_valid = 1;
    StderrCapture err;
    psx_rb::try_apply_pending_load(&m().cpu);
    EXPECT_NE(err.take().find("vessik: rb snap tick=0 rejected game pc=0x80010000 -> 0xbfc00000"), std::string::npos);
    EXPECT_EQ(m().cpu.next_pc, 0xBFC00000u);
}

TEST_F(RbLoad, AFailedLoadAbortsTheEpisode) {
    bind_and_start();
    hold({16});
    begin_episode(16, 18, HVNT_RB_AWAITING_BASELINE);
    m().refuse_load = true;
    psx_rb::g_pending_load_tick = 16;
    psx_rb::g_pending_load_valid = 1;
    StderrCapture err;
    psx_rb::try_apply_pending_load(&m().cpu);
    const std::string log = err.take();
    EXPECT_NE(log.find("vessik: rb snap load FAILED tick=16 (pin=0 has=1 count=1 newest=16)"), std::string::npos);
    EXPECT_NE(log.find("vessik: rb episode ABORT — snap load failed"), std::string::npos);
    EXPECT_EQ(psx_netplay_rb_active(), 0);
    EXPECT_EQ(psx_rb::g_pending_resume_valid, 0u);
}

// A load into playing media aborts; the line saying so comes once per match, and again in the next.
TEST_F(RbLoad, ALoadIntoMediaAbortsAndSaysSoOncePerMatch) {
    for (int match = 0; match < 2; ++match) {
        bind_and_start();
        hold({16});
        m().media = true;
        StderrCapture err;
        for (int episode = 0; episode < 2; ++episode) {
            begin_episode(16, 18, HVNT_RB_AWAITING_BASELINE);
            psx_rb::g_pending_load_tick = 16;
            psx_rb::g_pending_load_valid = 1;
            psx_rb::try_apply_pending_load(&m().cpu);
            EXPECT_EQ(psx_netplay_rb_active(), 0) << match << episode;
        }
        const std::string log = err.take();
        EXPECT_EQ(count_of(log, "vessik: rb FMV rewind-defer ON (depth24/mdec; media_kf=0)"), 1) << match << log;
        EXPECT_EQ(count_of(log, "vessik: rb episode ABORT — episode load into FMV media (load=16)"), 2) << match;
        psx_netplay_rb_shutdown();
    }
}

}  // namespace
