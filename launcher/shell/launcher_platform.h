// launcher_platform.h — the launcher's one window: an SDL window with an OpenGL 3.3 core context,
// opened at a size that fits the usable screen, the metrics that tie logical UI units to pixels,
// presenting and closing, the two process-wide switches the host sets before a run, and
// `launcher-window.ini`, which remembers the window's logical size between runs.
//
// Test hooks: LNG_FORCE_USABLE_BOUNDS ("WxH") stands in for the display's usable area,
// LNG_FORCE_SCALE (above 1, at most 4) for the display scale, LNG_TEST_HIDDEN with LNG_SCRIPT
// opens the window hidden. Main thread only.
#pragma once

#include <cstdint>

struct SDL_Window;

struct LauncherPlatform {
    SDL_Window* window;
    void* gl_context;
    int32_t logical_width, logical_height;  // what ImGui lays out against
    int32_t pixel_width, pixel_height;      // drawable size, for glViewport
    float ui_scale;                         // fonts are built for it; ImGui's framebuffer scale
    float pixel_density;                    // window-size units per logical unit
    uint8_t close_requested;
};

// Opens the window (title "Launcher" when null) at width x height logical units fitted to the
// screen. False, with the reason on standard error, when SDL, the window or the context fails;
// nothing is left open then.
bool launcher_platform_open(LauncherPlatform* p, const char* title, int width, int height);
void launcher_platform_refresh_metrics(LauncherPlatform* p);
void launcher_platform_set_icon(LauncherPlatform* p, const char* image_path);
void launcher_platform_present(LauncherPlatform* p);
void launcher_platform_close(LauncherPlatform* p);
void launcher_platform_set_hidden_window(int hidden);
void launcher_platform_set_quit_sdl(int quit);

// A window whose frame reaches past the usable area of its display (a window manager that framed
// it after it was placed, or did not maximise it) is made to fit and moved inside; a maximised,
// fullscreen, minimised or hidden window is left alone. The loop calls it while the window
// settles after opening.
void launcher_platform_keep_in_view(LauncherPlatform* p);
// The place and size that keep a frame inside a usable area (a room of at most the area less the
// borders): the size shrinks to the room, the position moves the least that is needed.
void launcher_platform_fit_frame(int usable_x, int usable_y, int usable_w, int usable_h, int top, int left,
                                 int bottom, int right, int* x, int* y, int* w, int* h);
// The size a requested window is created at on a usable area (0 x 0: unknown, keep the request).
void launcher_platform_fit_size(int req_w, int req_h, int usable_w, int usable_h, int* out_w, int* out_h);

// One value of launcher-window.ini: 200..16384 with nothing but blanks after it, else 0.
int launcher_window_dimension(const char* text);
// Reads the file's logical size; false (and 1100 x 880) when it is missing or a value is invalid.
bool launcher_window_ini_read(const char* path, int* width, int* height);
// Writes the three lines when both values lie in 200..16384 (through a temporary and a rename).
bool launcher_window_ini_write(const char* path, int width, int height);
