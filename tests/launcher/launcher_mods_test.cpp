// The mods screens over a fake provider table: the feature list's order, search and filtering,
// "Disable all", the author links, the package search, Quick Mods and presets, and the resource
// pickers (through the built-in browser, completed by hand). Pages are also drawn once on the
// headless ImGui context.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/model/launcher_extras.h"
#include "launcher/model/launcher_model.h"
#include "launcher/ui/launcher_mods.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/launcher_save_panel.h"
#include "imgui_headless.h"
#include "launcher_model_fixture.h"

namespace {

// Only the fields that influence listing, switching and searching are parameters. The rest stays
// zero: no options, no author links, and not a quick mod unless a test sets that afterwards.
HolvanLauncherCModFeature feature(const char* pkg, const char* id, const char* name, const char* group = "",
                                  int enabled = 0, int channel = 0) {
    HolvanLauncherCModFeature f{};
    std::snprintf(f.package_id, sizeof f.package_id, "%s", pkg);
    std::snprintf(f.id, sizeof f.id, "%s", id);
    std::snprintf(f.name, sizeof f.name, "%s", name);
    std::snprintf(f.group, sizeof f.group, "%s", group);
    f.enabled = enabled;
    f.channel = channel;
    return f;
}

// The path stays empty, which is what makes a required resource count as missing.
HolvanLauncherCModResource resource(const char* id, const char* label, int required, const char* kind = "file") {
    HolvanLauncherCModResource r{};
    std::snprintf(r.id, sizeof r.id, "%s", id);
    std::snprintf(r.label, sizeof r.label, "%s", label);
    std::snprintf(r.kind, sizeof r.kind, "%s", kind);
    r.required = uint32_t(required);
    return r;
}

// Features, packages, resources and presets from plain vectors; every switch is logged.
struct FakeMods {
    // The table's user_data points at this object, so a copy would still work on the vectors of
    // the original. The fixture holds it as a member and never moves it.
    HolvanLauncherCModProvider p{};
    std::vector<HolvanLauncherCModFeature> features;
    std::vector<HolvanLauncherCModResource> resources;  // of every feature
    std::vector<std::string> log;                      // "id=0" / "id=1" for each enable call
    // Compared with a counter that is incremented first, so 0 matches no call and means that
    // nothing refuses. The count runs on until a test resets calls.
    int fail_call = 0;                                 // the n-th enable call (1-based) refuses
    // Takes effect only while fail_call is not 0, so a test that wants failing restores has to set
    // both.
    bool fail_restores = false;                        // switching back on refuses too
    int calls = 0;
    std::string error = "cannot switch";
    std::vector<std::string> stored_paths;

    static FakeMods* of(void* u) { return static_cast<FakeMods*>(u); }
    FakeMods() {
        p.user_data = this;
        // Hands out the string's own buffer, which is valid as long as error is neither changed
        // nor destroyed.
        p.error = [](void* u) { return of(u)->error.c_str(); };
        p.feature_count = [](void* u) { return int(of(u)->features.size()); };
        p.feature_get = [](void* u, int i, HolvanLauncherCModFeature* out) {
            FakeMods* f = of(u);
            if (i < 0 || size_t(i) >= f->features.size()) return 0;
            *out = f->features[size_t(i)];
            return 1;
        };
        p.feature_enable = [](void* u, const char* pkg, const char* id, int on) {
            FakeMods* f = of(u);
            const int n = ++f->calls;
            // Logged before the refusal is decided, so the log shows attempts and not successes. A
            // refused call leaves its entry but no change in the features.
            f->log.push_back(std::string(id) + "=" + std::to_string(on));
            // With fail_call = 3 the third call refuses whatever it asks for. With fail_restores
            // also set, each call with on = 1 refuses too, whatever its number.
            if (n == f->fail_call || (on && f->fail_restores && f->fail_call)) return 0;
            // Package and id are both compared, because an id is unique only within its package;
            // two packages may each have an "alpha".
            for (auto& x : f->features)
                if (!std::strcmp(x.package_id, pkg) && !std::strcmp(x.id, id)) x.enabled = on;
            return 1;
        };
        // The package and feature arguments are ignored: each feature reports the same resources,
        // which is enough for tests with a single feature.
        p.feature_resource_count = [](void* u, const char*, const char*) { return int(of(u)->resources.size()); };
        p.feature_resource_get = [](void* u, const char*, const char*, int i, HolvanLauncherCModResource* out) {
            FakeMods* f = of(u);
            if (i < 0 || size_t(i) >= f->resources.size()) return 0;
            *out = f->resources[size_t(i)];
            return 1;
        };
        p.feature_resource_set_path = [](void* u, const char*, const char*, const char* rid, const char* path) {
            FakeMods* f = of(u);
            // Records the order in which paths arrive as "id:path". The loop below also writes the
            // path into the resource, so the next search for missing files passes over it.
            f->stored_paths.push_back(std::string(rid) + ":" + path);
            for (auto& r : f->resources)
                if (!std::strcmp(r.id, rid)) std::snprintf(r.path, sizeof r.path, "%s", path);
            return 1;
        };
    }
};

// The model refers to the host and the provider, so it is declared last and therefore destroyed
// first.
struct ModsFixture {
    PsxHost host;
    FakeMods mods;
    std::unique_ptr<LauncherModel> m;
    ModsFixture() {
        // Set before the model is built, because the host info is what brings the provider to the
        // model.
        host.info.mod_provider = &mods.p;
        m = built_model(&host.settings, &host.info, nullptr);
        // A verified disc lets the Mods view act.
        m->media_state = 1;
        m->media_selected = 1;
        // Tests change this verdict to lock the view again; QuickListAndPresetLimit sets 3 and
        // then expects clicks to be ignored.
        m->disc_verdict = 1;
        std::snprintf(m->media_path, sizeof m->media_path, "%s", "/discs/game.cue");
        g_native_picker_failed = true;  // the built-in browser takes every pick
    }
    // Builds the list afresh on each call, so it reflects the search text and features of that
    // moment. Only ids are returned, so equal ids from two packages look alike here. Building can
    // also move the model's selected feature, as the filtering test shows.
    std::vector<std::string> order() {
        ModFeatureList list;
        mod_feature_list_build(m.get(), &list);
        std::vector<std::string> out;
        for (const auto& item : list.items) out.push_back(item.feature.id);
        return out;
    }
};

TEST(ModFeatureList, OrderPutsAdvancedAndDebugServerLast) {
    ModsFixture f;
    f.mods.features = {
        feature("pkg", "zeta", "Zeta", "Zebra"),       feature("pkg", "adv", "Aardvark", "Advanced"),
        feature("pkg", "debug-server", "AAA", "Zebra"), feature("pkg", "plain", "Plain", ""),
        feature("pkg", "alpha", "Alpha", "Zebra"),     feature("other", "alpha", "Alpha", "Zebra"),
        feature("pkg", "b", "Bee", "Audio"),
    };
    // The feature without a group comes first, then Audio, then Zebra, and Advanced closes the
    // list even though its name, Aardvark, would sort early. Within Zebra the names decide, except
    // that debug-server follows Zeta although its name "AAA" would put it first.
    EXPECT_EQ(f.order(), (std::vector<std::string>{"plain", "b", "alpha", "alpha", "zeta", "debug-server", "adv"}));
    ModFeatureList list;
    mod_feature_list_build(f.m.get(), &list);
    EXPECT_STREQ(list.items[2].feature.package_id, "other");  // same name: by package
}

// Of the six features, indices 1, 2, 4 and 5 are listed. Index 0 is left out while the "osd" of
// the package "solo" stays, so the id alone does not hide a feature; index 3 belongs to a settings
// package and is left out as well.
TEST(ModFeatureList, FilteringAndSearch) {
    ModsFixture f;
    f.mods.features = {
        feature("pkg", "osd", "Overlay"),
        feature("pkg", "inputs", "Inputs"),
        feature("solo", "osd", "Lonely overlay"),
        feature("psx.feature.rewind", "rewind", "Rewind"),
        feature("pkg", "exp1", "Shiny", "", 0, 1),
        feature("pkg", "dev1", "Probe", "", 0, 2),
    };
    EXPECT_EQ(f.order(), (std::vector<std::string>{"inputs", "osd", "dev1", "exp1"}));  // names: Inputs, Lonely, Probe, Shiny
    // Neither the name "Shiny" nor the id "exp1" contains this text. The hit comes from the
    // feature's channel 1, and the capitals show that case is ignored. The feature with channel 2
    // does not match.
    std::snprintf(f.m->mod_search, sizeof f.m->mod_search, "%s", "EXPER");
    EXPECT_EQ(f.order(), (std::vector<std::string>{"exp1"}));
    std::snprintf(f.m->mod_search, sizeof f.m->mod_search, "%s", "nothing like this");
    ModFeatureList list;
    f.m->mod_feature_selected = 3;  // the settings package's feature: not listed
    mod_feature_list_build(f.m.get(), &list);
    EXPECT_TRUE(list.items.empty());
    // Counts what is listed before the search is applied, so the page can tell "no mods" from "no
    // match". Items is empty here while listed stays 4.
    EXPECT_EQ(list.listed, 4);
    EXPECT_EQ(f.m->mod_feature_selected, 1);  // the first listed in provider order
    // An index past the end is first brought back to the last of the six features, index 5. That
    // one is listed and stays selected, whereas the unlisted index 3 above fell back to the first
    // listed one.
    f.m->mod_feature_selected = 99;
    f.m->mod_search[0] = 0;
    mod_feature_list_build(f.m.get(), &list);
    EXPECT_EQ(f.m->mod_feature_selected, 5);  // the last index, which is listed
    // Null marks a package that is not one of the launcher's settings packages; for those the
    // function names the group of settings they belong to.
    EXPECT_EQ(launcher_settings_group("my.mod"), nullptr);
    EXPECT_STREQ(launcher_settings_group("psx.enhancement.pgxp"), "Display");
}

TEST(ModFeatureList, FileTypeList) {
    // The leading star of each pattern is dropped, "*.BIN" is merged with "*.bin" because case is
    // ignored, and the bare "*" becomes the remark in brackets instead of a type of its own.
    EXPECT_EQ(mod_file_types("*.bin,*.BIN,*.cue,*"), ".bin, .cue (other filenames also shown)");
    EXPECT_EQ(mod_file_types(""), "Any file");
    EXPECT_EQ(mod_file_types("*.*"), "Any file");
    // Empty entries between commas are skipped, but blanks inside an entry are kept. The separator
    // ", " followed by the entry " data.pak" gives the two spaces in the expected text.
    EXPECT_EQ(mod_file_types(",*.iso,, data.pak"), ".iso,  data.pak");
    // The file dialog's patterns keep their stars, unlike the readable text above; empty entries
    // are dropped here too.
    EXPECT_EQ(mod_resource_patterns(",*.iso,,*.bin,"), (std::vector<std::string>{"*.iso", "*.bin"}));
}

TEST(ModFeatureList, DisableAllIsAllOrNothing) {
    ModsFixture f;
    // Puts the features, the log and the call counter back to the start, so that fail_call counts
    // from the first switch of the next run. The two failure settings are left as they are and
    // carry over from one run to the next.
    auto four = [&] {
        f.mods.features = {feature("m", "a", "Alpha", "", 1), feature("m", "b", "Bravo", "", 1),
                           feature("m", "c", "Charlie", "", 1), feature("m", "d", "Delta", "", 0),
                           feature("psx.runtime.settings", "s", "Setting", "", 1)};
        f.mods.log.clear();
        f.mods.calls = 0;
    };
    four();
    // The third call is "c=0". Alpha and Bravo are already off by then, so they are switched back
    // on in reverse order. Charlie was refused and is still on, and Delta was off from the start,
    // so neither is touched again.
    f.mods.fail_call = 3;
    EXPECT_FALSE(mod_disable_all(f.m.get()));
    EXPECT_EQ(f.mods.log, (std::vector<std::string>{"a=0", "b=0", "c=0", "b=1", "a=1"}));
    EXPECT_STREQ(f.m->launch_message, "cannot switch");
    EXPECT_EQ(f.mods.features[0].enabled, 1);
    EXPECT_EQ(f.mods.features[1].enabled, 1);

    // The restore fails too: the notice names what stays off.
    four();
    // fail_call is still 3, so Charlie refuses as before, and now b=1 and a=1 refuse as well. The
    // notice joins the provider's error with the names that stay off, in list order and not in the
    // order of the attempts.
    f.mods.fail_restores = true;
    EXPECT_FALSE(mod_disable_all(f.m.get()));
    EXPECT_STREQ(f.m->launch_message, "cannot switch Could not switch back on: Alpha, Bravo.");

    four();
    f.mods.fail_call = 0;
    f.mods.fail_restores = false;
    EXPECT_TRUE(mod_disable_all(f.m.get()));
    EXPECT_EQ(f.mods.log, (std::vector<std::string>{"a=0", "b=0", "c=0"}));  // the settings package stays
    EXPECT_STREQ(f.m->launch_message, "All mod features disabled. Changes apply on PLAY.");
    // Emptied first, so the next check proves that a run with nothing to switch writes the notice
    // itself and does not merely leave the old one standing.
    f.m->launch_message[0] = 0;
    EXPECT_TRUE(mod_disable_all(f.m.get()));  // nothing enabled
    EXPECT_STREQ(f.m->launch_message, "All mod features disabled. Changes apply on PLAY.");
}

TEST(ModFeatureList, AuthorLinksOnlyForWebAddresses) {
    HolvanLauncherCModAuthorLink links[3] = {};
    std::snprintf(links[0].label, sizeof links[0].label, "Bob");
    std::snprintf(links[0].url, sizeof links[0].url, "https://bob.example");
    std::snprintf(links[1].label, sizeof links[1].label, "Ann");
    std::snprintf(links[1].url, sizeof links[1].url, "http://ann.example");
    // The pieces follow the text and not the array: Bob is the first link, yet Ann is the first
    // piece. The " and " between the two names becomes a piece without an address, which makes
    // three.
    auto pieces = mod_author_pieces("Ann and Bob", links, 2);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].text, "Ann");
    EXPECT_EQ(pieces[0].url, "http://ann.example");
    EXPECT_EQ(pieces[1].text, " and ");
    EXPECT_EQ(pieces[1].url, "");
    EXPECT_EQ(pieces[2].url, "https://bob.example");
    // With the array in the other order the text splits the same way.
    std::swap(links[0], links[1]);
    EXPECT_EQ(mod_author_pieces("Ann and Bob", links, 2).size(), 3u);
    // Other schemes and empty addresses stay plain text.
    std::snprintf(links[0].url, sizeof links[0].url, "javascript:alert(1)");
    links[1].url[0] = 0;
    pieces = mod_author_pieces("Ann and Bob", links, 2);
    // With no usable address left, the text is not split at all and comes back as one plain piece.
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].url, "");
    EXPECT_FALSE(mod_url_linkable("file:///etc/passwd"));
    // A web scheme with nothing behind it is no address. The next line shows that the scheme is
    // compared without regard to case.
    EXPECT_FALSE(mod_url_linkable("https://"));
    EXPECT_TRUE(mod_url_linkable("HTTPS://Example.org"));
}

TEST(ModFeatureList, PageDrawsWithDetails) {
    ModsFixture f;
    f.mods.features = {feature("m", "a", "Alpha", "Look", 1, 1)};
    f.mods.resources = {resource("bios", "Game data", 1)};
    // A context without a real window: a frame runs the callback and leaves ImGui's window
    // records, which window() then looks up by name.
    ImGuiHeadless gui(1100, 880);
    LauncherTheme th{};
    gui.frame([&] {
        ImGui::Begin("mods");
        draw_mods_view(f.m.get(), th);
        ImGui::End();
    });
    EXPECT_NE(ImGuiHeadless::window("##mod_feature_list"), nullptr);
    EXPECT_NE(ImGuiHeadless::window("##mod_feature_detail"), nullptr);
    // This fake table has no package functions, so page 1 has nothing to show. The feature list
    // was drawn in the earlier frame, so the null below also shows that window() reports only what
    // the latest frame drew.
    f.m->mods_page = 1;  // the packages page needs package operations: nothing drawn
    gui.frame([&] {
        ImGui::Begin("mods");
        draw_mods_view(f.m.get(), th);
        ImGui::End();
    });
    EXPECT_EQ(ImGuiHeadless::window("##mod_feature_list"), nullptr);
}

// An option record filled to the brim without terminators is read within its arrays: the id the
// page hands back to the provider stops at the id's own array.
TEST(ModFeatureList, UnterminatedOptionTextsStayInTheirArrays) {
    ModsFixture f;
    HolvanLauncherCModFeature x = feature("m", "a", "Alpha", "Look", 1);
    x.option_count = 1;
    f.mods.features = {x};
    // Static, because the callback must be a lambda without captures and can reach only static
    // variables. The assignment below resets it in case the test runs repeatedly in one process.
    static size_t seen_id = 0;
    seen_id = 0;
    f.mods.p.feature_option_get = [](void*, const char*, const char*, int, HolvanLauncherCModOption* o) {
        // Fills the array up to its last byte, leaving no room for a terminator. A reader that
        // trusted these texts to be terminated would run on into whatever follows each array.
        std::memset(o->id, 'i', sizeof o->id);
        std::memset(o->label, 'l', sizeof o->label);
        std::memset(o->description, 'd', sizeof o->description);
        std::memset(o->group, 'g', sizeof o->group);
        std::memset(o->value, 'v', sizeof o->value);
        std::memset(o->default_value, 'w', sizeof o->default_value);
        // Type 1 is the choice option. Together with a choice count of 1 it makes the page ask for
        // a choice, and that call is where the id comes back to the provider.
        o->type = 1;
        o->choice_count = 1;
        return 1;
    };
    f.mods.p.feature_set_option = [](void*, const char*, const char*, const char*, const char*) { return 1; };
    f.mods.p.feature_choice_get = [](void*, const char*, const char*, const char* option_id, int,
                                     HolvanLauncherCModChoice*) {
        // Measures the id as the page passes it on. It can stop at the array's length minus one
        // only if the page terminated it within the array; an id passed on as it was filled would
        // measure longer.
        seen_id = std::strlen(option_id);
        return 0;
    };
    ImGuiHeadless gui(1100, 880);
    LauncherTheme th{};
    gui.frame([&] {
        ImGui::Begin("mods");
        draw_mods_view(f.m.get(), th);
        ImGui::End();
    });
    EXPECT_EQ(seen_id, sizeof HolvanLauncherCModOption{}.id - 1);
}

TEST(ModPackagesPage, SearchIgnoresCase) {
    HolvanLauncherCModPackage k{};
    std::snprintf(k.name, sizeof k.name, "Texture Pack");
    std::snprintf(k.author, sizeof k.author, "jane doe");
    // The author is "jane doe" and the search "JANE", so case is ignored and the author counts as
    // well as the name. An empty search matches each package.
    EXPECT_TRUE(mod_text_matches("JANE", k));
    EXPECT_TRUE(mod_text_matches("", k));
    EXPECT_FALSE(mod_text_matches("john", k));
}

// The search text filters a package's options by label, description and section: only the shown
// choice option asks the provider for its choices.
TEST(ModPackagesPage, SearchFiltersThePackageOptions) {
    ModsFixture f;
    f.mods.p.feature_count = nullptr;  // no features: the packages page with its options
    f.mods.p.package_count = [](void*) { return 1; };
    f.mods.p.package_get = [](void*, int, HolvanLauncherCModPackage* k) {
        std::snprintf(k->id, sizeof k->id, "%s", "tex.pack");
        std::snprintf(k->name, sizeof k->name, "%s", "Texture Pack");
        // Has to equal the length of the three arrays in option_get, which are indexed without a
        // range check.
        k->option_count = 3;
        return 1;
    };
    f.mods.p.option_get = [](void*, const char*, int i, HolvanLauncherCModOption* o) {
        const char* ids[] = {"filter", "scale", "tint"};
        const char* labels[] = {"Filtering", "Scale", "Tint"};
        const char* groups[] = {"Look", "Look", "Colour"};
        std::snprintf(o->id, sizeof o->id, "%s", ids[i]);
        std::snprintf(o->label, sizeof o->label, "%s", labels[i]);
        std::snprintf(o->group, sizeof o->group, "%s", groups[i]);
        o->type = 1;
        o->choice_count = 1;
        return 1;
    };
    // Collects the ids for which choices are requested. It is static for the same reason as above,
    // and it is cleared before each frame that is checked, so each comparison covers that one
    // frame.
    static std::vector<std::string> asked;
    asked.clear();
    f.mods.p.choice_get = [](void*, const char*, const char* option_id, int, HolvanLauncherCModChoice*) {
        asked.push_back(option_id);
        // Offers no choice. Only the fact that the page asked matters, and the exact comparison
        // below also means that it asks once per option and frame.
        return 0;
    };
    f.mods.p.set_option = [](void*, const char*, const char*, const char*) { return 1; };
    ImGuiHeadless gui(1100, 880);
    LauncherTheme th{};
    auto draw = [&] {
        ImGui::Begin("mods");
        draw_mods_view(f.m.get(), th);
        ImGui::End();
    };
    gui.frame(draw);
    EXPECT_EQ(asked, (std::vector<std::string>{"filter", "scale", "tint"}));
    // "SCALE" matches a label and "colour" matches only the section name "Colour" of Tint, both
    // regardless of case. In each case the other two options are not drawn and ask for nothing.
    for (const char* query : {"SCALE", "colour"}) {
        asked.clear();
        std::snprintf(f.m->mod_search, sizeof f.m->mod_search, "%s", query);
        gui.frame(draw);
        EXPECT_EQ(asked, (std::vector<std::string>{query[0] == 'S' ? "scale" : "tint"})) << query;
    }
}

TEST(QuickModsPresets, QuickListAndPresetLimit) {
    ModsFixture f;
    auto quick = [](HolvanLauncherCModFeature x) {
        x.quick = 1;
        return x;
    };
    // Only Alpha is expected in the list: Rewind is marked quick but belongs to a settings
    // package, and Bravo is not marked.
    f.mods.features = {quick(feature("psx.feature.rewind", "rewind", "Rewind")), quick(feature("m", "a", "Alpha")),
                       feature("m", "b", "Bravo")};
    ImGuiHeadless gui(800, 600);
    LauncherTheme th{};
    // Position and size are fixed, since the click further down uses coordinates worked out from
    // the first frame.
    auto draw = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("save", nullptr, ImGuiWindowFlags_NoDecoration);
        draw_quick_mods(f.m.get(), th);
        ImGui::End();
    };
    gui.frame(draw);
    ImGuiWindow* list = ImGuiHeadless::window("##quick_mod_list");
    ASSERT_NE(list, nullptr);
    // Clicking the one listed name (Alpha) switches it on.
    const ImVec2 at(list->Pos.x + 60, list->Pos.y + ImGui::GetFrameHeight() * 0.5f + 1);
    // The point lies 60 pixels into the list and half a row down, which is on the first row. The
    // log then holds "a=1", showing that the row belongs to Alpha.
    gui.click(at.x, at.y, draw);
    EXPECT_EQ(f.mods.log, (std::vector<std::string>{"a=1"}));
    // With the Mods view not allowed, clicks do nothing.
    f.m->disc_verdict = 3;
    // The same click as before. The log keeps its single entry, so the refusal happens before the
    // provider is called.
    gui.click(at.x, at.y, draw);
    EXPECT_EQ(f.mods.log.size(), 1u);

    // The save panel holds the list while the quick controls flag is set.
    f.m->quick_controls = 1;
    gui.frame([&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("dash", nullptr, ImGuiWindowFlags_NoDecoration);
        panel_save_draw(f.m.get(), &th);
        ImGui::End();
    });
    EXPECT_NE(ImGuiHeadless::window("##quick_mod_list"), nullptr);
    f.m->quick_controls = 0;
    gui.frame([&] {
        ImGui::Begin("dash", nullptr, ImGuiWindowFlags_NoDecoration);
        panel_save_draw(f.m.get(), &th);
        ImGui::End();
    });
    EXPECT_EQ(ImGuiHeadless::window("##quick_mod_list"), nullptr);

    // 65 presets: no row.
    f.mods.p.preset_count = [](void*) { return 65; };
    // The getter, the current preset and the apply function are filled in too, so that the count
    // alone decides the results below.
    f.mods.p.preset_get = [](void*, int, HolvanLauncherCModPreset*) { return 1; };
    f.mods.p.preset_current = [](void*, const HolvanLauncherCSettings*) -> const char* { return nullptr; };
    f.mods.p.preset_apply = [](void*, const char*, HolvanLauncherCSettings*) { return 1; };
    // A count above the limit of 64 hides the presets altogether instead of showing the first 64.
    EXPECT_EQ(launcher_model_preset_count(f.m.get()), 0);
    f.mods.p.preset_count = [](void*) { return 64; };
    EXPECT_EQ(launcher_model_preset_count(f.m.get()), 64);
}

TEST(ModResources, MissingResourcesAreAskedOneAfterTheOther) {
    ModsFixture f;
    f.mods.features = {feature("m", "a", "Alpha")};
    f.mods.resources = {resource("opt", "Optional file", 0), resource("first", "First file", 1),
                        resource("second", "Second folder", 1, "folder")};
    // Switching the feature on succeeds although files are missing; it then starts asking for
    // them. The optional resource comes first in the vector but is passed over.
    ASSERT_TRUE(change_mod_feature(f.m.get(), f.mods.features[0], true));
    ASSERT_TRUE(g_picker.is_open);
    EXPECT_STREQ(g_picker.title, "First file");
    // Completes the pick as if the user had chosen this file. Before the call returns, the path
    // has gone to the provider, the notice is set and the search for the next missing file has
    // opened the second picker.
    builtin_picker_finish("/data/first.bin");
    EXPECT_EQ(f.mods.stored_paths, (std::vector<std::string>{"first:/data/first.bin"}));
    EXPECT_STREQ(f.m->launch_message, "First file verified. Changes apply on PLAY.");
    ASSERT_TRUE(g_picker.is_open);  // only now the second
    EXPECT_STREQ(g_picker.title, "Second folder");
    EXPECT_EQ(g_picker.kind, 2);  // the folder picker
    builtin_picker_finish("/data/pack");
    // Both required paths are set now, so the chain ends and no further picker opens for the
    // optional file.
    EXPECT_FALSE(g_picker.is_open);
    EXPECT_EQ(f.mods.stored_paths.size(), 2u);

    // Cancelling the first: its notice, no second dialog; the feature stays on.
    for (auto& r : f.mods.resources) r.path[0] = 0;
    // The loop above emptied the paths, so both required files count as missing again and the
    // first one is asked for.
    prompt_missing_mod_resources(f.m.get(), "m", "a", 0);
    ASSERT_TRUE(g_picker.is_open);
    // Null stands for a cancelled dialog. It ends the chain, so the second folder is not asked
    // for, and the notice tells the user where to make up for it.
    builtin_picker_finish(nullptr);
    EXPECT_FALSE(g_picker.is_open);
    EXPECT_STREQ(f.m->launch_message, "First file not selected. Select it under Files before PLAY.");
    EXPECT_EQ(f.mods.features[0].enabled, 1);

    // A managed resource is never picked.
    pick_mod_feature_resource(f.m.get(), "m", "a", resource("x", "Managed", 1, "managed"), nullptr);
    // With the picker still closed from before, this shows that the kind "managed" is turned away
    // before a dialog opens.
    EXPECT_FALSE(g_picker.is_open);
}

}  // namespace
