// psx_netplay_rb_nack.cpp — follow refusals (NACKs) and joint recovery (see psx_netplay_rb_wire.h).
//
// A follower that cannot join an episode answers with a NACK that says how far it has resolved or,
// in a two-seat session, offers a snapshot both sides hold and trust below the episode's load; the
// leader then demotes, realigns, keeps running live, or retries the episode from that offer.
#include "runtime/netplay/psx_netplay_rb_wire.h"

#include <cstdio>

#include "libs/netplay/hvbe_snap_ring.h"
#include "libs/netplay/hvnt_hash_confirm.h"
#include "libs/netplay/hvnt_rollback.h"
#include "libs/netplay/hvnt_session.h"

namespace psx_rb {

// Holds the refusal being repeated. It counts only while g_follow_nack_pending is set, and its
// epoch and load together identify it when the same refusal comes up again.
RbFollowNack g_follow_nack;
// Lives outside g_joint, so ending a recovery leaves it as it was and only rb_nack_reset here sets
// it back to 0. A negative slot is stored as 0.
uint32_t g_joint_slot;

namespace {

// Total sends for one refusal, counting the first one made by follow_refuse_nack, so
// rb_repeat_follow_nack adds at most 23.
constexpr uint32_t kNackSends = 24;
// With live at 100, a demote tick of 92 still counts as near and 91 does not.
constexpr uint32_t kKeepLiveNearTicks = 8;

// Refusal log limiter: the last logged epoch and load and the repeats since.
uint32_t s_ep, s_load, s_suppressed;
// Needed because epoch 0 with load 0 would otherwise look like a repeat of the zeroed limiter
// state.
bool s_logged_any;
// When the running joint recovery was last seen without an episode (0 = not idle).
uint64_t s_joint_idle_since_ms;

// Clearing the lowest set bit must leave nothing: 0100 & 0011 is 0, so one seat, while 0110 & 0101
// leaves 0100, so more than one. An empty mask is not a single seat.
bool single_seat(uint32_t mask) { return mask && (mask & (mask - 1)) == 0; }

// Trusted: inside the agreed span, hash-confirmed, or (tick 0) the synchronised boot state.
bool tick_trusted(uint32_t t) {
    const HvntHashConfirm* hc = g_b.hash_confirm;
    if (t > 0)
        return (g_wm.agreed_valid && t >= g_wm.agreed_span_lo && t <= g_wm.agreed_through) ||
               hvnt_hc_confirm_through(hc, t);
    return g_boot_dig0.synced || (g_wm.agreed_valid && g_wm.agreed_span_lo == 0) ||
           hvnt_hc_confirm_through(hc, 0);
}

// The pin counts as well as the ring, so a tick that has left the ring can still be used as a load
// while it stays pinned.
bool held(uint32_t t) { return hvbe_snap_ring_has(g_snaps, t) || (g_pin_valid && g_pin_tick == t); }

// The peer offers a tick it trusts. When that is the load this episode chose because the peers had
// resolved past it, our copy is the one the choice vouched for (an episode never retakes its own
// load tick), so the offer is taken rather than turned down. Any other tick the peers resolved past
// may since have been retaken by a replay whose result nobody confirmed: it must be trusted here.
bool peer_resolved_offer(uint32_t o, uint32_t limit) {
    // An interval of 0 or 1 skips the multiple-of-interval test below, which also keeps the modulo
    // from dividing by zero.
    const uint32_t interval = rb_snap_interval();
    return o != 0 && o < limit && o == hvnt_rb_get_load_tick(g_rb) && o <= g_wm.peer_resolved_through &&
           (interval < 2 || o % interval == 0) && held(o);
}

// The other seat of a two-seat session; the local seat when the session has fewer.
int other_seat() {
    if (rb_seat_count() < 2) return int(rb_local_seat());
    return rb_local_seat() == 0 ? 1 : 0;
}

bool media_episode_running() { return rb_media_kf_episode() || rb_post_fmv_heal_kf(); }

// The highest tick at or below `g` the ring holds; `g` itself when none or no ring.
uint32_t ring_at_or_below(uint32_t g) {
    if (!g_snaps || hvbe_snap_ring_count(g_snaps) == 0) return g;
    const uint32_t oldest = hvbe_snap_ring_oldest_tick(g_snaps);
    for (uint32_t t = g; t >= oldest; --t) {
        if (hvbe_snap_ring_has(g_snaps, t)) return t;
        // The tick is unsigned, so when the oldest tick is 0 another decrement would wrap round
        // and the loop would not end.
        if (t == 0) break;
    }
    // The returned tick is then not in the ring, so callers test hvbe_snap_ring_has before they
    // load from it.
    return g;
}

// Shrinks the agreed span to one tick, so ticks below it lose the trust the span gave them in
// tick_trusted. It leaves agreed_valid alone; a caller that may start from an invalid mark must
// set that itself.
void set_agreed_to(uint32_t t) {
    g_wm.agreed_through = t;
    g_wm.agreed_span_lo = t;
}

void free_pin_at_or_past(uint32_t c) {
    if (g_pin_valid && g_pin_tick >= c) pin_free();
}

// The class and realign tick are stored before abort_episode runs, so both are already in place
// during the abort.
void abort_announcing(uint32_t abort_class, uint32_t realign_tick, const char* reason) {
    g_abort_wire_class = abort_class;
    g_abort_wire_realign_tick = realign_tick;
    abort_episode(reason);
}

// Changes no game state: it logs the outcome and then either raises the cooldown, counted from the
// live tick, for a class 1 abort, or clears it.
void keep_live_outcome(uint32_t demote, uint32_t realign_wire, uint32_t live, bool class1) {
    rb_log("vessik: rb NACK keep-live demote=%u realign_wire=%u live=%u (snap never applied — no local rewind)",
           demote, realign_wire, live);
    if (class1)
        rb_cooldown_raise(live + rb_abort_cooldown_ticks(1), "peer follow NACK keep-live");
    else
        rb_cooldown_clear("peer follow NACK keep-live");
}

// The last run of ticks after `from` up to `live` at which the peer's input is missing and which a
// received tick follows; false when there is none (a run still open at `live` is no hole).
bool wire_hole_after(uint32_t from, uint32_t live, uint32_t* hole_lo, uint32_t* hole_hi) {
    HvntSession* s = rb_session();
    if (!s || from >= live || rb_seat_count() < 2) return false;
    const int peer = other_seat();
    bool found = false;
    uint32_t run_lo = 0;
    bool in_run = false;
    for (uint32_t t = from + 1; t <= live; ++t) {
        HvntInputPacket p{};
        // A packet that is found but not marked valid counts as missing too.
        const bool have = hvnt_session_peek_remote_input(s, peer, t, &p) && p.valid;
        if (!have) {
            if (!in_run) run_lo = t;
            in_run = true;
        } else if (in_run) {
            *hole_lo = run_lo;
            *hole_hi = t - 1;
            // The scan goes on after a hole, so a later one replaces it. With from=10, live=16 and
            // ticks 12, 13 and 16 missing, the result is 12..13, because the run at 16 has no
            // received tick after it.
            found = true;
            in_run = false;
        }
    }
    return found;
}

// Widens the joint range to cover both sides' mismatches, chooses a load both can start from,
// aborts the refused episode and begins the retry in the same call. If no load fits or the new
// episode does not begin, the recovery is parked.
void handle_joint_nack(uint32_t mismatch, uint32_t offer, uint8_t flags) {
    if (g_joint.host_kf_transfer) {
        abort_episode("peer refused joint host keyframe");
        // Cleared by hand because rb_end_joint_recovery returns early, touching nothing, when no
        // recovery is marked as running.
        g_joint.reopen = 0;
        g_joint.load_valid = 0;
        rb_log("vessik: rb joint recovery PARKED — peer refused host keyframe");
        rb_end_joint_recovery("parked");
        return;
    }
    const uint32_t ep_mismatch = hvnt_rb_get_mismatch_tick(g_rb);
    const uint32_t ep_target = hvnt_rb_get_target_tick(g_rb);
    // Example: the peer reports 120 and this episode has mismatch 118 and target 115, which gives
    // jm=118 and jt=118. If a recovery already covers 110..130, the result is 110..130, so the
    // range only grows between retries.
    uint32_t jm = mismatch < ep_mismatch ? mismatch : ep_mismatch;
    if (g_joint.recovery && g_joint.mismatch < jm) jm = g_joint.mismatch;
    // The joint retry must replay through both sides' mismatches (jm is the lower one): the refusing
    // side holds out for a target at or past each, and a span cap can leave this episode's target
    // short of its own mismatch.
    uint32_t jt = ep_mismatch > ep_target ? ep_mismatch : ep_target;
    if (g_joint.recovery && g_joint.target > jt) jt = g_joint.target;
    g_joint.mismatch = jm;
    g_joint.target = jt;
    g_joint_slot = uint32_t(hvnt_rb_get_corrected_slot(g_rb) < 0 ? 0 : hvnt_rb_get_corrected_slot(g_rb));
    g_joint.recovery = 1;

    uint32_t load = 0;
    bool valid = false;
    // The exact offer is tried first. If it is not usable here, the search moves to older ticks
    // starting at offer - 1, and the test for a zero offer keeps that subtraction from wrapping.
    if (flags & RB_NACK_OFFER) {
        if (joint_retained_load(offer, jm) || peer_resolved_offer(offer, jm)) {
            load = offer;
            valid = true;
        } else if (offer != 0 && joint_offer_below(offer - 1, jm, &load)) {
            valid = true;
        }
    }
    // Host keyframe transfers would fill the gaps here; without media keyframes there are none.
    uint32_t transfer = 0;
    // The comparison load > jt must come first, since the unsigned subtraction after it would wrap
    // for a load past the target.
    if (valid && (load > jt || jt - load > kJointMaxSpan)) valid = false;

    // Raised only around this one abort, so later aborts are not taken as caused by the peer.
    g_abort_from_peer = 1;
    abort_episode("joint retained-snapshot retry");
    g_abort_from_peer = 0;
    // The load fields are written after the abort, so they hold this choice whatever the abort
    // left in them.
    g_joint.load = load;
    g_joint.load_valid = valid ? 1 : 0;
    g_joint.reopen = valid ? 1 : 0;
    g_joint.host_kf_transfer = transfer;
    // Work queued earlier, such as a resume, a load, a live realign or a forced load, is dropped
    // so that it cannot compete with the load chosen for the retry.
    g_pending_resume_valid = 0;
    g_pending_load_valid = 0;
    g_live_realign_pending = 0;
    g_peer_ahead.force_load = 0;
    rb_cooldown_clear("joint retained-snapshot retry");
    if (valid && (load > jm ? load : jm) <= jt && jt - load <= kJointMaxSpan) {
        // Pinned before the episode begins, so the load stays held even if the ring later drops
        // it.
        pin_baseline_from_ring(load);
        const int began = psx_netplay_rb_begin_rewind(jm, int(g_joint_slot));
        g_joint.reopen = 0;
        if (began == 1) return;
    }
    g_joint.reopen = 0;
    rb_log("vessik: rb joint recovery PARKED mismatch=%u target=%u offer=%u flags=%02x — no retained replayable "
           "prefix; reconnect required",
           jm, jt, offer, unsigned(flags));
    rb_end_joint_recovery("parked");
}

// Used when the peer has resolved to d, at or past the refused load c. Instead of going back, this
// side adopts d as agreed, aborts, and tries at once to open a light episode that loads d.
void handle_peer_ahead_nack(uint32_t c, uint32_t d, int sender, bool applied, uint32_t live) {
    if (g_peer_nack_floor < c) {
        g_peer_nack_floor = c;
        rb_log("vessik: rb peer NACK floor=%u (peer frontier=%u ahead — zombie/evicted)", c, d);
    }
    apply_peer_resolved(sender, d);
    // The agreed mark only moves forward here; one already at or past d keeps its span.
    if (!g_wm.agreed_valid || g_wm.agreed_through < d) {
        set_agreed_to(d);
        g_wm.agreed_valid = 1;
    }
    advertise_agreed_resolved(d);
    char reason[96];
    std::snprintf(reason, sizeof reason, "peer follow NACK load=%u (peer tip=%u ahead)", c, d);
    abort_episode(reason);
    // Once the episode's snapshot has been applied the live game has already been rewound, so it
    // needs a realign. Otherwise the live state was never touched and simply runs on.
    if (applied) {
        const uint32_t r = (g_snaps && hvbe_snap_ring_count(g_snaps)) ? ring_at_or_below(d) : 0;
        if (r != 0 && hvbe_snap_ring_has(g_snaps, r)) {
            rb_log("vessik: rb NACK peer-ahead realign load=%u → %u (frontier=%u)", c, r, d);
            if (!g_joint.recovery) schedule_live_realign(r, "NACK peer-ahead");
        }
    } else {
        rb_log("vessik: rb NACK keep-live peer-ahead load=%u frontier=%u live=%u (no rewind)", c, d, live);
    }
    rb_cooldown_clear("peer follow NACK peer-ahead");
    psx_netplay_hc_fork_recovery_clear();
    g_peer_ahead.force_load = d;
    // Keeps the mismatch above the load: with d=100, live 140 gives 140, and live 100 gives 101.
    const uint32_t mismatch = live > d + 1 ? live : d + 1;
    rb_log("vessik: rb peer-ahead light reopen mismatch=%u load=%u depth≤%u", mismatch, d, kPeerAheadDepth);
    if (psx_netplay_rb_begin_rewind(mismatch, other_seat()) != 1) {
        // Both marks are withdrawn when the episode does not begin; a leftover light_episode would
        // make a later matched episode skip the ownership chain and go straight to Live.
        g_peer_ahead.force_load = 0;
        g_peer_ahead.light_episode = 0;
        rb_log("vessik: rb peer-ahead light reopen deferred (begin refused)");
    }
}

// Handles a peer whose frontier is below the refused load. It falls back to a snapshot below that
// load and then either realigns the live game, keeps it running, or, when the fallback is far
// behind live, only lowers the peer marks.
void handle_demote_nack(uint32_t c, uint32_t d, bool applied, uint32_t live) {
    char reason[64];
    std::snprintf(reason, sizeof reason, "peer follow NACK load=%u", c);
    // The fallback must lie below the refused load. With c=90, d=70 gives 70, while d=0 carries no
    // frontier and gives 89.
    uint32_t g = c ? c - 1 : 0;
    if (d != 0 && d < g) g = d;
    const uint32_t demote = ring_at_or_below(g);
    // The test demote < live comes before the subtraction to keep it from wrapping.
    const bool near = demote != 0 && demote < live && live - demote <= kKeepLiveNearTicks;
    if (applied || c >= live || demote == 0 || demote >= live || near) {
        if (g_wm.agreed_valid && g_wm.agreed_through >= c) set_agreed_to(demote);
        // The engine's resolved mark and the hash confirmation are both moved back to the same
        // tick, so neither still vouches for ticks past the fallback.
        hvnt_rb_demote_resolved_through(g_rb, demote);
        hvnt_hc_prime_after(g_b.hash_confirm, demote);
        free_pin_at_or_past(c);
        g_episode_baseline_matched = 0;
        // Without a held snapshot, or with only tick 0, there is nothing to realign to, so the
        // abort names no tick and the cooldown is raised.
        if (demote == 0 || !hvbe_snap_ring_has(g_snaps, demote)) {
            abort_announcing(1, 0, reason);
            keep_live_outcome(demote, 0, live, true);
            return;
        }
        // Reached when the snapshot was not applied and live has not passed the refused load. The
        // peer is told the demote tick, but the local game is not rewound.
        if (!(applied || c < live)) {
            abort_announcing(0, demote, reason);
            keep_live_outcome(demote, demote, live, false);
            return;
        }
        uint32_t realign = demote;
        uint32_t hole_lo = 0, hole_hi = 0;
        // Replaying from demote would stop at a tick whose peer input never came. With demote=50,
        // live=60 and 53..54 missing, the realign moves to the first held snapshot at or after 54;
        // the hole scan starts one tick after the snapshot, so tick 54's own input is not needed.
        if (demote < live && wire_hole_after(demote, live, &hole_lo, &hole_hi)) {
            rb_log("vessik: rb wire hole %u..%u after demote=%u — realign there would stall", hole_lo, hole_hi,
                   demote);
            const uint32_t newest = hvbe_snap_ring_newest_tick(g_snaps);
            // When no snapshot reaches the end of the hole, the newest one is taken as the closest
            // available.
            if (newest < hole_hi) {
                realign = newest;
            } else {
                realign = newest;
                for (uint32_t t = hole_hi; t <= newest; ++t)
                    if (hvbe_snap_ring_has(g_snaps, t)) {
                        realign = t;
                        break;
                    }
            }
            rb_log("vessik: rb NACK hole-guard realign_to=%u (demote=%u hole_end=%u)", realign, demote, hole_hi);
            if (realign == 0) {
                abort_announcing(1, 0, reason);
                keep_live_outcome(demote, 0, live, true);
                return;
            }
        }
        // The tick announced here and the one scheduled locally below must be the same, or the two
        // sides would realign to different states.
        abort_announcing(0, realign, reason);
        rb_log("vessik: rb NACK realign (%s) demote=%u realign=%u live_was=%u load=%u",
               applied ? "snap was applied" : "live past refused load", demote, realign, live, c);
        if (!g_joint.recovery) schedule_live_realign(realign, "peer follow NACK");
        rb_cooldown_clear("peer follow NACK realign");
        return;
    }
    // Keep live, deep: the peers' frontier lies far behind the live game.
    const uint32_t soft = ring_at_or_below(c ? c - 1 : 0);
    // The agreed mark falls back only to just below the refused load, not to the distant frontier:
    // with c=200 and d=100 it lands on the highest held tick up to 199.
    if (g_wm.agreed_valid && g_wm.agreed_through >= c) set_agreed_to(soft);
    if (d != 0) {
        // Here the peer marks do go down to d, and the loop lowers frontiers above d without
        // raising any that are already lower.
        g_wm.peer_resolved_through = d;
        for (uint32_t& f : g_wm.peer_frontier)
            if (f > d) f = d;
        g_wm.peer_resolved_wait_t0_ms = 0;
        g_wm.peer_resolved_gate_expired = 0;
        g_wm.past_frontier_sticky = 1;
        hvnt_rb_demote_resolved_through(g_rb, d);
    }
    free_pin_at_or_past(c);
    g_episode_baseline_matched = 0;
    abort_announcing(1, 0, reason);
    rb_log("vessik: rb NACK keep-live deep frontier=%u soft_agreed=%u live=%u load=%u (no demote Live; sticky "
           "peer gate)",
           d, soft, live, c);
    rb_cooldown_clear("peer follow NACK keep-live deep");
}

}  // namespace

// Calling it with no recovery running does nothing, so callers need not check. The log comes
// before the reset because it prints the range being cleared.
void rb_end_joint_recovery(const char* why) {
    if (!g_joint.recovery) return;
    rb_log("vessik: rb joint recovery ended (%s) mismatch=%u target=%u", why, g_joint.mismatch, g_joint.target);
    g_joint = RbJoint{};
    s_joint_idle_since_ms = 0;
}

// Ends a recovery that has gone kJointIdleMs without an episode or any queued step. Any activity
// restarts the count from zero.
void rb_joint_recovery_upkeep(uint64_t now) {
    const bool busy = hvnt_rb_is_active(g_rb) || g_pending_load_valid || g_pending_resume_valid ||
                      g_live_realign_pending || g_joint.reopen;
    if (!g_joint.recovery || busy) {
        s_joint_idle_since_ms = 0;
        return;
    }
    // A clock reading below the stored start also restarts the wait; otherwise the unsigned
    // difference below would be huge and end the recovery at once.
    if (!s_joint_idle_since_ms || now < s_joint_idle_since_ms) {
        s_joint_idle_since_ms = now;
        return;
    }
    if (now - s_joint_idle_since_ms >= kJointIdleMs) rb_end_joint_recovery("no joint episode for 4000 ms");
}

// Drops a running recovery without the log line that rb_end_joint_recovery writes.
void rb_nack_reset(void) {
    g_follow_nack = RbFollowNack{};
    g_joint = RbJoint{};
    s_joint_idle_since_ms = 0;
    g_joint_slot = 0;
    s_ep = s_load = s_suppressed = 0;
    s_logged_any = false;
}

uint32_t rb_resolved_frontier(void) {
    const HvntHashConfirm* hc = g_b.hash_confirm;
    const uint32_t resolved = hvnt_hc_resolved_through(hc);
    const bool confirmed = hc && hvnt_hc_confirm_through(hc, resolved);
    if (g_snaps) {
        const bool any = hvbe_snap_ring_count(g_snaps) != 0;
        const uint32_t oldest = any ? hvbe_snap_ring_oldest_tick(g_snaps) : 0;
        // The agreed mark wins even over a higher confirmed tick, but a mark older than the oldest
        // snapshot is passed over. With oldest=80, agreed=70 and confirmed=95 the answer is 95; if
        // both were below 80 it would be 0. An empty ring counts as oldest 0, so it rules out
        // neither.
        if (g_wm.agreed_valid && g_wm.agreed_through >= oldest) return g_wm.agreed_through;
        if (confirmed && resolved >= oldest) return resolved;
        return 0;
    }
    if (g_wm.agreed_valid) return g_wm.agreed_through;
    return confirmed ? resolved : 0;
}

int joint_recovery_enabled(void) {
    const uint32_t mask = psx_netplay_peer_seats() & 0xFFu;
    // The two seats must be 0 and 1 with exactly one peer, and no media episode or FMV lockstep
    // window may be running, since joint offers rely on both sides choosing from ordinary
    // snapshots.
    return rb_seat_count() == 2 && rb_local_seat() <= 1 && single_seat(mask) && !media_episode_running() &&
           !rb_in_fmv_lockstep_window();
}

// The load must be strictly below the limit, so that the replay still covers the mismatch tick
// itself.
int joint_retained_load(uint32_t load, uint32_t limit) {
    return load < limit && held(load) && tick_trusted(load);
}

int joint_offer_below(uint32_t start, uint32_t limit, uint32_t* out) {
    // Ruling out a zero limit also keeps limit - 1 below from wrapping.
    if (!g_snaps || limit == 0 || hvbe_snap_ring_count(g_snaps) == 0 || !out) return 0;
    const uint32_t oldest = hvbe_snap_ring_oldest_tick(g_snaps);
    // With start=100 and limit=90 the search begins at 89.
    const uint32_t from = start < limit - 1 ? start : limit - 1;
    for (uint32_t t = from; t >= oldest; --t) {
        if (t == 0 && !tick_trusted(0)) break;
        if (held(t) && tick_trusted(t)) {
            *out = t;
            return 1;
        }
        if (t == 0) break;
    }
    // The pin is tried last because it may be older than everything in the ring, where the loop
    // above cannot reach it.
    if (g_pin_valid && g_pin_tick <= start && joint_retained_load(g_pin_tick, limit)) {
        *out = g_pin_tick;
        return 1;
    }
    return 0;
}

int send_follow_nack(uint32_t epoch, uint32_t mismatch, uint32_t load, uint32_t target, int slot, int log) {
    const uint32_t frontier = rb_resolved_frontier();
    const uint32_t origin = rb_tag_seat(epoch);
    // Marks the BEGIN from the seat in this tag as refused. A newer epoch replaces the record, the
    // same epoch only gains the mark, and an older one leaves it unchanged.
    if (!g_follow.begin_seen[origin].seen || g_follow.begin_seen[origin].tag < epoch) {
        g_follow.begin_seen[origin].tag = epoch;
        g_follow.begin_seen[origin].seen = 1;
        g_follow.begin_seen[origin].refused = 1;
    } else if (g_follow.begin_seen[origin].tag == epoch) {
        g_follow.begin_seen[origin].refused = 1;
    }
    // The last word depends on the flags: the resolved frontier in a plain NACK, the offered
    // snapshot tick with an offer, and 0 when a joint refusal has none.
    uint32_t w1 = mismatch, w3 = frontier;
    uint8_t flags = RB_NACK_PLAIN;
    if (joint_recovery_enabled()) {
        // A running recovery is only widened: 100..120 meeting mismatch 95 and target 118 becomes
        // 95..120.
        if (g_joint.recovery) {
            if (mismatch < g_joint.mismatch) g_joint.mismatch = mismatch;
            uint32_t t = g_joint.target;
            if (mismatch > t) t = mismatch;
            if (target > t) t = target;
            g_joint.target = t;
        } else {
            g_joint.mismatch = mismatch;
            g_joint.target = mismatch > target ? mismatch : target;
        }
        g_joint.recovery = 1;
        g_joint_slot = uint32_t(slot < 0 ? 0 : slot);
        w1 = g_joint.mismatch;
        uint32_t offer = 0;
        // The search starts at the refused load and stays below the widened mismatch, so the offer
        // is never newer than either allows.
        g_joint.load_valid = uint32_t(joint_offer_below(load, g_joint.mismatch, &offer));
        if (g_joint.load_valid) g_joint.load = offer;
        // Host keyframe offers (flags 0x14) need media keyframes, which this build does not send.
        if (g_joint.load_valid) {
            // An offered tick has to remain loadable here until the leader's retry arrives, so it
            // is pinned before it is sent.
            pin_baseline_from_ring(g_joint.load);
            flags = RB_NACK_OFFER;
            w3 = g_joint.load;
        } else {
            flags = RB_NACK_JOINT_NO_OFFER;
            w3 = 0;
        }
    }
    HvntSession* s = rb_session();
    if (s) hvnt_session_send_rb_sync(s, epoch, w1, load, w3, uint8_t(slot < 0 ? 0 : slot), RB_SYNC_FOLLOW_NACK, flags);
    if (log) rb_log("vessik: rb follow NACK epoch=%u load=%u frontier=%u", epoch, load, frontier);
    return s ? 1 : 0;
}

int follow_refuse_nack(uint32_t epoch, uint32_t mismatch, uint32_t load, uint32_t target, int slot,
                       const char* reason) {
    const bool has_reason = reason && reason[0];
    bool log_nack = true;
    // Only the logging is limited here; whether a NACK goes out is decided separately further
    // down.
    if (s_logged_any && epoch == s_ep && load == s_load) {
        ++s_suppressed;
        log_nack = false;
        if (s_suppressed % 32 == 0)
            rb_log("vessik: rb follow REFUSED (+%u similar epoch=%u load=%u)%s%s", s_suppressed, epoch, load,
                   has_reason ? " — " : "", has_reason ? reason : "");
    } else {
        if (s_suppressed) rb_log("vessik: rb follow REFUSED (+%u similar epoch=%u load=%u)", s_suppressed, s_ep, s_load);
        s_ep = epoch;
        s_load = load;
        s_suppressed = 0;
        s_logged_any = true;
        if (has_reason) rb_log("vessik: rb follow REFUSED epoch=%u load=%u — %s", epoch, load, reason);
    }
    // The same refusal is already being repeated, so nothing is sent and 0 is returned. Once its
    // sends run out the pending mark clears, and the same refusal would start a new round.
    if (g_follow_nack_pending && g_follow_nack.epoch == epoch && g_follow_nack.load == load) return 0;
    g_follow_nack = RbFollowNack{epoch, mismatch, load, target, slot, 0};
    g_follow_nack_pending = 1;
    send_follow_nack(epoch, mismatch, load, target, slot, log_nack ? 1 : 0);
    g_follow_nack.sends = 1;
    return 1;
}

void rb_repeat_follow_nack(void) {
    if (!g_follow_nack_pending) return;
    if (g_follow_nack.sends >= kNackSends) {
        g_follow_nack_pending = 0;
        return;
    }
    // Each repeat goes through the full send again, so it carries the frontier or offer as it
    // stands now rather than the first one.
    send_follow_nack(g_follow_nack.epoch, g_follow_nack.mismatch, g_follow_nack.load, g_follow_nack.target,
                     g_follow_nack.slot, 0);
    if (++g_follow_nack.sends >= kNackSends) g_follow_nack_pending = 0;
}

void rb_on_peer_follow_nack(uint32_t epoch, uint32_t mismatch, uint32_t load, uint32_t frontier, uint8_t flags,
                            int sender) {
    // Accepts a NACK only for an episode this side leads and is still running under that epoch.
    // Since followers repeat their NACKs, copies that arrive after the episode has ended or been
    // replaced are dropped here.
    if (!hvnt_rb_is_active(g_rb) || hvnt_rb_get_epoch_id(g_rb) != epoch || hvnt_rb_is_from_peer_notify(g_rb))
        return;
    const uint32_t live = rb_sim_tick();
    // Read before a handler aborts the episode, because the choice between realigning and running
    // on depends on the state at the time of the refusal.
    const bool applied = g_episode_snap_applied != 0;
    if (g_joint.recovery || joint_recovery_enabled()) {
        handle_joint_nack(mismatch, frontier, flags);
        return;
    }
    // Equality counts as ahead: load 100 with frontier 100 goes this way, while frontier 99
    // demotes. A zero load also takes the demote path.
    if (frontier >= load && load != 0) {
        handle_peer_ahead_nack(load, frontier, sender, applied, live);
        return;
    }
    handle_demote_nack(load, frontier, applied, live);
}

}  // namespace psx_rb
