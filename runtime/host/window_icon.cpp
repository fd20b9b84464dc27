// window_icon.cpp — finding and applying the program's icon (see window_icon.h).
#include "runtime/host/window_icon.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// The decoder's functions stay private to this file, so other users of stb_image link beside it.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "runtime/platform/path.h"

namespace fs = std::filesystem;

namespace {

fs::path parent_made_absolute(const char* text) {
    std::error_code ec;
    const fs::path p = fs::absolute(fs::path(text), ec);
    return ec ? fs::path() : p.parent_path();
}

fs::path icon_base(const char* argv0) {
    if (fs::path exe = platform_executable_path(); !exe.empty() && !exe.parent_path().empty()) return exe.parent_path();
    if (const char* app = std::getenv("APPIMAGE"); app && *app)
        if (fs::path p = parent_made_absolute(app); !p.empty()) return p;
    if (argv0 && *argv0)
        if (fs::path p = parent_made_absolute(argv0); !p.empty()) return p;
    if (char* base = SDL_GetBasePath()) {
        fs::path p(base);
        SDL_free(base);
        if (!p.empty()) return p;
    }
    return fs::path(".");
}

bool read_whole(const fs::path& path, std::vector<unsigned char>& out) {
    std::FILE* f = std::fopen(path.string().c_str(), "rb");
    if (!f) return false;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size <= 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return false;
    }
    out.resize(size_t(size));
    const bool ok = std::fread(out.data(), 1, out.size(), f) == out.size();
    std::fclose(f);
    return ok;
}

}  // namespace

fs::path psx_window_icon_find(const fs::path& base) {
    for (const fs::path& c : {base / "assets" / "vessik.png", base / "vessik.png", base / ".." / "assets" / "vessik.png"}) {
        std::error_code ec;
        if (fs::is_regular_file(c, ec)) return c;
    }
    return {};
}

extern "C" {

const char* psx_window_icon_path(const char* argv0) {
    static std::string cached;
    static bool resolved = false;
    if (resolved) return cached.c_str();
    cached = psx_window_icon_find(icon_base(argv0)).string();
    resolved = true;
    return cached.c_str();
}

void psx_apply_window_icon(SDL_Window* window, const char* argv0) {
    if (!window) return;
    const fs::path path(psx_window_icon_path(argv0));
    if (path.empty()) return;
    std::vector<unsigned char> bytes;
    if (!read_whole(path, bytes)) return;
    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, 4);
    if (!pixels) return;
    if (w > 0 && h > 0) {
        // Bytes R, G, B, A in memory.
        if (SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(pixels, w, h, 32, w * 4, SDL_PIXELFORMAT_ABGR8888)) {
            SDL_SetWindowIcon(window, s);
            SDL_FreeSurface(s);
        }
    }
    stbi_image_free(pixels);
}

}  // extern "C"
