// dispatcher_state.cpp — the dispatcher's process-wide state: depth, call bail, counters and hook
// slots, the text translation's two switches among them. Kept apart from the dispatch loop so that
// modules reading this state (the interrupt check, the scheduler, diagnostics) link without a
// generated dispatch table.
#include "runtime/core/dispatcher.h"

extern "C" {
int g_psx_dispatch_depth;
int g_psx_call_bail;
int g_psx_span_abort;
uint64_t g_psx_bail_first;
uint64_t g_psx_bail_resolved;
uint64_t g_psx_bail_flattened;
uint64_t g_dispatch_static_hits;
uint32_t g_debug_current_func_addr;
int g_psx_cps_mode;
int g_psx_mod_guest_functions;
int g_psx_mod_function_entry_hooks;
int g_psx_mod_instruction_hooks;
int g_psx_mod_function_replacements;
PsxModInterpreterHooks g_psx_mod_interpreter_hooks;
PsxModMachineHooks g_psx_mod_machine_hooks;
int (*g_psx_mod_local_view_scope)(void);
PsxDispatchHookFn g_psx_bios_hle_hook;
PsxDispatchHookFn g_psx_func_override_hook;

void psx_cps_mark_bios_ctor(void) { g_psx_cps_mode = 1; }
}

namespace xlate {
std::atomic<bool> g_capture_on{false};
std::atomic<bool> g_apply_armed{false};
}  // namespace xlate
