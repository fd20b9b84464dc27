// game_insn.h — one guest instruction word as vessik-game translates it.
//
// Captured game code runs native only if it does exactly what the runtime's interpreter does, so the
// classes here follow the interpreter's decoding, not the architecture manual: ADD, ADDI and SUB
// never trap, BLEZ and BGTZ ignore rt, undefined SPECIAL functions and COP0 operations do nothing,
// the coprocessors the console lacks raise coprocessor unusable only while disabled, the REGIMM forms
// other than BLTZ, BGEZ, BLTZAL and BGEZAL, the coprocessor branches, the COP2 forms it does not
// know, the branch-likely opcodes and every other opcode are refused. Besides the class, the facts its per-instruction
// bookkeeping needs: which latency slots the instruction step clears, whether the instruction is
// stepped at all (the loads time themselves), whether its stretch of cycles is charged before it
// runs (it may call out), which registers it reads and writes (for the load-delay rule).
#pragma once

#include <cstdint>
#include <string>

enum class GiKind : uint8_t {
    Alu,         // SPECIAL shifts and arithmetic, the immediate group and LUI: one register written
    Nothing,     // an undefined SPECIAL function or COP0 operation: stepped, nothing else
    MoveToHiLo,  // MTHI, MTLO
    MoveFromHiLo,  // MFHI, MFLO
    MulDiv,      // MULT, MULTU, DIV, DIVU
    Load,        // LB, LBU, LH, LHU, LW, LWL, LWR
    Store,       // SB, SH, SW
    StoreMerge,  // SWL, SWR
    Syscall,
    Break,
    Cop0Read,    // MFC0, CFC0
    Cop0Write,   // MTC0, CTC0
    Rfe,
    GteCommand,
    Mfc2,
    Cfc2,
    Mtc2,
    Ctc2,
    Lwc2,
    Swc2,
    CopUnusable,  // COP1, COP3 and the loads and stores of COP0, 1 and 3: coprocessor unusable while
                  // the unit is disabled, else nothing
    Branch,      // BEQ, BNE, BLEZ, BGTZ, BLTZ, BGEZ, BLTZAL, BGEZAL
    Jump,        // J
    Call,        // JAL
    JumpReg,     // JR
    CallReg,     // JALR
    Refused,     // the interpreter refuses it
    BranchLikely,  // opcodes 0x14 to 0x17 (refused, and never validated as native code)
    CopBranch,     // BCzF/BCzT (refused, never validated)
};

struct GiInsn {
    uint32_t word = 0;
    GiKind kind = GiKind::Refused;
    uint8_t op = 0, rs = 0, rt = 0, rd = 0, sa = 0, fn = 0;
    uint16_t imm = 0;
    int32_t simm = 0;
    uint8_t slot[3] = {32, 32, 32};  // latency slots the step clears (32: none)
    bool r31_slot = false;           // the step also clears r31's slot
    bool stepped = false;            // the instruction step runs (all but the loads)
    bool calls_out = false;          // the stretch is charged before the instruction runs
    bool delayed_load = false;       // its result lands after the next instruction (rt != 0)
    uint32_t reads = 0;              // bit r: register r is read
    int writes = -1;                 // the general register written, -1 none (links included)
    bool links = false;              // BLTZAL, BGEZAL, JAL, JALR with rd != 0

    bool transfer() const {
        return kind == GiKind::Branch || kind == GiKind::Jump || kind == GiKind::Call || kind == GiKind::JumpReg ||
               kind == GiKind::CallReg;
    }
    // Any word the delay-slot rule counts as a branch or jump (transfers and the refused branches).
    bool any_branch() const { return transfer() || kind == GiKind::BranchLikely || kind == GiKind::CopBranch ||
                                     (op == 0x01 && kind == GiKind::Refused); }
    // A word the native code can run (everything but the refused forms; BREAK leaves to the
    // interpreter, which enters the guest's vector).
    bool compilable() const {
        return kind != GiKind::Refused && kind != GiKind::BranchLikely && kind != GiKind::CopBranch &&
               kind != GiKind::Break;
    }
    // The target of a branch, or of J and JAL, at `pc`.
    uint32_t branch_target(uint32_t pc) const { return pc + 4 + (uint32_t(simm) << 2); }
    uint32_t jump_target(uint32_t pc) const { return ((pc + 4) & 0xF0000000u) | ((word & 0x03FFFFFFu) << 2); }
};

GiInsn gi_decode(uint32_t word);

// Whether `next`, run right after a load into `rt`, would see a different value for the load's
// register than it holds once the load has landed: it reads rt, or is itself a delayed load into rt
// (which keeps the shown value as the one it replaces), and is none of the instructions the
// interpreter shows the loaded value at once (LWL and LWR into rt, SYSCALL, BREAK).
bool gi_load_hazard(const GiInsn& next, uint32_t rt);

// A short disassembly for comments ("addiu r29, r29, -24", "mfc2 r8, gte12").
std::string gi_disasm(const GiInsn& insn, uint32_t pc);
