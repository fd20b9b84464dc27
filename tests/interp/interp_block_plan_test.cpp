// Cached blocks on their plans against the same blocks run operation by operation. A plan computes
// the values and takes the timing from a record replayed once per entry state, so everything must
// come out as the word-by-word block path leaves it: registers, the latency state, the pending-load
// record and its step count, the clock and the batch, the counters, memory and the code records,
// both after every pass and at every store that goes out through a writer (where anything outside
// the interpreter may look).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/load_timing.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/core/generated_code.h"
#include "runtime/devices/pgxp.h"
#include "runtime/devices/pgxp_internal.h"
#include "tests/guest/guest_machine.h"
#include "tests/interp/mips_asm.h"
#include "tests/interp/state_hash.h"

using namespace mips;
using guest_test::GuestMachine;

namespace {

constexpr uint32_t kCode = 0x80010000;
constexpr uint32_t kData = 0x80020000;
constexpr uint32_t kScratch = 0x1F800000; // off the RAM fast path: loads decline, stores leave RAM
constexpr size_t kLatencyBytes = 40;      // load_latency_left .. pending_load_latency

// What a run starts from, so that counters and step numbers compare as distances from it.
struct Origin {
    uint64_t clock, insns, stores;
    uint32_t step;
};
Origin s_origin;

// The pending-load record with its step number taken from the run's origin.
DirtyRamLdDelaySnapshot pending_record() {
    DirtyRamLdDelaySnapshot ld;
    dirty_ram_ld_delay_save(&ld);
    if (ld.seq) ld.seq -= s_origin.step;
    return ld;
}

// What a writer other than the plain RAM store sees when it is called.
struct Seen {
    uint32_t address, value, last_store_pc, step;
    uint64_t clock, batch, insns;
    uint8_t latency[kLatencyBytes];
    DirtyRamLdDelaySnapshot ld;
};
std::vector<Seen> s_seen;
CPUState* s_cpu;

void see(uint32_t address, uint32_t value) {
    Seen s{address, value, g_debug_last_store_pc, dirty_ram_ld_delay_step() - s_origin.step,
           psx_cycle_count - s_origin.clock, g_psx_cyc_batch, g_dirty_ram_insns_run - s_origin.insns, {}, pending_record()};
    std::memcpy(s.latency, s_cpu->load_latency_left, kLatencyBytes);
    s_seen.push_back(s);
}
void seeing_word(uint32_t a, uint32_t v) {
    see(a, v);
    psx_write_word(a, v);
}
void seeing_half(uint32_t a, uint16_t v) {
    see(a, v);
    psx_write_half(a, v);
}
void seeing_byte(uint32_t a, uint8_t v) {
    see(a, v);
    psx_write_byte(a, v);
}

// With PGXP on: the data words start with precise shadows, and a pass leaves the shadows of the
// registers and of the data and scratchpad words (generation numbers aside) and the hook counts.
void seed_precise_data() {
    using namespace Vessik::PGXP::detail;
    pgxp_invalidate_all();
    for (uint32_t k = 0; k < 8; ++k) {
        PGXPValue& v = *word_slot(kData + 4 * k).v;
        v = PGXPValue{};
        v.value = 0x1111 * (k + 1);
        v.x = int32_t((v.value & 0xFFFF) << 16) + 0x4000 * int32_t(k & 3);
        v.y = 0x8000;
        v.z = (k & 1) ? uint16_t(100 + k) : uint16_t(0);
        v.flags = uint16_t(kPgxpX | kPgxpY | ((k & 1) ? kPgxpZ : 0));
        v.gen = s_gen;
    }
}

PgxpHookStats s_hooks_origin;  // the hook counts when a case starts

uint64_t pgxp_digest(uint32_t* precise) {
    using namespace Vessik::PGXP::detail;
    std::vector<PGXPValue> seen;
    std::vector<PGXPScalar> scalars;
    auto note = [&](const PGXPValue& v) {
        PGXPValue n{};
        if (valid(v)) {
            n = v;
            n.gen = 1;
            *precise += (v.flags & (kPgxpX | kPgxpY)) != 0;
        }
        seen.push_back(n);
    };
    for (const PGXPValue& v : s_gpr) note(v);
    for (const PGXPScalar& x : s_gpr_s) scalars.push_back(x.gen == s_gen ? PGXPScalar{x.x, x.value, 1} : PGXPScalar{});
    for (uint32_t k = 0; k < 64; ++k) note(*word_slot(kData + 4 * k).v);
    for (const PGXPValue& v : s_scratch) note(v);
    PgxpHookStats hooks{};
    pgxp_get_hook_stats(&hooks);
    const uint64_t counts[] = {hooks.alu - s_hooks_origin.alu, hooks.load - s_hooks_origin.load,
                               hooks.store - s_hooks_origin.store};
    return fnv(seen.data(), seen.size() * sizeof(PGXPValue)) ^ fnv(scalars.data(), scalars.size() * sizeof(PGXPScalar)) * 3 ^
           fnv(counts, sizeof counts) * 7;
}

struct PlanTrace {
    CPUState cpu;
    uint64_t pgxp;      // with PGXP on, see pgxp_digest
    uint32_t precise;   // shadows with a precise half among them
    uint64_t clock, batch, insns, blocks, pumps, max_gap, stores, widths, fast_loads[6];
    uint64_t ram, scratch, exec_words, exec_pages, icache, entries;
    uint32_t step, last_store_pc;
    DirtyRamLdDelaySnapshot ld;
    PsxIrqQuickState irq;
    std::vector<Seen> seen;
};

uint64_t store_widths() {
    uint64_t n = 0;
    for (const auto& cls : g_psx_memory_width_stats[2])
        for (uint64_t v : cls) n += v;
    return n;
}

void expect_same_record(const DirtyRamLdDelaySnapshot& a, const DirtyRamLdDelaySnapshot& b) {
    EXPECT_EQ(a.armed, b.armed);
    EXPECT_EQ(a.age, b.age);
    EXPECT_EQ(a.rt, b.rt);
    EXPECT_EQ(a.val, b.val);
    EXPECT_EQ(a.old, b.old);
    EXPECT_EQ(a.next, b.next);
    EXPECT_EQ(a.seq, b.seq);
}

void expect_same(const PlanTrace& plan, const PlanTrace& words) {
    EXPECT_EQ(plan.pgxp, words.pgxp) << "PGXP's shadows and hook counts";
    for (uint32_t r = 0; r < 32; ++r) EXPECT_EQ(plan.cpu.gpr[r], words.cpu.gpr[r]) << "r" << r;
    EXPECT_EQ(plan.cpu.hi, words.cpu.hi);
    EXPECT_EQ(plan.cpu.lo, words.cpu.lo);
    EXPECT_EQ(plan.cpu.next_pc, words.cpu.next_pc);
    EXPECT_EQ(0, std::memcmp(plan.cpu.cop0, words.cpu.cop0, sizeof plan.cpu.cop0));
    EXPECT_EQ(0, std::memcmp(plan.cpu.load_latency_left, words.cpu.load_latency_left, kLatencyBytes))
        << "latency state";
    EXPECT_EQ(plan.clock, words.clock) << "cycles that reached the clock";
    EXPECT_EQ(plan.batch, words.batch) << "cycles in the open batch";
    EXPECT_EQ(plan.insns, words.insns);
    EXPECT_EQ(plan.blocks, words.blocks);
    EXPECT_EQ(plan.pumps, words.pumps);
    EXPECT_EQ(plan.max_gap, words.max_gap);
    EXPECT_EQ(plan.stores, words.stores);
    EXPECT_EQ(plan.widths, words.widths);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(plan.fast_loads[i], words.fast_loads[i]) << "fast loads " << i;
    EXPECT_EQ(plan.ram, words.ram);
    EXPECT_EQ(plan.scratch, words.scratch);
    EXPECT_EQ(plan.exec_words, words.exec_words);
    EXPECT_EQ(plan.exec_pages, words.exec_pages);
    EXPECT_EQ(plan.icache, words.icache);
    EXPECT_EQ(plan.entries, words.entries) << "entry table (hits, instructions)";
    EXPECT_EQ(plan.step, words.step) << "load-delay step count";
    EXPECT_EQ(plan.last_store_pc, words.last_store_pc);
    expect_same_record(plan.ld, words.ld);
    EXPECT_EQ(0, std::memcmp(&plan.irq, &words.irq, sizeof plan.irq)) << "interrupt check state";
    ASSERT_EQ(plan.seen.size(), words.seen.size()) << "stores through the writers";
    for (size_t k = 0; k < plan.seen.size(); ++k) {
        SCOPED_TRACE("writer call " + std::to_string(k));
        const Seen &a = plan.seen[k], &b = words.seen[k];
        EXPECT_EQ(a.address, b.address);
        EXPECT_EQ(a.value, b.value);
        EXPECT_EQ(a.last_store_pc, b.last_store_pc);
        EXPECT_EQ(a.step, b.step);
        EXPECT_EQ(a.clock, b.clock);
        EXPECT_EQ(a.batch, b.batch);
        EXPECT_EQ(a.insns, b.insns);
        EXPECT_EQ(0, std::memcmp(a.latency, b.latency, kLatencyBytes)) << "latency state at the call";
        expect_same_record(a.ld, b.ld);
    }
}

// How a pass runs: plain, through writers that watch every store, with the service deadline a few
// cycles ahead (a store's charge runs the clock mid-block), or with the RAM read watch on.
enum class Mode { kPlain, kWriters, kDeadline, kReadWatch };

struct Pass {
    uint32_t entry;
    Mode mode = Mode::kPlain;
    uint32_t deadline = 0; // kDeadline: cycles ahead
    std::vector<std::pair<uint32_t, uint32_t>> set = {}; // registers set before the pass
};

struct PlanCase {
    const char* name;
    std::vector<uint32_t> code;
    std::vector<std::pair<uint32_t, uint32_t>> in; // registers
    std::vector<Pass> passes;
    // With PGXP on, every block runs word by word: each has a load whose delay slot is a load, a
    // store or a branch.
    bool pgxp_word_by_word = false;
};

std::vector<Pass> every_mode(uint32_t entry) {
    return {{entry},
            {entry, Mode::kWriters},
            {entry},
            {entry, Mode::kDeadline, 7},
            {entry, Mode::kDeadline, 40},
            {entry, Mode::kDeadline, 91},
            {entry, Mode::kReadWatch},
            {entry}};
}

std::vector<PlanCase> plan_cases() {
    const std::vector<std::pair<uint32_t, uint32_t>> data = {{s2, kData}, {s3, kScratch}};
    return {
        {"loads followed by readers and writers of their registers",
         {addiu(t0, zero, 12),
          lw(t4, 0, s2), addu(t5, t4, t4), lw(t6, 4, s2), addiu(t6, t6, 1), lw(t7, 8, s2), sll(t7, t5, 1),
          lhu(t1, 12, s2), xor_(t2, t1, t4), lh(t3, 14, s2), or_(t3, t3, t3), lw(t4, 16, s2), addu(t4, t4, t3),
          sw(t5, 0, s2), sw(t6, 4, s2), sh(t2, 12, s2), addiu(t0, t0, -1), sw(t0, 8, s2), bgtz(t0, -18), addu(t5, t5, t6),
          jr(zero), nop},
         data, every_mode(kCode)},
        {"load after load, loads into r0 and loads with unchanged values",
         {addiu(t0, zero, 10),
          lw(t4, 0, s2), lw(t5, 4, s2), lw(zero, 8, s2), addu(t6, t4, t5), lw(t4, 0, s2), lw(t4, 4, s2),
          addiu(t0, t0, -1), andi(t1, t0, 2), sw(t1, 0, s2), lhu(t7, 0, s2), lw(t5, 4, s2), bgtz(t0, -12), addu(t2, t2, t7),
          jr(zero), nop},
         data, every_mode(kCode), true},
        // A loaded value waits past its delay slot: a store of the old value that leaves RAM (the
        // value lands before the block ends there), a load that declines (the record is armed for
        // it), a store through the writers, and the closing branch.
        {"loads whose delay slots store, decline or branch",
         {addiu(t0, zero, 6),
          lw(t5, 4, s2), lw(t5, 0, s3), sw(t6, 8, s2), lw(t4, 0, s2), sw(t4, 0, s3), lw(t7, 12, s2),
          sw(t5, 12, s2), addiu(t4, t4, 5), sw(t4, 0, s2), addiu(t5, t5, 7), sw(t4, 4, s2), addiu(t0, t0, -1),
          lw(t8, 4, s2), bgtz(t0, -14), addu(t2, t2, t8),
          jr(zero), nop},
         data, every_mode(kCode), true},
        {"lone ALU operations and ALU runs of every form",
         {addiu(t0, zero, 9),
          lui(t1, 0x8765), ori(t1, t1, 0x4321), sllv(t2, t1, t0), srav(t3, t1, t0), srlv(t4, t1, t0), sra(t5, t1, 3),
          srl(t6, t1, 7), nor(t7, t2, t3), slt(a0, t3, t2), sltu(a1, t3, t2), slti(a2, t3, -5), sltiu(a3, t3, 9),
          subu(v0, t2, t3), and_(v1, t4, t5), xori(t8, t6, 0xF0F0), andi(t9, t7, 0x0FF0), addu(zero, t1, t2),
          add(s4, t2, t8), sub(s5, t9, t6), lw(s6, 0, s2), sw(s4, 0, s2), xor_(s6, s6, s5),
          addiu(t0, t0, -1), bne(t0, zero, -24), or_(s7, s7, s6),
          jr(zero), nop},
         data, every_mode(kCode)},
        {"stores that leave RAM mid-block and loads that decline",
         {addiu(t0, zero, 8),
          lw(t4, 0, s2), addu(t5, t5, t4), sw(t5, 0, s3), addiu(t6, t6, 3), sb(t6, 5, s3), sh(t6, 6, s2),
          lw(t7, 0, s3), addu(t1, t1, t7), sw(t1, 4, s2), addiu(t0, t0, -1), bgtz(t0, -11), addu(t2, t2, t1),
          jr(zero), nop},
         data, every_mode(kCode)},
        // The loop head is reached by four paths: after a load whose overlap is still running
        // (with two distances from it), after ALU work alone and after a load in the branch's
        // delay slot (still in flight when the head starts), so the same block starts from
        // different latency states.
        {"a block entered from different latency states",
         {addiu(t0, zero, 14),
          addu(t3, t3, t0), sll(t5, t3, 2), addiu(s7, s7, 1), xori(a3, s7, 5), or_(t2, t2, t7), lw(t4, 0, s2),
          xor_(t6, t5, t4), andi(t1, t0, 3),
          sw(t6, 0, s2), addiu(t0, t0, -1), beq(t1, zero, 20), sltiu(t9, t1, 2),
          bne(t9, zero, 14), andi(s5, t1, 1),
          bne(s5, zero, 6), addu(s4, s4, t1),
          lw(t7, 4, s2), bgtz(t0, -18), addu(t2, t2, t3), beq(zero, zero, 13), nop,
          lw(t7, 4, s2), addu(s6, s6, t3), bgtz(t0, -24), addu(t2, t2, t3), beq(zero, zero, 7), nop,
          bgtz(t0, -28), sll(t6, t6, 1), beq(zero, zero, 3), nop,
          bgtz(t0, -32), lw(t8, 8, s2),
          jr(zero), nop},
         data, every_mode(kCode)},
        // Loaded values change on every pass: a load before a load or the closing branch keeps its
        // value back for that operation; a delay slot that writes r0 lets the value land; a load
        // closes a block before a word of the full path, which sees it armed.
        {"loads whose values change before a load, a branch and the block's end",
         {addiu(t0, zero, 9),
          lw(t4, 0, s2), addu(zero, t4, t4), lw(t5, 4, s2), lw(t6, 8, s2), addiu(t4, t4, 1), sw(t4, 0, s2),
          addiu(t5, t5, 3), sw(t5, 4, s2), addiu(t0, t0, -1), lw(t7, 0, s2), bgtz(t0, -11), addu(t2, t2, t7),
          lw(t8, 4, s2), mult(t8, t8), mflo(v0), lh(t9, 2, s2), mfhi(v1),
          jr(zero), nop},
         data, every_mode(kCode)},
        // Blocks entered with a load of the full path still in flight (from RAM and from the
        // scratchpad, whose access costs nothing) and its record left disarmed (value unchanged).
        {"blocks entered while a load of the full path is in flight",
         {addiu(t0, zero, 7),
          lbu(t9, 0, s2), addu(t1, t1, t9), sw(t1, 16, s2), lw(t8, 0, s3), addu(t2, t2, t8), sw(t2, 20, s2),
          lw(zero, 4, s2), addiu(t0, t0, -1), bgtz(t0, -9), addu(t3, t3, t1),
          jr(zero), nop},
         data, every_mode(kCode)},
        // The loop's second block is reached with the same register's load in flight, once from
        // the scratchpad and once from RAM: entry states that differ in the access cost alone.
        {"a block entered with loads in flight that differ in their cost alone",
         {addiu(t1, zero, 0x11), sw(t1, 0, s3), addiu(t0, zero, 8),
          andi(t1, t0, 1), beq(t1, zero, 3), nop, beq(zero, zero, 3), lw(t8, 0, s3), beq(zero, zero, 1), lbu(t8, 0, s2),
          addu(t2, t2, t0), sll(t3, t2, 1), sw(t3, 24, s2), addiu(t0, t0, -1), bgtz(t0, -12), addu(t4, t4, t3),
          jr(zero), nop},
         data, every_mode(kCode)},
        {"a block with more stores than its timing records",
         {addiu(t0, zero, 5),
          sw(t0, 0, s2), sw(t0, 4, s2), sw(t0, 8, s2), sw(t0, 12, s2), sw(t0, 16, s2), sw(t0, 20, s2),
          sw(t0, 24, s2), sw(t0, 28, s2), sw(t0, 32, s2), addiu(t0, t0, -1), bgtz(t0, -11), addu(t2, t2, t0),
          jr(zero), nop},
         data, {{kCode}, {kCode, Mode::kWriters}}},
    };
}

// Both runs of a comparison start at the same point of the frame: the VBlank phase lives in the
// interrupt controller, which neither the machine nor the clock reset, and the earlier runs of the
// process leave it anywhere, so a VBlank could fall inside one run's deadline passes alone. A
// device horizon kept from before holds the old phase.
void start_at_vblank() {
    interrupts_set_cycles_since_vblank(0);
    psx_devices_horizon_touch();
}

// Runs the passes of a case in one machine, plans on or off; a trace per pass.
std::vector<PlanTrace> run_plan_case(GuestMachine& m, const PlanCase& c, bool plans, const PsxIrqQuickState& irq) {
    dirty_ram_set_block_plans(plans);
    dirty_ram_set_block_cache(1); // both runs build their blocks afresh
    GuestMachine fresh;
    m = fresh;
    s_cpu = &m.cpu;
    m.load_words(kCode, c.code);
    for (uint32_t k = 0; k < 8; ++k) m.write_word(kData + 4 * k, 0x1111 * (k + 1));
    for (auto [r, v] : c.in) m.cpu.gpr[r] = v;
    if (pgxp_active()) seed_precise_data();
    pgxp_get_hook_stats(&s_hooks_origin);
    psx_cycles_flush_batch();
    start_at_vblank();
    psx_next_service_cycle = ~0ull; // no service due but where a pass sets one, alike on both runs
    g_psx_irq_quick = irq;
    dirty_ram_irq_ambient_resync_after_restore();
    g_dirty_ram_max_insns_between_pumps = 0;
    s_origin = {psx_cycle_count, g_dirty_ram_insns_run, g_guest_store_count, dirty_ram_ld_delay_step()};
    const uint64_t blocks = g_dirty_ram_blocks_run, pumps = g_dirty_ram_irq_pumps, widths = store_widths();
    uint64_t fast[6];
    std::copy(psx_hr_runtime_fast_loads, psx_hr_runtime_fast_loads + 6, fast);
    std::vector<PlanTrace> traces;
    for (const Pass& pass : c.passes) {
        for (auto [r, v] : pass.set) m.cpu.gpr[r] = v;
        s_seen.clear();
        switch (pass.mode) {
        case Mode::kPlain: break;
        case Mode::kWriters:
            m.cpu.write_word = seeing_word;
            m.cpu.write_half = seeing_half;
            m.cpu.write_byte = seeing_byte;
            break;
        case Mode::kDeadline:
            psx_cycles_flush_batch();
            psx_next_service_cycle = psx_get_cycle_count() + pass.deadline;
            break;
        case Mode::kReadWatch: g_ram_read_watch_active = 1; break;
        }
        EXPECT_EQ(dirty_ram_dispatch(&m.cpu, pass.entry, 0), 1);
        g_ram_read_watch_active = 0;
        m.cpu.write_word = psx_write_word;
        m.cpu.write_half = psx_write_half;
        m.cpu.write_byte = psx_write_byte;
        PlanTrace t{};
        t.cpu = m.cpu;
        if (pgxp_active()) t.pgxp = pgxp_digest(&t.precise);
        t.clock = psx_cycle_count - s_origin.clock;
        t.batch = g_psx_cyc_batch;
        t.insns = g_dirty_ram_insns_run - s_origin.insns;
        t.blocks = g_dirty_ram_blocks_run - blocks;
        t.pumps = g_dirty_ram_irq_pumps - pumps;
        t.max_gap = g_dirty_ram_max_insns_between_pumps;
        t.stores = g_guest_store_count - s_origin.stores;
        t.widths = store_widths() - widths;
        for (int i = 0; i < 6; ++i) t.fast_loads[i] = psx_hr_runtime_fast_loads[i] - fast[i];
        t.ram = fnv(g_psx_ram + (kCode & 0x1FFFFF), 0x20000);
        t.scratch = fnv(memory_get_scratchpad_ptr(), 0x400);
        t.exec_words = fnv(g_dirty_ram_exec_pc_bitmap, sizeof g_dirty_ram_exec_pc_bitmap);
        t.exec_pages = fnv(g_dirty_ram_exec_page_bitmap, sizeof g_dirty_ram_exec_page_bitmap);
        t.icache = fnv(g_psx_icache_tv, sizeof g_psx_icache_tv);
        t.entries = fnv(g_dirty_ram_pc_table, sizeof g_dirty_ram_pc_table);
        t.step = dirty_ram_ld_delay_step() - s_origin.step;
        t.last_store_pc = g_debug_last_store_pc;
        t.ld = pending_record();
        t.irq = g_psx_irq_quick;
        if (t.irq.last_check_cycle != ~0ull) t.irq.last_check_cycle -= s_origin.clock;
        t.seen = s_seen;
        traces.push_back(t);
        m.cpu.next_pc = 0;
    }
    dirty_ram_set_block_plans(1);
    return traces;
}

class BlockPlans : public ::testing::Test {
protected:
    void SetUp() override {
        saved_deadline_ = psx_next_service_cycle;
        // The device clock an earlier test left (its synced cycle, watchdog and sample points) sets
        // where a service falls in a pass, so each test starts from a booted clock.
        psx_cycles_reset_for_boot();
    }
    void TearDown() override {
        psx_next_service_cycle = saved_deadline_;
        dirty_ram_set_block_plans(1);
        g_ram_read_watch_active = 0;
        pgxp_set_cpu_mode(0);
        pgxp_set_enabled(0);
    }
    GuestMachine m;
    uint64_t saved_deadline_ = 0;
};

// Every case on plans and word by word; with PGXP on, shadows with precise halves must also have
// come out of some case.
void expect_plans_match_words(GuestMachine& m) {
    uint32_t precise = 0;
    for (const PlanCase& c : plan_cases()) {
        SCOPED_TRACE(c.name);
        const PsxIrqQuickState irq = g_psx_irq_quick;
        const uint64_t replays = dirty_ram_block_timing_replays();
        const std::vector<PlanTrace> plan = run_plan_case(m, c, true, irq);
        if (!(pgxp_active() && c.pgxp_word_by_word)) {
            EXPECT_GT(dirty_ram_block_timing_replays(), replays) << "blocks ran on their plans";
        }
        const std::vector<PlanTrace> words = run_plan_case(m, c, false, irq);
        for (size_t k = 0; k < c.passes.size(); ++k) {
            SCOPED_TRACE("pass " + std::to_string(k));
            expect_same(plan[k], words[k]);
            precise += words[k].precise;
        }
        bool any_seen = false;
        for (const PlanTrace& t : words) any_seen |= !t.seen.empty();
        EXPECT_TRUE(any_seen) << "stores went out through the writers";
    }
    if (pgxp_active()) {
        EXPECT_GT(precise, 0u) << "precision reached the registers and the stored words";
    }
}

TEST_F(BlockPlans, LeaveWhatTheWordByWordPathLeaves) {
    SCOPED_TRACE(psx_load_delay_enabled() ? "load timing on" : "load timing off");
    expect_plans_match_words(m);
}

// With PGXP on, the plans make the tracker's calls where the word path makes them: the same
// shadows come out, through loads, their delay slots, ALU operations (CPU mode carries precision
// through more of them) and stores.
TEST_F(BlockPlans, WithPgxpLeaveTheShadowsTheWordByWordPathLeaves) {
    SCOPED_TRACE(psx_load_delay_enabled() ? "load timing on" : "load timing off");
    ASSERT_EQ(pgxp_set_enabled(1), 1);
    pgxp_set_cpu_mode(1);
    expect_plans_match_words(m);
    pgxp_set_cpu_mode(0);
    pgxp_set_enabled(0);
}

// The busy loop program, on plans and word by word, with the service deadline reached inside its
// block at each distance a pass can hold.
TEST_F(BlockPlans, BusyLoopLeavesWhatTheWordByWordPathLeaves) {
    for (const uint32_t deadline : {0u, 3u, 17u, 29u}) {
        SCOPED_TRACE("deadline " + std::to_string(deadline));
        const PsxIrqQuickState irq = g_psx_irq_quick;
        PlanTrace traces[2] = {};
        for (const bool plans : {true, false}) {
            dirty_ram_set_block_plans(plans);
            dirty_ram_set_block_cache(1);
            GuestMachine fresh;
            m = fresh;
            s_cpu = &m.cpu;
            ASSERT_TRUE(m.load_file(GUEST_BUSY_LOOP_BIN));
            psx_cycles_flush_batch();
            start_at_vblank();
            g_psx_irq_quick = irq;
            dirty_ram_irq_ambient_resync_after_restore();
            g_dirty_ram_max_insns_between_pumps = 0;
            s_origin = {psx_cycle_count, g_dirty_ram_insns_run, g_guest_store_count, dirty_ram_ld_delay_step()};
            psx_next_service_cycle = deadline ? psx_get_cycle_count() + deadline : ~0ull;
            const uint64_t replays = dirty_ram_block_timing_replays();
            PlanTrace& t = traces[plans ? 0 : 1];
            t.cpu.gpr[2] = m.run(guest_test::kGuestLoadAddress, 23);
            if (plans) {
                EXPECT_GT(dirty_ram_block_timing_replays(), replays);
            }
            std::memcpy(t.cpu.load_latency_left, m.cpu.load_latency_left, kLatencyBytes);
            t.clock = psx_cycle_count - s_origin.clock;
            t.batch = g_psx_cyc_batch;
            t.insns = g_dirty_ram_insns_run - s_origin.insns;
            t.max_gap = g_dirty_ram_max_insns_between_pumps;
            t.stores = g_guest_store_count - s_origin.stores;
            t.ram = fnv(g_psx_ram, 0x200000);
            t.step = dirty_ram_ld_delay_step() - s_origin.step;
            t.ld = pending_record();
            t.irq = g_psx_irq_quick;
            if (t.irq.last_check_cycle != ~0ull) t.irq.last_check_cycle -= s_origin.clock;
        }
        expect_same(traces[0], traces[1]);
    }
}

}  // namespace
