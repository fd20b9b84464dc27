// hvnt_ice_rtt.h — the ICE round-trip probe: measures the round-trip time to another player over
// the path a match would really take, before the match.
//
// The probe brings up an ICE agent of its own toward the other player, reports which kind of
// path ICE selected and keeps the lowest round-trip time seen on it; the controlling side pings
// every 250 ms with "HVNTIR2" texts, the other side answers. When the direct path is not up
// within 3.5 s and a TURN server is configured, the agent is restarted once in relay-only mode.
// The lobby forwards the probe's signals over the lobby server and pumps it from its own pump.
#pragma once

#include <cstddef>
#include <cstdint>

#include "libs/netplay/hvnt_ice_agent.h"

extern "C" {

typedef struct HvntIceRtt HvntIceRtt;

// Sets *probe to null, then to a new probe whose agent is gathering: 0, or -1 (all undone).
int hvnt_ice_rtt_open(HvntIceRtt** probe, const HvntIceConfig* config, HvntIceEmitFn emit,
                      void* user);
void hvnt_ice_rtt_close(HvntIceRtt** probe);  // nulls the handle; null is ignored
void hvnt_ice_rtt_push_signal(HvntIceRtt* probe, const HvntIceSignal* signal);
void hvnt_ice_rtt_pump(HvntIceRtt* probe);  // every lobby pump while open
int hvnt_ice_rtt_state(const HvntIceRtt* probe);    // HvntIceState; 0 without probe
int hvnt_ice_rtt_ms(const HvntIceRtt* probe);       // lowest round trip, -1 when none
int hvnt_ice_rtt_samples(const HvntIceRtt* probe);  // replies counted
// "none" without a probe, "pending", the selected path type, or "failed"; the formatter's result
// (nothing is written to a null output or zero capacity).
int hvnt_ice_rtt_selected_path(const HvntIceRtt* probe, char* out, size_t capacity);

}  // extern "C"
