// Packages for the resolver tests: manifests written into a mods root (the targeting, ordering and
// media cases go through the catalog as a player's would), and a scanned manager over them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runtime/mods/mod_package_manager.h"
#include "tests/mods/mod_store_fixture.h"
#include "tests/support/test_files.h"

namespace mod_plan_fixture {

inline const std::string k_disc(64, 'a');

// A manifest of format 14 whose only target is `target` (game G on disc k_disc by default).
inline std::string manifest(const std::string& id, const std::string& version, const std::string& body,
                            const std::string& top = "",
                            const std::string& target = "[[target]]\ngame_id = \"G\"\ndisc_sha256 = \"" + k_disc + "\"\n") {
    return "format_version = 14\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + id + "\"\n" + top +
           target + body;
}

// Writes installed/<id>/<version>/manifest.toml; returns the package folder.
inline std::filesystem::path install(const TempDir& dir, const std::string& id, const std::string& body,
                                     const std::string& top = "", const std::string& version = "1.0.0") {
    const std::filesystem::path rel = std::filesystem::path("installed") / id / version;
    dir.write(rel / "manifest.toml", manifest(id, version, body, top));
    return dir / rel;
}

// A feature `f`, on by default.
inline std::string on_feature(const std::string& id = "f") { return mod_store::feature(id, true); }

inline std::string plain_patch(const std::string& feature, unsigned address, const std::string& expected,
                               const std::string& replace, const std::string& target = "main_exe") {
    return "[[patch]]\nfeature = \"" + feature + "\"\ntarget = \"" + target + "\"\n" +
           (target == "main_exe" ? "address" : "offset") + " = " + std::to_string(address) + "\nexpected = \"" +
           expected + "\"\nreplace = \"" + replace + "\"\n";
}

inline VessikV4::ModResolution resolve(const VessikV4::ModPackageManager& m, bool skip = false) {
    return m.resolve("G", "", k_disc, skip);
}

} // namespace mod_plan_fixture
