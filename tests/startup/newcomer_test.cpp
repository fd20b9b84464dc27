// What a new player meets on the command line, with the whirlkart program installed in a folder of
// its own and run from another: the renderer asked for (or why it is not used), refused option
// values named with what they cost, the game's keys in --help, disc messages said once with what to
// do, a run without noise, and the player's files beside the program.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

struct ProgramRun {
    int code = -1;
    std::string out, err;
    bool has(const std::string& s) const { return out.find(s) != std::string::npos || err.find(s) != std::string::npos; }
    size_t count(const std::string& s) const {
        size_t n = 0;
        for (const std::string* t : {&out, &err})
            for (size_t at = t->find(s); at != std::string::npos; at = t->find(s, at + 1)) ++n;
        return n;
    }
};

// The program, its built-in BIOS and the hello disc in `app`; runs start in `work`.
struct Install {
    TempDir dir{"newcomer"};
    fs::path app = dir.path() / "app", work = dir.path() / "work";
    std::string game = std::string(HELLO_DISC_DIR) + "/game.toml", disc = std::string(HELLO_DISC_DIR) + "/hello.iso";
    Install() {
        fs::create_directories(app);
        fs::create_directories(work);
        fs::copy_file(WHIRLKART_EXE, app / "whirlkart");
        fs::copy(fs::path(WHIRLKART_EXE).parent_path() / "bios", app / "bios", fs::copy_options::recursive);
    }
    // `display`: keep the test's display (a hidden window needs one); otherwise there is none.
    ProgramRun run(const std::vector<std::string>& args, bool display = false, const std::string& env = "") const {
        std::string cmd = "cd " + shell_quoted(work.string()) + " && env " + (display ? "" : "-u DISPLAY ") +
                          "-u PSX_HEADLESS -u PSX_HIDDEN_WINDOW -u PSX_NO_LAUNCHER " + env + " timeout 60 " +
                          shell_quoted((app / "whirlkart").string());
        for (const std::string& a : args) cmd += " " + shell_quoted(a);
        cmd += " > run.out 2> run.err";
        const int status = std::system(cmd.c_str());
        ProgramRun r;
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = read_file(work / "run.out");
        r.err = read_file(work / "run.err");
        return r;
    }
    std::vector<std::string> hello(std::vector<std::string> more) const {
        std::vector<std::string> a = {"--no-launcher", "--game", game, "--disc", disc};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }
};

bool has_display() { return std::getenv("DISPLAY") != nullptr; }

}  // namespace

TEST(RendererChoice, TheRendererAskedForDrawsOrTheReasonIsSaid) {
    struct Case {
        std::vector<std::string> args;
        bool window;         // the run opens a (hidden) window: it needs a display
        const char* backend;  // the "renderer backend requested" line's end
        const char* said;     // why a named renderer is not used, or null
    };
    const Case cases[] = {
        {{"--renderer", "software", "--exit-at-frame", "20"}, true, "software", nullptr},
        {{"--renderer", "vulkan", "--exit-at-frame", "20"}, true, "vulkan", nullptr},
        {{"--hidden-window", "--renderer", "software", "--exit-at-frame", "20"}, true, "software", nullptr},
        {{"--exit-at-frame", "20"}, true, "opengl", nullptr},  // a capture run without --renderer
        {{"--headless", "--renderer", "vulkan", "--exit-at-frame", "20"}, false, "software (headless)",
         "vessik: --renderer vulkan is not used: a headless run draws in software (--headless-opengl runs OpenGL in a "
         "hidden window)"},
        {{"--headless-opengl", "--renderer", "software", "--exit-at-frame", "20"}, true, "opengl (hidden context)",
         "vessik: --renderer software is not used: --headless-opengl validates the OpenGL renderer in a hidden window"},
        // An unknown name is taken as the option's value and ignored, without a word.
        {{"--headless", "--renderer", "bogus", "--exit-at-frame", "20"}, false, "software (headless)", nullptr},
    };
    Install in;
    for (const Case& c : cases) {
        std::string label;
        for (const std::string& a : c.args) label += a + " ";
        if (c.window && !has_display()) continue;  // the headless rows still run
        const ProgramRun r = in.run(in.hello(c.args), c.window);
        EXPECT_EQ(r.code, 0) << label << r.err;
        EXPECT_TRUE(r.has(std::string("vessik: renderer backend requested: ") + c.backend + "\n")) << label << r.out;
        if (c.said) EXPECT_EQ(r.count(c.said), 1u) << label << r.err;
        else EXPECT_FALSE(r.has("is not used:")) << label << r.err;
        EXPECT_FALSE(r.has("bogus")) << label << r.err;
    }
    if (!has_display()) GTEST_SKIP() << "the windowed rows need a display (run under xvfb-run)";
}

TEST(OptionValues, ARefusedValueIsNamedWithWhatItCosts) {
    const struct {
        const char* value;
        const char* then;  // what becomes of the value, read next as an argument of its own
    } kValues[] = {{"abc", "vessik: taking 'abc' as the BIOS image"},
                   {"-5", "vessik: unknown option -5 (ignored)"},
                   {"99999999999999999999999", "vessik: taking '99999999999999999999999' as the BIOS image"}};
    Install in;
    for (const auto& v : kValues) {
        // The disc check ends the run once the command line is read.
        const ProgramRun r = in.run({"--launcher-disc-check", "--game", in.game, "--disc", in.disc, "--exit-at-frame", v.value});
        EXPECT_EQ(r.count(std::string("vessik capture: --exit-at-frame '") + v.value +
                          "' is not a frame number (0 to 18446744073709551615); the option is ignored, so the run will "
                          "not end by itself"),
                  1u)
            << r.err;
        EXPECT_TRUE(r.has(v.then)) << r.err;
    }
    const ProgramRun to = in.run({"--launcher-disc-check", "--game", in.game, "--disc", in.disc, "--capture-to", "x"});
    EXPECT_TRUE(to.has("vessik capture: --capture-to 'x' is not a frame number (0 to 18446744073709551615); the option "
                       "is ignored, so the capture runs until the run ends"))
        << to.err;
}

TEST(MenuKeyShown, HelpNamesTheGamesKeys) {
    Install in;
    const ProgramRun r = in.run({"--help"});
    ASSERT_EQ(r.code, 0);
    for (const char* line : {"  F10, Ctrl+L                   the game menu (pauses; Esc closes it)\n",
                             "  F5                            quick save\n", "  Shift+F5                      quick load\n",
                             "  F7                            the save-state menu\n"})
        EXPECT_TRUE(r.has(line)) << line << r.out;
}

TEST(DiscMessages, EachBadDiscIsToldOnceWithWhatToDo) {
    Install in;
    in.dir.write("discs/notes.txt", "this is not a disc\n");
    in.dir.write("discs/empty.cue", "REM a sheet without FILE lines\n");
    fs::copy_file(in.disc, in.dir.path() / "discs/empty.iso");
    // A sheet that falls back to an image that is no disc: the refusal alone is told.
    in.dir.write("discs/short.cue", "REM a sheet without FILE lines\n");
    in.dir.write("discs/short.iso", "this is not a disc\n");
    struct Case {
        const char* disc;
        int code;
        const char* told;     // the one message
        const char* refusal;  // null: the game starts
    };
    const Case cases[] = {
        {"notes.txt", 1, "Not a Disc Image: ", "no_disc"},
        {"missing.iso", 1, "Disc Image Not Found: There is no disc image at\n", "no_disc"},
        {"short.cue", 1, "Not a Disc Image: ", "no_disc"},
        {"empty.cue", 0, "Cue Sheet Not Used: The cue sheet \"empty.cue\" does not resolve to a usable BINARY payload; "
                         "falling back to \"empty.iso\".",
         nullptr},
    };
    for (const Case& c : cases) {
        const std::string disc = (in.dir.path() / "discs" / c.disc).string();
        const ProgramRun r = in.run({"--headless", "--no-launcher", "--game", in.game, "--disc", disc, "--exit-at-frame", "10"});
        EXPECT_EQ(r.code, c.code) << c.disc << r.err;
        EXPECT_EQ(r.count(c.told), 1u) << c.disc << r.err;
        // No second message that says otherwise, and a refusal says what to do.
        for (const char* contradiction : {"will try to run it anyway", "found and verified", "no disc image selected"})
            EXPECT_FALSE(r.has(contradiction)) << c.disc << r.err;
        if (c.refusal) {
            EXPECT_TRUE(r.has(std::string("vessik: start refused (") + c.refusal + ")")) << c.disc << r.err;
            EXPECT_FALSE(r.has("Cue Sheet Not Used")) << c.disc << r.err;  // no word of a file not played
            EXPECT_TRUE(r.has("Choose the disc's .cue, .bin, .iso or .chd image")) << c.disc << r.err;
        }
    }
}

TEST(QuietRun, TheFirstRunSaysItsPartsAndNoLibraryNoise) {
    Install in;
    const ProgramRun r = in.run(in.hello({"--headless", "--exit-at-frame", "120"}));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.has("vessik: main() entered\n"));
    EXPECT_TRUE(r.has("tty: hello disc: second line after 3 VBlank events\n")) << r.err;
    // The game was entered, so the report says so.
    EXPECT_TRUE(r.has("vessik: bios phase: end=game_entry ")) << r.out;
    EXPECT_FALSE(r.has("ALSA lib")) << r.err;
    if (has_display()) {
        // A window opens the sound device: a machine without one gets a line, not the library's noise.
        const ProgramRun shown = in.run(in.hello({"--renderer", "software"}), true,
                                        "PSX_RUNTIME_PERF_DIAG=1 PSX_BENCH_WINDOW=1:60 PSX_BENCH_EXIT=1");
        EXPECT_EQ(shown.code, 0) << shown.err;
        EXPECT_FALSE(shown.has("ALSA lib")) << shown.err;
    }
    // The disc check says its verdict in words as well as in the number.
    const ProgramRun check = in.run({"--launcher-disc-check", "--game", in.game, "--disc", in.disc});
    EXPECT_EQ(check.code, 0) << check.err;
    EXPECT_TRUE(check.has("launcher-disc-check expected=")) << check.out;
    EXPECT_TRUE(check.has("vessik: disc check: accepted: the launcher offers Play\n")) << check.out;
}

TEST(PlayerFilesPlace, ARunFromAnotherFolderKeepsThePlayersFilesBesideTheProgram) {
    Install in;
    const auto started = std::chrono::steady_clock::now();
    const ProgramRun r = in.run(in.hello({"--headless", "--exit-at-frame", "30"}));
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_EQ(r.code, 0) << r.err;
    // The working folder holds only what the run wrote about itself, a freeze dump included: on a
    // loaded machine even this short run can give the freeze watch two seconds of slow frames.
    const std::set<std::string> diagnostics = {"run.out", "run.err", "psx_last_run_report.json",
                                               "psx_freeze_heartbeat.json", "psx_freeze_heartbeat.json.tmp",
                                               "psx_cps_exit_trace.json"};
    const auto freeze_dump = [](const std::string& name) { return name.rfind("psx_freeze_dump_", 0) == 0; };
    for (const auto& e : fs::directory_iterator(in.work)) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(diagnostics.count(name) != 0 || freeze_dump(name)) << "in the working folder: " << e.path();
    }
    for (const char* name : {"keybinds.ini", "card1.mcd", "card2.mcd"})
        EXPECT_TRUE(fs::exists(in.app / name)) << name;
    // The watch judges a window of 20 samples taken 100 ms apart, so a run that ended sooner than
    // that never saw a wedge: a dump it wrote would be a false one.
    if (took < std::chrono::milliseconds(1900))
        for (const auto& e : fs::directory_iterator(in.work))
            EXPECT_FALSE(freeze_dump(e.path().filename().string())) << e.path();
}
