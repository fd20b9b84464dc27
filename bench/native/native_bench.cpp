// Native code of a played disc, end to end: the build's overlay test disc (its kernel is read from
// the CD after start) played through whirlkart and the built-in BIOS, as a player runs it.
//
// OverlayCompile: the disc played interpreted with its code captured; the capture's first unit
// (written by vessik-game) compiled as the toolchain's gcc tier compiles it (g++ -O2) and as its
// fast tier does; `compile_cpu_s` and `fast_tier_compile_cpu_s` are the compilers' CPU time
// (target: at most 2 s at -O2, goal 1 s). Then a session on one pinned core with the automatic
// compiler on and an empty cache: `capture_to_live_s` is the wall time from its first capture to
// the first module published into the cache the session reads (target: under 10 s).
//
// OverlaySession: with both tiers' modules in the cache, the same 600 frames played interpreted,
// on the gcc tier's modules and on the fast tier's, one after the other in the same run, each on
// the bench's first core; `native_over_interpreted` and `fast_tier_over_interpreted` are the
// interpreted session's CPU time over the native ones' (targets: at least 3, goal 5; at least 1.5).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/game_recompiler/overlay_game_install.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

double children_cpu_s() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// The first CPU the bench may run on: the sessions are pinned to it.
int first_cpu() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) return cpu;
    return 0;
}

// Starts argv in `cwd` with `env` added ("NAME=value"), its output to `log`, on one CPU when `cpu`
// is not negative: the process id, or -1.
pid_t start(const std::vector<std::string>& argv, const fs::path& cwd, const std::vector<std::string>& env,
            const fs::path& log, int cpu) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (cpu >= 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
    }
    if (chdir(cwd.c_str()) != 0) _exit(126);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "PSX_OVERLAY_CAPTURE_ROOT", "PSX_OVERLAY_AUTOCOMPILE_CMD",
                             "PSX_OVERLAY_ALLOW_STALE_TOOLCHAIN", "PSX_OVERLAY_AUTOCOMPILE_OFF", "PSX_OVERLAY_BACKEND",
                             "PSX_OVERLAY_NATIVE_OFF", "PSX_DEBUG_SERVER"})
        unsetenv(name);
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
}

int wait_for(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A run to its end: the exit status and the CPU time it (and what it waited for) took.
struct Ran {
    int status = -1;
    double cpu_s = 0;
};
Ran run(const std::vector<std::string>& argv, const fs::path& cwd, const std::vector<std::string>& env,
        const fs::path& log, int cpu = -1) {
    const double before = children_cpu_s();
    Ran r;
    const pid_t pid = start(argv, cwd, env, log, cpu);
    if (pid < 0) return r;
    r.status = wait_for(pid);
    r.cpu_s = children_cpu_s() - before;
    return r;
}

// The disc installed as a player has it (overlay_game_install.h): the cache goes beside the program.
struct Install {
    TempDir dir{"vessik-native-bench"};
    Install() { install_overlay_game(dir, WHIRLKART_EXE, VESBIOS_IMAGE_FILE, OVERLAY_GAME_DIR, OVERLAY_TOOLCHAIN); }
    fs::path captures() const { return dir / "captures" / "overlay_captures.json"; }
    fs::path cache() const { return dir / "cache"; }
    // A headless session of `frames` frames (unpaced: a capture far beyond them is requested).
    std::vector<std::string> session(int frames) const {
        return {(dir / "whirlkart").string(), "--headless", "--no-launcher", "--game", "game.toml", "--bios", "bios.bin",
                "--disc", "overlay_game.iso", "--exit-at-frame", std::to_string(frames), "--capture-out", "frames",
                "--capture-from", "1000000", "--capture-to", "1000000", "--capture-format", "ppm"};
    }
    std::vector<std::string> env(const std::string& more) const {
        std::vector<std::string> e = {"PSX_OVERLAY_CAPTURES=" + captures().string()};
        if (!more.empty()) e.push_back(more);
        return e;
    }
    // The capture of an interpreted play.
    bool capture() const {
        const Ran r = run(session(300), dir.path(), {"PSX_OVERLAY_CAPTURES=" + captures().string(),
                                                     "PSX_OVERLAY_NATIVE_OFF=1", "PSX_OVERLAY_AUTOCOMPILE_OFF=1"},
                          dir / "capture.log");
        return r.status == 0 && fs::exists(captures());
    }
    // The compile driver on the capture for one tier, into the cache.
    bool compile(const std::string& tier) const {
        const fs::path tc = OVERLAY_TOOLCHAIN;
        std::vector<std::string> argv = {(tc / "python/bin/python3").string(), (tc / "compile_overlays.py").string(),
                                         "--captures", captures().string(), "--game-toml", (dir / "game.toml").string(),
                                         "--recompiler", (tc / "vessik-game").string(), "--runtime-include",
                                         (tc / "include").string(), "--project-root", tc.string(), "--out-dir",
                                         cache().string(), "--cps", "--compiler", tier};
        if (tier == "tcc") argv.insert(argv.end(), {"--tcc", (tc / "tcc/tcc").string()});
        return run(argv, dir.path(), {}, dir / ("compile_" + tier + ".log")).status == 0;
    }
};

bool first_module_in(const fs::path& cache) {
    std::error_code ec;
    if (!fs::exists(cache, ec)) return false;
    for (auto it = fs::recursive_directory_iterator(cache, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->path().extension() == ".so") return true;
    return false;
}

void OverlayCompile(benchmark::State& state) {
    for (auto _ : state) {
        const Install in;
        if (!in.capture()) return state.SkipWithError("the interpreted play left no capture");
        const fs::path tc = OVERLAY_TOOLCHAIN;
        const fs::path units = in.dir / "units";
        if (run({(tc / "vessik-game").string(), "--capture", in.captures().string(), "--out", units.string(),
                 "--game-toml", (in.dir / "game.toml").string()},
                in.dir.path(), {}, in.dir / "units.log")
                .status != 0)
            return state.SkipWithError("vessik-game failed");
        fs::path unit;
        for (const auto& e : fs::recursive_directory_iterator(units))
            if (e.path().extension() == ".cpp" && (unit.empty() || e.path() < unit)) unit = e.path();
        if (unit.empty()) return state.SkipWithError("no unit");
        const std::string inc = "-I" + (tc / "include").string();
        const Ran gcc = run({"/usr/bin/g++", "-std=c++20", "-O2", "-fPIC", "-shared", inc, unit.string(), "-o",
                             (in.dir / "gcc.so").string()},
                            in.dir.path(), {}, in.dir / "gcc.log");
        const Ran fast = run({(tc / "tcc/tcc").string(), "-std=c++20", "-fPIC", "-shared", inc, unit.string(), "-o",
                              (in.dir / "tcc.so").string()},
                             in.dir.path(), {}, in.dir / "tcc.log");
        if (gcc.status != 0 || fast.status != 0) return state.SkipWithError("a compiler failed");
        state.counters["compile_cpu_s"] = gcc.cpu_s;
        state.counters["fast_tier_compile_cpu_s"] = fast.cpu_s;
        const std::string text = read_file(unit);
        state.counters["unit_lines"] = double(std::count(text.begin(), text.end(), '\n'));

        // A session on one core, its compiler on, the cache empty: from its first capture to the
        // first module in the cache.
        fs::remove_all(in.cache());
        fs::remove(in.captures());
        using clock = std::chrono::steady_clock;
        const pid_t pid = start(in.session(1000000), in.dir.path(), in.env("PSX_OVERLAY_BACKEND=gcc"),
                                in.dir / "live.log", first_cpu());
        const auto deadline = clock::now() + std::chrono::seconds(120);
        clock::time_point captured{}, live{};
        while (clock::now() < deadline) {
            const auto now = clock::now();
            if (captured == clock::time_point{} && fs::exists(in.captures())) captured = now;
            if (captured != clock::time_point{} && first_module_in(in.cache())) {
                live = now;
                break;
            }
            if (waitpid(pid, nullptr, WNOHANG) == pid) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid, SIGTERM);
        wait_for(pid);
        if (live == clock::time_point{}) return state.SkipWithError("no module came in within 120 s");
        state.counters["capture_to_live_s"] = std::chrono::duration<double>(live - captured).count();
    }
}
BENCHMARK(OverlayCompile)->Iterations(1)->Unit(benchmark::kSecond);

void OverlaySession(benchmark::State& state) {
    for (auto _ : state) {
        const Install in;
        if (!in.capture()) return state.SkipWithError("the interpreted play left no capture");
        if (!in.compile("gcc") || !in.compile("tcc")) return state.SkipWithError("the compile driver failed");
        constexpr int kFrames = 600;
        const int cpu = first_cpu();
        const Ran interp = run(in.session(kFrames), in.dir.path(),
                               in.env("PSX_OVERLAY_NATIVE_OFF=1"), in.dir / "interp.log", cpu);
        const Ran gcc = run(in.session(kFrames), in.dir.path(),
                            {"PSX_OVERLAY_CAPTURES=" + in.captures().string(), "PSX_OVERLAY_AUTOCOMPILE_OFF=1",
                             "PSX_OVERLAY_BACKEND=gcc"},
                            in.dir / "gcc.log", cpu);
        const Ran fast = run(in.session(kFrames), in.dir.path(),
                             {"PSX_OVERLAY_CAPTURES=" + in.captures().string(), "PSX_OVERLAY_AUTOCOMPILE_OFF=1",
                              "PSX_OVERLAY_BACKEND=tcc"},
                             in.dir / "tcc.log", cpu);
        if (interp.status != 0 || gcc.status != 0 || fast.status != 0) return state.SkipWithError("a session failed");
        const std::string native_line = read_file(in.dir / "gcc.log");
        if (native_line.find("overlay: native=0 ") != std::string::npos)
            return state.SkipWithError("the gcc tier's modules never ran");
        state.counters["interpreted_cpu_s"] = interp.cpu_s;
        state.counters["native_cpu_s"] = gcc.cpu_s;
        state.counters["fast_tier_cpu_s"] = fast.cpu_s;
        state.counters["native_over_interpreted"] = interp.cpu_s / gcc.cpu_s;
        state.counters["fast_tier_over_interpreted"] = interp.cpu_s / fast.cpu_s;
    }
}
BENCHMARK(OverlaySession)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
