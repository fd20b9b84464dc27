// The in-place edit of a game.toml [controller] key.
#include "runtime/config/game_toml_controller_edit.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/test_files.h"

using VessikV4::upsert_game_toml_controller_bool;

// Runs the edit on small game.toml texts and compares the whole file afterwards, byte for byte, so
// a comment or blank line lost on the way fails as surely as a wrong value. The first test takes
// before and after pairs through one temporary folder, where each write replaces the text of the
// case before. The second covers the calls that must return false and the creation of a file that
// was not there.
TEST(GameTomlControllerEdit, ChangesOrAddsOneLine) {
    struct Case {
        const char* before;
        bool value;
        const char* after;
    };
    // A matched line is rewritten whole: "  multitap_analog \t = true # old" loses its indent and
    // its trailing comment. Without a line break at the end of the file, a line added to an
    // existing table has none either, while an appended table first closes the open line.
    const Case cases[] = {
        // Only the assignment changes; comments, order and spacing stay.
        {"[game]\nname = \"W\"\n\n[controller]\n# keep me\nmultitap = true\nmultitap_analog = false\n"
         "[video]\nx = 1\n",
         true,
         "[game]\nname = \"W\"\n\n[controller]\n# keep me\nmultitap = true\nmultitap_analog = true\n"
         "[video]\nx = 1\n"},
        {"[controller]\nmultitap_analog=false\n", true, "[controller]\nmultitap_analog = true\n"},
        {"[controller]\n  multitap_analog \t = true # old\n", false,
         "[controller]\nmultitap_analog = false\n"},
        // A longer key is not the key; the new line goes after the table's last filled line.
        {"[controller]\nmultitap_analog_extra = true\n\n\n[video]\n", true,
         "[controller]\nmultitap_analog_extra = true\nmultitap_analog = true\n\n\n[video]\n"},
        {"[controller]\n# multitap_analog = true\n", false,
         "[controller]\n# multitap_analog = true\nmultitap_analog = false\n"},
        {"  [controller]\n\n[video]\n", true, "  [controller]\nmultitap_analog = true\n\n[video]\n"},
        // CR LF files come back with LF when the table exists ...
        {"[controller]\r\nmultitap = true\r\n", true,
         "[controller]\nmultitap = true\nmultitap_analog = true\n"},
        // ... and untouched, with the table appended, when it does not.
        {"[game]\r\nname = \"W\"\r\n", true, "[game]\r\nname = \"W\"\r\n\n[controller]\nmultitap_analog = true\n"},
        {"[game]\nname = \"W\"", false, "[game]\nname = \"W\"\n\n[controller]\nmultitap_analog = false\n"},
        {"[[controller]]\nx = 1\n", true, "[[controller]]\nx = 1\n\n[controller]\nmultitap_analog = true\n"},
        {"[controller]\nmultitap = true", true, "[controller]\nmultitap = true\nmultitap_analog = true"},
        {"", true, "\n[controller]\nmultitap_analog = true\n"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const auto path = dir.write("game.toml", c.before);
        // A failed edit leaves nothing worth comparing, so the assertion ends the test and the
        // later cases do not run.
        ASSERT_TRUE(upsert_game_toml_controller_bool(path, "multitap_analog", c.value)) << c.before;
        EXPECT_EQ(read_file(path), c.after) << c.before;
    }
}

TEST(GameTomlControllerEdit, MissingFilesBadKeysAndUnreadableFiles) {
    TempDir dir;
    const auto missing = dir / "game.toml";
    EXPECT_FALSE(upsert_game_toml_controller_bool(missing, nullptr, true));
    EXPECT_FALSE(upsert_game_toml_controller_bool(missing, "", true));
    // A refused key must not leave a file behind; the next call also needs the path free to show
    // creation from nothing.
    EXPECT_FALSE(std::filesystem::exists(missing));
    ASSERT_TRUE(upsert_game_toml_controller_bool(missing, "multitap_analog", true));
    EXPECT_EQ(read_file(missing), "\n[controller]\nmultitap_analog = true\n");

    // The file is created when missing, but its parent folders are not.
    EXPECT_FALSE(upsert_game_toml_controller_bool(dir / "no" / "such" / "game.toml", "k", true));
    EXPECT_FALSE(upsert_game_toml_controller_bool(dir.path(), "k", true)); // a folder

    // Root can read a file whatever its mode, so the refusal cannot be provoked there.
    if (geteuid() != 0) {
        const auto locked = dir.write("locked.toml", "[game]\nname = \"W\"\n");
        chmod(locked.c_str(), 0);
        EXPECT_FALSE(upsert_game_toml_controller_bool(locked, "multitap_analog", true));
        // The mode has to come back before read_file can open the file to show that its bytes are
        // unchanged.
        chmod(locked.c_str(), 0644);
        EXPECT_EQ(read_file(locked), "[game]\nname = \"W\"\n");
    }
}
