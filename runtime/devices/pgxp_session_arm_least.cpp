// pgxp_session_arm_least.cpp — LEAST FORM of PGXP's session arming (see pgxp_session.h), until the
// arming that merges the environment switches, game modules' requests and the player's own
// choices is written: the session runs with the configured settings as they stand. Geometry
// correction, texturing and the CPU mode are the configured ones; the tolerance and the position
// fallback the configured ones when set, else 0.5 pixels and on; culling stays off. The decision
// record names the configured settings and no environment value (-1) nor request.
// In a file of its own: it reaches the GPU, which code that only runs the tracker links without.
#include "runtime/devices/pgxp_session.h"

#include <algorithm>

#include "runtime/devices/gte_precision.h"
#include "runtime/devices/pgxp.h"
#include "runtime/gpu/gpu_diag.h"

extern "C" PgxpSessionResult* psx_pgxp_session_arm(PgxpSessionResult* result, const PgxpSessionConfig* config,
                                                   int* decision) {
    const PgxpSessionConfig none{};
    const PgxpSessionConfig& c = config ? *config : none;
    const int geometry = c.geometry_correction != 0, texture = c.perspective_texturing != 0;
    const int cpu = c.cpu_mode != 0;
    pgxp_set_tolerance(c.tolerance_set ? c.tolerance : 0.5f);
    pgxp_set_position_fallback(c.position_fallback_set ? c.position_fallback : 1);
    pgxp_set_preserve_projection(c.preserve_projection);
    pgxp_set_culling(0);
    gte_geometry_correction_set(geometry);
    gpu_texture_correction_set(texture);
    pgxp_set_cpu_mode(cpu);
    if (result) *result = PgxpSessionResult{gte_geometry_correction_enabled(), texture, cpu, 0};
    if (decision) {
        std::fill(decision, decision + 19, 0);
        decision[0] = geometry;
        decision[1] = texture;
        decision[2] = cpu;
        std::fill(decision + 3, decision + 7, -1);
        decision[10] = c.mod_only_precision != 0;
        decision[11] = c.netplay_session != 0;
        decision[15] = c.player_set_geometry != 0;
        decision[16] = c.player_set_texture != 0;
        decision[17] = c.player_set_cpu_mode != 0;
        decision[18] = c.player_culling != 0;
    }
    return result;
}
