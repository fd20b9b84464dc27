// Fuzzes the Hashed-layout pack index: the input is a config.yaml, and each of its lines is also
// used as a replacement file name. The pack is created in a scratch folder below TMPDIR, read,
// matched once and destroyed; nothing may be written outside that folder and no name may parse
// unless it formats back to a name that parses to the same key.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/gpu/textures/hashed_pack_internal.h"

namespace fs = std::filesystem;

namespace {

fs::path scratch() {
    static const fs::path dir = fs::temp_directory_path() / ("hashed-index-fuzz-" + std::to_string(::getpid()));
    return dir;
}

void check_name(const std::string& name) {
    HashedTextureKey key{};
    if (!hashed_texture_parse_name(name.c_str(), &key)) return;
    char buf[192];
    if (!hashed_texture_format_name(&key, buf, sizeof buf)) std::abort();
    HashedTextureKey again{};
    if (!hashed_texture_parse_name(buf, &again) || hashed_pack::stem(again) != buf) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const fs::path root = scratch();
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(root / "replacements" / "sub", ec);
    {
        std::ofstream(root / "config.yaml", std::ios::binary) << text;
    }
    size_t files = 0;
    for (size_t pos = 0; pos <= text.size() && files < 32;) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        check_name(line);
        // Only plain names become files; the pack must refuse the rest through its own rules.
        if (line.empty() || line.size() > 200 || line.find('/') != std::string::npos ||
            line.find('\0') != std::string::npos || line == "." || line == "..")
            continue;
        std::ofstream(root / "replacements" / (files % 2 ? "sub" : "") / line, std::ios::binary) << "x";
        ++files;
    }
    HashedTexturePack* pack = nullptr;
    char err[256];
    if (hashed_texture_pack_create(root.string().c_str(), &pack, err, sizeof err)) {
        for (const hashed_pack::Entry& e : pack->entries) {
            // Every entry's image lies inside the pack folder.
            if (e.file.compare(0, root.string().size(), root.string()) != 0) std::abort();
        }
        std::vector<uint16_t> vram(1024 * 512, 0);
        HdTextureDrawQuery q{};
        q.depth = 2;
        q.u_max = 255;
        q.v_max = 255;
        q.vram = vram.data();
        q.vram_words = vram.size();
        HashedTextureMatch parts[64];
        size_t count = 0;
        hashed_texture_pack_match_parts(pack, &q, 0, parts, 64, &count);
        hashed_texture_pack_destroy(pack);
    }
    fs::remove_all(root, ec);
    return 0;
}
