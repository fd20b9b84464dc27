// debug_server_policy.cpp — whether the debug server should run: PSX_DEBUG_SERVER "0" or "1"
// decides, otherwise the request of the built-in mod "psx.debug-server" (see debug_server.h).
#include <cstdlib>

#include "runtime/config/env/env_record.h"
#include "runtime/core/debug_services.h"
#include "runtime/debug/debug_server_control.h"

namespace {
int requested = 0;

// 0 or 1 when PSX_DEBUG_SERVER is exactly that text, else -1.
int env_choice() {
    const EnvFlag& v = vessik_env_record().debug.debug_server;
    return v.on ? 1 : v.off ? 0 : -1;
}
}  // namespace

extern "C" {

int debug_server_request(int on) {
    requested = on != 0;
    return requested;
}

int debug_server_requested(void) {
    const int env = env_choice();
    return env >= 0 ? env : requested;
}

void debug_server_apply_request(int port) {
    int running = 0;
    debug_server_get_status(&running, nullptr, nullptr);
    const bool want = debug_server_requested() != 0;
    if (want && !running) debug_server_init(port);
    if (!want && running) debug_server_shutdown();
}

}  // extern "C"

namespace {
// The start-up request for the server, through the services record, in place before main runs.
[[maybe_unused]] const bool s_services_registered = [] {
    DebugServices s{};
    s.request = debug_server_request;
    debug_services_register(&s);
    return true;
}();
}  // namespace
