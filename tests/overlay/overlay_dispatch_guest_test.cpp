// A guest program of ours run through the dispatcher, its hot function covered by a compiled module:
// the native run gives the interpreted run's result and RAM, with every call dispatched natively; a
// miscompiled module is caught by the shadow comparison on its first call and interpreted from then
// on, the program's result still right.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "overlay_dispatch_symbols.h"
#include "runtime/core/memory.h"
#include "runtime/native/overlay_dispatch.h"
#include "runtime/native/overlay_loader.h"
#include "runtime/native/overlay_shadow.h"
#include "runtime/state/crc32.h"
#include "tests/guest/guest_machine.h"
#include "tests/overlay/overlay_dispatch_tree.h"
#include "tests/support/switches.h"

namespace {

constexpr uint32_t kCalls = 200;

struct Unit {
    uint32_t address, size;
};
#define UNIT_ROW(hex, address, size, name) Unit{address, size},
const std::vector<Unit> kUnits = {OVERLAY_UNITS(UNIT_ROW)};
#undef UNIT_ROW

struct Outcome {
    uint32_t v0, ram;
};

// The program loaded afresh (code, data and an empty rest of RAM) and run with `calls` calls.
Outcome run(guest_test::GuestMachine& machine, uint32_t calls) {
    std::memset(g_psx_ram, 0, g_psx_ram_size);
    EXPECT_TRUE(machine.load_file(OVL_DISPATCH_BIN));
    std::memset(machine.cpu.gpr, 0, sizeof machine.cpu.gpr);
    const uint32_t v0 = machine.run(guest_test::kGuestLoadAddress, calls);
    return {v0, crc32_compute(g_psx_ram, g_psx_ram_size)};
}

std::vector<OvlFn> program_fns() {
    std::vector<OvlFn> fns;
    for (const Unit& u : kUnits) fns.push_back({u.address, {{u.address, u.size}}});
    return fns;
}

}  // namespace

TEST_F(OverlayDispatch, AGuestProgramRunsNativelyWithTheInterpretedResult) {
    guest_test::GuestMachine machine;  // first: its reset of write tracking comes before the load
    ASSERT_TRUE(machine.load_file(OVL_DISPATCH_BIN));
    ASSERT_EQ(kUnits.size(), 1u);
    setup(program_fns(), true, OVL_DISPATCH_MODULE, nullptr);
    overlay_loader_set_native_exec(0);
    const Outcome interpreted = run(machine, kCalls);
    EXPECT_EQ(g_overlay_dispatch_stats.native, 0u);
    EXPECT_EQ(g_overlay_dispatch_stats.would_run, kCalls);

    overlay_loader_set_native_exec(1);
    const Outcome native = run(machine, kCalls);
    EXPECT_EQ(native.v0, interpreted.v0);
    EXPECT_EQ(native.ram, interpreted.ram);
    EXPECT_EQ(g_overlay_dispatch_stats.native, uint64_t(kCalls));
    EXPECT_EQ(g_overlay_dispatch_stats.calls_started, uint64_t(kCalls));
}

TEST_F(OverlayShadow, AMiscompiledGuestFunctionIsCaughtAndInterpreted) {
    guest_test::GuestMachine machine;
    ASSERT_TRUE(machine.load_file(OVL_DISPATCH_BIN));
    setup(program_fns(), true, OVL_DISPATCH_MODULE_WRONG, nullptr);
    overlay_loader_set_native_exec(0);
    const Outcome interpreted = run(machine, kCalls);
    overlay_loader_set_native_exec(1);

    set_switch("PSX_OVERLAY_DIFF", "1");
    overlay_shadow_configure_from_env();
    EXPECT_EQ(std::string(overlay_loader_last_msg()), "PSX_OVERLAY_DIFF set: native/interp shadow diff ON from boot");
    const uint64_t touched_before = g_overlay_dispatch_stats.miss[0][OVERLAY_MISS_DEVICE_TOUCH];
    const Outcome shadowed = run(machine, kCalls);
    EXPECT_EQ(shadowed.v0, interpreted.v0) << "the program's result is still right";
    EXPECT_EQ(shadowed.ram, interpreted.ram);

    int count = 0;
    const OverlayDivergence* records = overlay_shadow_divergences(&count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(records[0].kind, OVERLAY_DIV_GPR);
    EXPECT_EQ(records[0].index, 2);
    EXPECT_EQ(records[0].reg_native ^ records[0].reg_interp, 0x40u);
    EXPECT_EQ(g_overlay_shadow_stats.comparisons, 1u);
    // Interpreted from then on: each later call's target is offered twice, by the call and by the
    // jump into it, and declined both times.
    EXPECT_EQ(g_overlay_dispatch_stats.miss[0][OVERLAY_MISS_DEVICE_TOUCH] - touched_before, uint64_t(2 * (kCalls - 1)));
    EXPECT_EQ(g_overlay_dispatch_stats.native, 0u);
}
