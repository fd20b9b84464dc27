// The manifest reader's shared state and typed look-ups (private to the manifest sources).
//
// One pass reads and validates: each table's reader throws ManifestError (or lets the TOML
// library's own error through) at the first problem, and read_manifest turns that into its false
// result with the manifest path in front. Look-ups come in three kinds:
//   need_*   required: a missing key or another TOML type raises the library's error;
//   read_*   optional: read with the typed look-up only when present (another type still fails);
//   *_or     look-up with default: a missing key or another TOML type gives the default silently.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <toml.hpp>

#include "runtime/mods/mod_package.h"

namespace VessikV4::mod_manifest {

struct ManifestError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void fail(const std::string& message) { throw ManifestError(message); }

inline std::string need_string(const toml::value& t, const char* key) { return toml::find<std::string>(t, key); }
inline std::int64_t need_int(const toml::value& t, const char* key) { return toml::find<toml::integer>(t, key); }
inline bool need_bool(const toml::value& t, const char* key) { return toml::find<toml::boolean>(t, key); }

inline bool read_string(const toml::value& t, const char* key, std::string& out) {
    if (!t.contains(key)) return false;
    out = toml::find<std::string>(t, key);
    return true;
}

inline std::string string_or(const toml::value& t, const char* key, const char* fallback) {
    if (!t.contains(key)) return fallback;
    const toml::value& v = t.at(key);
    return v.is_string() ? v.as_string().str : std::string(fallback);
}

inline bool bool_or(const toml::value& t, const char* key, bool fallback) {
    if (!t.contains(key)) return fallback;
    const toml::value& v = t.at(key);
    return v.is_boolean() ? v.as_boolean() : fallback;
}

inline std::int64_t int_or(const toml::value& t, const char* key, std::int64_t fallback) {
    if (!t.contains(key)) return fallback;
    const toml::value& v = t.at(key);
    return v.is_integer() ? v.as_integer() : fallback;
}

// The array of tables under `key` (the library's error when it is not an array).
inline const toml::array& need_array(const toml::value& t, const char* key) { return toml::find(t, key).as_array(); }

// Fails with `prefix` and the first key of `table` that is not in `allowed`.
void refuse_unknown_keys(const toml::value& table, std::initializer_list<const char*> allowed, const std::string& prefix);

// The state of one manifest read: the package being filled and indexes over what has been read so
// far, so that the duplicate and reference checks stay cheap on manifests with thousands of options.
struct ManifestReader {
    explicit ManifestReader(ModPackage& package) : pkg(package) {}

    ModPackage& pkg;
    std::int64_t format_version = 0;
    bool declares_features = false; // the top-level key `feature` exists

    std::unordered_map<std::string, size_t> feature_index;
    std::unordered_map<std::string, size_t> option_index; // feature + '\n' + option id

    const ModFeature* feature(const std::string& id) const;
    const ModOption* option(const std::string& feature, const std::string& id) const;
    // The owning feature of a record: the `feature` key in a package that declares features,
    // "legacy" otherwise.
    std::string owner(const toml::value& table) const;
    // `when_option`/`when_value` and the `when` table into `out`, checked against the options of
    // `feature`; `name` starts every message ("patch references unknown option").
    void read_conditions(const toml::value& table, const std::string& feature, ModConditions& out,
                         const std::string& name) const;

    void read_features(const toml::value& root);
    void read_options(const toml::value& root);
    void read_resources(const toml::value& root);
    void read_constraints(const toml::value& root);
    void read_requirements(const toml::value& root);
    void read_patches(const toml::value& root);
    void read_overlays(const toml::value& root);
    void read_plugins(const toml::value& root);
    void read_derived_discs(const toml::value& root);
    void mark_host_only_features();
};

} // namespace VessikV4::mod_manifest
