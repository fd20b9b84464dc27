// launcher_look_fixture.cpp — the picture writer of launcher_look_fixture.h.
#include "launcher_look_fixture.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

void write_picture(const std::filesystem::path& path, int w, int h, PictureKind kind, unsigned key) {
    std::filesystem::create_directories(path.parent_path());
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = static_cast<uint8_t>(x * 255 / (w > 1 ? w - 1 : 1));
            p[1] = static_cast<uint8_t>(y * 255 / (h > 1 ? h - 1 : 1));
            p[2] = static_cast<uint8_t>(std::min<unsigned>(255, (key & 0xFF) + ((seed >> 16) & 0x1F)));
            p[3] = 255;
        }
    }
    px[0] = static_cast<uint8_t>(key >> 16);
    px[1] = static_cast<uint8_t>(key >> 8);
    px[2] = static_cast<uint8_t>(key);
    const std::string s = path.string();
    switch (kind) {
        case PictureKind::png: stbi_write_png(s.c_str(), w, h, 4, px.data(), w * 4); break;
        case PictureKind::jpeg: stbi_write_jpg(s.c_str(), w, h, 4, px.data(), 95); break;
        case PictureKind::tga: stbi_write_tga(s.c_str(), w, h, 4, px.data()); break;
    }
}
