// overlay_game_install.h — test and benchmark helper: the overlay game's disc installed as a player
// has it, in a folder of its own: a copy of the program (its folder is where the cache goes), the
// built-in BIOS, the disc and the game's executable beside its game.toml (the compiler leaves the
// unchanged text alone), the overlay cache on, and a link to the toolchain the build staged.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/test_files.h"

inline void install_overlay_game(const TempDir& dir, const std::filesystem::path& program, const std::filesystem::path& bios,
                                 const std::filesystem::path& disc_dir, const std::filesystem::path& toolchain) {
    namespace fs = std::filesystem;
    fs::copy_file(program, dir / "whirlkart");
    fs::copy_file(bios, dir / "bios.bin");
    fs::copy_file(disc_dir / "overlay_game.iso", dir / "overlay_game.iso");
    fs::copy_file(disc_dir / "HELLO.EXE", dir / "HELLO.EXE");
    // The cache keys compiled code by the game's id.
    std::string toml = read_file(disc_dir / "game.toml");
    toml.insert(toml.find("[game]\n") + 7, "id = \"SLUS_099.99\"\n");
    dir.write("game.toml", toml + "overlay_cache = true\n");
    fs::create_directory_symlink(toolchain, dir / "overlay_toolchain");
}
