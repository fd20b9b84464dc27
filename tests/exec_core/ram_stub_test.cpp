// The unmapped-PC trap runs a RAM jump stub as the console runs it: every stub instruction's
// register write lands, the jump's delay slot runs (a load there keeps its delay), then the jump.
// Each case runs the same words twice from the same registers: as a stub the trap runs, and as
// ordinary code the interpreter runs. Both go on at an interpreted probe whose first instruction
// copies one register into s7 (so a load delay shows), then leave to a native row that records
// every register.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/traps.h"
#include "tests/exec_core/exec_fixture.h"
#include "tests/interp/mips_asm.h"
#include "tests/support/switches.h"

namespace {

using namespace mips;

constexpr uint32_t kStub = 0x80040000;      // no table row, and RAM the interpreter leaves alone
constexpr uint32_t kCode = 0x800A0000;      // RAM the interpreter runs
constexpr uint32_t kProbe = 0x800B8000;     // ORI and ADDIU of 0x8000 onto 0x800B differ
constexpr uint32_t kLowProbe = 0x00006000;  // reachable by an ADDIU from zero
constexpr uint32_t kTable = 0x800C0000;
constexpr uint32_t kTableProbe = 0x800D000C;  // entry 3 of a table at 0x800D0000
constexpr uint32_t kData = 0x800C1000;
constexpr uint32_t kDataWord = 0xA5A5A5A5;
constexpr uint32_t kRecorder = 0x80010000;  // the fixture's native row at key 0x10000

std::array<uint32_t, 32> s_seen;  // the registers as the recorder found them

struct Case {
    const char* name;
    std::vector<uint32_t> words;
    uint32_t watched;      // the register the probe's first instruction copies into s7
    uint32_t first_sight;  // its value there
    std::vector<std::pair<uint32_t, uint32_t>> after;  // registers when the recorder runs
};

class RamStubDelaySlot : public ExecCoreTest {
protected:
    void SetUp() override {
        ExecCoreTest::SetUp();
        dir_ = temp_dir();
        ASSERT_EQ(chdir(dir_.c_str()), 0);
        set_handler(kKeyRam10000, [](CPUState* ctx) {
            for (int r = 0; r < 32; ++r) s_seen[r] = ctx->gpr[r];
            ctx->next_pc = 0;
        });
        poke(kTable + 4 * 3 + 4, kProbe);  // entry 3, plus the load's offset 4
        poke(kData, kDataWord);
    }

    // The words, then zeros over what a longer case left.
    static void place(uint32_t address, const std::vector<uint32_t>& words) {
        for (uint32_t i = 0; i < 10; ++i) poke(address + 4 * i, i < words.size() ? words[i] : 0);
    }

    static void start_registers() {
        for (uint32_t& r : g_cpu.gpr) r = 0;
        g_cpu.gpr[sp] = 0x801FFF00;
        g_cpu.gpr[a0] = kData;
        g_cpu.gpr[v0] = 3;  // the jump table's index
        g_cpu.gpr[v1] = 0xF0000000;
        g_cpu.gpr[s5] = 4;
        g_cpu.gpr[t0] = 0x11111111;
        g_cpu.gpr[t2] = kProbe;
        g_cpu.gpr[s2] = 0x22222222;
        g_cpu.next_pc = 0;
        dirty_ram_ld_delay_discard();
        s_seen.fill(0xDEADBEEF);
    }

    // The stub at an unclaimed PC: the trap runs it, the dispatcher goes on where it jumped.
    static std::array<uint32_t, 32> run_as_stub(const std::vector<uint32_t>& words) {
        place(kStub, words);
        start_registers();
        psx_unknown_dispatch(&g_cpu, kStub, kStub & 0x1FFFFFFF);
        EXPECT_NE(g_cpu.next_pc, 0u) << "the stub was not emulated";
        if (g_cpu.next_pc) psx_dispatch_impl(&g_cpu, g_cpu.next_pc, 0);
        return s_seen;
    }

    static std::array<uint32_t, 32> run_as_code(const std::vector<uint32_t>& words) {
        place(kCode, words);
        start_registers();
        psx_dispatch_impl(&g_cpu, kCode, 0);
        return s_seen;
    }

    std::string crash_report() const {
        std::ifstream in(dir_ + "/psx_crash.txt");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string dir_;
};

TEST_F(RamStubDelaySlot, EveryStubFormEndsAsTheSameCodeRunAsOrdinaryCode) {
    const Case cases[] = {
        {"j, srlv in the delay slot", {j(kProbe), srlv(s2, v1, s5)}, s2, 0x0F000000, {{s2, 0x0F000000}}},
        {"jr, a load in the delay slot", {jr(t2), lw(t0, 0, a0)}, t0, 0x11111111, {{t0, kDataWord}}},
        {"jr, the delay slot rewrites the jump register", {jr(t2), addiu(t2, t2, 4)}, t2, kProbe + 4, {}},
        {"lui/ori/jr, the delay slot reads the built address",
         {lui(t2, 0x800B), ori(t2, t2, 0x8000), jr(t2), addu(s2, t2, s5)},
         s2, kProbe + 4, {{t2, kProbe}}},
        {"lui/addiu/jr, a load in the delay slot",
         {lui(t2, 0x800C), addiu(t2, t2, -0x8000), jr(t2), lw(s2, 0, a0)},
         s2, 0x22222222, {{t2, kProbe}, {s2, kDataWord}}},
        {"jump table, the delay slot reads the loaded entry",
         {lui(t2, 0x800C), addiu(t2, t2, 0), sll(t3, v0, 2), addu(t2, t2, t3), lw(t2, 4, t2), nop, jr(t2),
          or_(s2, t2, zero)},
         s2, kProbe, {{t2, kProbe}, {t3, 12}}},
        // Without the no-op the jump reads its register in the load's delay, as the console does:
        // it goes to the entry's own address, and only its delay slot sees the loaded word.
        {"jump table without the no-op, the jump in the load's delay",
         {lui(t2, 0x800D), addiu(t2, t2, 0), sll(t3, v0, 2), addu(t2, t2, t3), lw(t2, 4, t2), jr(t2),
          or_(s2, t2, zero)},
         t2, j(kRecorder), {{s2, j(kRecorder)}, {t3, 12}}},
        {"BIOS call, the function number in the delay slot",
         {addiu(t2, zero, int16_t(kLowProbe)), jr(t2), addiu(t1, zero, 0x3D)},
         t1, 0x3D, {{t2, kLowProbe}}},
        {"BIOS call, another instruction in the delay slot",
         {addiu(t2, zero, int16_t(kLowProbe)), jr(t2), sll(t1, v0, 4)},
         t1, 0x30, {{t2, kLowProbe}}},
        // A no-op delay slot goes where it always went and changes nothing but the stub's own writes.
        {"j, a no-op delay slot", {j(kProbe), nop}, s2, 0x22222222, {{t0, 0x11111111}}},
        {"lui/addiu/jr, a no-op delay slot", {lui(t2, 0x800C), addiu(t2, t2, -0x8000), jr(t2), nop},
         t2, kProbe, {{s2, 0x22222222}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint32_t at : {kProbe, kLowProbe, kTableProbe}) place(at, {or_(s7, c.watched, zero), j(kRecorder), nop});
        const std::array<uint32_t, 32> code = run_as_code(c.words);
        const std::array<uint32_t, 32> stub = run_as_stub(c.words);
        ASSERT_EQ(code[0], 0u) << "the ordinary run never reached the recorder";
        EXPECT_EQ(code[s7], c.first_sight) << "the interpreter's own result";
        for (int r = 1; r < 32; ++r) EXPECT_EQ(stub[r], code[r]) << "r" << r;
        for (auto [r, v] : c.after) EXPECT_EQ(stub[r], v) << "r" << r;
    }
}

TEST_F(RamStubDelaySlot, AStubWhoseDelaySlotCannotRunIsNotEmulated) {
    // A branch in the jump's delay slot: the interpreter refuses it, so nothing of the stub stands.
    place(kStub, {lui(t2, 0x800C), ori(t2, t2, 0x1234), jr(t2), beq(zero, zero, 4)});
    set_switch("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0");
    psx_traps_env_reset();
    start_registers();
    g_pc0_reason = 0;
    psx_unknown_dispatch(&g_cpu, kStub, kStub & 0x1FFFFFFF);
    EXPECT_EQ(g_cpu.next_pc, 0u);
    EXPECT_EQ(g_pc0_reason, 4u) << "dropped as an unknown PC";
    EXPECT_EQ(g_cpu.gpr[t2], kProbe) << "the stub's own writes are undone";
    set_switch("PSX_FAIL_FAST_UNKNOWN_DISPATCH", nullptr);
    psx_traps_env_reset();
    EXPECT_EXIT(psx_unknown_dispatch(&g_cpu, kStub, kStub & 0x1FFFFFFF), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(crash_report().rfind("FAIL-FAST unknown dispatch: addr=0x80040000", 0), 0u) << crash_report();
}

}  // namespace
