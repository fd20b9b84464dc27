// Legacy player-settings migration.
//
// Earlier releases offered several video, audio and rewind enhancements as built-in mod packages,
// whose choices were saved in mods/state.toml. They are extra player settings of settings.toml
// now. `preserve_legacy_player_settings` carries an old selection over once: it translates each
// legacy package's saved choice into player-setting keys, adds them to settings.toml without
// overwriting any key the player already has, and marks the file with
// `legacy_builtin_settings_migrated = true` so that it never runs again. When the old PGXP package
// was saved as switched off, the four PGXP settings receive the values the game declares for that
// case in game.toml, [legacy_player_settings.pgxp_disabled_baseline] (this runs on every call).
//
// Start-up calls it once, before settings.toml is read; a false result is printed as
// "vessik: legacy player settings were not preserved: <reason>" and the start goes on. The file is
// replaced through the atomic file writer (where a link leads; a file marked read-only is refused);
// on any failure it stays as it was. Main thread only.
#pragma once

#include <filesystem>
#include <string>

#include "runtime/mods/mod_selection.h"

namespace VessikV4 {

// Reads the saved selections of a mods folder's state.toml into `saved`; false with the reason in
// `error` when the file is there but cannot be read (no file: true, nothing saved). The mod package
// manager offers it (`mod_read_saved_selections`); start-up installs it before the first call,
// since the settings sit under the mods. Until then there are no old selections to carry over.
using LegacyModStateReader = bool (*)(const std::filesystem::path& mods_root, ModSelections* saved,
                                      std::string* error);
void set_legacy_mod_state_reader(LegacyModStateReader reader);

// `settings_path`: settings.toml (the "mods" folder beside it holds state.toml);
// `game_config_path`: game.toml, or empty. Returns false with the reason in `error` (when not
// null) on failure; true otherwise, also when nothing had to move.
bool preserve_legacy_player_settings(const std::filesystem::path& settings_path, std::string* error,
                                     const std::filesystem::path& game_config_path);

} // namespace VessikV4
