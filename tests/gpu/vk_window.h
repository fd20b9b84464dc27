// vk_window.h — a hidden SDL window with Vulkan support, for the Vulkan renderer's tests and
// benchmark. Opening fails, with SDL's reason, when no display can be reached (run under xvfb-run,
// as scripts/test.sh does) or SDL finds no Vulkan loader with a driver.
#pragma once

#include <SDL.h>

#include <string>

struct VkWindow {
    SDL_Window* window = nullptr;
    std::string error;

    bool open(Uint32 extra_flags = SDL_WINDOW_VULKAN) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = SDL_GetError();
            return false;
        }
        window = SDL_CreateWindow("vessik vulkan", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 64,
                                  SDL_WINDOW_HIDDEN | extra_flags);
        if (!window) {
            error = SDL_GetError();
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return false;
        }
        return true;
    }
    void close() {
        if (!window) return;
        SDL_DestroyWindow(window);
        window = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};
