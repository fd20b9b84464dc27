// debug_server_arming.cpp — what the debug server's start arms from the environment (see
// debug_server_traces.h): kept apart from the hooks so that the execution core, which links the
// hooks, does not link the server's start.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/config/env/env_record.h"
#include "runtime/debug/debug_server_control.h"
#include "runtime/debug/debug_server_traces.h"
#include "runtime/debug/fntrace.h"

extern "C" {

void debug_server_arm_before_start(void) {
    const EnvDebugSwitches& env = vessik_env_record().debug;
    if (const EnvInt& pad = env.debug_initial_pad_type; pad.set()) {
        if (pad.ok && pad.value >= 0 && pad.value <= 2) {
            debug_server_force_initial_pad(int(pad.value));
            std::printf("vessik: debug cold-boot pad type=%ld\n", long(pad.value));
        } else {
            std::fprintf(stderr, "vessik: invalid PSX_DEBUG_INITIAL_PAD_TYPE='%s' (expected 0, 1, or 2)\n", pad.text);
        }
    }
    if (env.record_frame.ok) debug_access_record_arm(env.record_frame.value);
    debug_server_set_read_watch(0, 0);
    if (const char* v = env.read_watch.text) {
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

