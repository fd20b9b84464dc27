// A long plain session's resident size: the machine-state test program (a picture that moves every
// frame, a looping tone and keyed voices, DMA left running across frames, free-running counters,
// pad polls) played headless through whirlkart and the built-in BIOS, 9,000 frames unpaced. The
// program's resident size (VmRSS) is read as the frames 300 and 9,000 are captured;
// `rss_9000_over_300` is the second over the first (target: at most 1.25). Beside them, the sizes
// of the largest recorders every session fills as it plays (the all-store ring and the audio taps),
// which a session commits when it starts.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "runtime/debug/debug_store_hook.h"
#include "runtime/devices/audio_trace.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

double rss_mb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

void ResidentGrowth(benchmark::State& state) {
    for (auto _ : state) {
        TempDir dir("vessik-session-bench");
        fs::copy_file(WHIRLKART_EXE, dir / "whirlkart");
        fs::copy_file(VESBIOS_IMAGE_FILE, dir / "bios.bin");
        for (const char* f : {"state_churn.iso", "HELLO.EXE", "game.toml"})
            fs::copy_file(fs::path(STATE_CHURN_DISC_DIR) / f, dir / f);
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.path().c_str()) != 0) _exit(126);
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("PSX_DEBUG_SERVER");
            const std::string exe = (dir / "whirlkart").string();
            execl(exe.c_str(), exe.c_str(), "--headless", "--no-launcher", "--game", "game.toml", "--bios", "bios.bin",
                  "--disc", "state_churn.iso", "--exit-at-frame", "9060", "--capture-out", "frames", "--capture-from",
                  "300", "--capture-to", "9000", "--capture-every", "8700", "--capture-format", "ppm",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        const fs::path at300 = dir / "frames" / "frame_000300.ppm", at9000 = dir / "frames" / "frame_009000.ppm";
        double rss300 = 0, rss9000 = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(600);
        while (std::chrono::steady_clock::now() < deadline && waitpid(pid, nullptr, WNOHANG) == 0) {
            if (!rss300 && fs::exists(at300)) rss300 = rss_mb(pid);
            if (!rss9000 && fs::exists(at9000)) {
                rss9000 = rss_mb(pid);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        if (!rss300 || !rss9000) return state.SkipWithError("the session did not reach frame 9000");
        state.counters["rss_300_mb"] = rss300;
        state.counters["rss_9000_mb"] = rss9000;
        state.counters["rss_9000_over_300"] = rss9000 / rss300;
        state.counters["all_store_ring_mb"] =
            double(sizeof(DebugAllStoreEntry)) * double(decltype(g_debug_all_stores)::kCapacity) / 1048576.0;
        state.counters["audio_taps_mb"] = 4.0 * kAudioTraceFrames * kAudioTraceTaps / 1048576.0;
    }
}
BENCHMARK(ResidentGrowth)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
