// overlay_irq_gate.h — interrupt checks and cycle charging of compiled overlay code.
//
// Compiled code charges every block's cycles and checks for interrupts at block ends through its
// callback table (slots 1 to 3), as the runtime's own generated code does. The charge is the
// runtime's block charge (16.16 guest cycle scale with the carried fraction, the pending batch
// taken into the charge, the slow path under load/store replay or conservative stepping, the device
// service once the deadline is reached). The two interrupt checks pass gates first, each of which
// skips the check and counts why: unit deferral (inside a native call from interpreted code, when
// PSX_OVERLAY_UNIT_IRQ_DEFER is on), a running shadow comparison, suppression (every check, or all
// but every n-th), CD-ROM-only suppression (the CD-ROM line alone pending), and a cycle budget
// between allowed checks. A check that passes delivers through the runtime's interrupt check when
// an enabled interrupt is pending and delivery is needed; the resume-PC form also runs the idle-loop
// check when nothing is pending. An optional pump checks once more when a native function returns.
//
// Switches (read at loader initialisation, each reported to the loader's last message):
// PSX_OVERLAY_IRQ_SUPPRESS, _RATELIMIT (a value that is not a number reads as 0, and a rate of 0 is
// taken as 1), _BUDGET (guest cycles; 0 is off), _NO_CDROM, _DEFER_CDROM, _POST_PUMP.
//
// Callers: compiled code (slots 1 to 3), the dispatcher (the pump after every native run), the
// loader (switches), the shadow comparison (saves and restores the gating counts), the debug server
// (suppression, counters). Emulation thread only.
#pragma once

#include <cstdint>

#include "psx_cpu.h"

// The gating state; plain words of the emulation thread.
struct OverlayIrqGateState {
    int suppress = 0;          // suppression on
    uint32_t rate_limit = 0;   // with suppression: every rate_limit-th check passes; 0 none passes
    uint64_t calls = 0;        // checks counted by the rate limit
    uint64_t suppressed = 0;   // checks skipped by a gate
    uint32_t budget = 0;       // guest cycles between allowed checks; 0 off
    int64_t last_allowed = -1; // guest cycle of the last allowed check, -1 none
    int cdrom_only = 0;        // the CD-ROM line alone pending is not delivered
    int cdrom_defer = 0;       // I_STAT bit 2 is hidden during a delivery
    int post_pump = 0;         // the pump after every native run
    // Why checks were not made, and the checks that delivered.
    uint64_t skip_unit = 0, skip_gated = 0, skip_nothing = 0, skip_sr = 0, skip_no_delivery = 0, entered = 0;
};
extern OverlayIrqGateState g_overlay_irq_gate;

// Reads the switches (loader initialisation).
void overlay_irq_gate_configure_from_env(void);
// A scheduler escape abandoned a delivery in progress: the idle-note suppression it raised goes, and
// the CD-ROM line it hid is pending again.
void overlay_irq_gate_escape_reset(void);
// Tests: every switch off and every count zero; unit deferral as given instead of the environment.
void overlay_irq_gate_test_reset(void);
void overlay_irq_gate_test_set_unit_defer(int on);

extern "C" {

// Callback-table slots 1 to 3.
void overlay_ci_wrapper(CPUState* ctx);
void overlay_ci_at_wrapper(CPUState* ctx, uint32_t resume_pc);
void overlay_cpu_charge(uint32_t cycles);
// After every native run (the dispatcher); does nothing unless the pump is on.
void overlay_post_dispatch_irq_pump(CPUState* ctx);

// Zeroes the call and suppressed counts, stores the rate limit and the flag (0 or 1); the flag.
int overlay_loader_set_irq_suppress(int flag, int rate_limit);
void overlay_loader_get_irq_suppress(int* flag, int* rate_limit, uint64_t* suppressed);
// Checks skipped for unit deferral, for gating, for nothing pending, for SR, for no delivery, and
// checks entered.
void overlay_loader_get_ci_skip_diag(uint64_t* unit, uint64_t* gated, uint64_t* nothing, uint64_t* sr,
                                     uint64_t* no_delivery, uint64_t* entered);

}  // extern "C"
