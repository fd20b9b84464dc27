// Whole decimal numbers in setting texts: base-10 digits with an optional sign and nothing else
// (no blanks, no fraction, no suffix). Used by the host enhancement parsers and the legacy
// player-settings migration.
#pragma once

#include <optional>
#include <string_view>

namespace VessikV4 {

// The number, or nullopt for any other text. Magnitudes beyond 10^9 are refused too: no setting
// accepts them, and refusing them keeps the arithmetic far from overflow.
inline std::optional<long> parse_whole_decimal(std::string_view text) {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) ++i;
    if (i == text.size()) return std::nullopt;
    long v = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9' || v > 100000000) return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return negative ? -v : v;
}

} // namespace VessikV4
