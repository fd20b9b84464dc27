// host_image.cpp — picture files of the host (see host_image.h).
#include "runtime/host/host_image.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

// The decoder's functions stay private to this file, so other users of stb_image link beside it.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "runtime/config/env/env_record.h"
#include "runtime/platform/path.h"

namespace fs = std::filesystem;

namespace {

// Resolves relative text against the current working directory before taking the parent, so a bare
// "game" yields the working directory and not an empty path. An empty result, also given on error,
// sends host_executable_folder to its next source.
fs::path parent_made_absolute(const char* text) {
    std::error_code ec;
    const fs::path p = fs::absolute(fs::path(text), ec);
    return ec ? fs::path() : p.parent_path();
}

// A short read returns false but leaves out already resized, so callers must ignore the buffer on
// failure.
bool read_whole(const fs::path& path, std::vector<unsigned char>& out) {
    std::FILE* f = std::fopen(path.string().c_str(), "rb");
    if (!f) return false;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    // The upper limit keeps the later int(bytes.size()) cast for the decoder from overflowing; an
    // empty file fails here too.
    if (size <= 0 || size > INT32_MAX || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return false;
    }
    out.resize(size_t(size));
    const bool ok = std::fread(out.data(), 1, out.size(), f) == out.size();
    std::fclose(f);
    return ok;
}

}  // namespace

fs::path host_executable_folder(const char* argv0) {
    if (fs::path exe = platform_executable_path(); !exe.empty() && !exe.parent_path().empty()) return exe.parent_path();
    if (const char* app = vessik_env_record().system.appimage.value_or(nullptr))
        if (fs::path p = parent_made_absolute(app); !p.empty()) return p;
    if (argv0 && *argv0)
        if (fs::path p = parent_made_absolute(argv0); !p.empty()) return p;
    if (char* base = SDL_GetBasePath()) {
        // The path copies SDL's text, so the buffer can be freed before the path is used.
        fs::path p(base);
        SDL_free(base);
        if (!p.empty()) return p;
    }
    return fs::path(".");
}

bool host_image_load_rgba(const fs::path& path, std::vector<uint8_t>* rgba, int* w, int* h) {
    std::vector<unsigned char> bytes;
    if (!rgba || !w || !h || !read_whole(path, bytes)) return false;
    int iw = 0, ih = 0, channels = 0;
    // The final 4 forces four bytes per pixel whatever the file stores, so channels is ignored and
    // the copy below uses width * height * 4.
    unsigned char* pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &iw, &ih, &channels, 4);
    if (!pixels) return false;
    const bool ok = iw > 0 && ih > 0;
    if (ok) {
        rgba->assign(pixels, pixels + size_t(iw) * size_t(ih) * 4);
        *w = iw;
        *h = ih;
    }
    stbi_image_free(pixels);
    return ok;
}
