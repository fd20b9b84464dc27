// The interpreter over a flat guest RAM: one table of instruction cases (every opcode class, the
// divide corners, unaligned loads and stores at every alignment, load-delay visibility, address
// errors, refusals), then the run-level behaviour (calls and their contract, the instruction guard,
// stop PCs, entry refusals, the forced span and span runs).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/dirty_ram_interp_load_delay.h"
#include "runtime/core/dirty_ram_interp_neighbours.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/debug/debug_server.h"
#include "runtime/core/pgxp_activity.h"
#include "runtime/gpu/widescreen/widescreen.h"
#include "runtime/core/mod_immediate.h"
#include "tests/guest/guest_machine.h"
#include "tests/interp/mips_asm.h"
#include "tests/interp/state_hash.h"
#include "tests/support/switches.h"

using namespace mips;
using guest_test::GuestMachine;

namespace {

constexpr uint32_t kCode = 0x80010000;
constexpr uint32_t kData = 0x80020000;
constexpr uint32_t kHi = 32, kLo = 33, kC0 = 64; // pseudo register numbers for the cases
constexpr uint32_t kMem = 0x100;                 // mem pairs use byte offsets from kData

using Values = std::vector<std::pair<uint32_t, uint32_t>>;

struct Case {
    const char* name;
    std::vector<uint32_t> code;
    Values in;      // registers (r, kHi, kLo, kC0 + n) and memory words (kMem + offset)
    Values out;     // the same, expected after the run
    uint32_t next_pc = 0;
    const char* refusal = nullptr;
};

void set_value(GuestMachine& m, uint32_t key, uint32_t v) {
    if (key < 32) m.cpu.gpr[key] = v;
    else if (key == kHi) m.cpu.hi = v;
    else if (key == kLo) m.cpu.lo = v;
    else if (key >= kC0 && key < kC0 + 32) m.cpu.cop0[key - kC0] = v;
    else m.write_word(kData + (key - kMem), v);
}

uint32_t get_value(const GuestMachine& m, uint32_t key) {
    if (key < 32) return m.cpu.gpr[key];
    if (key == kHi) return m.cpu.hi;
    if (key == kLo) return m.cpu.lo;
    if (key >= kC0 && key < kC0 + 32) return m.cpu.cop0[key - kC0];
    return m.read_word(kData + (key - kMem));
}

// Every straight-line case ends by jumping to 0, which ends the run with no next PC.
std::vector<uint32_t> ends(std::vector<uint32_t> code) {
    code.push_back(jr(zero));
    code.push_back(nop);
    return code;
}

const uint32_t M0 = kMem + 0, M4 = kMem + 4;

std::vector<Case> instruction_cases() {
    return {
        // ALU, shifts, comparisons.
        {"addu", ends({addu(t2, t0, t1)}), {{t0, 5}, {t1, 7}}, {{t2, 12}}},
        {"add overflow wraps, no trap", ends({add(t2, t0, t1)}), {{t0, 0x7FFFFFFF}, {t1, 1}}, {{t2, 0x80000000}}},
        {"addi overflow wraps, no trap", ends({addi(t2, t0, 1)}), {{t0, 0x7FFFFFFF}}, {{t2, 0x80000000}}},
        {"sub", ends({sub(t2, t0, t1)}), {{t0, 3}, {t1, 5}}, {{t2, 0xFFFFFFFE}}},
        {"subu", ends({subu(t2, t0, t1)}), {{t0, 0x80000000}, {t1, 1}}, {{t2, 0x7FFFFFFF}}},
        {"logic", ends({and_(t2, t0, t1), or_(t3, t0, t1), xor_(t4, t0, t1), nor(t5, t0, t1)}),
         {{t0, 0xF0F0}, {t1, 0x0FF0}}, {{t2, 0x00F0}, {t3, 0xFFF0}, {t4, 0xFF00}, {t5, 0xFFFF000F}}},
        {"slt and sltu", ends({slt(t2, t0, t1), sltu(t3, t0, t1)}), {{t0, 0xFFFFFFFF}, {t1, 1}}, {{t2, 1}, {t3, 0}}},
        {"shifts by constant", ends({sll(t2, t0, 4), srl(t3, t0, 31), sra(t4, t0, 4)}),
         {{t0, 0x80000001}}, {{t2, 0x10}, {t3, 1}, {t4, 0xF8000000}}},
        {"shifts by register use the low 5 bits", ends({sllv(t2, t0, t1), srlv(t3, t0, t1), srav(t4, t0, t1)}),
         {{t0, 0x80000010}, {t1, 36}}, {{t2, 0x00000100}, {t3, 0x08000001}, {t4, 0xF8000001}}},
        {"immediates", ends({addiu(t2, t0, -1), slti(t3, t1, -1), sltiu(t4, t0, -1), andi(t5, t1, 0x8000),
                             ori(t6, t0, 0x8001), xori(t7, t1, 0xFFFF), lui(s1, 0x1234)}),
         {{t0, 0}, {t1, 0xFFFFFFFE}},
         {{t2, 0xFFFFFFFF}, {t3, 1}, {t4, 1}, {t5, 0x8000}, {t6, 0x8001}, {t7, 0xFFFF0001}, {s1, 0x12340000}}},
        {"writes to r0 are dropped", ends({addiu(zero, zero, 5), addu(t2, zero, zero)}), {}, {{zero, 0}, {t2, 0}}},
        {"SPECIAL function 0x05 is a no-op", ends({nop, R(0x05, t0, t1, t2)}), {{t0, 1}, {t1, 2}, {t2, 77}}, {{t2, 77}}},

        // Multiply and divide.
        {"mult", ends({mult(t0, t1)}), {{t0, 0xFFFFFFFD}, {t1, 5}}, {{kLo, 0xFFFFFFF1}, {kHi, 0xFFFFFFFF}}},
        {"multu", ends({multu(t0, t1)}), {{t0, 0xFFFFFFFF}, {t1, 2}}, {{kLo, 0xFFFFFFFE}, {kHi, 1}}},
        {"div", ends({div(t0, t1)}), {{t0, 0xFFFFFFF9}, {t1, 2}}, {{kLo, 0xFFFFFFFD}, {kHi, 0xFFFFFFFF}}},
        {"div 7 by 0", ends({div(t0, zero)}), {{t0, 7}}, {{kLo, 0xFFFFFFFF}, {kHi, 7}}},
        {"div -7 by 0", ends({div(t0, zero)}), {{t0, 0xFFFFFFF9}}, {{kLo, 1}, {kHi, 0xFFFFFFF9}}},
        {"div 0x80000000 by -1", ends({div(t0, t1)}), {{t0, 0x80000000}, {t1, 0xFFFFFFFF}}, {{kLo, 0x80000000}, {kHi, 0}}},
        {"divu by 0", ends({divu(t0, zero)}), {{t0, 0xFFFFFFF9}}, {{kLo, 0xFFFFFFFF}, {kHi, 0xFFFFFFF9}}},
        {"divu", ends({divu(t0, t1)}), {{t0, 0xFFFFFFFF}, {t1, 2}}, {{kLo, 0x7FFFFFFF}, {kHi, 1}}},
        {"mthi mtlo mfhi mflo", ends({mthi(t0), mtlo(t1), mfhi(t2), mflo(t3)}), {{t0, 11}, {t1, 22}},
         {{kHi, 11}, {kLo, 22}, {t2, 11}, {t3, 22}}},

        // Loads.
        {"lb lbu lh lhu lw", ends({lb(t0, 3, s0), lbu(t1, 3, s0), lh(t2, 2, s0), lhu(t3, 2, s0), lw(t4, 0, s0)}),
         {{s0, kData}, {M0, 0x80FF7F01}},
         {{t0, 0xFFFFFF80}, {t1, 0x80}, {t2, 0xFFFF80FF}, {t3, 0x80FF}, {t4, 0x80FF7F01}}},
        {"lwl +0", ends({lwl(t0, 0, s0)}), {{s0, kData}, {t0, 0xAABBCCDD}, {M0, 0x33221100}}, {{t0, 0x00BBCCDD}}},
        {"lwl +1", ends({lwl(t0, 1, s0)}), {{s0, kData}, {t0, 0xAABBCCDD}, {M0, 0x33221100}}, {{t0, 0x1100CCDD}}},
        {"lwl +2", ends({lwl(t0, 2, s0)}), {{s0, kData}, {t0, 0xAABBCCDD}, {M0, 0x33221100}}, {{t0, 0x221100DD}}},
        {"lwl +3", ends({lwl(t0, 3, s0)}), {{s0, kData}, {t0, 0xAABBCCDD}, {M0, 0x33221100}}, {{t0, 0x33221100}}},
        {"lwr +0", ends({lwr(t0, 0, s0)}), {{s0, kData}, {t0, 0xAABBCCDD}, {M0, 0x33221100}}, {{t0, 0x33221100}}},
        {"lwr +1", ends({lwr(t0, 1, s0)}), {{s0, kData}, {t0, 0xAABBCCDD}, {M0, 0x33221100}}, {{t0, 0xAA332211}}},
        {"lwr +2", ends({lwr(t0, 2, s0)}), {{s0, kData}, {t0, 0xAABBCCDD}, {M0, 0x33221100}}, {{t0, 0xAABB3322}}},
        {"lwr +3", ends({lwr(t0, 3, s0)}), {{s0, kData}, {t0, 0xAABBCCDD}, {M0, 0x33221100}}, {{t0, 0xAABBCC33}}},
        {"lwl/lwr pair reads an unaligned word", ends({lwl(t0, 4, s0), lwr(t0, 1, s0)}),
         {{s0, kData}, {M0, 0x33221100}, {M4, 0x77665544}}, {{t0, 0x44332211}}},

        // Stores.
        {"sb sh sw", ends({sb(t1, 1, s0), sh(t1, 6, s0)}), {{s0, kData}, {t1, 0xAABBCCDD}, {M0, 0x33221100}, {M4, 0}},
         {{M0, 0x3322DD00}, {M4, 0xCCDD0000}}},
        {"swl +0", ends({swl(t1, 0, s0)}), {{s0, kData}, {t1, 0xAABBCCDD}, {M0, 0x33221100}}, {{M0, 0x332211AA}}},
        {"swl +1", ends({swl(t1, 1, s0)}), {{s0, kData}, {t1, 0xAABBCCDD}, {M0, 0x33221100}}, {{M0, 0x3322AABB}}},
        {"swl +2", ends({swl(t1, 2, s0)}), {{s0, kData}, {t1, 0xAABBCCDD}, {M0, 0x33221100}}, {{M0, 0x33AABBCC}}},
        {"swl +3", ends({swl(t1, 3, s0)}), {{s0, kData}, {t1, 0xAABBCCDD}, {M0, 0x33221100}}, {{M0, 0xAABBCCDD}}},
        {"swr +0", ends({swr(t1, 0, s0)}), {{s0, kData}, {t1, 0xAABBCCDD}, {M0, 0x33221100}}, {{M0, 0xAABBCCDD}}},
        {"swr +1", ends({swr(t1, 1, s0)}), {{s0, kData}, {t1, 0xAABBCCDD}, {M0, 0x33221100}}, {{M0, 0xBBCCDD00}}},
        {"swr +2", ends({swr(t1, 2, s0)}), {{s0, kData}, {t1, 0xAABBCCDD}, {M0, 0x33221100}}, {{M0, 0xCCDD1100}}},
        {"swr +3", ends({swr(t1, 3, s0)}), {{s0, kData}, {t1, 0xAABBCCDD}, {M0, 0x33221100}}, {{M0, 0xDD221100}}},

        // Load delay slot.
        {"the next instruction sees the old value", ends({lw(t0, 0, s0), addu(t1, t0, zero)}),
         {{s0, kData}, {t0, 5}, {M0, 0x1234}}, {{t1, 5}, {t0, 0x1234}}},
        {"the instruction after that sees the new value", ends({lw(t0, 0, s0), nop, addu(t1, t0, zero)}),
         {{s0, kData}, {t0, 5}, {M0, 0x1234}}, {{t1, 0x1234}, {t0, 0x1234}}},
        {"a write in the delay slot wins over the load", ends({lw(t0, 0, s0), addiu(t0, t0, 1)}),
         {{s0, kData}, {t0, 5}, {M0, 0x1234}}, {{t0, 6}}},
        {"lwl after a load merges with the loaded value", ends({lw(t0, 4, s0), lwl(t0, 2, s0)}),
         {{s0, kData}, {t0, 0xAABBCCDD}, {M0, 0x33221100}, {M4, 0x77665544}}, {{t0, 0x22110044}}},
        {"a load in a branch delay slot: the target sees the old value",
         {beq(zero, zero, 3), lw(t0, 0, s0), nop, nop, addu(t1, t0, zero), addu(t2, t0, zero), jr(zero), nop},
         {{s0, kData}, {t0, 5}, {M0, 0x1234}}, {{t1, 5}, {t2, 0x1234}, {t0, 0x1234}}},
        {"a load in a jal delay slot: the interpreted callee sees the old value",
         {jal(kCode + 16), lw(t0, 0, s0), jr(zero), nop, addu(t1, t0, zero), addu(t2, t0, zero), jr(zero), nop},
         {{s0, kData}, {t0, 5}, {M0, 0x1234}}, {{t1, 5}, {t2, 0x1234}, {t0, 0x1234}}},
        {"a branch's link write in a load's delay slot wins over the load",
         {lw(ra, 0, s0), bgezal(zero, 1), nop, jr(zero), nop}, {{s0, kData}, {M0, 0x1234}}, {{ra, kCode + 12}}},
        {"a jalr's link write in a load's delay slot wins over the load",
         {lw(t9, 0, s0), jalr(t9, t0), nop, jr(zero), nop}, {{s0, kData}, {t0, kCode + 12}, {M0, 0x1234}},
         {{t9, kCode + 12}}},

        // Branches and jumps.
        {"beq taken runs the delay slot and skips", {beq(t0, t1, 2), addiu(t2, zero, 1), addiu(t3, zero, 1), jr(zero), nop},
         {{t0, 4}, {t1, 4}, {t3, 0x55}}, {{t2, 1}, {t3, 0x55}}},
        {"bne not taken falls through", {bne(t0, t1, 2), addiu(t2, zero, 1), addiu(t3, zero, 1), jr(zero), nop},
         {{t0, 4}, {t1, 4}}, {{t2, 1}, {t3, 1}}},
        {"blez/bgtz/bltz/bgez", {blez(t0, 2), nop, addiu(t2, zero, 1), bgtz(t0, 2), nop, addiu(t3, zero, 1),
                                  bltz(t1, 2), nop, addiu(t4, zero, 1), bgez(t1, 2), nop, addiu(t5, zero, 1), jr(zero), nop},
         {{t0, 0}, {t1, 0xFFFFFFFF}}, {{t2, 0}, {t3, 1}, {t4, 0}, {t5, 1}}},
        {"bltzal not taken still links", ends({bltzal(t0, 2), nop}), {{t0, 1}}, {{ra, kCode + 8}}},
        {"bgezal taken links", {bgezal(t0, 2), nop, addiu(t2, zero, 1), jr(zero), nop}, {{t0, 1}}, {{ra, kCode + 8}, {t2, 0}}},
        {"j", {j(kCode + 12), addiu(t2, zero, 1), addiu(t3, zero, 1), jr(zero), nop}, {}, {{t2, 1}, {t3, 0}}},
        {"jal into interpreted RAM links and follows", {jal(kCode + 16), addiu(t2, zero, 1), jr(zero), nop, addiu(t3, zero, 2), jr(zero), nop},
         {}, {{ra, kCode + 8}, {t2, 1}, {t3, 2}}},
        {"jalr links rd", {jalr(t9, t0), nop, jr(zero), nop, addiu(t3, zero, 2), jr(zero), nop},
         {{t0, kCode + 16}}, {{t9, kCode + 8}, {t3, 2}}},

        // Address errors: EPC, BadVAddr, Cause code, the SR mode stack, the vector.
        {"misaligned lw raises AdEL", {lw(t0, 2, s0), nop},
         {{s0, kData}, {kC0 + 12, 0x00000001}, {kC0 + 13, 0x80000300}},
         {{kC0 + 8, kData + 2}, {kC0 + 14, kCode}, {kC0 + 13, 0x00000310}, {kC0 + 12, 0x00000004}}, 0x80000080},
        {"misaligned lh raises AdEL", {lh(t0, 1, s0), nop}, {{s0, kData}}, {{kC0 + 13, 4 << 2}}, 0x80000080},
        {"misaligned sw raises AdES and stores nothing", {sw(t0, 1, s0), nop},
         {{s0, kData}, {t0, 0xFFFFFFFF}, {M0, 0x1111}}, {{kC0 + 13, 5 << 2}, {kC0 + 8, kData + 1}, {M0, 0x1111}}, 0x80000080},
        {"misaligned sh raises AdES", {sh(t0, 3, s0), nop}, {{s0, kData}}, {{kC0 + 13, 5 << 2}}, 0x80000080},
        {"with BEV set the vector is in ROM", {lw(t0, 1, s0), nop}, {{s0, kData}, {kC0 + 12, 1u << 22}}, {}, 0xBFC00180},
        {"a fault in a delay slot: EPC is the branch, Cause has the branch-delay bit",
         {beq(zero, zero, 3), lw(t0, 1, s0), nop, nop, jr(zero), nop}, {{s0, kData}},
         {{kC0 + 14, kCode}, {kC0 + 13, 0x80000000u | (4 << 2)}, {kC0 + 8, kData + 1}}, 0x80000080},
        {"misaligned jr target faults without its delay slot", {jr(t0), addiu(t2, zero, 1)},
         {{t0, kCode + 2}}, {{kC0 + 8, kCode + 2}, {kC0 + 14, kCode}, {kC0 + 13, 4 << 2}, {t2, 0}}, 0x80000080},

        // COP0.
        {"mtc0 mfc0 rfe", ends({mtc0(t0, 12), mfc0(t1, 12), rfe, mfc0(t2, 12)}), {{t0, 0x3C}}, {{t1, 0x3C}, {t2, 0x3F}}},
        {"mtc0 to Cause changes only the software bits", ends({mtc0(t0, 13)}), {{t0, 0xFFFFFFFF}, {kC0 + 13, 0x10}},
         {{kC0 + 13, 0x310}}},
        {"the undefined COP0 operations do nothing", ends({0x43E00000, 0x42000001, 0x40A20000}),
         {{t1, 0x1234}, {kC0 + 12, 0x3C}, {kC0 + 14, 0x55}}, {{t1, 0x1234}, {kC0 + 12, 0x3C}, {kC0 + 14, 0x55}}},

        // The coprocessors the console lacks: coprocessor unusable while the unit is disabled (the
        // unit in Cause, EPC the instruction, the mode stack pushed), nothing at all while enabled.
        {"mfc1 with COP1 disabled raises coprocessor unusable", {nop, 0x44020000}, {{kC0 + 12, 0x00000001}},
         {{kC0 + 13, 0x1000002C}, {kC0 + 14, kCode + 4}, {kC0 + 12, 0x00000004}}, 0x80000080},
        {"bc1f with COP1 disabled raises coprocessor unusable before it branches", {nop, 0x45000003, nop},
         {}, {{kC0 + 13, 0x1000002C}, {kC0 + 14, kCode + 4}}, 0x80000080},
        {"swc3 with COP3 disabled raises coprocessor unusable and stores nothing", {nop, 0xEE080000},
         {{s0, kData}, {t0, 0xFFFFFFFF}, {M0, 0x1111}}, {{kC0 + 13, 0x3000002C}, {M0, 0x1111}}, 0x80000080},
        {"lwc1 with COP1 enabled does nothing", ends({nop, 0xC6080000}),
         {{s0, kData}, {t0, 7}, {M0, 0x1111}, {kC0 + 12, 1u << 29}}, {{t0, 7}, {kC0 + 13, 0}}},
        // A run may start at every word the interpreter executes: a handler that returns to EPC + 4
        // after an exception in a delay slot resumes onto the slot's word.
        {"a run may start at mfc3 (a handler resumes onto it)", {0x4C020000}, {},
         {{kC0 + 13, 0x3000002C}, {kC0 + 14, kCode}}, 0x80000080},
        {"a run may start at swc3", {0xEE080000}, {{s0, kData}, {M0, 0x1111}},
         {{kC0 + 13, 0x3000002C}, {kC0 + 14, kCode}, {M0, 0x1111}}, 0x80000080},
        {"a run may start at lwc1", {0xC6080000}, {{s0, kData}, {t0, 7}},
         {{t0, 7}, {kC0 + 13, 0x1000002C}, {kC0 + 14, kCode}}, 0x80000080},
        {"a run may start at an unused SPECIAL function, which does nothing", ends({0x00000005, addiu(t2, zero, 3)}),
         {}, {{t2, 3}}},
        // SWC0 needs SR's COP0 bit in kernel mode too (Cause names unit 0); LWC0 does not.
        {"swc0 with COP0's bit clear raises coprocessor unusable in kernel mode", {nop, 0xE2080000},
         {{s0, kData}, {t0, 0xFFFFFFFF}, {M0, 0x1111}, {kC0 + 12, 0x00000004}},
         {{kC0 + 13, 0x0000002C}, {kC0 + 14, kCode + 4}, {kC0 + 12, 0x00000010}, {M0, 0x1111}}, 0x80000080},
        {"swc0 with COP0's bit set does nothing", ends({nop, 0xE2080000}),
         {{s0, kData}, {t0, 0xFFFFFFFF}, {M0, 0x1111}, {kC0 + 12, 1u << 28}}, {{kC0 + 13, 0}, {M0, 0x1111}}},
        {"lwc0 in kernel mode does nothing", ends({nop, 0xC2080000}), {{s0, kData}, {t0, 7}},
         {{t0, 7}, {kC0 + 13, 0}}},

        // System call: a call serviced in place (enter critical section) continues with the next
        // instruction in the same run.
        {"syscall serviced in place continues", ends({syscall_(), addiu(t2, zero, 1)}),
         {{a0, 1}, {kC0 + 12, 0x401}}, {{t2, 1}, {v0, 1}, {kC0 + 12, 0x400}}},

        // Refusals after the first instruction end the run with no next PC.
        {"BC1F with COP1 enabled is refused", {nop, 0x45000000}, {{kC0 + 12, 1u << 29}}, {}, 0, "primary opcode"},
        {"reserved primary opcode is refused", {nop, 0x3Fu << 26}, {}, {}, 0, "primary opcode"},
        {"REGIMM rt 2 is refused", {nop, I(0x01, 0, 2, 0)}, {}, {}, 0, "REGIMM rt"},
        {"BC0F is refused", {nop, (0x10u << 26) | (8u << 21)}, {}, {}, 0, "COP0 op"},
        {"unknown COP2 op is refused", {nop, (0x12u << 26) | (1u << 21)}, {}, {}, 0, "COP2 op"},
        {"a branch in a delay slot is refused after the link is written", {nop, bgezal(zero, 4), beq(zero, zero, 2), nop},
         {}, {{ra, kCode + 12}}, 0, "control-transfer in delay slot"},
    };
}

class InterpTest : public ::testing::Test {
protected:
    void SetUp() override {
        dirty_ram_span_set(0, 0);
        g_psx_call_bail = 0;
        g_psx_func_override_hook = nullptr;
    }
    void TearDown() override {
        g_psx_call_bail = 0;
        g_psx_func_override_hook = nullptr;
        dirty_ram_set_short_path(1);
        dirty_ram_set_block_cache(1);  // the block cases end with it off
    }
    GuestMachine m;
};

// Every case runs with the ALU short path on and off: both paths must give the same results, and
// the load-delay cases reach the rule through each.
TEST_F(InterpTest, InstructionCases) {
    for (const int short_path : {1, 0}) {
        dirty_ram_set_short_path(short_path);
        for (const Case& c : instruction_cases()) {
            SCOPED_TRACE(std::string(c.name) + (short_path ? "" : " (full path only)"));
            GuestMachine fresh;
            m = fresh;
            m.load_words(kCode, c.code);
            for (auto [key, v] : c.in) set_value(m, key, v);
            const uint64_t aborts = g_dirty_ram_aborts;
            ASSERT_EQ(dirty_ram_dispatch(&m.cpu, kCode, 0), 1);
            EXPECT_EQ(m.cpu.next_pc, c.next_pc);
            for (auto [key, v] : c.out) EXPECT_EQ(get_value(m, key), v) << "value " << key;
            if (c.refusal) {
                EXPECT_STREQ(dirty_ram_last_unsupported().reason, c.refusal);
                EXPECT_EQ(g_dirty_ram_aborts, aborts + 1);
            } else {
                EXPECT_EQ(g_dirty_ram_aborts, aborts);
            }
            EXPECT_EQ(m.cpu.gpr[0], 0u);
        }
    }
}

// What each store through the writers below saw: where it went, the registers, guest time, the
// latency state and the whole pending-load record at that moment (a writer is where the world
// outside the interpreter looks in the middle of a run).
// Time and the load-delay step count are noted from the dispatch's start.
std::vector<uint64_t> s_at_stores;
uint64_t s_store_origin_cycles;
uint32_t s_store_origin_step;
void note_store(const CPUState& c, uint32_t a, uint32_t v) {
    DirtyRamLdDelaySnapshot ld;
    dirty_ram_ld_delay_save(&ld);
    s_at_stores.insert(s_at_stores.end(),
                       {a, v, fnv(c.gpr, sizeof c.gpr), psx_get_cycle_count() - s_store_origin_cycles,
                        uint64_t(dirty_ram_ld_delay_step() - s_store_origin_step),
                        fnv(c.load_latency_left, sizeof c.load_latency_left), ld.armed, ld.age, ld.rt, ld.val, ld.old,
                        ld.next});
}
CPUState* s_storing_cpu = nullptr;

// Writers that only hand the store to the bus: every store then goes through the context's writer.
void forward_word(uint32_t a, uint32_t v) {
    if (s_storing_cpu) note_store(*s_storing_cpu, a, v);
    psx_write_word(a, v);
}
void forward_half(uint32_t a, uint16_t v) {
    if (s_storing_cpu) note_store(*s_storing_cpu, a, v);
    psx_write_half(a, v);
}
void forward_byte(uint32_t a, uint8_t v) {
    if (s_storing_cpu) note_store(*s_storing_cpu, a, v);
    psx_write_byte(a, v);
}

// A writer that takes an interrupt before its store, as a device register's writer may: the load
// whose delay slot the store is lands there, and the registers then belong to the handler (here a
// mark in the loaded register). Whatever path ran the store, the load must not land again after it.
void interrupting_word(uint32_t a, uint32_t v) {
    dirty_ram_ld_delay_flush(s_storing_cpu);
    s_storing_cpu->gpr[t5] = 0xDEAD;
    psx_write_word(a, v);
}

TEST_F(InterpTest, StoreInALoadsDelaySlotWhoseWriterSettlesTheLoad) {
    const std::vector<uint32_t> code = {addiu(t0, zero, 2), addiu(t5, zero, 1), lw(t5, 0, s2), sw(t6, 4, s2),
                                        addu(t7, t5, zero), addiu(t0, t0, -1), bne(t0, zero, -6), nop, jr(zero), nop};
    for (const int short_path : {1, 0}) {
        SCOPED_TRACE(short_path ? "cached blocks" : "full path only");
        dirty_ram_set_short_path(short_path);
        GuestMachine fresh;
        m = fresh;
        m.load_words(kCode, code);
        m.cpu.gpr[s2] = kData;
        m.write_word(kData, 0x55);
        EXPECT_EQ(dirty_ram_dispatch(&m.cpu, kCode, 0), 1); // the loop's words fetched, its block built
        m.cpu.write_word = interrupting_word;
        s_storing_cpu = &m.cpu;
        EXPECT_EQ(dirty_ram_dispatch(&m.cpu, kCode, 0), 1);
        s_storing_cpu = nullptr;
        m.cpu.write_word = psx_write_word;
        EXPECT_EQ(m.cpu.gpr[t5], 0xDEADu) << "the load landed once, in the writer";
        EXPECT_EQ(m.cpu.gpr[t7], 0xDEADu);
    }
}

// The interpreter makes the default writers' plain RAM stores in place. A loop that stores words,
// halves and bytes into the page of its own code and then rewrites an instruction ahead of itself
// must leave with those writers exactly what writers that forward every store to the bus leave: the
// rewritten instruction runs, and memory, the executed-code bitmaps (which such stores clear), guest
// time and the store counters agree.
TEST_F(InterpTest, StoresIntoTheirOwnCodePageLeaveWhatTheWritersLeave) {
    const std::vector<uint32_t> code = {
        addiu(t0, zero, 3),
        sw(t0, 0x800, s1), sh(t0, 0x804, s1), sb(t0, 0x806, s1), addiu(t0, t0, -1), bne(t0, zero, -5), nop,
        sw(t1, 40, s1), nop, nop,
        addiu(t2, zero, 1),  // rewritten by the store above
        jr(zero), nop,
    };
    struct Left {
        uint32_t t2, words[2];
        uint64_t exec_words, exec_pages, cycles, stores, width_stats;
    } left[2];
    for (int form = 0; form < 2; ++form) {
        GuestMachine fresh;
        m = fresh;
        if (form == 1) {
            m.cpu.write_word = forward_word;
            m.cpu.write_half = forward_half;
            m.cpu.write_byte = forward_byte;
        }
        m.load_words(kCode, code);
        m.cpu.gpr[s1] = kCode;
        m.cpu.gpr[t1] = addiu(t2, zero, 7);
        const auto store_widths = [] {
            uint64_t n = 0;
            for (const auto& cls : g_psx_memory_width_stats[2])
                for (uint64_t v : cls) n += v;
            return n;
        };
        const uint64_t widths = store_widths();
        const uint64_t cycles = psx_get_cycle_count(), stores = g_guest_store_count;
        ASSERT_EQ(dirty_ram_dispatch(&m.cpu, kCode, 0), 1);
        left[form] = {m.cpu.gpr[t2], {m.read_word(kCode + 0x800), m.read_word(kCode + 0x804)},
                      fnv(g_dirty_ram_exec_pc_bitmap, sizeof g_dirty_ram_exec_pc_bitmap),
                      fnv(g_dirty_ram_exec_page_bitmap, sizeof g_dirty_ram_exec_page_bitmap),
                      psx_get_cycle_count() - cycles, g_guest_store_count - stores, store_widths() - widths};
    }
    EXPECT_EQ(left[0].t2, 7u) << "the rewritten instruction ran";
    EXPECT_EQ(left[1].t2, 7u);
    EXPECT_EQ(left[0].words[0], left[1].words[0]);
    EXPECT_EQ(left[0].words[1], left[1].words[1]);
    EXPECT_EQ(left[0].exec_words, left[1].exec_words) << "stores into an executed page clear its word bits";
    EXPECT_EQ(left[0].exec_pages, left[1].exec_pages);
    EXPECT_EQ(left[0].cycles, left[1].cycles);
    EXPECT_EQ(left[0].stores, 10u);
    EXPECT_EQ(left[1].stores, 10u);
    EXPECT_EQ(left[0].width_stats, left[1].width_stats);
}

// Small programs laid across a page end, where the short paths hand over to the full path: an ALU
// run that crosses into the next page, a branch in a page's last word whose delay slot opens the
// next page, loads whose delay slot lies across the end, and stores that rewrite code on the next
// page (a delay slot, ahead of a jump there, and an ALU delay slot into a load). Each runs with the
// short paths on and off, with the instruction cache model on and off; everything the guest can
// see, its time and the interpreter's records must agree exactly.
struct PageEndCase {
    const char* name;
    uint32_t start;              // first word of `code`
    std::vector<uint32_t> code;
    Values in;                   // as in the instruction cases
    Values out;                  // checked on the short-path run
};

constexpr uint32_t kPageEnd = kCode + 0x1000;

std::vector<PageEndCase> page_end_cases() {
    const uint32_t ds_old = addiu(t2, t2, 1), ds_new = addiu(t2, t2, 100);
    return {
        {"ALU run across the page end", kPageEnd - 16,
         {addiu(t0, zero, 5), sll(t1, t0, 3), addu(t2, t1, t0), xor_(t3, t2, t1),
          subu(t4, t3, t0), sra(t5, t4, 1), jr(zero), nop},
         {}, {{t2, 45}, {t3, 5}, {t4, 0}, {t5, 0}}},
        {"a loop whose branch ends the page and whose delay slot opens the next", kPageEnd - 12,
         {addiu(t0, zero, 4), addu(t3, t3, t0), addiu(t0, t0, -1), bne(t0, zero, -3), addiu(t2, t2, 2),
          jr(zero), nop},
         {}, {{t3, 10}, {t2, 8}}},
        {"a store rewrites the delay slot on the next page between two passes", kPageEnd - 20,
         {addiu(t0, zero, 3), sw(t1, 0, s1), addiu(t0, t0, -1), or_(t1, t5, zero), bne(t0, zero, -4), ds_old,
          jr(zero), nop},
         {{s1, kPageEnd}, {t1, ds_old}, {t5, ds_new}}, {{t2, 201}}},
        {"a store turns the next page's ALU delay slot into a load", kPageEnd - 20,
         {addiu(t0, zero, 2), sw(t1, 0, s1), addiu(t0, t0, -1), or_(t1, t5, zero), bne(t0, zero, -4), ds_old,
          addu(t3, t6, zero), addu(t4, t6, zero), jr(zero), nop},
         {{s1, kPageEnd}, {t1, ds_old}, {t5, lw(t6, 0, s2)}, {s2, kData}, {t6, 7}, {M0, 0x55}},
         {{t2, 1}, {t6, 0x55}, {t4, 0x55}}},
        {"a store rewrites code on the next page before a jump there", kPageEnd - 12,
         {sw(t1, 8, s1), j(kPageEnd), addiu(t2, zero, 1), addiu(t3, zero, 2), addiu(t4, zero, 3), jr(zero), nop},
         {{s1, kPageEnd}, {t1, addiu(t4, zero, 9)}}, {{t2, 1}, {t3, 2}, {t4, 9}}},
        {"a load in a page's last word, used across the end", kPageEnd - 8,
         {addu(t3, zero, zero), lw(t2, 0, s2), addu(t3, t2, zero), addu(t4, t2, zero), jr(zero), nop},
         {{s2, kData}, {t2, 7}, {M0, 0x55}}, {{t3, 7}, {t4, 0x55}}},
        {"a load in a delay slot that ends the page, used at the destination", kPageEnd - 8,
         {beq(zero, zero, 2), lw(t2, 0, s2), addiu(t7, zero, 1), addu(t3, t2, zero), addu(t4, t2, zero), jr(zero),
          nop},
         {{s2, kData}, {t2, 7}, {M0, 0x55}}, {{t7, 0}, {t3, 7}, {t4, 0x55}}},
        {"stores and loads of every short width straddling the end", kPageEnd - 16,
         {sb(t0, 3, s2), sh(t0, 6, s2), sw(t0, 8, s2), lhu(t3, 6, s2), lh(t4, 6, s2), lw(t5, 8, s2),
          addu(t6, t3, t5), jr(zero), nop},
         {{s2, kData}, {t0, 0x1234ABCD}}, {{t3, 0xABCD}, {t4, 0xFFFFABCD}, {t5, 0x1234ABCD}}},
    };
}

// Everything a run of a case leaves that the two paths must leave alike.
struct PageEndTrace {
    CPUState cpu;
    uint64_t cycles, insns, ram, exec_words, exec_pages, icache, stores;
    DirtyRamLdDelaySnapshot pending;
    std::vector<uint64_t> at_stores; // what the writers saw (`note_store`)
};

// One dispatch at `pc`, and what it left.
PageEndTrace dispatch_traced(GuestMachine& m, uint32_t pc, uint32_t stop) {
    PageEndTrace t{};
    const uint64_t cycles = psx_get_cycle_count(), insns = g_dirty_ram_insns_run, stores = g_guest_store_count;
    s_at_stores.clear();
    s_store_origin_cycles = cycles;
    s_store_origin_step = dirty_ram_ld_delay_step();
    s_storing_cpu = &m.cpu;
    EXPECT_EQ(dirty_ram_dispatch(&m.cpu, pc, stop), 1);
    s_storing_cpu = nullptr;
    t.at_stores = std::move(s_at_stores);
    s_at_stores.clear();
    t.cpu = m.cpu;
    t.cycles = psx_get_cycle_count() - cycles;
    t.insns = g_dirty_ram_insns_run - insns;
    t.stores = g_guest_store_count - stores;
    t.ram = fnv(g_psx_ram + (kCode & 0x1FFFFF), 0x20000);
    t.exec_words = fnv(g_dirty_ram_exec_pc_bitmap, sizeof g_dirty_ram_exec_pc_bitmap);
    t.exec_pages = fnv(g_dirty_ram_exec_page_bitmap, sizeof g_dirty_ram_exec_page_bitmap);
    t.icache = fnv(g_psx_icache_tv, sizeof g_psx_icache_tv);
    dirty_ram_ld_delay_save(&t.pending);
    return t;
}

PageEndTrace run_page_end_case(GuestMachine& m, const PageEndCase& c, int icache) {
    GuestMachine fresh;
    m = fresh;
    g_psx_icache_active = icache;
    m.load_words(c.start, c.code);
    for (auto [key, v] : c.in) set_value(m, key, v);
    return dispatch_traced(m, c.start, 0);
}

// Everything in two traces that two ways of running the same code must leave alike.
void expect_same_trace(const PageEndTrace& fast, const PageEndTrace& full) {
    for (uint32_t r = 0; r < 32; ++r) EXPECT_EQ(fast.cpu.gpr[r], full.cpu.gpr[r]) << "r" << r;
    EXPECT_EQ(fast.cpu.hi, full.cpu.hi);
    EXPECT_EQ(fast.cpu.lo, full.cpu.lo);
    EXPECT_EQ(fast.cpu.next_pc, full.cpu.next_pc);
    EXPECT_EQ(0, std::memcmp(fast.cpu.cop0, full.cpu.cop0, sizeof fast.cpu.cop0));
    EXPECT_EQ(0, std::memcmp(fast.cpu.load_latency_left, full.cpu.load_latency_left,
                             sizeof fast.cpu.load_latency_left));
    EXPECT_EQ(fast.cpu.latency_reg, full.cpu.latency_reg);
    EXPECT_EQ(fast.cpu.last_load_reg, full.cpu.last_load_reg);
    EXPECT_EQ(fast.cpu.pending_load_reg, full.cpu.pending_load_reg);
    EXPECT_EQ(fast.cpu.pending_load_latency, full.cpu.pending_load_latency);
    EXPECT_EQ(fast.cycles, full.cycles);
    EXPECT_EQ(fast.insns, full.insns);
    EXPECT_EQ(fast.stores, full.stores);
    EXPECT_EQ(fast.ram, full.ram);
    EXPECT_EQ(fast.exec_words, full.exec_words);
    EXPECT_EQ(fast.exec_pages, full.exec_pages);
    EXPECT_EQ(fast.icache, full.icache);
    EXPECT_EQ(fast.pending.armed, full.pending.armed);
    EXPECT_EQ(fast.pending.age, full.pending.age);
    EXPECT_EQ(fast.pending.rt, full.pending.rt);
    EXPECT_EQ(fast.pending.val, full.pending.val);
    EXPECT_EQ(fast.pending.old, full.pending.old);
    EXPECT_EQ(fast.pending.next, full.pending.next);
    EXPECT_EQ(fast.at_stores, full.at_stores) << "what the writers saw at each store";
}

TEST_F(InterpTest, ShortPathsAgreeWithTheFullPathAcrossPageEnds) {
    const int icache_default = g_psx_icache_active;
    for (const int icache : {1, 0}) {
        for (const PageEndCase& c : page_end_cases()) {
            SCOPED_TRACE(std::string(c.name) + (icache ? "" : " (no instruction cache)"));
            dirty_ram_set_short_path(1);
            const PageEndTrace fast = run_page_end_case(m, c, icache);
            for (auto [key, v] : c.out) EXPECT_EQ(get_value(m, key), v) << "value " << key;
            dirty_ram_set_short_path(0);
            const PageEndTrace full = run_page_end_case(m, c, icache);
            expect_same_trace(fast, full);
        }
    }
    g_psx_icache_active = icache_default;
}

// Cached blocks against the word-by-word short paths and the full path, over several passes of
// the same code in one machine: a loop whose store rewrites a word of its own block (through the
// bus), words rewritten behind the bus between passes (as a loader or DMA would), a block entered
// in its middle, loops against a page end, and every mode that takes the short paths away or
// watches them switched on for one pass between passes that use the blocks. After every pass,
// everything the guest can see, its time and the interpreter's records must agree exactly.
// Besides the modes that take the short paths away: an isolated cache (stores go to the tags, a
// later word of the loop misses), a device deadline a few cycles ahead (a store's charge runs the
// clock mid-block), and the executed-word records or the tags forgotten before the pass, as a
// reset or a restored state leaves them with the same words in RAM.
enum class BlockMode {
    kPlain, kNoIcache, kReadWatch, kPgxp, kWidescreenSite, kModImmediate, kWriters, kStopPc,
    kIsolatedCache, kDeadline, kForgetExecuted, kForgetTags
};

struct BlockPass {
    uint32_t entry;
    BlockMode mode = BlockMode::kPlain;
    Values poke = {};  // words written straight into RAM before the pass (address, word)
    Values set = {};   // registers and data set before the pass, as in the instruction cases
};

struct BlockCase {
    const char* name;
    uint32_t start;
    std::vector<uint32_t> code;
    Values in;
    std::vector<BlockPass> passes;
    // Code 8 KiB above `start`, on the same instruction cache lines: a pass there evicts the tags.
    std::vector<uint32_t> alias = {};
};

std::vector<BlockCase> block_cases() {
    const uint32_t old_add = addiu(t2, t2, 1), new_add = addiu(t2, t2, 100);
    // A loop like a game's inner loop: a load used two words later, ALU work, a store, a branch
    // with an ALU delay slot.
    const std::vector<uint32_t> loop = {
        addiu(t0, zero, 40), addu(t3, zero, zero),
        lw(t4, 0, s2), sll(t5, t3, 3), addu(t3, t3, t4), xor_(t6, t5, t3), srl(t7, t3, 5), addiu(t0, t0, -1),
        sw(t3, 0, s2), or_(t3, t7, t6), bgtz(t0, -9), addiu(s2, s2, 4),
        jr(zero), nop,
    };
    const Values loop_in = {{s2, kData}, {M0, 3}, {M4, 9}};
    std::vector<BlockPass> every_mode;
    for (const BlockMode mode : {BlockMode::kPlain, BlockMode::kNoIcache, BlockMode::kPlain, BlockMode::kReadWatch,
                                 BlockMode::kPlain, BlockMode::kPgxp, BlockMode::kPlain, BlockMode::kWidescreenSite,
                                 BlockMode::kPlain, BlockMode::kModImmediate, BlockMode::kPlain, BlockMode::kWriters,
                                 BlockMode::kPlain, BlockMode::kStopPc, BlockMode::kPlain, BlockMode::kDeadline,
                                 BlockMode::kPlain, BlockMode::kForgetExecuted, BlockMode::kPlain,
                                 BlockMode::kForgetTags, BlockMode::kPlain})
        every_mode.push_back({kCode, mode});
    every_mode.push_back({kCode + 0x2000});
    every_mode.push_back({kCode});
    // Blocks of one page that go into each other: a load in a load's delay slot, a store in one (of
    // the old value), a closing branch in one, and a side block whose store in a load's delay slot
    // rewrites a word of the tail block the chain runs into next.
    const std::vector<uint32_t> paired = {
        addiu(t0, zero, 24), addu(t3, zero, zero),
        lw(t4, 0, s2), lw(t5, 4, s2), addu(t3, t3, t4), lw(t6, 8, s2), sw(t6, 12, s2), andi(t1, t0, 1),
        lw(t7, 12, s2), bne(t1, zero, 5), addu(t3, t3, t7),
        addiu(t5, t5, 3), sw(t5, 4, s2), beq(zero, zero, 5), addu(t4, t4, t3),
        lw(t8, 16, s2), sw(t8, 0, s1), beq(zero, zero, 1), addu(t3, t3, t8),
        addiu(t0, t0, -1), old_add, bgtz(t0, -20), addu(t6, t6, t2),
        jr(zero), nop,
    };
    const Values paired_in = {{s2, kData}, {s1, kCode + 80}, {M0, 3}, {M4, 9}, {kMem + 8, 0x44}, {kMem + 16, new_add}};
    return {
        {"load pairs in blocks that chain, one rewriting the next", kCode, paired, paired_in,
         {{kCode}, {kCode, BlockMode::kWriters, {{kCode + 80, old_add}}}, {kCode, BlockMode::kPlain, {{kCode + 80, old_add}}},
          {kCode, BlockMode::kDeadline, {{kCode + 80, old_add}}}, {kCode, BlockMode::kStopPc, {{kCode + 80, old_add}}},
          {kCode, BlockMode::kWriters}}},
        {"a loop whose store rewrites a later word of its own block", kCode,
         {addiu(t0, zero, 3), addu(t3, t3, t0), sw(t1, 20, s1), addiu(t0, t0, -1), or_(t1, t5, zero), old_add,
          bne(t0, zero, -6), nop, jr(zero), nop},
         {{s1, kCode}, {t1, old_add}, {t5, new_add}},
         {{kCode}, {kCode}}},
        {"words rewritten behind the bus between passes", kCode, loop, loop_in,
         {{kCode}, {kCode, BlockMode::kPlain, {{kCode + 16, addu(t3, t3, t3)}}},
          {kCode, BlockMode::kPlain, {{kCode + 36, or_(t3, t6, t7)}, {kCode + 44, addiu(s2, s2, 8)}}},
          {kCode, BlockMode::kPlain, {{kCode + 20, lw(t6, 4, s2)}}}}},
        {"a loop run through a RAM mirror", kCode + 0x200000, loop, loop_in, {{kCode + 0x200000}, {kCode + 0x200000}}},
        {"a block entered in its middle", kCode, loop, loop_in,
         {{kCode}, {kCode + 20, BlockMode::kPlain, {}, {{t0, 12}}}, {kCode + 12, BlockMode::kPlain, {}, {{t0, 7}}},
          {kCode}, {kCode + 36, BlockMode::kPlain, {}, {{t0, 5}}}}},
        {"every mode for one pass between passes on blocks", kCode, loop, loop_in, every_mode,
         {addiu(t1, zero, 2), addu(t1, t1, t1), addu(t1, t1, t1), addu(t1, t1, t1), addu(t1, t1, t1),
          addu(t1, t1, t1), addu(t1, t1, t1), addu(t1, t1, t1), addu(t1, t1, t1), addu(t1, t1, t1),
          addu(t1, t1, t1), addu(t1, t1, t1), jr(zero), nop}},
        {"ALU runs inside a load's overlap and a multiply's latency", kCode,
         {addiu(t0, zero, 5),
          lw(t4, 0, s2), addiu(t5, t5, 1), sll(t6, t5, 2), xor_(t7, t6, t5), lw(t4, 4, s2), addiu(t5, t5, 3),
          addu(t6, t6, t5), or_(t7, t7, t6), addu(t3, t3, t4), sll(t6, t6, 1), srl(t7, t7, 1), mult(t6, t7),
          lhu(t4, 8, s2), addiu(t0, t0, -1), or_(t6, t6, t0), addu(t7, t7, t6), xor_(t5, t5, t7), mflo(t7),
          sw(t3, 12, s2), bgtz(t0, -20), addu(t3, t3, t6), jr(zero), nop},
         loop_in, {{kCode}, {kCode}, {kCode, BlockMode::kNoIcache}, {kCode}}},
        // A load fetches nothing through the cache model, so the tag of a load that opens a line
        // stays invalid while the rest of the line is cached.
        {"a loop whose first word is a load opening a cache line", kCode,
         {addiu(t0, zero, 40), nop, nop, nop, lw(t4, 0, s2), addu(t3, t3, t0), sll(t5, t3, 1), xor_(t6, t5, t4),
          addiu(t0, t0, -1), sw(t6, 4, s2), bgtz(t0, -7), addu(t7, t7, t6), jr(zero), nop},
         loop_in, {{kCode}, {kCode}, {kCode + 0x2000}, {kCode}},
         {addiu(t1, zero, 1), addu(t1, t1, t1), addu(t1, t1, t1), addu(t1, t1, t1), addu(t1, t1, t1),
          addu(t1, t1, t1), addu(t1, t1, t1), addu(t1, t1, t1), jr(zero), nop}},
        // A store does fetch: a loop entered past it after its line was evicted misses at it.
        {"a loop whose first word is a store opening an evicted cache line", kCode,
         {addiu(t0, zero, 3), nop, nop, nop, sw(t3, 4, s2), addu(t3, t3, t0), sll(t5, t3, 1), addiu(t0, t0, -1),
          bgtz(t0, -5), addu(t7, t7, t5), jr(zero), nop},
         loop_in,
         {{kCode + 16, BlockMode::kPlain, {}, {{t0, 12}}}, {kCode + 0x2000}, {kCode + 20, BlockMode::kPlain, {}, {{t0, 12}}},
          {kCode + 16, BlockMode::kPlain, {}, {{t0, 12}}}},
         {addiu(t1, zero, 1), addu(t1, t1, t1), addu(t1, t1, t1), addu(t1, t1, t1), addu(t1, t1, t1),
          addu(t1, t1, t1), addu(t1, t1, t1), addu(t1, t1, t1), jr(zero), nop}},
        {"a loop that runs into the instruction guard", kCode,
         {lui(t0, 2), addu(t3, t3, t0), sll(t4, t3, 1), xor_(t5, t4, t3), addiu(t0, t0, -1), or_(t6, t5, t0),
          addu(t7, t7, t6), srl(t6, t7, 3), bgtz(t0, -8), addiu(t2, t2, 1), jr(zero), nop},
         {}, {{kCode}}},
        {"a store into a later word's cache line with the cache isolated", kCode,
         {addiu(t0, zero, 4), addu(t3, t3, t0), sw(t0, 0, s1), sll(t4, t3, 1), addiu(t0, t0, -1), xor_(t5, t4, t3),
          or_(t6, t5, t0), addu(t7, t7, t6), bgtz(t0, -8), addiu(t2, t2, 2), jr(zero), nop},
         {{s1, kCode + 24}},
         {{kCode}, {kCode, BlockMode::kIsolatedCache}, {kCode}, {kCode, BlockMode::kIsolatedCache}}},
        {"the same loop through its cached, user and uncached addresses", kCode, loop, loop_in,
         {{kCode}, {kCode & 0x1FFFFFFF}, {kCode + 0x20000000}, {kCode}, {kCode + 0x20000000},
          {kCode + 0x20000000, BlockMode::kNoIcache}, {kCode & 0x1FFFFFFF}}},
        {"a loop against a page end, entered on both sides", kPageEnd - 24,
         {addiu(t0, zero, 6), addu(t3, t3, t0), sll(t4, t3, 1), addiu(t0, t0, -1), xor_(t5, t4, t3),
          bgtz(t0, -5), addiu(t2, t2, 2), addu(t6, t5, t2), jr(zero), nop},
         {}, {{kPageEnd - 24}, {kPageEnd - 20, BlockMode::kPlain, {}, {{t0, 9}}}, {kPageEnd - 24, BlockMode::kNoIcache},
              {kPageEnd - 24}}},
    };
}

// Runs the passes of a case in one machine, with blocks and short paths as given; a trace per pass.
std::vector<PageEndTrace> run_block_case(GuestMachine& m, const BlockCase& c, bool blocks, bool short_paths) {
    dirty_ram_set_short_path(short_paths);
    dirty_ram_set_block_cache(blocks);
    GuestMachine fresh;
    m = fresh;
    g_psx_icache_active = 1;
    m.load_words(c.start, c.code);
    if (!c.alias.empty()) m.load_words(c.start + 0x2000, c.alias);
    for (auto [key, v] : c.in) set_value(m, key, v);
    const uint32_t site = c.start + 4;
    uint32_t* const sr_before = g_psx_memory_sr_ptr;
    memory_set_sr_ptr(&m.cpu.cop0[PSX_COP0_SR]); // stores see SR's isolate-cache bit
    std::vector<PageEndTrace> traces;
    for (const BlockPass& pass : c.passes) {
        for (auto [address, word] : pass.poke) m.write_word(address, word);
        for (auto [key, v] : pass.set) set_value(m, key, v);
        uint32_t stop = 0;
        switch (pass.mode) {
        case BlockMode::kPlain: break;
        case BlockMode::kNoIcache: g_psx_icache_active = 0; break;
        case BlockMode::kReadWatch: g_ram_read_watch_active = 1; break;
        case BlockMode::kPgxp: g_pgxp_active = 1; break;
        case BlockMode::kWidescreenSite: gpu_ws_set_cull_screen_x_sites(&site, 1); break;
        case BlockMode::kModImmediate: g_psx_mod_immediate_live = 1; break;
        case BlockMode::kWriters:
            m.cpu.write_word = forward_word;
            m.cpu.write_half = forward_half;
            m.cpu.write_byte = forward_byte;
            break;
        case BlockMode::kStopPc: stop = pass.entry + 28; break;
        case BlockMode::kIsolatedCache:
            psx_write_word(PSX_CACHE_CTRL_ADDR, 0x801); // isolated stores invalidate their line
            m.cpu.cop0[PSX_COP0_SR] |= 1u << 16;
            break;
        case BlockMode::kDeadline:
            psx_cycles_flush_batch();
            psx_next_service_cycle = psx_get_cycle_count() + 30;
            break;
        case BlockMode::kForgetExecuted:
            std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
            std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
            break;
        case BlockMode::kForgetTags:
            psx_icache_reset();
            g_psx_icache_active = 1;
            break;
        }
        traces.push_back(dispatch_traced(m, pass.entry, stop));
        m.cpu.cop0[PSX_COP0_SR] &= ~(1u << 16);
        psx_write_word(PSX_CACHE_CTRL_ADDR, 0);
        g_psx_icache_active = 1;
        g_ram_read_watch_active = 0;
        g_pgxp_active = 0;
        gpu_ws_set_cull_screen_x_sites(nullptr, 0);
        g_psx_mod_immediate_live = 0;
        m.cpu.write_word = psx_write_word;
        m.cpu.write_half = psx_write_half;
        m.cpu.write_byte = psx_write_byte;
        m.cpu.next_pc = 0;
    }
    memory_set_sr_ptr(sr_before);
    return traces;
}

TEST_F(InterpTest, CachedBlocksAgreeWithTheShortAndFullPaths) {
    const int icache_default = g_psx_icache_active;
    for (const BlockCase& c : block_cases()) {
        SCOPED_TRACE(c.name);
        const uint64_t insns = g_dirty_ram_insns_run;
        const std::vector<PageEndTrace> blocks = run_block_case(m, c, true, true);
        EXPECT_GT(g_dirty_ram_insns_run - insns, 20 * c.passes.size()) << "the passes ran their loops";
        const std::vector<PageEndTrace> words = run_block_case(m, c, false, true);
        const std::vector<PageEndTrace> full = run_block_case(m, c, false, false);
        for (size_t k = 0; k < c.passes.size(); ++k) {
            SCOPED_TRACE("pass " + std::to_string(k));
            expect_same_trace(blocks[k], words[k]);
            expect_same_trace(blocks[k], full[k]);
        }
    }
    g_psx_icache_active = icache_default;
}

// While the debug server watches RAM reads, every word load goes through the bus, which reports it
// to the watch: none is served from RAM behind its back, on either path.
TEST_F(InterpTest, WordLoadsReachTheRamReadWatch) {
    const std::vector<uint32_t> code = ends({lw(t2, 0, s2), addu(t3, t2, zero), lw(t4, 4, s2), lhu(t5, 8, s2)});
    struct Counts {
        uint64_t bus_words, fast_words;
    };
    for (const int short_path : {1, 0}) {
        SCOPED_TRACE(short_path ? "short paths on" : "full path only");
        dirty_ram_set_short_path(short_path);
        Counts counts[2];
        for (const int watch : {0, 1}) {
            GuestMachine fresh;
            m = fresh;
            m.load_words(kCode, code);
            m.cpu.gpr[s2] = kData;
            m.write_word(kData, 0x55);
            m.write_word(kData + 4, 0x66);
            const uint64_t bus = g_psx_memory_width_stats[1][0][2], fast = psx_hr_runtime_fast_loads[2];
            g_ram_read_watch_active = watch;
            EXPECT_EQ(dirty_ram_dispatch(&m.cpu, kCode, 0), 1);
            g_ram_read_watch_active = 0;
            counts[watch] = {g_psx_memory_width_stats[1][0][2] - bus, psx_hr_runtime_fast_loads[2] - fast};
            EXPECT_EQ(m.cpu.gpr[t4], 0x66u);
            EXPECT_EQ(m.cpu.gpr[t3], 0u) << "the load's delay slot sees the old value";
            EXPECT_EQ(m.cpu.gpr[t2], 0x55u);
        }
        EXPECT_EQ(counts[0].fast_words, 2u);
        EXPECT_EQ(counts[1].fast_words, 0u) << "no word load bypasses the watch";
        EXPECT_EQ(counts[1].bus_words, counts[0].bus_words + 2);
    }
}

// A branch in the last word of the RAM window has its delay slot beyond RAM, where the word comes
// from the bus: the interpreter reads it there exactly once, on either path.
uint32_t s_beyond_ram_reads = 0;
uint32_t read_word_counting_beyond_ram(uint32_t a) {
    if (a == 0x80800000u) {
        ++s_beyond_ram_reads;
        return lw(t5, 0, s2); // no ALU operation, so the short branch cannot take it
    }
    return psx_read_word(a);
}

TEST_F(InterpTest, DelaySlotBeyondRamIsReadOnce) {
    for (const int short_path : {1, 0}) {
        SCOPED_TRACE(short_path ? "short paths on" : "full path only");
        dirty_ram_set_short_path(short_path);
        GuestMachine fresh;
        m = fresh;
        m.load_words(0x807FFFF8u, {addiu(t2, zero, 1), bne(zero, zero, 4)});
        m.cpu.read_word = read_word_counting_beyond_ram;
        m.cpu.gpr[s2] = kData;
        m.write_word(kData, 0x55);
        s_beyond_ram_reads = 0;
        EXPECT_EQ(dirty_ram_dispatch(&m.cpu, 0x807FFFF8u, 0), 1);
        EXPECT_EQ(s_beyond_ram_reads, 1u);
        EXPECT_EQ(m.cpu.gpr[t2], 1u);
    }
}

TEST_F(InterpTest, UnsupportedFirstInstructionIsNotTaken) {
    m.load_words(kCode, {0x50000000});
    EXPECT_EQ(dirty_ram_dispatch(&m.cpu, kCode, 0), 0);
    EXPECT_EQ(dirty_ram_interp_is_active(), 0);
    EXPECT_EQ(psx_exec_phase(), 0);
}

bool table_has(uint32_t phys) {
    const uint32_t h = phys * 0x9E3779B1u;
    for (uint32_t i = 0; i < 128; ++i) {
        if (g_dirty_ram_pc_table[(h + i) & (kDirtyRamPcTableSize - 1)].pc == phys) return true;
    }
    return false;
}

// Code stored without marking its pages executable: clean static text to write tracking.
void poke_words(GuestMachine& m, uint32_t address, const std::vector<uint32_t>& words) {
    for (size_t i = 0; i < words.size(); ++i) m.write_word(address + 4 * static_cast<uint32_t>(i), words[i]);
}

TEST_F(InterpTest, EntryRefusesUndecodableFirstWordsWithoutTableEntry) {
    for (uint32_t word : {0xFFFFFFFFu, 0xFFFFFFFDu, 0x50000000u}) {
        const uint32_t pc = 0x80030000 + (word & 0xF0);
        m.load_words(pc, {word});
        EXPECT_EQ(dirty_ram_dispatch(&m.cpu, pc, 0), 0) << std::hex << word;
        EXPECT_FALSE(table_has(pc & 0x1FFFFFFF));
    }
}

TEST_F(InterpTest, CleanTextIsRefusedUntilItsPageIsMarkedExecutable) {
    const uint32_t pc = 0x80031100;
    poke_words(m, pc, ends({nop}));
    EXPECT_EQ(dirty_ram_dispatch(&m.cpu, pc, 0), 0);
    EXPECT_FALSE(table_has(pc & 0x1FFFFFFF));
    m.load_words(pc, ends({nop}));
    EXPECT_EQ(dirty_ram_dispatch(&m.cpu, pc, 0), 1);
    EXPECT_TRUE(table_has(pc & 0x1FFFFFFF));
    const uint32_t bit = (pc & 0x1FFFFFFF) >> 2, page = (pc & 0x1FFFFFFF) >> 12;
    EXPECT_TRUE(g_dirty_ram_dispatch_seg_bitmap[kDirtyRamWordBitmapWords + (bit >> 5)] & (1u << (bit & 31)));
    EXPECT_TRUE(g_dirty_ram_exec_page_bitmap[page >> 5] & (1u << (page & 31)));
}

// Every 64th interpreted entry checks for interrupts. A boot starts that cadence afresh, so a game
// booted after another in one process (a rematch from the lobby) checks at the same entries as in
// a fresh process. A run of 100 entries moves the phase by 36: three boots cannot all agree
// unless each starts at the same phase.
TEST(InterpEntryPoll, EachBootChecksAtTheSameEntries) {
    const auto checks_of_a_boot = [] {
        GuestMachine m;  // a boot: the interpreter forgets the previous machine
        m.load_words(kCode, ends({addiu(t2, zero, 1)}));
        const uint64_t before = g_psx_irq_quick.path_entries;
        for (int i = 0; i < 100; ++i) EXPECT_EQ(dirty_ram_dispatch(&m.cpu, kCode, 0), 1);
        return g_psx_irq_quick.path_entries - before;
    };
    const uint64_t first = checks_of_a_boot();
    EXPECT_GT(first, 0u);
    EXPECT_EQ(checks_of_a_boot(), first) << "the second boot checked at other entries";
    EXPECT_EQ(checks_of_a_boot(), first) << "the third boot checked at other entries";
}

TEST_F(InterpTest, StopPcEndsTheRunThere) {
    m.load_words(kCode, ends({addiu(t2, zero, 1), addiu(t3, zero, 2), addiu(t4, zero, 3)}));
    ASSERT_EQ(dirty_ram_dispatch(&m.cpu, kCode, kCode + 8), 1);
    EXPECT_EQ(m.cpu.next_pc, kCode + 8);
    EXPECT_EQ(m.cpu.gpr[t3], 2u);
    EXPECT_EQ(m.cpu.gpr[t4], 0u);
}

TEST_F(InterpTest, InstructionGuardYieldsAfterOneMillion) {
    m.load_words(kCode, {beq(zero, zero, -1), nop});
    const uint64_t yields = g_dirty_ram_guard_yields;
    ASSERT_EQ(dirty_ram_dispatch(&m.cpu, kCode, 0), 1);
    EXPECT_EQ(m.cpu.next_pc, kCode);
    EXPECT_STREQ(dirty_ram_last_unsupported().reason, "instruction guard");
    EXPECT_EQ(dirty_ram_last_unsupported().insns_before, kDirtyRamInstructionGuard);
    EXPECT_EQ(g_dirty_ram_guard_yields, yields + 1);
}

// Natively run callees stand in for compiled code through the function-override hook.
int native_ok(CPUState* c, uint32_t) {
    c->gpr[v0] = 42;
    return 1;
}
int native_moves_sp(CPUState* c, uint32_t) {
    c->gpr[sp] -= 16;
    return 1;
}

TEST_F(InterpTest, NativeCalleeThatKeepsTheContractContinuesInTheSameRun) {
    g_psx_func_override_hook = native_ok;
    m.load_words(kCode, ends({jal(0x00001000), nop, addiu(t3, zero, 9)}));
    m.cpu.gpr[sp] = 0x801FFF00;
    ASSERT_EQ(dirty_ram_dispatch(&m.cpu, kCode, 0), 1);
    EXPECT_EQ(m.cpu.next_pc, 0u);
    EXPECT_EQ(m.cpu.gpr[v0], 42u);
    EXPECT_EQ(m.cpu.gpr[t3], 9u);
    EXPECT_EQ(g_psx_call_bail, 0);
}

TEST_F(InterpTest, NativeCalleeThatMovesSpRaisesTheCallBail) {
    g_psx_func_override_hook = native_moves_sp;
    m.load_words(kCode, ends({jal(0x00001000), nop, addiu(t3, zero, 9)}));
    m.cpu.gpr[sp] = 0x801FFF00;
    ASSERT_EQ(dirty_ram_dispatch(&m.cpu, kCode, 0), 1);
    EXPECT_EQ(g_psx_call_bail, 1);
    EXPECT_EQ(m.cpu.next_pc, kCode + 8); // the callee's r31
    EXPECT_EQ(m.cpu.gpr[t3], 0u);
}

TEST_F(InterpTest, ForcedSpanInterpretsCleanKernelCode) {
    const uint32_t pc = 0x00002000;
    poke_words(m, pc, ends({addiu(t2, zero, 7)}));
    EXPECT_EQ(dirty_ram_dispatch(&m.cpu, pc, 0), 0); // clean kernel page: refused
    dirty_ram_span_set(pc, pc + 0x100);
    EXPECT_EQ(dirty_ram_dispatch(&m.cpu, pc, 0), 1);
    EXPECT_EQ(m.cpu.gpr[t2], 7u);
    dirty_ram_span_set(0, 0);
}

TEST_F(InterpTest, SpanRuns) {
    m.load_words(kCode, {addiu(t2, zero, 1), addiu(t3, zero, 2), addiu(t4, zero, 3), jr(ra), nop});
    EXPECT_EQ(dirty_ram_run_span(&m.cpu, kCode, kCode + 8, 1000), 1);
    EXPECT_EQ(m.cpu.gpr[t3], 2u);
    EXPECT_EQ(m.cpu.gpr[t4], 0u);

    // Returning to a caller outside the span before its end.
    m.cpu.gpr[ra] = 0x80040000;
    EXPECT_EQ(dirty_ram_run_span(&m.cpu, kCode, kCode + 0x40, 1000), 0);
    DirtyRamSpanFailure f{};
    dirty_ram_span_last_failure(&f);
    EXPECT_EQ(f.reason, 2u);
    EXPECT_EQ(f.pc, 0x80040000u);
    EXPECT_EQ(f.start, kCode);

    EXPECT_EQ(dirty_ram_run_span(&m.cpu, kCode + 2, kCode + 8, 1000), 0);
    dirty_ram_span_last_failure(&f);
    EXPECT_EQ(f.reason, 6u);
}

bool failed_exit(int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == 0); }

TEST_F(InterpTest, PreciseSliceRunsABlockOnlyWhenAskedOrDue) {
    m.load_words(kCode, {addiu(t2, zero, 1), beq(zero, zero, 3), addiu(t3, zero, 2), nop, nop, addiu(t4, zero, 3)});
    set_switch("PSX_PRECISE_SLICE", nullptr);
    psx_precise_slice_init_from_env(); // an earlier run of this test left slices on
    EXPECT_EQ(psx_slice_block_impl(&m.cpu, kCode, 10, 1), 0) << "slices are off by default";
    set_switch("PSX_PRECISE_SLICE", "1");
    psx_precise_slice_init_from_env();
    set_switch("PSX_PRECISE_SLICE", nullptr);
    EXPECT_EQ(psx_slice_block_impl(&m.cpu, kCode, 10, 0), 0) << "nothing pending or due within 10 cycles";
    EXPECT_EQ(psx_slice_block_impl(&m.cpu, kCode, 10, 1), 1);
    EXPECT_EQ(m.cpu.next_pc, kCode + 20); // the block ran to its branch and left at the target
    EXPECT_EQ(m.cpu.gpr[t2], 1u);
    EXPECT_EQ(m.cpu.gpr[t3], 2u);
    EXPECT_EQ(m.cpu.gpr[t4], 0u);
    EXPECT_EQ(psx_precise_mode_active(), 0);
    EXPECT_EQ(psx_slice_diagnostics().exit_reason, 1);
    psx_precise_slice_init_from_env(); // off again for the tests after this one
}

// BREAK in a delay slot goes straight to the trap, which writes its report and halts the run.
TEST_F(InterpTest, BreakHaltsWithItsCodeAndPc) {
    m.load_words(kCode, {beq(zero, zero, 2), break_(7), nop, nop});
    const std::filesystem::path dir =
        std::filesystem::path(::testing::TempDir()) / ("interp_break_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    EXPECT_EXIT(
        {
            if (chdir(dir.c_str()) != 0) std::_Exit(0);
            dirty_ram_dispatch(&m.cpu, kCode, 0);
            std::_Exit(0);
        },
        failed_exit, "");
    std::ifstream report(dir / "psx_crash.txt");
    std::string line;
    std::getline(report, line);
    EXPECT_EQ(line, "BREAK @ PC=0x80010004, code=0x00007");
    std::filesystem::remove_all(dir);
}

// The pending-load record as compiled overlays drive it: stage after a load, begin and end around
// the next instruction, and a token issued before a restore from a machine state never matching.
// The step count only grows (by some 44,000 a frame of a busy loop), so the rule must hold wherever
// it stands: from the start, across 2^31 (where a token's top bit is the step's) and across the wrap.
static void compiled_code_protocol(uint32_t first_step) {
    constexpr uint32_t kPc = 0x80010100;
    const uint32_t copy = addu(t1, t0, zero), bump = addiu(t0, t0, 1), other = addiu(t2, zero, 1);
    uint32_t regs[32] = {};
    auto fresh = [&] {
        const DirtyRamLdDelaySnapshot none{};
        dirty_ram_ld_delay_restore(&none);
        dirty_ram_detail::s_ld_step = first_step;
        std::fill(std::begin(regs), std::end(regs), 0u);
        regs[t0] = 5;
    };

    fresh();
    EXPECT_EQ(dirty_ram_ld_delay_stage(regs, t0, 0x1234, kPc), 1);
    EXPECT_EQ(regs[t0], 0x1234u);
    uint32_t token = dirty_ram_ld_delay_begin(regs, kPc, copy);
    EXPECT_EQ(token & 1, 1u);
    EXPECT_EQ(regs[t0], 5u) << "the next instruction sees the old value";
    regs[t1] = regs[t0];
    dirty_ram_ld_delay_end(regs, token, copy);
    EXPECT_EQ(regs[t0], 0x1234u);

    fresh();
    dirty_ram_ld_delay_stage(regs, t0, 0x1234, kPc);
    token = dirty_ram_ld_delay_begin(regs, kPc, bump);
    regs[t0] += 1;
    dirty_ram_ld_delay_end(regs, token, bump);
    EXPECT_EQ(regs[t0], 6u) << "the instruction's own write stands";
    EXPECT_EQ(dirty_ram_ld_delay_begin(regs, kPc + 4, other), 0u);
    EXPECT_EQ(regs[t0], 6u) << "and the instruction after it finds nothing left to land";

    fresh();
    EXPECT_EQ(dirty_ram_ld_delay_stage(regs, t0, 5, kPc), 0) << "an unchanged value arms nothing";
    EXPECT_EQ(dirty_ram_ld_delay_begin(regs, kPc, copy), 0u);

    fresh();
    dirty_ram_ld_delay_stage(regs, t0, 0x1234, kPc);
    EXPECT_EQ(dirty_ram_ld_delay_begin(regs, kPc + 4, copy), 0u) << "another PC lands the load";
    EXPECT_EQ(regs[t0], 0x1234u);

    fresh();
    dirty_ram_ld_delay_stage(regs, t0, 0x1234, kPc);
    token = dirty_ram_ld_delay_begin(regs, kPc, copy);
    DirtyRamLdDelaySnapshot snap{};
    dirty_ram_ld_delay_save(&snap);
    dirty_ram_ld_delay_restore_from_state(&snap);
    dirty_ram_ld_delay_end(regs, token, copy);
    EXPECT_EQ(regs[t0], 5u) << "a token from before the restore does not land the load";
    CPUState cpu{};
    std::copy(std::begin(regs), std::end(regs), cpu.gpr);
    dirty_ram_ld_delay_flush(&cpu);
    EXPECT_EQ(cpu.gpr[t0], 0x1234u);
    dirty_ram_ld_delay_discard(); // only clears the restored-from-state mark
    dirty_ram_ld_delay_discard();
    dirty_ram_ld_delay_save(&snap);
    EXPECT_EQ(snap.armed, 0u);
}

TEST(InterpLoadDelay, CompiledCodeProtocol) {
    const uint32_t step = dirty_ram_ld_delay_step();
    for (const uint32_t first_step : {0u, 0x7FFFFFFEu, 0x80000000u, 0xFFFFFFFEu}) {
        SCOPED_TRACE("step count " + std::to_string(first_step));
        compiled_code_protocol(first_step);
    }
    dirty_ram_detail::s_ld_step = step;
}

// PSX_RECURSION_LIMIT below 32 counts as 32: a nesting depth of 32 still runs, 33 stops emulation.
// The limit is read once per process, so the child starts from a fresh one (threadsafe style) and
// finds the parent's report directory through the environment.
TEST_F(InterpTest, RecursionGuardLimitIsAtLeast32) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    m.load_words(kCode, ends({nop}));
    const char* inherited = std::getenv("INTERP_TEST_RECURSION_DIR");
    const std::filesystem::path dir =
        inherited ? std::filesystem::path(inherited)
                  : std::filesystem::path(::testing::TempDir()) / ("interp_recursion_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    set_switch("INTERP_TEST_RECURSION_DIR", dir.c_str());
    EXPECT_EXIT(
        {
            if (chdir(dir.c_str()) != 0) std::_Exit(0);
            set_switch("PSX_RECURSION_LIMIT", "5");
            g_psx_dispatch_depth = 32;
            if (dirty_ram_dispatch(&m.cpu, kCode, 0) != 1) std::_Exit(2);
            std::ofstream("ran_at_32").put('1');
            g_psx_dispatch_depth = 33;
            dirty_ram_dispatch(&m.cpu, kCode, 0);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "");
    set_switch("INTERP_TEST_RECURSION_DIR", nullptr);
    std::ifstream report(dir / "psx_last_run_report.json");
    const std::string text((std::istreambuf_iterator<char>(report)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("dispatch recursion guard tripped"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir / "ran_at_32"));
    std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// A run charges its straight-line stretches as whole batches; the clock must end exactly where
// charging instruction by instruction leaves it (loads, a multiply that stalls MFLO, stores, a loop).
TEST(InterpTiming, RunChargesTheSameCyclesAsSingleSteps) {
    const std::vector<uint32_t> code = {
        lui(a0, 0x8002), addiu(t1, zero, 5),                 // five rounds
        lw(t0, 0, a0), addiu(t0, t0, 3), mult(t0, t0), mflo(t2), sw(t2, 4, a0), lw(t3, 4, a0),
        addiu(t1, t1, -1), bne(t1, zero, -7), addiu(a0, a0, 8),
        jr(ra), nop};
    auto cycles_of = [&](bool stepped) {
        GuestMachine m;
        m.load_words(kCode, code);
        m.write_word(kData, 9);
        m.cpu.gpr[ra] = 0;
        const uint64_t before = psx_get_cycle_count();
        if (stepped) {
            uint32_t pc = kCode;
            while (pc != 0) {
                uint32_t seq = 0;
                m.cpu.next_pc = 0;
                const int transfer = exec_one_fetched(&m.cpu, pc, m.read_word(pc), &seq);
                pc = transfer ? m.cpu.next_pc : seq;
            }
        } else {
            m.run(kCode, 0);
        }
        psx_cycles_flush_batch();
        return std::make_pair(psx_get_cycle_count() - before, m.read_word(kData + 4));
    };
    const auto stepped = cycles_of(true);
    const auto run = cycles_of(false);
    EXPECT_EQ(run.second, stepped.second);
    EXPECT_EQ(run.first, stepped.first);
    EXPECT_GT(run.first, 50u);
}

}  // namespace
