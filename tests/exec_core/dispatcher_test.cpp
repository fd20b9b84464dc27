// The dispatch loop: call-vector stubs, table keys, kernel bless, dispatch calls and bails.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/generated_code.h"
#include "runtime/core/load_accel.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "runtime/core/psx_segment_miss.h"
#include "runtime/core/traps.h"
#include "runtime/debug/fntrace.h"
#include "tests/exec_core/exec_fixture.h"
#include "tests/support/switches.h"

namespace {

using DispatcherTest = ExecCoreTest;

void record_and_return(CPUState* ctx) {
    g_trace.push_back(g_debug_current_func_addr);
    ctx->next_pc = 0;
}

// The bisection against std::lower_bound over synthetic tables from empty to beyond the generated
// table's size: every key, its neighbours 4 below and above, and keys beyond both ends.
TEST(DispatchSearch, FindsExactlyTheRowsLowerBoundFinds) {
    std::mt19937 rng(12345);
    for (const uint32_t n : {0u, 1u, 2u, 3u, 4u, 5u, 7u, 8u, 13u, 3989u, 3990u, 4000u, 4096u, 4097u}) {
        std::vector<PsxDispatchEntry> rows(n);
        uint32_t key = 0x1000;
        for (PsxDispatchEntry& r : rows) {
            r = PsxDispatchEntry{key, 0, nullptr};
            key += 4 * (1 + rng() % 16);  // aligned, irregular gaps, some of exactly 4
        }
        std::vector<uint32_t> probes = {0, 4, 0xFFC, 0xFFFFFFFCu, 0xFFFFFFFFu, key};
        for (const PsxDispatchEntry& r : rows) probes.insert(probes.end(), {r.key, r.key - 4, r.key + 4});
        for (const uint32_t k : probes) {
            const auto it = std::lower_bound(rows.begin(), rows.end(), k,
                                             [](const PsxDispatchEntry& r, uint32_t v) { return r.key < v; });
            const PsxDispatchEntry* want = it != rows.end() && it->key == k ? &*it : nullptr;
            ASSERT_EQ(psx_dispatch_rows_find(rows.data(), n, k), want) << "rows " << n << " key 0x" << std::hex << k;
        }
    }
}

TEST_F(DispatcherTest, VectorStubsAreEmulatedOnlyInTheirStandardForms) {
    struct Case {
        uint32_t pc;
        uint32_t words[4];
        uint32_t expect_t0;      // 0 = not emulated: the table row of 0xA0 runs instead
        uint32_t expect_reached; // key that ran next
    };
    const Case cases[] = {
        // lui t0, 0x8001 ; addiu t0, t0, 0x0100 ; jr t0 ; nop
        {0xB0, {0x3C088001, 0x25080100, 0x01000008, 0}, 0x80010100, kKeyRam10100},
        // KSEG0 form of 0xB0 with a negative low half: 0x80020000 - 0x8000; nothing claims the target
        {0x800000B0, {0x3C088002, 0x25088000, 0x01000008, 0}, 0x80018000, 0},
        // addiu t0, zero, 0x0600 ; jr t0 ; nop ; nop  (form B at 0xA0 through KSEG1)
        {0xA00000A0, {0x24080600, 0x01000008, 0, 0}, 0x600, kKeyKernel600},
        // a patched vector: not a stub, the table row at 0xA0 runs
        {0xA0, {0x3C088001, 0x25080100, 0x01000008, 0x12345678}, 0, kKeyTableA0},
    };
    set_handler(kKeyRam10100, record_and_return);
    set_handler(kKeyKernel600, record_and_return);
    set_handler(kKeyTableA0, record_and_return);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pc);
        g_trace.clear();
        g_cpu.gpr[8] = 0;
        for (int i = 0; i < 4; ++i) poke((c.pc & 0x1FFFFFFF) + 4 * i, c.words[i]);
        const uint64_t before = psx_get_cycle_count();
        psx_traps_env_reset();
        set_switch("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0");
        psx_dispatch_impl(&g_cpu, c.pc, 0);
        set_switch("PSX_FAIL_FAST_UNKNOWN_DISPATCH", nullptr);
        EXPECT_EQ(g_cpu.gpr[8], c.expect_t0);
        if (c.expect_reached) {
            ASSERT_EQ(g_trace.size(), 1u);
            EXPECT_EQ(g_trace[0], c.expect_reached);
        } else {
            EXPECT_TRUE(g_trace.empty());
        }
        if (c.expect_t0) { EXPECT_GT(psx_get_cycle_count(), before) << "a stub costs what running it costs"; }
    }
}

// The stub's steps keep the latency fields in registers between instructions; the clock, the
// latency state and the cache tags must end as the instructions fetched and stepped one by one
// leave them: with a load in flight, with cache misses that drop its overlap, and with a charge
// that reaches the devices' service.
TEST_F(DispatcherTest, AVectorStubCostsWhatItsInstructionsStepped) {
    struct Case {
        const char* what;
        int icache;             // g_psx_icache_active
        uint32_t service_in;    // cycles to the service deadline, 0 = far
        uint8_t latency_reg, left, pending;
        uint32_t cached = 0;    // leading words already in the cache
    };
    const Case cases[] = {
        {"quiet", 0, 0, 0, 0, 32},
        {"a load in flight with overlap", 0, 0, 3, 2, 8},
        {"cache misses", 1, 0, 3, 2, 8},
        {"a cache miss after the first word", 1, 0, 3, 2, 8, 1},
        {"the service deadline", 0, 2, 0, 0, 32},
    };
    const uint32_t words[4] = {0x3C088001, 0x25080100, 0x01000008, 0};
    for (int i = 0; i < 4; ++i) poke(0xB0 + 4 * i, words[i]);
    set_handler(kKeyRam10100, record_and_return);
    struct Seen {
        uint64_t clock;
        std::array<uint8_t, sizeof g_cpu.load_latency_left> latency;
        uint32_t latency_reg, last_load_reg, pending_load_reg, pending_load_latency;
        uint32_t tags[4];
        bool operator==(const Seen&) const = default;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Seen seen[2];
        for (int form = 0; form < 2; ++form) {
            g_psx_icache_active = c.icache;
            for (uint32_t w = 0; w < 4; ++w)  // 1 is never an aligned address: a miss
                g_psx_icache_tv[(0xB0 >> 2) + w] = w < c.cached ? 0xB0 + 4 * w : 1;
            std::memset(g_cpu.load_latency_left, 0, sizeof g_cpu.load_latency_left);
            g_cpu.latency_reg = c.latency_reg;
            g_cpu.load_latency_left[c.latency_reg] = c.left;
            g_cpu.pending_load_reg = c.pending;
            g_cpu.pending_load_latency = 5;
            psx_cyc_batch_flush();
            psx_next_service_cycle = c.service_in ? psx_cycle_count + c.service_in : ~0ull;
            const uint64_t start = psx_get_cycle_count();
            if (form == 0) {
                psx_dispatch_impl(&g_cpu, 0xB0, 0);
            } else {
                for (int i = 0; i < 4; ++i) {
                    psx_icache_fetch(&g_cpu, 0xB0 + 4 * i);
                    psx_cyc_step(&g_cpu, i < 3 ? 1u << 8 : 0);
                }
            }
            psx_cyc_batch_flush();
            seen[form].clock = psx_get_cycle_count() - start;
            std::memcpy(seen[form].latency.data(), g_cpu.load_latency_left, sizeof g_cpu.load_latency_left);
            seen[form].latency_reg = g_cpu.latency_reg;
            seen[form].last_load_reg = g_cpu.last_load_reg;
            seen[form].pending_load_reg = g_cpu.pending_load_reg;
            seen[form].pending_load_latency = g_cpu.pending_load_latency;
            std::memcpy(seen[form].tags, &g_psx_icache_tv[0xB0 >> 2], sizeof seen[form].tags);
        }
        EXPECT_TRUE(seen[0] == seen[1]) << "clock " << seen[0].clock << " against " << seen[1].clock;
        EXPECT_GE(seen[0].clock, 1u);
    }
    g_psx_icache_active = 0;
}

// Every PC is offered to the BIOS HLE hook, then the vector stubs, then the override hook, then the
// table; a hook that handles a PC returns to ra.
TEST_F(DispatcherTest, HooksAreAskedInTheirOrderAndAHandledPcReturnsToRa) {
    constexpr uint32_t kHle = 0x1000000, kOverride = 0x2000000;
    static uint32_t s_handled_by_override;
    s_handled_by_override = 0;
    g_psx_bios_hle_hook = [](CPUState*, uint32_t phys) {
        g_trace.push_back(kHle | phys);
        return 0;
    };
    g_psx_func_override_hook = [](CPUState*, uint32_t phys) {
        g_trace.push_back(kOverride | phys);
        return int(phys == s_handled_by_override);
    };
    set_handler(kKeyRam10100, record_and_return);
    set_handler(kKeyRam10200, [](CPUState*) { FAIL() << "the override handled this PC"; });
    const uint32_t stub[] = {0x3C088001, 0x25080100, 0x01000008, 0};  // lui/addiu t0 to 0x80010100; jr t0
    for (int i = 0; i < 4; ++i) poke(0xB0 + 4 * i, stub[i]);
    psx_dispatch_impl(&g_cpu, 0xB0, 0);
    EXPECT_EQ(g_trace, (std::vector<uint32_t>{kHle | 0xB0, kHle | 0x10100, kOverride | 0x10100, kKeyRam10100}));

    g_trace.clear();
    s_handled_by_override = 0x10200;
    g_cpu.gpr[31] = 0x80010100;
    psx_dispatch_impl(&g_cpu, 0x80010200, 0);
    EXPECT_EQ(g_trace, (std::vector<uint32_t>{kHle | 0x10200, kOverride | 0x10200, kHle | 0x10100,
                                              kOverride | 0x10100, kKeyRam10100}))
        << "handled by the override, then on at ra";
    g_psx_bios_hle_hook = nullptr;
    g_psx_func_override_hook = nullptr;
}

// The armed function-entry trace and the dispatch tail see every PC the loop dispatches, whatever
// runs it: a vector stub, a table row, the BIOS HLE hook, a nested dispatch call, the trap for a PC
// nothing claims.
TEST_F(DispatcherTest, AnArmedTraceSeesEveryDispatchedPcWhateverRunsIt) {
    const uint32_t stub[] = {0x3C088001, 0x25080100, 0x01000008, 0};  // lui/addiu t0 to 0x80010100; jr t0
    for (int i = 0; i < 4; ++i) poke(0xB0 + 4 * i, stub[i]);
    set_handler(kKeyRam10100, [](CPUState* ctx) {
        ctx->gpr[31] = 0x80010300;
        ctx->next_pc = 0x80010200;
    });
    g_psx_bios_hle_hook = [](CPUState*, uint32_t phys) { return int(phys == 0x10200); };
    set_handler(kKeyRam10300, [](CPUState* ctx) {
        ctx->gpr[31] = 0x80010500;
        psx_dispatch_impl(ctx, 0x80010400, 0x80010500);
        ctx->next_pc = 0x80018000;  // no row: the RAM path declines it, the trap takes it
    });
    set_handler(kKeyRam10400, [](CPUState* ctx) { ctx->next_pc = ctx->gpr[31]; });
    set_switch("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0");
    psx_traps_env_reset();
    arm_trace_of_every_dispatch();
    const uint64_t tail0 = g_disp_tail_seq;
    psx_dispatch_impl(&g_cpu, 0xB0, 0);
    set_switch("PSX_FAIL_FAST_UNKNOWN_DISPATCH", nullptr);
    g_psx_bios_hle_hook = nullptr;
    const std::vector<uint32_t> want = {0xB0, 0x80010100, 0x80010200, 0x80010300, 0x80010400, 0x80018000};
    EXPECT_EQ(traced_dispatch_pcs(), want);
    ASSERT_EQ(g_disp_tail_seq - tail0, want.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(g_disp_tail[(tail0 + i) & 0x7F].pc, want[i]) << i;
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

TEST_F(DispatcherTest, PcsFoldIntoTableKeys) {
    struct Case {
        uint32_t pc;
        uint32_t key;
    };
    const Case cases[] = {
        {0x80010000, kKeyRam10000},  // KSEG0 RAM
        {0x00210000, kKeyRam10000},  // a mirror of 2 MiB RAM
        {0xA0610000, kKeyRam10000},  // KSEG1 mirror
        {0x80030000, kKeyPayload},   // the RAM payload, keyed by its ROM address
        {0xBFC1E5D4, kKeyKernel600}, // the kernel image in ROM, keyed by its RAM address
        {0xBFC00000, kKeyRom00000},
    };
    for (const Case& c : cases) EXPECT_EQ(psx_dispatch_table_key(c.pc), c.key) << std::hex << c.pc;
    for (uint32_t i = 0; i < dispatch_table_rows; ++i) {
        EXPECT_NE(psx_dispatch_table_find(dispatch_table[i].key), nullptr);
        EXPECT_EQ(psx_dispatch_table_find(dispatch_table[i].key + 4), nullptr);
        EXPECT_EQ(psx_dispatch_table_find(dispatch_table[i].key - 4), nullptr);
    }

    set_handler(kKeyRom00000, record_and_return);
    set_handler(kKeyPayload, record_and_return);
    psx_dispatch_impl(&g_cpu, 0xBFC00000, 0);  // home segment: no miss
    psx_dispatch_impl(&g_cpu, 0x9FC00000, 0);  // KSEG0 form of a ROM function
    psx_dispatch_impl(&g_cpu, 0x80030000, 0);  // the payload's home
    EXPECT_EQ(g_trace, (std::vector<uint32_t>{kKeyRom00000, kKeyRom00000, kKeyPayload}));
    ASSERT_EQ(psx_segment_miss_total(), 1u);
    PsxSegmentMissRecord r;
    psx_segment_miss_get(&r, 0);
    EXPECT_EQ(r.pc, 0x9FC00000u);
    EXPECT_EQ(r.home, 0xBFC00000u);
    EXPECT_EQ(r.kind, 1u);
}

// The shell's rows of the RAM payload serve its addresses until the game starts; from then on only
// while RAM still holds the shell there, so that a game's executable loaded over it runs its own code.
TEST_F(DispatcherTest, APayloadRowRunsOnlyWhileRamHoldsTheShellOnceTheGameRuns) {
    set_handler(kKeyPayload, record_and_return);
    set_switch("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0");
    auto shell_word = [](uint32_t i) { return rom_word(kKeyPayload - 0x1FC00000 + 4 * i); };
    auto put_shell = [&] {
        for (uint32_t i = 0; i < 8; ++i) poke(0x30000 + 4 * i, shell_word(i));
    };
    put_shell();
    poke(0x30000, shell_word(0) ^ 0xFFu);  // not the shell's word, before the game runs: the row still serves
    psx_dispatch_impl(&g_cpu, 0x80030000, 0);
    EXPECT_EQ(g_trace, (std::vector<uint32_t>{kKeyPayload}));
    fntrace_mark_game_started(&g_cpu);
    put_shell();  // the shell still there
    psx_dispatch_impl(&g_cpu, 0x80030000, 0);
    EXPECT_EQ(g_trace.size(), 2u);
    // The game's own code there: its first word differs, or only a later one does (the first word of
    // the game's function is the shell's by chance, a common prologue).
    for (uint32_t differs : {0u, 1u, 7u}) {
        put_shell();
        poke(0x30000 + 4 * differs, shell_word(differs) ^ 0xFFu);
        psx_dispatch_impl(&g_cpu, 0x80030000, 0);
        EXPECT_EQ(g_trace.size(), 2u) << "the shell's row ran over the game's code (word " << differs << " differs)";
    }
    fntrace_restore_game_started(0);
    set_switch("PSX_FAIL_FAST_UNKNOWN_DISPATCH", nullptr);
}

TEST_F(DispatcherTest, AKernelFunctionRunsNativelyOnlyWhileItsBodyEqualsTheRom) {
    set_handler(kKeyKernel600, record_and_return);
    set_switch("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0");
    psx_dispatch_impl(&g_cpu, 0x600, 0);
    EXPECT_EQ(g_trace.size(), 1u);
    g_cpu.write_byte(0x624, 0xEE);  // inside the patch range: still the same body
    psx_dispatch_impl(&g_cpu, 0x600, 0);
    EXPECT_EQ(g_trace.size(), 2u);
    g_cpu.write_byte(0x610, 0xEE);  // the guest overwrote the body
    const uint64_t interpreted = g_dirty_ram_insns_run;
    psx_dispatch_impl(&g_cpu, 0x600, 0);
    EXPECT_EQ(g_trace.size(), 2u) << "an overwritten kernel function goes to the RAM path";
    // There the interpreter runs the word RAM holds (the fill's 0xE4DDD6CF, an swc1).
    EXPECT_GT(g_dirty_ram_insns_run, interpreted);
    set_switch("PSX_FAIL_FAST_UNKNOWN_DISPATCH", nullptr);
}

constexpr uint32_t kReturnPc = 0x80010300;

TEST_F(DispatcherTest, ADispatchCallReturnsWhenControlComesBackOnItsStack) {
    set_handler(kKeyRam10100, [](CPUState* ctx) {  // jr ra
        g_trace.push_back(1);
        ctx->next_pc = ctx->gpr[31];
    });
    set_handler(kKeyRam10300, record_and_return);
    g_cpu.gpr[31] = kReturnPc;
    psx_dispatch_impl(&g_cpu, 0x80010100, kReturnPc);
    EXPECT_EQ(g_trace, std::vector<uint32_t>{1});
    EXPECT_EQ(g_cpu.next_pc, 0u);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

TEST_F(DispatcherTest, ACallThatReturnsThroughAnotherFrameRaisesOneBail) {
    // The callee pops a frame it never pushed and returns to its caller's caller.
    set_handler(kKeyRam10100, [](CPUState* ctx) {
        ctx->gpr[29] += 0x20;
        ctx->gpr[31] = 0x80010500;
        ctx->next_pc = 0;
    });
    set_handler(kKeyRam10500, [](CPUState* ctx) {  // the caller's caller pops back and returns
        g_trace.push_back(kKeyRam10500);
        ctx->gpr[29] -= 0x20;
        ctx->next_pc = kReturnPc;
    });
    const uint64_t first = g_psx_bail_first, flattened = g_psx_bail_flattened;
    g_cpu.gpr[31] = kReturnPc;
    psx_dispatch_impl(&g_cpu, 0x80010100, kReturnPc);
    EXPECT_EQ(g_psx_bail_first - first, 1u);
    EXPECT_EQ(g_psx_bail_flattened - flattened, 1u);
    EXPECT_EQ(g_trace, std::vector<uint32_t>{kKeyRam10500}) << "the outermost loop continues at the real ra";
    EXPECT_EQ(g_psx_call_bail, 0);
}

TEST_F(DispatcherTest, ACallWhoseCalleeMovedItsStackIntoTheScratchpadCompletesOnRa) {
    set_handler(kKeyRam10100, [](CPUState* ctx) {
        ctx->gpr[29] = 0x1F8003F0;
        ctx->next_pc = ctx->gpr[31];
    });
    const uint64_t bails = g_psx_bail_first;
    g_cpu.gpr[31] = kReturnPc;
    psx_dispatch_impl(&g_cpu, 0x80010100, kReturnPc);
    EXPECT_EQ(g_cpu.next_pc, 0u);
    EXPECT_EQ(g_psx_bail_first, bails);
}

}  // namespace
