// static_code_validity.h — a per-call-site cache in front of the text guard's range query.
//
// Native code compiled from the game's executable may only run while RAM still holds the code it was
// built from. psx_static_code_valid answers from the write-tracking counters (revision, RAM mask and
// the page generations of the ranges) when nothing relevant can have changed, and runs the full
// comparison (dirty_ram_text_native_ok_ranges_from) otherwise.
#pragma once

#include <cstdint>

#include "runtime/core/dirty_ram.h"

extern "C" {

// One per caller, owned by the caller; zero-initialise it.
struct PsxStaticCodeCache {
    const PsxCodeRange* list;
    uint32_t count;
    uint64_t revision;
    uint64_t gen_sum;
    uint32_t ram_mask;
    uint32_t verdict;
};

int psx_static_code_valid(PsxStaticCodeCache* cache, const PsxCodeRange* ranges, uint32_t count,
                          uintptr_t arg);
void psx_static_call_note_entry(int flag);
// queries, cache hits, full validations, entries noted with the flag set, with it clear.
void psx_static_call_get_stats(uint64_t out[5]);

}  // extern "C"
