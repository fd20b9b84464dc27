// The ignore and block list: reading hand-edited files, the file written back after each change,
// the blocked-id list for the matchmaker, damaged files kept aside, and ids and labels from the
// lobby server that try to add lines to the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/shell/launcher_moderation.h"
#include "tests/support/test_files.h"

namespace {

// Compared byte for byte with saved files, so a change to the header's wording, spacing or line
// ends in the writer has to be made here too.
const std::string kHeader =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

// Owns copies of the text, so a result stays valid after the buffers in entry() are gone.
struct Got {
    std::string id, label;
    int level;
};

// Reads one entry by index through the C interface. EXPECT is used because gtest's ASSERT macros
// return without a value and so cannot be used in a function that returns one.
Got entry(int i) {
    char id[40], label[64];
    int level = -1;
    EXPECT_EQ(holvan_moderation_get(i, id, sizeof id, label, sizeof label, &level), 1);
    return {id, label, level};
}

std::string file_of(const TempDir& dir) { return read_file(dir / "moderation.ini"); }

TEST(Moderation, ReadsHandEditedFiles) {
    TempDir dir("moderation");
    // With its terminator this id needs 41 bytes, one more than the id buffer in entry() holds.
    // The loader drops the line, which leaves three entries.
    const std::string id40(40, 'x');
    dir.write("moderation.ini",
              "# comment\n"
              "  [ignored]   \n"
              "abc=Some Name = x\r\n"
              "\tbare\n"
              "; another comment\n"
              "[blocked]\n"
              "zed = Zed\n" +
                  id40 + " = too long\n");
    // The calls take no handle, so the list is shared by the whole process. Loading replaces its
    // contents and also sets the folder that later saves write to, so each test loads from its own
    // directory before it changes anything.
    holvan_moderation_load(dir.path().c_str());
    ASSERT_EQ(holvan_moderation_count(), 3);
    EXPECT_EQ(entry(0).id, "abc");
    // Only the first equals sign splits key from label; later ones belong to the label. The
    // carriage return of a Windows line end is stripped.
    EXPECT_EQ(entry(0).label, "Some Name = x");
    EXPECT_EQ(entry(0).level, HOLVAN_MODERATION_IGNORED);
    EXPECT_EQ(entry(1).id, "bare");
    EXPECT_EQ(entry(1).label, "");
    EXPECT_EQ(entry(2).level, HOLVAN_MODERATION_BLOCKED);
    EXPECT_EQ(holvan_moderation_level(id40.c_str()), 0);
    EXPECT_EQ(holvan_moderation_is_ignored("zed"), 1);  // blocked includes ignored
    EXPECT_EQ(holvan_moderation_is_blocked("abc"), 0);
    EXPECT_EQ(holvan_moderation_level(""), 0);
    EXPECT_EQ(holvan_moderation_level(nullptr), 0);
    // With three entries, index 3 is the first one past the end. An index out of range returns 0
    // and the null buffers are left alone.
    EXPECT_EQ(holvan_moderation_get(3, nullptr, 0, nullptr, 0, nullptr), 0);
    EXPECT_EQ(holvan_moderation_get(-1, nullptr, 0, nullptr, 0, nullptr), 0);
}

TEST(Moderation, EveryChangeRewritesTheFile) {
    TempDir dir("moderation");
    holvan_moderation_load(dir.path().c_str());  // no file yet: an empty list
    EXPECT_EQ(holvan_moderation_count(), 0);
    ASSERT_EQ(holvan_moderation_save(), 0);
    // An empty list writes the header alone, since a section heading appears only when it has
    // entries.
    EXPECT_EQ(file_of(dir), kHeader);

    holvan_moderation_set("a", "Ann", HOLVAN_MODERATION_IGNORED);
    holvan_moderation_set("b", "Bob", HOLVAN_MODERATION_IGNORED);
    holvan_moderation_set("c", "", HOLVAN_MODERATION_BLOCKED);
    // Each set call has already written the file, with no separate save. Ignored entries come
    // first, and an empty label still leaves "c = " with its trailing space.
    EXPECT_EQ(file_of(dir), kHeader + "\n[ignored]\na = Ann\nb = Bob\n\n[blocked]\nc = \n");

    // Blocking an ignored player keeps the entry in place; an empty label keeps the old one.
    holvan_moderation_set("a", "", HOLVAN_MODERATION_BLOCKED);
    // List order and file order differ: "a" stays at index 0 in memory, while the file groups by
    // level and puts it after "b".
    EXPECT_EQ(entry(0).id, "a");
    EXPECT_EQ(entry(0).label, "Ann");
    EXPECT_EQ(file_of(dir), kHeader + "\n[ignored]\nb = Bob\n\n[blocked]\na = Ann\nc = \n");

    // Removing the first of three moves the third into its place.
    holvan_moderation_set("a", nullptr, HOLVAN_MODERATION_NONE);
    ASSERT_EQ(holvan_moderation_count(), 2);
    EXPECT_EQ(entry(0).id, "c");
    EXPECT_EQ(entry(1).id, "b");
    // Removing an unknown id and adding an empty one both leave the list as it was.
    holvan_moderation_set("nobody", "x", HOLVAN_MODERATION_NONE);
    holvan_moderation_set("", "x", HOLVAN_MODERATION_BLOCKED);
    EXPECT_EQ(holvan_moderation_count(), 2);

    // What was written reads back the same; the write leaves no temporary beside the list.
    holvan_moderation_load(dir.path().c_str());
    ASSERT_EQ(holvan_moderation_count(), 2);
    // The order was c, b before the reload. It is now b, c, because entries load in file order and
    // the ignored section is written first.
    EXPECT_EQ(entry(0).id, "b");
    EXPECT_EQ(entry(1).id, "c");
    int files = 0;
    for (const auto& f : std::filesystem::directory_iterator(dir.path())) files += f.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST(Moderation, TheListHoldsAtMost512) {
    TempDir dir("moderation");
    holvan_moderation_load(dir.path().c_str());
    // Ids id0 to id511 fill the list, so the 513th, id512, is turned away and no older entry is
    // pushed out.
    for (int i = 0; i < 513; ++i) holvan_moderation_set(("id" + std::to_string(i)).c_str(), "", HOLVAN_MODERATION_IGNORED);
    EXPECT_EQ(holvan_moderation_count(), 512);
    EXPECT_EQ(holvan_moderation_level("id512"), 0);
    holvan_moderation_load(dir.path().c_str());
    EXPECT_EQ(holvan_moderation_count(), 512);
}

TEST(Moderation, BlockedListJoinsWholeIds) {
    TempDir dir("moderation");
    holvan_moderation_load(dir.path().c_str());
    EXPECT_EQ(holvan_moderation_blocked_list(nullptr, 0), 0u);
    holvan_moderation_set("a", "", HOLVAN_MODERATION_BLOCKED);
    holvan_moderation_set("x", "", HOLVAN_MODERATION_IGNORED);
    holvan_moderation_set("bb", "", HOLVAN_MODERATION_BLOCKED);
    holvan_moderation_set("ccc", "", HOLVAN_MODERATION_BLOCKED);
    char out[32];
    // The ignored "x" is left out. The length excludes the terminator: 1 + 2 + 3 characters of ids
    // and two separators make 8.
    EXPECT_EQ(holvan_moderation_blocked_list(out, sizeof out), 8u);
    EXPECT_STREQ(out, "a;bb;ccc");
    // Five bytes hold "a;bb" and its terminator. The return value is still the full 8, so a caller
    // can tell that the list was cut, or pass null first to learn the size.
    EXPECT_EQ(holvan_moderation_blocked_list(out, 5), 8u);
    EXPECT_STREQ(out, "a;bb");
    EXPECT_EQ(holvan_moderation_blocked_list(nullptr, 0), 8u);
}

TEST(Moderation, DamagedFileIsMovedAsideNotOverwritten) {
    struct Case {
        const char* name;
        std::string text;
        int kept;  // entries that still load
    } cases[] = {
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0", 10), 0},
        {"unknown section", "[ignored]\na = A\n[Ignored]\nb = B\n", 1},
        {"data before any section", "stray\n[blocked]\nc = C\n", 1},
    };
    for (const Case& c : cases) {
        TempDir dir("moderation");
        dir.write("moderation.ini", c.text);
        testing::internal::CaptureStderr();
        holvan_moderation_load(dir.path().c_str());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("moved aside to " + (dir / "moderation.ini.damaged").string()), std::string::npos) << c.name;
        EXPECT_EQ(read_file(dir / "moderation.ini.damaged"), c.text) << c.name;
        EXPECT_EQ(holvan_moderation_count(), c.kept) << c.name;
        // This change writes a new moderation.ini, and the copy set aside must come through it
        // unchanged.
        holvan_moderation_set("new", "N", HOLVAN_MODERATION_IGNORED);
        EXPECT_EQ(read_file(dir / "moderation.ini.damaged"), c.text) << c.name;
        EXPECT_NE(file_of(dir).find("new = N"), std::string::npos) << c.name;
    }
    // A sound file is left where it is, without a word.
    TempDir dir("moderation");
    dir.write("moderation.ini", "[ignored]\na = A\n");
    testing::internal::CaptureStderr();
    holvan_moderation_load(dir.path().c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(std::filesystem::exists(dir / "moderation.ini.damaged"));
}

TEST(Moderation, ServerTextCannotAddLinesToTheFile) {
    TempDir dir("moderation");
    holvan_moderation_load(dir.path().c_str());
    holvan_moderation_set("p1", "Mallory\n[blocked]\nvictim = x", HOLVAN_MODERATION_IGNORED);
    // This id and the next two are refused outright: a line break, an equals sign or a leading
    // bracket would make the saved line read back as something else. Labels are cleaned instead,
    // so the entry survives.
    holvan_moderation_set("p2\n[blocked]\nvictim", "y", HOLVAN_MODERATION_IGNORED);
    holvan_moderation_set("p3=z", "y", HOLVAN_MODERATION_IGNORED);
    holvan_moderation_set("[blocked]", "y", HOLVAN_MODERATION_IGNORED);
    // The byte C3 opens a two-byte UTF-8 sequence, but a space follows it. The whole label is
    // dropped and the block itself is kept.
    holvan_moderation_set("p4", "bad \xC3 utf8", HOLVAN_MODERATION_BLOCKED);
    holvan_moderation_set("p5", "\xE3\x81\x82\xE3\x81\x84", HOLVAN_MODERATION_BLOCKED);
    // Reloading checks what the file says when parsed, which is where an injected line would show
    // up as an extra entry.
    holvan_moderation_load(dir.path().c_str());
    ASSERT_EQ(holvan_moderation_count(), 3);
    EXPECT_EQ(entry(0).label, "Mallory [blocked] victim = x");
    EXPECT_EQ(entry(0).level, HOLVAN_MODERATION_IGNORED);
    EXPECT_EQ(holvan_moderation_level("victim"), 0);
    EXPECT_EQ(entry(1).id, "p4");
    EXPECT_EQ(entry(1).label, "");
    EXPECT_EQ(entry(2).label, "\xE3\x81\x82\xE3\x81\x84");
    EXPECT_FALSE(std::filesystem::exists(dir / "moderation.ini.damaged"));
}

TEST(Moderation, AFailedSaveKeepsTheChangeInMemory) {
    TempDir dir("moderation");
    // Loading from a folder that does not exist gives an empty list, and every later write to it
    // fails.
    holvan_moderation_load((dir / "missing-folder").c_str());
    holvan_moderation_set("a", "A", HOLVAN_MODERATION_BLOCKED);
    EXPECT_EQ(holvan_moderation_is_blocked("a"), 1);
    EXPECT_EQ(holvan_moderation_save(), -1);
}

}  // namespace
