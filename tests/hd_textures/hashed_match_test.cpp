// hashed_match_test.cpp — upload tracking and draw matching of Hashed-layout packs whose
// replacement files the tests name after the VRAM they put in place.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/gpu/textures/hashed_pack_internal.h"
#include "tests/hd_textures/hd_pack_fixture.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using namespace hashed_pack;

namespace {

// The order in a test matters: fill VRAM, write replacements named after its hashes, open the
// pack, track uploads, then match draws. The pack scans the files when it is created, so later
// files need another open.
struct TrackFixture : ::testing::Test {
    TempDir dir{"vessik-hashed-match"};
    hd_test::Vram vram;
    HashedTexturePack* pack = nullptr;
    void TearDown() override { hashed_texture_pack_destroy(pack); }

    void open(const std::string& config = "") {
        // An empty argument does not remove the config.yaml of an earlier open in the same test,
        // so those options stay in force.
        if (!config.empty()) dir.write("config.yaml", config);
        char err[256];
        hashed_texture_pack_destroy(pack);
        pack = nullptr;
        ASSERT_EQ(hashed_texture_pack_create(dir.path().string().c_str(), &pack, err, sizeof err), 1) << err;
    }
    // Reads VRAM as it is at the call; take the hash before a test changes the words.
    uint64_t hash_of(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
        return hashed_texture_hash_rect(vram.words.data(), vram.words.size(), x, y, w, h);
    }
    // A replacement file for `key`, named canonically (or with a prefix such as a subfolder).
    void replacement(const HashedTextureKey& key, const std::string& folder = "") {
        // stem gives an empty string for an invalid key, so a mistake in a test's key stops here
        // and does not create a file called just .png.
        const std::string name = stem(key);
        ASSERT_FALSE(name.empty());
        hd_test::write_png(dir / "replacements" / folder / (name + ".png"), 4, 4);
    }
    // Tracks the words VRAM holds at this moment, so the fill has to come first.
    int upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
        return hashed_texture_pack_track_upload(pack, x, y, w, h, vram.words.data(), vram.words.size());
    }
    // The CLUT position stays at (0, 0); tests with palettized textures set it themselves. The
    // query points at the fixture's VRAM and so sees later changes.
    HdTextureDrawQuery draw(uint16_t px, uint16_t py, uint8_t depth, uint8_t u0, uint8_t u1, uint8_t v0, uint8_t v1) {
        HdTextureDrawQuery q{};
        q.texture_page_x = px;
        q.texture_page_y = py;
        q.depth = depth;
        q.u_min = u0;
        q.u_max = u1;
        q.v_min = v0;
        q.v_max = v1;
        q.vram = vram.words.data();
        q.vram_words = vram.words.size();
        return q;
    }
    int match(const HdTextureDrawQuery& q, int semi, std::vector<HashedTextureMatch>& out, size_t capacity = 64) {
        out.assign(capacity, HashedTextureMatch{});
        // 99 is a marker: if the call did not set the count, the resize below would leave 99
        // elements and the size checks would fail.
        size_t count = 99;
        const int r = hashed_texture_pack_match_parts(pack, &q, semi, out.data(), capacity, &count);
        out.resize(count);
        return r;
    }
};

// Describes an upload replaced as a whole: the part has the size of the source, the offsets are 0
// and the palette fields stay 0, as C16 requires.
HashedTextureKey c16_upload(uint64_t hash, uint16_t w, uint16_t h) {
    HashedTextureKey k{};
    k.texture_hash = hash;
    k.source_width = w;
    k.source_height = h;
    k.width = w;
    k.height = h;
    k.mode = 2;
    return k;
}

using HashedMatch = TrackFixture;
using HashedSource = TrackFixture;

TEST_F(HashedMatch, UploadEntryCoversTheDraw) {
    vram.fill(64, 0, 16, 16, 7);
    replacement(c16_upload(hash_of(64, 0, 16, 16), 16, 16));
    open();
    ASSERT_EQ(upload(64, 0, 16, 16), 1);
    std::vector<HashedTextureMatch> m;
    // Draws u 2..13 and v 1..14, bounds included, so 12 x 14 texels of the 16 x 16 upload are
    // covered.
    const HdTextureDrawQuery q = draw(64, 0, 2, 2, 13, 1, 14);
    ASSERT_EQ(match(q, 0, m), 1);
    ASSERT_EQ(m.size(), 1u);
    // Entry numbers start at 1: entry 1 is entries[0], as the path check below confirms.
    EXPECT_EQ(m[0].entry, 1u);
    // The origin is where the replaced part begins in the page, not where the draw begins; the
    // covered fields hold the part that the draw uses.
    EXPECT_EQ(m[0].origin_x, 0);
    EXPECT_EQ(m[0].covered_x, 2);
    EXPECT_EQ(m[0].covered_width, 12);
    EXPECT_EQ(m[0].covered_height, 14);
    EXPECT_STREQ(m[0].path, pack->entries[0].file.c_str());
    // Matching marks the source as drawn, which later keeps adjoining uploads from being merged
    // into it.
    EXPECT_TRUE(pack->uploads[0].source->drawn);
    HashedTextureMatch one{};
    EXPECT_EQ(hashed_texture_pack_match_draw(pack, &q, 0, &one), 1);
    EXPECT_EQ(one.entry, 1u);
    // The repeat is answered from the cache; a semi-transparent draw is asked separately.
    EXPECT_EQ(pack->match_cache.size(), 1u);
    ASSERT_EQ(match(q, 1, m), 1);
    EXPECT_EQ(pack->match_cache.size(), 2u);
    // Other texels in the same upload are still the console's, and another draw matches nothing.
    vram.at(64, 0) ^= 1;
    ASSERT_EQ(upload(64, 0, 16, 16), 1);  // a new upload with other words
    // The same query was answered with 1 before, so this also proves that the new upload made the
    // cached answer void.
    EXPECT_EQ(match(q, 0, m), 0);
    EXPECT_TRUE(m.empty());
}

TEST_F(HashedMatch, ArgumentsAndMalformedQueries) {
    open();
    std::vector<HashedTextureMatch> m;
    HdTextureDrawQuery q = draw(64, 0, 2, 10, 5, 0, 0);  // u_max below u_min
    // A malformed draw is simply no match (0), and it is not put in the cache.
    EXPECT_EQ(match(q, 0, m), 0);
    EXPECT_TRUE(pack->match_cache.empty());
    size_t count = 5;
    // Bad arguments give -1 instead. The count is still set to 0 where there is one, so a caller
    // cannot read an old value.
    EXPECT_EQ(hashed_texture_pack_match_parts(pack, &q, 0, nullptr, 1, &count), -1);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(hashed_texture_pack_match_parts(pack, &q, 0, nullptr, 0, nullptr), -1);
    EXPECT_EQ(hashed_texture_pack_match_parts(nullptr, &q, 0, nullptr, 0, &count), -1);
    HashedTextureMatch one;
    EXPECT_EQ(hashed_texture_pack_match(pack, nullptr, &one), -1);
    EXPECT_EQ(hashed_texture_pack_match(pack, &q, nullptr), -1);
}

TEST_F(HashedMatch, SemiTransparencyVariants) {
    vram.fill(128, 0, 8, 8, 3);
    // A copy that differs in the flag alone: both keys carry the same texture hash and compete for
    // the same upload.
    HashedTextureKey plain = c16_upload(hash_of(128, 0, 8, 8), 8, 8), st = plain;
    st.semi_transparent = 1;
    replacement(st);
    open();
    ASSERT_EQ(upload(128, 0, 8, 8), 1);
    std::vector<HashedTextureMatch> m;
    const HdTextureDrawQuery q = draw(128, 0, 2, 0, 7, 0, 7);
    ASSERT_EQ(match(q, 0, m), 1);  // only the "ST" one exists: an opaque draw still gets it
    EXPECT_EQ(m[0].key.semi_transparent, 1);
    replacement(plain);
    // The new pack picks up the second file but starts without tracked uploads, so the upload has
    // to be repeated.
    open();
    ASSERT_EQ(upload(128, 0, 8, 8), 1);
    for (int semi : {0, 1}) {
        ASSERT_EQ(match(q, semi, m), 1) << semi;
        ASSERT_EQ(m.size(), 1u) << semi;
        // With both files present, each kind of draw gets its own variant; the other one is just a
        // fallback.
        EXPECT_EQ(m[0].key.semi_transparent, semi);
    }
}

TEST_F(HashedMatch, AmbiguousEntryGivesTwo) {
    vram.fill(0, 0, 8, 8, 5);
    const HashedTextureKey k = c16_upload(hash_of(0, 0, 8, 8), 8, 8);
    // The same file name in two folders gives one entry with two candidate files.
    replacement(k, "a");
    replacement(k, "b");
    open();
    ASSERT_EQ(upload(0, 0, 8, 8), 1);
    std::vector<HashedTextureMatch> m;
    // The result 2 reports a match that cannot be settled, and no parts come with it.
    EXPECT_EQ(match(draw(0, 0, 2, 0, 7, 0, 7), 0, m), 2);
    EXPECT_TRUE(m.empty());
    // An ambiguous entry cannot be decoded either, so the request is refused.
    EXPECT_EQ(hashed_texture_pack_request_decode(pack, 1, 0), -1);
}

TEST_F(HashedMatch, ReducedPaletteRangeStartsAtTheFirstClutWord) {
    vram.fill(0, 256, 16, 16, 11);  // a P4 texture 64 texels wide
    vram.fill(0, 480, 32, 1, 40);   // palettes
    HashedTextureKey k{};
    k.mode = 0;
    k.texture_hash = hash_of(0, 256, 16, 16);
    // Entries 5..10 are 10 - 5 + 1 = 6 words, and they are taken from clut_x 16, not from 16 + 5.
    k.palette_hash = hashed_texture_hash_words_le(&vram.at(16, 480), 6);  // 6 words from clut_x
    k.source_width = 16;
    k.source_height = 16;
    // The width is in texels: 16 halfwords of 4 texels each make 64.
    k.width = 64;
    k.height = 16;
    k.palette_min = 5;
    k.palette_max = 10;
    replacement(k);
    open();
    ASSERT_EQ(upload(0, 256, 16, 16), 1);
    std::vector<HashedTextureMatch> m;
    HdTextureDrawQuery q = draw(0, 256, 0, 0, 63, 0, 15);
    q.clut_x = 16;
    q.clut_y = 480;
    EXPECT_EQ(match(q, 0, m), 1);
    q.clut_x = 0;  // another palette
    EXPECT_EQ(match(q, 0, m), 0);
    // Off a 16-word boundary no palettized entry ever matches, whatever the words.
    vram.fill(8, 481, 16, 1, 0);
    // Puts the same six words at column 8, so their hash equals the key's and the position is the
    // sole reason for the miss.
    for (int i = 0; i < 6; ++i) vram.at(8 + i, 481) = vram.at(16 + i, 480);
    q.clut_x = 8;
    q.clut_y = 481;
    EXPECT_EQ(match(q, 0, m), 0);
}

TEST_F(HashedMatch, PagePartsFirstThenLargerRegions) {
    // A C16 page at (256, 0) and two uploads inside it.
    vram.fill(256, 0, 256, 256, 2);
    HashedTextureKey page{};
    page.texture_page = 1;
    page.mode = 2;
    page.source_width = 256;
    page.source_height = 256;
    page.offset_x = 0;
    page.offset_y = 0;
    page.width = 32;
    page.height = 32;
    // A page key hashes just the part it replaces, 32 x 32 here, and not the whole 256 x 256 page.
    page.texture_hash = hash_of(256, 0, 32, 32);
    replacement(page);
    // Both upload keys carry the hash of the full 64 x 64 upload and differ only in the region
    // they replace, so one upload matches two entries.
    HashedTextureKey small = c16_upload(hash_of(256, 0, 64, 64), 64, 64), large = small;
    small.width = 16;
    small.height = 16;
    large.width = 48;
    large.height = 48;
    replacement(small);
    replacement(large);
    open();
    ASSERT_EQ(upload(256, 0, 64, 64), 1);
    std::vector<HashedTextureMatch> m;
    const HdTextureDrawQuery q = draw(256, 0, 2, 0, 15, 0, 15);
    ASSERT_EQ(match(q, 0, m), 1);
    // The draw touches all three parts. They come back in a fixed order: the page part, then the
    // 48 region, then the 16 region.
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].key.texture_page, 1);
    EXPECT_EQ(m[1].full_width, 48);
    EXPECT_EQ(m[2].full_width, 16);
    // The page part had to be hashed from VRAM and is remembered; the upload entries add nothing
    // to this cache.
    EXPECT_EQ(pack->region_hashes.size(), 1u);
    // If the parts do not fit, the call fails with -1 and does not return a shortened list.
    EXPECT_EQ(match(q, 0, m, 1), -1);  // capacity below the parts
    HashedTextureMatch one;
    // The single-match call has room for one part, so several parts are reported as 2, the same
    // result as an ambiguous entry.
    EXPECT_EQ(hashed_texture_pack_match_draw(pack, &q, 0, &one), 2);  // three cover it all
}

TEST_F(HashedMatch, RegionHashCacheCanBeOff) {
    vram.fill(0, 0, 64, 256, 2);
    HashedTextureKey page{};
    page.texture_page = 1;
    page.mode = 0;
    page.source_width = 64;
    page.source_height = 256;
    page.width = 16;
    page.height = 16;
    page.palette_max = 15;
    // 16 texels of a P4 texture are 4 halfwords, so the 16 x 16 part is hashed as 4 x 16.
    page.texture_hash = hash_of(0, 0, 4, 16);
    page.palette_hash = hashed_texture_hash_words_le(&vram.at(0, 300), 16);
    replacement(page);
    // Zero entries turns the cache off. The match must still be found by hashing the region
    // directly, with nothing stored.
    open("MaxHashCacheEntries: 0\n");
    std::vector<HashedTextureMatch> m;
    HdTextureDrawQuery q = draw(0, 0, 0, 0, 15, 0, 15);
    q.clut_y = 300;
    // No upload was tracked: page entries are checked against VRAM itself.
    EXPECT_EQ(match(q, 0, m), 1);
    EXPECT_TRUE(pack->region_hashes.empty());
}

TEST_F(HashedMatch, SplitUploadClipsItsParts) {
    vram.fill(0, 0, 64, 64, 9);
    replacement(c16_upload(hash_of(0, 0, 64, 64), 64, 64));
    // Allows one cut per upload, so the invalidation below leaves a remainder instead of dropping
    // the upload.
    open("MaxVRAMWriteSplits: 1\n");
    ASSERT_EQ(upload(0, 0, 64, 64), 1);
    hashed_texture_pack_invalidate(pack, 0, 0, 64, 16);  // the top band is the console's now
    std::vector<HashedTextureMatch> m;
    ASSERT_EQ(match(draw(0, 0, 2, 0, 63, 0, 63), 0, m), 1);
    ASSERT_EQ(m.size(), 1u);
    // The origin stays at the top of the full upload, so the replacement keeps its place. The
    // covered rows start at 16, and 64 - 16 = 48 of them remain.
    EXPECT_EQ(m[0].origin_y, 0);
    EXPECT_EQ(m[0].covered_y, 16);
    EXPECT_EQ(m[0].covered_height, 48);
}

TEST_F(HashedSource, InvalidationGeometry) {
    open("MaxVRAMWriteSplits: 1\n");
    ASSERT_EQ(upload(0, 0, 64, 64), 1);
    const uint64_t rev = pack->revision;
    // An empty rectangle is ignored and, like one that hits no upload, must leave the revision
    // unchanged.
    hashed_texture_pack_invalidate(pack, 100, 100, 0, 5);
    hashed_texture_pack_invalidate(pack, 100, 100, 5, 5);  // touches nothing
    EXPECT_EQ(pack->revision, rev);
    // The hole spans 24..39 both ways. That leaves full-width bands above and below, 24 rows each,
    // and pieces 24 wide to the left and right of the hole.
    hashed_texture_pack_invalidate(pack, 24, 24, 16, 16);
    EXPECT_EQ(pack->revision, rev + 1);
    ASSERT_EQ(pack->uploads.size(), 4u);
    const Rect want[4] = {{0, 0, 64, 24}, {0, 40, 64, 24}, {0, 24, 24, 16}, {40, 24, 24, 16}};
    for (int i = 0; i < 4; ++i) {
        const Rect& r = pack->uploads[i].rect;
        EXPECT_EQ(r.x, want[i].x) << i;
        EXPECT_EQ(r.y, want[i].y) << i;
        EXPECT_EQ(r.width, want[i].width) << i;
        EXPECT_EQ(r.height, want[i].height) << i;
        EXPECT_EQ(pack->uploads[i].splits, 1u);
        // The four parts share one source, so their keys are still looked up by the hash of the
        // uncut upload.
        EXPECT_EQ(pack->uploads[i].source, pack->uploads[0].source);
    }
    // The top band has used its single split, so one overwritten texel removes it completely. The
    // source stays as long as another part refers to it.
    hashed_texture_pack_invalidate(pack, 0, 0, 1, 1);  // a second cut drops that part
    EXPECT_EQ(pack->uploads.size(), 3u);
    EXPECT_EQ(pack->sources.size(), 1u);
    // A width above 1024 forgets everything, even parts from row 24 down that a one-row write
    // would not reach. With the last part gone, the source and its bytes go too.
    hashed_texture_pack_invalidate(pack, 0, 0, 1025, 1);
    EXPECT_TRUE(pack->uploads.empty());
    EXPECT_TRUE(pack->sources.empty());
    EXPECT_EQ(pack->snapshot_bytes, 0u);
}

TEST_F(HashedSource, WritesWrapAtTheVramEdges) {
    open();
    // Uploads at the four corners that (1000, 500) 50 x 20 reaches after wrapping, and one it misses.
    ASSERT_EQ(upload(1020, 510, 4, 2), 1);
    ASSERT_EQ(upload(20, 505, 4, 4), 1);
    ASSERT_EQ(upload(1010, 4, 4, 2), 1);
    ASSERT_EQ(upload(0, 0, 2, 2), 1);
    ASSERT_EQ(upload(30, 8, 4, 4), 1);
    hashed_texture_pack_invalidate(pack, 1000, 500, 50, 20);
    ASSERT_EQ(pack->uploads.size(), 1u);
    EXPECT_EQ(pack->uploads[0].rect.x, 30);
    EXPECT_EQ(pack->sources.size(), 1u);
    // An upload that wraps is not tracked, but still overwrites.
    EXPECT_EQ(upload(1010, 8, 50, 4), 0);
    EXPECT_TRUE(pack->uploads.empty());
    // 1000 + 24 ends exactly on the edge, which is not a wrap.
    EXPECT_EQ(upload(1000, 8, 24, 4), 1);
}

TEST_F(HashedSource, CoalescedUploadsUnlessDrawn) {
    // Strips of up to 16 rows may be joined to the upload they continue, so a texture sent in
    // bands is hashed as one.
    open("MaxVRAMWriteCoalesceHeight: 16\n");
    ASSERT_EQ(upload(0, 0, 64, 16), 1);
    ASSERT_EQ(upload(0, 16, 64, 16), 1);
    ASSERT_EQ(pack->uploads.size(), 1u);
    EXPECT_EQ(pack->uploads[0].rect.height, 32);
    EXPECT_EQ(pack->sources.size(), 1u);
    // Two bytes for each halfword of the merged 64 x 32 area; the snapshot of the first strip must
    // not be counted twice.
    EXPECT_EQ(pack->snapshot_bytes, 2u * 64 * 32);
    std::vector<HashedTextureMatch> m;
    // There are no replacements, so the result does not matter; the draw marks the source even
    // without a match.
    match(draw(0, 0, 2, 0, 3, 0, 3), 0, m);  // the draw marks the source
    ASSERT_EQ(upload(0, 32, 64, 16), 1);
    // The third strip continues the area just as the second did, but a drawn source is left as it
    // is and the strip gets its own.
    EXPECT_EQ(pack->uploads.size(), 2u);
}

TEST_F(HashedSource, SnapshotBudgetAndEviction) {
    open("MaxHashCacheVRAMUsageMB: 1\n");
    // Two halves of VRAM fill the 1 MiB budget exactly and are both kept.
    ASSERT_EQ(upload(0, 0, 1024, 256), 1);
    ASSERT_EQ(upload(0, 256, 1024, 256), 1);
    EXPECT_EQ(pack->snapshot_bytes, 1u << 20);
    EXPECT_EQ(pack->sources.size(), 2u);
    // The 1 MiB option is still in config.yaml, but 8193 one-word snapshots need only 16386 bytes,
    // so the number of sources is what forces the eviction.
    open();
    // At most 8192 sources: the oldest goes first.
    for (uint32_t i = 0; i < 8193; ++i) ASSERT_EQ(upload(i % 1024, i / 1024, 1, 1), 1) << i;
    EXPECT_EQ(pack->sources.size(), 8192u);
    EXPECT_EQ(pack->uploads.size(), 8192u);
    // The upload at x 0 is gone and the one at x 1 is now the oldest.
    EXPECT_EQ(pack->uploads.front().rect.x, 1);
    EXPECT_EQ(pack->snapshot_bytes, 2u * 8192);
    // With no budget even a single word cannot be kept: the upload is not tracked and the reason
    // goes to last_error.
    open("MaxHashCacheVRAMUsageMB: 0\n");
    EXPECT_EQ(upload(0, 0, 1, 1), 0);
    EXPECT_EQ(pack->last_error, "upload snapshot exceeds bounded authoring budget");
}

TEST_F(HashedSource, Copies) {
    open("ConvertCopiesToWrites: true\n");
    const uint16_t* v = vram.words.data();
    // An end without a matching begin is answered with 0.
    EXPECT_EQ(hashed_texture_pack_end_copy(pack, v, vram.words.size()), 0);
    vram.fill(0, 0, 64, 64, 1);
    ASSERT_EQ(upload(0, 0, 64, 64), 1);
    const uint64_t before = pack->uploads[0].source->hash;
    // Copies 4 x 4 from (200, 200) to (8, 8). The begin call comes before the words change and the
    // end call after; the test changes VRAM itself in between.
    ASSERT_EQ(hashed_texture_pack_begin_copy(pack, 200, 200, 8, 8, 4, 4, v, vram.words.size()), 1);
    vram.fill(8, 8, 4, 4, 99);  // what the copy writes
    ASSERT_EQ(hashed_texture_pack_end_copy(pack, v, vram.words.size()), 1);
    ASSERT_EQ(pack->uploads.size(), 1u);
    EXPECT_NE(pack->uploads[0].source->hash, before);
    // The copy is folded into the upload it landed in: the upload stays whole and its hash is
    // taken anew over all 64 x 64 words.
    EXPECT_EQ(pack->uploads[0].source->hash, hash_of(0, 0, 64, 64));
    // A copy crossing the right edge is not tracked; its destination is forgotten.
    EXPECT_EQ(hashed_texture_pack_begin_copy(pack, 1020, 0, 0, 0, 8, 8, v, vram.words.size()), 0);
    EXPECT_TRUE(pack->uploads.empty());
}

TEST_F(HashedSource, TrackingMovesToAReloadedPack) {
    open();
    ASSERT_EQ(upload(0, 0, 256, 256), 1);
    HashedTexturePack* small = nullptr;
    TempDir other{"vessik-hashed-other"};
    other.write("config.yaml", "MaxHashCacheVRAMUsageMB: 0\n");
    ASSERT_EQ(hashed_texture_pack_create(other.path().string().c_str(), &small, nullptr, 0), 1);
    // The upload's 131072 bytes do not fit a budget of 0, so nothing is moved, not even a part of
    // the tracking.
    EXPECT_EQ(hashed_texture_pack_copy_tracking(small, pack), 0);  // over its budget: left as it was
    EXPECT_TRUE(small->uploads.empty());
    EXPECT_TRUE(small->sources.empty());
    // The fixture destroys only its own pack, so the test has to release these extra ones.
    hashed_texture_pack_destroy(small);
    HashedTexturePack* next = nullptr;
    ASSERT_EQ(hashed_texture_pack_create(dir.path().string().c_str(), &next, nullptr, 0), 1);
    ASSERT_EQ(hashed_texture_pack_copy_tracking(next, pack), 1);
    ASSERT_EQ(next->uploads.size(), 1u);
    // The copied source must point to its new pack, because the old one can be destroyed after a
    // reload.
    EXPECT_EQ(next->uploads[0].source->pack, next);
    EXPECT_EQ(next->snapshot_bytes, 2u * 256 * 256);
    // Copying a pack onto itself succeeds; clearing the target first would lose the very data to
    // be copied.
    EXPECT_EQ(hashed_texture_pack_copy_tracking(next, next), 1);
    hashed_texture_pack_destroy(next);
}

}  // namespace
