// hashed_names_test.cpp — parsing of Hashed-layout replacement names into keys, and the round trip
// with the canonical names the pack writes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/gpu/textures/hashed_pack_internal.h"

namespace {

// Checks the name parser from three sides: the fields it reads, the spellings it accepts and the
// names it refuses. Canonical names also go back through hashed_texture_format_name and must come
// out letter for letter. Most tests call parse, which presets the bytes of the key so that a
// refusal can be shown to write nothing, and compare whole keys with same_key. The names below
// carry no extension; a test appends the one it needs.
const std::string kP4 = "texupload-P4-0123456789ABCDEF-FEDCBA9876543210-64x256-0-0-256x256-P0-15";
const std::string kC16Page = "texpage-C16-00000000DEADBEEF-256x256-0-0-256x256";

// Fills the key with 0xA5 first, so a field the parser forgets to set doesn't pass for a zero. The
// parser's 1 or 0 goes out through result, and the key is returned in both cases.
HashedTextureKey parse(const std::string& name, int* result) {
    HashedTextureKey k;
    std::memset(&k, 0xA5, sizeof k);
    *result = hashed_texture_parse_name(name.c_str(), &k);
    return k;
}

// Compares field by field because any padding may differ between equal keys: parse leaves 0xA5
// there, a value-initialized key does not. A field added to the key must be added here too, or
// these tests stop noticing differences in it.
bool same_key(const HashedTextureKey& a, const HashedTextureKey& b) {
    return a.texture_hash == b.texture_hash && a.palette_hash == b.palette_hash && a.source_width == b.source_width &&
           a.source_height == b.source_height && a.offset_x == b.offset_x && a.offset_y == b.offset_y &&
           a.width == b.width && a.height == b.height && a.texture_page == b.texture_page && a.mode == b.mode &&
           a.semi_transparent == b.semi_transparent && a.palette_min == b.palette_min && a.palette_max == b.palette_max;
}

TEST(HashedNames, FieldsOfAPalettizedUploadName) {
    int r;
    const HashedTextureKey k = parse(kP4 + ".png", &r);
    // Fatal, since after a refusal the fields below would still hold the 0xA5 fill and only add
    // noise.
    ASSERT_EQ(r, 1);
    EXPECT_EQ(k.texture_page, 0);
    EXPECT_EQ(k.mode, 0);
    EXPECT_EQ(k.semi_transparent, 0);
    EXPECT_EQ(k.texture_hash, 0x0123456789ABCDEFull);
    EXPECT_EQ(k.palette_hash, 0xFEDCBA9876543210ull);
    // The source width counts 16-bit VRAM words and the width further down counts texels. P4 packs
    // four texels in a word, so 64 words span 64 * 4 = 256 texels.
    EXPECT_EQ(k.source_width, 64);
    EXPECT_EQ(k.source_height, 256);
    EXPECT_EQ(k.width, 256);
    EXPECT_EQ(k.height, 256);
    EXPECT_EQ(k.palette_min, 0);
    EXPECT_EQ(k.palette_max, 15);
}

TEST(HashedNames, LenientSpellingsGiveTheSameKey) {
    int r;
    const HashedTextureKey want = parse(kP4 + ".png", &r);
    ASSERT_EQ(r, 1);
    // The spellings vary what the key does not record: case of the hash digits, leading zeros and
    // the extension.
    const std::string spellings[] = {
        "texupload-P4-0123456789abcdef-fedcba9876543210-64x256-0-0-256x256-P0-15.png",
        kP4 + ".PNG",
        "texupload-P4-0123456789ABCDEF-FEDCBA9876543210-064x256-00-0-256x0256-P00-015.png",
        kP4,  // alias keys are written without an extension
        kP4 + ".x.webp",  // the last extension decides, the first dot ends the stem
    };
    for (const std::string& s : spellings) {
        const HashedTextureKey k = parse(s, &r);
        ASSERT_EQ(r, 1) << s;
        EXPECT_TRUE(same_key(k, want)) << s;
    }
}

TEST(HashedNames, CanonicalNamesRoundTrip) {
    // Several parts end right at or near the edge of their source: 1000 + 24 = 1024 and 500 + 12 =
    // 512 for STC16, and 2 + 250 = 252 of the 256 texels that 128 words hold in STP8.
    const std::string names[] = {
        kP4,
        kC16Page,
        "texupload-STP8-0000000000000001-0000000000000002-128x64-2-3-250x60-P5-200",
        "texpage-P4-AAAAAAAAAAAAAAAA-BBBBBBBBBBBBBBBB-64x256-4-8-16x16-P5-10",
        "texpage-STP8-1111111111111111-2222222222222222-128x256-0-0-256x256-P0-255",
        "texupload-STC16-FFFFFFFFFFFFFFFF-1024x512-1000-500-24x12",
    };
    for (const std::string& n : names) {
        int r;
        const HashedTextureKey k = parse(n + ".webp", &r);
        ASSERT_EQ(r, 1) << n;
        char buf[192];
        ASSERT_EQ(hashed_texture_format_name(&k, buf, sizeof buf), 1) << n;
        // The name was parsed with .webp and is compared without it, so the formatter must not
        // write an extension.
        EXPECT_EQ(std::string(buf), n);
        HashedTextureKey again{};
        ASSERT_EQ(hashed_texture_parse_name(buf, &again), 1);
        EXPECT_TRUE(same_key(again, k)) << n;
    }
}

TEST(HashedNames, FlagsAndModes) {
    int r;
    HashedTextureKey k = parse(kC16Page + ".jpg", &r);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(k.texture_page, 1);
    EXPECT_EQ(k.mode, 2);
    k = parse("texupload-STP8-0000000000000001-0000000000000002-16x16-0-0-32x16-P0-255.jpeg", &r);
    ASSERT_EQ(r, 1);
    // The ST prefix sets this flag alone; the mode is still that of plain P8.
    EXPECT_EQ(k.semi_transparent, 1);
    EXPECT_EQ(k.mode, 1);
}

TEST(HashedNames, RefusedNamesLeaveTheKeyUntouched) {
    // Where the remark names a rule, the rest of the name is meant to be valid, so that the
    // refusal can be traced to it. With offset 1 and width 252 the part ends at 253, inside the
    // 256 texels, and fails on alignment alone; "+4" would pass without its sign, as 4 + 252 =
    // 256.
    const std::string bad[] = {
        "texpage-C16-00000000DEADBEEF-128x256-0-0-128x256",                              // C16 page is 256 wide
        "texpage-P4-0123456789ABCDEF-FEDCBA9876543210-128x256-0-0-256x256-P0-15",       // P4 page is 64 wide
        "texupload-ST-0123456789ABCDEF-FEDCBA9876543210-64x256-0-0-256x256-P0-15",      // "ST" alone
        "texupload-P4-0123456789ABCDEF-FEDCBA9876543210-64x256-0-0-256x256-P0-16",      // P4 above 15
        "texupload-P4-0123456789ABCDEF-FEDCBA9876543210-64x256-0-0-256x256-P5-3",       // min above max
        "texupload-P8-0123456789ABCDEF-FEDCBA9876543210-64x256-0-0-128x256-P0-256",     // P8 above 255
        "texupload-P4-0123456789ABCDEF-FEDCBA9876543210-64x256-0-0-256x256-0-15",       // no capital P
        "texupload-C16-0123456789ABCDEF-FEDCBA9876543210-64x256-0-0-64x256-P0-0",       // C16 with 10 parts
        "texupload-P4-0123456789ABCDEF-64x256-0-0-256x256",                              // P4 with 7 parts
        "texupload-P4-0123456789ABCDEF--64x256-0-0-256x256-P0-15",                       // empty part
        "texupload-P4-0123456789ABCDE-FEDCBA9876543210-64x256-0-0-256x256-P0-15",       // 15 hash digits
        "texupload-P4-0123456789ABCDEF0-FEDCBA9876543210-64x256-0-0-256x256-P0-15",     // 17 digits
        "texupload-P4-0123456789ABCDEF-FEDCBA9876543210-64X256-0-0-256x256-P0-15",      // capital X
        "texupload-P4-0123456789ABCDEF-FEDCBA9876543210-64x0-0-0-256x256-P0-15",        // zero side
        "texupload-P4-0123456789ABCDEF-FEDCBA9876543210-64x256-1-0-252x256-P0-15",      // x not on 4 texels
        "texupload-P4-0123456789ABCDEF-FEDCBA9876543210-64x256-+4-0-252x256-P0-15",     // a sign
        "texupload-P4-0123456789ABCDEF-FEDCBA9876543210-64x256-0-0-256x256-P0-15.txt",  // not an image
        "TEXUPLOAD-P4-0123456789ABCDEF-FEDCBA9876543210-64x256-0-0-256x256-P0-15",      // case of the kind
        "vram-write-0123456789ABCDEF-64x256-0-0-256x256",
        "sub/texpage-C16-00000000DEADBEEF-256x256-0-0-256x256",
        "sub\\texpage-C16-00000000DEADBEEF-256x256-0-0-256x256",
        "texupload-C16-00000000DEADBEEF-65536x1-0-0-1x1",                                // out of 16 bits
        "",
    };
    for (const std::string& n : bad) {
        int r;
        const HashedTextureKey k = parse(n, &r);
        EXPECT_EQ(r, 0) << n;
        // Looking at raw bytes catches a parser that stores early parts before a later one turns
        // out bad.
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&k);
        for (size_t i = 0; i < sizeof k; ++i) ASSERT_EQ(bytes[i], 0xA5) << n;
    }
    HashedTextureKey k{};
    EXPECT_EQ(hashed_texture_parse_name(nullptr, &k), 0);
    EXPECT_EQ(hashed_texture_parse_name(kP4.c_str(), nullptr), 0);
}

TEST(HashedNames, LengthLimit) {
    // Leading zeros stretch a valid name to any length.
    const std::string head = "texupload-C16-00000000DEADBEEF-";
    const std::string tail = "1x1-0-0-1x1";
    // The head has 31 characters and the tail 11, so 150 zeros go in front of the source width,
    // which still reads as 1.
    const std::string fit = head + std::string(192 - head.size() - tail.size(), '0') + tail;
    ASSERT_EQ(fit.size(), 192u);
    HashedTextureKey k{};
    EXPECT_EQ(hashed_texture_parse_name(fit.c_str(), &k), 1);
    // One more zero leaves every value unchanged, so length is the only reason left to refuse the
    // name.
    const std::string over = head + "0" + fit.substr(head.size());
    ASSERT_EQ(over.size(), 193u);
    EXPECT_EQ(hashed_texture_parse_name(over.c_str(), &k), 0);
}

}  // namespace
