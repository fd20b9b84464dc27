// exec_core_pending.h — TEMPORARY: the lockstep checker's name that the interrupt check uses,
// declared as that module will give it, until it is written; exec_core_pending.cpp holds a weak
// fallback so that the runtime links without it, and the real definition replaces it. The
// neighbours already merged are included from their own headers.
#pragma once

#include <cstdint>

#include "psx_cpu.h"
#include "runtime/core/data_shards.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/idle_skip.h"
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

}  // extern "C"
