// netplay_match_end.cpp — the soft exit of a netplay match (see netplay_match_end.h).
#include "runtime/host/netplay_match_end.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/scheduler.h"
#include "runtime/netplay/netplay_exit_text.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/netplay/netplay_session.h"
#include "runtime/netplay/psx_netplay_rb.h"

namespace {
char s_reason[64];
char s_text[256];
int s_started;  // the match had played its first frame when it ended
}  // namespace

extern "C" {

const char* netplay_match_end_reason(void) { return s_reason; }
const char* netplay_match_end_text(void) { return s_text; }
void netplay_match_end_clear(void) {
    s_reason[0] = s_text[0] = '\0';
    s_started = 0;
}
int netplay_match_end_exit_code(void) { return netplay_exit_code(s_reason, s_started); }

void netplay_soft_exit_with_text(const char* reason, const char* text) {
    const char* key = reason && *reason ? reason : "netplay_end";
    // A peer that leaves while the boot digests differ left because the consoles started apart.
    if (std::strcmp(key, "netplay_peer_disconnect") == 0 && psx_netplay_rb_boot_dig0_mismatch_since_ms() != 0)
        key = "netplay_boot_mismatch";
    std::snprintf(s_reason, sizeof s_reason, "%s", key);
    if (!text || !*text) text = netplay_exit_reason_text(key);
    std::snprintf(s_text, sizeof s_text, "%s", text ? text : key);
    s_started = psx_netplay_sim_tick() > 0 ? 1 : 0;
    std::fprintf(stderr, "vessik: netplay match ended (%s): %s\n", s_reason, s_text);
    std::fflush(stderr);
    psx_netplay_shutdown();
    psx_request_return_to_lobby();
}

void netplay_soft_exit(const char* reason) { netplay_soft_exit_with_text(reason, nullptr); }

}  // extern "C"
