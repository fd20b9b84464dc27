// hd_pack_fixture.cpp — see hd_pack_fixture.h.
#include "tests/hd_textures/hd_pack_fixture.h"

#include <cstdio>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace hd_test {

// Produces inputs for the texture-pack tests: image files on disk, key file names and VRAM words.
// Everything follows from the arguments, so a rerun gives the same pixels, names and words. The
// image writers create the parent folders first, which lets a test name a nested path in a fresh
// temporary folder.
std::filesystem::path write_png(const std::filesystem::path& path, int w, int h, uint8_t seed) {
    std::filesystem::create_directories(path.parent_path());
    std::vector<uint8_t> px(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            p[0] = seed, p[1] = uint8_t(x), p[2] = uint8_t(y), p[3] = 255;
        }
    stbi_write_png(path.string().c_str(), w, h, 4, px.data(), w * 4);
    return path;
}

std::filesystem::path write_jpg(const std::filesystem::path& path, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    std::filesystem::create_directories(path.parent_path());
    std::vector<uint8_t> px(size_t(w) * h * 3);
    for (size_t i = 0; i < px.size(); i += 3) px[i] = r, px[i + 1] = g, px[i + 2] = b;
    stbi_write_jpg(path.string().c_str(), w, h, 3, px.data(), 90);
    return path;
}

std::string key_name(uint32_t texture_hash, uint32_t clut_hash) {
    char name[64];
    // Padding to eight digits makes 0xAB and 0 come out as "000000ab-00000000.png".
    std::snprintf(name, sizeof name, "%08x-%08x.png", texture_hash, clut_hash);
    return name;
}

std::vector<uint16_t> Vram::fill(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint16_t seed) {
    std::vector<uint16_t> out;
    for (uint32_t r = 0; r < h; ++r)
        for (uint32_t c = 0; c < w; ++c) {
            const uint16_t v = uint16_t(seed * 31 + r * 1031 + c * 7 + 1);
            // at() wraps x and y, so a fill from column 992 goes on at column 0, while out keeps
            // the unwrapped row order.
            at(x + c, y + r) = v;
            out.push_back(v);
        }
    return out;
}

}  // namespace hd_test
