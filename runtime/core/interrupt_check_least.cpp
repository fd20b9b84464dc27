// interrupt_check_least.cpp — least form of the interrupt check's state until exception entry is
// written: no exception is ever delivered, so the guest is never inside a handler; the cool-down
// and the deferred switch are plain words that the resume-timing record carries.
#include "runtime/core/interrupt_check.h"

namespace {
uint64_t s_cooldown_until = 0;
int s_switch_pending = 0;
uint32_t s_switch_source = 0, s_switch_target = 0;
}  // namespace

extern "C" {

uint32_t g_psx_frame_dispatch_count = 0;

int psx_get_in_exception(void) { return 0; }

void psx_interrupt_check_reset(void) {
    s_cooldown_until = 0;
    s_switch_pending = 0;
    s_switch_source = s_switch_target = 0;
    g_psx_frame_dispatch_count = 0;
}

void psx_interrupt_check_resync_after_restore(void) { psx_interrupt_check_reset(); }

uint64_t psx_interrupt_cooldown_until(void) { return s_cooldown_until; }
void psx_interrupt_set_cooldown_until(uint64_t cycle) { s_cooldown_until = cycle; }

void psx_deferred_switch_get(int* pending, uint32_t* source, uint32_t* target) {
    if (pending) *pending = s_switch_pending;
    if (source) *source = s_switch_source;
    if (target) *target = s_switch_target;
}

void psx_deferred_switch_set(int pending, uint32_t source, uint32_t target) {
    s_switch_pending = pending;
    s_switch_source = source;
    s_switch_target = target;
}

}  // extern "C"
