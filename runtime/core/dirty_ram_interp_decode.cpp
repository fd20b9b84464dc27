// dirty_ram_interp_decode.cpp — decoding and plans: each instruction word decoded once into the
// record its execution steps read (`DecodedWord`, kept by PC), and each cached block built from
// the words of its page, planned (its operations resolved into one form each) and timed (its
// timing replayed from an entry state into a record). See dirty_ram_interp_decode.h and
// dirty_ram_interp_blocks.h.
#include "runtime/core/dirty_ram_interp_decode.h"

#include <cstddef>
#include <cstring>

#include "runtime/core/dirty_ram_interp_blocks.h"
#include "runtime/core/dirty_ram_interp_step.h"

using namespace dirty_ram_detail;

namespace dirty_ram_detail {

namespace {

void decode_alu(uint32_t word, DecodedWord& d) {
    const uint32_t op = word >> 26;
    const uint32_t rt = (word >> 16) & 31, rd = (word >> 11) & 31;
    const uint32_t imm = word & 0xFFFF;
    const uint32_t simm = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(imm)));
    uint8_t alu = kAluNone;
    if (op == 0) {
        switch (word & 63) {
        case 0x00: alu = kAluSll; break;
        case 0x02: alu = kAluSrl; break;
        case 0x03: alu = kAluSra; break;
        case 0x04: alu = kAluSllv; break;
        case 0x06: alu = kAluSrlv; break;
        case 0x07: alu = kAluSrav; break;
        case 0x20: case 0x21: alu = kAluAdd; break;
        case 0x22: case 0x23: alu = kAluSub; break;
        case 0x24: alu = kAluAnd; break;
        case 0x25: alu = kAluOr; break;
        case 0x26: alu = kAluXor; break;
        case 0x27: alu = kAluNor; break;
        case 0x2A: alu = kAluSlt; break;
        case 0x2B: alu = kAluSltu; break;
        default: return;
        }
        d.dst = static_cast<uint8_t>(rd);
        d.imm = (word >> 6) & 31;
    } else {
        switch (op) {
        case 0x08: case 0x09: alu = kAluAddi; d.imm = simm; break;
        case 0x0A: alu = kAluSlti; d.imm = simm; break;
        case 0x0B: alu = kAluSltiu; d.imm = simm; break;
        case 0x0C: alu = kAluAndi; d.imm = imm; break;
        case 0x0D: alu = kAluOri; d.imm = imm; break;
        case 0x0E: alu = kAluXori; d.imm = imm; break;
        case 0x0F: alu = kAluLui; d.imm = imm << 16; break;
        default: return;
        }
        d.dst = static_cast<uint8_t>(rt);
    }
    d.alu = alu;
    d.rs = static_cast<uint8_t>((word >> 21) & 31);
    d.rt = static_cast<uint8_t>(rt);
}

}  // namespace

// Whether ALU operations decode as able to take the short path (dirty_ram_set_short_path).
bool s_short_path_on = true;

DecodedWord decode_word(uint32_t word) {
    const uint32_t roles = roles_of(word);
    const uint32_t op = word >> 26;
    DecodedWord d{word,
                  {static_cast<uint8_t>(overlap_slot(roles, kRs, (word >> 21) & 31)),
                   static_cast<uint8_t>(overlap_slot(roles, kRt, (word >> 16) & 31)),
                   static_cast<uint8_t>(overlap_slot(roles, kRd, (word >> 11) & 31))},
                  0, kAluNone, 0, 0, 0, 0};
    if (roles & kR31) d.flags |= kDecR31;
    if (is_delayed_load(word) && ((word >> 16) & 31) != 0) d.flags |= kDecDelayedLoad;
    if (calls_out(word)) d.flags |= kDecCallsOut;
    if (op < 0x20 || op > 0x26) d.flags |= kDecStepped; // LB..LWR time themselves in the load paths
    decode_alu(word, d);
    if (d.alu != kAluNone && s_short_path_on) d.flags |= kDecShortPath;
    if (s_short_path_on) {
        int mem = -1;
        switch (op) {
        case 0x23: mem = kMemLw; break;
        case 0x21: mem = kMemLh; break;
        case 0x25: mem = kMemLhu; break;
        case 0x2B: mem = kMemSw; break;
        case 0x29: mem = kMemSh; break;
        case 0x28: mem = kMemSb; break;
        default: break;
        }
        const bool branch = op == 0x02 || (op >= 0x04 && op <= 0x07) || (op == 0x01 && ((word >> 16) & 31) <= 1);
        if (branch) {
            d.flags |= kDecShortBranch;
            d.rs = static_cast<uint8_t>((word >> 21) & 31);
            d.rt = static_cast<uint8_t>((word >> 16) & 31);
            d.imm = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(word & 0xFFFF))) << 2;
        }
        if (mem >= 0) {
            d.flags |= kDecShortMemory;
            d.alu = static_cast<uint8_t>(mem);
            d.rs = static_cast<uint8_t>((word >> 21) & 31);
            d.rt = d.dst = static_cast<uint8_t>((word >> 16) & 31);
            d.imm = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(word & 0xFFFF)));
        }
    }
    return d;
}

DecodedWord s_decoded[kDecodedEntries] = {};
void forget_decoded_words() {
    const DecodedWord zero = decode_word(0);
    for (DecodedWord& d : s_decoded) d = zero;
}
const bool s_decoded_ready = (forget_decoded_words(), true);

// The plan of a built block. A load into a register other than r0 followed by another operation
// of the block leaves its register alone, and that operation (its delay slot) runs on the old
// value; a land then writes the loaded value, unless the delay slot wrote the register itself
// (before a closing branch's own delay slot, which sees the loaded value). Such a load needs no
// armed record, since its delay slot settles the record within the block before anything outside
// can look at it, but where the delay slot calls out (a store) or hands over (a decline), the
// record is shown as the word-by-word path has it there. Two loaded values can be waiting at once
// (a load in a load's delay slot), so loads take their value slots in turn.
void plan_block(CachedBlock& b) {
    b.planned = false;
    b.has_loads = false;
    b.lands_past_alu = false;
    // No entry state matches a key naming no overlap slot (see `plan_holds`).
    for (BlockTiming& t : b.timing) t.key[offsetof(CPUState, latency_reg) - offsetof(CPUState, load_latency_left)] = 0xFF;
    b.timing_next = 0;
    b.timing_last = &b.timing[0];
    if (b.n == 0) return;
    uint32_t stores = 0;
    uint8_t value_slot = 0;
    BlockOp* next = b.plan_told;
    for (uint32_t k = 0; k < b.n; ++k) {
        const DecodedWord& d = b.ops[k];
        BlockOp& op = *next++;
        op = BlockOp{kAluNone, d.dst, d.rs, d.rt, d.imm, d.alu, static_cast<uint8_t>(k), 0, 0};
        const bool after_load = k > 0 && is_short_load(b.ops[k - 1]) && b.ops[k - 1].rt != 0;
        if (after_load) op.flags |= kBopAfterLoad;
        const uint8_t loaded_slot = value_slot ^ 1; // the load before took it
        bool writes_loaded = false; // the operation writes the register the load before it loaded
        if (b.ends_in_branch && k == b.n - 2) {
            const uint32_t opcode = d.word >> 26;
            op.kind = opcode == 0x05 ? kBopBne : opcode == 0x04 ? kBopBeq : kBopBranch;
            op.alu = static_cast<uint8_t>(opcode);
            op.imm = opcode == 0x02 ? (d.word & 0x03FFFFFF) << 2 : d.imm;
        } else if (d.flags & kDecShortPath) {
            op.kind = d.dst ? d.alu : static_cast<uint8_t>(kAluNone);
            // (PGXP ends the load's delay either way, so a delay slot that wrote the register is marked too.)
            writes_loaded = after_load && d.dst == b.ops[k - 1].rt;
        } else if (is_short_load(d)) {
            op.kind = d.alu == kMemLw ? kBopLw : kBopLoadHalf;
            op.aux = value_slot;
            value_slot ^= 1;
            b.has_loads = true;
            // The block ends in its delay slot: the load writes its register at once, armed.
            if (k + 1 == b.n) op.flags |= kBopArms;
            writes_loaded = after_load && d.rt == b.ops[k - 1].rt;
        } else {
            if (stores == kBlockTimedStores) return;
            op.kind = kBopStore;
            op.aux = static_cast<uint8_t>(stores++);
        }
        if (after_load) {
            if (!(d.flags & kDecShortPath)) b.lands_past_alu = true;
            *next++ = BlockOp{writes_loaded ? kBopKeep : kBopLand, 0, 0, 0, 0, loaded_slot, static_cast<uint8_t>(k),
                              b.ops[k - 1].rt, 0};
        }
    }
    *next = BlockOp{b.ends_in_branch ? kBopEndTransfer : kBopEnd, 0, 0, 0, 0, 0, static_cast<uint8_t>(b.n), 0, 0};
    // Nothing reads an operation that does nothing: a decline, a store or the end finds its own
    // place in its index, and the land or keep after a load's delay slot stays next to it.
    BlockOp* lean = b.plan;
    for (const BlockOp* op = b.plan_told; op <= next; ++op)
        if (op->kind != kAluNone) *lean++ = *op;
    b.load_timing = b.has_loads && load_timing_on();
    b.planned = s_block_plans_on;
}

void build_block(CachedBlock& b, uint32_t pc, const uint8_t* page_words) {
    b.pc = pc;
    b.n = 0;
    b.icache_known = false;
    b.ends_in_branch = false;
    constexpr uint32_t kLastWord = 0xFFC;
    uint32_t at = pc & 0xFFF;
    std::memcpy(&b.words[0], page_words + at, 4);
    while (b.n < kBlockOps && at < kLastWord) {
        uint32_t word;
        std::memcpy(&word, page_words + at, 4);
        const DecodedWord d = decode_word(word);
        if (d.flags & (kDecShortPath | kDecShortMemory)) {
            b.words[b.n] = word;
            b.ops[b.n++] = d;
            at += 4;
            continue;
        }
        if ((d.flags & kDecShortBranch) && b.n + 2 <= kBlockOps && at + 4 < kLastWord) {
            uint32_t ds_word;
            std::memcpy(&ds_word, page_words + at + 4, 4);
            const DecodedWord ds = decode_word(ds_word);
            if (ds.flags & kDecShortPath) {
                b.words[b.n] = word;
                b.ops[b.n++] = d;
                b.words[b.n] = ds_word;
                b.ops[b.n++] = ds;
                b.ends_in_branch = true;
            }
        }
        break;
    }
    uint32_t run = 0, run_slots = 0;
    for (uint32_t k = b.n; k-- > 0;) {
        const DecodedWord& d = b.ops[k];
        uint32_t named = (d.flags & kDecR31) ? 1u << 31 : 0;
        for (const uint8_t slot : d.slot)
            if (slot < 32) named |= 1u << slot;
        b.slots[k] = named;
        if ((d.flags & kDecShortPath) && !(b.ends_in_branch && k == b.n - 1)) {
            ++run;
            run_slots |= named;
        } else {
            run = 0;
            run_slots = 0;
        }
        b.alu_run[k] = static_cast<uint8_t>(run);
        b.alu_run_slots[k] = run_slots;
        for (uint32_t slot = 0; slot < 32; ++slot) b.alu_run_keep[k][slot] = ((run_slots >> slot) & 1) ? 0 : 0xFF;
    }
    plan_block(b);
    const uint32_t first = (pc >> 2) & 1023;
    b.bits_at = static_cast<uint8_t>(first >> 5);
    const uint64_t mask = ((b.n >= 64 ? ~0ull : (1ull << b.n) - 1)) << (first & 31);
    b.bits_mask[0] = static_cast<uint32_t>(mask);
    b.bits_mask[1] = static_cast<uint32_t>(mask >> 32);
}

uint64_t s_block_timing_replays; // timings replayed for a new entry state

// Replays the timing of the block's first `upto` operations from the latency state `from`, each
// step by the same routine its word-by-word short path uses, on a scratch state. With `record`,
// notes the state and the cycles at each store and at the end. Leaves the state in `out` (when
// given) and returns the cycles since the last store before `upto`, or since the entry.
uint32_t replay_block_timing(const CachedBlock& b, const uint8_t* from, uint32_t upto, BlockTiming* record,
                             uint8_t* out) {
    static CPUState scratch;
    std::memcpy(latency_state(&scratch), from, kLatencyStateBytes);
    uint32_t cyc = 0, stores = 0;
    for (uint32_t k = 0; k < upto; ++k) {
        const DecodedWord& d = b.ops[k];
        if (is_short_load(d)) {
            if (b.load_timing) timed_ram_load_bookkeeping(&scratch, d.rt, d.rs, cyc);
            continue;
        }
        instruction_step(&scratch, d, cyc);
        if (d.flags & kDecShortMemory) { // a store
            if (record) {
                std::memcpy(record->at_store[stores], latency_state(&scratch), kLatencyStateBytes);
                record->cycles_to_store[stores] = cyc;
            }
            ++stores;
            cyc = 0; // the store's fold hands them on
        }
    }
    if (record) {
        std::memcpy(record->at_end, latency_state(&scratch), kLatencyStateBytes);
        record->cycles_to_end = cyc;
    }
    if (out) std::memcpy(out, latency_state(&scratch), kLatencyStateBytes);
    return cyc;
}

// The block's timing from c's latency state: a remembered one (the one that served last is
// tried first), or a new one replayed now.
[[gnu::noinline]] const BlockTiming& new_block_timing(const CachedBlock& b, const uint8_t* state) {
    for (const BlockTiming& t : b.timing) {
        if (same_latency_state(t.key, state)) {
            b.timing_last = &t;
            return t;
        }
    }
    BlockTiming& t = b.timing[b.timing_next];
    b.timing_next = static_cast<uint8_t>((b.timing_next + 1) % kBlockTimingWays);
    b.timing_last = &t;
    ++s_block_timing_replays;
    std::memcpy(t.key, state, kLatencyStateBytes);
    replay_block_timing(b, t.key, b.n, &t, nullptr);
    return t;
}

}  // namespace dirty_ram_detail

bool dirty_ram_word_decodable(uint32_t word) {
    // Every word the interpreter executes, for a handler may resume onto any of them (EPC + 4 after
    // an exception in a delay slot is that slot's word): SPECIAL's unused functions run as no-ops,
    // COP1 and COP3 and the loads and stores of COP0, 1 and 3 raise coprocessor unusable or do
    // nothing. The forms it refuses (BC0x, COP2's undefined transfers, BC1x and BC3x while their
    // unit is enabled) are refused when they run.
    const uint32_t op = word >> 26;
    if (op == 0) return true;
    if (op == 1) {
        const uint32_t rt = (word >> 16) & 31;
        return rt == 0 || rt == 1 || rt == 16 || rt == 17;
    }
    return (op >= 0x02 && op <= 0x13) || (op >= 0x20 && op <= 0x26) || (op >= 0x28 && op <= 0x2B) || op == 0x2E ||
           (op >= 0x30 && op <= 0x33) || (op >= 0x38 && op <= 0x3B);
}

void dirty_ram_set_short_path(int on) {
    s_short_path_on = on != 0;
    forget_decoded_words();
    forget_blocks();
}

uint64_t dirty_ram_block_timing_replays() { return s_block_timing_replays; }
