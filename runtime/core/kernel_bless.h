// kernel_bless.h — may a native kernel function run? (its RAM body still equals the ROM bytes)
//
// The BIOS copies its kernel from ROM into low RAM; the active backend brings native translations
// made from the ROM image. A native kernel function may only run while its RAM body equals those ROM
// bytes (the backend's patch ranges excepted). Blessing verifies a body once and keeps the verdict
// until a store into the kernel area makes it stale.
// Callers: the dispatcher and the interpreter's RAM path ask psx_kernel_bless_dispatchable; the write
// tracking calls psx_kernel_bless_note_store for every store at offsets up to 0xFFFF.
// Main (emulation) thread only.
#pragma once

#include <cstdint>

extern "C" {

uint32_t psx_kernel_bless_dispatchable(uint32_t key);
int psx_kernel_bless_state(void);
// body count, rows verified equal, rows verified different, native hits, verifications,
// invalidations, patch ranges in use, patch skips.
void psx_kernel_bless_stats(uint64_t out[8]);
// paranoid switch, checks, bytes, stale clean, stale mismatch.
void psx_kernel_bless_paranoid_stats(uint64_t out[5]);
int psx_kernel_bless_table_fits(uint32_t* count, uint32_t* capacity);

void psx_kernel_bless_note_store(uint32_t offset);
void psx_kernel_bless_note_range(uint32_t address, uint32_t length);
void psx_kernel_bless_resync_after_restore(void);
void psx_kernel_bless_reset_for_boot(void);

}  // extern "C"
