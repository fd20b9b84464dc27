// window_icon.h — the program's icon, "vessik.png" shipped beside the executable, for the game
// window and the launcher. Looked for once per process: <base>/assets/vessik.png, <base>/vessik.png,
// <base>/../assets/vessik.png, the base being the executable's folder (else $APPIMAGE's, argv[0]'s,
// SDL's base path, "."). A missing or unreadable picture leaves the default icon, silently.
// Main thread only.
#pragma once

struct SDL_Window;

#include <filesystem>

// The first of the three candidates under `base` that is a regular file, or an empty path.
std::filesystem::path psx_window_icon_find(const std::filesystem::path& base);

extern "C" {

// The icon file's path, or "" when none was found; the first answer holds for the process.
const char* psx_window_icon_path(const char* argv0);
// Sets the window's icon from that file when it can be read and decoded; nothing for a null window.
void psx_apply_window_icon(SDL_Window* window, const char* argv0);

}  // extern "C"
