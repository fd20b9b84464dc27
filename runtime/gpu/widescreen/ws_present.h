// ws_present.h — what presentation asks and tells the widescreen engine: the projection it is
// configured with, the layout width, the netplay local viewport, the native-wide extension and its
// shutter, the fixed-frame geometry (ws_config.h, ws_split.h), and the engine's debug counters for
// the present ring.
//
// The debug block is, for now, the least form (ws_native_wide_least.cpp): all zeros.
#pragma once

#include <cstdint>

#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/gpu/widescreen/ws_split.h"

struct GpuWsDebug {
    uint64_t frame;        // the engine's frame counter
    uint64_t event_frame;  // frame of the last wide event
    uint32_t counter_a, counter_b;
    uint8_t game_mode, native, recent;
};

extern "C" {

void gpu_ws_get_debug(GpuWsDebug* out);

}  // extern "C"
