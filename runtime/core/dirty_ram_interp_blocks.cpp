// dirty_ram_interp_blocks.cpp — the block cache: the cached blocks the run loop looks up, and the
// running of a block, on its plan (its values computed one by one, its timing taken from the record
// of its entry state) or word by word on its short paths. See dirty_ram_interp_blocks.h.
#include "runtime/core/dirty_ram_interp_blocks.h"

#include <cstddef>
#include <cstring>

#include "runtime/core/dirty_ram_interp_step.h"

using namespace dirty_ram_detail;

namespace dirty_ram_detail {

CachedBlock s_blocks[kBlockEntries];
bool s_blocks_on = true;
// Whether cached blocks run on their plans (dirty_ram_set_block_plans).
bool s_block_plans_on = true;
bool s_block_chain_on = true; // dirty_ram_set_block_chain
bool s_block_recheck_always = false;
uint64_t s_block_rechecks;

void forget_blocks() {
    for (CachedBlock& b : s_blocks) b.pc = 0;
}

namespace {

inline const BlockTiming& block_timing(CPUState* c, const CachedBlock& b) {
    const uint8_t* state = latency_state(c);
    return same_latency_state(b.timing_last->key, state) ? *b.timing_last : new_block_timing(b, state);
}

// The planned path may run a block entered in a state where its plan holds: no load record armed
// (or aged by a restore), r0 zero, an overlap register naming a slot and, for a block with loads,
// nothing that watches loads (`ram_loads_watched`). None of it can change inside the block before
// a call out, after which the block ends.
inline bool plan_holds(const CPUState* c, const CachedBlock& b) {
    if (s_ld.armed | s_ld.age | c->gpr[0] || c->latency_reg >= 32) return false;
    return !b.has_loads || !ram_loads_watched();
}

// A planned block's operation `at` declined (see `run_block_words`): the state and the cycles as
// the operations before it leave them, replayed from the entry's. When it is a load's delay slot,
// the load's value is written and its record armed (when the value changed the register), as the
// word-by-word path leaves them for the operation to take its own path.
[[gnu::cold, gnu::noinline]] uint32_t planned_decline(CPUState* c, const CachedBlock& b, const BlockTiming& t,
                                                      const BlockOp& at, const uint32_t* ld_val, uint32_t cyc,
                                                      uint32_t step, uint32_t counted, uint32_t* cyc_io) {
    const uint32_t k = at.index;
    if (at.flags & kBopAfterLoad) {
        const BlockOp& settle = (&at)[1];
        if (c->gpr[settle.aux] != ld_val[settle.alu]) {
            c->gpr[settle.aux] = ld_val[settle.alu];
            s_ld.armed = 1;
        }
    }
    *cyc_io = cyc + replay_block_timing(b, t.key, k, nullptr, latency_state(c));
    s_ld_step = step + k;
    g_dirty_ram_insns_run += k - counted;
    return block_result(k, BlockEnd::Declined);
}

// With PGXP on, each operation tells PGXP what it did, as the word path does (see `planned_block`).
template <uint32_t kAlu, bool kPgxp>
__attribute__((always_inline)) inline void planned_alu(CPUState* c, const CachedBlock& b, uint32_t* r, const BlockOp& op) {
    if constexpr (kPgxp) {
        const uint32_t a = r[op.rs], v = r[op.rt];
        if constexpr (kAlu == kAluNone) {
            pgxp_after_alu(c, b.words[op.index], 0, a, v);
        } else {
            r[op.dst] = alu_value_of(kAlu, op.imm, a, v);
            pgxp_after_alu(c, b.words[op.index], r[op.dst], a, v);
        }
    } else if constexpr (kAlu != kAluNone) {
        r[op.dst] = alu_value_of(kAlu, op.imm, r[op.rs], r[op.rt]);
    }
}

[[gnu::noinline]] uint32_t run_block_words(CPUState* c, const CachedBlock& b, uint32_t* cyc_io, uint32_t* page_bits);

}  // namespace

// Runs a block that may run (see dirty_ram_interp_blocks.h), on its plan when the plan holds, else word by word.
// On its plan the values of its operations are computed one by one, in the same order as
// `run_block_words` computes them, and their timing is taken from `t`, the block's timing from
// this entry's latency state. Everything outside the interpreter sees the same: the latency state
// and the load-delay step count are set exactly before each store (whose charge or writer may look
// at them) and at the end, the cycles reach the batched charge at the same stores in the same
// amounts, the executed-operation count grows at the same points. Inside the block nothing looks
// at them: no operation calls out but a store, and the block ends after any call out. A declined
// operation ends the block before it with the state replayed to that point.
// Of the load record only what stays visible is kept: a load whose delay slot is the next
// operation leaves the record disarmed after it, so it notes the load's fields and never arms.
// Kept out of line: in a function of its own the operations' loop keeps its state in registers
// (and the handler table holds the addresses of its labels). `cyc_io`: the stretch's cycles, in
// and out.
// With PGXP on the same plan runs with PGXP's calls where the word path makes them: after each
// ALU operation, load and store, and around a load's delay slot (prepare, load, arm and begin at
// the load, which the delay slot follows at once; the end at its land or keep).
// `run_block` is the form without PGXP, which hands a block to the other while PGXP is on.
template <bool kPgxp>
[[gnu::noinline]] uint32_t planned_block(CPUState* c, const CachedBlock& b, uint32_t* cyc_io, uint32_t* page_bits) {
    if (!b.planned || !plan_holds(c, b)) return run_block_words(c, b, cyc_io, page_bits);
    if constexpr (!kPgxp) {
        if (__builtin_expect(pgxp_on(), 0)) return planned_block<true>(c, b, cyc_io, page_bits);
    } else if (b.lands_past_alu) {
        // PGXP's shadows follow a load's delay in the order of the word-by-word path's calls.
        return run_block_words(c, b, cyc_io, page_bits);
    }
    const BlockTiming& t = block_timing(c, b);
    uint32_t* r = c->gpr;
    uint32_t cyc = *cyc_io;
    uint32_t step = s_ld_step; // the step count before the block, plus one for each load that armed
    uint32_t counted = 0;      // operations already in g_dirty_ram_insns_run
    uint32_t ld_val[2] = {};   // the values of loads that left their registers alone, by slot
    // Threaded dispatch: each operation's handler jumps to the next one's itself, so that each
    // has an indirect jump of its own to predict. In BlockOpKind's order.
    static const void* const kHandler[] = {
        &&at_kAluNone, &&at_kAluSll, &&at_kAluSrl, &&at_kAluSra, &&at_kAluSllv, &&at_kAluSrlv, &&at_kAluSrav,
        &&at_kAluAdd, &&at_kAluSub, &&at_kAluAnd, &&at_kAluOr, &&at_kAluXor, &&at_kAluNor, &&at_kAluSlt,
        &&at_kAluSltu, &&at_kAluAddi, &&at_kAluSlti, &&at_kAluSltiu, &&at_kAluAndi, &&at_kAluOri,
        &&at_kAluXori, &&at_kAluLui, &&at_kBopLand, &&at_kBopKeep, &&at_kBopLw, &&at_kBopLoadHalf, &&at_kBopStore,
        &&at_kBopBne, &&at_kBopBeq, &&at_kBopBranch, &&at_kBopEndTransfer, &&at_kBopEnd};
    static_assert(sizeof kHandler / sizeof *kHandler == kBopEnd + 1);
    const BlockOp* op = kPgxp ? b.plan_told : b.plan;
    goto* kHandler[op->kind];
    at_kAluNone: planned_alu<kAluNone, kPgxp>(c, b, r, *op); goto* kHandler[(++op)->kind];
    at_kAluSll: planned_alu<kAluSll, kPgxp>(c, b, r, *op); goto* kHandler[(++op)->kind];
    at_kAluSrl: planned_alu<kAluSrl, kPgxp>(c, b, r, *op); goto* kHandler[(++op)->kind];
    at_kAluSra: planned_alu<kAluSra, kPgxp>(c, b, r, *op); goto* kHandler[(++op)->kind];
    at_kAluSllv: planned_alu<kAluSllv, kPgxp>(c, b, r, *op); goto* kHandler[(++op)->kind];
    at_kAluSrlv: planned_alu<kAluSrlv, kPgxp>(c, b, r, *op); goto* kHandler[(++op)->kind];
    at_kAluSrav: planned_alu<kAluSrav, kPgxp>(c, b, r, *op); goto* kHandler[(++op)->kind];
    at_kAluAdd: planned_alu<kAluAdd, kPgxp>(c, b, r, *op); goto* kHandler[(++op)->kind];
    at_kAluSub: planned_alu<kAluSub, kPgxp>(c, b, r, *op); goto* kHandler[(++op)->kind];
    at_kAluAnd: planned_alu<kAluAnd, kPgxp>(c, b, r, *op); goto* kHandler[(++op)->kind];
    at_kAluOr: planned_alu<kAluOr, kPgxp>(c, b, r, *op); goto* kHandler[(++op)->kind];
    at_kAluXor: planned_alu<kAluXor, kPgxp>(c, b, r, *op); goto* kHandler[(++op)->kind];
    at_kAluNor: planned_alu<kAluNor, kPgxp>(c, b, r, *op); goto* kHandler[(++op)->kind];
    at_kAluSlt: planned_alu<kAluSlt, kPgxp>(c, b, r, *op); goto* kHandler[(++op)->kind];
    at_kAluSltu: planned_alu<kAluSltu, kPgxp>(c, b, r, *op); goto* kHandler[(++op)->kind];
    at_kAluAddi: planned_alu<kAluAddi, kPgxp>(c, b, r, *op); goto* kHandler[(++op)->kind];
    at_kAluSlti: planned_alu<kAluSlti, kPgxp>(c, b, r, *op); goto* kHandler[(++op)->kind];
    at_kAluSltiu: planned_alu<kAluSltiu, kPgxp>(c, b, r, *op); goto* kHandler[(++op)->kind];
    at_kAluAndi: planned_alu<kAluAndi, kPgxp>(c, b, r, *op); goto* kHandler[(++op)->kind];
    at_kAluOri: planned_alu<kAluOri, kPgxp>(c, b, r, *op); goto* kHandler[(++op)->kind];
    at_kAluXori: planned_alu<kAluXori, kPgxp>(c, b, r, *op); goto* kHandler[(++op)->kind];
    at_kAluLui: planned_alu<kAluLui, kPgxp>(c, b, r, *op); goto* kHandler[(++op)->kind];
    at_kBopLand:
        if constexpr (kPgxp) g_psx_device_hooks.pgxp_load_delay_end(op->aux, 0);
        r[op->aux] = ld_val[op->alu];
        goto* kHandler[(++op)->kind];
    at_kBopKeep:
        if constexpr (kPgxp) g_psx_device_hooks.pgxp_load_delay_end(op->aux, 1);
        goto* kHandler[(++op)->kind];
    at_kBopLw:
    at_kBopLoadHalf: {
        const uint32_t addr = r[op->rs] + op->imm;
        const bool word = op->kind == kBopLw;
        if (addr >= 0xC0000000u || (addr & 0x1F800000) || (addr & (word ? 3 : 1))) // as in ram_fast_path
            return planned_decline(c, b, t, *op, ld_val, cyc, step, counted, cyc_io);
        const uint32_t rt = op->rt;
        if constexpr (kPgxp) g_psx_device_hooks.pgxp_load_delay_prepare(rt);
        const uint32_t value = ram_load_short(word ? static_cast<uint32_t>(kMemLw) : op->alu, addr);
        if constexpr (kPgxp) g_psx_device_hooks.pgxp_load(c, b.words[op->index], addr, rt ? value : 0);
        if (rt) {
            const uint32_t old = r[rt];
            const bool arms = op->flags & kBopArms;
            if (arms) r[rt] = value;
            ld_val[op->aux] = value;
            if constexpr (kPgxp) {
                // PGXP delays every load; a delay slot sees the old shadow as it sees the old value.
                g_psx_device_hooks.pgxp_load_delay_arm(rt);
                if (!arms) g_psx_device_hooks.pgxp_load_delay_begin(rt);
            }
            if (value != old || kPgxp) {
                s_ld.rt = rt;
                s_ld.val = value;
                s_ld.old = old;
                s_ld.next = b.pc + 4 * op->index + 4;
                s_ld.seq = step + op->index + 1;
                if (arms) s_ld.armed = 1; // age stays 0: issued, waiting for next
                ++step;
            }
        }
        goto* kHandler[(++op)->kind];
    }
    at_kBopStore: {
        const uint32_t addr = r[op->rs] + op->imm;
        if ((op->alu == kMemSw && (addr & 3)) || (op->alu == kMemSh && (addr & 1)))
            return planned_decline(c, b, t, *op, ld_val, cyc, step, counted, cyc_io);
        const uint32_t k = op->index;
        g_dirty_ram_insns_run += k - counted; // a store may call out
        s_ld_step = step + k + 1;
        std::memcpy(latency_state(c), t.at_store[op->aux], kLatencyStateBytes);
        cyc += t.cycles_to_store[op->aux];
        // In a load's delay slot, what the store's charge and writer may see of the load: its
        // record armed and showing the old value, as on the word-by-word path.
        const BlockOp& settle = op[1];
        const bool shows_old = (op->flags & kBopAfterLoad) && r[settle.aux] != ld_val[settle.alu];
        if (shows_old) {
            s_ld.armed = 1;
            s_ld.age = 1;
        }
        const bool clock_ran = fold(cyc);
        g_debug_last_store_pc = b.pc + 4 * k;
        const bool left_ram = store_short(c, op->alu, addr, r[op->rt]);
        if constexpr (kPgxp) g_psx_device_hooks.pgxp_store(c, b.words[k], addr, r[op->rt]);
        g_dirty_ram_insns_run += 1;
        counted = k + 1;
        // The land, unless what the store called settled the load itself (an interrupt taken
        // there lands it, and the registers may then be another thread's).
        const bool lands = shows_old && s_ld.armed;
        if (shows_old) ld_disarm();
        if (left_ram || clock_ran) {
            if (lands) r[settle.aux] = ld_val[settle.alu];
            *cyc_io = cyc;
            return block_result(k + 1, left_ram ? BlockEnd::StoreLeft : BlockEnd::ClockRan);
        }
        goto* kHandler[(++op)->kind];
    }
    at_kBopBne:
    at_kBopBeq:
    at_kBopBranch: {
        // Decided on the registers before the delay slot, which the next operation runs;
        // nothing reads next_pc before the block ends.
        const uint32_t pc = b.pc + 4 * op->index;
        const int32_t a = static_cast<int32_t>(r[op->rs]);
        bool taken;
        if (op->kind == kBopBne) {
            taken = r[op->rs] != r[op->rt];
        } else if (op->kind == kBopBeq) {
            taken = r[op->rs] == r[op->rt];
        } else {
            switch (op->alu) {
            case 0x01: taken = (op->rt & 1) ? a >= 0 : a < 0; break;
            case 0x02: taken = true; break;
            case 0x06: taken = a <= 0; break;
            default: taken = a > 0; break;
            }
        }
        const uint32_t target = op->alu == 0x02 ? ((pc + 4) & 0xF0000000u) | op->imm : pc + 4 + op->imm;
        c->next_pc = taken ? target : pc + 8;
        s_delay_slot_fault = false;
        goto* kHandler[(++op)->kind];
    }
    at_kBopEndTransfer: {
        // The run loop counts a closing branch as any transfer; its delay slot is counted here.
        const uint32_t n = op->index;
        std::memcpy(latency_state(c), t.at_end, kLatencyStateBytes);
        *cyc_io = cyc + t.cycles_to_end;
        s_ld_step = step + n;
        g_dirty_ram_insns_run += n - 1 - counted;
        return block_result(n, BlockEnd::Transfer);
    }
    at_kBopEnd: {
        const uint32_t n = op->index;
        std::memcpy(latency_state(c), t.at_end, kLatencyStateBytes);
        *cyc_io = cyc + t.cycles_to_end;
        s_ld_step = step + n;
        g_dirty_ram_insns_run += n - counted;
        return block_result(n, BlockEnd::Ran);
    }
}

uint32_t run_block(CPUState* c, const CachedBlock& b, uint32_t* cyc_io, uint32_t* page_bits) {
    return planned_block<false>(c, b, cyc_io, page_bits);
}

namespace {

// Runs a block one operation after another, each with exactly what its short path does (the
// reference for the planned path). It counts its operations into g_dirty_ram_insns_run,
// each before anything calls out after it as the stretch does one by one, all but a closing
// branch, which the run loop counts as any transfer (its delay slot is counted here).
// `cyc_io`: the stretch's cycles, in and out.
[[gnu::noinline]] uint32_t run_block_words(CPUState* c, const CachedBlock& b, uint32_t* cyc_io, uint32_t* page_bits) {
    const uint32_t n = b.n;
    uint32_t cyc = *cyc_io;
    auto done_with = [&](uint32_t ops, BlockEnd end) {
        *cyc_io = cyc;
        return block_result(ops, end);
    };
    uint32_t counted = 0; // operations already in g_dirty_ram_insns_run
    auto count_to = [&](uint32_t k) {
        g_dirty_ram_insns_run += k - counted;
        counted = k;
    };
    uint32_t k = 0;
    while (k < n) {
        const DecodedWord& d = b.ops[k];
        if (d.flags & kDecShortPath) {
            // A lone operation costs less on its own than a run's settling.
            if (b.alu_run[k] < 2 || s_ld.armed || c->pending_load_reg != 32 || c->latency_reg >= 32) {
                exec_alu<true>(c, b.pc + 4 * k, d, cyc);
                ++k;
                continue;
            }
            // A run of ALU operations with no load armed or in flight. Each would consume a cycle
            // of overlap from the overlap register's slot or charge one, then clear the slots it
            // names; nothing else in the run touches the slots, so their state after it follows
            // from the first operation that names the overlap register, and the whole run settles
            // the slots, the cycles and the load-delay step count once.
            const uint32_t m = b.alu_run[k];
            uint32_t* r = c->gpr;
            uint8_t* lat = c->load_latency_left;
            const uint32_t reg = c->latency_reg;
            const uint32_t overlap = lat[reg];
            uint32_t naming = m; // the first operation of the run that names reg
            if ((b.alu_run_slots[k] >> reg) & 1) {
                naming = 0;
                while (!((b.slots[k + naming] >> reg) & 1)) ++naming;
            }
            uint32_t overlap_left;
            if (naming == m) {
                cyc += m > overlap ? m - overlap : 0;
                overlap_left = overlap > m ? overlap - m : 0;
            } else {
                cyc += (naming + 1 > overlap ? naming + 1 - overlap : 0) + (m - 1 - naming);
                overlap_left = 0;
            }
            if (__builtin_expect(pgxp_on(), 0)) {
                for (const uint32_t end = k + m; k < end; ++k) {
                    const DecodedWord& op = b.ops[k];
                    const uint32_t a = r[op.rs], v = r[op.rt];
                    r[op.dst] = alu_value_of(op.alu, op.imm, a, v);
                    r[0] = 0;
                    pgxp_after_alu(c, op.word, r[op.dst], a, v);
                }
            } else {
                for (const uint32_t end = k + m; k < end; ++k) {
                    const DecodedWord& op = b.ops[k];
                    r[op.dst] = alu_value_of(op.alu, op.imm, r[op.rs], r[op.rt]);
                    r[0] = 0;
                }
            }
            uint64_t slots[4], keep[4];
            std::memcpy(slots, lat, sizeof slots);
            std::memcpy(keep, b.alu_run_keep[k - m], sizeof keep);
            for (int w = 0; w < 4; ++w) slots[w] &= keep[w];
            std::memcpy(lat, slots, sizeof slots);
            lat[reg] = static_cast<uint8_t>(overlap_left);
            s_ld_step += m;
            lat[32] = static_cast<uint8_t>(c->pending_load_latency);
            c->last_load_reg = 32;
            continue;
        }
        const DecodedWord& op = d;
        if (op.flags & kDecShortMemory) {
            const bool store = op.alu > kMemLhu;
            if (store) count_to(k); // a store may call out
            const int done = exec_mem_short<true>(c, b.pc + 4 * k, op, cyc, page_bits);
            if (!done) {
                count_to(k);
                return done_with(k, BlockEnd::Declined);
            }
            ++k;
            if (store) count_to(k);
            if (done == 2) return done_with(k, BlockEnd::StoreLeft);
            if (done == 3) return done_with(k, BlockEnd::ClockRan);
            continue;
        }
        count_to(k);
        if (s_ld.armed) return done_with(k, BlockEnd::Declined);
        branch_short<true>(c, b.pc + 4 * k, op.word, op, b.ops[k + 1], cyc, nullptr, nullptr);
        return done_with(k + 2, BlockEnd::Transfer);
    }
    count_to(n);
    return done_with(n, BlockEnd::Ran);
}

}  // namespace

}  // namespace dirty_ram_detail

void dirty_ram_set_block_cache(int on) {
    s_blocks_on = on != 0;
    forget_blocks();
}

void dirty_ram_set_block_plans(int on) {
    s_block_plans_on = on != 0;
    forget_blocks(); // built blocks hold whether they run on their plans
}
void dirty_ram_set_block_chain(int on) { s_block_chain_on = on != 0; }
void dirty_ram_set_block_recheck_always(int on) { s_block_recheck_always = on != 0; }
uint64_t dirty_ram_block_rechecks() { return s_block_rechecks; }
