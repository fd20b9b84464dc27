// pgxp_activity.h — whether the PGXP tracking hooks do any work.
//
// Every tracking hook of pgxp.h returns at once while `g_pgxp_active` is 0, so the instruction
// interpreter tests it before calling them and keeps its common path free of calls. The tracker
// (pgxp.cpp) sets it after every change of its enable, source-tracking or suppression state.
#pragma once

extern "C" {

extern int g_pgxp_active;  // defined with the machine's other device words (device_slots.cpp)

}  // extern "C"
