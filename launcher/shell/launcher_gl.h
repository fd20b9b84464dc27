// launcher_gl.h — launcher images: files (PNG, JPEG, TGA through stb_image) decoded into OpenGL
// textures or plain RGBA buffers, with size limits and an optional colour key that makes the
// background colour of an image transparent.
//
// Callers: the cover picture and artwork gallery (launcher_artwork.h), the launcher loop's art and
// the window icon. Texture calls need the launcher's GL context current; the buffer loader does not.
// Every failure gives the empty texture (all fields 0) or a null buffer, silently.
#pragma once

#include <cstdint>

extern "C" {

struct LauncherTexture {
    uint32_t id;  // GL texture name; 0: none
    int32_t width;
    int32_t height;
};

// Images must have at most this many pixels (4096 x 4096) and no side over GL_MAX_TEXTURE_SIZE.
inline constexpr int64_t LAUNCHER_TEXTURE_MAX_PIXELS = 16777216;

LauncherTexture* launcher_texture_load(LauncherTexture* out, const char* path);
// As launcher_texture_load; every pixel whose largest channel difference from the top-left pixel
// is at most `tolerance` (negative counts as 0) becomes transparent.
LauncherTexture* launcher_texture_load_colorkey(LauncherTexture* out, const char* path, int tolerance);
// A texture from the caller's RGBA pixels (rows top to bottom, not freed).
LauncherTexture* launcher_texture_from_rgba(LauncherTexture* out, const uint8_t* pixels, int width, int height);
// Deletes the GL texture once (the id becomes 0; the size stays). Null is ignored.
void launcher_texture_free(LauncherTexture* texture);

// A new RGBA buffer decoded from a file, the size in the out pointers (each may be null; written
// only on success); null on failure. Released with launcher_image_free.
uint8_t* launcher_image_load_rgba(const char* path, int* width, int* height);
void launcher_image_free(uint8_t* pixels);

// The colour key on a decoded RGBA buffer (what launcher_texture_load_colorkey applies).
void launcher_image_colorkey(uint8_t* pixels, int width, int height, int tolerance);

}  // extern "C"
