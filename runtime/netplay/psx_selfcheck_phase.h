// psx_selfcheck_phase.h — inside the determinism self-check: the phase word its predicates read and
// the window machine's safe-point poll. They live apart from the window machine (psx_selfcheck.cpp)
// so that the execution core's two entries (the predicate and the poll) link without it: the poll
// reaches the machine only once psx_selfcheck_init has bound it.
#pragma once

#include "psx_cpu.h"

namespace selfcheck_phase {
enum Phase : int { kOff = 0, kIdle, kArmed, kRecording, kAwaitLoad, kReplaying };
}  // namespace selfcheck_phase

extern "C" {
extern int g_psx_selfcheck_phase;
extern void (*g_psx_selfcheck_poll)(CPUState* ctx, uint32_t pc);
// The window machine's poll: takes the snapshot or performs a pending load.
void psx_selfcheck_window_poll(CPUState* ctx, uint32_t pc);
}
