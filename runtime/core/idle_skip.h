// idle_skip.h — the idle-skip detector: recognises tight guest loops that wait for an interrupt or a
// device (spinning on a flag, counting a register or a RAM word down, polling a status register) from
// the state they leave at each block end, and once the same turn has repeated with a fixed cost,
// advances the guest clock by a whole number of turns up to the next event that could change what the
// loop sees, adjusting its counter as if those turns had run.
//
// Off by default; never runs under netplay or the self-check. Callers: the block-end interrupt check
// and the compiled-overlay interrupt wrapper (note), `main` (switches, sites, bus hooks), the clock's
// restore resync (reset), the debug server (state, statistics). Main thread only.
#pragma once

#include <cstdint>

#include "psx_cpu.h"

extern "C" {

// -1 = not decided yet (then read lazily from PSX_IDLE_SKIP / PSX_IDLE_SKIP_EXT, "1" = on).
extern int g_idle_skip_enabled;
extern int g_idle_skip_ext;  // store-counter loops
// Raised by the overlay loader around its own interrupt checks: notes are ignored meanwhile.
extern int g_idle_note_suppress;

extern uint64_t g_idle_skip_count;
extern uint64_t g_idle_skip_cycles;
extern uint32_t g_idle_skip_last_quantum;
extern uint32_t g_idle_skip_last_pc;

enum : int { PSX_IDLE_SITE_MAX = 16 };

void psx_idle_note_check(CPUState* ctx, uint32_t pc);
int psx_idle_skip_is_enabled(void);
bool psx_idle_skip_watches(uint32_t pc);
// kind: 2 poll loop, 1 memory counter, 0 other.
void psx_idle_skip_detector_state(uint32_t* pc, uint32_t* streak, uint32_t* quantum, uint32_t* iter_edges,
                                  uint32_t* kind);

typedef void (*PsxIdleHostWriter)(uint32_t address, uint32_t value);
void psx_idle_skip_set_host_writer(PsxIdleHostWriter fn);
// Null pointers select a dummy flag and a constant 0xFFFFFFFF address and value.
void psx_idle_skip_set_store_tracker(int* flag, const uint32_t* addr, const uint32_t* val);
// A null list or negative n empties the list; only the first 16 PCs are taken.
void psx_idle_skip_set_store_counter_sites(const uint32_t* list, int n);
void psx_idle_skip_set_poll_sites(const uint32_t* list, int n);
void psx_idle_skip_set_pure_mmio_read_counter(const uint64_t* counter);  // null: a constant 0
void psx_idle_skip_set_audited_only(int on);

// After a machine-state restore: forgets the detector state and takes a new pure-read baseline.
void psx_idle_skip_reset_after_restore(void);

}  // extern "C"
