// The package runtime driven through its flat interface only, over an archive built by the test:
// register, install, choose, commit, activate, read state.toml back, uninstall.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "libs/mod/hvmod_entry.h"
#include "libs/mod/hvmod_packages.h"
#include "tests/mods/package_test_util.h"

namespace {

using namespace package_test;
namespace fs = std::filesystem;

// What the activation functions saw; plain functions cannot capture.
struct Seen {
    // Filled in by the callbacks below and read by the tests after hvmod_activate returns. It is a
    // global shared by all tests here, so SetUp has to reset it.
    int activations = 0, other_activations = 0, resets = 0, frames = 0;
    std::string option, option_small, resource, asset, asset_escape, asset_folder, asset_link;
    // Starts at -1 so that a 0 proves the call was made and refused, not that it never ran.
    int option_fits15 = -1;
} seen;

// Turns a flat query into a string that can be compared: "<0>" when the function returns 0,
// otherwise the buffer. The buffer starts as "unchanged", so a success that writes nothing would
// show up. The capacity must not exceed the 512 bytes of the buffer.
std::string query(int (*fn)(const char*, char*, uint32_t), const char* arg, uint32_t capacity = 512) {
    char buffer[512] = "unchanged";
    return fn(arg, buffer, capacity) ? std::string(buffer) : std::string("<0>");
}

void on_frame() { ++seen.frames; }
void on_reset() { ++seen.resets; }
// Runs its queries inside the activation because options are answered only while a plugin is
// current. The results go to seen, and the frame and reset callbacks registered at the end are
// driven later by the tests.
void hud_activate() {
    ++seen.activations;
    seen.option = query(internal_mod_option, "label");
    char buffer[16];
    // "fifteen-chars-x" has 15 characters and needs a 16th byte for the terminator. It therefore
    // fits a capacity of 16, and the call with 15 below must return 0 rather than a shortened
    // text.
    seen.option_small = internal_mod_option("label", buffer, 16) ? buffer : "<0>";
    seen.option_fits15 = internal_mod_option("label", buffer, 15);
    seen.resource = query(internal_mod_resource, "art");
    seen.asset = query(internal_mod_asset, "data/asset.bin");
    seen.asset_escape = query(internal_mod_asset, "../x");
    seen.asset_folder = query(internal_mod_asset, "data");
    // The test creates this name as a symbolic link pointing out of the package, just before it
    // activates.
    seen.asset_link = query(internal_mod_asset, "outside.bin");
    internal_mod_register_frame_callback(on_frame);
    internal_mod_register_reset_callback(on_reset);
}
void other_activate() { ++seen.other_activations; }
void throwing_activate() { throw std::runtime_error("plugin failed to start"); }

// Only "hud" is on by default and only "hud" has a plugin. Its option defaults to "short", so
// reading "fifteen-chars-x" later proves that a choice was applied. The resource is optional and
// raises no diagnostic while unset.
const std::string kBody =
    "[[feature]]\nid = \"hud\"\nname = \"HUD\"\ndescription = \"Shows things\"\ndefault_enabled = true\n"
    "[[feature]]\nid = \"spare\"\nname = \"Spare\"\n"
    "[[plugin]]\nfeature = \"hud\"\nid = \"hud.plugin\"\n"
    "[[option]]\nfeature = \"hud\"\nid = \"label\"\nlabel = \"Label\"\ntype = \"choice\"\ndefault = \"short\"\n"
    "[[option.choice]]\nvalue = \"short\"\nlabel = \"Short\"\n"
    "[[option.choice]]\nvalue = \"fifteen-chars-x\"\nlabel = \"Long\"\n"
    "[[resource]]\nfeature = \"hud\"\nid = \"art\"\nlabel = \"Art\"\nrequired = false\n";

class PackageFlat : public ::testing::Test {
protected:
    void SetUp() override {
        seen = Seen{};
        root = dir.path() / "mods";
        rom = dir.path() / "rom.bin";
        write_file(rom, "abc");
        // The SHA-256 of the three bytes "abc" written to the rom file above. The manifest's
        // target and hvmod_initialize are both given this value, so package and game image agree.
        digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
        std::string text = manifest("pack", "1.0", kBody);
        // Swaps the helper's target hash for the real one, and has to happen before the text is
        // zipped. If the manifest no longer contained kRom, find would return npos and replace
        // would throw.
        text.replace(text.find(kRom), kRom.size(), digest);
        write_bytes(dir.path() / "pack.hvmod",
                    make_zip({{"manifest.toml", text, true}, {"data/asset.bin", "asset", true}}));
        ctx = hvmod_create();
    }
    void TearDown() override { hvmod_destroy(ctx); }
    // Takes the context as a parameter so that a second context can be opened on the same root.
    int init(hvmod_context* c) { return hvmod_initialize(c, root.string().c_str(), "game", digest.c_str()); }
    ScratchDir dir;
    fs::path root, rom;
    std::string digest;
    hvmod_context* ctx = nullptr;
};

TEST_F(PackageFlat, RegistrationRules) {
    EXPECT_EQ(hvmod_register_plugin(ctx, "hud.plugin", nullptr, hud_activate), 1);
    // An empty third argument counts the same as null, and repeating a registration with the same
    // function succeeds.
    EXPECT_EQ(hvmod_register_plugin(ctx, "hud.plugin", "", hud_activate), 1);
    // The id is already bound to hud_activate; a different function is refused instead of
    // replacing it.
    EXPECT_EQ(hvmod_register_plugin(ctx, "hud.plugin", nullptr, other_activate), 0);
    EXPECT_EQ(hvmod_register_plugin(ctx, "Bad", nullptr, other_activate), 0);
    EXPECT_EQ(hvmod_register_plugin(ctx, "x", nullptr, nullptr), 0);
    EXPECT_EQ(hvmod_register_plugin(ctx, "solo", "screen", other_activate), 1);
    EXPECT_EQ(hvmod_register_plugin(ctx, "solo", "screen", other_activate), 1);
    // Once registered with "screen", the id accepts "screen" again but not "audio".
    EXPECT_EQ(hvmod_register_plugin(ctx, "solo", "audio", other_activate), 0);
    EXPECT_EQ(hvmod_register_plugin(ctx, "solo", nullptr, other_activate), 1); // still registered
    EXPECT_EQ(hvmod_register_plugin(nullptr, "solo", nullptr, other_activate), 0);

    // Bound by the transaction but never initialised: 1, nothing runs.
    const std::string hex(64, 'a');
    ASSERT_EQ(hvmod_bind_plan(ctx, "plan", hex.c_str(), hex.c_str()), 1);
    EXPECT_EQ(hvmod_activate(ctx), 1);
    // Initialising changes the answer of hvmod_activate: before it there is nothing to run and the
    // call succeeds, after it a commit is required first.
    ASSERT_EQ(init(ctx), 1);
    EXPECT_EQ(hvmod_activate(ctx), 0); // initialised, not committed
    EXPECT_EQ(seen.activations + seen.other_activations, 0);
    EXPECT_EQ(hvmod_activate(nullptr), 0);
}

TEST_F(PackageFlat, InstallChooseCommitActivateAndReadBack) {
    // Registered before the commit, since an enabled feature whose plugin is unknown produces a
    // diagnostic and blocks the commit.
    ASSERT_EQ(hvmod_register_plugin(ctx, "hud.plugin", nullptr, hud_activate), 1);
    ASSERT_EQ(init(ctx), 1) << hvmod_error(ctx);
    ASSERT_EQ(hvmod_install(ctx, (dir.path() / "pack.hvmod").string().c_str()), 1) << hvmod_error(ctx);
    const fs::path installed = root / "packages" / "pack" / "1.0";
    // Packages are unpacked under packages, then id, then version; the link and the uninstall
    // further down rely on this layout.
    ASSERT_TRUE(fs::is_regular_file(installed / "data" / "asset.bin"));

    ASSERT_EQ(hvmod_feature_count(ctx), 2u);
    hvmod_feature_info info{};
    ASSERT_EQ(hvmod_feature_at(ctx, 0, &info), 1);
    EXPECT_EQ(std::string(info.package_id) + "/" + info.feature_id + "/" + info.name + "/" + info.description,
              "pack/hud/HUD/Shows things");
    EXPECT_EQ(info.enabled, 1);
    ASSERT_EQ(hvmod_feature_at(ctx, 1, &info), 1);
    EXPECT_EQ(info.enabled, 0);
    EXPECT_EQ(hvmod_feature_at(ctx, 2, &info), 0);
    EXPECT_EQ(hvmod_feature_at(ctx, 0, nullptr), 0);

    // Option outside an activation function: 0.
    char buffer[32];
    EXPECT_EQ(hvmod_option_get(ctx, "label", buffer, sizeof buffer), 0);

    // Choices are stored by value, so the label "Long" is refused although it is what a user would
    // see.
    EXPECT_EQ(hvmod_option_set(ctx, "pack", "hud", "label", "Long"), 0);
    EXPECT_EQ(hvmod_error(ctx), std::string("Label has an unknown choice"));
    EXPECT_EQ(hvmod_option_set(ctx, "pack", "hud", "label", "fifteen-chars-x"), 1);
    // "art" belongs to "hud"; a resource is looked up by feature, so "spare" of the same package
    // cannot set it.
    EXPECT_EQ(hvmod_resource_set(ctx, "pack", "spare", "art", "/x"), 0);
    EXPECT_EQ(hvmod_error(ctx), std::string("Unknown feature resource"));
    EXPECT_EQ(hvmod_resource_set(ctx, "pack", "hud", "art", rom.string().c_str()), 1);
    // Off by default, so this leaves a mark that can be recognised when the state is read back.
    // The feature has no plugin or resource and adds no diagnostic.
    EXPECT_EQ(hvmod_enable(ctx, "pack", "spare", 1), 1);
    EXPECT_EQ(hvmod_diagnostic_count(ctx), 0u);
    ASSERT_EQ(hvmod_commit(ctx, rom.string().c_str()), 1) << hvmod_error(ctx);

    // A link that leads out of the package (the identity walk of a commit refuses links, so it is
    // made afterwards).
    fs::create_symlink(rom, installed / "outside.bin");
    ASSERT_EQ(hvmod_activate(ctx), 1);
    EXPECT_EQ(seen.activations, 1);
    EXPECT_EQ(seen.option, "fifteen-chars-x");
    EXPECT_EQ(seen.option_small, "fifteen-chars-x");
    EXPECT_EQ(seen.option_fits15, 0);
    EXPECT_EQ(seen.resource, rom.string());
    // The asset path comes back resolved, so it is compared with the canonical path; the two
    // spellings could differ if the scratch folder lay behind a link.
    EXPECT_EQ(seen.asset, fs::canonical(installed / "data" / "asset.bin").string());
    EXPECT_EQ(seen.asset_escape, "<0>");
    EXPECT_EQ(seen.asset_folder, "<0>");
    EXPECT_EQ(seen.asset_link, "<0>");
    // Has to go before the second context commits over the same root, as a commit refuses links.
    fs::remove(installed / "outside.bin");
    // Activation has ended and no runtime is current, so a tick throws until an ActiveScope makes
    // one current.
    EXPECT_THROW(internal_mod_runtime_frame_tick_c(), std::logic_error);
    {
        HolvanMod::ActiveScope scope(&ctx->runtime);
        internal_mod_runtime_frame_tick_c();
        internal_mod_runtime_frame_tick_c();
    }
    EXPECT_EQ(seen.frames, 2);
    // Activating again runs the reset callbacks first and rebuilds the frame callbacks.
    ASSERT_EQ(hvmod_activate(ctx), 1);
    // This one reset comes from the callback the first activation registered.
    EXPECT_EQ(seen.resets, 1);
    EXPECT_EQ(seen.activations, 2);
    {
        HolvanMod::ActiveScope scope(&ctx->runtime);
        // Adds one frame, from 2 to 3. Had the second activation kept the old callback beside the
        // new one, this tick would add two.
        internal_mod_runtime_frame_tick_c();
        internal_mod_runtime_deactivate();
        // After deactivation a tick is still allowed but calls nothing, so frames stays at 3. The
        // deactivation itself ran the reset callback, taking resets from 1 to 2.
        internal_mod_runtime_frame_tick_c();
    }
    EXPECT_EQ(seen.frames, 3);
    EXPECT_EQ(seen.resets, 2);

    // A second context reads the choices back from state.toml.
    hvmod_context* again = hvmod_create();
    ASSERT_EQ(init(again), 1) << hvmod_error(again);
    // Index 1 is "spare", which is off by default, so a 1 here can only come from the saved state.
    ASSERT_EQ(hvmod_feature_at(again, 1, &info), 1);
    EXPECT_EQ(info.enabled, 1);
    // Registrations belong to a context and are not part of the saved state, so the second one
    // needs its own.
    ASSERT_EQ(hvmod_register_plugin(again, "hud.plugin", nullptr, hud_activate), 1);
    ASSERT_EQ(hvmod_commit(again, rom.string().c_str()), 1) << hvmod_error(again);
    // Two contexts with the same package, choices and plugin must arrive at the same 32-byte
    // identity.
    uint8_t first[32], second[32];
    hvmod_identity(ctx, first);
    hvmod_identity(again, second);
    EXPECT_EQ(std::memcmp(first, second, 32), 0);
    // Cleared so that the value from the earlier activation cannot satisfy the check below.
    seen.option.clear();
    ASSERT_EQ(hvmod_activate(again), 1);
    EXPECT_EQ(seen.option, "fifteen-chars-x");
    EXPECT_EQ(seen.resource, rom.string());
    hvmod_destroy(again);

    // Uninstall: the version folder goes; the catalog forgets the package, the choices stay in
    // state.toml, and the same version installs again.
    fs::remove_all(root / "packages" / "pack");
    // Initialising the same context again reads the folder anew and drops the package removed from
    // disk.
    ASSERT_EQ(init(ctx), 1);
    EXPECT_EQ(hvmod_feature_count(ctx), 0u);
    // A commit succeeds with an empty catalog and must carry over the choices of a package that is
    // no longer installed.
    ASSERT_EQ(hvmod_commit(ctx, rom.string().c_str()), 1) << hvmod_error(ctx);
    EXPECT_NE(read_file(root / "state.toml").find("label = \"fifteen-chars-x\""), std::string::npos);
    EXPECT_EQ(hvmod_install(ctx, (dir.path() / "pack.hvmod").string().c_str()), 1) << hvmod_error(ctx);
    EXPECT_EQ(hvmod_feature_count(ctx), 2u);
}

TEST_F(PackageFlat, DiagnosticsThroughTheInterface) {
    ASSERT_EQ(init(ctx), 1);
    ASSERT_EQ(hvmod_install(ctx, (dir.path() / "pack.hvmod").string().c_str()), 1) << hvmod_error(ctx);
    // No plugin registered: the enabled feature's plugin is missing.
    ASSERT_EQ(hvmod_diagnostic_count(ctx), 1u);
    hvmod_diagnostic_info d{};
    ASSERT_EQ(hvmod_diagnostic_at(ctx, 0, &d), 1);
    // The conflict fields are empty strings here, not null, so they can be appended directly; the
    // expected text ends right after the bar.
    EXPECT_EQ(std::string(d.package_id) + " " + d.feature_id + " " + d.key + " " + d.message + "|" +
                  d.conflict_package_id + d.conflict_feature_id,
              "pack hud plugin:hud.plugin The executable does not provide this trusted plugin.|");
    EXPECT_EQ(hvmod_diagnostic_at(ctx, 1, &d), 0);
    EXPECT_EQ(hvmod_diagnostic_at(ctx, 0, nullptr), 0);
    // With a diagnostic open the commit is refused before it writes anything, so state.toml does
    // not appear.
    EXPECT_EQ(hvmod_commit(ctx, rom.string().c_str()), 0);
    EXPECT_EQ(hvmod_error(ctx), std::string("Resolve the highlighted mod conflicts before Play."));
    EXPECT_FALSE(fs::exists(root / "state.toml"));
}

// A plugin whose activation throws: the call fails with its text, and nothing stays current, so a
// query afterwards answers 0 instead of reading a plan the next commit replaces.
TEST_F(PackageFlat, ThrowingActivationLeavesNoPluginCurrent) {
    ASSERT_EQ(hvmod_register_plugin(ctx, "hud.plugin", nullptr, throwing_activate), 1);
    ASSERT_EQ(init(ctx), 1) << hvmod_error(ctx);
    ASSERT_EQ(hvmod_install(ctx, (dir.path() / "pack.hvmod").string().c_str()), 1) << hvmod_error(ctx);
    ASSERT_EQ(hvmod_commit(ctx, rom.string().c_str()), 1) << hvmod_error(ctx);
    // The exception does not leave the flat interface: it becomes a 0, and its what() text becomes
    // the error.
    EXPECT_EQ(hvmod_activate(ctx), 0);
    EXPECT_EQ(hvmod_error(ctx), std::string("plugin failed to start"));
    EXPECT_EQ(ctx->runtime.current_plugin, nullptr);
    char buffer[32];
    EXPECT_EQ(hvmod_option_get(ctx, "label", buffer, sizeof buffer), 0);
}

}  // namespace
