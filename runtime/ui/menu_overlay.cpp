// menu_overlay.cpp — the host menu overlay image (menus.h): the menu that is open, as the picture
// the presenters stretch over the whole output: the runtime menu, else the save-state menu.
#include "runtime/ui/menus.h"
#include "runtime/ui/savestate_menu_image.h"

extern "C" int psx_host_menu_overlay_image(const uint32_t** pixels, int* width, int* height) {
    if (psx_runtime_menu_overlay_image(pixels, width, height)) return 1;
    return psx_savestate_menu_overlay_image(pixels, width, height);
}
