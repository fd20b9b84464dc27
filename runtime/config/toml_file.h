// Parsing a whole TOML file, for the settings, game-options, legacy-migration and mod-state readers.
//
// The TOML library sizes its buffer from the stream's length, which for a folder (or another
// non-regular file) is meaningless and ends in an allocation of exabytes. Such paths are refused up
// front with an ordinary error, so every caller sees one more "cannot be read" case.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include <toml.hpp>

namespace VessikV4 {

// toml::parse of `path`; a path that is not a regular file throws std::runtime_error
// "cannot read <path>: not a regular file". The library's own errors pass through.
inline toml::value parse_toml_file(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        const auto u8 = path.u8string();
        throw std::runtime_error("cannot read " + std::string(u8.begin(), u8.end()) +
                                 ": not a regular file");
    }
    return toml::parse(path);
}

} // namespace VessikV4
