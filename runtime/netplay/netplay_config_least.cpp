// netplay_config_least.cpp — LEAST FORM of the netplay start configuration (see netplay_config.h):
// defaults and the plain environment overrides; transports, modes and the title's netplay profile
// come with the netplay session.
#include "runtime/netplay/netplay_config.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {
void copy_addr(char (&dst)[64], const char* text) {
    std::strncpy(dst, text, sizeof dst - 1);
    dst[sizeof dst - 1] = '\0';
}
// The leading decimal integer, saturated to the int range (0 when there is none).
int env_int(const char* text) {
    const long long v = std::strtoll(text, nullptr, 10);
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
}
bool env_text(const char* name, const char** out) {
    const char* v = std::getenv(name);
    if (!v || !*v) return false;
    *out = v;
    return true;
}
}  // namespace

extern "C" {

void psx_netplay_config_defaults(PsxNetplayConfig* cfg) {
    if (!cfg) return;
    std::memset(cfg, 0, sizeof *cfg);
    cfg->slots = 2;
    cfg->input_player = -1;
    cfg->input_delay = 2;
    cfg->prediction = 4;
    cfg->session_id = 1;
    copy_addr(cfg->bind_addr, "0.0.0.0:7777");
}

void psx_netplay_apply_env(PsxNetplayConfig* cfg) {
    if (!cfg) return;
    const char* v = nullptr;
    if (env_text("PSX_NETPLAY", &v)) cfg->enabled = v[0] != '0';
    if (env_text("PSX_NET_SLOT", &v)) cfg->slot = env_int(v);
    if (env_text("PSX_NET_SLOTS", &v)) cfg->slots = env_int(v);
    if (env_text("PSX_NET_INPUT_PLAYER", &v)) cfg->input_player = env_int(v);
    if (env_text("PSX_NET_DELAY", &v)) cfg->input_delay = env_int(v);
    if (env_text("PSX_NET_PREDICTION", &v)) cfg->prediction = env_int(v);
    if (env_text("PSX_NET_SESSION_ID", &v)) cfg->session_id = uint32_t(std::strtoul(v, nullptr, 10));
    if (env_text("PSX_NET_BIND", &v)) copy_addr(cfg->bind_addr, v);
    if (env_text("PSX_NET_PEER", &v)) copy_addr(cfg->peer_addr, v);
}

}  // extern "C"
