// psx_cycles_neighbours.h — the entries of other modules that the clock, the timing models and the
// load acceleration call or read, declared as their owners name them.
//
// Owners: guest memory and the bus; the interrupt controller and the devices (SIO, CD-ROM, DMA, root counters, SPU sample
// events); the starvation watchdog and PC sample and the interrupt check (dispatcher); the idle-skip
// detector; the interpreter's pending load delay, interrupt-pump baseline, precise-slice flag and
// lockstep mode; data-shard recording; the debug server's RAM read watch; the DMA controller's
// execution depth; the mod runtime's host-output scope; the machine-state probe; netplay. Until an
// owner is linked in, psx_cycles_neighbours.cpp supplies a least form that yields to the owner's
// definition. Main thread only.
#pragma once

#include <cstdint>

#include "psx_cpu.h"

extern "C" {

void starvation_watchdog_check(void);
void starvation_ring_pc_sample(uint32_t pc);
void psx_check_interrupts_at(CPUState* ctx, uint32_t resume_pc);

void psx_idle_skip_reset_after_restore(void);
void dirty_ram_ld_delay_discard(void);
void dirty_ram_irq_ambient_resync_after_restore(void);

int psx_mod_host_output_scope(void);
int psx_netplay_active(void);
void psx_netplay_pump(void);

// Devices and the interrupt controller.
uint32_t interrupts_cycles_to_vblank(void);
void interrupts_advance_cycles(uint32_t n);
void interrupts_service_scheduled_events(void);
uint32_t cycles_to_next_event(void);
uint32_t psx_spu_sample_event_cycles_to_next(void);
void psx_spu_sample_event_service(void);
extern uint32_t i_mask;
uint32_t timers_cycles_to_irq(uint32_t mask);
void timers_advance(uint32_t cycles);
uint32_t cdrom_cycles_to_irq(uint32_t mask);
void cdrom_advance(uint32_t cycles);
int cdrom_load_in_progress(void);
uint32_t dma_cycles_to_internal_event(void);
uint32_t dma_cycles_to_deliverable_irq(uint32_t mask);
void dma_advance(uint32_t cycles);
uint32_t sio_cycles_to_irq(uint32_t mask);
void sio_advance(uint32_t cycles);

// Guest memory.
extern uint8_t* g_psx_ram;
extern uint32_t g_psx_ram_mask;
uint32_t psx_read_word(uint32_t address);
uint16_t psx_read_half(uint32_t address);
uint8_t psx_read_byte(uint32_t address);

extern int g_psx_cyc_bb_defer;
extern uint32_t g_debug_last_store_pc;
extern int g_plp_cycle_diag;
extern int g_precise_mode;
extern int g_ls_mode;
extern int g_ds_recording;
extern int g_ram_read_watch_active;
extern int g_dma_exec_depth;

}  // extern "C"
