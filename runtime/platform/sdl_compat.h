// sdl_compat.h — SDL as the runtime writes it: SDL3's names and meanings, over the SDL2 that this
// host's packages provide (a build against SDL3 defines VESSIK_SDL3 and takes SDL3's own headers).
//
// Only what the runtime calls is adapted here, so the rest of the code is written once, against
// SDL3. Keyboard: SDL2's scancodes are SDL3's (both number keys by their USB HID usage), and the
// scancode name lookups read a static table, so they work without SDL_Init.
#pragma once

#ifdef VESSIK_SDL3
#include <SDL3/SDL_keyboard.h>
#else
#include <SDL_keyboard.h>
#endif

// Entries of the keyboard state array (SDL3: SDL_SCANCODE_COUNT).
inline constexpr int kSdlScancodeCount = 512;

// The scancode of a key name ("Return", "Right Shift"; case is ignored), or 0 when SDL knows no
// such key.
inline int sdl_scancode_from_name(const char* name) {
    if (!name || !*name) return 0;
    return static_cast<int>(SDL_GetScancodeFromName(name));
}

// SDL's name of a scancode, or null when it has none.
inline const char* sdl_scancode_name(int scancode) {
    if (scancode <= 0 || scancode >= kSdlScancodeCount) return nullptr;
    const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
    return name && *name ? name : nullptr;
}
