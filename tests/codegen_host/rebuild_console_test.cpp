// The console window of the deferred rebuild (tools/rebuild_console): its command line, how the
// script's output is cut into lines, its status texts and the messages to its window; and the
// program itself with a stand-in script: without a display it is the plain console on standard
// output, it keeps the log, hands the script's exit code on and does not wait for what the script
// leaves running; with one, its window shows the script's lines, and a display that goes away ends
// the window but not the rebuild.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_files.h"
#include "tests/support/x_server.h"
#include "tests/support/x_window_reader.h"
#include "tools/rebuild_console/rebuild_console.h"

namespace fs = std::filesystem;

namespace {

TEST(RebuildConsole, CommandLines) {
    struct Case {
        std::vector<const char*> argv;
        bool ok;
        RebuildConsoleArgs want;
        const char* why;
    } cases[] = {
        {{"c", "--title", "T", "--log", "l", "--", "/bin/sh", "s.sh"}, true, {false, "T", "l", {"/bin/sh", "s.sh"}}, ""},
        {{"c", "--log", "l", "--", "x", "--log"}, true, {false, "", "l", {"x", "--log"}}, ""},
        {{"c", "--view", "--title", "T"}, true, {true, "T", "", {}}, ""},
        {{"c", "--view", "--", "x"}, false, {}, "--view runs no command"},
        {{"c", "--", "x"}, false, {}, "no --log FILE"},
        {{"c", "--log", "l"}, false, {}, "no command after --"},
        {{"c", "--log"}, false, {}, "unknown option --log"},
        {{"c", "--colour", "red"}, false, {}, "unknown option --colour"},
    };
    for (const Case& c : cases) {
        RebuildConsoleArgs got;
        std::string why;
        EXPECT_EQ(rebuild_console_parse(int(c.argv.size()), c.argv.data(), &got, &why), c.ok) << c.argv[1];
        EXPECT_EQ(why, c.why) << c.argv[1];
        if (!c.ok) continue;
        EXPECT_EQ(got.view, c.want.view);
        EXPECT_EQ(got.title, c.want.title);
        EXPECT_EQ(got.log, c.want.log);
        EXPECT_EQ(got.command, c.want.command);
    }
}

TEST(RebuildConsole, OutputIntoLines) {
    RebuildConsoleLines lines;
    EXPECT_EQ(lines.add("one\r\ntw", 7), (std::vector<std::string>{"one"}));
    EXPECT_EQ(lines.add("o\nthree", 7), (std::vector<std::string>{"two"}));
    EXPECT_EQ(lines.finish(), (std::vector<std::string>{"three"}));  // the last line without its line end
    EXPECT_TRUE(lines.finish().empty());
    const std::string longer(RebuildConsoleLines::kLineCap + 10, 'x');
    EXPECT_EQ(lines.add((longer + "\n").data(), longer.size() + 1),
              (std::vector<std::string>{std::string(RebuildConsoleLines::kLineCap, 'x')}));
    for (size_t i = 0; i < RebuildConsoleLines::kKeptLines + 5; ++i) lines.add("n\n", 2);
    EXPECT_EQ(lines.lines().size(), RebuildConsoleLines::kKeptLines);
}

TEST(RebuildConsole, StatusAndMessages) {
    struct Case {
        RebuildConsoleState state;
        double seconds;
        int code;
        const char* text;
    } cases[] = {
        {RebuildConsoleState::running, 65.9, 0, "Rebuilding... 1:05"},
        {RebuildConsoleState::succeeded, 4, 0, "Rebuilt in 0:04"},
        {RebuildConsoleState::failed, 600, 2, "The rebuild failed (exit 2) after 10:00"},
        {RebuildConsoleState::cancelled, -1, 137, "The rebuild was stopped after 0:00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rebuild_console_status(c.state, c.seconds, c.code), c.text);
        std::string text, end = rebuild_console_end_message(c.state, c.code);
        ASSERT_EQ(end.back(), '\n');
        end.pop_back();
        RebuildConsoleState state = RebuildConsoleState::running;
        int code = -1;
        EXPECT_EQ(rebuild_console_read_message(end, &text, &state, &code), 'E') << end;
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(code, c.code);
    }
    std::string text;
    RebuildConsoleState state;
    int code;
    EXPECT_EQ(rebuild_console_read_message("L [3/5] Linking E 1 2", &text, &state, &code), 'L');
    EXPECT_EQ(text, "[3/5] Linking E 1 2");
    EXPECT_EQ(rebuild_console_read_message("E 9 0", &text, &state, &code), 0);
    EXPECT_EQ(rebuild_console_read_message("", &text, &state, &code), 0);
}

int run(const std::string& cmd) {
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The console run on `script` (shell text) in `dir` with `env` before it; its exit code.
int console(const TempDir& dir, const std::string& script, const std::string& env = "env -u DISPLAY -u WAYLAND_DISPLAY") {
    dir.write("s.sh", script);
    return run("cd " + shell_quoted(dir.path().string()) + " && " + env + " " + shell_quoted(REBUILD_CONSOLE) +
               " --title 'Game - rebuilding' --log " + shell_quoted((dir / "r.log").string()) +
               " -- /bin/sh s.sh > out.txt 2>&1");
}

TEST(RebuildConsole, WithoutADisplayTheLinesGoToStandardOutputAndTheLog) {
    TempDir dir("rebuild-console");
    dir.write("r.log", "an older rebuild's log\n");
    // The script leaves a program running whose output goes to the log (as the game it starts).
    const std::string script = "echo one\necho two >&2\nprintf three\n"
                               "sleep 30 </dev/null >>r.log 2>&1 &\necho $! > left.pid\nexit 3\n";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(console(dir, script), 3);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "it waited for the program left running";
    kill(std::stoi("0" + read_file(dir / "left.pid")), SIGTERM);
    const std::string want = "one\ntwo\nthree\nThe rebuild failed (exit 3) after 0:00\n";
    EXPECT_EQ(read_file(dir / "out.txt"), want);
    EXPECT_EQ(read_file(dir / "r.log"), want);
    EXPECT_EQ(console(dir, "echo fine\n"), 0);
    EXPECT_EQ(read_file(dir / "out.txt"), "fine\nRebuilt in 0:00\n");
    EXPECT_EQ(console(dir, "kill -9 $$\n"), 1);  // ended by a signal
    EXPECT_EQ(run(shell_quoted(REBUILD_CONSOLE) + " --log x > /dev/null 2>&1"), 2);
}

TEST(RebuildConsole, TheWindowShowsTheLinesAndADisplayGoneEndsOnlyTheWindow) {
    if (run("command -v Xvfb > /dev/null 2>&1") != 0) GTEST_SKIP() << "no Xvfb";
    XServer x("1024x768x24");
    if (x.display().empty()) GTEST_SKIP() << "no X server started";
    TempDir dir("rebuild-console-window");
    // The script goes on until the test lets it end (also when a check below gives up).
    std::thread runner([&] {
        console(dir, "echo 'step 1 of the build'\nwhile [ ! -e go ]; do sleep 0.1; done\necho done > after.txt\n",
                "env DISPLAY=" + x.display());
    });
    // The window is read on the test's own server; the display the test had comes back at the end.
    const char* had = std::getenv("DISPLAY");
    struct Release {
        const TempDir& dir;
        std::thread& runner;
        std::string display;
        bool had;
        ~Release() {
            std::ofstream(dir / "go") << "";
            if (runner.joinable()) runner.join();
            if (had) ::setenv("DISPLAY", display.c_str(), 1);
            else ::unsetenv("DISPLAY");
        }
    } release{dir, runner, had ? had : "", had != nullptr};
    ::setenv("DISPLAY", x.display().c_str(), 1);
    bool shown = false;
    {
        xwin::XWindowReader screen;
        ASSERT_TRUE(screen.ok());
        // Light text on the window's dark ground: the lines are drawn.
        shown = screen.read_until("Game - rebuilding", [](const xwin::Image& img) {
            int light = 0;
            for (size_t i = 0; i < img.rgb.size(); i += 3) light += img.rgb[i] > 200 && img.rgb[i + 1] > 200;
            return light > 200;
        }, std::chrono::steady_clock::now() + std::chrono::seconds(30));
    }
    x.stop();
    std::ofstream(dir / "go") << "";
    runner.join();
    EXPECT_TRUE(shown);
    EXPECT_EQ(read_file(dir / "after.txt"), "done\n") << read_file(dir / "out.txt");
    EXPECT_NE(read_file(dir / "out.txt").find("Rebuilt in "), std::string::npos) << read_file(dir / "out.txt");
}

}  // namespace
