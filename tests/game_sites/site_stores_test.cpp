// The runtime site stores: draw-distance clamp sites with the mod's switch, and the mod
// immediate-operand sites with their selectors and session rules.
#include <vector>

#include <gtest/gtest.h>

#include "runtime/core/draw_distance.h"
#include "runtime/core/mod_immediate.h"

namespace {

// Checks two process-wide stores by loading small site tables and then asking for single
// addresses. In the draw-distance tests the site list and the mod's switch are set independently,
// and the live flag is up only while both are present. In the immediate-operand tests a site table
// is loaded first, then a selector is chosen per group inside an activation window, and the patch
// call shows which instruction words change. The stores outlive a test, so both fixtures empty
// them in TearDown.
class DrawDistanceStore : public ::testing::Test {
protected:
    void TearDown() override {
        psx_draw_distance_set_clamp_sites(nullptr, 0);
        psx_mod_set_draw_distance_clamp(0);
    }
};

// Sites are given in descending address order: site i sits at 0x80010000 + 4 * (299 - i) and
// carries word i. What survives the limit is therefore decided by the order given, not by the
// lowest address.
TEST_F(DrawDistanceStore, KeepsTheFirst256SortedAndMasked) {
    std::vector<PsxDrawDistanceClampSite> sites;
    for (uint32_t i = 0; i < 300; ++i) sites.push_back({0x80010000u + 4 * (299 - i), i, 2, 100});
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_draw_distance_set_clamp_sites(sites.data(), 300), 256);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vessik: [[draw_distance.clamp]] lists 300 sites; keeping the first 256\n");
    // The first 256 given are kept: words 0..255 at the top addresses; the 257th given is gone.
    EXPECT_NE(psx_draw_distance_clamp_find(0x80010000u + 4 * 299, 0), nullptr);
    // The 256th site given has i = 255, so its offset is 4 * (299 - 255) = 4 * 44. It is looked up
    // without the top address bit it was loaded with.
    EXPECT_NE(psx_draw_distance_clamp_find(0x00010000u + 4 * 44, 255), nullptr);
    EXPECT_EQ(psx_draw_distance_clamp_find(0x80010000u + 4 * 43, 256), nullptr);
}

TEST_F(DrawDistanceStore, LookupComparesTheWordAtTheMaskedAddress) {
    // The first site is loaded without segment bits and found at 0x80012340; the second is loaded
    // at 0x80012000 and found at 0xA0012000. Masking has to apply to both the stored and the
    // requested address.
    const PsxDrawDistanceClampSite sites[] = {{0x00012340, 0x24A40010, 5, 900}, {0x80012000, 1, 3, 7}};
    ASSERT_EQ(psx_draw_distance_set_clamp_sites(sites, 2), 2);
    const PsxDrawDistanceClampSite* hit = psx_draw_distance_clamp_find(0x80012340, 0x24A40010);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->max, 900);
    EXPECT_EQ(psx_draw_distance_clamp_find(0x80012340, 0x24A40011), nullptr);
    EXPECT_EQ(psx_draw_distance_clamp_find(0x80012344, 0x24A40010), nullptr);
    EXPECT_NE(psx_draw_distance_clamp_find(0xA0012000, 1), nullptr);
}

// Live needs the switch and at least one site, in whichever order they arrive; losing either one
// drops it.
TEST_F(DrawDistanceStore, LiveFlagFollowsSwitchAndSites) {
    const PsxDrawDistanceClampSite site{0x80010000, 1, 2, 3};
    EXPECT_EQ(psx_mod_set_draw_distance_clamp(1), 0); // nothing loaded
    EXPECT_EQ(psx_mod_draw_distance_clamp_enabled(), 1);
    EXPECT_EQ(g_psx_draw_distance_clamp_live, 0);
    EXPECT_EQ(psx_draw_distance_set_clamp_sites(&site, 1), 1);
    EXPECT_EQ(g_psx_draw_distance_clamp_live, 1);
    EXPECT_EQ(psx_draw_distance_set_clamp_sites(&site, -1), 0); // negative count empties
    EXPECT_EQ(g_psx_draw_distance_clamp_live, 0);
    EXPECT_EQ(psx_mod_draw_distance_clamp_enabled(), 1); // the switch is kept
    psx_draw_distance_set_clamp_sites(&site, 1);
    // The result is not the new switch state: turning it on returned 0 with nothing loaded, and
    // turning it off returns 1 with a site loaded.
    EXPECT_EQ(psx_mod_set_draw_distance_clamp(0), 1);
    EXPECT_EQ(g_psx_draw_distance_clamp_live, 0);
}

// Copies at most 15 values. An empty list gives a count of 0, which the store rejects.
VudEdeImmediateSite imm(uint32_t address, uint32_t expected, uint32_t group, std::vector<uint16_t> values) {
    VudEdeImmediateSite s{address, expected, group, static_cast<uint32_t>(values.size()), {}};
    for (size_t i = 0; i < values.size() && i < 15; ++i) s.values[i] = values[i];
    return s;
}

class ModImmediateStore : public ::testing::Test {
protected:
    // Reset clears the selections but keeps the sites, so the table has to be emptied by a call of
    // its own.
    void TearDown() override {
        psx_mod_immediate_reset();
        psx_mod_immediate_set_sites(nullptr, 0);
    }
    // Opens the window, selects and closes it again, on a refused selection too, so no test leaves
    // a window open.
    static int select(uint32_t group, uint32_t selector) {
        psx_mod_immediate_begin_activation();
        const int r = psx_mod_set_immediate_selector(group, selector);
        psx_mod_immediate_end_activation();
        return r;
    }
};

TEST_F(ModImmediateStore, PatchReplacesTheImmediateOfSelectedSites) {
    const uint32_t addiu = 0x24020010, ori = 0x34020010;
    // The first two sites share a masked address and a group and differ only in the expected word,
    // so the word must decide which of them applies.
    const VudEdeImmediateSite sites[] = {
        imm(0x80010000, addiu, 5, {0x100, 0x200}),      imm(0x00010000, ori, 5, {1, 2, 3}),
        imm(0x80010008, addiu, 6, {0xFFFF}),            imm(0x80010004, addiu, 64, {1}), // bad group: dropped
        imm(0x80010004, addiu, 1, {}),                                                  // no values: dropped
    };
    EXPECT_EQ(psx_mod_immediate_set_sites(sites, 5), 3);
    EXPECT_EQ(g_psx_mod_immediate_live, 0);
    EXPECT_EQ(psx_mod_immediate_patch(0x80010000, addiu), addiu);

    EXPECT_EQ(select(5, 2), 1);
    EXPECT_EQ(g_psx_mod_immediate_live, 1);
    // Selectors count from 1: selector 2 takes the second value, 0x200. It replaces the low 16
    // bits, so 0x24020010 becomes 0x24020200.
    EXPECT_EQ(psx_mod_immediate_patch(0xA0010000, addiu), 0x24020200u); // its own word only
    EXPECT_EQ(psx_mod_immediate_patch(0x80010000, ori), 0x34020002u);
    EXPECT_EQ(psx_mod_immediate_patch(0x80010000, 0x24030010), 0x24030010u);
    EXPECT_EQ(psx_mod_immediate_patch(0x80010008, addiu), addiu); // group 6 not selected

    // The selector belongs to the group, so 3 is accepted although one site has only two values.
    EXPECT_EQ(select(5, 3), 1); // beyond the first site's two values: unchanged there
    EXPECT_EQ(psx_mod_immediate_patch(0x80010000, addiu), addiu);
    EXPECT_EQ(psx_mod_immediate_patch(0x80010000, ori), 0x34020003u);
    EXPECT_EQ(psx_mod_immediate_select(5), 3);
    EXPECT_EQ(psx_mod_immediate_selector(64), 0);
    EXPECT_EQ(psx_mod_immediate_select(64), 0);
}

TEST_F(ModImmediateStore, SelectionsNeedTheActivationWindowAndAnOfflineSession) {
    const VudEdeImmediateSite site = imm(0x80010000, 0x24020010, 1, {7});
    psx_mod_immediate_set_sites(&site, 1);
    EXPECT_EQ(psx_mod_set_immediate_selector(1, 1), 0); // outside the window
    EXPECT_EQ(psx_mod_immediate_select(1), 0);
    // Both are refused inside the window as well: the selector 16 and the group 64 are out of
    // range.
    EXPECT_EQ(select(1, 16), 0);
    EXPECT_EQ(select(64, 1), 0);

    EXPECT_EQ(psx_mod_immediate_begin_session(1), 1);
    EXPECT_EQ(select(1, 0), 1); // clearing is fine online
    EXPECT_EQ(psx_mod_immediate_session_valid(), 1);
    // A refused selection in an online session also marks the session invalid, and it stays so
    // until the next session begins.
    EXPECT_EQ(select(1, 1), 0);
    EXPECT_EQ(psx_mod_immediate_session_valid(), 0);
    EXPECT_EQ(psx_mod_immediate_select(1), 0);

    EXPECT_EQ(psx_mod_immediate_begin_session(0), 0);
    EXPECT_EQ(psx_mod_immediate_session_valid(), 1);
    EXPECT_EQ(select(1, 1), 1);
    EXPECT_EQ(g_psx_mod_immediate_live, 1);
    psx_mod_immediate_reset();
    EXPECT_EQ(g_psx_mod_immediate_live, 0);
    EXPECT_EQ(psx_mod_immediate_site_count(), 1); // sites survive
}

TEST_F(ModImmediateStore, KeepsTheFirst4096) {
    std::vector<VudEdeImmediateSite> sites;
    // Each site has a valid group and one value, so only the table's limit can drop any: the last
    // four of 4,100.
    for (uint32_t i = 0; i < 4100; ++i) sites.push_back(imm(0x80010000 + 4 * i, 0x24020010, 0, {1}));
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_immediate_set_sites(sites.data(), 4100), 4096);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vessik: [[mod_immediate.sites]] lists 4100 sites; keeping the first 4096\n");
}

} // namespace
