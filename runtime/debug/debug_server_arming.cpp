// debug_server_arming.cpp — what the debug server's start arms from the environment (see
// debug_server_traces.h): kept apart from the hooks so that the execution core, which links the
// hooks, does not link the server's start.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/config/env/env_switches.h"
#include "runtime/debug/debug_server_control.h"
#include "runtime/debug/debug_server_traces.h"
#include "runtime/debug/fntrace.h"

namespace {

bool whole_long(const char* text, long long* out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 0);
    if (end == text || *end) return false;
    *out = v;
    return true;
}

}  // namespace

extern "C" {

void debug_server_arm_before_start(void) {
    if (const char* v = vessik_env_text("PSX_DEBUG_INITIAL_PAD_TYPE")) {
        long long t = 0;
        if (whole_long(v, &t) && t >= 0 && t <= 2) {
            debug_server_force_initial_pad(int(t));
            std::printf("vessik: debug cold-boot pad type=%ld\n", long(t));
        } else {
            std::fprintf(stderr, "vessik: invalid PSX_DEBUG_INITIAL_PAD_TYPE='%s' (expected 0, 1, or 2)\n", v);
        }
    }
    if (const char* v = vessik_env_text("PSX_RECORD_FRAME")) {
        long long f = 0;
        if (whole_long(v, &f)) debug_access_record_arm(f);
    }
    debug_server_set_read_watch(0, 0);
    if (const char* v = vessik_env_text("PSX_READ_WATCH")) {
        char text[64];
        std::snprintf(text, sizeof text, "%s", v);
        if (char* comma = std::strchr(text, ',')) {
            *comma = '\0';
            debug_server_set_read_watch(uint32_t(std::strtoul(text, nullptr, 0)), uint32_t(std::strtoul(comma + 1, nullptr, 0)));
        }
    }
    debug_server_history_init();
    debug_frame_history_start();
    debug_call_focus_start();
    debug_server_watchpoints_clear();
}

void debug_server_arm_after_start(void) { fntrace_server_start(); }

}  // extern "C"

