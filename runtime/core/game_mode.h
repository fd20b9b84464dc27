// game_mode.h — detection of a game-mode session (gamescope, Steam gamepad UI, or asked for).
//
// Start-up fills the input record from the command line and the environment; the detection is
// pure and names the rule that decided.
#pragma once

extern "C" {

struct PsxGameModeInput {
    int psx_game_mode;                      // PSX_GAME_MODE: -1 unset or empty, 0 exactly "0", else 1
    const char* xdg_current_desktop;        // XDG_CURRENT_DESKTOP
    const char* gamescope_wayland_display;  // GAMESCOPE_WAYLAND_DISPLAY
    const char* steam_gamepad_ui;           // SteamGamepadUI
    int command_line;                       // -1 none, 0 --no-game-mode, 1 --game-mode
};

// 1 in game mode, else 0; *reason (when not null) names the deciding rule.
int psx_game_mode_detect(const PsxGameModeInput* input, const char** reason);

}  // extern "C"
