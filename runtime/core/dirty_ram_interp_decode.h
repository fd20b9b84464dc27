// dirty_ram_interp_decode.h — what the interpreter works out once per instruction word: the
// registers an instruction names, whether it may call out, its ALU operation and whether it may take
// a short path (`DecodedWord`, looked up by PC in a table of decoded words). Decoding and the plans
// of cached blocks are in dirty_ram_interp_decode.cpp. Only the interpreter's own sources include it.
#pragma once

#include <cstdint>

#include "runtime/core/dirty_ram_interp_internal.h"

namespace dirty_ram_detail {

// Register roles for the instruction step: bit 0 rs, bit 1 rt, bit 2 rd, bit 3 r31.
constexpr uint8_t kRs = 1, kRt = 2, kRd = 4, kR31 = 8;

inline constexpr auto kOpRoles = [] {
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

inline constexpr auto kSpecialRoles = [] {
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


// Whether ALU operations decode as able to take the short path (dirty_ram_set_short_path).
extern bool s_short_path_on;

DecodedWord decode_word(uint32_t word);

extern DecodedWord s_decoded[kDecodedEntries];
// Every entry holds the decoding of word 0 at first (and after a setting changes how words decode),
// so that no entry needs a separate valid mark.
void forget_decoded_words();

inline const DecodedWord& decoded(uint32_t pc, uint32_t word) {
    DecodedWord& d = s_decoded[(pc >> 2) & (kDecodedEntries - 1)];
    if (__builtin_expect(d.word != word, 0)) d = decode_word(word);
    return d;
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

}  // namespace dirty_ram_detail
