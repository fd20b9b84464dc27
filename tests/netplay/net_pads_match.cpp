// net_pads_match.cpp — see net_pads_match.h.
#include "tests/netplay/net_pads_match.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace hvnt_test {

const char* const kNetPadsBadLink =
    "PSX_NET_LIVENESS_MS=30000 PSX_NET_ADMIT_STALL_MS=60000 HVNT_SIM_LATENCY_MS=100 HVNT_SIM_JITTER_MS=100 HVNT_SIM_LOSS_PCT=10";

void write_text(const fs::path& p, const std::string& text) {
    std::ofstream f(p);
    f << text;
}

namespace {

std::vector<std::string> state_lines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = text.find("tty: net pads frame ", at)) != std::string::npos) {
        const size_t end = text.find('\n', at);
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

NetPadsSide play(const fs::path& dir, const std::string& env, const std::string& net_args) {
    const std::string disc = NET_PADS_DISC_DIR;
    const std::string cmd = "cd " + shell_quoted(dir.string()) + " && exec env -u DISPLAY " + env + " timeout 280 " +
                            shell_quoted(WHIRLKART_EXE) + " --headless --no-launcher --bios " +
                            shell_quoted(VESBIOS_IMAGE_FILE) + " --game " + shell_quoted(disc + "/game.toml") +
                            " --disc " + shell_quoted(disc + "/net_pads.iso") + " --netplay " + net_args +
                            " --input-script in.txt --capture-out cap --capture-from 599 --capture-to 599"
                            " --exit-at-frame 599 > out.txt 2> err.txt";
    const int status = std::system(cmd.c_str());
    NetPadsSide side;
    side.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    side.frame = read_bytes(dir / "cap/frame_000599.png");
    side.err = read_file(dir / "err.txt");
    side.lines = state_lines(read_file(dir / "out.txt") + side.err);
    return side;
}

}  // namespace

NetPadsMatch run_net_pads_match(const fs::path& root, const std::string& env, const std::string& host_script,
                                const std::string& host_args, const std::string& guest_script,
                                const std::string& guest_args) {
    const fs::path host = root / "host", guest = root / "guest";
    fs::create_directories(host);
    fs::create_directories(guest);
    write_text(host / "in.txt", host_script);
    write_text(guest / "in.txt", guest_script);
    NetPadsMatch m;
    std::thread a([&] { m.host = play(host, env, host_args); });
    std::thread b([&] { m.guest = play(guest, env, guest_args); });
    a.join();
    b.join();
    return m;
}

}  // namespace hvnt_test
