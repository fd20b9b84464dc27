// libFuzzer target: any bytes as a mod archive installed into a scratch mods root: its paths, links,
// names and manifest through the whole installation (staging, checks, publishing). Nothing may
// crash, hang or write outside the root; an install that fails leaves no staging folder and nothing
// installed, and one that succeeds puts the package under installed/<id>/<version>.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "runtime/mods/mod_package_manager.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path base = fs::temp_directory_path() / ("mod-install-fuzz-" + std::to_string(::getpid()));
    const fs::path root = base / "mods", archive = base / "p.vudede";
    std::error_code ec;
    fs::remove_all(base, ec);
    fs::create_directories(root);
    std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    VessikV4::ModPackageManager m(root);
    std::string id, version, error;
    const bool ok = m.install_archive(archive, &id, &version, &error);
    // Nothing beside the root and the archive.
    for (const auto& e : fs::directory_iterator(base))
        if (e.path() != root && e.path() != archive) std::abort();
    const bool staging_empty = !fs::exists(root / ".staging") || fs::is_empty(root / ".staging", ec);
    if (!staging_empty) std::abort();
    if (ok != fs::exists(root / "installed" / id / version)) std::abort();
    if (!ok && fs::exists(root / "installed")) {
        // A refused archive leaves at most the empty folders made for it.
        fs::recursive_directory_iterator it(root / "installed", ec), end;
        for (; !ec && it != end; it.increment(ec))
            if (!it->is_directory()) std::abort();
    }
    return 0;
}
