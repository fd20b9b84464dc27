// Keyboard bindings and keybinds.ini: the default file and its round trip, what lines bind or
// unbind, the binding edits, suppression, sticks, session tables, and files that are not rewritten.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>

#include "runtime/devices/psx_keybinds.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

constexpr int kUp = 82, kDown = 81, kLeft = 80, kRight = 79, kX = 27, kZ = 29, kQ = 20, kW = 26, kReturn = 40;

uint32_t g_mouse = 0;
uint32_t mouse_buttons() { return g_mouse; }

class Keybinds : public ::testing::Test {
  protected:
    void SetUp() override {
        // The default tables: player rows reset, the light-gun keys reset by reading a file without them.
        for (int p = 1; p <= 5; ++p) psx_keybinds_reset_player(p);
        psx_keybinds_clear_session_players();
        for (int p = 1; p <= 5; ++p)
            for (int code = 1; code <= PSX_KEYBINDS_MAX_CODE; ++code) psx_keybinds_release_control(p, code);
        TempDir blank;
        blank.write("keybinds.ini", "");
        psx_keybinds_init((blank / "keybinds.ini").c_str());
        psx_keybinds_set_mouse_source(mouse_buttons);
        g_mouse = 0;
        std::memset(keys, 0, sizeof keys);
    }
    void TearDown() override { psx_keybinds_set_mouse_source(nullptr); }

    int word(int player = 1) { return psx_keybinds_pad_word(keys, player); }

    uint8_t keys[512];
    TempDir dir;
};

TEST_F(Keybinds, DefaultFileIsWrittenReadBackAndRewrittenUnchanged) {
    psx_keybinds_init(dir.path().c_str());
    const fs::path ini = dir / "keybinds.ini";
    const std::string first = read_file(ini);
    EXPECT_EQ(first.rfind("# Vessik Keyboard Keybinds (keyboard -> DualShock).\n", 0), 0u);
    for (const char* line : {"\n\n[player1]\nup        = Up\n", "select    = Right Shift\n", "cross     = X\n",
                             "rs_right  = None\n\n[player2]\n", "[player5]\n",
                             "# offscreen_shot: held, no light AND trigger (Kelmor walks).\n"
                             "trigger        = Mouse1\na              = Mouse3, A\nb              = Mouse2, D\n",
                             "offscreen_shot = W\n\n"})
        EXPECT_NE(first.find(line), std::string::npos) << line;
    EXPECT_EQ(first.find("[player6]"), std::string::npos);
    EXPECT_EQ(first.substr(first.size() - 3), "W\n\n") << "the file ends with the light-gun block";

    // A second start reads it back; saving writes the same bytes.
    psx_keybinds_set_button(1, 0, kW);
    psx_keybinds_init((dir / "game.exe").c_str());
    EXPECT_EQ(psx_keybinds_get_button(1, 0), kUp);
    ASSERT_EQ(psx_keybinds_save(), 1);
    EXPECT_EQ(read_file(ini), first);
}

TEST_F(Keybinds, LinesBindUnbindOrAreIgnored) {
    dir.write("keybinds.ini",
              "# comment\n; another\n"
              "[player1]\n"
              "  cross = X, Mouse1  \n"
              "circle =\n"
              "square = NoSuchKey\n"
              "TRIANGLE = a\n"
              "l1 = lshift\n"
              "r1 = Mouse Right\n"
              "start = Return, enter\n"
              "no equals sign here\n"
              "[player2]\n"
              "up = W\n"
              "[player6]\n"
              "up = Z\n"
              "[other]\n"
              "down = Q\n"
              "[guncon]\n"
              "trigger = Space, RMB\n");
    psx_keybinds_init(dir.path().c_str());
    struct Case {
        int player, control, primary, alternative;
    };
    const Case cases[] = {
        {1, 4, kX, 513},   // cross = X, Mouse1
        {1, 5, 0, 0},      // nothing after the equals sign
        {1, 6, 0, 0},      // a name nobody knows
        {1, 7, 4, 0},      // keys are case-blind, a line without alternative clears it
        {1, 8, 225, 0},    // the program's own names
        {1, 9, 515, 0},
        {1, 14, kReturn, kReturn},
        {1, 0, kUp, 0},    // not mentioned: kept
        {2, 0, kW, 0},
        {2, 1, kDown, 0},  // [other] is no player
        {5, 0, kUp, 0},    // [player6] is ignored
    };
    for (const Case& c : cases) {
        EXPECT_EQ(psx_keybinds_get_button(c.player, c.control), c.primary) << c.player << "/" << c.control;
        EXPECT_EQ(psx_keybinds_get_button_alt(c.player, c.control), c.alternative) << c.player << "/" << c.control;
    }
    EXPECT_EQ(psx_keybinds_guncon_get(0, 0), 44);
    EXPECT_EQ(psx_keybinds_guncon_get(0, 1), 515);
    EXPECT_EQ(psx_keybinds_guncon_get(1, 1), 4) << "light-gun keys the file leaves out get their defaults";

    // Either binding holds cross.
    EXPECT_EQ(word() & 0x4000, 0x4000);
    keys[kX] = 1;
    EXPECT_EQ(word() & 0x4000, 0);
    keys[kX] = 0;
    g_mouse = 1;
    EXPECT_EQ(word() & 0x4000, 0);
    EXPECT_EQ(psx_keybinds_pad_word(keys, 0), -1);
    EXPECT_EQ(psx_keybinds_pad_word(nullptr, 1), -1);
}

TEST_F(Keybinds, BindingACodeTakesItFromThePlayersOtherControls) {
    ASSERT_EQ(psx_keybinds_get_button(1, 6), kZ);
    psx_keybinds_set_button_alt(1, 2, kQ);  // left's alternative
    psx_keybinds_set_button(1, 4, kZ);      // Z to cross
    EXPECT_EQ(psx_keybinds_get_button(1, 4), kZ);
    EXPECT_EQ(psx_keybinds_get_button(1, 6), 0) << "square lost Z";
    EXPECT_EQ(psx_keybinds_get_button(2, 6), kZ) << "other players keep theirs";
    psx_keybinds_set_button(1, 8, kQ);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 2), 0) << "an alternative loses the code too";
    psx_keybinds_set_button_alt(1, 5, kZ);
    EXPECT_EQ(psx_keybinds_get_button(1, 4), 0);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 5), kZ);
    // A player outside 1-5 reads player 1's alternatives and writes none.
    for (int player : {0, 6, -1}) {
        psx_keybinds_set_button_alt(player, 5, kW);
        EXPECT_EQ(psx_keybinds_get_button_alt(player, 5), kZ) << player;
        EXPECT_EQ(psx_keybinds_get_button_alt(player, 24), 0) << player;
    }
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 5), kZ);
    EXPECT_EQ(psx_keybinds_get_button(1, 9), kW) << "player 1's R1 keeps W";
    psx_keybinds_reset_player(1);
    EXPECT_EQ(psx_keybinds_get_button(1, 6), kZ);
    EXPECT_EQ(psx_keybinds_get_button_alt(1, 5), 0);
}

// A control suppressed while its key is down stays released until the key was released once.
TEST_F(Keybinds, SuppressionLastsUntilTheKeyIsReleased) {
    keys[kReturn] = 1;
    EXPECT_EQ(word() & 0x0008, 0);
    psx_keybinds_suppress_control(1, kReturn);
    const int steps[][2] = {{1, 0x0008}, {1, 0x0008}, {0, 0x0008}, {1, 0}};  // key state, expected bit
    for (const auto& s : steps) {
        keys[kReturn] = uint8_t(s[0]);
        EXPECT_EQ(word() & 0x0008, s[1]);
    }
    EXPECT_EQ(psx_keybinds_control_suppressed(1, kReturn), 0);
    // Player 1's suppressed keys are hidden from the host's hotkeys.
    psx_keybinds_suppress_control(1, kQ);
    uint8_t source[512], out[512];
    std::memset(source, 1, sizeof source);
    psx_keybinds_host_keys(source, out);
    EXPECT_EQ(out[kQ], 0);
    EXPECT_EQ(out[kW], 1);
    psx_keybinds_host_keys(nullptr, out);
    EXPECT_EQ(out[kW], 0);
    EXPECT_EQ(psx_keybinds_control_suppressed(1, 0), 0);
    EXPECT_EQ(psx_keybinds_control_suppressed(6, kQ), 0);
}

TEST_F(Keybinds, SticksDpadAndSessionTables) {
    uint8_t sticks[4] = {0x80, 0x80, 0x11, 0x22};
    keys[kLeft] = keys[kRight] = keys[kDown] = 1;
    psx_keybinds_sticks(keys, 1, sticks);
    EXPECT_EQ(sticks[0], 255) << "right is tested after left";
    EXPECT_EQ(sticks[1], 255);
    EXPECT_EQ(sticks[2], 0x11) << "released directions keep the caller's values";
    EXPECT_EQ(sticks[3], 0x22);
    EXPECT_EQ(psx_keybinds_dpad_active(keys, 1), 1);
    std::memset(keys, 0, sizeof keys);
    EXPECT_EQ(psx_keybinds_dpad_active(keys, 1), 0);

    // A session table replaces the primaries, and the alternatives are not consulted.
    int32_t table[24] = {};
    table[4] = kQ;
    psx_keybinds_set_button_alt(2, 4, kW);
    ASSERT_EQ(psx_keybinds_set_session_player(2, table), 1);
    EXPECT_EQ(psx_keybinds_set_session_player(7, table), 0);
    keys[kQ] = 1;
    EXPECT_EQ(word(2) & 0x4000, 0);
    keys[kQ] = 0;
    keys[kW] = keys[kX] = 1;
    EXPECT_EQ(word(2) & 0x4000, 0x4000);
    psx_keybinds_clear_session_players();
    EXPECT_EQ(word(2) & 0x4000, 0);
}

// A file that exists but cannot be read is not rewritten, and the bindings stay; a path that does
// not fit is refused; a save that fails says so.
TEST_F(Keybinds, UnreadableFilesTooLongPathsAndFailedSavesAreReported) {
    fs::create_directory(dir / "keybinds.ini");
    psx_keybinds_set_button(1, 0, kW);
    psx_keybinds_init(dir.path().c_str());
    EXPECT_TRUE(fs::is_directory(dir / "keybinds.ini"));
    EXPECT_EQ(psx_keybinds_get_button(1, 0), kW);

    // The bindings keep the file they had: a save goes there, not to a shortened path.
    TempDir kept;
    psx_keybinds_init(kept.path().c_str());
    fs::remove(kept / "keybinds.ini");
    const std::string deep = (kept / std::string(1100, 'k')).string() + "/";
    psx_keybinds_init(deep.c_str());
    ASSERT_EQ(psx_keybinds_save(), 1);
    EXPECT_TRUE(fs::exists(kept / "keybinds.ini"));
    EXPECT_EQ(std::distance(fs::directory_iterator(kept.path()), fs::directory_iterator()), 1);

    TempDir gone;
    psx_keybinds_init(gone.path().c_str());
    ASSERT_TRUE(fs::exists(gone / "keybinds.ini"));
    fs::remove_all(gone.path());
    EXPECT_EQ(psx_keybinds_save(), 0);
}

}  // namespace
