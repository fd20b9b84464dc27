// mips_decode.h — the MIPS I (R3000) instruction decoder of the BIOS recompiler.
//
// Turns one little-endian instruction word into an `RcInsn`: the operation, its fields and the
// facts the block splitter and the cycle-charge rule need (is it a control transfer, a call, a
// load). Words that are not MIPS I instructions the recompiler can translate decode as
// `RcOp::Invalid`; the caller reports them with their address. Used by analysis and emission.
#pragma once

#include <cstdint>
#include <string>

enum class RcOp : uint8_t {
    Invalid,
    // ALU, register forms
    Sll, Srl, Sra, Sllv, Srlv, Srav,
    Add, Addu, Sub, Subu, And, Or, Xor, Nor, Slt, Sltu,
    // ALU, immediate forms
    Addi, Addiu, Slti, Sltiu, Andi, Ori, Xori, Lui,
    // multiply / divide
    Mult, Multu, Div, Divu, Mfhi, Mthi, Mflo, Mtlo,
    // loads and stores
    Lb, Lh, Lwl, Lw, Lbu, Lhu, Lwr, Sb, Sh, Sw, Swl, Swr,
    // control transfer
    J, Jal, Jr, Jalr, Beq, Bne, Blez, Bgtz, Bltz, Bgez, Bltzal, Bgezal,
    // system and coprocessor 0; an undefined COP0 operation does nothing
    Syscall, Break, Mfc0, Mtc0, Rfe, Cop0Nop,
    // COP1, COP3 and the loads and stores of COP0, 1 and 3: coprocessor unusable while the unit is
    // disabled, else nothing
    CopUnusable,
    // coprocessor 2 (the GTE): register moves, its loads and stores, and a command
    Mfc2, Cfc2, Mtc2, Ctc2, Lwc2, Swc2, Cop2,
};

struct RcInsn {
    RcOp op = RcOp::Invalid;
    uint32_t word = 0;
    uint8_t rs = 0, rt = 0, rd = 0, sa = 0;
    uint16_t imm = 0;      // raw 16-bit immediate
    uint32_t target = 0;   // 26-bit jump index field
    uint32_t code = 0;     // 20-bit syscall/break code field

    int32_t simm() const { return static_cast<int16_t>(imm); }
};

// Decodes one instruction word.
RcInsn rc_decode(uint32_t word);

// Branches, jumps, calls and returns: the instructions that have a delay slot.
bool rc_is_transfer(RcOp op);
// Transfers that link a return address (jal, jalr, bltzal, bgezal).
bool rc_is_call(RcOp op);
// Conditional branches (beq .. bgezal).
bool rc_is_branch(RcOp op);
// Loads as the cycle-charge rule counts them: lb, lbu, lh, lhu, lw, lwl, lwr.
bool rc_is_load(RcOp op);
// The GTE's instructions (moves, lwc2, swc2, commands): translated for a game's code only.
bool rc_is_cop2(RcOp op);

// Destination of a pc-relative branch or a j/jal at `pc` (the address of the transfer itself).
uint32_t rc_branch_target(const RcInsn& insn, uint32_t pc);
uint32_t rc_jump_target(const RcInsn& insn, uint32_t pc);

// Mnemonic of an operation, for comments in the emitted code and for error texts.
const char* rc_op_name(RcOp op);
// A short disassembly ("addiu r29, r29, -24"), for comments in the emitted code.
std::string rc_disasm(const RcInsn& insn, uint32_t pc);
