// interrupt_check.h — the interrupt check, exception entry and return: the state the interrupt
// controller resets and carries in machine states.
#pragma once

#include <cstdint>

extern "C" {

// 1 while a delivered exception's nested dispatch runs.
int psx_get_in_exception(void);
// Resets the per-frame dispatch count (at every VBlank).
void psx_interrupt_check_reset_frame_dispatch_count(void);
// Zeroes all exception and check state (interrupts_init): in-exception flag, nesting and dispatch
// depth, cool-down, counters, deferred switch, escape flags, resume latches; last-check cycle = ~0.
void psx_interrupt_check_init(void);
// Clears the exception and check state after a state load, rewind step, rollback or self-check
// load (see interrupts_resync_after_restore), including the interpreter's safe-resume latch.
void psx_interrupt_check_resync_after_restore(void);
// The fields of the interrupt resume-timing record this module owns.
void psx_interrupt_check_resume_timing_get(uint64_t* cooldown_until, uint32_t* switch_from,
                                           uint32_t* switch_to, uint32_t* switch_pending);
void psx_interrupt_check_resume_timing_set(uint64_t cooldown_until, uint32_t switch_from,
                                           uint32_t switch_to, uint32_t switch_pending);

}  // extern "C"
