// overlay_loader_calls.h — the overlay dispatcher's entries: those the interpreter calls (run a
// resident compiled unit at a PC or as a call, tell whether a PC is a capture candidate, answer the
// CRC of the unit covering a PC, the reasons for leaving PCs to the interpreter), those compiled
// code reaches through its callback table (calls into guest code, cycle charging, interrupt checks,
// bad-entry reports), and those the loader asks of it (the session seal, dispatches in progress, the
// miss cache, the dispatcher's start-up switches).
//
// LEAST FORM (overlay_loader_calls_least.cpp): dispatch by guest address is not written yet, so no
// unit ever runs from here and every answer is the one a dispatcher that never dispatched gives.
// The callback-table entries forward to the runtime's own ungated services: a call through the
// active BIOS backend, the plain block charge and the plain interrupt checks. Replaced by the
// overlay dispatcher.
#pragma once

#include <cstdint>

#include "psx_cpu.h"

extern "C" {

int overlay_loader_dispatch(CPUState* ctx, uint32_t pc);
int overlay_loader_call_native(CPUState* ctx, uint32_t pc);
int overlay_loader_is_candidate(uint32_t phys);
uint32_t psx_overlay_resident_crc_at(uint32_t phys, uint32_t* valid);
// 10 counters each, in the order miss_cached, no_unit, stale_bytes, outside_window, device_touch,
// native_off, diff_gate, rank, bad_entry, mod_entry_hook.
void overlay_loader_get_miss_reasons(uint64_t* above_kernel, uint64_t* kernel);

// Callback-table slots 0 to 3 and 16.
void overlay_dispatch_call_probed(CPUState* ctx, uint32_t target, uint32_t return_address);
void overlay_ci_wrapper(CPUState* ctx);
void overlay_ci_at_wrapper(CPUState* ctx, uint32_t resume_pc);
void overlay_cpu_charge(uint32_t cycles);
void psx_native_bad_entry(CPUState* ctx, uint32_t owner, uint32_t pc);

// What loader initialisation asks: nonzero while the session is sealed as interpreted-only, and
// while a dispatch is in progress (both refuse initialisation); forgetting that a dispatch was seen;
// reading the dispatcher's own switches (native block list, native execution, interrupt gating,
// shadow comparison, hot-function counting) once the cache is loaded.
int overlay_loader_session_interpreted_sealed(void);
int overlay_loader_dispatch_in_progress(void);
void overlay_loader_session_forget_dispatch_seen(void);
void overlay_dispatch_configure_from_env(void);
// Empties the dispatcher's miss cache; the loader calls it when its generation wraps.
void overlay_dispatch_miss_cache_clear(void);

}  // extern "C"
