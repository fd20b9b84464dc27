// Save states in the whole program: `whirlkart --headless --no-launcher` boots the save-state test
// disc (tests/guest/programs/state_churn.c behind the built-in BIOS: a picture that moves every
// frame, a running DMA clear, SPU voices, free-running counters, pad 1 polled) with a capture that
// saves the machine at a VBlank, and a second run starts from that file: its frames are, byte for
// byte, the first run's from the frame the save reported. A damaged file ends the second run with
// exit code 2.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include "tests/state/program_install.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

// The program on the save-state test disc.
class Install : public ProgramInstall {
public:
    Install() : ProgramInstall(STATE_CHURN_DISC_DIR) {}
    ProgramRun run(const std::string& name, const std::string& args) const { return ProgramInstall::run(name, "", args); }
};

std::string frame(const std::string& folder, long k) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%06ld.png", k);
    return folder + name;
}

// The frame the run that loads the state continues at; -1 when the line is missing.
long continues_at(const std::string& out, const std::string& file) {
    std::smatch m;
    const std::regex line("vessik capture: state saved to '" + file + "' \\(continues at frame ([0-9]+)\\)");
    return std::regex_search(out, m, line) ? std::stol(m[1]) : -1;
}

TEST(SaveStateProgram, ARunFromASavedStateShowsTheSameFramesAsTheRunThatSavedIt) {
    Install app;
    const ProgramRun first = app.run("first", "--capture-out first --capture-to 300 --capture-save-state 200:S.pst");
    ASSERT_EQ(first.code, 0) << first.out << first.err;
    const long k0 = continues_at(first.out, "S.pst");
    ASSERT_GE(k0, 201) << first.out;
    ASSERT_LE(k0, 240) << "the save waited too long for a safe point";
    EXPECT_NE(first.err.find("savestate: SAVED slot 0 @ pc=0x"), std::string::npos) << first.err;

    const ProgramRun second = app.run("second", "--load-state S.pst --capture-out second --capture-to 60");
    ASSERT_EQ(second.code, 0) << second.out << second.err;
    EXPECT_NE(second.err.find("savestate: LOADED slot 0 -> resuming pc=0x"), std::string::npos) << second.err;
    for (long k = 0; k <= 60; ++k) {
        const std::vector<uint8_t> loaded = read_bytes(app / frame("second", k));
        ASSERT_FALSE(loaded.empty()) << "frame " << k;
        ASSERT_TRUE(loaded == read_bytes(app / frame("first", k0 + k))) << "frame " << k << " against " << k0 + k;
        // The picture moves every frame, so a frame off by one would not match.
        ASSERT_FALSE(loaded == read_bytes(app / frame("first", k0 + k + 1))) << "frame " << k;
    }
    EXPECT_FALSE(fs::exists(app / "second/frame_000061.png"));
}

TEST(SaveStateProgram, ADamagedStateEndsTheRunWithCodeTwo) {
    Install app;
    const ProgramRun save = app.run("save", "--capture-to 12 --capture-save-state 8:S.pst");
    ASSERT_EQ(save.code, 0) << save.out << save.err;
    ASSERT_GT(continues_at(save.out, "S.pst"), 0) << save.out;
    const std::vector<uint8_t> good = read_bytes(app / "S.pst");
    ASSERT_GT(good.size(), 4096u);

    // A damaged section: the check of its header passes, the load fails and is rolled back.
    std::vector<uint8_t> bad = good;
    for (size_t i = bad.size() / 2; i < bad.size() / 2 + 16; ++i) bad[i] ^= 0xA5;
    {
        std::FILE* f = std::fopen((app / "bad.pst").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bad.data(), 1, bad.size(), f);
        std::fclose(f);
    }
    ProgramRun r = app.run("bad", "--load-state bad.pst --capture-out bad --capture-to 5");
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("savestate: LOAD FAILED blob"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("vessik capture: the --load-state state did not load"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(app / "bad/frame_000000.png"));

    // A file that is no state of this program is refused before the guest runs.
    fs::resize_file(app / "bad.pst", 20);
    r = app.run("short", "--load-state bad.pst --capture-to 5");
    EXPECT_EQ(r.code, 2) << r.out << r.err;
    EXPECT_NE(r.err.find("vessik capture: cannot stage --load-state 'bad.pst'"), std::string::npos) << r.err;
}

}  // namespace
