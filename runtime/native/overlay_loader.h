// overlay_loader.h — the compiled-overlay loader: initialisation, loading and checking one module,
// the candidate table with its exact and range indexes, validation of candidates against live guest
// RAM, the eager load of BIOS-resident modules, the background warm-up and the last-message buffer.
//
// A module is accepted only when, in this order: the loaded-path table has room; its manifest exists
// and names its folder's segment; the candidate table can take it; only the player could have
// changed it (checked before it is mapped, since mapping runs its code); it maps; `overlay_abi`
// answers 40; its pair id agrees with the manifest's; it exports `overlay_init`, every manifest
// function and `overlay_flush_cycles`; it is no duplicate of a loaded pair; the module table has
// room; its export table can be read. Each refusal leaves exactly its text in the 256-byte last
// message and unmaps the module; nothing is ever deleted. An accepted module gets the callback
// record through `overlay_init` and stays mapped for the process.
//
// Each exported guest function listed in the manifest becomes a candidate: at most 32,768, appended
// and never removed, each with its ranges, the CRC they must have, and a state (valid, stale,
// blacklisted). The exact index finds an entry's candidates (highest tier first, newest first among
// equals), the range index the candidates covering a 4 KiB page; both are fixed static tables, so
// lookups allocate nothing. Validation repeats the last answer while the page generations of the
// candidate's ranges are unchanged and reads the bytes again (CRC and delay-slot rule) otherwise.
//
// Callers: the overlay start-up worker (`overlay_loader_init`, once, before the guest starts), the
// dispatcher and publication (loads, lookups, validation; emulation thread), the BIOS module loader
// (the callback record), the capture store (`overlay_loader_check_cache`). The warm-up thread touches
// only its job list, its slots (compare-and-swap) and two atomic counters.
#pragma once

#include <cstdint>

#include "psx_overlay_callbacks.h"

struct PlatformModule;

inline constexpr int kOverlayCandidateCap = 32768;
inline constexpr int kOverlayDllCap = 4096;        // loaded paths, module numbers, pairs
inline constexpr int kOverlayRangeLinkCap = 262144;
inline constexpr int kOverlayExactSlots = 65536;

enum : int32_t { OVERLAY_CAND_VALID = 0, OVERLAY_CAND_STALE = 1, OVERLAY_CAND_BLACKLISTED = 2 };

struct OverlayCandidate {
    uint32_t entry;    // physical (29 bits)
    uint32_t segment;  // 0x00000000, 0x80000000 or 0xA0000000
    OverlayGuestFn fn;
    uint32_t range_start[16];  // physical
    uint32_t range_len[16];
    int32_t range_count;
    uint32_t crc;       // what the ranges' bytes must give
    uint32_t gen_sum;   // page-generation sum at the last validation
    int32_t state;      // OVERLAY_CAND_*
    uint32_t dll;       // module number: index of its flush export
    uint8_t priority;   // 2 gcc, 1 tcc, 0 other
    int32_t next;       // next candidate of the same entry, -1 ends
    uint32_t diff_passes;  // shadow comparisons passed (0..32)
    int32_t device_touch;  // set by the shadow comparison: never runs natively again
    int8_t delay_rule;     // the delay-slot rule on the bytes of `crc`: -1 not worked out yet, 0, 1
};

// Whether a physical PC lies in one of the candidate's ranges.
inline bool overlay_candidate_covers(const OverlayCandidate& c, uint32_t phys) {
    for (int r = 0; r < c.range_count; ++r)
        if (phys >= c.range_start[r] && phys - c.range_start[r] < c.range_len[r]) return true;
    return false;
}

// How a validation was decided (see overlay_candidate_validate).
enum OverlayValidation : int {
    OVERLAY_VALID_FAST = 0,  // page generations unchanged, still valid (no byte read)
    OVERLAY_STALE_FAST,      // unchanged, still stale
    OVERLAY_VALID_REHASH,    // bytes read: they match (it was valid already)
    OVERLAY_REVALIDATED,     // bytes read: they match again after being stale
    OVERLAY_STALE_REHASH,    // bytes read: they differ (the dispatcher counts a blocked stale run)
};
inline bool overlay_validation_ok(OverlayValidation v) {
    return v == OVERLAY_VALID_FAST || v == OVERLAY_VALID_REHASH || v == OVERLAY_REVALIDATED;
}

// The loader's counters. Plain words written on the emulation thread; the debug server's queries
// read them there too.
struct OverlayLoaderStats {
    uint64_t candidate_overflow;  // candidates for which there was no room
    uint32_t no_manifest;         // exported functions without a manifest entry
    uint32_t pair_aliases;        // duplicate pairs refused
    int32_t valid;                // candidates in state valid
    uint64_t load_us_total, load_us_max, load_us_last;
    uint64_t gen_fastpath;        // validations answered by the page generations
    uint64_t rehashes, rehash_misses, invalidations;
    uint32_t last_crc;            // the last CRC computed by a rehash (0: a range outside RAM)
};
extern OverlayLoaderStats g_overlay_loader_stats;

extern "C" {

// ---- Initialisation ----
// Once, on the overlay start-up worker: reads the cache tree and loads the BIOS-resident modules.
// Nonzero (nothing done) while the session is sealed as interpreted-only or a dispatch runs, or when
// the root or game id is too long.
int overlay_loader_init(const char* cache_root, const char* game_id, uint32_t config_hash);
int overlay_loader_active(void);

// ---- The last message ----
// The most recent loader report (each replaces the previous one, at most 255 characters).
const char* overlay_loader_last_msg(void);
void overlay_loader_report(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---- Loading ----
// Loads and checks one module (`module` already mapped by publication, or null); the number of
// candidates registered, 0 when refused, -1 for a duplicate of a loaded pair.
int load_one_dll_impl(const char* path, PlatformModule* module);
// 1 when the cache record is (now) suppressed because the candidate table cannot take `needed`.
int cache_entry_suppress_for_shortfall(int cache_index, int needed);
void load_bios_resident_shards(void);
// The capture store tells the loader of new code bytes; nothing is checked against the cache then.
void overlay_loader_check_cache(uint32_t address, uint32_t length, const void* bytes);

// ---- Warm-up ----
// Queues the likely boot modules for mapping on a background thread (below normal priority).
void overlay_image_warm_seed_boot_text(void);
// The emulation thread loads a record itself: first cancel its queued warm-up, afterwards release
// the image the warm-up mapped.
void overlay_image_warm_cancel(int cache_index);
void overlay_image_warm_release(int cache_index);
// A record's warm-up slot (0 idle, 1 queued, 2 mapped, 3 cancelled, -1 failed), and the counters.
int overlay_image_warm_state(int cache_index);
void overlay_image_warm_counts(uint32_t* pending, uint32_t* mapped);
// At session end: tells the warm-up thread to stop and lets it go without waiting (one still at
// work runs out by itself), so that no thread is left unjoined and undetached at exit.
void overlay_image_warm_shutdown(void);

// ---- Candidates and their indexes ----
int overlay_candidate_count(void);
OverlayCandidate* overlay_candidate(int index);
// The table itself (candidates never move), for lookups that index it without a call per candidate.
OverlayCandidate* overlay_candidate_table(void);
// The first candidate of an entry's chain (any segment), or -1.
int overlay_exact_first(uint32_t phys_entry);
// The first range-index link of a page (candidates oldest first), or -1; follow with
// overlay_range_link. After an overflow, pages are incomplete and callers scan all candidates.
int overlay_range_page_head(uint32_t page);
const struct OverlayPageLink* overlay_range_link(int link);
int overlay_loader_range_link_count(void);
int overlay_loader_range_index_overflow(void);
// Advances after every registration (never 0): range lookups cached under an older value are stale.
uint32_t overlay_range_candidate_generation(void);
// Validates a candidate against live RAM, updating its state and the counters.
OverlayValidation overlay_candidate_validate(int index);
// Sets the exact-entry bit of every registered candidate (after a lazy-index rebuild).
void overlay_loader_mark_candidate_entries(void);

// ---- Modules ----
int overlay_loader_dll_count(void);                 // modules with candidates
OverlayFlushCyclesFn overlay_loader_flush_fn(uint32_t dll);
// The flush table itself (4096 entries, by module number), for the dispatcher's native runs.
const OverlayFlushCyclesFn* overlay_loader_flush_table(void);
int overlay_loader_loaded_path_count(void);
int overlay_loader_path_loaded(const char* path);
// The path of loaded module `index` (0 .. loaded-path count - 1), or null.
const char* overlay_loader_loaded_path(int index);
// Whether a cache record's module is loaded (cached per loaded-path count).
int overlay_cache_record_loaded(int cache_index);
// The loader generation (starts at 1; advances after every successful load; wrapping clears the
// dispatcher's miss cache).
uint32_t overlay_loader_generation(void);
void overlay_loader_advance_generation(void);
// The words behind overlay_loader_active and overlay_loader_generation, for the dispatcher's miss
// path, which reads them on every dispatch.
const bool* overlay_loader_active_word(void);
const uint32_t* overlay_loader_generation_word(void);
// Index of an identical loaded pair, or -1.
int loaded_pair_find(int tier, int kind, uint64_t pair_id, const struct OverlayManifestEntry* entries, int count);

// Registered candidates that are valid (automatic capture compares it across compile requests).
uint32_t overlay_loader_registered_count(void);

// ---- Test seams ----
// Forgets everything (index, candidates, admission, modules stay mapped), ends the warm-up thread.
void overlay_loader_test_reset(void);
// Lowers the candidate capacity (0 restores 32,768), and the capacities of the loaded-path and
// module tables (0 restores 4096).
void overlay_loader_test_set_candidate_cap(int cap);
void overlay_loader_test_set_dll_caps(int loaded_paths, int modules);
// The warm-up's start delay in milliseconds (default 5000), and waiting for its thread to finish.
void overlay_loader_test_set_warm_delay_ms(int ms);
void overlay_loader_test_warm_join(void);

}  // extern "C"
