// The title netplay profile: registration checks, session state, session id and content identity.
#include <gtest/gtest.h>

#include <string>

#include "runtime/mods/mod_netplay_profile.h"

namespace {

// The registered profile, the catalogue and the session choices are process-wide state. Clearing
// on both sides of a test keeps them from leaking into the next one, and drops the pointer to a
// profile that may be about to go out of scope.
class TitleNetplayProfile : public ::testing::Test {
protected:
    void SetUp() override { mod_netplay_profile_clear_for_test(); }
    void TearDown() override { mod_netplay_profile_clear_for_test(); }

    // Fields not set here are null or zero. The "plain" row registers this profile unchanged, so a
    // refusal in another row is due to that row's edit.
    static VUDEdeNetplayProfile base() {
        VUDEdeNetplayProfile p{};
        p.simulation_plugin = "wkrt.sim";
        p.version = "1.0";
        p.rollback = 1;
        p.savestates = 1;
        return p;
    }
    static std::string identity(const char* base_id = "") {
        // 64 hex digits and the terminator. The text put in beforehand makes a call that reports
        // success without writing show up as a wrong identity.
        char out[65] = "unset";
        EXPECT_EQ(psx_mod_netplay_content_identity(base_id, out), 1);
        return out;
    }
};

// Profiles refer to these arrays by pointer, so they live at namespace scope. The second one names
// the same package the tests use as settings_package, which is what gets it refused.
const VUDEdeNetplayContentFeature kFeatures[] = {{"wkrt.tracks", "night"}};
const VUDEdeNetplayContentFeature kSettingsFeature[] = {{"wkrt.settings", "night"}};
// The tests tell these two apart by address and do not call them.
int catalogue_a(const VUDEdeHostProfileQuery*, VUDEdeHostRuleList*) { return 1; }
int catalogue_b(const VUDEdeHostProfileQuery*, VUDEdeHostRuleList*) { return 1; }

TEST_F(TitleNetplayProfile, RegistrationChecks) {
    // The longest version accepted and the first one refused. They are declared outside the loop
    // because an edited profile holds their c_str() pointers.
    const std::string v63(63, 'v'), v64(64, 'v');
    struct Case {
        const char* what;
        // A plain function pointer takes only lambdas without captures, so the two version strings
        // come in as arguments.
        void (*edit)(VUDEdeNetplayProfile&, const std::string&, const std::string&);
        int ok;
    } cases[] = {
        {"plain", [](VUDEdeNetplayProfile&, const std::string&, const std::string&) {}, 1},
        {"version of 63", [](VUDEdeNetplayProfile& p, const std::string& a, const std::string&) { p.version = a.c_str(); }, 1},
        {"version of 64", [](VUDEdeNetplayProfile& p, const std::string&, const std::string& b) { p.version = b.c_str(); }, 0},
        {"empty version", [](VUDEdeNetplayProfile& p, const std::string&, const std::string&) { p.version = ""; }, 0},
        {"no plugin", [](VUDEdeNetplayProfile& p, const std::string&, const std::string&) { p.simulation_plugin = nullptr; }, 0},
        {"aspects 7", [](VUDEdeNetplayProfile& p, const std::string&, const std::string&) { p.aspects = 7; }, 1},
        {"aspects 8", [](VUDEdeNetplayProfile& p, const std::string&, const std::string&) { p.aspects = 8; }, 0},
        {"empty renderer plugin", [](VUDEdeNetplayProfile& p, const std::string&, const std::string&) { p.renderer_plugin = ""; }, 0},
        {"settings package alone",
         [](VUDEdeNetplayProfile& p, const std::string&, const std::string&) { p.settings_package = "wkrt.settings"; }, 0},
        {"loading and settings",
         [](VUDEdeNetplayProfile& p, const std::string&, const std::string&) {
             // Both groups are complete here, and each is accepted alone: loading in the next row,
             // settings in the ContentFeatures test. It is the combination that is refused.
             p.settings_package = "wkrt.settings";
             p.settings_feature = "shared";
             p.loading_package = "wkrt.loading";
             p.loading_feature = "fast";
             p.loading_plugin = "wkrt.loader";
         },
         0},
        {"loading complete",
         [](VUDEdeNetplayProfile& p, const std::string&, const std::string&) {
             // Package, feature and plugin belong together; the row after this one sets the plugin
             // alone and is refused.
             p.loading_package = "wkrt.loading";
             p.loading_feature = "fast";
             p.loading_plugin = "wkrt.loader";
         },
         1},
        {"loading plugin without package",
         [](VUDEdeNetplayProfile& p, const std::string&, const std::string&) { p.loading_plugin = "wkrt.loader"; }, 0},
        {"renderer option without plugin",
         [](VUDEdeNetplayProfile& p, const std::string&, const std::string&) {
             // The settings pair is in order, which leaves the option without a renderer_plugin as
             // the reason for the refusal.
             p.settings_package = "wkrt.settings";
             p.settings_feature = "shared";
             p.renderer_option = "aspect";
             p.renderer_option_value = "wide";
         },
         0},
        {"content features without settings",
         [](VUDEdeNetplayProfile& p, const std::string&, const std::string&) {
             // The same list is accepted in the ContentFeatures test, where a settings package and
             // feature go with it.
             p.content_features = kFeatures;
             p.content_feature_count = 1;
         },
         0},
        {"content feature of the settings package",
         [](VUDEdeNetplayProfile& p, const std::string&, const std::string&) {
             // This differs from an accepted profile just in the package the list names: a content
             // feature may not come from the settings package itself.
             p.settings_package = "wkrt.settings";
             p.settings_feature = "shared";
             p.content_features = kSettingsFeature;
             p.content_feature_count = 1;
         },
         0},
        {"count without list",
         [](VUDEdeNetplayProfile& p, const std::string&, const std::string&) { p.content_feature_count = 1; }, 0},
    };
    for (const Case& c : cases) {
        // Needed in each round: a profile that is still registered would make the next one fail
        // whatever its fields, and the pointer kept from the last round refers to a p that no
        // longer exists.
        mod_netplay_profile_clear_for_test();
        VUDEdeNetplayProfile p = base();
        c.edit(p, v63, v64);
        EXPECT_EQ(psx_mod_register_netplay_profile(&p), c.ok) << c.what;
        // Checks both directions: an accepted profile is held by address, not copied, and a
        // refused one must leave no pointer behind.
        EXPECT_EQ(psx_mod_netplay_profile() == &p, c.ok == 1) << c.what;
    }
    // Without this the null profile could be refused merely because another is registered.
    mod_netplay_profile_clear_for_test();
    EXPECT_EQ(psx_mod_register_netplay_profile(nullptr), 0);
}

TEST_F(TitleNetplayProfile, OneProfileAndOneCatalogue) {
    // Static because the registration keeps the address. Both have the same contents, so the
    // refusal of second shows that profiles are told apart by pointer; registering first again is
    // accepted.
    static const VUDEdeNetplayProfile first = base(), second = base();
    EXPECT_EQ(psx_mod_register_netplay_profile(&first), 1);
    EXPECT_EQ(psx_mod_register_netplay_profile(&first), 1);
    EXPECT_EQ(psx_mod_register_netplay_profile(&second), 0);
    EXPECT_EQ(psx_mod_netplay_profile(), &first);
    // The argument is a fallback: with a profile its own version wins, and without one, as at the
    // end of this test, the caller's text comes back.
    EXPECT_STREQ(psx_mod_netplay_version("lobby"), "1.0");

    // Catalogues follow the same rule as profiles: null is refused, the same pointer may be
    // repeated, a different one may not replace it.
    EXPECT_EQ(psx_mod_register_vanilla_host_profiles(nullptr), 0);
    EXPECT_EQ(psx_mod_register_vanilla_host_profiles(catalogue_a), 1);
    EXPECT_EQ(psx_mod_register_vanilla_host_profiles(catalogue_a), 1);
    EXPECT_EQ(psx_mod_register_vanilla_host_profiles(catalogue_b), 0);
    EXPECT_EQ(psx_mod_netplay_host_profiles(), nullptr) << "a profile without a catalogue hides it";
    // The clear must drop the catalogue as well as the profile, or catalogue_b would be refused on
    // the next line as it was above.
    mod_netplay_profile_clear_for_test();
    EXPECT_EQ(psx_mod_register_vanilla_host_profiles(catalogue_b), 1);
    EXPECT_EQ(psx_mod_netplay_host_profiles(), catalogue_b);
    EXPECT_STREQ(psx_mod_netplay_version("lobby"), "lobby");
}

TEST_F(TitleNetplayProfile, AspectsActiveStateAndRenderers) {
    // aspects is a bit mask and start the number of its lowest set bit: 6 is binary 110, so the
    // session starts at 1, and 4 is 100, so it starts at 2. An empty mask starts at 0.
    struct Case {
        uint32_t aspects, start;
    } cases[] = {{0, 0}, {1, 0}, {6, 1}, {4, 2}, {7, 0}};
    for (const Case& c : cases) {
        mod_netplay_profile_clear_for_test();
        VUDEdeNetplayProfile* p = new VUDEdeNetplayProfile(base());  // kept by pointer
        p->aspects = c.aspects;
        ASSERT_EQ(psx_mod_register_netplay_profile(p), 1);
        EXPECT_EQ(psx_mod_netplay_aspect(), c.start) << c.aspects;
        // The clear has to come before the delete, because the registration still points at p.
        mod_netplay_profile_clear_for_test();
        delete p;
    }
    static VUDEdeNetplayProfile wide = base();
    // Mask 6 allows the aspects 1 and 2 and leaves out 0.
    wide.aspects = 6;
    wide.savestates = 0;
    wide.texture_banks = 1;
    // Without a profile neither setter has an effect: the aspect is refused and the active flag
    // stays 0.
    EXPECT_EQ(psx_mod_netplay_set_aspect(1), 0) << "no profile";
    psx_mod_netplay_set_active(1);
    EXPECT_EQ(psx_mod_netplay_is_active(), 0);
    ASSERT_EQ(psx_mod_register_netplay_profile(&wide), 1);
    EXPECT_EQ(psx_mod_netplay_set_aspect(2), 1);
    EXPECT_EQ(psx_mod_netplay_set_aspect(0), 0) << "4:3 not allowed";
    EXPECT_EQ(psx_mod_netplay_set_aspect(3), 0);
    // The two refused calls above leave the last accepted aspect in place.
    EXPECT_EQ(psx_mod_netplay_aspect(), 2u);

    // The profile has savestates = 0, yet the restriction applies only once the session is active:
    // the same query gives 1 here and 0 after set_active(1).
    EXPECT_EQ(psx_mod_netplay_savestates_supported(), 1) << "registered, not active";
    psx_mod_netplay_set_active(1);
    EXPECT_EQ(psx_mod_netplay_is_active(), 1);
    EXPECT_EQ(psx_mod_netplay_savestates_supported(), 0);
    EXPECT_EQ(psx_mod_netplay_renderer_allowed(0), 0);
    EXPECT_EQ(psx_mod_netplay_renderer_allowed(1), 1);
    EXPECT_EQ(psx_mod_netplay_renderer_allowed(2), 0);
    EXPECT_EQ(psx_mod_netplay_requires_texture_banks(), 1);
}

TEST_F(TitleNetplayProfile, SessionId) {
    // Without a profile the id passes through unchanged.
    EXPECT_EQ(psx_mod_netplay_session_id(0x1234), 0x1234u);
    static const VUDEdeNetplayProfile p = base();
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    // Recomputes the 32-bit FNV-1a hash of the version "1.0" independently: xor in a byte, then
    // multiply by the prime, with unsigned wrap-around. The session id is the given id xored with
    // it, so peers with different versions normally end up with different ids.
    uint32_t h = 0x811C9DC5u;
    for (char c : std::string("1.0")) h = (h ^ uint8_t(c)) * 16777619u;
    EXPECT_EQ(psx_mod_netplay_session_id(0x1234), 0x1234u ^ h);
}

TEST_F(TitleNetplayProfile, ContentIdentityWithoutAProfile) {
    const std::string lower = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    std::string upper = lower;
    // Digits are left as they are by toupper; just the letters change. The identity must come back
    // in lower case, and an empty base stays empty.
    for (char& c : upper) c = char(std::toupper(c));
    EXPECT_EQ(identity(upper.c_str()), lower);
    EXPECT_EQ(identity(""), "");
    // The refused inputs are one digit too few, the right length with a character that is not hex,
    // and a null output.
    char out[65];
    EXPECT_EQ(psx_mod_netplay_content_identity(lower.substr(0, 63).c_str(), out), 0);
    EXPECT_EQ(psx_mod_netplay_content_identity((lower.substr(0, 63) + "x").c_str(), out), 0);
    EXPECT_EQ(psx_mod_netplay_content_identity(lower.c_str(), nullptr), 0);
}

TEST_F(TitleNetplayProfile, ContentIdentityFollowsTheCommittedChoices) {
    static VUDEdeNetplayProfile settings = base();
    // Mask 3 allows the aspects 0 and 1, so the session starts at 0 and can be moved to 1 below.
    settings.aspects = 3;
    settings.renderer_plugin = "wkrt.wide";
    settings.settings_package = "wkrt.settings";
    settings.settings_feature = "shared";
    ASSERT_EQ(psx_mod_register_netplay_profile(&settings), 1);
    // The reference for the comparisons that follow: empty base, aspect 0, no options identity.
    // From here the test changes one input at a time.
    const std::string plain = identity();
    EXPECT_EQ(plain.size(), 64u);
    EXPECT_NE(identity(std::string(64, 'A').c_str()), plain) << "the base counts";
    ASSERT_EQ(psx_mod_netplay_set_aspect(1), 1);
    const std::string wide = identity();
    EXPECT_NE(wide, plain);
    const std::string options(64, 'C');
    EXPECT_EQ(psx_mod_netplay_set_options_identity(options.substr(0, 63).c_str()), 0);
    ASSERT_EQ(psx_mod_netplay_set_options_identity(options.c_str()), 1);
    const std::string with_options = identity();
    EXPECT_NE(with_options, wide);
    ASSERT_EQ(psx_mod_netplay_set_options_identity(std::string(64, 'c').c_str()), 1);
    EXPECT_EQ(identity(), with_options) << "stored lower-cased";
    // An empty string takes the options identity away again. Getting wide back shows that the
    // result depends on the current choices and not on the calls that led to them.
    ASSERT_EQ(psx_mod_netplay_set_options_identity(""), 1);
    EXPECT_EQ(identity(), wide);

    // Registering after a clear starts again at aspect 0, as it was when plain was taken.
    // texture_banks is then the one difference between the two identities.
    mod_netplay_profile_clear_for_test();
    static VUDEdeNetplayProfile banks = settings;
    banks.texture_banks = 1;
    ASSERT_EQ(psx_mod_register_netplay_profile(&banks), 1);
    EXPECT_NE(identity(), plain) << "texture banks count";

    mod_netplay_profile_clear_for_test();
    static VUDEdeNetplayProfile loading = base();
    loading.loading_package = "wkrt.loading";
    loading.loading_feature = "fast";
    loading.loading_plugin = "wkrt.loader";
    ASSERT_EQ(psx_mod_register_netplay_profile(&loading), 1);
    const std::string off = identity();
    // Loading is a choice of the session on top of the registered profile: on changes the
    // identity, off restores it exactly.
    psx_mod_netplay_set_loading(1);
    EXPECT_NE(identity(), off);
    EXPECT_EQ(psx_mod_netplay_loading_feature("wkrt.loading", "fast"), 1);
    EXPECT_EQ(psx_mod_netplay_loading_feature("wkrt.loading", "slow"), 0);
    psx_mod_netplay_set_loading(0);
    EXPECT_EQ(identity(), off);
}

TEST_F(TitleNetplayProfile, ContentFeatures) {
    static VUDEdeNetplayProfile p = base();
    p.settings_package = "wkrt.settings";
    p.settings_feature = "shared";
    p.content_features = kFeatures;
    p.content_feature_count = 1;
    // p is already filled in, but the query looks at the registered profile, and there is none
    // yet.
    EXPECT_EQ(psx_mod_netplay_content_feature("wkrt.tracks", "night"), 0) << "no profile";
    ASSERT_EQ(psx_mod_register_netplay_profile(&p), 1);
    EXPECT_EQ(psx_mod_netplay_content_feature("wkrt.tracks", "night"), 1);
    // Package and feature must both match an entry of the list; a null name matches nothing.
    EXPECT_EQ(psx_mod_netplay_content_feature("wkrt.tracks", "day"), 0);
    EXPECT_EQ(psx_mod_netplay_content_feature(nullptr, "night"), 0);
    EXPECT_EQ(psx_mod_netplay_rollback_supported(), 1);
}

}  // namespace
