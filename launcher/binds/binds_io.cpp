// binds_io.cpp — key names, whole-file reads and safe writes (see binds_io.h).
#include "launcher/binds/binds_io.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/config/atomic_file.h"
#include "runtime/config/user_settings.h"
#include "runtime/platform/file.h"
#include "runtime/platform/path.h"
#include "runtime/platform/sdl_compat.h"

namespace {

// Turns key codes into names and back, and reads, splits, trims and rewrites the small text files
// that hold bindings. binds_rewrite is the full round trip: it reads the old text, hands it to the
// caller's function and passes the result to binds_file_write. binds_walk_players is the parser,
// built on binds_split_lines, binds_trim and binds_player_of_header; it reports through callbacks,
// so the caller decides what is stored. The shared state is s_failed_write, which the write path
// sets and clears and binds_failed_write exposes.
struct ShortName {
    const char* name;
    int code;
    bool prefix;  // also matches longer names that start with it
};

// Entries are lowercase because the lookup lowers its input first. A prefix entry takes "enter
// key" as 40, while "return" has to match whole.
constexpr ShortName kShortNames[] = {
    {"enter", 40, true},    {"return", 40, false},   {"tab", 43, false},        {"space", 44, true},
    {"lshift", 225, false}, {"rshift", 229, false},  {"lctrl", 224, true},      {"rctrl", 228, true},
    {"lalt", 226, false},   {"ralt", 230, false},    {"backslash", 49, true},   {"escape", 41, false},
    {"esc", 41, false},     {"backspace", 42, true},
};

// Buttons count left, middle, right as in SDL, so "rmb" is 515, the same as "mouse3" and not
// "mouse2".
constexpr ShortName kMouseNames[] = {
    {"none", 0, false},   {"mouse1", 513, false}, {"mouse2", 514, false}, {"mouse3", 515, false},
    {"mouse4", 516, false}, {"mouse5", 517, false}, {"lmb", 513, false},    {"mmb", 514, false},
    {"rmb", 515, false},
};

}  // namespace

std::string binds_key_name(int code, bool mouse_names) {
    // Code 515 gives 515 - 513 + 1 = 3, so "Mouse3".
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
        // SDL answers 0 for a name it does not know, so 0 goes on to the short forms instead of
        // being returned.
        if (const int code = sdl_scancode_from_name(text.c_str()); code > 0 && code < kSdlScancodeCount) return code;
    }
    // The cut to 31 bytes loses no match: the table names are shorter, so a longer input can still
    // match by prefix and could never equal a whole name.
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
    // Cleared first, so a failure that sets no errno is reported as EIO and not as some older
    // error.
    errno = 0;
    if (platform_file_read_all(platform_path_from_utf8(path), out)) return 0;
    out.clear();
    return errno ? errno : EIO;
}

int binds_text_file_read(const std::string& path, std::string& out, const char* prefix) {
    if (const int err = binds_file_read(path, out); err != 0) return err;
    if (out.find('\0') == std::string::npos) return 0;
    out.clear();
    // Kept for the player to look at; the caller starts from its defaults.
    const VessikV4::SettingsSetAside moved = VessikV4::set_aside_user_settings(platform_path_from_utf8(path));
    if (!moved.moved) {
        std::fprintf(stderr, "%s %s is damaged (it holds NUL bytes) and could not be moved aside: %s\n", prefix,
                     path.c_str(), moved.error.c_str());
        return EIO;
    }
    std::fprintf(stderr, "%s %s is damaged (it holds NUL bytes); moved aside to %s\n", prefix, path.c_str(),
                 platform_path_to_utf8(moved.kept).c_str());
    return ENOENT;
}

namespace {
// The file of the last store write that failed; emptied once that file is written again (a
// success elsewhere does not make its lost change saved).
std::string s_failed_write;
}  // namespace

bool binds_file_write(const std::string& path, const std::string& text) {
    const bool ok = holvan_atomic_file_update(path.c_str(), text.data(), text.size()) == 1;
    // Saved before the string work below, which may allocate and change errno; binds_rewrite
    // prints it after a failure.
    const int err = errno;
    if (!ok) s_failed_write = path;
    else if (path == s_failed_write) s_failed_write.clear();
    errno = err;
    return ok;
}

const std::string& binds_failed_write() { return s_failed_write; }

std::vector<std::string> binds_split_lines(const std::string& text, size_t max_length) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        const bool last = end == std::string::npos;
        if (last) end = text.size();
        size_t length = end - pos;
        // The carriage return goes before the length cut, so it does not count towards max_length:
        // "a\r\nb" gives "a" and "b".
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

// Folds A to Z only, whatever the locale, so the bytes of UTF-8 text outside ASCII pass through
// unchanged.
std::string binds_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

bool binds_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // std::tolower is undefined for negative values other than EOF, hence the casts to unsigned
    // char.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

void binds_copy(char* out, size_t size, std::string_view text) {
    if (!out || size == 0) return;
    // One byte is kept for the terminator: with size 8, a text of 10 bytes gives 7 bytes and a
    // NUL.
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

bool binds_rewrite(const std::string& path, const char* prefix, const std::function<std::string(const std::string&)>& make) {
    std::string old;
    // ENOENT is let through with old left empty, so a first save creates the file.
    if (const int err = binds_file_read(path, old); err != 0 && err != ENOENT) {
        std::fprintf(stderr, "%s cannot read %s (%s); it is not rewritten\n", prefix, path.c_str(), std::strerror(err));
        s_failed_write = path;
        return false;
    }
    if (!binds_file_write(path, make(old))) {
        std::fprintf(stderr, "%s cannot write %s (%s)\n", prefix, path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

std::string binds_row_line(const char* key, const std::string& first, const std::string& second) {
    char pad[16];
    // Pads "up" with seven blanks, so the equals signs line up; the buffer holds keys of up to 15
    // bytes whole.
    std::snprintf(pad, sizeof pad, "%-9s", key);
    std::string line = std::string(pad) + " = " + first;
    if (!second.empty()) line += ", " + second;
    return line + "\n";
}

// The line must not be empty, as the name is taken from its second byte on. "[Player2]" gives
// "player2", then n = 2 and the result 1. A missing "]" is accepted: the rest of the line is then
// the name.
int binds_player_of_header(const std::string& line, int max_players) {
    const size_t close = line.find(']');
    const std::string name = binds_lower(binds_trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
    if (name.size() < 7 || name.compare(0, 6, "player") != 0) return -1;
    int n = 0;
    for (size_t i = 6; i < name.size(); ++i) {
        // The test on n stops long digit runs before they can overflow an int; "player 2" fails
        // here on its blank.
        if (name[i] < '0' || name[i] > '9' || n > 100) return -1;
        n = n * 10 + (name[i] - '0');
    }
    return n >= 1 && n <= max_players ? n - 1 : -1;
}

void binds_walk_players(const std::string& text, int max_players, const std::function<void(int)>& on_section,
                        const std::function<void(int, const std::string&, const std::string&, const std::string&)>& on_line) {
    int player = -1;
    for (const std::string& raw : binds_split_lines(text, 255)) {
        const std::string line = binds_trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // A header that is no player section sets this back to -1, which is what makes its
            // lines ignored below.
            player = binds_player_of_header(line, max_players);
            if (player >= 0) on_section(player);
            continue;
        }
        // Splits at the first equals sign, so "start = =" keeps "=" as its value.
        const size_t eq = line.find('=');
        if (player < 0 || eq == std::string::npos) continue;
        const std::string value = binds_trim(line.substr(eq + 1));
        const size_t comma = value.find(',');
        // Without a comma, substr takes the whole value as the first name and the second is empty.
        on_line(player, binds_lower(binds_trim(line.substr(0, eq))), binds_trim(value.substr(0, comma)),
                comma == std::string::npos ? std::string() : binds_trim(value.substr(comma + 1)));
    }
}
