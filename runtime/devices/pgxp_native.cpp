// pgxp_native.cpp — the batch interface of compiled game code (see pgxp_native.h).
//
// Generated code that keeps guest registers in host registers does not report every instruction;
// it tells the tracker what a block did. Each call checks everything it was handed first, so a
// refused call changes nothing; shadows of memory words are changed through the checkpoint log.
#include <cmath>
#include <cstring>

#include "runtime/devices/pgxp_internal.h"
#include "runtime/devices/pgxp_native.h"

using namespace Vessik::PGXP::detail;

namespace {

// kMaxImmediates also sizes the stack array in psx_pgxp_region_add_immediates, so its count check
// is what keeps that array in bounds.
constexpr uint32_t kMaxWords = 4, kMaxImmediates = 31;
constexpr uint32_t kGteWords = 67;  // GTE data register j is word 67 + j of the context
enum : uint32_t { kSxy0 = 12, kSxy2 = 14, kSxyp = 15 };
// Opcodes and register of the store-ring records of compiled code.
constexpr uint8_t kPublishedWords = 255, kHalfwordStore = 41, kNoRegister = 255;

// The general data-register calls refuse or skip these four registers. They go through
// pgxp_native_import_sxy, which keeps SXYP equal to SXY2.
bool sxy_register(uint32_t reg) { return reg >= kSxy0 && reg <= kSxyp; }

// Valid for use: a flag of 0 or 1, the current generation, a canonical accepted address, and, for
// a precise snapshot, the tracker on.
bool usable(const PGXPNativeWord* w) {
    // The address tested is the snapshot's own, not the one it is about to be published to. An
    // address that is accepted but differs from its canonical form is refused, and so is every
    // snapshot from an earlier generation.
    uint32_t canonical = 0;
    return w && w->valid <= 1 && w->gen == s_gen && accepted_address(w->address, &canonical) &&
           canonical == w->address && (!w->valid || s_enabled);
}

// A register-shaped shadow from a snapshot: its precision when valid, else the plain value.
PGXPValue shadow_of(const PGXPNativeWord& w) {
    // Plain first, so a snapshot with valid 0 contributes its value and none of its precision
    // fields.
    PGXPValue v{};
    make_plain(v, w.value);
    if (w.valid) {
        v.x = w.x;
        v.y = w.y;
        v.z = w.z;
        v.flags = w.flags;
        std::memcpy(v.projection, w.projection, sizeof v.projection);
    }
    return v;
}

// Replaces shadow and tag together and retires the scalar, because a snapshot carries none and the
// old one described the previous value.
void import_into(const Slot& s, PGXPScalar& scalar, const PGXPNativeWord& w) {
    *s.v = shadow_of(w);
    tag_put(s.tag, w.source);
    scalar.gen = 0;
}

// Where register reg (1..31, 32 HI, 33 LO) finds its value in the context's words.
uint32_t gpr_word(const uint32_t* words, uint32_t reg) { return words[reg < 32 ? reg : reg + 1]; }

// For value 0x0002FFFF, x becomes 0xFFFF0000, which is -1 in 16.16, and y becomes 0x00020000,
// which is 2. A half not asked for gets no precision flag, so with both false the register is
// plain.
void make_exact(uint32_t r, uint32_t value, bool x, bool y) {
    PGXPValue& p = s_gpr[r];
    make_plain(p, value);
    if (x) {
        p.x = int32_t(value << 16);
        p.flags |= kPgxpX;
    }
    if (y) {
        p.y = int32_t(value & 0xFFFF0000u);
        p.flags |= kPgxpY;
    }
    tag_clear(kGprTag + r);
    s_gpr_s[r].gen = 0;
    gpr_written(r);
}

// out may be null when the caller only wants to know whether a scalar exists. It is written only
// on success.
bool scalar_of(const PGXPScalar& s, uint32_t value, double* out) {
    if (!s_cpu_mode || !g_pgxp_active || !scalar_for(s, value)) return false;
    if (out) *out = s.x;
    return true;
}

}  // namespace

extern "C" {

// ---- Words -------------------------------------------------------------------------------------------

int pgxp_native_capture_words(const uint32_t* addresses, const uint32_t* values, PGXPNativeWord* out,
                              uint32_t count) {
    // Addresses are checked in a pass of their own, so one bad address leaves every entry of out
    // untouched.
    if (!addresses || !values || !out || count == 0 || count > kMaxWords) return 0;
    uint32_t canonical = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (!accepted_address(addresses[i], &canonical)) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        const Slot w = word_slot(addresses[i]);
        // Here the shadow disagrees with the value the caller read. It is rebound to that value
        // before the capture, and logged first because rebinding can alter it.
        if (g_pgxp_active && w.v && valid(*w.v) && w.v->value != values[i]) {
            log_word(w);
            rebind(w, values[i]);
        }
        pgxp_capture_word_shadow(addresses[i], values[i], &out[i]);
        // The tag is added only if the shadow still holds the captured value; otherwise it would
        // name the source of some other word.
        if (w.v && valid(*w.v) && w.v->value == values[i]) out[i].source = tag_of(w.tag);
    }
    if (g_pgxp_active) s_hook_stats.native_words_captured += count;
    return 1;
}

int pgxp_native_capture_half(uint32_t address, uint32_t half, int sign_extend, PGXPNativeWord* out) {
    uint32_t canonical = 0;
    // Canonical addresses are word addresses, so the half's address is rounded down for the check
    // and the snapshot records the word, not the half. An odd address is refused.
    if (!out || (address & 1) || !accepted_address(address & ~3u, &canonical)) return 0;
    half &= 0xFFFF;
    // Mirrors the halfword case of psx_pgxp_load. With sign_extend, 0x8001 becomes 0xFFFF8001 and
    // y is -65536; without it the high half and y are 0.
    const bool negative = sign_extend && (half & 0x8000);
    *out = PGXPNativeWord{};
    out->address = canonical;
    out->value = negative ? half | 0xFFFF0000u : half;
    out->gen = s_gen;
    // The snapshot is valid even when no precise X is found, because the extension in Y is known
    // exactly either way.
    out->valid = uint32_t(s_enabled != 0);
    out->y = negative ? -65536 : 0;
    out->flags = kPgxpY;
    const Slot w = word_slot(address);
    const bool high = (address & 2) != 0;
    // Only the half being loaded has to match; a difference in the other half does not matter
    // here. The precision of a high half is delivered as X, since it lands in the low half of the
    // register.
    if (w.v && valid(*w.v) && !(w.v->flags & kPgxpUnclamped) && (w.v->flags & (high ? kPgxpY : kPgxpX)) &&
        (high ? w.v->value >> 16 : w.v->value & 0xFFFF) == half) {
        out->x = high ? w.v->y : w.v->x;
        out->flags = kPgxpX | kPgxpY | ((w.v->flags & (high ? kPgxpYRounded : kPgxpXRounded)) ? kPgxpXRounded : 0);
    }
    if (g_pgxp_active) ++s_hook_stats.native_words_captured;
    return 1;
}

int pgxp_native_publish_words(const uint32_t* addresses, const PGXPNativeWord* words, uint32_t count) {
    if (!addresses || !words || count == 0 || count > kMaxWords) return 0;
    uint32_t canonical = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (!accepted_address(addresses[i], &canonical) || !usable(&words[i])) return 0;
    // Comes after the checks, so bad arguments are refused whether or not the tracker is active.
    if (!g_pgxp_active) return 1;
    for (uint32_t i = 0; i < count; ++i) {
        const Slot w = word_slot(addresses[i]);
        // A word without a shadow slot is skipped and does not fail the call.
        if (!w.v) continue;
        // Logged before it is overwritten, so the log sees the old shadow. Unlike the capture
        // above, nothing of the old shadow is kept.
        log_word(w);
        *w.v = shadow_of(words[i]);
        tag_put(w.tag, words[i].source);
        store_ring_record(kPublishedWords, kNoRegister, addresses[i], words[i].value, nullptr, *w.v);
    }
    s_hook_stats.native_words_published += count;
    return 1;
}

int pgxp_native_publish_half(uint32_t address, const PGXPNativeWord* reg, double x, int has_scalar) {
    uint32_t canonical = 0;
    // x is tested only when has_scalar is set, so callers without a scalar may pass anything. A
    // NaN or infinity with has_scalar refuses the whole call.
    if ((address & 1) || !accepted_address(address & ~3u, &canonical) || !usable(reg) ||
        (has_scalar && !std::isfinite(x)))
        return 0;
    if (!g_pgxp_active) return 1;
    const Slot w = word_slot(address);
    if (!w.v) return 1;
    log_word(w);
    // publish_half expects a register-shaped shadow, so the snapshot is turned into a local one.
    // It tries the scalar first, in CPU mode only, and then the snapshot's X.
    const PGXPValue r = shadow_of(*reg);
    publish_half(w, address, reg->value & 0xFFFF, &r, s_cpu_mode && has_scalar, x);
    store_ring_record(kHalfwordStore, kNoRegister, address, reg->value, &r, *w.v);
    ++s_hook_stats.native_words_published;
    return 1;
}

int pgxp_native_word_exact(uint32_t address, uint32_t value) {
    uint32_t canonical = 0;
    if (!accepted_address(address, &canonical)) return 0;
    if (!g_pgxp_active) return 1;
    const Slot w = word_slot(address);
    // No current shadow, or one for another value, adds nothing to the word, so the answer is 1.
    if (!w.v || !valid(*w.v) || w.v->value != value) return 1;
    const PGXPValue& p = *w.v;
    // A projection record or an unclamped position is information the integer cannot carry,
    // whatever x and y hold.
    if (p.flags & (kPgxpProjection | kPgxpUnclamped)) return 0;
    // For value 0x00050003, an x of 0x30000 is just the integer 3 and passes, while 0x38000 is 3.5
    // and makes the answer 0.
    if ((p.flags & kPgxpX) && p.x != int32_t(value << 16)) return 0;
    if ((p.flags & kPgxpY) && p.y != int32_t(value & 0xFFFF0000u)) return 0;
    return 1;
}

// ---- Registers ---------------------------------------------------------------------------------------

int pgxp_native_import_gpr(uint32_t reg, const PGXPNativeWord* snapshot) {
    if (reg == 0 || reg > 31 || !usable(snapshot)) return 0;
    if (!g_pgxp_active) return 1;
    import_into(gpr_slot(reg), s_gpr_s[reg], *snapshot);
    gpr_written(reg);
    ++s_hook_stats.native_gpr_imports;
    return 1;
}

int pgxp_native_import_sxy(uint32_t reg, const PGXPNativeWord* snapshot) {
    // SXYP is refused as a target: it changes only along with SXY2.
    if (reg < kSxy0 || reg > kSxy2 || !usable(snapshot)) return 0;
    if (!g_pgxp_active) return 1;
    import_into(gte_slot(reg), s_gte_s[reg], *snapshot);
    if (reg == kSxy2) {
        // The slot copy carries shadow and tag to SXYP. Its scalar is kept apart from the slot, so
        // it has to be retired separately.
        copy_slot(gte_slot(kSxyp), gte_slot(kSxy2));
        s_gte_s[kSxyp].gen = 0;
    }
    ++s_hook_stats.native_sxy_imports;
    return 1;
}

int pgxp_native_import_data(uint32_t reg, const PGXPNativeWord* snapshot) {
    // The SXY registers are refused because writing SXY2 here would leave SXYP behind.
    if (reg > 31 || sxy_register(reg) || !usable(snapshot)) return 0;
    if (!g_pgxp_active) return 1;
    import_into(gte_slot(reg), s_gte_s[reg], *snapshot);
    ++s_hook_stats.native_gpr_imports;
    return 1;
}

int pgxp_native_import_control(uint32_t reg, const PGXPNativeWord* snapshot) {
    if (reg > 31 || !usable(snapshot)) return 0;
    if (!g_pgxp_active) return 1;
    import_into(gtc_slot(reg), s_gtc_s[reg], *snapshot);
    ++s_hook_stats.native_gpr_imports;
    return 1;
}

// Bit r of gpr_mask selects general register r, and bit j of gte_mask GTE data register j. Bit 0
// of gpr_mask has no effect on a shadow, since the loop starts at 1.
int pgxp_native_clobber(const uint32_t* words, uint32_t gpr_mask, uint32_t gte_mask) {
    if (!words) return 0;
    if (!g_pgxp_active) return 1;
    for (uint32_t r = 1; r < 32; ++r) {
        if (!(gpr_mask >> r & 1)) continue;
        put_plain(gpr_slot(r), words[r]);
        s_gpr_s[r].gen = 0;
    }
    for (uint32_t j = 0; j < 32; ++j) {
        if (!(gte_mask >> j & 1) || sxy_register(j)) continue;
        put_plain(gte_slot(j), words[kGteWords + j]);
        s_gte_s[j].gen = 0;
    }
    // These registers have now been reported with their values, so they no longer count as written
    // without the tracker's knowledge.
    psx_pgxp_plain_mask &= ~gpr_mask;
    ++s_hook_stats.native_clobbers;
    return 1;
}

// Like the clobber call, but both halves become exact integers, so later precise arithmetic can
// start from them.
int pgxp_native_exact_gpr(const uint32_t* words, uint32_t mask) {
    if (!words) return 0;
    if (!g_pgxp_active) return 1;
    for (uint32_t r = 1; r < 32; ++r)
        if (mask >> r & 1) make_exact(r, words[r], true, true);
    psx_pgxp_plain_mask &= ~mask;
    ++s_hook_stats.native_clobbers;
    return 1;
}

int pgxp_native_scalar_gpr(const uint32_t* words, uint32_t reg, double x, int has_scalar) {
    if (!words || reg == 0 || reg > 33 || (has_scalar && !std::isfinite(x))) return 0;
    if (!g_pgxp_active) return 1;
    // Word 32 is the next PC, so gpr_word skips it: register 32 (HI) reads word 33 and register 33
    // (LO) word 34.
    const uint32_t value = gpr_word(words, reg);
    put_plain(gpr_slot(reg), value);
    // The scalar is stored with the value and generation it belongs to, which lookups check later.
    // Without CPU mode or a scalar, an empty one replaces the old.
    s_gpr_s[reg] = s_cpu_mode && has_scalar ? PGXPScalar{x, value, s_gen} : PGXPScalar{};
    gpr_written(reg);
    ++s_hook_stats.native_clobbers;
    return 1;
}

// The value comes as an argument, not from the context array as in pgxp_native_scalar_gpr.
int pgxp_native_scalar_data(uint32_t reg, uint32_t value, double x, int has_scalar) {
    if (reg > 31 || sxy_register(reg) || (has_scalar && !std::isfinite(x))) return 0;
    if (!g_pgxp_active) return 1;
    put_plain(gte_slot(reg), value);
    s_gte_s[reg] = s_cpu_mode && has_scalar ? PGXPScalar{x, value, s_gen} : PGXPScalar{};
    ++s_hook_stats.native_clobbers;
    return 1;
}

// HI and LO can be asked for as 32 and 33. Register 0 has no scalar and answers 0.
int pgxp_native_gpr_scalar(uint32_t reg, uint32_t value, double* out) {
    return reg != 0 && reg <= 33 && scalar_of(s_gpr_s[reg], value, out);
}

int pgxp_native_gte_scalar(uint32_t reg, uint32_t value, double* out) {
    return reg <= 31 && scalar_of(s_gte_s[reg], value, out);
}

// ---- Regions -----------------------------------------------------------------------------------------

int psx_pgxp_region_materialize(const uint32_t* words, uint32_t regs, uint32_t x_exact, uint32_t y_exact,
                                uint32_t x_exact_cpu, uint32_t y_exact_cpu) {
    if (!words) return 0;
    if (!g_pgxp_active) return 1;
    // One pair of masks serves the whole call. With regs 0x6, xs 0x2 and ys 0, register 1 gets an
    // exact low half and register 2 becomes plain.
    const uint32_t xs = s_cpu_mode ? x_exact_cpu : x_exact, ys = s_cpu_mode ? y_exact_cpu : y_exact;
    for (uint32_t r = 1; r < 32; ++r)
        if (regs >> r & 1) make_exact(r, words[r], xs >> r & 1, ys >> r & 1);
    return 1;
}

int psx_pgxp_region_add_immediates(const uint32_t* words, const PgxpAddImmediate* entries, uint32_t count) {
    if (!words || !entries || count == 0 || count > kMaxImmediates) return 0;
    for (uint32_t i = 0; i < count; ++i) {
        const PgxpAddImmediate& e = entries[i];
        // The whole list is checked before any shadow changes. An immediate of 0 is refused too,
        // so plain register moves cannot be passed as additions.
        if (e.destination == 0 || e.destination > 31 || e.source == 0 || e.source > 31 || e.immediate == 0) return 0;
    }
    if (!g_pgxp_active) return 1;
    // Every source as it stood before the block, so that the entries act in parallel.
    struct Before {
        PGXPValue shadow;
        double scalar;
        bool has_scalar;
    } before[kMaxImmediates];
    for (uint32_t i = 0; i < count; ++i) {
        const PgxpAddImmediate& e = entries[i];
        // words holds the registers after the block, so the operand is worked out backwards: a
        // result of 0x10 with immediate -4 means the source held 0x14. Unsigned arithmetic makes
        // this hold across wraparound.
        const uint32_t operand = words[e.destination] - uint32_t(int32_t(e.immediate));
        // Copied before the second loop writes anything. With r2 := r3 + 4 and r3 := r2 + 8 in one
        // block, the second entry must use the shadow r2 had before the first replaced it.
        before[i].shadow = s_gpr[e.source];
        before[i].has_scalar = s_cpu_mode && scalar_operand(e.source, operand, &before[i].scalar);
    }
    for (uint32_t i = 0; i < count; ++i) {
        const PgxpAddImmediate& e = entries[i];
        const uint32_t result = words[e.destination], k = uint32_t(int32_t(e.immediate));
        const uint32_t operand = result - k;
        add_immediate_shadow(e.destination, before[i].shadow, operand, k, result);
        // False when the 32-bit addition overflowed: 0x7FFFFFFF + 1 yields 0x80000000, which reads
        // as a negative number, so scalar + immediate would no longer describe the register. The
        // scalar is then cleared.
        const bool exact = int64_t(int32_t(operand)) + e.immediate == int64_t(int32_t(result));
        s_gpr_s[e.destination] =
            before[i].has_scalar && exact ? PGXPScalar{before[i].scalar + e.immediate, result, s_gen} : PGXPScalar{};
        gpr_written(e.destination);
    }
    return 1;
}

// ---- Source tags -------------------------------------------------------------------------------------

int pgxp_tag_word_source(uint32_t address, uint32_t value, uint64_t tag) {
    if (!s_source_tracking || !g_pgxp_active || (address & 3)) return 0;
    const Slot w = word_slot(address);
    if (!w.v) return 0;
    log_word(w);
    // A tag must describe the value the caller names, so a missing or differing shadow is first
    // replaced by a plain one. A matching shadow keeps its precision.
    if (!valid(*w.v) || w.v->value != value) make_plain(*w.v, value);
    tag_put(w.tag, tag);
    return 1;
}

uint64_t pgxp_load_source(uint32_t address, uint32_t value) {
    if (!s_source_tracking || !g_pgxp_active) return 0;
    const Slot w = word_slot(address);
    // 0 covers every failure as well as a word whose tag is 0, so callers cannot tell these apart.
    return w.v && valid(*w.v) && w.v->value == value ? tag_of(w.tag) : 0;
}

int pgxp_tag_gte_source(uint32_t index, uint32_t value, uint64_t tag) {
    if (!s_source_tracking || !g_pgxp_active || index > 2) return 0;
    const uint32_t reg = kSxy0 + index;
    const PGXPValue& s = s_gte[reg];
    // Only a vertex with both halves precise and the expected value takes a tag; anything else is
    // refused unchanged.
    if (!valid(s) || s.value != value || (s.flags & (kPgxpX | kPgxpY)) != (kPgxpX | kPgxpY)) return 0;
    tag_put(kGteTag + reg, tag);
    // Copies the slot again so that SXYP carries the new tag too.
    if (reg == kSxy2) copy_slot(gte_slot(kSxyp), gte_slot(kSxy2));
    return 1;
}

}  // extern "C"
