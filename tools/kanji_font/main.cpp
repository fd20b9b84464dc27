// main.cpp — vessik-kanji-font: the built-in BIOS's kanji glyphs from a PCF bitmap font.
//
//   vessik-kanji-font FONT.pcf[.gz] NON_KANJI.bin KANJI.bin
//
// writes the 524 non-kanji glyphs and the 2965 level-1 kanji glyphs, 30 bytes each, in the order
// of the BIOS's range table. A code the font lacks gets a blank glyph (and a count on stderr).
// Exit status: 0 done, 1 a fault in the font or a file, 2 a bad command line.
#include <zlib.h>

#include <cstdio>
#include <fstream>

#include "tools/kanji_font/kanji_font.h"

namespace {

bool read_font_file(const char* path, std::vector<uint8_t>& out) {
    gzFile f = gzopen(path, "rb");  // also reads an uncompressed file as it is
    if (!f) return false;
    uint8_t buf[65536];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    const bool ok = n == 0;
    gzclose(f);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: vessik-kanji-font FONT.pcf[.gz] NON_KANJI.bin KANJI.bin\n", stderr);
        return 2;
    }
    std::vector<uint8_t> pcf;
    if (!read_font_file(argv[1], pcf)) {
        std::fprintf(stderr, "vessik-kanji-font: cannot read %s\n", argv[1]);
        return 1;
    }
    KfFont font;
    std::string err;
    if (!kf_read_pcf(pcf, font, err)) {
        std::fprintf(stderr, "vessik-kanji-font: %s: %s\n", argv[1], err.c_str());
        return 1;
    }
    const std::vector<uint16_t> codes = kf_font_codes();
    std::vector<uint8_t> bytes(codes.size() * kKfGlyphBytes);
    size_t missing = 0;
    for (size_t i = 0; i < codes.size(); ++i) {
        const auto it = font.glyphs.find(kf_sjis_to_jis(codes[i]));
        if (it == font.glyphs.end()) {
            ++missing;
            continue;
        }
        kf_pack(it->second, &bytes[i * kKfGlyphBytes]);
    }
    if (missing) std::fprintf(stderr, "vessik-kanji-font: %zu codes without a glyph, left blank\n", missing);
    const size_t split = 524 * kKfGlyphBytes;
    for (int k = 0; k < 2; ++k) {
        std::ofstream out(argv[2 + k], std::ios::binary | std::ios::trunc);
        const uint8_t* p = bytes.data() + (k ? split : 0);
        out.write(reinterpret_cast<const char*>(p), std::streamsize(k ? bytes.size() - split : split));
        if (!out) {
            std::fprintf(stderr, "vessik-kanji-font: cannot write %s\n", argv[2 + k]);
            return 1;
        }
    }
    return 0;
}
