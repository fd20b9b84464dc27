// libFuzzer target: any bytes as a toolchain pack archive (zip, tar and the formats libarchive reads),
// extracted into a fresh folder with small size limits. Nothing may crash, hang or write outside
// that folder; an archive that extracts leaves no set-user-ID or set-group-ID file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "runtime/native/toolchain_archive.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path root = fs::temp_directory_path() / ("toolchain-fuzz-" + std::to_string(::getpid()));
    const fs::path archive = root / "pack.bin", dest = root / "out" / "dest";
    std::error_code ec;
    fs::remove_all(root / "out", ec);
    fs::create_directories(dest);
    std::ofstream(archive, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    std::string detail;
    const ArchiveExtract r = toolchain_archive_extract(archive.c_str(), dest.c_str(), &detail, {1u << 20, 4u << 20});
    // Nothing lands beside the destination, whatever the archive held.
    for (const auto& e : fs::directory_iterator(root / "out"))
        if (e.path() != dest) std::abort();
    if (r == ArchiveExtract::ok) {
        for (auto it = fs::recursive_directory_iterator(dest, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            struct stat st;
            if (::lstat(it->path().c_str(), &st) == 0 && (st.st_mode & (S_ISUID | S_ISGID))) std::abort();
        }
    }
    return 0;
}
