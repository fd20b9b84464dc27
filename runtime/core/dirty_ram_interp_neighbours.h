// dirty_ram_interp_neighbours.h — the headers of the modules the interpreter calls, in one place:
// the bus and RAM geometry (memory), the guest clock, load timing, the instruction cache and the
// multiply/divide and GTE timing (psx_cycles), the dispatcher, the interrupt check and the traps,
// write tracking and kernel bless, the lockstep trace mode, the game code and the overlay loader, the GTE and PGXP, the host
// frame counter, the debug server's poll, the game-start marker and the fatal halt. Only the interpreter's own sources include it.
#pragma once

#include <cstdint>

#include "psx_cpu.h"
#include "runtime/core/bios_active.h"
#include "runtime/core/data_shards.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/frame_count.h"
#include "runtime/core/generated_code.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/kernel_patch_ranges.h"
#include "runtime/core/load_accel.h"
#include "runtime/core/load_timing.h"
#include "runtime/core/lockstep.h"
#include "runtime/core/memory.h"
#include "runtime/core/native_slots.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/core/traps.h"
#include "runtime/debug/crash_trace.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/diagnostics.h"
#include "runtime/devices/gte.h"
#include "runtime/devices/pgxp.h"

