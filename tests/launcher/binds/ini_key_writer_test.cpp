// The INI key writer (edits byte for byte, files it must leave alone, failed writes) and the
// [KeyMap] hotkeys and assist keys as the game's host keymap reads them back.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "launcher/binds/launcher_ini.h"
#include "runtime/ui/host_keymap.h"
#include "tests/launcher/binds/binds_faults.h"
#include "tests/support/file_faults.h"
#include "tests/support/test_files.h"

namespace {

// Edits small INI files through the key writer and compares the result byte for byte, then drives
// the launcher's [KeyMap] calls that write such lines. Each EditCase row is written to a fresh
// folder, edited once and compared with its after text. The [KeyMap] tests load a LauncherKeyMap,
// change hotkeys or assist keys, and check the labels in memory as well as the text on disk; two
// of them hand the same file to the host keymap. A FileFault acts only while it is in scope, so
// the braces around it decide which calls meet the error.
struct EditCase {
    const char* what;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

// The rows fix where a line lands. A live line of the key is replaced, else a commented-out one,
// else the new line goes after the section's last non-empty line. A missing section is appended
// after one blank line: "x = 1" without a line end gains its own line end and a blank line, while
// a text that already ends in a blank line gains none.
const EditCase kEdits[] = {
    {"empty file", "", "KeyMap", "Rewind", "F8", "[KeyMap]\nRewind = F8\n"},
    {"no section, last line not empty: blank line, header, key", "[Other]\nx = 1", "KeyMap", "Rewind", "F8",
     "[Other]\nx = 1\n\n[KeyMap]\nRewind = F8\n"},
    {"no section, last line empty", "[Other]\nx = 1\n\n", "KeyMap", "Rewind", "F8",
     "[Other]\nx = 1\n\n[KeyMap]\nRewind = F8\n"},
    {"a line of blanks counts as not empty", "[Other]\n  ", "KeyMap", "Rewind", "F8",
     "[Other]\n  \n\n[KeyMap]\nRewind = F8\n"},
    {"commented-out key is replaced", "[KeyMap]\n# Rewind = F1\nTurbo = Tab\n", "KeyMap", "Rewind", "F8",
     "[KeyMap]\nRewind = F8\nTurbo = Tab\n"},
    {"live line wins over a comment", "[KeyMap]\n#Rewind = F1\nRewind = F2\n", "KeyMap", "Rewind", "F8",
     "[KeyMap]\n#Rewind = F1\nRewind = F8\n"},
    {"lower-case header is the section", "[keymap]\nRewind = F1\n", "KeyMap", "Rewind", "F8", "[keymap]\nRewind = F8\n"},
    {"KeyMapX is another section", "[KeyMapX]\nRewind = F1\n", "KeyMap", "Rewind", "F8",
     "[KeyMapX]\nRewind = F1\n\n[KeyMap]\nRewind = F8\n"},
    {"new key after the last non-empty line, before the blank lines",
     "[KeyMap]\nTurbo = Tab\n\n\n[Next]\na = 1\n", "KeyMap", "Rewind", "F8",
     "[KeyMap]\nTurbo = Tab\nRewind = F8\n\n\n[Next]\na = 1\n"},
    {"empty section: right after its header", "[KeyMap]\n\n[Next]\n", "KeyMap", "Rewind", "F8",
     "[KeyMap]\nRewind = F8\n\n[Next]\n"},
    {"header as the last line", "[A]\nx = 1\n[KeyMap]", "KeyMap", "Rewind", "F8", "[A]\nx = 1\n[KeyMap]\nRewind = F8\n"},
    {"CRLF comes back as LF", "[KeyMap]\r\nTurbo = Tab\r\n\r\n[B]\r\nx = 1\r\n", "KeyMap", "Turbo", "F1",
     "[KeyMap]\nTurbo = F1\n\n[B]\nx = 1\n"},
    {"Turbo does not take a TurboToggle line", "[KeyMap]\nTurboToggle = F9\n", "KeyMap", "Turbo", "Tab",
     "[KeyMap]\nTurboToggle = F9\nTurbo = Tab\n"},
    {"key match ignores case and blanks before '='", "[KeyMap]\n  turbo\t=Tab\n", "KeyMap", "Turbo", "F1",
     "[KeyMap]\nTurbo = F1\n"},
    {"only the first duplicate is replaced", "[KeyMap]\nTurbo = A\nTurbo = B\n", "KeyMap", "Turbo", "C",
     "[KeyMap]\nTurbo = C\nTurbo = B\n"},
    {"only the first section of that name", "[KeyMap]\na = 1\n[KeyMap]\nTurbo = B\n", "KeyMap", "Turbo", "C",
     "[KeyMap]\na = 1\nTurbo = C\n[KeyMap]\nTurbo = B\n"},
    {"null value writes an empty one", "[KeyMap]\nTurbo = Tab\n", "KeyMap", "Turbo", nullptr, "[KeyMap]\nTurbo = \n"},
};

TEST(IniKeyWriter, EditsFileByteForByte) {
    for (const EditCase& c : kEdits) {
        TempDir dir;
        const std::string path = dir.write("config.ini", c.before).string();
        // A refused write ends the whole test, because there is no result to compare; a wrong text
        // only marks its row and the loop goes on.
        ASSERT_EQ(launcher_ini_kv_write(path.c_str(), c.section, c.key, c.value), 1) << c.what;
        EXPECT_EQ(read_file(path), c.after) << c.what;
    }
}

TEST(IniKeyWriter, KeepsNulBytesOfOtherLines) {
    TempDir dir;
    // The length is given because a plain C string would stop at the NUL: 4 bytes of header line,
    // 4 for "k = ", then NUL, v and the line end make 11.
    const std::string before("[A]\nk = \0v\n", 11);
    const std::string path = dir.write("config.ini", before).string();
    ASSERT_EQ(launcher_ini_kv_write(path.c_str(), "KeyMap", "Turbo", "Tab"), 1);
    EXPECT_EQ(read_file(path), before + "\n[KeyMap]\nTurbo = Tab\n");
}

TEST(IniKeyWriter, MissingFileIsCreated) {
    TempDir dir;
    const std::string path = (dir / "config.ini").string();
    // A missing file counts as an empty one, unlike a file that exists but cannot be read, which
    // the next test covers.
    ASSERT_EQ(launcher_ini_kv_write(path.c_str(), "KeyMap", "Rewind", "F8"), 1);
    EXPECT_EQ(read_file(path), "[KeyMap]\nRewind = F8\n");
}

TEST(IniKeyWriter, UnreadableFileIsLeftUnchanged) {
    TempDir dir;
    const std::string before = "[Video]\nScale = 3\n[KeyMap]\nTurbo = Tab\n";
    const std::string path = dir.write("config.ini", before).string();
    {
        // A read error must not pass for an empty file: the write would then replace the [Video]
        // section and the Turbo line with the new key alone.
        FileFault unreadable(PLATFORM_FILE_READ, EIO, -1);
        EXPECT_EQ(launcher_ini_kv_write(path.c_str(), "KeyMap", "Rewind", "F8"), 0);
    }
    EXPECT_EQ(read_file(path), before);
    // A folder in the file's place is no file to rewrite either.
    std::filesystem::create_directory(dir / "folder.ini");
    EXPECT_EQ(launcher_ini_kv_write((dir / "folder.ini").c_str(), "KeyMap", "Rewind", "F8"), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.ini"));
}

TEST(IniKeyWriter, FailedWriteAtAnyStepKeepsOldFile) {
    // The helper requires a clean run to change the file, so the new value F1 has to differ from
    // Tab. Nothing needs preparing, hence the empty first function.
    expect_every_failed_step_keeps_file(
        "config.ini", "[KeyMap]\nTurbo = Tab\n", [](const std::string&) {},
        [](const std::string& path) { return launcher_ini_kv_write(path.c_str(), "KeyMap", "Turbo", "F1"); });
}

// ---- [KeyMap] ----

constexpr int kShift = 0x0003, kCtrl = 0x00C0, kAlt = 0x0300;
// One side of each modifier, each a bit within the two-sided masks of the line above: 0x0040 in
// 0x00C0, 0x0002 in 0x0003, 0x0100 in 0x0300. Hotkeys are set with these and read back by the host
// as the full masks.
constexpr int kLeftCtrl = 0x0040, kRightShift = 0x0002, kLeftAlt = 0x0100;

// Gives each test its own folder and config path. The file does not exist until a test or a setter
// writes it.
class KeyMapIni : public ::testing::Test {
  protected:
    std::string path() const { return (dir / "config.ini").string(); }
    // Fills a new map from the file on each call, so a second load shows what a restarted launcher
    // would see, apart from anything kept in an earlier map.
    LauncherKeyMap load(const char* system = "psx", int assist = 4) {
        LauncherKeyMap m;
        launcher_keymap_load(&m, config.c_str(), system, assist);
        return m;
    }
    TempDir dir;
    // Built from dir through path(), so it must stay declared after dir: members are initialised
    // in the order of their declaration.
    std::string config = path();
};

TEST_F(KeyMapIni, DefaultsBeforeTheFileIsRead) {
    const LauncherKeyMap m = load();
    EXPECT_STREQ(m.hotkey_labels[0], "Alt+Return, Ctrl+F");
    // Rows without a default chord have an empty label. The text "(unbound)" is kept for lines in
    // the file that leave the action without a key.
    for (int row : {5, 6, 11, 12, 13}) EXPECT_STREQ(m.hotkey_labels[row], "") << row;
    // Assist keys are SDL scancodes; 65 is F8.
    EXPECT_EQ(m.assist_keys[0], 65);
    EXPECT_EQ(m.assist_default_keys[3], 66);
    const LauncherKeyMap other = load("snes");
    EXPECT_EQ(other.assist_keys[0], 0) << "assist keys are for the PlayStation systems only";
}

TEST_F(KeyMapIni, HotkeysWrittenAreTheChordsTheHostKeymapReads) {
    LauncherKeyMap m = load();
    ASSERT_EQ(launcher_binds_set_hotkey(&m, 14, 'r', kLeftCtrl | kRightShift), 1);  // Rewind
    ASSERT_EQ(launcher_binds_set_hotkey(&m, 0, 0x0D, kLeftAlt), 1);                 // Fullscreen
    ASSERT_EQ(launcher_binds_set_hotkey(&m, 17, 0, 0), 1);                          // TurboToggle
    // The label names no side and shows the letter in upper case: left Ctrl and right Shift with
    // 'r' become Ctrl+Shift+R.
    EXPECT_STREQ(m.hotkey_labels[14], "Ctrl+Shift+R");
    EXPECT_STREQ(m.hotkey_labels[0], "Alt+Return");
    EXPECT_STREQ(m.hotkey_labels[17], "(unbound)");
    EXPECT_EQ(m.assist_keys[0], 0) << "the Rewind assist key shares the line: a chord is no single key";
    EXPECT_EQ(m.assist_keys[3], 0);
    // Lines stand in the order of the calls, since each new key goes after the section's last
    // non-empty line. The single Fullscreen chord takes the place of both default ones, and key 0
    // is written as None.
    EXPECT_EQ(read_file(config), "[KeyMap]\nRewind = Ctrl+Shift+R\nFullscreen = Alt+Return\nTurboToggle = None\n");
    // Row 21 is refused and, as the host check below relies on, must not disturb the rows already
    // written.
    EXPECT_EQ(launcher_binds_set_hotkey(&m, 21, 'r', 0), 0);

    host_keymap_load(config.c_str());
    HostKeyBinding b[4];
    ASSERT_EQ(host_keymap_bindings(HOST_KEY_REWIND, b), 1);
    EXPECT_EQ(b[0].key, 'r');
    EXPECT_EQ(b[0].scancode, 21);
    // The file text holds no side, so the host accepts either: 0x00C0 and 0x0003 together,
    // although only left Ctrl and right Shift were set.
    EXPECT_EQ(b[0].mods, kCtrl | kShift);
    ASSERT_EQ(host_keymap_bindings(HOST_KEY_FULLSCREEN, b), 1);
    EXPECT_EQ(b[0].key, 0x0D);
    EXPECT_EQ(b[0].mods, kAlt);
    EXPECT_EQ(host_keymap_bindings(HOST_KEY_TURBO_TOGGLE, b), 0) << "None leaves the action without a key";

    // The launcher reads the same texts back at its next start.
    const LauncherKeyMap again = load();
    EXPECT_STREQ(again.hotkey_labels[14], "Ctrl+Shift+R");
    EXPECT_STREQ(again.hotkey_labels[17], "(unbound)");
    EXPECT_EQ(again.assist_keys[0], 0) << "a chord is no single assist key";
    EXPECT_EQ(again.assist_keys[3], 0) << "None is no key";
}

// Assist keys and hotkeys are two views of the same lines: assist row 2 and hotkey row 4 share
// Turbo, assist row 1 and hotkey row 15 share SaveStateMenu. A setter has to refresh the other
// view in the same map, as no reload happens in between.
TEST_F(KeyMapIni, AssistKeysShareTheirLinesWithTheHotkeys) {
    LauncherKeyMap m = load();
    ASSERT_EQ(launcher_binds_set_assist_key(&m, 2, 43), 1);  // Turbo = Tab
    ASSERT_EQ(launcher_binds_set_assist_key(&m, 1, 0), 1);   // SaveStateMenu = None
    EXPECT_EQ(m.assist_keys[2], 43);
    EXPECT_STREQ(m.hotkey_labels[15], "(unbound)") << "the Save states menu hotkey shows its line's key";
    EXPECT_EQ(read_file(config), "[KeyMap]\nTurbo = Tab\nSaveStateMenu = None\n");
    host_keymap_load(config.c_str());
    HostKeyBinding b[4];
    ASSERT_EQ(host_keymap_bindings(HOST_KEY_TURBO, b), 1);
    EXPECT_EQ(b[0].scancode, 43);
    EXPECT_EQ(b[0].mods, 0);
    EXPECT_EQ(host_keymap_bindings(HOST_KEY_SAVE_STATE_MENU, b), 0);
    ASSERT_EQ(launcher_binds_set_assist_key(&m, 2, 63), 1);  // Turbo = F6
    EXPECT_STREQ(m.hotkey_labels[4], "F6") << "the Fast-forward hotkey follows";

    LauncherKeyMap few = load("psx", 2);
    EXPECT_EQ(launcher_binds_set_assist_key(&few, 2, 43), 0) << "rows beyond the assist count";
    LauncherKeyMap other = load("n64", 4);
    EXPECT_EQ(launcher_binds_set_assist_key(&other, 0, 43), 0) << "other systems";
}

TEST_F(KeyMapIni, ReadingTheSection) {
    // Each line tries one reading rule. The Rewind line under [Video] must not count, the header
    // matches despite its case, blanks and CR, the commented Turbo line is skipped, and "# a
    // chord" is cut off the value.
    dir.write("config.ini",
              "[Video]\nRewind = F1\n"
              "  [keymap]  \r\n"
              "# Turbo = F3\n"
              "Rewind\t= Ctrl+F2   # a chord\n"
              "SaveStateMenu = F6\n"
              "SaveStateMenu = F4\n"
              "Turbo =\n"
              "TurboToggle = NoSuchKey\n"
              "DisplayPerf = (UNBOUND)\n"
              "no equals sign\n"
              "Screenshot = A very long chord text that is cut at 31\n");
    const LauncherKeyMap m = load();
    EXPECT_STREQ(m.hotkey_labels[14], "Ctrl+F2");
    EXPECT_EQ(m.assist_keys[0], 0) << "Rewind holds a chord";
    EXPECT_EQ(m.assist_keys[1], 61) << "the later SaveStateMenu line wins (F4)";
    EXPECT_STREQ(m.hotkey_labels[15], "F4");
    // An empty value unbinds the action, just as the (UNBOUND) text of DisplayPerf does.
    EXPECT_STREQ(m.hotkey_labels[4], "(unbound)");
    EXPECT_EQ(m.assist_keys[2], 0);
    EXPECT_EQ(m.assist_keys[3], 0) << "an unknown key name";
    EXPECT_STREQ(m.hotkey_labels[9], "(unbound)");
    // The 31 characters end in the blank after "is", so the text is not trimmed again once it has
    // been cut.
    EXPECT_STREQ(m.hotkey_labels[20], "A very long chord text that is ");
}

TEST_F(KeyMapIni, FailedWriteKeepsTextAndFile) {
    dir.write("config.ini", "[KeyMap]\nRewind = F8\n");
    LauncherKeyMap m = load();
    {
        // The disk stays full for both setters. One that changed the map without a successful
        // write would show a key the file does not hold.
        FileFault full(PLATFORM_FILE_WRITE, ENOSPC, -1);
        EXPECT_EQ(launcher_binds_set_hotkey(&m, 14, 'r', 0), 0);
        EXPECT_EQ(launcher_binds_set_assist_key(&m, 0, 62), 0);
    }
    EXPECT_STREQ(m.hotkey_labels[14], "F8");
    EXPECT_EQ(m.assist_keys[0], 65);
    EXPECT_EQ(read_file(config), "[KeyMap]\nRewind = F8\n");
}

TEST_F(KeyMapIni, SnesGamepadOrderAndControllerProfiles) {
    // Controls belongs to player index 0, while index 7 has no line yet and must fall back to the
    // defaults.
    dir.write("config.ini",
              "[GamepadMap]\nControls = A, B,  X # the rest stays\nEnableGamepad1 = true\n"
              "[Controller.0300abcd]\n; a note\n Deadzone = 25 \nName=\n");
    char order[12][48];
    snes_gamepad_read_config_order(config.c_str(), 0, order);
    EXPECT_STREQ(order[0], "A");
    EXPECT_STREQ(order[2], "X");
    EXPECT_STREQ(order[3], "DpadRight") << "positions the value does not name keep their defaults";
    EXPECT_STREQ(order[11], "Rb");
    // The same array is reused on purpose: the A left by player 0 has to be overwritten with the
    // default DpadUp.
    snes_gamepad_read_config_order(config.c_str(), 7, order);
    EXPECT_STREQ(order[0], "DpadUp");

    std::snprintf(order[4], sizeof order[4], "%s", "Guide");
    ASSERT_EQ(snes_gamepad_write_config_order(config.c_str(), 7, order), 1);
    // Index 7 is written as ControlsP8, after the last line of [GamepadMap] and before the
    // controller section, with all twelve names spelled out.
    EXPECT_NE(read_file(config).find("EnableGamepad1 = true\nControlsP8 = DpadUp, DpadDown, DpadLeft, DpadRight, "
                                     "Guide, Start, B, A, Y, X, Lb, Rb\n"),
              std::string::npos)
        << read_file(config);
    char again[12][48];
    snes_gamepad_read_config_order(config.c_str(), 7, again);
    EXPECT_STREQ(again[4], "Guide");
    // After the reset the A, B, X of the Controls line no longer apply, so the first position is
    // DpadUp again.
    ASSERT_EQ(snes_gamepad_reset_player(config.c_str(), 0), 1);
    snes_gamepad_read_config_order(config.c_str(), 0, again);
    EXPECT_STREQ(again[0], "DpadUp");

    char value[8];
    // Both the controller id and the key match without regard to case, and the blanks around 25
    // are dropped.
    EXPECT_EQ(snes_profile_get(config.c_str(), "0300ABCD", "deadzone", value, sizeof value), 1);
    EXPECT_STREQ(value, "25");
    // A key with an empty value answers 0, as if it were absent.
    EXPECT_EQ(snes_profile_get(config.c_str(), "0300abcd", "Name", value, sizeof value), 0);
    EXPECT_EQ(snes_profile_get(config.c_str(), "", "Deadzone", value, sizeof value), 0);
}

}  // namespace
