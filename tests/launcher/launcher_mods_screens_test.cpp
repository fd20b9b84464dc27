// Golden screenshots of the Mods view: the Features page with the selected feature's details,
// the Installed packages page, and the "Preparing game" window at 40 %, over a fake provider with
// features, packages and one resource.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_backdrop.h"
#include "launcher/ui/launcher_portal.h"
#include "launcher/ui/launcher_views.h"
#include "launcher/ui/mod_preparation.h"
#include "launcher_gl_harness.h"
#include "launcher_model_fixture.h"
#include "tests/support/switches.h"

namespace {

// Binding the destination as an array reference lets the compiler deduce N, so a long text is cut
// to N - 1 characters and always terminated. A plain pointer would not match the parameter, which
// keeps a wrong size from slipping in.
template <size_t N>
void put(char (&dst)[N], const char* text) {
    std::snprintf(dst, N, "%s", text);
}

// A provider table and the data behind it in one object. The callbacks are lambdas without
// captures, because the table holds plain function pointers; whatever they need comes back through
// user_data, which of() casts to this type. The table stores the object's own address, so an
// instance has to stay where it was constructed.
struct ScreenMods {
    HolvanLauncherCModProvider p{};
    std::vector<HolvanLauncherCModFeature> features;
    std::vector<HolvanLauncherCModPackage> packages;
    static ScreenMods* of(void* u) { return static_cast<ScreenMods*>(u); }
    ScreenMods() {
        auto add = [&](const char* pkg, const char* pkg_name, const char* id, const char* name, const char* group,
                       int enabled, int channel) {
            // The braces zero the whole record, so a field that is not filled below is 0 or an
            // empty text instead of garbage that would change the picture from run to run.
            HolvanLauncherCModFeature f{};
            put(f.package_id, pkg);
            put(f.package_name, pkg_name);
            put(f.package_version, "1.2.0");
            put(f.id, id);
            put(f.name, name);
            put(f.group, group);
            put(f.author, "Ann and Bob");
            put(f.author_links[0].label, "Ann");
            put(f.author_links[0].url, "https://ann.example");
            put(f.author_links[1].label, "Bob");
            // An address with another scheme beside a web address: the details show one author as
            // a link and the other as plain text.
            put(f.author_links[1].url, "javascript:alert(1)");
            f.author_link_count = 2;
            put(f.description, "Replaces the menu music with the arranged soundtrack from the disc's bonus tracks.");
            put(f.source_url, "https://example.org/mods/music");
            f.enabled = enabled;
            f.channel = channel;
            features.push_back(f);
        };
        add("mod.music", "Arranged Music", "arranged", "Arranged soundtrack", "Audio", 1, 0);
        add("mod.music", "Arranged Music", "jingles", "Menu jingles", "Audio", 0, 1);
        add("mod.tools", "Dev Tools", "debug-server", "Debug server", "Advanced", 0, 2);
        add("mod.look", "Widescreen", "wide", "Widescreen hack", "", 1, 0);
        for (int i = 0; i < 2; ++i) {
            HolvanLauncherCModPackage k{};
            put(k.id, i ? "mod.look" : "mod.music");
            put(k.name, i ? "Widescreen" : "Arranged Music");
            put(k.version, i ? "0.9.1" : "1.2.0");
            put(k.author, "Ann and Bob");
            put(k.author_links[0].label, "Ann");
            put(k.author_links[0].url, "https://ann.example");
            k.author_link_count = 1;
            put(k.description, "Arranged tracks for every menu and the ending.");
            put(k.license, "CC-BY-4.0");
            put(k.source_url, "https://example.org/mods/music");
            k.removable = 1;
            packages.push_back(k);
        }
        p.user_data = this;
        p.feature_count = [](void* u) { return int(of(u)->features.size()); };
        p.feature_get = [](void* u, int i, HolvanLauncherCModFeature* out) {
            // Returns 0 and leaves the record alone for an index outside the list. With four
            // features, indices 0 to 3 succeed, while -1 and 4 are refused.
            if (i < 0 || size_t(i) >= of(u)->features.size()) return 0;
            *out = of(u)->features[size_t(i)];
            return 1;
        };
        p.feature_enable = [](void*, const char*, const char*, int) { return 1; };
        p.package_count = [](void* u) { return int(of(u)->packages.size()); };
        p.package_get = [](void* u, int i, HolvanLauncherCModPackage* out) {
            if (i < 0 || size_t(i) >= of(u)->packages.size()) return 0;
            *out = of(u)->packages[size_t(i)];
            return 1;
        };
        p.version_count = [](void*, const char*) { return 2; };
        p.version_get = [](void*, const char*, int i, HolvanLauncherCModVersion* out) {
            put(out->version, i ? "1.1.0" : "1.2.0");
            // The first of the two versions, 1.2.0, is the selected one, in line with the version
            // given to the features above.
            out->selected = i == 0;
            return 1;
        };
        p.select = [](void*, const char*, const char*) { return 1; };
        // strcmp gives 0 on equality, so the ternary reads backwards: "arranged" yields 1 and the
        // other ids yield 0. A single feature therefore has a Files entry.
        p.feature_resource_count = [](void*, const char*, const char* id) { return std::strcmp(id, "arranged") ? 0 : 1; };
        p.feature_resource_get = [](void*, const char*, const char*, int, HolvanLauncherCModResource* out) {
            put(out->id, "tracks");
            put(out->label, "Bonus tracks");
            put(out->description, "The disc's audio tracks 2 to 9.");
            put(out->file_patterns, "*.bin,*.BIN,*.cue,*");
            put(out->kind, "file");
            out->required = 1;
            return 1;
        };
        p.feature_resource_set_path = [](void*, const char*, const char*, const char*, const char*) { return 1; };
        p.commit = [](void*, const char*) { return 1; };
        p.install = [](void*, const char*) { return 1; };
    }
};

// Members are destroyed in reverse order, so the model goes before the provider and the host whose
// settings and info it was built from. Moving m above them would leave it with dangling pointers
// during teardown.
struct ModsScreen {
    GlScreen screen{1100, 880};
    PsxHost host;
    ScreenMods mods;
    std::unique_ptr<LauncherModel> m;
    LauncherTheme th{};
    ModsScreen() {
        set_switch("DBUS_SESSION_BUS_ADDRESS", nullptr);
        // Comes after the change of the environment, so that the portal check sees the session bus
        // setting of this test and not an earlier one.
        launcher_portal_recheck();
        // The provider has to be in the host info before the model is built from that info.
        host.info.mod_provider = &mods.p;
        m = built_model(&host.settings, &host.info);
        m->media_selected = 1;
        std::snprintf(m->media_path, sizeof m->media_path, "%s", "/discs/Whirlkart.cue");
        m->disc_verdict = 1;
        launcher_model_set_view(m.get(), LAUNCHER_VIEW_MODS);
        launcher_theme_for_game(&th, "psx");
        // The global points into this object. The destructor clears it together with the debug
        // script, since both outlive the test and would otherwise carry over into the next one.
        g_th = &th;
        launcher_debug_init_script("wait:1000000");
    }
    ~ModsScreen() {
        launcher_debug_init_script("");
        g_th = nullptr;
    }
    // Compares the drawn picture with the golden image of that name. The skip macro returns from
    // this function only, so the statements after check() in a test body still run when there is
    // no GL context.
    void check(const std::function<void()>& draw, const std::string& name) {
        if (!screen.ok()) GTEST_SKIP() << screen.error();
        screen.use_launcher_fonts("psx");
        std::vector<uint8_t> px;
        // ImGui settles sizes and scroll ranges over several frames. Each pass overwrites px, so
        // only the fourth picture is compared.
        for (int i = 0; i < 4; ++i)
            px = screen.frame([&] {
                launcher_debug_begin_frame();
                draw();
            });
        // An empty text means that the picture matches; otherwise it holds the reason, which ends
        // up in the failure message.
        const std::string why = golden_mismatch(name, px, screen.width(), screen.height());
        EXPECT_TRUE(why.empty()) << name << ": " << why;
    }
};

}  // namespace

TEST(LauncherModsScreens, FeaturesPageWithDetails) {
    ModsScreen s;
    s.check([&] { draw_ui(s.m.get(), &s.th, 1100); }, "mods_features");
}

TEST(LauncherModsScreens, PackagesPage) {
    ModsScreen s;
    // Page 1 is the list of installed packages; the features page is the one shown without this
    // line.
    s.m->mods_page = 1;
    s.check([&] { draw_ui(s.m.get(), &s.th, 1100); }, "mods_packages");
}

TEST(LauncherModsScreens, PreparingGameAt40Percent) {
    ModsScreen s;
    LauncherModPreparation prep;
    ASSERT_EQ(prep.queue(&s.mods.p, "/discs/Whirlkart.cue", true), MOD_PREP_QUEUED);
    prep.job.start_pending = false;  // drawn without a worker
    // Stands in for the real commit and reports success at once, so nothing is unpacked.
    prep.job.job_fn = [](void*, const char*, HolvanModCommitReportFn, void*) { return 1; };
    // Progress goes in through the job's own report function, with the job as its user pointer, so
    // the window reads 0.4 and the text from where a running commit would have put them.
    LauncherModCommitJob::report(&prep.job, 0.4f, "Unpacking the arranged soundtrack (3 of 8)");
    s.check(
        [&] {
            const ImGuiViewport* vp = ImGui::GetMainViewport();
            draw_crt_background(vp->Pos, vp->Size);
            draw_mod_preparation_modal(&prep, s.th);
        },
        "mods_preparing_40");
    // No worker exists that could end the job, so the flag is taken back by hand before prep is
    // destroyed.
    prep.job.running = false;
}
