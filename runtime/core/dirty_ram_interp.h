// dirty_ram_interp.h — the MIPS R3000 interpreter for guest code that runs from RAM.
//
// Guest code with no native counterpart (code the guest wrote into RAM, or pages written after the
// game's text was loaded, and code in the I/O registers that hold the words written) runs here.
// Offers:
//   - `dirty_ram_dispatch`: the single entry. The dispatcher calls it on a miss of its native routes;
//     the span runner and the overlay loader's shadow diff call it directly.
//   - `exec_one_fetched` / `exec_delay_slot`: one instruction whose word the caller fetched. The run
//     loop, precise slices, lockstep replays and the unmapped-PC trap's RAM jump stubs use it.
//   - the shared pending-load record (the architectural load delay slot), also used by compiled
//     overlays through their callback table: `dirty_ram_ld_delay_*`.
//   - span runs and precise slices (`dirty_ram_run_span`, `psx_slice_block_impl`).
//   - the per-address entry table, the execution bitmaps and the counters that the overlay capture,
//     write tracking, the coverage report and the debug server read.
// Everything runs on the emulation thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "psx_cpu.h"

extern "C" {

// --- Per-address entry table -------------------------------------------------------------------
struct DirtyRamPcEntry {
    uint32_t pc;       // physical address; 0 = free slot
    uint64_t hits;     // interpreter entries at this PC, continuations included
    uint64_t insns;    // instructions interpreted in runs that started here
    uint64_t entries;  // entries that were not a continuation of the previous run
    uint32_t unit_crc; // CRC of the resident compiled unit covering the PC at the last fresh entry
    uint8_t unit_valid;
    uint32_t last_caller_ra; // r31 at the last fresh entry
};

inline constexpr uint32_t kDirtyRamPcTableSize = 0x40000;
inline constexpr uint32_t kDirtyRamWordBitmapWords = 0x800000 / 4 / 32; // one bit per RAM word
inline constexpr uint32_t kDirtyRamPageBitmapWords = 64;                // one bit per 4 KiB page
inline constexpr uint32_t kDirtyRamInstructionGuard = 1000000;

extern DirtyRamPcEntry g_dirty_ram_pc_table[kDirtyRamPcTableSize];
extern uint32_t g_dirty_ram_exec_pc_bitmap[kDirtyRamWordBitmapWords];
extern uint32_t g_dirty_ram_exec_page_bitmap[kDirtyRamPageBitmapWords];
extern uint32_t g_dirty_ram_dispatch_pc_bitmap[kDirtyRamWordBitmapWords];
extern uint32_t g_dirty_ram_dispatch_seg_bitmap[3 * kDirtyRamWordBitmapWords]; // planes KUSEG, KSEG0, KSEG1
// The RAM words that interpreted code called (JAL, JALR), in the same three planes: the function
// entries a training run reports, where the dispatch maps also hold every point a run resumed at
// (the return from an interrupt among them). Cleared at reset only.
extern uint32_t g_dirty_ram_call_target_seg_bitmap[3 * kDirtyRamWordBitmapWords];

// --- Counters (never reset) ----------------------------------------------------------------------
extern uint64_t g_dirty_ram_blocks_run;
extern uint64_t g_dirty_ram_insns_run;
extern uint64_t g_dirty_ram_aborts;
extern uint64_t g_dirty_ram_guard_yields;
extern uint64_t g_dirty_ram_native_handoffs;
extern uint64_t g_dirty_window_dispatches;
extern uint64_t g_dirty_ram_irq_pumps;
extern uint64_t g_dirty_ram_max_insns_between_pumps;

// --- Published run state -------------------------------------------------------------------------
// Block interest of the debug server: bit 0 a cycle watch is armed, bit 1 PC probes are armed,
// bit 3 the written-RAM break range is armed (bit 2 is kept for the load-stall window). While bit
// 0, 1 or 3 is set the interpreter reports every block it enters to
// the observer the debug server installs with them (`debug_server_dirty_break_maybe_pause`);
// otherwise that costs one test per block.
extern uint32_t g_psx_debug_block_interest;
inline constexpr uint32_t kDebugBlockInterestObserve = 0xBu;
typedef int (*PsxBlockObserverFn)(uint32_t pc, CPUState* ctx);
extern PsxBlockObserverFn g_psx_debug_block_observer;
// The cycle watch's PCs (physical), set by the debug server with the hook: while only the cycle
// watch is armed, a block at neither PC just becomes the last block seen, without a call.
struct PsxDebugBlockFilter {
    uint32_t anchor_phys, end_phys;  // end 0: anchor mode
    uint32_t last_phys;              // the last block seen (all ones after arming)
};
extern PsxDebugBlockFilter g_psx_debug_block_filter;
extern int g_dirty_interp_active;
extern int g_exec_phase; // 0 native, 1 interpreter, 3 inside a call made through the dispatcher

int dirty_ram_interp_is_active();
// On (the default), ALU operations may run on a short path that gives the full path's results with
// less bookkeeping; off keeps every instruction on the full path (tests run both). Costs nothing on
// the hot path: it changes how words decode, and drops the words decoded so far. Between runs only.
void dirty_ram_set_short_path(int on);
// On (the default), the short-path operations from a PC on run as a block decoded once and checked
// once per entry; off, they run word by word on their short paths (tests run both). Between runs.
void dirty_ram_set_block_cache(int on);
// On (the default), a cached block runs on its plan: its operations resolved once into one form
// each and their timing replayed from a record kept per entry state, with the same results and
// the same timing at every point outside the block; off, its operations run one by one (tests run
// both). Between runs.
void dirty_ram_set_block_plans(int on);
// Block timings replayed so far, one for each new entry state of a planned block.
uint64_t dirty_ram_block_timing_replays();
// On (the default), a cached block whose branch goes back to its own first PC runs again at once
// while the transfer has nothing to do but count (no clock service, interrupt, stop PC, guard, poll
// or overlay unit due); off, every such transfer takes the run loop's own path (tests run both).
void dirty_ram_set_block_chain(int on);
// Off (the default), a cached block's words are compared with RAM when it is built and again only
// when write tracking says its page may have changed since; on, at every entry, as a measure of
// what the tracking saves (benchmarks). Between runs.
void dirty_ram_set_block_recheck_always(int on);
// Comparisons of cached blocks' words with RAM after they were built, so far.
uint64_t dirty_ram_block_rechecks();
int psx_exec_phase();

// Safe resume PC and pump site published right before the interpreter's interrupt checks.
enum DirtyRamPumpSite : int {
    kPumpBlockBoundary = 1,
    kPumpStopPc = 2,
    kPumpLeaveToClean = 3,
    kPumpInstructionGuard = 4,
    kPumpAfterNativeCall = 5,
    kPumpTailCheck = 6,
    kPumpPreciseSlice = 7,
};
int dirty_ram_pump_site();
// Sets the published resume point; the exception entry clears it for a handler and puts it back.
void dirty_ram_safe_resume_set(uint32_t pc, int site);

// Last unsupported instruction (and instruction-guard trip).
struct DirtyRamUnsupported {
    uint32_t pc;
    uint32_t word;
    const char* reason;
    uint32_t entry_pc;
    uint32_t entry_ra;
    uint32_t entry_sp;
    uint64_t insns_before;
    uint64_t midblock_aborts;
};

struct DirtyRamZeroPcLatch {
    uint64_t count;
    uint32_t entry_pc;
    uint32_t ra;
    int in_exception;
    uint32_t async_resume_pc;
    uint32_t safe_resume_pc;
};
uint64_t dirty_ram_sentinel_entries();
uint64_t dirty_ram_sentinel_entries_outside_exception();
uint64_t dirty_ram_async_returns();

// --- Entry ---------------------------------------------------------------------------------------
// 1: taken (the next PC, or 0 when none is known, is in ctx->next_pc); 0: not taken.
int dirty_ram_dispatch(CPUState* ctx, uint32_t pc, uint32_t stop_pc);
int dirty_ram_dispatch_game_direct();
void dirty_ram_span_set(uint32_t lo, uint32_t hi);
void dirty_ram_span_get(uint32_t* lo, uint32_t* hi);
void dirty_ram_irq_ambient_resync_after_restore();
int dirty_ram_re954_json(char* buffer, size_t size);
// Decodable first word (every word the interpreter executes): the rule shared by the entry and the
// interpreted call path.
bool dirty_ram_word_decodable(uint32_t word);

// --- One instruction -----------------------------------------------------------------------------
// 0: sequential flow, continue at *seq_next (preset to pc + 4); 1: control transfer, exception or
// refused instruction, the next PC is in ctx->next_pc. `word` is the word as fetched: a mod's
// immediate selection and the widescreen site rules apply here as in the run loop.
int exec_one_fetched(CPUState* ctx, uint32_t pc, uint32_t word, uint32_t* seq_next);
void exec_delay_slot(CPUState* ctx, uint32_t pc);
bool dirty_ram_unsupported_pending();
void dirty_ram_clear_unsupported();
// The refusal flag and record, saved and put back around a lockstep replay.
struct DirtyRamRefusalState {
    bool pending;
    DirtyRamUnsupported record;
};
void dirty_ram_refusal_save(DirtyRamRefusalState* out);
void dirty_ram_refusal_restore(const DirtyRamRefusalState* in);

// --- Load delay slot -----------------------------------------------------------------------------
struct DirtyRamLdDelaySnapshot {
    uint32_t rt, val, age, armed, old, next, seq;
};
static_assert(sizeof(DirtyRamLdDelaySnapshot) == 7 * 4);

int dirty_ram_ld_delay_stage(uint32_t* regs, uint32_t rt, uint32_t value, uint32_t next_pc);
uint32_t dirty_ram_ld_delay_begin(uint32_t* regs, uint32_t pc, uint32_t word);
void dirty_ram_ld_delay_end(uint32_t* regs, uint32_t token, uint32_t word);
void dirty_ram_ld_delay_flush(CPUState* ctx); // lands a pending load before an exception is taken
void dirty_ram_ld_delay_discard();
void dirty_ram_ld_delay_save(DirtyRamLdDelaySnapshot* out);
void dirty_ram_ld_delay_restore(const DirtyRamLdDelaySnapshot* in);
void dirty_ram_ld_delay_restore_from_state(const DirtyRamLdDelaySnapshot* in);
// The load-delay step count, which numbers the records (for tests that compare two ways of running).
uint32_t dirty_ram_ld_delay_step();

// --- Spans and precise slices --------------------------------------------------------------------
struct DirtyRamSpanFailure {
    uint32_t reason; // 1 next PC 0, 2 left the span, 3 call bail, 4 budget, 5 refused, 6 bad args,
                     // 7 a call from inside the span returned elsewhere
    uint32_t pc;
    uint32_t start;
    uint32_t end;
    uint32_t ra;
    uint32_t nested_pc;
    uint64_t insns;
};
static_assert(sizeof(DirtyRamSpanFailure) == 32);

int dirty_ram_run_span(CPUState* ctx, uint32_t start, uint32_t end, uint64_t budget);
void dirty_ram_span_last_failure(DirtyRamSpanFailure* out);
void psx_precise_slice_init_from_env();
int psx_slice_block_impl(CPUState* ctx, uint32_t block_pc, uint32_t block_cost, int force);
int psx_precise_mode_active();

struct PsxSliceDiagnostics {
    uint64_t fired;
    uint64_t irqs_taken;
    int deliverable_at_entry;
    uint32_t first_pc, first_word;
    uint32_t last_commit_pc;
    uint32_t irq_i_stat, irq_i_mask, irq_sr;
    int exit_reason; // 1 block end or interrupt, 2 unsupported, 3 call bail, 4 instruction cap
    uint32_t exit_pc;
    uint32_t iterations;
    int wanted;
    int exit_dirty;
    int dispatchable;
};

extern int g_precise_mode;            // a precise slice runs: interpreted calls are followed
extern uint32_t g_async_rfe_resume_pc; // resume PC of an interrupt handler that returned asynchronously

// The interpreter's nesting on the host stack: whether it runs, the execution phase, the precise
// flag, the published resume point, the pending load delay and the span bounds. Taken before host
// code that may unwind out of interpreter frames (a render pass's span) and put back after it.
struct DirtyRamNesting {
    int interp_active;
    int exec_phase;
    int precise_mode;
    uint32_t safe_resume_pc;
    int safe_resume_site;
    DirtyRamLdDelaySnapshot ld_delay;
    uint32_t span_lo, span_hi;
};
void dirty_ram_nesting_save(DirtyRamNesting* out);
void dirty_ram_nesting_restore(const DirtyRamNesting* in);

}  // extern "C"

// The interpreter's diagnostic records (C++ linkage: they hand out references). Read by the crash
// report, the session's exit line and the tests.
const DirtyRamUnsupported& dirty_ram_last_unsupported();
const DirtyRamZeroPcLatch& dirty_ram_zero_pc_latch();
const PsxSliceDiagnostics& psx_slice_diagnostics();

namespace dirty_ram_detail {
extern uint32_t s_safe_resume_pc;
}
// The published safe resume PC (0: none), read by every interrupt check.
inline uint32_t dirty_ram_safe_resume_pc() { return dirty_ram_detail::s_safe_resume_pc; }
