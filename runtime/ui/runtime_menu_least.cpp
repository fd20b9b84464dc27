// runtime_menu_least.cpp — LEAST FORM of the fallback runtime menu (see menus.h): without the runtime
// menu model it never opens.
#include "runtime/ui/menus.h"

namespace {
RuntimeMenuHost s_host;
bool s_have_host;
}  // namespace

extern "C" {
void psx_runtime_menu_set_host(const RuntimeMenuHost* host) {
    s_have_host = host && host->setting_get && host->setting_set;
    s_host = s_have_host ? *host : RuntimeMenuHost{};
}
int psx_runtime_menu_open(void) { return 0; }
void psx_runtime_menu_close(void) {}
int psx_runtime_menu_is_open(void) { return 0; }
void psx_runtime_menu_input(int, int) {}
void psx_runtime_menu_set_fallback_enabled(int) {}
}
