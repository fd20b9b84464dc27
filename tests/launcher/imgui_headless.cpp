// imgui_headless.cpp — the headless ImGui context of imgui_headless.h.
#include "imgui_headless.h"

// Runs ImGui frames with no window or renderer. The constructor prepares a context with fixed size
// and timing, and the input methods write to ImGuiIO and then draw through `frame`.
ImGuiHeadless::ImGuiHeadless(float width, float height, float dt) : dt_(dt) {
    ctx_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(ctx_);  // CreateContext keeps an earlier current context
    ImGuiIO& io = ImGui::GetIO();
    // Without an ini file, no window layout carries over from one run to the next.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = dt;
    io.ConfigInputTextCursorBlink = false;
    // Gives each key its own slot, so key 0 uses slot 1; `key` looks the slot up here.
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k + 1;
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    // Called to build the atlas, which NewFrame requires; the pixels go unused.
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
    // ImGui's value for no mouse.
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
}

ImGuiHeadless::~ImGuiHeadless() { ImGui::DestroyContext(ctx_); }

void ImGuiHeadless::frame(const std::function<void()>& draw) {
    // Another context may have become current since the last frame.
    ImGui::SetCurrentContext(ctx_);
    ImGui::GetIO().DeltaTime = dt_;
    ImGui::NewFrame();
    draw();
    ImGui::Render();
}

void ImGuiHeadless::hover(float x, float y, const std::function<void()>& draw) {
    ImGui::GetIO().MousePos = ImVec2(x, y);
    frame(draw);
}

void ImGuiHeadless::click(float x, float y, const std::function<void()>& draw) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, y);
    io.MouseDown[0] = true;
    frame(draw);
    io.MouseDown[0] = false;
    frame(draw);
}

void ImGuiHeadless::key(ImGuiKey key, const std::function<void()>& draw) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[io.KeyMap[key]] = true;
    frame(draw);
    io.KeysDown[io.KeyMap[key]] = false;
    frame(draw);
}

void ImGuiHeadless::type(const char* text, const std::function<void()>& draw) {
    ImGui::GetIO().AddInputCharactersUTF8(text);
    frame(draw);
}

ImGuiWindow* ImGuiHeadless::window(const std::string& part) {
    ImGuiContext& g = *GImGui;
    // ImGui keeps windows that are no longer drawn, hence the Active test.
    for (ImGuiWindow* w : g.Windows)
        if (w->Active && std::string(w->Name).find(part) != std::string::npos) return w;
    return nullptr;
}
