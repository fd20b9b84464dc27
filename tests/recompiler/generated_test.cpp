// Runs the code that vessik-bios generated from the guest fixture (guest/fixture.S) against the
// contract stand-in, and checks results, charges, resume points, traps and the tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "VesBIOS_generated.h"
#include "tests/recompiler/fixture_runtime.h"
#include "tools/recompiler/image_digest.h"
#include "tools/recompiler/program.h"

namespace {

constexpr uint32_t kStop = 0xBFC7FFF0;  // a return address no code has: ends a fixture run

uint32_t sym(const char* name) {
    static std::map<std::string, uint32_t> table = [] {
        std::vector<RcFunctionEntry> fns;
        std::string err;
        EXPECT_TRUE(rc_read_elf_functions(FIXTURE_ELF, fns, err)) << err;
        std::map<std::string, uint32_t> m;
        for (const auto& f : fns) m[f.name] = f.pc;
        return m;
    }();
    EXPECT_TRUE(table.count(name)) << name;
    return table[name];
}

class Generated : public ::testing::Test {
protected:
    void SetUp() override {
        fixture_reset(ctx, FIXTURE_IMAGE);
        ctx.gpr[29] = 0x801FFF00;
        ctx.gpr[31] = kStop;
    }
    // Runs the function at `pc` once, as its dispatch row, and returns next_pc.
    uint32_t call(uint32_t pc, uint32_t resume = 0) { return fixture_call_row(ctx, fixture_key(pc), resume); }
    CPUState ctx{};
};

PsxGuestFn find(uint32_t key) {
    const PsxDispatchEntry* end = dispatch_table + dispatch_table_rows;
    const PsxDispatchEntry* it = std::lower_bound(dispatch_table, end, key,
                                                  [](const PsxDispatchEntry& e, uint32_t k) { return e.key < k; });
    return it != end && it->key == key ? it->fn : nullptr;
}

TEST_F(Generated, AluInstructionsMatchHostArithmetic) {
    struct Case { uint32_t x, y; };
    for (const Case c : {Case{5, 7}, Case{0x80000000u, 1}, Case{0xFFFFFFF0u, 0x12345678u}, Case{0, 0}}) {
        fixture_reset(ctx, FIXTURE_IMAGE);
        ctx.gpr[31] = kStop;
        ctx.gpr[4] = c.x;
        ctx.gpr[5] = c.y;
        EXPECT_EQ(call(sym("rom_alu")), kStop);
        const uint32_t* r = ctx.gpr;
        const int32_t sx = static_cast<int32_t>(c.x), sy = static_cast<int32_t>(c.y);
        EXPECT_EQ(r[2], c.x + c.y);
        EXPECT_EQ(r[3], c.x - c.y);
        EXPECT_EQ(r[8], c.x & c.y);
        EXPECT_EQ(r[9], c.x | c.y);
        EXPECT_EQ(r[10], c.x ^ c.y);
        EXPECT_EQ(r[11], ~(c.x | c.y));
        EXPECT_EQ(r[12], sx < sy ? 1u : 0u);
        EXPECT_EQ(r[13], c.x < c.y ? 1u : 0u);
        EXPECT_EQ(r[14], c.x << 4);
        EXPECT_EQ(r[15], c.x >> 4);
        EXPECT_EQ(r[16], static_cast<uint32_t>(sx >> 4));
        EXPECT_EQ(r[18], c.x << 3);
        EXPECT_EQ(r[19], c.x >> 3);
        EXPECT_EQ(r[20], static_cast<uint32_t>(sx >> 3));
        EXPECT_EQ(r[21], c.x - 1);
        EXPECT_EQ(r[22], sx < -5 ? 1u : 0u);
        EXPECT_EQ(r[23], c.x < 0xFFFFFFFBu ? 1u : 0u);
        EXPECT_EQ(r[24], c.x & 0xF0F0u);
        EXPECT_EQ(r[25], c.x | 0xF0F0u);
        EXPECT_EQ(r[26], c.x ^ 0xF0F0u);
        EXPECT_EQ(r[27], 0x12340000u);
        EXPECT_EQ(r[28], c.x + 1);  // addi in the delay slot of the return
        EXPECT_EQ(r[0], 0u);        // addu to r0 is dropped
        // One ROM block of 25 instructions, no loads; one check, at the return address.
        EXPECT_EQ(g_fixture_log.charges, std::vector<uint32_t>{125});
        EXPECT_EQ(g_fixture_log.checks, std::vector<uint32_t>{kStop});
        EXPECT_EQ(g_psx_last_fn_entry, 0x1FC00000u);
        EXPECT_EQ(g_psx_cyc_bb_defer, 0);
    }
}

TEST_F(Generated, MultiplyAndDivideIncludingTheDivideByZeroResults) {
    struct Case { uint32_t x, y, div_lo, div_hi, divu_lo, divu_hi; };
    const Case cases[] = {
        {100, 7, 14, 2, 14, 2},
        {0xFFFFFF9Cu, 7, 0xFFFFFFF2u, 0xFFFFFFFEu, 0xFFFFFF9Cu / 7, 0xFFFFFF9Cu % 7},  // -100 / 7
        {5, 0, 0xFFFFFFFFu, 5, 0xFFFFFFFFu, 5},                  // non-negative dividend by 0
        {0xFFFFFFFBu, 0, 1, 0xFFFFFFFBu, 0xFFFFFFFFu, 0xFFFFFFFBu},  // negative dividend by 0
        {0x80000000u, 0xFFFFFFFFu, 0x80000000u, 0, 0, 0x80000000u},  // no host fault
    };
    for (const Case& c : cases) {
        fixture_reset(ctx, FIXTURE_IMAGE);
        ctx.gpr[31] = kStop;
        ctx.gpr[4] = c.x;
        ctx.gpr[5] = c.y;
        call(sym("rom_muldiv"));
        const int64_t sp = int64_t(static_cast<int32_t>(c.x)) * static_cast<int32_t>(c.y);
        const uint64_t up = uint64_t(c.x) * c.y;
        EXPECT_EQ(ctx.gpr[16], static_cast<uint32_t>(sp));
        EXPECT_EQ(ctx.gpr[17], static_cast<uint32_t>(uint64_t(sp) >> 32));
        EXPECT_EQ(ctx.gpr[18], static_cast<uint32_t>(up));
        EXPECT_EQ(ctx.gpr[19], static_cast<uint32_t>(up >> 32));
        EXPECT_EQ(ctx.gpr[20], c.div_lo) << c.x << " / " << c.y;
        EXPECT_EQ(ctx.gpr[21], c.div_hi);
        EXPECT_EQ(ctx.gpr[22], c.divu_lo);
        EXPECT_EQ(ctx.gpr[23], c.divu_hi);
        EXPECT_EQ(g_fixture_log.muldiv_sets,
                  (std::vector<uint32_t>{psx_mult_latency_s(static_cast<int32_t>(c.x)), psx_mult_latency_u(c.x), 37, 37}));
        EXPECT_EQ(g_fixture_log.stalls, 8);
    }
}

TEST_F(Generated, OneBlockLoopChargesEveryIterationAndChecksAtItsStart) {
    const uint32_t f = sym("rom_loop");
    for (uint32_t i = 0; i < 3; ++i) fixture_poke32(0x1000 + 4 * i, i + 1);
    ctx.gpr[4] = 0x80001000;
    ctx.gpr[5] = 3;
    EXPECT_EQ(call(f), kStop);
    EXPECT_EQ(ctx.gpr[2], 6u);
    // Entry block 1 instruction; loop block 5 instructions with one load (5 * 5 + 2); tail 2.
    EXPECT_EQ(g_fixture_log.charges, (std::vector<uint32_t>{5, 27, 27, 27, 10}));
    EXPECT_EQ(g_fixture_log.checks, (std::vector<uint32_t>{f + 4, f + 4, f + 0x18, kStop}));
}

// A service the generated code calls (here the interrupt check at each block end) sees the registers
// as the guest wrote them last, and the guest goes on with what the service changed: code that kept
// registers in host locals across the call would break either. The check after the first iteration
// sees the running sum and cuts the count short.
std::vector<uint32_t> g_sums_seen;
TEST_F(Generated, AServiceSeesAndChangesTheRegistersAsTheGuestLeftThem) {
    const uint32_t f = sym("rom_loop");
    for (uint32_t i = 0; i < 3; ++i) fixture_poke32(0x1000 + 4 * i, i + 1);
    ctx.gpr[4] = 0x80001000;
    ctx.gpr[5] = 3;
    g_sums_seen.clear();
    g_fixture_log.on_check = [](CPUState* c) {
        g_sums_seen.push_back(c->gpr[2]);
        if (g_sums_seen.size() == 1) c->gpr[5] = 1;  // one iteration left
    };
    EXPECT_EQ(call(f), kStop);
    EXPECT_EQ(g_sums_seen, (std::vector<uint32_t>{1, 3, 3}));
    EXPECT_EQ(ctx.gpr[2], 3u);
    EXPECT_EQ(ctx.gpr[5], 0u);
    EXPECT_EQ(ctx.gpr[4], 0x80001008u);
    EXPECT_EQ(g_fixture_log.checks, (std::vector<uint32_t>{f + 4, f + 0x18, kStop}));
}

TEST_F(Generated, CallLeavesAndTheReturnResumesThroughItsStub) {
    const uint32_t f = sym("rom_calls");
    ctx.gpr[6] = 0x80002000;
    fixture_run(ctx, f, kStop);
    EXPECT_EQ(fixture_peek32(0x2000), 12u);
    EXPECT_EQ(ctx.gpr[29], 0x801FFF00u);
    // Entry block up to the jal and its delay slot, the callee, then the resumed block only.
    EXPECT_EQ(g_fixture_log.charges, (std::vector<uint32_t>{30, 125, 29}));
    EXPECT_EQ(g_fixture_log.last_store_pc, f + 0x20);  // the sw of the result

    // The return address has a row pointing at the stub, and the stub runs only that block.
    const uint32_t ret = f + 0x18;
    EXPECT_EQ(find(ret & 0x1FFFFFFF), &VesBIOS_func_1FC000BC_cont_BFC000D4);
    fixture_reset(ctx, FIXTURE_IMAGE);
    ctx.gpr[29] = 0x801FFF00 - 8;
    fixture_poke32(0x1FFF00 - 8 + 4, kStop);
    fixture_poke32(0x1FFF00 - 8, 0x80002000);
    ctx.gpr[2] = 99;
    VesBIOS_func_1FC000BC_cont_BFC000D4(&ctx);
    EXPECT_EQ(ctx.next_pc, kStop);
    EXPECT_EQ(fixture_peek32(0x2000), 99u);
    EXPECT_EQ(g_fixture_log.charges, std::vector<uint32_t>{29});
}

TEST_F(Generated, ResumeAddressThatIsNoResumePointStartsAtTheEntry) {
    const uint32_t f = sym("rom_calls");
    ctx.gpr[6] = 0x80002000;
    EXPECT_EQ(call(f, f + 4), sym("rom_alu"));  // f + 4 is inside the entry block
    EXPECT_EQ(g_fixture_log.charges, std::vector<uint32_t>{30});
    EXPECT_EQ(ctx.gpr[31], f + 0x18);
    EXPECT_EQ(find((f + 4) & 0x1FFFFFFF), nullptr);
}

// Byte-wise definitions of the four unaligned accesses, independent of the generated shifts.
uint32_t ref_lwl(uint32_t rt, const uint8_t* m, uint32_t a) {
    for (uint32_t i = 0; i <= (a & 3); ++i) {
        const uint32_t sh = 8 * (3 - i);
        rt = (rt & ~(0xFFu << sh)) | (uint32_t(m[a - i]) << sh);
    }
    return rt;
}
uint32_t ref_lwr(uint32_t rt, const uint8_t* m, uint32_t a) {
    for (uint32_t i = 0; i <= 3 - (a & 3); ++i) rt = (rt & ~(0xFFu << (8 * i))) | (uint32_t(m[a + i]) << (8 * i));
    return rt;
}

TEST_F(Generated, LwlLwrAtEveryAlignmentAndTheNarrowLoadsAndStores) {
    uint8_t mem[32];
    for (int i = 0; i < 32; ++i) mem[i] = static_cast<uint8_t>(0x11 * (i + 1) + (i & 1 ? 0x80 : 0));
    std::memcpy(&g_fixture_ram[0x3000], mem, sizeof mem);
    ctx.gpr[4] = 0x80003000;
    call(sym("rom_unaligned"));
    const uint32_t regs[] = {2, 3, 8, 9};
    for (uint32_t off = 0; off < 4; ++off) {
        uint32_t v = 0;
        std::memcpy(&v, &mem[off], 4);
        EXPECT_EQ(ctx.gpr[regs[off]], v) << "lwl/lwr pair at +" << off;
        EXPECT_EQ(ref_lwr(ref_lwl(0, mem, off + 3), mem, off), v);
    }
    EXPECT_EQ(ctx.gpr[10], ref_lwl(0xFFFFFFFF, mem, 0));  // only the top byte replaced
    EXPECT_EQ(ctx.gpr[10], 0x11FFFFFFu);
    EXPECT_EQ(ctx.gpr[11], ref_lwr(0xFFFFFFFF, mem, 3));
    EXPECT_EQ(ctx.gpr[12], static_cast<uint32_t>(static_cast<int8_t>(mem[3])));
    EXPECT_EQ(ctx.gpr[13], uint32_t(mem[3]));
    EXPECT_EQ(ctx.gpr[14], static_cast<uint32_t>(static_cast<int16_t>(mem[2] | (mem[3] << 8))));
    EXPECT_EQ(ctx.gpr[15], uint32_t(mem[2] | (mem[3] << 8)));
    // Stores of 0x1234ABCD: sb at 8, sh at 10, swl at 13 (two high bytes), swr at 17 (three low).
    const uint8_t* out = &g_fixture_ram[0x3000];
    EXPECT_EQ(out[8], 0xCD);
    EXPECT_EQ(out[9], mem[9]);
    EXPECT_EQ(out[10], 0xCD);
    EXPECT_EQ(out[11], 0xAB);
    EXPECT_EQ(out[12], 0x34);
    EXPECT_EQ(out[13], 0x12);
    EXPECT_EQ(out[14], mem[14]);
    EXPECT_EQ(out[16], mem[16]);
    EXPECT_EQ(out[17], 0xCD);
    EXPECT_EQ(out[18], 0xAB);
    EXPECT_EQ(out[19], 0x34);
}

TEST_F(Generated, BranchesUseRegistersFromBeforeTheDelaySlot) {
    struct Case { int32_t a0; int32_t a1; };
    for (const Case c : {Case{-1, 5}, Case{0, 0}, Case{1, 1}, Case{7, -7}}) {
        fixture_reset(ctx, FIXTURE_IMAGE);
        ctx.gpr[31] = kStop;
        ctx.gpr[4] = static_cast<uint32_t>(c.a0);
        ctx.gpr[5] = static_cast<uint32_t>(c.a1);
        call(sym("rom_branches"));
        uint32_t want = 0x100;
        if (c.a0 >= 0) want |= 1;
        if (c.a0 < 0) want |= 2;
        if (c.a0 > 0) want |= 4;
        if (c.a0 <= 0) want |= 8;
        if (c.a0 != c.a1) want |= 16;
        if (c.a0 == c.a1) want |= 32;
        EXPECT_EQ(ctx.gpr[2], want) << c.a0 << "," << c.a1;
        EXPECT_EQ(ctx.gpr[5], static_cast<uint32_t>(c.a0));
    }
}

TEST_F(Generated, SyscallServedInlineContinuesTheSameBlock) {
    const uint32_t f = sym("rom_syscall");
    EXPECT_EQ(call(f), kStop);
    EXPECT_EQ(ctx.gpr[2], 0x77u);
    EXPECT_EQ(g_fixture_log.syscalls, (std::vector<uint32_t>{f + 4, f + 16}));
    EXPECT_EQ(g_fixture_log.charges, std::vector<uint32_t>{35});  // one block, charged once
}

TEST_F(Generated, TrapsReportAndLeaveTheDestinationUnchanged) {
    const uint32_t f = sym("rom_traps");
    struct Case { uint32_t a0; const char* kind; uint32_t pc; uint32_t address; uint32_t code; };
    const Case cases[] = {
        {0, "overflow", f + 0x24, 0, 0},
        {1, "unaligned", f + 0x30, 0x80004002, 0},
        {2, "unaligned", f + 0x3C, 0x80004001, 0},
        {3, "break", f + 0x18, 0, 0x1C00},  // break 7, as after a divide-by-zero test
    };
    for (const Case& c : cases) {
        fixture_reset(ctx, FIXTURE_IMAGE);
        fixture_poke32(0x4000, 0xA5A5A5A5);
        ctx.gpr[4] = c.a0;
        ctx.gpr[5] = 0x80004000;
        ctx.gpr[2] = 0xDEAD;
        try {
            call(f);
            ADD_FAILURE() << "no trap for case " << c.a0;
        } catch (const FixtureTrap& t) {
            EXPECT_EQ(t.kind, c.kind);
            EXPECT_EQ(t.pc, c.pc);
            EXPECT_EQ(t.address, c.address);
            EXPECT_EQ(t.code, c.code);
        }
        EXPECT_EQ(ctx.gpr[2], 0xDEADu) << c.kind;
        EXPECT_EQ(fixture_peek32(0x4000), 0xA5A5A5A5u);
    }
}

TEST_F(Generated, CallAsTheLastInstructionReturnsIntoTheNextFunctionsEntry) {
    const uint32_t f = sym("rom_tail"), next = sym("rom_next");
    EXPECT_EQ(call(f), sym("rom_alu"));
    EXPECT_EQ(ctx.gpr[31], next);
    EXPECT_EQ(find(next & 0x1FFFFFFF), &VesBIOS_func_1FC00218);  // the entry row, not a stub
}

TEST_F(Generated, GuardedPatchRangeRunsOnlyWhileItsWordsMatchTheImage) {
    const uint32_t f = sym("k_entry");
    ctx.gpr[4] = 0x80000000;
    EXPECT_EQ(call(f), kStop);
    EXPECT_EQ(ctx.gpr[2], 33u);
    // RAM code charges one cycle an instruction: 3 + one load, each range word alone, then 3.
    EXPECT_EQ(g_fixture_log.charges, (std::vector<uint32_t>{5, 1, 1, 3}));
    EXPECT_EQ(g_fixture_log.checks, std::vector<uint32_t>{kStop});

    // A changed word: the guard stops before the first range instruction, uncharged.
    fixture_reset(ctx, FIXTURE_IMAGE);
    ctx.gpr[4] = 0x80000000;
    fixture_poke32(0x510, 0x24630063);
    EXPECT_EQ(call(f), 0x50Cu);
    EXPECT_EQ(ctx.gpr[2], 1u);
    EXPECT_EQ(g_fixture_log.charges, std::vector<uint32_t>{5});
    EXPECT_EQ(g_fixture_log.checks, std::vector<uint32_t>{0x50C});
    // The resume case of a range instruction goes through the guard too.
    g_fixture_log = FixtureLog{};
    EXPECT_EQ(call(f, 0xBFC1E4D4 + 0x10), 0x510u);
    EXPECT_TRUE(g_fixture_log.charges.empty());
    // Range instructions have no dispatch rows.
    EXPECT_EQ(find(0x50C), nullptr);
    EXPECT_EQ(find(0x510), nullptr);
}

TEST_F(Generated, KernelCodeResumesByItsRomFormAndKeysByItsRamForm) {
    const uint32_t f = sym("k_fill");
    ctx.gpr[4] = 0x80005000;
    ctx.gpr[5] = 0x5A;
    ctx.gpr[6] = 6;
    fixture_run(ctx, f, kStop);
    EXPECT_EQ(ctx.gpr[2], 0x80005000u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(g_fixture_ram[0x5000 + i], 0x5A);
    EXPECT_EQ(g_fixture_ram[0x5006], 0);
    // The loop head is a kernel stub: keyed by RAM address, named by the ROM KSEG1 form.
    const uint32_t loop = f + 0xC;
    EXPECT_EQ(find(loop), &VesBIOS_func_00000520_cont_BFC1E500);
    EXPECT_EQ(fixture_key(0xBFC1E500), loop);  // a jump into the ROM copy finds the same row
    EXPECT_EQ(fixture_key(0x80000000 + loop), loop);
}

TEST_F(Generated, RfeAndMfc0FollowTheKernelShapes) {
    ctx.cop0[12] = 0x3C;
    ctx.gpr[26] = 0x80001234;
    EXPECT_EQ(call(sym("k_rfe")), 0x80001234u);
    EXPECT_EQ(ctx.cop0[12], 0x3Fu);
    EXPECT_EQ(ctx.cop0[14], 0x3Cu);
    EXPECT_EQ(ctx.pending_load_reg, 8);
    EXPECT_EQ(ctx.pending_load_latency, 0u);
    EXPECT_EQ(g_fixture_log.rfe_marks, 1);
}

TEST_F(Generated, TableJumpWithKnownTargetsContinuesInsideTheFunction) {
    const uint32_t f = sym("k_switch");
    ASSERT_EQ(f, 0x554u);  // the layout's jrtable line names 0x56C, 0x574 and 0x57C
    for (uint32_t a0 : {0u, 1u}) {
        fixture_reset(ctx, FIXTURE_IMAGE);
        ctx.gpr[31] = kStop;
        ctx.gpr[4] = a0;
        EXPECT_EQ(call(f), kStop);  // one call: the table jump did not leave
        EXPECT_EQ(ctx.gpr[2], a0 ? 20u : 10u);
        EXPECT_EQ(g_fixture_log.checks, (std::vector<uint32_t>{a0 ? 0x57Cu : 0x574u, kStop}));
    }
    // A value outside the table leaves through the dispatcher as any jr does.
    fixture_reset(ctx, FIXTURE_IMAGE);
    fixture_poke32(0x584, 0x80001234);
    ctx.gpr[4] = 0;
    EXPECT_EQ(call(f), 0x80001234u);
}

TEST_F(Generated, PayloadRunsAtRamAndIsKeyedByItsImageAddress) {
    const uint32_t f = sym("p_entry");
    EXPECT_EQ(f, 0x80030000u);
    fixture_run(ctx, f, kStop);
    EXPECT_EQ(ctx.gpr[2], 43u);
    EXPECT_EQ(fixture_key(f), 0x1FC0A500u);
    EXPECT_EQ(find(0x1FC0A518), &VesBIOS_func_1FC0A500_cont_BFC0A518);
    EXPECT_EQ(fixture_key(0xA0030018), 0x1FC0A518u);  // KSEG1 alias of the return address
    EXPECT_EQ(fixture_key(0x80230018), 0x1FC0A518u);  // a RAM mirror
}

TEST_F(Generated, EntriesWithoutCodeGoToTheUnknownTarget) {
    fixture_call_row(ctx, 0x46A0);
    fixture_call_row(ctx, 0x1FC095F8);
    EXPECT_EQ(g_fixture_log.unknown, (std::vector<std::pair<uint32_t, uint32_t>>{
                                         {0xBFC22674u, 0x46A0u}, {0xBFC095F8u, 0x1FC095F8u}}));
    EXPECT_TRUE(g_fixture_log.charges.empty());
    EXPECT_EQ(g_psx_last_fn_entry, 0u);  // no entry bookkeeping
}

TEST(GeneratedTables, DispatchTableIsSortedAndFoundByBisection) {
    ASSERT_GT(dispatch_table_rows, 3u);
    EXPECT_EQ(VesBIOS_dispatch_rows, dispatch_table_rows);
    for (uint32_t i = 1; i < dispatch_table_rows; ++i) EXPECT_LT(dispatch_table[i - 1].key, dispatch_table[i].key);
    for (uint32_t i = 0; i < dispatch_table_rows; ++i) {
        EXPECT_EQ(dispatch_table[i].reserved, 0u);
        EXPECT_EQ(find(dispatch_table[i].key), dispatch_table[i].fn);
    }
    EXPECT_EQ(find(0x1FC00000), &VesBIOS_func_1FC00000);
    EXPECT_EQ(find(0x1FC00004), nullptr);  // between two rows
    EXPECT_EQ(dispatch_table[0].key, 0x500u);
    EXPECT_EQ(dispatch_table[dispatch_table_rows - 1].key, 0x1FC0A528u);  // p_double
}

TEST(GeneratedTables, KernelBodiesPatchRangesImageAndBackendRecords) {
    const PsxBiosBackend& b = VesBIOS_psx_bios_backend;
    EXPECT_EQ(b.image, &VesBIOS_psx_bios_image);
    EXPECT_EQ(b.dispatch, &VesBIOS_psx_dispatch);
    EXPECT_EQ(b.dispatch_call, &VesBIOS_psx_dispatch_call);
    // One body row per kernel row of the dispatch table, in the same order, then a zero row.
    std::vector<uint32_t> kernel_keys;
    for (uint32_t i = 0; i < dispatch_table_rows; ++i)
        if (dispatch_table[i].key >= 0x500 && dispatch_table[i].key < 0x4BA0) kernel_keys.push_back(dispatch_table[i].key);
    ASSERT_EQ(b.kernel_body_count, kernel_keys.size());
    for (uint32_t i = 0; i < b.kernel_body_count; ++i) {
        const PsxBiosKernelBody& row = b.kernel_bodies[i];
        EXPECT_EQ(row.entry, kernel_keys[i]);
        EXPECT_TRUE(row.entry >= row.body_start && row.entry < row.body_end);
    }
    EXPECT_EQ(b.kernel_bodies[b.kernel_body_count].entry, 0u);
    const PsxBiosKernelBody* fill = std::find_if(b.kernel_bodies, b.kernel_bodies + b.kernel_body_count,
                                                 [](const PsxBiosKernelBody& r) { return r.entry == 0x52C; });
    EXPECT_EQ(fill->body_start, 0x520u);
    EXPECT_EQ(fill->body_end, 0x544u);
    const PsxBiosKernelBody& last = b.kernel_bodies[b.kernel_body_count - 1];
    EXPECT_EQ(last.entry, 0x46A0u);  // the no-code entry: a one-word body
    EXPECT_EQ(last.body_end, 0x46A4u);
    ASSERT_EQ(b.kernel_patch_range_count, 1u);
    EXPECT_EQ(b.kernel_patch_ranges[0].start, 0x50Cu);
    EXPECT_EQ(b.kernel_patch_ranges[0].end, 0x514u);
    EXPECT_EQ(b.kernel_patch_ranges[1].start, 0u);

    const PsxBiosImage& img = VesBIOS_psx_bios_image;
    EXPECT_EQ(img.kbless_ram_lo, 0x500u);
    EXPECT_EQ(img.kbless_ram_hi, 0x4BA0u);
    EXPECT_EQ(img.kbless_rom_off, 0x1E4D4u);
    EXPECT_EQ(img.shell_entry_phys, 0x30000u);
    EXPECT_EQ(img.deliver_event_ret, 0u);
    EXPECT_EQ(img.size, 0x80000u);
    EXPECT_EQ(img.bundled, 1u);
    EXPECT_STREQ(img.image_id, "VESBIOS");
    std::vector<uint8_t> image;
    std::string err;
    ASSERT_TRUE(rc_read_image(FIXTURE_IMAGE, image, err)) << err;
    const RcImageDigest d = rc_image_digest(image);
    EXPECT_EQ(img.crc32, d.crc32);
    EXPECT_EQ(img.image_wordsum, d.wordsum);
    EXPECT_EQ(img.sha256, d.sha256_hex);
}

}  // namespace
