// Plan fingerprints and the save-state scope: the scope's refusals and texts (isolated plans, the
// fixed-immediates text), the session plan verification's texts, and the resource check.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "runtime/core/mod_immediate.h"
#include "runtime/mods/mod_netplay_plan.h"
#include "runtime/mods/mod_package.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_record.h"

namespace {

using VessikV4::ModPackage;
using VessikV4::ModResolution;
using VessikV4::RuntimeMods;

// Sixty-four lower-case digits, the form of a SHA-256 in hex, which the scope accepts as a plan
// fingerprint.
const std::string kPlanFp(64, 'a');

// The runtime record, the live-immediates flag and the agreed session fingerprint belong to the
// process, not to a test, so they are put back afterwards. Tests fill the record by hand with
// installed() and read the outcome through scope().
class PlanFingerprint : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override {
        reset();
        g_psx_mod_immediate_live = 0;
        VessikV4::mod_runtime_set_session_plan_fp("");
    }
    // Leaves g_psx_mod_immediate_live alone, so a test can call it halfway and go on with live
    // immediates.
    static void reset() {
        RuntimeMods& rt = VessikV4::mod_runtime_state();
        rt.manager = VessikV4::ModPackageManager(std::filesystem::path());
        rt.plan = {};
        rt.initialized = false;
        rt.plan_installed = false;
        rt.stock_disc_path.clear();
        rt.measured_digest.clear();
    }
    // An installed plan of one package with the given save compatibility.
    static RuntimeMods& installed(const std::string& compatibility, const std::string& fingerprint) {
        // Appends to the plan's packages without emptying them, so a second call in one test needs
        // reset() before it, or the plan would hold two packages.
        RuntimeMods& rt = VessikV4::mod_runtime_state();
        rt.initialized = true;
        rt.plan_installed = true;
        rt.plan.ok = true;
        rt.plan.fingerprint = fingerprint;
        auto p = std::make_shared<ModPackage>();
        p->id = "pkg";
        p->save_compatibility = compatibility;
        rt.plan.packages.push_back(p);
        return rt;
    }
    static std::pair<bool, std::string> scope(std::string* error_out = nullptr) {
        // Both texts start as "stale", so an expected empty scope proves that the call wrote it.
        // The pair carries the scope on success and the error on refusal, which lets one
        // comparison check both.
        std::string scope = "stale", error = "stale";
        const bool ok = VessikV4::mod_runtime_savestate_scope(&scope, &error);
        if (error_out) *error_out = error;
        return {ok, ok ? scope : error};
    }
};

TEST_F(PlanFingerprint, TheSaveStateScopeFollowsTheRuntimeAndItsPlan) {
    using Result = std::pair<bool, std::string>;
    EXPECT_EQ(scope(), (Result{true, ""})) << "no mods root: no scope";
    // The record is built up one step at a time: a root alone is refused for the catalog, and
    // initialisation without an installed plan is refused for the plan.
    VessikV4::mod_runtime_state().manager.root = "/mods";
    EXPECT_EQ(scope(), (Result{false, "Save-state mod catalog is unavailable"}));
    VessikV4::mod_runtime_state().initialized = true;
    EXPECT_EQ(scope(), (Result{false, "Save-state content plan has not been committed"}));

    reset();
    installed("shared", kPlanFp);
    EXPECT_EQ(scope(), (Result{true, ""})) << "shared save states: no scope whatever the mods";
    reset();
    installed("isolated", kPlanFp);
    EXPECT_EQ(scope(), (Result{true, kPlanFp}));
    reset();
    // The right length of 64, but the last digit is upper case, and that is enough for a refusal.
    installed("isolated", std::string(63, 'a') + "A");
    EXPECT_EQ(scope(), (Result{false, "Isolated save states require a verified content plan"}));
    reset();
    RuntimeMods& rt = installed("isolated", kPlanFp);
    // The fingerprint is the one accepted above and the resource has a 64-digit digest; its size
    // of 0 is what differs from a verified resource.
    rt.plan.resources.push_back({"pkg", "feat", "music", "m.bin", "", std::string(64, 'b'), nullptr, 0});
    EXPECT_EQ(scope(), (Result{false, "Isolated save states require a verified content plan"}));
}

TEST_F(PlanFingerprint, LiveImmediatesHashTheirSixtyFourSelectionsIntoTheScope) {
    // With immediates live even a shared plan gets a scope, where the previous test got an empty
    // one.
    g_psx_mod_immediate_live = 1;
    installed("shared", kPlanFp);
    // SHA-256 of "vessik/fixed-immediates/v1\n\n" and "0," 64 times (every site selects 0).
    EXPECT_EQ(scope().second, "c185255ab3ce7542e66f871ec962f15c2d61424c35b786ee59eb81ebc543afc0");
    reset();
    std::string ab;
    for (int i = 0; i < 32; ++i) ab += "ab";
    installed("isolated", ab);
    // The same with the isolated plan's fingerprint on the middle line.
    EXPECT_EQ(scope().second, "67e6e6e5313a67dc74d951f84435a575b6e46a81d7984e66cd59541f010b7590");
}

TEST_F(PlanFingerprint, TheSessionPlanVerificationNamesBothFingerprintsHostFirst) {
    std::string error;
    EXPECT_TRUE(VessikV4::mod_runtime_verify_session_plan_fp(&error)) << "nothing agreed: passes anywhere";

    // 16 + 48 = 64 digits. The message quotes the first 16 of a fingerprint, so none of the
    // padding may show up in it.
    const std::string host = "0123456789abcdef" + std::string(48, 'f');
    VessikV4::mod_runtime_set_session_plan_fp(host);
    EXPECT_FALSE(VessikV4::mod_runtime_verify_session_plan_fp(&error));
    EXPECT_EQ(error, "this machine resolves the session's mods differently from the host")
        << "no plan here: the bare sentence";

    // An initialised runtime without a selection resolves to the empty plan.
    RuntimeMods& rt = VessikV4::mod_runtime_state();
    rt.initialized = true;
    rt.game_id = "SLUS_000.00";
    // Computed from this record, so the expected message is built from it; the size is asserted
    // before substr() takes the first 16 digits.
    const std::string here = VessikV4::mod_runtime_plan_fingerprint_portable();
    ASSERT_EQ(here.size(), 64u);
    EXPECT_FALSE(VessikV4::mod_runtime_verify_session_plan_fp(&error));
    EXPECT_EQ(error, "this machine resolves the session's mods differently from the host (host 0123456789abcdef, here " +
                         here.substr(0, 16) + ")");
    VessikV4::mod_runtime_set_session_plan_fp(here);
    EXPECT_TRUE(VessikV4::mod_runtime_verify_session_plan_fp(&error));
}

TEST_F(PlanFingerprint, EveryResourceOfANetplayPlanNeedsASizeAndADigest) {
    ModResolution plan;
    plan.resources.push_back({"a", "f", "ok", "x", "", std::string(64, '1'), nullptr, 10});
    std::string error;
    EXPECT_TRUE(VessikV4::netplay_resources_verified(plan, &error));
    // Two bad entries with different faults: b/g has a full digest but size 0, c/h has a size but
    // 63 digits. The error names the first in list order, so c/h is reported once b/g is erased.
    plan.resources.push_back({"b", "g", "empty", "y", "", std::string(64, '1'), nullptr, 0});
    plan.resources.push_back({"c", "h", "short", "z", "", std::string(63, '1'), nullptr, 10});
    EXPECT_FALSE(VessikV4::netplay_resources_verified(plan, &error));
    EXPECT_EQ(error, "b/g: netplay requires a verified size and SHA-256 for resource empty");
    plan.resources.erase(plan.resources.begin() + 1);
    EXPECT_FALSE(VessikV4::netplay_resources_verified(plan, &error));
    EXPECT_EQ(error, "c/h: netplay requires a verified size and SHA-256 for resource short");
}

}  // namespace
