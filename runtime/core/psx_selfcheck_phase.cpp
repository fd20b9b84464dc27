// psx_selfcheck_phase.cpp — the self-check's phase predicates and safe-point entry (see
// psx_selfcheck_phase.h).
#include "runtime/core/psx_selfcheck_phase.h"

using namespace selfcheck_phase;

extern "C" {

int g_psx_selfcheck_phase = kOff;
void (*g_psx_selfcheck_poll)(CPUState* ctx, uint32_t pc);

// The predicates below compare with >=, so they depend on the numeric order of Phase. At
// kRecording (3) presentation is deferred and input locked, but recorded input is replayed only
// from kAwaitLoad (4) on.
int psx_selfcheck_enabled(void) { return g_psx_selfcheck_phase != kOff; }
int psx_selfcheck_defer_present(void) { return g_psx_selfcheck_phase >= kArmed; }
int psx_selfcheck_resim_active(void) { return g_psx_selfcheck_phase >= kRecording; }
int psx_selfcheck_input_locked(void) { return g_psx_selfcheck_phase >= kRecording; }
int psx_selfcheck_replay_input(void) { return g_psx_selfcheck_phase >= kAwaitLoad; }
int psx_selfcheck_phase(void) { return g_psx_selfcheck_phase; }

void psx_selfcheck_poll(CPUState* ctx, uint32_t pc) {
    // The hook starts out null, so a phase that is on does nothing here until one is bound.
    if (g_psx_selfcheck_phase != kOff && g_psx_selfcheck_poll) g_psx_selfcheck_poll(ctx, pc);
}

}  // extern "C"
