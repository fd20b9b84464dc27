// launcher_gl_harness.h — an SDL2 window with an OpenGL 3.3 core context (llvmpipe under
// xvfb-run) and an ImGui context on the OpenGL3 backend, for tests that upload textures and for
// golden screenshots: frames are deterministic (fixed display size, scale 1, fixed frame time and
// ImGui clock, no cursor blink) and read back as RGBA rows, top row first.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct SDL_Window;

class GlScreen {
public:
    GlScreen(int width, int height);
    ~GlScreen();
    GlScreen(const GlScreen&) = delete;
    GlScreen& operator=(const GlScreen&) = delete;

    // False (with the reason) when no window or context could be made.
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }

    // Builds the launcher's fonts at scale 1 from the build's assets and sets the style.
    void use_launcher_fonts(const char* system_name);
    // One frame at ImGui time `time`: NewFrame, `draw`, Render, drawn over black and read back.
    // `display_width` (0: the window's) narrows ImGui's display inside the same framebuffer.
    std::vector<uint8_t> frame(const std::function<void()>& draw, double time = 1.0, int display_width = 0);

    // One frame drawn by `gl_draw` with OpenGL directly (its own ImGui context, if any) over black,
    // read back the same way.
    std::vector<uint8_t> capture(const std::function<void()>& gl_draw);

    int width() const { return width_; }
    int height() const { return height_; }

private:
    std::vector<uint8_t> read_back();
    int width_, height_;
    bool ok_ = false;
    std::string error_;
    SDL_Window* window_ = nullptr;
    void* gl_ = nullptr;
    void* imgui_ = nullptr;
};

// Compares RGBA `pixels` with the reviewed PNG tests/launcher/golden/<name>.png: same size and at
// most 0.1 % of pixels off by more than 8 in a channel. On a mismatch writes <name>.actual.png and
// <name>.diff.png beside the build and returns the reason; with VESSIK_UPDATE_GOLDEN=1 it rewrites
// the golden instead. Empty when they match.
std::string golden_mismatch(const std::string& name, const std::vector<uint8_t>& pixels, int width, int height);
