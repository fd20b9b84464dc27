// generated_code.h — the runtime services that generated guest code calls.
//
// Native guest functions (the generated BIOS and compiled modules) keep the guest registers in
// CPUState and call only these routines for time and memory:
//   - on entry: ++g_psx_cyc_bb_defer; g_psx_last_fn_entry = entry; a nonzero next_pc selects the
//     resume block (then cleared);
//   - every block: psx_cpu_charge(block cycles) first; stores write g_debug_last_store_pc, then call
//     psx_native_store_*; loads go through psx_native_span_*;
//   - every block end: psx_cyc_batch_flush(), then psx_check_interrupts_at(ctx, next guest PC);
//   - every exit: next_pc = target, then psx_cyc_bb_defer_end(), return to the dispatcher.
// RFE calls psx_rfe_mark_escape(); the context-restore routine calls psx_restore_state_escape();
// SYSCALL/BREAK/overflow/misaligned accesses call the traps of runtime/core/traps.h.
// The clock itself, psx_advance_cycles and multiply/divide timing (psx_mult_latency_s, psx_muldiv_set,
// psx_muldiv_stall) belong to the guest clock (runtime/core/psx_cycles.h, included here).
//
// Main (emulation) thread only.
#pragma once

#include <cstdint>

#include "psx_bios_backend.h"
#include "psx_cpu.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/traps.h"

extern "C" {

// ---- Owned here ----
extern int g_psx_cyc_bb_defer;          // generated functions entered and not yet left
extern uint32_t g_psx_last_fn_entry;    // entry address of the generated function entered last
extern uint32_t g_debug_last_store_pc;  // guest PC of the store about to be made

// Memory statistics, only counted; both arrays belong to the memory bus (its direct memory view
// hands them to compiled overlays). g_psx_direct_memory_stats holds six pairs of u64: here [0] the
// loads served directly from RAM, [1..4] loads through the bus and [5..8] stores, by region
// RAM, scratchpad, I/O, other. g_psx_memory_width_stats is [operation][address class][width] with
// operation 1 = loads; the direct path counts [1][0][width].
extern uint64_t g_psx_direct_memory_stats[12];
extern uint64_t g_psx_memory_width_stats[3][4][3];
enum : unsigned {
    PSX_DMS_DIRECT_LOADS = 0,
    PSX_DMS_BUS_LOADS = 1,  // + region
    PSX_DMS_STORES = 5,     // + region
};
// Accesses through a replaced bus callback: read byte, read half, read word, write byte, half, word.
extern uint64_t psx_hr_bus_callbacks[6];

// Charges the fixed cycle count of one block (inline below; also an exported symbol).
void psx_cpu_charge(uint32_t n);
// Folds the registered local accumulator, then the pending batch, into the clock.
void psx_cyc_batch_flush(void);
// Ends one deferral level; the last one flushes. Returns the remaining level.
int psx_cyc_bb_defer_end(void);

uint32_t psx_native_span_word(CPUState* ctx, uint32_t address);
uint32_t psx_native_span_half(CPUState* ctx, uint32_t address);
uint32_t psx_native_span_byte(CPUState* ctx, uint32_t address);
void psx_native_store_word(CPUState* ctx, uint32_t address, uint32_t value);
void psx_native_store_half(CPUState* ctx, uint32_t address, uint32_t value);
void psx_native_store_byte(CPUState* ctx, uint32_t address, uint32_t value);

// Slow half of psx_cpu_charge: scaling, a pending batch, or the slow-path flags.
void psx_cpu_charge_slow(uint32_t n);

}  // extern "C"

// Common case (scale 1, nothing pending, no slow-path flag): an add and a compare.
inline void psx_cpu_charge_inline(uint32_t n) {
    if (g_psx_gcs_recip_q16 != kPsxCycleScaleOne || g_psx_cyc_batch != 0 || g_ls_replay_active ||
        g_event_step_conservative) {
        psx_cpu_charge_slow(n);
        return;
    }
    psx_cycle_count += n;
    if (psx_cycle_count >= psx_next_service_cycle && !psx_in_device_service) psx_devices_service_to_now();
}

// The load, store and interrupt-check services in the form generated code calls: their common case
// in place, everything else through the service itself, with the same effects either way.
//   loads:  the direct RAM path of psx_native_span_* (default reader, plain RAM, no guard on);
//   stores: the default writer's plain RAM store (psx_ram_store_plain), counted as a RAM store;
//   checks: the quiet outcome of psx_check_interrupts_at.
// A stand-in runtime that replaces the services themselves (the recompiler's tests) defines
// VESSIK_CONTRACT_STAND_IN, so that every call reaches it.

// The host address of a direct RAM load of `width` bytes, null when the reader must serve it.
[[gnu::always_inline]] inline const uint8_t* psx_native_direct_ram(uint32_t a, uint32_t width) {
    if (a > 0xBFFFFFFFu || (a & 0x1F800000u) != 0) return nullptr;
    if (g_ls_mode | g_ls_replay_active | g_ram_read_watch_active | g_ds_recording | g_dma_exec_depth) return nullptr;
    if (!g_psx_ram) return nullptr;
    const uint32_t off = a & g_psx_ram_mask & 0x1FFFFFFFu;
    if (off > g_psx_ram_mask - (width - 1)) return nullptr;
    return g_psx_ram + off;
}

#ifdef VESSIK_CONTRACT_STAND_IN
inline const uint8_t* psx_native_direct_words(CPUState*, uint32_t, uint32_t) { return nullptr; }
inline uint32_t psx_native_span_word_inline(CPUState* ctx, uint32_t a) { return psx_native_span_word(ctx, a); }
inline uint32_t psx_native_span_half_inline(CPUState* ctx, uint32_t a) { return psx_native_span_half(ctx, a); }
inline uint32_t psx_native_span_byte_inline(CPUState* ctx, uint32_t a) { return psx_native_span_byte(ctx, a); }
inline void psx_native_store_word_inline(CPUState* ctx, uint32_t a, uint32_t v) { psx_native_store_word(ctx, a, v); }
inline void psx_native_store_half_inline(CPUState* ctx, uint32_t a, uint32_t v) { psx_native_store_half(ctx, a, v); }
inline void psx_native_store_byte_inline(CPUState* ctx, uint32_t a, uint32_t v) { psx_native_store_byte(ctx, a, v); }
inline void psx_check_interrupts_at_generated(CPUState* ctx, uint32_t pc) { psx_check_interrupts_at(ctx, pc); }
inline void psx_cyc_bb_defer_end_generated() { psx_cyc_bb_defer_end(); }
#else
// The host bytes of `bytes` bytes of plain RAM at `a`, when the context reads through the default
// reader and a direct load would be taken; null when the reader must see every word. The kernel's
// guarded blocks compare their range this way: under the default reader a word read of plain RAM
// is those bytes, so one comparison stands for the word reads.
[[gnu::always_inline]] inline const uint8_t* psx_native_direct_words(CPUState* ctx, uint32_t a, uint32_t bytes) {
    return ctx->read_word == &psx_read_word ? psx_native_direct_ram(a, bytes) : nullptr;
}
template <typename T>
[[gnu::always_inline]] inline bool psx_native_span_direct(uint32_t a, uint32_t& out) {
    const uint8_t* p = psx_native_direct_ram(a, sizeof(T));
    if (!p) return false;
    T v;
    __builtin_memcpy(&v, p, sizeof(T));  // the host is little-endian like the guest
    ++g_psx_direct_memory_stats[PSX_DMS_DIRECT_LOADS];
    ++g_psx_memory_width_stats[1][0][sizeof(T) == 4 ? 2 : sizeof(T) - 1];
    out = v;
    return true;
}
[[gnu::always_inline]] inline uint32_t psx_native_span_word_inline(CPUState* ctx, uint32_t a) {
    uint32_t v;
    if (ctx->read_word == &psx_read_word && psx_native_span_direct<uint32_t>(a, v)) [[likely]] return v;
    return psx_native_span_word(ctx, a);
}
[[gnu::always_inline]] inline uint32_t psx_native_span_half_inline(CPUState* ctx, uint32_t a) {
    uint32_t v;
    if (ctx->read_half == &psx_read_half && psx_native_span_direct<uint16_t>(a, v)) [[likely]] return v;
    return psx_native_span_half(ctx, a);
}
[[gnu::always_inline]] inline uint32_t psx_native_span_byte_inline(CPUState* ctx, uint32_t a) {
    uint32_t v;
    if (ctx->read_byte == &psx_read_byte && psx_native_span_direct<uint8_t>(a, v)) [[likely]] return v;
    return psx_native_span_byte(ctx, a);
}
[[gnu::always_inline]] inline void psx_native_store_word_inline(CPUState* ctx, uint32_t a, uint32_t v) {
    if (ctx->write_word == &psx_write_word && psx_ram_store_plain<uint32_t>(a, v)) [[likely]] {
        ++g_psx_direct_memory_stats[PSX_DMS_STORES];
        return;
    }
    psx_native_store_word(ctx, a, v);
}
[[gnu::always_inline]] inline void psx_native_store_half_inline(CPUState* ctx, uint32_t a, uint32_t v) {
    if (ctx->write_half == &psx_write_half && psx_ram_store_plain<uint16_t>(a, uint16_t(v))) [[likely]] {
        ++g_psx_direct_memory_stats[PSX_DMS_STORES];
        return;
    }
    psx_native_store_half(ctx, a, v);
}
[[gnu::always_inline]] inline void psx_native_store_byte_inline(CPUState* ctx, uint32_t a, uint32_t v) {
    if (ctx->write_byte == &psx_write_byte && psx_ram_store_plain<uint8_t>(a, uint8_t(v))) [[likely]] {
        ++g_psx_direct_memory_stats[PSX_DMS_STORES];
        return;
    }
    psx_native_store_byte(ctx, a, v);
}
[[gnu::always_inline]] inline void psx_check_interrupts_at_generated(CPUState* ctx, uint32_t pc) { psx_check_interrupts_at_inline(ctx, pc); }
// The exit of a generated function: psx_cyc_bb_defer_end with the flush called only when it has
// something to fold (the flush returns at once otherwise).
[[gnu::always_inline]] inline void psx_cyc_bb_defer_end_generated() {
    if (g_psx_cyc_bb_defer > 0) --g_psx_cyc_bb_defer;
    if (g_psx_cyc_bb_defer == 0 &&
        (g_psx_cyc_batch != 0 || (g_psx_cyc_local_acc != nullptr && *g_psx_cyc_local_acc != 0)))
        psx_cyc_batch_flush();
}
#endif
