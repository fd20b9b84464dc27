// dirty_ram_interp_internal.h — state and helpers shared by the interpreter's own source files:
//   dirty_ram_interp.cpp            entry, run loop and the full path of one instruction
//   dirty_ram_interp_load_delay.cpp the shared pending-load record (dirty_ram_interp_load_delay.h)
//   dirty_ram_interp_decode.cpp     words decoded once, and the plans of cached blocks
//   dirty_ram_interp_blocks.cpp     the block cache and the running of cached blocks
//   dirty_ram_interp_slow.cpp       what leaves the hot loop: rare instructions, calls, refusals
//   dirty_ram_span.cpp              span runs and precise slices
// The short paths' per-instruction steps are in dirty_ram_interp_step.h. Nothing outside the
// interpreter includes these headers.
#pragma once

#include <cstdint>

#include "psx_cpu.h"
#include "runtime/core/device_slots.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/dirty_ram_interp_neighbours.h"
#include "runtime/core/mod_immediate.h"
#include "runtime/core/pgxp_activity.h"

namespace dirty_ram_detail {

// Forced span [lo, hi) in physical addresses; both 0 when off.
extern uint32_t g_span_lo;
extern uint32_t g_span_hi;
extern uint64_t g_async_returns;

// Refusal record (shared by execution and the run loop).
extern bool s_unsupported;
extern DirtyRamUnsupported s_last_unsupported;

// Delay-slot flags.
extern bool s_in_delay_slot;
// Set when the instruction in a delay slot raised an address error; the branch then delivers it.
extern bool s_delay_slot_fault;

// Published resume point for the interrupt entry.
extern uint32_t s_safe_resume_pc;
extern int s_pump_site;

inline uint32_t phys_of(uint32_t pc) { return pc & 0x1FFFFFFF; }

// RAM offset of a guest address: RAM addresses fold their mirrors, anything else stays physical.
inline uint32_t ram_offset_of(uint32_t pc) {
    uint32_t phys = pc & 0x1FFFFFFF;
    return (pc & 0x1F800000) ? phys : (phys & g_psx_ram_mask);
}

inline bool in_forced_span(uint32_t pc) {
    uint32_t phys = pc & 0x1FFFFFFF;
    return phys >= g_span_lo && phys < g_span_hi;
}

// Instruction fetch straight from the RAM array (outside RAM, through the word callback).
inline uint32_t fetch_word(CPUState* ctx, uint32_t pc) {
    uint32_t off = ram_offset_of(pc);
    if (!(pc & 0x1F800000) && off + 4 <= g_psx_ram_size) {
        uint32_t w;
        __builtin_memcpy(&w, g_psx_ram + off, 4);
        return w;
    }
    return ctx->read_word(pc & ~3u);
}

// PGXP's hooks do nothing while it is inactive; testing its flag first keeps the common path free of
// calls.
inline bool pgxp_on() { return g_pgxp_active != 0; }

// PGXP's hook after an ALU operation `word` with the operands its rule names, from `a` and `b`, the
// rs and rt values before it ran: shifts give rt and the amount (rt and rs for the variable forms),
// immediates rs and the extended immediate.
inline void pgxp_after_alu(CPUState* c, uint32_t word, uint32_t result, uint32_t a, uint32_t b) {
    const uint32_t op = word >> 26;
    if (op == 0) {
        const uint32_t fn = word & 63, sa = (word >> 6) & 31;
        g_psx_device_hooks.pgxp_alu(c, word, result, fn <= 0x07 ? b : a, fn <= 0x03 ? sa : fn <= 0x07 ? a : b);
        return;
    }
    const uint32_t imm = word & 0xFFFF;
    g_psx_device_hooks.pgxp_alu(c, word, result, a,
                                op <= 0x0B ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(imm))) : imm);
}

// The widescreen site rules are asked only where the engine says they may answer: on a page that
// holds a listed site, or anywhere while a rule not listed by PC (automatic cull detection) is on.
inline bool ws_sites_at(uint32_t pc) { return __builtin_expect(g_psx_ws_interp_sites != 0, 0) && psx_ws_interp_may_apply(pc); }

// The word an instruction executes as: while a mod selects immediate values, a listed instruction
// runs with its immediate replaced. Applied once to every fetched word, before it is decoded.
__attribute__((always_inline)) inline uint32_t executed_word(uint32_t pc, uint32_t word) {
    return __builtin_expect(g_psx_mod_immediate_live != 0, 0) ? psx_mod_immediate_patch(pc, word) : word;
}

// The word an instruction executes as, after the mods' instruction hooks at `pc` have seen the word
// as fetched (one test while no mod hooks an instruction; the short paths are off while one does).
__attribute__((always_inline)) inline uint32_t hooked_word(CPUState* c, uint32_t pc, uint32_t word) {
    if (__builtin_expect(g_psx_mod_instruction_hooks != 0, 0)) g_psx_mod_interpreter_hooks.instruction(c, pc, word);
    return executed_word(pc, word);
}

// The effective address of a load or store once the mods' memory-address hooks have seen it.
__attribute__((always_inline)) inline uint32_t hooked_address(CPUState* c, uint32_t pc, uint32_t word, uint32_t addr) {
    return __builtin_expect(g_psx_mod_instruction_hooks != 0, 0) ? g_psx_mod_interpreter_hooks.memory_address(c, pc, word, addr)
                                                           : addr;
}

// Words no program keeps as code: all ones, as never-written or erased memory reads, and all ones
// with bit 1 clear, which fill and guard patterns use. A jump into such memory is refused as fill
// before the decodability test is asked.
inline bool is_fill_word(uint32_t w) { return w == 0xFFFFFFFFu || w == 0xFFFFFFFDu; }

// Interrupt pump: publish `pc` as next PC and safe resume PC with `site`, run the check unless one
// already ran at this cycle. Returns true when the run must end (call bail, redirect, or at the block
// boundary a deferred thread switch); ctx->next_pc is then the PC to go on with.
bool pump(CPUState* ctx, uint32_t pc, int site);
// Pumps that keep the previously published resume PC and site (sites 1 and 5).
bool dirty_ram_pump_boundary(CPUState* ctx, uint32_t pc, int site);
void mark_pumped_now();
// Publish the safe resume PC and pump site for an interrupt check made outside the pumps.
void dirty_ram_publish_resume(uint32_t pc, int site);

// Marks `pc` as entered, in the maps the overlay capture reads: every PC the dispatcher hands to
// the interpreter, and the PCs a run goes on at as if it had (callees and jump targets it follows
// itself, resume points after an interrupt handler).
void set_dispatch_bits(uint32_t pc);

// ---- Slow paths (dirty_ram_interp_slow.cpp) ------------------------------------------------------

// Refuses the instruction `word` at `pc`: the run ends there and the record says why.
void refuse(uint32_t pc, uint32_t word, const char* reason);
// The exceptions the interpreter raises itself: address errors (AdEL 4 / AdES 5, BadVAddr = addr)
// and coprocessor unusable (`unit` 0-3); the next PC is the vector.
int raise_exception(CPUState* c, uint32_t pc, uint32_t code, uint32_t unit);
int address_error(CPUState* c, uint32_t pc, uint32_t addr, uint32_t code);
// JAL, and JALR linking through r31, after the link write and the delay slot. Returns the result of
// the call instruction; `path` receives how the call was carried out (the call-return watch's codes).
int interpreted_call(CPUState* c, uint32_t pc, uint32_t target, bool is_jal, uint32_t* seq_next,
                     uint32_t& path);
// A register jump's target, marked as entered when the run follows it into RAM above the kernel.
[[gnu::noinline]] void note_followed_entry(uint32_t target);
// A JALR whose PC lies in the call-return watch window, after its delay slot: recorded before and
// after the call with the path it took.
// The caller folds the stretch first.
int watched_jalr(CPUState* c, uint32_t pc, uint32_t target, uint32_t rd, uint32_t* seq_next);
// The instructions that leave the interpreter anyway (traps, multiply/divide, coprocessors, the
// merging stores) and the refusals, kept out of the hot switch so that the common instructions
// compile to a small loop.
[[gnu::noinline]] int execute_rare(CPUState* c, uint32_t pc, uint32_t word);

// Watched guest routines: entries per frame.
struct WatchSample {
    uint32_t frame;
    uint32_t count;
    uint64_t cycle;
};
struct WatchRecord {
    WatchSample ring[32];
    uint64_t written;
    uint32_t cur_count;
    uint32_t cur_frame = 0xFFFFFFFF;
    uint32_t max_per_frame;
};
extern WatchRecord s_watch[3]; // re-entries at 0x8001A954 (nothing updates it), 0x8001A954, 0x80046264
void watch_note(WatchRecord& w, uint32_t frame);

}  // namespace dirty_ram_detail
