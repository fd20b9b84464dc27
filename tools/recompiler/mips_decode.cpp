// mips_decode.cpp — MIPS I instruction decoding for the BIOS recompiler (see mips_decode.h).
#include "tools/recompiler/mips_decode.h"

#include <cstdio>

namespace {

// Turns a 32-bit MIPS word into an RcInsn and answers questions about the result. Decoding starts
// at the six-bit primary opcode, and the opcodes that hold a family of instructions pass on to a
// helper that reads a second field. A pattern no table accepts becomes RcOp::Invalid rather than
// an error. The predicates look at the operation alone, while the target and disassembly functions
// also need the address the word runs at. Nothing here keeps mutable state, so calls are
// independent; only the name table depends on the order of the RcOp enumerators.
RcOp decode_special(uint32_t funct) {
    switch (funct) {
    case 0x00: return RcOp::Sll;
    case 0x02: return RcOp::Srl;
    case 0x03: return RcOp::Sra;
    case 0x04: return RcOp::Sllv;
    case 0x06: return RcOp::Srlv;
    case 0x07: return RcOp::Srav;
    case 0x08: return RcOp::Jr;
    case 0x09: return RcOp::Jalr;
    case 0x0C: return RcOp::Syscall;
    case 0x0D: return RcOp::Break;
    case 0x10: return RcOp::Mfhi;
    case 0x11: return RcOp::Mthi;
    case 0x12: return RcOp::Mflo;
    case 0x13: return RcOp::Mtlo;
    case 0x18: return RcOp::Mult;
    case 0x19: return RcOp::Multu;
    case 0x1A: return RcOp::Div;
    case 0x1B: return RcOp::Divu;
    case 0x20: return RcOp::Add;
    case 0x21: return RcOp::Addu;
    case 0x22: return RcOp::Sub;
    case 0x23: return RcOp::Subu;
    case 0x24: return RcOp::And;
    case 0x25: return RcOp::Or;
    case 0x26: return RcOp::Xor;
    case 0x27: return RcOp::Nor;
    case 0x2A: return RcOp::Slt;
    case 0x2B: return RcOp::Sltu;
    default: return RcOp::Invalid;
    }
}

// Opcode 1 has no funct field; the rt bits pick the condition, and bit 4 of rt marks the linking
// forms.
RcOp decode_regimm(uint32_t rt) {
    switch (rt) {
    case 0x00: return RcOp::Bltz;
    case 0x01: return RcOp::Bgez;
    case 0x10: return RcOp::Bltzal;
    case 0x11: return RcOp::Bgezal;
    default: return RcOp::Invalid;
    }
}

// The rs field selects the form. For example, 0x42000010 has rs 0x10 and low six bits 0x10, so it
// decodes as Rfe. Control moves share an operation with the plain moves, so only the raw word
// still tells them apart.
RcOp decode_cop0(uint32_t word) {
    const uint32_t rs = (word >> 21) & 31;
    if (rs == 0x00 || rs == 0x02) return RcOp::Mfc0;  // MFC0, CFC0
    if (rs == 0x04 || rs == 0x06) return RcOp::Mtc0;  // MTC0, CTC0
    if (rs == 0x10 && (word & 0x3F) == 0x10) return RcOp::Rfe;
    // This must come before the final return: as a Cop0Nop, a coprocessor branch would be treated
    // as doing nothing and its control flow lost.
    if (rs == 0x08) return RcOp::Invalid;  // BC0F, BC0T
    return RcOp::Cop0Nop;
}

RcOp decode_cop2(uint32_t word) {
    const uint32_t rs = (word >> 21) & 31;
    // Bit 4 of rs is bit 25 of the word. When set, the low 25 bits are a command and the rest of
    // rs belongs to it, so the register-move table must not see it.
    if (rs & 0x10) return RcOp::Cop2;
    switch (rs) {
    case 0x00: return RcOp::Mfc2;
    case 0x02: return RcOp::Cfc2;
    case 0x04: return RcOp::Mtc2;
    case 0x06: return RcOp::Ctc2;
    default: return RcOp::Invalid;
    }
}

RcOp decode_primary(uint32_t word) {
    switch (word >> 26) {
    case 0x00: return decode_special(word & 0x3F);
    case 0x01: return decode_regimm((word >> 16) & 31);
    case 0x02: return RcOp::J;
    case 0x03: return RcOp::Jal;
    case 0x04: return RcOp::Beq;
    case 0x05: return RcOp::Bne;
    // blez and bgtz compare rs with zero and have no second operand, so a nonzero rt is rejected.
    // In bltz and bgez the same bits choose the operation instead.
    case 0x06: return ((word >> 16) & 31) == 0 ? RcOp::Blez : RcOp::Invalid;
    case 0x07: return ((word >> 16) & 31) == 0 ? RcOp::Bgtz : RcOp::Invalid;
    case 0x08: return RcOp::Addi;
    case 0x09: return RcOp::Addiu;
    case 0x0A: return RcOp::Slti;
    case 0x0B: return RcOp::Sltiu;
    case 0x0C: return RcOp::Andi;
    case 0x0D: return RcOp::Ori;
    case 0x0E: return RcOp::Xori;
    case 0x0F: return RcOp::Lui;
    case 0x10: return decode_cop0(word);
    // Here too rs 0x08 is the coprocessor's branch form and is refused, while other words for
    // these two units share one operation.
    case 0x11: case 0x13: return ((word >> 21) & 31) == 0x08 ? RcOp::Invalid : RcOp::CopUnusable;
    case 0x12: return decode_cop2(word);
    case 0x20: return RcOp::Lb;
    case 0x21: return RcOp::Lh;
    case 0x22: return RcOp::Lwl;
    case 0x23: return RcOp::Lw;
    case 0x24: return RcOp::Lbu;
    case 0x25: return RcOp::Lhu;
    case 0x26: return RcOp::Lwr;
    case 0x28: return RcOp::Sb;
    case 0x29: return RcOp::Sh;
    case 0x2A: return RcOp::Swl;
    case 0x2B: return RcOp::Sw;
    case 0x2E: return RcOp::Swr;
    // The low two bits of these opcodes are the unit number (0x31 gives 1, 0x38 gives 0), which
    // rc_disasm reads back from the word.
    case 0x30: case 0x31: case 0x33: case 0x38: case 0x39: case 0x3B: return RcOp::CopUnusable;
    case 0x32: return RcOp::Lwc2;
    case 0x3A: return RcOp::Swc2;
    default: return RcOp::Invalid;  // the unused opcodes
    }
}

}  // namespace

// Every field is extracted whatever the operation, so the fields overlap and a caller must read
// only those its op defines. 0x27BDFFE8 gives opcode 9 (Addiu), rs 29, rt 29 and imm 0xFFE8, which
// simm() reads as -24; rd, sa, target and code are also filled but mean nothing there.
RcInsn rc_decode(uint32_t word) {
    RcInsn insn;
    insn.word = word;
    insn.op = decode_primary(word);
    insn.rs = (word >> 21) & 31;
    insn.rt = (word >> 16) & 31;
    insn.rd = (word >> 11) & 31;
    insn.sa = (word >> 6) & 31;
    insn.imm = word & 0xFFFF;
    insn.target = word & 0x03FFFFFF;
    insn.code = (word >> 6) & 0xFFFFF;
    return insn;
}

// This is the rc_is_branch set plus the four jumps, so a new branch operation has to be added in
// both. Syscall and Break are absent because they raise exceptions and have no delay slot.
bool rc_is_transfer(RcOp op) {
    switch (op) {
    case RcOp::J: case RcOp::Jal: case RcOp::Jr: case RcOp::Jalr:
    case RcOp::Beq: case RcOp::Bne: case RcOp::Blez: case RcOp::Bgtz:
    case RcOp::Bltz: case RcOp::Bgez: case RcOp::Bltzal: case RcOp::Bgezal:
        return true;
    default:
        return false;
    }
}

// The test ignores registers and conditions: a jalr with rd 0 still counts, and bltzal and bgezal
// write the link register even when not taken.
bool rc_is_call(RcOp op) {
    return op == RcOp::Jal || op == RcOp::Jalr || op == RcOp::Bltzal || op == RcOp::Bgezal;
}

// Goes by the opcode, so a beq of a register with itself counts as conditional although it is
// always taken.
bool rc_is_branch(RcOp op) {
    switch (op) {
    case RcOp::Beq: case RcOp::Bne: case RcOp::Blez: case RcOp::Bgtz:
    case RcOp::Bltz: case RcOp::Bgez: case RcOp::Bltzal: case RcOp::Bgezal:
        return true;
    default:
        return false;
    }
}

// Lwc2 reads memory too but is left out; it is reported by rc_is_cop2 instead.
bool rc_is_load(RcOp op) {
    switch (op) {
    case RcOp::Lb: case RcOp::Lbu: case RcOp::Lh: case RcOp::Lhu:
    case RcOp::Lw: case RcOp::Lwl: case RcOp::Lwr:
        return true;
    default:
        return false;
    }
}

bool rc_is_cop2(RcOp op) {
    switch (op) {
    case RcOp::Mfc2: case RcOp::Cfc2: case RcOp::Mtc2: case RcOp::Ctc2: case RcOp::Lwc2: case RcOp::Swc2: case RcOp::Cop2:
        return true;
    default:
        return false;
    }
}

// The offset counts words from the delay slot, not from the branch. At 0xBFC00100, imm 3 gives
// 0xBFC00110 and imm 0xFFFF (-1) gives 0xBFC00100, the branch itself. The cast to unsigned makes
// the shift and the sum wrap modulo 2^32, which is what carries negative offsets backwards.
uint32_t rc_branch_target(const RcInsn& insn, uint32_t pc) {
    return pc + 4 + (static_cast<uint32_t>(insn.simm()) << 2);
}

// The 26-bit index supplies the low 28 bits and the delay slot's address the top four. Word
// 0x0FF00054 at 0xBFC00000 has index 0x03F00054, hence 0x0FC00150 and finally 0xBFC00150. A jump
// in the last word of a 256 MiB segment therefore lands in the next one.
uint32_t rc_jump_target(const RcInsn& insn, uint32_t pc) {
    return ((pc + 4) & 0xF0000000u) | (insn.target << 2);
}

const char* rc_op_name(RcOp op) {
    // Indexed by the enumerator's value, so the entries must follow the order of RcOp exactly.
    static const char* const names[] = {
        "invalid",
        "sll", "srl", "sra", "sllv", "srlv", "srav",
        "add", "addu", "sub", "subu", "and", "or", "xor", "nor", "slt", "sltu",
        "addi", "addiu", "slti", "sltiu", "andi", "ori", "xori", "lui",
        "mult", "multu", "div", "divu", "mfhi", "mthi", "mflo", "mtlo",
        "lb", "lh", "lwl", "lw", "lbu", "lhu", "lwr", "sb", "sh", "sw", "swl", "swr",
        "j", "jal", "jr", "jalr", "beq", "bne", "blez", "bgtz", "bltz", "bgez", "bltzal", "bgezal",
        "syscall", "break", "mfc0", "mtc0", "rfe", "cop0", "cop",
        "mfc2", "cfc2", "mtc2", "ctc2", "lwc2", "swc2", "cop2",
    };
    // Catches a missing or extra name, but not two swapped ones, and holds only while Cop2 is the
    // last enumerator.
    static_assert(sizeof(names) / sizeof(names[0]) == static_cast<size_t>(RcOp::Cop2) + 1);
    return names[static_cast<size_t>(op)];
}

// The pc matters only for jumps and branches, which print absolute destinations. The switch has no
// default, and every enumerator either fills buf or returns; a new operation needs its own case or
// buf would be read uninitialised.
std::string rc_disasm(const RcInsn& i, uint32_t pc) {
    char buf[96];
    const char* n = rc_op_name(i.op);
    switch (i.op) {
    case RcOp::Sll: case RcOp::Srl: case RcOp::Sra:
        // Only the all-zero word, which is sll r0, r0, 0, prints as nop; other shifts into r0 are
        // shown in full.
        if (i.word == 0) return "nop";
        std::snprintf(buf, sizeof buf, "%s r%u, r%u, %u", n, i.rd, i.rt, i.sa);
        break;
    // The shifted value is in rt and the amount in rs, so the operands print in the opposite order
    // to the ALU forms below.
    case RcOp::Sllv: case RcOp::Srlv: case RcOp::Srav:
        std::snprintf(buf, sizeof buf, "%s r%u, r%u, r%u", n, i.rd, i.rt, i.rs);
        break;
    case RcOp::Add: case RcOp::Addu: case RcOp::Sub: case RcOp::Subu: case RcOp::And:
    case RcOp::Or: case RcOp::Xor: case RcOp::Nor: case RcOp::Slt: case RcOp::Sltu:
        std::snprintf(buf, sizeof buf, "%s r%u, r%u, r%u", n, i.rd, i.rs, i.rt);
        break;
    // These sign-extend the immediate, sltiu included although it then compares unsigned, hence
    // the signed format. The logical forms that follow zero-extend it and print hex.
    case RcOp::Addi: case RcOp::Addiu: case RcOp::Slti: case RcOp::Sltiu:
        std::snprintf(buf, sizeof buf, "%s r%u, r%u, %d", n, i.rt, i.rs, i.simm());
        break;
    case RcOp::Andi: case RcOp::Ori: case RcOp::Xori:
        std::snprintf(buf, sizeof buf, "%s r%u, r%u, 0x%X", n, i.rt, i.rs, i.imm);
        break;
    case RcOp::Lui:
        std::snprintf(buf, sizeof buf, "lui r%u, 0x%X", i.rt, i.imm);
        break;
    case RcOp::Mult: case RcOp::Multu: case RcOp::Div: case RcOp::Divu:
        std::snprintf(buf, sizeof buf, "%s r%u, r%u", n, i.rs, i.rt);
        break;
    case RcOp::Mfhi: case RcOp::Mflo:
        std::snprintf(buf, sizeof buf, "%s r%u", n, i.rd);
        break;
    // These read their register from rs, whereas mfhi and mflo name a destination in rd.
    case RcOp::Mthi: case RcOp::Mtlo: case RcOp::Jr:
        std::snprintf(buf, sizeof buf, "%s r%u", n, i.rs);
        break;
    case RcOp::Jalr:
        std::snprintf(buf, sizeof buf, "jalr r%u, r%u", i.rd, i.rs);
        break;
    case RcOp::Lb: case RcOp::Lh: case RcOp::Lwl: case RcOp::Lw: case RcOp::Lbu: case RcOp::Lhu:
    case RcOp::Lwr: case RcOp::Sb: case RcOp::Sh: case RcOp::Sw: case RcOp::Swl: case RcOp::Swr:
        std::snprintf(buf, sizeof buf, "%s r%u, %d(r%u)", n, i.rt, i.simm(), i.rs);
        break;
    case RcOp::J: case RcOp::Jal:
        std::snprintf(buf, sizeof buf, "%s 0x%08X", n, rc_jump_target(i, pc));
        break;
    case RcOp::Beq: case RcOp::Bne:
        std::snprintf(buf, sizeof buf, "%s r%u, r%u, 0x%08X", n, i.rs, i.rt, rc_branch_target(i, pc));
        break;
    case RcOp::Blez: case RcOp::Bgtz: case RcOp::Bltz: case RcOp::Bgez: case RcOp::Bltzal:
    case RcOp::Bgezal:
        std::snprintf(buf, sizeof buf, "%s r%u, 0x%08X", n, i.rs, rc_branch_target(i, pc));
        break;
    case RcOp::Syscall: case RcOp::Break:
        std::snprintf(buf, sizeof buf, "%s 0x%X", n, i.code);
        break;
    case RcOp::Mfc0: case RcOp::Mtc0:
        std::snprintf(buf, sizeof buf, "%s r%u, cop0r%u", n, i.rt, i.rd);
        break;
    case RcOp::Rfe:
        return "rfe";
    case RcOp::Cop0Nop:
        std::snprintf(buf, sizeof buf, "cop0 0x%07X", i.word & 0x1FFFFFFu);
        break;
    case RcOp::CopUnusable:
        std::snprintf(buf, sizeof buf, "cop%u word 0x%08X", (i.word >> 26) & 3u, i.word);
        break;
    case RcOp::Mfc2: case RcOp::Cfc2: case RcOp::Mtc2: case RcOp::Ctc2:
        std::snprintf(buf, sizeof buf, "%s r%u, gte%u", n, i.rt, i.rd);
        break;
    // rt is a coprocessor register here, while the base rs is still a CPU register.
    case RcOp::Lwc2: case RcOp::Swc2:
        std::snprintf(buf, sizeof buf, "%s gte%u, %d(r%u)", n, i.rt, i.simm(), i.rs);
        break;
    case RcOp::Cop2:
        std::snprintf(buf, sizeof buf, "cop2 0x%07X", i.word & 0x1FFFFFFu);
        break;
    case RcOp::Invalid:
        std::snprintf(buf, sizeof buf, ".word 0x%08X", i.word);
        break;
    }
    return buf;
}
