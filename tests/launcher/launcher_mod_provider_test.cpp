// The mod provider's visibility rules over a small fake catalogue, and the text-path registry:
// its refusals, replacement and removal, the 128-entry limit and the value length limit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/capi/launcher_mod_text_path.h"
#include "launcher/capi/launcher_mod_visibility.h"

namespace {

// hidden and enabled are ints because they are copied straight into the C record's flags.
struct FakeFeature {
    const char* package;
    const char* id;
    int hidden;
    int enabled;
};

// The state behind the provider's user pointer: the callbacks read the features and log each
// option they are asked to set, so a test can see which calls got through.
struct FakeCatalog {
    std::vector<FakeFeature> features;
    std::vector<std::string> set_calls;  // "package/feature/option=value"
};

int fake_feature_count(void* user) { return int(static_cast<FakeCatalog*>(user)->features.size()); }
// A bad index or a null record returns 0 and writes nothing. Otherwise the record is zeroed first,
// so the fields this catalogue does not fill have a known value.
int fake_feature_get(void* user, int index, HolvanLauncherCModFeature* out) {
    auto* c = static_cast<FakeCatalog*>(user);
    if (index < 0 || index >= int(c->features.size()) || !out) return 0;
    std::memset(out, 0, sizeof *out);
    std::strcpy(out->package_id, c->features[size_t(index)].package);
    std::strcpy(out->id, c->features[size_t(index)].id);
    out->hidden = c->features[size_t(index)].hidden;
    out->enabled = c->features[size_t(index)].enabled;
    return 1;
}
int fake_feature_set_option(void* user, const char* package, const char* feature, const char* option,
                            const char* value) {
    static_cast<FakeCatalog*>(user)->set_calls.push_back(std::string(package) + "/" + feature + "/" + option + "=" +
                                                         value);
    return 1;
}
// A package-level option has no feature, which leaves the middle part of the logged text empty, as
// in "pkg//opt=value".
int fake_set_option(void* user, const char* package, const char* option, const char* value) {
    static_cast<FakeCatalog*>(user)->set_calls.push_back(std::string(package) + "//" + option + "=" + value);
    return 1;
}

// Each test gets its own catalogue and provider. The text-path registry is shared by the whole
// process, so its entries must be taken out again afterwards.
class LauncherModProviderApi : public ::testing::Test {
protected:
    void SetUp() override {
        // "base" mixes one plain feature with two hidden ones, "ghost" has nothing but a hidden
        // one, and the last entry belongs to the player settings. The counts expected below follow
        // from this mix.
        catalog.features = {
            {"base", "plain", 0, 1},      {"base", "secret_on", 1, 1},  {"base", "secret_off", 1, 0},
            {"ghost", "only_hidden", 1, 0}, {"psx.runtime.settings", "video", 0, 1},
        };
        // Each callback gets this pointer back and casts it to the catalogue.
        provider.user_data = &catalog;
        provider.feature_count = fake_feature_count;
        provider.feature_get = fake_feature_get;
        provider.feature_set_option = fake_feature_set_option;
        provider.set_option = fake_set_option;
    }
    // Entries are stored per provider, but the count covers the whole registry. Anything left here
    // would upset the counts of the next test.
    void TearDown() override { holvan_launcher_unregister_mod_text_paths(&provider); }

    // The record starts zeroed and its id stays empty, since the visibility rules tested here need
    // only the package and the two flags.
    static HolvanLauncherCModFeature feature(const char* package, int hidden, int enabled) {
        HolvanLauncherCModFeature f{};
        std::strcpy(f.package_id, package);
        f.hidden = hidden;
        f.enabled = enabled;
        return f;
    }
    static HolvanLauncherCModPackage package(const char* id) {
        HolvanLauncherCModPackage p{};
        std::strcpy(p.id, id);
        return p;
    }
    // Patterns are "*.p0", "*.p1" and so on. The loop stops at 8 whatever the count says, so it
    // cannot write past that many patterns.
    static HolvanLauncherCModTextPath spec(int patterns, const char* description = "Images") {
        HolvanLauncherCModTextPath s{};
        std::strcpy(s.description, description);
        s.pattern_count = patterns;
        for (int i = 0; i < patterns && i < 8; ++i) std::snprintf(s.patterns[i], sizeof s.patterns[i], "*.p%d", i);
        return s;
    }

    FakeCatalog catalog;
    HolvanLauncherCModProvider provider{};
};

// Checks both questions for each combination of flag, hidden and enabled. They are not opposites:
// a hidden feature that is off, with the flag clear, is neither listed nor concealed, and the same
// goes for the player settings.
TEST_F(LauncherModProviderApi, HiddenFeaturesFollowTheProviderFlag) {
    struct Case {
        int hide_flag;
        const char* package;
        int hidden;
        int enabled;
        int listed;
        int concealed;
    };
    const Case cases[] = {
        {0, "base", 0, 0, 1, 0}, {1, "base", 0, 0, 1, 0},  // plain features are always listed
        {0, "base", 1, 1, 1, 0}, {1, "base", 1, 1, 0, 1},  // hidden and enabled: only while the flag is clear
        {0, "base", 1, 0, 0, 0}, {1, "base", 1, 0, 0, 1},  // hidden and off: never
        {0, "psx.runtime.settings", 0, 1, 0, 0},           // player settings: never listed
    };
    for (const Case& c : cases) {
        provider.hide_hidden_features = c.hide_flag;
        const HolvanLauncherCModFeature f = feature(c.package, c.hidden, c.enabled);
        EXPECT_EQ(launcher_mod_feature_listed(&provider, &f), c.listed) << c.package << " " << c.hidden << c.enabled;
        EXPECT_EQ(launcher_mod_feature_concealed(&provider, &f), c.concealed);
    }
    // A null feature answers 0 to both. A null provider counts as one with the flag clear, so a
    // hidden feature that is enabled is listed.
    EXPECT_EQ(launcher_mod_feature_listed(&provider, nullptr), 0);
    EXPECT_EQ(launcher_mod_feature_concealed(nullptr, nullptr), 0);
    const HolvanLauncherCModFeature hidden_on = feature("base", 1, 1);
    EXPECT_EQ(launcher_mod_feature_listed(nullptr, &hidden_on), 1);
}

// A package disappears only if the flag is set and it has features which are all hidden. "base"
// stays because of its plain feature.
TEST_F(LauncherModProviderApi, PackagesOfOnlyHiddenFeaturesDisappearWhileConcealed) {
    const HolvanLauncherCModPackage ghost = package("ghost"), base = package("base"), empty = package("nothing");
    provider.hide_hidden_features = 1;
    EXPECT_EQ(launcher_mod_package_listed(&provider, &ghost), 0);
    EXPECT_EQ(launcher_mod_package_listed(&provider, &base), 1);
    EXPECT_EQ(launcher_mod_package_listed(&provider, &empty), 1);  // no features seen
    provider.hide_hidden_features = 0;
    // With the flag clear the package is listed even though its single feature is hidden and off,
    // and so would not be listed itself.
    EXPECT_EQ(launcher_mod_package_listed(&provider, &ghost), 1);
    provider.hide_hidden_features = 1;
    // Without a way to read the features nothing can be shown to be hidden, so the package stays
    // listed. A null provider gives the same answer.
    provider.feature_get = nullptr;
    EXPECT_EQ(launcher_mod_package_listed(&provider, &ghost), 1);
    EXPECT_EQ(launcher_mod_package_listed(nullptr, &ghost), 1);
}

// Of the five features, secret_off and only_hidden are hidden and off, and video is a player
// setting, which leaves two. Setting the flag also takes out secret_on and leaves one.
TEST_F(LauncherModProviderApi, ListedCountLeavesOutSettingsAndConcealedFeatures) {
    provider.hide_hidden_features = 0;
    EXPECT_EQ(launcher_mod_listed_feature_count(&provider), 2);  // plain, secret_on
    provider.hide_hidden_features = 1;
    EXPECT_EQ(launcher_mod_listed_feature_count(&provider), 1);
    EXPECT_EQ(launcher_mod_listed_feature_count(nullptr), 0);
    catalog.features.clear();
    EXPECT_EQ(launcher_mod_listed_feature_count(&provider), 0);
}

// Refusals return 0 and must leave no entry behind, which the count at the end confirms.
TEST_F(LauncherModProviderApi, RegistrationRefusesBadKeysAndSpecs) {
    const HolvanLauncherCModTextPath ok = spec(2);
    // The longest id accepted has 95 characters; 96 is refused for a package and for a feature.
    // Package and option may not be empty, while the feature may be empty or null.
    const std::string id95(95, 'a'), id96(96, 'a');
    EXPECT_EQ(holvan_launcher_register_mod_text_path_v1(nullptr, "pkg", "", "opt", &ok), 0);
    EXPECT_EQ(holvan_launcher_register_mod_text_path_v1(&provider, "", "", "opt", &ok), 0);
    EXPECT_EQ(holvan_launcher_register_mod_text_path_v1(&provider, "pkg", "", "", &ok), 0);
    EXPECT_EQ(holvan_launcher_register_mod_text_path_v1(&provider, id96.c_str(), "", "opt", &ok), 0);
    EXPECT_EQ(holvan_launcher_register_mod_text_path_v1(&provider, "pkg", id96.c_str(), "opt", &ok), 0);
    EXPECT_EQ(holvan_launcher_register_mod_text_path_v1(&provider, id95.c_str(), nullptr, "opt", &ok), 1);

    // Everything else in this record is valid, so the refusal can only come from the count. The
    // limits are 0 and 8.
    HolvanLauncherCModTextPath bad = spec(0);
    for (int count : {9, -1}) {
        bad.pattern_count = count;
        EXPECT_EQ(holvan_launcher_register_mod_text_path_v1(&provider, "pkg", "f", "opt", &bad), 0) << count;
    }
    // A pattern inside the count must have text; the second of two is blanked here.
    bad = spec(2);
    bad.patterns[1][0] = '\0';  // an empty pattern
    EXPECT_EQ(holvan_launcher_register_mod_text_path_v1(&provider, "pkg", "f", "opt", &bad), 0);
    bad = spec(1);
    // With no terminator in the array, the check must stop at the array's end instead of running
    // on into the next field.
    std::memset(bad.patterns[0], 'x', sizeof bad.patterns[0]);  // no NUL in its 64 bytes
    EXPECT_EQ(holvan_launcher_register_mod_text_path_v1(&provider, "pkg", "f", "opt", &bad), 0);
    bad = spec(1);
    std::memset(bad.description, 'x', sizeof bad.description);
    EXPECT_EQ(holvan_launcher_register_mod_text_path_v1(&provider, "pkg", "f", "opt", &bad), 0);
    // A record without patterns is valid. Together with the 95-character key it makes the two
    // entries counted below.
    const HolvanLauncherCModTextPath none = spec(0);
    EXPECT_EQ(holvan_launcher_register_mod_text_path_v1(&provider, "pkg", "f", "opt", &none), 1);
    EXPECT_EQ(launcher_mod_text_path_count(), 2);
}

// Provider, package, feature and option together form the key; registering the same key again
// overwrites its record and does not add to the count.
TEST_F(LauncherModProviderApi, SecondRegistrationReplacesAndNullSpecRemoves) {
    const HolvanLauncherCModTextPath first = spec(1, "First"), second = spec(3, "Second");
    ASSERT_EQ(holvan_launcher_register_mod_text_path_v1(&provider, "pkg", "feat", "opt", &first), 1);
    ASSERT_EQ(holvan_launcher_register_mod_text_path_v1(&provider, "pkg", "feat", "opt", &second), 1);
    EXPECT_EQ(launcher_mod_text_path_count(), 1);
    HolvanLauncherCModTextPath out;
    // Filled with a pattern first, so that the empty fourth pattern shows the getter wrote the
    // whole record and not just the three patterns in use.
    std::memset(&out, 0x55, sizeof out);
    ASSERT_EQ(holvan_launcher_get_mod_text_path_v1(&provider, "pkg", "feat", "opt", &out), 1);
    EXPECT_STREQ(out.description, "Second");
    EXPECT_EQ(out.pattern_count, 3);
    EXPECT_STREQ(out.patterns[2], "*.p2");
    EXPECT_EQ(out.patterns[3][0], '\0');

    // Another provider's key and a package-level key are separate entries.
    HolvanLauncherCModProvider other{};
    // All the names are equal, so only the provider's address tells this key from the registered
    // one.
    EXPECT_EQ(holvan_launcher_get_mod_text_path_v1(&other, "pkg", "feat", "opt", &out), 0);
    EXPECT_EQ(out.pattern_count, 0);  // zeroed even when nothing is found
    EXPECT_EQ(holvan_launcher_get_mod_text_path_v1(&provider, "pkg", nullptr, "opt", &out), 0);

    EXPECT_EQ(holvan_launcher_register_mod_text_path_v1(&provider, "pkg", "feat", "opt", nullptr), 1);
    EXPECT_EQ(holvan_launcher_get_mod_text_path_v1(&provider, "pkg", "feat", "opt", &out), 0);
    // Removing a key that was not registered also counts as success, so a caller need not check
    // first.
    EXPECT_EQ(holvan_launcher_register_mod_text_path_v1(&provider, "pkg", "feat", "never", nullptr), 1);
    EXPECT_EQ(launcher_mod_text_path_count(), 0);
}

// Fills the registry with opt0 to opt127. A new key is then refused, but an existing one can still
// be replaced because it takes no further slot.
TEST_F(LauncherModProviderApi, The129thRegistrationIsRefused) {
    const HolvanLauncherCModTextPath s = spec(1);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(holvan_launcher_register_mod_text_path_v1(&provider, "pkg", "", ("opt" + std::to_string(i)).c_str(), &s),
                  1);
    EXPECT_EQ(holvan_launcher_register_mod_text_path_v1(&provider, "pkg", "", "opt128", &s), 0);
    EXPECT_EQ(holvan_launcher_register_mod_text_path_v1(&provider, "pkg", "", "opt5", &s), 1);  // replacing is fine
    EXPECT_EQ(launcher_mod_text_path_count(), 128);
    HolvanLauncherCModTextPath out;
    EXPECT_EQ(holvan_launcher_get_mod_text_path_v1(&provider, "pkg", "", "opt127", &out), 1);
    // One call drops all 128 entries of this provider.
    holvan_launcher_unregister_mod_text_paths(&provider);
    EXPECT_EQ(launcher_mod_text_path_count(), 0);
}

// Nothing is registered here, so setting a value does not depend on the registry. 127 bytes and a
// NUL make 128, and a value one byte longer is refused, not shortened.
TEST_F(LauncherModProviderApi, PathValuesUpTo127BytesReachTheProvider) {
    const std::string v127(127, 'p'), v128(128, 'p');
    EXPECT_EQ(launcher_mod_text_path_set(&provider, "pkg", "feat", "opt", v127.c_str()), 1);
    EXPECT_EQ(launcher_mod_text_path_set(&provider, "pkg", "feat", "opt", v128.c_str()), 0);
    EXPECT_EQ(launcher_mod_text_path_set(&provider, "pkg", "", "opt", "/x.png"), 1);
    EXPECT_EQ(launcher_mod_text_path_set(&provider, "pkg", nullptr, "opt", nullptr), 0);
    // Two of the four calls were refused, and the log shows they did not reach the provider. The
    // assertion also guards the two index accesses below.
    ASSERT_EQ(catalog.set_calls.size(), 2u);
    EXPECT_EQ(catalog.set_calls[0], "pkg/feat/opt=" + v127);
    EXPECT_EQ(catalog.set_calls[1], "pkg//opt=/x.png");
    // Without the callback there is nowhere to send a feature's value, so the call reports 0.
    provider.feature_set_option = nullptr;
    EXPECT_EQ(launcher_mod_text_path_set(&provider, "pkg", "feat", "opt", "a"), 0);
}

}  // namespace
