// imgui_headless.h — a Dear ImGui context without a renderer for the launcher look tests: fixed
// display size, frame time and clock, the font atlas built in memory, keys mapped to fixed
// indexes, and mouse and keyboard input fed through ImGuiIO one frame at a time.
#pragma once

#include <functional>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

class ImGuiHeadless {
public:
    ImGuiHeadless(float width, float height, float dt = 1.0f / 60.0f);
    ~ImGuiHeadless();
    ImGuiHeadless(const ImGuiHeadless&) = delete;
    ImGuiHeadless& operator=(const ImGuiHeadless&) = delete;

    // One frame: NewFrame, `draw`, Render.
    void frame(const std::function<void()>& draw);
    // The mouse at (x, y) for one frame.
    void hover(float x, float y, const std::function<void()>& draw);
    // A click at (x, y): a frame with the button down, then one with it up.
    void click(float x, float y, const std::function<void()>& draw);
    // A key (ImGuiKey_*) pressed for one frame, then released for one.
    void key(ImGuiKey key, const std::function<void()>& draw);
    // Characters typed in one frame.
    void type(const char* text, const std::function<void()>& draw);

    void set_dt(float dt) { dt_ = dt; }
    // The first window whose name contains `part` that was drawn in the last frame; null if none.
    static ImGuiWindow* window(const std::string& part);

private:
    ImGuiContext* ctx_;
    float dt_;
};
