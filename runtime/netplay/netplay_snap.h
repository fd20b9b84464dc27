// netplay_snap.h — the whole machine saved into a snapshot ring under a tick and loaded back, with
// timing and size telemetry (a line every 64th snapshot). Emulation thread only.
#pragma once

#include <cstdint>

#include "psx_cpu.h"

typedef struct HvbeSnapRing HvbeSnapRing;

extern "C" {

// 1 when the snapshot of `tick` is in the ring; 0 for a null ring or CPU or a failed capture.
// `bios_word` and `entry_word` are the image header's identity words a load checks.
int netplay_snap_ring_save(HvbeSnapRing* ring, uint32_t tick, CPUState* cpu, uint32_t bios_word,
                           uint32_t entry_word);
// The machine restored from the ring's snapshot of `tick` (kept in the ring); 0 when the ring does
// not hold it or no CPU record is given (nothing changes then).
int netplay_snap_ring_load(HvbeSnapRing* ring, uint32_t tick, CPUState* cpu, uint32_t bios_word,
                           uint32_t entry_word);
// Snapshots saved since the process started.
uint32_t netplay_snap_count(void);

}  // extern "C"
