// A netplay match with the split-screen local viewport on: the two peers present different halves,
// yet every value the guest stores and every pixel that reaches VRAM (both in the match's digests)
// must be the same on both, or they fork. Only the presented origin follows the local slot.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/widescreen/interp_widescreen_sites.h"
#include "runtime/gpu/widescreen/ws_native_wide.h"
#include "runtime/gpu/widescreen/ws_split.h"
#include "tests/interp/mips_asm.h"
#include "tests/widescreen/ws_tag_fixture.h"

namespace {

using namespace ws_tag_test;

constexpr uint32_t kPacket = 0x00010000;
constexpr uint32_t kBackdropPc = 0x80030010;
constexpr uint16_t kWhite = 0x7FFF;
// The slots a peer can hold: -1 before the session knows its port (as a start without a match), 0
// the left-hand player, 1 the right-hand one.
constexpr int kSlots[] = {-1, 0, 1};

void draw_area(int left, int top, int right, int bottom) {
    gpu_write_gp0(0xE3000000u | uint32_t(left) | uint32_t(top) << 10);
    gpu_write_gp0(0xE4000000u | uint32_t(right) | uint32_t(bottom) << 10);
}

void gp0(const std::vector<uint32_t>& words) {
    for (uint32_t w : words) gpu_write_gp0(w);
}

// A 320 x 240 display at VRAM (0, 0) split into halves, 16:9 native-wide in gameplay, every
// native-wide switch off, and the local viewport on for `slot`.
void split_match(int slot) {
    fresh_engine();
    for (auto set : {gpu_ws_set_nw_hud_corners, gpu_ws_set_nw_backdrop, gpu_ws_set_nw_hud_tag_rects,
                     gpu_ws_set_nw_flat_backdrop, gpu_ws_set_clear_reveal})
        set(0);
    gpu_ws_set_nw_left_hud_packet_range(0, 0);
    psx_mod_set_native_wide_projection_correction(0);
    ws_gpu_reset_scene_tracking(uint32_t(s_frame_count) - 1000);
    ws_gpu_reset_scene_hold();
    gpu_ws_configure(16, 9, 0, 0, 2);
    draw_area(0, 0, 159, 239);
    draw_area(160, 0, 319, 239);
    gpu_vblank_tick();
    gpu_ws_set_netplay_local_viewport(1, slot);
    execute_none();
}

std::vector<uint16_t> vram() {
    const uint16_t* v = gpu_get_vram();
    return {v, v + gpu_get_vram_bytes() / 2};
}

uint16_t pixel(const std::vector<uint16_t>& v, int x, int y) { return v[size_t(y) * 1024 + size_t(x)]; }

class WsPeerSlot : public ::testing::Test {
protected:
    void TearDown() override {
        psx_ws_set_backdrop_sites(nullptr, 0);
        ws_test::clear_engine();
    }
};

// The widened picture's origin is the local half's; the geometry the guest sees is the left half's.
TEST_F(WsPeerSlot, OnlyThePresentedOriginFollowsTheSlot) {
    struct Case {
        int slot, presented;
    } const cases[] = {{-1, 0}, {0, 0}, {1, 160}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        split_match(c.slot);
        EXPECT_EQ(gpu_ws_netplay_local_viewport_base_x(), c.presented);
        int32_t x = -1;
        ASSERT_EQ(ws_local_viewport_layout(&x, nullptr, nullptr, nullptr), 1);
        EXPECT_EQ(x, c.presented);
        draw_area(c.presented, 0, c.presented + 159, 239);
        ASSERT_EQ(ws_local_viewport_draw_target(&x), 1) << "the local half is drawn into the wide picture";
        EXPECT_EQ(x, c.presented);
        EXPECT_EQ(ws_disp_x(), 0);
        EXPECT_EQ(ws_disp_w(), 160);
    }
}

// Each peer still presents its own half widened: a rectangle over that half fills the whole wide row.
TEST_F(WsPeerSlot, EachPeerPresentsItsOwnHalfWidened) {
    constexpr int kWide = 426;
    for (int slot : {0, 1}) {
        SCOPED_TRACE(slot);
        split_match(slot);
        const int origin = gpu_ws_netplay_local_viewport_base_x();
        ASSERT_EQ(origin, 160 * slot);
        gr_wide_clear(origin, 0, 240, 0);
        draw_area(origin, 0, origin + 159, 239);
        gp0(rect(origin, 0, 160, 240));
        std::vector<uint32_t> px(size_t(kWide) * 240);
        ASSERT_EQ(gr_render_wide_display(px.data(), kWide * 4, origin, 0, 240), kWide * 240);
        for (int x : {0, 100, 213, 350, 425}) EXPECT_EQ(px[size_t(120) * kWide + size_t(x)] & 0xFFFFFFu, 0xFFFFFFu) << x;
    }
}

// A backdrop site's SH stores the value widened about the left half's centre on every peer.
TEST_F(WsPeerSlot, ABackdropSiteStoresTheSameValueInEverySlot) {
    struct Case {
        int16_t value, stored;
    } const cases[] = {{0, -133}, {80, 80}, {159, 290}, {160, 293}, {240, 506}, {319, 716}};
    for (int slot : kSlots) {
        split_match(slot);
        psx_ws_set_backdrop_sites(&kBackdropPc, 1);
        for (const Case& c : cases) {
            const uint16_t stored = interp_ws_store_half(kBackdropPc, mips::sh(mips::v0, 0, mips::a0), uint16_t(c.value));
            EXPECT_EQ(int16_t(stored), c.stored) << "slot " << slot << ", value " << c.value;
        }
    }
}

// Each native-wide rule that moves or adds drawing with the layout's origin, drawn into a drawing
// area that reaches past one half: the VRAM every slot leaves is the same, and what the left-hand
// player's peer draws today.
TEST_F(WsPeerSlot, EverySlotLeavesTheSameVram) {
    struct Probe {
        int x, y;
        bool drawn;
    };
    struct Case {
        const char* what;
        std::function<void()> draw;
        std::vector<Probe> probes;
    } const cases[] = {
        {"a flat rectangle over the left half is widened",
         [] {
             draw_area(0, 0, 319, 239);
             gp0(rect(0, 0, 160, 240));
         },
         {{100, 120, true}, {200, 120, true}, {292, 120, true}, {293, 120, false}}},
        {"a flat rectangle over the right half is not",
         [] {
             draw_area(0, 0, 319, 239);
             gp0(rect(160, 0, 160, 240));
         },
         {{100, 120, false}, {159, 120, false}, {160, 120, true}, {319, 120, true}}},
        {"a flat quadrilateral over the left half is widened",
         [] {
             draw_area(0, 0, 319, 239);
             gp0(flat_quad(0, 0, 160, 240, 0xFFFFFF));
         },
         {{100, 120, true}, {200, 120, true}, {292, 120, true}, {293, 120, false}}},
        {"a HUD element in the outer third moves to the edge",
         [] {
             gpu_ws_set_nw_hud_corners(1);
             draw_area(0, 0, 319, 239);
             gp0(rect(120, 100, 24, 16));
         },
         {{5, 108, false}, {130, 108, false}, {260, 108, true}}},
        {"a backdrop quadrilateral is stretched about the half's centre",
         [] {
             gpu_ws_set_nw_backdrop(1);
             draw_area(0, 0, 319, 239);
             gp0(flat_quad(4, 0, 146, 240, 0xFFFFFF));
         },
         {{2, 120, true}, {100, 120, true}, {200, 120, true}, {280, 120, false}}},
        {"a right-edge tagged quadrilateral in the right half's back buffer reveals nothing",
         [] {
             draw_area(160, 240, 319, 479);
             const std::vector<uint32_t> quad = flat_quad(100, 240, 60, 240, 0xFFFFFF);
             put_packet(kPacket, quad);
             gpu_ws_tag_reveal_edge_quad(kPacket, 2);
             execute_at(kPacket + 4);
             gp0_execute_command();
             execute_none();
         },
         {{170, 360, false}, {250, 360, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint16_t> first;
        for (int slot : kSlots) {
            SCOPED_TRACE(slot);
            split_match(slot);
            c.draw();
            const std::vector<uint16_t> v = vram();
            for (const Probe& p : c.probes)
                EXPECT_EQ(pixel(v, p.x, p.y) == kWhite, p.drawn) << "VRAM (" << p.x << ", " << p.y << ")";
            if (first.empty()) first = v;
            else EXPECT_TRUE(v == first) << "VRAM differs from the first slot's";
        }
    }
}

}  // namespace
