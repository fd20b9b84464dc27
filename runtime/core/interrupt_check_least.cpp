// interrupt_check_least.cpp — least form of the interrupt check's state until exception entry is
// written: no exception is ever delivered, so the guest is never inside a handler; the cool-down
// and the deferred switch are plain words that the resume-timing record carries.
#include "runtime/core/interrupt_check.h"

namespace {
uint64_t s_cooldown_until = 0;
uint32_t s_switch_from = 0, s_switch_to = 0, s_switch_pending = 0;
}  // namespace

extern "C" {

int psx_get_in_exception(void) { return 0; }
void psx_interrupt_check_reset_frame_dispatch_count(void) {}

void psx_interrupt_check_init(void) {
    s_cooldown_until = 0;
    s_switch_from = s_switch_to = s_switch_pending = 0;
}

void psx_interrupt_check_resync_after_restore(void) { psx_interrupt_check_init(); }

void psx_interrupt_check_resume_timing_get(uint64_t* cooldown_until, uint32_t* switch_from,
                                           uint32_t* switch_to, uint32_t* switch_pending) {
    *cooldown_until = s_cooldown_until;
    *switch_from = s_switch_from;
    *switch_to = s_switch_to;
    *switch_pending = s_switch_pending;
}

void psx_interrupt_check_resume_timing_set(uint64_t cooldown_until, uint32_t switch_from,
                                           uint32_t switch_to, uint32_t switch_pending) {
    s_cooldown_until = cooldown_until;
    s_switch_from = switch_from;
    s_switch_to = switch_to;
    s_switch_pending = switch_pending;
}

}  // extern "C"
