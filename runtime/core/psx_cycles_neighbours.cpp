// psx_cycles_neighbours.cpp — least forms of the neighbour entries the clock needs, until their
// owners are written.
//
// Each definition here is weak: the owning module's own definition replaces it at link time, so a
// program that links the owner runs the owner's code and these never run. Alone they do what a
// system without that neighbour does: no watchdog, no interpreter load delay to discard, no
// netplay, no precise slice, no state-load probe, no generated code running, and no interrupt check
// (the interrupt check is the dispatcher's; without it a block end delivers nothing).
#include "runtime/core/psx_cycles_neighbours.h"

#define PSX_LEAST_FORM __attribute__((weak))

extern "C" {

PSX_LEAST_FORM void starvation_watchdog_check(void) {}
PSX_LEAST_FORM void starvation_ring_pc_sample(uint32_t) {}
PSX_LEAST_FORM void psx_check_interrupts_at(CPUState*, uint32_t) {}

PSX_LEAST_FORM void dirty_ram_ld_delay_discard(void) {}
PSX_LEAST_FORM void dirty_ram_irq_ambient_resync_after_restore(void) {}

PSX_LEAST_FORM int psx_netplay_active(void) { return 0; }
PSX_LEAST_FORM void psx_netplay_pump(void) {}

PSX_LEAST_FORM int g_psx_cyc_bb_defer = 0;
PSX_LEAST_FORM int g_plp_cycle_diag = 0;
PSX_LEAST_FORM int g_precise_mode = 0;

}  // extern "C"
