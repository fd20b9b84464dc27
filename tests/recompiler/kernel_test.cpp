// The fixture's generated code on the real runtime: memory loaded from the fixture image, the
// generated backend active, dispatch through the runtime's dispatcher with its kernel bless and
// its interpreter behind it. Shows the kernel rules end to end: a clean kernel body runs natively,
// a changed word inside a patch range stops the native code at the range and the interpreter
// continues on the patched RAM code, a changed word elsewhere sends the body to the interpreter.
#include <gtest/gtest.h>

#include <cstring>

#include "VesBIOS_generated.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/memory.h"
#include "runtime/native/bios_registry.h"

namespace {

// The generated table stands in for the built-in BIOS's: the dispatcher searches it.
[[maybe_unused]] const bool s_table_registered = (psx_dispatch_table_register(dispatch_table, dispatch_table_rows), true);

class Kernel : public ::testing::Test {
protected:
    void SetUp() override {
        memory_init(FIXTURE_IMAGE);
        // What the boot code does: the kernel copy to RAM 0x500.
        std::memcpy(memory_get_ram_ptr() + 0x500, memory_get_bios_ptr() + 0x1E4D4, 0x46A0);
        ASSERT_TRUE(psx_bios_activate(&VesBIOS_psx_bios_backend));
        cpu = CPUState{};
        psx_cpu_attach_bus(&cpu);
        cpu.pending_load_reg = 32;
        cpu.last_load_reg = 32;
        cpu.gpr[29] = 0x801FFF00;
        cpu.gpr[4] = 0x80001000;  // k_entry loads a word from here
    }
    uint64_t native_hits() {
        uint64_t s[8];
        psx_kernel_bless_stats(s);
        return s[3];
    }
    CPUState cpu{};
};

TEST_F(Kernel, CleanBodyRunsNatively) {
    const uint64_t before = native_hits();
    psx_dispatch_impl(&cpu, 0x500, 0);
    EXPECT_EQ(cpu.gpr[2], 33u);  // (1 + 10) + (2 + 20)
    EXPECT_GT(native_hits(), before);
}

TEST_F(Kernel, ChangedPatchRangeWordHandsTheRangeToTheInterpreter) {
    psx_write_word(0x510, 0x24630063);  // addiu v1, v1, 99 in place of addiu v1, v1, 20
    const uint64_t before = native_hits();
    psx_dispatch_impl(&cpu, 0x500, 0);
    EXPECT_EQ(cpu.gpr[2], 112u);  // (1 + 10) + (2 + 99): the patched word ran
    EXPECT_GT(native_hits(), before);  // the body outside the range still compared clean
}

TEST_F(Kernel, ChangedBodyWordOutsideTheRangeRunsTheBodyInterpreted) {
    psx_write_word(0x504, 0x24030005);  // li v1, 5 in place of li v1, 2
    const uint64_t before = native_hits();
    psx_dispatch_impl(&cpu, 0x500, 0);
    EXPECT_EQ(cpu.gpr[2], 36u);  // (1 + 10) + (5 + 20)
    EXPECT_EQ(native_hits(), before);
}

TEST_F(Kernel, RomAndPayloadCodeOnTheRealBus) {
    for (uint32_t i = 0; i < 4; ++i) psx_write_word(0x1000 + 4 * i, 10 * (i + 1));
    cpu.gpr[5] = 4;
    psx_dispatch_impl(&cpu, 0xBFC0009C, 0);  // rom_loop: sum of the four words
    EXPECT_EQ(cpu.gpr[2], 100u);
    std::memcpy(memory_get_ram_ptr() + 0x30000, memory_get_bios_ptr() + 0xA500, 0x100);
    psx_dispatch_impl(&cpu, 0x80030000, 0);  // p_entry: calls p_double through jalr
    EXPECT_EQ(cpu.gpr[2], 43u);
}

}  // namespace
