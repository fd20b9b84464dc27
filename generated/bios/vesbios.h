// vesbios.h — the built-in BIOS backend (VesBIOS) that the backend registry seeds itself with.
//
// LEAST FORM: the BIOS is not recompiled into this folder yet. The backend's dispatch table is
// empty (dispatch_table_least.cpp), so every guest PC misses it, and its image description carries
// no kernel layout, no shell entry and no DeliverEvent anchor (no boot skip, no kernel-call HLE).
#pragma once

#include "psx_bios_backend.h"

extern "C" {
extern const PsxBiosBackend VesBIOS_backend;
}
