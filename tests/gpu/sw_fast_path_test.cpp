// Software fast paths (the vector triangle kernels where the processor has them, fills left pending,
// rectangle rows worked out once) against the portable loops: the same random operations (a fixed
// seed) drawn both ways from the same state, in batches, at every scale. After each batch the state
// images (the drawing state, the VRAM and the high-resolution surface) and every readout in between
// must be byte for byte the same.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "runtime/gpu/sw/gpu_sw_internal.h"
#include "runtime/gpu/sw/gpu_sw_span.h"
#include "tests/gpu/sw_fixture.h"

using namespace sw_test;

namespace {

// Operations: state changes first, then primitives, then transfers.
enum Kind {
    kSemi, kMask, kWindow, kModulation, kArea, kFilter, kPerspective,
    kFlat, kGouraud, kTextured, kShadedTextured, kFlatRect, kTexturedRect, kScaledRect, kLine, kShadedLine,
    kFill, kCopy, kWrite, kTransfer, kWholeTransfer, kReadout, kKinds
};

const char* const kNames[kKinds] = {
    "semi-transparency", "mask bits", "texture window", "modulation", "drawing area", "filter", "perspective",
    "flat triangle", "Gouraud triangle", "textured triangle", "shaded textured triangle", "flat rectangle",
    "textured rectangle", "scaled rectangle", "line", "shaded line", "fill", "copy", "VRAM write", "transfer",
    "whole-VRAM transfer", "readout"};

struct Op {
    Kind kind;
    int a[19];
};

// A running hash of every readout, compared along with the state images.
uint64_t g_readouts = 0;

// Operations of every kind, mostly in the top-left 400 x 300 pixels so that primitives draw over
// the texture pages and CLUT rows they read; a few far out or huge.
std::vector<Op> random_ops(unsigned seed, int count) {
    std::mt19937 rng(seed);
    auto in = [&](int lo, int hi) { return static_cast<int>(lo + rng() % static_cast<unsigned>(hi - lo + 1)); };
    auto x = [&] { return in(0, 9) == 0 ? in(-1500, 2500) : in(-20, 400); };
    auto y = [&] { return in(0, 9) == 0 ? in(-1500, 2000) : in(-20, 300); };
    auto uv = [&] { return in(0, 7) == 0 ? in(-300, 600) : in(0, 255); };
    auto colour24 = [&] { return static_cast<int>(rng() & 0xFFFFFF); };
    // Texture pages and CLUTs in the drawn area and, half of them, in the bottom half where most
    // transparent texels of the start remain; some CLUTs at the row's end where an 8-bit one wraps.
    auto tpage = [&] { return in(0, 15) | (in(0, 1) ? 16 : 0) | (in(0, 3) << 5) | (in(0, 2) << 7); };
    auto clut_x = [&] { return in(0, 3) == 0 ? in(56, 63) * 16 : in(0, 24) * 16; };
    auto clut_y = [&] { return in(0, 1) ? in(0, 300) : in(320, 511); };
    std::vector<Op> ops;
    for (int i = 0; i < count; ++i) {
        Op op{};
        const int pick = in(0, 99);
        int* a = op.a;
        if (pick < 6) {
            op.kind = kSemi;
            a[0] = in(0, 4) == 0;
            a[1] = in(0, 3);
        } else if (pick < 9) {
            op.kind = kMask;
            a[0] = in(0, 1);
            a[1] = in(0, 4) == 0;
        } else if (pick < 12) {
            op.kind = kWindow;
            a[0] = in(0, 2) == 0 ? static_cast<int>(rng() & 0xFFFFF) : 0;
        } else if (pick < 16) {
            op.kind = kModulation;
            a[0] = in(0, 255);
            a[1] = in(0, 255);
            a[2] = in(0, 255);
            a[3] = in(0, 5) == 0;
        } else if (pick < 18) {
            op.kind = kArea;
            a[0] = in(0, 300);
            a[1] = in(0, 200);
            a[2] = in(0, 2) == 0 ? in(a[0], 1023) : 1023;
            a[3] = in(0, 2) == 0 ? in(a[1], 511) : 511;
        } else if (pick < 19) {
            op.kind = kFilter;
            a[0] = in(0, 7) == 0;
        } else if (pick < 21) {
            op.kind = kPerspective;
            a[0] = in(0, 1);
            a[1] = in(1, 400);
            a[2] = in(1, 400);
            a[3] = in(1, 400);
        } else if (pick < 26) {
            op.kind = kFlat;
            for (int k = 0; k < 6; k += 2) a[k] = x(), a[k + 1] = y();
            a[6] = static_cast<int>(rng() & 0xFFFF);
        } else if (pick < 38) {
            op.kind = kGouraud;
            for (int k = 0; k < 9; k += 3) a[k] = x(), a[k + 1] = y(), a[k + 2] = static_cast<int>(rng() & 0xFFFF);
        } else if (pick < 58) {
            op.kind = pick < 48 ? kTextured : kShadedTextured;
            for (int k = 0; k < 15; k += 5)
                a[k] = x(), a[k + 1] = y(), a[k + 2] = uv(), a[k + 3] = uv(), a[k + 4] = colour24();
            a[15] = clut_x();
            a[16] = clut_y();
            a[17] = tpage();
            a[18] = in(0, 3) == 0;
        } else if (pick < 61) {
            op.kind = kFlatRect;
            a[0] = x(), a[1] = y(), a[2] = in(0, 200), a[3] = in(0, 200), a[4] = static_cast<int>(rng() & 0xFFFF);
        } else if (pick < 70) {
            op.kind = pick < 67 ? kTexturedRect : kScaledRect;
            a[0] = x(), a[1] = y(), a[2] = in(1, 200), a[3] = in(1, 200);
            a[4] = uv(), a[5] = uv(), a[6] = uv(), a[7] = uv();
            a[8] = clut_x(), a[9] = clut_y(), a[10] = tpage();
        } else if (pick < 75) {
            op.kind = pick < 73 ? kLine : kShadedLine;
            a[0] = x(), a[1] = y(), a[2] = static_cast<int>(rng() & 0xFFFF), a[3] = x(), a[4] = y();
            a[5] = static_cast<int>(rng() & 0xFFFF);
        } else if (pick < 80) {
            // Mostly the size of a frame's clear or less; now and then black, or the whole VRAM.
            op.kind = kFill;
            const bool huge = in(0, 59) == 0;
            a[0] = huge ? in(-50, 1100) : in(-50, 400), a[1] = huge ? in(-50, 600) : in(-50, 300);
            a[2] = huge ? in(0, 1100) : in(0, 400);
            a[3] = huge ? in(0, 600) : in(0, 300), a[4] = in(0, 7) == 0 ? 0 : static_cast<int>(rng() & 0xFFFF);
        } else if (pick < 86) {
            op.kind = kCopy;
            for (int k = 0; k < 4; ++k) a[k] = in(0, 1100);
            a[4] = in(0, 1100), a[5] = in(0, 600);
        } else if (pick < 92) {
            op.kind = kWrite;
            a[0] = in(-10, 1100), a[1] = in(-10, 600), a[2] = static_cast<int>(rng() & 0xFFFF);
        } else if (pick < 94) {
            op.kind = in(0, 199) == 0 ? kWholeTransfer : kTransfer;
            a[0] = in(-10, 1100), a[1] = in(-10, 600), a[2] = in(1, 16), a[3] = in(1, 16);
            a[4] = static_cast<int>(rng());
        } else {
            op.kind = kReadout;
            a[0] = in(-10, 1100), a[1] = in(-10, 600), a[2] = in(1, 400), a[3] = in(1, 300);
        }
        ops.push_back(op);
    }
    return ops;
}

void apply(const Op& op) {
    const int* a = op.a;
    const auto u16 = [](int v) { return static_cast<uint16_t>(v); };
    switch (op.kind) {
        case kSemi: sw_set_semi_transparency(a[0], a[1]); break;
        case kMask: sw_set_mask_bits(a[0], a[1]); break;
        case kWindow: sw_set_texture_window(static_cast<uint32_t>(a[0])); break;
        case kModulation: sw_set_color_modulation(a[0], a[1], a[2], a[3]); break;
        case kArea: sw_set_draw_area(a[0], a[1], a[2], a[3]); break;
        case kFilter: sw_set_texture_filter(a[0]); break;
        case kPerspective:
            sw_set_perspective_triangle(a[0], static_cast<float>(a[1]) / 100, static_cast<float>(a[2]) / 100,
                                        static_cast<float>(a[3]) / 100);
            break;
        case kFlat: sw_draw_flat_triangle(a[0], a[1], a[2], a[3], a[4], a[5], u16(a[6])); break;
        case kGouraud:
            sw_draw_gouraud_triangle(a[0], a[1], u16(a[2]), a[3], a[4], u16(a[5]), a[6], a[7], u16(a[8]));
            break;
        case kTextured:
            sw_draw_textured_triangle(a[0], a[1], a[2], a[3], a[5], a[6], a[7], a[8], a[10], a[11], a[12], a[13],
                                      u16(a[15]), u16(a[16]), u16(a[17]));
            break;
        case kShadedTextured:
            sw_draw_shaded_textured_triangle(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11],
                                             a[12], a[13], a[14], u16(a[15]), u16(a[16]), u16(a[17]), a[18]);
            break;
        case kFlatRect: sw_draw_flat_rect(a[0], a[1], a[2], a[3], u16(a[4])); break;
        case kTexturedRect:
            sw_draw_textured_rect(a[0], a[1], a[2], a[3], a[4], a[5], u16(a[8]), u16(a[9]), u16(a[10]));
            break;
        case kScaledRect:
            sw_draw_textured_rect_scaled(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], u16(a[8]), u16(a[9]),
                                         u16(a[10]));
            break;
        case kLine: sw_draw_line(a[0], a[1], a[3], a[4], u16(a[2])); break;
        case kShadedLine: sw_draw_shaded_line(a[0], a[1], u16(a[2]), a[3], a[4], u16(a[5])); break;
        case kFill: sw_fill_rect(a[0], a[1], a[2], a[3], u16(a[4])); break;
        case kCopy: sw_copy_rect(a[0], a[1], a[2], a[3], a[4], a[5]); break;
        case kWrite: sw_vram_write(a[0], a[1], u16(a[2])); break;
        case kTransfer:
        case kWholeTransfer: {
            const bool whole = op.kind == kWholeTransfer;
            const int w = whole ? kW : a[2], h = whole ? kH : a[3];
            std::vector<uint16_t> px(static_cast<size_t>(w) * h);
            std::mt19937 rng(static_cast<unsigned>(a[4]));
            for (uint16_t& p : px) p = rng() % 4 == 0 ? 0 : static_cast<uint16_t>(rng());
            sw_vram_transfer_in(whole ? 0 : a[0], whole ? 0 : a[1], w, h, px.data());
            break;
        }
        case kReadout: {
            const int s = sw_renderer_scale();
            std::vector<uint32_t> px(static_cast<size_t>(a[2]) * s * a[3] * s);
            sw_render_display_hires(px.data(), a[2] * s * 4, a[0], a[1], a[2], a[3]);
            for (uint32_t p : px) g_readouts = (g_readouts ^ p) * 0x100000001B3u;
            break;
        }
        case kKinds: break;
    }
}

class SwFastPaths : public SwTest {
protected:
    void TearDown() override {
        gpu_sw::g_fast_paths = true;
        SwTest::TearDown();
    }

    // The state image after `ops` drawn from `start` with the fast paths on or off, then the hash of
    // the batch's readouts.
    std::vector<uint8_t> drawn(const std::vector<uint8_t>& start, const Op* ops, int count, bool fast) {
        EXPECT_EQ(sw_state_load(start.data(), start.size()), 1);
        gpu_sw::g_fast_paths = fast;
        g_readouts = 0;
        for (int i = 0; i < count; ++i) apply(ops[i]);
        gpu_sw::g_fast_paths = true;
        std::vector<uint8_t> img = image();
        for (int k = 0; k < 8; ++k) img.push_back(static_cast<uint8_t>(g_readouts >> (8 * k)));
        return img;
    }


    // Draws `ops` at `scale` over random texels (a quarter of them transparent) both ways, batch by
    // batch, each batch from the state the last left; fails at the first operation drawn
    // differently.
    void expect_drawn_alike(int scale, const std::vector<Op>& ops, unsigned texel_seed) {
        constexpr int kBatch = 100;
        reset(scale);
        std::mt19937 rng(texel_seed);
        std::vector<uint16_t> texels(static_cast<size_t>(kW) * kH);
        for (uint16_t& p : texels) p = rng() % 4 == 0 ? 0 : static_cast<uint16_t>(rng());
        sw_vram_transfer_in(0, 0, kW, kH, texels.data());
        std::vector<uint8_t> state = image();
        const int count = static_cast<int>(ops.size());
        for (int b = 0; b < count; b += kBatch) {
            const int n = std::min(kBatch, count - b);
            std::vector<uint8_t> fast = drawn(state, &ops[b], n, true);
            const std::vector<uint8_t> portable = drawn(state, &ops[b], n, false);
            if (fast != portable) {
                // The first operation of the batch after which the two differ.
                int k = 1;
                while (k < n && drawn(state, &ops[b], k, true) == drawn(state, &ops[b], k, false)) ++k;
                const Op& op = ops[b + k - 1];
                std::string args;
                for (int v : op.a) args += " " + std::to_string(v);
                FAIL() << "scale " << scale << ", operation " << b + k - 1 << " (" << kNames[op.kind] << args
                       << ") draws differently";
            }
            fast.resize(state.size());
            state = fast;
        }
    }
};

TEST_F(SwFastPaths, DrawWhatThePortableLoopsDrawAtEveryScale) {
    for (int scale = 1; scale <= 4; ++scale)
        expect_drawn_alike(scale, random_ops(1234u + static_cast<unsigned>(scale), 1600),
                           77u + static_cast<unsigned>(scale));
}

TEST_F(SwFastPaths, MagnifiedFourBitTexturesMatchThePortableLoops) {
    // Above scale 1 a 4-bit textured triangle with few texels for its pixels reads them from a table
    // worked out first: vertices within 120 x 120 VRAM pixels, texture coordinates within 40 texels
    // of a centre (some on the first or last texel), with and without a texture window and the mask
    // bits, modulated, shaded and raw, CLUTs up to the row's end.
    gpu_sw::TexDraw plain{};
    plain.tex.depth = 0;
    plain.mode.semi = -1;
    if (!gpu_sw::vector_textured_triangle(plain, false)) GTEST_SKIP() << "no vector kernels on this processor";
    std::mt19937 rng(4242);
    auto in = [&](int lo, int hi) { return static_cast<int>(lo + rng() % static_cast<unsigned>(hi - lo + 1)); };
    std::vector<Op> ops;
    for (int i = 0; i < 600; ++i) {
        Op op{};
        int* a = op.a;
        const int pick = in(0, 19);
        if (pick == 0) {
            op.kind = kWindow;
            a[0] = in(0, 1) ? static_cast<int>(rng() & 0xFFFFF) : 0;
        } else if (pick == 1) {
            op.kind = kModulation;
            a[0] = in(0, 255), a[1] = in(0, 255), a[2] = in(0, 255), a[3] = 0;
        } else if (pick == 2) {
            op.kind = kMask;
            a[0] = in(0, 1), a[1] = 0;
        } else {
            op.kind = pick % 2 ? kTextured : kShadedTextured;
            const int x = in(-20, 300), y = in(-20, 250), u = in(0, 255), v = in(0, 255), reach = in(1, 40);
            auto coord = [&](int base) {
                const int c = in(0, 5) == 0 ? (in(0, 1) ? 0 : 255) : base + in(-reach, reach);
                return std::clamp(c, 0, 255);
            };
            for (int k = 0; k < 15; k += 5)
                a[k] = x + in(0, 120), a[k + 1] = y + in(0, 120), a[k + 2] = coord(u), a[k + 3] = coord(v),
                a[k + 4] = static_cast<int>(rng() & 0xFFFFFF);
            a[15] = in(0, 63) * 16;
            a[16] = in(0, 511);
            a[17] = in(0, 15) | (in(0, 1) ? 16 : 0) | (in(0, 3) << 5);
            a[18] = in(0, 3) == 0;
        }
        ops.push_back(op);
    }
    for (int scale = 2; scale <= 4; ++scale) expect_drawn_alike(scale, ops, 91u + static_cast<unsigned>(scale));
}

TEST_F(SwFastPaths, GouraudSpansBetweenTheChannelExtremesMatchThePortableLoops) {
    // Spans whose end colours are 0 and 31 on every channel, both ways round, over wide rows that
    // the drawing area clips on both sides: the vector kernel leaves out the portable loop's clamp,
    // which only such spans could need.
    const int dark = 0, white = 0x7FFF, red = rgb(31, 0, 0), cyan = rgb(0, 31, 31);
    struct Case {
        const char* what;
        int v[9];  // x, y, 15-bit colour of each vertex
    };
    const Case cases[] = {
        {"dark to white", {-300, 0, dark, 700, 10, white, 200, 200, white}},
        {"white to dark", {-300, 0, white, 700, 10, dark, 200, 200, dark}},
        {"red to cyan, a sliver", {-500, 40, red, 900, 41, cyan, 900, 44, red}},
        {"every extreme", {0, 0, white, 1023, 300, dark, 5, 511, cyan}},
    };
    for (int scale = 1; scale <= 4; ++scale)
        for (const Case& c : cases) {
            reset(scale);
            Op ops[2]{};
            ops[0].kind = kArea;
            ops[0].a[0] = 3, ops[0].a[1] = 2, ops[0].a[2] = 637, ops[0].a[3] = 480;
            ops[1].kind = kGouraud;
            std::copy(std::begin(c.v), std::end(c.v), ops[1].a);
            const std::vector<uint8_t> start = image();
            EXPECT_TRUE(drawn(start, ops, 2, true) == drawn(start, ops, 2, false)) << c.what << " at scale " << scale;
        }
}

TEST_F(SwFastPaths, FillsLeftPendingDoNotOutliveTheSurface) {
    // A full-screen fill at scale 2 leaves its tiles pending; whatever replaces the surface whole
    // must not see them written later.
    static const std::vector<uint16_t> blue(static_cast<size_t>(kW) * kH, rgb(0, 0, 31));
    struct Case {
        const char* what;
        void (*replace)(const std::vector<uint8_t>& before);
        int scale_after;
        bool as_before;        // the image is the one from before the fill
        uint16_t every_pixel;  // else every pixel of the new surface
    };
    const Case cases[] = {
        {"a state load", [](const std::vector<uint8_t>& before) { sw_state_load(before.data(), before.size()); }, 2, true, 0},
        {"a scale change", [](const std::vector<uint8_t>&) { sw_renderer_set_scale(3); }, 3, false, 0},
        {"a whole-VRAM transfer", [](const std::vector<uint8_t>&) { sw_vram_transfer_in(0, 0, kW, kH, blue.data()); },
         2, false, rgb(0, 0, 31)},
    };
    for (const Case& c : cases) {
        reset(2);
        sw_draw_flat_rect(10, 10, 50, 50, rgb(31, 0, 0));
        const std::vector<uint8_t> before = image();
        sw_fill_rect(0, 0, kW, kH, rgb(0, 31, 0));
        c.replace(before);
        ASSERT_EQ(sw_renderer_scale(), c.scale_after) << c.what;
        if (c.as_before) {
            EXPECT_TRUE(image() == before) << c.what;
        } else {
            const std::vector<uint16_t> hr = hires();
            EXPECT_TRUE(std::all_of(hr.begin(), hr.end(), [&](uint16_t p) { return p == c.every_pixel; })) << c.what;
        }
    }
}

}  // namespace
