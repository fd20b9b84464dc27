// The effective disc from reset: the built BIOS boots the hello disc in this process while the mod
// runtime serves the drive a guarded patch of the program's sectors, or a program a plugin put on
// the disc during activation (read through the rewritten directory record and the appended
// sectors), and the loaded program in RAM shows which one the BIOS read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/psx_cycles.h"
#include "runtime/mods/mod_activation.h"
#include "runtime/mods/mod_disc_files.h"
#include "runtime/mods/mod_registry.h"
#include "runtime/mods/mod_runtime_disc.h"
#include "runtime/mods/mod_runtime_record.h"
#include "tests/bios/bios_fixture.h"
#include "tests/bios/boot_machine.h"
#include "tests/support/test_files.h"

using namespace VessikV4;

namespace {

const std::string kDisc = std::string(HELLO_DISC_DIR) + "/hello.iso";

// Boots from reset to the program's entry and answers the RAM the BIOS loaded it into.
std::string boot_to_program() {
    static CPUState cpu;
    psx_cycles_reset_for_boot();
    bios_test::bring_up_boot_machine(VESBIOS_IMAGE_FILE, kDisc.c_str());
    bios_test::reset_boot_cpu(cpu);
    bios_test::boot_reached_program = false;
    g_psx_func_override_hook = bios_test::boot_stop_at_program;
    psx_dispatch_impl(&cpu, 0xBFC00000, 0);
    g_psx_func_override_hook = nullptr;
    EXPECT_TRUE(bios_test::boot_reached_program) << "the boot did not reach the program";
    const uint8_t* ram = memory_get_ram_ptr();
    return std::string(reinterpret_cast<const char*>(ram), 0x200000);
}

class ModDiscBoot : public ::testing::Test {
protected:
    void SetUp() override {
        reset();
        rt().initialized = true;
        rt().plan.ok = true;
        rt().plan.fingerprint = "disc-boot";
        rt().stock_disc_path = kDisc;
        rt().disc_patches_enabled = true;
    }
    void TearDown() override { reset(); }
    static RuntimeMods& rt() { return mod_runtime_state(); }
    static void reset() {
        clear_disc_additions(rt());
        rt().plan = ModResolution();
        build_disc_index(rt());
        rt().initialized = rt().disc_patches_enabled = rt().disc_overlay_disabled = false;
        rt().stock_disc_path.clear();
    }
    // A guarded user-data write over "first" of the program's text on the disc.
    static void plan_disc_patch(const std::string& expected) {
        const std::string iso = read_file(kDisc);
        const size_t at = iso.find("hello disc: first line");
        ASSERT_NE(at, std::string::npos);
        ModResolution::Write w;
        w.target = ModPatchTarget::disc_user;
        w.address = at + 12;
        w.expected.assign(expected.begin(), expected.end());
        w.replace = {'F', 'I', 'R', 'S', 'T'};
        rt().plan.writes = {w};
        build_disc_index(rt());
    }
};

TEST_F(ModDiscBoot, TheBiosLoadsTheProgramWithADiscPatchFromReset) {
    plan_disc_patch("first");
    const std::string ram = boot_to_program();
    EXPECT_NE(ram.find("hello disc: FIRST line"), std::string::npos);
    EXPECT_EQ(ram.find("hello disc: first line"), std::string::npos);
    EXPECT_FALSE(rt().disc_overlay_disabled);
}

TEST_F(ModDiscBoot, AGuardThatDoesNotMatchLeavesTheStockProgramAndSaysSoOnce) {
    plan_disc_patch("xxxxx");
    testing::internal::CaptureStderr();
    const std::string ram = boot_to_program();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(ram.find("hello disc: first line"), std::string::npos);
    const std::string line = "vessik: disc mod plan disc-boot rejected at LBA ";
    const size_t first = err.find(line);
    ASSERT_NE(first, std::string::npos) << err;
    EXPECT_EQ(err.find(line, first + 1), std::string::npos) << "once: " << err;
}

void replace_program() {
    uint32_t size = 0;
    ASSERT_EQ(psx_mod_read_disc_file("HELLO.EXE", nullptr, 0, &size), 1);
    std::vector<uint8_t> exe(size);
    ASSERT_EQ(psx_mod_read_disc_file("HELLO.EXE", exe.data(), size, &size), 1);
    const std::string text(exe.begin(), exe.end());
    const size_t at = text.find("hello disc: first line");
    ASSERT_NE(at, std::string::npos);
    std::memcpy(exe.data() + at + 12, "other", 5);
    exe.resize(exe.size() + 3000, 0); // a sector more than the stock file
    uint32_t lba = 0;
    ASSERT_EQ(psx_mod_replace_disc_file("hello.exe;1", exe.data(), uint32_t(exe.size()), &lba), 1);
}

TEST_F(ModDiscBoot, TheBiosLoadsAProgramAPluginReplacedDuringActivation) {
    psx_mod_register_activation_plugin("test.disc-boot", replace_program);
    rt().plan.plugins = {{"test.disc-boot", "pkg", "f"}};
    mod_runtime_activate_plugins();
    ASSERT_EQ(rt().disc_extents.size(), 1u) << "the replacement's sectors";
    const uint32_t image_sectors = rt().stock_sector_count;
    EXPECT_GT(image_sectors, 0u);
    EXPECT_EQ(rt().disc_extents[0].first_lba, image_sectors) << "behind the end of the image";
    const std::string ram = boot_to_program();
    EXPECT_NE(ram.find("hello disc: other line"), std::string::npos);
    EXPECT_EQ(ram.find("hello disc: first line"), std::string::npos);

    // The next activation takes the additions back, and the BIOS loads the stock program again.
    rt().plan.plugins.clear();
    mod_runtime_activate_plugins();
    EXPECT_TRUE(rt().disc_extents.empty());
    EXPECT_TRUE(rt().disc_byte_patches.empty());
    EXPECT_NE(boot_to_program().find("hello disc: first line"), std::string::npos);
}

} // namespace
