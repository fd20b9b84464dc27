// overlay_loader_calls.h — the compiled-overlay loader's entries that the interpreter calls: run a
// resident compiled unit at a PC or as a call, tell whether a PC is a capture candidate, answer the
// CRC of the unit covering a PC, and the loader's reasons for leaving PCs to the interpreter.
//
// LEAST FORM (overlay_loader_calls_least.cpp): no overlay loader exists yet, so no unit is ever
// resident and every answer is the one a loader with nothing loaded gives. Replaced by the loader.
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

}  // extern "C"
