// projection_scale_config.cpp — the `[video] fov_scale` loader.
#include "runtime/devices/projection_scale_config.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>

#include <toml.hpp>

#include "runtime/config/config_files.h"

namespace {

double read_fov_scale(const std::filesystem::path& path) {
    const toml::value root = VessikV4::parse_toml_file(path);
    if (!root.is_table()) throw std::runtime_error("the document is not a table");
    // A missing table or key is no error and gives 1.0 silently, while every throw here ends as a
    // message in the loader below.
    if (!root.contains("video")) return 1.0;
    const toml::value& video = root.at("video");
    if (!video.is_table()) throw std::runtime_error("[video] is not a table");
    if (!video.contains("fov_scale")) return 1.0;
    const toml::value& v = video.at("fov_scale");
    double scale;
    // TOML keeps integers and floats apart, so both `fov_scale = 2` and `fov_scale = 2.0` have to
    // be accepted.
    if (v.is_floating())
        scale = v.as_floating();
    else if (v.is_integer())
        scale = double(v.as_integer());
    else
        throw std::runtime_error("must be a number");
    // Written so that NaN fails too.
    if (!(std::isfinite(scale) && scale > 0.0 && scale <= 8.0)) throw std::runtime_error("must be > 0 and <= 8");
    return scale;
}

}  // namespace

double psx_projection_scale_load_config(const std::filesystem::path& path) {
    try {
        // Nothing derived from std::exception leaves this function, so a bad settings file costs
        // only this setting and start-up goes on with 1.0.
        return read_fov_scale(path);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vessik: [video] fov_scale ignored (%s); using 1.0 (faithful)\n", e.what());
    }
    return 1.0;
}
