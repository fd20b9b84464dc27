// SelfCheck: the determinism self-check in whole offline runs of the netplay test disc (net_pads:
// both pads through the BIOS every VBlank folded into RAM, a frame drawn from it, a voice and a timer
// running). A window reloads its snapshot and resimulates with the recorded pads; on this machine
// every pass matches. With fault injection the cold comparison sees exactly the one changed frame.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

std::string shq(const std::string& s) { return "'" + s + "'"; }

struct Outcome {
    int code = -1;
    std::string err;
};

// One headless run to `frames` with the given environment prefix; presses in the first window.
Outcome run_disc(const std::string& name, const std::string& env, int frames) {
    const fs::path dir = fs::temp_directory_path() / ("selfcheck_" + name + "_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "in.txt") << "0 -\n905 CROSS\n912 -\n918 LEFT UP\n930 -\n";
    const std::string disc = NET_PADS_DISC_DIR;
    // From a folder of the test's own: nothing a player left beside the build's program is read.
    const std::string program = install_program(WHIRLKART_EXE, dir / "app").string();
    const std::string cmd = "cd " + shq(dir.string()) + " && exec env -u DISPLAY " + env + " timeout 280 " +
                            shq(program) + " --headless --no-launcher --bios " + shq(VESBIOS_IMAGE_FILE) +
                            " --game " + shq(disc + "/game.toml") + " --disc " + shq(disc + "/net_pads.iso") +
                            " --input-script in.txt --exit-at-frame " + std::to_string(frames) +
                            " > out.txt 2> err.txt";
    const int status = std::system(cmd.c_str());
    Outcome r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream f(dir / "err.txt");
    r.err.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    fs::remove_all(dir);
    return r;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(SelfCheck, ADeterministicMachinePassesEveryWindow) {
    const Outcome r = run_disc("pass", "PSX_RB_SELFCHECK=1", 1150);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("vessik: selfcheck enabled interval=600 span=32 fault=0 prime=1"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("vessik: selfcheck win#1 snap boundary=900 "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("vessik: selfcheck win#1 ambient-prime begin"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("vessik: selfcheck win#1 replay#1 begin"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("vessik: selfcheck win#1 replay#2 begin pc="), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("vessik: selfcheck win#1 replay#3 begin pc="), std::string::npos) << r.err;
    EXPECT_EQ(count(r.err, "post_load MATCH"), 2u) << r.err;
    EXPECT_NE(r.err.find("vessik: selfcheck win#1 PASS warm-resim(#2vs#3) 32/32; cold(#1vs#2) mismatched=0/32; "
                         "restore-drift 0/32 (pass=1 fail=0)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("aborted"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("DIVERGE"), std::string::npos) << r.err;
}

TEST(SelfCheck, AnInjectedFaultIsTheOneColdMismatch) {
    const Outcome r = run_disc("fault", "PSX_RB_SELFCHECK=1 PSX_RB_SELFCHECK_FAULT=1", 1150);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("vessik: selfcheck win#1 fault injected idx=16"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("vessik: selfcheck win#1 COLD idx=16 parts=ram "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("vessik: selfcheck win#1 PASS warm-resim(#2vs#3) 32/32; cold(#1vs#2) mismatched=1/32; "
                         "restore-drift 0/32"),
              std::string::npos)
        << r.err;
}

TEST(SelfCheck, OffSwitchAndTheFiberScheduler) {
    const Outcome off = run_disc("off", "PSX_RB_SELFCHECK=0", 5);
    EXPECT_EQ(off.code, 0) << off.err;
    EXPECT_EQ(off.err.find("vessik: selfcheck"), std::string::npos) << off.err;
    const Outcome fibers = run_disc("fibers", "PSX_RB_SELFCHECK=1 PSX_HLE_SCHEDULER=0", 5);
    EXPECT_EQ(fibers.code, 0) << fibers.err;
    EXPECT_NE(fibers.err.find("vessik: selfcheck disabled \xE2\x80\x94 requires the HLE scheduler"), std::string::npos)
        << fibers.err;
    EXPECT_EQ(fibers.err.find("vessik: selfcheck enabled"), std::string::npos) << fibers.err;
}
