// dirty_ram_interp_neighbours.h — the services of other modules that the interpreter calls.
//
// The interpreter (dirty_ram_interp.h) reaches the bus and RAM geometry (memory), the guest clock,
// load timing, the instruction cache and the multiply/divide and GTE timing (psx_cycles), the
// dispatcher, the interrupt check and the traps, write tracking, the overlay loader and the GTE. This
// header gathers their headers and declares, under the names those modules will export, what is not
// in this tree yet. dirty_ram_interp_neighbours.cpp gives those names their least working forms as
// weak definitions, which the owning modules' definitions replace at link time; both shrink as the
// owners land.
#pragma once

#include <cstdint>

#include "psx_cpu.h"
#include "runtime/core/data_shards_hooks.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/generated_code.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/kernel_patch_ranges.h"
#include "runtime/core/load_accel.h"
#include "runtime/core/load_timing.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/core/traps.h"
#include "runtime/debug/crash_trace.h"
#include "runtime/native/bios_registry.h"

extern "C" {

// --- Memory and the interrupt controller (not yet in this tree) --------------------------------
extern uint8_t* g_psx_ram;
extern uint32_t g_psx_ram_mask;
extern uint32_t g_psx_ram_size;
extern uint32_t i_stat;
extern uint32_t i_mask;

// --- Scheduled events (interrupt controller; not yet in this tree) -----------------------------
uint32_t cycles_to_next_event(void);

// --- Overlay loader (native game code; not yet in this tree) -----------------------------------
int overlay_loader_dispatch(CPUState* ctx, uint32_t pc);
int overlay_loader_call_native(CPUState* ctx, uint32_t pc);
int overlay_loader_is_candidate(uint32_t phys);
uint32_t psx_overlay_resident_crc_at(uint32_t phys, uint32_t* valid);
void overlay_loader_get_miss_reasons(uint64_t* above_kernel, uint64_t* kernel);

// --- Host frame loop ----------------------------------------------------------------------------
uint32_t psx_host_frame_count(void); // low 32 bits of the host frame counter

// --- GTE ------------------------------------------------------------------------------------------
uint32_t gte_read_data(CPUState* ctx, uint32_t reg);
uint32_t gte_read_ctrl(CPUState* ctx, uint32_t reg);
void gte_write_data(CPUState* ctx, uint32_t reg, uint32_t value);
void gte_write_ctrl(CPUState* ctx, uint32_t reg, uint32_t value);
void gte_execute(CPUState* ctx, uint32_t command);
void gte_precision_store_word(uint32_t address, uint32_t reg);

}  // extern "C"
