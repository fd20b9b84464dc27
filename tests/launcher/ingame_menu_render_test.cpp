// The ImGui in-game menu over the real runtime menu model, on a headless ImGui context with input
// through ImGuiIO: one pane below the width threshold and two above it, hover and clicks on
// sections, folders and rows, the range buttons, the value texts, the status countdown at two
// frame rates, the toast while closed, and text editing with Enter, Escape and a click elsewhere.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "imgui_headless.h"
#include "launcher/ui/runtime_ui_imgui.h"
#include "runtime/ui/runtime_ui.h"

namespace {

const char* const kFilters[] = {"Nearest", "Linear", "Sharp"};
const char* const kModes[] = {"Digital", "Analog"};
const int32_t kModeValues[] = {10, 20};

const HolvanRuntimeUiItem kItems[] = {
    {"display.fullscreen", "Display", "Fullscreen", nullptr, HOLVAN_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    {"display.window_scale", "Display", "Window scale", "Size of the window.", HOLVAN_RUNTIME_UI_RANGE, 1, 4, 1,
     nullptr, 0, nullptr},
    {"display.filter", "Display/Advanced", "Filter", nullptr, HOLVAN_RUNTIME_UI_CHOICE, 0, 2, 1, kFilters, 3, nullptr},
    {"input.gyro_sensitivity", "Input", "Gyro", nullptr, HOLVAN_RUNTIME_UI_RANGE, 50, 300, 10, nullptr, 0, nullptr},
    {"input.mode", "Input", "Mode", nullptr, HOLVAN_RUNTIME_UI_CHOICE, 0, 1, 1, kModes, 2, kModeValues},
    {"system.name", "System", "Name", nullptr, HOLVAN_RUNTIME_UI_TEXT, 0, 0, 1, nullptr, 0, nullptr},
    {"system.reset", "System", "Reset", nullptr, HOLVAN_RUNTIME_UI_ACTION, 0, 0, 1, nullptr, 0, nullptr},
    {"system.broken", "System", "Broken", nullptr, HOLVAN_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
};
constexpr size_t kCount = sizeof kItems / sizeof kItems[0];

struct Values {
    int32_t v[kCount] = {0, 2, 1, 150, 15, 0, 0, 0};
    std::string name = "Ann";
    int actions = 0;
    int commits = 0;
};

size_t index_of(const HolvanRuntimeUiItem* item) { return static_cast<size_t>(item - kItems); }

int get_value(void* user, const HolvanRuntimeUiItem* item, int32_t* out) {
    if (!std::strcmp(item->key, "system.broken")) return 0;
    *out = static_cast<Values*>(user)->v[index_of(item)];
    return 1;
}
int set_value(void* user, const HolvanRuntimeUiItem* item, int32_t value) {
    static_cast<Values*>(user)->v[index_of(item)] = value;
    return 1;
}
int run_action(void* user, const HolvanRuntimeUiItem*) {
    ++static_cast<Values*>(user)->actions;
    return 1;
}
int get_text(void* user, const HolvanRuntimeUiItem*, char* buf, size_t size) {
    std::snprintf(buf, size, "%s", static_cast<Values*>(user)->name.c_str());
    return 1;
}
int set_text(void* user, const HolvanRuntimeUiItem*, const char* text) {
    auto* v = static_cast<Values*>(user);
    v->name = text;
    ++v->commits;
    return 1;
}

class InGameMenuRender : public ::testing::Test {
protected:
    void make(float w, float h, uint32_t flags = 0) {
        gui_.reset();
        gui_ = std::make_unique<ImGuiHeadless>(w, h);
        HolvanRuntimeUiConfig c{};
        c.title = "Settings";
        c.subtitle = "Game";
        c.items = kItems;
        c.item_count = kCount;
        c.user = &values_;
        c.get_value = get_value;
        c.set_value = set_value;
        c.action = run_action;
        c.get_text = get_text;
        c.set_text = set_text;
        c.theme = "psx";
        c.accept_hint = "Enter / Cross";
        c.back_hint = "Esc / Circle";
        c.flags = flags;
        ui_ = holvan_runtime_ui_create(&c);
        ASSERT_NE(ui_, nullptr);
        holvan_runtime_ui_open(ui_);
        draw();
    }
    void TearDown() override {
        holvan_runtime_ui_destroy(ui_);
        gui_.reset();
    }
    std::function<void()> render() {
        return [this] { holvan_runtime_ui_render_imgui(ui_); };
    }
    void draw() { gui_->frame(render()); }
    // Moves the mouse down the child window `pane` until `until` holds; false when it never does.
    bool hover_until(const char* pane, const std::function<bool()>& until, ImVec2* at = nullptr) {
        ImGuiWindow* w = ImGuiHeadless::window(pane);
        if (!w) return false;
        const float x = w->Pos.x + w->Size.x * 0.3f;
        for (float y = w->Pos.y + 2; y < w->Pos.y + w->Size.y; y += 4) {
            gui_->hover(x, y, render());
            if (until()) {
                if (at) *at = ImVec2(x, y);
                return true;
            }
        }
        return false;
    }
    // Hovers the row `row` of the current page, then clicks it. The selection is parked out of
    // range first, so that only a hovered row can meet the condition.
    bool click_row(const char* pane, size_t row) {
        ui_->row = 999;
        ImVec2 at;
        if (!hover_until(pane, [&] { return ui_->in_section && ui_->row == row; }, &at)) return false;
        gui_->click(at.x, at.y, render());
        return true;
    }
    std::string value_of(size_t item) {
        char buf[128];
        runtime_ui_imgui_value_text(ui_, &kItems[item], buf, sizeof buf);
        return buf;
    }

    std::unique_ptr<ImGuiHeadless> gui_;
    Values values_;
    HolvanRuntimeUi* ui_ = nullptr;
};

}  // namespace

TEST_F(InGameMenuRender, NarrowDisplayShowsOnePaneAndBackLeavesFolderThenSection) {
    make(600, 720);  // 552 wide: below 640
    EXPECT_NE(ImGuiHeadless::window("##content"), nullptr);
    EXPECT_EQ(ImGuiHeadless::window("##sections"), nullptr);
    EXPECT_EQ(ui_->in_section, 0u);
    // Hovering a section moves the highlight without opening it; a click opens it. Scanning from
    // the top with another section current finds the first section's row.
    holvan_runtime_ui_enter_section(ui_, 1);
    holvan_runtime_ui_leave_section(ui_);
    ImVec2 at;
    ASSERT_TRUE(hover_until("##content", [&] { return ui_->section == 0; }, &at));
    EXPECT_EQ(ui_->in_section, 0u);
    gui_->click(at.x, at.y, render());
    EXPECT_EQ(ui_->in_section, 1u);
    draw();
    // The folder row "Advanced" is the third entry of Display.
    ASSERT_TRUE(click_row("##content", 2));
    EXPECT_STREQ(ui_->folder, "Advanced");
    draw();
    ImGuiWindow* w = ImGuiHeadless::window("##content");
    ASSERT_NE(w, nullptr);
    // "< Back" sits at the top left of the pane.
    const ImVec2 back(w->Pos.x + w->WindowPadding.x + 10, w->Pos.y + w->WindowPadding.y + 6);
    gui_->click(back.x, back.y, render());
    EXPECT_STREQ(ui_->folder, "");
    EXPECT_EQ(ui_->in_section, 1u);
    gui_->click(back.x, back.y, render());
    EXPECT_EQ(ui_->in_section, 0u);
}

TEST_F(InGameMenuRender, PaneThresholdsOfBothLayouts) {
    struct Case {
        float w, h;
        uint32_t flags;
        bool two_panes;
    };
    // Desktop: the window is the display less 48 (at most 780) against 640 (both times the scale,
    // 1 here). Touch: the display less twice max(20, 0.025 H) against 900.
    const Case cases[] = {{687, 720, 0, false}, {688, 720, 0, true},  {1280, 720, 0, true},
                          {938, 720, HOLVAN_RUNTIME_UI_FLAG_TOUCH, false}, {941, 720, HOLVAN_RUNTIME_UI_FLAG_TOUCH, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        make(c.w, c.h, c.flags);
        EXPECT_EQ(ImGuiHeadless::window("##sections") != nullptr, c.two_panes);
        EXPECT_EQ(ImGuiHeadless::window("##content") != nullptr, !c.two_panes);
        holvan_runtime_ui_destroy(ui_);
        ui_ = nullptr;
    }
}

TEST_F(InGameMenuRender, WideDisplayShowsTwoPanesAndHoverSwitchesThePage) {
    make(1280, 720);
    ASSERT_NE(ImGuiHeadless::window("##sections"), nullptr);
    ASSERT_NE(ImGuiHeadless::window("##items"), nullptr);
    EXPECT_TRUE(hover_until("##sections", [&] { return ui_->section == 1; }));
    EXPECT_EQ(ui_->in_section, 0u);  // the selection stays in the section list
    char title[64];
    holvan_runtime_ui_page_title(ui_, title, sizeof title);
    EXPECT_STREQ(title, "Input");
}

TEST_F(InGameMenuRender, ClicksActAtOnceExceptOnARangeBody) {
    make(1280, 720);
    ASSERT_TRUE(click_row("##items", 0));  // the toggle flips (and disables the window scale)
    EXPECT_EQ(values_.v[0], 1);
    ASSERT_TRUE(click_row("##items", 0));
    EXPECT_EQ(values_.v[0], 0);
    ASSERT_TRUE(click_row("##items", 1));  // the range body changes nothing
    EXPECT_EQ(values_.v[1], 2);
    // The "+" button at the row's right end.
    ImVec2 at;
    ui_->row = 999;
    ASSERT_TRUE(hover_until("##items", [&] { return ui_->in_section && ui_->row == 1; }, &at));
    ImVec2 below;
    ASSERT_TRUE(hover_until("##items", [&] { return ui_->row == 2; }, &below));
    at.y = (at.y + below.y) * 0.5f;  // the row's middle, where its buttons are
    ImGuiWindow* items = ImGuiHeadless::window("##items");
    const float plus_x = items->WorkRect.Max.x - 8 - 19;
    gui_->click(plus_x, at.y, render());
    EXPECT_EQ(values_.v[1], 3);
    gui_->click(plus_x - 38 - 6, at.y, render());
    EXPECT_EQ(values_.v[1], 2);
}

TEST_F(InGameMenuRender, ValueTexts) {
    make(1280, 720);
    EXPECT_EQ(value_of(0), "Off");
    EXPECT_EQ(value_of(1), "2");
    EXPECT_EQ(value_of(2), "Linear");
    EXPECT_EQ(value_of(3), "1.50x");
    EXPECT_EQ(value_of(4), "Unavailable");  // 15 matches no choice value
    values_.v[4] = 20;
    EXPECT_EQ(value_of(4), "Analog");
    values_.v[2] = 7;
    EXPECT_EQ(value_of(2), "Unavailable");
    EXPECT_EQ(value_of(5), "Ann");
    values_.name.clear();
    EXPECT_EQ(value_of(5), "(not set)");
    EXPECT_EQ(value_of(6), "OPEN");
    EXPECT_EQ(value_of(7), "Unavailable");
}

TEST_F(InGameMenuRender, StatusLastsThreeSecondsAtAnyFrameRate) {
    for (const int fps : {30, 144}) {
        SCOPED_TRACE(fps);
        make(1280, 720);
        gui_->set_dt(1.0f / fps);
        holvan_runtime_ui_set_status(ui_, "Hello");
        ASSERT_EQ(ui_->status_frames, HOLVAN_RUNTIME_UI_STATUS_FRAMES);
        const int frames = 3 * fps;
        for (int i = 0; i < frames - 2; ++i) draw();
        EXPECT_GT(ui_->status_frames, 0u);
        draw();
        draw();
        draw();
        EXPECT_EQ(ui_->status_frames, 0u);
        holvan_runtime_ui_destroy(ui_);
        ui_ = nullptr;
    }
}

TEST_F(InGameMenuRender, ToastShowsWhileClosed) {
    make(1280, 720);
    holvan_runtime_ui_close(ui_);
    holvan_runtime_ui_set_toast(ui_, "Saved", "Slot 1");
    draw();
    EXPECT_NE(ImGuiHeadless::window("##holvan-runtime-ui-toast"), nullptr);
    EXPECT_EQ(ImGuiHeadless::window("##sections"), nullptr);  // no menu body
    holvan_runtime_ui_set_toast(ui_, "", "");
    draw();
    EXPECT_EQ(ImGuiHeadless::window("##holvan-runtime-ui-toast"), nullptr);
}

TEST_F(InGameMenuRender, TextEditEnterCommitsEscapeCancelsClickElsewhereCancels) {
    make(1280, 720);
    ImVec2 system_at;
    ASSERT_TRUE(hover_until("##sections", [&] { return ui_->section == 2; }, &system_at));
    ASSERT_TRUE(click_row("##items", 0));
    ASSERT_EQ(ui_->text_editing, 1u);
    draw();
    draw();
    gui_->type("Bob", render());
    gui_->key(ImGuiKey_Enter, render());
    EXPECT_EQ(ui_->text_editing, 0u);
    EXPECT_EQ(values_.name, "Bob");
    EXPECT_EQ(values_.commits, 1);

    ASSERT_TRUE(click_row("##items", 0));
    ASSERT_EQ(ui_->text_editing, 1u);
    draw();
    draw();
    gui_->type("Zed", render());
    gui_->key(ImGuiKey_Escape, render());
    EXPECT_EQ(ui_->text_editing, 0u);
    EXPECT_EQ(values_.name, "Bob");

    ASSERT_TRUE(click_row("##items", 0));
    ASSERT_EQ(ui_->text_editing, 1u);
    draw();
    draw();
    // Pressing another control (the current section's row) ends the edit without a commit.
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = system_at;
    io.MouseDown[0] = true;
    draw();
    EXPECT_EQ(ui_->text_editing, 0u);
    io.MouseDown[0] = false;
    draw();
    EXPECT_EQ(values_.commits, 1);
}
