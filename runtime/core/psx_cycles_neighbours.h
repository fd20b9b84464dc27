// psx_cycles_neighbours.h — the entries of other modules that the clock, the timing models and the
// load acceleration call or read.
//
// One include for all of them: the starvation watchdog and PC sample, the interrupt check, the
// idle-skip detector, the interpreter's pending load delay, interrupt-pump baseline and
// precise-slice flag, the post-load probe flag, netplay, and the generated-code nesting count.
// Main thread only.
#pragma once

#include <cstdint>

#include "psx_cpu.h"
#include "runtime/core/data_shards.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/generated_code.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/inert_stubs.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/lockstep.h"
#include "runtime/core/memory.h"
#include "runtime/core/netplay_slots.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/diagnostics.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/timers.h"
#include "runtime/gpu/dma.h"
#include "runtime/gpu/render_pass.h"
#include "runtime/mods/mod_runtime.h"
