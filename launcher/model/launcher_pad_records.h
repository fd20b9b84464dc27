// launcher_pad_records.h — the record of one connected gamepad, apart so the controller model can
// match pads to players without the gamepad poll (launcher/input/launcher_input.h) that fills it.
#pragma once

#include <cstdint>

// One connected pad, as filled by `launcher_input_poll`.
struct LauncherPadInfo {
    uint32_t instance_id;  // the pad's id: SDL2's instance id + 1 (never 0; sdl_gamepad.h)
    char name[64];         // SDL's name, "Gamepad" when it has none
    char guid[40];         // SDL's GUID as 32 hex digits
    int32_t has_gyro;      // a gyro sample was read in this poll
    float gyro_z;          // its third component, 0 when none
    char identity[65];     // 64 hex digits, or empty
};
