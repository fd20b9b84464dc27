// A sanitizer build of whirlkart, run as a player runs it on the build's test disc: it boots the
// disc's program through the built-in BIOS, plays to frame 60, ends with exit code 0, and neither
// the address, leak and undefined-behaviour checkers nor the thread checker have reported anything
// on the way, at the exit or while the threads and libraries wound down.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/support/test_files.h"

namespace {

struct ProgramRun {
    int code = -1;
    std::string err;
};

// From a folder of the test's own: nothing a player left beside the build's program is read.
ProgramRun run_program(const TempDir& dir, const std::string& env, const std::string& args) {
    const std::string program = install_program(WHIRLKART_EXE, dir / "app").string();
    const std::string cmd = "cd " + shell_quoted(dir.path().string()) + " && env " + env + " timeout 600 " +
                            shell_quoted(program) + " --no-launcher --game " +
                            shell_quoted(std::string(HELLO_DISC_DIR) + "/game.toml") + " --disc " +
                            shell_quoted(std::string(HELLO_DISC_DIR) + "/hello.iso") + " --exit-at-frame 60 " + args +
                            " > run.out 2> run.err";
    const int status = std::system(cmd.c_str());
    ProgramRun r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.err = read_file(dir.path() / "run.err");
    return r;
}

TEST(SanitizedProgramRun, TheTestDiscRunsToItsEndWithNoReport) {
    struct Case {
        const char* name;
        const char* env;
        const char* args;
        bool needs_display;
    };
    const Case cases[] = {
        {"headless", "-u DISPLAY -u WAYLAND_DISPLAY", "--headless", false},
        // An --exit-at-frame run with a display draws with OpenGL in a hidden window.
        {"opengl", "", "", true},
    };
    const bool display = std::getenv("DISPLAY") && *std::getenv("DISPLAY");
    int ran = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_display && !display) continue;
        ++ran;
        TempDir dir;
        const ProgramRun r = run_program(dir, c.env, c.args);
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_NE(r.err.find("tty: hello disc: second line after 3 VBlank events\n"), std::string::npos) << r.err;
        // Every checker's report names it ("AddressSanitizer:", "LeakSanitizer:", "ThreadSanitizer:",
        // "UndefinedBehaviorSanitizer:"); a check that goes on after its finding says "runtime error:".
        for (const char* marker : {"Sanitizer:", "runtime error:"})
            EXPECT_EQ(r.err.find(marker), std::string::npos) << marker << "\n" << r.err;
    }
    if (ran < int(std::size(cases))) GTEST_SKIP() << "the windowed run needs a display";
}

}  // namespace
