// GPU diagnostics: the transfer histories, the shaded-quad capture, VRAM peeks and the
// texture-correction counters as the debug server reads them.
#include <gtest/gtest.h>

#include "runtime/gpu/gpu_diag.h"
#include "tests/gpu/gpu_core_fixture.h"

namespace gpu_test {
namespace {

using GpuDiag = GpuCore;

// The read history is a ring of 256 from the oldest record held: after 300 reads entry 0 is the
// 45th read (slot 300 & 255 = 44).
TEST_F(GpuDiag, ReadHistoryCountsFromTheOldestHeld) {
    // The total keeps counting across tests in one process, so only the reads missing from 300 are
    // issued. At most 300 may have run before: the subtraction is unsigned and would wrap to a
    // huge loop count.
    const uint64_t before = gpu_get_c0_total();
    // Each read carries its own running number as x, so an x value in the history tells which read
    // it was; 0x00010002 is a size of 2 by 1.
    for (uint32_t i = 0; i < 300 - before; ++i) gp0({0xC0000000, uint32_t((before + i) & 0x3FF), 0x00010002});
    ASSERT_EQ(gpu_get_c0_total(), 300u);
    EXPECT_EQ(gpu_get_c0_count(), 256u);
    uint16_t x = 0, w = 0;
    // Outputs the caller does not want may be null; the call still succeeds and fills the others.
    ASSERT_TRUE(gpu_get_c0_history(0, &x, nullptr, &w, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    // 300 reads less the 256 held leaves 44 as the number of the oldest.
    EXPECT_EQ(x, 44);
    EXPECT_EQ(w, 2);
    ASSERT_TRUE(gpu_get_c0_history(255, &x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr));
    EXPECT_EQ(x, 299);
    EXPECT_FALSE(gpu_get_c0_history(256, &x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr));
    EXPECT_FALSE(gpu_get_c0_history(-1, &x, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr));
    EXPECT_EQ(gpu_get_c0_frame(256), 0u);
}

TEST_F(GpuDiag, UploadHistoryBounds) {
    // One data word is the whole upload: 2 by 1 pixels at (1, 2) are two halfwords, hence one word
    // received.
    gp0({0xA0000000, 0x00020001, 0x00010002, 0xBBBBAAAA});
    const int32_t n = gpu_get_a0_count();
    ASSERT_GE(n, 1);
    uint16_t x = 0, y = 0, w = 0, h = 0;
    uint32_t word0 = 0, received = 0;
    // The newest entry is looked up only while fewer than 128 are counted, so uploads made by
    // earlier tests cannot upset the field checks.
    if (n < 128) {
        ASSERT_TRUE(gpu_get_a0_history(n - 1, &x, &y, &w, &h, &word0, nullptr, &received));
        EXPECT_EQ(x, 1);
        EXPECT_EQ(y, 2);
        EXPECT_EQ(w, 2);
        EXPECT_EQ(word0, 0xBBBBAAAAu);
        EXPECT_EQ(received, 1u);
    }
    // The nearest bad index on either side. x is preset to a marker so that a write on failure
    // would show.
    for (int32_t bad : {-1, n}) {
        x = 0x5555;
        EXPECT_FALSE(gpu_get_a0_history(bad, &x, &y, &w, &h, &word0, nullptr, &received));
        EXPECT_FALSE(gpu_get_a0_extra(bad, nullptr, nullptr, nullptr, nullptr, nullptr));
        EXPECT_FALSE(gpu_get_a0_src(bad, nullptr, nullptr, nullptr, nullptr));
        EXPECT_EQ(x, 0x5555) << "nothing written for a bad index";
    }
}

TEST_F(GpuDiag, ShadedQuadCaptureReadTwice) {
    gp0({0xE3000000, 0xE4000000 | 1023 | (511 << 10)});
    gpu_arm_shaded_quad_capture();
    // A vertex word holds x in its low half and y in its high half, so the second vertex
    // 0x00000008 is (8, 0). The first colour shares its word with the command byte.
    gp0({0x38000011, 0x00000000, 0x22, 0x00000008, 0x33, 0x00080000, 0x44, 0x00080008});
    const GpuShadedQuadRecord* first = nullptr;
    const GpuShadedQuadRecord* second = nullptr;
    EXPECT_EQ(gpu_get_shaded_quad_capture(&first), 1);
    // Reading the capture does not use it up: the second call hands back the same record, and the
    // count stays at 1 instead of growing to 2.
    gp0({0x38000011, 0x00000000, 0x22, 0x00000008, 0x33, 0x00080000, 0x44, 0x00080008});
    EXPECT_EQ(gpu_get_shaded_quad_capture(&second), 1) << "disarmed: the second quad is not captured";
    ASSERT_EQ(first, second);
    EXPECT_EQ(first[0].x[1], 8);
    EXPECT_EQ(first[0].colour[0], 0x11u);
    EXPECT_EQ(first[0].colour[3], 0x44u);
}

TEST_F(GpuDiag, VramPeekOutsideIsZero) {
    px(1023, 511) = 0x4321;
    EXPECT_EQ(gpu_vram_peek(1023, 511), 0x4321);
    EXPECT_EQ(gpu_vram_peek(1024, 0), 0);
    EXPECT_EQ(gpu_vram_peek(0, 512), 0);
}

TEST_F(GpuDiag, EnvironmentAndCrtc) {
    // Each value lands in its own field: the 11-bit offset 0x7FF is sign-extended to -1, the low
    // nine bits of 0x3FF stay in place with bit 9 beside them, and the two mask bits of 0xE6000003
    // appear as bits 11 and 12.
    gp0({0xE1000000 | 0x3FF, 0xE2012345, 0xE3000000 | 3 | (4 << 10), 0xE4000000 | 300 | (200 << 10),
         0xE5000000 | 0x7FF, 0xE6000003});
    int32_t v[8];
    gpu_get_drawing_environment(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]);
    EXPECT_EQ(std::vector<int32_t>(v, v + 8),
              (std::vector<int32_t>{3, 4, 300, 200, -1, 0, 0x1FF | (1 << 9) | (1 << 11) | (1 << 12), 0x12345}));
    gpu_write_gp1(0x06000000 | 0x260 | (0xC60 << 12));
    int32_t x1 = 0, x2 = 0;
    gpu_get_crtc_debug(&x1, &x2, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(x1, 0x260);
    EXPECT_EQ(x2, 0xC60);
}

// With correction off every textured triangle counts an attempt and a "no correction", and sets no
// weights; on, without a source address or depths, the reasons are counted instead.
TEST_F(GpuDiag, TextureCorrectionCounters) {
    gp0({0xE3000000, 0xE4000000 | 1023 | (511 << 10)});
    // Seven words: command with colour, then a position and a texture word for each of (0, 0),
    // (10, 0) and (0, 10). The second texture word carries the texture page 0x0105 in its high
    // half.
    const std::vector<uint32_t> tri = {0x24808080, 0, 0, 10, 0x01050000, 10 << 16, 0};
    uint64_t s0[5], s1[5];
    auto stats = [](uint64_t* s) { gpu_texture_correction_stats(&s[0], &s[1], &s[2], &s[3], &s[4]); };
    struct Step {
        int on;
        uint32_t source;
        uint64_t delta[5];
    };
    // The deltas follow the order in which the stats call returns its counters. Source 0xFFFFFFFF
    // means no address and raises the fourth; a real address without depths raises the fifth. The
    // second stays still in all three steps.
    const Step steps[] = {
        {0, 0x80010000, {1, 0, 1, 0, 0}},
        {1, 0xFFFFFFFF, {1, 0, 0, 1, 0}},
        {1, 0x80010000, {1, 0, 0, 0, 1}},
    };
    for (const Step& st : steps) {
        gpu_texture_correction_set(st.on);
        EXPECT_EQ(gpu_texture_correction_enabled(), st.on);
        // The counters run on from earlier triangles, so each step compares a reading before with
        // one after.
        stats(s0);
        gpu_set_gp0_source(st.source);
        for (uint32_t w : tri) gpu_write_gp0(w);
        stats(s1);
        for (int k = 0; k < 5; ++k) EXPECT_EQ(s1[k] - s0[k], st.delta[k]) << "counter " << k << " on " << st.on;
    }
    gpu_texture_correction_set(0);
    // Slot 11 may be called, but only with a first argument of 0; no call at all passes as well.
    for (const SlotCall& c : calls_to(11)) EXPECT_EQ(c.args[0], 0) << "no perspective weights were set";
}

TEST_F(GpuDiag, EmptyGp0RingAndProjectiveScope) {
    EXPECT_EQ(gpu_gp0_ring_total(), 0u);
    EXPECT_EQ(gpu_gp0_ring_capacity(), 0u);
    EXPECT_EQ(gpu_gp0_ring_max_words(), 12u);
    // Opening the scope answers 1 even with projective rendering off, so that answer does not tell
    // whether it is enabled. The scope is closed again before the test ends.
    EXPECT_EQ(gpu_render_projective_begin(), 1);
    EXPECT_EQ(gpu_render_projective_enabled(), 0) << "projective rendering is off";
    gpu_render_projective_end();
    EXPECT_EQ(psx_mod_texture_banks_supported(), 0);
}

}  // namespace
}  // namespace gpu_test
