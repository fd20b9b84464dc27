// Files of the wrong kind where the program reads or writes one of its files: a pipe (FIFO) that
// no one writes, a folder, a link to /dev/zero, and a text file far longer than any real one. The
// readers of keybinds.ini, input.ini and the --replay file, and the writer of the run report in the
// working folder, turn them away at once and say why (a pipe would hold the start for ever,
// /dev/zero never end), and leave them as they are. Every reader runs in a child process with a
// time limit, so a reader that waits fails the test instead of holding it. And a broken
// mods/state.toml, of whatever kind, refuses the start with a reason that names it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/devices/psx_keybinds.h"
#include "runtime/host/input_devices.h"
#include "runtime/platform/fault.h"
#include "tests/support/forked_exit.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

enum class Odd { pipe, folder, device, oversized };

struct OddKind {
    Odd kind;
    const char* label;
    const char* why;  // the reason the readers give
};

const OddKind kOddKinds[] = {
    {Odd::pipe, "a pipe", "not a regular file"},
    {Odd::folder, "a folder", "not a regular file"},
    {Odd::device, "a link to /dev/zero", "not a regular file"},
    {Odd::oversized, "a 2 MiB file", "File too large"},
};

void make_odd(const fs::path& path, Odd kind) {
    switch (kind) {
    case Odd::pipe: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; break;
    case Odd::folder: fs::create_directories(path / "inside"); break;
    case Odd::device: fs::create_symlink("/dev/zero", path); break;
    case Odd::oversized: {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string line = "[player1]\ncross = X\n";
        for (size_t n = 0; n < (size_t(2) << 20); n += line.size()) std::fwrite(line.data(), 1, line.size(), f);
        std::fclose(f);
        break;
    }
    }
}

// Whether the odd file is still what the test made (nothing read it away, wrote over it or moved it).
bool still_odd(const fs::path& path, Odd kind) {
    std::error_code ec;
    switch (kind) {
    case Odd::pipe: return fs::is_fifo(fs::symlink_status(path, ec));
    case Odd::folder: return fs::exists(path / "inside", ec);
    case Odd::device: return fs::is_symlink(path, ec) && fs::read_symlink(path, ec) == "/dev/zero";
    case Odd::oversized: return fs::file_size(path, ec) >= (size_t(2) << 20);
    }
    return false;
}

// Runs `body` in a child whose standard error goes to `err`, with a time limit: the child's exit
// code (0 when `body` returned), or -1 when it had not ended in time.
int bounded_child(const fs::path& err, const std::function<void()>& body) {
    return exit_code_of_forked(
        [&] {
            if (!std::freopen(err.c_str(), "w", stderr)) std::_Exit(90);
            body();
            std::fflush(nullptr);
        },
        10000);
}

struct ProgramRun {
    int code = -1;  // the exit code; 124 when the time limit ended the run, -1 for a signal
    std::string err;
};

// The program on the build's test disc with the built-in BIOS, started in `work` with `args`,
// headless or in a hidden window (which needs a display), within a time limit.
ProgramRun run_on_test_disc(const fs::path& program, const fs::path& work, bool window, const std::string& args) {
    const std::string disc = HELLO_DISC_DIR;
    const std::string cmd = "cd " + shell_quoted(work.string()) + " && exec env " + (window ? "" : "-u DISPLAY ") +
                            "timeout 60 " + shell_quoted(program.string()) +
                            (window ? " --hidden-window" : " --headless") + " --no-launcher --bios " +
                            shell_quoted(VESBIOS_IMAGE_FILE) + " --game " + shell_quoted(disc + "/game.toml") +
                            " --disc " + shell_quoted(disc + "/hello.iso") + " " + args +
                            " > run.out 2> run.err < /dev/null";
    const int status = std::system(cmd.c_str());
    ProgramRun r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = read_file(work / "run.err");
    return r;
}

}  // namespace

// Each reader, in a process of its own on a folder of the test's own, for each odd kind of file.
TEST(OddFilesRefused, EachReaderTurnsThemAwayAtOnce) {
    struct Reader {
        const char* file;
        bool text;  // held to the text files' size limit
        std::function<void(const fs::path& dir)> read;
        std::function<std::string(const fs::path& file, const char* why)> told;  // on standard error
    };
    const Reader readers[] = {
        // Given the program's path, as start-up does: the file beside it.
        {"keybinds.ini", true, [](const fs::path& dir) { psx_keybinds_init((dir / "whirlkart").c_str()); },
         [](const fs::path& file, const char* why) {
             return "vessik: keybinds: cannot read " + file.string() + " (" + why + "); the bindings stay as they are";
         }},
        {"input.ini", true, [](const fs::path& dir) { load_input_config_in(dir.string()); },
         [](const fs::path& file, const char* why) {
             return "vessik: cannot read " + file.string() + " (" + why + "); the built-in gamepad mapping is used";
         }},
        // The report at exit, written into the working folder from a fault handler too.
        {"psx_last_run_report.json", false,
         [](const fs::path& dir) {
             if (::chdir(dir.c_str()) != 0) std::_Exit(91);
             if (platform_fault_write_file("psx_last_run_report.json", "{}\n", 3, false)) std::_Exit(92);
         },
         [](const fs::path&, const char*) { return std::string(); }},
    };
    for (const Reader& reader : readers) {
        for (const OddKind& odd : kOddKinds) {
            if (odd.kind == Odd::oversized && !reader.text) continue;
            SCOPED_TRACE(std::string(reader.file) + " as " + odd.label);
            TempDir dir("odd-files");
            const fs::path file = dir / reader.file;
            make_odd(file, odd.kind);
            const fs::path err = dir / "reader.err";
            EXPECT_EQ(bounded_child(err, [&] { reader.read(dir.path()); }), 0) << read_file(err);
            const std::string told = reader.told(file, odd.why);
            if (!told.empty()) EXPECT_NE(read_file(err).find(told + "\n"), std::string::npos) << read_file(err);
            EXPECT_TRUE(still_odd(file, odd.kind));
        }
    }
}

// The whole program with all of them at once: keybinds.ini and input.ini beside it, the run report's
// name in the working folder and the replay named with --replay. The run starts, plays its frames
// and ends as usual, saying what it turned away. A headless run reads no input.ini; a run in a
// (hidden) window does, where there is a display.
TEST(OddFilesRefused, TheProgramStartsAndEndsBesideThem) {
    const bool display = std::getenv("DISPLAY") && *std::getenv("DISPLAY");
    for (const bool window : {false, true}) {
        if (window && !display) continue;
        for (const OddKind& odd : kOddKinds) {
            if (odd.kind == Odd::oversized) continue;  // the readers' own limit, shown above
            SCOPED_TRACE(std::string(window ? "window, " : "headless, ") + odd.label);
            TempDir dir("odd-program");
            const fs::path program = install_program(WHIRLKART_EXE, dir / "app");
            fs::create_directories(dir / "work");
            const fs::path keybinds = dir / "app/keybinds.ini", input = dir / "app/input.ini",
                           report = dir / "work/psx_last_run_report.json", replay = dir / "work/match.psxrpl";
            for (const fs::path& p : {keybinds, input, report, replay}) make_odd(p, odd.kind);
            const ProgramRun r = run_on_test_disc(program, dir / "work", window, "--replay match.psxrpl --exit-at-frame 120");
            const std::string& err = r.err;
            EXPECT_EQ(r.code, 0) << "124 is the time limit\n" << err;
            EXPECT_NE(err.find("tty: hello disc: first line"), std::string::npos) << err;
            EXPECT_NE(err.find("vessik: keybinds: cannot read " + keybinds.string() + " (not a regular file)"),
                      std::string::npos)
                << err;
            EXPECT_NE(err.find("replay: Replay not played: cannot open the file (not a regular file)"),
                      std::string::npos)
                << err;
            if (window)
                EXPECT_NE(err.find("vessik: cannot read " + input.string() + " (not a regular file)"), std::string::npos)
                    << err;
            for (const fs::path& p : {keybinds, input, report, replay}) EXPECT_TRUE(still_odd(p, odd.kind)) << p;
        }
    }
}

// Every way mods/state.toml can be broken refuses the start (the session's save states could not
// be filed under its mods), and the reason names the file and what is wrong with it, so that the
// player knows what to move aside.
TEST(ModStateBroken, EachBrokenStateRefusesTheStartNamingTheFile) {
    struct Case {
        const char* label;
        std::function<void(const fs::path& file)> make;
        const char* what;
    };
    const auto text = [](std::string body) {
        return [body](const fs::path& file) {
            std::FILE* f = std::fopen(file.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(body.data(), 1, body.size(), f);
            std::fclose(f);
        };
    };
    std::string random(300, '\0');
    for (size_t i = 0; i < random.size(); ++i) random[i] = char((i * 7919 + 13) % 251 + 3);
    const Case cases[] = {
        {"empty", text(""), "format_version is missing"},
        {"random bytes", text(random), "TOML syntax error: invalid UTF-8 on line 1"},
        {"deep nesting", text("a = " + std::string(5000, '[') + std::string(5000, ']') + "\n"),
         "TOML syntax error: tables, arrays and inline tables nest deeper than 128 levels"},
        {"a version of the wrong type", text("format_version = \"2\"\n"), "format_version must be an integer"},
        {"a package of the wrong type", text("format_version = 2\npackage = 3\n"),
         "package must be an array of [[package]] tables"},
        {"an id of the wrong type", text("format_version = 2\n[[package]]\nid = 5\n"), "[[package]] id must be a string"},
        {"a pipe", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "not a regular file"},
        {"a link to /dev/zero", [](const fs::path& file) { fs::create_symlink("/dev/zero", file); }, "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir("mod-state-broken");
        const fs::path program = install_program(WHIRLKART_EXE, dir / "app");
        fs::create_directories(dir / "app/mods");
        const fs::path state = dir / "app/mods/state.toml";
        c.make(state);
        const ProgramRun r = run_on_test_disc(program, dir.path(), false, "--exit-at-frame 30");
        const std::string& err = r.err;
        EXPECT_EQ(r.code, 1) << err;
        EXPECT_NE(err.find("vessik: cannot establish save-state scope: Save-state mod catalog is unavailable: " +
                           state.string() + ": " + c.what + "\n"),
                  std::string::npos)
            << err;
        EXPECT_EQ(err.find("tty: hello disc: first line"), std::string::npos) << "the game started\n" << err;
    }
}
