// manifest.toml: the package header, targets, dependencies and conflicts, the order of the tables,
// and the look-ups the table readers share (see mod_manifest_internal.h).
//
// The tables are read in a fixed order because later tables refer to earlier ones: features, then
// options, resources, constraints, requirements, patches, overlays (after which every target must
// name an exact disc), plugins and derived discs, and last the host-only pass over the features.
#include <algorithm>
#include <set>
#include <vector>

#include "runtime/config/config_files.h"
#include "runtime/config/host_paths.h"
#include "runtime/mods/mod_manifest_internal.h"
#include "runtime/mods/mod_package_manager.h"
#include "runtime/mods/mod_versions.h"

namespace VessikV4 {

namespace mod_manifest {

// Refuses a table holding a key that is not in allowed, so a misspelt optional key stops the read
// instead of being silently ignored. The message is prefix followed directly by the key, so
// callers end prefix with its own separator.
void refuse_unknown_keys(const toml::value& table, std::initializer_list<const char*> allowed,
                         const std::string& prefix) {
    for (const auto& entry : table.as_table()) {
        const std::string& key = entry.first;
        const bool known =
            std::any_of(allowed.begin(), allowed.end(), [&](const char* name) { return key == name; });
        if (!known) fail(prefix + key);
    }
}

const ModFeature* ManifestReader::feature(const std::string& id) const {
    const auto it = feature_index.find(id);
    // The index maps an id to a position in pkg.features, and the result points into that list.
    // Use it at once and do not hold it across an append to the list. Null means the id is
    // unknown, which callers turn into a failure.
    return it == feature_index.end() ? nullptr : &pkg.features[it->second];
}

const ModOption* ManifestReader::option(const std::string& feature_id, const std::string& id) const {
    // Options are keyed by feature and id together, so two features may each have an option with
    // the same id. The newline keeps the halves apart: without it "ab" + "c" and "a" + "bc" would
    // give the same key.
    const auto it = option_index.find(feature_id + '\n' + id);
    return it == option_index.end() ? nullptr : &pkg.options[it->second];
}

// With [[feature]] tables present, a table must name its owner; otherwise it belongs to the
// implied feature "legacy". The answer depends on declares_features, which read_manifest sets
// before any table reader runs.
std::string ManifestReader::owner(const toml::value& table) const {
    return declares_features ? need_string(table, "feature") : std::string("legacy");
}

// Merges the two spellings of a condition, the when_option/when_value pair and the when table,
// into out, then checks each entry against the options of feature_id. It needs the options to be
// read already, or each condition would look like a reference to an unknown option.
void ManifestReader::read_conditions(const toml::value& table, const std::string& feature_id, ModConditions& out,
                                     const std::string& name) const {
    std::string when_option;
    std::string when_value;
    read_string(table, "when_option", when_option);
    read_string(table, "when_value", when_value);
    // An empty string counts as absent here, so when_option = "hd" with when_value = "" is refused
    // just like a missing when_value.
    if (when_option.empty() != when_value.empty()) fail(name + " condition requires both when_option and when_value");
    if (!when_option.empty()) out[when_option] = when_value;
    if (table.contains("when")) {
        const toml::table& when = toml::find(table, "when").as_table();
        std::vector<std::string> keys;
        keys.reserve(when.size());
        for (const auto& [key, value] : when) {
            (void)value.as_string(); // every value must be a string
            keys.push_back(key);
        }
        // Sorting the keys makes the conflict reported first the same on each run, whatever order
        // the parsed table iterates in.
        std::sort(keys.begin(), keys.end());
        for (const std::string& key : keys) {
            const std::string& value = when.at(key).as_string().str;
            // emplace keeps an entry that is already there. With when_option = "hd" and when_value
            // = "on", a when table holding hd = "on" merely repeats it, while hd = "off" is a
            // conflict and fails.
            const auto [it, inserted] = out.emplace(key, value);
            if (!inserted && it->second != value) fail(name + " has conflicting conditions for " + key);
        }
    }
    for (const auto& [key, value] : out) {
        const ModOption* o = option(feature_id, key);
        if (o == nullptr) fail(name + " references unknown option");
        if (!valid_option_value(*o, value)) fail(name + " condition has invalid option value");
    }
}

namespace {

void read_header(const toml::value& root, ModPackage& pkg, std::int64_t& format_version) {
    format_version = need_int(root, "format_version");
    // Kept in 64 bits until the range check: narrowing first would let 2^32 + 5 pass as 5.
    pkg.format_version = static_cast<std::int32_t>(std::clamp<std::int64_t>(format_version, INT32_MIN, INT32_MAX));
    pkg.id = need_string(root, "id");
    pkg.version = need_string(root, "version");
    pkg.name = need_string(root, "name");
    read_string(root, "author", pkg.author);

    // Link names must be unique within the package, and are compared exactly, so names differing
    // in case count as different.
    if (root.contains("author_link")) {
        std::set<std::string> seen;
        for (const toml::value& entry : need_array(root, "author_link")) {
            ModAuthorLink link{need_string(entry, "name"), need_string(entry, "url")};
            if (link.name.empty() || !seen.insert(link.name).second) fail("empty or duplicate author link name");
            if (!valid_web_url(link.url)) fail("author link URL must use http or https");
            pkg.author_links.push_back(std::move(link));
        }
    }

    read_string(root, "description", pkg.description);
    read_string(root, "license", pkg.license);
    read_string(root, "source_name", pkg.source_name);
    read_string(root, "source_url", pkg.source_url);
    if (!pkg.source_url.empty()) {
        if (!valid_web_url(pkg.source_url)) fail("source URL must use http or https");
        // A link without a name gets a generic one, so source_name is never empty when source_url
        // is set.
        if (pkg.source_name.empty()) pkg.source_name = "Project page";
    }

    read_string(root, "resolver", pkg.resolver);
    read_string(root, "save_compatibility", pkg.save_compatibility);
    std::string channel;
    // A missing channel leaves the default of pkg in place; only a channel that is present but not
    // recognised is an error.
    if (read_string(root, "channel", channel) && !mod_channel_from_name(channel, pkg.channel)) {
        fail("channel must be stable, experimental or developer");
    }
}

void check_header(const ModPackage& pkg, std::int64_t format_version) {
    // Tests the 64-bit value, not the clamped copy in pkg. The readers later compare the same
    // number with the version that brought in each feature, for example 5 for resources.
    if (format_version < 1 || format_version > 14) fail("unsupported format_version");
    if (!valid_id(pkg.id)) fail("invalid package id");
    if (!parse_semver(pkg.version).valid) fail("invalid semantic version");
    if (pkg.name.empty()) fail("package name is empty");
    if (pkg.resolver != "declarative" && !pkg.resolver.starts_with("builtin:")) {
        fail("resolver must be declarative or builtin:<id>");
    }
    if (pkg.save_compatibility != "shared" && pkg.save_compatibility != "isolated") {
        fail("save_compatibility must be shared or isolated");
    }
}

// Reads what ties the package to games and to other packages. It must run before read_resources,
// which consults pkg.prepare when a resource is marked input_only.
void read_links(const toml::value& root, ModPackage& pkg, std::int64_t format_version) {
    pkg.prepare = string_or(root, "prepare", "");
    if (!pkg.prepare.empty() && (format_version < 9 || !valid_id(pkg.prepare))) {
        fail("media preparation requires format_version 9 and a valid provider id");
    }

    if (root.contains("target")) {
        for (const toml::value& entry : need_array(root, "target")) {
            ModTarget target;
            target.game_id = need_string(entry, "game_id");
            read_string(entry, "exe_sha256", target.exe_sha256);
            read_string(entry, "disc_sha256", target.disc_sha256);
            if (target.game_id.empty()) fail("target game_id is empty");
            pkg.targets.push_back(std::move(target));
        }
    }
    // Catches both a missing target key and an empty array, so later code can count on at least
    // one target.
    if (pkg.targets.empty()) fail("package has no [[target]] entries");

    if (root.contains("dependency")) {
        for (const toml::value& entry : need_array(root, "dependency")) {
            // The version starts as "*" and keeps that value when the table gives none.
            ModRequirement dep{need_string(entry, "id"), "*"};
            if (!valid_id(dep.id)) fail("invalid dependency id");
            read_string(entry, "version", dep.version);
            pkg.dependencies.push_back(std::move(dep));
        }
    }

    if (root.contains("conflicts")) {
        pkg.conflicts = toml::find<std::vector<std::string>>(root, "conflicts");
        for (const std::string& id : pkg.conflicts) {
            if (!valid_id(id)) fail("invalid conflict id");
        }
    }
}

// Overlays replace bytes of one particular disc: every target must name it exactly.
void check_overlay_targets(const ModPackage& pkg) {
    for (const ModTarget& target : pkg.targets) {
        if (!valid_lowercase_sha256(target.disc_sha256)) {
            fail("feature disc overlays require an exact disc_sha256 on every [[target]]");
        }
    }
}

} // namespace

} // namespace mod_manifest

// Fills package from the manifest at path and turns any exception into a false return with a
// message. The package is reset first, but on failure it keeps what was read up to the throw, so
// callers must go by the return value and not by its contents.
bool ModPackageManager::read_manifest(const std::filesystem::path& path, ModPackage& package, std::string* error) {
    using namespace mod_manifest;
    package = ModPackage{};
    try {
        const toml::value root = parse_toml_file(path);
        ManifestReader reader{package};
        read_header(root, package, reader.format_version);
        package.root = path.parent_path();
        // Runs before the tables are read, so the version gates in the readers compare against a
        // number already known to be from 1 to 14.
        check_header(package, reader.format_version);
        read_links(root, package, reader.format_version);

        // Must be set before the first table reader, because owner() and the overlay, plugin and
        // derived disc readers branch on it.
        reader.declares_features = root.contains("feature");
        reader.read_features(root);
        reader.read_options(root);
        reader.read_resources(root);
        reader.read_constraints(root);
        reader.read_requirements(root);
        reader.read_patches(root);
        reader.read_overlays(root);
        // The hash on a target is optional in read_links; it becomes mandatory only once the
        // package really has an overlay.
        if (root.contains("overlay") && !package.overlays.empty()) check_overlay_targets(package);
        reader.read_plugins(root);
        reader.read_derived_discs(root);
        // Has to come last: it judges a feature by the patches, overlays, requirements, resources
        // and plugins already collected in the package.
        reader.mark_host_only_features();
    } catch (const std::exception& e) {
        // The path is put in front of the message, and a caller that does not want the text may
        // pass null.
        if (error != nullptr) *error = psx_path::utf8(path) + ": " + e.what();
        return false;
    }
    return true;
}

} // namespace VessikV4
