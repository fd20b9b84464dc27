// pause_service.h — the emulation thread's side of the in-game menu: `host_pause_service` carries
// out what the menu provider posted through the menu host table (menu_host.h), in a fixed order,
// once per frame and on every turn of the pause loops; `host_pause_loop` keeps the host alive while
// the host pause is held; `runtime_menu_host_loop` drives the fallback runtime menu while it is
// open; the `RuntimeMenuHost` functions give that menu its three settings. Guest time stands still
// inside the loops. Exits: quit ends the process (exit 0), back to the launcher ends the session,
// relaunch starts the executable again with its own arguments plus "--no-launcher --disc PATH" (a
// failed relaunch exits 1 with the exit origin "menu_relaunch_failed"). Main thread.
#pragma once

extern "C" {

void host_pause_service(void);
void host_pause_loop(void);
void runtime_menu_host_loop(void);
// One turn of the runtime-menu loop without its present and sleep; false once the menu closed.
bool runtime_menu_loop_turn(void);

int runtime_menu_setting_get(void* ctx, int id, int* out);
int runtime_menu_setting_set(void* ctx, int id, int value);
int runtime_menu_setting_enabled(void* ctx, int id);

// What the exits do (tests put fakes in; null restores the real ones): the runtime's shutdown, the
// relaunch (psx_relaunch_self_with's contract: returns only on failure), and the process exit.
struct PauseServiceExits {
    void (*shutdown)(void);
    int (*relaunch)(int argc, const char* const* argv, const char* const* extra, int extra_count);
    void (*exit)(int code);
};
void host_pause_service_set_exits(const PauseServiceExits* exits);
// Whether the chord that opens the runtime menu was still held when its loop ended.
int runtime_menu_chord_held_at_exit(void);

}  // extern "C"
