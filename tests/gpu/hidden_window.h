// hidden_window.h — a hidden SDL window for the renderers' tests and benchmarks (OpenGL or Vulkan by
// its flags). Opening fails, with SDL's reason, when no display can be reached (run under
// xvfb-run, as scripts/test.sh does) or SDL cannot give the window what its flags ask.
#pragma once

#include <SDL.h>

#include <string>

#include "runtime/platform/sdl_video.h"

struct HiddenWindow {
    SDL_Window* window = nullptr;
    std::string error;

    // `before_create` runs once video is up and before the window is made (window attributes). The
    // window is made at its size: a display-less driver keeps the drawable at the first size.
    bool open_with(Uint32 flags, void (*before_create)() = nullptr, int width = 64, int height = 64) {
        if (!init_video()) return false;
        if (before_create) before_create();
        window = SDL_CreateWindow("vessik test", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                  flags | SDL_WINDOW_HIDDEN);
        if (!window) {
            error = SDL_GetError();
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return false;
        }
        return true;
    }

    // The runtime's own video start, which waits out a display's refused connection rather than
    // landing on SDL's offscreen driver (whose drawable keeps the size the window was made with).
    bool init_video() {
        if (psx_sdl_init_video()) return true;
        error = SDL_GetError();
        return false;
    }

    void close() {
        if (!window) return;
        SDL_DestroyWindow(window);
        window = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};
