// Automatic compilation end to end on one of our guest programs: its capture from an interpreted
// run is compiled by the command the overlay start-up worker builds over the toolchain staged beside
// whirlkart (the fast tier, so that the test stays short), through the code provider, while the emulation thread polls every 5 ms as the replay
// driver does; the modules come in one per poll, and the program then runs natively with the
// interpreted result.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "runtime/config/config_hash.h"
#include "runtime/config/config_loader.h"
#include "runtime/config/runtime_config.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/native/autocompile.h"
#include "runtime/native/autocompile_report.h"
#include "runtime/native/code_provider.h"
#include "runtime/native/overlay_dispatch.h"
#include "runtime/native/overlay_loader.h"
#include "runtime/native/overlay_startup.h"
#include "tests/guest/guest_machine.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

const char kGameToml[] =
    "[game]\nname = \"Test\"\nid = \"SLUS_01234\"\nexe = \"x.exe\"\nload_address = \"0x80010000\"\n"
    "entry_pc = \"0x80010000\"\ntext_size = \"0x1000\"\n[recompiler]\nseeds = \"seeds.txt\"\nout_dir = \"gen\"\n";

constexpr uint32_t kArg = 20;  // busy_loop's rounds, as its capture was made

class OverlayGame : public ::testing::Test {
protected:
    void SetUp() override {
        saved_cps_ = g_psx_cps_mode;
        g_psx_cps_mode = 1;
        saved_deadline_ = psx_next_service_cycle;
        psx_next_service_cycle = ~0ull;
        autocompile_test_reset();
        overlay_dispatch_test_reset();
    }
    void TearDown() override {
        autocompile_test_reset();
        overlay_loader_test_reset();
        overlay_dispatch_test_reset();
        g_psx_cps_mode = saved_cps_;
        psx_next_service_cycle = saved_deadline_;
    }
    int saved_cps_ = 0;
    uint64_t saved_deadline_ = 0;
};

}  // namespace

TEST_F(OverlayGame, TheProviderCompilesTheKernelOnePerPollAndItThenRunsNatively) {
    TempDir dir("vessik-overlay-game");
    const fs::path toml = dir.write("project/game.toml", kGameToml);
    const uint32_t config_hash = VessikV4::overlay_codegen_config_hash(VessikV4::load_game_config(toml));
    const fs::path cache = dir.path() / "cache";
    ASSERT_EQ(::mkdir(cache.c_str(), 0700), 0);

    guest_test::GuestMachine machine;
    ASSERT_TRUE(machine.load_file(DRIVER_GUEST_BIN));
    const uint32_t interpreted = machine.run(guest_test::kGuestLoadAddress, kArg);

    ASSERT_EQ(overlay_loader_init(cache.c_str(), "SLUS_01234", config_hash), 0) << overlay_loader_last_msg();
    const std::string command = VessikV4::join_command_arguments(
        overlay_startup_compile_arguments(DRIVER_TOOLCHAIN, "tcc", DRIVER_CAPTURE, toml.string(), cache, ""));
    testing::internal::CaptureStdout();
    autocompile_configure(command.c_str(), (dir.path() / "project").c_str());
    const std::string checks = testing::internal::GetCapturedStdout();
    EXPECT_EQ(autocompile_degraded_reason(), nullptr) << checks;
    autocompile_set_cache_paths(cache.c_str(), DRIVER_CAPTURE);

    const CodeProvider* provider = code_provider_active();
    ASSERT_EQ(provider->configured(), 1);
    ASSERT_EQ(provider->request(), 1);
    int most = 0, committed_while_busy = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (provider->busy() && std::chrono::steady_clock::now() < until) {
        const int before = overlay_loader_loaded_path_count();
        provider->poll();
        const int added = overlay_loader_loaded_path_count() - before;
        most = std::max(most, added);
        if (added > 0 && provider->busy()) committed_while_busy += added;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(provider->busy(), 0) << "the run did not end";
    char report[24576];
    ASSERT_GT(autocompile_report_json(report, sizeof report), 2);
    const AutocompileTestCounters c = autocompile_test_counters();
    EXPECT_EQ(c.runs_with_result, 1u) << report;
    EXPECT_EQ(c.consecutive, 0u) << report;
    EXPECT_EQ(provider->failure_count(), 0) << report;
    EXPECT_GT(c.units_ok, 0u) << report;
    EXPECT_EQ(most, 1) << "one module per poll";
    EXPECT_GT(committed_while_busy, 0) << "committed during the run, before it was finalised";

    const uint64_t native_before = g_overlay_dispatch_stats.native;
    ASSERT_TRUE(machine.load_file(DRIVER_GUEST_BIN));
    EXPECT_EQ(machine.run(guest_test::kGuestLoadAddress, kArg), interpreted);
    EXPECT_GT(g_overlay_dispatch_stats.native, native_before) << "the compiled kernel ran";
}
