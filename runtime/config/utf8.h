// UTF-8 well-formedness, for the writers whose output must stay valid UTF-8 (the settings writer,
// the start refusal JSON) and for the TOML file reader, which refuses input that is not.
#pragma once

#include <cstddef>

namespace VessikV4 {

// Length (2 to 4) of the well-formed UTF-8 sequence that starts at s[0] (a byte >= 0x80) within the
// `avail` bytes from there, or 0 when the bytes there form none (stray continuation bytes, overlong
// forms, surrogates, code points above U+10FFFF, cut-off sequences).
inline std::size_t utf8_sequence_length(const unsigned char* s, std::size_t avail) {
    const auto cont = [&](std::size_t i) { return i < avail && (s[i] & 0xC0) == 0x80; };
    const unsigned char c = s[0];
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        if ((c == 0xE0 && s[1] < 0xA0) || (c == 0xED && s[1] >= 0xA0)) return 0;
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        if ((c == 0xF0 && s[1] < 0x90) || (c == 0xF4 && s[1] >= 0x90)) return 0;
        return 4;
    }
    return 0;
}

} // namespace VessikV4
