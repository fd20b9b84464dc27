// hashed_index_test.cpp — creation of Hashed-layout packs from folders the tests write: the scan of
// replacements, duplicates, notes, the bounds on outside input, config.yaml options and aliases.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/gpu/textures/hashed_pack_internal.h"
#include "tests/hd_textures/hd_pack_fixture.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using namespace hashed_pack;

namespace {

// Both names are in canonical form (upper-case hex, no leading zeros in the sizes), so one string
// can serve as file stem, alias key and entry_names key.
const std::string kName = "texupload-C16-00000000DEADBEEF-16x16-0-0-16x16";
const std::string kName2 = "texupload-C16-00000000CAFEF00D-16x16-0-0-16x16";

// TearDown also runs after a failed ASSERT, so the pack is released however a test ends. The
// pointer may be null then, as it is after a refused create.
struct HashedIndex : ::testing::Test {
    TempDir dir{"vessik-hashed-index"};
    HashedTexturePack* pack = nullptr;
    char err[256] = {};
    void TearDown() override { hashed_texture_pack_destroy(pack); }

    // Can be called repeatedly in one test. The old pack is destroyed first and the pointer
    // cleared, so a failed creation leaves null rather than a stale pointer that TearDown would
    // destroy again.
    int create(const fs::path& root) {
        hashed_texture_pack_destroy(pack);
        pack = nullptr;
        return hashed_texture_pack_create(root.string().c_str(), &pack, err, sizeof err);
    }
    // The 4 x 4 picture is unrelated to the 16x16 in the names; these tests look at the index,
    // which takes its keys from the file names.
    fs::path image(const fs::path& rel) { return hd_test::write_png(dir / "replacements" / rel, 4, 4); }
    void config(const std::string& text) { dir.write("config.yaml", text); }
    // Looks for a substring, so a test need not know the path or the order of the notes. It reads
    // through pack and therefore needs a successful create before it.
    bool noted(const std::string& text) const { return pack->notes.find(text) != std::string::npos; }
};

TEST_F(HashedIndex, EntriesFromTheReplacementsFolder) {
    image(kName + ".png");
    // A subfolder and an upper-case extension must both be accepted.
    image("sub/" + kName2 + ".PNG");
    // A palettized page name carries two hashes, texture then palette, and ends in the palette
    // range.
    image("texpage-P4-0123456789ABCDEF-FEDCBA9876543210-64x256-0-0-16x16-P0-15.png");
    image("readme.png");  // not a candidate name: silently skipped
    dir.write("replacements/notes.txt", "x");
    ASSERT_EQ(create(dir.path()), 1) << err;
    ASSERT_EQ(pack->entries.size(), 3u);
    // The count shows that both readme.png and notes.txt were passed over without a note.
    EXPECT_EQ(pack->note_count, 0u) << pack->notes;
    // The indexes are arrays by texture mode: slot 2 holds the two C16 uploads, slot 0 the one P4
    // page.
    EXPECT_EQ(pack->upload_index[2].size(), 2u);
    EXPECT_EQ(pack->page_index[0].size(), 1u);
    EXPECT_EQ(pack->entry_names.count(kName), 1u);
    EXPECT_EQ(pack->root, dir.path().string());
    // The dumps path is set although the test never made such a folder.
    EXPECT_EQ(pack->dumps_dir, dir.path() / "dumps");
    HashedTexturePackInfo info;
    hashed_texture_pack_get_info(pack, &info);
    EXPECT_EQ(info.replacement_count, 3u);
}

TEST_F(HashedIndex, RootForms) {
    image(kName + ".png");
    // A folder called replacements in any case stands for its parent.
    ASSERT_EQ(create(dir / "replacements"), 1) << err;
    EXPECT_EQ(pack->root, dir.path().string());
    EXPECT_EQ(pack->entries.size(), 1u);
    // This folder is empty, so the check that follows is about the root alone.
    fs::create_directories(dir / "b" / "RePlacements");
    ASSERT_EQ(create(dir / "b" / "RePlacements"), 1) << err;
    EXPECT_EQ(pack->root, (dir / "b").string());
    // A folder not there yet is an empty pack; dumps may make it later.
    ASSERT_EQ(create(dir / "absent"), 1) << err;
    EXPECT_TRUE(pack->entries.empty());
    // An existing regular file is refused, unlike an absent path: create returns 0, fills err and
    // leaves the pack null.
    const fs::path file = dir.write("file.txt", "x");
    EXPECT_EQ(create(file), 0);
    EXPECT_STREQ(err, "texture pack root is not a directory");
    EXPECT_EQ(pack, nullptr);
}

// Keys are compared after parsing, not as text: lower-case hex gives the same hash and 016 gives
// the same width as 16, so all three files fall on one key.
TEST_F(HashedIndex, DuplicatesMarkTheFirstEntryAmbiguous) {
    image("a/" + kName + ".png");
    image("b/texupload-C16-00000000deadbeef-16x16-0-0-16x16.webp");  // the same key, other case
    image("c/texupload-C16-00000000DEADBEEF-016x16-0-0-16x16.jpg");
    ASSERT_EQ(create(dir.path()), 1) << err;
    ASSERT_EQ(pack->entries.size(), 1u);
    EXPECT_TRUE(pack->entries[0].ambiguous);
    // The counter is per entry, not per file: three files for one key still count as 1.
    EXPECT_EQ(pack->ambiguous_count, 1u);
    // The kept path is the one from folder a, so the scan has to reach a before b and c.
    EXPECT_NE(pack->entries[0].file.find("/a/"), std::string::npos) << pack->entries[0].file;
}

TEST_F(HashedIndex, NotesForFilesThatAreSkipped) {
    image(kName + ".png");
    // The stem is a valid key here, so the extension alone is what gets this file noted.
    dir.write("replacements/" + kName2 + ".bmp", "x");
    dir.write("replacements/vram-write-00000000DEADBEEF-16x16-0-0-16x16.png", "x");
    // The texupload prefix makes this a candidate whose key cannot be parsed, so it is noted,
    // whereas readme.png in the first test is skipped silently.
    dir.write("replacements/texupload-bogus.png", "x");
    ASSERT_EQ(create(dir.path()), 1) << err;
    EXPECT_EQ(pack->entries.size(), 1u);
    // One note for each of the three bad files, and none for the good one.
    EXPECT_EQ(pack->note_count, 3u) << pack->notes;
    EXPECT_TRUE(noted("unsupported replacement image format"));
    EXPECT_TRUE(noted("invalid or unsupported replacement filename"));
}

TEST_F(HashedIndex, NestingIsBounded) {
    fs::path deep;
    // Builds d/d/.../d with 16 folders below replacements, which puts the folder e on level 17.
    for (int i = 0; i < 16; ++i) deep /= "d";
    image(deep / (kName + ".png"));             // depth 16: still indexed, with a note
    image(deep / "e" / (kName2 + ".png"));      // one deeper: never seen
    ASSERT_EQ(create(dir.path()), 1) << err;
    EXPECT_EQ(pack->entries.size(), 1u);
    EXPECT_TRUE(noted("replacement nesting exceeds 16 levels"));
}

// Three links are tried: a file link leading out, a file link staying inside, and a folder link
// leading out.
TEST_F(HashedIndex, LinksOutOfThePackAreSkipped) {
    TempDir outside{"vessik-hashed-outside"};
    const fs::path secret = hd_test::write_png(outside / "secret.png", 4, 4);
    fs::create_directories(dir / "replacements");
    fs::create_symlink(secret, dir / "replacements" / (kName + ".png"));
    // A link that stays inside the pack is read.
    const fs::path inner = image("store/image.png");
    fs::create_symlink(inner, dir / "replacements" / (kName2 + ".png"));
    // A folder link is not followed.
    fs::create_directory_symlink(outside.path(), dir / "replacements" / "out");
    // This name is a valid key. If the scan went through the folder link, it would add a second
    // entry and break the size check below.
    hd_test::write_png(outside / "texupload-C16-0000000000000001-16x16-0-0-16x16.png", 4, 4);
    ASSERT_EQ(create(dir.path()), 1) << err;
    ASSERT_EQ(pack->entries.size(), 1u);
    // The hash is the one in kName2, which proves that the surviving entry came from the inner
    // link and not from the outer one.
    EXPECT_EQ(pack->entries[0].key.texture_hash, 0xCAFEF00Dull);
    EXPECT_TRUE(noted("replacement link leaves the pack folder"));
}

TEST_F(HashedIndex, ConfigOptionsAndTheirNotes) {
    // Mixes accepted spellings (Yes, quotes, a trailing comment, a carriage return, no final
    // newline) with values out of range and lines that cannot be used. One bad line must not stop
    // the lines after it from being read.
    config("# options\n"
           "DumpC16Textures: Yes\n"
           "DumpTexturePages: maybe\n"
           "MaxHashCacheEntries: 10000\n"
           "MaxReplacementCacheVRAMUsage: 0\n"
           "MaxHashCacheVRAMUsageMB: 65\n"
           "DumpTextureWidthThreshold: 70000\n"
           "DumpTextureHeightThreshold: '32'\n"
           "MaxVRAMWriteSplits: 3 # comment\n"
           "ReplacementScaleLinearFilter: \"on\"\r\n"
           "NoSuchOption: 1\n"
           "just text\n"
           "  Nested: 1\n"
           "MaxVRAMWriteCoalesceWidth: 4\n"
           "MaxVRAMWriteCoalesceWidth: 5");
    ASSERT_EQ(create(dir.path()), 1) << err;
    const HashedTexturePackConfig& o = pack->options;
    EXPECT_TRUE(o.DumpC16Textures);
    // A value that is not a boolean leaves the option off.
    EXPECT_FALSE(o.DumpTexturePages);
    // 10000 is lowered to the ceiling of 4096, and 65 MiB further down to 64 MiB. Neither gets a
    // note, as the total at the end shows.
    EXPECT_EQ(pack->hash_cache_entries, 4096u);
    EXPECT_EQ(pack->worker.decode_budget, 0u);
    EXPECT_EQ(pack->snapshot_budget, 64ull << 20);
    // 70000 does not fit in 16 bits. It is refused with a note and the option reads 16, not the
    // truncated 70000 - 65536 = 4464.
    EXPECT_EQ(o.DumpTextureWidthThreshold, 16);
    EXPECT_EQ(o.DumpTextureHeightThreshold, 32);
    EXPECT_EQ(o.MaxVRAMWriteSplits, 3);
    // For a repeated option the last line wins, here even though the text ends without a newline.
    EXPECT_EQ(o.MaxVRAMWriteCoalesceWidth, 5);
    // The quotes and the carriage return before the newline must both be removed for this value to
    // read as on.
    EXPECT_EQ(hashed_texture_pack_linear_filter(pack), 1);
    for (const char* n : {"invalid config.yaml boolean: DumpTexturePages",
                          "invalid config.yaml integer: DumpTextureWidthThreshold",
                          "unsupported config.yaml option: NoSuchOption", "unsupported config.yaml syntax",
                          "unsupported nested config.yaml option: Nested"})
        EXPECT_TRUE(noted(n)) << n << " in " << pack->notes;
    // The exact count matters: it shows that lowered values, the repeated option and comments
    // leave no notes.
    EXPECT_EQ(pack->note_count, 5u) << pack->notes;
}

TEST_F(HashedIndex, ConfigSizeAndLineBounds) {
    std::string text = "DumpC16Textures: true\n";
    // Pads the file to exactly 1 MiB: the first line takes 22 bytes and the comment mark with its
    // blank 2, which leaves 1048552 fill characters.
    text += "# " + std::string(1048576 - text.size() - 2, 'x');
    ASSERT_EQ(text.size(), 1048576u);
    config(text);
    ASSERT_EQ(create(dir.path()), 1) << err;
    // The limit itself is allowed, and the huge comment line does not undo the option read before
    // it.
    EXPECT_TRUE(pack->options.DumpC16Textures);
    // One byte more rejects the whole file, including the valid option on its first line.
    config(text + "x");
    ASSERT_EQ(create(dir.path()), 1) << err;
    EXPECT_FALSE(pack->options.DumpC16Textures);
    EXPECT_TRUE(noted("config.yaml exceeds 1 MiB"));
    // The blanks count towards the line length: 21 + 4100 characters are too many, although the
    // value without them would be valid.
    config("DumpC16Textures: true" + std::string(4100, ' ') + "\n");
    ASSERT_EQ(create(dir.path()), 1) << err;
    EXPECT_FALSE(pack->options.DumpC16Textures);
    EXPECT_TRUE(noted("oversized config.yaml line"));
}

TEST_F(HashedIndex, Aliases) {
    image(kName + ".png");
    image("shared/picture.png");
    TempDir outside{"vessik-hashed-outside"};
    // The target exists, so the alias out/x.png below can be refused for leaving the pack and not
    // for a missing file.
    hd_test::write_png(outside / "x.png", 4, 4);
    fs::create_directory_symlink(outside.path(), dir / "replacements" / "out");
    // Targets are given relative to replacements. A target stands on the line of its key or, after
    // a bar, on the next line, which has to be indented deeper than the key.
    config("Aliases:\n"
           "  " + kName2 + ": shared/picture.png\n"
           "  " + kName + ": shared/picture.png\n"                       // a scanned file has the key
           "  texupload-C16-0000000000000001-16x16-0-0-16x16: |\n"
           "      shared/picture.png\n"
           "  texupload-C16-0000000000000002-16x16-0-0-16x16: |\n"
           "  shared/picture.png\n"                                       // indented too little
           "  texupload-C16-0000000000000003-16x16-0-0-16x16: ../x.png\n"
           "  texupload-C16-0000000000000004-16x16-0-0-16x16: /etc/x.png\n"
           "  texupload-C16-0000000000000005-16x16-0-0-16x16: out/x.png\n"  // a link out
           "  texupload-C16-0000000000000006-16x16-0-0-16x16: missing.png\n"
           "  not-a-key: shared/picture.png\n"
           "DumpC16Textures: true\n"
           "  texupload-C16-0000000000000007-16x16-0-0-16x16: shared/picture.png\n");
    ASSERT_EQ(create(dir.path()), 1) << err;
    // The three are the scanned kName plus the aliases for kName2 and hash 1. The alias for kName
    // adds nothing, because its key is already taken.
    EXPECT_EQ(pack->entries.size(), 3u);
    EXPECT_EQ(pack->entry_names.count(kName2), 1u);
    EXPECT_EQ(pack->entry_names.count("texupload-C16-0000000000000001-16x16-0-0-16x16"), 1u);
    // Alias entries come after the scanned ones, so the last entry is an alias and its file is the
    // shared picture.
    EXPECT_EQ(pack->entries.back().file, (dir / "replacements" / "shared/picture.png").string());
    EXPECT_TRUE(pack->options.DumpC16Textures);
    EXPECT_TRUE(noted("unsupported alias block"));
    EXPECT_TRUE(noted("alias target missing"));
    EXPECT_TRUE(noted("invalid alias key"));
    // DumpC16Textures at the left margin ends the Aliases section. The indented line after it is
    // then a nested option, even though its key is a valid name.
    EXPECT_TRUE(noted("unsupported nested config.yaml option: texupload-C16-0000000000000007-16x16-0-0-16x16"));
    size_t paths = 0;
    // Counts the occurrences; stepping at by one after a hit keeps find from returning the same
    // place again.
    for (size_t at = 0; (at = pack->notes.find("unsupported alias path", at)) != std::string::npos; ++at) ++paths;
    // The three are ../x.png, /etc/x.png and out/x.png. missing.png has a note of its own.
    EXPECT_EQ(paths, 3u) << pack->notes;
}

}  // namespace

namespace {

// The texupload index files positions by texture hash through growth and probe collisions: hashes
// that share their low bits, the hash 0, and repeated hashes whose positions keep their order.
TEST_F(HashedIndex, TextureHashTableThroughGrowthAndCollisions) {
    PositionIndex index;
    // Hash 0 is a legal key, so an empty index must not take a zeroed slot for a stored hash 0.
    EXPECT_EQ(index.find(0), nullptr);
    std::vector<uint64_t> hashes = {0, 1, ~0ull};
    // i << 40 leaves the low 40 bits zero, so slots picked from low bits all collide. Three values
    // are in the list already, so hash i << 40 gets position i + 2.
    for (uint64_t i = 1; i <= 3000; ++i) hashes.push_back(i << 40);  // equal low bits
    for (uint32_t p = 0; p < hashes.size(); ++p) index.add(hashes[p], p);
    // Both hashes are already stored, so these calls extend their position lists and must not
    // create new slots.
    index.add(1ull << 40, 9000);
    index.add(0, 9001);
    // size() counts distinct hashes: 3003, without the two repeats.
    ASSERT_EQ(index.size(), hashes.size());
    // The table is kept at most half full, here at least 6006 slots for 3003 hashes, so a probe
    // for an absent hash reaches an empty slot and ends.
    EXPECT_LE(2 * index.size(), index.slots.size());
    for (uint32_t p = 0; p < hashes.size(); ++p) {
        const std::vector<uint32_t>* got = index.find(hashes[p]);
        ASSERT_NE(got, nullptr) << hashes[p];
        EXPECT_EQ(got->front(), p) << hashes[p];
    }
    // 1 << 40 was filed first at position 3, after 0, 1 and ~0, so 3 precedes the later 9000.
    EXPECT_EQ(*index.find(1ull << 40), (std::vector<uint32_t>{3, 9000}));
    EXPECT_EQ(*index.find(0), (std::vector<uint32_t>{0, 9001}));
    // The last two also have zero low bits, so the lookup has to walk the collision chain before
    // it can answer null.
    for (const uint64_t absent : {2ull, 3001ull << 40, 1ull << 39}) EXPECT_EQ(index.find(absent), nullptr) << absent;
}

}  // namespace
