// Backdrops: the per-primitive backdrop class (background tags, world roles, textured edges, the
// backdrop phase, the debug gate), the coverage grid's evaluation and its sustained report with the
// native 4:3 veto it drives, the widening hooks of backdrop sites and their ring, and the two
// presentation questions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/gpu/widescreen/interp_widescreen_sites.h"
#include "runtime/gpu/gpu_snapshot.h"
#include "runtime/gpu/widescreen/widescreen.h"
#include "runtime/gpu/widescreen/ws_backdrop.h"
#include "runtime/gpu/widescreen/ws_diag.h"
#include "runtime/gpu/widescreen/ws_ui_prepass.h"
#include "runtime/gpu/widescreen/ws_native43.h"
#include "runtime/gpu/widescreen/ws_native_wide.h"
#include "runtime/mods/mod_widescreen.h"
#include "tests/widescreen/ws_tag_fixture.h"

namespace {

using namespace ws_tag_test;

constexpr uint32_t kPacket = 0x00010000;
constexpr uint32_t kStateAddr = 0x00020000;
constexpr uint32_t kInGame = 7;

// 16:9 native-wide over a 320 x 240 display in gameplay with 3D evidence, every backdrop switch off.
class WsBackdrop : public ::testing::Test {
protected:
    void SetUp() override {
        fresh_engine();
        gpu_ws_set_nw_phase_backdrop(0);
        gpu_ws_set_nw_flat_backdrop(0);
        gpu_ws_set_nw_textured_edges(0, 0);
        gpu_ws_set_adaptive_backdrop_preload(0);
        g_dbg_mode = 0;
        poke(kStateAddr, kInGame);
        gpu_ws_set_gameplay_state_gate(kStateAddr, &kInGame, 1);
        ws_gpu_reset_scene_tracking(uint32_t(s_frame_count) - 1000);
        ws_gpu_reset_scene_hold();
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(16, 9, 0, 0, 2);
        execute_none();
    }
    void TearDown() override {
        g_dbg_mode = 0;
        gpu_ws_set_gameplay_state_gate(0, nullptr, 0);
        ws_test::clear_engine();
    }
    static void execute(const std::vector<uint32_t>& words) {
        put_packet(kPacket, words);
        execute_at(kPacket + 4);
    }
};

// A textured rectangle of w x h at (x, y).
std::vector<uint32_t> textured_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t clut = 0x7FC0) {
    return {0x64808080u, xy(x, y), clut << 16, xy(w, h)};
}
std::vector<uint32_t> textured_triangle() { return {0x24808080u, xy(0, 0), 0x7FC00000u, xy(64, 0), 0x00200000u, xy(0, 64), 0}; }

TEST_F(WsBackdrop, BackgroundTagMatchesOnlyUnchangedWords) {
    execute(textured_rect(10, 10, 32, 32));
    gpu_ws_tag_background_prim(kPacket);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
    EXPECT_EQ(ws_background_tag_stats.hit, 1u);
    // The game reused the buffer for other words: not a backdrop, and the phase rule decides (0).
    g_gpu.gp0_cmd_buf[1] = xy(11, 10);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
    EXPECT_EQ(ws_background_tag_stats.guard_mismatch, 1u);
    // Three frames later the tag is stale.
    g_gpu.gp0_cmd_buf[1] = xy(10, 10);
    set_frame(uint32_t(s_frame_count) + 2);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
    set_frame(uint32_t(s_frame_count) + 1);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
}

TEST_F(WsBackdrop, PhaseLastsUntilTheFirstShadedPolygon) {
    gpu_ws_set_nw_phase_backdrop(1);
    execute(sprite16(0, 0));
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
    ws_bg_phase_note(0x28);  // a flat polygon does not end it
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
    ws_bg_phase_note(0x30);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
    EXPECT_EQ(ws_last_3d_stamp, uint32_t(s_frame_count));
    set_frame(uint32_t(s_frame_count) + 1);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 1);
    // Through the GP0 path: a shaded triangle ends the phase of the frame.
    for (uint32_t w : {0x30FF0000u, xy(0, 0), 0x0000FF00u, xy(10, 0), 0x000000FFu, xy(0, 10)}) gpu_write_gp0(w);
    EXPECT_EQ(s_bg_phase_over, 1);
}

TEST_F(WsBackdrop, TexturedEdgesUnlessWorldOrBackgroundTagged) {
    gpu_ws_set_nw_textured_edges(1, 100);
    execute(textured_triangle());
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 2);
    gpu_ws_tag_world_primitive(kPacket, 1);
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
    execute(sprite16(0, 0));  // a rectangle is never a textured edge
    EXPECT_EQ(psx_ws_prim_in_backdrop(), 0);
}

TEST_F(WsBackdrop, DebugGateDecidesAloneAndPublishesPerFrame) {
    execute(textured_rect(0, 0, 16, 16, 0x1234));
    struct Case {
        int mode;
        uint32_t lo, hi, clut;
        int expect;
    } cases[] = {
        {1, kPacket, kPacket + 8, 0, 1}, {1, kPacket + 8, kPacket, 0, 0}, {2, 0, 0, 0x1234, 1}, {2, 0, 0, 0x1235, 0},
        {4, 0, 0, 0, 0},                 {5, 0, 0, 0, 1},                 {6, 0, 0, 0, 1},      {7, 0, 0, 0, 1},
        {8, 0, 0, 0, 0},                 {9, 0, 0, 0, 0},
    };
    int matches = 0;
    for (const Case& c : cases) {
        g_dbg_mode = c.mode;
        g_dbg_lo = c.lo;
        g_dbg_hi = c.hi;
        g_dbg_clut = c.clut;
        EXPECT_EQ(psx_ws_prim_in_backdrop(), c.expect) << "mode " << c.mode;
        matches += c.expect;
    }
    psx_ws_dbg_gate_frame_snapshot();
    EXPECT_EQ(g_dbg_match_n, uint32_t(matches));
    EXPECT_EQ(g_dbg_match_tagged, 0u);
    psx_ws_dbg_gate_frame_snapshot();
    EXPECT_EQ(g_dbg_match_n, 0u);
}

TEST_F(WsBackdrop, BackdropXScalesAboutTheDisplayCentre) {
    EXPECT_EQ(psx_ws_backdrop_x(0), -53);
    EXPECT_EQ(psx_ws_backdrop_x(320), 373);
    EXPECT_EQ(psx_ws_backdrop_x(160), 160);
    gpu_ws_configure(16, 9, 0, 0, 1);  // scaled: the scaled ratio squeezes x toward the centre
    EXPECT_LT(psx_ws_backdrop_x(0), 160);
    EXPECT_GT(psx_ws_backdrop_x(0), 0);
    gpu_ws_configure(4, 3, 0, 0, 1);
    EXPECT_EQ(psx_ws_backdrop_x(0), 0);
}

// A mod turns the adaptive preload on and off through the mod interface.
TEST_F(WsBackdrop, ModSetterSwitchesTheAdaptivePreload) {
    gpu_ws_set_auto_hooks(0, 1);
    ASSERT_EQ(psx_ws_x_margin(), 53);
    EXPECT_EQ(psx_mod_set_adaptive_backdrop_preload(1), -2);
    EXPECT_EQ(psx_ws_backdrop_value(300, 1, -200), 334u);
    EXPECT_EQ(psx_mod_set_adaptive_backdrop_preload(0), 0);
    EXPECT_EQ(psx_ws_backdrop_value(300, 1, -200), 300u);
}

TEST_F(WsBackdrop, AdaptiveValueWidensBoundsAndRingsThem) {
    // Off until the automatic hooks are on.
    EXPECT_EQ(psx_ws_backdrop_value(10, 0, 200), 10u);
    EXPECT_EQ(psx_ws_backdrop_preload(), 0);
    gpu_ws_set_auto_hooks(0, 1);
    EXPECT_EQ(psx_ws_backdrop_preload(), 1);
    ASSERT_EQ(psx_ws_x_margin(), 53);
    EXPECT_EQ(psx_ws_backdrop_value(10, 0, 200), 10u);  // mode 0: unchanged
    EXPECT_EQ(gpu_ws_set_adaptive_backdrop_preload(1), -2);
    const uint32_t seq = s_bd_ring_seq;
    EXPECT_EQ(psx_ws_backdrop_value(10, 0, 200), 0u);  // e = ceil(200 * 53 / 320) = 34, clamped at 0
    EXPECT_EQ(psx_ws_backdrop_value(300, 1, -200), 334u);
    EXPECT_EQ(s_bd_ring_seq, seq + 2);
    // The interpreter notes its own fuller entry.
    g_psx_ws_backdrop_from_interp = 1;
    EXPECT_EQ(psx_ws_backdrop_value(300, 1, 200), 334u);
    EXPECT_EQ(g_psx_ws_backdrop_from_interp, 0);
    EXPECT_EQ(s_bd_ring_seq, seq + 2);
    g_ws_bd_margin = -1;
    EXPECT_EQ(psx_ws_backdrop_value(300, 0, 200), 0u);
    EXPECT_EQ(psx_ws_backdrop_value(300, 1, 200), 0x7FFFu);
    g_ws_bd_margin = 5;
    EXPECT_EQ(psx_ws_backdrop_value(3, 0, 200), uint32_t(-2));  // fixed margins are not clamped

    psx_ws_backdrop_ring_note(0x80012345, 2, 20, 0xFFFE, 7, 1, 2, 3, 0x800A0000, 0x800B0000);
    std::vector<char> buf(1 << 16);
    const int len = psx_ws_backdrop_ring_json(buf.data(), int(buf.size()));
    const std::string text(buf.data(), size_t(len));
    EXPECT_EQ(text.rfind("\"seq\":", 0), 0u) << text;
    EXPECT_NE(text.find("{\"f\":100,\"pc\":\"00000000\",\"k\":1,\"wc\":200,\"o\":10,\"fin\":0,\"ext\":0"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\"pc\":\"80012345\",\"k\":2,\"wc\":20,\"o\":-2,\"fin\":7,\"ext\":1,\"cam\":2,\"cnt\":3,"
                        "\"base\":\"800a0000\",\"dl\":\"800b0000\"}]"),
              std::string::npos)
        << text;
    // A small buffer stops early but stays a closed list.
    char small[260];
    const int n = psx_ws_backdrop_ring_json(small, sizeof small);
    EXPECT_LT(n, int(sizeof small));
    EXPECT_EQ(small[n - 1], ']');
}

TEST_F(WsBackdrop, RingKeepsTheLast512) {
    for (int i = 0; i < 600; ++i) psx_ws_backdrop_ring_note(uint32_t(i), 1, 0, 0, 0, 0, 0, 0, 0, 0);
    std::vector<char> buf(1 << 18);
    const std::string text(buf.data(), size_t(psx_ws_backdrop_ring_json(buf.data(), int(buf.size()))));
    EXPECT_NE(text.find("\"n\":512,"), std::string::npos);
    EXPECT_EQ(text.find("\"pc\":\"00000057\""), std::string::npos);  // entry 87 was overwritten
    EXPECT_NE(text.find("\"pc\":\"00000058\""), std::string::npos);
    EXPECT_NE(text.find("\"pc\":\"00000257\""), std::string::npos);
}

TEST_F(WsBackdrop, SitesKeepSixteenAndAnswerTheCountGiven) {
    std::vector<uint32_t> pcs;
    for (uint32_t i = 0; i < 20; ++i) pcs.push_back(0x80010000u + 4 * i);
    EXPECT_EQ(psx_ws_set_backdrop_sites(pcs.data(), 20), 20);
    EXPECT_EQ(psx_ws_is_backdrop_site(0xA0010000u), 1);
    EXPECT_EQ(psx_ws_is_backdrop_site(0x8001003Cu), 1);
    EXPECT_EQ(psx_ws_is_backdrop_site(0x80010040u), 0);
    EXPECT_EQ(psx_ws_set_backdrop_sites(nullptr, 3), 3);
    EXPECT_EQ(psx_ws_is_backdrop_site(0x80010000u), 0);
}

TEST_F(WsBackdrop, PresentationQuestions) {
    EXPECT_EQ(gpu_ws_background_requires_full_composite(), 0);
    EXPECT_EQ(gpu_ws_background_stretch_active(), 0);
    gpu_ws_set_nw_phase_backdrop(1);
    EXPECT_EQ(gpu_ws_background_requires_full_composite(), 1);
    gpu_ws_set_nw_phase_backdrop(0);
    execute(textured_rect(0, 0, 320, 240));
    gpu_ws_tag_background_prim(kPacket);
    EXPECT_EQ(gpu_ws_background_requires_full_composite(), 1);
    EXPECT_EQ(gpu_ws_background_stretch_active(), 1);
    set_frame(uint32_t(s_frame_count) + 3);
    EXPECT_EQ(gpu_ws_background_stretch_active(), 0);
    gpu_ws_configure(4, 3, 0, 0, 2);
    EXPECT_EQ(gpu_ws_background_requires_full_composite(), 0);
}

// The grid, filled through the GP0 path: textured rectangles of the frame's opening, closed by the
// first polygon.
class WsBackdropGrid : public WsBackdrop {
protected:
    // One frame whose textured rectangle covers [x, x + w) x [0, 240).
    static void frame_with(uint32_t frame, int32_t x, int32_t w) {
        set_frame(frame);
        for (uint32_t word : {0x64808080u, xy(x, 0), 0x7FC00000u, xy(w, 240)}) gpu_write_gp0(word);
        for (uint32_t word : {0x20101010u, xy(0, 0), xy(4, 0), xy(0, 4)}) gpu_write_gp0(word);
    }
};

TEST_F(WsBackdropGrid, FourThreeBackdropIsCanonicalAndSustainsWithinSixFrames) {
    frame_with(200, 0, 320);
    const WsBackdropDetector& d = ws_bdx;
    EXPECT_EQ(d.eval_frame, 200u);
    EXPECT_EQ(d.canonical, 1u);
    EXPECT_EQ(d.hit, 1u);
    EXPECT_EQ(d.coverage, 100u);
    EXPECT_EQ(d.left_coverage, 0u);
    EXPECT_EQ(d.right_coverage, 0u);
    EXPECT_EQ(d.sustained, 0u);
    EXPECT_EQ(d.eval_min_x, 0);
    EXPECT_EQ(d.eval_max_x, 320);
    frame_with(206, 0, 320);
    EXPECT_EQ(d.sustained, 1u);
    EXPECT_EQ(d.sustained_frame, 206u);
    EXPECT_EQ(d.hits, 2u);
    EXPECT_EQ(d.evaluations, 2u);
}

TEST_F(WsBackdropGrid, HitsSevenFramesApartAreNotSustained) {
    frame_with(200, 0, 320);
    frame_with(207, 0, 320);
    EXPECT_EQ(ws_bdx.hits, 2u);
    EXPECT_EQ(ws_bdx.sustained, 0u);
}

TEST_F(WsBackdropGrid, CoverageBelowNinetyAndWideBackdropsAreNoHit) {
    struct Case {
        int32_t x, w;
        uint32_t canonical, hit, coverage;
    } cases[] = {
        {0, 280, 0, 0, 87},    // 35 of 40 centre columns
        {0, 288, 1, 1, 90},    // 36 of 40
        {-53, 432, 1, 0, 100}, // the backdrop already fills every column of the wide grid
    };
    uint32_t frame = 300;
    for (const Case& c : cases) {
        frame_with(frame += 20, c.x, c.w);
        EXPECT_EQ(ws_bdx.canonical, c.canonical) << c.w;
        EXPECT_EQ(ws_bdx.hit, c.hit) << c.w;
        EXPECT_EQ(ws_bdx.coverage, c.coverage) << c.w;
    }
    EXPECT_EQ(ws_bdx.left_coverage, 100u);
    EXPECT_EQ(ws_bdx.right_coverage, 100u);
}

TEST_F(WsBackdropGrid, SustainedBackdropVetoesWidescreenWithoutOverhangingGeometry) {
    gpu_ws_set_full_2d(0);
    frame_with(200, 0, 320);
    frame_with(203, 0, 320);
    ASSERT_EQ(ws_bdx.sustained, 1u);
    EXPECT_EQ(gpu_ws_present_native_43(), 1);
    // Sustained overhang with heavy projection in a recent frame: a 3D scene over the backdrop.
    ws_sust_ovh_stamp = 203;
    ws_world_scale.sustained = 203;
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    EXPECT_EQ(ws_scene_latch.on, 1u);
}

}  // namespace

namespace {

using namespace ws_tag_test;

// The debug snapshot reports the engine's configuration, decisions and the backdrop report.
class WsDiag : public WsBackdropGrid {};

TEST_F(WsDiag, SnapshotReportsGeometryDecisionsAndTheBackdropReport) {
    gpu_ws_set_activation_guard_pixels(4);
    frame_with(200, 0, 320);
    frame_with(203, 0, 320);
    WsDebugInfo d{};
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.mode, 2);
    EXPECT_EQ(d.scaled, 0);
    EXPECT_EQ(d.native_43, 0);
    EXPECT_EQ(d.x_margin, 53);
    EXPECT_EQ(d.activation_margin, 57);
    EXPECT_EQ(d.nw_extra, 106);
    EXPECT_EQ(d.frame, 203u);
    EXPECT_EQ(d.view[0], 53);
    EXPECT_EQ(d.view[1], 53);
    EXPECT_EQ(d.ui_prepass_rank, -1);
    EXPECT_EQ(d.backdrop_sustained, 1);
    EXPECT_EQ(d.bdx_frame, 203u);
    EXPECT_EQ(d.bdx_rects, 1u);
    EXPECT_EQ(d.bdx_last_hit, 203u);
    EXPECT_EQ(d.bdx_canonical, 1u);
    EXPECT_EQ(d.bdx_hit, 1u);
    EXPECT_EQ(d.bdx_min_x, 0);
    EXPECT_EQ(d.bdx_max_x, 320);
    EXPECT_EQ(d.bdx_offset, 53);
    EXPECT_EQ(d.bdx_coverage, 100u);
    EXPECT_EQ(d.bdx_evaluations, 2u);
    EXPECT_EQ(d.bdx_hits, 2u);
    // Seven frames on the report no longer vetoes; scaled mode is reported as such.
    set_frame(210);
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.backdrop_sustained, 0);
    EXPECT_EQ(d.scaled, 1);
    EXPECT_EQ(d.nw_extra, 0);
    gpu_ws_get_debug(nullptr);
    gpu_ws_set_activation_guard_pixels(0);
}

}  // namespace

namespace {

using namespace ws_tag_test;

class WsPassState : public WsBackdropGrid {};

// A render pass puts back the backdrop report and phase, the prepass and the latch.
TEST_F(WsPassState, PassPutsBackBackdropPrepassAndLatch) {
    frame_with(200, 0, 320);
    ws_ui_prepass_node_count = 3;
    ws_ui_prepass_rank = 7;
    ws_bg_phase_note(0x30);
    ws_scene_latch.on = 1;
    std::vector<uint8_t> saved(ws_pass_state_bytes());
    ws_pass_state_save(saved.data());
    frame_with(230, 0, 100);
    ws_ui_prepass_node_count = 9;
    ws_ui_prepass_rank = kWsUiNoRank;
    set_frame(231);
    ws_bg_phase_note(0x20);
    ws_scene_latch.on = 0;
    ws_pass_state_restore(saved.data());
    EXPECT_EQ(ws_bdx.eval_frame, 200u);
    EXPECT_EQ(ws_bdx.hits, 1u);
    EXPECT_EQ(ws_ui_prepass_node_count, 3u);
    EXPECT_EQ(ws_ui_prepass_rank, 7);
    EXPECT_EQ(s_bg_phase_frame, 200u);
    EXPECT_EQ(s_bg_phase_over, 1);
    EXPECT_EQ(ws_scene_latch.on, 1u);
}

// A whole pass checkpoint: the GPU re-syncs the wide target after putting the pass back, which asks
// the native 4:3 decision again at the current frame; the scene classification handed back after
// that is the one of the checkpoint (video cache, GTE frame markers, backdrop report).
TEST_F(WsPassState, CheckpointHandsTheSceneBackAfterTheResync) {
    frame_with(200, 0, 320);
    psx_ws_note_gte_project(600);
    ASSERT_EQ(gpu_ws_present_native_43(), 0);
    ASSERT_EQ(s_ws_fmv_frame_cache, 200u);
    ASSERT_NE(gpu_pass_checkpoint_save(), 0);
    frame_with(230, 0, 100);
    psx_ws_note_gte_project(10);
    set_frame(231);
    gpu_pass_checkpoint_restore();
    EXPECT_EQ(s_ws_fmv_frame_cache, 200u) << "the re-sync's video test is not kept";
    EXPECT_EQ(ws_gte_frame, 200u);
    EXPECT_EQ(ws_gte_count, 600u);
    EXPECT_EQ(ws_bdx.eval_frame, 200u);
    EXPECT_EQ(ws_bdx.hits, 1u);
}

}  // namespace
