// data_shards.h — recording and replay of guest routines that turn memory into memory.
//
// A data shard records one call of a listed routine (a decompressor or loader): the bytes it read
// and what they held, the bytes it wrote and what it left there, the registers it returned and the
// guest cycles it took. When the routine is called again with the same arguments over the same input
// bytes, the shard is replayed instead: outputs written, registers restored, cycles charged, body
// skipped. Shards live in memory and in `.dss` files ("PDS1") in the per-game cache folder; files are
// outside input and are checked before they are used.
//
// Callers: generated game code (enter at the routine's start, ret at its return), the memory bus
// (note read/write/DMA while `g_ds_recording`), the scheduler and syscall trap (thread switches), the
// overlay loader (ds_init), the debug server (switch, statistics). Off until switched on.
// Main thread only.
#pragma once

#include <cstdint>

#include "psx_cpu.h"

extern "C" {

extern int g_ds_recording;  // a recording is armed; the direct load path stays off meanwhile

// Sets the cache folder "<cache_root>/<game_id>/datashards" and creates what is missing of it.
void ds_init(const char* cache_root, const char* game_id);
void ds_set_enabled(int on);

// 1 when the call was replayed (next_pc is the return address; the body must not run), else 0.
int psx_datashard_enter(CPUState* ctx, uint32_t key);
void psx_datashard_ret(CPUState* ctx);

void ds_note_read(uint32_t address, uint32_t width);
void ds_note_write(uint32_t address, uint32_t width);
// Each of these makes the recording unusable.
void ds_note_mmio(uint32_t address, uint32_t width);
void ds_note_dma_write(uint32_t address, uint32_t width);
void ds_note_thread_switch(uint32_t from_tcb, uint32_t to_tcb);

// Statistics as a JSON fragment (no braces), written with snprintf.
void ds_stats_json(char* buf, int size);

// Reads the key's files from the cache folder (once per key for the first 256 keys).
void ds_load_key(uint32_t key);

}  // extern "C"
