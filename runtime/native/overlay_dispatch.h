// overlay_dispatch.h — dispatch by guest address: whether compiled overlay code runs for a guest PC
// that the built-in BIOS tables do not cover, and the bookkeeping of every native run.
//
// The RAM path (`dirty_ram_dispatch`) offers every PC it is about to interpret to
// `overlay_loader_dispatch`, and the interpreter offers the target of every call it executes to
// `overlay_loader_call_native`. The dispatcher looks the PC up among the loader's candidates (an
// exact entry first, then a resume point inside a compiled function), validates the candidate
// against the live guest bytes, loads a cached module on demand when none is registered, and runs
// the native function; otherwise it answers 0, the caller interprets the code, and the reason is
// counted (in one of two blocks: physical PCs of 0x10000 and above, and the kernel area below).
//
// A native run, in this order: a ring entry {PC, CRC, frame, sequence}, the candidate pushed on the
// active stack (64 deep), the pending cycle flush of the previous module called and the running
// module's `overlay_flush_cycles` made pending (the memory bus calls it before every store), the
// execution phase 2, the call, the flush again and the previous one restored, the post-dispatch
// interrupt pump, and last the bad-entry check (a module that reports one is treated as declined).
// A resume entry finds the requested PC in `next_pc`; an exact entry finds `next_pc` untouched.
//
// The common paths allocate nothing: a repeated miss is answered by the miss cache (16,384 entries,
// current only while the PC and the three generations — written-RAM code, watched code, loader —
// are unchanged), unchanged code by the page-generation sum, a repeated resume point by the range
// lookup cache. A guest store into a function that is running blacklists it for the process.
//
// The interpreted-session seal (the code provider's guarantee that a session runs interpreted only)
// is one word: bit 0 sealed, and two more for every publication being prepared on the compiler's
// publish thread; it changes only by compare-and-swap. Everything else is emulation-thread state
// without locks.
//
// Callers: the RAM path and the interpreter (dispatch, calls, candidates), compiled code through
// the callback table (`overlay_dispatch_call_probed`, `psx_native_bad_entry`), write tracking
// (`overlay_loader_note_code_write`, `overlay_loader_active_write_check`, the restore resync), the
// memory bus (`g_overlay_flush_pending_cycles`), the interrupt check and the scheduler (the call-unit
// depth), the loader (seal, dispatches in progress, start-up switches, miss cache), the code
// provider (seal), publication (seal holds), netplay and the self-check (`clear_lazy_miss`), the
// debug server (switches, block list, counters).
#pragma once

#include <cstdint>

#include "psx_cpu.h"
#include "runtime/core/native_slots.h"  // the words the machine reads in place, and its hooks

inline constexpr int kOverlayMissReasons = 10;
// Why a PC was left to the interpreter; the index into each block of miss counters.
enum OverlayMissReason : int {
    OVERLAY_MISS_CACHED = 0,          // "miss_cached": the miss cache answered
    OVERLAY_MISS_NO_UNIT = 1,         // "no_unit": no candidate or lazy row covers the PC
    OVERLAY_MISS_STALE_BYTES = 2,     // "stale_bytes": a candidate existed but its bytes did not validate
    OVERLAY_MISS_OUTSIDE_WINDOW = 3,  // "outside_window": KSEG2 and above, or unwritten RAM below the floor
    OVERLAY_MISS_DEVICE_TOUCH = 4,    // "device_touch": the shadow comparison took the function out
    OVERLAY_MISS_NATIVE_OFF = 5,      // "native_off": native execution off, or the entry is blocked
    OVERLAY_MISS_DIFF_GATE = 6,       // "diff_gate": a comparison was due inside an exception handler
    OVERLAY_MISS_RANK = 7,            // "rank": never counted
    OVERLAY_MISS_BAD_ENTRY = 8,       // "bad_entry": the native function reported a bad entry
    OVERLAY_MISS_MOD_ENTRY_HOOK = 9,  // "mod_entry_hook": a mod hooks the entry of this function
};
// "miss_cached", "no_unit", ...; null outside 0..9.
const char* overlay_miss_reason_name(int reason);

// The dispatcher's counters; plain words of the emulation thread.
struct OverlayDispatchStats {
    uint64_t interpreted, native;             // dispatches declined / run natively
    uint64_t revalidations;                   // exact entries valid again after being stale
    uint64_t blocked_stale;                   // validations that read the bytes and found them changed
    uint64_t segment_native, segment_interp;  // dispatches of PCs outside KSEG0
    uint64_t miss[2][kOverlayMissReasons];    // [0] physical 0x10000 and above, [1] below
    uint64_t calls_started;                   // native runs begun
    uint64_t would_run;                       // declined only because native execution is off or blocked
    uint32_t block_hits;                      // of them, entries on the block list
    uint32_t bad_entries, bad_entry_owner, bad_entry_pc;
    uint32_t selfmod_blacklisted, selfmod_pc, selfmod_address, selfmod_size;
    int32_t last_file_found;  // the on-demand loader found a module to load
};
extern OverlayDispatchStats g_overlay_dispatch_stats;

// One native run in the ring (16,384 entries, oldest overwritten; seq 0: never written).
struct OverlayNativeCall {
    uint64_t seq;   // from 1
    uint32_t pc;    // the requested PC (the entry, for an exact entry)
    uint32_t crc;   // the candidate's CRC
    uint32_t frame; // low 32 bits of the host frame counter
    uint32_t returned;
};
inline constexpr int kOverlayNativeRing = 16384;
// The ring and the position of the next entry to be written (newest: position - 1).
const OverlayNativeCall* overlay_native_ring(uint32_t* position);

// The regions the on-demand loader tried (at most 256), and the region base it computes for a
// physical PC: the first page of the run of written pages the PC's page ends, not below page 0
// (PCs under 0x10000), page 16 (PCs under the region floor) or the floor's page.
const uint32_t* overlay_dispatch_regions(int* count);
uint32_t overlay_region_base(uint32_t phys);
// The candidate of the innermost running native function, or -1.
int overlay_dispatch_innermost(void);

// A native run's pending cycle flush: the one pending is called, then `dll`'s flush export becomes
// pending; the previous one is answered, for `overlay_flush_leave`, which calls the module's flush
// again and puts the previous one back. (The shadow comparison's replay does as a native run does.)
typedef void (*OverlayPendingFlush)(void);
OverlayPendingFlush overlay_flush_enter(uint32_t dll);
void overlay_flush_leave(OverlayPendingFlush previous);

// Forgets every dispatcher, interrupt-gating and shadow-comparison state (tests).
void overlay_dispatch_test_reset(void);
// Sets the watched-code generation (tests of its wrap).
void overlay_dispatch_test_set_watch_generation(uint32_t generation);

extern "C" {

// ---- State shared with the runtime ----
// g_overlay_flush_pending_cycles and g_call_unit_depth: runtime/core/native_slots.h.
// Set by `psx_native_bad_entry` during a native run.
extern int g_native_bad_entry;
// Stores into watched pages so far (`overlay_loader_note_code_write` calls); never wraps in practice.
extern uint64_t g_overlay_code_writes;

// ---- Dispatch ----
// Each of the three asks the game's code compiled ahead of time first (runtime/native/game_code.h).
// 1 when native code ran for the PC (the context then holds the next PC), else 0.
int overlay_loader_dispatch(CPUState* ctx, uint32_t pc);
// The interpreter's call after a call instruction's delay slot (next_pc cleared): 1 when the target
// ran natively.
int overlay_loader_call_native(CPUState* ctx, uint32_t target);
// 1 when the loader is active and the physical PC is a word below 8 MiB that starts an indexed
// function or a registered candidate.
int overlay_loader_is_candidate(uint32_t phys);
// The steps of a dispatch, for tests and diagnostics.
int overlay_loader_dispatch_seg(CPUState* ctx, uint32_t pc);
int try_load_region_impl(uint32_t segment, uint32_t phys);
int lazy_is_loadable(int row, uint32_t segment, uint32_t phys, uint32_t region, int region_test);
int lazy_bundle_matches(int cache_index);
// The candidate that may run from a resume point at `phys`, or -1 (cached per PC and registration).
int overlay_find_by_range(uint32_t segment, uint32_t phys);
// The PC lies in one of the candidate's ranges, its lowest range starts at its entry, and it validates.
int range_candidate_matches(int candidate, uint32_t phys);

// ---- Callback-table slots 0 and 16 ----
void overlay_dispatch_call_probed(CPUState* ctx, uint32_t target, uint32_t return_address);
void psx_native_bad_entry(CPUState* ctx, uint32_t owner, uint32_t pc);

// ---- Maintenance ----
// A store hit a watched page: the watched-code generation advances.
void overlay_loader_note_code_write(void);
// A store of `size` bytes at `address` (checked against the ranges of every running function).
void overlay_loader_active_write_check(uint32_t address, uint32_t size);
// The loader generation advances and the checked regions are forgotten (netplay loads and resets).
void overlay_loader_clear_lazy_miss(void);
// After RAM was restored: every candidate's next validation reads its bytes.
void overlay_loader_resync_validation_after_restore(void);
int overlay_loader_set_native_exec(int on);
int overlay_loader_get_native_exec(void);
// The block list (physical entries that never run natively, at most 64).
int overlay_loader_native_block_add(uint32_t address);
void overlay_loader_native_block_clear(void);
int overlay_loader_native_block_list(uint32_t* out, int max);
uint32_t overlay_loader_native_block_hits(void);
// While frozen no module is loaded on demand.
void overlay_loader_set_load_freeze(int on);
int overlay_loader_load_frozen(void);
// The seal.
int overlay_loader_session_interpreted_sealed(void);
int overlay_loader_session_can_seal_interpreted(void);
int overlay_loader_session_set_interpreted(int sealed);
// Publication holds: 1 and the hold taken (the word grows by 2), or 0 when sealed; each taken hold
// ends with `overlay_session_seal_release`. A seal cannot be taken while a hold is in progress.
int overlay_session_seal_hold(void);
void overlay_session_seal_release(void);
// What the loader asks: dispatches in progress, forgetting the seen flag, the start-up switches
// (read at the end of its initialisation), and emptying the miss and range lookup caches.
int overlay_loader_dispatch_in_progress(void);
void overlay_loader_session_forget_dispatch_seen(void);
void overlay_dispatch_configure_from_env(void);
void overlay_dispatch_miss_cache_clear(void);
void overlay_dispatch_range_cache_clear(void);
// The active-stack depth and the entry in progress, read and put back around a checkpoint restore.
void overlay_loader_native_nesting(int* depth, uint32_t* inprogress);
void overlay_loader_set_native_nesting(int depth, uint32_t inprogress);
uint32_t overlay_loader_native_inprogress(void);
uint32_t overlay_loader_get_inprogress(void);
int overlay_loader_call_unit_depth(void);
// 1 unless PSX_OVERLAY_UNIT_DEFER starts with '0', 'n' or 'N' (read once).
int overlay_unit_defer_enabled(void);
// A scheduler escape abandoned every host frame: no dispatch or native run is in progress any more.
void overlay_dispatch_escape_reset(void);
// The dispatcher's nesting (OverlayDispatchNesting, runtime/core/native_slots.h) as a frame that
// long jumps land in must find it again.
void overlay_dispatch_nesting_save(OverlayDispatchNesting* out);
void overlay_dispatch_nesting_restore(const OverlayDispatchNesting* in);

// ---- Queries ----
// 10 counters each, in the order of OverlayMissReason.
void overlay_loader_get_miss_reasons(uint64_t* above_kernel, uint64_t* kernel);
uint64_t overlay_loader_segment_native(void);
uint64_t overlay_loader_segment_alias_interp(void);
void overlay_loader_bad_entry_stats(uint32_t* owner, uint32_t* pc, uint32_t* count);
// The resume-point probe of one physical PC: PC, times reached, entry of the candidate found (0
// none), its number (-2 before the PC is reached, -1 none), its range count (-1), the validation
// (1 matched, 0 failed, -1 not tested), the outcome (-1 pending, 0 no candidate, 1 validation
// failed, 2 ran natively, 3 device-touch, 4 native off or blocked, 5 comparison gate) and the
// candidates (not blacklisted) with a range containing the PC.
void overlay_loader_cps_probe_set(uint32_t pc);
void overlay_loader_cps_probe_get(uint32_t* pc, uint32_t* reached, uint32_t* entry, int* candidate, int* ranges,
                                  int* validation, int* outcome, int* containing);

}  // extern "C"
