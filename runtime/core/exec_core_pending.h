// exec_core_pending.h — TEMPORARY: names of the memory bus, the guest clock and the interpreter that
// the dispatcher, the interrupt check, the scheduler and the traps use, declared as those modules
// give them, until their own headers are merged into this branch. exec_core_pending.cpp holds weak
// fallbacks so that this branch links on its own; the real definitions replace them.
// Remove both files when memory.h, interrupts.h, the cycle stepping and idle-skip parts of the clock, and dirty_ram_interp.h
// are here.
#pragma once

#include <cstdint>

#include "psx_cpu.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"

extern "C" {

// Memory bus.
extern uint8_t* g_psx_ram;
extern uint8_t* g_psx_scratchpad;
extern uint32_t g_psx_ram_mask;
extern uint32_t g_psx_ram_size;
uint32_t psx_read_word(uint32_t address);
uint16_t psx_read_half(uint32_t address);
uint8_t psx_read_byte(uint32_t address);
void psx_write_word(uint32_t address, uint32_t value);
void psx_write_half(uint32_t address, uint16_t value);
void psx_write_byte(uint32_t address, uint8_t value);
void psx_host_write_word(uint32_t address, uint32_t value);
int psx_peek_word(uint32_t address, uint32_t* out);
uint8_t* memory_get_scratchpad_ptr(void);
const uint8_t* memory_get_bios_ptr(void);

// Interrupt controller.
extern uint32_t i_stat;
extern uint32_t i_mask;
void psx_irq_refresh_cause_ip2(void);
void interrupts_service_scheduled_events(void);

// GPU / DMA.
void gpu_vblank_flush_present(void);
extern int g_dma_exec_depth;

// Instruction step (cycle stepping).
void psx_cyc_step(CPUState* ctx, uint32_t operand_mask);

// Interpreter (RAM path).
int dirty_ram_dispatch(CPUState* ctx, uint32_t pc, uint32_t return_pc);
void dirty_ram_ld_delay_flush(CPUState* ctx);
extern int g_dirty_interp_active;
extern int g_exec_phase;
extern uint32_t g_async_rfe_resume_pc;
extern uint32_t g_dirty_ram_exec_page_bitmap[64];
extern uint8_t g_dirty_ram_exec_pc_bitmap[256 * 1024];
extern uint8_t g_dirty_ram_dispatch_pc_bitmap[256 * 1024];
extern uint8_t g_dirty_ram_dispatch_seg_bitmap[3 * 256 * 1024];

// Lockstep checker (interpreter).
extern int g_ls_mode;
void ls_suppress_begin(void);
void ls_suppress_end(void);
void ls_note_exception_entry(CPUState* ctx, uint32_t epc);

// Idle-skip detector.
int psx_idle_skip_is_enabled(void);
void psx_idle_note_check(CPUState* ctx, uint32_t pc);

// CRC-32 (machine state).
uint32_t crc32_compute(const void* data, uint32_t length);

}  // extern "C"
