// libFuzzer target: any bytes as a package's manifest.toml, read by the shared mod library's line
// reader. Nothing may crash, hang or leak, no exception may leave the reader, a refusal must carry a
// message, and an accepted package must keep the reader's promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <unistd.h>

#include "libs/mod/hvmod.h"
#include "libs/mod/hvmod_package.h"

namespace {

const std::filesystem::path& manifest_path() {
    static const std::filesystem::path path = [] {
        const auto dir =
            std::filesystem::temp_directory_path() / ("vessik-package-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        return dir / "manifest.toml";
    }();
    return path;
}

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path& path = manifest_path();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    HolvanMod::Package pkg;
    std::string error;
    const bool ok = HolvanMod::read_manifest(path, pkg, &error);
    if (!ok) {
        check(!error.empty());
        return 0;
    }
    check(pkg.format_version == 1 && HolvanMod::valid_id(pkg.id) && HolvanMod::valid_id(pkg.version));
    check(!pkg.name.empty() && !pkg.targets.empty() && !pkg.features.empty());
    for (const HolvanMod::Target& t : pkg.targets) check(!t.game_id.empty() && HolvanMod::lower_hex_digest(t.rom_sha256));
    std::set<std::string> features;
    for (const HolvanMod::Feature& f : pkg.features) {
        check(features.insert(f.id).second && !f.name.empty());
        for (const std::string& p : f.plugins) check(HolvanMod::valid_id(p));
        for (const std::string& r : f.requires_) check(r.find('/') != std::string::npos);
    }
    for (const HolvanMod::Option& o : pkg.options) {
        check(HolvanMod::find_feature(pkg, o.feature) != nullptr);
        check(HolvanMod::validate_option_value(o, o.default_value, nullptr));
    }
    for (const HolvanMod::Resource& r : pkg.resources) {
        check(HolvanMod::find_feature(pkg, r.feature) != nullptr);
        if (!HolvanMod::resource_is_directory(r)) check(!r.file_patterns.empty() && !r.file_description.empty());
    }
    // Texts written back into state.toml read back unchanged.
    std::string back;
    check(HolvanMod::parse_string(HolvanMod::quote_toml(pkg.name), back) && back == pkg.name);
    return 0;
}
