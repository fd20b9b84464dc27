// The game's boot executable compiled ahead of time, measured as a player meets it.
//
// GameSession: a headless session of the CPU-bound test disc (tests/guest/programs/native_game.c),
// interpreted (the program built without generated code) and in its rebuilt product, each pinned
// to the same one core, one after the other in this run. A session's time over its frames after
// start-up is the difference of two runs of different lengths, so that process start, the BIOS and
// the boot of the disc cancel out. `native_over_interpreted` is the interpreted session's CPU time
// over the native one's for the same frames (`native_over_interpreted_wall` the same in wall time,
// which a loaded machine stretches); `*_frames_per_s` are the two speeds in CPU time.
//
// PlayerSession: a player's session of the 3-D test disc (tests/guest/programs/scene_game.c: a
// kart turning on a turntable over a full-screen clear, the race run behind it) with the default
// settings, headless: interpreted and in its rebuilt product at the session's default internal
// scale, and the product again at internal resolution 1x (PSX_INTERNAL_RESOLUTION=native), all
// pinned to one core, measured as GameSession measures. `native_over_interpreted` is the
// interpreted session's CPU time over the native one's at the default scale,
// `default_over_native_scale` the native session's frames per CPU-second at the default scale over
// the same at 1x; `*_frames_per_s` are the three speeds.
//
// GameGenerateRebuild (one iteration): a program of a game's size (about 512 KiB of text, made here
// from tests/guest/programs/gen_big_game.py), on a disc, in a project whose build folder is set up as
// a player's checkout has it after its first build (tests/game_native/product: the rebuilt game's
// target over this build's libraries, so that only the program's entry and the generated sources are
// left to compile); then, timed, the player's road: `vessik_cli.py generate` on the disc and
// `vessik_cli.py rebuild` of the game, with the job count the rebuild picks by itself (every core;
// VESSIK_JOBS sets another on a shared machine). `generate_rebuild_s` is the wall time of both,
// `compile_cpu_s` the CPU time of the rebuild's processes, `rebuild_cores_used` that over the
// rebuild's wall time (the cores it kept busy on average), `jobs` the count it announced.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "tests/game_native/product_build.h"

namespace fs = std::filesystem;

namespace {

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The first CPU this benchmark may run on, for the pinned sessions.
int first_cpu() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) return c;
    return 0;
}

struct Timed {
    double wall_s = 0, child_cpu_s = 0;
    int code = -1;
};

double children_cpu_s() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

Timed timed(const std::string& cmd) {
    const double cpu0 = children_cpu_s();
    const auto t0 = std::chrono::steady_clock::now();
    const int status = std::system(cmd.c_str());
    Timed t;
    t.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    t.child_cpu_s = children_cpu_s() - cpu0;
    t.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return t;
}

struct TempFolder {
    fs::path path;
    TempFolder() {
        char tmpl[] = "/tmp/vessik-game-bench-XXXXXX";
        path = mkdtemp(tmpl) ? fs::path(tmpl) : fs::path();
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

// A test disc and the project folder of its game.toml.
struct Disc {
    const char* project;
    const char* iso;
};
constexpr Disc kNativeGame{NATIVE_GAME_PROJECT, NATIVE_GAME_ISO};
constexpr Disc kSceneGame{SCENE_GAME_PROJECT, SCENE_GAME_ISO};

// One headless session of `disc` by `exe` on `cpu`, ending after `frames` frames; `env` is put
// before the program (VAR=value ...).
Timed session(const fs::path& dir, const std::string& exe, int cpu, int frames, const Disc& disc = kNativeGame,
              const std::string& env = "") {
    return timed("cd " + quoted(dir.string()) + " && env -u DISPLAY VESSIK_NO_FORWARD=1 " + env + " taskset -c " +
                 std::to_string(cpu) + " " + quoted(exe) + " --headless --no-launcher --game " +
                 quoted((fs::path(disc.project) / "game.toml").string()) + " --disc " + quoted(disc.iso) +
                 " --exit-at-frame " + std::to_string(frames) + " > session.out 2> session.err");
}

// The native share the product's report line gives, or -1 when it ran no game code.
double native_percent(const fs::path& dir) {
    const std::string out = read_all(dir / "session.out");
    std::smatch m;
    return std::regex_search(out, m, std::regex(R"(\(([0-9.]+)% native\))")) ? std::stod(m[1]) : -1;
}

void BM_GameSession(benchmark::State& state) {
    TempFolder dir;
    const int cpu = first_cpu();
    constexpr int kShort = 300, kLong = 1300;
    double interpreted = 0, native = 0, interpreted_wall = 0, native_wall = 0;
    for (auto _ : state) {
        const Timed i0 = session(dir.path, WHIRLKART_EXE, cpu, kShort), i1 = session(dir.path, WHIRLKART_EXE, cpu, kLong);
        const Timed n0 = session(dir.path, NATIVE_GAME_PRODUCT, cpu, kShort), n1 = session(dir.path, NATIVE_GAME_PRODUCT, cpu, kLong);
        if (i0.code || i1.code || n0.code || n1.code) {
            state.SkipWithError("a session failed");
            return;
        }
        interpreted = i1.child_cpu_s - i0.child_cpu_s;
        native = n1.child_cpu_s - n0.child_cpu_s;
        interpreted_wall = i1.wall_s - i0.wall_s;
        native_wall = n1.wall_s - n0.wall_s;
    }
    const double percent = native_percent(dir.path);
    if (percent < 0) {
        state.SkipWithError("the product ran no game code");
        return;
    }
    state.counters["native_over_interpreted"] = native > 0 ? interpreted / native : 0;
    state.counters["native_over_interpreted_wall"] = native_wall > 0 ? interpreted_wall / native_wall : 0;
    state.counters["interpreted_frames_per_s"] = interpreted > 0 ? (kLong - kShort) / interpreted : 0;
    state.counters["native_frames_per_s"] = native > 0 ? (kLong - kShort) / native : 0;
    state.counters["native_insn_percent"] = percent;
    state.counters["pinned_cpu"] = cpu;
}
BENCHMARK(BM_GameSession)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_PlayerSession(benchmark::State& state) {
    TempFolder dir;
    const int cpu = first_cpu();
    // A native session runs a thousand frames in under half a second, where a process start's
    // own spread shows; four thousand hold the figures still.
    constexpr int kShort = 300, kLong = 4300;
    const std::string one_x = "PSX_INTERNAL_RESOLUTION=native";
    double interpreted = 0, native = 0, native_1x = 0, percent = -1;
    for (auto _ : state) {
        // The product's 1x run goes last, so that its report line is the one read below.
        const Timed i0 = session(dir.path, WHIRLKART_EXE, cpu, kShort, kSceneGame),
                    i1 = session(dir.path, WHIRLKART_EXE, cpu, kLong, kSceneGame);
        const Timed n0 = session(dir.path, SCENE_GAME_PRODUCT, cpu, kShort, kSceneGame),
                    n1 = session(dir.path, SCENE_GAME_PRODUCT, cpu, kLong, kSceneGame);
        percent = native_percent(dir.path);
        const Timed m0 = session(dir.path, SCENE_GAME_PRODUCT, cpu, kShort, kSceneGame, one_x),
                    m1 = session(dir.path, SCENE_GAME_PRODUCT, cpu, kLong, kSceneGame, one_x);
        if (i0.code || i1.code || n0.code || n1.code || m0.code || m1.code) {
            state.SkipWithError("a session failed");
            return;
        }
        interpreted = i1.child_cpu_s - i0.child_cpu_s;
        native = n1.child_cpu_s - n0.child_cpu_s;
        native_1x = m1.child_cpu_s - m0.child_cpu_s;
    }
    if (percent < 0) {
        state.SkipWithError("the product ran no game code");
        return;
    }
    const double frames = kLong - kShort;
    state.counters["native_over_interpreted"] = native > 0 ? interpreted / native : 0;
    state.counters["default_over_native_scale"] = native > 0 ? native_1x / native : 0;
    state.counters["interpreted_frames_per_s"] = interpreted > 0 ? frames / interpreted : 0;
    state.counters["native_frames_per_s"] = native > 0 ? frames / native : 0;
    state.counters["native_1x_frames_per_s"] = native_1x > 0 ? frames / native_1x : 0;
    state.counters["native_insn_percent"] = percent;
    state.counters["pinned_cpu"] = cpu;
}
BENCHMARK(BM_PlayerSession)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The big program on a disc in `dir`: disc/big.iso (serial SLUS_900.99) and a project with its game.toml.
bool make_big_disc(const fs::path& dir, int functions, std::string& err) {
    const std::string src = std::string(VESSIK_SOURCE_DIR), guest = src + "/tests/guest";
    const std::string cc = std::string(GUEST_CC) + " " + GUEST_CFLAGS + " -I" + guest;
    const fs::path b = dir / "big";
    fs::create_directories(b);
    const std::string cmd =
        std::string(DRIVER_PYTHON) + " " + quoted(guest + "/programs/gen_big_game.py") + " " + quoted((b / "big.c").string()) +
        " " + std::to_string(functions) + " && " + cc + " -c " + quoted(guest + "/crt0.S") + " -o " + quoted((b / "crt0.o").string()) +
        " && " + cc + " -c " + quoted(guest + "/guest_runtime.c") + " -o " + quoted((b / "rt.o").string()) + " && " + cc +
        " -c " + quoted((b / "big.c").string()) + " -o " + quoted((b / "big.o").string()) + " && " + cc + " -T " +
        quoted(guest + "/guest.ld") + " -static -no-pie -Wl,--build-id=none -o " + quoted((b / "big.elf").string()) + " " +
        quoted((b / "crt0.o").string()) + " " + quoted((b / "rt.o").string()) + " " + quoted((b / "big.o").string()) + " && " +
        GUEST_OBJCOPY + " -O binary " + quoted((b / "big.elf").string()) + " " + quoted((b / "big.bin").string()) + " && " +
        TEST_DISC_TOOL + " " + quoted((b / "big.bin").string()) + " " + quoted((dir / "disc").string()) + " big SLUS_900.99";
    if (timed("(" + cmd + ") > " + quoted((b / "make.log").string()) + " 2>&1").code != 0) {
        err = "the big program could not be made: " + read_all(b / "make.log");
        return false;
    }
    fs::create_directories(dir / "project");
    std::ofstream(dir / "project/.gitignore") << "generated/\n";
    std::ofstream(dir / "project/game.toml") << "[game]\nname = \"big\"\nid = \"SLUS_900.99\"\nexe = \"generated/SLUS_900.99\"\n"
                                                "[recompiler]\nseeds = \"seeds.toml\"\n[runtime]\nfast_boot = true\n";
    std::string why;
    if (!write_product_project(src, dir / "project", dir / "product", VESSIK_BUILD_DIR) ||
        !configure_product_build(dir / "product", dir / "project/build", &why)) {
        err = "the product's build folder could not be set up: " + why;
        return false;
    }
    return true;
}

void BM_GameGenerateRebuild(benchmark::State& state) {
    TempFolder dir;
    std::string err;
    constexpr int kFunctions = 1330;  // about 512 KiB of text
    if (!make_big_disc(dir.path, kFunctions, err)) {
        state.SkipWithError(err.c_str());
        return;
    }
    const fs::path proj = dir.path / "project";
    const std::string cli = quoted(std::string(VESSIK_SOURCE_DIR) + "/vessik/vessik_cli.py");
    Timed generate, rebuild;
    for (auto _ : state) {
        generate = timed("cd " + quoted(proj.string()) + " && VESSIK_GAME_TOOL=" + quoted(VESSIK_GAME) + " " + DRIVER_PYTHON +
                         " " + cli + " generate --project-root . --config game.toml --disc " +
                         quoted((dir.path / "disc/big.iso").string()) + " > generate.log 2>&1");
        rebuild = timed("cd " + quoted(proj.string()) + " && " + DRIVER_PYTHON + " " + cli +
                        " rebuild --project-root . --build-dir build --target whirlkart_native --exe-basename "
                        "runtime/host/whirlkart-native > rebuild.log 2>&1");
    }
    if (generate.code || rebuild.code) {
        const std::string log = read_all(proj / "generate.log") + read_all(proj / "rebuild.log");
        state.SkipWithError(("generate or the rebuild failed: " + log.substr(log.size() > 2000 ? log.size() - 2000 : 0)).c_str());
        return;
    }
    std::smatch m;
    const std::string log = read_all(proj / "generate.log"), built = read_all(proj / "rebuild.log");
    state.counters["generate_rebuild_s"] = generate.wall_s + rebuild.wall_s;
    state.counters["generate_s"] = generate.wall_s;
    state.counters["rebuild_s"] = rebuild.wall_s;
    state.counters["compile_cpu_s"] = rebuild.child_cpu_s;
    state.counters["rebuild_cores_used"] = rebuild.wall_s > 0 ? rebuild.child_cpu_s / rebuild.wall_s : 0;
    if (std::regex_search(built, m, std::regex(R"(with (\d+) parallel jobs)"))) state.counters["jobs"] = std::stod(m[1]);
    state.counters["exe_bytes"] = double(fs::file_size(proj / "generated/SLUS_900.99")) - 2048;
    if (std::regex_search(log, m, std::regex(R"(functions (\d+) rows)"))) state.counters["functions"] = std::stod(m[1]);
    std::error_code ec;
    state.counters["source_files"] = 0;
    for (const auto& e : fs::directory_iterator(proj / "generated/game", ec))
        if (e.path().filename().string().rfind("VesGame_funcs_", 0) == 0) state.counters["source_files"] += 1;
}
BENCHMARK(BM_GameGenerateRebuild)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
