// The guest interface of mods: memory writes and their drop rule under the own-view netplay plan,
// host RAM writes, guest calls (charged and uncharged), uploads into sound RAM and VRAM, the command
// registry, the statistics counters and the current plugin's resources.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/devices/spu.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/textures/hd_textures.h"
#include "runtime/mods/mod_commands.h"
#include "runtime/mods/mod_guest_api.h"
#include "runtime/mods/mod_host_output_bus.h"
#include "runtime/mods/mod_runtime_hooks.h"
#include "runtime/mods/mod_runtime_record.h"
#include "runtime/native/bios_registry.h"
#include "tests/support/test_files.h"

namespace {

using VessikV4::ModResolution;
using VessikV4::RuntimeMods;

// The record is shared by the process, so a test that edits it relies on the fixture to put it
// back.
RuntimeMods& rt() { return VessikV4::mod_runtime_state(); }

// Sets up guest memory once and saves the session plan around each test. RAM is not cleared
// between tests, so each test writes the bytes it goes on to check.
class ModGuestApi : public ::testing::Test {
protected:
    // Runs once for each suite, and so again for ModGuestCall, which inherits it. The BIOS image
    // is 512 KiB of zeros, enough for memory_init because no test here runs BIOS code.
    static void SetUpTestSuite() {
        TempDir d;
        memory_init(d.write("bios.bin", std::string(512 * 1024, '\0')).c_str());
    }
    void SetUp() override {
        // A full copy, because some tests replace the whole plan and others write into it.
        saved_ = rt().plan;
        rt().netplay_own_features = false;
        rt().current_plugin = nullptr;
    }
    void TearDown() override {
        rt().netplay_own_features = false;
        // Cleared before the plan is put back, since current_plugin may point into the plugin list
        // that the next line replaces.
        rt().current_plugin = nullptr;
        rt().plan = saved_;
        rt().initialized = false;
    }
    // Reads through the guest's byte path, so the result is what guest code would see at these
    // addresses.
    static std::vector<uint8_t> ram(uint32_t address, size_t n) {
        std::vector<uint8_t> out;
        for (size_t i = 0; i < n; ++i) out.push_back(psx_read_byte(address + uint32_t(i)));
        return out;
    }
    // Host stores into RAM by width since start (byte, half, word).
    static std::vector<uint64_t> ram_stores() {
        // The counters run from the start of the process, so a single reading means little. Tests
        // take one before and one after and compare the difference.
        uint64_t s[3][4][3];
        psx_memory_get_width_stats(s);
        return {s[2][0][0], s[2][0][1], s[2][0][2]};
    }

private:
    ModResolution saved_;
};

// ---- Memory -------------------------------------------------------------------------------------

TEST_F(ModGuestApi, HostRamWriteGoesBytesThenWordsThenBytes) {
    std::vector<uint8_t> bytes(9);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(0xA0 + i);
    // Cleared before the counters are read, so these sixteen stores are not part of the
    // difference.
    for (uint32_t i = 0; i < 16; ++i) psx_host_write_byte(0x80010000 + i, 0);
    const std::vector<uint64_t> before = ram_stores();
    // From offset 1 the nine bytes split into 1 to 3, the aligned word 4 to 7, and 8 to 9. The
    // last two go as single bytes although a halfword would hold them.
    ASSERT_EQ(psx_mod_host_write_ram(0x80010001, bytes.data(), 9), 1);
    const std::vector<uint64_t> after = ram_stores();
    EXPECT_EQ(after[0] - before[0], 5u) << "3 bytes up to the word boundary, 2 after the word";
    EXPECT_EQ(after[1] - before[1], 0u);
    EXPECT_EQ(after[2] - before[2], 1u);
    // Eleven bytes cover the nine written and one on each side, which must stay 0.
    std::vector<uint8_t> expected(11, 0);
    std::copy(bytes.begin(), bytes.end(), expected.begin() + 1);
    EXPECT_EQ(ram(0x80010000, 11), expected);

    // The address is judged even for a length of 0: 0xC0000000 is refused there, while a RAM
    // address with no data and no length succeeds. The end of the range counts too, so 4 bytes fit
    // at 0x801FFFFC and 5 do not.
    struct Case {
        uint32_t address;
        const void* data;
        uint32_t length;
        int expected;
    } cases[] = {
        {0x80010000, nullptr, 4, 0},                  // no bytes for a length
        {0x80010000, nullptr, 0, 1},                  // nothing to write
        {0xC0000000, bytes.data(), 1, 0},             // kernel segment
        {0xC0000000, nullptr, 0, 0},                  // still no guest RAM, however short
        {0x80200001, bytes.data(), 0, 0},
        {0x801FFFFC, bytes.data(), 4, 1},             // the last word of RAM
        {0x801FFFFC, bytes.data(), 5, 0},             // one byte past RAM
        {0x80200000, bytes.data(), 1, 0},             // a mirror beyond the RAM size
        {0x1F800000, bytes.data(), 4, 0},             // the scratchpad is not RAM
    };
    for (const Case& c : cases)
        EXPECT_EQ(psx_mod_host_write_ram(c.address, c.data, c.length), c.expected) << std::hex << c.address;
}

TEST_F(ModGuestApi, DmaWritesLandInRamAsCdromData) {
    // Starts from an empty dirty bitmap, so the mark checked below must come from this DMA write.
    dirty_ram_set_bitmap_words(nullptr, 0);
    const uint8_t words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(psx_mod_dma_write_ram(0x80034000, words, 8, -1), 1);
    EXPECT_EQ(ram(0x80034000, 8), std::vector<uint8_t>(words, words + 8));
    EXPECT_TRUE(dirty_ram_is_dirty(0x80034000)) << "code placed by DMA";
    // The first four rows are an address off a word boundary, a length that is no multiple of 4,
    // the kernel segment, and a range whose second word lies past the end of RAM.
    struct Case {
        uint32_t address, length;
    } refused[] = {{0x80034002, 8}, {0x80034000, 6}, {0xC0034000, 8}, {0x801FFFFC, 8},
                   // Not RAM: the DMA path would fold these onto the low RAM that holds the kernel.
                   {0x80834000, 8}, {0x9F034000, 8}, {0x1F800000, 8}, {0x1F801000, 8}};
    // Differs from the bytes already in place, so a refused write that went through would show.
    const uint8_t other[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    // A copy of the first 256 KiB, taken before the refused writes. It would reveal a write folded
    // onto another low address, not just one to the target.
    const std::vector<uint8_t> low = ram(0x80000000, 0x40000);
    for (const Case& c : refused)
        EXPECT_EQ(psx_mod_dma_write_ram(c.address, other, c.length, 5), 0) << std::hex << c.address;
    EXPECT_EQ(ram(0x80034000, 8), std::vector<uint8_t>(words, words + 8)) << "refusals write nothing";
    EXPECT_TRUE(ram(0x80000000, 0x40000) == low) << "nor anywhere else in low RAM";
    // 0x00234000 is 2 MiB above 0x00034000, so it lands on the same RAM. The host write above
    // refuses such a mirror at 0x80200000.
    EXPECT_EQ(psx_mod_dma_write_ram(0x00234000, other, 8, -1), 1) << "a RAM mirror is RAM";
    EXPECT_EQ(ram(0x80034000, 8), std::vector<uint8_t>(other, other + 8));
}

TEST_F(ModGuestApi, WritesOfAHostOutputPluginAreDroppedUnderTheOwnViewPlan) {
    // The two plugins differ, apart from their ids, in the third flag alone, so that flag decides
    // which writes are dropped.
    ModResolution::Plugin viewer{"p.view", "pkg", "feat", false, false, true, false};
    ModResolution::Plugin other{"p.game", "pkg", "feat", false, false, false, false};
    // A write is dropped when the own-view plan and the marked plugin come together. Either one
    // without the other lets it through, and so does having no current plugin.
    struct Case {
        bool own_view;
        const ModResolution::Plugin* plugin;
        bool written;
    } cases[] = {{true, &viewer, false}, {true, &other, true}, {true, nullptr, true}, {false, &viewer, true}};
    for (const Case& c : cases) {
        // Cleared in each round, because a round whose writes went through leaves its bytes
        // behind.
        for (uint32_t i = 0; i < 16; ++i) psx_host_write_byte(0x80020000 + i, 0);
        rt().netplay_own_features = c.own_view;
        rt().current_plugin = c.plugin;
        psx_mod_write_byte(0x80020000, 0x11);
        psx_mod_write_half(0x80020004, 0x2222);
        psx_mod_write_word(0x80020008, 0x33333333);
        psx_mod_write_code_word(0x8002000C, 0x44444444);
        const std::vector<uint8_t> zero(16, 0);
        // In a dropped round all sixteen bytes must still be 0, which covers the four write
        // functions at once. The reads below then check single values in the rounds that were
        // written.
        EXPECT_EQ(ram(0x80020000, 16) != zero, c.written) << c.own_view << " " << (c.plugin ? c.plugin->id : "none");
        if (c.written) {
            EXPECT_EQ(psx_mod_read_byte(0x80020000), 0x11u);
            EXPECT_EQ(psx_mod_read_half(0x80020004), 0x2222u);
            EXPECT_EQ(psx_mod_read_word(0x8002000C), 0x44444444u);
        }
    }
}

TEST_F(ModGuestApi, ACodeWordMakesCompiledCodeOverItStale) {
    // Without this an older mark on the page could make the plain word below look like code.
    dirty_ram_set_bitmap_words(nullptr, 0);
    psx_mod_write_word(0x80030000, 0x24020001);
    ASSERT_FALSE(dirty_ram_is_dirty(0x80030000)) << "a plain word is data";
    // 0xA0030000 and 0x80030000 name the same RAM, so the mark and the new word must both be seen
    // at the 0x8 address.
    psx_mod_write_code_word(0xA0030000, 0x24020002);  // through the uncached mirror
    EXPECT_TRUE(dirty_ram_is_dirty(0x80030000));
    // The mark stays local: an address 0x2000 further on is still clean.
    EXPECT_FALSE(dirty_ram_is_dirty(0x80032000));
    EXPECT_EQ(psx_mod_read_word(0x80030000), 0x24020002u);
}

TEST_F(ModGuestApi, TheHostOutputBusReadsWithoutSideEffectsAndDropsWrites) {
    // Fills the last four scratchpad bytes with 11 22 33 44, so a peek at 0x1F8003FE finds two
    // real bytes and then runs off the end.
    for (uint32_t i = 0; i < 4; ++i) psx_host_write_byte(0x1F8003FC + i, uint8_t(0x11 * (i + 1)));
    // In memory the two words are the bytes 11 22 33 44 55 66 77 88. Reading four of them from
    // offset 2 gives 33 44 55 66, which is the word 0x66554433.
    psx_host_write_word(0x80035000, 0x44332211);
    psx_host_write_word(0x80035004, 0x88776655);
    struct Case {
        uint32_t address, word, half, byte;
    } cases[] = {
        {0x80035000, 0x44332211, 0x2211, 0x11},
        {0x80035002, 0x66554433, 0x4433, 0x33},  // the upper half of the aligned word
        {0x80035003, 0x77665544, 0x5544, 0x44},  // odd: assembled from two words
        {0x1F8003FE, 0x00004433, 0x4433, 0x33},  // the scratchpad's last bytes, then nothing
        {0x1F801070, 0, 0, 0},                   // I/O registers are never read
        {0xC0000000, 0, 0, 0},
    };
    // Each address is read in the three widths, and the narrower answers are the low bits of the
    // word. An address that cannot be read gives 0, not an error.
    for (const Case& c : cases) {
        EXPECT_EQ(ho_peek_word(c.address), c.word) << std::hex << c.address;
        EXPECT_EQ(ho_peek_half(c.address), c.half) << std::hex << c.address;
        EXPECT_EQ(ho_peek_byte(c.address), c.byte) << std::hex << c.address;
    }
    // The drop functions take the same arguments as a store and leave memory alone, so the word
    // keeps its value after all three.
    ho_drop_word(0x80035000, 0);
    ho_drop_half(0x80035000, 0);
    ho_drop_byte(0x80035000, 0);
    EXPECT_EQ(psx_read_word(0x80035000), 0x44332211u);
}

// ---- Guest calls ----------------------------------------------------------------------------------

struct SeenCall {
    uint32_t pc, return_pc, ra, a[4];
    int host_call_depth;
};
SeenCall s_seen;
// The cycles the fake call spends. A test sets it above or below a budget, and 0 leaves the clock
// alone.
uint32_t s_call_cycles = 0;

// Stands in for compiled guest code. It records its arguments, wrecks the registers, puts the sum
// of the arguments in v0 and reports a return by setting next_pc.
uintptr_t fake_dispatch_call(CPUState* ctx, uint32_t pc, uint32_t return_pc) {
    s_seen = {pc, return_pc, ctx->gpr[31], {ctx->gpr[4], ctx->gpr[5], ctx->gpr[6], ctx->gpr[7]},
              psx_snapshot_host_call_depth()};
    const uint32_t sum = ctx->gpr[4] + ctx->gpr[5] + ctx->gpr[6] + ctx->gpr[7];
    // Runs after the sum is taken and overwrites every register, r0 included. A register the
    // caller failed to restore would then show up as 0xDEAD0000.
    for (uint32_t& r : ctx->gpr) r = 0xDEAD0000;
    ctx->gpr[2] = sum;
    ctx->next_pc = return_pc;
    ctx->hi = 1;
    ctx->lo = 2;
    // Stands for timing used by the call. From 5 it goes to 1005, which tells a charged call from
    // an uncharged one.
    ctx->muldiv_ready_cycle += 1000;
    if (s_call_cycles) psx_advance_cycles(s_call_cycles);
    return 0;
}
// Fills the backend's other dispatch slot. It does nothing, since the calls under test go through
// fake_dispatch_call.
void fake_dispatch(CPUState*, uint32_t) {}

class ModGuestCall : public ModGuestApi {
protected:
    // Puts a fake BIOS backend in place, so a guest call ends up in fake_dispatch_call, and gives
    // the CPU values that are easy to recognise afterwards.
    void SetUp() override {
        ModGuestApi::SetUp();
        saved_active_ = psx_bios_active;
        saved_image_ = psx_bios_image;
        image_ = psx_bios_image;
        // Holds a pointer to image_, and the activation is given a pointer to backend_. Both are
        // members, so they outlive the activation, which TearDown undoes.
        backend_ = PsxBiosBackend{&image_, fake_dispatch, fake_dispatch_call, nullptr, 0, 0, nullptr, 0, 0};
        ASSERT_EQ(psx_bios_activate(&backend_), 1);
        std::memset(&cpu, 0, sizeof cpu);
        // Comes after the memset, which would otherwise wipe the bus just attached.
        psx_cpu_attach_bus(&cpu);
        // Each register gets a value of its own, so two registers swapped on restore would be
        // caught. r0 is then set to 0, as the processor has it.
        for (uint32_t i = 0; i < 32; ++i) cpu.gpr[i] = 0x1000 + i;
        cpu.gpr[0] = 0;
        cpu.next_pc = 0x80040000;
        cpu.hi = 0x77;
        cpu.lo = 0x88;
        cpu.muldiv_ready_cycle = 5;
        // No devices are attached, so advancing the clock in these tests moves time and nothing
        // else.
        psx_cycles_set_devices(nullptr);
        psx_cycles_reset_for_boot();
        s_call_cycles = 0;
        s_seen = {};
    }
    void TearDown() override {
        psx_bios_image = saved_image_;
        if (saved_active_) psx_bios_activate(saved_active_);
        // Also covers the case where no backend was active before: activation is then skipped, and
        // the pointer still has to go back to null.
        psx_bios_active = saved_active_;
        ModGuestApi::TearDown();
    }
    // Leaves out r0 and muldiv_ready_cycle. The latter differs between charged and uncharged
    // calls, so each test checks it for itself.
    void expect_registers_kept() {
        for (uint32_t i = 1; i < 32; ++i) EXPECT_EQ(cpu.gpr[i], 0x1000 + i) << "r" << i;
        EXPECT_EQ(cpu.next_pc, 0x80040000u);
        EXPECT_EQ(cpu.hi, 0x77u);
        EXPECT_EQ(cpu.lo, 0x88u);
    }
    CPUState cpu;

private:
    const PsxBiosBackend* saved_active_ = nullptr;
    PsxBiosImage saved_image_{}, image_{};
    PsxBiosBackend backend_{};
};

TEST_F(ModGuestCall, AGuestCallAnswersV0AndLeavesTheRegistersAsTheyWere) {
    // 1 + 2 + 3 + 4 = 10 comes back as the result, although v0 itself is put back to its old value
    // with the other registers.
    EXPECT_EQ(psx_mod_call_guest(&cpu, 0x80050000, 0x80040010, 1, 2, 3, 4), 10u);
    EXPECT_EQ(s_seen.pc, 0x80050000u);
    EXPECT_EQ(s_seen.return_pc, 0x80040010u);
    EXPECT_EQ(s_seen.ra, 0x80040010u) << "ra holds the return address";
    EXPECT_EQ(std::vector<uint32_t>(s_seen.a, s_seen.a + 4), (std::vector<uint32_t>{1, 2, 3, 4}));
    // The depth is 1 during the call and 0 after it, so it is raised for the length of the call
    // and taken back.
    EXPECT_EQ(s_seen.host_call_depth, 1) << "snapshots wait while the call runs";
    EXPECT_EQ(psx_snapshot_host_call_depth(), 0);
    expect_registers_kept();
    EXPECT_EQ(cpu.muldiv_ready_cycle, 1005u) << "a charged call keeps the timing it spent";

    // Cleared so that a pc of 0 after the next call proves that the fake function was not entered.
    s_seen = {};
    EXPECT_EQ(psx_mod_call_guest(nullptr, 0x80050000, 0x80040010, 1, 2, 3, 4), 0u);
    EXPECT_EQ(s_seen.pc, 0u) << "no call without a context";
}

TEST_F(ModGuestCall, AnUnchargedCallWithinItsBudgetLeavesTheClockWhereItWas) {
    // Far below the budget of 100000, so the span ends normally and the clock is put back.
    s_call_cycles = 300;
    const uint64_t start = psx_get_cycle_count();
    int exceeded = -1;
    uint64_t cycles = 0;
    EXPECT_EQ(psx_mod_call_guest_uncharged_counted(&cpu, 0x80050000, 0x80040010, 5, 0, 0, 0, 100000, &exceeded, &cycles),
              5u);
    EXPECT_EQ(exceeded, 0);
    // The cost is still reported, although the clock no longer shows it.
    EXPECT_EQ(cycles, 300u);
    EXPECT_EQ(psx_get_cycle_count(), start);
    EXPECT_EQ(cpu.muldiv_ready_cycle, 5u) << "the cycle fields are put back";
    expect_registers_kept();
}

TEST_F(ModGuestCall, AnUnchargedCallPastItsBudgetThawsAndKeepsItsCycles) {
    // Far above the budget of 64. The function still runs to its end and gives its result, but its
    // time now counts.
    s_call_cycles = 200000;
    const uint64_t start = psx_get_cycle_count();
    int exceeded = -1;
    EXPECT_EQ(psx_mod_call_guest_uncharged(&cpu, 0x80050000, 0x80040010, 1, 1, 0, 0, 64, &exceeded), 2u);
    EXPECT_EQ(exceeded, 1);
    // Checked as "later" and not as an exact number, so the test does not fix how much of the
    // 200000 cycles is charged.
    EXPECT_GT(psx_get_cycle_count(), start);
    EXPECT_EQ(cpu.muldiv_ready_cycle, 1005u);

    // Inside another uncharged span the call runs charged and reports no span of its own.
    PsxCycleFreezeState outer;
    // The outer span has room for 2^30 cycles, so the 10 spent below do not use it up.
    ASSERT_EQ(psx_cycle_uncharged_begin(&outer, 1u << 30), 1);
    s_call_cycles = 10;
    uint64_t cycles = 99;
    exceeded = -1;
    // 10 cycles are more than the budget of 5, yet exceeded is 0: with a span already open the
    // call starts none, so there is no budget to pass and no cost to report.
    EXPECT_EQ(psx_mod_call_guest_uncharged_counted(&cpu, 0x80050000, 0x80040010, 3, 0, 0, 0, 5, &exceeded, &cycles), 3u);
    EXPECT_EQ(exceeded, 0);
    EXPECT_EQ(cycles, 0u);
    // Closes the span opened by hand, which would otherwise still be in force when the next test
    // starts.
    psx_cycle_uncharged_end(&outer);
}

// ---- Sound RAM and VRAM uploads -------------------------------------------------------------------

TEST_F(ModGuestApi, SpuUploadBounds) {
    // The eight bytes for the uploads go into guest RAM first, since the upload takes a guest
    // address and not a host pointer.
    spu_init();
    const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(psx_mod_host_write_ram(0x80060000, data, 8), 1);
    // Sound RAM is 0x80000 bytes. The first row ends exactly there, and each of the others breaks
    // a single rule on the target, the source or the length.
    struct Case {
        uint32_t spu, ram, length;
        int expected;
    } cases[] = {
        {0x7FFF8, 0x80060000, 8, 1},        // the last 8 bytes of sound RAM
        {0x7FFFC, 0x80060000, 8, 0},        // not a multiple of 8
        {0x80000, 0x80060000, 8, 0},        // beyond sound RAM
        {0x1000, 0x80060002, 8, 0},         // RAM address not word-aligned
        {0x1000, 0x80060000, 6, 0},         // length not a multiple of 4
        {0x1000, 0x80060000, 0x80004, 0},   // longer than sound RAM
        {0x1000, 0x801FFFFC, 8, 0},         // leaves guest RAM
        {0x1000, 0xC0000000, 8, 0},         // kernel segment
    };
    for (const Case& c : cases) {
        std::memset(spu_get_ram() + 0x7FFF0, 0, 16);
        EXPECT_EQ(psx_mod_spu_upload(c.spu, c.ram, c.length, 1), c.expected) << std::hex << c.spu << " " << c.ram;
    }
    // The loop cleared the end of sound RAM again in its last round, so the valid upload is
    // repeated before its bytes are compared.
    psx_mod_spu_upload(0x7FFF8, 0x80060000, 8, 1);
    EXPECT_EQ(std::vector<uint8_t>(spu_get_ram() + 0x7FFF8, spu_get_ram() + 0x80000),
              std::vector<uint8_t>(data, data + 8));

    // The transfer mode is a manual write meanwhile; stop_after puts it back to stopped.
    spu_write(0x1F801DAA, 0xC001);
    // With 0 as the last argument the control value keeps bit 0x20 after the upload, 0xC021 in
    // place of 0xC001. With 1 that bit is cleared again, and in both cases the other bits are as
    // written.
    ASSERT_EQ(psx_mod_spu_upload(0x1000, 0x80060000, 8, 0), 1);
    EXPECT_EQ(spu_ctrl_read() & 0xFFFF, 0xC021);
    ASSERT_EQ(psx_mod_spu_upload(0x1000, 0x80060000, 8, 1), 1);
    EXPECT_EQ(spu_ctrl_read() & 0xFFFF, 0xC001);
    EXPECT_EQ(std::vector<uint8_t>(spu_get_ram() + 0x1000, spu_get_ram() + 0x1008), std::vector<uint8_t>(data, data + 8));
}

TEST_F(ModGuestApi, PrivateVoiceOwnersAreTheModsOwnPointers) {
    spu_init();
    // Both hold the value 0, so they differ in nothing but their addresses. Ownership therefore
    // has to go by the pointer and not by what it points to.
    static const int owner = 0, stranger = 0;
    // The mask has one bit for each voice: 0x5 claims voices 0 and 2 and leaves voice 1 without an
    // owner.
    ASSERT_EQ(psx_mod_spu_private_voice_claim(&owner, 0x5), 1);
    EXPECT_EQ(psx_mod_spu_private_voice_owner(0), &owner);
    EXPECT_EQ(psx_mod_spu_private_voice_owner(2), &owner);
    EXPECT_EQ(psx_mod_spu_private_voice_owner(1), nullptr);
    // Neither release nor stop works for a pointer that does not own the voice, so a mod cannot
    // silence a voice claimed by another.
    EXPECT_EQ(psx_mod_spu_private_voice_release(&stranger, 0x1), 0);
    EXPECT_EQ(psx_mod_spu_private_voice_stop_owned(&stranger, 0x1), 0);
    EXPECT_EQ(psx_mod_spu_private_voice_release(&owner, 0x5), 1);
    EXPECT_EQ(psx_mod_spu_private_voice_owner(0), nullptr);
}

TEST_F(ModGuestApi, LoadImageSendsHalfAWordPerPixel) {
    gpu_init();
    const uint16_t pixels[4] = {0x1111, 0x2222, 0x3333, 0x4444};
    ASSERT_EQ(psx_mod_host_write_ram(0x80070000, pixels, sizeof pixels), 1);
    uint16_t* vram = gpu_get_vram();
    // Marks the pixel just right of the target. Three pixels need two words, so a fourth value,
    // 0x4444, is sent along and must not be drawn here.
    vram[100 * 1024 + 13] = 0x7777;
    // 3 x 1 pixels take two words; the GPU is then ready for the next command at once.
    ASSERT_EQ(psx_mod_psyq_load_image(10, 100, 3, 1, 0x80070000), 1);
    // Starts one word into the source, at the third pixel, so 0x3333 is expected. It would fail if
    // the load before it had left the GPU waiting for more data.
    ASSERT_EQ(psx_mod_psyq_load_image(20, 200, 1, 1, 0x80070004), 1);
    EXPECT_EQ(std::vector<uint16_t>(vram + 100 * 1024 + 10, vram + 100 * 1024 + 14),
              (std::vector<uint16_t>{0x1111, 0x2222, 0x3333, 0x7777}));
    EXPECT_EQ(vram[200 * 1024 + 20], 0x3333);

    // The width may be 1 to 1024 and the height 1 to 512, and the corner must lie inside VRAM. The
    // last three rows are about the source: off a word boundary, 8 bytes where 4 remain, and the
    // kernel segment.
    struct Case {
        uint32_t x, y, w, h, ram;
    } refused[] = {
        {0, 0, 0, 1, 0x80070000},    {0, 0, 1025, 1, 0x80070000}, {0, 0, 1, 0, 0x80070000},
        {0, 0, 1, 513, 0x80070000},  {1024, 0, 1, 1, 0x80070000}, {0, 512, 1, 1, 0x80070000},
        {0, 0, 1, 1, 0x80070002},    {0, 0, 4, 1, 0x801FFFFC},    {0, 0, 1, 1, 0xC0000000},
    };
    for (const Case& c : refused)
        EXPECT_EQ(psx_mod_psyq_load_image(c.x, c.y, c.w, c.h, c.ram), 0) << c.x << "," << c.y << " " << c.w << "x" << c.h;
}

// ---- Commands and counters ------------------------------------------------------------------------

int echo_command(const char* args, char* reply, uint32_t capacity) {
    // Echoes the arguments to show what the registry passed on. The results 7 and 8 of the two
    // commands tell which one was run.
    std::snprintf(reply, capacity, "echo:%s", args);
    return 7;
}
int other_command(const char*, char* reply, uint32_t capacity) {
    std::memset(reply, 'x', capacity);  // no NUL of its own
    return 8;
}

TEST_F(ModGuestApi, CommandRegistryHoldsSixteenNames) {
    char reply[32];
    // Old text in the buffer, so the empty reply below has to come from the call.
    std::strcpy(reply, "old");
    EXPECT_EQ(psx_mod_run_command("test.none", "a", reply, sizeof reply), -1);
    EXPECT_STREQ(reply, "") << "an unknown name empties the reply";

    // A name may have up to 63 characters; 64 are refused.
    const std::string longest(63, 'n'), too_long(64, 'n');
    EXPECT_EQ(psx_mod_register_command(nullptr, echo_command), 0);
    EXPECT_EQ(psx_mod_register_command("", echo_command), 0);
    EXPECT_EQ(psx_mod_register_command("test.null", nullptr), 0);
    EXPECT_EQ(psx_mod_register_command(too_long.c_str(), echo_command), 0);
    ASSERT_EQ(psx_mod_register_command(longest.c_str(), echo_command), 1);
    std::vector<std::string> names;
    // Fifteen names and the long one make sixteen. This works only while the registry is empty at
    // the start, so no other test in the process may leave a name registered.
    for (int i = 0; i < 15; ++i) names.push_back("test.c" + std::to_string(i));
    for (const std::string& n : names) ASSERT_EQ(psx_mod_register_command(n.c_str(), echo_command), 1) << n;
    EXPECT_EQ(psx_mod_register_command("test.seventeenth", echo_command), 0);
    // The registry is full, but a known name keeps its entry and gets the new function, as the
    // answer 8 below confirms.
    EXPECT_EQ(psx_mod_register_command("test.c3", other_command), 1) << "replacing needs no free entry";

    EXPECT_EQ(psx_mod_run_command(longest.c_str(), "hi", reply, sizeof reply), 7);
    EXPECT_STREQ(reply, "echo:hi");
    EXPECT_EQ(psx_mod_run_command("test.c0", nullptr, reply, sizeof reply), 7);
    EXPECT_STREQ(reply, "echo:") << "null arguments are an empty text";
    // Given a capacity of 8, the command fills all of it. The registry puts the NUL in the last
    // byte, which leaves seven characters.
    EXPECT_EQ(psx_mod_run_command("test.c3", "", reply, 8), 8);
    EXPECT_EQ(std::string(reply), "xxxxxxx") << "the last byte is made a NUL";
    EXPECT_EQ(psx_mod_run_command("test.seventeenth", "", reply, sizeof reply), -1);
    EXPECT_EQ(psx_mod_run_command(nullptr, "", reply, sizeof reply), -1);
    // A missing or zero-length reply buffer is refused even for a known name, so a command can
    // count on having room for at least one byte.
    EXPECT_EQ(psx_mod_run_command("test.c0", "", nullptr, 8), -1);
    EXPECT_EQ(psx_mod_run_command("test.c0", "", reply, 0), -1);
}

TEST_F(ModGuestApi, CountersKeep128NamesAndTotalTheRest) {
    // Static because a counter keeps the pointer to its name and not a copy, so the text must
    // outlive the test. At most 130 of the 140 slots are used, the case where no counter exists at
    // the start.
    static char names[140][24];
    std::vector<const char*> held(128);
    std::vector<uint64_t> values(128), stamps(128);
    uint64_t overflow = 0;
    // Other code in the process may have counted already, so everything below is measured from
    // this number. A capacity of 0 with null arrays just asks how many there are.
    const int start = psx_mod_counters_snapshot(nullptr, nullptr, nullptr, 0, &overflow);
    ASSERT_LT(start, 120);
    const uint64_t overflow_before = overflow;

    // A counter is stamped with this value when it is added to. The second add comes at 42, so 42
    // is the stamp expected below.
    g_mod_vblanks = 41;
    psx_mod_counter_add(nullptr, 5);
    psx_mod_counter_add("", 5);
    EXPECT_EQ(psx_mod_counters_snapshot(nullptr, nullptr, nullptr, 0, nullptr), start) << "no name, no entry";
    // Equal text behind two pointers is one counter.
    std::snprintf(names[0], sizeof names[0], "test.twice");
    std::snprintf(names[1], sizeof names[1], "test.twice");
    psx_mod_counter_add(names[0], 2);
    g_mod_vblanks = 42;
    psx_mod_counter_add(names[1], 3);
    // The two adds, 2 and 3, end in one new entry worth 5, placed after those that were there
    // before.
    ASSERT_EQ(psx_mod_counters_snapshot(held.data(), values.data(), stamps.data(), 128, nullptr), start + 1);
    EXPECT_EQ(held[size_t(start)], names[0]) << "the first pointer is kept";
    EXPECT_EQ(values[size_t(start)], 5u);
    EXPECT_EQ(stamps[size_t(start)], 42u);

    int n = start + 1, i = 2;
    // Fills the table to exactly 128 names. `i` ends on an unused name, which then becomes the one
    // too many.
    for (; n < 128; ++n, ++i) {
        std::snprintf(names[i], sizeof names[i], "test.n%d", i);
        psx_mod_counter_add(names[i], 1);
    }
    std::snprintf(names[i], sizeof names[i], "test.n%d", i);
    // Both adds to the name without an entry go into the overflow total, which grows by 9 + 1 =
    // 10.
    psx_mod_counter_add(names[i], 9);  // the 129th name
    psx_mod_counter_add(names[i], 1);
    EXPECT_EQ(psx_mod_counters_snapshot(held.data(), values.data(), stamps.data(), 128, &overflow), 128);
    EXPECT_EQ(overflow - overflow_before, 10u);
    for (const char* h : held) EXPECT_STRNE(h, names[i]);
    // A full table turns away new names but not those it holds, so this value goes from 5 to 6.
    psx_mod_counter_add(names[0], 1);
    EXPECT_EQ(psx_mod_counters_snapshot(held.data(), values.data(), nullptr, 128, nullptr), 128);
    EXPECT_EQ(values[size_t(start)], 6u) << "held names still count";
    // Room for two but a capacity of 1: the second pointer must stay null, while the answer is
    // still the full count.
    const char* first[2] = {nullptr, nullptr};
    EXPECT_EQ(psx_mod_counters_snapshot(first, nullptr, nullptr, 1, nullptr), 128) << "copies 1, answers all";
    EXPECT_NE(first[0], nullptr);
    EXPECT_EQ(first[1], nullptr);
}

// ---- Resources and features -----------------------------------------------------------------------

TEST_F(ModGuestApi, CurrentResourcesBelongToTheCallingPlugin) {
    ModResolution plan;
    plan.ok = true;
    plan.plugins = {{"p.one", "pkg", "one"}, {"p.two", "pkg", "two"}};
    // `art` and `other` share the resource name "art" and differ in the feature, so a lookup by
    // name alone could pick the wrong one.
    ModResolution::Resource art{"pkg", "one", "art", "/mods/pkg/art.png", "", "", nullptr};
    ModResolution::Resource other{"pkg", "two", "art", "/mods/pkg/other.png", "", "", nullptr};
    ModResolution::Resource media{"pkg", "one", "media", "/mods/a.bin", "", "", nullptr};
    ModResolution::Resource loaded = media;
    loaded.data = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{9, 8, 7});
    // The order matters: `other` comes before `art`, and `media` without bytes before the same
    // entry with bytes. A search that stopped at the first matching name would fail in both cases.
    plan.resources = {other, art, media, loaded};
    rt().plan = plan;
    rt().initialized = true;

    char dst[64] = "junk";
    EXPECT_EQ(psx_mod_current_resource_path("art", dst, sizeof dst), 0) << "outside a plugin callback";
    EXPECT_STREQ(dst, "");
    // Taken from the runtime's plan and not from the local one, since assigning the plan made a
    // copy.
    rt().current_plugin = &rt().plan.plugins[0];
    ASSERT_EQ(psx_mod_current_resource_path("art", dst, sizeof dst), 1);
    EXPECT_STREQ(dst, "/mods/pkg/art.png") << "the calling plugin's feature, not another's";
    // The path has 17 characters, so a buffer of 17 is refused for want of the NUL and one of 18
    // is enough.
    const uint32_t length = uint32_t(std::strlen("/mods/pkg/art.png"));
    EXPECT_EQ(psx_mod_current_resource_path("art", dst, length), 0) << "no room for the NUL";
    EXPECT_STREQ(dst, "");
    EXPECT_EQ(psx_mod_current_resource_path("art", dst, length + 1), 1);
    EXPECT_EQ(psx_mod_current_resource_path("none", dst, sizeof dst), 0);
    EXPECT_EQ(psx_mod_current_resource_path("", dst, sizeof dst), 0);

    // An address that is not null, used just to show that the refused call clears it. It is not
    // read through.
    const uint8_t* data = reinterpret_cast<const uint8_t*>(1);
    uint64_t size = 5;
    EXPECT_EQ(psx_mod_current_resource_bytes("art", &data, &size), 0) << "no bytes loaded";
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    ASSERT_EQ(psx_mod_current_resource_bytes("media", &data, &size), 1) << "the first match with bytes";
    EXPECT_EQ(std::vector<uint8_t>(data, data + size), (std::vector<uint8_t>{9, 8, 7}));

    EXPECT_EQ(psx_mod_feature_active("pkg", "two"), 1);
    EXPECT_EQ(psx_mod_feature_active("pkg", "three"), 0);
    EXPECT_EQ(psx_mod_feature_active(nullptr, "two"), 0);
    // initialized and the current plugin stay set, so plan.ok alone makes both lookups fail.
    rt().plan.ok = false;
    EXPECT_EQ(psx_mod_feature_active("pkg", "two"), 0) << "no active plan";
    EXPECT_EQ(psx_mod_current_resource_path("art", dst, sizeof dst), 0);
}

TEST_F(ModGuestApi, AnHdTexturePackNeedsAResolvedFolder) {
    testing::internal::CaptureStderr();
    // There is no current plugin here, so the name "pack" cannot be resolved to a folder.
    EXPECT_EQ(psx_mod_set_hd_texture_pack("pack", 1, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "vessik: HD textures require a selected pack folder\n");
    EXPECT_EQ(psx_mod_set_hd_texture_dump(1), 0) << "no pack configured";

    // The plugin's pack folder opens with the switches it asked for.
    TempDir dir;
    // `folder` is a path the test has not created, while `blocked` is an ordinary file where a
    // folder is wanted.
    const std::string folder = (dir / "pack").string(), blocked = dir.write("file", "x").string();
    ModResolution plan;
    plan.ok = true;
    plan.plugins = {{"p.hd", "pkg", "hd"}};
    plan.resources = {{"pkg", "hd", "pack", folder, "", "", nullptr}, {"pkg", "hd", "bad", blocked, "", "", nullptr}};
    rt().plan = plan;
    rt().initialized = true;
    rt().current_plugin = &rt().plan.plugins[0];
    // Success is reported on stdout and failure on stderr, so the test captures each where it is
    // expected.
    testing::internal::CaptureStdout();
    ASSERT_EQ(psx_mod_set_hd_texture_pack("pack", 1, 0), 1);
    const std::string out = testing::internal::GetCapturedStdout(),
                      line = "vessik: HD textures: " + folder + " (replacements on, dumping off)\n";
    // Compares the end of the output, so other lines may come before the one that is checked.
    EXPECT_TRUE(out.size() >= line.size() && out.compare(out.size() - line.size(), line.size(), line) == 0)
        << "the last line says what was opened: " << out;
    // Dumping was off when the pack was opened, and it can be switched on later because a pack is
    // now configured.
    EXPECT_EQ(psx_mod_set_hd_texture_dump(1), 1);
    EXPECT_EQ(gpu_hd_textures_dump_enabled(), 1);
    EXPECT_EQ(psx_mod_reload_hd_texture_pack(), 1);

    // A file where the folder should be is the texture front's error, said with its text.
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_set_hd_texture_pack("bad", 0, 1), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    // rfind with position 0 looks at the start of the text alone, so this asks whether the message
    // begins with that prefix. The length check below then asks for a reason after it.
    EXPECT_EQ(said.rfind("vessik: HD textures: ", 0), 0u) << said;
    EXPECT_GT(said.size(), std::strlen("vessik: HD textures: \n")) << "with the front's reason";
    // Closes the texture state, so the reload below finds no pack and later tests do not inherit
    // one.
    gpu_hd_textures_shutdown();
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_reload_hd_texture_pack(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("vessik: HD textures: ", 0), 0u) << "no pack to reload";
}

}  // namespace
