// libFuzzer target: any text as manifest.toml, read by the manifest reader in a package folder that
// holds the seed's overlay payload (data/blob.bin) and a derived-disc patch (patches/disc.vcdiff).
// Nothing may crash, hang or leak, no exception may leave the reader, a refusal must carry the
// manifest path in front of its message, and an accepted package must keep the reader's promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "runtime/mods/mod_package_manager.h"
#include "tests/mods/manifest_fixture.h"

namespace {

const std::filesystem::path& folder() {
    static const std::filesystem::path dir = [] {
        const auto d = std::filesystem::temp_directory_path() / ("vessik-manifest-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(d / "data");
        std::filesystem::create_directories(d / "patches");
        std::ofstream(d / "data/blob.bin", std::ios::binary) << mod_fixture::k_blob;
        std::ofstream(d / "patches/disc.vcdiff", std::ios::binary) << "VCD";
        return d;
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path path = folder() / "manifest.toml";
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
    VessikV4::ModPackage package;
    std::string error;
    const bool ok = VessikV4::ModPackageManager::read_manifest(path, package, &error);
    if (!ok) {
        if (error.rfind(path.string() + ": ", 0) != 0) std::abort();
        return 0;
    }
    if (package.format_version < 1 || package.format_version > 14 || package.features.empty() || package.targets.empty()) {
        std::abort();
    }
    for (const VessikV4::ModOption& o : package.options) {
        if (!VessikV4::valid_option_value(o, o.default_value)) std::abort();
    }
    for (const VessikV4::ModPatch& p : package.patches) {
        if (p.expected.empty()) std::abort();
    }
    VessikV4::strip_developer_features(package);
    return 0;
}
