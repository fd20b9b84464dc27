// One rollback match's resident size: two whole programs (host and guest) play the netplay test
// disc headless on 127.0.0.1, as fast as both run, with inputs that change often on both sides so
// that late ones are mispredicted and replayed, as in the match tests. Each side's resident size
// (VmRSS) is read as it captures frames 3,000 and 18,000; `resident_growth` is the larger of the
// two sides' second reading over its first (target: at most 1.05), `host_rss_*_mb` and
// `guest_rss_*_mb` the readings, `host_rollbacks` and `guest_rollbacks` the rollbacks each side
// began or followed (the mispredictions the match replayed).
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/netplay/net_pads_match.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFirst = 3000, kLast = 18000;

double rss_mb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

struct Side {
    fs::path dir;
    pid_t pid = -1;
    double first = 0, last = 0;
};

// Starts one side in `dir` with the arguments after "--netplay".
pid_t start_side(const fs::path& dir, const std::vector<std::string>& net_args) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (chdir(dir.c_str()) != 0) _exit(126);
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "PSX_DEBUG_SERVER"}) unsetenv(v);
    setenv("PSX_NET_MODE", "rb", 1);
    // A side starved of CPU on a loaded machine is not taken for gone.
    setenv("PSX_NET_LIVENESS_MS", "30000", 1);
    setenv("PSX_NET_ADMIT_STALL_MS", "60000", 1);
    const std::string disc = NET_PADS_DISC_DIR, first = std::to_string(kFirst), last = std::to_string(kLast);
    const std::string every = std::to_string(kLast - kFirst), end = std::to_string(kLast + 120);
    std::vector<std::string> args = {WHIRLKART_EXE, "--headless", "--no-launcher", "--bios", VESBIOS_IMAGE_FILE,
                                     "--game", disc + "/game.toml", "--disc", disc + "/net_pads.iso",
                                     "--memcard-dir", "saves", "--input-script", "in.txt",
                                     "--capture-out", "frames", "--capture-from", first, "--capture-to", last,
                                     "--capture-every", every, "--capture-format", "ppm", "--exit-at-frame", end,
                                     "--netplay"};
    args.insert(args.end(), net_args.begin(), net_args.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (!freopen("out.txt", "w", stdout) || !freopen("err.txt", "w", stderr)) _exit(125);
    execv(argv[0], argv.data());
    _exit(127);
}

void MatchResident(benchmark::State& state) {
    for (auto _ : state) {
        TempDir root("vessik-match-resident");
        Side host{root / "host"}, guest{root / "guest"};
        fs::create_directories(host.dir);
        fs::create_directories(guest.dir);
        hvnt_test::write_text(host.dir / "in.txt",
                              hvnt_test::alternating_script(100, 23, kLast, {"CROSS", "LEFT", "SQUARE", "DOWN"}));
        hvnt_test::write_text(guest.dir / "in.txt",
                              hvnt_test::alternating_script(50, 31, kLast, {"UP", "CIRCLE", "RIGHT", "TRIANGLE"}));
        // Ports of this process's own, so that two runs side by side do not meet.
        const int base = 20000 + int(getpid() % 20000);
        const std::string at = "127.0.0.1:" + std::to_string(base);
        host.pid = start_side(host.dir, {"--net-bind", at});
        guest.pid = start_side(guest.dir, {"--net-slot", "1", "--net-bind", "127.0.0.1:" + std::to_string(base + 1),
                                           "--net-peer", at});
        const auto frame = [](const Side& s, int n) {
            char name[32];
            std::snprintf(name, sizeof name, "frame_%06d.ppm", n);
            return s.dir / "frames" / name;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(900);
        const auto live = [](const Side& s) { return waitpid(s.pid, nullptr, WNOHANG) == 0; };
        while (std::chrono::steady_clock::now() < deadline && (!host.last || !guest.last) && live(host) && live(guest)) {
            for (Side* s : {&host, &guest}) {
                if (!s->first && fs::exists(frame(*s, kFirst))) s->first = rss_mb(s->pid);
                if (!s->last && fs::exists(frame(*s, kLast))) s->last = rss_mb(s->pid);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (Side* s : {&host, &guest}) {
            kill(s->pid, SIGTERM);
            waitpid(s->pid, nullptr, 0);
        }
        if (!host.first || !host.last || !guest.first || !guest.last)
            return state.SkipWithError("the match did not reach frame 18000 on both sides");
        // The rollbacks each side began or followed: a match without any measured no misprediction.
        const auto rollbacks = [](const Side& s) {
            const std::string err = read_file(s.dir / "err.txt");
            size_t n = 0;
            for (const char* what : {"vessik: rb begin epoch=", "vessik: rb follow epoch="})
                for (size_t at = err.find(what); at != std::string::npos; at = err.find(what, at + 1)) ++n;
            return double(n);
        };
        state.counters["host_rollbacks"] = rollbacks(host);
        state.counters["guest_rollbacks"] = rollbacks(guest);
        if (!rollbacks(host) && !rollbacks(guest)) return state.SkipWithError("no input was mispredicted");
        state.counters["host_rss_3000_mb"] = host.first;
        state.counters["host_rss_18000_mb"] = host.last;
        state.counters["guest_rss_3000_mb"] = guest.first;
        state.counters["guest_rss_18000_mb"] = guest.last;
        state.counters["resident_growth"] = std::max(host.last / host.first, guest.last / guest.first);
    }
}
BENCHMARK(MatchResident)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
