// guest_cycle_profile.h — samples, every N guest cycles, what the CPU was doing, into a ring that the
// debug server reads and writes as CSV. Installed by the debug server's CPU command; the device
// service calls the record routine through the clock's cycle-sample hook. Main thread only.
#pragma once

#include <cstdint>

extern "C" {

struct PsxGuestCycleSample {
    uint64_t cycle;
    uint32_t frame;
    uint32_t block;   // nothing records the running block yet; always 0
    uint32_t fn;      // g_psx_last_fn_entry
    uint32_t ra;      // register 31 of the watched CPU
    uint32_t native;  // overlay_loader_native_inprogress()
    uint32_t disp;    // g_debug_current_func_addr
    uint32_t weight;  // sample periods covered
    uint8_t phase;    // psx_exec_phase
    uint8_t in_exception;
};

uint32_t guest_cycle_profile_install(void);
// Commits the sample ring's memory now, so that it holds its pages from the start.
void guest_cycle_profile_commit(void);
void gcp_record(uint64_t now, uint32_t periods);
uint32_t guest_cycle_profile_period(void);
uint64_t guest_cycle_profile_total(void);
uint32_t guest_cycle_profile_capacity(void);
uint64_t guest_cycle_profile_oldest(void);
int guest_cycle_profile_get(uint64_t seq, PsxGuestCycleSample* out);
int guest_cycle_profile_write_csv(const char* path, uint32_t frame_lo, uint32_t frame_hi,
                                  uint64_t* rows_out, uint64_t* weight_out);

// The block column's source; no component writes it.
extern uint32_t g_psx_last_block;

}  // extern "C"
