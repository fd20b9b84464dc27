// mips_asm.h — a tiny R3000 encoder for interpreter tests, so that instruction cases read as code.
#pragma once

#include <cstdint>

namespace mips {

// The order is the encoding: each name's position is its register number, such as a0 = 4, t0 = 8,
// sp = 29 and ra = 31. t8 and t9 follow s7 as 24 and 25, not t7. The enum is unscoped so that
// names pass straight into the uint32_t parameters.
enum Reg : uint32_t {
    zero, at, v0, v1, a0, a1, a2, a3, t0, t1, t2, t3, t4, t5, t6, t7,
    s0, s1, s2, s3, s4, s5, s6, s7, t8, t9, k0, k1, gp, sp, fp, ra,
};

// Takes registers in field order (rs, rt, rd), while the wrappers below take them in assembly
// order, destination first. Nothing is masked, so registers and sa must stay within 0 to 31.
// Example: addu(t0, a0, a1) becomes R(0x21, 4, 5, 8) = 0x00854021.
constexpr uint32_t R(uint32_t fn, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | fn;
}
// The mask keeps a negative immediate's upper bits out of the register and opcode fields:
// addiu(t0, t0, 1) is 0x25080001 and addiu(t0, t0, -1) is 0x2508FFFF.
constexpr uint32_t I(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}

constexpr uint32_t nop = 0;
// The shifted value sits in rt and rs stays 0. A shift of 32 would spill into the lowest bit of
// rd.
constexpr uint32_t sll(uint32_t rd, uint32_t rt, uint32_t sa) { return R(0x00, 0, rt, rd, sa); }
constexpr uint32_t srl(uint32_t rd, uint32_t rt, uint32_t sa) { return R(0x02, 0, rt, rd, sa); }
constexpr uint32_t sra(uint32_t rd, uint32_t rt, uint32_t sa) { return R(0x03, 0, rt, rd, sa); }
// The variable shifts take the value (rt) before the amount (rs), the reverse of the other
// three-register forms.
constexpr uint32_t sllv(uint32_t rd, uint32_t rt, uint32_t rs) { return R(0x04, rs, rt, rd); }
constexpr uint32_t srlv(uint32_t rd, uint32_t rt, uint32_t rs) { return R(0x06, rs, rt, rd); }
constexpr uint32_t srav(uint32_t rd, uint32_t rt, uint32_t rs) { return R(0x07, rs, rt, rd); }
constexpr uint32_t jr(uint32_t rs) { return R(0x08, rs, 0, 0); }
constexpr uint32_t jalr(uint32_t rd, uint32_t rs) { return R(0x09, rs, 0, rd); }
// The code fills bits 6 to 25, so it must fit in 20 bits or it changes the opcode.
constexpr uint32_t syscall_(uint32_t code = 0) { return (code << 6) | 0x0C; }
constexpr uint32_t break_(uint32_t code = 0) { return (code << 6) | 0x0D; }
constexpr uint32_t mfhi(uint32_t rd) { return R(0x10, 0, 0, rd); }
constexpr uint32_t mthi(uint32_t rs) { return R(0x11, rs, 0, 0); }
constexpr uint32_t mflo(uint32_t rd) { return R(0x12, 0, 0, rd); }
constexpr uint32_t mtlo(uint32_t rs) { return R(0x13, rs, 0, 0); }
constexpr uint32_t mult(uint32_t rs, uint32_t rt) { return R(0x18, rs, rt, 0); }
constexpr uint32_t multu(uint32_t rs, uint32_t rt) { return R(0x19, rs, rt, 0); }
// No destination register: the quotient goes to LO and the remainder to HI, to be fetched with
// mflo and mfhi.
constexpr uint32_t div(uint32_t rs, uint32_t rt) { return R(0x1A, rs, rt, 0); }
constexpr uint32_t divu(uint32_t rs, uint32_t rt) { return R(0x1B, rs, rt, 0); }
// Traps on signed overflow, where addu wraps; sub and subu differ in the same way.
constexpr uint32_t add(uint32_t rd, uint32_t rs, uint32_t rt) { return R(0x20, rs, rt, rd); }
constexpr uint32_t addu(uint32_t rd, uint32_t rs, uint32_t rt) { return R(0x21, rs, rt, rd); }
constexpr uint32_t sub(uint32_t rd, uint32_t rs, uint32_t rt) { return R(0x22, rs, rt, rd); }
constexpr uint32_t subu(uint32_t rd, uint32_t rs, uint32_t rt) { return R(0x23, rs, rt, rd); }
// The trailing underscore is needed because and, or and xor are reserved words in C++, as is
// break.
constexpr uint32_t and_(uint32_t rd, uint32_t rs, uint32_t rt) { return R(0x24, rs, rt, rd); }
constexpr uint32_t or_(uint32_t rd, uint32_t rs, uint32_t rt) { return R(0x25, rs, rt, rd); }
constexpr uint32_t xor_(uint32_t rd, uint32_t rs, uint32_t rt) { return R(0x26, rs, rt, rd); }
constexpr uint32_t nor(uint32_t rd, uint32_t rs, uint32_t rt) { return R(0x27, rs, rt, rd); }
constexpr uint32_t slt(uint32_t rd, uint32_t rs, uint32_t rt) { return R(0x2A, rs, rt, rd); }
constexpr uint32_t sltu(uint32_t rd, uint32_t rs, uint32_t rt) { return R(0x2B, rs, rt, rd); }

// Opcode 1 is shared, and the rt field picks the condition. Offsets in all branches count
// instructions from the delay slot: from 0x80020000 to 0x80020010 the offset is 3, and -1 branches
// to itself.
constexpr uint32_t bltz(uint32_t rs, int16_t off) { return I(0x01, rs, 0, static_cast<uint16_t>(off)); }
constexpr uint32_t bgez(uint32_t rs, int16_t off) { return I(0x01, rs, 1, static_cast<uint16_t>(off)); }
// The 16 in rt adds the link: ra is written whether or not the branch is taken.
constexpr uint32_t bltzal(uint32_t rs, int16_t off) { return I(0x01, rs, 16, static_cast<uint16_t>(off)); }
constexpr uint32_t bgezal(uint32_t rs, int16_t off) { return I(0x01, rs, 17, static_cast<uint16_t>(off)); }
// Takes a full byte address but keeps only bits 2 to 27; the top four come from the delay slot's
// address. j(0x80020100) gives 0x08008040.
constexpr uint32_t j(uint32_t target) { return (0x02u << 26) | ((target >> 2) & 0x03FFFFFF); }
constexpr uint32_t jal(uint32_t target) { return (0x03u << 26) | ((target >> 2) & 0x03FFFFFF); }
constexpr uint32_t beq(uint32_t rs, uint32_t rt, int16_t off) { return I(0x04, rs, rt, static_cast<uint16_t>(off)); }
constexpr uint32_t bne(uint32_t rs, uint32_t rt, int16_t off) { return I(0x05, rs, rt, static_cast<uint16_t>(off)); }
constexpr uint32_t blez(uint32_t rs, int16_t off) { return I(0x06, rs, 0, static_cast<uint16_t>(off)); }
constexpr uint32_t bgtz(uint32_t rs, int16_t off) { return I(0x07, rs, 0, static_cast<uint16_t>(off)); }
constexpr uint32_t addi(uint32_t rt, uint32_t rs, int16_t imm) { return I(0x08, rs, rt, static_cast<uint16_t>(imm)); }
constexpr uint32_t addiu(uint32_t rt, uint32_t rs, int16_t imm) { return I(0x09, rs, rt, static_cast<uint16_t>(imm)); }
constexpr uint32_t slti(uint32_t rt, uint32_t rs, int16_t imm) { return I(0x0A, rs, rt, static_cast<uint16_t>(imm)); }
// The immediate is sign-extended first and then compared unsigned, so -1 stands for 0xFFFFFFFF.
constexpr uint32_t sltiu(uint32_t rt, uint32_t rs, int16_t imm) { return I(0x0B, rs, rt, static_cast<uint16_t>(imm)); }
// The logical immediates are zero-extended, hence uint16_t here and int16_t in the arithmetic
// ones.
constexpr uint32_t andi(uint32_t rt, uint32_t rs, uint16_t imm) { return I(0x0C, rs, rt, imm); }
constexpr uint32_t ori(uint32_t rt, uint32_t rs, uint16_t imm) { return I(0x0D, rs, rt, imm); }
constexpr uint32_t xori(uint32_t rt, uint32_t rs, uint16_t imm) { return I(0x0E, rs, rt, imm); }
constexpr uint32_t lui(uint32_t rt, uint16_t imm) { return I(0x0F, 0, rt, imm); }
// rt is the general register and rd the coprocessor register's number, so pass a plain number such
// as 12 for Status, not a Reg name. mtc0 keeps this order although its data flows the other way.
constexpr uint32_t mfc0(uint32_t rt, uint32_t rd) { return (0x10u << 26) | (rt << 16) | (rd << 11); }
constexpr uint32_t mtc0(uint32_t rt, uint32_t rd) { return (0x10u << 26) | (4u << 21) | (rt << 16) | (rd << 11); }
constexpr uint32_t rfe = (0x10u << 26) | (16u << 21) | 0x10;
// Arguments read like lb rt, off(base), with base landing in rs. lw(t0, 0x100, a0) gives
// 0x8C880100.
constexpr uint32_t lb(uint32_t rt, int16_t off, uint32_t base) { return I(0x20, base, rt, static_cast<uint16_t>(off)); }
constexpr uint32_t lh(uint32_t rt, int16_t off, uint32_t base) { return I(0x21, base, rt, static_cast<uint16_t>(off)); }
// Half of an unaligned load: on this little-endian machine lwr takes the address itself and lwl
// the address plus 3.
constexpr uint32_t lwl(uint32_t rt, int16_t off, uint32_t base) { return I(0x22, base, rt, static_cast<uint16_t>(off)); }
constexpr uint32_t lw(uint32_t rt, int16_t off, uint32_t base) { return I(0x23, base, rt, static_cast<uint16_t>(off)); }
constexpr uint32_t lbu(uint32_t rt, int16_t off, uint32_t base) { return I(0x24, base, rt, static_cast<uint16_t>(off)); }
constexpr uint32_t lhu(uint32_t rt, int16_t off, uint32_t base) { return I(0x25, base, rt, static_cast<uint16_t>(off)); }
constexpr uint32_t lwr(uint32_t rt, int16_t off, uint32_t base) { return I(0x26, base, rt, static_cast<uint16_t>(off)); }
// In the stores rt is the value written, not a destination.
constexpr uint32_t sb(uint32_t rt, int16_t off, uint32_t base) { return I(0x28, base, rt, static_cast<uint16_t>(off)); }
constexpr uint32_t sh(uint32_t rt, int16_t off, uint32_t base) { return I(0x29, base, rt, static_cast<uint16_t>(off)); }
constexpr uint32_t swl(uint32_t rt, int16_t off, uint32_t base) { return I(0x2A, base, rt, static_cast<uint16_t>(off)); }
constexpr uint32_t sw(uint32_t rt, int16_t off, uint32_t base) { return I(0x2B, base, rt, static_cast<uint16_t>(off)); }
// Opcode 0x2E does not follow on from sw's 0x2B.
constexpr uint32_t swr(uint32_t rt, int16_t off, uint32_t base) { return I(0x2E, base, rt, static_cast<uint16_t>(off)); }

}  // namespace mips
