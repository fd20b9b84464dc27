// overlay_loader_calls_least.cpp — least form of the overlay dispatcher's entries until dispatch by
// guest address is written: no unit runs from here, no PC is a capture candidate, no CRC is known
// and no PC was left to the interpreter for a reason of the dispatcher's; the session is never
// sealed and no dispatch is ever in progress. Compiled code's calls, charges and interrupt checks go
// to the runtime's own ungated services.
#include <cstring>

#include "runtime/core/generated_code.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/native/bios_registry.h"
#include "runtime/native/overlay_loader_calls.h"

extern "C" {

int overlay_loader_dispatch(CPUState*, uint32_t) { return 0; }
int overlay_loader_call_native(CPUState*, uint32_t) { return 0; }
int overlay_loader_is_candidate(uint32_t) { return 0; }

uint32_t psx_overlay_resident_crc_at(uint32_t, uint32_t* valid) {
    if (valid) *valid = 0;
    return 0;
}

void overlay_loader_get_miss_reasons(uint64_t* above_kernel, uint64_t* kernel) {
    if (above_kernel) std::memset(above_kernel, 0, 10 * sizeof(uint64_t));
    if (kernel) std::memset(kernel, 0, 10 * sizeof(uint64_t));
}

void overlay_dispatch_call_probed(CPUState* ctx, uint32_t target, uint32_t return_address) {
    psx_dispatch_call(ctx, target, return_address);
}
void overlay_ci_wrapper(CPUState* ctx) { psx_check_interrupts(ctx); }
void overlay_ci_at_wrapper(CPUState* ctx, uint32_t resume_pc) { psx_check_interrupts_at(ctx, resume_pc); }
void overlay_cpu_charge(uint32_t cycles) { psx_cpu_charge(cycles); }
void psx_native_bad_entry(CPUState*, uint32_t, uint32_t) {}

int overlay_loader_session_interpreted_sealed(void) { return 0; }
int overlay_loader_dispatch_in_progress(void) { return 0; }
void overlay_loader_session_forget_dispatch_seen(void) {}
void overlay_dispatch_configure_from_env(void) {}
void overlay_dispatch_miss_cache_clear(void) {}

}  // extern "C"
