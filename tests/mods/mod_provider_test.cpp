// The launcher's mod provider table, called the way the launcher calls it, over a test mods root:
// queries and their records, selection changes, commits, and the in-game menu's entry points.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/devices/disc_content.h"
#include "runtime/host/mod_provider_table.h"
#include "runtime/mods/mod_live_options.h"
#include "runtime/mods/mod_netplay_plan.h"
#include "runtime/mods/mod_netplay_profile.h"
#include "runtime/mods/mod_provider.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_record.h"
#include "runtime/state/launch_timing.h"
#include "tests/hd_textures/hd_pack_fixture.h"
#include "tests/support/test_files.h"

namespace {

namespace fs = std::filesystem;
using VessikV4::ModResolution;
using VessikV4::RuntimeMods;

// The target names the game and no disc digest, so the test disc needs no known hash. `top` has to
// come before the first table header, because TOML would read keys after it as part of that table.
std::string manifest(const std::string& id, const std::string& version, const std::string& body,
                     const std::string& top = "") {
    return "format_version = 14\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + id + " name\"\n" +
           top + "[[target]]\ngame_id = \"G\"\n" + body;
}

// Tests address these entries by position, so a reordering breaks them. Across the package the
// options are fast 0, turbo 1, mode 2 and replacements 3; within a feature the count starts again
// at 0. Of the three resources of "inputs" the hidden one comes last, which leaves rom at 0 and
// dir at 1.
const std::string kAlpha =
    "[[feature]]\nid = \"main\"\nname = \"Main\"\nstatus_file = \"status/main.txt\"\ngroup = \"Look\"\n"
    "[[feature]]\nid = \"hd\"\nname = \"HD\"\nauthor = \"Painter\"\n"
    "[[feature]]\nid = \"inputs\"\nname = \"Inputs\"\n"
    "[[option]]\nfeature = \"main\"\nid = \"fast\"\nlabel = \"Fast\"\ntype = \"boolean\"\ndefault = \"false\"\n"
    "[[option]]\nfeature = \"main\"\nid = \"turbo\"\nlabel = \"Turbo\"\ntype = \"boolean\"\ndisabled_by = \"fast\"\n"
    "[[option]]\nfeature = \"main\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"a\"\n"
    "choice = [{ value = \"a\", label = \"A\" }, { value = \"b\", label = \"B\" }]\n"
    "[[option]]\nfeature = \"hd\"\nid = \"replacements\"\nlabel = \"R\"\ntype = \"boolean\"\ndefault = \"true\"\n"
    "[[resource]]\nfeature = \"hd\"\nid = \"pack\"\nlabel = \"Pack\"\nformat = \"directory\"\n"
    "texture_game_id = \"SLUS-01234\"\n"
    "[[resource]]\nfeature = \"inputs\"\nid = \"rom\"\nlabel = \"ROM\"\nformat = \"file\"\n"
    "[[resource]]\nfeature = \"inputs\"\nid = \"dir\"\nlabel = \"Dir\"\nformat = \"directory\"\n"
    "[[resource]]\nfeature = \"inputs\"\nid = \"secret\"\nlabel = \"S\"\nhidden = true\n";

// A mods root with "alpha" installed twice (1.9.0, 1.10.0) and the feature-less "bravo" bundled.
class ModProviderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        disc = dir.write("disc.bin", std::string(4096, 'd'));
        // These two versions sort differently as text and as numbers: text order would put 1.9.0
        // above 1.10.0.
        for (const char* v : {"1.9.0", "1.10.0"})
            dir.write(fs::path("mods/installed/alpha") / v / "manifest.toml", manifest("alpha", v, kAlpha));
        // The option names no feature. The provider still shows one feature for such a package,
        // which the tests reach under the id "legacy".
        dir.write("mods/bundled/bravo/1.0.0/manifest.toml",
                  manifest("bravo", "1.0.0",
                           "[[option]]\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"integer\"\nmin = 0\nmax = 9\n"
                           "default = 3\n"));
        std::string e;
        ASSERT_TRUE(VessikV4::mod_runtime_initialize(dir / "mods", "G", 0, disc, &e)) << e;
        // Changes resolve the selection against this disc; with an empty path they resolve
        // nothing, as EveryChangeSavesAndResolvesAgain shows at its end.
        rt().stock_disc_path = disc;
        // The cache is shared by the whole process, and InputStatusTexts counts its entries, so it
        // has to start empty.
        VessikV4::texture_install_status().clear();
        p = mod_runtime_launcher_provider();
    }
    void TearDown() override {
        std::string e;
        // Moves the process-wide record off this test's folder before TempDir goes away with the
        // fixture. The lobby and negotiation flags outlive the test as well and would change
        // feature lists and netplay commits in the next one.
        VessikV4::mod_runtime_initialize(dir / "empty-mods", "", 0, {}, &e);
        VessikV4::mod_runtime_set_netplay_lobby_view(false);
        VessikV4::mod_runtime_set_netplay_content_negotiation(false);
    }
    RuntimeMods& rt() { return VessikV4::mod_runtime_state(); }
    // Gives an empty text when the file is missing, so a search in it simply fails to find
    // anything.
    std::string state_file() {
        std::ifstream in(dir / "mods" / "state.toml", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Finds a feature the way the launcher would, by walking the indexes. With no match it records
    // a failure and returns a zeroed record, so the caller's checks go on with empty texts.
    HolvanLauncherCModFeature feature(const std::string& package, const std::string& id) {
        HolvanLauncherCModFeature f{};
        for (int i = 0; i < p->feature_count(nullptr); ++i) {
            EXPECT_EQ(p->feature_get(nullptr, i, &f), 1);
            if (package == f.package_id && id == f.id) return f;
        }
        ADD_FAILURE() << "no feature " << package << "/" << id;
        return {};
    }
    // The index counts the listed inputs of a feature of "alpha"; hidden ones have no index.
    HolvanLauncherCModResource resource(const char* feature, int index) {
        HolvanLauncherCModResource r{};
        EXPECT_EQ(p->feature_resource_get(nullptr, "alpha", feature, index, &r), 1);
        return r;
    }
    TempDir dir;
    fs::path disc;
    // Borrowed: it points at the one table of the process, so it stays usable when a test
    // initialises the runtime again.
    HolvanLauncherCModProvider* p = nullptr;
};

// ---- Queries ------------------------------------------------------------------------------------

using ModProviderQuery = ModProviderFixture;

// The launcher finds functions by their position in the table, so a member moved or inserted
// shifts what it calls. The test reads the table as an array of pointers, which holds for 8-byte
// pointers and is asserted first.
TEST_F(ModProviderQuery, SlotPositions) {
    static_assert(sizeof(void*) == 8);
    VessikV4::mod_runtime_set_hide_hidden_features(true);
    // Fetched again after the flag changes, because the table carries the flag as a value.
    p = mod_runtime_launcher_provider();
    void* const* slot = reinterpret_cast<void* const*>(p);
    for (int i = 0; i <= 40; ++i) {
        // Slot 30 holds the integer hide_hidden_features rather than a pointer; its offset of 30 *
        // 8 = 240 bytes is checked separately below.
        if (i == 30) continue;
        // The slots outside these ranges, such as 0, 22 and 28, must be null.
        const bool filled = (i >= 1 && i <= 21) || (i >= 24 && i <= 27) || i == 33;
        EXPECT_EQ(slot[i] != nullptr, filled) << "slot " << i;
    }
    EXPECT_EQ(reinterpret_cast<const char*>(&p->hide_hidden_features) - reinterpret_cast<const char*>(p), 30 * 8);
    EXPECT_EQ(p->hide_hidden_features, 1);
    VessikV4::mod_runtime_set_hide_hidden_features(false);
    EXPECT_EQ(mod_runtime_launcher_provider()->hide_hidden_features, 0);
    EXPECT_EQ(mod_runtime_launcher_provider(), p) << "one table for the process";
}

TEST_F(ModProviderQuery, PackagesVersionsAndRemovable) {
    ASSERT_EQ(p->package_count(nullptr), 2);
    HolvanLauncherCModPackage pkg;
    ASSERT_EQ(p->package_get(nullptr, 0, &pkg), 1);
    EXPECT_STREQ(pkg.id, "alpha");
    EXPECT_STREQ(pkg.version, "1.10.0") << "the highest installed version is selected";
    // Counted over the whole package: three options of "main" and one of "hd".
    EXPECT_EQ(pkg.option_count, 4);
    EXPECT_EQ(pkg.enabled, 0);
    EXPECT_EQ(pkg.removable, 1) << "installed and nothing on";
    ASSERT_EQ(p->package_get(nullptr, 1, &pkg), 1);
    EXPECT_STREQ(pkg.id, "bravo");
    EXPECT_EQ(pkg.removable, 0) << "bundled";

    // Versions are listed from the highest down, so index 0 is 1.10.0 and index 1 is 1.9.0.
    ASSERT_EQ(p->version_count(nullptr, "alpha"), 2);
    HolvanLauncherCModVersion v;
    ASSERT_EQ(p->version_get(nullptr, "alpha", 0, &v), 1);
    EXPECT_STREQ(v.version, "1.10.0");
    EXPECT_EQ(v.selected, 1);
    EXPECT_EQ(v.removable, 1);
    ASSERT_EQ(p->version_get(nullptr, "alpha", 1, &v), 1);
    EXPECT_STREQ(v.version, "1.9.0");
    EXPECT_EQ(v.selected, 0);

    // One enabled feature marks the whole package as enabled and pins its selected version, while
    // the version that is not selected can still be removed.
    ASSERT_EQ(p->feature_enable(nullptr, "alpha", "main", 1), 1) << p->error(nullptr);
    ASSERT_EQ(p->package_get(nullptr, 0, &pkg), 1);
    EXPECT_EQ(pkg.enabled, 1);
    EXPECT_EQ(pkg.removable, 0);
    ASSERT_EQ(p->version_get(nullptr, "alpha", 0, &v), 1);
    EXPECT_EQ(v.removable, 0) << "the selected version with a feature on";
    ASSERT_EQ(p->version_get(nullptr, "alpha", 1, &v), 1);
    EXPECT_EQ(v.removable, 1) << "another installed version";
    ASSERT_EQ(p->version_get(nullptr, "bravo", 0, &v), 1);
    EXPECT_EQ(v.removable, 0);
    EXPECT_EQ(p->version_count(nullptr, "nobody"), 0);
}

TEST_F(ModProviderQuery, TextsAreCutAtCharacterBoundariesAndRefusalsTouchNothing) {
    std::string name;
    // The name field takes 127 bytes besides its terminator. 63 characters of two bytes fill 126
    // of them, and a 64th would need 128.
    for (int i = 0; i < 100; ++i) name += "\xC3\xA9"; // 200 bytes of two-byte characters
    // The leading single byte shifts the three-byte characters: 1 + 31 * 3 = 94 fits into 95
    // bytes, and one more character would need 97.
    std::string author = "a";
    for (int i = 0; i < 60; ++i) author += "\xE2\x82\xAC"; // 1 + 180 bytes of three-byte characters
    dir.write("mods/installed/long/1.0.0/manifest.toml",
              "format_version = 14\nid = \"long\"\nversion = \"1.0.0\"\nname = \"" + name + "\"\nauthor = \"" +
                  author + "\"\n[[target]]\ngame_id = \"G\"\n[[feature]]\nid = \"f\"\nname = \"" + name + "\"\n");
    std::string e;
    // The package was written after SetUp had initialised the runtime, so the root is read again.
    // "long" then follows alpha and bravo at index 2.
    ASSERT_TRUE(VessikV4::mod_runtime_initialize(dir / "mods", "G", 0, disc, &e)) << e;
    HolvanLauncherCModPackage pkg;
    // Filled with 'x' so that the empty notice below proves the provider cleared the record, and
    // not that it happened to be zero.
    std::memset(&pkg, 'x', sizeof pkg);
    ASSERT_EQ(p->package_get(nullptr, 2, &pkg), 1);
    EXPECT_STREQ(pkg.id, "long");
    EXPECT_EQ(std::strlen(pkg.name), 126u) << "127 bytes would split a character";
    EXPECT_EQ(std::string(pkg.name), name.substr(0, 126));
    EXPECT_EQ(std::strlen(pkg.author), 94u); // 1 + 31 whole characters fit in 95
    EXPECT_EQ(pkg.notice[0], 0) << "zeroed before filling";
    EXPECT_EQ(pkg.has_notice, 0);
    HolvanLauncherCModFeature f = feature("long", "f");
    EXPECT_EQ(std::strlen(f.name), 126u);
    EXPECT_STREQ(f.author, pkg.author) << "no own author: the package's";

    // Refusals leave the record as it was.
    struct Case {
        const char* what;
        int result;
    };
    HolvanLauncherCModOption opt;
    HolvanLauncherCModChoice ch;
    HolvanLauncherCModResource res;
    HolvanLauncherCModDiagnostic diag;
    // Filled again, because the successful calls above wrote to pkg and f.
    std::memset(&pkg, 'x', sizeof pkg);
    std::memset(&f, 'x', sizeof f);
    std::memset(&opt, 'x', sizeof opt);
    std::memset(&ch, 'x', sizeof ch);
    std::memset(&res, 'x', sizeof res);
    std::memset(&diag, 'x', sizeof diag);
    // The calls run while this table is being built, all of them on records full of 'x'; the loop
    // compares the results afterwards. Indexes sit just past the end where possible: alpha has
    // options 0 to 3, "mode" has choices 0 and 1, and input 2 of "inputs" would be the hidden one.
    const Case cases[] = {
        {"package past the end", p->package_get(nullptr, 3, &pkg)},
        {"package negative", p->package_get(nullptr, -1, &pkg)},
        {"package null record", p->package_get(nullptr, 0, nullptr)},
        {"feature past the end", p->feature_get(nullptr, p->feature_count(nullptr), &f)},
        {"option null package", p->option_get(nullptr, nullptr, 0, &opt)},
        {"option unknown package", p->option_get(nullptr, "nobody", 0, &opt)},
        {"option past the end", p->option_get(nullptr, "alpha", 4, &opt)},
        {"feature option of another feature", p->feature_option_get(nullptr, "alpha", "hd", 1, &opt)},
        {"feature option null feature", p->feature_option_get(nullptr, "alpha", nullptr, 0, &opt)},
        {"choice past the end", p->choice_get(nullptr, "alpha", "mode", 2, &ch)},
        {"choice negative", p->feature_choice_get(nullptr, "alpha", "main", "mode", -1, &ch)},
        {"choice of another feature", p->feature_choice_get(nullptr, "alpha", "hd", "mode", 0, &ch)},
        {"choice null option", p->choice_get(nullptr, "alpha", nullptr, 0, &ch)},
        {"hidden input is not listed", p->feature_resource_get(nullptr, "alpha", "inputs", 2, &res)},
        {"input null feature", p->feature_resource_get(nullptr, "alpha", nullptr, 0, &res)},
        {"diagnostic none", p->diagnostic_get(nullptr, "alpha", "main", 0, &diag)},
        {"version negative", p->version_get(nullptr, "alpha", -1, nullptr)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, 0) << c.what;
    // Compares whole records byte by byte, padding included, so even a single field cleared before
    // a refusal would show.
    const auto untouched = [](const void* record, size_t size) {
        const auto* b = static_cast<const unsigned char*>(record);
        for (size_t i = 0; i < size; ++i)
            if (b[i] != 'x') return false;
        return true;
    };
    EXPECT_TRUE(untouched(&pkg, sizeof pkg));
    EXPECT_TRUE(untouched(&f, sizeof f));
    EXPECT_TRUE(untouched(&opt, sizeof opt));
    EXPECT_TRUE(untouched(&ch, sizeof ch));
    EXPECT_TRUE(untouched(&res, sizeof res));
    EXPECT_TRUE(untouched(&diag, sizeof diag));
    EXPECT_EQ(p->feature_resource_count(nullptr, "alpha", "inputs"), 2);
    EXPECT_EQ(p->diagnostic_count(nullptr, nullptr, "main"), 0);
}

TEST_F(ModProviderQuery, OptionsChoicesAndDisabledBy) {
    HolvanLauncherCModOption o;
    // Index 2 within "main" is "mode". Its type is reported as 1 for a choice, and the value is
    // the manifest's default, as nothing has been saved yet.
    ASSERT_EQ(p->feature_option_get(nullptr, "alpha", "main", 2, &o), 1);
    EXPECT_STREQ(o.id, "mode");
    EXPECT_EQ(o.type, 1);
    EXPECT_EQ(o.choice_count, 2);
    EXPECT_STREQ(o.value, "a");
    HolvanLauncherCModChoice c;
    ASSERT_EQ(p->feature_choice_get(nullptr, "alpha", "main", "mode", 1, &c), 1);
    EXPECT_STREQ(c.value, "b");
    EXPECT_STREQ(c.label, "B");
    // An integer option is type 2. Its value travels as text, "3", although the manifest gives a
    // number.
    ASSERT_EQ(p->option_get(nullptr, "bravo", 0, &o), 1);
    EXPECT_STREQ(o.id, "speed");
    EXPECT_STREQ(o.value, "3");
    EXPECT_EQ(o.type, 2);
    EXPECT_EQ(o.max, 9);

    // "turbo" follows "fast": only the exact text "true" disables it.
    struct Case {
        const char* fast;
        int disabled;
    };
    for (const Case& k : {Case{"false", 0}, Case{"True", 0}, Case{"true", 1}}) {
        // Written straight into the selection, past the provider, so that a text such as "True"
        // reaches the query unchanged.
        rt().manager.selections["alpha"].features["main"].values["fast"] = k.fast;
        ASSERT_EQ(p->feature_option_get(nullptr, "alpha", "main", 1, &o), 1);
        EXPECT_STREQ(o.id, "turbo");
        EXPECT_EQ(o.disabled, k.disabled) << k.fast;
        // The package-wide list gives the same answer; "turbo" is index 1 in both because the
        // options of "main" come first.
        ASSERT_EQ(p->option_get(nullptr, "alpha", 1, &o), 1);
        EXPECT_EQ(o.disabled, k.disabled) << k.fast;
    }
    // Set through the feature and read back through the package list, which shows that both routes
    // use one stored value.
    ASSERT_EQ(p->feature_set_option(nullptr, "alpha", "main", "mode", "b"), 1) << p->error(nullptr);
    ASSERT_EQ(p->option_get(nullptr, "alpha", 2, &o), 1);
    EXPECT_STREQ(o.value, "b") << "the saved value";
}

TEST_F(ModProviderQuery, FeatureStatusFlagsAndDiagnostics) {
    // The file lies beside the mods root, not inside it. The status takes its first line and
    // leaves the second out.
    dir.write("status/main.txt", "Ready to race\nsecond line");
    ASSERT_EQ(p->feature_count(nullptr), 4); // alpha: main, hd, inputs; bravo: its one feature
    HolvanLauncherCModFeature f = feature("alpha", "main");
    EXPECT_STREQ(f.status, "") << "a status file is read only for an enabled feature";
    EXPECT_STREQ(f.group, "Look");
    EXPECT_EQ(f.option_count, 3);
    ASSERT_EQ(p->feature_enable(nullptr, "alpha", "main", 1), 1) << p->error(nullptr);
    f = feature("alpha", "main");
    EXPECT_EQ(f.enabled, 1);
    EXPECT_STREQ(f.status, "Ready to race");
    EXPECT_EQ(f.has_diagnostic, 0);
    EXPECT_EQ(f.forces_vsync_off, 0);
    EXPECT_STREQ(feature("alpha", "hd").author, "Painter");

    // The key is package and feature joined by a slash. The map belongs to the process, so the
    // entry is erased right after the check.
    VessikV4::vsync_forced_features()["alpha/main"] = true;
    EXPECT_EQ(feature("alpha", "main").forces_vsync_off, 1);
    VessikV4::vsync_forced_features().erase("alpha/main");

    // Built with alpha/main as the second party, so the queries have to match either side and swap
    // the parties for the caller.
    ModResolution::Diagnostic d;
    d.message = "main and speed disagree";
    d.resource = "key";
    d.package = "bravo";
    d.feature = "legacy";
    d.other_package = "alpha";
    d.other_feature = "main";
    // Placed by hand after the last change, since a change through the provider resolves again and
    // would replace it.
    rt().last_resolution.diagnostics = {d};
    f = feature("alpha", "main");
    EXPECT_STREQ(f.status, "main and speed disagree") << "a diagnostic wins over the status file";
    EXPECT_EQ(f.has_diagnostic, 1);
    ASSERT_EQ(p->diagnostic_count(nullptr, "alpha", "main"), 1);
    HolvanLauncherCModDiagnostic g;
    ASSERT_EQ(p->diagnostic_get(nullptr, "alpha", "main", 0, &g), 1);
    EXPECT_EQ(g.severity, 2u);
    EXPECT_STREQ(g.resource, "key");
    EXPECT_STREQ(g.other_package, "bravo") << "the party that is not the asked feature";
    EXPECT_STREQ(g.other_feature, "legacy");
    // The same diagnostic asked from its first party now names alpha as the other one.
    ASSERT_EQ(p->diagnostic_get(nullptr, "bravo", "legacy", 0, &g), 1);
    EXPECT_STREQ(g.other_package, "alpha");
    EXPECT_EQ(p->diagnostic_count(nullptr, "alpha", "hd"), 0);
}

TEST_F(ModProviderQuery, InputStatusTexts) {
    EXPECT_EQ(p->feature_resource_count(nullptr, "alpha", "inputs"), 2) << "the hidden input is left out";
    HolvanLauncherCModResource r = resource("inputs", 0);
    EXPECT_STREQ(r.id, "rom");
    EXPECT_STREQ(r.status, "Not selected");
    EXPECT_EQ(r.ready, 0u);
    EXPECT_STREQ(r.kind, "file");

    const fs::path chosen = dir.write("somewhere", "rom");
    const std::string chosen_utf8 = chosen.string();
    ASSERT_EQ(p->feature_resource_set_path(nullptr, "alpha", "inputs", "rom", chosen_utf8.c_str()), 1)
        << p->error(nullptr);
    // The status is worked out from the disk at the time of the query, which the next steps use by
    // swapping the file for a folder behind the provider's back.
    EXPECT_STREQ(resource("inputs", 0).status, "Selected");
    EXPECT_EQ(resource("inputs", 0).ready, 1u);
    // The chosen file became a folder since.
    fs::remove(chosen);
    fs::create_directories(chosen);
    // The same path suits the "dir" input, so one folder gives "Selected" for it and "missing" for
    // the file input.
    ASSERT_EQ(p->feature_resource_set_path(nullptr, "alpha", "inputs", "dir", chosen_utf8.c_str()), 1);
    r = resource("inputs", 0);
    EXPECT_STREQ(r.path, chosen_utf8.c_str());
    EXPECT_STREQ(r.status, "Selected path is missing") << "a file input pointing at a folder";
    EXPECT_EQ(r.ready, 0u);
    r = resource("inputs", 1);
    EXPECT_STREQ(r.status, "Selected");
    EXPECT_EQ(r.ready, 1u);

    // A texture-pack input shows the texture check's verdict, kept in the shared cache.
    r = resource("hd", 0);
    EXPECT_EQ(r.ready, 0u);
    // No folder has been chosen here either, but the text comes from the texture check and so
    // differs from the plain inputs' wording.
    EXPECT_STRNE(r.status, "Not selected");
    EXPECT_STRNE(r.status, "");
    // SetUp emptied the cache, so the one entry stems from the query above.
    EXPECT_EQ(VessikV4::texture_install_status().size(), 1u);
}

TEST_F(ModProviderQuery, LobbyViewListsOnlyTheLoadingFeature) {
    // The profile names alpha's "hd" as its loading feature, the one that is left when the lobby
    // view narrows the list.
    static VUDEdeNetplayProfile profile{};
    profile.simulation_plugin = "g.sim";
    profile.version = "1.0";
    profile.rollback = 1;
    profile.loading_package = "alpha";
    profile.loading_feature = "hd";
    profile.loading_plugin = "g.loading";
    ASSERT_EQ(psx_mod_register_netplay_profile(&profile), 1);
    EXPECT_EQ(p->feature_count(nullptr), 4) << "outside the lobby view";
    // The list narrows only with both the view switched on and a profile registered, so the test
    // checks it with either one absent.
    VessikV4::mod_runtime_set_netplay_lobby_view(true);
    ASSERT_EQ(p->feature_count(nullptr), 1);
    HolvanLauncherCModFeature f;
    ASSERT_EQ(p->feature_get(nullptr, 0, &f), 1);
    EXPECT_STREQ(f.id, "hd");
    EXPECT_EQ(p->feature_get(nullptr, 1, &f), 0);
    // The view stays on here, which shows that without a profile it hides nothing. It also takes
    // the profile out of the process for later tests.
    mod_netplay_profile_clear_for_test();
    EXPECT_EQ(p->feature_count(nullptr), 4) << "no profile: everything";
}

TEST_F(ModProviderQuery, OptionValueNeedsRoomForTheTerminator) {
    // The value is enabled, set and committed first, so the read below has a saved "7" to return
    // instead of the default 3.
    ASSERT_EQ(p->enable(nullptr, "bravo", 1), 1) << p->error(nullptr);
    ASSERT_EQ(p->set_option(nullptr, "bravo", "speed", "7"), 1) << p->error(nullptr);
    ASSERT_EQ(p->commit(nullptr, disc.string().c_str()), 1) << p->error(nullptr);
    // "7" needs two bytes with its terminator. With room for one the call fails and leaves an
    // empty text, not a cut value; the 'x' bytes show that it wrote the terminator.
    char value[2] = {'x', 'x'};
    EXPECT_EQ(psx_mod_option_value("bravo", "legacy", "speed", value, 1), 0) << "exactly the value's length";
    EXPECT_EQ(value[0], 0);
    EXPECT_EQ(psx_mod_option_value("bravo", "legacy", "speed", value, 2), 1);
    EXPECT_STREQ(value, "7");
}

// ---- Changes ------------------------------------------------------------------------------------

using ModProviderChange = ModProviderFixture;

TEST_F(ModProviderChange, EveryChangeSavesAndResolvesAgain) {
    const fs::path rom = dir.write("rom.bin", "rom");
    const std::string rom_text = rom.string();
    // A package archive, zipped by Python's zipfile.
    dir.write("archive/manifest.toml", manifest("charlie", "2.0.0", "[[feature]]\nid = \"c\"\nname = \"C\"\n"));
    const fs::path archive = dir / "charlie.vudede";
    // The second argument of write() stores the manifest at the archive's top level, whatever
    // folder it was read from.
    const std::string zip = "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1],'w'); "
                            "z.write(sys.argv[2],'manifest.toml'); z.close()\" '" +
                            archive.string() + "' '" + (dir / "archive/manifest.toml").string() + "'";
    ASSERT_EQ(std::system(zip.c_str()), 0);
    const std::string archive_text = archive.string();
    struct Row {
        const char* what;
        std::function<int()> change;
        const char* saved; // a text state.toml holds afterwards
    };
    // The rows run in order on one mods root and lean on each other: 1.10.0 can be removed because
    // an earlier row selected 1.9.0, and the features switched on in between belong to that
    // version.
    const std::vector<Row> rows = {
        {"enable", [&] { return p->enable(nullptr, "bravo", 1); }, "bravo"},
        {"set_option", [&] { return p->set_option(nullptr, "bravo", "speed", "5"); }, "speed"},
        {"select", [&] { return p->select(nullptr, "alpha", "1.9.0"); }, "1.9.0"},
        {"feature_enable", [&] { return p->feature_enable(nullptr, "alpha", "main", 1); }, "main"},
        {"feature_set_option", [&] { return p->feature_set_option(nullptr, "alpha", "main", "mode", "b"); }, "mode"},
        {"resource_set_path",
         [&] { return p->feature_resource_set_path(nullptr, "alpha", "inputs", "rom", rom_text.c_str()); }, "rom.bin"},
        {"menu feature_set_option", [&] { return psx_mod_feature_set_option("alpha", "main", "fast", "true"); },
         "fast"},
        {"menu feature_enable", [&] { return psx_mod_feature_enable("alpha", "inputs", 1); }, "inputs"},
        {"remove", [&] { return p->remove(nullptr, "alpha", "1.10.0"); }, "1.9.0"},
        {"install", [&] { return p->install(nullptr, archive_text.c_str()); }, "2.0.0"},
    };
    for (const Row& row : rows) {
        // Deleting the file first means the text found afterwards was written by this row and not
        // by an earlier one.
        fs::remove(dir / "mods" / "state.toml");
        rt().last_resolution = ModResolution{};
        // Old errors are planted in both places, so a change must resolve again and clear the
        // error text to pass.
        rt().last_resolution.errors = {"stale"};
        rt().error = "old";
        ASSERT_EQ(row.change(), 1) << row.what << ": " << p->error(nullptr);
        EXPECT_NE(state_file().find(row.saved), std::string::npos) << row.what << "\n" << state_file();
        EXPECT_TRUE(rt().last_resolution.ok) << row.what;
        EXPECT_TRUE(rt().last_resolution.errors.empty()) << row.what;
        EXPECT_STREQ(p->error(nullptr), "") << row.what;
    }
    EXPECT_FALSE(fs::exists(dir / "mods/installed/alpha/1.10.0"));
    // The installed package is selected without a separate call to select().
    ASSERT_NE(rt().manager.selected_package("charlie"), nullptr);
    EXPECT_EQ(p->package_count(nullptr), 3) << "the installed package is in the catalog";
    EXPECT_EQ(rt().manager.feature_resource_path("alpha", "inputs", "rom"), rom);
    ASSERT_EQ(p->feature_resource_set_path(nullptr, "alpha", "inputs", "rom", ""), 1) << p->error(nullptr);
    EXPECT_STREQ(resource("inputs", 0).status, "Not selected") << "an empty path clears the choice";

    // Without a stock disc nothing is resolved: the launcher lists no diagnostics.
    rt().stock_disc_path.clear();
    // Planted again to show the difference: the change succeeds and the old result is dropped, but
    // no new one takes its place, so ok stays false.
    rt().last_resolution.errors = {"stale"};
    ASSERT_EQ(p->enable(nullptr, "bravo", 0), 1);
    EXPECT_FALSE(rt().last_resolution.ok);
    EXPECT_TRUE(rt().last_resolution.errors.empty());
}

TEST_F(ModProviderChange, RefusalsAndSaveFailures) {
    // Gives state.toml some content, so the comparison after the loop has a saved selection to
    // protect.
    ASSERT_EQ(p->feature_enable(nullptr, "alpha", "main", 1), 1);
    const std::string saved = state_file();
    struct Row {
        const char* what;
        std::function<int()> change;
        const char* error; // empty: any store text
    };
    // Each row must be turned down before anything is stored. The byte 0xFF cannot occur in UTF-8,
    // and "z" is not one of the choices of "mode".
    const std::vector<Row> rows = {
        {"unknown feature", [&] { return p->feature_enable(nullptr, "alpha", "nope", 1); }, ""},
        {"unknown version", [&] { return p->select(nullptr, "alpha", "2.0.0"); }, ""},
        {"bad option value", [&] { return p->feature_set_option(nullptr, "alpha", "main", "mode", "z"); }, ""},
        {"bundled version", [&] { return p->remove(nullptr, "bravo", "1.0.0"); }, ""},
        {"missing archive", [&] { return p->install(nullptr, (dir / "none.vudede").string().c_str()); }, ""},
        {"path not UTF-8", [&] { return p->feature_resource_set_path(nullptr, "alpha", "inputs", "rom", "a\xff"); },
         "path is not valid UTF-8"},
        {"unknown input", [&] { return p->feature_resource_set_path(nullptr, "alpha", "inputs", "zz", ""); },
         "unknown feature resource"},
    };
    for (const Row& row : rows) {
        rt().last_resolution.errors = {"stale"};
        EXPECT_EQ(row.change(), 0) << row.what;
        const std::string error = p->error(nullptr);
        EXPECT_FALSE(error.empty()) << row.what;
        if (*row.error) {
            EXPECT_EQ(error, row.error) << row.what;
        }
        // The planted error survives, so a refused change did not resolve again.
        EXPECT_EQ(rt().last_resolution.errors, std::vector<std::string>{"stale"}) << row.what;
    }
    // Neither the file nor the selection in memory moved, which covers the whole run of refusals
    // at once.
    EXPECT_EQ(state_file(), saved);
    EXPECT_EQ(rt().manager.selected_package("alpha")->version, "1.10.0");
    EXPECT_TRUE(rt().manager.feature_resource_path("alpha", "inputs", "rom").empty());
    // Null texts are refused before anything happens.
    EXPECT_EQ(p->enable(nullptr, nullptr, 1), 0);
    EXPECT_EQ(p->feature_set_option(nullptr, "alpha", "main", "mode", nullptr), 0);
    EXPECT_EQ(psx_mod_feature_enable(nullptr, "main", 1), 0);
    EXPECT_EQ(p->feature_set_quick(nullptr, "alpha", nullptr, 1), 0);

    // A change that cannot be saved stays in memory, unsaved.
    fs::remove(dir / "mods" / "state.toml");
    // A folder with something in it takes the file's name, so the save cannot put a file there.
    fs::create_directories(dir / "mods" / "state.toml" / "blocker");
    EXPECT_EQ(p->feature_enable(nullptr, "alpha", "inputs", 1), 0);
    EXPECT_STRNE(p->error(nullptr), "");
    // The call returned 0 although the feature is now on in memory; callers cannot read a 0 as
    // "nothing changed".
    EXPECT_TRUE(rt().manager.feature_enabled("alpha", "inputs"));
}

TEST_F(ModProviderChange, TexturePacksAreCheckedBeforeTheStore) {
    // Enabling with the pack missing is refused with the check's text and changes nothing.
    EXPECT_EQ(p->feature_enable(nullptr, "alpha", "hd", 1), 0);
    const std::string missing = p->error(nullptr);
    EXPECT_FALSE(missing.empty());
    EXPECT_FALSE(rt().manager.feature_enabled("alpha", "hd"));
    // No state file yet: the texture check came before the store, so nothing was saved.
    EXPECT_FALSE(fs::exists(dir / "mods" / "state.toml"));
    // Disabling always reaches the store.
    EXPECT_EQ(p->feature_enable(nullptr, "alpha", "hd", 0), 1) << p->error(nullptr);
    EXPECT_TRUE(fs::exists(dir / "mods" / "state.toml"));
    // "replacements" = "true" is refused while the pack fails; "false" is passed on.
    EXPECT_EQ(p->feature_set_option(nullptr, "alpha", "hd", "replacements", "true"), 0);
    // Switching the replacements off has to work while the pack is missing, because the enable
    // that follows depends on it.
    EXPECT_EQ(p->feature_set_option(nullptr, "alpha", "hd", "replacements", "false"), 1) << p->error(nullptr);
    EXPECT_EQ(p->feature_enable(nullptr, "alpha", "hd", 1), 1) << "no pack needed without replacements";

    // With replacements off a chosen folder is stored as given, unchecked; the cache is emptied.
    const fs::path parent = dir / "textures";
    const fs::path pack = parent / "SLUS-01234";
    // The pack sits in a subfolder named after the manifest's texture_game_id, and the test
    // chooses the parent, so the check has something to find one level down.
    hd_test::write_png(pack / "replacements" / "texupload-C16-00000000DEADBEEF-32x16-0-0-32x16.png", 64, 32);
    const std::string parent_text = parent.string();
    // A planted entry for an unrelated key: storing a path empties the whole cache, not just the
    // entry of this input.
    VessikV4::texture_install_status()["stale\nkey"] = {true, "old"};
    ASSERT_EQ(p->feature_resource_set_path(nullptr, "alpha", "hd", "pack", parent_text.c_str()), 1);
    EXPECT_TRUE(VessikV4::texture_install_status().empty());
    EXPECT_EQ(rt().manager.feature_resource_path("alpha", "hd", "pack"), parent);
    // With replacements on, the stored path is the pack folder the check found.
    ASSERT_EQ(p->feature_set_option(nullptr, "alpha", "hd", "replacements", "true"), 1) << p->error(nullptr);
    // The same parent folder as before gives a different stored path, because the check now runs
    // and reports the pack it found inside.
    ASSERT_EQ(p->feature_resource_set_path(nullptr, "alpha", "hd", "pack", parent_text.c_str()), 1)
        << p->error(nullptr);
    const fs::path stored = rt().manager.feature_resource_path("alpha", "hd", "pack");
    // Compared in canonical form, so that a symbolic link in the temporary folder's path does not
    // count as a difference.
    EXPECT_EQ(fs::weakly_canonical(stored), fs::weakly_canonical(pack)) << stored;
    const HolvanLauncherCModResource r = resource("hd", 0);
    EXPECT_EQ(r.ready, 1u) << r.status;
    // A folder that fails the check is refused and the old choice stays.
    const std::string empty = (dir / "empty").string();
    fs::create_directories(empty);
    EXPECT_EQ(p->feature_resource_set_path(nullptr, "alpha", "hd", "pack", empty.c_str()), 0);
    // The refusal must come before the store, or the working pack would be lost to the empty
    // folder.
    EXPECT_EQ(rt().manager.feature_resource_path("alpha", "hd", "pack"), stored);
}

TEST_F(ModProviderChange, QuickVisibilityLeavesTheErrorAlone) {
    // Both are planted so that the two things the other changes do, clearing the error and
    // resolving again, would show.
    rt().error = "earlier";
    rt().last_resolution.errors = {"stale"};
    ASSERT_EQ(p->feature_set_quick(nullptr, "alpha", "main", 1), 1);
    EXPECT_STREQ(p->error(nullptr), "earlier");
    EXPECT_EQ(rt().last_resolution.errors, std::vector<std::string>{"stale"}) << "nothing resolved";
    EXPECT_EQ(feature("alpha", "main").quick, 1);
    // A refusal does write the error; it is the successful call that leaves it as it was.
    EXPECT_EQ(p->feature_set_quick(nullptr, "nobody", "main", 1), 0);
    EXPECT_STRNE(p->error(nullptr), "earlier");
}

// ---- Commits ------------------------------------------------------------------------------------

using ModProviderCommit = ModProviderFixture;

TEST_F(ModProviderCommit, RequiredDiscCheckRefusesBothCommits) {
    // Clears the process-wide digest list on any way out of the test, including the early return
    // of a failed ASSERT; otherwise later commits would be refused too.
    struct Restore {
        ~Restore() { VessikV4::required_disc_sha256().clear(); }
    } restore;
    // A digest the test disc does not have, so the list refuses it.
    VessikV4::required_disc_sha256() = {std::string(64, '0')};
    ASSERT_EQ(p->enable(nullptr, "bravo", 1), 1);
    EXPECT_EQ(p->commit(nullptr, disc.string().c_str()), 0);
    EXPECT_STRNE(p->error(nullptr), "");
    EXPECT_FALSE(rt().plan.ok);
    EXPECT_EQ(p->commit_netplay(nullptr, disc.string().c_str()), 0);
    EXPECT_STRNE(p->error(nullptr), "");
    EXPECT_FALSE(rt().plan_installed);

    VessikV4::required_disc_sha256().clear();
    // The same disc and selection commit once the list is empty, so the refusals above came from
    // the disc check alone.
    ASSERT_EQ(p->commit(nullptr, disc.string().c_str()), 1) << p->error(nullptr);
    EXPECT_TRUE(rt().plan.ok);
    EXPECT_STREQ(p->error(nullptr), "");
}

TEST_F(ModProviderCommit, NetplayWithoutProfileOrNegotiationPlaysWithoutMods) {
    ASSERT_EQ(p->enable(nullptr, "bravo", 1), 1);
    // An ordinary commit comes first, so that there is a plan with bravo in it for the netplay
    // commit to clear.
    ASSERT_EQ(p->commit(nullptr, disc.string().c_str()), 1) << p->error(nullptr);
    ASSERT_TRUE(rt().plan.ok);
    testing::internal::CaptureStdout();
    EXPECT_EQ(p->commit_netplay(nullptr, disc.string().c_str()), 1) << p->error(nullptr);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("vessik: mods cleared for netplay (vanilla session)\n"),
              std::string::npos);
    EXPECT_FALSE(rt().plan.ok);
    EXPECT_TRUE(rt().plan.packages.empty());
    // An empty plan still counts as installed: playing without mods is a committed outcome, unlike
    // having committed nothing.
    EXPECT_TRUE(rt().plan_installed);
    EXPECT_TRUE(rt().manager.selections.at("bravo").enabled) << "the player's selection stays";
    // With negotiation on, the lobby commit is asked; with no room offer it is the direct commit,
    // which commits the player's own selection.
    VessikV4::mod_runtime_set_netplay_content_negotiation(true);
    // The same call as above now gives a plan with packages, since the negotiation flag leads it
    // down the other path.
    EXPECT_EQ(p->commit_netplay(nullptr, disc.string().c_str()), 1) << p->error(nullptr);
    EXPECT_STREQ(p->error(nullptr), "");
    EXPECT_TRUE(rt().plan.ok);
    EXPECT_FALSE(rt().plan.packages.empty());
    VessikV4::mod_runtime_set_netplay_content_negotiation(false);
}

TEST_F(ModProviderCommit, QueriesRefuseWhileACommitRunsOnAnotherThread) {
    ASSERT_EQ(p->enable(nullptr, "bravo", 1), 1);
    // Shows that the count is above 0 when the provider is free, so a 0 in the polling loop can be
    // read as "busy".
    ASSERT_GT(p->package_count(nullptr), 0);
    // Holding the launch-timing ring keeps the commit inside its run: it opens its timing scope
    // after it took the provider's lock.
    std::unique_lock<std::mutex> ring(VessikV4::host_launch_timing_ring().mutex);
    const std::string disc_text = disc.string();
    // Written by the other thread and read by this one; -1 means the commit has not returned yet.
    std::atomic<int> result{-1};
    std::thread committer([&] { result = p->commit(nullptr, disc_text.c_str()); });
    // The commit starts at an unknown moment after the thread does, so the test polls until the
    // provider refuses instead of waiting a fixed time.
    bool refused = false;
    for (int i = 0; i < 20000 && !refused; ++i) { // up to 20 s of polling
        refused = p->package_count(nullptr) == 0;
        if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(refused);
    HolvanLauncherCModPackage pkg;
    std::memset(&pkg, 'x', sizeof pkg);
    EXPECT_EQ(p->package_get(nullptr, 0, &pkg), 0);
    // A refusal for being busy leaves the caller's record alone, just as the other refusals do.
    EXPECT_EQ(pkg.id[0], 'x');
    EXPECT_EQ(p->feature_count(nullptr), 0);
    EXPECT_EQ(p->enable(nullptr, "bravo", 0), 0) << "changes are refused too";
    EXPECT_EQ(psx_mod_save_selection(), 0);
    EXPECT_STREQ(p->error(nullptr), "Mods are being prepared.");
    // Released before join(): the commit waits for this mutex, so joining first would leave both
    // threads waiting for each other.
    ring.unlock();
    committer.join();
    EXPECT_EQ(result.load(), 1) << p->error(nullptr);
    EXPECT_EQ(p->package_count(nullptr), 2);
    EXPECT_STREQ(p->error(nullptr), "");
    EXPECT_TRUE(rt().plan.ok);
    // The attempt to switch bravo off during the commit was refused, so it is still enabled.
    EXPECT_TRUE(rt().manager.selections.at("bravo").enabled);
}

// The launcher's preparation with progress is a commit too: it may run on the mod-commit job
// thread, so the launcher's own thread must be kept out of the record meanwhile.
TEST_F(ModProviderCommit, PreparationForTheLauncherKeepsQueriesOut) {
    ASSERT_EQ(p->enable(nullptr, "bravo", 1), 1);
    std::unique_lock<std::mutex> ring(VessikV4::host_launch_timing_ring().mutex);
    // Accepts each progress report; its presence makes this the preparation with progress.
    const std::function<bool(float, const std::string&)> progress = [](float, const std::string&) { return true; };
    std::atomic<int> result{-1};
    std::thread committer([&] {
        std::string e;
        result = VessikV4::mod_runtime_prepare_for_launcher(disc, &e, progress) ? 1 : 0;
    });
    bool refused = false;
    for (int i = 0; i < 20000 && !refused; ++i) { // up to 20 s of polling
        // As in the previous test, a count of 0 marks the moment the preparation has taken hold of
        // the provider.
        refused = p->package_count(nullptr) == 0;
        if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(refused);
    EXPECT_STREQ(p->error(nullptr), "Mods are being prepared.");
    EXPECT_EQ(VessikV4::active_prepare_progress(), nullptr) << "the progress callback is the job thread's own";
    // The in-game menu's save says why it could not save.
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_save_selection(), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("could not save state.toml: Mods are being prepared."),
              std::string::npos);
    // Unlocked first for the same reason as in the previous test, since the preparation is held up
    // by this mutex.
    ring.unlock();
    committer.join();
    EXPECT_EQ(result.load(), 1);
    // The count is back at 2, so the provider is free again once the preparation has ended.
    EXPECT_EQ(p->package_count(nullptr), 2);
}

// ---- In-game menu entry points ------------------------------------------------------------------

using ModMenuEntryPoints = ModProviderFixture;

TEST_F(ModMenuEntryPoints, ChangesAndSaving) {
    // "bravo" declares no feature; the id "legacy" stands for the package itself, so enabling it
    // and setting its options land in the package's own selection.
    ASSERT_EQ(psx_mod_feature_enable("bravo", "legacy", 1), 1) << p->error(nullptr);
    EXPECT_TRUE(rt().manager.selections.at("bravo").enabled) << "the legacy feature switches the package";
    ASSERT_EQ(psx_mod_feature_set_option("bravo", "legacy", "speed", "8"), 1) << p->error(nullptr);
    EXPECT_EQ(rt().manager.selections.at("bravo").values.at("speed"), "8") << "stored as a package option";
    EXPECT_EQ(psx_mod_feature_set_option("alpha", "main", "mode", "zz"), 0);
    EXPECT_STRNE(p->error(nullptr), "");

    // Bypasses the entry points, so the value can reach the file only through the explicit save
    // below.
    rt().manager.selections["bravo"].values["speed"] = "2"; // changed in memory only
    rt().error = "kept";
    ASSERT_EQ(psx_mod_save_selection(), 1);
    EXPECT_NE(state_file().find("\"2\""), std::string::npos) << state_file();
    EXPECT_STREQ(p->error(nullptr), "kept") << "saving neither resolves nor touches the error";

    fs::remove(dir / "mods" / "state.toml");
    // As in RefusalsAndSaveFailures, a filled folder under the file's name makes the save fail;
    // the menu call reports it on stderr as well as by its 0.
    fs::create_directories(dir / "mods" / "state.toml" / "blocker");
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_save_selection(), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("vessik: mods: could not save state.toml: "),
              std::string::npos);

    std::string e;
    // Points the runtime at another root, away from the blocked state.toml, before the flag is
    // cleared, so the refusal below does not come from that folder.
    VessikV4::mod_runtime_initialize(dir / "empty-mods", "", 0, {}, &e);
    rt().initialized = false;
    EXPECT_EQ(psx_mod_save_selection(), 0) << "before initialisation";
}

}  // namespace
