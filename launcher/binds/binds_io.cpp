// binds_io.cpp — key names, whole-file reads and safe writes (see binds_io.h).
#include "launcher/binds/binds_io.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "runtime/config/atomic_file.h"
#include "runtime/platform/file.h"
#include "runtime/platform/path.h"
#include "runtime/platform/sdl_compat.h"

namespace {

struct ShortName {
    const char* name;
    int code;
    bool prefix;  // also matches longer names that start with it
};

constexpr ShortName kShortNames[] = {
    {"enter", 40, true},    {"return", 40, false},   {"tab", 43, false},        {"space", 44, true},
    {"lshift", 225, false}, {"rshift", 229, false},  {"lctrl", 224, true},      {"rctrl", 228, true},
    {"lalt", 226, false},   {"ralt", 230, false},    {"backslash", 49, true},   {"escape", 41, false},
    {"esc", 41, false},     {"backspace", 42, true},
};

constexpr ShortName kMouseNames[] = {
    {"none", 0, false},   {"mouse1", 513, false}, {"mouse2", 514, false}, {"mouse3", 515, false},
    {"mouse4", 516, false}, {"mouse5", 517, false}, {"lmb", 513, false},    {"mmb", 514, false},
    {"rmb", 515, false},
};

}  // namespace

std::string binds_key_name(int code, bool mouse_names) {
    if (mouse_names && code >= kBindsMouseFirst && code <= kBindsMouseLast)
        return "Mouse" + std::to_string(code - kBindsMouseFirst + 1);
    if (const char* name = sdl_scancode_name(code)) return name;
    return "None";
}

int binds_key_from_name(std::string_view name, bool mouse_names) {
    if (name.empty()) return 0;
    // SDL compares whole names; a name with a NUL inside is no key.
    if (name.find('\0') == std::string_view::npos) {
        const std::string text(name);
        if (const int code = sdl_scancode_from_name(text.c_str()); code > 0 && code < kSdlScancodeCount) return code;
    }
    const std::string low = binds_lower(name.substr(0, 31));
    for (const ShortName& s : kShortNames) {
        const size_t n = std::strlen(s.name);
        if (s.prefix ? low.compare(0, n, s.name) == 0 : low == s.name) return s.code;
    }
    if (mouse_names)
        for (const ShortName& s : kMouseNames)
            if (low == s.name) return s.code;
    return 0;
}

int binds_file_read(const std::string& path, std::string& out) {
    out.clear();
    errno = 0;
    if (platform_file_read_all(platform_path_from_utf8(path), out)) return 0;
    out.clear();
    return errno ? errno : EIO;
}

bool binds_file_write(const std::string& path, const std::string& text) {
    return holvan_atomic_file_update(path.c_str(), text.data(), text.size()) == 1;
}

std::vector<std::string> binds_split_lines(const std::string& text, size_t max_length) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        const bool last = end == std::string::npos;
        if (last) end = text.size();
        size_t length = end - pos;
        if (!last && length > 0 && text[end - 1] == '\r') --length;
        if (max_length && length > max_length) length = max_length;
        if (!last || length > 0) lines.emplace_back(text, pos, length);
        pos = end + 1;
    }
    return lines;
}

std::string binds_trim(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    size_t a = 0, b = s.size();
    while (a < b && blank(s[a])) ++a;
    while (b > a && blank(s[b - 1])) --b;
    return std::string(s.substr(a, b - a));
}

std::string binds_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

bool binds_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

void binds_copy(char* out, size_t size, std::string_view text) {
    if (!out || size == 0) return;
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}
