// The catalog scan and migration, the selection rules and the effective selection, the setters,
// resource paths, removal and feature status text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runtime/mods/mod_package_manager.h"
#include "runtime/mods/mod_registry.h"
#include "tests/mods/mod_store_fixture.h"

using namespace VessikV4;
using namespace mod_store;
namespace fs = std::filesystem;

// ---- Catalog ------------------------------------------------------------------------------------

TEST(ModCatalog, ScansBothTreesAndWarnsAboutMismatches) {
    TempDir dir("mod-catalog");
    {
        // With none of the package trees there yet, the scan succeeds with an empty catalog: a
        // tree that does not exist is no error.
        ModPackageManager empty(dir.path());
        EXPECT_TRUE(empty.scan());
        EXPECT_TRUE(empty.catalog.empty());
    }
    // The same id and version in both trees give one catalog entry, the installed one, marked as
    // overriding the bundled copy.
    write_package(dir, "bundled", "same", "1.0.0", feature("f"));
    write_package(dir, "installed", "same", "1.0.0", feature("f"));
    write_package(dir, "bundled", "kept", "2.0.0", feature("f"));
    // The folder says foo and the manifest says bar, so the package is left out under either name
    // and a warning names the manifest.
    dir.write("installed/foo/1.0.0/manifest.toml", head("bar", "1.0.0") + feature("f"));
    dir.write("installed/broken/1.0.0/manifest.toml", "format_version = ");
    // A loose file and a version folder without a manifest are passed over in silence, and so is
    // the developer package below. That is why exactly two warnings are expected further down.
    dir.write("installed/loose.txt", "x");
    dir.write("installed/nomanifest/1.0.0/readme.txt", "x");
    dir.write("installed/devonly/1.0.0/manifest.toml",
              head("devonly", "1.0.0") + feature("f", false, "channel = \"developer\"\n"));

    ModPackageManager m(dir.path());
    std::string error;
    ASSERT_TRUE(m.scan(&error)) << error;
    ASSERT_EQ(m.catalog.size(), 2u);
    const ModPackage& same = m.catalog.at("same").at("1.0.0");
    EXPECT_EQ(same.origin, ModPackageOrigin::installed);
    EXPECT_TRUE(same.overrides_bundled);
    EXPECT_EQ(same.root, dir / "installed/same/1.0.0");
    EXPECT_EQ(m.catalog.at("kept").at("2.0.0").origin, ModPackageOrigin::bundled);
    ASSERT_EQ(m.scan_warnings.size(), 2u);
    // Folder listings come in no fixed order. After sorting, "installed/broken" stands before
    // "installed/foo".
    std::sort(m.scan_warnings.begin(), m.scan_warnings.end());
    // The rest of this text is the parser's own message, so the check covers the path at its
    // start: rfind with position 0 can match nowhere else.
    EXPECT_EQ(m.scan_warnings[0].rfind((dir / "installed/broken/1.0.0/manifest.toml").string() + ": ", 0), 0u)
        << m.scan_warnings[0];
    EXPECT_EQ(m.scan_warnings[1], (dir / "installed/foo/1.0.0/manifest.toml").string() +
                                      ": package path does not match manifest id/version");

    // Both settings are read by the next scan. That scan builds the catalog anew, so devonly
    // appears and kept, which was there before, is gone.
    m.allow_developer_features = true;
    m.excluded_package_ids = {"kept"};
    ASSERT_TRUE(m.scan());
    EXPECT_EQ(m.catalog.count("devonly"), 1u);
    EXPECT_EQ(m.catalog.count("kept"), 0u);
}

TEST(ModCatalog, UnlistableTreeFailsTheScan) {
    TempDir dir("mod-catalog");
    // A file in place of the tree's folder is different from no tree at all: it cannot be listed,
    // and that fails the whole scan instead of adding a warning.
    dir.write("bundled", "a file, not a folder");
    write_package(dir, "installed", "a", "1.0.0", feature("f"));
    ModPackageManager m(dir.path());
    std::string error;
    EXPECT_FALSE(m.scan(&error));
    EXPECT_EQ(error.rfind("cannot scan packages: ", 0), 0u) << error;
    EXPECT_TRUE(m.catalog.empty()); // the installed tree is not scanned
}

TEST(ModCatalog, LegacyTreeMovesOnceAndDropsCopiesThatExist) {
    TempDir dir("mod-catalog");
    write_package(dir, "packages", "moved", "1.0.0", feature("f"));
    // The old copies have the description "old" and the others have none, so the test can see from
    // the catalog which copy won.
    write_package(dir, "packages", "dup", "1.0.0", feature("f", false, "description = \"old\"\n"));
    write_package(dir, "bundled", "dup", "1.0.0", feature("f"));
    write_package(dir, "packages", "dup2", "1.0.0", feature("f", false, "description = \"old\"\n"));
    write_package(dir, "installed", "dup2", "1.0.0", feature("f"));
    ModPackageManager m = scanned(dir);
    // The old tree goes completely, including the two dup copies that were not moved.
    EXPECT_FALSE(fs::exists(dir / "packages"));
    EXPECT_TRUE(fs::exists(dir / "installed/moved/1.0.0/manifest.toml"));
    EXPECT_EQ(m.catalog.at("moved").at("1.0.0").origin, ModPackageOrigin::installed);
    // Had the old copy been moved into `installed`, it would have overridden the bundled one and
    // the origin would say installed.
    EXPECT_EQ(m.catalog.at("dup").at("1.0.0").origin, ModPackageOrigin::bundled);
    EXPECT_EQ(m.catalog.at("dup").at("1.0.0").features[0].description, "");
    EXPECT_EQ(m.catalog.at("dup2").at("1.0.0").features[0].description, "");
}

TEST(ModCatalog, FailedMigrationWarnsAndKeepsTheOldTree) {
    TempDir dir("mod-catalog");
    write_package(dir, "packages", "stuck", "1.0.0", feature("f"));
    // The move needs a folder called stuck under `installed`. A file with that name is in the way,
    // so the version cannot be moved.
    dir.write("installed/stuck", "a file where the id folder should go");
    ModPackageManager m(dir.path());
    std::string error;
    ASSERT_TRUE(m.scan(&error)) << error; // the migration never fails the scan
    ASSERT_EQ(m.scan_warnings.size(), 1u);
    EXPECT_EQ(m.scan_warnings[0], (dir / "packages").string() + ": could not migrate 1 package version(s) to " +
                                      (dir / "installed").string() + "; the old catalog was left in place");
    EXPECT_TRUE(fs::exists(dir / "packages/stuck/1.0.0/manifest.toml"));
    // The old tree is not read as a package source, so what could not be moved is still on disk
    // but not in the catalog.
    EXPECT_TRUE(m.catalog.empty());
}

TEST(ModCatalog, HighestVersionIsPickedByVersionOrder) {
    TempDir dir("mod-catalog");
    // Compared as text, "1.9.0" would come after "1.10.0". Compared by number, 10 is above 9 and
    // 1.10.0 is the highest.
    write_package(dir, "installed", "p", "1.9.0", feature("f"));
    write_package(dir, "installed", "p", "1.10.0", feature("f"));
    // Both versions have the same numbers and differ in the leading zero; the expected pick below
    // is the one written "01.0.0".
    write_package(dir, "installed", "q", "01.0.0", feature("f"));
    write_package(dir, "installed", "q", "1.0.0", feature("f"));
    ModPackageManager m = scanned(dir);
    ASSERT_NE(m.selected_package("p"), nullptr);
    EXPECT_EQ(m.selected_package("p")->version, "1.10.0");
    EXPECT_EQ(m.selected_package("q")->version, "01.0.0");
    m.selections["p"].version = "1.9.0";
    EXPECT_EQ(m.selected_package("p")->version, "1.9.0");
    // A pin is not replaced by another version: with 3.0.0 not installed there is no selected
    // package, its features count as off and its options read as empty text.
    m.selections["p"].version = "3.0.0"; // pinned but gone
    EXPECT_EQ(m.selected_package("p"), nullptr);
    EXPECT_FALSE(m.feature_enabled("p", "f"));
    EXPECT_EQ(m.feature_option_value("p", "f", "o"), "");
    EXPECT_TRUE(m.dormant_selections().empty()); // other versions are installed
    // This entry has no installed version of any number, which is what makes a selection dormant.
    // The pinned p above does not count, since 1.9.0 and 1.10.0 are in the catalog.
    m.selections["gone"].enabled = true;
    EXPECT_EQ(m.dormant_selections(), std::vector<std::string>{"gone"});
    EXPECT_EQ(m.selected_package("nobody"), nullptr);
    EXPECT_EQ(m.selections.count("nobody"), 0u); // queries never create entries
}

// ---- Selections and the effective selection -----------------------------------------------------

namespace {

// Manifest text saying that `feature` needs feature `wanted` of another package, in a version
// inside `range`.
std::string requirement(const std::string& feature, const std::string& package, const std::string& range,
                        const std::string& wanted) {
    return "[[requirement]]\nfeature = \"" + feature + "\"\npackage = \"" + package + "\"\nversion = \"" + range +
           "\"\nrequires_feature = \"" + wanted + "\"\n";
}

// The same kind of need inside one package. The option lines are written when `option` is given,
// and then the wanted feature must also have that option at `value`; without an option, `value` is
// ignored.
std::string requires_feature(const std::string& feature, const std::string& wanted, const std::string& option = "",
                             const std::string& value = "") {
    std::string t = "[[constraint]]\nfeature = \"" + feature + "\"\nkind = \"requires_feature\"\nrequires_feature = \"" +
                    wanted + "\"\n";
    if (!option.empty()) t += "requires_option = \"" + option + "\"\nrequires_value = \"" + value + "\"\n";
    return t;
}

} // namespace

TEST(ModSelections, RequirementOutsideTheRangeIsReportedOnce) {
    TempDir dir("mod-sel");
    // ^1.2.0 takes versions from 1.2.0 up to but not including 2.0.0, so the installed 2.0.0 is
    // the first one outside.
    write_package(dir, "installed", "pa", "1.0.0", feature("x", true) + requirement("x", "pb", "^1.2.0", "f"));
    write_package(dir, "installed", "pb", "2.0.0", feature("f"));
    // Here the range "*" would take any version, but there is no such package, which is reported
    // with another text.
    write_package(dir, "installed", "pc", "1.0.0", feature("y", true) + requirement("y", "missing", "*", "f"));
    ModPackageManager m = scanned(dir);
    // The three lists are outputs of the same call: features switched on by a requirement,
    // diagnostics with separate fields, and the errors as text.
    std::vector<ModResolution::ImplicitFeature> implicit;
    std::vector<ModResolution::Diagnostic> diagnostics;
    std::vector<std::string> errors;
    const ModSelections effective = m.effective_selections(&implicit, &diagnostics, &errors);
    // A requirement that cannot be met switches nothing on. For the same reason pb gets no entry
    // in the effective selection below.
    EXPECT_TRUE(implicit.empty());
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "pa/x requires pb/f, but pb 2.0.0 does not satisfy ^1.2.0");
    EXPECT_EQ(errors[1], "pc/y requires missing/f, but package missing is not in this build's mod catalog");
    ASSERT_EQ(diagnostics.size(), 2u);
    // In a diagnostic the resource is "requirement:" with the wanted package and feature, and the
    // package is the one that asks.
    EXPECT_EQ(diagnostics[0].resource, "requirement:pb/f");
    EXPECT_EQ(diagnostics[0].package, "pa");
    EXPECT_EQ(diagnostics[0].other_feature, "f");
    EXPECT_EQ(effective.count("pb"), 0u);
}

TEST(ModSelections, RequirementOverridesASavedOffInTheEffectiveSelectionOnly) {
    TempDir dir("mod-sel");
    write_package(dir, "installed", "pa", "1.0.0", feature("x", true) + requirement("x", "pb", "^1.0.0", "f"));
    // f has a need of its own, feature g in the same package, while `on` is enabled by default and
    // asked for by nobody.
    write_package(dir, "installed", "pb", "1.5.0",
                  feature("f") + feature("g") + feature("on", true) + requires_feature("f", "g"));
    ModPackageManager m = scanned(dir);
    // The user has switched f off by hand. The requirement of pa/x still wins in the effective
    // selection, but the saved choice must remain, so that it counts again once pa/x is off.
    m.selections["pb"].features["f"].enabled = false;
    const ModSelections effective = m.effective_selections();
    EXPECT_EQ(effective.at("pb").features.at("f").enabled, std::optional<bool>(true));
    EXPECT_EQ(effective.at("pb").features.at("g").enabled, std::optional<bool>(true)); // pulled in with f
    EXPECT_EQ(m.selections.at("pb").features.at("f").enabled, std::optional<bool>(false));
    const auto implicit = m.implicit_features();
    // f is listed because another package asks for it. g is on as well but comes through the
    // constraint inside pb, and it is not listed.
    ASSERT_EQ(implicit.size(), 1u);
    EXPECT_EQ(implicit[0].required_by_package, "pa");
    EXPECT_EQ(implicit[0].required_by_feature, "x");
    EXPECT_TRUE(m.feature_implicitly_enabled("pb", "f"));
    EXPECT_FALSE(m.feature_implicitly_enabled("pb", "on")); // on by default: not implicit
    // The cached answer follows a change of the selections.
    ASSERT_TRUE(m.set_feature_enabled("pa", "x", false));
    EXPECT_FALSE(m.feature_implicitly_enabled("pb", "f"));
    ASSERT_TRUE(m.set_feature_enabled("pa", "x", true));
    EXPECT_TRUE(m.feature_implicitly_enabled("pb", "f"));
    // The catalog is changed directly, with no setter involved, and the answer has to follow that
    // too: without pa, nothing requires pb/f.
    m.catalog.erase("pa");
    EXPECT_FALSE(m.feature_implicitly_enabled("pb", "f"));
}

TEST(ModSelections, UntouchedPackageFollowsItsDefaults) {
    TempDir dir("mod-sel");
    // The resource carries a condition on the option: it is active while o reads "4", which is
    // also the option's default.
    write_package(dir, "installed", "pp", "1.0.0",
                  feature("f", true, "quick = true\n") + int_option("f", "o", 4) +
                      "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nwhen = { o = \"4\" }\n");
    ModPackageManager m = scanned(dir);
    EXPECT_TRUE(m.feature_enabled("pp", "f"));
    EXPECT_EQ(m.feature_option_value("pp", "f", "o"), "4");
    // Unknown features and options give empty text, not an error.
    EXPECT_EQ(m.feature_option_value("pp", "nof", "noo"), "");
    EXPECT_TRUE(m.quick_visible("pp", "f"));
    EXPECT_TRUE(m.feature_resource_active("pp", "f", "r"));
    // Once the option is saved as "5" the condition on "4" fails, and the resource is no longer
    // active although the feature is still on.
    ASSERT_TRUE(m.set_feature_option("pp", "f", "o", "5"));
    EXPECT_FALSE(m.feature_resource_active("pp", "f", "r"));
    // This overload reads the values of the plan it is given. The plan says "7" and the saved
    // selection "5", so the result shows which of the two was used.
    ModResolution plan;
    plan.selections["pp"].features["f"].values["o"] = "7";
    EXPECT_EQ(m.feature_option_value(plan, "pp", "f", "o"), "7");
    // The one entry comes from set_feature_option; the queries before it added none.
    EXPECT_TRUE(m.selections.size() == 1u);
}

// ---- Setters ------------------------------------------------------------------------------------

TEST(ModSetters, RefusalsLeaveTheSelectionUnchanged) {
    TempDir dir("mod-set");
    // This manifest has options and a patch but no feature table, which makes it the older style
    // of package that is switched as a whole. The option takes 0 to 3.
    write_package(dir, "installed", "pl", "1.0.0",
                  "[[option]]\nid = \"v\"\nlabel = \"V\"\ntype = \"integer\"\nmin = 0\nmax = 3\ndefault = 1\n"
                  "[[patch]]\ntarget = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"\n");
    // This one is switched per feature. The constraint demands lo <= hi, and the defaults 1 and 5
    // meet it.
    write_package(dir, "installed", "pf", "1.0.0",
                  feature("f", true) + int_option("f", "lo", 1) + int_option("f", "hi", 5) +
                      "[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\n"
                      "options = [\"lo\", \"hi\"]\n" +
                      "[[resource]]\nfeature = \"f\"\nid = \"file\"\nlabel = \"File\"\n"
                      "[[resource]]\nfeature = \"f\"\nid = \"dir\"\nlabel = \"Dir\"\nformat = \"directory\"\n");
    ModPackageManager m = scanned(dir);
    dir.write("a-file", "x");
    // Gives pf an entry before the snapshot, so that a refused setter is compared with a selection
    // that is not empty.
    ASSERT_TRUE(m.select_version("pf", "1.0.0"));
    const ModSelections before = m.selections;
    // One refused call: `what` names it in a failure, `call` runs it with a place for the error,
    // and `text` is the exact error expected.
    struct Case {
        const char* what;
        std::function<bool(std::string*)> call;
        std::string text;
    };
    // All cases run against the same manager, which works because none may change it. For lo, "10"
    // is outside the option's own range, while "6" is inside it and fails on the ordering, since
    // hi is 5.
    const std::vector<Case> cases = {
        {"enable unknown", [&](std::string* e) { return m.set_enabled("zz", true, e); }, "package is not installed"},
        {"enable feature-style", [&](std::string* e) { return m.set_enabled("pf", true, e); },
         "feature-style packages must be enabled per feature"},
        {"version", [&](std::string* e) { return m.select_version("pf", "9.9.9", e); }, "package version is not installed"},
        {"legacy option on feature-style", [&](std::string* e) { return m.set_option("pf", "lo", "1", e); },
         "feature-style package options must name a feature"},
        {"unknown option", [&](std::string* e) { return m.set_option("pl", "zz", "1", e); }, "unknown package option"},
        {"bad option", [&](std::string* e) { return m.set_option("pl", "v", "4", e); }, "invalid option value"},
        {"legacy feature", [&](std::string* e) { return m.set_feature_enabled("pl", "legacy", true, e); },
         "unknown package feature"},
        {"unknown feature option", [&](std::string* e) { return m.set_feature_option("pf", "f", "zz", "1", e); },
         "unknown feature option"},
        {"out of range", [&](std::string* e) { return m.set_feature_option("pf", "f", "lo", "10", e); },
         "invalid feature option value"},
        {"constraint", [&](std::string* e) { return m.set_feature_option("pf", "f", "lo", "6", e); },
         "pf/f: lo label must be less than or equal to hi label"},
        {"empty path", [&](std::string* e) { return m.set_feature_resource_path("pf", "f", "file", "", e); },
         "resource path is empty"},
        {"folder for file", [&](std::string* e) { return m.set_feature_resource_path("pf", "f", "file", dir.path(), e); },
         "selected resource path is not a file"},
        {"file for folder",
         [&](std::string* e) { return m.set_feature_resource_path("pf", "f", "dir", dir / "a-file", e); },
         "selected resource path is not a directory"},
        {"not utf-8",
         [&](std::string* e) { return m.set_feature_resource_path("pf", "f", "file", dir / "bad\xff", e); },
         "path is not valid UTF-8"},
        {"unknown resource", [&](std::string* e) { return m.set_feature_resource_path("pf", "f", "zz", dir / "a-file", e); },
         "unknown feature resource"},
        {"quick unknown", [&](std::string* e) { return m.set_quick_visible("pf", "zz", true, e); },
         "unknown feature: pf/zz"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(c.call(&error)) << c.what;
        EXPECT_EQ(error, c.text) << c.what;
        // Comparing the whole selection also catches a setter that adds an empty entry before it
        // refuses.
        EXPECT_TRUE(m.selections == before) << c.what;
    }
    // Version 1.0.0 is installed and has option v, with 2 a valid value. The setter still refuses,
    // because it looks at the pinned version and not at another that happens to be there.
    m.selections["pl"].version = "0.1.0"; // pinned, then removed from disk
    std::string error;
    EXPECT_FALSE(m.set_option("pl", "v", "2", &error));
    EXPECT_EQ(error, "package/version is not installed");
}

TEST(ModSetters, RequirementChainsSwitchOnAndCascadeOff) {
    TempDir dir("mod-set");
    // Two sets of needs: a needs b, and b needs c with its mode at 3, while x and y need each
    // other. mode is 0 at first.
    write_package(dir, "installed", "pp", "1.0.0",
                  feature("a") + feature("b") + feature("c") + int_option("c", "mode", 0) + feature("x") + feature("y") +
                      requires_feature("a", "b") + requires_feature("b", "c", "mode", "3") + requires_feature("x", "y") +
                      requires_feature("y", "x"));
    ModPackageManager m = scanned(dir);
    // One call follows the chain to its end. It switches on b and c and also moves c's mode from 0
    // to 3, because b asks for that value.
    ASSERT_TRUE(m.set_feature_enabled("pp", "a", true));
    EXPECT_TRUE(m.feature_enabled("pp", "b"));
    EXPECT_TRUE(m.feature_enabled("pp", "c"));
    EXPECT_EQ(m.feature_option_value("pp", "c", "mode"), "3");
    // Changing the value b needs switches b off, and a with it.
    ASSERT_TRUE(m.set_feature_option("pp", "c", "mode", "2"));
    // The features switched off by the cascade are saved as explicitly off, not returned to their
    // defaults. c stays on, since it needs nothing itself.
    EXPECT_EQ(m.selections["pp"].features["b"].enabled, std::optional<bool>(false));
    EXPECT_EQ(m.selections["pp"].features["a"].enabled, std::optional<bool>(false));
    EXPECT_TRUE(m.feature_enabled("pp", "c"));
    // The chain is set up again first, so that switching off c itself can be tested: b loses what
    // it needs, and then a does.
    ASSERT_TRUE(m.set_feature_enabled("pp", "a", true));
    ASSERT_TRUE(m.set_feature_enabled("pp", "c", false));
    EXPECT_FALSE(m.feature_enabled("pp", "a"));
    EXPECT_FALSE(m.feature_enabled("pp", "b"));
    ASSERT_TRUE(m.set_feature_enabled("pp", "c", true));
    EXPECT_FALSE(m.feature_enabled("pp", "b")); // not switched back on
    // A loop ends and switches both on.
    ASSERT_TRUE(m.set_feature_enabled("pp", "x", true));
    EXPECT_TRUE(m.feature_enabled("pp", "x"));
    EXPECT_TRUE(m.feature_enabled("pp", "y"));
}

TEST(ModSetters, QuickVisibleSavesAndSharedSourcesGoToSources) {
    TempDir dir("mod-set");
    // Both packages declare a resource with the shared source "bios-image", under different
    // resource ids (bios and img).
    write_package(dir, "installed", "pp", "1.0.0",
                  feature("f", false, "quick = true\n") +
                      "[[resource]]\nfeature = \"f\"\nid = \"bios\"\nlabel = \"BIOS\"\nshared_source = \"bios-image\"\ninput_only = true\n",
                  "prepare = \"prep\"\n");
    write_package(dir, "installed", "pq", "1.0.0",
                  feature("g") + "[[resource]]\nfeature = \"g\"\nid = \"img\"\nlabel = \"Img\"\nshared_source = \"bios-image\"\ninput_only = true\n",
                  "prepare = \"prep\"\n");
    ModPackageManager m = scanned(dir);
    ASSERT_TRUE(m.set_quick_visible("pp", "f", false));
    EXPECT_FALSE(m.quick_visible("pp", "f"));
    // The setter writes the state file at once, with package and feature joined by a slash as the
    // key.
    EXPECT_NE(read_file(dir / "state.toml").find("\"pp/f\" = false"), std::string::npos);
    const fs::path image = dir.write("image.bin", "x");
    ASSERT_TRUE(m.set_feature_resource_path("pp", "f", "bios", image));
    // The path is kept under the name of the shared source and not in pp's selection, which is why
    // pq, for which no path was set, finds the same file below.
    EXPECT_EQ(m.sources.at("bios-image"), image);
    EXPECT_TRUE(m.selections["pp"].features["f"].resources.empty());
    EXPECT_EQ(m.feature_resource_path("pq", "g", "img"), image); // one source, shared
}

// ---- Resources, removal and status text ---------------------------------------------------------

TEST(ModResources, ChosenThenShippedThenGeneratedPath) {
    TempDir dir("mod-res");
    // Three resources for the three cases: a default file inside the package, a default that is a
    // link, and one with no default at all.
    const fs::path root = write_package(
        dir, "installed", "pp", "1.0.0",
        feature("f") + "[[resource]]\nfeature = \"f\"\nid = \"shipped\"\nlabel = \"S\"\ndefault = \"data/s.bin\"\n" +
            "[[resource]]\nfeature = \"f\"\nid = \"linked\"\nlabel = \"L\"\ndefault = \"data/l.bin\"\n" +
            "[[resource]]\nfeature = \"f\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"folder\"\n");
    dir.write("installed/pp/1.0.0/data/s.bin", "s");
    const fs::path outside = dir.write("outside.bin", "o");
    // The link lies inside the package but its target does not, so its default must give no path.
    fs::create_symlink(outside, root / "data/l.bin");
    ModPackageManager m = scanned(dir);
    EXPECT_EQ(m.feature_resource_path("pp", "f", "shipped"), root / "data/s.bin");
    EXPECT_EQ(m.feature_resource_path("pp", "f", "linked"), fs::path()); // leaves the package through a link
    // With nothing chosen, shipped or generated, the result is an empty path.
    EXPECT_EQ(m.feature_resource_path("pp", "f", "pack"), fs::path());
    std::string error;
    // A generated default has to be a plain relative path: no leading slash, no "." or ".." part,
    // and no empty last part as in "a/".
    for (const char* bad : {"/abs", "a/../b", "a/./b", "a/"}) {
        EXPECT_FALSE(m.set_generated_feature_resource_default("pp", "f", "pack", bad, &error)) << bad;
    }
    EXPECT_EQ(error, "generated resource default must stay relative to mods root");
    // The id is not declared by the feature, so the call is refused although the path "x" would
    // do.
    EXPECT_FALSE(m.set_generated_feature_resource_default("pp", "f", "nope", "x", &error));
    EXPECT_EQ(error, "invalid generated resource default");
    ASSERT_TRUE(m.set_generated_feature_resource_default("pp", "f", "pack", "textures/pp", &error)) << error;
    // Generated defaults are resolved against the mods root, while shipped ones are resolved
    // against the package's own folder.
    EXPECT_EQ(m.feature_resource_path("pp", "f", "pack"), dir / "textures/pp");
    // The user's choice goes before the generated default, which is still set at this point.
    ASSERT_TRUE(m.set_feature_resource_path("pp", "f", "pack", dir.path()));
    EXPECT_EQ(m.feature_resource_path("pp", "f", "pack"), dir.path());
    fs::remove(outside);
    ASSERT_TRUE(m.set_feature_resource_path("pp", "f", "shipped", dir.write("chosen.bin", "c")));
    fs::remove(dir / "chosen.bin");
    EXPECT_EQ(m.feature_resource_path("pp", "f", "shipped"), dir / "chosen.bin"); // not checked again
}

TEST(ModResources, RemovalRefusesWhatIsInUse) {
    TempDir dir("mod-res");
    write_package(dir, "bundled", "pb", "1.0.0", feature("f"));
    write_package(dir, "installed", "pp", "1.0.0", feature("f"));
    write_package(dir, "installed", "pp", "2.0.0", feature("f"));
    // pu depends on pp ^1.0.0, which 1.0.0 meets and 2.0.0 does not. Its feature u is on by
    // default, so the dependency counts from the start.
    write_package(dir, "installed", "pu", "1.0.0",
                  feature("u", true) + "[[dependency]]\nid = \"pp\"\nversion = \"^1.0.0\"\n");
    ModPackageManager m = scanned(dir);
    // With no version pinned, the highest one is selected, so 2.0.0 is now the active version of
    // pp.
    ASSERT_TRUE(m.set_feature_enabled("pp", "f", true));
    std::string error;
    EXPECT_FALSE(m.remove_version("pp", "2.0.0", &error));
    EXPECT_EQ(error, "cannot remove an active package version");
    // 1.0.0 is not the active version, but pu, which is enabled, needs it, and the error names pu.
    EXPECT_FALSE(m.remove_version("pp", "1.0.0", &error));
    EXPECT_EQ(error, "cannot remove a version required by pu");
    EXPECT_FALSE(m.remove_version("pb", "1.0.0", &error));
    EXPECT_EQ(error, "cannot remove a bundled package; it ships with the game");
    EXPECT_FALSE(m.remove_version("pp", "3.0.0", &error));
    EXPECT_EQ(error, "package version is not installed");
    // With u off nothing needs 1.0.0 any more, and it can go while pp 2.0.0 is still active.
    ASSERT_TRUE(m.set_feature_enabled("pu", "u", false));
    ASSERT_TRUE(m.remove_version("pp", "1.0.0", &error)) << error;
    EXPECT_FALSE(fs::exists(dir / "installed/pp/1.0.0"));
    // Once f is off the version is no longer active and can be removed. It was the last one, so
    // the id leaves the catalog as well.
    ASSERT_TRUE(m.set_feature_enabled("pp", "f", false));
    ASSERT_TRUE(m.remove_version("pp", "2.0.0", &error)) << error;
    EXPECT_EQ(m.catalog.count("pp"), 0u);
    EXPECT_EQ(m.selections.count("pp"), 1u); // selections are kept
}

TEST(ModResources, StatusTextIsTheFirstLineInsideTheGameFolder) {
    TempDir dir("mod-status");
    // The game folder is one level below the temporary one, so outside.txt lies next to it and can
    // be reached by "..", or by a link.
    const fs::path game = dir / "game";
    fs::create_directories(game);
    const fs::path outside = dir.write("outside.txt", "Secret\n");
    fs::create_symlink(outside, game / "link.txt");
    // The text is cut at 255 bytes, which would fall after the first byte of this three-byte
    // character. The character has to go as a whole, so 254 bytes remain.
    std::string three_byte_at_254(254, 'a');
    three_byte_at_254 += "\xe2\x82\xac"; // U+20AC starting at byte 254
    dir.write("game/utf8.txt", three_byte_at_254);
    dir.write("game/crlf.txt", "Ready\r\nmore");
    // A carriage return at the end is dropped even when no line feed follows it.
    dir.write("game/plain.txt", "Ready\r");
    dir.write("game/long.txt", std::string(300, 'x'));
    dir.write("game/lf.txt", "\nlater");
    // Paths that leave the folder, absolute ones, an empty name and a file that does not exist all
    // give empty text, the same as a file whose first line is empty.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"crlf.txt", "Ready"},      {"plain.txt", "Ready"},          {"long.txt", std::string(255, 'x')},
        {"utf8.txt", std::string(254, 'a')}, {"lf.txt", ""},          {"link.txt", ""},
        {"../outside.txt", ""},     {"C:/x.txt", ""},                {"/x.txt", ""},
        {"", ""},                   {"missing.txt", ""},
    };
    for (const auto& [name, text] : cases) EXPECT_EQ(mod_feature_status_text(game, name), text) << name;
}

TEST(ModResources, MediaPreparersRunForEnabledTargetedFeatures) {
    TempDir dir("mod-prep");
    const std::string sha(64, 'd');
    // src is a required input the user selects, and out is a required output with a size and a
    // hash. plain is neither: it is not marked as input and states no hash, so a preparer may not
    // return it.
    const std::string resources =
        "[[resource]]\nfeature = \"f\"\nid = \"src\"\nlabel = \"Source disc\"\ninput_only = true\nrequired = true\n"
        "[[resource]]\nfeature = \"f\"\nid = \"out\"\nlabel = \"Output\"\nrequired = true\nformat = \"psx-disc\"\n"
        "size = 4\nsha256 = \"" + sha + "\"\n"
        "[[resource]]\nfeature = \"f\"\nid = \"plain\"\nlabel = \"Plain\"\n";
    write_package(dir, "installed", "pp", "1.0.0", feature("f", true) + resources, "prepare = \"test-prep-102\"\n");
    // This package names a preparer that is not registered in this test. Its feature is off, so it
    // must not cause an error in any of the calls below.
    write_package(dir, "installed", "off", "1.0.0", feature("f", false) + resources, "prepare = \"nobody-102\"\n");
    ModPackageManager m = scanned(dir);
    std::string error;
    // The feature is enabled and "G" is a game it targets, but its preparer has not been
    // registered yet.
    EXPECT_FALSE(m.prepare_resources("G", "/disc", "/imports", &error, false, nullptr));
    EXPECT_EQ(error, "pp name: media preparer is not installed");

    // The callback reads this by reference, so the test can change what the preparer does without
    // registering it again.
    std::string mode = "good";
    std::map<std::string, fs::path> seen_inputs;
    ASSERT_TRUE(mod_register_media_preparer(
        "test-prep-102",
        [&](const ModPrepareContext& c, std::map<std::string, fs::path>& out, std::string& why) {
            seen_inputs = c.inputs;
            // The game folder handed to the callback is the parent of the mods root.
            EXPECT_EQ(c.game_dir, dir.path().parent_path());
            if (mode == "fail") {
                why = "no disc";
                return false;
            }
            // The good answer is set first, and each mode then spoils it in one way: an extra
            // output that is not allowed, an input returned as an output, no output at all, or a
            // path with a byte that is not valid UTF-8.
            out["out"] = "/made/out.bin";
            if (mode == "undeclared") out["plain"] = "/made/plain.bin";
            if (mode == "input") out["src"] = "/made/src.bin";
            if (mode == "omit") out.clear();
            if (mode == "not-utf8") out["out"] = "/made/\xff.bin";
            return true;
        },
        nullptr));
    // An id can be registered once; an id with capitals and a space is refused as well.
    EXPECT_FALSE(mod_register_media_preparer("test-prep-102", [](auto&, auto&, auto&) { return true; }, nullptr));
    EXPECT_FALSE(mod_register_media_preparer("Bad Id", [](auto&, auto&, auto&) { return true; }, nullptr));

    // The preparer is there now, but the required input has not been chosen. The error asks for it
    // by its label, not by its id.
    EXPECT_FALSE(m.prepare_resources("G", "/disc", "/imports", &error, false, nullptr));
    EXPECT_EQ(error, "pp name: select Source disc");
    ASSERT_TRUE(m.set_feature_resource_path("pp", "f", "src", dir.write("src.bin", "s")));
    // Taken after the input was chosen, so the comparisons below show that a failed or canceled
    // preparation records nothing further.
    const ModSelections chosen = m.selections;
    const std::vector<std::pair<std::string, std::string>> failures = {
        {"fail", "pp name: no disc"},
        {"undeclared", "preparer returned an undeclared or unverified output"},
        {"input", "preparer returned an undeclared or unverified output"},
        {"omit", "pp name: preparer omitted Output"},
        {"not-utf8", "pp name: path is not valid UTF-8"},
    };
    for (const auto& [how, text] : failures) {
        mode = how;
        EXPECT_FALSE(m.prepare_resources("G", "/disc", "/imports", &error, false, nullptr)) << how;
        EXPECT_EQ(error, text) << how;
        EXPECT_TRUE(m.selections == chosen) << how;
    }
    mode = "good";
    EXPECT_FALSE(m.prepare_resources("G", "/disc", "/imports", &error, true, nullptr)); // no second callback
    std::vector<std::string> said;
    // The progress callback stops the work by returning false. It does so at the last message,
    // when the preparer has already returned its output.
    const auto cancel_at_end = [&](float, const std::string& text) {
        said.push_back(text);
        return text != "Verifying prepared content";
    };
    EXPECT_FALSE(m.prepare_resources("G", "/disc", "/imports", &error, false, cancel_at_end));
    EXPECT_EQ(error, "Preparation canceled.");
    EXPECT_EQ(said, (std::vector<std::string>{"Preparing f name", "Verifying prepared content"}));
    EXPECT_TRUE(m.selections == chosen);
    // For a game the package does not target there is nothing to prepare, so the call succeeds,
    // and the output has no path afterwards.
    EXPECT_TRUE(m.prepare_resources("other-game", "/disc", "/imports", &error, false, nullptr)); // not targeted
    EXPECT_EQ(m.feature_resource_path("pp", "f", "out"), fs::path());
    // The same call as the canceled one, now without a progress callback, runs to the end and
    // records the output.
    ASSERT_TRUE(m.prepare_resources("G", "/disc", "/imports", &error, false, nullptr)) << error;
    // The inputs reach the callback under their resource ids, with the path the user chose.
    EXPECT_EQ(seen_inputs.at("src"), dir / "src.bin");
    // The path is kept just as the callback gave it; this test makes no file there.
    EXPECT_EQ(m.feature_resource_path("pp", "f", "out"), fs::path("/made/out.bin"));
}
