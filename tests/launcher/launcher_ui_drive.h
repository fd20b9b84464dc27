// launcher_ui_drive.h — drives launcher screens on the headless ImGui context: every frame records
// the items the screens note for scripts (so a test clicks a button by its label) and the texts
// drawn (ImGui's log through its clipboard; the log ends with the first top-level window drawn), and the theme is the PlayStation one.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>

#include "imgui_headless.h"
#include "launcher/launcher_theme.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/ui/hvui_kit.h"

class UiDrive {
public:
    explicit UiDrive(std::function<void(const LauncherTheme*)> body, float w = 1100, float h = 880)
        : gui_(w, h), body_(std::move(body)) {
        launcher_theme_for_game(&th_, "psx");
        g_th = &th_;
        launcher_debug_init_script("wait:1000000");
        ImGui::GetIO().DisplaySize = ImVec2(w, h);
    }
    ~UiDrive() {
        g_th = nullptr;
        launcher_debug_init_script("");
    }
    const LauncherTheme* theme() const { return &th_; }
    // Four frames, so windows and popups settle; the texts of the last one.
    const std::string& show() {
        for (int i = 0; i < 4; ++i) gui_.frame(draw_fn());
        return shown_;
    }
    const std::string& shown() const { return shown_; }
    bool has(const std::string& text) const { return shown_.find(text) != std::string::npos; }
    bool item(const char* label, float* x = nullptr, float* y = nullptr) const {
        float ax = 0, ay = 0;
        const bool ok = launcher_debug_item_center(label, &ax, &ay);
        if (x) *x = ax;
        if (y) *y = ay;
        return ok;
    }
    // Clicks the item noted under `label` in the last frame; false when none was drawn.
    bool click(const char* label) {
        float x = 0, y = 0;
        if (!item(label, &x, &y)) return false;
        // A modal window takes a press only after the pointer rested over it; a centred window
        // that sizes itself may still move, so the item is looked up again.
        gui_.hover(x, y, draw_fn());
        gui_.hover(x, y, draw_fn());
        if (!item(label, &x, &y)) return false;
        gui_.click(x, y, draw_fn());
        gui_.hover(-1000, -1000, draw_fn());
        return true;
    }
    void hover(const char* label) {
        float x = 0, y = 0;
        if (item(label, &x, &y)) {
            gui_.hover(x, y, draw_fn());
            gui_.hover(x, y, draw_fn());
        }
    }
    // A click at a screen position (an item no screen notes, such as a row of an open list).
    void click_at(float x, float y) {
        gui_.hover(x, y, draw_fn());
        gui_.click(x, y, draw_fn());
        gui_.hover(-1000, -1000, draw_fn());
    }
    void type(const char* text) { gui_.type(text, draw_fn()); }
    void key_backspace() { gui_.key(ImGuiKey_Backspace, draw_fn()); }
    void key(ImGuiKey k) { gui_.key(k, draw_fn()); }
    void frame() { gui_.frame(draw_fn()); }

private:
    std::function<void()> draw_fn() {
        return [this] {
            launcher_debug_begin_frame();
            // The log goes to ImGui's own clipboard (no backend here), which is read back.
            ImGui::LogToClipboard();
            body_(&th_);
            ImGui::LogFinish();
            const char* text = ImGui::GetClipboardText();
            shown_ = text ? text : "";
        };
    }
    ImGuiHeadless gui_;
    LauncherTheme th_{};
    std::function<void(const LauncherTheme*)> body_;
    std::string shown_;
};
