// ws_native_wide_least.cpp — LEAST FORM of the engine's debug block (ws_present.h), until the
// diagnostics are written: an empty debug block.

#include "runtime/gpu/widescreen/ws_present.h"

extern "C" {

void gpu_ws_get_debug(GpuWsDebug* out) {
    if (out) *out = GpuWsDebug{};
}

}  // extern "C"
