// The MDEC decoder: encoded pictures decode back at every depth, hand-worked values, stop reasons,
// output reads, the status word, DMA, movie activity, the kernels' self-check and the trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/psx_cycles.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/mdec_kernels.h"
#include "tests/mdec/mdec_stream.h"

using namespace mdec_test;

namespace {

constexpr uint64_t kStartCycle = 10'000'000;

uint8_t g_luma[64], g_chroma[64], g_ones[64];

class Mdec : public ::testing::Test {
protected:
    void SetUp() override {
        psx_cycle_count = kStartCycle;
        mdec_init();
        for (int k = 0; k < 64; ++k) {
            g_luma[k] = uint8_t(2 + k / 4);
            g_chroma[k] = uint8_t(3 + k / 3);
            g_ones[k] = 1;
        }
    }
    void TearDown() override { mdec_kernels_select(mdec_kernels_sse2()); }

    static void tables() {
        upload_scale(dct_scale_table());
        upload_quant(g_luma, g_chroma);
    }
    static uint32_t status() { return mdec_read(kControl); }
    static MdecDebugState state() {
        MdecDebugState s{};
        mdec_debug_get_state(&s);
        return s;
    }
};

// ---- Test pictures --------------------------------------------------------------------------------

// A smooth colour picture, `mbs` macroblocks side by side, kept away from the clamps.
Rgb picture_pixel(int x, int y) {
    return {128 + 45 * std::sin(x * 0.11) + 20 * std::cos(y * 0.07), 120 + 40 * std::cos((x + y) * 0.05),
            115 + 42 * std::sin(y * 0.09 - x * 0.03)};
}

std::vector<uint16_t> colour_stream(int mbs, uint32_t qscale) {
    std::vector<uint16_t> s;
    for (int m = 0; m < mbs; ++m) {
        Rgb px[256];
        for (int i = 0; i < 256; ++i) px[i] = picture_pixel(m * 16 + i % 16, i / 16);
        encode_macroblock(px, g_luma, g_chroma, qscale, s);
    }
    return s;
}

double grey_pixel(int block, int i) { return 128 + 70 * std::sin((block * 8 + i % 8) * 0.17) * std::cos(i / 8 * 0.3); }

std::vector<uint16_t> grey_stream(int blocks, uint32_t qscale) {
    std::vector<uint16_t> s;
    for (int b = 0; b < blocks; ++b) {
        double px[64];
        for (int i = 0; i < 64; ++i) px[i] = grey_pixel(b, i) - 128;
        encode_block(px, g_luma, qscale, s);
    }
    return s;
}

// ---- Decoding -----------------------------------------------------------------------------------

TEST_F(Mdec, EncodedPicturesDecodeBackAtEveryDepth) {
    struct Case {
        const char* what;
        uint32_t depth;
        bool is_signed, bit15;
        int tolerance;  // largest difference from the picture, per component
    };
    const Case cases[] = {
        {"24-bit", kDepth24, false, false, 6},      {"24-bit signed", kDepth24, true, false, 6},
        {"15-bit", kDepth15, false, false, 10},     {"15-bit signed, bit 15", kDepth15, true, true, 10},
        {"8-bit", kDepth8, false, false, 3},        {"8-bit signed", kDepth8, true, false, 3},
        {"4-bit", kDepth4, false, false, 12},       {"4-bit signed", kDepth4, true, false, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        tables();
        int worst = 0;
        if (c.depth == kDepth24 || c.depth == kDepth15) {
            const int mbs = 4;
            const std::vector<uint16_t> stream = colour_stream(mbs, 2);
            const std::vector<uint8_t> out = decode(stream, c.depth, c.is_signed, c.bit15);
            // An odd stream was padded with an end code, where a next Cr cannot start.
            EXPECT_EQ(state().decode_stop_reason, stream.size() % 2 ? 2u : 1u);
            const size_t mb_bytes = c.depth == kDepth24 ? 768 : 512;
            ASSERT_EQ(out.size(), mbs * mb_bytes);
            for (int m = 0; m < mbs; ++m) {
                for (int i = 0; i < 256; ++i) {
                    const Rgb want = picture_pixel(m * 16 + i % 16, i / 16);
                    int got[3];
                    if (c.depth == kDepth24) {
                        const uint8_t* p = &out[m * 768 + i * 3];
                        for (int ch = 0; ch < 3; ++ch) got[ch] = p[ch] ^ (c.is_signed ? 0x80 : 0);
                    } else {
                        const uint8_t* p = &out[m * 512 + i * 2];
                        const uint32_t v = (p[0] | p[1] << 8) ^ (c.is_signed ? 0x4210 : 0);
                        EXPECT_EQ((v & 0x8000) != 0, c.bit15) << "pixel " << i;
                        for (int ch = 0; ch < 3; ++ch) got[ch] = int((v >> (5 * ch)) & 31) * 8;
                    }
                    const double w[3] = {want.r, want.g, want.b};
                    for (int ch = 0; ch < 3; ++ch) worst = std::max(worst, int(std::lround(std::abs(got[ch] - w[ch]))));
                }
            }
        } else {
            const int blocks = 6;
            const std::vector<uint8_t> out = decode(grey_stream(blocks, 2), c.depth, c.is_signed);
            EXPECT_EQ(state().decode_stop_reason, 1u);
            const size_t block_bytes = c.depth == kDepth8 ? 64 : 32;
            ASSERT_EQ(out.size(), blocks * block_bytes);
            for (int b = 0; b < blocks; ++b) {
                for (int i = 0; i < 64; ++i) {
                    int got;
                    if (c.depth == kDepth8) {
                        got = c.is_signed ? int(int8_t(out[b * 64 + i])) + 128 : out[b * 64 + i];
                    } else {
                        const uint8_t byte = out[b * 32 + i / 2] ^ (c.is_signed ? 0x88 : 0);
                        got = ((i & 1) ? byte >> 4 : byte & 15) * 16;
                    }
                    worst = std::max(worst, int(std::lround(std::abs(got - grey_pixel(b, i)))));
                }
            }
        }
        EXPECT_LE(worst, c.tolerance);
    }
}

// DC-only blocks decode to flat blocks whose value the arithmetic gives by hand, with the game's
// scale table (row 0 = 0x5A82, 2896 after the shift), a luma DC step of 2 and a chroma DC step of 1:
//   luma 200:    DC 200·2·16 − 8 = 6392; pass 1 (6392·2896 + 0x4000) >> 15 = 565;
//                pass 2 (565·2896 + 0x4000) >> 15 = 50
//   luma −200:   −6392 → −565 → −50;   luma 400: 12792 → 1131 → 100;   luma 500: 15992 → 1413 → 125
//   chroma 160:  2552 → 226 → 20;       chroma −240: −3832 → −339 → −30
std::vector<uint16_t> dc_block(int level) { return {uint16_t(1u << 10 | (uint16_t(level) & 0x3FF)), kEnd}; }

void hand_worked_tables() {
    upload_scale(dct_scale_table());
    const std::vector<uint8_t> luma(64, 2), chroma(64, 1);
    upload_quant(luma.data(), chroma.data());
}

TEST_F(Mdec, HandWorkedMonochromeValues) {
    // Besides the values above, with a luma DC step of 2:
    //   level 66:   DC 66·64/2 − 8 = 2104 → (2104·2896 + 0x4000) >> 15 = 186 → 16 (2112 without the
    //               half step toward zero would give 187 → 17)
    //   level −438: −14016 + 8 = −14008 → −1238 → −109 (−14016 would give −1239 → −110)
    // and with a step of 8, level 300: 300·8·16 − 8 = 38392 is limited to 0x3FFF → 1448 → 128, which
    // the output limits to 127.
    struct Case {
        int level;
        uint8_t step;
        uint32_t depth;
        bool is_signed;
        uint8_t byte;
    };
    const Case cases[] = {
        {200, 2, kDepth8, false, 178},  {200, 2, kDepth8, true, 50},     {-200, 2, kDepth8, false, 78},
        {-200, 2, kDepth8, true, 0xCE}, {500, 2, kDepth8, false, 253},   {0, 2, kDepth8, false, 128},
        {66, 2, kDepth8, false, 144},   {-438, 2, kDepth8, true, 0x93},  {300, 8, kDepth8, false, 255},
        // 4-bit: min(15, (v + 136) >> 4) in both nibbles, XOR 0x88 when signed.
        {200, 2, kDepth4, false, 0xBB}, {200, 2, kDepth4, true, 0x33},   {-200, 2, kDepth4, false, 0x55},
        {-200, 2, kDepth4, true, 0xDD}, {500, 2, kDepth4, false, 0xFF},  {500, 2, kDepth4, true, 0x77},
    };
    upload_scale(dct_scale_table());
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level) + ", step " + std::to_string(c.step) + ", depth " +
                     std::to_string(c.depth) + (c.is_signed ? ", signed" : ""));
        const std::vector<uint8_t> luma(64, c.step);
        upload_quant(luma.data(), nullptr);
        const std::vector<uint8_t> out = decode(dc_block(c.level), c.depth, c.is_signed);
        ASSERT_EQ(out.size(), c.depth == kDepth8 ? 64u : 32u);
        for (uint8_t b : out) ASSERT_EQ(b, c.byte);
    }
}

TEST_F(Mdec, HandWorkedColourValues) {
    // Cr 20, Cb −30: red term (20·359 + 128) >> 8 = 28; green ((2640 & ~31) + (−3660 & ~7) + 128) >> 8 =
    // (2624 − 3664 + 128) >> 8 = −4; blue (−13620 + 128) >> 8 = −53. Per quadrant, plus 128:
    //   Y1  50: R 78 → 206, G 46 → 174, B −3 → 125       15-bit 26 | 22 << 5 | 16 << 10 = 0x42DA
    //   Y2 −50: R −22 → 106, G −54 → 74, B −103 → 25     15-bit 13 | 9 << 5 | 3 << 10 = 0x0D2D
    //   Y3   0: R 28 → 156, G −4 → 124, B −53 → 75       15-bit 20 | 16 << 5 | 9 << 10 = 0x2614
    //   Y4 100: R 128 clamps to 127 → 255, G 96 → 224, B 47 → 175   15-bit 31 | 28 << 5 | 22 << 10 = 0x5B9F
    std::vector<uint16_t> mb;
    for (int level : {160, -240, 200, -200, 0, 400}) {
        for (uint16_t h : dc_block(level)) mb.push_back(h);
    }
    struct Quadrant {
        uint8_t rgb[3];
        uint16_t px15;
    };
    const Quadrant q[4] = {{{206, 174, 125}, 0x42DA}, {{106, 74, 25}, 0x0D2D}, {{156, 124, 75}, 0x2614},
                           {{255, 224, 175}, 0x5B9F}};
    struct Case {
        uint32_t depth;
        bool is_signed, bit15;
    };
    hand_worked_tables();
    for (const Case c : {Case{kDepth24, false, false}, Case{kDepth24, true, false}, Case{kDepth15, false, false},
                         Case{kDepth15, false, true}, Case{kDepth15, true, false}, Case{kDepth15, true, true}}) {
        SCOPED_TRACE("depth " + std::to_string(c.depth) + (c.is_signed ? ", signed" : "") +
                     (c.bit15 ? ", bit 15" : ""));
        const std::vector<uint8_t> out = decode(mb, c.depth, c.is_signed, c.bit15);
        ASSERT_EQ(out.size(), c.depth == kDepth24 ? 768u : 512u);
        for (int i = 0; i < 16; ++i) {
            for (int j = 0; j < 16; ++j) {
                const Quadrant& w = q[(i / 8) * 2 + j / 8];
                if (c.depth == kDepth24) {
                    for (int ch = 0; ch < 3; ++ch) {
                        ASSERT_EQ(out[(i * 16 + j) * 3 + ch], w.rgb[ch] ^ (c.is_signed ? 0x80 : 0))
                            << "row " << i << " column " << j << " component " << ch;
                    }
                } else {
                    const uint16_t want = w.px15 ^ (c.is_signed ? 0x4210 : 0) ^ (c.bit15 ? 0x8000 : 0);
                    ASSERT_EQ(out[(i * 16 + j) * 2] | out[(i * 16 + j) * 2 + 1] << 8, want)
                        << "row " << i << " column " << j;
                }
            }
        }
    }
}

TEST_F(Mdec, BeforeAScaleTableEveryPixelIsFlatGrey) {
    // The scale table is all zero after init: every block decodes to 0, 128 after the offset.
    const std::vector<uint8_t> out = decode(colour_stream(1, 2), kDepth24);
    ASSERT_EQ(out.size(), 768u);
    for (uint8_t b : out) ASSERT_EQ(b, 128);
}

TEST_F(Mdec, WhereADecodeStops) {
    struct Case {
        const char* what;
        std::vector<uint16_t> stream;  // an even number of halfwords, as commands count words
        uint32_t macroblocks, reason, input_pos;
    };
    upload_scale(dct_scale_table());
    std::vector<uint16_t> mb;  // six DC-only blocks, 12 halfwords
    for (int b = 0; b < 6; ++b) {
        for (uint16_t h : dc_block(100 * b)) mb.push_back(h);
    }
    auto cat = [](std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<uint16_t> cr = dc_block(5), cb = dc_block(6);
    // Y4 with one AC code and no end code: the input ends inside it.
    const std::vector<uint16_t> open_y4 = cat(std::vector<uint16_t>(mb.begin(), mb.end() - 2), {0x0420, 0x0C05});
    const Case cases[] = {
        {"one whole macroblock", mb, 1, 1, 12},
        {"input ends after Cr: Cb cannot start", cat(mb, cr), 1, 3, 14},
        {"input ends after Cb: Y1 cannot start", cat(cat(mb, cr), cb), 1, 4, 16},
        {"end codes after the last macroblock: Cr cannot start", cat(mb, {kEnd, kEnd, kEnd, kEnd}), 1, 2, 16},
        {"input ends inside Y4: the codes read so far count", open_y4, 1, 1, 12},
        {"only end codes", {kEnd, kEnd}, 0, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> out = decode(c.stream, kDepth15);
        const MdecDebugState st = state();
        EXPECT_EQ(st.decode_macroblocks, c.macroblocks);
        EXPECT_EQ(st.decode_stop_reason, c.reason);
        EXPECT_EQ(st.decode_input_pos, c.input_pos);
        EXPECT_EQ(st.decode_input_end, c.stream.size());
        EXPECT_EQ(out.size(), 512u * c.macroblocks) << "a macroblock cut short outputs nothing";
    }
    // The same Y4 closed by an end code decodes alike.
    const std::vector<uint8_t> open = decode(open_y4, kDepth15);
    EXPECT_EQ(decode(cat(open_y4, {kEnd, kEnd}), kDepth15), open);
}

TEST_F(Mdec, EndCodesAndRunsPast63) {
    upload_scale(dct_scale_table());
    upload_quant(g_ones, g_ones);
    // The same picture with end codes between every block decodes the same.
    std::vector<uint16_t> plain = colour_stream(2, 1), padded;
    for (uint16_t h : plain) {
        padded.push_back(h);
        if (h == kEnd) padded.insert(padded.end(), {kEnd, kEnd});
    }
    const std::vector<uint8_t> want = decode(plain, kDepth24);
    EXPECT_EQ(decode(padded, kDepth24), want);
    EXPECT_EQ(state().decode_stop_reason, 2u) << "trailing end codes: Cr of a next macroblock cannot start";

    // A block may end without an end code when its run passes 63: the halfword is used up and the
    // next block starts right after it.
    std::vector<uint16_t> runs;
    for (int b = 0; b < 6; ++b) {
        runs.push_back(uint16_t(1u << 10 | 40));       // DC
        runs.push_back(uint16_t(61u << 10 | 7));        // k = 62
        runs.push_back(uint16_t(5u << 10 | 9));         // k = 68: past 63, ends the block
    }
    std::vector<uint16_t> ended;
    for (int b = 0; b < 6; ++b) ended.insert(ended.end(), {uint16_t(1u << 10 | 40), uint16_t(61u << 10 | 7), kEnd});
    const std::vector<uint8_t> by_end = decode(ended, kDepth24);
    EXPECT_EQ(decode(runs, kDepth24), by_end);
    EXPECT_EQ(state().decode_macroblocks, 1u);
    EXPECT_EQ(state().decode_blocks, 6u);
}

TEST_F(Mdec, QuantisationCommandsAndTheChromaCopy) {
    // Section offsets 68 and 132 hold the luma and chroma tables.
    auto tables_now = [](uint8_t luma[64], uint8_t chroma[64]) {
        std::vector<uint8_t> s(mdec_snapshot_bytes());
        ASSERT_EQ(mdec_snapshot_write(s.data(), uint32_t(s.size())), s.size());
        std::memcpy(luma, s.data() + 68, 64);
        std::memcpy(chroma, s.data() + 132, 64);
    };
    uint8_t l[64], c[64];
    tables_now(l, c);
    EXPECT_EQ(std::vector<uint8_t>(l, l + 64), std::vector<uint8_t>(64, 1)) << "both tables are all 1 after init";
    EXPECT_EQ(std::vector<uint8_t>(c, c + 64), std::vector<uint8_t>(64, 1));

    upload_quant(g_luma, g_chroma);  // bit 0 set: luma then chroma
    tables_now(l, c);
    EXPECT_EQ(std::memcmp(l, g_luma, 64), 0);
    EXPECT_EQ(std::memcmp(c, g_chroma, 64), 0);

    upload_quant(g_chroma, nullptr);  // bit 0 clear: the chroma table becomes a copy of the luma table
    tables_now(l, c);
    EXPECT_EQ(std::memcmp(l, g_chroma, 64), 0);
    EXPECT_EQ(std::memcmp(c, g_chroma, 64), 0);
}

TEST_F(Mdec, OutputReadsDrainAndThenUnderflow) {
    tables();
    send(decode_command(kDepth24, false, false, 12));
    std::vector<uint16_t> mb;
    for (int b = 0; b < 6; ++b) {
        for (uint16_t h : dc_block(50)) mb.push_back(h);
    }
    send_halfwords(mb);
    // 768 bytes are 192 words; the next read finds nothing queued.
    for (int w = 0; w < 192; ++w) {
        ASSERT_TRUE(mdec_dma_read_ready()) << "word " << w;
        mdec_read(kData);
    }
    EXPECT_FALSE(mdec_dma_read_ready());
    EXPECT_EQ(state().dma_read_underflows, 0u);
    EXPECT_EQ(mdec_read(kData), 0u);
    EXPECT_EQ(state().dma_read_underflows, 1u);
    EXPECT_EQ(state().dma_out_words, 193u);
    EXPECT_EQ(mdec_dma_read_word(), 0u);
    EXPECT_EQ(state().dma_read_underflows, 2u);
}

TEST_F(Mdec, StatusWord) {
    struct Case {
        const char* what;
        std::vector<uint32_t> data;  // words through the data register
        uint32_t control;            // control word written first
        uint32_t status;
    };
    const Case cases[] = {
        {"idle after init: nothing queued, 15-bit, block 4", {}, 0, 0x8604FFFF},
        {"DMA enables alone: in ready", {}, 0x60000000, 0x9604FFFF},
        // A decode of 3 words, one received: 4 halfwords missing → 2 words − 1. Busy; in ready.
        {"collecting a decode", {0x38000003, 0xFE00FE00}, 0x60000000, 0xB6040001},
        {"collecting a 24-bit signed decode", {0x34000002}, 0x40000000, 0xB5040001},
        // Both still take the output format of their command word.
        {"a decode of count 0 stays idle (24-bit)", {0x30000000}, 0, 0x8404FFFF},
        {"an unknown command is ignored (4-bit)", {0xE0000001}, 0, 0x8004FFFF},
        // One 24-bit DC-only macroblock queued (768 bytes): out ready, more than 0x80 queued.
        {"output queued", {0x30000006, 0xFE000400, 0xFE000400, 0xFE000400, 0xFE000400, 0xFE000400, 0xFE000400},
         0x60000000, 0x6C04FFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        if (c.control) mdec_write(kControl, c.control);
        for (uint32_t w : c.data) send(w);
        EXPECT_EQ(status(), c.status) << std::hex << status();
        EXPECT_EQ(state().last_status, c.status);
    }
}

TEST_F(Mdec, ControlResetKeepsTheTables) {
    tables();
    send(decode_command(kDepth24, true, false, 100));  // collecting
    send(0x12345678);
    mdec_write(kControl, 0x80000000);
    const MdecDebugState s = state();
    EXPECT_EQ(s.busy, 0u);
    EXPECT_EQ(s.input_count, 0u);
    EXPECT_EQ(s.output_depth, 3u);
    EXPECT_EQ(s.output_signed, 0u);
    EXPECT_EQ(status(), 0x8604FFFFu);
    // The tables survive: the reference picture still decodes.
    std::vector<uint16_t> stream = colour_stream(1, 2);
    const std::vector<uint8_t> after_reset = decode(stream, kDepth24);
    SetUp();
    tables();
    EXPECT_EQ(decode(stream, kDepth24), after_reset);
}

TEST_F(Mdec, DmaChannelsMoveWholeCommandsAndStopWhenTheyMust) {
    tables();
    const std::vector<uint16_t> stream = colour_stream(3, 2);
    std::vector<uint32_t> words = {decode_command(kDepth15, false, false, stream.size())};
    for (uint32_t w : as_words(stream)) words.push_back(w);
    words.push_back(0x60000000);  // a next command must wait until the output is read

    EXPECT_EQ(mdec_dma_write_ready(), 1);
    EXPECT_EQ(mdec_dma_write_words(words.data(), uint32_t(words.size())), words.size() - 1);
    EXPECT_EQ(mdec_dma_write_ready(), 0) << "output waits";
    EXPECT_EQ(state().decode_macroblocks, 3u);

    std::vector<uint32_t> out(400, 0xDEADBEEF);
    EXPECT_EQ(mdec_dma_read_words(out.data(), 100), 100u);
    EXPECT_EQ(mdec_dma_read_words(out.data() + 100, 300), 3u * 512 / 4 - 100) << "stops where the queue drains";
    EXPECT_EQ(out[384], 0xDEADBEEFu);
    EXPECT_EQ(mdec_dma_read_words(out.data(), 10), 0u);
    EXPECT_EQ(state().dma_read_underflows, 0u);
    EXPECT_EQ(state().dma_out_words, 384u);
    EXPECT_EQ(mdec_dma_write_ready(), 1);

    // The words read equal those of a register-fed decode.
    SetUp();
    tables();
    const std::vector<uint8_t> by_register = decode(stream, kDepth15);
    ASSERT_EQ(by_register.size(), 384u * 4);
    EXPECT_EQ(std::memcmp(by_register.data(), out.data(), by_register.size()), 0);

    // Word by word through channel 0 with a halfway readiness check.
    SetUp();
    tables();
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        ASSERT_EQ(mdec_dma_write_ready(), 1) << "word " << i;
        mdec_dma_write_word(words[i]);
    }
    EXPECT_EQ(state().decode_macroblocks, 3u);
}

// ---- Movie activity -------------------------------------------------------------------------------

TEST_F(Mdec, RecentlyActiveWindow) {
    struct Case {
        const char* what;
        int64_t after;  // cycles after the colour decode
        uint32_t frames;
        int active;
    };
    const Case cases[] = {
        {"at once", 0, 0, 1},
        {"level 8, exactly 8 × 338,688 + 169,344 cycles later", 2878848, 8, 1},
        {"level 8, one cycle later", 2878849, 8, 0},
        {"level 0, 169,344 cycles", 169344, 0, 1},
        {"level 0, one more", 169345, 0, 0},
        {"a decode in the future", -1, 30, 0},
    };
    EXPECT_EQ(mdec_recently_active(1000), 0) << "no colour decode yet";
    EXPECT_EQ(mdec_color_age_cycles(), -1);
    // Monochrome decodes do not count.
    decode(dc_block(3), kDepth8);
    EXPECT_EQ(mdec_recently_active(1000), 0);
    decode(colour_stream(1, 2), kDepth15);
    const uint64_t at = psx_cycle_count;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        psx_cycle_count = uint64_t(int64_t(at) + c.after);
        EXPECT_EQ(mdec_recently_active(c.frames), c.active);
        EXPECT_EQ(mdec_color_age_cycles(), c.after < 0 ? -1 : c.after);
    }
    EXPECT_GE(mdec_get_decode_count(), 2u);
}

// ---- Kernels --------------------------------------------------------------------------------------

TEST_F(Mdec, FastKernelsPassTheirSelfCheckAndDecodeLikeTheReference) {
    const MdecKernels* fast = mdec_kernels_sse2();
    if (!fast) GTEST_SKIP() << "no SSE2 on this host";
    EXPECT_EQ(mdec_fast_kernels_active(), 1) << "mdec_init kept the SSE2 kernels";
    EXPECT_EQ(mdec_kernels_select(fast), 1);

    // Encoded pictures (sparse rows, DC-only blocks, coarse quantisation) at every depth and form.
    for (uint32_t qscale : {0u, 1u, 8u, 40u}) {
        const std::vector<uint16_t> colour = colour_stream(3, qscale), grey = grey_stream(4, qscale);
        for (uint32_t depth : {kDepth4, kDepth8, kDepth15, kDepth24}) {
            for (int form = 0; form < 4; ++form) {
                SCOPED_TRACE("scale " + std::to_string(qscale) + ", depth " + std::to_string(depth) + ", form " +
                             std::to_string(form));
                const std::vector<uint16_t>& s = depth >= kDepth24 ? colour : grey;
                mdec_kernels_select(fast);
                SetUp();
                tables();
                const std::vector<uint8_t> a = decode(s, depth, form & 1, form & 2);
                mdec_kernels_select(mdec_kernels_reference());
                SetUp();
                tables();
                EXPECT_EQ(decode(s, depth, form & 1, form & 2), a);
            }
        }
    }
}

// The reference's transform with one bit flipped in one output value of one block in 64.
int g_broken_calls = 0;
void broken_idct(const int16_t coef[64], const int16_t scale[64], int16_t out[64]) {
    mdec_kernels_reference()->idct(coef, scale, out);
    if (++g_broken_calls % 64 == 0) out[17] ^= 1;
}

TEST_F(Mdec, KernelsThatDifferFallBackToTheReferenceWithOneLine) {
    MdecKernels broken = *mdec_kernels_reference();
    broken.name = "broken";
    broken.idct = broken_idct;
    testing::internal::CaptureStderr();
    EXPECT_EQ(mdec_kernels_select(&broken), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("vessik: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("broken"), std::string::npos) << err;
    EXPECT_EQ(mdec_kernels_active(), mdec_kernels_reference());
    EXPECT_EQ(mdec_fast_kernels_active(), 0);
    // Decoding goes on with the reference arithmetic.
    upload_scale(dct_scale_table());
    const int calls = g_broken_calls;
    const std::vector<uint8_t> out = decode(dc_block(400), kDepth8);
    EXPECT_EQ(g_broken_calls, calls);
    EXPECT_EQ(out, std::vector<uint8_t>(64, 178));  // level 400 with the DC step of 1 after init
}

// ---- Trace ----------------------------------------------------------------------------------------

TEST_F(Mdec, TraceRecordsWhatHappened) {
    upload_scale(dct_scale_table());
    mdec_debug_clear();
    mdec_write(kControl, 0xE0000000);  // reset with both DMA enables
    decode(dc_block(10), kDepth8);     // begin, done, decode done, drained
    mdec_read(kData);                  // underflow
    // The DMA controller's reports: a start with the RAM address, an end with the address and words.
    mdec_debug_dma_in_start(0x00012340);
    mdec_debug_dma_in_end(0x00012340, 7);
    mdec_debug_dma_out_start(0x00056780);
    mdec_debug_dma_out_end(0x00056780, 9);
    std::vector<MdecTraceEntry> e(16);
    const uint32_t n = mdec_debug_copy_events(0, 100, e.data(), uint32_t(e.size()));
    std::vector<std::string> kinds;
    for (uint32_t i = 0; i < n; ++i) kinds.push_back(mdec_trace_kind_name(e[i].kind));
    EXPECT_EQ(kinds, (std::vector<std::string>{"reset", "ctrl_write", "cmd_begin", "decode_done", "cmd_done",
                                                 "output_drained", "read_underflow", "dma_in_start", "dma_in_end",
                                                 "dma_out_start", "dma_out_end"}));
    EXPECT_EQ(e[3].macroblocks, 1u);
    EXPECT_EQ(e[6].underruns, 1u);
    EXPECT_EQ(e[7].value, 0x00012340u);
    EXPECT_EQ(e[8].value, 7u);
    EXPECT_EQ(e[9].value, 0x00056780u);
    EXPECT_EQ(e[10].value, 9u);
    EXPECT_EQ(state().dma_in_words, 7u) << "only the words moved in are counted";
    EXPECT_STREQ(mdec_trace_kind_name(0), "unknown");
    EXPECT_STREQ(mdec_trace_kind_name(12), "unknown");

    // The ring keeps the newest 4096: a window reaching below them starts at the oldest held.
    for (int i = 0; i < 5000; ++i) mdec_write(kControl, 0);
    const uint64_t total = mdec_debug_get_event_total();
    EXPECT_EQ(total, n + 5000u);
    std::vector<MdecTraceEntry> all(5000);
    EXPECT_EQ(mdec_debug_copy_events(0, ~0ull, all.data(), 5000), kMdecTraceEntries);
    EXPECT_EQ(all[0].sequence, total - kMdecTraceEntries);
    EXPECT_EQ(mdec_debug_copy_events(total - 3, total + 10, all.data(), 5000), 3u);
    EXPECT_EQ(all[2].sequence, total - 1);
    EXPECT_EQ(mdec_debug_copy_events(0, ~0ull, all.data(), 2), 2u);
    EXPECT_EQ(mdec_debug_copy_events(0, ~0ull, nullptr, 2), 0u);
}

}  // namespace
