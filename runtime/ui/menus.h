// menus.h — the fallback runtime menu (disc choice and insertion, fullscreen, window size, volume,
// resume) as the frame loop, its pause loop and the debug server use it, the host callbacks it reads
// its three settings through, and the host menu overlay image the presenters stretch over the whole
// output (the open runtime menu, else the save-state menu).
//
// LEAST FORM (runtime_menu_least.cpp) of the fallback runtime menu: it needs the runtime menu model
// and its renderer, which this build lacks, so it never opens; the host it is given is kept. The
// overlay image (menu_overlay.cpp) is real and serves the save-state menu. Main thread.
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

// Keeps a copy when it has setting_get and setting_set, else forgets it.
void psx_runtime_menu_set_host(const RuntimeMenuHost* host);
int psx_runtime_menu_open(void);  // 1 when it opened
void psx_runtime_menu_close(void);
int psx_runtime_menu_is_open(void);
// Menu inputs 0 toggle, 1 back, 2 up, 3 down, 4 left, 5 right, 6 accept.
void psx_runtime_menu_input(int input, int repeat);
// Disabled while an in-game menu provider is attached; disabling closes it.
void psx_runtime_menu_set_fallback_enabled(int enabled);
// The open in-game menu as an ARGB8888 image (rows packed) for the presenters, which stretch it
// over the whole output; 0 with a null pointer and zero sizes while none is open.
int psx_host_menu_overlay_image(const uint32_t** pixels, int* width, int* height);

}  // extern "C"
