// The console's behaviour at the edges a game can reach, as a player's run shows it: whirlkart boots
// the test disc of each guest program through the built-in BIOS, headless, and the program's lines
// on the debug port (its terminal output in the run's log) must be the console's
// (tests/guest/console_lines.h). The same programs run as compiled game code and as generated BIOS
// code in tests/game_recompiler and tests/recompiler, against the same lines.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/guest/console_lines.h"
#include "tests/support/test_files.h"

namespace {

using guest_test::ConsoleLines;

struct Run {
    int code = -1;
    std::string err;
};

// The program's disc (EDGE_DISCS_DIR/<name>/<name>.iso and its game.toml), 90 frames: the
// program has printed its last line well before.
Run boot(const std::string& name) {
    const TempDir dir("vessik-edges");
    // From a folder of the test's own: nothing a player left beside the build's program is read.
    const std::string program = install_program(WHIRLKART_EXE, dir / "app").string();
    const std::string disc = std::string(EDGE_DISCS_DIR) + "/" + name;
    const std::string cmd = "cd " + shell_quoted(dir.path().string()) + " && env -u DISPLAY timeout 60 " +
                            shell_quoted(program) + " --headless --no-launcher --bios " +
                            shell_quoted(VESBIOS_IMAGE_FILE) + " --game " + shell_quoted(disc + "/game.toml") +
                            " --disc " + shell_quoted(disc + "/" + name + ".iso") +
                            " --exit-at-frame 90 > run.out 2> run.err";
    const int status = std::system(cmd.c_str());
    Run r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.err = read_file(dir / "run.err");
    return r;
}

void expect_console_lines(const std::string& name, const ConsoleLines& expected) {
    const Run r = boot(name);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(guest_test::program_lines(r.err, expected, "tty: "), expected) << r.err;
}

TEST(CopUnusable, TheDiscsLinesAreTheConsoles) { expect_console_lines("cop_unusable", guest_test::kCopUnusableLines); }

TEST(CopUndefined, TheDiscsLinesAreTheConsoles) {
    expect_console_lines("cop_undefined", guest_test::kCopUndefinedLines);
}

TEST(FetchBusError, TheDiscsLinesAreTheConsoles) {
    expect_console_lines("fetch_bus_error", guest_test::kFetchBusErrorLines);
}

TEST(RtptSaturate, TheDiscsLinesAreTheConsoles) {
    expect_console_lines("rtpt_saturate", guest_test::kRtptSaturateLines);
}

TEST(Gp1Accepted, TheDiscsLinesAreTheConsoles) { expect_console_lines("gp1_accepted", guest_test::kGp1AcceptedLines); }

TEST(ResumeOnCopWord, TheDiscsLinesAreTheConsoles) {
    expect_console_lines("resume_cop_word", guest_test::kResumeOnCopWordLines);
}

TEST(CopUnusableSwc0, TheDiscsLinesAreTheConsoles) {
    expect_console_lines("cop_unusable_swc0", guest_test::kCopUnusableSwc0Lines);
}

TEST(CodeInIoRegisters, TheDiscsLinesAreTheConsoles) {
    expect_console_lines("code_in_io", guest_test::kCodeInIoRegistersLines);
}

TEST(GpuStatTexDisable, TheDiscsLinesAreTheConsoles) {
    expect_console_lines("gpustat_tex_disable", guest_test::kGpuStatTexDisableLines);
}

TEST(GteDepthWrap, TheDiscsLinesAreTheConsoles) {
    expect_console_lines("gte_depth_wrap", guest_test::kGteDepthWrapLines);
}

}  // namespace
