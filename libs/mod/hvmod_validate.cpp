// hvmod_validate.cpp — validation of the package runtime's choices: for every enabled feature, its
// target, requirements and chosen resources, and the trusted plugins it resolves to.
//
// Problems become diagnostics for the player and never stop the pass; file-system errors while
// checking a chosen resource count as "not found" or as a mismatch.
#include <system_error>
#include <utility>

#include "libs/mod/hvmod_package.h"

namespace HolvanMod {
namespace {

// Leaves the two conflict fields empty; only the claim check in validate fills them.
Diagnostic diagnostic(const Package& pkg, const Feature& f, std::string key, std::string message) {
    Diagnostic d;
    d.package_id = pkg.id;
    d.feature_id = f.id;
    d.key = std::move(key);
    d.message = std::move(message);
    return d;
}

// The game id and the ROM digest must match in the same entry. A package without targets fits
// nothing.
bool target_fits(const Runtime& rt, const Package& pkg) {
    for (const Target& t : pkg.targets)
        if (t.game_id == rt.target_game_id && t.rom_sha256 == rt.target_rom_sha256) return true;
    return false;
}

// Splits "package/feature" at the first slash. Without a slash the whole entry is the package id
// and the feature id is empty. Only the named feature's own switch is looked at, not its
// requirements; those are checked when validate reaches that feature.
bool requirement_met(Runtime& rt, const std::string& entry) {
    const size_t slash = entry.find('/');
    const Package* pkg = selected_package(rt, entry.substr(0, slash));
    if (!pkg) return false;
    const Feature* f = find_feature(*pkg, slash == std::string::npos ? std::string() : entry.substr(slash + 1));
    return f && feature_enabled(rt, *pkg, *f);
}

// The message of a chosen resource that fails its checks, or an empty text.
std::string resource_problem(const Resource& r, const std::string& chosen) {
    // Building the path from a u8string makes the standard library read the text as UTF-8 on each
    // platform instead of in the local narrow encoding.
    const std::u8string text(chosen.begin(), chosen.end());
    const std::filesystem::path path(text);
    std::error_code ec;
    // The error_code overloads return false instead of throwing. Size and digest are not checked
    // for folders.
    if (resource_is_directory(r)) return std::filesystem::is_directory(path, ec) ? std::string() : "Folder not found";
    if (!std::filesystem::is_regular_file(path, ec)) return "File not found";
    // The size is compared before the digest, so a file of the wrong length is refused without
    // being read through.
    if (r.size != 0) {
        const uintmax_t size = std::filesystem::file_size(path, ec);
        if (ec || size != static_cast<uintmax_t>(r.size)) return "File size does not match";
    }
    if (!r.sha256.empty()) {
        std::string digest;
        if (!sha256_file(path, digest, nullptr) || digest != r.sha256) return "Resource SHA-256 does not match";
    }
    return std::string();
}

}  // namespace

bool feature_enabled(Runtime& rt, const Package& pkg, const Feature& feature) {
    FeatureSelection& fs = feature_selection(rt, pkg, feature.id);
    // While the player has not decided, the manifest's default is copied in on each call, so the
    // stored value follows the selected version's default.
    if (!fs.enabled_set) fs.enabled = feature.default_enabled;
    return fs.enabled;
}

// Visits packages in the byte order of their ids, so the same choices give the same order of
// diagnostics and the same winner when two features claim one plugin.
Validation validate(Runtime& rt) {
    Validation out;
    std::map<std::string, ResolvedPlugin> claims;
    for (const auto& entry : rt.packages) {
        const Package* pkg = selected_package(rt, entry.first);
        if (!pkg || pkg->features.empty()) continue;
        for (const Feature& f : pkg->features) {
            // A feature that is switched off produces no diagnostics and claims no plugins.
            if (!feature_enabled(rt, *pkg, f)) continue;
            if (!target_fits(rt, *pkg)) {
                out.diagnostics.push_back(diagnostic(*pkg, f, "target:" + rt.target_game_id,
                                                     "This feature does not support the selected stock ROM."));
                // With the wrong target the feature's other checks are skipped, so the player sees
                // this one reason instead of several.
                continue;
            }
            for (const std::string& req : f.requires_)
                if (!requirement_met(rt, req))
                    out.diagnostics.push_back(diagnostic(*pkg, f, "requires:" + req, "Required feature is not enabled."));
            std::map<std::string, std::string> resources;
            for (const Resource& r : pkg->resources) {
                if (r.feature != f.id) continue;
                const std::string chosen = resource_path(rt, *pkg, f, r.id);
                // Stored even when empty or failing its checks, so a plugin's map has an entry for
                // each resource its feature declares.
                resources[r.id] = chosen;
                std::string problem;
                if (chosen.empty()) {
                    // An optional resource that was not chosen is no problem; once chosen, it must
                    // pass the same checks as a required one.
                    if (r.required)
                        problem = resource_is_directory(r) ? "Required: select a folder" : "Required: select a file";
                } else {
                    problem = resource_problem(r, chosen);
                }
                if (!problem.empty()) out.diagnostics.push_back(diagnostic(*pkg, f, "resource:" + r.id, problem));
            }
            for (const std::string& plugin_id : f.plugins) {
                const auto reg = rt.registered_plugins.find(plugin_id);
                // A registration without an activation function counts as missing.
                if (reg == rt.registered_plugins.end() || !reg->second.activate) {
                    out.diagnostics.push_back(diagnostic(*pkg, f, "plugin:" + plugin_id,
                                                         "The executable does not provide this trusted plugin."));
                    continue;
                }
                ResolvedPlugin rp;
                rp.plugin_id = plugin_id;
                rp.package_id = pkg->id;
                rp.feature_id = f.id;
                rp.activate = reg->second.activate;
                rp.root = pkg->root;
                rp.resources = resources;
                const FeatureSelection& fs = feature_selection(rt, *pkg, f.id);
                for (const Option& o : pkg->options) {
                    if (o.feature != f.id) continue;
                    const auto set = fs.options.find(o.id);
                    // The player's value wins over the manifest's default, so the plugin receives
                    // a value for each option of its feature.
                    rp.options[o.id] = set == fs.options.end() ? o.default_value : set->second;
                }
                // Plugins that name the same exclusive resource share one key and clash even with
                // different ids. The prefixes keep a plugin id from matching an exclusive name
                // with the same text.
                const std::string key = reg->second.exclusive.empty() ? "plugin:" + plugin_id
                                                                      : "exclusive:" + reg->second.exclusive;
                const auto held = claims.find(key);
                // The first claimant keeps the plugin. If package "a" and then "b" claim one key,
                // "a" stays in the result and "b" is left out.
                if (held == claims.end()) {
                    claims.emplace(key, std::move(rp));
                    continue;
                }
                const std::string message = "Two enabled features claim the same plugin or exclusive resource.";
                Diagnostic mine = diagnostic(*pkg, f, key, message);
                mine.conflict_package_id = held->second.package_id;
                mine.conflict_feature_id = held->second.feature_id;
                // The clash is reported once from each side, with the two ids exchanged, so it can
                // be shown at either feature.
                Diagnostic theirs = mine;
                std::swap(theirs.package_id, theirs.conflict_package_id);
                std::swap(theirs.feature_id, theirs.conflict_feature_id);
                out.diagnostics.push_back(std::move(mine));
                out.diagnostics.push_back(std::move(theirs));
            }
        }
    }
    out.valid = out.diagnostics.empty();
    // The plugins come out in the order of their claim keys, so "exclusive:" entries precede
    // "plugin:" ones whatever the package order. The list is filled even when valid is false, so
    // check valid before using it.
    for (auto& claim : claims) out.plugins.push_back(std::move(claim.second));
    return out;
}

void revalidate(Runtime& rt) {
    // The new result is complete before the old one is replaced, so an exception in validate
    // leaves the previous result in place. The committed_ fields are not touched.
    Validation v = validate(rt);
    rt.valid = v.valid;
    rt.diagnostics = std::move(v.diagnostics);
    rt.plugins = std::move(v.plugins);
}

}  // namespace HolvanMod
