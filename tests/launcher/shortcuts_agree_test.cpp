// The launcher shows the keys the game uses: its hotkey defaults are the game's own chords, its
// controller page's host shortcuts are the config.ini keys the game reads, and a key that the
// D-pad and the left stick share by design is not flagged as bound twice.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <string>

#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/launcher_ini.h"
#include "launcher/model/launcher_capture.h"
#include "launcher/ui/launcher_bind_capture.h"
#include "launcher/ui/launcher_binding_tables.h"
#include "launcher_model_fixture.h"
#include "runtime/ui/host_keymap.h"
#include "tests/support/test_files.h"

TEST(ShortcutsAgree, TheHotkeyPageDefaultsAreTheGamesChords) {
    host_keymap_load(nullptr);
    const struct {
        int row;     // the launcher's hotkey row
        int action;  // the game's
    } kRows[] = {{0, HOST_KEY_FULLSCREEN},      {4, HOST_KEY_TURBO},        {7, HOST_KEY_VOLUME_UP},
                 {8, HOST_KEY_VOLUME_DOWN},     {9, HOST_KEY_DISPLAY_PERF}, {14, HOST_KEY_REWIND},
                 {15, HOST_KEY_SAVE_STATE_MENU}, {16, HOST_KEY_OPEN_LAUNCHER}, {17, HOST_KEY_TURBO_TOGGLE},
                 {18, HOST_KEY_QUICK_SAVE},     {19, HOST_KEY_QUICK_LOAD}};
    for (const auto& r : kRows) {
        char game[128];
        EXPECT_EQ(std::string(kHotkeyDef[r.row]), host_keymap_keys_text(r.action, game, sizeof game)) << kHotkeyKey[r.row];
    }
}

namespace {

struct BoundModel {
    TempDir dir{"shortcuts"};
    PsxHost host;
    std::unique_ptr<LauncherModel> m;
    explicit BoundModel(const std::string& config = "") {
        static const char* const kLabels[4] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};
        host.info.host_shortcut_labels = kLabels;  // as this program's host offers them
        host.info.host_shortcut_count = 4;
        if (!config.empty()) dir.write("config.ini", config);
        m = built_model(&host.settings, &host.info);
        launcher_binds_load(m.get(), (dir.path() / "config.ini").string().c_str(),
                            (dir.path() / "keybinds.ini").string().c_str());
    }
};

}  // namespace

TEST(ShortcutsAgree, TheControllerPagesShortcutKeysAreTheGamesConfigKeys) {
    {
        BoundModel b;
        ASSERT_GE(b.m->host_shortcut_count, 4);
        // Rewind, save states, fast-forward and its toggle: F8, F7, Tab, F9 as the game has them.
        const int want[4] = {SDL_SCANCODE_F8, SDL_SCANCODE_F7, SDL_SCANCODE_TAB, SDL_SCANCODE_F9};
        for (int r = 0; r < 4; ++r) EXPECT_EQ(b.m->settings.shortcut_keys[r], want[r]) << r;
    }
    BoundModel changed("[KeyMap]\nRewind=F2\n");
    EXPECT_EQ(changed.m->settings.shortcut_keys[0], SDL_SCANCODE_F2);
    EXPECT_EQ(changed.m->settings.shortcut_keys[1], SDL_SCANCODE_F7);
}

// A key set or cleared on the Hotkeys page is the controller page's key at once, not after a restart.
TEST(ShortcutsAgree, AHotkeyChangedOnTheHotkeysPageMovesTheShortcutKey) {
    BoundModel b;
    LauncherModel* m = b.m.get();
    const struct {
        int row;       // the Hotkeys page's row
        int shortcut;  // the controller page's host shortcut
        SDL_Keycode key;
        int want;  // its scancode afterwards
    } kChanges[] = {{14, 0, SDLK_F2, SDL_SCANCODE_F2}, {15, 1, SDLK_F3, SDL_SCANCODE_F3},
                    {17, 3, SDLK_BACKSPACE, 0}};  // Backspace clears
    for (const auto& c : kChanges) {
        launcher_model_begin_hk_capture(m, c.row);
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = c.key;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(c.key);
        ASSERT_TRUE(try_capture(m, e)) << c.row;
        EXPECT_EQ(m->settings.shortcut_keys[c.shortcut], c.want) << c.row;
    }
    EXPECT_EQ(m->settings.shortcut_keys[2], SDL_SCANCODE_TAB) << "a shortcut not changed keeps its key";
}

TEST(ShortcutsAgree, KeysTheDpadAndTheLeftStickShareAreBoundOnce) {
    BoundModel b;
    LauncherModel* m = b.m.get();
    // The default map gives the D-pad's Up and the left stick's Up the same key.
    ASSERT_STREQ(m->key_labels[0][0], m->key_labels[0][16]);
    for (int dir = 0; dir < 4; ++dir) EXPECT_EQ(psx_key_binding_count(m, 0, m->key_labels[0][dir]), 1) << dir;
    // A face button on that key is a real second binding.
    std::snprintf(m->key_labels[0][6], sizeof m->key_labels[0][6], "%s", m->key_labels[0][0]);
    EXPECT_EQ(psx_key_binding_count(m, 0, m->key_labels[0][0]), 2);
}
