// The package runtime's catalog scan, state.toml and commit.
#include <gtest/gtest.h>

#include <array>

#include "libs/mod/hvmod_entry.h"
#include "libs/mod/hvmod_packages.h"
#include "tests/mods/package_test_util.h"

namespace {

using namespace package_test;
using namespace HolvanMod;

// Exercises the package runtime from the catalog scan to the commit. The fixture writes manifests
// straight into the packages folder, initialization scans them together with state.toml, and a
// commit checks the ROM, writes state.toml and computes the identity of the active mods. A new
// initialization drops the committed flag, so a commit has to follow it. The feature texts here
// are shared by several tests: "on" is enabled by default, "off" is not, and both have a resource
// named "art".
const std::string kPlainFeatures =
    "[[feature]]\nid = \"on\"\nname = \"On\"\ndefault_enabled = true\n"
    "[[feature]]\nid = \"off\"\nname = \"Off\"\n"
    "[[option]]\nfeature = \"on\"\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"integer\"\nmax = 9\ndefault = 3\n"
    // Listed first, but its feature comes second: a state block without feature_id goes to "on".
    "[[resource]]\nfeature = \"off\"\nid = \"art\"\nlabel = \"Art\"\nrequired = false\n"
    "[[resource]]\nfeature = \"on\"\nid = \"art\"\nlabel = \"Art\"\nrequired = false\n";

// Gives each test its own mods root and ROM file. Initialization is left to the test, because many
// of them must arrange the folders first.
class PackageCatalog : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = hvmod_create();
        root = dir.path() / "mods";
        rom = dir.path() / "rom.bin";
        write_file(rom, "abc");
        // The SHA-256 of the three bytes written above. The two must stay in step, since a commit
        // compares the ROM file with the catalog target.
        rom_digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    }
    void TearDown() override { hvmod_destroy(ctx); }
    // Places a manifest directly, without an archive, so that broken layouts can be built too. A
    // folder name may be given to make the directory differ from the package id.
    void install(const std::string& id, const std::string& version, const std::string& body,
                 const std::string& folder = "") {
        std::string text = manifest(id, version, body);
        const size_t at = text.find(kRom);
        // The shared manifest text carries another ROM digest, which is exchanged for that of this
        // ROM. If it were not found, replace would throw.
        text.replace(at, kRom.size(), rom_digest);
        write_file(root / "packages" / (folder.empty() ? id : folder) / version / "manifest.toml", text);
    }
    // Can be called again after the files have changed; the catalog and the saved choices are then
    // read anew.
    int init() { return hvmod_initialize(ctx, root.string().c_str(), "game", rom_digest.c_str()); }
    std::array<uint8_t, 32> identity() {
        std::array<uint8_t, 32> out{};
        hvmod_identity(ctx, out.data());
        return out;
    }
    ScratchDir dir;
    hvmod_context* ctx = nullptr;
    std::filesystem::path root, rom;
    std::string rom_digest;
};

TEST_F(PackageCatalog, FirstCommitWritesDefaultsAndReadsBack) {
    install("alpha", "10", kPlainFeatures);
    install("alpha", "9", kPlainFeatures);
    install("beta", "1.0", "[[feature]]\nid = \"x\"\nname = \"X\"\n");
    ASSERT_EQ(init(), 1) << hvmod_error(ctx);
    // A reference into the context. It stays valid through the second initialization below, so the
    // same name shows the new state.
    Runtime& rt = ctx->runtime;
    EXPECT_TRUE(rt.initialized);
    EXPECT_FALSE(rt.committed);
    EXPECT_EQ(selected_package(rt, "alpha")->version, "9"); // byte order: "9" > "10"
    EXPECT_EQ(selected_package(rt, "alpha")->root, root / "packages" / "alpha" / "9");
    EXPECT_EQ(hvmod_commit(ctx, rom.string().c_str()), 1) << hvmod_error(ctx);
    EXPECT_TRUE(rt.committed);
    // Features are written in the order of their ids, "off" before "on", although the manifest
    // lists them the other way round. Without a saved choice the manifest default is written: true
    // for "on" and false for the two features that name none.
    const std::string written = read_file(root / "state.toml");
    EXPECT_EQ(written,
              "format_version = 1\n\n[[package]]\nid = \"alpha\"\nversion = \"9\"\n\n[[package]]\nid = \"beta\"\n"
              "version = \"1.0\"\n\n[[feature]]\npackage_id = \"alpha\"\nid = \"off\"\nenabled = false\n\n"
              "[[feature]]\npackage_id = \"alpha\"\nid = \"on\"\nenabled = true\n\n[[feature]]\npackage_id = \"beta\"\n"
              "id = \"x\"\nenabled = false\n");
    // The temporary file must be gone once the commit has succeeded.
    EXPECT_FALSE(std::filesystem::exists(root / "state.toml.tmp"));
    const auto first = identity();
    // An identity of zeros would make the comparisons below meaningless.
    EXPECT_NE(first, (std::array<uint8_t, 32>{}));

    // A change of a file inside the active package changes the identity.
    write_file(root / "packages" / "alpha" / "9" / "data.bin", "x");
    ASSERT_EQ(hvmod_commit(ctx, rom.string().c_str()), 1);
    EXPECT_NE(identity(), first);

    // Choices read back after a re-initialisation; a resource block without feature_id finds its
    // feature; stale selections survive and are written again.
    write_file(root / "state.toml",
               "format_version = 1\n[[package]]\nid = \"alpha\"\nversion = \"10\"\n[[package]]\nid = \"gone\"\n"
               "version = \"\"\n[[feature]]\npackage_id = \"alpha\"\nid = \"on\"\nenabled = false # off\n"
               "[feature.values]\nspeed = \"7\"\nbroken line\n[[resource]]\npackage_id = \"alpha\"\nid = \"art\"\n"
               "path = \"/some/where\"\n");
    // The reader skips what it does not understand: "broken line" and the remark after "false" do
    // no harm. The table [feature.values] belongs to the feature block before it, so speed goes to
    // "on".
    ASSERT_EQ(init(), 1) << hvmod_error(ctx);
    EXPECT_FALSE(rt.committed);
    // The saved choice wins over the default, which was "9" by byte order.
    EXPECT_EQ(selected_package(rt, "alpha")->version, "10");
    const FeatureSelection& on = rt.selections["alpha"].features["on"];
    EXPECT_TRUE(on.enabled_set);
    EXPECT_FALSE(on.enabled);
    EXPECT_EQ(on.options.at("speed"), "7");
    EXPECT_EQ(on.resources.at("art"), "/some/where");
    // Succeeds although the path chosen for "art" was never created, because "on" is switched off
    // and its resources are not needed.
    ASSERT_EQ(hvmod_commit(ctx, rom.string().c_str()), 1) << hvmod_error(ctx);
    const std::string again = read_file(root / "state.toml");
    EXPECT_NE(again.find("[[package]]\nid = \"gone\"\nversion = \"\"\n"), std::string::npos);
    EXPECT_NE(again.find("[feature.values]\nspeed = \"7\"\n"), std::string::npos);
    // The block is written back with its feature_id, so the next read no longer has to search for
    // the feature.
    EXPECT_NE(again.find("[[resource]]\npackage_id = \"alpha\"\nfeature_id = \"on\"\nid = \"art\"\n"
                         "path = \"/some/where\"\n"),
              std::string::npos);
    // Every feature of alpha is off, beta's too: the identity holds only the target.
    std::vector<uint8_t> text;
    // The same three texts in the same order as the runtime: a fixed marker, the target name and
    // the ROM digest. A package file or a choice of a disabled feature would change the hash if it
    // were included.
    identity_text(text, "vb-active-mods-v1");
    identity_text(text, "game");
    identity_text(text, rom_digest);
    std::array<uint8_t, 32> expected{};
    hvmod_sha256_bytes(text.data(), text.size(), expected.data());
    EXPECT_EQ(identity(), expected);
}

// Walks through the refusals of initialization and commit, then shows that neither the identity
// nor state.toml has moved since the one successful commit.
TEST_F(PackageCatalog, RefusalsKeepThePreviousState) {
    install("alpha", "1.0", kPlainFeatures);
    // A digest must have 64 lowercase hex digits: one text is empty, one is a digit short and one
    // has the right length but a capital letter.
    const std::string bad_targets[] = {"", std::string(63, 'a'), "A" + std::string(63, 'a')};
    for (const std::string& digest : bad_targets) {
        EXPECT_EQ(hvmod_initialize(ctx, root.string().c_str(), "game", digest.c_str()), 0);
        // The expected text is wrapped in a std::string because comparing with a bare literal
        // would compare addresses.
        EXPECT_EQ(hvmod_error(ctx), std::string("Invalid mod target identity"));
        EXPECT_FALSE(ctx->runtime.initialized);
    }
    EXPECT_EQ(hvmod_initialize(ctx, root.string().c_str(), "", rom_digest.c_str()), 0);
    // No initialization has succeeded so far, so even the right ROM is refused.
    EXPECT_EQ(hvmod_commit(ctx, rom.string().c_str()), 0);
    EXPECT_EQ(hvmod_error(ctx), std::string("A verified original ROM is required before activating mods."));

    ASSERT_EQ(init(), 1);
    ASSERT_EQ(hvmod_commit(ctx, rom.string().c_str()), 1);
    // Kept for the comparisons after the failed commits.
    const std::string state = read_file(root / "state.toml");
    const auto id = identity();
    write_file(dir.path() / "other.bin", "abd");
    EXPECT_EQ(hvmod_commit(ctx, (dir.path() / "other.bin").string().c_str()), 0);
    EXPECT_EQ(hvmod_error(ctx), std::string("The selected ROM does not match this mod catalog target."));
    EXPECT_EQ(hvmod_commit(ctx, (dir.path() / "none.bin").string().c_str()), 0);
    EXPECT_EQ(hvmod_error(ctx), std::string("Cannot read original image or resource"));
    EXPECT_EQ(hvmod_commit(ctx, ""), 0);

    // A chosen resource that does not exist is a diagnostic: commit refuses.
    ASSERT_EQ(hvmod_resource_set(ctx, "alpha", "on", "art", "/no/such/file"), 1);
    EXPECT_EQ(hvmod_commit(ctx, rom.string().c_str()), 0);
    EXPECT_EQ(hvmod_error(ctx), std::string("Resolve the highlighted mod conflicts before Play."));
    // Failed commits keep the committed plan.
    EXPECT_EQ(identity(), id);
    EXPECT_TRUE(ctx->runtime.committed);
    // A resource folder at the root of the file system is refused by the identity walk.
    std::string append = read_file(root / "packages" / "alpha" / "1.0" / "manifest.toml");
    append += "[[resource]]\nfeature = \"on\"\nid = \"dir\"\nlabel = \"D\"\nformat = \"folder\"\nrequired = false\n";
    write_file(root / "packages" / "alpha" / "1.0" / "manifest.toml", append);
    // Reads the longer manifest and goes back to the saved choices. The missing "art" path was
    // never written to state.toml, so it is dropped and cannot stop the next commit before the
    // folder is examined.
    ASSERT_EQ(init(), 1) << hvmod_error(ctx);
    // The root folder exists, so it passes the check that stopped the missing file and is refused
    // only when its contents are to be hashed.
    ASSERT_EQ(hvmod_resource_set(ctx, "alpha", "on", "dir", "/"), 1);
    EXPECT_EQ(hvmod_commit(ctx, rom.string().c_str()), 0);
    EXPECT_EQ(hvmod_error(ctx),
              std::string("Active mod contents are linked, unsupported, unreadable or exceed package limits"));
    // The identity is computed before state.toml is replaced; in the other order the refused
    // choice would have been saved.
    EXPECT_EQ(read_file(root / "state.toml"), state);
}

TEST_F(PackageCatalog, ScanRefusesMismatchesAndLinks) {
    // The manifest says "alpha" but lies in the folder "other".
    install("alpha", "1.0", kPlainFeatures, "other");
    EXPECT_EQ(init(), 0);
    EXPECT_EQ(hvmod_error(ctx), "package directory does not match manifest: " +
                                    (root / "packages" / "other" / "1.0" / "manifest.toml").string());
    // One bad package fails the whole scan, so each case has to be removed before the next, or its
    // error would hide the one being tested.
    std::filesystem::remove_all(root / "packages" / "other");
    install("alpha", "1.0", "[[feature]]\n");
    EXPECT_EQ(init(), 0);
    EXPECT_EQ(hvmod_error(ctx), std::string("manifest has an invalid or duplicate feature"));
    std::filesystem::remove_all(root / "packages");
    std::filesystem::create_directories(dir.path() / "elsewhere" / "1.0");
    std::filesystem::create_directories(root / "packages");
    // The link is tried at three levels in turn: the package folder, the version folder and the
    // packages folder itself. Each has its own message.
    std::filesystem::create_directory_symlink(dir.path() / "elsewhere", root / "packages" / "alpha");
    EXPECT_EQ(init(), 0);
    EXPECT_EQ(hvmod_error(ctx), std::string("package directories cannot be links"));
    // Removes the link and not its target, so "elsewhere" is still there for the next cases.
    std::filesystem::remove(root / "packages" / "alpha");
    std::filesystem::create_directories(root / "packages" / "alpha");
    std::filesystem::create_directory_symlink(dir.path() / "elsewhere" / "1.0", root / "packages" / "alpha" / "1.0");
    EXPECT_EQ(init(), 0);
    EXPECT_EQ(hvmod_error(ctx), std::string("package versions cannot be links"));
    std::filesystem::remove_all(root / "packages");
    std::filesystem::create_directory_symlink(dir.path() / "elsewhere", root / "packages");
    EXPECT_EQ(init(), 0);
    EXPECT_EQ(hvmod_error(ctx), std::string("package catalog must be inside the mods directory"));
    std::filesystem::remove(root / "packages");
    // Links in the state paths are refused rather than followed.
    install("alpha", "1.0", kPlainFeatures);
    ASSERT_EQ(init(), 1);
    write_file(dir.path() / "victim", "keep");
    // The link is created after the scan, so the commit itself has to notice it. Following it
    // would overwrite the victim file.
    std::filesystem::create_symlink(dir.path() / "victim", root / "state.toml.tmp");
    EXPECT_EQ(hvmod_commit(ctx, rom.string().c_str()), 0);
    EXPECT_EQ(hvmod_error(ctx), std::string("Mod state paths cannot be links"));
    EXPECT_EQ(read_file(dir.path() / "victim"), "keep");
}

TEST_F(PackageCatalog, IdentityWalkLimits) {
    const std::filesystem::path folder = dir.path() / "walk";
    // Exactly 4096 files are accepted; the extra file below makes 4097 and fails the walk.
    for (int i = 0; i < 4096; ++i) write_file(folder / ("f" + std::to_string(i)), "");
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(identity_content(folder, out, &error)) << error;
    write_file(folder / "extra", "");
    EXPECT_FALSE(identity_content(folder, out, &error));
    EXPECT_EQ(error, "Active mod contents are linked, unsupported, unreadable or exceed package limits");
    const std::filesystem::path small = dir.path() / "small";
    write_file(small / "a" / "b.txt", "b");
    // The link points to a readable ordinary file, so it is refused for being a link and not for
    // its target.
    std::filesystem::create_symlink(rom, small / "link");
    EXPECT_FALSE(identity_content(small, out, &error));
    std::filesystem::remove(small / "link");
    // The earlier walks used the same buffer, and their text would otherwise stand before the
    // expected one.
    out.clear();
    ASSERT_TRUE(identity_content(small, out, &error));
    std::vector<uint8_t> expected;
    std::string digest;
    ASSERT_TRUE(sha256_file(small / "a" / "b.txt", digest, nullptr));
    // A folder is described by a marker, the number of files as text, and then the relative path
    // and digest of each file. The subfolder "a" is not counted; it shows only in the path
    // "a/b.txt".
    identity_text(expected, "directory");
    identity_text(expected, "1");
    identity_text(expected, "a/b.txt");
    identity_text(expected, digest);
    EXPECT_EQ(out, expected);
}

}  // namespace
