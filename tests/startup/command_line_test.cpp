// The command-line pass: every option, bare arguments, missing values, the argument reader that
// rejoins split paths, and the start flags taken from the environment after the pass.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/host/command_line.h"
#include "tests/support/switches.h"
#include "tests/support/test_files.h"

namespace {

// argv points into the strings of args, so a copied Parsed would still point at the first one's
// text. Use one object for one parse and keep it as long as its results are read.
struct Parsed {
    StartOptions opts;
    ArgumentStore store;
    std::vector<std::string> args;
    std::vector<char*> argv;
};

// Parses "whirlkart" followed by `args` with fresh start flags and netplay defaults.
void parse(Parsed& p, std::vector<std::string> args) {
    // g_headless, g_hidden_window and s_start_interactive live outside Parsed, so without the
    // reset a table row would start from what the row before it left.
    command_line_reset_for_tests();
    p.args = std::move(args);
    // The name goes in before any pointer is taken: an insert can move the strings, and pointers
    // from a.data() would then dangle.
    p.args.insert(p.args.begin(), "whirlkart");
    p.argv.clear();
    for (std::string& a : p.args) p.argv.push_back(a.data());
    // As for main, a null ends the array but is not counted: with one argument, argc is 2 and argv
    // has three entries.
    p.argv.push_back(nullptr);
    // The defaults must come before the pass, or they would overwrite the values that the --net
    // options set.
    psx_netplay_config_defaults(&p.opts.netplay);
    parse_command_line(int(p.args.size()), p.argv.data(), p.opts, p.store);
}

class CommandLineTest : public ::testing::Test {
protected:
    // A variable left in the shell that runs the tests would change the expected flags, so each
    // test starts without all three. TearDown calls this again, so a test that stops halfway
    // leaves nothing to the next one.
    void SetUp() override {
        for (const char* v : {"PSX_HEADLESS", "PSX_HIDDEN_WINDOW", "PSX_NO_LAUNCHER"}) set_switch(v, nullptr);
    }
    void TearDown() override {
        SetUp();
        command_line_reset_for_tests();
    }
};

// Building a std::string from a null pointer is undefined, so an option that was never set becomes
// readable text and the comparison fails with a clear message.
std::string str(const char* s) { return s ? s : "<null>"; }

TEST_F(CommandLineTest, EveryOptionFillsItsField) {
    Parsed p;
    parse(p, {"--bios", "b.bin", "--game", "g.toml", "--disc", "d.cue", "--debug-port", "5000", "--memcard-dir",
              "cards", "--renderer", "vulkan", "--window-title", "T", "--netplay-query", "q.json",
              "--launcher-disc-check", "--game-mode", "--replay", "r.psxrpl", "--replay-verdict", "v.json",
              "--replay-fast", "--net-slot", "1", "--net-input-player", "2", "--net-delay", "4", "--net-session-id",
              "77x", "--net-peer", "10.0.0.2:7778"});
    const StartOptions& o = p.opts;
    EXPECT_EQ(o.bios_path, "b.bin");
    // The path has a default even when nobody chose one, so only this flag tells a chosen BIOS
    // from the default.
    EXPECT_TRUE(o.bios_selected);
    EXPECT_EQ(str(o.game_config_path), "g.toml");
    EXPECT_EQ(str(o.disc_path), "d.cue");
    EXPECT_EQ(o.debug_port, 5000);
    EXPECT_EQ(str(o.memcard_dir), "cards");
    // The renderer is kept as a number: -1 when none was chosen, 0 software, 1 opengl, 2 vulkan.
    EXPECT_EQ(o.renderer, 2);
    EXPECT_EQ(str(o.window_title), "T");
    EXPECT_EQ(str(o.netplay_query_path), "q.json");
    // No --launcher is among the arguments, yet the flag is expected in a pass that holds
    // --launcher-disc-check.
    EXPECT_TRUE(o.force_launcher);
    EXPECT_TRUE(o.launcher_disc_check);
    EXPECT_EQ(o.game_mode, 1);
    EXPECT_EQ(str(g_replay_cli_path), "r.psxrpl");
    EXPECT_EQ(str(g_replay_cli_verdict), "v.json");
    EXPECT_TRUE(g_replay_cli_fast);
    // There is no separate switch for this: the --net options turn netplay on themselves.
    EXPECT_EQ(o.netplay.enabled, 1);
    EXPECT_EQ(o.netplay.slot, 1);
    EXPECT_EQ(o.netplay.input_player, 2);
    EXPECT_EQ(o.netplay.delay, 4);
    // The number ends at the first character that is not a digit, so "77x" gives 77.
    EXPECT_EQ(o.netplay.session_id, 77u);
    EXPECT_STREQ(o.netplay.peer, "10.0.0.2:7778");
    // --net-bind was not given, so the default must survive the other --net options.
    EXPECT_STREQ(o.netplay.bind, "0.0.0.0:7777");
}

TEST_F(CommandLineTest, SwitchesAndTheirFlags) {
    struct Case {
        std::vector<std::string> args;
        int headless, headless_gl, hidden;
        bool skip, force, interactive;
        int game_mode;
    };
    // Headless, hidden and --no-launcher runs all skip the launcher. With --launcher and
    // --no-launcher together both flags are set, and the start stays interactive. For game_mode,
    // -1 means not said, 0 off and 1 on.
    const Case cases[] = {
        {{}, 0, 0, 0, false, false, true, -1},
        {{"--headless"}, 1, 0, 0, true, false, false, -1},
        {{"--headless-opengl"}, 1, 1, 0, true, false, false, -1},
        {{"--hidden-window"}, 0, 0, 1, true, false, false, -1},
        {{"--no-launcher"}, 0, 0, 0, true, false, false, -1},
        {{"--launcher", "--no-launcher"}, 0, 0, 0, true, true, true, -1},
        {{"--no-game-mode"}, 0, 0, 0, false, false, true, 0},
        {{"--unknown-option", "--netplay"}, 0, 0, 0, false, false, true, -1},
    };
    for (const Case& c : cases) {
        // parse resets only the netplay part of opts, so each row needs a new object to start from
        // the other defaults.
        Parsed p;
        parse(p, c.args);
        // The first row has no arguments, and args[0] of an empty vector is undefined.
        const std::string label = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(g_headless, c.headless) << label;
        EXPECT_EQ(g_headless_opengl, c.headless_gl) << label;
        EXPECT_EQ(g_hidden_window, c.hidden) << label;
        EXPECT_EQ(p.opts.skip_launcher, c.skip) << label;
        EXPECT_EQ(p.opts.force_launcher, c.force) << label;
        EXPECT_EQ(s_start_interactive, c.interactive) << label;
        EXPECT_EQ(p.opts.game_mode, c.game_mode) << label;
    }
    // The environment belongs to the process and not to a Parsed, so this speaks for the state
    // after the last row.
    EXPECT_STREQ(std::getenv("HOLVAN_LAUNCHER_PREGAME"), "1");
}

TEST_F(CommandLineTest, BareArgumentsAndMissingOrUnknownValues) {
    struct Case {
        std::vector<std::string> args;
        std::string bios;
        bool selected;
        int renderer, debug_port;
    };
    // The first BIOS named wins, whether bare or by --bios. An unknown renderer name such as
    // "metal" is still used up as the option's value, so it does not become the BIOS. Port text
    // without a number gives 0, which differs from the -1 of no port; a leading space and a sign
    // are accepted, and a number too large for an int stops at 2147483647.
    const Case cases[] = {
        {{"first.bin", "second.bin"}, "first.bin", true, -1, -1},
        {{"--bios", "a.bin", "b.bin"}, "a.bin", true, -1, -1},
        {{"--renderer"}, "bios/vesbios.bin", false, -1, -1},
        {{"--renderer", "metal"}, "bios/vesbios.bin", false, -1, -1},
        {{"--renderer", "software", "--debug-port", "abc"}, "bios/vesbios.bin", false, 0, 0},
        {{"--renderer", "opengl", "--debug-port", " -3"}, "bios/vesbios.bin", false, 1, -3},
        {{"--bios"}, "bios/vesbios.bin", false, -1, -1},
        {{"--debug-port", "99999999999999999999"}, "bios/vesbios.bin", false, -1, 2147483647},
    };
    for (const Case& c : cases) {
        Parsed p;
        parse(p, c.args);
        EXPECT_EQ(p.opts.bios_path, c.bios) << c.args[0];
        EXPECT_EQ(p.opts.bios_selected, c.selected) << c.args[0];
        EXPECT_EQ(p.opts.renderer, c.renderer) << c.args[0];
        EXPECT_EQ(p.opts.debug_port, c.debug_port) << c.args[0];
    }
}

// Gives the test a suite name of its own while it keeps the clean environment of CommandLineTest.
class UnknownOption : public CommandLineTest {};

// What the pass says of the arguments it does not use: an unknown option, a known one without its
// value, a bare argument taken as the BIOS and one after it; nothing of the options answered before
// the pass, nor a second time of a capture option the capture parser refused.
TEST_F(UnknownOption, IsIgnoredWithAMessage) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The whole of standard error is compared, so an extra line fails a row and an empty string
    // demands silence. Names are case-sensitive, as --Headless shows. A leftover value that starts
    // with a dash, such as -5, is reported as an unknown option, while 1x1 is taken as the BIOS.
    const Case cases[] = {
        {{"--frobnicate"}, "vessik: unknown option --frobnicate (ignored)\n"},
        {{"-x", "--headless"}, "vessik: unknown option -x (ignored)\n"},
        {{"--Headless"}, "vessik: unknown option --Headless (ignored)\n"},
        {{"--bios"}, "vessik: --bios needs a value (ignored)\n"},
        {{"--headless", "--net-peer"}, "vessik: --net-peer needs a value (ignored)\n"},
        {{"hello.iso"}, "vessik: taking 'hello.iso' as the BIOS image; use --disc for a disc\n"},
        {{"--bios", "a.bin", "hello.iso"},
         "vessik: ignoring unexpected positional argument after BIOS selection: hello.iso\n"},
        {{"--regional-probe", "--audit-mod-plugins", "--setup-selfcheck"}, ""},
        // A refused capture option's value is read as the next argument.
        {{"--capture-size", "1x1"},
         "vessik capture: bad --capture-size '1x1' (want WxH)\n"
         "vessik: taking '1x1' as the BIOS image; use --disc for a disc\n"},
        {{"--exit-at-frame", "-5"},
         "vessik capture: --exit-at-frame '-5' is not a frame number (0 to 18446744073709551615); the option is "
         "ignored, so the run will not end by itself\nvessik: unknown option -5 (ignored)\n"},
        {{"--capture-foo"}, "vessik capture: unknown option --capture-foo\n"},
        {{"--headless", "--disc", "d.iso", "--exit-at-frame", "5"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Parsed p;
        // Only one capture of standard error may be open at a time, so each one is closed by
        // GetCapturedStderr before the next row begins.
        testing::internal::CaptureStderr();
        parse(p, c.args);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    }
    Parsed p;
    testing::internal::CaptureStderr();
    parse(p, {"--frobnicate", "--headless"});
    // The text is not needed here, but the call ends the capture and gives standard error back.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_headless, 1) << "the pass goes on after an unknown option";
}

TEST_F(CommandLineTest, NetAddressesAreCutTo63Characters) {
    Parsed p;
    parse(p, {"--net-bind", std::string(100, 'a')});
    // Building the string from bind also needs the terminating zero to be there after the cut.
    EXPECT_EQ(std::string(p.opts.netplay.bind), std::string(63, 'a'));
    EXPECT_EQ(p.opts.netplay.enabled, 1);
}

// A path with spaces that was not quoted arrives as several arguments. The reader joins them again
// with single spaces and keeps the longest join that names an existing file.
TEST_F(CommandLineTest, PathReaderRejoinsTheLongestExistingRun) {
    TempDir dir;
    const std::string base = (dir.path() / "my bios").string();
    dir.write("my bios file.bin", "x");
    dir.write("disc.cue", "x");
    const std::string disc = (dir.path() / "disc.cue").string();
    {
        Parsed p;  // "<dir>/my" "bios" "file.bin" joined, and --disc still parsed
        // Neither "my" nor "my bios" exists yet, so the reader must go on past joins that fail
        // until it reaches "my bios file.bin".
        parse(p, {"--bios", (dir.path() / "my").string(), "bios", "file.bin", "--disc", disc});
        EXPECT_EQ(p.opts.bios_path, base + " file.bin");
        EXPECT_EQ(str(p.opts.disc_path), disc);
    }
    {
        Parsed p;  // only the first two of three exist joined: the third is a surplus bare argument
        // Written only now, because the block above depends on this shorter name not existing.
        dir.write("my bios", "x");
        parse(p, {"--bios", (dir.path() / "my").string(), "bios", "extra"});
        EXPECT_EQ(p.opts.bios_path, base);
    }
    {
        Parsed p;  // nothing exists: the first value alone
        parse(p, {"--bios", (dir.path() / "none").string(), "other"});
        EXPECT_EQ(p.opts.bios_path, (dir.path() / "none").string());
    }
}

TEST_F(CommandLineTest, EnvironmentFlagsAfterThePass) {
    struct Case {
        const char* name;
        const char* value;
        int headless, hidden;
        bool skip, interactive;
    };
    // PSX_HEADLESS goes by its value, so "0" leaves it off. The PSX_HIDDEN_WINDOW variable does
    // not skip the launcher, unlike the --hidden-window option.
    const Case cases[] = {
        {"PSX_HEADLESS", "0", 0, 0, false, true},
        {"PSX_HEADLESS", "1", 1, 0, true, false},
        {"PSX_HIDDEN_WINDOW", "1", 0, 1, false, true},  // hidden, but the launcher stays allowed
        {"PSX_NO_LAUNCHER", "0", 0, 0, false, false},   // existence counts, not the value
    };
    for (const Case& c : cases) {
        set_switch(c.name, c.value);
        Parsed p;
        parse(p, {});
        EXPECT_EQ(g_headless, c.headless) << c.name << "=" << c.value;
        EXPECT_EQ(g_hidden_window, c.hidden) << c.name << "=" << c.value;
        EXPECT_EQ(p.opts.skip_launcher, c.skip) << c.name << "=" << c.value;
        EXPECT_EQ(s_start_interactive, c.interactive) << c.name << "=" << c.value;
        // SetUp runs once for the test and not for each row, so the variable is removed here or
        // the rows would add up.
        set_switch(c.name, nullptr);
    }
    // An empty value still counts as set. The first argument outweighs the variable, and with all
    // three false the variable alone makes the start non-interactive.
    set_switch("PSX_NO_LAUNCHER", "");
    EXPECT_TRUE(start_is_interactive(true, false, false));
    EXPECT_FALSE(start_is_interactive(false, false, false));
    set_switch("PSX_NO_LAUNCHER", nullptr);
    EXPECT_FALSE(start_is_interactive(false, false, true));
}

TEST_F(CommandLineTest, CaptureRunHidesTheWindowAndPicksOpenGl) {
    {
        Parsed p;
        parse(p, {"--capture-out", "frames", "--bios", "b.bin"});
        // No --hidden-window or --renderer was given: the capture option alone hides the window
        // and picks OpenGL, which is 1.
        EXPECT_EQ(g_hidden_window, 1);
        EXPECT_EQ(p.opts.renderer, 1);
        EXPECT_TRUE(p.opts.skip_launcher);
        EXPECT_FALSE(s_start_interactive);
        EXPECT_EQ(p.opts.bios_path, "b.bin");
    }
    {
        Parsed p;  // the chosen renderer stays; a refused size falls through as an unknown option
        parse(p, {"--renderer", "software", "--capture-size", "10x10", "--exit-at-frame", "5"});
        // Software is 0 and must not be mistaken for the unset -1, which a capture would turn into
        // OpenGL.
        EXPECT_EQ(p.opts.renderer, 0);
        EXPECT_EQ(g_hidden_window, 1);
    }
    {
        Parsed p;  // a capture option without its value is not a capture
        parse(p, {"--capture-out"});
        EXPECT_EQ(g_hidden_window, 0);
    }
}

}  // namespace
