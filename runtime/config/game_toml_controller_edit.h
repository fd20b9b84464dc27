// In-place edit of one boolean key of game.toml's [controller] table.
//
// When the player changes a controller option in the launcher that game.toml owns (start-up passes
// "multitap_analog"), the new value is written into game.toml itself so that it holds on every later
// start. The edit is textual: one line is changed or added and every other line keeps its bytes
// (comments, order, spacing), which a TOML library's writer would not do. Called by start-up after
// the launcher returns; main thread only.
#pragma once

#include <filesystem>

namespace VessikV4 {

// Sets `key = true|false` in the [controller] table of the file at `path`, adding the line (or the
// table) when it is missing; a missing file is created holding just that table. The file is
// replaced through the atomic file writer, so an interrupted write never leaves it cut short (where a
// link leads, when it is one; a file marked read-only is not written).
// Returns true when the file was written completely; false for a null or empty key, a file that
// exists but cannot be read, or a failed write. Never throws.
bool upsert_game_toml_controller_bool(const std::filesystem::path& path, const char* key, bool value);

} // namespace VessikV4
