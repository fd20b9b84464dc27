// Configuration value vocabularies: the small value parsers that every configuration reader shares.
//
// Offered here:
//   - the internal-resolution presets `k_psx_ir_presets` and `psx_ir_parse`, used by the game.toml
//     reader, the start-up environment override, the host enhancement settings, the legacy-settings
//     migration and every internal-resolution picker;
//   - the pad-mode vocabularies of game.toml (`pad_mode_from_string`), of settings.toml
//     (`pad_mode_from_settings_string`) and of the settings writer (`pad_mode_to_string`);
//   - `parse_aspect_ratio` ("W:H"), `parse_hex` (address strings) and `toml_number`.
// Callers: the game.toml loader (config_loader), the settings.toml reader and writer, the host
// enhancement requests and the launcher's pickers.
//
// All of them are pure: no state, no environment, no logging. Only `pad_mode_from_string` (for
// "hybrid"), `parse_hex` and `toml_number` throw; the others report failure by their result and
// leave their outputs untouched.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <toml.hpp>

// Internal-resolution value, as stored in RuntimeConfig and handed to the renderers:
//   -101..-132  an integer multiple N of the native resolution, encoded as -(100 + N)
//   1           native resolution
//   2..8640     a target number of output lines
//   -1          match the display
//   -2          automatic
//   0           not set (never produced by the parser)
struct PsxIrPreset {
    const char* name;  // lower-case key accepted in configuration files
    const char* label; // text shown to the player in pickers
    int value;
};

inline constexpr int k_psx_ir_native = 1;
inline constexpr int k_psx_ir_display = -1;
inline constexpr int k_psx_ir_auto = -2;
inline constexpr int k_psx_ir_max_lines = 8640;

// Encoding of an integer multiple of the native resolution ("1x" .. "32x").
constexpr int psx_ir_multiple(int n) { return -(100 + n); }

inline constexpr std::array<PsxIrPreset, 41> k_psx_ir_presets = {{
    {"1x", "1x (Native)", -101}, {"2x", "2x", -102},   {"3x", "3x", -103},   {"4x", "4x", -104},
    {"5x", "5x", -105},          {"6x", "6x", -106},   {"7x", "7x", -107},   {"8x", "8x", -108},
    {"9x", "9x", -109},          {"10x", "10x", -110}, {"11x", "11x", -111}, {"12x", "12x", -112},
    {"13x", "13x", -113},        {"14x", "14x", -114}, {"15x", "15x", -115}, {"16x", "16x", -116},
    {"17x", "17x", -117},        {"18x", "18x", -118}, {"19x", "19x", -119}, {"20x", "20x", -120},
    {"21x", "21x", -121},        {"22x", "22x", -122}, {"23x", "23x", -123}, {"24x", "24x", -124},
    {"25x", "25x", -125},        {"26x", "26x", -126}, {"27x", "27x", -127}, {"28x", "28x", -128},
    {"29x", "29x", -129},        {"30x", "30x", -130}, {"31x", "31x", -131}, {"32x", "32x", -132},
    {"native", "Native", 1},     {"720p", "720p", 720},  {"1080p", "1080p", 1080},
    {"1440p", "1440p", 1440},    {"4k", "4K", 2160},     {"5k", "5K", 2880},
    {"8k", "8K", 4320},          {"display", "Match display", -1}, {"auto", "Auto", -2},
}};

// Parses an internal-resolution setting: a preset name in any ASCII case, or a plain decimal line
// count 2..8640 (digits only, leading zeros allowed). A null or empty text fails. Writes *out only
// on success. "auto" gives -2; callers that do not allow automatic refuse it themselves.
bool psx_ir_parse(const char* text, int* out);

namespace VessikV4 {

// ASCII lower-casing of configuration texts (bytes outside A-Z are kept as they are).
std::string ascii_lower(std::string_view text);

// Controller pad modes. There is no value 0: callers pass the value to fall back on.
inline constexpr int k_pad_mode_analog = 1;
inline constexpr int k_pad_mode_digital = 2;
inline constexpr int k_pad_mode_negcon = 3;

// game.toml vocabulary: "analog" 1, "digital" 2 (any ASCII case); empty or any other text (negcon
// included) gives `fallback`. "hybrid" throws std::runtime_error: it is a game-owned mod policy.
int pad_mode_from_string(std::string_view text, int fallback);

// settings.toml vocabulary (any ASCII case): "negcon" 3, "analog" and "hybrid" 1, "digital" 2,
// anything else `fallback`. Never throws.
int pad_mode_from_settings_string(std::string_view text, int fallback);

// Writer vocabulary: 2 "digital", 3 "negcon", every other value "analog".
const char* pad_mode_to_string(int mode);

// Parses "W:H" with W and H in 1..99 and 4:3 <= W:H <= 32:9. Each side reads like a base-10 int
// (leading blanks and a sign allowed) and must be consumed whole. Writes w and h only on success.
bool parse_aspect_ratio(std::string_view text, int& w, int& h);

// Reads a hexadecimal address string the lenient way the standard unsigned conversion does:
// leading blanks, an optional sign and an optional 0x/0X prefix, digits up to the first non-hex
// character (the rest is ignored); a leading minus negates modulo 2^32. A text without hex digits,
// or a magnitude above 0xFFFFFFFF, throws std::runtime_error
//   "config field '<field>': expected hex string, got '<text>' (stoul)"
// where `field` is the dotted key path ("game.load_address"). 32 bits wide on every platform.
uint32_t parse_hex(std::string_view text, std::string_view field);

// Reads a TOML integer (converted) or float under `key` of `table`. A missing key raises the TOML
// library's key error, any other type its type error ("toml::value::as_floating(): ...").
double toml_number(const toml::value& table, const std::string& key);

} // namespace VessikV4
