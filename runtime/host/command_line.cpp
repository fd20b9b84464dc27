// command_line.cpp — the start options and start flags (see command_line.h).
#include "runtime/host/command_line.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "runtime/ui/capture.h"

extern "C" {
int g_headless = 0;
int g_headless_opengl = 0;
int g_hidden_window = 0;
const char* g_replay_cli_path = nullptr;
const char* g_replay_cli_verdict = nullptr;
bool g_replay_cli_fast = false;
}

bool s_start_interactive = true;

namespace {

bool exists_quietly(const std::string& text) {
    std::error_code ec;
    const auto st = std::filesystem::status(text, ec);
    return !ec && st.type() != std::filesystem::file_type::not_found &&
           st.type() != std::filesystem::file_type::none;
}

bool starts_with_two_hyphens(const char* s) { return s[0] == '-' && s[1] == '-'; }

// Rejoins a path that a shell split at its spaces: the longest run of arguments after i, joined by
// single spaces, that names an existing file or folder; else argument i + 1 alone.
const char* read_path_value(int argc, char** argv, int& i, ArgumentStore& store) {
    std::string candidate, best;
    int best_k = -1;
    for (int k = i + 1; k < argc; ++k) {
        if (!candidate.empty()) candidate += ' ';
        candidate += argv[k];
        if (exists_quietly(candidate)) {
            best = candidate;
            best_k = k;
        }
        if (k + 1 >= argc || starts_with_two_hyphens(argv[k + 1])) break;
    }
    if (best_k >= 0) {
        i = best_k;
    } else {
        best = argv[i + 1];
        i = i + 1;
    }
    store.push_back(best);
    return store.back().c_str();
}

void copy_addr(char (&dst)[64], const char* text) {
    std::strncpy(dst, text, sizeof dst - 1);
    dst[sizeof dst - 1] = '\0';
}

bool first_char_on(const char* v) { return v && v[0] != '\0' && v[0] != '0'; }

}  // namespace

int decimal_value(const char* text) {
    if (!text) return 0;
    // Blanks, an optional sign, then digits; 0 when none. Out-of-range values saturate instead of
    // being undefined.
    const long long v = std::strtoll(text, nullptr, 10);
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
}

bool env_flag_on(const char* name) { return first_char_on(std::getenv(name)); }

uint32_t env_number_u32(const char* name, uint32_t fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    return uint32_t(std::strtoul(v, nullptr, 0));
}

bool start_is_interactive(bool force_launcher, bool skip_launcher, bool extra_skip) {
    if (force_launcher) return true;
    if (skip_launcher) return false;
    return !extra_skip && std::getenv("PSX_NO_LAUNCHER") == nullptr;
}

void parse_command_line(int argc, char** argv, StartOptions& o, ArgumentStore& store) {
    store.reserve(store.size() + size_t(argc > 0 ? argc : 0));
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const bool has_value = i + 1 < argc;
        auto is = [&](const char* name) { return std::strcmp(a, name) == 0; };

        if (is("--replay-fast")) {
            g_replay_cli_fast = true;
        } else if (has_value && is("--replay")) {
            g_replay_cli_path = argv[++i];
        } else if (has_value && is("--replay-verdict")) {
            g_replay_cli_verdict = argv[++i];
        } else if (has_value && is("--bios")) {
            o.bios_path = read_path_value(argc, argv, i, store);
            o.bios_selected = true;
        } else if (has_value && is("--game")) {
            o.game_config_path = read_path_value(argc, argv, i, store);
        } else if (has_value && is("--disc")) {
            o.disc_path = read_path_value(argc, argv, i, store);
        } else if (has_value && is("--debug-port")) {
            o.debug_port = decimal_value(argv[++i]);
        } else if (has_value && is("--memcard-dir")) {
            o.memcard_dir = read_path_value(argc, argv, i, store);
        } else if (has_value && is("--renderer")) {
            const char* v = argv[++i];
            if (!std::strcmp(v, "software")) o.renderer = 0;
            else if (!std::strcmp(v, "opengl")) o.renderer = 1;
            else if (!std::strcmp(v, "vulkan")) o.renderer = 2;
        } else if (has_value && is("--window-title")) {
            o.window_title = argv[++i];
        } else if (has_value && is("--netplay-query")) {
            o.netplay_query_path = argv[++i];
            o.force_launcher = true;
        } else if (is("--launcher-disc-check")) {
            o.launcher_disc_check = true;
        } else if (is("--launcher")) {
            setenv("HOLVAN_LAUNCHER_PREGAME", "1", 1);  // inherited by programs started later
            o.force_launcher = true;
        } else if (is("--no-launcher")) {
            o.skip_launcher = true;
        } else if (is("--game-mode")) {
            o.game_mode = 1;
        } else if (is("--no-game-mode")) {
            o.game_mode = 0;
        } else if (is("--headless-opengl")) {
            g_headless = 1;
            g_headless_opengl = 1;
            o.skip_launcher = true;
        } else if (is("--headless")) {
            g_headless = 1;
            o.skip_launcher = true;
        } else if (is("--hidden-window")) {
            g_hidden_window = 1;
            o.skip_launcher = true;
        } else if (psx_capture_parse_arg(argc, argv, &i)) {
            // consumed with its value
        } else if (is("--netplay")) {
            o.netplay.enabled = 1;
        } else if (has_value && is("--net-slot")) {
            o.netplay.slot = decimal_value(argv[++i]);
            o.netplay.enabled = 1;
        } else if (has_value && is("--net-input-player")) {
            o.netplay.input_player = decimal_value(argv[++i]);
            o.netplay.enabled = 1;
        } else if (has_value && is("--net-bind")) {
            copy_addr(o.netplay.bind_addr, argv[++i]);
            o.netplay.enabled = 1;
        } else if (has_value && is("--net-peer")) {
            copy_addr(o.netplay.peer_addr, argv[++i]);
            o.netplay.enabled = 1;
        } else if (has_value && is("--net-delay")) {
            o.netplay.input_delay = decimal_value(argv[++i]);
            o.netplay.enabled = 1;
        } else if (has_value && is("--net-session-id")) {
            o.netplay.session_id = uint32_t(std::strtoul(argv[++i], nullptr, 10));
            o.netplay.enabled = 1;
        } else if (a[0] != '-') {
            if (o.bios_selected) {
                std::fprintf(stderr, "vessik: ignoring unexpected positional argument after BIOS selection: %s\n", a);
            } else {
                o.bios_path = a;
                o.bios_selected = true;
            }
        }
        // Anything else beginning with a hyphen is ignored without a message.
    }

    if (first_char_on(std::getenv("PSX_HEADLESS"))) {
        g_headless = 1;
        o.skip_launcher = true;
    }
    if (psx_capture_requested()) {
        g_hidden_window = 1;
        if (o.renderer == -1) o.renderer = 1;
        o.skip_launcher = true;
        s_start_interactive = false;
    } else if (g_hidden_window || g_headless) {
        s_start_interactive = false;
    } else {
        s_start_interactive = start_is_interactive(o.force_launcher, o.skip_launcher, false);
    }
    // After the interactivity decision on purpose: a window hidden only through the environment
    // leaves the launcher allowed until the player's settings are known.
    if (first_char_on(std::getenv("PSX_HIDDEN_WINDOW"))) g_hidden_window = 1;
}

void command_line_reset_for_tests() {
    g_headless = g_headless_opengl = g_hidden_window = 0;
    g_replay_cli_path = g_replay_cli_verdict = nullptr;
    g_replay_cli_fast = false;
    s_start_interactive = true;
    psx_capture_reset();
}
