// interrupt_check.h — the interrupt check, exception entry and return: the state the interrupt
// controller resets and carries in machine states.
#pragma once

#include <cstdint>

extern "C" {

// 1 while a delivered exception's nested dispatch runs.
int psx_get_in_exception(void);
// Start-up: zeroes every exception and check state (from interrupts_init).
void psx_interrupt_check_reset(void);
// After a state load, rewind step, rollback or self-check load (from interrupts_resync_after_restore).
void psx_interrupt_check_resync_after_restore(void);
// The cool-down deadline and the deferred switch travel in machine-state images.
uint64_t psx_interrupt_cooldown_until(void);
void psx_interrupt_set_cooldown_until(uint64_t cycle);
void psx_deferred_switch_get(int* pending, uint32_t* source, uint32_t* target);
void psx_deferred_switch_set(int pending, uint32_t source, uint32_t target);
// The per-frame dispatch count; the interrupt controller resets it at each VBlank.
extern uint32_t g_psx_frame_dispatch_count;

}  // extern "C"
