// psx_netplay_rb_fmv.cpp — FMV windows and the post-FMV heal (see psx_netplay_rb.h and
// psx_netplay_rb_state.h).
//
// While the game plays full-motion video or streams XA audio its state depends on timing that
// resimulation does not reproduce well, and after a movie the peers' cores may have drifted apart
// without any input difference. So during media rewinds wait (unless media keyframes can carry the
// state) and inputs are never invented; after media a settle window and a lockstep window stay
// until the digest confirmation shows the cores matching again, then release with a short grace.
// Cores that never confirm put on a desync hold. A fork found after FMV is healed by an episode
// that carries the host's keyframe; a heal that keeps failing keeps the live state and lets the
// host stream keyframes until the fork is accepted.
#include <cstdio>

#include "libs/netplay/hvbe_snap_ring.h"
#include "libs/netplay/hvnt_hash_confirm.h"
#include "libs/netplay/hvnt_rollback.h"
#include "libs/netplay/hvnt_session.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/mdec.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/netplay/netplay_frame_commit.h"
#include "runtime/netplay/netplay_recovery.h"
#include "runtime/netplay/psx_netplay_rb_state.h"
#include "runtime/netplay/psx_netplay_rb_wire.h"

namespace psx_rb {

// One record shared by everything below. Ticks and deadlines in it use 0 for unset, which is why
// several places store 1 in place of a tick 0.
RbFmv g_fmv;

namespace {

constexpr uint32_t kSettleTicks = 24;          // settle window after media ends
constexpr uint32_t kLockstepMinTicks = 180;    // lockstep at least this long after media
constexpr uint32_t kLockstepMaxTicks = 300;    // and at most this long while the cores do not confirm
constexpr uint32_t kConfirmTicks = 16;         // confirmed matching ticks that release the lockstep
constexpr uint32_t kUnlockGraceTicks = 64;     // lockstep kept after a release
constexpr uint32_t kDesyncHoldTicks = 600;     // an unmatched desync hold expires after this
constexpr uint32_t kHealSticky = 300;          // sticky window of a platform fork
// Numerically the lockstep maximum plus the unlock grace, 300 + 64.
constexpr uint32_t kHealWindowTicks = 364;     // a heal is eligible this long after media
constexpr uint32_t kHealLoopLimit = 4;         // heal requests at one fork
constexpr uint32_t kKfStreamInterval = 16;     // platform keyframe stream interval
constexpr uint32_t kKfStreamCap = 6;           // streamed keyframes at one stale fork

// Each latch is keyed by the tick or fork it reports, so repeated polls with the same key log
// once.
RbLatch s_heartbeat_log, s_extend_log, s_sticky_hold_log;
RbLatch s_refuse_accepted_log, s_refuse_lockstep_log, s_refuse_range_log;

uint32_t sim_now() { return rb_sim_tick(); }
bool media_active() { return g_machine.media_playing() != 0; }
// Clamps at the top, because a wrapped sum would become a small deadline that has already passed.
uint32_t sat_add(uint32_t a, uint32_t b) { return a > UINT32_MAX - b ? UINT32_MAX : a + b; }
// Used for deadlines and high marks that may only move forward, so a shorter window cannot cut a
// longer one.
void raise(uint32_t& cell, uint32_t v) {
    if (v > cell) cell = v;
}

void heartbeat(uint32_t sim) {
    // Logs on every 32nd tick; the latch is still needed because several queries can run the
    // settle step within one tick.
    if (sim % 32 != 0 || !rb_latch(s_heartbeat_log, sim)) return;
    CdromDebugSnapshot cd{};
    cdrom_debug_snapshot(&cd);
    rb_log("vessik: rb FMV media sim=%u depth24=%d mdec=%d xa=%d fmv_pend=%d cd_reading=%d mode=%02x present_pend=%d",
           sim, gpu_display_is_depth24() ? 1 : 0, mdec_recently_active(8) ? 1 : 0, cdrom_xa_stream_active() ? 1 : 0,
           cdrom_fmv_stream_pending() ? 1 : 0, int(cd.reading), unsigned(cd.mode_reg),
           gpu_vblank_present_pending() ? 1 : 0);
}

void on_media(uint32_t sim) {
    // Only the first tick of a movie takes this branch. It moves the window's start to the new
    // movie and commits a tip hold still in progress, so the hold does not go on into the media.
    if (!g_fmv.was_in_fmv) {
        g_fmv.was_in_fmv = 1;
        g_fmv.media_lo = sim;
        rb_log("vessik: rb FMV rewind-defer ON (depth24/mdec; no invent)");
        if (hvnt_rb_is_tip_holding(g_rb)) {
            rb_log("vessik: rb FMV mid TipHold — tip-hold commit through=%u", hvnt_rb_get_target_tick(g_rb));
            finalize_tip_hold();
        }
    }
    raise(g_fmv.media_hi, sim);
    // Pulls the start back if the simulation now stands at an earlier tick than the one recorded,
    // as after a rewind.
    if (!g_fmv.media_lo || g_fmv.media_lo > sim) g_fmv.media_lo = sim;
    heartbeat(sim);
}

// Opens the two windows from the last media tick. Ending at 1000 gives settle until 1024 and
// lockstep until at least 1180, with the cap at 1300. The streak and release flag are cleared
// first, so matches from an earlier movie cannot release this one.
void on_media_end(uint32_t sim) {
    g_fmv.media_end_sim = sim;
    g_fmv.was_in_fmv = 0;
    raise(g_fmv.media_hi, sim);
    g_fmv.core_match_streak = g_fmv.confirm_seen = g_fmv.lockstep_released = 0;
    g_fmv.settle_until = sim + kSettleTicks;
    g_fmv.lockstep_until = sim + kLockstepMinTicks;
    // Digest confirmation and frame commits are both primed at the tick from which update_streak
    // counts.
    if (g_bound && g_b.hash_confirm) hvnt_hc_prime_after(g_b.hash_confirm, sim);
    psx_netplay_frame_commit_prime_after(sim);
    rb_log("vessik: rb FMV settle until sim=%u invent_hold=%u dense_lockstep min=%u max=%u confirm=%u (no invent "
           "through lockstep MIN — covers loading tip+1; hc primed)",
           g_fmv.settle_until, g_fmv.lockstep_until, sim + kLockstepMinTicks, sim + kLockstepMaxTicks, kConfirmTicks);
}

// Counts the ticks the digest confirmation has confirmed since media ended; false when it reports
// a mismatch (the streak starts over).
bool update_streak() {
    const HvntHashConfirm* hc = g_bound ? g_b.hash_confirm : nullptr;
    // Without digest confirmation the streak never grows, so the lockstep runs to its cap and ends
    // unmatched.
    if (!hc) return true;
    uint32_t t = 0, l = 0, p = 0;
    if (hvnt_hc_peek_mismatch(hc, &t, &l, &p)) {
        // confirm_seen is kept, so ticks counted before the mismatch are not counted again and a
        // release needs 16 newly confirmed ones.
        g_fmv.core_match_streak = 0;
        return false;
    }
    const uint32_t end = g_fmv.media_end_sim;
    const uint32_t through = hvnt_hc_resolved_through(hc);
    if (through < end || !hvnt_hc_confirm_through(hc, end)) return true;
    // Counts only ticks not seen before, however often this runs. With media ending at 1000,
    // resolving through 1010 adds 10, then through 1017 adds 7, and the streak of 17 passes the 16
    // needed.
    const uint32_t from = end > g_fmv.confirm_seen ? end : g_fmv.confirm_seen;
    if (through > from) {
        g_fmv.core_match_streak += through - from;
        g_fmv.confirm_seen = through;
    }
    return true;
}

// Ends the waiting phase but keeps lockstep for the grace: a release at 1180 holds until 1244.
// After the flag is set, rb_fmv_tick_settle goes to released_upkeep instead of deciding again.
void release(uint32_t sim, const char* how, const char* note) {
    raise(g_fmv.lockstep_until, sim + kUnlockGraceTicks);
    g_fmv.lockstep_released = 1;
    g_promote_sweep = 1;
    rb_log("vessik: rb FMV lockstep RELEASE sim=%u streak=%u cap=%u dense_until=%u (unlock_grace=%u; "
           "promote_sweep%s; %s)",
           sim, g_fmv.core_match_streak, g_fmv.media_end_sim + kLockstepMaxTicks, g_fmv.lockstep_until,
           kUnlockGraceTicks, how, note);
}

// Releases first, so that later ticks reach released_upkeep, which can spot a rematch, and then
// puts on the hold. With media ending at 1000 and the cap reached at 1300, lockstep lasts until
// 1428 and the hold and cooldown until 1900.
void max_unmatched(uint32_t sim) {
    release(sim, "; MAX unmatched", "cores never confirmed");
    raise(g_fmv.lockstep_until, sim + 2 * kUnlockGraceTicks);
    g_fmv.unmatched_desync = 1;
    // A stored 0 would read as not armed, and the hold would then never expire.
    g_fmv.unmatched_desync_arm_sim = sim ? sim : 1;
    rb_cooldown_raise(sim + kDesyncHoldTicks, "FMV lockstep MAX unmatched (cores never confirmed)");
    rb_log("vessik: rb DESYNC — FMV lockstep MAX unmatched sim=%u streak=%u cap=%u — invent/begin held until cores "
           "rematch (confirm=%u) or invent-hold expires (+%u ticks) / netplay save",
           sim, g_fmv.core_match_streak, g_fmv.media_end_sim + kLockstepMaxTicks, kConfirmTicks, kDesyncHoldTicks);
}

// Runs after a release and acts only on a full streak: it lifts the desync hold, then considers
// the sticky heal window.
void released_upkeep(uint32_t sim) {
    const bool matched = g_fmv.core_match_streak >= kConfirmTicks;
    if (g_fmv.unmatched_desync && matched) {
        char reason[80];
        std::snprintf(reason, sizeof reason, "cores rematched streak=%u sim=%u", g_fmv.core_match_streak, sim);
        rb_clear_fmv_desync_hold(reason);
    }
    if (!g_fmv.heal_sticky_until || !matched) return;
    // Matching ticks before the fork prove nothing about the fork itself. With a fork at 1500 the
    // window stays at sim 1500 and is cleared at 1501.
    if (g_fmv.heal_fork_tick == 0 || g_fmv.heal_fork_tick < sim) {
        rb_log("vessik: rb post-FMV heal sticky cleared (%s)", "tip rematch past fork");
        g_fmv.heal_sticky_until = g_fmv.heal_fork_tick = 0;
        g_fmv.heal_loop_fork = g_fmv.heal_loop_count = 0;
    } else if (rb_latch(s_sticky_hold_log, sim)) {
        rb_log("vessik: rb post-FMV heal sticky hold (tip rematch sim=%u fork=%u — need walk past fork before clear)",
               sim, g_fmv.heal_fork_tick);
    }
}

// Clears the desync hold once it has run its course without a rematch.
void expire_desync_hold() {
    // Platform nondeterminism is exempt from the time limit; that state ends by rematch,
    // acceptance or an explicit clear.
    if (!g_fmv.unmatched_desync || !g_fmv.unmatched_desync_arm_sim || g_fmv.platform_nondet) return;
    if (sim_now() >= sat_add(g_fmv.unmatched_desync_arm_sim, kDesyncHoldTicks))
        rb_clear_fmv_desync_hold("invent-hold expired (no rematch)");
}

// Settling goes first, so a rematch found on this tick lifts the hold as a rematch before the time
// limit is looked at.
void settle_and_expire() {
    rb_fmv_tick_settle();
    expire_desync_hold();
}

// The last tick of the media window (0 when no window is known).
uint32_t media_window_end() {
    // While a movie plays, settle_until may still belong to the previous one, so the later of the
    // two bounds is used.
    if (g_fmv.media_hi) {
        const uint32_t w = g_fmv.media_hi + kSettleTicks;
        return w > g_fmv.settle_until ? w : g_fmv.settle_until;
    }
    return g_fmv.settle_until;
}

// Both ends are inclusive, and an unknown window contains nothing.
bool in_media_window(uint32_t t) {
    const uint32_t w = media_window_end();
    return w && t >= g_fmv.media_lo && t <= w;
}

void leave_platform_nondet(const char* reason) {
    // Returning early when nothing is set lets callers clear freely without a misleading log line.
    if (!g_fmv.platform_nondet && !g_fmv.platform_keep_tick && !g_fmv.platform_kf_next_sim) return;
    g_fmv.platform_nondet = g_fmv.platform_keep_tick = g_fmv.platform_kf_next_sim = 0;
    rb_log("vessik: rb platform nondet cleared (%s)", reason);
}

}  // namespace

void rb_fmv_reset() {
    g_fmv = RbFmv{};
    s_heartbeat_log = s_extend_log = s_sticky_hold_log = RbLatch{};
    s_refuse_accepted_log = s_refuse_lockstep_log = s_refuse_range_log = RbLatch{};
}

// Moves the FMV state one step: media, end of media, waiting for the cores to match, then upkeep
// after release. The query functions call it on demand, so it must stand several calls per tick;
// the streak counts by confirmed tick and the logs are latched for that reason.
void rb_fmv_tick_settle() {
    const uint32_t sim = sim_now();
    if (media_active()) {
        on_media(sim);
        return;
    }
    if (g_fmv.was_in_fmv) on_media_end(sim);
    if (!g_fmv.media_end_sim) return;
    const uint32_t end = g_fmv.media_end_sim;
    // After a release, a mismatch skips upkeep, so no hold is lifted on it. Before a release the
    // zeroed streak is enough, and the deadlines below still have to advance.
    if (!update_streak() && g_fmv.lockstep_released) return;
    const bool matched = g_fmv.core_match_streak >= kConfirmTicks;
    if (g_fmv.lockstep_released) {
        released_upkeep(sim);
        return;
    }
    // Even a full streak does not release before the minimum has passed.
    if (sim < end + kLockstepMinTicks) return;
    if (sim < end + kLockstepMaxTicks) {
        if (matched) {
            release(sim, "; cores matched", "within the lockstep cap");
            return;
        }
        // Extends one tick at a time, staying just ahead of the simulation without passing the
        // cap. With media ending at 1000, sim 1200 gives 1201 and sim 1299 gives 1300.
        const uint32_t until = sim + 1 < end + kLockstepMaxTicks ? sim + 1 : end + kLockstepMaxTicks;
        if (until > g_fmv.lockstep_until) {
            g_fmv.lockstep_until = until;
            if (rb_latch(s_extend_log, sim))
                rb_log("vessik: rb FMV lockstep EXTEND until=%u sim=%u streak=%u (waiting core confirm)", until, sim,
                       g_fmv.core_match_streak);
        }
        return;
    }
    if (matched) release(sim, "; MAX", "cores matched at the lockstep cap");
    else max_unmatched(sim);
}

// Returns 1 while rewinds must wait. During media the answer depends only on whether media
// keyframes can carry the state; afterwards the desync hold or the settle window decides.
int rb_in_fmv_defer_rewind_window() {
    settle_and_expire();
    if (media_active()) return rb_media_kf_enabled() ? 0 : 1;
    return g_fmv.unmatched_desync || sim_now() < g_fmv.settle_until ? 1 : 0;
}

// Returns 1 while inputs must not be invented. The lockstep deadline is only the last of the
// reasons; media, the desync hold and the sticky heal window each suffice.
int rb_in_fmv_lockstep_window() {
    settle_and_expire();
    const uint32_t sim = sim_now();
    if (media_active() || g_fmv.unmatched_desync) return 1;
    if (rb_post_fmv_heal_sticky_invent_hold(sim)) return 1;
    return sim < g_fmv.lockstep_until ? 1 : 0;
}

// Inside the sticky window the hold applies only while the session reports a positive remote lead.
// Without a session that cannot be asked, so it holds.
int rb_post_fmv_heal_sticky_invent_hold(uint32_t tick) {
    if (tick >= g_fmv.heal_sticky_until) return 0;
    HvntSession* s = rb_session();
    if (!s) return 1;
    HvntSessionStats st{};
    hvnt_session_get_stats(s, &st);
    return st.remote_lead > 0 ? 1 : 0;
}

// During media or a desync hold every tick is unsafe, even one long before the movie. Otherwise
// the window decides: media from 500 to 1000 makes 500 through 1024 unsafe and leaves 499 and 1025
// usable.
bool rb_fmv_tick_unsafe_for_episode(uint32_t t) {
    if (media_active() || g_fmv.unmatched_desync) return true;
    const uint32_t end = g_fmv.media_end_sim;
    if (!g_fmv.media_hi && !end) return false;
    const uint32_t w = media_window_end();
    // Guarantees at least the settle length after the media end when the stored bounds fall short
    // of it.
    if (end && w < end + kSettleTicks) return t >= g_fmv.media_lo && t <= end + kSettleTicks;
    return w && t >= g_fmv.media_lo && t <= w;
}

// Says whether an episode should carry a keyframe. It is enough that the mismatch or the load
// touches media, or that a heal is already requested or running.
int rb_want_heal_kf(uint32_t mismatch, uint32_t load) {
    if (!rb_media_kf_enabled()) return 0;
    if (media_active() || g_fmv.unmatched_desync) return 1;
    if (in_media_window(mismatch)) return 1;
    return g_fmv.request_heal || g_fmv.heal_kf || rb_fmv_tick_unsafe_for_episode(load) ? 1 : 0;
}

int rb_post_fmv_heal_eligible() {
    if (!rb_media_kf_enabled() || media_active()) return 0;
    if (g_fmv.unmatched_desync) return 1;
    const bool session = rb_session() != nullptr;
    const uint32_t sim = sim_now(), end = g_fmv.media_end_sim;
    // Before the release, eligibility runs to 364 ticks after media, or 64 past the lockstep
    // deadline when that lies later. With media ending at 1000 the limit is 1364, but a lockstep
    // deadline of 1500 moves it to 1564. Past the limit, the sticky window can still allow a heal.
    if (end && !g_fmv.lockstep_released) {
        if (!session) return 1;
        const uint32_t window = end + kHealWindowTicks;
        if (g_fmv.lockstep_until > window ? sim <= g_fmv.lockstep_until + kUnlockGraceTicks : sim <= window) return 1;
    }
    // Without a session there is no tick to compare, so any sticky deadline that is set counts.
    return session ? (sim < g_fmv.heal_sticky_until ? 1 : 0) : (g_fmv.heal_sticky_until ? 1 : 0);
}

// Stops trying to repair the fork and keeps the live state, with invention held and a keyframe
// stream scheduled. For tip 1499, fork 1500 and live 1510, sticky and lockstep reach at least 1799
// and the first streamed keyframe is due at 1526. Without a tip, the kept tick and lockstep
// deadline stay as they were.
void rb_post_fmv_platform_nondet_enter(uint32_t tip, uint32_t fork, uint32_t live, const char* reason) {
    if (live == 0) live = tip;
    g_fmv.platform_nondet = 1;
    g_fmv.unmatched_desync = 1;
    g_fmv.unmatched_desync_arm_sim = live ? live : 1;
    const uint32_t anchor = tip ? tip : fork;
    if (tip) {
        g_fmv.platform_keep_tick = tip;
        g_fmv.heal_fork_tick = fork ? fork : tip;
    } else if (fork) {
        g_fmv.heal_fork_tick = fork;
    }
    if (anchor) {
        const uint32_t until = sat_add(anchor, kHealSticky);
        raise(g_fmv.heal_sticky_until, until);
        if (tip) raise(g_fmv.lockstep_until, until);
        rb_log("vessik: rb post-FMV heal sticky until sim=%u (fork=%u tip=%u — re-heal + invent hold)",
               g_fmv.heal_sticky_until, g_fmv.heal_fork_tick, tip);
    }
    g_fmv.heal_loop_count = 0;
    g_fmv.platform_kf_next_sim = live + kKfStreamInterval;
    g_fmv.request_heal = g_fmv.heal_kf = 0;
    rb_cooldown_clear("platform nondet");
    psx_netplay_recovery_note_heal(live, reason && reason[0] ? reason : "platform nondet");
    rb_log("vessik: rb platform nondet keep-live pin=%u fork=%u live=%u — invent off until rematch; KF stream iv=%u "
           "(%s)",
           tip, fork, live, kKfStreamInterval, reason ? reason : "");
}

// Ends the dispute by confirming only from the later of the two ticks on and remembering the fork,
// so rb_fmv_refuses_begin rejects another episode there. With no fork given, the through tick
// serves as the fork.
void rb_post_fmv_platform_accept(uint32_t through, uint32_t fork, const char* reason) {
    if (!reason) reason = "";
    if ((through || fork) && g_bound && g_b.hash_confirm)
        hvnt_hc_prime_after(g_b.hash_confirm, through > fork ? through : fork);
    g_fmv.platform_accepted_fork = fork ? fork : through;
    g_fmv.request_heal = g_fmv.heal_kf = g_fmv.platform_kf_stream_count = 0;
    leave_platform_nondet(reason);
    if (g_fmv.heal_sticky_until) {
        rb_log("vessik: rb post-FMV heal sticky cleared (%s)", reason);
        g_fmv.heal_sticky_until = 0;
    }
    if (g_fmv.unmatched_desync) rb_clear_fmv_desync_hold(reason);
    psx_netplay_hc_fork_recovery_clear();
    rb_log("vessik: rb platform fork accepted through=%u fork=%u (%s) — invent unlocked; no re-heal for this tip+1",
           through, fork, reason);
}

// Also ends platform nondeterminism and the rewind cooldown, so a caller that wants a cooldown
// must raise it afterwards.
void rb_clear_fmv_desync_hold(const char* reason) {
    g_fmv.unmatched_desync = g_fmv.unmatched_desync_arm_sim = 0;
    leave_platform_nondet(reason ? reason : "?");
    rb_log("vessik: rb FMV DESYNC invent-hold cleared (%s)", reason ? reason : "?");
    rb_cooldown_clear(reason ? reason : "FMV DESYNC invent-hold cleared");
}

// A return of 1 means the heal was given up for platform nondeterminism and the caller must not
// begin. A return of 0 lets the begin go on: with the target set to the load tick if a heal was
// pending, or untouched if not.
int rb_post_fmv_heal_begin(uint32_t m, uint32_t l, uint32_t* t) {
    if (!g_fmv.request_heal || !rb_post_fmv_heal_eligible()) return 0;
    if (m == g_fmv.heal_loop_fork) {
        ++g_fmv.heal_loop_count;
    } else {
        g_fmv.heal_loop_fork = m;
        g_fmv.heal_loop_count = 1;
    }
    // Three attempts at one fork go ahead and the fourth stops; a different fork starts again at
    // one.
    if (g_fmv.heal_loop_count > 3) {
        const uint32_t live = sim_now();
        rb_log("vessik: rb DESYNC — post-FMV heal loop storm fork=%u (%u×) — tip+1 platform nondet; keep-live KF "
               "stream, cooldown %u ticks",
               m, g_fmv.heal_loop_count, kDesyncHoldTicks);
        g_fmv.request_heal = g_fmv.heal_kf = 0;
        rb_post_fmv_platform_nondet_enter(l, m, live, "heal loop storm");
        // Must follow the call above, which clears any cooldown.
        rb_cooldown_raise(live + kDesyncHoldTicks, "DESYNC post-FMV heal loop storm");
        return 1;
    }
    // With the target equal to the load tick there is nothing to replay, so the episode only
    // applies the keyframe.
    if (*t > l)
        rb_log("vessik: rb begin post-FMV heal KF CAP target %u→%u (apply-only; mismatch=%u load=%u loop=%u)", *t, l, m,
               l, g_fmv.heal_loop_count);
    else
        rb_log("vessik: rb begin post-FMV heal KF apply-only load=%u mismatch=%u loop=%u", l, m, g_fmv.heal_loop_count);
    *t = l;
    g_fmv.heal_kf = 1;
    g_fmv.heal_fork_tick = m;
    g_fmv.request_heal = 0;
    // The heal runs as a plain episode of its own, so the ownership chain and the light episode
    // mark end here.
    rb_ownership_chain_end();
    g_peer_ahead.light_episode = 0;
    return 0;
}

int rb_post_fmv_heal_kf() { return g_fmv.heal_kf ? 1 : 0; }
int rb_post_fmv_heal_requested() { return g_fmv.request_heal ? 1 : 0; }
int rb_platform_nondet() { return g_fmv.platform_nondet ? 1 : 0; }
int rb_desync_hold() { return g_fmv.unmatched_desync ? 1 : 0; }

void rb_fmv_media_range(uint32_t* lo, uint32_t* hi, uint32_t* settle_until) {
    *lo = g_fmv.media_lo;
    *hi = g_fmv.media_hi;
    *settle_until = g_fmv.settle_until;
}

// Returns 1 to refuse an episode. An accepted fork is tested first and also drops the pending heal
// request, which would otherwise stay set for a fork nobody will heal.
int rb_fmv_refuses_begin(uint32_t m) {
    if (m && m == g_fmv.platform_accepted_fork) {
        if (rb_latch(s_refuse_accepted_log, m)) rb_log("vessik: rb begin REFUSED mismatch=%u — platform fork already accepted", m);
        g_fmv.request_heal = 0;
        return 1;
    }
    // Called for its effect only: it brings the windows and the hold up to date before they are
    // read, and its answer is ignored.
    rb_in_fmv_defer_rewind_window();
    const uint32_t sim = sim_now();
    if (rb_in_fmv_lockstep_window() && !rb_ownership_chain_active()) {
        // Lockstep blocks ordinary episodes, but one that brings a keyframe does not depend on
        // replaying through media and may pass.
        const bool carried = rb_media_kf_enabled() &&
                             (g_wire.media_kf_episode || g_fmv.request_heal || g_fmv.heal_kf || g_fmv.platform_nondet);
        if (!carried) {
            if (rb_latch(s_refuse_lockstep_log, sim))
                rb_log("vessik: rb begin REFUSED mismatch=%u — FMV lockstep (no tip episode; admit waits for wire)%s", m,
                       g_fmv.unmatched_desync ? " [DESYNC hold]" : "");
            return 1;
        }
    }
    // With keyframes on, the media range alone is no reason to refuse here; rb_fmv_refuses_load
    // checks later that the load tick can be used.
    if (!rb_media_kf_enabled() && rb_fmv_tick_unsafe_for_episode(m)) {
        if (rb_latch(s_refuse_range_log, sim))
            rb_log("vessik: rb begin REFUSED mismatch=%u — FMV media-range (lo=%u hi=%u settle_until=%u; no episode "
                   "into media)",
                   m, g_fmv.media_lo, g_fmv.media_hi, g_fmv.settle_until);
        return 1;
    }
    return 0;
}

// Applies only when the load or the mismatch is unsafe. Keyframes lift the ban, but only if the
// ring still holds a snapshot at exactly the load tick.
int rb_fmv_refuses_load(uint32_t m, uint32_t l) {
    if (!rb_fmv_tick_unsafe_for_episode(l) && !rb_fmv_tick_unsafe_for_episode(m)) return 0;
    if (!rb_media_kf_enabled()) {
        rb_log("vessik: rb begin REFUSED mismatch=%u load=%u — FMV media-range load (lo=%u hi=%u settle_until=%u)", m, l,
               g_fmv.media_lo, g_fmv.media_hi, g_fmv.settle_until);
        return 1;
    }
    if (!g_snaps || !hvbe_snap_ring_has(g_snaps, l)) {
        rb_log("vessik: rb begin REFUSED mismatch=%u load=%u — MEDIA-KF needs snap at load", m, l);
        return 1;
    }
    return 0;
}

// Begins a heal episode at most every 16 ticks while the peers are held apart. Only seat 0 does
// so, and only with no episode running and the session not busy.
void rb_platform_kf_stream() {
    if (!(g_fmv.platform_nondet || g_fmv.unmatched_desync) || !rb_media_kf_enabled()) return;
    HvntSession* s = rb_session();
    if (!s || hvnt_rb_is_active(g_rb) || hvnt_session_state_busy(s) || rb_local_seat() != 0) return;
    const uint32_t sim = sim_now();
    if (sim < g_fmv.platform_kf_next_sim) return;
    const HvntHashConfirm* hc = g_b.hash_confirm;
    uint32_t f = 0, l = 0, p = 0;
    const bool mismatch = hc && hvnt_hc_peek_mismatch(hc, &f, &l, &p);
    // No mismatch is visible now, so only the next check is scheduled; the count of streamed
    // keyframes is kept.
    if (hc && !mismatch) {
        g_fmv.platform_kf_next_sim = sim + kKfStreamInterval;
        return;
    }
    // Without a usable fork tick the current one stands in, at least 1 because 0 means no fork.
    if (!hc || f == 0) f = sim ? sim : 1;
    if (f == g_fmv.platform_accepted_fork) {
        g_fmv.platform_kf_next_sim = sim + kKfStreamInterval;
        return;
    }
    // The same fork as the last heal, or the tick right after the kept one, means the earlier
    // keyframe did not settle it. The fork is moved up to the current tick so that a fresher state
    // is sent, and the attempt is counted.
    if (f == g_fmv.heal_fork_tick || f == g_fmv.platform_keep_tick + 1) {
        if (f < sim) {
            rb_log("vessik: rb KF stream ride host tip fork=%u→%u sim=%u (stale tip+1)", f, sim, sim);
            f = sim;
        }
        // Six attempts go out and the seventh accepts the fork instead. With a kept tick of 1499
        // at sim 1600, acceptance covers ticks through 1599.
        if (++g_fmv.platform_kf_stream_count > kKfStreamCap) {
            rb_log("vessik: rb KF stream CAP fork=%u count=%u sim=%u — accept platform tip+1", f,
                   g_fmv.platform_kf_stream_count, sim);
            const uint32_t keep = g_fmv.platform_keep_tick;
            rb_post_fmv_platform_accept(keep < sim ? sim - 1 : keep, f, "KF stream limit at stale tip+1");
            return;
        }
    } else {
        g_fmv.platform_kf_stream_count = 0;
    }
    g_fmv.request_heal = 1;
    // Streamed heals are limited by their own count, so the loop count is zeroed to keep them from
    // being taken for a heal storm.
    g_fmv.heal_loop_count = 0;
    g_fmv.platform_kf_next_sim = sim + kKfStreamInterval;
    rb_log("vessik: rb KF stream begin fork=%u stream_mm=%u sim=%u (platform nondet; stream=%u)", f, mismatch ? 1u : 0u,
           sim, g_fmv.platform_kf_stream_count);
    psx_netplay_rb_begin_rewind(f, rb_seat_count() > 1 ? 1 : 0);
}

}  // namespace psx_rb

using namespace psx_rb;

extern "C" {

int psx_netplay_rb_fmv_media_active(void) { return g_bound && media_active() ? 1 : 0; }
int psx_netplay_rb_fmv_defer_rewind(void) { return g_bound ? rb_in_fmv_defer_rewind_window() : 0; }
int psx_netplay_rb_lockstep_no_invent(void) { return g_bound ? rb_in_fmv_lockstep_window() : 0; }

// Without a session there is no current tick, so a settle deadline that is set counts as active.
int psx_netplay_rb_fmv_settle_active(void) {
    if (!g_bound) return 0;
    if (!rb_session()) return g_fmv.settle_until ? 1 : 0;
    return rb_sim_tick() < g_fmv.settle_until ? 1 : 0;
}

int psx_netplay_rb_fmv_desync_hold(void) {
    if (!g_bound) return 0;
    // A caller may poll only this function, so the time limit is applied here before the flag is
    // read.
    expire_desync_hold();
    return g_fmv.unmatched_desync ? 1 : 0;
}

void psx_netplay_rb_clear_fmv_desync_hold(const char* reason) {
    if (g_bound && g_fmv.unmatched_desync) rb_clear_fmv_desync_hold(reason);
}

int psx_netplay_rb_post_fmv_heal_eligible(void) { return g_bound ? rb_post_fmv_heal_eligible() : 0; }

int psx_netplay_rb_post_fmv_heal_sticky(void) {
    if (!g_bound) return 0;
    if (!rb_session()) return g_fmv.heal_sticky_until ? 1 : 0;
    return rb_sim_tick() < g_fmv.heal_sticky_until ? 1 : 0;
}

void psx_netplay_rb_request_post_fmv_heal_kf(void) {
    if (!g_bound || !rb_post_fmv_heal_eligible()) return;
    // Stops requests after four tries at a known fork, except under platform nondeterminism, where
    // healing is expected to repeat.
    if (g_fmv.heal_loop_count >= kHealLoopLimit && g_fmv.heal_loop_fork && !g_fmv.platform_nondet) return;
    g_fmv.request_heal = 1;
    rb_log("vessik: rb post-FMV heal KF requested (hc-fork / silent core fork; sticky_until=%u loop=%u platform=%d)",
           g_fmv.heal_sticky_until, g_fmv.heal_loop_count, g_fmv.platform_nondet ? 1 : 0);
}

int psx_netplay_rb_fmv_episode_unsafe(uint32_t tick) {
    // With media keyframes an episode can carry its state through media, so no tick is reported
    // unsafe.
    if (!g_bound || rb_media_kf_enabled()) return 0;
    rb_in_fmv_defer_rewind_window();
    return rb_fmv_tick_unsafe_for_episode(tick) ? 1 : 0;
}

// True only between a release and the end of its grace; the lockstep before the release does not
// count.
int psx_netplay_rb_fmv_unlock_grace_active(void) {
    return g_bound && g_fmv.lockstep_released && rb_sim_tick() < g_fmv.lockstep_until ? 1 : 0;
}

int psx_netplay_rb_platform_fork_accepted(uint32_t tick) {
    // The fork is tested for nonzero first, so tick 0 does not match the unset value.
    return g_bound && g_fmv.platform_accepted_fork && tick == g_fmv.platform_accepted_fork ? 1 : 0;
}

}  // extern "C"
