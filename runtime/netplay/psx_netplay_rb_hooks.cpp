// psx_netplay_rb_hooks.cpp — the rollback controller's hooks into the pieces that come later (abort
// with realignment, tip extension, FMV windows and media keyframes). Until those exist each hook
// answers "none": every abort is the plain abort, nothing keeps a tip extension live, no tick is
// unsafe for an episode and media snapshots follow the ordinary schedule.
#include "runtime/netplay/psx_netplay_rb_state.h"

namespace psx_rb {

void abort_episode_realign(const char* reason) { abort_episode(reason); }
int tip_extend_keep_live(uint32_t) { return 0; }
bool rb_fmv_tick_unsafe_for_episode(uint32_t) { return false; }
uint32_t fmv_media_snap_interval() { return 1; }

}  // namespace psx_rb
