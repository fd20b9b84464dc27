// psx_selfcheck_phase.h — inside the determinism self-check (runtime/netplay/psx_selfcheck.h): the
// phase word, its predicates and the safe-point poll. They live in the execution core, under all
// of their readers, so that the interrupt check, the idle-skip detector and the renderers ask them
// without the netplay library: the poll reaches the window machine only once psx_selfcheck_init
// has bound it, and the phase stays off until then.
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

// Phase predicates: on at all; presentation deferred (window open); a window is recording or
// resimulating (audio, live input, hotkeys and save states stay out of the way); the recorded pads
// replace the frame loop's own sampling.
int psx_selfcheck_enabled(void);
int psx_selfcheck_defer_present(void);
int psx_selfcheck_resim_active(void);
int psx_selfcheck_input_locked(void);
int psx_selfcheck_replay_input(void);

// A safe point of the interrupt check, `pc` being where the guest resumes: takes the snapshot or
// performs a pending load (which does not return).
void psx_selfcheck_poll(CPUState* ctx, uint32_t pc);

// Tests: the phase (0 off .. 5 resimulating).
int psx_selfcheck_phase(void);
}
