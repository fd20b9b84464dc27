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
#include "runtime/core/load_accel.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/lockstep.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/gpu/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/state/crc32.h"

extern "C" {

// Interpreter: the exception entry clears its published safe-resume PC for the handler's duration
// and puts it back after (the interpreter keeps the latch and its getters).
void dirty_ram_safe_resume_set(uint32_t pc, int site);

// Lockstep checker.
void ls_note_exception_entry(CPUState* ctx, uint32_t epc);

// Idle-skip detector.
int psx_idle_skip_is_enabled(void);
void psx_idle_note_check(CPUState* ctx, uint32_t pc);

}  // extern "C"
