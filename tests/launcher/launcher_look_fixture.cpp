// launcher_look_fixture.cpp — the picture writer of launcher_look_fixture.h.
#include "launcher_look_fixture.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

// Pixels are built as RGBA from the arguments and a fixed noise seed, so equal arguments give
// equal pixels. The folders are made first because the stb writers create none. Both sides must be
// at least 1: the corner pixel is written without a size check.
void write_picture(const std::filesystem::path& path, int w, int h, PictureKind kind, unsigned key) {
    std::filesystem::create_directories(path.parent_path());
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    uint32_t seed = 12345;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            // Dividing by w - 1 lets the last column reach 255 (w = 64: 63 * 255 / 63), and a side
            // of one pixel divides by 1 instead of 0.
            p[0] = static_cast<uint8_t>(x * 255 / (w > 1 ? w - 1 : 1));
            p[1] = static_cast<uint8_t>(y * 255 / (h > 1 ? h - 1 : 1));
            // The noise is 0 to 31 and the sum stops at 255: blue 0xF0 plus 31 is 271, which the
            // cast alone would turn into 15.
            p[2] = static_cast<uint8_t>(std::min<unsigned>(255, (key & 0xFF) + ((seed >> 16) & 0x1F)));
            p[3] = 255;
        }
    }
    px[0] = static_cast<uint8_t>(key >> 16);
    px[1] = static_cast<uint8_t>(key >> 8);
    px[2] = static_cast<uint8_t>(key);
    const std::string s = path.string();
    // `kind` alone picks the format; the extension in `path` is not looked at.
    switch (kind) {
        case PictureKind::png: stbi_write_png(s.c_str(), w, h, 4, px.data(), w * 4); break;
        case PictureKind::jpeg: stbi_write_jpg(s.c_str(), w, h, 4, px.data(), 95); break;
        case PictureKind::tga: stbi_write_tga(s.c_str(), w, h, 4, px.data()); break;
        case PictureKind::bmp: stbi_write_bmp(s.c_str(), w, h, 4, px.data()); break;
    }
}

void write_fake_curl(const std::filesystem::path& dir) {
    write_picture(dir / "fixture" / "pic.png", 128, 128, PictureKind::png);
    {
        std::ofstream html(dir / "fixture" / "page.html");
        html << "<html>nothing</html>";
    }
    const std::string fixture = (dir / "fixture").string();
    std::filesystem::create_directories(dir / "bin");
    {
        std::ofstream script(dir / "bin" / "curl");
        // The word after -o becomes the output path and each other word replaces `url`, so the URL
        // has to be the last of those.
        script << "#!/bin/sh\n"
                  "out=''; url=''\n"
                  "while [ $# -gt 0 ]; do case \"$1\" in -o) out=\"$2\"; shift;; *) url=\"$1\";; esac; shift; done\n"
                  "case \"$url\" in\n"
                  "  *SLUS-00001*) printf 404; exit 0;;\n"
                  "  *SLUS-00002*) /bin/cp '" << fixture << "/pic.png' \"$out\"; printf 200; exit 0;;\n"
                  "  *SLUS-00003*) /bin/cp '" << fixture << "/page.html' \"$out\"; printf 200; exit 0;;\n"
                  "esac\n"
                  "printf 000; exit 6\n";
    }
    // A file made by ofstream has no execute bit, and a PATH lookup needs one to run the script.
    std::filesystem::permissions(dir / "bin" / "curl", std::filesystem::perms::owner_all);
}
