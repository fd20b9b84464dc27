// game_insn.cpp — decoding of guest instruction words for vessik-game (see game_insn.h).
#include "tools/recompiler/game_insn.h"

#include <cstdio>

#include "tools/recompiler/mips_decode.h"

namespace {

// The registers an instruction names for its instruction step, by role.
constexpr uint8_t kRoleRs = 1, kRoleRt = 2, kRoleRd = 4, kRoleR31 = 8;

// Roles follow the encoding fields, not the data flow: constant shifts take no rs, and functions
// outside the list name no register, so gi_decode gives them three empty slots.
uint8_t special_roles(uint32_t fn) {
    switch (fn) {
    case 0x00: case 0x02: case 0x03: return kRoleRt | kRoleRd;
    case 0x04: case 0x06: case 0x07: return kRoleRs | kRoleRt | kRoleRd;
    // JR shares JALR's case, so its rd field is named although gi_decode records no write for it;
    // with the usual rd of 0 the slot stays empty.
    case 0x08: case 0x09: return kRoleRs | kRoleRd;
    case 0x10: case 0x12: return kRoleRd;
    case 0x11: case 0x13: return kRoleRs;
    case 0x18: case 0x19: case 0x1A: case 0x1B: return kRoleRs | kRoleRt;
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27:
    case 0x2A: case 0x2B: return kRoleRs | kRoleRt | kRoleRd;
    default: return 0;
    }
}

// Immediate forms name rt although they only write it, while loads name rs alone: their
// destination shows up in writes and delayed_load, never in a slot.
uint8_t primary_roles(uint32_t op, uint32_t rt) {
    switch (op) {
    // The mask drops the lowest bit of rt, so 16 and 17 (BLTZAL, BGEZAL) both match and add r31.
    case 0x01: return kRoleRs | ((rt & 0x1E) == 0x10 ? kRoleR31 : 0);
    case 0x03: return kRoleR31;
    case 0x04: case 0x05: return kRoleRs | kRoleRt;
    case 0x06: case 0x07: return kRoleRs;
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E: return kRoleRs | kRoleRt;
    case 0x0F: return kRoleRt;
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: return kRoleRs;
    case 0x28: case 0x29: case 0x2A: case 0x2B: case 0x2E: return kRoleRs | kRoleRt;
    default: return 0;
    }
}

// The stretch is charged first: every primary opcode but the branches and jumps, the immediate
// group and the loads whose RAM path stays inside; among the SPECIAL functions SYSCALL, BREAK,
// MFHI, MFLO and multiply/divide.
bool calls_out(uint32_t op, uint32_t fn) {
    if (op == 0) return fn == 0x0C || fn == 0x0D || fn == 0x10 || fn == 0x12 || (fn >= 0x18 && fn <= 0x1B);
    if (op >= 0x01 && op <= 0x0F) return false;
    // LB and LBU (0x20, 0x24) are absent from this list and so count as calling out, as do stores
    // and coprocessor opcodes.
    return !(op == 0x21 || op == 0x22 || op == 0x23 || op == 0x25 || op == 0x26);
}

GiKind special_kind(uint32_t fn) {
    switch (fn) {
    case 0x00: case 0x02: case 0x03: case 0x04: case 0x06: case 0x07:
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27:
    case 0x2A: case 0x2B: return GiKind::Alu;
    case 0x08: return GiKind::JumpReg;
    case 0x09: return GiKind::CallReg;
    case 0x0C: return GiKind::Syscall;
    case 0x0D: return GiKind::Break;
    case 0x10: case 0x12: return GiKind::MoveFromHiLo;
    case 0x11: case 0x13: return GiKind::MoveToHiLo;
    case 0x18: case 0x19: case 0x1A: case 0x1B: return GiKind::MulDiv;
    default: return GiKind::Nothing;
    }
}

}  // namespace

// Fills two separate views of a word. Kind, reads, writes and links describe the data flow and
// feed gi_load_hazard and gi_disasm; the slots come from the role tables above and may differ from
// it. For lw r2, 4(r3), reads has bit 3, writes is 2, and the slots are 3, 32, 32.
GiInsn gi_decode(uint32_t word) {
    GiInsn i;
    i.word = word;
    i.op = uint8_t(word >> 26);
    i.rs = uint8_t((word >> 21) & 31);
    i.rt = uint8_t((word >> 16) & 31);
    i.rd = uint8_t((word >> 11) & 31);
    i.sa = uint8_t((word >> 6) & 31);
    i.fn = uint8_t(word & 63);
    i.imm = uint16_t(word & 0xFFFF);
    i.simm = int16_t(i.imm);

    // reads is a mask with bit n for register n, whereas writes holds a single register number.
    const uint32_t rs_bit = 1u << i.rs, rt_bit = 1u << i.rt;
    switch (i.op) {
    case 0x00:
        i.kind = special_kind(i.fn);
        switch (i.fn) {
        case 0x00: case 0x02: case 0x03: i.reads = rt_bit; i.writes = i.rd; break;
        case 0x04: case 0x06: case 0x07: i.reads = rs_bit | rt_bit; i.writes = i.rd; break;
        case 0x08: i.reads = rs_bit; break;
        // With rd 0 the return address is discarded, so the jump does not count as linking.
        case 0x09: i.reads = rs_bit; i.writes = i.rd; i.links = i.rd != 0; break;
        case 0x10: case 0x12: i.writes = i.rd; break;
        case 0x11: case 0x13: i.reads = rs_bit; break;
        case 0x18: case 0x19: case 0x1A: case 0x1B: i.reads = rs_bit | rt_bit; break;
        // SYSCALL, BREAK and undefined functions land here too; testing the kind keeps them from
        // claiming registers.
        default:
            if (i.kind == GiKind::Alu) {
                i.reads = rs_bit | rt_bit;
                i.writes = i.rd;
            }
            break;
        }
        break;
    case 0x01:
        // The linking forms record r31 as written from the encoding alone, whether or not the
        // branch is taken.
        if (i.rt == 0 || i.rt == 1 || i.rt == 16 || i.rt == 17) {
            i.kind = GiKind::Branch;
            i.reads = rs_bit;
            if (i.rt >= 16) {
                i.links = true;
                i.writes = 31;
            }
        }
        break;
    case 0x02: i.kind = GiKind::Jump; break;
    case 0x03: i.kind = GiKind::Call; i.writes = 31; i.links = true; break;
    case 0x04: case 0x05: i.kind = GiKind::Branch; i.reads = rs_bit | rt_bit; break;
    case 0x06: case 0x07: i.kind = GiKind::Branch; i.reads = rs_bit; break;
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E:
        i.kind = GiKind::Alu;
        i.reads = rs_bit;
        i.writes = i.rt;
        break;
    case 0x0F: i.kind = GiKind::Alu; i.writes = i.rt; break;
    case 0x10:
        if (i.rs == 0 || i.rs == 2) {
            i.kind = GiKind::Cop0Read;
            i.writes = i.rt;
        } else if (i.rs == 4 || i.rs == 6) {
            i.kind = GiKind::Cop0Write;
            i.reads = rt_bit;
        } else if (i.rs == 16 && i.fn == 0x10) {
            i.kind = GiKind::Rfe;
        } else if (i.rs == 8) {
            i.kind = GiKind::CopBranch;
        } else {
            i.kind = GiKind::Nothing;
        }
        break;
    case 0x11: case 0x13:
        i.kind = i.rs == 8 ? GiKind::CopBranch : GiKind::CopUnusable;
        break;
    case 0x12:
        // Bit 4 of rs marks a GTE command, whose low bits are not register numbers, so it is
        // tested before the register moves.
        if (i.rs & 0x10) i.kind = GiKind::GteCommand;
        else if (i.rs == 0) { i.kind = GiKind::Mfc2; i.writes = i.rt; }
        else if (i.rs == 2) { i.kind = GiKind::Cfc2; i.writes = i.rt; }
        else if (i.rs == 4) { i.kind = GiKind::Mtc2; i.reads = rt_bit; }
        else if (i.rs == 6) { i.kind = GiKind::Ctc2; i.reads = rt_bit; }
        else if (i.rs == 8) i.kind = GiKind::CopBranch;
        break;
    case 0x14: case 0x15: case 0x16: case 0x17: i.kind = GiKind::BranchLikely; break;
    case 0x20: case 0x21: case 0x23: case 0x24: case 0x25:
        i.kind = GiKind::Load;
        i.reads = rs_bit;
        i.writes = i.rt;
        break;
    case 0x22: case 0x26:  // LWL, LWR merge into rt
        i.kind = GiKind::Load;
        i.reads = rs_bit | rt_bit;
        i.writes = i.rt;
        break;
    case 0x28: case 0x29: case 0x2B: i.kind = GiKind::Store; i.reads = rs_bit | rt_bit; break;
    case 0x2A: case 0x2E: i.kind = GiKind::StoreMerge; i.reads = rs_bit | rt_bit; break;
    // For LWC2 and SWC2 rt numbers a GTE register, so only the base rs enters the general register
    // sets.
    case 0x32: i.kind = GiKind::Lwc2; i.reads = rs_bit; break;
    case 0x3A: i.kind = GiKind::Swc2; i.reads = rs_bit; break;
    case 0x30: case 0x31: case 0x33: case 0x38: case 0x39: case 0x3B: i.kind = GiKind::CopUnusable; break;
    default: break;
    }
    // Must follow the switch, which stores the raw field: the all-zero nop decodes as a shift with
    // rd 0 and leaves here with writes -1 and, after the next statement, no reads.
    if (i.writes == 0) i.writes = -1;
    i.reads &= ~1u;  // r0 reads as 0 whatever the load-delay record says

    // 32 means no register, one past the last real number; r0 is mapped to it as well. addiu r2,
    // r3, 1 gives 3, 2, 32.
    const uint8_t roles = i.op == 0 ? special_roles(i.fn) : primary_roles(i.op, i.rt);
    i.slot[0] = uint8_t((roles & kRoleRs) && i.rs ? i.rs : 32);
    i.slot[1] = uint8_t((roles & kRoleRt) && i.rt ? i.rt : 32);
    i.slot[2] = uint8_t((roles & kRoleRd) && i.rd ? i.rd : 32);
    i.r31_slot = (roles & kRoleR31) != 0;
    i.stepped = i.op < 0x20 || i.op > 0x26;
    i.calls_out = calls_out(i.op, i.fn);
    // MFC2 and CFC2 land late like the CPU loads; MFC0 is not counted, and a load into r0 has
    // nothing to delay.
    i.delayed_load = i.rt != 0 && ((i.op >= 0x20 && i.op <= 0x26) || (i.op == 0x12 && (i.rs == 0 || i.rs == 2)));
    return i;
}

// Tells whether next, placed right after a delayed load into rt, depends on the value rt held
// before that load. After lw r2, addu r4, r2, r3 does; addiu r2, r0, 5 only overwrites r2 and does
// not.
bool gi_load_hazard(const GiInsn& next, uint32_t rt) {
    if (rt == 0) return false;
    // Has to come first: LWL and LWR list rt in reads and are delayed loads themselves, so both
    // later tests would report a hazard for a merge into the register being loaded.
    if ((next.op == 0x22 || next.op == 0x26) && next.rt == rt) return false;
    // A second delayed load into the register keeps, as the value it replaces, the one shown while
    // the first is still landing: the value from before both.
    if (next.delayed_load && next.rt == rt) return true;
    if (!((next.reads >> rt) & 1)) return false;
    return next.kind != GiKind::Syscall && next.kind != GiKind::Break;
}

// Prints the coprocessor forms itself and hands every other kind to rc_disasm, the only user of
// pc.
std::string gi_disasm(const GiInsn& i, uint32_t pc) {
    char buf[64];
    switch (i.kind) {
    // The mask keeps bits 0 to 24; bit 25 is set in every word of this kind, so nothing is lost.
    case GiKind::GteCommand: std::snprintf(buf, sizeof buf, "cop2 0x%07X", i.word & 0x1FFFFFF); return buf;
    case GiKind::Mfc2: std::snprintf(buf, sizeof buf, "mfc2 r%u, gte%u", i.rt, i.rd); return buf;
    case GiKind::Cfc2: std::snprintf(buf, sizeof buf, "cfc2 r%u, gtec%u", i.rt, i.rd); return buf;
    case GiKind::Mtc2: std::snprintf(buf, sizeof buf, "mtc2 r%u, gte%u", i.rt, i.rd); return buf;
    case GiKind::Ctc2: std::snprintf(buf, sizeof buf, "ctc2 r%u, gtec%u", i.rt, i.rd); return buf;
    case GiKind::Lwc2: std::snprintf(buf, sizeof buf, "lwc2 gte%u, %d(r%u)", i.rt, i.simm, i.rs); return buf;
    case GiKind::Swc2: std::snprintf(buf, sizeof buf, "swc2 gte%u, %d(r%u)", i.rt, i.simm, i.rs); return buf;
    case GiKind::Cop0Read: std::snprintf(buf, sizeof buf, "mfc0 r%u, cop0r%u", i.rt, i.rd); return buf;
    case GiKind::Cop0Write: std::snprintf(buf, sizeof buf, "mtc0 r%u, cop0r%u", i.rt, i.rd); return buf;
    case GiKind::Nothing:
        if (i.op == 0) std::snprintf(buf, sizeof buf, "special 0x%02X", i.fn);
        else std::snprintf(buf, sizeof buf, "cop0 0x%07X", i.word & 0x1FFFFFFu);
        return buf;
    // The low two opcode bits are the coprocessor number: 0x31 gives cop1, 0x3B gives cop3.
    case GiKind::CopUnusable: std::snprintf(buf, sizeof buf, "cop%u word 0x%08X", i.op & 3u, i.word); return buf;
    default: return rc_disasm(rc_decode(i.word), pc);
    }
}
