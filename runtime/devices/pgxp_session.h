// pgxp_session.h — PGXP's session arming: at the start of each game session start-up hands over
// the player's and the game's precision settings, and the arming switches geometry correction (the
// GTE), texture correction (the GPU, which turns PGXP on when needed), the CPU mode and culling.
//
// Caller: start-up, once the renderer is set up (runtime/host/session.cpp). Emulation thread only.
// (pgxp_session_arm_least.cpp holds the present, least form.)
#pragma once

#include <cstdint>

extern "C" {

// What start-up hands over, in this order; the flags are 0/1.
struct PgxpSessionConfig {
    int geometry_correction;
    int perspective_texturing;
    int cpu_mode;
    float tolerance;
    int position_fallback;
    int tolerance_set;
    int position_fallback_set;
    int preserve_projection;
    int mod_only_precision;
    int netplay_session;
    int player_set_geometry;
    int player_set_texture;
    int player_set_cpu_mode;
    int player_culling;
};

// What the session runs with.
struct PgxpSessionResult {
    int geometry_correction;
    int texture_correction;
    int cpu_mode;
    int culling;
};

// Decides and applies the session's settings; writes and returns `result`. `decision`, when not
// null, receives the 19 ints of the decision record.
PgxpSessionResult* psx_pgxp_session_arm(PgxpSessionResult* result, const PgxpSessionConfig* config, int* decision);

}  // extern "C"
