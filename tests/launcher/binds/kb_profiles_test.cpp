// Keyboard profiles: names, the folder and its listing, save, load, rename and delete with their
// result codes, the in-use answer and its cache, the generic file format, and failed writes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/binds/kb_profiles.h"
#include "launcher/binds/psx_binds.h"
#include "launcher/binds/psx_kb_profiles.h"
#include "tests/support/file_faults.h"
#include "tests/support/switches.h"
#include "tests/support/test_files.h"

namespace {

// Saves, loads, renames and deletes keyboard profiles in a temporary folder and checks result
// codes, keys and the files left behind. The hvui_psx_binds calls change keys in a keybinds file,
// and the hvui_kbp calls carry one player's keys between that file and a profile through an
// adapter. A small adapter with its keys in memory takes the same route for the generic file
// format. The module caches the in-use answer, so a test that puts a profile in the folder by hand
// must invalidate before it asks again.
constexpr int kCross = 6, kScW = 26, kScF = 9;

// Sets an environment variable for the object's life.
class Env {
  public:
    // The old value is copied into a string, because the pointer from getenv may not outlast the
    // change that follows.
    Env(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        set_switch(name, value);
    }
    // Objects for one variable may nest: they end in reverse order, so each puts back what the one
    // before it had set.
    ~Env() { set_switch(name_, had_ ? old_.c_str() : nullptr); }

  private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char* name_;
    std::string old_;
    // Tells a variable that was absent from one that was empty: the first is restored with null,
    // the second with an empty text.
    bool had_ = false;
};

class KeyboardProfiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // Only the path is made here. The first save, or a file written by the test, creates the
        // folder.
        folder = (dir / "profiles").string();
        kb = (dir / "keybinds.ini").string();
        psx = hvui_psx_kb_adapter("psx");
        hvui_psx_binds_init(kb.c_str());
    }
    // Turns the fixed name rows into strings that can be compared as one list. It takes at most 8
    // names, Default included.
    std::vector<std::string> list() {
        char names[8][HVUI_KBP_NAME_MAX + 1];
        const int n = hvui_kbp_list(folder.c_str(), names, 8);
        return std::vector<std::string>(names, names + n);
    }
    // Drops the result code, since the name alone tells the cases apart here: an empty one means
    // that no profile matches the player's keys.
    std::string in_use(int player) {
        char out[HVUI_KBP_NAME_MAX + 1];
        hvui_kbp_in_use(psx, folder.c_str(), kb.c_str(), player, out, sizeof out);
        return out;
    }
    TempDir dir;
    std::string folder, kb;
    const HvuiKbAdapter* psx = nullptr;
};

TEST_F(KeyboardProfiles, NameCheck) {
    struct Case {
        const char* name;
        int code;
    };
    // The two lengths stand on either side of the limit of 32. Both strings must live as long as
    // the table, which keeps only their c_str().
    const std::string long_name(33, 'a'), longest(32, 'a');
    // Code 0 is a usable name, 1 an invalid one and 2 the reserved Default in any case. Device
    // names are refused with an extension too, as in con.ini and Com9.x, but Com10 is an ordinary
    // name. The last literal is split because the d would otherwise be read as part of the hex
    // escape.
    const Case cases[] = {{"CON", 1},        {"con.ini", 1},  {"Lpt1", 1},      {"Com9.x", 1},   {"nul", 1},
                          {"Console", 0},    {"Com10", 0},    {"lpt", 0},       {"My Pad (2)", 0}, {"a+b-c_d.e", 0},
                          {"pad!", 1},       {"pad.", 1},     {" pad", 1},      {".pad", 1},     {"", 1},
                          {long_name.c_str(), 1}, {longest.c_str(), 0}, {"Default", 2}, {"dEFAULT", 2},
                          {"pa\nd", 1},      {"p\xC3\xA4" "d", 1}};
    for (const Case& c : cases) EXPECT_EQ(hvui_kbp_check_name(c.name), c.code) << c.name;
    EXPECT_EQ(hvui_kbp_check_name(nullptr), 1);
}

// Walks down the order of choice by removing one source at a time: the system's own variable, the
// shared variable plus a folder per system, XDG_CONFIG_HOME, and last .config under HOME.
TEST_F(KeyboardProfiles, FolderRules) {
    char out[256];
    Env shared("HOLVAN_UI_KEYBOARD_PROFILES_DIR", "/shared");
    {
        Env own("VESSIK_KEYBOARD_PROFILES_DIR", "/own/folder");
        ASSERT_EQ(hvui_kbp_dir(psx, out, sizeof out), 1);
        EXPECT_STREQ(out, "/own/folder");
        ASSERT_EQ(hvui_kbp_dir(hvui_psx_kb_adapter("ps2"), out, sizeof out), 1);
        EXPECT_STREQ(out, "/shared/ps2") << "ps2 has no variable of its own";
    }
    // An empty variable counts as not set, so the shared folder is used.
    Env own("VESSIK_KEYBOARD_PROFILES_DIR", "");
    ASSERT_EQ(hvui_kbp_dir(psx, out, sizeof out), 1);
    EXPECT_STREQ(out, "/shared/psx");
    Env no_shared("HOLVAN_UI_KEYBOARD_PROFILES_DIR", nullptr);
    {
        Env xdg("XDG_CONFIG_HOME", "/cfg");
        ASSERT_EQ(hvui_kbp_dir(psx, out, sizeof out), 1);
        EXPECT_STREQ(out, "/cfg/vessik/keyboard-profiles");
        ASSERT_EQ(hvui_kbp_dir(hvui_psx_kb_adapter("ps2"), out, sizeof out), 1);
        EXPECT_STREQ(out, "/cfg/holvan-ui/keyboard-profiles/ps2");
        EXPECT_EQ(hvui_kbp_dir(psx, out, 8), 0) << "does not fit";
        // On failure the buffer is emptied, so no cut-off path can be used by mistake.
        EXPECT_STREQ(out, "");
    }
    Env no_xdg("XDG_CONFIG_HOME", nullptr);
    Env home("HOME", "/home/p");
    ASSERT_EQ(hvui_kbp_dir(psx, out, sizeof out), 1);
    EXPECT_STREQ(out, "/home/p/.config/vessik/keyboard-profiles");
    EXPECT_EQ(hvui_psx_kb_adapter("snes"), nullptr);
    EXPECT_EQ(hvui_psx_kb_adapter(nullptr), nullptr);
}

TEST_F(KeyboardProfiles, ListingOrderAndWhatIsListed) {
    // Only A, b and c come from files. The others fall out by extension or by the name check, and
    // Default.ini adds no second Default. The folder made below has the right ending but is not a
    // file.
    for (const char* f : {"b.ini", "A.ini", "c.INI", "notes.txt", "Default.ini", "CON.ini", ".ini", "bad!.ini"})
        dir.write(std::string("profiles/") + f, "[player1]\ncross = W\n");
    std::filesystem::create_directories(dir / "profiles" / "folder.ini");
    EXPECT_EQ(list(), (std::vector<std::string>{"Default", "A", "b", "c"}));
    char one[1][HVUI_KBP_NAME_MAX + 1];
    // Default is listed first and takes the only place.
    EXPECT_EQ(hvui_kbp_list(folder.c_str(), one, 1), 1);
    EXPECT_EQ(hvui_kbp_list(folder.c_str(), one, 0), 0);
    EXPECT_EQ(hvui_kbp_list((dir / "none").c_str(), one, 1), 1) << "a missing folder lists Default";
}

TEST_F(KeyboardProfiles, SaveLoadRenameDelete) {
    ASSERT_EQ(hvui_psx_binds_set(kb.c_str(), 0, kCross, kScW), 1);
    EXPECT_EQ(hvui_kbp_save_as(psx, folder.c_str(), "default", kb.c_str(), 0, 1), HVUI_KBP_RESERVED_NAME);
    EXPECT_EQ(hvui_kbp_save_as(psx, folder.c_str(), "pad!", kb.c_str(), 0, 1), HVUI_KBP_INVALID_NAME);
    // Player 5 is out of range; the highest index used with success in these tests is 4.
    EXPECT_EQ(hvui_kbp_save_as(psx, folder.c_str(), "pad", kb.c_str(), 5, 1), HVUI_KBP_FAILED);
    ASSERT_EQ(hvui_kbp_save_as(psx, folder.c_str(), "PAD", kb.c_str(), 0, 0), HVUI_KBP_OK) << "creates the folder";
    // The last argument 0 forbids replacing, and names clash without regard to case: pad meets
    // PAD.
    EXPECT_EQ(hvui_kbp_save_as(psx, folder.c_str(), "pad", kb.c_str(), 0, 0), HVUI_KBP_EXISTS);
    ASSERT_EQ(hvui_psx_binds_set(kb.c_str(), 0, kCross, kScF), 1);
    // With 1 the save goes through, but into the file as it is already spelled, so the list still
    // shows PAD.
    ASSERT_EQ(hvui_kbp_save_as(psx, folder.c_str(), "pad", kb.c_str(), 0, 1), HVUI_KBP_OK);
    EXPECT_EQ(list(), (std::vector<std::string>{"Default", "PAD"})) << "the existing file is rewritten";
    EXPECT_NE(read_file(dir / "profiles" / "PAD.ini").find("cross     = F\n"), std::string::npos);

    // [player1] of the profile loads into player 3.
    EXPECT_EQ(hvui_kbp_load(psx, folder.c_str(), "Pad", kb.c_str(), 2), HVUI_KBP_OK);
    EXPECT_EQ(hvui_psx_binds_get(kb.c_str(), 2, kCross), kScF);
    EXPECT_EQ(hvui_kbp_load(psx, folder.c_str(), "missing", kb.c_str(), 2), HVUI_KBP_NOT_FOUND);
    EXPECT_EQ(hvui_kbp_load(psx, folder.c_str(), "CON", kb.c_str(), 2), HVUI_KBP_INVALID_NAME);
    dir.write("profiles/broken.ini", "no sections at all\n");
    EXPECT_EQ(hvui_kbp_load(psx, folder.c_str(), "broken", kb.c_str(), 2), HVUI_KBP_READ_FAILED);
    EXPECT_EQ(hvui_psx_binds_get(kb.c_str(), 2, kCross), kScF) << "a failed load changes nothing";
    // Default needs no file: loading it puts the built-in keys back.
    EXPECT_EQ(hvui_kbp_load(psx, folder.c_str(), "DEFAULT", kb.c_str(), 2), HVUI_KBP_OK);
    EXPECT_EQ(hvui_psx_binds_is_default(kb.c_str(), 2), 1);

    // Rename: case only, clashes, the built-in name.
    ASSERT_EQ(hvui_kbp_rename(folder.c_str(), "PAD", "pad"), HVUI_KBP_OK);
    EXPECT_TRUE(std::filesystem::exists(dir / "profiles" / "pad.ini"));
    EXPECT_FALSE(std::filesystem::exists(dir / "profiles" / "PAD.ini"));
    // Broken clashes with broken.ini, which differs only in case.
    EXPECT_EQ(hvui_kbp_rename(folder.c_str(), "pad", "Broken"), HVUI_KBP_EXISTS);
    EXPECT_EQ(hvui_kbp_rename(folder.c_str(), "pad", "default"), HVUI_KBP_RESERVED_NAME);
    EXPECT_EQ(hvui_kbp_rename(folder.c_str(), "Default", "x"), HVUI_KBP_RESERVED_NAME);
    EXPECT_EQ(hvui_kbp_rename(folder.c_str(), "gone", "x"), HVUI_KBP_NOT_FOUND);
    EXPECT_EQ(hvui_kbp_rename(folder.c_str(), "pad", "pad"), HVUI_KBP_OK);
    ASSERT_EQ(hvui_kbp_rename(folder.c_str(), "pad", "Stick"), HVUI_KBP_OK);

    EXPECT_EQ(hvui_kbp_delete(folder.c_str(), "default"), HVUI_KBP_RESERVED_NAME);
    EXPECT_EQ(hvui_kbp_delete(folder.c_str(), "lpt1"), HVUI_KBP_INVALID_NAME);
    // The profile was renamed to Stick just before, so the old name finds nothing.
    EXPECT_EQ(hvui_kbp_delete(folder.c_str(), "pad"), HVUI_KBP_NOT_FOUND);
    ASSERT_EQ(hvui_kbp_delete(folder.c_str(), "STICK"), HVUI_KBP_OK);
    EXPECT_EQ(list(), (std::vector<std::string>{"Default", "broken"}));
}

TEST_F(KeyboardProfiles, RenameNeverReplacesAnotherFile) {
    // A case-sensitive disk may hold PAD.ini beside pad.ini: renaming one onto the other is refused.
    dir.write("profiles/PAD.ini", "[player1]\ncross = W\n");
    dir.write("profiles/pad.ini", "[player1]\ncross = F\n");
    // The names differ only in case, yet these are two files, so the rename must fail and leave
    // both with their own keys.
    EXPECT_EQ(hvui_kbp_rename(folder.c_str(), "PAD", "pad"), HVUI_KBP_FAILED);
    EXPECT_EQ(read_file(dir / "profiles" / "PAD.ini"), "[player1]\ncross = W\n");
    EXPECT_EQ(read_file(dir / "profiles" / "pad.ini"), "[player1]\ncross = F\n");
}

TEST_F(KeyboardProfiles, CaseOnlyRenameOnADiskThatIgnoresCase) {
    // On such a disk the new name is the old file itself, so the no-replace rename reports the name
    // taken; a second link to the same file stands for that here.
    dir.write("profiles/PAD.ini", "[player1]\ncross = W\n");
    std::filesystem::create_hard_link(dir / "profiles" / "PAD.ini", dir / "profiles" / "pad.ini");
    // Only the first rename fails; the second goes through to the disk.
    FileFault taken(PLATFORM_FILE_RENAME, EEXIST, 0);
    EXPECT_EQ(hvui_kbp_rename(folder.c_str(), "PAD", "pad"), HVUI_KBP_OK);
    EXPECT_EQ(taken.seen(), 2) << "the no-replace rename, then the plain one";
    // Only the new name is checked: under POSIX, renaming one link onto another link of the same
    // file does nothing, so PAD.ini may remain.
    EXPECT_EQ(read_file(dir / "profiles" / "pad.ini"), "[player1]\ncross = W\n");
}

TEST_F(KeyboardProfiles, ApplyingAProfileWritesTheKeybindsFileOnce) {
    ASSERT_EQ(hvui_psx_binds_set(kb.c_str(), 0, kCross, kScW), 1);
    ASSERT_EQ(hvui_psx_binds_set_slot(kb.c_str(), 0, kCross + 1, 1, kScF), 1);
    ASSERT_EQ(hvui_kbp_save_as(psx, folder.c_str(), "pad", kb.c_str(), 0, 0), HVUI_KBP_OK);
    // Created after the save, so that the save's own rename is not counted.
    FileFault renames(PLATFORM_FILE_RENAME, 0);  // counts the files moved into place
    ASSERT_EQ(hvui_kbp_load(psx, folder.c_str(), "pad", kb.c_str(), 4), HVUI_KBP_OK);
    EXPECT_EQ(renames.seen(), 1);
    EXPECT_EQ(hvui_psx_binds_get_slot(kb.c_str(), 4, kCross + 1, 1), kScF);
    EXPECT_EQ(hvui_psx_binds_check_saved(kb.c_str()), 1);
    // The adapter's own apply, as the binding screens call it, writes once too.
    int keys[PSX_BINDS_ROWS * 2] = {};
    // Each row has two neighbouring entries, one per slot. Only the first is filled; the second
    // stays 0, which is no key.
    for (int r = 0; r < PSX_BINDS_ROWS; ++r) keys[r * 2] = 4 + r;
    ASSERT_EQ(psx->apply(psx, kb.c_str(), 1, keys), 1);
    // The counter runs on from the load above: one rename then, one now.
    EXPECT_EQ(renames.seen(), 2);
    // Row 23 was given 4 + 23 = 27.
    EXPECT_EQ(hvui_psx_binds_get(kb.c_str(), 1, 23), 27);
}

TEST_F(KeyboardProfiles, InUseAnswerAndItsCache) {
    EXPECT_EQ(in_use(0), "Default");
    ASSERT_EQ(hvui_kbp_save_as(psx, folder.c_str(), "same as default", kb.c_str(), 0, 0), HVUI_KBP_OK);
    EXPECT_EQ(in_use(0), "Default") << "the defaults win over a profile with the same keys";

    ASSERT_EQ(hvui_psx_binds_set(kb.c_str(), 1, kCross, kScW), 1);
    EXPECT_EQ(in_use(1), "");
    // A matching file put there behind the module's back is seen after an invalidate only.
    dir.write("profiles/w.ini", "[player1]\ncross = W\n");
    EXPECT_EQ(in_use(1), "") << "cached";
    hvui_kbp_invalidate();
    // w.ini names only cross; the rows it leaves out do not keep it from matching player 1, whose
    // other keys are untouched.
    EXPECT_EQ(in_use(1), "w");
    // A change of keys is seen without an invalidate.
    ASSERT_EQ(hvui_psx_binds_set(kb.c_str(), 1, kCross, kScF), 1);
    // Player 1 now has F on cross, and no saved profile does. A cache that ignored the keys would
    // still answer w.
    EXPECT_EQ(in_use(1), "");
    char out[4];
    EXPECT_EQ(hvui_kbp_in_use(psx, folder.c_str(), kb.c_str(), 8, out, sizeof out), 0);
    EXPECT_STREQ(out, "");
}

// An adapter of the generic kind: one slot, no file operations of its own.
int g_keys[2][3];
const char* const kRows3[] = {"jump", "fire", "run"};
// Ignores the path and slot and reads the array directly, so p must stay below 2 and r below 3,
// the counts given in kGeneric.
int gen_get(const HvuiKbAdapter*, const char*, int p, int r, int) { return g_keys[p][r]; }
// The same defaults for both players: 4, 5 and 6.
int gen_def(const HvuiKbAdapter*, int, int r, int) { return 4 + r; }
// With one slot per row, keys holds one entry per row and r is the index as it stands.
int gen_apply(const HvuiKbAdapter*, const char*, int p, const int* keys) {
    for (int r = 0; r < 3; ++r) g_keys[p][r] = keys[r];
    return 1;
}
// Two players, three rows, one slot. The null entries at the end leave reading and writing of
// profiles to the module's generic format.
const HvuiKbAdapter kGeneric = {"nes", nullptr, nullptr, 2, 3, 1, kRows3, gen_get, gen_def, gen_apply,
                                nullptr, nullptr, nullptr, nullptr, nullptr};

TEST_F(KeyboardProfiles, GenericFormatRoundTrip) {
    // 515 lies beyond SDL's 512 scancodes and has no key name, so it is saved as None just like 0.
    g_keys[0][0] = 44, g_keys[0][1] = 0, g_keys[0][2] = 515;
    ASSERT_EQ(hvui_kbp_save_as(&kGeneric, folder.c_str(), "mine", "", 0, 0), HVUI_KBP_OK);
    EXPECT_EQ(read_file(dir / "profiles" / "mine.ini"),
              "# nes keyboard profile: one player's keys. The file name is the\n"
              "# profile's name. Values are SDL key names, which name a key by its\n"
              "# place on the keyboard; \"None\" leaves an input unbound.\n\n"
              "[player1]\njump      = Space\nfire      = None\nrun       = None\n");
    // The profile came from player 0 and goes into player 1, whose keys become 44, 0, 0.
    EXPECT_EQ(hvui_kbp_load(&kGeneric, folder.c_str(), "mine", "", 1), HVUI_KBP_OK);
    EXPECT_EQ(g_keys[1][0], 44);
    EXPECT_EQ(g_keys[1][1], 0);
    char out[HVUI_KBP_NAME_MAX + 1];
    EXPECT_EQ(hvui_kbp_in_use(&kGeneric, folder.c_str(), "", 1, out, sizeof out), 1);
    EXPECT_STREQ(out, "mine");
    EXPECT_EQ(hvui_kbp_load(&kGeneric, folder.c_str(), "default", "", 1), HVUI_KBP_OK);
    // The default of row 2 is 4 + 2 = 6.
    EXPECT_EQ(g_keys[1][2], 6);
    // The same adapter but with no rows, which a save must refuse.
    const HvuiKbAdapter broken = {"nes", nullptr, nullptr, 2, 0, 1, kRows3, gen_get, gen_def, gen_apply,
                                  nullptr, nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(hvui_kbp_save_as(&broken, folder.c_str(), "x", "", 0, 0), HVUI_KBP_FAILED);
}

TEST_F(KeyboardProfiles, FailedSaveKeepsTheOldProfile) {
    ASSERT_EQ(hvui_kbp_save_as(psx, folder.c_str(), "pad", kb.c_str(), 0, 0), HVUI_KBP_OK);
    const std::string before = read_file(dir / "profiles" / "pad.ini");
    // The keys must differ from the saved ones; otherwise a save that went through would leave the
    // same text and go unnoticed.
    ASSERT_EQ(hvui_psx_binds_set(kb.c_str(), 0, kCross, kScW), 1);
    for (PlatformFileOp op : {PLATFORM_FILE_OPEN, PLATFORM_FILE_WRITE, PLATFORM_FILE_SYNC, PLATFORM_FILE_RENAME}) {
        // A folder that refuses new files fails at the create.
        FileFault fault(op, op == PLATFORM_FILE_OPEN ? EACCES : EIO, -1);
        EXPECT_EQ(hvui_kbp_save_as(psx, folder.c_str(), "pad", kb.c_str(), 0, 1), HVUI_KBP_FAILED) << op;
    }
    EXPECT_EQ(read_file(dir / "profiles" / "pad.ini"), before);
    EXPECT_EQ(list(), (std::vector<std::string>{"Default", "pad"})) << "no temporary file is left";
    int entries = 0;
    // Counts whatever is in the folder, because list() would pass over a leftover file whose name
    // is no profile name.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir / "profiles")) ++entries;
    EXPECT_EQ(entries, 1);
}

}  // namespace
