// dirty_ram_interp_neighbours.h — the services of other modules that the interpreter calls.
//
// The interpreter (dirty_ram_interp.h) reaches the bus and RAM geometry (memory), the guest clock,
// load timing, the instruction cache and the multiply/divide and GTE timing (psx_cycles), the
// dispatcher, the interrupt check and the traps, write tracking, the overlay loader and the GTE. This
// header declares exactly what it uses of them, under the names those modules export.
//
// Until those modules are merged into this tree, dirty_ram_interp_neighbours.cpp gives each of these
// names its least working form as a weak definition; the owning module's definition replaces it at
// link time. Once every owner has landed, that file and the declarations here that the owners'
// headers carry go away.
#pragma once

#include <cstdint>

#include "psx_cpu.h"

// --- Guest memory (memory) -----------------------------------------------------------------------
extern uint8_t* g_psx_ram;     // host copy of guest RAM (8 MiB backing)
extern uint32_t g_psx_ram_size; // 0x200000 or 0x800000
extern uint32_t g_psx_ram_mask; // 0x1FFFFF or 0x7FFFFF
extern uint32_t i_stat;
uint32_t cycles_to_next_event(); // scheduled events: cycles until the next one is due
extern uint32_t i_mask;
extern uint64_t psx_hr_runtime_fast_loads[6]; // bytes, halves, words served from RAM directly
extern int g_ds_recording;                    // data-shard recording in progress

// --- Guest clock, load timing, icache, multiply/divide and GTE timing (psx_cycles) --------------
void psx_cyc_charge(uint32_t n);
uint64_t psx_get_cycle_count();
int psx_load_delay_enabled();
uint32_t psx_cyc_load_word_slow(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t mask);
uint16_t psx_cyc_load_half_slow(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t mask);
uint8_t psx_cyc_load_byte(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t mask);
uint32_t psx_cyc_lwc2_read(CPUState* cpu, uint32_t address);
uint8_t psx_mult_latency_s(int32_t x);
uint8_t psx_mult_latency_u(uint32_t x);
void psx_muldiv_set(CPUState* cpu, uint32_t latency);
void psx_muldiv_stall(CPUState* cpu);
void psx_gte_stall(CPUState* cpu);
void psx_gte_read(CPUState* cpu, uint32_t reg);
int psx_icache_enabled();
void psx_icache_fetch(CPUState* cpu, uint32_t pc);

// --- Dispatcher, interrupt check, exceptions, traps (dispatcher) ---------------------------------
typedef int (*PsxFuncOverrideHook)(CPUState* ctx, uint32_t phys);
extern int g_psx_dispatch_depth;
extern int g_psx_call_bail;
extern PsxFuncOverrideHook g_psx_func_override_hook;
extern uint32_t g_debug_last_store_pc;
void psx_dispatch_call(CPUState* ctx, uint32_t pc, uint32_t return_pc);
void psx_check_interrupts(CPUState* ctx);
void psx_check_interrupts_at(CPUState* ctx, uint32_t resume_pc);
int psx_interrupts_checked_at_current_cycle(uint32_t pc);
int psx_rfe_mark_escape();
void psx_rfe_escape_check(CPUState* ctx);
int psx_rfe_escape_pending();
int psx_in_exception();
int psx_deferred_switch_pending();
void psx_exception_longjmp();
// Resume PC published by the unmapped-PC trap for an interrupt handler that returned
// asynchronously; 0 when none.
uint32_t psx_async_return_resume_pc();
int psx_syscall(CPUState* ctx);
void psx_break(CPUState* ctx, uint32_t code, uint32_t pc);
int psx_break_enter_guest_vector(CPUState* ctx, uint32_t pc);
void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp);
[[noreturn]] void psx_fatal_halt(const char* message);

// --- Write tracking and kernel bless (dispatcher) ------------------------------------------------
extern uint32_t g_text_image_lo;        // start of the game's text image (RAM offset)
extern uint32_t g_overlay_region_floor; // first RAM offset above the text image
int dirty_ram_is_dirty(uint32_t address);
void dirty_ram_mark_executable_range(uint32_t address, uint32_t length);
// Nonzero when a kernel patch range ends exactly at `pc` and that kernel body is blessed as
// dispatchable, so an interpreted run may hand the kernel code back to the compiled kernel there.
int psx_kernel_patch_handoff_ok(uint32_t pc);

// --- Overlay loader (native game code) -----------------------------------------------------------
int overlay_loader_dispatch(CPUState* ctx, uint32_t pc);
int overlay_loader_call_native(CPUState* ctx, uint32_t pc);
int overlay_loader_is_candidate(uint32_t phys);
uint32_t psx_overlay_resident_crc_at(uint32_t phys, uint32_t* valid);
void overlay_loader_get_miss_reasons(uint64_t* above_kernel, uint64_t* kernel);

// --- Host frame loop ---------------------------------------------------------------------------
uint32_t psx_host_frame_count(); // low 32 bits of the host frame counter

// --- GTE -----------------------------------------------------------------------------------------
uint32_t gte_read_data(CPUState* ctx, uint32_t reg);
uint32_t gte_read_ctrl(CPUState* ctx, uint32_t reg);
void gte_write_data(CPUState* ctx, uint32_t reg, uint32_t value);
void gte_write_ctrl(CPUState* ctx, uint32_t reg, uint32_t value);
void gte_execute(CPUState* ctx, uint32_t command);
void gte_precision_store_word(uint32_t address, uint32_t reg);
