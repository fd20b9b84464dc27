// Writes the seed corpus of the player's-files fuzz targets: config_fuzz_seeds <folder> makes
// <folder>/settings (the settings fixtures, and the legacy migration's three files joined as the
// settings target reads them), <folder>/keybinds (the file the bindings module writes by default)
// and <folder>/input (the default input.ini), one file per seed.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/config_fuzz/fuzz_files.h"
#include "runtime/devices/psx_keybinds.h"
#include "runtime/host/input_devices.h"

namespace fs = std::filesystem;

namespace {

void put(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: config_fuzz_seeds <folder>\n");
        return 2;
    }
    const fs::path root = argv[1];
    const fs::path fixtures = SETTINGS_FIXTURES;
    const fs::path legacy = fixtures / "legacy_migration";
    put(root / "settings" / "golden", fuzz_files::read(fixtures / "golden_settings.toml"));
    put(root / "settings" / "legacy", fuzz_files::read(legacy / "settings.toml") + '\0' +
                                          fuzz_files::read(legacy / "mods" / "state.toml") + '\0' +
                                          fuzz_files::read(legacy / "game.toml"));
    put(root / "settings" / "broken", "[video\nrenderer = 'opengl'\n");

    const fs::path made = fuzz_files::folder() / "defaults";
    fs::remove_all(made);
    fs::create_directories(made);
    psx_keybinds_init(made.string().c_str());
    put(root / "keybinds" / "default", fuzz_files::read(made / "keybinds.ini"));
    put(root / "input" / "default", default_input_ini());
    fs::remove_all(fuzz_files::folder());
    return 0;
}
