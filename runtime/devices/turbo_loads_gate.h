// turbo_loads_gate.h — the turbo-loads gate: a small per-step detector that tells the frame loop the
// guest is loading from disc, so it can run the emulation faster meanwhile. The caller owns and
// resets the gate and steps it once per vertical blank with whether a data read runs now, whether a
// load is otherwise in progress (keep) and its hold count; it publishes the answer with
// `turbo_loads_set_engaged` for the others that read it back.
//
// The gate engages once 40 of the last 60 steps saw a read, stays engaged while reads go on or keep
// holds, and for `hold` steps more after that. Emulation thread only.
#pragma once

#include <cstdint>

struct TurboLoadsGate {
    uint64_t bits;     // one bit per step, newest in bit 0; the low 60 bits kept
    uint32_t latched;  // engaged
    int32_t hold;      // steps left after reads and keep have ended
};

extern "C" {

void turbo_loads_gate_reset(TurboLoadsGate* gate);
// One step; 1 while engaged. A null gate answers 0.
int turbo_loads_gate_step(TurboLoadsGate* gate, int read_now, int keep, int hold_steps);
// The steps of the window that saw a read (0..60).
int turbo_loads_gate_window_reads(const TurboLoadsGate* gate);
void turbo_loads_set_engaged(int engaged);
int turbo_loads_engaged(void);

}  // extern "C"
