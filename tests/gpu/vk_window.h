// vk_window.h — a hidden SDL window with Vulkan support, for the Vulkan renderer's tests and
// benchmark. Opening fails, with SDL's reason, when no display can be reached (run under xvfb-run,
// as scripts/test.sh does) or SDL finds no Vulkan loader with a driver.
#pragma once

#include "tests/gpu/hidden_window.h"

struct VkWindow : HiddenWindow {
    bool open(Uint32 flags = SDL_WINDOW_VULKAN) { return open_with(flags); }
};
