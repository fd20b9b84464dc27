// psx_netplay_rb_tipextend.cpp — folding late corrections into the running episode (see
// psx_netplay_rb_state.h).
//
// A peer's real input that replaces a prediction while an episode is open does not start a new
// episode with its own snapshot load and baseline handshake: the corrected seat's sealed rows are
// fetched again, the target grows when the correction or the simulation lies past it, the peers
// hear of it (an initiator's BEGIN of the same epoch) and, when the correction falls inside what
// was already replayed, the episode is replayed again from the latest usable state. In a tip hold
// those re-replays are deferred and coalesced. A peer that already committed the epoch below the
// extension wins: the extension is abandoned at the peer's tick.
//
// Tick arithmetic assumes ticks far from wrap-around.
#include "runtime/netplay/psx_netplay_rb_wire.h"

#include "libs/netplay/hvbe_snap_ring.h"
#include "libs/netplay/hvnt_rollback.h"
#include "libs/netplay/hvnt_session.h"

namespace psx_rb {

namespace {

// Keyed by the simulation tick, so several refused corrections within one tick print a single
// line.
RbLatch s_fmv_ext_refuse_sim;

// Only printed in the span cap message; the decision itself comes from hvnt_rb_can_extend_target.
constexpr uint32_t kSealSpanCap = 64;

uint32_t max3(uint32_t a, uint32_t b, uint32_t c) {
    const uint32_t ab = a > b ? a : b;
    return ab > c ? ab : c;
}

// The hold's limit only moves up, so a correction with a lower end cannot shorten a hold that an
// earlier one lengthened.
void raise_until(uint32_t tick) {
    if (tick > g_tip_hold.until) g_tip_hold.until = tick;
}

uint8_t begin_flags(bool rereplay) {
    return uint8_t((rereplay ? RB_BEGIN_REREPLAY : 0) | (hvnt_rb_recommend_light_tip(g_rb) ? RB_BEGIN_LIGHT : 0));
}

// Only the episode's initiator tells the peers; a follower extends silently.
void send_extension_begin(uint32_t w1, uint32_t target, int seat, uint8_t flags) {
    // A negative seat is sent as 0, because the wire field is an unsigned byte.
    if (hvnt_rb_is_from_peer_notify(g_rb)) return;
    rb_send_sync(kRbBegin, episode_tag(), w1, hvnt_rb_get_load_tick(g_rb), target, uint8_t(seat >= 0 ? seat : 0),
                 flags);
}

// The snapshot to commit a peer's tick `c` at: its own, the pin, or the newest one below it.
uint32_t abandon_snap_tick(uint32_t c) {
    // A result of 0 means no usable snapshot. The pin is taken before the ring is searched, even
    // if the ring holds something newer: for c = 120 with no snapshot of 120, a pin at 100 wins
    // over a ring snapshot at 118.
    uint32_t s = 0;
    if (g_snaps && hvbe_snap_ring_has(g_snaps, c)) {
        s = c;
    } else if (g_pin_valid && g_pin_tick >= 1 && g_pin_tick <= c) {
        s = g_pin_tick;
    } else if (g_snaps && hvbe_snap_ring_count(g_snaps)) {
        const uint32_t oldest = hvbe_snap_ring_oldest_tick(g_snaps);
        // The t > 0 test ends the countdown when the oldest tick is 0, where an unsigned t >=
        // oldest would hold forever.
        for (uint32_t t = c; t >= oldest && t > 0; --t)
            if (hvbe_snap_ring_has(g_snaps, t)) {
                s = t;
                break;
            }
    }
    if (s && s != c) rb_log("vessik: rb tip-extend abandon snap fallback commit=%u → snap=%u", c, s);
    return s;
}

}  // namespace

// Tries to restart the replay from the machine as it stands, which saves a snapshot load. On 0
// nothing has changed and the caller picks a snapshot; on 1 the replay after the tick is already
// armed.
int tip_extend_keep_live(uint32_t tick) {
    CPUState* cpu = rb_cpu();
    HvntSession* s = rb_session();
    if (!cpu || !s || !g_rb) return 0;
    // The digest is computed afresh from the live CPU and compared with the audit's record, so a
    // machine that has changed since that tick was audited is turned down.
    if (!s_resim_audit_valid || s_resim_audit_sim != tick || rb_audit_core(cpu) != s_resim_audit_core) return 0;
    const uint32_t sim = hvnt_session_sim_tick(s);
    // For tick 100 the session must stand at 101, or still at 100 with no advance outstanding. At
    // any other position the live state is not the state after tick 100.
    if (!(sim == tick + 1 || (sim == tick && !g_needs_advance))) return 0;
    // The live state is the state after `tick`: keep it in the ring rather than reload an older one.
    const uint32_t pc = pick_snap_resume_pc(cpu, 0);
    if (pc && rb_have_integrity() && g_snaps) {
        // The resume PC goes into a copy, so the live CPU keeps its own next_pc. A failed save
        // does not stop the keep-live path, which needs only the live state.
        CPUState copy = *cpu;
        copy.next_pc = pc;
        if (g_machine.snap_save(g_snaps, tick, &copy, rb_integrity(0), rb_integrity(1))) {
            note_good_bb_pc(pc);
            if (g_auth_snap_through < tick) g_auth_snap_through = tick;
        }
    }
    // A load or resume still queued would replace the state being kept, so both are cancelled and
    // the episode counts as having its snapshot applied.
    g_pending_load_valid = 0;
    g_tip_extend_rereplay = 0;
    g_pending_resume_valid = 0;
    g_episode_snap_applied = 1;
    rb_reset_post_state();
    hvnt_rb_set_phase(g_rb, HVNT_RB_REPLAY);
    rb_log("vessik: rb tip-extend KEEP-LIVE tick=%u core=%08x target=%u (skip stale ring reload)", tick,
           s_resim_audit_core, hvnt_rb_get_target_tick(g_rb));
    arm_rereplay_after_load(tick);
    return 1;
}

// Queues another replay of the running episode so that it covers the corrected tick. It tries the
// live state first, then lets a replay that has not reached the correction run on, and only then
// requests a snapshot load.
void schedule_episode_rereplay(uint32_t mismatch) {
    if (!g_rb) return;
    const uint32_t load = hvnt_rb_get_load_tick(g_rb);
    // The wanted state is the one just before the correction, never below the load tick. With load
    // 90, a mismatch of 100 gives 99, while mismatches of 90 or 0 both give 90.
    const uint32_t prefer = mismatch == 0 ? load : (mismatch - 1 > load ? mismatch - 1 : load);
    const uint32_t target = hvnt_rb_get_target_tick(g_rb);
    if (tip_extend_keep_live(prefer)) return;
    // With the replay at tick 95 and a mismatch of 100, prefer is 99: the corrected tick has not
    // run yet and will be replayed with its new input, so a reload would only repeat work.
    if (rb_phase() == HVNT_RB_REPLAY && g_episode_snap_applied && !g_pending_load_valid && prefer >= rb_sim_tick()) {
        rb_log("vessik: rb tip-extend continue replay at sim=%u (prefer=%u target=%u, nothing to redo)", rb_sim_tick(),
               prefer, target);
        return;
    }
    // The episode's own load tick is used whenever the pin or the ring still holds it. Otherwise
    // the start moves up: with load 90 and prefer 99 both gone from the ring but 96 present, the
    // replay restarts from 96. If the ring has nothing in that range, a pin above the load tick is
    // used.
    uint32_t l = load;
    bool has_prefer = false;
    if (g_pin_valid && g_pin_tick == load) {
        // the pin holds the load tick: reload it unchanged
    } else if (!g_snaps) {
        if (g_pin_valid && g_pin_tick > l) l = g_pin_tick;
    } else if (!hvbe_snap_ring_has(g_snaps, load)) {
        if (hvbe_snap_ring_has(g_snaps, prefer)) {
            l = prefer;
            has_prefer = true;
        } else {
            for (uint32_t t = prefer; t > load; --t)
                if (hvbe_snap_ring_has(g_snaps, t)) {
                    l = t;
                    break;
                }
        }
        if (!hvbe_snap_ring_has(g_snaps, l) && g_pin_valid && g_pin_tick > l) l = g_pin_tick;
    }
    // This only requests the load. Clearing g_episode_snap_applied also keeps the "continue
    // replay" shortcut above from being taken while the load is outstanding.
    g_pending_load_tick = l;
    g_pending_load_valid = 1;
    g_tip_extend_rereplay = 1;
    g_pending_resume_valid = 0;
    g_episode_snap_applied = 0;
    rb_reset_post_state();
    hvnt_rb_set_phase(g_rb, HVNT_RB_REPLAY);
    rb_log("vessik: rb tip-extend rereplay load=%u prefer=%u target=%u has_prefer=%d", l, prefer, target,
           has_prefer ? 1 : 0);
}

// Ends an extension or a hold once a peer has committed this same epoch. Returns 1 when it acted
// and 0 when the episode should carry on. A commit tick of 0 counts as no commit.
int maybe_abandon_tip_extend() {
    if (!g_rb || !hvnt_rb_is_active(g_rb)) return 0;
    const uint32_t phase = hvnt_rb_get_phase(g_rb);
    const uint32_t tag = episode_tag();
    const uint32_t target = hvnt_rb_get_target_tick(g_rb);
    const bool peer_committed = g_peer_commit_epoch == int64_t(tag) && g_peer_commit_tick != 0;
    // In joint recovery, a peer's commit at exactly the tick this side has posted is handled as a
    // POST match, provided that tick covers the joint target and mismatch.
    if (g_joint.recovery && phase == HVNT_RB_VERIFY && g_episode_baseline_matched && g_wire.local_post_sent &&
        peer_committed && g_peer_commit_tick == target && target == g_wire.post_target && target >= g_joint.target &&
        target >= g_joint.mismatch) {
        ownership_on_post_match(target);
        return 1;
    }
    if (phase < HVNT_RB_REPLAY || phase > HVNT_RB_TIP_HOLD) return 0;
    const bool holding = phase == HVNT_RB_TIP_HOLD;
    // `from` is the tip the extension grew from, or in a hold the deferred restart tick. A hold
    // with neither is "bare": nothing was added to it, so it can only be finalized, not abandoned.
    uint32_t from = g_tip_extend_from_tick;
    bool bare = false;
    if (holding && !from) {
        if (g_tip_hold.rereplay_pending) from = g_tip_hold.rereplay_from;
        bare = from == 0;
    } else if (!holding) {
        if (!from) return 0;
        // Before the local POST is out there is no posted target to compare the peer's commit
        // with.
        if (phase == HVNT_RB_VERIFY && !(g_wire.local_post_sent && g_wire.post_target)) return 0;
    }
    if (!peer_committed) return 0;
    const uint32_t c = g_peer_commit_tick;
    if (phase == HVNT_RB_VERIFY && c >= g_wire.post_target) return 0;
    if (bare) {
        // A bare hold ends only when the peer committed at or past its tip; a lower commit leaves
        // it open.
        if (c < target) return 0;
        rb_log("vessik: rb tip-hold peer COMMIT epoch=%u tick=%u — finalize (peer left episode)", tag, c);
        finalize_tip_hold();
        return 1;
    }
    if (c > target) return 0;
    // Take an extension from 100 to 108. Outside a hold, commits at 100 through 107 abandon it,
    // while 98 or 108 do not. In a hold, any commit up to 108 passes.
    if (!((from < c && c < target) || holding || c == from)) return 0;
    const uint32_t snap = abandon_snap_tick(c);
    if (!snap) return 0;

    if (!holding) {
        rb_log("vessik: rb tip-extend ABANDON — peer COMMIT epoch=%u tick=%u (extend_from=%u post_target=%u) — commit "
               "there",
               tag, c, from, g_wire.post_target);
        // The agreed point is the snapshot's tick rather than the peer's: for a commit at 104 with
        // the nearest usable snapshot at 100, both ends become 100. The realign tick is set before
        // abort_episode because it belongs to the abort announcement.
        rb_set_agreed(snap, snap);
        advertise_agreed_resolved(snap);
        g_abort_wire_class = 0;
        g_abort_wire_realign_tick = snap;
        g_bl_mismatch_streak = 0;
        abort_episode("tip-extend abandon (peer committed below extension)");
        // The peer committed this episode, so a joint recovery it belonged to has nothing left to
        // retry: it ends here, and this side realigns onto the peer's commit like any other.
        rb_end_joint_recovery("peer committed the episode");
        schedule_live_realign(snap, "tip-extend abandon");
        rb_cooldown_clear("tip-extend abandon");
        psx_netplay_hc_fork_recovery_restart();
        return 1;
    }

    rb_log("vessik: rb tip-extend ABANDON (TipHold) — peer COMMIT epoch=%u tick=%u (extend_from=%u tip=%u) — finalize",
           tag, c, from, target);
    const uint32_t f = g_tip_hold.rereplay_pending && g_tip_hold.rereplay_from ? g_tip_hold.rereplay_from
                                                                               : g_tip_extend_from_tick;
    if (f && f < target) {
        // The correction past the peer's commit is not lost: it goes back to the reconciliation queue.
        const uint32_t restart = snap < f ? snap : f;
        // Worked out before finalize_tip_hold, since a commit clears the hold's fields. With f =
        // 100 and target 108, a recorded mismatch of 103 is kept; one outside 101 to 108,
        // including 0 for none, becomes 101.
        uint32_t corr_tick = g_tip_hold.rereplay_mismatch;
        if (!(corr_tick > f && corr_tick <= target)) corr_tick = f + 1;
        int seat = hvnt_rb_get_corrected_slot(g_rb);
        // Without a corrected seat in the engine, the correction is put down to the opposite seat
        // of a pair: 1 when the local seat is 0, otherwise 0.
        if (seat < 0) seat = rb_local_seat() == 0 ? 1 : 0;
        g_tip_hold.rereplay_pending = 1;
        g_tip_hold.rereplay_from = restart;
        g_tip_hold.block_quiet = 0;
        finalize_tip_hold();
        rb_log("vessik: rb peer COMMIT retains correction t=%u slot=%d after matched tip=%u", corr_tick, seat, restart);
        psx_netplay_requeue_correction(corr_tick, seat);
    } else {
        // Nothing was added beyond a start below the target, so there is no correction to requeue
        // and the hold is finalized from the snapshot's tick.
        g_tip_hold.rereplay_from = snap;
        g_tip_hold.block_quiet = 0;
        finalize_tip_hold();
    }
    return 1;
}

}  // namespace psx_rb

using namespace psx_rb;

// Folds one corrected tick into the running episode. After the refusals it works out the new
// target and whether replayed ticks are affected, refreshes the sealed rows, informs the peers,
// and then continues, defers or schedules the replay. A negative seat means the episode's
// corrected seat.
extern "C" int psx_netplay_rb_tip_extend(uint32_t mismatch, int seat) {
    HvntSession* s = rb_session();
    if (!g_bound || !s || !g_rb) return 0;
    const uint32_t phase = hvnt_rb_get_phase(g_rb);
    if (phase < HVNT_RB_SEALING || phase > HVNT_RB_TIP_HOLD) return 0;
    const bool holding = phase == HVNT_RB_TIP_HOLD;
    const uint32_t tag = episode_tag();
    const uint32_t tip = hvnt_rb_get_target_tick(g_rb);

    if (rb_in_fmv_lockstep_window()) {
        if (holding) {
            rb_log("vessik: rb tip-extend REFUSED mismatch=%u — FMV lockstep (tip-hold commit)", mismatch);
            finalize_tip_hold();
            return 1;
        }
        if (rb_latch(s_fmv_ext_refuse_sim, rb_sim_tick()))
            rb_log("vessik: rb tip-extend REFUSED mismatch=%u — FMV lockstep (keep target=%u; no raise through media)",
                   mismatch, tip);
        return 0;
    }
    // Replay starts after the load tick, so a correction below it cannot be repaired within this
    // episode.
    if (mismatch < hvnt_rb_get_load_tick(g_rb)) return 0;
    const int corr = hvnt_rb_get_corrected_slot(g_rb);
    // An episode corrects one seat, so a correction for a different known seat is refused. `slot`
    // can stay negative when neither side names one, hence the slot >= 0 tests below.
    if (seat >= 0 && corr >= 0 && seat != corr) return 0;
    const int slot = seat >= 0 ? seat : corr;

    if (g_peer_commit_epoch == int64_t(tag) && g_peer_commit_tick != 0 && g_peer_commit_tick <= tip) {
        rb_log("vessik: rb tip-extend REFUSED mismatch=%u — peer COMMIT epoch=%u tick=%u (tip=%u)", mismatch, tag,
               g_peer_commit_tick, tip);
        if (holding) {
            // Gives the hold a start tick so that it is not treated as bare, which would ignore a
            // peer commit below the tip.
            if (!g_tip_hold.rereplay_pending && !g_tip_extend_from_tick) g_tip_extend_from_tick = tip;
        } else if (phase != HVNT_RB_REPLAY && phase != HVNT_RB_VERIFY) {
            return 0;
        }
        maybe_abandon_tip_extend();
        return 1;
    }

    const uint32_t sim = hvnt_session_sim_tick(s);
    // With tip 100, mismatch 98 and the simulation at 103, the target becomes 103, so ticks
    // already simulated past the tip are covered too.
    const uint32_t t = max3(tip, mismatch, sim);
    const bool grow = t > tip;
    bool rereplay = false;
    // Replay must be redone when the corrected tick has already run: below the current tick in
    // REPLAY, up to the tip in VERIFY. In a hold the test gives the same answer as `grow`. The
    // handshake phases have replayed nothing, so they need no redo.
    switch (phase) {
    case HVNT_RB_REPLAY:
        rereplay = mismatch < sim;
        break;
    case HVNT_RB_VERIFY:
        rereplay = mismatch <= tip;
        break;
    case HVNT_RB_TIP_HOLD:
        rereplay = tip < (mismatch > sim ? mismatch : sim);
        break;
    default:
        break;
    }
    if (grow && !hvnt_rb_can_extend_target(g_rb, t)) {
        if (!holding) return 0;
        rb_log("vessik: rb tip-extend SPAN CAP epoch=%u %u→%u (seal span would exceed %u) — tip-hold commit", tag, tip,
               t, kSealSpanCap);
        tip_hold_try_finalize();
        return 0;
    }
    // POSTs describe the old inputs or target and must not be matched against the new ones. If a
    // hold grows from 100 to 104 and then to 107, the start stays at 100, because the deferred
    // replay still has to begin there.
    if (phase == HVNT_RB_VERIFY || holding) {
        rb_reset_post_state();
        if (grow)
            g_tip_extend_from_tick = holding && g_tip_hold.rereplay_pending && g_tip_hold.rereplay_from
                                         ? g_tip_hold.rereplay_from
                                         : tip;
    }

    const uint32_t last = t > mismatch ? t : mismatch;
    // Rows are fetched before the re-sign and export so that both work on the corrected input. The
    // local seat is refreshed as well, unless it is the corrected seat and was just done.
    if (slot >= 0) host_prefresh_seal_range(slot, mismatch, last);
    if (slot != int(rb_local_seat())) host_prefresh_seal_range(int(rb_local_seat()), mismatch, last);
    if (slot >= 0) hvnt_rb_resign_slot_range(g_rb, uint32_t(slot), mismatch, mismatch);
    export_local_seals();

    if (grow) {
        if (!hvnt_rb_extend_target(g_rb, t)) return 0;
        // The added ticks can be re-signed only after the engine accepts the larger target. For a
        // tip of 100, a mismatch of 98 and a target of 103, tick 98 was redone above and 101 to
        // 103 follow here.
        if (slot >= 0) hvnt_rb_resign_slot_range(g_rb, uint32_t(slot), tip + 1, t);
        send_extension_begin(rereplay ? mismatch : hvnt_rb_get_mismatch_tick(g_rb), t, slot, begin_flags(rereplay));
        export_local_seals();
        rb_log("vessik: rb tip-extend epoch=%u %u→%u mismatch=%u slot=%d (light=%u rereplay=%d)", tag, tip, t, mismatch,
               slot, hvnt_rb_recommend_light_tip(g_rb) ? 1u : 0u, rereplay ? 1 : 0);
        // In REPLAY and the handshake phases the larger target is enough, as the replay will
        // simply run further.
        if (!rereplay) {
            if (phase == HVNT_RB_VERIFY) {
                // The live state at the old tip is right: replay simply continues past it.
                g_tip_extend_from_tick = tip;
                g_pending_load_valid = 0;
                g_tip_extend_rereplay = 0;
                g_pending_resume_valid = 0;
                g_episode_snap_applied = 1;
                hvnt_rb_set_phase(g_rb, HVNT_RB_REPLAY);
                hvnt_session_set_sim_tick(s, tip + 1);
                // The inputs of the first added tick may not be complete yet; in that case no
                // frame is armed here.
                if (rb_arm_rows_ready(tip + 1))
                    arm_replay_tick(tip + 1);
                else
                    g_needs_advance = 0;
                rb_log("vessik: rb tip-extend Verify→Replay raise-only epoch=%u %u→%u first=%u (no snap)", tag, tip, t,
                       tip + 1);
            } else if (holding) {
                raise_until(t + hvnt_rb_get_tip_runway(g_rb));
                ++g_tip_hold.coalesce_n;
            }
            g_tip_hold.block_quiet = 0;
            return 1;
        }
    } else if (!rereplay) {
        if (phase == HVNT_RB_SEALING || phase == HVNT_RB_AWAITING_BASELINE)
            rb_log("vessik: rb tip-extend defer-rereplay epoch=%u mismatch=%u target=%u (handshake phase=%d)", tag,
                   mismatch, tip, int(phase));
        if (holding) {
            raise_until(t + hvnt_rb_get_tip_runway(g_rb));
            ++g_tip_hold.coalesce_n;
        }
        return 1;
    } else {
        // Reached from REPLAY or VERIFY when an already replayed tick changed but the target
        // stays. The peers still get a BEGIN with the re-replay flag, since they must redo the
        // same ticks.
        hvnt_rb_extend_target(g_rb, tip);
        send_extension_begin(mismatch, tip, slot, begin_flags(true));
        export_local_seals();
        rb_log("vessik: rb tip-extend same-target rereplay epoch=%u mismatch=%u tip=%u slot=%d", tag, mismatch, tip,
               slot);
    }

    const uint32_t until = t + hvnt_rb_get_tip_runway(g_rb);
    if (holding) {
        // Only the first deferral sets the restart tick. Later corrections in the same hold join
        // it, so one replay from the earliest tip covers them all.
        if (!g_tip_hold.rereplay_pending) {
            g_tip_hold.rereplay_pending = 1;
            g_tip_hold.rereplay_from = tip;
            g_tip_extend_from_tick = tip;
        }
        // Keeps the earliest corrected tick; 0 means none is recorded yet, so the first one is
        // always taken.
        if (mismatch && (!g_tip_hold.rereplay_mismatch || mismatch < g_tip_hold.rereplay_mismatch))
            g_tip_hold.rereplay_mismatch = mismatch;
        raise_until(until);
        ++g_tip_hold.coalesce_n;
        rb_log("vessik: rb tip-extend rereplay DEFER epoch=%u mismatch=%u from=%u tip=%u slot=%d coalesce_n=%u", tag,
               mismatch, g_tip_hold.rereplay_from, tip, slot, g_tip_hold.coalesce_n);
    } else {
        schedule_episode_rereplay(mismatch);
        raise_until(until);
        g_tip_hold.quiet_t0_ms = 0;
        rb_log("vessik: rb tip-extend rereplay epoch=%u mismatch=%u prior_tip=%u slot=%d until=%u", tag, mismatch, tip,
               slot, g_tip_hold.until);
    }
    return 1;
}
