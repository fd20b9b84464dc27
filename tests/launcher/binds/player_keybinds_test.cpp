// The per-player keyboard keys of the other systems: the file made on first use, read back, named
// players kept, the fallback key names, the accessors' bounds and the pad word.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/binds/keybinds.h"
#include "tests/support/test_files.h"

namespace {

std::string section_of(const std::string& file, const std::string& header) {
    const size_t at = file.find(header);
    if (at == std::string::npos) return "";
    const size_t end = file.find("\n\n", at);
    return file.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

TEST(PlayerKeybinds, FirstInitWritesDefaultsForTwoPlayers) {
    TempDir dir("keybinds");
    for (int player = 1; player <= 8; ++player) holvanui_keybinds_reset_player(player);  // the store's start
    testing::internal::CaptureStdout();
    holvanui_keybinds_init((dir.path().string() + "/game.sfc").c_str());
    const std::string said = testing::internal::GetCapturedStdout();
    const std::string path = (dir / "keybinds.ini").string();
    EXPECT_NE(said.find("[Keybinds] Wrote " + path), std::string::npos) << said;
    const std::string file = read_file(path);
    EXPECT_EQ(file.rfind("# Controller Keybinds\n# Edit values to customize. Restart the game to apply.\n", 0), 0u);
    EXPECT_NE(file.find("# put BOTH players on the keyboard -- rebind one if you do.\n\n[player1]\n"), std::string::npos);
    EXPECT_EQ(section_of(file, "[player1]"),
              "[player1]\na       = X\nb       = Z\nx       = S\ny       = A\nl       = C\nr       = V\n"
              "start   = Return\nselect  = Right Shift\nup      = Up\ndown    = Down\nleft    = Left\n"
              "right   = Right\nl2      = Q\nr2      = E\nl3      = None\nr3      = None");
    EXPECT_NE(file.find("[player2]\na       = X\n"), std::string::npos);
    EXPECT_EQ(file.find("[player3]"), std::string::npos);
}

TEST(PlayerKeybinds, FileIsReadAndNamedPlayersAreWrittenBack) {
    TempDir dir("keybinds");
    const std::string path = dir.write("keys.ini",
                                       "; mine\n[player1]\n  START = esc \nA = Mouse2\nb=\nbogus = Q\nup = NoSuchKey\n"
                                       "[player5]\na = None\n[Player6]\na = W\n[player9]\na = W\n").string();
    holvanui_keybinds_reset_player(1);
    holvanui_keybinds_init_path(path.c_str());
    EXPECT_EQ(holvanui_keybinds_get_button(1, 6), 41);    // esc through the fallback names
    EXPECT_EQ(holvanui_keybinds_get_button(1, 0), 514);   // Mouse2
    EXPECT_EQ(holvanui_keybinds_get_button(1, 1), 0);     // empty value
    EXPECT_EQ(holvanui_keybinds_get_button(1, 8), 0);     // an unknown name is no key
    EXPECT_EQ(holvanui_keybinds_get_button(1, 2), 22);    // not mentioned: kept
    EXPECT_EQ(holvanui_keybinds_get_button(6, 0), 0);     // [Player6] is no player section
    // Players 0 and 9 address player 1; index 16 is no button.
    EXPECT_EQ(holvanui_keybinds_get_button(0, 6), 41);
    EXPECT_EQ(holvanui_keybinds_get_button(9, 6), 41);
    EXPECT_EQ(holvanui_keybinds_get_button(1, 16), 0);
    EXPECT_STREQ(holvanui_keybinds_button_name(16), "?");
    EXPECT_STREQ(holvanui_keybinds_button_name(15), "r3");
    EXPECT_EQ(holvanui_keybinds_button_count(), 16);
    EXPECT_EQ(holvanui_keybinds_default_button(3, 0), 0);
    EXPECT_EQ(holvanui_keybinds_default_button(2, 0), 27);
    EXPECT_EQ(holvanui_keybinds_get()[16 + 0], holvanui_keybinds_get_button(2, 0));

    holvanui_keybinds_set_button(7, 3, 30);
    holvanui_keybinds_set_button(7, 99, 30);  // ignored
    EXPECT_EQ(read_file(path).find("[player7]"), std::string::npos);  // no save before asked
    holvanui_keybinds_save();
    const std::string file = read_file(path);
    EXPECT_NE(file.find("[player5]\na       = None\n"), std::string::npos);  // named, all none: kept
    EXPECT_NE(file.find("[player7]\na       = None\nb       = None\nx       = None\ny       = 1\n"), std::string::npos);
    EXPECT_NE(file.find("start   = Escape\n"), std::string::npos);
    EXPECT_EQ(file.find("[player6]"), std::string::npos);
    EXPECT_EQ(file.find("mine"), std::string::npos);  // the store writes its file whole

    // Read again: a reset player 7 keeps its section while the file names it.
    holvanui_keybinds_init_path(path.c_str());
    holvanui_keybinds_reset_player(7);
    holvanui_keybinds_reset_player(1);
    EXPECT_EQ(holvanui_keybinds_get_button(1, 6), 40);
    holvanui_keybinds_save();
    EXPECT_NE(read_file(path).find("[player7]\na       = None\nb       = None\nx       = None\ny       = None\n"),
              std::string::npos);
}

TEST(PlayerKeybinds, PadWordOfHeldKeys) {
    TempDir dir("keybinds");
    holvanui_keybinds_init_path((dir / "keybinds.ini").string().c_str());
    holvanui_keybinds_reset_player(1);
    holvanui_keybinds_reset_player(3);
    uint8_t keys[512] = {};
    EXPECT_EQ(holvanui_keybinds_read_player(nullptr, 1), 0u);
    keys[27] = 1;  // X
    EXPECT_EQ(holvanui_keybinds_read_player(keys, 1), 0x008u);
    keys[29] = keys[229] = keys[79] = 1;  // Z, Right Shift, Right
    EXPECT_EQ(holvanui_keybinds_read_player(keys, 1), 0x008u | 0x800u | 0x200u | 0x010u);
    keys[20] = keys[8] = 1;  // l2, r2: not reported
    EXPECT_EQ(holvanui_keybinds_read_player(keys, 1), 0x008u | 0x800u | 0x200u | 0x010u);
    keys[0] = 1;  // a player without keys never reads scancode 0
    EXPECT_EQ(holvanui_keybinds_read_player(keys, 3), 0u);
}

TEST(PlayerKeybinds, LongPathDisablesSavingAndDamagedFileIsMovedAside) {
    TempDir dir("keybinds");
    const std::string path = (dir / "keybinds.ini").string();
    {
        WorkingFolder here(dir.path());
        testing::internal::CaptureStderr();
        holvanui_keybinds_init_path(std::string(5000, 'k').c_str());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Keybinds] Host keyboard-bind path is too long\n");
        holvanui_keybinds_save();  // refused, not redirected to the working folder
        EXPECT_FALSE(std::filesystem::exists(path));
    }

    const std::string damaged("[player1]\na = X\0\0junk", 20);
    dir.write("keybinds.ini", damaged);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    holvanui_keybinds_init_path(path.c_str());
    testing::internal::GetCapturedStdout();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("moved aside"), std::string::npos);
    EXPECT_EQ(read_file(path + ".bad"), damaged);
    EXPECT_NE(read_file(path).find("[player1]\na       = "), std::string::npos);

    // A file that exists but cannot be read is not replaced.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);
    testing::internal::CaptureStderr();
    holvanui_keybinds_init_path(path.c_str());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot read"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

}  // namespace
