// psx_netplay_rb_least.cpp — LEAST FORM of the rollback controller's tip hold, ownership chains,
// realignment, tip extension, media keyframes and FMV windows (see psx_netplay_rb_wire.h).
//
// None of those pieces is built yet. Their hooks answer "none": no FMV window is ever open, media
// keyframes are off, no chain or realignment runs, no tip is held or extended. A matched POST
// therefore commits the episode and live play goes on from the verified tip, and every abort is the
// plain abort that leaves the controller idle.
#include "runtime/netplay/psx_netplay_rb_core.h"
#include "runtime/netplay/psx_netplay_rb_wire.h"

#include "libs/netplay/hvbe_snap_ring.h"
#include "libs/netplay/hvnt_rollback.h"
#include "libs/netplay/hvnt_session.h"

int rb_media_kf_enabled(void) { return 0; }
int rb_media_kf_episode(void) { return 0; }
int rb_post_fmv_heal_kf(void) { return 0; }
int rb_post_fmv_heal_requested(void) { return 0; }
int rb_platform_nondet(void) { return 0; }
int rb_desync_hold(void) { return 0; }
int rb_in_fmv_lockstep_window(void) { return 0; }
int rb_fmv_tick_unsafe_for_episode(uint32_t) { return 0; }
void rb_fmv_media_range(uint32_t* lo, uint32_t* hi, uint32_t* settle_until) {
    *lo = *hi = *settle_until = 0;
}
int rb_want_heal_kf(uint32_t, uint32_t) { return 0; }
int rb_fmv_refuses_begin(uint32_t) { return 0; }
int rb_fmv_refuses_load(uint32_t, uint32_t) { return 0; }
int rb_begin_media_kf_episode(uint32_t, uint32_t) { return 0; }
void rb_follow_media_kf_episode(int, int, uint32_t) {}
void rb_media_kf_clear_episode(void) {}
void rb_media_kf_host_drive(void) {}
void rb_platform_kf_stream(void) {}
int rb_ownership_chain_active(void) { return 0; }
int rb_ownership_skip_snap(void) { return 0; }
uint32_t rb_ownership_chain_frontier(void) { return 0; }
void rb_ownership_chain_end(void) {}
int rb_live_realign_pending(void) { return 0; }
void rb_clear_live_realign(void) {}
void schedule_live_realign(uint32_t, const char*) {}
uint32_t pick_realign_tip(void) { return 0; }
int honor_peer_abort_realign(uint32_t, int, const char*) { return 0; }
void abort_episode_realign(const char* reason) { abort_episode(reason); }
int psx_netplay_rb_tip_extend(uint32_t, int) { return 0; }
int maybe_abandon_tip_extend(void) { return 0; }
void finalize_tip_hold(void) {}
void rb_tip_hold_absorb(void) {}
void rb_tip_hold_release(void) {}
void rb_episode_end_hooks(void) {}

void ownership_on_post_match(uint32_t tip) {
    if (!g_rb || !hvnt_rb_is_active(g_rb)) return;
    const uint32_t tag = hvnt_rb_get_epoch_id(g_rb);
    hvnt_rb_on_post_match(g_rb);
    g_last_commit_epoch = int64_t(tag);
    ++g_episode_count;
    if (HvntSession* s = rb_session()) hvnt_session_send_rb_sync(s, tag, 0, tip, 0, 0, RB_SYNC_COMMIT, 0);
    if (hvbe_snap_ring_has(g_snaps, tip) || (g_pin_valid && g_pin_tick == tip)) {
        g_wm.agreed_through = tip;
        g_wm.agreed_span_lo = tip;
        g_wm.agreed_valid = 1;
    }
    if (g_joint.recovery && tip >= g_joint.mismatch && tip >= g_joint.target) g_joint = RbJoint{};
    rb_log("vessik: rb episode commit epoch=%u load=%u tip=%u", tag, hvnt_rb_get_load_tick(g_rb), tip);
    advertise_agreed_resolved(tip);
    psx_netplay_timesync_on_episode_boundary();
    clear_episode_wire_state();
    g_episode_snap_applied = 0;
    g_needs_advance = 0;
    g_replay_catchup_cap = 0;
    g_peer_ahead.light_episode = 0;
    hvnt_rb_session_reset(g_rb);
}
