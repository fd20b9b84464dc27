// netplay_snap.h — the whole machine saved into a snapshot ring under a tick and loaded back, with
// timing and size telemetry (a line every 64th snapshot) and an optional audit file of every
// snapshot's sections. Emulation thread only.
#pragma once

#include <cstdint>
#include <cstdio>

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
// Snapshots saved since the process started (for tests).
uint32_t netplay_snap_count(void);

// The audit of one saved snapshot. When PSX_RB_SNAP_AUDIT names a directory (read on first use),
// "<dir>/snap-audit-p<local seat>.txt" is opened once for the process and gets one line a
// snapshot; two peers' files then show which section parted first.
void netplay_snap_audit_note(uint32_t tick, const void* blob, size_t size);
// The audit line of one snapshot into `f`: "R" while resimulating, else "L", the tick, then each
// section's " tag:crc", a section other than tag 16 (the instruction cache) of at most 4,096 bytes
// followed by "=" and its bytes in hex. A blob whose sections do not chain to its end is skipped (0); else 1.
int netplay_snap_audit_write(FILE* f, uint32_t tick, int resimulating, const void* blob, size_t size);

}  // extern "C"
