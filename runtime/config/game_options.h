// Persistent game options: in-game option fields (sound mode, vibration, language, difficulty ...)
// that a game keeps only in RAM, kept by the host across runs.
//
// Start-up configures the options once per run from game_options.toml (game_options_toml.h) with a
// path ending in ".options" beside the game's other files; the saved values are loaded then. The
// game's own initialising store (the option's init_store_pc) calls `psx_game_option_store` from
// generated code, which answers with the saved value instead of the game's; at exit
// `game_options_save_now` reads the current values from guest RAM and writes the file. At most 32
// options. Every failure is silent; `game_options_debug_json` shows the counters. Main thread only.
//
// The options file, one entry per line:
//   # Persistent game options, restored at the next start. Written by the runtime on exit.
//   format_version=1
//   <name>=<unsigned value>        one line per option, in configuration order
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kGameOptionsMax = 32;

// Binds `count` options (the first 32 take part) to their guest addresses and sizes (2 means two
// bytes, anything else one) and loads the saved values that lie within their range. `names`, `mins`
// and `maxs` may each be null (name "f", range the whole int32). A null path or a count <= 0
// configures nothing.
void game_options_configure(const char* path, const std::uint32_t* addrs, const int* sizes,
                            const char* const* names, const std::int32_t* mins,
                            const std::int32_t* maxs, int count);

// Guest RAM as the options see it: one byte at a guest address. The options sit under the execution
// core, so start-up installs the core's bus read before it configures them; until then
// `game_options_save_now` has nothing to read and writes nothing.
using GameOptionsRamReader = std::uint8_t (*)(std::uint32_t addr);
void game_options_set_ram_reader(GameOptionsRamReader read_byte);

// The value to store at `addr`: the loaded value of the first option at that address (cached and
// uncached mirrors match), else `value` unchanged.
std::uint32_t psx_game_option_store(std::uint32_t addr, std::uint32_t value);

// Writes the options file from guest RAM; nothing is written when no options are configured, or
// when every value is 0 and no file had been loaded (a game that never set its options). Written
// where a link leads; a file marked read-only keeps its values.
void game_options_save_now();

// The state as JSON into `buf` (cut to fit, NUL-terminated); returns the length of the whole text,
// which exceeds `size` when the buffer was too small.
std::size_t game_options_debug_json(char* buf, std::size_t size);
