// virtual_pad.h — SDL2 virtual game controllers for the controller tests.
#pragma once

#include <SDL.h>

#include <cstdint>

// Attaches a virtual game controller with every standard button and axis; its device index, or -1.
inline int attach_virtual_pad(const char* name, uint16_t vendor, uint16_t product, void* userdata = nullptr,
                              int (*rumble)(void*, Uint16, Uint16) = nullptr) {
    SDL_VirtualJoystickDesc d{};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.vendor_id = vendor;
    d.product_id = product;
    d.name = name;
    d.userdata = userdata;
    d.Rumble = rumble;
    return SDL_JoystickAttachVirtualEx(&d);
}
