// Configuration value vocabularies (see config_values.h).
#include "runtime/config/config_values.h"

#include <climits>
#include <stdexcept>

#include <fmt/format.h>

namespace {

// Independent of the locale, unlike tolower: bytes outside A-Z, UTF-8 ones included, pass through
// unchanged.
constexpr char ascii_fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The C locale's isspace, which the standard string-to-number conversions skip.
constexpr bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Folds only the first argument, so lower_name must already be lower case; a capital in it could
// never match.
bool equals_folded(std::string_view text, std::string_view lower_name) {
    if (text.size() != lower_name.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (ascii_fold(text[i]) != lower_name[i]) return false;
    }
    return true;
}

// One side of "W:H", read like std::stoi that must consume the whole side.
bool parse_whole_int(std::string_view s, int& out) {
    size_t i = 0;
    while (i < s.size() && is_c_space(s[i])) ++i;
    bool negative = false;
    // Takes one sign at most, so in "+-5" the minus reaches the digit loop and is refused.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i == s.size()) return false;
    long long value = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        value = value * 10 + (s[i] - '0');
        // Checking after each digit keeps the next multiplication far from overflow. The extra 1
        // lets 2147483648 through so that "-2147483648" can become INT_MIN; without the minus, the
        // range check below refuses it.
        if (value > static_cast<long long>(INT_MAX) + 1) return false;
    }
    value = negative ? -value : value;
    if (value < INT_MIN || value > INT_MAX) return false;
    out = static_cast<int>(value);
    return true;
}

} // namespace

bool psx_ir_parse(const char* text, int* out) {
    if (text == nullptr || text[0] == '\0') return false;
    const std::string_view s(text);
    for (const PsxIrPreset& row : k_psx_ir_presets) {
        // Names go before digits, since some begin with one: "4K" matches "4k" and gives 2160,
        // while "1440" matches no row and is read as a line count.
        if (equals_folded(s, row.name)) {
            if (out) *out = row.value;
            return true;
        }
    }
    int lines = 0;
    for (char c : s) {
        // A sign is refused too, so the negative codes can be reached only through their preset
        // names.
        if (c < '0' || c > '9') return false;
        lines = lines * 10 + (c - '0');
        // Tested inside the loop so that a long digit string stops before int can overflow:
        // "99999" fails at its fourth digit, with 9999.
        if (lines > k_psx_ir_max_lines) return false;
    }
    // 1 is the code for native resolution, not a line count, so "1" fails and "native" is the way
    // to get it.
    if (lines < 2) return false;
    if (out) *out = lines;
    return true;
}

namespace VessikV4 {

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_fold(c);
    return out;
}

int pad_mode_from_string(std::string_view text, int fallback) {
    const std::string mode = ascii_lower(text);
    if (mode.empty()) return fallback;
    if (mode == "hybrid") {
        throw std::runtime_error(
            "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, "
            "not a game.toml value. Use \"analog\" or \"digital\" here.");
    }
    if (mode == "analog") return k_pad_mode_analog;
    if (mode == "digital") return k_pad_mode_digital;
    return fallback;
}

int pad_mode_from_settings_string(std::string_view text, int fallback) {
    const std::string mode = ascii_lower(text);
    if (mode == "negcon") return k_pad_mode_negcon;
    // Both words become the same value, so writing it back with pad_mode_to_string gives "analog"
    // even when the text was "hybrid".
    if (mode == "analog" || mode == "hybrid") return k_pad_mode_analog;
    if (mode == "digital") return k_pad_mode_digital;
    return fallback;
}

const char* pad_mode_to_string(int mode) {
    switch (mode) {
    case k_pad_mode_digital: return "digital";
    case k_pad_mode_negcon: return "negcon";
    default: return "analog";
    }
}

bool parse_aspect_ratio(std::string_view text, int& w, int& h) {
    const size_t colon = text.find(':');
    // Both sides need text. Only the first colon splits, so "16:9:1" leaves "9:1" for the height,
    // which parse_whole_int refuses.
    if (colon == std::string_view::npos || colon == 0 || colon + 1 >= text.size()) return false;
    int pw = 0, ph = 0;
    if (!parse_whole_int(text.substr(0, colon), pw) || !parse_whole_int(text.substr(colon + 1), ph)) return false;
    if (pw < 1 || pw > 99 || ph < 1 || ph > 99) return false;
    // Cross-multiplying avoids rounding and keeps both limits inclusive: 4:3 compares 12 with 12
    // and passes, 5:4 compares 15 with 16 and fails.
    if (3 * pw < 4 * ph || 9 * pw > 32 * ph) return false; // narrower than 4:3 or wider than 32:9
    w = pw;
    h = ph;
    return true;
}

uint32_t parse_hex(std::string_view text, std::string_view field) {
    auto fail = [&]() -> uint32_t {
        throw std::runtime_error(fmt::format("config field '{}': expected hex string, got '{}' (stoul)", field, text));
    };
    size_t i = 0;
    while (i < text.size() && is_c_space(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // The prefix counts only when a hex digit follows it; "0x" alone reads as the number 0.
    if (i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        hex_digit(text[i + 2]) >= 0) {
        i += 2;
    }
    // A lone "0x" passes here because its prefix was not skipped: the 0 is read as a digit and the
    // loop stops at the x.
    if (i >= text.size() || hex_digit(text[i]) < 0) return fail();
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const int d = hex_digit(text[i]);
        if (d < 0) break;
        value = (value << 4) | static_cast<uint64_t>(d);
        // Limits the magnitude, not the digit count, so leading zeros are harmless and the shift
        // never loses bits.
        if (value > 0xFFFFFFFFull) return fail();
    }
    const uint32_t magnitude = static_cast<uint32_t>(value);
    // Unsigned subtraction wraps, so "-1" gives 0xFFFFFFFF.
    return negative ? static_cast<uint32_t>(0u - magnitude) : magnitude;
}

double toml_number(const toml::value& table, const std::string& key) {
    const toml::value& v = toml::find(table, key);
    // Lets a file say 2 where 2.0 is meant; integers beyond 2^53 may be rounded.
    if (v.is_integer()) return static_cast<double>(v.as_integer());
    return v.as_floating();
}

} // namespace VessikV4
