// net_pads_match.cpp — see net_pads_match.h.
#include "tests/netplay/net_pads_match.h"

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace hvnt_test {

// Plays two programs against each other as child processes and judges the match from the files
// they leave. `run_net_pads_match` prepares a folder for each side, then runs `play` on two
// threads; each blocks on its program and gathers the logs and the captured picture into a
// `NetPadsSide`. The `expect_` functions work on two such finished sides, reducing the logs to one
// line per tick or frame number before comparing them.
const char* const kNetPadsBadLink =
    "PSX_NET_LIVENESS_MS=30000 PSX_NET_ADMIT_STALL_MS=60000 HVNT_SIM_LATENCY_MS=100 HVNT_SIM_JITTER_MS=100 HVNT_SIM_LOSS_PCT=10";

// Replaces what the file held. The folder must already exist, and the file is closed on return, so
// a program started afterwards reads all of it.
void write_text(const fs::path& p, const std::string& text) {
    std::ofstream f(p);
    f << text;
}

// The prefix may stand anywhere in a line, and what precedes it is dropped. The search resumes at
// the line's end, so a line counts once; a last line without a newline is taken to the end of the
// text.
std::vector<std::string> lines_with(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = text.find(prefix, at)) != std::string::npos) {
        const size_t end = text.find('\n', at);
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

std::map<uint32_t, std::string> last_lines_by_number(const std::string& text, const std::string& key) {
    std::map<uint32_t, std::string> out;
    // Lines come in printed order, so a later one for the same number overwrites the earlier: a
    // frame printed again after a rollback keeps its final state.
    for (const std::string& line : lines_with(text, key))
        out[uint32_t(std::strtoul(line.c_str() + key.size(), nullptr, 10))] = line;
    return out;
}

// `period` must be positive and `buttons` not empty. With from 100, period 20, last 300 and
// buttons A and B, changes stop before frame 204: A at 100, release at 120, B at 140, release at
// 160, A at 180, release at 200.
std::string alternating_script(int from, int period, int last, const std::vector<std::string>& buttons) {
    std::string out = "0 -\n";
    for (int f = from, i = 0; f < last - kInputSettleFrames; f += period, ++i)
        out += std::to_string(f) + " " + (i % 2 ? "-" : buttons[size_t(i / 2) % buttons.size()]) + "\n";
    return out;
}

namespace {

// Both sides' live digest lines of every tick from `from_tick` on that both printed are equal.
void expect_same_live_digests(const NetPadsSide& h, const NetPadsSide& g, uint32_t from_tick) {
    const std::string live = "vessik: rb live dig local sim=";
    const auto hd = last_lines_by_number(h.err, live), gd = last_lines_by_number(g.err, live);
    EXPECT_FALSE(hd.empty());
    int compared = 0;
    for (auto it = hd.lower_bound(from_tick); it != hd.end(); ++it) {
        const auto peer = gd.find(it->first);
        // The sides need not have printed the same ticks, so unmatched ones are skipped; the count
        // below keeps a comparison of nothing from passing.
        if (peer == gd.end()) continue;
        EXPECT_EQ(it->second, peer->second) << "tick " << it->first;
        ++compared;
    }
    EXPECT_GT(compared, 0);
}

// A frame that ran on a predicted input printed its state before the rollback corrected it: the
// state a frame settled on is the last one printed for it.
void expect_same_states_and_last_frame(const NetPadsSide& h, const NetPadsSide& g) {
    const std::string state = "tty: net pads frame ";
    const auto hs = last_lines_by_number(h.out + h.err, state);
    EXPECT_FALSE(hs.empty()) << h.dir;
    // Whole maps are compared, so a frame printed by one side only fails as well as a differing
    // state.
    EXPECT_EQ(hs, last_lines_by_number(g.out + g.err, state));
    // Two missing captures would compare equal, so an empty one has to fail first.
    ASSERT_FALSE(h.frame.empty()) << h.dir;
    EXPECT_TRUE(h.frame == g.frame) << "both sides show the same last frame";
}

std::string tail_of(const std::string& text) { return text.substr(text.size() > 4000 ? text.size() - 4000 : 0); }

}  // namespace

void expect_rollback_agreement(const NetPadsSide& h, const NetPadsSide& g, uint32_t from_tick) {
    for (const NetPadsSide* s : {&h, &g}) {
        const bool episode = s->err.find("vessik: rb begin epoch=") != std::string::npos ||
                             s->err.find("vessik: rb follow epoch=") != std::string::npos;
        EXPECT_TRUE(episode) << "an episode began or was followed in " << s->dir;
        EXPECT_NE(s->err.find("rb episode commit"), std::string::npos) << s->dir;
        EXPECT_EQ(s->err.find("FIRST CORE DIVERGE"), std::string::npos) << s->dir;
    }
    expect_same_live_digests(h, g, from_tick);
    expect_same_states_and_last_frame(h, g);
}

std::string declared_desync(const std::string& log) {
    // The input-exchange stall and the rollback engine's unrecoverable forks and desync holds.
    static const char* const kMessages[] = {"vessik: netplay INPUT desync ", "vessik: rb DESYNC ",
                                            "vessik: rb FMV DESYNC ", "[DESYNC hold]"};
    // `npos` is the largest value, so the minimum ignores messages that are absent and picks the
    // earliest one present.
    size_t first = std::string::npos;
    for (const char* m : kMessages) first = std::min(first, log.find(m));
    if (first == std::string::npos) return {};
    return log.substr(first, log.find('\n', first) - first);
}

void expect_in_step_without_recovery(const NetPadsSide& h, const NetPadsSide& g, bool rollback) {
    for (const NetPadsSide* s : {&h, &g}) {
        EXPECT_EQ(s->code, 0) << s->dir << "\n" << tail_of(s->err);
        for (const char* never : {"FIRST CORE DIVERGE", "vessik: rb recovery ", "vessik: rb realign queued"})
            EXPECT_EQ((s->out + s->err).find(never), std::string::npos) << never << " in " << s->dir;
        EXPECT_EQ(declared_desync(s->out + s->err), "") << s->dir;
        EXPECT_NE(s->err.find("vessik: netplay lockstep armed (sim_tick=0"), std::string::npos) << s->dir;
    }
    // Digests are compared only for a rollback match, because that check fails when no digest line
    // was printed.
    if (rollback) expect_same_live_digests(h, g, 0);
    expect_same_states_and_last_frame(h, g);
}

namespace {

// Each side keeps its memory cards and save states in a folder of its own ("saves" in its folder),
// apart from the other side's and from every other test's.
// The program runs from a folder of the side's own: nothing a player left beside the build's
// program is read.
NetPadsSide play(const fs::path& dir, const NetPadsRun& run, const NetPadsSeat& seat) {
    const std::string program =
        install_program(seat.exe.empty() ? fs::path(WHIRLKART_EXE) : fs::path(seat.exe), dir / "app").string();
    const std::string& disc = run.disc_dir;
    const std::string last = std::to_string(run.last_frame);
    // The shell changes folder first, so the script, capture and log names are relative to the
    // side's folder, and `dir` should be absolute for the saves path to hold. The seat's
    // assignments follow the run's, so they win for the same variable. `exec` leaves no shell in
    // between, and the status is that of the command itself.
    const std::string cmd = "cd " + shell_quoted(dir.string()) + " && exec env -u DISPLAY " + run.env + " " + seat.env +
                            " " + seat.wrap + " timeout " + std::to_string(run.timeout_s) + " " + shell_quoted(program) +
                            " --headless --no-launcher --bios " + shell_quoted(VESBIOS_IMAGE_FILE) + " --game " +
                            shell_quoted(disc + "/game.toml") + " --disc " +
                            shell_quoted(seat.disc.empty() ? disc + "/" + run.iso : seat.disc) +
                            " --memcard-dir " + shell_quoted((dir / "saves").string()) + " --netplay " + seat.args + " --input-script in.txt --capture-out cap --capture-from " +
                            last + " --capture-to " + last + " --exit-at-frame " + last + " > out.txt 2> err.txt";
    const int status = std::system(cmd.c_str());
    NetPadsSide side;
    side.dir = dir;
    // An expired `timeout` exits with 124, so it shows as a nonzero code; -1 stands for a command
    // that did not exit normally.
    side.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    char name[32];
    // The number is padded to six digits: frame 599 is read from cap/frame_000599.png.
    std::snprintf(name, sizeof name, "cap/frame_%06d.png", run.last_frame);
    side.frame = read_bytes(dir / name);
    side.err = read_file(dir / "err.txt");
    side.out = read_file(dir / "out.txt");
    side.lines = lines_with(side.out + side.err, "tty: net pads frame ");
    return side;
}

}  // namespace

NetPadsMatch run_net_pads_match(const fs::path& root, const NetPadsRun& run, const NetPadsSeat& host,
                                const NetPadsSeat& guest) {
    const fs::path host_dir = root / "host", guest_dir = root / "guest";
    fs::create_directories(host_dir);
    fs::create_directories(guest_dir);
    write_text(host_dir / "in.txt", host.script);
    write_text(guest_dir / "in.txt", guest.script);
    NetPadsMatch m;
    std::atomic<int> running{2};
    // Each thread writes only its own member of `m`, so no lock is needed. The count drops after
    // `play` has read the results back, so zero means both sides are complete.
    std::thread a([&] {
        m.host = play(host_dir, run, host);
        --running;
    });
    std::thread b([&] {
        m.guest = play(guest_dir, run, guest);
        --running;
    });
    // Runs on the caller's thread while the programs play, and has to return before the two
    // threads are joined.
    if (run.during) run.during(running);
    a.join();
    b.join();
    return m;
}

NetPadsMatch run_net_pads_match(const fs::path& root, const std::string& env, const std::string& host_script,
                                const std::string& host_args, const std::string& guest_script,
                                const std::string& guest_args) {
    NetPadsRun run;
    run.env = env;
    // The empty strings are the seat's environment and wrapper. Disc and program stay empty too,
    // which selects the run's image and the built program.
    return run_net_pads_match(root, run, {host_script, host_args, "", ""}, {guest_script, guest_args, "", ""});
}

}  // namespace hvnt_test
