// The boot from reset to the test disc's program on the real devices, with generated code taking
// its common cases in place (the modes tested once per stretch of code, I/O loads through the bus's
// I/O entries) and with bus callbacks that forward to the standard ones, which send every load and
// store through the callback path: the guest sees the same machine either way.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/core/interrupt_check.h"
#include "runtime/core/psx_cycles.h"
#include "tests/bios/boot_machine.h"

namespace {

// What the guest and the interrupt check leave behind.
struct Outcome {
    bool reached;
    uint64_t cycles, checks, quiet_checks, full_checks, stores;
    uint32_t i_stat, i_mask, gpr[32], cop0[32];
    std::vector<uint8_t> ram;
    bool operator==(const Outcome&) const = default;
};

Outcome boot(bool forwarding_callbacks) {
    static CPUState cpu;
    psx_cycles_reset_for_boot();
    bios_test::bring_up_boot_machine(VESBIOS_IMAGE_FILE, HELLO_DISC_ISO);
    bios_test::reset_boot_cpu(cpu);
    if (forwarding_callbacks) {
        cpu.read_word = [](uint32_t a) { return psx_read_word(a); };
        cpu.read_half = [](uint32_t a) { return psx_read_half(a); };
        cpu.read_byte = [](uint32_t a) { return psx_read_byte(a); };
        cpu.write_word = [](uint32_t a, uint32_t v) { psx_write_word(a, v); };
        cpu.write_half = [](uint32_t a, uint16_t v) { psx_write_half(a, v); };
        cpu.write_byte = [](uint32_t a, uint8_t v) { psx_write_byte(a, v); };
    }
    bios_test::boot_reached_program = false;
    g_psx_func_override_hook = bios_test::boot_stop_at_program;
    const uint64_t clock0 = psx_cycle_count, stores0 = g_guest_store_count, checks0 = g_psx_irq_quick.at_calls;
    const uint64_t quiet0 = g_psx_irq_quick.fast_nothing, full0 = psx_interrupt_total_checks();
    psx_dispatch_impl(&cpu, 0xBFC00000, 0);
    g_psx_func_override_hook = nullptr;
    Outcome o{bios_test::boot_reached_program, psx_cycle_count - clock0, g_psx_irq_quick.at_calls - checks0,
              g_psx_irq_quick.fast_nothing - quiet0, psx_interrupt_total_checks() - full0,
              g_guest_store_count - stores0, i_stat, i_mask, {}, {}, {}};
    std::memcpy(o.gpr, cpu.gpr, sizeof o.gpr);
    std::memcpy(o.cop0, cpu.cop0, sizeof o.cop0);
    o.ram.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + 0x200000);
    return o;
}

}  // namespace

TEST(BiosBootView, TheBootActsAlikeInPlaceAndThroughTheCallbacks) {
    const Outcome in_place = boot(false), callbacks = boot(true), again = boot(false);
    ASSERT_TRUE(in_place.reached) << "the boot did not reach the disc's program";
    EXPECT_GT(in_place.checks, 1000u);
    EXPECT_GT(in_place.full_checks, 0u) << "interrupts were taken on the way";
    EXPECT_TRUE(again == in_place) << "a boot is not repeatable: the comparison would mean nothing";
    EXPECT_EQ(callbacks.cycles, in_place.cycles);
    EXPECT_EQ(callbacks.checks, in_place.checks);
    EXPECT_EQ(callbacks.quiet_checks, in_place.quiet_checks);
    EXPECT_EQ(callbacks.full_checks, in_place.full_checks);
    EXPECT_EQ(callbacks.stores, in_place.stores);
    EXPECT_EQ(callbacks.i_stat, in_place.i_stat);
    EXPECT_EQ(callbacks.i_mask, in_place.i_mask);
    for (int r = 0; r < 32; ++r) EXPECT_EQ(callbacks.gpr[r], in_place.gpr[r]) << "r" << r;
    for (int r = 0; r < 32; ++r) EXPECT_EQ(callbacks.cop0[r], in_place.cop0[r]) << "cop0 " << r;
    EXPECT_TRUE(callbacks.ram == in_place.ram) << "RAM differs";
}
