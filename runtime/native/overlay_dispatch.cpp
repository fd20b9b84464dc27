// overlay_dispatch.cpp — dispatch by guest address (see overlay_dispatch.h).
//
// Index:
//   1. state
//   2. small helpers: declining, the windows, the block list, the probe
//   3. a native run
//   4. range lookups and loading on demand
//   5. the segment dispatch
//   6. entries: dispatch, calls, callback slots
//   7. maintenance, seal, switches, queries, test seam
#include "runtime/native/overlay_dispatch.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "runtime/config/env/env_record.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/generated_code.h"
#include "runtime/core/interp_probes.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/debug/diagnostics.h"
#include "runtime/core/frame_count.h"
#include "runtime/mods/mod_runtime_hooks.h"
#include "runtime/native/bios_registry.h"
#include "runtime/native/game_code.h"
#include "runtime/native/overlay_cache.h"
#include "runtime/native/overlay_irq_gate.h"
#include "runtime/native/overlay_loader.h"
#include "runtime/native/overlay_shadow.h"
#include "runtime/native/overlay_publish.h"

OverlayDispatchStats g_overlay_dispatch_stats;

extern "C" {
// Raised by psx_native_bad_entry and read by native_run once the compiled function has returned.
// native_run zeroes it before the call and puts the previous value back after it, so nested runs
// don't see each other's reports.
int g_native_bad_entry;
uint64_t g_overlay_code_writes;
}

namespace {

// ---------------------------------------------------------------------------------------------
// 1. State

constexpr uint32_t kKernelTop = 0x10000;  // physical PCs below count in the second miss block
constexpr int kHostSpanLoadOnDemand = 6;
constexpr int kHostSpanDllLoad = 5;
// The slot counts must stay powers of two, because lookups mask the index instead of dividing. The
// miss index drops the two low PC bits, so the table spans 16384 * 4 = 64 KiB: 0x80010000 and
// 0x80020000 both fall in slot 0, and the later miss replaces the earlier.
constexpr int kMissSlots = 16384;
constexpr int kRangeSlots = 16384;
constexpr int kRegionCap = 256;
constexpr int kActiveCap = 64;
constexpr int kBlockCap = 64;

// A miss is current while its PC and all three generations are unchanged. The generations are never
// 0, so an empty (zeroed) slot is never current.
struct MissSlot {
    uint32_t pc, code_gen, watch_gen, loader_gen;
};
MissSlot s_miss[kMissSlots];
uint32_t s_watch_gen = 1;

// The resume-point answer for segment | physical PC under one range-candidate generation (never 0).
struct RangeSlot {
    uint32_t key, gen;
    int32_t candidate;
};
RangeSlot s_range[kRangeSlots];

// Distinct region bases for which a load was attempted, in the order first met. Once 256 are held,
// further ones are dropped; overlay_loader_clear_lazy_miss empties the list.
uint32_t s_regions[kRegionCap];
int s_region_count;

// Candidate indices of the native runs now in progress, outermost first.
// overlay_loader_active_write_check walks it to find running code that is being overwritten. A run
// that starts with 64 entries already held still runs but is not recorded here.
int32_t s_active_stack[kActiveCap];
int s_active_depth;

OverlayNativeCall s_ring[kOverlayNativeRing];
uint32_t s_ring_pos;
uint64_t s_ring_seq;
// Entry address of the innermost native run. Each run saves the old value and puts it back when it
// ends.
uint32_t s_inprogress;

uint32_t s_block[kBlockCap];
int s_block_count;

// Bit 0: sealed as interpreted; the rest: 2 per publication preparation in progress.
std::atomic<uint32_t> s_seal{0};
int s_dispatch_depth;
// Stays set after the first dispatch that the game's own compiled code did not handle. While it is
// set, the session can no longer be sealed as interpreted.
bool s_dispatch_seen;
bool s_load_frozen;
bool s_native_exec = true;

// Watches one physical PC. Outcome codes: -1 not reached since arming, 0 reached with nothing
// recorded yet, 1 failed validation, 2 ran natively, 3 declined for device_touch, 4 native
// execution off or entry blocked, 5 comparison held back inside an exception. Candidate is -2
// before the first arrival and -1 when no resume candidate was tried.
struct CpsProbe {
    bool armed;
    uint32_t pc, reached, entry;
    int candidate, ranges, validation, outcome, containing;
};
CpsProbe s_probe;

// The on-demand loader's per-call answers of whether a module's whole bundle matches live memory.
uint32_t s_bundle_stamp[kOverlayCacheCap];
// An answer counts only while the module's stamp equals s_bundle_call, so starting a new load call
// discards all old answers without clearing the array.
bool s_bundle_ok[kOverlayCacheCap];
uint32_t s_bundle_call;

// ---------------------------------------------------------------------------------------------
// 2. Small helpers

// The loader's candidate and flush tables never move: the hot paths index them in place.
OverlayCandidate* const s_cands = overlay_candidate_table();
const OverlayFlushCyclesFn* const s_flushes = overlay_loader_flush_table();
inline OverlayCandidate& cand(int i) { return s_cands[i]; }
const bool* const s_loader_active = overlay_loader_active_word();
const uint32_t* const s_loader_gen = overlay_loader_generation_word();
inline bool loader_active() { return *s_loader_active; }

// Always returns 0, the "not run, interpret it" answer, so callers can count and leave in one
// statement. Row 1 of the miss table holds physical PCs below 0x10000, row 0 the rest.
int decline(uint32_t phys, OverlayMissReason reason) {
    OverlayDispatchStats& s = g_overlay_dispatch_stats;
    ++s.interpreted;
    ++s.miss[phys < kKernelTop ? 1 : 0][reason];
    return 0;
}

bool segment_ok(uint32_t seg) { return seg == 0 || seg == 0x80000000u || seg == 0xA0000000u; }

// Dispatches of PCs outside KSEG0 are counted by their outcome.
void count_segment(uint32_t pc, int ran) {
    if ((pc & kOverlaySegmentMask) == 0x80000000u) return;
    OverlayDispatchStats& s = g_overlay_dispatch_stats;
    ++(ran ? s.segment_native : s.segment_interp);
}
// Only bit 0 is tested, so preparations in progress, which add 2 each, do not read as a seal.
bool sealed() { return (s_seal.load(std::memory_order_acquire) & 1u) != 0; }

// Where misses are remembered: the kernel area, the overlay region, and written pages. Unwritten RAM
// below the floor is the game's own text, where a miss needs no memory.
bool in_miss_window(uint32_t pc, uint32_t phys) {
    return phys < kKernelTop || phys >= g_overlay_region_floor || dirty_ram_is_dirty(pc);
}

// The whole PC is compared, segment included, so a miss remembered for 0x80010000 does not answer
// for 0xA0010000 although both share a slot.
bool miss_current(const MissSlot& m, uint32_t pc) {
    return m.pc == pc && m.loader_gen == *s_loader_gen && m.watch_gen == s_watch_gen &&
           m.code_gen == g_dirty_ram_code_gen;
}

// The loader's validation, with its common answer in place: a valid candidate whose pages were not
// written since (the same answer, and the same count, as overlay_candidate_validate gives).
[[gnu::always_inline]] inline OverlayValidation validate(int index) {
    OverlayCandidate& c = cand(index);
    if (c.state == OVERLAY_CAND_VALID &&
        overlay_ranges_pagegen_sum(c.range_start, c.range_len, c.range_count) == c.gen_sum) {
        ++g_overlay_loader_stats.gen_fastpath;
        return OVERLAY_VALID_FAST;
    }
    return overlay_candidate_validate(index);
}

bool blocked(uint32_t entry) {
    for (int i = 0; i < s_block_count; ++i)
        if (s_block[i] == entry) return true;
    return false;
}

// Native execution off, or the entry blocked: counted as a run that would have happened.
bool native_gate_closed(const OverlayCandidate& c) {
    OverlayDispatchStats& s = g_overlay_dispatch_stats;
    // With native execution off, the block list is not consulted, so block_hits grows only for
    // entries that the list alone held back.
    if (!s_native_exec) {
        ++s.would_run;
        return true;
    }
    if (s_block_count && blocked(c.entry)) {
        ++s.block_hits;
        ++s.would_run;
        return true;
    }
    return false;
}

void probe_outcome(uint32_t phys, int outcome) {
    if (s_probe.armed && phys == s_probe.pc) s_probe.outcome = outcome;
}

void probe_reach(uint32_t phys) {
    // Everything but the arrival count starts afresh on each arrival, so the probe describes the
    // latest one. The scan over all candidates is paid only when the armed PC itself comes by.
    if (!s_probe.armed || phys != s_probe.pc) return;
    ++s_probe.reached;
    s_probe.entry = 0;
    s_probe.candidate = -1;
    s_probe.ranges = -1;
    s_probe.validation = -1;
    s_probe.outcome = 0;
    int containing = 0;
    for (int i = 0; i < overlay_candidate_count(); ++i)
        if (cand(i).state != OVERLAY_CAND_BLACKLISTED && overlay_candidate_covers(cand(i), phys)) ++containing;
    s_probe.containing = containing;
}

// ---------------------------------------------------------------------------------------------
// 3. A native run

inline OverlayPendingFlush flush_enter(uint32_t dll) {
    // The outgoing module's pending cycles are flushed before its callback is replaced; afterwards
    // nothing here would reach them until control returns. A dll number outside the table leaves
    // the previous callback installed. The returned value must go to the matching flush_leave,
    // innermost first.
    const OverlayPendingFlush previous = g_overlay_flush_pending_cycles;
    if (previous) previous();
    if (dll < uint32_t(kOverlayDllCap)) g_overlay_flush_pending_cycles = s_flushes[dll];
    return previous;
}

inline void flush_leave(OverlayPendingFlush previous) {
    if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
    g_overlay_flush_pending_cycles = previous;
}

// Runs the compiled function of a candidate that the caller has already validated and gated.
// Returns 1 when it ran, 0 when it reported a bad entry and the PC still has to be interpreted.
// Every piece of nesting state is saved in a local and written back, never merely decremented.
int native_run(CPUState* ctx, int index, uint32_t pc, bool resume) {
    OverlayCandidate& c = cand(index);
    OverlayDispatchStats& s = g_overlay_dispatch_stats;
    const uint32_t phys = pc & kOverlayPhysMask;

    // The position runs freely and is masked down to a slot, so its 32-bit wrap does no harm while
    // the ring size is a power of two. The 64-bit sequence number identifies the run itself.
    const uint32_t slot = s_ring_pos++ & (kOverlayNativeRing - 1);
    const uint64_t seq = ++s_ring_seq;
    s_ring[slot] = OverlayNativeCall{seq, pc, c.crc, uint32_t(s_frame_count), 0};
    // The ring is written once round in 384 KiB: fetch the line a few runs ahead for writing.
    __builtin_prefetch(&s_ring[(slot + 8) & (kOverlayNativeRing - 1)], 1);
    const uint32_t saved_inprogress = s_inprogress;
    s_inprogress = c.entry;
    ++s.calls_started;
    if (g_overlay_hot_on) overlay_hot_note(c.entry);

    // The depth is put back as it was (not popped): a nested run left by an exception escape heals
    // here, and a run that found the stack full leaves its callers' entries alone.
    const int saved_depth = s_active_depth;
    if (saved_depth < kActiveCap) s_active_stack[s_active_depth++] = index;
    ++s.native;

    const OverlayPendingFlush saved_flush = flush_enter(c.dll);
    const int saved_phase = g_exec_phase;
    g_exec_phase = 2;
    // An entry and a resume call the same function pointer; the address to continue at travels in
    // next_pc. A plain entry leaves next_pc as it was.
    if (resume) ctx->next_pc = pc;
    // Only a report made during this call declines it: one left from elsewhere (a BIOS module has the
    // same callback record, an enclosing run its own) would have a function that ran run again.
    const int saved_bad_entry = g_native_bad_entry;
    g_native_bad_entry = 0;
    try {
        c.fn(ctx);
    } catch (...) {
        // A host call threw out of the compiled code (out of memory, say): this run ends here, and
        // what it changed is put back before the exception goes on to whoever catches it.
        g_overlay_flush_pending_cycles = saved_flush;
        g_exec_phase = saved_phase;
        s_active_depth = saved_depth;
        s_inprogress = saved_inprogress;
        g_native_bad_entry = saved_bad_entry;
        throw;
    }
    flush_leave(saved_flush);
    g_exec_phase = saved_phase;

    // The pump comes after the caller's flush callback and phase are back but before the active
    // depth is, so a write made during the pump is still checked against this candidate.
    if (g_overlay_irq_gate.post_pump) overlay_post_dispatch_irq_pump(ctx);

    s_active_depth = saved_depth;
    s_inprogress = saved_inprogress;
    // Nested runs may have gone once round the ring and reused this slot. The sequence number then
    // differs, and the newer run's record must not be marked as returned.
    if (s_ring[slot].seq == seq) s_ring[slot].returned = 1;

    const bool bad_entry = g_native_bad_entry != 0;
    g_native_bad_entry = saved_bad_entry;
    // Moves the run from the native count to the interpreted one: with native at 11 and
    // interpreted at 5, they become 10 and 6. calls_started keeps the attempt.
    if (bad_entry) {
        --s.native;
        ++s.interpreted;
        ++s.miss[phys < kKernelTop ? 1 : 0][OVERLAY_MISS_BAD_ENTRY];
        return 0;
    }
    probe_outcome(phys, 2);
    return 1;
}

// The shadow comparison due for a candidate about to run: -1 when none is due, else the dispatch's
// answer (1 the comparison's interpreted run handled the PC).
[[gnu::always_inline]] inline int shadow_due(CPUState* ctx, int index, uint32_t pc, uint32_t phys) {
    // Kernel code is never compared, and a comparison never starts inside another. The pass limit
    // retires a candidate only when no single address is selected for comparison; with an address
    // selected, the candidate stays eligible however often it has passed.
    if (!overlay_shadow_diff_mode() || phys < kKernelTop || overlay_shadow_running()) return -1;
    if (overlay_shadow_diff_addr() == 0 && cand(index).diff_passes >= kOverlayDiffPasses) return -1;
    if (!cand_selected_for_diff(index)) return -1;
    if (psx_get_in_exception()) {
        ++g_overlay_shadow_stats.interior_gated;
        probe_outcome(phys, 5);
        return decline(phys, OVERLAY_MISS_DIFF_GATE);
    }
    if (run_shadow_diff(ctx, index, pc)) return 1;
    ++g_overlay_dispatch_stats.interpreted;  // the interpreter declined the code: nothing ran
    return 0;
}

// Steps common to both entry kinds once a candidate validated: the shadow comparison, the native
// switch and the block list, then the run.
[[gnu::always_inline]] inline int gated_run(CPUState* ctx, int index, uint32_t pc, uint32_t phys, bool resume) {
    // The comparison is asked first, so one that is due takes place even while native execution is
    // off or the entry is blocked. Its answer of 0 is final too and does not fall through to a
    // native run.
    const int shadow = shadow_due(ctx, index, pc, phys);
    if (shadow >= 0) return shadow;
    if (native_gate_closed(cand(index))) {
        probe_outcome(phys, 4);
        return decline(phys, OVERLAY_MISS_NATIVE_OFF);
    }
    return native_run(ctx, index, pc, resume);
}

[[gnu::always_inline]] inline int run_exact(CPUState* ctx, int index, uint32_t pc, uint32_t phys) {
    // This test precedes gated_run, so a device_touch candidate is neither run natively nor
    // compared.
    if (cand(index).device_touch) {
        probe_outcome(phys, 3);
        return decline(phys, OVERLAY_MISS_DEVICE_TOUCH);
    }
    return gated_run(ctx, index, pc, phys, false);
}

// A resume point: 1 ran, 0 declined (counted); *failed when the candidate did not validate.
int run_resume(CPUState* ctx, int index, uint32_t pc, uint32_t phys, bool* failed) {
    // *failed is only ever set, so the caller must clear it beforehand. A failed validation is not
    // counted as a decline here, because the lookup goes on to other steps and counts the final
    // outcome itself.
    const OverlayValidation v = validate(index);
    if (v == OVERLAY_STALE_REHASH) ++g_overlay_dispatch_stats.blocked_stale;
    if (s_probe.armed && phys == s_probe.pc) {
        s_probe.candidate = index;
        s_probe.entry = cand(index).entry;
        s_probe.ranges = cand(index).range_count;
        s_probe.validation = overlay_validation_ok(v) ? 1 : 0;
    }
    if (!overlay_validation_ok(v)) {
        probe_outcome(phys, 1);
        *failed = true;
        return 0;
    }
    if (cand(index).device_touch) {
        probe_outcome(phys, 3);
        return decline(phys, OVERLAY_MISS_DEVICE_TOUCH);
    }
    // The function being replayed by a comparison continues natively at its own resume points.
    if (overlay_shadow_running() && overlay_shadow_replaying() == index) return native_run(ctx, index, pc, true);
    return gated_run(ctx, index, pc, phys, true);
}

// ---------------------------------------------------------------------------------------------
// 4. Range lookups and loading on demand

int resume_lookup(uint32_t seg, uint32_t phys) { return g_psx_cps_mode ? overlay_find_by_range(seg, phys) : -1; }

// Chains are keyed by the physical address, so the full PC is compared to tell segments apart. A
// hit says only that a row exists, not that its module can be loaded or still matches memory.
bool lazy_entry_exists(uint32_t pc) {
    for (int row = overlay_lazy_hash_head(pc & kOverlayPhysMask); row >= 0;) {
        const OverlayLazyRow* r = overlay_lazy_row(row);
        if (r->fn.entry == pc) return true;
        row = r->next_same_hash;
    }
    return false;
}

// Whether record a is a better choice than record b (-1: none yet): higher tier, then the newer
// file, then the greater path.
bool record_better(int a, int b) {
    if (b < 0) return true;
    // The order is strict, so the winner does not depend on the order in which rows are met. A
    // record is not better than itself, and meeting the same module again through another row
    // changes nothing.
    const OverlayCacheRecord& ra = *overlay_cache_record(a);
    const OverlayCacheRecord& rb = *overlay_cache_record(b);
    if (ra.priority != rb.priority) return ra.priority > rb.priority;
    if (ra.last_write != rb.last_write) return ra.last_write > rb.last_write;
    return std::strcmp(ra.path, rb.path) > 0;
}

// The best single module and the best whole bundle among the loadable rows met so far.
struct LoadChoice {
    // A bundle qualifies only if all its manifest entries were indexed and every one of them
    // matches live memory. Each row met also competes as a single.
    int single = -1, bundle = -1;

    void meet(int ci) {
        if (record_better(ci, single)) single = ci;
        const OverlayCacheRecord& rec = *overlay_cache_record(ci);
        if (rec.manifest_entries <= 0 || rec.manifest_entries != rec.indexed_entries) return;
        // Checking a bundle walks all its rows, so it is done once per module in each load call,
        // however many of its rows are met.
        if (s_bundle_stamp[ci] != s_bundle_call) {
            s_bundle_stamp[ci] = s_bundle_call;
            s_bundle_ok[ci] = lazy_bundle_matches(ci) != 0;
        }
        if (s_bundle_ok[ci] && record_better(ci, bundle)) bundle = ci;
    }
    int chosen() const {
        if (bundle < 0) return single;
        if (single < 0) return bundle;
        // Only a strictly higher tier lets a single beat a matching bundle: tier 3 against 2 gives
        // the single, while 2 against 2 gives the bundle even if the single's file is newer.
        return overlay_cache_record(single)->priority > overlay_cache_record(bundle)->priority ? single : bundle;
    }
};

void note_region(uint32_t region) {
    for (int i = 0; i < s_region_count; ++i)
        if (s_regions[i] == region) return;
    if (s_region_count < kRegionCap) s_regions[s_region_count++] = region;
}

// ---------------------------------------------------------------------------------------------
// 5. The segment dispatch

enum class Step { kExact, kResume, kLoad, kMiss, kOutside };

// The first steps of a segment dispatch, in place on every dispatch: another segment, a mod's entry
// hook, a remembered miss. -1 when the lookup must go on.
[[gnu::always_inline]] inline int seg_quick(uint32_t pc) {
    // Returns 0 or -1, never 1: nothing runs from here. The hook test stands before any lookup, so
    // a PC with a mod's entry hook is always left to the interpreter. A remembered miss counts
    // only if the PC is still inside the miss window.
    const uint32_t phys = pc & kOverlayPhysMask;
    if (!segment_ok(pc & kOverlaySegmentMask)) return decline(phys, OVERLAY_MISS_OUTSIDE_WINDOW);
    if (psx_mod_function_entry_has_hook(pc)) return decline(phys, OVERLAY_MISS_MOD_ENTRY_HOOK);
    if (miss_current(s_miss[(pc >> 2) & (kMissSlots - 1)], pc) && in_miss_window(pc, phys))
        return decline(phys, OVERLAY_MISS_CACHED);
    return -1;
}

// The rest: exact entries, resume points, loading on demand, the miss.
int seg_lookup(CPUState* ctx, uint32_t pc);

}  // namespace

// Walks back from the address over adjoining written pages and returns the start of that run. With
// the floor at 0x100000, address 0x105678, pages 0x103 and 0x104 written and 0x102 not, the answer
// is 0x103000. The walk stops at the start of its own area (0, 0x10000 or the floor), so a region
// never spans two areas. The address's own page is not tested.
uint32_t overlay_region_base(uint32_t phys) {
    const uint32_t floor_page = g_overlay_region_floor >> 12;
    const uint32_t lowest = phys < kKernelTop ? 0 : phys < g_overlay_region_floor ? 16 : floor_page;
    uint32_t page = phys >> 12;
    while (page > lowest && dirty_ram_is_dirty((page - 1) << 12)) --page;
    return page << 12;
}

// Hands out the live array: only the first *count elements mean anything, and later loads may
// append to it.
const uint32_t* overlay_dispatch_regions(int* count) {
    if (count) *count = s_region_count;
    return s_regions;
}

int overlay_dispatch_innermost(void) { return s_active_depth > 0 ? s_active_stack[s_active_depth - 1] : -1; }

// *position is the running count of started runs, not a slot. The newest record is at (position -
// 1) masked by the ring size less one, once position is above 0.
const OverlayNativeCall* overlay_native_ring(uint32_t* position) {
    if (position) *position = s_ring_pos;
    return s_ring;
}

OverlayPendingFlush overlay_flush_enter(uint32_t dll) { return flush_enter(dll); }
void overlay_flush_leave(OverlayPendingFlush previous) { flush_leave(previous); }

const char* overlay_miss_reason_name(int reason) {
    // Indexed by OverlayMissReason, so the order here must follow that enum.
    static const char* const kNames[kOverlayMissReasons] = {"miss_cached", "no_unit",  "stale_bytes", "outside_window",
                                                            "device_touch", "native_off", "diff_gate", "rank",
                                                            "bad_entry",   "mod_entry_hook"};
    return reason >= 0 && reason < kOverlayMissReasons ? kNames[reason] : nullptr;
}

extern "C" {

// Tells whether a candidate may be entered at phys in the middle of its function. Coverage and
// start are tested before validation, so a candidate that could not serve anyway is never counted
// as blocked_stale. With an entry of 0x101020 and a range starting at 0x101000, the answer is 0.
int range_candidate_matches(int index, uint32_t phys) {
    const OverlayCandidate* c = overlay_candidate(index);
    if (!c || !overlay_candidate_covers(*c, phys)) return 0;
    uint32_t lowest = 0xFFFFFFFFu;
    for (int r = 0; r < c->range_count; ++r) lowest = c->range_start[r] < lowest ? c->range_start[r] : lowest;
    if (lowest != c->entry) return 0;  // the function begins before its entry: no resume points
    const OverlayValidation v = validate(index);
    if (v == OVERLAY_STALE_REHASH) ++g_overlay_dispatch_stats.blocked_stale;
    return overlay_validation_ok(v) ? 1 : 0;
}

// Finds the best valid candidate in the segment that can be resumed at phys, or -1. The slot cache
// only shortens the search. The limit test on phys must come before the page index is used.
int overlay_find_by_range(uint32_t seg, uint32_t phys) {
    if (!loader_active() || phys >= kOverlayRamLimit) return -1;
    const uint32_t key = seg | phys;
    RangeSlot& slot = s_range[(key * 0x9E3779B1u) & (kRangeSlots - 1)];
    const uint32_t gen = overlay_range_candidate_generation();
    // A cached candidate is checked again, because the bytes under it may have changed while the
    // generation stayed the same. If it fails, the full search runs. A cached -1 is stored but
    // never taken as an answer, since a candidate that was stale then may match now.
    if (slot.key == key && slot.gen == gen && slot.candidate >= 0) {
        const OverlayCandidate& c = cand(slot.candidate);
        if (c.state != OVERLAY_CAND_BLACKLISTED && c.segment == seg && range_candidate_matches(slot.candidate, phys))
            return slot.candidate;
    }
    int best = -1;
    auto test = [&](int i) {
        const OverlayCandidate& c = cand(i);
        if (c.state == OVERLAY_CAND_BLACKLISTED || c.segment != seg || !range_candidate_matches(i, phys)) return;
        // Higher tier first; among equals the later registered.
        if (best < 0 || c.priority > cand(best).priority || (c.priority == cand(best).priority && i > best)) best = i;
    };
    // When the page index has overflowed it no longer lists every candidate, so all of them are
    // scanned with the same test.
    if (!overlay_loader_range_index_overflow()) {
        for (int link = overlay_range_page_head(phys >> 12); link >= 0;) {
            const OverlayPageLink* l = overlay_range_link(link);
            test(l->item);
            link = l->next;
        }
    } else {
        for (int i = 0; i < overlay_candidate_count(); ++i) test(i);
    }
    slot = RangeSlot{key, gen, best};
    return best;
}

// Says whether a row's module may be loaded for phys. The tests on the record come first and the
// validation of the row comes last, so it runs only for rows that pass everything else. A
// region_test of 0 accepts any region.
int lazy_is_loadable(int row, uint32_t seg, uint32_t phys, uint32_t region, int region_test) {
    const OverlayLazyRow* r = overlay_lazy_row(row);
    if (!r) return 0;
    const OverlayCacheRecord* rec = overlay_cache_record(r->cache_index);
    if (!rec) return 0;
    if (overlay_loader_admission_on() && !overlay_loader_path_admitted(rec->path)) return 0;
    if (region_test && rec->region != region) return 0;
    if (rec->load_failed || rec->suppressed || overlay_cache_record_loaded(r->cache_index)) return 0;
    if ((r->fn.entry & kOverlaySegmentMask) != seg) return 0;
    if (!overlay_entry_contains(r->fn, phys) || !man_structurally_valid(&r->fn)) return 0;
    return overlay_lazy_row_validate(row);
}

// One mismatching row fails the whole module. The row count must also equal the manifest's: 12
// declared and 11 in the chain gives 0 even if all 11 match.
int lazy_bundle_matches(int cache_index) {
    const OverlayCacheRecord* rec = overlay_cache_record(cache_index);
    if (!rec) return 0;
    int rows = 0;
    for (int row = overlay_lazy_module_head(cache_index); row >= 0;) {
        const OverlayLazyRow* r = overlay_lazy_row(row);
        if (!man_structurally_valid(&r->fn) || !overlay_lazy_row_validate(row)) return 0;
        ++rows;
        row = r->next_same_module;
    }
    return rows == rec->manifest_entries ? 1 : 0;
}

// Loads at most one module for the address and returns 1 if that worked; the caller must then
// repeat its lookup, since nothing is run here. Load freeze, a sealed session and netplay
// resimulation each refuse before any state changes.
int try_load_region_impl(uint32_t seg, uint32_t phys) {
    if (s_load_frozen || sealed() || psx_netplay_hooked_resimulating()) return 0;
    const uint32_t region = overlay_region_base(phys);
    note_region(region);
    if (++s_bundle_call == 0) s_bundle_call = 1;  // stamps of 0 mean "not worked out"

    const int records = overlay_cache_count();
    // Each failed load marks its record, which takes it out of the next round's choice. The number
    // of records therefore bounds the attempts, and the loop ends even if every module fails.
    for (int attempt = 0; attempt < records; ++attempt) {
        LoadChoice choice;
        bool exact = false;
        for (int row = overlay_lazy_hash_head(phys); row >= 0;) {
            const OverlayLazyRow* r = overlay_lazy_row(row);
            if ((r->fn.entry & kOverlayPhysMask) == phys && lazy_is_loadable(row, seg, phys, region, 1)) {
                exact = true;
                choice.meet(r->cache_index);
            }
            row = r->next_same_hash;
        }
        // Modules that merely contain the address are considered only when none with an entry
        // exactly there can be loaded. Rows whose entry equals phys are skipped in this pass
        // because the first one has already refused them.
        if (!exact && phys < kOverlayRamLimit) {
            for (int link = overlay_lazy_page_head(phys >> 12); link >= 0;) {
                const OverlayPageLink* l = overlay_lazy_link(link);
                const OverlayLazyRow* r = overlay_lazy_row(l->item);
                if ((r->fn.entry & kOverlayPhysMask) != phys && lazy_is_loadable(l->item, seg, phys, region, 1))
                    choice.meet(r->cache_index);
                link = l->next;
            }
        }
        const int ci = choice.chosen();
        if (ci < 0) return 0;
        OverlayCacheRecord& rec = *overlay_cache_record(ci);
        if (rec.load_failed || rec.suppressed || rec.manifest_entries <= 0 || overlay_cache_record_loaded(ci)) continue;
        if (overlay_loader_admission_on() && !overlay_loader_path_admitted(rec.path)) continue;
        overlay_image_warm_cancel(ci);
        g_overlay_dispatch_stats.last_file_found = 1;
        const uint64_t span = host_span_begin();
        const int n = load_one_dll_impl(rec.path, nullptr);
        host_span_end(kHostSpanDllLoad, span, n);
        overlay_image_warm_release(ci);
        // Only a positive count is a success. Otherwise the record is marked so that neither this
        // call nor a later one picks it again while the mark stands.
        if (n > 0) return 1;
        rec.load_failed = 1;
    }
    return 0;
}

// Returns 1 when the PC was handled and 0 when it must be interpreted. The seal, the dispatch
// depth and the segment counts are the caller's business, as in overlay_loader_dispatch and
// overlay_loader_call_native.
int overlay_loader_dispatch_seg(CPUState* ctx, uint32_t pc) {
    const int quick = seg_quick(pc);
    return quick >= 0 ? quick : seg_lookup(ctx, pc);
}

}  // extern "C"

namespace {

// A small state machine that ends in a run or in one counted decline. It cannot cycle for ever:
// loaded and range_failed are never cleared once set, loaded closes the way to kLoad, and
// range_failed the way to a second resume attempt.
int seg_lookup(CPUState* ctx, uint32_t pc) {
    const uint32_t seg = pc & kOverlaySegmentMask;
    const uint32_t phys = pc & kOverlayPhysMask;
    MissSlot& miss = s_miss[(pc >> 2) & (kMissSlots - 1)];
    probe_reach(phys);

    // Worked out only once no exact entry ran: the common exact path never needs it.
    int window_known = -1;
    auto window = [&] {
        if (window_known < 0) window_known = in_miss_window(pc, phys) ? 1 : 0;
        return window_known != 0;
    };
    bool loaded = false;        // a module was loaded in this dispatch
    bool stale = false;         // an exact chain or a range candidate existed but did not validate
    bool range_failed = false;  // a resume candidate failed its validation: not offered again
    int range = -1;             // a range candidate found before loading
    int resume = -1;
    // After a stale chain: the miss (a module was loaded already), no miss memory in the game's own
    // text, or an attempt to load one.
    auto after_stale = [&] { return loaded ? Step::kMiss : !window() ? Step::kOutside : Step::kLoad; };

    Step step = Step::kExact;
    for (;;) {
        switch (step) {
        case Step::kExact: {
            bool chain = false;
            // The first candidate in the chain that validates is taken. Blacklisted ones and those
            // of other segments do not count as a chain, so with only such entries the lookup goes
            // on to resume points and loading rather than reporting stale bytes.
            for (int i = overlay_exact_first(phys); i >= 0; i = cand(i).next) {
                OverlayCandidate& c = cand(i);
                if (c.segment != seg || c.state == OVERLAY_CAND_BLACKLISTED) continue;
                chain = true;
                const OverlayValidation v = validate(i);
                if (v == OVERLAY_REVALIDATED) ++g_overlay_dispatch_stats.revalidations;
                else if (v == OVERLAY_STALE_REHASH) ++g_overlay_dispatch_stats.blocked_stale;
                if (overlay_validation_ok(v)) return run_exact(ctx, i, pc, phys);
            }
            if (chain) {
                stale = true;
                step = after_stale();
            } else if (!window()) {
                resume = range_failed ? -1 : resume_lookup(seg, phys);
                step = resume >= 0 ? Step::kResume : Step::kOutside;
            } else if (lazy_entry_exists(pc)) {
                // A module that compiled this very entry exists: prefer loading it to a resume point
                // of a candidate the comparison took out.
                resume = range_failed ? -1 : resume_lookup(seg, phys);
                // A resume candidate that may run wins over loading. A device_touch one would only
                // be declined, so loading is tried first and the candidate is kept in range for
                // when that fails. After a load there is no second try, and it is used as it is.
                if (resume >= 0 && !cand(resume).device_touch) step = Step::kResume;
                else if (loaded) step = resume >= 0 ? Step::kResume : Step::kMiss;
                else {
                    range = resume;
                    step = Step::kLoad;
                }
            } else {
                resume = range_failed ? -1 : resume_lookup(seg, phys);
                step = resume >= 0 ? Step::kResume : loaded ? Step::kMiss : Step::kLoad;
            }
            break;
        }
        case Step::kResume: {
            bool failed = false;
            const int result = run_resume(ctx, resume, pc, phys, &failed);
            if (!failed) return result;
            stale = true;
            range_failed = true;
            range = -1;
            step = after_stale();
            break;
        }
        case Step::kLoad: {
            const uint64_t span = host_span_begin();
            const int got = try_load_region_impl(seg, phys);
            host_span_end(kHostSpanLoadOnDemand, span, got);
            if (got) {
                loaded = true;
                step = Step::kExact;
                break;
            }
            // Reuses the candidate found before the load attempt and searches only if there was
            // none. Once a resume has failed its validation, neither is offered again.
            resume = range >= 0 ? range : range_failed ? -1 : resume_lookup(seg, phys);
            step = resume >= 0 ? Step::kResume : Step::kMiss;
            break;
        }
        case Step::kMiss:
            // Recorded after the load attempt, with the generations as they stand now. A code
            // write or a loader change alters one of them, and the next dispatch of this PC does
            // the full lookup again.
            if (window()) miss = MissSlot{pc, g_dirty_ram_code_gen, s_watch_gen, *s_loader_gen};
            return decline(phys, !window() ? OVERLAY_MISS_OUTSIDE_WINDOW
                                 : stale ? OVERLAY_MISS_STALE_BYTES
                                         : OVERLAY_MISS_NO_UNIT);
        case Step::kOutside:
            return decline(phys, OVERLAY_MISS_OUTSIDE_WINDOW);
        }
    }
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------------------------
// 6. Entries

int overlay_loader_dispatch(CPUState* ctx, uint32_t pc) {
    // The game's own code compiled ahead of time comes first: it covers the text, overlays the rest.
    if (psx_game_code_dispatch(ctx, pc)) return 1;
    // Set before the seal and loader tests, so even a dispatch that is turned away at once counts
    // as seen.
    s_dispatch_seen = true;
    if (sealed() || !loader_active()) return 0;
    const int saved_depth = s_dispatch_depth;
    s_dispatch_depth = saved_depth + 1;
    int result;
    // Guest code may throw through here. The depth must go back before the exception passes on, or
    // the session would look busy and could be neither sealed nor unsealed.
    try {
        const int quick = seg_quick(pc);
        result = quick >= 0 ? quick : seg_lookup(ctx, pc);
    } catch (...) {
        s_dispatch_depth = saved_depth;
        throw;
    }
    s_dispatch_depth = saved_depth;
    count_segment(pc, result);
    return result;
}

int overlay_loader_call_native(CPUState* ctx, uint32_t target) {
    if (psx_game_code_dispatch(ctx, target)) return 1;
    if (!loader_active() || !s_native_exec) return 0;
    const uint32_t seg = target & kOverlaySegmentMask;
    const uint32_t phys = target & kOverlayPhysMask;
    if (!segment_ok(seg)) return 0;
    // A target with neither a registered candidate in its segment nor a lazy row returns 0 without
    // counting a miss or marking a dispatch as seen. A blacklisted candidate still counts as
    // registered here; the dispatch itself decides what to do with it.
    bool registered = false;
    for (int i = overlay_exact_first(phys); i >= 0 && !registered; i = cand(i).next)
        registered = cand(i).segment == seg;
    if (!registered && !lazy_entry_exists(target)) return 0;

    uint32_t snapshot[34];
    const bool fingerprint = overlay_fp_enabled() != 0;
    if (fingerprint) overlay_regs_snap(snapshot, ctx);
    // The old depth is kept and written back on both ways out, so the count ends where it began
    // even if something inside left it raised.
    const int saved_unit = g_call_unit_depth;
    if (overlay_unit_defer_enabled()) ++g_call_unit_depth;
    s_dispatch_seen = true;
    int result = 0;
    if (!sealed() && loader_active()) {
        const int saved_depth = s_dispatch_depth;
        s_dispatch_depth = saved_depth + 1;
        try {
            result = overlay_loader_dispatch_seg(ctx, target);
        } catch (...) {
            s_dispatch_depth = saved_depth;
            g_call_unit_depth = saved_unit;
            throw;
        }
        s_dispatch_depth = saved_depth;
        count_segment(target, result);
    }
    g_call_unit_depth = saved_unit;
    if (!result) return 0;
    if (fingerprint) overlay_fp_log(target, snapshot, ctx, 1);
    return 1;
}

// A row in the game's own code answers 1 even when the loader is inactive. Otherwise the address
// must be word-aligned and below the RAM limit before the entry bits are consulted.
int overlay_loader_is_candidate(uint32_t phys) {
    if (psx_game_code_has_row(phys)) return 1;
    if (!loader_active() || (phys & 3) || phys >= kOverlayRamLimit) return 0;
    return overlay_entry_bit_test(phys);
}

void overlay_dispatch_call_probed(CPUState* ctx, uint32_t target, uint32_t return_address) {
    dirty_ram_xprobe_call_note(ctx, target, return_address, 0);
    const int saved_phase = g_exec_phase;
    g_exec_phase = 3;
    psx_dispatch_call(ctx, target, return_address);
    g_exec_phase = saved_phase;
    dirty_ram_xprobe_call_note(ctx, target, return_address, 1);
}

// Only records the report; native_run turns it into a decline after the function returns. All
// reports are counted, but owner and PC describe the latest one alone.
void psx_native_bad_entry(CPUState*, uint32_t owner, uint32_t pc) {
    OverlayDispatchStats& s = g_overlay_dispatch_stats;
    ++s.bad_entries;
    g_native_bad_entry = 1;
    s.bad_entry_owner = owner;
    s.bad_entry_pc = pc;
}

// ---------------------------------------------------------------------------------------------
// 7. Maintenance, seal, switches, queries

void overlay_loader_note_code_write(void) {
    ++g_overlay_code_writes;
    // One increment outdates every remembered miss without touching the table. At the wrap the
    // table must be cleared before the count restarts, or a slot recorded long ago under
    // generation 1 would pass as current.
    if (s_watch_gen == 0xFFFFFFFFu) {
        overlay_dispatch_miss_cache_clear();
        s_watch_gen = 1;
    } else {
        ++s_watch_gen;
    }
}

// Blacklists each running candidate, not just the innermost, whose code the write overlaps. The
// native run in progress is not interrupted; later dispatches pass the candidate over. A candidate
// on the stack twice is counted once, since the second visit finds it blacklisted.
void overlay_loader_active_write_check(uint32_t address, uint32_t size) {
    if (s_active_depth == 0) return;
    const uint32_t lo = address & kOverlayPhysMask;
    const uint64_t hi = uint64_t(lo) + size;
    for (int d = 0; d < s_active_depth; ++d) {
        OverlayCandidate& c = cand(s_active_stack[d]);
        if (c.state == OVERLAY_CAND_BLACKLISTED) continue;
        // Both spans are half-open and their ends 64-bit, so an end past 4 GiB does not wrap. For
        // a range at 0x101000 of 0x40 bytes, a 4-byte write at 0x10103C hits and one at 0x101040
        // does not.
        bool hit = false;
        for (int r = 0; r < c.range_count && !hit; ++r)
            hit = lo < uint64_t(c.range_start[r]) + c.range_len[r] && c.range_start[r] < hi;
        if (!hit) continue;
        // The valid count keeps counting state-0 candidates: one that had gone stale already left it.
        if (c.state == OVERLAY_CAND_VALID && g_overlay_loader_stats.valid > 0) --g_overlay_loader_stats.valid;
        c.state = OVERLAY_CAND_BLACKLISTED;
        OverlayDispatchStats& s = g_overlay_dispatch_stats;
        ++s.selfmod_blacklisted;
        s.selfmod_address = lo;
        s.selfmod_size = size;
        s.selfmod_pc = g_debug_last_store_pc;
        overlay_loader_report("blacklist self-mod entry 0x%08X (write 0x%08X)", c.entry, lo);
    }
}

void overlay_loader_clear_lazy_miss(void) {
    overlay_loader_advance_generation();
    s_region_count = 0;
}

void overlay_loader_resync_validation_after_restore(void) {
    // Shifts every stored page sum so that it no longer equals the live one. The fast path in
    // validate then fails, and each candidate gets the loader's full validation when next used.
    for (int i = 0; i < overlay_candidate_count(); ++i) cand(i).gen_sum -= 0x80000000u;
}

int overlay_loader_set_native_exec(int on) {
    s_native_exec = on != 0;
    return s_native_exec ? 1 : 0;
}
int overlay_loader_get_native_exec(void) { return s_native_exec ? 1 : 0; }

// Returns the number of entries held, or -1 when the list is full. A duplicate is recognised
// first, so it succeeds even with 64 entries held. Entries are stored without their segment, and a
// block therefore holds for every alias of the address.
int overlay_loader_native_block_add(uint32_t address) {
    const uint32_t entry = address & kOverlayPhysMask;
    if (blocked(entry)) return s_block_count;
    if (s_block_count >= kBlockCap) return -1;
    s_block[s_block_count++] = entry;
    return s_block_count;
}

void overlay_loader_native_block_clear(void) {
    s_block_count = 0;
    g_overlay_dispatch_stats.block_hits = 0;
}

// Returns the number held, not the number copied, so a null out can be used to ask for the size.
int overlay_loader_native_block_list(uint32_t* out, int max) {
    for (int i = 0; out && i < s_block_count && i < max; ++i) out[i] = s_block[i];
    return s_block_count;
}

uint32_t overlay_loader_native_block_hits(void) { return g_overlay_dispatch_stats.block_hits; }

// Stops loading on demand only; candidates already registered go on running natively.
void overlay_loader_set_load_freeze(int on) { s_load_frozen = on != 0; }
int overlay_loader_load_frozen(void) { return s_load_frozen ? 1 : 0; }

int overlay_loader_session_interpreted_sealed(void) { return sealed() ? 1 : 0; }

int overlay_loader_session_can_seal_interpreted(void) {
    // The whole word must be 0, so a publication being prepared forbids sealing just as a seal
    // already in place does.
    return s_dispatch_depth == 0 && !s_dispatch_seen && s_seal.load(std::memory_order_acquire) == 0 ? 1 : 0;
}

// Returns 1 when the session is in the wanted state afterwards, including when it already was.
// Sealing swaps 0 for 1, so it fails if a hold arrives in between. Unsealing needs the word to be
// exactly 1: with one hold and no seal the word is 2, and the answer is 0.
int overlay_loader_session_set_interpreted(int seal) {
    if (seal) {
        if (sealed()) return 1;
        if (s_dispatch_depth > 0 || s_dispatch_seen) return 0;
        uint32_t expected = 0;
        return s_seal.compare_exchange_strong(expected, 1u, std::memory_order_acq_rel) ? 1 : 0;
    }
    if (s_dispatch_depth > 0) return 0;
    uint32_t word = s_seal.load(std::memory_order_acquire);
    if (word == 0) return 1;
    if (word != 1 || !s_seal.compare_exchange_strong(word, 0u, std::memory_order_acq_rel)) return 0;
    s_dispatch_seen = false;
    return 1;
}

// Registers a publication in preparation, or returns 0 if the session is sealed. A failed exchange
// reloads the word, so the seal bit is tested again on each turn. As sealing needs 0 and a hold
// needs bit 0 clear, a seal and a hold never coexist. Each success needs one release.
int overlay_session_seal_hold(void) {
    uint32_t word = s_seal.load(std::memory_order_acquire);
    do {
        if (word & 1u) return 0;
    } while (!s_seal.compare_exchange_weak(word, word + 2u, std::memory_order_acq_rel));
    return 1;
}

void overlay_session_seal_release(void) {
    uint32_t word = s_seal.load(std::memory_order_acquire);
    // A word below 2 has no hold to give back and is left alone, so a surplus release cannot
    // disturb the seal bit.
    while (word >= 2u && !s_seal.compare_exchange_weak(word, word - 2u, std::memory_order_acq_rel)) {
    }
}

int overlay_loader_dispatch_in_progress(void) { return s_dispatch_depth > 0 ? 1 : 0; }
void overlay_loader_session_forget_dispatch_seen(void) { s_dispatch_seen = false; }

void overlay_dispatch_configure_from_env(void) {
    const EnvNativeSwitches& env = vessik_env_record().native;
    if (const char* list = env.native_block.value_or(nullptr)) {
        const char* p = list;
        // Separators are blanks, tabs and commas, in any number. Base 0 accepts hexadecimal,
        // decimal and octal: "0x1000, foo 8192" adds 0x1000 and 0x2000. Tokens are cut to 31
        // characters, and parsing stops when the block list is full.
        while (*p) {
            while (*p == ' ' || *p == '\t' || *p == ',') ++p;
            if (!*p) break;
            const char* end = p;
            while (*end && *end != ' ' && *end != '\t' && *end != ',') ++end;
            char token[32] = {};
            const size_t n = size_t(end - p) < sizeof token - 1 ? size_t(end - p) : sizeof token - 1;
            std::memcpy(token, p, n);
            const uint32_t value = uint32_t(std::strtoul(token, nullptr, 0));  // not a number: 0, skipped
            if (value != 0 && overlay_loader_native_block_add(value) < 0) break;
            p = end;
        }
        overlay_loader_report("PSX_NATIVE_BLOCK seeded %d native-block entr%s from '%s'", s_block_count,
                              s_block_count == 1 ? "y" : "ies", list);
    }
    if (env.overlay_native_off.on) {
        s_native_exec = false;
        overlay_loader_report("PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot");
    }
    overlay_irq_gate_configure_from_env();
    overlay_shadow_configure_from_env();
}

void overlay_dispatch_miss_cache_clear(void) { std::memset(s_miss, 0, sizeof s_miss); }
// Range-candidate generations are never 0: a zeroed slot is never current.
void overlay_dispatch_range_cache_clear(void) { std::memset(s_range, 0, sizeof s_range); }

void overlay_loader_native_nesting(int* depth, uint32_t* inprogress) {
    if (depth) *depth = s_active_depth;
    if (inprogress) *inprogress = s_inprogress;
}

void overlay_loader_set_native_nesting(int depth, uint32_t inprogress) {
    // A depth outside 0 to 64 is ignored, because the stack is indexed by it; the entry in
    // progress is taken either way.
    if (depth >= 0 && depth <= kActiveCap) s_active_depth = depth;
    s_inprogress = inprogress;
}

uint32_t overlay_loader_native_inprogress(void) { return s_inprogress; }
uint32_t overlay_loader_get_inprogress(void) { return s_inprogress; }
int overlay_loader_call_unit_depth(void) { return g_call_unit_depth; }

int overlay_unit_defer_enabled(void) {
    // Read once, at the first call, and then fixed for the life of the process. Deferral is on
    // unless the environment switches it off.
    static const int on = vessik_env_record().native.overlay_unit_defer.off ? 0 : 1;
    return on;
}

void overlay_dispatch_nesting_save(OverlayDispatchNesting* out) {
    // Saves the counters only. The active stack's contents are not copied, so a restore relies on
    // the entries below the saved depth being unchanged.
    if (out) *out = {s_dispatch_depth, s_active_depth, s_inprogress, g_call_unit_depth};
}

void overlay_dispatch_nesting_restore(const OverlayDispatchNesting* in) {
    if (!in) return;
    if (in->dispatch_depth >= 0) s_dispatch_depth = in->dispatch_depth;
    if (in->active_depth >= 0 && in->active_depth <= kActiveCap) s_active_depth = in->active_depth;
    s_inprogress = in->inprogress;
    g_call_unit_depth = in->call_unit_depth;
}

void overlay_dispatch_escape_reset(void) {
    // Drops all nesting at once, for an escape after which none of the enclosing runs will return.
    // s_dispatch_seen stays set, since dispatches did take place.
    s_dispatch_depth = 0;
    s_active_depth = 0;
    s_inprogress = 0;
    overlay_irq_gate_escape_reset();
}

void overlay_loader_get_miss_reasons(uint64_t* above_kernel, uint64_t* kernel) {
    const OverlayDispatchStats& s = g_overlay_dispatch_stats;
    // Each buffer must have room for a full row of the miss table, one counter per reason.
    if (above_kernel) std::memcpy(above_kernel, s.miss[0], sizeof s.miss[0]);
    if (kernel) std::memcpy(kernel, s.miss[1], sizeof s.miss[1]);
}

uint64_t overlay_loader_segment_native(void) { return g_overlay_dispatch_stats.segment_native; }
uint64_t overlay_loader_segment_alias_interp(void) { return g_overlay_dispatch_stats.segment_interp; }

void overlay_loader_bad_entry_stats(uint32_t* owner, uint32_t* pc, uint32_t* count) {
    if (owner) *owner = g_overlay_dispatch_stats.bad_entry_owner;
    if (pc) *pc = g_overlay_dispatch_stats.bad_entry_pc;
    if (count) *count = g_overlay_dispatch_stats.bad_entries;
}

void overlay_loader_cps_probe_set(uint32_t pc) {
    s_probe = CpsProbe{};
    s_probe.armed = true;
    s_probe.pc = pc & kOverlayPhysMask;
    // The value -2 tells "armed but not reached yet" from the -1 that an arrival sets.
    s_probe.candidate = -2;
    s_probe.ranges = -1;
    s_probe.validation = -1;
    s_probe.outcome = -1;
}

void overlay_loader_cps_probe_get(uint32_t* pc, uint32_t* reached, uint32_t* entry, int* candidate, int* ranges,
                                  int* validation, int* outcome, int* containing) {
    if (pc) *pc = s_probe.pc;
    if (reached) *reached = s_probe.reached;
    if (entry) *entry = s_probe.entry;
    // An unarmed probe is all zeros, which would read as candidate 0 with outcome 0, so fixed
    // "nothing known" values are given instead.
    if (candidate) *candidate = s_probe.armed ? s_probe.candidate : -2;
    if (ranges) *ranges = s_probe.armed ? s_probe.ranges : -1;
    if (validation) *validation = s_probe.armed ? s_probe.validation : -1;
    if (outcome) *outcome = s_probe.armed ? s_probe.outcome : -1;
    if (containing) *containing = s_probe.containing;
}

}  // extern "C"

// Lets a test start just below the wrap. 0 becomes 1, because generation 0 would make zeroed slots
// look current.
void overlay_dispatch_test_set_watch_generation(uint32_t generation) { s_watch_gen = generation ? generation : 1; }

void overlay_dispatch_test_reset(void) {
    g_overlay_dispatch_stats = OverlayDispatchStats{};
    g_overlay_flush_pending_cycles = nullptr;
    g_call_unit_depth = 0;
    g_native_bad_entry = 0;
    overlay_dispatch_miss_cache_clear();
    overlay_dispatch_range_cache_clear();
    s_watch_gen = 1;
    s_region_count = 0;
    s_active_depth = 0;
    std::memset(s_ring, 0, sizeof s_ring);
    s_ring_pos = 0;
    s_ring_seq = 0;
    s_inprogress = 0;
    s_block_count = 0;
    s_seal.store(0);
    s_dispatch_depth = 0;
    s_dispatch_seen = false;
    s_load_frozen = false;
    s_native_exec = true;
    s_probe = CpsProbe{};
    overlay_irq_gate_test_reset();
    overlay_shadow_test_reset();
}
