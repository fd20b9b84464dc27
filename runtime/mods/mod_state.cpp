// The selection state file, state.toml, in the mods root (see mod_package_manager.h). It is written
// by hand, key by key, and read with the TOML library.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <toml.hpp>

#include "runtime/config/atomic_file.h"
#include "runtime/config/config_files.h"
#include "runtime/config/user_settings.h"
#include "runtime/mods/mod_selection_rules.h"
#include "runtime/platform/path.h"

namespace VessikV4 {

namespace {

// A TOML basic string. Every control character is escaped, so any text the player or a manifest
// gives reads back unchanged.
std::string quote_toml(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char ch : text) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04X", c);
                out += buf;
            } else {
                out += ch;
            }
        }
    }
    out += '"';
    return out;
}

void write_values(std::string& out, const char* table, const std::map<std::string, std::string>& values) {
    if (values.empty()) return;
    out += table;
    out += '\n';
    for (const auto& [key, value] : values) out += quote_toml(key) + " = " + quote_toml(value) + "\n";
}

std::string state_text(const ModPackageManager& m) {
    std::string out = "format_version = 2\n";
    if (!m.quick_mods.empty()) {
        out += "\n[quick_mods]\n";
        for (const auto& [key, on] : m.quick_mods) out += quote_toml(key) + (on ? " = true\n" : " = false\n");
    }
    if (!m.sources.empty()) {
        out += "\n[sources]\n";
        for (const auto& [id, path] : m.sources)
            out += quote_toml(id) + " = " + quote_toml(platform_path_to_utf8(path)) + "\n";
    }
    for (const auto& [id, selection] : m.selections) {
        out += "\n[[package]]\nid = " + quote_toml(id) + "\n";
        if (!selection.version.empty()) out += "version = " + quote_toml(selection.version) + "\n";
        const ModPackage* package = mod_rules::find_selected(m.catalog, id, selection);
        if (package != nullptr && mod_rules::legacy_style(*package)) {
            out += selection.enabled ? "enabled = true\n" : "enabled = false\n";
            write_values(out, "[package.values]", selection.values);
        }
    }
    for (const auto& [id, selection] : m.selections) {
        const ModPackage* package = mod_rules::find_selected(m.catalog, id, selection);
        for (const auto& [feature_id, fs] : selection.features) {
            bool enabled = false;
            if (fs.enabled.has_value()) {
                enabled = *fs.enabled;
            } else if (package != nullptr) {
                const ModFeature* feature = find_feature(*package, feature_id);
                enabled = feature != nullptr && feature->default_enabled;
            }
            out += "\n[[feature]]\npackage_id = " + quote_toml(id) + "\nid = " + quote_toml(feature_id) +
                   (enabled ? "\nenabled = true\n" : "\nenabled = false\n");
            write_values(out, "[feature.values]", fs.values);
            write_values(out, "[feature.resources]", fs.resources);
        }
    }
    return out;
}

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

bool ModPackageManager::save_state(std::string* error) const {
    const auto fail = [&](const std::string& text) {
        if (error != nullptr) *error = text;
        return false;
    };
    std::error_code ec;
    std::filesystem::create_directories(root, ec);
    if (ec) return fail("cannot create mods directory: " + ec.message());
    const std::filesystem::path file = root / "state.toml";
    if (state_unreadable_) {
        // The last load could not read the player's file: keep it rather than write over it.
        if (path_exists(file)) {
            const SettingsSetAside aside = set_aside_user_settings(file);
            if (!aside.moved) return fail("cannot move aside unreadable " + utf8_path(file) + ": " + aside.error);
            std::fprintf(stderr, "mods: the unreadable %s was kept as %s\n", utf8_path(file).c_str(),
                         utf8_path(aside.kept).c_str());
        }
        state_unreadable_ = false;
    }
    const std::string text = state_text(*this);
    // Written beside the file, forced to disk and renamed over it, the folder synced after: a crash
    // or a failed step leaves either the old file or the new one.
    HolvanAtomicFile* out = holvan_atomic_file_begin(utf8_path(file).c_str(), UINT64_MAX);
    if (out == nullptr) return fail("cannot write " + utf8_path(file) + ": " + std::strerror(errno));
    if (holvan_atomic_file_write(out, text.data(), text.size()) != 1) {
        const int why = errno;
        holvan_atomic_file_abort(out);
        return fail("cannot finish " + utf8_path(file) + ": " + std::strerror(why));
    }
    if (holvan_atomic_file_commit(out) != 1) return fail(std::string("cannot publish state: ") + std::strerror(errno));
    return true;
}

bool ModPackageManager::load_state(std::string* error) {
    selections.clear();
    quick_mods.clear();
    sources.clear();
    state_unreadable_ = false;
    const std::filesystem::path file = root / "state.toml";
    // A save cut short by a crash leaves its temporary beside the file; the load at start-up is the
    // moment no save is at work, so they go here rather than pile up.
    holvan_atomic_file_remove_stale(utf8_path(file).c_str());
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::symlink_status(file, ec);
    if (ec == std::errc::no_such_file_or_directory || (!ec && !std::filesystem::exists(status))) return true;
    // Read into temporaries so a file that fails half way leaves nothing half loaded.
    ModSelections new_selections;
    std::map<std::string, bool> new_quick;
    std::map<std::string, std::filesystem::path> new_sources;
    try {
        if (ec) throw std::runtime_error(ec.message());
        const toml::value doc = parse_toml_file(file);
        const std::int64_t version = toml::find(doc, "format_version").as_integer();
        if (version != 1 && version != 2) throw std::runtime_error("unsupported state format_version");
        if (doc.contains("quick_mods")) {
            for (const auto& [key, v] : toml::find(doc, "quick_mods").as_table())
                if (v.is_boolean()) new_quick[key] = v.as_boolean();
        }
        if (doc.contains("sources")) {
            for (const auto& [key, v] : toml::find(doc, "sources").as_table()) {
                if (!valid_id(key) || !v.is_string()) throw std::runtime_error("invalid shared source binding");
                new_sources[key] = platform_path_from_utf8(v.as_string().str);
            }
        }
        if (doc.contains("package")) {
            for (const toml::value& pkg : toml::find(doc, "package").as_array()) {
                const std::string id = toml::find<std::string>(pkg, "id");
                if (!valid_id(id)) throw std::runtime_error("invalid state package id");
                ModSelection sel;
                if (pkg.contains("enabled") && pkg.at("enabled").is_boolean()) sel.enabled = pkg.at("enabled").as_boolean();
                if (pkg.contains("version") && pkg.at("version").is_string()) sel.version = pkg.at("version").as_string().str;
                sel.values = scalar_values(pkg, "state option values must be scalar");
                new_selections[id] = std::move(sel);
            }
        }
        if (version == 2 && doc.contains("feature")) {
            for (const toml::value& feat : toml::find(doc, "feature").as_array()) {
                const std::string package_id = toml::find<std::string>(feat, "package_id");
                const std::string id = toml::find<std::string>(feat, "id");
                if (!valid_id(package_id) || !valid_id(id)) throw std::runtime_error("invalid state feature identity");
                ModFeatureSelection fs;
                fs.enabled = toml::find<bool>(feat, "enabled");
                fs.values = scalar_values(feat, "state feature option values must be scalar");
                if (feat.contains("resources")) {
                    for (const auto& [key, v] : toml::find(feat, "resources").as_table()) {
                        if (!valid_id(key)) throw std::runtime_error("invalid state feature resource id");
                        if (!v.is_string()) throw std::runtime_error("state feature resource paths must be strings");
                        fs.resources[key] = v.as_string().str;
                    }
                }
                new_selections[package_id].features[id] = std::move(fs);
            }
        }
    } catch (const std::exception& e) {
        state_unreadable_ = true;
        if (error != nullptr) *error = utf8_path(file) + ": " + e.what();
        return false;
    }
    selections = std::move(new_selections);
    quick_mods = std::move(new_quick);
    sources = std::move(new_sources);
    return true;
}

bool mod_read_saved_selections(const std::filesystem::path& root, ModSelections* saved, std::string* error) {
    ModPackageManager mods(root);
    if (!mods.load_state(error)) return false;
    *saved = std::move(mods.selections);
    return true;
}

} // namespace VessikV4
