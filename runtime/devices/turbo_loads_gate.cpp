// turbo_loads_gate.cpp — the turbo-loads gate (see the header).
#include "runtime/devices/turbo_loads_gate.h"

#include <bit>

namespace {
constexpr uint64_t kWindowMask = 0x0FFFFFFFFFFFFFFFull;  // 60 steps
constexpr int kEngageReads = 40;
int s_engaged = 0;
}  // namespace

extern "C" {

void turbo_loads_gate_reset(TurboLoadsGate* gate) {
    if (gate) *gate = {};
}

int turbo_loads_gate_step(TurboLoadsGate* gate, int read_now, int keep, int hold_steps) {
    if (!gate) return 0;
    const bool r = read_now != 0;
    gate->bits = ((gate->bits << 1) & kWindowMask) | (r ? 1u : 0u);
    if (r && gate->latched) {
        gate->hold = hold_steps;
        return 1;
    }
    if (!r && !gate->latched && gate->bits == 0) return 0;
    if (!gate->latched) {
        // The 40 reads need not be consecutive, and keep adds nothing to the count; once latched,
        // this test is skipped and the window no longer decides.
        if (std::popcount(gate->bits) < kEngageReads) return 0;
        gate->latched = 1;
    }
    // A hold of 2 still answers 1 for two idle steps (2 to 1, then 1 to 0); the third finds 0 and
    // clears the whole gate, window included, so engaging again takes 40 new reads.
    if (r || keep) {
        gate->hold = hold_steps;
    } else if (gate->hold <= 0) {
        *gate = {};
        return 0;
    } else {
        --gate->hold;
    }
    return 1;
}

int turbo_loads_gate_window_reads(const TurboLoadsGate* gate) { return gate ? std::popcount(gate->bits & kWindowMask) : 0; }

void turbo_loads_set_engaged(int engaged) { s_engaged = engaged != 0 ? 1 : 0; }
int turbo_loads_engaged(void) { return s_engaged; }

}  // extern "C"
