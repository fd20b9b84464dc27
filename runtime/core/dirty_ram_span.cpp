// dirty_ram_span.cpp — bounded interpreted runs on request: span runs and precise slices.
//
// A span run interprets a guest routine from its start to its end address, stepping over calls that
// leave the range (render passes run guest routines on demand this way). A precise slice runs one
// compiled block instruction by instruction when an interrupt is pending or due inside it, so that it
// is taken at the exact instruction boundary.
#include <cstring>

#include "runtime/config/env/env_record.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/dirty_ram_interp_internal.h"

using namespace dirty_ram_detail;

namespace {

// Written on refused and failed runs only; a successful run leaves the previous failure in place.
DirtyRamSpanFailure s_span_failure;
// Set while a span runs. Its callees can ask for another span, which is refused because the single
// forced range is in use.
bool s_span_active;

// False until psx_precise_slice_init_from_env runs, and every slice request returns 0 while it is.
bool s_slice_enabled;
PsxSliceDiagnostics s_slice;

bool precise_always() {
    static const bool on = vessik_env_record().core.precise_always.on;
    return on;
}

// Extra cycles added to a block's cost. A value that did not parse or is negative counts as 0, and
// the first answer is kept for the life of the process.
uint32_t precise_margin() {
    static const uint32_t margin = [] {
        const EnvInt& v = vessik_env_record().core.precise_margin;
        if (!v.ok) return 0u;
        return v.value < 0 ? 0u : static_cast<uint32_t>(v.value);
    }();
    return margin;
}

// True for JAL (opcode 3) and JALR (opcode 0, function 9). 0x0320F809 has opcode 0 and low six
// bits 9, so it counts as a call.
bool is_call_word(uint32_t word) {
    const uint32_t op = word >> 26;
    return op == 0x03 || (op == 0 && (word & 63) == 0x09);
}

// An interrupt the guest would take now.
bool interrupt_deliverable(const CPUState* c) {
    const uint32_t sr = c->cop0[PSX_COP0_SR];
    // Software interrupt bits 8 and 9 of CAUSE count only where SR enables the same bit.
    const bool pending = (i_stat & i_mask) || (c->cop0[PSX_COP0_CAUSE] & sr & 0x300u);
    return pending && !psx_get_in_exception() && (sr & 1) && (sr & ((1u << 10) | 0x300u));
}

}  // namespace

// Returns 1 once next_pc equals `end`, segment bits included, and 0 with the failure record filled
// in otherwise.
int dirty_ram_run_span(CPUState* c, uint32_t start, uint32_t end, uint64_t budget) {
    // Both addresses must be word-aligned, ascending and in one segment: 0x80010000 and 0xA0010100
    // differ by 0x20000100 and are refused.
    if (!c || (start & 3) || (end & 3) || s_span_active || (start & 0x1FFFFFFF) >= (end & 0x1FFFFFFF) ||
        (start ^ end) >= 0x20000000u) {
        s_span_failure = {6, start, 0, 0, 0, 0, 0};
        return 0;
    }
    // From here on the loop leaves by break, never by return, so that the flag and the forced
    // range are cleared below.
    s_span_active = true;
    dirty_ram_span_set(start & 0x1FFFFFFF, end & 0x1FFFFFFF);
    c->next_pc = start;
    const uint64_t insns_at_start = g_dirty_ram_insns_run;
    uint32_t reason = 0, nested_pc = 0;

    while (c->next_pc != end) {
        const uint32_t pc = c->next_pc;
        if (pc == 0) { reason = 1; break; }
        if (g_psx_call_bail) { reason = 3; break; }
        if (!in_forced_span(pc)) {
            // Only a call made from inside the span may leave it; run the callee natively.
            const uint32_t ra = c->gpr[31];
            // A MIPS call returns past its delay slot, so the call sits 8 bytes before ra: ra
            // 0x80010010 means a call at 0x80010008.
            const uint32_t call_site = ra - 8;
            // A call in the last two words of the span returns exactly to `end`, which lies
            // outside the range.
            const bool ra_ok = in_forced_span(ra) || ra == end;
            if (!in_forced_span(call_site) || !ra_ok || !is_call_word(fetch_word(c, call_site))) {
                reason = 2;
                break;
            }
            // Cleared first, so that 0 or ra afterwards means the callee came back; any other PC
            // ends the run with reason 7.
            c->next_pc = 0;
            psx_dispatch_call(c, pc, ra);
            if (g_psx_call_bail) { reason = 3; break; }
            if (c->next_pc != ra && c->next_pc != 0) {
                nested_pc = c->next_pc;
                reason = 7;
                break;
            }
            c->next_pc = ra;
            continue;
        }
        // Checked between dispatches, so a run can overshoot its budget, and a budget of 0 still
        // allows the first dispatch.
        if (g_dirty_ram_insns_run - insns_at_start > budget) { reason = 4; break; }
        if (!dirty_ram_dispatch(c, pc, end)) { reason = 5; break; }
    }

    dirty_ram_span_set(0, 0);
    s_span_active = false;
    // Flushed on success and failure alike, before ra is copied into the failure record.
    dirty_ram_ld_delay_flush(c);
    if (reason == 0) return 1;
    s_span_failure = {reason, c->next_pc, start, end, c->gpr[31], nested_pc,
                      g_dirty_ram_insns_run - insns_at_start};
    if (reason == 2 || reason == 5) s_span_failure.pc = c->next_pc;
    return 0;
}

void dirty_ram_span_last_failure(DirtyRamSpanFailure* out) {
    if (out) *out = s_span_failure;
}

void psx_precise_slice_init_from_env() { s_slice_enabled = vessik_env_record().core.precise_slice.on; }

int psx_precise_mode_active() { return g_precise_mode; }
const PsxSliceDiagnostics& psx_slice_diagnostics() { return s_slice; }

// Returns 0 when nothing was executed, or 1 when the slice ran and next_pc holds the place to
// continue.
int psx_slice_block_impl(CPUState* c, uint32_t block_pc, uint32_t block_cost, int force) {
    if (!s_slice_enabled || g_precise_mode || psx_get_in_exception()) return 0;

    const bool deliverable = interrupt_deliverable(c);
    if (!deliverable && !precise_always() && !force) {
        // Summed in 64 bits because a wrapped sum would look cheap: 0xFFFFFFF0 + 0x20 would become
        // 0x10. With cost 40 and margin 10, an event 50 cycles away starts a slice and one 51 away
        // does not.
        uint64_t cost = static_cast<uint64_t>(block_cost) + precise_margin();
        if (cost > 0xFFFFFFFFu) cost = 0xFFFFFFFFu;
        if (cost < cycles_to_next_event()) return 0;
    }

    ++s_slice.fired;
    s_slice.deliverable_at_entry = deliverable;
    s_slice.wanted = 1;
    const int saved_precise = g_precise_mode, saved_active = g_dirty_interp_active,
              saved_phase = g_exec_phase;
    g_precise_mode = 1;
    g_dirty_interp_active = 1;
    g_exec_phase = 1;
    c->next_pc = block_pc;
    s_slice.first_pc = block_pc;
    s_slice.first_word = fetch_word(c, block_pc);

    // Take a deliverable interrupt at `pc`; returns the exit reason (1, or 3 for a call bail).
    auto take_interrupt = [&](uint32_t pc) {
        // Recorded before the check below, since the guest's handler may change all three.
        s_slice.irq_i_stat = i_stat;
        s_slice.irq_i_mask = i_mask;
        s_slice.irq_sr = c->cop0[PSX_COP0_SR];
        ++s_slice.irqs_taken;
        // The resume PC is published only around the interrupt check and withdrawn right after it.
        dirty_ram_publish_resume(pc, kPumpPreciseSlice);
        c->next_pc = pc;
        psx_check_interrupts(c);
        dirty_ram_publish_resume(0, kPumpPreciseSlice);
        if (c->next_pc == 0) {
            ++g_async_returns;
            c->next_pc = pc;
        }
        return g_psx_call_bail ? 3 : 1;
    };

    uint32_t pc = block_pc;
    uint32_t n = 0;
    // Stays 4 only if the loop reaches its instruction limit without another exit.
    int reason = 4;
    for (; n < 200000; ++n) {
        // Catches an interrupt already deliverable on entry, before the block's first instruction
        // runs.
        if (interrupt_deliverable(c)) {
            reason = take_interrupt(pc);
            break;
        }
        dirty_ram_clear_unsupported();
        uint32_t seq_next;
        const int transfer = exec_one_fetched(c, pc, fetch_word(c, pc), &seq_next);
        ++g_dirty_ram_insns_run;
        if (dirty_ram_unsupported_pending()) {
            pc = transfer ? c->next_pc : seq_next;
            reason = 2;
            break;
        }
        s_slice.last_commit_pc = pc;
        pc = transfer ? c->next_pc : seq_next;
        // Tested ahead of the transfer exit, so an interrupt due after a jump resumes at the
        // jump's target.
        if (interrupt_deliverable(c)) {
            reason = take_interrupt(pc);
            pc = c->next_pc;
            break;
        }
        if (g_psx_call_bail) { reason = 3; break; }
        if (transfer) { reason = 1; break; }
    }
    // These two exits can follow sequential instructions, so the continuation is stored here.
    if (reason == 4 || reason == 2) c->next_pc = pc;
    if (reason == 1 && c->next_pc == 0) c->next_pc = pc;

    s_slice.exit_reason = reason;
    s_slice.exit_pc = c->next_pc;
    // The iteration that breaks out is not counted: a transfer on the third instruction leaves 2.
    s_slice.iterations = n;
    s_slice.exit_dirty = dirty_ram_is_dirty(c->next_pc);
    s_slice.dispatchable = 1;
    g_precise_mode = saved_precise;
    g_dirty_interp_active = saved_active;
    g_exec_phase = saved_phase;
    return 1;
}
