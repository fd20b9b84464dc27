// ingame_menu_provider.h — the program's in-game menu provider "holvan-ui": the full in-game menu
// (the standard settings pages plus the PlayStation rows: renderer, threads, vsync, discs,
// controller port, restart and the look rows), drawn with ImGui over the OpenGL picture by the
// launcher's menu renderer (runtime_ui_imgui.h), driven by SDL events and the gamepad, and talking to
// the emulator only through the host table it is attached with (runtime/host/menu_host.h).
//
// The in-game menu setup attaches this record when no other provider is registered and the OpenGL
// renderer runs (games of two or more discs); the window teardown detaches it. Events and the host's pause service call it on the main thread, drawing
// happens on the thread that presents OpenGL frames; one recursive mutex serialises the model, the
// provider's state and every callback the model makes.
#pragma once

#include <mutex>

#include "runtime/host/menu_host.h"

struct HolvanRuntimeUi;
union SDL_Event;

using HolvanUiMenuProvider = PsxMenuProviderRecord;

extern "C" {

// The provider record (version 2, name "holvan-ui", null context); lives for the process.
const HolvanUiMenuProvider* holvan_ui_psx_menu_provider(void);
// Under the lock: input 0 toggles the menu, any other is given to the model as a pressed,
// non-repeated menu input (1 back, 2 up, 3 down, 4 left, 5 right, 6 accept).
void holvan_ui_psx_menu_input(int input);

}  // extern "C"

namespace hvui_psx {

std::recursive_mutex& lock();
// The model while attached, else null (read it under the lock).
HolvanRuntimeUi* model();
// As holvan_ui_psx_menu_input, for a caller that holds the lock.
void input(int input);
// 1 when the event was consumed by the menu.
int sdl_event(const SDL_Event* event);
// Draws the open menu over the current OpenGL framebuffer of width x height.
void draw(int width, int height);
// Shuts the ImGui OpenGL backend down and destroys the provider's ImGui context.
void release_gl();

}  // namespace hvui_psx
