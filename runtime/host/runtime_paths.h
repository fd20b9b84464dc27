// runtime_paths.h — where start-up finds the files of the installation.
//
// The runtime is distributed as a folder: the executable, game.toml (or a configuration named after
// the executable), the bios/ folder, tools and sidecar files sit beside it, and the player may start
// it from any working directory. Relative names are looked up from the executable's folder upward,
// never in the working directory. None of these functions keeps state; the host path rules they
// use are runtime/config/host_paths.h. Callers: start-up (game.toml, settings, memory cards,
// sidecars), BIOS and disc resolution. `pick_runtime_file` reads the start flags.
#pragma once

#include <filesystem>

// The executable's folder (from the operating system, else $APPIMAGE, else argv[0]); never empty
// (falls back to ".").
std::filesystem::path exe_dir_from_argv(const char* argv0);

// An empty path unchanged; otherwise the path resolved against the executable's folder.
std::filesystem::path anchor_on_exe_dir(const char* argv0, const std::filesystem::path& path);

// An empty or host-absolute path unchanged; otherwise resolved against the executable's folder and
// lexically normalised.
std::filesystem::path anchor_card_path(const char* argv0, const std::filesystem::path& path);

// The absolute path of an existing file named `name`: an absolute name when it exists; a relative
// one beside the executable or in the nearest ancestor folder that holds it. Empty when none.
std::filesystem::path resolve_existing_runtime_path(const char* name, const char* argv0);

// "<executable stem>.game.toml" beside the executable when that is a regular file, else empty.
std::filesystem::path exe_specific_game_config(const char* argv0);

// The first folder, walking up from `start` (its folder when it is a file), that contains
// `relative` (any file type); empty when none does.
std::filesystem::path find_upward(std::filesystem::path start, const std::filesystem::path& relative);

// Asks the player for a file. Headless or hidden runs never prompt: they print how to supply the
// file with `option` and return false, leaving `out` untouched. This build has no file dialog, so
// an interactive run returns false as well.
bool pick_runtime_file(const char* title, const char* filter, std::filesystem::path& out, const char* option);
