// diagnostics_least.cpp — least form of the GPU timeline, the memory-card recorders and the host
// spans until they are written.
//
// Records nothing: the timeline and card records are empty, host spans are timed but not kept, and the watches are never
// armed.
#include "runtime/debug/diagnostics.h"

#include "runtime/platform/clock.h"

extern "C" {

int g_card_data_write_armed = 0;
int g_plp_cycle_diag = 0;  // no post-load probe yet

void gpu_timeline_note(int, uint32_t, uint32_t) {}
void card_data_writes_check(uint32_t, uint32_t, uint32_t) {}
void card_data_writes_arm(uint8_t, uint32_t, uint32_t, uint32_t) {}
void card_read_summary_record(uint32_t, uint8_t, uint16_t, uint8_t, uint32_t, const uint8_t*) {}
uint64_t host_span_begin(void) { return platform_clock_ns() / 1000; }
void host_span_end(int, uint64_t, int) {}

}  // extern "C"
