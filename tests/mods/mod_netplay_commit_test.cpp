// The netplay mod commits over a real mods root: the direct commit and its portable fingerprint,
// the lobby commit of a room's offer (its failures put the selection and the session fingerprint
// back), an offer without packages, and the end of netplay restoring the first saved selection.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "runtime/mods/mod_netplay_plan.h"
#include "runtime/mods/mod_netplay_profile.h"
#include "runtime/mods/mod_registry.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_record.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using VessikV4::RuntimeMods;

// The body lands after the [[target]] table, so it has to open with a table header of its own; a
// bare key there would become part of the target. The game id "G" matches the one SetUp gives the
// runtime.
std::string manifest(const std::string& id, const std::string& body) {
    return "format_version = 14\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"" + id +
           "\"\n[[target]]\ngame_id = \"G\"\n" + body;
}

// The runtime state reached through rt() is shared by the whole process, so each test starts from
// a known selection (package p with f on and g off) and TearDown has to undo whatever the test
// left there.
class NetplayModCommit : public ::testing::Test {
protected:
    void SetUp() override {
        disc = dir.write("disc.bin", std::string(4096, 'd'));
        dir.write("mods/installed/p/1.0.0/manifest.toml",
                  manifest("p", "[[feature]]\nid = \"f\"\nname = \"F\"\n[[feature]]\nid = \"g\"\nname = \"G\"\n"));
        std::string e;
        ASSERT_TRUE(VessikV4::mod_runtime_initialize(dir / "mods", "G", 0, disc, &e)) << e;
        ASSERT_TRUE(rt().manager.select_version("p", "1.0.0", &e)) << e;
        // Only f is switched on. With g left off, a restored selection (f on, g off) can be told
        // apart from the offered one (f off, g on).
        ASSERT_TRUE(rt().manager.set_feature_enabled("p", "f", true, &e)) << e;
    }
    void TearDown() override {
        // The tests register the addresses of their own local caps, which are out of scope by now,
        // so the offer is withdrawn before anything else runs.
        psx_lobby_set_local_match_caps(nullptr);
        VessikV4::mod_runtime_end_netplay();
        mod_netplay_profile_clear_for_test();
        VessikV4::mod_runtime_set_session_plan_fp("");
        std::string e;
        // Moves the runtime off the temporary mods root, since dir is destroyed right after this.
        // The result is not checked.
        VessikV4::mod_runtime_initialize(dir / "empty-mods", "", 0, {}, &e);
    }
    static RuntimeMods& rt() { return VessikV4::mod_runtime_state(); }
    // The struct starts zeroed and each copy stops one byte short, so every string stays
    // terminated and an overlong one is cut silently. A null id leaves mod_count at 0, which makes
    // an offer without packages.
    static PsxLobbyMatchCaps offer(const char* id, const char* feats, const std::string& fp) {
        PsxLobbyMatchCaps caps{};
        caps.valid = 1;
        std::strncpy(caps.mod_plan_fp, fp.c_str(), sizeof caps.mod_plan_fp - 1);
        if (id) {
            caps.mod_count = 1;
            std::strncpy(caps.mods[0].id, id, sizeof caps.mods[0].id - 1);
            std::strncpy(caps.mods[0].feats, feats, sizeof caps.mods[0].feats - 1);
        }
        return caps;
    }
    // Both helpers read the live manager, not the copy saved for the end of netplay.
    bool f_on() const { return rt().manager.feature_enabled("p", "f"); }
    bool g_on() const { return rt().manager.feature_enabled("p", "g"); }

    TempDir dir;
    fs::path disc;
};

TEST_F(NetplayModCommit, TheDirectCommitAgreesOnThePortableFingerprintAndTheEndRestoresTheFirstSelection) {
    std::string e;
    ASSERT_TRUE(VessikV4::mod_runtime_commit_for_direct_netplay(disc, &e)) << e;
    const std::string fp = VessikV4::mod_runtime_session_plan_fp();
    EXPECT_EQ(fp.size(), 64u);
    EXPECT_EQ(fp, rt().plan.fingerprint);
    ASSERT_TRUE(rt().offline_manager_before_netplay.has_value());

    // A second commit (a rematch) keeps the selection the first one saved.
    ASSERT_TRUE(rt().manager.set_feature_enabled("p", "g", true, &e)) << e;
    ASSERT_TRUE(VessikV4::mod_runtime_commit_for_direct_netplay(disc, &e)) << e;
    // Had the second commit saved again, the copy would hold g on, and the end of netplay would
    // bring back f and g instead of f alone.
    EXPECT_FALSE(rt().offline_manager_before_netplay->feature_enabled("p", "g"));

    VessikV4::mod_runtime_end_netplay();
    EXPECT_TRUE(f_on());
    EXPECT_FALSE(g_on()) << "the first saved selection is back";
    EXPECT_FALSE(rt().offline_manager_before_netplay.has_value());
    EXPECT_TRUE(VessikV4::mod_runtime_session_plan_fp().empty());
    EXPECT_FALSE(rt().plan.ok) << "no plan until the next launch commit";
    // The last resolution outlives the plan: ending netplay resets plan.ok but leaves this result
    // as it was.
    EXPECT_TRUE(rt().last_resolution.ok);

    // Without a saved selection the end of netplay changes nothing.
    rt().plan.ok = true;
    // plan.ok was set by hand as a marker. The saved selection is already gone, so a second end
    // must return without resetting it.
    VessikV4::mod_runtime_end_netplay();
    EXPECT_TRUE(rt().plan.ok);
}

TEST_F(NetplayModCommit, AFailedLobbyCommitPutsTheSelectionAndTheSessionFingerprintBack) {
    // A non-empty marker, so that putting the old value back can be told from merely clearing it.
    VessikV4::mod_runtime_set_session_plan_fp("earlier");
    // The cases fail at different points: a package that is not installed, an installed one whose
    // plan differs from the offered fingerprint, and a package offered with no fingerprint. The
    // second message shows only the first 16 of the 64 offered characters.
    const struct {
        PsxLobbyMatchCaps caps;
        const char* error_start;
    } cases[] = {
        {offer("absent", "", std::string(64, '1')), "absent is not installed"},
        {offer("p", "g", std::string(64, '1')),
         "this machine resolves the session's mods differently from the host (host 1111111111111111, here "},
        {offer("p", "g", ""), "Netplay mod plan is missing its fingerprint."},
    };
    for (const auto& c : cases) {
        psx_lobby_set_local_match_caps(&c.caps);
        std::string e;
        EXPECT_FALSE(VessikV4::mod_runtime_commit_for_netplay(disc, &e));
        // Only the start is compared, because the mismatch message goes on with this machine's own
        // fingerprint.
        EXPECT_EQ(e.rfind(c.error_start, 0), 0u) << e;
        EXPECT_TRUE(f_on()) << c.error_start;
        EXPECT_FALSE(g_on()) << c.error_start;
        EXPECT_EQ(VessikV4::mod_runtime_session_plan_fp(), "earlier") << c.error_start;
        // A copy left behind here would count as the first saved selection, and a later successful
        // commit would keep it instead of saving the current one.
        EXPECT_FALSE(rt().offline_manager_before_netplay.has_value());
    }
}

TEST_F(NetplayModCommit, ALobbyCommitOfTheHostsOwnPlanRunsItAndAnEmptyOfferRunsWithoutMods) {
    // The host's plan: feature g alone.
    VessikV4::ModPackageManager host = rt().manager;
    std::string e;
    // These switches change the copy only; the live manager still has f on and g off when the
    // commit starts.
    ASSERT_TRUE(host.set_feature_enabled("p", "f", false, &e) && host.set_feature_enabled("p", "g", true, &e)) << e;
    // The disc measured, as the host's machine measured its own.
    ASSERT_EQ(VessikV4::mod_runtime_plan_fingerprint_portable(disc, nullptr).size(), 64u);
    // Takes the disc digests from the shared runtime, where the measuring call above leaves them,
    // so that call has to come first. With the same digests and features, the commit below arrives
    // at the same fingerprint.
    const VessikV4::ModResolution mirrored = host.resolve("G", rt().disc_sha256, rt().measured_digest, false);

    const PsxLobbyMatchCaps caps = offer("p", "g", mirrored.fingerprint);
    psx_lobby_set_local_match_caps(&caps);
    ASSERT_TRUE(VessikV4::mod_runtime_commit_for_netplay(disc, &e)) << e;
    // The offered features replace the local ones rather than adding to them: f was on here but is
    // not in the offer, so it goes off.
    EXPECT_FALSE(f_on());
    EXPECT_TRUE(g_on());
    EXPECT_EQ(rt().plan.fingerprint, mirrored.fingerprint);
    EXPECT_EQ(VessikV4::mod_runtime_session_plan_fp(), mirrored.fingerprint);
    ASSERT_TRUE(rt().offline_manager_before_netplay.has_value());
    VessikV4::mod_runtime_end_netplay();
    EXPECT_TRUE(f_on());
    EXPECT_FALSE(g_on());

    // The fingerprint is empty as in the failing case of the previous test, but with no package
    // offered the commit succeeds.
    const PsxLobbyMatchCaps empty = offer(nullptr, "", "");
    psx_lobby_set_local_match_caps(&empty);
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(VessikV4::mod_runtime_commit_for_netplay(disc, &e));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "vessik: mods cleared for netplay (vanilla session)\n");
    EXPECT_TRUE(VessikV4::mod_runtime_session_plan_fp().empty());
    // A successful commit can leave no plan, so the return value, not plan.ok, tells whether the
    // commit worked.
    EXPECT_FALSE(rt().plan.ok);
}

// Does nothing, since the test needs only a registered plugin id.
void simulation_activated(void) {}

TEST_F(NetplayModCommit, ATitleProfileWithOnlyASimulationPluginCommitsItsVersionAsThePlan) {
    // Static, so the registered profile outlives the test body until TearDown clears the
    // registration.
    static VUDEdeNetplayProfile profile{};
    profile.simulation_plugin = "test.title-sim";
    profile.version = "title-v7";
    ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1);
    std::string e;
    // Has to run before the plugin is registered below: the profile already names it, and the
    // commit fails without leaving a plan.
    EXPECT_FALSE(VessikV4::mod_runtime_commit_netplay(disc, &e));
    EXPECT_EQ(e, "Title netplay simulation plugin is not registered");
    EXPECT_FALSE(rt().plan.ok);

    ASSERT_TRUE(VessikV4::mod_register_activation_plugin("test.title-sim", simulation_activated));
    VessikV4::mod_runtime_set_session_plan_fp("");
    ::testing::internal::CaptureStdout();
    // The result is held until the capture has ended, because a failing ASSERT returns at once and
    // would leave stdout captured.
    const bool ok = VessikV4::mod_runtime_commit_netplay(disc, &e);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok) << e;
    EXPECT_EQ(out, "vessik: title netplay profile title-v7 (test.title-sim)\n");
    // The plan takes the profile's version string as it stands, not a 64-character fingerprint.
    // The session fingerprint stays empty all the same.
    EXPECT_EQ(rt().plan.fingerprint, "title-v7");
    ASSERT_EQ(rt().plan.plugins.size(), 1u);
    EXPECT_EQ(rt().plan.plugins[0].id, "test.title-sim");
    EXPECT_TRUE(VessikV4::mod_runtime_session_plan_fp().empty());
    EXPECT_EQ(psx_mod_netplay_is_active(), 1);

    // A room offering packages to a profile without settings or loading is refused.
    PsxLobbyMatchCaps caps = offer("p", "f", std::string(64, '1'));
    psx_lobby_set_local_match_caps(&caps);
    // Package p is installed and f is on here, yet the offer is refused with the profile's own
    // error, not the fingerprint mismatch.
    EXPECT_FALSE(VessikV4::mod_runtime_commit_for_netplay(disc, &e));
    EXPECT_EQ(e, "Title netplay profile does not accept package mod plans");

    VessikV4::mod_runtime_end_netplay();
    EXPECT_EQ(psx_mod_netplay_is_active(), 0);
}

}  // namespace
