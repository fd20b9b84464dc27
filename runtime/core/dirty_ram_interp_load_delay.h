// dirty_ram_interp_load_delay.h — the interpreter's load-delay rule, inlined where instructions run:
// the shared pending-load record (defined in dirty_ram_interp_load_delay.cpp, which also offers it
// to compiled code through dirty_ram_ld_delay_*) and the begin and end steps every path that
// executes an instruction takes. Only the interpreter's own sources include it.
#pragma once

#include <cstdint>

#include "runtime/core/dirty_ram_interp_internal.h"
#include "vessik_assert.h"

namespace dirty_ram_detail {

// A load writes its register at once; the record keeps the old value so that the one instruction at
// `next` is shown the old value for its own duration. Age 0: issued, waiting for `next`; 1: the
// current instruction sees the old value; 2: issued in a branch delay slot, waiting for the branch.

struct PendingLoad {
    uint32_t armed;
    uint32_t age;
    uint32_t rt;
    uint32_t val;
    uint32_t old;
    uint32_t next;
    uint32_t seq;
};

extern PendingLoad s_ld;
extern uint32_t s_ld_step;
extern bool s_ld_restored_from_state;

inline void ld_land(uint32_t* regs) {
    if (s_ld.armed && pgxp_on()) g_psx_device_hooks.pgxp_load_delay_end(s_ld.rt, s_ld.age != 1);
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
bool writes_register(uint32_t word, uint32_t r);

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
    VESSIK_ASSERT(s_ld.armed && s_ld.age == 0, "only an armed record waiting for its next instruction shows the old value");
    regs[s_ld.rt] = s_ld.old;
    s_ld.age = 1;
}

__attribute__((always_inline)) inline void ld_settle(uint32_t* regs, bool wrote_register) {
    if (wrote_register) {
        if (pgxp_on()) g_psx_device_hooks.pgxp_load_delay_end(s_ld.rt, 1);
        ld_disarm(); // the instruction's own result stands
    } else {
        ld_land(regs);
    }
}

// The token of the record armed at step `seq`: the step doubled, odd. The step count passes 2^31
// some 48,000 frames into a session, so a token is compared as it stands: halving it back would
// drop the step's top bit, and from then on no instruction would end its load's delay slot.
__attribute__((always_inline)) inline uint32_t ld_token(uint32_t seq) { return seq * 2 + 1; }

// The begin rule for any word; returns the token for the end rule (odd when the old value is shown).
__attribute__((always_inline)) inline uint32_t ld_begin(uint32_t* regs, uint32_t pc, uint32_t word) {
    if (!s_ld.armed) return 0;
    if (ld_delay_slot_here(regs, pc) && !is_lwl_lwr_into(word, s_ld.rt) && !is_syscall_or_break(word)) {
        ld_show_old(regs);
        if (pgxp_on()) g_psx_device_hooks.pgxp_load_delay_begin(s_ld.rt);
        return ld_token(s_ld.seq);
    }
    ld_land(regs);
    return 0;
}

__attribute__((always_inline)) inline void ld_end(uint32_t* regs, uint32_t token, uint32_t word) {
    if (!(token & 1) || !s_ld.armed || s_ld.age != 1 || ld_token(s_ld.seq) != token) return;
    ld_settle(regs, writes_register(word, s_ld.rt));
}

inline void ld_arm(uint32_t rt, uint32_t val, uint32_t old, uint32_t next, uint32_t seq, uint32_t age) {
    VESSIK_ASSERT(rt >= 1 && rt <= 31, "a load into r0 arms no record");
    VESSIK_ASSERT(age == 0 || age == 2, "a load arms its record issued, or issued in a branch delay slot");
    s_ld.armed = 1;
    s_ld.age = age;
    s_ld.rt = rt;
    s_ld.val = val;
    s_ld.old = old;
    s_ld.next = next;
    s_ld.seq = seq;
}

}  // namespace dirty_ram_detail
