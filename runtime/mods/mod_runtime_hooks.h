// mod_runtime_hooks.h — the mod runtime's entry points that the dispatcher, the interrupt check and
// the scheduler call.
//
// LEAST FORM: the mod runtime is not written yet; no guest-function handler exists and the
// function-entry context is an empty record. Replaced by the mod runtime.
#pragma once

#include <cstdint>

#include "psx_cpu.h"

extern "C" {

// The mod runtime's function-entry context, saved around exception handlers and reset by escapes.
struct PsxModFunctionEntryContext {
    uint32_t words[8];
};

int psx_mod_dispatch_guest_function(CPUState* ctx, uint32_t pc);
void mod_runtime_function_entry_context_save(PsxModFunctionEntryContext* out);
void mod_runtime_function_entry_context_restore(const PsxModFunctionEntryContext* in);
int psx_mod_function_entry_hook_running(void);

}  // extern "C"
