// The boot from reset to the test disc's program and the shell's intro, on the real devices, with
// generated code taking its common cases in place (the modes tested once per stretch of code, I/O
// loads through the bus's I/O entries) and with bus callbacks that forward to the standard ones,
// which send every load and store through the callback path: the guest sees the same machine
// either way.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/psx_cycles.h"
#include "tests/bios/bios_fixture.h"
#include "tests/bios/boot_machine.h"

namespace {

void forward_every_access(CPUState& cpu) {
    cpu.read_word = [](uint32_t a) { return psx_read_word(a); };
    cpu.read_half = [](uint32_t a) { return psx_read_half(a); };
    cpu.read_byte = [](uint32_t a) { return psx_read_byte(a); };
    cpu.write_word = [](uint32_t a, uint32_t v) { psx_write_word(a, v); };
    cpu.write_half = [](uint32_t a, uint16_t v) { psx_write_half(a, v); };
    cpu.write_byte = [](uint32_t a, uint8_t v) { psx_write_byte(a, v); };
}

// What the guest and the interrupt check leave behind.
struct Outcome {
    bool reached;
    uint64_t cycles, checks, quiet_checks, full_checks, stores;
    uint32_t i_stat, i_mask, gpr[32], cop0[32];
    std::vector<uint8_t> ram;
    bool operator==(const Outcome&) const = default;
};

// The quiet checks as their readers count them: a quiet check counted in place is among them.
uint64_t quiet_checks() {
    uint64_t n = 0;
    psx_interrupt_check_path_diag(nullptr, nullptr, &n, nullptr, nullptr, nullptr);
    return n;
}

// Runs the dispatcher from `entry` until the override hook ends the run.
Outcome run_from(CPUState& cpu, uint32_t entry) {
    const uint64_t clock0 = psx_cycle_count, stores0 = g_guest_store_count, checks0 = psx_interrupt_check_at_calls();
    const uint64_t quiet0 = quiet_checks(), full0 = psx_interrupt_total_checks();
    psx_dispatch_impl(&cpu, entry, 0);
    Outcome o{bios_test::boot_reached_program, psx_cycle_count - clock0, psx_interrupt_check_at_calls() - checks0,
              quiet_checks() - quiet0, psx_interrupt_total_checks() - full0,
              g_guest_store_count - stores0, i_stat, i_mask, {}, {}, {}};
    std::memcpy(o.gpr, cpu.gpr, sizeof o.gpr);
    std::memcpy(o.cop0, cpu.cop0, sizeof o.cop0);
    o.ram.assign(memory_get_ram_ptr(), memory_get_ram_ptr() + 0x200000);
    return o;
}

Outcome boot(bool forwarding_callbacks) {
    static CPUState cpu;
    psx_cycles_reset_for_boot();
    bios_test::bring_up_boot_machine(VESBIOS_IMAGE_FILE, HELLO_DISC_ISO);
    bios_test::reset_boot_cpu(cpu);
    if (forwarding_callbacks) forward_every_access(cpu);
    bios_test::boot_reached_program = false;
    g_psx_func_override_hook = bios_test::boot_stop_at_program;
    const Outcome o = run_from(cpu, 0xBFC00000);
    g_psx_func_override_hook = nullptr;
    return o;
}

// The shell's intro on the real devices without a disc, from its start to its frame wait and then
// `frames` frames: each ends at the frame wait, the last one by returning from there.
uint32_t s_frame_wait = 0;
int s_frames_left = 0;
int stop_at_last_frame(CPUState* ctx, uint32_t phys) {
    if (phys != (s_frame_wait & 0x1FFFFFFF) || --s_frames_left > 0) return 0;
    bios_test::boot_reached_program = true;
    ctx->gpr[31] = 0;
    return 1;
}

Outcome intro(bool forwarding_callbacks, int frames) {
    static CPUState cpu;
    psx_cycles_reset_for_boot();
    bios_test::bring_up_boot_machine(VESBIOS_IMAGE_FILE, "");
    uint8_t* ram = memory_get_ram_ptr();
    const uint8_t* rom = memory_get_bios_ptr();
    std::memcpy(ram + 0x500, rom + 0x1E4D4, 0x46A0);   // the kernel
    std::memcpy(ram + 0x30000, rom + 0xA500, 0x13D44);  // the shell
    std::memcpy(ram + 0x200, ram + 0x464C, 0x300);      // the A0 table, for the intro's texts
    std::memcpy(ram + 0xA0, rom + 0x6960, 0x30);        // the call vectors, interpreted
    dirty_ram_mark_executable_range(0xA0, 0x30);
    bios_test::reset_boot_cpu(cpu);
    if (forwarding_callbacks) forward_every_access(cpu);
    cpu.gpr[4] = 1;
    cpu.gpr[5] = 0x80033B5C;
    cpu.gpr[29] = 0x801FFF00;
    s_frame_wait = bios_test::symbol("sh_frame_wait");
    s_frames_left = frames + 1;
    bios_test::boot_reached_program = false;
    g_psx_func_override_hook = stop_at_last_frame;
    const Outcome o = run_from(cpu, bios_test::symbol("sh_intro"));
    g_psx_func_override_hook = nullptr;
    return o;
}

}  // namespace

TEST(BiosBootView, RunsActAlikeInPlaceAndThroughTheCallbacks) {
    struct Case {
        const char* what;
        Outcome (*run)(bool forwarding_callbacks);
        bool interrupts;  // the run takes interrupts (the intro polls with them masked)
    };
    const Case cases[] = {{"the boot to the disc's program", boot, true},
                          {"six frames of the shell's intro", [](bool forwarding) { return intro(forwarding, 6); }, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome in_place = c.run(false), callbacks = c.run(true), again = c.run(false);
        ASSERT_TRUE(in_place.reached) << "the run did not reach its end";
        EXPECT_GT(in_place.checks, 1000u);
        EXPECT_EQ(in_place.full_checks > 0, c.interrupts) << "interrupts taken on the way";
        EXPECT_TRUE(again == in_place) << "a run is not repeatable: the comparison would mean nothing";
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
}
