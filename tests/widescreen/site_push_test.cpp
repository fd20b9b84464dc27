// Start-up's hand-over of the game.toml site tables to the widescreen engine and the clamp and
// immediate stores.
#include "runtime/host/game_sites_push.h"

#include <gtest/gtest.h>

#include "runtime/config/config_loader.h"
#include "runtime/core/draw_distance.h"
#include "runtime/core/mod_immediate.h"
#include "runtime/host/present_cadence.h"
#include "tests/game_config/config_fixture.h"
#include "tests/widescreen/ws_fixture.h"

using namespace VessikV4;

namespace {

using ws_test::config_of;

// The site tables, the two stores and the g_ws_ globals are process-wide and outlive a test, so
// TearDown empties them all; otherwise sites pushed by one test would still match in the next.
class SitePush : public ::testing::Test {
protected:
    void TearDown() override {
        ws_test::clear_engine();
        psx_draw_distance_set_clamp_sites(nullptr, 0);
        psx_mod_immediate_set_sites(nullptr, 0);
        g_ws_anchor_addr = 0;
        g_ws_hud_sprt = 0;
        g_ws_native_wide = 0;
    }
};

TEST_F(SitePush, TablesReachTheirStores) {
    // The addresses deliberately mix forms: bltz_sites has no segment bits while its neighbours
    // start with 8. Immediates are hexadecimal strings, so '100' means 0x100, which is 256.
    push_game_site_tables(config_of(
        "[widescreen.cull]\nbias_sites = ['80010000']\nbltz_sites = ['00010010']\nbgez_sites = ['80010014']\n"
        "sxy_read_sites = ['80010020']\nscreen_w_imms = ['100']\nscreen_h_imms = []\nauto_screen_x = true\n"
        "[[widescreen.cull.keep]]\naddress = '80010030'\nexpected = '2842000A'\nresult = 1\n"
        "[[widescreen.signed_x_bound]]\naddress = '80010040'\nexpected = '24020140'\n"
        "[[draw_distance.clamp]]\naddress = '80010050'\nexpected = '24A40010'\nreg = 5\nmax = 9\n"
        "[[mod_immediate.sites]]\naddress = '80010060'\nexpected = '24020010'\ngroup = 2\nvalues = [1, 2]\n"
        "[widescreen.cull.aspect_cone]\nforward_addr = '80090000'\nobject_type_offset = 8\nobject_reg = 4\n"
        "x_reg = 5\nz_reg = 6\ny_reg = 7\nqueue_count_addrs = ['80090010', '80090012', '80090014']\n"
        "queue_capacities = [32, 16, 64]\nqueue_type_masks = ['1', '2', '4']\n"
        "[[widescreen.cull.aspect_cone.sites]]\naddress = '80010070'\nexpected = '28430384'\n"));
    // The lookups use a different segment from the table. 0xA0010000 and the configured 80010000
    // share the physical address 0x00010000, so a match shows that segment bits are ignored.
    EXPECT_TRUE(psx_ws_is_cull_bias_site(0xA0010000));
    EXPECT_TRUE(psx_ws_is_cull_bltz_site(0x80010010));
    EXPECT_TRUE(psx_ws_is_cull_bgez_site(0x00010014));
    EXPECT_TRUE(psx_ws_is_cull_sxy_read_site(0x80010020));
    EXPECT_EQ(psx_ws_sxy_read_width(), 0x100); // no clip_edge_width: the first width immediate
    EXPECT_TRUE(psx_ws_is_cull_w_imm(0x100));
    // 320 (0x140) is not in the pushed list: a non-empty list replaces the engine's own width
    // immediates instead of adding to them.
    EXPECT_FALSE(psx_ws_is_cull_w_imm(320));
    EXPECT_TRUE(psx_ws_auto_cull_on());
    EXPECT_EQ(psx_ws_cull_keep_site(0x80010030, 0x2842000A, 0, nullptr), 1);
    EXPECT_TRUE(psx_ws_is_signed_x_bound_site(0x80010040, 0x24020140));
    EXPECT_NE(psx_draw_distance_clamp_find(0x80010050, 0x24A40010), nullptr);
    EXPECT_EQ(psx_mod_immediate_site_count(), 1);
    EXPECT_EQ(psx_ws_aspect_cone_site(nullptr, 0x00010070, 0x28430384, 1, nullptr), 1);
    // Same address, but the word differs in its last digit from the expected 28430384, so the
    // record does not apply. This keeps a site from acting on other code loaded at that address.
    EXPECT_EQ(psx_ws_aspect_cone_site(nullptr, 0x00010070, 0x28430385, 1, nullptr), 0);
}

// The frame loop's widescreen refresh reads these; a game.toml that says nothing keeps native-wide.
TEST_F(SitePush, SpriteAnchorHudSpritesAndNativeWideReachTheFrameLoop) {
    push_game_site_tables(config_of("[widescreen]\nsprite_anchor_addr = '800A1234'\nhud_sprt_squash = true\n"
                                    "native_wide = false\n"));
    EXPECT_EQ(g_ws_anchor_addr, 0x800A1234u);
    EXPECT_EQ(g_ws_hud_sprt, 1);
    EXPECT_EQ(g_ws_native_wide, 0);
    // Pushed over the first table with no reset between, so absent keys must write their defaults
    // rather than leave the old values. The default for native_wide is 1, unlike the other two.
    push_game_site_tables(config_of(""));
    EXPECT_EQ(g_ws_anchor_addr, 0u);
    EXPECT_EQ(g_ws_hud_sprt, 0);
    EXPECT_EQ(g_ws_native_wide, 1);
}

TEST_F(SitePush, EmptyWidthListGives320) {
    push_game_site_tables(config_of("[widescreen.cull]\nclip_edge_x_load_sites = ['80010000']\nscreen_w_imms = []\n"));
    // With neither clip_edge_width nor a first width immediate to take, the width falls back to
    // 320.
    EXPECT_EQ(psx_ws_clip_edge_width(), 320);
    EXPECT_TRUE(psx_ws_is_cull_w_imm(320)); // an empty list leaves the engine's immediates alone
}

} // namespace
