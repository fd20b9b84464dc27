// Typed TOML look-ups shared by the game.toml and BIOS profile readers (private to this folder).
//
// The readers' pattern: an optional key is looked up first and then read with its expected type,
// so an absent key keeps the default and a key of the wrong TOML type raises the TOML library's
// own type error. A required key read with `need` raises the library's key error when missing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <toml.hpp>

#include "runtime/config/config_values.h"

namespace VessikV4::toml_lookup {

// True when `table` holds `key`; a `table` that is not a TOML table raises the library's error.
inline bool has(const toml::value& table, const std::string& key) { return table.contains(key); }

// The sub-table (or any value) under `key`, or null when absent.
inline const toml::value* child(const toml::value& table, const std::string& key) {
    return table.contains(key) ? &table.at(key) : nullptr;
}

template <typename T>
T need(const toml::value& table, const std::string& key) {
    return toml::find<T>(table, key);
}

template <typename T>
bool read(const toml::value& table, const std::string& key, T& out) {
    if (!table.contains(key)) return false;
    out = toml::find<T>(table, key);
    return true;
}

// An integer under `key`, as the library stores it (64 bits), for range checks before narrowing.
inline int64_t need_int(const toml::value& table, const std::string& key) {
    return toml::find<toml::integer>(table, key);
}

// A hexadecimal string under `key`, read with parse_hex and `label`.
inline uint32_t need_hex(const toml::value& table, const std::string& key, std::string_view label) {
    return parse_hex(toml::find<std::string>(table, key), label);
}

inline bool read_hex(const toml::value& table, const std::string& key, std::string_view label, uint32_t& out) {
    if (!table.contains(key)) return false;
    out = need_hex(table, key, label);
    return true;
}

// An array of hexadecimal strings under `key`, each read with `label`; empty when absent.
inline std::vector<uint32_t> read_hex_list(const toml::value& table, const std::string& key, std::string_view label) {
    std::vector<uint32_t> out;
    if (!table.contains(key)) return out;
    for (const std::string& text : toml::find<std::vector<std::string>>(table, key)) out.push_back(parse_hex(text, label));
    return out;
}

// The configuration file's path made absolute: kept when host-absolute, else made absolute against
// the current directory.
std::filesystem::path absolute_config_path(const std::filesystem::path& path);

// A configuration file that exists but could not be read whole (not a regular file, a read error):
// a fault of the disk or of the file's kind, not of its text. Its message is "cannot read <path>:
// <reason>".
struct file_unreadable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Parses a TOML file; a syntax error is rethrown as "TOML syntax error in <path>: <message>",
// other errors of the library pass through. A document nested more than 128 levels deep (table
// header parts, dotted key parts, arrays and inline tables) is refused as a syntax error before
// the library sees it (it parses, copies and frees nested values recursively), and so is a file
// that is not well-formed UTF-8. A file that cannot be read whole throws file_unreadable (a read
// error never passes for a shorter file).
toml::value parse_file(const std::filesystem::path& path);

} // namespace VessikV4::toml_lookup
