// The launcher's PlayStation keyboard store: the file it creates, what it loads, its edits, the
// profile files, the round trip through the game's own keybinds reader, and failed writes.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "launcher/binds/psx_binds.h"
#include "runtime/devices/psx_keybinds.h"
#include "tests/launcher/binds/binds_faults.h"
#include "tests/support/file_faults.h"
#include "tests/support/test_files.h"

namespace {

// Row numbers of the launcher's store, in the order its file lists them from up = 0. The jump to
// 14 leaves 12 and 13 to l3 and r3; 16 to 23 are the stick rows, so valid rows run from 0 to 23.
enum Row { kUp, kDown, kLeft, kRight, kTriangle, kCircle, kCross, kSquare, kL1, kL2, kR1, kR2, kStart = 14, kSelect };
// Scancodes as the store returns them. Letters count up from A = 4, so F is 9, W is 26 and X is
// 27.
constexpr int kScX = 27, kScSpace = 44, kScW = 26, kScF = 9;

// Googletest builds a new fixture object for each test, so a keybinds.ini written by one test is
// not the file another one loads. The keys themselves live behind free functions outside the
// fixture, which is why tests that change the runtime's keys or the host defaults put them back at
// their end.
class PsxKeybindsStore : public ::testing::Test {
  protected:
    std::string ini() const { return (dir / "keybinds.ini").string(); }
    std::string write(const std::string& text) { return dir.write("keybinds.ini", text).string(); }
    TempDir dir;
};

TEST_F(PsxKeybindsStore, FirstStartCreatesTheDefaultFile) {
    hvui_psx_binds_init(ini().c_str());
    const std::string text = read_file(ini());
    EXPECT_EQ(text.rfind("# Vessik Keyboard Keybinds (keyboard -> DualShock).\n# Written by holvan-ui's launcher", 0), 0u);
    // The body shared by the five player sections, with the blank line that closes each one. Names
    // are padded to ten columns before the equals sign, and the comparison is exact to the byte.
    const std::string player =
        "up        = Up\ndown      = Down\nleft      = Left\nright     = Right\ntriangle  = A\ncircle    = S\n"
        "cross     = X\nsquare    = Z\nl1        = Q\nl2        = E\nr1        = W\nr2        = R\nl3        = T\n"
        "r3        = Y\nstart     = Return\nselect    = Right Shift\nls_up     = Up\nls_down   = Down\n"
        "ls_left   = Left\nls_right  = Right\nrs_up     = None\nrs_down   = None\nrs_left   = None\nrs_right  = None\n\n";
    for (int p = 1; p <= 5; ++p)
        EXPECT_NE(text.find("[player" + std::to_string(p) + "]\n" + player), std::string::npos) << p;
    EXPECT_EQ(text.find("[player6]"), std::string::npos);
    // The store's functions count players from 0 while the section names count from 1, so index 0
    // is [player1].
    for (int p = 0; p < 5; ++p) EXPECT_EQ(hvui_psx_binds_is_default(ini().c_str(), p), 1);
    EXPECT_EQ(hvui_psx_binds_check_saved(ini().c_str()), 1);
}

TEST_F(PsxKeybindsStore, OldLayoutWithoutFaceOrStickRowsIsReplaced) {
    // W is a valid key for up, so reading 82 (Up) afterwards shows that the whole old section was
    // dropped, not merged with the defaults.
    write("[player1]\nup = W\ndown = S\nleft = A\nright = D\nstart = Return\n");
    hvui_psx_binds_init(ini().c_str());
    EXPECT_EQ(hvui_psx_binds_get(ini().c_str(), 0, kUp), 82);
    // A second, empty folder yields the file of a first start, which serves as the expected bytes
    // here.
    TempDir fresh;
    hvui_psx_binds_init((fresh / "keybinds.ini").c_str());
    EXPECT_EQ(read_file(ini()), read_file(fresh / "keybinds.ini")) << "rewritten as the full default file";
}

TEST_F(PsxKeybindsStore, LoadsSectionsAndKeepsDefaultsElsewhere) {
    std::string p2 = "[player2]\n";
    // The section names each row, unlike the short layout of the test above, which gets replaced.
    for (const char* row : kPsxBindsRowKeys) p2 += std::string(row) + " = F\n";
    write(p2);
    hvui_psx_binds_init(ini().c_str());
    const std::string before = read_file(ini());
    // The input has unpadded names and just one section, so any write by the store would change
    // these bytes.
    EXPECT_EQ(before, p2) << "a loaded file is not rewritten";
    EXPECT_EQ(hvui_psx_binds_get(ini().c_str(), 1, kCross), kScF);
    EXPECT_EQ(hvui_psx_binds_get(ini().c_str(), 0, kCross), kScX) << "player 1 had no section";
    EXPECT_EQ(hvui_psx_binds_is_default(ini().c_str(), 3), 1);
}

TEST_F(PsxKeybindsStore, ValuesAlternatesAndMouseNames) {
    // Slot 0 is a row's primary key and slot 1 its alternate, separated by a comma in the file.
    // Mouse button n has the code 512 + n, so mouse2 reads as 514 and rmb, which is button 3, as
    // 515.
    write("[player1]\ncross = X, Space\nl2 = mouse2\nr2 = rmb\ncircle = Return\n");
    hvui_psx_binds_init(ini().c_str());
    EXPECT_EQ(hvui_psx_binds_get_slot(ini().c_str(), 0, kCross, 0), kScX);
    EXPECT_EQ(hvui_psx_binds_get_slot(ini().c_str(), 0, kCross, 1), kScSpace);
    EXPECT_EQ(hvui_psx_binds_get(ini().c_str(), 0, kL2), 514);
    EXPECT_EQ(hvui_psx_binds_get(ini().c_str(), 0, kR2), 515);
    // Setting the primary to the row's alternate clears the alternate.
    ASSERT_EQ(hvui_psx_binds_set(ini().c_str(), 0, kCross, kScSpace), 1);
    EXPECT_EQ(hvui_psx_binds_get_slot(ini().c_str(), 0, kCross, 1), 0);
    // Circle already has Return as its primary, so W joins it in slot 1 and the line becomes
    // "Return, W".
    ASSERT_EQ(hvui_psx_binds_set_slot(ini().c_str(), 0, kCircle, 1, kScW), 1);
    const std::string text = read_file(ini());
    EXPECT_NE(text.find("\ncross     = Space\n"), std::string::npos);
    EXPECT_NE(text.find("\ncircle    = Return, W\n"), std::string::npos);
    // Names are written in one spelling whatever the file used: mouse2 comes back as Mouse2 and
    // rmb as Mouse3.
    EXPECT_NE(text.find("\nl2        = Mouse2\n"), std::string::npos);
    EXPECT_NE(text.find("\nr2        = Mouse3\n"), std::string::npos);
    EXPECT_EQ(hvui_psx_binds_get(ini().c_str(), 5, kCross), 0) << "player 6 does not exist";
    // Row 24 is one past the last row, so the edit is refused with 0.
    EXPECT_EQ(hvui_psx_binds_set(ini().c_str(), 0, 24, kScW), 0);
}

// One file gathers the malformed lines, and each check shows that a bad line costs no more than
// its own value while the lines after it still load.
TEST_F(PsxKeybindsStore, BadLinesAreTakenOrSkippedOneByOne) {
    std::string text = "no section = X\n[player1]\ncross = X\ncross = Z\n";
    text += "square = NoSuchKey\ntriangle = W  junk, Space, more\n";
    // The explicit length of 12 keeps the zero byte and the S behind it in the string; without it
    // the literal would end at the zero.
    text += std::string("circle = \0S\n", 12);
    text += "l1 = " + std::string(400, 'Q') + "\n";
    // The row under [player9] must not fall through to player 1, whose section is current before
    // it. The last header lacks its bracket yet has to switch back to player 1, or r2 would keep
    // its default.
    text += "r1 = Q\n[player9]\nup = W\n[player1\nr2 = T\n";
    write(text);
    hvui_psx_binds_init(ini().c_str());
    const std::string path = ini();
    const char* f = path.c_str();
    EXPECT_EQ(hvui_psx_binds_get(f, 0, kCross), 29) << "the later duplicate";
    EXPECT_EQ(hvui_psx_binds_get(f, 0, kSquare), 0);
    EXPECT_EQ(hvui_psx_binds_get(f, 0, kTriangle), 0) << "trailing junk is no key name";
    // The value splits at its commas: "W  junk" is no key, Space is still taken as the alternate,
    // and the third part has no slot to go to.
    EXPECT_EQ(hvui_psx_binds_get_slot(f, 0, kTriangle, 1), kScSpace);
    EXPECT_EQ(hvui_psx_binds_get(f, 0, kCircle), 0);
    EXPECT_EQ(hvui_psx_binds_get(f, 0, kL1), 0);
    EXPECT_EQ(hvui_psx_binds_get(f, 0, kR1), 20);
    EXPECT_EQ(hvui_psx_binds_get(f, 0, kUp), 82) << "[player9] is no player";
    EXPECT_EQ(hvui_psx_binds_get(f, 0, kR2), 23) << "a header without ']' still names the section";
}

TEST_F(PsxKeybindsStore, LauncherFileLoadsInTheRuntimeAndBack) {
    hvui_psx_binds_init(ini().c_str());
    // Every player gets keys of its own, alternates and mouse buttons included.
    for (int p = 0; p < 5; ++p) {
        // Two entries per row, the primary at r * 2 and the alternate at r * 2 + 1.
        int32_t keys[48];
        for (int r = 0; r < 24; ++r) {
            // Primaries stay within 4 to 43, and 24 consecutive numbers modulo 40 never repeat, so
            // no player has the same primary twice. Player index 1 starts at 28 and wraps to 4 at
            // row 16.
            keys[r * 2] = 4 + (p * 24 + r) % 40;
            // The alternates cycle through a mouse button (513 to 517 by player), no key, and one
            // of 60, 63, 66 or 69. None of them lies in the primaries' range, so the rule that
            // clears an alternate equal to its primary does not come into play.
            keys[r * 2 + 1] = r % 3 == 0 ? 513 + p : r % 3 == 1 ? 0 : 58 + r % 12;
        }
        ASSERT_EQ(hvui_psx_binds_set_player(ini().c_str(), p, keys), 1);
    }
    // The runtime now reads the very file the launcher has just written.
    psx_keybinds_init(ini().c_str());
    for (int p = 0; p < 5; ++p)
        for (int i = 0; i < psx_keybinds_button_count(); ++i) {
            // The two sides order their buttons differently, so they are matched by name. The
            // search ends only at a match, so each runtime name has to be in the launcher's table.
            int r = 0;
            while (std::string(kPsxBindsRowKeys[r]) != psx_keybinds_button_name(i)) ++r;
            // Runtime players count from 1, the launcher's from 0.
            EXPECT_EQ(psx_keybinds_get_button(p + 1, i), hvui_psx_binds_get_slot(ini().c_str(), p, r, 0)) << p << r;
            EXPECT_EQ(psx_keybinds_get_button_alt(p + 1, i), hvui_psx_binds_get_slot(ini().c_str(), p, r, 1)) << p << r;
        }
    // The runtime writes the file (with its light-gun keys); the launcher reads the same codes.
    int32_t primary[5][24], alternate[5][24];
    // The codes are copied before the runtime saves, because the init below loads the store again
    // and the old values would be gone.
    for (int p = 0; p < 5; ++p)
        for (int r = 0; r < 24; ++r) {
            primary[p][r] = hvui_psx_binds_get_slot(ini().c_str(), p, r, 0);
            alternate[p][r] = hvui_psx_binds_get_slot(ini().c_str(), p, r, 1);
        }
    ASSERT_EQ(psx_keybinds_save(), 1);
    hvui_psx_binds_init(ini().c_str());
    for (int p = 0; p < 5; ++p)
        for (int r = 0; r < 24; ++r) {
            EXPECT_EQ(hvui_psx_binds_get_slot(ini().c_str(), p, r, 0), primary[p][r]);
            EXPECT_EQ(hvui_psx_binds_get_slot(ini().c_str(), p, r, 1), alternate[p][r]);
        }
    // Puts the runtime's players back to their defaults, so the keys made up here do not reach a
    // later test.
    for (int p = 1; p <= 5; ++p) psx_keybinds_reset_player(p);
}

TEST_F(PsxKeybindsStore, WriteKeepsLightGunAndForeignSections) {
    const std::string head = "# my own notes\n\n";
    const std::string guncon = "[guncon]\n# the gun\ntrigger        = Space\na              = Mouse3, A\n\n";
    const std::string mine = "[MyTool]\nanswer = 42\n";
    std::string player1 = "[player1]\n";
    // With each row present as None, the later "cross = X" is a duplicate that takes effect for
    // cross alone.
    for (const char* row : kPsxBindsRowKeys) player1 += std::string(row) + " = None\n";
    write(head + player1 + "cross = X\n\n" + guncon + mine);
    ASSERT_EQ(hvui_psx_binds_set(ini().c_str(), 0, kCross, kScW), 1);
    const std::string after = read_file(ini());
    EXPECT_EQ(after.rfind(head + "[player1]\n", 0), 0u) << after;
    EXPECT_NE(after.find("[player5]\n"), std::string::npos);
    // The light-gun section and the foreign one must follow the players byte for byte, with their
    // own comment and column widths.
    EXPECT_NE(after.find("\n\n" + guncon + mine), std::string::npos) << after;
    // The first and the last match are the same place, so the light-gun section was carried over
    // once and not written twice.
    EXPECT_EQ(after.find("# the gun"), after.rfind("# the gun"));
    // The runtime still has its light-gun key.
    psx_keybinds_init(ini().c_str());
    EXPECT_EQ(psx_keybinds_guncon_get(0, 0), kScSpace);
    EXPECT_EQ(psx_keybinds_get_button(1, 4), kScW) << "runtime index 4 is cross";
    // A second write gives the same bytes.
    ASSERT_EQ(hvui_psx_binds_save(ini().c_str()), 1);
    // Saving without an edit must not change the file, or blank lines and carried sections would
    // pile up with each save.
    EXPECT_EQ(read_file(ini()), after);
    for (int p = 1; p <= 5; ++p) psx_keybinds_reset_player(p);
}

// A profile holds its keys under [player1] whichever player they are loaded into; here index 3,
// player 4, takes them.
TEST_F(PsxKeybindsStore, ProfileFromPlayerOneLoadsIntoPlayerFour) {
    hvui_psx_binds_init(ini().c_str());
    const std::string profile = dir.write("pad.ini", "[player1]\ncross = W\ntriangle = Mouse1, F\n").string();
    ASSERT_NE(hvui_psx_binds_load_profile(ini().c_str(), 3, profile.c_str()), 0);
    EXPECT_EQ(hvui_psx_binds_get(ini().c_str(), 3, kCross), kScW);
    EXPECT_EQ(hvui_psx_binds_get_slot(ini().c_str(), 3, kTriangle, 1), kScF);
    EXPECT_EQ(hvui_psx_binds_get(ini().c_str(), 3, kUp), 82) << "rows the profile lacks take the defaults";
    EXPECT_EQ(hvui_psx_binds_matches_profile(ini().c_str(), 3, profile.c_str()), 1);
    // Player 3 still has the defaults, so the load touched its target alone.
    EXPECT_EQ(hvui_psx_binds_matches_profile(ini().c_str(), 2, profile.c_str()), 0);
    EXPECT_EQ(hvui_psx_binds_check_saved(ini().c_str()), 1) << "written once loaded";
    // Saved again as a profile, it holds the same keys.
    const std::string copy = (dir / "copy.ini").string();
    ASSERT_EQ(hvui_psx_binds_save_profile(ini().c_str(), 3, copy.c_str()), 1);
    EXPECT_EQ(read_file(copy).rfind("# vessik keyboard profile: one player's keys (keyboard -> DualShock).\n", 0), 0u);
    EXPECT_EQ(hvui_psx_binds_matches_profile(ini().c_str(), 3, copy.c_str()), 1);
    // Files that hold no player, or none of the counted rows, change nothing.
    const std::string empty = dir.write("empty.ini", "[player2]\nup = W\n").string();
    EXPECT_EQ(hvui_psx_binds_load_profile(ini().c_str(), 0, empty.c_str()), 0);
    EXPECT_EQ(hvui_psx_binds_load_profile(ini().c_str(), 0, (dir / "missing.ini").c_str()), 0);
    EXPECT_EQ(hvui_psx_binds_is_default(ini().c_str(), 0), 1);
}

TEST_F(PsxKeybindsStore, HostDefaultsAndTheHostsOwnFile) {
    // The array is indexed by row, and the count of 1 passed with it makes player 1 the host's
    // only player.
    int32_t host[24] = {};
    host[kCross] = kScW;
    host[kUp] = 600;  // no key
    hvui_psx_binds_host_defaults(host, 1);
    const std::string before = "; the host's file\n[player1]\ncross = Q  # mine\n\n[other]\nx = 1\n";
    write(before);
    hvui_psx_binds_init(ini().c_str());
    EXPECT_EQ(read_file(ini()), before) << "a host's file is not rewritten at load";
    // The file binds cross to Q, yet the default remains the host's W: loading a file does not
    // alter the defaults.
    EXPECT_EQ(hvui_psx_binds_default_key(0, kCross, 0), kScW);
    EXPECT_EQ(hvui_psx_binds_default_key(0, kUp, 0), 0);
    // Index 1 lies beyond the host's count and keeps the built-in default.
    EXPECT_EQ(hvui_psx_binds_default_key(1, kCross, 0), kScX);
    ASSERT_EQ(hvui_psx_binds_set(ini().c_str(), 0, kCross, kScF), 1);
    const std::string after = read_file(ini());
    // The edited line is replaced in place and keeps the host's plain spacing, without the padding
    // of the launcher's own file.
    EXPECT_EQ(after.rfind("; the host's file\n[player1]\ncross = F\n", 0), 0u) << after;
    EXPECT_NE(after.find("\n[other]\nx = 1\n"), std::string::npos);
    EXPECT_EQ(after.find("[player2]"), std::string::npos) << "only the host's players are written";
    // Host defaults outlive an init, so they are cleared here; otherwise later tests would start
    // from W for cross.
    hvui_psx_binds_host_defaults(nullptr, 0);
    hvui_psx_binds_init(ini().c_str());
    EXPECT_EQ(hvui_psx_binds_default_key(0, kCross, 0), kScX);
}

TEST_F(PsxKeybindsStore, UnreadableFileIsLeftAlone) {
    const std::string before = "[player1]\ncross = W\n[guncon]\ntrigger = Space\n";
    write(before);
    testing::internal::CaptureStderr();
    {
        // The read error holds for this block, so the init, the get and the set all meet it.
        FileFault unreadable(PLATFORM_FILE_READ, EIO, -1);
        hvui_psx_binds_init(ini().c_str());
        EXPECT_EQ(hvui_psx_binds_get(ini().c_str(), 0, kCross), kScX) << "the defaults stand in";
        // An edit has to fail while the file is unreadable. Writing now would put the defaults
        // over keys that were never loaded.
        EXPECT_EQ(hvui_psx_binds_set(ini().c_str(), 0, kCross, kScX), 0);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file(ini()), before);
    const std::string note = "the defaults are shown";
    EXPECT_NE(err.find(note), std::string::npos) << err;
    EXPECT_EQ(err.find(note), err.rfind(note)) << "said once, however often it is tried: " << err;
    // Readable again, the file's keys come back before any edit, so none is written over them.
    EXPECT_EQ(hvui_psx_binds_get(ini().c_str(), 0, kCross), kScW);
    ASSERT_EQ(hvui_psx_binds_set(ini().c_str(), 0, kCircle, kScX), 1);
    EXPECT_EQ(hvui_psx_binds_get(ini().c_str(), 0, kCross), kScW);
    EXPECT_NE(read_file(ini()).find("\ncross     = W\n"), std::string::npos) << read_file(ini());
    EXPECT_NE(read_file(ini()).find("[guncon]\ntrigger = Space\n"), std::string::npos);
}

TEST_F(PsxKeybindsStore, FailedWriteAtAnyStepKeepsOldFileAndKeys) {
    // The helper takes the file's name and starting bytes, a step that loads the store, and the
    // edit during which writes are made to fail.
    expect_every_failed_step_keeps_file(
        "keybinds.ini", "[player1]\ncross = W\n\n[guncon]\ntrigger = Space\n",
        [](const std::string& path) { hvui_psx_binds_init(path.c_str()); },
        [](const std::string& path) {
            // The expected key depends on the outcome: X if the write went through, otherwise the
            // W still in the file. A store that kept X after a failed write would show a key that
            // was never saved.
            const int result = hvui_psx_binds_set(path.c_str(), 0, kCross, kScX);
            // The store shows what the file holds.
            EXPECT_EQ(hvui_psx_binds_get(path.c_str(), 0, kCross), result ? kScX : kScW);
            return result;
        });
}

}  // namespace
