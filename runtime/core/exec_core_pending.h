// exec_core_pending.h — TEMPORARY: the lockstep checker's and the idle-skip detector's names that
// the interrupt check uses, declared as those modules will give them, until they are written;
// exec_core_pending.cpp holds weak fallbacks so that the runtime links without them, and the real
// definitions replace them. The neighbours already merged are included from their own headers.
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

// Lockstep checker.
void ls_note_exception_entry(CPUState* ctx, uint32_t epc);

// Idle-skip detector.
int psx_idle_skip_is_enabled(void);
void psx_idle_note_check(CPUState* ctx, uint32_t pc);

}  // extern "C"
