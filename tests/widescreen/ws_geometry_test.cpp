// The widescreen engine's configuration and geometry, evaluators, angle and cone widening, split
// screen and view anchor, over a GPU whose display registers are set as a game sets them.
#include <cstring>

#include <gtest/gtest.h>

#include "runtime/core/frame_count.h"
#include "runtime/debug/debug_server_commands.h"
#include "runtime/devices/pgxp.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/widescreen/widescreen_gpu.h"
#include "runtime/gpu/widescreen/ws_aspect_cone_math.h"
#include "tests/guest/guest_machine.h"
#include "tests/interp/mips_asm.h"
#include "tests/widescreen/ws_fixture.h"

using namespace mips;

namespace {

constexpr uint32_t kData = 0x80005000;  // guest words the tests configure addresses at

// Base of all the tests here. Each one starts with a cleared engine, a newly initialised GPU, a
// 320-pixel display at VRAM X 0 and frame 5000. TearDown clears the engine and the GPU again,
// because both keep their state in globals that the next test in the process would inherit.
class WsGpu : public ::testing::Test {
protected:
    void SetUp() override {
        ws_test::clear_engine();
        gpu_init();
        display(320);
        // Several tests compare stamps with literal frame numbers such as 5000u, 5045 and 5001u,
        // so changing this value changes their expectations. It also leaves room for the stamps
        // that gpu_init places 1000 frames in the past.
        s_frame_count = 5000;
    }
    void TearDown() override {
        ws_test::clear_engine();
        gpu_init();
    }

    // A 320 x 240 style display of `width` pixels (256, 320, 512 or 640 modes; narrower widths in
    // the 320 mode), switched on, at VRAM x `x`.
    static void display(int width, int x = 0) {
        // Widths other than 256, 512 and 640 fall into mode 1, the 320 mode. The divider is the
        // number of GPU clocks per pixel, so the four full widths cover the same 2560 clocks: 256
        // x 10, 320 x 8, 512 x 5 and 640 x 4. A width of 32 covers only 256 clocks, which is how a
        // narrower picture is made without another mode.
        const int mode = width == 256 ? 0 : width == 512 ? 2 : width == 640 ? 3 : 1;
        const int divider = mode == 0 ? 10 : mode == 2 ? 5 : mode == 3 ? 4 : 8;
        gpu_write_gp1(0x03000000);
        gpu_write_gp1(0x08000000 | uint32_t(mode));
        // The horizontal range holds its start in the low 12 bits and its end in the next 12. For
        // 320 pixels the end is 0x260 + 2560 = 0xC60. The engine gets its display width from this
        // range together with the mode, so both must be written.
        gpu_write_gp1(0x06000000 | 0x260u | uint32_t(0x260 + width * divider) << 12);
        gpu_write_gp1(0x07000000 | 16u | (256u << 10));
        gpu_write_gp1(0x05000000 | uint32_t(x));
    }
    // Both corners are inclusive, so the left half of a 320-pixel display ends at 159 and not 160.
    // X sits in the low ten bits and Y above it.
    static void draw_area(int left, int top, int right, int bottom) {
        gpu_write_gp0(0xE3000000 | uint32_t(left) | uint32_t(top) << 10);
        gpu_write_gp0(0xE4000000 | uint32_t(right) | uint32_t(bottom) << 10);
    }
    // Both halves of the 320-wide display drawn, then the VBlank.
    static void split_frame() {
        draw_area(0, 0, 159, 239);
        draw_area(160, 0, 319, 239);
        // The tick ends the frame. Without it the halves are only noted for the frame in progress,
        // and gpu_last_frame_vertical_split_screen does not report them yet.
        gpu_vblank_tick();
    }
    // Mode 1 is the scaled mode, which squeezes X by 3/4 at 16:9. Mode 2 is native-wide, which
    // keeps X at 1:1 and adds columns at both sides. Mode 0 does not widen.
    static void wide_16_9(int mode) { gpu_ws_configure(16, 9, 0, 0, mode); }

    guest_test::GuestMachine machine;
};

using WsConfig = WsGpu;
using WsGeometry = WsGpu;
using WsEvaluators = WsGpu;
using WsAngle = WsGpu;
using WsSplit = WsGpu;

// Serves as both the native-scene and the world-scene predicate, which work in opposite
// directions. A native scene takes the widening away, while a world scene turns gameplay mode on
// in native-wide mode.
int native_scene() { return 1; }

// ---------------------------------------------------------------------------------------------
// Configuration and display geometry

TEST_F(WsConfig, ConfigureDerivesTheScaledRatio) {
    struct Case {
        int num, den, mode, cfg_num, cfg_den, xnum, xden;
    };
    // The X scale is 4:3 divided by the configured aspect, in lowest terms. 16:9 gives 36/48 = 3/4
    // and 21:9 gives 36/63 = 4/7. It leaves 1:1 only in mode 1, and an unusable ratio such as 0:-5
    // is stored as 4:3.
    const Case cases[] = {
        {16, 9, 1, 16, 9, 3, 4}, {16, 9, 2, 16, 9, 1, 1}, {16, 9, 0, 16, 9, 1, 1},
        {4, 3, 1, 4, 3, 1, 1},   {0, -5, 1, 4, 3, 1, 1},  {21, 9, 1, 21, 9, 4, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.num << ":" << c.den << " mode " << c.mode);
        gpu_ws_configure(c.num, c.den, 0x80001234, 1, c.mode);
        EXPECT_EQ(ws_cfg_num, c.cfg_num);
        EXPECT_EQ(ws_cfg_den, c.cfg_den);
        EXPECT_EQ(ws_xnum, c.xnum);
        EXPECT_EQ(ws_xden, c.xden);
        EXPECT_EQ(ws_anchor_addr, 0x80001234u);
        EXPECT_EQ(ws_hud_sprt, 1);
    }
}

TEST_F(WsConfig, TheWideningMargin) {
    struct Case {
        const char* what;
        int num, den, mode, width, override_px, guard;
        bool manual_view, local_view_only, scope, native_scene;
        int32_t margin;
    };
    // The margin is the extra width on one side. 16:9 on 320 shows 426.7 columns, 53.3 more per
    // side, hence 53; on 640 it is 106.7, hence 107. The guard band adds to it, 53 + 4 = 57, and a
    // view anchor doubles the offset before the guard is added, 2 x 53 + 2 = 108. An aspect
    // narrower than 4:3 makes the margin negative.
    const Case cases[] = {
        {"scaled 16:9 on 320", 16, 9, 1, 320, -1, 0, false, false, false, false, 53},
        {"scaled 16:9 on 640", 16, 9, 1, 640, -1, 0, false, false, false, false, 107},
        {"guard band", 16, 9, 1, 320, -1, 4, false, false, false, false, 57},
        {"override 0 in scaled mode", 16, 9, 1, 320, 0, 0, false, false, false, false, 0},
        {"override 20 in mode 0", 4, 3, 0, 320, 20, 0, false, false, false, false, 20},
        {"native-wide at 4:3", 4, 3, 2, 320, -1, 0, false, false, false, false, 0},
        {"native-wide 16:9", 16, 9, 2, 320, -1, 0, false, false, false, false, 53},
        {"native-wide with a view anchor", 16, 9, 2, 320, -1, 2, true, false, false, false, 108},
        {"native-wide ignores the native scene", 16, 9, 2, 320, -1, 0, false, false, false, true, 53},
        {"scaled in a native scene", 16, 9, 1, 320, -1, 0, false, false, false, true, 0},
        {"local view only, scope closed", 16, 9, 1, 320, 20, 0, false, true, false, false, 0},
        {"local view only, scope open", 16, 9, 1, 320, 20, 0, false, true, true, false, 20},
        {"narrower than 4:3", 1, 1, 1, 320, -1, 0, false, false, false, false, -39},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row needs a cleared engine. If the manual anchor of one native-wide row survived,
        // the next row would see a doubled offset instead of the expected 53.
        ws_test::clear_engine();
        display(c.width);
        gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
        gpu_ws_set_margin_override(c.override_px);
        gpu_ws_set_cull_guard_pixels(c.guard);
        if (c.manual_view) gpu_ws_set_manual_view_anchor(1, 0);
        gpu_ws_set_local_view_only(c.local_view_only);
        gpu_ws_set_local_view_scope(c.scope);
        gpu_ws_set_native_scene_predicate(c.native_scene ? native_scene : nullptr);
        EXPECT_EQ(psx_ws_x_margin(), c.margin);
    }
}

TEST_F(WsConfig, HalfWidthAndLayoutWidth) {
    struct Case {
        int width, half, layout;
    };
    // At 32 pixels the two answers part: the cull half width falls back to 160, while the layout
    // width still reports the real 32.
    for (const Case& c : {Case{320, 160, 320}, Case{640, 320, 640}, Case{256, 128, 256}, Case{32, 160, 32}}) {
        SCOPED_TRACE(c.width);
        display(c.width);
        EXPECT_EQ(ws_cull_half_width(), c.half);
        EXPECT_EQ(ws_disp_w(), c.layout);
        EXPECT_EQ(gpu_ws_display_width(), c.layout);
        EXPECT_EQ(ws_disp_x(), 0);
    }
}

TEST_F(WsConfig, GameplayModeRules) {
    const uint32_t gate_values[] = {5, 9};
    // The gate alone decides once configured, over the 2D switch.
    gpu_ws_set_full_2d(1);
    EXPECT_EQ(ws_game_mode(), 1);
    // With the gate set, only the guest word counts. 9 is in the list and gives 1, while 6 is not
    // and gives 0 although the 2D switch is still on.
    gpu_ws_set_gameplay_state_gate(kData, gate_values, 2);
    machine.write_word(kData, 9);
    EXPECT_EQ(ws_game_mode(), 1);
    machine.write_word(kData, 6);
    EXPECT_EQ(ws_game_mode(), 0);
    // A null list removes the gate even with a count of 2. The 2D switch goes off as well, so that
    // the rules tested next have to produce the answer by themselves.
    gpu_ws_set_gameplay_state_gate(kData, nullptr, 2);
    gpu_ws_set_full_2d(0);
    EXPECT_EQ(ws_game_mode(), 0) << "nothing tagged, no GTE rule";

    gpu_ws_set_gte_game_mode(1);
    // Three projected vertices are enough to stamp the frame. The stamp then holds gameplay mode
    // for 45 frames, so 5045 still counts and 5046 does not.
    for (int i = 0; i < 3; ++i) psx_ws_note_gte_project(1);
    EXPECT_EQ(ws_last_gte_stamp, 5000u);
    s_frame_count = 5045;
    EXPECT_EQ(ws_game_mode(), 1);
    s_frame_count = 5046;
    EXPECT_EQ(ws_game_mode(), 0);

    // A tag holds for a much shorter time than GTE work: two frames after 5046 still count, the
    // third does not. The GTE stamp has run out by now and cannot hide the result.
    ws_last_tag_stamp = 5046;
    s_frame_count = 5048;
    EXPECT_EQ(ws_game_mode(), 1);
    s_frame_count = 5049;
    EXPECT_EQ(ws_game_mode(), 0);

    // A world-scene predicate in native-wide mode.
    psx_mod_set_world_scene_predicate(native_scene);
    EXPECT_EQ(ws_game_mode(), 0) << "only in native-wide mode";
    wide_16_9(2);
    EXPECT_EQ(ws_game_mode(), 1);
}

TEST_F(WsConfig, GteProjectionThresholds) {
    struct Case {
        uint32_t vertices;
        bool world, world3d, gte;
    };
    // Rows sit on both sides of each threshold: 3 vertices in a frame for the GTE stamp, 48 for
    // the 3D world stamp and 512 for the world scale. The row with 512 must stay last, because the
    // checks after the loop continue from its count.
    const Case cases[] = {
        {2, false, false, false}, {3, false, false, true},   {47, false, false, true},
        {48, false, true, true},  {511, false, true, true}, {512, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vertices);
        ws_test::clear_engine();
        // Without this the stamps of the previous row would still read 5000, and a row below a
        // threshold would seem to have reached it.
        gpu_init();  // every stamp 1000 frames back
        gpu_ws_set_gte_game_mode(1);
        for (uint32_t i = 0; i < c.vertices; ++i) psx_ws_note_gte_project(1);
        EXPECT_EQ(ws_gte_count, c.vertices);
        EXPECT_EQ(ws_world_scale.last == 5000, c.world);
        EXPECT_EQ(ws_last_world3d_stamp == 5000, c.world3d);
        EXPECT_EQ(ws_last_gte_stamp == 5000, c.gte);
    }
    // Two frames in a row mark the sustained stamps; the running count restarts each frame.
    s_frame_count = 5001;
    // 171 calls of 3 vertices make 513, so this frame passes the highest threshold just as frame
    // 5000 did with 512. The first call on the new frame moves the old count to ws_gte_prev_verts
    // and starts again from zero.
    for (int i = 0; i < 171; ++i) psx_ws_note_gte_project(3);
    EXPECT_EQ(ws_gte_prev_verts, 512u);
    EXPECT_EQ(ws_gte_count, 513u);
    EXPECT_EQ(ws_world_scale.sustained, 5001u);
    EXPECT_EQ(ws_sust_world3d_stamp, 5001u);
}

TEST_F(WsConfig, ScreenPointGridRemembersEightFrames) {
    wide_16_9(1);
    // X -20 is left of the 4:3 screen but inside the 53-pixel margin. The lookup is exact to the
    // pixel, so a query for -21 finds nothing.
    gpu_ws_note_gte_sxy(-20, 100);
    EXPECT_EQ(gpu_ws_gte_sxy_recent(-20, 100), 0) << "tracking off";
    gpu_ws_set_gte_sxy_tracking(1);
    gpu_ws_note_gte_sxy(-20, 100);
    s_frame_count += 8;
    EXPECT_EQ(gpu_ws_gte_sxy_recent(-20, 100), 1);
    EXPECT_EQ(gpu_ws_gte_sxy_recent(-21, 100), 0);
    s_frame_count += 1;
    EXPECT_EQ(gpu_ws_gte_sxy_recent(-20, 100), 0);

    gpu_ws_configure(16, 9, 0, 0, 0);  // 1:1: nothing recorded
    gpu_ws_note_gte_sxy(30, 40);
    EXPECT_EQ(gpu_ws_gte_sxy_recent(30, 40), 0);
}

TEST_F(WsConfig, FixedFrameShutterAndPreciseNclip) {
    int margin = -1, width = -1;
    gpu_ws_set_fixed_frame(1);
    EXPECT_EQ(gpu_ws_fixed_frame_geometry(&margin, &width), 0) << "mode 0";
    wide_16_9(2);
    EXPECT_EQ(gpu_ws_fixed_frame_geometry(&margin, &width), 1);
    EXPECT_EQ(margin, 53);
    EXPECT_EQ(width, 426);
    // The last presented wide frame replaces the configured 53 and 426. The second call, with a
    // margin of 0, must not overwrite it, so 60 and 440 remain. Either output pointer may be null.
    gpu_ws_note_wide_present(60, 440);
    gpu_ws_note_wide_present(0, 440);
    EXPECT_EQ(gpu_ws_fixed_frame_geometry(&margin, nullptr), 1);
    EXPECT_EQ(gpu_ws_fixed_frame_geometry(nullptr, &width), 1);
    EXPECT_EQ(margin, 60);
    EXPECT_EQ(width, 440);
    gpu_ws_configure(4, 3, 0, 0, 2);
    EXPECT_EQ(gpu_ws_fixed_frame_geometry(&margin, &width), 0) << "not wider than 4:3";

    // The shutter is a 16.16 fraction that stops at 0x10000, fully open. Values below that pass
    // unchanged.
    gpu_ws_set_shutter_open(0x20000);
    EXPECT_EQ(gpu_ws_shutter_open(), 0x10000u);
    gpu_ws_set_shutter_open(0x8000);
    EXPECT_EQ(gpu_ws_shutter_open(), 0x8000u);

    wide_16_9(1);
    EXPECT_EQ(gpu_ws_precise_nclip_enabled(), 0);
    gpu_ws_set_precise_nclip(1);
    EXPECT_EQ(gpu_ws_precise_nclip_enabled(), 1);
    // Precise NCLIP needs both its switch and a margin, so an override of 0 turns the answer off
    // while the switch stays set.
    gpu_ws_set_margin_override(0);
    EXPECT_EQ(gpu_ws_precise_nclip_enabled(), 0);
}

// A new session (a rematch in the same process) starts with gpu_init: until it presents a wide frame
// of its own, the fixed frame is the configured one, not the last frame of the session before.
TEST_F(WsConfig, GpuInitForgetsTheLastPresentedWideFrame) {
    int margin = -1, width = -1;
    // The frame is noted before gpu_init on purpose. If it were kept, the fixed frame would come
    // out as 120 and 560 rather than 53 and 426.
    gpu_ws_note_wide_present(120, 560);
    gpu_init();
    gpu_ws_set_fixed_frame(1);
    wide_16_9(2);
    ASSERT_EQ(gpu_ws_fixed_frame_geometry(&margin, &width), 1);
    EXPECT_EQ(margin, 53);
    EXPECT_EQ(width, 426);
}

// Start-up hands the game's switches over before the GPU is initialised: precise NCLIP set then
// must still switch PGXP on once the GPU attaches, as it does when set afterwards.
TEST_F(WsConfig, PreciseNclipSetBeforeTheGpuSwitchesPgxpOnAttach) {
    ASSERT_EQ(pgxp_set_enabled(0), 0);
    // SetUp has already attached the GPU, so the port is removed here to bring back the start-up
    // order, in which the switch is set first and gpu_init follows.
    ws_gpu_port_install(nullptr);
    gpu_ws_set_precise_nclip(1);
    EXPECT_EQ(pgxp_enabled(), 0) << "no GPU to switch it yet";
    gpu_init();
    EXPECT_EQ(pgxp_enabled(), 1);
    gpu_ws_set_precise_nclip(0);
    EXPECT_EQ(pgxp_enabled(), 0);
    gpu_init();
    EXPECT_EQ(pgxp_enabled(), 0) << "a later reset leaves the rule's answer alone";
    gpu_ws_set_precise_nclip(1);
    EXPECT_EQ(pgxp_enabled(), 1) << "attached: switched at once";
    gpu_ws_set_precise_nclip(0);
}

// ---------------------------------------------------------------------------------------------
// Native-wide geometry

TEST_F(WsGeometry, ConfiguredOffsetAndPresentWidth) {
    struct Case {
        int num, den, mode, width, offset;
    };
    // The offset is rounded for one side and then doubled. 32:9 on 320 is 853.3 columns, 266.7
    // more per side, so the offset is 267 and the presented width 320 + 534 = 854. On 256 the
    // share of 42.7 becomes 43, and on 512 the share of 85.3 becomes 85. Scaled mode has no
    // offset, since it adds no columns.
    const Case cases[] = {
        {16, 9, 2, 320, 53}, {21, 9, 2, 320, 120}, {16, 10, 2, 320, 32}, {32, 9, 2, 320, 267},
        {16, 9, 2, 256, 43}, {16, 9, 2, 512, 85},  {4, 3, 2, 320, 0},    {16, 9, 1, 320, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.num << ":" << c.den << " mode " << c.mode << " on " << c.width);
        display(c.width);
        gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
        EXPECT_EQ(ws_nw_configured_offset(), c.offset);
        EXPECT_EQ(gpu_ws_configured_x_reveal(), c.offset);
        EXPECT_EQ(ws_nw_offset(), c.offset);
        EXPECT_EQ(ws_nw_extra(), 2 * c.offset);
        EXPECT_EQ(ws_nw_present_width(), c.width + 2 * c.offset);
        EXPECT_EQ(ws_native_wide_active(), c.mode == 2 ? 1 : 0);
    }
    display(320);
    wide_16_9(2);
    // A native scene clears the live values, the offset, the extra columns and the active flag,
    // but not the configured offset. Code that needs the geometry independent of the current scene
    // must read the configured one.
    gpu_ws_set_native_scene_predicate(native_scene);
    EXPECT_EQ(ws_nw_configured_offset(), 53) << "whatever the scene";
    EXPECT_EQ(ws_nw_offset(), 0);
    EXPECT_EQ(ws_nw_extra(), 0);
    EXPECT_EQ(ws_nw_present_width(), 320);
    EXPECT_EQ(ws_native_wide_active(), 0);
}

// ---------------------------------------------------------------------------------------------
// Site evaluators

TEST_F(WsEvaluators, ScaledSixteenNineOn320) {
    // With a margin of 53 the 320-pixel screen reaches from -53 up to, but not including, 373.
    // Most expected values below follow from these two edges.
    wide_16_9(1);
    ASSERT_EQ(psx_ws_x_margin(), 53);
    EXPECT_EQ(psx_ws_x_margin_320(), 53);
    struct Row {
        const char* what;
        // Signed results are cast to uint32_t to share one table, so a negative answer is written
        // in wrapped form, as uint32_t(-54) is for -54.
        uint32_t got, want;
    };
    // 330 is below 320 + 53 and passes, 380 is not. -40 lies inside the left margin and does not
    // count as negative, -60 does. The band test ends at 160 + 53 = 213 to the left. Depth grows
    // by 4/3, from 300 to 400, and a plane normal shrinks by 3/4, from 1000 to 750. In the SXY
    // reads only the low half changes: -20 is pulled to 0 and 340 to 319, while 400 lies beyond
    // the margin and stays.
    const Row rows[] = {
        {"slti 330 < 320", psx_ws_cull_slti(330, 320), 1},
        {"slti 380 < 320", psx_ws_cull_slti(380, 320), 0},
        {"slti lower -40 < 0", psx_ws_cull_slti_lower(uint32_t(-40), 0), 0},
        {"bltz -40", uint32_t(psx_ws_cull_bltz(uint32_t(-40))), 0},
        {"bltz -60", uint32_t(psx_ws_cull_bltz(uint32_t(-60))), 1},
        {"bgez -40", uint32_t(psx_ws_cull_bgez(uint32_t(-40))), 1},
        {"bltz hi -40", uint32_t(psx_ws_cull_bltz_hi(uint32_t(-40) << 16)), 0},
        {"sltiu -10 in 320", psx_ws_cull_sltiu(uint32_t(-10), 320), 1},
        {"vxrange 0xFFF0 in 320", psx_ws_cull_vxrange(0xFFF0, 320), 1},
        {"sltu band -200", psx_ws_cull_sltu_band(uint32_t(-200), 320), 1},
        {"sltu band -213", psx_ws_cull_sltu_band(uint32_t(-213), 320), 0},
        {"xclip 320", psx_ws_xclip_bound(320), 0x7FFFFFFF},
        {"clip edge 320", psx_ws_clip_edge_x(320, 320), 373},
        {"clip edge 0", psx_ws_clip_edge_x(0, 320), uint32_t(-53)},
        {"lui hi 0xFFF0", psx_ws_cull_lui_hi(0xFFF0), uint32_t(-16 - 53) << 16},
        {"lui hi 0", psx_ws_cull_lui_hi(0), 0},
        {"screen x bound -1", uint32_t(psx_ws_screen_x_bound(-1)), uint32_t(-54)},
        {"screen x bound 0", uint32_t(psx_ws_screen_x_bound(0)), 0},
        {"depth 300", uint32_t(psx_ws_depth_bound(300)), 400},
        {"depth -1", uint32_t(psx_ws_depth_bound(-1)), uint32_t(-1)},
        {"plane nx 1000", psx_ws_plane_nx(1000), 750},
        {"plane nx -1002 (half away)", psx_ws_plane_nx(uint32_t(-1002)), uint32_t(-752)},
        {"player bound 320", psx_ws_player_x_bound(320u << 16), 426u << 16},
        {"cull scale 100 of 160", uint32_t(psx_ws_cull_scale(100, 160)), 133},
        {"cull scale clamps", uint32_t(psx_ws_cull_scale(INT32_MAX, 1)), uint32_t(INT32_MAX)},
        {"sxy read X -20", psx_ws_sxy_read_x(0x0010FFEC, 320), 0x00100000},
        {"sxy read X 340", psx_ws_sxy_read_x(0x00100154, 320), 0x0010013F},
        {"sxy read X 400", psx_ws_sxy_read_x(0x00100190, 320), 0x00100190},
        {"sxy and, X -20", psx_ws_cull_sxy_and(0x8000, 0x0010FFEC), 0},
        {"masked reject", uint32_t(psx_ws_masked_reject(0x01, 0x10)), 0},
        {"cull keep", uint32_t(psx_ws_cull_keep_result(1, 0)), 0},
        {"activation", uint32_t(psx_ws_activation_margin()), 53},
        {"nclip with precise NCLIP off", uint32_t(psx_ws_nclip_branch(0x80010000, 0x18800002, 0, 1)), 1},
    };
    // All the results were computed when the table was built, so no row can depend on a setting
    // changed by another.
    for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
}

TEST_F(WsEvaluators, VanillaWithoutAMarginAndNarrowedBelowFourThree) {
    wide_16_9(1);
    // An override of 0 must give the guest's own answers, although 16:9 is still configured. This
    // is the path on which the evaluators have to behave like the original instructions.
    gpu_ws_set_margin_override(0);
    EXPECT_EQ(psx_ws_cull_slti(330, 320), 0u);
    EXPECT_EQ(psx_ws_cull_sltiu(uint32_t(-10), 320), 0u);
    EXPECT_EQ(psx_ws_cull_bltz(uint32_t(-40)), 1);
    EXPECT_EQ(psx_ws_depth_bound(300), 300);
    EXPECT_EQ(psx_ws_plane_nx(1000), 1000u);
    EXPECT_EQ(psx_ws_player_x_bound(320u << 16), 320u << 16);
    EXPECT_EQ(psx_ws_cull_scale(100, 160), 100);
    EXPECT_EQ(psx_ws_masked_reject(0x01, 0x10), 1);
    EXPECT_EQ(psx_ws_cull_keep_result(1, 0), 1);
    EXPECT_EQ(psx_ws_activation_margin(), 0);

    // The ratio and the margin are separate inputs. At 4:3 the ratio is 1:1, so the depth bound
    // stays 300, while the override alone moves the X limit to 330 and lets 325 through.
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_set_margin_override(10);
    EXPECT_EQ(psx_ws_depth_bound(300), 300) << "4:3 bound with a positive override";
    EXPECT_EQ(psx_ws_cull_slti(325, 320), 1u);

    // 1:1 in scaled mode narrows: the tests that apply at any margin move inward.
    gpu_ws_set_margin_override(-1);
    // With -39 the limits move inward: 300 is not below 281, 10 counts as left of the edge at 39,
    // and a bound of 100 becomes 61.
    gpu_ws_configure(1, 1, 0, 0, 1);
    ASSERT_EQ(psx_ws_x_margin(), -39);
    EXPECT_EQ(psx_ws_cull_slti(300, 320), 0u);
    EXPECT_EQ(psx_ws_cull_bltz(10), 1);
    EXPECT_EQ(psx_ws_screen_x_bound(100), 61);
    EXPECT_EQ(psx_ws_clip_edge_x(0, 320), 0u) << "only with a positive margin";
    EXPECT_EQ(psx_ws_cull_bgez(uint32_t(-1)), 0);
}

TEST_F(WsEvaluators, SiteAwareEvaluators) {
    wide_16_9(1);
    const uint32_t pc = 0x80020000;
    // A site is keyed by its address and its instruction word. Here first is 0, so the first
    // operand is the one scaled, and half is the half width of 160 that it is scaled against.
    const uint32_t slt_word = slt(v0, a0, a1), sltu_word = sltu(v0, a0, a1), half = 160, first = 0;
    gpu_ws_set_cull_scale_sites(&pc, &slt_word, &first, &half, 1);
    uint32_t out = 9;
    // The address is given without its segment bits and still finds the entry for 0x80020000. The
    // return value says whether the site handled the instruction, while the result of the
    // comparison goes to out.
    EXPECT_EQ(psx_ws_cull_scale_site(0x00020000, slt_word, 100, 133, &out), 1);
    EXPECT_EQ(out, 0u) << "100 scaled to 133 is not below 133";
    EXPECT_EQ(psx_ws_cull_scale_site(pc, slt_word, uint32_t(-1), 1, &out), 1);
    EXPECT_EQ(out, 1u) << "SLT compares signed";
    EXPECT_EQ(psx_ws_cull_scale_site(pc, sltu_word, 100, 133, &out), 0) << "another word";

    gpu_ws_set_packed_x_sites(&pc, &sltu_word, 1);
    // The X coordinate is in the upper half of the word. -10 is inside the 53-pixel margin and -60
    // is outside it. A limit of 0 is still handled, with the answer 0.
    EXPECT_EQ(psx_ws_cull_packed_x_site(pc, sltu_word, uint32_t(-10) << 16, 320u << 16, &out), 1);
    EXPECT_EQ(out, 1u) << "X -10 packed is on the widened screen";
    EXPECT_EQ(psx_ws_cull_packed_x_site(pc, sltu_word, uint32_t(-60) << 16, 320u << 16, &out), 1);
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(psx_ws_cull_packed_x_site(pc, sltu_word, 0, 0, &out), 1);
    EXPECT_EQ(out, 0u);

    const uint32_t branch = bne(v0, zero, 3), mask = 0x10;
    gpu_ws_set_masked_reject_sites(&pc, &branch, &mask, 1);
    // The branch would be taken, which rejects the object. The site turns that into 0 while a
    // margin is in force, and returns the branch's own answer once the override is 0.
    EXPECT_EQ(psx_ws_masked_reject_site(pc, branch, 0x01, 1), 0);
    gpu_ws_set_margin_override(0);
    EXPECT_EQ(psx_ws_masked_reject_site(pc, branch, 0x01, 1), 1);
}

// ---------------------------------------------------------------------------------------------
// Angle widening

TEST_F(WsAngle, WidenedHalfAngles) {
    struct Case {
        int32_t angle, m, widened;
    };
    // A full turn is 4096, so 512 is 45 degrees. The tangent is scaled by (160 + 53) / 160 =
    // 1.331, and the arctangent of that is 53.1 degrees, or 604. The result stops at 1023, just
    // short of a right angle, and so do inputs outside the quarter turn, such as 2000 and -5. A
    // margin of 0 returns the angle unchanged.
    const Case cases[] = {{512, 53, 604}, {341, 53, 427}, {1000, 53, 1006}, {10, 53, 13},
                          {0, 53, 0},     {512, 0, 512},  {2000, 53, 1023}, {-5, 53, 1023}};
    for (const Case& c : cases) EXPECT_EQ(psx_ws_widen_angle_q12(c.angle, c.m), c.widened) << c.angle << " by " << c.m;
}

TEST_F(WsAngle, AngleSitesAndStatistics) {
    wide_16_9(1);
    const uint32_t pc = 0x80030000, word = addiu(t0, zero, 512);
    gpu_ws_set_angle_sites(&pc, &word, 1);
    uint32_t out = 0;
    // A null out pointer only asks whether the site matches, here through the uncached alias of
    // the same address. Neither this call nor the one with the wrong word is counted in the
    // statistics.
    EXPECT_EQ(psx_ws_angle_site(0xA0030000, word, nullptr), 1);
    EXPECT_EQ(psx_ws_angle_site(pc, word + 1, &out), 0);
    EXPECT_EQ(psx_ws_angle_site(pc, word, &out), 1);
    EXPECT_EQ(out, 604u);
    EXPECT_EQ(psx_ws_angle_widen(341), 427);
    gpu_ws_set_margin_override(0);
    EXPECT_EQ(psx_ws_angle_site(pc, word, &out), 1);
    EXPECT_EQ(out, 512u);
    uint64_t calls = 0, identity = 0;
    int32_t max_vanilla = 0, max_widened = 0;
    gpu_ws_angle_stats(&calls, &identity, &max_vanilla, &max_widened);
    // The three calls are the site at 512, the direct widening of 341, and the site again with the
    // margin at 0. The last one returned its angle unchanged and is the single identity call.
    EXPECT_EQ(calls, 3u);
    EXPECT_EQ(identity, 1u);
    EXPECT_EQ(max_vanilla, 512);
    EXPECT_EQ(max_widened, 604);
    gpu_ws_set_angle_sites(&pc, &word, 1);
    gpu_ws_angle_stats(&calls, nullptr, nullptr, nullptr);
    EXPECT_EQ(calls, 0u) << "installing the sites clears the statistics";
}

// ---------------------------------------------------------------------------------------------
// Aspect cone

// Forward along +X: depth is x, the side offset |y|, the cross offset |z|; a 45-degree cone.
constexpr int32_t kCos45 = 724;
// The forward vector is three halfwords, X and Y in the first word and Z in the low half of the
// second, scaled so that 4096 is one. The cosine uses a scale of 1024, where 724 is 0.707.
constexpr uint32_t kForward = kData, kQueueCount = kData + 0x10, kObject = kData + 0x100;
constexpr uint32_t kConePc = 0x80040000;

class WsAspectCone : public WsGpu {
protected:
    void SetUp() override {
        // The test framework calls only this override, so the base set-up has to be run by hand,
        // and before the cone's own settings because it clears the engine.
        WsGpu::SetUp();
        wide_16_9(1);
        gpu_ws_set_cull_guard_pixels(10);  // M' 63; visible within 53, guard band to 63
        machine.write_word(kForward, 4096);
        machine.write_word(kForward + 4, 0);
        machine.write_word(kObject + 8, 2);  // the object's type byte
    }
    void install(bool enable) {
        // The site reads the object and its X, Y and Z from a0 to a3. The enable flag turns on the
        // queue check for the guard band; with it off, an object needs no valid type.
        const uint32_t word = slti(v0, v1, 1), cosine = kCos45, obj = a0, x = a1, y = a2, z = a3;
        const uint8_t en = enable;
        const uint32_t addrs[3] = {kQueueCount, 0, 0}, caps[3] = {20, 0, 0}, masks[3] = {1u << 2, 0, 0};
        // Only the first of the three queues is in use: its count is at kQueueCount, its capacity
        // is 20 and its mask accepts type 2. The 8 is the offset of the type byte, the 20 is the
        // hysteresis beyond the guard band, and the 4 is the number of entries kept in reserve.
        gpu_ws_set_aspect_cone(&kConePc, &word, &cosine, &obj, &x, &y, &z, &en, 1, kForward, nullptr, 8, 20, 4, addrs,
                               caps, masks);
    }
    // The site's counters: calls, unchanged, vanilla, visible, guard, hysteresis, outside, queue.
    std::vector<uint64_t> counters() {
        uint32_t rec[18] = {};
        // The second word of the record must come back as it was, so it is filled with a
        // recognisable value first. The eight 64-bit counters start at the third word and are
        // copied out with memcpy, since the record is an array of 32-bit words.
        rec[1] = 0xDEADBEEF;
        EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(0x00040000, rec), 1);
        EXPECT_EQ(rec[0], 0x80040000u);
        EXPECT_EQ(rec[1], 0xDEADBEEFu);
        uint64_t c[8];
        std::memcpy(c, rec + 2, sizeof c);
        return {c, c + 8};
    }
    // Tests an object at depth 1000 with side offset y and no cross offset. The answer 0 keeps the
    // object and 1 rejects it, and vanilla is what the game itself decided.
    static int32_t result(uint32_t vanilla, uint32_t object, int32_t y) {
        return psx_ws_aspect_cone_result(kConePc, vanilla, object, 1000, y, 0);
    }
};

// The arguments are the object's position, the forward vector, the cosine and the margin. At depth
// 1000 the 45-degree cone reaches 1000 to the side, so 1100 needs the margin. The cosine must lie
// strictly between 0 and 1024 and the margin must not be negative; otherwise the answer is 0.
TEST_F(WsAspectCone, ConeTest) {
    EXPECT_EQ(psx_ws_aspect_cone_contains(1000, 900, 0, 4096, 0, 0, kCos45, 0), 1);
    EXPECT_EQ(psx_ws_aspect_cone_contains(1000, 1100, 0, 4096, 0, 0, kCos45, 0), 0);
    EXPECT_EQ(psx_ws_aspect_cone_contains(1000, 1100, 0, 4096, 0, 0, kCos45, 53), 1) << "only the side widens";
    EXPECT_EQ(psx_ws_aspect_cone_contains(1000, 0, 1100, 4096, 0, 0, kCos45, 53), 0);
    EXPECT_EQ(psx_ws_aspect_cone_contains(-1000, 0, 0, 4096, 0, 0, kCos45, 53), 0) << "behind";
    EXPECT_EQ(psx_ws_aspect_cone_contains(0, 0, 1000, 0, 0, 4096, kCos45, 53), 0) << "no horizontal forward";
    EXPECT_EQ(psx_ws_aspect_cone_contains(1000, 0, 0, 4096, 0, 0, 0, 53), 0);
    EXPECT_EQ(psx_ws_aspect_cone_contains(1000, 0, 0, 4096, 0, 0, 1024, 53), 0);
    EXPECT_EQ(psx_ws_aspect_cone_contains(1000, 0, 0, 4096, 0, 0, kCos45, -1), 0);
}

TEST_F(WsAspectCone, KeepsHysteresisAndOutcomes) {
    // Scaling the reach of 1000 by 213/160, 223/160 and 243/160 puts the limits near 1331 for
    // visible, 1394 for the guard band and 1519 for hysteresis. So 1200, 1350, 1450 and 1600 fall
    // into the four zones in turn. Different object addresses are used because the memory of
    // having been inside belongs to an address.
    install(false);
    EXPECT_EQ(result(0, kObject + 0x40, 3000), 0) << "the game keeps it";
    EXPECT_EQ(result(1, kObject, 1200), 0) << "visible";
    EXPECT_EQ(result(1, kObject + 0x20, 1350), 0) << "guard band";
    EXPECT_EQ(result(1, kObject + 0x80, 1450), 1) << "in the hysteresis band but never inside";
    EXPECT_EQ(result(1, kObject + 0x20, 1450), 0) << "was inside: kept in the hysteresis band";
    EXPECT_EQ(result(1, kObject + 0x20, 1600), 1);
    EXPECT_EQ(result(1, kObject + 0x20, 1450), 1) << "left, so no longer inside";
    // Seven calls split into one kept by the game, one visible, one in the guard band, one held by
    // hysteresis and three outside. The outcomes add up to the number of calls.
    EXPECT_EQ(counters(), (std::vector<uint64_t>{7, 0, 1, 1, 1, 1, 3, 0}));

    gpu_ws_set_margin_override(0);
    EXPECT_EQ(result(1, kObject, 1200), 1);
    EXPECT_EQ(counters()[1], 1u);
    uint64_t totals[8];
    gpu_ws_aspect_cone_totals(totals, nullptr);
    EXPECT_EQ(totals[0], 8u);
    EXPECT_EQ(psx_ws_aspect_cone_result(0x80040004, 1, kObject, 1000, 1200, 0), 1) << "not a site";
}

TEST_F(WsAspectCone, QueueReserve) {
    install(true);
    // A guard-band object is accepted while the count is below 20 - 4 = 16, so 15 passes and 16
    // does not. The reserve leaves the last entries to objects the player can see.
    machine.write_word(kQueueCount, 15);
    EXPECT_EQ(result(1, kObject, 1350), 0);
    machine.write_word(kQueueCount, 16);
    EXPECT_EQ(result(1, kObject, 1350), 1) << "16 of 20 with 4 reserved";
    EXPECT_EQ(result(1, kObject, 1200), 0) << "visible objects never wait for the queue";
    EXPECT_EQ(result(1, 0, 1350), 1) << "no object to type";
    uint32_t highwater[3];
    gpu_ws_aspect_cone_totals(nullptr, highwater);
    EXPECT_EQ(highwater[0], 16u);
}

// Objects 2048 bytes apart share their first probe slot: a slot older than 120 frames goes to the
// newcomer, a live one is passed over.
TEST_F(WsAspectCone, StaleSlotsAreReused) {
    for (const uint32_t later : {120u, 121u}) {
        SCOPED_TRACE(later);
        install(false);  // clears the memory
        s_frame_count = 5000;
        EXPECT_EQ(result(1, kObject, 1350), 0);
        s_frame_count = 5000 + later;
        // The newcomer at 1450 is rejected, but its lookup still claims a slot. After 121 frames
        // it takes the stale one of kObject, which then fails at 1450 because nothing remembers
        // it. After 120 frames the slot is still live, so kObject keeps its memory and passes.
        EXPECT_EQ(result(1, kObject + 2048, 1450), 1);
        EXPECT_EQ(result(1, kObject, 1450), later > 120 ? 1 : 0) << "inside only while its slot was kept";
    }
}

TEST_F(WsAspectCone, InterpreterSiteReadsTheRegisters) {
    install(false);
    CPUState cpu{};
    cpu.gpr[a0] = kObject;
    cpu.gpr[a1] = 1000;
    cpu.gpr[a2] = 0x00010000 | 1350;  // only the low half counts
    uint32_t out = 7;
    EXPECT_EQ(psx_ws_aspect_cone_site(&cpu, kConePc, slti(v0, v1, 2), 1, &out), 0) << "another word";
    EXPECT_EQ(psx_ws_aspect_cone_site(&cpu, kConePc, 0, 1, &out), 1) << "key 0 matches any word";
    EXPECT_EQ(out, 0u);
    machine.write_word(kForward, 0);
    machine.write_word(kForward + 4, 4096);  // straight up: rejects
    // Another address gives an object with no history. The answer 1 therefore comes from the
    // vertical forward vector, with no hysteresis left over from the call above.
    cpu.gpr[a0] = kObject + 4;
    EXPECT_EQ(psx_ws_aspect_cone_site(&cpu, kConePc, slti(v0, v1, 1), 1, &out), 1);
    EXPECT_EQ(out, 1u);
}

// ---------------------------------------------------------------------------------------------
// Split screen

TEST_F(WsSplit, HalvesSeenWithinTheTolerance) {
    struct Case {
        int width, right;
        bool seen;
    };
    // The left half may stop a little short of the centre, and the allowance grows with the
    // display. On 256 pixels the last column is 127, so 119, 8 short, counts and 118 does not. On
    // 640, 300 is 19 short and counts, while 298 is 21 short and does not.
    const Case cases[] = {{320, 159, true}, {320, 150, true}, {320, 140, false}, {640, 300, true},
                          {640, 298, false}, {256, 119, true}, {256, 118, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " wide, left half to " << c.right);
        // Starts each row with no halves noted; otherwise a left half seen in the previous row
        // would hide a miss in this one.
        gpu_init();
        display(c.width);
        draw_area(0, 0, c.right, 239);
        EXPECT_EQ(g_gpu_split.this_frame.left_drawn, c.seen ? 1 : 0);
        draw_area(c.width / 2, 0, c.width - 1, 239);
        EXPECT_EQ(g_gpu_split.this_frame.right_drawn, 1);
    }
}

TEST_F(WsSplit, AgesAndTheDisplaySizeReset) {
    EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 0);
    split_frame();
    EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 1);
    // The age counts VBlanks since a half was last drawn. At 8 the split still holds, and the
    // ninth tick ends it.
    for (int i = 0; i < 8; ++i) gpu_vblank_tick();
    int split = -1, left = -1, right = -1;
    gpu_vertical_split_debug(&split, &left, &right);
    EXPECT_EQ(split, 1);
    EXPECT_EQ(left, 8);
    gpu_vblank_tick();
    EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 0) << "forgotten after 9 VBlanks";

    split_frame();
    // Only the left half is drawn at the new size. The right half was drawn one frame earlier at
    // 320 pixels, so it would still be young enough to count if ages survived the change. 255 is
    // the age of a half that has not been seen.
    display(256);
    draw_area(0, 0, 127, 239);
    gpu_vblank_tick();
    gpu_vertical_split_debug(&split, &left, &right);
    EXPECT_EQ(split, 0);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 255) << "the size change forgets the other half";

    const uint32_t values[] = {7};
    display(320);
    split_frame();
    gpu_ws_set_local_viewport_state_gate(kData, values, 1);
    machine.write_word(kData, 8);
    EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 0);
    machine.write_word(kData, 7);
    EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 1);
    machine.write_word(kData, 8);
    // The guest word is left at 8, a value the gate refused, so a split reported now shows that
    // the gate is gone and not merely satisfied.
    gpu_ws_set_local_viewport_state_gate(kData, nullptr, 3);
    EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 1) << "a null list clears the gate";
}

TEST_F(WsSplit, LocalViewportLayoutAndGeometry) {
    // The local viewport exists only while a split is seen, so the split frame has to come before
    // the layout is asked for.
    split_frame();
    wide_16_9(2);
    // The second argument picks the half: 1 is the right one, starting at 160, and 0 the left one.
    // The 160-pixel half is presented at the full 426 columns, which leaves (426 - 160) / 2 = 133
    // extra on each side. Culling uses half of the viewport, 80, not half of the display.
    gpu_ws_set_netplay_local_viewport(1, 1);
    int32_t x = -1, half = -1, wide = -1, pad = -1;
    ASSERT_EQ(ws_local_viewport_layout(&x, &half, &wide, &pad), 1);
    EXPECT_EQ(x, 160);
    EXPECT_EQ(half, 160);
    EXPECT_EQ(wide, 426);
    EXPECT_EQ(pad, 133);
    EXPECT_EQ(gpu_ws_netplay_local_viewport_base_x(), 160);
    EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), 426);
    EXPECT_EQ(ws_disp_x(), 0) << "the guest's picture is laid out at the origin both peers share";
    EXPECT_EQ(ws_disp_w(), 160);
    EXPECT_EQ(ws_cull_half_width(), 80);
    EXPECT_EQ(ws_nw_configured_offset(), 133);
    EXPECT_EQ(ws_nw_present_width(), 160 + 266);
    gpu_ws_set_netplay_local_viewport(1, 0);
    EXPECT_EQ(gpu_ws_netplay_local_viewport_base_x(), 0);

    // The divider: a one-pixel strip at the centre spanning the display, black and opaque.
    EXPECT_EQ(ws_local_viewport_divider(159, 0, 160, 240, 0, 0), 1);
    EXPECT_EQ(ws_local_viewport_divider(161, 0, 162, 240, 0, 0), 0);
    EXPECT_EQ(ws_local_viewport_divider(159, 0, 160, 200, 0, 0), 0);
    EXPECT_EQ(ws_local_viewport_divider(159, 0, 160, 240, 0x1F, 0), 0);
    EXPECT_EQ(ws_local_viewport_divider(159, 0, 160, 240, 0, 1), 0);

    gpu_ws_configure(4, 3, 0, 0, 2);
    EXPECT_EQ(ws_local_viewport_layout(&x, nullptr, nullptr, nullptr), 0) << "not wider than 4:3";
    EXPECT_EQ(ws_disp_w(), 320);
}

// The debug server's wide high-resolution shot reserves the picture that is presented: in a split
// screen the local half widened, not the whole display plus the margins.
TEST_F(WsSplit, TheWideHiresShotReservesThePresentedWidth) {
    split_frame();
    wide_16_9(2);
    gpu_ws_set_netplay_local_viewport(1, 1);
    // The sizes below are built on this width, so the test stops here if it differs. Adding the
    // margins to the whole display would give 320 + 266 = 586 columns instead.
    ASSERT_EQ(ws_nw_present_width(), 426);
    // 240 rows and 426 columns at scale 26 need about 69 million pixels, above the 64 Mi floor.
    EXPECT_EQ(debug_wide_hires_capacity(240, 26), uint64_t{240 * 26} * uint64_t{426 * 26});
    EXPECT_EQ(debug_wide_hires_capacity(240, 1), uint64_t{67108864}) << "a small picture gets the floor";
    // 19200 x 34080 is about 654 million pixels. A request above the ceiling is not cut down to
    // 256 Mi but falls back to the floor of 64 Mi.
    EXPECT_EQ(debug_wide_hires_capacity(240, 80), uint64_t{67108864}) << "nor more than 256 Mi pixels";
}

TEST_F(WsSplit, WidthSitesInScaledMode) {
    split_frame();
    wide_16_9(1);
    EXPECT_EQ(psx_ws_local_viewport_width(160), 160u) << "local-viewport mode off";
    gpu_ws_set_netplay_local_viewport(1, 0);
    // Only a width equal to the split half is widened: 160 x 4/3 is 213.3 and comes out as 214,
    // while 100 passes through unchanged.
    EXPECT_EQ(psx_ws_local_viewport_width(160), 214u);
    EXPECT_EQ(psx_ws_local_viewport_width(100), 100u);
    for (int i = 0; i < 9; ++i) gpu_vblank_tick();
    EXPECT_EQ(psx_ws_local_viewport_width(160), 160u) << "no split any more";
}

// ---------------------------------------------------------------------------------------------
// Camera view anchor

class WsView : public WsGpu {
protected:
    void SetUp() override {
        WsGpu::SetUp();
        wide_16_9(2);
        // The camera record is packed at kData: position at +0, lower bound at +2, upper bound at
        // +4 and the active byte at +6.
        gpu_ws_set_view_anchor(kData, kData + 2, kData + 4, kData + 6);
    }
    void camera(int16_t cam, int16_t min, int16_t max, uint8_t active = 1) {
        // Two halfwords share each word, the first in the low half. The casts to uint16_t matter
        // for negative values: sign extension of the position would otherwise fill the lower bound
        // with ones.
        machine.write_word(kData, uint16_t(cam) | uint32_t(uint16_t(min)) << 16);
        machine.write_word(kData + 4, uint16_t(max) | uint32_t(active) << 16);
    }
    // The qualified name is the engine's view record, since WsView alone names the fixture in this
    // scope. Comparing field by field makes a failure show which value differs.
    static void expect_view(const ::WsView& v, const ::WsView& want) {
        EXPECT_EQ(v.reveal_left, want.reveal_left);
        EXPECT_EQ(v.reveal_right, want.reveal_right);
        EXPECT_EQ(v.shift, want.shift);
        EXPECT_EQ(v.fill_left, want.fill_left);
        EXPECT_EQ(v.fill_right, want.fill_right);
    }
};

TEST_F(WsView, SampledRecords) {
    struct Case {
        int16_t cam, min, max;
        uint8_t active;
        ::WsView view;
    };
    // There are 106 extra columns to share out. Camera 20 above a bound of 0 can reveal only 20 on
    // the left, so the right gets 86 and the picture shifts by 20 - 53 = -33. In a range of 0 to
    // 30 just 30 columns exist; the other 76 become fills of 38 on each side, and the shift is 10
    // + 38 - 53 = -5. Inverted bounds or an inactive camera give the centred view.
    const Case cases[] = {
        {20, 0, 1000, 1, {20, 86, -33, 0, 0}}, {500, 0, 1000, 1, {53, 53, 0, 0, 0}},
        {980, 0, 1000, 1, {86, 20, 33, 0, 0}}, {10, 0, 30, 1, {10, 20, -5, 38, 38}},
        {50, 100, 0, 1, {53, 53, 0, 0, 0}},    {20, 0, 1000, 0, {53, 53, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "camera " << c.cam << " in " << c.min << ".." << c.max);
        camera(c.cam, c.min, c.max, c.active);
        ws_view_sample();
        expect_view(ws_view, c.view);
        ::WsView v;
        ws_view_current(&v);
        expect_view(v, c.view);
    }
    // The override replaces the camera's own bounds, so -500 and 5000 are ignored and the result
    // matches the 0 to 30 row above. The return value tells whether the bounds were accepted.
    EXPECT_EQ(gpu_ws_set_view_bounds_override(1, 0, 30), 1);
    camera(10, -500, 5000);
    ws_view_sample();
    expect_view(ws_view, {10, 20, -5, 38, 38});
    EXPECT_EQ(gpu_ws_set_view_bounds_override(1, 40, 30), 0) << "inverted bounds";

    wide_16_9(1);
    camera(20, 0, 1000);
    ws_view_sample();
    expect_view(ws_view, {0, 0, 0, 0, 0});
    EXPECT_EQ(ws_view_enabled(), 0);
}

TEST_F(WsView, CurrentViewGoesStaleAndManualAnchors) {
    camera(20, 0, 1000);
    ws_view_sample();
    EXPECT_EQ(ws_view_enabled(), 1);
    ::WsView v;
    // A sample stays valid through the next frame. Two frames later the view is centred again, so
    // a game that stops updating its camera does not leave the picture shifted.
    s_frame_count += 1;
    ws_view_current(&v);
    expect_view(v, {20, 86, -33, 0, 0});
    s_frame_count += 1;
    ws_view_current(&v);
    expect_view(v, {53, 53, 0, 0, 0});
    EXPECT_EQ(psx_ws_x_margin(), 106) << "a view anchor doubles the offset";

    // A manual anchor takes effect at once, without a sample. The shift is limited to the offset,
    // so 100 becomes 53 and all 106 columns go to the left. With -20 the split is 33 and 73.
    gpu_ws_set_manual_view_anchor(1, 100);
    expect_view(ws_view, {106, 0, 53, 0, 0});
    gpu_ws_set_manual_view_anchor(1, -20);
    expect_view(ws_view, {33, 73, -20, 0, 0});
    ws_view_current(&v);
    expect_view(v, {33, 73, -20, 0, 0});
    gpu_ws_set_manual_view_anchor(0, 0);
    EXPECT_EQ(ws_view_manual, 0);
    EXPECT_EQ(ws_view_frame, uint32_t(s_frame_count)) << "a camera is configured: the sample stays";

    gpu_ws_set_view_anchor(0, 0, 0, 0);
    EXPECT_EQ(ws_view_enabled(), 0);
    EXPECT_EQ(psx_ws_x_margin(), 53);
}

// A host-arena background node carries its own view: the shift at +16 (a signed halfword with the
// second marker), the fills at +20 and +24, the marker at +28.
TEST_F(WsView, HostArenaPacketsCarryTheirView) {
    // The node is the second 32-byte block of a 64-byte arena. The command source address points 4
    // bytes into it, at the word after the node's link.
    constexpr uint32_t kBase = 0x00006000, kNode = kBase + 32;
    g_bg2d_host_base = kBase;
    g_bg2d_host_size = 64;
    machine.write_word(0x80000000 | (kNode + 16), 20);
    machine.write_word(0x80000000 | (kNode + 20), 5);
    machine.write_word(0x80000000 | (kNode + 24), 3);
    machine.write_word(0x80000000 | (kNode + 28), 0x514D4850);
    g_gpu.gp0_cmd_source_addr = 0x80000000 | (kNode + 4);
    ::WsView v;
    ws_view_packet(&v);
    // The reveals are what the fills leave of each side: 53 + 20 - 5 = 68 on the left and 53 - 20
    // - 3 = 30 on the right. With the shift at -20 they become 28 and 70.
    expect_view(v, {68, 30, 20, 5, 3});
    // Here the shift is only the low halfword, 0xFFEC, and the bits above it must not leak into
    // it. The second marker is recognised with its top bit set as well.
    machine.write_word(0x80000000 | (kNode + 16), 0x0003FFEC);  // -20, and a texture bank above
    machine.write_word(0x80000000 | (kNode + 28), 0x80000000u | 0x514D4851);
    ws_view_packet(&v);
    expect_view(v, {28, 70, -20, 5, 3});
    g_gpu.gp0_cmd_source_addr = 0x80000000 | (kNode + 8);  // not at a node
    ws_view_packet(&v);
    expect_view(v, {53, 53, 0, 0, 0});
    // These globals are set directly and clear_engine does not name them, so the test takes the
    // arena away itself.
    g_bg2d_host_size = 0;
    g_bg2d_host_base = 0;
}

// The drawing area widens to the host columns that may be visible. Centred, it runs from -53 to
// 319 + 53 = 372. A shift extends the side it reveals, to -73 or to 392, but the other side keeps
// its 53 and does not shrink.
TEST_F(WsView, DrawingAreaHostBounds) {
    draw_area(0, 0, 319, 239);
    gpu_ws_set_view_anchor(0, 0, 0, 0);
    int32_t left = 0, right = 0;
    draw_area_host_x_bounds(&left, &right);
    EXPECT_EQ(left, -53);
    EXPECT_EQ(right, 372);
    gpu_ws_set_manual_view_anchor(1, 20);
    draw_area_host_x_bounds(&left, &right);
    EXPECT_EQ(left, -73);
    EXPECT_EQ(right, 372);
    gpu_ws_set_manual_view_anchor(1, -20);
    draw_area_host_x_bounds(&left, &right);
    EXPECT_EQ(left, -53);
    EXPECT_EQ(right, 392);

    draw_area(640, 0, 959, 239);  // off the display, not a framebuffer base
    draw_area_host_x_bounds(&left, &right);
    EXPECT_EQ(left, 640);
    EXPECT_EQ(right, 959);
    // Scaled mode adds no host columns, so the bounds equal the guest's drawing area.
    gpu_ws_configure(16, 9, 0, 0, 1);
    draw_area(0, 0, 319, 239);
    draw_area_host_x_bounds(&left, &right);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 319);
}

}  // namespace
