// psx_netplay_rb_realign.cpp — aborting an episode that failed because the peers' states differ,
// and realigning them (see psx_netplay_rb_state.h).
//
// Abandoning such an episode would leave the peers on different states. Instead the controller
// picks a tick whose snapshot is known to be common (the pinned baseline of a matched handshake,
// the episode's load tick, the agreed watermark, always below the fork cap), names it in the ABORT,
// loads it (the game resumes there and re-simulates forward with the inputs it has) and puts a
// rewind cooldown on the next episode. Repeated failures at one fork escalate to a declared desync
// that keeps the game live on its own state; after FMV they go to the post-FMV heal instead.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libs/netplay/hvbe_snap_ring.h"
#include "libs/netplay/hvnt_hash_confirm.h"
#include "libs/netplay/hvnt_input_hist.h"
#include "libs/netplay/hvnt_rollback.h"
#include "libs/netplay/hvnt_sched.h"
#include "libs/netplay/hvnt_session.h"
#include "runtime/netplay/netplay_recovery.h"
#include "runtime/netplay/netplay_session.h"
#include "runtime/netplay/psx_netplay_rb_state.h"
#include "runtime/netplay/psx_netplay_rb_wire.h"

namespace psx_rb {

// Length of the run of resimulation divergences at one tick, and that tick. They outlive an
// episode, because a storm is recognised across several of them.
uint32_t g_resim_diverge_streak, g_resim_diverge_tick;

namespace {

// The comparison is strict: mismatches one to three still realign, and the fourth declares the
// desync.
constexpr uint32_t kForkStormLimit = 3;       // baseline mismatches at one fork before a desync
constexpr uint32_t kDesyncCooldownTicks = 600;  // keep-live cooldown of a declared desync

// What a failure reason says about the failure.
struct Reason {
    bool post, baseline, resim, fmv, desync;
};

// The flags come from case-sensitive substring matches and several can be set at once.
// abort_episode_realign therefore tests them in a fixed order: resimulation, then baseline, then
// the rest.
Reason classify(const char* r) {
    return Reason{std::strstr(r, "post ") != nullptr, std::strstr(r, "baseline") != nullptr,
                  std::strstr(r, "resim core") != nullptr, std::strstr(r, "FMV media") != nullptr,
                  std::strstr(r, "desync") != nullptr};
}

// The decimal number after `key` in `text`; 0 when there is none.
uint32_t number_after(const char* text, const char* key) {
    // Reads the first occurrence of the key: "sim=1204 load=1200" gives 1204 for "sim=". Text
    // without digits after the key also gives 0.
    const char* at = std::strstr(text, key);
    if (!at) return 0;
    return uint32_t(std::strtoul(at + std::strlen(key), nullptr, 10));
}

bool ring_has(uint32_t tick) { return g_snaps && hvbe_snap_ring_has(g_snaps, tick); }
// The cap is exclusive, and 0 means no cap. With a cap of 500, tick 499 passes and tick 500 does
// not.
bool below_cap(uint32_t tick) { return g_bl_fork_cap == 0 || tick < g_bl_fork_cap; }
// After the episode has ended, its recorded load tick stands in.
uint32_t episode_load() { return hvnt_rb_is_active(g_rb) ? hvnt_rb_get_load_tick(g_rb) : g_episode_load_tick; }

// The newest ring snapshot at or below `from` that lies below the cap; false when there is none.
bool ring_newest_at_or_below(uint32_t from, uint32_t* out) {
    if (!g_snaps || !hvbe_snap_ring_count(g_snaps)) return false;
    const uint32_t oldest = hvbe_snap_ring_oldest_tick(g_snaps);
    const uint32_t newest = hvbe_snap_ring_newest_tick(g_snaps);
    // The start is clamped to the newest snapshot. With a ring of 100..110, a cap of 105 and a
    // start of 120, the walk begins at 110 and returns 104 if that snapshot is held.
    if (from > newest) from = newest;
    if (from < oldest) return false;
    // The loop ends on equality with the oldest tick instead of a `>=` condition, so an unsigned
    // tick cannot wrap below 0.
    for (uint32_t t = from;; --t) {
        if (below_cap(t) && hvbe_snap_ring_has(g_snaps, t)) return *out = t, true;
        if (t == oldest) return false;
    }
}

void set_cap(uint32_t tick, const char* why) {
    // The cap only moves down here, so a later failure at a higher tick cannot reopen loads
    // already found bad. Tick 0 is refused because it would mean no cap.
    if (tick == 0 || !(g_bl_fork_cap == 0 || tick < g_bl_fork_cap)) return;
    g_bl_fork_cap = tick;
    rb_log("vessik: rb fork cap — next load must be < %u (%s)", tick, why);
}

void clear_cap_at(uint32_t load) {
    // Lifts the cap only when it sits exactly at this load. A lower cap, set by another failure,
    // stays.
    if (g_bl_fork_cap && g_bl_fork_cap == load) g_bl_fork_cap = 0;
}

// The reason with the realignment's bookkeeping, as the cooldown lines print it.
struct Note {
    char text[224];
};
Note note(const char* reason, uint32_t live, uint32_t cls) {
    Note n;
    std::snprintf(n.text, sizeof n.text, "%s (live=%u streak=%u class=%u)", reason, live, g_bl_mismatch_streak, cls);
    return n;
}

void announce_and_abort(uint32_t cls, uint32_t tick, const char* reason) {
    // Class and tick travel through globals, as abort_episode takes just the reason. They have to
    // be set before the call.
    g_abort_wire_class = cls;
    g_abort_wire_realign_tick = tick;
    abort_episode(reason);
}

// Realigns on a state taken to be common. Class 0 makes a peer that receives the abort clear its
// streak and cooldown too, so neither side delays its next episode.
void matched_realign(uint32_t tick, const char* reason, uint32_t live, bool catchup) {
    g_bl_mismatch_streak = 0;
    announce_and_abort(0, tick, reason);
    // During a joint recovery no separate live load is queued; the same test guards every
    // scheduling call that follows an abort.
    if (!g_joint.recovery) schedule_live_realign(tick, reason);
    rb_cooldown_clear(note(reason, live, 0).text);
    if (catchup) hvnt_sched_arm_absurd_invent_catchup();
}

void counted_realign(uint32_t tick, const char* reason, const Reason& why, uint32_t live, bool catchup) {
    uint32_t cls = 1;
    if (why.baseline || why.resim || why.fmv || why.post || why.desync) {
        // The class is chosen before the streak grows: the first failure is class 1 and leaves a
        // streak of 1, the next is class 2 and leaves 2. Other reasons, such as a time-out, end
        // the run.
        cls = g_bl_mismatch_streak == 0 ? 1 : 2;
        ++g_bl_mismatch_streak;
    } else {
        g_bl_mismatch_streak = 0;
    }
    announce_and_abort(cls, tick, reason);
    if (!g_joint.recovery) schedule_live_realign(tick, reason);
    // The cooldown counts from the tick read before the abort, because scheduling sets the
    // session's tick back. Failing at 1000 and loading 950 resumes at 951, yet the cooldown still
    // starts from 1000.
    rb_cooldown_raise(live + rb_abort_cooldown_ticks(cls), note(reason, live, cls).text);
    if (catchup) hvnt_sched_arm_absurd_invent_catchup();
}

// Used when there is no common snapshot to load. Class 3 with tick 0 tells the peer to raise its
// cooldown without looking for a snapshot.
void no_realign(const char* reason, uint32_t live) {
    ++g_bl_mismatch_streak;
    announce_and_abort(3, 0, reason);
    rb_cooldown_raise(live + rb_abort_cooldown_ticks(3), note(reason, live, 3).text);
}

// One seat's input as the dump prints it: sealed " s%d=%04x[P]" or the history's "/h=%04x[P]".
void dump_seals(uint32_t load, uint32_t target) {
    rb_log("vessik: rb POST-DIVERGE seals (btn; P=predicted):");
    const int seats = rb_seat_count() < 1 ? 2 : rb_seat_count();
    for (uint32_t t = load;; ++t) {
        char line[512];
        int n = std::snprintf(line, sizeof line, "  t=%u", t);
        // One seat's text needs well under 40 characters, so stopping that far from the end keeps
        // n inside the buffer. snprintf returns the untruncated length and would otherwise push n
        // past it.
        for (int seat = 0; seat < seats && n < int(sizeof line) - 40; ++seat) {
            HvntInputFrame sealed{}, hist{};
            const bool have_s = hvnt_rb_get_sealed_frame(g_rb, uint32_t(seat), t, &sealed) != 0;
            const bool have_h = g_b.input_history && hvnt_ih_get(g_b.input_history, seat, t, &hist) != 0;
            n += have_s ? std::snprintf(line + n, sizeof line - size_t(n), " s%d=%04x%s", seat, sealed.buttons,
                                        sealed.predicted ? "P" : "")
                        : std::snprintf(line + n, sizeof line - size_t(n), " s%d=----", seat);
            n += have_h ? std::snprintf(line + n, sizeof line - size_t(n), "/h=%04x%s", hist.buttons,
                                        hist.predicted ? "P" : "")
                        : std::snprintf(line + n, sizeof line - size_t(n), "/h=----");
            // The sticks are compared but not printed, so a "!" can follow two equal button
            // values. A difference in the predicted flag alone is not marked.
            const bool differ = have_s && have_h &&
                                (sealed.buttons != hist.buttons || sealed.lx != hist.lx || sealed.ly != hist.ly ||
                                 sealed.rx != hist.rx || sealed.ry != hist.ry);
            if (differ) n += std::snprintf(line + n, sizeof line - size_t(n), "!");
        }
        rb_log("%s", line);
        // Leaving at the bottom prints the last tick as well and needs target >= load, which
        // post_diverge_dump checks.
        if (t >= target) break;
    }
}

void dump_frame_commits(uint32_t load, uint32_t target) {
    const HvntHashConfirm* hc = g_b.hash_confirm;
    rb_log("vessik: rb POST-DIVERGE fc (local/peer core):");
    uint32_t local_n = 0, peer_n = 0, both = 0, ok = 0, first_bad = 0;
    uint32_t bad_local = 0, bad_peer = 0;
    bool have_bad = false;
    for (uint32_t t = load;; ++t) {
        uint32_t l = 0, p = 0;
        const bool hl = hvnt_hc_local_digest(hc, t, &l) != 0;
        const bool hp = hvnt_hc_peer_digest(hc, t, &p) != 0;
        local_n += hl;
        peer_n += hp;
        const char* verdict = "";
        // A tick is judged when both digests are present. A missing one is printed as 0 with a "?"
        // and affects just the coverage counts.
        if (hl && hp) {
            ++both;
            if (l == p) {
                ++ok;
                verdict = " ok";
            } else {
                verdict = " MISMATCH";
                if (!have_bad) {
                    have_bad = true;
                    first_bad = t;
                    bad_local = l;
                    bad_peer = p;
                }
            }
        }
        rb_log("  t=%u L=%08x%s P=%08x%s%s", t, l, hl ? "" : "?", p, hp ? "" : "?", verdict);
        if (t >= target) break;
    }
    // Both ends count: load 100 and target 107 give a span of 8. A first mismatch at 103 is then
    // reported as 4 ticks before the tip.
    const uint32_t span = target - load + 1;
    rb_log("vessik: rb POST-DIVERGE fc coverage local=%u peer=%u both=%u ok=%u span=%u", local_n, peer_n, both, ok,
           span);
    if (have_bad)
        rb_log("vessik: rb POST-DIVERGE fc FIRST_MISMATCH t=%u local=%08x peer=%08x (POST tip=%u — fork was %u ticks "
               "earlier)",
               first_bad, bad_local, bad_peer, target, target - first_bad);
    else if (both)
        rb_log("vessik: rb POST-DIVERGE fc FIRST_MISMATCH: none in ring (%u overlapping FC ok — tip cores matched; "
               "wire dig_m is core-only)",
               ok);
    else if (peer_n)
        rb_log("vessik: rb POST-DIVERGE fc FIRST_MISMATCH: none — no overlapping local+peer FC ticks in ring");
    else
        rb_log("vessik: rb POST-DIVERGE fc FIRST_MISMATCH: none — peer FC hole (0 peer digests in load..tip; relay "
               "loss?)");
}

// What the peers sealed and digested over the failed episode's span (diagnostic only).
void post_diverge_dump(const char* reason) {
    // The dump reads the live episode, so callers must run it before they abort.
    if (!hvnt_rb_is_active(g_rb)) return;
    const uint32_t load = hvnt_rb_get_load_tick(g_rb), target = hvnt_rb_get_target_tick(g_rb);
    const bool sealed = hvnt_rb_inputs_sealed(g_rb);
    rb_log("vessik: rb POST-DIVERGE diag epoch=%u load=%u tip=%u seal_base=%u span=%u sealed=%d why=%s",
           hvnt_rb_get_epoch_id(g_rb), load, target, hvnt_rb_get_seal_base_tick(g_rb), hvnt_rb_get_seal_span(g_rb),
           sealed ? 1 : 0, reason);
    if (sealed && target >= load)
        dump_seals(load, target);
    else
        rb_log("vessik: rb POST-DIVERGE seals: (none — inputs not sealed or empty span)");
    if (g_bound && g_b.hash_confirm && target >= load) dump_frame_commits(load, target);
}

void generic_failure(const char* reason, const Reason& why, uint32_t live) {
    // Another kind of failure breaks a run of resimulation divergences; a divergence that lands
    // here keeps its count, so that the next one at the same tick is seen as a storm.
    if (!why.resim) g_resim_diverge_streak = g_resim_diverge_tick = 0;
    // Chosen before the abort, while the episode's load tick and pin can still be consulted.
    const uint32_t tip = pick_realign_tip();
    if (why.post) {
        post_diverge_dump(reason);
        // Without a cap there is no fork being followed, so an old count must not add to a later
        // one.
        if (!g_bl_fork_cap) g_fork_streak = 0;
        // Differing results after a matched start are treated as class 0: the common snapshot is
        // loaded and no cooldown holds back the next try.
        if (tip) matched_realign(tip, reason, live, false);
        else no_realign(reason, live);
        return;
    }
    if (!g_bl_fork_cap) g_fork_streak = 0;
    if (tip) counted_realign(tip, reason, why, live, false);
    else no_realign(reason, live);
}

void baseline_failure(const char* reason, const Reason& why, uint32_t live) {
    const uint32_t tip = pick_realign_tip();
    if (why.post) post_diverge_dump(reason);
    // The cap identifies the fork. If a failure at 500 is followed by one at 490, the cap and so
    // the key drop to 490 and the count restarts at 1. It grows while the key stays the same.
    const uint32_t key = g_bl_fork_cap ? g_bl_fork_cap : tip;
    if (g_fork_streak && g_fork_streak_tick == key) {
        ++g_fork_streak;
    } else {
        g_fork_streak = 1;
        g_fork_streak_tick = key;
    }
    if (g_fork_streak > kForkStormLimit) {
        rb_log("vessik: rb DESYNC — unrecoverable fork at tick=%u (%u consecutive baseline mismatches: %s) — "
               "keep-live, cooldown %u ticks",
               key, g_fork_streak, reason, kDesyncCooldownTicks);
        // Tick 0 names no snapshot, so neither side loads one for this abort and each keeps its
        // own state.
        announce_and_abort(2, 0, reason);
        rb_cooldown_raise(live + kDesyncCooldownTicks, "DESYNC fork storm");
        return;
    }
    if (why.post && tip) {
        matched_realign(tip, reason, live, true);
    } else if (tip) {
        counted_realign(tip, reason, why, live, true);
    } else {
        rb_log("vessik: rb realign SKIPPED — no snap below fork cap %u (%s); keep-live", g_bl_fork_cap, reason);
        no_realign(reason, live);
    }
}

void core_divergence(const char* reason, const Reason& why, uint32_t live) {
    // A reason without a readable "sim=" gives 0, which counts as a repeat of the last divergence.
    const uint32_t d = number_after(reason, "sim=");
    if (d == 0 || d == g_resim_diverge_tick) {
        ++g_resim_diverge_streak;
    } else {
        g_resim_diverge_streak = 1;
        g_resim_diverge_tick = d;
    }
    const bool active = hvnt_rb_is_active(g_rb);
    const uint32_t load = active ? hvnt_rb_get_load_tick(g_rb) : 0;

    if (g_fmv.heal_kf || g_fmv.platform_nondet) {
        rb_log("vessik: rb resim diverge during heal sim=%u load=%u — keep matched pin (no load-1 realign)", d, load);
        // The cap is lifted because this branch loads the same tick again, which a cap at that
        // tick would forbid.
        clear_cap_at(load);
        abort_episode(reason);
        rb_post_fmv_platform_nondet_enter(load, d, live, reason);
        if (ring_has(load) && !g_joint.recovery) schedule_live_realign(load, "platform nondet keep pin");
        return;
    }
    // Capping at the load before the tip is picked makes the later choice fall below this
    // episode's load.
    if (active) set_cap(load, "resim diverge there");

    // This way out is taken for the first divergence at a tick, if that tick is not the one
    // already healed and no heal loop has been counted. Anything else goes on to the storm test or
    // the ordinary handling.
    if (g_resim_diverge_streak == 1 && rb_post_fmv_heal_eligible() && d != g_fmv.heal_fork_tick &&
        g_fmv.heal_loop_count == 0) {
        rb_log("vessik: rb post-FMV heal escalate (resim diverge sim=%u load=%u — next begin apply-only KF)", d, load);
        clear_cap_at(load);
        psx_netplay_rb_request_post_fmv_heal_kf();
        announce_and_abort(1, 0, reason);
        rb_cooldown_clear("post-FMV heal escalate");
        // With a seat cell bound, only seat 0 starts the heal episode, so the two sides do not
        // both begin one.
        if (!g_bound || !g_b.local_seat_cell || rb_local_seat() == 0) {
            // Names a seat other than the local one as corrected: 1 for seat 0, otherwise 0. A
            // single-seat game passes -1.
            const int corrected = rb_seat_count() > 1 ? (rb_local_seat() == 0 ? 1 : 0) : -1;
            psx_netplay_rb_begin_rewind(d, corrected);
        }
        return;
    }
    // A second divergence at the same tick means that loading and replaying again did not help, so
    // the game stays live under a long cooldown.
    if (g_resim_diverge_streak > 1) {
        rb_log("vessik: rb DESYNC — resim diverge storm sim=%u (%u× same tick; matched baseline nondeterminism) — "
               "keep-live KF stream, cooldown %u ticks",
               d, g_resim_diverge_streak, kDesyncCooldownTicks);
        announce_and_abort(2, 0, reason);
        clear_cap_at(load);
        rb_post_fmv_platform_nondet_enter(load, d, live, "resim diverge storm");
        // The episode's own load is reused as the resume point, if the ring still holds it.
        if (ring_has(load) && !g_joint.recovery) schedule_live_realign(load, "resim storm keep pin");
        rb_cooldown_raise(live + kDesyncCooldownTicks, "DESYNC resim diverge storm");
        return;
    }
    if (why.baseline) baseline_failure(reason, why, live);
    else generic_failure(reason, why, live);
}

}  // namespace

void rb_realign_reset() { g_resim_diverge_streak = g_resim_diverge_tick = 0; }

// Tries the candidates from strongest to weakest evidence and returns 0 when none fits. With a cap
// of 400, no matched baseline and an agreed tick of 410, the watermark is passed over and the
// newest snapshot at or below 399 is taken.
uint32_t pick_realign_tip() {
    const bool ring = g_snaps && hvbe_snap_ring_count(g_snaps);
    const uint32_t cap = g_bl_fork_cap;
    if (g_episode_baseline_matched) {
        // The pin carries its own data, so it can be chosen even when the ring is empty.
        if (g_pin_valid && g_pin_data && below_cap(g_pin_tick)) return g_pin_tick;
        const uint32_t load = episode_load();
        if (ring && !(cap && cap <= load) && ring_has(load)) return load;
    }
    if (g_wm.agreed_valid && ring && !(cap && cap <= g_wm.agreed_through) && ring_has(g_wm.agreed_through))
        return g_wm.agreed_through;
    uint32_t t = 0;
    // This search needs a cap. Without one, the newest snapshot has nothing to show that the peers
    // share it.
    if (cap && ring && ring_newest_at_or_below(cap - 1, &t)) {
        rb_log("vessik: rb realign tip below fork cap %u → %u", cap, t);
        return t;
    }
    return 0;
}

// Drops what was learned about ticks after the loaded one, because they will be simulated again.
// Values are only lowered: for tick 970, frontiers of 950 and 990 become 950 and 970.
void realign_invalidate_evidence(uint32_t tick) {
    if (g_bound && g_b.hash_confirm) hvnt_hc_prime_after(g_b.hash_confirm, tick);
    if (g_wm.agreed_through > tick) g_wm.agreed_through = tick;
    if (g_wm.agreed_span_lo > tick) g_wm.agreed_span_lo = tick;
    if (g_wm.peer_resolved_through > tick) g_wm.peer_resolved_through = tick;
    for (uint32_t& f : g_wm.peer_frontier)
        if (f > tick) f = tick;
    if (g_wm.local_advertised_through > tick) g_wm.local_advertised_through = tick;
    const int dropped = g_snaps ? hvbe_snap_ring_drop_after(g_snaps, tick) : 0;
    if (g_auth_snap_through > tick) g_auth_snap_through = tick;
    rb_log("vessik: rb realign evidence clamp tick=%u (snaps_dropped=%u)", tick, unsigned(dropped));
}

void schedule_live_realign(uint32_t tick, const char* reason) {
    const bool pin = g_pin_valid && g_pin_data && g_pin_tick == tick;
    // Checked before anything is changed, so a missing snapshot leaves watermarks, ring and
    // session tick as they were.
    if (!pin && !ring_has(tick)) {
        rb_log("vessik: rb realign SKIPPED tick=%u — snap missing (%s)", tick, reason);
        return;
    }
    g_pending_load_tick = tick;
    g_live_realign_pending = 1;
    g_pending_load_valid = 1;
    // A live realignment replaces any resume an episode had left pending.
    g_pending_resume_valid = 0;
    realign_invalidate_evidence(tick);
    // The snapshot of a tick is followed by the next one: loading 950 continues at 951.
    if (HvntSession* s = rb_session()) hvnt_session_set_sim_tick(s, tick + 1);
    psx_netplay_abandon_running_frame();
    rb_log("vessik: rb realign queued tick=%u → sim=%u pin=%d (%s)", tick, tick + 1, pin ? 1 : 0, reason);
    psx_netplay_recovery_note_realignment(tick, reason);
}

// A load counts as stranded when no pending load or resume, joint recovery or active episode is
// left to follow it up.
bool rb_stranded_load() {
    return g_unresumed_load_valid && !g_pending_resume_valid && !g_pending_load_valid && !g_live_realign_pending &&
           !g_joint.recovery && !hvnt_rb_is_active(g_rb);
}

// After a load the host is still inside the frame it was running when the load happened; only the
// resume's long jump leaves it. Running that frame on against the restored machine would corrupt
// the guest, so the live game restarts from the loaded tick instead.
void realign_stranded_load() {
    if (!rb_stranded_load()) return;
    const uint32_t tick = g_unresumed_load_tick;
    // Cleared before scheduling, so one stranded load leads to one realignment.
    g_unresumed_load_valid = 0;
    rb_log("vessik: rb stranded load tick=%u — the abort dropped its resume; realign there", tick);
    schedule_live_realign(tick, "stranded load");
}

void abort_episode_realign(const char* reason) {
    if (!reason) reason = "";
    // A joint recovery decides the next state itself, so no tick is picked and no cooldown is
    // raised here.
    if (g_joint.recovery) {
        abort_episode(reason);
        return;
    }
    const uint32_t live = rb_sim_tick();
    const Reason why = classify(reason);
    const bool active = hvnt_rb_is_active(g_rb);
    const uint32_t load = active ? hvnt_rb_get_load_tick(g_rb) : 0;
    // The cap must be set before a handler picks its tip, or the tick that just failed could be
    // chosen again. An FMV failure without an active episode takes the load tick from the reason
    // text.
    if (why.fmv) set_cap(active ? load : number_after(reason, "load="), "FMV media load");
    else if (why.baseline) set_cap(load, "baseline mismatch there");

    if (why.resim) core_divergence(reason, why, live);
    else if (why.baseline) baseline_failure(reason, why, live);
    else generic_failure(reason, why, live);
}

// Returns 1 when the peer's tick was accepted, and 0 when the caller has to choose for itself. The
// snapshot used may be older than the tick asked for.
int honor_peer_abort_realign(uint32_t a, int applied, const char* reason) {
    if (!g_rb || a == 0 || !g_snaps) return 0;
    if (!reason) reason = "";
    uint32_t from = a;
    // The cap outranks the peer's request: a cap of 300 and a request for 320 search from 299
    // down. A cap of 1 leaves no usable tick.
    if (g_bl_fork_cap && g_bl_fork_cap <= a) {
        if (g_bl_fork_cap <= 1) return 0;
        from = g_bl_fork_cap - 1;
    }
    uint32_t snap = 0;
    if (!ring_newest_at_or_below(from, &snap)) return 0;
    const bool baseline = std::strstr(reason, "baseline") != nullptr;

    // The peer went back behind the agreed tick, so this side withdraws its own agreement even if
    // no snapshot was applied. For a request of 500 with 498 as the nearest snapshot, agreement
    // drops to 500 and the load is 498.
    if (g_wm.agreed_valid && a < g_wm.agreed_through) {
        rb_log("vessik: rb peer abort realign honor %u (snap=%u, agreed was %u — unilateral tip rolled back)", a, snap,
               g_wm.agreed_through);
        g_wm.agreed_through = a;
        g_wm.agreed_span_lo = snap < a ? snap : a;
        hvnt_rb_demote_resolved_through(g_rb, a);
        if (g_bound && g_b.hash_confirm) hvnt_hc_prime_after(g_b.hash_confirm, a);
        // A pin above the new agreed tick belongs to the part being given up. It is freed before
        // pick_realign_tip could return it.
        if (g_pin_valid && g_pin_tick > a) pin_free();
        g_episode_baseline_matched = 0;
        if (!g_joint.recovery) schedule_live_realign(snap, reason);
        if (baseline) hvnt_sched_arm_absurd_invent_catchup();
        return 1;
    }
    if (applied) {
        rb_log("vessik: rb peer abort realign follow %u (snap=%u)", a, snap);
        if (!g_joint.recovery) schedule_live_realign(snap, reason);
        if (baseline) hvnt_sched_arm_absurd_invent_catchup();
        return 1;
    }
    const uint32_t live = rb_sim_tick();
    // With a snapshot at 500, a live tick of 501 is already where a reload would resume, so
    // nothing is done. From 502 on, this side has to go back.
    if (live > snap + 1) {
        rb_log("vessik: rb peer abort realign live-ahead %u (snap=%u live=%u)", a, snap, live);
        if (!g_joint.recovery) schedule_live_realign(snap, reason);
        // Catch-up is armed when more than eight ticks are lost: from snapshot 500 that means live
        // 509 or later. A baseline failure arms it at any distance.
        if (snap + 8 < live || baseline) hvnt_sched_arm_absurd_invent_catchup();
        return 1;
    }
    return 0;
}

}  // namespace psx_rb
