// dirty_ram_interp_load_delay.cpp — the shared pending-load record: the architectural load delay
// slot as the interpreter keeps it, offered to compiled overlays through dirty_ram_ld_delay_*, and
// saved and restored with the machine state. See dirty_ram_interp_load_delay.h for the rule.
#include "runtime/core/dirty_ram_interp_load_delay.h"

#include "runtime/core/dirty_ram_interp.h"

using namespace dirty_ram_detail;

namespace dirty_ram_detail {

// Holds the one pending-load record and offers compiled code the same load-delay rule the
// interpreter runs. Staging a load writes the register and arms the record; begin shows the old
// value to the instruction at the record's next PC and hands back a token; end uses that token to
// settle which value stays. Begin and end must therefore be given the same instruction word.
PendingLoad s_ld;
uint32_t s_ld_step;
bool s_ld_restored_from_state;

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
    // BLTZAL and BGEZAL link into r31 whether or not the branch is taken.
    case 0x01: return (rt == 16 || rt == 17) && r == 31;
    case 0x03: return r == 31;
    case 0x10: return rs == 0 && rt == r;
    case 0x12: return (rs == 0 || rs == 2) && rt == r;
    default:
        if ((op >= 0x08 && op <= 0x0F) || (op >= 0x20 && op <= 0x26)) return rt == r;
        return false;
    }
}

}  // namespace dirty_ram_detail

int dirty_ram_ld_delay_stage(uint32_t* regs, uint32_t rt, uint32_t value, uint32_t next_pc) {
    if (!regs || rt == 0 || rt > 31) return 0;
    // Settles an earlier load first, since the record has room for only one.
    ld_land(regs);
    const bool pgxp = pgxp_on();
    const bool pgxp_wants = pgxp && g_psx_device_hooks.pgxp_load_delay_prepare(rt) != 0;
    const uint32_t old = regs[rt];
    regs[rt] = value;
    // With equal values the delay cannot be observed, so no record is armed unless PGXP wants one.
    if (value == old && !pgxp_wants) return 0;
    // Each armed record takes a new step, so an older token stops matching: step 5 gives token 11,
    // step 6 gives 13.
    ld_arm(rt, value, old, next_pc, ++s_ld_step, 0);
    if (pgxp) g_psx_device_hooks.pgxp_load_delay_arm(rt);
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
    // At age 1 this puts the loaded value back over the old one; at any other age the register is
    // left as it is and the record is just disarmed.
    if (ctx && s_ld.armed) ld_land(ctx->gpr);
}

void dirty_ram_ld_delay_discard() {
    // The first discard after a state restore only clears this flag, so the restored record
    // survives it.
    if (s_ld_restored_from_state) {
        s_ld_restored_from_state = false;
        return;
    }
    g_psx_device_hooks.pgxp_load_delay_discard();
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
    g_psx_device_hooks.pgxp_load_delay_discard();
    s_ld_restored_from_state = true;
    s_ld.seq = ++s_ld_step; // no token issued before the restore can match
}

uint32_t dirty_ram_ld_delay_step() { return s_ld_step; }
