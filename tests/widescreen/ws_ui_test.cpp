// The auto-UI prepass over linked lists in guest RAM, interface groups, the placement rules the
// transforms apply while a list executes, and the JSON report of the analysis.
#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "runtime/gpu/widescreen/ws_hud.h"
#include "runtime/gpu/widescreen/ws_ui_group.h"
#include "runtime/gpu/widescreen/ws_ui_prepass.h"
#include "tests/widescreen/ws_tag_fixture.h"

using namespace ws_tag_test;

namespace {

// Guest address at which the test lists are built. The split-screen state word at 0x00020000 lies
// below it, so poking that word cannot damage a list.
constexpr uint32_t kList = 0x00030000;

// Shared fixture for the prepass, transform and report tests. The engine's state is global, so
// every test starts from a reset engine set to 16:9 with a 320-pixel display, and most expected
// numbers follow from that: X shrinks by 3/4, the centre is 160 and the right edge is 320.
class WsUiBase : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset comes first because it would discard the settings made below.
        fresh_engine();
        gpu_ws_configure(16, 9, 0, 0, 1);
        gpu_ws_set_auto_ui_squash(1);
        g_gpu.draw_area_left = 0;
        // Columns 0 to 319 inclusive give a width of 320. With a zero offset, packet coordinates
        // equal display coordinates.
        g_gpu.draw_area_right = 319;
        g_gpu.draw_offset_x = 0;
    }
    // Settings, counters and items live in globals, so they are reset again for the next test in
    // the same process.
    void TearDown() override { fresh_engine(); }

    // A frame: a sprite before the table, world triangles at ranks 0 and 1, and a HUD of 16 x 16
    // sprites at the top rank at the left edge, the centre and the right edge.
    ListBuilder hud_frame() {
        // Each empty node stands for one ordering-table entry and raises the rank by one. The
        // rectangle ahead of the first empty node therefore has no rank, and the three sprites
        // follow the third empty node at rank 2.
        ListBuilder b(kList);
        b.node(rect(0, 0, 8, 8));
        b.empty();
        world = b.node(flat_triangle(20, 20, 150, 30, 80, 100));
        b.empty();
        b.node(flat_triangle(160, 40, 280, 50, 220, 120));
        b.empty();
        left = b.node(sprite16(0, 200));
        centre = b.node(sprite16(152, 8, 0x7F80));
        right = b.node(sprite16(304, 200, 0x7F40));
        return b;
    }
    // Finds the item made from the packet at `node`. Items are keyed by the address of the first
    // command word, which is 4 bytes past the list header, hence the offset. The result points
    // into the global array, so another prepass makes it stale.
    static const WsUiItem* item_of(uint32_t node) {
        for (uint32_t i = 0; i < ws_ui_prepass_count; ++i)
            if (ws_ui_prepass[i].source_key == psx_gpu_packet_key(node + 4)) return &ws_ui_prepass[i];
        return nullptr;
    }
    // Node addresses filled in by hud_frame(). They stay 0 in tests that build their own list.
    uint32_t world = 0, left = 0, centre = 0, right = 0;
};
using WsPrepass = WsUiBase;
using WsUiTransform = WsUiBase;
using WsUiJson = WsUiBase;

TEST_F(WsPrepass, TopRankElementsBecomeAnchoredItems) {
    const ListBuilder b = hud_frame();
    gpu_ws_prepass_linked_list(b.start());
    ASSERT_EQ(ws_ui_prepass_count, 3u);
    EXPECT_EQ(ws_ui_prepass_rank, 2);
    EXPECT_EQ(ws_ui_prepass_node_count, uint32_t(b.nodes().size()));
    struct Case {
        uint32_t node;
        int32_t anchor_x, anchor_y;
    } cases[] = {{left, 0, 216}, {centre, 160, 8}, {right, 320, 216}};
    // The sprites at y = 200 are anchored at their bottom edge, 200 + 16 = 216, and the one at y =
    // 8 at its top. Horizontally the anchors are the left edge, the centre and the right edge of
    // the display.
    for (const Case& c : cases) {
        const WsUiItem* it = item_of(c.node);
        ASSERT_NE(it, nullptr);
        EXPECT_EQ(it->anchor_x, c.anchor_x);
        EXPECT_EQ(it->anchor_y, c.anchor_y);
        // A root is the index of an item in the array, so a group of one has its own index as
        // root.
        EXPECT_EQ(it->root, uint32_t(it - ws_ui_prepass)) << "each sprite its own group";
        EXPECT_EQ(it->words, 3u);
    }
    EXPECT_EQ(ws_ui_reject[kWsUiRejectRank], 2u) << "the two world triangles";
    ASSERT_EQ(ws_ui_rankdrop_count, 2u);
    EXPECT_EQ(ws_ui_rankdrop[0].command, 0x20);
    EXPECT_EQ(ws_ui_rankdrop[1].rank, 1);

    // Three items are left from the previous walk, so a count of 0 also shows that a call with
    // nothing to do clears the old result.
    gpu_ws_configure(4, 3, 0, 0, 1);
    gpu_ws_prepass_linked_list(b.start());
    EXPECT_EQ(ws_ui_prepass_count, 0u) << "1:1 needs no prepass";
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_auto_ui_squash(0);
    gpu_ws_prepass_linked_list(b.start());
    EXPECT_EQ(ws_ui_prepass_count, 0u);
}

// Feeds the same list twice, once by letting the prepass walk guest RAM and once node by node
// through begin, node and end, and expects equal items in equal order.
TEST_F(WsPrepass, CopiedWalkCollectsTheSameItems) {
    const ListBuilder b = hud_frame();
    gpu_ws_prepass_linked_list(b.start());
    // Copied out because the second walk overwrites the same global array.
    std::vector<WsUiItem> timed(ws_ui_prepass, ws_ui_prepass + ws_ui_prepass_count);
    gpu_ws_native_list_begin();
    for (uint32_t node : b.nodes()) {
        const uint32_t header = peek(node);
        std::vector<uint32_t> words;
        // The top byte of a header is the number of words that follow it. For an empty node it is
        // 0, and the vector stays empty.
        for (uint32_t i = 0; i < header >> 24; ++i) words.push_back(peek(node + 4 + 4 * i));
        gpu_ws_native_list_node(node, header, words.data());
    }
    EXPECT_EQ(ws_ui_prepass_rank, kWsUiNoRank) << "nothing is selected before the list ends";
    gpu_ws_native_list_end();
    ASSERT_EQ(ws_ui_prepass_count, timed.size());
    for (size_t i = 0; i < timed.size(); ++i) {
        EXPECT_EQ(ws_ui_prepass[i].source_key, timed[i].source_key);
        EXPECT_EQ(ws_ui_prepass[i].anchor_x, timed[i].anchor_x);
        EXPECT_EQ(ws_ui_prepass[i].hash, timed[i].hash);
    }
}

// Elements outside the normal selection can be kept because of where they lie. The list has ranks
// 0 and 1, and the sprite `kept` at rank 1 covers x 4 to 20 and y 200 to 216. The panel around it
// and the sprite starting at y = 218 are taken in from rank 0, and the triangle inside it is taken
// in as an enclosed part.
TEST_F(WsPrepass, BackingPanelsAndEnclosedPartsJoinTheTopRank) {
    ListBuilder b(kList);
    b.empty();
    const uint32_t panel = b.node(flat_quad(0, 190, 60, 40));       // contains the kept sprite
    const uint32_t below = b.node(sprite16(4, 218));                // 2 pixels under it
    const uint32_t far = b.node(sprite16(200, 100));                // neither
    b.empty();
    const uint32_t kept = b.node(sprite16(4, 200));
    const uint32_t inner = b.node(flat_triangle(5, 201, 15, 201, 5, 210));
    const uint32_t outer = b.node(flat_triangle(100, 100, 110, 100, 100, 110));
    gpu_ws_prepass_linked_list(b.start());
    EXPECT_EQ(ws_ui_reject[kWsUiBackingPanels], 2u);
    EXPECT_EQ(ws_ui_reject[kWsUiEnclosedParts], 1u);
    // The two left out are `far`, at the lower rank, and `outer`, which is at the top rank but
    // inside no kept sprite.
    EXPECT_EQ(ws_ui_reject[kWsUiRejectRank], 2u);
    for (uint32_t n : {panel, below, kept, inner}) EXPECT_NE(item_of(n), nullptr) << std::hex << n;
    for (uint32_t n : {far, outer}) EXPECT_EQ(item_of(n), nullptr) << std::hex << n;
    EXPECT_EQ(item_of(kept)->root, item_of(panel)->root) << "overlapping boxes form one group";
}

// Each bad command must raise its own counter, and the one good sprite at the end must still
// become an item, so a rejection does not stop the walk.
TEST_F(WsPrepass, RejectedCommandsAreCountedByKind) {
    ListBuilder b(kList);
    b.empty();
    b.node({0x40FFFFFFu, xy(0, 0), xy(20, 20)});  // a line
    b.node(rect(10, 10, 0, 8));                   // degenerate
    // Covers 2 to 318 of the 320 columns, so a few pixels of margin do not save a rectangle from
    // counting as full width.
    b.node(rect(2, 0, 316, 10));                  // spans the display
    // Just past both limits: half of 320 is 160 and a quarter of 240 is 60.
    b.node(rect(0, 0, 170, 61));                  // wider than half and taller than a quarter
    // One node with three one-word commands. They are counted separately, which with the line
    // makes 4, so the counter follows commands and not nodes.
    b.node({0xE1000000u, 0xE3000000u, 0xE4000000u | 319u | (239u << 10)});
    b.node(sprite16(0, 0));
    gpu_ws_prepass_linked_list(b.start());
    EXPECT_EQ(ws_ui_reject[kWsUiRejectOpcode], 4u) << "the line and three environment commands";
    EXPECT_EQ(ws_ui_reject[kWsUiRejectDegenerate], 1u);
    EXPECT_EQ(ws_ui_reject[kWsUiRejectTooBig], 2u);
    EXPECT_EQ(ws_ui_prepass_count, 1u);
}

TEST_F(WsPrepass, DenseFramesAnchorEveryElementAtTheCentre) {
    // Builds and analyses a list of equal sprites, 9 pixels apart across and spread over six rows.
    // With 32 of them the last starts at 31 * 9 = 279 and ends at 295, still inside the display.
    auto frame = [](int sprites) {
        ListBuilder b(kList);
        b.empty();
        for (int i = 0; i < sprites; ++i) b.node(sprite16(i * 9, 4 + 30 * (i % 6)));
        gpu_ws_prepass_linked_list(b.start());
    };
    frame(31);
    EXPECT_EQ(ws_auto_ui_dense, 0u);
    EXPECT_EQ(ws_ui_prepass[0].anchor_x, 0);
    // 32 elements is the first dense count; 31 above still uses the edge rule, which puts the
    // sprite at x = 0 on the left edge.
    frame(32);
    EXPECT_EQ(ws_auto_ui_dense, 1u);
    for (uint32_t i = 0; i < ws_ui_prepass_count; ++i) {
        EXPECT_EQ(ws_ui_prepass[i].anchor_x, 160);
        // In a dense frame no groups are formed, so each item is its own root even where
        // neighbours lie close enough to join.
        EXPECT_EQ(ws_ui_prepass[i].root, i);
    }
    gpu_ws_set_gte_game_mode(1);
    frame(32);
    EXPECT_EQ(ws_auto_ui_dense, 0u) << "the GTE game-mode switch";
    gpu_ws_set_gte_game_mode(0);

    // Split-screen with native-wide views and both halves seen: dense only while the state word
    // matches none of the configured values; with no state gate, never.
    gpu_ws_set_netplay_local_viewport(1, 0);
    gpu_ws_set_local_viewport_native_wide(1);
    // Age 0 marks both halves as just seen.
    g_gpu_split.left_age = g_gpu_split.right_age = 0;
    constexpr uint32_t kState = 0x00020000;
    const uint32_t racing = 7;
    struct Case {
        const char* what;
        uint32_t gate_addr, state, dense;
    } cases[] = {{"no state gate", 0, 0, 0}, {"state in play", kState, 7, 0}, {"state not in play", kState, 3, 1}};
    for (const Case& c : cases) {
        // A gate address of 0 goes with a value count of 0, which is how the first case runs
        // without a gate.
        gpu_ws_set_local_viewport_state_gate(c.gate_addr, &racing, c.gate_addr ? 1 : 0);
        poke(kState, c.state);
        frame(32);
        EXPECT_EQ(ws_auto_ui_dense, c.dense) << c.what;
    }
    // The gate was given the address of a local, so it is cleared while that local still exists.
    gpu_ws_set_local_viewport_state_gate(0, nullptr, 0);
    gpu_ws_set_local_viewport_native_wide(0);
    gpu_ws_set_netplay_local_viewport(0, 0);
}

// Once a list has been analysed, each node can be checked again as it is executed. A mismatch in
// the node's presence, header, word count or words must drop all items, because their placement
// was worked out from a list that no longer exists.
TEST_F(WsPrepass, ListsChangedDuringTheWalkAreDropped) {
    const ListBuilder b = hud_frame();
    // Node 0 is the rectangle before the table, so node 1 is the first empty node.
    const uint32_t table_entry = b.nodes()[1];
    struct Case {
        const char* what;
        int reason;
        void (*act)(const ListBuilder& b, uint32_t entry, uint32_t sprite);
    } cases[] = {
        {"an unknown node", kWsUiStaleNoNode,
         [](const ListBuilder&, uint32_t, uint32_t) { gpu_ws_validate_linked_list_header(0x00050000, 0x00FFFFFF); }},
        {"an empty node's next pointer", kWsUiStaleHeader,
         [](const ListBuilder&, uint32_t entry, uint32_t) {
             // Flips one bit of the next pointer in the value passed in. Guest RAM is left alone,
             // so the list still holds for the next case.
             gpu_ws_validate_linked_list_header(entry, peek(entry) ^ 0x10);
         }},
        {"a word count", kWsUiStaleWordCount,
         [](const ListBuilder&, uint32_t, uint32_t sprite) { gpu_ws_validate_linked_list_node(sprite, 4); }},
        {"a node's words", kWsUiStaleNodeWords,
         [](const ListBuilder&, uint32_t, uint32_t sprite) {
             // The position word is the second command word, 8 bytes past the header. Moving the
             // sprite from x = 0 to x = 1 is enough to count as a change.
             poke(sprite + 8, xy(1, 200));
             gpu_ws_validate_linked_list_node(sprite, 3);
         }},
    };
    for (const Case& c : cases) {
        // Writes the original sprite back, linked to `centre` as before, since one of the cases
        // alters it in RAM. The cases then do not depend on their order.
        put_packet(left, sprite16(0, 200), centre);
        gpu_ws_prepass_linked_list(b.start());
        ASSERT_EQ(ws_ui_prepass_count, 3u) << c.what;
        gpu_ws_validate_linked_list_header(table_entry, peek(table_entry));
        gpu_ws_validate_linked_list_node(left, 3);
        ASSERT_EQ(ws_ui_prepass_count, 3u) << "an unchanged list stays";
        // Reason counts add up across walks, so each case compares with the count just before it.
        // The rejection counters restart with each walk, which is why the stale one is exactly 1
        // every time.
        const uint32_t before = ws_ui_stale_why[c.reason];
        c.act(b, table_entry, left);
        EXPECT_EQ(ws_ui_stale_why[c.reason], before + 1) << c.what;
        EXPECT_EQ(ws_ui_prepass_count, 0u) << c.what;
        EXPECT_EQ(ws_ui_prepass_rank, kWsUiNoRank);
        EXPECT_EQ(ws_ui_reject[kWsUiRejectStale], 1u);
    }
    EXPECT_EQ(ws_ui_stale_addr, psx_gpu_packet_key(left));
    for (int r = 2; r <= 5; ++r) EXPECT_EQ(ws_ui_stale_why[r], 1u) << "reasons are kept across walks";
}

// The cap is what ends a walk over a list that points back to itself. Such a list gives no items
// at all, not even those found before the cap.
TEST_F(WsPrepass, LongAndLoopingListsAreAbandonedAtTheNodeCap) {
    ListBuilder b(kList);
    b.empty();
    b.node(sprite16(0, 0));
    // One empty node, one sprite and 8191 more empty nodes make 8193, enough to pass the cap.
    for (int i = 0; i < 8191; ++i) b.empty();
    ASSERT_EQ(b.nodes().size(), 8193u);
    gpu_ws_prepass_linked_list(b.start());
    EXPECT_EQ(ws_ui_prepass_count, 0u);
    EXPECT_EQ(ws_ui_reject[kWsUiRejectCap], 1u);
    EXPECT_EQ(ws_ui_prepass_node_count, 0u);

    ListBuilder loop(kList);
    loop.empty();
    const uint32_t s = loop.node(sprite16(0, 0));
    // Keeps the word count in the top byte and replaces the 24-bit next pointer.
    poke(s, (peek(s) & 0xFF000000u) | kList);  // back to the start, for ever
    gpu_ws_prepass_linked_list(loop.start());
    EXPECT_EQ(ws_ui_prepass_count, 0u);
    EXPECT_EQ(ws_ui_prepass_node_count, 0u);
    EXPECT_EQ(ws_ui_prepass_rank, kWsUiNoRank);
}

// Fills the node table by hand, out of key order and with key 0x200 in slots 0 and 2. The headers
// 0xA0 to 0xA3 show which slot was returned, so 0xA0 means the earlier duplicate won.
TEST_F(WsPrepass, NodeLookupFindsTheEarliestOfEqualKeys) {
    ws_ui_prepass_node_count = 4;
    const uint32_t keys[4] = {0x200, 0x100, 0x200, 0x300};
    for (uint32_t i = 0; i < 4; ++i) ws_ui_prepass_nodes[i] = WsUiNode{keys[i], 0xA0 + i, 0, 0};
    // The table was written without a walk, so the generation is raised by hand to mark it as new
    // contents.
    ++ws_ui_prepass_gen;
    ASSERT_NE(ws_ui_prepass_find_node(0x200), nullptr);
    EXPECT_EQ(ws_ui_prepass_find_node(0x200)->header, 0xA0u);
    EXPECT_EQ(ws_ui_prepass_find_node(0x300)->header, 0xA3u);
    // 0x150 lies between two stored keys and 0x400 above them all, so a miss is tested both inside
    // and past the range.
    EXPECT_EQ(ws_ui_prepass_find_node(0x150), nullptr);
    EXPECT_EQ(ws_ui_prepass_find_node(0x400), nullptr);
}

// A shared item is one both halves of a split screen should show. It needs a centred group, a
// state word that matches the gate and both halves seen lately. Otherwise the flag is 0, though
// the item itself is kept with its anchor at 160.
TEST_F(WsPrepass, SmallCentredGroupsAreSharedBySplitScreenViews) {
    const ListBuilder b = hud_frame();
    gpu_ws_set_netplay_local_viewport(1, 0);
    g_gpu_split.left_age = g_gpu_split.right_age = 0;
    constexpr uint32_t kState = 0x00020000;
    const uint32_t racing = 7;
    gpu_ws_set_local_viewport_state_gate(kState, &racing, 1);
    struct Case {
        uint32_t state;
        int shared;
    } cases[] = {{7, 1}, {3, 0}};
    for (const Case& c : cases) {
        poke(kState, c.state);
        gpu_ws_prepass_linked_list(b.start());
        ASSERT_EQ(ws_ui_prepass_count, 3u);
        EXPECT_EQ(ws_ui_prepass_shared(psx_gpu_packet_key(centre + 4)), c.shared) << c.state;
        EXPECT_EQ(ws_ui_prepass_shared(psx_gpu_packet_key(left + 4)), 0);
        EXPECT_EQ(item_of(centre)->anchor_x, 160);
    }
    // Ages one half while the state word matches again, so the age alone is what turns sharing
    // off.
    g_gpu_split.left_age = 9;
    poke(kState, 7);
    gpu_ws_prepass_linked_list(b.start());
    EXPECT_EQ(ws_ui_prepass_shared(psx_gpu_packet_key(centre + 4)), 0) << "one half not seen lately";
    gpu_ws_set_local_viewport_state_gate(0, nullptr, 0);
    gpu_ws_set_netplay_local_viewport(0, 0);
}

// During execution the rank must follow the same rule as in the prepass: only empty nodes advance
// it.
TEST_F(WsPrepass, TheGpuRankCountsEmptyNodesOfTheListBeingExecuted) {
    gpu_ws_begin_linked_list();
    EXPECT_EQ(gp0_ot_rank, kWsUiNoRank);
    gpu_set_gp0_linked_list_node(kList, 3);
    EXPECT_EQ(gp0_ot_rank, kWsUiNoRank) << "commands before the first entry";
    // The two calls are separate ways of announcing a node. Each counts an empty one, the first
    // opening rank 0 and the second rank 1.
    gpu_set_gp0_linked_list_node(kList, 0);
    gpu_submit_gp0_node(kList, 0, nullptr);
    EXPECT_EQ(gp0_ot_rank, 1);
    gpu_ws_restore_linked_list_rank(5);
    EXPECT_EQ(gp0_ot_rank, 5);
    // A negative value restores the state before the first table entry.
    gpu_ws_restore_linked_list_rank(-1);
    EXPECT_EQ(gp0_ot_rank, kWsUiNoRank);
    gpu_ws_restore_linked_list_rank(2);
    gpu_ws_end_linked_list();
    EXPECT_EQ(gp0_ot_rank, kWsUiNoRank);
}

// --- Groups -----------------------------------------------------------------------------------------

TEST(WsUiGroups, JoinRulesAndTheEdgeRule) {
    // A draw reads key, x, w, y, h, anchor, root; the last two are results. In the first case the
    // boxes span 0 to 10 and 34 to 44, a gap of 24, and join although one is far below the other.
    // In the chain case the third box spans 20 to 110, so it is 10 from the first and overlaps the
    // second, which puts all three under root 0.
    struct Case {
        const char* what;
        std::vector<WsUiDraw> draws;
        std::vector<uint32_t> roots;
    } cases[] = {
        {"same key, 24 apart", {{5, 0, 10, 0, 8, 0, 0}, {5, 34, 10, 50, 8, 0, 0}}, {0, 0}},
        {"same key, 25 apart", {{5, 0, 10, 0, 8, 0, 0}, {5, 35, 10, 0, 8, 0, 0}}, {0, 1}},
        {"other keys, 20 apart, consecutive", {{5, 0, 10, 0, 8, 0, 0}, {6, 30, 10, 2, 8, 0, 0}}, {0, 0}},
        {"other keys, 20 apart, not consecutive",
         {{5, 0, 10, 0, 8, 0, 0}, {7, 200, 10, 100, 8, 0, 0}, {6, 30, 10, 2, 8, 0, 0}},
         {0, 1, 2}},
        {"overlapping across, 5 down", {{5, 0, 10, 0, 8, 0, 0}, {6, 5, 10, 13, 8, 0, 0}}, {0, 1}},
        {"overlapping across, 4 down", {{5, 0, 10, 0, 8, 0, 0}, {6, 5, 10, 12, 8, 0, 0}}, {0, 0}},
        {"a chain through the later root", {{5, 0, 10, 0, 8, 0, 0}, {7, 100, 10, 0, 8, 0, 0}, {5, 20, 90, 0, 8, 0, 0}},
         {0, 0, 0}},
    };
    // Not const, because the assignment writes anchors and roots into the draws.
    for (Case& c : cases) {
        ws_ui_group_assign(c.draws.data(), c.draws.size(), 320, 0, 0);
        for (size_t i = 0; i < c.draws.size(); ++i) EXPECT_EQ(c.draws[i].root, c.roots[i]) << c.what << " " << i;
    }

    // W = 300: a group whose centre is exactly at 2W/3 (s = 4W) takes the centre; one pixel right
    // the right edge.
    struct Edge {
        int32_t x, w, anchor;
    } edges[] = {{190, 20, 150}, {191, 20, 300}, {90, 20, 150}, {89, 20, 0}, {-10, 5, 0}};
    // With W = 300 the thirds are at 100 and 200. x = 190 and w = 20 give centre 200, still the
    // middle, and x = 191 gives 201, the right edge. On the other side 100 is the middle and 99
    // the left edge.
    for (const Edge& e : edges) {
        // Anchor -1 and root 9 are values the call has to replace.
        WsUiDraw d{1, e.x, e.w, 0, 8, -1, 9};
        ws_ui_group_assign(&d, 1, 300, 0, 0);
        EXPECT_EQ(d.anchor, e.anchor) << e.x;
        // The bounds version takes unsigned values, in which -10 would wrap to a huge number.
        if (e.x >= 0) {
            EXPECT_EQ(ws_ui_anchor_for_bounds(uint32_t(e.x), uint32_t(e.w), 300), e.anchor) << e.x;
        }
    }
    // The boxes 10 to 20 and 30 to 50 share a key and lie 10 apart, so they form one group from 10
    // to 50 with its centre at 30.
    WsUiDraw pair[2] = {{1, 10, 10, 0, 8, 0, 0}, {1, 30, 20, 0, 8, 0, 0}};
    ws_ui_group_assign(pair, 2, 320, 0, 1);
    EXPECT_EQ(pair[0].anchor, 30) << "in place: the group's own centre";
    EXPECT_EQ(pair[1].anchor, 30);
    // With the dense flag set the two are not joined: each is its own root and takes the display
    // centre.
    ws_ui_group_assign(pair, 2, 320, 1, 0);
    EXPECT_EQ(pair[0].anchor, 160);
    EXPECT_EQ(pair[1].root, 1u);
    // A marker value, to show that neither of the next two calls writes to the draws.
    pair[0].anchor = 77;
    ws_ui_group_assign(pair, 2, 0, 0, 0);
    ws_ui_group_assign(nullptr, 2, 320, 0, 0);
    EXPECT_EQ(pair[0].anchor, 77) << "no width: nothing written";
}

// --- Transforms --------------------------------------------------------------------------------------

TEST_F(WsUiTransform, HudElementsKeepTheirEdgeOrCentre) {
    const ListBuilder b = hud_frame();
    gpu_ws_prepass_linked_list(b.start());
    struct Case {
        uint32_t node;
        int32_t x, expected_x;
    } cases[] = {{left, 0, 0}, {centre, 152, 154}, {right, 304, 308}};
    for (const Case& c : cases) {
        execute_at(c.node + 4);
        int32_t x = c.x, y = 8, w = 16, h = 16;
        ASSERT_EQ(ws_auto_ui_transform_rect(&x, &y, &w, &h), 1);
        EXPECT_EQ(x, c.expected_x);
        EXPECT_EQ(w, 12);
        EXPECT_EQ(y, 8);
        EXPECT_EQ(h, 16);
    }
    EXPECT_EQ(ws_auto_ui_transform_count, 3u);
    EXPECT_EQ(ws_auto_ui_candidate_count, 3u);

    // The world triangle is no item; a rectangle covering the display is never moved.
    execute_at(world + 4);
    int32_t xs[3] = {20, 150, 80}, ys[3] = {20, 30, 100};
    ws_auto_ui_transform_part(xs, ys);
    EXPECT_EQ(xs[1], 150);
    execute_at(left + 4);
    int32_t x = 0, y = 0, w = 320, h = 240;
    EXPECT_EQ(ws_auto_ui_transform_rect(&x, &y, &w, &h), 0);
    // One pixel over half the width and one over a quarter of the height. The packet is a known
    // item, so the size of the rectangle passed in is what decides.
    x = 0, y = 0, w = 161, h = 61;
    EXPECT_EQ(ws_auto_ui_transform_rect(&x, &y, &w, &h), 0);

    // Quads and triangles move X only, about the same anchor.
    int32_t qx[4] = {304, 320, 304, 320}, qy[4] = {200, 200, 216, 216};
    execute_at(right + 4);
    ws_auto_ui_transform_quad(qx, qy);
    EXPECT_EQ(qx[0], 308);
    EXPECT_EQ(qx[1], 320);
    EXPECT_EQ(qy[2], 216);
    // -3 * 3/4 is -2.25, which rounds to -2. Rounding down would give -3 and leave the vertex at
    // 317.
    int32_t tx[3] = {317, 320, 304}, ty[3] = {0, 0, 0};
    ws_auto_ui_transform_part(tx, ty);
    EXPECT_EQ(tx[0], 318) << "x - A = -3 gives A - 2";
}

// An item is used only if the words being executed equal those the prepass saw. The first mismatch
// also disables the remaining items, so the right sprite stays where it is though its own words
// are unchanged.
TEST_F(WsUiTransform, ChangedWordsMakeTheRestOfTheListStale) {
    const ListBuilder b = hud_frame();
    gpu_ws_prepass_linked_list(b.start());
    execute_at(centre + 4);
    g_gpu.gp0_cmd_buf[2] ^= 0x10000;  // another CLUT than the prepass saw
    int32_t x = 152, y = 8, w = 16, h = 16;
    EXPECT_EQ(ws_auto_ui_transform_rect(&x, &y, &w, &h), 0);
    EXPECT_EQ(x, 152);
    EXPECT_EQ(ws_ui_stale_why[kWsUiStaleItemWords], 1u);
    EXPECT_EQ(ws_ui_stale_addr, psx_gpu_packet_key(centre + 4));
    execute_at(right + 4);
    x = 304;
    EXPECT_EQ(ws_auto_ui_transform_rect(&x, &y, &w, &h), 0) << "no later element of the list moves";
}

// Beyond 16:9 the proportional option also shrinks elements as a whole, by the square root of 16:9
// over the actual aspect. For 21:9 that is sqrt(16/21), about 0.873, on top of the X squash of
// 4/7.
TEST_F(WsUiTransform, ProportionalSizeBeyondSixteenByNine) {
    gpu_ws_set_auto_ui_proportional(1);
    EXPECT_DOUBLE_EQ(ws_auto_ui_size(), 1.0) << "16:9";
    gpu_ws_configure(21, 9, 0, 0, 1);
    EXPECT_EQ(ws_xnum, 4);
    EXPECT_EQ(ws_xden, 7);
    const double f = std::sqrt(16.0 / 21.0);
    EXPECT_DOUBLE_EQ(ws_auto_ui_size(), f);
    gpu_ws_set_auto_ui_proportional(0);
    EXPECT_DOUBLE_EQ(ws_auto_ui_size(), 1.0);
    gpu_ws_set_auto_ui_proportional(1);

    const ListBuilder b = hud_frame();
    gpu_ws_prepass_linked_list(b.start());
    execute_at(right + 4);
    int32_t x = 304, y = 200, w = 16, h = 16;
    ASSERT_EQ(ws_auto_ui_transform_rect(&x, &y, &w, &h), 1);
    const double sx = 4.0 / 7.0 * f;
    // Both axes scale about the item's anchor, the bottom right corner at 320, 216. 16 * 4/7 *
    // 0.873 is about 7.98, so the left edge is 312, and 16 * 0.873 is about 13.97, so the top is
    // 202. The sprite ends up 8 x 14.
    const int32_t l = 320 + int32_t(std::lround(-16 * sx)), t = 216 + int32_t(std::lround(-16 * f));
    EXPECT_EQ(x, l);
    EXPECT_EQ(w, 320 - l);
    EXPECT_EQ(y, t);
    EXPECT_EQ(h, 216 - t);

    gpu_ws_configure(21, 9, 0, 0, 2);
    EXPECT_DOUBLE_EQ(ws_auto_ui_size(), 1.0) << "not in native-wide mode";
}

// Copy -1 is the ordinary single drawing. Copies 0 and 1 use the centres of the two halves, 80 and
// 240, as anchor: 80 - 6 = 74 and 240 - 6 = 234.
TEST_F(WsUiTransform, SharedCopiesLandInEachHalf) {
    const ListBuilder b = hud_frame();
    gpu_ws_prepass_linked_list(b.start());
    execute_at(centre + 4);
    struct Case {
        int32_t copy, x;
    } cases[] = {{-1, 154}, {0, 74}, {1, 234}};
    for (const Case& c : cases) {
        ws_shared_ui_copy = c.copy;
        int32_t x = 152, y = 8, w = 16, h = 16;
        ASSERT_EQ(ws_auto_ui_transform_rect(&x, &y, &w, &h), 1);
        EXPECT_EQ(x, c.x) << c.copy;
    }
}

// A tag set for a packet outranks what the prepass worked out. The HUD tag replaces the centre
// anchor by the right edge, and the screen tag stops the automatic transform altogether.
TEST_F(WsUiTransform, ExplicitHudAnchorsComeFirst) {
    const ListBuilder b = hud_frame();
    gpu_ws_tag_hud_prim(centre, 1);  // declared right-hand, though drawn at the centre
    gpu_ws_prepass_linked_list(b.start());
    execute_at(centre + 4);
    int32_t x = 152, y = 8, w = 16, h = 16;
    ASSERT_EQ(ws_auto_ui_transform_rect(&x, &y, &w, &h), 1);
    // (3 * -168 - 2) / 4 is -506 / 4, which C++ truncates to -126, so x is 194. The item's own
    // centre anchor would have given 154. Subtracting 2 before the division makes negative values
    // round to the nearest.
    EXPECT_EQ(x, 320 + (3 * (152 - 320) - 2) / 4);
    EXPECT_EQ(w, 12);
    EXPECT_EQ(ws_auto_ui_transform_count, 0u) << "not an item's transform";

    gpu_ws_tag_screen_prim(left, 0);
    execute_at(left + 4);
    x = 0;
    EXPECT_EQ(ws_auto_ui_transform_rect(&x, &y, &w, &h), 0) << "screen-tagged packets are left to their tag";
}

// A copy of a packet made for presentation is moved like its item, but only while its words match
// those of the item and it has a vertex count the function handles.
TEST_F(WsUiTransform, PresentedCopiesFollowTheirItem) {
    const ListBuilder b = hud_frame();
    gpu_ws_prepass_linked_list(b.start());
    const std::vector<uint32_t> words = sprite16(304, 200, 0x7F40);
    int32_t xs[4] = {304, 320, 304, 320}, ys[4] = {200, 200, 216, 216};
    ASSERT_EQ(gpu_ws_copy_presented_ui(right + 4, words.data(), 3, xs, ys, 4, 1), 1);
    EXPECT_EQ(xs[0], 308);
    EXPECT_EQ(xs[1], 320);
    // Same texture and size but drawn at x = 300, so the position word differs and the copy is
    // refused.
    const std::vector<uint32_t> other = sprite16(300, 200, 0x7F40);
    EXPECT_EQ(gpu_ws_copy_presented_ui(right + 4, other.data(), 3, xs, ys, 4, 1), 0);
    // Five vertices are refused, which matters here because the arrays hold only four.
    EXPECT_EQ(gpu_ws_copy_presented_ui(right + 4, words.data(), 3, xs, ys, 5, 1), 0);
}

// --- Report ------------------------------------------------------------------------------------------

TEST_F(WsUiJson, ReportsTheLastAnalysis) {
    const ListBuilder b = hud_frame();
    gpu_ws_prepass_linked_list(b.start());
    char buf[4096];
    const int n = psx_ws_ui_groups_json(buf, sizeof buf);
    // The report is the inside of a JSON object without its braces, so braces are added before
    // each parse.
    const std::string text(buf, size_t(n));
    char expected[2048];
    std::snprintf(
        expected, sizeof expected,
        "\"active\":1,\"squash\":1,\"dense\":0,\"rank\":2,\"disp_x\":0,\"disp_w\":320,\"join_gap\":24,"
        "\"rejected\":{\"opcode\":0,\"not_axis\":0,\"degenerate\":0,\"too_big\":0,\"cap\":0,\"rank\":2,\"stale\":0},"
        "\"stale_why\":[0,0,0,0,0],\"stale_addr\":\"0x00000000\",\"backing_panels\":0,\"enclosed_parts\":0,\"n\":3,"
        "\"rank_dropped\":[{\"op\":\"20\",\"rank\":0,\"x\":20,\"w\":130,\"y\":20,\"h\":80},"
        "{\"op\":\"20\",\"rank\":1,\"x\":160,\"w\":120,\"y\":40,\"h\":80}],"
        "\"items\":[{\"i\":0,\"op\":\"7c\",\"key\":\"%08x\",\"root\":0,\"x\":0,\"w\":16,\"y\":200,\"h\":16,\"band\":8,"
        "\"family\":2,\"anchor\":0,\"src\":\"%08x\"},"
        "{\"i\":1,\"op\":\"7c\",\"key\":\"%08x\",\"root\":1,\"x\":152,\"w\":16,\"y\":8,\"h\":16,\"band\":0,"
        "\"family\":2,\"anchor\":160,\"src\":\"%08x\"},"
        "{\"i\":2,\"op\":\"7c\",\"key\":\"%08x\",\"root\":2,\"x\":304,\"w\":16,\"y\":200,\"h\":16,\"band\":8,"
        "\"family\":2,\"anchor\":320,\"src\":\"%08x\"}]",
        ws_ui_prepass[0].group_key, left + 4, ws_ui_prepass[1].group_key, centre + 4, ws_ui_prepass[2].group_key,
        right + 4);
    EXPECT_EQ(text, expected);
    const nlohmann::json j = nlohmann::json::parse("{" + text + "}");
    EXPECT_EQ(j["items"].size(), 3u);
    EXPECT_EQ(j["items"][2]["anchor"], 320);
    EXPECT_EQ(j["rejected"]["rank"], 2);
    // Band 8: rows 192..215 of 24 make band 8; the key mixes the band, the CLUT and the kind.
    EXPECT_EQ(ws_ui_prepass[0].group_key, ((8u * 8u) ^ (0x7FC0u * 0x9E3779B1u)) ^ 2u);

    // A small buffer stops the item list early and still closes the text.
    char small[700];
    // The full report of this frame is longer than 700 bytes. Cutting it at the buffer's end would
    // leave an open array or string, which the parse would reject.
    const int m = psx_ws_ui_groups_json(small, sizeof small);
    ASSERT_LT(size_t(m), sizeof small);
    EXPECT_NO_THROW(nlohmann::json::parse("{" + std::string(small, size_t(m)) + "}"));
}

}  // namespace
