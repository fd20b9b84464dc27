// Mods' own state travels with the machine: a test plugin whose snapshot provider keeps a counter
// outside guest memory, on the real machine running tests/guest/programs/state_churn.c. A save
// state written to a file and loaded back, and a rewind step, both bring the counter back.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "runtime/mods/mod_package.h"
#include "runtime/mods/mod_runtime_record.h"
#include "runtime/mods/mod_snapshot.h"
#include "runtime/state/machine_image.h"
#include "runtime/state/rewind.h"
#include "tests/state/churn_machine.h"

namespace {

using churn_machine::ChurnMachine;
using churn_machine::kBios;
using churn_machine::kEntry;

constexpr const char* kPlugin = "test.snapshot-counter";
constexpr uint16_t kNoButtons = 0xFFFF;

// The plugin's own state, and its provider, registered before main as plugins do.
uint32_t s_counter = 0;
int s_loaded_images = 0;

uint32_t counter_size() { return 4; }
int counter_save(void* dst, uint32_t size) { return size == 4 ? (std::memcpy(dst, &s_counter, 4), 1) : 0; }
int counter_validate(const void*, uint32_t size) { return size == 4; }
void counter_load(const void* src, uint32_t) { std::memcpy(&s_counter, src, 4); }
void counter_observer(const void*, uint32_t) { ++s_loaded_images; }

const bool s_registered = [] {
    const VUDEdeSnapshotProvider provider{0x434E5452u, counter_size, counter_save, counter_validate, counter_load,
                                          nullptr};
    return psx_mod_register_snapshot_provider(kPlugin, &provider) == 1 &&
           psx_mod_register_snapshot_loaded_observer(kPlugin, counter_observer) == 1;
}();

class ModSnapshotState : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(s_registered);
        // The plugin's package is in the installed plan, so its provider is active.
        VessikV4::RuntimeMods& rt = VessikV4::mod_runtime_state();
        rt.initialized = true;
        rt.plan = {};
        rt.plan.ok = true;
        auto package = std::make_shared<VessikV4::ModPackage>();
        package->id = kPlugin;
        rt.plan.packages.push_back(package);
        ASSERT_TRUE(m.start(GUEST_STATE_CHURN_BIN));
    }
    void TearDown() override {
        psx_rewind_reset();
        VessikV4::RuntimeMods& rt = VessikV4::mod_runtime_state();
        rt.plan = {};
        rt.initialized = false;
    }
    ChurnMachine m;
};

TEST_F(ModSnapshotState, ASaveStateFileBringsThePluginsCounterBack) {
    m.run(10, kNoButtons);
    s_counter = 1234;
    const std::string path =
        (std::filesystem::temp_directory_path() / ("mod_snapshot_state_" + std::to_string(::getpid()) + ".state"))
            .string();
    ASSERT_EQ(boot_state_save(&m.cpu(), kBios, kEntry, path.c_str()), 1);
    m.run(5, kNoButtons);
    s_counter = 99;
    const int loaded_before = s_loaded_images;
    ::testing::internal::CaptureStderr();
    const int loaded = boot_state_load(path.c_str(), kBios, kEntry, &m.cpu());
    ::testing::internal::GetCapturedStderr();
    std::filesystem::remove(path);
    ASSERT_EQ(loaded, 1);
    EXPECT_EQ(s_counter, 1234u);
    EXPECT_EQ(s_loaded_images, loaded_before + 1);

    // An image written while the plugin was active does not load once its package left the plan.
    const std::vector<uint8_t> image = m.capture_raw();
    ASSERT_FALSE(image.empty());
    VessikV4::mod_runtime_state().plan.packages.clear();
    s_counter = 5;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(m.load(image));
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(s_counter, 5u);
}

// The real machine's resume after a load jumps back into the scheduler's run loop, which this test
// machine runs only inside `run`: here the restored PC is simply where the next run starts.
void resume_in_place(uint32_t) {}

TEST_F(ModSnapshotState, ARewindStepBringsThePluginsCounterBack) {
    static MachineImageHost host;
    host = *machine_image_host();
    host.save_states.resume_at = resume_in_place;
    machine_image_set_host(&host);
    psx_rewind_reset();
    psx_rewind_set_enabled(1);
    psx_rewind_set_interval(1);
    psx_rewind_set_depth(50);
    psx_rewind_configure(kBios, kEntry);
    ASSERT_EQ(psx_rewind_enabled(), 1);
    auto frame = [&](uint32_t counter) {
        s_counter = counter;
        m.run(1, kNoButtons);
        psx_rewind_note_frame();
        psx_rewind_poll(&m.cpu(), m.cpu().next_pc);
    };
    frame(7);
    frame(8);
    ASSERT_EQ(psx_rewind_snap_count(), 2);
    s_counter = 500;
    ASSERT_EQ(psx_rewind_toggle(), 1);
    psx_rewind_move(-1);
    ASSERT_EQ(psx_rewind_accept(), 1);
    psx_rewind_poll(&m.cpu(), m.cpu().next_pc);
    EXPECT_EQ(s_counter, 7u);
    EXPECT_EQ(psx_rewind_snap_count(), 1);
}

}  // namespace
