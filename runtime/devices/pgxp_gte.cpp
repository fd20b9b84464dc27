// pgxp_gte.cpp — shadows of the GTE's registers and the precise screen vertices (see pgxp.h).
//
// When the GTE's perspective transformation pushes a screen coordinate into the SXY FIFO, the
// tracker keeps the unrounded 16.16 position with its depth (and, when asked, a projection record
// for perspective-correct drawing). COP2 transfers carry the register shadows to the guest
// registers and to memory, so the vertex word the game stores brings its precise position to the
// word shadow the GPU draws from. In CPU mode MVMVA also gives precise scalar results.
#include <cstring>

#include "runtime/devices/pgxp_internal.h"

using namespace Vessik::PGXP::detail;

namespace {

// Primary opcodes, compared with the top six bits of the instruction word.
enum : uint32_t { kLwc2 = 50, kSwc2 = 58, kCop2 = 18 };
// Values of the five-bit field at bit 21 that select the transfer when the primary opcode is
// kCop2.
enum : uint32_t { kMfc2 = 0, kCfc2 = 2, kMtc2 = 4, kCtc2 = 6 };
enum : uint32_t { kSxy0 = 12, kSxy1 = 13, kSxy2 = 14, kSxyp = 15, kIr0 = 8, kIr1 = 9, kMac0 = 24, kMac1 = 25 };

inline void sxyp_from_sxy2() { copy_slot(gte_slot(kSxyp), gte_slot(kSxy2)); }

// The FIFO moves one place; SXY2 is then overwritten by the caller.
inline void fifo_shift() {
    // SXY0 must take SXY1 before SXY1 is overwritten; in the other order both would end up holding
    // SXY2.
    copy_slot(gte_slot(kSxy0), gte_slot(kSxy1));
    copy_slot(gte_slot(kSxy1), gte_slot(kSxy2));
}

// After a transfer into SXY2 or SXYP the two read as one register.
inline void sxy_alias(uint32_t reg) {
    // The register just written is the source of the copy. The FIFO does not move here, unlike in
    // pgxp_gte_reg_written.
    if (reg == kSxy2) sxyp_from_sxy2();
    else if (reg == kSxyp) copy_slot(gte_slot(kSxy2), gte_slot(kSxyp));
}

inline bool fits_i16(uint32_t v) { return int32_t(v) >= -32768 && int32_t(v) <= 32767; }

// A GPR moved into a GTE register (MTC2, CTC2): the shadow, and the scalar where `scalar_ok`.
void from_gpr(const Slot& to, PGXPScalar& to_s, uint32_t rt, uint32_t value, bool scalar_ok) {
    // copy_rebound also rebinds the GPR's own shadow, so a stale shadow loses the halves that
    // changed. With 0x00100020 shadowed and 0x00100021 moved, X and the depth go while Y stays.
    if (rt != 0 && valid(s_gpr[rt])) copy_rebound(to, gpr_slot(rt), value);
    else put_plain(to, value);
    // s_gen is never 0, so generation 0 marks the scalar as absent until a matching one is copied.
    to_s.gen = 0;
    if (scalar_ok && rt != 0 && scalar_for(s_gpr_s[rt], value)) to_s = s_gpr_s[rt];
}

// A GTE register moved into a GPR (MFC2, CFC2).
void to_gpr(uint32_t rt, const Slot& from, const PGXPScalar& from_s, uint32_t value) {
    // Callers keep rt nonzero, so register 0 never gains a shadow. An invalid source leaves the
    // plain value in the GPR's slot, which still counts as tracked, hence gpr_written in both
    // cases.
    copy_rebound(gpr_slot(rt), from, value);
    gpr_written(rt);
    s_gpr_s[rt].gen = 0;
    if (s_cpu_mode && scalar_for(from_s, value)) s_gpr_s[rt] = from_s;
}

// ---- MVMVA --------------------------------------------------------------------------------------------

constexpr uint32_t kBase[3] = {0, 8, 16};

// The precise form of an integer half n of shadow s (16.16 in p) when it qualifies.
bool precise_half(const PGXPValue& s, bool high, int32_t n, double* out) {
    // On failure *out is left alone, so gather stores the integer operand there first and lets
    // this replace it.
    if (!valid(s) || !(s.flags & (high ? kPgxpY : kPgxpX))) return false;
    const int32_t half = high ? hi16s(s.value) : lo16s(s.value);
    const int32_t p = high ? s.y : s.x;
    // The half must still equal the operand the command used, and its precise value must agree
    // with it. The wide window is not allowed here, even with preserve projection.
    if (half != n || !consistent(p, n, (s.flags & (high ? kPgxpYRounded : kPgxpXRounded)) != 0, false)) return false;
    *out = p / 65536.0;
    return true;
}

// Operands in the command's own scale, precise where a shadow qualified and integer elsewhere.
// `any` tells whether at least one shadow qualified; without one the scalar result could add
// nothing to the integer result.
struct MvmvaOperands {
    double m[9], v[3], t[3];
    bool any;
};

// Reads the shadows of the source registers, so it has to run before the command's results
// overwrite them.
void gather(const PGXPMvmva& r, MvmvaOperands& o) {
    o.any = false;
    for (int k = 0; k < 9; ++k) {
        o.m[k] = r.m[k];
        // Matrix elements are packed two to a control register, even k in the low half. Element 5
        // is the high half of base + 2, and element 8 sits alone in the low half of base + 4.
        const PGXPValue& s = s_gtc[kBase[r.matrix] + uint32_t(k) / 2];
        if (precise_half(s, (k & 1) != 0, r.m[k], &o.m[k])) o.any = true;
    }
    for (int j = 0; j < 3; ++j) {
        o.v[j] = r.v[j];
        bool hit = false;
        // V0 to V2 keep x and y in register 2n and z in the low half of 2n + 1. Any other
        // selection reads IR1 to IR3, one sign-extended component per register.
        if (r.vector < 3) {
            const uint32_t n = r.vector;
            hit = j < 2 ? precise_half(s_gte[2 * n], j == 1, r.v[j], &o.v[j])
                        : precise_half(s_gte[2 * n + 1], false, r.v[j], &o.v[j]);
        } else {
            const uint32_t reg = kIr1 + uint32_t(j);
            const uint32_t want = uint32_t(int32_t(r.v[j]));
            const PGXPValue& s = s_gte[reg];
            // A scalar is preferred. Failing that, a register shadow serves if its high half is
            // exactly the sign extension, because the fraction then lies wholly in the low half:
            // for -3 (0xFFFFFFFD), x = -163840 and y = -65536 give -2.5.
            if (scalar_for(s_gte_s[reg], want)) {
                o.v[j] = s_gte_s[reg].x;
                hit = true;
            } else if (valid(s) && (s.flags & (kPgxpX | kPgxpY)) == (kPgxpX | kPgxpY) && s.value == want &&
                       s.y == (r.v[j] < 0 ? -65536 : 0)) {
                o.v[j] = s.x / 65536.0;
                hit = true;
            }
        }
        o.any = o.any || hit;
    }
    for (int i = 0; i < 3; ++i) {
        o.t[i] = double(r.t[i]);
        if (r.translation > 1) continue;  // FC never comes here; 3 is none
        const uint32_t reg = (r.translation == 0 ? 5u : 13u) + uint32_t(i);
        // r.t carries the translation with 12 fraction bits, so the shift recovers the control
        // register's word and the factor 4096 below restores the scale.
        const uint32_t R = uint32_t(r.t[i] >> 12);
        const PGXPValue& s = s_gtc[reg];
        // The low half can stand for the whole word only if the high half is a plain zero or sign
        // extension.
        const bool r16 = R <= 0xFFFFu || R == uint32_t(lo16s(R));
        if (scalar_for(s_gtc_s[reg], R)) {
            o.t[i] = s_gtc_s[reg].x * 4096.0;
            o.any = true;
        } else if (valid(s) && (s.flags & (kPgxpX | kPgxpY)) == (kPgxpX | kPgxpY) && s.value == R && r16 &&
                   s.y == hi16s(R) * 65536) {
            // A zero-extended word with bit 15 set has a low half that reads as negative, so 65536
            // is added back. For R = 0x9000, x / 65536 is -28672, which becomes 36864.
            const double x = s.x / 65536.0 + (((R & 0x8000u) && R <= 0xFFFFu) ? 65536.0 : 0.0);
            o.t[i] = x * 4096.0;
            o.any = true;
        }
    }
}

}  // namespace

extern "C" {

// ---- COP2 transfers -----------------------------------------------------------------------------------

void psx_pgxp_cop2(CPUState*, uint32_t instruction, uint32_t value, uint32_t address) {
    if (!g_pgxp_active) return;
    ++s_hook_stats.cop2;
    const uint32_t op = instruction >> 26, rt = (instruction >> 16) & 31, rd = (instruction >> 11) & 31;
    if (op == kLwc2) {
        const Slot w = word_slot(address);
        // The checkpoint log needs the word's shadow as it was, and rebind below may change it
        // even though this is a load.
        if (w.v) log_word(w);
        if (w.v && valid(*w.v)) {
            rebind(w, value);
            copy_slot(gte_slot(rt), w);
        } else {
            put_plain(gte_slot(rt), value);
        }
        // Memory shadows carry no scalar, so one left from the register's earlier value must not
        // survive the load.
        s_gte_s[rt].gen = 0;
        sxy_alias(rt);
        return;
    }
    if (op == kSwc2) {
        const Slot w = word_slot(address);
        if (!w.v) return;
        log_word(w);
        // The register's shadow is rebound to the stored value as well. The store ring record
        // follows because it takes the word shadow in its new state.
        copy_rebound(w, gte_slot(rt), value);
        store_ring_record(58, uint8_t(rt), address, value, &s_gte[rt], *w.v);
        return;
    }
    if (op != kCop2) return;
    switch ((instruction >> 21) & 31) {
    case kMfc2:
        if (rt != 0) to_gpr(rt, gte_slot(rd), s_gte_s[rd], value);
        return;
    case kCfc2:
        if (rt == 0) return;
        // Outside CPU mode control registers pass no precision on, and the GPR just becomes a
        // known plain integer.
        if (s_cpu_mode) {
            to_gpr(rt, gtc_slot(rd), s_gtc_s[rd], value);
        } else {
            put_plain(gpr_slot(rt), value);
            gpr_written(rt);
            s_gpr_s[rt].gen = 0;
        }
        return;
    case kMtc2:
        // Only IR0 to IR3 take a scalar here. They hold signed 16-bit numbers, so a wider value
        // would not remain the number its scalar stands for.
        from_gpr(gte_slot(rd), s_gte_s[rd], rt, value, s_cpu_mode && rd >= kIr0 && rd <= kIr0 + 3 && fits_i16(value));
        sxy_alias(rd);
        return;
    case kCtc2:
        if (s_cpu_mode && rt != 0) {
            from_gpr(gtc_slot(rd), s_gtc_s[rd], rt, value, true);
        } else {
            put_plain(gtc_slot(rd), value);
            s_gtc_s[rd].gen = 0;
        }
        return;
    default: return;
    }
}

// ---- Register writes and stores -----------------------------------------------------------------------

void pgxp_gte_reg_written(uint32_t reg, uint32_t value) {
    if (s_suppress || reg > 31) return;
    if (reg == kSxyp) {
        // A write to SXYP pushes the FIFO: A, B, C with D written becomes B, C, D, and SXYP then
        // reads D too.
        fifo_shift();
        PGXPValue& s = s_gte[kSxy2];
        make_plain(s, value);
        tag_clear(kGteTag + kSxy2);
        sxyp_from_sxy2();
        return;
    }
    put_plain(gte_slot(reg), value);
    if (reg == kSxy2) sxyp_from_sxy2();
}

// Copies the register's shadow as it stands, without rebinding it to a stored value. When that
// shadow is invalid, the word keeps the one it had.
void pgxp_store_gte_reg(uint32_t address, uint32_t reg) {
    if (!g_pgxp_active) return;
    const Slot w = word_slot(address);
    if (!w.v) return;
    log_word(w);
    reg &= 31;
    if (!valid(s_gte[reg])) return;
    ++s_stats.swc2_stores;
    copy_slot(w, gte_slot(reg));
}

// Handles a screen coordinate stored with bits 11-15 of either half altered, for instance to carry
// flags. The low 11 bits of both halves must match the register, otherwise the answer is 0 and no
// shadow changes.
int pgxp_store_flagged_gte_sxy(uint32_t address, uint32_t reg, uint32_t reg_value, uint32_t stored) {
    if (!g_pgxp_active || reg < kSxy0 || reg > kSxyp || (address & 3) || ((stored ^ reg_value) & 0x07FF07FFu)) return 0;
    const PGXPValue& s = s_gte[reg];
    if (!valid(s) || s.value != reg_value || s.z == 0 || (s.flags & 0x07) != 0x07) return 0;
    // The precise halves move with the integer halves (bits 11-15 of each).
    const int64_t x = int64_t(s.x) + (int64_t(lo16s(stored)) - lo16s(reg_value)) * 65536;
    // A low half going from 0x0005 to 0x0805 rises by 2048, so x rises by 2048 * 65536 and its
    // fraction is kept.
    const int64_t y = int64_t(s.y) + (int64_t(hi16s(stored)) - hi16s(reg_value)) * 65536;
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX) return 0;
    const Slot w = word_slot(address);
    if (!w.v) return 0;
    log_word(w);
    // rebind would drop any precise half whose integer half changed, which is the very case served
    // here. The record is therefore copied whole and its value and positions replaced by hand.
    copy_slot(w, gte_slot(reg));
    w.v->value = stored;
    w.v->x = int32_t(x);
    w.v->y = int32_t(y);
    if (stored != reg_value) tag_clear(w.tag);
    return 1;
}

// ---- Projection -----------------------------------------------------------------------------------------

int pgxp_project_precise(int64_t a, int64_t b, int64_t c, int shift, int16_t ir1, int16_t ir2, uint16_t sz3,
                         uint32_t h, int32_t ofx, int32_t ofy, int num, int den, int32_t* px, int32_t* py) {
    // a, b and c carry 12 fraction bits, so this refuses depths below 1 and keeps the division
    // below away from zero.
    if (!g_pgxp_active || shift != 12 || den <= 0 || c <= 4095) return 0;
    int kind;
    int64_t expected;
    // Kind 1: neither IR1, IR2 nor the depth was clamped, so the integer results are plain
    // truncations of the inputs.
    if (ir1 == (a >> 12) && ir2 == (b >> 12) && c < 0x10000000) {
        expected = c >> 12;
        kind = 1;
    } else {
        constexpr int64_t kRange = int64_t(1) << 43;
        auto sat = [](int64_t v) { return v > 0x7FFF ? 0x7FFF : v < -0x8000 ? -0x8000 : v; };
        // Kind 2: a value was clamped. It is accepted only with preserve projection and only if
        // the registers hold exactly the saturated forms of a, b and c; the range limit bounds the
        // inputs used in the arithmetic.
        if (!s_preserve_projection || a < -kRange || a > kRange || b < -kRange || b > kRange || c > kRange ||
            ir1 != sat(a >> 12) || ir2 != sat(b >> 12))
            return 0;
        expected = c > 0xFFFFFFF ? 0xFFFF : c >> 12;
        kind = 2;
    }
    // The second test refuses a projection ratio of 2 or more: with h = 320, a depth of 160 fails
    // and 161 passes.
    if (sz3 != expected || int64_t(h) >= 2 * (c >> 12)) return 0;
    // q takes 12-bit-fraction coordinates straight to 16.16. With h = 256, c = 512 * 4096 and a =
    // 100.5 * 4096, q is 8 and a * q is 50.25 * 65536. Only x is scaled by num / den.
    const double q = double(h) * 65536.0 / double(c);
    const double x = double(a) * q * double(num) / double(den) + double(ofx);
    const double y = double(b) * q + double(ofy);
    auto fixed = [](double v) {
        constexpr double kLimit = 268435456.0;  // 2^28
        // Limiting to 4096 pixels either way keeps the conversion to int32_t defined. Floor, not
        // truncation, puts negative positions in the cell that consistent() expects.
        return int32_t(std::floor(v < -kLimit ? -kLimit : v > kLimit - 1.0 ? kLimit - 1.0 : v));
    };
    if (px) *px = fixed(x);
    if (py) *py = fixed(y);
    return kind;
}

int pgxp_ppp_accept(int32_t x, int32_t y, uint32_t sxy) {
    if (!g_pgxp_active) return 0;
    auto half_ok = [](int32_t p, int32_t n) {
        // The wide window stops short of -1024 and 1023, where the GTE saturates screen
        // coordinates; a precise half there must lie in the integer's own cell.
        return consistent(p, n, false, s_preserve_projection && n >= -1023 && n <= 1022);
    };
    if (half_ok(x, lo16s(sxy)) && half_ok(y, hi16s(sxy))) {
        ++s_stats.ppp_produced;
        return 1;
    }
    ++s_stats.ppp_window_fallback;
    return 0;
}

void pgxp_gte_push_sxy(int32_t x, int32_t y, uint16_t z, uint32_t sxy) {
    if (!g_pgxp_active) return;
    ++s_stats.produced;
    // The shift comes first, since it still needs the old SXY2, and the SXYP copy comes last so
    // that it mirrors the finished record. A depth of 0 counts as no depth.
    fifo_shift();
    PGXPValue& s = s_gte[kSxy2];
    s.x = x;
    s.y = y;
    s.z = z;
    s.flags = z != 0 ? (kPgxpX | kPgxpY | kPgxpZ) : (kPgxpX | kPgxpY);
    s.value = sxy;
    s.gen = s_gen;
    tag_clear(kGteTag + kSxy2);
    sxyp_from_sxy2();
}

// Acts on the newest vertex, so it must follow its pgxp_gte_push_sxy, which resets the flags. The
// depth borrows element 2 of the projection record.
void pgxp_gte_mark_unclamped(int32_t depth) {
    if (!g_pgxp_active) return;
    s_gte[kSxy2].flags |= kPgxpUnclamped;
    s_gte[kSxy2].projection[2] = float(depth);
    sxyp_from_sxy2();
}

void pgxp_gte_set_projection(const float* record) {
    if (!g_pgxp_active || !s_projection_tracking || !record) return;
    s_gte[kSxy2].flags |= kPgxpProjection;
    // The whole array is replaced, including the element where pgxp_gte_mark_unclamped keeps its
    // depth.
    std::memcpy(s_gte[kSxy2].projection, record, sizeof s_gte[kSxy2].projection);
    sxyp_from_sxy2();
}

// ---- MVMVA and the end of a command ---------------------------------------------------------------------

void pgxp_gte_mvmva(const PGXPMvmva* r) {
    if (!g_pgxp_active || !r) return;
    MvmvaOperands o{};
    const bool gather_ok = s_cpu_mode && r->matrix != 3 && r->translation != 2;
    // gather goes before the loop because IR1 to IR3 may be the input vector, and the loop
    // replaces their shadows with plain results.
    if (gather_ok) gather(*r, o);
    for (uint32_t i = 0; i < 3; ++i) {
        put_plain(gte_slot(kMac1 + i), uint32_t(r->mac[i]));
        put_plain(gte_slot(kIr1 + i), r->ir[i]);
        s_gte_s[kMac1 + i].gen = 0;
        s_gte_s[kIr1 + i].gen = 0;
    }
    if (!gather_ok || !o.any) return;
    static constexpr uint32_t kOverflow[3] = {0x40000000u | 0x08000000u, 0x20000000u | 0x04000000u,
                                              0x10000000u | 0x02000000u};
    static constexpr uint32_t kSaturated[3] = {0x01000000u, 0x00800000u, 0x00400000u};
    for (uint32_t i = 0; i < 3; ++i) {
        // A component that overflowed in either direction gets no scalar, as its MAC no longer
        // stands for the true sum.
        if (r->flags & kOverflow[i]) continue;
        int64_t exact = r->t[i];
        double precise = o.t[i];
        for (uint32_t j = 0; j < 3; ++j) {
            exact += int64_t(r->m[3 * i + j]) * r->v[j];
            precise += o.m[3 * i + j] * o.v[j];
        }
        // The integer sum is recomputed and must reproduce MAC before the precise sum is trusted
        // as its unrounded form. With m = 4096 and v = 10 (precisely 10.5), 40960 >> 12 matches
        // MAC = 10 and the scalar becomes 43008 / 4096 = 10.5.
        if (int64_t(r->mac[i]) != (exact >> r->shift)) continue;
        if (r->shift == 12) precise /= 4096.0;
        s_gte_s[kMac1 + i] = {precise, uint32_t(r->mac[i]), s_gen};
        // IR shares the scalar only when it was not saturated and holds the same bits as MAC.
        if (!(r->flags & kSaturated[i]) && r->ir[i] == uint32_t(r->mac[i])) s_gte_s[kIr1 + i] = {precise, r->ir[i], s_gen};
    }
}

// Drops scalars that no longer describe their registers. The commands that return early either
// leave IR0 to IR3 and MAC1 to MAC3 alone or, for MVMVA, have had them set by pgxp_gte_mvmva, so
// clearing here would lose them.
void pgxp_gte_op_end(uint32_t command) {
    s_gte_s[kMac0].gen = 0;
    const uint32_t op = command & 0x3F;
    if (op == 0x06 || op == 0x12 || op == 0x2D || op == 0x2E) return;  // NCLIP, MVMVA, AVSZ3, AVSZ4
    for (uint32_t r = kIr0; r <= kIr0 + 3; ++r) s_gte_s[r].gen = 0;
    for (uint32_t r = kMac1; r <= kMac1 + 2; ++r) s_gte_s[r].gen = 0;
}

// ---- NCLIP and the readers ------------------------------------------------------------------------------

int pgxp_gte_nclip_precise(const uint32_t* sxy, int64_t* out) {
    // Answers 1 only if all three vertices qualify, so an area never mixes precise and integer
    // positions. On 0, *out is untouched.
    if (!g_pgxp_active || !s_enabled || !sxy) return 0;
    int32_t x[3], y[3];
    for (int i = 0; i < 3; ++i) {
        const PGXPValue& s = s_gte[kSxy0 + uint32_t(i)];
        if (!valid(s) || (s.flags & 3) != 3 || s.value != sxy[i]) return 0;
        const bool xr = (s.flags & kPgxpXRounded) != 0, yr = (s.flags & kPgxpYRounded) != 0;
        const int32_t nx = lo16s(s.value), ny = hi16s(s.value);
        // A vertex marked unclamped may lie far from its saturated integer, so the cell test is
        // skipped for it; the tolerance test below still applies.
        if (!(s_preserve_projection && (s.flags & kPgxpUnclamped))) {
            auto wide = [](int32_t n) { return s_preserve_projection && n >= -1023 && n <= 1022; };
            if (!consistent(s.x, nx, xr, wide(nx)) || !consistent(s.y, ny, yr, wide(ny))) return 0;
        }
        if (!within_tolerance(s.x, nx, xr) || !within_tolerance(s.y, ny, yr)) return 0;
        x[i] = s.x;
        y[i] = s.y;
    }
    ++s_stats.nclip_precise;
    // Differences of 32-bit positions need 33 bits, so their products can exceed 64. The result is
    // in units of 1 / 2^32 square pixel: corners (0,0), (10,0), (0,10) give 100 * 2^32.
    const __int128 area = __int128(int64_t(x[1]) - x[0]) * (int64_t(y[2]) - y[0]) -
                          __int128(int64_t(y[1]) - y[0]) * (int64_t(x[2]) - x[0]);
    if (out) *out = int64_t(area);
    return 1;
}

void pgxp_note_nclip(int disagree, int corrected) {
    if (!g_pgxp_active) return;
    if (disagree) ++s_stats.nclip_disagree;
    if (corrected) ++s_stats.nclip_corrected;
}

// Index 3 reads SXYP, which mirrors SXY2. Null outputs are skipped.
int pgxp_get_gte_sxy(uint32_t index, int32_t* x, int32_t* y) {
    if (index > 3) return 0;
    const PGXPValue& s = s_gte[kSxy0 + index];
    if (!valid(s) || (s.flags & 3) != 3) return 0;
    if (x) *x = s.x;
    if (y) *y = s.y;
    return 1;
}

// With `check` set, the shadow must also belong to the given integer word, which catches a
// register changed without its shadow.
int pgxp_get_gte_sxy_checked(uint32_t index, uint32_t value, int check, int32_t* x, int32_t* y) {
    if (index > 3 || (check && s_gte[kSxy0 + index].value != value)) return 0;
    return pgxp_get_gte_sxy(index, x, y);
}

// The record is given only for the exact word it was made for; a null out16 just asks whether it
// exists.
int pgxp_get_gte_projection(uint32_t index, uint32_t value, float* out16) {
    if (index > 3 || !s_enabled || !s_projection_tracking) return 0;
    const PGXPValue& s = s_gte[kSxy0 + index];
    if (!valid(s) || s.value != value || (s.flags & 0x0B) != 0x0B) return 0;
    if (out16) std::memcpy(out16, s.projection, sizeof s.projection);
    return 1;
}

}  // extern "C"
