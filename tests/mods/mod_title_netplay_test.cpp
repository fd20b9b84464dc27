// A title netplay profile's shared settings and the identities peers compare, against digests of
// hand-written texts: from the player's own options, from a room's offer (options back to their
// defaults first), the offers the profile refuses, and the content identity.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>

#include "runtime/mods/mod_netplay_plan.h"
#include "runtime/mods/mod_netplay_profile.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_record.h"
#include "tests/mods/mod_store_fixture.h"

namespace {

// Checks how a title's netplay profile turns mod selections into the identities that peers
// compare. The fixture installs two packages, "set" with the shared options and "extra" with the
// content feature, selects both in the shared runtime state and points a profile at them.
// prepare_profile_settings resolves the options, from the player or from an offer, and gives the
// settings identity. prepare_profile_content adds the content packages of an offer, and
// title_content_identity joins the two parts into one hash. Teardown clears the registered profile
// and the runtime, which would otherwise carry over to later tests.
const VUDEdeNetplayContentFeature kContent[] = {{"extra", "c"}};

class TitleNetplayContent : public ::testing::Test {
protected:
    void SetUp() override {
        // Packages for game G on any disc.
        auto write = [&](const std::string& id, const std::string& body) {
            // write_package is no use here: its head ties the target to a disc hash of 64 a's,
            // which disc.bin does not have. Without disc_sha256 the game id alone decides.
            dir.write(std::filesystem::path("installed") / id / "1.0.0" / "manifest.toml",
                      "format_version = 14\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"" + id +
                          "\"\n[[target]]\ngame_id = \"G\"\n" + body);
        };
        // "c" starts off and "private" starts on, the reverse of what the content test expects
        // after an offer, so both have to be switched.
        write("extra", mod_store::feature("c", false) + mod_store::feature("private", true));
        write("set", mod_store::feature("rules", false) + mod_store::int_option("rules", "speed", 2) +
                         mod_store::int_option("rules", "laps", 3));
        std::string e;
        disc = dir.write("disc.bin", std::string(2048, 'd'));
        // The manifests must be on disk by now. No scan is called separately, and the selections
        // below need the packages to be known.
        ASSERT_TRUE(VessikV4::mod_runtime_initialize(dir.path(), "G", 0, disc, &e)) << e;
        VessikV4::RuntimeMods& rt = VessikV4::mod_runtime_state();
        ASSERT_TRUE(rt.manager.select_version("set", "1.0.0", &e)) << e;
        ASSERT_TRUE(rt.manager.select_version("extra", "1.0.0", &e)) << e;
        // 5 and 4 differ from the defaults 2 and 3, so an identity shows which source its options
        // came from. The feature "rules" itself stays off.
        ASSERT_TRUE(rt.manager.set_feature_option("set", "rules", "speed", "5", &e)) << e;
        ASSERT_TRUE(rt.manager.set_feature_option("set", "rules", "laps", "4", &e)) << e;
        profile.simulation_plugin = "sim";
        profile.version = "1";
        profile.settings_package = "set";
        profile.settings_feature = "rules";
        profile.content_features = kContent;
        profile.content_feature_count = 1;
    }
    void TearDown() override {
        mod_netplay_profile_clear_for_test();
        std::string e;
        VessikV4::mod_runtime_initialize(dir / "empty-mods", "", 0, {}, &e);
    }
    // Copies at most size - 1 characters and writes no terminator of its own for a longer text, so
    // `caps` must be zeroed before the first call. mod_count is both the next free index and the
    // count.
    static void add(PsxLobbyMatchCaps& caps, const char* id, const char* ver, const char* feats) {
        PsxLobbyModPkg& pkg = caps.mods[caps.mod_count++];
        std::strncpy(pkg.id, id, sizeof pkg.id - 1);
        std::strncpy(pkg.ver, ver, sizeof pkg.ver - 1);
        std::strncpy(pkg.feats, feats, sizeof pkg.feats - 1);
    }
    // With a count above 1 the same entry is repeated, which is enough to offer more packages than
    // the profile declares.
    static PsxLobbyMatchCaps offer(const char* id, const char* ver, const char* feats, int count = 1) {
        PsxLobbyMatchCaps caps{};
        caps.valid = 1;
        caps.mod_count = count;
        for (int i = 0; i < count; ++i) {
            std::strncpy(caps.mods[i].id, id, sizeof caps.mods[i].id - 1);
            std::strncpy(caps.mods[i].ver, ver, sizeof caps.mods[i].ver - 1);
            std::strncpy(caps.mods[i].feats, feats, sizeof caps.mods[i].feats - 1);
        }
        return caps;
    }

    TempDir dir;
    std::filesystem::path disc;
    VUDEdeNetplayProfile profile{};
};

TEST_F(TitleNetplayContent, TheSettingsIdentityCoversPackageVersionFeatureAndOptionsInOrder) {
    VessikV4::ModResolution resolution;
    std::string identity, e;
    // "psx-trusted-settings-v1\nset\n1.0.0\nrules\nlaps=4\nspeed=5\n": the player's own options.
    ASSERT_TRUE(VessikV4::prepare_profile_settings(profile, nullptr, resolution, identity, &e)) << e;
    // laps comes before speed although the manifest declares speed first and SetUp sets it first,
    // so neither order reaches the hash. Peers with equal options get equal text.
    EXPECT_EQ(identity, "d0b1e6c621f12aaa224fd72deec58de01409a0cd8312d1f22476dfda43e5c827");
    const VessikV4::ModSelection& entry = resolution.selections.at("set");
    EXPECT_EQ(entry.version, "1.0.0");
    // The profile switches its settings feature on in the resolution only; the manager still has
    // it off, as checked below.
    EXPECT_EQ(entry.features.at("rules").enabled, true);
    EXPECT_EQ(entry.features.at("rules").values.at("laps"), "4");
    EXPECT_FALSE(VessikV4::mod_runtime_state().manager.feature_enabled("set", "rules")) << "the player's selection is untouched";

    // "...\nlaps=3\nspeed=7\n": an offer's options over the declared defaults.
    const PsxLobbyMatchCaps caps = offer("set", "1.0.0", "rules=speed~7");
    ASSERT_TRUE(VessikV4::prepare_profile_settings(profile, &caps, resolution, identity, &e)) << e;
    EXPECT_EQ(identity, "e92d1e6a1919b283da4143a45fac2dc45ae8fb119a55a289a80f44b7c5de8ee6");

    VUDEdeNetplayProfile no_settings = profile;
    // A profile without a settings package succeeds and ignores the offer. `identity` still holds
    // the digest from above, so the empty string shows that the call overwrites it.
    no_settings.settings_package = nullptr;
    ASSERT_TRUE(VessikV4::prepare_profile_settings(no_settings, &caps, resolution, identity, &e));
    EXPECT_EQ(identity, "");
}

TEST_F(TitleNetplayContent, OffersOutsideTheDeclaredSettingsAreRefused) {
    // Each offer departs from an acceptable one in a single point: package, version, number of
    // packages, a second feature, another feature, or an option without its ~value.
    const struct {
        PsxLobbyMatchCaps caps;
        const char* error;
    } cases[] = {
        {offer("other", "1.0.0", "rules"), "Title netplay profile accepts only its declared settings package"},
        {offer("set", "2.0.0", "rules"), "Title netplay profile accepts only its declared settings package"},
        {offer("set", "1.0.0", "rules", 2), "Title netplay profile accepts only its declared settings package"},
        {offer("set", "1.0.0", "rules,extra"), "Title netplay profile accepts only its declared settings feature"},
        {offer("set", "1.0.0", "other=speed~1"), "Title netplay profile accepts only its declared settings feature"},
        {offer("set", "1.0.0", "rules=speed"), "set/rules: malformed option in netplay mod plan"},
    };
    for (const auto& c : cases) {
        VessikV4::ModResolution resolution;
        std::string identity, e;
        EXPECT_FALSE(VessikV4::prepare_profile_settings(profile, &c.caps, resolution, identity, &e)) << c.error;
        EXPECT_EQ(e, c.error);
    }
    // Without an offer the profile itself is still checked against the installed package, so a
    // feature that "set" does not declare is an error.
    VUDEdeNetplayProfile missing = profile;
    missing.settings_feature = "absent";
    VessikV4::ModResolution resolution;
    std::string identity, e;
    EXPECT_FALSE(VessikV4::prepare_profile_settings(missing, nullptr, resolution, identity, &e));
    EXPECT_EQ(e, "Title netplay settings feature is not installed");
}

TEST_F(TitleNetplayContent, TheContentIdentityHashesSettingsAndContentFingerprint) {
    const std::string settings(64, 'a');
    // "psx-trusted-profile-content-v1\n" + settings + "\n" + content, no final line feed.
    EXPECT_EQ(VessikV4::title_content_identity(settings, std::string(64, 'b')),
              "c8fb7d4e23d7fff801342a6f8a3e999317bdc2240a37adf032ff2266daae1c1a");
    // With no content the settings identity is returned as it is, not hashed again.
    EXPECT_EQ(VessikV4::title_content_identity(settings, ""), settings);
}

TEST_F(TitleNetplayContent, ARoomsContentModsAreCheckedAgainstTheDeclaredContentFeatures) {
    // Holds only because TearDown clears the registration; a profile left by another test would
    // show up here.
    ASSERT_EQ(psx_mod_netplay_profile(), nullptr);
    // The prepare functions are handed the profile, but the fingerprint call at the end takes only
    // the offer and the disc and needs a registered one.
    ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1);
    auto with = [](std::initializer_list<std::array<const char*, 3>> mods) {
        PsxLobbyMatchCaps caps{};
        caps.valid = 1;
        for (const auto& m : mods) add(caps, m[0], m[1], m[2]);
        return caps;
    };
    // An offer with no mods at all and one that has content but lacks the settings package fail
    // with different messages, so the two cases stay apart.
    const struct {
        PsxLobbyMatchCaps caps;
        const char* error;
    } cases[] = {
        {with({}), "Title netplay settings offer is missing or invalid"},
        {with({{"set", "1.0.0", "rules"}, {"set", "1.0.0", "rules"}}), "Title netplay offer repeats its settings package"},
        {with({{"set", "1.0.0", "rules"}, {"extra", "1.0.0", "c"}, {"extra", "1.0.0", "c"}}),
         "Title netplay offer repeats content package extra"},
        {with({{"set", "1.0.0", "rules"}, {"extra", "", "c"}}), "Title netplay content requires a version and declared features"},
        {with({{"set", "1.0.0", "rules"}, {"extra", "1.0.0", "c,private"}}),
         "extra/private: feature is not declared for this title's netplay"},
        {with({{"extra", "1.0.0", "c"}}), "Title netplay settings offer is missing"},
    };
    for (const auto& c : cases) {
        VessikV4::ModResolution resolution;
        std::string settings, content, e;
        std::optional<VessikV4::ModPackageManager> selection;
        EXPECT_FALSE(VessikV4::prepare_profile_content(profile, &c.caps, disc, resolution, settings, content, selection, &e));
        EXPECT_EQ(e, c.error);
    }

    // The content package mirrored, its undeclared feature switched off, the plan verified.
    const PsxLobbyMatchCaps caps = with({{"set", "1.0.0", "rules"}, {"extra", "1.0.0", "c"}});
    VessikV4::ModResolution resolution;
    std::string settings, content, e;
    std::optional<VessikV4::ModPackageManager> selection;
    ASSERT_TRUE(VessikV4::prepare_profile_content(profile, &caps, disc, resolution, settings, content, selection, &e)) << e;
    ASSERT_TRUE(selection.has_value());
    EXPECT_TRUE(selection->feature_enabled("extra", "c"));
    EXPECT_FALSE(selection->feature_enabled("extra", "private"));
    EXPECT_TRUE(resolution.ok);
    EXPECT_EQ(content, VessikV4::title_content_identity(settings, resolution.fingerprint));
    // Empty content would give back the settings identity, so this also shows that the resolution
    // has a fingerprint.
    EXPECT_NE(content, settings);
    EXPECT_EQ(resolution.selections.count("set"), 1u);
    std::string identity;
    // The single call must reach the same identity as the steps above, or peers that take
    // different paths would not match.
    ASSERT_TRUE(VessikV4::mod_runtime_netplay_profile_content_fingerprint(caps, disc, identity, &e)) << e;
    EXPECT_EQ(identity, content);
}

}  // namespace
