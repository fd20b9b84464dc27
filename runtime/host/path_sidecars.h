// path_sidecars.h — one-line files beside the executable that remember the last BIOS ("bios.cfg")
// and disc ("disc.cfg") between runs.
//
// A sidecar holds one UTF-8 path with forward slashes and a line break; a path inside the
// executable's folder is stored relative to it, so the folder can move as a whole. Only the first
// line is read. Failures are silent: an unwritable sidecar is skipped, an unreadable one reads as
// empty. Callers: the launcher hand-off and its results, BIOS and disc resolution.
#pragma once

#include <filesystem>

std::filesystem::path sidecar_cfg_path(const char* argv0, const char* name);
void write_cached_path(const char* argv0, const char* name, const std::filesystem::path& path);
// The remembered path anchored on the executable's folder, or empty.
std::filesystem::path read_cached_path(const char* argv0, const char* name);

// The same for sidecars of the executable folder `exe_dir`.
void write_cached_path_in(const std::filesystem::path& exe_dir, const char* name, const std::filesystem::path& path);
std::filesystem::path read_cached_path_in(const std::filesystem::path& exe_dir, const char* name);
