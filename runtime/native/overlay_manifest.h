// overlay_manifest.h — the provenance manifest beside every compiled overlay module, and the checks
// of a guest function's address ranges against live guest RAM.
//
// A manifest (the module's path with ".ranges" for its suffix) lists the guest functions the module
// contains, the guest address ranges each was compiled from and the CRC-32 of those bytes:
//
//   # vessik overlay provenance hosted-v1     optional header: kind 1 (orphan-v1: 2; other: -1)
//   S 80000000                                segment of every entry (00000000, 80000000, A0000000)
//   P 0123456789abcdef                        pair id of the module
//   F 80123450 1a2b3c4d                       a function: entry address, CRC-32 of its ranges
//   R 80123400 100                            a range of the latest function: KSEG0 start, length
//
// Anything that breaks a rule refuses the whole manifest (`parse_manifest` says which line and why).
// The range checks are shared by the loader's candidates and the cache's lazy rows: the CRC of the
// live bytes, the sum of the watched pages' write generations (unchanged sum: unchanged bytes), and
// the delay-slot rule that keeps functions whose branches the compiled code cannot reproduce away
// from native execution.
//
// Callers: the cache scan (lazy index), the loader (registration, validation). Emulation thread,
// and the overlay start-up worker during loader initialisation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/memory.h"

inline constexpr int kOverlayMaxRanges = 16;
inline constexpr uint32_t kOverlayRamLimit = 0x800000;  // compiled code exists only below 8 MiB
inline constexpr uint32_t kOverlayPhysMask = 0x1FFFFFFF;
inline constexpr uint32_t kOverlaySegmentMask = 0xE0000000;

// One F line with its R lines. Range starts are kept as written (KSEG0 addresses).
struct OverlayManifestEntry {
    uint32_t entry;  // guest address, segment bits included
    uint32_t crc;
    int32_t valid;  // 1
    uint32_t range_start[kOverlayMaxRanges];
    uint32_t range_len[kOverlayMaxRanges];
    int32_t range_count;
};

enum : int {
    OVERLAY_KIND_NONE = 0,     // no header line
    OVERLAY_KIND_HOSTED = 1,
    OVERLAY_KIND_ORPHAN = 2,
    OVERLAY_KIND_UNKNOWN = -1,  // a header of another kind, or two header lines
};

struct OverlayManifest {
    std::vector<OverlayManifestEntry> entries;  // in file order
    uint64_t pair_id = 0;
    bool has_pair_id = false;
    int kind = OVERLAY_KIND_NONE;
    uint32_t segment = 0x80000000;
};

// Why a manifest was refused: its 1-based line (0 for the file as a whole) and a short reason.
struct OverlayManifestError {
    int line = 0;
    const char* reason = "";
    bool unreadable = false;  // no file to read (as opposed to a file that breaks a rule)
};

// Parses the manifest at `path`. False when the file is missing or breaks a rule; `why` (optional)
// then says what.
bool parse_manifest(const char* path, OverlayManifest* out, OverlayManifestError* why = nullptr);
// The same for manifest text already in memory.
bool parse_manifest_text(const char* text, size_t length, OverlayManifest* out, OverlayManifestError* why = nullptr);

// Whether a physical PC is the function's entry or lies in one of its ranges.
inline bool overlay_entry_contains(const OverlayManifestEntry& fn, uint32_t phys) {
    if ((fn.entry & 0x1FFFFFFFu) == phys) return true;
    for (int i = 0; i < fn.range_count; ++i) {
        const uint32_t start = fn.range_start[i] & 0x1FFFFFFFu;
        if (phys >= start && phys - start < fn.range_len[i]) return true;
    }
    return false;
}

// The structural check of one function: a valid entry of 1 to 16 ranges; the entry word-aligned,
// below 8 MiB, in KUSEG, KSEG0 or KSEG1; every range a KSEG0 start below 8 MiB, start and length
// multiples of 4, length at least 4, ending within 8 MiB, no two overlapping; the entry word inside
// one of them. 1 or 0.
int man_structurally_valid(const OverlayManifestEntry* entry);

// ---- Ranges against live guest RAM (any segment; only the physical address counts) ----
// True when the range lies in guest RAM: below 8 MiB, not empty, and within the RAM size once folded
// by the RAM mask.
inline bool overlay_range_in_ram(uint32_t start, uint32_t length) {
    const uint32_t phys = start & kOverlayPhysMask;
    return phys < kOverlayRamLimit && length != 0 && uint64_t(phys & g_psx_ram_mask) + length <= g_psx_ram_size;
}
// The sum of the write generations of the watched pages the ranges cover (ranges outside RAM add
// nothing): the watch's own page sum, in place, as it is the validation fast path.
inline uint32_t overlay_ranges_pagegen_sum(const uint32_t* starts, const uint32_t* lengths, int count) {
    uint32_t sum = 0;
    for (int r = 0; r < count; ++r) {
        if (!overlay_range_in_ram(starts[r], lengths[r])) continue;
        const uint32_t off = starts[r] & kOverlayPhysMask & g_psx_ram_mask;
        for (uint32_t page = off >> 12, last = (off + lengths[r] - 1) >> 12; page <= last; ++page)
            sum += overlay_page_gen[page];
    }
    return sum;
}
// The CRC-32 of the live bytes of the ranges in order into `crc`; false (crc 0) when a range lies
// outside RAM.
bool overlay_ranges_live_crc(const uint32_t* starts, const uint32_t* lengths, int count, uint32_t* crc);
// The delay-slot rule: 1 to 16 word-aligned ranges in RAM, each at least one word; no
// branch-likely, coprocessor or unknown REGIMM branch anywhere in them; and every branch or jump
// followed, inside the ranges and below 0x7FFFFC, by a delay slot that is no branch or jump. 1 or 0.
int ranges_delay_slots_hashed(const uint32_t* starts, const uint32_t* lengths, int count);
// The live bytes still are what the function was compiled from: the CRC equals `expected` and the
// delay-slot rule holds. The computed CRC goes to `crc` (0 when a range lies outside RAM). `rule`
// (optional) keeps the rule's answer for the expected bytes: -1 until it is first worked out.
bool overlay_ranges_match(const uint32_t* starts, const uint32_t* lengths, int count, uint32_t expected,
                          uint32_t* crc, int8_t* rule = nullptr);

// One validation of ranges against live RAM, for a candidate or a lazy row whose last answer was
// `state` (0 matched, 1 stale, anything else: never tested) at page-generation sum `*gen_sum`. An
// unchanged sum repeats the last answer without reading a byte; otherwise the bytes are checked
// again, `*gen_sum` takes the new sum and `*crc` (when not null) the CRC computed.
enum OverlayCheck : int {
    OVERLAY_CHECK_FAST_VALID = 0,   // sum unchanged, was valid
    OVERLAY_CHECK_FAST_STALE = 1,   // sum unchanged, was stale
    OVERLAY_CHECK_REHASH_VALID = 2, // bytes checked: they match
    OVERLAY_CHECK_REHASH_STALE = 3, // bytes checked: they differ
};
inline bool overlay_check_valid(OverlayCheck c) { return c == OVERLAY_CHECK_FAST_VALID || c == OVERLAY_CHECK_REHASH_VALID; }
inline OverlayCheck overlay_ranges_validate(const uint32_t* starts, const uint32_t* lengths, int count,
                                            uint32_t expected, int state, uint32_t* gen_sum, uint32_t* crc,
                                            int8_t* rule) {
    const uint32_t sum = overlay_ranges_pagegen_sum(starts, lengths, count);
    if (sum == *gen_sum) {
        if (state == 0) return OVERLAY_CHECK_FAST_VALID;
        if (state == 1) return OVERLAY_CHECK_FAST_STALE;
    }
    *gen_sum = sum;
    return overlay_ranges_match(starts, lengths, count, expected, crc, rule) ? OVERLAY_CHECK_REHASH_VALID
                                                                              : OVERLAY_CHECK_REHASH_STALE;
}
