// Feature switches and option values of the package runtime, through their flat entry points.
#include <gtest/gtest.h>

#include "libs/mod/hvmod_entry.h"
#include "libs/mod/hvmod_packages.h"
#include "tests/mods/package_test_util.h"

namespace {

using namespace package_test;
using namespace HolvanMod;

// A fresh context per test gets one package "p" in two versions, written straight into the
// runtime's maps instead of being installed from an archive. The tests then call the flat
// functions and compare the return value, the error text and the stored selection.
class PackageFeatures : public ::testing::Test {
protected:
    void SetUp() override {
        ctx = hvmod_create();
        // The target set here has to equal the one pushed into each package below, "game" with
        // kRom.
        Runtime& rt = ctx->runtime;
        rt.target_game_id = "game";
        rt.target_rom_sha256 = kRom;
        // Version 2.0 is selected (greatest); only 1.0 has the feature "old".
        for (const char* version : {"1.0", "2.0"}) {
            Package p;
            p.id = "p";
            p.version = version;
            p.targets.push_back({"game", kRom});
            Feature f;
            f.id = version == std::string("1.0") ? "old" : "f";
            f.name = "F";
            p.features.push_back(f);
            // Captures p by reference and appends to its options, so it has to be called while p
            // is being filled. The label is "L" plus the id, which is why the expected errors
            // start with "Lint" or "Lodd".
            auto option = [&](const std::string& id, OptionType type, int64_t min, int64_t max, int64_t step) {
                Option o;
                o.feature = "f";
                o.id = id;
                o.label = "L" + id;
                o.type = type;
                o.min = min;
                o.max = max;
                o.step = step;
                p.options.push_back(o);
            };
            option("int", OptionType::integer, 0, 10, 5);
            // Steps count from the minimum, not from zero: -3, -1, 1 and 3 are accepted, while 0
            // and 2 are refused.
            option("odd", OptionType::integer, -3, 3, 2);
            // With a step of zero even the minimum, 0, is refused.
            option("zero", OptionType::integer, 0, 10, 0);
            option("flag", OptionType::boolean, 0, 1, 1);
            option("pick", OptionType::choice, 0, 1, 1);
            // Has to follow the "pick" call directly, because back() is the option appended last.
            p.options.back().choices = {{"v", "Label"}};
            // No test chooses a path for this resource, so enabling "f" yields exactly one
            // diagnostic.
            Resource r;
            r.feature = "f";
            r.id = "needed";
            p.resources.push_back(r);
            rt.packages["p"][version] = p;
        }
    }
    void TearDown() override { hvmod_destroy(ctx); }
    hvmod_context* ctx = nullptr;
};

TEST_F(PackageFeatures, EnableRecordsTheChoiceAndValidates) {
    Runtime& rt = ctx->runtime;
    // A null context or package id is refused with 0 and leaves no error text behind.
    EXPECT_EQ(hvmod_enable(nullptr, "p", "f", 1), 0);
    EXPECT_EQ(hvmod_enable(ctx, nullptr, "f", 1), 0);
    EXPECT_EQ(hvmod_error(ctx), std::string());
    EXPECT_EQ(hvmod_enable(ctx, "p", "old", 1), 0);
    EXPECT_EQ(hvmod_error(ctx), std::string("Unknown package feature."));
    EXPECT_EQ(hvmod_enable(ctx, "nope", "f", 1), 0);
    // Refused calls change neither the selection's validity report nor add diagnostics.
    EXPECT_TRUE(rt.diagnostics.empty());

    // Switching on a feature that fails validation still succeeds; the diagnostics name it.
    EXPECT_EQ(hvmod_enable(ctx, "p", "f", 7), 1);
    EXPECT_EQ(hvmod_error(ctx), std::string());
    // The 7 passed above reads back as enabled, so the argument need not be exactly 1.
    EXPECT_TRUE(rt.selections["p"].features["f"].enabled_set);
    EXPECT_TRUE(rt.selections["p"].features["f"].enabled);
    // Nobody chose a version, yet the call stored the one it resolved to.
    EXPECT_EQ(rt.selections["p"].version, "2.0");
    ASSERT_EQ(rt.diagnostics.size(), 1u);
    EXPECT_EQ(rt.diagnostics[0].feature_id, "f");
    EXPECT_EQ(rt.diagnostics[0].message, "Required: select a file");
    EXPECT_FALSE(rt.valid);

    // Switching off validates again: the missing resource no longer counts, so the runtime is
    // valid once more.
    EXPECT_EQ(hvmod_enable(ctx, "p", "f", 0), 1);
    EXPECT_FALSE(rt.selections["p"].features["f"].enabled);
    EXPECT_TRUE(rt.valid);
}

TEST_F(PackageFeatures, OptionValuesAreCheckedBeforeTheyAreStored) {
    struct Case {
        const char* option;
        const char* value;
        const char* error; // null: accepted
    };
    const Case cases[] = {
        {"int", "0", nullptr},   {"int", "5", nullptr},     {"int", "10", nullptr}, {"int", " 5 ", nullptr},
        {"int", "3", "Lint is outside its allowed range"},  {"int", "11", "Lint is outside its allowed range"},
        {"int", "-5", "Lint is outside its allowed range"}, {"int", "word", "Lint is outside its allowed range"},
        {"odd", "-3", nullptr},  {"odd", "-1", nullptr},    {"odd", "1", nullptr},  {"odd", "3", nullptr},
        {"odd", "0", "Lodd is outside its allowed range"},  {"odd", "2", "Lodd is outside its allowed range"},
        {"zero", "0", "Lzero is outside its allowed range"}, {"flag", "True", "Lflag must be true or false"},
        {"flag", "1", "Lflag must be true or false"},       {"pick", "Label", "Lpick has an unknown choice"},
        {"pick", "v", nullptr},
    };
    Runtime& rt = ctx->runtime;
    for (const Case& c : cases) {
        // A reference, so it sees what the call below writes, while before is a copy. For a
        // refused value the two must still be equal.
        auto& options = rt.selections["p"].features["f"].options;
        const auto before = options;
        // Feature "f" is never enabled in this test; its options can be set regardless. The
        // accepted " 5 " is stored with its blanks.
        const int got = hvmod_option_set(ctx, "p", "f", c.option, c.value);
        EXPECT_EQ(got, c.error ? 0 : 1) << c.option << "=" << c.value;
        EXPECT_EQ(hvmod_error(ctx), std::string(c.error ? c.error : "")) << c.option << "=" << c.value;
        if (c.error) EXPECT_EQ(options, before) << c.option << "=" << c.value;
        else EXPECT_EQ(options.at(c.option), c.value);
    }
    EXPECT_EQ(hvmod_option_set(ctx, "p", "other", "int", "5"), 0);
    EXPECT_EQ(hvmod_error(ctx), std::string("Unknown feature option."));
    EXPECT_EQ(hvmod_option_set(ctx, "p", "f", "int", nullptr), 0);
    EXPECT_EQ(hvmod_option_set(nullptr, "p", "f", "int", "5"), 0);
}

TEST_F(PackageFeatures, InternalCallsNeedACurrentContext) {
    // This function takes no context argument and relies on a current one. The fixture's ctx
    // exists but was not made current, so the call throws instead of returning 0.
    EXPECT_THROW(internal_mod_enable("p", "f", 1), std::logic_error);
}

}  // namespace
