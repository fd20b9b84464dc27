// Typed TOML look-ups shared by the configuration readers (see toml_lookup.h).
#include "runtime/config/toml_lookup.h"

#include <stdexcept>

#include <fmt/format.h>

#include "runtime/host/host_paths.h"

namespace VessikV4::toml_lookup {

std::filesystem::path absolute_config_path(const std::filesystem::path& path) {
    if (host_path_is_absolute(path)) return path;
    return std::filesystem::absolute(path);
}

toml::value parse_file(const std::filesystem::path& path) {
    try {
        return toml::parse(path);
    } catch (const toml::syntax_error& e) {
        throw std::runtime_error(fmt::format("TOML syntax error in {}: {}", psx_path::utf8(path), e.what()));
    }
}

} // namespace VessikV4::toml_lookup
