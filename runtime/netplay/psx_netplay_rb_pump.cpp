// psx_netplay_rb_pump.cpp — the rollback controller's per-frame driver (see psx_netplay_rb_wire.h).
//
// One pump drains every rollback message the session queued and acts on each strictly in queue
// order, kind by kind: resolved ticks, then RB_SYNC control messages, then sealed rows, baselines
// and posts. It then repeats what must be repeated (a follow refusal, the BEGIN, the baseline and
// the post) and watches the time-outs of the current phase.
#include "runtime/netplay/psx_netplay_rb_wire.h"

#include <cstdio>
#include <cstring>

#include "libs/netplay/hvbe_snap_ring.h"
#include "libs/netplay/hvnt_hash_confirm.h"
#include "libs/netplay/hvnt_rollback.h"
#include "libs/netplay/hvnt_session.h"
#include "runtime/netplay/netplay_content.h"

namespace psx_rb {

// Batches of sealed rows whose epoch was not the active one when they arrived.
// rb_unstash_seal_rows hands them to the episode later.
RbSealStash g_stash_seal_rows[8];

namespace {

// Round-trip samples above this are left out of the average, so one long stall does not distort
// it.
constexpr uint64_t kRttSampleMaxMs = 2000;
// Row limit of one batch. Both the receive path and the stash clamp to it before rows are used or
// copied.
constexpr int kStashRows = 24;

// Limits the stash log line to one per rb_pump_reset; unstashing does not re-arm it.
bool s_seal_stash_logged;

// Messages the host start gate held back come first, then the session's own queue.
bool take_sync(HvntSession* s, RbSyncMessage* m) {
    if (psx_netplay_take_deferred_rb_sync(&m->w0, &m->w1, &m->w2, &m->w3, &m->seat_byte, &m->kind, &m->flags,
                                          &m->from))
        return true;
    if (!hvnt_session_take_rb_sync(s, &m->w0, &m->w1, &m->w2, &m->w3, &m->seat_byte, &m->kind, &m->flags))
        return false;
    // The session reports the sender of its latest take, so this has to be read before anything
    // else is taken. A deferred message has already filled in its own sender.
    m->from = hvnt_session_rb_last_take_from(s);
    return true;
}

// Decides for rows and baselines whether they are applied at once or stashed, and for an abort
// whether there is an episode to end.
bool active_tag(uint32_t tag) { return hvnt_rb_is_active(g_rb) && hvnt_rb_get_epoch_id(g_rb) == tag; }

// True when some seat in `missing` advanced its remote tip (above a non-zero earlier value, and not
// past `cap` when one is given); every seat's progress tick is updated.
bool peers_progressed(HvntSession* s, uint32_t missing, uint32_t cap) {
    bool progress = false;
    for (int seat = 0; seat < 8; ++seat) {
        if (!(missing & (1u << seat))) continue;
        uint32_t tip = 0;
        if (!hvnt_session_remote_tip(s, seat, &tip)) continue;
        // The first tip seen from a seat just sets the reference. From a stored 0, a tip of 500 is
        // recorded without counting as progress, and a later 503 counts. With a cap of 502, that
        // 503 is still recorded but does not count.
        if (tip > g_follow.peer_progress_tip[seat]) {
            if (g_follow.peer_progress_tip[seat] != 0 && (cap == 0 || tip <= cap)) progress = true;
            g_follow.peer_progress_tip[seat] = tip;
        }
    }
    return progress;
}

// Milliseconds since `t0`; a clock that went backwards counts as no time passed.
uint64_t since(uint64_t now, uint64_t t0) { return now >= t0 ? now - t0 : 0; }

void on_peer_commit(const RbSyncMessage& m) {
    if (m.w2 == 0) return;
    // Within one epoch a commit must raise the tick to count, so repeats fall out here. A
    // different epoch is accepted whatever its tick: after epoch 7 at tick 120, epoch 8 at tick 90
    // is new.
    const bool newer = int64_t(m.w0) != g_peer_commit_epoch || m.w2 > g_peer_commit_tick;
    if (!newer) return;
    g_peer_commit_epoch = int64_t(m.w0);
    g_peer_commit_tick = m.w2;
    apply_peer_resolved(m.from, m.w2);
    maybe_abandon_tip_extend();
}

void on_peer_abort(const RbSyncMessage& m) {
    // Acting on copies of the same abort would raise the mismatch streak and the cooldown again
    // for each copy, so the last aborted epoch is remembered.
    if (int64_t(m.w0) == g_peer_abort_last_epoch) return;
    g_peer_abort_last_epoch = int64_t(m.w0);
    rb_follow_note_aborted(m.w0);  // a copy of its BEGIN may still be on the way, or stashed here
    const uint32_t cls = m.w1, realign = m.w2;
    HvntSession* s = rb_session();
    const uint32_t sim = s ? hvnt_session_sim_tick(s) : 0;
    char reason[80];
    if (active_tag(m.w0)) {
        std::snprintf(reason, sizeof reason, "peer abort epoch=%u class=%u", m.w0, cls);
        // Both values are taken before abort_episode, because pick_realign_tip depends on the
        // episode's load tick and on whether its baseline matched.
        const bool applied = g_episode_snap_applied != 0;
        const uint32_t tip = pick_realign_tip();
        // Raised just around the call, so that abort_episode can tell a peer's abort from a local
        // one.
        g_abort_from_peer = 1;
        abort_episode(reason);
        g_abort_from_peer = 0;
        // A joint retry is never announced: a peer that aborts the episode has given it up, so a
        // joint recovery it belonged to ends, and this side realigns as after any peer abort.
        rb_end_joint_recovery("peer aborted the episode");
        // The tick named by the peer has priority. This side's own tip is a fallback for when a
        // snapshot was already applied here and the peer's tick could not be honoured.
        const bool honoured = honor_peer_abort_realign(realign, applied ? 1 : 0, reason) != 0;
        if (applied && tip && !honoured && !g_joint.recovery) schedule_live_realign(tip, reason);
        // Class 0 is what matched_realign announces, so both sides forget the streak and the
        // cooldown together. Every other class counts as one more mismatch.
        if (cls == 0) {
            g_bl_mismatch_streak = 0;
            rb_cooldown_clear(reason);
        } else {
            ++g_bl_mismatch_streak;
            // Class 2 means the peer is already past its first failure. A local streak of 0
            // becomes 1 above and is lifted to 2 here, so the next local failure is also class 2.
            if (cls == 2 && g_bl_mismatch_streak < 2) g_bl_mismatch_streak = 2;
            rb_cooldown_raise(sim + rb_abort_cooldown_ticks(cls), reason);
        }
        return;
    }
    std::snprintf(reason, sizeof reason, "peer abort (idle) epoch=%u class=%u", m.w0, cls);
    // Without an episode, a tick of 0 or one that cannot be honoured leaves the game where it is.
    // Classes 2 and 3 still raise the cooldown, which matters because desync and no-realign aborts
    // are announced with tick 0.
    if (realign == 0 || !honor_peer_abort_realign(realign, 0, reason)) {
        if (cls == 2 || cls == 3) rb_cooldown_raise(sim + rb_abort_cooldown_ticks(cls), reason);
        return;
    }
    if (cls == 0) {
        g_bl_mismatch_streak = 0;
        rb_cooldown_clear(reason);
    } else {
        rb_cooldown_raise(sim + rb_abort_cooldown_ticks(cls), reason);
    }
}

void take_sync_messages(HvntSession* s) {
    RbSyncMessage m;
    while (take_sync(s, &m)) {
        // The content handler sees every message first, and what it claims goes no further.
        if (psx_netplay_content_note(m.w0, m.w1, m.w2, m.w3, m.seat_byte, m.kind, m.flags)) continue;
        if (m.kind == RB_SYNC_CONTENT) continue;  // a content packet nobody wanted is no BEGIN
        switch (m.kind) {
        case RB_SYNC_COMMIT:
            on_peer_commit(m);
            break;
        case RB_SYNC_ABORT:
            on_peer_abort(m);
            break;
        case RB_SYNC_FOLLOW_NACK:
            rb_on_peer_follow_nack(m.w0, m.w1, m.w2, m.w3, m.flags, m.from);
            break;
        default:
            // Any kind not named above is taken as a BEGIN, which is why unwanted kinds have to be
            // filtered out before the switch.
            begin_follower(m.w0, m.w1, m.w2, m.w3, int(m.seat_byte), m.flags);
            break;
        }
    }
}

void take_seal_rows(HvntSession* s) {
    uint32_t epoch, base, target, first;
    uint8_t slot;
    HvntInputFrame rows[kStashRows];
    int count = 0;
    while (hvnt_session_take_rb_seal_rows(s, &epoch, &base, &target, &slot, &first, rows, &count)) {
        // The count comes from the message, so it is brought into 0..kStashRows before it is used
        // as a length.
        if (count < 0) count = 0;
        if (count > kStashRows) count = kStashRows;
        // A peer speaks only for the peers' seats: rows claiming this side's seat are dropped.
        const uint32_t peers = psx_netplay_peer_seats() & 0xFFu;
        // With peer mask 0x02, slot 1 passes and slot 9 is refused before it can be used as a
        // shift count. An empty mask leaves just the local-seat test.
        if (slot == rb_local_seat() || (peers && !(slot < 8 && (peers & (1u << slot))))) continue;
        if (active_tag(epoch)) {
            hvnt_rb_apply_peer_seal_rows(g_rb, epoch, base, target, slot, first, rows, uint32_t(count));
            // The phase test keeps a repeated batch from entering the next phase a second time
            // once the rows are complete.
            if (hvnt_rb_get_phase(g_rb) == HVNT_RB_SEALING && hvnt_rb_all_peer_seal_rows_complete(g_rb))
                enter_awaiting_baseline();
        } else {
            rb_stash_seal_rows(epoch, base, target, slot, first, rows, count);
        }
    }
}

void take_baselines(HvntSession* s) {
    uint32_t epoch, load, core, ready, av, ext;
    while (hvnt_session_take_rb_baseline(s, &epoch, &load, &core, &ready, &av, &ext)) {
        // The sender is kept with the baseline in both branches, as a stashed one is applied
        // later, when the session can no longer name it.
        const int from = hvnt_session_rb_last_take_from(s);
        if (active_tag(epoch))
            accept_peer_baseline(from, epoch, load, core, ready, av, ext);
        else
            rb_stash_baseline(from, epoch, load, core, ready, av, ext);
    }
}

void compare_posts(uint32_t tip) {
    const uint64_t now = rb_now_ms();
    // The wait clock is 0 until verify_upkeep starts it, and then there is no sample to take.
    if (g_wire.verify_wait_ms && since(now, g_wire.verify_wait_ms) <= kRttSampleMaxMs) {
        const uint64_t sample = since(now, g_wire.verify_wait_ms);
        // A new sample weighs one quarter: with an average of 80 and a sample of 120, the result
        // is (120 + 240) / 4 = 90. The first sample is taken as it is.
        g_rb_rtt_ema_ms = g_rb_rtt_ema_ms ? (sample + 3 * g_rb_rtt_ema_ms) / 4 : sample;
    }
    if (g_wire.peer_post_digest == g_wire.post_digest && g_wire.peer_post_av == g_wire.post_av) {
        ownership_on_post_match(tip);
        return;
    }
    hvnt_rb_on_post_diverge(g_rb);
    // This text is also input: classify looks for "post " in it to choose the realignment, so
    // rewording it changes behaviour.
    char reason[80];
    if (g_wire.peer_post_digest != g_wire.post_digest)
        std::snprintf(reason, sizeof reason, "post core diverge local=%08x peer=%08x", g_wire.post_digest,
                      g_wire.peer_post_digest);
    else
        std::snprintf(reason, sizeof reason, "post av diverge local=%08x peer=%08x", g_wire.post_av, g_wire.peer_post_av);
    abort_episode_realign(reason);
}

void take_posts(HvntSession* s) {
    uint32_t epoch, tip, core, av;
    uint8_t flag;
    while (hvnt_session_take_rb_post(s, &epoch, &tip, &core, &av, &flag)) {
        const int from = hvnt_session_rb_last_take_from(s);
        // A POST that arrives outside VERIFY is dropped, not stashed. The sender repeats it from
        // its own verify_upkeep while it waits.
        if (!active_tag(epoch) || hvnt_rb_get_phase(g_rb) != HVNT_RB_VERIFY) continue;
        const uint32_t target = hvnt_rb_get_target_tick(g_rb);
        if (tip != target) {
            // The log is limited to one line per episode target, since the stale POST may be
            // repeated many times.
            if (!g_wire_latch.post_ignore_logged || g_wire_latch.post_ignore_logged_target != target) {
                g_wire_latch.post_ignore_logged = 1;
                g_wire_latch.post_ignore_logged_target = target;
                rb_log("vessik: rb post ignore stale tip=%u (episode tip=%u dig_m=%08x)", tip, target, core);
            }
            continue;
        }
        const uint32_t mask = psx_netplay_peer_seats() & 0xFFu;
        // Votes from an earlier epoch must not complete this one, so the quorum starts afresh when
        // the epoch changes.
        if (g_wire.post_q.epoch != epoch) hvnt_rb_quorum_reset(&g_wire.post_q, mask, epoch);
        // A sender outside the peer mask cannot be credited directly. With mask 0x02, sender 1 is
        // used as it is, while sender -1 falls back to the quorum's sole seat.
        const int seat = (from >= 0 && from <= 7 && (mask & (1u << from))) ? from : hvnt_rb_quorum_sole_seat(mask);
        const uint32_t note[4] = {core, av, 0, 0};
        hvnt_rb_quorum_note(&g_wire.post_q, seat, epoch, note, true);
        g_wire.peer_post_ok = hvnt_rb_quorum_complete(&g_wire.post_q) ? 1 : 0;
        if (!g_wire.peer_post_ok) continue;
        const uint32_t local[4] = {g_wire.post_digest, g_wire.post_av, 0, 0};
        uint32_t view[4] = {0, 0, 0, 0};
        // The local values take part once this side has sent its POST. Before that the peers' view
        // is just stored in g_wire and the comparison is left out.
        hvnt_rb_quorum_view(&g_wire.post_q, g_wire.local_post_sent ? local : nullptr, view, nullptr);
        g_wire.peer_post_digest = view[0];
        g_wire.peer_post_av = view[1];
        if (g_wire.local_post_sent) compare_posts(tip);
    }
}

void sealing_upkeep(HvntSession* s) {
    export_local_seals();
    maybe_rexmit_begin();
    // The phase is checked again, because the calls above can act on the episode.
    if (!hvnt_rb_is_active(g_rb) || hvnt_rb_get_phase(g_rb) != HVNT_RB_SEALING) return;
    uint32_t missing = 0;
    const uint32_t peers = psx_netplay_peer_seats() & 0xFFu;
    for (int seat = 0; seat < 8; ++seat)
        if ((peers & (1u << seat)) && !hvnt_rb_peer_seal_rows_complete(g_rb, uint32_t(seat))) missing |= 1u << seat;
    // A clock of 0 means that the wait has not started, so nothing can time out yet.
    if (!g_wire.seal_wait_ms) return;
    const uint64_t now = rb_now_ms();
    // A missing peer whose tip still advances restarts the clock, so the time-out measures silence
    // rather than slowness.
    if (peers_progressed(s, missing, 0)) g_wire.seal_wait_ms = now;
    if (since(now, g_wire.seal_wait_ms) >= kSealTimeoutMs) abort_episode("seal timeout (peer missing snap / NACK lost)");
}

void replay_upkeep() {
    // The baseline is repeated until the local POST is out, provided this side follows a peer's
    // episode or still lacks the peer baseline.
    if (g_wire.local_bl.sent && !g_wire.local_post_sent && (hvnt_rb_is_from_peer_notify(g_rb) || !g_wire.peer_baseline_ready))
        send_baseline_burst(1, 1);
    psx_netplay_rb_poll_replay_stall();
}

void verify_upkeep(HvntSession* s) {
    if (!g_wire.local_post_sent || g_wire.peer_post_ok) return;
    if (maybe_abandon_tip_extend()) return;
    if (!g_wire_latch.verify_wait_logged) {
        g_wire_latch.verify_wait_logged = 1;
        rb_log("vessik: rb verify wait peer POST core=%08x", g_wire.post_digest);
    }
    const uint32_t tag = hvnt_rb_get_epoch_id(g_rb);
    const uint32_t target = hvnt_rb_get_target_tick(g_rb);
    // Sent on every pump until the peers' quorum is complete, which makes up for lost copies.
    hvnt_session_send_rb_post(s, tag, target, g_wire.post_digest, g_wire.post_av, 1);
    const uint64_t now = rb_now_ms();
    // The first pass just starts the clock; time-outs are judged from the next one.
    if (!g_wire.verify_wait_ms) {
        g_wire.verify_wait_ms = now;
        return;
    }
    // The cap is the episode's target. With target 300, a peer moving from 290 to 299 restarts the
    // clock, while a move from 299 to 305 does not.
    if (peers_progressed(s, hvnt_rb_quorum_missing(&g_wire.post_q), target)) g_wire.verify_wait_ms = now;
    // classify is case-sensitive and does not match the capital POST here. The time-out therefore
    // goes to generic_failure as an uncounted class 1 failure, not as a divergence.
    if (since(now, g_wire.verify_wait_ms) >= kVerifyTimeoutMs) abort_episode_realign("verify timeout (peer POST missing)");
}

}  // namespace

void rb_pump_reset(void) {
    std::memset(g_stash_seal_rows, 0, sizeof g_stash_seal_rows);
    s_seal_stash_logged = false;
}

void rb_stash_seal_rows(uint32_t epoch, uint32_t base, uint32_t target, uint8_t seat, uint32_t first_row,
                        const HvntInputFrame* rows, int count) {
    if (count <= 0 || !rows) return;
    if (count > kStashRows) count = kStashRows;
    // When all eight entries are taken, the last one is overwritten.
    int slot = 7;
    for (int i = 0; i < 8; ++i)
        if (!g_stash_seal_rows[i].valid) {
            slot = i;
            break;
        }
    RbSealStash& st = g_stash_seal_rows[slot];
    st.valid = 1;
    st.epoch = epoch;
    st.base = base;
    st.target = target;
    st.seat = seat;
    st.first_row = first_row;
    std::memcpy(st.rows, rows, sizeof(HvntInputFrame) * size_t(count));
    st.count = uint16_t(count);
    if (!s_seal_stash_logged) {
        s_seal_stash_logged = true;
        rb_log("vessik: rb seal_rows stashed epoch=%u slot=%u row_begin=%u n=%u (episode not active yet)", epoch,
               unsigned(seat), first_row, unsigned(count));
    }
}

void rb_unstash_seal_rows(uint32_t epoch) {
    for (RbSealStash& st : g_stash_seal_rows) {
        if (!st.valid) continue;
        if (st.epoch == epoch) {
            hvnt_rb_apply_peer_seal_rows(g_rb, st.epoch, st.base, st.target, st.seat, st.first_row, st.rows, st.count);
            rb_log("vessik: rb seal_rows unstash epoch=%u slot=%u row_begin=%u n=%u", st.epoch, unsigned(st.seat),
                   st.first_row, unsigned(st.count));
        }
        // Entries of other epochs are cleared as well, so the stash is empty after this call.
        st.valid = 0;
    }
}

}  // namespace psx_rb

using namespace psx_rb;

extern "C" void psx_netplay_rb_pump(void) {
    HvntSession* s = rb_session();
    if (!g_bound || !s || !g_rb || psx_netplay_barrier_holds_pump()) return;
    // Media keyframes travel as the session's state probes and transfers, which a busy barrier owns
    // (a host's save arm lets the pump run with its probe open).
    if (!psx_netplay_collective_transfer_active()) {
        rb_media_kf_host_drive();
        rb_platform_kf_stream();
    }
    rb_take_resolved_messages();
    hvnt_hc_heal_stale_gap(g_b.hash_confirm);
    advance_agreed_watermark_from_hc();
    rb_readvertise_resolved();
    take_sync_messages(s);
    take_seal_rows(s);
    take_baselines(s);
    take_posts(s);
    rb_repeat_follow_nack();

    // The phase is read after the queues are drained, so a message handled above can already be
    // followed up in this pass. Without an episode the value is IDLE and no upkeep runs.
    switch (hvnt_rb_is_active(g_rb) ? hvnt_rb_get_phase(g_rb) : uint32_t(HVNT_RB_IDLE)) {
    case HVNT_RB_SEALING:
        sealing_upkeep(s);
        break;
    case HVNT_RB_AWAITING_BASELINE:
        // A stashed baseline is applied first, so that the two steps after it can count on it in
        // the same pass.
        apply_stashed_baseline();
        maybe_send_baseline();
        maybe_enter_replay();
        break;
    case HVNT_RB_REPLAY:
        replay_upkeep();
        break;
    case HVNT_RB_VERIFY:
        verify_upkeep(s);
        break;
    case HVNT_RB_TIP_HOLD:
        rb_tip_hold_release();
        break;
    default:
        break;
    }
    // Tested anew, since an upkeep above may have aborted the episode. A stashed BEGIN can then
    // start now instead of one pump later.
    if (!hvnt_rb_is_active(g_rb)) {
        apply_stashed_begin();
        rb_run_pending_join();
    }
    rb_joint_recovery_upkeep(rb_now_ms());
}
