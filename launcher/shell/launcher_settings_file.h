// launcher_settings_file.h — the launcher settings that two of the family's consoles keep in the
// host's config.ini.
//
// The family's "SUPER NINTENDO" and "NINTENDO WII" ports read their launcher choices from the INI
// file their emulator reads at start (the game info's `config_path`, "config.ini" in the working
// folder when empty). One table, `launcher_settings_rows`, maps each INI key to a field of
// `HolvanLauncherCSettings`; loading fills the record from the file, saving writes back only the
// values the player changed and leaves every other line as it was. For every other console,
// this PlayStation host among them, both calls do nothing: that host keeps its settings itself.
// The entry calls the loader before the model is built and the saver after the commit.
// UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/capi/launcher_capi.h"

enum LauncherSettingKind : uint8_t {
    LAUNCHER_SETTING_INT = 0,
    LAUNCHER_SETTING_BOOL = 1,
    LAUNCHER_SETTING_TEXT = 2,
    LAUNCHER_SETTING_OUTPUT_METHOD = 3,  // "SDL", "SDL-Software", "OpenGL"
    LAUNCHER_SETTING_VSYNC = 4,          // 1 on ("1"), 2 off ("0"), 3 "adaptive"
    LAUNCHER_SETTING_ASPECT = 5,         // "4:3", "8:7", "1:1"
    LAUNCHER_SETTING_VIEW_MODE = 6,      // an index below the game info's view_mode_count
    LAUNCHER_SETTING_RESOLUTION = 7,     // one of the game info's internal resolution values
};

// Which game-info capability makes a row apply.
enum LauncherSettingGate : uint8_t {
    LAUNCHER_GATE_ALWAYS,
    LAUNCHER_GATE_WII,             // the console is "NINTENDO WII"
    LAUNCHER_GATE_KEYBOARD_BINDS,  // keyboard_binds
    LAUNCHER_GATE_HOST_SHORTCUTS,  // host_shortcut_count, on "NINTENDO WII" only
    LAUNCHER_GATE_MSU1,
    LAUNCHER_GATE_SHADER,
    LAUNCHER_GATE_ASPECT,
    LAUNCHER_GATE_VIEW_MODE,       // view_mode_count, on "NINTENDO WII" without aspect_offered
    LAUNCHER_GATE_RESOLUTION,      // internal_resolution_count with the offer and the value list
    LAUNCHER_GATE_FRAME_BLEND,
    LAUNCHER_GATE_VSYNC,
    LAUNCHER_GATE_RENDERER,
    LAUNCHER_GATE_RUN_AHEAD,
    LAUNCHER_GATE_REWIND,
};

// One row of the table: the INI place, the settings field (byte offset and size) and its rules.
struct LauncherSettingRow {
    char section[16];
    char key[24];
    uint32_t offset;
    uint32_t size;
    LauncherSettingGate gate;
    LauncherSettingKind kind;
    int32_t min;
    int32_t max;
};

inline constexpr int kLauncherSettingRows = 450;

// The 450 rows in file order: the 384 binding rows (BindingsP1..8, Key0, Pad0 .. Key23, Pad23),
// then the host shortcuts, graphics, sound, general, rewind and controller rows.
const LauncherSettingRow* launcher_settings_rows();
// Whether the row applies under the game info.
bool launcher_setting_applies(const LauncherSettingRow& row, const HolvanLauncherCGameInfo& info);

extern "C" {
// 1 when the game info's system_name is "SUPER NINTENDO" or "NINTENDO WII" (ignoring ASCII case).
int launcher_settings_supported(const HolvanLauncherCGameInfo* info);
// Fills the settings from the file. Nothing for null pointers, other consoles or a file that cannot
// be read; a file that is not text at all (it holds NUL bytes) is moved aside to "<name>.bad" with a
// message on standard error. Unknown keys and bad values are ignored.
void launcher_settings_load(HolvanLauncherCSettings* settings, const HolvanLauncherCGameInfo* info);
// Writes the values where `current` differs from `loaded`, in one safe rewrite of the file. Nothing
// for null pointers or other consoles; a failure prints one "[launcher]" line.
void launcher_settings_save(const HolvanLauncherCSettings* current, const HolvanLauncherCSettings* loaded,
                            const HolvanLauncherCGameInfo* info);
}
