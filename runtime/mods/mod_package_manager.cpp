// Saved mod selections from state.toml (see mod_package_manager.h).
#include "runtime/mods/mod_package_manager.h"

#include <stdexcept>
#include <system_error>

#include <toml.hpp>

#include "runtime/config/config_files.h"

namespace VessikV4 {

namespace {

// Reduces the "values" table of a package or feature to strings, so that an option has one text
// form whichever TOML type it was written in: true becomes "true" and 30 becomes "30". An owner
// without the table gives an empty map. Floats, dates, arrays and nested tables throw with
// `fault`, which load_state puts into its error text.
std::map<std::string, std::string> scalar_values(const toml::value& owner, const char* fault) {
    std::map<std::string, std::string> out;
    if (!owner.contains("values")) return out;
    for (const auto& [key, v] : toml::find(owner, "values").as_table()) {
        if (v.is_string()) out[key] = v.as_string().str;
        else if (v.is_boolean()) out[key] = v.as_boolean() ? "true" : "false";
        else if (v.is_integer()) out[key] = std::to_string(v.as_integer());
        else throw std::runtime_error(fault);
    }
    return out;
}

} // namespace

bool ModPackageManager::load_state(std::string* error) {
    selections.clear();
    const std::filesystem::path file = root_ / "state.toml";
    if (!path_exists(file)) return true;
    try {
        const toml::value root = parse_toml_file(file);
        // `find` throws on a missing key and `as_integer` on another type, so both reach the catch
        // below in the same way as the explicit throws.
        const std::int64_t version = toml::find(root, "format_version").as_integer();
        if (version != 1 && version != 2) throw std::runtime_error("unsupported state format_version");
        if (root.contains("package")) {
            for (const toml::value& pkg : toml::find(root, "package").as_array()) {
                const std::string id = toml::find<std::string>(pkg, "id");
                if (!valid_id(id)) throw std::runtime_error("invalid state package id");
                ModSelection sel;
                // Lenient, unlike `id`: a missing or mistyped `enabled` or `version` leaves
                // ModSelection's own default in place and does not fail the load.
                if (pkg.contains("enabled") && pkg.at("enabled").is_boolean())
                    sel.enabled = pkg.at("enabled").as_boolean();
                if (pkg.contains("version") && pkg.at("version").is_string())
                    sel.version = pkg.at("version").as_string().str;
                sel.values = scalar_values(pkg, "state option values must be scalar");
                selections[id] = std::move(sel);
            }
        }
        // Features are read after the packages because the assignment above replaces a whole
        // ModSelection and would drop features already stored in it. A format 1 file skips this
        // part even if it holds feature tables.
        if (version == 2 && root.contains("feature")) {
            for (const toml::value& feat : toml::find(root, "feature").as_array()) {
                const std::string package_id = toml::find<std::string>(feat, "package_id");
                const std::string id = toml::find<std::string>(feat, "id");
                if (!valid_id(package_id) || !valid_id(id))
                    throw std::runtime_error("invalid state feature identity");
                ModFeatureSelection fs;
                // Required here: a feature entry whose `enabled` is missing or not a boolean
                // throws.
                fs.enabled = toml::find<bool>(feat, "enabled");
                fs.values = scalar_values(feat, "state feature option values must be scalar");
                if (feat.contains("resources")) {
                    for (const auto& [key, v] : toml::find(feat, "resources").as_table()) {
                        if (!valid_id(key)) throw std::runtime_error("invalid state feature resource id");
                        if (!v.is_string())
                            throw std::runtime_error("state feature resource paths must be strings");
                        fs.resources[key] = v.as_string().str;
                    }
                }
                // Creates a default selection when no package entry had this id; a repeated
                // package and feature pair replaces the earlier entry.
                selections[package_id].features[id] = std::move(fs);
            }
        }
    } catch (const std::exception& e) {
        if (error != nullptr) {
            *error = utf8_path(file) + ": " + e.what();
        }
        return false;
    }
    return true;
}

} // namespace VessikV4
