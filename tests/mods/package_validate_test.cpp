// Validation of the package runtime's choices: targets, requirements, resources and plugin claims.
#include <gtest/gtest.h>

#include "tests/mods/package_test_util.h"

namespace {

using namespace package_test;
using namespace HolvanMod;

// Checks what validate() reports and resolves for a Runtime that is filled by hand, without
// reading a manifest. feature() and package() make minimal entries that the tests then load with
// requirements, resources, plugins or options, and add() files them under id and version.
// validate() returns ordered diagnostics together with the resolved plugins, and also writes
// defaults into the runtime's selections, so a later call on the same runtime starts from those.
// The empty functions only give the plugin table something non-null to point to.
void plugin_a() {}
void plugin_b() {}

Feature feature(const std::string& id, bool on = true) {
    Feature f;
    f.id = id;
    f.name = id;
    f.default_enabled = on;
    return f;
}

Package package(const std::string& id, std::vector<Feature> features, const std::string& rom = kRom) {
    Package p;
    p.format_version = 1;
    p.id = id;
    p.version = "1.0";
    p.name = id;
    // Nothing needs to exist at this path; the tests only expect it back as the root of a resolved
    // plugin.
    p.root = "/pkg/" + id;
    p.targets.push_back({"game", rom});
    p.features = std::move(features);
    return p;
}

class PackageValidate : public ::testing::Test {
protected:
    // Selects the ROM that package() targets by default, so a package matches unless it is built
    // with kOtherRom.
    void SetUp() override {
        rt.target_game_id = "game";
        rt.target_rom_sha256 = kRom;
    }
    // Stores a copy: changes made to the package afterwards do not reach the runtime, so a test
    // edits it before this call or goes through rt.packages.
    void add(const Package& p) { rt.packages[p.id][p.version] = p; }
    // Joins the fields so that one comparison covers content and order. Package ids and conflict
    // fields are left out; the claims test reads those directly.
    std::vector<std::string> keys(const Validation& v) {
        std::vector<std::string> out;
        for (const Diagnostic& d : v.diagnostics) out.push_back(d.feature_id + " " + d.key + " " + d.message);
        return out;
    }
    Runtime rt;
};

TEST_F(PackageValidate, EmptyAndDisabledAreValid) {
    Validation v = validate(rt);
    EXPECT_TRUE(v.valid);
    EXPECT_TRUE(v.diagnostics.empty());
    // The ROM, the requirement and the plugin are all wrong here, but they belong to a disabled
    // feature, so none of them is reported.
    Package p = package("p", {feature("off", false)}, kOtherRom);
    p.features[0].requires_ = {"x/y"};
    p.features[0].plugins = {"missing"};
    add(p);
    v = validate(rt);
    EXPECT_TRUE(v.valid);
    EXPECT_TRUE(v.diagnostics.empty());
    // The selection is filled in for every feature, version defaulted, default copied.
    ASSERT_TRUE(rt.selections.count("p"));
    // operator[] would create a missing entry, which is why its presence is asserted first.
    EXPECT_EQ(rt.selections["p"].version, "1.0");
    EXPECT_FALSE(rt.selections["p"].features["off"].enabled_set);
}

TEST_F(PackageValidate, TargetMismatchHidesTheRest) {
    Package p = package("p", {feature("f")}, kOtherRom);
    // These further problems are planted so that the single diagnostic below shows that a target
    // mismatch ends the checks of the feature.
    p.features[0].requires_ = {"x/y"};
    p.features[0].plugins = {"missing"};
    Resource r;
    r.feature = "f";
    r.id = "r";
    p.resources = {r};
    add(p);
    Validation v = validate(rt);
    EXPECT_FALSE(v.valid);
    EXPECT_EQ(keys(v), (std::vector<std::string>{"f target:game This feature does not support the selected stock ROM."}));
    // Now the hash matches and only the empty game id fails. The key carries the runtime's id, so
    // nothing follows its colon.
    rt.target_game_id.clear();
    rt.packages["p"]["1.0"].targets[0].rom_sha256 = kRom;
    EXPECT_EQ(keys(validate(rt)), (std::vector<std::string>{"f target: This feature does not support the selected stock ROM."}));
}

TEST_F(PackageValidate, RequirementsAndResources) {
    ScratchDir dir;
    write_file(dir.path() / "file.bin", "abc");
    std::filesystem::create_directories(dir.path() / "folder");
    const std::string file = (dir.path() / "file.bin").string();
    Package base = package("base", {feature("core"), feature("off", false)});
    add(base);
    Package p = package("p", {feature("f")});
    // One requirement is met; the others name a disabled feature, an unknown feature and an
    // unknown package, and all three get the same message.
    p.features[0].requires_ = {"base/core", "base/off", "base/none", "gone/x"};
    auto res = [](const std::string& id, const std::string& format, bool required, int64_t size,
                  const std::string& sha) {
        Resource r;
        r.feature = "f";
        r.id = id;
        r.format = format;
        r.required = required;
        r.size = size;
        r.sha256 = sha;
        return r;
    };
    const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    // "size" declares 4 bytes for a file of 3 and has a wrong hash too, yet only the size is
    // reported, so the hash is not reached. "hash" has the right size and a wrong hash, and "good"
    // matches in both.
    p.resources = {res("needfile", "", true, 0, ""),   res("needdir", "folder", true, 0, ""),
                   res("optional", "", false, 0, ""),  res("dirasfile", "directory", true, 0, ""),
                   res("missing", "file", true, 0, ""), res("size", "", true, 4, kRom),
                   res("hash", "", true, 3, kRom),      res("good", "", true, 3, abc),
                   res("gooddir", "folder", true, 0, "")};
    p.features[0].plugins = {"a"};
    add(p);
    rt.registered_plugins["a"] = {plugin_a, ""};
    // Only paths are chosen here; the feature stays enabled through its default although a
    // selection for it now exists.
    auto& chosen = rt.selections["p"].features["f"].resources;
    chosen["dirasfile"] = file;
    chosen["missing"] = (dir.path() / "nope").string();
    chosen["size"] = file;
    chosen["hash"] = file;
    chosen["good"] = file;
    chosen["gooddir"] = (dir.path() / "folder").string();
    const Validation v = validate(rt);
    // Requirements come first, then resources, each in the order of declaration. The wording
    // follows the format: a file chosen for a folder resource counts as a folder that was not
    // found.
    EXPECT_EQ(keys(v), (std::vector<std::string>{
                           "f requires:base/off Required feature is not enabled.",
                           "f requires:base/none Required feature is not enabled.",
                           "f requires:gone/x Required feature is not enabled.",
                           "f resource:needfile Required: select a file",
                           "f resource:needdir Required: select a folder",
                           "f resource:dirasfile Folder not found",
                           "f resource:missing File not found",
                           "f resource:size File size does not match",
                           "f resource:hash Resource SHA-256 does not match",
                       }));
    // The feature still resolves its plugin, with every resource of the feature present.
    ASSERT_EQ(v.plugins.size(), 1u);
    // Plugins are resolved despite the errors above, so a filled list does not mean a valid
    // result. Resources without a choice appear with an empty path.
    EXPECT_EQ(v.plugins[0].resources.size(), 9u);
    EXPECT_EQ(v.plugins[0].resources.at("good"), file);
    EXPECT_EQ(v.plugins[0].resources.at("needfile"), "");
    EXPECT_EQ(v.plugins[0].root, "/pkg/p");
}

TEST_F(PackageValidate, PluginsOptionsAndClaims) {
    Package p = package("a-pack", {feature("one"), feature("two")});
    p.features[0].plugins = {"shared", "unknown", "solo"};
    p.features[1].plugins = {"shared"};
    Option o;
    o.feature = "one";
    o.id = "opt";
    o.default_value = "false";
    // Both options default to "false" and only "set" is chosen below, so the resolved map must
    // show one default and one choice.
    Option o2 = o;
    o2.id = "set";
    p.options = {o, o2};
    add(p);
    Package q = package("b-pack", {feature("three")});
    q.features[0].plugins = {"other"};
    add(q);
    // The second value names an exclusive resource, and an empty one claims nothing. "solo" and
    // "other" are different plugins that collide over "screen".
    rt.registered_plugins["shared"] = {plugin_a, ""};
    rt.registered_plugins["solo"] = {plugin_a, "screen"};
    rt.registered_plugins["other"] = {plugin_b, "screen"};
    rt.registered_plugins["nofn"] = {nullptr, ""};
    rt.selections["a-pack"].features["one"].options["set"] = "true";
    const Validation v = validate(rt);
    const std::string claim = "Two enabled features claim the same plugin or exclusive resource.";
    // One for the unknown plugin and two for each of the two conflicts, as both sides are told: 1
    // + 2 + 2.
    ASSERT_EQ(v.diagnostics.size(), 5u);
    EXPECT_EQ(v.diagnostics[0].key, "plugin:unknown");
    EXPECT_EQ(v.diagnostics[0].message, "The executable does not provide this trusted plugin.");
    const Diagnostic& d1 = v.diagnostics[1];
    const Diagnostic& d2 = v.diagnostics[2];
    EXPECT_EQ(d1.key, "plugin:shared");
    EXPECT_EQ(d1.message, claim);
    // The later claimant comes first and names the earlier one; the next diagnostic says the same
    // the other way round.
    EXPECT_EQ(d1.feature_id + d1.conflict_package_id + d1.conflict_feature_id, "twoa-packone");
    EXPECT_EQ(d2.package_id + d2.feature_id + d2.conflict_feature_id, "a-packonetwo");
    EXPECT_EQ(v.diagnostics[3].key, "exclusive:screen");
    EXPECT_EQ(v.diagnostics[3].package_id + v.diagnostics[3].conflict_package_id, "b-packa-pack");
    EXPECT_EQ(v.diagnostics[4].package_id + v.diagnostics[4].conflict_package_id, "a-packb-pack");
    // Ordered by claim key: exclusive before plugin.
    ASSERT_EQ(v.plugins.size(), 2u);
    // The first claimant keeps its claim: "shared" is resolved once, for feature "one", and
    // "other" is left out because "solo" already holds "screen".
    EXPECT_EQ(v.plugins[0].plugin_id, "solo");
    EXPECT_EQ(v.plugins[1].plugin_id, "shared");
    EXPECT_EQ(v.plugins[1].feature_id, "one");
    EXPECT_EQ(v.plugins[1].options, (std::map<std::string, std::string>{{"opt", "false"}, {"set", "true"}}));
    EXPECT_FALSE(v.valid);
}

}  // namespace
