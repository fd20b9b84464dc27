// rb_realign_test.cpp — realignment after failed episodes, media keyframes and the FMV windows of
// the rollback controller, against a scripted peer on a fake clock and a fake machine whose media
// predicate the test switches.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "libs/netplay/hvbe_snap_ring.h"
#include "libs/netplay/hvnt_hash_confirm.h"
#include "libs/netplay/hvnt_protocol.h"
#include "libs/netplay/hvnt_rollback.h"
#include "libs/netplay/hvnt_session.h"
#include "runtime/netplay/netplay_barrier.h"
#include "runtime/netplay/netplay_driver_state.h"
#include "runtime/netplay/netplay_frame_commit.h"
#include "runtime/netplay/netplay_recovery.h"
#include "runtime/netplay/netplay_session.h"
#include "runtime/netplay/psx_netplay_rb.h"
#include "runtime/netplay/psx_netplay_rb_wire.h"
#include "tests/netplay/rb_fixture.h"
#include "tests/netplay/rb_wire_fixture.h"
#include "tests/support/switches.h"

using namespace psx_rb;
using rb_test::count_lines;
using rb_test::machine;
using rb_test::RbWire;
using rb_test::SyncMsg;

namespace {

std::vector<SyncMsg> aborts_sent(RbWire& w) {
    std::vector<SyncMsg> out;
    for (const SyncMsg& m : w.sent_sync())
        if (m.kind == RB_SYNC_ABORT) out.push_back(m);
    return out;
}

// Sets an environment switch for one test and reads the controller's switches again.
struct EnvSwitch {
    const char* name;
    EnvSwitch(const char* n, const char* value) : name(n) {
        set_switch(n, value);
        rb_env_reload();
    }
    ~EnvSwitch() {
        set_switch(name, nullptr);
        rb_env_reload();
    }
};

// A controller at `sim` with snapshots of `snaps` and an episode of mismatch `m` begun by this side.
void begin_at(RbWire& w, uint32_t sim, std::initializer_list<uint32_t> snaps, uint32_t m) {
    for (uint32_t t : snaps) w.snap(t);
    w.set_sim(sim);
    ASSERT_EQ(psx_netplay_rb_begin_rewind(m, 1), 1);
    w.sent_sync();  // the BEGIN
}

}  // namespace

// ---- abort with realignment ----

TEST(RbRealign, PostMismatchWithAMatchedPinRealignsToThePinWithClassZero) {
    RbWire w;
    ASSERT_TRUE(w.open());
    begin_at(w, 100, {64, 80, 96}, 98);
    const uint32_t load = hvnt_rb_get_load_tick(g_rb);
    ASSERT_EQ(pin_baseline_from_ring(load), 1);
    g_episode_baseline_matched = 1;
    g_rewind_cooldown_until = 500;
    w.log_begin();
    abort_episode_realign("post core diverge local=00000001 peer=00000002");
    const std::string log = w.log_end();
    const auto aborts = aborts_sent(w);
    ASSERT_EQ(aborts.size(), 1u);
    EXPECT_EQ(aborts[0].w1, 0u) << "matched realign";
    EXPECT_EQ(aborts[0].w2, load);
    EXPECT_EQ(g_rewind_cooldown_until, 0u);
    EXPECT_EQ(g_live_realign_pending, 1u);
    EXPECT_EQ(g_pending_load_tick, load);
    EXPECT_EQ(hvnt_session_sim_tick(w.local()), load + 1);
    EXPECT_FALSE(hvbe_snap_ring_has(g_snaps, 96)) << "evidence after the realign tick is dropped";
    EXPECT_EQ(count_lines(log, "vessik: rb POST-DIVERGE diag"), 1);
    EXPECT_EQ(count_lines(log, "vessik: rb rewind cooldown cleared"), 1);
}

TEST(RbRealign, FirstBaselineMismatchCapsTheForkAndRealignsBelowIt) {
    RbWire w;
    ASSERT_TRUE(w.open());
    begin_at(w, 100, {48, 64, 80, 96}, 98);
    const uint32_t load = hvnt_rb_get_load_tick(g_rb);
    abort_episode_realign("baseline mismatch local=1 peer=2");
    EXPECT_EQ(g_bl_fork_cap, load);
    const auto aborts = aborts_sent(w);
    ASSERT_EQ(aborts.size(), 1u);
    EXPECT_EQ(aborts[0].w1, 1u);
    EXPECT_LT(aborts[0].w2, load);
    EXPECT_EQ(g_pending_load_tick, aborts[0].w2);
    EXPECT_EQ(g_rewind_cooldown_until, 100u + 24u);
    EXPECT_EQ(g_bl_mismatch_streak, 1u);
}

TEST(RbRealign, RepeatedBaselineFailuresAtOneForkEscalateToAKeepLiveDesync) {
    RbWire w;
    ASSERT_TRUE(w.open());
    for (uint32_t t : {16u, 32u, 48u}) w.snap(t);
    g_bl_fork_cap = 64;
    struct Step {
        uint32_t cooldown;
        bool realigned;
    };
    const Step steps[] = {{24, true}, {48, true}, {48, true}, {600, false}};
    for (const Step& step : steps) {
        w.set_sim(200);
        g_rewind_cooldown_until = 0;
        g_live_realign_pending = 0;
        w.log_begin();
        abort_episode_realign("baseline mismatch local=1 peer=2");
        const std::string log = w.log_end();
        EXPECT_EQ(g_rewind_cooldown_until, 200u + step.cooldown) << "failure " << g_fork_streak;
        EXPECT_EQ(g_live_realign_pending, step.realigned ? 1u : 0u) << "failure " << g_fork_streak;
        if (!step.realigned) {
            EXPECT_EQ(count_lines(log, "vessik: rb DESYNC — unrecoverable fork at tick=64 (4 consecutive"), 1);
            EXPECT_EQ(count_lines(log, "keep-live, cooldown 600 ticks"), 1);
        }
    }
    EXPECT_EQ(g_bl_fork_cap, 64u) << "the fork stays capped";
}

TEST(RbRealign, NoSnapshotBelowTheCapAbortsWithClassThreeAndNoRealign) {
    RbWire w;
    ASSERT_TRUE(w.open());
    begin_at(w, 100, {32, 48, 96}, 98);
    g_bl_fork_cap = 16;
    w.log_begin();
    abort_episode_realign("verify timeout (peer POST missing)");
    EXPECT_EQ(count_lines(w.log_end(), "class=3"), 1);
    const auto aborts = aborts_sent(w);
    ASSERT_EQ(aborts.size(), 1u);
    EXPECT_EQ(aborts[0].w1, 3u);
    EXPECT_EQ(aborts[0].w2, 0u);
    EXPECT_EQ(g_live_realign_pending, 0u);
    EXPECT_EQ(g_rewind_cooldown_until, 100u + 90u);
    EXPECT_FALSE(hvnt_rb_is_active(g_rb)) << "the abort still happens";
}

TEST(RbRealign, TwoResimDivergencesAtOneTickDeclareTheStorm) {
    RbWire w;
    ASSERT_TRUE(w.open());
    for (uint32_t t : {64u, 80u, 96u}) w.snap(t);
    g_wm.agreed_valid = 1;
    g_wm.agreed_through = 96;
    w.set_sim(130);
    abort_episode_realign("resim core mismatch sim=120 local=1 peer=2");
    EXPECT_EQ(g_resim_diverge_streak, 1u);
    EXPECT_EQ(g_rewind_cooldown_until, 130u + 24u) << "the first one is a counted realign";
    EXPECT_EQ(psx_netplay_rb_fmv_desync_hold(), 0);
    w.set_sim(130);
    w.log_begin();
    abort_episode_realign("resim core mismatch sim=120 local=1 peer=2");
    EXPECT_EQ(count_lines(w.log_end(), "vessik: rb DESYNC — resim diverge storm sim=120 (2× same tick"), 1);
    EXPECT_EQ(g_rewind_cooldown_until, 130u + 600u);
    EXPECT_EQ(g_fmv.platform_nondet, 1u);
    EXPECT_EQ(psx_netplay_rb_fmv_desync_hold(), 1);
}

TEST(RbRealign, APeerAbortBelowOurWatermarkRollsItBack) {
    RbWire w;
    ASSERT_TRUE(w.open(0));
    for (uint32_t t : {48u, 64u, 80u, 96u}) w.snap(t);
    w.set_sim(110);
    g_wm.agreed_valid = 1;
    g_wm.agreed_through = 96;
    w.log_begin();
    w.peer_sync((3u << 3) | 1u, 1, 70, 0, 0, RB_SYNC_ABORT);
    w.pump();
    const std::string log = w.log_end();
    EXPECT_EQ(count_lines(log, "vessik: rb peer abort realign honor 70 (snap=64, agreed was 96"), 1);
    EXPECT_EQ(g_wm.agreed_through, 64u) << "rolled back to 70, then clamped to the realign tick";
    EXPECT_EQ(g_wm.agreed_span_lo, 64u);
    EXPECT_EQ(g_live_realign_pending, 1u);
    EXPECT_EQ(g_pending_load_tick, 64u);
    EXPECT_EQ(g_rewind_cooldown_until, 110u + 24u) << "class 1 cooldown";
}

TEST(RbRealign, ARealignTickWithoutSnapshotIsNeverQueued) {
    RbWire w;
    ASSERT_TRUE(w.open());
    w.set_sim(50);
    w.log_begin();
    schedule_live_realign(40, "test");
    EXPECT_EQ(count_lines(w.log_end(), "vessik: rb realign SKIPPED tick=40 — snap missing (test)"), 1);
    EXPECT_EQ(g_live_realign_pending, 0u);
    EXPECT_EQ(hvnt_session_sim_tick(w.local()), 50u);
}

// Every realignment that is queued counts once under its cause (the reason without its numbers);
// one that finds no snapshot is not a realignment.
TEST(RbRecovery, QueuedRealignmentsCountUnderTheirCauses) {
    RbWire w;
    ASSERT_TRUE(w.open());
    psx_netplay_recovery_reset();
    begin_at(w, 100, {48, 64, 80, 96}, 98);
    w.log_begin();
    abort_episode_realign("baseline mismatch local=1 peer=2");
    schedule_live_realign(40, "test");  // no snapshot of 40
    schedule_live_realign(48, "verify timeout (peer POST missing)");
    schedule_live_realign(48, "baseline mismatch tick=48");
    const std::string log = w.log_end();
    PsxNetplayRecoveryCounts c;
    psx_netplay_recovery_counts(&c);
    EXPECT_EQ(c.realignments, 3u);
    EXPECT_EQ(c.heals, 0u);
    ASSERT_EQ(c.realignment_cause_count, 2u);
    EXPECT_STREQ(c.realignment_causes[0].text, "baseline mismatch");
    EXPECT_EQ(c.realignment_causes[0].count, 2u);
    EXPECT_STREQ(c.realignment_causes[1].text, "verify timeout");
    EXPECT_EQ(c.realignment_causes[1].count, 1u);
    EXPECT_EQ(count_lines(log, "vessik: rb recovery realignment #"), 3) << log;
    psx_netplay_recovery_reset();
    psx_netplay_recovery_counts(&c);
    EXPECT_EQ(c.realignments + c.realignment_cause_count, 0u);
}

TEST(RbRecovery, ACauseIsTheReasonWithoutItsNumbers) {
    const struct {
        const char* reason;
        const char* cause;
    } cases[] = {
        {"resim core mismatch sim=1234 local=0a peer=0b", "resim core mismatch"},
        {"FMV media load=300", "FMV media"},
        {"ready timeout (peer never ACK'd baseline)", "ready timeout"},
        {"tip-extend abandon", "tip-extend abandon"},
        {"post core diverge local=00000001 peer=00000002", "post core diverge"},
        {"", "other"},
        {nullptr, "other"},
        {"123", "other"},
        {"a cause far longer than the forty-seven characters a cause may hold", "a cause far longer than the forty-seven charact"},
    };
    for (const auto& c : cases) {
        char out[48];
        psx_netplay_recovery_cause_of(c.reason, out);
        EXPECT_STREQ(out, c.cause) << (c.reason ? c.reason : "(null)");
    }
}

// Past the last cause slot, new causes count together as "other".
TEST(RbRecovery, CausesBeyondTheTableCountAsOther) {
    psx_netplay_recovery_reset();
    const char* causes[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "a"};
    for (const char* c : causes) psx_netplay_recovery_note_heal(1, c);
    PsxNetplayRecoveryCounts r;
    psx_netplay_recovery_counts(&r);
    EXPECT_EQ(r.heals, 10u);
    ASSERT_EQ(r.heal_cause_count, uint32_t(PSX_NETPLAY_RECOVERY_CAUSES));
    EXPECT_STREQ(r.heal_causes[0].text, "a");
    EXPECT_EQ(r.heal_causes[0].count, 2u);
    EXPECT_STREQ(r.heal_causes[PSX_NETPLAY_RECOVERY_CAUSES - 1].text, "other");
    EXPECT_EQ(r.heal_causes[PSX_NETPLAY_RECOVERY_CAUSES - 1].count, 2u) << "h and i";
    psx_netplay_recovery_reset();
}

namespace {

// The fake machine at tick 64, snapshotted into the ring at a safe point as a finished frame's
// owed snapshot is (the tests below load it back and compare its digest).
void take_machine_snapshot_64(RbWire& w) {
    w.set_sim(64);
    machine().set_state(64, 0x80010000u);
    g_pending_save_tick = 64;
    g_pending_save_valid = 1;
    psx_netplay_rb_poll(w.cpu_ptr, 0x80010000u);
    ASSERT_TRUE(hvbe_snap_ring_has(g_snaps, 64));
}

}  // namespace

// The device service pumps the session inside a running frame, so a peer's ABORT can be taken
// there. That frame belongs to the timeline the realignment abandons: its admission stops counting
// and its safe points load nothing. The load waits for the next frame's admission, so the tick it
// resumes into is admitted with its own pads rather than run on the abandoned frame's.
TEST(RbRealign, APeerAbortTakenInsideAFrameLoadsAtTheNextAdmission) {
    RbWire w;
    ASSERT_TRUE(w.open(0));
    ASSERT_NO_FATAL_FAILURE(take_machine_snapshot_64(w));
    const uint32_t at_64 = machine().digest();

    w.set_sim(75);
    machine().set_state(75, 0x80020000u);
    g_np.admitted = 1;  // the frame of tick 75 is running
    w.peer_sync((3u << 3) | 1u, 1, 64, 0, 0, RB_SYNC_ABORT);
    w.pump();
    ASSERT_EQ(g_live_realign_pending, 1u);
    EXPECT_EQ(hvnt_session_sim_tick(w.local()), 65u);
    EXPECT_EQ(g_np.admitted, 0) << "the running frame's admission no longer counts";

    const int loads = machine().loads;
    psx_netplay_rb_poll(w.cpu_ptr, 0x80020000u);  // a safe point of the running frame
    psx_netplay_rb_flush_resume();
    EXPECT_EQ(machine().loads, loads) << "nothing is loaded inside the frame";
    EXPECT_TRUE(machine().resumed.empty()) << "nothing resumes inside the frame";
    EXPECT_NE(machine().digest(), at_64);

    EXPECT_EQ(psx_netplay_rb_try_admit(), 0) << "the next frame's admission loads; the driver admits the frame";
    EXPECT_EQ(machine().loads, loads + 1);
    EXPECT_EQ(machine().digest(), at_64);
    EXPECT_EQ(g_pending_resume_valid, 1u);
    EXPECT_EQ(hvnt_session_sim_tick(w.local()), 65u);
}

// The same ABORT taken by the live frame end's own pump: the frame it closes belongs to the abandoned
// timeline, so it does not advance the tick the realignment set; the next
// admission loads and runs the tick after the loaded one.
TEST(RbRealign, APeerAbortTakenAtALiveFrameEndLeavesTheTickToTheLoad) {
    RbWire w;
    ASSERT_TRUE(w.open(0));
    ASSERT_NO_FATAL_FAILURE(take_machine_snapshot_64(w));

    const PsxNetplayState saved = g_np;
    g_np.active = 1;
    g_np.rollback = 1;
    g_np.session = w.local();
    np_frame_commit_reset();
    w.set_sim(75);
    machine().set_state(75, 0x80020000u);
    g_np.admitted = 1;  // the frame of tick 75 ran
    w.peer_sync((3u << 3) | 1u, 1, 64, 0, 0, RB_SYNC_ABORT);
    psx_netplay_finish_frame();
    EXPECT_EQ(g_live_realign_pending, 1u);
    EXPECT_EQ(hvnt_session_sim_tick(w.local()), 65u) << "the realignment's tick, not one past it";
    EXPECT_EQ(g_np.admitted, 0);
    np_frame_commit_reset();
    g_np = saved;
}

// ---- media keyframes ----

namespace {

// An active media-keyframe episode loading at `load`, as the begin sets it up.
void media_episode(RbWire& w, uint32_t load) {
    w.snap(load);
    w.set_sim(load + 8);
    ASSERT_EQ(psx_netplay_rb_begin_rewind(load + 2, 1), 1);
    ASSERT_EQ(hvnt_rb_get_load_tick(g_rb), load);
    g_wire.media_kf_episode = 1;
    g_wire.media_kf_ready = g_wire.media_kf_host_armed = g_wire.media_kf_sending = 0;
}

uint32_t ring_crc(uint32_t tick, size_t* size) {
    const uint8_t* blob = hvbe_snap_ring_peek(g_snaps, tick, size);
    return blob ? hvnt_checksum(blob, *size) : 0;
}

}  // namespace

TEST(RbMediaKeyframe, AMatchingProbeSealsTheLocalCopyAndAWrongSizeAsksForTheBytes) {
    RbWire w;
    ASSERT_TRUE(w.open(1));
    media_episode(w, 64);
    size_t size = 0;
    const uint32_t crc = ring_crc(64, &size);
    EXPECT_EQ(psx_netplay_rb_media_kf_busy(), 1);
    EXPECT_EQ(psx_netplay_rb_media_kf_probe_match(uint32_t(size) + 1, crc), 0);
    EXPECT_EQ(g_wire.media_kf_ready, 0u);
    EXPECT_EQ(psx_netplay_rb_media_kf_probe_match(uint32_t(size), crc ^ 1u), 0);
    EXPECT_EQ(psx_netplay_rb_media_kf_probe_match(uint32_t(size), crc), 1);
    EXPECT_EQ(g_wire.media_kf_ready, 1u);
    EXPECT_EQ(psx_netplay_rb_media_kf_busy(), 0);
    EXPECT_TRUE(media_crc_has(64));
    EXPECT_EQ(g_media_crc_peer_match_through, 64u);
    EXPECT_EQ(g_pin_tick, 64u);
}

TEST(RbMediaKeyframe, TheHostProbesThenTransfersWhenThePeerDiffers) {
    for (const int peer_match : {0, 1}) {
        SCOPED_TRACE(peer_match);
        RbWire w;
        ASSERT_TRUE(w.open(0));
        media_episode(w, 64);
        size_t size = 0;
        const uint32_t crc = ring_crc(64, &size);
        w.log_begin();
        w.pump();  // the probe
        w.sent_sync();
        uint8_t kind = 0, sub = 0;
        uint32_t psize = 0, phash = 0;
        ASSERT_EQ(hvnt_session_state_probe_pending(w.peer(), &kind, &sub, &psize, &phash), 1);
        EXPECT_EQ(kind, 3);
        EXPECT_EQ(psize, uint32_t(size));
        EXPECT_EQ(phash, crc);
        hvnt_session_state_probe_reply(w.peer(), peer_match);
        w.deliver();
        w.pump();
        const std::string log = w.log_end();
        EXPECT_EQ(count_lines(log, "vessik: rb MEDIA-KF probe load=64"), 1);
        EXPECT_EQ(g_wire.media_kf_ready, 1u);
        if (peer_match) {
            EXPECT_EQ(count_lines(log, "vessik: rb MEDIA-KF hash match load=64 — local pin sealed"), 1);
            EXPECT_EQ(g_wire.media_kf_sending, 0u);
            EXPECT_EQ(g_media_crc_peer_match_through, 64u);
        } else {
            EXPECT_EQ(count_lines(log, "vessik: rb MEDIA-KF transfer start load=64"), 1);
            EXPECT_EQ(g_wire.media_kf_sending, 1u);
            EXPECT_EQ(hvnt_session_state_busy(w.local()), 1);
        }
    }
}

// A host follows episodes during its save arm, whose probe stays open: a keyframe probe in its
// place would take the guest's answer from the barrier.
TEST(RbMediaKeyframe, TheHostSendsNoProbeOverItsSaveArm) {
    RbWire w;
    ASSERT_TRUE(w.open(0));
    media_episode(w, 64);
    const PsxNetplayState saved = g_np;
    g_np.active = g_np.rollback = g_np.is_host = 1;
    g_np.session = w.local();
    g_np.barrier_state = kNpSaveArmed;
    ASSERT_EQ(hvnt_session_state_probe(w.local(), 0, 1, 0, 80), 0);  // the arm
    w.sent_sync();
    ASSERT_EQ(hvnt_session_state_probe_reply(w.peer(), 1), 0);  // the guest's save is written
    w.deliver();
    w.log_begin();
    w.pump();
    EXPECT_EQ(count_lines(w.log_end(), "vessik: rb MEDIA-KF probe"), 0);
    int written = 0;
    EXPECT_EQ(hvnt_session_state_probe_take_reply(w.local(), &written), 1);
    EXPECT_EQ(written, 1);
    g_np = saved;
}

TEST(RbMediaKeyframe, ImagesFailingTheIntegrityCheckAbortTheEpisode) {
    RbWire w;
    ASSERT_TRUE(w.open(1));
    media_episode(w, 64);
    machine().reject_images = true;
    const uint8_t bytes[32] = {1, 2, 3};
    w.log_begin();
    EXPECT_EQ(psx_netplay_rb_media_kf_on_ready(bytes, sizeof bytes), 1);
    EXPECT_EQ(count_lines(w.log_end(), "vessik: rb MEDIA-KF install reject load=64 bytes=32 — rejected by the test"), 1);
    EXPECT_FALSE(hvnt_rb_is_active(g_rb));
    EXPECT_NE(g_pin_size, sizeof bytes) << "nothing installed";
}

TEST(RbMediaKeyframe, ReceivedBytesBecomeThePinAndTheRingSnapshot) {
    RbWire w;
    ASSERT_TRUE(w.open(1));
    media_episode(w, 64);
    uint8_t bytes[48];
    for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = uint8_t(0xC0 + i);
    EXPECT_EQ(psx_netplay_rb_media_kf_on_ready(bytes, sizeof bytes), 1);
    EXPECT_EQ(g_wire.media_kf_ready, 1u);
    ASSERT_EQ(g_pin_size, sizeof bytes);
    EXPECT_EQ(std::memcmp(g_pin_data, bytes, sizeof bytes), 0);
    size_t size = 0;
    const uint8_t* blob = hvbe_snap_ring_peek(g_snaps, 64, &size);
    ASSERT_EQ(size, sizeof bytes);
    EXPECT_EQ(std::memcmp(blob, bytes, sizeof bytes), 0);
}

TEST(RbMediaKeyframe, TheMatchedRingKeepsThe32NewestTicksAndUpdatesInPlace) {
    RbWire w;
    ASSERT_TRUE(w.open());
    const uint8_t a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
    for (uint32_t t = 1; t <= 40; ++t) media_crc_record(t, a, sizeof a);
    EXPECT_EQ(g_media_crc_n, 32u);
    EXPECT_FALSE(media_crc_has(8));
    EXPECT_TRUE(media_crc_has(9));
    media_crc_record(20, b, sizeof b);
    EXPECT_EQ(g_media_crc_n, 32u);
    EXPECT_TRUE(media_crc_has(9)) << "a repeated tick does not evict";
}

TEST(RbMediaKeyframe, TheSwitchOffMeansNoMediaEpisodesAndASnapshotEvery4Ticks) {
    {
        RbWire w;
        ASSERT_TRUE(w.open());
        EXPECT_EQ(fmv_media_snap_interval(), 2u);
        machine().media = true;
        EXPECT_EQ(rb_begin_media_kf_episode(70, 64), 1);
    }
    EnvSwitch off("PSX_NET_FMV_MEDIA_KF", "0");
    RbWire w;
    ASSERT_TRUE(w.open());
    EXPECT_EQ(fmv_media_snap_interval(), 4u);
    machine().media = true;
    EXPECT_EQ(rb_begin_media_kf_episode(70, 64), 0);
    EXPECT_EQ(g_wire.media_kf_episode, 0u);
}

namespace {

// The guest's side of the keyframe exchange, answered by its barrier pump; the test plays the host.
class GuestKeyframe {
public:
    explicit GuestKeyframe(RbWire& w) : w_(w), saved_(g_np) {
        g_np.active = g_np.rollback = 1;
        g_np.is_host = 0;
        g_np.session = w.local();
        g_np.barrier_state = kNpBarrierIdle;
    }
    ~GuestKeyframe() { g_np = saved_; }

    // Carries what each side sent to the other for a few rounds.
    void exchange() {
        for (int i = 0; i < 4; ++i) {
            w_.deliver();
            np_barrier_pump();
            w_.sent_sync();  // lets the host's session take the guest's answers
        }
    }
    // The host's probe of `size`/`crc`, left once the guest answered; the guest's answer, or -1.
    int probe(uint32_t size, uint32_t crc) {
        if (hvnt_session_state_probe(w_.peer(), kNpKindMediaKeyframe, 0, size, crc) != 0) return -1;
        int match = -1;
        for (int i = 0; i < 20 && !hvnt_session_state_probe_take_reply(w_.peer(), &match); ++i) exchange();
        hvnt_session_state_probe_finish(w_.peer());
        return match;
    }
    // A copy of that probe arriving after the host left it.
    void late_copy(uint32_t size, uint32_t crc) {
        hvnt_session_state_probe(w_.peer(), kNpKindMediaKeyframe, 0, size, crc);
        hvnt_session_state_probe_finish(w_.peer());
        exchange();
    }

private:
    RbWire& w_;
    PsxNetplayState saved_;
};

// A keyframe image of the host's that differs from every snapshot the guest holds.
struct HostImage {
    uint8_t bytes[48];
    explicit HostImage(uint8_t first) {
        for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = uint8_t(first + i);
    }
    uint32_t crc() const { return hvnt_checksum(bytes, sizeof bytes); }
};

}  // namespace

// The host repeats an open probe until the answer reaches it, so a copy can reach the guest after
// the keyframe was sealed, or after the episode ended. Held open, it kept the guest's session busy
// waiting for an end or a transfer the host never sends, and no inputs went out. The copy can also
// outlast a netplay load that restarted the controller: the session, and its host, go on.
TEST(RbMediaKeyframe, ALateCopyOfAnAnsweredProbeIsAnsweredAndLeft) {
    enum Case { kSealedByMatch, kSealedByTransfer, kEpisodeOver, kRestartedAfterLoad };
    for (const Case c : {kSealedByMatch, kSealedByTransfer, kEpisodeOver, kRestartedAfterLoad}) {
        SCOPED_TRACE(c);
        RbWire w;
        ASSERT_TRUE(w.open(1));
        media_episode(w, 64);
        GuestKeyframe guest(w);
        size_t size = 0;
        uint32_t crc = ring_crc(64, &size);
        const HostImage host_image(0xA0);
        if (c == kSealedByTransfer) {
            size = sizeof host_image.bytes;
            crc = host_image.crc();
        }
        ASSERT_EQ(guest.probe(uint32_t(size), crc), c == kSealedByTransfer ? 0 : 1);
        if (c == kSealedByTransfer) {
            ASSERT_EQ(hvnt_session_state_begin(w.peer(), kNpKindMediaKeyframe, 0, host_image.bytes, uint32_t(size)), 0);
            for (int i = 0; i < 20 && !g_wire.media_kf_ready; ++i) guest.exchange();
            guest.exchange();
            hvnt_session_state_finish(w.peer(), 0);  // the host's sent transfer
        }
        ASSERT_EQ(g_wire.media_kf_ready, 1u);
        guest.exchange();
        ASSERT_EQ(hvnt_session_state_busy(w.local()), 0) << "the exchange itself ended";
        if (c == kEpisodeOver) abort_episode("test");
        if (c == kRestartedAfterLoad) psx_netplay_rb_restart_after_load();

        int held_by_copy[2];
        testing::internal::CaptureStdout();  // takes the test's own reports too: checked after it
        for (int& held : held_by_copy) {
            guest.late_copy(uint32_t(size), crc);
            held = hvnt_session_state_busy(w.local());
        }
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(held_by_copy[0], 0) << "the first copy holds the guest's session";
        EXPECT_EQ(held_by_copy[1], 0) << "the second copy holds the guest's session";
        EXPECT_EQ(count_lines(log, "vessik: netplay MEDIA-KF probe — late copy answered again"), 1);
        EXPECT_EQ(count_lines(log, "vessik: netplay MEDIA-KF probe — match"), 0);
        // The copy is answered again as the keyframe stands, should the first answer have been lost.
        EXPECT_EQ(guest.probe(uint32_t(size), crc), c == kEpisodeOver || c == kRestartedAfterLoad ? 0 : 1);
    }
}

// The host can be ahead: a probe reaching a guest before it follows the episode is answered with a
// miss and the guest waits for the transfer, which it installs once the episode runs.
TEST(RbMediaKeyframe, AProbeAheadOfTheGuestsEpisodeWaitsForTheTransfer) {
    RbWire w;
    ASSERT_TRUE(w.open(1));
    GuestKeyframe guest(w);
    const HostImage host_image(0xB0);
    EXPECT_EQ(guest.probe(sizeof host_image.bytes, host_image.crc()), 0);
    EXPECT_EQ(hvnt_session_state_busy(w.local()), 1) << "the guest waits for the host's keyframe";
    media_episode(w, 64);
    ASSERT_EQ(
        hvnt_session_state_begin(w.peer(), kNpKindMediaKeyframe, 0, host_image.bytes, sizeof host_image.bytes), 0);
    for (int i = 0; i < 20 && !g_wire.media_kf_ready; ++i) guest.exchange();
    EXPECT_EQ(g_wire.media_kf_ready, 1u);
    EXPECT_EQ(g_pin_size, sizeof host_image.bytes);
}

// One fork can be rewound to again from the same snapshot: the new episode's probe then carries
// the size and checksum the guest answered before, yet it is a real probe the guest must seal on.
TEST(RbMediaKeyframe, TheSameForkRewoundAgainIsProbedAfresh) {
    RbWire w;
    ASSERT_TRUE(w.open(1));
    media_episode(w, 64);
    GuestKeyframe guest(w);
    size_t size = 0;
    const uint32_t crc = ring_crc(64, &size);
    ASSERT_EQ(guest.probe(uint32_t(size), crc), 1);
    abort_episode("test");
    media_episode(w, 64);
    ASSERT_EQ(ring_crc(64, &size), crc) << "the second episode loads the same image";
    ASSERT_EQ(g_wire.media_kf_ready, 0u);
    EXPECT_EQ(guest.probe(uint32_t(size), crc), 1);
    EXPECT_EQ(g_wire.media_kf_ready, 1u) << "the keyframe of the new episode is sealed";
    EXPECT_EQ(psx_netplay_rb_media_kf_busy(), 0);
}

// ---- FMV windows ----

namespace {

// Media from 900 until the movie ends at 1000 (the first tick without media).
void movie_ending_at_1000(RbWire& w) {
    machine().media = true;
    for (uint32_t t = 900; t < 1000; t += 20) {
        w.set_sim(t);
        EXPECT_EQ(psx_netplay_rb_lockstep_no_invent(), 1);
    }
    machine().media = false;
    w.set_sim(1000);
    psx_netplay_rb_lockstep_no_invent();
}

void confirm(RbWire& w, uint32_t first, uint32_t last) {
    for (uint32_t t = first; t <= last; ++t) {
        hvnt_hc_note_local(&w.hc, t, 0x7000 + t);
        hvnt_hc_note_peer(&w.hc, t, 0x7000 + t);
    }
}

}  // namespace

TEST(RbFmv, CoresConfirmingAfterTheMovieReleaseWithTheUnlockGrace) {
    RbWire w;
    ASSERT_TRUE(w.open());
    movie_ending_at_1000(w);
    EXPECT_EQ(g_fmv.settle_until, 1024u);
    EXPECT_EQ(g_fmv.lockstep_until, 1180u);
    for (uint32_t t : {1001u, 1100u, 1179u, 1185u}) {
        w.set_sim(t);
        EXPECT_EQ(psx_netplay_rb_lockstep_no_invent(), 1) << t;
    }
    confirm(w, 1001, 1016);
    w.set_sim(1190);
    w.log_begin();
    EXPECT_EQ(psx_netplay_rb_lockstep_no_invent(), 1);
    EXPECT_EQ(count_lines(w.log_end(), "vessik: rb FMV lockstep RELEASE sim=1190 streak=16"), 1);
    EXPECT_EQ(g_fmv.lockstep_until, 1254u);
    EXPECT_EQ(psx_netplay_rb_fmv_unlock_grace_active(), 1);
    w.set_sim(1254);
    EXPECT_EQ(psx_netplay_rb_lockstep_no_invent(), 0);
    EXPECT_EQ(psx_netplay_rb_fmv_desync_hold(), 0);
}

TEST(RbFmv, CoresThatNeverConfirmHoldADesyncThatExpiresAfter600Ticks) {
    RbWire w;
    ASSERT_TRUE(w.open());
    movie_ending_at_1000(w);
    w.set_sim(1299);
    psx_netplay_rb_lockstep_no_invent();
    EXPECT_EQ(g_fmv.lockstep_released, 0u);
    EXPECT_EQ(psx_netplay_rb_fmv_desync_hold(), 0);
    w.set_sim(1300);
    w.log_begin();
    EXPECT_EQ(psx_netplay_rb_lockstep_no_invent(), 1);
    EXPECT_EQ(count_lines(w.log_end(), "vessik: rb DESYNC — FMV lockstep MAX unmatched sim=1300"), 1);
    EXPECT_EQ(g_rewind_cooldown_until, 1900u);
    EXPECT_EQ(psx_netplay_rb_fmv_desync_hold(), 1);
    EXPECT_EQ(psx_netplay_rb_fmv_defer_rewind(), 1);
    w.set_sim(1899);
    EXPECT_EQ(psx_netplay_rb_fmv_desync_hold(), 1);
    w.set_sim(1900);
    EXPECT_EQ(psx_netplay_rb_fmv_desync_hold(), 0);
    EXPECT_EQ(g_rewind_cooldown_until, 0u) << "the expiry clears the cooldown";
}

TEST(RbFmv, ACompletedNetplaySaveClearsTheDesyncHold) {
    RbWire w;
    ASSERT_TRUE(w.open());
    movie_ending_at_1000(w);
    w.set_sim(1300);
    psx_netplay_rb_lockstep_no_invent();
    ASSERT_EQ(psx_netplay_rb_fmv_desync_hold(), 1);
    psx_netplay_rb_clear_fmv_desync_hold("netplay save complete");
    EXPECT_EQ(psx_netplay_rb_fmv_desync_hold(), 0);
    EXPECT_EQ(psx_netplay_rb_rewind_suppressed(), 0);
}

TEST(RbFmv, RewindsWaitDuringMediaOnlyWithoutMediaKeyframes) {
    {
        RbWire w;
        ASSERT_TRUE(w.open());
        machine().media = true;
        EXPECT_EQ(psx_netplay_rb_fmv_defer_rewind(), 0);
        EXPECT_EQ(psx_netplay_rb_fmv_episode_unsafe(950), 0);
    }
    EnvSwitch off("PSX_NET_FMV_MEDIA_KF", "0");
    RbWire w;
    ASSERT_TRUE(w.open());
    for (uint32_t t : {900u, 916u, 932u}) w.snap(t);
    machine().media = true;
    w.set_sim(950);
    EXPECT_EQ(psx_netplay_rb_fmv_defer_rewind(), 1);
    EXPECT_EQ(psx_netplay_rb_fmv_episode_unsafe(940), 1);
    w.log_begin();
    EXPECT_EQ(psx_netplay_rb_begin_rewind(945, 1), 0);
    EXPECT_EQ(count_lines(w.log_end(), "vessik: rb begin REFUSED mismatch=945 — FMV lockstep"), 1);
}

TEST(RbFmv, HealEpisodesAreApplyOnlyAndAFourthLoopAtOneForkIsAStorm) {
    RbWire w;
    ASSERT_TRUE(w.open());
    movie_ending_at_1000(w);
    w.set_sim(1100);
    for (uint32_t loop = 1; loop <= 3; ++loop) {
        psx_netplay_rb_request_post_fmv_heal_kf();
        ASSERT_EQ(g_fmv.request_heal, 1u);
        uint32_t target = 1030;
        EXPECT_EQ(rb_post_fmv_heal_begin(1020, 1010, &target), 0);
        EXPECT_EQ(target, 1010u) << "apply-only";
        EXPECT_EQ(g_fmv.heal_loop_count, loop);
        EXPECT_EQ(g_fmv.heal_kf, 1u);
    }
    psx_netplay_rb_request_post_fmv_heal_kf();
    uint32_t target = 1030;
    w.log_begin();
    EXPECT_EQ(rb_post_fmv_heal_begin(1020, 1010, &target), 1);
    EXPECT_EQ(count_lines(w.log_end(), "vessik: rb DESYNC — post-FMV heal loop storm fork=1020 (4×)"), 1);
    EXPECT_EQ(g_fmv.platform_nondet, 1u);
    EXPECT_EQ(g_rewind_cooldown_until, 1100u + 600u);
    EXPECT_EQ(g_fmv.heal_kf, 0u);
}

TEST(RbFmv, AFirstResimDivergenceAfterTheMovieBeginsAnApplyOnlyKeyframeEpisode) {
    RbWire w;
    ASSERT_TRUE(w.open());
    movie_ending_at_1000(w);
    for (uint32_t t : {1040u, 1056u}) w.snap(t);
    w.set_sim(1100);
    w.log_begin();
    abort_episode_realign("resim core mismatch sim=1060 local=1 peer=2");
    const std::string log = w.log_end();
    EXPECT_EQ(count_lines(log, "vessik: rb post-FMV heal escalate (resim diverge sim=1060"), 1);
    ASSERT_TRUE(hvnt_rb_is_active(g_rb)) << log;
    const uint32_t load = hvnt_rb_get_load_tick(g_rb);
    EXPECT_EQ(hvnt_rb_get_target_tick(g_rb), load) << "apply-only";
    EXPECT_EQ(g_fmv.heal_kf, 1u);
    EXPECT_EQ(g_wire.media_kf_episode, 1u);
    EXPECT_EQ(psx_netplay_rb_media_kf_busy(), 1);
    bool media_begin = false;
    for (const SyncMsg& m : w.sent_sync())
        if (m.kind == RB_SYNC_BEGIN && m.w1 == 1060 && (m.flags & RB_BEGIN_MEDIA_KF)) media_begin = true;
    EXPECT_TRUE(media_begin);
}
