// game_window.h — the host side of a windowed session: SDL video and gamepads, audio with its pull
// ring, the game window with its icon and fullscreen state, the renderer context and the software
// path's renderer, staging buffer and texture. A session that asks for OpenGL or Vulkan gets that
// renderer's context on the window; when it cannot be made, the session draws through the software
// path and says so.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

struct GameWindowRequest {
    const char* title = "Whirlkart";
    const char* argv0 = nullptr;  // for the icon lookup
    int width = 0;                // 0: the default width
    int renderer = 0;             // requested: 0 software, 1 OpenGL, 2 Vulkan
    int fullscreen = 0;
    bool hidden = false;
    bool audio = true;            // open the audio device (never for a capture run)
    double audio_target_ms = 0;   // the ring's target fill
    const char* audio_device = nullptr;  // the player's output device, null or empty for the default
    bool netplay = false;         // the scale rule applied again when OpenGL falls back to software
};

// Why the window could not be brought up: the SDL call that failed and SDL's error.
struct GameWindowFailure {
    std::string call;   // "SDL_Init", "SDL_CreateWindow", "SDL_CreateRenderer", "SDL_CreateTexture", "staging"
    std::string error;
    int scale = 1;      // the staging buffer's scale when "staging" failed
};

// Loads the bezel artwork (a path relative to the executable's folder) into the presentation and
// says so; an unreadable or undecodable file is reported and the session goes on. Nothing without a
// presenter that shows bezel artwork or for an empty path.
void game_window_load_bezel(const char* path, const char* argv0);
// Brings the window up; false with the failure filled in.
bool game_window_open(const GameWindowRequest& request, GameWindowFailure* failure);
// The capability bits (GPU_CAP_*) of the renderer whose context was made on the window, kept until
// the window closes; 0 while the software presentation shows the frames.
uintptr_t game_window_presenter(void);
// The hidden OpenGL window of a headless validation run, its context made (swap interval 0); 0, with
// the reason on standard error and nothing left open, when that cannot be done.
int game_window_open_hidden_gl(void);
// Destroys what game_window_open created (the audio device is closed by the audio output).
void game_window_close();
