// mod_runtime_hooks.cpp — LEAST FORM (see mod_runtime_hooks.h): no mod handles a guest function or
// hooks an entry, instruction or access, and the function-entry context is kept as an opaque record.
#include "runtime/mods/mod_runtime_hooks.h"

namespace {
PsxModFunctionEntryContext s_entry_ctx;
}

extern "C" {
uint64_t g_mod_vblanks;

int psx_mod_dispatch_guest_function(CPUState*, uint32_t) { return 0; }
void mod_runtime_function_entry_context_save(PsxModFunctionEntryContext* out) {
    if (out) *out = s_entry_ctx;
}
void mod_runtime_function_entry_context_restore(const PsxModFunctionEntryContext* in) {
    if (in) s_entry_ctx = *in;
}
int psx_mod_function_entry_hook_running(void) { return 0; }
int psx_mod_function_entry_active(void) { return psx_mod_function_entry_hook_running(); }
int func_override_active(void) { return 0; }
int mod_hooks_in_host_output(void) { return 0; }
int psx_mod_function_entry(CPUState*, uint32_t) { return 0; }
int psx_mod_function_entry_has_hook(uint32_t) { return 0; }
void psx_mod_instruction(CPUState*, uint32_t, uint32_t) {}
uint32_t psx_mod_memory_address(CPUState*, uint32_t, uint32_t, uint32_t address) { return address; }
int psx_mod_try_function_replacement(CPUState*, uint32_t) { return 0; }
}
