// The standard settings pages: which items each feature bit adds and in what order, the bounds the
// caller chooses and their defaults, the offered view modes, the two-press actions, extra items
// and their pages, and refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/ui/runtime_ui_standard.h"

namespace {

using V = std::vector<std::string>;

// Owns the menu made from one config and destroys it with the object; copies are deleted because
// two owners would destroy the same handle. The helpers read through ui with no null check, so
// configs that must be refused are passed to holvan_runtime_ui_create_standard directly instead.
struct Built {
    HolvanRuntimeUi* ui;
    explicit Built(const HolvanRuntimeUiStandardConfig& c) : ui(holvan_runtime_ui_create_standard(&c)) {}
    ~Built() { holvan_runtime_ui_destroy(ui); }
    Built(const Built&) = delete;
    Built& operator=(const Built&) = delete;

    V sections() const {
        V out;
        for (size_t s = 0; s < ui->section_count; ++s) out.push_back(ui->sections[s]);
        return out;
    }
    V keys() const {
        V out;
        for (size_t i = 0; i < ui->config.item_count; ++i) out.push_back(ui->config.items[i].key);
        return out;
    }
    // Gives a pointer into the menu's own item array, so use it only while this Built lives. An
    // absent key gives null.
    const HolvanRuntimeUiItem* find(const char* key) const {
        for (size_t i = 0; i < ui->config.item_count; ++i)
            if (std::strcmp(ui->config.items[i].key, key) == 0) return &ui->config.items[i];
        return nullptr;
    }
};

// Every field but the title and the feature mask stays zero. Tests lean on that: zero bounds ask
// for the defaults, zero view_modes leaves Native alone, and there are no extra items until a test
// sets them.
HolvanRuntimeUiStandardConfig standard(uint64_t features) {
    HolvanRuntimeUiStandardConfig c{};
    c.base.title = "Game menu";
    c.features = features;
    return c;
}

// Logs the key of each action that really runs; user must point to a V. The two-press test expects
// the status "Done" after it returns 1.
int action(void* user, const HolvanRuntimeUiItem* item) {
    static_cast<V*>(user)->push_back(item->key);
    return 1;
}

}  // namespace

TEST(StandardPages, FeatureBitsAddTheirItemsInOrder) {
    // Sets bits 0 to 21. These 22 bits give 23 keys, because bit 19 adds both the dimming and the
    // opacity row.
    Built all(standard((1ull << 22) - 1));
    ASSERT_TRUE(all.ui);
    EXPECT_EQ(all.sections(), (V{"Display", "Graphics", "Audio", "System"}));
    // Row order is not bit order: the two rows of bit 19 stand in Display, ahead of Graphics rows
    // that come from lower bits.
    EXPECT_EQ(all.keys(),
              (V{"display.fullscreen", "display.window_scale", "display.view_mode", "display.widescreen_hud",
                 "display.menu_dim", "display.menu_opacity", "graphics.integer_scale", "graphics.linear_filter",
                 "graphics.texture_filter", "graphics.fmv_filter", "graphics.resolution_scale",
                 "graphics.color_correction", "graphics.lcd_ghosting", "audio.enabled", "audio.volume",
                 "system.resume", "system.state_slot", "system.save_state", "system.load_state",
                 "system.pause_in_menu", "system.reset", "system.return_to_launcher", "system.quit"}));

    // Sections without a row must not appear, so each case lists just the sections its bits fill.
    struct Case {
        uint64_t features;
        V sections, keys;
    };
    const Case cases[] = {
        {1ull << 19, {"Display"}, {"display.menu_dim", "display.menu_opacity"}},
        {(1ull << 18) | (1ull << 10) | (1ull << 4), {"Graphics", "Audio", "System"},
         {"graphics.integer_scale", "audio.enabled", "system.quit"}},
        {(1ull << 22) | (1ull << 40) | (1ull << 12), {"System"}, {"system.resume"}},  // unlisted bits add nothing
    };
    for (const Case& c : cases) {
        Built b(standard(c.features));
        ASSERT_TRUE(b.ui) << c.features;
        EXPECT_EQ(b.sections(), c.sections) << c.features;
        EXPECT_EQ(b.keys(), c.keys) << c.features;
    }

    // One row in full, and the choice labels of the fixed choices.
    const HolvanRuntimeUiItem* dim = all.find("display.menu_dim");
    EXPECT_STREQ(dim->path, "Display");
    EXPECT_STREQ(dim->label, "Game dimming");
    EXPECT_STREQ(dim->help, "How dark the game gets behind a menu.");
    EXPECT_EQ(dim->kind, HOLVAN_RUNTIME_UI_RANGE);
    EXPECT_EQ(dim->min, 0);
    EXPECT_EQ(dim->max, 100);
    EXPECT_EQ(dim->step, 10);
    EXPECT_EQ(all.find("audio.volume")->step, 5);
    const HolvanRuntimeUiItem* fmv = all.find("graphics.fmv_filter");
    // Stops the test on a wrong count, since the next line reads choices[3].
    ASSERT_EQ(fmv->choice_count, 4u);
    EXPECT_STREQ(fmv->choices[3], "Bicubic");
    EXPECT_EQ(all.find("display.fullscreen")->choice_count, 3u);
    EXPECT_EQ(all.find("system.pause_in_menu")->kind, HOLVAN_RUNTIME_UI_TOGGLE);
}

TEST(StandardPages, BoundsDefaultWhenNotPositive) {
    struct Case {
        int32_t window, resolution, slot;
        int32_t window_max, resolution_max, slot_max;
    };
    // Zero and negative bounds both fall back to 8, 8 and 10. Positive ones are kept as given,
    // even above the default: 16 stays 16 and 99 stays 99, so the defaults are not upper limits.
    for (const Case c : {Case{0, 0, 0, 8, 8, 10}, Case{-3, -1, -3, 8, 8, 10}, Case{4, 16, 99, 4, 16, 99}}) {
        HolvanRuntimeUiStandardConfig cfg = standard((1ull << 1) | (1ull << 7) | (1ull << 21));
        cfg.window_scale_max = c.window;
        cfg.resolution_max = c.resolution;
        cfg.state_slot_max = c.slot;
        Built b(cfg);
        EXPECT_EQ(b.find("display.window_scale")->max, c.window_max) << c.window;
        EXPECT_EQ(b.find("display.window_scale")->min, 1);
        EXPECT_EQ(b.find("graphics.resolution_scale")->max, c.resolution_max) << c.resolution;
        EXPECT_EQ(b.find("system.state_slot")->max, c.slot_max) << c.slot;
        EXPECT_EQ(b.find("system.state_slot")->min, 1);
    }
}

TEST(StandardPages, ViewModesOfferTheChosenModes) {
    // Bit v of modes offers the value v, and Native (0) is there even with no bit set. With modes
    // 4 the choice at index 1 therefore has the value 2, which is why labels and values are
    // checked separately. A null label selects the built-in text; the last case also passes
    // "Live", which must not show because its bit is clear.
    struct Case {
        uint32_t modes;
        const char *fixed, *adaptive;
        V labels;
        std::vector<int32_t> values;
    };
    const Case cases[] = {
        {0, nullptr, nullptr, {"Native"}, {0}},
        {4, nullptr, nullptr, {"Native", "Adaptive"}, {0, 2}},
        {6, nullptr, nullptr, {"Native", "16:9 fixed", "Adaptive"}, {0, 1, 2}},
        {2, "Wide", "Live", {"Native", "Wide"}, {0, 1}},
    };
    for (const Case& c : cases) {
        HolvanRuntimeUiStandardConfig cfg = standard(1ull << 2);
        cfg.view_modes = c.modes;
        cfg.fixed_label = c.fixed;
        cfg.adaptive_label = c.adaptive;
        Built b(cfg);
        const HolvanRuntimeUiItem* view = b.find("display.view_mode");
        ASSERT_TRUE(view);
        // Guards the loop below, which indexes the menu's arrays by the expected count.
        ASSERT_EQ(view->choice_count, c.labels.size()) << c.modes;
        for (size_t i = 0; i < c.labels.size(); ++i) {
            EXPECT_EQ(view->choices[i], c.labels[i]) << c.modes;
            EXPECT_EQ(view->choice_values[i], c.values[i]) << c.modes;
        }
    }
    // Stepping goes through the offered values: Adaptive (2) wraps to Native (0).
    HolvanRuntimeUiStandardConfig cfg = standard(1ull << 2);
    // Leaves a gap in the values, {0, 2}, so a step must move by choice index and not by adding
    // one to the value.
    cfg.view_modes = 4;
    int32_t mode = 2;
    cfg.base.user = &mode;
    cfg.base.get_value = [](void* user, const HolvanRuntimeUiItem*, int32_t* out) {
        *out = *static_cast<int32_t*>(user);
        return 1;
    };
    cfg.base.set_value = [](void* user, const HolvanRuntimeUiItem*, int32_t v) {
        *static_cast<int32_t*>(user) = v;
        return 1;
    };
    Built b(cfg);
    holvan_runtime_ui_open_section(b.ui, "Display");
    HolvanRuntimeUiRow row;
    // The row is uninitialised until this call succeeds, so a failure must end the test before
    // row.value is read.
    ASSERT_EQ(holvan_runtime_ui_view_row(b.ui, 0, &row), 1);
    EXPECT_STREQ(row.value, "Adaptive");
    holvan_runtime_ui_handle_input(b.ui, HOLVAN_RUNTIME_UI_INPUT_RIGHT, 1, 0);
    EXPECT_EQ(mode, 0);
}

TEST(StandardPages, QuitAndLauncherNeedTwoPresses) {
    // Declared before the menu so that it outlives it: the config carries a pointer to this log.
    V ran;
    HolvanRuntimeUiStandardConfig cfg = standard((1ull << 12) | (1ull << 17) | (1ull << 18));
    cfg.base.user = &ran;
    cfg.base.action = action;
    Built b(cfg);
    holvan_runtime_ui_open_section(b.ui, "System");
    // The steps share one menu, so their order matters: each starts from the state the last one
    // left, and ran is the whole log so far, not just that step's addition.
    struct Step {
        size_t row;
        const char* status;
        V ran;
    };
    // The launcher's first press is followed by one on quit, which only asks for confirmation and
    // runs nothing. After quit has run, the launcher asks again, so its earlier press no longer
    // counts.
    const Step steps[] = {
        {0, "Done", {"system.resume"}},
        {1, "Press again for the launcher", {"system.resume"}},
        {2, "Press again to quit", {"system.resume"}},
        {2, "Done", {"system.resume", "system.quit"}},
        {1, "Press again for the launcher", {"system.resume", "system.quit"}},
        {1, "Done", {"system.resume", "system.quit", "system.return_to_launcher"}},
    };
    for (const Step& s : steps) {
        // Selects the row directly, so no navigation input falls between the two presses of an
        // action.
        b.ui->row = s.row;
        holvan_runtime_ui_handle_input(b.ui, HOLVAN_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
        EXPECT_STREQ(b.ui->status, s.status) << s.row;
        EXPECT_EQ(ran, s.ran) << s.row;
    }
}

TEST(StandardPages, ExtraItemsFollowWithTheirPages) {
    HolvanRuntimeUiItem extras[2]{};
    extras[0].key = "disc.eject";
    extras[0].path = "Disc";
    extras[0].label = "Eject";
    extras[0].kind = HOLVAN_RUNTIME_UI_ACTION;
    extras[1].key = "display.shader";
    extras[1].path = "Display";
    extras[1].label = "Shader";
    extras[1].kind = HOLVAN_RUNTIME_UI_TOGGLE;
    HolvanRuntimeUiStandardConfig cfg = standard((1ull << 0) | (1ull << 12));
    cfg.extra_items = extras;
    cfg.extra_count = 2;
    Built b(cfg);
    // Disc is new and comes after the standard sections, while the shader row joins the existing
    // Display section. In the item array below, both extras still follow all the standard items.
    EXPECT_EQ(b.sections(), (V{"Display", "System", "Disc"}));
    EXPECT_EQ(b.keys(), (V{"display.fullscreen", "system.resume", "disc.eject", "display.shader"}));
    // Compares addresses, not contents: the menu must hold its own item, not point into the
    // caller's array.
    EXPECT_NE(b.find("disc.eject"), &extras[0]) << "copied";

    // Extras alone make a menu; nothing at all makes none.
    HolvanRuntimeUiStandardConfig only = standard(0);
    only.extra_items = extras;
    only.extra_count = 1;
    Built o(only);
    EXPECT_EQ(o.keys(), (V{"disc.eject"}));
    EXPECT_EQ(holvan_runtime_ui_create_standard(nullptr), nullptr);
    HolvanRuntimeUiStandardConfig none = standard(0);
    EXPECT_EQ(holvan_runtime_ui_create_standard(&none), nullptr);
    // extra_items is still null here, so the count alone must not make a menu or cause a read.
    none.extra_count = 3;  // a count without items
    EXPECT_EQ(holvan_runtime_ui_create_standard(&none), nullptr);
}
