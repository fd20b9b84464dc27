// Background columns: the column hooks widened by whole 16-pixel columns, the host arena and its
// node recognition, the per-layer view at a map end, and the sibling title's refill of the ring
// from the map with its validation and stage start.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/gpu/widescreen/widescreen.h"
#include "runtime/gpu/widescreen/ws_bg2d.h"
#include "runtime/gpu/widescreen/ws_native_wide.h"
#include "runtime/gpu/widescreen/ws_view.h"
#include "tests/widescreen/ws_tag_fixture.h"

namespace {

using namespace ws_tag_test;

constexpr uint32_t kLayers = 0x80030000, kRing = 0x80040000, kMapSize = 0x80050000, kLayerStride = 0x80050004;
constexpr uint32_t kCells = 0x80060000, kTiles = 0x80070000;
constexpr uint32_t kArena = 0x00100000;
constexpr uint32_t kStateAddr = 0x00020000;
constexpr uint32_t kInGame = 7;

void poke_byte(uint32_t address, uint8_t v) { memory_get_ram_ptr()[address & 0x1FFFFF] = v; }
void poke_half(uint32_t address, uint16_t v) { std::memcpy(memory_get_ram_ptr() + (address & 0x1FFFFE), &v, 2); }
uint16_t peek_half(uint32_t address) {
    uint16_t v;
    std::memcpy(&v, memory_get_ram_ptr() + (address & 0x1FFFFE), 2);
    return v;
}

// A layer record: scroll (sx, sy), map cell columns [a, b], byte 82.
void put_layer(uint32_t layer, int16_t sx, int16_t sy, uint8_t a, uint8_t b, uint8_t link) {
    const uint32_t rec = kLayers + layer * 84;
    poke_half(rec + 10, uint16_t(sx));
    poke_half(rec + 14, uint16_t(sy));
    poke_byte(rec + 77, a);
    poke_byte(rec + 78, b);
    poke_byte(rec + 82, link);
}

// 16:9 native-wide over 320 x 240 in gameplay; one layer of the configured table.
class WsBg2d : public ::testing::Test {
protected:
    void SetUp() override {
        fresh_engine();
        poke(kStateAddr, kInGame);
        gpu_ws_set_gameplay_state_gate(kStateAddr, &kInGame, 1);
        ws_gpu_reset_scene_tracking(uint32_t(s_frame_count) - 1000);
        ws_gpu_reset_scene_hold();
        gpu_ws_set_full_2d(1);
        gpu_ws_configure(16, 9, 0, 0, 2);
        gpu_ws_bg2d_configure(kLayers, kRing, kMapSize, kLayerStride, 64, 1, 84, 1000);
        gpu_ws_bg2d_set_host_arena(0, 0);
        gpu_ws_bg2d_set_parent_links(0);
        gpu_ws_tolq_set_freshfix(0);
        gpu_ws_set_manual_view_anchor(0, 0);
        ws_view_layer = -1;
        ws_view_independent_mask = 0;
        execute_none();
    }
    void TearDown() override {
        gpu_ws_bg2d_set_host_arena(0, 0);
        gpu_ws_set_manual_view_anchor(0, 0);
        gpu_ws_set_clear_reveal(0);
        gpu_ws_set_gameplay_state_gate(0, nullptr, 0);
        ws_test::clear_engine();
    }
};

TEST_F(WsBg2d, ColumnHooksWidenByWholeColumns) {
    struct Case {
        const char* name;
        int32_t widened, plain;
    };
    auto run = [] {
        return std::vector<int32_t>{psx_ws_bg2d_cols(21),         psx_ws_bg2d_startcol(10, 63), psx_ws_bg2d_startx(0),
                                    psx_ws_bg2d_stream_left(0),   psx_ws_bg2d_stream_right(320),
                                    psx_ws_bg2d_undercap(900, 512), psx_ws_tolq_bg_cols(21), psx_ws_tolq_bg_startcol(2),
                                    psx_ws_tolq_bg_startx(16),    psx_ws_tolq_bg_stream_right(0),
                                    psx_ws_tolq_bg_undercap(999), psx_ws_tolq_bg_undercap(1000)};
    };
    const std::vector<int32_t> widened{29, 6, -64, -64, 384, 1, 29, 62, -48, 64, 1, 0};
    const std::vector<int32_t> plain{21, 10, 0, 0, 320, 0, 21, 2, 16, 0, 1, 0};
    EXPECT_EQ(run(), widened);
    EXPECT_EQ(g_bg2d_native_cols, 21u);
    EXPECT_EQ(psx_ws_tolq_bg_bufbase(0x80123450u), 0x80123450u);
    // A host arena: the module builds the columns itself and every hook gives the game's value.
    gpu_ws_bg2d_set_host_arena(0x80000000u | kArena, 256);
    EXPECT_EQ(g_bg2d_host_size, 256u);
    EXPECT_EQ(run(), plain);
    gpu_ws_bg2d_set_host_arena(0, 0);
    gpu_ws_configure(4, 3, 0, 0, 2);
    EXPECT_EQ(run(), plain);
}

TEST_F(WsBg2d, ArenaSetterRefusesMisalignedOrTinyArenas) {
    gpu_ws_bg2d_set_host_arena(0x80000000u | (kArena + 16), 256);
    EXPECT_EQ(g_bg2d_host_size, 0u);
    gpu_ws_bg2d_set_host_arena(kArena, 31);
    EXPECT_EQ(g_bg2d_host_size, 0u);
    gpu_ws_bg2d_set_host_arena(0xA0000000u | kArena, 32);
    EXPECT_EQ(g_bg2d_host_size, 32u);
    EXPECT_EQ(g_bg2d_host_base, kArena);
}

TEST_F(WsBg2d, HostPacketIsAMarkedNodeOfTheArena) {
    gpu_ws_bg2d_set_host_arena(kArena, 256);
    struct Case {
        const char* name;
        uint32_t node, marker;
        bool host;
    } cases[] = {
        {"marker, mirrored", kArena + 64, kWsBg2dArenaMarker | 0x80000000u, true},
        {"banked marker", kArena + 96, kWsBg2dArenaMarker + 1, true},
        {"marker plus two", kArena + 64, kWsBg2dArenaMarker + 2, false},
        {"not a node boundary", kArena + 48, kWsBg2dArenaMarker, false},
        {"past the arena", kArena + 256, kWsBg2dArenaMarker, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        poke(c.node + 28, c.marker);
        g_gpu.gp0_cmd_source_addr = 0x80000000u | (c.node + 4);
        EXPECT_EQ(ws_bg2d_host_packet(), c.host ? c.node : 0u);
    }
    execute_none();
    EXPECT_EQ(ws_bg2d_host_packet(), 0u);
}

TEST_F(WsBg2d, LayerAtTheLeftEndOfItsMapRevealsOnlyToTheRight) {
    gpu_ws_set_manual_view_anchor(1, 0);  // the symmetric view
    put_layer(0, 256, 0, 1, 5, 0x80);     // map [256, 1536), scrolled to its left end
    gpu_ws_bg2d_begin_view_layer(0, 0x80010000u, 1);
    EXPECT_EQ(ws_view_layer, 0);
    WsView v;
    ws_bg2d_layer_view(&v, 0);
    EXPECT_EQ(v.reveal_left, 0);
    EXPECT_EQ(v.reveal_right, 106);
    EXPECT_EQ(v.shift, -53);
    // The hooks inside the bracket follow the layer's view: nothing more on the left.
    EXPECT_EQ(psx_ws_bg2d_startx(0), 0);
    EXPECT_EQ(psx_ws_bg2d_stream_right(320), 432);
    EXPECT_EQ(psx_ws_bg2d_cols(21), 28);
    gpu_ws_bg2d_end_view_layer(0, 0x80010100u);
    EXPECT_EQ(ws_view_layer, -1);
    EXPECT_EQ(ws_view_layers[0].start, 0x00010000u);
    EXPECT_EQ(ws_view_layers[0].end, 0x00010100u);
    EXPECT_EQ(ws_view_layers[0].view.shift, -53);
    WsView got{};
    EXPECT_EQ(gpu_ws_bg2d_get_view(0, &got), 320);
    EXPECT_EQ(got.reveal_right, 106);
    EXPECT_EQ(gpu_ws_bg2d_get_view(0, nullptr), 0);
    // Mid-map, or a layer that follows a parent (bit 7 clear), keeps the symmetric view.
    put_layer(0, 600, 0, 1, 5, 0x80);
    ws_bg2d_layer_view(&v, 0);
    EXPECT_EQ(v.reveal_left, 53);
    put_layer(0, 256, 0, 1, 5, 0x01);
    ws_bg2d_layer_view(&v, 0);
    EXPECT_EQ(v.reveal_left, 53);
}

TEST_F(WsBg2d, NarrowMapInAnArenaIsPadded) {
    gpu_ws_bg2d_set_host_arena(kArena, 256);
    gpu_ws_set_manual_view_anchor(1, 0);
    put_layer(0, 0, 0, 0, 0, 0x80);  // a 256-pixel map
    ws_view_independent_mask = 1;
    WsView v;
    ws_bg2d_layer_view(&v, 0);
    EXPECT_EQ(v.fill_left, 85);
    EXPECT_EQ(v.fill_right, 85);
    EXPECT_EQ(v.reveal_left, 0);
    EXPECT_EQ(v.reveal_right, 0);
    EXPECT_EQ(v.shift, 32);
}

// The map of the sibling title: cell value m + 1 + 4 * cell row for every column m of row length 8;
// tile entry (k, q) of cell value c is c << 8 | k << 4 | q.
class WsTolq : public WsBg2d {
protected:
    void SetUp() override {
        WsBg2d::SetUp();
        psx_host_write_word(0x1F800004, kCells);
        psx_host_write_word(0x1F800008, kTiles);
        poke_byte(kMapSize, 8);
        poke_half(kLayerStride, 64);
        for (uint32_t r = 0; r < 4; ++r)
            for (uint32_t m = 0; m < 8; ++m) poke_byte(kCells + 8 * r + m, uint8_t(m + 1 + 4 * r));
        for (uint32_t c = 0; c < 40; ++c)
            for (uint32_t k = 0; k < 16; ++k)
                for (uint32_t q = 0; q < 16; ++q) poke_half(kTiles + c * 512 + k * 32 + q * 2, uint16_t(c << 8 | k << 4 | q));
        put_layer(0, 256, 0, 1, 3, 0x80);  // map cells 1..3: pixels [256, 1024)
        gpu_ws_tolq_set_freshfix(1);
        g_tolq_refill_frame = 0xFFFFFFFF;  // no frame refilled yet, whatever ran before
    }
    static uint16_t ring_at(uint32_t row, uint32_t col) { return peek_half(kRing + row * 128 + col * 2); }
};

TEST_F(WsTolq, RefillWritesTheWidenedColumnsOncePerFrame) {
    EXPECT_EQ(gpu_ws_tolq_freshfix_get(), 1);
    EXPECT_EQ(psx_ws_tolq_bg_cols(21), 29);
    // Columns -4..24 of the view: the four left of the map's first cell are skipped, all counted.
    EXPECT_EQ(gpu_ws_tolq_refill_cols(), 29);
    // Pixel x 256 (ring column 16) is map column 1, tile column 0; row 16 is the next cell row.
    EXPECT_EQ(ring_at(0, 16), uint16_t(2 << 8 | 0 << 4 | 0));
    EXPECT_EQ(ring_at(5, 17), uint16_t(2 << 8 | 5 << 4 | 1));
    EXPECT_EQ(ring_at(16, 16), uint16_t(6 << 8 | 0 << 4 | 0));
    // The right margin: x 640 is map column 2, tile column 8 (ring column 40).
    EXPECT_EQ(ring_at(3, 40), uint16_t(3 << 8 | 3 << 4 | 8));
    int bad = -1;
    EXPECT_EQ(gpu_ws_tolq_validate(&bad), 21 * 17);
    EXPECT_EQ(bad, 0);
    // A stale ring entry is found, and refilled only in the next frame.
    poke_half(kRing + 5 * 128 + 17 * 2, 0xDEAD);
    EXPECT_EQ(gpu_ws_tolq_validate(&bad), 21 * 17);
    EXPECT_EQ(bad, 1);
    psx_ws_tolq_bg_cols(21);
    gpu_ws_tolq_validate(&bad);
    EXPECT_EQ(bad, 1);
    set_frame(uint32_t(s_frame_count) + 1);
    psx_ws_tolq_bg_startcol(3);
    gpu_ws_tolq_validate(&bad);
    EXPECT_EQ(bad, 0);
}

TEST_F(WsTolq, NoRefillWithoutFreshfixOrWithAnArena) {
    gpu_ws_tolq_set_freshfix(0);
    psx_ws_tolq_bg_cols(21);
    int bad = 0;
    EXPECT_EQ(gpu_ws_tolq_validate(&bad), 21 * 17);
    EXPECT_EQ(bad, 21 * 17);  // the ring is still empty
    gpu_ws_tolq_set_freshfix(1);
    gpu_ws_bg2d_set_host_arena(kArena, 256);
    psx_ws_tolq_bg_refill_all();
    gpu_ws_tolq_validate(&bad);
    EXPECT_EQ(bad, 21 * 17);
    gpu_ws_bg2d_set_host_arena(0, 0);
    psx_ws_tolq_bg_refill_all();
    gpu_ws_tolq_validate(&bad);
    EXPECT_EQ(bad, 0);
    // Without the map pointers nothing is compared.
    psx_host_write_word(0x1F800004, 0);
    EXPECT_EQ(gpu_ws_tolq_validate(nullptr), 0);
}

TEST_F(WsTolq, StageInitCountsOncePerFrameWhileClearingReveals) {
    const uint32_t g = g_tolq_void_generation;
    psx_ws_tolq_bg_stage_init();
    EXPECT_EQ(g_tolq_void_generation, g);
    gpu_ws_set_clear_reveal(1);
    psx_ws_tolq_bg_stage_init();
    psx_ws_tolq_bg_stage_init();
    EXPECT_EQ(g_tolq_void_generation, g + 1);
    set_frame(uint32_t(s_frame_count) + 1);
    psx_ws_tolq_bg_stage_init();
    EXPECT_EQ(g_tolq_void_generation, g + 2);
}

}  // namespace
