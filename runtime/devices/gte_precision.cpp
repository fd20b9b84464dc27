// gte_precision.cpp — the GTE's precision timeline, speculative sections, checkpoints and the
// geometry-correction cache (see gte_precision.h).
//
// All precision memory is tied to one generation: advancing it makes every cache entry and the
// exact-NCLIP memory stale at once, and the 64 MiB cache is cleared only when the 32-bit counter
// wraps. A checkpoint journals each entry the first time a projection overwrites it, so that a
// render pass drawing the frame again can be undone entry by entry; when the journal cannot be kept
// complete the rollback advances the generation instead.
#include "runtime/devices/gte_precision.h"

#include <cstdlib>
#include <cstring>

#include "runtime/devices/gte_internal.h"
#include "runtime/devices/pgxp.h"
#include "runtime/devices/pgxp_gpu.h"

namespace Vessik::GTE::detail {

// Starts at 1 and skips 0, because calloc and the wrap's memset leave entries with generation 0,
// which must never count as current.
uint32_t s_geom_generation = 1;
GeomEntry* s_geom_cache = nullptr;

}  // namespace Vessik::GTE::detail

using namespace Vessik::GTE::detail;

namespace {

constexpr size_t kGeomEntries = size_t(kGeomSide) * kGeomSide;

struct JournalRecord {
    GeomEntry* entry;
    GeomEntry old;
};

int s_geom_enabled = 0;
uint32_t s_geom_lookups = 0, s_geom_hits = 0, s_geom_miss_unrec = 0, s_geom_miss_ambig = 0;
int s_speculative_depth = 0;
int s_speculative_timeline_invalidated = 0;

int s_gck_depth = 0;
// Set for an entry already in the journal, so only its state from before the pass is kept. Between
// outermost checkpoints all bits are zero.
uint8_t* s_gck_bits = nullptr;  // one bit per cache entry
JournalRecord* s_gck_log = nullptr;
size_t s_gck_n = 0, s_gck_cap = 0;
GeomEntry* s_gck_cache = nullptr;
uint32_t s_gck_generation = 0;
int s_gck_spec_depth = 0, s_gck_spec_invalidated = 0;
// Set once an overwrite could not be journalled; it stays set until the outermost rollback, which
// then makes the whole cache stale.
int s_gck_lossy = 0;

void advance_generation() {
    nclip_memory_invalidate();
    if (++s_geom_generation != 0) return;
    if (s_geom_cache) std::memset(static_cast<void*>(s_geom_cache), 0, kGeomEntries * sizeof(GeomEntry));
    s_geom_generation = 1;
}

void zero_statistics() { s_geom_lookups = s_geom_hits = s_geom_miss_unrec = s_geom_miss_ambig = 0; }

// The cache entry of an SXY word's screen position; null outside -1024..1023.
GeomEntry* entry_of(int32_t sxy) {
    // Both halves are sign-extended: 0x0010FFFF gives sx = -1 and sy = 16, hence index 1040 * 2048
    // + 1023 = 2130943.
    const int32_t sx = int16_t(uint32_t(sxy) & 0xFFFF), sy = int16_t(uint32_t(sxy) >> 16);
    if (sx < -1024 || sx > 1023 || sy < -1024 || sy > 1023) return nullptr;
    return &s_geom_cache[size_t(sy + 1024) * kGeomSide + size_t(sx + 1024)];
}

// Must run before the entry is changed in any way, since it copies the entry as it stands,
// generation and ambiguity included.
void journal(GeomEntry* e) {
    // A cache allocated after the checkpoint began has no matching snapshot, and without the
    // bitmap repeats can't be told apart.
    if (s_gck_cache != s_geom_cache || !s_gck_bits) {
        s_gck_lossy = 1;
        return;
    }
    const size_t i = size_t(e - s_geom_cache);
    const uint8_t bit = uint8_t(1u << (i & 7));
    if (s_gck_bits[i >> 3] & bit) return;
    if (s_gck_n == s_gck_cap) {
        const size_t cap = s_gck_cap ? s_gck_cap * 2 : 0x4000;
        // A failed realloc leaves the old block valid, so the records gathered so far can still be
        // restored. The entry's bit is set only after there is room for its record.
        auto* grown = static_cast<JournalRecord*>(std::realloc(s_gck_log, cap * sizeof(JournalRecord)));
        if (!grown) {
            s_gck_lossy = 1;
            return;
        }
        s_gck_log = grown;
        s_gck_cap = cap;
    }
    s_gck_bits[i >> 3] |= bit;
    s_gck_log[s_gck_n++] = {e, *e};
}

// Returns false without touching the outputs. Positions outside the screen range are not counted,
// so each counted lookup ends as exactly one hit or one of the two misses.
template <bool kCount>
bool lookup(int32_t sxy, int32_t* x, int32_t* y) {
    if (s_speculative_depth || !s_geom_enabled || !s_geom_cache) return false;
    const GeomEntry* e = entry_of(sxy);
    if (!e) return false;
    if constexpr (kCount) ++s_geom_lookups;
    if (e->generation == s_geom_generation && !e->ambiguous) {
        if (x) *x = e->x;
        if (y) *y = e->y;
        if constexpr (kCount) ++s_geom_hits;
        return true;
    }
    // An entry from an older generation counts as unrecorded even if it was ambiguous then.
    if constexpr (kCount) ++(e->generation == s_geom_generation ? s_geom_miss_ambig : s_geom_miss_unrec);
    return false;
}

}  // namespace

namespace Vessik::GTE::detail {

void geometry_correction_switch(int on) {
    zero_statistics();
    if (on) {
        s_geom_enabled = 1;
        if (!s_geom_cache) s_geom_cache = static_cast<GeomEntry*>(std::calloc(kGeomEntries, sizeof(GeomEntry)));
        if (!s_geom_cache) s_geom_enabled = 0;
    } else {
        s_geom_enabled = 0;
    }
    // Runs for both directions, so positions kept in the allocated cache from an earlier enabled
    // period can't answer after switching back on.
    advance_generation();
}

void geometry_correction_record(int32_t sx, int32_t sy, int32_t x, int32_t y) {
    if (s_speculative_depth || !s_geom_enabled || !s_geom_cache || !pgxp_position_fallback()) return;
    // The projection clamps to -0x400..0x3FF, so a coordinate on the border may be a saturated one
    // that says nothing about the true position; the range here stops one pixel short on each
    // side.
    if (sx < -0x3FF || sx > 0x3FE || sy < -0x3FF || sy > 0x3FE) return;
    GeomEntry* e = &s_geom_cache[size_t(sy + 0x400) * kGeomSide + size_t(sx + 0x400)];
    // Comes before the ambiguity mark as well as the full overwrite, as either must be undone by a
    // rollback.
    if (s_gck_depth) journal(e);
    if (e->generation == s_geom_generation) {
        // Two positions that round to one pixel leave it unknown which one a stored word holds.
        if (e->x != x || e->y != y) e->ambiguous = 1;
        return;
    }
    *e = {x, y, s_geom_generation, 0};
}

}  // namespace Vessik::GTE::detail

extern "C" {

// PGXP is invalidated at once even inside a speculative section; only the generation waits for the
// outermost end, and several requests then cost one advance.
void gte_precision_timeline_invalidate(void) {
    pgxp_invalidate_all();
    if (s_speculative_depth) {
        s_speculative_timeline_invalidated = 1;
        return;
    }
    advance_generation();
}

uint32_t gte_precision_generation(void) { return s_geom_generation; }

void gte_precision_speculative_begin(void) {
    if (s_speculative_depth == 0) s_speculative_timeline_invalidated = 0;
    ++s_speculative_depth;
    pgxp_suppress_begin();
}

void gte_precision_speculative_end(void) {
    // An unmatched end is ignored, which keeps the depth from going negative and PGXP's
    // suppression calls paired.
    if (s_speculative_depth == 0) return;
    pgxp_suppress_end();
    if (--s_speculative_depth == 0 && s_speculative_timeline_invalidated) {
        advance_generation();
        s_speculative_timeline_invalidated = 0;
    }
}

int gte_precision_speculating(void) { return s_speculative_depth != 0; }

void gte_precision_checkpoint_begin(void) {
    pgxp_checkpoint_begin();
    // Nested checkpoints only count here; the snapshot belongs to the outermost one. PGXP is told
    // of every level.
    if (s_gck_depth++ != 0) return;
    if (s_geom_cache && !s_gck_bits) s_gck_bits = static_cast<uint8_t*>(std::calloc(kGeomEntries / 8, 1));
    s_gck_cache = s_geom_cache;
    s_gck_n = 0;
    s_gck_generation = s_geom_generation;
    s_gck_spec_depth = s_speculative_depth;
    s_gck_spec_invalidated = s_speculative_timeline_invalidated;
}

void gte_precision_checkpoint_rollback(void) {
    if (s_gck_depth == 0) {
        pgxp_checkpoint_rollback();
        return;
    }
    if (--s_gck_depth == 0) {
        // Clearing just the bits of journalled entries returns the bitmap to all zero without
        // sweeping its 512 KiB. Entry 13, for instance, is bit 5 of byte 1.
        while (s_gck_n != 0) {
            const JournalRecord& r = s_gck_log[--s_gck_n];
            *r.entry = r.old;
            const size_t i = size_t(r.entry - s_gck_cache);
            s_gck_bits[i >> 3] &= uint8_t(~(1u << (i & 7)));
        }
        // Drops any section the pass left open, along with an invalidation it deferred.
        s_speculative_depth = s_gck_spec_depth;
        s_speculative_timeline_invalidated = s_gck_spec_invalidated;
        if (s_gck_lossy || s_gck_cache != s_geom_cache) {
            advance_generation();
            s_gck_lossy = 0;
        } else if (s_geom_generation >= s_gck_generation) {
            s_geom_generation = s_gck_generation;
        } else {
            // The generation wrapped during the pass (the cache was cleared).
            ++s_geom_generation;
            nclip_memory_invalidate();
        }
    }
    pgxp_checkpoint_rollback();
}

int gte_geometry_correction_enabled(void) { return s_geom_enabled; }
uint32_t gte_geometry_correction_hits(void) { return s_geom_hits; }

void gte_geometry_correction_stats(uint32_t* lookups, uint32_t* hits, uint32_t* misses_unrecorded,
                                   uint32_t* misses_ambiguous) {
    if (lookups) *lookups = s_geom_lookups;
    if (hits) *hits = s_geom_hits;
    if (misses_unrecorded) *misses_unrecorded = s_geom_miss_unrec;
    if (misses_ambiguous) *misses_ambiguous = s_geom_miss_ambig;
}

bool gte_geometry_correction_lookup(int32_t sxy, int32_t* x, int32_t* y) { return lookup<true>(sxy, x, y); }
bool gte_geometry_correction_lookup_probe(int32_t sxy, int32_t* x, int32_t* y) { return lookup<false>(sxy, x, y); }

void gte_precision_tracking_set(int on) { pgxp_set_enabled(on); }

void gte_precision_store_word(uint32_t address, uint32_t reg) {
    // Data registers 12 to 15 are SXY0 to SXYP, the only ones holding screen positions. Stores
    // made during a sandboxed replay are not reported to PGXP.
    if (s_gte_replay_sandbox == 0 && reg >= 12 && reg <= 15) pgxp_store_gte_reg(address, reg);
}

void gte_precision_invalidate_word(uint32_t) {}

bool gte_precision_load_word(uint32_t address, uint32_t word, int32_t* x, int32_t* y, uint16_t* z) {
    if (s_speculative_depth) return false;
    return pgxp_load_precise_word(address, word, x, y, z) != 0;
}

}  // extern "C"
