// Primitive tags: slot choice, freshness, the content guard, each tagger's refusals, role bytes,
// and the HUD anchor and screen-tag lookups and transforms that read them.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/gpu/widescreen/ws_hud.h"
#include "runtime/gpu/widescreen/ws_tags.h"
#include "tests/widescreen/ws_tag_fixture.h"

using namespace ws_tag_test;

namespace {

constexpr uint32_t kPacket = 0x00010000;  // a packet header in RAM; its command at +4

// The tag tables, counters, mode and frame count are globals, so each test starts from a wiped
// engine and wipes it again afterwards. The aliases below only split the tests into three suites.
// Frame 100, set by the wipe, is the stamp the expected values below rely on.
class WsTagsBase : public ::testing::Test {
protected:
    void SetUp() override { fresh_engine(); }
    void TearDown() override { fresh_engine(); }
    // The last argument is the mode: 0 off, 1 scaled, 2 native-wide. Scaled 16:9 squashes x by
    // 3/4, the factor behind the expected positions in the WsHud tests.
    static void scaled() { gpu_ws_configure(16, 9, 0, 0, 1); }
    static void native_wide() { gpu_ws_configure(16, 9, 0, 0, 2); }
};
using WsTags = WsTagsBase;
using WsRoles = WsTagsBase;
using WsHud = WsTagsBase;

TEST_F(WsTags, PacketHashIsTheSeededFnvWithTheWordCountLast) {
    // With no words only a zero count is folded in, so the empty hash is the seed times the
    // multiplier, not the seed itself.
    EXPECT_EQ(ws_packet_hash(nullptr, 0), kWsEmptyPacketHash);
    EXPECT_EQ(kWsEmptyPacketHash, 0x44BD2BD473CCF799ull);
    // One word 0x00000001: bytes 01 00 00 00, then the count 1.
    uint64_t h = 0x14650FB0739D0383ull;
    // Bytes go in low end first, and the count follows as one more byte, so packets of different
    // lengths fold different tails.
    for (uint8_t b : {1, 0, 0, 0, 1}) h = (h ^ b) * 0x100000001B3ull;
    const uint32_t one = 1;
    EXPECT_EQ(ws_packet_hash(&one, 1), h);
}

TEST_F(WsTags, ATagIsFreshForTwoFramesAfterItsOwnAndNotFromTheFuture) {
    scaled();
    put_packet(kPacket, rect(10, 10, 20, 8));
    set_frame(500);
    gpu_ws_tag_screen_prim(kPacket, 40);
    // The lookup starts from the address of the executing command, which is one word past the
    // header that was passed to the tagger.
    execute_at(kPacket + 4);
    struct Case {
        uint32_t frame;
        int tagged;
    } cases[] = {{500, 1}, {501, 1}, {502, 1}, {503, 0}, {499, 0}, {0, 0}};
    // Ages 0, 1 and 2 answer and age 3 does not. Frames 499 and 0 lie before the stamp of 500 and
    // must also miss, so a frame count that goes back does not revive a later tag.
    for (const Case& c : cases) {
        set_frame(c.frame);
        EXPECT_EQ(psx_ws_prim_is_tagged(), c.tagged) << "frame " << c.frame;
    }
}

TEST_F(WsTags, HashedTagsNeedTheSameWordsTheHeaderPassAndScaledMode) {
    scaled();
    put_packet(kPacket, rect(10, 10, 20, 8));
    gpu_ws_tag_screen_prim(kPacket, 40);
    execute_at(kPacket + 4);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 1);
    int32_t anchor = 0;
    EXPECT_EQ(ws_tagged_anchor(&anchor), 1);
    EXPECT_EQ(anchor, 40);
    ASSERT_NE(ws_screen_tag(), nullptr);

    // This edits the GPU's command buffer and not RAM: the size word goes from 20 to 21 wide. The
    // guard therefore has to hash the words being executed, not the packet in memory.
    g_gpu.gp0_cmd_buf[2] ^= 1;  // one word changed since tagging
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0);
    EXPECT_EQ(ws_screen_tag(), nullptr);
    // Flipping the bit back restores the tagged words, so the refusals that follow cannot be put
    // down to the content guard.
    g_gpu.gp0_cmd_buf[2] ^= 1;

    // Keyed by the header: a command found through the key of its first word does not match.
    execute_at(kPacket + 8);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0);

    execute_at(kPacket + 4);
    native_wide();
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0) << "native-wide mode ignores hashed tags";
    gpu_ws_configure(16, 9, 0, 0, 0);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0) << "nothing is tagged with widescreen off";
    // Scaled mode returns first, so that the missing source address is the only reason left for
    // the refusal.
    scaled();
    execute_none();
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0) << "a command that came from no packet";
}

TEST_F(WsTags, SpriteTagsMatchByKeyAndAgeWhateverTheContent) {
    constexpr uint32_t kAnchorAddr = 0x00020000;
    gpu_ws_configure(16, 9, kAnchorAddr, 0, 2);
    // The anchor is read as a signed half: 0xFFF6 is -10, and the 0x1234 above it must not reach
    // the result.
    poke(kAnchorAddr, 0x1234FFF6);  // low half -10
    put_packet(kPacket, sprite16(100, 50));
    CPUState ctx{};
    ctx.read_word = psx_read_word;
    // Register 4 is the first argument register. It points at the command itself, so this tag is
    // keyed by the first command word, where a screen tag is keyed by the header.
    ctx.gpr[4] = 0x80000000u | (kPacket + 4);  // the sprite's command, as a KSEG0 pointer
    psx_ws_sprite_tag(&ctx);
    EXPECT_EQ(ws_last_tag_stamp, 100u);
    execute_at(kPacket + 4);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 1) << "an unhashed tag answers in native-wide mode, by the first word's key";
    // The position word changes after tagging. A sprite tag carries no content hash, so it still
    // answers, unlike the hashed tag in the test above.
    g_gpu.gp0_cmd_buf[1] = xy(7, 7);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 1);
    // Native-wide mode hides screen tags anyway, so the null result only tells something about
    // sprite tags once the mode is scaled.
    scaled();
    EXPECT_EQ(ws_screen_tag(), nullptr) << "sprite tags are not screen tags";
    int32_t anchor = 0;
    ASSERT_EQ(ws_tagged_anchor(&anchor), 1);
    EXPECT_EQ(anchor, -10);

    ctx.gpr[4] = 0;
    // The wipe drops the earlier sprite tag, which would otherwise still be fresh, and zeroes RAM,
    // so the packet has to be written again.
    fresh_engine();
    gpu_ws_configure(16, 9, 0, 0, 1);
    put_packet(kPacket, sprite16(100, 50));
    ctx.gpr[4] = kPacket + 4;
    psx_ws_sprite_tag(&ctx);
    execute_at(kPacket + 4);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0) << "no anchor address configured: no sprite tag";
}

TEST_F(WsTags, SlotChoiceTakesTheStaleSlotFurthestOutElseTheHome) {
    scaled();
    // Headers 0x4000 apart share their home slot.
    auto packet = [](int k) { return 0x00040000u + 0x4000u * uint32_t(k); };
    for (int k = 0; k < 9; ++k) put_packet(packet(k), rect(k, 0, 4, 4));
    // Word addresses modulo 4096 slots choose the home slot; 0x4000 bytes are 4096 words, one full
    // turn, so the packets collide.
    const uint32_t home = (psx_gpu_packet_key(packet(0)) >> 2) & 4095;
    // Eight colliding tags fill offsets 0 to 7 in order, the whole window that is searched. All
    // are stamped 100, so none is stale when the ninth arrives.
    for (int k = 0; k < 8; ++k) gpu_ws_tag_screen_prim(packet(k), k);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(ws_tags[home + k].key, psx_gpu_packet_key(packet(k)));
    gpu_ws_tag_screen_prim(packet(8), 8);
    EXPECT_EQ(ws_tags[home].key, psx_gpu_packet_key(packet(8))) << "a full window of fresh tags gives up its home slot";

    // Offsets 1 and 5 stale: the one at 5 goes.
    for (int k = 0; k < 8; ++k) ws_tags[home + k].stamp = 100;
    // At frame 100 a stamp of 97 has age 3, the first stale age, and 90 has age 10. Both slots may
    // be reused, while the six stamped 100 may not.
    ws_tags[home + 1].stamp = 97;
    ws_tags[home + 5].stamp = 90;
    const uint32_t at1 = ws_tags[home + 1].key;
    // Another header with the same home slot, 0x00070000, which has not been tagged yet, so no
    // slot can match it by key.
    const uint32_t tenth = 0x00040000u + 0x4000u * 12;
    put_packet(tenth, rect(1, 1, 2, 2));
    gpu_ws_tag_screen_prim(tenth, 1);
    EXPECT_EQ(ws_tags[home + 5].key, psx_gpu_packet_key(tenth));
    EXPECT_EQ(ws_tags[home + 1].key, at1);
}

// Each bad packet goes to both taggers. The HUD one must count exactly one more rejection per
// call; the screen one is checked through its table, which must still be empty after the loop. The
// last word of RAM is refused as a header because its command would start past the end.
TEST_F(WsTags, TaggersRefuseBadPacketsAndCountHudRejections) {
    scaled();
    put_packet(kPacket, rect(10, 10, 20, 8));
    put_packet(0x00011000, {0x48FFFFFFu, xy(0, 0), xy(5, 5), 0x50005000u});  // a polyline
    put_packet(0x00012000, {0xE1000000u});                                  // not a drawing command
    struct Case {
        const char* what;
        uint32_t packet;
    } cases[] = {{"unaligned", kPacket + 2},
                 {"end marker", 0xFFFFFFFCu},
                 {"outside RAM and the GPU-DMA memory", 0x1F000000u},
                 {"beyond RAM", g_psx_ram_size - 4},
                 {"polyline", 0x00011000},
                 {"not drawing", 0x00012000}};
    uint64_t rejected = 0;
    for (const Case& c : cases) {
        gpu_ws_tag_hud_prim(c.packet, -1);
        EXPECT_EQ(ws_hud_tag_stats.tag_rejected, ++rejected) << c.what;
        gpu_ws_tag_screen_prim(c.packet, 3);
    }
    for (const WsScreenTag& t : ws_tags) EXPECT_EQ(t.key, 0u);
    for (const WsPacketTag& t : ws_hud_anchor_tags) EXPECT_EQ(t.used, 0u);

    // The packet is valid from here on, so these two refusals come from the configuration alone.
    gpu_ws_configure(16, 9, 0, 0, 0);
    gpu_ws_tag_hud_prim(kPacket, 1);
    gpu_ws_configure(4, 3, 0, 0, 2);
    gpu_ws_tag_hud_prim(kPacket, 1);
    EXPECT_EQ(ws_hud_tag_stats.tag_rejected, rejected + 2) << "mode 0 and a 4:3 native-wide aspect refuse";
    scaled();
    gpu_ws_tag_hud_prim(kPacket, 5);
    // Calls count refused and accepted tags alike: six bad packets, two bad configurations and
    // this one make 9 calls, of which 8 were rejected.
    EXPECT_EQ(ws_hud_tag_stats.tag_calls, rejected + 3);
    EXPECT_EQ(ws_hud_tag_stats.tag_rejected, rejected + 2);
    EXPECT_EQ(ws_hud_tag_stats.last_tag_frame, 100u);
    // The outputs start at values the lookup must not return, so a result left unwritten would
    // show.
    int32_t side = 0, projected = 9;
    execute_at(kPacket + 4);
    ASSERT_EQ(ws_explicit_hud_anchor_ex(&side, &projected), 1);
    EXPECT_EQ(side, 1) << "the sign of the side";
    EXPECT_EQ(projected, 0);
}

TEST_F(WsTags, WideTaggersCheckTheirCommandsAndArguments) {
    native_wide();
    const uint32_t flat = 0x00010000, textured = 0x00011000, trect = 0x00012000, shaded = 0x00013000;
    put_packet(flat, flat_quad(0, 0, 10, 10));
    // The second vertex has texture coordinate 0x1235 where the others have 0x1234, so this quad
    // samples more than one texel and the edge tagger refuses it.
    put_packet(textured, {0x2C808080u, xy(0, 0), 0x00001234, xy(9, 0), 0x00101235, xy(0, 9), 0x00001234, xy(9, 9),
                          0x00001234});
    put_packet(trect, {0x64808080u, xy(0, 0), 0x00000064, xy(200, 16)});  // U 100, 200 wide
    put_packet(shaded, {0x38000000u, xy(0, 0), 0, xy(9, 0), 0, xy(0, 9), 0, xy(9, 9)});
    // Packet tags are keyed by the first command word, hence the +4. Scanning the whole table
    // keeps the check independent of which slot was chosen.
    auto used = [](const auto& table, uint32_t packet) {
        const uint32_t key = psx_gpu_packet_key(packet + 4);
        for (const auto& t : table)
            if (t.used && t.key == key) return true;
        return false;
    };
    // Edges 1 to 3 are valid and are stored as sides -1, 1 and 0; 0 and 4 are the values just
    // outside.
    struct Edge {
        int edge;
        uint32_t packet;
        bool stored;
        int side;
    } edges[] = {{0, flat, false, 0}, {4, flat, false, 0}, {1, flat, true, -1}, {2, flat, true, 1},
                 {3, flat, true, 0},  {1, textured, false, 0}};
    for (const Edge& e : edges) {
        // Without the clear, a tag stored for one edge would still be found when a later edge is
        // refused.
        std::memset(ws_reveal_edge_tags, 0, sizeof ws_reveal_edge_tags);
        gpu_ws_tag_reveal_edge_quad(e.packet, e.edge);
        EXPECT_EQ(used(ws_reveal_edge_tags, e.packet), e.stored) << "edge " << e.edge;
        for (const WsPacketTag& t : ws_reveal_edge_tags)
            if (t.used) {
                EXPECT_EQ(t.side, e.side) << "edge " << e.edge;
            }
    }
    // Offset 20 is the fifth command word, the second vertex's texture word. Its upper half stays
    // 0x0010, so only the coordinates in the lower half have to agree.
    poke(textured + 20, 0x00101234);  // the same texel at all four vertices now
    gpu_ws_tag_reveal_edge_quad(textured, 2);
    EXPECT_TRUE(used(ws_reveal_edge_tags, textured));

    // The accepted scales run from 1 to 64 with both ends included. Infinity and NaN need their
    // own cases, since a NaN fails every ordered comparison and can slip through a range check.
    struct Scale {
        float scale;
        bool stored;
    } scales[] = {{0.5f, false},
                  {65.0f, false},
                  {std::numeric_limits<float>::infinity(), false},
                  {std::nanf(""), false},
                  {1.0f, true},
                  {64.0f, true}};
    for (const Scale& s : scales) {
        std::memset(ws_radial_screen_mask_tags, 0, sizeof ws_radial_screen_mask_tags);
        gpu_ws_tag_radial_screen_mask_quad(shaded, s.scale);
        EXPECT_EQ(used(ws_radial_screen_mask_tags, shaded), s.stored) << s.scale;
    }

    // The texture row is 256 texels: 100 + 200 = 300 runs past it, while the 100 wide rectangle
    // below ends at 200 and fits.
    gpu_ws_tag_repeat_rect(trect, 64);
    EXPECT_FALSE(used(ws_repeat_rect_tags, trect)) << "U + width beyond 256";
    poke(trect + 16, xy(100, 16));  // 100 wide from U 100
    // The rectangle itself is now acceptable, as the call with 64 shows, so this refusal is due to
    // the period.
    gpu_ws_tag_repeat_rect(trect, 4097);
    EXPECT_FALSE(used(ws_repeat_rect_tags, trect));
    gpu_ws_tag_repeat_rect(trect, 64);
    EXPECT_TRUE(used(ws_repeat_rect_tags, trect));

    // The shaded quad was good enough for a radial mask, but the plain screen mask refuses it and
    // takes the flat one.
    gpu_ws_tag_screen_mask_quad(shaded);
    EXPECT_FALSE(used(ws_screen_mask_tags, shaded));
    gpu_ws_tag_screen_mask_quad(flat);
    execute_at(flat + 4);
    EXPECT_EQ(ws_screen_mask_tagged(psx_gpu_packet_key(flat + 4), 5, gpu_packet_hash(g_gpu.gp0_cmd_buf, 5)), 1);
    gpu_ws_tag_feedback_rect(trect);
    // The buffer still holds the flat quad's words, so the address matches and the hash does not.
    // Loading the rectangle on the next line makes the same lookup succeed.
    EXPECT_EQ(ws_feedback_rect_tagged(trect + 4, 4, ws_packet_hash(g_gpu.gp0_cmd_buf, 4)), 0) << "other words";
    execute_at(trect + 4);
    EXPECT_EQ(ws_feedback_rect_tagged(trect + 4, 4, ws_packet_hash(g_gpu.gp0_cmd_buf, 4)), 1);

    gpu_ws_tag_background_prim(flat);
    EXPECT_EQ(ws_background_tag_stats.tag_rejected, 0u);
    EXPECT_EQ(ws_background_tags_used, 1u);
    gpu_ws_tag_background_prim(0x00012000 + 2);
    EXPECT_EQ(ws_background_tag_stats.tag_rejected, 1u);

    // A GPU reset forgets the packet tags but not the screen tags.
    gpu_ws_tag_screen_prim(flat, 5);
    gpu_reset_state(0);
    EXPECT_FALSE(used(ws_screen_mask_tags, flat));
    EXPECT_EQ(ws_background_tags_used, 0u);
    // The reset moves the last stamp 1000 frames into the past. The subtraction wraps in unsigned
    // arithmetic, to 4294966396, and frame differences still come out right.
    EXPECT_EQ(ws_last_tag_stamp, 100u - 1000u);
    bool screen_kept = false;
    // Screen tags are keyed by the header, so the key comes from the packet address without the +4
    // that the lambda adds.
    for (const WsScreenTag& t : ws_tags) screen_kept = screen_kept || t.key == psx_gpu_packet_key(flat);
    EXPECT_TRUE(screen_kept);
}

TEST_F(WsTags, TiledStripsAndStretchesCheckTheirSpans) {
    scaled();
    put_packet(kPacket, {0x64808080u, xy(0, 0), 0, xy(16, 16)});
    struct Case {
        int period, tile;
        bool stored;
    } cases[] = {{64, 0, false}, {300, 257, false}, {16, 32, false}, {4097, 16, false}, {4096, 256, true}};
    // The cases step over one limit at a time: a zero tile, a tile above 256, a tile wider than
    // its period and a period above 4096. The last case sits on both upper limits and is stored.
    for (const Case& c : cases) {
        std::memset(ws_tags, 0, sizeof ws_tags);
        gpu_ws_tag_tiled_strip(kPacket, 0, c.period, c.tile);
        execute_at(kPacket + 4);
        const WsScreenTag* t = ws_screen_tag();
        EXPECT_EQ(t != nullptr, c.stored) << c.period << " / " << c.tile;
        if (t) {
            EXPECT_EQ(t->tile_w, c.tile);
        }
    }
    std::memset(ws_tags, 0, sizeof ws_tags);
    // The stretch divides by the width of the source span, so a span from 200 to 200 has no usable
    // map and must not be stored.
    gpu_ws_tag_stretched_prim(kPacket, 200, 200, 0, 320);
    EXPECT_EQ(ws_screen_tag(), nullptr) << "an empty source span";
}

TEST_F(WsTags, ARolledBackPassForgetsItsTags) {
    scaled();
    put_packet(kPacket, rect(10, 10, 20, 8));
    std::vector<uint8_t> saved(ws_pass_state_bytes());
    // The snapshot is taken before tagging and so holds no tags. Restoring it must remove both
    // kinds, although the command buffer still holds the tagged words.
    ws_pass_state_save(saved.data());
    gpu_ws_tag_screen_prim(kPacket, 40);
    gpu_ws_tag_hud_prim(kPacket, -1);
    execute_at(kPacket + 4);
    ASSERT_EQ(psx_ws_prim_is_tagged(), 1);
    ws_pass_state_restore(saved.data());
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0);
    EXPECT_EQ(ws_explicit_hud_anchor_ex(nullptr, nullptr), 0);
}

TEST_F(WsTags, AxisAlignedQuads) {
    struct Case {
        int32_t xs[4], ys[4];
        int expected;
    } cases[] = {{{0, 10, 0, 10}, {0, 0, 5, 5}, 1},   {{0, 0, 10, 10}, {0, 5, 0, 5}, 1}, {{10, 0, 10, 0}, {5, 5, 0, 0}, 1},
                 {{0, 10, 0, 11}, {0, 0, 5, 5}, 0},   {{0, 10, 0, 10}, {0, 0, 0, 0}, 0}, {{0, 0, 0, 0}, {0, 0, 5, 5}, 0},
                 {{0, 10, 10, 10}, {0, 0, 5, 5}, 0},  {{0, 10, 5, 10}, {0, 0, 5, 5}, 0}};
    // The corners come in the order the GPU takes a quad, and may be mirrored or have x and y
    // swapped. One corner off by a single pixel, a zero width or height, or three corners on one
    // side is enough to refuse.
    for (const Case& c : cases) EXPECT_EQ(ws_axis_aligned_quad(c.xs, c.ys), c.expected) << c.xs[3] << "," << c.ys[3];
}

TEST_F(WsRoles, HudAndWorldShareAFrameAndNotAcrossFrames) {
    gpu_ws_tag_hud_primitive(kPacket, -7);
    gpu_ws_tag_world_primitive(kPacket, 1);
    const WsPrimitiveRole* r = ws_role_find(psx_gpu_packet_key(kPacket));
    // The pointer is kept and read again after later tagging, which works because the same packet
    // goes back to the same slot.
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->hud_side, -1);
    EXPECT_EQ(r->world, 1);
    EXPECT_EQ(ws_role_is_world_packet(psx_gpu_packet_key(kPacket)), 1);

    set_frame(101);
    gpu_ws_tag_hud_primitive(kPacket, 1);
    EXPECT_EQ(r->hud_side, 1);
    EXPECT_EQ(r->world, 0) << "a new frame clears the other role";
    set_frame(102);
    gpu_ws_tag_world_primitive(kPacket, 1);
    EXPECT_EQ(r->hud_side, 0);
    // The last role was stamped at frame 102, so 105 is age 3, the same limit as for the other
    // tags.
    set_frame(105);
    EXPECT_EQ(ws_role_find(psx_gpu_packet_key(kPacket)), nullptr) << "three frames on";
    EXPECT_EQ(ws_role_find(0), nullptr);

    // Both structures start out non-zero, so the zero sum below shows that the call wrote to them.
    WsTagStats hud{1, 1, 1, 1, 1, 1, 1}, world{2, 2, 2, 2, 2, 2, 2};
    gpu_ws_get_role_stats(&hud, &world);
    EXPECT_EQ(hud.tag_calls + hud.hit + hud.last_tag_frame + world.tag_rejected + world.last_hit_frame, 0u);
    gpu_ws_get_role_stats(nullptr, nullptr);
}

TEST_F(WsHud, ExplicitAnchorCountsStaleAndGuardMismatchApart) {
    scaled();
    put_packet(kPacket, rect(10, 10, 20, 8));
    gpu_ws_tag_hud_prim_projected(kPacket, -1);
    execute_at(kPacket + 4);
    int32_t side = 0, projected = 0;
    ASSERT_EQ(ws_explicit_hud_anchor_ex(&side, &projected), 1);
    EXPECT_EQ(side, -1);
    EXPECT_EQ(projected, 1);
    EXPECT_EQ(ws_hud_tag_stats.hit, 1u);
    EXPECT_EQ(ws_hud_tag_stats.last_hit_frame, 100u);

    // The packet has three words. With two, the hash covers other data and another count, so the
    // key is found but the content guard fails.
    g_gpu.gp0_words_needed = 2;
    EXPECT_EQ(ws_explicit_hud_anchor_ex(nullptr, nullptr), 0);
    EXPECT_EQ(ws_hud_tag_stats.guard_mismatch, 1u);
    EXPECT_EQ(ws_hud_tag_stats.stale, 0u);
    execute_at(kPacket + 4);
    // Age is judged before content: this lookup raises the stale count and leaves the mismatch
    // count at 1.
    set_frame(103);
    EXPECT_EQ(ws_explicit_hud_anchor_ex(nullptr, nullptr), 0);
    EXPECT_EQ(ws_hud_tag_stats.stale, 1u) << "aged, though its content matches";
    EXPECT_EQ(ws_hud_tag_stats.guard_mismatch, 1u);

    // Going back to the tagging frame rules out age, leaving the source address as the cause of
    // the miss.
    set_frame(100);
    g_gpu.gp0_cmd_source_addr = 0x1F000004;  // outside RAM and the GPU-DMA memory
    EXPECT_EQ(ws_explicit_hud_anchor_ex(nullptr, nullptr), 0);
    EXPECT_EQ(ws_hud_tag_stats.hit, 1u);
}

TEST_F(WsHud, ExplicitAnchorWinsOverASpriteTagOfTheSamePacket) {
    constexpr uint32_t kAnchorAddr = 0x00020000;
    gpu_ws_configure(16, 9, kAnchorAddr, 0, 1);
    put_packet(kPacket, sprite16(100, 50));
    CPUState ctx{};
    ctx.read_word = psx_read_word;
    ctx.gpr[4] = kPacket + 4;
    psx_ws_sprite_tag(&ctx);
    execute_at(kPacket + 4);
    int32_t anchor = 0;
    EXPECT_EQ(ws_tagged_anchor(&anchor), 1);
    // Side 0 is a valid explicit anchor. Once it exists the sprite path must give way, or the
    // packet could be placed by two rules.
    gpu_ws_tag_hud_prim(kPacket, 0);
    EXPECT_EQ(ws_tagged_anchor(&anchor), 0);
}

TEST_F(WsHud, StretchedQuadSpreadsBetweenItsScaledEdges) {
    scaled();
    put_packet(kPacket, flat_quad(100, 0, 100, 20));
    gpu_ws_tag_stretched_prim(kPacket, 100, 200, 0, 320);
    execute_at(kPacket + 4);
    int32_t xs[4] = {100, 200, 150, 200};
    ws_screen_transform_quad(xs);
    // The left edge scales about 0, 100 * 3/4 = 75, and the right edge about 320, 320 - 120 * 3/4
    // = 230. The span of 100 thus becomes 155, and x = 150 lands on 75 + (50 * 155 + 50) / 100 =
    // 153.
    EXPECT_EQ(xs[0], 75);
    EXPECT_EQ(xs[1], 230);
    EXPECT_EQ(xs[2], 153);
    EXPECT_EQ(xs[3], 230);

    // The tagged span, not the quad's own, is what is stretched: a quad inside it follows the map.
    int32_t inner[4] = {110, 190, 110, 190};
    ws_screen_transform_quad(inner);
    EXPECT_EQ(inner[0], 91);   // 75 + (10 * 155 + 50) / 100
    EXPECT_EQ(inner[1], 215);  // 75 + (90 * 155 + 50) / 100
    int32_t outside[4] = {90, 90, 90, 90};
    ws_screen_transform_quad(outside);
    EXPECT_EQ(outside[0], 59);  // 75 + (-10 * 155 - 50) / 100

    std::memset(ws_tags, 0, sizeof ws_tags);
    gpu_ws_tag_screen_prim(kPacket, 160);
    // These are x coordinates in spite of the array's name. They are scaled by 3/4 about the
    // anchor 160, with halves rounded away from it.
    int32_t ys[4] = {0, 319, 157, 160};
    ws_screen_transform_quad(ys);
    EXPECT_EQ(ys[0], 40);   // 160 + (-480 - 2) / 4
    EXPECT_EQ(ys[1], 279);  // 160 + (477 + 2) / 4
    EXPECT_EQ(ys[2], 158);  // 160 + (-9 - 2) / 4: x - A = -3 gives A - 2
    EXPECT_EQ(ys[3], 160);
}

TEST_F(WsHud, FixedSpritesAnchorAtTheNearestThird) {
    gpu_ws_configure(16, 9, 0, 1, 1);
    execute_none();
    struct Case {
        int32_t x;
        int32_t expected_x;
    } cases[] = {
        // s = 3 (16 + 2x) against 2W = 640 and 4W = 1280.
        {98, 74},    // s = 636: left edge, 98 * 3/4 rounded
        {205, 194},  // s = 1278: centre 160 + (135 + 2) / 4
        {206, 234},  // s = 1284 > 4W: right edge 320 + (-342 - 2) / 4 = 320 - 86
    };
    // The value s is six times the sprite's centre, which lets thirds be compared without
    // division. At x = 98 the centre is 106, below 320 / 3; at 205 it is 213, just below 640 / 3;
    // at 206 it is 214, just above. The returned 12 is the width, 16 * 3/4.
    for (const Case& c : cases) {
        int32_t x = c.x, y = 10, h = 16;
        EXPECT_EQ(ws_sprt_fixed_transform(&x, &y, 16, &h), 12) << c.x;
        EXPECT_EQ(x, c.expected_x) << c.x;
    }
    int32_t x = 0, y = 0, h = 16;
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(ws_sprt_fixed_transform(&x, &y, 16, &h), 0) << "HUD sprites off";
    // HUD sprites are on here, but a 4:3 aspect needs no squash, so the transform reports 0 for
    // nothing to do.
    gpu_ws_configure(4, 3, 0, 1, 1);
    EXPECT_EQ(ws_sprt_fixed_transform(&x, &y, 16, &h), 0) << "1:1";
}

TEST_F(WsHud, ProjectedShiftIsTheDifferenceOfTwoSquashes) {
    scaled();
    EXPECT_EQ(ws_projected_hud_shift(160), 0);
    // The shift grows with the distance from the centre, a quarter of it on each side, and
    // disappears at 4:3, where the squash is 1.
    EXPECT_EQ(ws_projected_hud_shift(0), -40);   // (0 - 160) * (1 - 3/4)
    EXPECT_EQ(ws_projected_hud_shift(320), 40);
    gpu_ws_configure(4, 3, 0, 0, 1);
    EXPECT_EQ(ws_projected_hud_shift(0), 0);
}

}  // namespace
