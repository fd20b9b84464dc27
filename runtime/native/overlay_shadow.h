// overlay_shadow.h — shadow comparison of compiled overlay code against the interpreter, and the
// loader's diagnostics: the register fingerprint log, the hot-function table, the JSON dumps and the
// status queries the debug server serves.
//
// Shadow comparison (PSX_OVERLAY_DIFF=1, or `overlay_loader_set_diff_mode`): a dispatch that would
// run a native function runs the interpreter instead — its result always stands — while the bus
// accesses, the instruction cache and the clock are recorded; then the native function is replayed
// on a copy of the starting context with the recorded accesses fed back to it (stores are compared,
// not made), and the two outcomes are compared field by field in a fixed order, the first
// difference winning: the access replay, next PC, general registers, HI, LO, COP0, GTE data and
// control, the multiply/divide and GTE ready cycles, the load-delay state, the run length, and a
// thread switch the replay tried. A divergence is recorded (at most 512, 16 per function) and takes
// the function out of native use for the process; a function that matched 32 times is no longer
// compared unless a comparison address (PSX_OVERLAY_DIFF_ADDR) is set. An interpreted run that took
// an exception, or whose accesses could not be recorded, is not compared (counted as skipped).
//
// Dumps write JSON without spaces into the caller's buffer: never past its size, a record only when
// it and the closing brackets still fit, and no further record once fewer than the dump's budget of
// bytes remains (shadow 200, native ring 140, candidates 160, candidates at a PC 180, lazy rows
// 320). A buffer too small for the outer object gets an empty text. Each returns the length written.
//
// Callers: the dispatcher (comparisons, hot counts, fingerprints), the GTE (`psx_overlay_shadow_diff_
// active`), the interrupt check and the scheduler (thread-switch bails, escape fixups), the loader
// (switches), the debug server (dumps, queries, the fingerprint file). Emulation thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "psx_cpu.h"

inline constexpr int kOverlayDivergenceCap = 512;
inline constexpr int kOverlayDivergencesPerEntry = 16;
inline constexpr uint32_t kOverlayDiffPasses = 32;

// Divergence kinds, in the order they are tested.
enum OverlayDivergenceKind : int32_t {
    OVERLAY_DIV_REPLAY = 16,   // the replay could not begin, or its accesses differed
    OVERLAY_DIV_NEXT_PC = 1,
    OVERLAY_DIV_GPR = 2,       // index: the register
    OVERLAY_DIV_HI = 3,
    OVERLAY_DIV_LO = 4,
    OVERLAY_DIV_COP0 = 5,
    OVERLAY_DIV_GTE_DATA = 6,
    OVERLAY_DIV_GTE_CTRL = 7,
    OVERLAY_DIV_MULDIV_READY = 8,
    OVERLAY_DIV_GTE_READY = 9,
    OVERLAY_DIV_LOAD_LATENCY = 10,  // index: the register
    OVERLAY_DIV_LATENCY_REG = 11,
    OVERLAY_DIV_LAST_LOAD_REG = 12,
    OVERLAY_DIV_PENDING_LOAD_REG = 13,
    OVERLAY_DIV_PENDING_LOAD_LATENCY = 14,
    OVERLAY_DIV_CYCLES = 15,
    OVERLAY_DIV_THREAD_SWITCH = 18,
};

struct OverlayDivergence {
    uint64_t seq;          // comparisons run when recorded
    uint32_t entry;        // physical
    int32_t kind;
    int32_t index;         // -1 when not indexed
    uint64_t cycles_native, cycles_interp;
    uint32_t trace_ops, replay_ops;
    int32_t trace_kind;
    uint32_t trace_pc, trace_addr, trace_expected, trace_actual;
    int32_t reg;           // the register for kind 2, else -1
    uint32_t reg_native, reg_interp;
    int32_t hi, lo;        // 1 for a HI / LO divergence
    int64_t ram_off;       // always -1
    uint32_t ram_native, ram_interp;  // always 0
};

// The first divergence of the process, with both register files.
struct OverlayFirstDivergence {
    int captured;
    uint32_t entry;
    uint32_t native_gpr[32], interp_gpr[32];
    uint32_t native_hi, native_lo, interp_hi, interp_lo;
};
extern OverlayFirstDivergence g_overlay_first_divergence;

struct OverlayShadowStats {
    uint64_t comparisons, divergences, skipped, escapes, escapes_native, interior_gated;
};
extern OverlayShadowStats g_overlay_shadow_stats;

// The divergence records in order, and their count.
const OverlayDivergence* overlay_shadow_divergences(int* count);
// The comparison switch and address (0: every candidate), a comparison running, and the candidate
// being replayed (-1 none); plain words that the dispatcher tests on every run.
extern int g_overlay_diff_mode;
extern uint32_t g_overlay_diff_addr;
extern int g_overlay_shadow_running;
extern int g_overlay_shadow_replaying;
inline int overlay_shadow_running(void) { return g_overlay_shadow_running; }
inline int overlay_shadow_replaying(void) { return g_overlay_shadow_replaying; }
inline uint32_t overlay_shadow_diff_addr(void) { return g_overlay_diff_addr; }
inline int overlay_shadow_diff_mode(void) { return g_overlay_diff_mode; }
int cand_selected_for_diff(int candidate);
// One comparison at `pc` (the candidate's entry, or a resume point in it): 1 when the interpreter ran
// the code (its result stands), 0 when it declined it (nothing ran).
int run_shadow_diff(CPUState* ctx, int candidate, uint32_t pc);

// Hot-function counting (PSX_RUNTIME_PERF_DIAG): 256 slots, a different entry takes a slot over.
extern int g_overlay_hot_on;
void overlay_hot_note(uint32_t entry);

// Reads PSX_OVERLAY_DIFF, PSX_OVERLAY_DIFF_ADDR and PSX_RUNTIME_PERF_DIAG (loader initialisation).
void overlay_shadow_configure_from_env(void);
void overlay_shadow_test_reset(void);

extern "C" {

// ---- Shadow comparison ----
int overlay_loader_set_diff_mode(int on);
int psx_overlay_shadow_diff_active(void);
// Where a guest thread switch would happen: 1 (and the switch bails) while a candidate is replayed.
int overlay_loader_shadow_native_thread_switch_bail(void);
int overlay_loader_shadow_bail_fires(void);
// Before an exception long jump to the frame of `epoch`, and on a scheduler escape: the pending
// flush is called and cleared, and a comparison the jump leaves is ended.
void overlay_loader_shadow_escape_fixup(uint64_t epoch, uint32_t pc);
void overlay_loader_shadow_scheduler_escape_fixup(void);
void overlay_loader_get_shadow_summary(uint64_t* comparisons, uint64_t* divergences, uint32_t* first_entry);

// ---- Fingerprint log (PSX_OVERLAY_FP_LOG; 65,536 records of r0..r31, HI, LO in and out) ----
int overlay_fp_enabled(void);
void overlay_regs_snap(uint32_t snapshot[34], const CPUState* ctx);
uint32_t overlay_fp_log(uint32_t pc, const uint32_t snapshot[34], const CPUState* ctx, int native);
uint32_t overlay_regs_crc(const CPUState* ctx);
// A JSON array of the records, oldest first; the count written, -1 when the file cannot be opened.
int overlay_loader_write_fp_file(const char* path);

// ---- Dumps ----
int overlay_loader_dump_shadow(char* buffer, size_t size);
int overlay_loader_dump_shadow_detail(char* buffer, size_t size);
int overlay_loader_dump_native_ring(char* buffer, size_t size);
int overlay_loader_dump_candidates(char* buffer, size_t size);
int overlay_loader_dump_candidates_at(uint32_t pc, char* buffer, size_t size);
int overlay_loader_dump_lazy_at(uint32_t pc, char* buffer, size_t size);

// ---- Queries (every output may be null) ----
void overlay_loader_get_status(int* active, uint32_t* valid, uint32_t* regions_tried, char* cache_root,
                               size_t root_size, char* game_id, size_t game_size, uint32_t* regions, int capacity,
                               int* regions_copied, uint32_t* last_crc, int* last_file_found);
void overlay_loader_get_counters(uint32_t* dlls, uint64_t* invalidations, uint32_t* no_manifest, uint64_t* native,
                                 uint64_t* interpreted, uint64_t* blocked_stale, uint32_t* selfmod_pc,
                                 uint32_t* selfmod_address, uint32_t* selfmod_size, uint32_t* dlls_again,
                                 uint64_t* revalidations);
void overlay_loader_get_reload_debug(uint32_t* valid, uint32_t* selfmod, uint32_t* candidates, uint32_t* dlls,
                                     uint32_t* last_crc, uint64_t* rehashes, uint64_t* rehash_misses,
                                     uint32_t* last_crc_again);
void overlay_loader_get_load_timing(uint64_t* total_us, uint64_t* largest_us, uint64_t* last_us);
// With hot counting on: the entry with the highest count, then every count reset; 0 and 0 otherwise.
void overlay_loader_take_hot_native(uint32_t* entry, uint64_t* count);
uint64_t overlay_loader_gen_fastpath(void);
int overlay_loader_lazy_manifest_count(void);
int overlay_loader_lazy_manifest_overflow(void);
uint64_t overlay_loader_candidate_overflow(void);
uint32_t overlay_loader_pair_aliases(void);
// Writes 0 to `word` and answers the last CRC the loader computed.
uint32_t psx_overlay_resident_crc_at(uint32_t address, uint32_t* word);
// 1 when a parsed, not failed cache record of this region and name CRC has all its functions
// indexed and every one matches live memory (CRC and delay-slot rule).
int overlay_loader_has_cached_crc(uint32_t region, uint32_t name_crc);

}  // extern "C"
