// launcher_keymap_record.h — what the launcher shows of config.ini [KeyMap], apart so the model can
// hold it by value below the store that reads and writes it (launcher/binds/launcher_ini.h).
#pragma once

#include <cstdint>

enum : int {
    LAUNCHER_HOTKEY_ROWS = 21,
    LAUNCHER_ASSIST_ROWS = 4,
};

struct LauncherKeyMap {
    const char* config_path;  // null or empty = "config.ini" in the working folder
    const char* system;       // system id; assist keys exist for "psx" and "ps2" only
    int32_t assist_count;     // 0..4
    int32_t assist_keys[LAUNCHER_ASSIST_ROWS];
    int32_t assist_default_keys[LAUNCHER_ASSIST_ROWS];
    char hotkey_labels[LAUNCHER_HOTKEY_ROWS][32];
};
