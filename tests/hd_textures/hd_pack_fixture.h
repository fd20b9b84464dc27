// hd_pack_fixture.h — packs for the texture-replacement tests: PNG files written with
// stb_image_write, a VRAM image to upload from, and the key names the Numbered layout uses.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace hd_test {

// Writes a w x h RGBA PNG whose pixels are (seed, x, y, 255); returns its path.
std::filesystem::path write_png(const std::filesystem::path& path, int w, int h, uint8_t seed = 1);
// Writes a w x h JPEG of one colour (r, g, b); returns its path.
std::filesystem::path write_jpg(const std::filesystem::path& path, int w, int h, uint8_t r, uint8_t g, uint8_t b);
// "<texture>-<clut>.png" in lower-case hex, as packs name files.
std::string key_name(uint32_t texture_hash, uint32_t clut_hash);

// 1024 x 512 words of VRAM.
struct Vram {
    std::vector<uint16_t> words = std::vector<uint16_t>(1024 * 512);
    uint16_t& at(uint32_t x, uint32_t y) { return words[size_t(y & 0x1FF) * 1024 + (x & 0x3FF)]; }
    // Fills a rectangle with distinct words derived from seed; returns the words in row order.
    std::vector<uint16_t> fill(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint16_t seed);
};

}  // namespace hd_test
