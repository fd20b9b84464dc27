// Project root, install root and relative paths of the configuration module.
//
// Offered here:
//   - `find_project_root`: the folder that paths in game.toml and in BIOS profiles are relative to;
//   - the install root: the folder that the player's memory-card paths may be stored relative to
//     (set once by start-up, read by the settings writer);
//   - `relative_to_folder`: a short relative form of a path inside a folder, so that settings.toml
//     keeps working when the whole installation moves;
//   - `derive_out_stem`: the stem that generated output is named after.
// None of them throws for a path it cannot resolve; each falls back to a safe answer.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace VessikV4 {

// The parent folder of the configuration file when it holds "licenses/vessik-LICENSE" (an
// installed copy is its own root); else the nearest of that folder and its 7 closest ancestors
// holding ".gitignore", ".git" or "CMakeLists.txt"; else the parent folder itself.
std::filesystem::path find_project_root(const std::filesystem::path& config_file);

// Stores a copy of `folder` as the install root (start-up sets it to the game's project root
// before settings.toml is first read or written).
void set_user_settings_install_root(const std::filesystem::path& folder);

// The install root last set; empty before start-up sets it.
const std::filesystem::path& user_settings_install_root();

// `path` relative to `folder` when it lies inside it; when it lies outside, relative to `folder`
// (so beginning with "..") only when `folder` is an immediate child of `root` and `path` lies
// inside `root`; otherwise `path` unchanged. Relative or empty inputs come back unchanged.
std::filesystem::path relative_to_folder(const std::filesystem::path& path, const std::filesystem::path& folder,
                                         const std::filesystem::path& root);

// The file name with a final ".bin", else ".exe", removed (ASCII case ignored); any other name
// whole.
std::string derive_out_stem(std::string_view file_name);

} // namespace VessikV4
