// dirty_ram_interp.cpp — the interpreter's entry, run loop, instruction execution and load delay.
//
// Sections:
//   1. Module state (entry table, bitmaps, counters, published run state)
//   2. Load delay slot (the shared pending-load record)
//   3. Instruction execution (`exec_one_fetched`, `exec_delay_slot`, interpreted calls)
//   4. Interrupt pumps
//   5. Entry and run loop (`dirty_ram_dispatch`)
//   6. Watched routines and small queries
//
// Registers are read and written in ctx->gpr; r0 is forced back to 0 after every instruction that
// writes a register. Memory goes through the context's bus callbacks and the timed load routines, so
// write tracking, I/O and cycle accounting see interpreted code exactly as they see compiled code.
#include "runtime/core/dirty_ram_interp.h"

#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "runtime/core/dirty_ram_interp_internal.h"
#include "runtime/core/interp_probes.h"
#include "runtime/core/interp_widescreen_sites.h"
#include "runtime/core/mod_immediate.h"
#include "runtime/devices/pgxp_activity.h"
#include "runtime/gpu/widescreen/widescreen.h"

using namespace dirty_ram_detail;

// ==================================================================================================
// 1. Module state
// ==================================================================================================

DirtyRamPcEntry g_dirty_ram_pc_table[kDirtyRamPcTableSize];
uint32_t g_dirty_ram_exec_pc_bitmap[kDirtyRamWordBitmapWords];
uint32_t g_dirty_ram_exec_page_bitmap[kDirtyRamPageBitmapWords];
uint32_t g_dirty_ram_dispatch_pc_bitmap[kDirtyRamWordBitmapWords];
uint32_t g_dirty_ram_dispatch_seg_bitmap[3 * kDirtyRamWordBitmapWords];

uint64_t g_dirty_ram_blocks_run;
uint64_t g_dirty_ram_insns_run;
uint64_t g_dirty_ram_aborts;
uint64_t g_dirty_ram_guard_yields;
uint64_t g_dirty_ram_native_handoffs;
uint64_t g_dirty_window_dispatches;
uint64_t g_dirty_ram_irq_pumps;
uint64_t g_dirty_ram_max_insns_between_pumps;

int g_dirty_interp_active;
int g_exec_phase;
int g_precise_mode;
uint32_t g_async_rfe_resume_pc;

namespace dirty_ram_detail {
uint32_t g_span_lo;
uint32_t g_span_hi;
uint64_t g_async_returns;
}  // namespace dirty_ram_detail

namespace {

// Refusal record (shared by execution and the run loop).
bool s_unsupported;
DirtyRamUnsupported s_last_unsupported;

// Delay-slot flags.
bool s_in_delay_slot;
// Set when the instruction in a delay slot raised an address error; the branch then delivers it.
bool s_delay_slot_fault;

// Published resume point for the interrupt entry.
uint32_t s_safe_resume_pc;
int s_pump_site;

uint32_t s_chain_target;
uint64_t s_pump_baseline; // g_dirty_ram_insns_run at the last pump
uint32_t s_entry_poll_counter;
uint64_t s_call_bails;

DirtyRamZeroPcLatch s_zero_pc;
uint64_t s_sentinel_entries;
uint64_t s_sentinel_outside_exception;

void refuse(uint32_t pc, uint32_t word, const char* reason) {
    s_unsupported = true;
    s_last_unsupported.pc = pc;
    s_last_unsupported.word = word;
    s_last_unsupported.reason = reason;
    ++g_dirty_ram_aborts;
}

// Environment switches, read once.
bool env_starts_with_zero(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] == '0';
}

}  // namespace

// ==================================================================================================
// 2. Load delay slot
// ==================================================================================================
//
// A load writes its register at once; the record keeps the old value so that the one instruction at
// `next` is shown the old value for its own duration. Age 0: issued, waiting for `next`; 1: the
// current instruction sees the old value; 2: issued in a branch delay slot, waiting for the branch.

namespace {

struct PendingLoad {
    uint32_t armed;
    uint32_t age;
    uint32_t rt;
    uint32_t val;
    uint32_t old;
    uint32_t next;
    uint32_t seq;
};

PendingLoad s_ld;
uint32_t s_ld_step;
bool s_ld_restored_from_state;

// PGXP's hooks do nothing while it is inactive; testing its flag first keeps the common path free of
// calls.
inline bool pgxp_on() { return g_pgxp_active != 0; }

// The widescreen site rules are asked only where the engine says they may answer: on a page that
// holds a listed site, or anywhere while a rule not listed by PC (automatic cull detection) is on.
inline bool ws_sites_at(uint32_t pc) { return __builtin_expect(g_psx_ws_interp_sites != 0, 0) && psx_ws_interp_may_apply(pc); }

// The word an instruction executes as: while a mod selects immediate values, a listed instruction
// runs with its immediate replaced. Applied once to every fetched word, before it is decoded.
__attribute__((always_inline)) inline uint32_t executed_word(uint32_t pc, uint32_t word) {
    return __builtin_expect(g_psx_mod_immediate_live != 0, 0) ? psx_mod_immediate_patch(pc, word) : word;
}

inline void ld_land(uint32_t* regs) {
    if (s_ld.armed && pgxp_on()) psx_pgxp_load_delay_end(s_ld.rt, s_ld.age != 1);
    if (s_ld.armed && s_ld.age == 1 && s_ld.rt != 0) regs[s_ld.rt] = s_ld.val;
    s_ld.armed = 0;
    s_ld.age = 0;
    regs[0] = 0;
}

inline void ld_disarm() {
    s_ld.armed = 0;
    s_ld.age = 0;
}

// Register-write rule: does the instruction `word` write register r?
bool writes_register(uint32_t word, uint32_t r) {
    uint32_t op = word >> 26;
    uint32_t rs = (word >> 21) & 31, rt = (word >> 16) & 31, rd = (word >> 11) & 31;
    switch (op) {
    case 0x00: {
        uint32_t fn = word & 63;
        bool writes = fn == 0x00 || (fn >= 0x02 && fn <= 0x04) || fn == 0x06 || fn == 0x07 ||
                      fn == 0x09 || fn == 0x10 || fn == 0x12 || (fn >= 0x20 && fn <= 0x27) ||
                      fn == 0x2A || fn == 0x2B;
        return writes && rd == r;
    }
    case 0x01: return (rt == 16 || rt == 17) && r == 31;
    case 0x03: return r == 31;
    case 0x10: return rs == 0 && rt == r;
    case 0x12: return (rs == 0 || rs == 2) && rt == r;
    default:
        if ((op >= 0x08 && op <= 0x0F) || (op >= 0x20 && op <= 0x26)) return rt == r;
        return false;
    }
}

inline bool is_lwl_lwr_into(uint32_t word, uint32_t r) {
    uint32_t op = word >> 26;
    return (op == 0x22 || op == 0x26) && ((word >> 16) & 31) == r;
}

inline bool is_syscall_or_break(uint32_t word) {
    return (word >> 26) == 0 && ((word & 63) == 0x0C || (word & 63) == 0x0D);
}

// The load-delay rule, one copy for every path that executes an instruction (the full path, the
// ALU short path and compiled code through dirty_ram_ld_delay_*):
//   begin: the instruction right after an armed load, while the register still holds the loaded
//          value, sees the register's old value (`ld_delay_slot_here`, then `ld_show_old`);
//          anything else lands the load first;
//   end:   after that instruction, its own write of the register stands, else the loaded value
//          lands (`ld_settle`).
// LWL/LWR into the register and SYSCALL/BREAK see the loaded value; ALU operations are neither.
__attribute__((always_inline)) inline bool ld_delay_slot_here(const uint32_t* regs, uint32_t pc) {
    return s_ld.age == 0 && ((s_ld.next ^ pc) & 0x1FFFFFFF) == 0 && regs[s_ld.rt] == s_ld.val;
}

__attribute__((always_inline)) inline void ld_show_old(uint32_t* regs) {
    regs[s_ld.rt] = s_ld.old;
    s_ld.age = 1;
}

__attribute__((always_inline)) inline void ld_settle(uint32_t* regs, bool wrote_register) {
    if (wrote_register) {
        if (pgxp_on()) psx_pgxp_load_delay_end(s_ld.rt, 1);
        ld_disarm(); // the instruction's own result stands
    } else {
        ld_land(regs);
    }
}

// The begin rule for any word; returns the token for the end rule (odd when the old value is shown).
__attribute__((always_inline)) inline uint32_t ld_begin(uint32_t* regs, uint32_t pc, uint32_t word) {
    if (!s_ld.armed) return 0;
    if (ld_delay_slot_here(regs, pc) && !is_lwl_lwr_into(word, s_ld.rt) && !is_syscall_or_break(word)) {
        ld_show_old(regs);
        if (pgxp_on()) psx_pgxp_load_delay_begin(s_ld.rt);
        return s_ld.seq * 2 + 1;
    }
    ld_land(regs);
    return 0;
}

__attribute__((always_inline)) inline void ld_end(uint32_t* regs, uint32_t token, uint32_t word) {
    if (!(token & 1) || !s_ld.armed || s_ld.age != 1 || s_ld.seq != (token >> 1)) return;
    ld_settle(regs, writes_register(word, s_ld.rt));
}

inline void ld_arm(uint32_t rt, uint32_t val, uint32_t old, uint32_t next, uint32_t seq, uint32_t age) {
    s_ld.armed = 1;
    s_ld.age = age;
    s_ld.rt = rt;
    s_ld.val = val;
    s_ld.old = old;
    s_ld.next = next;
    s_ld.seq = seq;
}

}  // namespace

int dirty_ram_ld_delay_stage(uint32_t* regs, uint32_t rt, uint32_t value, uint32_t next_pc) {
    if (!regs || rt == 0 || rt > 31) return 0;
    ld_land(regs);
    const bool pgxp = pgxp_on();
    const bool pgxp_wants = pgxp && psx_pgxp_load_delay_prepare(rt) != 0;
    const uint32_t old = regs[rt];
    regs[rt] = value;
    if (value == old && !pgxp_wants) return 0;
    ld_arm(rt, value, old, next_pc, ++s_ld_step, 0);
    if (pgxp) psx_pgxp_load_delay_arm(rt);
    return 1;
}

uint32_t dirty_ram_ld_delay_begin(uint32_t* regs, uint32_t pc, uint32_t word) {
    if (!regs) return 0;
    return ld_begin(regs, pc, word);
}

void dirty_ram_ld_delay_end(uint32_t* regs, uint32_t token, uint32_t word) {
    if (regs) ld_end(regs, token, word);
}

void dirty_ram_ld_delay_flush(CPUState* ctx) {
    if (ctx && s_ld.armed) ld_land(ctx->gpr);
}

void dirty_ram_ld_delay_discard() {
    if (s_ld_restored_from_state) {
        s_ld_restored_from_state = false;
        return;
    }
    psx_pgxp_load_delay_discard();
    s_ld = PendingLoad{};
}

void dirty_ram_ld_delay_save(DirtyRamLdDelaySnapshot* out) {
    if (!out) return;
    *out = {s_ld.rt, s_ld.val, s_ld.age, s_ld.armed, s_ld.old, s_ld.next, s_ld.seq};
}

void dirty_ram_ld_delay_restore(const DirtyRamLdDelaySnapshot* in) {
    if (!in) return;
    s_ld = {in->armed, in->age, in->rt, in->val, in->old, in->next, in->seq};
}

void dirty_ram_ld_delay_restore_from_state(const DirtyRamLdDelaySnapshot* in) {
    if (!in) return;
    dirty_ram_ld_delay_restore(in);
    psx_pgxp_load_delay_discard();
    s_ld_restored_from_state = true;
    s_ld.seq = ++s_ld_step; // no token issued before the restore can match
}

// ==================================================================================================
// 3. Instruction execution
// ==================================================================================================

namespace {

// Register roles for the instruction step: bit 0 rs, bit 1 rt, bit 2 rd, bit 3 r31.
constexpr uint8_t kRs = 1, kRt = 2, kRd = 4, kR31 = 8;

constexpr auto kOpRoles = [] {
    struct T { uint8_t v[64]{}; } t;
    t.v[0x01] = kRs;
    t.v[0x03] = kR31;
    t.v[0x04] = t.v[0x05] = kRs | kRt;
    t.v[0x06] = t.v[0x07] = kRs;
    for (int op = 0x08; op <= 0x0E; ++op) t.v[op] = kRs | kRt;
    t.v[0x0F] = kRt;
    for (int op = 0x20; op <= 0x26; ++op) t.v[op] = kRs;
    for (int op = 0x28; op <= 0x2B; ++op) t.v[op] = kRs | kRt;
    t.v[0x2E] = kRs | kRt;
    return t;
}();

constexpr auto kSpecialRoles = [] {
    struct T { uint8_t v[64]{}; } t;
    t.v[0x00] = t.v[0x02] = t.v[0x03] = kRt | kRd;
    t.v[0x04] = t.v[0x06] = t.v[0x07] = kRs | kRt | kRd;
    for (int fn = 0x20; fn <= 0x27; ++fn) t.v[fn] = kRs | kRt | kRd;
    t.v[0x2A] = t.v[0x2B] = kRs | kRt | kRd;
    t.v[0x08] = t.v[0x09] = kRs | kRd;
    t.v[0x10] = t.v[0x12] = kRd;
    t.v[0x11] = t.v[0x13] = kRs;
    for (int fn = 0x18; fn <= 0x1B; ++fn) t.v[fn] = kRs | kRt;
    return t;
}();

inline uint32_t roles_of(uint32_t word) {
    const uint32_t op = word >> 26;
    uint32_t roles = op == 0 ? kSpecialRoles.v[word & 63] : kOpRoles.v[op];
    if (op == 0x01 && (((word >> 16) & 0x1E) == 0x10)) roles |= kR31;
    return roles;
}

// Slot whose overlap the instruction ends: the named register, or the unused slot 32 when the role
// is absent or names r0 (r0's slot carries the overlap of a load that replaced a pending one).
inline uint32_t overlap_slot(uint32_t roles, uint32_t bit, uint32_t reg) {
    return (roles & bit) && reg ? reg : 32;
}

// Cycles charged by the instructions of a straight-line stretch and not yet handed to the batched
// charge. Nothing between two instructions reads the clock unless it goes out of the interpreter
// (the bus, the timing units, the traps, a pump), so the stretch is charged as one batch right
// before any such call; the clock then reads exactly as if every cycle had been charged one by one.
inline void charge(uint32_t n) {
    if (!g_ls_replay_active) psx_cyc_charge(n);
}

// Returns true when the charge went out to psx_cyc_charge, which may run what is due on the clock;
// a charge that only grows the batch or flushes it short of the service deadline runs nothing there
// and is made in place (psx_cyc_charge_off_clock), so a stretch or a chain of blocks goes on.
__attribute__((always_inline)) inline bool fold(uint32_t& cyc) {
    if (!cyc) return false;
    const uint32_t n = cyc;
    cyc = 0;
    if (g_ls_replay_active) return false;
    if (psx_cyc_charge_off_clock(n)) return false;
    psx_cyc_charge(n);
    return true;
}

// Instructions that may call out of the interpreter before their stretch is folded: every primary
// opcode but the branches and jumps (JAL folds in the call path), the immediate ALU group and the
// loads whose RAM fast path stays inside (their slow paths fold first); among the SPECIAL
// functions SYSCALL, BREAK, MFHI, MFLO and multiply/divide.
constexpr uint64_t kOpInside = 0xFFull << 0x08 | 0xFEull | 1ull << 0x21 | 1ull << 0x22 | 1ull << 0x23 |
                               1ull << 0x25 | 1ull << 0x26;
constexpr uint64_t kSpecialCallsOut = 1ull << 0x0C | 1ull << 0x0D | 1ull << 0x10 | 1ull << 0x12 | 0xFull << 0x18;

inline bool calls_out(uint32_t word) {
    const uint32_t op = word >> 26;
    return op == 0 ? (kSpecialCallsOut >> (word & 63)) & 1 : !((kOpInside >> op) & 1);
}

inline bool is_delayed_load(uint32_t word) {
    uint32_t op = word >> 26;
    if (op >= 0x20 && op <= 0x26) return true;
    if (op == 0x12) {
        uint32_t rs = (word >> 21) & 31;
        return rs == 0 || rs == 2;
    }
    return false;
}

// Register-to-register and immediate ALU operations: one register written from one or two
// registers (or an immediate), no memory, no call out, nothing that can fault or transfer control.
// The run loop and the delay slot execute them on a short path (`exec_alu`).
enum AluOp : uint8_t {
    kAluNone, kAluSll, kAluSrl, kAluSra, kAluSllv, kAluSrlv, kAluSrav, kAluAdd, kAluSub, kAluAnd, kAluOr,
    kAluXor, kAluNor, kAluSlt, kAluSltu, kAluAddi, kAluSlti, kAluSltiu, kAluAndi, kAluOri, kAluXori, kAluLui,
};

// What the per-instruction bookkeeping needs of a word, decoded once: the latency slots its
// instruction step clears, whether it names r31, whether it is a delayed load (into a register
// other than r0) and whether it calls out; for the ALU operations also the operation, its
// registers and its immediate (shift amount, extended immediate or LUI's value), and whether it may
// take the short path. Decoding depends on the word alone (and the short-path setting, whose change
// drops every entry), so an entry is valid whenever its word matches; entries are placed by PC so
// that a loop stays resident.
struct DecodedWord {
    uint32_t word;
    uint8_t slot[3]; // rs, rt, rd roles; 32 when absent or r0
    uint8_t flags;
    uint8_t alu;     // AluOp
    uint8_t dst, rs, rt;
    uint32_t imm;
};
constexpr uint8_t kDecR31 = 1, kDecDelayedLoad = 2, kDecCallsOut = 4, kDecStepped = 8;
constexpr uint8_t kDecShortPath = 16;  // an ALU operation that may take the short path
constexpr uint8_t kDecShortMemory = 32; // LW, LH, LHU, SW, SH or SB, which may take the short path
constexpr uint8_t kDecShortBranch = 64; // J, BEQ, BNE, BLEZ, BGTZ, BLTZ or BGEZ: a short-path transfer
// The short-path memory operations, in `DecodedWord::alu` when kDecShortMemory is set.
enum ShortMemoryOp : uint8_t { kMemLw, kMemLh, kMemLhu, kMemSw, kMemSh, kMemSb };
constexpr uint32_t kDecodedEntries = 1u << 14;

void decode_alu(uint32_t word, DecodedWord& d) {
    const uint32_t op = word >> 26;
    const uint32_t rt = (word >> 16) & 31, rd = (word >> 11) & 31;
    const uint32_t imm = word & 0xFFFF;
    const uint32_t simm = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(imm)));
    uint8_t alu = kAluNone;
    if (op == 0) {
        switch (word & 63) {
        case 0x00: alu = kAluSll; break;
        case 0x02: alu = kAluSrl; break;
        case 0x03: alu = kAluSra; break;
        case 0x04: alu = kAluSllv; break;
        case 0x06: alu = kAluSrlv; break;
        case 0x07: alu = kAluSrav; break;
        case 0x20: case 0x21: alu = kAluAdd; break;
        case 0x22: case 0x23: alu = kAluSub; break;
        case 0x24: alu = kAluAnd; break;
        case 0x25: alu = kAluOr; break;
        case 0x26: alu = kAluXor; break;
        case 0x27: alu = kAluNor; break;
        case 0x2A: alu = kAluSlt; break;
        case 0x2B: alu = kAluSltu; break;
        default: return;
        }
        d.dst = static_cast<uint8_t>(rd);
        d.imm = (word >> 6) & 31;
    } else {
        switch (op) {
        case 0x08: case 0x09: alu = kAluAddi; d.imm = simm; break;
        case 0x0A: alu = kAluSlti; d.imm = simm; break;
        case 0x0B: alu = kAluSltiu; d.imm = simm; break;
        case 0x0C: alu = kAluAndi; d.imm = imm; break;
        case 0x0D: alu = kAluOri; d.imm = imm; break;
        case 0x0E: alu = kAluXori; d.imm = imm; break;
        case 0x0F: alu = kAluLui; d.imm = imm << 16; break;
        default: return;
        }
        d.dst = static_cast<uint8_t>(rt);
    }
    d.alu = alu;
    d.rs = static_cast<uint8_t>((word >> 21) & 31);
    d.rt = static_cast<uint8_t>(rt);
}

// Whether ALU operations decode as able to take the short path (dirty_ram_set_short_path).
bool s_short_path_on = true;

DecodedWord decode_word(uint32_t word) {
    const uint32_t roles = roles_of(word);
    const uint32_t op = word >> 26;
    DecodedWord d{word,
                  {static_cast<uint8_t>(overlap_slot(roles, kRs, (word >> 21) & 31)),
                   static_cast<uint8_t>(overlap_slot(roles, kRt, (word >> 16) & 31)),
                   static_cast<uint8_t>(overlap_slot(roles, kRd, (word >> 11) & 31))},
                  0, kAluNone, 0, 0, 0, 0};
    if (roles & kR31) d.flags |= kDecR31;
    if (is_delayed_load(word) && ((word >> 16) & 31) != 0) d.flags |= kDecDelayedLoad;
    if (calls_out(word)) d.flags |= kDecCallsOut;
    if (op < 0x20 || op > 0x26) d.flags |= kDecStepped; // LB..LWR time themselves in the load paths
    decode_alu(word, d);
    if (d.alu != kAluNone && s_short_path_on) d.flags |= kDecShortPath;
    if (s_short_path_on) {
        int mem = -1;
        switch (op) {
        case 0x23: mem = kMemLw; break;
        case 0x21: mem = kMemLh; break;
        case 0x25: mem = kMemLhu; break;
        case 0x2B: mem = kMemSw; break;
        case 0x29: mem = kMemSh; break;
        case 0x28: mem = kMemSb; break;
        default: break;
        }
        const bool branch = op == 0x02 || (op >= 0x04 && op <= 0x07) || (op == 0x01 && ((word >> 16) & 31) <= 1);
        if (branch) {
            d.flags |= kDecShortBranch;
            d.rs = static_cast<uint8_t>((word >> 21) & 31);
            d.rt = static_cast<uint8_t>((word >> 16) & 31);
            d.imm = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(word & 0xFFFF))) << 2;
        }
        if (mem >= 0) {
            d.flags |= kDecShortMemory;
            d.alu = static_cast<uint8_t>(mem);
            d.rs = static_cast<uint8_t>((word >> 21) & 31);
            d.rt = d.dst = static_cast<uint8_t>((word >> 16) & 31);
            d.imm = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(word & 0xFFFF)));
        }
    }
    return d;
}

DecodedWord s_decoded[kDecodedEntries] = {};
// Every entry holds the decoding of word 0 at first (and after a setting changes how words decode),
// so that no entry needs a separate valid mark.
void forget_decoded_words() {
    const DecodedWord zero = decode_word(0);
    for (DecodedWord& d : s_decoded) d = zero;
}
const bool s_decoded_ready = (forget_decoded_words(), true);

inline const DecodedWord& decoded(uint32_t pc, uint32_t word) {
    DecodedWord& d = s_decoded[(pc >> 2) & (kDecodedEntries - 1)];
    if (__builtin_expect(d.word != word, 0)) d = decode_word(word);
    return d;
}

// The instruction step of every instruction other than LB..LWR: consume load overlap or charge one
// cycle, end the overlap of every register the instruction names, retire the load in flight.
__attribute__((always_inline)) inline void instruction_step(CPUState* c, const DecodedWord& d, uint32_t& cyc) {
    uint8_t& left = c->load_latency_left[c->latency_reg];
    if (left == 0) {
        ++cyc;
    } else {
        --left;
    }
    uint8_t* lat = c->load_latency_left;
    lat[d.slot[0]] = 0;
    lat[d.slot[1]] = 0;
    lat[d.slot[2]] = 0;
    if (d.flags & kDecR31) lat[31] = 0;
    const uint32_t p = c->pending_load_reg;
    lat[p] = static_cast<uint8_t>(c->pending_load_latency);
    c->last_load_reg = static_cast<uint8_t>(p);
    // With no load in flight (slot 32) the overlap register and the pending slot stay as they are.
    if (__builtin_expect(p != 32, 0)) {
        c->latency_reg = static_cast<uint8_t>(c->latency_reg | (p & 31));
        c->pending_load_reg = 32;
    }
}

// Timing of a word or halfword load served straight from RAM: the timed-load bookkeeping with the
// base register as read mask and the RAM access cost, without the poll-proof charge.
__attribute__((always_inline)) inline void timed_ram_load_bookkeeping(CPUState* c, uint32_t rt, uint32_t rs, uint32_t& cyc) {
    uint32_t n = 0;
    uint8_t& left = c->load_latency_left[c->latency_reg];
    if (left) {
        --left;
    } else {
        n = 1;
    }
    if (rs) c->load_latency_left[rs] = 0;
    uint32_t p = c->pending_load_reg == rt ? 0 : c->pending_load_reg;
    c->load_latency_left[p] = static_cast<uint8_t>(c->pending_load_latency);
    c->latency_reg = static_cast<uint8_t>(c->latency_reg | (p & 31));
    c->last_load_reg = static_cast<uint8_t>(p);
    c->pending_load_reg = 32;
    c->load_latency_left[c->latency_reg] = 0;
    c->latency_reg = 0;
    constexpr uint32_t kRamCost = 5;
    c->pending_load_latency = kRamCost;
    n += kRamCost + (p == 32 ? 2 : 0);
    c->pending_load_reg = static_cast<uint8_t>(rt);
    cyc += n;
}

bool s_load_delay_known;
bool s_load_delay_on;

inline bool load_timing_on() {
    if (!s_load_delay_known) {
        s_load_delay_on = psx_load_delay_enabled() != 0;
        s_load_delay_known = true;
    }
    return s_load_delay_on;
}

// Instruction cache: the full fetch while the model is undecided, one tag compare while it is on.
__attribute__((always_inline)) inline void icache_fetch(CPUState* c, uint32_t pc, uint32_t& cyc) {
    if (g_psx_icache_active > 0) {
        if (g_psx_icache_tv[(pc >> 2) & 0x3FF] != pc) {
            fold(cyc);
            psx_icache_fetch_miss(c, pc);
        }
    } else if (g_psx_icache_active < 0) {
        fold(cyc);
        psx_icache_fetch(c, pc);
    }
}

// Something watches loads on the bus (lockstep, data-shard recording, the debug server's RAM read
// watch), so none may be taken straight from RAM.
inline bool ram_loads_watched() { return g_ls_mode | g_ls_replay_active | g_ds_recording | g_ram_read_watch_active; }
// A load served straight from RAM: aligned, in RAM, and nothing that watches loads on the bus.
inline bool ram_fast_path(uint32_t addr, uint32_t align_mask) {
    return addr < 0xC0000000u && !(addr & 0x1F800000) && !(addr & align_mask) && !ram_loads_watched();
}

__attribute__((always_inline)) inline uint32_t load_word(CPUState* c, uint32_t addr, uint32_t rt, uint32_t rs, uint32_t& cyc) {
    if (ram_fast_path(addr, 3)) {
        if (load_timing_on()) timed_ram_load_bookkeeping(c, rt, rs, cyc);
        ++psx_hr_runtime_fast_loads[2];
        uint32_t v;
        std::memcpy(&v, g_psx_ram + (addr & g_psx_ram_mask), 4);
        return v;
    }
    fold(cyc);
    return psx_cyc_load_word_slow(c, addr, rt, 1u << rs);
}

__attribute__((always_inline)) inline uint32_t load_half(CPUState* c, uint32_t addr, uint32_t rt, uint32_t rs, uint32_t& cyc) {
    if (ram_fast_path(addr, 1)) {
        if (load_timing_on()) timed_ram_load_bookkeeping(c, rt, rs, cyc);
        ++psx_hr_runtime_fast_loads[1];
        uint16_t v;
        std::memcpy(&v, g_psx_ram + (addr & g_psx_ram_mask), 2);
        return v;
    }
    fold(cyc);
    return psx_cyc_load_half_slow(c, addr, rt, 1u << rs);
}

// Stores through the context's writers; the default writer's plain RAM store is made in place.
__attribute__((always_inline)) inline void store_word(CPUState* c, uint32_t addr, uint32_t v) {
    if (c->write_word != &psx_write_word || !psx_ram_store_plain<uint32_t>(addr, v)) c->write_word(addr, v);
}
__attribute__((always_inline)) inline void store_half(CPUState* c, uint32_t addr, uint16_t v) {
    if (c->write_half != &psx_write_half || !psx_ram_store_plain<uint16_t>(addr, v)) c->write_half(addr, v);
}
__attribute__((always_inline)) inline void store_byte(CPUState* c, uint32_t addr, uint8_t v) {
    if (c->write_byte != &psx_write_byte || !psx_ram_store_plain<uint8_t>(addr, v)) c->write_byte(addr, v);
}

// Address error (AdEL 4 / AdES 5): the only exceptions the interpreter raises itself.
int address_error(CPUState* c, uint32_t pc, uint32_t addr, uint32_t code) {
    uint32_t sr = c->cop0[PSX_COP0_SR];
    c->cop0[PSX_COP0_BADVADDR] = addr;
    c->cop0[PSX_COP0_EPC] = pc;
    c->cop0[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr << 2) & 0x3Fu);
    c->cop0[PSX_COP0_CAUSE] = (c->cop0[PSX_COP0_CAUSE] & 0x7FFFFF83u) | (code << 2);
    c->next_pc = (sr & (1u << 22)) ? 0xBFC00180u : 0x80000080u;
    if (s_in_delay_slot) s_delay_slot_fault = true;
    return 1;
}

// Executed-word and executed-page bits. Write tracking clears a page's word bits together with its
// page bit, so a word whose bit is already set needs no second store.
inline void set_exec_bits(uint32_t pc) {
    const uint32_t phys = pc & 0x1FFFFFFF;
    if (phys < g_psx_ram_size && !(phys & 3)) {
        const uint32_t w = phys >> 2;
        uint32_t& word_bits = g_dirty_ram_exec_pc_bitmap[w >> 5];
        const uint32_t bit = 1u << (w & 31);
        if (word_bits & bit) return;
        word_bits |= bit;
        const uint32_t page = phys >> 12;
        g_dirty_ram_exec_page_bitmap[page >> 5] |= 1u << (page & 31);
    }
}

// Words no program keeps as code: all ones, as never-written or erased memory reads, and all ones
// with bit 1 clear, which fill and guard patterns use. A jump into such memory is refused as fill
// before the decodability test is asked.
inline bool is_fill_word(uint32_t w) { return w == 0xFFFFFFFFu || w == 0xFFFFFFFDu; }

bool first_word_interpretable(uint32_t pc) {
    uint32_t off = ram_offset_of(pc);
    if (off + 4 > g_psx_ram_size) return false;
    uint32_t w;
    std::memcpy(&w, g_psx_ram + off, 4);
    return !is_fill_word(w) && dirty_ram_word_decodable(w);
}

// The callee of an interpreted call is followed by the interpreter itself when it lies in RAM above
// the kernel on a dirty page.
bool callee_is_interpreted(uint32_t target, bool is_jal) {
    if (target & 0x1F800000) return false;
    uint32_t off = (target & 0x1FFFFFFF) & g_psx_ram_mask;
    if (off <= 0xFFFF || off >= g_psx_ram_size || !dirty_ram_is_dirty(target)) return false;
    return !is_jal || first_word_interpretable(target);
}

// The return address of a call that ran natively: pump it as a block boundary and, unless the check
// moved elsewhere, continue inside the same run.
int continue_after_native_call(CPUState* c, uint32_t ret, uint32_t* seq_next) {
    if (dirty_ram_pump_boundary(c, ret, kPumpAfterNativeCall)) return 1;
    c->next_pc = 0;
    *seq_next = ret;
    return 0;
}

// JAL, and JALR linking through r31, after the link write and the delay slot. Returns the result of
// the call instruction; `path` receives how the call was carried out (the call-return watch's codes).
int interpreted_call(CPUState* c, uint32_t pc, uint32_t target, bool is_jal, uint32_t* seq_next,
                     uint32_t& path) {
    if (g_precise_mode || g_ls_replay_active || in_forced_span(target)) {
        path = 1;
        c->next_pc = target;
        return 1;
    }
    const uint32_t ret = pc + 8;
    const uint32_t sp = c->gpr[29];
    // Native code sees registers as they are: a load from the delay slot has simply landed. The
    // record is kept aside so that a callee the interpreter follows still shows its first
    // instruction the old value.
    const PendingLoad held = s_ld;
    if (s_ld.armed && s_ld.age == 2) ld_disarm();
    c->next_pc = 0;
    bool ran = false;
    if (g_psx_func_override_hook && g_psx_func_override_hook(c, target & 0x1FFFFFFF)) {
        ran = true;
        path = 6;
        if (g_psx_call_bail || c->next_pc != 0) return 1;
    }
    if (!ran && overlay_loader_call_native(c, target) != 0) {
        ran = true;
        if (g_psx_call_bail) {
            path = 7;
            return 1;
        }
        if (c->next_pc != 0) {
            path = 8;
            return 1;
        }
        path = 10;
    }
    if (!ran) {
        if (callee_is_interpreted(target, is_jal)) {
            s_ld = held; // nothing ran since the delay slot
            path = 14;
            c->next_pc = target;
            return 1;
        }
        // Nonlocal call through the dispatcher; it answers for its own return.
        int saved_phase = g_exec_phase;
        g_exec_phase = 3;
        c->next_pc = 0;
        psx_dispatch_call(c, target, ret);
        g_exec_phase = saved_phase;
        if (g_psx_call_bail) {
            path = 11;
            return 1;
        }
        if (c->next_pc != 0) {
            path = 12;
            return 1;
        }
        path = 13;
        const int result = continue_after_native_call(c, ret, seq_next);
        if (result) path |= 0x100;
        return result;
    }
    if (c->gpr[31] != ret || c->gpr[29] != sp) {
        g_psx_call_bail = 1;
        ++s_call_bails;
        psx_bail_record(ret, sp, c->gpr[31], c->gpr[29]);
        c->next_pc = c->gpr[31];
        if (path == 10) path = 9;
        return 1;
    }
    const int result = continue_after_native_call(c, ret, seq_next);
    if (result) path |= 0x100;
    return result;
}

// A link write by the instruction in a load's delay slot: as for any other register write there,
// the instruction's own result stands and the load is dropped (the branch's delay slot must not
// land it over the link).
inline void write_link(uint32_t* r, uint32_t reg, uint32_t value) {
    r[reg] = value;
    if (__builtin_expect(s_ld.armed && s_ld.age == 1 && s_ld.rt == reg, 0)) {
        if (pgxp_on()) psx_pgxp_load_delay_end(reg, 1);
        ld_disarm();
    }
}

inline bool is_control_transfer(uint32_t word) {
    uint32_t op = word >> 26;
    if (op >= 0x01 && op <= 0x07) return true;
    return op == 0 && ((word & 63) == 0x08 || (word & 63) == 0x09);
}

// The value of an ALU operation (`d.alu` set) from rs's value `a` and rt's value `b`. ADD, ADDI and
// SUB behave as ADDU, ADDIU and SUBU: no overflow exception.
__attribute__((always_inline)) inline uint32_t alu_value_of(uint32_t alu, uint32_t k, uint32_t a, uint32_t b) {
    switch (alu) {
    case kAluSll: return b << k;
    case kAluSrl: return b >> k;
    case kAluSra: return static_cast<uint32_t>(static_cast<int32_t>(b) >> k);
    case kAluSllv: return b << (a & 31);
    case kAluSrlv: return b >> (a & 31);
    case kAluSrav: return static_cast<uint32_t>(static_cast<int32_t>(b) >> (a & 31));
    case kAluAdd: return a + b;
    case kAluSub: return a - b;
    case kAluAnd: return a & b;
    case kAluOr: return a | b;
    case kAluXor: return a ^ b;
    case kAluNor: return ~(a | b);
    case kAluSlt: return static_cast<int32_t>(a) < static_cast<int32_t>(b);
    case kAluSltu: return a < b;
    case kAluAddi: return a + k;
    case kAluSlti: return static_cast<int32_t>(a) < static_cast<int32_t>(k);
    case kAluSltiu: return a < k;
    case kAluAndi: return a & k;
    case kAluOri: return a | k;
    case kAluXori: return a ^ k;
    default: return k; // LUI
    }
}

__attribute__((always_inline)) inline uint32_t alu_value(const DecodedWord& d, uint32_t a, uint32_t b) {
    return alu_value_of(d.alu, d.imm, a, b);
}

// The short path may run an ALU operation only while PGXP and lockstep replays are off and no
// widescreen site rule may apply on pc's page: it makes none of their calls. Callers test this once
// per page stretch and keep to it while nothing calls out.
inline bool alu_path_allowed(uint32_t pc) { return !pgxp_on() && !g_ls_replay_active && !ws_sites_at(pc); }

// The executed-word and executed-page bits of pc, through `page_bits` (null, or the executed-word
// bits of pc's page, which then lies in RAM with pc aligned) when the caller has them.
__attribute__((always_inline)) inline void note_executed(uint32_t pc, uint32_t* page_bits) {
    if (!page_bits) {
        set_exec_bits(pc);
        return;
    }
    const uint32_t w = (pc >> 2) & 1023;
    const uint32_t bits = page_bits[w >> 5], bit = 1u << (w & 31);
    if (!(bits & bit)) {
        page_bits[w >> 5] = bits | bit;
        const uint32_t page = (pc & 0x1FFFFFFF) >> 12;
        g_dirty_ram_exec_page_bitmap[page >> 5] |= 1u << (page & 31);
    }
}

// An ALU operation (`d.alu` set) with everything `exec_one` does for it, in the same order: the
// load-delay prologue, the execution bits, the instruction cache, the instruction step, the
// operation and the load-delay epilogue. An ALU operation is never LWL/LWR, SYSCALL or BREAK, arms
// no load and writes exactly `d.dst`, which is what the begin and end rules ask of it.
// `page_bits` is null or the executed-word bits of pc's page, which then lies in RAM (pc aligned).
// `kFetched`: the caller knows that pc's executed bit is set and its cache tag matches, so that
// neither step has anything to do.
template <bool kFetched = false>
__attribute__((always_inline)) inline void exec_alu(CPUState* c, uint32_t pc, const DecodedWord& d, uint32_t& cyc,
                                                    uint32_t* page_bits = nullptr) {
    ++s_ld_step;
    uint32_t* r = c->gpr;
    bool shows_old = false;
    if (__builtin_expect(s_ld.armed, 0)) {
        if (ld_delay_slot_here(r, pc)) {
            ld_show_old(r);
            shows_old = true;
        } else {
            ld_land(r);
        }
    }
    if (!kFetched) {
        note_executed(pc, page_bits);
        icache_fetch(c, pc, cyc);
    }
    instruction_step(c, d, cyc);
    r[d.dst] = alu_value(d, r[d.rs], r[d.rt]);
    r[0] = 0;
    if (__builtin_expect(shows_old, 0)) ld_settle(r, d.dst == s_ld.rt);
}

// A run of ALU operations from `pc` in one short-path stretch (PCs below `end`), each with exactly
// what `exec_alu` does for it, entered only while no load is armed or in flight (`pending_load_reg`
// 32) and the overlap register is not slot 32. Then no instruction step retires a load or moves the
// overlap register: each one consumes an overlap or charges a cycle and clears the latency slots it
// names, and the load-delay step count and the retired slot are settled once for the whole run,
// since nothing between two of its instructions reads them. The run stops before a word that is no
// short-path ALU operation, at `end`, at the instruction guard (`budget` instructions) and before an
// instruction cache miss, which the caller's own path then takes. Returns the count run.
// The loop proper, one copy with the instruction cache's tag test and one without; `stop` is the
// first PC it must not run. (Kept inline: a call per run costs more than it saves.)
template <bool kIcacheOn>
__attribute__((always_inline)) inline uint32_t alu_run_loop(CPUState* c, uint32_t pc, uint32_t stop, const uint8_t* page_words,
                                        uint32_t* page_bits, uint32_t& charged) {
    uint32_t* r = c->gpr;
    uint8_t* lat = c->load_latency_left;
    uint8_t& left = lat[c->latency_reg];
    const uint32_t first = pc;
    uint32_t cycles = 0;
    while (pc < stop) {
        uint32_t word;
        std::memcpy(&word, page_words + (pc & 0xFFF), 4);
        // A copy: the byte stores to the latency slots below could otherwise alias the entry.
        const DecodedWord d = decoded(pc, word);
        if (!(d.flags & kDecShortPath)) break;
        if (kIcacheOn && g_psx_icache_tv[(pc >> 2) & 0x3FF] != pc) break;
        const uint32_t w = (pc >> 2) & 1023;
        if (__builtin_expect(!(page_bits[w >> 5] & (1u << (w & 31))), 0)) note_executed(pc, page_bits);
        if (left == 0) {
            ++cycles;
        } else {
            --left;
        }
        lat[d.slot[0]] = 0;
        lat[d.slot[1]] = 0;
        lat[d.slot[2]] = 0;
        if (d.flags & kDecR31) lat[31] = 0;
        r[d.dst] = alu_value(d, r[d.rs], r[d.rt]);
        r[0] = 0;
        pc += 4;
    }
    charged = cycles;
    return (pc - first) >> 2;
}

__attribute__((always_inline)) inline uint32_t exec_alu_run(CPUState* c, uint32_t pc, uint32_t end, const uint8_t* page_words,
                                                            uint32_t* page_bits, uint32_t budget, uint32_t& cyc) {
    if (s_ld.armed || c->pending_load_reg != 32 || c->latency_reg >= 32 || g_psx_icache_active < 0 || !page_bits)
        return 0;
    // PCs stay far below 2^32 here (RAM, and at most a million instructions ahead).
    const uint32_t stop = budget < (end - pc) / 4 ? pc + 4 * budget : end;
    uint32_t charged = 0;
    const uint32_t n = g_psx_icache_active > 0 ? alu_run_loop<true>(c, pc, stop, page_words, page_bits, charged)
                                               : alu_run_loop<false>(c, pc, stop, page_words, page_bits, charged);
    if (n) {
        s_ld_step += n;
        cyc += charged;
        c->load_latency_left[32] = static_cast<uint8_t>(c->pending_load_latency);
        c->last_load_reg = 32;
    }
    return n;
}

// The value of a short-path LW, LH or LHU (`alu`: ShortMemoryOp) served from RAM, counted.
__attribute__((always_inline)) inline uint32_t ram_load_short(uint32_t alu, uint32_t addr) {
    if (alu == kMemLw) {
        ++psx_hr_runtime_fast_loads[2];
        uint32_t v;
        std::memcpy(&v, g_psx_ram + (addr & g_psx_ram_mask), 4);
        return v;
    }
    ++psx_hr_runtime_fast_loads[1];
    uint16_t v;
    std::memcpy(&v, g_psx_ram + (addr & g_psx_ram_mask), 2);
    return alu == kMemLh ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v))) : v;
}

// The store of a short-path SW, SH or SB (`alu`: ShortMemoryOp) through the context's writer, the
// default writer's plain RAM store made in place. True when it went out through a writer.
__attribute__((always_inline)) inline bool store_short(CPUState* c, uint32_t alu, uint32_t addr, uint32_t v) {
    switch (alu) {
    case kMemSw:
        if (c->write_word != &psx_write_word || !psx_ram_store_plain<uint32_t>(addr, v)) {
            c->write_word(addr, v);
            return true;
        }
        return false;
    case kMemSh:
        if (c->write_half != &psx_write_half || !psx_ram_store_plain<uint16_t>(addr, static_cast<uint16_t>(v))) {
            c->write_half(addr, static_cast<uint16_t>(v));
            return true;
        }
        return false;
    default:
        if (c->write_byte != &psx_write_byte || !psx_ram_store_plain<uint8_t>(addr, static_cast<uint8_t>(v))) {
            c->write_byte(addr, static_cast<uint8_t>(v));
            return true;
        }
        return false;
    }
}

// A word or halfword load served from RAM, or a byte, halfword or word store, with everything
// `exec_one` does for it, in the same order, on the short path's terms (PGXP, lockstep replays, the
// widescreen rules and immediate patching off). It declines (0, nothing done) when a load is
// still pending, when the access is misaligned, or when a load would leave the RAM fast path; the
// instruction then takes the full path. Otherwise 1, or 2 when a store went out through a writer
// other than the plain RAM store, after which the stretch must end, or 3 when a store's charge of
// the stretch's cycles went out to the clock (the stretch may go on; a cached block ends there).
// `kFetched` as for `exec_alu`.
template <bool kFetched = false>
__attribute__((always_inline)) inline int exec_mem_short(CPUState* c, uint32_t pc, const DecodedWord& d, uint32_t& cyc,
                                                         uint32_t* page_bits) {
    uint32_t* r = c->gpr;
    if (s_ld.armed) return 0;
    const uint32_t addr = r[d.rs] + d.imm;
    const uint32_t rt = d.rt;
    if (d.alu <= kMemLhu) {
        const bool word = d.alu == kMemLw;
        if (!ram_fast_path(addr, word ? 3 : 1)) return 0;
        const uint32_t my_step = ++s_ld_step;
        const uint32_t before = r[rt];
        if (!kFetched) note_executed(pc, page_bits);
        if (load_timing_on()) timed_ram_load_bookkeeping(c, rt, d.rs, cyc);
        const uint32_t value = ram_load_short(d.alu, addr);
        r[rt] = value;
        r[0] = 0;
        if (rt != 0 && r[rt] != before) {
            ld_arm(rt, r[rt], before, pc + 4, my_step, 0);
            ++s_ld_step;
        }
        return 1;
    }
    if ((d.alu == kMemSw && (addr & 3)) || (d.alu == kMemSh && (addr & 1))) return 0;
    ++s_ld_step;
    if (!kFetched) {
        note_executed(pc, page_bits);
        icache_fetch(c, pc, cyc);
    }
    instruction_step(c, d, cyc);
    const bool clock_ran = fold(cyc);
    g_debug_last_store_pc = pc;
    const bool left_ram = store_short(c, d.alu, addr, r[rt]);
    return left_ram ? 2 : clock_ran ? 3 : 1;
}

template <bool kDelaySlot>
__attribute__((always_inline)) inline int exec_one(CPUState* c, uint32_t pc, uint32_t word, const DecodedWord& d,
                                                   uint32_t* seq_next, uint32_t& cyc);
template <bool kFetched>
__attribute__((always_inline)) inline void branch_short(CPUState* c, uint32_t pc, uint32_t word, const DecodedWord& d,
                                                        const DecodedWord& ds, uint32_t& cyc, uint32_t* page_bits,
                                                        uint32_t* ds_page_bits);

// A branch or J without a link whose delay slot is a short-path ALU operation, with everything
// `exec_one` does for it, in the same order: the load-delay step (no load is pending), the executed
// bits, the instruction cache and step, the decision on the registers before the delay slot, the
// delay slot as `delay_slot` runs it, and the destination in next_pc. It declines (false, nothing
// done) whenever the full path could do anything more: a pending load, immediate patching, PGXP,
// a lockstep replay or a widescreen rule at either PC, or any other delay-slot instruction.
// A PC below `alu_end` lies in the run loop's current short-path stretch, whose page (RAM, words at
// `page_words`, executed-word bits at `page_bits`) already passed those tests.
__attribute__((always_inline)) inline bool exec_branch_short(CPUState* c, uint32_t pc, uint32_t word, const DecodedWord& d,
                                                             uint32_t& cyc, uint32_t alu_end, const uint8_t* page_words,
                                                             uint32_t* page_bits) {
    if (s_ld.armed) return false;
    const bool in_stretch = pc < alu_end;
    if (!in_stretch && (g_psx_mod_immediate_live || !alu_path_allowed(pc))) return false;
    const uint32_t ds_pc = pc + 4;
    const bool ds_in_stretch = ds_pc < alu_end;
    uint32_t ds_word;
    if (ds_in_stretch) {
        std::memcpy(&ds_word, page_words + (ds_pc & 0xFFF), 4);
    } else {
        // A delay slot beyond RAM is read through the bus, which the full path then does once.
        const uint32_t off = ram_offset_of(ds_pc);
        if ((ds_pc & 0x1F800000) || off + 4 > g_psx_ram_size) return false;
        std::memcpy(&ds_word, g_psx_ram + off, 4);
    }
    const DecodedWord ds = decoded(ds_pc, ds_word);
    if (!(ds.flags & kDecShortPath) || (!ds_in_stretch && !alu_path_allowed(ds_pc))) return false;
    branch_short<false>(c, pc, word, d, ds, cyc, in_stretch ? page_bits : nullptr, ds_in_stretch ? page_bits : nullptr);
    return true;
}

// The branch proper of `exec_branch_short`, once it accepted the branch and its delay slot `ds`
// (`kFetched` as for `exec_alu`, for both words).
template <bool kFetched>
__attribute__((always_inline)) inline void branch_short(CPUState* c, uint32_t pc, uint32_t word, const DecodedWord& d,
                                                        const DecodedWord& ds, uint32_t& cyc, uint32_t* page_bits,
                                                        uint32_t* ds_page_bits) {
    const uint32_t ds_pc = pc + 4;
    ++s_ld_step;
    if (!kFetched) {
        note_executed(pc, page_bits);
        icache_fetch(c, pc, cyc);
    }
    instruction_step(c, d, cyc);
    const uint32_t* r = c->gpr;
    const uint32_t op = word >> 26;
    const int32_t a = static_cast<int32_t>(r[d.rs]);
    bool taken;
    switch (op) {
    case 0x01: taken = (d.rt & 1) ? a >= 0 : a < 0; break;
    case 0x02: taken = true; break;
    case 0x04: taken = r[d.rs] == r[d.rt]; break;
    case 0x05: taken = r[d.rs] != r[d.rt]; break;
    case 0x06: taken = a <= 0; break;
    default: taken = a > 0; break;
    }
    const uint32_t target = op == 0x02 ? ((pc + 4) & 0xF0000000u) | ((word & 0x03FFFFFF) << 2) : pc + 4 + d.imm;
    s_delay_slot_fault = false;
    exec_alu<kFetched>(c, ds_pc, ds, cyc, ds_page_bits);
    ++g_dirty_ram_insns_run;
    c->next_pc = taken ? target : pc + 8;
}



// Cached blocks: the short-path operations from a PC on, decoded once. A block is the longest run
// of short-path ALU operations and short-path loads and stores from its first PC, closed by a
// short-path branch whose delay slot is a short-path ALU operation, all on one page and short of
// its last word (whose successor lies on the next page), at most `kBlockOps` words. It runs where
// its first PC lies in the run loop's short-path stretch, the whole block below the stretch's end,
// and only when it needs none of the per-word work: every word is unchanged (compared at each entry,
// so that a store into the code, by any writer, is seen on the next pass), every word's executed
// bit is set and, with the instruction cache model on, every word's tag matches (checked again only
// when the tags changed since). Then each operation does exactly what its short path does, less the
// executed bit and the tag test, which have nothing to do; nothing inside a block calls out of the
// interpreter but a store (through its writer, or the charge of the stretch's cycles before it),
// after which the block ends and the next word takes its own path again. An operation whose short
// path declines (a load while another is pending, an access off the RAM fast path) ends the block
// before it, nothing done. A block entered in its middle is another block, cached under that PC.
constexpr uint32_t kBlockOps = 32;
constexpr uint32_t kBlockEntries = 1024;

// A block's plan: its operations resolved at build time into one form each, for the planned path
// (`run_block`), which computes their values and replays their timing from a record. An
// ALU operation's form is its AluOp (kAluNone: one that writes r0, which leaves nothing); the
// others follow.
enum BlockOpKind : uint8_t {
    kBopLand = kAluLui + 1,         // after a load's ALU delay slot: the loaded value lands (`aux`)
    kBopLw,
    kBopLoadHalf,                   // LH or LHU (`alu`: ShortMemoryOp)
    kBopStore,                      // SW, SH or SB (`alu`: ShortMemoryOp; `aux`: the block's store number)
    kBopBne,                        // the closing branch's decision
    kBopBeq,
    kBopBranch,                     // the other closing branches (`alu`: the primary opcode)
    kBopEndTransfer,                // after the closing branch's delay slot
    kBopEnd,                        // the end of a block that closes without a branch
};
struct BlockOp {
    uint8_t kind;
    uint8_t dst, rs, rt;
    uint32_t imm;
    uint8_t alu;
    uint8_t index;      // the operation's place in the block
    uint8_t aux;        // kBopLand: the loaded register; kBopStore: the store's number
    uint8_t flags;
};
// A load whose delay slot is no ALU operation: it writes its register at once, and its record
// must show it armed. (Else its register keeps the old value for the delay slot to see.)
constexpr uint8_t kBopArms = 1;
// The operation follows a load into a register other than r0, which may have left its record armed.
constexpr uint8_t kBopAfterLoad = 2;

// The latency state an operation's timing reads and writes: CPUState's load_latency_left[33],
// latency_reg, last_load_reg, pending_load_reg and pending_load_latency, which lie together.
constexpr size_t kLatencyStateBytes = 40;
static_assert(offsetof(CPUState, pending_load_latency) + sizeof(uint32_t) - offsetof(CPUState, load_latency_left) ==
              kLatencyStateBytes);
// Taken from the whole object, not from the first array, whose bounds the 40 bytes run past.
inline uint8_t* latency_state(CPUState* c) {
    return reinterpret_cast<uint8_t*>(c) + offsetof(CPUState, load_latency_left);
}

// A block's timing from one latency state at its entry (`key`): the state and the cycles its
// operations leave at each store (where the stretch's cycles are handed to the batched charge, and
// where anything outside may look at the state) and at its end. The timing of every operation
// depends on the latency state, the operation and the load timing setting (fixed once read) alone,
// never on a register's or memory's value, so a block entered with the same state leaves the same
// states and cycles at the same points, whatever it computes.
constexpr uint32_t kBlockTimedStores = 8; // a block with more stores runs word by word
constexpr uint32_t kBlockTimingWays = 2;  // entry states remembered per block
struct BlockTiming {
    alignas(8) uint8_t key[kLatencyStateBytes];
    uint8_t at_end[kLatencyStateBytes];
    uint8_t at_store[kBlockTimedStores][kLatencyStateBytes];
    uint32_t cycles_to_store[kBlockTimedStores]; // since the entry or the store before
    uint32_t cycles_to_end;                      // since the entry or the last store
};

struct CachedBlock {
    uint32_t pc;                // first PC; 0: free slot
    uint32_t n;                 // operations, the closing branch's delay slot included; 0: none here
    uint32_t icache_generation; // tag generation at which every word's tag last matched
    bool icache_known;          // icache_generation holds such a generation
    bool ends_in_branch;
    uint8_t bits_at;            // first word of the page's executed-word bits the block covers
    uint32_t bits_mask[2];      // the block's bits in that word and the next
    uint32_t words[kBlockOps];  // the words as decoded (the first word even when n is 0)
    DecodedWord ops[kBlockOps];
    // From each ALU operation on: how many ALU operations follow in a row (itself included), and
    // the latency slots (registers 1 to 31) they name; for each operation the slots it names.
    uint8_t alu_run[kBlockOps];
    uint32_t alu_run_slots[kBlockOps];
    uint32_t slots[kBlockOps];
    uint8_t alu_run_keep[kBlockOps][32]; // alu_run_slots as a byte mask over slots 0-31: 0 clears
    // The plan (n operations, lands, and the closing kBopEndTransfer or kBopEnd); false when the
    // block has too many stores to be timed from a record, nothing to run, or plans are off.
    bool planned;
    bool has_loads;
    bool load_timing; // the load timing setting (fixed once read) the timings follow
    BlockOp plan[kBlockOps + kBlockOps / 2 + 1]; // a land after at most every other operation
    mutable BlockTiming timing[kBlockTimingWays];
    mutable const BlockTiming* timing_last; // the one that served last
    mutable uint8_t timing_next;            // the way the next new entry state replaces
};
CachedBlock s_blocks[kBlockEntries];
bool s_blocks_on = true;
// Whether cached blocks run on their plans (dirty_ram_set_block_plans).
bool s_block_plans_on = true;
bool s_block_chain_on = true; // dirty_ram_set_block_chain

void forget_blocks() {
    for (CachedBlock& b : s_blocks) b.pc = 0;
}

// The words the block was decoded from still stand at `at` (the host address of its first PC).
inline bool block_words_match(const CachedBlock& b, const uint8_t* at) {
    return std::memcmp(b.words, at, 4 * (b.n ? b.n : 1)) == 0;
}

inline bool is_short_load(const DecodedWord& d) { return (d.flags & kDecShortMemory) && d.alu <= kMemLhu; }

// The plan of a built block. A load into a register other than r0 whose delay slot is an ALU
// operation leaves its register alone and the delay slot runs on the old value; a land then
// writes the loaded value, unless the delay slot wrote the register itself. Such a load needs no
// armed record, since its delay slot settles the record within the block before anything can
// look at it.
void plan_block(CachedBlock& b) {
    b.planned = false;
    b.has_loads = false;
    // No entry state matches a key naming no overlap slot (see `plan_holds`).
    for (BlockTiming& t : b.timing) t.key[offsetof(CPUState, latency_reg) - offsetof(CPUState, load_latency_left)] = 0xFF;
    b.timing_next = 0;
    b.timing_last = &b.timing[0];
    if (b.n == 0) return;
    uint32_t stores = 0;
    BlockOp* next = b.plan;
    for (uint32_t k = 0; k < b.n; ++k) {
        const DecodedWord& d = b.ops[k];
        BlockOp& op = *next++;
        op = BlockOp{kAluNone, d.dst, d.rs, d.rt, d.imm, d.alu, static_cast<uint8_t>(k), 0, 0};
        const bool after_load = k > 0 && is_short_load(b.ops[k - 1]) && b.ops[k - 1].rt != 0;
        if (after_load) op.flags |= kBopAfterLoad;
        if (b.ends_in_branch && k == b.n - 2) {
            const uint32_t opcode = d.word >> 26;
            op.kind = opcode == 0x05 ? kBopBne : opcode == 0x04 ? kBopBeq : kBopBranch;
            op.alu = static_cast<uint8_t>(opcode);
            op.imm = opcode == 0x02 ? (d.word & 0x03FFFFFF) << 2 : d.imm;
        } else if (d.flags & kDecShortPath) {
            op.kind = d.dst ? d.alu : static_cast<uint8_t>(kAluNone);
            if (after_load && d.dst != b.ops[k - 1].rt)
                *next++ = BlockOp{kBopLand, 0, 0, 0, 0, 0, static_cast<uint8_t>(k), b.ops[k - 1].rt, 0};
        } else if (is_short_load(d)) {
            op.kind = d.alu == kMemLw ? kBopLw : kBopLoadHalf;
            b.has_loads = true;
            // (A closing branch is no ALU operation, so its decision never takes the delay-slot form.)
            if (!(k + 1 < b.n && (b.ops[k + 1].flags & kDecShortPath))) op.flags |= kBopArms;
        } else {
            if (stores == kBlockTimedStores) return;
            op.kind = kBopStore;
            op.aux = static_cast<uint8_t>(stores++);
        }
    }
    *next = BlockOp{b.ends_in_branch ? kBopEndTransfer : kBopEnd, 0, 0, 0, 0, 0, static_cast<uint8_t>(b.n), 0, 0};
    b.load_timing = b.has_loads && load_timing_on();
    b.planned = s_block_plans_on;
}

void build_block(CachedBlock& b, uint32_t pc, const uint8_t* page_words) {
    b.pc = pc;
    b.n = 0;
    b.icache_known = false;
    b.ends_in_branch = false;
    constexpr uint32_t kLastWord = 0xFFC;
    uint32_t at = pc & 0xFFF;
    std::memcpy(&b.words[0], page_words + at, 4);
    while (b.n < kBlockOps && at < kLastWord) {
        uint32_t word;
        std::memcpy(&word, page_words + at, 4);
        const DecodedWord d = decode_word(word);
        if (d.flags & (kDecShortPath | kDecShortMemory)) {
            b.words[b.n] = word;
            b.ops[b.n++] = d;
            at += 4;
            continue;
        }
        if ((d.flags & kDecShortBranch) && b.n + 2 <= kBlockOps && at + 4 < kLastWord) {
            uint32_t ds_word;
            std::memcpy(&ds_word, page_words + at + 4, 4);
            const DecodedWord ds = decode_word(ds_word);
            if (ds.flags & kDecShortPath) {
                b.words[b.n] = word;
                b.ops[b.n++] = d;
                b.words[b.n] = ds_word;
                b.ops[b.n++] = ds;
                b.ends_in_branch = true;
            }
        }
        break;
    }
    uint32_t run = 0, run_slots = 0;
    for (uint32_t k = b.n; k-- > 0;) {
        const DecodedWord& d = b.ops[k];
        uint32_t named = (d.flags & kDecR31) ? 1u << 31 : 0;
        for (const uint8_t slot : d.slot)
            if (slot < 32) named |= 1u << slot;
        b.slots[k] = named;
        if ((d.flags & kDecShortPath) && !(b.ends_in_branch && k == b.n - 1)) {
            ++run;
            run_slots |= named;
        } else {
            run = 0;
            run_slots = 0;
        }
        b.alu_run[k] = static_cast<uint8_t>(run);
        b.alu_run_slots[k] = run_slots;
        for (uint32_t slot = 0; slot < 32; ++slot) b.alu_run_keep[k][slot] = ((run_slots >> slot) & 1) ? 0 : 0xFF;
    }
    plan_block(b);
    const uint32_t first = (pc >> 2) & 1023;
    b.bits_at = static_cast<uint8_t>(first >> 5);
    const uint64_t mask = ((b.n >= 64 ? ~0ull : (1ull << b.n) - 1)) << (first & 31);
    b.bits_mask[0] = static_cast<uint32_t>(mask);
    b.bits_mask[1] = static_cast<uint32_t>(mask >> 32);
}

// The block's per-word work has nothing to do: executed bits set, tags matching. A load fetches
// nothing through the instruction cache (its short and full paths alike), so its tag is not asked:
// the tag of a load that opens a line stays invalid when the line was filled from a later word.
inline bool block_fetched(CachedBlock& b, const uint32_t* page_bits) {
    const uint32_t m0 = b.bits_mask[0], m1 = b.bits_mask[1];
    if ((page_bits[b.bits_at] & m0) != m0 || (m1 && (page_bits[b.bits_at + 1] & m1) != m1)) return false;
    if (g_psx_icache_active == 0) return true;
    if (g_psx_icache_active < 0) return false;
    if (b.icache_known && b.icache_generation == g_psx_icache_generation) return true;
    for (uint32_t k = 0; k < b.n; ++k) {
        const uint32_t at = b.pc + 4 * k;
        const bool load = (b.ops[k].flags & kDecShortMemory) && b.ops[k].alu <= kMemLhu;
        if (!load && g_psx_icache_tv[(at >> 2) & 0x3FF] != at) return false;
    }
    b.icache_generation = g_psx_icache_generation;
    b.icache_known = true;
    return true;
}

enum class BlockEnd { Ran, Declined, StoreLeft, ClockRan, Transfer };
struct BlockResult {
    uint32_t ops; // operations run, a delay slot included
    BlockEnd end;
};
// Packed in one register: a returned structure would go through the stack, where its narrow
// stores and the caller's wide load stall the pipeline.
inline uint32_t block_result(uint32_t ops, BlockEnd end) { return ops | static_cast<uint32_t>(end) << 8; }
inline BlockResult block_result_of(uint32_t packed) { return {packed & 0xFF, static_cast<BlockEnd>(packed >> 8)}; }

uint64_t s_block_timing_replays; // timings replayed for a new entry state

// Replays the timing of the block's first `upto` operations from the latency state `from`, each
// step by the same routine its word-by-word short path uses, on a scratch state. With `record`,
// notes the state and the cycles at each store and at the end. Leaves the state in `out` (when
// given) and returns the cycles since the last store before `upto`, or since the entry.
uint32_t replay_block_timing(const CachedBlock& b, const uint8_t* from, uint32_t upto, BlockTiming* record,
                             uint8_t* out) {
    static CPUState scratch;
    std::memcpy(latency_state(&scratch), from, kLatencyStateBytes);
    uint32_t cyc = 0, stores = 0;
    for (uint32_t k = 0; k < upto; ++k) {
        const DecodedWord& d = b.ops[k];
        if (is_short_load(d)) {
            if (b.load_timing) timed_ram_load_bookkeeping(&scratch, d.rt, d.rs, cyc);
            continue;
        }
        instruction_step(&scratch, d, cyc);
        if (d.flags & kDecShortMemory) { // a store
            if (record) {
                std::memcpy(record->at_store[stores], latency_state(&scratch), kLatencyStateBytes);
                record->cycles_to_store[stores] = cyc;
            }
            ++stores;
            cyc = 0; // the store's fold hands them on
        }
    }
    if (record) {
        std::memcpy(record->at_end, latency_state(&scratch), kLatencyStateBytes);
        record->cycles_to_end = cyc;
    }
    if (out) std::memcpy(out, latency_state(&scratch), kLatencyStateBytes);
    return cyc;
}

inline uint64_t eight_bytes_at(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline bool same_latency_state(const uint8_t* a, const uint8_t* b) {
    static_assert(kLatencyStateBytes == 40);
    return ((eight_bytes_at(a) ^ eight_bytes_at(b)) | (eight_bytes_at(a + 8) ^ eight_bytes_at(b + 8)) |
            (eight_bytes_at(a + 16) ^ eight_bytes_at(b + 16)) | (eight_bytes_at(a + 24) ^ eight_bytes_at(b + 24)) |
            (eight_bytes_at(a + 32) ^ eight_bytes_at(b + 32))) == 0;
}

// The block's timing from c's latency state: a remembered one (the one that served last is
// tried first), or a new one replayed now.
[[gnu::noinline]] const BlockTiming& new_block_timing(const CachedBlock& b, const uint8_t* state) {
    for (const BlockTiming& t : b.timing) {
        if (same_latency_state(t.key, state)) {
            b.timing_last = &t;
            return t;
        }
    }
    BlockTiming& t = b.timing[b.timing_next];
    b.timing_next = static_cast<uint8_t>((b.timing_next + 1) % kBlockTimingWays);
    b.timing_last = &t;
    ++s_block_timing_replays;
    std::memcpy(t.key, state, kLatencyStateBytes);
    replay_block_timing(b, t.key, b.n, &t, nullptr);
    return t;
}
inline const BlockTiming& block_timing(CPUState* c, const CachedBlock& b) {
    const uint8_t* state = latency_state(c);
    return same_latency_state(b.timing_last->key, state) ? *b.timing_last : new_block_timing(b, state);
}

// The planned path may run a block entered in a state where its plan holds: no load record armed
// (or aged by a restore), r0 zero, an overlap register naming a slot, PGXP off and, for a block
// with loads, nothing that watches loads (`ram_loads_watched`). None of it can change inside the
// block before a call out, after which the block ends.
inline bool plan_holds(const CPUState* c, const CachedBlock& b) {
    if (s_ld.armed | s_ld.age | c->gpr[0] || c->latency_reg >= 32 || pgxp_on()) return false;
    return !b.has_loads || !ram_loads_watched();
}

// A planned block's operation `k` declined (see `run_block_words`): the state and the cycles as
// the operations before it leave them, replayed from the entry's.
[[gnu::cold, gnu::noinline]] uint32_t planned_decline(CPUState* c, const CachedBlock& b, const BlockTiming& t, uint32_t k,
                                                      uint32_t cyc, uint32_t step, uint32_t counted, uint32_t* cyc_io) {
    *cyc_io = cyc + replay_block_timing(b, t.key, k, nullptr, latency_state(c));
    s_ld_step = step + k;
    g_dirty_ram_insns_run += k - counted;
    return block_result(k, BlockEnd::Declined);
}

template <uint32_t kAlu>
__attribute__((always_inline)) inline void planned_alu(uint32_t* r, const BlockOp& op) {
    r[op.dst] = alu_value_of(kAlu, op.imm, r[op.rs], r[op.rt]);
}

[[gnu::noinline]] uint32_t run_block_words(CPUState* c, const CachedBlock& b, uint32_t* cyc_io, uint32_t* page_bits);

// Runs a block that may run (see above), on its plan when the plan holds, else word by word.
// On its plan the values of its operations are computed one by one, in the same order as
// `run_block_words` computes them, and their timing is taken from `t`, the block's timing from
// this entry's latency state. Everything outside the interpreter sees the same: the latency state
// and the load-delay step count are set exactly before each store (whose charge or writer may look
// at them) and at the end, the cycles reach the batched charge at the same stores in the same
// amounts, the executed-operation count grows at the same points. Inside the block nothing looks
// at them: no operation calls out but a store, and the block ends after any call out. A declined
// operation ends the block before it with the state replayed to that point.
// Of the load record only what stays visible is kept: a load whose delay slot is the next
// operation leaves the record disarmed after it, so it notes the load's fields and never arms.
// Kept out of line: in a function of its own the operations' loop keeps its state in registers
// (and the handler table holds the addresses of its labels). `cyc_io`: the stretch's cycles, in
// and out.
[[gnu::noinline]] uint32_t run_block(CPUState* c, const CachedBlock& b, uint32_t* cyc_io, uint32_t* page_bits) {
    if (!b.planned || !plan_holds(c, b)) return run_block_words(c, b, cyc_io, page_bits);
    const BlockTiming& t = block_timing(c, b);
    uint32_t* r = c->gpr;
    uint32_t cyc = *cyc_io;
    uint32_t step = s_ld_step; // the step count before the block, plus one for each load that armed
    uint32_t counted = 0;      // operations already in g_dirty_ram_insns_run
    uint32_t ld_val = 0;       // the value of the last load that left its register alone
    // Threaded dispatch: each operation's handler jumps to the next one's itself, so that each
    // has an indirect jump of its own to predict. In BlockOpKind's order.
    static const void* const kHandler[] = {
        &&at_kAluNone, &&at_kAluSll, &&at_kAluSrl, &&at_kAluSra, &&at_kAluSllv, &&at_kAluSrlv, &&at_kAluSrav,
        &&at_kAluAdd, &&at_kAluSub, &&at_kAluAnd, &&at_kAluOr, &&at_kAluXor, &&at_kAluNor, &&at_kAluSlt,
        &&at_kAluSltu, &&at_kAluAddi, &&at_kAluSlti, &&at_kAluSltiu, &&at_kAluAndi, &&at_kAluOri,
        &&at_kAluXori, &&at_kAluLui, &&at_kBopLand, &&at_kBopLw, &&at_kBopLoadHalf, &&at_kBopStore,
        &&at_kBopBne, &&at_kBopBeq, &&at_kBopBranch, &&at_kBopEndTransfer, &&at_kBopEnd};
    static_assert(sizeof kHandler / sizeof *kHandler == kBopEnd + 1);
    const BlockOp* op = b.plan;
    goto* kHandler[op->kind];
    at_kAluNone: goto* kHandler[(++op)->kind];
    at_kAluSll: planned_alu<kAluSll>(r, *op); goto* kHandler[(++op)->kind];
    at_kAluSrl: planned_alu<kAluSrl>(r, *op); goto* kHandler[(++op)->kind];
    at_kAluSra: planned_alu<kAluSra>(r, *op); goto* kHandler[(++op)->kind];
    at_kAluSllv: planned_alu<kAluSllv>(r, *op); goto* kHandler[(++op)->kind];
    at_kAluSrlv: planned_alu<kAluSrlv>(r, *op); goto* kHandler[(++op)->kind];
    at_kAluSrav: planned_alu<kAluSrav>(r, *op); goto* kHandler[(++op)->kind];
    at_kAluAdd: planned_alu<kAluAdd>(r, *op); goto* kHandler[(++op)->kind];
    at_kAluSub: planned_alu<kAluSub>(r, *op); goto* kHandler[(++op)->kind];
    at_kAluAnd: planned_alu<kAluAnd>(r, *op); goto* kHandler[(++op)->kind];
    at_kAluOr: planned_alu<kAluOr>(r, *op); goto* kHandler[(++op)->kind];
    at_kAluXor: planned_alu<kAluXor>(r, *op); goto* kHandler[(++op)->kind];
    at_kAluNor: planned_alu<kAluNor>(r, *op); goto* kHandler[(++op)->kind];
    at_kAluSlt: planned_alu<kAluSlt>(r, *op); goto* kHandler[(++op)->kind];
    at_kAluSltu: planned_alu<kAluSltu>(r, *op); goto* kHandler[(++op)->kind];
    at_kAluAddi: planned_alu<kAluAddi>(r, *op); goto* kHandler[(++op)->kind];
    at_kAluSlti: planned_alu<kAluSlti>(r, *op); goto* kHandler[(++op)->kind];
    at_kAluSltiu: planned_alu<kAluSltiu>(r, *op); goto* kHandler[(++op)->kind];
    at_kAluAndi: planned_alu<kAluAndi>(r, *op); goto* kHandler[(++op)->kind];
    at_kAluOri: planned_alu<kAluOri>(r, *op); goto* kHandler[(++op)->kind];
    at_kAluXori: planned_alu<kAluXori>(r, *op); goto* kHandler[(++op)->kind];
    at_kAluLui: planned_alu<kAluLui>(r, *op); goto* kHandler[(++op)->kind];
    at_kBopLand: r[op->aux] = ld_val; goto* kHandler[(++op)->kind];
    at_kBopLw:
    at_kBopLoadHalf: {
        if ((op->flags & kBopAfterLoad) && s_ld.armed) return planned_decline(c, b, t, op->index, cyc, step, counted, cyc_io);
        const uint32_t addr = r[op->rs] + op->imm;
        const bool word = op->kind == kBopLw;
        if (addr >= 0xC0000000u || (addr & 0x1F800000) || (addr & (word ? 3 : 1))) // as in ram_fast_path
            return planned_decline(c, b, t, op->index, cyc, step, counted, cyc_io);
        const uint32_t value = ram_load_short(word ? static_cast<uint32_t>(kMemLw) : op->alu, addr);
        const uint32_t rt = op->rt;
        if (rt) {
            const uint32_t old = r[rt];
            const bool arms = op->flags & kBopArms;
            if (arms) r[rt] = value;
            ld_val = value;
            if (value != old) {
                s_ld.rt = rt;
                s_ld.val = value;
                s_ld.old = old;
                s_ld.next = b.pc + 4 * op->index + 4;
                s_ld.seq = step + op->index + 1;
                if (arms) s_ld.armed = 1; // age stays 0: issued, waiting for next
                ++step;
            }
        }
        goto* kHandler[(++op)->kind];
    }
    at_kBopStore: {
        if ((op->flags & kBopAfterLoad) && s_ld.armed) return planned_decline(c, b, t, op->index, cyc, step, counted, cyc_io);
        const uint32_t addr = r[op->rs] + op->imm;
        if ((op->alu == kMemSw && (addr & 3)) || (op->alu == kMemSh && (addr & 1)))
            return planned_decline(c, b, t, op->index, cyc, step, counted, cyc_io);
        const uint32_t k = op->index;
        g_dirty_ram_insns_run += k - counted; // a store may call out
        s_ld_step = step + k + 1;
        std::memcpy(latency_state(c), t.at_store[op->aux], kLatencyStateBytes);
        cyc += t.cycles_to_store[op->aux];
        const bool clock_ran = fold(cyc);
        g_debug_last_store_pc = b.pc + 4 * k;
        const bool left_ram = store_short(c, op->alu, addr, r[op->rt]);
        g_dirty_ram_insns_run += 1;
        counted = k + 1;
        if (left_ram || clock_ran) {
            *cyc_io = cyc;
            return block_result(k + 1, left_ram ? BlockEnd::StoreLeft : BlockEnd::ClockRan);
        }
        goto* kHandler[(++op)->kind];
    }
    at_kBopBne:
    at_kBopBeq:
    at_kBopBranch: {
        if ((op->flags & kBopAfterLoad) && s_ld.armed) return planned_decline(c, b, t, op->index, cyc, step, counted, cyc_io);
        // Decided on the registers before the delay slot, which the next operation runs;
        // nothing reads next_pc before the block ends.
        const uint32_t pc = b.pc + 4 * op->index;
        const int32_t a = static_cast<int32_t>(r[op->rs]);
        bool taken;
        if (op->kind == kBopBne) {
            taken = r[op->rs] != r[op->rt];
        } else if (op->kind == kBopBeq) {
            taken = r[op->rs] == r[op->rt];
        } else {
            switch (op->alu) {
            case 0x01: taken = (op->rt & 1) ? a >= 0 : a < 0; break;
            case 0x02: taken = true; break;
            case 0x06: taken = a <= 0; break;
            default: taken = a > 0; break;
            }
        }
        const uint32_t target = op->alu == 0x02 ? ((pc + 4) & 0xF0000000u) | op->imm : pc + 4 + op->imm;
        c->next_pc = taken ? target : pc + 8;
        s_delay_slot_fault = false;
        goto* kHandler[(++op)->kind];
    }
    at_kBopEndTransfer: {
        // The run loop counts a closing branch as any transfer; its delay slot is counted here.
        const uint32_t n = op->index;
        std::memcpy(latency_state(c), t.at_end, kLatencyStateBytes);
        *cyc_io = cyc + t.cycles_to_end;
        s_ld_step = step + n;
        g_dirty_ram_insns_run += n - 1 - counted;
        return block_result(n, BlockEnd::Transfer);
    }
    at_kBopEnd: {
        const uint32_t n = op->index;
        std::memcpy(latency_state(c), t.at_end, kLatencyStateBytes);
        *cyc_io = cyc + t.cycles_to_end;
        s_ld_step = step + n;
        g_dirty_ram_insns_run += n - counted;
        return block_result(n, BlockEnd::Ran);
    }
}

// Runs a block one operation after another, each with exactly what its short path does (the
// reference for the planned path). It counts its operations into g_dirty_ram_insns_run,
// each before anything calls out after it as the stretch does one by one, all but a closing
// branch, which the run loop counts as any transfer (its delay slot is counted here).
// `cyc_io`: the stretch's cycles, in and out.
[[gnu::noinline]] uint32_t run_block_words(CPUState* c, const CachedBlock& b, uint32_t* cyc_io, uint32_t* page_bits) {
    const uint32_t n = b.n;
    uint32_t cyc = *cyc_io;
    auto done_with = [&](uint32_t ops, BlockEnd end) {
        *cyc_io = cyc;
        return block_result(ops, end);
    };
    uint32_t counted = 0; // operations already in g_dirty_ram_insns_run
    auto count_to = [&](uint32_t k) {
        g_dirty_ram_insns_run += k - counted;
        counted = k;
    };
    uint32_t k = 0;
    while (k < n) {
        const DecodedWord& d = b.ops[k];
        if (d.flags & kDecShortPath) {
            // A lone operation costs less on its own than a run's settling.
            if (b.alu_run[k] < 2 || s_ld.armed || c->pending_load_reg != 32 || c->latency_reg >= 32) {
                exec_alu<true>(c, b.pc + 4 * k, d, cyc);
                ++k;
                continue;
            }
            // A run of ALU operations with no load armed or in flight. Each would consume a cycle
            // of overlap from the overlap register's slot or charge one, then clear the slots it
            // names; nothing else in the run touches the slots, so their state after it follows
            // from the first operation that names the overlap register, and the whole run settles
            // the slots, the cycles and the load-delay step count once.
            const uint32_t m = b.alu_run[k];
            uint32_t* r = c->gpr;
            uint8_t* lat = c->load_latency_left;
            const uint32_t reg = c->latency_reg;
            const uint32_t overlap = lat[reg];
            uint32_t naming = m; // the first operation of the run that names reg
            if ((b.alu_run_slots[k] >> reg) & 1) {
                naming = 0;
                while (!((b.slots[k + naming] >> reg) & 1)) ++naming;
            }
            uint32_t overlap_left;
            if (naming == m) {
                cyc += m > overlap ? m - overlap : 0;
                overlap_left = overlap > m ? overlap - m : 0;
            } else {
                cyc += (naming + 1 > overlap ? naming + 1 - overlap : 0) + (m - 1 - naming);
                overlap_left = 0;
            }
            for (const uint32_t end = k + m; k < end; ++k) {
                const DecodedWord& op = b.ops[k];
                r[op.dst] = alu_value_of(op.alu, op.imm, r[op.rs], r[op.rt]);
                r[0] = 0;
            }
            uint64_t slots[4], keep[4];
            std::memcpy(slots, lat, sizeof slots);
            std::memcpy(keep, b.alu_run_keep[k - m], sizeof keep);
            for (int w = 0; w < 4; ++w) slots[w] &= keep[w];
            std::memcpy(lat, slots, sizeof slots);
            lat[reg] = static_cast<uint8_t>(overlap_left);
            s_ld_step += m;
            lat[32] = static_cast<uint8_t>(c->pending_load_latency);
            c->last_load_reg = 32;
            continue;
        }
        const DecodedWord& op = d;
        if (op.flags & kDecShortMemory) {
            const bool store = op.alu > kMemLhu;
            if (store) count_to(k); // a store may call out
            const int done = exec_mem_short<true>(c, b.pc + 4 * k, op, cyc, page_bits);
            if (!done) {
                count_to(k);
                return done_with(k, BlockEnd::Declined);
            }
            ++k;
            if (store) count_to(k);
            if (done == 2) return done_with(k, BlockEnd::StoreLeft);
            if (done == 3) return done_with(k, BlockEnd::ClockRan);
            continue;
        }
        count_to(k);
        if (s_ld.armed) return done_with(k, BlockEnd::Declined);
        branch_short<true>(c, b.pc + 4 * k, op.word, op, b.ops[k + 1], cyc, nullptr, nullptr);
        return done_with(k + 2, BlockEnd::Transfer);
    }
    count_to(n);
    return done_with(n, BlockEnd::Ran);
}

// The delay slot of the branch at `pc`, on the branch's own stretch of cycles: a control transfer
// there is refused and not executed; otherwise it runs with both delay-slot flags set and counts as
// one interpreted instruction.
__attribute__((always_inline)) inline void delay_slot(CPUState* c, uint32_t pc, uint32_t& cyc) {
    const uint32_t word = executed_word(pc, fetch_word(c, pc));
    if (is_control_transfer(word)) {
        refuse(pc, word, "control-transfer in delay slot");
        return;
    }
    const DecodedWord& d = decoded(pc, word);
    if ((d.flags & kDecShortPath) && alu_path_allowed(pc)) {
        exec_alu(c, pc, d, cyc); // nothing in it reads the delay-slot flags
        ++g_dirty_ram_insns_run;
        return;
    }
    const bool saved = s_in_delay_slot;
    s_in_delay_slot = true;
    uint32_t ignored;
    exec_one<true>(c, pc, word, d, &ignored, cyc);
    ++g_dirty_ram_insns_run;
    s_in_delay_slot = saved;
}

// Runs the delay slot of the branch at `pc`. An address error there is delivered as the R3000 does:
// EPC is the branch, Cause bit 31 (branch delay) is set and execution goes to the vector, so the
// handler can re-run the branch. `go_on` is false when the branch must not go on (refusal or
// fault). The stretch's cycles go in and come back by value, so that the caller's count can stay
// in a register.
struct DelaySlotResult {
    uint32_t cyc;
    bool go_on;
};
__attribute__((always_inline)) inline DelaySlotResult run_delay_slot(CPUState* c, uint32_t pc, uint32_t cyc) {
    s_delay_slot_fault = false;
    delay_slot(c, pc + 4, cyc);
    if (__builtin_expect(s_delay_slot_fault, 0)) {
        s_delay_slot_fault = false;
        c->cop0[PSX_COP0_EPC] = pc;
        c->cop0[PSX_COP0_CAUSE] |= 0x80000000u;
        return {cyc, false};
    }
    return {cyc, !s_unsupported};
}

__attribute__((always_inline)) inline bool run_delay_slot_of(CPUState* c, uint32_t pc, uint32_t& cyc) {
    const DelaySlotResult r = run_delay_slot(c, pc, cyc);
    cyc = r.cyc;
    return r.go_on;
}

// JAL, and JALR through r31: the call proper, on a folded stretch.
__attribute__((always_inline)) inline int call_from(CPUState* c, uint32_t pc, uint32_t target, bool is_jal, uint32_t* seq_next, uint32_t& cyc) {
    fold(cyc);
    uint32_t path = 0;
    return interpreted_call(c, pc, target, is_jal, seq_next, path);
}

// A JALR whose PC lies in the call-return watch window, after its delay slot: recorded before and
// after the call with the path it took.
// The caller folds the stretch first.
int watched_jalr(CPUState* c, uint32_t pc, uint32_t target, uint32_t rd, uint32_t* seq_next) {
    const uint32_t slot = callret_before(c, pc, target);
    uint32_t path = 14;
    int result = 1;
    if (rd == 31) {
        result = interpreted_call(c, pc, target, false, seq_next, path);
    } else {
        c->next_pc = target;
    }
    callret_after(c, slot, result ? c->next_pc : *seq_next, path);
    return result;
}

// The instructions that leave the interpreter anyway (traps, multiply/divide, coprocessors, the
// merging stores) and the refusals, kept out of the hot switch so that the common instructions
// compile to a small loop.
[[gnu::noinline]] int execute_rare(CPUState* c, uint32_t pc, uint32_t word) {
    uint32_t* r = c->gpr;
    const uint32_t op = word >> 26;
    const uint32_t rs = (word >> 21) & 31, rt = (word >> 16) & 31, rd = (word >> 11) & 31;
    const uint32_t simm = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(word & 0xFFFF)));
    const bool pgxp = pgxp_on();

    switch (op) {
    case 0x00: {
        const uint32_t fn = word & 63;
        const uint32_t a = r[rs], b = r[rt];
        switch (fn) {
        case 0x0C:
            c->next_pc = pc;
            psx_syscall(c);
            r[0] = 0;
            return c->next_pc != 0 ? 1 : 0;
        case 0x0D:
            if (!s_in_delay_slot) {
                ld_land(r);
                if (psx_break_enter_guest_vector(c, pc)) return 1;
            }
            psx_break(c, word >> 6, pc);
            return 1;
        case 0x10: psx_muldiv_stall(c); r[rd] = c->hi; break;
        case 0x12: psx_muldiv_stall(c); r[rd] = c->lo; break;
        case 0x18: {
            int64_t p = static_cast<int64_t>(static_cast<int32_t>(r[rs])) * static_cast<int32_t>(r[rt]);
            c->lo = static_cast<uint32_t>(p);
            c->hi = static_cast<uint32_t>(static_cast<uint64_t>(p) >> 32);
            psx_muldiv_set(c, psx_mult_latency_s(static_cast<int32_t>(r[rs])));
            break;
        }
        case 0x19: {
            uint64_t p = static_cast<uint64_t>(r[rs]) * r[rt];
            c->lo = static_cast<uint32_t>(p);
            c->hi = static_cast<uint32_t>(p >> 32);
            psx_muldiv_set(c, psx_mult_latency_u(r[rs]));
            break;
        }
        case 0x1A: {
            const int32_t n = static_cast<int32_t>(r[rs]), d = static_cast<int32_t>(r[rt]);
            if (d == 0) {
                c->lo = n >= 0 ? 0xFFFFFFFFu : 1u;
                c->hi = static_cast<uint32_t>(n);
            } else if (static_cast<uint32_t>(n) == 0x80000000u && d == -1) {
                c->lo = 0x80000000u;
                c->hi = 0;
            } else {
                c->lo = static_cast<uint32_t>(n / d);
                c->hi = static_cast<uint32_t>(n % d);
            }
            psx_muldiv_set(c, 37);
            break;
        }
        case 0x1B: {
            const uint32_t n = r[rs], d = r[rt];
            if (d == 0) {
                c->lo = 0xFFFFFFFFu;
                c->hi = n;
            } else {
                c->lo = n / d;
                c->hi = n % d;
            }
            psx_muldiv_set(c, 37);
            break;
        }
        default: return 0; // the undefined SPECIAL functions do nothing
        }
        r[0] = 0;
        if (pgxp) {
            if (fn >= 0x18) {
                psx_pgxp_muldiv(c, word, c->hi, c->lo, a, b);
            } else {
                psx_pgxp_alu(c, word, r[rd], a, b);
            }
        }
        return 0;
    }
    case 0x10: {
        if (rs == 0 || rs == 2) {
            r[rt] = c->cop0[rd];
            c->pending_load_reg = static_cast<uint8_t>(rt);
            c->pending_load_latency = 0;
            r[0] = 0;
            return 0;
        }
        if (rs == 4 || rs == 6) {
            if (rd == PSX_COP0_CAUSE) {
                c->cop0[rd] = (c->cop0[rd] & ~0x300u) | (r[rt] & 0x300u);
            } else {
                c->cop0[rd] = r[rt];
            }
            if (rd == PSX_COP0_SR || rd == PSX_COP0_CAUSE) {
                const uint32_t sr = c->cop0[PSX_COP0_SR];
                if ((c->cop0[PSX_COP0_CAUSE] & sr & 0x300u) && (sr & 1)) {
                    c->next_pc = pc + 4;
                    s_safe_resume_pc = pc + 4;
                    psx_check_interrupts(c);
                    s_safe_resume_pc = 0;
                    if (c->next_pc != pc + 4) return 1;
                    c->next_pc = 0;
                }
            }
            r[0] = 0;
            return 0;
        }
        if (rs == 16 && (word & 63) == 0x10) {
            const uint32_t sr = c->cop0[PSX_COP0_SR];
            c->cop0[PSX_COP0_SR] = (sr & ~0xFu) | ((sr >> 2) & 0xFu);
            psx_rfe_mark_escape();
            return 0;
        }
        refuse(pc, word, "COP0 op");
        return 1;
    }
    case 0x12: {
        if (rs & 0x10) {
            g_gte_command_pc = pc;
            gte_execute(c, word & 0x1FFFFFF);
            return 0;
        }
        switch (rs) {
        case 0:
            psx_gte_read(c, rt);
            r[rt] = ws_sites_at(pc) ? interp_ws_load(pc, word, gte_read_data(c, rd)) : gte_read_data(c, rd);
            break;
        case 2: r[rt] = gte_read_ctrl(c, rd); break;
        case 4: psx_gte_stall(c); gte_write_data(c, rd, r[rt]); break;
        case 6: gte_write_ctrl(c, rd, r[rt]); break;
        default: refuse(pc, word, "COP2 op"); return 1;
        }
        const uint32_t value = r[rt];
        r[0] = 0;
        if (pgxp) psx_pgxp_cop2(c, word, value, 0);
        return 0;
    }
    case 0x2A:
    case 0x2E: { // SWL and SWR merge rt into the aligned word
        const uint32_t addr = r[rs] + simm;
        g_debug_last_store_pc = pc;
        const uint32_t v = r[rt];
        const uint32_t aligned = addr & ~3u;
        const uint32_t k = addr & 3;
        const uint32_t mem = c->read_word(aligned);
        uint32_t merged;
        if (op == 0x2A) {
            const uint32_t mask = 0xFFFFFFFFu >> (24 - 8 * k);
            merged = (mem & ~mask) | (v >> (24 - 8 * k));
        } else {
            const uint32_t mask = 0xFFFFFFFFu << (8 * k);
            merged = (mem & ~mask) | (v << (8 * k));
        }
        c->write_word(aligned, merged);
        if (pgxp) psx_pgxp_store(c, word, addr, v);
        return 0;
    }
    case 0x32: {
        const uint32_t addr = r[rs] + simm;
        psx_gte_stall(c);
        const uint32_t value = psx_cyc_lwc2_read(c, addr);
        gte_write_data(c, rt, value);
        if (pgxp) psx_pgxp_cop2(c, word, value, addr);
        return 0;
    }
    case 0x3A: {
        const uint32_t addr = r[rs] + simm;
        psx_gte_stall(c);
        g_debug_last_store_pc = pc;
        const uint32_t value = gte_read_data(c, rt);
        c->write_word(addr, value);
        gte_precision_store_word(addr, rt);
        if (pgxp) psx_pgxp_cop2(c, word, value, addr);
        return 0;
    }
    default:
        refuse(pc, word, "primary opcode");
        return 1;
    }
}

// The instruction proper, between the load-delay prologue and epilogue. The delay-slot form holds no
// control transfers (they are refused before it runs).
template <bool kDelaySlot>
__attribute__((always_inline)) inline int execute(CPUState* c, uint32_t pc, uint32_t word, const DecodedWord& d,
                                                  uint32_t* seq_next,
                                                  uint32_t& cyc) {
    uint32_t* r = c->gpr;
    const uint32_t op = word >> 26;
    const uint32_t rs = (word >> 21) & 31, rt = (word >> 16) & 31, rd = (word >> 11) & 31;
    const uint32_t imm = word & 0xFFFF;
    const uint32_t simm = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(imm)));

    // Control transfers end at the one delay-slot site below (links are written before it).
    enum { kBranch, kCall, kRegister } kind = kBranch;
    bool taken = true;
    uint32_t target = 0;
    // A conditional branch's decision, which a widescreen site may change.
    auto decided = [&](bool taken) -> bool { return ws_sites_at(pc) ? interp_ws_branch(c, pc, word, taken) != 0 : taken; };

    // A backdrop value site writes the destination itself, in place of the instruction and its PGXP call.
    if (ws_sites_at(pc) && interp_ws_backdrop_site(c, pc, word)) return 0;

    switch (op) {
    case 0x00: {
        const uint32_t fn = word & 63;
        const uint32_t sa = (word >> 6) & 31;
        const uint32_t a = r[rs], b = r[rt];
        switch (fn) {
        case 0x00: case 0x02: case 0x03: case 0x04: case 0x06: case 0x07:
        case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27:
        case 0x2A: case 0x2B: {
            const uint32_t v = alu_value(d, a, b);
            r[rd] = ws_sites_at(pc) ? interp_ws_alu(c, pc, word, v) : v;
            break;
        }
        case 0x08:
        case 0x09: {
            if constexpr (kDelaySlot) return 1;
            target = a;
            if (target & 3) return address_error(c, pc, target, 4);
            if (fn == 0x09 && rd != 0) write_link(r, rd, pc + 8);
            r[0] = 0;
            kind = kRegister;
            goto transfer;
        }
        case 0x11: c->hi = a; return 0;
        case 0x13: c->lo = a; return 0;
        case 0x0C: case 0x0D: case 0x10: case 0x12: case 0x18: case 0x19: case 0x1A: case 0x1B:
            return execute_rare(c, pc, word);
        default: return 0; // the undefined SPECIAL functions do nothing
        }
        r[0] = 0;
        if (__builtin_expect(pgxp_on(), 0)) psx_pgxp_alu(c, word, r[rd], fn <= 0x07 ? b : a, fn <= 0x03 ? sa : fn <= 0x07 ? a : b);
        return 0;
    }
    case 0x01: {
        const bool link = rt == 16 || rt == 17;
        if (rt != 0 && rt != 1 && !link) {
            refuse(pc, word, "REGIMM rt");
            return 1;
        }
        const bool ge = (rt & 1) != 0;
        taken = decided(ge ? static_cast<int32_t>(r[rs]) >= 0 : static_cast<int32_t>(r[rs]) < 0);
        if (link) write_link(r, 31, pc + 8);
        target = pc + 4 + (simm << 2);
        goto transfer;
    }
    case 0x02:
    case 0x03:
        target = ((pc + 4) & 0xF0000000u) | ((word & 0x03FFFFFF) << 2);
        if (op == 0x03) {
            if constexpr (kDelaySlot) return 1;
            write_link(r, 31, pc + 8);
            kind = kCall;
        }
        goto transfer;
    case 0x04: taken = decided(r[rs] == r[rt]); target = pc + 4 + (simm << 2); goto transfer;
    case 0x05: taken = decided(r[rs] != r[rt]); target = pc + 4 + (simm << 2); goto transfer;
    case 0x06: taken = decided(static_cast<int32_t>(r[rs]) <= 0); target = pc + 4 + (simm << 2); goto transfer;
    case 0x07: taken = decided(static_cast<int32_t>(r[rs]) > 0); target = pc + 4 + (simm << 2); goto transfer;
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E: case 0x0F: {
        const uint32_t a = r[rs];
        const uint32_t v = alu_value(d, a, r[rt]);
        r[rt] = ws_sites_at(pc) ? interp_ws_alu(c, pc, word, v) : v;
        r[0] = 0;
        if (__builtin_expect(pgxp_on(), 0)) psx_pgxp_alu(c, word, r[rt], a, op <= 0x0B ? simm : imm);
        return 0;
    }
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: {
        const uint32_t addr = r[rs] + simm;
        switch (op) {
        case 0x20: r[rt] = static_cast<uint32_t>(static_cast<int8_t>(psx_cyc_load_byte(c, addr, rt, 1u << rs))); break;
        case 0x24: r[rt] = psx_cyc_load_byte(c, addr, rt, 1u << rs); break;
        case 0x21:
        case 0x25: {
            if (addr & 1) return address_error(c, pc, addr, 4);
            const uint16_t v = load_half(c, addr, rt, rs, cyc);
            const uint32_t value = op == 0x21 ? static_cast<uint32_t>(static_cast<int16_t>(v)) : v;
            r[rt] = ws_sites_at(pc) ? interp_ws_load(pc, word, value) : value;
            break;
        }
        case 0x23: {
            if (addr & 3) return address_error(c, pc, addr, 4);
            const uint32_t value = load_word(c, addr, rt, rs, cyc);
            r[rt] = ws_sites_at(pc) ? interp_ws_load(pc, word, value) : value;
            break;
        }
        default: { // LWL and LWR merge the aligned word into rt
            const uint32_t w = load_word(c, addr & ~3u, rt, rs, cyc);
            const uint32_t s = 8 * (addr & 3);
            if (op == 0x22) {
                r[rt] = (r[rt] & ~(0xFFFFFFFFu << (24 - s))) | (w << (24 - s));
            } else {
                r[rt] = (r[rt] & ~(0xFFFFFFFFu >> s)) | (w >> s);
            }
            break;
        }
        }
        r[0] = 0;
        if (__builtin_expect(pgxp_on(), 0)) psx_pgxp_load(c, word, addr, r[rt]);
        return 0;
    }
    case 0x28:
    case 0x29:
    case 0x2B: {
        const uint32_t addr = r[rs] + simm;
        if ((op == 0x29 && (addr & 1)) || (op == 0x2B && (addr & 3))) {
            return address_error(c, pc, addr, 5);
        }
        g_debug_last_store_pc = pc;
        const uint32_t v = r[rt];
        switch (op) {
        case 0x28: store_byte(c, addr, static_cast<uint8_t>(v)); break;
        case 0x29: {
            const uint16_t half = static_cast<uint16_t>(v);
            store_half(c, addr, ws_sites_at(pc) ? interp_ws_store_half(pc, word, half) : half);
            break;
        }
        default: store_word(c, addr, v); break;
        }
        if (__builtin_expect(pgxp_on(), 0)) psx_pgxp_store(c, word, addr, v);
        return 0;
    }
    default:
        return execute_rare(c, pc, word);
    }

transfer:
    // The delay slot runs (a refused or faulting one stops the transfer), then the destination.
    if constexpr (!kDelaySlot) {
        if (!run_delay_slot_of(c, pc, cyc)) return 1;
        if (kind == kCall) return call_from(c, pc, target, true, seq_next, cyc);
        if (kind == kRegister && (word & 63) == 0x09) {
            const uint32_t rd = (word >> 11) & 31;
            if (__builtin_expect(callret_in_window(pc), 0)) {
                fold(cyc);
                return watched_jalr(c, pc, target, rd, seq_next);
            }
            if (rd == 31) return call_from(c, pc, target, false, seq_next, cyc);
        }
        c->next_pc = taken ? target : pc + 8;
    }
    return 1;
}

// One instruction (`d` is its word's decoded record): the load-delay prologue, the bitmaps, timing,
// the instruction, the epilogue.
template <bool kDelaySlot>
__attribute__((always_inline)) inline int exec_one(CPUState* c, uint32_t pc, uint32_t word, const DecodedWord& d,
                                                   uint32_t* seq_next, uint32_t& cyc) {
    *seq_next = pc + 4;

    // Load-delay prologue.
    const uint32_t my_step = ++s_ld_step;
    // A load issued here ran in a branch delay slot exactly when this is the delay-slot form: the
    // delay slot is the one place that issues an instruction as such, and its prologue is the next.
    constexpr bool issued_in_delay_slot = kDelaySlot;
    const uint32_t token = ld_begin(c->gpr, pc, word);

    const uint32_t flags = d.flags;
    const uint32_t load_rt = (word >> 16) & 31;
    const bool delayed_load = flags & kDecDelayedLoad;
    const uint32_t before = c->gpr[load_rt];
    const bool pgxp_wants_delay = delayed_load && pgxp_on() && psx_pgxp_load_delay_prepare(load_rt) != 0;

    set_exec_bits(pc);

    if (flags & kDecStepped) {
        if (!g_ls_replay_active) icache_fetch(c, pc, cyc);
        instruction_step(c, d, cyc);
    }
    if (flags & kDecCallsOut) fold(cyc);

    const int result = execute<kDelaySlot>(c, pc, word, d, seq_next, cyc);

    // Load-delay epilogue.
    if (token) ld_end(c->gpr, token, word);
    if (delayed_load && !s_unsupported) {
        if (c->gpr[load_rt] != before || pgxp_wants_delay) {
            ld_arm(load_rt, c->gpr[load_rt], before, pc + 4, my_step, issued_in_delay_slot ? 2 : 0);
            ++s_ld_step;
            if (pgxp_on()) psx_pgxp_load_delay_arm(load_rt);
        }
    } else if (s_ld.armed && s_ld.age == 2) {
        // A load ran in this instruction's delay slot: the first instruction at the destination
        // sees the old value, provided nothing ran in between.
        const uint32_t dest = c->next_pc;
        if (result == 1 && is_control_transfer(word) && s_ld.seq == my_step + 1 &&
            s_ld_step == my_step + 2 && dest != 0) {
            s_ld.age = 0;
            s_ld.next = dest;
        } else {
            if (pgxp_on()) psx_pgxp_load_delay_end(s_ld.rt, 1);
            ld_disarm();
        }
    }
    return result;
}

}  // namespace

int exec_one_fetched(CPUState* c, uint32_t pc, uint32_t fetched, uint32_t* seq_next) {
    uint32_t cyc = 0;
    const uint32_t word = executed_word(pc, fetched);
    const int result = exec_one<false>(c, pc, word, decoded(pc, word), seq_next, cyc);
    fold(cyc);
    return result;
}

void exec_delay_slot(CPUState* c, uint32_t pc) {
    uint32_t cyc = 0;
    delay_slot(c, pc, cyc);
    fold(cyc);
}

bool dirty_ram_unsupported_pending() { return s_unsupported; }
void dirty_ram_clear_unsupported() { s_unsupported = false; }

void dirty_ram_refusal_save(DirtyRamRefusalState* out) {
    if (out) *out = {s_unsupported, s_last_unsupported};
}

void dirty_ram_refusal_restore(const DirtyRamRefusalState* in) {
    if (!in) return;
    s_unsupported = in->pending;
    s_last_unsupported = in->record;
}
const DirtyRamUnsupported& dirty_ram_last_unsupported() { return s_last_unsupported; }

bool dirty_ram_word_decodable(uint32_t word) {
    const uint32_t op = word >> 26;
    if (op == 0) {
        const uint32_t fn = word & 63;
        return fn == 0x00 || (fn >= 0x02 && fn <= 0x04) || (fn >= 0x06 && fn <= 0x09) || fn == 0x0C ||
               fn == 0x0D || (fn >= 0x10 && fn <= 0x13) || (fn >= 0x18 && fn <= 0x1B) ||
               (fn >= 0x20 && fn <= 0x27) || fn == 0x2A || fn == 0x2B;
    }
    if (op == 1) {
        const uint32_t rt = (word >> 16) & 31;
        return rt == 0 || rt == 1 || rt == 16 || rt == 17;
    }
    return (op >= 0x02 && op <= 0x10) || op == 0x12 || (op >= 0x20 && op <= 0x26) ||
           (op >= 0x28 && op <= 0x2B) || op == 0x2E || op == 0x30 || op == 0x32 || op == 0x38 ||
           op == 0x3A;
}

// ==================================================================================================
// 4. Interrupt pumps
// ==================================================================================================

namespace {

// The pumps' bodies, inlined into the run loop's block boundary; the external forms below call them.
__attribute__((always_inline)) inline void note_pump() {
    const uint64_t gap = g_dirty_ram_insns_run - s_pump_baseline;
    if (gap > g_dirty_ram_max_insns_between_pumps) g_dirty_ram_max_insns_between_pumps = gap;
    s_pump_baseline = g_dirty_ram_insns_run;
    ++g_dirty_ram_irq_pumps;
}

__attribute__((always_inline)) inline bool pump_at(CPUState* c, uint32_t pc, int site) {
    c->next_pc = pc;
    s_safe_resume_pc = pc;
    s_pump_site = site;
    note_pump();
    if (!psx_interrupts_checked_at_current_cycle_inline(pc)) psx_check_interrupts_inline(c);
    if (g_psx_call_bail) return true;
    if (c->next_pc == 0) {
        ++g_async_returns;
        c->next_pc = pc;
    }
    if ((c->next_pc & 0x1FFFFFFF) != (pc & 0x1FFFFFFF)) return true;
    return site == kPumpBlockBoundary && g_psx_irq_quick.deferred_pending && !g_psx_irq_quick.in_exception;
}

__attribute__((always_inline)) inline bool pump_boundary_at(CPUState* c, uint32_t pc, int site) {
    const uint32_t saved_pc = s_safe_resume_pc;
    const int saved_site = s_pump_site;
    const bool end = pump_at(c, pc, site);
    s_safe_resume_pc = saved_pc;
    s_pump_site = saved_site;
    return end;
}

}  // namespace

namespace dirty_ram_detail {

void mark_pumped_now() { note_pump(); }

bool pump(CPUState* c, uint32_t pc, int site) { return pump_at(c, pc, site); }

void dirty_ram_publish_resume(uint32_t pc, int site) {
    s_safe_resume_pc = pc;
    s_pump_site = site;
}

bool dirty_ram_pump_boundary(CPUState* c, uint32_t pc, int site) { return pump_boundary_at(c, pc, site); }

}  // namespace dirty_ram_detail

uint32_t dirty_ram_safe_resume_pc() { return s_safe_resume_pc; }
int dirty_ram_pump_site() { return s_pump_site; }
void dirty_ram_safe_resume_set(uint32_t pc, int site) { dirty_ram_publish_resume(pc, site); }

// ==================================================================================================
// 5. Entry and run loop
// ==================================================================================================

namespace {

int recursion_limit() {
    static const int limit = [] {
        const char* v = std::getenv("PSX_RECURSION_LIMIT");
        if (!v || !*v) return 256;
        const long n = std::strtol(v, nullptr, 10);
        return n < 32 ? 32 : static_cast<int>(n);
    }();
    return limit;
}

bool entry_poll_enabled() {
    static const bool on = !env_starts_with_zero("PSX_DIRTY_ENTRY_POLL");
    return on;
}

// Watched guest routines: entries per frame.
struct WatchSample {
    uint32_t frame;
    uint32_t count;
    uint64_t cycle;
};
struct WatchRecord {
    WatchSample ring[32];
    uint64_t written;
    uint32_t cur_count;
    uint32_t cur_frame = 0xFFFFFFFF;
    uint32_t max_per_frame;
};
WatchRecord s_watch[3]; // re-entries at 0x8001A954 (nothing updates it), 0x8001A954, 0x80046264

void watch_note(WatchRecord& w, uint32_t frame) {
    if (frame == w.cur_frame) {
        ++w.cur_count;
        return;
    }
    if (w.cur_frame != 0xFFFFFFFF) {
        w.ring[w.written % 32] = {w.cur_frame, w.cur_count, psx_get_cycle_count()};
        ++w.written;
    }
    if (w.cur_count > w.max_per_frame) w.max_per_frame = w.cur_count;
    w.cur_frame = frame;
    w.cur_count = 1;
}


DirtyRamPcEntry* table_entry(uint32_t phys) {
    const uint32_t h = phys * 0x9E3779B1u;
    for (uint32_t i = 0; i < 128; ++i) {
        DirtyRamPcEntry& e = g_dirty_ram_pc_table[(h + i) & (kDirtyRamPcTableSize - 1)];
        if (e.pc == phys) return &e;
        if (e.pc == 0) {
            e.pc = phys;
            return &e;
        }
    }
    return nullptr;
}

void set_dispatch_bits(uint32_t pc) {
    const uint32_t phys = pc & 0x1FFFFFFF;
    if (phys >= 0x800000) return;
    const uint32_t w = phys >> 2;
    const uint32_t bit = 1u << (w & 31);
    g_dirty_ram_dispatch_pc_bitmap[w >> 5] |= bit;
    switch (pc >> 29) {
    case 0: g_dirty_ram_dispatch_seg_bitmap[0 * kDirtyRamWordBitmapWords + (w >> 5)] |= bit; break;
    case 4: g_dirty_ram_dispatch_seg_bitmap[1 * kDirtyRamWordBitmapWords + (w >> 5)] |= bit; break;
    case 5: g_dirty_ram_dispatch_seg_bitmap[2 * kDirtyRamWordBitmapWords + (w >> 5)] |= bit; break;
    default: break;
    }
}

bool interrupt_wanted_now(CPUState* c) {
    if (psx_get_in_exception()) return false;
    const uint32_t sr = c->cop0[PSX_COP0_SR];
    if ((i_stat & i_mask) && (sr & 1) && (sr & (1u << 10))) return true;
    return psx_deferred_switch_is_pending() != 0;
}

bool page_dirty(uint32_t pc) { return dirty_ram_is_dirty(pc) != 0; }

// Tail of every taken entry: latch a zero next PC and pump when the run went long without one.
int finish(CPUState* c, uint32_t entry_pc, int saved_active, int saved_phase) {
    if (c->next_pc == 0) {
        if (s_zero_pc.count++ == 0) {
            s_zero_pc.entry_pc = entry_pc;
            s_zero_pc.ra = c->gpr[31];
            s_zero_pc.in_exception = psx_get_in_exception();
            s_zero_pc.async_resume_pc = g_async_rfe_resume_pc;
            s_zero_pc.safe_resume_pc = s_safe_resume_pc;
        }
    }
    const uint64_t gap = g_dirty_ram_insns_run - s_pump_baseline;
    if (gap > g_dirty_ram_max_insns_between_pumps) g_dirty_ram_max_insns_between_pumps = gap;
    if (gap > 4095) {
        const uint32_t saved_pc = c->next_pc;
        s_safe_resume_pc = saved_pc;
        s_pump_site = kPumpTailCheck;
        mark_pumped_now();
        psx_check_interrupts(c);
        s_safe_resume_pc = 0;
        if (c->next_pc == 0 && saved_pc != 0) {
            ++g_async_returns;
            c->next_pc = saved_pc;
        }
    }
    g_dirty_interp_active = saved_active;
    g_exec_phase = saved_phase;
    return 1;
}

enum class RunEnd { Taken, NotTaken };

// The run loop: instruction after instruction until a block ends without chaining, a stop PC, the
// instruction guard, an unsupported instruction or a native hand-over.
[[gnu::hot]] RunEnd run(CPUState* c, uint32_t pc, uint32_t stop_pc, DirtyRamPcEntry* entry, bool chaining) {
    uint64_t i = 0;
    uint32_t page = pc >> 12;
    // Host address of the current page's words when it lies in RAM; null sends fetches to the bus.
    auto host_page = [](uint32_t at) -> const uint8_t* {
        const uint32_t off = ram_offset_of(at) & ~0xFFFu;
        return !(at & 0x1F800000) && off + 0x1000 <= g_psx_ram_size ? g_psx_ram + off : nullptr;
    };
    const uint8_t* page_words = host_page(pc);
    bool page_was_dirty = page_dirty(pc);
    bool page_in_kernel = ram_offset_of(pc) <= 0xFFFF; // a 4 KiB page lies wholly inside or outside
    const uint32_t entry_pc = pc;
    const uint32_t entry_ra = c->gpr[31], entry_sp = c->gpr[29];
    uint32_t cyc = 0; // the current stretch's cycles, folded before every exit and block boundary

    auto end_run = [&] {
        fold(cyc);
        ld_land(c->gpr);
        if (entry) entry->insns += i;
        ++g_dirty_ram_blocks_run;
    };

    // After 1,000,000 instructions the run yields with its PC stored; the dispatcher resumes it.
    auto guard_yield = [&] {
        s_last_unsupported.pc = pc;
        s_last_unsupported.word = fetch_word(c, pc);
        s_last_unsupported.reason = "instruction guard";
        s_last_unsupported.entry_pc = entry_pc;
        s_last_unsupported.entry_ra = entry_ra;
        s_last_unsupported.entry_sp = entry_sp;
        s_last_unsupported.insns_before = i;
        ++g_dirty_ram_guard_yields;
        c->next_pc = pc;
        if (g_dirty_ram_insns_run - s_pump_baseline > 4095) {
            fold(cyc);
            ld_land(c->gpr);
            pump(c, pc, kPumpInstructionGuard);
            s_safe_resume_pc = 0;
            if (c->next_pc == 0) c->next_pc = pc;
        }
        end_run();
    };

    // An ALU operation runs on the short path when its sequential successor needs none of the
    // checks below: same page, a dirty page outside the kernel, not the stop PC. That holds for the
    // PCs below `alu_end` (0 when the page or the switches rule the short path out). Only
    // instructions on the full path call out, so the bound is worked out again after each of them.
    uint32_t alu_end = 0;
    // What the current page allows, worked out when the page changes: the last PC of a short-path
    // stretch (0 when the page rules it out) and the page's executed-word bits (null outside RAM).
    uint32_t page_alu_end = 0;
    uint32_t* page_bits = nullptr;
    auto page_changed = [&] {
        page_alu_end = page_was_dirty && !page_in_kernel && page_words ? ((page << 12) | 0xFFF) - 3 : 0;
        const uint32_t page_phys = (page << 12) & 0x1FFFF000; // RAM's size is a whole number of pages
        page_bits = page_phys < g_psx_ram_size ? &g_dirty_ram_exec_pc_bitmap[page_phys >> 7] : nullptr;
    };
    page_changed();

    // A PC where a cached block just declined its first operation: the stretch's own path runs it.
    uint32_t no_block_pc = 0;

    // A loop that is one cached block `b`, whose closing branch goes back to the block's own first
    // PC, runs pass after pass while the transfer between two passes has its quiet form: then
    // everything the transfer below and the next pass's block lookup would do comes down to their
    // counts, done here in their order. `chain_opens` tests what holds for the whole chain,
    // `chain_back` what each transfer must test again (both do nothing when they say no, but a
    // fold that ran nothing on the clock, after which the transfer's own fold has nothing to do).
    // Why a chain tests less than the transfer: within it nothing calls out of the interpreter.
    // The block's operations call nothing but plain RAM stores (a store through a writer ends the
    // block with StoreLeft) and the batched charge, which runs nothing on the clock there (a charge
    // that runs it ends the block with ClockRan; the transfer's own fold must stay off the clock).
    // So no host code runs, and what only host code changes stays as tested when the chain opened:
    // the mode switches (PGXP, lockstep, widescreen rules, immediate patching, the short-path,
    // block and chain switches, the charge modes), the refusal and call-bail flags, a pending RFE
    // escape, the machine's part of the interrupt check (no exception, interrupt, deferred switch,
    // state request or netplay; the idle-skip switch off), the page's dirty mark, the instruction
    // cache's state and tags and the executed-word bits. Hence `alu_end`, which depends on pc only
    // through its page and a stop PC the block lies below, is what the transfer would work out
    // again, and the block's lookup would find it, every word compared equal and fetched: a plain
    // store never writes a page with executed code (the block page's executed-page bit is tested
    // when the chain opens), so the block's words stay as they are. Each transfer still tests the
    // branch's target, whether the target is an overlay unit's capture candidate, the instruction
    // guard and the debug server's poll cadence (all three served on the transfer's path: the
    // loader's hand-over is host code, after which the chain's tests no longer hold), the fold,
    // whether the check already ran at this cycle, and the check's own cadence and batch state.
    auto chain_opens = [&](const CachedBlock& b) __attribute__((always_inline)) {
        const uint32_t block_page = (b.pc & 0x1FFFFFFF) >> 12;
        return s_block_chain_on && chaining && b.pc != stop_pc && !s_unsupported && !g_psx_call_bail &&
               !g_psx_irq_quick.rfe_pending && psx_check_interrupts_state_quiet(c) && g_idle_skip_enabled == 0 &&
               psx_cyc_charge_modes_plain() &&
               ((g_dirty_ram_exec_page_bitmap[block_page >> 5] >> (block_page & 31)) & 1);
    };
    auto chain_back = [&](const CachedBlock& b, uint32_t ops) __attribute__((always_inline)) {
        const uint64_t after = i + ops - 1; // the branch and its delay slot count as one step here
        if (c->next_pc != b.pc || (after & 4095) == 0 || after + b.n > kDirtyRamInstructionGuard ||
            overlay_loader_is_candidate(b.pc & 0x1FFFFFFF))
            return false;
        if (cyc) {
            if (!psx_cyc_batch_off_clock(cyc)) return false;
            cyc = 0;
        }
        // The block-boundary pump's check, as psx_check_interrupts_inline does it on a quiet machine.
        const bool checked = psx_interrupts_checked_at_current_cycle_inline(b.pc);
        if (!checked && ((g_psx_irq_quick.fast_maintenance + 1) % kPsxIrqMaintenanceCadence == 0 ||
                         !psx_cycles_batch_fold_is_idle()))
            return false;
        i = after;
        ++g_dirty_ram_insns_run;
        note_pump();
        if (!checked) psx_check_interrupts_note_quiet();
        return true;
    };

    for (;;) {
        uint32_t word;
        uint32_t seq_next;
        int transfer;
        if (pc < alu_end) {
            // Inside a short-path stretch: the page is RAM and no mod patches immediates.
            // (A page reached through a RAM mirror has no executed-word bits of its own to test.)
            if (s_blocks_on && page_bits && pc != std::exchange(no_block_pc, 0u)) {
                CachedBlock& b = s_blocks[(pc >> 2) & (kBlockEntries - 1)];
                const uint8_t* at = page_words + (pc & 0xFFF);
                if (b.pc != pc || !block_words_match(b, at)) build_block(b, pc, page_words);
                if (b.n && pc + 4 * (b.n - 1) < alu_end && i + b.n <= kDirtyRamInstructionGuard &&
                    block_fetched(b, page_bits)) {
                    BlockResult r = block_result_of(run_block(c, b, &cyc, page_bits));
                    // A loop that is one block runs again at once while its transfer is quiet
                    // (the target first: most transfers go elsewhere).
                    if (r.end == BlockEnd::Transfer && c->next_pc == b.pc && chain_opens(b)) {
                        while (chain_back(b, r.ops)) {
                            c->next_pc = 0;
                            r = block_result_of(run_block(c, b, &cyc, page_bits));
                            if (r.end != BlockEnd::Transfer) break;
                        }
                    }
                    if (r.end == BlockEnd::Transfer) {
                        // The branch goes on as any transfer; its delay slot is counted.
                        i += r.ops - 2;
                        pc += 4 * (r.ops - 2);
                        word = b.words[r.ops - 2];
                        seq_next = pc + 4;
                        transfer = 1;
                        goto executed;
                    }
                    i += r.ops;
                    pc += 4 * r.ops;
                    if (r.end == BlockEnd::Declined) no_block_pc = pc;
                    if (__builtin_expect(i >= kDirtyRamInstructionGuard, 0)) {
                        guard_yield();
                        return RunEnd::Taken;
                    }
                    // A store that went out of RAM may have changed what the stretch relies on.
                    if (r.end == BlockEnd::StoreLeft) alu_end = 0;
                    continue;
                }
            }
            std::memcpy(&word, page_words + (pc & 0xFFF), 4);
            const DecodedWord d = decoded(pc, word); // a copy: byte stores below could alias the entry
            const uint32_t flags = d.flags;
            int done = 0; // 1 ran, 2 ran a store that went out of RAM
            if (flags & kDecShortPath) {
                const uint32_t n = exec_alu_run(c, pc, alu_end, page_words, page_bits,
                                                static_cast<uint32_t>(kDirtyRamInstructionGuard - i), cyc);
                if (n) {
                    i += n;
                    g_dirty_ram_insns_run += n;
                    pc += 4 * n;
                    if (__builtin_expect(i >= kDirtyRamInstructionGuard, 0)) {
                        guard_yield();
                        return RunEnd::Taken;
                    }
                    continue;
                }
                exec_alu(c, pc, d, cyc, page_bits);
                done = 1;
            } else if (flags & kDecShortMemory) {
                done = exec_mem_short(c, pc, d, cyc, page_bits);
            }
            if (done) {
                ++i;
                ++g_dirty_ram_insns_run;
                pc += 4;
                if (__builtin_expect(i >= kDirtyRamInstructionGuard, 0)) {
                    guard_yield();
                    return RunEnd::Taken;
                }
                // A store that went out of RAM may have changed what the stretch relies on.
                if (__builtin_expect(done == 2, 0)) alu_end = 0;
                continue;
            }
        } else if (__builtin_expect(page_words != nullptr && !(pc & 3), 1)) {
            std::memcpy(&word, page_words + (pc & 0xFFF), 4);
            word = executed_word(pc, word);
        } else {
            word = executed_word(pc, fetch_word(c, pc));
        }
        {
            const DecodedWord d = decoded(pc, word);
            seq_next = pc + 4;
            transfer = ((d.flags & kDecShortBranch) && exec_branch_short(c, pc, word, d, cyc, alu_end, page_words, page_bits))
                           ? 1
                           : exec_one<false>(c, pc, word, d, &seq_next, cyc);
        }
    executed:
        if (__builtin_expect(s_unsupported, 0)) {
            if (i == 0) {
                fold(cyc);
                ld_land(c->gpr);
                return RunEnd::NotTaken;
            }
            s_last_unsupported.entry_pc = entry_pc;
            s_last_unsupported.entry_ra = entry_ra;
            s_last_unsupported.entry_sp = entry_sp;
            s_last_unsupported.insns_before = i;
            ++s_last_unsupported.midblock_aborts;
            c->next_pc = 0;
            end_run();
            return RunEnd::Taken;
        }
        ++i;
        ++g_dirty_ram_insns_run;

        // MTC0 to SR or Cause that unmasked a software interrupt.
        if (__builtin_expect((word >> 26) == 0x10, 0) && ((word >> 21) & 31) == 4) {
            const uint32_t rd = (word >> 11) & 31;
            const uint32_t sr = c->cop0[PSX_COP0_SR];
            if ((rd == PSX_COP0_SR || rd == PSX_COP0_CAUSE) &&
                ((c->cop0[PSX_COP0_CAUSE] >> 8) & (sr >> 8) & 3) && (sr & 1)) {
                const uint32_t resume = transfer ? c->next_pc : seq_next;
                fold(cyc);
                s_safe_resume_pc = resume;
                c->next_pc = resume;
                ld_land(c->gpr);
                psx_check_interrupts(c);
                s_safe_resume_pc = 0;
                if (c->next_pc == 0) c->next_pc = resume;
                if ((c->next_pc & 0x1FFFFFFF) != (resume & 0x1FFFFFFF)) {
                    end_run();
                    return RunEnd::Taken;
                }
                if (!transfer) c->next_pc = 0;
            }
        }

        if (transfer) {
            fold(cyc);
            if (g_psx_call_bail) {
                end_run();
                return RunEnd::Taken;
            }
            if (g_psx_irq_quick.rfe_pending) psx_rfe_escape_check(c); // acts only when an RFE escape is pending
            uint32_t next = c->next_pc;
            bool redirected = false;
            if (next != 0) {
                redirected = pump_boundary_at(c, next, kPumpBlockBoundary);
                if (g_psx_call_bail || redirected) {
                    end_run();
                    return RunEnd::Taken;
                }
                next = c->next_pc;
            }
            const uint32_t next_off = ram_offset_of(next);
            const bool same_dirty_page = page_was_dirty && (next >> 12) == page;
            if (next != 0 && next != stop_pc && chaining && !(next & 0x1F800000) && next_off > 0xFFFF &&
                next_off < g_psx_ram_size && (same_dirty_page || page_dirty(next))) {
                const uint32_t next_phys = next & 0x1FFFFFFF;
                if (overlay_loader_is_candidate(next_phys) && overlay_loader_dispatch(c, next)) {
                    ++g_dirty_ram_native_handoffs;
                    end_run();
                    return RunEnd::Taken;
                }
                // A long run still serves the debug server's requests.
                if ((i & 4095) == 0) debug_server_poll();
                c->next_pc = 0;
                pc = next;
                if ((pc >> 12) != page || !page_was_dirty || page_in_kernel) {
                    page = pc >> 12;
                    page_words = host_page(pc);
                    page_was_dirty = true;
                    page_in_kernel = false;
                    page_changed();
                }
            } else {
                s_chain_target = next;
                end_run();
                return RunEnd::Taken;
            }
        } else {
            const uint32_t next = seq_next;
            if (stop_pc != 0 && next == stop_pc) {
                fold(cyc);
                pump(c, next, kPumpStopPc);
                if (c->next_pc == 0) c->next_pc = next;
                end_run();
                return RunEnd::Taken;
            }
            const bool new_page = (next >> 12) != page;
            if (__builtin_expect(new_page || page_in_kernel, 0) && ram_offset_of(next) <= 0xFFFF &&
                !s_ld.armed && psx_kernel_patch_range_ends_at(next) &&
                psx_kernel_bless_dispatchable(ram_offset_of(next))) {
                c->next_pc = next;
                ++g_dirty_ram_native_handoffs;
                end_run();
                return RunEnd::Taken;
            }
            if (new_page || !page_was_dirty) {
                if (!page_dirty(next)) {
                    fold(cyc);
                    pump(c, next, kPumpLeaveToClean);
                    end_run();
                    return RunEnd::Taken;
                }
                page = next >> 12;
                page_words = host_page(next);
                page_was_dirty = true;
                page_in_kernel = ram_offset_of(next) <= 0xFFFF;
                page_changed();
            }
            pc = next;
        }

        if (__builtin_expect(i >= kDirtyRamInstructionGuard, 0)) {
            guard_yield();
            return RunEnd::Taken;
        }
        alu_end = 0;
        if (page_alu_end && !(pc & 3) && !g_psx_mod_immediate_live && alu_path_allowed(pc)) {
            alu_end = page_alu_end;
            // PCs only grow along a stretch, so a stop PC at or below pc is never the successor.
            if (stop_pc > pc && stop_pc - 4 < alu_end) alu_end = stop_pc - 4;
        }
    }
}

}  // namespace

int dirty_ram_dispatch(CPUState* c, uint32_t pc, uint32_t stop_pc) {
    // 1. Recursion guard.
    static bool s_recursion_halted = false;
    if (g_psx_dispatch_depth > recursion_limit() && !s_recursion_halted) {
        s_recursion_halted = true;
        psx_fatal_halt("dispatch recursion guard tripped — runaway self-call (see dispatch_depth + "
                       "dirty_block cycle for the recursing PC)");
    }

    // 2. Save the published flags.
    const int saved_active = g_dirty_interp_active;
    const int saved_phase = g_exec_phase;
    auto restore = [&] {
        g_dirty_interp_active = saved_active;
        g_exec_phase = saved_phase;
    };

    // 3. Watched routines.
    if (pc == 0x8001A954) watch_note(s_watch[1], static_cast<uint32_t>(s_frame_count));
    if (pc == 0x80046264) watch_note(s_watch[2], static_cast<uint32_t>(s_frame_count));

    // 4. The exception sentinel is never run: it stands for "no resume point known".
    const uint32_t phys = pc & 0x1FFFFFFF;
    const uint32_t off = ram_offset_of(pc);
    if (pc == kPsxExceptionSentinel) {
        g_dirty_interp_active = 1;
        g_exec_phase = 1;
        ++s_sentinel_entries;
        c->next_pc = 0;
        if (psx_get_in_exception()) {
            restore();
            psx_exception_longjmp();
        }
        ++s_sentinel_outside_exception;
        if (const uint32_t resume = g_async_rfe_resume_pc) {
            ++g_async_returns;
            c->next_pc = resume;
        }
        return finish(c, pc, saved_active, saved_phase);
    }

    DirtyRamPcEntry* entry = nullptr;
    bool chaining = false;
    g_dirty_interp_active = 1;
    g_exec_phase = 1;

    if (!(phys >= g_span_lo && phys < g_span_hi)) {
        // 6. Native routes first.
        if (overlay_loader_dispatch(c, pc)) return finish(c, pc, saved_active, saved_phase);

        // 7. Interpretability.
        if (!dirty_ram_is_dirty(pc)) {
            if (off >= g_psx_ram_size ||
                (off < g_overlay_region_floor && (off < 0x10000 || off >= g_text_image_lo))) {
                restore();
                return 0;
            }
        }
        if (off + 4 > g_psx_ram_size || (pc & 0x1F800000)) {
            restore();
            return 0;
        }
        uint32_t word;
        std::memcpy(&word, g_psx_ram + off, 4);
        if (is_fill_word(word) || !dirty_ram_word_decodable(word)) {
            restore();
            return 0;
        }
        const bool was_dirty = dirty_ram_is_dirty(pc) != 0;
        dirty_ram_mark_executable_range(off, 4);
        if (phys >= g_overlay_region_floor || was_dirty || (pc & 0x1FFF0000) == 0) {
            ++g_dirty_window_dispatches;
        }
        s_unsupported = false;
        chaining = off > 0xFFFF;

        // 9. Per-address table.
        entry = table_entry(phys);
        set_dispatch_bits(pc);
        if (entry) {
            ++entry->hits;
            if (pc != s_chain_target) {
                ++entry->entries;
                uint32_t valid = 0;
                entry->unit_crc = psx_overlay_resident_crc_at(phys, &valid);
                entry->unit_valid = static_cast<uint8_t>(valid != 0);
                entry->last_caller_ra = c->gpr[31];
            }
        }
    } else {
        s_unsupported = false;
    }

    // 10. Entry interrupt poll.
    s_chain_target = 0;
    if (entry_poll_enabled()) {
        ++s_entry_poll_counter;
        if (interrupt_wanted_now(c) || (s_entry_poll_counter & 63) == 0) {
            c->next_pc = pc;
            mark_pumped_now();
            psx_check_interrupts_at_inline(c, pc);
            if (c->next_pc != 0 && (c->next_pc & 0x1FFFFFFF) != phys) {
                return finish(c, pc, saved_active, saved_phase);
            }
            c->next_pc = 0;
        }
    }

    // 11. Run.
    if (run(c, pc, stop_pc, entry, chaining) == RunEnd::NotTaken) {
        restore();
        return 0;
    }
    return finish(c, pc, saved_active, saved_phase);
}

// ==================================================================================================
// 6. Watched routines and small queries
// ==================================================================================================

int dirty_ram_interp_is_active() { return g_dirty_interp_active; }

void dirty_ram_set_short_path(int on) {
    s_short_path_on = on != 0;
    forget_decoded_words();
    forget_blocks();
}

void dirty_ram_set_block_cache(int on) {
    s_blocks_on = on != 0;
    forget_blocks();
}

void dirty_ram_set_block_plans(int on) {
    s_block_plans_on = on != 0;
    forget_blocks(); // built blocks hold whether they run on their plans
}
uint64_t dirty_ram_block_timing_replays() { return s_block_timing_replays; }

uint32_t dirty_ram_ld_delay_step() { return s_ld_step; }
void dirty_ram_set_block_chain(int on) { s_block_chain_on = on != 0; }
int psx_exec_phase() { return g_exec_phase; }
int dirty_ram_dispatch_game_direct() { return 0; }

void dirty_ram_span_set(uint32_t lo, uint32_t hi) {
    g_span_lo = lo;
    g_span_hi = hi;
}

void dirty_ram_span_get(uint32_t* lo, uint32_t* hi) {
    if (lo) *lo = g_span_lo;
    if (hi) *hi = g_span_hi;
}

void dirty_ram_irq_ambient_resync_after_restore() {
    s_entry_poll_counter = 0;
    s_pump_baseline = g_dirty_ram_insns_run;
}

const DirtyRamZeroPcLatch& dirty_ram_zero_pc_latch() { return s_zero_pc; }
uint64_t dirty_ram_sentinel_entries() { return s_sentinel_entries; }
uint64_t dirty_ram_sentinel_entries_outside_exception() { return s_sentinel_outside_exception; }
uint64_t dirty_ram_async_returns() { return g_async_returns; }

int dirty_ram_re954_json(char* buf, size_t size) {
    if (!buf || size == 0) return 0;
    static const char* const kNames[3] = {"reentry_interp_8001A954", "dispatch_8001A954",
                                          "dispatch_80046264"};
    size_t pos = 0;
    buf[0] = '\0';
    auto put = [&](const char* fmt, auto... args) {
        if (pos >= size) return;
        const int n = std::snprintf(buf + pos, size - pos, fmt, args...);
        if (n > 0) pos += std::min(static_cast<size_t>(n), size - pos - 1);
    };
    for (int k = 0; k < 3; ++k) {
        const WatchRecord& w = s_watch[k];
        put("  \"%s\": {\"max_per_frame\": %u, \"cur_frame\": %u, \"cur_count\": %u, \"history\": [",
            kNames[k], w.max_per_frame, w.cur_frame, w.cur_count);
        const uint64_t n = w.written < 32 ? w.written : 32;
        for (uint64_t j = 0; j < n; ++j) {
            if (size - pos < 96) break;
            const WatchSample& s = w.ring[(w.written - n + j) % 32];
            put("%s{\"f\": %u, \"n\": %u, \"cyc\": %" PRIu64 "}", j ? ", " : "", s.frame, s.count, s.cycle);
        }
        put("]},\n");
    }
    return static_cast<int>(pos);
}
