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

// Typed look-ups that fail with one line naming the key and what is wrong with it (the library's
// own texts are several lines long and do not always name the key). `where` is the table's name as
// the file spells it ("" for the top level, "[[package]] " for an element of that array).
[[noreturn]] void bad_state(const std::string& text) { throw std::runtime_error(text); }

const toml::table& as_table_of(const toml::value& v, const std::string& what) {
    if (!v.is_table()) bad_state(what + " must be a table");
    return v.as_table();
}

const toml::value* find_key(const toml::value& owner, const char* key) {
    const toml::table& table = owner.as_table();
    const auto it = table.find(key);
    return it == table.end() ? nullptr : &it->second;
}

const toml::value& need_key(const toml::value& owner, const char* key, const std::string& where) {
    const toml::value* v = find_key(owner, key);
    if (v == nullptr) bad_state(where + key + " is missing");
    return *v;
}

std::string need_string(const toml::value& owner, const char* key, const std::string& where) {
    const toml::value& v = need_key(owner, key, where);
    if (!v.is_string()) bad_state(where + key + " must be a string");
    return v.as_string().str;
}

// The table under `key`, or null when absent.
const toml::table* optional_table(const toml::value& owner, const char* key, const std::string& where) {
    const toml::value* v = find_key(owner, key);
    return v == nullptr ? nullptr : &as_table_of(*v, where + key);
}

// The elements of the array of tables under `key` (none when absent), each checked to be a table.
const toml::array* optional_tables(const toml::value& owner, const char* key) {
    const toml::value* v = find_key(owner, key);
    if (v == nullptr) return nullptr;
    if (!v->is_array()) bad_state(std::string(key) + " must be an array of [[" + key + "]] tables");
    for (const toml::value& element : v->as_array()) as_table_of(element, std::string("each [[") + key + "]]");
    return &v->as_array();
}

// The reader's text for `file` without its own mention of the path, which the caller puts first:
// "cannot read <path>: why" becomes "why", "TOML syntax error in <path>: why" "TOML syntax error: why".
std::string without_path(const std::string& text, const std::string& path) {
    for (const char* lead : {"cannot read ", "TOML syntax error in "}) {
        const std::string head = lead + path + ": ";
        if (text.rfind(head, 0) != 0) continue;
        const std::string rest = text.substr(head.size());
        return std::string(lead) == "cannot read " ? rest : "TOML syntax error: " + rest;
    }
    return text;
}

std::map<std::string, std::string> scalar_values(const toml::value& owner, const std::string& where, const char* fault) {
    std::map<std::string, std::string> out;
    const toml::table* values = optional_table(owner, "values", where);
    if (values == nullptr) return out;
    for (const auto& [key, v] : *values) {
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
    toml::value doc;
    try {
        if (ec) throw std::runtime_error(ec.message());
        doc = parse_toml_file(file);
    } catch (const std::exception& e) {
        state_unreadable_ = true;
        if (error != nullptr) *error = utf8_path(file) + ": " + without_path(e.what(), utf8_path(file));
        return false;
    }
    try {
        const toml::value& version_value = need_key(doc, "format_version", "");
        if (!version_value.is_integer()) bad_state("format_version must be an integer");
        const std::int64_t version = version_value.as_integer();
        if (version != 1 && version != 2) throw std::runtime_error("unsupported state format_version");
        if (const toml::table* quick = optional_table(doc, "quick_mods", "")) {
            for (const auto& [key, v] : *quick)
                if (v.is_boolean()) new_quick[key] = v.as_boolean();
        }
        if (const toml::table* bound = optional_table(doc, "sources", "")) {
            for (const auto& [key, v] : *bound) {
                if (!valid_id(key) || !v.is_string()) throw std::runtime_error("invalid shared source binding");
                new_sources[key] = platform_path_from_utf8(v.as_string().str);
            }
        }
        if (const toml::array* packages = optional_tables(doc, "package")) {
            for (const toml::value& pkg : *packages) {
                const std::string id = need_string(pkg, "id", "[[package]] ");
                if (!valid_id(id)) throw std::runtime_error("invalid state package id");
                ModSelection sel;
                if (const toml::value* v = find_key(pkg, "enabled"); v && v->is_boolean()) sel.enabled = v->as_boolean();
                if (const toml::value* v = find_key(pkg, "version"); v && v->is_string()) sel.version = v->as_string().str;
                sel.values = scalar_values(pkg, "[[package]] ", "state option values must be scalar");
                new_selections[id] = std::move(sel);
            }
        }
        const toml::array* features = version == 2 ? optional_tables(doc, "feature") : nullptr;
        for (const toml::value& feat : features != nullptr ? *features : toml::array()) {
            const std::string package_id = need_string(feat, "package_id", "[[feature]] ");
            const std::string id = need_string(feat, "id", "[[feature]] ");
            if (!valid_id(package_id) || !valid_id(id)) throw std::runtime_error("invalid state feature identity");
            ModFeatureSelection fs;
            const toml::value& enabled = need_key(feat, "enabled", "[[feature]] ");
            if (!enabled.is_boolean()) bad_state("[[feature]] enabled must be true or false");
            fs.enabled = enabled.as_boolean();
            fs.values = scalar_values(feat, "[[feature]] ", "state feature option values must be scalar");
            if (const toml::table* resources = optional_table(feat, "resources", "[[feature]] ")) {
                for (const auto& [key, v] : *resources) {
                    if (!valid_id(key)) throw std::runtime_error("invalid state feature resource id");
                    if (!v.is_string()) throw std::runtime_error("state feature resource paths must be strings");
                    fs.resources[key] = v.as_string().str;
                }
            }
            new_selections[package_id].features[id] = std::move(fs);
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
