// overlay_callbacks.h — the one callback record handed to every compiled overlay module and BIOS
// module (its slot layout is runtime/include/psx_overlay_callbacks.h).
//
// `init_callbacks` fills the process-wide record from the runtime's own functions and words and
// answers the address of the PGXP hook table of slot 43; calling it again writes the same values.
// Loader initialisation fills it before it accepts any module; the BIOS module loader takes it from
// `overlay_loader_callbacks`. The record never moves and is never freed. Written by the overlay
// start-up worker and the emulation thread (identical values); compiled code reads it on the
// emulation thread.
#pragma once

#include "psx_overlay_callbacks.h"

const OverlayPgxpHooks* init_callbacks();

extern "C" const OverlayCallbacks* overlay_loader_callbacks(void);
