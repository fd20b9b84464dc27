// net_pads_match.h — two whole programs in one match on the netplay test disc (net_pads), for the
// tests that start such matches (or on another test disc a run names): each side runs headless in
// its own folder with its own input script to a last frame, which it captures. The including test
// target defines WHIRLKART_EXE, VESBIOS_IMAGE_FILE and NET_PADS_DISC_DIR.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace hvnt_test {

// What one side left: its folder, its exit code, its captured last frame, its standard output and
// error, and the state lines it printed ("tty: net pads frame ...").
struct NetPadsSide {
    std::filesystem::path dir;
    int code = -1;
    std::vector<uint8_t> frame;
    std::string err, out;
    std::vector<std::string> lines;
};

// A simulated bad link (100 ms latency, 100 ms jitter, 10 % loss) with a 30 s liveness window
// and a 60 s window for a frame's admission, so that a side starved of CPU on a loaded machine is
// not taken for gone nor the match for out of step.
extern const char* const kNetPadsBadLink;

void write_text(const std::filesystem::path& p, const std::string& text);

// One side of a match: its input script, the arguments that follow "--netplay", environment
// assignments of its own, and a command prefix the program runs under (such as "ip netns exec
// NAME" for a host of its own), the disc it plays (empty: the netplay test disc) and the program
// (empty: the one the tests were built with).
struct NetPadsSeat {
    std::string script, args, env, wrap, disc, exe;
};

// The whole run: environment assignments for both sides, the frame both run to and capture, the
// time each program is given, and what the test does on its own thread while they play (told how
// many of the two are still running).
struct NetPadsRun {
    std::string env;
    // The disc both play: its folder (with its game.toml) and its image in that folder.
    std::string disc_dir = NET_PADS_DISC_DIR, iso = "net_pads.iso";
    int last_frame = 599;
    int timeout_s = 280;
    std::function<void(const std::atomic<int>& running)> during;
};

// The matches play in real time, and the thread checker runs a whole program several times slower
// than the console: under it the long matches play fewer frames (their threads do the same work
// all through a match), so that they end within the time they are given.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kNetPadsUnderThreadChecker = true;
#else
inline constexpr bool kNetPadsUnderThreadChecker = false;
#endif

// Runs the host and the guest at once, in `root`/host and `root`/guest, and waits for both.
struct NetPadsMatch {
    NetPadsSide host, guest;
};
NetPadsMatch run_net_pads_match(const std::filesystem::path& root, const NetPadsRun& run, const NetPadsSeat& host,
                                const NetPadsSeat& guest);
// A delay-sync style run to frame 599 under `env`.
NetPadsMatch run_net_pads_match(const std::filesystem::path& root, const std::string& env,
                                const std::string& host_script, const std::string& host_args,
                                const std::string& guest_script, const std::string& guest_args);

// The lines of `text` from each `prefix` to the end of its line.
std::vector<std::string> lines_with(const std::string& text, const std::string& prefix);
// The lines holding `key` followed by a number N: the last such line for each N.
std::map<uint32_t, std::string> last_lines_by_number(const std::string& text, const std::string& key);
// An input script that presses the buttons in turn from frame `from`, each held for `period` frames
// and then released for as long, and changes nothing in the `kInputSettleFrames` frames before
// `last`. A frame drawn on a predicted input is shown as drawn (its replay presents nothing), so for
// both sides' last captured frames to agree, the last frames must be drawn on inputs both have.
constexpr int kInputSettleFrames = 96;
std::string alternating_script(int from, int period, int last, const std::vector<std::string>& buttons);

// The first desync a side declared in `log` (a program's output), from the start of its message to
// the end of its line; empty when there is none. It looks for the programs' own messages, since a
// bare word can also be part of a path the programs print.
std::string declared_desync(const std::string& log);

// The checks of a rollback match between two programs: on each side an episode began or was
// followed and one committed, the cores never diverged; the live digest lines of every tick from
// `from_tick` on that both printed agree, as do the state each frame settled on and the last frames.
void expect_rollback_agreement(const NetPadsSide& host, const NetPadsSide& guest, uint32_t from_tick = 0);

// The checks of a match that needed no recovery: both programs ended with 0, printed the same state
// for every frame and show the same last frame, no side declared a desync, realigned or healed, and
// in a rollback match the cores never diverged and the live digests of every tick both printed agree.
void expect_in_step_without_recovery(const NetPadsSide& host, const NetPadsSide& guest, bool rollback);

}  // namespace hvnt_test
