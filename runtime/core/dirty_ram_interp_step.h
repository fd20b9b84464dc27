// dirty_ram_interp_step.h — the per-instruction steps the interpreter's short paths share, inlined
// where they run (the run loop and the cached blocks): the batched cycle charge, the instruction
// step and load timing, the instruction cache, loads and stores straight to RAM, the executed-word
// bits, and the short forms of ALU operations, RAM loads and stores, and branches. Only the
// interpreter's own sources include it.
#pragma once

#include <cstdint>
#include <cstring>

#include "runtime/core/dirty_ram_interp_decode.h"
#include "runtime/core/dirty_ram_interp_internal.h"
#include "runtime/core/dirty_ram_interp_load_delay.h"

namespace dirty_ram_detail {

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

extern bool s_load_delay_known;
extern bool s_load_delay_on;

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

// The short path may run an ALU operation only while PGXP and lockstep replays are off and no
// widescreen site rule may apply on pc's page: it makes none of their calls. Callers test this once
// per page stretch and keep to it while nothing calls out.
inline bool alu_path_allowed(uint32_t pc) { return !g_ls_replay_active && !ws_sites_at(pc); }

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
            if (pgxp_on()) g_psx_device_hooks.pgxp_load_delay_begin(s_ld.rt);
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
    const uint32_t a = r[d.rs], b = r[d.rt];
    r[d.dst] = alu_value(d, a, b);
    r[0] = 0;
    if (__builtin_expect(pgxp_on(), 0)) pgxp_after_alu(c, d.word, r[d.dst], a, b);
    if (__builtin_expect(shows_old, 0)) ld_settle(r, d.dst == s_ld.rt);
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
        // PGXP delays the loaded shadow as the register is delayed, also when the value is the same.
        const bool pgxp = pgxp_on();
        const bool pgxp_delays = pgxp && g_psx_device_hooks.pgxp_load_delay_prepare(rt) != 0;
        const uint32_t my_step = ++s_ld_step;
        const uint32_t before = r[rt];
        if (!kFetched) note_executed(pc, page_bits);
        if (load_timing_on()) timed_ram_load_bookkeeping(c, rt, d.rs, cyc);
        const uint32_t value = ram_load_short(d.alu, addr);
        r[rt] = value;
        r[0] = 0;
        if (__builtin_expect(pgxp, 0)) g_psx_device_hooks.pgxp_load(c, d.word, addr, r[rt]);
        if (rt != 0 && (r[rt] != before || pgxp_delays)) {
            ld_arm(rt, r[rt], before, pc + 4, my_step, 0);
            ++s_ld_step;
            if (__builtin_expect(pgxp, 0)) g_psx_device_hooks.pgxp_load_delay_arm(rt);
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
    if (__builtin_expect(pgxp_on(), 0)) g_psx_device_hooks.pgxp_store(c, d.word, addr, r[rt]);
    return left_ram ? 2 : clock_ran ? 3 : 1;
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

}  // namespace dirty_ram_detail
