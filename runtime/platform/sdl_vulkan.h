// sdl_vulkan.h — the SDL Vulkan calls the Vulkan renderer makes, shaped as in SDL3, over the host's
// SDL2; a move to SDL3 changes only this file.
//
// Include after <vulkan/vulkan.h> (the renderer defines VK_NO_PROTOTYPES: every Vulkan call goes
// through the loader SDL loads).
#pragma once

#include <SDL.h>
#include <SDL_vulkan.h>

#include <vector>

// The instance extensions the window system needs (SDL2 asks with the window, twice: count, names).
inline bool psx_sdl_vulkan_instance_extensions(SDL_Window* window, std::vector<const char*>* names) {
    unsigned count = 0;
    if (!SDL_Vulkan_GetInstanceExtensions(window, &count, nullptr)) return false;
    names->assign(count, nullptr);
    if (count && !SDL_Vulkan_GetInstanceExtensions(window, &count, names->data())) return false;
    names->resize(count);
    return true;
}
// The window's surface, created without an allocator.
inline bool psx_sdl_vulkan_create_surface(SDL_Window* window, VkInstance instance, VkSurfaceKHR* surface) {
    return SDL_Vulkan_CreateSurface(window, instance, surface) == SDL_TRUE;
}
// SDL3's SDL_GetWindowSizeInPixels: the drawable size of a Vulkan window.
inline void psx_sdl_window_size_in_pixels(SDL_Window* window, int* w, int* h) {
    SDL_Vulkan_GetDrawableSize(window, w, h);
}
