// psx_icache.h — the R3000A instruction cache model: 4 KiB direct-mapped, 256 lines of 16 bytes,
// one valid bit per word.
//
// Code run instruction by instruction (the interpreter, the dispatcher's vector stubs, the vsync query
// replacement, compiled modules through their callback table) accounts every fetch here; a miss
// charges the line refill to the guest clock. The memory bus hands stores made while the cache is
// isolated to `psx_icache_isc_store`. `main` calls `psx_icache_reset` after zeroing CPUState. The
// shadow calls let the overlay loader's native/interpreter diff replay a call on the same tag state.
// Main thread only.
#pragma once

#include <cstdint>

#include "psx_cpu.h"

// Bytes of the tags' machine-state section.
inline constexpr uint32_t kIcacheSnapshotBytes = 4096;

extern "C" {

// One entry per cached word, indexed by (address >> 2) & 0x3FF: the word's guest address when it is
// cached and valid; bit 1 marks it invalid; the reset value 1 never matches an aligned address.
extern uint32_t g_psx_icache_tv[1024];
extern int g_psx_icache_active;  // the switch for this run; -1 until the first reset
// Counts every change to the tags (refills, isolated-cache stores, resets, shadow swaps), so that
// a caller that found a run of tags valid can tell cheaply that they still are. Nothing else may
// write g_psx_icache_tv.
extern uint32_t g_psx_icache_generation;

void psx_icache_fetch(CPUState* ctx, uint32_t pc);
void psx_icache_fetch_miss(CPUState* ctx, uint32_t pc);
void psx_icache_fetch_fn(CPUState* ctx, uint32_t pc);
void psx_icache_isc_store(uint32_t cache_control, uint32_t address, uint32_t value);
void psx_icache_reset(void);
// Puts back the tags a machine-state image stored (the loader's one write of the tags).
void psx_icache_restore_tags(const uint32_t tags[1024]);
// The tags as a machine-state section: the 1024 words in index order, little-endian. The write
// answers the bytes written (0 for a buffer too small); the read takes exactly that length (else 0
// and nothing changes) and, like every other change to the tags, moves the generation.
uint32_t psx_icache_snapshot_bytes(void);
uint32_t psx_icache_snapshot_write(uint8_t* out, uint32_t capacity);
int psx_icache_snapshot_read(const uint8_t* in, uint32_t length);
int psx_icache_enabled(void);

bool psx_icache_shadow_record_begin(void);
int psx_icache_shadow_replay_begin(void);
void psx_icache_shadow_replay_end(void);
void psx_icache_shadow_abort(void);

}  // extern "C"

// Whether psx_icache_fetch of pc would change nothing (the model off or undecided, or the word
// cached and valid), so that a hot caller may skip the call.
[[gnu::always_inline]] inline bool psx_icache_fetch_is_noop(uint32_t pc) {
    return g_psx_icache_active <= 0 || g_psx_icache_tv[(pc >> 2) & 0x3FF] == pc;
}
