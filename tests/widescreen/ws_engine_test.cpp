// The widescreen engine's code-site tables: site-list storage and lookups, keyed tables, the
// evaluators' formulas over an override margin, automatic cull detection and the interpreter gate.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/gpu/widescreen/ws_config.h"
#include "tests/interp/mips_asm.h"
#include "tests/widescreen/ws_fixture.h"

using namespace mips;

namespace {

class WsSites : public ::testing::Test {
protected:
    // The engine alone: no GPU whose display width (left by another test) would scale the margin.
    void SetUp() override {
        ws_test::clear_engine();
        ws_gpu_port_install(nullptr);
    }
    void TearDown() override { ws_test::clear_engine(); }
};

TEST_F(WsSites, PlainListsAreMaskedSortedAndCapped) {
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

TEST_F(WsSites, EvaluatorsAtMargin53) {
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

TEST_F(WsSites, KeyedSitesNeedTheirWord) {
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

TEST_F(WsSites, MaskedRejectCountAboveTheLimitStops) {
    EXPECT_DEATH(gpu_ws_set_masked_reject_sites(nullptr, nullptr, nullptr, 257), "invalid masked reject site count 257");
}

TEST_F(WsSites, ScreenCullDetection) {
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

namespace {

// One site of each table, at `pc`.
struct GateCase {
    const char* table;
    uint32_t kind;  // its bit in psx_ws_site_kinds (screen-XY culls are scanned by their own count)
    void (*set)(uint32_t pc);
};

const uint32_t kWord = 0x24420001, kZero = 0;

const GateCase kGateCases[] = {
    {"explicit bias", kWsSiteBias, [](uint32_t pc) { gpu_ws_set_explicit_cull_sites(&pc, 1, nullptr, 0, nullptr, 0); }},
    {"explicit slti", kWsSiteSlti, [](uint32_t pc) { gpu_ws_set_explicit_cull_sites(nullptr, 0, &pc, 1, nullptr, 0); }},
    {"explicit range", kWsSiteRange, [](uint32_t pc) { gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, &pc, 1); }},
    {"bltz", kWsSiteBltz, [](uint32_t pc) { gpu_ws_set_branch_cull_sites(&pc, 1, nullptr, 0, nullptr, 0); }},
    {"bgez", kWsSiteBgez, [](uint32_t pc) { gpu_ws_set_branch_cull_sites(nullptr, 0, &pc, 1, nullptr, 0); }},
    {"branch keep", kWsSiteBranchKeep, [](uint32_t pc) { gpu_ws_set_branch_cull_sites(nullptr, 0, nullptr, 0, &pc, 1); }},
    {"screen x", kWsSiteScreenX, [](uint32_t pc) { gpu_ws_set_cull_screen_x_sites(&pc, 1); }},
    {"slti lower", kWsSiteSltiLower, [](uint32_t pc) { gpu_ws_set_slti_lower_cull_sites(&pc, 1); }},
    {"bias lower", kWsSiteBiasLower, [](uint32_t pc) { gpu_ws_set_bias_lower_cull_sites(&pc, 1); }},
    {"negsub", kWsSiteNegsub, [](uint32_t pc) { gpu_ws_set_negsub_cull_sites(&pc, 1); }},
    {"vxrange", kWsSiteVxrange, [](uint32_t pc) { gpu_ws_set_vxrange_cull_sites(&pc, 1); }},
    {"depth", kWsSiteDepth, [](uint32_t pc) { gpu_ws_set_depth_cull_sites(&pc, 1); }},
    {"plane nx", kWsSitePlaneNx, [](uint32_t pc) { gpu_ws_set_plane_nx_sites(&pc, 1); }},
    {"xclip load", kWsSiteXclipLoad, [](uint32_t pc) { gpu_ws_set_xclip_load_sites(&pc, 1); }},
    {"clip edge x load", kWsSiteClipEdgeXLoad, [](uint32_t pc) { gpu_ws_set_clip_edge_x_load_sites(&pc, 1, 0); }},
    {"sxy read", kWsSiteSxyRead, [](uint32_t pc) { gpu_ws_set_sxy_read_sites(&pc, 1, 0); }},
    {"local viewport width", kWsSiteLocalViewportWidth, [](uint32_t pc) { gpu_ws_set_local_viewport_width_sites(&pc, 1); }},
    {"backdrop", kWsSiteBackdrop, [](uint32_t pc) { psx_ws_set_backdrop_sites(&pc, 1); }},
    {"masked reject", kWsSiteMaskedReject, [](uint32_t pc) { gpu_ws_set_masked_reject_sites(&pc, &kWord, &kWord, 1); }},
    {"packed x", kWsSitePackedX, [](uint32_t pc) { gpu_ws_set_packed_x_sites(&pc, &kWord, 1); }},
    {"cull keep", kWsSiteCullKeep, [](uint32_t pc) { gpu_ws_set_cull_keep_sites(&pc, &kWord, &kZero, 1); }},
    {"cull scale", kWsSiteCullScale, [](uint32_t pc) { gpu_ws_set_cull_scale_sites(&pc, &kWord, &kZero, &kZero, 1); }},
    {"angle", kWsSiteAngle, [](uint32_t pc) { gpu_ws_set_angle_sites(&pc, &kWord, 1); }},
    {"signed x bound", kWsSiteSignedBound, [](uint32_t pc) { gpu_ws_set_signed_x_bound_sites(&pc, &kWord, 1); }},
    {"sxy cull", 0, [](uint32_t pc) {
         const uint32_t count = 3, pcs[4] = {pc - 8, pc - 4, pc, 0}, words[4] = {}, regs[4] = {};
         gpu_ws_set_sxy_cull_sites(&count, pcs, words, regs, &kZero, &kZero, 1);
     }},
    {"aspect cone", kWsSiteAspectCone, [](uint32_t pc) {
         gpu_ws_set_aspect_cone(&pc, &kWord, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0, nullptr, 0,
                                0, 0, nullptr, nullptr, nullptr);
     }},
};

}  // namespace

// The interpreter asks its site rules only where the engine says they may apply: on the page of a
// listed site of any table (in every segment), nowhere else, and everywhere while automatic cull
// detection is on. A table left out of the gate would silently lose its rules in interpreted code.
TEST_F(WsSites, TheInterpreterGateMarksThePagesOfEveryTable) {
    const uint32_t site = 0x80123450;
    for (const GateCase& c : kGateCases) {
        SCOPED_TRACE(c.table);
        ws_test::clear_engine();
        EXPECT_FALSE(psx_ws_interp_may_apply(site));
        c.set(site);
        EXPECT_TRUE(psx_ws_interp_may_apply(site));
        EXPECT_TRUE(psx_ws_interp_may_apply(0x00123000)) << "the whole page, in KUSEG too";
        EXPECT_TRUE(psx_ws_interp_may_apply(0xA0123FFC));
        EXPECT_FALSE(psx_ws_interp_may_apply(0x80124000)) << "the next page";
        EXPECT_FALSE(psx_ws_interp_may_apply(0x80010000));
    }
    ws_test::clear_engine();
    gpu_ws_set_auto_hooks(1, 0);
    EXPECT_TRUE(psx_ws_interp_may_apply(0x80010000)) << "automatic cull detection answers anywhere";
    gpu_ws_set_auto_hooks(0, 0);
    EXPECT_FALSE(psx_ws_interp_may_apply(0x80010000));
}

// The interpreter finds the tables listing a PC in one probe and tries only their rules: each table
// must report exactly its own bit there (in every segment) and nothing at other PCs, or a rule would
// be skipped or tried out of turn.
TEST_F(WsSites, SiteKindsNameTheTablesListingAPc) {
    const uint32_t site = 0x80123450;
    uint32_t seen = 0;
    for (const GateCase& c : kGateCases) {
        SCOPED_TRACE(c.table);
        ws_test::clear_engine();
        EXPECT_EQ(psx_ws_site_kinds(site), 0u);
        c.set(site);
        for (uint32_t pc : {site, site & 0x1FFFFFFFu, site | 0xA0000000u}) EXPECT_EQ(psx_ws_site_kinds(pc), c.kind);
        EXPECT_EQ(psx_ws_site_kinds(site + 4), 0u);
        EXPECT_EQ(seen & c.kind, 0u) << "two tables share a bit";
        seen |= c.kind;
    }
    ws_test::clear_engine();
    EXPECT_EQ(psx_ws_site_kinds(site), 0u) << "an emptied table leaves no bit behind";
}

// Full tables whose PCs share hash slots: every PC answers the union of the lists holding it, as the
// lists' own searches do.
TEST_F(WsSites, SiteKindsAgreeWithTheListsWhenFull) {
    std::vector<uint32_t> a, b;
    for (uint32_t i = 0; i < 256; ++i) {
        a.push_back(0x80100000 + 0x8000 * i);  // one stride, so that they crowd the same slots
        b.push_back(0x80100000 + 0x10000 * i); // every other one also in the first list
    }
    gpu_ws_set_explicit_cull_sites(nullptr, 0, a.data(), 256, nullptr, 0);
    gpu_ws_set_depth_cull_sites(b.data(), 256);
    for (uint32_t pc = 0x80100000; pc < 0x80100000 + 0x8000 * 600; pc += 0x4000) {
        const uint32_t k = psx_ws_site_kinds(pc);
        EXPECT_EQ((k & kWsSiteSlti) != 0, psx_ws_is_cull_slti_site(pc) != 0) << std::hex << pc;
        EXPECT_EQ((k & kWsSiteDepth) != 0, psx_ws_is_cull_depth_site(pc) != 0) << std::hex << pc;
        EXPECT_EQ(k & ~(kWsSiteSlti | kWsSiteDepth), 0u);
    }
}
