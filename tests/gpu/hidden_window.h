// hidden_window.h — a hidden SDL window for the renderers' tests and benchmarks (OpenGL or Vulkan by
// its flags). Opening fails, with SDL's reason, when no display can be reached (run under
// xvfb-run, as scripts/test.sh does) or SDL cannot give the window what its flags ask.
#pragma once

#include <SDL.h>

#include <string>

struct HiddenWindow {
    SDL_Window* window = nullptr;
    std::string error;

    // `before_create` runs once video is up and before the window is made (window attributes).
    bool open_with(Uint32 flags, void (*before_create)() = nullptr) {
        if (!init_video()) return false;
        if (before_create) before_create();
        window = SDL_CreateWindow("vessik test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 64,
                                  flags | SDL_WINDOW_HIDDEN);
        if (!window) {
            error = SDL_GetError();
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return false;
        }
        return true;
    }

    // SDL falls back to its offscreen driver when the display refuses a connection for a moment
    // (Xvfb answers a connect right after another client's close with EAGAIN now and then). That
    // driver's drawable keeps the size the window was made with, so a resized window would draw
    // into 64 x 64 and read back black. With a display named and no driver asked for, video is
    // started again until a display driver takes it; left on a fallback, opening fails.
    bool init_video() {
        const char* asked = SDL_getenv("SDL_VIDEODRIVER");
        const bool display = SDL_getenv("DISPLAY") || SDL_getenv("WAYLAND_DISPLAY");
        for (int attempt = 0;; ++attempt) {
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
                error = SDL_GetError();
                return false;
            }
            const char* driver = SDL_GetCurrentVideoDriver();
            const bool fallback = driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0);
            if (!fallback || (asked && *asked) || !display) return true;
            error = std::string("SDL fell back to its ") + driver + " video driver though a display is set";
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            if (attempt == 50) return false;
            SDL_Delay(10);
        }
    }

    void close() {
        if (!window) return;
        SDL_DestroyWindow(window);
        window = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};
