// The mod interface's host setters (what they accept and refuse, what they store, a mod's rumble)
// and the digital pad reader's edge-exact presses.
#include <gtest/gtest.h>

#include <functional>

#include "runtime/devices/sio.h"
#include "runtime/gpu/gl/gpu_gl_internal.h"
#include "runtime/host/frame_gate.h"
#include "runtime/host/host_frame.h"
#include "runtime/host/mod_setters.h"
#include "runtime/host/present_cadence.h"
#include "runtime/host/rumble.h"
#include "runtime/netplay/netplay_hooks.h"
#include "libs/input/effects.h"
#include "runtime/host/session.h"
#include "runtime/mods/mod_runtime_record.h"

namespace gpu_vk {
// Calls the psx_mod_ functions directly, checking first their answer (1 accepted, 0 refused) and
// then the globals, haptics values or pad masks that result. These settings are process-wide, so
// the tests put back what they change, through mod_setters_reset or by hand, or a later test would
// start from altered state. Time is simulated: the rumble test passes frame numbers in, and the
// pad tests advance s_frame_count themselves.
extern int s_aspect_num, s_aspect_den;  // the Vulkan presenter's display aspect
}

namespace {

TEST(ModSetters, AcceptAndRefuse) {
    struct Case {
        const char* label;
        // Wrapping each call in a lambda delays it until the loop below, so the setters run one at
        // a time in table order.
        std::function<int()> call;
        int want;
    };
    // Many rows sit on both sides of a limit: vblank rates 60 and 1000 pass while 59 and 1001
    // fail, and 0 is accepted as a special value. Aspects are compared as ratios, so 5:4 (1.25) is
    // refused for being below 4:3 (1.33). A pair of zeros is valid for load acceleration and the
    // adaptive aspect but not for disc speed.
    const Case cases[] = {
        {"fixed 4:3", [] { return psx_mod_set_fixed_display_aspect(4, 3); }, 1},
        {"fixed 99:1", [] { return psx_mod_set_fixed_display_aspect(99, 1); }, 1},
        {"fixed 5:4 narrower than 4:3", [] { return psx_mod_set_fixed_display_aspect(5, 4); }, 0},
        {"fixed 0:1", [] { return psx_mod_set_fixed_display_aspect(0, 1); }, 0},
        {"fixed 100:99", [] { return psx_mod_set_fixed_display_aspect(100, 99); }, 0},
        {"adaptive 0:0", [] { return psx_mod_set_adaptive_display_aspect(0, 0); }, 1},
        {"adaptive 21:9", [] { return psx_mod_set_adaptive_display_aspect(21, 9); }, 1},
        {"adaptive 16:0", [] { return psx_mod_set_adaptive_display_aspect(16, 0); }, 0},
        {"vblank 0", [] { return psx_mod_set_native_vblank_rate(0); }, 1},
        {"vblank 60", [] { return psx_mod_set_native_vblank_rate(60); }, 1},
        {"vblank 1000", [] { return psx_mod_set_native_vblank_rate(1000); }, 1},
        {"vblank 59", [] { return psx_mod_set_native_vblank_rate(59); }, 0},
        {"vblank 1001", [] { return psx_mod_set_native_vblank_rate(1001); }, 0},
        {"disc (0, 0)", [] { return psx_mod_set_disc_speed(0, 0); }, 0},
        {"disc (1025, 0)", [] { return psx_mod_set_disc_speed(1025, 0); }, 0},
        {"disc (0, 256)", [] { return psx_mod_set_disc_speed(0, 256); }, 1},
        {"disc (0, 257)", [] { return psx_mod_set_disc_speed(0, 257); }, 0},
        {"disc (2, 99)", [] { return psx_mod_set_disc_speed(2, 99); }, 1},
        {"load (0, 0)", [] { return psx_mod_set_load_acceleration(0, 0); }, 1},
        {"load (1025, 0)", [] { return psx_mod_set_load_acceleration(1025, 0); }, 0},
        {"load (4, 61)", [] { return psx_mod_set_load_acceleration(4, 61); }, 0},
        {"auto-skip 1", [] { return psx_mod_set_auto_skip_fmv(1); }, 1},
        {"auto-skip 2", [] { return psx_mod_set_auto_skip_fmv(2); }, 0},
        {"bezel empty", [] { return psx_mod_set_bezel_artwork(""); }, 0},
        {"bezel null", [] { return psx_mod_set_bezel_artwork(nullptr); }, 0},
        {"mode override (1, 2)", [] { return psx_mod_set_controller_mode_override(1, 2); }, 1},
        {"mode override (2, 1)", [] { return psx_mod_set_controller_mode_override(2, 1); }, 0},
        {"mode override (0, 3)", [] { return psx_mod_set_controller_mode_override(0, 3); }, 0},
        {"policy without callback", [] { return psx_mod_set_controller_presentation_policy(0, nullptr, 1, 0); }, 0},
        {"shortcut 3", [] { return psx_mod_allow_direct_shortcut(3); }, 1},
        {"shortcut 4", [] { return psx_mod_allow_direct_shortcut(4); }, 0},
        {"hud size 2", [] { return psx_mod_set_widescreen_hud_size(2); }, 0},
        {"interpolation", [] { return psx_mod_set_frame_interpolation(1); }, 0},
        {"interpolation blend", [] { return psx_mod_set_frame_interpolation_blend(0); }, 0},
        {"interpolation source", [] { return psx_mod_set_frame_interpolation_source(0); }, 0},
        {"sticks to null", [] { return psx_mod_read_local_pad_sticks(0, nullptr); }, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.want) << c.label;
    // The accepted rows have left their settings behind; clear them for the next test.
    mod_setters_reset();
}

TEST(ModSetters, StoredValues) {
    mod_setters_reset();
    ASSERT_EQ(psx_mod_set_fixed_display_aspect(16, 9), 1);
    EXPECT_EQ(g_video_aspect_num, 16);
    EXPECT_EQ(g_video_aspect_den, 9);
    EXPECT_FALSE(g_ws_adaptive_view);
    // Every presenter follows, whichever renderer is selected.
    EXPECT_EQ(gpu_gl::s_aspect_num * 9, gpu_gl::s_aspect_den * 16) << "the OpenGL presenter";
    // Cross-multiplying compares ratios, so a presenter may hold 16:9 in another scale, such as
    // 32:18, and still match.
    EXPECT_EQ(gpu_vk::s_aspect_num * 9, gpu_vk::s_aspect_den * 16) << "the Vulkan presenter";
    // A refusal changes nothing.
    EXPECT_EQ(psx_mod_set_fixed_display_aspect(1, 2), 0);
    EXPECT_EQ(g_video_aspect_num, 16);

    // Vsync starts on, so that the switch to 0 at 75 Hz further down is a visible change.
    g_video_vsync = 1;
    // The mod runtime learns which feature turned vsync off.
    const VessikV4::ModResolution::Plugin plugin{"x.pacing", "pacer", "fast"};
    // This stores the address of a local, so it must be set back to null before the test returns.
    VessikV4::mod_runtime_state().current_plugin = &plugin;
    VessikV4::vsync_forced_features().clear();
    ASSERT_EQ(psx_mod_set_native_vblank_rate(60), 1);
    EXPECT_EQ(g_video_vsync, 1);  // 60 keeps vsync
    EXPECT_TRUE(VessikV4::vsync_forced_features().empty());
    ASSERT_EQ(psx_mod_set_native_vblank_rate(75), 1);
    EXPECT_EQ(g_video_vsync, 0);
    // The feature key joins the plugin's second and third fields with a slash.
    EXPECT_EQ(VessikV4::vsync_forced_features().count("pacer/fast"), 1u);
    VessikV4::mod_runtime_state().current_plugin = nullptr;
    // 1000 ms / 75 = 13.3333 ms per frame.
    EXPECT_NEAR(g_frame_period_ms, 13.3333, 1e-4);
    EXPECT_TRUE(g_mod_native_vblank_rate);
    // An accepted rate changes the flag, vsync and the frame period, so all of them are restored
    // here for later tests.
    g_mod_native_vblank_rate = false;
    g_video_vsync = 1;
    g_frame_period_ms = g_guest_frame_period_ms = 1000.0 / 59.94;

    ASSERT_EQ(psx_mod_set_disc_speed(0, 256), 1);
    EXPECT_EQ(g_mod_disc_speed_divisor, 0);
    EXPECT_EQ(g_mod_disc_instant_rate, 256);
    ASSERT_EQ(psx_mod_set_disc_speed(2, 99), 1);
    EXPECT_EQ(g_mod_disc_speed_divisor, 2);
    // With a nonzero divisor the instant rate is stored as -1, whatever was passed; the 99 is
    // dropped.
    EXPECT_EQ(g_mod_disc_instant_rate, -1);
    ASSERT_EQ(psx_mod_set_load_acceleration(0, 0), 1);
    EXPECT_EQ(g_mod_load_wall_multiplier, 0);
    EXPECT_EQ(g_mod_load_release_frames, 0);

    // The bytes start off-centre, so finding 0x80 in each proves that the refused call for port 2
    // still wrote a neutral stick position.
    uint8_t sticks[4] = {1, 2, 3, 4};
    EXPECT_EQ(psx_mod_read_local_pad_sticks(2, sticks), 0);
    for (uint8_t b : sticks) EXPECT_EQ(b, 0x80);
    mod_setters_reset();
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
}

TEST(ModSetters, FrameHookRegisteredOnce) {
    // A static can be used by the lambda without a capture, which lets the lambda convert to a
    // plain function pointer. It is zeroed at run time because it keeps its value if the test is
    // repeated.
    static int calls;
    calls = 0;
    mod_frame_hooks_clear();
    auto hook = [] { ++calls; };
    mod_register_frame_hook(hook);
    mod_register_frame_hook(hook);
    // A null hook must be ignored; if it were stored, the frame body below would call through it.
    mod_register_frame_hook(nullptr);
    g_headless = 1;
    VblankPresentResult r{};
    sdl_vblank_present_body(&r);
    g_headless = 0;
    EXPECT_EQ(calls, 1);
    mod_frame_hooks_clear();
}

// A mod's rumble request drives the port's rumble source for 8 frames: the large motor's strength
// clamps at 255, the small motor is on or off; a port above 1 is refused and changes nothing;
// during netplay a request for a port that is not this seat's is accepted and does nothing.
TEST(ModSetters, HostRumbleRequests) {
    struct Case {
        uint32_t port, small, large;
        int netplay;
        uint32_t frame;
        int answer;
        uint16_t low, high;
    };
    // Expected strengths are the motor byte times 257, which spreads 0..255 over 0..65535: 300
    // clamps to 255 and gives 65535, 100 gives 25700. The netplay row uses frame 2000, long after
    // the first row's request on port 0 has run out at 1008, so its zeros can only mean that the
    // new request was ignored.
    const Case cases[] = {
        {0, 1, 300, 0, 1000, 1, 65535, 0xFFFF},
        {1, 0, 100, 0, 1000, 1, 100 * 257, 0},
        {2, 1, 255, 0, 1000, 0, 0, 0},
        {0, 1, 200, 1, 2000, 1, 0, 0},
    };
    for (const Case& c : cases) {
        g_rumble_vblank = c.frame;
        g_psx_netplay_session_active = c.netplay;
        EXPECT_EQ(psx_mod_set_host_rumble(c.port, c.small, c.large), c.answer) << "port " << c.port;
        // Cleared before the ASSERT below, which could leave the test with the session still
        // marked active.
        g_psx_netplay_session_active = 0;
        HvinHaptics* h = controller_haptics();
        ASSERT_NE(h, nullptr);
        // A refused port has no rumble source to sample, so its row checks the answer alone.
        if (c.port > 1) continue;
        // Starting at 1 shows that an expected zero was really written by the call.
        uint16_t low = 1, high = 1;
        hvin_haptics_values(h, c.port, c.frame, 0, &low, &high);
        EXPECT_EQ(low, c.low) << "port " << c.port << " netplay " << c.netplay;
        EXPECT_EQ(high, c.high) << "port " << c.port << " netplay " << c.netplay;
        // A request made at frame 1000 is already silent at 1008.
        hvin_haptics_values(h, c.port, c.frame + 8, 0, &low, &high);
        EXPECT_EQ(low, 0) << "a request ends after 8 frames";
        EXPECT_EQ(high, 0);
    }
}

// Feeds the digital pad reader through port 0 and keeps its state struct between reads, as a mod
// would. The reader needs that same struct each time, since queued presses and the last frame seen
// have to carry over from one call to the next.
class DigitalPad : public ::testing::Test {
protected:
    static constexpr uint32_t kCross = 1u << 14;
    VUDEdeDigitalPadState st{};
    void SetUp() override {
        sio_init();
        sio_set_pad_connected(0, 1);
        sio_set_pad_type(0, SIO_PAD_DIGITAL, 0x80, 0x80, 0x80, 0x80);
        // The reader only works with one pad; with a count of 2 it refuses and clears its state.
        g_offline_pad_count = 1;
        mod_setters_reset();
        st = {};
        // The size must be filled in after the zeroing, because the reader refuses a struct whose
        // size does not match.
        st.struct_size = sizeof st;
        sio_set_pad_state_slot(0, 0xFFFF);
    }
    void TearDown() override { g_offline_pad_count = 2; }
    // Port words are active low: pressing clears bit 14, giving 0xBFFF, and 0xFFFF is all
    // released. The reader's output mask is the other way round, with a set bit for a pressed
    // button.
    void press(bool down) { sio_set_pad_state_slot(0, down ? uint16_t(0xFFFF & ~kCross) : uint16_t(0xFFFF)); }
    // One read in a new frame; -1 when it did not write the output.
    int64_t next_frame_read() {
        // Moving on by exactly one frame keeps the reader in step; a larger jump makes it
        // synchronise again.
        ++s_frame_count;
        uint32_t out = 0xDEAD;
        return psx_mod_read_digital_pad(0, &st, 0, &out) ? int64_t(out & kCross ? 1 : 0) : -1;
    }
};

TEST_F(DigitalPad, TwoPressesBetweenReadsAreEachSeen) {
    EXPECT_EQ(next_frame_read(), -1);  // synchronises
    // All four edges fall between two reads. They are handed out one per frame, so the next four
    // reads give 1, 0, 1, 0.
    press(true), press(false), press(true), press(false);
    EXPECT_EQ(next_frame_read(), 1);
    EXPECT_EQ(next_frame_read(), 0);
    EXPECT_EQ(next_frame_read(), 1);
    EXPECT_EQ(next_frame_read(), 0);
    // A second read in the same frame gives the same mask.
    press(true);
    EXPECT_EQ(next_frame_read(), 1);
    // The frame count stays put here, so this read must repeat the mask and not consume another
    // queued edge.
    uint32_t again = 0;
    ASSERT_EQ(psx_mod_read_digital_pad(0, &st, 0, &again), 1);
    EXPECT_EQ(again & kCross, kCross);
}

TEST_F(DigitalPad, ResynchronisesAfterAGapOrTooManyPresses) {
    EXPECT_EQ(next_frame_read(), -1);
    for (int i = 0; i < 5; ++i) press(true), press(false);
    EXPECT_EQ(next_frame_read(), -1);  // five presses: more than the queue holds
    // The overflowing presses are discarded, not replayed late: after the resynchronising read the
    // button is simply up.
    EXPECT_EQ(next_frame_read(), 0);
    // Together with the increment inside next_frame_read the count moves by two, which the reader
    // takes as a gap.
    ++s_frame_count;                   // a skipped frame
    EXPECT_EQ(next_frame_read(), -1);
    EXPECT_EQ(next_frame_read(), 0);
    // Another pad count: the reader stands aside and clears its state.
    g_offline_pad_count = 2;
    EXPECT_EQ(next_frame_read(), -1);
    EXPECT_EQ(st.valid, 0u);
    // Clearing keeps the size field, so the same struct can be used again without being set up
    // anew.
    EXPECT_EQ(st.struct_size, sizeof st);
    // A wrong size is refused without touching the state.
    st.struct_size = 100;
    // 7 is a marker: it must survive, since a refused call may not write the output.
    uint32_t out = 7;
    EXPECT_EQ(psx_mod_read_digital_pad(0, &st, 0, &out), 0);
    EXPECT_EQ(out, 7u);
}

}  // namespace
