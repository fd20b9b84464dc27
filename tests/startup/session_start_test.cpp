// The session start of mods and title enhancements: what a mod chose in an earlier session (the
// draw-distance clamp, immediate selections) is gone before the next session's plugins run; the
// environment's say over the render and present threads.
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/core/draw_distance.h"
#include "runtime/core/mod_immediate.h"
#include "runtime/devices/gte.h"
#include "runtime/host/session.h"

namespace {

TEST(SessionStart, ClampAndImmediateSelectionsDoNotOutliveTheSession) {
    const PsxDrawDistanceClampSite clamp{0x80010000, 0x24A40010, 5, 9};
    psx_draw_distance_set_clamp_sites(&clamp, 1);
    VudEdeImmediateSite imm{0x80010004, 0x24020010, 2, 1, {7}};
    psx_mod_immediate_set_sites(&imm, 1);
    for (const bool netplay : {false, true}) {
        psx_mod_set_draw_distance_clamp(1);
        psx_mod_immediate_begin_session(0);
        psx_mod_immediate_begin_activation();
        ASSERT_EQ(psx_mod_set_immediate_selector(2, 1), 1);
        psx_mod_immediate_end_activation();
        ASSERT_TRUE(g_psx_draw_distance_clamp_live && g_psx_mod_immediate_live);

        EXPECT_TRUE(begin_session_mods(netplay));
        EXPECT_EQ(g_psx_draw_distance_clamp, 0) << netplay;
        EXPECT_EQ(g_psx_draw_distance_clamp_live, 0) << netplay;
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
