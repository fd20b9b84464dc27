// The widescreen engine's least form: site-list storage and lookups, keyed tables, the evaluators'
// formulas over the override margin, and automatic cull detection.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/interp/mips_asm.h"
#include "tests/widescreen/ws_fixture.h"

using namespace mips;

namespace {

class WsEngine : public ::testing::Test {
protected:
    void SetUp() override { ws_test::clear_engine(); }
    void TearDown() override { ws_test::clear_engine(); }
};

TEST_F(WsEngine, PlainListsAreMaskedSortedAndCapped) {
    const uint32_t pcs[] = {0x80012340, 0x00012340, 0xA0012340, 0x80010000};
    EXPECT_EQ(gpu_ws_set_cull_screen_x_sites(pcs, 4), 2);
    for (uint32_t pc : {0x00012340u, 0x80012340u, 0xA0012340u, 0x00010000u}) EXPECT_TRUE(psx_ws_is_cull_screen_x_site(pc));
    EXPECT_FALSE(psx_ws_is_cull_screen_x_site(0x80012344));
    EXPECT_TRUE(g_psx_ws_interp_sites);

    std::vector<uint32_t> many;
    for (uint32_t i = 0; i < 300; ++i) many.push_back(0x80010000 + 4 * (299 - i));
    testing::internal::CaptureStderr();
    EXPECT_EQ(gpu_ws_set_depth_cull_sites(many.data(), 300), 256);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[widescreen] depth_sites: 300 sites exceed the interpreter cap of 256; sites past the cap stay vanilla "
              "in interpreted code\n");
    EXPECT_TRUE(psx_ws_is_cull_depth_site(0x80010000 + 4 * 299));
    EXPECT_FALSE(psx_ws_is_cull_depth_site(0x80010000 + 4 * 43)); // the 257th given

    EXPECT_EQ(gpu_ws_set_depth_cull_sites(many.data(), -1), 0);
    EXPECT_FALSE(psx_ws_is_cull_depth_site(0x80010000 + 4 * 299));
    EXPECT_EQ(gpu_ws_set_clip_edge_x_load_sites(pcs, 1, 0), 320);
    EXPECT_EQ(psx_ws_clip_edge_width(), 320);
}

TEST_F(WsEngine, EvaluatorsAtMargin53) {
    gpu_ws_set_margin_override(53);
    EXPECT_EQ(psx_ws_cull_slti(330, 320), 1u);
    EXPECT_EQ(psx_ws_cull_slti(380, 320), 0u);
    EXPECT_EQ(psx_ws_cull_bltz(static_cast<uint32_t>(-40)), 0);
    EXPECT_EQ(psx_ws_cull_bltz(static_cast<uint32_t>(-60)), 1);
    EXPECT_EQ(psx_ws_cull_sltiu(static_cast<uint32_t>(-10), 320), 1u);
    EXPECT_EQ(psx_ws_xclip_bound(320), 0x7FFFFFFFu);
    EXPECT_EQ(psx_ws_clip_edge_x(320, 320), 373u);
    EXPECT_EQ(psx_ws_clip_edge_x(0, 320), static_cast<uint32_t>(-53));
    EXPECT_EQ(psx_ws_cull_lui_hi(0xFFF0), static_cast<uint32_t>(-16 - 53) << 16);
    EXPECT_EQ(psx_ws_cull_lui_hi(0), 0u);
    EXPECT_EQ(psx_ws_sxy_read_x(0x0010FFEC, 320), 0x00100000u); // X -20 becomes 0, Y kept
    EXPECT_EQ(psx_ws_sxy_read_x(0x00100154, 320), 0x0010013Fu); // X 340 becomes 319
    EXPECT_EQ(psx_ws_sxy_read_x(0x00100190, 320), 0x00100190u); // X 400 stays
    EXPECT_EQ(psx_ws_player_x_bound(320u << 16), 426u << 16);

    gpu_ws_set_margin_override(0); // every evaluator gives the game's own answer
    EXPECT_EQ(psx_ws_cull_slti(330, 320), 0u);
    EXPECT_EQ(psx_ws_xclip_bound(320), 320u);
    EXPECT_EQ(psx_ws_clip_edge_x(0, 320), 0u);
    EXPECT_EQ(psx_ws_cull_lui_hi(0xFFF0), 0xFFF00000u);
}

TEST_F(WsEngine, KeyedSitesNeedTheirWord) {
    const uint32_t pc = 0x80010000, bne_word = bne(v0, zero, 3), mask = 0x10;
    gpu_ws_set_masked_reject_sites(&pc, &bne_word, &mask, 1);
    gpu_ws_set_margin_override(10);
    EXPECT_EQ(psx_ws_masked_reject_site(0x00010000, bne_word, 0x01, 1), 0); // flags outside the mask
    EXPECT_EQ(psx_ws_masked_reject_site(0x00010000, bne_word, 0x11, 1), 1);
    EXPECT_EQ(psx_ws_masked_reject_site(0x00010000, bne_word + 1, 0x01, 1), 1); // other word: vanilla

    const uint32_t keep_word = slti(v0, v1, 5), keep_result = 1;
    gpu_ws_set_cull_keep_sites(&pc, &keep_word, &keep_result, 1);
    uint32_t out = 7;
    EXPECT_EQ(psx_ws_cull_keep_site(pc, keep_word, 0, &out), 1);
    EXPECT_EQ(out, 1u);
    gpu_ws_set_margin_override(0);
    EXPECT_EQ(psx_ws_cull_keep_site(pc, keep_word, 0, &out), 1);
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(psx_ws_cull_keep_site(pc, keep_word + 1, 0, &out), 0);
}

TEST_F(WsEngine, MaskedRejectCountAboveTheLimitStops) {
    EXPECT_DEATH(gpu_ws_set_masked_reject_sites(nullptr, nullptr, nullptr, 257), "invalid masked reject site count 257");
}

TEST_F(WsEngine, ScreenCullDetection) {
    const std::vector<uint32_t> width_only = {slti(v0, a0, 320), nop};
    EXPECT_EQ(psx_ws_func_has_screen_cull(width_only.data(), 2), 0);
    const std::vector<uint32_t> both = {slti(v0, a0, 320), sltiu(v1, a1, 224)};
    EXPECT_EQ(psx_ws_func_has_screen_cull(both.data(), 2), 1);

    const std::vector<uint32_t> direct = {bltz(a0, 4), slti(v0, a0, 321)};
    EXPECT_EQ(psx_ws_cull_bltz_at(direct.data(), 2, 0), 1);
    EXPECT_EQ(psx_ws_cull_bltz_at(direct.data(), 2, 1), 0); // not a BLTZ
    const std::vector<uint32_t> split = {addu(a2, a0, a1), bltz(a2, 4), nop, subu(t0, a0, a1), nop, sltiu(v0, t0, 320)};
    EXPECT_EQ(psx_ws_cull_bltz_at(split.data(), 6, 1), 1);
    EXPECT_EQ(psx_ws_cull_bltz_at(split.data(), 6, 7), 0);
}

} // namespace
