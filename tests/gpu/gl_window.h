// gl_window.h — a hidden SDL window with the game window's OpenGL attributes (3.3 core, double
// buffered, 8-bit stencil), for the OpenGL renderer's tests and benchmarks. Opening fails, with
// SDL's reason, when no display can be reached (run under xvfb-run, as scripts/test.sh does).
#pragma once

#include "runtime/host/present_cadence.h"
#include "tests/gpu/hidden_window.h"

#include <cstdlib>

struct GlWindow : HiddenWindow {
    bool open(int width = 64, int height = 64) {
        // The tests run in parallel processes: one rasteriser thread of Mesa's llvmpipe each keeps
        // them from crowding the machine (a value in the environment is kept).
        setenv("LP_NUM_THREADS", "1", 0);
        return open_with(SDL_WINDOW_OPENGL, configure_core_gl_context_attributes, width, height);
    }
};
