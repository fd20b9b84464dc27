// config_hash.h — the overlay codegen config hash: one 32-bit number for exactly those game.toml
// settings that change generated code (patch and site tables, sprite tagging, batching).
//
// Start-up computes it once after game.toml is loaded and hands it to the compiled-overlay cache,
// which puts it into every cache folder name ("gc" and eight lower-case hex digits), so that modules
// built for other settings are never loaded. The value is fixed bit for bit: 32-bit FNV-1a over a
// fixed sequence of named groups, with sorted copies of the lists (file order does not matter).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace VessikV4 {

struct GameConfig;

// 32-bit FNV-1a state with the encodings the hash is made of.
class ConfigHash {
public:
    void byte(uint8_t b) { state_ = (state_ ^ b) * 0x01000193u; }
    // Little-endian, four bytes.
    void word(uint32_t v) {
        for (int i = 0; i < 4; ++i) byte(static_cast<uint8_t>(v >> (8 * i)));
    }
    void flag(bool f) { word(f ? 1u : 0u); }
    void count(size_t n) { word(static_cast<uint32_t>(n)); }
    // The characters, then one zero byte (names and texts alike).
    void text(std::string_view t) {
        for (char c : t) byte(static_cast<uint8_t>(c));
        byte(0);
    }
    // Word-list group: the name, then the list sorted with repeats removed, as count and words.
    void words(std::string_view name, std::vector<uint32_t> list);

    uint32_t value() const { return state_; }

private:
    uint32_t state_ = 0x811C9DC5u;
};

// Pure; never fails.
uint32_t overlay_codegen_config_hash(const GameConfig& config);

} // namespace VessikV4
