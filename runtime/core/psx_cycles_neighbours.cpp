// psx_cycles_neighbours.cpp — least forms of the neighbour entries the clock needs, until their
// owners are written.
//
// Each definition here is weak: the owning module's own definition replaces it at link time, so a
// program that links the owner runs the owner's code and these never run. Alone they do what a
// system without that neighbour does: no guest memory, no device event, no watchdog, no idle-skip detector to reset, no interpreter
// load delay to discard, no mod output scope, no netplay, no precise slice, no lockstep shadow, no
// data-shard recording, no RAM read watch, no DMA in flight, and no interrupt check (the interrupt
// check is the dispatcher's; without it a block end delivers nothing).
#include "runtime/core/psx_cycles_neighbours.h"

#define PSX_LEAST_FORM __attribute__((weak))

extern "C" {

// No device and no interrupt controller: no event ever comes, advancing does nothing.
PSX_LEAST_FORM uint32_t interrupts_cycles_to_vblank(void) { return 0xFFFFFFFFu; }
PSX_LEAST_FORM void interrupts_advance_cycles(uint32_t) {}
PSX_LEAST_FORM void interrupts_service_scheduled_events(void) {}
PSX_LEAST_FORM uint32_t cycles_to_next_event(void) { return 0xFFFFFFFFu; }
PSX_LEAST_FORM uint32_t psx_spu_sample_event_cycles_to_next(void) { return 0xFFFFFFFFu; }
PSX_LEAST_FORM void psx_spu_sample_event_service(void) {}
PSX_LEAST_FORM uint32_t i_mask = 0;
PSX_LEAST_FORM uint32_t timers_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
PSX_LEAST_FORM void timers_advance(uint32_t) {}
PSX_LEAST_FORM uint32_t cdrom_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
PSX_LEAST_FORM void cdrom_advance(uint32_t) {}
PSX_LEAST_FORM int cdrom_load_in_progress(void) { return 0; }
PSX_LEAST_FORM uint32_t dma_cycles_to_internal_event(void) { return 0xFFFFFFFFu; }
PSX_LEAST_FORM uint32_t dma_cycles_to_deliverable_irq(uint32_t) { return 0xFFFFFFFFu; }
PSX_LEAST_FORM void dma_advance(uint32_t) {}
PSX_LEAST_FORM uint32_t sio_cycles_to_irq(uint32_t) { return 0xFFFFFFFFu; }
PSX_LEAST_FORM void sio_advance(uint32_t) {}

// No guest memory: no RAM image for direct loads, and the bus reads as open bus.
PSX_LEAST_FORM uint8_t* g_psx_ram = nullptr;
PSX_LEAST_FORM uint32_t g_psx_ram_mask = 0x1FFFFF;
PSX_LEAST_FORM uint32_t psx_read_word(uint32_t) { return 0xFFFFFFFFu; }
PSX_LEAST_FORM uint16_t psx_read_half(uint32_t) { return 0xFFFF; }
PSX_LEAST_FORM uint8_t psx_read_byte(uint32_t) { return 0xFF; }

PSX_LEAST_FORM void starvation_watchdog_check(void) {}
PSX_LEAST_FORM void starvation_ring_pc_sample(uint32_t) {}
PSX_LEAST_FORM void psx_check_interrupts_at(CPUState*, uint32_t) {}

PSX_LEAST_FORM void psx_idle_skip_reset_after_restore(void) {}
PSX_LEAST_FORM void dirty_ram_ld_delay_discard(void) {}
PSX_LEAST_FORM void dirty_ram_irq_ambient_resync_after_restore(void) {}

PSX_LEAST_FORM int psx_mod_host_output_scope(void) { return 0; }
PSX_LEAST_FORM int psx_netplay_active(void) { return 0; }
PSX_LEAST_FORM void psx_netplay_pump(void) {}

PSX_LEAST_FORM int g_psx_cyc_bb_defer = 0;
PSX_LEAST_FORM uint32_t g_debug_last_store_pc = 0;
PSX_LEAST_FORM int g_plp_cycle_diag = 0;
PSX_LEAST_FORM int g_precise_mode = 0;
PSX_LEAST_FORM int g_ls_mode = 0;
PSX_LEAST_FORM int g_ds_recording = 0;
PSX_LEAST_FORM int g_ram_read_watch_active = 0;
PSX_LEAST_FORM int g_dma_exec_depth = 0;

}  // extern "C"
