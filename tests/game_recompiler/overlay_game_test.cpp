// Automatic compilation end to end. The overlay game's disc played through whirlkart and the built-in
// BIOS with native code and the compiler off, the command the start-up worker builds run on that
// run's capture, and the same play again on the cache it filled: the same tty lines and last frame,
// and most dispatches native. And one of our guest programs: its capture from an interpreted
// run is compiled by the command the overlay start-up worker builds over the toolchain staged beside
// whirlkart (the fast tier, so that the test stays short), through the code provider, while the emulation thread polls every 5 ms as the replay
// driver does; the modules come in one per poll, and the program then runs natively with the
// interpreted result.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>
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
#include "runtime/platform/process.h"
#include "tests/game_recompiler/overlay_game_install.h"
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
    int most = 0, committed = 0, committed_while_busy = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (provider->busy() && std::chrono::steady_clock::now() < until) {
        const int before = overlay_loader_loaded_path_count();
        provider->poll();
        const int added = overlay_loader_loaded_path_count() - before;
        most = std::max(most, added);
        committed += added;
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
    // Modules are committed as they are done: every one but the last, which may come with the poll
    // that finalises the run (on a busy machine the compiler can finish between two polls).
    EXPECT_GT(committed, 0);
    EXPECT_GE(committed_while_busy, committed - 1) << "committed during the run, before it was finalised";

    const uint64_t native_before = g_overlay_dispatch_stats.native;
    ASSERT_TRUE(machine.load_file(DRIVER_GUEST_BIN));
    EXPECT_EQ(machine.run(guest_test::kGuestLoadAddress, kArg), interpreted);
    EXPECT_GT(g_overlay_dispatch_stats.native, native_before) << "the compiled kernel ran";
}

namespace {

struct Played {
    int code = -1;
    std::string out, err;
    std::string tty() const {  // the guest's console lines, in order
        std::istringstream in(err);
        std::string line, lines;
        while (std::getline(in, line))
            if (line.rfind("tty: ", 0) == 0) lines += line + "\n";
        return lines;
    }
};

// The disc installed as a player has it (overlay_game_install.h).
struct OverlayGameInstall {
    TempDir dir{"vessik-overlay-game-disc"};

    OverlayGameInstall() { install_overlay_game(dir, WHIRLKART_EXE, VESBIOS_IMAGE_FILE, OVERLAY_GAME_DIR, DRIVER_TOOLCHAIN); }
    fs::path captures() const { return dir / "captures" / "overlay_captures.json"; }

    // 120 frames, the last one written as an image into `frames`.
    Played play(const std::string& env, const std::string& frames) const {
        const std::string cmd =
            "cd " + shell_quoted(dir.path().string()) +
            " && env -u DISPLAY -u WAYLAND_DISPLAY -u PSX_OVERLAY_CAPTURE_ROOT -u PSX_OVERLAY_AUTOCOMPILE_CMD "
            "-u PSX_OVERLAY_ALLOW_STALE_TOOLCHAIN PSX_OVERLAY_AUTOCOMPILE_OFF=1 PSX_OVERLAY_BACKEND=tcc "
            "PSX_OVERLAY_CAPTURES=" + shell_quoted(captures().string()) + " " + env +
            " timeout 60 ./whirlkart --headless --no-launcher --game game.toml --bios bios.bin --disc overlay_game.iso"
            " --exit-at-frame 120 --capture-out " + frames +
            " --capture-from 120 --capture-to 120 --capture-format ppm > run.out 2> run.err";
        Played p;
        const int status = std::system(cmd.c_str());
        p.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        p.out = read_file(dir / "run.out");
        p.err = read_file(dir / "run.err");
        return p;
    }
    std::string frame_bytes(const std::string& frames) const {
        std::string all;
        for (const auto& e : fs::directory_iterator(dir / frames)) all += e.path().filename().string() + read_file(e.path());
        return all;
    }
};

}  // namespace

TEST_F(OverlayGame, APlayedDiscIsCompiledFromItsCaptureAndThenRunsNatively) {
    const OverlayGameInstall in;
    const Played a = in.play("PSX_OVERLAY_NATIVE_OFF=1", "frames_a");
    ASSERT_EQ(a.code, 0) << a.err;
    ASSERT_NE(a.tty().find("tty: overlay game: kernel loaded"), std::string::npos) << a.err;
    ASSERT_TRUE(fs::exists(in.captures())) << a.out;

    // The compile command the worker builds (fast tier), on the capture that run left.
    const fs::path tc = in.dir / "overlay_toolchain";
    PlatformSpawnOptions options;
    options.argv = overlay_startup_compile_arguments(tc, "tcc", in.captures().string(), std::nullopt,
                                                     in.dir / "cache", "");
    options.working_dir = in.dir.path();
    options.out = PlatformStdio::pipe;
    options.err = PlatformStdio::to_stdout;
    std::string error;
    PlatformProcess* child = platform_process_spawn(options, &error);
    ASSERT_NE(child, nullptr) << error;
    std::string compiled;
    char buf[4096];
    for (int64_t n; (n = platform_process_read_stdout(child, buf, sizeof buf)) > 0;) compiled.append(buf, size_t(n));
    const int exit_code = platform_process_wait(child);
    platform_process_destroy(child);
    ASSERT_EQ(exit_code, 0) << compiled;
    ASSERT_NE(compiled.find("PSX_SHARD_PUBLISHED "), std::string::npos) << compiled;

    const Played b = in.play("", "frames_b");
    ASSERT_EQ(b.code, 0) << b.err;
    EXPECT_EQ(b.tty(), a.tty());
    const std::string frame = in.frame_bytes("frames_a");
    EXPECT_FALSE(frame.empty());
    EXPECT_TRUE(frame == in.frame_bytes("frames_b")) << "frame 120 differs";
    std::smatch m;
    ASSERT_TRUE(std::regex_search(b.out, m, std::regex("vessik: overlay: native=(\\d+) interpreted=(\\d+) modules=(\\d+)\n")))
        << b.out;
    const uint64_t native = std::stoull(m[1]), interpreted = std::stoull(m[2]), modules = std::stoull(m[3]);
    EXPECT_GT(modules, 0u) << m[0];
    EXPECT_GT(native, interpreted) << m[0];
}
