// The mod runtime's record: start-up initialisation, plan installation, main-executable patches in
// guest RAM, and derived discs built by the xdelta3 decoder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/memory.h"
#include "runtime/devices/disc_content.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_disc.h"
#include "runtime/mods/mod_runtime_record.h"
#include "runtime/state/launch_timing.h"
#include "runtime/ui/savestate_notices.h"
#include "tests/disc_fixtures/disc_fixtures.h"
#include "tests/hd_textures/hd_pack_fixture.h"
#include "tests/support/switches.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using VessikV4::ModPatchTarget;
using VessikV4::ModResolution;
using VessikV4::RuntimeMods;

// This matches the default game name of init(), so a package that uses it applies there. It ends
// in a newline because manifest() appends the body straight after it.
const std::string kTargetG = "[[target]]\ngame_id = \"G\"\n";

// The order of the parts matters: in TOML a key belongs to the last table header above it, so the
// package's own keys have to come before the target and whatever tables the body opens.
std::string manifest(const std::string& id, const std::string& body, const std::string& target = kTargetG) {
    return "format_version = 14\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"" + id + "\"\n" + target + body;
}

// Binary mode keeps the bytes as they are on disk, so two results can be compared byte for byte. A
// file that cannot be opened gives an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// EXPECT is used because an ASSERT macro needs a function that returns void. A failed hash is
// therefore recorded and the test carries on.
std::string digest_of(const fs::path& p) {
    std::string d;
    EXPECT_TRUE(VessikV4::disc_content_sha256(p, d)) << p;
    return d;
}

// A fresh record over a mods root in a temporary folder.
class ModRuntimeFixture : public ::testing::Test {
protected:
    // The disc has to exist before init(), which hands its path to the runtime. Its 4096 equal
    // bytes make a small image whose contents a test can change without changing its size.
    void SetUp() override {
        disc = dir.write("disc.bin", std::string(4096, 'd'));
        set_switch("VESSIK_XDELTA3", nullptr);
    }
    // The runtime record is shared by the whole process, so it is initialised again over an absent
    // folder, with no game and no disc. Otherwise the next test would start with this one's
    // selections and plan. The temporary folder still exists at this point, since members are
    // destroyed after TearDown.
    void TearDown() override {
        set_switch("VESSIK_XDELTA3", nullptr);
        std::string e;
        VessikV4::mod_runtime_initialize(dir / "empty-mods", "", 0, {}, &e);
    }
    // Files under "mods" must be written before this call, because manifests and the saved
    // selection are read during it. A failure is recorded with the runtime's own text and also
    // returned, so that ASSERT_TRUE(init()) ends the test.
    bool init(const std::string& game = "G", uint32_t entry = 0) {
        std::string e;
        const bool ok = VessikV4::mod_runtime_initialize(dir / "mods", game, entry, disc, &e);
        EXPECT_TRUE(ok) << e;
        return ok;
    }
    // This is a reference to the shared record and not a copy, so tests can set its fields by hand
    // and see what later runtime calls do to them.
    RuntimeMods& rt() { return VessikV4::mod_runtime_state(); }
    TempDir dir;
    fs::path disc;
};

// ---- Initialisation -----------------------------------------------------------------------------

using ModRuntimeInit = ModRuntimeFixture;

TEST_F(ModRuntimeInit, ReportsIgnoredManifestsAndDormantSelections) {
    // This manifest lacks the version and name that manifest() writes. It is reported and skipped,
    // while the initialisation as a whole still succeeds.
    dir.write("mods/installed/bad/1.0.0/manifest.toml", "format_version = 14\nid = \"bad\"\n");
    // Neither package is installed. One id is known to the runtime as retired and the other is
    // unknown to it, and each gets a message of its own.
    dir.write("mods/state.toml", "format_version = 2\n[[package]]\nid = \"psx.enhancement.pgxp\"\nenabled = true\n"
                                 "[[package]]\nid = \"ghost\"\nenabled = true\n");
    // Capturing has to begin before init(), since the messages are printed while it runs.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(init());
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("vessik: mod manifest ignored: "), std::string::npos) << err;
    EXPECT_NE(out.find("vessik: retired mod selection kept inactive: psx.enhancement.pgxp is now controlled by "
                       "Settings\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("vessik: mod selection kept but inactive: ghost is not in this build's mod catalog\n"),
              std::string::npos);
    EXPECT_EQ(rt().manager.selections.count("ghost"), 1u); // kept in the selection
    EXPECT_TRUE(rt().initialized);
    EXPECT_EQ(rt().disc_sha256, digest_of(disc)); // something is selected, so the disc is hashed
}

TEST_F(ModRuntimeInit, UnreadableSelectionLeavesTheRuntimeOff) {
    // A string stands where the other tests put the number 2, so the selection cannot be read.
    dir.write("mods/state.toml", "format_version = \"x\"\n");
    std::string e;
    // The runtime is called directly here because init() would record the expected failure as a
    // test failure.
    EXPECT_FALSE(VessikV4::mod_runtime_initialize(dir / "mods", "G", 0, disc, &e));
    EXPECT_FALSE(e.empty());
    EXPECT_FALSE(rt().initialized);
    // An uninitialised runtime commits nothing, successfully.
    EXPECT_TRUE(VessikV4::mod_runtime_commit(disc, &e, true)) << e;
    EXPECT_FALSE(rt().plan.ok);
}

TEST_F(ModRuntimeInit, TexturePackFolderNamesAndDefaults) {
    // Each character that is not kept becomes one underscore, without merging neighbours: "/ /"
    // has three such characters and gives "___". An empty name falls back to "game", so the folder
    // name is not left empty.
    EXPECT_EQ(VessikV4::texture_pack_folder_name("SLUS-00001_x"), "SLUS-00001_x");
    EXPECT_EQ(VessikV4::texture_pack_folder_name("a/b c"), "a_b_c");
    EXPECT_EQ(VessikV4::texture_pack_folder_name("/ /"), "___");
    EXPECT_EQ(VessikV4::texture_pack_folder_name(""), "game");

    // The target is "*" because this test starts the game "G/1", which kTargetG does not match.
    // The resource names no texture_game_id, so the folder is named after the running game: "G/1"
    // becomes "G_1".
    dir.write("mods/installed/tex/1.0.0/manifest.toml",
              manifest("tex", "[[feature]]\nid = \"hd\"\nname = \"HD\"\n[[plugin]]\nfeature = \"hd\"\nid = "
                              "\"psx.hd-textures\"\n[[resource]]\nfeature = \"hd\"\nid = \"pack\"\nlabel = \"Pack\"\n"
                              "format = \"directory\"\n",
                       "[[target]]\ngame_id = \"*\"\n"));
    dir.write("mods/state.toml", "format_version = 2\n[[package]]\nid = \"tex\"\nenabled = true\n");
    ASSERT_TRUE(init("G/1"));
    // No commit has run yet: the initialisation itself creates both folders and makes their parent
    // the default path of the resource.
    EXPECT_TRUE(fs::is_directory(dir / "mods" / "texture-packs" / "G_1" / "replacements"));
    EXPECT_TRUE(fs::is_directory(dir / "mods" / "texture-packs" / "G_1" / "dumps"));
    EXPECT_EQ(rt().manager.feature_resource_path("tex", "hd", "pack"), dir / "mods" / "texture-packs" / "G_1");
}

TEST_F(ModRuntimeInit, LaunchTimingSnapshotKeepsTheNewest256) {
    // A ring of the test's own keeps launch stages recorded elsewhere in the process out of the
    // counts.
    VessikV4::HostLaunchTimingRing ring;
    // The scope is the loop's whole body, so it is built and destroyed in each pass and leaves one
    // record per pass.
    for (int i = 0; i < 300; ++i) VessikV4::HostLaunchTimingScope scope(VessikV4::HostLaunchStage_Commit, nullptr, nullptr, ring);
    // The buffer has room for more records than the ring keeps, so the 256 returned is the ring's
    // limit and not the buffer's.
    std::vector<VessikV4::HostLaunchTimingRecord> out(1000);
    uint64_t total = 0, dropped = 0;
    EXPECT_EQ(host_launch_timing_snapshot_of(ring, out.data(), out.size(), &total, &dropped), 256u);
    EXPECT_EQ(total, 300u);
    // 300 records minus the 256 kept leaves 44 dropped. Sequence numbers start at 1, so the oldest
    // one still held is 45.
    EXPECT_EQ(dropped, 44u);
    EXPECT_EQ(out[0].seq, 45u);
    // A stage number without a name gives a fixed text, so a caller gets a printable string in
    // that case too.
    EXPECT_STREQ(host_launch_timing_stage_name(16), "unknown");
    EXPECT_STREQ(host_launch_timing_stage_name(8), "derived_disc");
}

TEST_F(ModRuntimeInit, VsyncForcedOffIsToldOncePerFeature) {
    // The two features differ in one line: "declared" announces vsync = "off" in its manifest and
    // "silent" does not.
    dir.write("mods/installed/v/1.0.0/manifest.toml",
              manifest("v", "[[feature]]\nid = \"declared\"\nname = \"D\"\nvsync = \"off\"\n[[feature]]\nid = "
                            "\"silent\"\nname = \"S\"\n"));
    ASSERT_TRUE(init());
    // The set of forced features is emptied first, because a feature already in it would not be
    // announced again.
    VessikV4::vsync_forced_features().clear();
    const ModResolution::Plugin declared{"x.p", "v", "declared"}, silent{"x.p", "v", "silent"},
        featureless{"x.p", "v", ""};
    testing::internal::CaptureStdout();
    mod_runtime_note_vsync_forced_off(); // no plugin callback runs
    // A plugin without a feature and one whose manifest declares the setting print nothing.
    // "silent" comes twice: the first call prints the notice, and the second finds the feature
    // already noted.
    for (const ModResolution::Plugin* p : {&featureless, &declared, &silent, &silent}) {
        rt().current_plugin = p;
        mod_runtime_note_vsync_forced_off();
    }
    // The pointer refers to objects on this test's stack, so it must be reset before they go out
    // of scope.
    rt().current_plugin = nullptr;
    // The whole output is compared, so a repeated notice or one for another feature would fail
    // here.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "vessik: mod v/silent forces vsync off but its manifest does not declare [[feature]] vsync = \"off\"; "
              "the launcher can show that only from now on, not before the first session\n");
    // Both named features are recorded, whether declared or not, while the plugin without a
    // feature leaves no entry.
    EXPECT_EQ(VessikV4::vsync_forced_features(), (std::map<std::string, bool>{{"v/declared", true}, {"v/silent", true}}));
}

TEST_F(ModRuntimeInit, LauncherFacingSettings) {
    ASSERT_TRUE(init());
    EXPECT_FALSE(VessikV4::mod_runtime_try_prepare_cached(disc)); // a launch always commits in full
    // Both values are set in turn, so the check does not depend on the starting value. The loop
    // ends with the setting off.
    for (const bool hide : {true, false}) {
        VessikV4::mod_runtime_set_hide_hidden_features(hide);
        EXPECT_EQ(VessikV4::mod_runtime_hide_hidden_features(), hide);
    }
}

// ---- Commit and installation ----------------------------------------------------------------------

class ModCommit : public ModRuntimeFixture {
protected:
    // A package whose HD-texture feature points its "pack" folder at packs/SLUS-01234 (missing until
    // make_pack), and a plan of it.
    void texture_package() {
        // The feature and its "replacements" option are both on by default, so a missing pack
        // matters without any further selection.
        dir.write("mods/installed/tex/1.0.0/manifest.toml",
                  manifest("tex", "[[feature]]\nid = \"hd\"\nname = \"HD\"\ndefault_enabled = true\n[[plugin]]\n"
                                  "feature = \"hd\"\nid = \"psx.hd-textures\"\n[[resource]]\nfeature = \"hd\"\nid = "
                                  "\"pack\"\nlabel = \"Pack\"\nformat = \"directory\"\ntexture_game_id = \"SLUS-01234\"\n"
                                  "[[option]]\nfeature = \"hd\"\nid = \"replacements\"\nlabel = \"R\"\ntype = "
                                  "\"boolean\"\ndefault = \"true\"\n"));
        dir.write("mods/state.toml", "format_version = 2\n[[package]]\nid = \"tex\"\nenabled = true\n");
        ASSERT_TRUE(init());
        pack = dir / "packs" / "SLUS-01234";
        // The folder exists while its path is stored and is removed afterwards, which leaves a
        // saved path that leads nowhere. fs::remove deletes a directory only when it is empty, so
        // nothing may be put in it before then.
        fs::create_directories(pack);
        std::string e;
        ASSERT_TRUE(rt().manager.set_feature_resource_path("tex", "hd", "pack", pack, &e)) << e;
        fs::remove(pack); // the player's pack went away since
        // Verdicts are cached per texture id and path. Clearing them makes the first check of each
        // test look at the disk.
        VessikV4::texture_install_status().clear();
        // The plan is filled in by hand and not resolved from the selection, so a test can add
        // overlays to it freely. The fingerprint only needs to be recognisable.
        tex_plan.ok = true;
        tex_plan.fingerprint = std::string(64, 't');
        // The plan holds its own constant copy of the package, so later changes made through the
        // manager do not reach it.
        tex_plan.packages.push_back(std::make_shared<const VessikV4::ModPackage>(*rt().manager.selected_package("tex")));
        tex_plan.plugins.push_back({"psx.hd-textures", "tex", "hd"});
    }
    void make_pack() {
        // The file name gives a texture of 32x16 and the image is 64x32, twice that on each side.
        // This is the one image counted in the "1 validated images" verdict.
        hd_test::write_png(pack / "replacements" / "texupload-C16-00000000DEADBEEF-32x16-0-0-32x16.png", 64, 32);
    }
    fs::path pack;
    ModResolution tex_plan;
};

TEST_F(ModCommit, LaunchCommitInstallsAndAFailingInstallKeepsThePlan) {
    dir.write("mods/installed/p/1.0.0/manifest.toml",
              manifest("p", "[[feature]]\nid = \"f\"\nname = \"F\"\ndefault_enabled = true\n[[patch]]\nfeature = "
                            "\"f\"\ntarget = \"main_exe\"\naddress = 0x80010000\nexpected = \"00\"\nreplace = \"01\"\n"));
    dir.write("mods/state.toml", "format_version = 2\n[[package]]\nid = \"p\"\nenabled = true\n");
    // Guest memory is not set up in this fixture. The test follows the plan up to its installation
    // and does not dispatch the entry point.
    ASSERT_TRUE(init());
    std::string e;
    ASSERT_TRUE(VessikV4::mod_runtime_commit(disc, &e, true)) << e;
    ASSERT_TRUE(rt().plan.ok);
    ASSERT_EQ(rt().plan.writes.size(), 1u);
    EXPECT_EQ(rt().measured_digest, digest_of(disc));
    EXPECT_FALSE(VessikV4::mod_runtime_fingerprint().empty());
    // The fingerprint is kept so that the checks below can tell whether a refused plan replaced
    // the installed one.
    const std::string fp = rt().plan.fingerprint;

    // A resolution that is not ok is refused with its errors joined by newlines. The installed
    // plan stays in force, while last_resolution takes the refused one so that its errors can
    // still be shown.
    ModResolution bad;
    bad.errors = {"first problem", "second problem"};
    EXPECT_FALSE(VessikV4::install_plan(rt(), bad, false, false, &e));
    EXPECT_EQ(e, "first problem\nsecond problem");
    EXPECT_EQ(rt().plan.fingerprint, fp);
    EXPECT_EQ(rt().last_resolution.errors.size(), 2u);

    // An overlay whose stock bytes differ refuses the plan; an empty expected digest is not checked.
    ModResolution over = rt().plan;
    // The copy gets a fingerprint of its own. Without it, the checks could not tell the new plan
    // from the one already installed.
    over.fingerprint = std::string(64, '7');
    over.overlays.push_back({ModPatchTarget::disc_user, 0, {1, 2}, "", std::string(64, '0'), "p", "f"});
    // The flag is set by hand to show both outcomes: a refused install leaves it alone, and a
    // successful one clears it so that the entry point can apply the new plan.
    rt().main_plan_applied = true;
    EXPECT_FALSE(VessikV4::install_plan(rt(), over, false, false, &e));
    EXPECT_EQ(e, "p/f: stock overlay range checksum failed");
    EXPECT_EQ(rt().plan.fingerprint, fp);
    EXPECT_TRUE(rt().main_plan_applied);
    std::string stock;
    // The range hashed is two bytes at offset 0, the same place and length as the overlay's
    // replacement {1, 2}. The expected digest describes the stock bytes and not the new ones.
    ASSERT_TRUE(VessikV4::sha256_disc_range(disc, ModPatchTarget::disc_user, 0, 2, stock, &e)) << e;
    over.overlays.back().expected_sha256 = stock;
    over.overlays.push_back({ModPatchTarget::disc_user, 8, {1}, "", "", "p", "f"});
    EXPECT_TRUE(VessikV4::install_plan(rt(), over, false, false, &e)) << e;
    EXPECT_EQ(rt().plan.fingerprint, std::string(64, '7'));
    EXPECT_FALSE(rt().main_plan_applied);
}

TEST_F(ModCommit, TheDiscIsMeasuredAgainOnlyWhenNeeded) {
    dir.write("mods/installed/p/1.0.0/manifest.toml", manifest("p", ""));
    // The text is kept in a variable because the end of the test compares the file with it byte
    // for byte.
    const std::string state = "format_version = 2\n[[package]]\nid = \"p\"\nenabled = true\n";
    dir.write("mods/state.toml", state);
    ASSERT_TRUE(init());
    std::string e;
    ASSERT_TRUE(VessikV4::mod_runtime_commit(disc, &e, true)) << e;
    const std::string first = digest_of(disc);
    EXPECT_EQ(rt().measured_digest, first);
    // The path and size stay the same and only the contents change, so an unchanged digest
    // afterwards shows that the file was not hashed again.
    dir.write("disc.bin", std::string(4096, 'e'));
    // A second launch of the same disc keeps the digest it measured.
    ASSERT_TRUE(VessikV4::mod_runtime_commit(disc, &e, true)) << e;
    EXPECT_EQ(rt().measured_digest, first);
    // A match's commit measures again, saves no selection, and needs the netplay checks: here the
    // agreed plan is another one.
    dir.write("mods/state.toml", state);
    VessikV4::mod_runtime_set_session_plan_fp(std::string(64, '0'));
    // The last argument tells the two kinds of commit apart: true for a launch, false for a match.
    EXPECT_FALSE(VessikV4::mod_runtime_commit(disc, &e, false));
    // The agreed fingerprint outlives the call, so it is cleared before the checks. Left in place,
    // it could refuse commits in later tests.
    VessikV4::mod_runtime_set_session_plan_fp("");
    // rfind with position 0 tests for a prefix. The message shortens the host's fingerprint to 16
    // characters, and the local one after it is left out of the comparison.
    EXPECT_EQ(e.rfind("this machine resolves the session's mods differently from the host (host 0000000000000000, here ", 0), 0u) << e;
    // The digest is new although the commit failed, so the disc is measured before the plans are
    // compared.
    EXPECT_EQ(rt().measured_digest, digest_of(disc));
    EXPECT_NE(rt().measured_digest, first);
    EXPECT_EQ(slurp(dir / "mods" / "state.toml"), state);
}

TEST_F(ModCommit, NothingSelectedMeansNoPlanNameAndNoDiscHash) {
    ASSERT_TRUE(init());
    std::string e;
    ASSERT_TRUE(VessikV4::mod_runtime_commit(disc, &e, true)) << e;
    // With nothing selected the plan is still ok. Its fingerprint and effective disc path are
    // empty, which is how a caller can tell that no mods are in use.
    EXPECT_TRUE(rt().plan.ok);
    EXPECT_TRUE(rt().disc_sha256.empty());
    EXPECT_TRUE(VessikV4::mod_runtime_fingerprint().empty());
    EXPECT_TRUE(VessikV4::mod_runtime_effective_disc_path().empty());
    EXPECT_FALSE(fs::exists(dir / "mods" / "state.toml")) << "a run without mods writes nothing there";
}

// The required-disc check belongs to a commit with mods to prepare; without any, a disc that is not
// the required one is left to the session's own check (and is not read here).
TEST_F(ModCommit, RequiredDiscIsCheckedOnlyWithASelection) {
    // A destructor does the clearing because a failing ASSERT returns from the test at once, and
    // the list of required discs would otherwise stay set for later tests.
    struct Restore {
        ~Restore() { VessikV4::required_disc_sha256().clear(); }
    } restore;
    VessikV4::required_disc_sha256() = {std::string(64, '0')};
    // The order matters. The state file is written in the second pass and is not removed, so the
    // pass without a selection has to come first.
    for (const bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "selected" : "nothing selected");
        dir.write("mods/installed/p/1.0.0/manifest.toml", manifest("p", ""));
        if (selected) dir.write("mods/state.toml", "format_version = 2\n[[package]]\nid = \"p\"\nenabled = true\n");
        // Each pass initialises again, because the saved selection is read at that point.
        ASSERT_TRUE(init());
        std::string e;
        EXPECT_EQ(VessikV4::mod_runtime_commit(disc, &e, true), !selected) << e;
        if (selected) {
            EXPECT_NE(e.find("Unsupported disc image."), std::string::npos) << e;
        } else {
            // The empty digest shows that the commit succeeded without hashing the disc at all.
            EXPECT_TRUE(rt().measured_digest.empty());
        }
    }
}

TEST_F(ModCommit, TexturePackAnUnusablePackStopsTheInstallFirst) {
    // An ASSERT inside a helper returns only from the helper. This wrapper ends the test as well,
    // so it does not go on with a half-built plan.
    ASSERT_NO_FATAL_FAILURE(texture_package());
    // The overlay would fail too; the texture check comes before any stock range is hashed.
    tex_plan.overlays.push_back({ModPatchTarget::disc_user, 0, {1}, "", std::string(64, '0'), "tex", "hd"});
    std::string e;
    EXPECT_FALSE(VessikV4::install_plan(rt(), tex_plan, false, false, &e));
    EXPECT_EQ(e, "No texture pack installed - selected folder is missing.");
    // No plan was installed before, so the refusal leaves the runtime without a usable one.
    EXPECT_FALSE(rt().plan.ok);
    // With replacements switched off the missing pack is not needed.
    ASSERT_TRUE(rt().manager.set_feature_option("tex", "hd", "replacements", "false", &e)) << e;
    // The overlay has to go too: once the texture check passes, its wrong checksum would refuse
    // the plan. The plan's package copy has not changed, so the new outcome comes from the option
    // as the manager now holds it.
    tex_plan.overlays.clear();
    EXPECT_TRUE(VessikV4::install_plan(rt(), tex_plan, false, false, &e)) << e;
}

TEST_F(ModCommit, TexturePackVerdictsAreCachedUnlessForced) {
    ASSERT_NO_FATAL_FAILURE(texture_package());
    const VessikV4::ModPackage& package = *tex_plan.packages[0];
    std::string message;
    // The last argument is false, so a cached verdict may be used. None exists yet, so this call
    // looks for the folder and stores the failure.
    EXPECT_FALSE(VessikV4::texture_install_check(package, "hd", message, false));
    make_pack();
    // The message is emptied so that the text checked below must have been filled in again from
    // the cached verdict.
    message.clear();
    EXPECT_FALSE(VessikV4::texture_install_check(package, "hd", message, false)) << "the cached verdict";
    EXPECT_EQ(message, "No texture pack installed - selected folder is missing.");
    // The install checks again, and the new verdict replaces the cached one.
    std::string e;
    // Success here depends on a fresh check, because the cached verdict still says that the folder
    // is missing.
    ASSERT_TRUE(VessikV4::install_plan(rt(), tex_plan, false, false, &e)) << e;
    EXPECT_TRUE(VessikV4::texture_install_check(package, "hd", message, false));
    const auto& status = VessikV4::texture_install_status();
    ASSERT_EQ(status.size(), 1u);
    // The cache key is the texture id, a newline and the folder path, so choosing another folder
    // does not pick up this verdict.
    EXPECT_EQ(status.begin()->first, "SLUS-01234\n" + pack.string());
    EXPECT_EQ(status.begin()->second.second.rfind("Installed - 1 validated images", 0), 0u) << status.begin()->second.second;
    // A feature without a texture pack resource has nothing to check.
    EXPECT_TRUE(VessikV4::texture_install_check(package, "other", message, true));
}

// ---- Derived discs and stock ranges -------------------------------------------------------------

class DerivedDisc : public ModRuntimeFixture {
protected:
    // A plan whose derived disc is the stock disc with "FIRST" at byte 100, patched by xdelta3.
    void make_plan() {
        // This helper uses ASSERT, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop when
        // xdelta3 is not available.
        ASSERT_TRUE(init());
        std::string changed = slurp(disc);
        // Five bytes replace five bytes, so the changed disc is as long as the stock one. The size
        // alone cannot tell them apart, and the checksum has to.
        changed.replace(100, 5, "FIRST");
        changed_disc = dir.write("changed.bin", changed);
        patch = dir / "mods" / "d.vcdiff";
        fs::create_directories(patch.parent_path());
        // -e encodes, -f overwrites an existing output and -s names the source, followed by the
        // target and the patch file. The single quotes keep a path with spaces in one piece in the
        // shell.
        const std::string cmd = "xdelta3 -e -f -s '" + disc.string() + "' '" + changed_disc.string() + "' '" +
                                patch.string() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << "xdelta3 is needed (scripts/setup.sh installs it)";
        // No commit runs in these tests, so the disc to be patched is put into the record by hand.
        rt().stock_disc_path = disc;
        plan.ok = true;
        plan.fingerprint = std::string(64, 'c');
        // The patch digest guards the input of the decoder, and the size and second digest guard
        // its output. The last value, "pkg", is the name that the messages begin with.
        plan.derived_discs.push_back({"vcdiff", patch, digest_of(patch), int64_t(changed.size()), digest_of(changed_disc), "pkg"});
    }
    // A decoder standing in for xdelta3: a shell script with `body`.
    void fake_decoder(const std::string& body) {
        // The script receives the same arguments as the real decoder. The seventh is the output
        // file, so a body writes its result to "$7".
        const fs::path p = dir.write("fake-xdelta3", "#!/bin/sh\n" + body + "\n");
        ::chmod(p.c_str(), 0755);
        set_switch("VESSIK_XDELTA3", p.c_str());
    }
    // The error code overload keeps a missing cache folder from throwing: the loop then has
    // nothing to visit and the list is empty.
    std::vector<fs::path> cache_files() {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir / "mods" / "cache", ec)) out.push_back(e.path().filename());
        return out;
    }
    fs::path changed_disc, patch;
    ModResolution plan;
};


TEST_F(DerivedDisc, QuotingFollowsTheWindowsCommandLineRules) {
    // Backslashes count only in front of a quote. In the fifth-last kind of input, a run before an
    // inner quote is doubled and one more escapes the quote, so one becomes three and two become
    // five. A run at the end is doubled only if the argument gets quotes, because it would
    // otherwise escape the closing one. Whitespace, an inner quote or an empty argument brings the
    // quotes.
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"C:\\plain\\path.bin", L"C:\\plain\\path.bin"},
        {L"C:\\with space\\a.bin", L"\"C:\\with space\\a.bin\""},
        {L"C:\\with space\\", L"\"C:\\with space\\\\\""},
        {L"say \\\"hi", L"\"say \\\\\\\"hi\""},
        {L"a\"b", L"\"a\\\"b\""},
        {L"x\\\\\"y z", L"\"x\\\\\\\\\\\"y z\""},
        {L"tab\there", L"\"tab\there\""},
        {L"line\nfeed", L"\"line\nfeed\""},
        {L"vertical\vtab", L"\"vertical\vtab\""},
        {L"trailing\\\\", L"trailing\\\\"},
        {L"", L"\"\""}, // an empty argument must not vanish from the command line
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(VessikV4::quote_windows_argument(in), want);
}

TEST_F(DerivedDisc, CueFileLines) {
    // The keyword is accepted in either case and after spaces or tabs. Quotes allow a name with
    // spaces, the first usable FILE line wins, and a line with an unclosed quote is passed over in
    // favour of the next.
    const std::pair<std::string, std::string> cases[] = {
        {"FILE \"My Game (Disc 1).bin\" BINARY\n", "My Game (Disc 1).bin"},
        {"REM comment\n  file game.bin binary\n", "game.bin"},
        {"\tFILE\t\"a.bin\"\nFILE \"b.bin\" BINARY\n", "a.bin"},
        {"FILE \"unclosed\nFILE next.bin BINARY\n", "next.bin"},
    };
    for (const auto& [cue, name] : cases) {
        const fs::path p = dir.write("sub/game.cue", cue);
        std::string e;
        // The name in the CUE is relative to the CUE's own folder, here "sub", and not to the
        // working directory.
        EXPECT_EQ(VessikV4::raw_image_path(p, &e), (dir / "sub" / name).lexically_normal()) << cue;
    }
    std::string e;
    EXPECT_TRUE(VessikV4::raw_image_path(dir.write("none.cue", "REM only\nTRACK 01\n"), &e).empty());
    EXPECT_EQ(e, "disc CUE has no source file: " + (dir / "none.cue").string());
    EXPECT_TRUE(VessikV4::raw_image_path(dir / "missing.cue", &e).empty());
    EXPECT_EQ(e, "cannot open disc CUE: " + (dir / "missing.cue").string());
    // A path that is not a CUE comes back unchanged. x.iso was never written, so the function does
    // not look for the file.
    EXPECT_EQ(VessikV4::raw_image_path(dir / "x.iso", &e), dir / "x.iso");
}

TEST_F(DerivedDisc, UserDataRangeInARawImageSkipsTheSectorGap) {
    std::string image;
    for (int s = 0; s < 2; ++s) {
        std::string sector(2352, '\0');
        // Ten FF bytes between two zero bytes form the 12-byte sync pattern that opens a raw CD
        // sector.
        for (int i = 1; i <= 10; ++i) sector[size_t(i)] = '\xFF';
        sector[15] = 2; // mode 2
        // The fill changes from byte to byte and between the two sectors, so a range read slightly
        // off its place gives another digest.
        for (size_t i = 16; i < 2352; ++i) sector[i] = char((i * 7 + size_t(s) * 13) & 0xFF);
        image += sector;
    }
    const fs::path raw = dir.write("raw.bin", image);
    const fs::path cue = dir.write("raw.cue", "FILE \"raw.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    // User data starts at byte 24 of each sector and is 2048 bytes long. Offset 2040 leaves 8
    // bytes in the first sector, at 2064, and the other 8 come from the second, at 2352 + 24 =
    // 2376. The bytes between them are not part of the range.
    const std::string want_bytes = image.substr(24 + 2040, 8) + image.substr(2352 + 24, 8);
    const fs::path expect = dir.write("expect.bin", want_bytes);
    std::string digest, e;
    ASSERT_TRUE(VessikV4::sha256_disc_range(cue, ModPatchTarget::disc_user, 2040, 16, digest, &e)) << e;
    EXPECT_EQ(digest, digest_of(expect));
    // Raw offsets count whole sectors without a gap: 2350 takes the last two bytes of the first
    // sector and the first two of the second.
    ASSERT_TRUE(VessikV4::sha256_disc_range(cue, ModPatchTarget::disc_raw, 2350, 4, digest, &e)) << e;
    EXPECT_EQ(digest, digest_of(dir.write("raw4.bin", image.substr(2350, 4))));
    // The image has 4704 bytes and this range would end at 4706. It is refused as a whole, not
    // hashed as a shorter one.
    EXPECT_FALSE(VessikV4::sha256_disc_range(cue, ModPatchTarget::disc_raw, 2 * 2352 - 2, 4, digest, &e));
    EXPECT_EQ(e, "overlay expected range exceeds stock image");
}

TEST_F(DerivedDisc, StockRangesOfACHDImage) {
    // These are three sectors of plain user data. They are wrapped into raw sectors for the CHD,
    // so both kinds of range can be checked against known bytes.
    disc_fixtures::Bytes cooked(3 * 2048);
    for (size_t i = 0; i < cooked.size(); ++i) cooked[i] = uint8_t(i * 13 + 5);
    disc_fixtures::ChdTrack track;
    track.sectors = disc_fixtures::wrap_raw(cooked, disc_fixtures::RawMode::mode1);
    // The upper-case extension is deliberate input: the image has to be recognised as a CHD
    // whatever the case of its suffix.
    const fs::path chd = disc_fixtures::write_bytes(dir / "stock.CHD", disc_fixtures::chd_build({track}, {}));
    // The same file is overwritten on each call, which works because it is hashed before the
    // lambda returns.
    auto digest_of_bytes = [&](const uint8_t* p, size_t n) {
        return digest_of(dir.write("piece.bin", std::string(reinterpret_cast<const char*>(p), n)));
    };
    std::string digest, e;
    // The range takes 8 bytes from each of the first two sectors. In the plain data they are
    // adjacent, so one pointer and a length describe the expected bytes.
    ASSERT_TRUE(VessikV4::sha256_disc_range(chd, ModPatchTarget::disc_user, 2040, 16, digest, &e)) << e;
    EXPECT_EQ(digest, digest_of_bytes(cooked.data() + 2040, 16));
    ASSERT_TRUE(VessikV4::sha256_disc_range(chd, ModPatchTarget::disc_raw, 2350, 4, digest, &e)) << e;
    EXPECT_EQ(digest, digest_of_bytes(track.sectors.data() + 2350, 4));
    // The user data ends at 6144 and the range would end at 6145, so one byte too many is enough
    // for a refusal.
    EXPECT_FALSE(VessikV4::sha256_disc_range(chd, ModPatchTarget::disc_user, 3 * 2048 - 1, 2, digest, &e));
    EXPECT_EQ(e, "overlay expected range exceeds stock CHD");
    EXPECT_FALSE(VessikV4::sha256_disc_range(dir / "none.chd", ModPatchTarget::disc_raw, 0, 1, digest, &e));
    EXPECT_EQ(e, "cannot open stock CHD range: " + (dir / "none.chd").string());
}

TEST_F(DerivedDisc, BuildsWithXdelta3AndReusesTheCache) {
    ASSERT_NO_FATAL_FAILURE(make_plan());
    fs::path out;
    std::string e;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(VessikV4::materialize_derived_disc(rt(), plan, out, &e)) << e;
    const std::string said = testing::internal::GetCapturedStdout();
    // The cached file is named after the plan's fingerprint, so a plan with another fingerprint
    // gets a file of its own.
    EXPECT_EQ(out, dir / "mods" / "cache" / (plan.fingerprint + ".bin"));
    EXPECT_EQ(slurp(out), slurp(changed_disc));
    EXPECT_NE(said.find("vessik: building derived disc for pkg...\n"), std::string::npos);
    // One file is left in the folder, so the build cleans up any temporary it used.
    EXPECT_EQ(cache_files(), std::vector<fs::path>{plan.fingerprint + ".bin"});
    // A cache file of the right size is used as it is, without the decoder.
    set_switch("VESSIK_XDELTA3", (dir / "no-such-decoder").c_str());
    ASSERT_TRUE(VessikV4::materialize_derived_disc(rt(), plan, out, &e)) << e;
    // Installed: the plan mounts the derived disc.
    ASSERT_TRUE(VessikV4::install_plan(rt(), plan, false, false, &e)) << e;
    EXPECT_EQ(VessikV4::mod_runtime_effective_disc_path(), out);
}

TEST_F(DerivedDisc, BadDecodersFailAndLeaveNoTemporary) {
    ASSERT_NO_FATAL_FAILURE(make_plan());
    // The third case needs a file of exactly the promised size, so that the size check passes and
    // the checksum is what fails.
    const std::string size = std::to_string(plan.derived_discs[0].output_size);
    // Each decoder gets one step further than the one before: a failing exit code, then a clean
    // exit with three bytes, then the right length with the wrong contents.
    const std::pair<std::string, std::string> cases[] = {
        {"exit 1", "trusted xdelta3 decoder failed with exit code 1"},
        {"printf abc > \"$7\"", "pkg: derived disc has the wrong output size"},
        {"head -c " + size + " /dev/zero > \"$7\"", "pkg: derived disc checksum failed"},
    };
    const std::string fp = rt().plan.fingerprint;
    for (const auto& [body, text] : cases) {
        fake_decoder(body);
        fs::path out;
        std::string e;
        EXPECT_FALSE(VessikV4::install_plan(rt(), plan, false, false, &e)) << body;
        EXPECT_EQ(e, text);
        // Leftovers would matter: a cache file of the right size is reused without hashing, so the
        // output of the third case would be mounted as a good disc on the next attempt.
        EXPECT_TRUE(cache_files().empty()) << body;
        EXPECT_EQ(rt().plan.fingerprint, fp);
    }
    set_switch("VESSIK_XDELTA3", (dir / "no-such-decoder").c_str());
    fs::path out;
    std::string e;
    EXPECT_FALSE(VessikV4::materialize_derived_disc(rt(), plan, out, &e));
    EXPECT_EQ(e, "this mod needs the trusted xdelta3 decoder, but it is missing: " + (dir / "no-such-decoder").string());
    // The decoder is still missing, yet the error is now about the patch, so the patch is verified
    // before the decoder is looked for.
    plan.derived_discs[0].patch_sha256 = std::string(64, '0');
    EXPECT_FALSE(VessikV4::materialize_derived_disc(rt(), plan, out, &e));
    EXPECT_EQ(e, "pkg: derived-disc patch checksum failed");
}

// ---- Main-executable patches ---------------------------------------------------------------------

class MainExePatch : public ModRuntimeFixture {
protected:
    void SetUp() override {
        ModRuntimeFixture::SetUp();
        // Guest memory has to be set up before the bytes below can be written. The BIOS file is
        // 512 KiB, the size of the console's ROM, and holds no code, since these tests call the
        // hooks directly.
        memory_init(dir.write("bios.bin", std::string(512 * 1024, '\0')).c_str());
        ASSERT_TRUE(init("G", 0x80010000));
        // Nothing is selected, so the initialisation does not hash the disc. The identity is set
        // by hand because a guarded transaction is rejected without one.
        rt().disc_sha256 = std::string(64, 'a');
        // Each byte is 0x10 plus its offset, so 0x80010005 holds 0x15. That makes the expected
        // bytes in the tests below easy to check by eye.
        for (uint32_t i = 0; i < 16; ++i) psx_host_write_byte(0x80010000 + i, uint8_t(0x10 + i));
    }
    // Installs a plan of these main-executable writes.
    void plan(std::vector<ModResolution::Write> writes) {
        // Installing clears main_plan_applied, so a test can install several plans in a row and
        // dispatch the entry point for each of them.
        ModResolution r;
        r.ok = true;
        r.fingerprint = std::string(64, 'b');
        r.writes = std::move(writes);
        std::string e;
        ASSERT_TRUE(VessikV4::install_plan(rt(), r, false, false, &e)) << e;
    }
    // A write has one of two forms: a replacement that starts at the guard's address, or an empty
    // replacement with fields, each giving an offset from that address and its bytes.
    static ModResolution::Write write(uint32_t address, std::vector<uint8_t> expected, std::vector<uint8_t> replace,
                                      std::vector<ModResolution::Write::Field> fields = {}) {
        return {ModPatchTarget::main_exe, address, std::move(expected), std::move(replace), std::move(fields), "p", "f"};
    }
    // The bytes are read through the guest's own memory access, so the result is what the emulated
    // program would see.
    static std::vector<uint8_t> ram(uint32_t address, size_t n) {
        std::vector<uint8_t> out;
        for (size_t i = 0; i < n; ++i) out.push_back(psx_read_byte(address + uint32_t(i)));
        return out;
    }
};

TEST_F(MainExePatch, EntryDispatchThroughAMirrorAppliesMergedWrites) {
    // The first two guards overlap at 0x80010001 and agree on 0x11, so they can be merged. The
    // third guards three bytes and changes only the one at offset 2, which is 0x8001000A.
    plan({write(0x80010000, {0x10, 0x11}, {0xA0, 0xA1}), write(0x80010001, {0x11, 0x12}, {0xB1, 0xB2}),
          write(0x80010008, {0x18, 0x19, 0x1A}, {}, {{2, {0xCA}}})});
    mod_runtime_on_dispatch(0x80000000); // not the entry point
    EXPECT_EQ(ram(0x80010000, 1), std::vector<uint8_t>{0x10});
    testing::internal::CaptureStdout();
    mod_runtime_on_dispatch(0xA0010000); // KSEG1 mirror of the entry point
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "vessik: applied mod plan " + std::string(64, 'b') + "\n");
    EXPECT_TRUE(rt().main_plan_applied);
    // The later write wins where two replace one byte; sparse fields leave the rest of the guard.
    EXPECT_EQ(ram(0x80010000, 3), (std::vector<uint8_t>{0xA0, 0xB1, 0xB2}));
    EXPECT_EQ(ram(0x80010008, 3), (std::vector<uint8_t>{0x18, 0x19, 0xCA}));
    // Once per installed plan.
    psx_host_write_byte(0x80010000, 0x10);
    mod_runtime_on_dispatch(0x80010000);
    EXPECT_EQ(ram(0x80010000, 1), std::vector<uint8_t>{0x10});
}

TEST_F(MainExePatch, PlansWithoutMainExecutableWrites) {
    // The result is stdout, a bar and stderr, so "|" alone means that nothing was printed and the
    // position of a text shows which stream it went to.
    auto dispatch = [](void (*call)()) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        call();
        const std::string out = testing::internal::GetCapturedStdout();
        return out + "|" + testing::internal::GetCapturedStderr();
    };
    const auto entry = [] { mod_runtime_on_dispatch(0x80010000); };
    // No writes at all: the entry point only marks the plan as applied.
    plan({});
    // An empty plan prints nothing, unlike the plan below, which has a write for another target.
    EXPECT_EQ(dispatch(entry), "|");
    EXPECT_TRUE(rt().main_plan_applied);
    // Only a disc write: the transaction opens without entries and still checks the identities.
    const ModResolution::Write disc_write{ModPatchTarget::disc_user, 16, {0}, {1}, {}, "p", "f"};
    plan({disc_write});
    EXPECT_EQ(dispatch(entry), "vessik: applied mod plan " + std::string(64, 'b') + "\n|");
    EXPECT_EQ(ram(0x80010000, 1), std::vector<uint8_t>{0x10});
    EXPECT_EQ(dispatch(mod_runtime_on_savestate_loaded), "|"); // nothing of the executable to tell
    // Both digests are cleared so that no disc identity is left for the transaction to use.
    rt().disc_sha256.clear();
    rt().measured_digest.clear();
    plan({disc_write});
    EXPECT_EQ(dispatch(entry), "|vessik: guarded mod transaction rejected: Invalid resolved-plan identity\n");
}

// One transaction entry per run of consecutive guarded addresses, whichever write guards them.
TEST_F(MainExePatch, GuardedBytesFormRuns) {
    // The lengths expected here count guarded bytes, and each case is installed as a plan of its
    // own.
    struct Case {
        std::vector<ModResolution::Write> writes;
        std::vector<std::pair<uint64_t, uint64_t>> runs; // address, length
    };
    // The first case lists adjacent writes in falling order, and they still join into one run of
    // 8. In the second, nothing guards 0x80010004, so that single byte splits the runs. In the
    // third, two overlapping guards of 2 bytes cover 3 addresses.
    const Case cases[] = {
        {{write(0x80010004, {0x14, 0x15, 0x16, 0x17}, {1, 2, 3, 4}), write(0x80010000, {0x10, 0x11, 0x12, 0x13}, {5, 6, 7, 8})},
         {{0x80010000, 8}}},
        {{write(0x80010000, {0x10, 0x11, 0x12, 0x13}, {5, 6, 7, 8}), write(0x80010005, {0x15, 0x16, 0x17, 0x18}, {1, 2, 3, 4})},
         {{0x80010000, 4}, {0x80010005, 4}}},
        {{write(0x80010000, {0x10, 0x11}, {1, 2}), write(0x80010001, {0x11, 0x12}, {3, 4})}, {{0x80010000, 3}}},
    };
    for (const Case& c : cases) {
        plan(c.writes);
        VessikV4::MainPlanPatches p;
        ASSERT_TRUE(VessikV4::main_plan_patches(rt(), false, p)) << rt().error;
        std::vector<std::pair<uint64_t, uint64_t>> runs;
        for (const hvmod_patch& r : p.runs) {
            runs.emplace_back(r.address, r.length);
            EXPECT_STREQ(r.space, "ram");
        }
        EXPECT_EQ(runs, c.runs);
    }
    // The merged run's bytes: the later write wins the shared address.
    VessikV4::MainPlanPatches p;
    // The record still holds the plan of the last case, {1, 2} followed by {3, 4} one byte further
    // on.
    ASSERT_TRUE(VessikV4::main_plan_patches(rt(), false, p));
    EXPECT_EQ(p.expected, (std::vector<uint8_t>{0x10, 0x11, 0x12}));
    EXPECT_EQ(p.replacement, (std::vector<uint8_t>{1, 3, 4}));
}

TEST_F(MainExePatch, PatchedCodeIsNoLongerTheCompiledImage) {
    // The guard expects zeros because SetUp writes nothing at this address and guest RAM starts
    // out cleared.
    plan({write(0x80012000, {0, 0, 0, 0}, {1, 2, 3, 4})});
    // The bitmap is emptied first, so a page found dirty below was marked by applying the plan.
    dirty_ram_set_bitmap_words(nullptr, 0);
    ASSERT_FALSE(dirty_ram_is_dirty(0x80012000));
    // The entry point is stored here as a physical address and dispatched as a KSEG0 one, so both
    // sides have to be reduced to the same form before they are compared.
    rt().entry_pc = 0x00010000;
    mod_runtime_on_dispatch(0x80010000);
    EXPECT_EQ(ram(0x80012000, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_TRUE(dirty_ram_is_dirty(0x80012000));
    EXPECT_FALSE(dirty_ram_is_dirty(0x80014000)); // pages the plan does not touch stay compiled
}

TEST_F(MainExePatch, RefusalsLeaveRamAsItWasAndSayWhy) {
    struct Case {
        std::vector<ModResolution::Write> writes;
        std::string error;
    };
    // In the first case the write at 0x80010000 meets its guard, but RAM holds 0x14 where the
    // other expects 0x99, so neither is applied. In the second, two guards disagree about one
    // byte. In the third, the guard covers offsets 0 and 1 while the field sits at offset 3.
    const Case cases[] = {
        {{write(0x80010000, {0x10, 0x11}, {1, 2}), write(0x80010004, {0x99}, {3})}, "Expected-byte guard failed"},
        {{write(0x80010000, {0x10}, {1}), write(0x80010000, {0x11}, {2})}, "conflicting expected bytes at 0x80010000"},
        {{write(0x80010000, {0x10, 0x11}, {}, {{3, {0xEE}}})}, "mod write outside its guard at 0x80010003"},
    };
    for (const Case& c : cases) {
        plan(c.writes);
        testing::internal::CaptureStderr();
        mod_runtime_on_dispatch(0x80010000);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "vessik: guarded mod transaction rejected: " + c.error + "\n");
        // These eight bytes span the addresses named in the three cases, so a partly applied plan
        // would show up here.
        EXPECT_EQ(ram(0x80010000, 8), (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}));
        EXPECT_TRUE(rt().main_plan_applied); // not tried again
        // Nor after a state load: its guard was not met, so nothing is forced into RAM.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        mod_runtime_on_savestate_loaded();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out + testing::internal::GetCapturedStderr(), "") << c.error;
        EXPECT_EQ(ram(0x80010000, 8), (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}));
    }
}

TEST_F(MainExePatch, StateLoadWritesThePlanAgain) {
    plan({write(0x80010004, {0x14, 0x15}, {0xC4, 0xC5})});
    mod_runtime_on_dispatch(0x80010000);
    ASSERT_EQ(ram(0x80010004, 2), (std::vector<uint8_t>{0xC4, 0xC5}));
    // A state with the stock executable, and one with other bytes there: both get the replacement.
    for (uint8_t stale : {uint8_t(0x14), uint8_t(0x77)}) {
        // Only the first byte is made stale. The value 0x77 is neither stock nor patched and is
        // still overwritten, because this plan had already passed its guard at the entry point.
        psx_host_write_byte(0x80010004, stale);
        testing::internal::CaptureStdout();
        mod_runtime_on_savestate_loaded();
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "vessik: reapplied mod plan " + std::string(64, 'b') + " after savestate restore\n");
        EXPECT_EQ(ram(0x80010004, 2), (std::vector<uint8_t>{0xC4, 0xC5}));
    }
    // Loaded before the entry point ran: bytes that are neither stock nor patched refuse the plan.
    plan({write(0x80010004, {0xC4, 0xC5}, {0xD4, 0xD5})});
    // The new plan expects 0xC4, 0xC5, which is what the previous one left in RAM. Changing the
    // second byte breaks that guard, and the message names its address, 0x80010005.
    psx_host_write_byte(0x80010005, 0x00);
    testing::internal::CaptureStderr();
    mod_runtime_on_savestate_loaded();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("rejected after savestate restore at 0x80010005"),
              std::string::npos);
    // The flag stays false after this refusal, so the entry point can still try the plan once it
    // runs.
    EXPECT_FALSE(rt().main_plan_applied);
}

// The front end's notice of a restored machine state reaches the mod runtime.
TEST_F(MainExePatch, TheFrontEndsStateLoadedNoticeWritesThePlanAgain) {
    plan({write(0x80010004, {0x14, 0x15}, {0xC4, 0xC5})});
    mod_runtime_on_dispatch(0x80010000);
    ASSERT_EQ(ram(0x80010004, 2), (std::vector<uint8_t>{0xC4, 0xC5}));
    psx_host_write_byte(0x80010004, 0x14); // the loaded state holds the stock executable
    psx_host_write_byte(0x80010005, 0x15);
    testing::internal::CaptureStdout();
    // The call goes through the front end's hook and not the mod runtime's own function, so the
    // test covers the link between them.
    psx_frontend_on_savestate_loaded();
    const std::string out = testing::internal::GetCapturedStdout();
    // The text is searched for and not compared as a whole, since the front end may print lines of
    // its own.
    EXPECT_NE(out.find("vessik: reapplied mod plan " + std::string(64, 'b') + " after savestate restore\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(ram(0x80010004, 2), (std::vector<uint8_t>{0xC4, 0xC5}));
}

}  // namespace
