// BIOS HLE over a synthetic event-control-block table in guest RAM, the boot skip, the HLE ring and
// the plan. The BIOS backend is a stand-in whose dispatch call records the handler calls.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "runtime/core/bios_hle.h"
#include "runtime/core/bios_hle_plan.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/debug/diagnostics.h"
#include "runtime/native/bios_registry.h"
#include "tests/memory/bios_image.h"

namespace {

constexpr uint32_t kTable = 0x80001000;
constexpr uint32_t kTrampoline = 0x80001F00;
constexpr uint32_t kShell = 0x30000;

struct HandlerCall {
    uint32_t pc, return_pc, ra;
    int phase;
};
std::vector<HandlerCall> g_handler_calls;

void no_dispatch(CPUState*, uint32_t) {}
uintptr_t record_dispatch_call(CPUState* ctx, uint32_t pc, uint32_t return_pc) {
    g_handler_calls.push_back({pc, return_pc, ctx->gpr[31], g_exec_phase});
    ctx->gpr[4] = 0xDEAD;  // the handler may clobber argument registers
    return 0;
}

const PsxBiosImage kImage{0x500, 0x8800, 0x10000, kShell, kTrampoline, 0x80000, 0, 0, "", "TESTBIOS", 0, 0};
const PsxBiosBackend kBackend{&kImage, no_dispatch, record_dispatch_call, nullptr, 0, 0, nullptr, 0, 0};

class BiosHle : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        memory_init_with_test_bios("vessik_hle_");
        psx_cycles_reset_for_boot();
        ASSERT_EQ(psx_bios_activate(&kBackend), 1);
    }
    void SetUp() override {
        psx_bios_image = kImage;
        psx_bios_hle_configure(1, 0);
        ctx = CPUState{};
        psx_cpu_attach_bus(&ctx);
        ctx.gpr[31] = 0x80050000;
        g_handler_calls.clear();
        set_table(kTable, 4);
        for (uint32_t i = 0; i < 4; ++i) set_evcb(i, 0, PSX_EVENT_DISABLED, 0, 0, 0);
    }
    void TearDown() override { psx_bios_hle_configure(0, 0); }

    static void set_table(uint32_t base, uint32_t count) {
        psx_host_write_word(PSX_EVCB_TABLE_PTR, base);
        psx_host_write_word(PSX_EVCB_TABLE_SIZE, count * PSX_EVCB_SIZE);
    }
    static void set_evcb(uint32_t i, uint32_t cls, uint32_t status, uint32_t spec, uint32_t mode, uint32_t handler) {
        const uint32_t e = kTable + i * PSX_EVCB_SIZE;
        psx_host_write_word(e + PSX_EVCB_CLASS, cls);
        psx_host_write_word(e + PSX_EVCB_STATUS, status);
        psx_host_write_word(e + PSX_EVCB_SPEC, spec);
        psx_host_write_word(e + PSX_EVCB_MODE, mode);
        psx_host_write_word(e + PSX_EVCB_HANDLER, handler);
    }
    static uint32_t field(uint32_t i, uint32_t offset) { return psx_read_word(kTable + i * PSX_EVCB_SIZE + offset); }

    // Calls B-function fn through the hook: returns whether it was handled and the cycles it took.
    int call_b(uint32_t fn, uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0, uint64_t* cycles = nullptr) {
        ctx.gpr[9] = fn;
        ctx.gpr[4] = a0;
        ctx.gpr[5] = a1;
        ctx.gpr[6] = a2;
        ctx.gpr[7] = a3;
        const uint64_t before = psx_get_cycle_count();
        const int handled = bios_hle_dispatch(&ctx, 0xB0);
        if (cycles) *cycles = psx_get_cycle_count() - before;
        return handled;
    }
    uint32_t v0() const { return ctx.gpr[2]; }

    CPUState ctx{};
};

TEST_F(BiosHle, OpenEventTakesTheFirstFreeBlock) {
    uint64_t cycles = 0;
    ASSERT_EQ(call_b(0x08, 0xF0000003, 0x20, 0x2000, 0, &cycles), 1);
    EXPECT_EQ(v0(), 0xFFFFFFFFu);  // all four in use
    EXPECT_EQ(cycles, 40u + 6 * 4);

    set_evcb(2, 0, PSX_EVENT_FREE, 0, 0, 0);
    ASSERT_EQ(call_b(0x08, 0xF0000003, 0x20, 0x1000, 0x80012340, &cycles), 1);
    EXPECT_EQ(v0(), 0xF1000002u);
    EXPECT_EQ(cycles, 58u);
    EXPECT_EQ(field(2, PSX_EVCB_CLASS), 0xF0000003u);
    EXPECT_EQ(field(2, PSX_EVCB_SPEC), 0x20u);
    EXPECT_EQ(field(2, PSX_EVCB_MODE), 0x1000u);
    EXPECT_EQ(field(2, PSX_EVCB_HANDLER), 0x80012340u);
    EXPECT_EQ(field(2, PSX_EVCB_STATUS), PSX_EVENT_DISABLED);
}

TEST_F(BiosHle, TestEnableDisableAndCloseActOnTheHandlesBlock) {
    struct Step {
        uint32_t fn, handle, status_before, v0, status_after, cycles;
    };
    const Step steps[] = {
        {0x0B, 0xF1000001, PSX_EVENT_READY, 1, PSX_EVENT_ENABLED, 40},   // TestEvent re-arms a ready event
        {0x0B, 0xF1000001, PSX_EVENT_ENABLED, 0, PSX_EVENT_ENABLED, 40},  // a second test finds nothing
        {0x0C, 0xF1000001, PSX_EVENT_FREE, 1, PSX_EVENT_FREE, 40},        // EnableEvent leaves a closed event closed
        {0x0C, 0xF1000001, PSX_EVENT_DISABLED, 1, PSX_EVENT_ENABLED, 40},
        {0x0D, 0xF1000001, PSX_EVENT_READY, 1, PSX_EVENT_DISABLED, 40},
        {0x09, 0xF1000001, PSX_EVENT_ENABLED, 1, PSX_EVENT_FREE, 36},
    };
    for (const Step& s : steps) {
        psx_host_write_word(kTable + PSX_EVCB_SIZE + PSX_EVCB_STATUS, s.status_before);
        uint64_t cycles = 0;
        ASSERT_EQ(call_b(s.fn, s.handle, 0, 0, 0, &cycles), 1) << std::hex << s.fn;
        EXPECT_EQ(v0(), s.v0) << std::hex << s.fn;
        EXPECT_EQ(field(1, PSX_EVCB_STATUS), s.status_after) << std::hex << s.fn;
        EXPECT_EQ(cycles, s.cycles) << std::hex << s.fn;
    }
    EXPECT_EQ(field(0, PSX_EVCB_STATUS), PSX_EVENT_DISABLED);  // other blocks untouched
    EXPECT_EQ(field(2, PSX_EVCB_STATUS), PSX_EVENT_DISABLED);
}

TEST_F(BiosHle, DeliverEventMarksOrCallsMatchingEnabledEvents) {
    set_evcb(0, 0xF0000001, PSX_EVENT_ENABLED, 0x4, PSX_EVENT_MODE_MARK, 0);
    set_evcb(1, 0xF0000001, PSX_EVENT_ENABLED, 0x4, PSX_EVENT_MODE_CALL, 0x80012000);
    set_evcb(2, 0xF0000001, PSX_EVENT_DISABLED, 0x4, PSX_EVENT_MODE_MARK, 0);  // not waiting
    set_evcb(3, 0xF0000001, PSX_EVENT_ENABLED, 0x8, PSX_EVENT_MODE_MARK, 0);   // other spec
    g_exec_phase = 0;
    uint64_t cycles = 0;
    ASSERT_EQ(call_b(0x07, 0xF0000001, 0x4, 0, 0, &cycles), 1);
    EXPECT_EQ(v0(), 0u);
    EXPECT_EQ(cycles, 36u + 12 * 4);
    EXPECT_EQ(field(0, PSX_EVCB_STATUS), PSX_EVENT_READY);
    EXPECT_EQ(field(1, PSX_EVCB_STATUS), PSX_EVENT_ENABLED);
    EXPECT_EQ(field(2, PSX_EVCB_STATUS), PSX_EVENT_DISABLED);
    EXPECT_EQ(field(3, PSX_EVCB_STATUS), PSX_EVENT_ENABLED);
    ASSERT_EQ(g_handler_calls.size(), 1u);
    EXPECT_EQ(g_handler_calls[0].pc, 0x80012000u);
    EXPECT_EQ(g_handler_calls[0].return_pc, kTrampoline);
    EXPECT_EQ(g_handler_calls[0].ra, kTrampoline);
    EXPECT_EQ(g_handler_calls[0].phase, 3);
    EXPECT_EQ(ctx.gpr[31], 0x80050000u);  // ra and phase put back
    EXPECT_EQ(g_exec_phase, 0);
}

TEST_F(BiosHle, LeavesTheBiosAloneWithoutATableOrForOtherFunctions) {
    struct Case {
        uint32_t table, count, fn;
    };
    const Case cases[] = {{0, 4, 0x0B}, {kTable, 0, 0x0B}, {kTable, 4097, 0x0B}, {kTable, 4, 0x0A}, {kTable, 4, 0x3F}};
    for (const Case& c : cases) {
        set_table(c.table, c.count);
        ctx.gpr[2] = 0x5555;
        EXPECT_EQ(call_b(c.fn, 0xF1000000), 0) << c.table << " " << c.count << " " << c.fn;
        EXPECT_EQ(v0(), 0x5555u);
        const PsxHleRingEntry* e = psx_hle_ring_entry(psx_hle_ring_seq() - 1);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->handled, 0);
        EXPECT_EQ(e->function, c.fn);
    }
    // The A- and C-vectors are only recorded.
    set_table(kTable, 4);
    ctx.gpr[9] = 0x44;
    EXPECT_EQ(bios_hle_dispatch(&ctx, 0xA0), 0);
    EXPECT_EQ(psx_hle_ring_entry(psx_hle_ring_seq() - 1)->vector, 0xA0u);
    EXPECT_EQ(bios_hle_dispatch(&ctx, 0xC0), 0);
    EXPECT_EQ(psx_hle_ring_entry(psx_hle_ring_seq() - 1)->vector, 0xC0u);
    const uint64_t seq = psx_hle_ring_seq();
    EXPECT_EQ(bios_hle_dispatch(&ctx, 0x80), 0);  // any other PC: not even recorded
    EXPECT_EQ(bios_hle_dispatch(&ctx, 0x1FC00000), 0);
    EXPECT_EQ(psx_hle_ring_seq(), seq);
}

TEST_F(BiosHle, HandlesOutsideTheTableStayInsideGuestRam) {
    // The index is not checked against the count (the guest sees what the kernel would do), but an
    // EvCB address that leaves RAM is neither read nor written.
    const uint32_t top = 0x807FFFE4;  // last block of the 8 MiB window
    set_table(top, 1);
    for (uint32_t handle : {0xF100FFFFu, 0xF1000001u, 0xF1000002u}) {
        EXPECT_EQ(call_b(0x09, handle), 1);
        EXPECT_EQ(call_b(0x0C, handle), 1);
        EXPECT_EQ(call_b(0x0B, handle), 1);
        EXPECT_EQ(v0(), 0u);
    }
    set_table(0x9FC00000, 1);  // a table pointing at the ROM: reads nothing, writes nothing
    EXPECT_EQ(call_b(0x08, 1, 2, 3, 4), 1);
    EXPECT_EQ(v0(), 0xF1000000u);  // reads as free; the write went nowhere
    EXPECT_EQ(psx_read_word(0x9FC00004), 0xB1050001u);
}

// The game's start is never taken back in a process, so the test runs in a fresh one (threadsafe
// style re-executes the binary) and reports its first failed check as the exit code.
TEST_F(BiosHle, ShellIsSkippedOnceAndNeverAfterTheGameStarted) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto check = [&]() -> int {
        psx_bios_hle_configure(0, 1);
        if (psx_bios_hle_enabled() != 0 || psx_bios_hle_boot_skip_enabled() != 1) return 2;
        if (psx_bios_hle_boot_turbo_active() != 1) return 3;
        if (g_psx_bios_hle_hook != bios_hle_dispatch) return 4;
        ctx.gpr[2] = 7;
        if (bios_hle_dispatch(&ctx, kShell) != 1 || v0() != 0) return 5;
        if (psx_hle_ring_entry(psx_hle_ring_seq() - 1)->handled != 2) return 6;
        if (psx_hle_ring_entry(psx_hle_ring_seq() - 1)->vector != kShell) return 7;
        if (bios_hle_dispatch(&ctx, kShell) != 0) return 8;
        psx_bios_hle_configure(0, 1);  // a new configuration may skip again, until the game starts
        fntrace_mark_game_started();
        if (psx_bios_hle_boot_turbo_active() != 0) return 9;
        return bios_hle_dispatch(&ctx, kShell) == 0 ? 0 : 10;
    };
    EXPECT_EXIT(std::_Exit(check()), ::testing::ExitedWithCode(0), "");
}

TEST_F(BiosHle, ConfigureFollowsWhatTheImageOffers) {
    struct Case {
        uint32_t trampoline, shell;
        int call_hle, boot_skip;
        int enabled, skip_armed;
        bool hooked;
        const char* name;
    };
    const Case cases[] = {
        {kTrampoline, kShell, 1, 1, 1, 1, true, "HLE (LLE fallback)"},
        {0, kShell, 1, 1, 0, 1, true, "LLE (recompiled BIOS)"},  // the built-in image: no trampoline
        {0, kShell, 1, 0, 0, 0, false, "LLE (recompiled BIOS)"},
        {kTrampoline, 0, 1, 1, 1, 0, true, "HLE (LLE fallback)"},
        {kTrampoline, kShell, 0, 0, 0, 0, false, "LLE (recompiled BIOS)"},
    };
    for (const Case& c : cases) {
        psx_bios_image.deliver_event_ret = c.trampoline;
        psx_bios_image.shell_entry_phys = c.shell;
        psx_bios_hle_configure(c.call_hle, c.boot_skip);
        EXPECT_EQ(psx_bios_hle_enabled(), c.enabled);
        EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), c.skip_armed);
        EXPECT_EQ(g_psx_bios_hle_hook != nullptr, c.hooked);
        EXPECT_STREQ(psx_bios_hle_backend_name(), c.name);
    }
    // With call HLE off the event functions stay with the recompiled BIOS.
    psx_bios_image = kImage;
    psx_bios_image.deliver_event_ret = 0;
    psx_bios_hle_configure(1, 1);
    set_evcb(1, 0, PSX_EVENT_READY, 0, 0, 0);
    EXPECT_EQ(call_b(0x0B, 0xF1000001), 0);
    EXPECT_EQ(field(1, PSX_EVCB_STATUS), PSX_EVENT_READY);
}

TEST_F(BiosHle, QuietDispatchesAndTheRing) {
    EXPECT_EQ(psx_bios_hle_dispatch_quiet(0x80010000), 1);
    EXPECT_EQ(psx_bios_hle_dispatch_quiet(0xB0), 0);
    EXPECT_EQ(psx_bios_hle_dispatch_quiet(0x80030000), 0);  // the shell entry
    psx_bios_hle_configure(0, 0);
    EXPECT_EQ(g_psx_bios_hle_hook, nullptr);
    EXPECT_EQ(psx_bios_hle_dispatch_quiet(0xB0), 1);
    g_psx_bios_hle_hook = [](CPUState*, uint32_t) { return 0; };
    EXPECT_EQ(psx_bios_hle_dispatch_quiet(0x80010000), 0);
    psx_bios_hle_configure(1, 0);

    // Eight identical calls in a row are one entry counted eight times.
    const uint64_t seq = psx_hle_ring_seq();
    set_evcb(0, 0, PSX_EVENT_ENABLED, 0, 0, 0);
    for (int i = 0; i < 8; ++i) ASSERT_EQ(call_b(0x0B, 0xF1000000), 1);
    ASSERT_EQ(psx_hle_ring_seq(), seq + 1);
    const PsxHleRingEntry* e = psx_hle_ring_entry(seq);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->repeat, 8u);
    EXPECT_EQ(e->vector, 0xB0u);
    EXPECT_EQ(e->function, 0x0Bu);
    EXPECT_EQ(e->handled, 1);
    EXPECT_EQ(e->a[0], 0xF1000000u);
    EXPECT_GT(e->last_cycle, e->first_cycle);
    EXPECT_EQ(psx_hle_ring_entry(seq + 1), nullptr);
    call_b(0x0B, 0xF1000000, 0x77);  // other arguments: a new entry
    EXPECT_EQ(psx_hle_ring_seq(), seq + 2);
}

TEST(BiosHlePlan, OutputsFromTheSixInputs) {
    struct Case {
        PsxBiosHlePlanIn in;
        PsxBiosHlePlanOut out;
    };
    const Case cases[] = {
        // requested, keep intro, fast boot, trampoline, shell, permitted
        {{1, 0, 0, 0, 1, 1}, {0, 1, 1, 0}},  // the built-in image: no call HLE, but the skip works
        {{1, 0, 0, 1, 1, 1}, {1, 1, 0, 0}},
        {{1, 1, 0, 1, 1, 1}, {1, 0, 0, 0}},  // intro kept, no fast boot: no skip considered
        {{0, 0, 1, 0, 0, 1}, {0, 0, 0, 1}},  // fast boot on an image without a shell entry
        {{0, 0, 1, 0, 1, 0}, {0, 0, 0, 0}},  // skip not permitted
        {{0, 0, 0, 1, 1, 1}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        PsxBiosHlePlanOut out{9, 9, 9, 9};
        EXPECT_EQ(psx_bios_hle_plan(&out, &c.in), &out);
        EXPECT_EQ(out.call_hle, c.out.call_hle);
        EXPECT_EQ(out.boot_skip, c.out.boot_skip);
        EXPECT_EQ(out.call_hle_unavailable, c.out.call_hle_unavailable);
        EXPECT_EQ(out.boot_skip_unavailable, c.out.boot_skip_unavailable);
    }
}

}  // namespace
