// psx_segment_miss.cpp — ring and per-PC table of dispatches through a foreign address segment.
#include "runtime/core/psx_segment_miss.h"

#include <cstring>
#include <initializer_list>

namespace {

// Both sizes must stay powers of two, because indices are reduced with size - 1 as a mask.
constexpr uint32_t kRing = 4096;
constexpr uint32_t kTable = 1024;

// One entry of an open-addressed table keyed by pc. Home and kind keep the values of the first
// record for that pc; later ones only raise the count.
struct Slot {
    uint32_t pc;  // 0 = free
    uint32_t home;
    uint32_t kind;
    uint64_t count;
};

PsxSegmentMissRecord s_ring[kRing];
Slot s_table[kTable];
uint64_t s_total;
uint32_t s_unique;

// Orders table entries by count descending, then PC ascending.
bool before(const Slot& a, const Slot& b) { return a.count != b.count ? a.count > b.count : a.pc < b.pc; }

}  // namespace

extern "C" {

void psx_segment_miss_record_kind(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame,
                                  uint32_t kind) {
    const uint64_t seq = s_total++;
    // The sequence number picks the slot, so record 4096 overwrites record 0 and the ring holds
    // the latest 4096.
    s_ring[seq & (kRing - 1)] = PsxSegmentMissRecord{seq, pc, home, ra, sp, frame, kind};
    // A zero pc would look like a free slot, so it is counted in the total and the ring but not in
    // the table.
    if (pc == 0) return;
    for (uint32_t probe = 0; probe < kTable; ++probe) {
        // Linear probing from the word index: 0x80001000 and 0x80002000 both start at slot 0, so
        // the later one lands in slot 1. Entries are never removed singly, which is why a free
        // slot proves the pc absent. Once all 1024 slots are taken, a new pc gets no entry and
        // s_unique stops rising.
        Slot& slot = s_table[((pc >> 2) + probe) & (kTable - 1)];
        if (slot.pc == pc) {
            ++slot.count;
            return;
        }
        if (slot.pc == 0) {
            slot = Slot{pc, home, kind, 1};
            ++s_unique;
            return;
        }
    }
}

void psx_segment_miss_record(uint32_t pc, uint32_t home, uint32_t ra, uint32_t sp, uint32_t frame) {
    psx_segment_miss_record_kind(pc, home, ra, sp, frame, 0);
}

uint32_t psx_segment_miss_home(uint32_t pc, PsxSegmentLookupFn lookup) {
    if (!lookup) return 0;
    for (uint32_t base : {0x00000000u, 0x80000000u, 0xA0000000u}) {
        // Keeps the low 29 bits and swaps the segment: 0x80012340 tries 0x00012340, skips itself,
        // then tries 0xA0012340.
        const uint32_t candidate = (pc & 0x1FFFFFFF) | base;
        if (candidate != pc && lookup(candidate)) return candidate;
    }
    return 0;
}

uint32_t psx_segment_miss_note(uint32_t pc, PsxSegmentLookupFn lookup, uint32_t ra, uint32_t sp, uint32_t frame) {
    if (!lookup || lookup(pc)) return 0;
    const uint32_t home = psx_segment_miss_home(pc, lookup);
    if (home) psx_segment_miss_record(pc, home, ra, sp, frame);
    return home;
}

uint64_t psx_segment_miss_total(void) { return s_total; }
uint32_t psx_segment_miss_unique(void) { return s_unique; }

void psx_segment_miss_get(PsxSegmentMissRecord* out, uint32_t index) {
    if (out) *out = s_ring[index & (kRing - 1)];
}

const char* psx_segment_miss_kind_name(int kind) { return kind == 1 ? "bios" : "game"; }

uint32_t psx_segment_miss_summary(uint32_t* pcs, uint32_t* homes, uint64_t* counts, uint32_t* kinds, uint32_t n) {
    const Slot* prev = nullptr;
    uint32_t written = 0;
    for (; written < n; ++written) {
        const Slot* best = nullptr;
        for (const Slot& s : s_table) {
            // Each round picks the best entry that sorts strictly after the previous pick, so the
            // table stays unsorted and needs no copy. PCs are unique, so equal counts still have a
            // strict order and no entry is repeated or lost.
            if (s.pc == 0 || (prev && !before(*prev, s))) continue;
            if (!best || before(s, *best)) best = &s;
        }
        if (!best) break;
        if (pcs) pcs[written] = best->pc;
        if (homes) homes[written] = best->home;
        if (counts) counts[written] = best->count;
        if (kinds) kinds[written] = best->kind;
        prev = best;
    }
    return written;
}

void psx_segment_miss_reset(void) {
    std::memset(s_ring, 0, sizeof s_ring);
    std::memset(s_table, 0, sizeof s_table);
    s_total = 0;
    s_unique = 0;
}

}  // extern "C"
