// libFuzzer target: any text as game.toml and as a BIOS profile. The loaders may refuse it with
// an exception; they must not crash, hang or leak.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/config/bios_profile.h"
#include "runtime/config/config_loader.h"

namespace {

// One file per fuzzing process, in a folder of its own that is its own project root.
const std::filesystem::path& fixture_path() {
    static const std::filesystem::path path = [] {
        const auto dir = std::filesystem::temp_directory_path() / ("vessik-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir / "licenses");
        std::ofstream(dir / "licenses" / "vessik-LICENSE") << "fuzz\n";
        return dir / "game.toml";
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        std::ofstream out(fixture_path(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        VessikV4::load_game_config(fixture_path());
    } catch (const std::exception&) {
    }
    try {
        VessikV4::load_bios_config(fixture_path());
    } catch (const std::exception&) {
    }
    return 0;
}
