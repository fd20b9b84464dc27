// Small file helpers shared by the readers and writers of the player's files (settings.toml, the
// game options, the legacy migration, the game.toml controller edit) and the mod state reader.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include <toml.hpp>

#include "runtime/config/toml_lookup.h"
#include "runtime/platform/file.h"

namespace VessikV4 {

// The line end of files that have always been written in text mode.
inline constexpr const char* kTextLineEnd = kPlatformTextLineEnd;

// A path as UTF-8 text, for the C-linkage file services.
inline std::string utf8_path(const std::filesystem::path& path) {
    const auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

// Whether something exists at `path`; an error while checking counts as "no".
inline bool path_exists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec) && !ec;
}

// The whole TOML file at `path`. A folder (or another non-regular file) or a read error gives
// toml_lookup::file_unreadable "cannot read <path>: <reason>" (read as a stream, a folder would look
// like an empty, valid file, and a read cut short like a shorter one). Syntax errors, and nesting
// too deep for the library's recursive parser, come as std::runtime_error "TOML syntax error in
// <path>: ..."; other library errors pass through.
inline toml::value parse_toml_file(const std::filesystem::path& path) { return toml_lookup::parse_file(path); }

} // namespace VessikV4
