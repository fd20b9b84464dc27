// overlay_shadow.cpp — the shadow comparison, its escape fixups, the hot-function table and the
// fingerprint log (see overlay_shadow.h). The dumps and queries are in overlay_shadow_dumps.cpp.
#include "runtime/native/overlay_shadow.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/config/env/env_record.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/lockstep.h"
#include "runtime/core/memory_io.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/devices/gte.h"
#include "runtime/devices/gte_precision.h"
#include "runtime/native/bios_registry.h"
#include "runtime/native/overlay_dispatch.h"
#include "runtime/native/overlay_irq_gate.h"
#include "runtime/native/overlay_loader.h"
#include "runtime/state/crc32.h"

// Runs an overlay function twice from the same starting state, first interpreted on the live
// machine while its effects are recorded, then natively on a scratch context fed from that
// recording, and compares the two end states. run_shadow_diff drives the whole sequence. An
// exception or scheduler switch can jump out at any point, so its progress is kept in file statics
// and globals, from which escape_cleanup works out what to undo. The thread-switch hooks go by the
// same replaying index. The hot table and the fingerprint ring are independent of comparisons: one
// call fills each and another reads it out.
OverlayShadowStats g_overlay_shadow_stats;
int g_overlay_hot_on;
int g_overlay_diff_mode;
uint32_t g_overlay_diff_addr;
int g_overlay_shadow_running;
// Starts at -1 because 0 is a valid candidate index.
int g_overlay_shadow_replaying = -1;
OverlayFirstDivergence g_overlay_first_divergence;

namespace {

constexpr int kContinueMax = 8192;  // calls the replay may continue through after the native function
// Must stay a power of two: the log's slot index is taken with `& (kFpCap - 1)`.
constexpr int kFpCap = 65536;
// Also a power of two, for the mask in overlay_hot_note.
constexpr int kHotSlots = 256;


// The comparison in progress.
struct Saved {
    int suppress;
    int native_exec;
    int32_t mmio_watch;
    int exec_phase;
    int call_bail;
    uint32_t current_func;
    uint64_t gate_calls, gate_suppressed;
};
// The exception epoch in force when the comparison started; the exception fixup compares a jump's
// target with it.
uint64_t s_epoch;
// Set when the replay reached a guest thread switch; cleared at the start of each comparison.
bool s_sched_bail;
// There is one copy only, so comparisons cannot nest: a second one started inside the first would
// overwrite the values the first has to put back.
Saved s_saved;

// What the native replay must not leave behind in the live machine: the open cycle batch and the
// scale's carried fraction (the replay charges its own clock), and the interpreter's pending-load
// and refusal records (native code reaches the shared pending-load record through its callbacks).
struct ReplayGuard {
    // True exactly while the access replay is open. Both guard_close and escape_cleanup rely on it
    // to tell whether there is a replay to undo.
    bool open = false;
    uint32_t batch = 0, batch_limit = 0, gcs_frac = 0;
    DirtyRamLdDelaySnapshot ld{};
    DirtyRamRefusalState refusal{};
};
ReplayGuard s_guard;

OverlayDivergence s_records[kOverlayDivergenceCap];
int s_record_count;

struct HotSlot {
    uint32_t entry;
    uint64_t count;
};
HotSlot s_hot[kHotSlots];

struct FpRecord {
    uint64_t seq, cycle;
    uint32_t pc, in_crc, out_crc;
    int32_t native;
    uint32_t in[34], out[34];
};
FpRecord s_fp[kFpCap];
uint64_t s_fp_seq;

// The CRC-32 of r1..r31, HI and LO of a 34-word snapshot.
uint32_t snapshot_crc(const uint32_t words[34]) { return crc32_compute(words + 1, 33 * sizeof(uint32_t)); }


// Called once the access replay has begun and before the cycle replay does, so the values kept
// here are the live machine's and not the replay's.
void guard_open() {
    ReplayGuard& g = s_guard;
    g.open = true;
    g.batch = g_psx_cyc_batch;
    g.batch_limit = g_psx_cyc_batch_limit;
    g.gcs_frac = g_psx_gcs_frac;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    dirty_ram_ld_delay_save(&g.ld);
    dirty_ram_refusal_save(&g.refusal);
    g_ls_replay_active = 1;
}

// Does nothing when the guard is not open, so the escape path may call it whichever of the two
// runs was left.
void guard_close() {
    ReplayGuard& g = s_guard;
    if (!g.open) return;
    g.open = false;
    g_ls_replay_active = 0;
    g_psx_cyc_batch = g.batch;
    g_psx_cyc_batch_limit = g.batch_limit;
    g_psx_gcs_frac = g.gcs_frac;
    dirty_ram_ld_delay_restore(&g.ld);
    dirty_ram_refusal_restore(&g.refusal);
}

void save_values() {
    Saved& s = s_saved;
    s.suppress = g_overlay_irq_gate.suppress;
    s.native_exec = overlay_loader_get_native_exec();
    // The watch and the execution phase are read back from here only by escape_cleanup; a
    // comparison that runs to its end does not use these two copies.
    s.mmio_watch = g_shadow_mmio_watch;
    s.exec_phase = g_exec_phase;
    s.call_bail = g_psx_call_bail;
    s.current_func = g_debug_current_func_addr;
    s.gate_calls = g_overlay_irq_gate.calls;
    s.gate_suppressed = g_overlay_irq_gate.suppressed;
}

// The gate counters return to their values from the start of the comparison, so checks made during
// it are not counted. The bail flag and current function return to whatever s_saved holds by then:
// the starting values during the interpreted run, the interpreter's results once the replay is
// reached.
void restore_after_replay() {
    g_debug_current_func_addr = s_saved.current_func;
    g_psx_call_bail = s_saved.call_bail;
    g_overlay_irq_gate.calls = s_saved.gate_calls;
    g_overlay_irq_gate.suppressed = s_saved.gate_suppressed;
}

void end_comparison() {
    overlay_loader_set_native_exec(s_saved.native_exec);
    g_overlay_irq_gate.suppress = s_saved.suppress;
    g_overlay_shadow_running = 0;
}

// An exception or scheduler escape left a comparison in the middle.
void escape_cleanup() {
    // Read before it is reset below; -1 means that the interpreted run was left, not the replay,
    // and then no candidate is found and none is penalised.
    const int replayed = g_overlay_shadow_replaying;
    if (OverlayCandidate* c = overlay_candidate(replayed)) {
        // An escape out of the replay counts against the function just as a divergence does,
        // though no divergence record is written for it.
        c->diff_passes = 0;
        c->device_touch = 1;
    }
    // Must come before guard_close, which clears the open flag and puts the live cycle batch and
    // carried fraction back over the replay's.
    if (s_guard.open) {  // the escape left the native replay: its GTE sandbox and clock too
        gte_replay_side_effects_end();
        psx_cycle_replay_end();
    }
    psx_icache_shadow_abort();
    ls_shadow_abort();
    guard_close();
    ++g_overlay_shadow_stats.escapes;
    if (replayed >= 0) {
        ++g_overlay_shadow_stats.escapes_native;
        gte_precision_speculative_end();
    }
    g_overlay_shadow_running = 0;
    g_overlay_shadow_replaying = -1;
    g_shadow_mmio_watch = s_saved.mmio_watch;
    overlay_loader_set_native_exec(s_saved.native_exec);
    g_overlay_irq_gate.suppress = s_saved.suppress;
    g_exec_phase = s_saved.exec_phase;
    restore_after_replay();
}

void flush_and_clear_pending() {
    const OverlayPendingFlush flush = g_overlay_flush_pending_cycles;
    g_overlay_flush_pending_cycles = nullptr;  // cleared first: the flush may store, and stores call it
    if (flush) flush();
}

struct Outcome {
    int32_t kind = 0, index = -1, reg = -1;
    uint32_t native = 0, interp = 0;
    int32_t hi = 0, lo = 0;
};

// The first difference, in the order of the kinds; kind 0 when none.
Outcome compare(const CPUState& n, const CPUState& i, uint64_t cycles_native, uint64_t cycles_interp) {
    Outcome o;
    // Fills the outcome only on a difference, so the caller can return at once and the first
    // mismatch is the one reported. The index stays -1 for fields that are not arrays.
    auto differ = [&o](int32_t kind, uint32_t a, uint32_t b, int32_t index = -1) {
        if (a == b) return false;
        o.kind = kind;
        o.index = index;
        o.native = a;
        o.interp = b;
        return true;
    };
    if (differ(OVERLAY_DIV_NEXT_PC, n.next_pc, i.next_pc)) return o;
    for (int r = 0; r < 32; ++r)
        if (differ(OVERLAY_DIV_GPR, n.gpr[r], i.gpr[r], r)) {
            o.reg = r;
            return o;
        }
    if (differ(OVERLAY_DIV_HI, n.hi, i.hi)) return o.hi = 1, o;
    if (differ(OVERLAY_DIV_LO, n.lo, i.lo)) return o.lo = 1, o;
    for (int r = 0; r < 32; ++r)
        if (differ(OVERLAY_DIV_COP0, n.cop0[r], i.cop0[r], r)) return o;
    for (int r = 0; r < 32; ++r)
        if (differ(OVERLAY_DIV_GTE_DATA, n.gte_data[r], i.gte_data[r], r)) return o;
    for (int r = 0; r < 32; ++r)
        if (differ(OVERLAY_DIV_GTE_CTRL, n.gte_ctrl[r], i.gte_ctrl[r], r)) return o;
    // Compares all 64 bits but keeps only the low 32 of each value. For the run length, the full
    // counts go into the divergence record separately.
    auto differ64 = [&o](int32_t kind, uint64_t a, uint64_t b) {
        if (a == b) return false;
        o.kind = kind;
        o.native = uint32_t(a);
        o.interp = uint32_t(b);
        return true;
    };
    if (differ64(OVERLAY_DIV_MULDIV_READY, n.muldiv_ready_cycle, i.muldiv_ready_cycle)) return o;
    if (differ64(OVERLAY_DIV_GTE_READY, n.gte_ready_cycle, i.gte_ready_cycle)) return o;
    for (int r = 0; r < 33; ++r)
        if (differ(OVERLAY_DIV_LOAD_LATENCY, n.load_latency_left[r], i.load_latency_left[r], r)) return o;
    if (differ(OVERLAY_DIV_LATENCY_REG, n.latency_reg, i.latency_reg)) return o;
    if (differ(OVERLAY_DIV_LAST_LOAD_REG, n.last_load_reg, i.last_load_reg)) return o;
    if (differ(OVERLAY_DIV_PENDING_LOAD_REG, n.pending_load_reg, i.pending_load_reg)) return o;
    if (differ(OVERLAY_DIV_PENDING_LOAD_LATENCY, n.pending_load_latency, i.pending_load_latency)) return o;
    // Last on purpose: a run length that differs is reported only when the whole CPU state agreed.
    differ64(OVERLAY_DIV_CYCLES, cycles_native, cycles_interp);
    return o;
}

// A linear count over at most 512 records, made only after a divergence.
int records_of(uint32_t entry) {
    int n = 0;
    for (int i = 0; i < s_record_count; ++i) n += s_records[i].entry == entry;
    return n;
}

}  // namespace

const OverlayDivergence* overlay_shadow_divergences(int* count) {
    if (count) *count = s_record_count;
    return s_records;
}

int cand_selected_for_diff(int index) {
    const OverlayCandidate* c = overlay_candidate(index);
    if (!c) return 0;
    if (g_overlay_diff_addr == 0) return 1;
    // Reduced to a physical address, the form in which candidate entries are kept, so 0x80012000
    // and 0xA0012000 select the same function.
    const uint32_t a = g_overlay_diff_addr & 0x1FFFFFFFu;
    if (c->entry == a || overlay_candidate_covers(*c, a)) return 1;
    // The address may be the entry of another candidate that shares code with this one, so
    // overlapping candidates are selected too.
    for (int o = overlay_exact_first(a); o >= 0; o = overlay_candidate(o)->next) {
        const OverlayCandidate& other = *overlay_candidate(o);
        if (other.entry != a) continue;
        for (int r = 0; r < c->range_count; ++r)
            for (int s = 0; s < other.range_count; ++s)
                if (c->range_start[r] < uint64_t(other.range_start[s]) + other.range_len[s] &&
                    other.range_start[s] < uint64_t(c->range_start[r]) + c->range_len[r])
                    return 1;
    }
    return 0;
}

int run_shadow_diff(CPUState* ctx, int index, uint32_t pc) {
    OverlayCandidate& c = *overlay_candidate(index);
    OverlayShadowStats& st = g_overlay_shadow_stats;

    // 1. Start: interrupt checks from native code off, native execution off, the starting state.
    g_overlay_shadow_running = 1;
    s_epoch = psx_exception_setjmp_epoch();
    save_values();
    g_overlay_irq_gate.suppress = 1;
    overlay_loader_set_native_exec(0);
    s_sched_bail = false;
    // Copied before the interpreter changes the context; the native function later starts from
    // this same state.
    const CPUState start = *ctx;
    // The return address at entry bounds both runs: the interpreter is given it, and the replay
    // stops when it gets there.
    const uint32_t ret = ctx->gpr[31];
    const uint64_t start_cycle = psx_get_cycle_count();

    // 2. Recording; without it the interpreter just runs.
    const bool cache_recording = psx_icache_shadow_record_begin();
    // The access recording is tried only once the cache recording has begun. If either refuses,
    // the cache side is aborted and the run still goes ahead, counted both as a comparison and as
    // skipped.
    if (!cache_recording || !ls_shadow_record_begin()) {
        const int ran = dirty_ram_dispatch(ctx, pc, ret);
        ++st.comparisons;
        ++st.skipped;
        psx_icache_shadow_abort();
        end_comparison();
        return ran;
    }

    // 3. The interpreted run, whose result stands.
    const int ran = dirty_ram_dispatch(ctx, pc, ret);
    uint32_t recorded_ops = 0;
    int took_exception = 0;
    const int recorded = ls_shadow_record_end(&recorded_ops, &took_exception);
    ++st.comparisons;
    const CPUState interp = *ctx;
    const uint64_t interp_cycles = psx_get_cycle_count() - start_cycle;
    // A declined run, an unusable recording or an exception leaves nothing to compare. The
    // interpreter's answer is passed on, so 0 still tells the caller that nothing ran.
    if (!ran || !recorded || took_exception) {
        ++st.skipped;
        psx_icache_shadow_abort();
        end_comparison();
        return ran;
    }
    // The interpreter's bail and current function are its result: the replay must leave them so.
    s_saved.call_bail = g_psx_call_bail;
    s_saved.current_func = g_debug_current_func_addr;

    // 4. The replay: the recorded accesses answer the native function's, on its own clock.
    CPUState scratch = start;
    // Each step begins only if the one before it did, and each has its own flag, so a chain that
    // stops halfway is unwound by ending just the steps that began.
    bool began = ls_shadow_replay_begin() != 0;
    if (began) guard_open();
    const bool cache_began = began && psx_icache_shadow_replay_begin();
    const bool cycles_began = cache_began && psx_cycle_replay_begin(start_cycle);
    const bool gte_began = cycles_began && gte_replay_side_effects_begin();
    began = gte_began;
    uint64_t native_cycles = 0;
    uint32_t replayed_ops = 0, trace_kind = 0, trace_pc = 0, trace_addr = 0, trace_expected = 0, trace_actual = 0;
    bool replay_ok = false;
    if (began) {
        // 5. The native function, then the calls it hands back, up to the noted return address.
        g_overlay_shadow_replaying = index;
        const OverlayPendingFlush saved_flush = overlay_flush_enter(c.dll);
        const int saved_phase = g_exec_phase;
        g_exec_phase = 2;
        // Both the physical address and the segment bits must match. With entry 0x00012000 and
        // segment 0x80000000, pc 0x80012000 is exact, while 0x80012010 and 0xA0012000 are not and
        // are passed in through next_pc.
        const bool exact = (pc & 0x1FFFFFFFu) == c.entry && (pc & 0xE0000000u) == c.segment;
        if (!exact) scratch.next_pc = pc;  // a resume point, entered as a native run enters it
        c.fn(&scratch);
        overlay_flush_leave(saved_flush);
        // Native code may return with a call still to be made in next_pc, which the interpreted
        // run would have followed itself. The loop ends at the return address, on a zero next_pc,
        // on a bail or after 8192 calls.
        for (int n = 0; n < kContinueMax && scratch.next_pc != 0 && !g_psx_call_bail && scratch.next_pc != ret; ++n) {
            const uint32_t next = scratch.next_pc;
            // Cleared before the dispatch so that a callee which sets no target ends the loop
            // instead of being called again.
            scratch.next_pc = 0;
            g_exec_phase = 3;
            psx_dispatch_call(&scratch, next, ret);
        }
        g_overlay_shadow_replaying = -1;
        g_exec_phase = saved_phase;
        gte_replay_side_effects_end();
    }
    // 6. Every replay ended, and what the replay may have changed put back.
    if (cycles_began) native_cycles = psx_cycle_replay_end() - start_cycle;
    if (cache_began) psx_icache_shadow_replay_end();
    if (s_guard.open) {
        replay_ok = ls_shadow_replay_end(&replayed_ops, &trace_kind, &trace_pc, &trace_addr, &trace_expected,
                                         &trace_actual) != 0;
        guard_close();
    }
    // The access replay may have opened and ended cleanly although a later step refused to begin.
    // Forcing the result to failed reports this as a replay divergence, since the native function
    // never ran.
    if (!began) {
        ls_shadow_abort();
        replay_ok = false;
    }
    psx_icache_shadow_abort();
    restore_after_replay();

    // 7. The comparison.
    Outcome o;
    // After a failed access replay the scratch registers may rest on wrong data, so they are not
    // compared.
    if (!replay_ok) o.kind = OVERLAY_DIV_REPLAY;
    else o = compare(scratch, interp, native_cycles, interp_cycles);
    // A refused switch becomes the reported kind only when nothing else differed; the blacklisting
    // below looks at the flag itself, whatever the kind.
    if (o.kind == 0 && s_sched_bail) o.kind = OVERLAY_DIV_THREAD_SWITCH;
    if (o.kind == 0) {
        // Saturates at the pass limit: 31 becomes 32, and 32 stays 32 when a comparison address
        // keeps the function under test.
        c.diff_passes = std::min(c.diff_passes + 1, kOverlayDiffPasses);
        end_comparison();
        return 1;
    }

    // 8. A divergence: the function runs interpreted from now on.
    ++st.divergences;
    c.diff_passes = 0;
    // Set along with the cleared pass count, so the function does not return to native use on the
    // strength of earlier matches.
    c.device_touch = 1;
    if (s_sched_bail && c.state != OVERLAY_CAND_BLACKLISTED) {
        // Only a candidate that was counted as valid is taken off the total, and never below zero.
        if (c.state == OVERLAY_CAND_VALID && g_overlay_loader_stats.valid > 0) --g_overlay_loader_stats.valid;
        c.state = OVERLAY_CAND_BLACKLISTED;
        overlay_loader_report("blacklist shadow scheduler divergence 0x%08X", c.entry);
    }
    OverlayFirstDivergence& first = g_overlay_first_divergence;
    // Captured apart from the record table, because only this copy keeps both full register files.
    if (!first.captured) {
        first.captured = 1;
        first.entry = c.entry;
        std::memcpy(first.native_gpr, scratch.gpr, sizeof first.native_gpr);
        std::memcpy(first.interp_gpr, interp.gpr, sizeof first.interp_gpr);
        first.native_hi = scratch.hi;
        first.native_lo = scratch.lo;
        first.interp_hi = interp.hi;
        first.interp_lo = interp.lo;
    }
    // The per-entry limit keeps one function from filling the table. Divergences beyond either
    // limit still count in the statistics and still take the function out of use.
    if (s_record_count < kOverlayDivergenceCap && records_of(c.entry) < kOverlayDivergencesPerEntry) {
        OverlayDivergence& d = s_records[s_record_count++];
        // Cleared first, since a test reset only sets the count to zero and leaves old contents in
        // the slots.
        d = OverlayDivergence{};
        d.seq = st.comparisons;
        d.entry = c.entry;
        d.kind = o.kind;
        d.index = o.index;
        d.cycles_native = native_cycles;
        d.cycles_interp = interp_cycles;
        d.trace_ops = recorded_ops;
        d.replay_ops = replayed_ops;
        d.trace_kind = int32_t(trace_kind);
        d.trace_pc = trace_pc;
        d.trace_addr = trace_addr;
        d.trace_expected = trace_expected;
        d.trace_actual = trace_actual;
        d.reg = o.reg;
        d.reg_native = o.native;
        d.reg_interp = o.interp;
        d.hi = o.hi;
        d.lo = o.lo;
        d.ram_off = -1;
    }
    end_comparison();
    return 1;
}

void overlay_hot_note(uint32_t entry) {
    // The multiplier is odd, so the low eight bits of entry / 4 map one to one onto the 256 slots.
    // Entries 0x400 bytes apart therefore share a slot, for instance 0x80010000 and 0x80010400.
    HotSlot& slot = s_hot[((entry / 4) * 0x9E3779B1u) & (kHotSlots - 1)];
    // The newcomer restarts the count at zero, so two busy entries in one slot keep evicting each
    // other and both read low.
    if (slot.entry != entry) slot = HotSlot{entry, 0};
    ++slot.count;
}

// Only switches things on; an absent variable leaves the current setting alone. An address by
// itself restricts comparisons but does not enable them.
void overlay_shadow_configure_from_env(void) {
    const EnvSwitchRecord& env = vessik_env_record();
    if (env.debug.runtime_perf_diag.on) g_overlay_hot_on = 1;
    if (env.native.overlay_diff.on) {
        g_overlay_diff_mode = 1;
        overlay_loader_report("PSX_OVERLAY_DIFF set: native/interp shadow diff ON from boot");
    }
    if (env.native.overlay_diff_addr.ok) {
        g_overlay_diff_addr = uint32_t(env.native.overlay_diff_addr.value);
        overlay_loader_report("PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x%08X", g_overlay_diff_addr);
    }
}

void overlay_shadow_test_reset(void) {
    // Runs before the statistics are cleared, because the cleanup counts an escape, and while
    // s_saved still holds the values to put back.
    if (g_overlay_shadow_running) escape_cleanup();
    g_overlay_shadow_stats = OverlayShadowStats{};
    g_overlay_first_divergence = OverlayFirstDivergence{};
    g_overlay_hot_on = 0;
    g_overlay_diff_mode = 0;
    g_overlay_diff_addr = 0;
    g_overlay_shadow_running = 0;
    g_overlay_shadow_replaying = -1;
    s_sched_bail = false;
    s_record_count = 0;
    std::memset(s_hot, 0, sizeof s_hot);
    // Resetting the sequence is enough to empty the log: the writer visits only sequence numbers
    // up to it.
    s_fp_seq = 0;
}

extern "C" {

int overlay_loader_set_diff_mode(int on) {
    g_overlay_diff_mode = on != 0 ? 1 : 0;
    return g_overlay_diff_mode;
}

int psx_overlay_shadow_diff_active(void) { return g_overlay_shadow_running ? 1 : 0; }

int overlay_loader_shadow_native_thread_switch_bail(void) {
    // Outside a replay the caller's switch goes ahead as usual.
    if (g_overlay_shadow_replaying < 0) return 0;
    s_sched_bail = true;
    // Makes the native code unwind and ends the continuation loop. restore_after_replay later puts
    // the interpreter's own value back, so the bail does not reach the live machine.
    g_psx_call_bail = 1;
    return 1;
}

int overlay_loader_shadow_bail_fires(void) { return overlay_loader_shadow_native_thread_switch_bail(); }

void overlay_loader_shadow_escape_fixup(uint64_t epoch, uint32_t) {
    flush_and_clear_pending();
    // A jump to a frame set up before or at the comparison's start abandons it; one to a newer
    // frame lands inside it. For a comparison begun at epoch 5, targets 4 and 5 end it and 6
    // leaves it running.
    if (g_overlay_shadow_running && s_epoch >= epoch) escape_cleanup();
}

void overlay_loader_shadow_scheduler_escape_fixup(void) {
    flush_and_clear_pending();
    // No epoch test here: a scheduler escape ends whatever comparison is running.
    if (g_overlay_shadow_running) escape_cleanup();
    overlay_dispatch_escape_reset();
}

void overlay_loader_take_hot_native(uint32_t* entry, uint64_t* count) {
    uint32_t best_entry = 0;
    uint64_t best = 0;
    if (g_overlay_hot_on) {
        for (const HotSlot& s : s_hot)
            if (s.count > best) {
                best = s.count;
                best_entry = s.entry;
            }
        // Only the counts are reset, so each call reports the interval since the last one. Entries
        // stay in their slots and go on counting from zero.
        for (HotSlot& s : s_hot) s.count = 0;
    }
    if (entry) *entry = best_entry;
    if (count) *count = best;
}

void overlay_loader_get_shadow_summary(uint64_t* comparisons, uint64_t* divergences, uint32_t* first_entry) {
    if (comparisons) *comparisons = g_overlay_shadow_stats.comparisons;
    if (divergences) *divergences = g_overlay_shadow_stats.divergences;
    if (first_entry) *first_entry = g_overlay_first_divergence.captured ? g_overlay_first_divergence.entry : 0;
}

int overlay_fp_enabled(void) {
    // Read once, at the first call; later changes to the environment record, or a test reset, have
    // no effect on it.
    static const int on = vessik_env_record().native.overlay_fp_log.on ? 1 : 0;
    return on;
}

void overlay_regs_snap(uint32_t snapshot[34], const CPUState* ctx) {
    std::memcpy(snapshot, ctx->gpr, 32 * sizeof(uint32_t));
    snapshot[32] = ctx->hi;
    snapshot[33] = ctx->lo;
}

// Uses the same checksum as the log, so for the same registers the result equals the out CRC that
// overlay_fp_log returns.
uint32_t overlay_regs_crc(const CPUState* ctx) {
    uint32_t words[34];
    overlay_regs_snap(words, ctx);
    return snapshot_crc(words);
}

uint32_t overlay_fp_log(uint32_t pc, const uint32_t snapshot[34], const CPUState* ctx, int native) {
    // Indexed before the increment, so sequence 1 sits in slot 0 and sequence 65,537 overwrites
    // it.
    FpRecord& r = s_fp[s_fp_seq & (kFpCap - 1)];
    r.seq = ++s_fp_seq;
    r.cycle = psx_get_cycle_count();
    r.pc = pc & 0x1FFFFFFFu;
    // The size comes from the record's array: `snapshot` is a pointer here, and its own sizeof
    // would be that of a pointer.
    std::memcpy(r.in, snapshot, sizeof r.in);
    overlay_regs_snap(r.out, ctx);
    r.in_crc = snapshot_crc(r.in);
    r.out_crc = snapshot_crc(r.out);
    r.native = native;
    return r.out_crc;
}

int overlay_loader_write_fp_file(const char* path) {
    std::FILE* f = path ? std::fopen(path, "w") : nullptr;
    if (!f) return -1;
    std::fputs("[", f);
    // The oldest record still held. After 65,540 records this is 5, found in slot 4, as 1 to 4
    // have been overwritten.
    const uint64_t first = s_fp_seq > uint64_t(kFpCap) ? s_fp_seq - kFpCap + 1 : 1;
    int written = 0;
    auto regs = [f](const uint32_t* words) {
        std::fputc('[', f);
        for (int i = 0; i < 34; ++i) std::fprintf(f, "%s\"0x%08X\"", i ? "," : "", words[i]);
        std::fputc(']', f);
    };
    for (uint64_t seq = first; seq <= s_fp_seq; ++seq) {
        const FpRecord& r = s_fp[(seq - 1) & (kFpCap - 1)];
        std::fprintf(f,
                     "%s{\"seq\":%llu,\"cycle\":%llu,\"addr\":\"0x%08X\",\"in\":\"0x%08X\",\"out\":\"0x%08X\","
                     "\"native\":%d,\"in_regs\":",
                     written ? ",\n" : "", static_cast<unsigned long long>(r.seq),
                     static_cast<unsigned long long>(r.cycle), r.pc, r.in_crc, r.out_crc, r.native);
        regs(r.in);
        std::fputs(",\"out_regs\":", f);
        regs(r.out);
        std::fputc('}', f);
        ++written;
    }
    std::fputs("]\n", f);
    // Buffered text may reach the disk only on close, so a failed close also answers -1 rather
    // than a count.
    const bool ok = std::fclose(f) == 0;
    return ok ? written : -1;
}

}  // extern "C"
