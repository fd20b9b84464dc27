// exec_core_pending.h — TEMPORARY: the interpreter's, the cycle stepping's and the idle-skip
// detector's names that the dispatcher, the interrupt check and the traps use, declared as those
// modules give them, until their own headers are merged into this branch. exec_core_pending.cpp
// holds weak fallbacks so that this branch links on its own; the real definitions replace them.
// The neighbours already merged are included from their own headers.
#pragma once

#include <cstdint>

#include "psx_cpu.h"
#include "runtime/core/data_shards.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/lockstep.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/gpu/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/state/crc32.h"

extern "C" {

// Instruction step (cycle stepping).
void psx_cyc_step(CPUState* ctx, uint32_t operand_mask);

// Interpreter (RAM path).
int dirty_ram_dispatch(CPUState* ctx, uint32_t pc, uint32_t return_pc);
void dirty_ram_ld_delay_flush(CPUState* ctx);
extern int g_dirty_interp_active;
extern int g_exec_phase;
extern uint32_t g_async_rfe_resume_pc;

// Lockstep checker.
void ls_note_exception_entry(CPUState* ctx, uint32_t epc);

// Idle-skip detector.
int psx_idle_skip_is_enabled(void);
void psx_idle_note_check(CPUState* ctx, uint32_t pc);

}  // extern "C"
