// dirty_ram_interp_internal.h — state shared by the interpreter's own source files (the run loop and
// instruction execution in dirty_ram_interp.cpp, spans and slices in dirty_ram_span.cpp). Nothing
// outside the interpreter includes it.
#pragma once

#include <cstdint>

#include "psx_cpu.h"
#include "runtime/core/dirty_ram_interp_neighbours.h"

namespace dirty_ram_detail {

// Forced span [lo, hi) in physical addresses; both 0 when off.
extern uint32_t g_span_lo;
extern uint32_t g_span_hi;
extern uint64_t g_async_returns;

inline uint32_t phys_of(uint32_t pc) { return pc & 0x1FFFFFFF; }

// RAM offset of a guest address: RAM addresses fold their mirrors, anything else stays physical.
inline uint32_t ram_offset_of(uint32_t pc) {
    uint32_t phys = pc & 0x1FFFFFFF;
    return (pc & 0x1F800000) ? phys : (phys & g_psx_ram_mask);
}

inline bool in_forced_span(uint32_t pc) {
    uint32_t phys = pc & 0x1FFFFFFF;
    return phys >= g_span_lo && phys < g_span_hi;
}

// Instruction fetch straight from the RAM array (outside RAM, through the word callback).
inline uint32_t fetch_word(CPUState* ctx, uint32_t pc) {
    uint32_t off = ram_offset_of(pc);
    if (!(pc & 0x1F800000) && off + 4 <= g_psx_ram_size) {
        uint32_t w;
        __builtin_memcpy(&w, g_psx_ram + off, 4);
        return w;
    }
    return ctx->read_word(pc & ~3u);
}

// Interrupt pump: publish `pc` as next PC and safe resume PC with `site`, run the check unless one
// already ran at this cycle. Returns true when the run must end (call bail, redirect, or at the block
// boundary a deferred thread switch); ctx->next_pc is then the PC to go on with.
bool pump(CPUState* ctx, uint32_t pc, int site);
// Pumps that keep the previously published resume PC and site (sites 1 and 5).
bool dirty_ram_pump_boundary(CPUState* ctx, uint32_t pc, int site);
void mark_pumped_now();
// Publish the safe resume PC and pump site for an interrupt check made outside the pumps.
void dirty_ram_publish_resume(uint32_t pc, int site);

}  // namespace dirty_ram_detail
