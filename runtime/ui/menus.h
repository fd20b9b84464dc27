// menus.h — the fallback runtime menu (disc choice and insertion, fullscreen, window size, volume,
// resume) as the frame loop, its pause loop and the debug server use it, the host callbacks it reads
// its three settings through, and the host menu overlay image the presenters stretch over the whole
// output (the open runtime menu, else the save-state menu).
//
// The fallback runtime menu stands in while no in-game menu provider is attached: the frame loop
// opens it with the gamepad chord Back + left-stick press or the OpenLauncher key and runs its pause
// loop (pause_service.h) while it is open; it is drawn into a 640 x 480 image. Main thread.
#pragma once

#include <cstdint>

extern "C" {

// The host side of the menu's settings: 0 fullscreen (0 windowed, 1 borderless, 2 exclusive),
// 1 window scale (1..4), 2 volume (0..100).
struct RuntimeMenuHost {
    void* context;
    int (*setting_get)(void* ctx, int id, int* out);
    int (*setting_set)(void* ctx, int id, int value);
    int (*setting_enabled)(void* ctx, int id);
};

struct HolvanRuntimeUi;

// Keeps a copy when it has setting_get and setting_set, else forgets it.
void psx_runtime_menu_set_host(const RuntimeMenuHost* host);
// (Re)builds the model for the session's discs: with two or more, "Selected disc" and "Insert disc
// and resume" first; the three settings with a host (or a single disc); "Resume" last. No model
// for a single disc without a host.
void psx_runtime_menu_init(void);
// Refused (0) without a model, while disabled or during netplay.
int psx_runtime_menu_open(void);
void psx_runtime_menu_close(void);
int psx_runtime_menu_is_open(void);
// Menu inputs 0 toggle, 1 back, 2 up, 3 down, 4 left, 5 right, 6 accept.
void psx_runtime_menu_input(int input, int repeat);
HolvanRuntimeUi* psx_runtime_menu_model(void);
// The disc to insert (1..count, while open and not in netplay); 1 when taken.
int psx_runtime_menu_select_disc(int disc);
int psx_runtime_menu_selected_disc(void);
// Inserts the selected disc through the disc tray: 1 and closed on success; else 0, the menu open
// with the reason as its status.
int psx_runtime_menu_insert(void);
const char* psx_runtime_menu_status(void);
// Disabled while an in-game menu provider is attached; disabling closes it.
void psx_runtime_menu_set_fallback_enabled(int enabled);
// The open runtime menu as a 640 x 480 ARGB8888 image; 0 while closed.
int psx_runtime_menu_overlay_image(const uint32_t** pixels, int* width, int* height);
// The open in-game menu as an ARGB8888 image (rows packed) for the presenters, which stretch it
// over the whole output; 0 with a null pointer and zero sizes while none is open.
int psx_host_menu_overlay_image(const uint32_t** pixels, int* width, int* height);
// Tests: the model, the host and the state forgotten.
void psx_runtime_menu_reset(void);

}  // extern "C"
