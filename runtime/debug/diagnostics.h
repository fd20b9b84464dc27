// diagnostics.h — the runtime's diagnostic rings and watches that the execution core feeds.
//
// Event ring (event_ring.h), device trace (device_trace.h), parity trace (parity_trace.h), GPU
// timeline (gpu_timeline.h), host spans (host_span_ring.h) and the memory-card recorders
// (card_read_summary.h, card_data_writes.h); the function trace's game-start marker is fntrace.h.
// The debug server and the crash trace read them; the execution core, devices, frame loop and
// overlay capture feed them and ask the marker.
#pragma once

#include <cstdint>

#include "runtime/core/card_data_writes.h"
#include "runtime/core/device_trace.h"
#include "runtime/core/event_ring.h"
#include "runtime/core/host_span_ring.h"
#include "runtime/core/parity_trace.h"
#include "runtime/core/psx_cycles.h"  // the post-load probe's flag
#include "runtime/debug/fntrace.h"
#include "runtime/devices/card_read_summary.h"
#include "runtime/gpu/gpu_timeline.h"
