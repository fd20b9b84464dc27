// hvmod_catalog.cpp — the package runtime's catalog and mod state: the scan of
// packages/<id>/<version>/manifest.toml below the mods root, state.toml read at initialisation and
// written atomically by the commit, and the identity of the active mod contents.
//
// Catalog folders, state paths and identity walks refuse links, so that nothing outside the mods
// root (or the chosen resource) is read or replaced through one.
#include <fstream>
#include <system_error>
#include <utility>

#include "libs/mod/hvmod_entry.h"
#include "libs/mod/hvmod_package.h"
#include "libs/mod/hvmod_packages.h"
#include "libs/mod/hvmod_sha256.h"

namespace fs = std::filesystem;

namespace HolvanMod {
namespace {

// Folders count as entries too: the 4096th passes, the 4097th is refused.
constexpr uint64_t kMaxWalkEntries = 4096;
// Direct children have depth 0, so an entry at depth 16 is still accepted.
constexpr int kMaxWalkDepth = 16;
// The limit holds for the sum of all files in one walk, not for each file.
constexpr uint64_t kMaxWalkBytes = 268435456;
const char* const kWalkRefused = "Active mod contents are linked, unsupported, unreadable or exceed package limits";

bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// The record's error becomes `text`, copied to the caller's string.
bool refuse(Runtime& rt, std::string* error, std::string text) {
    rt.error = std::move(text);
    if (error) *error = rt.error;
    return false;
}

// Walks two levels, package then version, and stores each manifest under its id and version. One
// bad manifest or link fails the whole scan, while stray files and version folders without a
// manifest are passed over. Packages stored before a failure stay in rt.packages.
bool scan_folder(Runtime& rt, const fs::path& catalog, std::string* error) {
    std::error_code ec;
    for (fs::directory_iterator pkgs(catalog, ec), end; !ec && pkgs != end; pkgs.increment(ec)) {
        const fs::path pkg_dir = pkgs->path();
        if (is_link(pkg_dir)) return fail(error, "package directories cannot be links");
        // Status errors go to their own code: in ec they would end the directory loops and be
        // reported as a scan failure.
        std::error_code sec;
        if (!fs::is_directory(fs::symlink_status(pkg_dir, sec))) continue;
        for (fs::directory_iterator vers(pkg_dir, ec); !ec && vers != end; vers.increment(ec)) {
            const fs::path ver_dir = vers->path();
            if (is_link(ver_dir)) return fail(error, "package versions cannot be links");
            if (!fs::is_directory(fs::symlink_status(ver_dir, sec))) continue;
            const fs::path manifest = ver_dir / "manifest.toml";
            if (is_link(manifest)) return fail(error, "manifest cannot be a link");
            if (!fs::is_regular_file(fs::symlink_status(manifest, sec))) continue;
            Package pkg;
            if (!read_manifest(manifest, pkg, error)) return false;
            // packages/foo/1.2 must hold the manifest of foo 1.2. install_archive builds its
            // destination from the same two values, so its "already installed" test relies on this
            // match.
            if (path_utf8(pkg_dir.filename()) != pkg.id || path_utf8(ver_dir.filename()) != pkg.version)
                return fail(error, "package directory does not match manifest: " + path_utf8(manifest));
            pkg.root = ver_dir;
            std::string version = pkg.version;
            rt.packages[pkg.id][version] = std::move(pkg);
        }
        // An error in the inner walk has to end the outer one as well, or the next increment would
        // overwrite ec.
        if (ec) break;
    }
    if (ec) return fail(error, "cannot scan mods directory: " + ec.message());
    return true;
}

// The first feature, in manifest order, of the selected package that owns a resource of that id.
std::string resource_owner(const Runtime& rt, const std::string& package_id, const std::string& resource_id) {
    const Package* pkg = selected_package(rt, package_id);
    if (!pkg) return std::string();
    for (const Feature& f : pkg->features)
        for (const Resource& r : pkg->resources)
            if (r.feature == f.id && r.id == resource_id) return f.id;
    return std::string();
}

// The line reader of state.toml. Malformed lines and unknown keys are skipped: the file is the
// program's own, and a damaged one must not stop the catalog from opening.
void read_state(Runtime& rt, std::istream& in) {
    // The section and the ids carry over from line to line, so a key applies to the ids read
    // before it. An "enabled" line ahead of its package_id and id is dropped; write_state
    // therefore puts the ids first.
    enum class Section { none, package, feature, values, resource } section = Section::none;
    std::string package_id, feature_id, resource_id, line;
    while (std::getline(in, line)) {
        const std::string text = trim(cut_comment(line));
        if (text.empty()) continue;
        if (text == "[[package]]" || text == "[[feature]]" || text == "[[resource]]") {
            section = text == "[[package]]" ? Section::package
                      : text == "[[feature]]" ? Section::feature
                                              : Section::resource;
            // Without the reset, a table lacking its own package_id would change the entry of the
            // table before it.
            package_id.clear();
            feature_id.clear();
            resource_id.clear();
            continue;
        }
        // The ids are kept here on purpose: the values belong to the [[feature]] table just read.
        if (text == "[feature.values]") {
            section = Section::values;
            continue;
        }
        // The split is at the first '=', so a value may contain further ones.
        const size_t eq = text.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim(text.substr(0, eq));
        const std::string value = trim(text.substr(eq + 1));
        std::string s;
        bool b = false;
        switch (section) {
        case Section::none: break;
        case Section::package:
            if (key == "id" && parse_string(value, s)) {
                package_id = s;
                // The bare index creates the entry, so a package listed without a version is still
                // remembered, with an empty version.
                rt.selections[package_id];
            } else if (key == "version" && !package_id.empty() && parse_string(value, s)) {
                rt.selections[package_id].version = s;
            }
            break;
        case Section::feature:
            if (key == "package_id" && parse_string(value, s)) {
                package_id = s;
                rt.selections[package_id];
            } else if (key == "id" && parse_string(value, s)) {
                feature_id = s;
                if (!package_id.empty()) rt.selections[package_id].features[feature_id];
            } else if (key == "enabled" && !package_id.empty() && !feature_id.empty() && parse_bool(value, b)) {
                FeatureSelection& fs = rt.selections[package_id].features[feature_id];
                fs.enabled = b;
                // Records that the file stated the switch, which the value of enabled alone cannot
                // tell.
                fs.enabled_set = true;
            }
            break;
        case Section::values:
            if (!package_id.empty() && !feature_id.empty() && parse_string(value, s))
                rt.selections[package_id].features[feature_id].options[key] = s;
            break;
        case Section::resource:
            if (key == "package_id" && parse_string(value, s)) {
                package_id = s;
                rt.selections[package_id];
            } else if (key == "feature_id" && parse_string(value, s)) {
                feature_id = s;
                if (!package_id.empty()) rt.selections[package_id].features[feature_id];
            } else if (key == "id" && parse_string(value, s)) {
                resource_id = s;
                if (package_id.empty()) break;
                // A table without feature_id, or with its id line first, gets the feature from the
                // catalog. This needs rt.packages to be filled, which is why initialisation scans
                // before it reads the state.
                if (feature_id.empty())
                    feature_id = resource_owner(rt, package_id, resource_id);
                // The entry starts with an empty path, meaning nothing chosen, until a path line
                // follows.
                if (!feature_id.empty()) rt.selections[package_id].features[feature_id].resources[resource_id];
            } else if (key == "path" && !package_id.empty() && !feature_id.empty() && !resource_id.empty() &&
                       parse_string(value, s)) {
                rt.selections[package_id].features[feature_id].resources[resource_id] = s;
            }
            break;
        }
    }
}

// The output must stay readable by read_state: ids come before the keys that depend on them, and
// strings go through quote_toml.
void write_state(const Runtime& rt, std::ostream& out) {
    out << "format_version = 1\n";
    for (const auto& [id, sel] : rt.selections)
        out << "\n[[package]]\nid = " << quote_toml(id) << "\nversion = " << quote_toml(sel.version) << "\n";
    for (const auto& [id, sel] : rt.selections)
        for (const auto& [feature, fs] : sel.features) {
            out << "\n[[feature]]\npackage_id = " << quote_toml(id) << "\nid = " << quote_toml(feature)
                << "\nenabled = " << (fs.enabled ? "true" : "false") << "\n";
            // This table has to follow its [[feature]] directly, as it names no ids and the reader
            // uses the last ones seen.
            if (!fs.options.empty()) {
                out << "\n[feature.values]\n";
                for (const auto& [option, value] : fs.options) out << option << " = " << quote_toml(value) << "\n";
            }
            for (const auto& [resource, path] : fs.resources)
                if (!path.empty())
                    out << "\n[[resource]]\npackage_id = " << quote_toml(id) << "\nfeature_id = " << quote_toml(feature)
                        << "\nid = " << quote_toml(resource) << "\npath = " << quote_toml(path) << "\n";
        }
}

// The u8string makes the path take the text as UTF-8 on every platform.
fs::path utf8_path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

// The identity text of the active mods: the target, then per selected package with an enabled
// feature its version, contents, enabled features, option values and chosen resources.
bool active_identity(Runtime& rt, std::vector<uint8_t>& text, std::string* error) {
    identity_text(text, "vb-active-mods-v1");
    identity_text(text, rt.target_game_id);
    identity_text(text, rt.target_rom_sha256);
    for (const auto& entry : rt.packages) {
        const Package* pkg = selected_package(rt, entry.first);
        if (!pkg || pkg->features.empty()) continue;
        bool any = false;
        for (const Feature& f : pkg->features) any = feature_enabled(rt, *pkg, f) || any;
        // An installed package with no enabled feature adds nothing, so its presence does not
        // change the identity.
        if (!any) continue;
        identity_text(text, "package");
        identity_text(text, pkg->id);
        identity_text(text, pkg->version);
        // The whole package folder goes in, so an edited file changes the identity even under an
        // unchanged version.
        if (!identity_content(pkg->root, text, error)) return false;
        for (const Feature& f : pkg->features) {
            if (!feature_enabled(rt, *pkg, f)) continue;
            identity_text(text, "feature");
            identity_text(text, f.id);
            const FeatureSelection& fs = feature_selection(rt, *pkg, f.id);
            for (const Option& o : pkg->options) {
                if (o.feature != f.id) continue;
                const auto set = fs.options.find(o.id);
                identity_text(text, "option");
                identity_text(text, o.id);
                // The effective value is written, so an option set by hand to its default gives
                // the same identity as one never touched.
                identity_text(text, set == fs.options.end() ? o.default_value : set->second);
            }
            for (const Resource& r : pkg->resources) {
                if (r.feature != f.id) continue;
                identity_text(text, "resource");
                identity_text(text, r.id);
                const std::string chosen = resource_path(rt, *pkg, f, r.id);
                // The word keeps a missing choice apart from a chosen path, whose text begins with
                // "file" or "directory".
                if (chosen.empty()) identity_text(text, "unselected");
                else if (!identity_content(utf8_path(chosen), text, error)) return false;
            }
        }
    }
    return true;
}

// Writes a temporary file next to state.toml and renames it over the old one. Each failure goes
// through refuse, so the text is also in rt.error.
bool publish_state(Runtime& rt, std::string* error) {
    std::error_code ec;
    // The result is not tested here; a root that could not be made shows when the temporary file
    // fails to open.
    fs::create_directories(rt.root, ec);
    const fs::path tmp = rt.root / "state.toml.tmp";
    const fs::path target = rt.root / "state.toml";
    // Comes before the open, because opening with trunc would follow a link and empty its target.
    if (is_link(tmp) || is_link(target)) return refuse(rt, error, "Mod state paths cannot be links");
    {
        std::ofstream out(tmp, std::ios::trunc);
        if (!out) return refuse(rt, error, "cannot write mod state");
        write_state(rt, out);
        // Closing flushes the last buffered bytes, so a full disk may show only now; the stream is
        // tested again before the rename. Windows also needs the file closed to rename it.
        out.close();
        if (!out) return refuse(rt, error, "cannot finish writing mod state");
    }
    // rename() replaces the old file in one step; a failed commit never leaves a half-written state.toml.
    fs::rename(tmp, target, ec);
    if (ec) return refuse(rt, error, "cannot publish mod state: " + ec.message());
    return true;
}

}  // namespace

// Looks at the path itself, not at what it points to. A missing or unreadable path answers false,
// so callers test existence separately.
bool is_link(const fs::path& path) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

// The base must exist, the path need not. With base /m, /m/packages/x gives "packages/x" and
// passes, /n/x gives "../n/x" and fails, and /m itself gives "." and fails. Links in the existing
// part are resolved first, so one leading out is noticed.
bool inside(const fs::path& base, const fs::path& path) {
    std::error_code ec;
    const fs::path b = fs::canonical(base, ec);
    if (ec) return false;
    const fs::path p = fs::weakly_canonical(path, ec);
    if (ec) return false;
    const fs::path rel = p.lexically_relative(b);
    return !rel.empty() && rel != "." && *rel.begin() != "..";
}

// Clears the catalog before reading, so every Package pointer and every string pointer taken from
// it is invalid afterwards, on failure too. The selections are not touched.
bool scan(Runtime& rt, std::string* error) {
    rt.packages.clear();
    std::error_code ec;
    fs::create_directories(rt.root, ec);
    if (ec) return fail(error, "cannot create mods root: " + ec.message());
    const fs::path catalog = rt.root / "packages";
    // Checked before the folder is created, so nothing is made through a link; inside() accepts a
    // catalog that does not exist yet.
    if (is_link(catalog) || !inside(rt.root, catalog))
        return fail(error, "package catalog must be inside the mods directory");
    fs::create_directories(catalog, ec);
    if (ec) return fail(error, "cannot create mods directory: " + ec.message());
    return scan_folder(rt, catalog, error);
}

// A file adds "file" and its digest. A folder adds "directory", the number of files, then each
// relative name with its digest. A folder is walked completely before the first file is hashed, so
// the limits apply before the expensive part.
bool identity_content(const fs::path& path, std::vector<uint8_t>& out, std::string* error) {
    if (path.empty() || is_link(path)) return fail(error, kWalkRefused);
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(path, ec);
    std::string digest;
    if (fs::is_regular_file(st)) {
        if (!sha256_file(path, digest, error)) return false;
        identity_text(out, "file");
        identity_text(out, digest);
        return true;
    }
    // A missing path ends here too, being neither file nor folder.
    if (!fs::is_directory(st)) return fail(error, kWalkRefused);
    const fs::path absolute = fs::absolute(path, ec).lexically_normal();
    // Refuses a file system root, which would mean walking a whole drive; "/x/.." is normalised to
    // "/" first and is caught as well.
    if (ec || absolute == absolute.root_path() || absolute.relative_path().empty()) return fail(error, kWalkRefused);
    // The map sorts by name, since directory iteration has no fixed order and the identity must
    // not depend on it.
    std::map<std::string, fs::path> files;
    uint64_t entries = 0, bytes = 0;
    fs::recursive_directory_iterator walk(path, fs::directory_options::none, ec), end;
    for (; !ec && walk != end; walk.increment(ec)) {
        const fs::path p = walk->path();
        // The link test comes before the status is used, and folders below a link are not entered,
        // as the iterator is opened without following links.
        if (++entries > kMaxWalkEntries || walk.depth() > kMaxWalkDepth || is_link(p) || !inside(path, p))
            return fail(error, kWalkRefused);
        std::error_code sec;
        const fs::file_status s = fs::symlink_status(p, sec);
        if (fs::is_directory(s)) continue;
        if (!fs::is_regular_file(s)) return fail(error, kWalkRefused);
        const uintmax_t size = fs::file_size(p, sec);
        // Comparing with the remainder avoids an overflowing sum: after 200000000 bytes, 68435456
        // are left. bytes never exceeds the limit, so the subtraction cannot wrap.
        if (sec || size > kMaxWalkBytes - bytes) return fail(error, kWalkRefused);
        bytes += size;
        // The generic form uses '/' everywhere, so the same folder gives the same names on Windows
        // and elsewhere.
        files[path_utf8(p.lexically_relative(path).generic_string())] = p;
    }
    // A failed increment also makes the iterator equal to end; without this test a partly read
    // folder would pass as complete.
    if (ec) return fail(error, kWalkRefused);
    identity_text(out, "directory");
    identity_text(out, std::to_string(files.size()));
    for (const auto& [key, file] : files) {
        if (!sha256_file(file, digest, error)) return false;
        identity_text(out, key);
        identity_text(out, digest);
    }
    return true;
}

// Stops what the old catalog had running, replaces the record, then scans, reads the state and
// validates, in that order. initialized is set last, after every step that can fail.
bool mod_runtime_initialize(const fs::path& root, const std::string& game_id, const std::string& rom_sha256,
                            std::string* error) {
    Runtime& rt = state();
    rt.frame_callbacks.clear();
    // Runs over a copy, because a callback may register another one and so move the list's
    // storage.
    for (PluginFunction fn : std::vector<PluginFunction>(rt.reset_callbacks))
        if (fn) fn();
    Runtime fresh;
    // Plugins and reset callbacks are registered by code rather than by a catalog, so they outlive
    // the change of catalog; everything else starts anew.
    fresh.registered_plugins = std::move(rt.registered_plugins);
    fresh.reset_callbacks = std::move(rt.reset_callbacks);
    rt = std::move(fresh);
    rt.root = root;
    rt.target_game_id = game_id;
    rt.target_rom_sha256 = rom_sha256;
    if (game_id.empty() || !lower_hex_digest(rom_sha256)) return refuse(rt, error, "Invalid mod target identity");
    std::string why;
    if (!scan(rt, &why)) return refuse(rt, error, why);
    rt.selections.clear();
    const fs::path state_file = rt.root / "state.toml";
    std::error_code ec;
    // No state file is the normal first start and leaves the selections empty.
    if (fs::exists(fs::symlink_status(state_file, ec))) {
        std::ifstream in(state_file, std::ios::binary);
        if (!in) return refuse(rt, error, "cannot read mod state");
        read_state(rt, in);
    }
    // Needs both the catalog and the selections, so it follows the scan and the reading of the
    // state.
    revalidate(rt);
    rt.initialized = true;
    rt.error.clear();
    return true;
}

// Everything that can refuse runs first, then state.toml is replaced, and only then do the
// committed fields change. A refused commit so leaves the earlier plan and identity in force.
bool mod_runtime_commit(const fs::path& rom, std::string* error) {
    Runtime& rt = state();
    if (!rt.initialized || rom.empty())
        return refuse(rt, error, "A verified original ROM is required before activating mods.");
    std::string digest, why;
    if (!sha256_file(rom, digest, &why)) return refuse(rt, error, why);
    if (digest != rt.target_rom_sha256)
        return refuse(rt, error, "The selected ROM does not match this mod catalog target.");
    // Repeated here because hvmod_resource_set changes a selection without validating it.
    revalidate(rt);
    if (!rt.valid) return refuse(rt, error, "Resolve the highlighted mod conflicts before Play.");
    // The digest waits in a local buffer, so rt.identity keeps its old value if publishing fails.
    uint8_t candidate[32];
    try {
        std::vector<uint8_t> text;
        if (!active_identity(rt, text, &why)) return refuse(rt, error, why);
        hvmod_sha256_compute(text.data(), text.size(), candidate);
    } catch (const std::exception&) {
        return refuse(rt, error, "Cannot allocate or inspect active mod identity");
    }
    if (!publish_state(rt, error)) return false;
    // The committed fields are copies: later changes to switches and options work on the live ones
    // and reach activation only through another commit.
    rt.committed_valid = rt.valid;
    rt.committed_diagnostics = rt.diagnostics;
    rt.committed_plugins = rt.plugins;
    rt.committed = true;
    std::copy(candidate, candidate + 32, rt.identity);
    rt.error.clear();
    return true;
}

}  // namespace HolvanMod

extern "C" {

// A null root means the folder "mods" below the working directory. A null game id becomes empty
// and is refused by the initialisation. The error text stays in the record, as no string is passed
// for it.
int internal_mod_runtime_initialize_c(const char* root, const char* game_id, const char* rom_sha256) {
    const std::string root_text = root ? root : "mods";
    return HolvanMod::mod_runtime_initialize(HolvanMod::utf8_path(root_text), game_id ? game_id : "",
                                             rom_sha256 ? rom_sha256 : "", nullptr)
               ? 1
               : 0;
}

int hvmod_initialize(hvmod_context* ctx, const char* root, const char* game_id, const char* rom_sha256) {
    // entry() makes ctx current first, so the state() used by the inner functions is this
    // context's record.
    return HolvanMod::entry(ctx,
                            [&](HolvanMod::Runtime&) { return internal_mod_runtime_initialize_c(root, game_id, rom_sha256); });
}

int internal_mod_runtime_commit_c(const char* rom_path) {
    // A null path becomes an empty one, which the commit refuses with its own text.
    return HolvanMod::mod_runtime_commit(HolvanMod::utf8_path(rom_path ? rom_path : ""), nullptr) ? 1 : 0;
}

int hvmod_commit(hvmod_context* ctx, const char* rom_path) {
    return HolvanMod::entry(ctx, [&](HolvanMod::Runtime&) { return internal_mod_runtime_commit_c(rom_path); });
}

}  // extern "C"
