// hashed_dump_test.cpp — texture dumps of Hashed-layout packs: what a draw records, the PNGs the
// worker writes and their names, thresholds and alpha, files never replaced, and a dump folder that
// reloads as replacements with the same keys.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/gpu/textures/hashed_pack_internal.h"
#include "runtime/gpu/textures/texture_image.h"
#include "tests/hd_textures/hd_pack_fixture.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using namespace hashed_pack;

namespace {

// The fixture owns the video memory that queries point into, so a query stays usable across packs,
// as the reload test needs. Tests fill the memory first, then report the upload, then draw.
struct HashedDump : ::testing::Test {
    TempDir dir{"vessik-hashed-dump"};
    hd_test::Vram vram;
    HashedTexturePack* pack = nullptr;
    void TearDown() override { hashed_texture_pack_destroy(pack); }

    void open(const fs::path& root, const std::string& config = "") {
        // dir.write takes a path below the temporary folder, so the root is made relative to it.
        // The config has to exist before the pack is created.
        if (!config.empty()) dir.write(fs::relative(root, dir.path()) / "config.yaml", config);
        hashed_texture_pack_destroy(pack);
        // Cleared so that a failed create does not leave TearDown a pointer to the pack just
        // destroyed.
        pack = nullptr;
        char err[256];
        ASSERT_EQ(hashed_texture_pack_create(root.string().c_str(), &pack, err, sizeof err), 1) << err;
    }
    // The rectangle is in 16-bit words, not texels: a 4-bit texture 16 texels wide is an upload 4
    // words wide.
    void upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
        ASSERT_EQ(hashed_texture_pack_track_upload(pack, x, y, w, h, vram.words.data(), vram.words.size()), 1);
    }
    // The texel bounds are inclusive, so 0 to 15 covers 16 texels, and they count from the texture
    // page, which stays at 0, 0 unless a test sets it. The palette row of 480 matches where the
    // tests put their palettes.
    HdTextureDrawQuery draw(uint8_t depth, uint8_t u0, uint8_t u1, uint8_t v0, uint8_t v1) {
        HdTextureDrawQuery q{};
        q.depth = depth;
        q.u_min = u0;
        q.u_max = u1;
        q.v_min = v0;
        q.v_max = v1;
        q.clut_y = 480;
        q.vram = vram.words.data();
        q.vram_words = vram.words.size();
        return q;
    }
    // Returns 1 when the draw added something to the records and 0 when it changed nothing. Files
    // appear after a flush or when the pack is destroyed.
    int dump(const HdTextureDrawQuery& q, int semi = 0) {
        char err[256];
        return hashed_texture_pack_dump_draw(pack, &q, semi, err, sizeof err);
    }
    // Tests list the folder straight after this call, so it has to return with the queued files
    // already written.
    int flush() {
        char err[256] = {};
        const int r = hashed_texture_pack_flush_dumps(pack, err, sizeof err);
        EXPECT_EQ(r, 1) << err;
        return r;
    }
    std::vector<fs::path> dumps(const fs::path& root) {
        std::vector<fs::path> out;
        std::error_code ec;
        // With the error code overload, a folder that does not exist yields an empty list instead
        // of an exception. Every file is listed, whatever its extension, so leftovers would show
        // in the counts.
        for (const auto& e : fs::directory_iterator(root / "dumps", ec)) out.push_back(e.path());
        return out;
    }
};

TEST_F(HashedDump, DumpsReloadAsReplacementsWithTheSameKeys) {
    vram.fill(0, 0, 4, 16, 7);       // a 4-bit texture of 16 x 16 texels
    vram.fill(0, 480, 16, 1, 90);    // its palette
    open(dir / "a");
    upload(0, 0, 4, 16);
    const HdTextureDrawQuery q = draw(0, 0, 15, 0, 15);
    EXPECT_EQ(dump(q), 1);
    EXPECT_EQ(dump(q), 0);  // the same draw again changes nothing
    flush();
    const auto files = dumps(dir / "a");
    ASSERT_EQ(files.size(), 1u);
    HashedTextureKey key{};
    // The dump's own file name must parse as a replacement name, as the second half of the test
    // depends on it.
    ASSERT_EQ(hashed_texture_parse_name(files[0].filename().string().c_str(), &key), 1) << files[0];
    EXPECT_EQ(key.texture_page, 0);
    EXPECT_EQ(key.width, 16);
    EXPECT_EQ(key.height, 16);
    // The PNG is what the decoder reads back: 16 x 16, colours from the palette.
    std::ifstream in(files[0], std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DecodedTextureImage img;
    std::string error;
    ASSERT_TRUE(texture_image_decode(bytes.data(), bytes.size(), 1 << 20, &img, &error)) << error;
    EXPECT_EQ(img.width, 16);
    const uint16_t word = vram.at(0, 0), colour = vram.at(word & 15, 480);
    // The lowest 4 bits of the first word select the first texel's palette entry. Its 5-bit red is
    // scaled to 8 bits with rounding: 16 gives (4080 + 15) / 31 = 132, and 31 gives 255.
    EXPECT_EQ(img.pixels[0], uint8_t(((colour & 31) * 255 + 15) / 31));
    // As a replacement in another pack, the dump matches the same draw.
    fs::create_directories(dir / "b" / "replacements");
    fs::copy_file(files[0], dir / "b" / "replacements" / files[0].filename());
    open(dir / "b");
    ASSERT_EQ(pack->entries.size(), 1u);
    EXPECT_EQ(stem(pack->entries[0].key), stem(key));
    // The second pack has tracked no uploads yet, so the same upload is reported again before the
    // draw can match.
    upload(0, 0, 4, 16);
    HashedTextureMatch m;
    EXPECT_EQ(hashed_texture_pack_match(pack, &q, &m), 1);
}

TEST_F(HashedDump, RecordsGrowAndThresholdsApply) {
    vram.fill(0, 0, 64, 64, 3);
    open(dir.path(), "DumpC16Textures: true\n");
    upload(0, 0, 64, 64);
    EXPECT_EQ(dump(draw(2, 0, 7, 0, 7)), 1);
    // The two 8 x 8 draws touch at a corner and merge into one usage whose rectangle is their
    // union, 0 to 15 on both axes, so one 16 x 16 file results rather than two.
    EXPECT_EQ(dump(draw(2, 8, 15, 8, 15)), 1);
    ASSERT_EQ(pack->sources.size(), 1u);
    ASSERT_EQ(pack->sources[0]->usages.size(), 1u);
    const Rect r = pack->sources[0]->usages[0].rect;
    EXPECT_EQ(r.width, 16);
    EXPECT_EQ(r.height, 16);
    // The rectangle is already covered; the new semi-transparent flag alone counts as a change.
    EXPECT_EQ(dump(draw(2, 8, 15, 8, 15), 1), 1);  // newly semi-transparent
    flush();
    EXPECT_EQ(dumps(dir.path()).size(), 1u);
    // 12 texels wide is under the default threshold of 16.
    EXPECT_EQ(dump(draw(2, 20, 31, 20, 40)), 1);
    flush();
    EXPECT_EQ(dumps(dir.path()).size(), 1u);
    EXPECT_TRUE(pack->sources[0]->usages.empty());
}

TEST_F(HashedDump, DirectColourNeedsItsSwitchButMarksTheDraw) {
    open(dir.path());
    upload(0, 0, 32, 32);
    EXPECT_EQ(dump(draw(2, 0, 31, 0, 31)), 0);
    // The draw still reaches its upload's source and marks it, even though nothing is recorded for
    // dumping.
    EXPECT_TRUE(pack->uploads[0].source->drawn);
    flush();
    EXPECT_TRUE(dumps(dir.path()).empty());
}

TEST_F(HashedDump, AlphaOfBlackAndSemiTransparentWords) {
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) vram.at(x, y) = x < 8 ? 0x8000 : 0;
    open(dir.path(), "DumpC16Textures: true\n");
    upload(0, 0, 16, 16);
    EXPECT_EQ(dump(draw(2, 0, 15, 0, 15), 1), 1);
    flush();
    const auto files = dumps(dir.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0].filename().string().find("-STC16-"), std::string::npos);
    std::ifstream in(files[0], std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DecodedTextureImage img;
    ASSERT_TRUE(texture_image_decode(bytes.data(), bytes.size(), 1 << 20, &img, nullptr));
    // Pixel 0 lies in the left half and keeps a partial alpha with black colour. Pixel 8, the
    // first of the right half, must come out fully transparent.
    EXPECT_EQ(img.pixels[3], 143);
    EXPECT_EQ(img.pixels[0], 0);
    EXPECT_EQ(img.pixels[8 * 4 + 3], 0);
}

TEST_F(HashedDump, AnExistingFileIsNeverReplaced) {
    vram.fill(0, 0, 16, 16, 5);
    open(dir.path(), "DumpC16Textures: true\n");
    upload(0, 0, 16, 16);
    HashedTextureKey k{};
    k.mode = 2;
    // Hashing the same words as the upload gives the name the dump will choose. Were it different,
    // a second file would appear and the count at the end would fail.
    k.texture_hash = hashed_texture_hash_rect(vram.words.data(), vram.words.size(), 0, 0, 16, 16);
    k.source_width = k.source_height = k.width = k.height = 16;
    // Written after the pack was opened, so a listing made at creation could not reveal it.
    const fs::path target = dir.write("dumps/" + stem(k) + ".png", "keep");
    // Recording does not depend on the file on disk; the existing file matters when the dump is
    // written.
    EXPECT_EQ(dump(draw(2, 0, 15, 0, 15)), 1);
    flush();
    std::ifstream in(target);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "keep");
    EXPECT_EQ(dumps(dir.path()).size(), 1u);  // and no temporary file is left
}

TEST_F(HashedDump, FullTexturePages) {
    // 128 words hold 256 texels at 8 bits each, a whole page. The palette fill that follows
    // overwrites part of the page's row 480, which is harmless because the test checks sizes and
    // not colours.
    vram.fill(128, 256, 128, 256, 8);
    vram.fill(0, 480, 256, 1, 1);
    open(dir.path(), "DumpTexturePages: true\nDumpFullTexturePages: true\n");
    HdTextureDrawQuery q = draw(1, 40, 60, 10, 30);
    q.texture_page_x = 128;
    q.texture_page_y = 256;
    // No upload was reported, so a page dump does not need one. The draw covers 21 x 21 texels,
    // yet the file spans the full page.
    EXPECT_EQ(dump(q), 1);
    flush();
    const auto files = dumps(dir.path());
    ASSERT_EQ(files.size(), 1u);
    HashedTextureKey key{};
    ASSERT_EQ(hashed_texture_parse_name(files[0].filename().string().c_str(), &key), 1);
    EXPECT_EQ(key.texture_page, 1);
    EXPECT_EQ(key.width, 256);
    EXPECT_EQ(key.height, 256);
    // The source width is in words, the width in texels, hence 128 against 256.
    EXPECT_EQ(key.source_width, 128);
}

TEST_F(HashedDump, TeardownWritesQueuedDumps) {
    open(dir.path(), "DumpC16Textures: true\n");
    for (uint32_t i = 0; i < 20; ++i) {
        // Each block gets its own fill value so that the hashes, and with them the file names,
        // differ; equal contents would share one file.
        vram.fill(i * 32, 0, 32, 32, uint16_t(i + 1));
        upload(i * 32, 0, 32, 32);
        HdTextureDrawQuery q = draw(2, 0, 31, 0, 31);
        // Rounds the block's position down to a multiple of 64 for the page, and the texel range
        // takes up the rest: block 3 starts at 96, so its page is 64 and its range 32 to 63.
        q.texture_page_x = uint16_t(i * 32 / 64 * 64 > 768 ? 768 : i * 32 / 64 * 64);
        q.u_min = uint8_t(i * 32 - q.texture_page_x);
        q.u_max = uint8_t(q.u_min + 31);
        EXPECT_EQ(dump(q), 1) << i;
    }
    // No flush comes first, so destroy itself must write out the queue before it returns. Waiting
    // dumps are thus finished, where waiting decodes may be abandoned.
    hashed_texture_pack_destroy(pack);
    pack = nullptr;
    EXPECT_EQ(dumps(dir.path()).size(), 20u);
}

}  // namespace
