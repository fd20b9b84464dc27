// Frame blending (the per-byte average, blending with the frame as it arrived, the holding form,
// restarts) and the flash guard (limit clamps, a cut limited twice then passed, a strobe held by its
// reversals, the exact-limit pass, restarts on a size change), and the refusals of bad frames.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/ui/frame_filters.h"

namespace {

constexpr int kW = 8, kH = 4;

struct Frame {
    std::vector<uint32_t> px;
    explicit Frame(uint32_t v, int w = kW, int h = kH) : px(size_t(w) * size_t(h), v) {}
    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(px.data()); }
    bool all(uint32_t v) const {
        for (uint32_t p : px)
            if (p != v) return false;
        return true;
    }
};

}  // namespace

TEST(FrameFilters, BlendAveragesWithTheFrameAsItArrived) {
    HolvanFrameBlend* b = holvan_frame_blend_create();
    ASSERT_TRUE(b);
    Frame black(0x00000000u), white(0xFFFFFFFFu);
    EXPECT_EQ(holvan_frame_blend_apply(b, black.px.data(), kW, kH, kW * 4), 0);
    EXPECT_TRUE(black.all(0));
    EXPECT_EQ(holvan_frame_blend_apply(b, white.px.data(), kW, kH, kW * 4), 1);
    EXPECT_TRUE(white.all(0x7F7F7F7Fu));
    Frame white2(0xFFFFFFFFu);
    EXPECT_EQ(holvan_frame_blend_apply(b, white2.px.data(), kW, kH, kW * 4), 1);
    EXPECT_TRUE(white2.all(0xFFFFFFFFu)) << "blended with the white as it arrived";

    struct Case {
        uint32_t a, b, avg;
    };
    for (const Case c : {Case{0x01030507u, 0x02040608u, 0x01030507u}, Case{0xFF00FF00u, 0x00FF00FFu, 0x7F7F7F7Fu},
                         Case{0x80808080u, 0x80808080u, 0x80808080u}}) {
        holvan_frame_blend_reset(b);
        Frame fa(c.a), fb(c.b);
        EXPECT_EQ(holvan_frame_blend_apply(b, fa.px.data(), kW, kH, kW * 4), 0);
        EXPECT_EQ(holvan_frame_blend_apply(b, fb.px.data(), kW, kH, kW * 4), 1);
        EXPECT_TRUE(fb.all(c.avg)) << std::hex << c.a << " " << c.b;
    }

    // A size change restarts; a padded pitch leaves the padding alone.
    std::vector<uint32_t> padded(5 * 3, 0xAAAAAAAAu);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) padded[size_t(y) * 5 + size_t(x)] = 0;
    EXPECT_EQ(holvan_frame_blend_apply(b, padded.data(), 4, 3, 20), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) padded[size_t(y) * 5 + size_t(x)] = 0x02020202u;
    EXPECT_EQ(holvan_frame_blend_apply(b, padded.data(), 4, 3, 20), 1);
    EXPECT_EQ(padded[0], 0x01010101u);
    EXPECT_EQ(padded[4], 0xAAAAAAAAu);
    holvan_frame_blend_destroy(b);
    holvan_frame_blend_destroy(nullptr);
}

TEST(FrameFilters, HoldingBlendsWithTheSameStoredFrame) {
    HolvanFrameBlend* b = holvan_frame_blend_create();
    Frame stored(0x00000000u);
    EXPECT_EQ(holvan_frame_blend_apply_holding(b, stored.px.data(), kW, kH, kW * 4), 0) << "nothing stored yet";
    EXPECT_EQ(holvan_frame_blend_apply_holding(b, stored.px.data(), kW, kH, kW * 4), 0) << "sized, not valid";
    EXPECT_EQ(holvan_frame_blend_apply(b, stored.px.data(), kW, kH, kW * 4), 0);
    for (int i = 0; i < 2; ++i) {
        Frame f(0xFEFEFEFEu);
        EXPECT_EQ(holvan_frame_blend_apply_holding(b, f.px.data(), kW, kH, kW * 4), 1);
        EXPECT_TRUE(f.all(0x7F7F7F7Fu)) << i;
    }
    holvan_frame_blend_destroy(b);
}

TEST(FrameFilters, BadFramesAreRefused) {
    HolvanFrameBlend* b = holvan_frame_blend_create();
    HolvanFlashGuard* g = holvan_flash_guard_create();
    Frame f(0x12345678u);
    struct Case {
        uint32_t* px;
        int w, h;
        size_t pitch;
    };
    for (const Case c : {Case{nullptr, kW, kH, kW * 4}, Case{f.px.data(), 0, kH, kW * 4}, Case{f.px.data(), kW, -1, kW * 4},
                         Case{f.px.data(), kW, kH, kW * 4 - 1}}) {
        EXPECT_EQ(holvan_frame_blend_apply(b, c.px, c.w, c.h, c.pitch), 0);
        EXPECT_EQ(holvan_frame_blend_apply(b, c.px, c.w, c.h, c.pitch), 0);
        EXPECT_EQ(holvan_frame_blend_apply_holding(b, c.px, c.w, c.h, c.pitch), 0);
        EXPECT_EQ(holvan_flash_guard_apply(g, reinterpret_cast<uint8_t*>(c.px), c.w, c.h, c.pitch), 0);
    }
    EXPECT_EQ(holvan_frame_blend_apply(nullptr, f.px.data(), kW, kH, kW * 4), 0);
    EXPECT_EQ(holvan_flash_guard_apply(nullptr, f.bytes(), kW, kH, kW * 4), 0);
    EXPECT_TRUE(f.all(0x12345678u));
    HolvanFlashGuardStats s{};
    holvan_flash_guard_get_stats(g, &s);
    EXPECT_EQ(s.frames, 0u);
    holvan_flash_guard_get_stats(nullptr, &s);
    holvan_flash_guard_get_stats(g, nullptr);
    EXPECT_EQ(holvan_flash_guard_get_limit(nullptr), 0);
    holvan_frame_blend_destroy(b);
    holvan_flash_guard_destroy(g);
}

TEST(FrameFilters, FlashGuardLimitsACutTwiceThenPasses) {
    HolvanFlashGuard* g = holvan_flash_guard_create();
    EXPECT_EQ(holvan_flash_guard_get_limit(g), 12);
    struct Clamp {
        int in, stored;
    };
    for (const Clamp c : {Clamp{300, 255}, Clamp{-5, 0}, Clamp{40, 40}, Clamp{12, 12}}) {
        holvan_flash_guard_set_limit(g, c.in);
        EXPECT_EQ(holvan_flash_guard_get_limit(g), c.stored) << c.in;
    }
    Frame black(0xFF000000u);
    EXPECT_EQ(holvan_flash_guard_apply(g, black.bytes(), kW, kH, kW * 4), 0);
    // Black to white: limited (gain 12 * 256 / 255 = 12: 255 * 12 >> 8 = 11), limited again from
    // 11 (gain 12: 11 + 11), then passed since nothing reversed.
    struct Step {
        int changed;
        uint32_t out;
    };
    for (const Step s : {Step{1, 0xFF0B0B0Bu}, Step{1, 0xFF161616u}, Step{0, 0xFFFFFFFFu}}) {
        Frame white(0xFFFFFFFFu);
        EXPECT_EQ(holvan_flash_guard_apply(g, white.bytes(), kW, kH, kW * 4), s.changed);
        EXPECT_TRUE(white.all(s.out)) << std::hex << white.px[0];
    }
    HolvanFlashGuardStats st{};
    holvan_flash_guard_get_stats(g, &st);
    EXPECT_EQ(st.frames, 4u);
    EXPECT_EQ(st.limited_frames, 2u);
    EXPECT_EQ(st.reversals, 0u);
    EXPECT_EQ(st.max_delta, 255u);
    EXPECT_EQ(st.holding, 0u);

    // A move of exactly the limit from the last output passes unchanged.
    Frame grey(0xFFF3F3F3u);  // 255 - 12
    EXPECT_EQ(holvan_flash_guard_apply(g, grey.bytes(), kW, kH, kW * 4), 0);
    EXPECT_TRUE(grey.all(0xFFF3F3F3u));
    Frame darker(0xFFE6E6E6u);  // 13 below
    EXPECT_EQ(holvan_flash_guard_apply(g, darker.bytes(), kW, kH, kW * 4), 1);

    // An odd width eases its last pixel too.
    holvan_flash_guard_reset(g);
    Frame odd_black(0xFF000000u, 3, 2), odd_white(0x80FFFFFFu, 3, 2);
    EXPECT_EQ(holvan_flash_guard_apply(g, odd_black.bytes(), 3, 2, 12), 0);
    EXPECT_EQ(holvan_flash_guard_apply(g, odd_white.bytes(), 3, 2, 12), 1);
    EXPECT_TRUE(odd_white.all(0x800B0B0Bu)) << std::hex << odd_white.px[2];

    // Limit 0 switches it off.
    holvan_flash_guard_set_limit(g, 0);
    Frame b2(0xFF000000u);
    EXPECT_EQ(holvan_flash_guard_apply(g, b2.bytes(), kW, kH, kW * 4), 0);
    EXPECT_TRUE(b2.all(0xFF000000u));
    holvan_flash_guard_destroy(g);
}

// The mean is taken on every 4th pixel of every 2nd row only: a frame that is white everywhere
// else but black on that grid measures as black, so it passes a black reference unchanged, and
// one black only off the grid measures as white and is limited. Width 9: columns 0, 4 and 8.
TEST(FrameFilters, FlashGuardMeasuresTheSparseGrid) {
    constexpr int w = 9, h = 5;
    auto on_grid = [](size_t i) { return (i % w) % 4 == 0 && (i / w) % 2 == 0; };
    for (const bool grid_black : {true, false}) {
        HolvanFlashGuard* g = holvan_flash_guard_create();
        Frame black(0xFF000000u, w, h), mixed(0xFFFFFFFFu, w, h);
        for (size_t i = 0; i < mixed.px.size(); ++i)
            if (on_grid(i) == grid_black) mixed.px[i] = 0xFF000000u;
        const std::vector<uint32_t> before = mixed.px;
        EXPECT_EQ(holvan_flash_guard_apply(g, black.bytes(), w, h, w * 4), 0);
        EXPECT_EQ(holvan_flash_guard_apply(g, mixed.bytes(), w, h, w * 4), grid_black ? 0 : 1) << grid_black;
        EXPECT_EQ(mixed.px == before, grid_black);
        holvan_flash_guard_destroy(g);
    }
}

TEST(FrameFilters, FlashGuardHoldsAStrobe) {
    HolvanFlashGuard* g = holvan_flash_guard_create();
    Frame first(0xFF000000u);
    holvan_flash_guard_apply(g, first.bytes(), kW, kH, kW * 4);
    // Alternating black and white: every white frame stays limited (the output never gets near
    // white), black ones pass (the output is within the limit of black). Each reversal refreshes
    // the hold; only the first, which began with nothing holding, is counted.
    int limited_white = 0;
    for (int i = 0; i < 20; ++i) {
        Frame f(i % 2 == 0 ? 0xFFFFFFFFu : 0xFF000000u);
        const int changed = holvan_flash_guard_apply(g, f.bytes(), kW, kH, kW * 4);
        if (i % 2 == 0) limited_white += changed;
        else EXPECT_EQ(changed, 0) << i;
    }
    EXPECT_EQ(limited_white, 10);
    HolvanFlashGuardStats st{};
    holvan_flash_guard_get_stats(g, &st);
    EXPECT_EQ(st.reversals, 1u);
    EXPECT_EQ(st.holding, 1u);
    // Held white after the strobe: still limited beyond two frames while the hold lasts.
    int run = 0;
    for (int i = 0; i < 5; ++i) {
        Frame f(0xFFFFFFFFu);
        run += holvan_flash_guard_apply(g, f.bytes(), kW, kH, kW * 4);
    }
    EXPECT_EQ(run, 5);

    // A size change starts again from a fresh reference, the counters kept.
    Frame small(0xFFFFFFFFu, 4, 2);
    EXPECT_EQ(holvan_flash_guard_apply(g, small.bytes(), 4, 2, 16), 0);
    holvan_flash_guard_get_stats(g, &st);
    EXPECT_EQ(st.holding, 0u);
    EXPECT_EQ(st.frames, 27u);
    // A reset does the same.
    holvan_flash_guard_reset(g);
    Frame black(0xFF000000u, 4, 2);
    EXPECT_EQ(holvan_flash_guard_apply(g, black.bytes(), 4, 2, 16), 0);
    holvan_flash_guard_destroy(g);
}
