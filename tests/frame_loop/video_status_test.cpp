// Host video status on a headless frame loop: the timing and dynamic-resolution members parse as
// JSON, the refusals of the display switches, and the request reported by the resolution info.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "runtime/host/present_cadence.h"
#include "runtime/host/resolution.h"
#include "runtime/host/video_status.h"
#include "tests/frame_loop/host_video_fixture.h"

namespace {

// Exercises the host's video status and settings functions by calling them directly against global
// state, with no window open. The status functions write bare JSON members without outer braces,
// so members() first checks that the text fitted its 4096-byte buffer and then adds the braces
// before parsing. The tests steer the code under test through globals such as g_dynres and the
// resolution requests. These outlive a single test, so a test that changes them has to set a known
// state first or put the old one back.
nlohmann::json members(int (*fn)(char*, int)) {
    char buf[4096];
    const int n = fn(buf, sizeof buf);
    EXPECT_GT(n, 0);
    EXPECT_LT(n, int(sizeof buf));
    return nlohmann::json::parse("{" + std::string(buf) + "}");
}

}  // namespace

TEST_F(HostVideo, StatusMembersAreJsonWithTheirKeysInOrder) {
    g_dynres = {};
    const nlohmann::json t = members(psx_display_timing_json);
    for (const char* key : {"pal", "guest_hz", "pacer_hz", "vsync_owns_clock", "spu_hq_gain", "swaps", "saved"})
        EXPECT_TRUE(t.contains(key)) << key;
    EXPECT_TRUE(t["swaps"].is_object());
    EXPECT_TRUE(t["saved"].is_boolean());
    char raw[4096];
    // The raw text is read again because nlohmann::json sorts object keys by default, so the
    // parsed value can't show which member was written first. rfind with position 0 is a prefix
    // test.
    psx_display_timing_json(raw, sizeof raw);
    EXPECT_EQ(std::string(raw).rfind("\"pal\":", 0), 0u);

    const nlohmann::json d = members(psx_dynres_status_json);
    EXPECT_EQ(d["enabled"], 0);
    EXPECT_TRUE(d["up_blocked"].is_object());
    EXPECT_TRUE(d["up_blocked"].empty()) << "nothing is blocked while dynamic resolution is off";
    EXPECT_FALSE(d.contains("mode")) << "the frame-time controller without a render thread";

    char small[16];
    const int wanted = psx_dynres_status_json(small, sizeof small);
    EXPECT_GT(wanted, int(sizeof small)) << "the length wanted, as snprintf";
    EXPECT_EQ(small[sizeof small - 1], '\0');
}

TEST_F(HostVideo, DynamicResolutionOffRefusesAForce) {
    g_dynres = {};
    EXPECT_EQ(psx_dynres_force(2), -1);
    // 7 is a value neither result should have, so reading 0 shows that both were written. The null
    // arguments show that a caller may skip results it doesn't want.
    int on = 7, floor = 7;
    psx_dynres_summary(&on, nullptr, &floor, nullptr);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(floor, 0);
}

// A forced level outside the floor and ceiling the frame loop chose is moved to the nearer end, for
// the controller in charge and for the one a render-thread switch hands the force to.
TEST_F(HostVideo, AForcedLevelStaysBetweenTheFloorAndTheCeiling) {
    g_dynres = {};
    g_dynres.active = true;
    g_dynres.floor = 3;
    g_dynres.ceiling = 6;
    dynres_init(&g_dynres.frame_controller, nullptr, 3, 6, 6);
    dynrt_init(&g_dynres.thread_controller, nullptr, 3, 6, 6);
    struct Case {
        // Rows run in order on the same controllers. 1 and 2 rise to the floor 3, 5 stays, 9 drops
        // to the ceiling 6. The last row clears the force: forced becomes 0 while the level
        // reported is 6, where the row before left it.
        int scale, level, forced;
    } cases[] = {{1, 3, 3}, {2, 3, 3}, {3, 3, 3}, {5, 5, 5}, {9, 6, 6}, {0, 6, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(psx_dynres_force(c.scale), c.level) << c.scale;
        EXPECT_EQ(g_dynres.forced, c.forced) << c.scale;
        EXPECT_GE(g_dynres.frame_controller.level, g_dynres.floor) << c.scale;
        // Only a force in effect is handed over, and the value passed is the one already limited
        // to 3..6, so the second controller must accept it unchanged.
        if (c.forced) {
            EXPECT_EQ(dynrt_force(&g_dynres.thread_controller, g_dynres.forced), c.level) << c.scale;
        }
    }
    g_dynres = {};
}

TEST_F(HostVideo, DisplaySwitchesRefuseOutOfRangeValues) {
    // Fixed aspects must be 4:3 or wider with terms 1..99; 0:0 adaptive follows the window freely.
    struct Case {
        // 3:4 has valid terms but is narrower than 4:3, 100:9 is wide enough but has a term above
        // 99, and -16 is below 1. 0:0 passes because its adaptive flag is set.
        int num, den, adaptive, accepted;
    } cases[] = {{16, 9, 0, 1}, {3, 4, 0, 0}, {100, 9, 0, 0}, {0, 0, 1, 1}, {-16, 9, 0, 0}};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (const Case& c : cases)
        EXPECT_EQ(psx_debug_display_aspect(c.num, c.den, c.adaptive), c.accepted) << c.num << ":" << c.den;
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    // Two rows above are accepted, so the view is set to a fixed 4:3 for the tests that follow.
    g_ws_adaptive_view = false;
    g_video_aspect_num = 4, g_video_aspect_den = 3;

    EXPECT_EQ(psx_debug_window_size(63, 600), 0);
    EXPECT_EQ(psx_debug_window_size(800, 16385), 0);
    EXPECT_EQ(psx_debug_window_size(800, 600), 0) << "no game window in a headless run";

    EXPECT_EQ(psx_video_telemetry_capture(nullptr), 0);
    EXPECT_EQ(psx_video_telemetry_capture(""), 0);
    // The temporary string lives until the end of the full expression, so the pointer from c_str()
    // stays valid during the call.
    EXPECT_EQ(psx_video_telemetry_capture(std::string(512, 'a').c_str()), 0);
    EXPECT_EQ(psx_video_telemetry_capture("/tmp/shot.png"), 0) << "headless";
}

TEST_F(HostVideo, ScanlineStrengthIsKeptOnlyInRange) {
    psx_video_set_scanlines(1, 0.25f);
    float s = -1;
    EXPECT_EQ(psx_video_get_scanlines(&s), 1);
    EXPECT_FLOAT_EQ(s, 0.25f);
    psx_video_set_scanlines(1, 1.5f);
    psx_video_get_scanlines(&s);
    EXPECT_FLOAT_EQ(s, 0.25f) << "1.5 is out of range";
    // Zero is inside the range, so it replaces 0.25 even though the same call switches scanlines
    // off.
    psx_video_set_scanlines(0, 0.0f);
    EXPECT_EQ(psx_video_get_scanlines(&s), 0);
    EXPECT_FLOAT_EQ(s, 0.0f);
}

TEST_F(HostVideo, ResolutionInfoReportsTheRequestInForce) {
    // The table overwrites these three globals, so their values are kept here and put back after
    // the loop.
    const int env = g_video_internal_res_env, mod = g_mod_internal_resolution_request, own = g_video_internal_res;
    struct Case {
        // The environment request wins over the mod's, and the mod's over the player's own; 0
        // means no request. With 1440, 720 and 1080 the result is 1440, and without the first it
        // is 720. An own value of -2 is reported as -1.
        int env, mod, own, preset;
    } cases[] = {{0, 0, 1080, 1080}, {0, 720, 1080, 720}, {1440, 720, 1080, 1440}, {0, 0, -2, -1}};
    for (const Case& c : cases) {
        g_video_internal_res_env = c.env, g_mod_internal_resolution_request = c.mod, g_video_internal_res = c.own;
        // The sizes start at -1 so that the expected 0 proves they were written.
        int preset = 0, w = -1, dw = -1;
        psx_video_resolution_info(&preset, nullptr, nullptr, nullptr, &w, nullptr, &dw, nullptr);
        EXPECT_EQ(preset, c.preset);
        EXPECT_EQ(w, 0);
        EXPECT_EQ(dw, 0);
        VideoConfigTelemetry t{};
        psx_video_config_telemetry(&t);
        EXPECT_EQ(t.backend, 0) << "headless";
        EXPECT_EQ(t.internal_resolution, c.preset);
    }
    g_video_internal_res_env = env, g_mod_internal_resolution_request = mod, g_video_internal_res = own;
}
