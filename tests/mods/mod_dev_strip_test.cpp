// Developer-channel features are removed with everything they own.
#include <gtest/gtest.h>

#include <string>

#include "runtime/mods/mod_package_manager.h"
#include "tests/support/test_files.h"

using namespace VessikV4;

namespace {

// Goes through a real manifest.toml in the test's directory. gtest's ASSERT macros need a void
// function, so EXPECT is used: after a parse failure the test is marked failed but still runs on
// with p.
ModPackage read(const TempDir& dir, const std::string& text) {
    ModPackage p;
    std::string error;
    EXPECT_TRUE(ModPackageManager::read_manifest(dir.write("manifest.toml", text), p, &error)) << error;
    return p;
}

// Holds only top-level keys. In TOML a key after a table header belongs to that table, so a
// package key such as channel can only be added while no table has been opened.
const std::string k_head = "format_version = 14\nid = \"dev\"\nversion = \"1.0.0\"\nname = \"Dev\"\n";
const std::string k_target = "[[target]]\ngame_id = \"G\"\ndisc_sha256 = \"" + std::string(64, 'a') + "\"\n";

// Two features, `a` and `b`, each owning one record of every kind; `b` also requires a feature of
// another package and `a` has a requires_feature constraint on `b`.
std::string two_features(const char* channel_a, const char* channel_b) {
    std::string text = k_head + k_target;
    text += std::string("[[feature]]\nid = \"a\"\nname = \"A\"\nchannel = \"") + channel_a + "\"\n";
    text += std::string("[[feature]]\nid = \"b\"\nname = \"B\"\nchannel = \"") + channel_b + "\"\n";
    // Each pass emits the records of one feature, so these kinds are read in the order a, b. The
    // options come out as a's o and p, then b's o and p, and b's patch is the second one.
    for (const char* f : {"a", "b"}) {
        const std::string id = f;
        text += "[[option]]\nfeature = \"" + id + "\"\nid = \"o\"\nlabel = \"O\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 0\n";
        // The default of 1 keeps o <= p with o at 0, as the nondecreasing constraint below
        // demands.
        text += "[[option]]\nfeature = \"" + id + "\"\nid = \"p\"\nlabel = \"P\"\ntype = \"integer\"\nmin = 0\nmax = 9\ndefault = 1\n";
        text += "[[resource]]\nfeature = \"" + id + "\"\nid = \"r\"\nlabel = \"R\"\n";
        text += "[[constraint]]\nfeature = \"" + id + "\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\noptions = [\"o\", \"p\"]\n";
        text += "[[patch]]\nfeature = \"" + id + "\"\ntarget = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"\n";
        // The digest is that of the text "x", so tests using this manifest write a blob.bin with
        // exactly that content before reading it.
        text += "[[overlay]]\nfeature = \"" + id + "\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"blob.bin\"\nsha256 = \"" +
                fingerprint_text("x") + "\"\n";
        text += "[[plugin]]\nfeature = \"" + id + "\"\nid = \"plug\"\n";
    }
    text += "[[constraint]]\nfeature = \"a\"\nkind = \"requires_feature\"\nrequires_feature = \"b\"\n";
    text += "[[requirement]]\nfeature = \"b\"\npackage = \"other\"\nrequires_feature = \"x\"\n";
    // The required feature has the same id as the local b but belongs to package other, so removal
    // has to go by the owning feature and not by this name.
    text += "[[requirement]]\nfeature = \"a\"\npackage = \"other\"\nrequires_feature = \"b\"\n";
    return text;
}

// The same manifest with the package-level channel "developer".
std::string replaced_channel(const std::string& text) {
    // Expects text to start with k_head, whose length is cut off before the extended head is put
    // in front. The channel line thus lands before the first table.
    return k_head + "channel = \"developer\"\n" + text.substr(k_head.size());
}

} // namespace

TEST(ModDevStrip, PackageWithoutDeveloperFeaturesIsLeftAsRead) {
    TempDir dir("mod-strip");
    dir.write("blob.bin", "x");
    // read_back stays untouched as the baseline, since stripping edits p in place.
    const ModPackage read_back = read(dir, two_features("stable", "experimental"));
    ModPackage p = read_back;
    EXPECT_TRUE(strip_developer_features(p));
    EXPECT_EQ(p.features.size(), 2u);
    EXPECT_EQ(p.options.size(), read_back.options.size());
    EXPECT_EQ(p.constraints.size(), read_back.constraints.size());
    EXPECT_EQ(p.requirements.size(), read_back.requirements.size());
    EXPECT_EQ(p.patches.size(), 2u);
    EXPECT_EQ(p.overlays.size(), 2u);
    EXPECT_EQ(p.plugins.size(), 2u);
    EXPECT_EQ(p.resources.size(), 2u);
}

// The manifest has no feature table, yet reading gives one feature that takes the package's
// developer channel. Once it is removed no feature is left and the result is false; the other
// tests keep at least one and expect true.
TEST(ModDevStrip, DeveloperLegacyPackageLosesItsOnlyFeature) {
    TempDir dir("mod-strip");
    ModPackage p = read(dir, k_head + "channel = \"developer\"\n" + k_target +
                                 "[[option]]\nid = \"o\"\nlabel = \"O\"\ntype = \"boolean\"\n"
                                 "[[patch]]\ntarget = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"\n");
    ASSERT_EQ(p.features.size(), 1u);
    EXPECT_EQ(p.features[0].channel, ModChannel::developer);
    EXPECT_FALSE(strip_developer_features(p));
    EXPECT_TRUE(p.features.empty());
    EXPECT_TRUE(p.options.empty());
    EXPECT_TRUE(p.patches.empty());
}

TEST(ModDevStrip, FeatureChannelOverridesDeveloperPackage) {
    TempDir dir("mod-strip");
    dir.write("blob.bin", "x");
    // Both features state stable themselves, so the package's developer channel must not reach
    // them.
    ModPackage p = read(dir, replaced_channel(two_features("stable", "stable")));
    EXPECT_EQ(p.channel, ModChannel::developer);
    EXPECT_TRUE(strip_developer_features(p));
    EXPECT_EQ(p.features.size(), 2u);
    EXPECT_EQ(p.patches.size(), 2u);
}

TEST(ModDevStrip, DeveloperFeatureGoesWithEverythingItOwns) {
    TempDir dir("mod-strip");
    dir.write("blob.bin", "x");
    ModPackage p = read(dir, two_features("developer", "stable"));
    EXPECT_TRUE(strip_developer_features(p));
    ASSERT_EQ(p.features.size(), 1u);
    EXPECT_EQ(p.features[0].id, "b");
    for (const auto& o : p.options) EXPECT_EQ(o.feature, "b");
    EXPECT_EQ(p.options.size(), 2u);
    EXPECT_EQ(p.options[0].id, "o"); // order kept
    EXPECT_EQ(p.options[1].id, "p");
    // Two of the three constraints belong to a, its ordering and its requires_feature, so only b's
    // ordering remains.
    ASSERT_EQ(p.constraints.size(), 1u);
    EXPECT_EQ(p.constraints[0].feature, "b");
    ASSERT_EQ(p.patches.size(), 1u);
    EXPECT_EQ(p.patches[0].feature, "b");
    EXPECT_EQ(p.patches[0].order, 1); // the order it was read with
    ASSERT_EQ(p.overlays.size(), 1u);
    EXPECT_EQ(p.overlays[0].feature, "b");
    ASSERT_EQ(p.plugins.size(), 1u);
    EXPECT_EQ(p.plugins[0].feature, "b");
    ASSERT_EQ(p.resources.size(), 1u);
    EXPECT_EQ(p.resources[0].feature, "b");
    ASSERT_EQ(p.requirements.size(), 1u);
    EXPECT_EQ(p.requirements[0].feature, "b");
}

TEST(ModDevStrip, ReferencesToARemovedFeatureStay) {
    TempDir dir("mod-strip");
    dir.write("blob.bin", "x");
    ModPackage p = read(dir, two_features("stable", "developer"));
    EXPECT_TRUE(strip_developer_features(p));
    ASSERT_EQ(p.features.size(), 1u);
    // a's requires_feature constraint on b, and a's requirement naming "b" in the other package, stay.
    ASSERT_EQ(p.constraints.size(), 2u);
    // The read order was a's ordering, b's ordering, a's requires_feature; with the middle one
    // gone the last moves from index 2 to 1.
    EXPECT_EQ(p.constraints[1].requires_feature, "b");
    ASSERT_EQ(p.requirements.size(), 1u);
    EXPECT_EQ(p.requirements[0].requires_feature, "b");
}
