// fntrace_inline.h — the common path of the per-dispatch hook (fntrace.h), for the dispatcher to
// run in place: the dispatch tail written and one test that everything else the hook does has
// nothing to do. Only the dispatcher, fntrace.cpp and the hook's tests include it.
#pragma once

#include <cstdint>

#include "psx_cpu.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/debug/fntrace.h"
#include "runtime/core/parity_trace.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/ui/text_xlate.h"

// The tail and the words that decide on the rest are the core's (debug_services.h), as the
// dispatcher runs this in place; the rest is reached through the services record.
extern "C" {
// The hook after the dispatch tail (`cycle`: the dispatch's, as the tail has it).
void fntrace_record_rest(CPUState* ctx, uint32_t pc, uint64_t cycle);
}

// Writes the dispatch tail's record; returns the cycle count it holds.
[[gnu::always_inline]] inline uint64_t fntrace_record_tail(const CPUState* ctx, uint32_t pc) {
    const uint64_t cycle = psx_cycles_now();
    FnDispTail& t = g_disp_tail[g_disp_tail_seq & 0x7F];
    t.pc = pc;
    t.ra = ctx->gpr[31];
    t.sp = ctx->gpr[29];
    ++g_disp_tail_seq;
    t.cycle = cycle;
    return cycle;
}

// `fntrace_record`, with its rest called only when some step of it has anything to do.
[[gnu::always_inline]] inline void fntrace_record_inline(CPUState* ctx, uint32_t pc) {
    const uint64_t cycle = fntrace_record_tail(ctx, pc);
    const bool rest = ((g_fntrace_spdom_sp ^ ctx->gpr[29]) > 0xFFFF) | ((pc & 0x1FFFFFC0u) == 0) |
                      (g_fntrace_rest != 0) | (g_parity_trace_armed != 0) | VessikV4::g_mod_entry_pending |
                      (g_psx_bail_flattened != g_fntrace_bail_seen);
    if (rest || text_xlate_dispatch_armed()) [[unlikely]]
        g_debug_services.fntrace_record_rest(ctx, pc, cycle);
}
