// hd_pack_test.cpp — the Numbered-layout pack: opening folders and keys, the upload index and its
// invalidation, and matching draws to replacements.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/gpu/textures/hd_texture_pack.h"
#include "runtime/gpu/textures/hd_texture_pack_internal.h"
#include "tests/hd_textures/hd_pack_fixture.h"
#include "tests/support/test_files.h"

using namespace hd_test;

namespace {

// Exercises the Numbered-layout pack through its C functions, on folders of small images written
// for each test. The first tests open a folder and look up keys; the later ones track uploads
// copied from a VRAM image, then cut, overwrite or match them. Matching needs a fixed order: the
// texture's hash has to be known before its file can be named, the pack is opened after that file
// exists, and the upload is tracked last. Some tests also read the pack's internal records,
// because ids, fragments and grid cells show the rules more exactly than a match result does.
struct PackOwner {
    HdTexturePack* pack = nullptr;
    std::string error;
    // A refused open leaves pack null, so this call also runs with a null pack.
    ~PackOwner() { hd_texture_pack_destroy(pack); }
    int open(const std::filesystem::path& root) {
        // Starts non-empty so that an empty error after a successful open shows that create wrote
        // the terminator itself.
        char err[256] = "x";
        const int r = hd_texture_pack_create(root.string().c_str(), &pack, err, sizeof err);
        error = err;
        return r;
    }
};

TEST(HdNumberedPack, FlatRootIndexesNamesStrictly) {
    TempDir dir;
    write_png(dir / "pack/a1b2c3d4-0.png", 4, 4);
    write_png(dir / "pack/AB-INDEX.PNG", 4, 4);
    // Each name breaks one rule: a third part, an empty CLUT part, nine hex digits, a non-hex
    // letter, and a wrong extension on a file whose contents are PNG.
    for (const char* ignored : {"ab-12-3.png", "ab-.png", "123456789-0.png", "x1-0.png", "1f-0.jpg"})
        write_png(dir / "pack" / ignored, 4, 4);
    PackOwner p;
    ASSERT_EQ(p.open(dir / "pack"), 1) << p.error;
    EXPECT_EQ(p.error, "");
    HdTexturePackInfo info;
    hd_texture_pack_get_info(p.pack, &info);
    // The five ignored files do not count here either; png_files counts the files whose names
    // parse as keys.
    EXPECT_EQ(info.png_files, 2u);
    EXPECT_EQ(info.replacements, 2u);
    EXPECT_EQ(info.hashes_ini_entries, 0u);
    HdTextureEntryInfo e;
    ASSERT_EQ(hd_texture_pack_lookup(p.pack, 0xA1B2C3D4, 0, &e), 1);
    EXPECT_STREQ(e.hashes_value, "");
    // The word "index" in the CLUT place is stored as 0xFFFFFFFF, and upper-case names are
    // accepted like lower-case ones.
    EXPECT_EQ(hd_texture_pack_lookup(p.pack, 0xAB, 0xFFFFFFFF, &e), 1);
    EXPECT_EQ(hd_texture_pack_lookup(p.pack, 0x1F, 0, &e), 0);
    EXPECT_EQ(hd_texture_pack_has_texture(p.pack, 0xAB), 1);
    EXPECT_EQ(hd_texture_pack_has_texture(p.pack, 0xAC), 0);
    EXPECT_NE(hd_texture_pack_identity(p.pack), 0u);
    // A null pack gives -1, which keeps it apart from 0 for a key that is not in the pack.
    EXPECT_EQ(hd_texture_pack_lookup(nullptr, 1, 1, &e), -1);
}

TEST(HdNumberedPack, IdentityIsFnv1aOfTheSortedKeys) {
    const struct {
        std::vector<const char*> files;
        uint32_t identity;
    } cases[] = {
        // Keys 0x000000AB'FFFFFFFF and 0x00000001'00000002, hashed smaller key first, low byte first.
        {{"ab-index.png", "1-2.png"}, 0x149BA4C9u},
        {{"1-2.png", "AB-Index.png", "01-00000002.png"}, 0x149BA4C9u},  // a duplicate adds no key
        {{"0b673991-5.png"}, 1u},                                       // its FNV-1a is 0
    };
    for (const auto& c : cases) {
        TempDir dir;
        for (const char* f : c.files) write_png(dir / "p" / f, 2, 2);
        PackOwner p;
        ASSERT_EQ(p.open(dir / "p"), 1) << p.error;
        EXPECT_EQ(hd_texture_pack_identity(p.pack), c.identity) << c.files[0];
    }
    // Zero is the answer for a null pack, which is why a real pack whose hash comes out as 0
    // reports 1, as in the last case above.
    EXPECT_EQ(hd_texture_pack_identity(nullptr), 0u);
}

TEST(HdNumberedPack, DuplicateKeysAreAmbiguousAndTheFirstPathStays) {
    TempDir dir;
    // Leading zeros do not matter: both names parse to texture 0xFF and CLUT 1.
    write_png(dir / "p/ff-0001.png", 4, 4);
    write_png(dir / "p/00ff-1.png", 4, 4);
    PackOwner p;
    ASSERT_EQ(p.open(dir / "p"), 1);
    HdTexturePackInfo info;
    hd_texture_pack_get_info(p.pack, &info);
    EXPECT_EQ(info.png_files, 2u);
    // An ambiguous key is taken out of the replacement count, and its lookup gives 2 instead of 1.
    EXPECT_EQ(info.replacements, 0u);
    EXPECT_EQ(info.ambiguous, 1u);
    EXPECT_EQ(hd_texture_pack_lookup(p.pack, 0xFF, 1, nullptr), 2);
    const auto& entry = p.pack->entries.at(hd_pack::make_key(0xFF, 1));
    // The path kept is the one that sorts first by name, although that file was written second.
    EXPECT_NE(entry.path.find("00ff-1.png"), std::string::npos);
}

TEST(HdNumberedPack, HashesIniValuesFromRootOrParent) {
    TempDir dir;
    // The file sits in the parent of the opened folder. Its lines cover a comment, a repeated key,
    // a carriage return, an empty value, a bad key and blanks around both key and value.
    dir.write("Hashes.ini", "[Hashes]\n# comment\nab-cd = first\r\nab-cd=second\nab-12=\nzz-1=bad\n  12-index = idx  \n");
    write_png(dir / "flat/ab-cd.png", 4, 4);
    write_png(dir / "flat/12-index.png", 4, 4);
    PackOwner p;
    ASSERT_EQ(p.open(dir / "flat"), 1);
    HdTextureEntryInfo e;
    ASSERT_EQ(hd_texture_pack_lookup(p.pack, 0xAB, 0xCD, &e), 1);
    // For a repeated key the last value wins.
    EXPECT_STREQ(e.hashes_value, "second");
    ASSERT_EQ(hd_texture_pack_lookup(p.pack, 0x12, 0xFFFFFFFF, &e), 1);
    EXPECT_STREQ(e.hashes_value, "idx");
    HdTexturePackInfo info;
    hd_texture_pack_get_info(p.pack, &info);
    // Two entries remain, ab-cd and 12-index: the repeated key counts once, and the lines with an
    // empty value or a bad key are dropped.
    EXPECT_EQ(info.hashes_ini_entries, 2u);
}

TEST(HdNumberedPack, NestedLayoutAndItsRefusals) {
    TempDir dir;
    dir.write("nested/Hashes.ini", "1-2=v\n");
    // The mixed-case folder name shows that the suffix is compared without regard to case.
    write_png(dir / "nested/Foo-Texture-Replacements/1-2.png", 4, 4);
    PackOwner ok;
    ASSERT_EQ(ok.open(dir / "nested"), 1) << ok.error;
    EXPECT_EQ(hd_texture_pack_lookup(ok.pack, 1, 2, nullptr), 1);

    dir.write("two/Hashes.ini", "");
    write_png(dir / "two/a-texture-replacements/1-2.png", 4, 4);
    // This second folder is empty, yet its name alone is enough to have the root refused.
    std::filesystem::create_directories(dir / "two/b-texture-replacements");
    dir.write("emptyrep/Hashes.ini", "");
    std::filesystem::create_directories(dir / "emptyrep/x-texture-replacements");
    std::filesystem::create_directories(dir / "bare");
    dir.write("afile", "x");
    const struct {
        const char* folder;
        const char* message;
    } cases[] = {
        {"two", "pack root must contain exactly one *-texture-replacements directory"},
        {"emptyrep", "replacement directory has no numeric PNGs"},
        {"bare", "no numeric PNGs or Hashes.ini + replacement directory found"},
        {"afile", "HD asset root is not a directory"},
        {"missing", "HD asset root is not a directory"},
    };
    for (const auto& c : cases) {
        PackOwner p;
        EXPECT_EQ(p.open(dir / c.folder), 0) << c.folder;
        EXPECT_EQ(p.error, c.message) << c.folder;
        // A null pack after each refusal means the caller has nothing to destroy.
        EXPECT_EQ(p.pack, nullptr);
    }
    char err[64];
    // The missing output pointer is reported ahead of the folder "x", which would otherwise give a
    // message of its own.
    EXPECT_EQ(hd_texture_pack_create("x", nullptr, err, sizeof err), 0);
    EXPECT_STREQ(err, "out_pack is null");
}

TEST(HdNumberedPack, Crc32AndClutHashes) {
    // Low byte first, 0x3231 feeds the bytes 0x31 and 0x32, the characters "12", so the four words
    // make the text's eight bytes.
    const uint16_t words[] = {0x3231, 0x3433, 0x3635, 0x3837};  // "12345678"
    EXPECT_EQ(hd_texture_crc32_words_le(words, 4), 0x9AE0DAAFu);
    EXPECT_EQ(hd_texture_crc32_words_le(nullptr, 4), 0u);
    Vram v;
    std::vector<uint16_t> clut;
    // The palette crosses the right edge: entries 0 to 7 lie in columns 1016 to 1023, entries 8 to
    // 15 in columns 0 to 7 of the same row. The hash has to wrap the same way to agree.
    for (uint32_t i = 0; i < 16; ++i) clut.push_back(v.at(1016 + i, 300) = uint16_t(0x100 + i));
    EXPECT_EQ(hd_texture_hash_clut(v.words.data(), v.words.size(), 1016, 300, 0), hd_texture_crc32_words_le(clut.data(), 16));
    // Depth 2 is direct colour and has no palette, so its hash is 0.
    EXPECT_EQ(hd_texture_hash_clut(v.words.data(), v.words.size(), 1016, 300, 2), 0u);
    // One word short of the full 1024 x 512 image is refused with 0, even though the palette
    // itself would fit.
    EXPECT_EQ(hd_texture_hash_clut(v.words.data(), v.words.size() - 1, 1016, 300, 0), 0u);
}

// A pack with one PNG; tracking does not depend on its keys.
struct IndexFixture : ::testing::Test {
    TempDir dir;
    PackOwner p;
    Vram v;
    void SetUp() override {
        write_png(dir / "p/1-0.png", 4, 4);
        ASSERT_EQ(p.open(dir / "p"), 1);
    }
    // Writes the words to VRAM and uploads the same words, so that the image and the tracked
    // record agree.
    uint32_t track(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint16_t seed) {
        const auto words = v.fill(x, y, w, h, seed);
        uint32_t hash = 0;
        // A non-fatal check, since fatal googletest assertions cannot be used in a function that
        // returns a value.
        EXPECT_EQ(hd_texture_pack_track_upload(p.pack, x, y, w, h, words.data(), words.size(), &hash), 1);
        return hash;
    }
    // Flattens each fragment to (x, y, w, h, src_x, src_y), so whole lists compare in one step,
    // order included.
    std::vector<std::array<uint32_t, 6>> fragments(size_t i) const {
        std::vector<std::array<uint32_t, 6>> out;
        for (const auto& f : p.pack->uploads.at(i).fragments) out.push_back({f.x, f.y, f.w, f.h, f.src_x, f.src_y});
        return out;
    }
};
using HdUploadIndex = IndexFixture;

TEST_F(HdUploadIndex, WrappedUploadSplitsIntoFourFragmentsInEveryCell) {
    // Columns run to 992 + 64 = 1056, 32 past the edge, and rows to 500 + 64 = 564, 52 past it.
    // That gives widths 32 and 32, heights 12 and 52, and source offsets that start where the
    // previous part ended.
    track(992, 500, 64, 64, 1);
    const std::vector<std::array<uint32_t, 6>> want = {
        {992, 500, 32, 12, 0, 0}, {0, 500, 32, 12, 32, 0}, {992, 0, 32, 52, 0, 12}, {0, 0, 32, 52, 32, 12}};
    EXPECT_EQ(fragments(0), want);
    const auto& b = p.pack->uploads[0].bounds;
    // The fragments touch all four corners, so their common bounds are the whole of VRAM and the
    // upload is listed in each grid cell.
    EXPECT_EQ((std::array<uint32_t, 4>{b.x, b.y, b.w, b.h}), (std::array<uint32_t, 4>{0, 0, 1024, 512}));
    for (const auto& cell : p.pack->cells) ASSERT_EQ(cell.size(), 1u);

    char text[512];
    EXPECT_EQ(hd_texture_pack_debug_uploads_at(p.pack, 992, 500, text, sizeof text), 1);
    EXPECT_NE(std::strstr(text, "\"rect\":[992,500,32,12],\"src\":[0,0],\"in_pack\":0"), nullptr) << text;
    // The point (500, 200) is inside the bounds but in no fragment, so being listed in a cell does
    // not count as covering a point.
    EXPECT_EQ(hd_texture_pack_debug_uploads_at(p.pack, 500, 200, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(hd_texture_pack_debug_uploads_at(p.pack, 992, 500, text, 20), 0);  // no partial object
    EXPECT_STREQ(text, "");
}

TEST_F(HdUploadIndex, InvalidationCutsPiecesInOrder) {
    track(0, 0, 64, 64, 1);
    // The hole spans 24 to 39 on both axes. Full-width strips above and below it come first, then
    // the 24-word pieces left and right of it; each piece keeps the source offset of its own
    // corner.
    hd_texture_pack_invalidate(p.pack, 24, 24, 16, 16);
    const std::vector<std::array<uint32_t, 6>> want = {
        {0, 0, 64, 24, 0, 0}, {0, 40, 64, 24, 0, 40}, {0, 24, 24, 16, 0, 24}, {40, 24, 24, 16, 40, 24}};
    EXPECT_EQ(fragments(0), want);
    // An empty rectangle, or one taller than the 512 rows, changes nothing.
    hd_texture_pack_invalidate(p.pack, 0, 0, 0, 10);
    hd_texture_pack_invalidate(p.pack, 0, 0, 10, 513);
    EXPECT_EQ(fragments(0), want);
}

TEST_F(HdUploadIndex, OverwrittenUploadIsForgottenAndIdsKeepGrowing) {
    track(100, 100, 64, 64, 1);
    track(100, 100, 64, 64, 2);
    // The second upload covers the first entirely, which leaves it without fragments, and a record
    // without fragments is dropped.
    ASSERT_EQ(hd_texture_pack_tracking_upload_count(p.pack), 1u);
    EXPECT_EQ(p.pack->uploads[0].id, 2u);
    const auto words = v.fill(0, 0, 8, 8, 3);
    // 8 x 9 needs 72 words and 64 are given, so the upload is refused.
    EXPECT_EQ(hd_texture_pack_track_upload(p.pack, 0, 0, 8, 9, words.data(), words.size(), nullptr), 0);
    EXPECT_EQ(hd_texture_pack_track_upload(p.pack, 0, 0, 1025, 1, words.data(), words.size(), nullptr), 0);
    // Refused uploads use up no id.
    EXPECT_EQ(p.pack->next_upload_id, 3u);
    // A reset drops the records but keeps the id counter, so the next upload gets 3 and ids from
    // before the reset are not reused.
    hd_texture_pack_reset_tracking(p.pack);
    EXPECT_EQ(hd_texture_pack_tracking_upload_count(p.pack), 0u);
    track(0, 0, 8, 8, 3);
    EXPECT_EQ(p.pack->uploads[0].id, 3u);
}

// A pack named for uploads made by the fixture: a 4-bit texture of 32 x 64 words at (640, 0) with
// its 16-entry palette at (0, 480), and the same texels drawn as 8-bit with an unnamed palette.
struct MatchFixture : ::testing::Test {
    TempDir dir;
    Vram v;
    std::vector<uint16_t> tex;
    uint32_t tex_hash = 0, clut_hash = 0;
    // Depth 0 holds four texels in a word, depth 1 two and depth 2 one, so the 32-word texture
    // spans u 0 to 127, 0 to 63 or 0 to 31.
    HdTextureDrawQuery query(uint8_t depth, uint8_t u0, uint8_t u1, uint8_t v0, uint8_t v1) const {
        return HdTextureDrawQuery{640, 0, depth, u0, u1, v0, v1, 0, 480, v.words.data(), v.words.size()};
    }
    void SetUp() override {
        tex = v.fill(640, 0, 32, 64, 5);
        // Fills 256 entries so that the 8-bit draws have a full palette; clut_hash takes in only
        // the first 16, the 4-bit size.
        for (uint32_t i = 0; i < 256; ++i) v.at(i, 480) = uint16_t(0x7000 + i);
        tex_hash = hd_texture_crc32_words_le(tex.data(), tex.size());
        clut_hash = hd_texture_hash_clut(v.words.data(), v.words.size(), 0, 480, 0);
    }
    // Kept apart from SetUp because a pack can be opened only after the hashes above have named
    // its file.
    void track(HdTexturePack* pack) {
        ASSERT_EQ(hd_texture_pack_track_upload(pack, 640, 0, 32, 64, tex.data(), tex.size(), nullptr), 1);
    }
};
using HdMatch = MatchFixture;

TEST_F(HdMatch, CoveredDrawMatchesWithItsOrigin) {
    write_png(dir / "p" / key_name(tex_hash, clut_hash), 8, 8);
    PackOwner p;
    ASSERT_EQ(p.open(dir / "p"), 1);
    HdTextureMatch m;
    // At four texels a word, u 8 to 71 reads words 642 to 657, and v 3 to 40 reads those rows. The
    // word (657, 40) is therefore the last one sampled.
    const HdTextureDrawQuery q = query(0, 8, 71, 3, 40);
    EXPECT_EQ(hd_texture_pack_match(p.pack, &q, &m), 0);  // nothing tracked yet
    track(p.pack);
    ASSERT_EQ(hd_texture_pack_match(p.pack, &q, &m), 1);
    EXPECT_EQ(m.texture_hash, tex_hash);
    EXPECT_EQ(m.clut_hash, clut_hash);
    EXPECT_EQ(m.upload_width, 32);
    EXPECT_EQ(m.upload_height, 64);
    // The origin is counted in words from the upload's corner: 642 - 640 = 2.
    EXPECT_EQ(m.origin_x, 2);  // u 8 lies in word 642
    EXPECT_EQ(m.origin_y, 3);
    // 15-bit draws of the same texels want a CLUT part of 0.
    const HdTextureDrawQuery q15 = query(2, 0, 31, 0, 10);
    EXPECT_EQ(hd_texture_pack_match(p.pack, &q15, &m), 0);
    // One word of the sampled area overwritten: no upload covers it all.
    hd_texture_pack_invalidate(p.pack, 657, 40, 1, 1);
    EXPECT_EQ(hd_texture_pack_match(p.pack, &q, &m), 0);
    // Ending at row 39 leaves the lost word outside the area, so the remaining fragments cover the
    // draw together and it matches again.
    const HdTextureDrawQuery q_short = query(0, 8, 71, 3, 39);
    EXPECT_EQ(hd_texture_pack_match(p.pack, &q_short, &m), 1);
    // A new upload over part of the area breaks the old one's coverage, and the new one is unknown.
    const auto other = v.fill(650, 10, 4, 4, 9);
    hd_texture_pack_track_upload(p.pack, 650, 10, 4, 4, other.data(), other.size(), nullptr);
    EXPECT_EQ(hd_texture_pack_match(p.pack, &q_short, &m), 0);
}

TEST_F(HdMatch, IndexFallbackAmbiguityAndInvalidQueries) {
    char index_name[32];
    std::snprintf(index_name, sizeof index_name, "%x-index.png", tex_hash);
    write_png(dir / "p" / index_name, 8, 8);
    PackOwner p;
    ASSERT_EQ(p.open(dir / "p"), 1);
    track(p.pack);
    HdTextureMatch m;
    const HdTextureDrawQuery q8 = query(1, 0, 63, 0, 63);  // palette named by no file
    ASSERT_EQ(hd_texture_pack_match(p.pack, &q8, &m), 1);
    // The match reports the key that was found, the index marker, and not the hash of the palette
    // in use.
    EXPECT_EQ(m.clut_hash, 0xFFFFFFFFu);
    const HdTextureDrawQuery q15 = query(2, 0, 31, 0, 10);
    EXPECT_EQ(hd_texture_pack_match(p.pack, &q15, &m), 0);  // direct colour never uses the index file
    // At two texels a word, u 250 to 255 reads words 765 to 767 and u 0 to 5 reads 640 to 642. The
    // upload ends at word 671, so the first range is uncovered.
    HdTextureDrawQuery wrap = query(1, 250, 5, 0, 3);  // u wraps: two word ranges per row
    EXPECT_EQ(hd_texture_pack_match(p.pack, &wrap, &m), 0);
    HdTextureDrawQuery bad = q8;
    // One word less than 1024 x 512 makes the query invalid, which gives -1 and not the 0 of a
    // plain miss.
    bad.vram_words = 524287;
    EXPECT_EQ(hd_texture_pack_match(p.pack, &bad, &m), -1);
    // Bits 7 and 8 of the page word hold the depth, and 3 is no valid depth.
    EXPECT_EQ(hd_texture_pack_match_draw(p.pack, 3 << 7, 0, 0, 0, 1, 0, 1, v.words.data(), v.words.size(), &m), -1);
    // Page 10 starts at word 10 * 64 = 640 and depth 1 is 8-bit, so this is the draw of q8 given
    // in register form.
    EXPECT_EQ(hd_texture_pack_match_draw(p.pack, uint16_t(10 | 1 << 7), 0, 480, 0, 63, 0, 63, v.words.data(),
                                         v.words.size(), &m),
              1);

    write_png(dir / "amb" / key_name(tex_hash, clut_hash), 8, 8);
    char dup[32];
    // Upper-case digits spell the same key under a second file name on a case-sensitive file
    // system.
    std::snprintf(dup, sizeof dup, "%X-%X.png", tex_hash, clut_hash);
    write_png(dir / "amb" / dup, 8, 8);
    PackOwner a;
    ASSERT_EQ(a.open(dir / "amb"), 1);
    track(a.pack);
    const HdTextureDrawQuery q4 = query(0, 0, 15, 0, 15);
    EXPECT_EQ(hd_texture_pack_match(a.pack, &q4, &m), 2);
    // An ambiguous result carries no path, so there is no file a caller could pick by mistake.
    EXPECT_EQ(m.path, nullptr);
}

TEST_F(HdMatch, TwoUploadsCoveringOneDrawAreAmbiguous) {
    write_png(dir / "p" / key_name(tex_hash, clut_hash), 8, 8);
    PackOwner p;
    ASSERT_EQ(p.open(dir / "p"), 1);
    track(p.pack);
    HdTextureMatch m;
    const HdTextureDrawQuery q = query(0, 0, 15, 0, 15);
    ASSERT_EQ(hd_texture_pack_match(p.pack, &q, &m), 1);
    // The same words again, at the same place through a second record, cannot be told apart.
    auto& uploads = p.pack->uploads;
    // The copy is pushed by hand because tracking the same rectangle again would drop the first
    // record.
    hd_pack::Upload twin = uploads[0];
    twin.id = p.pack->next_upload_id++;
    // The copied cell list belongs to the first record; it is cleared before the rebuild below
    // enters both records in the grid.
    twin.index_cells.clear();
    uploads.push_back(twin);
    hd_pack::upload_index_rebuild(*p.pack);
    EXPECT_EQ(hd_texture_pack_match(p.pack, &q, &m), 2);
}

TEST_F(HdMatch, MoreThanSixtyFourCandidatesStillMatch) {
    // 100 uploads of 2 x 2 words in the first grid cell; only the one at (30, 30) is named.
    std::vector<std::vector<uint16_t>> uploads;
    // The 2 x 2 blocks stand 16 to a row, so the last, i = 99, is at (6, 12). None of them reaches
    // (30, 30).
    for (uint16_t i = 0; i < 100; ++i) uploads.push_back(v.fill((i % 16) * 2, (i / 16) * 2, 2, 2, uint16_t(i + 1)));
    const auto named = v.fill(30, 30, 2, 2, 500);
    // The CLUT part is 0 because the draw below is 15-bit.
    write_png(dir / "p" / key_name(hd_texture_crc32_words_le(named.data(), named.size()), 0), 2, 2);
    PackOwner p;
    ASSERT_EQ(p.open(dir / "p"), 1);
    for (uint16_t i = 0; i < 100; ++i)
        ASSERT_EQ(hd_texture_pack_track_upload(p.pack, (i % 16) * 2, (i / 16) * 2, 2, 2, uploads[i].data(), 4, nullptr), 1);
    ASSERT_EQ(hd_texture_pack_track_upload(p.pack, 30, 30, 2, 2, named.data(), 4, nullptr), 1);
    // Guards the test itself: without more than 64 records in the cell, the match below would say
    // nothing about long candidate lists.
    ASSERT_GT(p.pack->cells[0].size(), 64u);
    HdTextureMatch m;
    const HdTextureDrawQuery q{0, 0, 2, 30, 31, 30, 31, 0, 0, v.words.data(), v.words.size()};
    ASSERT_EQ(hd_texture_pack_match(p.pack, &q, &m), 1);
    // Ids start at 1, so the upload tracked after the first hundred gets 101.
    EXPECT_EQ(m.upload_id, 101u);
    const HdTextureDrawQuery q_other{0, 0, 2, 0, 1, 0, 1, 0, 0, v.words.data(), v.words.size()};
    // The first upload covers this draw, but no file is named for its hash, so coverage alone is
    // not a match.
    EXPECT_EQ(hd_texture_pack_match(p.pack, &q_other, &m), 0);
}

}  // namespace
