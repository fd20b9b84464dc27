// headroom_counters.cpp — the headroom totals and their per-frame history (see headroom_counters.h).
#include "runtime/debug/headroom_counters.h"

#include <cstring>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/frame_count.h"
#include "runtime/core/generated_code.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/load_timing.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/static_code_validity.h"
#include "runtime/debug/fntrace.h"
#include "runtime/devices/pgxp.h"
#include "runtime/devices/spu.h"
#include "runtime/gpu/dma.h"

extern "C" {
// Gathers counters kept across the runtime into one array of 120 slots and turns them into
// per-frame increments. A totals call zeroes a record and fills it from other modules' globals and
// getters. Recording a frame does this straight in the next history slot, then subtracts the
// totals remembered from the frame before. Slot numbers tie the parts together: this name table
// and the offsets in the totals code must keep the same order, or values appear under the wrong
// names.
const char* const psx_headroom_field_names[kHeadroomCounters] = {
    "dispatch", "block_edges", "slow_edges", "check_irq", "check_irq_at", "irq_fast_sr", "irq_fast_none", "irq_mid",
    "irq_eval", "irq_deliver", "dev_svc", "service_request_other", "service_request_gpu_hold", "service_request_mmio",
    "service_request_observation", "deadline_vblank", "deadline_timer", "deadline_cd", "deadline_dma", "deadline_sio",
    "deadline_spu", "deadline_cap", "deadline_cycle_sample", "deadline_unknown", "service_before_deadline",
    "load_inline_ram", "load_inline_scratch", "load_helper_ram", "load_helper_scratch", "load_helper_mmio",
    "load_helper_other", "store_inline_ram", "store_inline_scratch", "store_helper_ram", "store_helper_scratch",
    "store_helper_mmio", "store_helper_other", "pgxp_alu", "pgxp_load", "pgxp_store", "pgxp_cop2", "pgxp_muldiv",
    "pgxp_plain_batches", "pgxp_plain_registers", "pgxp_native_words_captured", "pgxp_native_words_published",
    "pgxp_native_sxy_imports", "pgxp_native_clobbers", "pgxp_native_gpr_imports", "dma_holds", "dma_hold_cycles",
    "dma_hold_host_us", "dma_hold_words", "dma_hold_steps", "dma_exc_holds", "dma_exc_hold_cycles",
    "dma_exc_hold_host_us", "native_lists", "native_nodes", "native_words", "native_direct_words",
    "native_observed_words", "native_service_requests", "native_fallbacks", "validity_queries", "validity_hits",
    "validity_verifies", "static_fast_entries", "static_fast_misses", "text_memcmp_calls", "spu_render_blocks",
    "spu_sample_queries", "spu_sample_checks", "spu_sample_pumps", "mem_inline_load_ram_u8",
    "mem_inline_load_ram_u16", "mem_inline_load_ram_u32", "mem_inline_load_scratch_u8", "mem_inline_load_scratch_u16",
    "mem_inline_load_scratch_u32", "mem_inline_store_ram_u8", "mem_inline_store_ram_u16", "mem_inline_store_ram_u32",
    "mem_inline_store_scratch_u8", "mem_inline_store_scratch_u16", "mem_inline_store_scratch_u32",
    "mem_helper_load_ram_u8", "mem_helper_load_ram_u16", "mem_helper_load_ram_u32", "mem_helper_load_scratch_u8",
    "mem_helper_load_scratch_u16", "mem_helper_load_scratch_u32", "mem_helper_load_mmio_u8",
    "mem_helper_load_mmio_u16", "mem_helper_load_mmio_u32", "mem_helper_load_other_u8", "mem_helper_load_other_u16",
    "mem_helper_load_other_u32", "mem_helper_store_ram_u8", "mem_helper_store_ram_u16", "mem_helper_store_ram_u32",
    "mem_helper_store_scratch_u8", "mem_helper_store_scratch_u16", "mem_helper_store_scratch_u32",
    "mem_helper_store_mmio_u8", "mem_helper_store_mmio_u16", "mem_helper_store_mmio_u32", "mem_helper_store_other_u8",
    "mem_helper_store_other_u16", "mem_helper_store_other_u32", "mem_runtime_fast_load_ram_u8",
    "mem_runtime_fast_load_ram_u16", "mem_runtime_fast_load_ram_u32", "service_gpu_hold_implicit",
    "mem_callback_load_u8", "mem_callback_load_u16", "mem_callback_load_u32", "mem_callback_store_u8",
    "mem_callback_store_u16", "mem_callback_store_u32",
};
}

namespace {

PsxHeadroomRecord s_history[kHeadroomHistory];  // zero pages until used
uint64_t s_sequence = 0;
// Raw totals as of the last recorded frame. They start at zero, so the first record holds
// everything counted up to then.
uint64_t s_previous[kHeadroomCounters];

// Memory statistics by operation (1 load, 2 store) and class (0 RAM, 1 scratchpad, 2 I/O, 3 other).
// The accesses of a class are counted once, whichever path served them, so the helper names carry
// them all and the inline names stay at zero.
void memory_widths(uint64_t* out) {
    // Indexed by operation, class and width (0 for u8, 1 for u16, 2 for u32). Operation 0 is not
    // read.
    uint64_t w[3][4][3];
    psx_memory_get_width_stats(w);
    std::memset(out, 0, 12 * sizeof *out);  // inline loads and stores of RAM and scratchpad
    uint64_t* helper = out + 12;
    // This nesting reproduces the order of the names, width changing fastest. A 16-bit scratchpad
    // store, w[2][1][1], is helper value 12 + 3 + 1 = 16 and lands in slot 74 + 12 + 16 = 102,
    // mem_helper_store_scratch_u16.
    for (int op = 1; op <= 2; ++op)
        for (int cls = 0; cls < 4; ++cls)
            for (int width = 0; width < 3; ++width) *helper++ = w[op][cls][width];
}

}  // namespace

extern "C" {

void psx_headroom_totals(PsxHeadroomRecord* out) {
    if (!out) return;
    // Clears the reset bits too. This matters for a reused history slot, because recording only
    // sets bits and would otherwise keep those of the overwritten frame.
    std::memset(out, 0, sizeof *out);
    out->frame = s_frame_count;
    out->cycles = psx_get_cycle_count();
    uint64_t* c = out->counters;
    c[0] = g_disp_tail_seq;
    uint64_t entries, fast_sr, fast_none, checks, evals, deliveries;
    psx_interrupt_check_path_diag(&entries, &fast_sr, &fast_none, &checks, &evals, &deliveries);
    c[1] = c[2] = c[3] = entries;  // every block edge and slow edge goes through one check
    c[4] = psx_interrupt_check_at_calls();
    c[5] = fast_sr;
    c[6] = fast_none;
    c[7] = checks;
    c[8] = evals;
    c[9] = deliveries;
    c[10] = psx_device_service_calls;
    // From here whole groups are copied to the slot of their first name: 4 requests fill 11 to 14,
    // 10 deadlines fill 15 to 24. A group that changes length shifts every later offset.
    std::memcpy(c + 11, psx_hr_service_requests, 4 * sizeof *c);
    std::memcpy(c + 15, psx_hr_service_deadlines, 10 * sizeof *c);
    psx_direct_memory_get_stats(c + 25);
    PgxpHookStats p{};
    pgxp_get_hook_stats(&p);
    // Listed one by one in name order, so slots 37 to 48 do not depend on how PgxpHookStats lays
    // out its members.
    const uint64_t pgxp[12] = {p.alu, p.load, p.store, p.cop2, p.muldiv, p.plain_batches, p.plain_registers,
                               p.native_words_captured, p.native_words_published, p.native_sxy_imports,
                               p.native_clobbers, p.native_gpr_imports};
    std::memcpy(c + 37, pgxp, sizeof pgxp);
    dma_debug_get_gpu_hold(c + 49, nullptr);
    dma_debug_get_gpu_native(c + 57);
    psx_static_call_get_stats(c + 64);
    c[69] = dirty_ram_text_compare_calls();
    PsxInterruptStats is{};
    interrupts_get_stats(&is);
    c[70] = g_spu_render_blocks;
    c[71] = is.spu_queries;
    c[72] = is.spu_services;
    c[73] = is.spu_pump_calls;
    // Fills 36 slots, 74 to 109: 12 inline zeros, then 24 helper counts.
    memory_widths(c + 74);
    std::memcpy(c + 110, psx_hr_runtime_fast_loads, 3 * sizeof *c);
    c[113] = psx_hr_gpu_hold_implicit_services;
    std::memcpy(c + 114, psx_hr_bus_callbacks, 6 * sizeof *c);
}

void psx_headroom_record_frame(void) {
    PsxHeadroomRecord& r = s_history[s_sequence % kHeadroomHistory];
    // Built in place with running totals, which the loop below turns into increments; frame and
    // cycles stay absolute.
    psx_headroom_totals(&r);
    r.seq = s_sequence++;
    for (uint32_t i = 0; i < kHeadroomCounters; ++i) {
        const uint64_t total = r.counters[i];
        // A total going from 480 to 500 is stored as 20. One going from 480 to 30 would wrap if
        // subtracted, so 30 is kept and the slot's bit set: for slot 70, bit 6 of resets[1].
        if (total < s_previous[i]) r.resets[i / 64] |= 1ull << (i % 64);
        else r.counters[i] = total - s_previous[i];
        // Takes the saved total, since the record may already hold the increment. After a reset
        // this is the new base.
        s_previous[i] = total;
    }
}

uint64_t psx_headroom_sequence(void) { return s_sequence; }

int psx_headroom_get(uint64_t seq, PsxHeadroomRecord* out) {
    // After 5,000 records the oldest readable one is 904; 903 shares its slot with 4,999. Testing
    // the upper bound first keeps the subtraction from wrapping.
    if (seq >= s_sequence || s_sequence - seq > kHeadroomHistory) return 0;
    if (out) *out = s_history[seq % kHeadroomHistory];
    return 1;
}

int psx_headroom_enabled(void) { return 1; }

}  // extern "C"
