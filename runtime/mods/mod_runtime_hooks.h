// mod_runtime_hooks.h — the mod runtime's entry points that the dispatcher, the interrupt check,
// the scheduler and compiled overlay code (through the overlay callback table) call.
//
// LEAST FORM: the mod runtime is not written yet; no guest-function handler or hook exists and the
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
// Nonzero while a mod function entry, override or replacement runs (save states wait), and while a
// function override alone runs.
int psx_mod_function_entry_active(void);
int func_override_active(void);
// Nonzero while a host-output hook runs on its own-view copy of the CPU context: the flat functions
// of the guest interface answer 0 or do nothing then, so such a hook cannot change the game.
int mod_hooks_in_host_output(void);

// Guest VBlanks since start (the mod counters stamp their updates with it).
extern uint64_t g_mod_vblanks;

// The hooks that interpreted and compiled guest code run (compiled code through its callback table):
// the function-entry hooks of a guest function (1: a hook finished the function), whether one is
// set, the instruction hooks at a PC, the memory-address hooks of an access (the address to use),
// and a mod's replacement of a guest function (1: it ran). No mod hooks anything here.
int psx_mod_function_entry(CPUState* ctx, uint32_t pc);
int psx_mod_function_entry_has_hook(uint32_t pc);
void psx_mod_instruction(CPUState* ctx, uint32_t pc, uint32_t word);
uint32_t psx_mod_memory_address(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t address);
int psx_mod_try_function_replacement(CPUState* ctx, uint32_t pc);

}  // extern "C"
