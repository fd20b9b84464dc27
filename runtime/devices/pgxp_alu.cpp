// pgxp_alu.cpp — what shadow the destination of an ALU, multiply or divide instruction gets (see
// pgxp.h).
//
// Outside CPU mode only operations that keep a vertex's value keep its precision: moves, bitwise
// operations that change a half only above bit 10 (games mask flag bits into screen coordinates),
// LUI and additions of zero. CPU mode also carries precision through additions of packed halves and
// a per-register scalar: the unrounded number of a register holding a small integer, through
// shifts, additions, multiplications and divisions.
#include <initializer_list>

#include "runtime/devices/pgxp_internal.h"

using namespace Vessik::PGXP::detail;

namespace {

enum : uint32_t {
    kSll = 0x00, kSrl = 0x02, kSra = 0x03, kSllv = 0x04, kSrlv = 0x06, kSrav = 0x07, kMfhi = 0x10, kMthi = 0x11,
    kMflo = 0x12, kMtlo = 0x13, kMult = 0x18, kMultu = 0x19, kDiv = 0x1A, kDivu = 0x1B, kAdd = 0x20, kAddu = 0x21,
    kSub = 0x22, kSubu = 0x23, kAnd = 0x24, kOr = 0x25, kXor = 0x26, kNor = 0x27,
};
enum : uint32_t { kAddi = 0x08, kAddiu = 0x09, kAndi = 0x0C, kOri = 0x0D, kXori = 0x0E, kLui = 0x0F };

// An operand: its register's shadow (copied, since the destination may be the same register) and
// the integer it holds now.
struct Operand {
    PGXPValue s;
    uint32_t v;
    uint32_t reg;
    bool present;  // false for an immediate

    bool shadow_valid() const { return present && valid(s); }
    bool x_usable() const {
        return shadow_valid() && (s.flags & kPgxpX) && !(s.flags & kPgxpUnclamped) && ((s.value ^ v) & 0xFFFF) == 0;
    }
    bool y_usable() const {
        return shadow_valid() && (s.flags & kPgxpY) && !(s.flags & kPgxpUnclamped) && ((s.value ^ v) >> 16) == 0;
    }
    bool has_depth() const { return shadow_valid() && (s.flags & kPgxpZ) && s.z != 0; }
    // X and Y valid, not unclamped, and the shadow holds the integer.
    bool whole() const {
        return shadow_valid() && (s.flags & (kPgxpX | kPgxpY)) == (kPgxpX | kPgxpY) && !(s.flags & kPgxpUnclamped) &&
               s.value == v;
    }
};

Operand reg_operand(uint32_t r, uint32_t v) { return {s_gpr[r], v, r, true}; }
Operand imm_operand(uint32_t v) { return {PGXPValue{}, v, 0, false}; }

struct Dest {
    uint32_t reg;
    Slot slot() const { return gpr_slot(reg); }
    PGXPValue& v() const { return s_gpr[reg]; }
};

inline void plain(const Dest& d, uint32_t result) { put_plain(d.slot(), result); }

// The destination becomes a copy of the operand register's shadow re-bound to the result.
void copy_of(const Dest& d, uint32_t from, uint32_t result) {
    if (from == d.reg) {
        if (valid(s_gpr[from])) rebind(d.slot(), result);
        else plain(d, result);
        return;
    }
    copy_rebound(d.slot(), gpr_slot(from), result);
}

// The wide window for a bitwise operand's half: preserve projection, the half's 11-bit value in
// -1023..1022 and bits 11-12 of the raw half equal to its sign.
bool bitwise_wide(uint32_t half) {
    if (!s_preserve_projection) return false;
    const int32_t n = sext11(half);
    const uint32_t sign = n < 0 ? 3u : 0u;
    return n >= -1023 && n <= 1022 && ((half >> 11) & 3u) == sign;
}

// One half of a bitwise result from an operand whose same half differs from it only in bits 11-15.
bool bitwise_half(const Operand& o, uint32_t result, bool high, int32_t* out, uint16_t* flags) {
    if (!(high ? o.y_usable() : o.x_usable())) return false;
    const uint32_t rh = high ? result >> 16 : result & 0xFFFF;
    const uint32_t oh = high ? o.v >> 16 : o.v & 0xFFFF;
    if (((rh ^ oh) & 0x7FF) != 0) return false;
    const bool rounded = (o.s.flags & (high ? kPgxpYRounded : kPgxpXRounded)) != 0;
    const int32_t p = high ? o.s.y : o.s.x;
    if (!consistent(p, lo16s(oh), rounded, bitwise_wide(oh))) return false;
    const int64_t moved = int64_t(p) + (int64_t(lo16s(rh)) - lo16s(oh)) * 65536;
    if (moved < INT32_MIN || moved > INT32_MAX) return false;
    *out = int32_t(moved);
    *flags |= (high ? kPgxpY : kPgxpX) | (rounded ? (high ? kPgxpYRounded : kPgxpXRounded) : 0);
    return true;
}

void bitwise(const Dest& d, uint32_t result, const Operand& a, const Operand& b) {
    PGXPValue r{};
    r.value = result;
    r.gen = s_gen;
    // An operand that carries a depth is tried first.
    const bool b_first = b.has_depth() && !a.has_depth();
    const Operand& first = b_first ? b : a;
    const Operand& second = b_first ? a : b;
    const Operand* from[2] = {nullptr, nullptr};
    for (int h = 0; h < 2; ++h) {
        int32_t& p = h ? r.y : r.x;
        if (bitwise_half(first, result, h != 0, &p, &r.flags)) from[h] = &first;
        else if (bitwise_half(second, result, h != 0, &p, &r.flags)) from[h] = &second;
        else if ((h ? result >> 16 : result & 0xFFFF) == 0) r.flags |= h ? kPgxpY : kPgxpX;  // exact 0
    }
    if (from[0] && from[0] == from[1] && from[0]->has_depth() && !(from[0] == &a ? b : a).has_depth()) {
        r.z = from[0]->s.z;
        r.flags |= kPgxpZ;
    }
    s_gpr[d.reg] = r;
    tag_clear(d.slot().tag);
}

// Whether a register's shadow may lend a precise half to a bitwise result.
bool may_lend_half(uint32_t r) { return valid(s_gpr[r]) && (s_gpr[r].flags & (kPgxpX | kPgxpY)); }

// `bitwise` of register rs and register rt, or of rs and the immediate op2 when rt is absent
// (kNoRegister). When no operand may lend a half, the result is precise only where a half is
// exactly 0, which is found without copying the operands (the common case).
constexpr uint32_t kNoRegister = 64;
void bitwise_of(const Dest& d, uint32_t result, uint32_t rs, uint32_t op1, uint32_t rt, uint32_t op2) {
    if (may_lend_half(rs) || (rt != kNoRegister && may_lend_half(rt))) {
        bitwise(d, result, reg_operand(rs, op1), rt != kNoRegister ? reg_operand(rt, op2) : imm_operand(op2));
        return;
    }
    PGXPValue r{};
    r.value = result;
    r.gen = s_gen;
    if ((result & 0xFFFF) == 0) r.flags |= kPgxpX;
    if ((result >> 16) == 0) r.flags |= kPgxpY;
    s_gpr[d.reg] = r;
    tag_clear(d.slot().tag);
}

// Additions and subtractions of packed halves (CPU mode): each half adds on its own when the low
// halves neither carry nor borrow.
void packed(const Dest& d, uint32_t fn, uint32_t result, const Operand& a, const Operand& b) {
    const bool sub = fn == kSub || fn == kSubu;
    const uint32_t al = a.v & 0xFFFF, bl = b.v & 0xFFFF;
    const bool no_carry = sub ? al >= bl : al + bl <= 0xFFFF;
    if (!no_carry || result != (sub ? a.v - b.v : a.v + b.v) ||
        !(a.x_usable() || a.y_usable() || b.x_usable() || b.y_usable())) {
        plain(d, result);
        return;
    }
    // 16.16 arithmetic wraps like the halves themselves.
    const uint32_t ax = a.x_usable() ? uint32_t(a.s.x) : al << 16, bx = b.x_usable() ? uint32_t(b.s.x) : bl << 16;
    const uint32_t ay = a.y_usable() ? uint32_t(a.s.y) : a.v & 0xFFFF0000u;
    const uint32_t by = b.y_usable() ? uint32_t(b.s.y) : b.v & 0xFFFF0000u;
    PGXPValue& r = d.v();
    make_plain(r, result);
    r.x = int32_t(sub ? ax - bx : ax + bx);
    r.y = int32_t(sub ? ay - by : ay + by);
    uint16_t f = kPgxpX | kPgxpY;
    for (const Operand* o : {&a, &b}) {
        if (o->x_usable() && (o->s.flags & kPgxpXRounded)) f |= kPgxpXRounded;
        if (o->y_usable() && (o->s.flags & kPgxpYRounded)) f |= kPgxpYRounded;
    }
    if (a.whole() && a.has_depth() && !b.has_depth()) {
        r.z = a.s.z;
        f |= kPgxpZ;
    } else if (!sub && b.whole() && b.has_depth() && !a.has_depth()) {
        r.z = b.s.z;
        f |= kPgxpZ;
    }
    r.flags = f;
    tag_clear(d.slot().tag);
}

void add_immediate(const Dest& d, const Operand& a, uint32_t k, uint32_t result) {
    if (k == 0) copy_of(d, a.reg, result);
    else add_immediate_shadow(d.reg, a.s, a.v, k, result);
}

// Shifts by 16 move a precise half to the other half (CPU mode).
void shift_shadow(const Dest& d, uint32_t fn, uint32_t result, const Operand& t, uint32_t amount) {
    plain(d, result);
    if (!s_cpu_mode || amount != 16 || !t.shadow_valid()) return;
    PGXPValue& r = d.v();
    if (fn == kSll || fn == kSllv) {
        if (!t.x_usable()) return;
        r.y = t.s.x;
        r.x = 0;
        r.flags = kPgxpX | kPgxpY | ((t.s.flags & kPgxpXRounded) ? kPgxpYRounded : 0);
    } else {
        if (!t.y_usable()) return;
        r.x = t.s.y;
        r.y = int32_t(result & 0xFFFF0000u);
        r.flags = kPgxpX | kPgxpY | ((t.s.flags & kPgxpYRounded) ? kPgxpXRounded : 0);
    }
}

// The scalar results of CPU mode; false leaves the destination's scalar absent.
bool shift_scalar(uint32_t fn, uint32_t result, uint32_t rt, uint32_t value, uint32_t amount, double* out) {
    double x;
    if (!scalar_operand(rt, value, &x)) return false;
    const double scale = double(uint64_t(1) << amount);
    switch (fn) {
    case kSll:
    case kSllv:
        if (int64_t(int32_t(value)) * int64_t(uint64_t(1) << amount) != int64_t(int32_t(result))) return false;
        *out = x * scale;
        return true;
    case kSrl:
    case kSrlv:
        if (int32_t(value) < 0) return false;
        *out = x / scale;
        return true;
    default:
        *out = x / scale;
        return true;
    }
}

// Operand a's and b's numbers, at least one of them a scalar.
bool scalar_pair(uint32_t ra, uint32_t a, uint32_t rb, uint32_t b, double* xa, double* xb) {
    const bool sa = scalar_operand(ra, a, xa), sb = scalar_operand(rb, b, xb);
    if (!sa) *xa = double(int32_t(a));
    if (!sb) *xb = double(int32_t(b));
    return sa || sb;
}

void special(uint32_t instruction, uint32_t result, uint32_t op1, uint32_t op2) {
    const uint32_t fn = instruction & 63, rs = (instruction >> 21) & 31, rt = (instruction >> 16) & 31;
    const uint32_t rd = (instruction >> 11) & 31;
    const Dest d{fn == kMthi ? kHi : fn == kMtlo ? kLo : rd};
    if (d.reg == 0) return;
    gpr_written(d.reg);
    // The scalar is taken from the operands before the shadow is written: the destination may be
    // one of them (`sll t0, t0, 2`).
    PGXPScalar scalar{};
    double x = 0.0, xa = 0.0, xb = 0.0;
    switch (fn) {
    case kSll: case kSrl: case kSra: case kSllv: case kSrlv: case kSrav: {
        // Outside CPU mode a shift leaves a plain integer (checked first: shifts are common).
        if (!s_cpu_mode) {
            plain(d, result);
            break;
        }
        const uint32_t amount = op2 & 31;  // sa, or the rs value of a variable shift
        if (shift_scalar(fn, result, rt, op1, amount, &x)) scalar = {x, result, s_gen};
        shift_shadow(d, fn, result, reg_operand(rt, op1), amount);
        break;
    }
    case kAdd: case kAddu: case kSub: case kSubu: {
        const bool add = fn == kAdd || fn == kAddu;
        if (s_cpu_mode && scalar_pair(rs, op1, rt, op2, &xa, &xb)) {
            const int64_t exact = add ? int64_t(int32_t(op1)) + int32_t(op2) : int64_t(int32_t(op1)) - int32_t(op2);
            if (exact == int32_t(result)) scalar = {add ? xa + xb : xa - xb, result, s_gen};
        }
        if (add && rs == 0) copy_of(d, rt, result);
        else if (rt == 0) copy_of(d, rs, result);
        else if (s_cpu_mode) packed(d, fn, result, reg_operand(rs, op1), reg_operand(rt, op2));
        else plain(d, result);
        break;
    }
    case kMfhi: case kMflo: {
        const uint32_t from = fn == kMfhi ? kHi : kLo;
        if (s_cpu_mode && scalar_for(s_gpr_s[from], result)) scalar = s_gpr_s[from];
        if (s_cpu_mode) copy_of(d, from, result);
        else plain(d, result);
        break;
    }
    case kMthi: case kMtlo:
        if (s_cpu_mode && rs != 0 && scalar_operand(rs, op1, &x)) scalar = {x, op1, s_gen};
        if (s_cpu_mode && rs != 0 && valid(s_gpr[rs])) copy_of(d, rs, op1);
        else plain(d, op1);
        break;
    case kOr:
        if (rs == 0 || rt == 0) {
            const uint32_t from = rs == 0 ? rt : rs;
            if (s_cpu_mode && scalar_operand(from, result, &x)) scalar = {x, result, s_gen};
            copy_of(d, from, result);
            break;
        }
        bitwise_of(d, result, rs, op1, rt, op2);
        break;
    case kAnd: case kXor: case kNor:
        bitwise_of(d, result, rs, op1, rt, op2);
        break;
    default:
        plain(d, result);
        break;
    }
    s_gpr_s[d.reg] = scalar;
}

}  // namespace

namespace Vessik::PGXP::detail {

// The unrounded number a register stands for: its scalar, or a precise 16-bit integer read from
// its shadow.
bool scalar_operand(uint32_t r, uint32_t v, double* out) {
    if (scalar_for(s_gpr_s[r], v)) {
        *out = s_gpr_s[r].x;
        return true;
    }
    const PGXPValue& s = s_gpr[r];
    const bool small = v <= 0xFFFFu || int32_t(v) >= -32768;
    if (!valid(s) || s.value != v || (s.flags & (kPgxpX | kPgxpY)) != (kPgxpX | kPgxpY) || !small ||
        s.y != int32_t(v & 0xFFFF0000u))
        return false;
    *out = s.x / 65536.0 + ((v >= 0x8000u && v <= 0xFFFFu) ? 65536.0 : 0.0);
    return true;
}

void add_immediate_shadow(uint32_t dest, const PGXPValue& src, uint32_t v, uint32_t k, uint32_t result) {
    const Operand a{src, v, dest, true};
    const Dest d{dest};
    const int32_t ks = int32_t(k);
    const int64_t low = int64_t(a.v & 0xFFFF) + ks;
    if (!s_cpu_mode || result != a.v + k || low < 0 || low > 0xFFFF || !a.shadow_valid() ||
        !(a.x_usable() || a.y_usable())) {
        plain(d, result);
        return;
    }
    // A usable half excludes an unclamped shadow, so what follows always starts from a clamped one.
    const PGXPValue s = a.s;
    const bool xu = a.x_usable();
    const bool yu = (s.flags & kPgxpY) && ((s.value ^ a.v) >> 16) == 0;
    PGXPValue& r = d.v();
    make_plain(r, result);
    r.flags = kPgxpX | kPgxpY;
    r.x = xu ? int32_t(uint32_t(s.x) + uint32_t(ks) * 65536u) : int32_t(result << 16);
    r.y = yu ? s.y : int32_t(a.v & 0xFFFF0000u);
    if (xu && (s.flags & kPgxpXRounded)) r.flags |= kPgxpXRounded;
    if (yu && (s.flags & kPgxpYRounded)) r.flags |= kPgxpYRounded;
    if (xu && yu && a.has_depth()) {
        r.z = s.z;
        r.flags |= kPgxpZ;
    }
    tag_clear(d.slot().tag);
}

}  // namespace Vessik::PGXP::detail

extern "C" {

void psx_pgxp_alu(CPUState*, uint32_t instruction, uint32_t result, uint32_t op1, uint32_t op2) {
    if (!g_pgxp_active) return;
    ++s_hook_stats.alu;
    const uint32_t op = instruction >> 26;
    if (op == 0) {
        special(instruction, result, op1, op2);
        return;
    }
    const uint32_t rs = (instruction >> 21) & 31, rt = (instruction >> 16) & 31;
    const Dest d{rt};
    if (rt == 0) return;
    gpr_written(rt);
    switch (op) {
    case kAddi: case kAddiu: {
        // Outside CPU mode only an addition of zero keeps precision (checked first: these are common).
        if (!s_cpu_mode && op2 != 0) {
            s_gpr_s[rt].gen = 0;
            plain(d, result);
            return;
        }
        // The scalar comes from rs before the shadow is written (rs may be rt).
        PGXPScalar scalar{};
        double x;
        if (s_cpu_mode && rs != 0 && int64_t(int32_t(op1)) + int32_t(op2) == int32_t(result) &&
            scalar_operand(rs, op1, &x))
            scalar = {x + double(int32_t(op2)), result, s_gen};
        add_immediate(d, reg_operand(rs, op1), op2, result);
        s_gpr_s[rt] = scalar;
        return;
    }
    case kAndi: case kOri: case kXori:
        s_gpr_s[rt].gen = 0;
        bitwise_of(d, result, rs, op1, kNoRegister, op2);
        if (op == kOri && !(s_gpr[rt].flags & kPgxpX) && (op1 & 0xFFFF) == 0) {
            s_gpr[rt].x = int32_t(op2 << 16);
            s_gpr[rt].flags |= kPgxpX;
        }
        return;
    case kLui: {
        s_gpr_s[rt].gen = 0;
        PGXPValue& r = s_gpr[rt];
        make_plain(r, result);
        r.y = int32_t(result & 0xFFFF0000u);
        r.flags = kPgxpX | kPgxpY;
        tag_clear(d.slot().tag);
        return;
    }
    default:  // SLT, SLTU, SLTI, SLTIU, MFC0 and the rest
        s_gpr_s[rt].gen = 0;
        plain(d, result);
        return;
    }
}

void psx_pgxp_muldiv(CPUState*, uint32_t instruction, uint32_t hi, uint32_t lo, uint32_t rs_value,
                     uint32_t rt_value) {
    if (!g_pgxp_active) return;
    ++s_hook_stats.muldiv;
    put_plain(gpr_slot(kHi), hi);
    put_plain(gpr_slot(kLo), lo);
    s_gpr_s[kHi].gen = s_gpr_s[kLo].gen = 0;
    const uint32_t fn = instruction & 63, rs = (instruction >> 21) & 31, rt = (instruction >> 16) & 31;
    const bool is_unsigned = fn == kMultu || fn == kDivu;
    if (!s_cpu_mode || (is_unsigned && ((rs_value | rt_value) & 0x80000000u))) return;
    const bool divide = fn == kDiv || fn == kDivu;
    if (divide && rt == 0) return;
    double a = 0.0, b = 0.0;
    if (!scalar_pair(rs, rs_value, rt, rt_value, &a, &b)) return;
    if (!divide) {
        if (int64_t(int32_t(lo)) != int64_t(int32_t(rs_value)) * int64_t(int32_t(rt_value))) return;
        s_gpr_s[kLo] = {a * b, lo, s_gen};
        return;
    }
    if (rt_value == 0 || b == 0.0 || (rs_value == 0x80000000u && rt_value == 0xFFFFFFFFu)) return;
    s_gpr_s[kLo] = {a / b, lo, s_gen};
}

}  // extern "C"
