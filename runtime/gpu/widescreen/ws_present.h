// ws_present.h — what presentation asks and tells the widescreen engine: the projection it is
// configured with, the layout width, the netplay local viewport, the native-wide extension and its
// shutter, the fixed-frame geometry (ws_config.h, ws_split.h), and the engine's debug snapshot for
// the present ring (ws_diag.h).
#pragma once

#include <cstdint>

#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/gpu/widescreen/ws_diag.h"
#include "runtime/gpu/widescreen/ws_split.h"
