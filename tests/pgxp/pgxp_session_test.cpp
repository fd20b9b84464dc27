// The session arming: how the configured settings, the player's own choices, the environment
// switches and the game modules' requests decide geometry correction, texture correction, the CPU
// mode and culling, checked against what is switched and against the decision record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "runtime/devices/gte_precision.h"
#include "runtime/devices/pgxp.h"
#include "runtime/devices/pgxp_session.h"
#include "runtime/gpu/gpu_diag.h"
#include "tests/support/switches.h"

namespace {

// The position of a name is shared with Env::values and with the record check below: 0 geometry, 1
// texture, 2 CPU mode, 3 culling. Reordering this list alone would set the wrong switch for a
// case.
constexpr const char* kEnv[4] = {"PSX_GEOMETRY_CORRECTION", "PSX_PERSPECTIVE_TEXTURING", "PSX_PGXP_CPU_MODE",
                                 "PSX_PGXP_CULLING"};

// A null value puts a switch back to unset, which the decision record keeps apart from a 0: unset
// is -1 there.
void clear_env() {
    for (const char* name : kEnv) set_switch(name, nullptr);
}

class PgxpSession : public ::testing::Test {
protected:
    void SetUp() override {
        clear_env();
        psx_pgxp_session_reset();
    }
    // An arming leaves its corrections switched on beyond the test, so one more arming with an
    // all-zero configuration turns them off. It comes last because a switch still set to 1, or a
    // request still waiting, would win over those zeros.
    void TearDown() override {
        clear_env();
        psx_pgxp_session_reset();
        const PgxpSessionConfig off{};
        psx_pgxp_session_arm(nullptr, &off, nullptr);
    }
};

// The cases fill this by position, so the field order matters. {0, 0, 0, 1} is geometry off by the
// player's own choice, while {0, 0, 0} is merely a configured 0; a module's request overrides the
// second but not the first.
struct Config {
    int geometry = 0, texture = 0, cpu = 0;
    int set_geometry = 0, set_texture = 0, set_cpu = 0, culling = 0;
    int mod_only = 0, netplay = 0;
};
struct Env {
    const char* values[4] = {};  // null: unset
};
// want gates the other two: with want at 0, the record must show 0 for cpu and cull whatever they
// hold.
struct Mod {
    int want = 0, cpu = 0, cull = 0;
};
// set says whether the corrections request is made at all; without it the other two fields are
// ignored.
struct Corrections {
    int set = 0, geometry = 0, texture = 0;
};
struct Want {
    int geometry = 0, texture = 0, cpu = 0, culling = 0;
};

// Gives what the record should hold for a switch: null is -1, "" and "01" are 0, "1" is 1. Just
// the first character counts, so a leading zero means off.
int env_value(const char* v) { return !v ? -1 : (*v && *v != '0'); }

TEST_F(PgxpSession, TheDecisionMatrix) {
    // Together the rows fix an order of precedence: the environment first, then a player's
    // explicit choice, then a module's request, then the configured value. Session corrections
    // narrow a module's request and do nothing without one. With the environment at geometry 0 and
    // texture 1, a request narrowed to geometry only still ends as geometry 0, texture 1. Culling
    // also needs geometry correction, and netplay refuses it from player and module alike.
    const struct Case {
        const char* name;
        Config c;
        Env env;
        Mod mod;
        Corrections corr;
        Want want;
    } cases[] = {
        {"nothing set", {}, {}, {}, {}, {0, 0, 0, 0}},
        {"configured geometry", {1, 0, 0}, {}, {}, {}, {1, 0, 0, 0}},
        {"configured geometry, player culling", {1, 0, 0, 0, 0, 0, 1}, {}, {}, {}, {1, 0, 0, 1}},
        {"player culling in netplay", {1, 0, 0, 0, 0, 0, 1, 0, 1}, {}, {}, {}, {1, 0, 0, 0}},
        {"culling without geometry", {0, 1, 0, 0, 0, 0, 1}, {}, {}, {}, {0, 1, 0, 0}},
        {"environment 0 over configured geometry", {1, 1, 1}, {{"0", "0", "0"}}, {}, {}, {0, 0, 0, 0}},
        {"environment empty counts as 0", {1, 0, 0}, {{""}}, {}, {}, {0, 0, 0, 0}},
        {"environment 01 starts with 0", {1, 0, 0}, {{"01"}}, {}, {}, {0, 0, 0, 0}},
        {"environment 1", {}, {{"1", "1", "1"}}, {}, {}, {1, 1, 1, 0}},
        {"environment culling 1", {1, 0, 0}, {{nullptr, nullptr, nullptr, "1"}}, {}, {}, {1, 0, 0, 1}},
        {"environment culling 1 without geometry", {}, {{nullptr, nullptr, nullptr, "1"}}, {}, {}, {0, 0, 0, 0}},
        {"mod request alone", {}, {}, {1, 0, 0}, {}, {1, 1, 0, 0}},
        {"mod request, player turned geometry off", {0, 0, 0, 1}, {}, {1, 0, 0}, {}, {0, 1, 0, 0}},
        {"mod request, player turned textures off", {0, 0, 0, 0, 1}, {}, {1, 0, 0}, {}, {1, 0, 0, 0}},
        {"mod request with CPU mode and culling", {}, {}, {1, 1, 1}, {}, {1, 1, 1, 1}},
        {"mod culling beats the player's", {}, {}, {1, 0, 1}, {}, {1, 1, 0, 1}},
        {"mod culling, environment culling 0", {}, {{nullptr, nullptr, nullptr, "0"}}, {1, 0, 1}, {}, {1, 1, 0, 0}},
        {"mod culling in netplay", {0, 0, 0, 0, 0, 0, 0, 0, 1}, {}, {1, 0, 1}, {}, {1, 1, 0, 0}},
        {"session corrections: texture only", {}, {}, {1, 1, 1}, {1, 0, 1}, {0, 1, 1, 0}},
        {"session corrections: geometry only", {}, {}, {1, 0, 1}, {1, 1, 0}, {1, 0, 0, 1}},
        {"session corrections, player's geometry wins", {0, 0, 0, 1}, {}, {1, 0, 1}, {1, 1, 0}, {0, 0, 0, 0}},
        {"session corrections, environment wins", {}, {{"0", "1"}}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0, 0}},
        {"session corrections without a mod request", {}, {}, {}, {1, 1, 1}, {0, 0, 0, 0}},
        {"mod-only, nothing asked", {1, 1, 1, 0, 0, 0, 0, 1}, {}, {}, {}, {0, 0, 0, 0}},
        {"mod-only, the player set everything", {1, 1, 1, 1, 1, 1, 0, 1}, {}, {}, {}, {1, 1, 1, 0}},
        {"mod-only with a mod request", {0, 0, 1, 0, 0, 0, 0, 1}, {}, {1, 1, 0}, {}, {1, 1, 1, 0}},
        {"mod-only, environment", {0, 0, 0, 0, 0, 0, 0, 1}, {{"1", "1", "1"}}, {}, {}, {1, 1, 1, 0}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Switches outlive an iteration. Without this, the 1s of "environment 1" would still hold
        // in the next row, which sets culling alone and expects texture correction to stay 0.
        clear_env();
        for (int i = 0; i < 4; ++i) {
            if (k.env.values[i]) set_switch(kEnv[i], k.env.values[i]);
        }
        // Both requests have to be in place before the arming, since that is when they are read
        // and used up.
        pgxp_mod_request(k.mod.want, k.mod.cpu, k.mod.cull);
        if (k.corr.set) {
            EXPECT_EQ(psx_pgxp_session_request_corrections(k.corr.geometry, k.corr.texture), k.corr.texture);
        }
        PgxpSessionConfig c{};
        c.geometry_correction = k.c.geometry;
        c.perspective_texturing = k.c.texture;
        c.cpu_mode = k.c.cpu;
        c.player_set_geometry = k.c.set_geometry;
        c.player_set_texture = k.c.set_texture;
        c.player_set_cpu_mode = k.c.set_cpu;
        c.player_culling = k.c.culling;
        c.mod_only_precision = k.c.mod_only;
        c.netplay_session = k.c.netplay;
        // The fields start at -1, which no case expects, so a result the arming failed to write
        // cannot pass as a 0.
        PgxpSessionResult r{-1, -1, -1, -1};
        int d[kPgxpDecisionCount];
        // Recorded fields are -1, 0 or 1 in these cases, so -7 exposes an entry that was never
        // written.
        std::fill(d, d + kPgxpDecisionCount, -7);
        ASSERT_EQ(psx_pgxp_session_arm(&r, &c, d), &r);

        EXPECT_EQ(r.geometry_correction, k.want.geometry);
        EXPECT_EQ(r.texture_correction, k.want.texture);
        EXPECT_EQ(r.cpu_mode, k.want.cpu);
        EXPECT_EQ(r.culling, k.want.culling);
        // The returned result and the live switches are checked separately: a decision could be
        // reported correctly and still not be applied.
        EXPECT_EQ(gte_geometry_correction_enabled(), k.want.geometry);
        EXPECT_EQ(gpu_texture_correction_enabled(), k.want.texture);
        EXPECT_EQ(pgxp_enabled(), k.want.geometry || k.want.texture) << "PGXP runs for either correction";
        EXPECT_EQ(pgxp_cpu_mode(), k.want.cpu);
        EXPECT_EQ(pgxp_culling(), k.want.culling);

        // The record keeps the inputs as they arrived, not the outcome, in the order of the
        // decision indices. For "player culling in netplay" the player's culling entry is 1
        // although culling itself ends at 0.
        const int record[kPgxpDecisionCount] = {
            k.c.geometry, k.c.texture, k.c.cpu,
            env_value(k.env.values[0]), env_value(k.env.values[1]), env_value(k.env.values[2]),
            env_value(k.env.values[3]),
            k.mod.want, k.mod.want && k.mod.cpu, k.mod.want && k.mod.cull, k.c.mod_only, k.c.netplay,
            k.corr.set, k.corr.set && k.corr.geometry, k.corr.set && k.corr.texture,
            k.c.set_geometry, k.c.set_texture, k.c.set_cpu, k.c.culling,
        };
        for (int i = 0; i < kPgxpDecisionCount; ++i) EXPECT_EQ(d[i], record[i]) << "decision field " << i;

        // The requests are taken by the arming: the next session starts without them.
        EXPECT_EQ(pgxp_mod_requested(nullptr, nullptr), 0);
        // The same configuration and environment are armed again, so a request entry that is still
        // 1 could come only from the earlier requests. The result pointer may be null.
        psx_pgxp_session_arm(nullptr, &c, d);
        EXPECT_EQ(d[kPgxpDecisionModRequest], 0);
        EXPECT_EQ(d[kPgxpDecisionSessionRequested], 0);
    }
}

// Tolerance and fallback each carry a flag telling a deliberate value from an untouched field.
// Without it, a fallback of 0 chosen on purpose would look the same as no choice and be replaced
// by the default 1.
TEST_F(PgxpSession, ToleranceAndFallbackDefaultUnlessSet) {
    const struct {
        float tolerance;
        int tolerance_set, fallback, fallback_set;
        float want_tolerance;
        int want_fallback;
    } cases[] = {
        {0.8f, 1, 0, 1, 0.8f, 0},  // set values stand
        {0.8f, 0, 0, 0, 0.5f, 1},  // unset: half a pixel, fallback on
        {-1.0f, 1, 1, 1, -1.0f, 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.want_tolerance);
        PgxpSessionConfig c{};
        c.tolerance = k.tolerance;
        c.tolerance_set = k.tolerance_set;
        c.position_fallback = k.fallback;
        c.position_fallback_set = k.fallback_set;
        // This setting has no such flag: it is passed through as configured.
        c.preserve_projection = 1;
        psx_pgxp_session_arm(nullptr, &c, nullptr);
        EXPECT_FLOAT_EQ(pgxp_tolerance(), k.want_tolerance);
        EXPECT_EQ(pgxp_position_fallback(), k.want_fallback);
        EXPECT_EQ(pgxp_preserve_projection(), 1);
    }
    // A null configuration is accepted and gives the same defaults as one whose flags are clear,
    // even though the last case left the tolerance at -1.
    psx_pgxp_session_arm(nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(pgxp_tolerance(), 0.5f) << "no configuration at all";
    EXPECT_EQ(pgxp_position_fallback(), 1);
}

// Dropping requests by a reset differs from taking them by an arming: here no arming has seen them
// yet. If the reset kept them, the zero configuration below would come out with corrections on.
TEST_F(PgxpSession, ResetForgetsTheModulesRequests) {
    pgxp_mod_request(1, 1, 1);
    psx_pgxp_session_request_corrections(1, 1);
    psx_pgxp_session_reset();
    PgxpSessionResult r{};
    int d[kPgxpDecisionCount];
    const PgxpSessionConfig c{};
    psx_pgxp_session_arm(&r, &c, d);
    EXPECT_EQ(d[kPgxpDecisionModRequest], 0);
    EXPECT_EQ(d[kPgxpDecisionSessionRequested], 0);
    EXPECT_EQ(r.geometry_correction, 0);
    EXPECT_EQ(r.texture_correction, 0);
}

}  // namespace
