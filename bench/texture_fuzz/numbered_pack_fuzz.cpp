// libFuzzer target: the Numbered-layout pack's folder. The input's first NUL byte ends a Hashes.ini;
// each line after it names a replacement file made in the pack (a line ending in "/" makes a
// folder, such as a "-texture-replacements" one). The pack is opened from a scratch folder, asked
// for its counts and a few keys, its uploads tracked, and closed. Nothing may crash, hang, leak or
// read outside the scratch folder.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "runtime/gpu/textures/hd_texture_pack.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path root = fs::temp_directory_path() / ("numbered-pack-fuzz-" + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directories(root);
    const std::string all(reinterpret_cast<const char*>(data), size);
    const size_t nul = all.find('\0');
    std::ofstream(root / "Hashes.ini", std::ios::binary) << all.substr(0, nul);
    fs::path folder = root;
    if (nul != std::string::npos) {
        size_t at = nul + 1;
        for (int files = 0; at < all.size() && files < 64; ++files) {
            size_t end = all.find('\n', at);
            if (end == std::string::npos) end = all.size();
            std::string name = all.substr(at, end - at);
            at = end + 1;
            if (name.empty() || name.size() > 200 || name.find('\0') != std::string::npos || name == "." ||
                name.find("..") != std::string::npos || name.find('/') < name.size() - 1)
                continue;
            if (name.back() == '/') {
                folder = root / name.substr(0, name.size() - 1);
                fs::create_directories(folder, ec);
            } else {
                std::ofstream(folder / name, std::ios::binary) << name;
            }
        }
    }
    HdTexturePack* pack = nullptr;
    char err[256];
    if (hd_texture_pack_create(root.c_str(), &pack, err, sizeof err) && pack) {
        HdTexturePackInfo info;
        hd_texture_pack_get_info(pack, &info);
        HdTextureEntryInfo entry;
        for (uint32_t key : {0u, 1u, 0xDEADBEEFu, uint32_t(size * 2654435761u)}) {
            hd_texture_pack_lookup(pack, key, 0, &entry);
            hd_texture_pack_lookup(pack, key, key ^ 0xFFFF, &entry);
            hd_texture_pack_has_texture(pack, key);
        }
        hd_texture_pack_destroy(pack);
    }
    fs::remove_all(root, ec);
    return 0;
}
