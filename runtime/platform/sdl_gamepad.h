// sdl_gamepad.h — SDL's gamepad calls as the launcher writes them (SDL3's gamepad API), over the
// SDL2 game-controller API of this host (a build against SDL3 maps these one to one onto
// SDL_GetGamepads, SDL_OpenGamepad, SDL_GetGamepadPath, ..., with 26 buttons).
//
// Gamepads are named by an instance id that is never 0, as in SDL3: SDL2 numbers joysticks from 0,
// so the adapter's id is SDL2's instance id + 1. SDL2 opens by device index, so the adapter finds
// the index of an id. Callers: the launcher's gamepad poll. UI thread only.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

using SdlGamepad = SDL_GameController;

// Buttons and axes of the gamepad order (SDL2: 21 buttons, D-pad 11..14; 6 axes).
inline constexpr int kSdlGamepadButtons = SDL_CONTROLLER_BUTTON_MAX;
inline constexpr int kSdlGamepadAxes = SDL_CONTROLLER_AXIS_MAX;

// Instance ids of the connected devices that are gamepads, in SDL's order. SDL2 answers "is it a
// gamepad" by searching its mapping database, so the answer is kept per instance id (SDL2 never
// reuses one) for as long as the device stays connected: a per-frame poll costs no searches.
inline std::vector<uint32_t> sdl_gamepad_ids() {
    struct Known {
        SDL_JoystickID id;
        bool gamepad;
    };
    static std::vector<Known> known;
    std::vector<Known> now;
    std::vector<uint32_t> ids;
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i) {
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        if (id < 0) continue;
        bool gamepad = false, found = false;
        for (const Known& k : known)
            if (k.id == id) gamepad = k.gamepad, found = true;
        if (!found) gamepad = SDL_IsGameController(i) == SDL_TRUE;
        now.push_back({id, gamepad});
        if (gamepad) ids.push_back(static_cast<uint32_t>(id) + 1);
    }
    known.swap(now);
    return ids;
}

inline int sdl_gamepad_index_of(uint32_t id) {
    const int n = SDL_NumJoysticks();
    for (int i = 0; i < n; ++i)
        if (id != 0 && SDL_JoystickGetDeviceInstanceID(i) == static_cast<SDL_JoystickID>(id - 1)) return i;
    return -1;
}

inline const char* sdl_gamepad_name_for_id(uint32_t id) {
    const int i = sdl_gamepad_index_of(id);
    return i < 0 ? nullptr : SDL_GameControllerNameForIndex(i);
}

// The GUID as 32 hex digits into out (at least 33 bytes); empty when the id is gone.
inline void sdl_gamepad_guid_for_id(uint32_t id, char* out, int size) {
    if (size > 0) out[0] = '\0';
    const int i = sdl_gamepad_index_of(id);
    if (i >= 0) SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), out, size);
}

inline SdlGamepad* sdl_gamepad_open(uint32_t id) {
    const int i = sdl_gamepad_index_of(id);
    return i < 0 ? nullptr : SDL_GameControllerOpen(i);
}
inline void sdl_gamepad_close(SdlGamepad* g) { SDL_GameControllerClose(g); }
// The name of an opened pad (kept by SDL with the handle; no database search).
inline const char* sdl_gamepad_name(SdlGamepad* g) { return SDL_GameControllerName(g); }
inline const char* sdl_gamepad_path(SdlGamepad* g) { return SDL_GameControllerPath(g); }
inline const char* sdl_gamepad_serial(SdlGamepad* g) { return SDL_GameControllerGetSerial(g); }
// The mapping text, released with SDL_free; null when none.
inline char* sdl_gamepad_mapping(SdlGamepad* g) { return SDL_GameControllerMapping(g); }

inline bool sdl_gamepad_has_gyro(SdlGamepad* g) { return SDL_GameControllerHasSensor(g, SDL_SENSOR_GYRO) == SDL_TRUE; }
inline bool sdl_gamepad_set_gyro(SdlGamepad* g, bool on) {
    return SDL_GameControllerSetSensorEnabled(g, SDL_SENSOR_GYRO, on ? SDL_TRUE : SDL_FALSE) == 0;
}
inline bool sdl_gamepad_gyro_enabled(SdlGamepad* g) {
    return SDL_GameControllerIsSensorEnabled(g, SDL_SENSOR_GYRO) == SDL_TRUE;
}
inline bool sdl_gamepad_gyro(SdlGamepad* g, float out[3]) {
    return SDL_GameControllerGetSensorData(g, SDL_SENSOR_GYRO, out, 3) == 0;
}
inline bool sdl_gamepad_button(SdlGamepad* g, int button) {
    return SDL_GameControllerGetButton(g, static_cast<SDL_GameControllerButton>(button)) != 0;
}
inline int sdl_gamepad_axis(SdlGamepad* g, int axis) {
    return SDL_GameControllerGetAxis(g, static_cast<SDL_GameControllerAxis>(axis));
}
