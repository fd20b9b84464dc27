// The own view of a netplay session: which features qualify, the flags start-up and the lobby read,
// the own-features commit's fallback to a session without mods, and clearing the session plan.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/mods/mod_netplay_plan.h"
#include "runtime/mods/mod_package.h"
#include "runtime/mods/mod_runtime_record.h"

namespace {

using VessikV4::ModResolution;
using VessikV4::RuntimeMods;
using Keys = std::vector<std::string>;

// The id is built from package and feature, so two plugins of one feature share it. local_view and
// input are the two classes the tests tell apart.
ModResolution::Plugin plugin(const std::string& package, const std::string& feature, bool local_view,
                             bool input = false) {
    ModResolution::Plugin p;
    p.id = package + "." + feature;
    p.package = package;
    p.feature = feature;
    p.local_view = local_view;
    p.input = input;
    return p;
}

// Fills in the owner alone, which is what decides here whether a feature counts as writing
// something.
ModResolution::Write write(const std::string& package, const std::string& feature) {
    ModResolution::Write w;
    w.package = package;
    w.feature = feature;
    return w;
}

class OwnViewFeatures : public ::testing::Test {
protected:
    // The runtime state outlives the test. A test must itself set any field it relies on that is
    // not reset here.
    void TearDown() override {
        RuntimeMods& rt = VessikV4::mod_runtime_state();
        rt.plan = {};
        rt.initialized = false;
        rt.plan_installed = false;
        rt.netplay_own_features = false;
        rt.manager = VessikV4::ModPackageManager(std::filesystem::path());
    }
};

TEST_F(OwnViewFeatures, FeaturesQualifyWhenEveryPluginHasAClassAndNothingIsWritten) {
    const struct {
        const char* what;
        ModResolution plan;
        // Expected keys have the form package/feature, sorted and without repeats.
        Keys expected;
    } cases[] = {
        {"classed plugins only", [] {
             ModResolution r;
             // Either class is enough: hud/big has one plugin with local_view and one with input,
             // and appears once. aa/x comes first although its plugin is listed last.
             r.plugins = {plugin("hud", "big", true), plugin("hud", "big", false, true), plugin("aa", "x", true)};
             return r;
         }(), Keys{"aa/x", "hud/big"}},
        {"one plugin without a class", [] {
             ModResolution r;
             // The second plugin has neither class, and that one is enough to rule out the whole
             // feature.
             r.plugins = {plugin("hud", "big", true), plugin("hud", "big", false)};
             return r;
         }(), Keys{}},
        {"a main-executable write", [] {
             ModResolution r;
             r.plugins = {plugin("hud", "big", true), plugin("hud", "small", true)};
             // The write counts against the feature that owns it, so hud/small from the same
             // package still qualifies.
             r.writes = {write("hud", "big")};
             return r;
         }(), Keys{"hud/small"}},
        {"a disc overlay", [] {
             ModResolution r;
             r.plugins = {plugin("hud", "big", true)};
             // An overlay weighs like a write: the feature's only plugin has a class, and it is
             // still left out.
             r.overlays.push_back({});
             r.overlays.back().package = "hud";
             r.overlays.back().feature = "big";
             return r;
         }(), Keys{}},
        {"a derived disc of the package", [] {
             ModResolution r;
             r.plugins = {plugin("hud", "big", true), plugin("hud", "small", true), plugin("other", "f", true)};
             r.derived_discs.push_back({});
             // Only a package is named, so both features of hud drop out, while other/f is
             // unaffected.
             r.derived_discs.back().package = "hud";
             return r;
         }(), Keys{"other/f"}},
    };
    for (const auto& c : cases) EXPECT_EQ(VessikV4::mod_runtime_netplay_view_features(c.plan), c.expected) << c.what;
}


TEST_F(OwnViewFeatures, TheFlagsFollowTheOwnFeaturesPlan) {
    RuntimeMods& rt = VessikV4::mod_runtime_state();
    // Both plan.ok and netplay_own_features must be set before a flag can be true. Each is toggled
    // here while the plugins stay in the plan.
    rt.plan.ok = true;
    rt.plan.plugins = {plugin("hud", "big", true)};
    EXPECT_FALSE(VessikV4::mod_runtime_netplay_view_active()) << "an ordinary plan";
    rt.netplay_own_features = true;
    EXPECT_TRUE(VessikV4::mod_runtime_netplay_view_active());
    EXPECT_FALSE(VessikV4::mod_runtime_netplay_input_active());
    // The hud plugin is local_view only, so the input flag needs this second plugin, which has the
    // input class.
    rt.plan.plugins.push_back(plugin("pad", "turbo", false, true));
    EXPECT_TRUE(VessikV4::mod_runtime_netplay_input_active());
    rt.plan.ok = false;
    EXPECT_FALSE(VessikV4::mod_runtime_netplay_input_active());
    EXPECT_FALSE(VessikV4::mod_runtime_netplay_view_active());

    VessikV4::mod_runtime_set_netplay_lobby_view(true);
    VessikV4::mod_runtime_set_netplay_content_negotiation(true);
    EXPECT_TRUE(VessikV4::mod_runtime_netplay_lobby_view());
    EXPECT_TRUE(VessikV4::mod_runtime_netplay_content_negotiation());
    // These two switches live outside the test and TearDown does not touch them, so they are put
    // back here.
    VessikV4::mod_runtime_set_netplay_lobby_view(false);
    VessikV4::mod_runtime_set_netplay_content_negotiation(false);
    EXPECT_FALSE(VessikV4::mod_runtime_local_feature_enabled("hud", "big")) << "not initialised";
}

TEST_F(OwnViewFeatures, WithoutOwnViewFeaturesTheSessionRunsWithoutMods) {
    RuntimeMods& rt = VessikV4::mod_runtime_state();
    // Sets up a session that already had an own-features plan. The manager holds no packages, so
    // the commit finds no feature that qualifies and has to fall back.
    rt.initialized = true;
    rt.game_id = "G";
    rt.plan.ok = true;
    rt.plan.fingerprint = std::string(64, 'c');
    rt.netplay_own_features = true;
    rt.measured_digest = "d";
    rt.stock_disc_path = "/no/disc.iso";
    // The second round begins with what the first one left, where the plan is already cleared, and
    // must print the same line and end in the same state.
    for (bool host_only : {false, true}) {
        std::string error = "stale";
        ::testing::internal::CaptureStdout();
        VessikV4::commit_netplay_own_features("/no/disc.iso", &error, host_only);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, "vessik: mods cleared for netplay (vanilla session)\n") << host_only;
        EXPECT_FALSE(rt.plan.ok);
        EXPECT_TRUE(rt.plan_installed) << "the empty plan counts as installed";
        EXPECT_FALSE(rt.netplay_own_features);
    }
}

TEST_F(OwnViewFeatures, ClearingTheSessionPlanKeepsThePlayersSelection) {
    RuntimeMods& rt = VessikV4::mod_runtime_state();
    rt.initialized = true;
    rt.plan.ok = true;
    rt.last_resolution.ok = true;
    rt.effective_disc_path = "derived.bin";
    // Creates the entry just by naming it; no package hud is installed. It stands for the player's
    // choice, which must survive the clearing.
    rt.manager.selections["hud"].enabled = true;
    // What the player's own plan did to the disc: a patch indexed by its sector, an appended extent.
    VessikV4::ModResolution::Write write;
    write.target = VessikV4::ModPatchTarget::disc_raw;
    // A raw CD sector has 2352 bytes, so this is byte 47040, the start of sector 20.
    write.address = 2352u * 20u;
    write.expected = {1};
    write.replace = {2};
    rt.plan.writes = {write};
    VessikV4::build_disc_index(rt);
    // Makes sure there is an index to lose; otherwise the check for empty indexes below would pass
    // without proving anything.
    ASSERT_FALSE(rt.raw_write_index.empty());
    // The extent starts at 400, which is also the stock_sector_count set below, so it lies
    // directly behind the stock disc.
    rt.disc_extents.push_back({400, 2, nullptr});
    rt.disc_byte_patches.push_back({16, {9}});
    rt.disc_buffers.push_back({1, 2});
    rt.stock_sector_count = 400;
    rt.disc_patches_enabled = true;
    rt.disc_overlay_disabled = true;
    // Old text in error must be emptied by a call that succeeds.
    std::string error = "stale";
    VessikV4::clear_session_plan(&error);
    EXPECT_TRUE(error.empty());
    EXPECT_FALSE(rt.plan.ok);
    EXPECT_FALSE(rt.last_resolution.ok);
    EXPECT_TRUE(rt.plan_installed);
    EXPECT_TRUE(rt.effective_disc_path.empty());
    // at() throws if the entry is gone, whereas operator[] would quietly create a new one.
    EXPECT_TRUE(rt.manager.selections.at("hud").enabled);
    // The empty plan has no writes: no index may still point into the old plan's list.
    EXPECT_TRUE(rt.raw_write_index.empty() && rt.user_write_index.empty());
    EXPECT_TRUE(rt.raw_overlay_index.empty() && rt.user_overlay_index.empty());
    EXPECT_TRUE(rt.disc_extents.empty() && rt.disc_byte_patches.empty() && rt.disc_buffers.empty());
    EXPECT_TRUE(rt.cdda_tracks.empty());
    EXPECT_EQ(rt.stock_sector_count, 0u);
    EXPECT_FALSE(rt.disc_patches_enabled);
    EXPECT_FALSE(rt.disc_overlay_disabled);
}

}  // namespace
