// A loop of cached blocks on one page runs them back to back while the transfer between two has
// nothing to do but count; with that off (dirty_ram_set_block_chain) every transfer takes the
// run loop's own path. Loops that make the transfer matter — a store into the block's own words, a
// counter interrupt becoming pending, a device deadline reached in the middle, stop PCs, the
// instruction guard, the interrupt check's maintenance cadence — run both ways over the full device
// set, and everything the guest sees, its time, the device state and every record the interpreter
// and the interrupt check keep must agree exactly.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/core/psx_video_timing.h"
#include "runtime/devices/timers.h"
#include "runtime/gpu/dma.h"
#include "runtime/gpu/gpu.h"
#include "tests/guest/guest_machine.h"
#include "tests/interp/mips_asm.h"
#include "tests/interp/state_hash.h"
#include "tests/memory/bios_image.h"

namespace {

using namespace mips;
using guest_test::GuestMachine;

constexpr uint32_t kLoop = 0x80014000;  // the loop's code: a page of its own
constexpr uint32_t kData = 0x80020000;
constexpr uint32_t kIStat = 0x1F801070, kIMask = 0x1F801074;
constexpr uint32_t kCounter2 = 0x1F801120; // counter 2: value, mode at +4, target at +8

// The busy loop's shape: a load used two words on, ALU work, a store, a branch back with an ALU
// delay slot. `passes` from t0 (a LUI of passes >> 16 when they exceed a halfword); `ninth` and
// `tenth` replace the store and the word after it, `slot` the delay slot.
std::vector<uint32_t> loop_code(uint32_t passes, uint32_t ninth = sw(t3, 0, s2), uint32_t tenth = xor_(t3, t3, t7),
                                uint32_t slot = addiu(t1, t1, 3)) {
    const uint32_t count = passes > 0x7FFF ? lui(t0, static_cast<uint16_t>(passes >> 16))
                                           : addiu(t0, zero, static_cast<int16_t>(passes));
    return {count,
            lw(t4, 0, s2), sll(t5, t3, 3), addu(t3, t3, t4), sll(t6, t3, 2), xor_(t7, t6, t5), srl(t6, t7, 5),
            addiu(t0, t0, -1), addu(t3, t3, t6), ninth, tenth, bne(t0, zero, -11), slot,
            jr(zero), nop};
}

// Blocks on one page that chain into each other: the head counts down and, in the last four
// passes, branches off to a side block (a load with `tenth` in its delay slot) that jumps back.
std::vector<uint32_t> side_block_loop(uint32_t passes, uint32_t tenth = sw(t5, 4, s2)) {
    return {addiu(t0, zero, static_cast<int16_t>(passes)),
            sltiu(t1, t0, 5), bne(t1, zero, 6), addiu(t2, t2, 1),
            addiu(t0, t0, -1), bne(t0, zero, -5), addu(t4, t4, t2),
            jr(zero), nop,
            lw(t5, 0, s2), tenth, addiu(t3, t3, 1), beq(zero, zero, -9), addiu(t2, t2, 2)};
}

// A clock sample hook, which the device service runs, rewriting the loop's eleventh word (from a
// bump of 1 to one of 100) straight in RAM, as a writer behind the bus does: it reports the write.
void rewrite_loop_word(uint64_t, uint32_t) {
    const uint32_t word = addiu(t2, t2, 100);
    const uint32_t off = (kLoop + 40) & g_psx_ram_mask;
    std::memcpy(g_psx_ram + off, &word, 4);
    dirty_ram_exec_pages_changed(off, 4);
}

struct ChainCase {
    const char* name;
    std::vector<uint32_t> code;
    uint32_t stop = 0;
    std::function<void(GuestMachine&)> setup = [](GuestMachine&) {};
    uint32_t entry = kLoop;
    std::function<void()> undo = [] {}; // puts back a switch the setup turned, after the run
};

std::vector<ChainCase> chain_cases() {
    const uint32_t bump = addiu(t2, t2, 1), big_bump = addiu(t2, t2, 100);
    const auto sample_hook_on = [](GuestMachine&) {
        psx_cycle_sample_hook = rewrite_loop_word;
        psx_cycle_sample_period = 700;
    };
    const auto sample_hook_off = [] {
        psx_cycle_sample_period = 0;
        psx_cycle_sample_hook = nullptr;
    };
    return {
        {"the busy loop's shape, past the check's maintenance cadence", loop_code(30000)},
        {"a store into the block's own words in the fourth pass", loop_code(40, sw(t9, 0, s1), bump, addiu(s1, s1, 0x1000)),
         0, [=](GuestMachine& m) {
             m.cpu.gpr[s1] = kLoop + 40 - 0x3000; // the word after the store, three pages down
             m.cpu.gpr[t9] = big_bump;
         }},
        {"a counter interrupt becomes pending, unmasked in I_MASK", loop_code(3000), 0,
         [](GuestMachine&) {
             psx_write_word(kCounter2 + 8, 100);
             psx_write_word(kIStat, 0);
             psx_write_word(kCounter2 + 4, 0x0258); // system clock / 8, interrupt at the target, repeat
             psx_write_word(kIMask, 1u << 6);
         }},
        {"counter interrupts masked in I_MASK", loop_code(3000), 0,
         [](GuestMachine&) {
             psx_write_word(kCounter2 + 8, 100);
             psx_write_word(kIStat, 0);
             psx_write_word(kCounter2 + 4, 0x0258);
         }},
        {"a device deadline a few cycles ahead", loop_code(500), 0,
         [](GuestMachine&) {
             psx_cycles_flush_batch();
             psx_next_service_cycle = psx_get_cycle_count() + 5;
         }},
        {"a device deadline inside the second pass", loop_code(500), 0,
         [](GuestMachine&) {
             psx_cycles_flush_batch();
             psx_next_service_cycle = psx_get_cycle_count() + 37;
         }},
        {"a device deadline many passes ahead", loop_code(500), 0,
         [](GuestMachine&) {
             psx_cycles_flush_batch();
             psx_next_service_cycle = psx_get_cycle_count() + 1000;
         }},
        {"a stop PC at the loop's first word", loop_code(50), kLoop + 4},
        {"a run entered at its stop PC, the loop's first word", loop_code(50), kLoop + 4,
         [](GuestMachine& m) { m.cpu.gpr[t0] = 50; }, kLoop + 4},
        {"a stop PC inside the loop", loop_code(50), kLoop + 4 + 28},
        {"a loop that runs into the instruction guard", loop_code(0x20000)},
        {"the instruction cache model off", loop_code(3000), 0, [](GuestMachine&) { g_psx_icache_active = 0; }},
        // What only host code changes, tested once per chain: with each of these the transfer's
        // check or the transfer itself does more than count.
        {"idle skip on, a register counted down",
         {addiu(t0, zero, 3000), addiu(t0, t0, -1), bne(t0, zero, -2), nop, jr(zero), nop}, 0, [](GuestMachine&) { g_idle_skip_enabled = 1; }, kLoop, [] { g_idle_skip_enabled = 0; }},
        {"a device service rewrites the loop's code in a transfer's fold", loop_code(3000, addu(t3, t3, t4), bump), 0,
         sample_hook_on, kLoop, sample_hook_off},
        {"a device service rewrites the loop's code in a store's fold", loop_code(3000, sw(t3, 0, s2), bump), 0,
         sample_hook_on, kLoop, sample_hook_off},
        {"a guest cycle scale of 2, no store", loop_code(3000, addu(t3, t3, t4)), 0,
         [](GuestMachine&) { psx_guest_cycle_scale_set(2); }, kLoop, [] { psx_guest_cycle_scale_set(1); }},
        // Chains that go from one block of the page to another.
        {"blocks chaining into each other, past the check's maintenance cadence", side_block_loop(3000)},
        // (A run ends where it first reaches its stop PC: a first run leaves the side block fetched.)
        {"blocks chaining into each other, a stop PC inside the side block", side_block_loop(50), kLoop + 4 * 11,
         [](GuestMachine& m) { EXPECT_EQ(dirty_ram_dispatch(&m.cpu, kLoop, 0), 1); }},
        {"blocks chaining into each other, the side block writing the head's delay slot",
         side_block_loop(40, sw(t9, 0, s1)), 0,
         [=](GuestMachine& m) {
             m.cpu.gpr[s1] = kLoop + 12;
             m.cpu.gpr[t9] = big_bump;
         }},
    };
}

// Everything a run leaves that must not depend on whether blocks chain, by name.
using Record = std::vector<std::pair<std::string, uint64_t>>;

struct Counters {
    uint64_t insns, blocks, guard_yields, aborts, handoffs, pumps, stores, services, async_returns, total_checks;
    uint64_t idle_skips, idle_cycles;
    PsxIrqQuickState quick;
    uint64_t path[4];
    static Counters now() {
        Counters c{g_dirty_ram_insns_run, g_dirty_ram_blocks_run, g_dirty_ram_guard_yields, g_dirty_ram_aborts,
                   g_dirty_ram_native_handoffs, g_dirty_ram_irq_pumps, g_guest_store_count, psx_device_service_calls,
                   dirty_ram_async_returns(), psx_interrupt_total_checks(), g_idle_skip_count, g_idle_skip_cycles,
                   g_psx_irq_quick, {}};
        psx_interrupt_check_path_diag(&c.path[0], &c.path[1], &c.path[2], nullptr, &c.path[3], nullptr);
        return c;
    }
};

const DirtyRamPcEntry* table_entry(uint32_t phys) {
    const uint32_t h = phys * 0x9E3779B1u;
    for (uint32_t i = 0; i < 128; ++i) {
        const DirtyRamPcEntry& e = g_dirty_ram_pc_table[(h + i) & (kDirtyRamPcTableSize - 1)];
        if (e.pc == phys) return &e;
    }
    return nullptr;
}

Record record_of(const GuestMachine& m, const Counters& before, uint32_t entry) {
    const Counters after = Counters::now();
    Record r;
    auto add = [&](const std::string& name, uint64_t v) { r.emplace_back(name, v); };
    for (uint32_t k = 0; k < 32; ++k) add("r" + std::to_string(k), m.cpu.gpr[k]);
    for (uint32_t k = 0; k < 32; ++k) add("cop0 " + std::to_string(k), m.cpu.cop0[k]);
    add("hi", m.cpu.hi);
    add("lo", m.cpu.lo);
    add("next_pc", m.cpu.next_pc);
    add("load latency slots", fnv(m.cpu.load_latency_left, sizeof m.cpu.load_latency_left));
    add("latency_reg", m.cpu.latency_reg);
    add("last_load_reg", m.cpu.last_load_reg);
    add("pending_load_reg", m.cpu.pending_load_reg);
    add("pending_load_latency", m.cpu.pending_load_latency);
    DirtyRamLdDelaySnapshot ld;
    dirty_ram_ld_delay_save(&ld);
    add("pending load armed", ld.armed);
    add("pending load age", ld.age);
    add("pending load rt", ld.rt);
    add("pending load val", ld.val);
    add("pending load old", ld.old);
    add("pending load next", ld.next);
    add("clock", psx_get_cycle_count());
    add("clock without the batch", psx_cycle_count);
    add("batch", g_psx_cyc_batch);
    add("batch limit", g_psx_cyc_batch_limit);
    add("service deadline", psx_next_service_cycle);
    add("services", after.services - before.services);
    add("instructions run", after.insns - before.insns);
    add("runs", after.blocks - before.blocks);
    add("guard yields", after.guard_yields - before.guard_yields);
    add("refusals", after.aborts - before.aborts);
    add("native hand-overs", after.handoffs - before.handoffs);
    add("interrupt pumps", after.pumps - before.pumps);
    add("most instructions between pumps", g_dirty_ram_max_insns_between_pumps);
    add("guest stores", after.stores - before.stores);
    add("async returns", after.async_returns - before.async_returns);
    add("idle skips", after.idle_skips - before.idle_skips);
    add("idle-skipped cycles", after.idle_cycles - before.idle_cycles);
    add("interrupt checks", after.total_checks - before.total_checks);
    add("check at-calls", after.quick.at_calls - before.quick.at_calls);
    add("check path entries", after.quick.path_entries - before.quick.path_entries);
    add("check fast nothing", after.quick.fast_nothing - before.quick.fast_nothing);
    add("check maintenance count", after.quick.fast_maintenance);
    add("last check pc", after.quick.last_check_pc);
    add("last check cycle", after.quick.last_check_cycle);
    add("in exception", after.quick.in_exception);
    add("deferred pending", after.quick.deferred_pending);
    add("rfe pending", after.quick.rfe_pending);
    for (int k = 0; k < 4; ++k) add("check path diag " + std::to_string(k), after.path[k] - before.path[k]);
    add("safe resume pc", dirty_ram_safe_resume_pc());
    add("pump site", static_cast<uint64_t>(dirty_ram_pump_site()));
    add("I_STAT", i_stat);
    add("I_MASK", i_mask);
    add("RAM", fnv(g_psx_ram, g_psx_ram_size));
    add("executed words", fnv(g_dirty_ram_exec_pc_bitmap, sizeof g_dirty_ram_exec_pc_bitmap));
    add("executed pages", fnv(g_dirty_ram_exec_page_bitmap, sizeof g_dirty_ram_exec_page_bitmap));
    add("cache tags", fnv(g_psx_icache_tv, sizeof g_psx_icache_tv));
    const DirtyRamPcEntry* e = table_entry(entry & 0x1FFFFFFF);
    add("entry hits", e ? e->hits : ~0ull);
    add("entry instructions", e ? e->insns : ~0ull);
    add("entry entries", e ? e->entries : ~0ull);
    for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t at = 0x1F801100 + 0x10 * k;
        add("counter " + std::to_string(k), psx_read_word(at));
        add("counter mode " + std::to_string(k), psx_read_word(at + 4)); // read last: it acknowledges
    }
    return r;
}

class ChainTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        memory_init_with_test_bios("vessik_chain_");
    }
    void TearDown() override { dirty_ram_set_block_chain(1); }

    // A fresh machine and device set, so that two runs start from the same state everywhere (a run
    // of a lone return first leaves the interpreter's continuation record the same).
    static GuestMachine fresh_machine() {
        {
            constexpr uint32_t kReturn = 0x80030000;
            GuestMachine w;
            w.load_words(kReturn, {jr(zero), nop});
            EXPECT_EQ(dirty_ram_dispatch(&w.cpu, kReturn, 0), 1);
        }
        GuestMachine m;
        psx_cycles_set_devices(nullptr);
        psx_video_timing_set_pal(0);
        psx_cycles_reset_for_boot();
        interrupts_init();
        timers_init();
        dma_init();
        gpu_init();
        g_psx_icache_active = 1;
        dirty_ram_irq_ambient_resync_after_restore();
        g_dirty_ram_max_insns_between_pumps = 0;
        return m;
    }

    // One case with blocks chaining or not, from a fresh machine: one dispatch at its first word.
    static Record run_case(const ChainCase& c, bool chain) {
        dirty_ram_set_block_chain(chain);
        GuestMachine m = fresh_machine();
        m.load_words(kLoop, c.code);
        m.cpu.gpr[s2] = kData;
        m.write_word(kData, 7);
        c.setup(m);
        const Counters before = Counters::now();
        EXPECT_EQ(dirty_ram_dispatch(&m.cpu, c.entry, c.stop), 1);
        Record r = record_of(m, before, c.entry);
        c.undo();
        return r;
    }
};

void expect_same(const Record& chained, const Record& unchained) {
    ASSERT_EQ(chained.size(), unchained.size());
    for (size_t k = 0; k < chained.size(); ++k)
        EXPECT_EQ(chained[k].second, unchained[k].second) << chained[k].first;
}

TEST_F(ChainTest, ChainedBlocksLeaveWhatTheRunLoopsTransfersLeave) {
    for (const ChainCase& c : chain_cases()) {
        SCOPED_TRACE(c.name);
        const Record chained = run_case(c, true);
        const Record unchained = run_case(c, false);
        expect_same(chained, unchained);
    }
}

TEST_F(ChainTest, StoreIntoItsOwnBlockIsSeenInTheSamePass) {
    const ChainCase c = chain_cases()[1];
    for (const bool chain : {true, false}) {
        SCOPED_TRACE(chain ? "chained" : "unchained");
        const Record r = run_case(c, chain);
        // Three passes of +1, the rewritten word's +100 from the fourth pass on (37 passes).
        for (const auto& [name, v] : r)
            if (name == "r" + std::to_string(t2)) {
                EXPECT_EQ(v, 3u + 37u * 100u);
            }
    }
}

// The busy loop itself through the dispatcher, as the benchmark runs it.
TEST_F(ChainTest, BusyLoopProgramLeavesTheSameWithAndWithoutChaining) {
    Record records[2];
    for (const bool chain : {true, false}) {
        dirty_ram_set_block_chain(chain);
        GuestMachine m = fresh_machine();
        ASSERT_TRUE(m.load_file(GUEST_BUSY_LOOP_BIN));
        const Counters before = Counters::now();
        m.run(guest_test::kGuestLoadAddress, 3000);
        records[chain] = record_of(m, before, guest_test::kGuestLoadAddress);
    }
    expect_same(records[1], records[0]);
}

}  // namespace
