// psx_netplay_rb_tiphold.cpp — holding the tip after a matched verify (see psx_netplay_rb_state.h).
//
// A matched episode whose confirmed inputs do not run far past its tip stays open for a short
// runway: the tip is committed into the agreed watermark and announced, live play goes on with
// invented inputs, and a late correction near the tip is folded into the same episode instead of
// costing a fresh snapshot load. Corrections that need a re-replay are deferred and flushed as
// one. The pump decides when the hold ends (quiet period, held buttons, peers ahead, time caps);
// the commit closes the episode and tells the peers.
//
// This file also keeps the dense snapshot window near the tip: every tick gets a snapshot there,
// but only the last few of those extra snapshots stay in the ring.
#include "runtime/netplay/psx_netplay_rb_wire.h"

#include "libs/netplay/hvbe_snap_ring.h"
#include "libs/netplay/hvnt_hash_confirm.h"
#include "libs/netplay/hvnt_input_hist.h"
#include "libs/netplay/hvnt_rollback.h"
#include "libs/netplay/hvnt_session.h"
#include "vessik_byte_order.h"

namespace psx_rb {

// The shared g_tip_hold carries one hold from enter_tip_hold, which marks the tip agreed and sets
// the deadline, to finalize_tip_hold, which commits and closes the episode. Between the two,
// rb_tip_hold_release weighs elapsed time, held buttons and the peers' progress on each pump pass.
// When it decides to let go, a deferred re-replay is flushed first, and the commit happens only if
// none was pending. Values such as the episode tag, the target tick and the POST fields are read
// before the resets that wipe them, so the order of steps matters. tip_dense_push reads the same
// hold state to decide which snapshots must stay loadable.
RbTipHold g_tip_hold;
uint32_t g_tip_extend_from_tick;

namespace {

constexpr int kHoldAnnounceCopies = 8;
constexpr int kCommitCopies = 3;
// Bounds for taking the verify wait as a first round-trip estimate: an average below the minimum
// counts as not yet measured, and a wait outside the range is ignored.
constexpr uint64_t kMinRttSeedMs = 4, kMaxRttSeedMs = 2000;
// Release caps of the pump, in ms of holding.
constexpr uint64_t kSafetyMs = 250, kPeerAheadMs = 400, kRemoteHeldMs = 500, kAbsoluteMs = 2000;
constexpr uint64_t kThrashMs = 100;
// The first selects the shorter peer-ahead cap from 8 ticks past the tip. The second needs more
// than 24, so with the tip at 100 a remote tip of 125 is a race and 124 is not.
constexpr uint32_t kPeerAheadFarTicks = 8, kRaceTicks = 24;

RbLatch s_race_logged, s_safety_logged, s_defer_peer_logged;

// Gives zero when the clock reads earlier than the start, where the unsigned difference would wrap
// to a huge age and trip every time cap.
uint64_t since(uint64_t now, uint64_t t0) { return now >= t0 ? now - t0 : 0; }

uint32_t runway() { return g_rb ? hvnt_rb_get_tip_runway(g_rb) : 0; }

// Moves the deadline only later, so folding in more ticks cannot shorten a hold already granted.
void raise_until(uint32_t tick) {
    if (tick > g_tip_hold.until) g_tip_hold.until = tick;
}

// The other of seats 0 and 1: the seat a two-player correction most likely came from.
int other_seat() { return rb_local_seat() == 0 ? 1 : 0; }

// A seat's button word at `through`: the history's frame when present, else the wire's.
int held_word(int seat, uint32_t through) {
    // Gives -1 when neither source has the tick. Callers skip such a seat, so unknown input counts
    // neither as held nor as released.
    HvntInputFrame f{};
    if (g_b.input_history && hvnt_ih_get(g_b.input_history, seat, through, &f) && f.present) return f.buttons;
    return tip_hold_peek_buttons(seat, through);
}

// First tick after `from` at which some remote seat's sealed frame differs from its frame at
// `from` (buttons or mode) or is missing; `limit` when none differs before it.
uint32_t first_sealed_change(uint32_t from, uint32_t limit) {
    const int seats = rb_seat_count() > 0 ? rb_seat_count() : 2;
    // The bound shrinks as seats are scanned, so the result is the earliest change over the remote
    // seats. With from=100 and limit=110, a change at 106 on one seat leaves only 101 to 105 to
    // scan on the next.
    uint32_t bound = limit;
    for (int seat = 0; seat < seats && seat < HVNT_RB_SEATS; ++seat) {
        if (uint32_t(seat) == rb_local_seat()) continue;
        HvntInputFrame at{};
        // Without a frame at `from` there is nothing to compare against, so the earliest possible
        // tick is reported.
        if (!hvnt_rb_get_sealed_frame(g_rb, uint32_t(seat), from, &at)) return from + 1;
        for (uint32_t t = from + 1; t < bound; ++t) {
            HvntInputFrame f{};
            if (!hvnt_rb_get_sealed_frame(g_rb, uint32_t(seat), t, &f) || f.buttons != at.buttons ||
                f.mode != at.mode) {
                bound = t;
                break;
            }
        }
    }
    return bound;
}

// Folds confirmed inputs past the tip into the episode before a deferred re-replay runs, so the
// re-replay covers them too.
void absorb_frontier_before_flush() {
    if (!rb_session()) return;
    const uint32_t tip = hvnt_rb_get_target_tick(g_rb);
    const uint32_t frontier = psx_netplay_rb_confirmed_frontier(tip + 1);
    if (frontier <= tip) return;
    uint32_t target = frontier;
    if (target > tip + kMaxEpisodeSpan) target = tip + kMaxEpisodeSpan;
    // The extension is limited twice: by its length past the tip, and by the total length from the
    // seal base.
    const uint32_t span_cap = hvnt_rb_get_seal_base_tick(g_rb) + kJointMaxSpan;
    if (target > span_cap) target = span_cap;
    // The span cap can land at or below the tip when the episode is already long, so the target is
    // tested again before any seal is touched.
    if (target <= tip || !hvnt_rb_can_extend_target(g_rb, target)) return;
    const int corr = hvnt_rb_get_corrected_slot(g_rb);
    const int seat = corr >= 0 ? corr : other_seat();
    // Seals for the new ticks are refreshed before the session is asked to extend over them.
    // Signing and export follow only once the extension is accepted, so a refusal sends nothing
    // out.
    host_prefresh_seal_range(seat, tip + 1, target);
    if (uint32_t(seat) != rb_local_seat()) host_prefresh_seal_range(int(rb_local_seat()), tip + 1, target);
    if (!hvnt_rb_extend_target(g_rb, target)) return;
    hvnt_rb_resign_slot_range(g_rb, uint32_t(seat), tip + 1, target);
    export_local_seals();
    rb_log("vessik: rb tip-hold absorb frontier %u→%u before flush (frontier=%u)", tip, target, frontier);
    raise_until(target + runway());
}

}  // namespace

// Both ends are overwritten without comparing them to the old ones, so a clamped commit can also
// move the watermark back.
void rb_set_agreed(uint32_t lo, uint32_t through) {
    g_wm.agreed_through = through;
    g_wm.agreed_span_lo = lo;
    g_wm.agreed_valid = 1;
    if (g_b.hash_confirm) hvnt_hc_commit_through(g_b.hash_confirm, through);
}

// Starts a new quorum over the current peer seats and tag. It wipes local_post_sent, post_target
// and verify_wait_ms, so a caller that needs them must read them first; the local digest fields
// are left alone.
void rb_reset_post_state() {
    hvnt_rb_quorum_reset(&g_wire.post_q, psx_netplay_peer_seats() & 0xFFu, episode_tag());
    g_wire.local_post_sent = g_wire.peer_post_ok = 0;
    g_wire.peer_post_digest = g_wire.peer_post_av = 0;
    g_wire.post_target = 0;
    g_wire.post_rexmit_logged = 0;
    g_wire.verify_wait_ms = 0;
}

// The session is reset first, so the target tick and the tag have to be read before this call. A
// deferred re-replay still pending is dropped with the hold.
void rb_close_episode_state() {
    hvnt_rb_session_reset(g_rb);
    rb_tip_hold_clear();
    g_needs_advance = 0;
    g_episode_snap_applied = 0;
    g_empty_span_verify_pending = 0;
    g_episode_baseline_matched = 0;
    clear_episode_wire_state();
}

void rb_tip_hold_clear() {
    g_tip_hold = RbTipHold{};
    g_tip_extend_from_tick = 0;
    g_tip_extend_prime_tick = 0;
    g_tip_extend_rereplay = 0;
    rb_latch_reset(s_race_logged);
    rb_latch_reset(s_safety_logged);
    rb_latch_reset(s_defer_peer_logged);
}

int enter_tip_hold(uint32_t tip) {
    if (!g_rb) return 0;
    // Copied before the session changes phase, because the announcements below still have to carry
    // the result of the verify that just matched.
    const uint32_t post_target = g_wire.post_target, post_digest = g_wire.post_digest, post_av = g_wire.post_av;
    const bool post_sent = g_wire.local_post_sent != 0;
    g_replay_catchup_cap = 0;
    g_own.chain_hops = 0;
    g_own.chain_origin_tip = 0;
    // If the session refuses, the watermark, the deadline and the pin stay as they were; only the
    // catch-up cap and the chain counters have been cleared.
    if (!hvnt_rb_enter_tip_hold(g_rb)) return 0;
    psx_netplay_timesync_on_episode_boundary();

    // The whole replayed span becomes agreed, not just its tip: a load at 100 with a tip of 108
    // covers 100 to 108, and tip_dense_push keeps snapshots in that range.
    rb_set_agreed(g_episode_load_tick, tip);
    hvnt_rb_set_peer_convergence(g_rb, tip);
    const uint32_t run = runway();
    uint32_t until = tip + run;
    if (HvntSession* s = rb_session()) {
        const uint32_t tag = episode_tag();
        for (int i = 0; i < kHoldAnnounceCopies; ++i) {
            hvnt_session_send_rb_resolved(s, tip);
            // The repeated POST lets a peer that lost ours finish its verify.
            if (post_sent) hvnt_session_send_rb_post(s, tag, post_target ? post_target : tip, post_digest, post_av, 1);
        }
        if (tip > g_wm.local_advertised_through) g_wm.local_advertised_through = tip;
        g_wm.peer_resolved_hb_last_ms = rb_now_ms();
        const uint32_t sim = hvnt_session_sim_tick(s);
        // The runway counts from whichever is later, the tip or live play. With tip 500,
        // simulation at 504 and a runway of 8, the hold lasts until 512; counting from the tip
        // would give 508.
        until = (sim > tip ? sim : tip) + run;
    }

    // A fresh value also drops any deferred re-replay and coalesce count left by an earlier hold.
    g_tip_hold = RbTipHold{};
    g_tip_hold.until = until;
    g_tip_hold.enter_ms = rb_now_ms();
    g_needs_advance = 0;
    rb_latch_reset(s_race_logged);
    rb_latch_reset(s_safety_logged);
    rb_latch_reset(s_defer_peer_logged);

    // A later flush may have to load the tip again, so its state is kept pinned. The verify's pin
    // is reused when it is for this tick; otherwise one is captured now. A failed capture is
    // logged and the hold goes on.
    if (g_pin_valid && g_pin_tick == tip) {
        if (g_auth_snap_through < tip) g_auth_snap_through = tip;
        rb_log("vessik: rb tip-hold keep verify pin tip=%u bytes=%zu", tip, g_pin_size);
    } else if (!pin_baseline_from_cpu(tip)) {
        rb_log("vessik: rb tip-hold pin FAILED tip=%u — flush may SNAP-STALE", tip);
    }

    // Seeds the round-trip average from the time spent waiting in verify, only while there is no
    // usable average: a 60 ms wait seeds 60, a 3 ms wait is ignored. This must run before
    // rb_reset_post_state clears verify_wait_ms.
    if (post_sent && g_wire.verify_wait_ms && g_rb_rtt_ema_ms < kMinRttSeedMs) {
        const uint64_t rtt = since(rb_now_ms(), g_wire.verify_wait_ms);
        if (rtt >= kMinRttSeedMs && rtt <= kMaxRttSeedMs) g_rb_rtt_ema_ms = rtt;
    }

    rb_reset_post_state();
    g_tip_extend_prime_tick = 0;
    rb_log("vessik: rb tip-hold through=%u until=%u invent_slack=%u", tip, until, hvnt_rb_get_tip_seal_slack(g_rb));
    return 1;
}

void finalize_tip_hold() {
    if (!g_rb) return;
    uint32_t tick = hvnt_rb_get_target_tick(g_rb);
    // A deferred re-replay that never ran leaves the ticks after its start unverified, so only the
    // part before it is committed: a target of 120 with a pending start of 112 commits through
    // 112.
    if (g_tip_hold.rereplay_pending && g_tip_hold.rereplay_from && g_tip_hold.rereplay_from < tick) {
        rb_log("vessik: rb tip-hold commit clamp %u→%u (deferred extension dropped)", tick, g_tip_hold.rereplay_from);
        tick = g_tip_hold.rereplay_from;
    }
    const uint32_t tag = episode_tag();
    ++g_episode_count;
    // The agreed span shrinks to the single committed tick, so older dense snapshots lose the
    // protection the span gave them.
    rb_set_agreed(tick, tick);
    advertise_agreed_resolved(tick);
    rb_log("vessik: rb episode commit through=%u (tip-hold)", tick);
    g_last_commit_epoch = tag;
    // A stashed begin with this tag belongs to the episode now committed, and must not be able to
    // start it again.
    if (g_follow.stash_valid && g_follow.stash_begin.w0 == tag) g_follow.stash_valid = 0;
    if (rb_session() && tick)
        for (int i = 0; i < kCommitCopies; ++i) rb_send_sync(kRbCommit, tag, 0, tick, 0, 0, 0);

    rb_close_episode_state();
    pin_free();
    g_bl_mismatch_streak = 0;
    g_fork_streak = g_fork_streak_tick = 0;
    g_resim_diverge_tick = g_resim_diverge_streak = 0;
    g_bl_fork_cap = 0;
    g_peer_nack_floor = 0;
    g_post_tip_hold_holdoff_t0_ms = rb_now_ms();
    psx_netplay_timesync_on_episode_boundary();
}

// Returns 1 when a re-replay was started, meaning the episode goes on. 0 means it was committed or
// there was no hold to commit.
int tip_hold_try_finalize() {
    if (flush_tip_hold_deferred_rereplay()) return 1;
    if (g_rb && hvnt_rb_is_tip_holding(g_rb)) finalize_tip_hold();
    return 0;
}

int flush_tip_hold_deferred_rereplay() {
    if (!g_rb || !g_tip_hold.rereplay_pending) return 0;
    // Runs before the target is read, so that the re-replay and the begin message both cover the
    // ticks it adds.
    absorb_frontier_before_flush();
    const uint32_t target = hvnt_rb_get_target_tick(g_rb);
    const uint32_t from = g_tip_hold.rereplay_from ? g_tip_hold.rereplay_from : target;
    // A recorded mismatch outside the range after `from` up to the target is replaced by from + 1.
    // Otherwise an earlier sealed change wins: from=100, mismatch=106 and a remote frame differing
    // at 103 give 103.
    uint32_t first_bad = g_tip_hold.rereplay_mismatch;
    if (from >= first_bad || target < first_bad)
        first_bad = from + 1;
    else if (from + 1 < first_bad)
        first_bad = first_sealed_change(from, first_bad);

    const uint32_t sim = rb_sim_tick();
    const bool parked = from < sim;
    // With from=100, first_bad=103 and the simulation at 104, the restart is at 101 if the audit
    // holds tick 100, and at 103 if not. With the simulation still at 100 it is 101 either way.
    uint32_t prefer = from + 1;
    // Behind the simulation, restarting right after `from` needs the live state to be that of
    // `from`: only the replay audit can vouch for it.
    if (parked && !(s_resim_audit_valid && s_resim_audit_sim == from)) prefer = first_bad;
    rb_log("vessik: rb tip-hold deferred rereplay flush from=%u first_bad=%u tip=%u coalesce_n=%u parked=%d "
           "prefer_plus=%u",
           from, first_bad, target, g_tip_hold.coalesce_n, parked ? 1 : 0, prefer);

    // Cleared before scheduling, so a second call finds nothing to flush. coalesce_n is not reset
    // here and still counts towards the thrash cap.
    g_tip_hold.rereplay_pending = 0;
    g_tip_hold.rereplay_from = 0;
    g_tip_hold.rereplay_mismatch = 0;
    g_tip_extend_from_tick = from;
    // An episode opened by a peer's notice sends no begin of its own. With no corrected slot
    // known, seat 0 is named.
    if (!hvnt_rb_is_from_peer_notify(g_rb)) {
        const int corr = hvnt_rb_get_corrected_slot(g_rb);
        const uint8_t flags = uint8_t(RB_BEGIN_REREPLAY | (hvnt_rb_recommend_light_tip(g_rb) ? RB_BEGIN_LIGHT : 0));
        rb_send_sync(kRbBegin, episode_tag(), prefer, hvnt_rb_get_load_tick(g_rb), target,
                     uint8_t(corr >= 0 ? corr : 0), flags);
    }
    schedule_episode_rereplay(prefer);
    raise_until(target + runway());
    g_tip_hold.quiet_t0_ms = 0;
    return 1;
}

// The word is active low, so 0xFFFF means nothing is pressed. A missing session, an absent or
// invalid frame, or fewer than two bytes gives -1, which no 16-bit word can equal.
int tip_hold_peek_buttons(int seat, uint32_t tick) {
    HvntSession* s = rb_session();
    if (!s || seat < 0) return -1;
    // Simulation ticks travel as their own wire frames.
    HvntInputPacket pkt{};
    const int got = uint32_t(seat) == rb_local_seat() ? hvnt_session_peek_input(s, seat, tick, &pkt)
                                                       : hvnt_session_peek_remote_input(s, seat, tick, &pkt);
    if (got != 1 || !pkt.valid || pkt.len < 2) return -1;
    return vessik_le16(pkt.data);
}

// Any difference in the word counts, a press as well as a release. With through=300 and a runway
// of 8, a word held at 300 to 302 and different at 303 gives 1.
int tip_hold_wire_pending_release(uint32_t through) {
    HvntSession* s = rb_session();
    const uint32_t run = runway();
    if (!g_rb || !s || through == 0 || run == 0) return 0;
    const int seats = g_b.seat_count_cell && *g_b.seat_count_cell > 0 ? *g_b.seat_count_cell : 2;
    for (int seat = 0; seat < seats && seat < HVNT_RB_SEATS; ++seat) {
        if (uint32_t(seat) == rb_local_seat()) continue;
        const int at = held_word(seat, through);
        if (at < 0) continue;
        for (uint32_t j = through + 1; j <= through + run; ++j) {
            const int w = tip_hold_peek_buttons(seat, j);
            // A gap ends the scan for this seat; frames beyond it are not considered.
            if (w < 0) break;
            if (w != at) return 1;
        }
    }
    return 0;
}

// Keeps a circular list of dense ticks, oldest first. With a window of 4 and 10 to 13 listed,
// pushing 14 retires 10. A window of zero turns the list off, and a tick already listed is not
// added twice.
void tip_dense_push(uint32_t tick) {
    const uint32_t window = rb_snap_dense();
    if (!window) return;
    for (uint32_t i = 0; i < g_tip_dense_fifo_n; ++i)
        if (g_tip_dense_fifo[(g_tip_dense_fifo_head + i) % kTipDenseCap] == tick) return;
    // While a deferred re-replay or the agreed tip must stay loadable, snapshots past it are kept.
    uint32_t protect = 0;
    if (g_tip_hold.rereplay_pending && g_tip_hold.rereplay_from)
        protect = g_tip_hold.rereplay_from;
    else if (g_rb && hvnt_rb_is_tip_holding(g_rb) && g_wm.agreed_valid)
        protect = g_wm.agreed_through;
    // While a tick is protected the list may grow to its full capacity instead of the normal
    // window.
    const uint32_t keep = protect && window < kTipDenseCap ? kTipDenseCap : window;
    while (g_tip_dense_fifo_n >= keep) {
        const uint32_t old = g_tip_dense_fifo[g_tip_dense_fifo_head];
        if (protect && old > protect) break;
        g_tip_dense_fifo_head = (g_tip_dense_fifo_head + 1) % kTipDenseCap;
        --g_tip_dense_fifo_n;
        // A tick leaves the list even when its snapshot is kept. The pin, the active load tick and
        // the agreed span each veto the drop, since a load may still need that state.
        const bool pinned = g_pin_valid && g_pin_tick == old;
        const bool load = g_rb && hvnt_rb_is_active(g_rb) && hvnt_rb_get_load_tick(g_rb) == old;
        const bool agreed = g_wm.agreed_valid && old >= g_wm.agreed_span_lo && old <= g_wm.agreed_through;
        if (!pinned && !load && !agreed && g_snaps) hvbe_snap_ring_drop_tick(g_snaps, old);
    }
    // When protected ticks fill the list, the new tick goes unrecorded, so this function will not
    // drop its snapshot later.
    if (g_tip_dense_fifo_n < kTipDenseCap) {
        g_tip_dense_fifo[(g_tip_dense_fifo_head + g_tip_dense_fifo_n) % kTipDenseCap] = tick;
        ++g_tip_dense_fifo_n;
    }
}

// A refused correction of the held seat: the hold absorbs it and stops counting quiet time.
void rb_tip_hold_absorb() {
    // Stays set until a pump pass finds no button held and no change waiting on the wire, or until
    // the caller clears it.
    g_tip_hold.block_quiet = 1;
    g_tip_hold.quiet_t0_ms = 0;
}

// The pump's decision whether the hold ends now.
void rb_tip_hold_release() {
    if (!g_rb || !hvnt_rb_is_tip_holding(g_rb)) return;
    if (maybe_abandon_tip_extend()) return;
    HvntSession* s = rb_session();
    if (!s) return;
    const uint32_t through = hvnt_rb_get_target_tick(g_rb);
    const uint32_t slack = hvnt_rb_get_tip_seal_slack(g_rb);
    const uint32_t run = runway();
    const uint32_t sim = hvnt_session_sim_tick(s);
    const uint64_t now = rb_now_ms();

    // Starts as nothing pressed, so a pad that reports nothing does not hold the tip open.
    uint16_t live = 0xFFFF;
    psx_netplay_live_pad_buttons(&live);
    const bool held_local = live != 0xFFFF;
    bool held_remote = false;
    const int seats = g_b.seat_count_cell && *g_b.seat_count_cell >= 1 ? *g_b.seat_count_cell : 2;
    for (int seat = 0; seat < seats && seat < HVNT_RB_SEATS; ++seat) {
        if (uint32_t(seat) == rb_local_seat()) continue;
        const int w = held_word(seat, through);
        if (w >= 0 && w != 0xFFFF) held_remote = true;
    }
    const bool held = held_local || held_remote;
    bool pending = tip_hold_wire_pending_release(through) != 0;
    if (!pending) {
        if (!held) g_tip_hold.block_quiet = 0;
        pending = g_tip_hold.block_quiet != 0;
    }
    HvntSessionStats st{};
    hvnt_session_get_stats(s, &st);
    const uint32_t remote_tip = st.remote_tip;
    const bool ahead = through < remote_tip;

    // Without an entry time no age can be measured, so the time caps are skipped and only the
    // quiet rules apply.
    bool quiet_wait = !g_tip_hold.enter_ms;
    bool release = false;
    if (!quiet_wait) {
        const uint64_t e = since(now, g_tip_hold.enter_ms);
        uint64_t cap = kAbsoluteMs;
        bool decided = false;
        if (pending || ahead || held) {
            // With the tip at 100, a remote tip of 108 gives 400 ms whatever is held. At 107,
            // buttons held only by a remote seat give 500 ms, and the remaining cases get 2000 ms.
            cap = ahead && remote_tip >= through + kPeerAheadFarTicks ? kPeerAheadMs
                  : !held_local && held_remote                        ? kRemoteHeldMs
                                                                      : kAbsoluteMs;
        } else if (g_tip_hold.coalesce_n > 1) {
            // Several corrections merged with nothing held, pending or ahead: this branch settles
            // the outcome itself and bypasses the general caps, releasing after 100 ms or once the
            // deadline tick is reached.
            decided = true;
            if (e > kThrashMs - 1) {
                rb_log("vessik: rb tip-hold THRASH CAP %u ms (coalesce_n=%u) — commit through=%u", unsigned(kThrashMs),
                       g_tip_hold.coalesce_n, through);
                release = true;
            } else if (!g_tip_hold.until || sim < g_tip_hold.until) {
                if (sim >= through + slack) {
                    quiet_wait = true;
                } else {
                    g_tip_hold.quiet_t0_ms = 0;
                    return;
                }
            } else {
                release = true;
            }
        }
        // Before 250 ms only the quiet rules can end the hold. From then on a wait needs a reason:
        // a held button below its cap, or a peer ahead for less than 400 ms.
        if (!decided && e >= kSafetyMs) {
            const bool reached = e >= cap;
            const bool far = remote_tip > through + kRaceTicks;
            const char* label = nullptr;
            uint32_t shown = 0;
            if (far) {
                // Peers far ahead normally end the hold at once, but a pending re-replay waits
                // until 400 ms so that more corrections can join the same flush.
                if (e < kPeerAheadMs && g_tip_hold.rereplay_pending) {
                    if (rb_latch(s_race_logged, through))
                        rb_log("vessik: rb tip-hold RACE deferred (rereplay pending) through=%u elapsed=%u ms "
                               "remote_tip=%u — wait coalesce (cap %u ms)",
                               through, unsigned(e), remote_tip, unsigned(kPeerAheadMs));
                    quiet_wait = true;
                } else {
                    release = true;
                }
            } else if (held && !reached && !(ahead && e < kPeerAheadMs)) {
                if (rb_latch(s_safety_logged, through))
                    rb_log("vessik: rb tip-hold SAFETY deferred (digital held) through=%u elapsed=%u ms held_local=%d "
                           "held_remote=%d remote_tip=%u",
                           through, unsigned(e), held_local ? 1 : 0, held_remote ? 1 : 0, remote_tip);
                g_tip_hold.quiet_t0_ms = 0;
                return;
            } else if (ahead && e < kPeerAheadMs) {
                if (rb_latch(s_defer_peer_logged, through)) {
                    if (g_tip_hold.rereplay_pending)
                        rb_log("vessik: rb tip-hold DEFER-PEER wait through=%u elapsed=%u ms remote_tip=%u — flush "
                               "after %u ms coalesce",
                               through, unsigned(e), remote_tip, unsigned(kPeerAheadMs));
                    else
                        rb_log("vessik: rb tip-hold DEFER-PEER wait through=%u elapsed=%u ms remote_tip=%u — flush "
                               "after %u ms (bare peer-ahead; no ABSOLUTE 2000)",
                               through, unsigned(e), remote_tip, unsigned(kPeerAheadMs));
                } else if (held) {
                    // A held button ends the same way on the pass that logs, because the quiet
                    // check below also clears the timer and returns.
                    g_tip_hold.quiet_t0_ms = 0;
                    return;
                }
                quiet_wait = true;
            } else {
                // A change waiting on the wire does not delay this by itself: with nothing held
                // and no peer ahead, the hold ends at 250 ms.
                release = true;
            }
            if (release) {
                if (far && e < kPeerAheadMs) {
                    label = "RACE", shown = kRaceTicks;
                } else if (ahead && e >= kPeerAheadMs && e < kAbsoluteMs) {
                    label = "DEFER-PEER", shown = unsigned(kPeerAheadMs);
                } else if (cap == kAbsoluteMs && e >= kAbsoluteMs) {
                    label = "ABSOLUTE", shown = unsigned(kAbsoluteMs);
                } else if (!ahead && cap == kAbsoluteMs) {
                    label = "SAFETY", shown = unsigned(kSafetyMs);
                } else {
                    label = remote_tip >= through + kPeerAheadFarTicks ? "PEER-AHEAD" : "REMOTE-HELD";
                    shown = unsigned(cap);
                }
                rb_log("vessik: rb tip-hold %s CAP %u — commit through=%u held=%d pending=%d held_local=%d "
                       "held_remote=%d remote_tip=%u sim=%u",
                       label, shown, through, held ? 1 : 0, pending ? 1 : 0, held_local ? 1 : 0, held_remote ? 1 : 0,
                       remote_tip, sim);
            }
        } else if (!decided) {
            quiet_wait = true;
        }
    }

    if (!release && quiet_wait) {
        // Past the deadline tick no quiet period is needed, provided nothing is held and no peer
        // is ahead.
        if (g_tip_hold.until && sim >= g_tip_hold.until && !held && !ahead) {
            release = true;
        } else if (sim < through + slack || held || ahead || pending) {
            // Quiet time must be unbroken, so any activity starts the count again from zero.
            g_tip_hold.quiet_t0_ms = 0;
            return;
        } else {
            if (!g_tip_hold.quiet_t0_ms) g_tip_hold.quiet_t0_ms = now;
            if (run == 0) return;
            // The runway converted to milliseconds at 60 ticks per second, kept between 100 and
            // 150: 6 ticks give 100, 8 give 133 and 9 give 150. A runway of zero never releases
            // this way.
            const uint64_t quiet = run < 6 ? 100 : run > 9 ? 150 : uint64_t(run) * 1000 / 60;
            if (since(now, g_tip_hold.quiet_t0_ms) < quiet) return;
            release = true;
        }
    }
    if (!release) return;
    // A pending re-replay turns the release into another replay of the same episode, and the
    // commit is left for a later pass.
    if (!flush_tip_hold_deferred_rereplay() && g_rb && hvnt_rb_is_tip_holding(g_rb)) finalize_tip_hold();
}

}  // namespace psx_rb

using namespace psx_rb;

extern "C" {

int psx_netplay_rb_tip_holding(void) { return g_bound && g_rb && hvnt_rb_is_tip_holding(g_rb) ? 1 : 0; }

// Reports no slack while a re-replay is pending, even though the session's own slack may not be
// zero.
int psx_netplay_rb_tip_hold_invent_slack(void) {
    if (!g_rb || g_tip_hold.rereplay_pending) return 0;
    return int(hvnt_rb_get_tip_seal_slack(g_rb));
}

int psx_netplay_rb_tip_hold_rereplay_pending(void) { return g_tip_hold.rereplay_pending ? 1 : 0; }

uint32_t psx_netplay_rb_tip_hold_rereplay_from(void) {
    return g_tip_hold.rereplay_pending ? g_tip_hold.rereplay_from : 0;
}

int psx_netplay_rb_tip_runway(void) { return g_rb ? int(hvnt_rb_get_tip_runway(g_rb)) : 0; }

// Ignored outside a hold. Setting the flag also restarts the quiet count, while clearing it leaves
// the count untouched.
void psx_netplay_rb_tip_hold_block_quiet(int flag) {
    if (!psx_netplay_rb_tip_holding()) return;
    if (flag) {
        rb_tip_hold_absorb();
    } else {
        g_tip_hold.block_quiet = 0;
    }
}

}  // extern "C"
