// pgxp_memory.cpp — shadows through guest loads and stores, and the load-delay slot (see pgxp.h).
//
// A word load copies the memory word's shadow into the register's, a word store the other way;
// halfword loads and stores move the precise form of one half. The interpreter emulates the MIPS
// load-delay slot (the instruction after a load still sees the old register); the window below
// swaps the register's shadow in and out the same way.
#include "runtime/devices/pgxp_internal.h"

using namespace Vessik::PGXP::detail;

namespace {

// Primary opcodes, compared with the top six bits of the instruction (instruction >> 26).
enum : uint32_t {
    kLh = 0x21, kLwl = 0x22, kLw = 0x23, kLhu = 0x25, kLwr = 0x26,
    kSb = 0x28, kSh = 0x29, kSwl = 0x2A, kSw = 0x2B, kSwr = 0x2E,
};

// Copies all three parts of a register's tracking state, so later writes to the register leave the
// copy as it was.
RegisterState take(uint32_t r) { return {s_gpr[r], s_gpr_s[r], tag_of(kGprTag + r)}; }

// Counterpart of take: shadow, scalar and tag must go back together, since each describes the same
// register value. It ends in gpr_written, as the load hook does for any other change to a
// register.
void put(uint32_t r, const RegisterState& st) {
    s_gpr[r] = st.value;
    s_gpr_s[r] = st.scalar;
    tag_put(kGprTag + r, st.tag);
    gpr_written(r);
}

// A load or store that moves the whole aligned word (LWL/SWL at offset 3, LWR/SWR at offset 0).
bool whole_word(uint32_t op, uint32_t address, uint32_t full, uint32_t left, uint32_t right) {
    // At any other offset these opcodes move only some of the bytes: LWL at an address ending in 3
    // fills the register, but at one ending in 2 it brings in three bytes and keeps one old one,
    // so no single shadow describes the result.
    return op == full || (op == left && (address & 3) == 3) || (op == right && (address & 3) == 0);
}

void word_store(const Slot& w, uint32_t rt, uint32_t v) {
    // rebind gets the value actually being stored before the copy is taken, so memory receives the
    // register's shadow as it stands after that. Register 0 or a register without a current shadow
    // leaves a plain word.
    if (rt != 0 && valid(s_gpr[rt])) {
        const Slot r = gpr_slot(rt);
        rebind(r, v);
        copy_slot(w, r);
    } else {
        put_plain(w, v);
    }
    // From here on a fitting scalar overrides what was just copied. Outside CPU mode the copy is
    // final.
    if (!s_cpu_mode || rt == 0) return;
    // An exact small integer whose scalar lies within (v - 1, v + 2) becomes a precise low half.
    const PGXPScalar& s = s_gpr_s[rt];
    // For v = 5, a scalar of 5.75 gives x = 0x5C000 in 16.16 and no rounding flag, since its floor
    // is still 5. A scalar of 6.25 is also accepted, but its floor is 6, so kPgxpXRounded is set.
    // The 16-bit range keeps the high half a pure sign extension, which is why y can be taken from
    // v unchanged.
    const int32_t n = int32_t(v);
    int32_t x;
    if (!scalar_for(s, v) || n < -32768 || n > 32767 || !(s.x > n - 1.0 && s.x < n + 2.0) || !to_fixed(s.x, &x)) return;
    PGXPValue& p = *w.v;
    p.x = x;
    p.y = int32_t(v & 0xFFFF0000u);
    p.z = 0;
    // Assigned, not merged: flags that came with the copied shadow must not survive, because x and
    // y no longer come from it.
    p.flags = kPgxpX | kPgxpY | (std::floor(s.x) != double(n) ? kPgxpXRounded : 0);
    p.value = v;
    p.gen = s_gen;
    tag_clear(w.tag);
}

}  // namespace

namespace Vessik::PGXP::detail {

// The one window, shared by the calls below: prepare fills staged, arm moves it to pending, begin
// swaps pending into the register and keeps the displaced state in saved, and end puts saved back.
LoadWindow s_load_window;

void load_window_zero() { s_load_window = LoadWindow{}; }

// Replaces one half of a word's shadow and leaves the other half's value and precision alone. Used
// by the interpreter's SH and by the batch interface's halfword publication.
void publish_half(const Slot& w, uint32_t address, uint32_t h, const PGXPValue* r, bool has_x, double x) {
    PGXPValue& p = *w.v;
    const bool high = (address & 2) != 0;
    if (!valid(p)) make_plain(p, high ? h << 16 : h);
    // With p.value 0x00100020 and h 0x0033, an address with bit 1 set gives 0x00330020. The
    // precision flags of that half go first, so if neither source below fits, the half stays
    // without precision. Depth is dropped because it belonged to the old pair.
    p.value = high ? (p.value & 0x0000FFFFu) | (h << 16) : (p.value & 0xFFFF0000u) | h;
    p.flags &= high ? ~kHighHalfFlags : ~kLowHalfFlags;
    p.z = 0;
    tag_clear(w.tag);
    const uint16_t bit = high ? kPgxpY : kPgxpX;
    const uint16_t rounded = high ? kPgxpYRounded : kPgxpXRounded;
    int32_t& half = high ? p.y : p.x;
    const double n = double(lo16s(h));
    int32_t fixed;
    // The scalar is tried before the register's shadow. It must lie near the signed half: for h =
    // 0xFFFF, n is -1, so x = -0.5 is accepted as it stands, while 0.25 is accepted and marked
    // rounded because its floor is 0.
    if (has_x && x - n > -1.0 && x - n < 2.0 && to_fixed(x, &fixed)) {
        half = fixed;
        p.flags |= bit | (std::floor(x) != n ? rounded : 0);
        return;
    }
    // A halfword store takes the low 16 bits of the register, so the source is the register's X
    // even when the target is the high half. It counts only if those bits equal h.
    if (r && valid(*r) && (r->flags & kPgxpX) && !(r->flags & kPgxpUnclamped) && (r->value & 0xFFFFu) == h) {
        half = r->x;
        p.flags |= bit | ((r->flags & kPgxpXRounded) ? rounded : 0);
    }
}

}  // namespace Vessik::PGXP::detail

extern "C" {

void psx_pgxp_load(CPUState*, uint32_t instruction, uint32_t address, uint32_t value) {
    if (!g_pgxp_active) return;
    ++s_hook_stats.load;
    const uint32_t rt = (instruction >> 16) & 31;
    if (rt == 0) return;
    // A scalar counts only under the current generation, so zeroing it drops the old one on every
    // path below.
    s_gpr_s[rt].gen = 0;
    gpr_written(rt);
    const uint32_t op = instruction >> 26;
    const Slot r = gpr_slot(rt);
    if (whole_word(op, address, kLw, kLwl, kLwr)) {
        const Slot w = word_slot(address);
        if (w.v) {
            // rebind can change the memory word's shadow, so the word is logged first.
            log_word(w);
            if (valid(*w.v)) {
                rebind(w, value);
                copy_slot(r, w);
                return;
            }
        }
    } else if (op == kLh || op == kLhu) {
        // The loaded half becomes X; Y is the exact extension.
        PGXPValue& d = s_gpr[rt];
        // Starts from the extended value alone, and every early return below leaves that state. A
        // loaded 0xFFF0 has y = 0 after LHU but -65536 (-1 in 16.16) after LH.
        make_plain(d, value);
        d.y = int32_t(value & 0xFFFF0000u);
        d.flags = kPgxpY;
        tag_clear(r.tag);
        const Slot w = word_slot(address);
        if (!w.v || !valid(*w.v) || (w.v->flags & kPgxpUnclamped)) return;
        const PGXPValue& m = *w.v;
        const bool high = (address & 2) != 0;
        const uint32_t half = high ? m.value >> 16 : m.value & 0xFFFF;
        if (!(m.flags & (high ? kPgxpY : kPgxpX)) || half != (value & 0xFFFF)) return;
        // A half loaded from the upper address moves from Y to X, and its rounding flag moves with
        // it.
        d.x = high ? m.y : m.x;
        d.flags = kPgxpX | kPgxpY | ((m.flags & (high ? kPgxpYRounded : kPgxpXRounded)) ? kPgxpXRounded : 0);
        return;
    }
    // Reached by byte loads, partial LWL and LWR, and words without a current shadow.
    put_plain(r, value);
}

void psx_pgxp_store(CPUState*, uint32_t instruction, uint32_t address, uint32_t value) {
    if (!g_pgxp_active) return;
    ++s_hook_stats.store;
    const Slot w = word_slot(address);
    if (!w.v) return;
    log_word(w);
    const uint32_t op = instruction >> 26, rt = (instruction >> 16) & 31;
    PGXPValue& p = *w.v;
    // A byte store spoils the precision of the half it falls in and no other. At offset 2 the
    // shift is 16, so bits 16 to 23 of the value change and only the high half's flags are
    // cleared. A word without a current shadow needs no upkeep.
    if (op == kSb) {
        if (!valid(p)) return;
        const uint32_t shift = 8 * (address & 3);
        p.value = (p.value & ~(0xFFu << shift)) | ((value & 0xFFu) << shift);
        p.z = 0;
        p.flags &= (address & 2) ? ~kHighHalfFlags : ~kLowHalfFlags;
        tag_clear(w.tag);
    } else if (op == kSh) {
        const uint32_t h = value & 0xFFFF;
        const PGXPScalar& s = s_gpr_s[rt];
        // Only the low 16 bits must match, since only they are stored; the scalar may describe a
        // wider register value.
        const bool has_x = s_cpu_mode && rt != 0 && s.gen == s_gen && (s.value & 0xFFFF) == h;
        publish_half(w, address, h, rt != 0 ? &s_gpr[rt] : nullptr, has_x, s.x);
        store_ring_record(41, uint8_t(rt), address, value, rt != 0 ? &s_gpr[rt] : nullptr, p);
    } else if (whole_word(op, address, kSw, kSwl, kSwr)) {
        word_store(w, rt, value);
        store_ring_record(43, uint8_t(rt), address, value, rt != 0 ? &s_gpr[rt] : nullptr, p);
    } else {
        // Stores that move part of a word in another way, such as SWL at offset 1, retire the
        // whole shadow.
        p.gen = 0;
    }
}

// ---- The load-delay slot ----------------------------------------------------------------------------

int psx_pgxp_load_delay_prepare(uint32_t reg) {
    LoadWindow& w = s_load_window;
    // Cleared before the checks, so a refused prepare leaves nothing that a later arm could
    // accept.
    w.staged_reg = 0;
    if (!g_pgxp_active || reg == 0 || reg > 31) return 0;
    // Must run before the load's own hook replaces the shadow, since this is the old state that
    // the next instruction is to see.
    w.staged = take(reg);
    w.staged_reg = reg;
    return 1;
}

uint32_t psx_pgxp_load_delay_arm(uint32_t reg) {
    LoadWindow& w = s_load_window;
    w.armed = 0;
    // Arms only the register that was staged last, and uses the stage up. A refusal returns 0 and
    // leaves the window disarmed.
    if (!g_pgxp_active || reg == 0 || reg != w.staged_reg) return 0;
    w.pending = w.staged;
    w.staged_reg = 0;
    w.armed_reg = reg;
    w.armed_gen = s_gen;
    w.armed = 1;
    return s_gen;
}

void psx_pgxp_load_delay_begin(uint32_t reg) {
    LoadWindow& w = s_load_window;
    // A change of generation since arming makes the pending state stale, so no swap happens.
    if (!w.armed || w.armed_reg != reg || w.armed_gen != s_gen || !g_pgxp_active) return;
    w.saved = take(reg);
    put(reg, w.pending);
    w.swapped = 1;
}

void psx_pgxp_load_delay_end(uint32_t reg, int cancel) {
    LoadWindow& w = s_load_window;
    if (!w.armed || w.armed_reg != reg) return;
    // With cancel set, the shadow the register holds now stands and the loaded one is dropped. A
    // call for another register returns earlier and leaves the window armed.
    if (w.swapped && !cancel && w.armed_gen == s_gen) put(reg, w.saved);
    w.armed = 0;
    w.swapped = 0;
}

void psx_pgxp_load_delay_discard(void) { load_window_zero(); }

}  // extern "C"
