// pgxp_internal.h — state and rules shared by the PGXP tracker's source files (private to PGXP).
//
// The module state is defined in pgxp.cpp; the other files reach it here. The rules every part of
// the tracker applies the same way live here too: where a guest address keeps its shadow, how a
// shadow follows a word whose integer changed, and how a precise half is checked against its
// integer half.
#pragma once

#include <cmath>
#include <cstdint>

#include "runtime/core/memory.h"
#include "runtime/devices/pgxp.h"

namespace Vessik::PGXP::detail {

// ---- Banks ------------------------------------------------------------------------------------------

// Memory words: RAM words 0..0x1FFFFF, mod GPU-DMA memory from 0x200000, mod memory from 0x400000.
inline constexpr uint32_t kMemoryWords = 0x440000;
inline constexpr uint32_t kGpuDmaBase = 0x200000;
inline constexpr uint32_t kModMemoryBase = 0x400000;
// Source-tag numbers of the other banks, after the memory words.
inline constexpr uint32_t kScratchTag = 0x440000;
inline constexpr uint32_t kGprTag = 0x440100;
inline constexpr uint32_t kGteTag = 0x440122;
inline constexpr uint32_t kGtcTag = 0x440142;
inline constexpr uint32_t kTagCount = 0x440162;

inline constexpr uint32_t kHi = 32, kLo = 33;

extern PGXPValue* s_ram;  // kMemoryWords records, null until the tracker is first enabled
extern PGXPValue s_scratch[256];
extern PGXPValue s_gpr[34], s_gte[32], s_gtc[32];
extern PGXPScalar s_gpr_s[34], s_gte_s[32], s_gtc_s[32];
extern uint64_t* s_sources;  // kTagCount tags while source tracking is on

extern int s_enabled, s_source_tracking;
extern uint64_t s_source_revision;
extern int s_cpu_mode, s_projection_tracking, s_preserve_projection, s_culling, s_position_fallback;
extern float s_tolerance;
extern uint32_t s_gen;      // never 0
extern uint32_t s_suppress;
extern int s_deferred_invalidate;
extern PgxpStats s_stats;
extern PgxpHookStats s_hook_stats;

// Open checkpoints (pgxp_checkpoint.cpp).
extern uint32_t s_ck_depth;
extern int s_ck_lossy;
// Tests that need a lossy checkpoint: the undo log counts as full and cannot grow while set.
extern int s_ck_test_log_full;

// A register's whole state as the load-delay window keeps it.
struct RegisterState {
    PGXPValue value;
    PGXPScalar scalar;
    uint64_t tag;
};

// The load-delay window (pgxp_memory.cpp); a checkpoint copies it whole.
struct LoadWindow {
    RegisterState staged;   // before the load
    RegisterState pending;  // the old state, while the delay lasts
    RegisterState saved;    // the loaded state, put aside during the delay slot
    uint32_t staged_reg;    // 0: none
    uint32_t armed_reg;
    uint32_t armed_gen;
    uint8_t armed;
    uint8_t swapped;
};
extern LoadWindow s_load_window;

// ---- Shadow slots -----------------------------------------------------------------------------------

// A shadow and its source-tag number; `v` is null where an address keeps no shadow.
struct Slot {
    PGXPValue* v;
    uint32_t tag;
};

// The shadow of the memory word at a guest address: RAM (mirrors share it), the mod GPU-DMA memory,
// the mod memory and the scratchpad. I/O, ROM and unmapped addresses have none, nor do the first
// three before the bank exists.
inline Slot word_slot(uint32_t address) {
    const uint32_t phys = address & 0x1FFFFFFFu;
    uint32_t i;
    if ((phys & 0x1F800000u) == 0) {
        i = (phys & g_psx_ram_mask) >> 2;
    } else if (phys - 0x00800000u < 0x00800000u) {
        i = kGpuDmaBase + ((phys - 0x00800000u) >> 2);
    } else if (phys - 0x1F000000u < 0x00100000u) {
        i = kModMemoryBase + ((phys - 0x1F000000u) >> 2);
    } else if ((address & 0x1FFFFC00u) == 0x1F800000u) {
        const uint32_t slot = (address >> 2) & 0xFF;
        return {&s_scratch[slot], kScratchTag + slot};
    } else {
        return {nullptr, 0};
    }
    if (!s_ram) return {nullptr, 0};
    return {&s_ram[i], i};
}

inline Slot gpr_slot(uint32_t r) { return {&s_gpr[r], kGprTag + r}; }
inline Slot gte_slot(uint32_t r) { return {&s_gte[r], kGteTag + r}; }
inline Slot gtc_slot(uint32_t r) { return {&s_gtc[r], kGtcTag + r}; }

// An address handed in from outside (snapshots, compiled code): word-aligned, not above 0xBFFFFFFF,
// in RAM, the scratchpad or the part of the mod GPU-DMA memory in use. `canonical` receives the
// physical address, RAM masked to its mirror. Defined in pgxp_checkpoint.cpp.
bool accepted_address(uint32_t address, uint32_t* canonical);

// ---- Source tags ------------------------------------------------------------------------------------

inline uint64_t tag_of(uint32_t i) { return s_sources ? s_sources[i] : 0; }
inline void tag_put(uint32_t i, uint64_t t) {
    if (s_sources) s_sources[i] = t;
}
inline void tag_clear(uint32_t i) { tag_put(i, 0); }

// ---- Records ----------------------------------------------------------------------------------------

inline bool valid(const PGXPValue& v) { return v.gen == s_gen; }
inline bool scalar_for(const PGXPScalar& s, uint32_t value) { return s.gen == s_gen && s.value == value; }

inline constexpr uint16_t kLowHalfFlags = kPgxpX | kPgxpZ | kPgxpProjection | kPgxpXRounded | kPgxpUnclamped;
inline constexpr uint16_t kHighHalfFlags = kPgxpY | kPgxpZ | kPgxpProjection | kPgxpYRounded | kPgxpUnclamped;

// A known integer without precision (the projection bytes are left as they were).
inline void make_plain(PGXPValue& d, uint32_t value) {
    d.x = 0;
    d.y = 0;
    d.z = 0;
    d.flags = 0;
    d.value = value;
    d.gen = s_gen;
}
inline void put_plain(const Slot& s, uint32_t value) {
    make_plain(*s.v, value);
    tag_clear(s.tag);
}

// Re-binds a shadow to the integer now in its word: a precise half whose integer half changed is
// dropped (with the depth), and a changed word loses its projection record and its source tag.
inline void rebind(const Slot& s, uint32_t v) {
    PGXPValue& p = *s.v;
    const uint32_t o = p.value;
    if (v == o) return;
    uint16_t f = p.flags & ~(kPgxpProjection | kPgxpUnclamped);
    tag_clear(s.tag);
    if ((f & kPgxpX) && ((v ^ o) & 0xFFFFu)) f &= ~(kPgxpX | kPgxpZ | kPgxpXRounded);
    if ((f & kPgxpY) && (v ^ o) > 0xFFFFu) f &= ~(kPgxpY | kPgxpZ | kPgxpYRounded);
    p.flags = f;
    p.value = v;
}

inline void copy_slot(const Slot& to, const Slot& from) {
    *to.v = *from.v;
    if (s_sources) s_sources[to.tag] = s_sources[from.tag];
}

// `to` becomes `from` re-bound to `value` when `from` is valid, else the plain value.
inline void copy_rebound(const Slot& to, const Slot& from, uint32_t value) {
    if (valid(*from.v)) {
        rebind(from, value);
        copy_slot(to, from);
    } else {
        put_plain(to, value);
    }
}

// Register r's shadow was written by the tracker: compiled code's untracked mark goes.
inline void gpr_written(uint32_t r) {
    if (r < 32) psx_pgxp_plain_mask &= ~(1u << r);
}

// ---- Halves -----------------------------------------------------------------------------------------

inline int32_t sext11(uint32_t half) { return int32_t(half << 21) >> 21; }
inline int32_t lo16s(uint32_t w) { return int16_t(w & 0xFFFF); }
inline int32_t hi16s(uint32_t w) { return int16_t(w >> 16); }

// A precise half p (16.16) against its integer half n. Rounded halves may lie in (n - 1, n + 2);
// the wide window (preserve projection, where the caller's range condition holds) accepts
// -262,143..327,679 of 16.16 distance; otherwise p must lie in the integer's own cell.
inline bool consistent(int32_t p, int32_t n, bool rounded, bool wide) {
    const int64_t d = int64_t(p) - int64_t(n) * 65536;
    if (rounded) return d >= -65535 && d <= 131071;
    if (wide) return d >= -262143 && d <= 327679;
    return (p >> 16) == n;
}

// The distance in pixels a precise half may lie from its integer: a rounded half passes anywhere in
// [n, n + 1]; a negative or NaN tolerance disables the test.
inline bool within_tolerance(int32_t p, int32_t n, bool rounded) {
    const float tol = s_tolerance;
    if (!(tol >= 0.0f)) return true;
    const float t = float(int64_t(p) - int64_t(n) * 65536) / 65536.0f;
    float m;
    if (!rounded) {
        m = std::fabs(t);
    } else if (t < 0.0f) {
        m = -t;
    } else if (t > 1.0f) {
        m = t - 1.0f;
    } else {
        return true;
    }
    return !(m > tol);
}

// floor(x * 65536) when it fits a 16.16 half.
inline bool to_fixed(double x, int32_t* out) {
    const double f = std::floor(x * 65536.0);
    if (!(f >= -2147483648.0 && f <= 2147483647.0)) return false;
    *out = int32_t(f);
    return true;
}

// ---- Neighbouring parts -----------------------------------------------------------------------------

// The activity rule: hooks work while (enabled or source tracking) and nothing is suppressed.
void apply_activity();
// Zeroes the load-delay window (pgxp_memory.cpp).
void load_window_zero();
// Checkpoint log step, before a memory-word or scratchpad shadow changes (pgxp_checkpoint.cpp).
void checkpoint_log(const Slot& s);
inline void log_word(const Slot& s) {
    if (s_ck_depth) checkpoint_log(s);
}
// A generation wrap inside an open checkpoint.
void checkpoint_mark_lossy();
// The store ring of the diagnostics (pgxp_diag.cpp): allocated at the first enable, one
// record after each tracked store has written its word shadow.
void store_ring_allocate();
void store_ring_record(uint8_t opcode, uint8_t reg, uint32_t address, uint32_t value, const PGXPValue* reg_shadow,
                       const PGXPValue& word);

// The halfword store rule, shared with compiled code's publication: the addressed half of W takes
// h and, where it can, a precise value from the scalar x or from the register shadow R.
void publish_half(const Slot& w, uint32_t address, uint32_t h, const PGXPValue* r, bool has_x, double x);

// Arithmetic rules shared with compiled code's region operations (pgxp_alu.cpp): the unrounded
// number register r stands for while it holds v (CPU mode), and the add-immediate rule for a
// nonzero immediate k, with `src` the operand's shadow as it stood before the instruction.
bool scalar_operand(uint32_t r, uint32_t v, double* out);
void add_immediate_shadow(uint32_t dest, const PGXPValue& src, uint32_t a, uint32_t k, uint32_t result);

}  // namespace Vessik::PGXP::detail
