// memory.h — guest physical memory and the memory bus.
//
// Owns main RAM (2 or 8 MiB), the 1 KiB scratchpad, the 512 KiB BIOS ROM image and the storage of
// the two mod arenas, and decodes every guest load and store:
//   RAM 0x00000000 (2 MiB mirrored four times, or 8 MiB), mod GPU-DMA arena 0x00800000 (8 MiB),
//   mod memory arena 0x1F000000 (1 MiB in an 8 MiB window), scratchpad 0x1F800000, I/O 0x1F801000
//   to 0x1F803FFF (memory_io.h), BIOS ROM 0x1FC00000, cache control 0xFFFE0130 (KSEG2).
// KUSEG, KSEG0 and KSEG1 addresses fold onto one physical space.
//
// Callers: generated code and the GTE through the CPUState bus callbacks, the interpreter, DMA, the
// host (mods, HLE, debug commands) through psx_host_write_*, compiled overlays through the direct
// memory view, start-up (memory_init, memory_set_sr_ptr). Main (emulation) thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "psx_cpu.h"
#include "psx_direct_memory_view.h"
#include "runtime/core/debug_services.h"
#include "runtime/core/data_shards.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/lockstep.h"
#include "runtime/core/native_slots.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/debug_store_hook.h"
#include "runtime/debug/diagnostics.h"
#include "runtime/gpu/dma.h"
#include "runtime/gpu/render_pass.h"

extern "C" {

// ---- storage sizes and region bounds (physical addresses) --------------------------------------
enum : uint32_t {
    PSX_RAM_CAPACITY = 0x800000,
    PSX_SCRATCHPAD_SIZE = 0x400,
    PSX_BIOS_ROM_SIZE = 0x80000,
    PSX_SCRATCHPAD_BASE = 0x1F800000,
    PSX_IO_BASE = 0x1F801000,
    PSX_IO_END = 0x1F803FFF,
    PSX_BIOS_ROM_BASE = 0x1FC00000,
    PSX_CACHE_CTRL_ADDR = 0xFFFE0130,
};

// ---- start-up and storage ----------------------------------------------------------------------

// Applies the pending RAM-size request, zeroes RAM and scratchpad, clears the memory-control
// registers, I_STAT and I_MASK, resets write tracking and kernel bless, and loads the first 512 KiB
// of the BIOS file. A file that cannot be opened or holds fewer than 512 KiB ends the process with a
// "FATAL: " line and exit code 1. The mod arenas are left alone (they live per game session).
void memory_init(const char* bios_path);

uint8_t* memory_get_ram_ptr(void);
uint8_t* memory_get_scratchpad_ptr(void);
const uint8_t* memory_get_bios_ptr(void);
// Sum of the 131072 little-endian words of the loaded BIOS image, modulo 2^32.
uint32_t memory_get_bios_checksum(void);

// Registers the COP0 SR word (bit 16 isolates the cache for guest stores); null unregisters.
void memory_set_sr_ptr(void* sr);
// The registered SR word, 0 while none is registered.
uint32_t memory_get_sr(void);

// ---- bus entry points (the six CPUState callbacks) ---------------------------------------------
uint32_t psx_read_word(uint32_t address);
uint16_t psx_read_half(uint32_t address);
uint8_t psx_read_byte(uint32_t address);
void psx_write_word(uint32_t address, uint32_t value);
void psx_write_half(uint32_t address, uint16_t value);
void psx_write_byte(uint32_t address, uint8_t value);
// Points the context's six bus callbacks at the entry points above, in their field order.
void psx_cpu_attach_bus(CPUState* ctx);

// The loads above for an address known to lie in the I/O region (0x1F801000..0x1F803FFF through
// KUSEG, KSEG0 or KSEG1): the same counts, modes and device read, without decoding the region.
uint32_t psx_read_io_word(uint32_t address);
uint16_t psx_read_io_half(uint32_t address);
uint8_t psx_read_io_byte(uint32_t address);

// The same loads under a second name.
uint32_t psx_guest_read_word(uint32_t address);
uint16_t psx_guest_read_half(uint32_t address);
uint8_t psx_guest_read_byte(uint32_t address);

// Stores made by the host (mods, HLE, debug commands, the interrupt check): never isolated by SR
// bit 16 and always invalidate PGXP values. Code outside the guest stores only through these.
void psx_host_write_word(uint32_t address, uint32_t value);
void psx_host_write_half(uint32_t address, uint16_t value);
void psx_host_write_byte(uint32_t address, uint8_t value);

// Raw word load (KSEG2 rules and I/O side effects included) without statistics or trace hooks.
uint32_t psx_peek_word_untraced(uint32_t address);
// Side-effect-free word read of RAM, scratchpad or ROM: 1 and *out (when not null) on success;
// 0 for KSEG2, unaligned, I/O, mod arenas and unmapped addresses.
int psx_peek_word(uint32_t address, uint32_t* out);

// ---- state other code names --------------------------------------------------------------------
extern uint32_t g_psx_ram_size;   // 0x200000 or 0x800000
extern uint32_t g_psx_ram_mask;   // 0x1FFFFF or 0x7FFFFF
extern uint8_t* g_psx_ram;
extern uint8_t* g_psx_scratchpad;
extern uint32_t cache_ctrl;       // cache-control register at 0xFFFE0130
extern uint32_t* g_psx_memory_sr_ptr;
extern int32_t g_host_store_depth;  // nonzero while a host store is in progress
// The host store depth taken and put back around host code that may unwind out of a host store (a
// render pass's span).
int32_t memory_host_store_depth_save(void);
void memory_host_store_depth_restore(int32_t depth);

extern int g_psx_track_last_store;
extern uint32_t g_guest_last_store_addr;  // 0xFFFFFFFF after a narrow store
extern uint32_t g_guest_last_store_val;
extern uint64_t g_guest_store_count;

extern uint64_t g_kseg2_ignored_reads;
extern uint64_t g_kseg2_ignored_writes;

// [operation: 0 reserved, 1 load, 2 store][class: 0 RAM, 1 scratchpad, 2 I/O, 3 other][width: byte,
// half, word]
extern uint64_t g_psx_memory_width_stats[3][4][3];
void psx_memory_get_width_stats(uint64_t out[3][4][3]);

// Word-store watch ring for RAM offset 0x79D44 (read by the debug server).
struct PsxD44Entry {
    uint64_t seq;
    uint32_t new_value;
    uint32_t old_value;
    uint32_t store_pc;
    int32_t dma_exec_depth;
    int32_t dma_channel;
    uint32_t dma_madr;
    uint32_t dma_bcr;
    uint32_t frame;
};
enum : uint32_t { PSX_D44_RING_SIZE = 32, PSX_D44_WATCH_OFFSET = 0x79D44 };
extern PsxD44Entry g_d44_ring[PSX_D44_RING_SIZE];
extern uint64_t g_d44_seq;

// Stores the render pass's store routine dropped, by reason 0..5.
extern uint64_t g_render_pass_dropped_writes[6];

// ---- direct memory view for compiled overlays --------------------------------------------------
// The record's layout is public (psx_direct_memory_view.h): compiled modules read it.

// Six pairs of counters maintained by compiled overlay code through the view.
extern uint64_t g_psx_direct_memory_stats[12];
const PsxDirectMemoryView* psx_direct_memory_host_view(void);
void psx_direct_memory_get_stats(uint64_t out[12]);

}  // extern "C"

// ---- the plain RAM word load, inline ------------------------------------------------------------
//
// What psx_read_word does for an aligned word in RAM while nothing watches loads on the bus (no
// lockstep, data-shard recording or RAM read watch): it counts the access and reads the bytes.
// Done in place here by callers that read a few words per BIOS call; false means nothing was done
// and the caller reads through the bus.
[[gnu::always_inline]] inline bool psx_ram_load_word_plain(uint32_t address, uint32_t* value) {
    if ((g_ls_mode | g_ds_recording | g_ram_read_watch_active) != 0) return false;
    if (address > 0xBFFFFFFFu || (address & 0x1F800003u) != 0) return false;
    ++g_psx_memory_width_stats[1][0][2];
    __builtin_memcpy(value, g_psx_ram + (address & g_psx_ram_mask), 4);
    return true;
}

// A word read as the CPU context reads it: in place where the context reads through the bus and
// the plain load applies, else through the context's reader.
[[gnu::always_inline]] inline uint32_t psx_context_read_word(CPUState* ctx, uint32_t address) {
    uint32_t v;
    if (ctx->read_word == &psx_read_word && psx_ram_load_word_plain(address, &v)) return v;
    return ctx->read_word(address);
}

// ---- the plain RAM store, inline ---------------------------------------------------------------
//
// What psx_write_word/_half/_byte do for the common guest store, done in place by the hot callers
// (the interpreter and generated code): an aligned store into RAM above the kernel area, outside
// the text image, on a page without interpreted code or a watched overlay, that no guard can drop,
// while no rare mode (flush hook, render pass, lockstep, data shards), no trace or watch, no DMA or
// host store and no cache isolation is on. It counts the access and the store, reports it to the
// debug server's store hook while that has duties on every store, and writes the bytes, exactly as
// the bus would; false means nothing was done and the caller goes through the bus.
// Its parts, for callers that test the modes once for several stores (generated code):
//   psx_ram_store_plain_quiet: no rare mode, trace, watch, DMA or host store, no cache isolation;
//   psx_ram_store_plain_offset: the address and value conditions, giving the RAM offset;
//   psx_ram_store_plain_commit: the counts and the bytes.
[[gnu::always_inline]] inline bool psx_ram_store_plain_quiet() {
    const bool quiet = (g_overlay_flush_pending_cycles == nullptr) & (g_psx_render_pass_active == 0) &
                       (g_ls_mode == 0) & (g_ds_recording == 0) & (g_psx_track_last_store == 0) &
                       (g_parity_trace_armed == 0) & (g_card_data_write_armed == 0) &
                       (g_debug_write_watch_active == 0) & (g_dma_exec_depth == 0) & (g_host_store_depth == 0);
    return quiet && !(g_psx_memory_sr_ptr && (*g_psx_memory_sr_ptr & (1u << 16)));
}
template <typename T>
[[gnu::always_inline]] inline bool psx_ram_store_plain_offset(uint32_t address, T value, uint32_t& off) {
    constexpr uint32_t width = sizeof(T);
    if (address > 0xBFFFFFFFu || (address & (0x1F800000u | (width - 1))) != 0) return false;
    off = address & g_psx_ram_mask;
    if (off <= 0xFFFF || (off + width > g_psx_text_write_lo && off < g_psx_text_write_hi)) return false;
    if constexpr (width == 4) {
        if (value == 0x2000 || off == PSX_D44_WATCH_OFFSET) return false;  // what the word guards look at
    }
    const uint32_t page = off >> 12;
    return !(((g_dirty_ram_exec_page_bitmap[page >> 5] | g_psx_overlay_watch_bitmap[page >> 5]) >> (page & 31)) & 1);
}
// The store hook's part of a plain store about to be made at RAM offset `off`, in place rather than
// through debug_server_trace_write_check: a plain store is in RAM with no render pass, so only the
// hook's RAM steps remain, or only its count while FMV is quiet.
template <typename T>
[[gnu::always_inline]] inline void psx_ram_store_plain_hook(uint32_t off, T value) {
    if (g_debug_store_hook_on) [[unlikely]] {
        if (g_debug_store_hook_on == kStoreHookAll) [[likely]] {
            T old;
            __builtin_memcpy(&old, g_psx_ram + off, sizeof(T));
            debug_store_hook_ram(off, old, value, sizeof(T));
        } else {
            ++s_fp.qc;
        }
    }
}
template <typename T>
[[gnu::always_inline]] inline void psx_ram_store_plain_commit(uint32_t off, T value) {
    constexpr uint32_t width = sizeof(T);
    ++g_psx_memory_width_stats[2][0][width == 4 ? 2 : width - 1];
    ++g_guest_store_count;
    psx_ram_store_plain_hook<T>(off, value);
    __builtin_memcpy(g_psx_ram + off, &value, width);
}
template <typename T>
[[gnu::always_inline]] inline bool psx_ram_store_plain(uint32_t address, T value) {
    uint32_t off;
    if (!psx_ram_store_plain_offset<T>(address, value, off) || !psx_ram_store_plain_quiet()) return false;
    psx_ram_store_plain_commit<T>(off, value);
    return true;
}
