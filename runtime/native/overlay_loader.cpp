// overlay_loader.cpp — loader initialisation, module loading and validation (see overlay_loader.h).
//
// Index:
//   1. state
//   2. the last message, generations
//   3. candidates: registration, indexes, validation
//   4. loading one module
//   5. shortfall, BIOS-resident modules
//   6. warm-up
//   7. initialisation, queries, test seams
#include "runtime/native/overlay_loader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/config/env/env_record.h"
#include "runtime/core/data_shards.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/memory.h"
#include "runtime/debug/diagnostics.h"
#include "runtime/native/overlay_cache.h"
#include "runtime/native/overlay_callbacks.h"
#include "runtime/native/overlay_dispatch.h"
#include "runtime/native/overlay_manifest.h"
#include "runtime/native/overlay_publish.h"
#include "runtime/platform/file_info.h"
#include "runtime/platform/module.h"
#include "runtime/platform/thread.h"

// Turns compiled overlay modules and their manifests into a table of candidate functions that
// dispatch can look up by exact entry address or by RAM page. Initialisation scans the cache,
// loads the BIOS-resident modules and starts an optional warm-up thread. Later loads go through
// load_one_dll_impl, which makes the checks that need no mapping first, then maps the module and
// hands it to load_checked for registration. Candidates hold indexes into parallel module tables
// and are revalidated against guest memory by checksum. The tables belong to the emulation thread;
// the warm-up thread shares just the slots, counters and stop flag.
OverlayLoaderStats g_overlay_loader_stats;

namespace {

// ---------------------------------------------------------------------------------------------
// 1. State

constexpr int kHostSpanDllLoad = 5;
constexpr int kWarmRegion = 0x10000;  // the boot text region, whose modules are worth mapping early
// Modules with more functions than this are left out of the warm-up, as are records with no
// manifest entries.
constexpr int kWarmMaxFunctions = 8;

// Set as the last step of a successful initialisation, so a reader of the flag or of its address
// sees the tables already filled.
bool s_active;
char s_last_msg[256];

// Filled from the front and never compacted, so an index stays valid as a name for its candidate;
// the exact chains and page links store these indexes.
OverlayCandidate s_cands[kOverlayCandidateCap];
int s_cand_count;
int s_cand_cap = kOverlayCandidateCap;
bool s_cap_exhausted;  // a module found the table completely full: warm-up stops for the run

// One entry address and the head of its chain of candidates; the chain continues through each
// candidate's next field.
struct ExactSlot {
    uint32_t entry;
    int32_t first;  // -1: empty slot
};
// Open addressing with linear probing. Slots are not freed one by one, so a search may stop at the
// first empty slot. Wrapping with "& (size - 1)" needs the size to be a power of two.
ExactSlot s_exact[kOverlayExactSlots];

int32_t s_range_head[kOverlayPages], s_range_tail[kOverlayPages];
OverlayPageLink s_range_links[kOverlayRangeLinkCap];
int s_range_link_count;
// Becomes 1 when some candidate could not be linked into all its pages, and stays so until the
// index is reset; a page walk may then miss candidates.
int s_range_overflow;
const OverlayPageIndex s_range_pages{s_range_head, s_range_tail, s_range_links, &s_range_link_count, kOverlayRangeLinkCap};
// Moves with each registration, so a result kept from a page walk can be recognised as outdated.
// Zero is skipped on wrap.
uint32_t s_range_gen = 1;

int s_dll_cap = kOverlayDllCap, s_dll_module_cap = kOverlayDllCap;  // lowered only by tests
// Runs parallel to s_modules: both are indexed by the dll number stored in a candidate.
OverlayFlushCyclesFn s_flush[kOverlayDllCap];
PlatformModule* s_modules[kOverlayDllCap];
int s_dll_count;

// Holds validated duplicates as well as accepted modules, so s_loaded_count can be larger than
// s_dll_count.
char s_loaded_paths[kOverlayDllCap][kOverlayPathMax + 1];
int s_loaded_count;

// Identity of a module whose functions were all registered. A later module with the same tier,
// kind, pair id and entries adds nothing and is treated as an alias.
struct LoadedPair {
    uint64_t pair_id;
    std::vector<OverlayManifestEntry> entries;
    int tier, kind;
};
LoadedPair s_pairs[kOverlayDllCap];
int s_pair_count;

// Advanced after each load that changed something, so that answers remembered from before the load
// can be told apart. Starts at 1 and skips 0 on wrap.
uint32_t s_generation = 1;

// Warm-up: one slot per cache record; the thread changes a slot only by compare-and-swap.
enum : int { kWarmIdle = 0, kWarmQueued = 1, kWarmMapped = 2, kWarmCancelled = 3, kWarmFailed = -1 };
// The state decides who owns the image: while it is queued or cancelled the warm-up thread must
// dispose of it, and once it is mapped the side that moves it back to idle closes it.
struct WarmSlot {
    std::atomic<int> state{kWarmIdle};
    std::atomic<PlatformModule*> image{nullptr};
};
WarmSlot s_warm[kOverlayCacheCap];
// Pending counts jobs not yet settled. Mapped counts the mappings completed so far and does not go
// down when an image is released.
std::atomic<uint32_t> s_warm_pending, s_warm_mapped;
bool s_warm_on = true;
int s_warm_delay_ms = 5000;
std::chrono::steady_clock::time_point s_warm_start;
std::thread* s_warm_thread;  // never destroyed: the thread may outlive static destruction
std::mutex s_warm_mutex;
// Never destroyed either: a process leaving through exit would otherwise wait in its destructor
// until the warm-up's start.
std::condition_variable& s_warm_wake = *new std::condition_variable;
// Guarded by s_warm_mutex. A normal shutdown leaves it set; the test reset clears it once the
// thread has been joined.
bool s_warm_stop;
std::atomic<bool> s_warm_running;

// Carries its own copy of the path, so the thread does not read the cache records while the
// emulation thread may change them.
struct WarmJob {
    int cache_index;
    std::string path;
};

// The fill is -1 because 0 is a valid index: a zeroed table would make each page appear to start
// at link 0.
void reset_range_index() {
    std::fill(std::begin(s_range_head), std::end(s_range_head), -1);
    std::fill(std::begin(s_range_tail), std::end(s_range_tail), -1);
    s_range_link_count = 0;
    s_range_overflow = 0;
}

void reset_exact_index() {
    for (ExactSlot& slot : s_exact) slot = ExactSlot{0, -1};
}

// Guarantees the tables' empty state before the first use, whatever the order of static setup.
[[maybe_unused]] const bool s_tables_ready = (reset_range_index(), reset_exact_index(), true);

// ---------------------------------------------------------------------------------------------
// 3. Candidates: registration, indexes, validation

void exact_insert(int32_t index) {
    // Puts a registered candidate into the chain of its entry address. Needs c.entry and
    // c.priority already set, and overwrites c.next when the entry already has a chain.
    OverlayCandidate& c = s_cands[index];
    const uint32_t h = overlay_entry_hash(c.entry);
    for (uint32_t probe = 0; probe < uint32_t(kOverlayExactSlots); ++probe) {
        ExactSlot& slot = s_exact[(h + probe) & (kOverlayExactSlots - 1)];
        // First candidate for this entry: it starts a chain of one, with c.next left at the -1 set
        // by the caller.
        if (slot.first < 0) {
            slot = ExactSlot{c.entry, index};
            return;
        }
        if (slot.entry != c.entry) continue;
        // Highest tier first; among equal tiers the newest first.
        int32_t prev = -1, cur = slot.first;
        // The strict comparison puts a newcomer ahead of its equals. With a chain A (2), B (1),
        // inserting C (1) passes A, stops at B and gives A, C, B.
        while (cur >= 0 && s_cands[cur].priority > c.priority) {
            prev = cur;
            cur = s_cands[cur].next;
        }
        c.next = cur;
        if (prev < 0) slot.first = index;
        else s_cands[prev].next = index;
        return;
    }
}

// Appends one manifest function to the candidate table and enters it in both indexes. The caller
// must have checked that a slot is free and that the manifest entry is structurally valid, since
// neither is tested here.
int32_t register_candidate(const OverlayManifestEntry& fn, OverlayGuestFn native, uint32_t dll, uint8_t priority) {
    const int32_t index = s_cand_count++;
    OverlayCandidate& c = s_cands[index];
    c = OverlayCandidate{};
    // The address is split: lookups use the physical part, and the segment bits are kept beside it
    // so the original guest address can still be recovered.
    c.entry = fn.entry & kOverlayPhysMask;
    c.segment = fn.entry & kOverlaySegmentMask;
    c.fn = native;
    c.range_count = fn.range_count;
    for (int r = 0; r < fn.range_count; ++r) {
        c.range_start[r] = fn.range_start[r] & kOverlayPhysMask;
        c.range_len[r] = fn.range_len[r];
        // Ranges outside RAM get no write watch. The start is folded by the RAM mask first, so a
        // mirrored address watches the memory it really refers to.
        if (overlay_range_in_ram(c.range_start[r], c.range_len[r]))
            overlay_watch_set_range(c.range_start[r] & g_psx_ram_mask, c.range_len[r]);
    }
    c.crc = fn.crc;
    // The page generation sum is recorded together with the checksum verdict below, giving later
    // validations a starting point to compare with.
    c.gen_sum = overlay_ranges_pagegen_sum(c.range_start, c.range_len, c.range_count);
    c.delay_rule = -1;
    // A candidate whose code is not in memory at the moment is still registered, as stale;
    // overlay_candidate_validate can turn it valid once matching bytes appear.
    c.state = overlay_ranges_match(c.range_start, c.range_len, c.range_count, c.crc, nullptr, &c.delay_rule)
                  ? OVERLAY_CAND_VALID
                  : OVERLAY_CAND_STALE;
    if (c.state == OVERLAY_CAND_VALID) ++g_overlay_loader_stats.valid;
    c.dll = dll;
    c.priority = priority;
    c.next = -1;
    // The insertion compares priorities and links through next, so it has to follow the assignment
    // of both.
    exact_insert(index);
    overlay_entry_bit_set(c.entry);
    if (!overlay_page_index_link(s_range_pages, index, c.range_start, c.range_len, c.range_count))
        s_range_overflow = 1;
    if (++s_range_gen == 0) s_range_gen = 1;
    return index;
}

// ---------------------------------------------------------------------------------------------
// 4. Loading one module

// The tier priority of a path: 2 when one of its components is "gcc", 1 for "tcc", else 0.
uint8_t path_priority(const char* path) {
    // "cache/tcc/a.so" gives 1. A "tcc" component does not end the search, because a "gcc" further
    // along outranks it: "tcc/gcc/a.so" gives 2. Whole components are compared, so "gcc-old" does
    // not count.
    uint8_t found = 0;
    for (const char* p = path; *p;) {
        const char* slash = std::strchr(p, '/');
        const size_t n = slash ? size_t(slash - p) : std::strlen(p);
        if (n == 3 && std::strncmp(p, "gcc", 3) == 0) return 2;
        if (n == 3 && std::strncmp(p, "tcc", 3) == 0) found = 1;
        // Steps over the separator too when there is one; that also gets past an empty component,
        // as in "a//b", where n is 0.
        p += n + (slash ? 1 : 0);
    }
    return found;
}

// Compares position by position, so the same functions in another order do not match. Both arrays
// must hold at least count entries.
bool same_entries(const OverlayManifestEntry* a, const OverlayManifestEntry* b, int count) {
    for (int i = 0; i < count; ++i) {
        const OverlayManifestEntry& x = a[i];
        const OverlayManifestEntry& y = b[i];
        if (x.entry != y.entry || x.crc != y.crc || x.valid != y.valid || x.range_count != y.range_count) return false;
        // Range starts are compared as physical addresses, so two manifests that name the same
        // bytes through different segments agree here; the entry address above must match in full.
        for (int r = 0; r < x.range_count; ++r)
            if ((x.range_start[r] & kOverlayPhysMask) != (y.range_start[r] & kOverlayPhysMask) ||
                x.range_len[r] != y.range_len[r])
                return false;
    }
    return true;
}

// The hex address of a "func_XXXXXXXX" export name, 0 when the name is not one.
uint32_t export_address(const char* name) {
    // Thirteen characters are the five of "func_" and exactly eight hex digits, which fill 32 bits
    // without overflow: "func_8001A0F4" gives 0x8001A0F4. Digits of either case are accepted.
    if (std::strlen(name) != 13 || std::strncmp(name, "func_", 5) != 0) return 0;
    uint32_t v = 0;
    for (const char* p = name + 5; *p; ++p) {
        const char c = *p;
        const uint32_t d = c >= '0' && c <= '9' ? uint32_t(c - '0')
                           : c >= 'a' && c <= 'f' ? uint32_t(c - 'a' + 10)
                           : c >= 'A' && c <= 'F' ? uint32_t(c - 'A' + 10)
                                                  : 16;
        if (d == 16) return 0;
        v = (v << 4) | d;
    }
    return v;
}

// Starts at construction. Each call of stop adds the whole time since then to the totals, so it
// should be called once per load.
struct LoadTimer {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    void stop() const {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        const uint64_t elapsed = uint64_t(us.count());
        OverlayLoaderStats& s = g_overlay_loader_stats;
        s.load_us_total += elapsed;
        s.load_us_max = std::max(s.load_us_max, elapsed);
        s.load_us_last = elapsed;
    }
};

// A refusal: the module (handed in or mapped here) is unmapped, the caller returns 0.
int refuse(PlatformModule* module) {
    platform_module_close(module);
    return 0;
}

// Checks a mapped module against its manifest and registers its functions. Takes over the module:
// it is either kept in s_modules or closed. Returns the number registered, 0 for a refusal, or -1
// for a valid duplicate. Everything up to the export listing can refuse without having touched the
// candidate table.
int load_checked(const char* path, PlatformModule* module, const OverlayManifest& manifest, uint8_t priority,
                 bool duplicate, const LoadTimer& timer) {
    // Every outcome from here on is timed.
    struct StopAtExit {
        // The destructor runs on each return below, which is how refusals and duplicates get into
        // the load times without a call at each exit.
        const LoadTimer& t;
        ~StopAtExit() { t.stop(); }
    } stop_at_exit{timer};
    const int count = int(manifest.entries.size());

    const auto abi = reinterpret_cast<OverlayAbiFn>(platform_module_symbol(module, PSX_OVERLAY_EXPORT_ABI));
    // A module without the export reads as version 0 and is refused by the same comparison. This
    // comes first because the other exports are called through types that assume the matching
    // interface.
    const uint32_t abi_value = abi ? abi() : 0;
    if (abi_value != PSX_OVERLAY_ABI_VERSION) {
        overlay_loader_report("ABI/flavor mismatch: dll=0x%X runtime=0x%X — rejecting without pathname deletion: %s",
                              abi_value, unsigned(PSX_OVERLAY_ABI_VERSION), path);
        return refuse(module);
    }
    const auto pair_id = reinterpret_cast<OverlayPairIdFn>(platform_module_symbol(module, PSX_OVERLAY_EXPORT_PAIR_ID));
    // Both sides must agree: if the module exports a pair id, the manifest must carry the same
    // one; if it exports none, the manifest must have none either. This catches a module and a
    // manifest from different builds lying side by side.
    if (pair_id ? !manifest.has_pair_id || pair_id() != manifest.pair_id : manifest.has_pair_id) {
        overlay_loader_report(
            "DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in progress)", path);
        return refuse(module);
    }
    const auto init = reinterpret_cast<OverlayInitFn>(platform_module_symbol(module, PSX_OVERLAY_EXPORT_INIT));
    if (!init) {
        overlay_loader_report("no overlay_init in %s", path);
        return refuse(module);
    }
    // Each manifest entry needs its export before anything is registered, so one missing function
    // refuses the whole module instead of leaving it half loaded.
    for (const OverlayManifestEntry& fn : manifest.entries) {
        char name[16];
        std::snprintf(name, sizeof name, PSX_OVERLAY_EXPORT_FUNC_FORMAT, fn.entry);
        if (!platform_module_symbol(module, name)) {
            overlay_loader_report("manifest/export mismatch in %s: missing %s -- rejecting whole DLL", path, name);
            return refuse(module);
        }
    }
    const auto flush = reinterpret_cast<OverlayFlushCyclesFn>(platform_module_symbol(module, PSX_OVERLAY_EXPORT_FLUSH));
    if (!flush) {
        overlay_loader_report("no ABI-v11 cycle flush export in %s", path);
        return refuse(module);
    }
    // Tested after the checks above, so a duplicate has proved its version, pair id and exports
    // too. The mapping is dropped because the candidates already registered serve the same code.
    if (duplicate) {
        overlay_loader_report("validated duplicate overlay pair in %s -- reusing canonical candidate bundle", path);
        ++g_overlay_loader_stats.pair_aliases;
        platform_module_close(module);
        return -1;
    }
    if (s_dll_count >= s_dll_module_cap) {
        overlay_loader_report("overlay DLL owner table full for %s", path);
        return refuse(module);
    }
    // All or nothing: with a cap of 100, 97 slots used and 5 entries, the 3 free slots are too
    // few, so the module is refused and the overflow count rises by 5.
    if (s_cand_cap - s_cand_count < count) {
        g_overlay_loader_stats.candidate_overflow += uint64_t(count);
        overlay_loader_report("*** CANDIDATE TABLE SHORTFALL (%d): rejecting complete %s pair (%d manifest candidates); "
                              "native coverage is falling back to the interpreter",
                              s_cand_cap, path, count);
        return refuse(module);
    }
    std::vector<PlatformModuleExport> exports;
    if (!platform_module_exports(module, &exports)) {
        overlay_loader_report("no dynamic symbol table in %s", path);
        return refuse(module);
    }

    // The module receives its callback table before any of its functions enters the indexes, since
    // from then on dispatch could find and call them.
    init(overlay_loader_callbacks());
    // The number is provisional: s_dll_count goes up only at the end, so a module that registers
    // nothing leaves its slot for the next one.
    const uint32_t dll = uint32_t(s_dll_count);
    s_flush[dll] = flush;

    // The manifest's functions by entry, for the walk over the export table.
    std::vector<std::pair<uint32_t, int>> by_entry;
    by_entry.reserve(manifest.entries.size());
    for (int i = 0; i < count; ++i) by_entry.emplace_back(manifest.entries[size_t(i)].entry, i);
    std::sort(by_entry.begin(), by_entry.end());

    // The counter is global and running; the difference taken after the loop is what this module
    // alone dropped.
    const uint64_t overflow_before = g_overlay_loader_stats.candidate_overflow;
    int registered = 0;
    for (const PlatformModuleExport& e : exports) {
        const uint32_t address = export_address(e.name);
        if (address == 0) continue;
        // Pairing with -1 sorts before every real index, so the search lands on the first pair for
        // this address; if the manifest lists an entry twice, the earlier one is used.
        const auto it = std::lower_bound(by_entry.begin(), by_entry.end(), std::make_pair(address, -1));
        if (it == by_entry.end() || it->first != address) {
            ++g_overlay_loader_stats.no_manifest;
            continue;
        }
        const OverlayManifestEntry& fn = manifest.entries[size_t(it->second)];
        if (fn.range_count == 0) continue;
        // The check before the loop reserved one slot per manifest entry. This one guards against
        // an export table that matches more often, for instance when two names differ only in the
        // case of their hex digits.
        if (s_cand_count >= s_cand_cap) {
            ++g_overlay_loader_stats.candidate_overflow;
            continue;
        }
        if (!man_structurally_valid(&fn)) continue;
        register_candidate(fn, reinterpret_cast<OverlayGuestFn>(e.address), dll, priority);
        ++registered;
    }

    // Only a complete bundle may stand in for later duplicates. If some functions were skipped, an
    // identical module treated as an alias would never get the chance to supply them.
    if (manifest.has_pair_id && manifest.kind != OVERLAY_KIND_UNKNOWN && registered == count &&
        s_pair_count < kOverlayDllCap &&
        loaded_pair_find(priority, manifest.kind, manifest.pair_id, manifest.entries.data(), count) < 0) {
        LoadedPair& pair = s_pairs[s_pair_count++];
        pair.pair_id = manifest.pair_id;
        pair.entries = manifest.entries;
        pair.tier = priority;
        pair.kind = manifest.kind;
    }

    const uint64_t dropped = g_overlay_loader_stats.candidate_overflow - overflow_before;
    if (dropped)
        overlay_loader_report("*** CANDIDATE TABLE FULL (%d): loaded %s -> %d registered, %llu dropped; native coverage "
                              "is falling back to the interpreter. Raise CAND_CAP.",
                              s_cand_cap, path, registered, static_cast<unsigned long long>(dropped));
    else
        overlay_loader_report("loaded %s -> %d candidates (%u no-manifest)", path, registered,
                              g_overlay_loader_stats.no_manifest);
    // No candidate refers to the module, so it can be unmapped; the flush pointer has to go as
    // well, as it would point into unmapped code.
    if (registered == 0) {
        s_flush[dll] = nullptr;
        platform_module_close(module);
        return 0;
    }
    s_modules[dll] = module;  // accepted modules stay mapped for the process
    ++s_dll_count;
    return registered;
}

// ---------------------------------------------------------------------------------------------
// 6. Warm-up

void overlay_image_warm_main(std::vector<WarmJob> jobs) {
    platform_thread_set_name("overlay-warm");
    platform_thread_set_below_normal();
    {
        std::unique_lock<std::mutex> lock(s_warm_mutex);
        // Wakes at the start time or on a stop request. After a stop the loop still runs through
        // the jobs, so that each slot is settled and the pending count comes down, but nothing
        // more is mapped.
        s_warm_wake.wait_until(lock, s_warm_start, [] { return s_warm_stop; });
    }
    for (const WarmJob& job : jobs) {
        WarmSlot& slot = s_warm[job.cache_index];
        int expected = kWarmCancelled;
        // A cancelled slot is acknowledged by returning it to idle. If the exchange fails,
        // expected holds the state actually found, and anything other than queued is no longer
        // this thread's work.
        if (slot.state.compare_exchange_strong(expected, kWarmIdle) || expected != kWarmQueued) {
            --s_warm_pending;
            continue;
        }
        bool stop;
        {
            std::lock_guard<std::mutex> lock(s_warm_mutex);
            stop = s_warm_stop;
        }
        // The scan checked the module's folders; the file, and the folders it really lies in
        // when it is a link, are checked again just before it is mapped, silently (only the
        // emulation thread reports).
        PlatformModule* image = nullptr;
        if (!stop && platform_path_private_to_user(job.path.c_str(), nullptr) &&
            platform_path_folders_trusted(job.path.c_str(), nullptr, nullptr))
            image = platform_module_open(job.path, nullptr);
        if (image) {
            // The image must be in place before the state says mapped: a release on the other
            // thread may follow at once, and would otherwise take a null pointer and lose the
            // mapping.
            slot.image.store(image);
            expected = kWarmQueued;
            if (slot.state.compare_exchange_strong(expected, kWarmMapped)) {
                ++s_warm_mapped;
            } else {  // cancelled while mapping
                // The state is still cancelled here, so overlay_image_warm_release, which acts on
                // mapped slots, leaves the image for this thread to close.
                platform_module_close(slot.image.exchange(nullptr));
                expected = kWarmCancelled;
                slot.state.compare_exchange_strong(expected, kWarmIdle);
            }
        } else {
            // Failed is final for the slot: seeding takes idle slots only, so the module is not
            // tried again until a reset. A cancellation that came first wins and leaves the slot
            // idle.
            expected = kWarmQueued;
            if (!slot.state.compare_exchange_strong(expected, kWarmFailed)) {
                expected = kWarmCancelled;
                slot.state.compare_exchange_strong(expected, kWarmIdle);
            }
        }
        --s_warm_pending;
    }
    // Last statement of the thread: a false value tells the emulation thread that a join will
    // return almost at once.
    s_warm_running = false;
}

// Wakes the warm-up thread out of its delay to stop before mapping anything more.
void warm_tell_stop() {
    {
        // The flag is set under the mutex the waiter holds while testing it; otherwise the wake-up
        // could fall between its test and its sleep and be lost.
        std::lock_guard<std::mutex> lock(s_warm_mutex);
        s_warm_stop = true;
    }
    s_warm_wake.notify_all();
}

void warm_cancel_all() {
    // Cancel comes before release for each slot. A slot that becomes mapped just before the cancel
    // is caught by the release, while one cancelled in time is cleaned up by the thread.
    for (int ci = 0; ci < kOverlayCacheCap; ++ci) {
        overlay_image_warm_cancel(ci);
        overlay_image_warm_release(ci);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// 2. The last message, generations

extern "C" {

// The pointer is to a static buffer that the next report overwrites; a caller that needs the text
// longer must copy it.
const char* overlay_loader_last_msg(void) { return s_last_msg; }

// Formats into the fixed buffer, cutting the text at 255 characters. Each report replaces the one
// before.
void overlay_loader_report(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(s_last_msg, sizeof s_last_msg, format, args);
    va_end(args);
}

uint32_t overlay_loader_generation(void) { return s_generation; }
const uint32_t* overlay_loader_generation_word(void) { return &s_generation; }

void overlay_loader_advance_generation(void) {
    // On wrap, numbers already handed out would come round again, and old entries of the miss
    // cache could look current. The cache is therefore emptied before counting restarts at 1.
    if (s_generation == 0xFFFFFFFFu) {
        overlay_dispatch_miss_cache_clear();
        s_generation = 1;
    } else {
        ++s_generation;
    }
}

// ---------------------------------------------------------------------------------------------
// 3. Candidates: registration, indexes, validation

int overlay_candidate_count(void) { return s_cand_count; }
// The pointer goes straight into the table, so changes made through it change the candidate
// itself.
OverlayCandidate* overlay_candidate(int index) { return index >= 0 && index < s_cand_count ? &s_cands[index] : nullptr; }
OverlayCandidate* overlay_candidate_table(void) { return s_cands; }

// Returns the head of the chain, that is the newest candidate of the highest tier, or -1. The
// address must be physical, as candidates are stored with their segment bits removed.
int overlay_exact_first(uint32_t phys_entry) {
    const uint32_t h = overlay_entry_hash(phys_entry);
    for (uint32_t probe = 0; probe < uint32_t(kOverlayExactSlots); ++probe) {
        const ExactSlot& slot = s_exact[(h + probe) & (kOverlayExactSlots - 1)];
        if (slot.first < 0) return -1;
        if (slot.entry == phys_entry) return slot.first;
    }
    return -1;
}

int overlay_range_page_head(uint32_t page) { return page < uint32_t(kOverlayPages) ? s_range_head[page] : -1; }
const OverlayPageLink* overlay_range_link(int link) {
    return link >= 0 && link < s_range_link_count ? &s_range_links[link] : nullptr;
}
int overlay_loader_range_link_count(void) { return s_range_link_count; }
int overlay_loader_range_index_overflow(void) { return s_range_overflow; }
uint32_t overlay_range_candidate_generation(void) { return s_range_gen; }

// Brings a candidate's state up to date with guest memory and says how the answer was reached. The
// valid count moves only when the state changes, so repeated checks of an unchanged candidate do
// not shift it. An index out of range and a blacklisted candidate both answer stale without any
// hashing.
OverlayValidation overlay_candidate_validate(int index) {
    if (index < 0 || index >= s_cand_count) return OVERLAY_STALE_FAST;
    OverlayCandidate& c = s_cands[index];
    if (c.state == OVERLAY_CAND_BLACKLISTED) return OVERLAY_STALE_FAST;
    OverlayLoaderStats& s = g_overlay_loader_stats;
    uint32_t crc = 0;
    switch (overlay_ranges_validate(c.range_start, c.range_len, c.range_count, c.crc, c.state, &c.gen_sum, &crc,
                                    &c.delay_rule)) {
    case OVERLAY_CHECK_FAST_VALID: ++s.gen_fastpath; return OVERLAY_VALID_FAST;
    case OVERLAY_CHECK_FAST_STALE: return OVERLAY_STALE_FAST;
    case OVERLAY_CHECK_REHASH_VALID:
        ++s.rehashes;
        s.last_crc = crc;
        // Stale code whose bytes match again is reported separately from code that was valid all
        // along and merely needed a new hash.
        if (c.state == OVERLAY_CAND_STALE) {
            c.state = OVERLAY_CAND_VALID;
            ++s.valid;
            return OVERLAY_REVALIDATED;
        }
        return OVERLAY_VALID_REHASH;
    default:
        ++s.rehashes;
        ++s.rehash_misses;
        s.last_crc = crc;
        // Only a candidate that was valid counts as an invalidation; one that was already stale
        // adds just to the rehash and miss counts.
        if (c.state == OVERLAY_CAND_VALID) {
            ++s.invalidations;
            --s.valid;
        }
        c.state = OVERLAY_CAND_STALE;
        return OVERLAY_STALE_REHASH;
    }
}

void overlay_loader_mark_candidate_entries(void) {
    for (int i = 0; i < s_cand_count; ++i) overlay_entry_bit_set(s_cands[i].entry);
}

// ---------------------------------------------------------------------------------------------
// 4. Loading one module

int loaded_pair_find(int tier, int kind, uint64_t pair_id, const OverlayManifestEntry* entries, int count) {
    for (int i = 0; i < s_pair_count; ++i) {
        const LoadedPair& p = s_pairs[i];
        if (p.tier == tier && p.kind == kind && p.pair_id == pair_id && int(p.entries.size()) == count &&
            same_entries(p.entries.data(), entries, count))
            return i;
    }
    return -1;
}

// Loads the module at path, or takes over one the caller has already mapped, which is closed on
// every refusal. Returns the number of functions registered, 0 when refused, or -1 for a
// duplicate. Manifest, segment and space are checked first, so most unsuitable files are turned
// away without being mapped.
int load_one_dll_impl(const char* path, PlatformModule* module) {
    if (!path) return refuse(module);
    if (s_loaded_count >= s_dll_cap) {
        overlay_loader_report("*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted. Raise "
                              "MAX_LOADED_DLLS.",
                              s_dll_cap, path);
        return refuse(module);
    }
    // The limit is what lets the path be copied into s_loaded_paths at the end with its
    // terminator.
    if (std::strlen(path) > kOverlayPathMax) {
        overlay_loader_report("cache path too long (over %zu characters), skipped: %s", kOverlayPathMax, path);
        return refuse(module);
    }
    const int ci = overlay_cache_find(path);
    // The scan's priority is used when the cache knows the path; otherwise the tier is read from
    // the folder names.
    const uint8_t priority = ci >= 0 ? overlay_cache_record(ci)->priority : path_priority(path);
    const LoadTimer timer;

    char manifest_path[kOverlayPathMax + 16];
    OverlayManifest manifest;
    const bool named = overlay_manifest_path(path, manifest_path, sizeof manifest_path);
    if (!named) std::snprintf(manifest_path, sizeof manifest_path, "%s", path);  // no module suffix: no manifest
    if (!named || !parse_manifest(manifest_path, &manifest) || manifest.entries.empty()) {
        overlay_loader_report("no/empty manifest %s — DLL left to interpreter", manifest_path);
        return refuse(module);
    }
    const uint32_t folder_segment = cache_seg_from_path(path);
    // The folder and the manifest must name the same segment; a module put into the wrong folder
    // is left to the interpreter.
    if (manifest.segment != folder_segment) {
        overlay_loader_report("manifest %s names segment 0x%08X, not its directory's 0x%08X -- DLL left to interpreter",
                              manifest_path, manifest.segment, folder_segment);
        return refuse(module);
    }
    const int count = int(manifest.entries.size());
    // Looked up before the space check because a duplicate takes no candidate slots and can be
    // accepted even when the table is full.
    const bool duplicate = manifest.has_pair_id && manifest.kind != OVERLAY_KIND_UNKNOWN &&
                           loaded_pair_find(priority, manifest.kind, manifest.pair_id, manifest.entries.data(), count) >= 0;
    if (ci >= 0 && !duplicate) {
        const OverlayCacheRecord& rec = *overlay_cache_record(ci);
        int needed = count;
        // With no slot left the module is refused whatever its size. The number taken from the
        // record, at least 1, then serves the overflow count and the message.
        if (s_cand_count >= s_cand_cap) {
            if (rec.suppressed) return refuse(module);
            needed = rec.indexed_entries ? rec.indexed_entries : rec.manifest_entries ? rec.manifest_entries : 1;
        }
        if (cache_entry_suppress_for_shortfall(ci, needed)) return refuse(module);
    }
    // Mapping a module runs its code: nobody but the player may have been able to change it.
    if (!overlay_cache_path_trusted(path)) return refuse(module);
    if (!module) {
        std::string error;
        module = platform_module_open(path, &error);
        if (!module) {
            // load_checked, which times its own exits, is not reached on this path, so the failed
            // open is timed here. The refusals above are not timed.
            timer.stop();
            overlay_loader_report("dlopen(%s) failed: %s", path, error.c_str());
            return 0;
        }
    }
    const int result = load_checked(path, module, manifest, priority, duplicate, timer);
    // A duplicate's -1 counts as loaded too: its path is recorded, so later queries see it as
    // done, and the generation moves on.
    if (result != 0) {
        overlay_loader_advance_generation();
        std::memcpy(s_loaded_paths[s_loaded_count++], path, std::strlen(path) + 1);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// 5. Shortfall, BIOS-resident modules

int cache_entry_suppress_for_shortfall(int cache_index, int needed) {
    OverlayCacheRecord* rec = overlay_cache_record(cache_index);
    if (!rec) return 0;
    if (rec->suppressed) return 1;
    const int free_slots = s_cand_cap - s_cand_count;
    if (free_slots >= needed) return 0;
    // The first time the table is found completely full, no further module can fit, so all warm-up
    // work is dropped. In other cases only this record's slot is given up.
    if (free_slots <= 0 && !s_cap_exhausted) {
        s_cap_exhausted = true;
        warm_cancel_all();
    } else {
        overlay_image_warm_cancel(cache_index);
        overlay_image_warm_release(cache_index);
    }
    g_overlay_loader_stats.candidate_overflow += uint64_t(needed);
    rec->suppressed = 1;
    overlay_loader_report("*** CANDIDATE TABLE SHORTFALL (%d): suppressing %s (%d manifest candidates, %d slots remain); "
                          "native coverage is falling back to the interpreter",
                          s_cand_cap, rec->path, needed, free_slots);
    return 1;
}

void load_bios_resident_shards(void) {
    int modules = 0, candidates = 0;
    for (int ci = 0; ci < overlay_cache_count(); ++ci) {
        const OverlayCacheRecord& rec = *overlay_cache_record(ci);
        // Takes records whose manifest entries were all indexed, and passes over those suppressed,
        // already loaded or not admitted while admission is on.
        if (!rec.bios_resident || rec.manifest_entries <= 0 || rec.manifest_entries != rec.indexed_entries ||
            rec.suppressed || overlay_cache_record_loaded(ci) ||
            (overlay_loader_admission_on() && !overlay_loader_path_admitted(rec.path)))
            continue;
        // Cancelled before the load so the thread does not begin mapping the same file, but
        // released only afterwards, so an image already mapped stays held while the load opens it.
        overlay_image_warm_cancel(ci);
        const uint64_t span = host_span_begin();
        const int n = load_one_dll_impl(rec.path, nullptr);
        host_span_end(kHostSpanDllLoad, span, n);
        overlay_image_warm_release(ci);
        // A duplicate returns -1 and must not be added to the totals.
        if (n > 0) {
            ++modules;
            candidates += n;
        }
    }
    if (modules)
        overlay_loader_report("preloaded %d exact-guarded BIOS resident shard(s), %d candidates", modules, candidates);
}

void overlay_loader_check_cache(uint32_t, uint32_t, const void*) {}

uint32_t overlay_loader_registered_count(void) {
    return g_overlay_loader_stats.valid > 0 ? static_cast<uint32_t>(g_overlay_loader_stats.valid) : 0;
}

// ---------------------------------------------------------------------------------------------
// 6. Warm-up

void overlay_image_warm_seed_boot_text(void) {
    if (!s_warm_on || s_cap_exhausted || s_cand_count >= s_cand_cap) return;
    std::vector<WarmJob> jobs;
    for (int ci = 0; ci < overlay_cache_count(); ++ci) {
        const OverlayCacheRecord& rec = *overlay_cache_record(ci);
        if (rec.region != uint32_t(kWarmRegion) || rec.suppressed || rec.manifest_entries < 1 ||
            rec.manifest_entries > kWarmMaxFunctions)
            continue;
        int expected = kWarmIdle;
        // Claims idle slots only; one that is queued, mapped, cancelled or failed keeps its state
        // and gets no second job.
        if (!s_warm[ci].state.compare_exchange_strong(expected, kWarmQueued)) continue;
        jobs.push_back({ci, rec.path});
        ++s_warm_pending;
    }
    if (jobs.empty()) return;
    auto unqueue = [&jobs] {
        for (const WarmJob& job : jobs) {
            int expected = kWarmQueued;
            s_warm[job.cache_index].state.compare_exchange_strong(expected, kWarmIdle);
            --s_warm_pending;
        }
    };
    // One warm-up thread at a time; the emulation thread never waits for one that still works.
    if (s_warm_thread) {
        // The old thread has its own job list and cannot take new ones, so the slots just claimed
        // are given back and a later call may queue them again.
        if (s_warm_running.load()) return unqueue();
        overlay_loader_test_warm_join();
    }
    // Set before the thread exists. If it were set afterwards, a quick thread could clear it first
    // and the flag would stay true for good.
    s_warm_running = true;
    try {
        // The thread gets a copy of jobs, so the list is still intact here for unqueue if the
        // start fails.
        s_warm_thread = new std::thread(overlay_image_warm_main, jobs);
    } catch (const std::system_error&) {
        s_warm_running = false;
        unqueue();
    }
}

// Affects a job that is still queued; a slot already mapped is left for
// overlay_image_warm_release. The thread notices the cancellation and returns the slot to idle.
void overlay_image_warm_cancel(int cache_index) {
    if (cache_index < 0 || cache_index >= kOverlayCacheCap) return;
    int expected = kWarmQueued;
    s_warm[cache_index].state.compare_exchange_strong(expected, kWarmCancelled);
}

void overlay_image_warm_release(int cache_index) {
    if (cache_index < 0 || cache_index >= kOverlayCacheCap) return;
    int expected = kWarmMapped;
    // Winning the exchange makes this caller the one that closes the image, so two releases cannot
    // both close it.
    if (s_warm[cache_index].state.compare_exchange_strong(expected, kWarmIdle))
        platform_module_close(s_warm[cache_index].image.exchange(nullptr));
}

int overlay_image_warm_state(int cache_index) {
    return cache_index >= 0 && cache_index < kOverlayCacheCap ? s_warm[cache_index].state.load() : kWarmIdle;
}

void overlay_image_warm_counts(uint32_t* pending, uint32_t* mapped) {
    if (pending) *pending = s_warm_pending.load();
    if (mapped) *mapped = s_warm_mapped.load();
}

// Leaves without waiting: the thread is told to stop and detached, because it may be inside a slow
// mapping. Detaching has to come before the delete, as destroying a joinable std::thread ends the
// process.
void overlay_image_warm_shutdown(void) {
    if (!s_warm_thread) return;
    warm_tell_stop();
    s_warm_thread->detach();
    delete s_warm_thread;
    s_warm_thread = nullptr;
}

// ---------------------------------------------------------------------------------------------
// 7. Initialisation, queries, test seams

int overlay_loader_init(const char* cache_root, const char* game_id, uint32_t config_hash) {
    if (overlay_loader_session_interpreted_sealed() || overlay_loader_dispatch_in_progress()) return 1;
    overlay_loader_session_forget_dispatch_seen();
    reset_range_index();
    overlay_dispatch_range_cache_clear();
    if (!overlay_cache_configure(cache_root, game_id, config_hash)) return 1;
    ds_init(cache_root, game_id);
    init_callbacks();
    scan_cache_dir();
    load_bios_resident_shards();
    s_warm_on = !vessik_env_record().native.overlay_image_warm.off;
    // The delay runs from here, after the scan and the preload, so the time they take does not use
    // it up.
    s_warm_start = std::chrono::steady_clock::now() + std::chrono::milliseconds(s_warm_delay_ms);
    overlay_image_warm_seed_boot_text();
    overlay_dispatch_configure_from_env();
    s_active = true;
    return 0;
}

int overlay_loader_active(void) { return s_active ? 1 : 0; }
const bool* overlay_loader_active_word(void) { return &s_active; }

int overlay_loader_dll_count(void) { return s_dll_count; }
// Checked against the capacity, not the count: numbers not in use read as null.
OverlayFlushCyclesFn overlay_loader_flush_fn(uint32_t dll) { return dll < uint32_t(kOverlayDllCap) ? s_flush[dll] : nullptr; }
const OverlayFlushCyclesFn* overlay_loader_flush_table(void) { return s_flush; }
int overlay_loader_loaded_path_count(void) { return s_loaded_count; }

const char* overlay_loader_loaded_path(int index) {
    return index >= 0 && index < s_loaded_count ? s_loaded_paths[index] : nullptr;
}

int overlay_loader_path_loaded(const char* path) {
    if (!path) return 0;
    for (int i = 0; i < s_loaded_count; ++i)
        if (std::strcmp(s_loaded_paths[i], path) == 0) return 1;
    return 0;
}

int overlay_cache_record_loaded(int cache_index) {
    OverlayCacheRecord* rec = overlay_cache_record(cache_index);
    if (!rec) return 0;
    // The list of loaded paths only grows during a run, so its length serves as a version number.
    // A record stamped 3 answers from memory while 3 paths are loaded; the fourth load causes one
    // new search.
    if (rec->loaded_stamp != s_loaded_count) {
        rec->loaded_answer = overlay_loader_path_loaded(rec->path);
        rec->loaded_stamp = s_loaded_count;
    }
    return rec->loaded_answer;
}

void overlay_loader_test_warm_join(void) {
    if (!s_warm_thread) return;
    // Waits for the whole job list, including what is left of the start delay, because no stop is
    // requested here.
    s_warm_thread->join();
    delete s_warm_thread;
    s_warm_thread = nullptr;
}

void overlay_loader_test_reset(void) {
    overlay_publish_test_reset();
    // The thread has to be stopped and joined before the slots are touched, since it may still be
    // writing to them. The stop flag is cleared only after that, or the thread could miss it.
    if (s_warm_thread) {
        warm_tell_stop();
        s_warm_thread->join();
        delete s_warm_thread;
        s_warm_thread = nullptr;
    }
    s_warm_stop = false;
    for (WarmSlot& slot : s_warm) {
        slot.state.store(kWarmIdle);
        platform_module_close(slot.image.exchange(nullptr));
    }
    s_warm_pending = 0;
    s_warm_mapped = 0;
    s_warm_on = true;
    s_warm_delay_ms = 5000;
    s_active = false;
    s_last_msg[0] = '\0';
    s_cand_count = 0;
    s_cand_cap = kOverlayCandidateCap;
    s_dll_cap = s_dll_module_cap = kOverlayDllCap;
    s_cap_exhausted = false;
    reset_exact_index();
    reset_range_index();
    s_range_gen = 1;
    std::fill(std::begin(s_flush), std::end(s_flush), nullptr);
    // Accepted modules stay mapped: code may still hold their functions. They are kept in a list
    // that is never destroyed, so that they stay reachable to the end of the process.
    static auto* retired = new std::vector<PlatformModule*>;
    for (PlatformModule*& module : s_modules)
        if (module) retired->push_back(std::exchange(module, nullptr));
    s_dll_count = 0;
    s_loaded_count = 0;
    for (int i = 0; i < s_pair_count; ++i) s_pairs[i].entries.clear();
    s_pair_count = 0;
    s_generation = 1;
    g_overlay_loader_stats = OverlayLoaderStats{};
    overlay_cache_reset();
}

void overlay_loader_test_set_candidate_cap(int cap) {
    // A value of 0 or less, or one at or above the real capacity, restores the full table.
    s_cand_cap = cap > 0 && cap < kOverlayCandidateCap ? cap : kOverlayCandidateCap;
}

void overlay_loader_test_set_dll_caps(int loaded_paths, int modules) {
    s_dll_cap = loaded_paths > 0 && loaded_paths < kOverlayDllCap ? loaded_paths : kOverlayDllCap;
    s_dll_module_cap = modules > 0 && modules < kOverlayDllCap ? modules : kOverlayDllCap;
}

// Takes effect at the next initialisation, where the start time is computed; a thread that is
// already waiting keeps its time.
void overlay_loader_test_set_warm_delay_ms(int ms) { s_warm_delay_ms = ms < 0 ? 0 : ms; }

}  // extern "C"
