// psx_netplay_rb_least.cpp — LEAST FORM of the rollback controller's hooks into the pieces that come later (tip
// hold, ownership chains, tip extension, the scheduler's episode boundary and the save and load
// barrier). Until those exist each hook answers "none": a matched POST goes live, nothing keeps a
// tip extension live and no transfer holds a recovery back.
#include "runtime/netplay/psx_netplay_rb_wire.h"

namespace psx_rb {

int tip_extend_keep_live(uint32_t) { return 0; }
int rb_ownership_chain_active() { return 0; }
uint32_t rb_ownership_chain_frontier() { return 0; }
void rb_ownership_chain_end() {}
int psx_netplay_rb_tip_extend(uint32_t, int) { return 0; }
int maybe_abandon_tip_extend() { return 0; }
void finalize_tip_hold() {}
void rb_tip_hold_absorb() {}
void rb_tip_hold_release() {}
void psx_netplay_timesync_on_episode_boundary() {}
int psx_netplay_defer_recovery_for_transfer(uint32_t, int) { return 0; }
int psx_netplay_collective_transfer_active() { return 0; }

}  // namespace psx_rb
