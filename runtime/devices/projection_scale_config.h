// projection_scale_config.h — the `[video] fov_scale` setting: how much wider (above 1) or narrower
// the projection's field of view is than the game's own.
#pragma once

#include <filesystem>

// The value of `[video] fov_scale` in the TOML file at `path`, or 1.0 when the file has no such
// key. Any other problem (unreadable file, syntax error, a value that is not a number in 0 < v <= 8)
// is reported on standard error and also gives 1.0.
double psx_projection_scale_load_config(const std::filesystem::path& path);
