// launcher_process.cpp — the boot timing marks, the host's stop query and the game version of
// launcher_process.h.
#include "launcher/shell/launcher_process.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "runtime/config/env/env_record.h"

namespace {

// The host's stop query; null asks nothing.
int (*s_stop_query)(void) = nullptr;
char s_game_version[128];

}  // namespace

void launcher_boot_timing_mark(const char* name) {
    using clock = std::chrono::steady_clock;
    static int on = -1;
    static clock::time_point start, prev;
    if (on < 0) {
        // PSX_LAUNCHER_BOOT_TIMING, or LNG_BOOT_TIMING when that is unset or empty.
        const EnvLauncherSwitches& env = vessik_env_record().launcher;
        on = (env.launcher_boot_timing.given() ? env.launcher_boot_timing : env.lng_boot_timing).on ? 1 : 0;
        start = prev = clock::now();
    }
    if (!on) return;
    const auto now = clock::now();
    const double since = std::chrono::duration<double, std::milli>(now - prev).count();
    const double total = std::chrono::duration<double, std::milli>(now - start).count();
    std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", since, total, name && *name ? name : "?");
    std::fflush(stderr);
    prev = now;
}

bool launcher_stop_requested() { return s_stop_query && s_stop_query() != 0; }

extern "C" {

void holvan_launcher_set_stop_query(int (*query)(void)) { s_stop_query = query; }

size_t holvan_launcher_set_game_version(const char* text) {
    std::snprintf(s_game_version, sizeof s_game_version, "%s", text ? text : "");
    return std::strlen(s_game_version);
}

const char* holvan_launcher_get_game_version(void) { return s_game_version; }

}
