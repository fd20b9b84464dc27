// rb_wire_test.cpp — the message side of the rollback controller against a scripted peer: the
// leader's begin and abort, the pump's intake order and time-outs, following a peer's episode,
// the baseline handshake, follow refusals with joint offers, and the agreed watermark.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "libs/netplay/hvbe_snap_ring.h"
#include "libs/netplay/hvnt_rollback.h"
#include "libs/netplay/hvnt_session.h"
#include "runtime/netplay/netplay_driver_state.h"
#include "runtime/netplay/psx_netplay_rb.h"
#include "runtime/netplay/psx_netplay_rb_wire.h"
#include "tests/netplay/rb_fixture.h"
#include "tests/netplay/rb_wire_fixture.h"

using namespace psx_rb;
using rb_test::count_lines;
using rb_test::machine;
using rb_test::RbWire;
using rb_test::SyncMsg;

namespace {

constexpr uint32_t kPeerTag1 = (1u << 3) | 1u;  // the peer's (seat 1) first episode

std::vector<SyncMsg> of_kind(const std::vector<SyncMsg>& all, uint8_t kind) {
    std::vector<SyncMsg> out;
    for (const SyncMsg& m : all)
        if (m.kind == kind) out.push_back(m);
    return out;
}

// A controller at tick `sim` holding snapshots of `snaps`.
void prepare(RbWire& w, uint32_t sim, std::initializer_list<uint32_t> snaps) {
    for (uint32_t t : snaps) w.snap(t);
    w.set_sim(sim);
}

// Both seats' inputs of ticks 0..newest in the controller's input history, each tick's buttons
// its own, as a match that played through `newest` leaves them.
uint16_t played_buttons(uint32_t tick) { return uint16_t(0xFFFF ^ (tick & 0x3FF)); }
void play_through(RbWire& w, uint32_t newest) {
    for (uint32_t t = 0; t <= newest; ++t)
        for (int seat = 0; seat < 2; ++seat) {
            HvntInputFrame f{};
            f.tick = t;
            f.buttons = played_buttons(t);
            f.present = 1;
            hvnt_ih_put(&w.history, seat, &f);
        }
}

}  // namespace

// ---- the leader's begin and abort ----

// An episode loading at 150 replays its span 150..174 from the input history, which keeps
// HVNT_IH_TICKS ticks: once tick 150 + HVNT_IH_TICKS has been played, tick 150's slot holds it
// (deeper than any load from the snapshot ring reaches). The episode still begins, for the leader
// and for a follower alike: a fork's load can never rise past the fork's tick, so refusing a load
// this deep would leave the fork unrepaired for good while the match runs on. The row no longer
// held is sealed as the seat's idle input on both sides (each side exports its own seat's rows), so
// the replay stays in step; every row still held is the one played.
TEST(RbBegin, AnEpisodeBeyondTheInputHistoryStillBegins) {
    for (const bool leader : {true, false}) {
        for (const uint32_t newest : {150 + HVNT_IH_TICKS - 1, 150 + HVNT_IH_TICKS}) {
            const bool held = newest - 150 < HVNT_IH_TICKS;
            RbWire w;
            ASSERT_TRUE(w.open());
            prepare(w, newest + 1, {150});
            play_through(w, newest);
            w.log_begin();
            if (leader) {
                EXPECT_EQ(psx_netplay_rb_begin_rewind(160, 1), 1) << newest;
            } else {
                w.peer_sync(kPeerTag1, 160, 150, 174, 1, RB_SYNC_BEGIN);
                w.pump();
            }
            const std::string log = w.log_end();
            ASSERT_TRUE(hvnt_rb_is_active(g_rb)) << leader << " " << newest << "\n" << log;
            ASSERT_EQ(hvnt_rb_get_load_tick(g_rb), 150u);
            EXPECT_TRUE(of_kind(w.sent_sync(), RB_SYNC_FOLLOW_NACK).empty()) << leader << " " << newest;
            HvntInputFrame f{};
            for (uint32_t t = 150; t <= 174; ++t) {
                ASSERT_EQ(hvnt_rb_get_sealed_frame(g_rb, 0, t, &f), 1) << t;
                EXPECT_EQ(f.buttons, held || t != 150 ? played_buttons(t) : uint16_t(0xFFFF))
                    << leader << " " << newest << " tick " << t;
            }
        }
    }
}

TEST(RbBegin, AnnouncesTheEpisodeWithItsTagTicksAndSpanCap) {
    RbWire w;
    ASSERT_TRUE(w.open());
    prepare(w, 100, {64, 80, 96});
    w.log_begin();
    ASSERT_EQ(psx_netplay_rb_begin_rewind(98, 1), 1);
    const std::string log = w.log_end();
    EXPECT_EQ(hvnt_rb_get_phase(g_rb), uint32_t(HVNT_RB_SEALING));
    const uint32_t load = hvnt_rb_get_load_tick(g_rb);
    EXPECT_LT(load, 98u);
    EXPECT_LE(hvnt_rb_get_target_tick(g_rb), load + 24);
    EXPECT_EQ(count_lines(log, "vessik: rb begin epoch=8 mismatch=98"), 1);
    const auto begins = of_kind(w.sent_sync(), RB_SYNC_BEGIN);
    ASSERT_FALSE(begins.empty());
    EXPECT_EQ(begins[0].w0, 8u);  // counter 1, seat 0
    EXPECT_EQ(begins[0].w1, 98u);
    EXPECT_EQ(begins[0].w2, load);
    EXPECT_EQ(begins[0].w3, hvnt_rb_get_target_tick(g_rb));
    EXPECT_EQ(begins[0].seat, 1);
    EXPECT_GT(w.sent_seal_row_messages(), 0);
}

TEST(RbBegin, CapsTheSpanAt24TicksPastTheLoad) {
    RbWire w;
    ASSERT_TRUE(w.open());
    prepare(w, 200, {16, 32});
    w.log_begin();
    ASSERT_EQ(psx_netplay_rb_begin_rewind(40, 1), 1);
    const std::string log = w.log_end();
    EXPECT_EQ(hvnt_rb_get_target_tick(g_rb), hvnt_rb_get_load_tick(g_rb) + 24);
    EXPECT_EQ(count_lines(log, "vessik: rb begin SPAN CAP"), 1);
}

TEST(RbBegin, RefusesWithoutSnapshotAndCountsRepeats) {
    RbWire w;
    ASSERT_TRUE(w.open());
    w.set_sim(50);
    w.log_begin();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(psx_netplay_rb_begin_rewind(45, 1), 0);
    EXPECT_EQ(psx_netplay_rb_begin_rewind(46, 1), 0);
    const std::string log = w.log_end();
    EXPECT_EQ(count_lines(log, "no confirmed snap"), 2);
    EXPECT_EQ(count_lines(log, "vessik: rb begin REFUSED (+2 similar for mismatch=45)"), 1);
    EXPECT_FALSE(hvnt_rb_is_active(g_rb));
}

TEST(RbBegin, CooldownRefusesOncePerTick) {
    RbWire w;
    ASSERT_TRUE(w.open());
    prepare(w, 100, {96});
    g_rewind_cooldown_until = 120;
    w.log_begin();
    EXPECT_EQ(psx_netplay_rb_begin_rewind(99, 1), 0);
    EXPECT_EQ(psx_netplay_rb_begin_rewind(99, 1), 0);
    const std::string log = w.log_end();
    EXPECT_EQ(count_lines(log, "vessik: rb begin COOLDOWN mismatch=99 sim=100 until=120"), 1);
    EXPECT_FALSE(hvnt_rb_is_active(g_rb));
}

TEST(RbBegin, BeginIsResentOnTheNextPumpThenEvery40msUntilThePeersBaseline) {
    RbWire w;
    ASSERT_TRUE(w.open());
    prepare(w, 100, {96});
    ASSERT_EQ(psx_netplay_rb_begin_rewind(99, 1), 1);
    const uint32_t tag = hvnt_rb_get_epoch_id(g_rb);
    EXPECT_EQ(of_kind(w.sent_sync(), RB_SYNC_BEGIN).size(), 1u);
    w.pump();
    EXPECT_EQ(of_kind(w.sent_sync(), RB_SYNC_BEGIN).size(), 1u) << "first resend at once";
    w.advance_ms(20);
    w.pump();
    EXPECT_TRUE(of_kind(w.sent_sync(), RB_SYNC_BEGIN).empty()) << "not before 40 ms";
    w.advance_ms(20);
    w.pump();
    EXPECT_EQ(of_kind(w.sent_sync(), RB_SYNC_BEGIN).size(), 1u);
    w.peer_baseline(tag, hvnt_rb_get_load_tick(g_rb), 0x1234, 0);
    w.pump();
    w.sent_sync();
    w.advance_ms(100);
    w.pump();
    EXPECT_TRUE(of_kind(w.sent_sync(), RB_SYNC_BEGIN).empty()) << "none after the peer's baseline";
}

TEST(RbBegin, AbortAnnouncesThreeTimesUnlessItCameFromThePeer) {
    RbWire w;
    ASSERT_TRUE(w.open());
    prepare(w, 100, {96});
    ASSERT_EQ(psx_netplay_rb_begin_rewind(99, 1), 1);
    const uint32_t tag = hvnt_rb_get_epoch_id(g_rb);
    w.sent_sync();
    g_abort_wire_class = 3;
    abort_episode("test");
    EXPECT_FALSE(hvnt_rb_is_active(g_rb));
    EXPECT_EQ(g_abort_wire_class, 1u) << "the announcement resets to class 1";
    const auto aborts = of_kind(w.sent_sync(), RB_SYNC_ABORT);
    ASSERT_EQ(aborts.size(), 1u) << "the session queues identical copies once";
    EXPECT_EQ(aborts[0].w0, tag);
    EXPECT_EQ(aborts[0].w1, 3u);

    ASSERT_EQ(psx_netplay_rb_begin_rewind(99, 1), 1);
    w.sent_sync();
    g_abort_from_peer = 1;
    abort_episode("from peer");
    g_abort_from_peer = 0;
    EXPECT_TRUE(of_kind(w.sent_sync(), RB_SYNC_ABORT).empty());
}

// ---- the pump ----

TEST(RbPump, PeerAbortIsHandledOncePerTagWithTheClassCooldown) {
    RbWire w;
    ASSERT_TRUE(w.open());
    w.set_sim(300);
    // Two copies of one tag (they differ only in a byte the abort does not read).
    w.peer_sync(kPeerTag1, 2, 0, 0, 0, RB_SYNC_ABORT, 0);
    w.peer_sync(kPeerTag1, 2, 0, 0, 0, RB_SYNC_ABORT, 1);
    w.log_begin();
    w.pump();
    EXPECT_EQ(count_lines(w.log_end(), "peer abort (idle) epoch=9 class=2"), 1);
    EXPECT_EQ(g_rewind_cooldown_until, 348u);
    g_rewind_cooldown_until = 0;
    w.peer_sync(kPeerTag1, 2, 0, 0, 0, RB_SYNC_ABORT, 2);  // the same tag later: still ignored
    w.pump();
    EXPECT_EQ(g_rewind_cooldown_until, 0u);
    // An idle side takes the cooldown of classes 2 and 3 only.
    w.peer_sync(kPeerTag1 + 8, 1, 0, 0, 0, RB_SYNC_ABORT);
    w.pump();
    EXPECT_EQ(g_rewind_cooldown_until, 0u);
    w.peer_sync(kPeerTag1 + 16, 3, 0, 0, 0, RB_SYNC_ABORT);
    w.pump();
    EXPECT_EQ(g_rewind_cooldown_until, 390u);
}

TEST(RbPump, ActiveAbortOfClassTwoSetsStreakAndCooldownClassZeroClears) {
    RbWire w;
    ASSERT_TRUE(w.open());
    prepare(w, 100, {96});
    ASSERT_EQ(psx_netplay_rb_begin_rewind(99, 1), 1);
    w.peer_sync(hvnt_rb_get_epoch_id(g_rb), 2, 0, 0, 0, RB_SYNC_ABORT);
    w.pump();
    EXPECT_FALSE(hvnt_rb_is_active(g_rb));
    EXPECT_EQ(g_bl_mismatch_streak, 2u);
    EXPECT_EQ(g_rewind_cooldown_until, 148u);
    EXPECT_TRUE(of_kind(w.sent_sync(), RB_SYNC_ABORT).empty()) << "never echoed";

    g_rewind_cooldown_until = 0;
    ASSERT_EQ(psx_netplay_rb_begin_rewind(99, 1), 1);
    w.peer_sync(hvnt_rb_get_epoch_id(g_rb), 0, 0, 0, 0, RB_SYNC_ABORT);
    w.pump();
    EXPECT_EQ(g_bl_mismatch_streak, 0u);
    EXPECT_EQ(g_rewind_cooldown_until, 0u);
}

TEST(RbPump, CommitsAdvanceThePeerOnlyWhenNewer) {
    RbWire w;
    ASSERT_TRUE(w.open());
    w.peer_sync(kPeerTag1, 0, 0, 0, 0, RB_SYNC_COMMIT);  // tick 0: ignored
    w.pump();
    EXPECT_EQ(g_peer_commit_epoch, -1);
    w.peer_sync(kPeerTag1, 0, 40, 0, 0, RB_SYNC_COMMIT);
    w.pump();
    EXPECT_EQ(g_peer_commit_tick, 40u);
    EXPECT_EQ(g_wm.peer_resolved_through, 40u);
    w.peer_sync(kPeerTag1, 0, 30, 0, 0, RB_SYNC_COMMIT);
    w.pump();
    EXPECT_EQ(g_peer_commit_tick, 40u);
}

TEST(RbPump, RowsBeforeTheirBeginAreStashedAndAppliedWhenItArrives) {
    RbWire w;
    ASSERT_TRUE(w.open());
    prepare(w, 100, {80});
    // Rows first, BEGIN second: control messages are taken before rows, so these rows find their
    // episode already begun in the same pump.
    w.peer_seal_rows(kPeerTag1, 80, 90, 1, 0, 11);
    w.peer_sync(kPeerTag1, 85, 80, 90, 1, RB_SYNC_BEGIN);
    w.log_begin();
    w.pump();
    std::string log = w.log_end();
    EXPECT_EQ(count_lines(log, "seal_rows stashed"), 0);
    EXPECT_TRUE(hvnt_rb_peer_seal_rows_complete(g_rb, 1));
    EXPECT_EQ(hvnt_rb_get_phase(g_rb), uint32_t(HVNT_RB_AWAITING_BASELINE));

    // Rows of a later episode arrive before its BEGIN: stashed, then applied at the begin.
    abort_episode("next");
    w.snap(96);
    w.set_sim(120);
    w.confirm_through(110);  // the abort left the engine resolved through the old target only
    w.peer_seal_rows(kPeerTag1 + 8, 96, 100, 1, 0, 5);
    w.log_begin();
    w.pump();
    w.peer_sync(kPeerTag1 + 8, 98, 96, 100, 1, RB_SYNC_BEGIN);
    w.pump();
    log = w.log_end();
    EXPECT_EQ(count_lines(log, "vessik: rb seal_rows unstash epoch=17"), 1) << log;
    EXPECT_TRUE(hvnt_rb_peer_seal_rows_complete(g_rb, 1));
}

TEST(RbPump, NinthSealStashOverwritesTheLastSlot) {
    RbWire w;
    ASSERT_TRUE(w.open());
    HvntInputFrame rows[2]{};
    for (uint32_t i = 0; i < 9; ++i) rb_stash_seal_rows(100 + i, 0, 1, 1, 0, rows, 2);
    EXPECT_EQ(g_stash_seal_rows[6].epoch, 106u);
    EXPECT_EQ(g_stash_seal_rows[7].epoch, 108u);
    HvntInputFrame many[99]{};
    rb_stash_seal_rows(200, 0, 1, 1, 0, many, 99);  // a count beyond the slot is cut to 24
    EXPECT_EQ(g_stash_seal_rows[7].count, 24);
}

TEST(RbPump, SealTimeoutAbortsAfter4sWithoutPeerProgress) {
    RbWire w;
    ASSERT_TRUE(w.open());
    prepare(w, 100, {96});
    ASSERT_EQ(psx_netplay_rb_begin_rewind(99, 1), 1);
    w.advance_ms(3999);
    w.pump();
    EXPECT_TRUE(hvnt_rb_is_active(g_rb));
    w.advance_ms(1);
    w.log_begin();
    w.pump();
    EXPECT_EQ(count_lines(w.log_end(), "seal timeout (peer missing snap / NACK lost)"), 1);
    EXPECT_FALSE(hvnt_rb_is_active(g_rb));
}

TEST(RbPump, StalePostIsIgnoredAndLoggedOnce) {
    RbWire w;
    ASSERT_TRUE(w.open());
    prepare(w, 100, {96});
    ASSERT_EQ(psx_netplay_rb_begin_rewind(99, 1), 1);
    hvnt_rb_set_phase(g_rb, HVNT_RB_VERIFY);
    const uint32_t tag = hvnt_rb_get_epoch_id(g_rb);
    const uint32_t target = hvnt_rb_get_target_tick(g_rb);
    w.log_begin();
    w.peer_post(tag, target - 1, 1, 2);
    w.pump();
    w.peer_post(tag, target - 2, 1, 2);
    w.pump();
    EXPECT_EQ(count_lines(w.log_end(), "vessik: rb post ignore stale tip="), 1);
    EXPECT_FALSE(g_wire.peer_post_ok);
}

TEST(RbPump, MatchingPostCommitsAndADivergingOneAborts) {
    for (const bool match : {true, false}) {
        RbWire w;
        ASSERT_TRUE(w.open());
        prepare(w, 100, {96});
        ASSERT_EQ(psx_netplay_rb_begin_rewind(99, 1), 1);
        const uint32_t tag = hvnt_rb_get_epoch_id(g_rb);
        const uint32_t target = hvnt_rb_get_target_tick(g_rb);
        hvnt_rb_set_phase(g_rb, HVNT_RB_VERIFY);
        g_wire.local_post_sent = 1;
        g_wire.post_target = target;
        g_wire.post_digest = 0xAAAA;
        g_wire.post_av = 0xBBBB;
        w.log_begin();
        w.peer_post(tag, target, match ? 0xAAAA : 0xCCCC, 0xBBBB);
        w.pump();
        const std::string log = w.log_end();
        if (match) {
            // Nothing is confirmed past the tip: it is held, and the hold's release commits it.
            EXPECT_TRUE(hvnt_rb_is_tip_holding(g_rb));
            EXPECT_EQ(count_lines(log, "vessik: rb tip-hold through="), 1);
            w.advance_ms(2000);
            w.log_begin();
            w.pump();
            EXPECT_EQ(count_lines(w.log_end(), "vessik: rb episode commit"), 1);
            EXPECT_FALSE(hvnt_rb_is_active(g_rb));
            EXPECT_EQ(g_last_commit_epoch, int64_t(tag));
            const auto commits = of_kind(w.sent_sync(), RB_SYNC_COMMIT);
            ASSERT_FALSE(commits.empty());  // sent three times; the peer keeps one
            EXPECT_EQ(commits[0].w2, target);
        } else {
            EXPECT_FALSE(hvnt_rb_is_active(g_rb));
            EXPECT_EQ(count_lines(log, "vessik: rb episode ABORT — post core diverge local=0000aaaa peer=0000cccc"), 1);
        }
    }
}

// A replay whose tip ends where no snapshot could resume (inside a BIOS call) verifies on its POST
// digests instead of aborting, and drops the ring's snapshots of the tip and later, which the
// mispredicted run left; any other reason a pin fails still aborts.
TEST(RbPump, AnUnresumableTipVerifiesUnpinned) {
    for (const bool resumable : {false, true}) {
        RbWire w;
        ASSERT_TRUE(w.open());
        prepare(w, 100, {96, 98, 99});
        ASSERT_EQ(psx_netplay_rb_begin_rewind(99, 1), 1);
        const uint32_t tip = hvnt_rb_get_target_tick(g_rb);
        ASSERT_TRUE(hvbe_snap_ring_has(g_snaps, 99));
        machine().set_state(tip, 0x80010000u);  // a PC in game code
        machine().safe_at = resumable;
        w.log_begin();
        enter_verify_at_tip(tip);
        const std::string log = w.log_end();
        machine().safe_at = true;
        EXPECT_TRUE(hvnt_rb_is_active(g_rb)) << log;
        EXPECT_EQ(hvnt_rb_get_phase(g_rb), uint32_t(HVNT_RB_VERIFY)) << log;
        EXPECT_EQ(g_wire.local_post_sent, 1u);
        EXPECT_EQ(count_lines(log, "vessik: rb episode ABORT"), 0) << log;
        EXPECT_EQ(count_lines(log, "unpinned — no dispatchable PC"), resumable ? 0 : 1) << log;
        EXPECT_EQ(g_pin_valid && g_pin_tick == tip, resumable) << log;
        EXPECT_EQ(hvbe_snap_ring_has(g_snaps, tip) != 0, resumable) << "the tip's snapshot is this run's or none";
        EXPECT_TRUE(hvbe_snap_ring_has(g_snaps, 96)) << "snapshots before the tip stay";
    }
}

TEST(RbPump, RowsClaimingThisSidesSeatAreDropped) {
    RbWire w;
    ASSERT_TRUE(w.open());
    prepare(w, 100, {96});
    ASSERT_EQ(psx_netplay_rb_begin_rewind(99, 1), 1);
    const uint32_t tag = hvnt_rb_get_epoch_id(g_rb);
    HvntInputFrame before{};
    ASSERT_TRUE(hvnt_rb_get_sealed_frame(g_rb, 0, 97, &before));
    w.peer_seal_rows(tag, hvnt_rb_get_seal_base_tick(g_rb), hvnt_rb_get_target_tick(g_rb), 0, 0, 4);
    w.pump();
    HvntInputFrame after{};
    ASSERT_TRUE(hvnt_rb_get_sealed_frame(g_rb, 0, 97, &after));
    EXPECT_EQ(after.buttons, before.buttons);
    EXPECT_EQ(after.predicted, before.predicted) << "a peer never speaks for this seat";
}

TEST(RbPump, VerifyTimesOutWithoutPeerPost) {
    RbWire w;
    ASSERT_TRUE(w.open());
    prepare(w, 100, {96});
    ASSERT_EQ(psx_netplay_rb_begin_rewind(99, 1), 1);
    hvnt_rb_set_phase(g_rb, HVNT_RB_VERIFY);
    g_wire.local_post_sent = 1;
    g_wire.post_target = hvnt_rb_get_target_tick(g_rb);
    w.log_begin();
    w.pump();  // starts the wait and re-sends the post
    w.advance_ms(3999);
    w.pump();
    EXPECT_TRUE(hvnt_rb_is_active(g_rb));
    w.advance_ms(1);
    w.pump();
    const std::string log = w.log_end();
    EXPECT_EQ(count_lines(log, "vessik: rb verify wait peer POST"), 1);
    EXPECT_EQ(count_lines(log, "vessik: rb episode ABORT — verify timeout (peer POST missing)"), 1);
    EXPECT_FALSE(hvnt_rb_is_active(g_rb));
}

// ---- following a peer's episode ----

// Kinds past the known ones are BEGINs (the fields are checked by the follower); a content message
// nobody took is not.
TEST(RbPump, UnknownSyncKindsAreTakenAsBeginsButAStrayContentMessageIsNot) {
    const std::pair<uint8_t, bool> cases[] = {{RB_SYNC_CONTENT, false}, {5, true}, {255, true}};
    for (auto [kind, follows] : cases) {
        RbWire w;
        ASSERT_TRUE(w.open());
        prepare(w, 100, {80});
        w.peer_sync(kPeerTag1, 85, 80, 90, 1, kind);
        w.pump();
        EXPECT_EQ(hvnt_rb_is_active(g_rb) != 0, follows) << int(kind);
        if (follows) {
            EXPECT_EQ(hvnt_rb_get_epoch_id(g_rb), kPeerTag1) << int(kind);
        }
    }
}

TEST(RbFollow, FollowsABeginWhoseSnapshotIsHeld) {
    RbWire w;
    ASSERT_TRUE(w.open());
    prepare(w, 100, {80});
    w.peer_sync(kPeerTag1, 85, 80, 90, 1, RB_SYNC_BEGIN);
    w.log_begin();
    w.pump();
    EXPECT_EQ(count_lines(w.log_end(), "vessik: rb follow epoch=9 mismatch=85 load=80 target=90"), 1);
    EXPECT_EQ(hvnt_rb_get_epoch_id(g_rb), kPeerTag1);
    EXPECT_TRUE(hvnt_rb_is_from_peer_notify(g_rb));
    EXPECT_EQ(g_epoch, 1u) << "the counter rises to the tag's";
    EXPECT_GT(w.sent_seal_row_messages(), 0);
}

TEST(RbFollow, DuplicatesAndOlderTagsAreIgnored) {
    RbWire w;
    ASSERT_TRUE(w.open());
    w.set_sim(100);  // no snapshot at 80: refused with a NACK
    w.peer_sync(kPeerTag1 + 8, 85, 80, 90, 1, RB_SYNC_BEGIN);
    w.pump();
    EXPECT_EQ(of_kind(w.sent_sync(), RB_SYNC_FOLLOW_NACK).size(), 1u);
    w.snap(80);
    w.log_begin();
    w.peer_sync(kPeerTag1 + 8, 85, 80, 90, 1, RB_SYNC_BEGIN, 0);  // the same tag again
    w.peer_sync(kPeerTag1, 85, 80, 90, 1, RB_SYNC_BEGIN);         // an older tag
    w.pump();
    EXPECT_EQ(count_lines(w.log_end(), "vessik: rb follow epoch="), 0);
    EXPECT_FALSE(hvnt_rb_is_active(g_rb));
}

// An episode that ended in an abort is over for every side: a late copy of its BEGIN starts no
// follow that nobody would answer. Either this side followed and aborted it (here on a baseline
// mismatch), or the leader's abort overtook the copy on the link.
TEST(RbFollow, ALateCopyOfAnAbortedEpisodesBeginIsIgnored) {
    for (const bool followed : {true, false}) {
        RbWire w;
        ASSERT_TRUE(w.open());
        prepare(w, 100, {80});
        if (followed) {
            w.peer_sync(kPeerTag1, 85, 80, 90, 1, RB_SYNC_BEGIN);
            w.pump();
            ASSERT_EQ(hvnt_rb_get_epoch_id(g_rb), kPeerTag1);
            abort_episode("baseline core mismatch");
        } else {
            w.peer_sync(kPeerTag1, 1, 0, 0, 0, RB_SYNC_ABORT);
            w.pump();
        }
        ASSERT_FALSE(hvnt_rb_is_active(g_rb));
        w.log_begin();
        w.peer_sync(kPeerTag1, 85, 80, 90, 1, RB_SYNC_BEGIN, 1);
        w.pump();
        EXPECT_EQ(count_lines(w.log_end(), "vessik: rb follow epoch="), 0) << followed;
        EXPECT_FALSE(hvnt_rb_is_active(g_rb)) << followed;
        w.peer_sync(kPeerTag1 + 8, 85, 80, 90, 1, RB_SYNC_BEGIN);  // the leader's next episode
        w.pump();
        EXPECT_EQ(hvnt_rb_get_epoch_id(g_rb), kPeerTag1 + 8) << followed;
    }
}

TEST(RbFollow, LoadAheadIsJoinedOnceTheTickPassesIt) {
    RbWire w;
    ASSERT_TRUE(w.open());
    w.set_sim(60);
    w.peer_sync(kPeerTag1, 75, 70, 80, 1, RB_SYNC_BEGIN);
    w.log_begin();
    w.pump();
    EXPECT_FALSE(hvnt_rb_is_active(g_rb));
    w.snap(70);
    w.set_sim(70);
    w.pump();
    EXPECT_FALSE(hvnt_rb_is_active(g_rb)) << "joins only past the load tick";
    w.set_sim(71);
    w.pump();
    const std::string log = w.log_end();
    EXPECT_EQ(count_lines(log, "vessik: rb follow DEFER epoch=9 load=70"), 1);
    EXPECT_EQ(count_lines(log, "vessik: rb follow JOIN epoch=9 load=70 (sim=71)"), 1);
    EXPECT_EQ(hvnt_rb_get_epoch_id(g_rb), kPeerTag1);
}

TEST(RbFollow, MissingSnapshotBehindTheTickIsRefusedWithANack) {
    RbWire w;
    ASSERT_TRUE(w.open());
    prepare(w, 100, {64});
    w.peer_sync(kPeerTag1, 85, 80, 90, 1, RB_SYNC_BEGIN);
    w.log_begin();
    w.pump();
    EXPECT_EQ(count_lines(w.log_end(), "snap missing (ring count=1 newest=64)"), 1);
    const auto nacks = of_kind(w.sent_sync(), RB_SYNC_FOLLOW_NACK);
    ASSERT_EQ(nacks.size(), 1u);
    EXPECT_EQ(nacks[0].w0, kPeerTag1);
    EXPECT_EQ(nacks[0].w2, 80u);
}

TEST(RbFollow, LowerSeatWinsWhenBothBeginAtOnce) {
    {  // We are seat 1 in Sealing; the peer (seat 0) wins.
        RbWire w;
        ASSERT_TRUE(w.open(1));
        prepare(w, 100, {80, 96});
        ASSERT_EQ(psx_netplay_rb_begin_rewind(99, 0), 1);
        const uint32_t ours = hvnt_rb_get_epoch_id(g_rb);
        w.log_begin();
        w.peer_sync(8, 85, 80, 90, 1, RB_SYNC_BEGIN);
        w.pump();
        const std::string log = w.log_end();
        EXPECT_EQ(count_lines(log, "vessik: rb tie-break YIELD our epoch=" + std::to_string(ours)), 1);
        EXPECT_EQ(hvnt_rb_get_epoch_id(g_rb), 8u);
        const auto aborts = of_kind(w.sent_sync(), RB_SYNC_ABORT);
        ASSERT_EQ(aborts.size(), 1u);
        EXPECT_EQ(aborts[0].w1, 0u) << "a yield aborts with class 0";
    }
    {  // We are seat 0; the peer's BEGIN is dropped.
        RbWire w;
        ASSERT_TRUE(w.open(0));
        prepare(w, 100, {80, 96});
        ASSERT_EQ(psx_netplay_rb_begin_rewind(99, 1), 1);
        const uint32_t ours = hvnt_rb_get_epoch_id(g_rb);
        w.log_begin();
        w.peer_sync(kPeerTag1, 85, 80, 90, 1, RB_SYNC_BEGIN);
        w.pump();
        EXPECT_EQ(count_lines(w.log_end(), "vessik: rb tie-break WIN"), 1);
        EXPECT_EQ(hvnt_rb_get_epoch_id(g_rb), ours);
    }
}

TEST(RbFollow, HigherSeatPastTheBaselineStashesTheBeginAndTakesItWhenIdle) {
    RbWire w;
    ASSERT_TRUE(w.open(1));
    prepare(w, 100, {80, 96});
    ASSERT_EQ(psx_netplay_rb_begin_rewind(99, 0), 1);
    hvnt_rb_set_phase(g_rb, HVNT_RB_REPLAY);
    const uint32_t ours = hvnt_rb_get_epoch_id(g_rb);
    w.log_begin();
    w.peer_sync(8, 85, 80, 90, 1, RB_SYNC_BEGIN);
    w.pump();
    EXPECT_EQ(hvnt_rb_get_epoch_id(g_rb), ours) << "neither yields nor wins";
    EXPECT_TRUE(g_follow.stash_valid);
    abort_episode("done");
    w.pump();
    const std::string log = w.log_end();
    EXPECT_EQ(count_lines(log, "vessik: rb BEGIN stashed epoch=8"), 1);
    EXPECT_EQ(count_lines(log, "vessik: rb BEGIN unstash epoch=8"), 1);
    EXPECT_EQ(hvnt_rb_get_epoch_id(g_rb), 8u);
}

// A BEGIN whose mismatch lies within the agreed ticks would rewind a committed episode and is
// refused. One whose mismatch lies past the agreed tip is followed even when it loads below the
// tip: its leader's watermark had not advanced as far, or nobody could snapshot the tip.
TEST(RbFollow, ZombieLoadBehindTheAgreedTipIsRefused) {
    struct Case {
        const char* name;
        std::initializer_list<uint32_t> snaps;
        uint32_t mismatch, load;
        bool refused;
    };
    const Case cases[] = {
        {"a mismatch within the agreed ticks", {80, 160}, 85, 80, true},
        {"a mismatch at the agreed tip", {150, 160}, 160, 150, true},
        {"a mismatch past the tip, from a leader whose watermark lags", {120, 160}, 165, 120, false},
        {"a mismatch past an unsnapshotted tip, from just below it", {80, 159}, 165, 159, false},
    };
    for (const Case& c : cases) {
        RbWire w;
        ASSERT_TRUE(w.open()) << c.name;
        prepare(w, 200, c.snaps);
        g_wm.agreed_valid = 1;
        g_wm.agreed_span_lo = g_wm.agreed_through = 160;
        w.log_begin();
        w.peer_sync(kPeerTag1, c.mismatch, c.load, c.mismatch + 5, 1, RB_SYNC_BEGIN);
        w.pump();
        const std::string log = w.log_end();
        EXPECT_EQ(count_lines(log, "behind agreed tip=160 (zombie load)"), c.refused ? 1 : 0) << c.name << "\n" << log;
        EXPECT_EQ(hvnt_rb_is_active(g_rb) != 0, !c.refused) << c.name << "\n" << log;
    }
}

TEST(RbFollow, JointRequestsOutsideTheirWindowAreRefused) {
    RbWire w;
    ASSERT_TRUE(w.open());
    prepare(w, 200, {80});
    w.confirm_through(199);
    w.log_begin();
    // Target 64 past the load; then a target below the mismatch.
    w.peer_sync(kPeerTag1, 85, 80, 144, 1, RB_SYNC_BEGIN, RB_BEGIN_JOINT | RB_BEGIN_MEDIA_KF);
    w.pump();
    w.peer_sync(kPeerTag1 + 8, 85, 80, 84, 1, RB_SYNC_BEGIN, RB_BEGIN_JOINT | RB_BEGIN_MEDIA_KF);
    w.pump();
    const std::string log = w.log_end();
    EXPECT_EQ(count_lines(log, "joint recovery needs a retained pre-mismatch snapshot"), 2) << log;
    EXPECT_FALSE(hvnt_rb_is_active(g_rb));
}

// The leader's BEGIN retransmissions carry its joint-recovery bit as it stands when they go out: a
// leader that refused one of our episodes after beginning its own marks the copies joint, although
// its span-capped target lies short of the mismatch. This side already runs the episode, so a copy
// (or an extension) is taken as such: refusing it would NACK an episode this side goes on replaying,
// the leader would retry from the same load while this side waits out its verify time-out on a POST
// that never comes, and the two would end realigned.
TEST(RbFollow, AJointMarkedCopyOfTheRunningEpisodeIsNotRefused) {
    // Every target lies short of the mismatch (140), as a span cap leaves it; the last row's copy
    // extends the episode.
    struct Case {
        uint32_t phase;
        uint32_t begun, target;
    };
    for (const Case c :
         {Case{HVNT_RB_SEALING, 136, 136}, Case{HVNT_RB_VERIFY, 136, 136}, Case{HVNT_RB_SEALING, 130, 136}}) {
        SCOPED_TRACE(testing::Message() << "phase=" << c.phase << " begun=" << c.begun << " target=" << c.target);
        RbWire w;
        ASSERT_TRUE(w.open(1));
        prepare(w, 150, {96, 112});
        constexpr uint32_t kLeaderTag = 8;  // the leader's (seat 0) first episode
        w.peer_sync(kLeaderTag, 140, 112, c.begun, 1, RB_SYNC_BEGIN);
        w.pump();
        ASSERT_TRUE(hvnt_rb_is_active(g_rb));
        ASSERT_EQ(hvnt_rb_get_epoch_id(g_rb), kLeaderTag);
        if (c.phase != HVNT_RB_SEALING) hvnt_rb_set_phase(g_rb, c.phase);
        w.sent_sync();
        w.log_begin();
        w.peer_sync(kLeaderTag, 140, 112, c.target, 1, RB_SYNC_BEGIN, RB_BEGIN_JOINT);
        w.pump();
        const std::string log = w.log_end();
        EXPECT_TRUE(of_kind(w.sent_sync(), RB_SYNC_FOLLOW_NACK).empty()) << log;
        EXPECT_EQ(count_lines(log, "vessik: rb follow REFUSED"), 0) << log;
        EXPECT_FALSE(g_follow.begin_seen[0].refused);
        ASSERT_TRUE(hvnt_rb_is_active(g_rb));
        EXPECT_EQ(hvnt_rb_get_epoch_id(g_rb), kLeaderTag);
        EXPECT_EQ(hvnt_rb_get_target_tick(g_rb), c.target);
    }
}

// Taking a joint-marked copy of the running episode as a copy must not let it change the episode: a
// copy naming another load tick, a lower target, a span the engine cannot seal or an extension while
// a movie holds the peers in lockstep leaves the running episode exactly as it was, with nothing
// sent back.
TEST(RbFollow, AJointMarkedCopyCannotMoveOrOverstretchTheRunningEpisode) {
    struct Case {
        const char* what;
        uint32_t load, target;
        bool movie;
    };
    for (const Case c : {Case{"another load", 100, 136, false}, Case{"a lower target", 112, 120, false},
                         Case{"a span past the seal limit", 112, 112 + HVNT_RB_MAX_SPAN, false},
                         Case{"an extension in a movie's lockstep", 112, 136, true}}) {
        SCOPED_TRACE(c.what);
        RbWire w;
        ASSERT_TRUE(w.open(1));
        prepare(w, 150, {96, 100, 112});
        constexpr uint32_t kLeaderTag = 8;
        w.peer_sync(kLeaderTag, 140, 112, 130, 1, RB_SYNC_BEGIN);
        w.pump();
        ASSERT_TRUE(hvnt_rb_is_active(g_rb));
        const uint32_t phase = hvnt_rb_get_phase(g_rb);
        if (c.movie) psx_rb::g_fmv.lockstep_until = 150 + 64;
        w.sent_sync();
        w.log_begin();
        w.peer_sync(kLeaderTag, 140, c.load, c.target, 1, RB_SYNC_BEGIN, RB_BEGIN_JOINT);
        w.pump();
        const std::string log = w.log_end();
        EXPECT_TRUE(of_kind(w.sent_sync(), RB_SYNC_FOLLOW_NACK).empty()) << log;
        EXPECT_EQ(count_lines(log, "vessik: rb follow REFUSED"), 0) << log;
        EXPECT_EQ(count_lines(log, "vessik: rb follow epoch="), 0) << log;
        ASSERT_TRUE(hvnt_rb_is_active(g_rb));
        EXPECT_EQ(hvnt_rb_get_epoch_id(g_rb), kLeaderTag);
        EXPECT_EQ(hvnt_rb_get_load_tick(g_rb), 112u);
        EXPECT_EQ(hvnt_rb_get_target_tick(g_rb), 130u);
        EXPECT_EQ(hvnt_rb_get_phase(g_rb), phase);
    }
}

TEST(RbFollow, BeginWithAnUnsealableSpanIsIgnored) {
    RbWire w;
    ASSERT_TRUE(w.open());
    prepare(w, 200, {80});
    w.peer_sync(kPeerTag1, 85, 80, 79, 1, RB_SYNC_BEGIN);       // target below the load
    w.peer_sync(kPeerTag1 + 8, 85, 80, 200, 1, RB_SYNC_BEGIN);  // 120 ticks of span
    w.log_begin();
    w.pump();
    EXPECT_FALSE(hvnt_rb_is_active(g_rb));
    EXPECT_TRUE(of_kind(w.sent_sync(), RB_SYNC_FOLLOW_NACK).empty());
    // One line per tag, and a cold reset forgets which tag was logged.
    w.peer_sync(kPeerTag1 + 8, 85, 80, 200, 1, RB_SYNC_BEGIN);
    w.pump();
    psx_netplay_rb_cold_reset();
    w.peer_sync(kPeerTag1 + 8, 85, 80, 200, 1, RB_SYNC_BEGIN);
    w.pump();
    const std::string log = w.log_end();
    EXPECT_EQ(count_lines(log, "vessik: rb follow IGNORED epoch=9 load=80 target=79 slot=1 (span out of range)"), 1)
        << log;
    EXPECT_EQ(count_lines(log, "vessik: rb follow IGNORED epoch=17 load=80 target=200 slot=1 (span out of range)"), 2)
        << log;
    EXPECT_FALSE(hvnt_rb_is_active(g_rb));
}

// ---- baselines ----

TEST(RbBaseline, FutureEpochIsStashedAndAppliedWhenItsEpisodeBegins) {
    RbWire w;
    ASSERT_TRUE(w.open());
    prepare(w, 100, {80});
    w.log_begin();
    w.peer_baseline(kPeerTag1, 80, 0xC0DE, 1);
    w.pump();
    EXPECT_TRUE(g_stash_bl_seat[1].valid);
    w.peer_sync(kPeerTag1, 85, 80, 90, 1, RB_SYNC_BEGIN);
    w.peer_seal_rows(kPeerTag1, 80, 90, 1, 0, 11);
    w.pump();
    const std::string log = w.log_end();
    EXPECT_EQ(count_lines(log, "vessik: rb baseline stashed epoch=9 load=80"), 1);
    EXPECT_EQ(count_lines(log, "vessik: rb baseline unstash seat=1 epoch=9 dig=0000c0de ready=1"), 1);
    EXPECT_TRUE(g_wire.peer_baseline_ok);
    EXPECT_EQ(g_wire.peer_bl.digest, 0xC0DEu);
}

TEST(RbBaseline, SenderOutsideTheMaskCountsForTheSolePeer) {
    RbWire w;
    ASSERT_TRUE(w.open());
    prepare(w, 100, {96});
    ASSERT_EQ(psx_netplay_rb_begin_rewind(99, 1), 1);
    accept_peer_baseline(5, hvnt_rb_get_epoch_id(g_rb), hvnt_rb_get_load_tick(g_rb), 0x11, 1, 0x22, 0x33);
    EXPECT_TRUE(g_wire.peer_baseline_ok);
    EXPECT_TRUE(g_wire.peer_baseline_ready);
    EXPECT_EQ(g_wire.peer_bl.av, 0x22u);
}

TEST(RbBaseline, BurstsAreEightCopiesRateLimitedExceptTheFirstReady) {
    RbWire w;
    ASSERT_TRUE(w.open());
    prepare(w, 100, {96});
    ASSERT_EQ(psx_netplay_rb_begin_rewind(99, 1), 1);
    w.sent_baselines();
    send_baseline_burst(0, 1);
    EXPECT_EQ(w.sent_baselines().size(), 1u) << "eight copies, queued once";
    w.advance_ms(10);
    send_baseline_burst(0, 1);
    EXPECT_TRUE(w.sent_baselines().empty()) << "within 40 ms";
    send_baseline_burst(1, 1);
    EXPECT_EQ(w.sent_baselines().size(), 1u) << "the first ready burst goes at once";
    send_baseline_burst(1, 1);
    EXPECT_TRUE(w.sent_baselines().empty());
    w.advance_ms(40);
    send_baseline_burst(1, 1);
    EXPECT_EQ(w.sent_baselines().size(), 1u);
}

TEST(RbBaseline, FirstBaselineIsOneCopyForALightTipAndEightOtherwise) {
    for (const bool light : {true, false}) {
        RbWire w;
        ASSERT_TRUE(w.open());
        prepare(w, 100, {96});
        if (light) {
            g_wm.agreed_valid = 1;
            g_wm.agreed_through = g_wm.agreed_span_lo = 96;
        }
        ASSERT_EQ(psx_netplay_rb_begin_rewind(99, 1), 1);
        ASSERT_EQ(hvnt_rb_recommend_light_tip(g_rb), light);
        g_pending_load_valid = 0;  // the snapshot is loaded
        g_episode_snap_applied = 1;
        w.log_begin();
        maybe_send_baseline();
        const std::string log = w.log_end();
        EXPECT_EQ(count_lines(log, light ? "(burst=1 light=1)" : "(burst=8 light=0)"), 1) << log;
        EXPECT_TRUE(g_wire.local_bl.sent);
        const auto sent = w.sent_baselines();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent[0].ready, 0u);
        EXPECT_EQ(sent[0].core, g_wire.local_bl.digest);
    }
}

TEST(RbBaseline, PinFromRingCopiesTheSnapshot) {
    RbWire w;
    ASSERT_TRUE(w.open());
    w.snap(48);
    pin_baseline_from_ring(48);
    ASSERT_TRUE(g_pin_valid);
    EXPECT_EQ(g_pin_tick, 48u);
    size_t size = 0;
    const uint8_t* blob = hvbe_snap_ring_peek(g_snaps, 48, &size);
    ASSERT_EQ(g_pin_size, size);
    EXPECT_EQ(0, std::memcmp(g_pin_data, blob, size));
    pin_baseline_from_ring(49);  // not held: the pin stays
    EXPECT_EQ(g_pin_tick, 48u);
}

// ---- follow NACKs ----

TEST(RbNack, RepeatedRefusalsLogOnceWithASummaryAndOneNackSeries) {
    RbWire w;
    ASSERT_TRUE(w.open(0, 3));  // three seats: no joint recovery
    w.set_sim(100);
    w.log_begin();
    for (int i = 0; i < 33; ++i) follow_refuse_nack(kPeerTag1, 85, 80, 90, 1, "test refusal");
    const std::string log = w.log_end();
    EXPECT_EQ(count_lines(log, "vessik: rb follow REFUSED epoch=9 load=80 — test refusal"), 1);
    EXPECT_EQ(count_lines(log, "vessik: rb follow REFUSED (+32 similar epoch=9 load=80) — test refusal"), 1);
    const auto first = of_kind(w.sent_sync(), RB_SYNC_FOLLOW_NACK);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].flags, RB_NACK_PLAIN);
    EXPECT_EQ(g_follow_nack.sends, 1u);
    for (int i = 0; i < 30; ++i) rb_repeat_follow_nack();
    EXPECT_EQ(g_follow_nack.sends, 24u);
    EXPECT_FALSE(g_follow_nack_pending);
}

TEST(RbNack, TwoSeatNackOffersTheNewestTrustedRetainedTick) {
    RbWire w;
    ASSERT_TRUE(w.open());
    prepare(w, 150, {96, 112});
    g_wm.agreed_valid = 1;
    g_wm.agreed_span_lo = 100;
    g_wm.agreed_through = 140;
    send_follow_nack(kPeerTag1, 135, 130, 140, 1, 0);
    auto nacks = of_kind(w.sent_sync(), RB_SYNC_FOLLOW_NACK);
    ASSERT_EQ(nacks.size(), 1u);
    EXPECT_EQ(nacks[0].flags, RB_NACK_OFFER);
    EXPECT_EQ(nacks[0].w3, 112u);
    EXPECT_TRUE(g_pin_valid);
    EXPECT_EQ(g_pin_tick, 112u);

    g_wm = RbWatermark{};
    g_joint = RbJoint{};
    send_follow_nack(kPeerTag1 + 8, 135, 130, 140, 1, 0);
    nacks = of_kind(w.sent_sync(), RB_SYNC_FOLLOW_NACK);
    ASSERT_EQ(nacks.size(), 1u);
    EXPECT_EQ(nacks[0].flags, RB_NACK_JOINT_NO_OFFER);
    EXPECT_EQ(nacks[0].w3, 0u);
}

TEST(RbNack, ANackNeverOverwritesANewerSeenTag) {
    RbWire w;
    ASSERT_TRUE(w.open());
    g_follow.begin_seen[1].tag = kPeerTag1 + 16;
    g_follow.begin_seen[1].seen = 1;
    send_follow_nack(kPeerTag1, 85, 80, 90, 1, 0);
    EXPECT_EQ(g_follow.begin_seen[1].tag, kPeerTag1 + 16);
    EXPECT_FALSE(g_follow.begin_seen[1].refused);
}

TEST(RbNack, LeaderRetriesFromThePeersRetainedOffer) {
    RbWire w;
    ASSERT_TRUE(w.open());
    prepare(w, 130, {80, 96, 112});
    w.confirm_through(100);
    ASSERT_EQ(psx_netplay_rb_begin_rewind(125, 1), 1);
    const uint32_t tag = hvnt_rb_get_epoch_id(g_rb);
    w.sent_sync();
    w.log_begin();
    w.peer_sync(tag, 125, hvnt_rb_get_load_tick(g_rb), 96, 1, RB_SYNC_FOLLOW_NACK, RB_NACK_OFFER);
    w.pump();
    const std::string log = w.log_end();
    ASSERT_TRUE(hvnt_rb_is_active(g_rb)) << log;
    EXPECT_NE(hvnt_rb_get_epoch_id(g_rb), tag);
    EXPECT_EQ(hvnt_rb_get_load_tick(g_rb), 96u);
    EXPECT_TRUE(g_joint.recovery);
    const auto begins = of_kind(w.sent_sync(), RB_SYNC_BEGIN);
    ASSERT_FALSE(begins.empty());
    EXPECT_TRUE(begins[0].flags & RB_BEGIN_JOINT);
    EXPECT_TRUE(of_kind(w.sent_sync(), RB_SYNC_ABORT).empty()) << "the retry aborts silently";
}

// A span cap can leave the leader's target short of its own mismatch; the peer, refusing with its own
// lower mismatch, then holds out for a retry that replays through both, so the retry must reach them.
TEST(RbNack, AJointRetryReplaysThroughTheLeadersOwnMismatch) {
    RbWire w;
    ASSERT_TRUE(w.open());
    prepare(w, 130, {96});
    w.confirm_through(100);
    ASSERT_EQ(psx_netplay_rb_begin_rewind(125, 1), 1);
    const uint32_t tag = hvnt_rb_get_epoch_id(g_rb);
    ASSERT_LT(hvnt_rb_get_target_tick(g_rb), 125u) << "the span cap no longer cuts the first target short";
    w.sent_sync();
    w.peer_sync(tag, 110, hvnt_rb_get_load_tick(g_rb), 96, 1, RB_SYNC_FOLLOW_NACK, RB_NACK_OFFER);
    w.pump();
    const auto begins = of_kind(w.sent_sync(), RB_SYNC_BEGIN);
    ASSERT_FALSE(begins.empty());
    EXPECT_TRUE(begins[0].flags & RB_BEGIN_JOINT);
    EXPECT_EQ(begins[0].w1, 110u) << "the joint mismatch is the lower one";
    EXPECT_GE(begins[0].w3, 125u) << "the retry stops short of the leader's own mismatch";
}

// A park leaves nothing to retry: the joint recovery ends, so admission (held while one runs) goes on.
TEST(RbNack, AParkedJointRecoveryEndsAndAdmissionGoesOn) {
    RbWire w;
    ASSERT_TRUE(w.open());
    prepare(w, 130, {96, 112});
    ASSERT_EQ(psx_netplay_rb_begin_rewind(125, 1), 1);
    const uint32_t tag = hvnt_rb_get_epoch_id(g_rb);
    w.log_begin();
    // The peer has no trusted retained snapshot to offer.
    w.peer_sync(tag, 125, hvnt_rb_get_load_tick(g_rb), 0, 1, RB_SYNC_FOLLOW_NACK, RB_NACK_JOINT_NO_OFFER);
    w.pump();
    const std::string log = w.log_end();
    EXPECT_EQ(count_lines(log, "vessik: rb joint recovery PARKED"), 1) << log;
    EXPECT_EQ(count_lines(log, "vessik: rb joint recovery ended (parked)"), 1) << log;
    EXPECT_FALSE(hvnt_rb_is_active(g_rb));
    EXPECT_FALSE(g_joint.recovery);
    EXPECT_EQ(psx_netplay_rb_load_pending(), 0);
}

namespace {

constexpr uint32_t kLoadPc = 0x80010000u;

// Real fake-machine snapshots at 96 and 112, a live state at 130 and an episode for mismatch 125
// whose load the barrier has applied with its resume deferred until the replay. Returns the tag.
uint32_t episode_loaded_awaiting_baseline(RbWire& w, uint32_t peer_resolved) {
    for (uint32_t t : {96u, 112u}) {
        w.set_sim(t);
        rb_test::machine().set_state(t, kLoadPc);
        psx_netplay_rb_request_snap(t);
        psx_netplay_rb_poll(&rb_test::machine().cpu, kLoadPc);
    }
    w.set_sim(130);
    rb_test::machine().set_state(130, kLoadPc + 0x40);
    if (peer_resolved) {
        w.peer_resolved(peer_resolved);
        w.pump();
    }
    EXPECT_EQ(psx_netplay_rb_begin_rewind(125, 1), 1);
    const uint32_t tag = hvnt_rb_get_epoch_id(g_rb);
    const uint32_t base = hvnt_rb_get_seal_base_tick(g_rb), target = hvnt_rb_get_target_tick(g_rb);
    for (uint32_t first = 0; first <= target - base; first += 24)  // 24 rows a message
        w.peer_seal_rows(tag, base, target, 1, first, std::min(24u, target - base + 1 - first));
    w.pump();
    EXPECT_EQ(hvnt_rb_get_phase(g_rb), uint32_t(HVNT_RB_AWAITING_BASELINE));
    EXPECT_EQ(psx_netplay_rb_try_admit(), 0);
    EXPECT_EQ(rb_test::machine().loads, 1);
    return tag;
}

}  // namespace

// A park between the episode's load and its resume: the machine holds the loaded tick while the
// host is still inside the frame it was running, so the live game restarts from the loaded tick
// (a realignment and its resume) instead of running that frame on against the restored state.
TEST(RbNack, AParkAfterTheLoadRealignsToTheLoadedTick) {
    RbWire w;
    ASSERT_TRUE(w.open());
    constexpr uint32_t kPc = kLoadPc;
    const uint32_t tag = episode_loaded_awaiting_baseline(w, 0);
    const uint32_t load = hvnt_rb_get_load_tick(g_rb);
    ASSERT_EQ(rb_test::machine().digest(), [&] {
        rb_test::FakeMachine probe;
        probe.set_state(load, kPc);
        return probe.digest();
    }());

    w.log_begin();
    w.peer_sync(tag, 125, load, 0, 1, RB_SYNC_FOLLOW_NACK, RB_NACK_JOINT_NO_OFFER);
    w.pump();
    EXPECT_FALSE(hvnt_rb_is_active(g_rb));
    EXPECT_FALSE(g_joint.recovery);
    EXPECT_EQ(psx_netplay_rb_load_pending(), 1) << "the live game must not run on from the loaded state";
    EXPECT_EQ(psx_netplay_rb_try_admit(), 0);
    EXPECT_EQ(hvnt_session_sim_tick(w.local()), load + 1);
    EXPECT_EQ(rb_test::machine().loads, 2);
    RB_EXPECT_RESUME(psx_netplay_rb_flush_resume());
    const std::string log = w.log_end();
    EXPECT_EQ(count_lines(log, "vessik: rb joint recovery PARKED"), 1) << log;
    EXPECT_EQ(count_lines(log, "vessik: rb stranded load tick=" + std::to_string(load)), 1) << log;
    ASSERT_FALSE(rb_test::machine().resumed.empty());
    EXPECT_EQ(rb_test::machine().resumed.back(), kPc);
    EXPECT_EQ(psx_netplay_rb_load_pending(), 0);
}

// A joint retry after the load is the resume that is still coming: the retry's own episode loads
// and resumes, and the loaded state is never taken for stranded meanwhile.
TEST(RbNack, AJointRetryAfterTheLoadIsNoStrandedLoad) {
    RbWire w;
    ASSERT_TRUE(w.open());
    const uint32_t tag = episode_loaded_awaiting_baseline(w, 128);
    const uint32_t load = hvnt_rb_get_load_tick(g_rb);
    w.log_begin();
    w.peer_sync(tag, 125, load, load, 1, RB_SYNC_FOLLOW_NACK, RB_NACK_OFFER);
    w.pump();
    ASSERT_TRUE(hvnt_rb_is_active(g_rb));
    ASSERT_TRUE(g_joint.recovery);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(psx_netplay_rb_load_pending(), 1);
        psx_netplay_rb_try_admit();
        w.pump();
    }
    const std::string log = w.log_end();
    EXPECT_EQ(count_lines(log, "vessik: rb stranded load"), 0) << log;
    EXPECT_EQ(count_lines(log, "vessik: rb realign queued"), 0) << log;
}

// A forced rewind at a tick the peer has already resolved: the peer refuses the load as behind its
// agreed tip and offers the same snapshot, which it trusts. This side has no confirmation of that
// tick yet, but the peer's resolved tick vouches for it as it did when the load was chosen, so the
// leader retries from it rather than parking. An offer of another untrusted tick the peer resolved
// past has no such backing (a replay may have retaken it): with nothing trusted below, the leader
// parks.
TEST(RbNack, APeersOfferIsTakenOnTheResolvedTickOnlyWhenItIsTheChosenLoad) {
    for (const uint32_t offer : {112u, 96u}) {
        SCOPED_TRACE(offer);
        RbWire w;
        ASSERT_TRUE(w.open());
        prepare(w, 130, {80, 96, 112});
        w.peer_resolved(128);
        w.pump();
        ASSERT_EQ(psx_netplay_rb_begin_rewind(125, 1), 1);
        const uint32_t tag = hvnt_rb_get_epoch_id(g_rb);
        const uint32_t load = hvnt_rb_get_load_tick(g_rb);
        ASSERT_EQ(load, 112u);
        w.sent_sync();
        w.log_begin();
        w.peer_sync(tag, 125, load, offer, 1, RB_SYNC_FOLLOW_NACK, RB_NACK_OFFER);
        w.pump();
        const std::string log = w.log_end();
        const auto begins = of_kind(w.sent_sync(), RB_SYNC_BEGIN);
        if (offer == load) {
            EXPECT_EQ(count_lines(log, "vessik: rb joint recovery PARKED"), 0) << log;
            ASSERT_TRUE(hvnt_rb_is_active(g_rb)) << log;
            EXPECT_NE(hvnt_rb_get_epoch_id(g_rb), tag);
            EXPECT_EQ(hvnt_rb_get_load_tick(g_rb), load);
            EXPECT_TRUE(g_joint.recovery);
            ASSERT_FALSE(begins.empty());
            EXPECT_TRUE(begins[0].flags & RB_BEGIN_JOINT);
        } else {
            EXPECT_EQ(count_lines(log, "vessik: rb joint recovery PARKED mismatch=125"), 1) << log;
            EXPECT_FALSE(hvnt_rb_is_active(g_rb));
            EXPECT_TRUE(begins.empty());
        }
    }
}

// The side that refused waits for the leader's retry; when none comes (the leader parked, or the retry
// was lost) its joint recovery ends after 4 s without an episode.
TEST(RbNack, ARefusingSideEndsItsJointRecoveryWhenNoRetryComes) {
    RbWire w;
    ASSERT_TRUE(w.open(1));
    prepare(w, 150, {96, 112});
    g_wm.agreed_valid = 1;
    g_wm.agreed_span_lo = 100;
    g_wm.agreed_through = 140;
    send_follow_nack(kPeerTag1 - 1, 135, 130, 140, 1, 0);
    ASSERT_TRUE(g_joint.recovery);
    w.pump();
    w.advance_ms(3999);
    w.pump();
    EXPECT_TRUE(g_joint.recovery);
    EXPECT_EQ(psx_netplay_rb_load_pending(), 1);
    w.advance_ms(1);
    w.log_begin();
    w.pump();
    const std::string log = w.log_end();
    EXPECT_EQ(count_lines(log, "vessik: rb joint recovery ended (no joint episode for 4000 ms)"), 1) << log;
    EXPECT_FALSE(g_joint.recovery);
    EXPECT_EQ(psx_netplay_rb_load_pending(), 0);
}

// A joint retry is never announced, so a peer's abort of the joint episode ends the recovery here.
TEST(RbNack, APeersAbortOfTheJointEpisodeEndsTheJointRecovery) {
    RbWire w;
    ASSERT_TRUE(w.open());
    prepare(w, 130, {80, 96, 112});
    w.confirm_through(100);
    ASSERT_EQ(psx_netplay_rb_begin_rewind(125, 1), 1);
    w.peer_sync(hvnt_rb_get_epoch_id(g_rb), 125, hvnt_rb_get_load_tick(g_rb), 96, 1, RB_SYNC_FOLLOW_NACK,
                RB_NACK_OFFER);
    w.pump();
    ASSERT_TRUE(g_joint.recovery);
    ASSERT_TRUE(hvnt_rb_is_active(g_rb));
    w.log_begin();
    w.peer_sync(hvnt_rb_get_epoch_id(g_rb), 1, 0, 0, 0, RB_SYNC_ABORT);
    w.pump();
    const std::string log = w.log_end();
    EXPECT_EQ(count_lines(log, "vessik: rb joint recovery ended (peer aborted the episode)"), 1) << log;
    EXPECT_FALSE(hvnt_rb_is_active(g_rb));
    EXPECT_FALSE(g_joint.recovery);
}

TEST(RbNack, PeerAheadRaisesTheFloorAndReopensALightEpisode) {
    RbWire w;
    ASSERT_TRUE(w.open(0, 3));  // three seats: no joint recovery
    prepare(w, 130, {64, 80, 96, 120});
    ASSERT_EQ(psx_netplay_rb_begin_rewind(99, 1), 1);
    const uint32_t tag = hvnt_rb_get_epoch_id(g_rb);
    const uint32_t load = hvnt_rb_get_load_tick(g_rb);
    ASSERT_EQ(load, 96u);
    w.log_begin();
    w.peer_sync(tag, 99, load, 120, 1, RB_SYNC_FOLLOW_NACK, RB_NACK_PLAIN);
    w.pump();
    const std::string log = w.log_end();
    EXPECT_EQ(g_peer_nack_floor, 96u);
    EXPECT_TRUE(g_wm.agreed_valid);
    EXPECT_EQ(g_wm.agreed_through, 120u);
    EXPECT_EQ(count_lines(log, "vessik: rb peer-ahead light reopen mismatch=130 load=120"), 1) << log;
    ASSERT_TRUE(hvnt_rb_is_active(g_rb));
    EXPECT_NE(hvnt_rb_get_epoch_id(g_rb), tag);
    EXPECT_EQ(hvnt_rb_get_load_tick(g_rb), 120u);
    EXPECT_EQ(hvnt_rb_get_target_tick(g_rb), 124u) << "at most 4 ticks";
    EXPECT_TRUE(g_peer_ahead.light_episode);
}

// ---- agreed watermark and resolved ticks ----

TEST(RbWatermark, ResolvedTicksAreTheMinimumOverKnownPeers) {
    RbWire w;
    ASSERT_TRUE(w.open());
    g_np_peer_seats = 0;
    apply_peer_resolved(5, 30);
    EXPECT_EQ(g_wm.peer_resolved_through, 30u) << "no mask: taken directly";
    g_wm = RbWatermark{};
    g_np_peer_seats = 0b110;
    apply_peer_resolved(1, 50);
    EXPECT_EQ(g_wm.peer_resolved_through, 0u) << "seat 2 has not advertised";
    apply_peer_resolved(2, 40);
    EXPECT_EQ(g_wm.peer_resolved_through, 40u);
    apply_peer_resolved(7, 90);  // several peers, a sender that is none of them
    EXPECT_EQ(g_wm.peer_frontier[7], 0u);
    EXPECT_EQ(g_wm.peer_resolved_through, 40u);
}

TEST(RbWatermark, GateOpensAfter500msOnceAndStickyKeepsItShut) {
    RbWire w;
    ASSERT_TRUE(w.open());
    g_wm.peer_resolved_through = 20;
    EXPECT_TRUE(peer_resolved_gate_blocks(50));
    w.advance_ms(499);
    EXPECT_TRUE(peer_resolved_gate_blocks(50));
    w.advance_ms(1);
    EXPECT_FALSE(peer_resolved_gate_blocks(50));
    EXPECT_FALSE(peer_resolved_gate_blocks(50)) << "stays open until the next advance";
    apply_peer_resolved(1, 30);
    EXPECT_TRUE(peer_resolved_gate_blocks(50)) << "re-armed by a higher advertisement";
    g_wm.past_frontier_sticky = 1;
    w.advance_ms(5000);
    EXPECT_TRUE(peer_resolved_gate_blocks(50));
    EXPECT_FALSE(peer_resolved_gate_blocks(30));
    EXPECT_FALSE(g_wm.past_frontier_sticky);
}

TEST(RbWatermark, AdvancesOnlyOntoIntervalSnapshotsAndAdvertises) {
    RbWire w;
    ASSERT_TRUE(w.open());
    prepare(w, 120, {80, 96, 100});
    w.confirm_through(100);
    g_wm.agreed_valid = 1;
    g_wm.agreed_through = g_wm.agreed_span_lo = 64;
    advance_agreed_watermark_from_hc();
    EXPECT_EQ(g_wm.agreed_through, 96u) << "interval 16: never 100";
    EXPECT_EQ(g_wm.local_advertised_through, 96u);
    const auto resolved = w.sent_resolved();
    ASSERT_FALSE(resolved.empty());
    EXPECT_EQ(resolved.back(), 96u);
}

// An abort before any commit leaves no watermark and may leave a fork cap: live confirmations make
// the watermark and retire the cap, so a later episode need not load from behind it.
TEST(RbWatermark, TheFirstConfirmationMakesTheWatermarkAndRetiresAForkCap) {
    RbWire w;
    ASSERT_TRUE(w.open());
    prepare(w, 120, {64, 80, 96});
    g_bl_fork_cap = 80;
    w.confirm_through(100);
    w.log_begin();
    advance_agreed_watermark_from_hc();
    const std::string log = w.log_end();
    EXPECT_TRUE(g_wm.agreed_valid);
    EXPECT_EQ(g_wm.agreed_through, 96u);
    EXPECT_EQ(g_bl_fork_cap, 0u) << log;
    EXPECT_EQ(count_lines(log, "vessik: rb fork cap 80 retired (agreed 96 live confirm)"), 1) << log;
}

TEST(RbWatermark, NoAdvanceDuringAnEpisodeOrRightAfterATipHold) {
    RbWire w;
    ASSERT_TRUE(w.open());
    prepare(w, 120, {80, 96});
    w.confirm_through(100);
    g_wm.agreed_valid = 1;
    g_wm.agreed_through = g_wm.agreed_span_lo = 64;
    g_post_tip_hold_holdoff_t0_ms = w.now_ms();
    w.advance_ms(299);
    advance_agreed_watermark_from_hc();
    EXPECT_EQ(g_wm.agreed_through, 64u);
    w.advance_ms(1);
    ASSERT_EQ(psx_netplay_rb_begin_rewind(110, 1), 1);
    advance_agreed_watermark_from_hc();
    EXPECT_EQ(g_wm.agreed_through, 64u);
    abort_episode("end");
    advance_agreed_watermark_from_hc();
    EXPECT_EQ(g_wm.agreed_through, 96u);
}

TEST(RbWatermark, HealForcesOntoTheNewestIntervalSnapshotWithoutConfirmation) {
    RbWire w;
    ASSERT_TRUE(w.open());
    prepare(w, 300, {200, 224, 240, 250});
    g_wm.agreed_valid = 1;
    g_wm.agreed_through = g_wm.agreed_span_lo = 100;  // aged out of the ring
    w.log_begin();
    heal_agreed_watermark_if_aged_out();
    EXPECT_EQ(count_lines(w.log_end(), "vessik: rb agreed HEAL-FORCE 100→240"), 1);
    EXPECT_EQ(g_wm.agreed_through, 240u);
    EXPECT_TRUE(w.sent_resolved().empty()) << "a forced raise is not advertised";
}

// ---- the tip hold's wire release test ----

// The scripted peer plays seat 1 over a real session pair; its button word at tick t is
// 1 | (t & 0xFF) << 8, so every tick's word differs from the one before.
TEST(RbTipHold, OnlyAWireInputThatDiffersFromTheHeldOneReleases) {
    RbWire w;
    ASSERT_TRUE(w.open());
    ASSERT_TRUE(w.pair.run(40, 20000));
    uint32_t remote = 0;
    ASSERT_EQ(hvnt_session_remote_tip(w.local(), 1, &remote), 1);
    ASSERT_GE(remote, 30u);
    ASSERT_GT(psx_netplay_rb_tip_runway(), 0);

    EXPECT_EQ(tip_hold_wire_pending_release(0), 0);
    // The peer's next word differs from its word at the held tick.
    EXPECT_EQ(tip_hold_wire_pending_release(20), 1);
    // Nothing on the wire past the held tick: nothing to release for.
    EXPECT_EQ(tip_hold_wire_pending_release(remote), 0);

    // One frame follows `remote - 1`. When the history holds the peer's word at the held tick
    // equal to that frame, nothing differs; a different word releases.
    HvntInputPacket next{};
    ASSERT_EQ(hvnt_session_peek_remote_input(w.local(), 1, remote, &next), 1);
    HvntInputFrame f{};
    f.tick = remote - 1;
    f.present = 1;
    f.buttons = uint16_t(next.data[0] | (next.data[1] << 8));
    ASSERT_EQ(hvnt_ih_put(&w.history, 1, &f), 1);
    EXPECT_EQ(tip_hold_wire_pending_release(remote - 1), 0);
    f.buttons ^= 0x0010;
    ASSERT_EQ(hvnt_ih_put(&w.history, 1, &f), 1);
    EXPECT_EQ(tip_hold_wire_pending_release(remote - 1), 1);
}
