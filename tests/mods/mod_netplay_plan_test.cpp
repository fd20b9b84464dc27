// Netplay mod-plan negotiation: the grammar of an offered package's feature list, options set from
// it, and the mirroring of a host's offer into a package selection.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/mods/mod_netplay_plan.h"
#include "runtime/mods/mod_runtime_record.h"
#include "tests/mods/mod_store_fixture.h"

namespace {

using VessikV4::ModPackageManager;

// Works on m, a manager of its own, with two selected packages. The options a and b of p's feature
// f both read "0" at the start, which is what the tests compare against when an option must stay
// untouched.
class NetplayModPlan : public ::testing::Test {
protected:
    // Tests with a table also call this directly before each row: it writes the same packages
    // again and scans them into a new m, so a value set by one row, such as a = "3", is back at
    // "0" for the next.
    void SetUp() override {
        mod_store::write_package(dir, "installed", "p", "1.0.0",
                                 mod_store::feature("f", true) + mod_store::feature("g", false) +
                                     mod_store::int_option("f", "a", 0) + mod_store::int_option("f", "b", 0));
        mod_store::write_package(dir, "installed", "legacy", "1.0.0", "");
        m = mod_store::scanned(dir);
        std::string error;
        ASSERT_TRUE(m.select_version("p", "1.0.0", &error)) << error;
        ASSERT_TRUE(m.select_version("legacy", "1.0.0", &error)) << error;
    }
    // The runtime state is shared by the whole process, and the mirroring test puts a manager on
    // this test's directory into it. An empty manager takes its place here so that later tests do
    // not inherit it.
    void TearDown() override { VessikV4::mod_runtime_state().manager = ModPackageManager(std::filesystem::path()); }
    // Zeroing caps first and copying at most size - 1 bytes leaves the last byte of id and feats
    // at zero, so both stay terminated even when the text is cut. The index into mods is not
    // checked: pass no more entries than the array holds.
    static PsxLobbyMatchCaps offer(std::initializer_list<std::pair<const char*, const char*>> mods) {
        PsxLobbyMatchCaps caps{};
        caps.valid = 1;
        for (const auto& [id, feats] : mods) {
            PsxLobbyModPkg& pkg = caps.mods[caps.mod_count++];
            std::strncpy(pkg.id, id, sizeof pkg.id - 1);
            std::strncpy(pkg.feats, feats, sizeof pkg.feats - 1);
        }
        return caps;
    }
    std::string option(const char* id) { return m.feature_option_value("p", "f", id); }

    TempDir dir;
    ModPackageManager m{std::filesystem::path()};
};

TEST_F(NetplayModPlan, TheFeatureListGrammar) {
    std::string name, value;
    // The split is at the first '=': what follows, a second '=' included, belongs to the value. A
    // token without '=' gives an empty value, replacing what the previous call left there.
    VessikV4::feat_token_split("f=a~1=x", name, value);
    EXPECT_EQ(name, "f");
    EXPECT_EQ(value, "a~1=x");
    VessikV4::feat_token_split("plain", name, value);
    EXPECT_EQ(name, "plain");
    EXPECT_EQ(value, "");

    // Names are compared whole and without their options: "ab" does not match "a" or "b", and
    // "a=x" is not the name in the token "a". An empty list wants any feature, while the empty
    // piece in "a,,b" counts as a token with an empty name.
    const struct {
        const char* list;
        const char* feature;
        bool wanted;
    } wants[] = {
        {"", "anything", true},   {"a=x~1,b", "a", true}, {"a=x~1,b", "b", true},
        {"a=x~1,b", "ab", false}, {"a,,b", "", true},     {"a", "a=x", false},
    };
    for (const auto& c : wants) EXPECT_EQ(VessikV4::feat_csv_wants(c.list, c.feature), c.wanted) << c.list << " " << c.feature;
}

TEST_F(NetplayModPlan, OptionsComeFromTheFirstTokenOfTheFeatureThatCarriesAny) {
    // Options are id~value pairs joined by '+'. In "f,f=a~1,f=a~2" the bare f is passed over,
    // f=a~1 is used and the later token ignored, so a ends at 1. One '+' at the end is accepted,
    // one at the front is not.
    const struct {
        const char* list;
        bool ok;
        const char* a;
        const char* b;
    } cases[] = {
        {"f=a~1+b~2", true, "1", "2"},
        {"f=a~3+", true, "3", "0"},
        {"f,f=a~1,f=a~2", true, "1", "0"},
        {"f=", true, "0", "0"},
        {"g=a~5", true, "0", "0"},
        {"f=+a~1", false, "0", "0"},
        {"f=a1", false, "0", "0"},
        {"f=~1", false, "0", "0"},
    };
    for (const auto& c : cases) {
        SetUp();
        std::string error;
        EXPECT_EQ(VessikV4::feat_csv_apply_options(m, "p", "f", c.list, &error), c.ok) << c.list;
        if (!c.ok) {
            EXPECT_EQ(error, "p/f: malformed option in netplay mod plan") << c.list;
        }
        EXPECT_EQ(option("a"), c.a) << c.list;
        EXPECT_EQ(option("b"), c.b) << c.list;
    }
    // In this list the malformed piece comes after a good one. Just the result and the message are
    // checked, not whether a already took the value 1.
    std::string error;
    EXPECT_FALSE(VessikV4::feat_csv_apply_options(m, "p", "f", "f=a~1++b~2", &error));
    EXPECT_EQ(error, "p/f: malformed option in netplay mod plan");
    EXPECT_FALSE(VessikV4::feat_csv_apply_options(m, "p", "f", "f=zz~1", &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(NetplayModPlan, MirroringSwitchesTheGivenManagerToTheHostsOffer) {
    std::string error;
    // With legacy on beforehand, the first offer, which leaves it out, has something to switch
    // off.
    ASSERT_TRUE(m.set_enabled("legacy", true, &error)) << error;
    // The runtime's own selection differs from the copy being changed: the copy is what counts.
    VessikV4::mod_runtime_state().manager = ModPackageManager(dir.path());
    const PsxLobbyMatchCaps caps = offer({{"p", "g"}});
    ASSERT_TRUE(VessikV4::apply_host_mod_plan(m, caps, &error)) << error;
    EXPECT_FALSE(m.feature_enabled("legacy", m.selected_package("legacy")->features[0].id)) << "not offered: off";
    EXPECT_FALSE(m.feature_enabled("p", "f"));
    EXPECT_TRUE(m.feature_enabled("p", "g"));

    // The previous offer left f off and legacy off, so both must be switched on again, and the
    // option of f set in the same pass.
    const PsxLobbyMatchCaps with_legacy = offer({{"legacy", ""}, {"p", "f=a~7,g"}});
    ASSERT_TRUE(VessikV4::apply_host_mod_plan(m, with_legacy, &error)) << error;
    EXPECT_TRUE(m.feature_enabled("legacy", m.selected_package("legacy")->features[0].id));
    EXPECT_TRUE(m.feature_enabled("p", "f"));
    EXPECT_TRUE(m.feature_enabled("p", "g"));
    EXPECT_EQ(option("a"), "7");
    ASSERT_TRUE(VessikV4::apply_host_mod_plan(m, offer({{"p", ""}}), &error)) << error;
    EXPECT_TRUE(m.feature_enabled("p", "f") && m.feature_enabled("p", "g")) << "an empty list wants every feature";
}

TEST_F(NetplayModPlan, OffersThatCannotBeMirroredAreRefusedWithTheirReason) {
    // "f,,g" is refused because its middle token is an empty name, which p has no feature for; the
    // message therefore ends right after its space.
    const struct {
        PsxLobbyMatchCaps caps;
        const char* error;
    } cases[] = {
        {offer({{"p", "f,nope"}}), "p: unknown netplay feature nope"},
        {offer({{"p", "f,,g"}}), "p: unknown netplay feature "},
        {offer({{"absent", ""}}), "absent is not installed"},
        {offer({{"p", "f=a~x"}}), nullptr},  // the manager's own reason
    };
    for (const auto& c : cases) {
        SetUp();
        std::string error;
        EXPECT_FALSE(VessikV4::apply_host_mod_plan(m, c.caps, &error)) << (c.error ? c.error : "option");
        if (c.error) {
            EXPECT_EQ(error, c.error);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
    PsxLobbyMatchCaps too_many = offer({});
    // Nothing but the count is changed: the offer claims 13 entries while it lists none.
    too_many.mod_count = 13;
    std::string error;
    EXPECT_FALSE(VessikV4::apply_host_mod_plan(m, too_many, &error));
    PsxLobbyMatchCaps unterminated = offer({{"p", ""}});
    // This overwrites the last byte too, so the field holds no terminator and reading it as a C
    // string would run on into whatever follows.
    std::memset(unterminated.mods[0].feats, 'f', sizeof unterminated.mods[0].feats);
    EXPECT_FALSE(VessikV4::apply_host_mod_plan(m, unterminated, &error)) << "read to the field's end only";
}

}  // namespace
