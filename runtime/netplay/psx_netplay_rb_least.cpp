// psx_netplay_rb_least.cpp — LEAST FORM of the rollback controller's hooks into the pieces that come later (tip
// hold, ownership chains, abort with realignment, tip extension, FMV windows and media keyframe
// transfers and the scheduler's episode boundary). Until those exist
// each hook answers "none": every abort is the plain abort, a matched POST goes live, nothing keeps
// a tip extension live, no FMV window is open, no keyframe is sent, no tick is unsafe for an
// episode and media snapshots follow the ordinary schedule.
#include "runtime/netplay/psx_netplay_rb_wire.h"

namespace psx_rb {

void abort_episode_realign(const char* reason) { abort_episode(reason); }
int tip_extend_keep_live(uint32_t) { return 0; }
bool rb_fmv_tick_unsafe_for_episode(uint32_t) { return false; }
uint32_t fmv_media_snap_interval() { return 1; }

int rb_media_kf_transfers() { return 0; }
int rb_media_kf_episode() { return 0; }
int rb_post_fmv_heal_kf() { return 0; }
int rb_post_fmv_heal_requested() { return 0; }
int rb_platform_nondet() { return 0; }
int rb_desync_hold() { return 0; }
int rb_in_fmv_lockstep_window() { return 0; }
void rb_fmv_media_range(uint32_t* lo, uint32_t* hi, uint32_t* settle_until) { *lo = *hi = *settle_until = 0; }
int rb_want_heal_kf(uint32_t, uint32_t) { return 0; }
int rb_fmv_refuses_begin(uint32_t) { return 0; }
int rb_fmv_refuses_load(uint32_t, uint32_t) { return 0; }
int rb_begin_media_kf_episode(uint32_t, uint32_t) { return 0; }
void rb_follow_media_kf_episode(int, int, uint32_t) {}
void rb_media_kf_host_drive() {}
void rb_platform_kf_stream() {}
int rb_ownership_chain_active() { return 0; }
uint32_t rb_ownership_chain_frontier() { return 0; }
void rb_ownership_chain_end() {}
void schedule_live_realign(uint32_t, const char*) {}
uint32_t pick_realign_tip() { return 0; }
int honor_peer_abort_realign(uint32_t, int, const char*) { return 0; }
int psx_netplay_rb_tip_extend(uint32_t, int) { return 0; }
int maybe_abandon_tip_extend() { return 0; }
void finalize_tip_hold() {}
void rb_tip_hold_absorb() {}
void rb_tip_hold_release() {}
void psx_netplay_timesync_on_episode_boundary() {}

}  // namespace psx_rb
