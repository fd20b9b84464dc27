// GP1 display control, GPUSTAT and GPUREAD.
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/core/device_slots.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory_io.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/widescreen/widescreen_gpu.h"
#include "tests/gpu/gpu_core_fixture.h"
#include "tests/support/switches.h"

namespace gpu_test {
namespace {

using GpuGp1 = GpuCore;
using GpuStat = GpuCore;
using GpuRead = GpuCore;

constexpr uint32_t kStatAfterReset = 0x14800000;  // display off, ready for commands and DMA blocks

// Every GP1 command, also through its mirrors 40h-7Fh, 80h-BFh and C0h-FFh.
TEST_F(GpuGp1, CommandsAndTheirMirrors) {
    struct Case {
        const char* what;
        uint32_t word;
        uint32_t mask;  // of GPUSTAT
        uint32_t stat;
    };
    const Case cases[] = {
        {"display on", 0x03000000, 1u << 23, 0},
        {"display off", 0x03000001, 1u << 23, 1u << 23},
        {"DMA direction 2", 0x04000002, 0x62000000, 0x42000000},
        {"DMA direction 1", 0x04000001, 0x62000000, 0x22000000},
        {"DMA direction 0", 0x04000000, 0x62000000, 0},
        {"mode 0x7F", 0x0800007F, 0x007F4000, 0x007F0000},
        {"mode 0x80 reverse only", 0x08000080, 0x007F4000, 0x4000},
        {"mode 0x01 hres 320", 0x08000001, 0x007F4000, 1u << 17},
    };
    for (const Case& c : cases)
        for (uint32_t mirror : {0x00u, 0x40u, 0x80u, 0xC0u}) {
            SCOPED_TRACE(std::string(c.what) + " mirror " + std::to_string(mirror));
            use(kLogging);
            gpu_write_gp1(c.word + (mirror << 24));
            EXPECT_EQ(gpu_read_gpustat() & c.mask, c.stat);
        }
}

TEST_F(GpuGp1, ResetDisplayAreaAndRanges) {
    gpu_write_gp1(0x45000000 | 0x3FF | (0x1FF << 10) | (1u << 19));  // x, y masked to 10 / 9 bits
    gpu_write_gp1(0x06000000 | 0x260 | (0xC60 << 12));
    gpu_write_gp1(0x07000000 | 0x10 | (0x100 << 10));
    gp0({0xE1000123, 0xE5000000 | 0x7FF});
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    EXPECT_EQ(d.display_x, 1023);
    EXPECT_EQ(d.display_y, 511);
    EXPECT_EQ(g_gpu.h_display_x1, 0x260);
    EXPECT_EQ(g_gpu.h_display_x2, 0xC60);

    const uint32_t before = vram[5];
    px(5, 0) = 0x1234;
    gpu_write_gp1(0x40000000);  // GP1 00h through a mirror: VRAM kept, registers back
    EXPECT_EQ(gpu_read_gpustat(), kStatAfterReset);
    gpu_get_display_info(&d);
    EXPECT_EQ(d.display_x, 0);
    EXPECT_EQ(g_gpu.h_display_x1, 0x200);
    EXPECT_EQ(g_gpu.v_display_y2, 0x100);
    EXPECT_EQ(g_gpu.draw_offset_x, 0);
    EXPECT_EQ(px(5, 0), 0x1234);
    px(5, 0) = uint16_t(before);
}

// GP1 05h keeps the widescreen engine's four most recent framebuffer origins, without repeats.
TEST_F(GpuGp1, DisplayStartRecordsRecentFramebufferBases) {
    ws_fb_n = 0;
    for (uint32_t x : {0u, 320u, 0u, 640u, 960u, 100u, 640u}) gpu_write_gp1(0x05000000 | x | (240u << 10));
    ASSERT_EQ(ws_fb_n, 4);
    EXPECT_EQ(std::vector<int32_t>(ws_fb_base, ws_fb_base + 4), (std::vector<int32_t>{320, 640, 960, 100}));
    ws_fb_n = 0;
}

TEST_F(GpuGp1, AbandonsAnOpenUpload) {
    gp0({0xA0000000, 0x00000000, 0x00010004});  // 4 x 1, two words expected
    gpu_write_gp0(0x11112222);
    ASSERT_EQ(g_gpu.gp0_state, kGp0VramWrite);
    gpu_write_gp1(0x01000000);
    EXPECT_EQ(g_gpu.gp0_state, kGp0Idle);
    EXPECT_EQ(g_gpu.vram_write_remaining, 0);
    ASSERT_FALSE(calls_to(43).empty());
    EXPECT_EQ(calls_to(43).back().args[0], 0) << "the upload is closed on the backend";
    gpu_write_gp0(0xE1000001);  // the next word starts a command again
    EXPECT_EQ(gpu_read_gpustat() & 0xF, 1u);
}

// GP1 10h: the answer goes to GPUREAD's latch; "kept" bits come from the last word GPUREAD gave.
TEST_F(GpuGp1, InfoSubFunctions) {
    gp0({0xE2012345, 0xE3000000 | 5 | (7 << 10), 0xE4000000 | 300 | (200 << 10), 0xE5000000 | 0x3FFFFF});
    struct Case {
        uint32_t word;
        uint32_t latch;
    };
    const Case cases[] = {
        {0x10000002, 0x12345},
        {0x10000003, 5 | (7 << 10)},
        {0x10000004, 300 | (200 << 10)},
        {0x10000005, 0x3FFFFF},  // offset (-1, -1)
        {0x10000007, 2},
        {0x10000008, 0},
        {0x10000000, 0},  // unchanged
        {0x1F000007, 2},  // 11h-1Fh are 10h; sub-function bits 0-3
        {0x10000006, 2},
        {0x1000000F, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        gpu_write_gp1(c.word);
        EXPECT_EQ(gpu_read_gpuread(), c.latch);
    }

    // Bits above the answer come from the last word GPUREAD delivered.
    px(0, 0) = 0xABCD;
    px(1, 0) = 0x1234;
    gp0({0xC0000000, 0, 0x00010002});
    ASSERT_EQ(gpu_read_gpuread(), 0x1234ABCDu);
    gpu_write_gp1(0x10000005);
    EXPECT_EQ(gpu_read_gpuread(), 0x123FFFFFu);
    gpu_write_gp1(0x10000002);
    EXPECT_EQ(gpu_read_gpuread(), 0x12312345u);
    px(0, 0) = px(1, 0) = 0;
}

// The commands the console's GPU ignores (0Ah-0Fh, 20h-3Fh and their mirrors) change nothing the
// guest can read.
TEST_F(GpuGp1, CommandsTheConsoleIgnoresChangeNothing) {
    gpu_write_gp1(0x08000037);  // a display mode other than the reset one
    gpu_write_gp1(0x10000007);  // GPUREAD latches 2
    const uint32_t stat = gpu_read_gpustat();
    for (uint32_t word : {0x0A000001u, 0x0B000000u, 0x4F00ABCDu, 0x20000000u, 0x20000504u, 0xFF000000u}) {
        SCOPED_TRACE(word);
        gpu_write_gp1(word);
        EXPECT_EQ(gpu_read_gpustat(), stat);
        EXPECT_EQ(gpu_read_gpuread(), 2u);
    }
}

// GP0 E1h's texture-disable bit (GPUSTAT bit 15) is taken only while GP1 09h allows it; a reset
// withdraws the permission.
TEST_F(GpuGp1, TextureDisableBitNeedsThePermission) {
    const struct {
        uint32_t gp1, e1, bit15;
    } steps[] = {
        {0x00000000, 0xE1000800, 0},  // after a reset: not allowed
        {0x09000001, 0xE1000800, 1},
        {0x09000001, 0xE1000000, 0},  // E1 clears it again
        {0x49000001, 0xE1000800, 1},  // the mirror of 09h
        {0x09000000, 0xE1000800, 0},  // withdrawn
        {0x09000001, 0xE1000800, 1},
        {0x00000000, 0xE1000800, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.gp1);
        gpu_write_gp1(s.gp1);
        gpu_write_gp0(s.e1);
        EXPECT_EQ((gpu_read_gpustat() >> 15) & 1, s.bit15);
    }
}

// A textured polygon sets the texture page as E1h would, its texture-disable bit too while GP1 09h
// allows it: GPUSTAT's bits 0-10 and 15 after E1h and then a polygon (dither and drawing to the
// display area, bits 9 and 10, stay E1h's).
TEST_F(GpuGp1, TexturedPolygonsSetTheTextureDisableBit) {
    struct Case {
        const char* what;
        uint32_t gp1, e1;
        std::vector<uint32_t> polygon;
        uint32_t status;
    };
    // Flat textured triangle (24h) and quadrilateral (2Ch), outside the drawing area: a dropped
    // polygon still sets the page.
    const auto triangle = [](uint32_t page) {
        return std::vector<uint32_t>{0x24808080, 0, 0, 10, page << 16, 10 << 16, 0};
    };
    const auto quad = [](uint32_t page) {
        return std::vector<uint32_t>{0x2C808080, 0, 0, 10, page << 16, 10 << 16, 0, 0x000A000A, 0};
    };
    const Case cases[] = {
        {"allowed, triangle sets it", 0x09000001, 0xE1000000, triangle(0x09FF), 0x81FF},
        {"allowed, triangle clears it", 0x09000001, 0xE1000E00, triangle(0x0000), 0x0600},
        {"allowed, quadrilateral sets it", 0x09000001, 0xE1000000, quad(0x0800), 0x8000},
        {"not allowed", 0x09000000, 0xE1000000, triangle(0x09FF), 0x01FF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gpu_write_gp1(0x00000000);
        gpu_write_gp1(c.gp1);
        gpu_write_gp0(c.e1);
        for (uint32_t w : c.polygon) gpu_write_gp0(w);
        EXPECT_EQ(gpu_read_gpustat() & 0x87FFu, c.status);
    }
}

TEST_F(GpuStat, BitTable) {
    EXPECT_EQ(gpu_read_gpustat(), kStatAfterReset);
    struct Case {
        const char* what;
        std::vector<uint32_t> gp0, gp1;
        uint32_t mask, stat;
    };
    const Case cases[] = {
        {"texture page, dither, draw to display", {0xE10007FF}, {}, 0x7FF, 0x7FF},
        {"E1 bits 11-23 ignored", {0xE1FFF800}, {}, 0xFFFF, 0},
        {"mask bits", {0xE6000003}, {}, 0x1800, 0x1800},
        {"display on", {}, {0x03000000}, 1u << 23, 0},
        {"VRAM-to-CPU ready while a read runs", {0xC0000000, 0, 0x00010001}, {}, 1u << 27, 1u << 27},
        {"no interlace: field 0", {}, {0x08000000}, 1u << 13, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        use(kLogging);
        for (uint32_t w : c.gp0) gpu_write_gp0(w);
        for (uint32_t w : c.gp1) gpu_write_gp1(w);
        const uint32_t s = gpu_read_gpustat();
        EXPECT_EQ(s & c.mask, c.stat);
        EXPECT_EQ(s & 0x14000000u, 0x14000000u) << "bits 26 and 28 always read 1";
    }
}

// In 480-line interlaced mode bit 31 reads 0 while the beam is in vertical blanking: with the default
// range 16..256 of 263 NTSC lines, the first 23/263 of the frame.
TEST_F(GpuStat, OddLineBitIn480LineMode) {
    gpu_vblank_tick();  // lcf = 1
    const uint32_t frame = 564480, edge = uint32_t((uint64_t(frame) * 23 + 262) / 263);
    struct Case {
        uint32_t mode;
        uint32_t since_vblank;
        uint32_t bit31;
    };
    const Case cases[] = {
        {0x24, 0, 0}, {0x24, edge - 1, 0}, {0x24, edge, 1}, {0x24, frame - 1, 1},
        {0x04, 0, 1},  // 480 lines without interlace: plain lcf
        {0x20, 0, 1},  // interlace at 240 lines: plain lcf
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " at " + std::to_string(c.since_vblank));
        gpu_write_gp1(0x08000000 | c.mode);
        interrupts_set_cycles_since_vblank(c.since_vblank);
        EXPECT_EQ(gpu_read_gpustat() >> 31, c.bit31);
    }
    interrupts_set_cycles_since_vblank(0);
}

// A status read reuses the last word's parts while their fields are unchanged: after any one field
// changes (each field the word or its line bit comes from, and neighbours in the same runs), the
// next read gives the word built from scratch, in and out of vertical blanking.
TEST_F(GpuStat, RememberedPartsGiveTheBuiltWord) {
    int32_t GpuState::* const fields[] = {
        &GpuState::texpage_x,      &GpuState::texpage_y,        &GpuState::semi_transparency, &GpuState::texpage_colors,
        &GpuState::dither_enabled, &GpuState::draw_to_display,  &GpuState::texture_disable,   &GpuState::draw_offset_y,
        &GpuState::set_mask_bit,   &GpuState::check_mask_bit,   &GpuState::display_disabled,  &GpuState::dma_direction,
        &GpuState::display_area_x, &GpuState::v_display_y1,     &GpuState::v_display_y2,      &GpuState::hres1,
        &GpuState::hres2,          &GpuState::vres,             &GpuState::video_mode,        &GpuState::display_depth,
        &GpuState::vertical_interlace, &GpuState::reverse_flag, &GpuState::interlace_field,   &GpuState::lcf,
        &GpuState::irq1_flag,      &GpuState::vram_read_active,
    };
    const uint32_t frame = 564480;
    gpu_write_gp1(0x08000024);  // 480 lines interlaced: the line bit reads the range and the beam
    int changes = 0;
    for (auto field : fields) {
        for (const int32_t value : {1, 3, 0, 0x30, 2, -1, 0x100}) {
            for (const uint32_t since : {0u, frame / 2}) {
                SCOPED_TRACE(std::to_string(changes) + " = " + std::to_string(value) + " at " + std::to_string(since));
                interrupts_set_cycles_since_vblank(since);
                gpu_status_memo_set(1);
                gpu_read_gpustat();
                g_gpu.*field = value;
                const uint32_t remembered = gpu_read_gpustat();
                gpu_status_memo_set(0);
                EXPECT_EQ(remembered, gpu_read_gpustat());
            }
            ++changes;
        }
    }
    gpu_status_memo_set(1);
    interrupts_set_cycles_since_vblank(0);
}

// The poll stand-in for VBlank reads its switch once per process, so each case runs in a child.
TEST_F(GpuStat, ThousandthPollInAFrame) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* value : {"1", "0", "10"}) {
        SCOPED_TRACE(value);
        const int toggles = value[0] == '1';
        EXPECT_EXIT(
            {
                set_switch("PSX_POLLHACK_VBLANK", value);
                gpu_reset_state(0);
                i_stat = 0;
                for (int i = 0; i < 999; ++i) gpu_read_gpustat();
                const bool quiet = g_gpu.lcf == 0 && !(i_stat & 1);
                gpu_read_gpustat();
                const bool fired = g_gpu.lcf == 1 && (i_stat & 1);
                std::exit(quiet && fired == bool(toggles) ? 0 : 2);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// A GPUSTAT poll through the bus keeps the device horizon only while the poll stand-in is off, on
// the first poll (which asks the GPU) and on every later one (which the GPU's published answer
// serves): a stale answer would let a poll that may raise a VBlank skip its catch-up.
TEST_F(GpuStat, BusPollsKeepTheHorizonOnlyWithoutThePollStandIn) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* value : {"1", "0"}) {
        SCOPED_TRACE(value);
        const int keeps = value[0] == '0';
        EXPECT_EXIT(
            {
                set_switch("PSX_POLLHACK_VBLANK", value);
                gpu_reset_state(0);
                int kept = 0;
                for (int poll = 0; poll < 3; ++poll) {
                    psx_devices_mmio_sync();
                    if (!g_psx_horizon_cached) std::exit(3);
                    psx_io_read_word(0x1F801814);
                    kept += g_psx_horizon_cached != 0;
                }
                std::exit(kept == 3 * keeps && g_psx_gpu_status_keeps_horizon == keeps ? 0 : 2);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(GpuRead, OddRectangleGivesTwoWordsThenTheLatch) {
    use(kSoftware);
    for (int i = 0; i < 4; ++i) px(10 + i, 5) = uint16_t(0x1111 * (i + 1));
    gpu_write_gp1(0x10000007);
    gp0({0xC0000000, 10 | (5 << 16), 3 | (1 << 16)});
    EXPECT_NE(gpu_read_gpustat() & (1u << 27), 0u);
    EXPECT_EQ(gpu_read_gpuread(), 0x22221111u);
    EXPECT_EQ(gpu_read_gpuread(), 0x44443333u) << "the second half is the pixel right of the rectangle";
    EXPECT_EQ(gpu_read_gpustat() & (1u << 27), 0u);
    EXPECT_EQ(gpu_read_gpuread(), 2u) << "inactive: the latch";
    const GpuReadRecord& r = g_gpu_counters.c0_history_fwd[(g_gpu_counters.c0_history_count_fwd - 1) & 0xFF];
    EXPECT_EQ(r.reads, 2u);
    EXPECT_EQ(r.fw[1], 0x44443333u);
}

TEST_F(GpuRead, RectangleWrapsAroundVram) {
    use(kSoftware);
    px(1023, 511) = 0x0AAA;
    px(0, 511) = 0x0BBB;
    px(1023, 0) = 0x0CCC;
    px(0, 0) = 0x0DDD;
    gp0({0xC0000000, 1023 | (511u << 16), 2 | (2 << 16)});
    EXPECT_EQ(gpu_read_gpuread(), 0x0BBB0AAAu);
    EXPECT_EQ(gpu_read_gpuread(), 0x0DDD0CCCu);
    EXPECT_EQ(g_gpu.vram_read_active, 0);
}

}  // namespace
}  // namespace gpu_test
