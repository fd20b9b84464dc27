// static_code_validity.cpp — the per-call-site cache in front of the text guard's range query.
#include "runtime/core/static_code_validity.h"

#include "runtime/core/exec_core_pending.h"

namespace {
// Decides whether native code may run by comparing the summed write generations of its pages with
// the sum in the caller's cache. A new revision, RAM mask or range list sets the write watch again
// and forces a full comparison, whose verdict is stored. Input it cannot track goes straight to
// that comparison and leaves the cache unchanged.
uint64_t s_stats[5];  // queries, hits, full validations, entries with flag, entries without
enum { kQueries, kHits, kFull, kEntrySet, kEntryClear };

int full(const PsxCodeRange* ranges, uint32_t count, uintptr_t arg) {
    ++s_stats[kFull];
    return dirty_ram_text_native_ok_ranges_from(ranges, count, arg);
}
}  // namespace

extern "C" {

int psx_static_code_valid(PsxStaticCodeCache* cache, const PsxCodeRange* ranges, uint32_t count, uintptr_t arg) {
    ++s_stats[kQueries];
    if (!cache || !ranges || count < 1 || count > 4096) return full(ranges, count, arg);
    const uint64_t revision = text_validation_revision;
    const bool same_list = cache->list == ranges;
    if (same_list && cache->count != count) return full(ranges, count, arg);
    const bool rearm = !same_list || cache->revision != revision || cache->ram_mask != g_psx_ram_mask;
    uint64_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t address = ranges[i].address, length = ranges[i].length;
        const uint32_t off = address & g_psx_ram_mask & 0x1FFFFFFF;
        // With mask 0x1FFFFF, 0x80010000 becomes offset 0x10000; 0x1F800000 lies outside RAM and
        // bypasses the cache.
        if ((address & 0x1F800000) || length == 0 || uint64_t(off) + length > g_psx_ram_size)
            return full(ranges, count, arg);
        if (rearm) overlay_watch_set_range(off, length);
        sum += overlay_watch_pagegen_sum64(off, length);
    }
    if (!rearm && cache->gen_sum == sum) {
        ++s_stats[kHits];
        return int(cache->verdict);
    }
    // The sum was read before this comparison, so a later write changes the next sum and forces a
    // new check.
    const int verdict = full(ranges, count, arg);
    *cache = PsxStaticCodeCache{ranges, count, revision, sum, g_psx_ram_mask, uint32_t(verdict)};
    return verdict;
}

void psx_static_call_note_entry(int flag) { ++s_stats[flag ? kEntrySet : kEntryClear]; }

void psx_static_call_get_stats(uint64_t out[5]) {
    if (!out) return;
    for (int i = 0; i < 5; ++i) out[i] = s_stats[i];
}

}  // extern "C"
