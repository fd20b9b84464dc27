// psx_cycles_neighbours.h — the entries of other modules that the clock, the timing models and the
// load acceleration call or read.
//
// Modules that exist are included. The rest are declared here as their owners name them: the
// starvation watchdog, PC sample and interrupt check (dispatcher); the interpreter's pending load
// delay, interrupt-pump baseline and precise-slice flag; the machine-state probe; netplay; the
// generated-code nesting count. Until an owner is linked in, psx_cycles_neighbours.cpp supplies a
// least form that yields to the owner's definition.
// Main thread only.
#pragma once

#include <cstdint>

#include "psx_cpu.h"
#include "runtime/core/data_shards.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/lockstep.h"
#include "runtime/core/memory.h"
#include "runtime/debug/debug_server.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/timers.h"
#include "runtime/gpu/dma.h"
#include "runtime/gpu/render_pass.h"
#include "runtime/mods/mod_runtime.h"

extern "C" {

void starvation_watchdog_check(void);
void starvation_ring_pc_sample(uint32_t pc);
void psx_check_interrupts_at(CPUState* ctx, uint32_t resume_pc);

void dirty_ram_ld_delay_discard(void);
void dirty_ram_irq_ambient_resync_after_restore(void);

int psx_netplay_active(void);
void psx_netplay_pump(void);

extern int g_psx_cyc_bb_defer;
extern int g_plp_cycle_diag;
extern int g_precise_mode;

}  // extern "C"
