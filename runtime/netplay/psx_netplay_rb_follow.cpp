// psx_netplay_rb_follow.cpp — following an episode a peer began (see psx_netplay_rb_wire.h).
//
// A BEGIN meets exactly one outcome: it extends the running episode, is dropped (duplicate,
// tie-break win, already committed), is stashed (a local episode is still active), becomes a
// pending join (its load tick is still ahead), is refused with a follow NACK, or begins the same
// episode here with the leader's tag, ticks and corrected seat.
#include "runtime/netplay/psx_netplay_rb_wire.h"

#include <cstdio>

#include "libs/netplay/hvbe_snap_ring.h"
#include "libs/netplay/hvnt_hash_confirm.h"
#include "libs/netplay/hvnt_rollback.h"
#include "libs/netplay/hvnt_session.h"

namespace psx_rb {

RbBeginSeen g_begin_seen;
// Latches the stash log line: retransmissions of a stashed BEGIN stay quiet until a different
// epoch is stashed, an episode is followed or the state is reset.
uint32_t g_stash_begin_logged;
// Holds a single BEGIN whose load tick the local sim has not passed yet. A later deferred BEGIN
// overwrites it, and rb_run_pending_join empties it.
RbBeginRecord g_join;
// Non-zero only while rb_run_pending_join calls begin_follower. It lifts the zombie-load refusal
// there, since the agreed tip can move past the load tick while the join waits.
uint32_t g_joining;

namespace {

// Tie-break WIN lines: the last pair logged and the repeats since.
uint32_t s_win_ours, s_win_peer, s_win_repeats;
// Tells "nothing logged yet" apart from a logged pair, so the first tie always prints.
bool s_win_any;
uint32_t s_defer_logged_tag;
bool s_defer_logged;
RbLatch s_bad_span_log;

// Callers that have just logged their own detailed line pass an empty reason; the others leave the
// explanation to the reason text.
void refuse(uint32_t e, uint32_t m, uint32_t l, uint32_t t, int s, const char* reason) {
    follow_refuse_nack(e, m, l, t, s, reason);
}

// A BEGIN whose mismatch lies within the agreed ticks comes from before their commit (a zombie):
// following it would rewind what both sides already agreed on. One whose mismatch lies past the
// agreed tip is a new episode even when it loads below the tip: its leader's own watermark may
// not have advanced as far yet, or the commit found no safe point to snapshot the tip, so that
// the newest load anyone holds lies below it. Replaying agreed ticks on their agreed inputs gives
// the same states again.
bool zombie_load(uint32_t m, uint32_t l) {
    // With agreed_through=100, load 90 and mismatch 95 is a zombie, while load 90 and mismatch 101
    // is a new episode. Load 100 is never one, because nothing below the tip would be rewound.
    return g_wm.agreed_valid && l < g_wm.agreed_through && m <= g_wm.agreed_through;
}

// A losing peer may repeat its BEGIN, so an unchanged pair is only counted. The count is printed
// when a different pair arrives, just before that pair's own line.
void log_tie_win(uint32_t ours, uint32_t peer) {
    if (s_win_any && s_win_ours == ours && s_win_peer == peer) {
        ++s_win_repeats;
        return;
    }
    if (s_win_repeats) rb_log("vessik: rb tie-break WIN (suppressed %u repeats)", s_win_repeats);
    s_win_repeats = 0;
    s_win_any = true;
    s_win_ours = ours;
    s_win_peer = peer;
    rb_log("vessik: rb tie-break WIN our epoch=%u over peer epoch=%u (slot %u beats %u) — drop", ours, peer,
           rb_tag_seat(ours), rb_tag_seat(peer));
}

// The running episode grows to a later target named by the same leader. Re-replays of a span
// already replayed belong to tip extension, which this controller does not run: those keep the
// target.
void extend_running(uint32_t e, uint32_t m, uint32_t t, int s, uint8_t f) {
    // Read before the engine's target moves, because the newly added range is old_target + 1 to t.
    // Growing from 120 to 124 seals and re-signs 121 to 124.
    const uint32_t old_target = hvnt_rb_get_target_tick(g_rb);
    const uint32_t phase = hvnt_rb_get_phase(g_rb);
    if (rb_in_fmv_lockstep_window()) {
        rb_log("vessik: rb tip-extend FOLLOW REFUSED epoch=%u %u→%u — FMV lockstep (keep target)", e, old_target, t);
        return;
    }
    // begin_follower also sends re-replay requests here, including ones with an unchanged target.
    // They end on this line, so the message is consumed and the target stays.
    if (t <= old_target || (f & RB_BEGIN_REREPLAY) || phase == HVNT_RB_TIP_HOLD) return;
    if (!hvnt_rb_can_extend_target(g_rb, t)) return;
    // POST results gathered so far describe the shorter span and cannot vouch for the longer one,
    // so the quorum, both sides' POST state and the verify wait start over under the same epoch.
    hvnt_rb_quorum_reset(&g_wire.post_q, psx_netplay_peer_seats() & 0xFFu, e);
    g_wire.local_post_sent = 0;
    g_wire.peer_post_ok = 0;
    g_wire.peer_post_digest = g_wire.peer_post_av = 0;
    g_wire.post_target = 0;
    g_wire.verify_wait_ms = 0;
    g_wire_latch.verify_wait_logged = 0;
    const int local = int(rb_local_seat());
    // A negative seat means no corrected seat, which leaves only the local rows to refresh. The
    // local range is skipped when it is the corrected seat, as that was done one line above. The
    // mismatch tick lies outside the new range and needs its own call.
    if (s >= 0) host_prefresh_seal_range(s, old_target + 1, t);
    if (local != s) host_prefresh_seal_range(local, old_target + 1, t);
    if (s >= 0) host_prefresh_seal_range(s, m, m);
    if (!hvnt_rb_extend_target(g_rb, t)) return;
    if (s >= 0) {
        // Signs the same ranges that were refreshed above, now that the engine accepts the longer
        // target. The export below has to come after this to carry the new rows.
        hvnt_rb_resign_slot_range(g_rb, uint32_t(s), old_target + 1, t);
        hvnt_rb_resign_slot_range(g_rb, uint32_t(s), m, m);
    }
    export_local_seals();
    rb_log("vessik: rb tip-extend FOLLOW epoch=%u %u→%u slot=%d rereplay=%d", e, old_target, t, s, 0);
    g_replay_catchup_cap = t;
    // In Verify the old span has already been replayed, so replay goes on at the next tick without
    // loading a snapshot: pending load and resume are dropped and the snapshot counts as applied.
    // With an old target of 120 the sim tick is set to 121.
    if (phase == HVNT_RB_VERIFY) {
        g_pending_load_valid = 0;
        g_pending_resume_valid = 0;
        g_episode_snap_applied = 1;
        hvnt_rb_set_phase(g_rb, HVNT_RB_REPLAY);
        const uint32_t first = old_target + 1;
        hvnt_session_set_sim_tick(rb_session(), first);
        if (rb_arm_rows_ready(first))
            arm_replay_tick(first);
        else
            g_needs_advance = 0;
        rb_log("vessik: rb tip-extend FOLLOW Verify→Replay epoch=%u %u→%u first=%u (no snap)", e, old_target, t, first);
    }
}

// The lower originating seat wins when both sides began at once. True when the BEGIN was dealt with.
bool tie_break(uint32_t e, uint32_t m, uint32_t l, uint32_t t, int s, uint8_t f, bool* follow_now) {
    *follow_now = false;
    const uint32_t ours = hvnt_rb_get_epoch_id(g_rb);
    const uint32_t our_seat = rb_tag_seat(ours), peer_seat = rb_tag_seat(e);
    // Two epochs from the same seat are no dual initiation. The caller then stashes the BEGIN,
    // because follow_now stays false.
    if (our_seat == peer_seat) return false;
    const uint32_t phase = hvnt_rb_get_phase(g_rb);
    // Yielding is possible only in these two early phases. In a later phase a BEGIN from a lower
    // seat falls through to the final return and is stashed until the local episode ends.
    if (peer_seat < our_seat && (phase == HVNT_RB_SEALING || phase == HVNT_RB_AWAITING_BASELINE)) {
        rb_log("vessik: rb tie-break YIELD our epoch=%u to peer epoch=%u (slot %u beats %u%s)", ours, e, peer_seat,
               our_seat, g_episode_snap_applied ? "; post-snap" : "");
        g_abort_wire_class = 0;
        // Ends the local episode so that begin_follower can go on to the peer's epoch within the
        // same call. The return value is false here too; follow_now is what separates this from
        // the stash case.
        abort_episode("tie-break yield (dual initiation)");
        rb_cooldown_clear("tie-break yield");
        *follow_now = true;
        return false;
    }
    if (our_seat < peer_seat) {
        log_tie_win(ours, e);
        return true;
    }
    (void)m, (void)l, (void)t, (void)s, (void)f;
    return false;
}

// There is one stash slot and the latest BEGIN takes it. A retransmission of the running epoch or
// of the last committed one is ignored, so it cannot push out a BEGIN that is still wanted.
void stash_begin(uint32_t e, uint32_t m, uint32_t l, uint32_t t, int s, uint8_t f) {
    if (e == hvnt_rb_get_epoch_id(g_rb) || int64_t(e) == g_last_commit_epoch) return;
    const bool same = g_follow.stash_valid && g_follow.stash_begin.w0 == e;
    g_follow.stash_valid = 1;
    // The seat is kept as an unsigned byte. Without the clamp, -1 would come back as 255 and
    // begin_follower would drop the BEGIN as out of range.
    g_follow.stash_begin = RbSyncMessage{e, m, l, t, uint8_t(s < 0 ? 0 : s), kRbBegin, f, -1};
    if (!same) g_stash_begin_logged = 0;
    if (!g_stash_begin_logged) {
        g_stash_begin_logged = 1;
        rb_log("vessik: rb BEGIN stashed epoch=%u load=%u target=%u (local episode still active — apply when idle)", e,
               l, t);
    }
}

// FMV and media refusals; true when the BEGIN was refused.
bool media_refuses(uint32_t e, uint32_t m, uint32_t l, uint32_t t, int s, uint8_t f) {
    char text[192];
    const bool kf = rb_media_kf_transfers();
    if (!(f & RB_BEGIN_MEDIA_KF)) {
        const bool want = rb_want_heal_kf(m, l);
        const bool window = rb_in_fmv_lockstep_window();
        // For a BEGIN without the media flag, the lockstep window refuses unless the span wants a
        // healing keyframe and transfers are enabled. Outside the window, a span that wants one is
        // refused below only when transfers are disabled.
        if ((!want && window) || (want && window && !kf)) {
            std::snprintf(text, sizeof text, "vessik: rb follow REFUSED epoch=%u load=%u — FMV lockstep%s", e, l,
                          rb_desync_hold() ? " [DESYNC hold]" : "");
            rb_log("%s", text);
            refuse(e, m, l, t, s, "");
            return true;
        }
        if (want && !kf) {
            uint32_t lo = 0, hi = 0, settle = 0;
            rb_fmv_media_range(&lo, &hi, &settle);
            rb_log("vessik: rb follow REFUSED epoch=%u load=%u mismatch=%u — FMV media-range (lo=%u hi=%u "
                   "settle_until=%u)",
                   e, l, m, lo, hi, settle);
            refuse(e, m, l, t, s, "");
            return true;
        }
        return false;
    }
    // A BEGIN that carries the media flag is not tested against the lockstep window; it only needs
    // keyframe transfers to be enabled here.
    if (!kf) {
        rb_log("vessik: rb follow REFUSED epoch=%u — MEDIA-KF disabled but peer requested media episode", e);
        refuse(e, m, l, t, s, "");
        return true;
    }
    return false;
}

}  // namespace

void rb_follow_reset(void) {
    g_begin_seen = RbBeginSeen{};
    g_follow.stash_valid = 0;
    g_stash_begin_logged = 0;
    g_join = RbBeginRecord{};
    g_joining = 0;
    s_win_ours = s_win_peer = s_win_repeats = 0;
    s_win_any = false;
    s_defer_logged_tag = 0;
    s_defer_logged = false;
    s_bad_span_log = RbLatch{};
}

// Marks the tag so that begin_follower drops later retransmissions of the aborted episode. The
// stash and the pending join are cleared as well, since either could otherwise start it again.
void rb_follow_note_aborted(uint32_t tag) {
    RbBeginSeen& seen = g_follow.begin_seen[rb_tag_seat(tag)];
    // A newer tag replaces the record for its seat. An older one changes nothing there, because
    // begin_follower already drops tags below the recorded one.
    if (!seen.seen || tag > seen.tag) {
        seen.tag = tag;
        seen.seen = 1;
        seen.refused = 0;
    }
    if (seen.tag == tag) seen.aborted = 1;
    if (g_follow.stash_valid && g_follow.stash_begin.w0 == tag) g_follow.stash_valid = 0;
    if (g_join.valid && g_join.epoch == tag) g_join = RbBeginRecord{};
}

// Runs the BEGIN through gates that each return on failure, and starts the engine only after the
// last. apply_stashed_begin and rb_run_pending_join come back here with a tag already recorded, so
// an equal tag must pass the duplicate gate unless it was refused or aborted.
void begin_follower(uint32_t e, uint32_t m, uint32_t l, uint32_t t, int s, uint8_t f) {
    const bool joint_req = (f & RB_BEGIN_JOINT) != 0;
    const uint32_t peer_mask = psx_netplay_peer_seats() & 0xFFu;
    // Clearing the lowest set bit leaves zero only for a single peer: 0b0010 gives 0, while 0b0110
    // leaves 0b0100.
    const bool one_peer = peer_mask && (peer_mask & (peer_mask - 1)) == 0;
    const bool joint_eligible = joint_req && rb_seat_count() == 2 && one_peer && rb_local_seat() <= 1 &&
                                (f & RB_BEGIN_MEDIA_KF);
    const bool joint_kf = joint_eligible && rb_media_kf_transfers();
    // Seat 1 is the receiving side of a joint keyframe transfer, so the joint check below does not
    // ask it for a retained snapshot.
    const bool receiving = joint_kf && rb_local_seat() == 1;

    // Duplicates, by the tag's originating seat.
    const uint32_t origin = rb_tag_seat(e);
    if (g_follow.begin_seen[origin].seen) {
        if (e < g_follow.begin_seen[origin].tag) return;
        if (e == g_follow.begin_seen[origin].tag &&
            (g_follow.begin_seen[origin].refused || g_follow.begin_seen[origin].aborted))
            return;
    }
    // The refused and aborted marks belong to the previous tag and must not carry over, or the new
    // episode's retransmissions would be dropped.
    if (!g_follow.begin_seen[origin].seen || e > g_follow.begin_seen[origin].tag) {
        g_follow.begin_seen[origin].tag = e;
        g_follow.begin_seen[origin].seen = 1;
        g_follow.begin_seen[origin].refused = 0;
        g_follow.begin_seen[origin].aborted = 0;
    }
    const bool active = hvnt_rb_is_active(g_rb);
    // With two seats, a late copy of the episode just committed is dropped without an answer. In
    // larger sessions it reaches the committed check further down and is refused with a NACK.
    if (!active && int64_t(e) == g_last_commit_epoch && rb_seat_count() == 2 && one_peer) return;

    // The joint checks decide whether this side can join an episode from a retained snapshot. A
    // side already running the episode has joined it: a leader that opened a joint recovery after
    // its begin marks its retransmissions joint, and refusing one of them would NACK the episode
    // this side goes on replaying, so the leader retries while this side waits for its POST.
    const bool running = active && e == hvnt_rb_get_epoch_id(g_rb);
    if (joint_req && !running) {
        // The load must lie before the earliest mismatch known. With a recovery open at mismatch
        // 200, a BEGIN with mismatch 210 is still limited to 200.
        const uint32_t limit = (g_joint.recovery && g_joint.mismatch < m) ? g_joint.mismatch : m;
        bool ok = joint_recovery_enabled() || joint_kf;
        if (ok && !receiving && !joint_retained_load(l, limit)) ok = false;
        if (ok) {
            const bool load_ok = g_joint.recovery ? (l < limit && t >= g_joint.target) : l < m;
            // The load lies below the mismatch in both cases above and t >= m is tested first, so
            // the unsigned t - l cannot wrap.
            ok = load_ok && t >= m && t - l <= kJointMaxSpan;
        }
        if (!ok || !g_rb) {
            refuse(e, m, l, t, s, "joint recovery needs a retained pre-mismatch snapshot");
            return;
        }
    }
    if (!g_rb) return;
    // A span the engine cannot seal is no episode either side could replay.
    if (t < l || t - l >= HVNT_RB_MAX_SPAN || s > 7) {
        if (rb_latch(s_bad_span_log, e))
            rb_log("vessik: rb follow IGNORED epoch=%u load=%u target=%u slot=%d (span out of range)", e, l, t, s);
        return;
    }

    if (running && l == hvnt_rb_get_load_tick(g_rb)) {
        const uint32_t cur = hvnt_rb_get_target_tick(g_rb);
        // A plain retransmission with the same target does not match. It passes the gates below
        // and ends in stash_begin, which ignores the running epoch.
        if (t > cur || ((f & RB_BEGIN_REREPLAY) && t >= cur)) {
            extend_running(e, m, t, s, f);
            return;
        }
    }
    if (!running) {
        if (int64_t(e) == g_last_commit_epoch) {
            refuse(e, m, l, t, s, "already committed (zombie epoch)");
            return;
        }
        if (!g_joint.recovery && zombie_load(m, l) && !g_joining) {
            char reason[64];
            std::snprintf(reason, sizeof reason, "behind agreed tip=%u (zombie load)", g_wm.agreed_through);
            refuse(e, m, l, t, s, reason);
            return;
        }
    }
    if (hvnt_rb_is_active(g_rb) && hvnt_rb_is_tip_holding(g_rb) && e != hvnt_rb_get_epoch_id(g_rb)) {
        rb_log("vessik: rb tip-hold yield FOLLOW new epoch=%u (was epoch=%u) — tip-hold commit", e,
               hvnt_rb_get_epoch_id(g_rb));
        // Closes the held episode so that the newer one can start now. The active test that
        // follows asks the engine again and stashes the BEGIN only if an episode is still running.
        finalize_tip_hold();
    }
    if (hvnt_rb_is_active(g_rb)) {
        bool follow_now = false;
        if (e != hvnt_rb_get_epoch_id(g_rb) && tie_break(e, m, l, t, s, f, &follow_now)) return;
        if (!follow_now) {
            stash_begin(e, m, l, t, s, f);
            return;
        }
    }
    if (media_refuses(e, m, l, t, s, f)) return;

    // Three cases do without a snapshot in the ring: the load is the agreed tip with ownership
    // skipping on, a joint request loads the pinned tick, or a media keyframe transfer is in use.
    const bool skip_snap = (g_ownership_skip_snap && g_wm.agreed_valid && g_wm.agreed_through == l) ||
                           (joint_req && g_pin_valid && g_pin_tick == l) ||
                           ((f & RB_BEGIN_MEDIA_KF) && rb_media_kf_transfers());
    if (!hvbe_snap_ring_has(g_snaps, l)) {
        if (skip_snap) {
            rb_log("vessik: rb follow skip-snap load=%u (ownership chain tip)", l);
        } else {
            HvntSession* ses = rb_session();
            const uint32_t sim = ses ? hvnt_session_sim_tick(ses) : 0;
            // A load the sim has not passed can still get its snapshot, so the BEGIN waits as a
            // pending join and no NACK is sent. With sim=500, load 503 waits, whereas a missing
            // 490 is refused below.
            if (l >= sim) {
                const bool same_pending = g_join.valid && g_join.epoch == e;
                g_join = RbBeginRecord{1, e, m, l, t, s, f};
                if (!same_pending && !(s_defer_logged && s_defer_logged_tag == e)) {
                    s_defer_logged = true;
                    s_defer_logged_tag = e;
                    rb_log("vessik: rb follow DEFER epoch=%u load=%u — not reached yet (sim=%u); joining when it "
                           "arrives",
                           e, l, sim);
                }
                return;
            }
            const uint32_t count = hvbe_snap_ring_count(g_snaps);
            rb_log("vessik: rb follow REFUSED epoch=%u load=%u — snap missing (ring count=%u newest=%u)", e, l, count,
                   count ? hvbe_snap_ring_newest_tick(g_snaps) : 0);
            refuse(e, m, l, t, s, "");
            return;
        }
    }

    HvntHashConfirm* hc = g_b.hash_confirm;
    // The hash state and the watermark are brought up to date before the frontier is read, as a
    // stale frontier could refuse a load that is already agreed.
    hvnt_hc_heal_stale_gap(hc);
    if (hvbe_snap_ring_count(g_snaps)) heal_agreed_watermark_if_aged_out();
    advance_agreed_watermark_from_hc();
    uint32_t frontier = 0;
    bool has_frontier = false;
    if (g_wm.agreed_valid) {
        frontier = g_wm.agreed_through;
        has_frontier = true;
    } else {
        const uint32_t r = hvnt_hc_resolved_through(hc);
        if (hc && hvnt_hc_confirm_through(hc, r)) {
            frontier = r;
            has_frontier = true;
        }
    }
    const uint32_t oldest = hvbe_snap_ring_count(g_snaps) ? hvbe_snap_ring_oldest_tick(g_snaps) : 0;
    // A frontier older than every retained snapshot is not used as a limit. With an empty ring,
    // oldest is 0 and any known frontier applies.
    if (has_frontier && frontier >= oldest) {
        const uint32_t engine_resolved = hvnt_rb_resolved_through(g_rb);
        if (engine_resolved > frontier) frontier = engine_resolved;
        // With frontier=300, a load at 305 would start from a state not yet confirmed and is
        // refused. Joint recovery and media keyframe episodes are let through.
        if (!g_joint.recovery && frontier < l) {
            if (f & RB_BEGIN_MEDIA_KF) {
                rb_log("vessik: rb follow MEDIA-KF allow load=%u past frontier=%u (keyframe reconciles)", l, frontier);
            } else {
                rb_log("vessik: rb follow REFUSED epoch=%u load=%u — past frontier=%u (unconfirmed tip)", e, l,
                       frontier);
                refuse(e, m, l, t, s, "");
                return;
            }
        }
    }

    // Raises the local counter to the one in the peer's tag, which sits above the low three bits:
    // tag 83 carries 10. It is never lowered.
    if (g_epoch < (e >> 3)) g_epoch = e >> 3;
    rb_engine_begin(e, m, l, t, s, false, (f & RB_BEGIN_LIGHT) != 0);
    if (joint_req) {
        // An open recovery only widens: 200 to 230 joined by 195 to 240 becomes 195 to 240. The
        // first request overwrites both values, so the recovery flag must be set after these two
        // tests.
        if (!g_joint.recovery || m < g_joint.mismatch) g_joint.mismatch = m;
        const uint32_t jt = m > t ? m : t;
        if (!g_joint.recovery || jt > g_joint.target) g_joint.target = jt;
        g_joint.recovery = 1;
        g_joint_slot = uint32_t(s < 0 ? 0 : s);
        g_joint.load = l;
        g_joint.load_valid = 1;
        g_joint.reopen = 0;
        g_joint.host_kf_transfer = joint_kf ? 1 : 0;
    }
    const bool media = (f & RB_BEGIN_MEDIA_KF) && rb_media_kf_transfers();
    rb_follow_media_kf_episode(media, media && t >= l && t <= l + 4 && l < m && !joint_req, m);

    // Leftovers from an earlier episode are cleared before sealing, so that an old resume, advance
    // or NACK cannot act on this one.
    g_episode_snap_applied = 0;
    g_pending_resume_valid = 0;
    g_empty_span_verify_pending = 0;
    g_needs_advance = 0;
    g_follow_nack_pending = 0;
    g_stash_begin_logged = 0;
    // This epoch is now running, and a stashed copy would otherwise be applied again once the
    // engine is idle.
    if (g_follow.stash_valid && g_follow.stash_begin.w0 == e) g_follow.stash_valid = 0;
    g_replay_catchup_cap = t;
    if (!hvnt_rb_seal_inputs(g_rb, l, t)) {
        abort_episode("follow could not seal the span");
        return;
    }
    g_wire.seal_wait_ms = rb_now_ms();
    export_local_seals();
    rb_log("vessik: rb follow epoch=%u mismatch=%u load=%u target=%u media_kf=%d (snaps=%u local_slot=%d)", e, m, l, t,
           media ? 1 : 0, hvbe_snap_ring_count(g_snaps), int(rb_local_seat()));

    rb_unstash_seal_rows(e);
    // The phase is read again because the steps above may have moved it on. If the peers' rows are
    // complete the episode goes on to the baseline; otherwise a baseline that was stashed earlier
    // is tried.
    if (hvnt_rb_get_phase(g_rb) == HVNT_RB_SEALING) {
        if (hvnt_rb_all_peer_seal_rows_complete(g_rb))
            enter_awaiting_baseline();
        else
            apply_stashed_baseline();
    }
}

// Does nothing while an episode is active. The record is copied and its slot freed before the
// call, because begin_follower may write or clear the stash itself.
void apply_stashed_begin(void) {
    if (!g_follow.stash_valid || hvnt_rb_is_active(g_rb)) return;
    const RbSyncMessage b = g_follow.stash_begin;
    g_follow.stash_valid = 0;
    if (int64_t(b.w0) == g_last_commit_epoch) return;
    rb_log("vessik: rb BEGIN unstash epoch=%u load=%u target=%u", b.w0, b.w2, b.w3);
    begin_follower(b.w0, b.w1, b.w2, b.w3, int(b.seat_byte), b.flags);
}

void rb_run_pending_join(void) {
    if (!g_join.valid || hvnt_rb_is_active(g_rb)) return;
    HvntSession* s = rb_session();
    const uint32_t sim = s ? hvnt_session_sim_tick(s) : 0;
    // Has to be strictly past the load: begin_follower defers when load >= sim, so at sim=503 a
    // load of 503 could be put straight back as pending. It joins from 504 on.
    if (sim <= g_join.load) return;
    const RbBeginRecord j = g_join;
    // Emptied before the call, so that a join begin_follower defers anew is not wiped afterwards.
    g_join = RbBeginRecord{};
    if (int64_t(j.epoch) == g_last_commit_epoch) return;
    rb_log("vessik: rb follow JOIN epoch=%u load=%u (sim=%u)", j.epoch, j.load, sim);
    g_joining = 1;
    begin_follower(j.epoch, j.mismatch, j.load, j.target, j.slot, j.flags);
    g_joining = 0;
}

}  // namespace psx_rb
