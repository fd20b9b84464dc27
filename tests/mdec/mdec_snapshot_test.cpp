// The MDEC's machine-state section: loading, refusals that change nothing, the colour-decode age,
// and a decode that goes on identically after a save and a load.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/psx_cycles.h"
#include "runtime/devices/mdec.h"
#include "tests/mdec/mdec_stream.h"
#include "vessik_byte_order.h"

using namespace mdec_test;

namespace {

constexpr uint32_t kHeader = 340;

std::vector<uint8_t> save() {
    std::vector<uint8_t> s(mdec_snapshot_bytes());
    EXPECT_EQ(mdec_snapshot_write(s.data(), uint32_t(s.size())), s.size());
    return s;
}

std::vector<uint16_t> dc_macroblocks(int n) {
    std::vector<uint16_t> s;
    for (int b = 0; b < 6 * n; ++b) s.insert(s.end(), {uint16_t(1u << 10 | (b * 37 & 0x1FF)), kEnd});
    return s;
}

class MdecSnapshot : public ::testing::Test {
protected:
    void SetUp() override {
        psx_cycle_count = 50'000'000;
        mdec_init();
        upload_scale(dct_scale_table());
    }
};

TEST_F(MdecSnapshot, ABareSectionLoadsIdle) {
    // 340 bytes: version 2, no parameters, nothing queued, no colour decode.
    std::vector<uint8_t> s(kHeader, 0);
    vessik_put_le32(&s[0], 2);
    vessik_put_le64(&s[332], ~0ull);
    // The MDEC is busy first, with output queued, to show that the load replaces all of it.
    send(decode_command(kDepth24, false, false, 24));
    send_halfwords(dc_macroblocks(1));
    send(decode_command(kDepth24, false, false, 24));
    ASSERT_EQ(mdec_snapshot_validate(s.data(), uint32_t(s.size())), 1);
    ASSERT_EQ(mdec_snapshot_read(s.data(), uint32_t(s.size())), 1);
    MdecDebugState st{};
    mdec_debug_get_state(&st);
    EXPECT_EQ(st.busy, 0u);
    EXPECT_EQ(st.output_size, 0u);
    EXPECT_EQ(st.input_count, 0u);
    EXPECT_EQ(mdec_dma_read_ready(), 0);
    EXPECT_EQ(mdec_dma_write_ready(), 1);
    EXPECT_EQ(mdec_read(kControl) & 0x8000FFFFu, 0x8000FFFFu) << "nothing queued, no parameters missing";
    EXPECT_EQ(mdec_color_age_cycles(), -1);
    EXPECT_EQ(mdec_snapshot_bytes(), kHeader);
}

TEST_F(MdecSnapshot, RefusedSectionsChangeNothing) {
    // Decoded output partly read, and a scale command collecting its parameters meanwhile (the
    // register, unlike DMA, does not wait for the output).
    send(decode_command(kDepth15, true, false, 24));
    send_halfwords(dc_macroblocks(2));
    for (int i = 0; i < 10; ++i) mdec_read(kData);
    send(0x60000000);
    for (uint32_t w : {0x11112222u, 0x33334444u, 0x55556666u}) send(w);
    const std::vector<uint8_t> good = save();
    ASSERT_GT(good.size(), kHeader);

    struct Case {
        const char* what;
        size_t at;       // byte to patch (or SIZE_MAX)
        uint32_t value;  // 32-bit value put there
        int cut;         // bytes removed from the end
    };
    const Case cases[] = {
        {"version 0", 0, 0, 0},
        {"version 3", 0, 3, 0},
        {"input count above 0x400000", 324, 0x400001, 0},
        {"expected halfwords above 0x400000", 8, 0x400001, 0},
        {"output size above 0x800000", 328, 0x800001, 0},
        {"output position above the output size", 48, 0xFFFF, 0},
        {"one byte short of its payload", SIZE_MAX, 0, 1},
        {"shorter than the header", SIZE_MAX, 0, int(good.size()) - int(kHeader) + 1},
    };
    // The section changes on each case below; a fresh copy of the MDEC's state is compared each time.
    mdec_snapshot_read(good.data(), uint32_t(good.size()));
    const std::vector<uint8_t> before = save();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> s = good;
        if (c.at != SIZE_MAX) vessik_put_le32(&s[c.at], c.value);
        s.resize(s.size() - size_t(c.cut));
        EXPECT_EQ(mdec_snapshot_validate(s.data(), uint32_t(s.size())), 0);
        EXPECT_EQ(mdec_snapshot_read(s.data(), uint32_t(s.size())), 0);
        EXPECT_EQ(save(), before);
    }
    EXPECT_EQ(mdec_snapshot_validate(nullptr, 1000), 0);
    EXPECT_EQ(mdec_snapshot_read(nullptr, 1000), 0);
    EXPECT_EQ(save(), before);
    // Writing needs a buffer of the whole section.
    std::vector<uint8_t> small(before.size() - 1);
    EXPECT_EQ(mdec_snapshot_write(small.data(), uint32_t(small.size())), 0u);
    EXPECT_EQ(mdec_snapshot_write(nullptr, 1u << 20), 0u);
}

TEST_F(MdecSnapshot, ATableCommandCutShortByASectionTakesNothingStale) {
    // A decode leaves its halfwords in the input buffer; a section then restores a scale or
    // quantisation command that needs only one more word (two halfwords) to complete.
    send(decode_command(kDepth24, false, false, 64));
    send_halfwords(std::vector<uint16_t>(64, 0x7777));
    struct Case {
        const char* what;
        uint32_t command;
        size_t table_at;  // offset of the table in the section
        size_t table_bytes;
    };
    const Case cases[] = {
        {"scale", 0x60000000, 196, 128},
        {"quantisation, luma and chroma", 0x40000001, 68, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> s(kHeader, 0);
        vessik_put_le32(&s[0], 2);
        vessik_put_le32(&s[4], c.command);
        vessik_put_le32(&s[8], 2);  // expected halfwords
        s[64] = 1;       // busy
        vessik_put_le64(&s[332], ~0ull);
        ASSERT_EQ(mdec_snapshot_read(s.data(), uint32_t(s.size())), 1);
        send(0x00100008);  // halfwords 8 and 16
        const std::vector<uint8_t> after = save();
        std::vector<uint8_t> want(c.table_bytes, 0);
        if (c.command == 0x60000000) {
            want[0] = 1;      // entry 0: 8 >> 3
            want[2 * 8] = 2;  // entry 8 (halfword 1): 16 >> 3
        } else {
            want[0] = 8;  // luma bytes 0-3 from the two halfwords
            want[2] = 16;
        }
        EXPECT_EQ(std::vector<uint8_t>(after.begin() + long(c.table_at), after.begin() + long(c.table_at + c.table_bytes)),
                  want);
    }
}

TEST_F(MdecSnapshot, ColourDecodeAgeSurvivesALoad) {
    struct Case {
        const char* what;
        uint32_t version;
        int64_t age;         // stored
        uint64_t load_at;    // cycle count at the load
        int64_t want;        // mdec_color_age_cycles right after
    };
    const Case cases[] = {
        {"5,000 cycles, loaded much later", 2, 5000, 900'000'000, 5000},
        {"5,000 cycles, loaded at once", 2, 5000, 5000, 5000},
        {"none", 2, -1, 900'000'000, -1},
        {"older than the clock at the load: none", 2, 6000, 5000, -1},
        {"version 1 with 1000: none", 1, 1000, 900'000'000, -1},
        {"version 2 with 1000 is an age", 2, 1000, 900'000'000, 1000},
    };
    send(decode_command(kDepth24, false, false, 12));
    send_halfwords(dc_macroblocks(1));
    psx_cycle_count += 5000;
    std::vector<uint8_t> saved = save();
    EXPECT_EQ(mdec_color_age_cycles(), 5000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> s = saved;
        vessik_put_le32(&s[0], c.version);
        vessik_put_le64(&s[332], uint64_t(c.age));
        mdec_init();
        psx_cycle_count = c.load_at;
        ASSERT_EQ(mdec_snapshot_read(s.data(), uint32_t(s.size())), 1);
        EXPECT_EQ(mdec_color_age_cycles(), c.want);
    }
}

TEST_F(MdecSnapshot, ADecodeGoesOnAlikeAfterSaveAndLoad) {
    upload_quant(std::vector<uint8_t>(64, 2).data(), std::vector<uint8_t>(64, 3).data());
    const std::vector<uint16_t> stream = dc_macroblocks(3);
    const uint32_t command = decode_command(kDepth24, true, false, stream.size());
    const std::vector<uint32_t> words = as_words(stream);

    struct Case {
        const char* what;
        size_t words_before;  // parameter words sent before the save
        uint32_t reads_before;  // output words read before the save (after the decode)
    };
    const Case cases[] = {
        {"saved before the command", 0, 0},
        {"saved with half of the parameters", 9, 0},
        {"saved with output queued, part read", 18, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto run = [&](bool reload) {
            SetUp();
            upload_quant(std::vector<uint8_t>(64, 2).data(), std::vector<uint8_t>(64, 3).data());
            send(command);
            for (size_t i = 0; i < c.words_before; ++i) send(words[i]);
            std::vector<uint32_t> got;
            for (uint32_t r = 0; r < c.reads_before; ++r) got.push_back(mdec_read(kData));
            if (reload) {
                const std::vector<uint8_t> s = save();
                mdec_init();
                EXPECT_EQ(mdec_snapshot_read(s.data(), uint32_t(s.size())), 1);
                EXPECT_EQ(save(), s);
            }
            for (size_t i = c.words_before; i < words.size(); ++i) send(words[i]);
            while (mdec_dma_read_ready()) got.push_back(mdec_read(kData));
            return got;
        };
        const std::vector<uint32_t> straight = run(false);
        EXPECT_EQ(straight.size(), 3u * 768 / 4);
        EXPECT_EQ(run(true), straight);
    }
}

}  // namespace
