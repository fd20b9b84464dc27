// Replays in the whole program: `whirlkart --headless --no-launcher` boots the replay test disc
// (tests/guest/programs/state_churn.c behind the built-in BIOS, booted under a serial-style name;
// the program folds pad 1 into its state every frame) with pad 1 held released (PSX_HOLD_PADS),
// records from boot or from an anchor state, and plays the file back: in sync as recorded, diverged
// when one record holds START, failed when the file is cut short.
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

// The program on the replay test disc, with pad 1 connected and released.
class Install : public ProgramInstall {
public:
    Install() : ProgramInstall(REPLAY_DISC_DIR) {}
    ProgramRun run(const std::string& name, const std::string& env, const std::string& args) const {
        return ProgramInstall::run(name, "PSX_HOLD_PADS=ffff " + env, args);
    }
};

constexpr const char* kPlay = "PSX_REPLAY_EXIT_AT_END=1";

std::string value(const std::string& json, const std::string& key) {
    std::smatch m;
    const std::regex line("\"" + key + "\": ([^,\n]*)");
    return std::regex_search(json, m, line) ? m[1].str() : "(missing)";
}

std::string play_args(const std::string& file, const std::string& verdict) {
    return "--replay " + file + " --replay-verdict " + verdict + " --replay-fast";
}

TEST(ReplayProgram, ARecordingFromBootPlaysBackInSync) {
    Install app;
    const ProgramRun rec = app.run("rec", "PSX_REPLAY_RECORD_BOOT=1 PSX_REPLAY_RECORD_FRAMES=600 PSX_REPLAY_EXIT_AT_END=1 "
                                          "PSX_REPLAY_RECORD_FILE=r.psxrpl", "");
    ASSERT_EQ(rec.code, 0) << rec.out << rec.err;
    EXPECT_NE(rec.out.find("replay_recorded: path=r.psxrpl frames=600\n"), std::string::npos) << rec.out;
    ASSERT_TRUE(fs::exists(app / "r.psxrpl"));

    const ProgramRun play = app.run("play", kPlay, play_args("r.psxrpl", "v.json"));
    EXPECT_EQ(play.code, 0) << play.out << play.err;
    const std::string v = read_file(app / "v.json");
    EXPECT_EQ(value(v, "result"), "\"in_sync\"") << v;
    EXPECT_EQ(value(v, "frames_played"), "600");
    EXPECT_GE(std::stoi(value(v, "digests_checked")), 10) << v;
    EXPECT_EQ(value(v, "differing_ram_pages"), "0");
    EXPECT_EQ(value(v, "power_on"), "true");
}

TEST(ReplayProgram, AnAlteredRecordDivergesAndACutFileFails) {
    Install app;
    const ProgramRun rec = app.run("rec", "PSX_REPLAY_RECORD_BOOT=1 PSX_REPLAY_RECORD_FRAMES=150 PSX_REPLAY_EXIT_AT_END=1 "
                                          "PSX_REPLAY_RECORD_FILE=r.psxrpl", "");
    ASSERT_EQ(rec.code, 0) << rec.out << rec.err;
    std::vector<uint8_t> bytes = read_bytes(app / "r.psxrpl");
    ASSERT_GT(bytes.size(), 28u + 150 * 12);
    // Frame 100's record holds START (the button word is active-low, START is bit 3).
    const size_t records = bytes.size() - 150 * 12;
    bytes[records + 100 * 12 + 4] = 0xF7;
    app.dir().write_bytes("start.psxrpl", bytes);
    const ProgramRun alt = app.run("alt", kPlay, play_args("start.psxrpl", "va.json"));
    EXPECT_EQ(alt.code, 3) << alt.out << alt.err;
    const std::string va = read_file(app / "va.json");
    EXPECT_EQ(value(va, "result"), "\"diverged\"") << va;
    EXPECT_EQ(value(va, "first_divergence_frame"), "120") << va;

    app.dir().write_bytes("cut.psxrpl", std::vector<uint8_t>(bytes.begin(), bytes.end() - 7));
    const ProgramRun cut = app.run("cut", kPlay, play_args("cut.psxrpl", "vc.json"));
    EXPECT_EQ(cut.code, 4) << cut.out << cut.err;
    const std::string vc = read_file(app / "vc.json");
    EXPECT_EQ(value(vc, "result"), "\"failed\"") << vc;
    EXPECT_EQ(value(vc, "reason"), "\"Replay not played: file size\"") << vc;
}

TEST(ReplayProgram, AnAnchoredRecordingPlaysBackInSync) {
    Install app;
    const ProgramRun rec = app.run("rec", "PSX_REPLAY_RECORD_AT=120 PSX_REPLAY_RECORD_FRAMES=90 PSX_REPLAY_EXIT_AT_END=1 "
                                          "PSX_REPLAY_RECORD_FILE=a.psxrpl", "");
    ASSERT_EQ(rec.code, 0) << rec.out << rec.err;
    EXPECT_NE(rec.out.find("replay_recording: path=a.psxrpl power_on=0\n"), std::string::npos) << rec.out;
    EXPECT_NE(rec.out.find("replay_recorded: path=a.psxrpl frames=90\n"), std::string::npos) << rec.out;
    const ProgramRun play = app.run("play", kPlay, play_args("a.psxrpl", "v.json"));
    EXPECT_EQ(play.code, 0) << play.out << play.err;
    const std::string v = read_file(app / "v.json");
    EXPECT_EQ(value(v, "result"), "\"in_sync\"") << v;
    EXPECT_EQ(value(v, "power_on"), "false");
    EXPECT_NE(play.err.find("savestate: LOADED slot 0"), std::string::npos) << play.err;
}

}  // namespace
