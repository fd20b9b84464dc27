// game_mode.cpp — game-mode session detection. See game_mode.h.
#include "runtime/core/game_mode.h"

#include <cstring>

namespace {
bool set_and_not_empty(const char* v) { return v && v[0] != '\0'; }

// The reason is a string literal at each call, so the caller may keep the pointer and must not
// free it.
int decide(const char** reason, const char* why, int result) {
    if (reason) *reason = why;
    return result;
}
}  // namespace

extern "C" {

int psx_game_mode_detect(const PsxGameModeInput* in, const char** reason) {
    if (!in) return decide(reason, "no environment", 0);
    if (in->command_line == 1) return decide(reason, "--game-mode", 1);
    if (in->command_line == 0) return decide(reason, "--no-game-mode", 0);
    // An explicit setting ends the search either way: 0 gives desktop mode even inside a gamescope
    // session.
    if (in->psx_game_mode >= 0) return decide(reason, "PSX_GAME_MODE", in->psx_game_mode ? 1 : 0);
    // A substring search, since this variable may hold several names separated by colons.
    if (in->xdg_current_desktop && std::strstr(in->xdg_current_desktop, "gamescope"))
        return decide(reason, "gamescope session", 1);
    if (set_and_not_empty(in->gamescope_wayland_display)) return decide(reason, "gamescope session", 1);
    if (in->steam_gamepad_ui && std::strcmp(in->steam_gamepad_ui, "1") == 0)
        return decide(reason, "Steam gamepad session", 1);
    return decide(reason, "desktop", 0);
}

}  // extern "C"
