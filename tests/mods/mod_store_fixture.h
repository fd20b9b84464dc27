// Small package manifests written into a mods root, for the catalog, selection, state and
// resource tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runtime/mods/mod_package_manager.h"
#include "tests/support/test_files.h"

namespace mod_store {

// Builds manifest text piece by piece and puts it on disk where a package manager can scan it.
// Each helper returns a TOML fragment, and write_package joins them as head plus body. The order
// matters: `top` goes in before [[target]], since in TOML a bare key after a table header belongs
// to that table.
inline std::string head(const std::string& id, const std::string& version, const std::string& top = "") {
    return "format_version = 14\nid = \"" + id + "\"\nversion = \"" + version +
           "\"\nname = \"" + id + " name\"\n" + top + "[[target]]\ngame_id = \"G\"\ndisc_sha256 = \"" + std::string(64, 'a') +
           "\"\n";
}

// `extra` follows the feature's own keys, so bare keys in it still belong to this [[feature]]
// table.
inline std::string feature(const std::string& id, bool on = false, const std::string& extra = "") {
    return "[[feature]]\nid = \"" + id + "\"\nname = \"" + id + " name\"\ndefault_enabled = " + (on ? "true" : "false") +
           "\n" + extra;
}

inline std::string int_option(const std::string& feature, const std::string& id, int def, int max = 9) {
    return "[[option]]\nfeature = \"" + feature + "\"\nid = \"" + id + "\"\nlabel = \"" + id +
           " label\"\ntype = \"integer\"\nmin = 0\nmax = " + std::to_string(max) + "\ndefault = " +
           std::to_string(def) + "\n";
}

// Writes <root>/<tree>/<id>/<version>/manifest.toml; returns its folder.
inline std::filesystem::path write_package(const TempDir& dir, const std::string& tree, const std::string& id,
                                           const std::string& version, const std::string& body,
                                           const std::string& top = "") {
    const std::filesystem::path rel = std::filesystem::path(tree) / id / version;
    dir.write(rel / "manifest.toml", head(id, version, top) + body);
    return dir / rel;
}

// A manager on `dir` after a scan that must succeed without a warning.
inline VessikV4::ModPackageManager scanned(const TempDir& dir) {
    VessikV4::ModPackageManager m(dir.path());
    std::string error;
    // A function that returns a value cannot use ASSERT_TRUE, so a failed scan or a warning marks
    // the test as failed and the caller still gets the manager.
    EXPECT_TRUE(m.scan(&error)) << error;
    for (const auto& w : m.scan_warnings) ADD_FAILURE() << "unexpected warning: " << w;
    return m;
}

} // namespace mod_store
