// game_options.toml: the game's declaration of its persistent game options.
//
// A game may declare small values in guest RAM (one or two bytes each) that the host keeps across
// runs, as [[option]] tables of game_options.toml beside game.toml. `load_game_options` reads them
// into GameOption records; start-up hands the list to game_options_configure (game_options.h),
// which binds each option to its RAM field and keeps the values in the per-game options file.
//
// The reader is strict, unlike the settings.toml reader: any malformed entry aborts the whole load
// with an exception whose text names the file's option and the fault (the TOML library's own error
// for syntax and type faults). Start-up catches it, prints "vessik: game_options.toml ignored: ..."
// and starts without game options.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace VessikV4 {

struct GameOption {
    std::string name;
    std::uint32_t addr = 0;          // guest RAM address of the value
    std::uint32_t size = 1;          // width in bytes, 1 or 2
    std::uint32_t init_store_pc = 0; // guest PC of the game's store that initialises the value
    bool has_range = false;          // set when `max` is given
    std::int64_t min = 0;
    std::int64_t max = 0;
};

// The [[option]] entries in file order; empty when the path is empty, nothing exists there, or the
// file has no `option`. Throws on malformed content.
std::vector<GameOption> load_game_options(const std::filesystem::path& path);

} // namespace VessikV4
