// The section cursor: explicit little-endian fields whatever their type, one walk that counts,
// writes and reads, and a failure that sticks once a field does not fit; and the byte-order helpers
// the stored files' integers go through outside a cursor.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/state/section_cursor.h"
#include "vessik_byte_order.h"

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

// Word arrays move as put_u32 and get_u32 move single words; an array that does not fit fails the
// cursor and leaves the destination alone.
TEST(SectionCursor, WordArraysAreLittleEndianWords) {
    const uint32_t words[3] = {0x04030201u, 0x08070605u, 0xDDCCBBAAu};
    uint8_t b[14] = {};
    SectionCursor w = SectionCursor::writer(b, sizeof b);
    w.put_u8(0xEE);  // unaligned on purpose
    w.put_u32s(words, 3);
    EXPECT_TRUE(w.ok());
    EXPECT_EQ(std::vector<uint8_t>(b, b + 13),
              (std::vector<uint8_t>{0xEE, 1, 2, 3, 4, 5, 6, 7, 8, 0xAA, 0xBB, 0xCC, 0xDD}));

    SectionCursor r = SectionCursor::reader(b, 13);
    EXPECT_EQ(r.get_u8(), 0xEE);
    uint32_t back[3] = {};
    ASSERT_TRUE(r.get_u32s(back, 3));
    EXPECT_EQ(std::vector<uint32_t>(back, back + 3), std::vector<uint32_t>(words, words + 3));
    uint32_t untouched[1] = {7};
    EXPECT_FALSE(r.get_u32s(untouched, 1));
    EXPECT_EQ(untouched[0], 7u);
    EXPECT_FALSE(r.ok());

    SectionCursor huge = SectionCursor::writer(b, sizeof b);
    huge.put_u32s(words, 0x40000001u);  // more bytes than a u32 counts: fails, writes nothing past b
    EXPECT_FALSE(huge.ok());
}

// The stored files' integers: the byte-order helpers against their bytes, in both directions.
TEST(ByteOrder, EachWidthAndOrderAgainstItsBytes) {
    const uint8_t in[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(vessik_le16(in), 0x2301u);
    EXPECT_EQ(vessik_le32(in), 0x67452301u);
    EXPECT_EQ(vessik_le64(in), 0xEFCDAB8967452301ull);
    EXPECT_EQ(vessik_be16(in), 0x0123u);
    EXPECT_EQ(vessik_be32(in), 0x01234567u);
    EXPECT_EQ(vessik_be64(in), 0x0123456789ABCDEFull);

    auto bytes = [](auto put, auto v, size_t n) {
        std::vector<uint8_t> b(8, 0x5A);
        put(b.data(), v);
        return std::vector<uint8_t>(b.begin(), b.begin() + std::ptrdiff_t(n + 1));  // one past: untouched
    };
    using V = std::vector<uint8_t>;
    EXPECT_EQ(bytes(vessik_put_le16, uint16_t(0x2301), 2), (V{0x01, 0x23, 0x5A}));
    EXPECT_EQ(bytes(vessik_put_le32, 0x67452301u, 4), (V{0x01, 0x23, 0x45, 0x67, 0x5A}));
    EXPECT_EQ(bytes(vessik_put_le64, 0x0011223344556677ull, 7),
              (V{0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00}));
    EXPECT_EQ(bytes(vessik_put_be16, uint16_t(0x0123), 2), (V{0x01, 0x23, 0x5A}));
    EXPECT_EQ(bytes(vessik_put_be32, 0x01234567u, 4), (V{0x01, 0x23, 0x45, 0x67, 0x5A}));

    V appended;
    vessik_append_le16(appended, 0x2301);
    vessik_append_le32(appended, 0x67452301u);
    vessik_append_le64(appended, 0x0807060504030201ull);
    vessik_append_be32(appended, 0x01234567u);
    EXPECT_EQ(appended, (V{0x01, 0x23, 0x01, 0x23, 0x45, 0x67, 1, 2, 3, 4, 5, 6, 7, 8, 0x01, 0x23, 0x45, 0x67}));

    uint32_t words[2] = {};
    vessik_le32s(words, in, 2);
    EXPECT_EQ(words[0], 0x67452301u);
    EXPECT_EQ(words[1], 0xEFCDAB89u);
    uint8_t out[8] = {};
    vessik_put_le32s(out, words, 2);
    EXPECT_EQ(V(out, out + 8), V(in, in + 8));
}

}  // namespace
