// End to end, in one process: the built-in BIOS boots our disc (tests/guest/programs/
// ws_native_wide_frames.c) on the real devices with the software rasteriser, and the program draws
// its frames as a 3-D game does: a full-screen textured backdrop, world triangles past the 4:3
// edges, a HUD sprite at each edge, then a switch to a 24-bit display. The game's [widescreen]
// table asks for native-wide drawing at 16:9 in gameplay (`full_2d`) with the HUD rule of thirds and
// the backdrop stretch. A VBlank callback of the test stands in for the frame loop: it counts the
// frame, runs the widescreen refresh and looks at the wide surface the presenter would show.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/gpu/widescreen/widescreen_gpu.h"
#include "runtime/gpu/widescreen/ws_native_wide.h"
#include "runtime/host/present_cadence.h"
#include "tests/bios/boot_machine.h"
#include "tests/guest/game_widescreen.h"
#include "tests/support/test_files.h"

namespace {

constexpr uint32_t kMailbox = 0x00100000;  // the program's frames drawn, then its 24-bit flag
constexpr uint32_t kWideFrames = 6;        // frames drawn before the display switches to 24 bits
constexpr uint32_t kLookAt = 4;            // the frame whose wide surface is read
constexpr int kWide = 426, kHeight = 240;
constexpr uint64_t kVblankLimit = 3000;  // a program that stops drawing ends the run here

// What the frame loop saw.
struct Seen {
    std::vector<uint32_t> wide;  // the wide surface after frame kLookAt (ARGB, kWide x kHeight)
    int wide_pixels = -1;
    int active_wide = -1, width_wide = -1;  // native-wide and the present width at that frame
    int active_d24 = -1, width_d24 = -1, native43_d24 = -1, depth24 = -1;  // after the 24-bit switch
    uint32_t frames_drawn = 0;
    bool done = false;
};
Seen s_seen;
uint64_t s_vblanks = 0;

void on_vblank() {
    frame_count_advance();
    refresh_widescreen_projection();
    const uint32_t drawn = psx_read_word(0x80000000u | kMailbox);
    const bool d24 = psx_read_word(0x80000000u | (kMailbox + 4)) != 0;
    s_seen.frames_drawn = drawn;
    if (drawn == kLookAt && s_seen.wide_pixels < 0) {
        s_seen.wide.assign(size_t(kWide) * kHeight, 0);
        s_seen.wide_pixels = gr_render_wide_display(s_seen.wide.data(), kWide * 4, 0, 0, kHeight);
        s_seen.active_wide = ws_native_wide_active();
        s_seen.width_wide = ws_nw_present_width();
    }
    if (d24 && drawn >= kWideFrames + 2 && !s_seen.done) {
        GpuDisplayInfo info{};
        gpu_get_display_info(&info);
        s_seen.depth24 = info.depth24;
        s_seen.active_d24 = ws_native_wide_active();
        s_seen.width_d24 = ws_nw_present_width();
        s_seen.native43_d24 = gpu_ws_present_native_43();
        s_seen.done = true;
    }
    if (++s_vblanks >= kVblankLimit) s_seen.done = true;
}

// Once the frame loop has seen enough, the program's next call of its own code ends the run; past
// the VBlank limit (a boot that never reached the program) any call ends it.
int stop_when_done(CPUState* ctx, uint32_t phys) {
    const bool program = phys >= 0x00010000 && phys < 0x00100000;
    if (!s_seen.done || (!program && s_vblanks < kVblankLimit)) return 0;
    ctx->gpr[31] = 0;
    return 1;
}

Seen boot_and_draw(const std::string& widescreen) {
    TempDir dir;
    const auto game = dir.write("game.toml", "[widescreen]\n" + widescreen);
    psx_cycles_reset_for_boot();
    bios_test::bring_up_boot_machine(VESBIOS_IMAGE_FILE, WS_FRAMES_DISC_ISO);
    EXPECT_TRUE(guest_test::apply_game_widescreen(game.string().c_str(), 16, 9));
    s_seen = Seen{};
    s_vblanks = 0;
    gpu_set_vblank_callback(on_vblank);
    static CPUState cpu;
    bios_test::reset_boot_cpu(cpu);
    g_psx_func_override_hook = stop_when_done;
    psx_dispatch_impl(&cpu, 0xBFC00000, 0);
    g_psx_func_override_hook = nullptr;
    gpu_set_vblank_callback(nullptr);
    return s_seen;
}

unsigned channel(uint32_t p, int i) { return (p >> (8 * i)) & 0xFF; }
bool grey(uint32_t p) {
    return channel(p, 0) > 0 && channel(p, 0) < 0x40 && channel(p, 0) == channel(p, 1) && channel(p, 1) == channel(p, 2);
}
bool green(uint32_t p) { return channel(p, 1) > 0xC0 && channel(p, 0) < 0x40 && channel(p, 2) < 0x40; }

TEST(WsNativeWide, ADiscsGameFramesFillTheWideSurface) {
    const Seen s = boot_and_draw("native_wide = true\nfull_2d = true\nnw_hud_corners = true\nnw_backdrop = true\n");
    ASSERT_GE(s.frames_drawn, kWideFrames + 2) << "the program did not draw its frames after " << s_vblanks
                                               << " VBlanks";
    ASSERT_EQ(s.wide_pixels, kWide * kHeight) << "the wide surface is 426 wide";
    EXPECT_EQ(s.active_wide, 1);
    EXPECT_EQ(s.width_wide, kWide);
    auto at = [&](int x, int y) { return s.wide[size_t(y) * kWide + size_t(x)] & 0xFFFFFFu; };

    // The stretched backdrop covers every column of the wide picture.
    int uncovered = 0;
    for (int x = 0; x < kWide; ++x)
        for (int y : {20, 60, 180, 235})
            if (!grey(at(x, y)) && ++uncovered <= 5) ADD_FAILURE() << "backdrop missing at (" << x << ", " << y << ")";
    EXPECT_EQ(uncovered, 0);
    // Each HUD sprite sits 53 pixels further out: wide columns 0..15 and 410..425 (4:3 places 53..68
    // and 357..372 show the backdrop).
    for (int x : {0, 15, 410, 425}) EXPECT_TRUE(green(at(x, 205))) << "HUD column " << x;
    for (int x : {53, 68, 357, 372}) EXPECT_TRUE(grey(at(x, 205))) << "unshifted HUD place " << x;
    // The world triangles reach into both margins (VRAM x -33 and 352), in their own colours.
    EXPECT_EQ(at(20, 101), 0xFFC600u) << "left world triangle in the left margin";
    EXPECT_EQ(at(405, 101), 0x0042FFu) << "right world triangle in the right margin";

    // A 24-bit display is presented at 4:3.
    EXPECT_EQ(s.depth24, 1);
    EXPECT_EQ(s.native43_d24, 1);
    EXPECT_EQ(s.active_d24, 0);
    EXPECT_EQ(s.width_d24, 320);
}

}  // namespace
