// gl_window.h — a hidden SDL window with the game window's OpenGL attributes (3.3 core, double
// buffered, 8-bit stencil), for the OpenGL renderer's tests and benchmarks. Opening fails, with
// SDL's reason, when no display can be reached (run under xvfb-run, as scripts/test.sh does).
#pragma once

#include <SDL.h>

#include <string>

#include "runtime/host/present_cadence.h"

struct GlWindow {
    SDL_Window* window = nullptr;
    std::string error;

    bool open() {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            error = SDL_GetError();
            return false;
        }
        configure_core_gl_context_attributes();
        window = SDL_CreateWindow("vessik gl", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 64, 64,
                                  SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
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
