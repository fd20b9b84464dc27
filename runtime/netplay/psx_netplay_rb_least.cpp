// psx_netplay_rb_least.cpp — LEAST FORM of the rollback controller's hooks into the save and load
// barrier, which comes later. Until it exists each hook answers "none": no transfer holds a
// recovery back or the pump still.
#include "runtime/netplay/psx_netplay_rb_wire.h"

namespace psx_rb {

int psx_netplay_defer_recovery_for_transfer(uint32_t, int) { return 0; }
int psx_netplay_collective_transfer_active() { return 0; }

}  // namespace psx_rb
