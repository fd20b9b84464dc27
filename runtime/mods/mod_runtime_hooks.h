// mod_runtime_hooks.h — hook dispatch: where the active plugins' callbacks meet the running guest.
//
// The dispatcher, the interpreter and compiled overlay code (through the overlay callback table)
// call the entry points below at the moments the guest reaches a hook: a guest function in the
// reserved range, a function entry on the RAM path, a hooked instruction before it is decoded, a
// hooked load or store once its effective address is known. The SPU calls the PCM mix after each
// block and the GPU's VBlank tick calls `mod_runtime_on_vblank`. Callers test the counts first, so
// a run without hooks pays one load and one branch; lookups bisect one contiguous array sorted by
// physical address and never allocate.
//
// Every callback runs inside a saved-and-restored callback context (current plugin, current CPU
// context, finish flag, entry and replacement depths) that the guest interface reads. A callback
// that throws is not allowed to unwind through the dispatcher, the interpreter or generated code:
// the context is restored and the run stops through `psx_fatal_halt`, naming the plugin and the
// exception. An instruction hook that changes the next PC stops the run the same way.
//
// Under the netplay own-view plan hooks may only change what the local player sees: outside a
// local-view render transaction only host-output hooks run, on a copy of the CPU context whose
// reads have no side effects and whose writes are dropped.
//
// Function replacements (`psx_mod_set_function_replacement`) are consulted on the RAM path after
// the function-entry hooks; plugin overrides (`psx_mod_register_function_override`) are armed into
// the override table of func_override.h by plugin activation (mod_activation.h).
// Main (emulation) thread only; no locks.
#pragma once

#include <cstdint>

#include "psx_cpu.h"
#include "runtime/core/dispatcher.h"
#include "runtime/mods/func_override.h"

extern "C" {

// The counts the callers test live with the dispatcher (dispatcher.h): guest functions, entry hooks
// of the plan's plugins plus the game's netplay entry hooks, instruction plus memory-address hooks,
// and function replacements; each is 0 exactly when its kind has none.
// Guest VBlanks since start (the mod counters stamp their updates with it).
extern uint64_t g_mod_vblanks;

// 1: a plugin's host code replaced the guest function (the guest caller continues at GPR 31).
int psx_mod_dispatch_guest_function(CPUState* ctx, uint32_t pc);
// 1: an entry hook (or a game netplay filter) finished the function.
int psx_mod_function_entry(CPUState* ctx, uint32_t pc);
// Whether compiled code must leave this PC to the RAM path, where the entry hooks run.
int psx_mod_function_entry_has_hook(uint32_t pc);
void psx_mod_instruction(CPUState* ctx, uint32_t pc, uint32_t word);
// The effective address the access is to use (a result with other low two bits is counted and
// ignored).
uint32_t psx_mod_memory_address(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t address);
// Whether an instruction or memory-address hook lies in [begin, end); the second form leaves out
// instruction hooks that compiled code handles itself (the `handled` descriptors). Both answer 1
// for arguments they cannot judge.
struct PsxModHandledInstructionHook {
    uint32_t address;
    uint32_t word;
    void (*callback)(CPUState* cpu, uint32_t pc);
};
int psx_mod_instruction_range_has_hook(uint32_t begin, uint32_t end);
int psx_mod_instruction_range_has_unhandled_hook(uint32_t begin, uint32_t end,
                                                  const PsxModHandledInstructionHook* handled, uint32_t count);
// The SPU's PCM overlay while any active plugin mixes audio.
void mix_plugin_pcm(int16_t* samples, uint32_t count);

void mod_runtime_function_entry_context_save(ModFunctionEntryContext* out);
void mod_runtime_function_entry_context_restore(const ModFunctionEntryContext* in);
// Nonzero while an ordinary function-entry hook runs (the interrupt check waits).
int psx_mod_function_entry_hook_running(void);
// Nonzero while a function-entry hook, an override or a replacement runs (save states wait).
int psx_mod_function_entry_active(void);
// Nonzero while a host-output hook runs on its own-view copy of the CPU context: the flat functions
// of the guest interface answer 0 or do nothing then, so such a hook cannot change the game.
int mod_hooks_in_host_output(void);
// From a function-entry callback: finish the guest function (1), when `cpu` is the callback's own.
int psx_mod_finish_function(CPUState* cpu);

// The game's own netplay entry hooks (kept with the entry hooks, run after them, with no plugin).
typedef void (*PsxGameEntryFn)(CPUState* cpu, uint32_t pc);
typedef int (*PsxGameFilterFn)(CPUState* cpu, uint32_t pc);
int psx_game_register_netplay_function_entry(uint32_t address, PsxGameEntryFn fn);
int psx_game_register_netplay_function_filter(uint32_t address, PsxGameFilterFn fn);

// Function replacements (RAM path only), 64 slots. A null function empties the address's slot.
typedef int (*PsxModReplacementFn)(CPUState* cpu, uint32_t pc);
int psx_mod_set_function_replacement(uint32_t address, PsxModReplacementFn fn);
// 1: the replacement ran and the guest caller continues at the GPR 31 it had before.
int psx_mod_try_function_replacement(CPUState* ctx, uint32_t pc);
// 1: a replacement is set for the PC (compiled code leaves it to the RAM path).
int psx_mod_function_replacement_at(uint32_t pc);
int psx_mod_function_replacement_depth(void);
void psx_mod_function_replacement_restore_depth(int depth);
void psx_mod_clear_function_replacements(void);

// A plugin's function override ("plugin-id:own-name"), armed at activation while the plugin is in
// the plan. Guard bytes are `guard_count` little-endian instruction words. 1 stored, 0 refused.
int psx_mod_register_function_override(const char* name, uint32_t address, FuncOverrideFn fn,
                                       const void* guard_bytes, uint32_t guard_count, int32_t cycles);

}  // extern "C"
