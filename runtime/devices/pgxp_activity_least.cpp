// pgxp_activity_least.cpp — least form of PGXP's activity flag until the precision tracker is
// written: PGXP is off, so the flag stays 0 and its hooks are never needed. The tracker's own module
// takes over the definition.
#include "runtime/devices/pgxp_activity.h"

extern "C" {

int g_pgxp_active = 0;

}  // extern "C"
