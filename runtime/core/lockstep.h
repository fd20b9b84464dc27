// lockstep.h — lockstep checks between compiled and interpreted code.
//
// One bus-access trace serves three checks: the overlay loader's shadow diff (an interpreted run is
// recorded, then replayed with compiled code), the block lockstep (each compiled block's traffic is
// recorded and the block replayed through the interpreter at the next leader) and the function
// lockstep (a compiled function is recorded from entry to exit and replayed through the interpreter,
// registers compared too). In record mode the bus passes every guest access through the hooks,
// which trace it; in replay mode the hooks answer loads from the trace and memory is not touched.
//
// Callers: the memory bus (hooks), the overlay loader (shadow), compiled code (leaders, function
// entry and exit), the interrupt entry (exception note), the debug server (windows, JSON).
// Emulation thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "psx_cpu.h"

extern "C" {

extern int g_ls_mode;              // 0 off, 1 record, 2 replay
extern int g_ls_replay_active;     // set during interpreter replays
extern int g_ls_suppress_record;   // above 0: the bus neither records nor replays
// Block-interest word of generated code: bit 2 asks compiled code to report every block leader,
// bit 3 (a function window is set) to report the entries and returns of the game's functions.
// Generated code finds either in the quiet state of its view (generated_code.h).
extern uint32_t g_ls_block_interest;
inline constexpr uint32_t kLsBlockInterestLeaders = 1u << 2;
inline constexpr uint32_t kLsBlockInterestFunctions = 1u << 3;

// --- Bus side --------------------------------------------------------------------------------------
// Width in bytes (1, 2, 4). Returns the value the load uses.
uint32_t ls_read_hook(uint32_t address, uint32_t width, uint32_t value);
void ls_write_hook(uint32_t address, uint32_t width, uint32_t value);
void ls_suppress_begin(void);
void ls_suppress_end(void);
// Clears the suppression count (after a state restore).
void ls_suppress_reset(void);
// The interrupt entry took an exception: a function check in progress cannot be compared, and the
// shadow notes it. Counted in g_ls_exception_entries.
void ls_note_exception_entry(CPUState* ctx, uint32_t epc);
extern uint64_t g_ls_exception_entries;

// --- Shadow (the overlay loader's native/interpreter diff) -----------------------------------------
int ls_shadow_record_begin(void);
int ls_shadow_record_end(uint32_t* count, int* saw_exception);
// The run being recorded cannot be replayed (an isolated-cache store happened).
void ls_shadow_record_unreplayable(void);
int ls_shadow_replay_begin(void);
int ls_shadow_replay_end(uint32_t* index, uint32_t* kind, uint32_t* pc, uint32_t* address, uint32_t* expected,
                         uint32_t* actual);
void ls_shadow_abort(void);

// --- Block and function lockstep ------------------------------------------------------------------
// Frame windows [lo, hi]; a block window with hi 0 is off. Returns the new block-interest word.
uint32_t ls_set_window(uint32_t lo, uint32_t hi);
void ls_set_record_only(int flag);
void ls_func_set_window(uint32_t lo, uint32_t hi);
void ls_func_set_record_only(int flag);

CPUState* ls_at_leader(uint32_t leader_pc, CPUState* ctx);
void ls_func_enter(uint32_t pc, int flag);
void ls_func_exit(uint32_t pc, CPUState* final_ctx, int flag);
// The game's compiled functions at their entry and at a return (`pc` the function's entry): the
// entry reports the function and, when its check starts, the entry as the first leader; a return
// ends the check only when it is the checked call's own.
void ls_func_enter_at(uint32_t pc, CPUState* ctx);
void ls_func_return_at(uint32_t pc, CPUState* ctx);

// JSON objects of the two divergence records (one line, no newline); the length written.
int ls_get_diverge_json(char* buffer, size_t size);
int ls_get_func_json(char* buffer, size_t size);

}  // extern "C"
