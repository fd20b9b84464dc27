// The host hotkeys: defaults, the [KeyMap] section of config.ini, event matching by keycode or
// scancode with exact modifier groups, held chords, and labels.
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "runtime/ui/host_keymap.h"

namespace {

// The host_keymap functions take no handle, so bindings loaded by one test stay in force for the
// next one until TearDown puts the defaults back.
class HostKeymap : public testing::Test {
  protected:
    // The process id keeps test processes running side by side from overwriting each other's file.
    std::filesystem::path path_ =
        std::filesystem::temp_directory_path() / ("vessik_keymap_" + std::to_string(::getpid()) + ".ini");
    // Removing a file that was never written is not an error, so a test may skip load().
    void TearDown() override {
        std::filesystem::remove(path_);
        host_keymap_load(nullptr);
    }
    std::string load(const std::string& text) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the keymap reads it. Opening it also truncates, so a second load() in
        // one test replaces the earlier text.
        std::ofstream(path_, std::ios::binary) << text;
        testing::internal::CaptureStderr();
        host_keymap_load(path_.c_str());
        return testing::internal::GetCapturedStderr();
    }
    // Conversion to std::string copies the text while buf is still alive; a returned pointer into
    // buf would dangle.
    static std::string label(int action) {
        char buf[64];
        return host_keymap_label(action, buf, sizeof buf);
    }
};

// One side is picked for each modifier. The held-chord test uses the opposite Shift and Ctrl, so a
// binding must accept either side of a group.
constexpr int kShift = KMOD_LSHIFT, kCtrl = KMOD_RCTRL, kAlt = KMOD_LALT;

TEST_F(HostKeymap, DefaultsWithoutAFileOrSection) {
    struct Case {
        int action, key, scancode, mods, match;
    };
    // Fullscreen has two default chords, so plain F can serve the performance display while Ctrl+F
    // does not. F5 shows the exact modifier rule: alone it saves, with Shift it only loads.
    const Case cases[] = {
        {HOST_KEY_FULLSCREEN, SDLK_RETURN, 40, kAlt, 1},  {HOST_KEY_FULLSCREEN, SDLK_f, 9, kCtrl, 1},
        {HOST_KEY_FULLSCREEN, SDLK_RETURN, 40, 0, 0},     {HOST_KEY_DISPLAY_PERF, SDLK_f, 9, 0, 1},
        {HOST_KEY_TURBO, SDLK_TAB, 43, 0, 1},             {HOST_KEY_VOLUME_UP, SDLK_KP_PLUS, 87, 0, 1},
        {HOST_KEY_VOLUME_DOWN, SDLK_KP_MINUS, 86, 0, 1},  {HOST_KEY_REWIND, SDLK_F8, 65, 0, 1},
        {HOST_KEY_SAVE_STATE_MENU, SDLK_F7, 64, 0, 1},    {HOST_KEY_SCANLINES, SDLK_F6, 63, 0, 1},
        {HOST_KEY_TURBO_TOGGLE, SDLK_F9, 66, 0, 1},       {HOST_KEY_CAPTURE_MARK, SDLK_m, 16, kCtrl, 1},
        {HOST_KEY_OPEN_LAUNCHER, SDLK_l, 15, kCtrl, 1},   {HOST_KEY_OPEN_LAUNCHER, SDLK_F10, 67, 0, 1},
        {HOST_KEY_QUICK_SAVE, SDLK_F5, 62, 0, 1},         {HOST_KEY_QUICK_SAVE, SDLK_F5, 62, kShift, 0},
        {HOST_KEY_QUICK_LOAD, SDLK_F5, 62, kShift, 1},    {HOST_KEY_QUICK_LOAD, SDLK_F5, 62, 0, 0},
        {HOST_KEY_ANALOG_MODE, SDLK_F3, 60, 0, 1},        {HOST_KEY_MOUSE_CAPTURE, SDLK_F10, 67, kCtrl, 1},
        {HOST_KEY_SWAP_CONTROLLER_PORTS, SDLK_F6, 63, kCtrl, 1},
        // Caps Lock and Num Lock do not count; the scancode alone matches a remapped layout.
        {HOST_KEY_QUICK_SAVE, SDLK_F5, 62, KMOD_CAPS | KMOD_NUM, 1}, {HOST_KEY_TURBO, 0x7A, 43, 0, 1},
        {HOST_KEY_TURBO, 0x7A, 0, 0, 0},                  {16, SDLK_TAB, 43, 0, 0},
        {-1, SDLK_TAB, 43, 0, 0},
    };
    // An empty file and a file with only a foreign section must behave alike. Turbo = F1 under
    // [Other] is not taken, so Tab still matches.
    for (const std::string& text : {std::string(), std::string("[Other]\nTurbo = F1\n")}) {
        SCOPED_TRACE(text);
        load(text);
        for (const Case& c : cases)
            EXPECT_EQ(host_keymap_match_event(c.action, c.key, c.scancode, c.mods), c.match)
                << c.action << " " << c.key << " " << c.mods;
    }
    host_keymap_load(nullptr);
    EXPECT_EQ(host_keymap_match_event(HOST_KEY_REWIND, SDLK_F8, 65, 0), 1);
}

TEST_F(HostKeymap, FileBindingsReplaceDefaults) {
    // Section, action and key names match in any case and with leading blanks. The second
    // Scanlines line replaces the first. The header with blanks inside its brackets does not count
    // as KeyMap, so AnalogMode stays on F3.
    const std::string err = load(
        "; comment\n"
        "Turbo = F1\n"  // before any section: ignored
        "[keymap]\n"
        "  fullscreen = f11\n"
        "QuickLoad = Ctrl+F5, Shift+F5\n"
        "Rewind = (unbound)\n"
        "SaveStateMenu = Nosuchkey\n"
        "Scanlines = F1\n"
        "Scanlines = F2\n"
        "TurboToggle = A, B, C, D, E, F\n"
        "Bogus = F3\n"
        "VolumeUp\n"
        "[ KeyMap ]\n"
        "AnalogMode = F12\n");
    // The comparison is exact, so the unknown action, the surplus keys and the line without an
    // equals sign must pass silently.
    EXPECT_EQ(err, "host_keymap: unknown key 'Nosuchkey'\n");
    struct Case {
        int action, key, mods, match;
    };
    // An unbound action and one whose only key is unknown both end up with no binding; they do not
    // fall back to F8 or F7. Of the six TurboToggle keys the first four count, so D matches and E
    // does not.
    const Case cases[] = {
        {HOST_KEY_FULLSCREEN, SDLK_F11, 0, 1},        {HOST_KEY_FULLSCREEN, SDLK_RETURN, kAlt, 0},
        {HOST_KEY_QUICK_LOAD, SDLK_F5, kCtrl, 1},      {HOST_KEY_QUICK_LOAD, SDLK_F5, kShift, 1},
        {HOST_KEY_QUICK_LOAD, SDLK_F5, kShift | kCtrl, 0}, {HOST_KEY_REWIND, SDLK_F8, 0, 0},
        {HOST_KEY_SAVE_STATE_MENU, SDLK_F7, 0, 0},     {HOST_KEY_SCANLINES, SDLK_F1, 0, 0},
        {HOST_KEY_SCANLINES, SDLK_F2, 0, 1},           {HOST_KEY_TURBO_TOGGLE, SDLK_d, 0, 1},
        {HOST_KEY_TURBO_TOGGLE, SDLK_e, 0, 0},         {HOST_KEY_TURBO, SDLK_TAB, 0, 1},
        {HOST_KEY_ANALOG_MODE, SDLK_F3, 0, 1},         {HOST_KEY_ANALOG_MODE, SDLK_F12, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host_keymap_match(c.action, c.key, c.mods), c.match) << c.action << " " << c.key << " " << c.mods;
    // No length is passed with the array, so it must hold the four bindings an action can have.
    HostKeyBinding b[4];
    EXPECT_EQ(host_keymap_bindings(HOST_KEY_TURBO_TOGGLE, b), 4);
    EXPECT_EQ(b[0].scancode, SDL_SCANCODE_A);
    EXPECT_EQ(label(HOST_KEY_REWIND), "");
    EXPECT_EQ(label(HOST_KEY_SAVE_STATE_MENU), "");
}

TEST_F(HostKeymap, HeldChordsNeedTheirModifierGroups) {
    load("[KeyMap]\nQuickLoad = Ctrl+Shift+F5\n");
    uint8_t keys[512] = {};
    keys[SDL_SCANCODE_F5] = 1;
    // Left Ctrl with right Shift satisfies the chord, while Ctrl alone leaves the Shift group
    // missing.
    EXPECT_EQ(host_keymap_down(HOST_KEY_QUICK_LOAD, keys, KMOD_LCTRL | KMOD_RSHIFT), 1);
    EXPECT_EQ(host_keymap_down(HOST_KEY_QUICK_LOAD, keys, KMOD_LCTRL), 0);
    // QuickSave is not named in the file and keeps its default F5.
    EXPECT_EQ(host_keymap_down(HOST_KEY_QUICK_SAVE, keys, 0), 1);
    EXPECT_EQ(host_keymap_down(HOST_KEY_QUICK_SAVE, nullptr, 0), 0);
    keys[SDL_SCANCODE_F5] = 0;
    EXPECT_EQ(host_keymap_down(HOST_KEY_QUICK_SAVE, keys, 0), 0);
}

TEST_F(HostKeymap, Labels) {
    // Labels put Ctrl before Alt however the file orders them, and show only the first binding of
    // a list: F12, F1 reads as F12.
    load("[KeyMap]\nRewind = Ctrl+Shift+/\nTurbo = Alt+Ctrl+Return\nScanlines = Shift+;\nAnalogMode = F12, F1\n");
    const std::pair<int, const char*> cases[] = {{HOST_KEY_REWIND, "Ctrl+Shift+SLASH"},
                                                 {HOST_KEY_TURBO, "Ctrl+Alt+RETURN"},
                                                 {HOST_KEY_FULLSCREEN, "Alt+RETURN"},
                                                 {HOST_KEY_SCANLINES, "Shift+SEMI"},
                                                 {HOST_KEY_ANALOG_MODE, "F12"},
                                                 {HOST_KEY_VOLUME_UP, "KEYPAD +"},
                                                 {16, ""}};
    for (auto [action, text] : cases) EXPECT_EQ(label(action), text) << action;
    // Five bytes hold four characters and the terminator, so "Ctrl+Shift+SLASH" is cut to "Ctrl".
    char small[5];
    EXPECT_STREQ(host_keymap_label(HOST_KEY_REWIND, small, sizeof small), "Ctrl");
    // Without a buffer the result is an empty string, not null, whatever size is passed.
    EXPECT_STREQ(host_keymap_label(HOST_KEY_REWIND, nullptr, 4), "");
}

}  // namespace
