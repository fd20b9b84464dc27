// net_pads_match.h — two whole programs in one delay-sync match on the netplay test disc
// (net_pads), for the tests that start such matches: each side runs headless in its own folder with
// its own input script to frame 599, which it captures. The including test target defines
// WHIRLKART_EXE, VESBIOS_IMAGE_FILE and NET_PADS_DISC_DIR.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace hvnt_test {

// What one side left: its exit code, its captured frame 599, its standard error and the state
// lines it printed ("tty: net pads frame ...").
struct NetPadsSide {
    int code = -1;
    std::vector<uint8_t> frame;
    std::string err;
    std::vector<std::string> lines;
};

// A simulated bad link (100 ms latency, 100 ms jitter, 10 % loss) with a 30 s liveness window
// and a 60 s window for a frame's admission, so that a side starved of CPU on a loaded machine is
// not taken for gone nor the match for out of step.
extern const char* const kNetPadsBadLink;

void write_text(const std::filesystem::path& p, const std::string& text);

// Runs the host and the guest at once, in `root`/host and `root`/guest, each with its script and
// the arguments that follow "--netplay", under the environment assignments `env`.
struct NetPadsMatch {
    NetPadsSide host, guest;
};
NetPadsMatch run_net_pads_match(const std::filesystem::path& root, const std::string& env,
                                const std::string& host_script, const std::string& host_args,
                                const std::string& guest_script, const std::string& guest_args);

}  // namespace hvnt_test
