// The session start of mods and title enhancements: what a mod chose in an earlier session (the
// draw-distance clamp, the widescreen hooks, immediate selections, the texture-bank resolver and
// batching) is gone before the next session's plugins run, while texture banks stay; the
// environment's say over the render and present threads; the player's precision settings and the
// environment's overrides arming PGXP.
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/core/draw_distance.h"
#include "runtime/core/mod_immediate.h"
#include "runtime/devices/gte.h"
#include "runtime/devices/gte_precision.h"
#include "runtime/devices/pgxp.h"
#include "runtime/devices/pgxp_session.h"
#include "runtime/gpu/widescreen/ws_backdrop.h"
#include "runtime/host/session.h"
#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/mods/mod_texture.h"
#include "runtime/mods/mod_widescreen.h"
#include "tests/support/test_files.h"

namespace {

TEST(SessionStart, ClampAndImmediateSelectionsDoNotOutliveTheSession) {
    const PsxDrawDistanceClampSite clamp{0x80010000, 0x24A40010, 5, 9};
    psx_draw_distance_set_clamp_sites(&clamp, 1);
    VudEdeImmediateSite imm{0x80010004, 0x24020010, 2, 1, {7}};
    psx_mod_immediate_set_sites(&imm, 1);
    for (const bool netplay : {false, true}) {
        psx_mod_set_draw_distance_clamp(1);
        ASSERT_EQ(psx_mod_set_adaptive_backdrop_preload(1), -2);
        psx_mod_immediate_begin_session(0);
        psx_mod_immediate_begin_activation();
        ASSERT_EQ(psx_mod_set_immediate_selector(2, 1), 1);
        psx_mod_immediate_end_activation();
        ASSERT_TRUE(g_psx_draw_distance_clamp_live && g_psx_mod_immediate_live);

        EXPECT_TRUE(begin_session_mods(netplay));
        EXPECT_EQ(g_psx_draw_distance_clamp, 0) << netplay;
        EXPECT_EQ(g_psx_draw_distance_clamp_live, 0) << netplay;
        EXPECT_EQ(g_ws_bd_margin, 0) << netplay;
        EXPECT_EQ(psx_mod_immediate_selector(2), 0) << netplay;
        EXPECT_EQ(g_psx_mod_immediate_live, 0) << netplay;
        // The sites stay for the session; only a plugin being activated may select again.
        EXPECT_EQ(psx_draw_distance_clamp_site_count(), 1);
        EXPECT_EQ(psx_mod_immediate_site_count(), 1);
        EXPECT_EQ(psx_mod_set_immediate_selector(2, 1), 0);
    }
    psx_draw_distance_set_clamp_sites(nullptr, 0);
    psx_mod_immediate_set_sites(nullptr, 0);
}

int s_resolver_calls = 0;

TEST(SessionStart, WidescreenHooksAndBankSettingsDoNotOutliveTheSessionButBanksDo) {
    ASSERT_EQ(mod_texture_banks_reset_session(), 1);
    const uint16_t pixels[4] = {1, 2, 3, 4};
    ASSERT_EQ(psx_mod_define_texture_bank(9, 2, 2, pixels), 1);
    psx_mod_set_texture_bank_batching(1);
    psx_mod_set_texture_bank_resolver([](uint32_t) { ++s_resolver_calls; });
    psx_mod_set_gte_sxy_tracking(1);
    ASSERT_EQ(mod_texture_bank_batchable(1, 0, 0), 1);

    EXPECT_TRUE(begin_session_mods(false));
    EXPECT_EQ(ws_gte_sxy_tracking, 0);
    EXPECT_EQ(mod_texture_bank_batchable(1, 0, 0), 0);
    int32_t w = 0, h = 0;
    EXPECT_EQ(mod_texture_bank_pixels(10, &w, &h), nullptr);
    EXPECT_EQ(s_resolver_calls, 0) << "the resolver is gone";
    EXPECT_NE(mod_texture_bank_pixels(9, &w, &h), nullptr) << "the bank stays";
    mod_texture_banks_reset_session();
}

// settings.toml as the player wrote it, through start-up's own steps to the armed session.
TEST(SessionStart, ThePlayersPrecisionSettingsArmTheSession) {
    TempDir dir;
    const auto path = dir.write("settings.toml",
                                "[video]\ngeometry_correction = true\npgxp_culling = true\npgxp_tolerance = 0.25\n");
    SessionSetup s;
    pgxp_mod_request(1, 1, 1);  // asked in an earlier session: forgotten
    apply_player_precision_settings(VessikV4::load_user_settings(path), s);
    EXPECT_EQ(s.pgxp.player_set_geometry, 1);
    EXPECT_EQ(s.pgxp.player_set_texture, 0);
    EXPECT_EQ(s.pgxp.player_culling, 1);
    EXPECT_EQ(pgxp_mod_requested(nullptr, nullptr), 0);
    const SessionSetup configured = s;

    const struct {
        const char* name;
        const char* geometry_env;  // PSX_GEOMETRY_CORRECTION; null: unset
        const char* culling_env;   // PSX_PGXP_CULLING
        bool netplay, mod_culling;
        int geometry, culling;
        int env_geometry, env_culling;  // as the decision record names them; -1: unset
    } cases[] = {
        {"as set", nullptr, nullptr, false, false, 1, 1, -1, -1},
        {"netplay never culls", nullptr, nullptr, true, false, 1, 0, -1, -1},
        {"culling 0 over a module's request", nullptr, "0", false, true, 1, 0, -1, 0},
        {"a module's culling", nullptr, nullptr, false, true, 1, 1, -1, -1},
        {"empty geometry switch", "", nullptr, false, false, 0, 0, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s = configured;
        if (c.geometry_env) setenv("PSX_GEOMETRY_CORRECTION", c.geometry_env, 1);
        if (c.culling_env) setenv("PSX_PGXP_CULLING", c.culling_env, 1);
        if (c.mod_culling) pgxp_mod_request(1, 0, 1);
        int decision[kPgxpDecisionCount];
        const PgxpSessionResult r = arm_session_precision(s, c.netplay, decision);
        unsetenv("PSX_GEOMETRY_CORRECTION");
        unsetenv("PSX_PGXP_CULLING");
        EXPECT_EQ(decision[kPgxpDecisionGeometry], 1) << "settings.toml's geometry_correction";
        EXPECT_EQ(decision[kPgxpDecisionPlayerGeometry], 1);
        EXPECT_EQ(decision[kPgxpDecisionPlayerTexture], 0);
        EXPECT_EQ(decision[kPgxpDecisionPlayerCulling], 1);
        EXPECT_EQ(decision[kPgxpDecisionEnvGeometry], c.env_geometry);
        EXPECT_EQ(decision[kPgxpDecisionEnvCulling], c.env_culling);
        EXPECT_EQ(decision[kPgxpDecisionModCulling], c.mod_culling ? 1 : 0);
        EXPECT_EQ(decision[kPgxpDecisionNetplay], c.netplay ? 1 : 0);
        EXPECT_EQ(r.geometry_correction, c.geometry);
        EXPECT_EQ(gte_geometry_correction_enabled(), c.geometry);
        EXPECT_EQ(pgxp_enabled(), c.geometry || c.mod_culling) << "a module's request brings texture correction";
        EXPECT_EQ(r.culling, c.culling);
        EXPECT_EQ(pgxp_culling(), c.culling);
        EXPECT_FLOAT_EQ(pgxp_tolerance(), 0.25f);
        EXPECT_EQ(s.pgxp.geometry_correction, c.geometry_env ? 0 : 1) << "the override is written back";
    }
    const PgxpSessionConfig off{};
    psx_pgxp_session_arm(nullptr, &off, nullptr);
}

TEST(SessionStart, FieldOfViewScaleReachesTheGte) {
    const struct {
        double scale;
        int num, den;
    } cases[] = {
        {1.0, 1, 1}, {1.25, 1000, 1250}, {0.5, 1000, 500}, {8.0, 1000, 8000},
        {0.0004, 1000, 1},  // rounds to 0 thousandths: at least 1
        {0.0, 1, 1},
    };
    for (const auto& c : cases) {
        apply_session_fov_scale(c.scale);
        GteProjectionSettings s{};
        gte_projection_settings_get(&s);
        EXPECT_EQ(s.h_scale_num, c.num) << c.scale;
        EXPECT_EQ(s.h_scale_den, c.den) << c.scale;
    }
    apply_session_fov_scale(1.0);
}

TEST(SessionStart, TheEnvironmentDecidesTheRenderAndPresentThreads) {
    const struct {
        const char* value;  // of every variable; null: unset
        bool render, present;
        int frames, slots;
    } cases[] = {
        {nullptr, true, false, 5, 4},  // the settings stay
        {"1", true, true, 1, 1},
        {"yes", true, true, 2, 3},     // a switch that does not begin with 0 is on; no number: defaults
        {"0", false, false, 2, 3},     // below 1: the defaults
        {"", false, false, 2, 3},      // set but empty is off
        {"-3", true, true, 2, 3},
        {"6x", true, true, 6, 6},      // the number's leading digits
    };
    const char* const names[] = {"PSX_RENDER_THREAD", "PSX_PRESENT_THREAD", "PSX_RENDER_THREAD_FRAMES",
                                 "PSX_PRESENT_THREAD_SLOTS"};
    for (const auto& c : cases) {
        for (const char* name : names) {
            if (c.value)
                setenv(name, c.value, 1);
            else
                unsetenv(name);
        }
        SessionSetup s;
        s.render_thread = true;
        s.render_thread_frames = 5;
        s.present_thread_slots = 4;
        apply_render_thread_overrides(s);
        const char* shown = c.value ? c.value : "(unset)";
        EXPECT_EQ(s.render_thread, c.render) << shown;
        EXPECT_EQ(s.present_thread, c.present) << shown;
        EXPECT_EQ(s.render_thread_frames, c.frames) << shown;
        EXPECT_EQ(s.present_thread_slots, c.slots) << shown;
    }
    for (const char* name : names) unsetenv(name);
}

}  // namespace
