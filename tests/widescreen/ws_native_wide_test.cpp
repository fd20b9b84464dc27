// Native-wide drawing and the native 4:3 decision: HUD shifts to the screen edges, the backdrop
// stretch, reveal-edge and radial-mask tags, tiled copies into the margins, oversized triangles,
// NCLIP rescue site lists, and the scene latch, video test and retained-scene hold that decide when
// a frame steps out of widescreen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/devices/pgxp.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/widescreen/ws_diag.h"
#include "runtime/gpu/widescreen/ws_native43.h"
#include "runtime/gpu/widescreen/ws_native_wide.h"
#include "tests/support/switches.h"
#include "tests/widescreen/ws_tag_fixture.h"
#include "tests/support/fresh_process.h"

namespace {

using namespace ws_tag_test;

constexpr uint32_t kPacket = 0x00010000;  // a packet header; its command follows
constexpr uint32_t kStateAddr = 0x00020000;
constexpr uint32_t kInGame = 7;

// 16:9 native-wide over a 320 x 240 display at x 0, drawing into that framebuffer; in gameplay
// (a state gate the guest word satisfies) with fresh scene tracking; every native-wide switch off.
class WsNativeWide : public ::testing::Test {
protected:
    void SetUp() override {
        // PSX_WS_FORCE_2D is read once per process, on first use: its test runs in a process of its
        // own (rerun_in_fresh_process), the only one where it is set.
        if (in_fresh_process() &&
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()).find("Force2d") !=
                std::string::npos)
            set_switch("PSX_WS_FORCE_2D", "1");
        fresh_engine();
        for (auto set : {gpu_ws_set_nw_hud_corners, gpu_ws_set_nw_backdrop, gpu_ws_set_nw_hud_tag_rects,
                         gpu_ws_set_nw_flat_backdrop, gpu_ws_set_clear_reveal})
            set(0);
        gpu_ws_set_nw_left_hud_packet_range(0, 0);
        psx_mod_set_retained_scene_predicate(nullptr);
        psx_mod_set_native_wide_projection_correction(0);
        gpu_write_gp0(0xE3000000u);                       // drawing area from (0, 0)
        gpu_write_gp0(0xE4000000u | 319u | (239u << 10));  // to (319, 239)
        poke(kStateAddr, kInGame);
        gpu_ws_set_gameplay_state_gate(kStateAddr, &kInGame, 1);
        ws_gpu_reset_scene_tracking(uint32_t(s_frame_count) - 1000);
        ws_gpu_reset_scene_hold();
        gpu_ws_set_full_2d(1);  // 3D evidence: widescreen applies
        gpu_ws_configure(16, 9, 0, 0, 2);
        execute_none();
    }
    void TearDown() override {
        gpu_ws_set_gameplay_state_gate(0, nullptr, 0);
        psx_mod_set_retained_scene_predicate(nullptr);
        ws_test::clear_engine();
    }
    // The GPU executing `words` as the command of the packet at kPacket.
    static void execute(const std::vector<uint32_t>& words) {
        put_packet(kPacket, words);
        execute_at(kPacket + 4);
    }
};

int s_predicate_calls = 0;
int s_predicate_answer = 0;
int counting_native_predicate() {
    ++s_predicate_calls;
    return s_predicate_answer;
}

TEST_F(WsNativeWide, AppliesIsOneTestAskingTheGamePredicateOnce) {
    EXPECT_EQ(ws_native_wide_active(), 1);
    EXPECT_EQ(ws_nw_offset(), 53);
    EXPECT_EQ(ws_nw_extra(), 106);
    EXPECT_EQ(ws_nw_present_width(), 426);
    gpu_ws_set_native_scene_predicate(counting_native_predicate);
    s_predicate_calls = 0;
    EXPECT_EQ(ws_native_wide_active(), 1);
    EXPECT_EQ(s_predicate_calls, 1);
    s_predicate_answer = 1;
    EXPECT_EQ(ws_native_wide_active(), 0);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    EXPECT_EQ(ws_nw_offset(), 0);
    EXPECT_EQ(ws_nw_present_width(), 320);
    s_predicate_answer = 0;
    gpu_ws_set_native_scene_predicate(nullptr);
    // 4:3 in native-wide mode: nothing to add.
    gpu_ws_configure(4, 3, 0, 0, 2);
    EXPECT_EQ(ws_nw_offset(), 0);
    EXPECT_EQ(ws_nw_present_width(), 320);
}

class WsHudShift : public WsNativeWide {};

TEST_F(WsHudShift, CornersMoveElementsInTheOuterThirds) {
    gpu_ws_set_nw_hud_corners(1);
    struct Case {
        int32_t x, expected;
    } const cases[] = {{10, -53}, {290, 53}, {148, 0}};
    for (const Case& c : cases) EXPECT_EQ(ws_nw_hud_shift(c.x, 24), c.expected) << "x " << c.x;
    // Vertices get the shift of their extent.
    int32_t xs[4] = {10, 34, 10, 34};
    ws_nw_hud_shift_vertices(xs, 4);
    EXPECT_EQ(xs[0], -43);
    EXPECT_EQ(xs[1], -19);
    // Off, or outside native-wide, nothing moves.
    gpu_ws_set_nw_hud_corners(0);
    EXPECT_EQ(ws_nw_hud_shift(10, 24), 0);
    gpu_ws_set_nw_hud_corners(1);
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(ws_nw_hud_shift(10, 24), 0);
}

TEST_F(WsHudShift, RoleAndPacketRangeDecideWithoutTheCornersRule) {
    execute(sprite16(150, 100));
    EXPECT_EQ(ws_nw_hud_shift(150, 16), 0);
    // The left-HUD packet range makes the element eligible for the thirds rule.
    gpu_ws_set_nw_left_hud_packet_range(kPacket, kPacket + 0x100);
    EXPECT_EQ(ws_nw_hud_shift(10, 16), -53);
    gpu_ws_set_nw_left_hud_packet_range(0, 0);
    // A role tag names the side, whatever the position.
    gpu_ws_tag_hud_primitive(kPacket, 1);
    EXPECT_EQ(ws_nw_hud_shift(10, 16), 53);
    set_frame(uint32_t(s_frame_count) + 3);  // stale
    EXPECT_EQ(ws_nw_hud_shift(10, 16), 0);
}

TEST_F(WsNativeWide, BackdropStretchTakesOnlyFullScreenBoxes) {
    gpu_ws_set_nw_backdrop(1);
    struct Case {
        const char* what;
        int32_t xs[4], ys[4];
        bool stretched;
    } const cases[] = {
        {"full screen", {-8, 328, -8, 328}, {0, 0, 240, 240}, true},
        {"60 tall", {-8, 328, -8, 328}, {0, 0, 60, 60}, false},
        {"vertex inside its box", {-8, 328, 22, 328}, {0, 0, 240, 240}, false},
    };
    for (const Case& c : cases) {
        int32_t xs[4], ys[4];
        std::copy(c.xs, c.xs + 4, xs);
        std::copy(c.ys, c.ys + 4, ys);
        ws_nw_backdrop_stretch_quad(xs, ys);
        if (c.stretched) {
            // 160 +- round(168 x 426 / 320) about the display centre.
            EXPECT_EQ(xs[0], -64) << c.what;
            EXPECT_EQ(xs[1], 384) << c.what;
        } else {
            EXPECT_TRUE(std::equal(xs, xs + 4, c.xs)) << c.what;
        }
        EXPECT_TRUE(std::equal(ys, ys + 4, c.ys)) << c.what;
    }
    gpu_ws_set_nw_backdrop(0);
    int32_t xs[4] = {-8, 328, -8, 328}, ys[4] = {0, 0, 240, 240};
    ws_nw_backdrop_stretch_quad(xs, ys);
    EXPECT_EQ(xs[0], -8);
}

TEST_F(WsNativeWide, RevealEdgeTagsMustBeFreshAndUnchanged) {
    const std::vector<uint32_t> quad = flat_quad(0, 0, 40, 240);
    put_packet(kPacket, quad);
    gpu_ws_tag_reveal_edge_quad(kPacket, 1);
    execute_at(kPacket + 4);
    EXPECT_EQ(ws_nw_reveal_edges(5), 1);
    EXPECT_EQ(ws_nw_reveal_edges(9), 0);  // another word count
    g_gpu.gp0_cmd_buf[2] ^= 1;            // one bit changed
    EXPECT_EQ(ws_nw_reveal_edges(5), 0);
    g_gpu.gp0_cmd_buf[2] ^= 1;
    set_frame(uint32_t(s_frame_count) + 2);
    EXPECT_EQ(ws_nw_reveal_edges(5), 1);
    set_frame(uint32_t(s_frame_count) + 1);  // age 3
    EXPECT_EQ(ws_nw_reveal_edges(5), 0);
}

// --- Revealed edges, drawn ------------------------------------------------------------------------

class WsReveal : public WsNativeWide {
protected:
    static constexpr int kWide = 426;
    static constexpr uint32_t kColour = 0x0000C000u;  // green
    // The wide picture after drawing `quad` (tagged with `edge` `age` frames ago, 0: untagged) on black.
    static std::vector<uint32_t> drawn(const std::vector<uint32_t>& quad, int edge, uint32_t age) {
        gr_wide_clear(0, 0, 240, 0);
        const uint32_t frame = uint32_t(s_frame_count) + 10;
        set_frame(frame);
        put_packet(kPacket, quad);
        if (edge) gpu_ws_tag_reveal_edge_quad(kPacket, edge);
        set_frame(frame + age);
        ws_nw_sync_target();
        execute_at(kPacket + 4);
        gp0_execute_command();
        std::vector<uint32_t> px(size_t(kWide) * 240);
        if (gr_render_wide_display(px.data(), kWide * 4, 0, 0, 240) != kWide * 240) return {};
        return px;
    }
};

// A tagged flat quadrilateral at a display edge is continued to the wide picture's edge on the
// sides its tag names and that it touches; a stale tag reveals nothing.
TEST_F(WsReveal, TaggedQuadsFillTheMarginsTheyTouch) {
    const std::vector<uint32_t> left = flat_quad(0, 0, 40, 240, kColour), right = flat_quad(280, 0, 40, 240, kColour);
    const std::vector<uint32_t> band = flat_quad(0, 100, 320, 40, kColour);
    struct Case {
        const char* what;
        const std::vector<uint32_t>& quad;
        int edge;
        uint32_t age;
        bool left_margin, right_margin;
    } cases[] = {
        {"left panel, left edge", left, 1, 0, true, false},
        {"right panel, right edge", right, 2, 0, false, true},
        {"band, both edges", band, 3, 0, true, true},
        {"band, tag two frames old", band, 3, 2, true, true},
        {"band, tag three frames old", band, 3, 3, false, false},
        {"left panel, right edge", left, 2, 0, false, false},
        {"band, untagged", band, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint32_t> px = drawn(c.quad, c.edge, c.age);
        ASSERT_FALSE(px.empty());
        auto at = [&](int x) { return px[size_t(120) * kWide + size_t(x)] & 0xFFFFFFu; };
        const uint32_t colour = at(53 + (c.quad[1] & 0xFFFF) + 1);  // inside the quad itself
        ASSERT_NE(colour, 0u);
        for (int x : {0, 30, 52}) EXPECT_EQ(at(x) == colour, c.left_margin) << "left margin column " << x;
        for (int x : {373, 400, 425}) EXPECT_EQ(at(x) == colour, c.right_margin) << "right margin column " << x;
    }
}

TEST_F(WsNativeWide, RadialMasksScaleOnlyWithinTheirRange) {
    execute(flat_quad(100, 80, 120, 80));
    gpu_ws_tag_radial_screen_mask_quad(kPacket, 2.0f);
    int32_t xs[4] = {100, 220, 100, 220}, ys[4] = {80, 80, 160, 160};
    ASSERT_EQ(ws_nw_radial_mask_transform(xs, ys), 1);
    EXPECT_EQ(xs[0], 40);   // (100 - 160) x 2 + 160
    EXPECT_EQ(xs[1], 280);
    EXPECT_EQ(ys[0], 40);   // (80 - 120) x 2 + 120
    EXPECT_EQ(ys[3], 200);
    for (float scale : {0.5f, 100.0f}) {
        for (WsRadialMaskTag& t : ws_radial_screen_mask_tags)
            if (t.used) t.scale = scale;
        int32_t x2[4] = {100, 220, 100, 220}, y2[4] = {80, 80, 160, 160};
        EXPECT_EQ(ws_nw_radial_mask_transform(x2, y2), 1) << scale;
        EXPECT_EQ(x2[0], 100) << scale;
        EXPECT_EQ(y2[0], 80) << scale;
    }
}

TEST_F(WsNativeWide, RepeatedTileFillsBothMarginsOnly) {
    WsRectPiece p[kWsRectPieceCap];
    ASSERT_EQ(ws_repeat_rect_pieces(0, 16, 0, 16, 0, 320, 32, p), 4);
    const int32_t want[4][2] = {{-32, 16}, {-16, 16}, {320, 16}, {336, 16}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p[i].x, want[i][0]) << i;
        EXPECT_EQ(p[i].w, want[i][1]) << i;
        EXPECT_EQ(p[i].u, 0) << i;
    }
    // A tile straddling the margin edge keeps its texture offset.
    ASSERT_EQ(ws_repeat_rect_pieces(8, 16, 0, 24, 0, 320, 32, p), 4);
    EXPECT_EQ(p[0].x, -32);
    EXPECT_EQ(p[0].w, 8);
    EXPECT_EQ(p[0].u, 8);
    // More than 128 steps: nothing.
    EXPECT_EQ(ws_repeat_rect_pieces(0, 1, 0, 1, 0, 320, 32, p), 0);
}

TEST_F(WsNativeWide, OversizedTrianglesAreRejectedWithoutPreciseOpenGlDrawing) {
    execute(flat_triangle(-550, 0, 550, 10, 0, 100));
    const int32_t xs[3] = {-550, 550, 0}, ys[3] = {0, 10, 100};
    const int32_t small_xs[3] = {0, 300, 10};
    EXPECT_EQ(gpu_triangle_rejected(small_xs, ys, 0, 2), 0);
    EXPECT_EQ(gpu_triangle_rejected(xs, ys, 0, 2), 1);  // correction off
    psx_mod_set_native_wide_projection_correction(1);
    EXPECT_EQ(gpu_triangle_rejected(xs, ys, 0, 2), 1);  // the software renderer
    uint64_t vertices = 99;
    EXPECT_EQ(gpu_ws_native_wide_projection_correction(&vertices), 1);
    EXPECT_EQ(vertices, 0u);
    EXPECT_EQ(pgxp_projection_tracking(), 1) << "the correction needs projections";
    EXPECT_EQ(pgxp_enabled(), 1);
    psx_mod_set_native_wide_projection_correction(0);
    EXPECT_EQ(pgxp_projection_tracking(), 0);
    EXPECT_EQ(pgxp_enabled(), 0) << "nothing else needs precise vertices";
}

TEST_F(WsNativeWide, NclipSiteListsAreTakenWholeOrRefused) {
    const uint32_t blez_v0 = (6u << 26) | (2u << 21) | 4;  // blez v0, +4
    const uint32_t bgez_v0 = (1u << 26) | (2u << 21) | (1u << 16) | 4;
    const uint32_t pcs[] = {0x80010000, 0x80010010};
    const uint32_t zero[] = {blez_v0, blez_v0}, sign[] = {bgez_v0, blez_v0};
    ASSERT_EQ(psx_mod_set_native_wide_nclip_zero_sites(pcs, zero, 2), 1);
    int found = 0;
    EXPECT_EQ(ws_nclip_zero_site(0x00010010, blez_v0, &found), 1);  // KUSEG form of the KSEG0 pc
    struct Bad {
        const char* what;
        const uint32_t* pcs;
        const uint32_t* insns;
        uint32_t count;
    };
    const uint32_t misaligned[] = {0x80010002}, other[] = {bgez_v0};
    for (const Bad& b : {Bad{"too many", pcs, zero, 257}, Bad{"missing array", nullptr, zero, 1},
                         Bad{"misaligned", misaligned, zero, 1}, Bad{"another form", pcs, other, 1}}) {
        EXPECT_EQ(psx_mod_set_native_wide_nclip_zero_sites(b.pcs, b.insns, b.count), 0) << b.what;
        EXPECT_EQ(ws_nclip_zero_site(0x80010000, blez_v0, &found), 1) << b.what << ": list kept";
    }
    ASSERT_EQ(psx_mod_set_native_wide_nclip_sites(pcs, sign, 2), 1);
    int previous = 1;
    EXPECT_EQ(ws_nclip_sign_site(0x80010000, bgez_v0, &previous), 1);
    EXPECT_EQ(previous, 0);
    EXPECT_EQ(psx_mod_set_native_wide_nclip_previous_site(0x80010000, blez_v0), 0);  // matches nothing
    EXPECT_EQ(psx_mod_set_native_wide_nclip_previous_site(0xA0010000, bgez_v0), 1);
    EXPECT_EQ(ws_nclip_sign_site(0x80010000, bgez_v0, &previous), 1);
    EXPECT_EQ(previous, 1);
    psx_mod_set_native_wide_nclip_zero_sites(nullptr, nullptr, 0);
    psx_mod_set_native_wide_nclip_sites(nullptr, nullptr, 0);
    EXPECT_EQ(ws_nclip_zero_site(0x80010000, blez_v0, &found), 0);
}

// A game predicate saying the frame is a native 4:3 scene.
int native_scene() { return 1; }

// A packet the game declares world geometry has vertices whose x take all 16 bits while the frame is
// drawn native-wide (x 1100 is -948 in 11 bits); every other packet, and any packet at native 4:3,
// keeps the console's 11-bit x. Drawn, the world triangle reaches the right margin.
TEST_F(WsNativeWide, WorldPacketsTakeSixteenBitX) {
    const std::vector<uint32_t> triangle = {0x20FFFFFFu, xy(1100, 100), xy(200, 100), xy(200, 140)};
    struct Case {
        const char* what;
        void (*tag)();
        uint32_t age;
        bool native43;
        int32_t x;
    } cases[] = {
        {"untagged", [] {}, 0, false, -948},
        {"world", [] { gpu_ws_tag_world_primitive(kPacket, 1); }, 0, false, 1100},
        {"world, two frames old", [] { gpu_ws_tag_world_primitive(kPacket, 1); }, 2, false, 1100},
        {"world, three frames old", [] { gpu_ws_tag_world_primitive(kPacket, 1); }, 3, false, -948},
        {"HUD only", [] { gpu_ws_tag_hud_primitive(kPacket, 1); }, 0, false, -948},
        {"world at native 4:3", [] { gpu_ws_tag_world_primitive(kPacket, 1); }, 0, true, -948},
    };
    uint32_t frame = uint32_t(s_frame_count) + 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        frame += 10;
        set_frame(frame);
        c.tag();
        set_frame(frame + c.age);
        gpu_ws_set_native_scene_predicate(c.native43 ? native_scene : nullptr);
        execute(triangle);
        int32_t x = 0, y = 0;
        parse_vertex(g_gpu.gp0_cmd_buf[1], &x, &y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, 100);
    }
    gpu_ws_set_native_scene_predicate(nullptr);

    set_frame(frame + 10);
    gpu_ws_tag_world_primitive(kPacket, 1);
    ws_nw_sync_target();
    put_packet(kPacket, triangle);
    gpu_write_gp0(0x02000000u);  // black over the picture and both margins first
    gpu_write_gp0(xy(0, 0));
    gpu_write_gp0(xy(320, 240));
    execute_at(kPacket + 4);
    gp0_execute_command();
    constexpr int kWide = 426;
    std::vector<uint32_t> px(size_t(kWide) * 240);
    ASSERT_EQ(gr_render_wide_display(px.data(), kWide * 4, 0, 0, 240), kWide * 240);
    EXPECT_EQ(px[size_t(101) * kWide + 405] & 0xFFFFFFu, 0xFFFFFFu) << "the triangle reaches the right margin";
}

// A frame drawn as a game draws one, through the real GPU and the software rasteriser: a
// full-screen backdrop, world triangles reaching past the 4:3 edges, HUD rectangles at both edges.
TEST_F(WsNativeWide, AFrameFillsTheWideSurface) {
    gpu_ws_set_nw_hud_corners(1);
    gpu_ws_set_nw_backdrop(1);
    ws_nw_sync_target();
    auto send = [](std::initializer_list<uint32_t> words) {
        for (uint32_t w : words) gpu_write_gp0(w);
    };
    send({0x28202020u, xy(-8, 0), xy(328, 0), xy(-8, 240), xy(328, 240)});     // backdrop
    send({0x20FFFFFFu, xy(-40, 100), xy(360, 100), xy(160, 140)});             // world
    send({0x6000FF00u, xy(0, 200), xy(16, 16), 0x6000FF00u, xy(304, 200), xy(16, 16)});  // HUD
    constexpr int kWide = 426;
    std::vector<uint32_t> px(size_t(kWide) * 240);
    ASSERT_EQ(gr_render_wide_display(px.data(), kWide * 4, 0, 0, 240), kWide * 240);
    auto at = [&](int x, int y) { return px[size_t(y) * kWide + size_t(x)] & 0xFFFFFFu; };
    auto channel = [](uint32_t p, int i) { return (p >> (8 * i)) & 0xFF; };
    auto green = [&](uint32_t p) { return channel(p, 1) > 0xC0 && channel(p, 0) < 0x40 && channel(p, 2) < 0x40; };
    auto grey = [&](uint32_t p) {
        return channel(p, 0) > 0 && channel(p, 0) < 0x40 && channel(p, 0) == channel(p, 1) && channel(p, 1) == channel(p, 2);
    };
    for (int x = 0; x < kWide; ++x) EXPECT_TRUE(grey(at(x, 20))) << "backdrop column " << x;
    // Each HUD element sits 53 pixels further out: wide columns 0..15 and 410..425.
    for (int x : {0, 15, 410, 425}) EXPECT_TRUE(green(at(x, 205))) << "HUD column " << x;
    for (int x : {53, 68, 357, 372}) EXPECT_TRUE(grey(at(x, 205))) << "unshifted HUD place " << x;
    // The world triangle reaches into both margins.
    for (int x : {20, 405}) EXPECT_EQ(at(x, 101), 0xFFFFFFu & at(213, 101)) << "world column " << x;
    EXPECT_FALSE(grey(at(213, 101)));

    // A 24-bit display (a movie) is presented at 4:3 from the next frame.
    gpu_write_gp1(0x08000011u);
    set_frame(uint32_t(s_frame_count) + 1);
    EXPECT_EQ(ws_native_wide_active(), 0);
    EXPECT_EQ(ws_nw_present_width(), 320);
}

// The game's predicate is asked once per native-wide question, and a vertex's wide-x recovery
// asks only for a vertex the 11-bit range clamped.
TEST_F(WsNativeWide, DrawingAsksTheGamePredicateOncePerQuestion) {
    psx_mod_set_native_wide_projection_correction(1);
    gpu_ws_set_native_scene_predicate(counting_native_predicate);
    auto asked = [](const std::vector<uint32_t>& words) {
        execute(words);
        s_predicate_calls = 0;
        gp0_execute_command();
        return s_predicate_calls;
    };
    const int clamped = asked(flat_triangle(-1024, 10, -1, 10, -500, 100));
    const int unclamped = asked(flat_triangle(-1023, 10, -1, 10, -500, 100));
    EXPECT_EQ(clamped - unclamped, 1);
    psx_mod_set_native_wide_projection_correction(0);
    // A full-screen flat quadrilateral is one rectangle widened over both margins; its path asks
    // thirteen widescreen questions, each of which asks the game at most once.
    const std::vector<uint32_t> backdrop = {0x28202020u, xy(0, 0), xy(320, 0), xy(0, 240), xy(320, 240)};
    EXPECT_LE(asked(backdrop), 13);
    gpu_ws_set_native_scene_predicate(nullptr);
}

// --- Overhang evidence ---------------------------------------------------------------------------

// Before any GPU reset (each test runs in its own process) a single overhanging frame right after
// start is not a sustained overhang.
TEST(WsOverhangStart, OneEarlyOverhangingFrameIsNotSustained) {
    for (int i = 0; i < 4; ++i) ws_note_overhang(1);
    EXPECT_EQ(ws_last_ovh_stamp, 1u);
    EXPECT_NE(ws_sust_ovh_stamp, 1u);
}

// --- Census ----------------------------------------------------------------------------------------

class WsCensus : public WsNativeWide {};

TEST_F(WsCensus, RecordsDrawingCommandsAndDumpsTheFramesAsked) {
    RUN_IN_FRESH_PROCESS();  // the ring, once made, stays for the process
    TempDir d;
    const std::string path = (d / "census.csv").string();
    EXPECT_EQ(gpu_ws_census_dump(0, 0xFFFFFFFFu, path.c_str()), 0) << "nothing recorded yet";
    EXPECT_FALSE(std::filesystem::exists(path));
    ASSERT_EQ(gpu_ws_census_set(1), 1);
    const uint64_t seq = gpu_ws_census_seq();
    set_frame(500);
    for (uint32_t w : flat_triangle(-40, 10, 200, 20, 30, 90)) gpu_write_gp0(w);
    set_frame(501);
    for (uint32_t w : rect(12, 34, 5, 6)) gpu_write_gp0(w);
    gpu_write_gp0(0xE1000000u);  // not a drawing command
    EXPECT_EQ(gpu_ws_census_set(0), 0);
    EXPECT_EQ(gpu_ws_census_seq(), seq + 2);
    for (uint32_t w : rect(1, 1, 1, 1)) gpu_write_gp0(w);  // off: not recorded
    EXPECT_EQ(gpu_ws_census_seq(), seq + 2);

    ASSERT_EQ(gpu_ws_census_dump(500, 501, path.c_str()), 2);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(),
              "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged\n"
              "500,0xFFFFFFFF,0,0,-40,10,-40,200,0,0x20,0\n"
              "501,0xFFFFFFFF,0,0,12,34,12,12,0,0x60,0\n");
    EXPECT_EQ(gpu_ws_census_dump(100, 99, path.c_str()), 0);
    EXPECT_EQ(std::filesystem::file_size(path), 62u) << "the header alone";
    EXPECT_EQ(gpu_ws_census_dump(500, 501, (d / "missing" / "c.csv").string().c_str()), -1);
    EXPECT_EQ(gpu_ws_census_dump(500, 501, "/dev/full"), -1) << "a file that cannot be written";
}

// --- Native 4:3 outside gameplay -----------------------------------------------------------------

class WsNative43 : public WsNativeWide {
protected:
    void SetUp() override {
        WsNativeWide::SetUp();
        gpu_ws_set_full_2d(0);
    }
};

TEST_F(WsNative43, ModeGameModeAndPredicateDecideFirst) {
    gpu_ws_configure(16, 9, 0, 0, 0);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    gpu_ws_configure(16, 9, 0, 0, 2);
    poke(kStateAddr, 0);  // not in gameplay
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    poke(kStateAddr, kInGame);
    gpu_ws_set_full_2d(1);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    s_predicate_answer = 1;
    gpu_ws_set_native_scene_predicate(counting_native_predicate);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    gpu_ws_set_native_scene_predicate(nullptr);
    s_predicate_answer = 0;
}

TEST_F(WsNative43, LatchKeepsWidescreenTwelveFramesAfterSustainedOverhang) {
    const uint32_t s = 5000;
    set_frame(s);
    ws_sust_ovh_stamp = s;
    for (uint32_t f = s; f <= s + 14; ++f) {
        set_frame(f);
        EXPECT_EQ(gpu_ws_present_native_43(), f <= s + 12 ? 0 : 1) << "frame s + " << f - s;
    }
    // A frame counter that went back clears the latch.
    ws_sust_ovh_stamp = s + 14;
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    set_frame(s + 10);
    ws_sust_ovh_stamp = s - 100;
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
}

TEST_F(WsNative43, OverhangingPolygonsOnConsecutiveFramesArmTheLatch) {
    const uint32_t s = 7000;
    for (uint32_t f = s; f < s + 2; ++f) {
        set_frame(f);
        for (int i = 0; i < 4; ++i) ws_note_overhang(f);
    }
    EXPECT_EQ(ws_sust_ovh_stamp, s + 1);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
}

TEST_F(WsNative43, A24BitDisplayIsPresentedAt43) {
    gpu_ws_set_full_2d(1);
    set_frame(8000);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    gpu_write_gp1(0x08000011u);  // 320 wide, 24-bit colour
    EXPECT_EQ(gpu_ws_present_native_43(), 0) << "the video test runs once per frame number";
    set_frame(8001);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    gpu_write_gp1(0x08000001u);
    set_frame(8002);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
}

TEST_F(WsNative43, GpuResetForgetsOverhangEvidence) {
    set_frame(6000);
    ws_sust_ovh_stamp = ws_last_ovh_stamp = 6000;
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    gpu_reset_state(0);
    EXPECT_EQ(ws_sust_ovh_stamp, 6000u - 1000u);
    EXPECT_EQ(ws_last_ovh_stamp, 6000u - 1000u);
    set_frame(6001);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
}

int s_retain_kind = 0;
int retained_kind() { return s_retain_kind; }

TEST_F(WsNative43, RetainedScenesKeepOrReplaceTheirHold) {
    psx_mod_set_retained_scene_predicate(retained_kind);
    set_frame(9000);
    // Kind 1 on a title screen: 4:3 is recorded and kept into gameplay.
    s_retain_kind = 1;
    poke(kStateAddr, 0);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    poke(kStateAddr, kInGame);
    gpu_ws_set_full_2d(1);
    set_frame(9001);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    // Kind 2 with another display start: the keyed 4:3 hold is left, the stamps start over.
    ws_sust_ovh_stamp = ws_last_ovh_stamp = 9001;
    s_retain_kind = 2;
    gpu_write_gp1(0x05000000u | 320u);
    set_frame(9002);
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    EXPECT_EQ(ws_sust_ovh_stamp, 9002u - 1000u);
    EXPECT_EQ(ws_last_world3d_stamp, 9002u - 1000u);
    EXPECT_EQ(ws_world_scale.sustained, 9002u - 1000u);
    // Kind 2 with an unchanged start keeps that decision even when the evidence goes.
    gpu_ws_set_full_2d(0);
    set_frame(9003);
    EXPECT_EQ(s_ws_scene_hold.keyed, 0u);
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "unkeyed: a new decision";
    s_retain_kind = 0;
}

TEST_F(WsNative43, Force2dCountsAsGameplayEvidence) {
    if (!in_fresh_process()) {
        EXPECT_EQ(rerun_in_fresh_process(), 0);
        return;
    }
    ASSERT_STREQ(std::getenv("PSX_WS_FORCE_2D"), "1");
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    set_switch("PSX_WS_FORCE_2D", nullptr);
}

}  // namespace
