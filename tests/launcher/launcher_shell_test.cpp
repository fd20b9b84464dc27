// The launcher's shell: the entry and its netplay hand-off, the window and launcher-window.ini,
// the script driver, the frame loop, assets and panels, and the dashboard's Play road. Tests that
// open a window run under the shared X server (screen tests).
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/capi/launcher_mod_capi.h"
#include "launcher/capi/launcher_netplay_capi.h"
#include "launcher/model/launcher_bios.h"
#include "launcher/model/launcher_cards.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_profiles.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/model/launcher_setup.h"
#include "launcher/model/launcher_jobs.h"
#include "launcher/model/launcher_start_from.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/shell/launcher_platform.h"
#include "launcher/ui/launcher_artwork.h"
#include "launcher/ui/launcher_backend.h"
#include "launcher/ui/launcher_run.h"
#include "launcher/ui/launcher_views.h"
#include "imgui_headless.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher_look_fixture.h"
#include "launcher_model_fixture.h"
#include "tests/support/fresh_process.h"
#include "tests/support/switches.h"

namespace fs = std::filesystem;

namespace {

// A scratch folder removed at the end of the test.
struct Scratch {
    fs::path dir;
    Scratch() {
        // The name joins the process id and the running test's name, so tests in parallel
        // processes never share a folder. A leftover with the same name is deleted first, and each
        // test starts with an empty folder.
        dir = fs::temp_directory_path() / ("lwindow_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Scratch() { fs::remove_all(dir); }
    // Returns a new string on each call. A caller that stores c_str() in host.info must first keep
    // the string in a local that outlives the run, because host.info holds plain pointers.
    std::string path(const char* name) const { return (dir / name).string(); }
};

// Binary mode keeps line ends exact for the byte comparisons. A file that cannot be opened reads
// as an empty string, so the caller cannot tell it from an empty file.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// The temporary stream closes at the end of the statement, so the text is in the file before the
// caller's next line. An existing file is replaced.
void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Environment variables set for one test.
struct Env {
    // Only the names are kept, not earlier values: the destructor passes null for each name
    // instead of restoring what was there before.
    std::vector<std::string> names;
    void set(const char* name, const char* value) {
        set_switch(name, value);
        names.push_back(name);
    }
    ~Env() {
        for (const auto& n : names) set_switch(n.c_str(), nullptr);
    }
};

// A netplay table that accepts any record and settles session 77 in slot 1.
struct FakeNetplay {
    // Value-initialised, so callbacks the constructor does not set are null. host.info.netplay
    // points at this member, so the object has to live until the run returns.
    HolvanLauncherCNetplayCallbacks table{};
    FakeNetplay() {
        // Zero means the record was accepted. The record's content plays no part in that answer,
        // which lets the size test below use files with no real match in them.
        table.ingest_launch = [](void*, const char*, char*, size_t) { return 0; };
        table.fill_launch = [](void*, HolvanLauncherCNetplayLaunch* out) {
            out->enabled = 1;
            out->session_id = 77;
            out->local_slot = 1;
            return 1;
        };
    }
};

}  // namespace

// ---- Entry ----

TEST(LauncherEntry, LaunchRecordSizeLimits) {
    // The limits are tested on both sides: 0 bytes is refused, 4,194,304 bytes is still accepted
    // and one byte more is refused.
    struct Case {
        long size;
        bool ok;
    } cases[] = {{0, false}, {4L * 1024 * 1024, true}, {4L * 1024 * 1024 + 1, false}};
    for (const Case& c : cases) {
        Scratch s;
        const std::string record = s.path("match.json");
        { std::ofstream(record, std::ios::binary); }
        fs::resize_file(record, uintmax_t(c.size));  // sparse
        PsxHost host;
        FakeNetplay np;
        host.info.netplay = &np.table;
        Env env;
        env.set("HOLVAN_NETPLAY_LAUNCH", record.c_str());
        char out[64] = {};
        const int r = holvan_launcher_run_window(nullptr, &host.settings, &host.info, nullptr, "game.cue", out, sizeof out);
        const std::string status = read_file(record + ".status");
        // The entry returns 0 when a game is to start and 1 when none is. A refused record
        // therefore gives the same result as a plain quit, and only the status file tells them
        // apart.
        EXPECT_EQ(r, c.ok ? 0 : 1) << c.size;
        // The run blanks the variable for accepted and refused records alike.
        EXPECT_STREQ(std::getenv("HOLVAN_NETPLAY_LAUNCH"), "");
        if (c.ok) {
            EXPECT_EQ(status, "{\"ok\":true}\n");
            EXPECT_STREQ(out, "game.cue");
            // 77 can only have come from fill_launch, so this shows that the negotiated session
            // reached the host's settings.
            EXPECT_EQ(host.settings.netplay_launch.session_id, 77);
        } else {
            EXPECT_EQ(status, "{\"ok\":false,\"why\":\"the launch record " + record + " is empty or too large\"}\n");
            EXPECT_EQ(host.settings.netplay_launch.enabled, 0);
        }
        // The answer is first written under this temporary name. Nothing may be left of it,
        // whichever way the record was judged.
        EXPECT_FALSE(fs::exists(record + ".status.tmp"));
    }
}

// The host offers no netplay table here, so the record is refused whatever it holds. The null
// output buffer with size 0 is accepted too.
TEST(LauncherEntry, HandoffWithoutNetplayTableIsRefused) {
    Scratch s;
    const std::string record = s.path("match.json");
    write_file(record, "{}");
    PsxHost host;
    Env env;
    env.set("HOLVAN_NETPLAY_LAUNCH", record.c_str());
    EXPECT_EQ(holvan_launcher_run_window(nullptr, &host.settings, &host.info, nullptr, nullptr, nullptr, 0), 1);
    EXPECT_EQ(read_file(record + ".status"),
              "{\"ok\":false,\"why\":\"this build of the game cannot start a match it did not negotiate itself; "
              "update the game\"}\n");
}

TEST(LauncherEntry, StatusFileIsReplacedWhole) {
    // A reader holding the previous answer keeps it whole: the new one goes in under a new inode.
    Scratch s;
    const std::string record = s.path("match.json");
    write_file(record, "{}");
    write_file(record + ".status", "{\"ok\":true}\n");
    // The hard link names the same inode as the old answer. Had the launcher overwritten the file
    // in place, the new text would show through this link and the last check would fail.
    fs::create_hard_link(record + ".status", s.path("previous"));
    PsxHost host;
    Env env;
    env.set("HOLVAN_NETPLAY_LAUNCH", record.c_str());
    EXPECT_EQ(holvan_launcher_run_window(nullptr, &host.settings, &host.info, nullptr, nullptr, nullptr, 0), 1);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test: a
    // match gives 0, anything else npos.
    EXPECT_EQ(read_file(record + ".status").rfind("{\"ok\":false,", 0), 0u);
    EXPECT_EQ(read_file(s.path("previous")), "{\"ok\":true}\n");
}

TEST(LauncherEntry, StatusTextIsValidJson) {
    EXPECT_EQ(launcher_netplay_status_text(true, "ignored"), "{\"ok\":true}\n");
    // Quotes and backslashes are escaped, while the tab turns into a plain space. On success the
    // message is dropped, as the line above shows.
    EXPECT_EQ(launcher_netplay_status_text(false, "a\"b\\c\td"), "{\"ok\":false,\"why\":\"a\\\"b\\\\c d\"}\n");
    // Valid multi-byte text passes; a stray byte, a cut sequence and an over-long form become U+FFFD.
    EXPECT_EQ(launcher_netplay_status_text(false, "\xC3\xA9\xFF\xE2\x82|\xC0\xAF"),
              "{\"ok\":false,\"why\":\"\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD\xEF\xBF\xBD\"}\n");
}

TEST(LauncherEntry, StatusWriteFailureIsReported) {
    Scratch s;
    const std::string record = s.path("match.json");
    write_file(record, "{}");
    // A folder of that name cannot be replaced by a file, so the last step of the write fails. The
    // run must still return 1, say so on stderr and remove its temporary file.
    fs::create_directories(record + ".status");  // a folder where the file should go
    PsxHost host;
    Env env;
    env.set("HOLVAN_NETPLAY_LAUNCH", record.c_str());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(holvan_launcher_run_window(nullptr, &host.settings, &host.info, nullptr, nullptr, nullptr, 0), 1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("cannot write the status file"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(record + ".status.tmp"));
}

TEST(LauncherEntry, CliFilter) {
    // The result is 1 to show the launcher, 2 to skip it and 0 without a switch. The last switch
    // wins: --launcher followed by --no-launcher gives 2, the other order 1. A bare -- ends the
    // switches, so it and everything after it is kept, even a later --launcher.
    struct Case {
        std::vector<std::string> in;
        int result;
        std::vector<std::string> kept;
    } cases[] = {
        {{"game", "--launcher", "--no-launcher"}, 2, {"game"}},
        {{"game", "--no-launcher", "x", "--launcher"}, 1, {"game", "x"}},
        {{"game", "--skip-launcher", "--", "--launcher"}, 2, {"game", "--", "--launcher"}},
        {{"game", "a", "b"}, 0, {"game", "a", "b"}},
    };
    for (auto& c : cases) {
        std::vector<char*> argv;
        // The pointers lead into the case's own strings, which is why the loop takes each case by
        // non-const reference. The null added after them mirrors the argv a C program gets from
        // main.
        for (auto& a : c.in) argv.push_back(a.data());
        argv.push_back(nullptr);
        int argc = int(c.in.size());
        EXPECT_EQ(holvan_launcher_parse_cli_args(&argc, argv.data()), c.result);
        // An ASSERT, because the loop below uses argc to index the expected list and would run
        // past its end on a wrong count.
        ASSERT_EQ(argc, int(c.kept.size()));
        for (int i = 0; i < argc; ++i) EXPECT_EQ(argv[i], c.kept[i]);
        // Removing switches moves the remaining arguments forward, so the closing null has to move
        // with them.
        EXPECT_EQ(argv[argc], nullptr);
    }
    int argc = 2;
    // argc claims two arguments but the second is null. The parser must neither read through it
    // nor change the count.
    char* bad[] = {const_cast<char*>("game"), nullptr, nullptr};
    EXPECT_EQ(holvan_launcher_parse_cli_args(&argc, bad), 0);
    EXPECT_EQ(argc, 2);
    // A parse result of 0 leaves the decision to the second argument. 1 and 2 override it in
    // either direction: (1, 1) shows the launcher, (2, 0) skips it.
    EXPECT_EQ(holvan_launcher_cli_should_skip(0, 1), 1);
    EXPECT_EQ(holvan_launcher_cli_should_skip(1, 1), 0);
    EXPECT_EQ(holvan_launcher_cli_should_skip(2, 0), 1);
}

TEST(LauncherEntry, RelaunchPathAndVersion) {
    RUN_IN_FRESH_PROCESS();  // a window run after a rebuild keeps its path until the next run
    char buf[16] = "x";
    EXPECT_EQ(holvan_launcher_relaunch_exe(buf, sizeof buf), 0);  // nothing kept
    EXPECT_EQ(holvan_launcher_relaunch_exe(nullptr, 10), 0);
    const std::string long_version(200, 'v');
    // The setter returns the length it kept: 127 of the 200 characters. Null, further down, clears
    // the version rather than leaving the old one in place.
    EXPECT_EQ(holvan_launcher_set_game_version(long_version.c_str()), 127u);
    EXPECT_EQ(std::string(holvan_launcher_get_game_version()), long_version.substr(0, 127));
    holvan_launcher_set_game_version(nullptr);
    EXPECT_STREQ(holvan_launcher_get_game_version(), "");
}

namespace {
// The disc belongs to another regional executable.
int regional_disc(const char*, HolvanLauncherCDiscVerify* out) {
    out->state = 1;
    out->regional_handoff = 1;
    return 1;
}
}  // namespace

TEST(LauncherEntry, RegionalHandoffCommitsNothing) {
    Scratch s;
    write_file(s.path("disc.bin"), std::string(4096, 'd'));
    PsxHost host;
    const std::string keys = s.path("keybinds.ini");  // the window loads the bindings from here
    host.info.keybinds_path = keys.c_str();
    host.info.verify_disc = regional_disc;
    // Set on purpose: a run that ends by quitting clears this flag, so the comparison below would
    // notice if the handoff took that path.
    host.settings.netplay_launch.enabled = 1;
    host.settings.volume = 55;
    const HolvanLauncherCSettings before = host.settings;
    Env env;
    // An upper bound on the loop. If the handoff were ignored, the window would close after 50
    // frames and the result would be that of a quit, not 4.
    env.set("LNG_SMOKE_FRAMES", "50");
    char out[256] = {};
    const std::string disc = s.path("disc.bin");
    EXPECT_EQ(holvan_launcher_run_window(nullptr, &host.settings, &host.info, nullptr, disc.c_str(), out, sizeof out), 4);
    // Compares the structure byte for byte, so a change to any setting fails the test without the
    // fields being listed. The output path has to stay empty as well.
    EXPECT_EQ(std::memcmp(&before, &host.settings, sizeof before), 0);
    EXPECT_STREQ(out, "");
}

TEST(LauncherEntry, QuitClearsNetplayLaunchAndWritesWindowIni) {
    Scratch s;
    PsxHost host;
    const std::string cfg = s.path("config.ini"), keys = s.path("keybinds.ini");
    host.info.config_path = cfg.c_str();
    host.info.keybinds_path = keys.c_str();
    // Stands for a match left over from before the run. Quitting has to clear it, or the host
    // would find an enabled match although nothing was launched.
    host.settings.netplay_launch.enabled = 1;
    Env env;
    env.set("LNG_SCRIPT", "quit");
    EXPECT_EQ(holvan_launcher_run_window(nullptr, &host.settings, &host.info, nullptr, nullptr, nullptr, 0), 1);
    EXPECT_EQ(host.settings.netplay_launch.enabled, 0);
    int w = 0, h = 0;
    // Only the success of the read is checked. The size itself depends on the screen the test runs
    // on.
    EXPECT_TRUE(launcher_window_ini_read(s.path("launcher-window.ini").c_str(), &w, &h));
}

namespace {
// The frame hook is a plain function, so the test hands it the path through this variable. The
// tests assign string literals, which stay valid for the whole process.
const char* s_rebuilt;
// The model's rebuild job finishes on the first frame and asks for the rebuilt program.
void rebuild_done(void*, LauncherModel* m, LauncherPlatform*, int kind) {
    // Acts once per run: only on a call of kind 0 that carries a model, and only while no exit
    // request is pending. Frames already shown arrive as kind 1 and are ignored.
    if (kind != 0 || !m || m->exit_request) return;
    std::snprintf(m->rebuilt_program_path, sizeof m->rebuilt_program_path, "%s", s_rebuilt);
    m->exit_request = 3;
}
}  // namespace

TEST(LauncherEntry, PlayAfterRebuildKeepsTheRelaunchPath) {
    Scratch s;
    write_file(s.path("disc.bin"), std::string(4096, 'd'));
    const std::string disc = s.path("disc.bin");
    // The hook is global and survives the run, so the test has to clear it at the end or it would
    // also act on later windows.
    holvan_launcher_set_host_frame_hook(rebuild_done, nullptr);
    const std::string keys = s.path("keybinds.ini");
    // Both rounds return 3, but only the first has a path to relaunch. The second, with an empty
    // path, also shows that a new run drops what the previous one kept.
    for (const char* rebuilt : {"/games/rebuilt/game", ""}) {
        PsxHost host;
        host.info.keybinds_path = keys.c_str();
        s_rebuilt = rebuilt;
        Env env;
        env.set("LNG_SMOKE_FRAMES", "50");  // a loop that ignored the result would quit here
        char out[256] = {};
        EXPECT_EQ(holvan_launcher_run_window(nullptr, &host.settings, &host.info, nullptr, disc.c_str(), out, sizeof out),
                  3);
        EXPECT_EQ(std::string(out), disc);
        char kept[64] = "x";
        EXPECT_EQ(holvan_launcher_relaunch_exe(kept, sizeof kept), *rebuilt ? 1 : 0) << rebuilt;
        if (*rebuilt) {
            EXPECT_STREQ(kept, rebuilt);
        }
    }
    holvan_launcher_set_host_frame_hook(nullptr, nullptr);
    char kept[8];
    EXPECT_EQ(holvan_launcher_relaunch_exe(kept, sizeof kept), 0);  // not outliving the next run
}

TEST(LauncherEntry, WindowLoadsBindingsFromTheGameInfoPaths) {
    // keybinds.ini and config.ini in the game's folder: the window reads both and, at Play after a
    // rebuild, writes the gamepad player's profile into input.ini beside keybinds.ini.
    Scratch s;
    write_file(s.path("disc.bin"), std::string(4096, 'd'));
    const std::string disc = s.path("disc.bin"), cfg = s.path("config.ini"), keys = s.path("keybinds.ini");
    const char* guid = "030000005e0400008e02000010010000";
    PsxHost host;
    host.info.config_path = cfg.c_str();
    host.info.keybinds_path = keys.c_str();
    host.settings.source[0] = 2;  // a gamepad player whose pad is not connected
    std::snprintf(host.settings.guid[0], sizeof host.settings.guid[0], "%s", guid);
    s_rebuilt = "/games/rebuilt/game";
    holvan_launcher_set_host_frame_hook(rebuild_done, nullptr);
    Env env;
    env.set("LNG_SMOKE_FRAMES", "50");
    char out[256] = {};
    EXPECT_EQ(holvan_launcher_run_window(nullptr, &host.settings, &host.info, nullptr, disc.c_str(), out, sizeof out), 3);
    holvan_launcher_set_host_frame_hook(nullptr, nullptr);
    EXPECT_TRUE(fs::exists(keys)) << "a missing keybinds.ini starts from the defaults";
    const std::string pads = read_file(s.path("input.ini"));
    // The profile's section is named after the pad's GUID, so finding it shows that the entry was
    // written for this player and not under some default name.
    EXPECT_NE(pads.find(std::string("[mapping.") + guid + "]"), std::string::npos) << pads;
    // The literal is in two pieces because a hex escape takes every hex digit that follows, and
    // \xA6 would otherwise swallow 10010000. Those eight characters are the end of the GUID, which
    // the fallback name uses when the pad's own name is not known.
    EXPECT_NE(pads.find("Controller \xE2\x80\xA6" "10010000"), std::string::npos) << "the GUID fallback name";
}

// The switch is read at the first mark of the process: asked of a process of its own.
TEST(LauncherEntry, BootTimingMarks) {
    // The parent only starts this test again in a new process and checks that it exits with 0. The
    // child takes the other path and runs the body below.
    if (!in_fresh_process()) {
        EXPECT_EQ(rerun_in_fresh_process(), 0);
        return;
    }
    Env env;
    env.set("PSX_LAUNCHER_BOOT_TIMING", "1");
    ::testing::internal::CaptureStderr();
    launcher_boot_timing_mark("host:before_run_window");
    // A null label is allowed and is printed as a question mark.
    launcher_boot_timing_mark(nullptr);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[boot-timing] +"), std::string::npos) << err;
    EXPECT_NE(err.find("ms  host:before_run_window\n"), std::string::npos) << err;
    EXPECT_NE(err.find("ms  ?\n"), std::string::npos) << err;
}

// ---- Window ----

TEST(LauncherWindow, FitToScreen) {
    // The usable height less 64 is the limit: 768 gives 704, and keeping the 1100:880 shape gives
    // a width of 880. A height of 600 gives 536 and a width of 670. On the 1280 screen this is
    // raised to 820, the first width with two dashboard columns, while the 800 screen has no room
    // for that and stays at 670. At 1920x1040 the size is left alone.
    struct Case {
        int uw, uh, w, h;
    } cases[] = {{1366, 768, 880, 704}, {1920, 1040, 1100, 880}, {1280, 600, 820, 536}, {800, 600, 670, 536}};
    for (const Case& c : cases) {
        int w = 0, h = 0;
        launcher_platform_fit_size(1100, 880, c.uw, c.uh, &w, &h);
        EXPECT_EQ(w, c.w) << c.uw << "x" << c.uh;
        EXPECT_EQ(h, c.h) << c.uw << "x" << c.uh;
    }
}

TEST(LauncherWindow, OpensFittedThroughForcedBounds) {
    Env env;
    env.set("LNG_FORCE_USABLE_BOUNDS", "1280x600");
    launcher_platform_set_hidden_window(1);  // no placement: the window keeps its initial size
    LauncherPlatform p{};
    ASSERT_TRUE(launcher_platform_open(&p, nullptr, 1100, 880));
    // The same numbers as the 1280x600 case of the fit test, now reached through a real window:
    // the forced bounds take the place of the screen's own.
    EXPECT_EQ(p.logical_width, 820);
    EXPECT_EQ(p.logical_height, 536);
    // Opened with a null title, the window takes this name.
    EXPECT_STREQ(SDL_GetWindowTitle(p.window), "Launcher");
    launcher_platform_close(&p);
    EXPECT_EQ(p.window, nullptr);
    // The hidden flag is global. It is put back so that later tests open their windows shown.
    launcher_platform_set_hidden_window(0);
}

TEST(LauncherWindow, ShownWindowIsPlacedAtTheRequestedSize) {
    // Shown, the window takes the size asked for when it fits the room inside the margins, and is
    // clamped to that room (and maximised) when it does not; borders are 0 without a window manager.
    struct Case {
        // 1100x880 fits 1920x1040 and is kept. In 1366x768 the width still fits but the height is
        // cut to 736, which is 32 less than the bounds. The two sides are limited separately here,
        // without keeping the shape.
        const char* bounds;
        int w, h;
    } cases[] = {{"1920x1040", 1100, 880}, {"1366x768", 1100, 736}};
    for (const Case& c : cases) {
        Env env;
        env.set("LNG_FORCE_USABLE_BOUNDS", c.bounds);
        LauncherPlatform p{};
        ASSERT_TRUE(launcher_platform_open(&p, nullptr, 1100, 880));
        EXPECT_EQ(p.logical_width, c.w) << c.bounds;
        EXPECT_EQ(p.logical_height, c.h) << c.bounds;
        launcher_platform_close(&p);
    }
}

TEST(LauncherWindow, ForcedScale) {
    // A value out of range is not moved to the nearest limit: 5 gives 1.0, just as text that is no
    // number does. Only 1.5 is taken as written.
    struct Case {
        const char* value;
        float scale;
    } cases[] = {{"5", 1.0f}, {"1.5", 1.5f}, {"abc", 1.0f}};
    launcher_platform_set_hidden_window(1);
    for (const Case& c : cases) {
        Env env;
        env.set("LNG_FORCE_SCALE", c.value);
        LauncherPlatform p{};
        ASSERT_TRUE(launcher_platform_open(&p, "t", 640, 480));
        EXPECT_FLOAT_EQ(p.ui_scale, c.scale) << c.value;
        launcher_platform_close(&p);
    }
    launcher_platform_set_hidden_window(0);
}

TEST(LauncherWindow, WindowIni) {
    // Zero stands for an invalid value. 200 and 16384 pass, 150 and 16385 do not. Blanks and line
    // ends around the number are accepted, any other text after it rejects the whole value, and a
    // number too large for an integer gives 0 instead of wrapping round.
    struct Case {
        const char* text;
        int value;
    } values[] = {{"1200", 1200}, {"  200\r\n", 200}, {"16384", 16384}, {"150", 0},      {"16385", 0},
                  {"1200 # wide", 0}, {"", 0},       {"x", 0},         {"99999999999999999999", 0}};
    for (const Case& c : values) EXPECT_EQ(launcher_window_dimension(c.text), c.value) << c.text;

    Scratch s;
    const std::string ini = s.path("launcher-window.ini");
    // Shared by all the files below, so a refused file must actively write the default size: after
    // the first case they hold 1000x700, and the second has to turn that into 1100x880.
    int w = 0, h = 0;
    // Width and height stand or fall together. A bad or absent value for one also discards a good
    // value for the other, and of two lines with the same key the last one counts.
    struct File {
        const char* text;
        bool ok;
        int w, h;
    } files[] = {
        {"# c\nlogical_width=1000\nlogical_height=700\n", true, 1000, 700},
        {"logical_width=150\nlogical_height=700\n", false, 1100, 880},
        {"logical_width=1200 # wide\nlogical_height=700\n", false, 1100, 880},
        {"logical_width=900\nlogical_width=1000\nlogical_height=700\n", true, 1000, 700},
        {"logical_width=1000\n", false, 1100, 880},
    };
    for (const File& f : files) {
        write_file(ini, f.text);
        EXPECT_EQ(launcher_window_ini_read(ini.c_str(), &w, &h), f.ok) << f.text;
        EXPECT_EQ(w, f.w);
        EXPECT_EQ(h, f.h);
    }
    // The writer refuses a size the reader would not accept, so it cannot produce a file that the
    // next start has to discard.
    EXPECT_FALSE(launcher_window_ini_write(ini.c_str(), 150, 700));
    EXPECT_TRUE(launcher_window_ini_write(ini.c_str(), 1024, 768));
    EXPECT_EQ(read_file(ini), "# Launcher dimensions in logical UI units.\nlogical_width=1024\nlogical_height=768\n");
}

// ---- Script driver ----

namespace {

// SDL's event queue without a display.
struct Events {
    // SDL's queue belongs to the process, so events left by an earlier test are thrown away before
    // this one counts its own. The destructor does the same for the next test.
    Events() { SDL_InitSubSystem(SDL_INIT_EVENTS); SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT); }
    ~Events() { SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT); SDL_QuitSubSystem(SDL_INIT_EVENTS); }
    std::vector<SDL_Event> take() {
        std::vector<SDL_Event> out;
        SDL_Event e;
        while (SDL_PollEvent(&e)) out.push_back(e);
        return out;
    }
};

// Runs the script driver without a window: the platform is zeroed and the commands act on the
// model or on SDL's queue. The model is declared after the host whose settings and game info it is
// built from, so it is destroyed first.
struct ScriptModel {
    PsxHost host;
    std::unique_ptr<LauncherModel> m = built_model(&host.settings, &host.info);
    LauncherPlatform p{};
    // Steps until the driver asks to quit; the number of steps.
    int run(int limit = 100) {
        // Counts from 1 so that the step which sets the exit code is included. -1 means the script
        // had not ended within the limit, which no expected count can match.
        for (int i = 1; i <= limit; ++i) {
            launcher_debug_step(&p, m.get());
            if (m->exit_code) return i;
        }
        return -1;
    }
};

}  // namespace

TEST(LauncherScript, ParsingLimits) {
    std::string script;
    // Seventy commands of seven characters make 490 characters, well below the limit on the text,
    // so only the limit of 64 commands takes effect.
    for (int i = 0; i < 70; ++i) script += "wait:0;";
    ::testing::internal::CaptureStderr();
    launcher_debug_init_script(script.c_str());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("[dbg] script: 64 commands"), std::string::npos);
    ScriptModel sm;
    EXPECT_EQ(sm.run(), 65);  // 64 commands, then the end quits
    EXPECT_EQ(sm.m->exit_code, 2);

    // More than 2,047 characters are cut: the tail command never runs.
    const std::string tail = std::string(2040, ' ') + "view:settings;quit";
    // After 2,040 spaces only seven characters fit into the 2,047, so the driver sees "view:se".
    // That names no view, the model stays on view 0, and the end of the script quits.
    launcher_debug_init_script(tail.c_str());
    ScriptModel cut;
    cut.run();
    EXPECT_EQ(cut.m->view, 0);
    launcher_debug_init_script(nullptr);
    // A null script switches the driver off. Its state is global, so without this call the script
    // would still be active in the next test.
    EXPECT_FALSE(launcher_debug_active());
}

TEST(LauncherScript, CommandsOnTheModel) {
    // Each command takes a step and the end of the script takes one more to quit, so "view:mods"
    // needs 2. "wait:3;view:settings" needs 6: the wait itself, its three frames, the view and the
    // end. Blanks before a command and empty commands are skipped, but a blank after a view's name
    // counts as part of the name.
    struct Case {
        const char* script;
        int view;
        int steps;
        const char* err;
    } cases[] = {
        {"view:settings ;quit", 0, 2, "[dbg] unknown view: settings "},
        {"view:mods", 4, 2, nullptr},
        {";;  view:credits;;", 6, 2, nullptr},
        {"key:NoSuchKey", 0, 2, "[dbg] unknown key: NoSuchKey"},
        {"wait:3;view:settings", 1, 6, nullptr},
        {"bogus", 0, 2, "[dbg] unknown command: bogus"},
    };
    Events events;
    for (const Case& c : cases) {
        launcher_debug_init_script(c.script);
        ScriptModel sm;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(sm.run(), c.steps) << c.script;
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(sm.m->view, c.view) << c.script;
        if (c.err) {
            EXPECT_NE(err.find(c.err), std::string::npos) << err;
        }
    }
}

TEST(LauncherScript, StartPicksAnEntryOfTheStartFromList) {
    LauncherStartEntry entries[2] = {};
    entries[0].kind = LAUNCHER_START_KIND_STATE;
    entries[1].kind = LAUNCHER_START_KIND_REPLAY;
    // Positions count from 0, so "start:1" picks the second entry. With two entries 5 is out of
    // range, and the selection ends as -1 rather than on the nearest entry.
    for (const auto& c : {std::pair<const char*, int>{"start:1", 1}, {"start:0", 0}, {"start:5", -1}}) {
        launcher_debug_init_script(c.first);
        ScriptModel sm;
        sm.m->start_from_enabled = 1;
        launcher_model_set_start_entries(sm.m.get(), entries, 2, nullptr);
        sm.run();
        EXPECT_EQ(launcher_model_start_selected(sm.m.get()), c.second) << c.first;
    }
    launcher_debug_init_script(nullptr);
}

TEST(LauncherScript, PlayRefusedByTheGate) {
    launcher_debug_init_script("play;view:settings");
    // The driver reaches PLAY through this handler. Giving it the dashboard's own function makes
    // the script pass the same checks as a click.
    launcher_debug_set_play_handler(press_play);
    ScriptModel sm;  // no disc: the gate refuses
    ::testing::internal::CaptureStderr();
    // A refused PLAY ends the script at once with the quit code. The following view command must
    // not run, which is why the view is still 0 below.
    EXPECT_EQ(sm.run(), 1);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("[dbg] Play refused by the normal launch gate"),
              std::string::npos);
    EXPECT_EQ(sm.m->exit_code, 2);
    EXPECT_EQ(sm.m->view, 0);
}

TEST(LauncherScript, SyntheticInput) {
    Events events;
    launcher_debug_init_script(
        "padbutton:3;padbutton:32;padaxis:6,100;padaxis:1,-32768;click:10,20;click:1,2,6;click:5,6,3;"
        "text:\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
        "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9;quit");
    ScriptModel sm;
    EXPECT_EQ(sm.run(), 13);  // nine commands, two frames after each of the two clicks
    const std::vector<SDL_Event> ev = events.take();
    // Sorted by kind: pad buttons, pad axes, mouse presses, text. The checks then do not depend on
    // how kinds are mixed in the queue, while the order within each kind is kept.
    std::vector<SDL_Event> by_type[4];
    for (const SDL_Event& e : ev) {
        if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP) by_type[0].push_back(e);
        if (e.type == SDL_CONTROLLERAXISMOTION) by_type[1].push_back(e);
        if (e.type == SDL_MOUSEBUTTONDOWN) by_type[2].push_back(e);
        if (e.type == SDL_TEXTINPUT) by_type[3].push_back(e);
    }
    // Button 3 gives a press and a release. Button 32 does not exist on an SDL controller and must
    // add nothing.
    ASSERT_EQ(by_type[0].size(), 2u);
    EXPECT_EQ(by_type[0][0].type, SDL_CONTROLLERBUTTONDOWN);
    EXPECT_EQ(by_type[0][0].cbutton.state, SDL_PRESSED);  // a press carries the pressed flag
    EXPECT_EQ(by_type[0][0].cbutton.button, 3);
    EXPECT_EQ(by_type[0][0].cbutton.which, 42);
    EXPECT_EQ(by_type[0][1].cbutton.state, SDL_RELEASED);
    // SDL numbers the controller axes from 0 to 5, so axis 6 is dropped. The remaining event
    // carries the lowest value a 16-bit axis can hold, unchanged.
    ASSERT_EQ(by_type[1].size(), 1u);
    EXPECT_EQ(by_type[1][0].caxis.value, -32768);
    ASSERT_EQ(by_type[2].size(), 2u);  // button 6 does nothing
    // The first click names no button and gets 1, SDL's left button.
    EXPECT_EQ(by_type[2][0].button.button, 1);
    EXPECT_EQ(by_type[2][0].button.x, 10);
    EXPECT_EQ(by_type[2][1].button.button, 3);
    // 32 bytes of two-byte characters: cut into 30 and 2, never inside a character.
    ASSERT_EQ(by_type[3].size(), 2u);
    // An SDL text event has room for 32 bytes including the closing zero, so at most 31 bytes of
    // text. Fifteen two-byte characters make 30, and the sixteenth goes into a second event.
    EXPECT_EQ(std::strlen(by_type[3][0].text.text), 30u);
    EXPECT_EQ(std::strlen(by_type[3][1].text.text), 2u);
}

TEST(LauncherScript, PendingStepsRunOnlyWindowCommands) {
    Events events;
    launcher_debug_init_script("wait:1;view:settings;quit");
    LauncherPlatform p{};
    EXPECT_EQ(launcher_debug_step_pending(&p), 0);  // the wait
    EXPECT_EQ(launcher_debug_step_pending(&p), 0);  // the wait's frame
    EXPECT_EQ(launcher_debug_step_pending(&p), 0);  // view: stays pending
    EXPECT_EQ(launcher_debug_step_pending(&p), 0);
    ScriptModel sm;
    // The two pending calls above left the view command in place. With a model at hand the first
    // step now runs it and the second runs quit; had either call consumed it, the view would still
    // be 0.
    EXPECT_EQ(sm.run(), 2);
    EXPECT_EQ(sm.m->view, 1);
}

// ---- Loop ----

namespace {
// Shared by the hooks below, which are plain functions and cannot capture a counter. A test that
// relies on it has to reset it before the loop starts.
int s_presents;
void count_presents(void*, LauncherModel*, LauncherPlatform*, int kind) {
    // Kind 1 marks a frame that has been shown. The hook is also called with other kinds, which
    // would inflate the count.
    if (kind == 1) ++s_presents;
}

// The loop on a hidden window over a model of the fixture host.
struct LoopRun {
    PsxHost host;
    std::unique_ptr<LauncherModel> m = built_model(&host.settings, &host.info);
    LauncherPlatform p{};
    LauncherTheme th{};
    LoopRun() {
        launcher_platform_set_hidden_window(1);
        launcher_theme_for_game(&th, "psx");
    }
    int run(int width = 800, int height = 600) {
        // -100 lies outside the exit codes the loop tests expect, so a window that could not be
        // opened is not mistaken for a quit.
        if (!launcher_platform_open(&p, "loop", width, height)) return -100;
        const int r = launcher_backend_run(&p, m.get(), &th);
        launcher_platform_close(&p);
        return r;
    }
    ~LoopRun() { launcher_platform_set_hidden_window(0); }
};
}  // namespace

// The setup wizard's Quit button, pressed on the third frame.
void wizard_quits_at_three(void* model, LauncherModel*, LauncherPlatform*, int kind) {
    // The model is taken from the hook's user pointer, the first argument. The count only moves on
    // shown frames because the test of the kind comes first and stops the evaluation.
    if (kind == 1 && ++s_presents == 3) static_cast<LauncherModel*>(model)->exit_code = 2;
}

TEST(LauncherLoop, SmokeFramesEndWithQuit) {
    Env env;
    // The loop gets a close request after this many frames, so a test cannot hang on a window
    // nobody closes.
    env.set("LNG_SMOKE_FRAMES", "3");
    LoopRun run;
    s_presents = 0;
    holvan_launcher_set_host_frame_hook(count_presents, nullptr);
    EXPECT_EQ(run.run(), 2);
    holvan_launcher_set_host_frame_hook(nullptr, nullptr);
    EXPECT_EQ(s_presents, 3);
}

TEST(LauncherLoop, CloseOrQuitWhileSetupShowsEndsTheLoop) {
    {
        LoopRun run;
        run.m->setup_wizard_open = 1;
        Env env;
        env.set("LNG_SCRIPT", "wait:2;quit");  // the wizard's frames run the window-only commands
        EXPECT_EQ(run.run(), 2);
    }
    {
        LoopRun run;
        run.m->setup_wizard_open = 1;
        Env env;
        env.set("LNG_SMOKE_FRAMES", "2");  // a close request
        EXPECT_EQ(run.run(), 2);
    }
    {
        // The wizard's own Quit sets the exit code; a loop still running would end at frame 50.
        LoopRun run;
        run.m->setup_wizard_open = 1;
        Env env;
        env.set("LNG_SMOKE_FRAMES", "50");
        s_presents = 0;
        // The pointer registered here comes back as the hook's first argument, so the model has to
        // outlive the run; the hook is cleared right after it.
        holvan_launcher_set_host_frame_hook(wizard_quits_at_three, run.m.get());
        EXPECT_EQ(run.run(), 2);
        holvan_launcher_set_host_frame_hook(nullptr, nullptr);
        // Exactly three: the loop ends on the frame that set the code and draws no further one.
        EXPECT_EQ(s_presents, 3);
    }
}

namespace {
LauncherModel* s_job_model;
// Presents counted; the model's job "ends" at the fifth.
void end_job_at_five(void*, LauncherModel*, LauncherPlatform*, int kind) {
    // No worker runs in the test that uses this. Clearing the flag here is what stands for the end
    // of the job.
    if (kind == 1 && ++s_presents == 5) s_job_model->job_running = 0;
}
}  // namespace

TEST(LauncherLoop, CloseDuringTheSetupJobWaitsForTheJob) {
    LoopRun run;
    run.m->setup_wizard_open = 1;
    run.m->job_running = 1;
    s_job_model = run.m.get();
    s_presents = 0;
    Env env;
    env.set("LNG_SMOKE_FRAMES", "1");  // the close comes after the first frame
    holvan_launcher_set_host_frame_hook(end_job_at_five, nullptr);
    const int r = run.run();
    holvan_launcher_set_host_frame_hook(nullptr, nullptr);
    EXPECT_EQ(r, 2);
    // One would mean that the close request cut the job off, and more than five that the request
    // was forgotten while waiting.
    EXPECT_EQ(s_presents, 5);
}

namespace {
// A cover texture in the loop's own context, as the game page's cover fetch leaves one.
unsigned s_cover_id = 0;
void load_a_cover(void*, LauncherModel*, LauncherPlatform*, int kind) {
    const uint8_t pixels[4 * 4 * 4] = {};
    // Created inside the hook because a texture needs the loop's GL context. The check on the id
    // keeps a second frame from making another one and losing the first.
    if (kind == 1 && !g_boxart.id) launcher_texture_from_rgba(&g_boxart, pixels, 4, 4);
    // Kept separately, since closing the window sets g_boxart's id to 0 and the test could no
    // longer tell a released cover from one that was never loaded.
    if (kind == 1) s_cover_id = g_boxart.id;
}
}  // namespace

// The cover and gallery go with the window: the next launcher run (after a game) starts from its
// own folders and textures of its own context.
TEST(LauncherLoop, ClosingReleasesTheArtwork) {
    LoopRun run;
    Env env;
    env.set("LNG_SMOKE_FRAMES", "2");
    s_cover_id = 0;
    holvan_launcher_set_host_frame_hook(load_a_cover, nullptr);
    const int r = run.run();
    holvan_launcher_set_host_frame_hook(nullptr, nullptr);
    EXPECT_EQ(r, 2);
    ASSERT_NE(s_cover_id, 0u);  // the cover was there while the window was open
    EXPECT_EQ(g_boxart.id, 0u);
    EXPECT_EQ(launcher_artwork_loaded_count(), 0u);
}

namespace {
// The game page's art as the first frame drew it: g_boxart's texture, and whether a draw command
// of that frame used it.
struct ArtSeen {
    LauncherTexture art{};
    bool drawn = false;
};
ArtSeen s_art_seen;
void see_the_art(void*, LauncherModel*, LauncherPlatform*, int kind) {
    // Keeps the first art found and ignores later frames. While no art is there the id stays 0 and
    // the next shown frame is looked at.
    if (kind != 1 || s_art_seen.art.id) return;
    s_art_seen.art = g_boxart;
    const ImDrawData* d = ImGui::GetDrawData();
    // A loaded texture may still not be on the page, so all draw commands of the frame are
    // searched for its id. ImGui's draw data can be null and is checked before use.
    for (int i = 0; d && g_boxart.id && i < d->CmdListsCount; ++i)
        for (const ImDrawCmd& c : d->CmdLists[i]->CmdBuffer)
            s_art_seen.drawn |= c.GetTexID() == reinterpret_cast<ImTextureID>(static_cast<intptr_t>(g_boxart.id));
}

// The loop over the fixture's game with its box art at `boxart`, until the first frame is shown;
// under the given console profile when one is named.
ArtSeen first_frame_art(const std::string& boxart, const std::string& user_dir = "", const char* profile = nullptr) {
    // Returns what the hook recorded, in one of three forms: an id of 0 when no art was loaded,
    // ~0u when no window could be opened, and otherwise the texture with its size and whether it
    // was drawn.
    LoopRun run;
    run.host.info.boxart_path = boxart.c_str();
    // The backend has to know the game info before the loop draws its first frame. It is given
    // null again afterwards, because the info belongs to this function's own host and dies with
    // it.
    launcher_backend_set_game_info(&run.host.info);
    if (!user_dir.empty()) std::snprintf(run.m->user_dir, sizeof run.m->user_dir, "%s", user_dir.c_str());
    if (profile) run.m->profile = launcher_profile_by_id(profile);
    Env env;
    env.set("LNG_SMOKE_FRAMES", "1");
    s_art_seen = ArtSeen{};
    holvan_launcher_set_host_frame_hook(see_the_art, nullptr);
    const int r = run.run(1100, 900);  // tall enough for the page to draw its art
    holvan_launcher_set_host_frame_hook(nullptr, nullptr);
    launcher_backend_set_game_info(nullptr);
    // Lets the calling tests skip on a machine without a usable display instead of reporting
    // absent art.
    if (r == -100) s_art_seen.art.id = ~0u;  // no window
    return s_art_seen;
}
}  // namespace

// The game page shows the game's box art from the first frame on.
TEST(LauncherLoop, GamePageDrawsTheBoxArtFromTheFirstFrame) {
    Scratch s;
    write_picture(s.dir / "boxart.tga", 48, 64, PictureKind::tga);
    const ArtSeen seen = first_frame_art(s.path("boxart.tga"));
    if (seen.art.id == ~0u) GTEST_SKIP() << "no window: " << SDL_GetError();
    EXPECT_NE(seen.art.id, 0u);
    EXPECT_EQ(seen.art.width, 48);
    EXPECT_EQ(seen.art.height, 64);
    EXPECT_TRUE(seen.drawn);
    EXPECT_EQ(g_boxart.id, 0u);  // released with the window
}

// A cover saved in an earlier session shows in the box art's place as the launcher opens; the
// cover belongs to the PlayStation profile, so another console's page keeps its box art.
TEST(LauncherLoop, ASavedCoverShowsAtStartUp) {
    Scratch s;
    write_picture(s.dir / "boxart.tga", 48, 64, PictureKind::tga);
    write_picture(s.dir / "launcher-cover.jpg", 120, 160, PictureKind::jpeg);
    // Both pictures are in the folder in both cases and differ in size, so the size alone tells
    // which was drawn: 120x160 is the saved cover, 48x64 the box art.
    struct Case {
        const char* profile;
        int width, height;
    };
    for (const Case& c : {Case{"psx", 120, 160}, Case{"snes", 48, 64}}) {
        SCOPED_TRACE(c.profile);
        const ArtSeen seen = first_frame_art(s.path("boxart.tga"), s.dir.string() + "/", c.profile);
        if (seen.art.id == ~0u) GTEST_SKIP() << "no window: " << SDL_GetError();
        EXPECT_EQ(seen.art.width, c.width);
        EXPECT_EQ(seen.art.height, c.height);
        EXPECT_TRUE(seen.drawn);
    }
}

namespace {
int s_imports;
int count_import(void*, const char*, const char*, const char*, const char*, const char*, HolvanModImportProgressFn,
                 void*, char*, size_t) {
    ++s_imports;
    return 1;
}
// A job that never starts would keep the loop waiting: it is given up after 60 presents.
void give_up_a_stuck_job(void*, LauncherModel*, LauncherPlatform*, int kind) {
    // Sixty presents are far more than the counted import needs. Reaching them clears the flag so
    // that the loop can end, and the test then fails on the count instead of hanging.
    if (kind == 1 && ++s_presents == 60) s_job_model->job_running = 0;
}
}  // namespace

// The mods page only fills a resource import; the loop starts its worker after the frame.
TEST(LauncherLoop, AModResourceImportStartsItsJob) {
    LoopRun run;
    HolvanLauncherCModProvider provider{};
    provider.feature_resource_import = count_import;
    run.m->mod_provider = &provider;
    std::snprintf(run.m->media_path, sizeof run.m->media_path, "%s", "/games/game.cue");
    launcher_model_import_mod_resource(run.m.get(), "pkg", "feat", "music", "/picked/track.wav");
    // The import call has only filled in the job and marked it as running. The callback's count,
    // reset next, must therefore be raised by the loop.
    ASSERT_TRUE(run.m->job_running);
    s_imports = 0;
    s_presents = 0;
    s_job_model = run.m.get();
    Env env;
    env.set("LNG_SMOKE_FRAMES", "1");  // the close waits for the job
    holvan_launcher_set_host_frame_hook(give_up_a_stuck_job, nullptr);
    const int r = run.run();
    holvan_launcher_set_host_frame_hook(nullptr, nullptr);
    // The provider is declared after the model's owner and so is destroyed before it. Without this
    // line the model would be torn down holding a pointer to an object that is gone.
    run.m->mod_provider = nullptr;
    EXPECT_EQ(r, 2);
    EXPECT_EQ(s_imports, 1);
    // Fewer than 60 presents means the job ended by itself and was not given up by the hook.
    EXPECT_LT(s_presents, 60);
    EXPECT_STREQ(run.m->mods_message, "Content imported. Changes apply on PLAY.");
}

TEST(LauncherLoop, CloseOverARunningGameResumes) {
    LoopRun run;
    run.m->game_running = 1;
    Env env;
    env.set("LNG_SMOKE_FRAMES", "1");
    // The loop returns 1 for play and 2 for quit. With a game running, the close that otherwise
    // gives 2 must give 1, so the player returns to the game.
    EXPECT_EQ(run.run(), 1);
}

TEST(LauncherLoop, HighDensityMouseInLogicalUnits) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 400;
    e.motion.y = 300;
    e.motion.xrel = 8;
    // At a density of 2 each coordinate is halved: 400 becomes 200 and 300 becomes 150. The
    // relative movement of 8 has to shrink to 4 as well, or drags would run at twice the speed.
    launcher_scale_mouse_event(&e, 2.0f);
    EXPECT_EQ(e.motion.x, 200);
    EXPECT_EQ(e.motion.y, 150);
    EXPECT_EQ(e.motion.xrel, 4);
    SDL_Event b{};
    b.type = SDL_MOUSEBUTTONDOWN;
    b.button.x = 400;
    launcher_scale_mouse_event(&b, 1.0f);
    EXPECT_EQ(b.button.x, 400);
    // The same event again: a factor of 1 left it at 400, so this call starts from the original
    // value.
    launcher_scale_mouse_event(&b, 2.0f);
    EXPECT_EQ(b.button.x, 200);
}

// ---- Assets and panels ----

TEST(LauncherAssets, Resolution) {
    Scratch s;
    const fs::path with = s.dir / "game";
    fs::create_directories(with / "assets" / "img");
    // Passed with a backslash at the end, which must not show up in the resolved paths.
    launcher_backend_set_assets_directory((with.string() + "\\").c_str());
    EXPECT_EQ(asset("assets/img/pad.tga"), (with / "assets/img/pad.tga").string());
    EXPECT_EQ(asset("theme.ini"), (with / "theme.ini").string());
    EXPECT_EQ(asset("/abs/x.png"), "/abs/x.png");
    const fs::path without = s.dir / "plain";
    fs::create_directories(without);
    // This folder has no assets folder inside, so it is taken to be the assets folder itself. The
    // leading "assets" is dropped from a picture's path, theme.ini is looked for one level up, and
    // backslashes are turned into slashes.
    launcher_backend_set_assets_directory(without.string().c_str());
    EXPECT_EQ(asset("assets\\img\\pad.tga"), (without / "img/pad.tga").string());
    EXPECT_EQ(asset("theme.ini"), (s.dir / "theme.ini").string());
    launcher_backend_set_assets_directory(nullptr);
    const std::string beside = asset("assets/fonts/LatoLatin-Regular.ttf");
    // Given null, the assets are found at a place that depends on where the test runs, so only the
    // last 35 characters, the length of the expected ending, are compared.
    EXPECT_TRUE(beside.size() > 35 && beside.compare(beside.size() - 35, 35, "/assets/fonts/LatoLatin-Regular.ttf") == 0)
        << beside;
    char out[8];
    // A path that does not fit the buffer gives 0 instead of a shortened path, which could name
    // another folder.
    EXPECT_EQ(launcher_assets_dir_resolve(with.string().c_str(), out, sizeof out), 0u);  // does not fit
}

TEST(LauncherAssets, PanelRegistry) {
    EXPECT_EQ(launcher_panel_find(nullptr), nullptr);
    EXPECT_EQ(launcher_panel_find("unknown"), nullptr);
    EXPECT_FALSE(launcher_panel_available(nullptr, nullptr));
    const char* const list[] = {"game", "controller", "system", "identity", nullptr};
    // A profile's panel whose page is not built yet is skipped; one that does not apply too.
    EXPECT_EQ(find_composed(list, "identity", nullptr), nullptr);
    ASSERT_NE(find_composed(list, "controller", nullptr), nullptr);
    ASSERT_NE(find_composed(list, "game", nullptr), nullptr);
    EXPECT_STREQ(find_composed(list, "game", nullptr)->id, "game");
    // The panel is registered, so the null in the next check comes from the panel not applying
    // without a model and not from an unknown name.
    EXPECT_NE(launcher_panel_find("system"), nullptr);
    EXPECT_EQ(find_composed(list, "system", nullptr), nullptr);
    EXPECT_EQ(find_composed(nullptr, "game", nullptr), nullptr);
    EXPECT_STREQ(launcher_backend_name(), "Dear ImGui");
}

TEST(LauncherAssets, LoadingWindow) {
    // Without a callback to ask, nothing could ever end the window, so the call is refused with
    // -1.
    EXPECT_EQ(holvan_launcher_run_loading(nullptr, nullptr, nullptr, nullptr, nullptr), -1);
    launcher_platform_set_hidden_window(1);
    // Static because the callbacks are lambdas without captures, the only kind that converts to a
    // plain function pointer. They can reach static variables but not the test's locals.
    static int calls;
    calls = 0;
    // Any result other than 0 ends the loading window and becomes its return value, so a single
    // call is expected.
    auto answer7 = [](void*, int, char*, int) { return ++calls, 7; };
    EXPECT_EQ(holvan_launcher_run_loading(nullptr, nullptr, nullptr, answer7, nullptr), 7);
    EXPECT_EQ(calls, 1);
    auto third = [](void*, int, char* text, int size) {
        // Answers 0, which keeps the window open, until its fourth call returns 5. The text it
        // writes is the message to show.
        std::snprintf(text, size_t(size), "Loading");
        return ++calls == 4 ? 5 : 0;
    };
    calls = 0;
    EXPECT_EQ(holvan_launcher_run_loading("Whirlkart", nullptr, nullptr, third, nullptr), 5);

    // The window and its heading carry the game's title when the host gives none.
    static std::string seen;
    holvan_launcher_set_host_frame_hook(
        [](void*, LauncherModel*, LauncherPlatform* p, int) { seen = SDL_GetWindowTitle(p->window); }, nullptr);
    // The host's title comes first, then the game's, then "Launcher". An empty title counts as
    // none.
    const struct {
        const char* title;
        const char* game;
        const char* expected;
    } kCases[] = {{nullptr, "Whirlkart", "Whirlkart"}, {"", nullptr, "Launcher"}, {"Given", "Whirlkart", "Given"}};
    for (const auto& c : kCases) {
        HolvanLauncherCGameInfo info{};
        info.title = c.game;
        EXPECT_STREQ(launcher_loading_title(c.title, c.game ? &info : nullptr), c.expected);
        seen.clear();
        // The callback ends the window only when the count is exactly 4. Without this reset it
        // would start from 4, step past it and never end.
        calls = 0;
        EXPECT_EQ(holvan_launcher_run_loading(c.title, c.game ? &info : nullptr, nullptr, third, nullptr), 5);
        EXPECT_EQ(seen, c.expected);
    }
    holvan_launcher_set_host_frame_hook(nullptr, nullptr);
    launcher_platform_set_hidden_window(0);
}

// ---- Dashboard and Play ----

TEST(LauncherDashboard, ColumnsAndPlayLabel) {
    // The switch to two columns lies between 819 and 820.
    EXPECT_EQ(dashboard_columns(819), 1);
    EXPECT_EQ(dashboard_columns(820), 2);
    PsxHost host;
    auto m = built_model(&host.settings, &host.info);
    // Starts as true so that the false expected below must have been written by the call.
    bool enabled = true;
    EXPECT_STREQ(play_label(m.get(), &enabled), "PLAY");
    EXPECT_FALSE(enabled);  // no disc
    m->launch_state = 2;
    EXPECT_STREQ(play_label(m.get(), &enabled), "Launching...");
    EXPECT_FALSE(enabled);
    m->launch_state = 0;
    m->game_running = 1;
    EXPECT_STREQ(play_label(m.get(), &enabled), "RESUME");
}

TEST(LauncherDashboard, PlayRoad) {
    Scratch s;
    const std::string disc = s.path("disc.bin");
    write_file(disc, std::string(4096, 'd'));
    PsxHost host;
    auto m = built_model(&host.settings, &host.info, disc.c_str());
    ASSERT_TRUE(launcher_model_can_launch(m.get()));
    // The first press only announces the launch; the exit code is set later by launch_play_now. A
    // second press in between returns 0, so one launch cannot be started twice.
    EXPECT_EQ(press_play(m.get()), 1);
    EXPECT_TRUE(launcher_model_launch_announced(m.get()));
    EXPECT_EQ(press_play(m.get()), 0);  // already announced
    EXPECT_TRUE(launch_play_now(m.get()));
    EXPECT_EQ(m->exit_code, 1);

    // A BIOS that blocks play: PLAY only opens the prompt.
    auto b = built_model(&host.settings, &host.info, disc.c_str());
    b->bios_applies = 1;
    b->bios_ok = 0;
    std::snprintf(b->settings.bios_path, sizeof b->settings.bios_path, "%s", "/bios/retail.bin");
    ASSERT_TRUE(launcher_model_bios_blocks_play(b.get()));
    bool enabled = false;
    play_label(b.get(), &enabled);
    // PLAY stays clickable although the BIOS blocks the launch, because pressing it is what opens
    // the prompt. Nothing is announced and the loop goes on.
    EXPECT_TRUE(enabled);
    EXPECT_EQ(press_play(b.get()), 0);
    EXPECT_EQ(b->bios_play_prompt, 1);
    EXPECT_FALSE(launcher_model_launch_announced(b.get()));
    EXPECT_EQ(b->exit_code, 0);
}

TEST(LauncherDashboard, FailedModCommitStaysOnMods) {
    Scratch s;
    const std::string disc = s.path("disc.bin");
    write_file(disc, std::string(4096, 'd'));
    PsxHost host;
    HolvanLauncherCModProvider mods{};
    // Returning 0 reports that the mods could not be committed. The launch must then stop without
    // an exit code, show the provider's own error text and switch to view 4, the mods page.
    mods.commit = [](void*, const char*) { return 0; };
    mods.error = [](void*) { return "package missing"; };
    host.info.mod_provider = &mods;
    auto m = built_model(&host.settings, &host.info, disc.c_str());
    EXPECT_FALSE(launch_play_now(m.get()));
    EXPECT_EQ(m->exit_code, 0);
    EXPECT_STREQ(m->launch_message, "package missing");
    EXPECT_EQ(m->view, 4);
}

// ---- Router ----

namespace {

// The router on a headless ImGui context; items are found by label as the script driver does.
struct RouterFrame {
    // Declared first, so the ImGui context exists before anything else in the fixture and is
    // destroyed last.
    ImGuiHeadless gui{1100, 880};
    PsxHost host;
    std::unique_ptr<LauncherModel> m = built_model(&host.settings, &host.info);
    LauncherTheme th{};
    RouterFrame() {
        launcher_theme_for_game(&th, "psx");
        g_th = &th;
        launcher_debug_init_script("wait:1000000");  // records the drawn items
    }
    ~RouterFrame() {
        g_th = nullptr;
        launcher_debug_init_script(nullptr);
    }
    void draw() {
        // Starts a new record of drawn items and so has to come before the drawing. It is why
        // has() reports an item as gone once a later frame no longer draws it.
        launcher_debug_begin_frame();
        draw_ui(m.get(), &th, 1100);
    }
    void frame() { gui.frame([&] { draw(); }); }
    bool has(const char* label) {
        float x, y;
        return launcher_debug_item_center(label, &x, &y);
    }
    // Clicks the item drawn last frame, then draws one more frame.
    void click(const char* label) {
        float x = 0, y = 0;
        // An ASSERT in a method leaves only the method. After a label that was not found the test
        // goes on, but nothing has been clicked.
        ASSERT_TRUE(launcher_debug_item_center(label, &x, &y)) << label;
        gui.click(x, y, [&] { draw(); });
        frame();
    }
};

}  // namespace

TEST(LauncherRouter, DashboardHeaderShowsOnlySettings) {
    RouterFrame r;
    // Two frames, because ImGui windows settle their size on the first ones and a position read
    // too early could be off.
    r.frame();
    r.frame();
    EXPECT_TRUE(r.has("Settings"));
    EXPECT_FALSE(r.has("Mods"));
    EXPECT_FALSE(r.has("< Back"));
    float x = 0, y = 0;
    ASSERT_TRUE(launcher_debug_item_center("Settings", &x, &y));
    // The centre lies 55 units inside the right padding, half the width of a button 110 units
    // wide.
    EXPECT_NEAR(x, 1100 - ImGui::GetStyle().WindowPadding.x - 55, 1.0f);  // right-aligned
    r.click("Settings");
    EXPECT_EQ(r.m->view, 1);
}

TEST(LauncherRouter, BackButtons) {
    // Back goes one level up and not always home: views 3 and 9 return to 8, while 8, 1 and 6
    // return to the dashboard, 0.
    struct Case {
        int from, to;
    } cases[] = {{3, 8}, {8, 0}, {9, 8}, {1, 0}, {6, 0}};
    for (const Case& c : cases) {
        RouterFrame r;
        r.m->view = c.from;
        r.frame();
        r.frame();
        r.click("< Back");
        EXPECT_EQ(r.m->view, c.to) << c.from;
    }
}

// The record-replay switch sits beside the skip switch while the host offers it and no game runs.
TEST(LauncherRouter, RecordReplayBesideSkipWhenOffered) {
    RouterFrame r;
    r.frame();
    r.frame();
    EXPECT_FALSE(r.has("Record replay"));  // this host offers none
    r.m->record_replay_offered = 1;
    r.frame();
    r.frame();
    r.click("Record replay");
    EXPECT_EQ(r.m->settings.record_replay, 1);
    r.click("Record replay");
    EXPECT_EQ(r.m->settings.record_replay, 0);
    r.m->game_running = 1;
    r.frame();
    r.frame();
    EXPECT_FALSE(r.has("Record replay"));
}

TEST(LauncherRouter, SkipLauncherAsksBeforeTurningOn) {
    RouterFrame r;
    r.frame();
    r.frame();
    r.click("Skip launcher on boot");
    EXPECT_EQ(r.m->skip_confirm, 1);
    EXPECT_EQ(r.m->settings.skip_launcher, 0);
    // The confirmation is opened by the click and needs a frame of its own before its buttons can
    // be found by label.
    r.frame();
    r.click("Cancel");
    EXPECT_EQ(r.m->skip_confirm, 0);
    EXPECT_EQ(r.m->settings.skip_launcher, 0);
    r.frame();
    r.frame();
    r.click("Skip launcher on boot");
    r.frame();
    r.click("Skip on Boot");
    // Only the confirming button changes the setting. Up to here neither the click on the switch
    // nor Cancel has touched it.
    EXPECT_EQ(r.m->settings.skip_launcher, 1);
    EXPECT_EQ(r.m->skip_confirm, 0);
    r.frame();
    r.frame();
    r.click("Skip launcher on boot");  // off at once
    EXPECT_EQ(r.m->settings.skip_launcher, 0);
    EXPECT_EQ(r.m->skip_confirm, 0);
}
