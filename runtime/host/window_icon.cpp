// window_icon.cpp — finding and applying the program's icon (see window_icon.h).
#include "runtime/host/window_icon.h"

#include <SDL.h>

#include <string>
#include <system_error>
#include <vector>

#include "runtime/host/host_image.h"

namespace fs = std::filesystem;

fs::path psx_window_icon_find(const fs::path& base) {
    for (const fs::path& c : {base / "assets" / "vessik.png", base / "vessik.png", base / ".." / "assets" / "vessik.png"}) {
        // With the error_code overload, a candidate that is missing or can't be queried counts as
        // no match instead of throwing, so the loop moves on to the next.
        std::error_code ec;
        if (fs::is_regular_file(c, ec)) return c;
    }
    return {};
}

extern "C" {

const char* psx_window_icon_path(const char* argv0) {
    static std::string cached;
    // A flag apart from the string, since an empty result is also an answer: a failed search isn't
    // repeated, and later argv0 values are ignored.
    static bool resolved = false;
    if (resolved) return cached.c_str();
    cached = psx_window_icon_find(host_executable_folder(argv0)).string();
    resolved = true;
    return cached.c_str();
}

void psx_apply_window_icon(SDL_Window* window, const char* argv0) {
    if (!window) return;
    const fs::path path(psx_window_icon_path(argv0));
    if (path.empty()) return;
    // The surface made below borrows this buffer without copying it, so the vector must outlive
    // the surface.
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    if (!host_image_load_rgba(path, &pixels, &w, &h)) return;
    // Bytes R, G, B, A in memory.
    if (SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_ABGR8888)) {
        SDL_SetWindowIcon(window, s);
        SDL_FreeSurface(s);
    }
}

}  // extern "C"
