// The whirlkart executable run as a child process in a temp folder (a copy of the program, so its
// own folder, where settings.toml and game.toml are looked for, is the temp folder): exit codes and
// texts of the start refusals, the headless run to the first guest PC without code, the exit trace,
// the settings file set aside, the plugin audit, and the netplay query answered in place of the
// launcher.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/disc_fixtures/disc_fixtures.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

const std::string kGameToml =
    "[game]\nname = 'Whirlkart'\nid = 'SLUS_000.00'\nexe = 'SLUS_000.00'\nload_address = '80010000'\n"
    "entry_pc = '80010000'\ntext_size = '1000'\nstack_base = '801FFFF0'\n[recompiler]\nseeds = 'seeds.toml'\n";

struct ChildRun {
    int code = -1;
    std::string out, err;
    bool err_has(const std::string& s) const { return err.find(s) != std::string::npos; }
    bool out_has(const std::string& s) const { return out.find(s) != std::string::npos; }
};

// A folder holding a copy of the program, the built-in BIOS image and a small disc image: the
// example game's disc as far as the start's checks go (a volume whose SYSTEM.CNF names the game's
// program), without the program, which the runs never reach.
struct Install {
    TempDir dir;
    fs::path exe = dir.path() / "whirlkart";
    fs::path bios = dir.path() / "bios.bin";
    fs::path disc = dir.path() / "disc.iso";

    Install() {
        fs::copy_file(WHIRLKART_EXE, exe);
        fs::copy_file(VESBIOS_IMAGE_FILE, bios);
        const std::string cnf = "BOOT = cdrom:\\SLUS_000.00;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n";
        dir.write_bytes("disc.iso", disc_fixtures::iso_from_files({{"SYSTEM.CNF", {cnf.begin(), cnf.end()}}}, "WHIRLKART"));
    }

    // Runs the program from the folder `from` inside the install (the install itself when empty).
    ChildRun run(const std::vector<std::string>& args, const std::string& env = "", const std::string& from = "") const {
        std::string cmd = "cd " + shell_quoted((dir.path() / from).string()) +
                          // No display: a run that is not headless cannot put up a message box that
                          // would wait for a click.
                          " && env -u DISPLAY -u WAYLAND_DISPLAY -u PSX_HEADLESS -u PSX_HIDDEN_WINDOW " +
                          "-u PSX_NO_LAUNCHER -u PSX_FAIL_FAST_UNKNOWN_DISPATCH " + env + " " + shell_quoted(exe.string());
        for (const std::string& a : args) cmd += " " + shell_quoted(a);
        // The built-in BIOS boots into its shell, which waits for a disc without end: a run that
        // reaches the guest ends after a few frames.
        // (--exit-at-frame makes it a capture run, which draws with OpenGL: a run that must keep its
        // renderer ends through its benchmark window instead, PSX_BENCH_EXIT.)
        if (std::find(args.begin(), args.end(), "--exit-at-frame") == args.end() &&
            env.find("PSX_BENCH_EXIT=1") == std::string::npos)
            cmd += " --exit-at-frame 3";
        cmd += " > run.out 2> run.err";
        ChildRun r;
        const int status = std::system(cmd.c_str());
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = read_file(dir.path() / from / "run.out");
        r.err = read_file(dir.path() / from / "run.err");
        return r;
    }
};

// A strict little JSON checker: objects, arrays, strings, numbers, true/false/null.
struct JsonChecker {
    const std::string& s;
    size_t i = 0;
    void ws() {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    }
    bool lit(const char* w) {
        const size_t n = std::char_traits<char>::length(w);
        if (s.compare(i, n, w) != 0) return false;
        i += n;
        return true;
    }
    bool str() {
        if (s[i] != '"') return false;
        for (++i; i < s.size(); ++i) {
            if (s[i] == '\\') ++i;
            else if (s[i] == '"') return ++i, true;
        }
        return false;
    }
    bool num() {
        const size_t start = i;
        if (s[i] == '-') ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        return i > start;
    }
    bool value() {
        ws();
        if (i >= s.size()) return false;
        bool ok;
        if (s[i] == '{') ok = list('}', true);
        else if (s[i] == '[') ok = list(']', false);
        else if (s[i] == '"') ok = str();
        else ok = lit("true") || lit("false") || lit("null") || num();
        ws();
        return ok;
    }
    bool list(char close, bool object) {
        ++i;
        ws();
        if (s[i] == close) return ++i, true;
        for (;;) {
            if (object) {
                ws();
                if (!str()) return false;
                ws();
                if (s[i++] != ':') return false;
            }
            if (!value()) return false;
            if (s[i] == ',') { ++i; continue; }
            return s[i++] == close;
        }
    }
    bool document() { return value() && i == s.size(); }
};

TEST(StartupExit, RefusalsEndWithTheirCodeAndText) {
    struct Case {
        const char* label;
        std::vector<std::string> args;  // "{bios}", "{disc}", "{dir}" are replaced
        std::string game_toml;          // written beside the program when not empty
        std::string env;
        int code;
        std::string err;
    };
    std::string sha_game = kGameToml;
    sha_game.insert(sha_game.find("[recompiler]"), "required_disc_sha256 = ['" + std::string(64, '0') + "']\n");
    const Case cases[] = {
        {"bad game.toml", {"--headless", "--game", "{dir}/broken.toml"}, "", "", 1, "vessik: failed to load --game"},
        {"relative --game not found", {"--headless", "--game", "nowhere.toml"}, "", "", 1,
         "vessik: failed to load --game nowhere.toml"},
        {"no BIOS", {"--headless", "--bios", "{dir}/missing.bin", "--disc", "{disc}"}, "", "", 1,
         "vessik: start refused (no_bios)"},
        {"BIOS not a file", {"--headless", "--bios", "{dir}", "--disc", "{disc}"}, "", "", 1,
         "vessik: start refused (bios_mismatch)"},
        {"BIOS shorter than the ROM", {"--headless", "--bios", "{dir}/small.bin", "--disc", "{disc}"}, "", "", 1,
         "BIOS Mismatch: That BIOS (1000 bytes, CRC32 "},
        {"no disc with a game", {"--headless", "--bios", "{bios}"}, kGameToml, "", 1,
         "vessik: start refused (no_disc)"},
        {"missing disc file", {"--headless", "--bios", "{bios}", "--disc", "{dir}/gone.iso"}, kGameToml, "", 1,
         "vessik: start refused (no_disc)"},
        {"cue whose BIN is missing", {"--headless", "--no-launcher", "--bios", "{bios}", "--disc", "{dir}/lost.cue"},
         kGameToml, "", 1, "vessik: start refused (disc_not_mounted)"},
        {"not the required disc", {"--headless", "--bios", "{bios}", "--disc", "{disc}"}, sha_game, "", 1,
         "vessik: Unsupported disc image. Use the verified original disc; apply changes through Mods. Disc SHA-256: "},
        {"memory-card folder", {"--headless", "--memcard-dir", "{bios}/cards", "--bios", "{bios}"}, "", "", 1,
         "vessik: start refused (memcard_dir)"},
        {"no display for the window", {"--no-launcher", "--bios", "{bios}", "--disc", "{disc}"}, "",
         "-u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=x11", 1, "vessik: start refused (video_init)"},
        {"retired PGXP switch", {"--headless"}, "", "PSX_PGXP_DATAFLOW=disabled", 1,
         "PSX_PGXP_DATAFLOW is DEPRECATED and disabled."},
        {"first retired switch named", {"--headless"}, "", "PSX_PGXP_OPERATIONS=1 PSX_NATIVE_PRECISION_SLICES=on", 1,
         "PSX_NATIVE_PRECISION_SLICES is DEPRECATED"},
        {"retired switch off", {"--headless", "--bios", "{dir}/missing.bin"}, "", "PSX_PGXP_DATAFLOW=No", 1,
         "vessik: start refused (no_bios)"},
    };
    for (const Case& c : cases) {
        Install in;
        in.dir.write("broken.toml", "[game\nname = 'x'\n");
        in.dir.write("small.bin", std::string(1000, '\0'));
        in.dir.write("lost.cue", "FILE \"lost.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
        if (!c.game_toml.empty()) in.dir.write("game.toml", c.game_toml);
        std::vector<std::string> args;
        for (std::string a : c.args) {
            for (auto [key, value] : {std::pair<std::string, std::string>{"{bios}", in.bios.string()},
                                      {"{disc}", in.disc.string()},
                                      {"{dir}", in.dir.path().string()}})
                if (auto at = a.find(key); at != std::string::npos) a.replace(at, key.size(), value);
            args.push_back(a);
        }
        const ChildRun r = in.run(args, c.env);
        EXPECT_EQ(r.code, c.code) << c.label << "\n" << r.err;
        EXPECT_TRUE(r.err_has(c.err)) << c.label << "\n" << r.err;
    }
}

// Each refusal of a file the player named says what is wrong with it; the refusal kept in the
// last-run report carries the same words.
TEST(RefusalReasons, StartRefusalsNameTheFault) {
    struct Case {
        const char* label;
        std::vector<std::string> args;  // "{bios}", "{dir}" are replaced
        std::string refusal;            // the kind, after "start refused ("
        std::string told;               // on standard error
    };
    const Case cases[] = {
        {"disc image that is a folder", {"--disc", "{dir}/folder.iso", "--bios", "{bios}"}, "no_disc",
         "Disc Image Cannot Be Read: \"folder.iso\" is a folder.\n\nSelected path:\n"},
        {"CHD image cut short", {"--disc", "{dir}/cut.chd", "--bios", "{bios}"}, "no_disc",
         "Disc Image Cannot Be Read: The CHD image \"cut.chd\" is truncated: the file ends before the data its "
         "header and map name."},
        {"missing disc image", {"--disc", "{dir}/gone.iso", "--bios", "{bios}"}, "no_disc",
         "Disc Image Not Found: There is no disc image at\n"},
        {"BIOS that is a folder", {"--disc", "{dir}/disc.iso", "--bios", "{dir}/bios"}, "bios_mismatch",
         "BIOS Image Cannot Be Read: \"bios\" is a folder, so it cannot be used as the PlayStation BIOS."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Install in;
        in.dir.write("game.toml", kGameToml);
        fs::create_directories(in.dir.path() / "folder.iso");
        fs::create_directories(in.dir.path() / "bios");
        disc_fixtures::Bytes chd = disc_fixtures::chd_build(
            {{"MODE1_RAW", disc_fixtures::wrap_raw(disc_fixtures::Bytes(40 * 2048, 0), disc_fixtures::RawMode::mode1)}},
            {});
        chd.resize(chd.size() - 10);
        in.dir.write_bytes("cut.chd", chd);
        std::vector<std::string> args = {"--headless"};
        for (std::string a : c.args) {
            for (auto [key, value] : {std::pair<std::string, std::string>{"{bios}", in.bios.string()},
                                      {"{dir}", in.dir.path().string()}})
                if (auto at = a.find(key); at != std::string::npos) a.replace(at, key.size(), value);
            args.push_back(a);
        }
        const ChildRun r = in.run(args);
        EXPECT_EQ(r.code, 1) << r.err;
        EXPECT_TRUE(r.err_has("vessik: start refused (" + c.refusal + ")")) << r.err;
        EXPECT_TRUE(r.err_has(c.told)) << r.err;
        const std::string report = read_file(in.dir.path() / "psx_last_run_report.json");
        std::string first_words = c.told.substr(c.told.find(": ") + 2, 40);
        first_words = first_words.substr(0, first_words.find('\n'));
        std::string quoted;  // as JSON writes it
        for (char ch : first_words) quoted += ch == '"' ? std::string("\\\"") : std::string(1, ch);
        EXPECT_NE(report.find(quoted), std::string::npos) << report.substr(0, 1500);
    }
}

// A settings.toml key of the wrong type is told at start, one line per key, and the start goes on.
TEST(RefusalReasons, SettingsKeysOfTheWrongTypeAreToldAtStart) {
    Install in;
    in.dir.write("settings.toml",
                 "settings_format = 2\n[video]\nwindow_width = \"1920\"\n[audio]\nvolume = \"loud\"\n");
    const ChildRun r = in.run({"--headless", "--bios", in.bios.string(), "--disc", in.disc.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.err_has("vessik: settings.toml [video] window_width: expected an integer, found a string; the key "
                          "is ignored\n")) << r.err;
    EXPECT_TRUE(r.err_has("vessik: settings.toml [audio] volume: expected an integer, found a string; the key is "
                          "ignored\n")) << r.err;
}

TEST(StartupExit, LastRunReportCarriesTheStartRefusal) {
    struct Case {
        std::vector<std::string> args;
        std::string refusal;
    };
    Install in;
    in.dir.write("broken.toml", "[game\n");
    const Case cases[] = {
        {{"--headless", "--bios", (in.dir.path() / "missing.bin").string(), "--disc", in.disc.string()},
         "\"start_refused\": {\"kind\": \"no_bios\", \"title\": \"No PlayStation BIOS selected\", \"message\": "
         "\"No PlayStation BIOS was selected, so the game cannot start.\"}"},
        // The configuration's folders are cut from the message the report keeps.
        {{"--headless", "--game", (in.dir.path() / "broken.toml").string()},
         "\"start_refused\": {\"kind\": \"config_unreadable\", \"title\": \"Configuration could not be read\", "
         "\"message\": \"This program could not read its configuration file and cannot start.\\n\\nbroken.toml\\n\\n"},
    };
    for (const Case& c : cases) {
        fs::remove(in.dir.path() / "psx_last_run_report.json");
        const ChildRun r = in.run(c.args);
        EXPECT_EQ(r.code, 1) << r.err;
        const std::string report = read_file(in.dir.path() / "psx_last_run_report.json");
        JsonChecker json{report};
        EXPECT_TRUE(json.document()) << report.substr(0, 2000);
        EXPECT_NE(report.find("\"reason\": \"atexit\""), std::string::npos) << report.substr(0, 400);
        EXPECT_NE(report.find("\"exit_origin\": \"start_refused\""), std::string::npos) << report.substr(0, 400);
        EXPECT_NE(report.find(c.refusal), std::string::npos) << report.substr(0, 2000);
    }
}

TEST(StartupExit, ConfigurationNamedAfterTheProgramComesFirst) {
    Install in;
    in.dir.write("game.toml", "[game\n");
    in.dir.write("whirlkart.game.toml", kGameToml);
    const ChildRun r = in.run({"--headless", "--bios", in.bios.string()});
    EXPECT_TRUE(r.out_has("vessik: loaded game config " + (in.dir.path() / "whirlkart.game.toml").string())) << r.out;
    EXPECT_TRUE(r.err_has("vessik: start refused (no_disc)")) << r.err;
}

// A configuration without a serial (as a test disc's) is named by its game alone, with no empty
// serial after a comma.
TEST(StartupExit, ConfigurationWithoutASerialNamesTheGameAlone) {
    Install in;
    std::string no_id = kGameToml;
    no_id.erase(no_id.find("id = "), std::string("id = 'SLUS_000.00'\n").size());
    in.dir.write("game.toml", no_id);
    const ChildRun r = in.run({"--headless", "--bios", in.bios.string(), "--game", "game.toml"});
    EXPECT_TRUE(r.out_has("vessik: loaded game config " + (in.dir.path() / "game.toml").string() + " (Whirlkart)\n"))
        << r.out;
}

TEST(StartupExit, RelativeGameConfigIsTheCallersFileFirst) {
    struct Case {
        const char* label;
        bool in_working_folder, beside_program;
        const char* loaded;  // the install-relative file that is loaded
    } cases[] = {
        {"both", true, true, "work/game.toml"},
        {"only the working folder", true, false, "work/game.toml"},
        {"only beside the program", false, true, "game.toml"},
    };
    for (const Case& c : cases) {
        Install in;
        fs::create_directories(in.dir / "work");
        if (c.in_working_folder) in.dir.write("work/game.toml", kGameToml);
        if (c.beside_program) in.dir.write("game.toml", kGameToml);
        const ChildRun r = in.run({"--headless", "--bios", in.bios.string(), "--game", "game.toml"}, "", "work");
        EXPECT_TRUE(r.out_has("vessik: loaded game config " + (in.dir / c.loaded).string() + " ("))
            << c.label << "\n" << r.out;
    }
}

TEST(StartupExit, RetiredSwitchStopsBeforeTheStartUpLog) {
    Install in;
    const ChildRun r = in.run({"--headless"}, "PSX_PGXP_DATAFLOW=1");
    EXPECT_EQ(r.code, 1);
    // The warning is the title and the text, and nothing was printed before it.
    EXPECT_EQ(r.err.rfind("Deprecated PGXP method: PSX_PGXP_DATAFLOW is DEPRECATED and disabled.", 0), 0u) << r.err;
    EXPECT_FALSE(r.err_has("main() entered"));
}

TEST(StartupExit, HeadlessRunBootsTheBuiltInBios) {
    Install in;
    in.dir.write("game.toml", kGameToml);
    // A bare argument names the BIOS; a relative --game is found beside the program.
    const ChildRun r = in.run({"--headless", in.bios.string(), "--disc", in.disc.string(), "--game", "game.toml"});
    EXPECT_EQ(r.code, 0) << r.err;  // the run ends at its last frame
    EXPECT_TRUE(r.err_has("vessik: taking '" + in.bios.string() + "' as the BIOS image; use --disc for a disc\n"))
        << r.err;
    // Nothing that reads like a fault: the disc is the game's, nothing is captured, no window shows.
    EXPECT_TRUE(r.out_has("vessik: disc region NTSC-U (serial SLUS-00000)\n")) << r.out;
    EXPECT_FALSE(r.out_has("vessik capture:")) << r.out;
    EXPECT_FALSE(r.out_has("Internal resolution")) << r.out;
    EXPECT_TRUE(r.out_has("vessik: loaded game config " + (in.dir.path() / "game.toml").string() +
                          " (Whirlkart, SLUS_000.00)"))
        << r.out;
    EXPECT_TRUE(r.out_has("vessik runtime: loading BIOS from " + in.bios.string())) << r.out;
    EXPECT_TRUE(r.out_has("vessik: headless frontend enabled")) << r.out;
    EXPECT_TRUE(r.out_has("vessik runtime: executing from PC=0xBFC00000")) << r.out;
    // The built-in BIOS runs from reset into its boot; its banner and boot messages on the debug
    // port reach the log as "tty: " lines.
    EXPECT_TRUE(r.err_has("tty: VesBIOS")) << r.err;
    EXPECT_TRUE(r.err_has("tty: boot: VesBIOS")) << r.err;
    EXPECT_FALSE(r.err_has("vessik: halted:")) << r.err;
    EXPECT_FALSE(fs::exists(in.dir.path() / "psx_cps_exit_trace.json"));
}

// A windowed run opens the game window with the OpenGL renderer's context (the default renderer)
// and then runs the guest as a headless run does, to the first guest PC without code. When no
// OpenGL 3.3 context can be made (the driver here told to offer 3.0 only), the session says so and
// draws in software instead.
TEST(StartupExit, WindowedRunOpensTheWindowWithOpenGlOrFallsBackToSoftware) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (scripts/test.sh runs under Xvfb)";
    Install in;
    in.dir.write("game.toml", kGameToml);
    const std::vector<std::string> args = {"--no-launcher", in.bios.string(), "--disc", in.disc.string(), "--game",
                                           "game.toml"};
    const char* const fallback = "vessik: OpenGL context unavailable; falling back to the software renderer";
    const ChildRun r = in.run(args, "SDL_AUDIODRIVER=dummy LP_NUM_THREADS=1");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(r.err_has("start refused")) << r.err;
    EXPECT_FALSE(r.out_has("headless frontend enabled")) << r.out;
    EXPECT_TRUE(r.out_has("vessik: renderer = opengl (opengl)")) << r.out;
    EXPECT_FALSE(r.err_has(fallback)) << r.err;
    EXPECT_TRUE(r.out_has("vessik runtime: executing from PC=0xBFC00000")) << r.out;
    EXPECT_TRUE(r.err_has("tty: VesBIOS")) << r.err;

    const ChildRun old = in.run(args, "SDL_AUDIODRIVER=dummy MESA_GL_VERSION_OVERRIDE=3.0");
    EXPECT_EQ(old.code, 0) << old.err;
    EXPECT_TRUE(old.err_has(fallback)) << old.err;
    EXPECT_TRUE(old.out_has("vessik runtime: executing from PC=0xBFC00000")) << old.out;
    EXPECT_TRUE(old.err_has("tty: VesBIOS")) << old.err;
}

// A run asking for Vulkan on a video driver whose windows cannot have Vulkan (no display: SDL's
// offscreen one) says why and draws in software. (The Vulkan window itself is the guest runner's
// windowed test: a run here must not see the display, where the disc warning would wait for a click.)
TEST(StartupExit, WindowedRunWithoutVulkanWindowsFallsBackToSoftware) {
    Install in;
    in.dir.write("game.toml", kGameToml);
    const std::vector<std::string> args = {"--no-launcher", "--renderer", "vulkan", in.bios.string(), "--disc",
                                           in.disc.string(), "--game", "game.toml"};
    // Ended by its benchmark window at frame 4, so that it is no capture run (those draw with OpenGL).
    const ChildRun r =
        in.run(args, "SDL_AUDIODRIVER=dummy PSX_RUNTIME_PERF_DIAG=1 PSX_BENCH_WINDOW=2:4 PSX_BENCH_EXIT=1");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(r.out_has("vessik: renderer = vulkan")) << "a Vulkan that cannot start never claims to run" << r.out;
    EXPECT_TRUE(r.out_has("vessik: vulkan: window with Vulkan support failed: ")) << r.out;
    EXPECT_TRUE(r.err_has("vessik: Vulkan context unavailable; falling back to the software renderer")) << r.err;
    EXPECT_TRUE(r.out_has("vessik runtime: executing from PC=0xBFC00000")) << r.out;
    EXPECT_TRUE(r.out_has("[BENCH] self_exit=normal frame=4")) << r.out;
}

// A headless run with the hidden OpenGL validation window draws with the OpenGL renderer; one whose
// context cannot be made is refused rather than validated in software.
TEST(StartupExit, HiddenOpenGlValidationRunsOrRefuses) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (scripts/test.sh runs under Xvfb)";
    Install in;
    in.dir.write("game.toml", kGameToml);
    const std::vector<std::string> args = {"--headless-opengl", in.bios.string(), "--disc", in.disc.string(), "--game",
                                           "game.toml", "--exit-at-frame", "20"};
    const ChildRun r = in.run(args, "LP_NUM_THREADS=1");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.out_has("vessik: renderer = opengl (opengl)")) << r.out;
    EXPECT_TRUE(r.out_has("vessik: hidden OpenGL headless enabled (backend=opengl hidden=1 audio=0 controllers=0)"))
        << r.out;
    const ChildRun old = in.run(args, "MESA_GL_VERSION_OVERRIDE=3.0");
    EXPECT_EQ(old.code, 1) << old.err;
    EXPECT_TRUE(old.err_has("vessik: hidden OpenGL validation unavailable; refusing fallback")) << old.err;
    EXPECT_FALSE(old.out_has("hidden OpenGL headless enabled")) << old.out;
}

// A capture run begins its capture at start-up: the start line, and the output folder with its
// missing parents made before the guest runs.
TEST(StartupExit, CaptureRunBeginsBeforeTheGuestRuns) {
    Install in;
    in.dir.write("game.toml", kGameToml);
    const fs::path frames = in.dir.path() / "capture" / "frames";
    const ChildRun r = in.run({"--headless", in.bios.string(), "--disc", in.disc.string(), "--game", "game.toml",
                               "--capture-out", frames.string(), "--capture-to", "2"});
    EXPECT_TRUE(r.out_has("vessik capture: out=" + frames.string() +
                          " size=0x0 from=0 to=2 every=1 wav=(none) script=(none)"))
        << r.out;
    EXPECT_TRUE(fs::is_directory(frames));
}

// The README's first run: the example game.toml of the checkout, the stand-in BIOS and disc named
// relative to a working folder that is not the program's, and the boot of the built-in BIOS.
TEST(StartupExit, ReadmeFirstRunWithTheExampleGameToml) {
    Install in;
    fs::create_directories(in.dir.path() / "work");
    // The build's own BIOS beside the program, as the build leaves it; no --bios.
    fs::create_directories(in.dir.path() / "bios");
    fs::copy_file(in.bios, in.dir.path() / "bios/vesbios.bin");
    const std::string example = std::string(VESSIK_SOURCE_DIR) + "/examples/game.toml";
    const ChildRun r = in.run({"--headless", "--game", example, "--disc", "../disc.iso"}, "", "work");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.out_has("vessik: loaded game config " + example + " (Whirlkart, SLUS_000.00)")) << r.out;
    EXPECT_TRUE(r.out_has("vessik runtime: loading BIOS from " + (in.dir.path() / "bios/vesbios.bin").string()))
        << r.out;
    EXPECT_TRUE(r.err_has("tty: VesBIOS")) << r.err;
    EXPECT_TRUE(fs::exists(in.dir.path() / "work" / "psx_last_run_report.json"));
}

// The memory cards and the keyboard bindings beside the program: missing files are created; a card
// file that exists but cannot be used is left alone, the player is warned once, and the game starts
// without that card.
TEST(StartupExit, CardsAndKeybindsBesideTheProgram) {
    struct Case {
        const char* label;
        bool card1_is_a_folder;
    };
    for (const Case c : {Case{"fresh folder", false}, Case{"card1.mcd is a folder", true}}) {
        Install in;
        if (c.card1_is_a_folder) in.dir.write("card1.mcd/keep.txt", "keep");
        const ChildRun r = in.run({"--headless", "--bios", in.bios.string(), "--disc", in.disc.string()});
        EXPECT_EQ(r.code, 0) << c.label << "\n" << r.err;  // the run ends at its last frame
        EXPECT_TRUE(r.out_has("vessik runtime: executing from PC=0xBFC00000")) << c.label << "\n" << r.out;
        const fs::path card1 = in.dir.path() / "card1.mcd";
        EXPECT_EQ(fs::file_size(in.dir.path() / "card2.mcd"), 131072u) << c.label;
        EXPECT_EQ(read_file(in.dir.path() / "card2.mcd").substr(0, 2), "MC") << c.label;
        if (c.card1_is_a_folder) {
            EXPECT_EQ(read_file(card1 / "keep.txt"), "keep") << c.label;
            EXPECT_TRUE(r.err_has("vessik: memory card 1: " + card1.string() + ": ")) << c.label << "\n" << r.err;
            EXPECT_TRUE(r.err_has("Memory card not loaded: A memory card could not be opened, so the game starts "
                                  "without it."))
                << c.label << "\n" << r.err;
            EXPECT_TRUE(r.err_has("\nCard 1: " + card1.string() + ": ")) << c.label << "\n" << r.err;
            EXPECT_FALSE(r.err_has("Card 2:")) << c.label << "\n" << r.err;
        } else {
            EXPECT_EQ(fs::file_size(card1), 131072u) << c.label;
            EXPECT_FALSE(r.err_has("Memory card not loaded")) << c.label << "\n" << r.err;
        }
        const std::string binds = read_file(in.dir.path() / "keybinds.ini");
        EXPECT_EQ(binds.rfind("# Vessik Keyboard Keybinds (keyboard -> DualShock).\n", 0), 0u) << c.label;
        EXPECT_TRUE(r.out_has("[Keybinds] Wrote " + (in.dir.path() / "keybinds.ini").string())) << c.label << "\n"
                                                                                             << r.out;
    }
}

// The native BIOS code runs only against the image it was generated from: any other file, given
// with --bios or found as the bundled bios/vesbios.bin, is refused before the guest starts.
TEST(StartupExit, OnlyTheBuiltImageBoots) {
    struct Case {
        const char* label;
        bool from_command_line;
        int change;  // -1 the built image as it is, -2 no file, -3 the image and 88 more bytes, else the byte changed
        const char* err;
        const char* refusal;
    };
    const Case cases[] = {
        {"one byte changed", true, 0x1234, "BIOS Mismatch: That BIOS (524288 bytes, CRC32 ", "bios_mismatch"},
        {"the advice", true, 0x1234,
         "\n\nThis build runs only its own BIOS, bios/vesbios.bin beside the program: leave out --bios.\n\nThe game "
         "cannot start with it.",
         "bios_mismatch"},
        {"longer file", true, -3, "BIOS Mismatch: That BIOS (524376 bytes, CRC32 ", "bios_mismatch"},
        {"bundled, as built", false, -1, "tty: VesBIOS", nullptr},
        {"bundled, one byte changed", false, 0x7FF52, "Bundled BIOS Missing: This build ships its own BIOS (VESBIOS)",
         "no_bios"},
        {"bundled, missing", false, -2, "Expected next to the executable:\nbios/vesbios.bin", "no_bios"},
    };
    for (const Case& c : cases) {
        Install in;
        std::string image = read_file(in.bios);
        if (c.change >= 0) image[size_t(c.change)] = char(image[size_t(c.change)] ^ 0x5A);
        if (c.change == -3) image += std::string(88, 'x');
        const fs::path file = c.from_command_line ? in.dir.path() / "other.bin" : in.dir.path() / "bios/vesbios.bin";
        if (c.change != -2) in.dir.write(fs::relative(file, in.dir.path()).string(), image);
        std::vector<std::string> args = {"--headless", "--disc", in.disc.string()};
        if (c.from_command_line) args.insert(args.end(), {"--bios", file.string()});
        const ChildRun r = in.run(args);
        EXPECT_EQ(r.code, c.refusal ? 1 : 0) << c.label << "\n" << r.err;
        EXPECT_TRUE(r.err_has(c.err)) << c.label << "\n" << r.err;
        if (c.refusal) {
            EXPECT_TRUE(r.err_has(std::string("vessik: start refused (") + c.refusal + ")")) << c.label << "\n" << r.err;
            EXPECT_FALSE(r.out_has("executing from PC")) << c.label << "\n" << r.out;
        } else {
            EXPECT_TRUE(r.err_has("tty: boot: VesBIOS")) << c.label << "\n" << r.err;
        }
    }
}

// --help and -h print the usage text, one line for each option of the command line and of the
// capture, and --version the build identity; either ends the process with 0 before anything starts.
TEST(CommandLineHelp, UsageAndVersionAnswerAndEnd) {
    const char* const options[] = {
        "--bios", "--disc", "--game", "--memcard-dir", "--renderer", "--window-title", "--headless",
        "--headless-opengl", "--hidden-window", "--launcher", "--no-launcher", "--launcher-disc-check", "--game-mode",
        "--no-game-mode", "--debug-port", "--replay", "--replay-verdict", "--replay-fast", "--netplay", "--net-slot",
        "--net-input-player", "--net-bind", "--net-peer", "--net-delay", "--net-session-id", "--netplay-query",
        "--audit-mod-plugins", "-h, --help", "--version", "--capture-out", "--capture-size", "--capture-from",
        "--capture-to", "--capture-every", "--capture-format", "--capture-wav", "--input-script", "--load-state",
        "--exit-at-frame", "--capture-save-state"};
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"--headless", "--disc", "x.iso", "--help"}}) {
        Install in;
        const ChildRun r = in.run(args);
        SCOPED_TRACE(args.back());
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out.rfind("Usage: whirlkart [OPTION]... [BIOS]\n", 0), 0u) << r.out;
        for (const char* o : options) {
            const std::string line = "\n  " + std::string(o) + " ";
            const size_t at = r.out.find(line);
            EXPECT_NE(at, std::string::npos) << o;
            EXPECT_EQ(r.out.find(line, at + 1), std::string::npos) << o << " has one line";
        }
        EXPECT_EQ(r.err, "") << "nothing started";
        EXPECT_FALSE(fs::exists(in.dir.path() / "psx_last_run_report.json"));
    }
    Install in;
    const ChildRun v = in.run({"--version"});
    EXPECT_EQ(v.code, 0);
    const std::string head = "whirlkart ", mid = " (execution ENHANCED, build identity ";
    ASSERT_EQ(v.out.rfind(head, 0), 0u) << v.out;
    const size_t at = v.out.find(mid);
    ASSERT_NE(at, std::string::npos) << v.out;
    const std::string identity = v.out.substr(at + mid.size());
    EXPECT_EQ(identity.size(), 64u + 2) << v.out;
    EXPECT_EQ(identity.find_first_not_of("0123456789abcdef"), 64u) << v.out;
    EXPECT_EQ(identity.substr(64), ")\n");
    EXPECT_EQ(v.err, "");
}

// A disc whose boot program jumps to an address that holds no code: with the fail-fast stop off,
// the guest run returns there.
TEST(StartupExit, ReturnedGuestRunWritesAnExitTraceThatParses) {
    Install in;
    disc_fixtures::Bytes exe(2048 + 2048);
    const char magic[] = "PS-X EXE";
    std::copy(magic, magic + 8, exe.begin());
    const uint32_t header[] = {0x80010000, 0, 0x80010000, 2048};
    const uint32_t code[] = {0x3C081F00, 0x01000008, 0};  // lui t0, 0x1F00; jr t0; nop
    for (size_t i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b) exe[0x10 + 4 * i + size_t(b)] = uint8_t(header[i] >> (8 * b));
    for (size_t i = 0; i < 3; ++i)
        for (int b = 0; b < 4; ++b) exe[2048 + 4 * i + size_t(b)] = uint8_t(code[i] >> (8 * b));
    const std::string cnf = "BOOT = cdrom:\\SLUS_000.00;1\nTCB = 4\nEVENT = 10\n";
    disc_fixtures::write_bytes(in.disc, disc_fixtures::iso_from_files({{"SYSTEM.CNF", {cnf.begin(), cnf.end()}},
                                                                       {"SLUS_000.00", exe}},
                                                                      "RETURNS"));
    in.dir.write("game.toml", kGameToml);
    const ChildRun r = in.run({"--headless", "--bios", in.bios.string(), "--disc", in.disc.string(), "--game",
                               "game.toml", "--exit-at-frame", "1000"},
                              "PSX_FAIL_FAST_UNKNOWN_DISPATCH=0");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(r.out_has("vessik runtime: execution completed, PC=0x")) << r.out;
    const std::string trace = read_file(in.dir.path() / "psx_cps_exit_trace.json");
    JsonChecker json{trace};
    EXPECT_TRUE(json.document()) << trace;
    EXPECT_NE(trace.find("\"tail\": [\n  ],"), std::string::npos);  // an empty function trace
    size_t entries = 0;
    for (size_t at = trace.find("\"addr\""); at != std::string::npos; at = trace.find("\"addr\"", at + 1)) ++entries;
    EXPECT_EQ(entries, 40u);
    // The session started, so the report written at exit shows no refusal.
    const std::string report = read_file(in.dir.path() / "psx_last_run_report.json");
    EXPECT_NE(report.find("\"reason\": \"atexit\""), std::string::npos) << report.substr(0, 400);
    EXPECT_NE(report.find("\"start_refused\": null,"), std::string::npos) << report.substr(0, 2000);
}

// Two broken starts in a row keep both broken files: the second takes the next free name, and the
// message names the file actually written.
TEST(SettingsSetAside, TwoBrokenStartsKeepBothCopies) {
    Install in;
    const std::vector<std::string> broken = {"[video\nrenderer = 'software'\n", "[audio]\nvolume = \n"};
    const std::vector<std::string> names = {"settings.toml.bad", "settings.toml.bad.1"};
    for (size_t i = 0; i < broken.size(); ++i) {
        in.dir.write("settings.toml", broken[i]);
        const ChildRun r = in.run({"--headless", "--bios", (in.dir.path() / "missing.bin").string()});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.err_has("Settings file ignored")) << r.err;
        EXPECT_TRUE(r.err_has("The broken file was preserved as:\n" + (in.dir.path() / names[i]).string() + "\n"))
            << r.err;
        EXPECT_FALSE(fs::exists(in.dir.path() / "settings.toml"));
    }
    for (size_t i = 0; i < broken.size(); ++i) EXPECT_EQ(read_file(in.dir.path() / names[i]), broken[i]) << names[i];
}

// A folder where settings.toml belongs is not a broken file: the start is refused with the reason and
// nothing is renamed.
TEST(SettingsSetAside, AFolderNamedSettingsTomlRefusesTheStart) {
    Install in;
    in.dir.write("settings.toml/inside.txt", "the player's own");
    const ChildRun r = in.run({"--headless", "--bios", in.bios.string(), "--disc", in.disc.string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err_has("vessik: " + (in.dir.path() / "settings.toml").string() + " is a folder, not a settings "
                          "file\n")) << r.err;
    EXPECT_TRUE(r.err_has("vessik: start refused (settings_folder)")) << r.err;
    EXPECT_FALSE(r.err_has("legacy player settings")) << r.err;
    EXPECT_FALSE(r.out_has("executing from PC")) << r.out;
    EXPECT_EQ(read_file(in.dir.path() / "settings.toml" / "inside.txt"), "the player's own");
    EXPECT_FALSE(fs::exists(in.dir.path() / "settings.toml.bad"));
}

// Every way settings.toml can be unusable is told as what it is, the file is kept under ".bad" and
// the start goes on without it (here to the missing BIOS, the first refusal after the settings).
TEST(StartupExit, UnusableSettingsFileIsToldAsWhatItIs) {
    const struct Case {
        const char* label;
        std::function<void(TempDir&)> make;
        std::vector<std::string> told;  // on standard error
        const char* not_told;
    } cases[] = {
        {"syntax error",
         [](TempDir& d) { d.write("settings.toml", "[audio]\nvolume = \n"); },
         {"settings.toml has a TOML syntax error, so ALL settings", "TOML syntax error in ",
          "Fix the syntax error and restore the file"},
         "unexpected error"},
        {"a table name holding a number",
         [](TempDir& d) { d.write("settings.toml", "settings_format = 2\nvideo = 1\n"); },
         {"settings.toml holds a value where a table such as [video] belongs, so ALL settings", "video = 1",
          "Fix or restore the file"},
         "syntax error"},
    };
    for (const Case& c : cases) {
        Install in;
        c.make(in.dir);
        const ChildRun r = in.run({"--headless", "--bios", (in.dir.path() / "missing.bin").string()});
        EXPECT_EQ(r.code, 1) << c.label;
        EXPECT_TRUE(r.err_has("start refused (no_bios)")) << c.label << "\n" << r.err;
        for (const std::string& line : c.told) EXPECT_TRUE(r.err_has(line)) << c.label << ": " << line << "\n" << r.err;
        EXPECT_FALSE(r.err_has(c.not_told)) << c.label << "\n" << r.err;
        EXPECT_TRUE(r.err_has("The broken file was preserved as:\n" + (in.dir.path() / "settings.toml.bad").string()))
            << c.label << "\n" << r.err;
        EXPECT_FALSE(fs::exists(in.dir.path() / "settings.toml")) << c.label;
        EXPECT_TRUE(fs::exists(in.dir.path() / "settings.toml.bad")) << c.label;
    }
}

// settings.toml linked to itself is told as a file that could not be read, with the system's
// reason, and the link is kept aside like any unusable settings file; the start goes on without it.
TEST(SettingsSetAside, ASettingsFileLinkedToItselfIsToldAndKept) {
    Install in;
    fs::create_symlink("settings.toml", in.dir.path() / "settings.toml");
    const ChildRun r = in.run({"--headless", "--bios", (in.dir.path() / "missing.bin").string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err_has("start refused (no_bios)")) << r.err;
    EXPECT_TRUE(r.err_has("settings.toml could not be read, so ALL settings")) << r.err;
    EXPECT_TRUE(r.err_has("cannot read " + (in.dir.path() / "settings.toml").string() + ": " + std::strerror(ELOOP)))
        << r.err;
    EXPECT_TRUE(r.err_has("The broken file was preserved as:\n" + (in.dir.path() / "settings.toml.bad").string()))
        << r.err;
    EXPECT_TRUE(fs::is_symlink(in.dir.path() / "settings.toml.bad"));
}

// A cue sheet whose FILE is missing is replaced by the image of the same stem beside it: the start
// says which file it mounts instead, and why, before it goes on with it.
TEST(CueFallback, TheStartSaysWhichFileIsMountedInstead) {
    Install in;
    in.dir.write("disc.cue", "FILE \"disc (Track 1).bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    const ChildRun r =
        in.run({"--headless", "--bios", in.bios.string(), "--disc", (in.dir.path() / "disc.cue").string()});
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string line =
        "Cue Sheet Not Used: The cue sheet \"disc.cue\" does not resolve to a usable BINARY payload; falling back to "
        "\"disc.iso\". CD audio tracks described by the cue will not be available. The sheet references files that are "
        "not next to it: \"disc (Track 1).bin\". To play from the cue sheet, it must name BINARY track files that "
        "lie next to it; else choose the image itself.\n";
    EXPECT_TRUE(r.err_has(line)) << r.err;
    EXPECT_EQ(r.err.find(line), r.err.rfind(line)) << "told once";
}

TEST(StartupExit, SettingsNameTheBiosWhenTheCommandLineDoesNot) {
    Install in;
    in.dir.write("settings.toml", "[bios]\npath = 'bios.bin'\n");
    const ChildRun r = in.run({"--headless", "--disc", in.disc.string()});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out_has("vessik runtime: loading BIOS from " + in.bios.string())) << r.out << r.err;
}

// The manifests under the roots must declare every plugin the program registers (here the built-in
// plugins and the game's modules); a manifest that cannot be read is an error of its own.
TEST(StartupExit, PluginAudit) {
    Install in;
    std::string manifest =
        "format_version = 14\nid = \"rec\"\nversion = \"1.0.0\"\nname = \"Rec\"\n[[target]]\ngame_id = \"*\"\n"
        "[[feature]]\nid = \"rec\"\nname = \"Rec\"\n";
    for (const char* id : {"psx.playable-replays", "psx.cd-speed", "psx.fast-loading", "psx.debug-server", "psx.bezel",
                           "psx.8mb-ram", "psx.hd-textures", "wkrt.widescreen", "wkrt.challenge", "wkrt.zoom"})
        manifest += std::string("[[plugin]]\nfeature = \"rec\"\nid = \"") + id + "\"\n";
    in.dir.write("mods/a/manifest.toml", manifest);
    std::string future = manifest;
    future.replace(future.find("= 14"), 4, "= 15");
    in.dir.write("future/manifest.toml", future);
    in.dir.write("bad/manifest.toml", "plugins = [\n");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out;
    };
    const Case cases[] = {
        {{"--audit-mod-plugins"}, 1, "mod plugin audit: 0 manifest(s), 0 declared id(s), "},
        {{"--audit-mod-plugins"}, 1, "  UNDECLARED (can never run): psx.playable-replays\n"},
        {{"--audit-mod-plugins", "mods", "--bios", "x"}, 0, "mod plugin audit: 1 manifest(s), 10 declared id(s), "},
        {{"--audit-mod-plugins", "mods", "future"}, 1, "  manifest error: future/manifest.toml: unsupported format_version\n"},
        {{"--audit-mod-plugins", "mods", "bad"}, 1, "  manifest error: bad/manifest.toml: "},
        {{"--audit-mod-plugins", "file-not-there"}, 1, "  manifest error: file-not-there: not a directory"},
    };
    for (const Case& c : cases) {
        const ChildRun r = in.run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.size();
        EXPECT_TRUE(r.out_has(c.out)) << r.out;
        EXPECT_TRUE(r.out_has(c.code == 0 ? "mod plugin audit: PASS" : "mod plugin audit: FAIL")) << r.out;
        EXPECT_EQ(r.out.find("UNDECLARED") == std::string::npos, c.args.size() > 1 && c.args[1] == "mods") << r.out;
    }
}

}  // namespace

namespace {

TEST(StartupExit, GameConfigSetsTheTextImageAndTheCycleScale) {
    struct Case {
        std::string load, size, extra;
        std::string out, err;
    };
    const Case cases[] = {
        {"80010000", "50000", "", "overlay_region_floor = 0x60000 (game text end), text_image_lo = 0x10000", ""},
        {"80020000", "50000", "[timing]\nguest_cycle_scale = 4\n",
         "overlay_region_floor = 0x70000 (game text end), text_image_lo = 0x20000",
         "[timing] guest_cycle_scale 4 (instructions charge 1/4"},
        {"80020000", "50000", "[runtime]\noverlay_region_floor = '80100000'\n",
         "overlay_region_floor = 0x100000 (game text end)", ""},
        {"80010000", "1000", "[runtime]\nidle_skip = true\nidle_skip_store_counters = true\n",
         "vessik: idle_skip enabled\nvessik: idle_skip store-counter loops on, 0 audited site(s) -- none listed, so "
         "nothing is skipped\n",
         ""},
        {"80010000", "1000", "[runtime]\nidle_skip = true\nidle_skip_poll_sites = ['80011000', '80012000']\n",
         "vessik: idle_skip enabled\nvessik: idle_skip poll waits on, 2 audited site(s)\n", ""},
        {"80010000", "1000", "[controller]\nexperimental_jogcon_force_feedback = true\n",
         "vessik: EXPERIMENTAL JogCon force feedback on by the title's default", ""},
    };
    for (const Case& c : cases) {
        Install in;
        in.dir.write("game.toml", "[game]\nname = 'Whirlkart'\nid = 'SLUS_000.00'\nexe = 'SLUS_000.00'\n"
                                  "load_address = '" + c.load + "'\nentry_pc = '" + c.load + "'\ntext_size = '" +
                                      c.size + "'\nstack_base = '801FFFF0'\n[recompiler]\nseeds = 's'\n" + c.extra);
        const ChildRun r = in.run({"--headless", "--bios", in.bios.string()});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.out_has(c.out)) << r.out << r.err;
        if (!c.err.empty()) {
            EXPECT_TRUE(r.err_has(c.err)) << r.err;
        }
        EXPECT_TRUE(r.err_has("vessik: start refused (no_disc)")) << r.err;
    }
}

}  // namespace

namespace {

TEST(StartupExit, LauncherDiscCheck) {
    Install in;
    std::string iso(20 * 2048, '\0');
    in.dir.write("zeros.iso", iso);
    iso.replace(16 * 2048, 7, "\x01" "CD001\x01");
    in.dir.write("good.iso", iso);
    struct Case {
        std::string disc;
        int code;
        std::string line;
    };
    const Case cases[] = {
        {"good.iso", 0, "verdict=1 iso=1 handoff=0 crc_required=0"},
        {"zeros.iso", 1, "verdict=3 iso=0"},       // no volume descriptor: refused
        {"missing.iso", 1, "verdict=3 iso=0"},
    };
    for (const Case& c : cases) {
        const ChildRun r = in.run({"--launcher-disc-check", "--disc", (in.dir.path() / c.disc).string()});
        EXPECT_EQ(r.code, c.code) << c.disc << r.out;
        EXPECT_TRUE(r.out_has("launcher-disc-check expected= serial= " + c.line)) << r.out;
    }
}

}  // namespace

namespace {

// Game configurations that name the serial of the disc they need.
std::string game_needing(const std::string& id) {
    std::string toml = kGameToml;
    toml.replace(toml.find("SLUS_000.00"), 11, id);
    return toml;
}

TEST(StartupExit, DiscLaunchWrongSerialIsRefused) {
    Install in;
    in.dir.write("game.toml", kGameToml);  // needs SLUS_000.00
    const fs::path iso = in.dir.write_bytes("fixture.iso", disc_fixtures::iso_image());  // carries SLUS-00001
    const ChildRun r = in.run({"--headless", "--bios", in.bios.string(), "--disc", iso.string()});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_TRUE(r.err_has("Disc verification failed: This disc is SLUS-00001. This build needs SLUS-00000.\n")) << r.err;
    EXPECT_TRUE(r.err_has("vessik: start refused (wrong_disc)")) << r.err;
    EXPECT_FALSE(r.out_has("executing from PC")) << r.out;
}

TEST(StartupExit, DiscLaunchCheckOfTheFixtureDisc) {
    Install in;
    in.dir.write("game.toml", game_needing("SLUS_000.01"));
    const fs::path iso = in.dir.write_bytes("fixture.iso", disc_fixtures::iso_image());
    const ChildRun good = in.run({"--launcher-disc-check", "--disc", iso.string()});
    EXPECT_EQ(good.code, 0) << good.out << good.err;
    EXPECT_TRUE(good.out_has("launcher-disc-check expected=SLUS_000.01 serial=SLUS-00001 verdict=1 iso=1 handoff=0 "
                             "crc_required=0 config="))
        << good.out;
    in.dir.write("game.toml", game_needing("SLUS_000.02"));
    const ChildRun wrong = in.run({"--launcher-disc-check", "--disc", iso.string()});
    EXPECT_EQ(wrong.code, 1) << wrong.out;
    EXPECT_TRUE(wrong.out_has("serial=SLUS-00001 verdict=3 iso=1 handoff=0")) << wrong.out;
}

TEST(StartupExit, DiscLaunchRemembersTheDiscButTheCommandLineDecidesAlone) {
    Install in;
    in.dir.write("game.toml", game_needing("SLUS_000.01"));
    in.dir.write_bytes("fixture.iso", disc_fixtures::iso_image());
    in.dir.write("disc.cfg", "fixture.iso\n");  // relative to the program's folder
    const ChildRun remembered = in.run({"--headless", "--bios", in.bios.string()});
    EXPECT_TRUE(remembered.out_has("vessik: disc region NTSC-U (serial SLUS-00001)")) << remembered.out << remembered.err;
    EXPECT_TRUE(remembered.out_has("executing from PC")) << remembered.out;
    const std::string cnf = "BOOT = cdrom:SLUS_000.09;1\n";
    const fs::path other = in.dir.write_bytes(
        "other.iso",
        disc_fixtures::iso_from_files({{"SYSTEM.CNF", disc_fixtures::Bytes(cnf.begin(), cnf.end())}}, "OTHER"));
    const ChildRun named = in.run({"--headless", "--bios", in.bios.string(), "--disc", other.string()});
    EXPECT_EQ(named.code, 1);
    EXPECT_TRUE(named.err_has("Disc verification failed: This disc is SLUS-00009. This build needs SLUS-00001."))
        << named.err;
    EXPECT_TRUE(named.err_has("vessik: start refused (wrong_disc)")) << named.err;
}

TEST(StartupExit, DiscLaunchPalRegionLine) {
    Install in;
    in.dir.write("game.toml", game_needing("SLES_000.07"));
    const std::string cnf = "BOOT = cdrom:\\SLES_000.07;1\r\n";
    const fs::path iso = in.dir.write_bytes(
        "pal.iso", disc_fixtures::iso_from_files({{"SYSTEM.CNF", disc_fixtures::Bytes(cnf.begin(), cnf.end())},
                                                  {"SLES_000.07", disc_fixtures::boot_exe_bytes()}},
                                                 "PAL"));
    const ChildRun r = in.run({"--headless", "--bios", in.bios.string(), "--disc", iso.string()});
    EXPECT_TRUE(r.out_has("vessik: disc region PAL (serial SLES-00007)\n")) << r.out << r.err;
    EXPECT_TRUE(r.out_has("vessik: text image guard armed (0x80010000..0x80010800, disc SLES_000.07)\n")) << r.out;
    EXPECT_TRUE(r.out_has("executing from PC")) << r.out;
}

TEST(StartupExit, LoadSlotFromTheEnvironment) {
    struct Case {
        const char* value;
        std::string out, err;
    };
    const Case cases[] = {
        {"12", "", "vessik: PSX_LOAD_SLOT=12 ignored (expected 0..11)"},
        {"-1", "", "vessik: PSX_LOAD_SLOT=-1 ignored (expected 0..11)"},
        {"3x", "", "vessik: PSX_LOAD_SLOT=3x ignored (expected 0..11)"},
        // Staged whether or not the slot has a file; the load then fails at the first safe point.
        {"11", "vessik: PSX_LOAD_SLOT=11 staged", "savestate: LOAD FAILED slot 11"},
    };
    for (const Case& c : cases) {
        Install in;
        in.dir.write("game.toml", kGameToml);
        const ChildRun r = in.run({"--headless", "--bios", in.bios.string(), "--disc", in.disc.string()},
                                  std::string("PSX_LOAD_SLOT=") + c.value);
        EXPECT_EQ(r.code, 0);
        EXPECT_TRUE(r.err_has(c.err)) << c.value << "\n" << r.err;
        if (!c.out.empty()) {
            EXPECT_TRUE(r.out_has(c.out)) << c.value << "\n" << r.out;
        }
    }
    Install in;  // an empty value is ignored silently
    in.dir.write("game.toml", kGameToml);
    const ChildRun r = in.run({"--headless", "--bios", in.bios.string(), "--disc", in.disc.string()}, "PSX_LOAD_SLOT=");
    EXPECT_FALSE(r.err_has("PSX_LOAD_SLOT")) << r.err;
}

}  // namespace

namespace {

TEST(StartupExit, PlayerLookSettingsAndTheirLegacyRules) {
    struct Case {
        std::string settings, env;
        std::string out, err;
    };
    const Case cases[] = {
        {"[video]\nfov_scale = 8.0001\n", "", "", "vessik: settings.toml [video] fov_scale 8.0001 ignored"},
        {"[video]\nfov_scale = 8.0\n", "", "", ""},
        {"", "PSX_GTE_FOV_SCALE=2x", "", "vessik: PSX_GTE_FOV_SCALE=\"2x\" ignored (must be a number > 0 and <= 8)"},
        {"[video]\naspect_ratio = '16:9'\n", "",
         "vessik: widescreen is mod-owned on PSX; clamping display aspect 16:9 -> 4:3", ""},
        {"[video]\nauto_skip_fmv = true\n", "", "vessik: Skip FMVs is mod-owned on PSX", ""},
        {"[video]\nturbo_loads = true\n", "", "[video] turbo_loads = true is DEPRECATED and ignored", ""},
        // The rows act in their order: the stale turbo_loads key is reported before the dropped boot lines.
        {"[video]\nturbo_loads = true\nfast_boot = true\n", "",
         "The stale key is dropped on the next settings save.\nvessik: settings.toml holds fast_boot/bios_hle lines",
         ""},
    };
    for (const Case& c : cases) {
        Install in;
        if (!c.settings.empty()) {
            const bool legacy = c.settings.find("fast_boot") != std::string::npos;  // a file before format 2
            in.dir.write("settings.toml", (legacy ? "" : "settings_format = 2\n") + c.settings);
        }
        const ChildRun r = in.run({"--headless", "--bios", (in.dir.path() / "missing.bin").string()}, c.env);
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(r.out_has(c.out)) << c.settings << c.env << "\n" << r.out;
        EXPECT_TRUE(r.err_has(c.err)) << c.settings << c.env << "\n" << r.err;
        if (c.err.empty()) {
            EXPECT_FALSE(r.err_has("ignored (must")) << r.err;
        }
    }
}

}  // namespace

namespace {

// The idle-skip and BIOS HLE lines of a headless run that reaches the guest start.
TEST(StartupExit, IdleSkipAndBiosHleLines) {
    const std::string lle = "vessik: bios_backend=LLE (recompiled BIOS)  bios_boot=LLE (real intro)  image=VESBIOS\n";
    const std::string no_tier =
        "vessik: bios_hle kernel-call tier unavailable on VESBIOS (no DeliverEvent anchor); kernel calls stay LLE\n";
    const std::string skip =
        "vessik: bios_backend=LLE (recompiled BIOS)  bios_boot=HLE (shell skipped)  image=VESBIOS\n";
    struct Case {
        std::string runtime, env;
        std::vector<std::string> out;
        std::string absent;
    };
    const Case cases[] = {
        {"", "PSX_IDLE_SKIP=1", {"vessik: idle_skip enabled (environment override)\n", skip}, "idle_skip store-counter"},
        {"idle_skip = true\nidle_skip_store_counters = true\n", "PSX_IDLE_SKIP=0 PSX_IDLE_SKIP_EXT=1",
         {"vessik: idle_skip disabled (environment override)\n"}, "idle_skip store-counter"},
        {"idle_skip = true\n", "PSX_IDLE_SKIP_EXT=1",
         {"vessik: idle_skip enabled\nvessik: idle_skip store-counter loops on (environment override), 0 audited "
          "site(s) -- none listed, so nothing is skipped\n"},
         ""},
        // The built-in image has a shell entry anchor but no DeliverEvent anchor: the shell is
        // skipped and the kernel-call tier is reported unavailable (bios_hle is on by default).
        {"", "", {no_tier + skip}, "boot-skip unavailable"},
        {"bios_hle = false\nfast_boot = true\n", "", {skip}, "kernel-call tier"},
        {"bios_hle = false\n", "PSX_BIOS_HLE=1 PSX_BIOS_HLE_KEEP_INTRO=1", {no_tier + lle}, "boot-skip unavailable"},
        {"bios_hle = true\n", "PSX_BIOS_HLE=0", {lle}, "unavailable"},
    };
    for (const Case& c : cases) {
        Install in;
        in.dir.write("game.toml", kGameToml + "[runtime]\n" + c.runtime);
        const ChildRun r =
            in.run({"--headless", "--bios", in.bios.string(), "--disc", in.disc.string(), "--game", "game.toml"}, c.env);
        EXPECT_EQ(r.code, 0) << r.err;  // the run ends at its last frame
        for (const std::string& line : c.out) EXPECT_TRUE(r.out_has(line)) << c.runtime << c.env << "\n" << r.out;
        if (!c.absent.empty()) {
            EXPECT_FALSE(r.out_has(c.absent)) << c.runtime << c.env << "\n" << r.out;
        }
        EXPECT_TRUE(r.out_has("vessik runtime: executing from PC=0xBFC00000")) << r.out;
    }
}

}  // namespace

namespace {

// More sites than the run-time stores keep: their messages show that start-up handed the tables over.
TEST(StartupExit, GameConfigSiteTablesReachTheirStores) {
    std::string bias = "[widescreen.cull]\nbias_sites = [", clamps;
    char address[16];
    for (int i = 0; i < 257; ++i) {
        std::snprintf(address, sizeof address, "'%08X'", 0x80020000u + 4u * unsigned(i));
        bias += std::string(i ? ", " : "") + address;
        clamps += std::string("[[draw_distance.clamp]]\naddress = ") + address + "\nexpected = '24A40010'\nreg = 5\n"
                  "max = 9\n";
    }
    Install in;
    in.dir.write("game.toml", kGameToml + bias + "]\n" + clamps);
    const ChildRun r = in.run({"--headless", "--bios", in.bios.string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err_has("[widescreen] bias_sites: 257 sites exceed the interpreter cap of 256")) << r.err;
    EXPECT_TRUE(r.err_has("vessik: [[draw_distance.clamp]] lists 257 sites; keeping the first 256\n")) << r.err;
    EXPECT_TRUE(r.err_has("vessik: start refused (no_disc)")) << r.err;
}

TEST(StartupExit, DiscSpeedLine) {
    struct Case {
        std::string runtime;
        std::string line;  // empty: no disc speed line
    };
    const Case cases[] = {
        {"disc_speed = '4x'\n", "vessik: disc speed divisor=4 (applied post-BIOS, instant budget 32/frame)\n"},
        {"disc_speed = '2x'\n", "vessik: disc speed divisor=2 (applied post-BIOS, instant budget 32/frame)\n"},
        {"disc_speed = 'instant'\ninstant_max_per_frame = 64\n",
         "vessik: disc speed divisor=0 (applied post-BIOS, instant budget 64/frame)\n"},
        {"disc_speed = '8x'\n", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        Install in;
        in.dir.write("game.toml", kGameToml + "[runtime]\n" + c.runtime);
        const ChildRun r = in.run({"--headless", "--bios", in.bios.string(), "--disc", in.disc.string()});
        EXPECT_TRUE(r.out_has("vessik runtime: executing from PC=0xBFC00000")) << c.runtime << r.out << r.err;
        if (c.line.empty())
            EXPECT_FALSE(r.out_has("vessik: disc speed")) << c.runtime << r.out;
        else
            EXPECT_TRUE(r.out_has(c.line)) << c.runtime << r.out;
    }
}

// Each warm CD route of the game configuration is registered with the drive once it is up.
TEST(StartupExit, WarmCdRouteLines) {
    Install in;
    in.dir.write("game.toml", kGameToml +
                                  "[[runtime.warm_cd_routes]]\narm_lba = 1000\nlbas = [2000, 3000]\n"
                                  "instant_max_per_frame = 64\n"
                                  "[[runtime.warm_cd_routes]]\narm_lba = 24\nlbas = [25]\n");
    const ChildRun r = in.run({"--headless", "--bios", in.bios.string(), "--disc", in.disc.string()});
    EXPECT_TRUE(r.out_has("vessik: warm CD route armed at LBA 1000 (2 entries, 64 sectors/frame)\n")) << r.out << r.err;
    EXPECT_TRUE(r.out_has("vessik: warm CD route armed at LBA 24 (1 entries, 32 sectors/frame)\n")) << r.out;
}

}  // namespace

// With the overlay cache on, the start-up worker arms automatic compilation with the toolchain
// staged beside the program; a compiler.txt naming a compiler that is not there refuses the start.
TEST(StartupExit, OverlayCacheArmsTheStagedToolchainOrRefusesTheStart) {
    Install in;
    std::string toml = kGameToml;
    toml.insert(toml.find("[recompiler]"), "[runtime]\noverlay_cache = true\n");
    in.dir.write("game.toml", toml);
    const fs::path tc = in.dir.path() / "overlay_toolchain";
    in.dir.write("overlay_toolchain/python/bin/python3", "");
    in.dir.write("overlay_toolchain/compiler.txt", "");
    const std::vector<std::string> args = {"--headless", in.bios.string(), "--disc", in.disc.string(), "--game",
                                           "game.toml"};
    const std::string env = "-u PSX_OVERLAY_CAPTURES -u PSX_OVERLAY_CAPTURE_ROOT -u PSX_OVERLAY_AUTOCOMPILE_CMD "
                            "-u PSX_OVERLAY_AUTOCOMPILE_OFF -u PSX_OVERLAY_BACKEND";
    ChildRun r = in.run(args, env);
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string captures = (in.dir.path() / "overlay_captures.json").string();
    EXPECT_TRUE(r.out_has("vessik: additive overlay capture store = " + captures + " (+ .d history)\n")) << r.out;
    EXPECT_TRUE(r.out_has("vessik: gcc tier using bundled toolchain (" + tc.string() + ") with gcc from PATH\n"))
        << r.out;
    EXPECT_TRUE(r.out_has("vessik: overlay autocompile enabled (gcc); cache=" + (in.dir.path() / "cache").string() +
                          "; captures=" + captures + "\n"))
        << r.out;
    // The session's end tells how much ran compiled: here nothing, with no module in the cache.
    EXPECT_TRUE(r.out_has("vessik: overlay: native=0 interpreted=")) << r.out;
    EXPECT_TRUE(r.out_has(" modules=0\n")) << r.out;

    // A start refused after the worker has set up the capture store still ends (the time limit
    // turns a hang into a failure).
    r = in.run({"--headless", "--bios", (in.dir.path() / "missing.bin").string(), "--disc", in.disc.string(), "--game",
                "game.toml"},
               env + " timeout 20");
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_TRUE(r.err_has("vessik: start refused (no_bios)\n")) << r.err;

    in.dir.write("overlay_toolchain/compiler.txt", "clang/bin/clang\n");
    r = in.run(args, env);
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_TRUE(r.err_has("vessik: overlay cache init failed: bundled overlay compiler is missing: " +
                          (tc / "clang/bin/clang").string() + "\n"))
        << r.err;
    EXPECT_FALSE(r.out_has("overlay autocompile enabled")) << r.out;
}

// game.toml's content negotiation puts the player's enabled mods into the room's match
// capabilities (the start message a lobby host publishes), so that guests can run the same plan;
// without it a room carries no mod plan and every match runs without mods.
TEST(ContentNegotiation, TheGamesChoiceDecidesWhetherARoomCarriesTheModPlan) {
    Install in;
    in.dir.write("mods/installed/look/1.0.0/manifest.toml",
                 "format_version = 14\nid = \"look\"\nversion = \"1.0.0\"\nname = \"Look\"\n[[target]]\n"
                 "game_id = \"*\"\n[[feature]]\nid = \"crt\"\nname = \"CRT\"\n");
    in.dir.write("mods/state.toml", "format_version = 2\n[[package]]\nid = \"look\"\nenabled = true\n[[feature]]\n"
                                    "package_id = \"look\"\nid = \"crt\"\nenabled = true\n");
    in.dir.write("q.json",
                 "{\"handoff_query\":\"identity\",\"handoff_disc\":" + nlohmann::json(in.disc.string()).dump() + "}");
    const struct {
        const char* netplay;  // the [netplay] table of game.toml
        bool plan;
    } cases[] = {{"content_negotiation = true\n", true}, {"content_negotiation = false\n", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.netplay);
        in.dir.write("game.toml", kGameToml + "[netplay]\n" + c.netplay);
        const ChildRun r = in.run({"--bios", in.bios.string(), "--netplay-query", (in.dir.path() / "q.json").string()});
        ASSERT_EQ(r.code, 0) << r.err;
        const nlohmann::json caps =
            nlohmann::json::parse(read_file(in.dir.path() / "q.json.answer")).at("start").at("match_caps");
        ASSERT_EQ(caps.contains("mods"), c.plan) << caps.dump();
        if (c.plan) {
            EXPECT_EQ(caps.at("mods").at(0).at("id"), "look");
            EXPECT_EQ(caps.at("mods").at(0).at("feats"), "crt");
            EXPECT_EQ(caps.at("mod_plan_fp").get<std::string>().size(), 64u);
        }
    }
}

// --netplay-query answers the query file into "<file>.answer" in place of the launcher window and
// ends with the answer's result: an unknown question gets "unknown query", the identity question the
// disc's verdict and the lobby messages, and an answer that cannot be written ends with 1.
TEST(NetplayQueryCommand, AnswersTheQueryFileInPlaceOfTheLauncher) {
    Install in;
    const auto ask = [&](const std::string& name, const std::string& query) {
        in.dir.write(name, query);
        return in.run({"--netplay-query", (in.dir.path() / name).string()});
    };

    ChildRun r = ask("unknown.json", "{\"handoff_query\":\"weather\"}");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(r.err_has("does not have")) << r.err;
    EXPECT_EQ(read_file(in.dir.path() / "unknown.json.answer"),
              "{\"v\":1,\"engine\":\"vessik\",\"handoff\":1,\"error\":\"unknown query\"}\n");

    r = ask("identity.json", "{\"handoff_query\":\"identity\",\"handoff_disc\":" +
                                 nlohmann::json(in.disc.string()).dump() + "}");
    EXPECT_EQ(r.code, 0) << r.err;
    const nlohmann::json answer = nlohmann::json::parse(read_file(in.dir.path() / "identity.json.answer"));
    EXPECT_EQ(answer.at("v"), 1);
    EXPECT_EQ(answer.at("engine"), "vessik");
    EXPECT_TRUE(answer.at("join_fields").at("disc_fp").is_string());
    EXPECT_TRUE(answer.at("disc_ok").is_boolean());
    EXPECT_TRUE(answer.at("disc_detail").is_string());
    EXPECT_TRUE(answer.at("ready").is_object()) << answer.dump();
    EXPECT_TRUE(answer.at("start").is_object()) << answer.dump();
    EXPECT_FALSE(answer.contains("error"));

    r = in.run({"--netplay-query", (in.dir.path() / "missing" / "q.json").string()});
    EXPECT_EQ(r.code, 1) << "no answer could be written";
    EXPECT_FALSE(fs::exists(in.dir.path() / "missing"));
}
