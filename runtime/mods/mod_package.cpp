// Rules and lookups over the mod package record (see mod_package.h).
#include "runtime/mods/mod_package.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>

#include "runtime/mods/mod_versions.h"
#include "vessik_byte_order.h"

namespace VessikV4 {

namespace {

// Unlike `std::isdigit`, this ignores the locale and takes a negative `char` without a cast.
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }

// "1" to "999" without a leading zero, at most `max`.
bool small_number(std::string_view text, int max) {
    // Three characters at most keep `value` far from overflow, and refusing a leading zero leaves
    // one spelling per number: "7" passes, "07" and "0" do not.
    if (text.empty() || text.size() > 3 || text[0] == '0') return false;
    int value = 0;
    for (const char c : text) {
        if (!ascii_digit(c)) return false;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= max;
}

// The prefix is cut off before the number is checked, so "key:511" passes while "key:512" and
// "key:" fail.
bool valid_binding_entry(std::string_view entry, bool allow_wheel) {
    if (entry.empty() || entry.size() > 23) return false;
    if (entry == "none") return true;
    if (entry == "wheel:up" || entry == "wheel:down") return allow_wheel;
    if (entry.starts_with("key:")) return small_number(entry.substr(4), 511);
    if (entry.starts_with("mouse:")) return small_number(entry.substr(6), 5);
    return false;
}

bool valid_binding(std::string_view value, bool allow_wheel) {
    int entries = 0;
    size_t start = 0;
    while (true) {
        const size_t comma = value.find(',', start);
        const std::string_view entry = value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // Counting comes first, so a fourth entry fails whatever it says. A trailing comma, as in
        // "key:4,", yields an empty last entry, which is refused too.
        if (++entries > 3 || !valid_binding_entry(entry, allow_wheel)) return false;
        if (comma == std::string_view::npos) return true;
        start = comma + 1;
    }
}

bool valid_decimal(const ModOption& option, std::string_view value) {
    // The word "default" is a value only for an option whose own default is that word; it skips
    // the bounds.
    if (value == "default" && option.default_value == "default") return true;
    // Demanding a digit first shuts out signs, leading blanks, "inf" and "nan", all of which
    // `strtod` would take.
    if (value.empty() || value.size() > 32 || !ascii_digit(value[0])) return false;
    const std::string text(value);
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // `strtod` stops at the first character it cannot use, so "1.5x" ends early and fails. "1e999"
    // is read to its end but becomes infinity, which the second test refuses.
    if (end != text.c_str() + text.size() || !std::isfinite(v)) return false;
    return static_cast<double>(option.min) <= v && v <= static_cast<double>(option.max);
}

template <typename Record>
void erase_owned(std::vector<Record>& records, const std::set<std::string>& removed) {
    // Works for any record type with a `feature` member and keeps the order of the remaining
    // records.
    std::erase_if(records, [&](const Record& r) { return removed.count(r.feature) != 0; });
}

} // namespace

const char* mod_channel_name(ModChannel channel) {
    switch (channel) {
    case ModChannel::experimental: return "experimental";
    case ModChannel::developer: return "developer";
    default: return "stable";
    }
}

bool mod_channel_from_name(std::string_view text, ModChannel& out) {
    if (text == "stable") out = ModChannel::stable;
    else if (text == "experimental") out = ModChannel::experimental;
    else if (text == "developer") out = ModChannel::developer;
    else return false;
    return true;
}

bool valid_id(std::string_view id) {
    // The empty test must stay ahead of `front()` and `back()`, which are undefined on an empty
    // view. Dots inside an id are allowed.
    if (id.empty() || id.size() > 96 || id.front() == '.' || id.back() == '.') return false;
    for (const char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || ascii_digit(c) || c == '-' || c == '_' || c == '.';
        if (!ok) return false;
    }
    return true;
}

bool valid_web_url(std::string_view url) { return url.starts_with("https://") || url.starts_with("http://"); }

bool valid_lowercase_sha256(std::string_view text) {
    if (text.size() != 64) return false;
    for (const char c : text) {
        if (!ascii_digit(c) && !(c >= 'a' && c <= 'f')) return false;
    }
    return true;
}

const ModFeature* find_feature(const ModPackage& package, std::string_view feature) {
    for (const ModFeature& f : package.features) {
        if (f.id == feature) return &f;
    }
    return nullptr;
}

const ModOption* find_option(const ModPackage& package, std::string_view feature, std::string_view option) {
    for (const ModOption& o : package.options) {
        if (o.feature == feature && o.id == option) return &o;
    }
    return nullptr;
}

const ModResource* find_resource(const ModPackage& package, std::string_view feature, std::string_view resource) {
    for (const ModResource& r : package.resources) {
        if (r.feature == feature && r.id == resource) return &r;
    }
    return nullptr;
}

bool valid_option_value(const ModOption& option, std::string_view value) {
    switch (option.type) {
    case ModOptionType::boolean: return value == "true" || value == "false";
    case ModOptionType::choice:
        for (const ModChoice& c : option.choices) {
            if (c.value == value) return true;
        }
        return false;
    case ModOptionType::integer: {
        std::int64_t v = 0;
        // A step of zero or less is refused here, before it could reach the remainder below as a
        // zero divisor.
        if (!parse_canonical_int64(value, v) || v < option.min || v > option.max || option.step <= 0) return false;
        // Unsigned subtraction gives the exact distance from `min` even where the signed
        // difference would overflow. With min 10 and step 5, the value 20 has offset 10 and
        // passes; 22 has offset 12, remainder 2, and fails.
        const std::uint64_t offset = static_cast<std::uint64_t>(v) - static_cast<std::uint64_t>(option.min);
        return offset % static_cast<std::uint64_t>(option.step) == 0;
    }
    case ModOptionType::decimal: return valid_decimal(option, value);
    case ModOptionType::binding: return valid_binding(value, option.allow_wheel);
    }
    return false;
}

// Separators are dropped before digits are paired, so they may even split a byte: "3 C_1f" gives
// 0x3C and 0x1F. If a bad character turns up, `out` keeps the bytes decoded before it, so callers
// must go by the result.
bool parse_hex_bytes(std::string_view text, std::vector<std::uint8_t>& out) {
    out.clear();
    std::string digits;
    digits.reserve(text.size());
    for (const char c : text) {
        // The cast matters because `std::isspace` is undefined for negative `char` values other
        // than EOF.
        if (c == '_' || std::isspace(static_cast<unsigned char>(c))) continue;
        digits.push_back(c);
    }
    if (digits.size() % 2 != 0) return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    out.reserve(digits.size() / 2);
    for (size_t i = 0; i < digits.size(); i += 2) {
        const int hi = nibble(digits[i]);
        const int lo = nibble(digits[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return true;
}

// `out` is written only when the name matches; on false it keeps its earlier value.
bool parse_value_encoding(std::string_view name, ModValueEncoding& out) {
    if (name == "u8") out = ModValueEncoding::u8;
    else if (name == "u16le") out = ModValueEncoding::u16le;
    else if (name == "u32le") out = ModValueEncoding::u32le;
    else if (name == "mips_lui_ori_u32") out = ModValueEncoding::mips_lui_ori_u32;
    else return false;
    return true;
}

bool parse_integer_predicate_op(std::string_view name, ModIntegerPredicateOp& out) {
    static constexpr std::pair<std::string_view, ModIntegerPredicateOp> k_ops[] = {
        {"eq", ModIntegerPredicateOp::eq}, {"ne", ModIntegerPredicateOp::ne}, {"lt", ModIntegerPredicateOp::lt},
        {"le", ModIntegerPredicateOp::le}, {"gt", ModIntegerPredicateOp::gt}, {"ge", ModIntegerPredicateOp::ge}};
    for (const auto& [word, op] : k_ops) {
        if (name == word) {
            out = op;
            return true;
        }
    }
    return false;
}

// The LUI/ORI pair is 8 bytes wide because it spans two instruction words, although it carries
// only a 32-bit value.
std::uint64_t mod_encoding_width(ModValueEncoding encoding) {
    switch (encoding) {
    case ModValueEncoding::u8: return 1;
    case ModValueEncoding::u16le: return 2;
    case ModValueEncoding::u32le: return 4;
    case ModValueEncoding::mips_lui_ori_u32: return 8;
    }
    return 1;
}

std::uint64_t mod_encoding_max(ModValueEncoding encoding) {
    switch (encoding) {
    case ModValueEncoding::u8: return 0xFF;
    case ModValueEncoding::u16le: return 0xFFFF;
    case ModValueEncoding::u32le:
    case ModValueEncoding::mips_lui_ori_u32: return 0xFFFFFFFFu;
    }
    return 0;
}

// Adding a constant keeps the order of values, so testing both ends covers the whole range. For u8
// with options 0 to 250, an addend of 5 reaches 255 and fits, while 6 reaches 256 and does not.
bool option_range_fits_encoding(const ModOption& option, ModValueEncoding encoding, std::int64_t addend) {
    std::int64_t low = 0;
    std::int64_t high = 0;
    if (__builtin_add_overflow(option.min, addend, &low) || __builtin_add_overflow(option.max, addend, &high)) {
        return false;
    }
    if (low < 0) return false;
    // The sign test guards the cast: a negative `high`, possible when `max` is below `min`, would
    // otherwise turn into a huge unsigned number.
    return high >= 0 && static_cast<std::uint64_t>(high) <= mod_encoding_max(encoding);
}

// Needs 8 readable bytes. The words 0x3C041234 and 0x34845678 pass: opcodes 0x0F and 0x0D, with
// register 4 as LUI's target and as both source and target of the ORI. Register 0 is refused
// because MIPS discards writes to it.
bool mips_lui_ori_guard(const std::uint8_t* b) {
    const std::uint32_t w0 = vessik_le32(b), w1 = vessik_le32(b + 4);
    const std::uint32_t r = (w0 >> 16) & 31;
    return (w0 >> 26) == 0x0F && (w0 & 0x03E00000u) == 0 && r != 0 && (w1 >> 26) == 0x0D &&
           ((w1 >> 21) & 31) == r && ((w1 >> 16) & 31) == r;
}

std::filesystem::path relative_status_file(std::string_view text) {
    if (text.empty()) return {};
    std::vector<std::string_view> parts; // refuses a NUL and both platforms' roots
    if (!split_relative_path(text, parts)) return {};
    // Only a whole component equal to ".." is refused; a name such as "a..b" passes this test.
    for (const std::string_view part : parts) {
        if (part == "..") return {};
    }
    return std::filesystem::path(std::string(text));
}

bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint,
                          const std::function<std::string(const std::string&)>& value_of, std::string* error) {
    if (constraint.kind != ModConstraintKind::ordered_integer) return false;
    // Falls back to the raw id when the feature has no such option, so the message can still name
    // it.
    auto label = [&](const std::string& id) {
        const ModOption* o = find_option(package, constraint.feature, id);
        return o != nullptr ? o->label : id;
    };
    // Comparing neighbours is enough, since the order carries through the chain: nondecreasing 1,
    // 3, 2 fails at the pair 3, 2. Equal neighbours pass, and a list of fewer than two options is
    // satisfied without reading a value.
    for (size_t i = 1; i < constraint.options.size(); ++i) {
        const std::string& left_id = constraint.options[i - 1];
        const std::string& right_id = constraint.options[i];
        const std::string left_text = value_of(left_id);
        const std::string right_text = value_of(right_id);
        std::int64_t left = 0;
        std::int64_t right = 0;
        if (!parse_canonical_int64(left_text, left) || !parse_canonical_int64(right_text, right)) {
            if (error != nullptr) *error = "constraint references a non-integer value";
            return false;
        }
        const bool increasing = constraint.direction == ModConstraintDirection::nondecreasing;
        if (increasing ? left > right : left < right) {
            if (error != nullptr) {
                *error = label(left_id) +
                         (increasing ? " must be less than or equal to " : " must be greater than or equal to ") +
                         label(right_id);
            }
            return false;
        }
    }
    return true;
}

bool strip_developer_features(ModPackage& package) {
    std::set<std::string> removed;
    // The ids are gathered before anything is erased, because the other lists refer to their
    // feature only by id and the channel stands on the feature alone.
    for (const ModFeature& f : package.features) {
        if (f.channel == ModChannel::developer) removed.insert(f.id);
    }
    // With no developer features the package is left as it is, but the result is still false if it
    // had no features to begin with.
    if (removed.empty()) return !package.features.empty();
    std::erase_if(package.features, [&](const ModFeature& f) { return removed.count(f.id) != 0; });
    erase_owned(package.options, removed);
    erase_owned(package.constraints, removed);
    erase_owned(package.requirements, removed);
    erase_owned(package.patches, removed);
    erase_owned(package.overlays, removed);
    erase_owned(package.plugins, removed);
    erase_owned(package.resources, removed);
    return !package.features.empty();
}

} // namespace VessikV4
