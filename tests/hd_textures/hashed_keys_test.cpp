// hashed_keys_test.cpp — Hashed-layout keys (validity, canonical names, image extensions) and the
// VRAM, palette and snapshot hashes, checked against xxHash's own one-shot XXH3-64.
#include <gtest/gtest.h>

#include <xxhash.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/gpu/textures/hashed_pack_internal.h"
#include "tests/hd_textures/hd_pack_fixture.h"

using namespace hashed_pack;

namespace {

// XXH3-64 of halfwords written low byte first, in one call.
uint64_t reference_hash(const std::vector<uint16_t>& words) {
    // The bytes are split by hand so that the reference does not depend on the byte order of the
    // host.
    std::vector<uint8_t> bytes;
    for (uint16_t w : words) {
        bytes.push_back(uint8_t(w & 0xFF));
        bytes.push_back(uint8_t(w >> 8));
    }
    return XXH3_64bits(bytes.data(), bytes.size());
}

// source_w is in VRAM halfwords, while ox and w are in texels: a halfword holds 4 texels in mode 0
// (P4), 2 in mode 1 (P8) and 1 in mode 2 (C16).
HashedTextureKey upload_key(uint8_t mode, uint16_t source_w, uint16_t source_h, uint16_t ox, uint16_t oy, uint16_t w,
                            uint16_t h, uint8_t pmin = 0, uint8_t pmax = 0) {
    HashedTextureKey k{};
    k.texture_hash = 0xAB;
    // A C16 key with a palette hash is invalid, so mode 2 gets 0 here.
    k.palette_hash = mode == 2 ? 0 : 0x1234;
    k.source_width = source_w;
    k.source_height = source_h;
    k.offset_x = ox;
    k.offset_y = oy;
    k.width = w;
    k.height = h;
    k.mode = mode;
    k.palette_min = pmin;
    k.palette_max = pmax;
    return k;
}

HashedTextureKey page_key(uint8_t mode, uint16_t source_w) {
    // A page source is always 256 rows high. The palette range is the full one of the mode, 0..15
    // or 0..255, and 0..0 for C16.
    HashedTextureKey k = upload_key(mode, source_w, 256, 0, 0, 16, 16, 0, mode == 0 ? 15 : mode == 1 ? 255 : 0);
    k.texture_page = 1;
    return k;
}

TEST(HashedKeys, ValidityRules) {
    struct Case {
        const char* what;
        HashedTextureKey key;
        bool valid;
    };
    // The key is taken by value, so changing one field for a case leaves the shared base key as it
    // was.
    auto with = [](HashedTextureKey k, auto change) {
        change(k);
        return k;
    };
    const HashedTextureKey c16 = upload_key(2, 64, 32, 0, 0, 64, 32);
    // The horizontal cases turn on the texel count: a P4 source of 4 halfwords has 16 texels, so 4
    // + 8 = 12 fits and 4 + 16 = 20 does not. A page is 256 texels wide, hence 64, 128 or 256
    // halfwords by mode, and a part at 250 with width 16 ends at 266.
    const Case cases[] = {
        {"P4 offset x not a multiple of 4", upload_key(0, 4, 8, 2, 0, 8, 8, 0, 15), false},
        {"P4 offset 4, width 8 in 16 texels", upload_key(0, 4, 8, 4, 0, 8, 8, 0, 15), true},
        {"P4 offset 4, width 16 past 16 texels", upload_key(0, 4, 8, 4, 0, 16, 8, 0, 15), false},
        {"P4 width not a multiple of 4", upload_key(0, 4, 8, 0, 0, 6, 8, 0, 15), false},
        {"P8 odd offset", upload_key(1, 8, 8, 1, 0, 4, 8, 0, 255), false},
        {"rows past the source", upload_key(2, 64, 32, 0, 16, 64, 17), false},
        {"P8 page 128 wide", page_key(1, 128), true},
        {"P8 page 256 wide", page_key(1, 256), false},
        {"P4 page 64 wide", page_key(0, 64), true},
        {"C16 page 256 wide", page_key(2, 256), true},
        {"page 255 rows high", with(page_key(2, 256), [](auto& k) { k.source_height = 255; }), false},
        {"page part past texel 256", with(page_key(2, 256), [](auto& k) { k.offset_x = 250; }), false},
        {"C16 palette max 1", with(c16, [](auto& k) { k.palette_max = 1; }), false},
        {"C16 palette hash", with(c16, [](auto& k) { k.palette_hash = 5; }), false},
        {"P8 range 0..255", upload_key(1, 8, 8, 0, 0, 16, 8, 0, 255), true},
        {"P4 palette max 16", upload_key(0, 4, 8, 0, 0, 16, 8, 0, 16), false},
        {"palette max below min", upload_key(1, 8, 8, 0, 0, 16, 8, 7, 3), false},
        {"kind 2", with(c16, [](auto& k) { k.texture_page = 2; }), false},
        {"mode 3", with(c16, [](auto& k) { k.mode = 3; }), false},
        {"semi-transparent 2", with(c16, [](auto& k) { k.semi_transparent = 2; }), false},
        {"source 1024 x 512", upload_key(2, 1024, 512, 0, 0, 1024, 512), true},
        {"source 1025 wide", upload_key(2, 1025, 512, 0, 0, 1, 1), false},
        {"source 513 high", upload_key(2, 4, 513, 0, 0, 1, 1), false},
        {"source 0 wide", upload_key(2, 0, 4, 0, 0, 1, 1), false},
        {"width 0", upload_key(2, 4, 4, 0, 0, 0, 1), false},
        {"height 0", upload_key(2, 4, 4, 0, 0, 1, 0), false},
    };
    // Validity, the C formatter and stem have to agree on each key: an invalid one gives no name
    // by either route.
    for (const Case& c : cases) {
        EXPECT_EQ(valid_key(c.key), c.valid) << c.what;
        // kNameCapacity has to hold the name of each valid case, since a buffer that is too small
        // would also return 0.
        char buf[kNameCapacity];
        EXPECT_EQ(hashed_texture_format_name(&c.key, buf, sizeof buf), c.valid ? 1 : 0) << c.what;
        EXPECT_EQ(stem(c.key).empty(), !c.valid) << c.what;
    }
}

TEST(HashedKeys, CanonicalNames) {
    HashedTextureKey c16 = upload_key(2, 64, 32, 0, 0, 64, 32);
    // The flag puts ST directly before the mode. C16 names have neither a palette hash nor a
    // palette range.
    c16.semi_transparent = 1;
    EXPECT_EQ(stem(c16), "texupload-STC16-00000000000000AB-64x32-0-0-64x32");
    c16.semi_transparent = 0;
    EXPECT_EQ(stem(c16), "texupload-C16-00000000000000AB-64x32-0-0-64x32");

    // The values all differ, so a swapped field would show. The order is texture hash, palette
    // hash, source size, offset, part size, palette range.
    HashedTextureKey p4 = upload_key(0, 4, 8, 4, 2, 8, 6, 3, 7);
    p4.semi_transparent = 1;
    p4.texture_hash = 0xFEDCBA9876543210ull;
    // Hashes are written as 16 upper-case digits padded with zeros, so palette hash 0x1234 becomes
    // 0000000000001234; sizes and offsets are not padded.
    EXPECT_EQ(stem(p4), "texupload-STP4-FEDCBA9876543210-0000000000001234-4x8-4-2-8x6-P3-7");
    EXPECT_EQ(stem(page_key(1, 128)), "texpage-P8-00000000000000AB-0000000000001234-128x256-0-0-16x16-P0-255");

    char buf[kNameCapacity];
    ASSERT_EQ(hashed_texture_format_name(&p4, buf, sizeof buf), 1);
    EXPECT_EQ(std::string(buf), stem(p4));
}

TEST(HashedKeys, FormatNameRefusals) {
    HashedTextureKey key = upload_key(2, 64, 32, 0, 0, 64, 32);
    key.semi_transparent = 1;
    char small[10];
    // Filling the array first makes the terminator visible: without one, the string comparison
    // would run past the 10 bytes.
    std::memset(small, 'x', sizeof small);
    // A cut name still counts as failure, so callers must check the result and not just whether
    // the buffer holds text.
    EXPECT_EQ(hashed_texture_format_name(&key, small, sizeof small), 0);
    EXPECT_STREQ(small, "texupload");  // the first 9 characters

    // The old text shows whether a refusal empties the buffer or leaves the previous name in it.
    char buf[64] = "stale";
    EXPECT_EQ(hashed_texture_format_name(nullptr, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    // A null buffer or a capacity of 0 leaves nowhere to write even the terminator, so the call
    // just returns 0.
    EXPECT_EQ(hashed_texture_format_name(&key, nullptr, 64), 0);
    EXPECT_EQ(hashed_texture_format_name(&key, buf, 0), 0);
    // Mode 7 makes the key itself invalid; the buffer is large enough but must still end up empty.
    key.mode = 7;
    std::strcpy(buf, "stale");
    EXPECT_EQ(hashed_texture_format_name(&key, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
}

TEST(HashedKeys, ImageExtensions) {
    struct Case {
        const char* path;
        bool image;
    };
    // Only the last dot of the last path component counts, in any letter case. A bare .png has no
    // stem and is refused, and a folder called dir.png does not make its file an image.
    const Case cases[] = {
        {"a.png", true},       {"dir/A.PNG", true},   {"x.JpEg", true},      {"x.jpg", true},
        {"x.WEBP", true},      {"x.gif", false},      {"x.png.txt", false},  {"dir.png/x", false},
        {".png", false},       {"dir/.png", false},   {"x", false},          {"x.", false},
        {"x.pngx", false},     {"", false},           {"a/b.c/d.jpeg", true}, {"x.p\xC3\xA9g", false},
    };
    for (const Case& c : cases) EXPECT_EQ(image_extension(c.path), c.image) << c.path;
}

// A whole VRAM whose words are all different, with both bytes varying.
std::vector<uint16_t> patterned_vram() {
    std::vector<uint16_t> v(kVramWords);
    // The product repeats modulo 65536 after 65536 words, which is 64 rows. The second term adds 7
    // per row, so row 64 differs from row 0 by 448 and a hash taken from the wrong row shows.
    for (size_t i = 0; i < v.size(); ++i) v[i] = uint16_t(i * 40503u + (i >> 10) * 7);
    return v;
}

// Copies row after row without wrapping, so the rectangle has to lie inside VRAM; the caller uses
// it for accepted cases only.
std::vector<uint16_t> rect_words(const std::vector<uint16_t>& v, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    std::vector<uint16_t> out;
    for (uint32_t r = y; r < y + h; ++r)
        for (uint32_t c = x; c < x + w; ++c) out.push_back(v[size_t(r) * kVramW + c]);
    return out;
}

TEST(HashedHash, RectanglesAndTheirLimits) {
    const std::vector<uint16_t> v = patterned_vram();
    struct Case {
        uint32_t x, y, w, h;
        bool accepted;
    };
    // The pairs sit on both sides of the edges: 1000 + 24 = 1024 and 500 + 12 = 512 are accepted,
    // one more is not. Rectangles do not wrap here.
    const Case cases[] = {
        {1000, 0, 24, 4, true},  {1000, 0, 25, 4, false}, {0, 500, 8, 12, true}, {0, 500, 8, 13, false},
        {0, 0, 1024, 512, true}, {5, 5, 0, 3, false},     {5, 5, 3, 0, false},   {1023, 511, 1, 1, true},
    };
    for (const Case& c : cases) {
        const uint64_t h = hashed_texture_hash_rect(v.data(), v.size(), c.x, c.y, c.w, c.h);
        if (c.accepted)
            EXPECT_EQ(h, reference_hash(rect_words(v, c.x, c.y, c.w, c.h))) << c.x << "," << c.y << " " << c.w << "x" << c.h;
        else
            EXPECT_EQ(h, 0u) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
    // Coordinates count as 16-bit values.
    EXPECT_EQ(hashed_texture_hash_rect(v.data(), v.size(), 0x10005, 7, 0x20003, 2),
              hashed_texture_hash_rect(v.data(), v.size(), 5, 7, 3, 2));
    // The buffer must be the full VRAM: one word short is refused even though this rectangle lies
    // within the first four rows.
    EXPECT_EQ(hashed_texture_hash_rect(v.data(), kVramWords - 1, 0, 0, 4, 4), 0u);
    EXPECT_EQ(hashed_texture_hash_rect(nullptr, kVramWords, 0, 0, 4, 4), 0u);
}

TEST(HashedHash, HalfwordArrays) {
    const std::vector<uint16_t> v = patterned_vram();
    EXPECT_EQ(hashed_texture_hash_words_le(v.data(), kVramWords), reference_hash(v));
    // The count is checked before any reading: one halfword more than VRAM gives 0, and the vector
    // has no such word.
    EXPECT_EQ(hashed_texture_hash_words_le(v.data(), kVramWords + 1), 0u);
    // No halfwords is valid input and gives this fixed non-zero hash, with or without a pointer. A
    // null pointer with a count of 1 is an error and gives 0.
    EXPECT_EQ(hashed_texture_hash_words_le(nullptr, 0), 0x2D06800538D394C2ull);
    EXPECT_EQ(hashed_texture_hash_words_le(v.data(), 0), 0x2D06800538D394C2ull);
    EXPECT_EQ(hashed_texture_hash_words_le(nullptr, 1), 0u);
    // Low byte first, whatever the host: one halfword 0x1234 hashes the bytes 34 12.
    const uint16_t one = 0x1234;
    const uint8_t bytes[2] = {0x34, 0x12};
    EXPECT_EQ(hashed_texture_hash_words_le(&one, 1), XXH3_64bits(bytes, 2));
    // Counts around the 1024-halfword chunk.
    for (uint64_t n : {1023u, 1024u, 1025u, 3000u}) {
        // The sizes end just before, on and just after a chunk border, and 3000 ends inside the
        // third chunk (2 x 1024 + 952), so words lost or doubled at a border change the hash.
        const std::vector<uint16_t> part(v.begin(), v.begin() + long(n));
        EXPECT_EQ(hashed_texture_hash_words_le(v.data(), n), reference_hash(part)) << n;
    }
}

TEST(HashedHash, RectangleEqualsItsWords) {
    const std::vector<uint16_t> v = patterned_vram();
    // Columns 10 to 12 of rows 20 and 21.
    const std::vector<uint16_t> six = rect_words(v, 10, 20, 3, 2);
    ASSERT_EQ(six.size(), 6u);
    // The width and height do not enter the hash: 3 x 2 words hash like the flat list of six. The
    // key has to carry the sizes separately.
    EXPECT_EQ(hashed_texture_hash_rect(v.data(), v.size(), 10, 20, 3, 2), hashed_texture_hash_words_le(six.data(), 6));

    Source src;
    src.width = 4;
    src.height = 3;
    src.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // In the 4 x 3 source, the 2 x 2 part at (1, 1) takes 6, 7 from the second row and 10, 11 from
    // the third.
    const std::vector<uint16_t> inner = {6, 7, 10, 11};
    EXPECT_EQ(snapshot_hash(src, Rect{1, 1, 2, 2}), reference_hash(inner));
    // An empty part gives the hash of no words here, whereas hashed_texture_hash_rect answers 0
    // for an empty rectangle.
    EXPECT_EQ(snapshot_hash(src, Rect{1, 1, 2, 0}), 0x2D06800538D394C2ull);
}

// The query only points at the words of v, so the vector must outlive it. px and py are VRAM
// positions; the u and v bounds are inclusive texels within the page.
HdTextureDrawQuery draw(const std::vector<uint16_t>& v, uint8_t depth, uint16_t px, uint16_t py, uint8_t u0 = 0,
                        uint8_t u1 = 15, uint8_t v0 = 0, uint8_t v1 = 15) {
    HdTextureDrawQuery q{};
    q.texture_page_x = px;
    q.texture_page_y = py;
    q.depth = depth;
    q.u_min = u0;
    q.u_max = u1;
    q.v_min = v0;
    q.v_max = v1;
    q.vram = v.data();
    q.vram_words = v.size();
    return q;
}

TEST(HashedHash, DrawRectangles) {
    const std::vector<uint16_t> v = patterned_vram();
    const std::vector<uint16_t> short_vram(kVramWords - 1);
    struct Case {
        const char* what;
        HdTextureDrawQuery q;
        bool ok;
    };
    auto bad_u = draw(v, 0, 0, 0, 9, 8);
    auto bad_v = draw(v, 0, 0, 0, 0, 15, 9, 8);
    auto bad_depth = draw(v, 3, 0, 0);
    // A page spans 64, 128 or 256 halfwords at depth 0, 1 or 2 and must fit whole: at 960 the
    // 8-bit page would end at 1088, so it fails although the draw uses texels 0 to 15. The other
    // cases test the origin grid, reversed bounds, the depth and the VRAM size.
    const Case cases[] = {
        {"4-bit page at 960", draw(v, 0, 960, 0, 0, 255, 0, 255), true},
        {"8-bit page at 960", draw(v, 1, 960, 0), false},
        {"8-bit page at 896", draw(v, 1, 896, 0, 0, 255), true},
        {"15-bit page at 768", draw(v, 2, 768, 256, 0, 255, 0, 255), true},
        {"15-bit page at 832", draw(v, 2, 832, 0), false},
        {"page y 128", draw(v, 0, 0, 128), false},
        {"page x 32", draw(v, 0, 32, 0), false},
        {"page x 1024", draw(v, 0, 1024, 0), false},
        {"u max below u min", bad_u, false},
        {"v max below v min", bad_v, false},
        {"depth 3", bad_depth, false},
        {"VRAM one word short", draw(short_vram, 0, 0, 0), false},
    };
    for (const Case& c : cases) {
        Rect r{};
        EXPECT_EQ(query_rect(&c.q, &r), c.ok) << c.what;
    }
    Rect r{};
    // With 4 texels to a halfword, u 5 gives 64 + 5 / 4 = 65 and u 17 lies in halfword 17 / 4 = 4,
    // so four halfwords are touched. Rows run from 256 + 10 to 256 + 20, both included, which
    // makes 11.
    const HdTextureDrawQuery q = draw(v, 0, 64, 256, 5, 17, 10, 20);
    ASSERT_TRUE(query_rect(&q, &r));
    EXPECT_EQ(r.x, 65);
    EXPECT_EQ(r.y, 266);
    EXPECT_EQ(r.width, 4);  // texels 5..17 lie in halfwords 1..4
    EXPECT_EQ(r.height, 11);
    EXPECT_FALSE(query_rect(nullptr, &r));
}

TEST(HashedHash, PaletteOfADraw) {
    const std::vector<uint16_t> v = patterned_vram();
    // Hashes n words in a straight line from (x, y); a run past column 1023 goes on into the next
    // row.
    auto words_at = [&](uint32_t x, uint32_t y, uint32_t n) {
        return hashed_texture_hash_words_le(v.data() + size_t(y) * kVramW + x, n);
    };
    HashedTextureKey key{};
    // Starts from a cleared key each time, so nothing is carried over from the previous check.
    auto palette = [&](uint8_t mode, uint8_t pmin, uint8_t pmax, uint64_t hash) {
        key = HashedTextureKey{};
        key.mode = mode;
        key.palette_min = pmin;
        key.palette_max = pmax;
        key.palette_hash = hash;
        return key;
    };
    // Depth 1 is an 8-bit draw, whose full palette has 256 words.
    HdTextureDrawQuery q = draw(v, 1, 0, 0);
    q.clut_x = 896;
    q.clut_y = 300;
    // A full range at x 896 runs into the right edge: 128 words.
    EXPECT_TRUE(palette_matches(q, palette(1, 0, 255, words_at(896, 300, 128))));
    // From 896 there are 1024 - 896 = 128 words left in the row. A run of 255 would take words
    // from row 301, and a key hashed that way must not match.
    EXPECT_FALSE(palette_matches(q, palette(1, 0, 255, words_at(896, 300, 256 - 1))));
    EXPECT_FALSE(palette_matches(q, palette(1, 0, 200, words_at(896, 300, 201))));  // 896 + 200 > 1023
    q.clut_x = 0;
    // The same range fits when it starts at 0: entries 0 to 200 are 201 words. Cutting at the edge
    // is for the full range; a shorter one that does not fit is a miss.
    EXPECT_TRUE(palette_matches(q, palette(1, 0, 200, words_at(0, 300, 201))));

    // A reduced range hashes from the first palette entry on.
    q.depth = 0;
    q.clut_x = 32;
    EXPECT_TRUE(palette_matches(q, palette(0, 3, 7, words_at(32, 300, 5))));
    // Range 3..7 has 7 - 3 + 1 = 5 words, read from clut_x itself. The hash from 32 + 3 = 35 must
    // therefore fail.
    EXPECT_FALSE(palette_matches(q, palette(0, 3, 7, words_at(35, 300, 5))));
    // A 4-bit palette ends at entry 15, so a range up to 16 misses even with a hash of the right
    // words.
    EXPECT_FALSE(palette_matches(q, palette(0, 3, 16, words_at(32, 300, 14))));
    EXPECT_TRUE(palette_matches(q, palette(0, 0, 15, words_at(32, 300, 16))));

    // A CLUT x off the 16-word grid, or a row past the VRAM, misses every palette key.
    for (uint16_t x : {uint16_t(8), uint16_t(1030)}) {
        // 1030 is outside the row; the mask turns it into 6 so that the helper reads existing
        // words for the key.
        q.clut_x = x;
        q.depth = 0;
        EXPECT_FALSE(palette_matches(q, palette(0, 0, 15, words_at(x & 1023, 300, 16)))) << x;
        q.depth = 1;
        EXPECT_FALSE(palette_matches(q, palette(1, 0, 255, words_at(x & 1023, 300, 100)))) << x;
    }
    q.clut_x = 16;
    // Row 512 is the first one past VRAM. The key is hashed from row 0, so it would match if the
    // row wrapped. The depth is still 1 from the last turn of the loop.
    q.clut_y = 512;
    EXPECT_FALSE(palette_matches(q, palette(1, 0, 255, words_at(16, 0, 256))));

    // 15-bit draws read no palette.
    q.depth = 2;
    // The CLUT row is still 512 here and the draw matches all the same, so the palette position
    // plays no part. The key must have palette hash 0, as the next check shows.
    EXPECT_TRUE(palette_matches(q, palette(2, 0, 0, 0)));
    EXPECT_FALSE(palette_matches(q, palette(2, 0, 0, 7)));
}

}  // namespace
