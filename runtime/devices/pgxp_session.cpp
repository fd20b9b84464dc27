// pgxp_session.cpp — arming PGXP for a game session (see pgxp_session.h).
//
// Three voices decide each setting: the environment switches (a developer's override), the
// player's own choices (only those the player actually set), and what the game asked for (the
// configured settings, a game module's PGXP request and its corrections for this session). A
// module that owns the precision setup (mod-only precision) keeps corrections off unless something
// asks for them. Culling is never precise in netplay: peers must cull alike.
// In a file of its own: it reaches the GPU, which code that only runs the tracker links without.
#include "runtime/devices/pgxp_session.h"

#include <cstdlib>
#include <cstring>

#include "runtime/config/env/env_record.h"
#include "runtime/devices/gpu_services.h"
#include "runtime/devices/gte_precision.h"
#include "runtime/devices/pgxp.h"

namespace {

int s_corrections_set = 0, s_geometry = 0, s_texture = 0;

// -1 unset; else on unless empty or starting with "0".
int env_switch(const EnvFlag& v) { return v.set() ? v.on : -1; }

struct Decision {
    int configured_geometry, configured_texture, configured_cpu;
    int env_geometry, env_texture, env_cpu, env_culling;
    int mod, mod_cpu, mod_culling, mod_only, netplay;
    int session, session_geometry, session_texture;
    int player_geometry, player_texture, player_cpu, player_culling;
};
static_assert(sizeof(Decision) == kPgxpDecisionCount * sizeof(int), "the decision record is 19 ints");

int geometry_of(const Decision& d) {
    if (d.env_geometry >= 0) return d.env_geometry;
    if (d.mod && d.session) return d.player_geometry ? d.configured_geometry : d.session_geometry;
    if (d.mod_only) return d.player_geometry ? d.configured_geometry : d.mod;
    if (d.configured_geometry) return 1;
    return d.player_geometry ? 0 : d.mod;
}

int texture_of(const Decision& d) {
    if (d.env_texture >= 0) return d.env_texture;
    if (d.player_texture) return d.configured_texture;
    if (d.mod && d.session) return d.session_texture;
    if (d.mod_only) return d.mod;
    return d.mod || d.configured_texture;
}

int cpu_mode_of(const Decision& d) {
    if (d.env_cpu >= 0) return d.env_cpu;
    return (d.mod && d.mod_cpu) || (d.configured_cpu && (d.player_cpu || !d.mod_only));
}

int culling_of(const Decision& d, int geometry) {
    if (d.netplay || !geometry) return 0;
    if (d.mod_culling) return d.env_culling != 0;
    if (d.env_culling >= 0) return d.env_culling;
    return d.player_culling;
}

}  // namespace

extern "C" {

PgxpSessionResult* psx_pgxp_session_arm(PgxpSessionResult* result, const PgxpSessionConfig* config, int* decision) {
    const PgxpSessionConfig none{};
    const PgxpSessionConfig& c = config ? *config : none;
    Decision d{};
    d.configured_geometry = c.geometry_correction != 0;
    d.configured_texture = c.perspective_texturing != 0;
    d.configured_cpu = c.cpu_mode != 0;
    const EnvDevicesSwitches& env = vessik_env_record().devices;
    d.env_geometry = env_switch(env.geometry_correction);
    d.env_texture = env_switch(env.perspective_texturing);
    d.env_cpu = env_switch(env.pgxp_cpu_mode);
    d.env_culling = env_switch(env.pgxp_culling);
    uint32_t mod_cpu = 0, mod_culling = 0;
    d.mod = pgxp_mod_request_take(&mod_cpu, &mod_culling) != 0;
    d.mod_cpu = mod_cpu != 0;
    d.mod_culling = mod_culling != 0;
    d.mod_only = c.mod_only_precision != 0;
    d.netplay = c.netplay_session != 0;
    d.session = s_corrections_set;
    d.session_geometry = s_corrections_set && s_geometry;
    d.session_texture = s_corrections_set && s_texture;
    s_corrections_set = 0;
    d.player_geometry = c.player_set_geometry != 0;
    d.player_texture = c.player_set_texture != 0;
    d.player_cpu = c.player_set_cpu_mode != 0;
    d.player_culling = c.player_culling != 0;

    const int geometry = geometry_of(d), texture = texture_of(d), cpu = cpu_mode_of(d);
    const int culling = culling_of(d, geometry);
    pgxp_set_tolerance(c.tolerance_set ? c.tolerance : 0.5f);
    pgxp_set_position_fallback(c.position_fallback_set ? c.position_fallback : 1);
    pgxp_set_preserve_projection(c.preserve_projection);
    pgxp_set_culling(culling);
    gte_geometry_correction_set(geometry);
    g_device_gpu_services.texture_correction_set(texture);
    pgxp_set_cpu_mode(cpu);
    // What is in effect: geometry correction stays off when its cache cannot be allocated.
    if (result) *result = PgxpSessionResult{gte_geometry_correction_enabled(), texture, cpu, culling};
    if (decision) std::memcpy(decision, &d, sizeof d);
    return result;
}

int psx_pgxp_session_request_corrections(int geometry, int texture) {
    s_corrections_set = 1;
    s_geometry = geometry != 0;
    s_texture = texture != 0;
    return s_texture;
}

void psx_pgxp_session_reset(void) {
    pgxp_mod_request(0, 0, 0);
    s_corrections_set = 0;
}

}  // extern "C"
