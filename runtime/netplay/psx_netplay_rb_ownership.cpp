// psx_netplay_rb_ownership.cpp — who carries the catch-up after a matched verify (see
// psx_netplay_rb_state.h).
//
// When the POSTs match at an episode's tip, the replayed state is proven equal on every peer, but
// the live game may be past the tip and more confirmed inputs may already exist. The decision is
// one of three: go Live (the confirmed frontier is reached: commit now), hold the tip (the frontier
// is near: let late corrections be absorbed), or chain (confirmed inputs run well ahead: commit and
// at once begin a new episode from the tip, so that replay rather than invented live input catches
// up). Chains are bounded in hops and ticks and suppressed for a while after they end. During
// replay, the ownership step also extends the running episode toward the frontier.
#include "runtime/config/env/env_record.h"
#include "runtime/netplay/psx_netplay_rb_wire.h"


#include "libs/netplay/hvnt_rollback.h"
#include "libs/netplay/hvnt_session.h"

namespace psx_rb {

RbOwnership g_own;

namespace {

constexpr int kCommitCopies = 3;

// A decimal switch (whole, unsigned, no leading minus) in lo..hi, else `fallback`; read on every
// decision.
uint32_t env_in(const EnvInt& v, uint32_t lo, uint32_t hi, uint32_t fallback) {
    const uint64_t n = uint64_t(v.value);
    return v.ok && n >= lo && n <= hi ? uint32_t(n) : fallback;
}

uint32_t min_ahead() {
    const int32_t delay = g_b.input_delay_cell ? *g_b.input_delay_cell : 0;
    uint32_t fallback = 6;
    if (delay >= 2 && uint32_t(delay - 1) > fallback) fallback = uint32_t(delay - 1);
    return env_in(vessik_env_record().netplay.rb_chain_min_ahead, 1, 64, fallback);
}

// The seat a chain or extension promotes: the local one alone, else the other of seats 0 and 1.
int promoted_seat() {
    if (rb_seat_count() == 1) return int(rb_local_seat());
    return rb_local_seat() == 0 ? 1 : 0;
}

void drop_stashed_begin(uint32_t tag) {
    if (g_follow.stash_valid && g_follow.stash_begin.w0 == tag) g_follow.stash_valid = 0;
}

void clear_chain_budget() {
    g_replay_catchup_cap = 0;
    g_own.chain_hops = 0;
    g_own.chain_origin_tip = 0;
}

void set_watermark(uint32_t lo, uint32_t tip) {
    rb_set_agreed(lo, tip);
    advertise_agreed_resolved(tip);
}

// Commits the episode at `tip` and ends it in the engine, keeping a pin that holds the tip so
// that the chained episode can start from it.
void commit_for_chain(uint32_t tip) {
    const uint32_t tag = episode_tag();
    const uint32_t load = hvnt_rb_get_load_tick(g_rb);
    ++g_episode_count;
    set_watermark(load < tip ? load : tip, tip);
    g_last_commit_epoch = tag;
    drop_stashed_begin(tag);
    if (tip)
        for (int i = 0; i < kCommitCopies; ++i) rb_send_sync(kRbCommit, tag, 0, tip, 0, 0, 0);
    if (g_pin_valid && g_pin_tick == tip)
        rb_log("vessik: rb ownership chain keep verify pin tip=%u bytes=%zu", tip, g_pin_size);
    else if (!pin_baseline_from_cpu(tip))
        rb_log("vessik: rb ownership chain tip=%u — CPU pin FAILED (skip-snap disabled)", tip);
    rb_close_episode_state();
    g_ownership_skip_snap = g_pin_valid && g_pin_tick == tip ? 1 : 0;
    g_bl_mismatch_streak = 0;
    g_fork_streak = g_fork_streak_tick = 0;
    g_bl_fork_cap = 0;
    g_peer_nack_floor = 0;
}

// A post-FMV heal keyframe episode ended at `tip`: the fork it healed is accepted when the platform
// already kept a tick below the tip, else the platform's nondeterminism is entered there.
void close_heal_kf(uint32_t tip, const char* accept_reason, const char* enter_reason) {
    if (!g_fmv.heal_kf) return;
    g_fmv.heal_kf = 0;
    g_fmv.core_match_streak = 0;
    const uint32_t fork = g_last_begin_mismatch >= 0 ? uint32_t(g_last_begin_mismatch) : g_fmv.heal_fork_tick;
    if (g_fmv.platform_nondet && g_fmv.platform_keep_tick && g_fmv.platform_keep_tick < tip)
        rb_post_fmv_platform_accept(g_fmv.platform_keep_tick, fork, accept_reason);
    else
        rb_post_fmv_platform_nondet_enter(tip, fork, 0, enter_reason);
}

}  // namespace

void rb_ownership_reset() { g_own = RbOwnership{}; }

int rb_ownership_chain_active() { return g_own.chain ? 1 : 0; }
uint32_t rb_ownership_chain_frontier() { return g_own.chain_frontier; }
void rb_ownership_chain_end() {
    g_own.chain = 0;
    g_own.chain_frontier = 0;
}

int ownership_exit_to_live(uint32_t tip, uint32_t frontier, const char* reason, bool arm) {
    rb_log("vessik: rb ownership Live tip=%u frontier=%u (%s) — no TipHold", tip, frontier, reason);
    close_heal_kf(tip, "heal Live past platform keep", "post-FMV heal KF Live");
    drop_stashed_begin(episode_tag());
    clear_chain_budget();
    if (g_rb && hvnt_rb_is_tip_holding(g_rb)) {
        finalize_tip_hold();
    } else if (g_rb && hvnt_rb_is_active(g_rb)) {
        // Entered and committed at once, so the tip is announced and committed the same way.
        if (enter_tip_hold(tip)) finalize_tip_hold();
    } else {
        ++g_episode_count;
        set_watermark(tip, tip);
        psx_netplay_timesync_on_episode_boundary();
    }
    if (arm) {
        const uint32_t ticks = env_in(vessik_env_record().netplay.rb_chain_suppress_ticks, 0, 256, 48);
        const uint32_t ms = env_in(vessik_env_record().netplay.rb_chain_suppress_ms, 0, 5000, 800);
        g_own.suppress_until_tip = ticks ? tip + ticks : 0;
        g_own.suppress_until_ms = ms ? rb_now_ms() + ms : 0;
        rb_log("vessik: rb ownership chain suppress until tip=%u +%ums (from tip=%u)", g_own.suppress_until_tip, ms, tip);
    }
    return 1;
}

void ownership_on_post_match(uint32_t tip) {
    if (!g_rb) return;
    if (g_joint.recovery && tip >= g_joint.target && tip >= g_joint.mismatch) g_joint = RbJoint{};
    const uint32_t f = psx_netplay_rb_confirmed_frontier(tip + 1);
    if (g_peer_ahead.light_episode) {
        rb_log("vessik: rb peer-ahead light tip=%u frontier=%u → Live (no ownership chain)", tip, f);
        g_peer_ahead.light_episode = 0;
        ownership_exit_to_live(tip, f, "peer-ahead light", true);
        return;
    }
    if (rb_post_fmv_heal_kf()) {
        rb_log("vessik: rb post-FMV heal KF tip=%u frontier=%u → Live (no ownership chain)", tip, f);
        ownership_exit_to_live(tip, f, "post-FMV heal KF", true);
        return;
    }
    const uint32_t a = min_ahead();
    if (tip + a < f) {
        const uint64_t now = rb_now_ms();
        if (g_own.suppress_until_ms && now >= g_own.suppress_until_ms) g_own.suppress_until_ms = 0;
        if ((g_own.suppress_until_tip && tip < g_own.suppress_until_tip) || g_own.suppress_until_ms) {
            rb_log("vessik: rb ownership chain SUPPRESS tip=%u frontier=%u min_ahead=%u (until_tip=%u) → Live", tip, f,
                   a, g_own.suppress_until_tip);
            ownership_exit_to_live(tip, f, "chain suppress", false);
            return;
        }
        g_own.suppress_until_tip = 0;
        const bool media = g_machine.media_playing() != 0;
        const uint32_t max_hops = env_in(vessik_env_record().netplay.rb_chain_max_hops, 0, 64, media ? 1 : 2);
        const uint32_t max_ticks = env_in(vessik_env_record().netplay.rb_chain_max_ticks, 1, 512, media ? 8 : 48);
        const uint32_t origin = g_own.chain_origin_tip;
        const uint32_t span = origin >= 1 && origin <= tip ? tip - origin : 0;
        if ((max_hops && g_own.chain_hops >= max_hops) || (origin && span >= max_ticks)) {
            rb_log("vessik: rb ownership chain BUDGET tip=%u frontier=%u hops=%u span=%u (max_hops=%u max_ticks=%u) → "
                   "Live",
                   tip, f, g_own.chain_hops, span, max_hops, max_ticks);
            ownership_exit_to_live(tip, f, "chain budget", true);
            return;
        }
        commit_for_chain(tip);
        if (!g_own.chain_origin_tip) g_own.chain_origin_tip = tip;
        ++g_own.chain_hops;
        if (rb_local_seat() != 0) {
            // Only the host begins a chained episode; the follower waits for its BEGIN.
            rb_log("vessik: rb ownership chain tip=%u frontier=%u — wait FOLLOW (slot %d; skip-snap pin=%d hop=%u)", tip,
                   f, int(rb_local_seat()), int(g_ownership_skip_snap), g_own.chain_hops);
            apply_stashed_begin();
            return;
        }
        const uint32_t mismatch = f < tip + 1 ? f : tip + 1;
        g_own.chain = 1;
        g_own.chain_frontier = f;
        rb_log("vessik: rb ownership chain tip=%u frontier=%u mismatch=%u (Replay owns catch-up — no TipHold; "
               "skip-snap pin=%d hop=%u)",
               tip, f, mismatch, int(g_ownership_skip_snap), g_own.chain_hops);
        if (!psx_netplay_rb_begin_rewind(mismatch, promoted_seat())) {
            rb_log("vessik: rb ownership chain FAILED tip=%u frontier=%u — tip-hold", tip, f);
            g_ownership_skip_snap = 0;
            clear_chain_budget();
            rb_ownership_chain_end();
            // The episode already ended: the tip is committed and agreed, so live play resumes from it.
            if (g_rb && hvnt_rb_is_active(g_rb)) enter_tip_hold(tip);
        }
        rb_ownership_chain_end();
        return;
    }
    if (tip < f) {
        rb_log("vessik: rb ownership final tip=%u frontier=%u min_ahead=%u → Live (confirmed ahead)", tip, f, a);
        ownership_exit_to_live(tip, f, "final confirmed ahead", true);
        return;
    }
    rb_log("vessik: rb ownership final tip=%u frontier=%u min_ahead=%u → tip-hold", tip, f, a);
    clear_chain_budget();
    close_heal_kf(tip, "heal tip-hold past platform keep", "post-FMV heal KF tip-hold");
    drop_stashed_begin(episode_tag());
    enter_tip_hold(tip);
}

}  // namespace psx_rb

using namespace psx_rb;

extern "C" void psx_netplay_rb_ownership_step(void) {
    HvntSession* s = rb_session();
    if (!g_bound || !s || !g_rb || hvnt_rb_get_phase(g_rb) != HVNT_RB_REPLAY) return;
    const uint32_t sim = hvnt_session_sim_tick(s);
    const uint32_t t = hvnt_rb_get_target_tick(g_rb);
    const uint32_t f = psx_netplay_rb_confirmed_frontier(sim + 1);
    if ((sim > t ? sim : t) >= f) return;
    uint32_t e = hvnt_rb_get_seal_base_tick(g_rb) + (kMaxEpisodeSpan - 1);
    if (f < e) e = f;
    if (g_replay_catchup_cap && g_replay_catchup_cap < e) e = g_replay_catchup_cap;
    if (t >= e) return;
    const int p = promoted_seat();
    if (p < 0) return;
    for (uint32_t i = t + 1; i <= e; ++i) rb_promote_wire_input(p, i, nullptr);
    if (rb_seat_count() >= 2) host_prefresh_seal_range(int(rb_local_seat()), t + 1, e);
    if (hvnt_rb_can_extend_target(g_rb, e)) {
        rb_log("vessik: rb ownership extend sim=%u target %u→%u frontier=%u", sim, t, e, f);
        psx_netplay_rb_tip_extend(e, p);
    } else {
        rb_log("vessik: rb ownership extend blocked sim=%u target=%u want=%u frontier=%u (chunk Verify will chain)", sim,
               t, e, f);
    }
}
