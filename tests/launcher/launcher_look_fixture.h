// launcher_look_fixture.h — pictures for the launcher look tests: PNG, JPEG and TGA files written
// with stb_image_write, with a pattern noisy enough that even small pictures pass 1 KiB.
#pragma once

#include <filesystem>
#include <string>

enum class PictureKind { png, jpeg, tga, bmp };

// A w × h picture of `kind` at `path` (folders created): red and green ramps, blue the key's blue
// plus a little noise (so pictures of different keys tell apart), the top-left pixel `key` (0xRRGGBB).
void write_picture(const std::filesystem::path& path, int w, int h, PictureKind kind, unsigned key = 0x102030);

// A fake `curl` in `dir`/bin that answers by the serial in the URL: SLUS-00001 HTTP 404,
// SLUS-00002 a 128 × 128 PNG, SLUS-00003 an HTML page, anything else a failed run. Put `dir`/bin
// alone on PATH: the script names the tools it runs by their paths.
void write_fake_curl(const std::filesystem::path& dir);
