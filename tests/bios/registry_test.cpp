// The BIOS backend registry: seeded with the built-in backend before main, registration rules,
// look-ups by label and by kind, activation and the forwarded dispatch entries. Registered backends
// stay for the process: the seeding is checked in a process of its own, the rules from whatever
// the registry holds.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "generated/bios/vesbios.h"
#include "runtime/core/bios_hle.h"
#include "runtime/native/bios_registry.h"
#include "tests/support/fresh_process.h"

namespace {

int s_calls;
void counting_dispatch(CPUState*, uint32_t) { ++s_calls; }
uintptr_t counting_dispatch_call(CPUState*, uint32_t, uint32_t) { return uintptr_t(++s_calls) + 100; }

struct Module {
    PsxBiosImage image{};
    PsxBiosKernelBody bodies[1] = {{0x600, 0x600, 0x640}};
    PsxBiosPatchRange ranges[1] = {{0x610, 0x614}};
    PsxBiosBackend backend{};
    explicit Module(const char* label) {
        image.size = 0x80000;
        image.image_id = label;
        image.bundled = 0;
        backend = {&image, counting_dispatch, counting_dispatch_call, bodies, 1, 0, ranges, 1, 0};
    }
};

TEST(BiosRegistry, SeededWithTheBuiltInBackend) {
    RUN_IN_FRESH_PROCESS();
    EXPECT_EQ(psx_bios_registry_count, 1u);  // before any call: the static constructor seeded it
    EXPECT_EQ(psx_bios_registry_seeded_count(), 1u);
    EXPECT_EQ(psx_bios_registry_at(0), &VesBIOS_psx_bios_backend);
    EXPECT_EQ(psx_bios_registry_at(1), nullptr);
    EXPECT_EQ(psx_bios_bundled(), &VesBIOS_psx_bios_backend);
    EXPECT_EQ(psx_bios_has_selectable(), 0);
    EXPECT_EQ(psx_bios_find("VESBIOS"), &VesBIOS_psx_bios_backend);
    EXPECT_EQ(psx_bios_find("vesbios"), nullptr);
    EXPECT_EQ(psx_bios_find(nullptr), nullptr);
    static Module m("SCPH-TEST");  // registered for the process's life
    EXPECT_EQ(psx_bios_register(&m.backend), 1);
    EXPECT_EQ(psx_bios_has_selectable(), 1);
    EXPECT_EQ(psx_bios_find("SCPH-TEST"), &m.backend);
    EXPECT_EQ(psx_bios_bundled(), &VesBIOS_psx_bios_backend);
}

TEST(BiosRegistry, RegistrationRules) {
    // Modules stay registered for the process's life, as loaded BIOS modules do.
    static std::vector<std::unique_ptr<Module>> modules;
    for (int i = 0; i < 8; ++i) modules.push_back(std::make_unique<Module>("M"));
    EXPECT_EQ(psx_bios_register(nullptr), 0);
    PsxBiosBackend no_image{};
    EXPECT_EQ(psx_bios_register(&no_image), 0);
    const uint32_t base = psx_bios_registry_seeded_count();  // 1 in a fresh process
    EXPECT_EQ(psx_bios_register(&VesBIOS_psx_bios_backend), 1);  // already there: unchanged
    EXPECT_EQ(psx_bios_registry_seeded_count(), base);
    uint32_t i = 0;
    for (; base + i < 8; ++i) EXPECT_EQ(psx_bios_register(&modules[i]->backend), 1) << i;
    EXPECT_EQ(psx_bios_register(&modules[0]->backend), 1);  // twice: still one slot
    EXPECT_EQ(psx_bios_registry_seeded_count(), 8u);
    EXPECT_EQ(psx_bios_register(&modules[i]->backend), 0);  // one distinct backend too many
    EXPECT_EQ(psx_bios_registry_seeded_count(), 8u);
}

TEST(BiosRegistry, ActivationCopiesTheRecordAndForwardsDispatch) {
    CPUState cpu{};
    s_calls = 0;
    EXPECT_EQ(psx_dispatch_call(&cpu, 0xBFC00000, 0), 0u);  // nothing active: nothing runs
    psx_dispatch(&cpu, 0xBFC00000);
    EXPECT_EQ(s_calls, 0);
    EXPECT_EQ(psx_bios_activate(nullptr), 0);
    EXPECT_EQ(psx_bios_active, nullptr);

    static Module m("SCPH-TEST");  // active past the test
    m.image.kbless_ram_lo = 0x500;
    m.image.crc32 = 0x12345678;
    m.image.shell_entry_phys = 0x30000;
    m.image.deliver_event_ret = 0x1000;
    ASSERT_EQ(psx_bios_activate(&m.backend), 1);
    // Activation switches BIOS-call emulation and the boot skip off: start-up sets them again.
    psx_bios_hle_configure(1, 1);
    ASSERT_EQ(psx_bios_hle_enabled(), 1);
    ASSERT_EQ(psx_bios_hle_boot_skip_enabled(), 1);
    ASSERT_EQ(psx_bios_activate(&m.backend), 1);
    EXPECT_EQ(psx_bios_hle_enabled(), 0);
    EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 0);
    EXPECT_EQ(psx_bios_active, &m.backend);
    EXPECT_EQ(psx_bios_image.crc32, 0x12345678u);
    m.image.crc32 = 0;  // a copy, not a view
    EXPECT_EQ(psx_bios_image.crc32, 0x12345678u);
    EXPECT_EQ(psx_bios_kernel_bodies, m.bodies);
    EXPECT_EQ(psx_bios_kernel_body_count, 1u);
    EXPECT_EQ(psx_bios_kernel_patch_ranges, m.ranges);
    psx_dispatch(&cpu, 0xBFC00000);
    EXPECT_EQ(psx_dispatch_call(&cpu, 0xBFC00000, 0x80001000), 102u);

    ASSERT_EQ(psx_bios_activate(&VesBIOS_psx_bios_backend), 1);
    EXPECT_STREQ(psx_bios_image.image_id, "VESBIOS");
    EXPECT_EQ(psx_bios_kernel_body_count, VesBIOS_psx_bios_backend.kernel_body_count);
}

}  // namespace
