// The render-scale rule, the field-of-view scale parser and dynamic resolution's set-up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/config/config_values.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/host/present_cadence.h"
#include "runtime/host/resolution.h"
#include "tests/support/switches.h"

TEST(Resolution, RenderScaleRule) {
    struct Case {
        const char* label;
        int requested, ref, display, max, ss, cap, title, chosen;
        int want;
    };
    const Case cases[] = {
        {"1080 lines over 240", 1080, 240, 0, 32, 1000, 0, 1, 0, 5},
        {"1080 lines with 1.5 supersampling", 1080, 240, 0, 32, 1500, 0, 1, 1, 7},
        {"lines under the reference", 200, 240, 0, 32, 1000, 0, 1, 0, 1},
        {"reference 0 means 240", 720, 0, 0, 32, 1000, 0, 1, 0, 3},
        {"8x on software", psx_ir_multiple(8), 240, 0, 4, 1000, 0, 1, 0, 4},
        {"32x on OpenGL", psx_ir_multiple(32), 240, 0, 32, 1000, 0, 1, 0, 32},
        {"4x with 2.5 chosen, OpenGL", psx_ir_multiple(4), 240, 0, 32, 2500, 0, 1, 1, 10},
        {"4x with 2.5 chosen, software", psx_ir_multiple(4), 240, 0, 4, 2500, 0, 1, 1, 4},
        {"4x with a supersample not chosen", psx_ir_multiple(4), 240, 0, 32, 2500, 0, 1, 0, 4},
        {"display capped at 1080", -1, 240, 1080, 32, 1000, 1080, 1, 0, 5},
        {"display 2160 under a 1080 cap", -1, 240, 2160, 32, 1000, 1080, 1, 0, 5},
        {"display with a cap below the reference", -1, 240, 2160, 32, 1000, 200, 1, 0, 1},
        {"display unknown", -1, 240, 0, 32, 1000, 0, 1, 0, 1},
        {"native, not chosen", 1, 240, 0, 32, 2000, 0, 3, 0, 1},
        {"native with 2x chosen", 1, 240, 0, 32, 2000, 0, 3, 1, 2},
        {"default with the title scale and 1.5 chosen", 0, 240, 0, 32, 1500, 0, 3, 1, 5},
        {"supersample clamped to 4", 1080, 240, 0, 32, 9000, 0, 1, 1, 18},
        {"lines clamped to 34560", 8640, 240, 0, 1000, 4000, 0, 1, 1, 144},
        {"auto is not a rule value", -2, 240, 1080, 32, 1000, 0, 1, 0, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(psx_host_enh_render_scale(c.requested, c.ref, c.display, c.max, c.ss, c.cap, c.title, c.chosen),
                  c.want)
            << c.label;
}

TEST(Resolution, EffectiveRequestAndApply) {
    g_video_internal_res = 1080;
    g_video_internal_res_env = 0;
    g_mod_internal_resolution_request = 0;
    g_video_ss_milli = 1500;
    g_video_mod_supersample_chosen = true;
    g_video_ref_lines = 240;
    g_video_match_max_lines = 0;
    g_video_ss_disable_at_lines = 0;
    apply_internal_resolution(0, 32, 1080);
    EXPECT_EQ(g_video_scale, 7);
    // A display at least the cut-off tall ignores the supersample.
    g_video_ss_disable_at_lines = 1080;
    apply_internal_resolution(0, 32, 1080);
    EXPECT_EQ(g_video_scale, 5);
    // The mod's request beats the session's, the environment's beats both; auto reads as display.
    g_mod_internal_resolution_request = psx_ir_multiple(3);
    EXPECT_EQ(effective_internal_resolution(), psx_ir_multiple(3));
    g_video_internal_res_env = k_psx_ir_auto;
    EXPECT_EQ(effective_internal_resolution(), k_psx_ir_display);
    g_video_internal_res_env = 0;
    g_mod_internal_resolution_request = 0;
    g_video_ss_disable_at_lines = 0;
}

TEST(Resolution, ProjectionScaleParse) {
    const std::pair<const char*, bool> cases[] = {
        {"8", true},  {"1.25  ", true}, {"0.5", true},   {"0", false},    {"-1", false},    {"8.0001", false},
        {"1e400", false}, {"1.2x", false}, {"", false}, {"nan", false}, {"inf", false},
    };
    for (auto [text, ok] : cases) {
        double v = -1;
        EXPECT_EQ(psx_projection_scale_parse(text, &v), ok) << text;
    }
    double v = 0;
    ASSERT_TRUE(psx_projection_scale_parse("1.25 ", &v));
    EXPECT_DOUBLE_EQ(v, 1.25);
}

// Dynamic-resolution set-up starts the session state from zero and stops early: without OpenGL
// silently; with OpenGL but a ceiling of 1x it says why only when dynamic resolution was asked for
// (PSX_DYNRES, when set, over the configured switch). The state stays inactive, so the pacer's
// waits are not collected for a controller that does not run.
TEST(Resolution, DynamicResolutionSetupStopsEarly) {
    struct Case {
        const char* label;
        int gl, ceiling, configured;
        const char* env;  // PSX_DYNRES, null for unset
        bool says_why;
    };
    const Case cases[] = {
        {"no OpenGL", 0, 1, 1, "1", false},
        {"1x, asked in the settings", 1, 1, 1, nullptr, true},
        {"1x, not asked", 1, 1, 0, nullptr, false},
        {"1x, asked by the environment", 1, 1, 0, "1", true},
        {"1x, the environment turns it off", 1, 1, 1, "0", false},
        {"1x, an empty switch is off", 1, 0, 1, "", false},
    };
    const int saved = g_video_dynres;
    for (const Case& c : cases) {
        g_dynres.active = true;
        g_dynres.pacer_wait_ticks = 7;
        g_video_dynres = c.configured;
        if (c.env)
            set_switch("PSX_DYNRES", c.env);
        else
            set_switch("PSX_DYNRES", nullptr);
        testing::internal::CaptureStdout();
        dynres_setup(c.gl, c.ceiling);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("vessik: dynamic resolution off: the internal scale is fixed here (1x, the "
                           "high-resolution window, or dual raster)\n") != std::string::npos,
                  c.says_why)
            << c.label;
        EXPECT_FALSE(g_dynres.active) << c.label;
        EXPECT_EQ(g_dynres.pacer_wait_ticks, 0u) << c.label;
        dynres_note_pacer_wait(100);
        EXPECT_EQ(g_dynres.pacer_wait_ticks, 0u) << c.label;
    }
    set_switch("PSX_DYNRES", nullptr);
    g_video_dynres = saved;
}

// PSX_INTERNAL_RESOLUTION overrides the request when it parses; any other value (empty included)
// is reported in the words the player can act on and leaves the request as it was.
TEST(Resolution, EnvironmentResolutionParsesOrIsReported) {
    struct Case {
        const char* value;
        int want;          // g_video_internal_res_env afterwards (it starts at 7)
        bool reported;
    };
    const Case cases[] = {
        {"1080p", 1080, false}, {"display", k_psx_ir_display, false}, {"900", 900, false},
        {"huge", 7, true},      {"", 7, true},                        {"1", 7, true},
    };
    for (const Case& c : cases) {
        g_video_internal_res_env = 7;
        set_switch("PSX_INTERNAL_RESOLUTION", c.value);
        testing::internal::CaptureStderr();
        env_internal_resolution();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(g_video_internal_res_env, c.want) << c.value;
        EXPECT_EQ(err, c.reported ? std::string("vessik: PSX_INTERNAL_RESOLUTION=") + c.value +
                                        " not understood (native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or lines)\n"
                                  : std::string())
            << c.value;
    }
    set_switch("PSX_INTERNAL_RESOLUTION", nullptr);
    g_video_internal_res_env = 7;
    env_internal_resolution();
    EXPECT_EQ(g_video_internal_res_env, 7) << "unset leaves the request alone";
    g_video_internal_res_env = 0;
}

// PSX_DYNRES_MIN names the floor of dynamic resolution as the resolution switches do; a value that
// does not parse is reported on standard output, with the boot's other renderer switches.
TEST(Resolution, DynamicFloorSwitchParsesOrIsReported) {
    struct Case {
        const char* value;
        int want;  // g_video_dynres_min_env afterwards (it starts at 7)
        bool reported;
    };
    const Case cases[] = {{"720p", 720, false}, {"native", 1, false}, {"huge", 7, true}, {"", 7, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        g_video_dynres_min_env = 7;
        set_switch("PSX_DYNRES_MIN", c.value);
        testing::internal::CaptureStdout();
        env_dynamic_resolution_min();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(g_video_dynres_min_env, c.want);
        EXPECT_EQ(out, c.reported ? std::string("vessik: PSX_DYNRES_MIN=") + c.value +
                                        " not understood (native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or lines)\n"
                                  : std::string());
    }
    set_switch("PSX_DYNRES_MIN", nullptr);
    g_video_dynres_min_env = 0;
}

// PSX_SUPERSAMPLE takes up to three integer digits (100 at most), a fraction of which three digits
// count and one x, within 1 to 4; PSX_AA_MODE takes off, fxaa or fxaa_hq. Anything else is reported
// on standard output and leaves the value as it was.
TEST(Resolution, SupersampleAndPostAntialiasingSwitchesParseOrAreReported) {
    struct Case {
        const char* name;
        const char* value;
        int want;  // g_video_ss_milli or g_video_post_aa_env afterwards; -2: reported, unchanged
    };
    const Case supersample[] = {
        {"PSX_SUPERSAMPLE", "1", 1000},      {"PSX_SUPERSAMPLE", "2.5", 2500},  {"PSX_SUPERSAMPLE", "4x", 4000},
        {"PSX_SUPERSAMPLE", "1.2345", 1234}, {"PSX_SUPERSAMPLE", "3X", 3000},  {"PSX_SUPERSAMPLE", "0.9", -2},
        {"PSX_SUPERSAMPLE", "4.01", -2},     {"PSX_SUPERSAMPLE", "2.5y", -2},  {"PSX_SUPERSAMPLE", "101", -2},
        {"PSX_SUPERSAMPLE", "", -2},         {"PSX_SUPERSAMPLE", "x2", -2},    {"PSX_SUPERSAMPLE", "0004", -2},
        {"PSX_AA_MODE", "off", 0},           {"PSX_AA_MODE", "fxaa", 1},       {"PSX_AA_MODE", "fxaa_hq", 2},
        {"PSX_AA_MODE", "FXAA", -2},         {"PSX_AA_MODE", "", -2},
    };
    const int saved_disable = g_video_ss_disable_at_lines;
    g_video_ss_disable_at_lines = 1;  // no supersampling line, only the reports
    for (const Case& c : supersample) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        const bool ss = std::string(c.name) == "PSX_SUPERSAMPLE";
        g_video_ss_milli = 1500;
        g_video_post_aa_env = 7;
        set_switch(c.name, c.value);
        testing::internal::CaptureStdout();
        env_supersample_and_post_aa();
        const std::string out = testing::internal::GetCapturedStdout();
        set_switch(c.name, nullptr);
        const int got = ss ? g_video_ss_milli : g_video_post_aa_env;
        EXPECT_EQ(got, c.want == -2 ? (ss ? 1500 : 7) : c.want);
        const std::string report = std::string("vessik: ") + c.name + "=" + c.value +
                                   (ss ? " not understood (1.0..4.0)\n" : " not understood (off, fxaa, fxaa_hq)\n");
        EXPECT_EQ(out, c.want == -2 ? report : std::string());
    }
    g_video_ss_disable_at_lines = saved_disable;
    g_video_ss_milli = 1000;
    g_video_post_aa_env = -1;
}

// The session's scale reaches the software renderer, limited to its 4x and, in netplay, to 1x, and
// g_video_scale is what the renderer took: the presentation sizes its picture by it.
TEST(Resolution, SessionScaleIsTheRenderersScale) {
    struct Case {
        int request;
        bool netplay;
        int scale;
        const char* says;  // a line printed, null for none
    };
    const Case cases[] = {
        {psx_ir_multiple(1), false, 1, nullptr},
        {psx_ir_multiple(2), false, 2, nullptr},
        {psx_ir_multiple(4), false, 4, nullptr},
        {psx_ir_multiple(8), false, 4, nullptr},
        {1080, false, 4, nullptr},
        {psx_ir_multiple(4), true, 1, "vessik: netplay sim supersampling clamped to 1x (settings 4x kept for offline)\n"},
    };
    gr_set_backend(GR_BACKEND_SOFTWARE);
    g_video_internal_res_env = g_mod_internal_resolution_request = 0;
    g_video_ss_milli = 1000;
    g_video_mod_supersample_chosen = false;
    g_video_ref_lines = 240;
    g_video_match_max_lines = g_video_ss_disable_at_lines = 0;
    for (const Case& c : cases) {
        g_video_internal_res = c.request;
        testing::internal::CaptureStdout();
        apply_session_render_scale(c.netplay);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(gr_scale(), c.scale) << c.request;
        EXPECT_EQ(g_video_scale, c.scale) << c.request;
        EXPECT_EQ(out, c.says ? c.says : "") << c.request;
    }
    gr_set_scale(1);
    g_video_internal_res = 1;
    g_video_scale = 1;
}
