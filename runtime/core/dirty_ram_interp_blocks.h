// dirty_ram_interp_blocks.h — cached blocks: the short-path operations from a PC on, decoded once,
// with their plan and their timing records. Built and planned in dirty_ram_interp_decode.cpp, kept
// and run in dirty_ram_interp_blocks.cpp, looked up by the run loop. Only the interpreter's own
// sources include it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/dirty_ram_interp_decode.h"
#include "runtime/core/dirty_ram_interp_internal.h"

namespace dirty_ram_detail {

// Cached blocks: the short-path operations from a PC on, decoded once. A block is the longest run
// of short-path ALU operations and short-path loads and stores from its first PC, closed by a
// short-path branch whose delay slot is a short-path ALU operation, all on one page and short of
// its last word (whose successor lies on the next page), at most `kBlockOps` words. It runs where
// its first PC lies in the run loop's short-path stretch, the whole block below the stretch's end,
// and only when it needs none of the per-word work: every word is unchanged (compared with RAM when
// the block is built and again whenever its page's code generation moved since, so that a store
// into the code, by any writer, is seen on the next pass; see `block_current`), every word's
// executed bit is set and, with the instruction cache model on, every word's tag matches (checked
// again only when the tags changed since). Then each operation does exactly what its short path
// does, less the executed bit and the tag test, which have nothing to do; nothing inside a block
// calls out of the interpreter but a store (through its writer, or the charge of the stretch's
// cycles before it), after which the block ends and the next word takes its own path again. An
// operation whose short path declines (a load while another is pending, an access off the RAM fast
// path) ends the block before it, nothing done. A block entered in its middle is another block,
// cached under that PC.
constexpr uint32_t kBlockOps = 32;
constexpr uint32_t kBlockEntries = 1024;

// A block's plan: its operations resolved at build time into one form each, for the planned path
// (`run_block`), which computes their values and replays their timing from a record. An
// ALU operation's form is its AluOp (kAluNone: one that writes r0, which leaves nothing); the
// others follow.
enum BlockOpKind : uint8_t {
    kBopLand = kAluLui + 1,         // after a load's delay slot: the loaded value (slot `alu`) lands in `aux`
    kBopKeep,                       // after a load's delay slot that wrote the register `aux` itself
    kBopLw,
    kBopLoadHalf,                   // LH or LHU (`alu`: ShortMemoryOp)
    kBopStore,                      // SW, SH or SB (`alu`: ShortMemoryOp; `aux`: the block's store number)
    kBopBne,                        // the closing branch's decision
    kBopBeq,
    kBopBranch,                     // the other closing branches (`alu`: the primary opcode)
    kBopEndTransfer,                // after the closing branch's delay slot
    kBopEnd,                        // the end of a block that closes without a branch
};
struct BlockOp {
    uint8_t kind;
    uint8_t dst, rs, rt;
    uint32_t imm;
    uint8_t alu;
    uint8_t index;      // the operation's place in the block
    uint8_t aux;        // kBopLand, kBopKeep: the loaded register; a load: its value slot; kBopStore: the store's number
    uint8_t flags;
};
// A load that closes a block without a branch: it writes its register at once, and its record
// must show it armed. (Else its register keeps the old value for the delay slot to see.)
constexpr uint8_t kBopArms = 1;
// The operation is the delay slot of a load into a register other than r0; the land or keep
// that settles the load follows it in the plan.
constexpr uint8_t kBopAfterLoad = 2;

// The latency state an operation's timing reads and writes: CPUState's load_latency_left[33],
// latency_reg, last_load_reg, pending_load_reg and pending_load_latency, which lie together.
constexpr size_t kLatencyStateBytes = 40;
static_assert(offsetof(CPUState, pending_load_latency) + sizeof(uint32_t) - offsetof(CPUState, load_latency_left) ==
              kLatencyStateBytes);
// Taken from the whole object, not from the first array, whose bounds the 40 bytes run past.
inline uint8_t* latency_state(CPUState* c) {
    return reinterpret_cast<uint8_t*>(c) + offsetof(CPUState, load_latency_left);
}

// A block's timing from one latency state at its entry (`key`): the state and the cycles its
// operations leave at each store (where the stretch's cycles are handed to the batched charge, and
// where anything outside may look at the state) and at its end. The timing of every operation
// depends on the latency state, the operation and the load timing setting (fixed once read) alone,
// never on a register's or memory's value, so a block entered with the same state leaves the same
// states and cycles at the same points, whatever it computes.
constexpr uint32_t kBlockTimedStores = 8; // a block with more stores runs word by word
constexpr uint32_t kBlockTimingWays = 2;  // entry states remembered per block
struct BlockTiming {
    alignas(8) uint8_t key[kLatencyStateBytes];
    uint8_t at_end[kLatencyStateBytes];
    uint8_t at_store[kBlockTimedStores][kLatencyStateBytes];
    uint32_t cycles_to_store[kBlockTimedStores]; // since the entry or the store before
    uint32_t cycles_to_end;                      // since the entry or the last store
};

// The fields an entry reads (the tests of the loop's head, the plan's flags, the timing that served
// last and the plan itself) come first, so that a short block's entry touches two or three cache
// lines of its 4.4 KiB; what only building, a recheck, PGXP's whole plan or the word-by-word path
// reads follows.
struct alignas(64) CachedBlock {
    uint32_t pc;                // first PC; 0: free slot
    uint32_t n;                 // operations, the closing branch's delay slot included; 0: none here
    uint32_t code_gen;          // its page's code generation when its words last compared equal
    uint32_t icache_generation; // tag generation at which every word's tag last matched
    uint32_t bits_mask[2];      // the block's bits in that word and the next
    bool icache_known;          // icache_generation holds such a generation
    bool ends_in_branch;
    uint8_t bits_at;            // first word of the page's executed-word bits the block covers
    // The plan (n operations, lands, and the closing kBopEndTransfer or kBopEnd); false when the
    // block has too many stores to be timed from a record, nothing to run, or plans are off.
    bool planned;
    bool has_loads;
    bool lands_past_alu; // a load's delay slot is a load, a store or the closing branch
    bool load_timing; // the load timing setting (fixed once read) the timings follow
    mutable uint8_t timing_next;            // the way the next new entry state replaces
    mutable const BlockTiming* timing_last; // the one that served last
    // The plan without the operations that do nothing (those that write r0, a nop among them),
    // which the planned path runs while PGXP is off: each would cost a dispatch of its own.
    BlockOp plan[2 * kBlockOps + 1];
    uint32_t words[kBlockOps];  // the words as decoded (the first word even when n is 0)
    // The whole plan, for PGXP, which is told of every operation: a land after each operation but
    // the first, at most.
    BlockOp plan_told[2 * kBlockOps + 1];
    DecodedWord ops[kBlockOps];
    // From each ALU operation on: how many ALU operations follow in a row (itself included), and
    // the latency slots (registers 1 to 31) they name; for each operation the slots it names.
    uint8_t alu_run[kBlockOps];
    uint32_t alu_run_slots[kBlockOps];
    uint32_t slots[kBlockOps];
    uint8_t alu_run_keep[kBlockOps][32]; // alu_run_slots as a byte mask over slots 0-31: 0 clears
    mutable BlockTiming timing[kBlockTimingWays];
};
extern CachedBlock s_blocks[kBlockEntries];
extern bool s_blocks_on;
// Whether cached blocks run on their plans (dirty_ram_set_block_plans).
extern bool s_block_plans_on;
extern bool s_block_chain_on; // dirty_ram_set_block_chain

extern bool s_block_recheck_always; // dirty_ram_set_block_recheck_always
extern uint64_t s_block_rechecks;     // comparisons of a block's words with RAM

void forget_blocks();

// The words the block was decoded from still stand at `at` (the host address of its first PC).
inline bool block_words_match(const CachedBlock& b, const uint8_t* at) {
    return std::memcmp(b.words, at, 4 * (b.n ? b.n : 1)) == 0;
}

// Takes the block's words as current at its page's code generation now. The page's executed-page
// bit is set with it, so that every later store into the page moves the generation: a copy is
// trusted only while each writer since has seen that bit (a writer behind the bus moves the
// generation itself).
inline void block_taken_current(CachedBlock& b, uint32_t page) {
    b.code_gen = g_dirty_ram_exec_page_gen[page];
    g_dirty_ram_exec_page_bitmap[page >> 5] |= 1u << (page & 31);
}

// Compares the block's words with RAM again; true, and current from now on, when they still stand.
[[gnu::noinline]] inline bool block_recheck(CachedBlock& b, const uint8_t* at, uint32_t page) {
    ++s_block_rechecks;
    if (!block_words_match(b, at)) return false;
    block_taken_current(b, page);
    return true;
}

// The block at `at` (on RAM page `page`, the physical page number) still holds the words there:
// compared only when the page's code generation moved since they last compared equal.
inline bool block_current(CachedBlock& b, const uint8_t* at, uint32_t page) {
    if (b.code_gen == g_dirty_ram_exec_page_gen[page] && !s_block_recheck_always) [[likely]]
        return true;
    return block_recheck(b, at, page);
}

inline bool is_short_load(const DecodedWord& d) { return (d.flags & kDecShortMemory) && d.alu <= kMemLhu; }

// Builds the block at `pc` (the page's words at `page_words`) into `b`, with its plan.
void build_block(CachedBlock& b, uint32_t pc, const uint8_t* page_words);

// The block's per-word work has nothing to do: executed bits set, tags matching. A load fetches
// nothing through the instruction cache (its short and full paths alike), so its tag is not asked:
// the tag of a load that opens a line stays invalid when the line was filled from a later word.
inline bool block_fetched(CachedBlock& b, const uint32_t* page_bits) {
    const uint32_t m0 = b.bits_mask[0], m1 = b.bits_mask[1];
    if ((page_bits[b.bits_at] & m0) != m0 || (m1 && (page_bits[b.bits_at + 1] & m1) != m1)) return false;
    if (g_psx_icache_active == 0) return true;
    if (g_psx_icache_active < 0) return false;
    if (b.icache_known && b.icache_generation == g_psx_icache_generation) return true;
    for (uint32_t k = 0; k < b.n; ++k) {
        const uint32_t at = b.pc + 4 * k;
        const bool load = (b.ops[k].flags & kDecShortMemory) && b.ops[k].alu <= kMemLhu;
        if (!load && g_psx_icache_tv[(at >> 2) & 0x3FF] != at) return false;
    }
    b.icache_generation = g_psx_icache_generation;
    b.icache_known = true;
    return true;
}

enum class BlockEnd { Ran, Declined, StoreLeft, ClockRan, Transfer };
struct BlockResult {
    uint32_t ops; // operations run, a delay slot included
    BlockEnd end;
};
// Packed in one register: a returned structure would go through the stack, where its narrow
// stores and the caller's wide load stall the pipeline.
inline uint32_t block_result(uint32_t ops, BlockEnd end) { return ops | static_cast<uint32_t>(end) << 8; }
inline BlockResult block_result_of(uint32_t packed) { return {packed & 0xFF, static_cast<BlockEnd>(packed >> 8)}; }

extern uint64_t s_block_timing_replays; // timings replayed for a new entry state

// Replays the timing of the block's first `upto` operations from the latency state `from`, each
// step by the same routine its word-by-word short path uses, on a scratch state. With `record`,
// notes the state and the cycles at each store and at the end. Leaves the state in `out` (when
// given) and returns the cycles since the last store before `upto`, or since the entry.
uint32_t replay_block_timing(const CachedBlock& b, const uint8_t* from, uint32_t upto, BlockTiming* record,
                             uint8_t* out);

inline uint64_t eight_bytes_at(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline bool same_latency_state(const uint8_t* a, const uint8_t* b) {
    static_assert(kLatencyStateBytes == 40);
    return ((eight_bytes_at(a) ^ eight_bytes_at(b)) | (eight_bytes_at(a + 8) ^ eight_bytes_at(b + 8)) |
            (eight_bytes_at(a + 16) ^ eight_bytes_at(b + 16)) | (eight_bytes_at(a + 24) ^ eight_bytes_at(b + 24)) |
            (eight_bytes_at(a + 32) ^ eight_bytes_at(b + 32))) == 0;
}

// The block's timing from c's latency state: a remembered one (the one that served last is
// tried first), or a new one replayed now.
[[gnu::noinline]] const BlockTiming& new_block_timing(const CachedBlock& b, const uint8_t* state);

// Runs a block that may run: on its plan when the plan holds, else word by word (see
// dirty_ram_interp_blocks.cpp). `cyc_io`: the stretch's cycles, in and out; the result packs the
// operations run and how the block ended (`block_result_of`).
[[gnu::noinline]] uint32_t run_block(CPUState* c, const CachedBlock& b, uint32_t* cyc_io, uint32_t* page_bits);

}  // namespace dirty_ram_detail
