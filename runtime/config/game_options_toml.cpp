// game_options.toml reader (see game_options_toml.h).
#include "runtime/config/game_options_toml.h"

#include <stdexcept>
#include <system_error>

#include <fmt/format.h>
#include <toml.hpp>

#include "runtime/config/config_values.h"
#include "runtime/config/config_files.h"

namespace VessikV4 {

// Builds the list in one pass: a table is read, checked and appended before the next one is looked
// at, so a throw on a later entry discards the local list and the caller gets no partial result.
// Addresses are TOML strings that go through parse_hex, while size and range are TOML integers.
std::vector<GameOption> load_game_options(const std::filesystem::path& path) {
    std::vector<GameOption> options;
    if (path.empty()) return options;
    if (!path_exists(path)) return options;

    const toml::value root = parse_toml_file(path);
    if (!root.contains("option")) return options;
    for (const toml::value& entry : toml::find(root, "option").as_array()) {
        GameOption opt;
        opt.name = toml::find<std::string>(entry, "name");
        opt.addr = parse_hex(toml::find<std::string>(entry, "addr"),
                             fmt::format("game_options [[option]] '{}' addr", opt.name));
        const std::int64_t size = toml::find(entry, "size").as_integer();
        // Tested at 64 bits, before the cast below: 4294967297 would narrow to 1 and pass.
        if (size != 1 && size != 2)
            throw std::runtime_error(
                fmt::format("game_options [[option]] '{}' size must be 1 or 2: {}", opt.name, size));
        opt.size = static_cast<std::uint32_t>(size);
        if (entry.contains("init_store_pc"))
            opt.init_store_pc = parse_hex(toml::find<std::string>(entry, "init_store_pc"),
                                          fmt::format("game_options '{}' init_store_pc", opt.name));
        // A min without a max is not looked at, and has_range stays false. A max alone gives a
        // range from 0: max = 5 means 0..5, and max = -1 is refused.
        if (entry.contains("max")) {
            opt.max = toml::find(entry, "max").as_integer();
            opt.min = entry.contains("min") ? toml::find(entry, "min").as_integer() : 0;
            if (opt.max < opt.min)
                throw std::runtime_error(fmt::format("game_options '{}' max ({}) < min ({})", opt.name,
                                                     opt.max, opt.min));
            opt.has_range = true;
        }
        options.push_back(std::move(opt));
    }
    return options;
}

} // namespace VessikV4
