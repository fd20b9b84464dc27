// dispatcher.h — maps guest PCs to native code and keeps control in one loop.
//
// Every native guest function (generated BIOS code, compiled overlays, hooks) runs one guest function
// or resume point, leaves the next guest PC in CPUState::next_pc and returns here; nothing generated
// calls another generated function. Two entry styles:
//   - a plain dispatch (return_pc 0) runs until the code hands back next_pc 0;
//   - a dispatch call runs a guest subroutine until control comes back to return_pc on the entry
//     stack, so host code (BIOS HLE, mods, exception delivery, the interpreter) can call guest code.
// Each PC is offered, in this order, to: mod guest functions, the BIOS HLE hook, the call-vector stubs
// at 0xA0/0xB0/0xC0, the function-override hook, the generated dispatch table, the RAM path
// (`dirty_ram_dispatch`: compiled overlays, mod entry hooks, the interpreter) and last the trap for
// unmapped PCs.
//
// Callers: the backend registry's `psx_dispatch`/`psx_dispatch_call` (through the built-in backend's
// `VesBIOS_psx_dispatch`/`VesBIOS_psx_dispatch_call`), exception entry, the scheduler.
// Main (emulation) thread only.
#pragma once

#include <atomic>
#include <cstdint>

#include "psx_bios_backend.h"
#include "psx_cpu.h"

extern "C" {

// The generated dispatch table of the built-in BIOS (sorted ascending by key) and its row count,
// both constant data of the generated BIOS unit. The generator emits them as
//   extern "C" const PsxDispatchEntry dispatch_table[] = {...};
//   extern "C" const uint32_t dispatch_table_rows = N;
// A test links its own fixture table under the same names.
extern const PsxDispatchEntry dispatch_table[];
extern const uint32_t dispatch_table_rows;

// The table the dispatcher searches: the built-in BIOS registers its table before main (a test
// its fixture's); none registered, the dispatcher finds no row. The rows must stay constant and
// be registered before the first lookup, which builds an index of them for good.
void psx_dispatch_table_register(const PsxDispatchEntry* rows, uint32_t count);

// A hook returns nonzero when it handled the PC (phys = pc & 0x1FFFFFFF).
typedef int (*PsxDispatchHookFn)(CPUState* ctx, uint32_t phys);

void psx_dispatch_impl(CPUState* ctx, uint32_t pc, uint32_t return_pc);
void VesBIOS_psx_dispatch(CPUState* ctx, uint32_t pc);
uintptr_t VesBIOS_psx_dispatch_call(CPUState* ctx, uint32_t pc, uint32_t return_pc);

// Static initializer of the BIOS dispatch unit: sets g_psx_cps_mode to 1.
void psx_cps_mark_bios_ctor(void);

// Table search with the folded key; null when absent (exposed for diagnostics and tests). ROM and
// kernel keys are answered from an index built on first use, other keys from remembered answers;
// both are sound only because the table is constant linked data: code that ever swaps or edits the
// table must rebuild and empty them too.
PsxGuestFn psx_dispatch_table_find(uint32_t key);
// The search it makes, over any `n` rows sorted ascending by key: the row holding `key`, or null.
const PsxDispatchEntry* psx_dispatch_rows_find(const PsxDispatchEntry* rows, uint32_t n, uint32_t key);

extern int g_psx_dispatch_depth;  // activations of psx_dispatch_impl on the host stack
extern int g_psx_call_bail;       // a dispatch call could not complete as a call
// Raised while a render pass stops its span (watchdog, refused device read): the call bail is then
// an order to unwind to the span, which no dispatch level may resolve or flatten away.
extern int g_psx_span_abort;
extern uint64_t g_psx_bail_first;
extern uint64_t g_psx_bail_resolved;
extern uint64_t g_psx_bail_flattened;
extern uint64_t g_dispatch_static_hits;
extern uint32_t g_debug_current_func_addr;  // table key of the native function being entered
extern int g_psx_cps_mode;

// Hook slots, filled and emptied by their owners between dispatches.
extern int g_psx_mod_guest_functions;           // mods: guest-function handlers installed
extern int g_psx_mod_function_entry_hooks;      // mods: function-entry hooks active
extern int g_psx_mod_instruction_hooks;         // mods: instruction and memory-address hooks active
extern int g_psx_mod_function_replacements;     // mods: function replacements in use
// The mods' hooks on the RAM path and in the interpreter, installed by the mod runtime; called only
// while the matching count above is nonzero.
struct PsxModInterpreterHooks {
    int (*function_entry)(CPUState* ctx, uint32_t pc);   // 1: a hook finished the function
    int (*has_function_entry_hook)(uint32_t pc);
    int (*try_function_replacement)(CPUState* ctx, uint32_t pc);  // 1: the replacement ran
    void (*instruction)(CPUState* ctx, uint32_t pc, uint32_t word);
    uint32_t (*memory_address)(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t address);
};
extern PsxModInterpreterHooks g_psx_mod_interpreter_hooks;
// The mod runtime's saved callback context (runtime/mods/mod_runtime_hooks.h): around every plugin
// callback, around guest exception handlers (which leave by long jumps) and reset to all zero by
// scheduler escapes.
struct ModFunctionEntryContext {
    int32_t function_entry_depth;
    int32_t replacement_depth;
    const void* plugin; // the plan's plugin entry
    CPUState* cpu;
    uint32_t finish;
    uint32_t reserved; // 0; no padding, so records compare bytewise
};
// The rest of the mod runtime that the machine calls, installed with the hooks above; each member is
// the mod function of the same name. Unset (no mod runtime): no guest-function handler, nothing to
// save or restore, no hook running, never in a host-output scope.
struct PsxModMachineHooks {
    int (*dispatch_guest_function)(CPUState* ctx, uint32_t pc);  // asked while g_psx_mod_guest_functions
    void (*function_entry_context_save)(ModFunctionEntryContext* out);
    void (*function_entry_context_restore)(const ModFunctionEntryContext* in);
    int (*function_entry_hook_running)(void);
    int (*host_output_scope)(void);
    void (*counter_add)(const char* name, uint32_t delta);  // psx_mod_counter_add
};
extern PsxModMachineHooks g_psx_mod_machine_hooks;
// Whether a local-view render transaction runs (the render passes fill the slot; null: none runs),
// asked by the mods' entry hooks.
extern int (*g_psx_mod_local_view_scope)(void);
// Whether a mod's host-output hook runs, when the guest interface must change nothing.
inline int psx_mod_hooked_host_output_scope(void) {
    return g_psx_mod_machine_hooks.host_output_scope && g_psx_mod_machine_hooks.host_output_scope();
}
// Adds to a mod counter (the render passes' and the GTE's statistics).
inline void psx_mod_hooked_counter_add(const char* name, uint32_t delta) {
    if (g_psx_mod_machine_hooks.counter_add) g_psx_mod_machine_hooks.counter_add(name, delta);
}
extern PsxDispatchHookFn g_psx_bios_hle_hook;   // BIOS HLE
extern PsxDispatchHookFn g_psx_func_override_hook;  // function overrides

}  // extern "C"

namespace xlate {
// The text translation's two switches (runtime/ui/text_xlate.h), kept here with the hook slots:
// the per-dispatch hook tests them at every dispatch. Untranslated text is captured; the tables
// are applied.
extern std::atomic<bool> g_capture_on;
extern std::atomic<bool> g_apply_armed;
}  // namespace xlate

// Fixed layout of the built-in BIOS (the project's image keeps it).
inline constexpr uint32_t kPsxKernelRamLo = 0x500;
inline constexpr uint32_t kPsxKernelRamHi = 0x4B9F;  // inclusive
inline constexpr uint32_t kPsxKernelRomLo = 0x1FC1E4D4;
inline constexpr uint32_t kPsxKernelRomHi = 0x1FC22B73;  // inclusive
inline constexpr uint32_t kPsxKernelRomToRam = 0x1FC1DFD4;
inline constexpr uint32_t kPsxPayloadRamLo = 0x30000;
inline constexpr uint32_t kPsxPayloadRamHi = 0x43D43;  // inclusive
inline constexpr uint32_t kPsxPayloadRamToRom = 0x1FBDA500;

extern "C" {
extern uint32_t g_psx_ram_mask;  // the memory bus's RAM size mask

// The folded table key of a PC (RAM mirrors folded, payload to ROM key, ROM kernel to RAM key).
// Inline: every hop of a dispatch loop asks it.
inline uint32_t psx_dispatch_table_key(uint32_t pc) {
    const uint32_t phys = pc & 0x1FFFFFFF;
    if ((pc & 0x1F800000) == 0) {
        uint32_t key = phys & g_psx_ram_mask;
        if (key >= kPsxPayloadRamLo && key <= kPsxPayloadRamHi) key += kPsxPayloadRamToRom;
        return key;
    }
    if (phys >= kPsxKernelRomLo && phys <= kPsxKernelRomHi) return phys - kPsxKernelRomToRam;
    return phys;
}
}  // extern "C"
