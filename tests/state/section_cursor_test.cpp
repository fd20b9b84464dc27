// The section cursor: explicit little-endian fields whatever their type, one walk that counts,
// writes and reads, and a failure that sticks once a field does not fit.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/state/section_cursor.h"

namespace {

enum class Mode : uint16_t { kA = 0x0102, kB = 0xA0B0 };

struct Fields {
    uint8_t a = 0;
    int16_t b = 0;
    uint32_t c = 0;
    int64_t d = 0;
    bool e = false;
    Mode f = Mode::kA;
    uint8_t raw[3] = {};
};

void walk(SectionCursor& c, Fields& v) {
    c.field(v.a);
    c.field(v.b);
    c.field(v.c);
    c.field(v.d);
    c.field(v.e);
    c.field(v.f);
    c.bytes(v.raw, 3);
    c.skip(2);
}

TEST(SectionCursor, OneWalkCountsWritesAndReadsLittleEndian) {
    Fields in{0x11, -2, 0x01020304, -0x0102030405060708LL, true, Mode::kB, {7, 8, 9}};
    SectionCursor counter = SectionCursor::counter();
    walk(counter, in);
    ASSERT_EQ(counter.offset(), 1u + 2 + 4 + 8 + 1 + 2 + 3 + 2);
    EXPECT_TRUE(counter.ok());

    std::vector<uint8_t> b(counter.offset(), 0xEE);
    SectionCursor w = SectionCursor::writer(b.data(), uint32_t(b.size()));
    walk(w, in);
    ASSERT_TRUE(w.ok());
    const std::vector<uint8_t> expected = {0x11, 0xFE, 0xFF, 0x04, 0x03, 0x02, 0x01, 0xF8, 0xF8, 0xF9, 0xFA,
                                           0xFB, 0xFC, 0xFD, 0xFE, 0x01, 0xB0, 0xA0, 7,    8,    9,    0, 0};
    EXPECT_EQ(b, expected);

    Fields out;
    SectionCursor r = SectionCursor::reader(b.data(), uint32_t(b.size()));
    walk(r, out);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(out.a, in.a);
    EXPECT_EQ(out.b, in.b);
    EXPECT_EQ(out.c, in.c);
    EXPECT_EQ(out.d, in.d);
    EXPECT_EQ(out.e, in.e);
    EXPECT_EQ(out.f, in.f);
    EXPECT_EQ(std::vector<uint8_t>(out.raw, out.raw + 3), (std::vector<uint8_t>{7, 8, 9}));
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(SectionCursor, AFieldThatDoesNotFitFailsForGood) {
    uint8_t b[6] = {1, 2, 3, 4, 5, 6};
    SectionCursor w = SectionCursor::writer(b, 5);
    w.put_u32(0xAABBCCDD);
    w.put_u16(0x1122);  // one byte short: nothing of it is written
    w.put_u8(0x33);     // would fit, but the cursor has failed
    EXPECT_FALSE(w.ok());
    EXPECT_EQ(std::vector<uint8_t>(b, b + 6), (std::vector<uint8_t>{0xDD, 0xCC, 0xBB, 0xAA, 5, 6}));
    EXPECT_EQ(w.offset(), 7u) << "the offset still counts what was asked for";

    SectionCursor r = SectionCursor::reader(b, 5);
    EXPECT_EQ(r.get_u32(), 0xAABBCCDDu);
    EXPECT_EQ(r.get_u16(), 0u);
    EXPECT_EQ(r.get_u8(), 0u) << "a failed reader reads 0";
    EXPECT_FALSE(r.ok());
    uint8_t dst[2] = {9, 9};
    EXPECT_FALSE(r.get_bytes(dst, 1));
    EXPECT_EQ(dst[0], 9);

    SectionCursor none = SectionCursor::writer(nullptr, 100);
    none.put_u64(1);
    EXPECT_TRUE(none.ok()) << "no buffer: a counter";
    EXPECT_EQ(none.offset(), 8u);
}

}  // namespace
