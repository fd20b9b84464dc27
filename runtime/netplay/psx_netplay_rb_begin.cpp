// psx_netplay_rb_begin.cpp — an episode begun by this side as its leader, the abort of an episode,
// and the wire state of one episode (see psx_netplay_rb_wire.h).
//
// The leader decides whether an episode may begin now, picks the load tick below the mismatch and
// the target, starts the engine's episode, seals every seat's inputs of the span and announces it
// with an RB_SYNC BEGIN, which it repeats until the peer's baseline arrives.
#include "runtime/netplay/psx_netplay_rb_wire.h"

#include <cstdio>
#include <cstring>

#include "libs/netplay/hvbe_snap_ring.h"
#include "libs/netplay/hvnt_hash_confirm.h"
#include "libs/netplay/hvnt_rollback.h"
#include "libs/netplay/hvnt_session.h"
#include "runtime/core/scheduler.h"

namespace psx_rb {

// Carries a mismatch tick through refusal checks into a running episode and takes an episode down
// again. psx_netplay_rb_begin_rewind lets choose_load and raise_load settle the load tick, bounds
// the target, and only then starts the engine's episode, seals the inputs and sends BEGIN, which
// maybe_rexmit_begin repeats. abort_episode tells the peers, drops snapshots the episode left
// unreplayed and resets the engine. Both ends pass through clear_episode_wire_state, so an episode
// starts without the wire marks of the one before.
RbWireLatches g_wire_latch;
RbPeerAhead g_peer_ahead;

namespace {

// Lines that may repeat every frame print once per key (a tick or a value).
RbLatch s_cooldown_log, s_floor_log, s_bisect_log, s_cap_refuse_log, s_holdoff_log, s_gate_log, s_arm_wait_log;
uint32_t s_refused_mismatch;
uint32_t s_refused_similar;
bool s_refused_any;

void flush_refused_similar() {
    if (s_refused_similar)
        rb_log("vessik: rb begin REFUSED (+%u similar for mismatch=%u)", s_refused_similar, s_refused_mismatch);
    s_refused_similar = 0;
}

// Returns 0 in both branches, so the caller can pass it on as its own refusal. When mismatch 500
// is refused four times and then 510, the log shows one full line for 500, then "+3 similar for
// mismatch=500", then a full line for 510.
int refuse_no_load(uint32_t m, int s) {
    if (s_refused_any && s_refused_mismatch == m) {
        ++s_refused_similar;
        return 0;
    }
    // Must run before s_refused_mismatch changes, because it prints the old mismatch with its
    // count.
    flush_refused_similar();
    s_refused_any = true;
    s_refused_mismatch = m;
    const uint32_t count = hvbe_snap_ring_count(g_snaps);
    rb_log("vessik: rb begin REFUSED mismatch=%u slot=%d — no confirmed snap (ring count=%u oldest=%u newest=%u "
           "hc=%u agreed=%u)",
           m, s, count, count ? hvbe_snap_ring_oldest_tick(g_snaps) : 0,
           count ? hvbe_snap_ring_newest_tick(g_snaps) : 0, hvnt_hc_resolved_through(g_b.hash_confirm),
           g_wm.agreed_valid ? g_wm.agreed_through : 0);
    return 0;
}

bool ring_has(uint32_t t) { return hvbe_snap_ring_has(g_snaps, t) != 0; }

// The load tick below `m`; false when the episode must be refused (logged here where it says so).
bool choose_load(uint32_t m, uint32_t* out, bool* refused_logged) {
    *refused_logged = false;
    const bool any = hvbe_snap_ring_count(g_snaps) != 0;
    // In a joint recovery no other tick may stand in for g_joint.load: the answer is that very
    // load for that very mismatch, or a refusal. The load must also be obtainable, which means in
    // the ring, pinned, or, for seat 1, covered by the host's keyframe transfer.
    if (g_joint.recovery) {
        const bool kept = ring_has(g_joint.load) || (g_pin_valid && g_pin_tick == g_joint.load) ||
                          (g_joint.host_kf_transfer && rb_local_seat() == 1);
        if (g_joint.reopen && g_joint.load_valid && m == g_joint.mismatch && g_joint.load < m && kept) {
            *out = g_joint.load;
            return true;
        }
        return false;
    }
    // With a fork cap the search stays below the cap as well as below the mismatch. For cap 300
    // and mismatch 350 the bound is 300; a load of 290 passes unless the NACK floor is 290 or
    // higher. Every refusal in this branch falls through to the heal bypass.
    if (g_bl_fork_cap) {
        const uint32_t bound = g_bl_fork_cap < m ? g_bl_fork_cap : m;
        uint32_t l = 0;
        if (bound && any && choose_load_tick_inner(bound, &l)) {
            if (g_peer_nack_floor && l <= g_peer_nack_floor) {
                if (rb_latch(s_floor_log, l))
                    rb_log("vessik: rb choose_load refuse load=%u ≤ peer NACK floor %u (fork cap %u — no "
                           "mutually-loadable snap)",
                           l, g_peer_nack_floor, g_bl_fork_cap);
            } else if (l < g_bl_fork_cap) {
                if (rb_latch(s_bisect_log, l)) rb_log("vessik: rb choose_load bisect load=%u (< fork cap %u)", l, g_bl_fork_cap);
                *out = l;
                return true;
            } else if (rb_latch(s_cap_refuse_log, g_bl_fork_cap)) {
                rb_log("vessik: rb choose_load refuse load=%u ≥ fork cap %u (no provably-safe snap below the "
                       "mismatched baseline)",
                       l, g_bl_fork_cap);
            }
        }
        return choose_load_fork_cap_heal_bypass(m, out) != 0;
    }
    uint32_t l = 0;
    if (m == 0 || !any || !choose_load_tick_inner(m, &l)) return false;
    if (g_peer_nack_floor && l <= g_peer_nack_floor) {
        if (rb_latch(s_floor_log, l)) rb_log("vessik: rb choose_load refuse load=%u ≤ peer NACK floor %u", l, g_peer_nack_floor);
        *refused_logged = true;
        return false;
    }
    *out = l;
    return true;
}

// Moves the load up towards what the peers have resolved, or onto a peer-ahead or chain load.
uint32_t raise_load(uint32_t l, uint32_t m) {
    const uint32_t p = g_wm.peer_resolved_through;
    if (!rb_ownership_chain_active() && l < p && p < m && g_snaps) {
        // Walks down from the peers' resolved tick and takes the first usable snapshot. With load
        // 100, resolved 106 and mismatch 110 it tries 106, 105 and so on to 101; if none is held
        // above the NACK floor, the load stays 100.
        for (uint32_t i = p < m - 1 ? p : m - 1; i > l && i != 0; --i) {
            if (ring_has(i) && (!g_peer_nack_floor || i > g_peer_nack_floor)) {
                rb_log("vessik: rb begin raise load %u→%u (peer_resolved=%u — avoid zombie load)", l, i, p);
                l = i;
                break;
            }
        }
    }
    const uint32_t f = g_peer_ahead.force_load;
    // A forced load replaces the choice even when it is lower, and needs no snapshot in the ring
    // if it is the agreed tick.
    if (f && f < m && (!g_peer_nack_floor || f > g_peer_nack_floor) &&
        (ring_has(f) || (g_wm.agreed_valid && f == g_wm.agreed_through))) {
        if (f != l) rb_log("vessik: rb begin peer-ahead force load %u→%u", l, f);
        l = f;
    }
    // An ownership chain overrides both steps above and loads the tick right before the mismatch;
    // the test for 0 keeps m - 1 from wrapping. With g_ownership_skip_snap set the ring need not
    // hold that tick.
    if (rb_ownership_chain_active() && m != 0) {
        const bool skip = g_ownership_skip_snap;
        if (skip || ring_has(m - 1)) {
            if (m - 1 != l) rb_log("vessik: rb ownership force load %u→%u (chain tip; skip-snap=%d)", l, m - 1, skip);
            l = m - 1;
        }
    }
    return l;
}

void send_begin(uint32_t tag, uint32_t m, uint32_t l, uint32_t t, int s, uint8_t flags) {
    HvntSession* ses = rb_session();
    if (ses) hvnt_session_send_rb_sync(ses, tag, m, l, t, uint8_t(s < 0 ? 0 : s), RB_SYNC_BEGIN, flags);
}

// The episode's load replaced the machine and its replay finished the ticks only up to the one
// before `sim`. The ring's snapshots from the mismatch on that the replay had not reached yet
// still hold the prediction the episode abandons, so they go: a realignment to one of them (a
// peer's abort names its own tip) would load a state that no peer has. Those before the mismatch
// ran on the same inputs and stay; the live game takes the others again as it gets there.
void drop_unreplayed_snaps(uint32_t sim) {
    if (!g_snaps || !g_episode_snap_applied) return;
    const uint32_t phase = rb_phase(), load = hvnt_rb_get_load_tick(g_rb);
    // This becomes the last tick to keep. With load 100, mismatch 103 and sim 105 in the replay,
    // ticks up to 104 were replayed, so 105 on are dropped. With sim 101 only the load itself
    // stands, but the mismatch raises the value to 102, so 103 on are dropped.
    uint32_t through;
    if (phase == HVNT_RB_AWAITING_BASELINE) through = load;
    else if (phase == HVNT_RB_REPLAY) through = sim > load + 1 ? sim - 1 : load;
    else return;
    const uint32_t mismatch = hvnt_rb_get_mismatch_tick(g_rb);
    if (mismatch > through + 1) through = mismatch - 1;
    const int dropped = hvbe_snap_ring_drop_after(g_snaps, through);
    // Lowered together with the ring, or the mark would vouch for snapshots that are gone.
    if (g_auth_snap_through > through) g_auth_snap_through = through;
    if (dropped > 0)
        rb_log("vessik: rb abort drops %d snapshots after tick=%u (the replay had not reached them)", dropped, through);
}

}  // namespace

// Classes 0 to 3 give 0, 24, 48 and 90 ticks; a class outside the table, say 7, gives 24 like
// class 1.
uint32_t rb_abort_cooldown_ticks(uint32_t abort_class) {
    static const uint32_t kTable[4] = {0, 24, 48, 90};
    return abort_class < 4 ? kTable[abort_class] : 24;
}

// The cooldown can only grow here: with one until 500, a call with 480 leaves 500 in place and
// logs 500. The sweep flag is set either way.
void rb_cooldown_raise(uint32_t until, const char* reason) {
    if (until > g_rewind_cooldown_until) g_rewind_cooldown_until = until;
    g_promote_sweep = 1;
    rb_log("vessik: rb rewind cooldown until sim=%u (%s)", g_rewind_cooldown_until, reason);
}

void rb_cooldown_clear(const char* reason) {
    g_rewind_cooldown_until = 0;
    g_promote_sweep = 0;
    rb_log("vessik: rb rewind cooldown cleared (%s)", reason);
}

void rb_begin_reset(void) {
    g_wire_latch = RbWireLatches{};
    g_peer_ahead = RbPeerAhead{};
    s_cooldown_log = s_floor_log = s_bisect_log = s_cap_refuse_log = s_holdoff_log = s_gate_log = s_arm_wait_log =
        RbLatch{};
    s_refused_mismatch = s_refused_similar = 0;
    s_refused_any = false;
}

// The tag read here keys both quorums, so rb_engine_begin calls this after the engine has its new
// episode. Whatever was put into g_wire before is lost.
void clear_episode_wire_state(void) {
    const uint32_t tag = episode_tag();
    const uint32_t mask = psx_netplay_peer_seats() & 0xFFu;
    g_wire = RbEpisodeWire{};
    hvnt_rb_quorum_reset(&g_wire.bl_q, mask, tag);
    hvnt_rb_quorum_reset(&g_wire.post_q, mask, tag);
    g_wire_latch = RbWireLatches{};
    const RbBaselineLatches keep = g_bl_latch;  // the change-only baseline log spans episodes
    g_bl_latch = RbBaselineLatches{};
    g_bl_latch.log_valid = keep.log_valid;
    std::memcpy(g_bl_latch.logged, keep.logged, sizeof keep.logged);
}

void rb_send_sync(uint8_t kind, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint8_t seat_byte, uint8_t flags) {
    if (HvntSession* s = rb_session()) hvnt_session_send_rb_sync(s, w0, w1, w2, w3, seat_byte, kind, flags);
}

void rb_message_side_reset() {
    rb_nack_reset();
    rb_follow_reset();
    rb_baseline_reset();
    rb_begin_reset();
    rb_pump_reset();
}

// Serves both roles. leader sets two opposite fields, and from_peer_notify later decides who turns
// ready first in maybe_send_baseline and who may repeat BEGIN. Callers must fill their own g_wire
// fields after this call, because it clears them.
void rb_engine_begin(uint32_t tag, uint32_t m, uint32_t l, uint32_t t, int s, bool leader, bool light) {
    HvntRollbackBegin b{};
    b.epoch_id = tag;
    b.mismatch_tick = m;
    b.load_tick = l;
    b.target_tick = t;
    b.corrected_seat = s;
    b.local_origin = leader ? 1 : 0;
    b.from_peer_notify = leader ? 0 : 1;
    b.corr_flags = light ? 1 : 0;
    hvnt_rb_begin_episode(g_rb, &b);
    psx_netplay_timesync_on_episode_boundary();
    clear_episode_wire_state();
}

void export_local_seals(void) {
    HvntSession* s = rb_session();
    if (!g_bound || !s || !g_rb) return;
    const uint32_t seat = rb_local_seat();
    const uint32_t tag = hvnt_rb_get_epoch_id(g_rb);
    const uint32_t base = hvnt_rb_get_seal_base_tick(g_rb);
    const uint32_t target = hvnt_rb_get_target_tick(g_rb);
    HvntInputFrame rows[kSealChunkRows];
    uint32_t total = 0, valid = 0;
    // A short chunk ends the loop. When the rows fill the last chunk exactly, one more export
    // follows, yields no rows and breaks, so no empty message is sent.
    for (uint32_t first = 0;; first += kSealChunkRows) {
        uint32_t count = 0;
        if (!hvnt_rb_export_seal_rows_chunk(g_rb, seat, first, kSealChunkRows, rows, &count) || count == 0) break;
        hvnt_session_send_rb_seal_rows(s, tag, base, target, uint8_t(seat), first, rows, int(count));
        total += count;
        for (uint32_t i = 0; i < count; ++i) valid += rows[i].present ? 1u : 0u;
        if (count < kSealChunkRows) break;
    }
    if (total && !g_wire.seal_export_logged) {
        g_wire.seal_export_logged = 1;
        rb_log("vessik: rb seal export slot=%d rows=%u valid=%u span=%u", int(seat), total, valid,
               hvnt_rb_get_seal_span(g_rb));
    }
}

void maybe_rexmit_begin(void) {
    // Only the leader repeats BEGIN, and only until every peer's baseline is in, since such an
    // answer shows that the peer knows of the episode.
    if (!g_rb || !hvnt_rb_is_active(g_rb) || hvnt_rb_is_from_peer_notify(g_rb) || g_wire.peer_baseline_ok) return;
    const uint32_t phase = hvnt_rb_get_phase(g_rb);
    if (phase != HVNT_RB_SEALING && phase != HVNT_RB_AWAITING_BASELINE) return;
    const uint64_t now = rb_now_ms();
    // begin_sent_once is still 0 after the BEGIN sent by psx_netplay_rb_begin_rewind, so the first
    // call that gets here sends at once; from the second on kBeginRexmitMs spaces the repeats.
    if (g_wire_latch.begin_sent_once) {
        const uint64_t last = g_wire.last_begin_rexmit_ms;
        if (now >= last && now - last < kBeginRexmitMs) return;
        if (!g_wire.begin_rexmit_logged) {
            g_wire.begin_rexmit_logged = 1;
            rb_log("vessik: rb BEGIN rexmit epoch=%u load=%u target=%u", hvnt_rb_get_epoch_id(g_rb),
                   hvnt_rb_get_load_tick(g_rb), hvnt_rb_get_target_tick(g_rb));
        }
    }
    g_wire_latch.begin_sent_once = 1;
    g_wire.last_begin_rexmit_ms = now;
    uint8_t flags = uint8_t(hvnt_rb_get_corr_flags(g_rb) & 1u);
    if (g_joint.recovery) flags |= RB_BEGIN_JOINT;
    if (g_joint.host_kf_transfer) flags |= RB_BEGIN_MEDIA_KF;
    send_begin(hvnt_rb_get_epoch_id(g_rb), hvnt_rb_get_mismatch_tick(g_rb), hvnt_rb_get_load_tick(g_rb),
               hvnt_rb_get_target_tick(g_rb), hvnt_rb_get_corrected_slot(g_rb), flags);
}

// Returns 0 while some seat's row for a sealed tick is not authoritative yet. Before sealing, or
// for a tick outside the sealed span, there is no row to wait for and the answer is 1.
int rb_arm_rows_ready(uint32_t tick) {
    if (!hvnt_rb_inputs_sealed(g_rb) || !hvnt_rb_tick_in_sealed_span(g_rb, tick)) return 1;
    const int count = (g_b.seat_count_cell ? rb_seat_count() : 0);
    for (int seat = 0; seat < count; ++seat) {
        if (hvnt_rb_seat_row_authoritative(g_rb, uint32_t(seat), tick)) continue;
        if (rb_latch(s_arm_wait_log, tick))
            rb_log("vessik: rb arm wait rows sim=%u slot=%d (seat row not authoritative — waiting for peer seals)",
                   tick, seat);
        return 0;
    }
    return 1;
}

void host_prefresh_seal_range(int seat, uint32_t first, uint32_t last) {
    if (!g_bound || !rb_session() || !g_b.input_history || seat < 0) return;
    // The end is tested after the work, so first is handled even when last lies below it. It also
    // lets a last of UINT32_MAX end the loop, where a test of t <= last would hold forever.
    for (uint32_t t = first;; ++t) {
        HvntInputFrame f{};
        rb_promote_wire_input(seat, t, &f);
        if (t >= last) break;
    }
}

void abort_episode(const char* reason) {
    rb_log("vessik: rb episode ABORT — %s", reason ? reason : "");
    HvntSession* s = rb_session();
    const bool active = hvnt_rb_is_active(g_rb);
    // An abort that came from a peer is not echoed. Three copies go out because nothing here waits
    // for an answer.
    if (active && s && !g_abort_from_peer) {
        const uint32_t tag = hvnt_rb_get_epoch_id(g_rb);
        for (int i = 0; i < 3; ++i)
            hvnt_session_send_rb_sync(s, tag, g_abort_wire_class, g_abort_wire_realign_tick, 0, 0, RB_SYNC_ABORT, 0);
    }
    // The leader ends the episode too (it sent or receives the abort): a late copy of its BEGIN
    // would start a follow nobody answers.
    if (active) rb_follow_note_aborted(hvnt_rb_get_epoch_id(g_rb));
    // Put back only now, after the message above has used them. An abort for which nobody sets
    // them goes out as class 1 with realign tick 0.
    g_abort_wire_class = 1;
    g_abort_wire_realign_tick = 0;
    // Has to run before the lines below, because it reads the episode's phase, its load tick and
    // g_episode_snap_applied, which they clear.
    if (active && s) drop_unreplayed_snaps(hvnt_session_sim_tick(s));
    psx_netplay_timesync_on_episode_boundary();
    // A pending live realignment still needs its requested load, so in that case the request
    // outlives the abort.
    if (!g_live_realign_pending) g_pending_load_valid = 0;
    g_pending_resume_valid = 0;
    g_empty_span_verify_pending = 0;
    g_episode_snap_applied = 0;
    if (g_needs_advance && s) {
        g_orphan_frame_tick = hvnt_session_sim_tick(s);
        g_orphan_frame_valid = 1;
    }
    g_needs_advance = 0;
    g_episode_baseline_matched = 0;
    g_fmv.heal_kf = 0;
    rb_tip_hold_clear();
    g_ownership_skip_snap = 0;
    psx_scheduler_top_level_resume_clear();
    clear_episode_wire_state();
    g_replay_catchup_cap = 0;
    g_peer_ahead.light_episode = 0;
    if (hvnt_rb_is_active(g_rb)) {
        hvnt_rb_set_phase(g_rb, HVNT_RB_ABORTED);
        hvnt_rb_session_reset(g_rb);
    }
}

}  // namespace psx_rb

using namespace psx_rb;

// Returns 1 for a new episode, the nonzero result of psx_netplay_rb_tip_extend when that took the
// mismatch into the running one, and 0 when no episode was begun.
extern "C" int psx_netplay_rb_begin_rewind(uint32_t m, int s) {
    HvntSession* ses = rb_session();
    if (!g_bound || !ses || !g_rb) return 0;
    if (psx_netplay_defer_recovery_for_transfer(m, s)) return 0;
    if (hvnt_rb_is_active(g_rb)) {
        const int extended = psx_netplay_rb_tip_extend(m, s);
        if (extended) return extended;
        if (hvnt_rb_is_tip_holding(g_rb)) {
            const int corr = hvnt_rb_get_corrected_slot(g_rb);
            // A mismatch of the corrected seat, or one where either seat is unknown (negative), is
            // absorbed by the held tip. With corrected seat 0 and a mismatch of seat 1, the hold
            // is committed instead and a fresh episode may begin.
            if (s < 0 || corr < 0 || s == corr) {
                rb_tip_hold_absorb();
                return 0;
            }
            rb_log("vessik: rb tip-hold yield different seat corr=%d edge_slot=%d mismatch=%u — tip-hold commit", corr,
                   s, m);
            finalize_tip_hold();
        }
        if (hvnt_rb_is_active(g_rb)) return 0;
        rb_log("vessik: rb tip-hold yielded — begin fresh episode mismatch=%u slot=%d", m, s);
    }
    const uint32_t sim = hvnt_session_sim_tick(ses);
    rb_take_resolved_messages();
    if (rb_fmv_refuses_begin(m)) return 0;
    if (sim < g_rewind_cooldown_until && !rb_ownership_chain_active() && !rb_post_fmv_heal_requested() &&
        !rb_platform_nondet()) {
        if (rb_latch(s_cooldown_log, sim))
            rb_log("vessik: rb begin COOLDOWN mismatch=%u sim=%u until=%u streak=%u", m, sim, g_rewind_cooldown_until,
                   g_bl_mismatch_streak);
        return 0;
    }
    uint32_t l = 0;
    bool refused_logged = false;
    if (!choose_load(m, &l, &refused_logged)) return refused_logged ? 0 : refuse_no_load(m, s);
    // The load of a joint recovery is fixed by g_joint, so it must not be moved here.
    if (!g_joint.recovery) l = raise_load(l, m);
    const uint64_t now = rb_now_ms();
    const uint32_t resolved = hvnt_rb_resolved_through(g_rb);
    if (rb_in_tip_hold_holdoff(now) && resolved != 0 && resolved < l) {
        if (rb_latch(s_holdoff_log, sim))
            rb_log("vessik: rb begin DEFER mismatch=%u load=%u frontier=%u — tip-hold agreed holdoff", m, l, resolved);
        return 0;
    }
    // The local hash confirmation can lift this gate. For load 200, a tick resolved through 205
    // and confirmed gives floor 205 and the begin goes on; unconfirmed, the floor is 0 and the
    // begin is deferred.
    if (peer_resolved_gate_blocks(l)) {
        const HvntHashConfirm* hc = g_b.hash_confirm;
        const uint32_t hr = hvnt_hc_resolved_through(hc);
        const uint32_t floor = hvnt_hc_confirm_through(hc, hr) ? hr : 0;
        if (floor < l) {
            if (rb_latch(s_gate_log, sim))
                rb_log("vessik: rb begin DEFER mismatch=%u load=%u frontier=%u hc_floor=%u — peer RESOLVED", m, l,
                       g_wm.peer_resolved_through, floor);
            return 0;
        }
    }
    flush_refused_similar();
    s_refused_any = false;
    if (rb_fmv_refuses_load(m, l)) return 0;

    uint32_t t = 0;
    if (g_joint.recovery) {
        const uint32_t j = g_joint.target;
        // A joint target must reach both the mismatch and the load and lie within kJointMaxSpan of
        // the load. Any other is refused rather than trimmed to fit.
        const uint32_t lo = m > l ? m : l;
        if (j < lo || j > l + kJointMaxSpan) return 0;
        t = j > l ? j : l;
        if (rb_ownership_chain_active() && rb_ownership_chain_frontier() > t) t = rb_ownership_chain_frontier();
    } else {
        t = hvnt_rb_suggest_target(g_rb, m, sim);
        if (t < l) t = l;
        if (rb_ownership_chain_active() && rb_ownership_chain_frontier() > t) t = rb_ownership_chain_frontier();
    }
    // force_load is spent only here, so a begin deferred by the checks above can still use it next
    // time. Ending the ownership chain goes with the short span, which is not meant to run on to
    // the chain's frontier.
    if (g_peer_ahead.force_load) {
        if (t > l + kPeerAheadDepth) {
            rb_log("vessik: rb begin peer-ahead light CAP target %u→%u (load=%u depth=%u)", t, l + kPeerAheadDepth, l,
                   kPeerAheadDepth);
            t = l + kPeerAheadDepth;
        }
        rb_ownership_chain_end();
        g_peer_ahead.light_episode = 1;
        g_peer_ahead.force_load = 0;
    }
    // Comes after the chain frontier was applied, since that can push the target far beyond the
    // load.
    if (!g_joint.recovery && t > l + kMaxEpisodeSpan) {
        rb_log("vessik: rb begin SPAN CAP mismatch=%u load=%u target %u→%u (max_span=%u)%s", m, l, t, l + kMaxEpisodeSpan,
               kMaxEpisodeSpan, rb_ownership_chain_active() ? " ownership-chain" : "");
        t = l + kMaxEpisodeSpan;
    }
    if (rb_post_fmv_heal_begin(m, l, &t)) return 0;

    // Counted up only after the last refusal, so a refused begin uses up no epoch.
    ++g_epoch;
    const uint32_t tag = rb_tag_make(g_epoch, rb_local_seat());
    // A light episode needs an agreed tick, no keyframe heal, and a load and target that are both
    // clear of unsafe FMV ticks.
    const bool light = g_wm.agreed_valid && !rb_post_fmv_heal_kf() && !rb_fmv_tick_unsafe_for_episode(l) &&
                       !rb_fmv_tick_unsafe_for_episode(t) &&
                       hvnt_rb_is_light_tip_candidate_ex(l, t, g_wm.agreed_through,
                                                         hvnt_rb_get_light_tip_max_depth(g_rb));
    g_last_begin_mismatch = int32_t(m);
    rb_engine_begin(tag, m, l, t, s, true, light);
    const bool media_kf = rb_begin_media_kf_episode(m, l);

    g_episode_snap_applied = 0;
    g_pending_resume_valid = 0;
    g_empty_span_verify_pending = 0;
    g_needs_advance = 0;
    g_replay_catchup_cap = t;
    // Sealing has to precede export_local_seals below, which sends the rows the engine has sealed.
    hvnt_rb_seal_inputs(g_rb, l, t);
    g_follow_nack_pending = 0;
    g_wire.seal_wait_ms = now;

    uint8_t flags = uint8_t(hvnt_rb_get_corr_flags(g_rb) & 1u);
    if (media_kf) flags |= RB_BEGIN_MEDIA_KF;
    if (g_joint.recovery) flags |= RB_BEGIN_JOINT;
    send_begin(tag, m, l, t, s, flags);
    export_local_seals();
    const uint32_t count = hvbe_snap_ring_count(g_snaps);
    rb_log("vessik: rb begin epoch=%u mismatch=%u load=%u target=%u slot=%d light=%u media_kf=%d heal=%d (snaps=%u "
           "%u..%u local_slot=%d)",
           tag, m, l, t, s, hvnt_rb_recommend_light_tip(g_rb) ? 1u : 0u, media_kf ? 1 : 0,
           rb_post_fmv_heal_kf() ? 1 : 0, count, count ? hvbe_snap_ring_oldest_tick(g_snaps) : 0,
           count ? hvbe_snap_ring_newest_tick(g_snaps) : 0, int(rb_local_seat()));
    // With every peer row already here the baseline wait starts at once, and
    // enter_awaiting_baseline applies the stash itself. Otherwise the stash is applied now, so
    // that baselines which came early count while the rows are still awaited.
    if (hvnt_rb_all_peer_seal_rows_complete(g_rb))
        enter_awaiting_baseline();
    else
        apply_stashed_baseline();
    return 1;
}
