// inert_stubs.cpp — the interfaces kept without effect (see inert_stubs.h).
#include "runtime/core/inert_stubs.h"

extern "C" {
// Answers every call with a constant and keeps no state, so calls may come in any order and
// whatever a `void*` argument points to is neither read nor written.
void starvation_ring_record(uint32_t, uint32_t) {}
void starvation_watchdog_heartbeat(void) {}
void starvation_watchdog_check(void) {}
void starvation_ring_dump(void) {}
void starvation_ring_reset(void) {}
void starvation_ring_pc_sample(uint32_t) {}
uint64_t starvation_ring_total(void) { return 0; }
int starvation_ring_get(uint64_t, void*) { return 0; }

int psx_game_address_in_text(uint32_t) { return 0; }
int psx_game_text_native_ok(uint32_t) { return 0; }
int psx_game_text_native_ok_full(uint32_t, uint32_t) { return 0; }
// The outputs are cleared even though the result is 0, and each pointer may be null.
int psx_game_source_page_crc32(uint32_t* a, uint32_t* b, uint32_t* c) {
    if (a) *a = 0;
    if (b) *b = 0;
    if (c) *c = 0;
    return 0;
}

void interp_init(void) {}
void interp_break_clear_all(void) {}
void interp_trace_enable(int) {}
int interp_step(void*) { return 0; }
int interp_run(void*, uint32_t) { return 0; }
int interp_hit_breakpoint(uint32_t) { return 0; }
int interp_break_remove(uint32_t) { return 0; }
int interp_trace_count(void) { return 0; }
int interp_trace_get(int, void*) { return 0; }
// The one result here that is not 0: a caller that tests for a negative value sees that nothing
// was added.
int interp_break_add(uint32_t) { return -1; }
}
