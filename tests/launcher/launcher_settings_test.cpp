// The settings accessors: the cycle and label rules of each setting as tables, the renderer and
// view rules, the label walk, and every accessor with a null model.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/binds/launcher_binds.h"
#include "launcher/model/launcher_settings.h"
#include "launcher_model_fixture.h"

namespace {

// The PsxHost is a local and is gone when this returns. A test that must change the host's info
// before the build, or hand it arrays of its own, declares its own PsxHost instead, as
// DiscsAndRenderers does.
std::unique_ptr<LauncherModel> psx_model() {
    PsxHost host;
    return built_model(&host.settings, &host.info);
}

// One cycle step from a stored value.
struct StepCase {
    // Printed when the case fails; the loop gives no index, so this text is what identifies the
    // row.
    const char* what;
    // Runs on a newly built model and puts the starting value in place, along with any offer flag
    // the step depends on.
    std::function<void(LauncherModel&)> prepare;
    std::function<void(LauncherModel&)> step;
    // Kept apart from prepare because the field checked need not be the field set: the "deadzone
    // 47 -> 50" row stores entry 0 and reads entry 1.
    std::function<int(const LauncherModel&)> read;
    int expected;
};

// Each row stores a value, takes one step and reads the result. Besides the normal steps, the rows
// pin the wrap at the end of a cycle and what happens to a stored value that is not a member of
// the cycle, as an old or hand-edited settings file might hold.
TEST(LauncherSettings, CycleRules) {
    // Takes a pointer to member, so one helper serves every int setting. The inner lambda captures
    // field and v by value, because it is called long after this call has returned.
    auto set = [](int HolvanLauncherCSettings::*field, int v) {
        return [field, v](LauncherModel& m) { m.settings.*field = v; };
    };
    auto get = [](int HolvanLauncherCSettings::*field) {
        return [field](const LauncherModel& m) { return m.settings.*field; };
    };
    using S = HolvanLauncherCSettings;
    // The wrappers drop whatever the cycle functions return, which lets them all fit the void
    // signature of StepCase::step. Scale runs from 1 to 6: 3 goes to 4, 6 wraps to 1, and both 0
    // and 7 land on 1. In fullscreen the step leaves the value alone.
    auto scale = [](LauncherModel& m) { launcher_model_cycle_scale(&m); };
    // The end of this cycle depends on the offer flag: 3 goes on to 4 when VRR is offered and
    // wraps to 1 when it is not. An unknown 9 steps as if it were 1, which gives 2.
    auto vsync = [](LauncherModel& m) { launcher_model_cycle_vsync(&m); };
    // An interval outside the cycle is first read as 15, the same reading its label gives in the
    // Labels test, so 7 steps to 30. If rewind is not offered, the stored 7 stays untouched.
    auto interval = [](LauncherModel& m) { launcher_model_cycle_rewind_interval(&m); };
    // Works like the interval, with 50 as the fallback: 75 counts as 50 and steps to 100, while
    // 200 wraps to 50.
    auto depth = [](LauncherModel& m) { launcher_model_cycle_rewind_depth(&m); };
    // Steps by 5 within 0 to 50. From 47 the result is held at 50 rather than 52, and 50 wraps to
    // 0. A negative value counts as 0 before the step, so -3 gives 5 and not 2. The result is
    // written to entry 1 as well as entry 0.
    auto deadzone = [](LauncherModel& m) { launcher_model_cycle_deadzone_pct(&m); };
    // The order is not numeric: 48000 is followed by 32040, and that wraps to 32000.
    auto freq = [](LauncherModel& m) { launcher_model_cycle_freq(&m); };
    // The stored value is the width alone. 1920 wraps to 960, and the unlisted 1000 steps as if it
    // were 960, giving 1280.
    auto window = [](LauncherModel& m) { launcher_model_cycle_window_size(&m); };
    // Three modes, 0 to 2. A stored -1 is taken as 0 and so steps to 1.
    auto full = [](LauncherModel& m) { launcher_model_cycle_fullscreen(&m); };
    // Any of the nonzero levels tested here steps to off: 8 and the odd value 3 both give 0, in
    // line with the label, which reads 3 as "On".
    auto aa = [](LauncherModel& m) { launcher_model_cycle_aa(&m); };
    // The lowest factor is 1, so a stored 0 counts as 1 and steps to 2; 4 wraps back to 1.
    auto ss = [](LauncherModel& m) { launcher_model_cycle_supersampling(&m); };
    // This and the next helper set flags on the model itself, not settings. They decide whether a
    // choice is on offer, so they have to be in place before the step runs.
    auto vrr = [](LauncherModel& m) { m.vrr_offered = 1; };
    auto rewind = [](LauncherModel& m) { m.rewind_offered = 1; };
    // Runs a before b on the same model. Both are held by value, so the temporaries passed in the
    // table may go away.
    auto then = [](std::function<void(LauncherModel&)> a, std::function<void(LauncherModel&)> b) {
        return [a, b](LauncherModel& m) {
            a(m);
            b(m);
        };
    };
    // When a cycle gains or loses a value, check the rows at its wrap point and the rows that
    // start from an unlisted value; those are the two places where the expected number shifts.
    const StepCase cases[] = {
        {"scale 0 -> 1", set(&S::window_scale, 0), scale, get(&S::window_scale), 1},
        {"scale 6 -> 1", set(&S::window_scale, 6), scale, get(&S::window_scale), 1},
        {"scale 7 -> 1", set(&S::window_scale, 7), scale, get(&S::window_scale), 1},
        {"scale 3 -> 4", set(&S::window_scale, 3), scale, get(&S::window_scale), 4},
        {"scale unchanged in fullscreen", then(set(&S::window_scale, 3), set(&S::fullscreen, 1)), scale,
         get(&S::window_scale), 3},
        {"vsync 3 -> 4 with VRR", then(set(&S::vsync, 3), vrr), vsync, get(&S::vsync), 4},
        {"vsync 4 -> 1 with VRR", then(set(&S::vsync, 4), vrr), vsync, get(&S::vsync), 1},
        {"vsync 3 -> 1 without VRR", set(&S::vsync, 3), vsync, get(&S::vsync), 1},
        {"vsync 9 -> 2", set(&S::vsync, 9), vsync, get(&S::vsync), 2},
        {"rewind interval 30 -> 1", then(set(&S::rewind_interval, 30), rewind), interval, get(&S::rewind_interval), 1},
        {"rewind interval 7 -> 30", then(set(&S::rewind_interval, 7), rewind), interval, get(&S::rewind_interval), 30},
        {"rewind interval not offered", set(&S::rewind_interval, 7), interval, get(&S::rewind_interval), 7},
        {"rewind depth 200 -> 50", then(set(&S::rewind_depth, 200), rewind), depth, get(&S::rewind_depth), 50},
        {"rewind depth 75 -> 100", then(set(&S::rewind_depth, 75), rewind), depth, get(&S::rewind_depth), 100},
        {"deadzone 47 -> 50", [](LauncherModel& m) { m.settings.deadzone[0] = 47; }, deadzone,
         [](const LauncherModel& m) { return m.settings.deadzone[1]; }, 50},
        {"deadzone 50 -> 0", [](LauncherModel& m) { m.settings.deadzone[0] = 50; }, deadzone,
         [](const LauncherModel& m) { return m.settings.deadzone[0]; }, 0},
        {"deadzone -3 -> 5", [](LauncherModel& m) { m.settings.deadzone[0] = -3; }, deadzone,
         [](const LauncherModel& m) { return m.settings.deadzone[0]; }, 5},
        {"frequency 22050 -> 32000", set(&S::audio_freq, 22050), freq, get(&S::audio_freq), 32000},
        {"frequency 48000 -> 32040", set(&S::audio_freq, 48000), freq, get(&S::audio_freq), 32040},
        {"frequency 32040 -> 32000", set(&S::audio_freq, 32040), freq, get(&S::audio_freq), 32000},
        {"window 1920 -> 960", set(&S::window_size, 1920), window, get(&S::window_size), 960},
        {"window 1000 -> 1280", set(&S::window_size, 1000), window, get(&S::window_size), 1280},
        {"fullscreen -1 -> 1", set(&S::fullscreen, -1), full, get(&S::fullscreen), 1},
        {"fullscreen 2 -> 0", set(&S::fullscreen, 2), full, get(&S::fullscreen), 0},
        {"anti-aliasing 8 -> 0", set(&S::anti_aliasing, 8), aa, get(&S::anti_aliasing), 0},
        {"anti-aliasing 3 -> 0", set(&S::anti_aliasing, 3), aa, get(&S::anti_aliasing), 0},
        {"supersampling 0 -> 2", set(&S::supersampling, 0), ss, get(&S::supersampling), 2},
        {"supersampling 4 -> 1", set(&S::supersampling, 4), ss, get(&S::supersampling), 1},
    };
    for (const StepCase& c : cases) {
        // A new model for each row keeps offer flags, fullscreen and the deadzone entries of one
        // case from leaking into the next.
        auto m = psx_model();
        c.prepare(*m);
        c.step(*m);
        EXPECT_EQ(c.read(*m), c.expected) << c.what;
    }
}

TEST(LauncherSettings, Labels) {
    // Unlike CycleRules, the cases share this one model and run in table order, so a field keeps
    // its value until a later case sets it.
    auto m = psx_model();
    struct Case {
        const char* what;
        std::function<void(LauncherModel&)> prepare;
        std::function<const char*(const LauncherModel&)> label;
        const char* expected;
    };
    // A label function has to give readable text even for a value outside its cycle, and it does
    // not repair the stored value. Expected texts are UTF-8: \xC3\x97 is the multiplication sign.
    // The space after it also ends the hex escape, which would otherwise take in the digits that
    // follow.
    const Case cases[] = {
        {"rewind interval 30", [](LauncherModel& x) { x.settings.rewind_interval = 30; },
         [](const LauncherModel& x) { return launcher_model_rewind_interval_label(&x); }, "30"},
        {"rewind interval 7 reads 15", [](LauncherModel& x) { x.settings.rewind_interval = 7; },
         [](const LauncherModel& x) { return launcher_model_rewind_interval_label(&x); }, "15"},
        {"rewind depth 75 reads 50", [](LauncherModel& x) { x.settings.rewind_depth = 75; },
         [](const LauncherModel& x) { return launcher_model_rewind_depth_label(&x); }, "50"},
        {"window 4:3",
         [](LauncherModel& x) {
             // The width set here also serves the 16:9 and 21:9 cases below, which change only
             // view_mode, so the three must stay in this order. The height follows from the width:
             // 1280 * 3 / 4 = 960, 1280 * 9 / 16 = 720, and 1280 * 9 / 21 = 548.57, cut to 548.
             x.settings.window_size = 1280;
             x.settings.view_mode = 0;
         },
         [](const LauncherModel& x) { return launcher_model_window_size_label(&x); }, "1280 \xC3\x97 960"},
        {"window 16:9", [](LauncherModel& x) { x.settings.view_mode = 1; },
         [](const LauncherModel& x) { return launcher_model_window_size_label(&x); }, "1280 \xC3\x97 720"},
        {"window 21:9", [](LauncherModel& x) { x.settings.view_mode = 2; },
         [](const LauncherModel& x) { return launcher_model_window_size_label(&x); }, "1280 \xC3\x97 548"},
        {"deadzone 77 clamps", [](LauncherModel& x) { x.settings.deadzone[0] = 77; },
         [](const LauncherModel& x) { return launcher_model_deadzone_pct_label(&x); }, "50%"},
        {"vsync 4", [](LauncherModel& x) { x.settings.vsync = 4; },
         [](const LauncherModel& x) { return launcher_model_vsync_label(&x); }, "VRR"},
        {"supersampling 9 reads 4x", [](LauncherModel& x) { x.settings.supersampling = 9; },
         [](const LauncherModel& x) { return launcher_model_supersampling_label(&x); }, "4x"},
        {"anti-aliasing 3 reads On", [](LauncherModel& x) { x.settings.anti_aliasing = 3; },
         [](const LauncherModel& x) { return launcher_model_aa_label(&x); }, "On"},
        {"interpolation 0", [](LauncherModel& x) { x.settings.interpolation_fps = 0; },
         [](const LauncherModel& x) { return launcher_model_interp_fps_label(&x); }, "Display refresh"},
        {"fullscreen 7 clamps", [](LauncherModel& x) { x.settings.fullscreen = 7; },
         [](const LauncherModel& x) { return launcher_model_fullscreen_label(&x); }, "Exclusive"},
        {"renderer 2", [](LauncherModel& x) { x.settings.renderer = 2; },
         [](const LauncherModel& x) { return launcher_model_renderer_label(&x); }, "Vulkan"},
        {"no layouts", [](LauncherModel&) {},
         [](const LauncherModel& x) { return launcher_model_display_layout_label(&x); }, "Default"},
    };
    for (const Case& c : cases) {
        c.prepare(*m);
        // Compares the characters, not the pointers.
        EXPECT_STREQ(c.label(*m), c.expected) << c.what;
    }
}

// The walk finds the labels by really stepping the setting, so the test also checks that the
// caller's model ends up with the value it started with.
TEST(LauncherSettings, LabelWalkListsACycleOnceWithoutChangingTheModel) {
    auto m = psx_model();
    m->settings.fullscreen = 0;
    std::vector<std::string> seen;
    // The lambda captures nothing; the vector travels through the user pointer. The trailing int
    // is ignored.
    auto emit = [](const char* text, void* user, int) { static_cast<std::vector<std::string>*>(user)->push_back(text); };
    const int n = launcher_model_each_cycle_label(
        m.get(), [](LauncherModel* x) { launcher_model_cycle_fullscreen(x); }, launcher_model_fullscreen_label, emit,
        &seen);
    // The return value is the number of labels emitted. The walk stops once the cycle closes, so
    // "Off" is not listed a second time.
    EXPECT_EQ(n, 3);
    EXPECT_EQ(seen, (std::vector<std::string>{"Off", "Borderless", "Exclusive"}));
    EXPECT_EQ(m->settings.fullscreen, 0);
    // Starting from the last mode shows that the walk begins at the current setting and wraps: 2,
    // 0, 1, so "Exclusive" comes first and the count is still 3.
    m->settings.fullscreen = 2;
    // emit only appends, so without this the front would still be the "Off" of the first walk.
    seen.clear();
    EXPECT_EQ(launcher_model_each_cycle_label(
                  m.get(), [](LauncherModel* x) { launcher_model_cycle_fullscreen(x); },
                  launcher_model_fullscreen_label, emit, &seen),
              3);
    EXPECT_EQ(seen.front(), "Exclusive");
    // Without a step function there is nothing to walk, and the answer is 0.
    EXPECT_EQ(launcher_model_each_cycle_label(m.get(), nullptr, launcher_model_fullscreen_label, emit, &seen), 0);
}

// The steps build on each other: each expectation depends on the value and the offer flags left by
// the lines before it.
TEST(LauncherSettings, VsyncWithAndWithoutVrr) {
    auto m = psx_model();
    launcher_model_set_vsync(m.get(), 4);
    // VRR is not offered yet, so asking for 4 ends at 1.
    EXPECT_EQ(m->settings.vsync, 1);
    m->vrr_offered = 1;
    launcher_model_set_vsync(m.get(), 4);
    EXPECT_EQ(m->settings.vsync, 4);
    launcher_model_toggle_vsync(m.get());
    // Toggling from 4 gives 2, not the next value of the cycle.
    EXPECT_EQ(m->settings.vsync, 2);
    m->vsync_offered = 0;
    // 3 is a valid mode, so only the cleared vsync_offered can keep the old 2 in place here.
    launcher_model_set_vsync(m.get(), 3);
    EXPECT_EQ(m->settings.vsync, 2);
}

TEST(LauncherSettings, DiscsAndRenderers) {
    // The host and the arrays below are declared before the model, so they are destroyed after it
    // and any pointer into them stays valid for the model's whole life.
    PsxHost host;
    // The paths cover a slash, a backslash and no directory at all. The suggested name is the part
    // after the last separator of either kind, so the Windows path gives "two.cue" on other
    // platforms too.
    const HolvanLauncherCDisc discs[] = {{1, "Disc A", "/a/one.cue"}, {0, nullptr, "C:\\b\\two.cue"}, {0, "", "three.cue"}};
    host.info.discs = discs;
    host.info.disc_count = 3;
    const char* const ids[] = {"sw", "gl"};
    const char* const labels[] = {"", "OpenGL"};
    host.info.renderer_ids = ids;
    host.info.renderer_labels = labels;
    host.info.renderer_count = 2;
    // Must be set before the build, since the id is turned into an index while the model is
    // initialised.
    std::strcpy(host.settings.renderer_id, "gl");
    auto m = built_model(&host.settings, &host.info);
    EXPECT_STREQ(launcher_model_disc_label(m.get(), 0), "Disc A");
    // A label made from the position: index 2 plus 1 gives "Disc 3".
    EXPECT_STREQ(launcher_model_disc_label(m.get(), 2), "Disc 3");
    // Index 3 is one past the end and gives an empty text rather than a null pointer.
    EXPECT_STREQ(launcher_model_disc_label(m.get(), 3), "");
    // The entry stores 0 as its number, so the position is used: index 1 plus 1 is 2.
    EXPECT_EQ(launcher_model_disc_number(m.get(), 1), 2);
    EXPECT_STREQ(launcher_model_disc_suggested_name(m.get(), 1), "two.cue");
    EXPECT_STREQ(launcher_model_disc_suggested_name(m.get(), 2), "three.cue");
    EXPECT_EQ(launcher_model_disc_ready(m.get(), 0), 0);
    EXPECT_EQ(m->settings.renderer, 1);  // found by id at init
    EXPECT_STREQ(launcher_model_renderer_label_at(m.get(), 0), "sw");
    // "vk" is not in the host's list. The request is ignored, and index and id both keep pointing
    // at "gl".
    launcher_model_set_renderer_id(m.get(), "vk");
    EXPECT_EQ(m->settings.renderer, 1);
    EXPECT_STREQ(m->settings.renderer_id, "gl");
    // With two renderers the toggle moves from index 1 to index 0 and rewrites the id, so the two
    // fields keep agreeing.
    launcher_model_toggle_renderer(m.get());
    EXPECT_STREQ(m->settings.renderer_id, "sw");
    // Written straight into the settings to get an id the setter would have turned down. Applying
    // it ends at index 0 and replaces the id with "sw", so the unknown id does not survive.
    std::strcpy(m->settings.renderer_id, "unknown");
    launcher_model_apply_renderer_settings(m.get());
    EXPECT_EQ(m->settings.renderer, 0);
    EXPECT_STREQ(m->settings.renderer_id, "sw");
}

TEST(LauncherSettings, ViewSwitchTellsTheHostAboutTheLobbyView) {
    // Static so that the callback lambda can reach it without a capture, which keeps the lambda
    // convertible to a plain function pointer.
    static std::vector<int> told;
    // A static outlives the test body, so a repeated run in the same process would otherwise start
    // with the old entries.
    told.clear();
    PsxHost host;
    HolvanLauncherCNetplayCallbacks np{};
    host.info.netplay = &np;
    host.info.netplay_available = 1;
    host.info.set_netplay_lobby_view = [](int shown) { told.push_back(shown); };
    auto m = built_model(&host.settings, &host.info);
    launcher_model_set_view(m.get(), LAUNCHER_VIEW_NETPLAY);
    // Opened by hand to show that entering the lobby view closes the list.
    m->lobby_list_open = 1;
    launcher_model_set_view(m.get(), LAUNCHER_VIEW_LOBBY);
    EXPECT_EQ(m->lobby_list_open, 0);
    launcher_model_set_view(m.get(), LAUNCHER_VIEW_DASHBOARD);
    // 11 is not a known view. The request is dropped and the dashboard stays.
    launcher_model_set_view(m.get(), 11);
    launcher_model_set_view(m.get(), LAUNCHER_VIEW_CUSTOM_CONTENT);  // no custom-content service
    EXPECT_EQ(m->view, LAUNCHER_VIEW_DASHBOARD);
    // Only entering and leaving the lobby is reported, as 1 and 0. Opening the netplay view and
    // the two refused switches add nothing.
    EXPECT_EQ(told, (std::vector<int>{1, 0}));
    // Opens the controller view for a player; 12 is brought down to 7, the highest index.
    launcher_model_open_config(m.get(), 12);
    EXPECT_EQ(m->view, LAUNCHER_VIEW_CONTROLLER);
    EXPECT_EQ(m->config_player, 7);
}

// The arguments are the item's top and bottom, the current scroll, the visible height and a
// margin; the result is the new scroll. An item that already fits leaves the scroll as it is.
TEST(LauncherSettings, ScrollIntoView) {
    EXPECT_FLOAT_EQ(launcher_model_scroll_into_view(10, 20, 0, 100, 5), 0.0f);
    // The bottom is below the visible part, so the scroll moves just far enough: 120 + 5 - 100 =
    // 25.
    EXPECT_FLOAT_EQ(launcher_model_scroll_into_view(90, 120, 0, 100, 5), 25.0f);
    // The item is taller than the view. Following the bottom would give 300 + 5 - 100 = 205 and
    // push the top out, so the scroll stops at 20 - 5 = 15.
    EXPECT_FLOAT_EQ(launcher_model_scroll_into_view(20, 300, 0, 100, 5), 15.0f);  // keeps the top visible
    // The item lies above, so its top decides: -30 - 5 = -35. The result is not held at 0; a
    // caller that needs that has to do it.
    EXPECT_FLOAT_EQ(launcher_model_scroll_into_view(-30, -10, 0, 100, 5), -35.0f);
}

// Every accessor with a null model: queries give their neutral answer, commands do nothing.
TEST(LauncherSettings, NullModel) {
    LauncherModel* n = nullptr;
    // Starts with text in it, so the headline check further down can only pass if the buffer is
    // really written.
    char buf[64] = "x";
    struct IntQuery {
        const char* what;
        int value;
        int neutral;
    };
    // Starts nonzero so that the later check proves disc_note stores 0 even without a model.
    int refusal = 7;
    // The calls run while the table is being filled, so a crash on null shows up here, before any
    // row is compared. Neutral is not the same as 0: an index or selection answers -1, the screen
    // kinds still count 4, the scanline strength is 50, and texture filter 5 normalises to 1.
    const IntQuery ints[] = {
        {"disc_count", launcher_model_disc_count(n), 0},
        {"disc_selected", launcher_model_disc_selected(n), -1},
        {"disc_number", launcher_model_disc_number(n, 0), 0},
        {"disc_ready", launcher_model_disc_ready(n, 0), 0},
        {"discs_ready_count", launcher_model_discs_ready_count(n), 0},
        {"rom_has_fingerprint", launcher_model_rom_has_fingerprint(n), 0},
        {"rom_report", launcher_model_rom_report(n, buf, sizeof buf), 0},
        {"disc_serial_ok", launcher_model_disc_serial_ok(n), 0},
        {"disc_serial_refused", launcher_model_disc_serial_refused(n), 0},
        {"disc_note_reveal", launcher_model_disc_note_reveal(n), 0},
        {"rom_verified", launcher_model_rom_verified(n), 0},
        {"record_replay_available", launcher_model_record_replay_available(n), 0},
        {"can_restore_defaults", launcher_model_can_restore_defaults(n), 0},
        {"aspect_offered 1", launcher_model_aspect_offered(n, 1), 0},
        {"ws_cells_delta", launcher_model_ws_cells_delta(n, 1), 0},
        {"cycle_window_size", launcher_model_cycle_window_size(n), 0},
        {"cycle_screen_kind", launcher_model_cycle_screen_kind(n), 0},
        {"screen_kind_count", launcher_model_screen_kind_count(n), 4},
        {"scanline_strength", launcher_model_scanline_strength_pct(n), 50},
        {"renderer_offered", launcher_model_renderer_offered(n), 0},
        {"renderer_count", launcher_model_renderer_count(n), 0},
        {"ir_offered", launcher_model_internal_resolution_offered(n), 0},
        {"ir_count", launcher_model_internal_resolution_count(n), 0},
        {"ir_index", launcher_model_internal_resolution_index(n), -1},
        {"cycle_supersampling", launcher_model_cycle_supersampling(n), 0},
        {"cycle_aa", launcher_model_cycle_aa(n), 0},
        {"render_pipeline_offered", launcher_model_render_pipeline_offered(n), 0},
        {"render_pipeline_children", launcher_model_render_pipeline_children_enabled(n), 0},
        {"toggle_frame_interp", launcher_model_toggle_frame_interp(n), 0},
        {"cycle_freq", launcher_model_cycle_freq(n), 0},
        {"toggle_skip_fmv", launcher_model_toggle_skip_fmv(n), 0},
        {"toggle_turbo_loads", launcher_model_toggle_turbo_loads(n), 0},
        {"cycle_deadzone", launcher_model_cycle_deadzone_pct(n), 0},
        {"normalize_texture_filter", launcher_model_normalize_texture_filter(n, 5), 1},
        {"each_cycle_label", launcher_model_each_cycle_label(n, nullptr, nullptr, nullptr, nullptr), 0},
    };
    for (const IntQuery& q : ints) EXPECT_EQ(q.value, q.neutral) << q.what;
    EXPECT_STREQ(launcher_model_disc_note(n, buf, sizeof buf, &refusal), "");
    EXPECT_EQ(refusal, 0);
    // The return value is the length of the text, 13 here, without the terminator.
    EXPECT_EQ(launcher_model_rom_headline(n, buf, sizeof buf), int(std::strlen("No ROM loaded")));
    EXPECT_STREQ(buf, "No ROM loaded");
    struct TextQuery {
        const char* what;
        const char* value;
        const char* neutral;
    };
    // All the pointers are collected before the first comparison, so two accessors that shared one
    // buffer for different texts would fail here. Several answers match a default setting, such as
    // 960 wide at 4:3, which gives 720. An out-of-range screen kind, 9, still gets a name, and it
    // differs from the label of the current kind.
    const TextQuery texts[] = {
        {"disc_label", launcher_model_disc_label(n, 0), ""},
        {"disc_path", launcher_model_disc_path(n, 0), ""},
        {"disc_suggested_name", launcher_model_disc_suggested_name(n, 0), ""},
        {"rom_path", launcher_model_rom_path(n), ""},
        {"effective_rom_path", launcher_model_effective_rom_path(n), ""},
        {"user_dir", launcher_model_user_dir(n), ""},
        {"scaling_filter_label", launcher_model_scaling_filter_label(n), "Nearest"},
        {"view_mode_label", launcher_model_view_mode_label(n), "Native"},
        {"aspect_label", launcher_model_aspect_label(n), "4:3 (Native)"},
        {"display_layout_label", launcher_model_display_layout_label(n), "Default"},
        {"ws_cells_label", launcher_model_ws_cells_label(n), "8 cells"},
        {"window_size_label", launcher_model_window_size_label(n), "960 \xC3\x97 720"},
        {"fullscreen_label", launcher_model_fullscreen_label(n), "Off"},
        {"screen_kind_name", launcher_model_screen_kind_name(n, 9), "Trinitron"},
        {"screen_kind_label", launcher_model_screen_kind_label(n), "Raw"},
        {"renderer_id", launcher_model_renderer_id(n), ""},
        {"renderer_label_at", launcher_model_renderer_label_at(n, 0), ""},
        {"renderer_label", launcher_model_renderer_label(n), ""},
        {"ir_label_at", launcher_model_internal_resolution_label_at(n, 0), ""},
        {"ir_label", launcher_model_internal_resolution_label(n), ""},
        {"supersampling_label", launcher_model_supersampling_label(n), "1x"},
        {"aa_label", launcher_model_aa_label(n), "Off"},
        {"texture_filter_label", launcher_model_texture_filter_label(n), "Nearest"},
        {"fmv_filter_label", launcher_model_fmv_filter_label(n), "Bicubic"},
        {"interp_fps_label", launcher_model_interp_fps_label(n), "Display refresh"},
        {"vsync_label", launcher_model_vsync_label(n), "On"},
        {"rewind_depth_label", launcher_model_rewind_depth_label(n), "50"},
        {"rewind_interval_label", launcher_model_rewind_interval_label(n), "15"},
        {"language_label", launcher_model_language_label(n), ""},
        {"deadzone_label", launcher_model_deadzone_pct_label(n), "0%"},
    };
    for (const TextQuery& q : texts) EXPECT_STREQ(q.value, q.neutral) << q.what;
    // These four answer with a null pointer instead of an empty text, so a caller has to test the
    // pointer before using it as a string.
    EXPECT_EQ(launcher_model_record_replay_tooltip(n), nullptr);
    EXPECT_EQ(launcher_model_renderer_note(n), nullptr);
    EXPECT_EQ(launcher_model_internal_resolution_note(n), nullptr);
    EXPECT_EQ(launcher_model_vsync_forced_off_by(n), nullptr);

    // Commands: none may fault.
    launcher_model_request_restore_defaults(n);
    // There is no value to compare from here on; the test passes by reaching its end.
    launcher_model_cancel_restore_defaults(n);
    launcher_model_restore_defaults(n);
    launcher_model_set_view(n, 1);
    launcher_model_open_config(n, 1);
    launcher_model_cycle_scale(n);
    launcher_model_set_scale(n, 2);
    launcher_model_toggle_filter(n);
    launcher_model_cycle_scaling_filter(n);
    launcher_model_toggle_affine_filter(n);
    launcher_model_toggle_frame_blend(n);
    launcher_model_toggle_widescreen(n);
    launcher_model_toggle_adaptive_view(n);
    launcher_model_cycle_view_mode(n);
    launcher_model_cycle_aspect(n);
    launcher_model_cycle_display_layout(n);
    launcher_model_cycle_fullscreen(n);
    launcher_model_set_fullscreen(n, 1);
    launcher_model_toggle_fullscreen(n);
    launcher_model_set_screen_kind(n, 1);
    launcher_model_toggle_scanlines(n);
    launcher_model_set_scanline_strength_pct(n, 3);
    launcher_model_set_shader_path(n, "x");
    launcher_model_clear_shader_path(n);
    launcher_model_set_renderer(n, 1);
    launcher_model_set_renderer_id(n, "gl");
    launcher_model_toggle_renderer(n);
    launcher_model_apply_renderer_settings(n);
    launcher_model_set_internal_resolution(n, 0);
    launcher_model_apply_internal_resolution_settings(n);
    launcher_model_toggle_texture_filter(n);
    launcher_model_cycle_fmv_filter(n);
    launcher_model_toggle_automatic_quality(n);
    launcher_model_cycle_interp_fps(n);
    launcher_model_set_vsync(n, 2);
    launcher_model_cycle_vsync(n);
    launcher_model_toggle_vsync(n);
    launcher_model_volume_delta(n, 5);
    launcher_model_toggle_spu_hq(n);
    launcher_model_toggle_rewind_enabled(n);
    launcher_model_cycle_rewind_depth(n);
    launcher_model_cycle_rewind_interval(n);
    launcher_model_set_run_ahead(n, 2);
    launcher_model_toggle_record_replay(n);
    launcher_model_cycle_language(n);
    launcher_model_toggle_zapper_mouse(n);
    launcher_model_toggle_zapper_crosshair(n);
    // The lifecycle functions get null for their other pointer arguments as well, so they may not
    // read those before checking the model.
    launcher_model_init(n, nullptr, nullptr, nullptr);
    launcher_model_commit(n, nullptr);
    launcher_model_release(n);
    launcher_model_password_reload(n);
    // A real-looking password is passed so that the null model, not a missing text, is what the
    // call has to cope with.
    launcher_model_password_commit(n, "1234-5678-1234");
}

}  // namespace
