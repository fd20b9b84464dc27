// PS-X EXE parser: reads and checks a PlayStation executable (a 2048-byte header followed by the
// program text that the console copies to its load address in main RAM).
//
// Callers: the game.toml loader, which takes the entry PC, load address, text size and stack
// value of the game's executable when [game] does not give them. `apply_static_analysis_bound`
// and `decode_analysis_guard_bytes` serve tools that bound the text for static analysis.
//
// Stateless; nothing here throws for bad input. Every refusal returns an empty result (or false)
// and leaves one human-readable line in the caller's error text; a successful header check may
// still leave a warning there (an entry point outside the loaded text).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Vessik {

// The 2048 header bytes exactly as stored; fields are little-endian 32-bit words.
struct PS1ExeHeader {
    static constexpr size_t k_size = 2048;
    static constexpr size_t k_off_initial_pc = 0x10;
    static constexpr size_t k_off_load_address = 0x18;
    static constexpr size_t k_off_text_size = 0x1C;
    static constexpr size_t k_off_bss_address = 0x28;
    static constexpr size_t k_off_bss_size = 0x2C;
    // The stack the console's loader starts a program with: address at 0x30, size at 0x34 (the
    // stack pointer is their sum; an address of 0 keeps the caller's stack).
    static constexpr size_t k_off_stack_address = 0x30;
    static constexpr size_t k_off_stack_size = 0x34;
    // The word after them, which the game.toml loader takes as its stack base. In executables as
    // the console's loader writes them this is the saved-SP slot, normally 0.
    static constexpr size_t k_off_initial_sp = 0x38;
    static constexpr size_t k_off_guard_magic = 0x7E0; // "VSSKGRD1": this system's analysis guard
    static constexpr size_t k_off_guard_size = 0x7E8;

    std::array<uint8_t, k_size> bytes{};

    uint32_t u32_at(size_t offset) const;
    void set_u32(size_t offset, uint32_t value);

    uint32_t initial_pc() const { return u32_at(k_off_initial_pc); }
    uint32_t load_address() const { return u32_at(k_off_load_address); }
    uint32_t text_size() const { return u32_at(k_off_text_size); }
    uint32_t bss_address() const { return u32_at(k_off_bss_address); }
    uint32_t bss_size() const { return u32_at(k_off_bss_size); }
    uint32_t stack_address() const { return u32_at(k_off_stack_address); }
    uint32_t stack_size() const { return u32_at(k_off_stack_size); }
    uint32_t initial_sp() const { return u32_at(k_off_initial_sp); }
};

struct PS1Executable {
    PS1ExeHeader header;
    std::vector<uint8_t> payload;       // exactly the header's text size long
    uint32_t analysis_guard_bytes = 0;  // bytes at the end of the text kept as a guard; 0 = none

    // The header checks, then payload length and the BSS rule (a BSS that begins inside the text
    // must cover only zero bytes).
    bool validate(std::string& error) const;
};

class PS1ExeParser {
public:
    static constexpr size_t k_min_file_size = PS1ExeHeader::k_size + 4; // header and one instruction

    static std::optional<PS1Executable> parse_file(const std::filesystem::path& path, std::string& error);
    static std::optional<PS1Executable> parse_buffer(const std::vector<uint8_t>& data, std::string& error);
    static bool validate_header(const PS1ExeHeader& header, std::string& error);
};

// Bounds the text to `text_size_bound` (the game's text_size setting): unchanged when equal or
// when it is the text size rounded up to 4 KiB; truncated to a smaller 4 KiB multiple (clearing
// the guard). Every refusal leaves the executable unchanged.
bool apply_static_analysis_bound(PS1Executable& exe, uint32_t text_size_bound, std::string& error);

// The guard size the header carries: 0 unless the magic is present and the size is a non-zero
// multiple of 4, at most 4096, with at least 4 bytes of text before it.
uint32_t decode_analysis_guard_bytes(const PS1ExeHeader& header, uint32_t text_size);

} // namespace Vessik
