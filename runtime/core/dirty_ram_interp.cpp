// dirty_ram_interp.cpp — the interpreter's entry and run loop, and the full path of one instruction.
//
// Sections:
//   1. Module state (entry table, bitmaps, counters, published run state)
//   2. Instruction execution (`exec_one_fetched`, `exec_delay_slot`)
//   3. Interrupt pumps
//   4. Entry and run loop (`dirty_ram_dispatch`)
//   5. Small queries
//
// The interpreter's other files: the load-delay record (dirty_ram_interp_load_delay.*), decoded
// words and block plans (dirty_ram_interp_decode.*), the block cache (dirty_ram_interp_blocks.*),
// the short paths' steps (dirty_ram_interp_step.h) and the slow paths (dirty_ram_interp_slow.cpp).
//
// Registers are read and written in ctx->gpr; r0 is forced back to 0 after every instruction that
// writes a register. Memory goes through the context's bus callbacks and the timed load routines, so
// write tracking, I/O and cycle accounting see interpreted code exactly as they see compiled code.
#include "runtime/core/dirty_ram_interp.h"

#include <cstddef>
#include <cstring>
#include <utility>

#include "runtime/config/env/env_record.h"
#include "runtime/core/debug_services.h"
#include "runtime/core/dirty_ram_interp_blocks.h"
#include "runtime/core/dirty_ram_interp_decode.h"
#include "runtime/core/dirty_ram_interp_internal.h"
#include "runtime/core/dirty_ram_interp_load_delay.h"
#include "runtime/core/dirty_ram_interp_step.h"
#include "runtime/core/interp_probes.h"
#include "runtime/core/memory_io.h"

using namespace dirty_ram_detail;

// ==================================================================================================
// 1. Module state
// ==================================================================================================

DirtyRamPcEntry g_dirty_ram_pc_table[kDirtyRamPcTableSize];
uint32_t g_dirty_ram_exec_pc_bitmap[kDirtyRamWordBitmapWords];
uint32_t g_dirty_ram_exec_page_bitmap[kDirtyRamPageBitmapWords];
uint32_t g_dirty_ram_dispatch_pc_bitmap[kDirtyRamWordBitmapWords];
uint32_t g_dirty_ram_dispatch_seg_bitmap[3 * kDirtyRamWordBitmapWords];
uint32_t g_dirty_ram_call_target_seg_bitmap[3 * kDirtyRamWordBitmapWords];

uint64_t g_dirty_ram_blocks_run;
uint64_t g_dirty_ram_insns_run;
uint64_t g_dirty_ram_aborts;
uint64_t g_dirty_ram_guard_yields;
uint64_t g_dirty_ram_native_handoffs;
uint64_t g_dirty_window_dispatches;
uint64_t g_dirty_ram_irq_pumps;
uint64_t g_dirty_ram_max_insns_between_pumps;

uint32_t g_psx_debug_block_interest;
PsxBlockObserverFn g_psx_debug_block_observer;
PsxDebugBlockFilter g_psx_debug_block_filter = {0, 0, 0xFFFFFFFFu};
int g_dirty_interp_active;
int g_exec_phase;
int g_precise_mode;
uint32_t g_async_rfe_resume_pc;

namespace dirty_ram_detail {
uint32_t g_span_lo;
uint32_t g_span_hi;
uint64_t g_async_returns;

// Delay-slot flags.
bool s_in_delay_slot;
// Set when the instruction in a delay slot raised an address error; the branch then delivers it.
bool s_delay_slot_fault;

// Published resume point for the interrupt entry.
uint32_t s_safe_resume_pc;
int s_pump_site;

bool s_load_delay_known;
bool s_load_delay_on;

}  // namespace dirty_ram_detail

namespace {

uint32_t s_chain_target;
uint64_t s_pump_baseline; // g_dirty_ram_insns_run at the last pump
uint32_t s_entry_poll_counter;

DirtyRamZeroPcLatch s_zero_pc;
uint64_t s_sentinel_entries;
uint64_t s_sentinel_outside_exception;

}  // namespace

// ==================================================================================================
// 2. Instruction execution
// ==================================================================================================

namespace {

// Whether native code starts at the physical PC (none without the native library).
inline bool native_candidate(uint32_t phys) {
    return g_psx_native_hooks.loader_is_candidate && g_psx_native_hooks.loader_is_candidate(phys);
}

// A link write by the instruction in a load's delay slot: as for any other register write there,
// the instruction's own result stands and the load is dropped (the branch's delay slot must not
// land it over the link).
inline void write_link(uint32_t* r, uint32_t reg, uint32_t value) {
    r[reg] = value;
    if (__builtin_expect(s_ld.armed && s_ld.age == 1 && s_ld.rt == reg, 0)) {
        if (pgxp_on()) g_psx_device_hooks.pgxp_load_delay_end(reg, 1);
        ld_disarm();
    }
}

// A run of ALU operations from `pc` in one short-path stretch (PCs below `end`), each with exactly
// what `exec_alu` does for it, entered only while no load is armed or in flight (`pending_load_reg`
// 32) and the overlap register is not slot 32. Then no instruction step retires a load or moves the
// overlap register: each one consumes an overlap or charges a cycle and clears the latency slots it
// names, and the load-delay step count and the retired slot are settled once for the whole run,
// since nothing between two of its instructions reads them. The run stops before a word that is no
// short-path ALU operation, at `end`, at the instruction guard (`budget` instructions) and before an
// instruction cache miss, which the caller's own path then takes. Returns the count run.
// The loop proper, one copy with the instruction cache's tag test and one without; `stop` is the
// first PC it must not run. (Kept inline: a call per run costs more than it saves.)
template <bool kIcacheOn, bool kPgxp>
__attribute__((always_inline)) inline uint32_t alu_run_loop(CPUState* c, uint32_t pc, uint32_t stop, const uint8_t* page_words,
                                        uint32_t* page_bits, uint32_t& charged) {
    uint32_t* r = c->gpr;
    uint8_t* lat = c->load_latency_left;
    uint8_t& left = lat[c->latency_reg];
    const uint32_t first = pc;
    uint32_t cycles = 0;
    while (pc < stop) {
        uint32_t word;
        std::memcpy(&word, page_words + (pc & 0xFFF), 4);
        // A copy: the byte stores to the latency slots below could otherwise alias the entry.
        const DecodedWord d = decoded(pc, word);
        if (!(d.flags & kDecShortPath)) break;
        if (kIcacheOn && g_psx_icache_tv[(pc >> 2) & 0x3FF] != pc) break;
        const uint32_t w = (pc >> 2) & 1023;
        if (__builtin_expect(!(page_bits[w >> 5] & (1u << (w & 31))), 0)) note_executed(pc, page_bits);
        if (left == 0) {
            ++cycles;
        } else {
            --left;
        }
        lat[d.slot[0]] = 0;
        lat[d.slot[1]] = 0;
        lat[d.slot[2]] = 0;
        if (d.flags & kDecR31) lat[31] = 0;
        const uint32_t a = r[d.rs], b = r[d.rt];
        r[d.dst] = alu_value(d, a, b);
        r[0] = 0;
        if constexpr (kPgxp) pgxp_after_alu(c, word, r[d.dst], a, b);
        pc += 4;
    }
    charged = cycles;
    return (pc - first) >> 2;
}

__attribute__((always_inline)) inline uint32_t exec_alu_run(CPUState* c, uint32_t pc, uint32_t end, const uint8_t* page_words,
                                                            uint32_t* page_bits, uint32_t budget, uint32_t& cyc) {
    if (s_ld.armed || c->pending_load_reg != 32 || c->latency_reg >= 32 || g_psx_icache_active < 0 || !page_bits)
        return 0;
    // PCs stay far below 2^32 here (RAM, and at most a million instructions ahead).
    const uint32_t stop = budget < (end - pc) / 4 ? pc + 4 * budget : end;
    uint32_t charged = 0;
    const bool icache = g_psx_icache_active > 0;
    const uint32_t n = __builtin_expect(pgxp_on(), 0)
                           ? (icache ? alu_run_loop<true, true>(c, pc, stop, page_words, page_bits, charged)
                                     : alu_run_loop<false, true>(c, pc, stop, page_words, page_bits, charged))
                           : (icache ? alu_run_loop<true, false>(c, pc, stop, page_words, page_bits, charged)
                                     : alu_run_loop<false, false>(c, pc, stop, page_words, page_bits, charged));
    if (n) {
        s_ld_step += n;
        cyc += charged;
        c->load_latency_left[32] = static_cast<uint8_t>(c->pending_load_latency);
        c->last_load_reg = 32;
    }
    return n;
}

template <bool kDelaySlot>
__attribute__((always_inline)) inline int exec_one(CPUState* c, uint32_t pc, uint32_t word, const DecodedWord& d,
                                                   uint32_t* seq_next, uint32_t& cyc);

// A branch or J without a link whose delay slot is a short-path ALU operation, with everything
// `exec_one` does for it, in the same order: the load-delay step (no load is pending), the executed
// bits, the instruction cache and step, the decision on the registers before the delay slot, the
// delay slot as `delay_slot` runs it, and the destination in next_pc. It declines (false, nothing
// done) whenever the full path could do anything more: a pending load, immediate patching, PGXP,
// a lockstep replay or a widescreen rule at either PC, or any other delay-slot instruction.
// A PC below `alu_end` lies in the run loop's current short-path stretch, whose page (RAM, words at
// `page_words`, executed-word bits at `page_bits`) already passed those tests.
__attribute__((always_inline)) inline bool exec_branch_short(CPUState* c, uint32_t pc, uint32_t word, const DecodedWord& d,
                                                             uint32_t& cyc, uint32_t alu_end, const uint8_t* page_words,
                                                             uint32_t* page_bits) {
    if (s_ld.armed) return false;
    const bool in_stretch = pc < alu_end;
    if (!in_stretch && (g_psx_mod_immediate_live || g_psx_mod_instruction_hooks || !alu_path_allowed(pc))) return false;
    const uint32_t ds_pc = pc + 4;
    const bool ds_in_stretch = ds_pc < alu_end;
    uint32_t ds_word;
    if (ds_in_stretch) {
        std::memcpy(&ds_word, page_words + (ds_pc & 0xFFF), 4);
    } else {
        // A delay slot beyond RAM is read through the bus, which the full path then does once.
        const uint32_t off = ram_offset_of(ds_pc);
        if ((ds_pc & 0x1F800000) || off + 4 > g_psx_ram_size) return false;
        std::memcpy(&ds_word, g_psx_ram + off, 4);
    }
    const DecodedWord ds = decoded(ds_pc, ds_word);
    if (!(ds.flags & kDecShortPath) || (!ds_in_stretch && !alu_path_allowed(ds_pc))) return false;
    branch_short<false>(c, pc, word, d, ds, cyc, in_stretch ? page_bits : nullptr, ds_in_stretch ? page_bits : nullptr);
    return true;
}

// The delay slot of the branch at `pc`, on the branch's own stretch of cycles: a control transfer
// there is refused and not executed; otherwise it runs with both delay-slot flags set and counts as
// one interpreted instruction.
__attribute__((always_inline)) inline void delay_slot(CPUState* c, uint32_t pc, uint32_t& cyc) {
    const uint32_t word = hooked_word(c, pc, fetch_word(c, pc));
    if (is_control_transfer(word)) {
        refuse(pc, word, "control-transfer in delay slot");
        return;
    }
    const DecodedWord& d = decoded(pc, word);
    if ((d.flags & kDecShortPath) && alu_path_allowed(pc)) {
        exec_alu(c, pc, d, cyc); // nothing in it reads the delay-slot flags
        ++g_dirty_ram_insns_run;
        return;
    }
    const bool saved = s_in_delay_slot;
    s_in_delay_slot = true;
    uint32_t ignored;
    exec_one<true>(c, pc, word, d, &ignored, cyc);
    ++g_dirty_ram_insns_run;
    s_in_delay_slot = saved;
}

// Runs the delay slot of the branch at `pc`. An address error there is delivered as the R3000 does:
// EPC is the branch, Cause bit 31 (branch delay) is set and execution goes to the vector, so the
// handler can re-run the branch. `go_on` is false when the branch must not go on (refusal or
// fault). The stretch's cycles go in and come back by value, so that the caller's count can stay
// in a register.
struct DelaySlotResult {
    uint32_t cyc;
    bool go_on;
};
__attribute__((always_inline)) inline DelaySlotResult run_delay_slot(CPUState* c, uint32_t pc, uint32_t cyc) {
    s_delay_slot_fault = false;
    delay_slot(c, pc + 4, cyc);
    if (__builtin_expect(s_delay_slot_fault, 0)) {
        s_delay_slot_fault = false;
        c->cop0[PSX_COP0_EPC] = pc;
        c->cop0[PSX_COP0_CAUSE] |= 0x80000000u;
        return {cyc, false};
    }
    return {cyc, !s_unsupported};
}

__attribute__((always_inline)) inline bool run_delay_slot_of(CPUState* c, uint32_t pc, uint32_t& cyc) {
    const DelaySlotResult r = run_delay_slot(c, pc, cyc);
    cyc = r.cyc;
    return r.go_on;
}

// JAL, and JALR through r31: the call proper, on a folded stretch.
__attribute__((always_inline)) inline int call_from(CPUState* c, uint32_t pc, uint32_t target, bool is_jal, uint32_t* seq_next, uint32_t& cyc) {
    fold(cyc);
    uint32_t path = 0;
    return interpreted_call(c, pc, target, is_jal, seq_next, path);
}

// The instruction proper, between the load-delay prologue and epilogue. The delay-slot form holds no
// control transfers (they are refused before it runs).
template <bool kDelaySlot>
__attribute__((always_inline)) inline int execute(CPUState* c, uint32_t pc, uint32_t word, const DecodedWord& d,
                                                  uint32_t* seq_next,
                                                  uint32_t& cyc) {
    uint32_t* r = c->gpr;
    const uint32_t op = word >> 26;
    const uint32_t rs = (word >> 21) & 31, rt = (word >> 16) & 31, rd = (word >> 11) & 31;
    const uint32_t imm = word & 0xFFFF;
    const uint32_t simm = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(imm)));

    // Control transfers end at the one delay-slot site below (links are written before it).
    enum { kBranch, kCall, kRegister } kind = kBranch;
    bool taken = true;
    uint32_t target = 0;
    // A conditional branch's decision, which a widescreen site may change.
    auto decided = [&](bool taken) -> bool {
        return ws_sites_at(pc) ? g_psx_gpu_hooks.interp_ws_branch(c, pc, word, taken) != 0 : taken;
    };

    // A backdrop value site writes the destination itself, in place of the instruction and its PGXP call.
    if (ws_sites_at(pc) && g_psx_gpu_hooks.interp_ws_backdrop_site(c, pc, word)) return 0;

    switch (op) {
    case 0x00: {
        const uint32_t fn = word & 63;
        const uint32_t a = r[rs], b = r[rt];
        switch (fn) {
        case 0x00: case 0x02: case 0x03: case 0x04: case 0x06: case 0x07:
        case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27:
        case 0x2A: case 0x2B: {
            const uint32_t v = alu_value(d, a, b);
            r[rd] = ws_sites_at(pc) ? g_psx_gpu_hooks.interp_ws_alu(c, pc, word, v) : v;
            break;
        }
        case 0x08:
        case 0x09: {
            if constexpr (kDelaySlot) return 1;
            target = a;
            if (target & 3) return address_error(c, pc, target, 4);
            if (fn == 0x09 && rd != 0) write_link(r, rd, pc + 8);
            r[0] = 0;
            kind = kRegister;
            goto transfer;
        }
        case 0x11:
        case 0x13:
            (fn == 0x11 ? c->hi : c->lo) = a;
            if (__builtin_expect(pgxp_on(), 0)) g_psx_device_hooks.pgxp_alu(c, word, a, a, 0);
            return 0;
        case 0x0C: case 0x0D: case 0x10: case 0x12: case 0x18: case 0x19: case 0x1A: case 0x1B:
            return execute_rare(c, pc, word);
        default: return 0; // the undefined SPECIAL functions do nothing
        }
        r[0] = 0;
        if (__builtin_expect(pgxp_on(), 0)) pgxp_after_alu(c, word, r[rd], a, b);
        return 0;
    }
    case 0x01: {
        const bool link = rt == 16 || rt == 17;
        if (rt != 0 && rt != 1 && !link) {
            refuse(pc, word, "REGIMM rt");
            return 1;
        }
        const bool ge = (rt & 1) != 0;
        taken = decided(ge ? static_cast<int32_t>(r[rs]) >= 0 : static_cast<int32_t>(r[rs]) < 0);
        if (link) write_link(r, 31, pc + 8);
        target = pc + 4 + (simm << 2);
        goto transfer;
    }
    case 0x02:
    case 0x03:
        target = ((pc + 4) & 0xF0000000u) | ((word & 0x03FFFFFF) << 2);
        if (op == 0x03) {
            if constexpr (kDelaySlot) return 1;
            write_link(r, 31, pc + 8);
            kind = kCall;
        }
        goto transfer;
    case 0x04: taken = decided(r[rs] == r[rt]); target = pc + 4 + (simm << 2); goto transfer;
    case 0x05: taken = decided(r[rs] != r[rt]); target = pc + 4 + (simm << 2); goto transfer;
    case 0x06: taken = decided(static_cast<int32_t>(r[rs]) <= 0); target = pc + 4 + (simm << 2); goto transfer;
    case 0x07: taken = decided(static_cast<int32_t>(r[rs]) > 0); target = pc + 4 + (simm << 2); goto transfer;
    case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E: case 0x0F: {
        const uint32_t a = r[rs];
        const uint32_t v = alu_value(d, a, r[rt]);
        r[rt] = ws_sites_at(pc) ? g_psx_gpu_hooks.interp_ws_alu(c, pc, word, v) : v;
        r[0] = 0;
        if (__builtin_expect(pgxp_on(), 0)) pgxp_after_alu(c, word, r[rt], a, 0);
        return 0;
    }
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x24: case 0x25: case 0x26: {
        const uint32_t addr = hooked_address(c, pc, word, r[rs] + simm);
        switch (op) {
        case 0x20: r[rt] = static_cast<uint32_t>(static_cast<int8_t>(psx_cyc_load_byte(c, addr, rt, 1u << rs))); break;
        case 0x24: r[rt] = psx_cyc_load_byte(c, addr, rt, 1u << rs); break;
        case 0x21:
        case 0x25: {
            if (addr & 1) return address_error(c, pc, addr, 4);
            const uint16_t v = load_half(c, addr, rt, rs, cyc);
            const uint32_t value = op == 0x21 ? static_cast<uint32_t>(static_cast<int16_t>(v)) : v;
            r[rt] = ws_sites_at(pc) ? g_psx_gpu_hooks.interp_ws_load(pc, word, value) : value;
            break;
        }
        case 0x23: {
            if (addr & 3) return address_error(c, pc, addr, 4);
            const uint32_t value = load_word(c, addr, rt, rs, cyc);
            r[rt] = ws_sites_at(pc) ? g_psx_gpu_hooks.interp_ws_load(pc, word, value) : value;
            break;
        }
        default: { // LWL and LWR merge the aligned word into rt
            const uint32_t w = load_word(c, addr & ~3u, rt, rs, cyc);
            const uint32_t s = 8 * (addr & 3);
            if (op == 0x22) {
                r[rt] = (r[rt] & ~(0xFFFFFFFFu << (24 - s))) | (w << (24 - s));
            } else {
                r[rt] = (r[rt] & ~(0xFFFFFFFFu >> s)) | (w >> s);
            }
            break;
        }
        }
        r[0] = 0;
        if (__builtin_expect(pgxp_on(), 0)) g_psx_device_hooks.pgxp_load(c, word, addr, r[rt]);
        return 0;
    }
    case 0x28:
    case 0x29:
    case 0x2B: {
        const uint32_t addr = hooked_address(c, pc, word, r[rs] + simm);
        if ((op == 0x29 && (addr & 1)) || (op == 0x2B && (addr & 3))) {
            return address_error(c, pc, addr, 5);
        }
        g_debug_last_store_pc = pc;
        const uint32_t v = r[rt];
        switch (op) {
        case 0x28: store_byte(c, addr, static_cast<uint8_t>(v)); break;
        case 0x29: {
            const uint16_t half = static_cast<uint16_t>(v);
            store_half(c, addr, ws_sites_at(pc) ? g_psx_gpu_hooks.interp_ws_store_half(pc, word, half) : half);
            break;
        }
        default: store_word(c, addr, v); break;
        }
        if (__builtin_expect(pgxp_on(), 0)) g_psx_device_hooks.pgxp_store(c, word, addr, v);
        return 0;
    }
    default:
        return execute_rare(c, pc, word);
    }

transfer:
    // The delay slot runs (a refused or faulting one stops the transfer), then the destination.
    if constexpr (!kDelaySlot) {
        if (!run_delay_slot_of(c, pc, cyc)) return 1;
        if (kind == kCall) return call_from(c, pc, target, true, seq_next, cyc);
        if (kind == kRegister && (word & 63) == 0x09) {
            const uint32_t rd = (word >> 11) & 31;
            if (__builtin_expect(callret_in_window(pc), 0)) {
                fold(cyc);
                return watched_jalr(c, pc, target, rd, seq_next);
            }
            if (rd == 31) return call_from(c, pc, target, false, seq_next, cyc);
        }
        // A jump through a register other than a return goes to code the run may go on in.
        if (kind == kRegister && rs != 31) note_followed_entry(target);
        c->next_pc = taken ? target : pc + 8;
    }
    return 1;
}

// One instruction (`d` is its word's decoded record): the load-delay prologue, the bitmaps, timing,
// the instruction, the epilogue.
template <bool kDelaySlot>
__attribute__((always_inline)) inline int exec_one(CPUState* c, uint32_t pc, uint32_t word, const DecodedWord& d,
                                                   uint32_t* seq_next, uint32_t& cyc) {
    *seq_next = pc + 4;

    // Load-delay prologue.
    const uint32_t my_step = ++s_ld_step;
    // A load issued here ran in a branch delay slot exactly when this is the delay-slot form: the
    // delay slot is the one place that issues an instruction as such, and its prologue is the next.
    constexpr bool issued_in_delay_slot = kDelaySlot;
    const uint32_t token = ld_begin(c->gpr, pc, word);

    const uint32_t flags = d.flags;
    const uint32_t load_rt = (word >> 16) & 31;
    const bool delayed_load = flags & kDecDelayedLoad;
    const uint32_t before = c->gpr[load_rt];
    const bool pgxp_wants_delay = delayed_load && pgxp_on() && g_psx_device_hooks.pgxp_load_delay_prepare(load_rt) != 0;

    set_exec_bits(pc);

    if (flags & kDecStepped) {
        if (!g_ls_replay_active) icache_fetch(c, pc, cyc);
        instruction_step(c, d, cyc);
    }
    if (flags & kDecCallsOut) fold(cyc);

    const int result = execute<kDelaySlot>(c, pc, word, d, seq_next, cyc);

    // Load-delay epilogue.
    if (token) ld_end(c->gpr, token, word);
    if (delayed_load && !s_unsupported) {
        if (c->gpr[load_rt] != before || pgxp_wants_delay) {
            ld_arm(load_rt, c->gpr[load_rt], before, pc + 4, my_step, issued_in_delay_slot ? 2 : 0);
            ++s_ld_step;
            if (pgxp_on()) g_psx_device_hooks.pgxp_load_delay_arm(load_rt);
        }
    } else if (s_ld.armed && s_ld.age == 2) {
        // A load ran in this instruction's delay slot: the first instruction at the destination
        // sees the old value, provided nothing ran in between.
        const uint32_t dest = c->next_pc;
        if (result == 1 && is_control_transfer(word) && s_ld.seq == my_step + 1 &&
            s_ld_step == my_step + 2 && dest != 0) {
            s_ld.age = 0;
            s_ld.next = dest;
        } else {
            if (pgxp_on()) g_psx_device_hooks.pgxp_load_delay_end(s_ld.rt, 1);
            ld_disarm();
        }
    }
    return result;
}

}  // namespace

int exec_one_fetched(CPUState* c, uint32_t pc, uint32_t fetched, uint32_t* seq_next) {
    uint32_t cyc = 0;
    const uint32_t word = hooked_word(c, pc, fetched);
    const int result = exec_one<false>(c, pc, word, decoded(pc, word), seq_next, cyc);
    fold(cyc);
    return result;
}

void exec_delay_slot(CPUState* c, uint32_t pc) {
    uint32_t cyc = 0;
    delay_slot(c, pc, cyc);
    fold(cyc);
}

// ==================================================================================================
// 3. Interrupt pumps
// ==================================================================================================

namespace {

// The pumps' bodies, inlined into the run loop's block boundary; the external forms below call them.
__attribute__((always_inline)) inline void note_pump() {
    const uint64_t gap = g_dirty_ram_insns_run - s_pump_baseline;
    if (gap > g_dirty_ram_max_insns_between_pumps) g_dirty_ram_max_insns_between_pumps = gap;
    s_pump_baseline = g_dirty_ram_insns_run;
    ++g_dirty_ram_irq_pumps;
}

__attribute__((always_inline)) inline bool pump_at(CPUState* c, uint32_t pc, int site) {
    c->next_pc = pc;
    s_safe_resume_pc = pc;
    s_pump_site = site;
    note_pump();
    if (!psx_interrupts_checked_at_current_cycle_inline(pc)) psx_check_interrupts_inline(c);
    if (g_psx_call_bail) return true;
    if (c->next_pc == 0) {
        // A handler came back here without the dispatcher: the run goes on at a point that the
        // capture must know as an entry, as if the dispatcher had resumed it.
        ++g_async_returns;
        c->next_pc = pc;
        set_dispatch_bits(pc);
    }
    if ((c->next_pc & 0x1FFFFFFF) != (pc & 0x1FFFFFFF)) return true;
    return site == kPumpBlockBoundary && g_psx_irq_quick.deferred_pending && !g_psx_irq_quick.in_exception;
}

__attribute__((always_inline)) inline bool pump_boundary_at(CPUState* c, uint32_t pc, int site) {
    const uint32_t saved_pc = s_safe_resume_pc;
    const int saved_site = s_pump_site;
    const bool end = pump_at(c, pc, site);
    s_safe_resume_pc = saved_pc;
    s_pump_site = saved_site;
    return end;
}

}  // namespace

namespace dirty_ram_detail {

void mark_pumped_now() { note_pump(); }

bool pump(CPUState* c, uint32_t pc, int site) { return pump_at(c, pc, site); }

void dirty_ram_publish_resume(uint32_t pc, int site) {
    s_safe_resume_pc = pc;
    s_pump_site = site;
}

bool dirty_ram_pump_boundary(CPUState* c, uint32_t pc, int site) { return pump_boundary_at(c, pc, site); }

}  // namespace dirty_ram_detail

int dirty_ram_pump_site() { return s_pump_site; }
void dirty_ram_safe_resume_set(uint32_t pc, int site) { dirty_ram_publish_resume(pc, site); }
// ==================================================================================================
// 4. Entry and run loop
// ==================================================================================================

namespace {

int recursion_limit() {
    static const int limit = [] {
        const EnvInt& v = vessik_env_record().core.recursion_limit;
        if (!v.ok) return 256;
        return v.value < 32 ? 32 : static_cast<int>(v.value);
    }();
    return limit;
}

bool entry_poll_enabled() {
    static const bool on = vessik_env_record().core.dirty_entry_poll.value_or(true);
    return on;
}


DirtyRamPcEntry* table_entry(uint32_t phys) {
    const uint32_t h = phys * 0x9E3779B1u;
    for (uint32_t i = 0; i < 128; ++i) {
        DirtyRamPcEntry& e = g_dirty_ram_pc_table[(h + i) & (kDirtyRamPcTableSize - 1)];
        if (e.pc == phys) return &e;
        if (e.pc == 0) {
            e.pc = phys;
            return &e;
        }
    }
    return nullptr;
}

}  // namespace

namespace dirty_ram_detail {

void set_dispatch_bits(uint32_t pc) {
    const uint32_t phys = pc & 0x1FFFFFFF;
    if (phys >= 0x800000) return;
    const uint32_t w = phys >> 2;
    const uint32_t bit = 1u << (w & 31);
    g_dirty_ram_dispatch_pc_bitmap[w >> 5] |= bit;
    switch (pc >> 29) {
    case 0: g_dirty_ram_dispatch_seg_bitmap[0 * kDirtyRamWordBitmapWords + (w >> 5)] |= bit; break;
    case 4: g_dirty_ram_dispatch_seg_bitmap[1 * kDirtyRamWordBitmapWords + (w >> 5)] |= bit; break;
    case 5: g_dirty_ram_dispatch_seg_bitmap[2 * kDirtyRamWordBitmapWords + (w >> 5)] |= bit; break;
    default: break;
    }
}

}  // namespace dirty_ram_detail

namespace {

bool interrupt_wanted_now(CPUState* c) {
    if (psx_get_in_exception()) return false;
    const uint32_t sr = c->cop0[PSX_COP0_SR];
    if ((i_stat & i_mask) && (sr & 1) && (sr & (1u << 10))) return true;
    return psx_deferred_switch_is_pending() != 0;
}

bool page_dirty(uint32_t pc) { return dirty_ram_is_dirty(pc) != 0; }

// Tail of every taken entry: latch a zero next PC and pump when the run went long without one.
int finish(CPUState* c, uint32_t entry_pc, int saved_active, int saved_phase) {
    if (c->next_pc == 0) {
        if (s_zero_pc.count++ == 0) {
            s_zero_pc.entry_pc = entry_pc;
            s_zero_pc.ra = c->gpr[31];
            s_zero_pc.in_exception = psx_get_in_exception();
            s_zero_pc.async_resume_pc = g_async_rfe_resume_pc;
            s_zero_pc.safe_resume_pc = s_safe_resume_pc;
        }
    }
    const uint64_t gap = g_dirty_ram_insns_run - s_pump_baseline;
    if (gap > g_dirty_ram_max_insns_between_pumps) g_dirty_ram_max_insns_between_pumps = gap;
    if (gap > 4095) {
        const uint32_t saved_pc = c->next_pc;
        s_safe_resume_pc = saved_pc;
        s_pump_site = kPumpTailCheck;
        mark_pumped_now();
        psx_check_interrupts(c);
        s_safe_resume_pc = 0;
        if (c->next_pc == 0 && saved_pc != 0) {
            ++g_async_returns;
            c->next_pc = saved_pc;
        }
    }
    g_dirty_interp_active = saved_active;
    g_exec_phase = saved_phase;
    return 1;
}

// Host address of the page of `at`'s words when it lies in RAM; null sends fetches to the bus.
inline const uint8_t* host_page(uint32_t at) {
    const uint32_t off = ram_offset_of(at) & ~0xFFFu;
    return !(at & 0x1F800000) && off + 0x1000 <= g_psx_ram_size ? g_psx_ram + off : nullptr;
}

// Cached blocks of one page, each closing branch going to the next one's first PC, run one after
// another while the transfer between two has its quiet form: then everything the transfer below
// and the next block's lookup would do comes down to their counts, done here in their order.
// `chain_opens` tests what holds for the whole chain, the run loop's `chain_to` what each transfer
// must test again (both do nothing when they say no, but a
// fold that ran nothing on the clock, after which the transfer's own fold has nothing to do).
// Why a chain tests less than the transfer: within it nothing calls out of the interpreter.
// The block's operations call nothing but plain RAM stores (a store through a writer ends the
// block with StoreLeft) and the batched charge, which runs nothing on the clock there (a charge
// that runs it ends the block with ClockRan; the transfer's own fold must stay off the clock).
// So no host code runs, and what only host code changes stays as tested when the chain opened:
// the mode switches (PGXP, lockstep, widescreen rules, immediate patching, the short-path,
// block and chain switches, the charge modes), the refusal and call-bail flags, a pending RFE
// escape, the machine's part of the interrupt check (no exception, interrupt, deferred switch,
// state request or netplay; the idle-skip switch off), the page's dirty mark, the instruction
// cache's state and tags and the executed-word bits. Hence a block that branches back to itself
// keeps its `alu_end`, which depends on pc only through its page and a stop PC the block lies
// below, and the lookup would find it current and every word fetched: a plain store never writes
// a page with executed code (the block page's executed-page bit is tested when the chain opens),
// so its words stay as they are. Another block of the page is looked up, built, compared and
// bounded as the loop's head does it. Each transfer still tests the
// branch's target, whether the target is an overlay unit's capture candidate, the instruction
// guard and the debug server's poll cadence (all three served on the transfer's path: the
// loader's hand-over is host code, after which the chain's tests no longer hold), the fold,
// whether the check already ran at this cycle, and the check's own cadence and batch state.
__attribute__((always_inline)) inline bool chain_opens(CPUState* c, const CachedBlock& b, uint32_t stop_pc, bool chaining) {
    const uint32_t block_page = (b.pc & 0x1FFFFFFF) >> 12;
    return s_block_chain_on && chaining && b.pc != stop_pc && !s_unsupported && !g_psx_call_bail &&
           !g_psx_irq_quick.rfe_pending && psx_check_interrupts_state_quiet(c) && g_idle_skip_enabled == 0 &&
           psx_cyc_charge_modes_plain() &&
           ((g_dirty_ram_exec_page_bitmap[block_page >> 5] >> (block_page & 31)) & 1);
}

// The run's entry and length, kept with the record of a refusal or an instruction guard trip.
void note_run_context(uint32_t entry_pc, uint32_t entry_ra, uint32_t entry_sp, uint64_t insns) {
    s_last_unsupported.entry_pc = entry_pc;
    s_last_unsupported.entry_ra = entry_ra;
    s_last_unsupported.entry_sp = entry_sp;
    s_last_unsupported.insns_before = insns;
}

// An MTC0 to SR or Cause that left a software interrupt pending, unmasked and enabled.
inline bool unmasks_software_interrupt(const CPUState* c, uint32_t word) {
    if ((word >> 26) != 0x10 || ((word >> 21) & 31) != 4) return false;
    const uint32_t rd = (word >> 11) & 31;
    const uint32_t sr = c->cop0[PSX_COP0_SR];
    return (rd == PSX_COP0_SR || rd == PSX_COP0_CAUSE) && ((c->cop0[PSX_COP0_CAUSE] >> 8) & (sr >> 8) & 3) &&
           (sr & 1);
}

// A sequential successor in the kernel where a patched range ends, on code the kernel bless lets
// the dispatcher run natively: the run hands it over (never with a load in flight).
inline bool kernel_handoff_at(uint32_t next) {
    return ram_offset_of(next) <= 0xFFFF && !s_ld.armed && psx_kernel_patch_range_ends_at(next) &&
           psx_kernel_bless_dispatchable(ram_offset_of(next));
}

enum class RunEnd { Taken, NotTaken };

// A block about to run, for the debug server's block observer. Nothing is charged here, so that an
// observed run keeps its timing; the observer never holds the guest either: a break it catches is
// reported by the server, not waited on.
inline void observe_block(CPUState* c, uint32_t pc) {
    PsxDebugBlockFilter& f = g_psx_debug_block_filter;
    const uint32_t phys = pc & 0x1FFFFFFF;
    if ((g_psx_debug_block_interest & kDebugBlockInterestObserve) == 1u && phys != f.anchor_phys &&
        (f.end_phys == 0 || phys != f.end_phys)) {
        f.last_phys = phys;
        return;
    }
    if (g_psx_debug_block_observer) g_psx_debug_block_observer(pc, c);
}

// The run loop: instruction after instruction until a block ends without chaining, a stop PC, the
// instruction guard, an unsupported instruction or a native hand-over.
[[gnu::hot]] RunEnd run(CPUState* c, uint32_t pc, uint32_t stop_pc, DirtyRamPcEntry* entry, bool chaining) {
    uint64_t i = 0;
    uint32_t page = pc >> 12;
    const uint8_t* page_words = host_page(pc);
    bool page_was_dirty = page_dirty(pc);
    bool page_in_kernel = ram_offset_of(pc) <= 0xFFFF; // a 4 KiB page lies wholly inside or outside
    const uint32_t entry_pc = pc;
    const uint32_t entry_ra = c->gpr[31], entry_sp = c->gpr[29];
    uint32_t cyc = 0; // the current stretch's cycles, folded before every exit and block boundary

    auto end_run = [&] {
        fold(cyc);
        ld_land(c->gpr);
        if (entry) entry->insns += i;
        ++g_dirty_ram_blocks_run;
    };

    // After 1,000,000 instructions the run yields with its PC stored; the dispatcher resumes it.
    auto guard_yield = [&] {
        s_last_unsupported.pc = pc;
        s_last_unsupported.word = fetch_word(c, pc);
        s_last_unsupported.reason = "instruction guard";
        note_run_context(entry_pc, entry_ra, entry_sp, i);
        ++g_dirty_ram_guard_yields;
        c->next_pc = pc;
        if (g_dirty_ram_insns_run - s_pump_baseline > 4095) {
            fold(cyc);
            ld_land(c->gpr);
            pump(c, pc, kPumpInstructionGuard);
            s_safe_resume_pc = 0;
            if (c->next_pc == 0) c->next_pc = pc;
        }
        end_run();
    };

    // An ALU operation runs on the short path when its sequential successor needs none of the
    // checks below: same page, a dirty page outside the kernel, not the stop PC. That holds for the
    // PCs below `alu_end` (0 when the page or the switches rule the short path out). Only
    // instructions on the full path call out, so the bound is worked out again after each of them.
    uint32_t alu_end = 0;
    // What the current page allows, worked out when the page changes: the last PC of a short-path
    // stretch (0 when the page rules it out) and the page's executed-word bits (null outside RAM).
    uint32_t page_alu_end = 0;
    uint32_t* page_bits = nullptr;
    auto page_changed = [&] {
        page_alu_end = page_was_dirty && !page_in_kernel && page_words ? ((page << 12) | 0xFFF) - 3 : 0;
        const uint32_t page_phys = (page << 12) & 0x1FFFF000; // RAM's size is a whole number of pages
        page_bits = page_phys < g_psx_ram_size ? &g_dirty_ram_exec_pc_bitmap[page_phys >> 7] : nullptr;
    };
    page_changed();

    // A PC where a cached block just declined its first operation: the stretch's own path runs it.
    uint32_t no_block_pc = 0;

    // What the page and the switches allow at `at`, on the current page: the page's last stretch PC,
    // or 0. The same at every aligned PC of the page until something calls out (the widescreen
    // rules apply by page).
    auto page_stretch_end = [&](uint32_t at) __attribute__((always_inline)) {
        if (!page_alu_end || (at & 3) || g_psx_mod_immediate_live || g_psx_mod_instruction_hooks || !alu_path_allowed(at))
            return 0u;
        return page_alu_end;
    };
    // The bound `alu_end` takes at `at` where the page allows up to `page_end` (0: no stretch).
    // PCs only grow along a stretch, so a stop PC at or below `at` is never the successor.
    auto stretch_bound = [&](uint32_t at, uint32_t page_end) __attribute__((always_inline)) {
        return stop_pc > at && stop_pc - 4 < page_end ? stop_pc - 4 : page_end;
    };
    // The bound `alu_end` takes at `at`, on the current page (see above).
    auto stretch_end = [&](uint32_t at) __attribute__((always_inline)) { return stretch_bound(at, page_stretch_end(at)); };

    // The block a chain goes on with after `from` transferred (its `ops` run, the branch's delay
    // slot the last), with the transfer counted, or null when the transfer must take the run loop's
    // own path. The next block lies on `from`'s page and takes what the loop's head would give it:
    // built or compared again as its lookup would, under the stretch's bound at its PC, every word
    // fetched. `page_end`: what the page allowed when the chain opened, which stays (see `chain_opens`).
    auto chain_to = [&](const CachedBlock& from, uint32_t ops, uint32_t page_end) __attribute__((always_inline)) -> CachedBlock* {
        const uint32_t next = c->next_pc;
        const uint64_t after = i + ops - 1; // the branch and its delay slot count as one step here
        if (((next ^ from.pc) >> 12) != 0 || next == stop_pc || (after & 4095) == 0) return nullptr;
        CachedBlock& nb = s_blocks[(next >> 2) & (kBlockEntries - 1)];
        uint32_t end = alu_end;
        if (&nb != &from) { // the same slot on the same page: the same block, which stays as it ran
            end = (next & 3) ? 0 : stretch_bound(next, page_end);
            if (next >= end) return nullptr;
            const uint32_t code_page = (next & 0x1FFFFFFF) >> 12;
            if (nb.pc != next || !block_current(nb, page_words + (next & 0xFFF), code_page)) {
                build_block(nb, next, page_words);
                block_taken_current(nb, code_page);
            }
            if (!nb.n || next + 4 * (nb.n - 1) >= end || !block_fetched(nb, page_bits)) return nullptr;
        }
        if (after + nb.n > kDirtyRamInstructionGuard || native_candidate(next & 0x1FFFFFFF)) return nullptr;
        if (cyc) {
            if (!psx_cyc_batch_off_clock(cyc)) return nullptr;
            cyc = 0;
        }
        // The block-boundary pump's check, as psx_check_interrupts_inline does it on a quiet machine.
        const bool checked = psx_interrupts_checked_at_current_cycle_inline(next);
        if (!checked && ((g_psx_irq_quick.fast_maintenance + 1) % kPsxIrqMaintenanceCadence == 0 ||
                         !psx_cycles_batch_fold_is_idle()))
            return nullptr;
        i = after;
        ++g_dirty_ram_insns_run;
        note_pump();
        if (!checked) psx_check_interrupts_note_quiet();
        alu_end = end;
        return &nb;
    };

    for (;;) {
        uint32_t word;
        uint32_t seq_next;
        int transfer;
        if (pc < alu_end) {
            // Inside a short-path stretch: the page is RAM and no mod patches immediates.
            // (A page reached through a RAM mirror has no executed-word bits of its own to test.)
            if (s_blocks_on && page_bits && pc != std::exchange(no_block_pc, 0u)) {
                CachedBlock& b = s_blocks[(pc >> 2) & (kBlockEntries - 1)];
                const uint8_t* at = page_words + (pc & 0xFFF);
                const uint32_t code_page = (pc & 0x1FFFFFFF) >> 12;
                if (b.pc != pc || !block_current(b, at, code_page)) {
                    build_block(b, pc, page_words);
                    block_taken_current(b, code_page);
                }
                if (b.n && pc + 4 * (b.n - 1) < alu_end && i + b.n <= kDirtyRamInstructionGuard &&
                    block_fetched(b, page_bits)) {
                    if (g_psx_debug_block_interest & kDebugBlockInterestObserve) [[unlikely]]
                        observe_block(c, pc);
                    BlockResult r = block_result_of(run_block(c, b, &cyc, page_bits));
                    // While the transfers are quiet, the blocks of the page run one after another.
                    const CachedBlock* cur = &b;
                    if (r.end == BlockEnd::Transfer && ((c->next_pc ^ pc) >> 12) == 0 &&
                        chain_opens(c, b, stop_pc, chaining)) {
                        const uint32_t page_end = page_stretch_end(pc);
                        while (CachedBlock* nb = chain_to(*cur, r.ops, page_end)) {
                            c->next_pc = 0;
                            cur = nb;
                            if (g_psx_debug_block_interest & kDebugBlockInterestObserve) [[unlikely]]
                                observe_block(c, cur->pc);
                            r = block_result_of(run_block(c, *cur, &cyc, page_bits));
                            if (r.end != BlockEnd::Transfer) break;
                        }
                        pc = cur->pc;
                    }
                    if (r.end == BlockEnd::Transfer) {
                        // The branch goes on as any transfer; its delay slot is counted.
                        i += r.ops - 2;
                        pc += 4 * (r.ops - 2);
                        word = cur->words[r.ops - 2];
                        seq_next = pc + 4;
                        transfer = 1;
                        goto executed;
                    }
                    i += r.ops;
                    pc += 4 * r.ops;
                    if (r.end == BlockEnd::Declined) no_block_pc = pc;
                    if (__builtin_expect(i >= kDirtyRamInstructionGuard, 0)) {
                        guard_yield();
                        return RunEnd::Taken;
                    }
                    // A store that went out of RAM may have changed what the stretch relies on.
                    if (r.end == BlockEnd::StoreLeft) alu_end = 0;
                    continue;
                }
            }
            std::memcpy(&word, page_words + (pc & 0xFFF), 4);
            const DecodedWord d = decoded(pc, word); // a copy: byte stores below could alias the entry
            const uint32_t flags = d.flags;
            int done = 0; // 1 ran, 2 ran a store that went out of RAM
            if (flags & kDecShortPath) {
                const uint32_t n = exec_alu_run(c, pc, alu_end, page_words, page_bits,
                                                static_cast<uint32_t>(kDirtyRamInstructionGuard - i), cyc);
                if (n) {
                    i += n;
                    g_dirty_ram_insns_run += n;
                    pc += 4 * n;
                    if (__builtin_expect(i >= kDirtyRamInstructionGuard, 0)) {
                        guard_yield();
                        return RunEnd::Taken;
                    }
                    continue;
                }
                exec_alu(c, pc, d, cyc, page_bits);
                done = 1;
            } else if (flags & kDecShortMemory) {
                done = exec_mem_short(c, pc, d, cyc, page_bits);
            }
            if (done) {
                ++i;
                ++g_dirty_ram_insns_run;
                pc += 4;
                if (__builtin_expect(i >= kDirtyRamInstructionGuard, 0)) {
                    guard_yield();
                    return RunEnd::Taken;
                }
                // A store that went out of RAM may have changed what the stretch relies on.
                if (__builtin_expect(done == 2, 0)) alu_end = 0;
                continue;
            }
        } else if (__builtin_expect(page_words != nullptr && !(pc & 3), 1)) {
            std::memcpy(&word, page_words + (pc & 0xFFF), 4);
            word = hooked_word(c, pc, word);
        } else {
            word = hooked_word(c, pc, fetch_word(c, pc));
        }
        {
            const DecodedWord d = decoded(pc, word);
            seq_next = pc + 4;
            transfer = ((d.flags & kDecShortBranch) && exec_branch_short(c, pc, word, d, cyc, alu_end, page_words, page_bits))
                           ? 1
                           : exec_one<false>(c, pc, word, d, &seq_next, cyc);
        }
    executed:
        if (__builtin_expect(s_unsupported, 0)) {
            if (i == 0) {
                fold(cyc);
                ld_land(c->gpr);
                return RunEnd::NotTaken;
            }
            note_run_context(entry_pc, entry_ra, entry_sp, i);
            ++s_last_unsupported.midblock_aborts;
            c->next_pc = 0;
            end_run();
            return RunEnd::Taken;
        }
        ++i;
        ++g_dirty_ram_insns_run;

        if (__builtin_expect(unmasks_software_interrupt(c, word), 0)) {
            const uint32_t resume = transfer ? c->next_pc : seq_next;
            fold(cyc);
            s_safe_resume_pc = resume;
            c->next_pc = resume;
            ld_land(c->gpr);
            psx_check_interrupts(c);
            s_safe_resume_pc = 0;
            if (c->next_pc == 0) c->next_pc = resume;
            if ((c->next_pc & 0x1FFFFFFF) != (resume & 0x1FFFFFFF)) {
                end_run();
                return RunEnd::Taken;
            }
            if (!transfer) c->next_pc = 0;
        }

        if (transfer) {
            fold(cyc);
            if (g_psx_call_bail) {
                end_run();
                return RunEnd::Taken;
            }
            if (g_psx_irq_quick.rfe_pending) psx_rfe_escape_check(c); // acts only when an RFE escape is pending
            uint32_t next = c->next_pc;
            bool redirected = false;
            if (next != 0) {
                redirected = pump_boundary_at(c, next, kPumpBlockBoundary);
                if (g_psx_call_bail || redirected) {
                    end_run();
                    return RunEnd::Taken;
                }
                next = c->next_pc;
            }
            const uint32_t next_off = ram_offset_of(next);
            const bool same_dirty_page = page_was_dirty && (next >> 12) == page;
            if (next != 0 && next != stop_pc && chaining && !(next & 0x1F800000) && next_off > 0xFFFF &&
                next_off < g_psx_ram_size && (same_dirty_page || page_dirty(next))) {
                const uint32_t next_phys = next & 0x1FFFFFFF;
                if (native_candidate(next_phys) && g_psx_native_hooks.loader_dispatch(c, next)) {
                    ++g_dirty_ram_native_handoffs;
                    end_run();
                    return RunEnd::Taken;
                }
                // A long run still serves the debug server's requests.
                if ((i & 4095) == 0) g_debug_services.poll();
                c->next_pc = 0;
                pc = next;
                if ((pc >> 12) != page || !page_was_dirty || page_in_kernel) {
                    page = pc >> 12;
                    page_words = host_page(pc);
                    page_was_dirty = true;
                    page_in_kernel = false;
                    page_changed();
                }
            } else {
                s_chain_target = next;
                end_run();
                return RunEnd::Taken;
            }
        } else {
            const uint32_t next = seq_next;
            if (stop_pc != 0 && next == stop_pc) {
                fold(cyc);
                pump(c, next, kPumpStopPc);
                if (c->next_pc == 0) c->next_pc = next;
                end_run();
                return RunEnd::Taken;
            }
            const bool new_page = (next >> 12) != page;
            if (__builtin_expect(new_page || page_in_kernel, 0) && kernel_handoff_at(next)) {
                c->next_pc = next;
                ++g_dirty_ram_native_handoffs;
                end_run();
                return RunEnd::Taken;
            }
            if (new_page || !page_was_dirty) {
                if (!page_dirty(next)) {
                    fold(cyc);
                    pump(c, next, kPumpLeaveToClean);
                    end_run();
                    return RunEnd::Taken;
                }
                page = next >> 12;
                page_words = host_page(next);
                page_was_dirty = true;
                page_in_kernel = ram_offset_of(next) <= 0xFFFF;
                page_changed();
            }
            pc = next;
        }

        if (__builtin_expect(i >= kDirtyRamInstructionGuard, 0)) {
            guard_yield();
            return RunEnd::Taken;
        }
        alu_end = stretch_end(pc);
    }
}

}  // namespace

int dirty_ram_dispatch(CPUState* c, uint32_t pc, uint32_t stop_pc) {
    // 1. Recursion guard.
    static bool s_recursion_halted = false;
    if (g_psx_dispatch_depth > recursion_limit() && !s_recursion_halted) {
        s_recursion_halted = true;
        psx_fatal_halt("dispatch recursion guard tripped — runaway self-call (see dispatch_depth + "
                       "dirty_block cycle for the recursing PC)");
    }

    // 2. The game-start detector sees every PC interpreted, also those the dispatcher never saw;
    // then the published flags are saved.
    if (!fntrace_is_game_started()) g_debug_services.fntrace_maybe_mark_game_started(c, pc);
    const int saved_active = g_dirty_interp_active;
    const int saved_phase = g_exec_phase;
    auto restore = [&] {
        g_dirty_interp_active = saved_active;
        g_exec_phase = saved_phase;
    };

    // 3. Watched routines.
    if (pc == 0x8001A954) watch_note(s_watch[1], static_cast<uint32_t>(s_frame_count));
    if (pc == 0x80046264) watch_note(s_watch[2], static_cast<uint32_t>(s_frame_count));

    // 4. The exception sentinel is never run: it stands for "no resume point known".
    const uint32_t phys = pc & 0x1FFFFFFF;
    const uint32_t off = ram_offset_of(pc);
    if (pc == kPsxExceptionSentinel) {
        g_dirty_interp_active = 1;
        g_exec_phase = 1;
        ++s_sentinel_entries;
        c->next_pc = 0;
        if (psx_get_in_exception()) {
            restore();
            psx_exception_longjmp();
        }
        ++s_sentinel_outside_exception;
        if (const uint32_t resume = g_async_rfe_resume_pc) {
            ++g_async_returns;
            c->next_pc = resume;
        }
        return finish(c, pc, saved_active, saved_phase);
    }

    DirtyRamPcEntry* entry = nullptr;
    bool chaining = false;
    g_dirty_interp_active = 1;
    g_exec_phase = 1;

    if (!(phys >= g_span_lo && phys < g_span_hi)) {
        // 6. Native routes first: the game's executable compiled ahead of time, then overlays.
        const PsxNativeHooks& native = g_psx_native_hooks;
        // The debug server's instruction freeze counts the entries of its address that fingerprint
        // logging sees.
        if (native.fp_enabled && native.fp_enabled() && native_candidate(phys)) dirty_ram_log_freeze_note(phys);
        if ((native.game_code_run && native.game_code_run(c, pc, stop_pc)) ||
            (native.loader_dispatch && native.loader_dispatch(c, pc)))
            return finish(c, pc, saved_active, saved_phase);

        // Mods: function-entry hooks, then a function replacement.
        if (g_psx_mod_function_entry_hooks && g_psx_mod_interpreter_hooks.function_entry(c, pc))
            return finish(c, pc, saved_active, saved_phase);
        if (g_psx_mod_function_replacements && g_psx_mod_interpreter_hooks.try_function_replacement(c, pc))
            return finish(c, pc, saved_active, saved_phase);

        // 7. Interpretability. Code in the I/O registers that hold the words written runs as the
        // bus reads it, one instruction a run (the page is never dirty) and never chained.
        const bool io_code = (pc & 0x1F800000) && psx_io_fetchable(phys);
        if (!io_code) {
            if (!dirty_ram_is_dirty(pc) &&
                (off >= g_psx_ram_size || (off < g_overlay_region_floor && (off < 0x10000 || off >= g_text_image_lo)))) {
                restore();
                return 0;
            }
            if (off + 4 > g_psx_ram_size || (pc & 0x1F800000)) {
                restore();
                return 0;
            }
        }
        uint32_t word;
        if (io_code) word = c->read_word(pc & ~3u);
        else std::memcpy(&word, g_psx_ram + off, 4);
        if (is_fill_word(word) || !dirty_ram_word_decodable(word)) {
            restore();
            return 0;
        }
        if (!io_code) {
            const bool was_dirty = dirty_ram_is_dirty(pc) != 0;
            dirty_ram_mark_executable_range(off, 4);
            if (phys >= g_overlay_region_floor || was_dirty || (pc & 0x1FFF0000) == 0) ++g_dirty_window_dispatches;
        }
        s_unsupported = false;
        chaining = !io_code && off > 0xFFFF;

        // 9. Per-address table.
        entry = table_entry(phys);
        set_dispatch_bits(pc);
        if (entry) {
            ++entry->hits;
            if (pc != s_chain_target) {
                ++entry->entries;
                uint32_t valid = 0;
                entry->unit_crc =
                    g_psx_native_hooks.resident_crc_at ? g_psx_native_hooks.resident_crc_at(phys, &valid) : 0;
                entry->unit_valid = static_cast<uint8_t>(valid != 0);
                entry->last_caller_ra = c->gpr[31];
            }
        }
    } else {
        s_unsupported = false;
    }

    // 10. Entry interrupt poll.
    s_chain_target = 0;
    if (entry_poll_enabled()) {
        ++s_entry_poll_counter;
        if (interrupt_wanted_now(c) || (s_entry_poll_counter & 63) == 0) {
            c->next_pc = pc;
            mark_pumped_now();
            psx_check_interrupts_at_inline(c, pc);
            if (c->next_pc != 0 && (c->next_pc & 0x1FFFFFFF) != phys) {
                return finish(c, pc, saved_active, saved_phase);
            }
            c->next_pc = 0;
        }
    }

    // 11. Run.
    if (g_psx_debug_block_interest & kDebugBlockInterestObserve) [[unlikely]]
        observe_block(c, pc);
    if (run(c, pc, stop_pc, entry, chaining) == RunEnd::NotTaken) {
        restore();
        return 0;
    }
    return finish(c, pc, saved_active, saved_phase);
}
// ==================================================================================================
// 5. Small queries
// ==================================================================================================

int dirty_ram_interp_is_active() { return g_dirty_interp_active; }

int psx_exec_phase() { return g_exec_phase; }
int dirty_ram_dispatch_game_direct() { return 0; }

void dirty_ram_span_set(uint32_t lo, uint32_t hi) {
    g_span_lo = lo;
    g_span_hi = hi;
}

void dirty_ram_span_get(uint32_t* lo, uint32_t* hi) {
    if (lo) *lo = g_span_lo;
    if (hi) *hi = g_span_hi;
}

void dirty_ram_nesting_save(DirtyRamNesting* out) {
    out->interp_active = g_dirty_interp_active;
    out->exec_phase = g_exec_phase;
    out->precise_mode = g_precise_mode;
    out->safe_resume_pc = dirty_ram_safe_resume_pc();
    out->safe_resume_site = dirty_ram_pump_site();
    dirty_ram_ld_delay_save(&out->ld_delay);
    dirty_ram_span_get(&out->span_lo, &out->span_hi);
}

void dirty_ram_nesting_restore(const DirtyRamNesting* in) {
    g_dirty_interp_active = in->interp_active;
    g_exec_phase = in->exec_phase;
    g_precise_mode = in->precise_mode;
    dirty_ram_safe_resume_set(in->safe_resume_pc, in->safe_resume_site);
    dirty_ram_ld_delay_restore(&in->ld_delay);
    dirty_ram_span_set(in->span_lo, in->span_hi);
}

void dirty_ram_irq_ambient_resync_after_restore() {
    s_entry_poll_counter = 0;
    s_pump_baseline = g_dirty_ram_insns_run;
}

const DirtyRamZeroPcLatch& dirty_ram_zero_pc_latch() { return s_zero_pc; }
uint64_t dirty_ram_sentinel_entries() { return s_sentinel_entries; }
uint64_t dirty_ram_sentinel_entries_outside_exception() { return s_sentinel_outside_exception; }
uint64_t dirty_ram_async_returns() { return g_async_returns; }

