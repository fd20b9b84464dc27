// The resolution engine over a catalog on disk: which packages are active, their order, the
// reports of packages that cannot run together, built-in resolvers, prepared media, and what a
// failed plan keeps. Then the canonical text and the fingerprint.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "runtime/mods/mod_plan_rules.h"
#include "runtime/mods/mod_registry.h"
#include "tests/mods/mod_plan_fixture.h"

namespace {

using namespace mod_plan_fixture;
using VessikV4::ModPackageManager;
using VessikV4::ModResolution;
namespace fs = std::filesystem;

// Keeps the plan's order, so a comparison with a vector checks the order of the packages as well
// as the selection.
std::vector<std::string> ids(const ModResolution& plan) {
    std::vector<std::string> out;
    for (const auto& p : plan.packages) out.push_back(p->id);
    return out;
}

// Never called for its effect: registering a plugin needs a function, and these tests only look at
// whether the name is known.
void no_plugin(void) {}

// Built-in resolvers registered by one test are gone for the next; "t.cam" is a registered plugin.
class ModResolve : public ::testing::Test {
protected:
    void SetUp() override {
        // The resolvers are registered for the whole process. They are cleared before a test as
        // well as after it, so that something registered elsewhere cannot stand in for a missing
        // one.
        VessikV4::mod_clear_builtin_resolvers_for_tests();
        // The tests use "t.gone" for a plugin that is not registered, so that name must stay free.
        VessikV4::mod_register_activation_plugin("t.cam", no_plugin);
    }
    void TearDown() override { VessikV4::mod_clear_builtin_resolvers_for_tests(); }
};

// ---- Targeting ----------------------------------------------------------------------------------

TEST_F(ModResolve, TargetsDecideWhichEnabledPackagesRun) {
    struct Case {
        const char* target;
        bool active;
    };
    // The calls below run with game "G", executable "e1" and the fixture's disc. Within one target
    // each field that is given must match, and "*" matches any game. With several targets one
    // match is enough: in the last case the first names another game and the second fits.
    const Case cases[] = {
        {"[[target]]\ngame_id = \"*\"\n", true},
        {"[[target]]\ngame_id = \"G\"\n", true},
        {"[[target]]\ngame_id = \"H\"\n", false},
        {"[[target]]\ngame_id = \"*\"\nexe_sha256 = \"e1\"\n", true},
        {"[[target]]\ngame_id = \"*\"\nexe_sha256 = \"e2\"\n", false},
        {"[[target]]\ngame_id = \"G\"\ndisc_sha256 = \"b\"\n", false},
        {"[[target]]\ngame_id = \"H\"\n[[target]]\ngame_id = \"G\"\nexe_sha256 = \"e1\"\n", true},
    };
    for (const Case& c : cases) {
        // A fresh folder per case, so the package of the case before is not in the catalog.
        TempDir dir;
        dir.write("installed/p/1.0.0/manifest.toml", manifest("p", "1.0.0", on_feature(), "", c.target));
        const ModResolution plan = mod_store::scanned(dir).resolve("G", "e1", k_disc, false);
        SCOPED_TRACE(c.target);
        EXPECT_EQ(plan.ok, c.active);
        if (c.active) {
            EXPECT_EQ(ids(plan), std::vector<std::string>{"p"});
        } else {
            // An enabled package that targets something else fails the plan with a message. It is
            // not passed over silently.
            EXPECT_EQ(plan.errors, std::vector<std::string>{"package does not target this game/image: p"});
        }
    }
}

TEST_F(ModResolve, PackagesWithoutAnEnabledFeatureOrVersionAreInactive) {
    TempDir dir;
    install(dir, "legacy.only", "");           // implicit "legacy" feature, off without a selection
    install(dir, "off", mod_store::feature("f", false));
    ModPackageManager m = mod_store::scanned(dir);
    // A plan without packages is still a good plan.
    ModResolution plan = resolve(m);
    EXPECT_TRUE(plan.ok);
    EXPECT_TRUE(plan.packages.empty());

    // The index operator creates the selection. Turning the package on this way is enough to run
    // its implicit feature.
    m.selections["legacy.only"].enabled = true;
    EXPECT_EQ(ids(resolve(m)), std::vector<std::string>{"legacy.only"});

    // The only feature of this package is off, so the package would not run, yet a chosen version
    // that is not installed still fails the plan.
    m.selections["off"].version = "9.9.9";
    plan = resolve(m);
    EXPECT_FALSE(plan.ok);
    EXPECT_EQ(plan.errors, std::vector<std::string>{"selected package/version is not installed: off"});
}

// ---- Order and checks between packages --------------------------------------------------------

TEST_F(ModResolve, DependenciesComeFirstAndOtherwiseIdsAscend) {
    TempDir dir;
    // By id alone z.base would come last. The dependency moves it before a.user, and m.other keeps
    // its place after that.
    install(dir, "a.user", on_feature(), "[[dependency]]\nid = \"z.base\"\n");
    install(dir, "m.other", on_feature());
    install(dir, "z.base", on_feature());
    EXPECT_EQ(ids(resolve(mod_store::scanned(dir))), (std::vector<std::string>{"z.base", "a.user", "m.other"}));
}

TEST_F(ModResolve, ACycleIsReportedOnceAtItsSmallestId) {
    TempDir dir;
    install(dir, "a", on_feature(), "[[dependency]]\nid = \"b\"\n");
    install(dir, "b", on_feature(), "[[dependency]]\nid = \"a\"\n");
    const ModResolution plan = resolve(mod_store::scanned(dir));
    EXPECT_FALSE(plan.ok);
    // Both packages are on the cycle, but there is one message and not one per member, and the
    // failed plan lists no packages.
    EXPECT_EQ(plan.errors, std::vector<std::string>{"dependency cycle includes a"});
    EXPECT_TRUE(plan.packages.empty());
}

TEST_F(ModResolve, DependencyAndConflictReports) {
    TempDir dir;
    install(dir, "a", on_feature(), "conflicts = [\"b\"]\n[[dependency]]\nid = \"missing\"\n");
    // The installed c is 1.0.0, which ^2.0.0 does not accept.
    install(dir, "b", on_feature(), "conflicts = [\"a\"]\n[[dependency]]\nid = \"c\"\nversion = \"^2.0.0\"\n");
    install(dir, "c", on_feature());
    const ModResolution plan = resolve(mod_store::scanned(dir));
    // Reports go package by package in id order, each with its dependencies before its conflicts.
    // The conflict appears twice because each side declares it.
    EXPECT_EQ(plan.errors, (std::vector<std::string>{"a requires enabled package missing", "a conflicts with b",
                                                     "b requires c ^2.0.0", "b conflicts with a"}));
}

TEST_F(ModResolve, StoredValuesAndConstraintsAreCheckedOnlyWhereTheyCount) {
    TempDir dir;
    // The manifest itself is consistent: low 1 is not above high 5. Both options are then changed
    // through stored values, so the checks must look at the effective values and not only at the
    // defaults.
    install(dir, "p",
            on_feature() + mod_store::feature("off") + mod_store::int_option("f", "low", 1) +
                mod_store::int_option("f", "high", 5) + mod_store::int_option("f", "mid", 0) +
                mod_store::int_option("off", "x", 0) +
                "[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\n"
                "options = [\"low\", \"high\"]\n");
    ModPackageManager m = mod_store::scanned(dir);
    m.selections["p"].features["off"].values["x"] = "junk"; // a feature that is off is not looked at
    EXPECT_TRUE(resolve(m).ok);

    // 8 is within the option's own range and only wrong in relation to high, which is still 5.
    // This separates the constraint from the range check that the next line triggers.
    m.selections["p"].features["f"].values["low"] = "8";  // above high
    m.selections["p"].features["f"].values["mid"] = "10"; // above max 9
    const ModResolution plan = resolve(m);
    // One bad value does not hide the other. The constraint is reported first, then the value out
    // of range.
    ASSERT_EQ(plan.errors.size(), 2u);
    // rfind with position 0 is a test for a prefix. The rest of the message is left open except
    // that it must use the option's label and not its id.
    EXPECT_EQ(plan.errors[0].rfind("p/f: ", 0), 0u) << plan.errors[0]; // the constraint
    EXPECT_NE(plan.errors[0].find("low label"), std::string::npos) << plan.errors[0];
    EXPECT_EQ(plan.errors[1], "p/f: invalid value for mid");
}

// ---- Built-in resolvers --------------------------------------------------------------------------

TEST_F(ModResolve, MissingFailingAndReportingResolversGiveOneTextEach) {
    TempDir dir;
    install(dir, "p", on_feature(), "resolver = \"builtin:calc\"\n");
    const ModPackageManager m = mod_store::scanned(dir);
    // Nothing has been registered under this name yet, so this call has to come before the
    // registration below.
    EXPECT_EQ(resolve(m).errors, std::vector<std::string>{"p: built-in resolver is unavailable: calc"});

    // Steers the one resolver registered below from call to call, as the name cannot be registered
    // again. The lambda holds it by reference, so it must not run after this test. TearDown
    // removes it.
    std::string said;
    ASSERT_TRUE(VessikV4::mod_register_builtin_resolver(
        "calc", [&](const VessikV4::ModPackage& package, const VessikV4::ModSelection&,
                    const VessikV4::ModBuiltinResolverContext& context, std::vector<ModResolution::Write>& writes,
                    std::vector<std::string>& errors) {
            // The package being resolved is already in the set of active packages when its
            // resolver runs.
            EXPECT_EQ(context.active.count(package.id), 1u);
            if (said == "write") {
                writes.push_back({VessikV4::ModPatchTarget::main_exe, 0x80010000, {1}, {2}, {}, package.id, "f"});
                return true;
            }
            // With said empty the resolver fails without a reason, and the plan supplies a general
            // message. A reason that is pushed replaces that message, so there is one text in both
            // cases.
            if (!said.empty()) errors.push_back(said);
            return false;
        }));
    // A name that is taken is refused and the first resolver stays in place, as the following
    // calls show.
    EXPECT_FALSE(VessikV4::mod_register_builtin_resolver("calc", [](auto&&...) { return true; }));
    EXPECT_EQ(resolve(m).errors, std::vector<std::string>{"p: built-in resolver failed"});
    said = "p: no table for this disc";
    EXPECT_EQ(resolve(m).errors, std::vector<std::string>{"p: no table for this disc"});
    said = "write";
    const ModResolution plan = resolve(m);
    ASSERT_TRUE(plan.ok) << plan.errors.front();
    // The write that the resolver pushed arrives in the plan although the manifest itself has no
    // patch.
    ASSERT_EQ(plan.writes.size(), 1u);
    EXPECT_EQ(plan.writes[0].address, 0x80010000u);
}

// ---- Media preparers and failed plans ------------------------------------------------------------

TEST_F(ModResolve, SkippingPreparedMediaLeavesOutOnlyResourcesAndResourceOverlays) {
    TempDir dir;
    const std::string blob = "payload";
    // The fingerprint of the text serves as the file's SHA-256, so the overlay's check of blob.bin
    // succeeds.
    const std::string blob_sha = VessikV4::fingerprint_text(blob);
    const std::string donor_sha(64, 'd');
    // One feature with one of each kind: a patch, a resource, an overlay from a file in the
    // package, an overlay from the resource, and a plugin. What is missing from the skipped plan
    // can then be counted kind by kind.
    install(dir, "p",
            on_feature() + plain_patch("f", 0x80010000, "00", "01") +
                "[[resource]]\nfeature = \"f\"\nid = \"donor\"\nlabel = \"Donor\"\nformat = \"file\"\nsize = 16\n"
                "sha256 = \"" + donor_sha + "\"\n"
                "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 0\nfile = \"blob.bin\"\nsha256 = \"" +
                blob_sha + "\"\n"
                "[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 4096\nresource = \"donor\"\n"
                "resource_offset = 0\nsize = 4\nsha256 = \"" + std::string(64, 'e') + "\"\nexpected_sha256 = \"" +
                std::string(64, 'c') + "\"\n"
                "[[plugin]]\nfeature = \"f\"\nid = \"t.cam\"\n",
            "prepare = \"t-prep\"\n");
    dir.write("installed/p/1.0.0/blob.bin", blob);
    ModPackageManager m = mod_store::scanned(dir);
    // Selects a path but writes no file there, so the donor is chosen and yet not available.
    m.selections["p"].features["f"].resources["donor"] = (dir / "donor.bin").string();

    const ModResolution skipped = resolve(m, true);
    ASSERT_TRUE(skipped.ok) << skipped.errors.front();
    EXPECT_EQ(skipped.writes.size(), 1u);
    ASSERT_EQ(skipped.overlays.size(), 1u);
    // The overlay that is left is the one from the package, with its bytes already loaded.
    EXPECT_EQ(skipped.overlays[0].bytes, std::vector<uint8_t>(blob.begin(), blob.end()));
    EXPECT_EQ(skipped.plugins.size(), 1u);
    EXPECT_TRUE(skipped.resources.empty());

    // For a launch the prepared donor must be there: the overlay and the resource both say so.
    const ModResolution full = resolve(m);
    EXPECT_FALSE(full.ok);
    // The overlay that needs the donor is reported first and the resource itself second. The
    // second message also carries the resource's id.
    ASSERT_EQ(full.errors.size(), 2u);
    EXPECT_EQ(full.errors[0].rfind("p/f: ", 0), 0u);
    EXPECT_EQ(full.errors[1].rfind("p/f: donor: ", 0), 0u);
}

TEST_F(ModResolve, AFailedPlanKeepsOnlyErrorsDiagnosticsAndImplicitFeatures) {
    TempDir dir;
    // The core feature is off by default, so it can become active only through the requirement in
    // the other package.
    install(dir, "base", on_feature() + mod_store::feature("core"));
    install(dir, "user",
            on_feature() + plain_patch("f", 0x80010000, "00", "01") +
                "[[plugin]]\nfeature = \"f\"\nid = \"t.cam\"\n[[plugin]]\nfeature = \"f\"\nid = \"t.gone\"\n"
                "[[requirement]]\nfeature = \"f\"\npackage = \"base\"\nrequires_feature = \"core\"\n"
                "[[requirement]]\nfeature = \"f\"\npackage = \"absent\"\nrequires_feature = \"x\"\n");
    ModPackageManager m = mod_store::scanned(dir);
    const ModResolution plan = resolve(m);
    EXPECT_FALSE(plan.ok);
    // The requirement on base turns core on, and this is kept although the plan as a whole fails.
    ASSERT_EQ(plan.implicit_features.size(), 1u);
    EXPECT_EQ(plan.implicit_features[0].feature, "core");
    ASSERT_EQ(plan.diagnostics.size(), 1u); // the requirement that cannot be met
    EXPECT_EQ(plan.diagnostics[0].resource, "requirement:absent/x");
    // The unknown plugin t.gone is not mentioned yet: the unmet requirement ends the plan before
    // plugins are looked at.
    EXPECT_EQ(plan.errors.size(), 1u);
    EXPECT_TRUE(plan.packages.empty() && plan.writes.empty() && plan.plugins.empty() && plan.selections.empty());
    EXPECT_TRUE(plan.fingerprint.empty());

    // With the requirement met the unknown plugin is what fails the plan, after collection.
    fs::remove_all(dir / "installed/user");
    install(dir, "user",
            on_feature() + plain_patch("f", 0x80010000, "00", "01") +
                "[[plugin]]\nfeature = \"f\"\nid = \"t.cam\"\n[[plugin]]\nfeature = \"f\"\nid = \"t.gone\"\n"
                "[[requirement]]\nfeature = \"f\"\npackage = \"base\"\nrequires_feature = \"core\"\n");
    // The manager works on the catalog it scanned earlier, so the changed folder needs a new scan.
    m = mod_store::scanned(dir);
    const ModResolution second = resolve(m);
    EXPECT_EQ(second.errors, std::vector<std::string>{"user/f: trusted plugin is unavailable: t.gone"});
    EXPECT_EQ(second.implicit_features.size(), 1u);
    // The patch and t.cam were valid, but a failed plan must not hand out a part of its work.
    EXPECT_TRUE(second.packages.empty() && second.writes.empty() && second.plugins.empty());
}

TEST_F(ModResolve, PatchesFollowTheirOrderThenTheManifest) {
    TempDir dir;
    // A line after a patch belongs to that patch, because it continues the same table. So the
    // second patch has order -1, the third order 0, and the first gives none and counts as 0. The
    // fourth applies only if n is greater than 3, and n is exactly 3.
    install(dir, "p",
            on_feature() + mod_store::int_option("f", "n", 3) + plain_patch("f", 0x80010000, "00", "01") +
                plain_patch("f", 0x80010004, "00", "02") + "order = -1\n" + plain_patch("f", 0x80010008, "00", "03") +
                "order = 0\n" + plain_patch("f", 0x8001000c, "00", "04") +
                "when_integer = { option = \"n\", op = \"gt\", value = 3 }\n");
    const ModResolution plan = resolve(mod_store::scanned(dir));
    ASSERT_TRUE(plan.ok) << plan.errors.front();
    std::vector<uint64_t> order;
    for (const auto& w : plan.writes) order.push_back(w.address);
    // -1 first, then the two of order 0 in manifest order; the fourth's condition does not hold.
    EXPECT_EQ(order, (std::vector<uint64_t>{0x80010004, 0x80010000, 0x80010008}));
}

// ---- Canonical text and fingerprint -------------------------------------------------------------

// The SHA-256 of `text` as the system's sha256sum computes it.
std::string sha256sum(const TempDir& dir, const std::string& text) {
    const fs::path file = dir.write("canonical.txt", text);
    const fs::path out = dir / "sum.txt";
    // Uses a separate program, so the expected digest does not come from the hashing code that is
    // being tested. The paths are quoted for the shell.
    EXPECT_EQ(std::system(("sha256sum " + shell_quoted(file.string()) + " > " + shell_quoted(out.string())).c_str()), 0);
    // The output is the digest as 64 hex digits followed by the file name, and only the digest is
    // wanted.
    return read_file(out).substr(0, 64);
}

TEST(ModFingerprint, TheWorkedExampleHashesItsFiveLines) {
    TempDir dir;
    dir.write("installed/demo/1.0.0/manifest.toml",
              manifest("demo", "1.0.0",
                       on_feature("hud") + mod_store::int_option("hud", "scale", 2) +
                           plain_patch("hud", 0x1F, "00", "01")));
    const ModResolution plan = resolve(mod_store::scanned(dir));
    ASSERT_TRUE(plan.ok) << plan.errors.front();
    // One line each for the source disc, the package, the feature, the option and the patch. The
    // address 0x1F is written as lowercase hex without a prefix, and the last line ends with a
    // newline too, which counts for the hash.
    const std::string text = "source_disc=" + k_disc +
                             "\ndemo@1.0.0\nfeature:hud=enabled\nfeature:hud:scale=2\nmain_exe@1f:00>01:demo:hud\n";
    EXPECT_EQ(VessikV4::mod_plan::canonical_resolution(plan.packages, plan.selections, plan.writes, plan.overlays,
                                                       plan.derived_discs, plan.plugins, plan.resources, k_disc),
              text);
    // The first expectation fixes the text and this one ties the plan's fingerprint to it.
    // Together they show that nothing else enters the hash.
    EXPECT_EQ(plan.fingerprint, sha256sum(dir, text));
}

TEST(ModFingerprint, AnEmptyCatalogHashesTheSourceLine) {
    TempDir dir;
    // There is no scan and no package, and the executable's digest is empty. The plan still
    // succeeds, so its fingerprint depends on the disc alone.
    const ModResolution plan = ModPackageManager(dir.path()).resolve("G", "", k_disc, false);
    ASSERT_TRUE(plan.ok);
    EXPECT_EQ(plan.fingerprint, sha256sum(dir, "source_disc=" + k_disc + "\n"));
}

TEST(ModFingerprint, LineFormsAndWhatChangesTheFingerprint) {
    using namespace VessikV4;
    // The inputs are built by hand, so forms that no single manifest above produces can appear
    // together in one text.
    auto pkg = std::make_shared<ModPackage>();
    pkg->id = "p";
    pkg->version = "2.0.0";
    pkg->features.resize(2);
    // Feature f is neither on by default nor selected, and h is on but host only. The text should
    // then show f as disabled and leave h out.
    pkg->features[0].id = "f";
    pkg->features[1].id = "h";
    pkg->features[1].default_enabled = true;
    pkg->features[1].host_only = true;
    pkg->options.resize(2);
    pkg->options[0].feature = "f";
    pkg->options[0].id = "o";
    pkg->options[0].default_value = "1";
    pkg->options[1].feature = "h";
    pkg->options[1].id = "x";
    pkg->options[1].default_value = "0";
    const std::vector<std::shared_ptr<const ModPackage>> packages{pkg};
    ModSelections sel;
    sel["p"].features["h"].values["x"] = "5";
    // A write with a guard and two owned pieces. Offsets come out in hex, so 16 reads 10, and the
    // pieces keep the order given here, each followed by a comma.
    const std::vector<ModResolution::Write> writes{
        {ModPatchTarget::disc_user, 0, {0xAA, 0xBB}, {}, {{16, {0x0C}}, {1, {0x01, 0x02}}}, "p", "f"}};
    // The empty text after s1 shows up as two colons in a row: an absent value keeps its place in
    // the line.
    const std::vector<ModResolution::Overlay> overlays{
        {ModPatchTarget::disc_raw, 0x930, {1}, "s1", "", "p", "f"}};
    const std::vector<ModResolution::DerivedDisc> discs{{"vcdiff", "x.vcdiff", "ps", 1234, "os", "p"}};
    // Only the last flag differs between the two, and the plugin that has it set belongs to the
    // host-only feature and is missing from the text.
    const std::vector<ModResolution::Plugin> plugins{{"t.a", "p", "f", false, false, false, false},
                                                     {"t.host", "p", "h", false, false, false, true}};
    auto media = std::make_shared<const std::vector<uint8_t>>(10, 0);
    // The first resource has no loaded bytes and is written with its path. The second has ten
    // bytes in memory and is written with its format, size and digest, so its path does not affect
    // the text. The third belongs to h and is left out.
    const std::vector<ModResolution::Resource> resources{{"p", "f", "art", "/m/art.png", "file", "", nullptr},
                                                         {"p", "f", "donor", "/d.bin", "psx-disc", "dd", media},
                                                         {"p", "h", "log", "/h.txt", "file", "", nullptr}};
    const std::string text =
        mod_plan::canonical_resolution(packages, sel, writes, overlays, discs, plugins, resources, "S");
    EXPECT_EQ(text,
              "source_disc=S\np@2.0.0\nfeature:f=disabled\nfeature:f:o=1\n"
              "sparse_disc_user@0:guard=aabb:owned=10=0c,1=0102,:p:f\n"
              "disc_raw_overlay@930:s1::p:f\nderived_disc:vcdiff:ps:1234:os:p\nplugin:t.a:p:f\n"
              "resource:p:f:art=/m/art.png\nresource:p:f:donor=psx-disc:10:dd\n");

    // The host-only feature's option is not part of the text; any other value is.
    sel["p"].features["h"].values["x"] = "6";
    EXPECT_EQ(mod_plan::canonical_resolution(packages, sel, writes, overlays, discs, plugins, resources, "S"), text);
    // Feature f is disabled, yet the value of its option still changes the text, and with it the
    // fingerprint.
    sel["p"].features["f"].values["o"] = "2";
    EXPECT_NE(mod_plan::canonical_resolution(packages, sel, writes, overlays, discs, plugins, resources, "S"), text);
}

} // namespace
