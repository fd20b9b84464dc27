// psx_dispatch_loop.h — the dispatch loop: a plain dispatch (return_pc 0) runs guest code until it
// hands back next_pc 0; a dispatch call runs a guest subroutine until control comes back to
// return_pc on the entry stack. One loop for the runtime's dispatcher and for every BIOS module
// (psx_bios_module.h), so their completion rules cannot drift apart.
//
// What differs between the two (where a PC is dispatched, where the depth, the bail flag and the
// counters live, what a top-level dispatch does when it ends) comes in through `Site`, a caller's
// record with these members, all inlined:
//   int& depth();                  activations of the loop on the host stack
//   int32_t& bail();               a dispatch call could not complete as a call
//   bool span_abort();             the span runner unwinds every activation at once
//   void trace(CPUState*, uint32_t pc);
//   void one(CPUState*, uint32_t pc, uint32_t return_pc);   dispatch one PC
//   void after_one(CPUState*);     the RFE escape check
//   void bail_first(), bail_resolved(), bail_flattened();   counters
//   void plain_done(CPUState*);    a top-level plain dispatch ended
//   void call_done(CPUState*, uint32_t return_pc);           a top-level call completed
// Header-only and inline: it adds nothing to a module's interface with the runtime. Exception
// delivery and the scheduler leave the loop by long jumps, so it keeps no object with a non-trivial
// destructor; the depth it raised is put back by whoever catches the jump. The depth is one count
// for every host stack: under the fiber scheduler each guest thread's fiber holds activations of its
// own, so an activation may return at another depth than the one it entered at. Emulation
// thread only.
#pragma once

#include <stdint.h>

#include "psx_cpu.h"

inline bool psx_dispatch_in_scratchpad(uint32_t sp) {
    const uint32_t phys = sp & 0x1FFFFFFF;
    return phys >= 0x1F800000 && phys <= 0x1F8003FF;
}

template <class Site>
[[gnu::always_inline]] inline void psx_dispatch_loop(Site& site, CPUState* ctx, uint32_t pc, uint32_t return_pc) {
    auto& depth = site.depth();
    auto& bail = site.bail();
    const int entry_depth = depth++;
    const uint32_t entry_sp = ctx->gpr[29];
    for (;;) {
        site.trace(ctx, pc);
        ctx->next_pc = 0;
        site.one(ctx, pc, return_pc);
        site.after_one(ctx);

        if (bail) {
            if (site.span_abort()) {  // unwind to the span runner, whatever the depth
                --depth;
                return;
            }
            if (return_pc && ctx->next_pc == return_pc && ctx->gpr[29] == entry_sp) {
                bail = 0;
                site.bail_resolved();
                ctx->next_pc = 0;
                break;
            }
            if (entry_depth > 0) {
                --depth;
                return;
            }
            bail = 0;
            site.bail_flattened();
            pc = ctx->next_pc;
            continue;
        }
        if (ctx->next_pc) {
            if (!return_pc || ctx->next_pc != return_pc) {
                pc = ctx->next_pc;
                continue;
            }
            const uint32_t sp = ctx->gpr[29];
            bool returned = sp == entry_sp;
            if (!returned && psx_dispatch_in_scratchpad(sp) != psx_dispatch_in_scratchpad(entry_sp))
                returned = ctx->gpr[31] == return_pc;
            if (returned) {
                ctx->next_pc = 0;
                break;
            }
            pc = ctx->next_pc;  // a recursive activation of the same routine reached the same address
            continue;
        }
        // next_pc 0: the handler returned to its caller.
        if (!return_pc) {
            --depth;
            if (entry_depth == 0) site.plain_done(ctx);
            return;
        }
        if (ctx->gpr[29] == entry_sp && ctx->gpr[31] == return_pc) break;
        bail = 1;
        ctx->next_pc = ctx->gpr[31];
        site.bail_first();
        if (entry_depth > 0) {
            --depth;
            return;
        }
        bail = 0;
        site.bail_flattened();
        pc = ctx->gpr[31];
    }
    // A completed call.
    --depth;
    if (entry_depth > 0) return;
    site.call_done(ctx, return_pc);
    if (ctx->next_pc == return_pc) ctx->next_pc = 0;
}
