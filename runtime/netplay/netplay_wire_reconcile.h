// netplay_wire_reconcile.h — settling predicted remote inputs against the real ones from the wire,
// in rollback mode.
//
// A remote seat whose input had not arrived ran with a predicted frame. When the real input
// arrives, each predicted frame of the last 64 ticks is settled: promoted into the history when
// the prediction was right or the difference is absorbed (the digests already agree through the
// tick, the input contract tolerates it, or the controller asked for promote-only operation, which
// remembers the correction as the deferred rewind), otherwise turned into a rewind request to the
// rollback controller. Called by the session pump and the frame end while a rollback session
// runs. Emulation thread only.
#pragma once

#include <cstdint>

#include "libs/netplay/hvnt_input_frame.h"

extern "C" {

void np_rollback_reconcile_wire(void);
// Forgets the summary suppression and the log latches (a new session).
void np_rollback_reconcile_reset(void);
// After a release-only correction at `edge`, the seat's later predicted frames that still differ
// take the corrected frame.
void np_scrub_ahead_predicted(uint32_t seat, uint32_t edge, const HvntInputFrame* frame);
// The input contract's promote gate: 1 when the digests agree through the gate's tick.
int np_hash_confirm_promote_gate(const void* gate);

}  // extern "C"
