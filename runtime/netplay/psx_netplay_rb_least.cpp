// psx_netplay_rb_least.cpp — LEAST FORM of the rollback controller's hooks into the pieces that come later
// (the scheduler's episode boundary and the save and load barrier). Until those exist each hook
// answers "none": no boundary is noted and no transfer holds a recovery back.
#include "runtime/netplay/psx_netplay_rb_wire.h"

namespace psx_rb {

void psx_netplay_timesync_on_episode_boundary() {}
int psx_netplay_defer_recovery_for_transfer(uint32_t, int) { return 0; }
int psx_netplay_collective_transfer_active() { return 0; }

}  // namespace psx_rb
