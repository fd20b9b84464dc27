// launcher_pointer.h — the mouse as the launcher's ImGui frames see it, taken from SDL's events.
//
// A press that arrives in the frame in which the pointer moved waits for the next frame, and every
// event after it with it: the item under the pointer is hovered for one frame before it is pressed,
// as ImGui wants of items that may overlap others (tabs among them), and the events keep their
// order. A press released within one frame still holds the button down for that frame. So a click
// is a press and a release whatever the frame rate and however fast the pointer got there.
//
// The caller feeds every event of a frame, the held ones first (`launcher_pointer_take_held`),
// through `launcher_pointer_event`, skips those it holds, and after the SDL backend's new frame
// puts the frame's pointer into ImGui with `launcher_pointer_apply`. Event coordinates are the
// window's logical ones. UI thread only.
#pragma once

#include <SDL.h>
#include <imgui.h>

#include <vector>

struct LauncherPointer {
    float x = -FLT_MAX, y = -FLT_MAX;  // no position until the first motion
    bool down[3] = {};                 // left, right, middle as the events left them
    bool pressed[3] = {};              // pressed during this frame
    bool moved = false;                // the pointer moved during this frame
    bool holding = false;              // this frame's later events wait for the next
    std::vector<SDL_Event> held;
};

// The events the last frame held back, oldest first; the pointer starts a new frame.
std::vector<SDL_Event> launcher_pointer_take_held(LauncherPointer* p);
// Takes one event of the frame; true when it is held back for the next frame.
bool launcher_pointer_event(LauncherPointer* p, const SDL_Event& e);
// The frame's pointer position and buttons into ImGui (after the SDL backend's new frame, which
// reads them from the window system).
void launcher_pointer_apply(LauncherPointer* p, ImGuiIO& io);
