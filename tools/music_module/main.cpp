// vessik-music-module DESCRIPTION OUTPUT: the built-in BIOS's intro music module from its text
// description (see music_module.h). Exit status 0 done, 1 a bad description or file, 2 usage.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tools/music_module/music_module.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vessik-music-module DESCRIPTION OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "vessik-music-module: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<uint8_t> module;
    std::string err;
    if (!mm_build(text.str(), module, err)) {
        std::fprintf(stderr, "vessik-music-module: %s: %s\n", argv[1], err.c_str());
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(module.data()), std::streamsize(module.size()));
    if (!out) {
        std::fprintf(stderr, "vessik-music-module: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
