// The settings pages: the routing of runtime options to cards, the picture presets, the option
// editors' value rules, the shader preset scan, and the settings view, display, audio and input
// rows drawn on the headless ImGui context over a fake mod provider.
#include <gtest/gtest.h>

#include <SDL.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/host_bridge/game_info_bridge.h"
#include "launcher/model/launcher_cards.h"
#include "launcher/model/launcher_extras.h"
#include "launcher/model/launcher_media.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/ui/audio_controls.h"
#include "launcher/ui/display_controls.h"
#include "launcher/ui/input_settings_card.h"
#include "launcher/ui/launcher_backend.h"
#include "launcher/ui/launcher_mods.h"
#include "launcher/ui/launcher_pointer.h"
#include "launcher/ui/mod_option_editors.h"
#include "launcher/ui/picture_presets.h"
#include "launcher/ui/settings_rows.h"
#include "launcher/ui/settings_view.h"
#include "launcher/ui/shader_presets.h"
#include "launcher_model_fixture.h"
#include "launcher_ui_drive.h"
#include "settings_fake_provider.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kRt = "psx.runtime.settings";

// A PlayStation model over a fake provider with a verified disc, so mods can be opened.
struct Pages {
    // The model is built from host.info, which points at the table inside fake, so a Pages has to
    // stay where it was constructed. The member order matters as well: m is declared last and is
    // therefore destroyed first, while the host and provider still exist.
    PsxHost host;
    FakeProvider fake;
    std::unique_ptr<LauncherModel> m;
    explicit Pages(bool resolution_list = false) {
        static const char* const kResLabels[] = {"Native", "720p", "1080p"};
        static const int32_t kResValues[] = {1, 720, 1080};
        if (resolution_list) {
            host.info.internal_resolution_labels = kResLabels;
            host.info.internal_resolution_values = kResValues;
            host.info.internal_resolution_count = 3;
            host.info.internal_resolution_offered = 1;
        }
        // The info is completed before built_model gets it; tests that want another provider later
        // set m->mod_provider instead.
        host.info.mod_provider = &fake.table;
        m = built_model(&host.settings, &host.info);
        // Stands for a verified disc without any file being read. A test that clears
        // media_selected and disc_verdict again finds that mods can no longer be opened.
        m->media_selected = 1;
        std::snprintf(m->media_path, sizeof m->media_path, "%s", "/discs/game.cue");
        m->disc_verdict = 1;
        // With renderer 0 the display controls leave out rows such as Frame interpolation, so the
        // tests start from the second renderer.
        m->settings.renderer = 1;
    }
    // A window drawing the first `count` options of the feature "x" of "psx.enhancement.x" through
    // the editors, as the settings pages draw them.
    void draw_editors(int count, float height) {
        ImGui::SetNextWindowSize(ImVec2(900, height));
        ImGui::Begin("editors");
        HolvanLauncherCModFeature rf{};
        std::snprintf(rf.package_id, sizeof rf.package_id, "%s", "psx.enhancement.x");
        std::snprintf(rf.id, sizeof rf.id, "%s", "x");
        for (int i = 0; i < count; ++i) {
            HolvanLauncherCModOption o{};
            fake.table.feature_option_get(nullptr, rf.package_id, rf.id, i, &o);
            draw_mod_feature_option(m.get(), rf, o);
        }
        ImGui::End();
    }
    // The three player-settings pages with a few options each.
    void runtime_pages(bool pgxp_page) {
        // The counts and headings tested below depend on exactly this set: the General page gets
        // one row each for System, Audio and Input and two under the heading Rewind. On the
        // Display page the CRT filter heading occurs twice with another one between.
        FakeFeature& g = fake.add(kRt, "general", "Startup and input preferences", "General");
        g.options = {fake_bool("video.fast_boot", "true"), fake_bool("audio.spu_hq", "false"),
                     fake_bool("controller.mouse_capture", "false"), fake_bool("video.rewind", "false", "Rewind"),
                     fake_bool("video.rewind_depth", "false", "Rewind")};
        FakeFeature& d = fake.add(kRt, "display", "Advanced graphics", "Display");
        d.options = {fake_bool("video.pgxp_seam", "false"), fake_bool("video.dithering", "true"),
                     fake_bool("video.crt_filter", "false", "CRT filter"),
                     fake_bool("video.antialiasing", "false", "Image filtering"),
                     fake_bool("video.scanlines", "false", "CRT filter")};
        if (pgxp_page) fake.add(kRt, "pgxp", "PGXP preferences", "PGXP").options = {fake_bool("x.any", "false")};
    }
};

}  // namespace

// ---- Runtime settings rows ----

TEST(RuntimeSettingsRows, KeysRouteToTheirCards) {
    // The feature decides first, then the key's prefix including its point, so audio and
    // controllerx match no prefix and end in Effects. video.pgxp_seam moves between PGXP tuning
    // and Display with the presence of the PGXP page, and an audio key on the pgxp feature stays
    // in PGXP.
    struct Case {
        const char* feature;
        const char* key;
        bool pgxp_page;
        const char* card;
    } const cases[] = {
        {"general", "video.fast_boot", true, "System"},
        {"general", "runtime.bios_hle_keep_intro", true, "System"},
        {"general", "memcard.dir", true, "System"},
        {"general", "audio.buffer_ms", true, "Audio"},
        {"general", "audio", true, "Effects"},  // no point: no prefix
        {"general", "controller.anti_deadzone", true, "Input"},
        {"general", "controllerx", true, "Effects"},
        {"display", "video.geometry_correction", true, "Picture"},
        {"display", "video.pgxp_seam", true, "PGXP tuning"},
        {"display", "video.pgxp_seam", false, "Display"},
        {"display", "video.dithering", true, "Image"},
        {"display", "video.fov_scale", true, "Image"},
        {"display", "video.bloom", true, "Effects"},
        {"pgxp", "video.bloom", true, "PGXP"},  // every option of the PGXP page
        {"pgxp", "audio.spu_hq", false, "PGXP"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(psx_route_card(c.feature, c.key, c.pgxp_page), c.card) << c.feature << " " << c.key;
}

// Options are counted either by card, found from the key, or by heading, as for the two Rewind
// options. No ImGui window exists here, so these calls must only count and not draw.
TEST(RuntimeSettingsRows, CountsByCardAndHeading) {
    Pages p;
    p.runtime_pages(false);
    LauncherModel* m = p.m.get();
    EXPECT_EQ(psx_runtime_rows(m, "general", "System", nullptr, false), 1);
    EXPECT_EQ(psx_runtime_rows(m, "general", "Audio", nullptr, false), 1);
    EXPECT_EQ(psx_runtime_rows(m, "general", "Input", nullptr, false), 1);
    EXPECT_EQ(psx_runtime_rows(m, "general", nullptr, "Rewind", false), 2);
    EXPECT_EQ(psx_runtime_rows(m, "display", "Display", nullptr, false), 1);  // no PGXP page
    EXPECT_EQ(psx_runtime_rows(m, "display", "PGXP tuning", nullptr, false), 0);
    // A section equal to the feature's name counts as none: routed by key.
    p.fake.find(kRt, "general")->options.push_back(fake_bool("audio.x", "true", "Startup and input preferences"));
    EXPECT_EQ(psx_runtime_rows(m, "general", "Audio", nullptr, false), 2);
    p.fake.add(kRt, "pgxp", "PGXP preferences", "PGXP");
    // The empty feature is enough: its presence alone moves video.pgxp_seam from Display to PGXP
    // tuning, so the two counts swap.
    EXPECT_EQ(psx_runtime_rows(m, "display", "PGXP tuning", nullptr, false), 1);
    EXPECT_EQ(psx_runtime_rows(m, "display", "Display", nullptr, false), 0);
    // Without the page feature nothing is counted.
    EXPECT_EQ(psx_runtime_rows(m, "missing", "System", nullptr, false), 0);
    m->mod_provider = nullptr;
    EXPECT_EQ(psx_runtime_rows(m, "general", "System", nullptr, false), 0);
}

// A switch has to pass two checks before it reaches the provider: the feature must be one the
// provider shows, and mods must be open to change. fake.calls records what got through, so its
// size proves that a refusal came early.
TEST(RuntimeSettingsRows, FeatureSwitchRefusals) {
    Pages p;
    LauncherModel* m = p.m.get();
    FakeFeature& shown = p.fake.add("psx.enhancement.crt-filter", "crt-filter");
    shown.enabled = 0;
    FakeFeature& concealed = p.fake.add("psx.enhancement.pgxp", "pgxp");
    concealed.hidden = 1;
    concealed.enabled = 0;
    // Together with hidden = 1 this takes the feature out of the list. psx_feature still finds it
    // below, so the refusal has to come from change_mod_feature.
    p.fake.table.hide_hidden_features = 1;
    HolvanLauncherCModFeature f{};
    ASSERT_TRUE(psx_feature(m, "psx.enhancement.crt-filter", "crt-filter", f));
    EXPECT_TRUE(change_mod_feature(m, f, true));
    EXPECT_EQ(p.fake.calls, (std::vector<std::string>{"enable psx.enhancement.crt-filter/crt-filter=1"}));
    // A feature the provider does not list is never switched, and the notice says so.
    ASSERT_TRUE(psx_feature(m, "psx.enhancement.pgxp", "pgxp", f));
    m->launch_message[0] = 0;
    EXPECT_FALSE(change_mod_feature(m, f, true));
    EXPECT_STREQ(m->launch_message, "The mod operation failed.");
    // Nor while mods cannot be opened (no verified disc).
    ASSERT_TRUE(psx_feature(m, "psx.enhancement.crt-filter", "crt-filter", f));
    m->disc_verdict = 0;
    m->media_selected = 0;
    ASSERT_FALSE(launcher_model_can_open_mods(m));
    EXPECT_FALSE(change_mod_feature(m, f, false));
    EXPECT_EQ(p.fake.calls.size(), 1u);

    EXPECT_STREQ(launcher_settings_group("psx.enhancement.internal-resolution"), "Display");
    EXPECT_STREQ(launcher_settings_group("psx.feature.rewind"), "General");
    EXPECT_STREQ(launcher_settings_group("psx.runtime.settings"), "Runtime");
    // A package that shares the prefix but is not known by name gets no group, so the prefix alone
    // does not decide.
    EXPECT_EQ(launcher_settings_group("psx.enhancement.someone-elses"), nullptr);
}

// ---- Picture presets ----

namespace {

// The runtime rows of both presets, at their Faithful values.
void preset_rows(Pages& p) {
    // Each option starts at the value the Faithful preset expects, which lets a test leave the
    // preset by changing one of them.
    FakeFeature& d = p.fake.add(kRt, "display", "Advanced graphics", "Display");
    d.options = {fake_bool("video.geometry_correction", "false"), fake_bool("video.perspective_texturing", "false"),
                 fake_choice("video.antialiasing_mode", "off", {"off", "fxaa", "fxaa_hq"}),
                 fake_choice("video.dithering", "on", {"on", "fine"}), fake_int("video.bloom", "0", 0, 10)};
    FakeOption shader;
    shader.id = "video.post_shader";
    shader.type = 3;
    d.options.push_back(shader);
}

}  // namespace

// The preset is worked out from the present values and not remembered: Faithful is recognised
// before anything was applied, and one foreign value, set behind the preset code's back, is enough
// for Custom.
TEST(PicturePresets, DetectsFaithfulBestAndCustom) {
    Pages p;
    preset_rows(p);
    LauncherModel* m = p.m.get();
    ASSERT_TRUE(psx_preset_available(m));
    EXPECT_STREQ(psx_current_preset(m), "Faithful");
    psx_apply_preset(m, true);
    EXPECT_STREQ(psx_current_preset(m), "Best");
    EXPECT_EQ(p.fake.option("video.antialiasing_mode")->value, "fxaa_hq");
    // A post shader set by the player makes both fail, until a preset clears it.
    p.fake.option("video.post_shader")->value = "assets/shaders/crt.glslp";
    EXPECT_STREQ(psx_current_preset(m), "Custom");
    psx_apply_preset(m, false);
    EXPECT_EQ(p.fake.option("video.post_shader")->value, "");
    EXPECT_STREQ(psx_current_preset(m), "Faithful");
    // Launcher settings outside a preset.
    m->settings.frame_interpolation = 1;
    EXPECT_STREQ(psx_current_preset(m), "Custom");
}

TEST(PicturePresets, FaithfulWinsWhenEveryRowIsEqual) {
    Pages p;
    // The values of these two rows fit both presets, and the tie goes to Faithful. Bloom at 3 then
    // fits neither.
    p.fake.add(kRt, "display").options = {fake_int("video.bloom", "0", 0, 10),
                                          fake_bool("video.accurate_blending", "true")};
    EXPECT_STREQ(psx_current_preset(p.m.get()), "Faithful");
    p.fake.option("video.bloom")->value = "3";
    EXPECT_STREQ(psx_current_preset(p.m.get()), "Custom");
}

TEST(PicturePresets, OneSidedChoicesAndDisabledRowsAreSkipped) {
    Pages p;
    preset_rows(p);
    // fmv_filtering lacks the choice Best needs, while smoothing has one for both presets. The
    // first is left out of comparing and applying, the second goes from sharp to smooth.
    FakeFeature& f = p.fake.add("psx.enhancement.image-filtering", "image-filtering");
    f.options = {fake_choice("fmv_filtering", "bilinear", {"nearest", "bilinear"}),  // no "bicubic"
                 fake_choice("smoothing", "sharp", {"sharp", "smooth"})};
    // Its value true differs from the false that Faithful wants, and the preset is recognised all
    // the same, so a disabled row has no say.
    FakeOption disabled = fake_bool("video.geometry_correction", "true");
    disabled.disabled = 1;
    p.fake.find(kRt, "display")->options[0] = disabled;
    LauncherModel* m = p.m.get();
    EXPECT_STREQ(psx_current_preset(m), "Faithful");
    psx_apply_preset(m, true);
    EXPECT_EQ(p.fake.option("fmv_filtering")->value, "bilinear");
    EXPECT_EQ(p.fake.option("video.geometry_correction")->value, "true");
    EXPECT_EQ(p.fake.option("smoothing")->value, "smooth");
    // The switch rows: image filtering on, and missing features count as done.
    EXPECT_EQ(p.fake.find("psx.enhancement.image-filtering", "image-filtering")->enabled, 1);
}

TEST(PicturePresets, RefusalStopsAndKeepsWhatWasSet) {
    Pages p;
    preset_rows(p);
    LauncherModel* m = p.m.get();
    m->settings.view_mode = 2;
    // The fake turns down this one id and names it in its message. Options set earlier stay set,
    // nothing is rolled back, and the mix that remains is neither preset.
    p.fake.refuse.insert("video.dithering");
    psx_apply_preset(m, true);
    EXPECT_EQ(p.fake.option("video.antialiasing_mode")->value, "fxaa_hq");  // set before the refusal
    EXPECT_EQ(p.fake.option("video.bloom")->value, "0");
    EXPECT_STREQ(m->launch_message, "refused video.dithering");
    EXPECT_EQ(m->settings.view_mode, 2);  // the launcher settings are not reached
    EXPECT_STREQ(psx_current_preset(m), "Custom");
}

TEST(PicturePresets, ResolutionListNeedsBothValues) {
    // With the list the model offers 1, 720 and 1080, so both preset values, 1 and 1080, can be
    // chosen and the mod's resolution row stays at 1x. Without the list the mod row takes over and
    // goes to 4x.
    struct Case {
        bool list;
        bool mod_row;
        const char* expect_res;
    } const cases[] = {{true, true, "1x"}, {false, true, "4x"}};
    for (const Case& c : cases) {
        Pages p(c.list);
        preset_rows(p);
        p.fake.add("psx.enhancement.internal-resolution", "internal-resolution").options = {
            fake_choice("resolution", "1x", {"1x", "2x", "4x"})};
        LauncherModel* m = p.m.get();
        psx_apply_preset(m, true);
        // With a list of 1 and 1080 the model's resolution is used and the mod row is left alone.
        EXPECT_EQ(p.fake.option("resolution")->value, c.expect_res);
        if (c.list) {
            EXPECT_EQ(m->settings.internal_resolution, 1080);
        }
        // Detection has to look at the same place that applying wrote to, or one of the two cases
        // would report Custom.
        EXPECT_STREQ(psx_current_preset(m), "Best");
    }
}

TEST(PicturePresets, UnavailableWithoutProviderOrMods) {
    Pages p;
    preset_rows(p);
    LauncherModel* m = p.m.get();
    // A running job keeps the presets from being used. The rows still hold Faithful values, but
    // the answer is Custom and applying reaches no provider call.
    m->job_running = 1;
    EXPECT_FALSE(psx_preset_available(m));
    EXPECT_STREQ(psx_current_preset(m), "Custom");
    psx_apply_preset(m, true);
    EXPECT_TRUE(p.fake.calls.empty());
}

// ---- Mod option editors: value rules ----

TEST(ModOptionEditors, IntegerParseAndSnap) {
    // Snapping rounds down to a grid that starts at min, not at 0. 21 lies 11 above 10, and 11 / 4
    // = 2 whole steps, so the result is 10 + 8 = 18, although 22 would be nearer.
    EXPECT_EQ(mod_integer_snap(21, 10, 100, 4), 18);
    // 200 is first clamped to 100; 90 / 4 = 22 steps then give 10 + 88 = 98, so max itself need
    // not be reachable.
    EXPECT_EQ(mod_integer_snap(200, 10, 100, 4), 98);
    // A step of 0 means no grid, only the clamp, and must not be divided by.
    EXPECT_EQ(mod_integer_snap(5, 10, 100, 0), 10);
    // Wide ranges: the distance from min does not fit a signed number.
    EXPECT_EQ(mod_integer_snap(INT64_MAX, INT64_MIN, INT64_MAX, 2), INT64_MAX - 1);
    // The full distance is 2^64 - 1. It is odd, so step 2 ends one below the maximum, but it is a
    // multiple of 3, so step 3 lands on the maximum exactly. For -1 the distance is 2^63 - 1,
    // exactly one step of INT64_MAX.
    EXPECT_EQ(mod_integer_snap(INT64_MAX, INT64_MIN, INT64_MAX, 3), INT64_MAX);
    EXPECT_EQ(mod_integer_snap(INT64_MAX - 1, INT64_MIN, INT64_MAX, 2), INT64_MAX - 1);
    EXPECT_EQ(mod_integer_snap(-1, INT64_MIN, INT64_MAX, INT64_MAX), -1);
    // Text that is no whole number, or one too large for 64 bits, gives the minimum; a number
    // outside the range is clamped, so 70 becomes 50.
    EXPECT_EQ(mod_integer_value("abc", 5, 50), 5);
    EXPECT_EQ(mod_integer_value("12x", 5, 50), 5);
    EXPECT_EQ(mod_integer_value("", -5, 50), 0);
    EXPECT_EQ(mod_integer_value("99999999999999999999", 5, 50), 5);
    EXPECT_EQ(mod_integer_value("70", 5, 50), 50);
}

TEST(ModOptionEditors, BindingTokensAndSlots) {
    EXPECT_EQ(mod_binding_token_label("mouse:3"), "Right mouse");
    // Tokens without a usable key name are shown as they are: scancode 0 is SDL's unknown key, and
    // 600 lies beyond its table of 512.
    EXPECT_EQ(mod_binding_token_label("key:0"), "key:0");
    EXPECT_EQ(mod_binding_token_label("key:600"), "key:600");
    EXPECT_EQ(mod_binding_token_label("key:4"), "A");
    EXPECT_EQ(mod_binding_token_label("wheel:down"), "Wheel down");
    EXPECT_EQ(mod_binding_token_label("none"), "Add...");
    std::string slots[3];
    mod_binding_split("key:4,key:5", slots);
    EXPECT_EQ(slots[2], "none");
    slots[1] = "none";
    EXPECT_EQ(mod_binding_join(slots), "key:4");
    // The fourth entry has no slot and is lost. A none between two keys is kept when joining,
    // since dropping it would move key:5 to the second slot; only those at the end go away.
    mod_binding_split("key:4,none,key:5,key:6", slots);
    EXPECT_EQ(mod_binding_join(slots), "key:4,none,key:5");
    slots[0] = "none";
    slots[2] = "none";
    EXPECT_EQ(mod_binding_join(slots), "none");
}

TEST(ModOptionEditors, ChoicePreviewDisabledAndRefusal) {
    Pages p;
    FakeFeature& f = p.fake.add("psx.enhancement.x", "x");
    FakeOption raw = fake_choice("mode", "legacy", {"a", "b"});
    FakeOption off = fake_bool("locked", "false");
    off.disabled = 1;
    off.label = "Locked switch";
    // The slider shows the value divided by the divisor: 125 / 100 = 1.25.
    FakeOption scaled = fake_int("scaled", "125", 0, 250);
    scaled.slider = 1;
    scaled.divisor = 100;
    FakeOption junk = fake_int("junk", "abc", 5, 50);
    junk.slider = 1;
    // A divisor below 2, negative ones too, shows the plain integer.
    FakeOption negative = fake_int("negative", "125", 0, 250);
    negative.slider = 1;
    negative.divisor = -100;
    f.options = {raw, off, fake_bool("refused", "false"), scaled, junk, negative};
    p.fake.refuse.insert("refused");
    UiDrive ui([&](const LauncherTheme*) { p.draw_editors(6, 600); });
    ui.show();
    EXPECT_TRUE(ui.has("negative { 125 }"));
    EXPECT_TRUE(ui.has("legacy"));  // a value matching no choice shows itself
    EXPECT_TRUE(ui.has("scaled { 1.25 }"));  // hundredths shown as a decimal
    EXPECT_TRUE(ui.has("junk { 5 }"));       // text that does not parse: the minimum
    ASSERT_TRUE(ui.click("Locked switch"));
    EXPECT_EQ(p.fake.option("locked")->value, "false");
    ASSERT_TRUE(ui.click("refused"));
    EXPECT_EQ(p.fake.option("refused")->value, "false");
    EXPECT_STREQ(p.m->launch_message, "refused refused");
    // Neither the disabled nor the refused option left a record here, so the fake lists only
    // changes that were accepted.
    EXPECT_TRUE(p.fake.calls.empty());
}

TEST(ModOptionEditors, TypedIntegerSnapsAndRightClickClearsASlot) {
    Pages p;
    FakeFeature& f = p.fake.add("psx.enhancement.x", "x");
    FakeOption grid = fake_int("grid", "10", 10, 100, 4);
    FakeOption bind;
    bind.id = "bind";
    bind.type = 4;
    bind.value = "key:4,key:5";
    f.options = {grid, bind};
    UiDrive ui([&](const LauncherTheme*) { p.draw_editors(2, 400); });
    ui.show();
    ASSERT_TRUE(ui.click("grid"));
    // The cursor goes to the end and two backspaces remove the old 10, so the field holds 21 and
    // not 1021 when Enter ends the edit. It is stored as 18 by the same rounding down as in the
    // snap test.
    ui.key(ImGuiKey_End);
    ui.key(ImGuiKey_Backspace);
    ui.key(ImGuiKey_Backspace);
    ui.type("21");
    ui.key(ImGuiKey_Enter);
    EXPECT_EQ(p.fake.option("grid")->value, "18");
    // The second slot ("B", key 5) cleared by a right click; trailing "none" slots are dropped.
    ui.hover("B");
    // Button 1 is the right one. It is down for one frame and up for the next, because ImGui
    // derives a click from the change between frames.
    ImGui::GetIO().MouseDown[1] = true;
    ui.frame();
    ImGui::GetIO().MouseDown[1] = false;
    ui.frame();
    EXPECT_EQ(p.fake.option("bind")->value, "key:4");
}

// Two text options on one page: the edit of the first must not pick up the second's value when
// the player clicks away from it.
TEST(ModOptionEditors, TextEditKeepsItsOwnValueBesideAnotherTextField) {
    Pages p;
    FakeFeature& f = p.fake.add("psx.enhancement.x", "x");
    FakeOption first, second;
    first.id = "first";
    first.type = 3;
    first.value = "alpha";
    second.id = "second";
    second.type = 3;
    second.value = "beta";
    // A neutral place to click: it ends the edit of a text field and has no text of its own to mix
    // up.
    FakeOption flag = fake_bool("flag", "false");
    f.options = {first, second, flag};
    UiDrive ui([&](const LauncherTheme*) { p.draw_editors(3, 400); });
    ui.show();
    ASSERT_TRUE(ui.click("first"));
    ui.key(ImGuiKey_End);
    ui.type("1");
    ui.show();
    // Clicking elsewhere ends the edit of the first field, which then stores its own text.
    ASSERT_TRUE(ui.click("flag"));
    ui.show();
    EXPECT_EQ(p.fake.option("first")->value, "alpha1");
    EXPECT_EQ(p.fake.option("second")->value, "beta");
    // The same through the second field, which is drawn after the first.
    ASSERT_TRUE(ui.click("second"));
    // Now the clicked field is drawn before the one being left. In the frame of the click the
    // first field can already be active when the second gets its turn to store, so a text buffer
    // shared by both would hold the wrong value.
    ui.key(ImGuiKey_End);
    ui.type("2");
    ui.show();
    ASSERT_TRUE(ui.click("first"));
    ui.show();
    EXPECT_EQ(p.fake.option("second")->value, "beta2");
    EXPECT_EQ(p.fake.option("first")->value, "alpha1");
}

// A binding capture ends when the launcher window loses the keyboard focus, so the next key the
// player presses elsewhere is not taken as the binding.
TEST(ModOptionEditors, BindingCaptureEndsWhenTheWindowLosesFocus) {
    Pages p;
    FakeOption bind;
    bind.id = "bind";
    bind.type = 4;
    bind.value = "key:4";
    p.fake.add("psx.enhancement.x", "x").options = {bind};
    UiDrive ui([&](const LauncherTheme*) { p.draw_editors(1, 400); });
    ui.show();
    // The slot button carries the name of its present key, A for key:4; clicking it starts the
    // capture.
    ASSERT_TRUE(ui.click("A"));
    ui.show();
    ASSERT_TRUE(mod_binding_capture_active());
    SDL_Event lost{};
    lost.type = SDL_WINDOWEVENT;
    lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    EXPECT_FALSE(mod_binding_capture_event(lost));  // ImGui still sees the focus change
    ui.show();
    EXPECT_FALSE(mod_binding_capture_active());
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.scancode = SDL_SCANCODE_X;
    // false means the event was not consumed: with the capture over, the key is an ordinary one
    // and the binding stays as it was.
    EXPECT_FALSE(mod_binding_capture_event(key));
    ui.show();
    EXPECT_EQ(p.fake.option("bind")->value, "key:4");
}

// ---- Audio controls ----

TEST(AudioControls, BufferCaptions) {
    // The position is the whole number of 5 ms steps above 20, held to 0 to 32: 72 gives 52 / 5 =
    // 10, the same as 70, and 400 is held to (180 - 20) / 5 = 32. The caption goes by the exact
    // time instead, so 72 is not called Recommended, and 10 differs from 20 though both sit at
    // position 0.
    struct Case {
        int ms, position;
        const char* caption;
    } const cases[] = {
        {70, 10, "70 ms - Recommended"},
        {20, 0, "20 ms - Experimental / Unstable"},
        {75, 11, "75 ms - More reserve"},
        {72, 10, "72 ms - More reserve"},
        {10, 0, "10 ms - Experimental"},
        {45, 5, "45 ms - Experimental"},
        {400, 32, "400 ms - More reserve"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(audio_buffer_caption(c.ms), c.caption);
        EXPECT_EQ(audio_buffer_position(c.ms), c.position) << c.ms;
    }
}

namespace {
std::vector<std::string> two_devices() { return {"", "USB Headset", "Speakers"}; }
}  // namespace

TEST(AudioControls, VolumeDevicesAndBuffer) {
    Pages p;
    FakeOption target = fake_int("target_ms", "70", 20, 180, 5);
    p.fake.add("psx.audio.low-latency", "low-latency-audio").options = {target};
    FakeFeature& other = p.fake.add("psx.other", "low-latency-audio");  // another package: no row
    other.options = {fake_int("target_ms", "70", 20, 180, 5)};
    // Replaces the source of device names for the whole program, so no sound hardware is needed;
    // the call with nullptr at the end takes the test's list away again.
    audio_output_devices_set_source(two_devices);
    LauncherModel* m = p.m.get();
    // The buttons step by more than the 3 here and the 2 left below 100 later on, so the results
    // show the clamp at both ends.
    m->settings.volume = 3;
    UiDrive ui([&](const LauncherTheme* th) {
        ImGui::SetNextWindowSize(ImVec2(700, 800));
        ImGui::Begin("audio");
        draw_audio_controls(m, *th);
        ImGui::End();
    });
    ui.show();
    ASSERT_TRUE(ui.click("Volume -"));
    EXPECT_EQ(m->settings.volume, 0);
    m->settings.volume = 98;
    ASSERT_TRUE(ui.click("Volume +"));
    EXPECT_EQ(m->settings.volume, 100);
    EXPECT_EQ(audio_output_devices().size(), 2u);
    ASSERT_TRUE(ui.click("Output device"));
    ASSERT_TRUE(ui.click("Speakers"));
    EXPECT_STREQ(m->settings.audio_device, "Speakers");
    // Reset writes 70 through the provider even when it already is 70, for this feature only.
    ASSERT_TRUE(ui.click("Reset to Defaults"));
    ASSERT_EQ(p.fake.calls.size(), 1u);
    EXPECT_EQ(p.fake.calls[0], "set psx.audio.low-latency/low-latency-audio/target_ms=70");
    audio_output_devices_set_source(nullptr);
}

TEST(AudioControls, DeviceLabelAndLength) {
    Pages p;
    LauncherModel* m = p.m.get();
    EXPECT_STREQ(launcher_model_audio_device_label(m), "(system default)");
    // A name too long for the field is cut to 127 characters and a terminator, not refused.
    launcher_model_set_audio_device(m, std::string(300, 'd').c_str());
    EXPECT_EQ(std::strlen(m->settings.audio_device), 127u);
    launcher_model_set_audio_device(m, nullptr);
    EXPECT_STREQ(launcher_model_audio_device_label(m), "(system default)");
}

namespace {

// A provider with presets "calm" and "loud"; applying "loud" is refused, with `s_preset_error`.
int s_preset_count = 2;
// State of the fake is kept in globals because the provider's slots are plain function pointers: a
// lambda can only be stored in one if it captures nothing.
const char* s_preset_error = "";
HolvanLauncherCModProvider preset_provider() {
    HolvanLauncherCModProvider t{};
    t.preset_count = [](void*) { return s_preset_count; };
    t.preset_get = [](void*, int i, HolvanLauncherCModPreset* out) {
        if (i < 0 || i > 1) return 0;
        std::snprintf(out->id, sizeof out->id, "%s", i ? "loud" : "calm");
        return 1;
    };
    t.preset_current = [](void*, const HolvanLauncherCSettings*) -> const char* { return nullptr; };
    t.preset_apply = [](void*, const char* id, HolvanLauncherCSettings* s) {
        // Refuses before the settings are touched, so a failed apply leaves the volume as it was.
        if (!std::strcmp(id, "loud")) return 0;
        s->volume = 10;
        return 1;
    };
    t.error = [](void*) { return s_preset_error; };
    return t;
}

}  // namespace

TEST(LauncherModPresets, CountApplyAndFailure) {
    Pages p;
    LauncherModel* m = p.m.get();
    HolvanLauncherCModProvider t = preset_provider();
    m->mod_provider = &t;
    EXPECT_EQ(launcher_model_preset_count(m), 2);
    // A leftover message, to see that a successful apply clears it.
    std::snprintf(m->mods_message, sizeof m->mods_message, "%s", "old");
    EXPECT_EQ(launcher_model_apply_preset(m, "calm"), 1);
    EXPECT_EQ(m->settings.volume, 10);
    EXPECT_STREQ(m->mods_message, "");
    EXPECT_EQ(launcher_model_apply_preset(m, "loud"), 0);
    EXPECT_STREQ(m->mods_message, "Unable to apply preset");
    s_preset_error = "loud is not allowed";
    EXPECT_EQ(launcher_model_apply_preset(m, "loud"), 0);
    EXPECT_STREQ(m->mods_message, "loud is not allowed");
    std::snprintf(m->mods_message, sizeof m->mods_message, "%s", "kept");
    EXPECT_EQ(launcher_model_apply_preset(m, "none"), 0);  // no match: nothing changes
    EXPECT_STREQ(m->mods_message, "kept");
    // These counts are all treated as no presets at all. The fake would still serve calm, so the
    // refusal comes from the count alone.
    for (int n : {0, 65, -1}) {
        s_preset_count = n;
        EXPECT_EQ(launcher_model_preset_count(m), 0) << n;
        EXPECT_EQ(launcher_model_apply_preset(m, "calm"), 0);
    }
    s_preset_count = 2;
    // The model holds a pointer to t, so emptying a slot here takes effect at the next call.
    t.preset_current = nullptr;  // all four slots are needed
    EXPECT_EQ(launcher_model_preset_count(m), 0);
    s_preset_error = "";
}

// ---- Display controls ----

TEST(DisplayControls, CaptionsAndHiddenRows) {
    Pages p;
    LauncherModel* m = p.m.get();
    m->antialias_offered = 1;
    m->fmv_filter_offered = 1;
    m->settings.anti_aliasing = 0;
    // Stays the same for both checks: the caption also depends on anti_aliasing, and a stored 4
    // reads as Nearest while that is 0 and as Bicubic when it is 4.
    m->settings.fmv_filter = 4;
    EXPECT_STREQ(display_fmv_caption(m), "Nearest");
    m->settings.anti_aliasing = 4;
    EXPECT_STREQ(display_fmv_caption(m), "Bicubic");
    // The part after the last separator is shown, and a backslash counts as one as well as a
    // slash.
    EXPECT_STREQ(display_hdpack_name("C:\\packs\\Whirl"), "Whirl");
    EXPECT_STREQ(display_hdpack_name("/packs/whirl/"), "");

    m->window_size_offered = 0;
    m->settings.window_scale = 3;
    UiDrive ui([&](const LauncherTheme* th) {
        ImGui::SetNextWindowSize(ImVec2(700, 860));
        ImGui::Begin("display");
        draw_display_controls(m, *th);
        ImGui::End();
    });
    m->settings.renderer = 0;
    ui.show();
    EXPECT_FALSE(ui.has("Frame interpolation"));  // renderer choice offered, first renderer chosen
    m->settings.renderer = 1;
    ui.show();
    EXPECT_TRUE(ui.has("Frame interpolation"));
    // Fullscreen: the stored scale stays while the row is disabled.
    m->settings.fullscreen = 1;
    ui.show();
    EXPECT_EQ(m->settings.window_scale, 3);
    EXPECT_FALSE(ui.has("VRR"));
}

// The rows the PlayStation host leaves out: the generic linear-filtering switch and the render
// pipeline's smooth motion; a host that offers them gets both.
TEST(DisplayControls, RowsTheHostHidesAreNotDrawn) {
    HolvanLauncherCGameInfo psx{};
    // Takes the info from the host bridge instead of setting fields by hand, so a change in what
    // it offers is noticed here.
    ae_fill_psx_launcher_game_info(&psx, "Whirlkart", nullptr, 2, 0, 0, 0, 1, nullptr, 0, 0);
    PsxHost other;
    other.info.offer_render_pipeline = 1;
    other.info.render_pipeline_controls = 1;
    for (const auto& [info, shown] : {std::pair{&psx, false}, std::pair{&other.info, true}}) {
        SCOPED_TRACE(shown ? "offered" : "the PlayStation host");
        // Each round gets its own settings, while the info under test comes from the list; both
        // infos are declared outside the loop and so outlive the model.
        PsxHost host;
        std::unique_ptr<LauncherModel> m = built_model(&host.settings, info);
        m->settings.renderer = 1;
        m->settings.render_pipeline[0] = 1;
        UiDrive ui([&](const LauncherTheme* th) {
            ImGui::SetNextWindowSize(ImVec2(700, 1200));
            ImGui::Begin("display");
            draw_display_controls(m.get(), *th);
            ImGui::End();
        });
        ui.show();
        // Drawn in both rounds, so a missing Smooth motion below is due to the host's offer and
        // not to all the render rows being absent.
        EXPECT_TRUE(ui.has("Render thread")) << ui.shown();
        EXPECT_EQ(ui.has("Linear filtering"), shown);
        EXPECT_EQ(ui.has("Smooth motion"), shown);
    }
}

// ---- Shader presets ----

TEST(ShaderPresets, ScanNamesAndSkips) {
    TempDir dir("shaders");
    const fs::path root = dir.path() / "assets" / "shaders";
    // Nine files, four of which are presets. The extension matches in any case; a file or folder
    // beginning with a point or an underscore is skipped, as is another extension. my_shader and
    // my-shader give the same display name and are both kept.
    for (const char* f : {"CRT.GLSLP", "crt/easy-mode_v2.glslp", "my_shader.glsl", "my-shader.glsl", "_wip/x.glsl",
                          ".hidden/y.glsl", "_draft.glsl", "notes.txt", "deep/.z.glslp"})
        dir.write(fs::path("assets/shaders") / f, "x");
    const auto list = shader_presets_scan(root);
    std::vector<std::string> names;
    for (const auto& e : list) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"CRT", "Crt Easy Mode V2", "My Shader", "My Shader"}));
    EXPECT_EQ(list[0].path, (root / "CRT.GLSLP").generic_string());
    EXPECT_TRUE(shader_presets_scan(dir.path() / "missing").empty());
    // Slash, hyphen and underscore become spaces, and the next word starts with a capital; a point
    // does neither.
    EXPECT_EQ(shader_preset_name("a.b/c-d"), "A.b C D");
}

TEST(ShaderPresets, StoredPathsMatchAndAreRelative) {
    TempDir dir("shader-match");
    const fs::path preset = dir.write("assets/shaders/crt.glslp", "x");
    // The stored form is relative to the current directory, so the test moves into the temporary
    // folder. It has to go back before that folder is deleted, since some systems refuse to remove
    // the current directory.
    const fs::path old = fs::current_path();
    fs::current_path(dir.path());
    launcher_backend_set_assets_directory(dir.path().string().c_str());
    EXPECT_TRUE(shader_path_matches(preset.generic_string(), "assets/shaders/crt.glslp"));
    EXPECT_TRUE(shader_path_matches(preset.generic_string(), preset.string().c_str()));
    EXPECT_FALSE(shader_path_matches(preset.generic_string(), "assets/shaders/gone.glslp"));
    EXPECT_FALSE(shader_path_matches(preset.generic_string(), ""));
    EXPECT_EQ(shader_stored_path(preset.generic_string(), fs::current_path()), "assets/shaders/crt.glslp");
    // The assets directory is shared state of the launcher backend; resetting it keeps later tests
    // off a folder that is gone.
    launcher_backend_set_assets_directory("");
    fs::current_path(old);
}

TEST(ShaderPresets, RefreshSeesFilesComeAndGo) {
    TempDir dir("shader-refresh");
    fs::create_directories(dir.path() / "assets");
    launcher_backend_set_assets_directory(dir.path().string().c_str());
    refresh_shader_presets();  // no folder yet
    EXPECT_TRUE(shader_presets().empty());
    const fs::path a = dir.write("assets/shaders/crt.glslp", "x");
    refresh_shader_presets();
    ASSERT_EQ(shader_presets().size(), 1u);
    const fs::path b = dir.write("assets/shaders/sub/deep/scan.glsl", "x");
    // A link to a file elsewhere counts as the file.
    const fs::path outside = dir.write("elsewhere/lcd.glsl", "x");
    // The link stands in shaders/sub while its target lies outside the scanned tree, so the entry
    // can only come from following the link.
    fs::create_symlink(outside, dir.path() / "assets/shaders/sub/lcd.glsl");
    refresh_shader_presets();
    ASSERT_EQ(shader_presets().size(), 3u) << shader_presets()[0].name << "," << shader_presets()[1].name;
    EXPECT_EQ(shader_presets()[1].name, "Sub Deep Scan");
    // Removing a file two folders down changes the time of that folder and not that of shaders, so
    // the refresh has to look further than the top folder.
    fs::remove(b);
    refresh_shader_presets();
    EXPECT_EQ(shader_presets().size(), 2u);
    // A file added within the same tick of the folder's clock leaves the folder's time unchanged.
    const fs::path root = dir.path() / "assets/shaders";
    // The time is read, a file is added, and the old time is written back, which leaves the folder
    // looking untouched. Finding late.glsl nevertheless means that the refresh cannot go by folder
    // times alone.
    const fs::file_time_type stamp = fs::last_write_time(root);
    dir.write("assets/shaders/late.glsl", "x");
    fs::last_write_time(root, stamp);
    refresh_shader_presets();
    EXPECT_EQ(shader_presets().size(), 3u);
    launcher_backend_set_assets_directory("");
}

// ---- Input settings card ----

TEST(InputSettingsCard, MultitapSwitchesFollowTheGame) {
    Pages two;
    EXPECT_FALSE(avail_input(two.m.get()));
    PsxHost host;
    // Four players are more than the console's two ports hold, which brings in the multitap
    // switches; the number has to be in the info before the model is built from it.
    host.info.players = 4;
    auto m = built_model(&host.settings, &host.info);
    EXPECT_TRUE(avail_input(m.get()));
    UiDrive ui([&](const LauncherTheme* th) {
        ImGui::SetNextWindowSize(ImVec2(600, 400));
        ImGui::Begin("input");
        draw_input_controls(m.get(), *th);
        ImGui::End();
    });
    ui.show();
    EXPECT_TRUE(ui.has("Multitap analog (hack)"));
    // The result is compared with the state before the click, so the test does not depend on the
    // default.
    const int before = launcher_model_multitap_enabled(m.get());
    ASSERT_TRUE(ui.click("Multitap"));
    EXPECT_NE(launcher_model_multitap_enabled(m.get()), before);
}

// A game that offers a virtual stylus gets its switch in the same card.
TEST(InputSettingsCard, VirtualStylusSwitchWhenOffered) {
    Pages p;
    LauncherModel* m = p.m.get();
    UiDrive ui([&](const LauncherTheme* th) {
        ImGui::SetNextWindowSize(ImVec2(600, 400));
        ImGui::Begin("input");
        draw_input_controls(m, *th);
        ImGui::End();
    });
    ui.show();
    EXPECT_FALSE(ui.has("Virtual Stylus"));
    // Set on the finished model: the card looks at the flag each time it is drawn, so the switch
    // appears in the next frame, and the card as a whole becomes available.
    m->virtual_stylus_offered = 1;
    EXPECT_TRUE(avail_input(m));
    ui.show();
    ASSERT_TRUE(ui.has("Virtual Stylus"));
    const int before = launcher_model_virtual_stylus_enabled(m);
    ASSERT_TRUE(ui.click("Virtual Stylus"));
    EXPECT_NE(launcher_model_virtual_stylus_enabled(m), before);
}

// ---- Settings view ----

TEST(SettingsView, ColumnsFollowTheContentWidth) {
    // Each limit belongs to the wider layout: 1500 already gives three columns and 840 two, while
    // one less drops a column.
    EXPECT_EQ(psx_settings_columns(1500), 3);
    EXPECT_EQ(psx_settings_columns(1499), 2);
    EXPECT_EQ(psx_settings_columns(840), 2);
    EXPECT_EQ(psx_settings_columns(839), 1);
}

TEST(SettingsView, HeadingsAndPgxpTab) {
    Pages p;
    p.runtime_pages(false);
    LauncherModel* m = p.m.get();
    // CRT filter has two options with Image filtering between them and still appears once. Options
    // without a heading add none.
    EXPECT_EQ(psx_page_headings(m, "display"), (std::vector<std::string>{"CRT filter", "Image filtering"}));
    EXPECT_EQ(psx_page_headings(m, "general"), (std::vector<std::string>{"Rewind"}));
    EXPECT_FALSE(psx_has_pgxp_page(m));
    UiDrive ui([&](const LauncherTheme* th) {
        ImGui::SetNextWindowSize(ImVec2(1100, 860));
        ImGui::Begin("settings");
        draw_settings(m, *th);
        ImGui::End();
    });
    ui.show();
    EXPECT_FALSE(ui.item("PGXP"));
    EXPECT_TRUE(ui.has("video.rewind_depth"));  // the extra heading card of the General page
    // A chosen tab stands while the view stays open.
    ASSERT_TRUE(ui.click("Display"));
    ui.show();
    EXPECT_TRUE(ui.has("video.scanlines"));
    EXPECT_TRUE(ui.has("Picture preset"));
    // Added while the view is open: the tabs follow the provider in the next frame, with no
    // reopening needed.
    p.fake.add(kRt, "pgxp", "PGXP preferences", "PGXP");
    ui.show();
    EXPECT_TRUE(ui.item("PGXP"));
    // The Hotkeys tab is the controller screens' hotkey panel: one binding button per hotkey.
    EXPECT_FALSE(ui.item("hotkey:0"));
    ASSERT_TRUE(ui.click("Hotkeys"));
    ui.show();
    EXPECT_TRUE(ui.item("hotkey:0"));
    EXPECT_FALSE(ui.has("Picture preset"));
}

TEST(SettingsView, ReopeningShowsGeneral) {
    Pages p;
    p.runtime_pages(true);
    LauncherModel* m = p.m.get();
    // While this is false the window is drawn without draw_settings. There is no close call: the
    // view itself has to notice that it was left out for a frame and start at General again.
    bool shown = true;
    UiDrive ui([&](const LauncherTheme* th) {
        ImGui::SetNextWindowSize(ImVec2(1100, 860));
        ImGui::Begin("settings");
        if (shown) draw_settings(m, *th);
        ImGui::End();
    });
    ui.show();
    ASSERT_TRUE(ui.click("Display"));
    ui.show();
    EXPECT_TRUE(ui.has("Picture preset"));
    shown = false;
    ui.show();
    shown = true;
    ui.show();
    EXPECT_FALSE(ui.has("Picture preset"));
    EXPECT_TRUE(ui.has("video.fast_boot"));
}

namespace {

SDL_Event mouse_event(Uint32 type, float x, float y) {
    SDL_Event e{};
    e.type = type;
    // SDL_Event is a union, so only the member that belongs to the type may be filled: motion for
    // a move, button for a press or release.
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = int(x);
        e.motion.y = int(y);
    } else {
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.x = int(x);
        e.button.y = int(y);
    }
    return e;
}

// One frame as the launcher's loop makes it: the events held back last frame, then `events`,
// through the pointer into ImGui.
void pointer_frame(UiDrive& ui, LauncherPointer& pointer, const std::vector<SDL_Event>& events) {
    // Held events are older and so have to come first, or a release could overtake its press. They
    // go through launcher_pointer_event again, which can take them now that the move was applied
    // in an earlier frame.
    std::vector<SDL_Event> all = launcher_pointer_take_held(&pointer);
    all.insert(all.end(), events.begin(), events.end());
    for (const SDL_Event& e : all) launcher_pointer_event(&pointer, e);
    // Has to run before the frame is drawn, because ImGui takes up the mouse state at the start of
    // it.
    launcher_pointer_apply(&pointer, ImGui::GetIO());
    ui.frame();
}

}  // namespace

TEST(QuickClick, EveryTabTakesAClickThatArrivesWithThePointer) {
    Pages p;
    p.runtime_pages(true);
    LauncherModel* m = p.m.get();
    UiDrive ui([&](const LauncherTheme* th) {
        ImGui::SetNextWindowSize(ImVec2(1100, 860));
        ImGui::Begin("settings");
        draw_settings(m, *th);
        ImGui::End();
    });
    ui.show();
    LauncherPointer pointer;
    // Neighbouring entries differ, and the view opens on General, so each click has to change the
    // page. A page that was already showing would hide a lost click.
    const struct {
        const char* tab;
        const char* shows;  // a text or an item of its page alone
    } kClicks[] = {{"Display", "Picture preset"}, {"PGXP", "x.any"}, {"Hotkeys", "hotkey:0"},
                   {"General", "video.fast_boot"}, {"Display", "Picture preset"}};
    for (const auto& c : kClicks) {
        float x = 0, y = 0;
        ASSERT_TRUE(ui.item(c.tab, &x, &y)) << c.tab;
        // The move onto the tab, its press and its release in one frame: the pointer left the last
        // tab clicked only now, as a fast player's does.
        pointer_frame(ui, pointer, {mouse_event(SDL_MOUSEMOTION, x, y), mouse_event(SDL_MOUSEBUTTONDOWN, x, y),
                                    mouse_event(SDL_MOUSEBUTTONUP, x, y)});
        // Three quiet frames: the first passes the held press, the second the release, and the
        // third leaves room to draw the new page.
        for (int i = 0; i < 3; ++i) pointer_frame(ui, pointer, {});
        EXPECT_TRUE(ui.has(c.shows) || ui.item(c.shows)) << c.tab << " clicked, its page not shown:\n" << ui.shown();
    }
}

TEST(QuickClick, APressWaitsOneFrameAfterAMoveAndAShortClickStillCounts) {
    LauncherPointer p;
    ImGuiHeadless gui(200, 200);
    ImGuiIO& io = ImGui::GetIO();
    // Does the work of pointer_frame without drawing, so the ImGui input can be checked right
    // after it is applied, and returns how many events were held back for the next call.
    auto frame = [&](std::vector<SDL_Event> events) {
        std::vector<SDL_Event> all = launcher_pointer_take_held(&p);
        all.insert(all.end(), events.begin(), events.end());
        int held = 0;
        for (const SDL_Event& e : all) held += launcher_pointer_event(&p, e) ? 1 : 0;
        launcher_pointer_apply(&p, io);
        return held;
    };
    // Move, press and release in one frame: the frame sees the move only; the next sees the button
    // down (the release came in the same frame as the press); the one after, up.
    EXPECT_EQ(frame({mouse_event(SDL_MOUSEMOTION, 10, 20), mouse_event(SDL_MOUSEBUTTONDOWN, 10, 20),
                     mouse_event(SDL_MOUSEBUTTONUP, 10, 20)}),
              2);
    EXPECT_EQ(io.MousePos.x, 10.0f);
    EXPECT_FALSE(io.MouseDown[0]);
    // Both held events are taken now, hence 0. Applied together they would cancel out and the
    // button would never look pressed, so the release takes effect one call later.
    EXPECT_EQ(frame({}), 0);
    EXPECT_TRUE(io.MouseDown[0]);
    EXPECT_EQ(frame({}), 0);
    EXPECT_FALSE(io.MouseDown[0]);
    // A press where the pointer already rests is not held back; a held button stays down.
    EXPECT_EQ(frame({mouse_event(SDL_MOUSEBUTTONDOWN, 10, 20)}), 0);
    EXPECT_TRUE(io.MouseDown[0]);
    // Moving with the button down is a drag: no event waits, and the position follows at once.
    EXPECT_EQ(frame({mouse_event(SDL_MOUSEMOTION, 40, 20)}), 0);
    EXPECT_TRUE(io.MouseDown[0]);
    EXPECT_EQ(io.MousePos.x, 40.0f);
    EXPECT_EQ(frame({mouse_event(SDL_MOUSEBUTTONUP, 40, 20)}), 0);
    EXPECT_FALSE(io.MouseDown[0]);
}
