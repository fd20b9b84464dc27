// launcher_pointer.h — the mouse and the keyboard as the launcher's ImGui frames see them, taken
// from SDL's events in their order.
//
// A press that arrives in the frame in which the pointer moved waits for the next frame, and every
// event after it with it: the item under the pointer is hovered for one frame before it is pressed,
// as ImGui wants of items that may overlap others (tabs among them), and the events keep their
// order. A press released within one frame still holds the button down for that frame. So a click
// is a press and a release whatever the frame rate and however fast the pointer got there.
//
// ImGui reads a key's state once a frame, so the keyboard's events are queued the same way: a frame
// takes each key's change once (a press and its release in one frame would never be seen pressed),
// takes no text after an editing key went down or an editing key after text (the field applies a
// frame's text before its keys), and takes nothing more after an editing key or a shortcut went
// down, whose modifiers must still hold when ImGui reads them. So quick Backspaces, Ctrl+A and
// typing each arrive, in order, however many of them a slow frame gathers; a held key's repeats
// are ImGui's own. The modifiers are the ones the events carried, not the keyboard's state when the
// frame is made.
//
// The caller feeds every event of a frame, the held ones first (`launcher_pointer_take_held`),
// through `launcher_pointer_event`, skips those it holds, hands the key and text events meant for
// ImGui (those no binding capture took) to `launcher_pointer_key` instead of the SDL backend, and
// after the SDL backend's new frame puts the frame's pointer and keys into ImGui with
// `launcher_pointer_apply`. Event coordinates are the window's logical ones. UI thread only.
#pragma once

#include <SDL.h>
#include <imgui.h>

#include <bitset>
#include <string>
#include <utility>
#include <vector>

struct LauncherPointer {
    float x = -FLT_MAX, y = -FLT_MAX;  // no position until the first motion
    bool down[3] = {};                 // left, right, middle as the events left them
    bool pressed[3] = {};              // pressed during this frame
    bool moved = false;                // the pointer moved during this frame
    bool holding = false;              // this frame's later events wait for the next
    std::vector<SDL_Event> held;
    // The keyboard in this frame: the keys whose state changed, whether text came or an editing key
    // or shortcut went down, and what goes to ImGui (key changes, text, the last modifiers).
    std::bitset<SDL_NUM_SCANCODES> key_changed;
    bool text_seen = false, command_seen = false;
    std::vector<std::pair<int, bool>> keys;  // scancode, down
    std::string text;
    bool mods_known = false;
    Uint16 mods = 0;
};

// The events the last frame held back, oldest first; the pointer starts a new frame.
std::vector<SDL_Event> launcher_pointer_take_held(LauncherPointer* p);
// Takes one event of the frame; true when it is held back for the next frame.
bool launcher_pointer_event(LauncherPointer* p, const SDL_Event& e);
// A key or text event of the frame that ImGui is to see (one launcher_pointer_event did not hold);
// false for any other event, which goes to the SDL backend as before.
bool launcher_pointer_key(LauncherPointer* p, const SDL_Event& e);
// The frame's pointer position and buttons, keys, text and modifiers into ImGui (after the SDL
// backend's new frame, which reads the pointer from the window system).
void launcher_pointer_apply(LauncherPointer* p, ImGuiIO& io);
