// pgxp_vertex.cpp — the GPU's questions when it draws (see pgxp_gpu.h): the precise position and
// depth of a vertex word from the shadow its guest address keeps, or from the GTE's
// geometry-correction cache when there is none; each answer checked against the integer vertex the
// GPU draws, so that a stale or unrelated shadow never moves a vertex.
#include <cstring>

#include "runtime/devices/gte_precision.h"
#include "runtime/devices/pgxp_gpu.h"
#include "runtime/devices/pgxp_internal.h"

using namespace Vessik::PGXP::detail;

namespace {

// Marks a vertex word without a guest address: decide then skips the shadows and asks only the
// geometry-correction cache.
constexpr uint32_t kNoAddress = 0xFFFFFFFFu;
constexpr uint32_t kMissRing = 8192;

// The slot is the sequence masked with kMissRing - 1, so the size must stay a power of two; once
// full, the oldest record is overwritten.
PgxpWordMiss s_miss_ring[kMissRing];
uint64_t s_miss_seq = 0;

// Records why pgxp_load_precise_word refused: 1 no current shadow, 2 another value, 3 a coordinate
// untracked, 4 no depth. `s` may be null or stale, and `valid` tells a stale shadow from a current
// one.
void miss(uint32_t address, uint32_t wanted, const PGXPValue* s, uint8_t reason) {
    PgxpWordMiss& e = s_miss_ring[s_miss_seq & (kMissRing - 1)];
    e.sequence = s_miss_seq++;
    e.address = address;
    e.wanted = wanted;
    e.shadow_word = s ? s->value : 0;
    e.flags = s ? uint8_t(s->flags) : 0;
    e.valid = s && valid(*s);
    e.reason = reason;
}

// The GPU sign-extends each coordinate from 11 bits; a precise coordinate wraps with it.
int32_t wrap_like_gpu(int32_t p, uint32_t half, int32_t n) {
    const int32_t whole = lo16s(half);
    // Bits 11 to 15 of the halfword. When they all equal the sign bit the position is left alone,
    // even if the 11-bit value differs. Otherwise it moves by the whole pixels the GPU dropped:
    // 0x0805 is 2053 but draws at 5, so 2053.25 becomes 5.25. The sum is unsigned because signed
    // overflow is undefined.
    const uint32_t top = (half >> 11) & 0x1F;
    if (n != sext11(half) || whole == n || top == ((half & 0x8000) ? 0x1Fu : 0u)) return p;
    return int32_t(uint32_t(p) + uint32_t(n - whole) * 65536u);
}

bool half_consistent(int32_t p, uint32_t half, int32_t n, bool rounded) {
    // The wide comparison needs an unrounded coordinate strictly inside -1024..1023, the limits
    // the GTE saturates to, and bits 11 and 12 of the halfword matching the sign of `n`.
    const bool wide = s_preserve_projection && !rounded && n >= -1023 && n <= 1022 &&
                      ((half >> 11) & 3u) == (n < 0 ? 3u : 0u);
    return consistent(p, n, rounded, wide);
}

template <bool kCount>
inline void count(uint64_t& counter) {
    if constexpr (kCount) ++counter;
}

// `kind` is 0 for the integer vertex, 1 for the geometry-correction cache and 2 for the word
// shadow. x and y are 16.16 fixed point, so pixel 5 is 327680; z is 0 when no depth is known.
struct Answer {
    int kind;
    int32_t x, y;
    uint16_t z;
};

// The decision shared by the lookup and the probe (which counts nothing).
template <bool kCount>
Answer decide(uint32_t address, uint32_t word, int32_t sx, int32_t sy) {
    // The shift is done unsigned so that negative coordinates are well defined.
    const Answer integer{0, int32_t(uint32_t(sx) << 16), int32_t(uint32_t(sy) << 16), 0};
    count<kCount>(s_stats.lookups);
    Answer a{0, 0, 0, 0};
    uint16_t flags = 0;
    if (s_enabled && address != kNoAddress) {
        const Slot w = word_slot(address);
        if (w.v && valid(*w.v) && (w.v->flags & (kPgxpX | kPgxpY))) {
            const PGXPValue& s = *w.v;
            // The shadow must hold the very word being drawn, with both coordinates tracked; a
            // shadow with only one of them is counted as a mismatch too.
            if (s.value == word && (s.flags & (kPgxpX | kPgxpY)) == (kPgxpX | kPgxpY)) {
                a = {2, s.x, s.y, uint16_t((s.flags & kPgxpZ) ? s.z : 0)};
                flags = s.flags & (kPgxpXRounded | kPgxpYRounded | kPgxpUnclamped);
            } else {
                count<kCount>(s_stats.value_mismatch);
            }
        }
    }
    if (a.kind == 0) {
        // The probe has its own cache lookup, so that asking does not go through the counting one.
        // Answers from the cache carry neither depth nor flags.
        const bool found = s_position_fallback && (kCount ? gte_geometry_correction_lookup(int32_t(word), &a.x, &a.y)
                                                          : gte_geometry_correction_lookup_probe(int32_t(word), &a.x, &a.y));
        if (!found) {
            count<kCount>(s_stats.native);
            return integer;
        }
        a.kind = 1;
    }
    a.x = wrap_like_gpu(a.x, word & 0xFFFF, sx);
    a.y = wrap_like_gpu(a.y, word >> 16, sy);
    const bool xr = (flags & kPgxpXRounded) != 0, yr = (flags & kPgxpYRounded) != 0;
    // An unclamped position may lie far from the saturated integer, so with projection preserved
    // it skips this check; the tolerance below still applies to it.
    if (!(s_preserve_projection && (flags & kPgxpUnclamped)) &&
        (!half_consistent(a.x, word & 0xFFFF, sx, xr) || !half_consistent(a.y, word >> 16, sy, yr))) {
        count<kCount>(s_stats.trunc_reject);
        count<kCount>(s_stats.native);
        return integer;
    }
    if (!within_tolerance(a.x, sx, xr) || !within_tolerance(a.y, sy, yr)) {
        count<kCount>(s_stats.tolerance_reject);
        count<kCount>(s_stats.native);
        Answer refused = integer;
        // A position beyond the tolerance is dropped, but the shadow's depth still belongs to this
        // word and is kept. The answer is then kind 0 with a nonzero z.
        if (a.kind == 2 && a.z != 0) {
            refused.z = a.z;
            count<kCount>(s_stats.depth_only);
        }
        return refused;
    }
    // Each counted question ends in exactly one of native, dataflow_hit and fallback_hit.
    count<kCount>(a.kind == 2 ? s_stats.dataflow_hit : s_stats.fallback_hit);
    if (a.z != 0) count<kCount>(s_stats.w_valid);
    return a;
}

// The word shadow of an address when it is current and holds `word`.
const PGXPValue* holding(uint32_t address, uint32_t word) {
    // Says nothing about which parts are tracked, so callers must test the flags themselves.
    const Slot w = word_slot(address);
    return w.v && valid(*w.v) && w.v->value == word ? w.v : nullptr;
}

}  // namespace

extern "C" {

int pgxp_get_precise_vertex(uint32_t address, uint32_t word, int32_t sx, int32_t sy, int32_t* px, int32_t* py,
                            uint16_t* depth) {
    // Depth has to be read apart from the returned kind, since kind 0 can still bring one.
    const Answer a = decide<true>(address, word, sx, sy);
    if (px) *px = a.x;
    if (py) *py = a.y;
    if (depth) *depth = a.z;
    return a.kind;
}

int pgxp_probe_precise_vertex(uint32_t address, uint32_t word, int32_t sx, int32_t sy) {
    return decide<false>(address, word, sx, sy).kind;
}

float pgxp_get_unclamped_depth(uint32_t address, uint32_t word) {
    if (!g_pgxp_active || !s_preserve_projection) return 0.0f;
    const PGXPValue* s = holding(address, word);
    // Both flags are required; 0.0 stands for no depth.
    if (!s || (s->flags & (kPgxpZ | kPgxpUnclamped)) != (kPgxpZ | kPgxpUnclamped)) return 0.0f;
    return s->projection[2];
}

int pgxp_load_projection(uint32_t address, uint32_t word, float* out16) {
    if (!s_enabled || !s_projection_tracking) return 0;
    const PGXPValue* s = holding(address, word);
    constexpr uint16_t kNeed = kPgxpX | kPgxpY | kPgxpProjection;
    if (!s || (s->flags & kNeed) != kNeed) return 0;
    // `out16` must have room for the whole projection array; with null the call only tests whether
    // one is there.
    if (out16) std::memcpy(out16, s->projection, sizeof s->projection);
    return 1;
}

int pgxp_load_precise_word(uint32_t address, uint32_t word, int32_t* x, int32_t* y, uint16_t* z) {
    if (!s_enabled) return 0;
    ++s_stats.word_lookups;
    const Slot w = word_slot(address);
    if (!w.v || !valid(*w.v)) {
        ++s_stats.word_untracked;
        miss(address, word, w.v, 1);
        return 0;
    }
    const PGXPValue& s = *w.v;
    if (s.value != word) {
        ++s_stats.word_mismatch;
        miss(address, word, &s, 2);
        return 0;
    }
    if ((s.flags & (kPgxpX | kPgxpY)) != (kPgxpX | kPgxpY)) {
        ++s_stats.word_partial;
        miss(address, word, &s, 3);
        return 0;
    }
    // From here the outputs are written even if the depth turns out to be 0 and the call returns
    // 0, so a caller can still use the position alone.
    if (x) *x = s.x;
    if (y) *y = s.y;
    const uint16_t depth = (s.flags & kPgxpZ) ? s.z : 0;
    if (z) *z = depth;
    if (depth != 0) {
        ++s_stats.word_hit;
        return 1;
    }
    ++s_stats.word_no_z;
    miss(address, word, &s, 4);
    return 0;
}

void pgxp_note_triangle(int precise_vertices) {
    if (precise_vertices >= 3) ++s_stats.tri_precise;
    else if (precise_vertices >= 1) ++s_stats.tri_mixed;
    else ++s_stats.tri_native;
}

void pgxp_note_rect_bypass(int all_precise) {
    if (all_precise) ++s_stats.rect_bypass;
    else ++s_stats.rect_partial;
}

uint64_t pgxp_word_miss_ring(const PgxpWordMiss** entries, uint32_t* count) {
    if (entries) *entries = s_miss_ring;
    if (count) *count = kMissRing;
    // The number of misses so far, which is also the next sequence; the newest record sits one
    // before it, masked.
    return s_miss_seq;
}

}  // extern "C"
