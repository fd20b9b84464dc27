// launcher_gl.cpp — image decoding, the size checks, the colour key and the texture upload of
// launcher_gl.h.
#include "launcher/shell/launcher_gl.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// The decoder's functions stay private to this file, so other users of stb_image link beside it.
// Launcher art is PNG, JPEG or TGA; a file of any other kind stb_image knows is refused like a
// foreign one.
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_TGA
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace {

// Turns picture files and caller-supplied RGBA bytes into GL textures, and hands out plain RGBA
// buffers to callers without a GL context. Both file-to-texture entry points share one routine
// that checks the size from the header, decodes to four channels, applies the colour key if asked
// and uploads. The result struct is emptied first and filled in after GL has given a name, so a
// failure on the way leaves id 0.
LauncherTexture* empty(LauncherTexture* out) {
    if (out) *out = LauncherTexture{0, 0, 0};
    return out;
}

GLuint upload(const uint8_t* pixels, int w, int h) {
    GLuint id = 0;
    glGenTextures(1, &id);
    if (!id) return 0;
    glBindTexture(GL_TEXTURE_2D, id);
    // Rows are tightly packed. If other code had left an alignment of 8, a 3-pixel row of 12 bytes
    // would be read as 16 and the picture would shear.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // One level is uploaded and no mipmaps, so the minifying filter must not be GL's mipmapping
    // default, which would leave the texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
    return id;
}

LauncherTexture* load(LauncherTexture* out, const char* path, int tolerance) {
    if (!out) return out;
    empty(out);
    if (!path || !*path) return out;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return out;
    int w = 0, h = 0, comp = 0;
    // The header alone first, so that an oversized picture is refused before it is decoded.
    if (!stbi_info_from_file(f, &w, &h, &comp) || w < 1 || h < 1 ||
        static_cast<int64_t>(w) * h > LAUNCHER_TEXTURE_MAX_PIXELS) {
        std::fclose(f);
        return out;
    }
    GLint max_side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
    // The pixel limit alone lets 5000 x 3000 through (15,000,000), so each side is checked too. A
    // `max_side` still 0 after the query skips this check.
    if (max_side > 0 && (w > max_side || h > max_side)) {
        std::fclose(f);
        return out;
    }
    // stbi_info_from_file put the file position back, so the decode starts at the header again;
    // the 4 asks for RGBA whatever the file holds.
    stbi_uc* pixels = stbi_load_from_file(f, &w, &h, &comp, 4);
    std::fclose(f);
    if (!pixels) return out;
    if (tolerance >= 0) launcher_image_colorkey(pixels, w, h, tolerance);
    const GLuint id = upload(pixels, w, h);
    stbi_image_free(pixels);
    if (id) *out = LauncherTexture{id, w, h};
    return out;
}

}  // namespace

extern "C" {

LauncherTexture* launcher_texture_load(LauncherTexture* out, const char* path) { return load(out, path, -1); }

LauncherTexture* launcher_texture_load_colorkey(LauncherTexture* out, const char* path, int tolerance) {
    // Raised to 0 because load() reads a negative tolerance as no colour key at all.
    return load(out, path, tolerance < 0 ? 0 : tolerance);
}

LauncherTexture* launcher_texture_from_rgba(LauncherTexture* out, const uint8_t* pixels, int width, int height) {
    if (!out) return out;
    empty(out);
    if (!pixels || width <= 0 || height <= 0) return out;
    const GLuint id = upload(pixels, width, height);
    if (id) *out = LauncherTexture{id, width, height};
    return out;
}

void launcher_texture_free(LauncherTexture* texture) {
    if (!texture || !texture->id) return;
    const GLuint id = texture->id;
    glDeleteTextures(1, &id);
    texture->id = 0;
}

void launcher_image_colorkey(uint8_t* px, int width, int height, int tolerance) {
    if (!px || width <= 0 || height <= 0) return;
    if (tolerance < 0) tolerance = 0;
    const int kr = px[0], kg = px[1], kb = px[2];
    const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
    for (size_t i = 0; i < n; ++i) {
        uint8_t* p = px + i * 4;
        // With key (255, 0, 255), the pixel (250, 4, 255) is at distance 5: tolerance 5 clears its
        // alpha, 4 keeps it.
        const int d = std::max({std::abs(p[0] - kr), std::abs(p[1] - kg), std::abs(p[2] - kb)});
        if (d <= tolerance) p[3] = 0;
    }
}

uint8_t* launcher_image_load_rgba(const char* path, int* width, int* height) {
    if (!path || !*path) return nullptr;
    int w = 0, h = 0, comp = 0;
    stbi_uc* pixels = stbi_load(path, &w, &h, &comp, 4);
    if (!pixels) return nullptr;
    if (w <= 0 || h <= 0) {
        stbi_image_free(pixels);
        return nullptr;
    }
    if (width) *width = w;
    if (height) *height = h;
    return pixels;
}

void launcher_image_free(uint8_t* pixels) {
    if (pixels) stbi_image_free(pixels);
}

}  // extern "C"
