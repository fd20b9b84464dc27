// command_line.cpp — the start options and start flags (see command_line.h).
#include "runtime/host/command_line.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "runtime/config/env/env_switches.h"
#include "runtime/platform/environment.h"
#include "runtime/ui/capture.h"
#include "runtime/ui/host_keymap.h"
#include "vessik_build_identity.h"

extern "C" {
// Turns the process arguments into `StartOptions` and the global start flags. `parse_command_line`
// walks the arguments once: each is looked up in `kOptions`, whose row writes its result through a
// `Pass`, and what the table does not know goes to the capture parser, then becomes the BIOS path
// or a warning. Environment switches and capture runs are applied after the walk, because they
// depend on what the arguments set. The usage text is printed from the same table, so a new row
// extends the parser and the help together.
int g_headless = 0;
int g_headless_opengl = 0;
int g_hidden_window = 0;
// The replay paths point straight into argv and are not copied; null means the option was not
// given.
const char* g_replay_cli_path = nullptr;
const char* g_replay_cli_verdict = nullptr;
bool g_replay_cli_fast = false;
}

bool s_start_interactive = true;

namespace {

// The error_code overload keeps a failing lookup from throwing, so a path that cannot be queried
// simply counts as missing. Folders count as existing, which `--memcard-dir` needs.
bool exists_quietly(const std::string& text) {
    std::error_code ec;
    const auto st = std::filesystem::status(text, ec);
    return !ec && st.type() != std::filesystem::file_type::not_found &&
           st.type() != std::filesystem::file_type::none;
}

// An empty string is fine here: s[0] is then the terminator, and the second character is not read.
bool starts_with_two_hyphens(const char* s) { return s[0] == '-' && s[1] == '-'; }

// Rejoins a path that a shell split at its spaces: the longest run of arguments after i, joined by
// single spaces, that names an existing file or folder; else argument i + 1 alone.
const char* read_path_value(int argc, char** argv, int& i, ArgumentStore& store) {
    // `candidate` grows by one argument per turn, and a later hit overwrites `best`, so the
    // longest existing path wins. With `--disc My Games/a.cue` split in two, "My" names nothing,
    // then "My Games/a.cue" exists and best_k becomes i + 2.
    std::string candidate, best;
    int best_k = -1;
    for (int k = i + 1; k < argc; ++k) {
        if (!candidate.empty()) candidate += ' ';
        candidate += argv[k];
        if (exists_quietly(candidate)) {
            best = candidate;
            best_k = k;
        }
        // Stops before the next option so that its name is not joined to the path. A single hyphen
        // does not stop the run, because file names such as "Game - Disc 1.cue" split into a lone
        // "-".
        if (k + 1 >= argc || starts_with_two_hyphens(argv[k + 1])) break;
    }
    if (best_k >= 0) {
        // Leaves i on the last argument used; the parse loop's own ++i then moves past it.
        i = best_k;
    } else {
        // argv[i + 1] is present because the parser checks this before it applies an option that
        // takes a value. A path that does not exist is still handed on, so the later user of the
        // path can report it by name.
        best = argv[i + 1];
        i = i + 1;
    }
    // The returned pointer may lie inside the string object itself when the text is short, so a
    // reallocation of the store would break it. One option adds at most one entry, which keeps the
    // store within its reserved capacity.
    store.push_back(best);
    return store.back().c_str();
}

// Taking the array by reference keeps its size known to sizeof. Text beyond 63 characters is cut,
// and the last byte is set by hand because strncpy writes no terminator when the text fills the
// space.
void copy_addr(char (&dst)[64], const char* text) {
    std::strncpy(dst, text, sizeof dst - 1);
    dst[sizeof dst - 1] = '\0';
}


}  // namespace

int decimal_value(const char* text) {
    if (!text) return 0;
    // Blanks, an optional sign, then digits; 0 when none.
    return saturated_int(std::strtoll(text, nullptr, 10));
}

int saturated_int(long long v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v); }

// The order of the tests is the precedence. `--launcher` beats `--no-launcher` whichever came
// first, since only the two flags remain by now.
bool start_is_interactive(bool force_launcher, bool skip_launcher, bool extra_skip) {
    if (force_launcher) return true;
    if (skip_launcher) return false;
    return !extra_skip && !vessik_env_record().host.no_launcher.on;
}

namespace {

// The pass in progress: the options it fills, the argument store, and the place in the arguments.
struct Pass {
    int argc;
    char** argv;
    // A reference to the parse loop's own index: taking a value through the pass is what makes the
    // loop skip that argument.
    int& i;
    StartOptions& o;
    ArgumentStore& store;
    // Steps forward before reading, so an option calls it once at most, and only when the parser
    // has checked that a value follows.
    const char* value() { return argv[++i]; }
    // A path value, rejoined when a shell split it at its spaces.
    const char* path() { return read_path_value(argc, argv, i, store); }
};

// One option of the pass: its name, the placeholder of its value (null for a switch), its line of
// the usage text and what it does. Options are exact, case-sensitive strings.
struct Option {
    const char* name;
    const char* value;
    const char* help;
    // A plain function pointer, so the lambdas in the table capture nothing and reach all per-run
    // state through the pass.
    void (*apply)(Pass& p);
};

// The member pointer lets the numeric netplay options share one body. Giving any of them also
// turns netplay on, so `--net-slot 1` works without `--netplay`.
void set_netplay(Pass& p, int PsxNetplayConfig::*field) {
    p.o.netplay.*field = decimal_value(p.value());
    p.o.netplay.enabled = 1;
}

// A row whose function takes a value must have a non-null `value` text: that is what makes the
// parser demand an argument, as well as what the help prints. The rows are printed in this order.
const Option kOptions[] = {
    {"--bios", "PATH", "the BIOS image; this build runs only its own, bios/vesbios.bin beside the program",
     [](Pass& p) {
         p.o.bios_path = p.path();
         // Makes a later bare argument a warning instead of a second BIOS choice; a later `--bios`
         // still replaces the path.
         p.o.bios_selected = true;
     }},
    {"--disc", "PATH", "the game disc image (.cue, .bin, .img, .iso or .chd)", [](Pass& p) { p.o.disc_path = p.path(); }},
    {"--game", "PATH", "the game configuration (else game.toml beside the program)",
     [](Pass& p) { p.o.game_config_path = p.path(); }},
    {"--memcard-dir", "FOLDER", "the folder that holds the memory cards", [](Pass& p) { p.o.memcard_dir = p.path(); }},
    {"--renderer", "NAME", "software, opengl or vulkan",
     [](Pass& p) {
         // The value is consumed even when the name is none of the three; the renderer and its
         // named mark then keep what they had.
         const char* v = p.value();
         if (!std::strcmp(v, "software")) p.o.renderer = 0;
         else if (!std::strcmp(v, "opengl")) p.o.renderer = 1;
         else if (!std::strcmp(v, "vulkan")) p.o.renderer = 2;
         else return;
         p.o.renderer_named = true;
     }},
    {"--window-title", "TEXT", "the title of the game window", [](Pass& p) { p.o.window_title = p.value(); }},
    {"--headless", nullptr, "no window and no dialogs; draws in software (see --headless-opengl)",
     [](Pass& p) {
         g_headless = 1;
         p.o.skip_launcher = true;
     }},
    {"--headless-opengl", nullptr, "headless, with a hidden OpenGL window that validates the OpenGL renderer",
     [](Pass& p) {
         g_headless = 1;
         g_headless_opengl = 1;
         p.o.skip_launcher = true;
     }},
    {"--hidden-window", nullptr, "a game window that stays hidden; no dialogs",
     [](Pass& p) {
         g_hidden_window = 1;
         p.o.skip_launcher = true;
     }},
    {"--launcher", nullptr, "the launcher first, even where settings would skip it",
     [](Pass& p) {
         platform_environment_set("HOLVAN_LAUNCHER_PREGAME", "1");  // inherited by programs started later
         p.o.force_launcher = true;
     }},
    {"--no-launcher", nullptr, "no launcher: the game starts at once", [](Pass& p) { p.o.skip_launcher = true; }},
    {"--launcher-disc-check", nullptr, "check the disc as the launcher does, print the verdict and exit",
     [](Pass& p) { p.o.launcher_disc_check = true; }},
    {"--game-mode", nullptr, "run as in a game-mode session (fullscreen, no launcher)",
     [](Pass& p) { p.o.game_mode = 1; }},
    {"--no-game-mode", nullptr, "never run as in a game-mode session", [](Pass& p) { p.o.game_mode = 0; }},
    {"--debug-port", "PORT", "the TCP port of the debug server on 127.0.0.1 (default 4370; PSX_DEBUG_SERVER=1 starts it)", [](Pass& p) { p.o.debug_port = decimal_value(p.value()); }},
    {"--replay", "FILE", "the replay file (.psxrpl) to play back", [](Pass& p) { g_replay_cli_path = p.value(); }},
    {"--replay-verdict", "FILE", "where the replay's verdict JSON is written", [](Pass& p) { g_replay_cli_verdict = p.value(); }},
    {"--replay-fast", nullptr, "fast-forward while the replay plays",
     [](Pass&) { g_replay_cli_fast = true; }},
    {"--netplay", nullptr, "play over the network", [](Pass& p) { p.o.netplay.enabled = 1; }},
    {"--net-slot", "N", "this side's netplay slot", [](Pass& p) { set_netplay(p, &PsxNetplayConfig::slot); }},
    {"--net-input-player", "N", "the player whose input this side sends",
     [](Pass& p) { set_netplay(p, &PsxNetplayConfig::input_player); }},
    {"--net-bind", "ADDRESS", "the local address netplay binds",
     [](Pass& p) {
         copy_addr(p.o.netplay.bind, p.value());
         p.o.netplay.enabled = 1;
     }},
    {"--net-peer", "ADDRESS", "the address of the other side",
     [](Pass& p) {
         copy_addr(p.o.netplay.peer, p.value());
         p.o.netplay.enabled = 1;
     }},
    {"--net-delay", "FRAMES", "the netplay input delay", [](Pass& p) { set_netplay(p, &PsxNetplayConfig::delay); }},
    {"--net-session-id", "N", "the netplay session's number",
     [](Pass& p) {
         // Parsed as unsigned, because a session number may exceed int's range: 4000000000 stays
         // itself here, whereas `decimal_value` would give 2147483647.
         p.o.netplay.session_id = uint32_t(std::strtoul(p.value(), nullptr, 10));
         p.o.netplay.enabled = 1;
     }},
    {"--netplay-query", "FILE", "answer the launcher's netplay query in FILE into FILE.answer",
     [](Pass& p) {
         p.o.netplay_query_path = p.value();
         // Forcing the launcher keeps the start interactive even beside `--no-launcher`.
         p.o.force_launcher = true;
     }},
};

// Options that start-up answers before this pass (the usage text, the build identity, the plugin
// audit, the regional step's probes, the code-generation host's self-check): the pass takes them
// as read and says nothing of them.
const char* const kAnsweredEarlier[] = {"--help", "-h", "--version", "--audit-mod-plugins", "--regional-probe",
                                        "--regional-select-only", "--regional-exec-probe",
                                        "--regional-ui-route-probe", "--setup-selfcheck"};

// Compares whole strings, so "--disc=a.cue" does not match "--disc"; a value has to be an argument
// of its own.
const Option* find_option(const char* name) {
    for (const Option& o : kOptions)
        if (!std::strcmp(o.name, name)) return &o;
    return nullptr;
}

bool answered_earlier(const char* name) {
    for (const char* n : kAnsweredEarlier)
        if (!std::strcmp(n, name)) return true;
    return false;
}

// "  --name VALUE" padded to the help column, then the help.
void print_usage_line(std::FILE* out, const char* name, const char* value, const char* help) {
    std::string left = std::string("  ") + name + (value ? std::string(" ") + value : "");
    // The help starts after 32 characters. "  --disc PATH" has 13 and gets 19 spaces; a left part
    // of 32 or more gets two spaces instead, so that name and help never touch.
    if (left.size() < 32) left.resize(32, ' ');
    else left += "  ";
    std::fprintf(out, "%s%s\n", left.c_str(), help);
}

}  // namespace

void print_usage(std::FILE* out) {
    std::fprintf(out,
                 "Usage: whirlkart [OPTION]... [BIOS]\n"
                 "Runs Whirlkart on the Vessik runtime. A bare argument names the BIOS image, as --bios does;\n"
                 "an unknown option is ignored with a warning.\n\n");
    for (const Option& o : kOptions) print_usage_line(out, o.name, o.value, o.help);
    // These options have no row in `kOptions`, since they are answered before the pass, so their
    // lines are written out here.
    print_usage_line(out, "--audit-mod-plugins", "FOLDER...", "check the mod plugin manifests in the FOLDERs, then exit");
    print_usage_line(out, "-h, --help", nullptr, "print this text and exit");
    print_usage_line(out, "--version", nullptr, "print the build identity and exit");
    // The game's keys as the host keymap has them by default (config.ini and the launcher's
    // Settings > Hotkeys page change them).
    host_keymap_load(nullptr);
    static const struct {
        int action;
        const char* what;
    } kKeys[] = {{HOST_KEY_OPEN_LAUNCHER, "the game menu (pauses; Esc closes it)"},
                 {HOST_KEY_QUICK_SAVE, "quick save"},
                 {HOST_KEY_QUICK_LOAD, "quick load"},
                 {HOST_KEY_SAVE_STATE_MENU, "the save-state menu"},
                 {HOST_KEY_REWIND, "rewind (when turned on in Settings > General)"},
                 {HOST_KEY_TURBO, "fast-forward while held"},
                 {HOST_KEY_TURBO_TOGGLE, "fast-forward on and off"},
                 {HOST_KEY_FULLSCREEN, "fullscreen"}};
    std::fprintf(out, "\nIn the game (default keys; the launcher's Settings > Hotkeys page changes them):\n");
    for (const auto& k : kKeys) {
        char keys[128];
        print_usage_line(out, host_keymap_keys_text(k.action, keys, sizeof keys), nullptr, k.what);
    }
    std::fprintf(out, "\nCapture (recording and regression runs; any of these hides the window):\n");
    // The capture list has no count: the loop ends when the lookup returns null for an index past
    // its end.
    for (int k = 0; const PsxCaptureOption* c = psx_capture_option_at(k); ++k) print_usage_line(out, c->name, c->value, c->help);
    std::fprintf(out, "\nEnvironment switches (diagnostics and tuning): the %zu this program reads are listed, with\n"
                      "their types, defaults and effects, in docs/environment.md.\n", vessik_env_switches().size());
}

// Has to run before `parse_command_line`, which passes over these names in silence. It compares
// each argument without regard to options that take values.
bool answer_usage_or_version(int argc, char** argv, const char* execution_mode) {
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            print_usage(stdout);
            return true;
        }
        if (!std::strcmp(argv[i], "--version")) {
            std::printf("whirlkart %s (execution %s, build identity %s)\n", vessik_build_revision(), execution_mode,
                        vessik_build_identity());
            return true;
        }
    }
    return false;
}

void parse_command_line(int argc, char** argv, StartOptions& o, ArgumentStore& store) {
    // `reserve` takes a total, so entries already in the store are added. The guard matters
    // because a negative argc would become a huge size_t.
    store.reserve(store.size() + size_t(argc > 0 ? argc : 0));
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        Pass pass{argc, argv, i, o, store};
        if (const Option* option = find_option(a)) {
            // Only the last argument can lack a value; applying the option then would read past
            // the arguments. A value may itself start with a hyphen, so `--net-delay -1` passes
            // -1.
            if (option->value && i + 1 >= argc) {
                std::fprintf(stderr, "vessik: %s needs a value (ignored)\n", a);
                continue;
            }
            option->apply(pass);
        } else if (psx_capture_parse_arg(argc, argv, &i)) {
            // consumed with its value
        } else if (a[0] != '-') {
            // The first bare argument becomes the BIOS path. With "a.bin b.bin", a.bin is taken
            // and b.bin gets the warning.
            if (o.bios_selected) {
                std::fprintf(stderr, "vessik: ignoring unexpected positional argument after BIOS selection: %s\n", a);
            } else {
                o.bios_path = a;
                o.bios_selected = true;
                std::fprintf(stderr, "vessik: taking '%s' as the BIOS image; use --disc for a disc\n", a);
            }
        } else if (!psx_capture_option(a) && !answered_earlier(a)) {
            // A capture option the capture parser refused has had its message.
            std::fprintf(stderr, "vessik: unknown option %s (ignored)\n", a);
        }
    }

    const EnvHostSwitches& env = vessik_env_record().host;
    // Has the same effect as `--headless`, and comes before the tests below, which read
    // g_headless.
    if (env.headless.on) {
        g_headless = 1;
        o.skip_launcher = true;
    }
    if (psx_capture_requested()) {
        g_hidden_window = 1;
        // Only an unset renderer is filled in, so `--renderer software` stays 0 in a capture run.
        if (o.renderer == -1) o.renderer = 1;
        o.skip_launcher = true;
        // Set outright, without asking `start_is_interactive`, so even `--launcher` cannot make a
        // capture run open dialogs. The hidden and headless case below does the same.
        s_start_interactive = false;
    } else if (g_hidden_window || g_headless) {
        s_start_interactive = false;
    } else {
        s_start_interactive = start_is_interactive(o.force_launcher, o.skip_launcher, false);
    }
    // After the interactivity decision on purpose: a window hidden only through the environment
    // leaves the launcher allowed until the player's settings are known.
    if (env.hidden_window.on) g_hidden_window = 1;
}

// Restores each flag to its initial value, so a new start flag needs a line here too. The
// environment variable that `--launcher` sets is left as it is.
void command_line_reset_for_tests() {
    g_headless = g_headless_opengl = g_hidden_window = 0;
    g_replay_cli_path = g_replay_cli_verdict = nullptr;
    g_replay_cli_fast = false;
    s_start_interactive = true;
    psx_capture_reset();
}
