// The disc and renderer the player names on the command line are judged once, the same way the
// launcher judges them: a disc image of zeros is refused by the start as by the launcher's check,
// with its reason and exit code 1; a cue sheet that names no file says, in its refusal, which file
// stood in for it; an unknown renderer name is passed over without a word. The whole program runs
// headless with the built-in BIOS, on discs the test makes beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/state/program_install.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

TEST(ChoicesKept, ADiscOfZerosIsRefusedByTheStartAsByTheLaunchersCheck) {
    ProgramInstall install(STATE_CHURN_DISC_DIR);
    install.dir().write_bytes("zeros.iso", std::vector<uint8_t>(300 * 2048, 0));
    const std::string good = std::string(STATE_CHURN_DISC_DIR) + "/state_churn.iso";
    struct Case {
        const char* name;
        std::string args;
        int code;
        const char* said;
    } cases[] = {
        {"zeros, the start", "--disc zeros.iso --exit-at-frame 30", 1,
         "Not a PlayStation Disc: No ISO9660 CD001 header"},
        {"zeros, the launcher's check", "--disc zeros.iso --launcher-disc-check", 1,
         "vessik: disc check: refused: the launcher does not offer Play"},
        {"the test disc, the start", "--disc " + shell_quoted(good) + " --exit-at-frame 30", 0,
         "vessik runtime: executing from"},
        {"the test disc, the launcher's check", "--disc " + shell_quoted(good) + " --launcher-disc-check", 0,
         "vessik: disc check: accepted: the launcher offers Play"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun r = install.run("run", "", c.args);
        EXPECT_EQ(r.code, c.code) << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(c.said), std::string::npos) << r.out << r.err;
    }
    const ProgramRun zeros = install.run("zeros", "", "--disc zeros.iso --exit-at-frame 30");
    EXPECT_EQ(zeros.out.find("vessik runtime: executing from"), std::string::npos) << "the BIOS never starts on it";
    EXPECT_NE(zeros.err.find("Choose the disc's .cue, .bin, .iso or .chd image"), std::string::npos) << zeros.err;
}

TEST(ChoicesKept, ACueSheetNamingNoFileSaysWhichFileItsRefusalIsAbout) {
    ProgramInstall install(STATE_CHURN_DISC_DIR);
    install.dir().write("text.cue", "REM a sheet that names no FILE\n");
    install.dir().write_bytes("text.iso", std::vector<uint8_t>(300 * 2048, 0));
    const ProgramRun r = install.run("cue", "", "--disc text.cue --exit-at-frame 30");
    EXPECT_EQ(r.code, 1);
    const size_t switched = r.err.find("The cue sheet \"text.cue\" does not resolve to a usable BINARY payload; "
                                       "falling back to \"text.iso\".");
    const size_t refused = r.err.find("No ISO9660 CD001 header");
    ASSERT_NE(switched, std::string::npos) << r.err;
    ASSERT_NE(refused, std::string::npos) << r.err;
    EXPECT_LT(switched, refused) << "the switch is said before the reason that names the other file";
}

TEST(ChoicesKept, AnUnknownRendererNameIsPassedOverWithoutAWord) {
    ProgramInstall install(STATE_CHURN_DISC_DIR);
    const ProgramRun r = install.run("bogus", "", "--renderer bogus --exit-at-frame 30");
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("bogus"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("vessik runtime: executing from"), std::string::npos);
}

}  // namespace
